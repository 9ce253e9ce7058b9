/*
** knot_rem.cpp -- knot removal on the four-dimensional control points as
** stored, with an applying mode and a counting mode, and elevation by
** several degrees.
**
** Removal of a knot of multiplicity s whose last occurrence is at index r
** recomputes the points from both ends of the affected stretch towards the
** middle; the knot may go when the two ends meet within the bound. A failed
** step writes nothing back, earlier steps stand.
*/
#include "curves/knot_rem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "curves/n_knots.h"
#include "framework/mem.h"

static constexpr double KR_ZERO = 1e-8;   /* a vanishing removal coefficient */

void nurbs_removal_tol(int n, const nurbs_cp *P, double *tol_out, int *varies_out)
{
    double wmin = DBL_MAX, dmax = DBL_MIN;
    int    varies = 0;
    for (int i = 0; i < n; i++) {
        if (P[i].w < wmin)
            wmin = P[i].w;
        double len = std::sqrt(P[i].x * P[i].x + P[i].y * P[i].y + P[i].z * P[i].z);
        if (len > dmax)
            dmax = len;
        if (i > 0 && P[i].w != P[i - 1].w)
            varies = 1;
    }
    if (wmin == DBL_MAX || dmax == DBL_MIN)
        *tol_out = KNOT_REM_TOL;
    else
        *tol_out = KNOT_REM_TOL / (1.0 + dmax) * wmin;
    *varies_out = varies;
}

/* The extent of the polygon: its box's diagonal, of the plain points. */
static double knot_rem_extent(const nurbs_curve *c)
{
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    int    homog = c->state & NURBS_HOMOGENEOUS;
    for (uint32_t i = 0; i < c->n; i++) {
        const nurbs_cp &q = c->cps[i];
        double          w = homog && q.w != 0 ? q.w : 1.0;
        double          p[3] = {q.x / w, q.y / w, q.z / w};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    if (c->n == 0)
        return 0;
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

double nurbs_removal_bound(const nurbs_curve *c)
{
    return KNOT_REM_TOL * std::min(1.0, knot_rem_extent(c));
}

/* The bound on the four-dimensional points that keeps the curve within
** nurbs_removal_bound: smaller for a rational curve whose weights vary. */
static double knot_rem_point_tol(const nurbs_curve *c)
{
    double tol = KNOT_REM_TOL;
    if (c->flags & NURBS_RATIONAL) {
        double rt;
        int    varies;
        nurbs_removal_tol((int)c->n, c->cps, &rt, &varies);
        if (varies)
            tol = rt;
    }
    return tol * std::min(1.0, knot_rem_extent(c));
}

int nurbs_remove_knot(double u, int count, nurbs_curve *c, int apply, nurbs_cp *buffer,
                      uint32_t *removed, int r, int s)
{
    return nurbs_remove_knot_tol(u, count, c, knot_rem_point_tol(c), apply, buffer, removed, r,
                                 s);
}

/* Largest distance between the curve as it was and as it is, sampled over
** the spans around knot index r of the knots before the removal (lo..hi),
** where a removal there can have moved it. */
static double knot_rem_moved(const nurbs_curve *orig, const nurbs_curve *c, double lo, double hi)
{
    double dev = 0;
    int    p   = (int)orig->order - 1;
    int    a   = nurbs_find_span((int)orig->n - 1, p, lo, orig->knots);
    int    b   = nurbs_find_span((int)orig->n - 1, p, hi, orig->knots);
    int    per = 2 * (p + 1);
    for (int i = a; i <= b; i++) {
        double t0 = std::max(orig->knots[i], lo), t1 = std::min(orig->knots[i + 1], hi);
        if (!(t1 > t0))
            continue;
        for (int j = 0; j <= per; j++) {
            double t = t0 + (t1 - t0) * j / per;
            vec3   P, Q;
            nurbs_curve_eval(orig, t, 0, &P);
            nurbs_curve_eval(c, t, 0, &Q);
            double dx = P.x - Q.x, dy = P.y - Q.y, dz = P.z - Q.z;
            dev = std::max(dev, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    return dev;
}

/* 1 when an interior knot occurs twice or more. */
static int knots_have_multiple(const nurbs_curve *c)
{
    for (uint32_t i = c->order; i + 1 < c->n; i++)
        if (c->knots[i] == c->knots[i + 1])
            return 1;
    return 0;
}

int nurbs_remove_knots(nurbs_curve *c, int count)
{
    if (!knots_have_multiple(c))
        return 0;   /* nothing to offer: no list, no copies */
    knot_list l{};
    l.min_mult = 1;
    if (knot_list_build(c, &l) != 0) {
        knot_list_free(&l);
        return -1;
    }
    if (l.count == 0)
        return 0;
    /* Each removal keeps within the bound of the curve it starts from;
    ** removals of neighbouring knots add up. Every removal is therefore
    ** measured against the curve as it came in, and one that takes it
    ** beyond the bound removes fewer copies or none. */
    nurbs_curve orig, keep;
    nurbs_curve_copy(&orig, c);
    double bound = nurbs_removal_bound(c);
    int    rational = (c->flags & NURBS_RATIONAL) && !(c->state & NURBS_HOMOGENEOUS);
    if (rational)
        nurbs_homogenise(c);
    int p = (int)c->order - 1, R = 0;
    for (uint32_t i = 0; i < l.count; i++) {
        int    r  = (int)l.spans[i] - R;
        int    nk = (int)(c->order + c->n);
        double lo = c->knots[std::max(p, r - 2 * p - 1)];
        double hi = c->knots[std::min(nk - p - 1, r + 2 * p + 1)];
        int    want = count;
        while (want >= 0) {
            uint32_t removed = 0;
            nurbs_curve_copy(&keep, c);
            /* a knot asked more often than it occurs, or one that will not
            ** go, stays as it is */
            (void)nurbs_remove_knot(l.values[i], want, c, 1, nullptr, &removed, r,
                                    (int)l.mults[i]);
            if (removed == 0 || knot_rem_moved(&orig, c, lo, hi) <= bound) {
                R += (int)removed;
                nurbs_curve_free(&keep);
                break;
            }
            nurbs_curve_free(c);
            *c   = keep;
            want = (int)removed - 1;
            if (want == 0)
                break;
        }
    }
    if (rational)
        nurbs_dehomogenise(c);
    nurbs_curve_free(&orig);
    knot_list_free(&l);
    return 0;
}

int nurbs_remove_knot_tol(double u, int count, nurbs_curve *c, double tol, int apply,
                          nurbs_cp *buffer, uint32_t *removed, int r, int s)
{
    *removed = 0;
    if (u == c->t0 || u == c->t1 || count > s)
        return -1;
    if (count == 0)
        count = s;
    if (count < 1)
        return 0;
    int p = (int)c->order - 1, N = (int)c->n - 1;
    /* Only an interior knot has points on both sides of its stretch; an
    ** index outside would read past the arrays. */
    if (r - p < 1 || r - s + 1 > N || s > p + 1 || c->knots[r] != u)
        return -1;
    nurbs_remove_knot_core(N, p, c->knots, c->cps, u, r, s, count, removed, tol, apply, buffer);
    if (apply)
        c->n -= *removed;
    return 0;
}

static void kr_sub_scaled(nurbs_cp *out, const nurbs_cp *P, double f, const nurbs_cp *T,
                          double div)
{
    out->x = (P->x - f * T->x) / div;
    out->y = (P->y - f * T->y) / div;
    out->z = (P->z - f * T->z) / div;
    out->w = (P->w - f * T->w) / div;
}

int nurbs_remove_knot_core(int N, int p, double *U, nurbs_cp *P, double u, int r, int s,
                           int count, uint32_t *removed, double tol, int apply,
                           nurbs_cp *buffer)
{
    int m = N + p + 1, ord = p + 1;
    int fout = (2 * r - s - p) / 2, last = r - s, first = r - p;

    nurbs_cp *W = P, *own = nullptr;
    if (!apply) {
        W = buffer;
        if (!W)
            W = own = (nurbs_cp *)emalloc((uint32_t)((N + 1) * sizeof(nurbs_cp)));
        memcpy(W, P, (size_t)(N + 1) * sizeof(nurbs_cp));
    }
    nurbs_cp temp[2 * NURBS_MAX_ORDER + 2];
    int      t;
    for (t = 0; t < count; t++) {
        int off  = first - 1;
        temp[0]  = W[off];
        temp[last + 1 - off] = W[last + 1];
        int i = first, j = last, ii = 1, jj = last - off;
        while (j - i > t) {
            double ai = (u - U[i]) / (U[i + ord + t] - U[i]);
            double aj = (u - U[j - t]) / (U[j + ord] - U[j - t]);
            /* the two guards keep a vanishing coefficient from dividing */
            if (ai < KR_ZERO)
                temp[ii] = temp[ii - 1];
            else
                kr_sub_scaled(&temp[ii], &W[i], 1.0 - ai, &temp[ii - 1], ai);
            if (std::fabs(aj - 1.0) < KR_ZERO)
                temp[jj] = temp[jj + 1];
            else
                kr_sub_scaled(&temp[jj], &W[j], aj, &temp[jj + 1], 1.0 - aj);
            i++;
            ii++;
            j--;
            jj--;
        }
        int removable;
        if (j - i < t) {
            removable = nurbs_cp_dist4(&temp[ii - 1], &temp[jj + 1]) <= tol;
        } else {
            double   ai = (u - U[i]) / (U[i + ord + t] - U[i]);
            nurbs_cp q  = {ai * temp[ii + t + 1].x + (1.0 - ai) * temp[ii - 1].x,
                           ai * temp[ii + t + 1].y + (1.0 - ai) * temp[ii - 1].y,
                           ai * temp[ii + t + 1].z + (1.0 - ai) * temp[ii - 1].z,
                           ai * temp[ii + t + 1].w + (1.0 - ai) * temp[ii - 1].w};
            removable   = nurbs_cp_dist4(&W[i], &q) <= tol;
        }
        if (!removable)
            break;
        i = first;
        j = last;
        while (j - i > t) {
            W[i] = temp[i - off];
            W[j] = temp[j - off];
            i++;
            j--;
        }
        first--;
        last++;
    }
    *removed = (uint32_t)t;

    if (!apply) {
        efree_any(own);
        return -1;
    }
    if (t == 0)
        return -1;
    for (int k = r + 1; k <= m; k++)
        U[k - t] = U[k];
    int j = fout, i = fout;
    for (int k = 1; k < t; k++) {
        if (k % 2 == 1)
            i++;
        else
            j--;
    }
    for (int k = i + 1; k <= N; k++)
        W[j++] = W[k];
    return 0;
}

int nurbs_elevate(nurbs_curve *c, int k)
{
    if (k <= 0)
        return 0;
    int rational = c->flags & NURBS_RATIONAL;
    if (rational)
        nurbs_homogenise(c);
    for (int i = 0; i < k; i++) {
        /* a failing step leaves the curve as the last good step made it,
        ** still homogeneous when rational (its state word says so) */
        if (nurbs_elevate1(c) != 0)
            return -1;
    }
    if (rational)
        nurbs_dehomogenise(c);
    return 0;
}

int nurbs_match_orders(nurbs_curve *a, nurbs_curve *b)
{
    if (a->order == b->order)
        return 0;
    if (b->order < a->order && nurbs_elevate(b, (int)(a->order - b->order)) != 0)
        return -1;
    if (b->order > a->order && nurbs_elevate(a, (int)(b->order - a->order)) != 0)
        return -1;
    return 0;
}
