/*
** lathe_geom.h -- the profile of a turning operation as plain lines and
** arcs, and the pieces of pass lines and offsets cut beside it.
*/
#pragma once
#include <utility>
#include <vector>

#include "kernel/vec.h"

/* A line p..q, or an arc about c of radius r from angle a0 sweeping sw
** (signed: positive counter-clockwise). */
struct lathe_elem {
    bool   arc;
    vec3   p, q;
    vec3   c;
    double r, a0, sw;
    double len, pos;            /* length and the profile length before it */
};
typedef std::vector<std::pair<double, double>> lathe_pieces;

void   lathe_from_chain(uint32_t chain, std::vector<lathe_elem> *out);
/* Profile position of the nearest point, and its distance. */
double lathe_position(const std::vector<lathe_elem> &prof, const vec3 &p, double *dist);
/* The pieces of o + s u, 0 <= s <= len, that may be cut: within the stock
** grown by Rs (everywhere without stock), no nearer the profile than R, on
** the tool's side. */
lathe_pieces lathe_line_pieces(const std::vector<lathe_elem> &prof, const std::vector<lathe_elem> &stock,
                               double Rs, const vec3 &o, const vec3 &u, double len, double R, int side);
/* The path at distance R beside the profile on the side, as points. */
std::vector<vec3> lathe_offset_path(const std::vector<lathe_elem> &prof, double R, int side, double tol);

struct tp_stream;
struct lathe_op;
/* The nose-centre path as the insert's reference point would follow it,
** cleaned, into the stream: 0, or -1 when nothing is left. */
int lathe_emit_insert_path(tp_stream *s, lathe_op *op, const std::vector<vec3> &path, int side, int *stopped);
