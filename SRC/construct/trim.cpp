/*
** trim.cpp -- cutting the picked elements of a corner step back to their new
** ends, the records that let the cut be switched to the other side or taken
** back, and the choose-side and complement clicks of the fillet menu.
*/
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "construct/xform.h"
#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_join.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/grp.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/col.h"
#include "kernel/arcline.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"

trim_rec trim_tab[2];
uint32_t trim_count;

namespace {
constexpr double TRIM_PT_TOL = 1e-8;
constexpr double TRIM_MIN_ANGLE = 0.1 * M_PI / 180.0;
constexpr double TRIM_MIN_LEN = 5e-5;
constexpr uint32_t TRIM_NO_PARAM = 0xFFFFFFFFu;   /* handle2 of a cut not made by parameter */
constexpr double TRIM_EXT_MIN = 0.001;            /* parameter beyond the natural range that extends */
constexpr uint16_t LINK_WIDE = 0x1000;            /* trailer entries carry the curve parameter */
constexpr uint32_t LINK_HDR = 44;

/* The record a cut by parameter is filling, for curve_set_range_or_replace. */
trim_rec *tr_open;

vec3 tv_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void tr_erase(int32_t handle) { draw_entity_colour(handle, col_get(COL_BG)); }

/* The element's display records built again in place, and drawn. */
void tr_show(int32_t handle, uint32_t off, uint8_t type)
{
    if (type == ENT_LINE)
        dl_build_line(off, 1, (uint32_t)handle);
    else
        dl_build_arc(off, 1, (uint32_t)handle);
    draw_entity(handle);
}

trim_rec *tr_next()
{
    trim_rec *t = &trim_tab[trim_count < 2 ? trim_count : 1];
    std::memset(t, 0, sizeof *t);
    t->piece = 0xFFFFFFFFu;
    t->handle2 = TRIM_NO_PARAM;
    return t;
}

void tr_count()
{
    if (trim_count < 2)
        trim_count++;
}

/* The angle of p on the arc, p taken into the arc's plane first. */
double tr_arc_angle(const arc_rec *arc, const vec3 *p)
{
    view_rec v{};
    arc_plane_view(&v, arc);
    vec3 q;
    cplane_project_pt(&q, p, &v, &v);
    return arc_angle_at(arc, &q, -TRIM_PT_TOL);
}

arc_rec tr_arc_get(uint32_t off)
{
    arc_rec a;
    ent_get(&a, off + ENT_HDR, sizeof a);
    return a;
}
}  // namespace

namespace {
/* Picks of the old handle name the new one. */
void tr_pick_handle(int32_t from, int32_t to)
{
    const pick_buf *b = pick_buf_top();
    if (!b || from == to)
        return;
    pick_buf *w = const_cast<pick_buf *>(b);
    for (int i = 0; i < 2; i++)
        if (w->handle[i] == (uint32_t)from)
            w->handle[i] = (uint32_t)to;
}

/* The group a boundary curve belongs to, 0 none. */
uint32_t tr_group_of(uint32_t curve)
{
    uint32_t g = 0;
    if (!ent_curve_link(curve) || grp_find_owner(curve, &g) != 0)
        return 0;
    return g;
}

/* The group's references to the curve at from (its slots, the surfaces'
** attribute words, the neighbours' next curves) moved to the curve at to. */
void tr_refs_move(uint32_t g, uint32_t from, uint32_t to)
{
    if (!g)
        return;
    grp_members_free();
    grp_members_add_pair(from, to);
    grp_members_remap(g);
    grp_members_free();
}

/* Display records freed and built anew at the next free handle. */
int32_t tr_rebuild(int32_t handle, uint32_t off, int show)
{
    if (show)
        dl_erase_entity(handle);
    else
        dl_free_entity(handle);
    int32_t h = dl_build(off, DL_ONE, 0);
    if (h >= 0) {
        if (show)
            draw_entity(h);
        tr_pick_handle(handle, h);
    }
    return h;
}

/* A spline's or NURBS curve's range written into its record, nothing else. */
void tr_range_put(uint32_t off, uint8_t type, const double r[2])
{
    uint32_t d = off + ENT_HDR;
    ent_put(d + 4, &r[0], 8);
    ent_put(d + (type == ENT_SPLINE ? 20u : 12u), &r[1], 8);
    db_set_modified();
}

bool tr_by_param(uint32_t kind) { return kind == CURVE_SPLINE || kind == CURVE_NURBS_REC; }

/* The range of an open spline or NURBS curve object cut to r, recorded in
** rec; the element's handle afterwards, -1 when it could not be. */
int32_t tr_cut_range(curve_obj *c, int32_t handle, trim_rec *rec, const double r[2])
{
    tr_open = rec;
    int32_t nh = handle;
    int rc = curve_set_range_or_replace(c, r, &nh, handle);
    tr_open = nullptr;
    if (rc != 0)
        return -1;
    rec->handle = (uint32_t)nh;
    tr_count();
    return nh;
}

/* A NURBS curve continued along its end tangents by d0 before its start
** and d1 after its end (its own parameter), the old part keeping its
** parameters. The joints keep their knots: taking them out again could move
** the part that stays by the removal's tolerance, much for a small curve. */
int tr_extend_nurbs(nurbs_curve *nc, double d0, double d1)
{
    for (int at_end = 0; at_end < 2; at_end++) {
        double d = at_end ? d1 : d0;
        if (d <= 0)
            continue;
        double k0 = nc->knots[nc->order - 1], k1 = nc->knots[nc->n];
        vec3 de[2];
        if (nurbs_curve_eval(nc, at_end ? k1 : k0, 1, de) != 0)
            return -1;
        vec3 coef[2] = {de[0], {de[1].x * d, de[1].y * d, de[1].z * d}};
        if (!at_end)
            v3_scale(&coef[1], -1.0);
        double w = at_end ? nc->cps[nc->n - 1].w : nc->cps[0].w;
        nurbs_curve piece, joined;
        nurbs_curve_init(&piece);
        nurbs_curve_init(&joined);
        if (nurbs_bezier_from_derivs(coef, 2, &piece, d, w) != 0)
            return -1;
        if (!at_end)
            nurbs_curve_reverse(nc);
        int rc = nurbs_curve_join(nc, &piece, &joined, 1, 0);
        nurbs_curve_free(&piece);
        if (rc == 0)
            nurbs_curve_take_geometry(nc, &joined);
        if (!at_end) {
            nurbs_curve_reverse(nc);
            if (rc == 0)
                rc = nurbs_reparam(nc, k0 - (nc->t1 - nc->t0 - (k1 - k0)), k1);
        }
        if (rc != 0)
            return -1;
    }
    return 0;
}

/* A record of a cut by parameter: former range, cut, moved end. */
trim_rec *tr_param_rec(int32_t handle, const double r[2], double t, uint32_t e)
{
    trim_rec *rec = tr_next();
    std::memcpy(rec->old, r, 16);
    std::memcpy(rec->cut, &t, 8);
    rec->moved_end = e;
    rec->handle = rec->handle2 = (uint32_t)handle;
    return rec;
}

/* A line or arc cut at the point of parameter t, recorded by its points:
** its handle, -1 when nothing was cut. */
int32_t tr_cut_at_point(curve_obj *c, int32_t handle, uint8_t type, double t, uint32_t e)
{
    vec3 p;
    curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &t, &p);
    if (type == ENT_LINE)
        return trim_line_at(handle, &p, e, 0) ? handle : -1;
    return trim_arc_at(handle, &p, e) == 0 ? handle : -1;
}
}  // namespace

int trim_line_at(int32_t handle, const vec3 *p, uint32_t end, uint32_t choice)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (type != ENT_LINE)
        return 0;
    vec3 seg[2];
    ent_get(seg, off + ENT_HDR, sizeof seg);
    int where = line_pt_between(p, seg);
    if (where < 0)
        return 0;
    uint32_t e;
    if (where == 0) {
        if (keep_pieces)
            return 0;
        e = v3_dist(p, &seg[1]) <= v3_dist(p, &seg[0]) ? 1 : 0;
    } else {
        e = (end ? 1 : 0) ^ (choice ? 1 : 0);
    }
    trim_rec *t = tr_next();
    std::memcpy(t->old, seg, sizeof seg);
    tr_erase(handle);
    if (keep_pieces && where == 1) {
        int32_t piece = ent_new_line(p, &seg[e]);
        if (created_count)
            created_count--;
        t->piece = (uint32_t)piece;
    }
    seg[e] = *p;
    ent_put(off + ENT_HDR, seg, sizeof seg);
    t->handle = (uint32_t)handle;
    t->moved_end = e;
    std::memcpy(t->cut, p, sizeof *p);
    tr_count();
    tr_show(handle, off, ENT_LINE);
    return where == 0 ? 1 : 2;
}

int trim_line_at_2d(int32_t handle, const vec2 *p, const view_rec *view, uint32_t end,
                    uint32_t choice)
{
    vec3 w;
    cplane_view_pt(&w, p, view);
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    ray l;
    line_of_ent(&l, off);
    if (line_dist_pt(&l, &w) >= TRIM_PT_TOL) {
        vec3 f;
        if (line_foot_in_view(&f, &w, off, view) == 0)
            w = f;
    }
    return trim_line_at(handle, &w, end, choice);
}

int trim_line_from_corner(int32_t handle, const vec3 *corner, const vec2 *cut,
                          const view_rec *view, uint32_t choice)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    line2 l;
    cplane_ent_line_to_view(&l, off, view);
    vec2 k;
    cplane_pt_to_view(&k, corner, view);
    uint32_t end = line2_ahead(cut, &k, &l) ? 0 : 1;
    return trim_line_at_2d(handle, cut, view, end, choice);
}

int trim_arc_at(int32_t handle, const vec3 *t_pt, uint32_t e)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (type != ENT_ARC)
        return -1;
    arc_rec a = tr_arc_get(off);
    /* a point at the start counts as angle 0 here, so that a cut there is
    ** seen as cutting nothing off rather than a full turn */
    double at = tr_arc_angle(&a, t_pt);
    double cut_off = e == 0 ? at : std::fabs(at - a.sweep);
    double rest = e == 0 ? a.sweep - at : at;
    if ((cut_off < TRIM_MIN_ANGLE && cut_off * a.r < TRIM_MIN_LEN) ||
        (std::fabs(rest) < TRIM_MIN_ANGLE && std::fabs(rest) * a.r < TRIM_MIN_LEN))
        return -1;
    trim_rec *t = tr_next();
    vec3 old_end;
    arc_end_point(&old_end, &a, 1);
    std::memcpy(t->old, &a.s, sizeof a.s);
    std::memcpy(t->old + 24, &old_end, sizeof old_end);
    arc_rec piece = a;
    vec3 tp;
    arc_point_at_angle(&tp, nullptr, &a, at);
    if (e == 0) {
        double sw = std::fmod(a.sweep - at, 2 * M_PI);
        if (sw < 0)
            sw += 2 * M_PI;
        if (sw < TRIM_MIN_ANGLE && sw * a.r < TRIM_MIN_LEN)
            return -1;
        piece.sweep = at;
        a.sweep = sw;
        vec3 d = tv_sub(tp, a.c);
        v3_scale(&d, 1.0 / v3_len(&d));
        a.s = d;
    } else {
        vec3 d = tv_sub(tp, a.c);
        v3_scale(&d, 1.0 / v3_len(&d));
        piece.s = d;
        piece.sweep = a.sweep - at;
        a.sweep = at;
    }
    /* erased before the piece is drawn, which shares its pixels */
    tr_erase(handle);
    if (keep_pieces && piece.sweep > 0) {
        t->piece = (uint32_t)ent_new_arc(&piece);
        if (created_count)
            created_count--;
    }
    ent_put(off + ENT_HDR, &a, sizeof a);
    t->handle = (uint32_t)handle;
    t->moved_end = e;
    std::memcpy(t->cut, &tp, sizeof tp);
    tr_count();
    tr_show(handle, off, ENT_ARC);
    return 0;
}

int trim_arc_from_corner(int keep_at_end, int32_t handle, const vec2 *corner, const vec2 *cut,
                         const view_rec *view, uint32_t choice)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (type != ENT_ARC)
        return -1;
    arc_rec a = tr_arc_get(off);
    vec3 k, t;
    cplane_view_pt(&k, corner, view);
    cplane_view_pt(&t, cut, view);
    if (keep_at_end) {
        vec3 e0, e1;
        arc_end_point(&e0, &a, 0);
        arc_end_point(&e1, &a, 1);
        if (v3_dist(&k, &e0) < TRIM_PT_TOL || v3_dist(&k, &e1) < TRIM_PT_TOL)
            return 0;
    }
    double ak = tr_arc_angle(&a, &k), at = tr_arc_angle(&a, &t);
    uint32_t e;
    if (ak <= at)
        e = ak + M_PI < at ? 1 : 0;
    else
        e = M_PI + at >= ak ? 1 : 0;
    if (choice)
        e ^= 1;
    return trim_arc_at(handle, &t, e);
}

/* The element of record i takes the other part of its former geometry. */
int trim_switch_side(uint32_t i)
{
    if (i >= trim_count)
        return -1;
    trim_rec *t = &trim_tab[i];
    int32_t h = (int32_t)t->handle;
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (t->handle2 != TRIM_NO_PARAM) {
        /* an extension beyond the natural range has no other side */
        if (t->replaced || !off)
            return -1;
        double old[2], cut;
        std::memcpy(old, t->old, sizeof old);
        std::memcpy(&cut, t->cut, sizeof cut);
        double r[2] = {t->moved_end == 0 ? old[0] : cut, t->moved_end == 0 ? cut : old[1]};
        tr_range_put(off, type, r);
        t->moved_end ^= 1;
        t->handle = (uint32_t)tr_rebuild(h, off, 1);
        return 0;
    }
    vec3 cut;
    std::memcpy(&cut, t->cut, sizeof cut);
    tr_erase(h);
    if (type == ENT_LINE) {
        vec3 old[2], seg[2];
        std::memcpy(old, t->old, sizeof old);
        /* the part kept so far had its moved end at the cut */
        if (t->moved_end == 1) {
            seg[0] = cut;
            seg[1] = old[1];
        } else {
            seg[0] = old[0];
            seg[1] = cut;
        }
        ent_put(off + ENT_HDR, seg, sizeof seg);
    } else if (type == ENT_ARC) {
        arc_rec a = tr_arc_get(off);
        vec3 s0, e0;
        std::memcpy(&s0, t->old, sizeof s0);
        std::memcpy(&e0, t->old + 24, sizeof e0);
        if (t->moved_end == 1) {
            vec3 d = tv_sub(cut, a.c);
            v3_scale(&d, 1.0 / v3_len(&d));
            a.s = d;
            arc_set_end(&a, &e0, TRIM_PT_TOL);
        } else {
            a.s = s0;
            arc_set_end(&a, &cut, TRIM_PT_TOL);
        }
        ent_put(off + ENT_HDR, &a, sizeof a);
    } else {
        draw_entity(h);
        return -1;
    }
    t->moved_end ^= 1;
    tr_show(h, off, type);
    return 0;
}

int arc_complement_cb()
{
    int32_t h = pick_head_index();
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (h < 0 || type != ENT_ARC)
        return 0;
    arc_rec a = tr_arc_get(off);
    if ((2 * M_PI - a.sweep) * a.r < TRIM_PT_TOL)
        return 0;
    tr_erase(h);
    vec3 e;
    arc_end_point(&e, &a, 1);
    vec3 d = tv_sub(e, a.c);
    v3_scale(&d, 1.0 / v3_len(&d));
    a.s = d;
    a.sweep = 2 * M_PI - a.sweep;
    ent_put(off + ENT_HDR, &a, sizeof a);
    tr_show(h, off, ENT_ARC);
    return 0;
}

int fillet_side_pick_cb()
{
    int32_t h = pick_head_index();
    if (h < 0)
        return 0;
    if (h == ent_last_handle()) {
        for (uint32_t i = 0; i < trim_count; i++)
            trim_switch_side(i);
        return arc_complement_cb();
    }
    /* an element that was not trimmed has no side to switch */
    if (trim_count > 0 && (uint32_t)h == trim_tab[0].handle)
        trim_switch_side(0);
    else if (trim_count > 1 && (uint32_t)h == trim_tab[1].handle)
        trim_switch_side(1);
    return 0;
}

int curve_link_trim(uint32_t old_off, uint32_t new_off, const double range[2])
{
    uint32_t lt = ent_curve_link(old_off);
    if (!lt)
        return 0;
    curve_link_head hd;
    static_assert(sizeof hd == LINK_HDR);
    ent_get(&hd, lt, LINK_HDR);
    uint32_t n = hd.n;
    std::vector<uint8_t> body;
    if (!(hd.code & LINK_WIDE)) {
        /* without parameters the table cannot be cut: it goes whole */
        body.resize(16u * n);
        if (n)
            ent_get(body.data(), lt + LINK_HDR, 16u * n);
    } else {
        std::vector<std::array<float, 5>> e(n), kept;
        for (uint32_t k = 0; k < n; k++)
            ent_get(e[k].data(), lt + LINK_HDR + 20 * k, 20);
        if (ent_type_checked(old_off) == ENT_SPLINE) {
            curve_obj so{};
            nurbs_curve nc;
            nurbs_curve_init(&nc);
            if (curve_load_at(&so, old_off) == 0 && curve_open(&so) == 0 &&
                nurbs_curve_from_record(old_off, &nc, 0) == 0)
                for (auto &x : e) {
                    double m;
                    if (nurbs_curve_map_param(&so, &nc, x[4], &m) == 0)
                        x[4] = (float)m;
                }
            nurbs_curve_free(&nc);
            curve_close(&so);
        }
        double a = range[0], b = range[1];
        for (uint32_t k = 0; k < n; k++) {
            if (e[k][4] >= a && e[k][4] <= b)
                kept.push_back(e[k]);
            if (k + 1 == n)
                break;
            /* an entry at each cut that falls between two */
            double p0 = e[k][4], p1 = e[k + 1][4];
            double cuts[2] = {p1 >= p0 ? a : b, p1 >= p0 ? b : a};
            for (double c : cuts)
                if (c > std::fmin(p0, p1) && c < std::fmax(p0, p1)) {
                    double f = (c - p0) / (p1 - p0);
                    std::array<float, 5> x;
                    for (int i = 0; i < 4; i++)
                        x[i] = (float)(e[k][i] + f * (e[k + 1][i] - e[k][i]));
                    x[4] = (float)c;
                    kept.push_back(x);
                }
        }
        n = (uint32_t)kept.size();
        body.resize(20u * n);
        if (n)
            std::memcpy(body.data(), kept.data(), body.size());
        /* the trim positions index the new table, not the old one */
        hd.n = (uint16_t)n;
        hd.s0 = 0;
        hd.f0 = 0.0f;
        hd.s1 = n >= 2 ? (uint16_t)(n - 2) : 0;
        hd.f1 = 1.0f;
    }
    uint32_t size = LINK_HDR + (uint32_t)body.size();
    if (ent_room(size))
        return -1;
    uint32_t at = db_end();
    ent_put(at, &hd, LINK_HDR);
    if (!body.empty())
        ent_put(at + LINK_HDR, body.data(), (uint32_t)body.size());
    db_set_end_raw(at + size);
    ent_header h;
    ent_header_get(&h, new_off);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(new_off, &h);
    db_set_modified();
    return 0;
}

int curve_set_range_or_replace(curve_obj *c, const double range[2], int32_t *out_handle,
                               int32_t handle)
{
    *out_handle = handle;
    double nat[2];
    if (curve_natural_range(c, nat) != 0)
        return -1;
    double a = range[0], b = range[1];
    double e0 = nat[0] - a > TRIM_EXT_MIN ? nat[0] - a : 0.0;
    double e1 = b - nat[1] > TRIM_EXT_MIN ? b - nat[1] : 0.0;
    uint32_t old = c->entity;
    if (tr_open)
        tr_open->replaced = tr_open->replaced2 = 0;
    if (!tr_by_param(c->kind) || (e0 == 0.0 && e1 == 0.0)) {
        double r[2] = {a, b};
        if (tr_by_param(c->kind)) {
            /* a step past the end below the extension limit is the end */
            r[0] = std::fmax(a, nat[0]);
            r[1] = std::fmin(b, nat[1]);
            if (curve_set_range(c, 0, r) != 0)
                return -1;
            tr_range_put(old, (uint8_t)c->kind, r);
        } else if (curve_set_range(c, 1, r) != 0) {
            return -1;
        }
        *out_handle = tr_rebuild(handle, old, 1);
        return 0;
    }
    ent_header hd;
    ent_header_get(&hd, old);
    hd.flags &= (uint8_t)~ENT_HAS_LINK;
    /* the curve's NURBS form, the kept ends on its parameters */
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    /* a stored NURBS curve as it stands, weights and all */
    int rd = c->kind == CURVE_SPLINE ? nurbs_curve_from_record(old, &nc, 0)
                                     : nurbs_curve_from_rec(old, &nc);
    if (rd != 0) {
        nurbs_curve_free(&nc);
        return -1;
    }
    double ka = a, kb = b, d0 = e0, d1 = e1;
    if (c->kind == CURVE_SPLINE) {
        nurbs_curve_map_param(c, &nc, a, &ka);
        nurbs_curve_map_param(c, &nc, b, &kb);
        /* the spline runs at its own speed: the amounts go over to the
        ** NURBS form's parameter at each end */
        vec3 ds, dn[2];
        double t = nat[0];
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_D1, &t, &ds);
        if (nurbs_curve_eval(&nc, nc.knots[nc.order - 1], 1, dn) == 0 && v3_len(&dn[1]) > 0)
            d0 = e0 * v3_len(&ds) / v3_len(&dn[1]);
        t = nat[1];
        curve_eval(c, CURVE_Q_BASE | CURVE_Q_D1 | CURVE_Q_LEFT, &t, &ds);
        if (nurbs_curve_eval(&nc, nc.knots[nc.n], 1, dn) == 0 && v3_len(&dn[1]) > 0)
            d1 = e1 * v3_len(&ds) / v3_len(&dn[1]);
    }
    uint32_t g = tr_group_of(old);
    if (tr_extend_nurbs(&nc, d0, d1) != 0) {
        nurbs_curve_free(&nc);
        return -1;
    }
    nurbs_curve *m = &nc;
    m->t0 = e0 > 0 ? m->knots[m->order - 1] : ka;
    m->t1 = e1 > 0 ? m->knots[m->n] : kb;
    uint32_t ne = 0;
    int32_t nh = -1;
    int rc = nurbs_curve_store_attr(m, &hd, 1, &ne, &nh);
    double nr[2] = {m->t0, m->t1};
    nurbs_curve_free(&nc);
    if (rc != 0)
        return -1;
    if (created_count)
        created_count--;
    if (curve_link_trim(old, ne, nr) != 0) {
        ent_remove(nh, 0);
        return -1;
    }
    dl_erase_entity(handle);
    ent_mark_deleted(old, 1);
    tr_refs_move(g, old, ne);
    draw_entity(nh);
    tr_pick_handle(handle, nh);
    if (tr_open) {
        tr_open->replaced = tr_open->replaced2 = old;
        tr_open->made = (uint32_t)nh;
    }
    cand_count = 0;
    *out_handle = nh;
    return 0;
}

int32_t trim_curve_at_param(int32_t handle, double t, uint32_t e)
{
    curve_obj c{};
    if (curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0)
        return -1;
    int32_t result = -1;
    double r[2];
    curve_param_range(&c, r);
    uint8_t type = 0;
    ent_offset(handle, 0, &type);
    bool at_end = std::fabs(t - r[0]) < TRIM_PT_TOL || std::fabs(t - r[1]) < TRIM_PT_TOL;
    bool outside = t < r[0] || t > r[1];
    if (at_end || (outside && keep_pieces)) {
        /* nothing to cut */
    } else if (type == ENT_LINE || type == ENT_ARC) {
        /* lines and arcs keep their records of points */
        result = tr_cut_at_point(&c, handle, type, t, e);
    } else if (tr_by_param(c.kind)) {
        if (outside)
            e = std::fabs(t - r[0]) >= std::fabs(t - r[1]) ? 1 : 0;
        trim_rec *rec = tr_param_rec(handle, r, t, e);
        if (keep_pieces) {
            /* the copy takes the other part */
            uint32_t cp = xform_copy_record(c.entity);
            curve_obj k{};
            if (cp && curve_load_at(&k, cp) == 0 && curve_open(&k) == 0) {
                double kr[2] = {e == 0 ? r[0] : t, e == 0 ? t : r[1]};
                curve_set_range(&k, 0, kr);
                tr_range_put(cp, type, kr);
                int32_t ph = dl_build(cp, DL_ONE, 0);
                if (ph >= 0)
                    draw_entity(ph);
                rec->piece = (uint32_t)ph;
            }
            curve_close(&k);
        }
        double nr[2] = {e == 0 ? t : r[0], e == 0 ? r[1] : t};
        result = tr_cut_range(&c, handle, rec, nr);
        if (result < 0 && rec->piece != 0xFFFFFFFFu)
            ent_remove((int32_t)rec->piece, 0);
    }
    curve_close(&c);
    return result;
}

int32_t trim_curve_obj(int32_t handle, double t, const vec3 *dir)
{
    curve_obj c{};
    if (curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0)
        return -1;
    double r[2];
    curve_param_range(&c, r);
    vec3 d;
    double tt = t;
    curve_eval(&c, CURVE_Q_BASE | CURVE_Q_D1, &tt, &d);
    /* the curve runs into the fillet: its part before the tangent point stays */
    uint32_t e = v3_dot(&d, dir) >= 0 ? 1 : 0;
    if (t > r[1])
        e = 1;
    else if (t < r[0])
        e = 0;
    uint8_t type = 0;
    ent_offset(handle, 0, &type);
    int32_t result = -1;
    if (std::fabs(t - r[0]) < TRIM_PT_TOL || std::fabs(t - r[1]) < TRIM_PT_TOL) {
        result = handle;
    } else if (type == ENT_LINE || type == ENT_ARC) {
        result = tr_cut_at_point(&c, handle, type, t, e);
    } else if (tr_by_param(c.kind)) {
        trim_rec *rec = tr_param_rec(handle, r, t, e);
        double nr[2] = {e == 0 ? t : r[0], e == 0 ? r[1] : t};
        result = tr_cut_range(&c, handle, rec, nr);
    }
    curve_close(&c);
    return result;
}

int trim_restore_param(trim_rec *t, int forget)
{
    if (t->handle2 == TRIM_NO_PARAM)
        return 0;
    int32_t h = (int32_t)t->handle;
    double old[2];
    std::memcpy(old, t->old, 16);
    if (t->replaced) {
        uint32_t prev = t->replaced;
        uint32_t now = ent_offset(h, 0, nullptr);
        ent_header hd;
        ent_header_get(&hd, prev);
        hd.flags &= (uint8_t)~ENT_DELETED;
        ent_header_put(prev, &hd);
        if (db_deleted_head() == prev)
            db_deleted_pop();
        if (now) {
            tr_refs_move(tr_group_of(now), now, prev);
            ent_remove(h, forget ? 0 : 2);
        }
        int32_t nh = dl_build(prev, DL_ONE, 0);
        if (forget && nh >= 0)
            draw_entity(nh);
        tr_pick_handle(h, nh);
        t->handle = (uint32_t)nh;
        t->replaced = t->replaced2 = 0;
        return 1;
    }
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (!off)
        return 1;
    tr_range_put(off, type, old);
    t->handle = (uint32_t)tr_rebuild(h, off, forget);
    return 1;
}
