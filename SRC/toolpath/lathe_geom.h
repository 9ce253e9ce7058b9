/*
** lathe_geom.h -- the chains of a turning operation as plain lines and arcs
** in the XY plane, the form in which they enter a stream.
*/
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/vec.h"

/* A line p..q, or an arc about c of radius r from angle a0 sweeping sw
** (signed: positive counter-clockwise). */
struct lathe_elem {
    bool   arc;
    vec3   p, q;
    vec3   c;
    double r, a0, sw;
    double len, pos;            /* length and the chain's length before it */
};

struct tp_stream;

/* The elements of chain i; point lists become lines. */
void lathe_from_chain(uint32_t chain, std::vector<lathe_elem> *out);
/* The elements reversed in place: the last first, each from its end. */
void lathe_reverse(std::vector<lathe_elem> *v);
/* The elements as moves of the stream; from_lead: a feed move to the first
** point, else a move there. Esc sets *stopped. */
void lathe_put_elems(tp_stream *s, const std::vector<lathe_elem> &v, int from_lead, int *stopped);
