/*
** bnd_pick.cpp -- the picking dialogue of a surface's boundary: picked
** curves into the boundary list with their trims brought up to date, and
** the orientation and closing of each finished chain.
*/
#include "toolpath/bnd_pick.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "curves/curve.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "kernel/grid.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "toolpath/bnd_link.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/tool_axis.h"

/* ---- trims ---- */

static void offset_spec_from(bnd_offset_spec *o, const curve_link_head *l)
{
    o->normal = l->a;
    o->tool = (double)l->b - l->a;
    o->on = l->a != 0.0f || l->b != 0.0f;
    tool_axis_set(nullptr, nullptr);
}

void bnd_surf_point(surf_obj *s, const vec2 *uv, const bnd_offset_spec *o, vec3 *out)
{
    *out = vec3{0, 0, 0};
    surf_eval(s, SURF_Q_POINT, uv, out);
    if (!o || !o->on)
        return;
    vec3 n{0, 0, 0};
    if (surf_eval(s, SURF_Q_NORMAL, uv, &n) != 0)
        return;
    tool_offset_point(out, *out, n, 0, o->normal, o->tool);
}

double bnd_tangent_gap(const vec3 *p, const vec3 *q, const vec3 *t)
{
    vec3 d{p->x - q->x, p->y - q->y, p->z - q->z};
    double len = std::sqrt(t->x * t->x + t->y * t->y + t->z * t->z);
    if (!(len > 0))
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return std::fabs(d.x * t->x + d.y * t->y + d.z * t->z) / len;
}

/* The extent of the surface's parameter box: the scale of "no length" in it. */
static double box_extent(surf_obj *s, double r[4])
{
    if (surf_param_range(s, r) != 0)
        return 0;
    return std::max(r[2] - r[0], r[3] - r[1]);
}

/* The piece from a to a + f (b - a) clipped to the parameter box: f shrunk to
** what lies inside. The clipping result. */
static int bnd_frac_clamp(surf_obj *s, const vec2 &a, const vec2 &b, double *f)
{
    double r[4];
    double ext = box_extent(s, r);
    clip_win win;
    clip_window_get(r[0], r[2], r[1], r[3], &win);
    double x1 = a.x + *f * (b.x - a.x), y1 = a.y + *f * (b.y - a.y);
    int rc = clip_segment_win(a.x, a.y, &x1, &y1, &win);
    if (rc < 0)
        return rc;
    double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len <= 1e-8 * ext)
        *f = 0;
    else
        *f = std::copysign(std::hypot(x1 - a.x, y1 - a.y) / len, *f);
    return rc;
}

/* The surface point S at fraction f, the curve parameter t nearest to it
** (refined from t), and dt/df by a step of 0.01 (backwards at the box edge). */
static void bnd_trim_param_at(surf_obj *s, const vec2 &a, const vec2 &b, double f, curve_obj *c,
                              const bnd_offset_spec *o, double *t, double *deriv, vec3 *S)
{
    vec2 uv{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    bnd_surf_point(s, &uv, o, S);
    vec3 on;
    curve_nearest_refine(c, S, nullptr, CURVE_Q_POINT, t, &on);
    double h = 0.01;
    vec2 uv2{a.x + (f + h) * (b.x - a.x), a.y + (f + h) * (b.y - a.y)};
    vec2 probe = uv2;
    if (surf_clamp_uv(s, &probe) != 0) {
        h = -0.01;
        uv2 = vec2{a.x + (f + h) * (b.x - a.x), a.y + (f + h) * (b.y - a.y)};
    }
    vec3 S2;
    bnd_surf_point(s, &uv2, o, &S2);
    double t2 = *t;
    curve_nearest_refine(c, &S2, nullptr, CURVE_Q_POINT, &t2, &on);
    *deriv = (t2 - *t) / h;
}

/* Newton steps on the fraction, kept inside the segment's bracket: the walk
** solves in the segment whose start lies before the target and whose end
** does not, and where the nearest point sticks at the curve's extended end
** (no slope to follow) the bracket is halved instead. */
int bnd_trim_solve(surf_obj *s, curve_obj *c, double t_target, const curve_link_head *l, uint32_t seg,
                   int side, const bnd_offset_spec *o, double *f_out)
{
    vec3 C, D;
    double tt = t_target;
    if (curve_eval(c, CURVE_Q_POINT, &tt, &C) != 0 || curve_eval(c, CURVE_Q_D1, &tt, &D) != 0)
        return -1;
    vec2 a, b;
    double ta, tb;
    bnd_link_entry(&a, &ta, l, seg, side);
    bnd_link_entry(&b, &tb, l, seg + 1, side);
    double f = 0.5;
    if ((l->code & 0x1000) && tb > ta)
        f = std::clamp((t_target - ta) / (tb - ta), 0.0, 1.0);
    double range[2] = {0, 1};
    curve_param_range(c, range);
    double t_scale = std::fabs(range[1] - range[0]);
    double t = t_target, lo = 0, hi = 1;
    for (int step = 0; step < 60; step++) {
        bnd_frac_clamp(s, a, b, &f);
        double deriv;
        vec3 S;
        bnd_trim_param_at(s, a, b, f, c, o, &t, &deriv, &S);
        if (bnd_tangent_gap(&S, &C, &D) < tol_world) {
            *f_out = f;
            return 0;
        }
        double g = t - t_target;
        if (g < 0)
            lo = std::max(lo, f);
        else
            hi = std::min(hi, f);
        double next = std::fabs(deriv) >= 1e-8 * t_scale ? f - g / deriv : lo - 1;
        f = next > lo && next < hi ? next : 0.5 * (lo + hi);
    }
    return -1;
}

int bnd_curve_trim(uint32_t curve, uint32_t trailer, surf_obj *s, int side)
{
    curve_link_head w;
    uint32_t n = s ? bnd_link_load(&w, trailer, 0) : 0;
    if (n < 2)
        return -1;
    curve_obj c{};
    if (curve_load_at(&c, curve) != 0 || curve_open(&c) != 0)
        return -1;
    double T[2], reset[2];
    curve_param_range(&c, T);
    curve_range_reset(&c, 1);
    curve_param_range(&c, reset);
    curve_extend_by_length(&c, 10 * tol_world, 10 * tol_world, 1);
    bnd_offset_spec o;
    offset_spec_from(&o, &w);

    int stale = 0;
    for (int j = 0; j < 2 && !stale; j++) {
        vec2 uv;
        bnd_curve_uv_at(&uv, nullptr, &w, j ? n - 1 : 0, side);
        vec3 S, C, D;
        bnd_surf_point(s, &uv, &o, &S);
        double t = T[j];
        curve_eval(&c, CURVE_Q_POINT, &t, &C);
        curve_eval(&c, CURVE_Q_D1, &t, &D);
        stale = bnd_tangent_gap(&S, &C, &D) > tol_world;
    }
    if (stale) {
        curve_link_head r = w;
        bnd_trim_clear(&r);
        uint32_t N = r.n, j = 0;
        double t = reset[0];
        for (uint32_t i = 1; i < N && j < 2; i++) {
            double ti;
            if (r.code & 0x1000) {
                vec2 uv;
                bnd_link_entry(&uv, &ti, &r, i, side);
            } else {
                vec2 uv;
                bnd_link_entry(&uv, nullptr, &r, i, side);
                vec3 S, on;
                bnd_surf_point(s, &uv, &o, &S);
                curve_nearest_point_near(&c, &S, nullptr, CURVE_Q_POINT, &t, &on, tol_world);
                ti = t;
            }
            int last = i == N - 1;
            /* end 1 may lie in the same segment as end 0 */
            while (j < 2 && (T[j] <= ti || last)) {
                double f;
                int solved = bnd_trim_solve(s, &c, T[j], &r, i - 1, side, &o, &f) == 0;
                if (!(solved && f <= 1.0) && !last)
                    break;
                if (solved) {
                    float ff = (float)f;
                    if (j == 0) {
                        w.s0 = (uint16_t)(i - 1);
                        w.f0 = ff;
                    } else {
                        w.s1 = (uint16_t)(i - 1);
                        w.f1 = ff;
                    }
                }
                j++;
            }
        }
        /* written only when changed, and only as a trim the loaders accept:
        ** the start before the end */
        constexpr uint32_t at = offsetof(curve_link_head, s0), len = sizeof w - at;
        uint8_t stored[len];
        ent_get(stored, trailer + at, len);
        if ((w.s0 < w.s1 || (w.s0 == w.s1 && w.f0 <= w.f1)) && std::memcmp(stored, &w.s0, len) != 0)
            ent_put(trailer + at, &w.s0, len);
    }
    curve_close(&c);
    return 0;
}

/* ---- the list ---- */

int bnd_add_curve(int mode, surf_obj *s, uint32_t curve, int reversed, int join, int last, uint32_t group)
{
    uint32_t owner;
    if (mode == 1 && grp_find_owner(curve, &owner) == 0 && owner != 0 && owner != group) {
        msg_error(0, 567);
        return -1;
    }
    uint32_t t = ent_curve_link(curve);
    if (!t) {
        msg_error(0, 118);
        return -1;
    }
    uint32_t key = mode == 1 ? curve : t;
    for (uint32_t i = 0; i < bnd_count(); i++) {
        uint32_t k;
        bnd_get(i, &k, nullptr);
        if (k == key)
            return -1;
    }
    int side = bnd_owner_side(t, bnd_owner());
    if (side < 0) {
        msg_error(0, 119);
        return -1;
    }
    if (bnd_count() >= BND_MAX) {
        msg_error(0, 120);
        return -1;
    }
    bnd_curve_trim(curve, t, s, side);
    if (join && bnd_count() > 0) {
        uint32_t k, f;
        bnd_get(bnd_count() - 1, &k, &f);
        bnd_set_flags(bnd_count() - 1, f & ~(uint32_t)BND_CHAIN_END);
    }
    uint32_t flags = (side == 1 ? (uint32_t)BND_SIDE2 : 0u) | (last ? (uint32_t)BND_CHAIN_END : 0u) |
                     (reversed ? (uint32_t)BND_REVERSED : 0u);
    return bnd_append(key, flags);
}

int bnd_chain_orient_at(uint32_t c, const vec2 *uv)
{
    if (bnd_chain_set_end_flags(c, 0) != 0)
        return -1;
    uint32_t index;
    int kind;
    double d;
    if (bnd_chain_nearest(uv, c, &index, &kind, &d) != 0)
        return -1;
    return bnd_side_of(uv, c, index, kind);
}

int bnd_chain_orient(surf_obj *s, uint32_t c)
{
    vec2 uv;
    if (surf_pick_uv_cursor(s, &uv) != 0)
        return -1;
    return bnd_chain_orient_at(c, &uv);
}

/* The first and last point of chain c as its end flags make them. */
static int chain_ends(uint32_t c, vec2 *first, vec2 *last)
{
    bnd_walker w;
    if (bnd_walker_init(&w, c) != 0 || bnd_walker_total(&w) == 0)
        return -1;
    if (bnd_point(first, &w, 0) != 0 || bnd_point(last, &w, bnd_walker_total(&w) - 1) != 0)
        return -1;
    return 0;
}

int bnd_chain_close_or_extend(surf_obj *, uint32_t c)
{
    vec2 p0, pn, e0, en;
    if (bnd_chain_set_end_flags(c, 0) != 0 || chain_ends(c, &p0, &pn) != 0)
        return -1;
    double g = std::hypot(p0.x - pn.x, p0.y - pn.y);
    bnd_chain_set_end_flags(c, BND_EXTEND);
    if (chain_ends(c, &e0, &en) != 0)
        return -1;
    double d0 = std::hypot(e0.x - p0.x, e0.y - p0.y), d1 = std::hypot(en.x - pn.x, en.y - pn.y);
    if ((d0 + d1) / 2 > g)
        bnd_chain_set_end_flags(c, BND_CLOSED);
    return 0;
}

/* ---- the dialogue ---- */

/* Side clicks on menu 15 until a click in the graphics area (-1), or back
** or escape (31, 32); item 9 toggles the join state. */
static int pick_side(int *join)
{
    static const int join_text[2] = {116, 117};
    for (;;) {
        msg_prompt(106);
        menu_set_text_msg(9, join_text[*join ? 1 : 0]);
        int m = menu(15, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_aperture_cb);
        if (m == 9)
            *join = !*join;
        else if (m == 31 || m == 32 || m == -1)
            return m;
    }
}

/* The chaining menu of boundary curves (record 107 is a feed-form field). */
constexpr int BND_CHAIN_MENU = 2520;

int bnd_pick(surf_obj *s, int mode, uint32_t group)
{
    static chain_params params{0, 2, 0, 0, 2.0, nullptr};
    if (!bnd_is_allocated())
        bnd_alloc();
    bnd_owner_set(surf_entity(s));
    bnd_box_from_surface(s);
    if (mode == 1)
        bnd_set_entity_keys();
    if (chain_begin(1, 0, 2, &params) != 0) {
        bnd_reset();
        return 32;
    }
    sel_set_type_mask(SEL_SPLINE_TYPES);
    int result = 1, join = 0;
    while (result == 1) {
        chain_new_record(0);
        msg_prompt2(108);
        int r = chain_run_ex(0, chain_ent_in_owner, BND_CHAIN_MENU, 4);
        msg_prompt2(0);
        if (r == -2) {
            result = -1;
            break;
        }
        if (r == 31 || r == 32 || (r = pick_side(&join)) != -1) {
            result = r;
            bnd_reset();
            break;
        }
        uint32_t before = bnd_count(), ch = chain_count();
        const chain_tab_rec *cr = chain_rec_at(ch);
        uint32_t k_end = cr ? cr->count : 0;
        for (uint32_t k = 0; k < k_end; k++) {
            uint32_t curve;
            int rev;
            chain_elem_get(&curve, &rev, ch, k);
            bnd_add_curve(mode, s, curve, rev, join, k + 1 == k_end, group);
        }
        /* nothing taken, or its end refused: no chain ended with this click
        ** (what was taken joins the next one), and none is turned by it */
        uint32_t flags = 0;
        if (bnd_count() == before || bnd_get(bnd_count() - 1, nullptr, &flags) != 0 || !(flags & BND_CHAIN_END))
            continue;
        uint32_t c = bnd_chain_count() - 1;
        if (bnd_chain_orient(s, c) == 0)
            bnd_chain_flip(c);
        bnd_chain_close_or_extend(s, c);
    }
    hilite_clear_all();
    chain_end();
    return result;
}
