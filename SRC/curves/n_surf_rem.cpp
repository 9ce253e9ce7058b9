/*
** n_surf_rem.cpp -- knot removal on NURBS surfaces.
**
** 1. Work is done on u in homogeneous form; v is u of the transposed
**    surface. Whatever way a call ends, the caller gets its surface back in
**    plain form and in its own orientation.
** 2. A knot leaves every row the same number of times: the least that any
**    row allows. Rows are rewritten in place and the net is compacted
**    after each knot, so that the surface is whole again between knots.
** 3. Each row keeps within the curve removal's bound, but removals of
**    neighbouring knots add up: each removal is measured against the
**    surface as it came in, over the spans it can move (by its rows when
**    it is polynomial), and one that goes past the bound removes fewer
**    copies or none.
*/
#include "curves/n_surf_rem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "curves/knot_rem.h"
#include "curves/n_edge.h"
#include "curves/n_knots.h"
#include "framework/evt.h"
#include "framework/mem.h"

/* The bound of the curve removal for a net of this size (plain points). */
static double nurbs_surf_rem_bound(const nurbs_surf *s)
{
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    size_t count = (size_t)s->n_u * s->n_v;
    int    homog = s->state & NURBS_HOMOGENEOUS;
    if (count == 0)
        return 0;
    for (size_t i = 0; i < count; i++) {
        const nurbs_cp &q = s->net[i];
        double          w = homog && q.w != 0 ? q.w : 1.0;
        double          p[3] = {q.x / w, q.y / w, q.z / w};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    double d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    return KNOT_REM_TOL * std::min(1.0, d);
}

/* Largest distance between orig and cur at u, over all of v. A polynomial
** surface is a convex combination of its rows at every v, so how far its
** rows moved bounds how far it moved; a rational one is sampled in v. */
static double nurbs_surf_rem_moved_at(const nurbs_surf *orig, const nurbs_surf *cur, double u)
{
    double dev = 0;
    if (!(orig->flags & NURBS_RATIONAL)) {
        nurbs_curve a, b;
        nurbs_curve_init(&a);
        nurbs_curve_init(&b);
        a.order = orig->order_u;
        a.n     = orig->n_u;
        a.knots = orig->knots_u;
        b.order = cur->order_u;
        b.n     = cur->n_u;
        b.knots = cur->knots_u;
        for (uint32_t j = 0; j < orig->n_v; j++) {
            vec3 P, Q;
            a.cps = orig->net + (size_t)j * orig->n_u;
            b.cps = cur->net + (size_t)j * cur->n_u;
            nurbs_curve_eval(&a, u, 0, &P);
            nurbs_curve_eval(&b, u, 0, &Q);
            dev = std::max(dev, v3_dist(&P, &Q));
        }
        return dev;
    }
    int q = (int)orig->order_v - 1, per_v = 2 * (q + 1);
    for (uint32_t k = (uint32_t)q; k + 1 <= orig->n_v; k++) {
        double v0 = orig->knots_v[k], v1 = orig->knots_v[k + 1];
        if (!(v1 > v0))
            continue;
        for (int jv = 0; jv <= per_v; jv++) {
            double v = v0 + (v1 - v0) * jv / per_v;
            vec3   P, Q;
            nurbs_surf_eval_derivs(orig, u, v, 0, &P);
            nurbs_surf_eval_derivs(cur, u, v, 0, &Q);
            dev = std::max(dev, v3_dist(&P, &Q));
        }
    }
    return dev;
}

/* Largest distance between orig and cur over u in lo..hi, sampled twice
** the order times in every span of orig. */
static double nurbs_surf_rem_moved(const nurbs_surf *orig, const nurbs_surf *cur, double lo,
                                   double hi)
{
    double dev = 0;
    int    p = (int)orig->order_u - 1;
    int    a = nurbs_find_span((int)orig->n_u - 1, p, lo, orig->knots_u);
    int    b = nurbs_find_span((int)orig->n_u - 1, p, hi, orig->knots_u);
    int    per_u = 2 * (p + 1);
    for (int i = a; i <= b; i++) {
        double u0 = std::max(orig->knots_u[i], lo), u1 = std::min(orig->knots_u[i + 1], hi);
        if (!(u1 > u0))
            continue;
        for (int ju = 0; ju <= per_u; ju++)
            dev = std::max(dev, nurbs_surf_rem_moved_at(orig, cur, u0 + (u1 - u0) * ju / per_u));
    }
    return dev;
}

int nurbs_surf_knot_removable(nurbs_surf *surf, double t, uint32_t stride, int span, int mult,
                              nurbs_cp *work)
{
    nurbs_curve c;
    if (nurbs_surf_dir_curve(surf, 0, 0, &c, 1) != 0)
        return 0;
    c.state = surf->state;
    int r = mult;
    for (uint32_t j = 0; j < surf->n_v && r >= 1; j++) {
        uint32_t removed = 0;
        c.cps = surf->net + (size_t)stride * j;
        (void)nurbs_remove_knot(t, r, &c, 0, work, &removed, span, mult);
        r = std::min(r, (int)removed);
    }
    c.cps = nullptr;
    nurbs_curve_free(&c);
    return r;
}

int nurbs_surf_remove_knot_rows(nurbs_surf *surf, double t, int count, uint32_t stride,
                                int span, int mult)
{
    nurbs_curve c;
    if (count < 1 || nurbs_surf_dir_curve(surf, 0, 0, &c, 1) != 0)
        return 0;
    uint32_t n = c.n, nk = c.order + c.n;
    for (uint32_t j = 0; j < surf->n_v; j++) {
        uint32_t removed = 0;
        c.n   = n;
        c.cps = surf->net + (size_t)stride * j;
        memcpy(c.knots, surf->knots_u, nk * sizeof(double));
        /* every row was counted: no bound here, so that all rows drop the
        ** same knots and keep one knot vector */
        (void)nurbs_remove_knot_tol(t, count, &c, DBL_MAX, 1, nullptr, &removed, span, mult);
    }
    efree_any(surf->knots_u);
    surf->knots_u = c.knots;
    surf->n_u     = c.n;
    return 0;
}

void nurbs_surf_net_compact(nurbs_surf *surf, uint32_t stride)
{
    size_t    nu = surf->n_u, nv = surf->n_v;
    nurbs_cp *net = (nurbs_cp *)emalloc((uint32_t)(nu * nv * sizeof(nurbs_cp)));
    for (size_t j = 0; j < nv; j++)
        memcpy(net + j * nu, surf->net + j * stride, nu * sizeof(nurbs_cp));
    efree_any(surf->net);
    surf->net = net;
}

/* Removes t up to limit times from the working form, no further than keeps
** it within bound of orig (invariant 3); the count removed. */
static int nurbs_surf_rem_mended(nurbs_surf *surf, const nurbs_surf *orig, double t, int span,
                                 int mult, int limit, nurbs_cp *work, double bound)
{
    int p = (int)surf->order_u - 1, nk = (int)(surf->order_u + surf->n_u);
    if (span - p < 1 || span >= (int)surf->n_u || surf->knots_u[span] != t)
        return 0;
    uint32_t stride = surf->n_u;
    int      r = std::min(limit, nurbs_surf_knot_removable(surf, t, stride, span, mult, work));
    if (r < 1)
        return 0;
    double   lo = surf->knots_u[std::max(p, span - 2 * p - 1)];
    double   hi = surf->knots_u[std::min(nk - p - 1, span + 2 * p + 1)];
    size_t   net_bytes = (size_t)surf->n_u * surf->n_v * sizeof(nurbs_cp);
    size_t   knot_bytes = (size_t)nk * sizeof(double);
    auto    *keep_net = (nurbs_cp *)emalloc((uint32_t)net_bytes);
    auto    *keep_knots = (double *)emalloc((uint32_t)knot_bytes);
    uint32_t keep_n = surf->n_u;
    memcpy(keep_net, surf->net, net_bytes);
    memcpy(keep_knots, surf->knots_u, knot_bytes);
    for (; r >= 1; r--) {
        nurbs_surf_remove_knot_rows(surf, t, r, stride, span, mult);
        nurbs_surf_net_compact(surf, stride);
        if (nurbs_surf_rem_moved(orig, surf, lo, hi) <= bound)
            break;
        surf->n_u = keep_n;
        memcpy(surf->net, keep_net, net_bytes);
        memcpy(surf->knots_u, keep_knots, knot_bytes);
    }
    efree_any(keep_net);
    efree_any(keep_knots);
    return r;
}

/* Into the working form (invariant 1); *rational when it was plain and rational. */
static void nurbs_surf_rem_enter(nurbs_surf *surf, int transpose, int *rational)
{
    *rational = (surf->flags & NURBS_RATIONAL) && !(surf->state & NURBS_HOMOGENEOUS);
    if (*rational)
        nurbs_surf_homogenise(surf);
    if (transpose)
        nurbs_surf_transpose(surf);
}

static void nurbs_surf_rem_leave(nurbs_surf *surf, int transpose, int rational)
{
    if (transpose)
        nurbs_surf_transpose(surf);
    if (rational)
        nurbs_surf_dehomogenise(surf);
}

/* A copy of the working form to measure against, in the same form. */
static void nurbs_surf_rem_orig(nurbs_surf *orig, const nurbs_surf *surf)
{
    nurbs_surf_copy(orig, surf);
    orig->state = surf->state;
}

int nurbs_surf_remove_knot_list(nurbs_surf *surf, int dir, const knot_list *list,
                                nurbs_progress_fn progress, void *progress_arg)
{
    if (list->count == 0)
        return 0;
    double bound = nurbs_surf_rem_bound(surf);
    int    rational;
    nurbs_surf_rem_enter(surf, dir == 1, &rational);
    nurbs_surf orig;
    nurbs_surf_rem_orig(&orig, surf);
    auto *work = (nurbs_cp *)emalloc((uint32_t)(surf->n_u * sizeof(nurbs_cp)));
    int   rc = 0, R = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        if (check_abort()) {
            rc = -1;
            break;
        }
        if (progress)
            progress((double)i / list->count * 100.0, progress_arg);
        /* earlier removals shortened the knot vector */
        int span = (int)list->spans[i] - R;
        int m    = (int)list->mults[i];
        R += nurbs_surf_rem_mended(surf, &orig, list->values[i], span, m, m, work, bound);
    }
    efree_any(work);
    nurbs_surf_free(&orig);
    nurbs_surf_rem_leave(surf, dir == 1, rational);
    return rc;
}

int nurbs_surf_remove_knots_dir(nurbs_surf *surf, int dir)
{
    knot_list list{};
    list.min_mult = 1;
    if (knot_list_of_surf(surf, &list, dir) != 0) {
        knot_list_free(&list);
        return -1;
    }
    int rc = nurbs_surf_remove_knot_list(surf, dir, &list, nullptr, nullptr);
    knot_list_free(&list);
    return rc;
}

int nurbs_surf_remove_knots(nurbs_surf *surf)
{
    int rc = nurbs_surf_remove_knots_dir(surf, 0);
    if (rc != 0)
        return rc;
    return nurbs_surf_remove_knots_dir(surf, 1);
}

int nurbs_surf_remove_knot(nurbs_surf *surf, double t, int transpose, int max_count,
                           uint32_t *removed)
{
    *removed = 0;
    double bound = nurbs_surf_rem_bound(surf);
    int    rational;
    nurbs_surf_rem_enter(surf, transpose == 1, &rational);
    int p = (int)surf->order_u - 1, mult = 0;
    int span = nurbs_find_span((int)surf->n_u - 1, p, t, surf->knots_u);
    for (int i = span; i >= 0 && surf->knots_u[i] == t; i--)
        mult++;
    if (mult > 0) {
        nurbs_surf orig;
        nurbs_surf_rem_orig(&orig, surf);
        auto *work = (nurbs_cp *)emalloc((uint32_t)(surf->n_u * sizeof(nurbs_cp)));
        int   limit = max_count > 0 ? std::min(max_count, mult) : mult;
        *removed = (uint32_t)nurbs_surf_rem_mended(surf, &orig, t, span, mult, limit, work, bound);
        efree_any(work);
        nurbs_surf_free(&orig);
    }
    nurbs_surf_rem_leave(surf, transpose == 1, rational);
    return 0;
}
