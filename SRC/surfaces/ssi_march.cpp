/*
** ssi_march.cpp -- following an intersection from one of its points.
**
** Invariants:
**  1. A record is written one accepted point behind, with the tangent known
**     when the next step starts; a point dropped by a back-up is never written.
**  2. Every step ends: the corrector runs a bounded number of iterations,
**     the step halves down to SURFINTTOL and the branch then ends.
**  3. The sine of the normals' angle is compared with fixed numbers, never
**     with lengths, so a unit switch does not change where a branch ends.
**  4. An edge point ends the branch only where the march leaves the
**     parameter box; along an edge it goes on while every point moves it,
**     so the store's end bounds such a branch like any other.
*/
#include "surfaces/ssi.h"

#include <cmath>

#include "display/draw.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "kernel/surfstep.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

/* Sines of the normals' angle: tangent surfaces, no progress at a small
** angle, and the tangent a record keeps (multiples of the default inch
** SURFINTTOL, 0.0004). */
static constexpr double SSI_SIN_TANGENT = 0.001745;
static constexpr double SSI_SIN_STOP = 25 * 0.0004;
static constexpr double SSI_SIN_REC = 10 * 0.0004;
static constexpr double SSI_COS_5 = 0.99619, SSI_COS_20 = 0.93969;
static constexpr int    SSI_NEWTON_MAX = 40;   /* corrector iterations of one step */
/* The chord's bow, in SURFINTTOL, past which a step is taken again
** shorter: the step control aims at 2. */
static constexpr double SSI_BULGE_MAX = 3.0;

static vec3 mv_add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 mv_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 mv_mul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static double mv_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static vec3 mv_cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static double mv_len(const vec3 &a) { return std::sqrt(mv_dot(a, a)); }
static vec3 mv_unit(const vec3 &a)
{
    double l = mv_len(a);
    return l > 0.0 ? mv_mul(a, 1.0 / l) : a;
}

/* The cross product of the two surfaces' unit normals at a pair of
** parameters: along the intersection, as long as the sine of their angle. */
static vec3 ssi_normals_cross(surf_obj *a, const vec2 *uva, surf_obj *b, const vec2 *uvb)
{
    vec3 na, nb;
    surf_eval(a, SURF_Q_CROSS, uva, &na);
    surf_eval(b, SURF_Q_CROSS, uvb, &nb);
    return mv_cross(mv_unit(na), mv_unit(nb));
}

/* The march's state. */
static int      ms_state;
static uint32_t ms_pending;
static vec3     ms_p_last, ms_d_last, ms_t_last, ms_t_prev;
static vec2     ms_uva_last, ms_uvb_last, ms_uva_prev, ms_uvb_prev;
static double   ms_radius_last, ms_radius_prev;
static double   ms_cap;
static int      ms_full;   /* the store is full: the branch ends */

/* Local fillet radius of the varying-radius mode. */
static double ssi_local_radius(surf_obj *a, const vec2 *uv)
{
    double r = 0.0;
    ssi_var_radius(a, uv, nullptr, &r);
    return r;
}

int ssi_march_last_dir(vec3 *t)
{
    if (ms_state != 2)
        return -1;
    *t = ms_t_last;
    return 0;
}

/* Straight enough to take as a line: R of a chord with no bend. */
static double ssi_r_straight() { return 1e8 * tol_1e4; }

int ssi_circle3_centre(const vec3 *p0, const vec3 *p1, const vec3 *p2, vec3 *c)
{
    vec3   a = mv_sub(*p1, *p0), b = mv_sub(*p2, *p1);
    vec3   n = mv_cross(a, b);
    double ln = mv_len(n);
    if (ln < 1e-8 * mv_len(a) * mv_len(b) || ln == 0.0)
        return -1;
    n = mv_mul(n, 1.0 / ln);
    vec3   m1 = mv_add(*p0, mv_mul(a, 0.5)), m2 = mv_add(*p1, mv_mul(b, 0.5));
    vec3   d1 = mv_cross(mv_mul(a, 0.5), n), d2 = mv_cross(mv_mul(b, 0.5), n);
    double den = mv_dot(mv_cross(d1, d2), n);
    if (den == 0.0)
        return -1;
    double t = mv_dot(mv_cross(mv_sub(m2, m1), d2), n) / den;
    *c = mv_add(m1, mv_mul(d1, t));
    return 0;
}

int ssi_circle3_radius(const vec3 *p0, const vec3 *p1, const vec3 *p2, double *r)
{
    vec3 c;
    if (ssi_circle3_centre(p0, p1, p2, &c) != 0)
        return -1;
    *r = mv_len(mv_sub(*p0, c));
    return 0;
}

int ssi_curv_radius3(const vec3 *d_last, const vec3 *p_last, const vec3 *v, double *r)
{
    vec3 p0 = mv_sub(*p_last, *d_last), p2 = mv_add(*p_last, *v);
    return ssi_circle3_radius(&p0, p_last, &p2, r);
}

int ssi_det_pick(const double det[4])
{
    int k = 0;
    for (int i = 1; i < 4; i++)
        if (std::fabs(det[i]) > std::fabs(det[k]))
            k = i;
    return k;
}

int ssi_interval_cmp(double x, const double *s, uint32_t k)
{
    return x < s[k] ? -1 : x >= s[k + 1] ? 1 : 0;
}

int ssi_sample_index(double x, const double *s, uint32_t n, uint32_t *i)
{
    if (n == 0 || x <= s[0]) {
        *i = 0;
        return 0;
    }
    if (s[n - 1] <= x) {
        *i = n;
        return 0;
    }
    uint32_t lo = 0, hi = n - 2;
    while (lo <= hi) {
        uint32_t k = (lo + hi) / 2;
        int      c = ssi_interval_cmp(x, s, k);
        if (c == 0) {
            *i = k + 1;
            return 0;
        }
        if (c < 0) {
            if (k == 0)
                break;
            hi = k - 1;
        } else
            lo = k + 1;
    }
    return -1;
}

int ssi_sample_range(double x0, double x1, const double *s, uint32_t n, uint32_t *lo,
                     uint32_t *hi)
{
    uint32_t a = 0, b = 0;
    ssi_sample_index(x0, s, n, &a);
    ssi_sample_index(x1, s, n, &b);
    *lo = a < b ? a : b;
    *hi = a < b ? b : a;
    return 0;
}

/* One sample line (dir 1: u = u_k, seeds on lines of constant u). */
static int ssi_seed_cross_line(surf_obj *a, surf_obj *b, uint32_t k, ssi_seed_list *list,
                               int dir)
{
    vec2 uv = ms_uva_last, uvb = ms_uvb_last;
    vec3 p;
    if (dir == 1)
        uv.x = list->us[k];
    else
        uv.y = list->vs[k];
    if (ssi_line_solve(a, b, &uv, &uvb, dir == 1 ? 2 : 1, &p) != 0)
        return 0;
    uint32_t want = dir == 1 ? 0u : (uint32_t)SSI_SEED_ON_V;
    double   line = dir == 1 ? list->us[k] : list->vs[k];
    ssi_seed *best = nullptr;
    double    bd = 0.0;
    for (uint32_t i = 0; i < list->count; i++) {
        ssi_seed *s = &list->seeds[i];
        if ((s->flags & SSI_SEED_ON_V) != want)
            continue;
        if (std::fabs((dir == 1 ? s->uv1[0] : s->uv1[1]) - line) > 1e-8)
            continue;
        double d = std::fabs(dir == 1 ? s->uv1[1] - uv.y : s->uv1[0] - uv.x);
        if (!best || d < bd) {
            best = s;
            bd = d;
        }
    }
    if (!best)
        return 0;
    if ((list->flags & 1) && (best->flags & SSI_SEED_START))
        return 0;
    vec3 ad, nb;
    surf_eval(a, dir == 1 ? SURF_Q_DV : SURF_Q_DU, &uv, &ad);
    surf_eval(b, SURF_Q_NORMAL, &uvb, &nb);
    double c = std::fabs(mv_dot(mv_unit(ad), mv_unit(nb)));
    double tol = 4 * tol_1e6 / (c > 0.087 ? c : 0.087);
    vec2   suv{best->uv1[0], best->uv1[1]};
    vec3   sp;
    surf_eval(a, SURF_Q_POINT, &suv, &sp);
    if (mv_len(mv_sub(p, sp)) >= tol)
        return 0;
    if (best->flags & SSI_SEED_TRACED) {
        ms_uva_last = suv;
        ms_uvb_last = uvb;
        ms_p_last = sp;
        return 1;
    }
    best->flags |= SSI_SEED_TRACED;
    mark_show(4, &sp);
    return 0;
}

int ssi_seed_cross_u(surf_obj *a, surf_obj *b, uint32_t k, ssi_seed_list *list)
{
    return ssi_seed_cross_line(a, b, k, list, 1);
}

int ssi_seed_cross_v(surf_obj *a, surf_obj *b, uint32_t k, ssi_seed_list *list)
{
    return ssi_seed_cross_line(a, b, k, list, 2);
}

/* A chord lying on a sample line (a branch along an edge runs on the
** first or last one) crosses none, yet the seeds the search found on that
** line between its ends lie on the branch: they are consumed, or each
** would start a piece of the same branch again. */
static void ssi_seed_along(ssi_seed_list *list)
{
    const vec2 &l = ms_uva_last, &q = ms_uva_prev;
    if (std::fabs(l.x - q.x) > 1e-8 && std::fabs(l.y - q.y) > 1e-8)
        return;
    for (uint32_t i = 0; i < list->count; i++) {
        ssi_seed *s = &list->seeds[i];
        if (s->flags & SSI_SEED_TRACED)
            continue;
        int    on_v = (s->flags & SSI_SEED_ON_V) != 0;
        double line = s->uv1[on_v], at = s->uv1[!on_v];
        double ll = on_v ? l.y : l.x, ql = on_v ? q.y : q.x;
        double la = on_v ? l.x : l.y, qa = on_v ? q.x : q.y;
        if (std::fabs(ll - line) > 1e-8 || std::fabs(ql - line) > 1e-8)
            continue;
        if (at < std::fmin(la, qa) - 1e-8 || at > std::fmax(la, qa) + 1e-8)
            continue;
        s->flags |= SSI_SEED_TRACED;
        vec3 sp{s->point[0], s->point[1], s->point[2]};
        mark_show(4, &sp);
    }
}

int ssi_seed_cross(surf_obj *a, surf_obj *b, ssi_seed_list *list)
{
    if (!list)
        return 0;
    ssi_seed_along(list);
    int      found = 0;
    uint32_t lo, hi;
    ssi_sample_range(ms_uva_last.x, ms_uva_prev.x, list->us, list->nu, &lo, &hi);
    for (uint32_t k = lo; k < hi && k < list->nu && !found; k++)
        found = ssi_seed_cross_u(a, b, k, list);
    ssi_sample_range(ms_uva_last.y, ms_uva_prev.y, list->vs, list->nv, &lo, &hi);
    for (uint32_t k = lo; k < hi && k < list->nv && !found; k++)
        found = ssi_seed_cross_v(a, b, k, list);
    list->flags &= ~1u;
    return found;
}

void ssi_rec_write(const vec3 *t, double l)
{
    uint32_t n = ssi_rec_count();
    ssi_rec *r = n < SSI_STORE_MAX ? ssi_rec_at(n) : nullptr;
    if (!r) {
        ssi_store_warn_full();
        ms_full = 1;
        return;
    }
    if (ms_state == 2) {
        vec3 p0 = mv_sub(ms_p_last, ms_d_last);
        int  c = stat_get_color();
        draw_line_3d(&p0, &ms_p_last, n & 1 ? col_next(c) : c);
    }
    const vec3 &tt = l < SSI_SIN_REC ? ms_t_last : *t;
    r->point = ms_p_last;
    r->tangent[0] = (float)tt.x;
    r->tangent[1] = (float)tt.y;
    r->tangent[2] = (float)tt.z;
    r->step = 0.0f;
    r->uv1[0] = (float)ms_uva_last.x;
    r->uv1[1] = (float)ms_uva_last.y;
    r->uv2[0] = (float)ms_uvb_last.x;
    r->uv2[1] = (float)ms_uvb_last.y;
    r->radius = ssi_par.mode == SSI_FILLET_VAR ? (float)ms_radius_last : 0.0f;
    r->flags = 0;
    r->arclen = 0.0;
    ssi_rec_count_set(n + 1);
    if (n + 1 >= SSI_STORE_MAX) {
        ssi_store_warn_full();
        ms_full = 1;
    }
}

/* How far the curve bows off the chord v (length len) between its ends,
** from its tangents there (t where the step started): a quarter of the
** chord times the larger sine of a tangent's angle with it, which is a
** circle's sagitta and bounds a cubic's bow. */
static double ssi_chord_bulge(surf_obj *a, const vec2 *uva, surf_obj *b, const vec2 *uvb,
                              const vec3 *t, const vec3 &v, double len)
{
    vec3   t1 = ssi_normals_cross(a, uva, b, uvb), u = mv_mul(v, 1.0 / len);
    double l1 = mv_len(t1), s0 = mv_len(mv_cross(*t, u));
    double s1 = l1 >= SSI_SIN_TANGENT ? mv_len(mv_cross(mv_mul(t1, 1.0 / l1), u)) : 0.0;
    return 0.25 * len * std::fmax(s0, s1);
}

int ssi_step_accept(const vec3 *p, surf_obj *a, vec2 *uva, surf_obj *b, vec2 *uvb,
                    ssi_seed_list *list, double *step, const vec3 *t, double l)
{
    if (ms_state == 0) {
        ms_p_last = *p;
        ms_uva_last = *uva;
        ms_uvb_last = *uvb;
        ms_pending = 1;
        ms_state = -1;
        if (ssi_par.mode == SSI_FILLET_VAR)
            ms_radius_last = ssi_local_radius(a, uva);
        ms_cap = surf_max_step;
        return SSI_ACCEPT;
    }
    vec3 v = mv_sub(*p, ms_p_last);
    if (ms_state == -1) {
        ms_t_last = *t;
        ms_state = 1;
    }
    double c = mv_dot(ms_t_last, v), len = mv_len(v);
    if (len < tol_1e4)
        return SSI_ACCEPT;
    double cosang = c / len;
    if (*step > ssi_tol) {
        if (ms_state == 2 && cosang < SSI_COS_20) {
            *step *= 0.5;
            ms_cap = *step;
            ms_pending = 0;
            ms_uva_last = ms_uva_prev;
            ms_uvb_last = ms_uvb_prev;
            *uva = ms_uva_last;
            *uvb = ms_uvb_last;
            ms_t_last = ms_t_prev;
            ms_d_last = mv_mul(ms_d_last, -1.0);
            ms_p_last = mv_add(ms_p_last, ms_d_last);
            ms_radius_last = ms_radius_prev;
            ms_state = 1;
            return SSI_BACKUP;
        }
        if (cosang < SSI_COS_5) {
            *step *= 0.5;
            ms_cap = *step;
            *uva = ms_uva_last;
            *uvb = ms_uvb_last;
            return SSI_REJECT;
        }
    }
    if (l < SSI_SIN_STOP && c < 100 * ssi_tol)
        return SSI_STOP;
    if (*step > ssi_tol && ssi_chord_bulge(a, uva, b, uvb, t, v, len) > SSI_BULGE_MAX * ssi_tol) {
        /* the radius below comes from points behind; where the bend
           changes within a step the curve leaves the chord unseen */
        *step = 0.5 * std::fmin(*step, len);
        ms_cap = *step;
        *uva = ms_uva_last;
        *uvb = ms_uvb_last;
        return SSI_REJECT;
    }
    double R;
    if (ms_state == 2) {
        if (ssi_curv_radius3(&ms_d_last, &ms_p_last, &v, &R) != 0)
            R = ssi_r_straight();
    } else {
        double h2 = len * len - c * c;
        R = h2 < 1e-8 * len * len ? ssi_r_straight() : len * len / (2 * std::sqrt(h2));
    }
    double s = R * R - len * len / 4;
    s = (R - std::sqrt(s > 0.0 ? s : 0.0)) / 2;
    double rr = R * R - (R - 2 * ssi_tol) * (R - 2 * ssi_tol);
    double al = rr > 0.0 ? 2 * std::sqrt(rr) : 0.0;
    double n = al * *step / len;
    n = std::fmin(n, 0.087 * R);
    n = std::fmin(n, ms_cap);
    n = std::fmax(n, ssi_tol);
    *step = n;
    if (n <= ssi_tol)
        s = 0.0;
    if (s > 2 * ssi_tol) {
        *uva = ms_uva_last;
        *uvb = ms_uvb_last;
        return SSI_REJECT;
    }
    if (ms_state == 2 && ssi_seed_cross(a, b, list))
        return SSI_CLOSED;
    if (ms_pending)
        ssi_rec_write(t, l);
    ms_d_last = v;
    ms_pending = 1;
    ms_t_prev = ms_t_last;
    ms_t_last = mv_mul(v, 1.0 / len);
    ms_p_last = *p;
    ms_uva_prev = ms_uva_last;
    ms_uvb_prev = ms_uvb_last;
    ms_uva_last = *uva;
    ms_uvb_last = *uvb;
    if (ssi_par.mode == SSI_FILLET_VAR) {
        ms_radius_prev = ms_radius_last;
        ms_radius_last = ssi_local_radius(a, uva);
    }
    ms_state = 2;
    ms_cap = surf_max_step;
    return SSI_ACCEPT;
}

/* Sine of the normals' angle at a pair of parameters. */
static double ssi_sin_at(surf_obj *a, const vec2 *uva, surf_obj *b, const vec2 *uvb)
{
    return mv_len(ssi_normals_cross(a, uva, b, uvb));
}

/* A march that ends where the surfaces turn tangent stops short of the
** branch point, where the angle between them (l at the last record) comes
** to nought; it grows in proportion to the distance from such a point, so
** the point lies ahead by the last chord times l over the angle's fall along
** it. That point ends the branch when it lies on both surfaces. */
static void ssi_branch_point_end(surf_obj *a, surf_obj *b, double l)
{
    if (ms_state != 2 || l >= SSI_SIN_STOP ||
        (ssi_par.mode != SSI_PLAIN && ssi_par.mode != SSI_TOOL))
        return;
    double lp = ssi_sin_at(a, &ms_uva_prev, b, &ms_uvb_prev), d = mv_len(ms_d_last);
    if (!(lp > l) || l > 2 * (lp - l))
        return;
    double sig = d * l / (lp - l);
    if (sig < ssi_tol)
        return;
    vec3 q = mv_add(ms_p_last, mv_mul(ms_t_last, sig)), fa, fb, pa, pb;
    vec2 ua = ms_uva_last, ub = ms_uvb_last;
    if (surf_project_iterate(a, &q, nullptr, SURF_Q_POINT, &ua, &fa, tol_1e6) != 0 ||
        surf_project_iterate(b, &q, nullptr, SURF_Q_POINT, &ub, &fb, tol_1e6) != 0)
        return;
    surf_eval(a, SURF_Q_POINT, &ua, &pa);
    surf_eval(b, SURF_Q_POINT, &ub, &pb);
    vec3 m = mv_mul(mv_add(pa, pb), 0.5), v = mv_sub(m, ms_p_last);
    if (mv_len(mv_sub(pa, pb)) > ssi_tol || mv_dot(v, ms_t_last) < 0.5 * sig)
        return;
    ms_d_last = v;
    ms_p_last = m;
    ms_uva_last = ua;
    ms_uvb_last = ub;
    ssi_rec_write(&ms_t_last, 0.0);
}

void ssi_march_finish(surf_obj *a, surf_obj *b, int backward, ssi_seed_list *list)
{
    if (!ms_pending)
        return;
    if (ms_state == 2)
        ssi_seed_cross(a, b, list);
    vec3   t = ssi_normals_cross(a, &ms_uva_last, b, &ms_uvb_last);
    double l = mv_len(t);
    if (l >= SSI_SIN_TANGENT) {
        t = mv_mul(t, (backward ? -1.0 : 1.0) / l);
        ssi_rec_write(&t, l);
    } else if (ms_state == 2)
        ssi_rec_write(&ms_t_last, 0.0);   /* on both surfaces: the chord's tangent */
    else {
        ms_pending = 0;
        return;
    }
    ms_pending = 0;
    ssi_branch_point_end(a, b, l);
}

/* Edge handling: a clamped pair is solved on its surface's edge. -1 when
** neither solve worked, else the edge point in p. */
static int ssi_edge_point(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, vec3 *p)
{
    int ca = surf_clamp_uv(a, uva), cb = surf_clamp_uv(b, uvb);
    if (!ca && !cb)
        return -1;
    int  ok = -1;
    vec3 pa, pb;
    if (ca && ssi_line_solve(a, b, uva, uvb, ca & (SURF_U_MIN | SURF_U_MAX) ? 2 : 1, &pa) == 0) {
        *p = pa;
        ok = 0;
    }
    if (cb && ssi_line_solve(b, a, uvb, uva, cb & (SURF_U_MIN | SURF_U_MAX) ? 2 : 1, &pb) == 0) {
        *p = pb;
        ok = 0;
    }
    return ok;
}

/* 1 when the march direction t leaves s's parameter box across an edge
** that uv lies on (the branch ends there), 0 when it runs along such an
** edge or back inside. Degenerate partials count as leaving. */
static int ssi_edge_leaves(surf_obj *s, const vec2 *uv, const vec3 &t)
{
    int bits = surf_uv_at_edge(s, uv);
    if (!bits)
        return 0;
    vec3 su, sv;
    vec2 duv;
    surf_eval(s, SURF_Q_DU, uv, &su);
    surf_eval(s, SURF_Q_DV, uv, &sv);
    vec3   n = mv_cross(su, sv);
    double ln = mv_len(n), lu = mv_len(su), lv = mv_len(sv);
    if (surf_uv_step(&su, &sv, &n, &t, &duv) != 0 || lu == 0.0 || lv == 0.0)
        return 1;
    /* sines of t's angle with the v and u edges, outwards positive */
    double su_out = duv.x * ln / lv, sv_out = duv.y * ln / lu;
    return ((bits & SURF_U_MIN) && -su_out > SSI_SIN_TANGENT) ||
           ((bits & SURF_U_MAX) && su_out > SSI_SIN_TANGENT) ||
           ((bits & SURF_V_MIN) && -sv_out > SSI_SIN_TANGENT) ||
           ((bits & SURF_V_MAX) && sv_out > SSI_SIN_TANGENT);
}

/* After an edge point was taken: 1 when the branch goes on along the edge.
** Only a point that moved the march counts, so the loop cannot stand on
** one edge point (the store's end bounds the rest). */
static int ssi_edge_goes_on(surf_obj *a, surf_obj *b, const vec3 &before, int backward)
{
    if (ms_state != 2 || mv_len(mv_sub(ms_p_last, before)) < tol_1e4)
        return 0;
    vec3   t = ssi_normals_cross(a, &ms_uva_last, b, &ms_uvb_last);
    double l = mv_len(t);
    if (l < SSI_SIN_TANGENT)
        return 0;
    t = mv_mul(t, (backward ? -1.0 : 1.0) / l);
    return !ssi_edge_leaves(a, &ms_uva_last, t) && !ssi_edge_leaves(b, &ms_uvb_last, t);
}

/* At the seam of a surface closed in u or v the branch goes on from the
** other side: uv and the march's last and previous parameters move across
** by the range, so the seed lines between the last two are those of one
** side. 1 when it moved. */
static int ssi_seam_cross(surf_obj *s, vec2 *uv, vec2 *last, vec2 *prev, const vec3 &t,
                          int apply)
{
    int cl = surf_closed_flags(s), bits = surf_uv_at_edge(s, uv);
    int open = (cl & 1 ? 0 : SURF_U_MIN | SURF_U_MAX) | (cl & 2 ? 0 : SURF_V_MIN | SURF_V_MAX);
    /* at a corner with an open edge the branch leaves the surface there */
    if (cl <= 0 || !bits || (bits & open) || !ssi_edge_leaves(s, uv, t))
        return 0;
    double r[4];
    surf_param_range(s, r);
    int moved = 0;
    for (int d = 0; d < 2; d++) {
        int lo = d ? SURF_V_MIN : SURF_U_MIN, hi = d ? SURF_V_MAX : SURF_U_MAX;
        if (!(cl & (1 << d)) || !(bits & (lo | hi)))
            continue;
        double sh = (bits & lo) ? r[d + 2] - r[d] : r[d] - r[d + 2];
        moved = 1;
        if (!apply)
            continue;
        (d ? uv->y : uv->x) += sh;
        (d ? last->y : last->x) += sh;
        (d ? prev->y : prev->x) += sh;
    }
    return moved;
}

/* After an edge point was taken: 1 when it lay on a seam that the branch
** crosses, the march's parameters now on the other side; 2 when the seed
** lines up to the seam closed the loop. */
static int ssi_seam_goes_on(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb,
                            ssi_seed_list *list, int backward)
{
    vec3   t = ssi_normals_cross(a, uva, b, uvb);
    double l = mv_len(t);
    if (l < SSI_SIN_TANGENT)
        return 0;
    t = mv_mul(t, (backward ? -1.0 : 1.0) / l);
    if (!ssi_seam_cross(a, uva, nullptr, nullptr, t, 0) &&
        !ssi_seam_cross(b, uvb, nullptr, nullptr, t, 0))
        return 0;
    /* an edge point too near the last one to be taken stands for it */
    ms_uva_last = *uva;
    ms_uvb_last = *uvb;
    /* the seed lines up to the seam: once across, the chord to it lies
       outside the range and crosses none */
    if (ssi_seed_cross(a, b, list))
        return 2;
    ssi_seam_cross(a, uva, &ms_uva_last, &ms_uva_prev, t, 1);
    ssi_seam_cross(b, uvb, &ms_uvb_last, &ms_uvb_prev, t, 1);
    return 1;
}

/* Four partials and the dropped-column determinants. */
static void ssi_jacobian(surf_obj *a, const vec2 *uva, surf_obj *b, const vec2 *uvb, vec3 col[4],
                         double det[4])
{
    vec3 au, av, bu, bv;
    surf_eval(a, SURF_Q_DU, uva, &au);
    surf_eval(a, SURF_Q_DV, uva, &av);
    surf_eval(b, SURF_Q_DU, uvb, &bu);
    surf_eval(b, SURF_Q_DV, uvb, &bv);
    col[0] = au;
    col[1] = av;
    col[2] = mv_mul(bu, -1.0);
    col[3] = mv_mul(bv, -1.0);
    det[0] = std::fabs(mv_dot(av, mv_cross(bu, bv)));
    det[1] = std::fabs(mv_dot(au, mv_cross(bu, bv)));
    det[2] = std::fabs(mv_dot(bv, mv_cross(au, av)));
    det[3] = std::fabs(mv_dot(bu, mv_cross(au, av)));
}

/* Solves the three columns other than k against e by Cramer's rule. */
static int ssi_cramer(const vec3 col[4], int k, const vec3 &e, double d[4])
{
    int idx[3], m = 0;
    for (int i = 0; i < 4; i++)
        if (i != k)
            idx[m++] = i;
    const vec3 &c0 = col[idx[0]], &c1 = col[idx[1]], &c2 = col[idx[2]];
    double      det = mv_dot(c0, mv_cross(c1, c2));
    if (std::fabs(det) < 1e-30)
        return -1;
    d[k] = 0.0;
    d[idx[0]] = mv_dot(e, mv_cross(c1, c2)) / det;
    d[idx[1]] = mv_dot(c0, mv_cross(e, c2)) / det;
    d[idx[2]] = mv_dot(c0, mv_cross(c1, e)) / det;
    return 0;
}

int ssi_march(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list, int backward)
{
    double step = 50 * ssi_tol;
    ms_state = 0;
    ms_pending = 0;
    ms_full = 0;
    int recompute = 1;
    if (list)
        list->flags |= 1;
    vec3   t{0, 0, 0};
    double l = 1.0;
    vec3   p;
    surf_eval(a, SURF_Q_POINT, uva, &p);
    ssi_step_accept(&p, a, uva, b, uvb, list, &step, &t, l);
    for (;;) {
        if (ms_full)
            break;
        vec2 preva = *uva, prevb = *uvb;
        if (check_abort()) {
            ssi_march_finish(a, b, backward, list);
            return 0;
        }
        if (recompute) {
            vec3 au, av, bu, bv;
            surf_eval(a, SURF_Q_DU, uva, &au);
            surf_eval(a, SURF_Q_DV, uva, &av);
            surf_eval(b, SURF_Q_DU, uvb, &bu);
            surf_eval(b, SURF_Q_DV, uvb, &bv);
            t = mv_cross(mv_unit(mv_cross(au, av)), mv_unit(mv_cross(bu, bv)));
            l = mv_len(t);
            if (l < SSI_SIN_TANGENT)
                break;
            t = mv_mul(t, (backward ? -1.0 : 1.0) / l);
        } else
            recompute = 1;
        vec3 d = mv_mul(t, step), dd;
        surf_uv_step_lim(a, &d, 3.0, &dd, uva);
        surf_uv_step_lim(b, &dd, 3.0, nullptr, uvb);

        double best = 1e30, damping = 1.0, det[4] = {0, 0, 0, 0};
        int    fresh = 1, retries = 0, iters = 0, k = 0, next = 0;   /* next: 1 loop, 2 end, 3 halve */
        vec2   besta = *uva, bestb = *uvb;
        vec3   col[4], e{0, 0, 0}, pa{0, 0, 0};
        for (;;) {
            if (++iters > SSI_NEWTON_MAX) {
                next = 3;
                break;
            }
            vec3 ep;
            if (ssi_edge_point(a, b, uva, uvb, &ep) == 0) {
                vec3 before = ms_p_last;
                int  r = ssi_step_accept(&ep, a, uva, b, uvb, list, &step, &t, l);
                if (r == SSI_ACCEPT && ssi_edge_goes_on(a, b, before, backward)) {
                    /* a branch along the edge: the march goes on */
                    next = ssi_par.mode == SSI_FILLET_VAR && ssi_var_end_test() ? 2 : 1;
                    break;
                }
                int seam = r == SSI_ACCEPT && ms_state == 2
                               ? ssi_seam_goes_on(a, b, uva, uvb, list, backward)
                               : 0;
                if (seam == 2) {
                    ssi_march_finish(a, b, backward, list);
                    return 2;
                }
                if (seam == 1) {
                    next = 1;
                    break;
                }
                if (r == SSI_ACCEPT || r == SSI_STOP) {
                    next = 2;
                    break;
                }
                if (r == SSI_CLOSED) {
                    ssi_march_finish(a, b, backward, list);
                    return 2;
                }
                if (r == SSI_REJECT) {
                    recompute = 0;
                    next = 1;   /* the retry predicts again from the last point */
                    break;
                }
                next = 1;
                break;
            }
            if (fresh)
                surf_step_transfer(a, &preva, uva, b, &prevb, uvb, nullptr, 3.0);
            vec3 pb;
            surf_eval(a, SURF_Q_POINT, uva, &pa);
            surf_eval(b, SURF_Q_POINT, uvb, &pb);
            e = mv_sub(pb, pa);
            double e2 = mv_dot(e, e);
            if (e2 <= tol_1e6_sq)
                break;
            if (e2 > best) {
                if (retries >= 4) {
                    next = 3;
                    break;
                }
                if (retries == 0)
                    damping *= 0.5;
                else
                    det[k] = 0.0;
                *uva = besta;
                *uvb = bestb;
                retries++;
            } else {
                best = e2;
                besta = *uva;
                bestb = *uvb;
                ssi_jacobian(a, uva, b, uvb, col, det);
            }
            int solved = 0;
            for (int tries = 0; tries < 4 && !solved; tries++) {
                k = ssi_det_pick(det);
                if (det[k] < 1e-16)
                    break;
                double dv[4];
                if (ssi_cramer(col, k, e, dv) != 0) {
                    det[k] = 0.0;
                    continue;
                }
                uva->x = besta.x + damping * dv[0];
                uva->y = besta.y + damping * dv[1];
                uvb->x = bestb.x + damping * dv[2];
                uvb->y = bestb.y + damping * dv[3];
                surf_clamp_uv(a, uva);
                surf_clamp_uv(b, uvb);
                if (std::fabs(uva->x - besta.x) < 1e-12 && std::fabs(uva->y - besta.y) < 1e-12 &&
                    std::fabs(uvb->x - bestb.x) < 1e-12 && std::fabs(uvb->y - bestb.y) < 1e-12) {
                    det[k] = 0.0;
                    continue;
                }
                solved = 1;
            }
            if (!solved) {
                next = 4;   /* halve without the step test */
                break;
            }
            fresh = 0;
        }
        if (next == 1)
            continue;
        if (next == 2)
            break;
        if (next == 3 || next == 4) {
            if (next == 3 && step < ssi_tol)
                break;
            if (step < ssi_tol)
                break;   /* no way left to make progress: the branch ends */
            step *= 0.5;
            *uva = ms_uva_last;
            *uvb = ms_uvb_last;
            recompute = 0;
            continue;
        }
        int r = ssi_step_accept(&pa, a, uva, b, uvb, list, &step, &t, l);
        if (r == SSI_CLOSED) {
            ssi_march_finish(a, b, backward, list);
            return 2;
        }
        if (r == SSI_STOP)
            break;
        if (r == SSI_ACCEPT && ssi_joins_done(&pa))
            break;   /* on a branch traced before: the piece ends there */
        if (r == SSI_REJECT)
            recompute = 0;
        if (r == SSI_ACCEPT && ssi_par.mode == SSI_FILLET_VAR && ssi_var_end_test())
            break;   /* the spine heads out of the rail */
    }
    ssi_march_finish(a, b, backward, list);
    return 1;
}

int ssi_point_solve(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb)
{
    double prev = 3.4028234663852886e38;
    int    steps = 0;
    for (;;) {
        vec3 ep;
        if (ssi_edge_point(a, b, uva, uvb, &ep) == 0)
            return 0;
        vec3 pa, pb, col[4];
        double det[4];
        surf_eval(a, SURF_Q_POINT, uva, &pa);
        surf_eval(b, SURF_Q_POINT, uvb, &pb);
        vec3   e = mv_sub(pb, pa);
        double e2 = mv_dot(e, e);
        if (e2 <= tol_1e6_sq)
            return 0;
        if (e2 >= prev || ++steps > 16)
            return -1;
        prev = e2;
        ssi_jacobian(a, uva, b, uvb, col, det);
        vec2 ba = *uva, bb = *uvb;
        int  solved = 0;
        for (int tries = 0; tries < 4 && !solved; tries++) {
            int k = ssi_det_pick(det);
            if (det[k] < 1e-16)
                return -1;
            double dv[4];
            if (ssi_cramer(col, k, e, dv) != 0) {
                det[k] = 0.0;
                continue;
            }
            *uva = {ba.x + dv[0], ba.y + dv[1]};
            *uvb = {bb.x + dv[2], bb.y + dv[3]};
            if (std::fabs(dv[0]) < 1e-12 && std::fabs(dv[1]) < 1e-12 && std::fabs(dv[2]) < 1e-12 &&
                std::fabs(dv[3]) < 1e-12) {
                det[k] = 0.0;
                continue;
            }
            solved = 1;
        }
        if (!solved)
            return -1;
    }
}
