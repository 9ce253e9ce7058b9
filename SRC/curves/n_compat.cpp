/*
** n_compat.cpp -- curve comparison, knot-vector merging, orientation, trim
** and the mean cross-edge speed of a surface. None keeps state; arrays come
** from the per-command pool.
*/
#include "curves/n_compat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/knot_util.h"
#include "display/math_consts.h"
#include "framework/mem.h"

static vec3 nurbs_leg(const nurbs_cp *p, int i)
{
    return vec3{p[i + 1].x - p[i].x, p[i + 1].y - p[i].y, p[i + 1].z - p[i].z};
}

static double nurbs_len(const vec3 &v)
{
    return std::sqrt(v3_dot(&v, &v));
}

int nurbs_curve_congruent(const nurbs_curve *a, const nurbs_curve *b, double tol, int options)
{
    if (a->n != b->n || a->order != b->order)
        return -1;
    int k = (int)a->order, n = (int)a->n;
    if (k < 1 || n < 1)
        return -1;
    double a0 = a->knots[k - 1], a1 = a->knots[n];
    /* knots are parameters: their tolerance follows the range, not the size */
    double ktol = nurbs_knot_tol(a0, a1, tol);
    std::vector<double> kb(b->knots, b->knots + n + k);
    if (!(std::fabs(kb[(size_t)k - 1] - a0) <= ktol && std::fabs(kb[(size_t)n] - a1) <= ktol)) {
        if (knot_reparam(kb.data(), k, n, nullptr, nullptr, a0, a1) != 0)
            return -1;
    }
    for (int i = k - 1; i <= n; i++)
        if (!(std::fabs(a->knots[i] - kb[(size_t)i]) <= ktol))
            return -1;

    const nurbs_cp *P = a->cps, *Q = b->cps;
    for (int i = 0; i < n; i++)
        if (P[i].w != Q[i].w)
            return 0;
    /* Lengths of legs are compared within tol and the angles between
    ** neighbouring legs through their dot products within tol times the
    ** longer leg, so that the test means the same at every size; with the
    ** translation option every leg must be the same vector (a leg turned
    ** half round has no cross product, and the first legs count too). */
    for (int i = 0; i + 1 < n; i++) {
        vec3 la = nurbs_leg(P, i), lb = nurbs_leg(Q, i);
        if (!(std::fabs(nurbs_len(la) - nurbs_len(lb)) <= tol))
            return 0;
        if (options & NURBS_CONGRUENT_TRANSLATE) {
            vec3 d = {la.x - lb.x, la.y - lb.y, la.z - lb.z};
            if (!(nurbs_len(d) <= tol))
                return 0;
        }
        if (i == 0)
            continue;
        vec3   pa = nurbs_leg(P, i - 1), pb = nurbs_leg(Q, i - 1);
        double scale = std::max(nurbs_len(pa), nurbs_len(la));
        if (!(std::fabs(v3_dot(&pa, &la) - v3_dot(&pb, &lb)) <= tol * scale))
            return 0;
    }
    return 1;
}

/* The values from p on that lie within tol of knots[p], up to index e. */
static int knot_run(const double *knots, int p, int e, double tol)
{
    int q = p;
    while (q <= e && knots[q] - knots[p] <= tol)
        q++;
    return q - p;
}

int knot_vector_merge(const double *knots_a, int count_a, int degree_a, const double *knots_b,
                      int count_b, int degree_b, double tol, double **merged, int *merged_count)
{
    (void)tol;
    *merged       = nullptr;
    *merged_count = 0;
    int m = std::max(degree_a, degree_b) + 1;
    if (degree_a < 0 || degree_b < 0 || count_a < 2 * (degree_a + 1) ||
        count_b < 2 * (degree_b + 1))
        return -1;
    /* SURFPARAMTOL at the size of the knot range, as insertion takes it, so
    ** that on a short range distinct knots stay apart. */
    double lo = std::min(knots_a[degree_a], knots_b[degree_b]);
    double hi = std::max(knots_a[count_a - degree_a - 1], knots_b[count_b - degree_b - 1]);
    double ptol = nurbs_knot_tol(lo, hi, surf_param_tol);

    const double *big = degree_a > degree_b ? knots_a : knots_b;
    int           nbig = degree_a > degree_b ? count_a : count_b;
    int           ia = degree_a + 1, ea = count_a - degree_a - 2;
    int           ib = degree_b + 1, eb = count_b - degree_b - 2;
    int           total = 2 * m + (ea - ia + 1) + (eb - ib + 1);
    double       *out = (double *)emalloc((uint32_t)(total * sizeof(double)));
    if (!out)
        return -1;
    int x = 0;
    for (int i = 0; i < m; i++)
        out[x++] = big[i];
    while (ia <= ea || ib <= eb) {
        int ra = ia <= ea ? knot_run(knots_a, ia, ea, ptol) : 0;
        int rb = ib <= eb ? knot_run(knots_b, ib, eb, ptol) : 0;
        if (ra && rb && std::fabs(knots_a[ia] - knots_b[ib]) < ptol) {
            const double *src = ra > rb ? knots_a + ia : knots_b + ib;
            int           r   = std::max(ra, rb);
            for (int j = 0; j < r; j++)
                out[x++] = src[j];
            ia += ra;
            ib += rb;
        } else if (ra && (!rb || knots_a[ia] < knots_b[ib])) {
            for (int j = 0; j < ra; j++)
                out[x++] = knots_a[ia + j];
            ia += ra;
        } else {
            for (int j = 0; j < rb; j++)
                out[x++] = knots_b[ib + j];
            ib += rb;
        }
    }
    for (int i = nbig - m; i < nbig; i++)
        out[x++] = big[i];
    *merged       = out;
    *merged_count = x;
    return 0;
}

int nurbs_curve_is_reversed(const nurbs_curve *a, const nurbs_curve *b, double tol)
{
    if (a->n < 1 || b->n < 1 || a->order < 1 || b->order < 1)
        return 0;
    const nurbs_cp *as = &a->cps[0], *ae = &a->cps[a->n - 1];
    const nurbs_cp *bs = &b->cps[0], *be = &b->cps[b->n - 1];
    double d_same = nurbs_pt_dist(ae, be) + nurbs_pt_dist(as, bs);
    double d_opp  = nurbs_pt_dist(as, be) + nurbs_pt_dist(ae, bs);
    double diff   = d_same - d_opp;
    if (diff >= tol)
        return 1;
    if (std::fabs(diff) < tol) {
        /* The ends tie (closed curves, for instance): the directions decide.
        ** b's start tangent and its end tangent run backwards are both
        ** measured against a's start tangent and the nearer wins: at the
        ** seam of a closed curve with a corner, b's start tangent alone says
        ** nothing about a's start. Without a winner the start tangents'
        ** dot product decides. */
        vec3 da[2], db[2], de[2];
        nurbs_curve_eval(a, a->knots[a->order - 1], 1, da);
        nurbs_curve_eval(b, b->knots[b->order - 1], 1, db);
        nurbs_curve_eval(b, b->knots[b->n], 1, de);
        double la = nurbs_len(da[1]), ls = nurbs_len(db[1]), le = nurbs_len(de[1]);
        if (la > 0 && ls > 0 && le > 0) {
            double c_start = v3_dot(&da[1], &db[1]) / (la * ls);
            double c_back  = -v3_dot(&da[1], &de[1]) / (la * le);
            if (c_back != c_start)
                return c_back > c_start;
        }
        if (v3_dot(&da[1], &db[1]) < 0)
            return 1;
    }
    return 0;
}

int nurbs_curve_orient_like(const nurbs_curve *a, nurbs_curve *b, double tol)
{
    int r = nurbs_curve_is_reversed(a, b, tol);
    if (r)
        nurbs_curve_reverse(b);
    return r;
}

/* Replaces c by one piece of its split at t; c stays whole when the split
** fails. */
static int nurbs_trim_at(nurbs_curve *c, double t, int keep_right, double tol)
{
    nurbs_curve left, right;
    nurbs_curve_init(&left);
    nurbs_curve_init(&right);
    if (nurbs_curve_split(t, c, keep_right ? nullptr : &left, keep_right ? &right : nullptr,
                          tol) != 0)
        return -1;
    nurbs_curve_free(c);
    *c = keep_right ? right : left;
    return 0;
}

int nurbs_curve_trim(nurbs_curve *c, double a, double b, double tol)
{
    (void)nurbs_trim_at(c, a, 1, tol);
    return nurbs_trim_at(c, b, 0, tol);
}

int nurbs_surf_edge_cross_mean(const nurbs_surf *s, int edge, double *out)
{
    if (edge < 10 || edge > 13)
        return -1;
    int           along_v = edge <= 11;
    const double *knots   = along_v ? s->knots_v : s->knots_u;
    int           k       = (int)(along_v ? s->order_v : s->order_u);
    int           n       = (int)(along_v ? s->n_v : s->n_u);
    double       *dist    = nullptr;
    int           nd      = 0;
    if (knot_distinct_range(knots, k, n + k, &dist, &nd) != 0)
        return -1;
    double sum = 0;
    for (int i = 0; i < nd; i++) {
        double u = dist[i], v = dist[i];
        if (edge == 10)
            u = s->u_range[0];
        else if (edge == 11)
            u = s->u_range[1];
        else if (edge == 12)
            v = s->v_range[0];
        else
            v = s->v_range[1];
        vec3 d[4];   /* S, Sv, Su, Suv */
        nurbs_surf_eval_derivs(s, u, v, 1, d);
        sum += nurbs_len(along_v ? d[2] : d[1]);
    }
    efree_any(dist);
    *out = nd > 0 ? sum / nd : 0.0;
    return 0;
}
