/*
** ssi_var.cpp -- the spine of a fillet whose radius varies along a rail.
**
** Invariants:
**  1. The law covers the rail from end to end: missing end values are
**     copied flat from the nearest given point, and a closed rail has the
**     same radius and zero slope at both ends.
**  2. Every offset point the march sees lies at the law's radius of the
**     rail position nearest to it (a bounded fixed-point search).
**  3. The spine ends in the planes normal to the rail at t0 and t1; the
**     records traced beyond collapse onto the end point.
*/
#include "surfaces/ssi_var.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "curves/isect_fillet.h"
#include "curves/spl.h"
#include "curves/spl1d.h"
#include "display/math_consts.h"
#include "framework/msg.h"
#include "framework/stack.h"
#include "surfaces/ssi.h"
#include "surfaces/surf_proj.h"

// Turns radius points into a one-dimensional spline law, marches two offset surfaces whose radius
// follows that law, and pins the resulting spine at the rail's ends. The law is prepared, then
// built, then run, as each step reads what the one before left in the context. ssi_var_run sets
// this pointer; the evaluation hook, the end test and the trim find the context through it, since
// their arguments do not carry it. Each slot keeps the rail parameter of its last nearest-point
// search, which seeds the next one.
ssi_fillet_ctx *ssi_var_ctx;

static vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

/* Made unit with no length threshold (directions at any size). */
static void unit(vec3 *v)
{
    // A zero vector is left as it is, so callers can still get a zero direction back.
    double l = v3_len(v);
    if (l > 0.0)
        v3_scale(v, 1.0 / l);
}

/* ---- the law ---- */

int ssi_law_cmp(const void *a, const void *b)
{
    // Compared rather than subtracted: a difference such as 0.2 - 0.7 = -0.5 would become 0 as an
    // int and make distinct positions look equal.
    double sa = static_cast<const ssi_law_pair *>(a)->s, sb = static_cast<const ssi_law_pair *>(b)->s;
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// Needs a sorted list, because each point is measured only against its predecessor.
void ssi_law_dedupe(lst *list)
{
    ssi_law_pair *p = static_cast<ssi_law_pair *>(lst_first(list, nullptr));
    if (!p)
        return;
    double prev = p->s;
    p = static_cast<ssi_law_pair *>(lst_next(p, nullptr));
    while (p) {
        // Fetched before the removal, after which p can no longer be used to step on.
        ssi_law_pair *next = static_cast<ssi_law_pair *>(lst_next(p, nullptr));
        double        s = p->s;
        if (s - prev < tol_world)
            lst_remove(list, p);
        // Moves on even when p was removed, so a chain of points each closer than tol_world to the
        // one before collapses to its first point.
        prev = s;
        p = next;
    }
}

// Both the source pair and its copy get zero slope, so the law stays constant between them instead
// of swinging through the added stretch.
ssi_law_pair *ssi_law_copy_end(lst *list, ssi_law_pair *pair, double s, int at_tail)
{
    pair->flat = 1;
    ssi_law_pair c{s, pair->r, 1};
    void *n = at_tail ? lst_append(list, &c, sizeof c) : lst_push(list, &c, sizeof c);
    return static_cast<ssi_law_pair *>(n);
}

// Returns -1 only for an empty list. A single point is enough: on an open rail of length 100, one
// point at 50 gains copies at 0 and 100, giving a constant radius.
int ssi_law_prepare(ssi_fillet_ctx *ctx, lst *list)
{
    lst_sort(list, ssi_law_cmp);
    ssi_law_dedupe(list);
    ssi_law_pair *first = static_cast<ssi_law_pair *>(lst_first(list, nullptr));
    ssi_law_pair *last = static_cast<ssi_law_pair *>(lst_last(list, nullptr));
    if (!first)
        return -1;
    double L = ctx->L;
    int    closed = curve_is_closed(&ctx->rail, ssi_tol) == 1;
    // A point within ssi_tol of an end counts as that end's value and keeps its own position.
    int    has_start = first->s < ssi_tol, has_end = L - last->s < ssi_tol;
    if (!closed) {
        if (!has_start)
            first = ssi_law_copy_end(list, first, 0.0, 0);
        if (!has_end)
            last = ssi_law_copy_end(list, last, L, 1);
        return 0;
    }
    if (!has_start && !has_end) {
        // With neither end given, the point nearer the seam supplies both. For L = 100 and points
        // at 10 and 70, the gaps are 10 and 30, so the radius at 10 goes to 0 and to 100.
        if (L - last->s > first->s) {
            first = ssi_law_copy_end(list, first, 0.0, 0);
            last = ssi_law_copy_end(list, first, L, 1);
        } else {
            last = ssi_law_copy_end(list, last, L, 1);
            first = ssi_law_copy_end(list, last, 0.0, 0);
        }
    } else if (!has_end)
        last = ssi_law_copy_end(list, first, L, 1);
    else if (!has_start)
        first = ssi_law_copy_end(list, last, 0.0, 0);
    first->flat = last->flat = 1;
    return 0;
}

// Needs the prepared list with at least two points. The spline is solved in the shared spl1d
// workspace, then copied into nodes owned through ctx->law_spl, which the law curve is initialised
// from.
int ssi_law_build(ssi_fillet_ctx *ctx, lst *list)
{
    int n = (int)lst_count(list);
    if (n < 2 || spl_alloc(&ctx->law_spl, (uint32_t)n) != 0)
        return -1;
    spl1d_open(n);
    // Natural ends are the default; the zero slopes set below for flat points are given as fixed
    // values to the solve.
    spl1d_natural_ends(n);
    int i = 0;
    for (auto *p = static_cast<ssi_law_pair *>(lst_first(list, nullptr)); p && i < n;
         p = static_cast<ssi_law_pair *>(lst_next(p, nullptr)), i++) {
        spl1d_set_param(i, p->s);
        spl1d_set(i, 0, p->r);
        if (p->flat)
            spl1d_set(i, 1, 0.0);
    }
    spl1d_run(n);
    for (i = 0; i < n; i++) {
        spl_node_rec *nd = spl_node_wr(i, ctx->law_spl);
        // Clearing the node leaves the other coordinates zero, so the law is a curve whose x alone
        // carries the radius.
        std::memset(nd, 0, sizeof *nd);
        spl1d_get_step(i, &nd->h);
        spl1d_get(i, 0, &nd->p[0]);
        spl1d_get(i, 1, &nd->t[0]);
    }
    spl1d_close();
    std::memset(&ctx->law, 0, sizeof ctx->law);
    if (curve_init_from_data(&ctx->law, CURVE_SPLINE, ctx->law_spl) != 0)
        return -1;
    return curve_open(&ctx->law);
}

// The extension is given as amounts beyond each end, not as parameters: with a range of 0 to 100
// and parameters -5 and 105 found at the two lengths, both amounts are 5.
void ssi_law_extend(curve_obj *law, double L, double e)
{
    double r[2], a = 0.0, b = 0.0;
    curve_param_range(law, r);
    curve_param_at_length(law, -e, &a);
    curve_param_at_length(law, L + e, &b);
    curve_set_extension(law, r[0] - a, b - r[1], 1);
}

/* ---- the local radius ---- */

static ssi_surf_slot *slot_of(const surf_obj *obj)
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    if (!c)
        return nullptr;
    // Matched by address, so a copy of a slot's surface is not recognised.
    for (ssi_surf_slot &s : c->slot)
        if (&s.obj == obj)
            return &s;
    return nullptr;
}

// Alternates between the offset point at the current radius and the law's radius at the nearest
// rail position, until the two agree. The surface's offset serves as scratch space and is put back
// before returning; a caller wanting the new radius in force must set it, as ssi_var_hook does.
// Returns 0 even if the search stops early, with the last radius found.
int ssi_var_radius(surf_obj *obj, const vec2 *uv, double *t, double *r)
{
    ssi_surf_slot *sl = slot_of(obj);
    if (!sl)
        return -1;
    double d, r1, r2;
    int    had = surf_get_offset(obj, &d, &r1, &r2) == 0;
    double rad = d, prev = 0.0;
    for (int pass = 0; pass < 10; pass++) {
        vec3 P;
        surf_eval(obj, SURF_Q_POINT, uv, &P);
        if (fillet_radius_at(&P, &sl->t, &rad) != 0)
            break;
        // The first pass has no earlier radius to compare with, so at least two lookups are made
        // before convergence is accepted.
        if (pass > 0 && std::fabs(rad - prev) < 0.01 * tol_1e6)
            break;
        prev = rad;
        surf_set_offset(obj, rad, 0, 0);
    }
    // Recorded for ssi_var_end_test, which reads this flag and does no search of its own.
    sl->in_range = ssi_var_ctx->t0 <= sl->t && sl->t <= ssi_var_ctx->t1;
    if (had)
        surf_set_offset(obj, d, r1, r2);
    else
        surf_set_offset(obj, 0, 0, 0);
    if (t)
        *t = sl->t;
    if (r)
        *r = rad;
    return 0;
}

// An unknown surface keeps its offset and still yields 0, so the evaluation goes on.
int ssi_var_hook(surf_obj *obj, const vec2 *uv)
{
    double r = 0.0;
    if (ssi_var_radius(obj, uv, nullptr, &r) == 0)
        surf_set_offset(obj, r, 0, 0);
    return 0;
}

// Puts both searches back at the rail's start and sets matching offsets, so nothing left from an
// earlier evaluation seeds the new march.
void ssi_var_reset(ssi_fillet_ctx *ctx, const vec2 *uva, const vec2 *uvb)
{
    ctx->slot[0].t = ctx->slot[1].t = ctx->t0;
    ssi_var_hook(&ctx->slot[0].obj, uva);
    ssi_var_hook(&ctx->slot[1].obj, uvb);
}

/* ---- running ---- */

int ssi_var_start_uv(curve_obj *rail, double *t0, surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb)
{
    vec3 P, D;
    curve_eval(rail, CURVE_Q_POINT, t0, &P);
    curve_eval(rail, CURVE_Q_D1, t0, &D);
    unit(&D);
    vec3      Q = P;
    // Projecting a point slightly along the rail first gives the refinement a seed on the rail's
    // inner side; the refinement then returns to the start point itself.
    v3_add_scaled(&Q, &P, &D, 10 * ssi_tol);
    surf_obj *s[2] = {a, b};
    vec2     *uv[2] = {uva, uvb};
    for (int k = 0; k < 2; k++) {
        vec3 out;
        surf_project_point(s[k], &Q, nullptr, 0, uv[k], &out, tol_world, nullptr);
        surf_project_refine(s[k], &P, nullptr, 0, uv[k], &out, tol_world);
    }
    return 0;
}

int ssi_var_run(ssi_fillet_ctx *ctx)
{
    ssi_var_ctx = ctx;
    if (ssi_store_open() != 0)
        return -1;
    surf_obj *A = &ctx->slot[0].obj, *B = &ctx->slot[1].obj;
    // Both opens are attempted before either result is tested, and fail closes only those that
    // succeeded.
    int       oa = surf_open(A), ob = surf_open(B);
    auto      fail = [&]() {
        if (oa == 0)
            surf_close(A);
        if (ob == 0)
            surf_close(B);
        ssi_store_close();
        return -1;
    };
    if (oa != 0 || ob != 0)
        return fail();
    double p[2];
    vec3   R0;
    curve_param_range(&ctx->law, p);
    curve_eval(&ctx->law, CURVE_Q_POINT, &p[0], &R0);
    surf_set_offset(A, R0.x, 0, 0);
    surf_set_offset(B, R0.x, 0, 0);
    vec2 uva{0, 0}, uvb{0, 0};
    double t0 = ctx->t0;
    // Done while the rail still has its original ends and the surfaces have the law's starting
    // radius as a constant offset.
    ssi_var_start_uv(&ctx->rail, &t0, A, B, &uva, &uvb);
    // Rail and law are extended by the same length, so a march stepping past an end still finds a
    // nearest rail point and a radius there.
    double e = 5 * surf_max_step, total = 0.0;
    curve_extend_by_length(&ctx->rail, e, e, 1);
    ssi_law_extend(&ctx->law, ctx->L, e);
    // The old length table describes the unextended rail, so it is rebuilt before s0 is read from
    // it.
    curve_arclen_free(&ctx->rail);
    curve_arclen_build(&ctx->rail, 0, &total);
    curve_arclen_at(&ctx->rail, ctx->t0, &ctx->s0);
    ctx->start_reached = ctx->end_reached = 0;
    // Must come before the first solve, which already evaluates through the hooks with the slots'
    // rail parameters as seeds.
    ssi_var_reset(ctx, &uva, &uvb);
    surf_set_eval_hook(A, ssi_var_hook);
    surf_set_eval_hook(B, ssi_var_hook);
    if (ssi_point_solve(A, B, &uva, &uvb) != 0)
        return fail();
    /* a spine that made nothing (none of it beside the rail, or a failed
    ** conversion) is a failure, not a silent success; Esc gives 0 */
    int traced = ssi_trace_branch(A, B, &uva, &uvb, nullptr);
    msg_prompt(0);
    surf_close(A);
    surf_close(B);
    ssi_store_close();
    return traced == 0 ? 0 : -1;
}

/* ---- the rail's ends ---- */

int ssi_var_end_test()
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    vec3            T;
    if (!c || ssi_march_last_dir(&T) != 0)
        return 0;
    // One surface leaving the range is enough to go on to the direction test.
    if (c->slot[0].in_range && c->slot[1].in_range)
        return 0;
    double r[2];
    curve_param_range(&c->rail, r);
    // The end is chosen by which half of the rail the first slot's parameter lies in.
    int    at_start = (r[0] + r[1]) / 2 > c->slot[0].t;
    double te = at_start ? r[0] : r[1];
    vec3   D;
    curve_eval(&c->rail, CURVE_Q_D1, &te, &D);
    // After this D points into the rail at either end, so one sign test serves both.
    if (!at_start)
        v3_scale(&D, -1.0);
    // A march beyond the end but heading inward is allowed to continue. At the start with D =
    // (1,0,0), a direction of (-1,0,0) gives -1 and stops it.
    if (v3_dot(&D, &T) >= 0.0)
        return 0;
    (at_start ? c->start_reached : c->end_reached) = 1;
    return 1;
}

void ssi_rec_unpack(const ssi_rec *rec, vec3 *p, vec2 *uva, vec2 *uvb)
{
    if (p)
        *p = rec->point;
    *uva = {rec->uv1[0], rec->uv1[1]};
    *uvb = {rec->uv2[0], rec->uv2[1]};
}

// Returns 1 when the records run against the rail, judged by the half in which the first record
// falls. The small step along the tangent moves off a closed rail's seam, where both ends are
// equally near.
int ssi_var_list_dir(curve_obj *rail, double *t0)
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    const ssi_rec  *r = ssi_rec_at(0);
    vec3            T{r->tangent[0], r->tangent[1], r->tangent[2]}, P, out;
    v3_add_scaled(&P, &r->point, &T, 4 * ssi_tol);
    double t = *t0;
    curve_nearest_point(rail, &P, nullptr, CURVE_Q_POINT, &t, &out, nullptr, tol_world);
    return (c->t0 + c->t1) / 2 < t;
}

// Walks inward from k0 to the first later record whose nearest rail point is in range, and
// interpolates both surfaces' parameters to the rail end. k receives the record just before it,
// from which the outer part is overwritten. Returns -1, with the outputs untouched, if no such
// record exists.
int ssi_var_end_cross(uint32_t k0, int step, double *te, vec2 *uva, vec2 *uvb, uint32_t *k)
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    uint32_t        n = ssi_rec_count();
    vec3            foot;
    double          tp = *te;
    curve_nearest_refine(&c->rail, &ssi_rec_at(k0)->point, nullptr, CURVE_Q_POINT, &tp, &foot);
    // A signed 64-bit index lets a backward walk pass below zero and end, where an unsigned one
    // would wrap.
    for (int64_t i = (int64_t)k0 + step; i >= 0 && i < (int64_t)n; i += step) {
        const ssi_rec *r = ssi_rec_at((uint32_t)i), *q = ssi_rec_at((uint32_t)(i - step));
        double         t = tp;
        curve_nearest_refine(&c->rail, &r->point, nullptr, CURVE_Q_POINT, &t, &foot);
        if (t < c->t0 || t > c->t1) {
            tp = t;
            continue;
        }
        double sp = 0.0, s = 0.0, se = 0.0;
        curve_isect_arclen(tp, &sp);
        curve_isect_arclen(t, &s);
        curve_isect_arclen(*te, &se);
        // The fraction is taken in rail arc length: feet at -2 and 3 with the end at 0 give f = 2
        // / 5 = 0.4. Coinciding feet would divide by nearly zero, so the outer record's values are
        // used.
        double f = std::fabs(s - sp) <= 0.01 * tol_1e6 ? 0.0 : (se - sp) / (s - sp);
        vec2   a0, b0, a1, b1;
        ssi_rec_unpack(q, nullptr, &a0, &b0);
        ssi_rec_unpack(r, nullptr, &a1, &b1);
        *uva = {a0.x + f * (a1.x - a0.x), a0.y + f * (a1.y - a0.y)};
        *uvb = {b0.x + f * (b1.x - b0.x), b0.y + f * (b1.y - b0.y)};
        *k = (uint32_t)(i - step);
        return 0;
    }
    return -1;
}

/* Solves PA = PB with PA in the end plane through p0 normal to d: four
** equations in the four parameters. (Stepping along d and solving the pair
** again with one parameter held slides back along the spine whenever the
** held parameter pins the spine point.) */
static int ssi_var_plane_solve(const vec3 &p0, const vec3 &d, surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb,
                               vec3 *pa)
{
    // Newton iteration, at most 20 steps. The parameters are updated in place, so they have
    // changed even when -1 is returned.
    for (int it = 0; it < 20; it++) {
        vec3 pb, au, av, bu, bv;
        surf_eval(a, SURF_Q_POINT, uva, pa);
        surf_eval(b, SURF_Q_POINT, uvb, &pb);
        vec3   e = vsub(pb, *pa), f = vsub(p0, *pa);
        // This is a distance only because d has unit length; the tolerance below relies on that.
        double h = v3_dot(&f, &d);
        if (v3_dot(&e, &e) <= tol_1e6_sq && std::fabs(h) < 0.01 * ssi_tol)
            return 0;
        surf_eval(a, SURF_Q_DU, uva, &au);
        surf_eval(a, SURF_Q_DV, uva, &av);
        surf_eval(b, SURF_Q_DU, uvb, &bu);
        surf_eval(b, SURF_Q_DV, uvb, &bv);
        /* rows: the three coordinates of A - B, then the plane */
        double m[4][5] = {{au.x, av.x, -bu.x, -bv.x, e.x},
                          {au.y, av.y, -bu.y, -bv.y, e.y},
                          {au.z, av.z, -bu.z, -bv.z, e.z},
                          {v3_dot(&au, &d), v3_dot(&av, &d), 0, 0, h}};
        // Gauss-Jordan elimination with row pivoting. Clearing above as well as below the pivot
        // leaves a diagonal system, so each unknown is one division with no back substitution.
        for (int c = 0; c < 4; c++) {
            int piv = c;
            for (int r = c + 1; r < 4; r++)
                if (std::fabs(m[r][c]) > std::fabs(m[piv][c]))
                    piv = r;
            if (m[piv][c] == 0.0)
                return -1;
            for (int k = 0; k < 5; k++)
                std::swap(m[c][k], m[piv][k]);
            for (int r = 0; r < 4; r++)
                if (r != c) {
                    double g = m[r][c] / m[c][c];
                    for (int k = c; k < 5; k++)
                        m[r][k] -= g * m[c][k];
                }
        }
        uva->x += m[0][4] / m[0][0];
        uva->y += m[1][4] / m[1][1];
        uvb->x += m[2][4] / m[2][2];
        uvb->y += m[3][4] / m[3][3];
        // Clamping keeps a long step from evaluating outside the surface's parameter range.
        surf_clamp_uv(a, uva);
        surf_clamp_uv(b, uvb);
    }
    return -1;
}

int ssi_var_end_point(const vec3 *p0, const vec3 *d0, surf_obj *a, surf_obj *b, vec3 *pe,
                      vec3 *te, vec2 *uva, vec2 *uvb)
{
    vec3 D = *d0;
    unit(&D);
    // The pair solve first brings the interpolated parameters onto a common point, giving the
    // plane solve a close start.
    if (ssi_point_solve(a, b, uva, uvb) != 0 || ssi_var_plane_solve(*p0, D, a, b, uva, uvb, pe) != 0)
        return -1;
    vec3 na, nb;
    surf_eval(a, SURF_Q_CROSS, uva, &na);
    surf_eval(b, SURF_Q_CROSS, uvb, &nb);
    // The order of the normals fixes the sign, which may oppose the march; ssi_rec_fill_end turns
    // it to match.
    v3_cross(te, &na, &nb);
    unit(te);
    return 0;
}

// Step must point away from the kept piece, since every record from k to that end of the list is
// overwritten. The record count stays the same.
void ssi_rec_fill_end(uint32_t k, int step, const vec3 *pe, const vec3 *te, const vec2 *uva,
                      const vec2 *uvb, double r)
{
    vec3     T = *te;
    ssi_rec *rk = ssi_rec_at(k);
    // Read before the loop, which replaces this record's traced tangent.
    vec3     tk{rk->tangent[0], rk->tangent[1], rk->tangent[2]};
    if (v3_dot(&T, &tk) < 0.0)
        v3_scale(&T, -1.0);
    uint32_t n = ssi_rec_count();
    for (int64_t i = k; i >= 0 && i < (int64_t)n; i += step) {
        ssi_rec *q = ssi_rec_at((uint32_t)i);
        q->point = *pe;
        q->tangent[0] = (float)T.x;
        q->tangent[1] = (float)T.y;
        q->tangent[2] = (float)T.z;
        q->uv1[0] = (float)uva->x;
        q->uv1[1] = (float)uva->y;
        q->uv2[0] = (float)uvb->x;
        q->uv2[1] = (float)uvb->y;
        q->radius = (float)r;
    }
}

/* 1 when some spine record's nearest rail point lies within [t0, t1]. */
static int ssi_var_any_in_range(ssi_fillet_ctx *c, uint32_t n)
{
    double t = c->t0;
    vec3   foot;
    for (uint32_t i = 0; i < n; i++) {
        // Only the first record needs a full search; neighbours lie close together, so each later
        // one is refined from the previous parameter.
        if (i == 0)
            curve_nearest_point(&c->rail, &ssi_rec_at(0)->point, nullptr, CURVE_Q_POINT, &t, &foot, nullptr,
                                tol_world);
        else
            curve_nearest_refine(&c->rail, &ssi_rec_at(i)->point, nullptr, CURVE_Q_POINT, &t, &foot);
        if (c->t0 <= t && t <= c->t1)
            return 1;
    }
    return 0;
}

/* Sets the end flag of every rail end that a spine's end lies beyond: a
** spine started beyond an end runs into the range without ever heading
** out of it there, so the march never flags that end. */
static void ssi_var_ends_beyond(ssi_fillet_ctx *c, uint32_t n)
{
    // Needs n of at least 1, as n - 1 would wrap. The two ends may lie far apart, so each gets a
    // full search.
    for (uint32_t i : {0u, n - 1}) {
        double t = c->t0;
        vec3   foot;
        curve_nearest_point(&c->rail, &ssi_rec_at(i)->point, nullptr, CURVE_Q_POINT, &t, &foot, nullptr, tol_world);
        if (t < c->t0)
            c->start_reached = 1;
        else if (t > c->t1)
            c->end_reached = 1;
    }
}

void ssi_var_trim()
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    uint32_t        n = ssi_rec_count();
    if (!c || n == 0)
        return;
    ssi_var_ends_beyond(c, n);
    if (!(c->start_reached || c->end_reached))
        return;
    /* a spine wholly beyond the rail's ends (a rail away from the fillet)
    ** has no piece to keep: a single record converts to nothing */
    if (!ssi_var_any_in_range(c, n)) {
        ssi_rec_count_set(1);
        return;
    }
    double   t0 = c->t0;
    int      dir = ssi_var_list_dir(&c->rail, &t0);
    // First is the record at the rail's start, whichever way the list runs, and step leads inward
    // from it. With 10 reversed records, first is 9 and step is -1; if record 6 is the first in
    // range, k is 7 and records 7 to 9 are overwritten.
    uint32_t first = dir ? n - 1 : 0, last = dir ? 0 : n - 1;
    int      step = dir ? -1 : 1;
    surf_obj *A = &c->slot[0].obj, *B = &c->slot[1].obj;
    for (int end = 0; end < 2; end++) {
        if (!(end ? c->end_reached : c->start_reached))
            continue;
        double   te = end ? c->t1 : c->t0;
        vec3     P0, D0, PE, TE;
        vec2     uva, uvb;
        uint32_t k;
        curve_eval(&c->rail, CURVE_Q_POINT, &te, &P0);
        curve_eval(&c->rail, CURVE_Q_D1, &te, &D0);
        // Seeds the radius searches at this end, because the march left the slots wherever it
        // stopped.
        c->slot[0].t = c->slot[1].t = te;
        int s = end ? -step : step;
        // If the crossing or the end point cannot be found, this end keeps its traced records and
        // the other end is still handled.
        if (ssi_var_end_cross(end ? last : first, s, &te, &uva, &uvb, &k) != 0)
            continue;
        if (ssi_var_end_point(&P0, &D0, A, B, &PE, &TE, &uva, &uvb) != 0)
            continue;
        double r = 0.0;
        ssi_var_radius(A, &uva, nullptr, &r);
        ssi_rec_fill_end(k, -s, &PE, &TE, &uva, &uvb, r);
    }
}
