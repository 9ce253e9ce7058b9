/*
** fillet.cpp -- the fillet of the configured radius between the two stored
** picks: points, lines and arcs in parallel planes built in 2-D in a
** construction plane; splines, NURBS curves and arcs in other planes by
** offsetting their curve objects. The picked elements are trimmed to the
** tangent points, and the fillet curve meets them smoothly.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "kernel/tan2.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr uint32_t FT_POINT = 1, FT_LINE = 2, FT_ARC = 7, FT_SPLINE = 8, FT_NURBS = 12;
constexpr double FT_ZERO = 1e-8;
constexpr double FT_DEPTH_TOL = 5e-5;
constexpr int FT_MSG_PAIR = 92, FT_MSG_DEPTH = 740;

int ft_swapped;


void ft_set_depth(view_rec *v, const vec3 *p)
{
    vec3 loc;
    view_world_to_local(p, &loc, v);
    v->depth = loc.z;
}

double ft_depth_of(const view_rec *v, const vec3 *p)
{
    vec3 loc;
    view_world_to_local(p, &loc, v);
    return loc.z;
}

/* The side flag of line2_offset that moves the line towards the side
** line2_side_le calls `below`. */
int ft_offset_side(const line2 *l, int below)
{
    line2 o;
    line2_offset(&o, l, 1.0, 1);
    vec2 p = {o.x0, o.y0};
    int le = line2_side_le(&p, l);
    return le == below ? 1 : 0;
}

vec2 ft_foot(const line2 *l, const circ2 *c)
{
    double d2 = l->dx * l->dx + l->dy * l->dy;
    double t = ((c->x - l->x0) * l->dx + (c->y - l->y0) * l->dy) / d2;
    return {l->x0 + t * l->dx, l->y0 + t * l->dy};
}

/* The point of circle k that touches the circle f. */
vec2 ft_circ_touch(const circ2 *k, const circ2 *f)
{
    double dx = f->x - k->x, dy = f->y - k->y, d = std::hypot(dx, dy);
    if (d < FT_ZERO)
        return {k->x + k->r, k->y};
    vec2 a = {k->x + k->r * dx / d, k->y + k->r * dy / d};
    vec2 b = {k->x - k->r * dx / d, k->y - k->r * dy / d};
    double ea = std::fabs(std::hypot(a.x - f->x, a.y - f->y) - f->r);
    double eb = std::fabs(std::hypot(b.x - f->x, b.y - f->y) - f->r);
    return ea <= eb ? a : b;
}

arc_rec ft_arc(const corner_pick *p)
{
    arc_rec a;
    ent_get(&a, p->data + ENT_HDR, sizeof a);
    return a;
}

int ft_bit(int k) { return (cand_index >> k) & 1; }

vec3 fv_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 fv_add(const vec3 &a, const vec3 &b, double s)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}
double fv_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 fv_cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double fv_len(const vec3 &a) { return std::sqrt(fv_dot(a, a)); }
vec3 fv_unit(const vec3 &a)
{
    double l = fv_len(a);
    return l > 0 ? vec3{a.x / l, a.y / l, a.z / l} : a;
}
/* A unit vector at right angles to the unit vector n. */
vec3 fv_perp(const vec3 &n)
{
    vec3 a = std::fabs(n.x) < 0.6 ? vec3{1, 0, 0} : vec3{0, 1, 0};
    return fv_unit(fv_add(a, n, -fv_dot(a, n)));
}

/* What the fillet curve fits at its ends: the points it runs between and,
** where it touches an element, that element's tangent there. */
struct ft_ends {
    vec3 p[2];
    vec3 tan[2];
    int  has_tan[2];
};

/* The fillet curve: the NURBS form of the arc, its ends moved onto the
** elements and the control points next to them along the elements'
** tangents; the inner control points climb from one end's height over the
** arc's plane to the other's, as a straight line made compatible with the
** arc would. 0, or -1 with nothing allocated. */
int ft_fillet_curve(const arc_rec *arc, const ft_ends *e, nurbs_curve *nc)
{
    nurbs_curve_init(nc);
    if (nurbs_from_arc(arc, nc, nullptr) != 0)
        return -1;
    if (!e || nc->n < 4)
        return 0;
    if ((nc->state & NURBS_HOMOGENEOUS) && nurbs_dehomogenise(nc) != 0)
        return 0;
    nurbs_cp *P = nc->cps;
    uint32_t n = nc->n, p = nc->order - 1;
    auto pt = [](const nurbs_cp &c) { return vec3{c.x, c.y, c.z}; };
    auto put = [](nurbs_cp &c, const vec3 &v) {
        c.x = v.x;
        c.y = v.y;
        c.z = v.z;
    };
    vec3 nrm = fv_unit(arc->n);
    double h0 = fv_dot(fv_sub(e->p[0], arc->c), nrm), h1 = fv_dot(fv_sub(e->p[1], arc->c), nrm);
    double u0 = nc->knots[p], u1 = nc->knots[n];
    vec3 a0 = pt(P[0]), a1 = pt(P[1]), b0 = pt(P[n - 1]), b1 = pt(P[n - 2]);
    for (uint32_t i = 0; i < n; i++) {
        double g = 0;
        for (uint32_t j = 1; j <= p; j++)
            g += nc->knots[i + j];
        double f = (g / p - u0) / (u1 - u0);
        vec3 q = pt(P[i]);
        put(P[i], fv_add(q, nrm, h0 + f * (h1 - h0) - fv_dot(fv_sub(q, arc->c), nrm)));
    }
    put(P[0], e->p[0]);
    put(P[n - 1], e->p[1]);
    if (e->has_tan[0]) {
        vec3 d = fv_unit(e->tan[0]), along = fv_sub(a1, a0);
        put(P[1], fv_add(e->p[0], d, (fv_dot(d, along) < 0 ? -1 : 1) * fv_len(along)));
    }
    if (e->has_tan[1]) {
        vec3 d = fv_unit(e->tan[1]), along = fv_sub(b1, b0);
        put(P[n - 2], fv_add(e->p[1], d, (fv_dot(d, along) < 0 ? -1 : 1) * fv_len(along)));
    }
    return 0;
}

void ft_fillet_curve_store(const arc_rec *arc, const ft_ends *e)
{
    nurbs_curve nc;
    if (ft_fillet_curve(arc, e, &nc) != 0)
        return;
    uint32_t off;
    int32_t h;
    nurbs_curve_store(&nc, 1, &off, &h);
    nurbs_curve_free(&nc);
}

/* A fillet curve end on a line element under a plane point, along the line. */
void ft_line_end(ft_ends *e, int i, const vec2 *t, const view_rec *v, uint32_t data)
{
    vec3 w, f;
    cplane_view_pt(&w, t, v);
    e->p[i] = line_foot_in_view(&f, &w, data, v) == 0 ? f : w;
    ray l;
    line_of_ent(&l, data);
    e->tan[i] = l.d;
    e->has_tan[i] = 1;
}

/* A fillet curve end on an arc at a point of a plane view at the arc's
** depth, along the arc. */
void ft_arc_end(ft_ends *e, int i, const vec2 *t, const view_rec *v, const arc_rec *a)
{
    vec3 w;
    cplane_view_pt(&w, t, v);
    e->p[i] = w;
    e->tan[i] = fv_cross(a->n, fv_sub(w, a->c));
    e->has_tan[i] = 1;
}

/* The plane of the element picked first; message 740 when the other lies at
** another depth. */
void fillet_plane_pick(int swapped, view_rec *out, const view_rec *a, const view_rec *b)
{
    const view_rec *first = swapped ? b : a, *other = swapped ? a : b;
    *out = *first;
    if (std::fabs(first->depth - other->depth) >= FT_DEPTH_TOL)
        msg_flash(FT_MSG_DEPTH);
}

/* The fillet arc from the centre circle and the tangent points in plane
** coordinates: created, with the fillet curve as fillet_kind asks; -1 when
** it would be too short. */
int fillet_arc_finish(const circ2 *c, vec2 a, vec2 b, const view_rec *v, uint32_t choice,
                      const ft_ends *ends = nullptr)
{
    ft_ends e{};
    if (ends)
        e = *ends;
    vec3 z, x, cw;
    double rot[9];
    std::memcpy(rot, v->rot, sizeof rot);
    view_get_axis(&z, rot, 2);
    view_get_axis(&x, rot, 0);
    vec2 c2 = {c->x, c->y};
    cplane_view_pt(&cw, &c2, v);
    arc_rec arc{};
    arc.c = cw;
    arc.n = z;
    arc.r = c->r;
    if (circle_mode) {
        arc.s = x;
        arc.sweep = 2 * M_PI;
    } else {
        for (int pass = 0; pass < 2; pass++) {
            vec3 aw, bw;
            cplane_view_pt(&aw, &a, v);
            cplane_view_pt(&bw, &b, v);
            vec3 s = {aw.x - cw.x, aw.y - cw.y, aw.z - cw.z};
            double l = v3_len(&s);
            if (l < FT_ZERO)
                return cand_count = 0, -1;
            v3_scale(&s, 1.0 / l);
            arc.s = s;
            arc_set_end(&arc, &bw, FT_ZERO);
            if ((arc.sweep > M_PI ? 1u : 0u) == (choice ? 1u : 0u))
                break;
            std::swap(a, b);
            std::swap(e.p[0], e.p[1]);
            std::swap(e.tan[0], e.tan[1]);
            std::swap(e.has_tan[0], e.has_tan[1]);
        }
    }
    if (arc.sweep * arc.r < tol_world) {
        cand_count = 0;
        return -1;
    }
    if (fillet_kind != 1)
        ft_fillet_curve_store(&arc, ends && !circle_mode ? &e : nullptr);
    if (fillet_kind != 0)
        ent_new_arc(&arc);
    return 0;
}

/* A: two points. */
int ft_two_points(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    vec3 w0 = corner_pick_point(p0), w1 = corner_pick_point(p1);
    if (v3_dist(&w0, &w1) < FT_ZERO)
        return cplane_err_msg(-6), 0;
    view_rec v = *view_active(), va = v, vb = v;
    ft_set_depth(&va, &w0);
    ft_set_depth(&vb, &w1);
    vec2 q0, q1;
    cplane_pt_to_view(&q0, &w0, &v);
    cplane_pt_to_view(&q1, &w1, &v);
    line2 l;
    line2_from_2pts(&l, &q0, &q1);
    int c0 = cplane_pick_below_line(&p1->screen, &l, &v) ^ ft_bit(0);
    cand_count = 2;
    circ2 c;
    int code = circ2_thru_2pt_r(&c, &q0, &q1, fillet_radius, c0);
    if (code < 0)
        return cplane_err_msg(code), 0;
    view_rec pv;
    fillet_plane_pick(ft_swapped, &pv, &va, &vb);
    /* the fillet curve climbs with the line between the points */
    ft_ends e{};
    e.p[0] = w1;
    e.p[1] = w0;
    return fillet_arc_finish(&c, q1, q0, &pv, choice, &e) == 0;
}

/* B: a point and a line. */
int ft_point_line(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    vec3 w = corner_pick_point(p0);
    ray l3;
    line_of_ent(&l3, p1->data);
    view_rec v{};
    vec3 tp = {w.x - l3.p.x, w.y - l3.p.y, w.z - l3.p.z};
    if (line_dist_pt(&l3, &w) < FT_ZERO || !view_from_dirs(&v, &l3.d, &tp))
        v = *view_active();
    ft_set_depth(&v, &w);
    line2 l;
    cplane_ent_line_to_view(&l, p1->data, &v);
    vec2 q;
    cplane_pt_to_view(&q, &w, &v);
    int c0 = cplane_pick_ahead(&p1->screen, &q, &l, &v) ^ ft_bit(0);
    cand_count = 2;
    circ2 c;
    int code = circ2_tan_line_pt_r(&c, &l, &q, fillet_radius, c0);
    if (code < 0)
        return cplane_err_msg(code), 0;
    vec2 t = ft_foot(&l, &c);
    if (trim_mode)
        trim_line_at_2d(p1->handle, &t, &v, c0 ? 0 : 1, choice);
    ft_ends e{};
    ft_line_end(&e, 0, &t, &v, p1->data);
    e.p[1] = w;
    return fillet_arc_finish(&c, t, q, &v, choice, &e) == 0;
}

/* C: a point and an arc. */
int ft_point_arc(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    vec3 w = corner_pick_point(p0);
    arc_rec a = ft_arc(p1);
    view_rec va{};
    arc_plane_view(&va, &a);
    view_rec vp = va;
    ft_set_depth(&vp, &w);
    circ2 k;
    cplane_arc_to_view(&k, p1->data, &va);
    vec2 q;
    cplane_pt_to_view(&q, &w, &vp);
    vec2 kc = {k.x, k.y};
    line2 cl;
    if (!line2_from_2pts(&cl, &kc, &q))
        return cplane_err_msg(-6), 0;
    int c0 = cplane_pick_below_line(&p1->screen, &cl, &va) ^ ft_bit(0);
    int c1 = cplane_pick_outside_circ(&p0->screen, &k, &va) ^ ft_bit(1);
    cand_count = 4;
    circ2 c;
    int code = circ2_tan_circ_thru_pt(&c, c1, &k, &q, fillet_radius, c0);
    if (code < 0)
        return cplane_err_msg(code), 0;
    vec2 t = ft_circ_touch(&k, &c);
    if (trim_mode)
        trim_arc_from_corner(0, p1->handle, &q, &t, &va, choice);
    view_rec pv;
    fillet_plane_pick(ft_swapped, &pv, &vp, &va);
    ft_ends e{};
    ft_arc_end(&e, 0, &t, &va, &a);
    e.p[1] = w;
    return fillet_arc_finish(&c, t, q, &pv, choice, &e) == 0;
}

/* D: two lines. */
int ft_two_lines(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    ray la, lb;
    line_of_ent(&la, p0->data);
    line_of_ent(&lb, p1->data);
    vec3 x;
    int projected = 1;
    if (cplane_xsect_lines(&x, &la, &lb, 1, &projected, 0) == 0)
        return cplane_err_msg(-4), 0;
    view_rec v{};
    if (projected || !view_from_dirs(&v, &la.d, &lb.d))
        v = *view_active();
    else
        ft_set_depth(&v, &x);
    line2 a, b;
    cplane_ent_line_to_view(&a, p0->data, &v);
    cplane_ent_line_to_view(&b, p1->data, &v);
    int c0 = cplane_pick_below_line(&p1->screen, &a, &v) ^ ft_bit(0);
    int c1 = cplane_pick_below_line(&p0->screen, &b, &v) ^ ft_bit(1);
    cand_count = 4;
    circ2 c;
    int code = circ2_tan_2line_r(&c, ft_offset_side(&a, c0), &a, ft_offset_side(&b, c1), &b,
                                 fillet_radius);
    if (code < 0)
        return cplane_err_msg(code), 0;
    vec2 ta = ft_foot(&a, &c), tb = ft_foot(&b, &c);
    if (trim_mode == 2)
        trim_line_from_corner(p1->handle, &x, &tb, &v, choice);
    if (trim_mode)
        trim_line_from_corner(p0->handle, &x, &ta, &v, choice);
    /* the fillet lies at the depth of the first-picked line */
    const corner_pick *first = ft_swapped ? p1 : p0;
    vec2 tf = ft_swapped ? tb : ta;
    vec3 fw;
    cplane_view_pt(&fw, &tf, &v);
    vec3 foot;
    if (line_foot_in_view(&foot, &fw, first->data, &v) == 0)
        v.depth = ft_depth_of(&v, &foot);
    ft_ends e{};
    ft_line_end(&e, 0, &ta, &v, p0->data);
    ft_line_end(&e, 1, &tb, &v, p1->data);
    return fillet_arc_finish(&c, ta, tb, &v, choice, fillet_blend ? &e : nullptr) == 0;
}

/* E: a line and an arc. */
int ft_line_arc(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    ray l3;
    line_of_ent(&l3, p0->data);
    arc_rec a = ft_arc(p1);
    vec3 d = l3.d;
    v3_scale(&d, 1.0 / v3_len(&d));
    vec3 perp = a.n;
    v3_add_scaled(&perp, &a.n, &d, -v3_dot(&a.n, &d));
    double pl = v3_len(&perp);
    if (pl < FT_ZERO || std::acos(std::fmin(1.0, pl)) > tol_angle)
        return cplane_err_msg(-5), 0;
    view_rec va{};
    arc_plane_view(&va, &a);
    view_rec vl = va;
    ft_set_depth(&vl, &l3.p);
    line2 l;
    cplane_ent_line_to_view(&l, p0->data, &vl);
    circ2 k;
    cplane_arc_to_view(&k, p1->data, &va);
    vec2 kc = {k.x, k.y};
    int c0 = cplane_pick_below_line(&p1->screen, &l, &va) ^ ft_bit(0);
    int c1 = cplane_pick_outside_circ(&p0->screen, &k, &va) ^ ft_bit(1);
    int c2 = cplane_pick_ahead(&p0->screen, &kc, &l, &va) ^ ft_bit(2);
    cand_count = 8;
    circ2 c;
    int code = circ2_tan_line_circ_r(&c, c1, &k, ft_offset_side(&l, c0), &l, fillet_radius, c2);
    if (code < 0)
        return cplane_err_msg(code), 0;
    vec2 tl = ft_foot(&l, &c), tc = ft_circ_touch(&k, &c);
    if (trim_mode) {
        vec2 kx;
        circ2_x_line_pt(&kx, &k, &l, c2);
        vec3 kw;
        cplane_view_pt(&kw, &kx, &vl);
        int arc_first = ft_swapped;
        if (trim_mode == 2 || !arc_first)
            trim_line_from_corner(p0->handle, &kw, &tl, &vl, choice);
        if (trim_mode == 2 || arc_first)
            trim_arc_from_corner(0, p1->handle, &kx, &tc, &va, choice);
    }
    view_rec pv;
    fillet_plane_pick(ft_swapped, &pv, &vl, &va);
    ft_ends e{};
    ft_line_end(&e, 0, &tl, &vl, p0->data);
    ft_arc_end(&e, 1, &tc, &va, &a);
    return fillet_arc_finish(&c, tl, tc, &pv, choice, fillet_blend ? &e : nullptr) == 0;
}

/* F: two arcs in parallel planes. */
int ft_two_arcs(const corner_pick *p0, const corner_pick *p1, uint32_t choice)
{
    arc_rec a0 = ft_arc(p0);
    view_rec v{};
    arc_plane_view(&v, &a0);
    circ2 k0, k1;
    cplane_arc_to_view(&k0, p0->data, &v);
    cplane_arc_to_view(&k1, p1->data, &v);
    vec2 m0 = {k0.x, k0.y}, m1 = {k1.x, k1.y};
    line2 cl;
    if (!line2_from_2pts(&cl, &m0, &m1))
        return cplane_err_msg(-6), 0;
    int s0 = cplane_pick_below_line(&p0->screen, &cl, &v);
    int s1 = cplane_pick_below_line(&p1->screen, &cl, &v);
    int c0 = s0 ^ ft_bit(0);
    int c1 = cplane_pick_outside_circ(&p1->screen, &k0, &v) ^ ft_bit(1);
    int c2 = cplane_pick_outside_circ(&p0->screen, &k1, &v) ^ (s1 != s0) ^ ft_bit(2);
    cand_count = 8;
    circ2 c;
    int code = circ2_tan_2circ_r(&c, c1, &k0, c2, &k1, fillet_radius, c0);
    if (code < 0)
        return cplane_err_msg(code), 0;
    vec2 t0 = ft_circ_touch(&k0, &c), t1 = ft_circ_touch(&k1, &c);
    if (trim_mode) {
        vec2 kx;
        circ2_x_circ_pick(&kx, &k0, &k1, c0);
        if (trim_mode == 2)
            trim_arc_from_corner(0, p1->handle, &kx, &t1, &v, choice);
        trim_arc_from_corner(0, p0->handle, &kx, &t0, &v, choice);
    }
    arc_rec a1 = ft_arc(p1);
    view_rec v1 = v;
    ft_set_depth(&v1, &a1.c);
    ft_ends e{};
    ft_arc_end(&e, 0, &t0, &v, &a0);
    ft_arc_end(&e, 1, &t1, &v1, &a1);
    return fillet_arc_finish(&c, t0, t1, &v, choice, fillet_blend ? &e : nullptr) == 0;
}

/* ---- the general constructions on curve objects ---- */

/* The curve tolerance of the general constructions, at the radius's size. */
double ft_tol() { return std::min(tol_world, 1e-6 * fillet_radius); }

vec3 ft_view_normal()
{
    vec3 z;
    double rot[9];
    std::memcpy(rot, view_active()->rot, sizeof rot);
    view_get_axis(&z, rot, 2);
    return fv_unit(z);
}

/* A picked element open as a curve object for one build. */
struct ft_curve {
    curve_obj c{};
    bool open = false;
    ft_curve() = default;
    ft_curve(const ft_curve &) = delete;
    ft_curve &operator=(const ft_curve &) = delete;
    ~ft_curve() { close(); }
    int load(int32_t handle)
    {
        if (curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0)
            return -1;
        open = true;
        return 0;
    }
    void close()
    {
        if (open)
            curve_close(&c);
        open = false;
    }
    vec3 at(double t, int q)
    {
        vec3 p;
        curve_eval(&c, CURVE_Q_BASE | q, &t, &p);
        return p;
    }
};

/* The fillet arc about c in the plane of normal n through c, from a to b the
** shorter way round; arc_choice 1 the other way. -1 when it is too short. */
int ft_arc_between(arc_rec *arc, const vec3 &c, const vec3 &a, const vec3 &b, const vec3 &n,
                   double r, uint32_t choice)
{
    vec3 da = fv_sub(a, c), db = fv_sub(b, c);
    da = fv_unit(fv_add(da, n, -fv_dot(da, n)));
    db = fv_unit(fv_add(db, n, -fv_dot(db, n)));
    vec3 x = fv_cross(da, db);
    double sw = std::atan2(fv_len(x), fv_dot(da, db));
    *arc = arc_rec{};
    arc->c = c;
    arc->s = da;
    arc->n = fv_len(x) > FT_ZERO ? fv_unit(x) : n;
    arc->r = r;
    arc->sweep = sw;
    if (choice) {
        arc->n = fv_add(vec3{0, 0, 0}, arc->n, -1.0);
        arc->sweep = 2 * M_PI - sw;
    }
    return arc->sweep * r < ft_tol() ? -1 : 0;
}

/* The direction in which the fillet arc leaves its start and its end. */
vec3 ft_arc_leave(const arc_rec *arc, int end)
{
    if (!end)
        return fv_cross(arc->n, arc->s);
    vec3 e;
    arc_end_point(&e, arc, 1);
    return fv_add(vec3{0, 0, 0}, fv_cross(arc->n, fv_unit(fv_sub(e, arc->c))), -1.0);
}

/* The intersections of the first build of a point-curve fillet: centres and
** curve parameters of the first two, and the one shown. */
vec3   ft_g_centre[2];
double ft_g_t[2];
int    ft_g_count, ft_g_which;

/* Offset side of each curve of a curve-curve fillet, from its first build. */
int ft_h_side[2] = {1, 1};

/* G: a point and a curve. */
int fillet_pt_curve(uint32_t choice, const vec3 *pt, double r, int32_t handle,
                    const ipt *screen, int first_build)
{
    ft_curve k;
    if (k.load(handle) != 0)
        return cand_count = 0, cplane_err_msg(-4), 0;
    double tol = ft_tol();
    vec3 n = ft_view_normal(), pn;
    if (!stat_get_viewcoords() && curve_plane_normal(&k.c, tol, &pn) == 1)
        n = fv_unit(pn);
    if (first_build) {
        ft_g_count = 0;
        double tn = 0, tp = 0;
        vec3 q;
        curve_nearest_point(&k.c, pt, nullptr, CURVE_Q_POINT, &tn, &q, nullptr, tol);
        int32_t xy[2] = {screen->x, screen->y};
        tp = tn;
        curve_pick_point(&k.c, xy, &tp);
        vec3 d = k.at(tn, CURVE_Q_D1);
        /* offset towards the point */
        double side = fv_dot(fv_cross(fv_sub(*pt, q), d), n) >= 0 ? 1.0 : -1.0;
        curve_set_offset(&k.c, side * r, &n);
        uint8_t data[sizeof(arc_rec) + 16];
        arc_rec circ{};
        circ.c = *pt;
        circ.n = n;
        circ.s = fv_perp(n);
        circ.sweep = 2 * M_PI;
        circ.r = r;
        double range[2] = {0, 2 * M_PI};
        std::memcpy(data, &circ, sizeof circ);
        std::memcpy(data + sizeof circ, range, 16);
        curve_obj co{};
        cci_rec *list = nullptr;
        int32_t cnt = 0;
        if (curve_init_from_data(&co, CURVE_ARC, data) == 0 && curve_open(&co) == 0) {
            cci_intersect_extended(&co, &k.c, &n, &cnt, &list, 0, tol);
            curve_close(&co);
        }
        for (int32_t i = 0; i < cnt && ft_g_count < 2; i++, ft_g_count++) {
            ft_g_centre[ft_g_count] = fv_add(list[i].p1, fv_sub(list[i].p2, list[i].p1), 0.5);
            ft_g_t[ft_g_count] = list[i].t2;
        }
        cci_free(list);
        curve_set_offset(&k.c, 0, nullptr);
        if (ft_g_count == 0) {
            cand_count = 0;
            return cplane_err_msg(-4), 0;
        }
        /* the intersection on the picked side of the nearest point */
        int lower = ft_g_count > 1 && ft_g_t[1] < ft_g_t[0] ? 1 : 0;
        ft_g_which = tp < tn ? lower : (ft_g_count > 1 ? 1 - lower : 0);
        if (cand_index & 1)
            ft_g_which ^= 1;
    } else {
        ft_g_which ^= 1;
    }
    if (ft_g_which >= ft_g_count) {
        cand_count = 0;
        return 0;
    }
    vec3 c = ft_g_centre[ft_g_which];
    double t = ft_g_t[ft_g_which];
    vec3 tp = k.at(t, CURVE_Q_POINT);
    arc_rec arc;
    if (ft_arc_between(&arc, c, tp, *pt, n, r, choice) != 0) {
        cand_count = 0;
        return 0;
    }
    cand_count = 2;
    ft_ends e{};
    e.p[0] = tp;
    e.p[1] = *pt;
    e.tan[0] = k.at(t, CURVE_Q_D1);
    e.has_tan[0] = 1;
    nurbs_curve nc;
    bool have = fillet_kind != 1 && ft_fillet_curve(&arc, &e, &nc) == 0;
    k.close();
    if (trim_mode) {
        vec3 dir = ft_arc_leave(&arc, 0);
        trim_curve_obj(handle, t, &dir);
    }
    if (fillet_kind != 0)
        ent_new_arc(&arc);
    if (have) {
        uint32_t off;
        int32_t h;
        nurbs_curve_store(&nc, 1, &off, &h);
        nurbs_curve_free(&nc);
    }
    return 1;
}

/* The plane of a curve-curve fillet: the curves' common plane in world
** mode when they have one, else the active view's. */
vec3 ft_common_normal(curve_obj *a, curve_obj *b, double r, double tol)
{
    vec3 n = ft_view_normal();
    if (stat_get_viewcoords())
        return n;
    vec3 na, nb;
    int ka = curve_plane_normal(a, tol, &na), kb = curve_plane_normal(b, tol, &nb);
    if (ka == 1 && kb == 1 && fv_len(fv_cross(na, nb)) * 2 * r < tol)
        return fv_unit(na);
    if (ka == 1 && kb == 2 && std::fabs(fv_dot(na, nb)) * 2 * r < tol)
        return fv_unit(na);
    if (ka == 2 && kb == 1 && std::fabs(fv_dot(na, nb)) * 2 * r < tol)
        return fv_unit(nb);
    if (ka == 2 && kb == 2 && fv_len(fv_cross(na, nb)) > FT_ZERO)
        return fv_unit(fv_cross(na, nb));
    return n;
}

/* How far a curve is widened for the search: well past the fillet's reach
** at the curves' own size. */
double ft_search_len(curve_obj *a, curve_obj *b, double r)
{
    double len = 0;
    for (curve_obj *c : {a, b}) {
        double nat[2];
        curve_natural_range(c, nat);
        vec3 p, q;
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &nat[0], &p);
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &nat[1], &q);
        len = std::max(len, fv_len(fv_sub(q, p)));
    }
    return std::max(len, 4 * r);
}

/* A curve widened for the search: splines and NURBS curves along their end
** tangents from their natural ends, as a cut beyond them extends them;
** lines by the length, arcs a quarter turn each way. */
void ft_search_widen(curve_obj *c, double L)
{
    double w[2];
    if (c->kind != CURVE_SPLINE && c->kind != CURVE_NURBS_REC) {
        curve_extend_range(c, c->kind == CURVE_ARC ? 0 : 1, L, w);
        return;
    }
    double nat[2];
    curve_natural_range(c, nat);
    curve_set_param_range(c, nat);
    if (curve_extend_by_length(c, L, L, 1) == 0 && c->ext) {
        w[0] = c->ext->e0;
        w[1] = c->ext->e1;
        curve_set_param_range(c, w);
    }
}

/* H: two curves. */
int fillet_curve_curve(uint32_t choice, const corner_pick *pa, const corner_pick *pb, double r,
                       int first_build)
{
    ft_curve ka, kb;
    if (ka.load(pa->handle) != 0 || kb.load(pb->handle) != 0)
        return cand_count = 0, cplane_err_msg(-4), 0;
    double tol = ft_tol();
    vec3 n = ft_common_normal(&ka.c, &kb.c, r, tol);
    int32_t xa[2] = {pa->screen.x, pa->screen.y}, xb[2] = {pb->screen.x, pb->screen.y};
    if (first_build) {
        /* each curve is offset towards the other */
        double ta = 0, tb = 0;
        curve_pick_point(&ka.c, xa, &ta);
        curve_pick_point(&kb.c, xb, &tb);
        vec3 pa0 = ka.at(ta, CURVE_Q_POINT), pb0 = kb.at(tb, CURVE_Q_POINT), qa, qb;
        curve_nearest_refine(&ka.c, &pb0, nullptr, CURVE_Q_POINT, &ta, &qa);
        curve_nearest_refine(&kb.c, &pa0, nullptr, CURVE_Q_POINT, &tb, &qb);
        vec3 da = ka.at(ta, CURVE_Q_D1), db = kb.at(tb, CURVE_Q_D1);
        ft_h_side[0] = fv_dot(fv_cross(fv_sub(pb0, qa), da), n) >= 0 ? 1 : -1;
        ft_h_side[1] = fv_dot(fv_cross(fv_sub(pa0, qb), db), n) >= 0 ? 1 : -1;
    }
    double sa = ft_h_side[0] * (ft_bit(0) ? -1.0 : 1.0);
    double sb = ft_h_side[1] * (ft_bit(1) ? -1.0 : 1.0);
    cand_count = 4;
    double ra[2], rb[2];
    curve_param_range(&ka.c, ra);
    curve_param_range(&kb.c, rb);
    double L = ft_search_len(&ka.c, &kb.c, r);
    ft_search_widen(&ka.c, L);
    ft_search_widen(&kb.c, L);
    curve_set_offset(&ka.c, sa * r, &n);
    curve_set_offset(&kb.c, sb * r, &n);
    view_rec pv = *view_active();
    vec3 vx = fv_perp(n), vy = fv_cross(n, vx);
    view_from_dirs(&pv, &vx, &vy);
    cci_rec rec{};
    int32_t cnt = 0;
    int rc = cci_intersect_picked(&ka.c, &kb.c, &pv, xa, xb, &cnt, &rec, 0, tol);
    /* curves at different depths meet as the plane's normal sees them */
    vec3 gap = fv_sub(rec.p2, rec.p1);
    if (rc == 0 && cnt > 0 && fv_len(fv_add(gap, n, -fv_dot(gap, n))) >= 10 * tol)
        rc = -1;
    curve_set_offset(&ka.c, 0, nullptr);
    curve_set_offset(&kb.c, 0, nullptr);
    /* the tangent points on the widened curves, where a cut extends them */
    ft_ends e{};
    if (rc == 0 && cnt > 0) {
        e.p[0] = ka.at(rec.t1, CURVE_Q_POINT);
        e.p[1] = kb.at(rec.t2, CURVE_Q_POINT);
        e.tan[0] = ka.at(rec.t1, CURVE_Q_D1);
        e.tan[1] = kb.at(rec.t2, CURVE_Q_D1);
        e.has_tan[0] = e.has_tan[1] = 1;
    }
    for (curve_obj *c : {&ka.c, &kb.c})
        if (c->ext)
            curve_set_extension(c, 0, 0, 0);
    curve_set_param_range(&ka.c, ra);
    curve_set_param_range(&kb.c, rb);
    if (rc != 0 || cnt == 0) {
        if (first_build) {
            cand_count = 0;
            cplane_err_msg(-4);
        }
        return 0;
    }
    vec3 c = fv_add(rec.p1, fv_sub(rec.p2, rec.p1), 0.5), ta = e.p[0], tb = e.p[1];
    arc_rec arc;
    if (ft_arc_between(&arc, c, ta, tb, n, r, choice) != 0) {
        cand_count = 0;
        return 0;
    }
    nurbs_curve nc;
    bool have = fillet_kind != 1 && ft_fillet_curve(&arc, &e, &nc) == 0;
    ka.close();
    kb.close();
    if (pa->handle == pb->handle) {
        cand_count = 0;     /* one curve: nothing is cut, no alternatives */
    } else if (trim_mode) {
        vec3 da = ft_arc_leave(&arc, 0), db = ft_arc_leave(&arc, 1);
        if (trim_mode == 2)
            trim_curve_obj(pb->handle, rec.t2, &db);
        trim_curve_obj(pa->handle, rec.t1, &da);
    }
    if (fillet_kind != 0) {
        ent_new_arc(&arc);
        curve_count++;
    }
    if (have) {
        uint32_t off;
        int32_t h;
        nurbs_curve_store(&nc, 1, &off, &h);
        nurbs_curve_free(&nc);
        curve_count++;
    }
    return 1;
}

int ft_normals_parallel(const corner_pick *p0, const corner_pick *p1)
{
    arc_rec a = ft_arc(p0), b = ft_arc(p1);
    return v3_sin_angle(&a.n, &b.n) <= std::sin(tol_angle);
}
}  // namespace

void corner_pick_load(corner_pick *p, int i)
{
    const pick_buf *b = pick_buf_top();
    pick_buf_kind(i, &p->kind, &p->data);
    p->handle = (int32_t)b->handle[i];
    p->screen = {b->screen[i][0], b->screen[i][1]};
}

vec3 corner_pick_point(const corner_pick *p)
{
    vec3 q;
    pt_ref_get(&q, p->handle < 0 ? p->handle : (int32_t)p->data);
    return q;
}

int fillet_build(uint32_t choice, int first_build)
{
    const pick_buf *b = pick_buf_top();
    /* later builds find the picks in place: the candidate clear only
    ** forgets their count */
    if (!b || (first_build && b->count < 2))
        return 0;
    uint32_t k0, k1, d0, d1;
    int sw = pick_buf_order(&k0, &k1, &d0, &d1);
    if (first_build)
        ft_swapped = sw;
    corner_pick p0, p1;
    corner_pick_load(&p0, 0);
    corner_pick_load(&p1, 1);
    uint32_t code = p0.kind * 256 + p1.kind;
    switch (code) {
    case FT_POINT * 256 + FT_POINT: return ft_two_points(&p0, &p1, choice);
    case FT_POINT * 256 + FT_LINE:
        if (stat_get_viewcoords()) {
            vec3 w = corner_pick_point(&p0);
            return fillet_pt_curve(choice, &w, fillet_radius, p1.handle, &p1.screen, first_build);
        }
        return ft_point_line(&p0, &p1, choice);
    case FT_POINT * 256 + FT_SPLINE:
    case FT_POINT * 256 + FT_NURBS: {
        vec3 w = corner_pick_point(&p0);
        return fillet_pt_curve(choice, &w, fillet_radius, p1.handle, &p1.screen, first_build);
    }
    case FT_POINT * 256 + FT_ARC: return ft_point_arc(&p0, &p1, choice);
    case FT_LINE * 256 + FT_LINE: return ft_two_lines(&p0, &p1, choice);
    case FT_LINE * 256 + FT_ARC: return ft_line_arc(&p0, &p1, choice);
    case FT_ARC * 256 + FT_ARC:
        if (ft_normals_parallel(&p0, &p1))
            return ft_two_arcs(&p0, &p1, choice);
        [[fallthrough]];
    case FT_LINE * 256 + FT_SPLINE:
    case FT_LINE * 256 + FT_NURBS:
    case FT_ARC * 256 + FT_SPLINE:
    case FT_ARC * 256 + FT_NURBS:
    case FT_SPLINE * 256 + FT_SPLINE:
    case FT_SPLINE * 256 + FT_NURBS:
    case FT_NURBS * 256 + FT_NURBS:
        return fillet_curve_curve(choice, &p0, &p1, fillet_radius, first_build);
    default:
        cand_count = 0;
        msg_error(0, FT_MSG_PAIR);
        return 0;
    }
}
