/*
** dim_int.h -- what the dimension builders and their line work share:
** field access of bodies and styles, small vector helpers and the working
** state of a construction.
*/
#pragma once
#include <cstdint>
#include <cstring>

#include "drafting/dimutil.h"
#include "kernel/vec.h"

struct view_rec;

template <class T> inline T dim_rd(const uint8_t *p, uint32_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T> inline void dim_wr(uint8_t *p, uint32_t at, T v) { std::memcpy(p + at, &v, sizeof v); }

inline vec3 dim_pt(const uint8_t *body, int i) { return dim_rd<vec3>(body, DIM_POINTS + 24 * i); }
inline void dim_pt_set(uint8_t *body, int i, const vec3 &p) { dim_wr(body, DIM_POINTS + 24 * i, p); }
inline void dim_flags_or(uint8_t *body, uint32_t bits)
{
    dim_wr(body, DIM_FLAGS, dim_rd<uint32_t>(body, DIM_FLAGS) | bits);
}

inline vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline vec3 vunit(vec3 v)
{
    v3_unit(&v);
    return v;
}
inline vec3 vcross(const vec3 &a, const vec3 &b)
{
    vec3 r;
    v3_cross(&r, &a, &b);
    return r;
}

/* A construction in progress: the working body in frame coordinates, all
** its points in one plane, the effective style, the text's extent. */
struct dim_work {
    uint8_t body[DIM_BODY];
    uint8_t style[DIM_STYLE_SIZE];
    double  w, h;
};
void dim_work_begin(dim_work *k, const uint8_t *tags, const view_rec *frame, const uint8_t *stored, int z_from);
void dim_work_measure(dim_work *k, const char *text, double value);
void dim_work_end(dim_work *k, const view_rec *frame, const vec3 &dir, uint8_t constructed[DIM_BODY]);
/* The text between two limits along a line, placed by the user's point q:
** centred on m when it covers m, else following q within lo and hi (flag
** 16 when a limit or the centre won). */
double dim_place_between(uint8_t *body, double q, double m, double half, double lo, double hi);
/* The larger root of s^2 - 2 b s + c = 0 (b^2 - c clamped at 0). */
double dim_root_far(double b, double c);

/* ---- shared by the line work ---- */
int dim_emit_arc(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &centre, const vec3 &p,
                 const vec3 &q, const vec3 &normal, int colour);
int dim_arrow(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &dir, const vec3 &tip,
              const vec3 &n, double length, double width, int colour);
/* The direction of p from c lies in the sweep of the arc from s to e about
** n (a closed arc, s on e, holds every direction). */
int dim_in_arc(const vec3 &p, const vec3 &c, const vec3 &s, const vec3 &e, const vec3 &n);

int dim_ext_arcs(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                 const uint8_t *style, int colour);
int dim_dim_lines_radial(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                         const uint8_t *style, double w, double h, int colour);
int dim_arrows_radial(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                      const uint8_t *style, int colour);
