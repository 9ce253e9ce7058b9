/*
** mscut_trace.cpp -- one plane's section over several surfaces: the
** crossings are ordered into regions (a piece of the section on one
** surface between two crossings), each region is walked over its surface
** along the plane with a step that keeps the chord sag within 0.75 of the
** tolerance, and every region becomes a curve through the intersection
** point store. Linked crossings carry the walk onto the next surface.
**
** Invariants:
**  1. Every emitted point lies on the plane (projected) and within the
**     projection tolerance of its surface.
**  2. Each crossing is used once, as a start or as an end.
**  3. The step never exceeds SURFMAXSTEP nor falls below 1e-4 (scaled).
*/
#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/isect_curve.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "kernel/plane.h"
#include "machining/mscut.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"
#include "surfaces/tess_vec.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

mscut_ctx *mscut_cur;

namespace {
mscut_list *mscut_list_cur;   /* the plane being traced */

/* The pieces traced on the plane so far: a loop seed lying on one of them
** is no new loop. */
struct mscut_piece {
    uint32_t          surface;
    std::vector<vec3> pts;
};
std::vector<mscut_piece> mscut_done;

struct mscut_exit {
    vec3       point, dir;
    double     u, v, du, dv;
    uint32_t   flags;           /* bit 0: the walk has passed it */
    mscut_rec *rec;
};

struct mscut_walk {
    vec3   point, su, sv, normal, tangent;
    double curv, curv_abs;
    double u, v, du, dv;
    vec3   chord;
};

vec3 f3(const float *f) { return {f[0], f[1], f[2]}; }


double dist(const float *a, const float *b)
{
    vec3 d = tv_sub(f3(a), f3(b));
    return v3_len(&d);
}

/* Lengths of the walk, from the tolerance it keeps: the projection's
** residue, the smallest step. */
double plane_eps(double tol) { return 0.02 * tol; }
double min_step(double tol) { return 2.0 * tol; }

int mscut_surf_open(surf_obj *s, uint32_t ent)
{
    surf_clear(s);
    if (surf_load_at(s, ent) != 0)
        return -1;
    return surf_open(s);
}

/* Neighbouring crossings of one surface that stand for the same place
** (an outline vertex met by two segments, seen twice) count once. */
void mscut_dedupe(mscut_list *list, const vec3 *d, double tol)
{
    mscut_rec *r = list->recs;
    std::vector<int32_t> idx((size_t)list->count);
    for (int32_t i = 0; i < list->count; i++)
        idx[(size_t)i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
        if (r[a].surface != r[b].surface)
            return r[a].surface < r[b].surface;
        vec3 pa = f3(r[a].cross), pb = f3(r[b].cross);
        return v3_dot(d, &pa) < v3_dot(d, &pb) - 1e-8;
    });
    std::vector<mscut_rec> out;
    out.reserve(idx.size());
    for (int32_t i : idx) {
        const mscut_rec &c = r[i];
        if (!out.empty()) {
            const mscut_rec &p = out.back();
            vec3 a = f3(p.dir), b = f3(c.dir);
            if (p.surface == c.surface && v3_dot(&a, &b) > 0 && dist(p.cross, c.cross) < 4 * tol)
                continue;
        }
        out.push_back(c);
    }
    std::copy(out.begin(), out.end(), r);
    list->count = (int32_t)out.size();
}

/* Crossings of neighbouring surfaces at one place are linked: the nearest
** pairs first; close ones always, farther ones within the pairing width
** when their walks run apart (each enters its own surface). */
void mscut_pair(mscut_list *list, double width)
{
    struct pr { double d; int32_t i, j; };
    std::vector<pr> pairs;
    mscut_rec *r = list->recs;
    for (int32_t i = 0; i < list->count; i++) {
        r[i].partner = -1;
        double best = HUGE_VAL;
        int32_t bj = -1;
        for (int32_t j = i + 1; j < list->count; j++) {
            double d = dist(r[i].surf_pt, r[j].surf_pt);
            if (d < best) {
                best = d;
                bj = j;
            }
        }
        if (bj >= 0)
            pairs.push_back({best, i, bj});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const pr &a, const pr &b) { return a.d < b.d; });
    for (const pr &p : pairs) {
        mscut_rec &a = r[p.i], &b = r[p.j];
        if (p.d >= width || a.partner >= 0 || b.partner >= 0)
            continue;
        vec3 da = f3(a.dir), db = f3(b.dir);
        if (p.d >= tol_1e2) {
            vec3 ab = tv_sub(f3(b.cross), f3(a.cross));
            if (!(v3_dot(&da, &db) < 0 && v3_dot(&ab, &da) < 0))
                continue;
        }
        a.partner = p.j;
        b.partner = p.i;
        a.flags |= MSCUT_LINKED;
        b.flags |= MSCUT_LINKED;
    }
}

void mscut_mark_rising(mscut_list *list, const vec3 *z)
{
    for (int32_t i = 0; i < list->count; i++) {
        mscut_rec &r = list->recs[i];
        vec3 d = f3(r.dir), n = f3(r.normal), c;
        v3_cross(&c, &d, &n);
        if ((float)v3_dot(&c, z) > 1e-4f)
            r.flags |= MSCUT_RISING;
    }
}

/* The free crossing of the highest class, first along d within it. */
int32_t mscut_pick_first(mscut_list *list, const vec3 *d)
{
    int32_t best = -1;
    int cls = -1;
    double at = 0;
    for (int32_t i = 0; i < list->count; i++) {
        mscut_rec &r = list->recs[i];
        if (r.flags & MSCUT_USED)
            continue;
        int c = ((r.flags & MSCUT_RISING) ? 2 : 0) + ((r.flags & MSCUT_LINKED) ? 0 : 1);
        vec3 p = f3(r.cross);
        double s = v3_dot(&p, d);
        if (c > cls || (c == cls && s < at)) {
            best = i;
            cls = c;
            at = s;
        }
    }
    if (best >= 0)
        list->recs[best].flags |= MSCUT_USED;
    return best;
}

int32_t mscut_next_partner(mscut_list *list, const mscut_rec *exit)
{
    if (!exit || exit->partner < 0 || exit->partner >= list->count)
        return -1;
    mscut_rec &p = list->recs[exit->partner];
    if (p.flags & MSCUT_USED)
        return -1;
    p.flags |= MSCUT_USED;
    return exit->partner;
}

/* The point, partials, section tangent and curvature at (u, v). The
** curvature is that of the section curve: the normal curvature along the
** tangent over the cosine between the surface normal and the curve's
** normal in the plane. */
int mscut_state(surf_obj *s, double u, double v, const vec3 *z, int reversed, mscut_walk *w)
{
    vec2 uv{u, v};
    vec3 suu, svv;
    if (surf_eval(s, SURF_Q_POINT, &uv, &w->point) != 0 || surf_eval(s, SURF_Q_DU, &uv, &w->su) != 0 ||
        surf_eval(s, SURF_Q_DV, &uv, &w->sv) != 0 || surf_eval(s, SURF_Q_DUU, &uv, &suu) != 0 ||
        surf_eval(s, SURF_Q_DVV, &uv, &svv) != 0)
        return -1;
    v3_cross(&w->normal, &w->su, &w->sv);
    vec3 t;
    if (reversed)
        v3_cross(&t, &w->normal, z);
    else
        v3_cross(&t, z, &w->normal);
    if (!v3_unit(&t))
        return -1;
    w->tangent = t;
    w->u = u;
    w->v = v;
    vec2 duv{0, 0};
    surf_uv_step(&w->su, &w->sv, &w->normal, &t, &duv);
    /* the twist by a central difference over a small part of the range */
    double r[4];
    surf_param_range(s, r);
    double h = 1e-5 * std::max(r[3] - r[1], 1e-8);
    vec2 a{u, std::max(v - h, r[1])}, b{u, std::min(v + h, r[3])};
    vec3 sa, sb, suv{0, 0, 0};
    if (b.y > a.y && surf_eval(s, SURF_Q_DU, &a, &sa) == 0 && surf_eval(s, SURF_Q_DU, &b, &sb) == 0)
        suv = {(sb.x - sa.x) / (b.y - a.y), (sb.y - sa.y) / (b.y - a.y), (sb.z - sa.z) / (b.y - a.y)};
    surf_eval(s, SURF_Q_DU, &uv, &w->su);   /* the cache back at (u, v) */
    vec3 n = w->normal;
    double kn = 0;
    if (v3_unit(&n)) {
        double L = v3_dot(&suu, &n), M = v3_dot(&suv, &n), N = v3_dot(&svv, &n);
        kn = duv.x * duv.x * L + 2 * duv.x * duv.y * M + duv.y * duv.y * N;
        vec3 cw;
        v3_cross(&cw, z, &t);
        double c = std::fabs(v3_dot(&n, &cw));
        kn /= std::max(c, 1e-3);
    }
    w->curv = kn;
    w->curv_abs = std::fabs(kn);
    return 0;
}

/* Curvature from the turn of the tangents against the chord. */
double mscut_chord_turn(const mscut_walk *prev, const mscut_walk *cur)
{
    vec3 c = tv_sub(cur->point, prev->point);
    double l = v3_len(&c);
    if (l <= 0 || !v3_unit(&c))
        return 0;
    vec3 a, b;
    v3_cross(&a, &prev->tangent, &c);
    v3_cross(&b, &cur->tangent, &c);
    return std::max(v3_len(&a), v3_len(&b)) / (0.5 * l);
}

/* Walks (u, v) onto the plane along the surface, the direction in the
** tangent plane that leaves the plane fastest; 0 when it got there. */
int mscut_to_plane(const plane *pl, surf_obj *s, vec2 *uv, double eps, int iters)
{
    for (int k = 0; k < iters; k++) {
        vec3 p, su, sv;
        if (surf_eval(s, SURF_Q_POINT, uv, &p) != 0)
            return -1;
        double d = plane_dist(pl, &p);
        if (std::fabs(d) < eps)
            return 0;
        if (surf_eval(s, SURF_Q_DU, uv, &su) != 0 || surf_eval(s, SURF_Q_DV, uv, &sv) != 0)
            return -1;
        vec3 n, a, w;
        v3_cross(&n, &su, &sv);
        if (!v3_unit(&n))
            return -1;
        v3_cross(&a, &pl->n, &n);
        v3_cross(&w, &a, &n);
        if (!v3_unit(&w))
            return -1;
        double wn = v3_dot(&w, &pl->n);
        if (std::fabs(wn) < 1e-8)
            return -1;
        double step = -d / wn;
        vec3 mv = {w.x * step, w.y * step, w.z * step};
        vec2 was = *uv;
        if (surf_walk(s, &mv, 0.5, nullptr, uv) == 1) {
            *uv = was;
            return -1;
        }
        surf_clamp_uv(s, uv);
    }
    return -1;
}

/* The signed sides of an exit seen from a walker state. */
int exit_passed(const mscut_exit &e, const mscut_walk &w)
{
    vec3 q = tv_sub(e.point, w.point);
    return v3_dot(&q, &e.dir) < 0 && (e.u - w.u) * e.du + (e.v - w.v) * e.dv < 0;
}

/* The exit the chord previous -> current passed (-1 none). */
int mscut_find_exit(const mscut_walk *prev, const mscut_walk *cur, double sag,
                    std::vector<mscut_exit> &exits)
{
    vec3 ch = tv_sub(cur->point, prev->point);
    double L = 1.5 * v3_len(&ch), Luv = 1.5 * std::hypot(cur->u - prev->u, cur->v - prev->v);
    /* the chord line with a unit direction: short chords are measured alike */
    vec3 dir = ch;
    int has_dir = v3_unit(&dir) != 0;
    ray line;
    line_make(&line, &prev->point, &dir);
    int best = -1;
    double bq = 0;
    for (size_t i = 0; i < exits.size(); i++) {
        mscut_exit &e = exits[i];
        if (e.rec->flags & MSCUT_USED)
            continue;
        int was = e.flags & 1, now = exit_passed(e, *cur);
        e.flags = (e.flags & ~1u) | (uint32_t)now;
        if (was || !now)
            continue;
        vec3 q = tv_sub(e.point, cur->point);
        if (v3_len(&q) > L + 1.5 * sag || std::hypot(e.u - cur->u, e.v - cur->v) > Luv + 1e-9)
            continue;
        double off = has_dir ? line_dist_pt(&line, &e.point) : v3_len(&q);
        if (off >= 0.25 * L + 1.5 * sag)
            continue;
        if (best < 0) {
            best = (int)i;
            bq = off;
            continue;
        }
        vec3 qb = tv_sub(exits[(size_t)best].point, prev->point), qc = tv_sub(e.point, prev->point);
        if ((bq <= 1.5 * sag && off < 1.5 * sag && v3_len(&qc) < v3_len(&qb)) ||
            (bq > 1.5 * sag && off < bq)) {
            best = (int)i;
            bq = off;
        }
    }
    return best;
}

void mscut_extrapolate(mscut_walk *w, const vec3 &chord, double du, double dv, double s)
{
    double l = v3_len(&chord);
    if (l <= 0)
        return;
    double f = s / l;
    w->point = {w->point.x + chord.x * f, w->point.y + chord.y * f, w->point.z + chord.z * f};
    w->u += du * f;
    w->v += dv * f;
}

int32_t mscut_nearest_uv(mscut_list *list, uint32_t surface, double u, double v)
{
    int32_t best = -1;
    double bd = HUGE_VAL;
    for (int32_t i = 0; i < list->count; i++) {
        const mscut_rec &r = list->recs[i];
        if (r.surface != surface || (r.flags & MSCUT_USED))
            continue;
        double d = std::hypot(r.u - u, r.v - v);
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    return best;
}

/* The store's points become a curve; the store is emptied. */
void mscut_flush_curve(surf_obj *s, int *curves)
{
    if (ssi_rec_count() >= 2) {
        curve_isect_mark_steps(0);
        if (ssi_conv_fns.curves)
            ssi_conv_fns.curves(s, nullptr);
        (*curves)++;
    }
    ssi_rec_count_set(0);
    if (mscut_cur)
        mscut_cur->flags &= ~1u;
}

/* A full store: the points so far become a curve and the next one goes
** on from the last. */
void mscut_keep_point(const vec3 *p, const vec3 *t, surf_obj *s, const vec2 *uv, int *curves)
{
    mscut_ctx *c = mscut_cur;
    uint32_t n = ssi_rec_count();
    if (n > 0 && v3_dist(&ssi_rec_at(n - 1)->point, p) < 0.4 * ssi_tol_get() * 0.125)
        return;   /* the end met where the walk already stood */
    if (n + 1 >= SSI_STORE_MAX) {
        ssi_rec keep = *ssi_rec_at(n - 1);
        mscut_flush_curve(s, curves);
        *ssi_rec_at(0) = keep;
        ssi_rec_count_set(1);
        n = 1;
    }
    if (c) {
        if (c->flags & 1)
            draw_line_3d(&c->last, p, (n & 1) ? col_next(col_get(2)) : col_get(2));
        c->flags |= 1;
        c->last = *p;
    }
    ssi_rec *r = ssi_rec_at(n);
    if (!r)
        return;
    if (!mscut_done.empty())
        mscut_done.back().pts.push_back(*p);
    *r = ssi_rec{};
    r->point = *p;
    r->tangent[0] = (float)t->x;
    r->tangent[1] = (float)t->y;
    r->tangent[2] = (float)t->z;
    r->uv1[0] = (float)uv->x;
    r->uv1[1] = (float)uv->y;
    ssi_rec_count_set(n + 1);
}

void mscut_emit(const plane *pl, const mscut_walk *w, surf_obj *s, int *curves)
{
    vec3 p;
    plane_project_pt(&p, pl, &w->point);
    vec2 uv{w->u, w->v};
    mscut_keep_point(&p, &w->tangent, s, &uv, curves);
}


/* Every free crossing of the start's surface is a candidate end. */
void mscut_exits(mscut_list *list, const mscut_rec *start, surf_obj *s, std::vector<mscut_exit> &out)
{
    out.clear();
    vec3 sp = f3(start->cross);
    for (int32_t i = 0; i < list->count; i++) {
        mscut_rec &r = list->recs[i];
        if (r.surface != start->surface || (r.flags & MSCUT_USED))
            continue;
        mscut_exit e{};
        e.point = f3(r.cross);
        e.dir = {-r.dir[0], -r.dir[1], -r.dir[2]};
        e.u = r.u;
        e.v = r.v;
        vec2 uv{e.u, e.v}, duv{0, 0};
        vec3 su, sv, n;
        if (surf_eval(s, SURF_Q_DU, &uv, &su) == 0 && surf_eval(s, SURF_Q_DV, &uv, &sv) == 0) {
            v3_cross(&n, &su, &sv);
            surf_uv_step(&su, &sv, &n, &e.dir, &duv);
        }
        e.du = duv.x;
        e.dv = duv.y;
        e.rec = &r;
        vec3 q = tv_sub(e.point, sp);
        if (v3_dot(&q, &e.dir) < 0 && (e.u - start->u) * e.du + (e.v - start->v) * e.dv < 0)
            e.flags = 1;
        out.push_back(e);
    }
}

/* Walks one region from its start; 0 when it ended at a crossing (in
** *reached), 1 on Esc, 2 when it ended without one. */
int mscut_trace(surf_obj *s, const mscut_rec *start, std::vector<mscut_exit> &exits,
                mscut_rec **reached, const vec3 *pt, const vec3 *z, double tol, int *curves)
{
    *reached = nullptr;
    /* steps are planned for a little less than the sag allowed: the
    ** curvature changes along a chord */
    const double sag = 0.75 * tol, plan = 0.9 * sag, eps = plane_eps(tol), smin = min_step(tol),
                 smax = std::max(surf_max_step, smin);
    double off = 0, r1 = 0, r2 = 0;
    surf_get_offset(s, &off, &r1, &r2);
    plane pl;
    plane_from_pt_normal(&pl, pt, z);
    const int reversed = (start->flags & MSCUT_REVERSED) != 0;
    mscut_walk prev{}, next{};
    if (mscut_state(s, start->u, start->v, z, reversed, &prev) != 0)
        return 2;
    mscut_done.push_back({start->surface, {}});
    mscut_emit(&pl, &prev, s, curves);
    const vec3 origin = prev.point;
    const mscut_walk first_state = prev;
    double step = mscut_step_len(off, prev.curv_abs, plan, smin, smax);
    int found = -1, boundary = 0;
    double walked = 0;
    for (uint32_t guard = 0; guard < 1000000; guard++) {
        if (check_abort())
            return 1;
        int ok = 0, resized = 0;
        double st = step, kt = 0;
        for (int tries = 0; tries < 60 && !ok; tries++) {
            vec2 uv{prev.u, prev.v};
            vec3 mv = {prev.tangent.x * st, prev.tangent.y * st, prev.tangent.z * st};
            int wr = surf_walk(s, &mv, 0.5, nullptr, &uv);
            /* the walk stops on the range's edge itself (result 2) */
            int clamped = surf_clamp_uv(s, &uv) != 0 || (wr == 2 && surf_uv_at_edge(s, &uv) != 0);
            if (wr == 1 || mscut_to_plane(&pl, s, &uv, eps, 10) != 0 ||
                mscut_state(s, uv.x, uv.y, z, reversed, &next) != 0 ||
                v3_dot(&next.tangent, &prev.tangent) < 0) {
                /* no way on at this length, or the walk turned back: shorter */
                if ((st *= 0.5) < smin)
                    break;
                continue;
            }
            vec3 ch = tv_sub(next.point, prev.point);
            double cl = v3_len(&ch);
            if (cl < smin && (clamped || cl < 0.5 * smin)) {
                /* no way on: the parameter boundary (or a standstill) */
                boundary = 1;
                break;
            }
            kt = mscut_chord_turn(&prev, &next);
            double want = mscut_step_len(off, std::max({next.curv_abs, kt, prev.curv_abs}), plan, smin, smax);
            if (cl > want && st > smin && resized < 8) {
                /* curvier than the step was made for: again at the length it needs */
                st = std::max(smin, std::min(0.97 * want, 0.9 * st));
                resized++;
                continue;
            }
            next.chord = ch;
            next.du = next.u - prev.u;
            next.dv = next.v - prev.v;
            ok = 1;
        }
        if (!ok)
            break;
        found = mscut_find_exit(&prev, &next, sag, exits);
        if (found >= 0)
            break;
        /* a closed section without an end on this surface: once round,
        ** when the last chord ran past the first point */
        vec3 a0 = tv_sub(origin, prev.point), a1 = tv_sub(origin, next.point);
        int round = 0;
        if (walked + v3_len(&next.chord) > 2 * v3_len(&next.chord) && v3_dot(&a0, &next.chord) > 0 &&
            v3_dot(&a1, &next.chord) <= 0) {
            /* a unit direction: a short chord is no point to the line test */
            vec3 u = next.chord;
            ray cl;
            v3_unit(&u);
            line_make(&cl, &prev.point, &u);
            round = line_dist_pt(&cl, &origin) < tol;
        }
        if (round && exits.empty()) {
            /* a loop seeded inside: it closes on its first point */
            mscut_emit(&pl, &first_state, s, curves);
            break;
        }
        mscut_emit(&pl, &next, s, curves);
        walked += v3_len(&next.chord);
        if (round)
            break;
        step = mscut_step_len(off, std::max(next.curv_abs, kt), plan, smin, smax);
        prev = next;
    }
    /* mscut_close_region */
    int pending = found >= 0;
    if (found < 0 && !exits.empty()) {
        mscut_walk a = prev, b = prev;
        vec3 ch = prev.chord;
        mscut_extrapolate(&a, ch, prev.du, prev.dv, -tol_1e2);
        mscut_extrapolate(&b, ch, prev.du, prev.dv, tol_1e2);
        for (mscut_exit &e : exits)
            e.flags = (e.flags & ~1u) | (uint32_t)exit_passed(e, a);
        found = mscut_find_exit(&a, &b, sag, exits);
        pending = found >= 0 && boundary;
    }
    mscut_rec *end = found >= 0 ? exits[(size_t)found].rec : nullptr;
    if (!end && mscut_list_cur) {
        int32_t k = mscut_nearest_uv(mscut_list_cur, start->surface, prev.u, prev.v);
        end = k >= 0 ? &mscut_list_cur->recs[k] : nullptr;
    }
    if (end)
        end->flags |= MSCUT_USED;
    if (pending && mscut_state(s, end->u, end->v, z, reversed, &next) == 0) {
        mscut_emit(&pl, &next, s, curves);
        *reached = end;
        return 0;
    }
    return 2;
}

}  // namespace

int mscut_curve_count;

double mscut_step_len(double offset, double k, double sag, double min_step, double max_step)
{
    double r = 1.0 / std::max(std::fabs(k), 1e-8), h = std::min(sag, 0.2 * r);
    double c = std::fabs(1.0 + offset * k) * 2.0 * std::sqrt((2.0 * r - h) * h);
    return std::clamp(c, min_step, std::max(min_step, max_step));
}

int mscut_regions(mscut_list *list, const vec3 *line_pt, const vec3 *line_dir, const vec3 *z,
                  double tol)
{
    mscut_list_cur = list;
    mscut_dedupe(list, line_dir, tol);
    mscut_pair(list, mscut_cur ? mscut_cur->pair_width : tol_1e2);
    mscut_mark_rising(list, z);
    std::vector<mscut_exit> exits;
    const mscut_rec *last = nullptr;
    for (;;) {
        int32_t si = mscut_next_partner(list, last);
        if (si < 0)
            si = mscut_pick_first(list, line_dir);
        if (si < 0)
            return 1;
        last = nullptr;
        const mscut_rec *start = &list->recs[si];
        surf_obj s;
        if (mscut_surf_open(&s, start->surface) != 0)
            continue;
        mscut_exits(list, start, &s, exits);
        if (exits.empty()) {
            /* an isolated crossing (a touch): nothing to walk to */
            surf_close(&s);
            continue;
        }
        mscut_rec *reached = nullptr;
        int r = mscut_trace(&s, start, exits, &reached, line_pt, z, tol, &mscut_curve_count);
        if (r == 1) {
            ssi_rec_count_set(0);
            if (mscut_cur)
                mscut_cur->flags &= ~1u;
            surf_close(&s);
            return 0;
        }
        mscut_flush_curve(&s, &mscut_curve_count);
        surf_close(&s);
        if (r == 0)
            last = reached;
    }
}

namespace {
/* Nearer than `lim` to a piece already traced on the surface this plane. */
int mscut_covered(uint32_t surface, const vec3 &p, double lim)
{
    for (const mscut_piece &pc : mscut_done) {
        if (pc.surface != surface)
            continue;
        for (size_t i = 0; i < pc.pts.size(); i++) {
            vec3 a = pc.pts[i], d = tv_sub(p, a);
            if (i + 1 < pc.pts.size()) {
                vec3 ab = tv_sub(pc.pts[i + 1], a);
                double l2 = v3_dot(&ab, &ab), t = l2 > 0 ? std::clamp(v3_dot(&d, &ab) / l2, 0.0, 1.0) : 0;
                d = {d.x - t * ab.x, d.y - t * ab.y, d.z - t * ab.z};
            }
            if (v3_len(&d) < lim)
                return 1;
        }
    }
    return 0;
}

struct seed_grid {
    surf_obj            *s;
    const plane         *pl;
    double               small;   /* a cell this size holds no loop worth a curve */
    std::vector<vec2>    seeds;
};

int mscut_side(seed_grid &g, double u, double v, double *d, vec3 *p)
{
    vec2 uv{u, v};
    if (surf_eval(g.s, SURF_Q_POINT, &uv, p) != 0)
        return -1;
    *d = plane_dist(g.pl, p);
    return 0;
}

/* Where the plane crosses the parameter segment a -> b (signs apart at the
** ends): regula falsi with the stalled end halved. */
void mscut_edge_seed(seed_grid &g, vec2 a, double da, vec2 b, double db, double eps)
{
    double lo = 0, hi = 1, flo = da, fhi = db, t = 0.5;
    int side = 0;
    for (int k = 0; k < 60; k++) {
        t = (lo * fhi - hi * flo) / (fhi - flo);
        double f;
        vec3 p;
        if (mscut_side(g, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), &f, &p) != 0)
            return;
        if (std::fabs(f) < eps)
            break;
        if ((f > 0) == (flo > 0)) {
            lo = t;
            flo = f;
            if (side == -1)
                fhi *= 0.5;
            side = -1;
        } else {
            hi = t;
            fhi = f;
            if (side == 1)
                flo *= 0.5;
            side = 1;
        }
    }
    g.seeds.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
}

/* One cell of the sign grid: seeds where its edges change sign; a cell
** whose corners lie on one side is split while the surface over it could
** still reach the plane (nearer than the cell's own extent), down to the
** size of a loop too small to matter. */
void mscut_cell(seed_grid &g, const vec2 &lo, const vec2 &hi, const double d[4], const vec3 p[4],
                int depth, double eps)
{
    const vec2 c[4] = {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}};
    int apart = 0;
    for (int k = 0; k < 4; k++)
        apart |= (d[k] > 0) != (d[(k + 1) % 4] > 0);
    if (apart) {
        for (int k = 0; k < 4; k++)
            if ((d[k] > 0) != (d[(k + 1) % 4] > 0))
                mscut_edge_seed(g, c[k], d[k], c[(k + 1) % 4], d[(k + 1) % 4], eps);
        return;
    }
    double dm, near = std::min({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2]), std::fabs(d[3])});
    vec3 pm;
    if (mscut_side(g, 0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y), &dm, &pm) != 0)
        return;
    if ((dm > 0) != (d[0] > 0)) {
        /* the middle lies across: seeds on the lines to it */
        for (int k = 0; k < 4; k++)
            mscut_edge_seed(g, c[k], d[k], {0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y)}, dm, eps);
        return;
    }
    vec3 e0 = tv_sub(p[2], p[0]), e1 = tv_sub(p[3], p[1]), avg = {0.25 * (p[0].x + p[1].x + p[2].x + p[3].x),
                                                                 0.25 * (p[0].y + p[1].y + p[2].y + p[3].y),
                                                                 0.25 * (p[0].z + p[1].z + p[2].z + p[3].z)};
    vec3 bulge = tv_sub(pm, avg);
    double ext = std::max(v3_len(&e0), v3_len(&e1)) + 2 * v3_len(&bulge);
    /* the surface bends from the corners' bilinear patch by about the
    ** middle's miss: a cell it cannot bend across holds no loop */
    const double bend = std::fabs(dm - 0.25 * (d[0] + d[1] + d[2] + d[3]));
    if (near > ext || near > 4 * bend || ext < g.small || depth >= 12)
        return;
    const double mu = 0.5 * (lo.x + hi.x), mv = 0.5 * (lo.y + hi.y);
    const double us[3] = {lo.x, mu, hi.x}, vs[3] = {lo.y, mv, hi.y};
    double dd[3][3];
    vec3 pp[3][3];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            if ((i == 1 || j == 1) && !(i == 1 && j == 1)) {
                if (mscut_side(g, us[i], vs[j], &dd[j][i], &pp[j][i]) != 0)
                    return;
            }
        }
    dd[0][0] = d[0], pp[0][0] = p[0];
    dd[0][2] = d[1], pp[0][2] = p[1];
    dd[2][2] = d[2], pp[2][2] = p[2];
    dd[2][0] = d[3], pp[2][0] = p[3];
    dd[1][1] = dm, pp[1][1] = pm;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            const double cd[4] = {dd[j][i], dd[j][i + 1], dd[j + 1][i + 1], dd[j + 1][i]};
            const vec3 cp[4] = {pp[j][i], pp[j][i + 1], pp[j + 1][i + 1], pp[j + 1][i]};
            mscut_cell(g, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, cd, cp, depth + 1, eps);
        }
}

/* Parameters of a coarse grid in one direction: every span in a few steps. */
std::vector<double> mscut_grid_params(surf_obj *s, int dir, const double r[4])
{
    surf_desc desc{};
    surf_describe(s, &desc);
    uint32_t per = std::max(dir == 1 ? desc.degree_u : desc.degree_v, 2u) + 1, n = 0;
    double a = dir == 1 ? r[0] : r[1], b = dir == 1 ? r[2] : r[3];
    std::vector<double> br{a};
    surf_span_count(s, 0, dir, &n);
    for (uint32_t k = 0; k < n; k++) {
        double t;
        if (surf_span_param(s, k, 0, dir, &t) == 0 && t > br.back() + 1e-9 * (b - a) && t < b - 1e-9 * (b - a))
            br.push_back(t);
    }
    br.push_back(b);
    per = std::max(per, (uint32_t)(8 / (br.size() - 1)) + 1);
    std::vector<double> out;
    for (size_t k = 0; k + 1 < br.size(); k++)
        for (uint32_t i = 0; i < per; i++)
            out.push_back(br[k] + (br[k + 1] - br[k]) * i / per);
    out.push_back(b);
    return out;
}
}  // namespace

void mscut_plane_begin() { mscut_done.clear(); }

int mscut_plane_loops(const uint32_t *surfs, uint32_t n, const vec3 *pt, const vec3 *z, double tol)
{
    plane pl;
    plane_from_pt_normal(&pl, pt, z);
    mscut_list none{};
    mscut_list *keep = mscut_list_cur;
    mscut_list_cur = &none;
    int loops = 0;
    for (uint32_t k = 0; k < n && loops >= 0; k++) {
        surf_obj s;
        if (mscut_surf_open(&s, surfs[k]) != 0)
            continue;
        double r[4];
        surf_param_range(&s, r);
        seed_grid g{&s, &pl, 4 * tol, {}};
        const std::vector<double> us = mscut_grid_params(&s, 1, r), vs = mscut_grid_params(&s, 2, r);
        std::vector<double> d(us.size() * vs.size());
        std::vector<vec3> p(d.size());
        int bad = 0;
        for (size_t j = 0; j < vs.size() && !bad; j++)
            for (size_t i = 0; i < us.size() && !bad; i++)
                bad = mscut_side(g, us[i], vs[j], &d[j * us.size() + i], &p[j * us.size() + i]) != 0;
        for (size_t j = 0; !bad && j + 1 < vs.size(); j++)
            for (size_t i = 0; i + 1 < us.size(); i++) {
                const size_t a = j * us.size() + i, b = a + 1, c = b + us.size(), e = a + us.size();
                const double cd[4] = {d[a], d[b], d[c], d[e]};
                const vec3 cp[4] = {p[a], p[b], p[c], p[e]};
                mscut_cell(g, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, cd, cp, 0, plane_eps(tol));
            }
        const uint32_t ent = surf_entity(&s);
        /* a loop through the range's edge or the trimming crosses an
        ** outline: the crossings trace it; inside a hole there is none */
        const double eu = 1e-7 * (r[2] - r[0]), ev = 1e-7 * (r[3] - r[1]);
        auto inner = [&](const vec2 &uv) {
            return uv.x > r[0] + eu && uv.x < r[2] - eu && uv.y > r[1] + ev && uv.y < r[3] - ev;
        };
        std::vector<vec2> seeds;
        int had = bnd_is_allocated();
        bnd_copy keep_bnd{};
        if (had)
            bnd_save(&keep_bnd);
        if (bnd_from_surface_obj(&s, ent) == 0)
            for (const vec2 &sd : g.seeds)
                if (inner(sd) && bnd_point_inside(&sd) == 1)
                    seeds.push_back(sd);
        bnd_free();
        if (had)
            bnd_restore(&keep_bnd, 1);
        for (const vec2 &sd : seeds) {
            vec2 uv = sd;
            vec3 q;
            if (mscut_to_plane(&pl, &s, &uv, plane_eps(tol), 10) != 0 || !inner(uv) ||
                surf_eval(&s, SURF_Q_POINT, &uv, &q) != 0 || mscut_covered(ent, q, 2 * tol))
                continue;
            mscut_rec start{};
            start.u = (float)uv.x;
            start.v = (float)uv.y;
            start.surface = ent;
            std::vector<mscut_exit> exits;
            mscut_rec *reached = nullptr;
            int rr = mscut_trace(&s, &start, exits, &reached, pt, z, tol, &mscut_curve_count);
            if (rr == 1) {
                ssi_rec_count_set(0);
                if (mscut_cur)
                    mscut_cur->flags &= ~1u;
                loops = -1;
                break;
            }
            mscut_flush_curve(&s, &mscut_curve_count);
            loops++;
        }
        surf_close(&s);
    }
    mscut_list_cur = keep;
    return loops;
}
