/*
** chamfer.cpp -- the chamfer between the two stored picks: two points
** joined, a point joined to a line at a distance from one of its ends, or
** the corner of two lines cut at the two distances. The corner of lines
** that meet only as seen in the view is taken where each line passes under
** the crossing. The element picked first gets the first distance.
**
** Invariants:
**  1. Lengths are compared relative to the size of the picked geometry.
**  2. A refused chamfer changes nothing: every test comes before the trims.
*/
#include <cmath>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"

namespace {

constexpr uint32_t CH_POINT = 1, CH_LINE = 2;
constexpr int CH_MSG_PAIR = 92;
/* Relative to the geometry's size: shorter is no length. */
constexpr double CH_ZERO = 1e-8;

int ch_swapped;   /* the picks were put in type order for the first build */

double ch_mag(const vec3 &p)
{
    return std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
}

/* The size the lengths of the picked geometry are compared with. */
double ch_size(const vec3 *pts, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        s = std::fmax(s, ch_mag(pts[i]));
        for (int j = i + 1; j < n; j++)
            s = std::fmax(s, v3_dist(&pts[i], &pts[j]));
    }
    return s > 0.0 ? s : 1.0;
}

int ch_bit(int k) { return (cand_index >> k) & 1; }

void ch_set_depth(view_rec *v, const vec3 *p)
{
    vec3 loc;
    view_world_to_local(p, &loc, v);
    v->depth = loc.z;
}

}  // namespace

int line_pt_from_start(const ray *line, int flag, double dist, vec3 *out)
{
    double len = v3_len(&line->d);
    if (len < CH_ZERO * ch_mag(line->p) || len == 0.0) {
        cplane_err_msg(-6);
        return -1;
    }
    double t = dist / len;
    line_point_at(out, line, flag ? 1.0 - t : t);
    return 0;
}

int line_pt_from_corner(const ray *line, int flag, double dist, vec3 *out)
{
    double len = v3_len(&line->d);
    if (len == 0.0) {
        cplane_err_msg(-6);
        return -1;
    }
    double t = dist / len;
    line_point_at(out, line, flag ? 1.0 + t : 1.0 - t);
    return 0;
}

int lines_cross_in_view(const ray *a, const ray *b, const view_rec *view, vec3 *on_a, vec3 *on_b)
{
    vec3 pa, pb, da, db;
    view_world_to_local(&a->p, &pa, view);
    view_world_to_local(&b->p, &pb, view);
    view_dir_world_to_local(&a->d, &da, view);
    view_dir_world_to_local(&b->d, &db, view);
    double la = std::hypot(da.x, da.y), lb = std::hypot(db.x, db.y);
    if (la == 0.0 || lb == 0.0)
        return -1;
    double ux = da.x / la, uy = da.y / la, wx = db.x / lb, wy = db.y / lb;
    double cr = ux * wy - uy * wx;
    if (std::fabs(cr) < CH_ZERO)
        return -1;
    double rx = pb.x - pa.x, ry = pb.y - pa.y;
    double ta = (rx * wy - ry * wx) / cr, tb = (rx * uy - ry * ux) / cr;
    /* parameters along the unit 2-D directions, as those of the lines */
    line_point_at(on_a, a, ta / la);
    line_point_at(on_b, b, tb / lb);
    return 0;
}

int chamfer_line_pt(const ray *line, const line2 *other, const view_rec *view, int side,
                    double dist, const vec3 *corner, int *kept_end, vec3 *out)
{
    vec3 s = line->p, e;
    v3_add(&e, &line->p, &line->d);
    vec2 s2, e2;
    cplane_pt_to_view(&s2, &s, view);
    cplane_pt_to_view(&e2, &e, view);
    int ss = line2_side_le(&s2, other), se = line2_side_le(&e2, other);
    int k, b;
    if (ss == se) {
        /* the corner lies beyond one end */
        k = v3_dist(corner, &s) < v3_dist(corner, &e) ? 1 : 0;
        b = side != se;
    } else {
        k = side == se;
        b = 0;
    }
    double tol = CH_ZERO * ch_size(&s, 1) + CH_ZERO * v3_len(&line->d);
    vec3 r;
    if (k) {
        r = e;
        if (v3_dist(corner, &e) < tol) {
            r = s;
            b = 1;
        }
    } else {
        r = s;
        if (v3_dist(corner, &s) < tol) {
            r = e;
            b = 1;
        }
    }
    *kept_end = k;
    ray aux;
    line_from_2pts(&aux, &r, corner);
    return line_pt_from_corner(&aux, b, dist, out);
}

namespace {

int ch_two_points(const corner_pick *p0, const corner_pick *p1)
{
    vec3 a = corner_pick_point(p0), b = corner_pick_point(p1);
    vec3 both[2] = {a, b};
    if (v3_dist(&a, &b) < CH_ZERO * ch_size(both, 2))
        return cplane_err_msg(-6), 0;
    cand_count = 0;
    ent_new_line(&a, &b);
    return 1;
}

int ch_point_line(const corner_pick *p0, const corner_pick *p1)
{
    vec3 w = corner_pick_point(p0);
    ray l;
    line_of_ent(&l, p1->data);
    view_rec v{};
    vec3 tp;
    v3_sub(&tp, &l.p, &w);
    if (!view_from_dirs(&v, &l.d, &tp))
        v = *view_active();
    ch_set_depth(&v, &w);
    line2 l2;
    cplane_ent_line_to_view(&l2, p1->data, &v);
    vec2 q;
    cplane_pt_to_view(&q, &w, &v);
    int c0 = cplane_pick_ahead(&p1->screen, &q, &l2, &v) ^ ch_bit(0);
    cand_count = 2;
    /* the line's place in the user's order gives its distance */
    double dist = chamfer_dist[ch_swapped ? 0 : 1];
    vec3 at;
    if (line_pt_from_start(&l, c0, dist, &at) < 0)
        return 0;
    vec3 ends[3] = {w, l.p, at};
    v3_add(&ends[1], &l.p, &l.d);
    if (v3_dist(&at, &w) < CH_ZERO * ch_size(ends, 3))
        return cplane_err_msg(-6), 0;
    if (trim_mode)
        trim_line_at(p1->handle, &at, (uint32_t)c0, 0);
    ent_new_line(&at, &w);
    return 1;
}

int ch_two_lines(const corner_pick *p0, const corner_pick *p1)
{
    ray la, lb;
    line_of_ent(&la, p0->data);
    line_of_ent(&lb, p1->data);
    vec3 x0, x1;
    int projected = 1;
    if (cplane_xsect_lines(&x0, &la, &lb, 1, &projected, 0) == 0)
        return cplane_err_msg(-4), 0;
    view_rec v{};
    if (projected) {
        v = *view_active();
        if (lines_cross_in_view(&la, &lb, &v, &x0, &x1) < 0)
            return cplane_err_msg(-4), 0;
    } else {
        if (!view_from_dirs(&v, &la.d, &lb.d))
            return cplane_err_msg(-4), 0;
        ch_set_depth(&v, &x0);
        x1 = x0;
    }
    line2 a, b;
    cplane_ent_line_to_view(&a, p0->data, &v);
    cplane_ent_line_to_view(&b, p1->data, &v);
    int c0 = cplane_pick_below_line(&p0->screen, &b, &v) ^ ch_bit(0);
    int c1 = cplane_pick_below_line(&p1->screen, &a, &v) ^ ch_bit(1);
    cand_count = 4;
    vec3 q0, q1;
    int k0, k1;
    /* lines are never reordered: the first picked has the first distance */
    if (chamfer_line_pt(&la, &b, &v, c0, chamfer_dist[0], &x0, &k0, &q0) < 0 ||
        chamfer_line_pt(&lb, &a, &v, c1, chamfer_dist[1], &x1, &k1, &q1) < 0)
        return 0;
    vec3 pts[6] = {la.p, lb.p, x0, x1, q0, q1};
    v3_add(&pts[0], &la.p, &la.d);
    v3_add(&pts[1], &lb.p, &lb.d);
    if (v3_dist(&q0, &q1) < CH_ZERO * ch_size(pts, 6))
        return cplane_err_msg(-6), 0;
    if (trim_mode == 2)
        trim_line_at(p1->handle, &q1, k1 ? 0u : 1u, 0);
    if (trim_mode)
        trim_line_at(p0->handle, &q0, k0 ? 0u : 1u, 0);
    ent_new_line(&q0, &q1);
    return 1;
}

}  // namespace

int chamfer_build()
{
    const pick_buf *b = pick_buf_top();
    if (!b)
        return 0;
    uint32_t k0, k1, d0, d1;
    int sw = pick_buf_order(&k0, &k1, &d0, &d1);
    /* a rebuild finds the picks in order already */
    if (b->count >= 2)
        ch_swapped = sw;
    corner_pick p0, p1;
    corner_pick_load(&p0, 0);
    corner_pick_load(&p1, 1);
    switch (p0.kind * 256 + p1.kind) {
    case CH_POINT * 256 + CH_POINT: return ch_two_points(&p0, &p1);
    case CH_POINT * 256 + CH_LINE: return ch_point_line(&p0, &p1);
    case CH_LINE * 256 + CH_LINE: return ch_two_lines(&p0, &p1);
    default:
        cand_count = 0;
        msg_error(0, CH_MSG_PAIR);
        return 0;
    }
}
