/*
** fillet.cpp -- the fillet of the configured radius between the two stored
** picks: points, lines and arcs in parallel planes, built in 2-D in a
** construction plane, the picked elements trimmed to the tangent points.
*/
#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "kernel/tan2.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr uint32_t FT_POINT = 1, FT_LINE = 2, FT_ARC = 7;
constexpr double FT_ZERO = 1e-8;
constexpr double FT_DEPTH_TOL = 5e-5;
constexpr int FT_MSG_PAIR = 92, FT_MSG_DEPTH = 740;

int ft_swapped;

struct ft_pick {
    uint32_t kind;
    uint32_t data;     /* record offset, or a typed point's reference */
    int32_t  handle;
    ipt      screen;
};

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

void ft_load(ft_pick *p, int i)
{
    const pick_buf *b = pick_buf_top();
    pick_buf_kind(i, &p->kind, &p->data);
    p->handle = (int32_t)b->handle[i];
    p->screen = {b->screen[i][0], b->screen[i][1]};
}

vec3 ft_point(const ft_pick *p)
{
    vec3 q;
    if (p->handle < 0 || p->kind != FT_POINT)
        pt_ref_get(&q, p->handle < 0 ? p->handle : (int32_t)p->data);
    else
        pt_ref_get(&q, (int32_t)p->data);
    return q;
}

arc_rec ft_arc(const ft_pick *p)
{
    arc_rec a;
    ent_get(&a, p->data + ENT_HDR, sizeof a);
    return a;
}

int ft_bit(int k) { return (cand_index >> k) & 1; }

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
int fillet_arc_finish(const circ2 *c, vec2 a, vec2 b, const view_rec *v, uint32_t choice)
{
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
        }
    }
    if (arc.sweep * arc.r < tol_world) {
        cand_count = 0;
        return -1;
    }
    if (fillet_kind != 1) {
        nurbs_curve nc{};
        if (nurbs_from_arc(&arc, &nc, nullptr) == 0) {
            uint32_t e;
            int32_t h;
            nurbs_curve_store(&nc, 1, &e, &h);
            nurbs_curve_free(&nc);
        }
    }
    if (fillet_kind != 0)
        ent_new_arc(&arc);
    return 0;
}

/* A: two points. */
int ft_two_points(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
{
    vec3 w0 = ft_point(p0), w1 = ft_point(p1);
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
    return fillet_arc_finish(&c, q1, q0, &pv, choice) == 0;
}

/* B: a point and a line. */
int ft_point_line(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
{
    vec3 w = ft_point(p0);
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
    return fillet_arc_finish(&c, t, q, &v, choice) == 0;
}

/* C: a point and an arc. */
int ft_point_arc(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
{
    vec3 w = ft_point(p0);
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
    return fillet_arc_finish(&c, t, q, &pv, choice) == 0;
}

/* D: two lines. */
int ft_two_lines(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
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
    const ft_pick *first = ft_swapped ? p1 : p0;
    vec2 tf = ft_swapped ? tb : ta;
    vec3 fw;
    cplane_view_pt(&fw, &tf, &v);
    vec3 foot;
    if (line_foot_in_view(&foot, &fw, first->data, &v) == 0)
        v.depth = ft_depth_of(&v, &foot);
    return fillet_arc_finish(&c, ta, tb, &v, choice) == 0;
}

/* E: a line and an arc. */
int ft_line_arc(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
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
    return fillet_arc_finish(&c, tl, tc, &pv, choice) == 0;
}

/* F: two arcs in parallel planes. */
int ft_two_arcs(const ft_pick *p0, const ft_pick *p1, uint32_t choice)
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
    return fillet_arc_finish(&c, t0, t1, &v, choice) == 0;
}

int ft_normals_parallel(const ft_pick *p0, const ft_pick *p1)
{
    arc_rec a = ft_arc(p0), b = ft_arc(p1);
    return v3_sin_angle(&a.n, &b.n) <= std::sin(tol_angle);
}
}  // namespace

int fillet_build(uint32_t choice, int first_build)
{
    const pick_buf *b = pick_buf_top();
    if (!b || b->count < 2)
        return 0;
    uint32_t k0, k1, d0, d1;
    int sw = pick_buf_order(&k0, &k1, &d0, &d1);
    if (first_build)
        ft_swapped = sw;
    ft_pick p0, p1;
    ft_load(&p0, 0);
    ft_load(&p1, 1);
    uint32_t code = p0.kind * 256 + p1.kind;
    switch (code) {
    case FT_POINT * 256 + FT_POINT: return ft_two_points(&p0, &p1, choice);
    case FT_POINT * 256 + FT_LINE: return ft_point_line(&p0, &p1, choice);
    case FT_POINT * 256 + FT_ARC: return ft_point_arc(&p0, &p1, choice);
    case FT_LINE * 256 + FT_LINE: return ft_two_lines(&p0, &p1, choice);
    case FT_LINE * 256 + FT_ARC: return ft_line_arc(&p0, &p1, choice);
    case FT_ARC * 256 + FT_ARC:
        if (ft_normals_parallel(&p0, &p1))
            return ft_two_arcs(&p0, &p1, choice);
        [[fallthrough]];
    case 264: case 268: case 520: case 524: case 1800: case 1804: case 2056: case 2060:
    case 3084:
        /* placeholder: fillets on splines, NURBS curves and arcs in other
        ** planes are not built yet; nothing is made */
        cand_count = 0;
        msg_flash(1901);
        return 0;
    default:
        cand_count = 0;
        msg_error(0, FT_MSG_PAIR);
        return 0;
    }
}
