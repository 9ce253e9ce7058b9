/*
** trim.cpp -- cutting the picked elements of a corner step back to their new
** ends, the records that let the cut be switched to the other side or taken
** back, and the choose-side and complement clicks of the fillet menu.
*/
#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/col.h"
#include "kernel/arcline.h"
#include "kernel/plane.h"

trim_rec trim_tab[2];
uint32_t trim_count;

namespace {
constexpr double TRIM_PT_TOL = 1e-8;
constexpr double TRIM_MIN_ANGLE = 0.1 * M_PI / 180.0;
constexpr double TRIM_MIN_LEN = 5e-5;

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
    if (keep_pieces && piece.sweep > 0) {
        t->piece = (uint32_t)ent_new_arc(&piece);
        if (created_count)
            created_count--;
    }
    tr_erase(handle);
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
