/*
** knot_avg.cpp -- the pieces of knot averaging over a set of curves.
**
** Invariants:
** 1. A cleaned curve has no two interior knots within tol of each other
**    nor within tol of an end of its range; so each curve has at most one
**    knot in a group, and moving a group onto its first value keeps every
**    curve's knots in order.
** 2. After knot_avg_apply a curve's knot in a group equals the group value
**    exactly, so knot_avg_curve_inserts finds it by equality.
*/
#include "curves/knot_avg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "curves/knot_rem.h"
#include "curves/n_compat.h"
#include "curves/n_join.h"
#include "curves/n_knots.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/size_ary.h"

/* Turning angle of the polygon at the knot whose group ends at index s. */
static double knot_avg_turn(const nurbs_curve *c, int s)
{
    int k = s - (int)c->order + 1;
    if (k < 1 || k + 1 >= (int)c->n)
        return 0;
    /* the plain points, also while the curve is homogeneous */
    vec3 P[3];
    for (int j = 0; j < 3; j++) {
        const nurbs_cp &q = c->cps[k - 1 + j];
        double w = (c->state & NURBS_HOMOGENEOUS) && q.w != 0 ? q.w : 1.0;
        P[j]     = vec3{q.x / w, q.y / w, q.z / w};
    }
    vec3 a = {P[1].x - P[0].x, P[1].y - P[0].y, P[1].z - P[0].z};
    vec3 b = {P[2].x - P[1].x, P[2].y - P[1].y, P[2].z - P[1].z};
    double la = std::sqrt(v3_dot(&a, &a)), lb = std::sqrt(v3_dot(&b, &b));
    if (la <= 0 || lb <= 0)
        return 0;
    return std::acos(std::clamp(v3_dot(&a, &b) / (la * lb), -1.0, 1.0));
}

/* 1 when the polygon turns less at the kept knot (s_k) than at knot i. */
static int knot_avg_prev_flatter(const nurbs_curve *c, int s_i, int s_k)
{
    return knot_avg_turn(c, s_k) < knot_avg_turn(c, s_i);
}

/* Merging removes a knot that lies within tol of another knot or of a
** range end; the knot is not removable, so the equations of the new points
** disagree. The textbook removal solves them from both ends and meets in
** the middle, and a sweep that passes the close neighbour divides by the
** tiny knot distance: curves were thrown many sizes away. Here both sweeps
** run the whole stretch and the equation left over is the one where the
** two meet with the smallest misfit: the move is that misfit, the range's
** end points stay. One copy of the knot ending at span goes. */
static int knot_avg_remove_one(nurbs_curve *c, int span)
{
    int     p = (int)c->order - 1, n = (int)c->n, nk = n + p + 1;
    double *U = c->knots;
    double  u = U[span];
    int     s = 0;
    for (int j = span; j >= 0 && U[j] == u; j--)
        s++;
    int first = span - p, last = span - s;
    if (first < 1 || last + 1 > n - 1 || last < first)
        return 0;
    /* L[i - first + 1] and R[i - first + 1] are new point i for i in
    ** first - 1 .. last, from the left and from the right */
    nurbs_cp L[2 * NURBS_MAX_ORDER + 2], R[2 * NURBS_MAX_ORDER + 2];
    int      cnt = last - first + 2;
    auto alpha   = [&](int i) { return (u - U[i]) / (U[i + p + 1] - U[i]); };
    auto lin     = [](const nurbs_cp &P, double a, const nurbs_cp &Q, double d) {
        return nurbs_cp{(P.x - a * Q.x) / d, (P.y - a * Q.y) / d, (P.z - a * Q.z) / d,
                        (P.w - a * Q.w) / d};
    };
    L[0] = R[0] = c->cps[first - 1];
    L[cnt - 1] = R[cnt - 1] = c->cps[last + 1];
    for (int i = first; i < last; i++) {   /* equation i gives point i */
        double a = alpha(i);
        L[i - first + 1] = a != 0 ? lin(c->cps[i], 1 - a, L[i - first], a) : L[i - first];
    }
    for (int i = last; i > first; i--) {   /* equation i gives point i - 1 */
        double a = alpha(i);
        R[i - first] = a != 1 ? lin(c->cps[i], a, R[i - first + 1], 1 - a) : R[i - first + 1];
    }
    /* cut k: points before k from the left, k on from the right; equation k
    ** is left over */
    int    best = first;
    double best_d = -1;
    for (int k = first; k <= last; k++) {
        double   a = alpha(k);
        nurbs_cp q = {a * R[k - first + 1].x + (1 - a) * L[k - first].x,
                      a * R[k - first + 1].y + (1 - a) * L[k - first].y,
                      a * R[k - first + 1].z + (1 - a) * L[k - first].z,
                      a * R[k - first + 1].w + (1 - a) * L[k - first].w};
        double d = nurbs_cp_dist4(&c->cps[k], &q);
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best   = k;
        }
    }
    for (int i = first; i < last; i++)
        c->cps[i] = i < best ? L[i - first + 1] : R[i - first + 1];
    memmove(c->cps + last, c->cps + last + 1, (size_t)(n - last - 1) * sizeof(nurbs_cp));
    memmove(U + span, U + span + 1, (size_t)(nk - span - 1) * sizeof(double));
    c->n = (uint32_t)(n - 1);
    return 1;
}

/* times copies of the knot ending at span, one by one. */
static uint32_t knot_avg_remove(nurbs_curve *c, int times, int span)
{
    uint32_t removed = 0;
    for (int j = 0; j < times && knot_avg_remove_one(c, span); j++, span--)
        removed++;
    return removed;
}

void knot_avg_clean(nurbs_curve *c, double tol)
{
    knot_list l{};
    l.min_mult = 0;
    if (knot_list_build(c, &l) != 0 || l.count == 0) {
        knot_list_free(&l);
        return;
    }
    int rational = c->flags & NURBS_RATIONAL;
    if (rational)
        nurbs_homogenise(c);
    double t0 = c->knots[c->order - 1], t1 = c->knots[c->n];
    struct {
        double value;
        int    m, s, r;
        int    at_start;
    } K = {t0, 0, 0, 0, 1};
    int R = 0;
    for (uint32_t i = 0; i < l.count; i++) {
        double v = l.values[i];
        int    m = (int)l.mults[i], s = (int)l.spans[i];
        if (v - K.value > tol) {
            K = {v, m, s, R, 0};
            continue;
        }
        if (K.at_start) {
            R += (int)knot_avg_remove(c, m, s - R);
            continue;
        }
        int cnt = std::min(K.m, m);
        if (K.m < m || (K.m == m && m == (int)c->order - 1 &&
                        knot_avg_prev_flatter(c, s - R, K.s - K.r))) {
            int got = (int)knot_avg_remove(c, cnt, K.s - K.r);
            R += got;
            if (got < cnt) {   /* the kept knot would not go: no merge */
                K = {v, m, s, R, 0};
                continue;
            }
            /* knot i's entries now end at s - R; they take the kept value,
            ** and the merged knot is the kept one for the rest of the
            ** cluster: its value, knot i's multiplicity and place */
            int last = s - R;
            for (int j = last - m + 1; j <= last; j++)
                c->knots[j] = K.value;
            K.m = m;
            K.s = s;
            K.r = R;
        } else {
            R += (int)knot_avg_remove(c, cnt, s - R);
        }
    }
    if (!K.at_start && t1 - K.value <= tol)
        knot_avg_remove(c, K.m, K.s - K.r);
    if (rational)
        nurbs_dehomogenise(c);
    knot_list_free(&l);
}

int knot_avg_raise_orders(nurbs_curve *curves, int n)
{
    if (n < 2)
        return 0;
    uint32_t top = 0;
    for (int i = 0; i < n; i++)
        top = std::max(top, curves[i].order);
    for (int i = 0; i < n; i++) {
        if (curves[i].order < top) {
            int rc = nurbs_elevate(&curves[i], (int)(top - curves[i].order));
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

void knot_avg_orient(nurbs_curve *curves, int n)
{
    for (int i = 1; i < n; i++)
        nurbs_curve_orient_like(&curves[i - 1], &curves[i], tol_world);
}

/* Gauss-Legendre nodes and weights of the curve object's arc-length table:
** per span three equal pieces, five nodes each (the middle one listed once
** with its weight halved, as the sum takes it twice). */
static const double KA_X[3] = {0.0, 0.53846931010568, 0.90617984593866};
static const double KA_W[3] = {0.28444444444444, 0.47862867049937, 0.23692688505618};
enum { KA_NODES = 15, KA_LAG_MAX = 6 };

/* The derivative of a polynomial span is a polynomial of degree p - 1: its
** values at p Chebyshev points of the span give it at the fifteen nodes
** through fixed Lagrange weights, so each span costs p de Boor evaluations
** instead of fifteen. Weights by degree, node, point; p <= KA_LAG_MAX. */
struct ka_lagrange {
    double sig[KA_LAG_MAX + 1][KA_LAG_MAX];
    double w[KA_LAG_MAX + 1][KA_NODES][KA_LAG_MAX];
    ka_lagrange()
    {
        double node[KA_NODES];
        int    k = 0;
        for (int piece = 0; piece < 3; piece++) {
            double m = (piece + 0.5) / 3, r = 0.5 / 3;
            for (int i = 0; i < 3; i++)
                for (int sg = -1; sg <= 1; sg += 2) {
                    if (i == 0 && sg > 0)
                        break;
                    node[k++] = m + sg * KA_X[i] * r;
                }
        }
        for (int p = 1; p <= KA_LAG_MAX; p++) {
            for (int j = 0; j < p; j++)
                sig[p][j] = p == 1 ? 0.5 : 0.5 - 0.5 * std::cos(std::acos(-1.0) * (2 * j + 1) / (2 * p));
            for (int n = 0; n < KA_NODES; n++)
                for (int j = 0; j < p; j++) {
                    double l = 1.0;
                    for (int i = 0; i < p; i++)
                        if (i != j)
                            l *= (node[n] - sig[p][i]) / (sig[p][j] - sig[p][i]);
                    w[p][n][j] = l;
                }
        }
    }
};

/* The derivative at t of a polynomial span s, from its p derivative
** points q, by de Boor's rule; inv holds the reciprocal knot spans of
** its steps (row l, column j), formed once per span. */
static vec3 ka_deriv_at(const double *u, int s, int p, const vec3 *q,
                        const double (*inv)[NURBS_MAX_ORDER], double t)
{
    vec3 e[NURBS_MAX_ORDER];
    std::copy(q, q + p, e);
    for (int l = 1; l < p; l++)
        for (int j = p - 1; j >= l; j--) {
            double al = (t - u[s - p + j + 1]) * inv[l][j];
            e[j] = {e[j - 1].x + al * (e[j].x - e[j - 1].x), e[j - 1].y + al * (e[j].y - e[j - 1].y),
                    e[j - 1].z + al * (e[j].z - e[j - 1].z)};
        }
    return e[p - 1];
}

/* The length of one curve over its knot range by the rule above (the
** same measure as the curve object's table, without building a table or
** an object whose evaluations also give the second derivative). */
static double knot_avg_arclen(const nurbs_curve *c)
{
    static const ka_lagrange LAG;
    int    p = (int)c->order - 1, last = (int)c->n - 1;
    double run = 0.0;
    if (p < 0 || last < p)
        return 0.0;
    /* A polynomial curve's derivative is a B-spline of one degree less:
    ** its p points for the span are formed once. */
    const bool    plain = !(c->flags & NURBS_RATIONAL) && p >= 1;
    const bool    lagr  = plain && p <= KA_LAG_MAX;
    const double *u     = c->knots;
    for (int s = p; s <= last; s++) {
        double a = u[s], b = u[s + 1];
        if (!(b > a))
            continue;
        vec3   q[NURBS_MAX_ORDER], dv[KA_LAG_MAX];
        double inv[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
        if (plain) {
            for (int j = 0; j < p; j++) {
                int    g = s - p + j;
                double f = p / (u[g + p + 1] - u[g + 1]);
                const nurbs_cp &P0 = c->cps[g], &P1 = c->cps[g + 1];
                q[j] = {f * (P1.x - P0.x), f * (P1.y - P0.y), f * (P1.z - P0.z)};
            }
            for (int l = 1; l < p; l++)
                for (int j = p - 1; j >= l; j--) {
                    int g     = s - p + j + 1;   /* knot index of the derivative's span */
                    inv[l][j] = 1.0 / (u[g + p - l] - u[g]);
                }
        }
        if (lagr)
            for (int j = 0; j < p; j++)
                dv[j] = ka_deriv_at(u, s, p, q, inv, a + LAG.sig[p][j] * (b - a));
        double h = (b - a) / 3;
        int    node = 0;
        for (int k = 0; k < 3; k++) {
            double x0 = a + k * h, x1 = k == 2 ? b : a + (k + 1) * h;
            double m = 0.5 * (x0 + x1), r = 0.5 * (x1 - x0), sum = 0.0;
            for (int i = 0; i < 3; i++) {
                for (int sg = -1; sg <= 1; sg += 2) {
                    if (i == 0 && sg > 0)
                        break;   /* the middle node once, weighted twice */
                    vec3 d;
                    if (lagr) {
                        const double *lw = LAG.w[p][node];
                        d                = {0, 0, 0};
                        for (int j = 0; j < p; j++)
                            d = {d.x + lw[j] * dv[j].x, d.y + lw[j] * dv[j].y, d.z + lw[j] * dv[j].z};
                    } else {
                        double t = m + sg * KA_X[i] * r;
                        if (plain) {
                            d = ka_deriv_at(u, s, p, q, inv, t);
                        } else {
                            vec3 D[2];
                            nurbs_curve_eval_core(c, t, s, 1, D);
                            d = D[1];
                        }
                    }
                    node++;
                    sum += (i == 0 ? 2 : 1) * KA_W[i] * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                }
            }
            run += r * sum;
        }
    }
    return run;
}

int nurbs_max_arclen(nurbs_curve *curves, int n, double *out)
{
    double best = DBL_MIN;
    for (int i = 0; i < n; i++)
        best = std::max(best, knot_avg_arclen(&curves[i]));
    *out = best;
    return 0;
}

int knot_avg_collect(nurbs_curve *curve, uint32_t curve_num, size_ary *records, uint32_t *count)
{
    knot_list l{};
    l.min_mult = 0;
    if (knot_list_build(curve, &l) != 0) {
        knot_list_free(&l);
        return -1;
    }
    for (uint32_t i = 0; i < l.count; i++) {
        if (check_abort()) {
            knot_list_free(&l);
            return -1;
        }
        knot_avg_rec r = {l.values[i], curve,       l.mults[i], l.mults[i],
                          l.spans[i],  l.values[i], curve_num};
        if (sary_append(records, &r) < 0) {
            knot_list_free(&l);
            return -1;
        }
        (*count)++;
    }
    knot_list_free(&l);
    return 0;
}

int knot_avg_reserve(size_ary *records, const nurbs_curve *curves, int n)
{
    uint64_t total = 0;
    for (int i = 0; i < n; i++)
        total += curves[i].n > curves[i].order ? curves[i].n - curves[i].order : 0;
    if (total >= UINT32_MAX)
        return -1;
    return sary_reserve(records, (uint32_t)total);
}

/* Equal values keep the order they were collected in: curve by curve. */
void knot_avg_sort(knot_avg_rec *records, uint32_t count)
{
    if (count < 2)
        return;
    if (count > UINT32_MAX / sizeof(knot_avg_rec)) {
        std::stable_sort(records, records + count, [](const knot_avg_rec &a, const knot_avg_rec &b) {
            return a.param < b.param;
        });
        return;
    }
    /* sorting small keys and gathering once moves far less than a merge
    ** sort of the records; the index breaks ties, which keeps it stable */
    struct key {
        double   param;
        uint32_t at;
    };
    key *k = (key *)emalloc(count * (uint32_t)sizeof(key));
    for (uint32_t i = 0; i < count; i++)
        k[i] = {records[i].param, i};
    std::sort(k, k + count, [](const key &a, const key &b) {
        return a.param < b.param || (a.param == b.param && a.at < b.at);
    });
    knot_avg_rec *tmp = (knot_avg_rec *)emalloc(count * (uint32_t)sizeof(knot_avg_rec));
    for (uint32_t i = 0; i < count; i++)
        tmp[i] = records[k[i].at];
    memcpy(records, tmp, count * sizeof(knot_avg_rec));
    efree(tmp);
    efree(k);
}

int knot_avg_group(knot_avg_rec *records, uint32_t count, double tol)
{
    uint32_t i = 0;
    while (i < count) {
        if (check_abort())
            return -1;
        uint32_t j = i, top = 0;
        while (j < count && std::fabs(records[j].param - records[i].param) <= tol) {
            top = std::max(top, records[j].multiplicity);
            j++;
        }
        for (uint32_t g = i; g < j; g++) {
            records[g].aveparam         = records[i].param;
            records[g].max_multiplicity = top;
        }
        i = j;
    }
    return 0;
}

int knot_avg_apply(knot_avg_rec *records, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        if (check_abort())
            return -1;
        const knot_avg_rec &r = records[i];
        for (uint32_t j = r.index + 1 - r.multiplicity; j <= r.index; j++)
            r.curve->knots[j] = r.aveparam;
    }
    return 0;
}

uint32_t knot_avg_insert_room(const knot_avg_rec *records, uint32_t count)
{
    uint32_t room = 0;
    for (uint32_t i = 0; i < count; i++)
        if (i == 0 || records[i].aveparam != records[i - 1].aveparam)
            room += records[i].max_multiplicity;
    return room;
}

int knot_avg_curve_inserts(const nurbs_curve *curve, const knot_avg_rec *records, uint32_t count,
                           double *out, uint32_t *out_count)
{
    knot_list l{};
    l.min_mult = 0;
    *out_count = 0;
    if (knot_list_build(curve, &l) != 0) {
        knot_list_free(&l);
        return -1;
    }
    uint32_t x = 0, k = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0 && records[i].aveparam == records[i - 1].aveparam)
            continue;   /* one entry per group */
        double   g = records[i].aveparam;
        uint32_t M = records[i].max_multiplicity, m = 0;
        while (k < l.count && l.values[k] < g)
            k++;
        if (k < l.count && l.values[k] == g)
            m = l.mults[k];
        for (uint32_t j = m; j < M; j++)
            out[x++] = g;
    }
    knot_list_free(&l);
    *out_count = x;
    return 0;
}

knot_avg_rec *knot_avg_group_heads(const knot_avg_rec *records, uint32_t count, uint32_t *heads)
{
    knot_avg_rec *out = (knot_avg_rec *)emalloc((count + 1) * sizeof(knot_avg_rec));
    uint32_t      h   = 0;
    for (uint32_t i = 0; i < count; i++)
        if (i == 0 || records[i].aveparam != records[i - 1].aveparam)
            out[h++] = records[i];
    *heads = h;
    return out;
}

int knot_avg_insert(nurbs_curve *curves, int n, const knot_avg_rec *records, uint32_t count)
{
    /* a group may need a knot of full multiplicity: the room is the sum of
    ** the groups' largest multiplicities, not (order - 1) per record */
    uint32_t room = knot_avg_insert_room(records, count);
    double  *vals = (double *)emalloc((uint32_t)(room + 1) * sizeof(double));
    /* each curve walks the groups, not every record of the set */
    uint32_t      heads = 0;
    knot_avg_rec *head  = knot_avg_group_heads(records, count, &heads);
    int           rc    = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        uint32_t got = 0;
        if (check_abort() || knot_avg_curve_inserts(&curves[i], head, heads, vals, &got) != 0)
            rc = -1;
        else if (nurbs_curve_refine(&curves[i], vals, (int)got, 0) != 0)
            rc = -1;
    }
    efree(head);
    efree(vals);
    return rc;
}

static void knot_avg_free_set(nurbs_curve *set, int n)
{
    for (int i = 0; i < n; i++)
        nurbs_curve_free(&set[i]);
    efree(set);
}

/* The steps on the work set; its curves are the caller's to free. */
static int knot_avg_work(nurbs_curve *w, int n, double tol, int flags, double L)
{
    if (flags & 1)
        knot_avg_orient(w, n);
    tol = nurbs_knot_tol(0, L, tol);
    for (int i = 0; i < n; i++) {
        if (nurbs_reparam(&w[i], 0, L) != 0)
            return -1;
        knot_avg_clean(&w[i], tol);
    }
    int rc = knot_avg_raise_orders(w, n);
    if (rc != 0)
        return rc;
    size_ary a;
    if (sary_init(&a, sizeof(knot_avg_rec), 100, 50) != 0)
        return -1;
    uint32_t count = 0;
    rc = knot_avg_reserve(&a, w, n);
    for (int i = 0; i < n && rc == 0; i++)
        rc = knot_avg_collect(&w[i], (uint32_t)i, &a, &count) != 0 ? -1 : 0;
    if (rc == 0 && count > 0) {
        knot_avg_rec *rec = (knot_avg_rec *)a.data;
        knot_avg_sort(rec, count);
        if (knot_avg_group(rec, count, tol) != 0 || knot_avg_apply(rec, count) != 0 ||
            knot_avg_insert(w, n, rec, count) != 0)
            rc = -1;
    }
    sary_free(&a, 1);
    return rc;
}

int knot_avg(nurbs_curve *curves, int n, double tol, int flags, double L)
{
    if (n < 1)
        return 0;
    /* steps replace arrays as they go: a failure part-way must leave the
    ** caller's records on their own arrays, untouched */
    nurbs_curve *w = (nurbs_curve *)emalloc((uint32_t)((size_t)n * sizeof(nurbs_curve)));
    for (int i = 0; i < n; i++)
        nurbs_curve_copy(&w[i], &curves[i]);
    int rc = knot_avg_work(w, n, tol, flags, L);
    if (rc != 0) {
        knot_avg_free_set(w, n);
        return rc;
    }
    for (int i = 0; i < n; i++) {
        nurbs_curve_free(&curves[i]);
        curves[i] = w[i];
    }
    efree(w);
    return 0;
}

int knot_avg_compat(nurbs_curve *curves, int n, double tol, int flags)
{
    double L = 0;
    nurbs_max_arclen(curves, n, &L);
    /* points have no length (the longest is floored at DBL_MIN): a range
    ** that small leaves no room between its knots */
    if (!(L > DBL_MIN))
        L = 1.0;
    return knot_avg(curves, n, tol, flags, L);
}

int nurbs_make_compatible(nurbs_curve *curves, int n, uint8_t *flags)
{
    for (int i = 0; i < n; i++) {
        if (curves[i].flags & NURBS_RATIONAL) {
            *flags |= NURBS_RATIONAL;
            break;
        }
    }
    return knot_avg_compat(curves, n, 0.001, 1);
}

/* The two records side by side through the averaging; they take the
** set's arrays only when it succeeded. */
static int knot_avg_two(nurbs_curve *a, nurbs_curve *b, double tol, int flags)
{
    nurbs_curve set[2] = {*a, *b};
    int         rc     = knot_avg_compat(set, 2, tol, flags);
    if (rc == 0) {
        *a = set[0];
        *b = set[1];
    }
    return rc;
}

int nurbs_make_compatible2(nurbs_curve *a, nurbs_curve *b, int orient)
{
    return knot_avg_two(a, b, 0.001, orient != 0);
}

int nurbs_compat2_tol(nurbs_curve *a, nurbs_curve *b, double tol)
{
    return knot_avg_two(a, b, tol, 1);
}

int nurbs_compat2_default(nurbs_curve *a, nurbs_curve *b)
{
    return nurbs_compat2_tol(a, b, surf_param_tol);
}
