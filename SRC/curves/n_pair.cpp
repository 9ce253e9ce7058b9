/*
** n_pair.cpp -- operations on curve pairs and the orientation of curves
** against each other.
**
** Invariant: a pair's two polygons share one header and one knot vector.
** Work is done on split copies that are joined back only when every step
** succeeded, so a failure never leaves a pair whose polygons disagree or a
** record pointing at a released array.
*/
#include "curves/n_pair.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/n_compat.h"
#include "curves/n_join.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/mem.h"

uint32_t ends_coincide_start;
uint32_t ends_coincide_end;

int nurbs_copy_from_pair(nurbs_curve *curve, const nurbs_curve_pair *pair, uint32_t which)
{
    curve->order = pair->order;
    curve->n     = pair->n;
    curve->t0    = pair->t0;
    curve->t1    = pair->t1;
    curve->flags = pair->flags;
    memcpy(curve->attr_w, pair->attr_w, sizeof curve->attr_w);
    memcpy(curve->attr_d, pair->attr_d, sizeof curve->attr_d);
    curve->state = pair->state;
    memcpy(curve->knots, pair->knots, ((size_t)pair->order + pair->n) * sizeof(double));
    memcpy(curve->cps, which == 1 ? pair->cps2 : pair->cps, (size_t)pair->n * sizeof(nurbs_cp));
    return 0;
}

int nurbs_alloc_from_pair(nurbs_curve *curve, const nurbs_curve_pair *pair, uint32_t which)
{
    nurbs_curve_init(curve);
    nurbs_curve_alloc(curve, pair->n, pair->order);
    return nurbs_copy_from_pair(curve, pair, which);
}

void nurbs_curve_pair_split_new(const nurbs_curve_pair *p, nurbs_curve *c)
{
    for (int h = 0; h < 2; h++) {
        nurbs_curve_init(&c[h]);
        nurbs_curve_alloc(&c[h], p->n, p->order);
    }
    nurbs_curve_pair_split(p, &c[0], &c[1]);
}

/* The pair's first polygon read in place (no arrays of its own). */
static nurbs_curve pair_view(const nurbs_curve_pair *p, int second)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = p->order;
    c.n     = p->n;
    c.t0    = p->t0;
    c.t1    = p->t1;
    c.flags = p->flags;
    c.state = p->state;
    c.knots = p->knots;
    c.cps   = second ? p->cps2 : p->cps;
    return c;
}

int nurbs_curve_pair_reverse(nurbs_curve_pair *p)
{
    nurbs_curve c = pair_view(p, 0);
    nurbs_curve_reverse(&c);   /* the knots, range and first polygon */
    p->t0 = c.t0;
    p->t1 = c.t1;
    for (uint32_t i = 0; i < p->n / 2; i++)
        std::swap(p->cps2[i], p->cps2[p->n - 1 - i]);
    return 0;
}

int nurbs_curve_pair_mirror_row(nurbs_curve_pair *p)
{
    for (uint32_t i = 0; i < p->n; i++) {
        p->cps2[i].x = 2 * p->cps[i].x - p->cps2[i].x;
        p->cps2[i].y = 2 * p->cps[i].y - p->cps2[i].y;
        p->cps2[i].z = 2 * p->cps[i].z - p->cps2[i].z;
    }
    return 0;
}

int nurbs_curve_pair_split_at(const nurbs_curve_pair *p, double t, nurbs_curve_pair *before,
                              nurbs_curve_pair *after)
{
    nurbs_curve c[2], l[2], r[2];
    nurbs_curve_pair_split_new(p, c);
    /* both polygons cut with one tolerance, at the knot range's size, so
    ** that they snap alike and keep one knot vector */
    double tol = nurbs_knot_tol(p->knots[p->order - 1], p->knots[p->n], 0.001);
    int    rc  = 0;
    for (int h = 0; h < 2; h++) {
        nurbs_curve_init(&l[h]);
        nurbs_curve_init(&r[h]);
    }
    for (int h = 0; h < 2 && rc == 0; h++)
        rc = nurbs_curve_split(t, &c[h], &l[h], &r[h], tol);
    if (rc == 0 && before)
        nurbs_curve_pair_set(before, &l[0], &l[1], 0);
    if (rc == 0 && after)
        nurbs_curve_pair_set(after, &r[0], &r[1], 0);
    for (int h = 0; h < 2; h++) {
        nurbs_curve_free(&c[h]);
        nurbs_curve_free(&l[h]);
        nurbs_curve_free(&r[h]);
    }
    return rc == 0 ? 0 : -1;
}

/* The rule of both orientations: the end-point sums decide beyond
** TOLERANCE; only a tie within it asks the tangents. A difference of
** exactly TOLERANCE decides nothing. */
static int pair_orient_rule(const nurbs_curve *a, const nurbs_curve *b)
{
    const nurbs_cp *aF = &a->cps[0], *aL = &a->cps[a->n - 1];
    const nurbs_cp *bF = &b->cps[0], *bL = &b->cps[b->n - 1];
    double diff = (nurbs_pt_dist(aL, bL) + nurbs_pt_dist(aF, bF)) -
                  (nurbs_pt_dist(aF, bL) + nurbs_pt_dist(aL, bF));
    if (diff > tol_world)
        return 1;
    if (std::fabs(diff) < tol_world)
        return nurbs_curve_is_reversed(a, b, tol_world);   /* the tangents, as there */
    return 0;
}

int nurbs_orient_flag(const nurbs_curve *a, nurbs_curve *b)
{
    int r = pair_orient_rule(a, b);
    if (r)
        nurbs_curve_reverse(b);
    return r;
}

int nurbs_orient_like(nurbs_curve *a, nurbs_curve *b, int test, uint32_t *reversed)
{
    int turn = test && pair_orient_rule(a, b);
    if (!turn)
        return nurbs_make_compatible2(a, b, 0);
    /* b is turned on a copy: a failing compatibility leaves it as it ran */
    nurbs_curve w;
    nurbs_curve_copy(&w, b);
    nurbs_curve_reverse(&w);
    int rc = nurbs_make_compatible2(a, &w, 0);
    if (rc != 0) {
        nurbs_curve_free(&w);
        return rc;
    }
    nurbs_curve_free(b);
    *b        = w;
    *reversed = 1;
    return 0;
}

int nurbs_curve_pair_orient_like(nurbs_curve *a, nurbs_curve_pair *pair, int test,
                                 uint32_t *reversed)
{
    nurbs_curve set[3];
    nurbs_curve_copy(&set[0], a);
    nurbs_curve_pair_split_new(pair, &set[1]);
    /* both polygons turn together, as the first polygon says; a and the two
    ** then take one knot vector in one averaging, so the polygons stay on
    ** one knot vector with each other */
    int turn = test && pair_orient_rule(a, &set[1]);
    if (turn) {
        nurbs_curve_reverse(&set[1]);
        nurbs_curve_reverse(&set[2]);
    }
    int rc = knot_avg_compat(set, 3, 0.001, 0);
    if (rc == 0) {
        nurbs_curve_free(a);
        *a = set[0];
        nurbs_curve_pair_join(pair, &set[1], &set[2]);
        if (turn)
            *reversed = 1;
    } else {
        nurbs_curve_free(&set[0]);
    }
    nurbs_curve_free(&set[1]);
    nurbs_curve_free(&set[2]);
    return rc;
}

/* The compatibility of two pairs without orientation, on the work pairs
** A and B (copies the caller installs on success). */
static int pair_compat_work(nurbs_curve_pair *A, nurbs_curve_pair *B, int ends)
{
    if (ends) {
        ends_coincide_start = ends_coincide_end = 0;
        if (nurbs_pt_dist(&A->cps[0], &B->cps[0]) <= tol_world)
            ends_coincide_start = 1;
        if (nurbs_pt_dist(&A->cps[A->n - 1], &B->cps[B->n - 1]) <= tol_world)
            ends_coincide_end = 1;
        if (ends_coincide_start || ends_coincide_end) {
            nurbs_curve_pair two[2] = {*A, *B};
            /* a failing trim leaves the pairs as they were; its result
            ** is not needed */
            (void)nurbs_pairs_trim_ends(two, (int)ends_coincide_start, (int)ends_coincide_end);
            *A = two[0];
            *B = two[1];
        }
    }
    nurbs_curve w[4];
    nurbs_curve_pair_split_new(A, &w[0]);
    nurbs_curve_pair_split_new(B, &w[2]);
    double L = 0;
    nurbs_max_arclen(w, 4, &L);
    int rc = 0;
    for (int i = 0; i < 4 && rc == 0; i++)
        rc = nurbs_reparam(&w[i], 0, 1);
    if (rc == 0)
        rc = knot_avg(w, 4, nurbs_unit_merge_tol(L), 0, 1);
    if (rc == 0) {
        nurbs_curve_pair_join(B, &w[2], &w[3]);
        nurbs_curve_pair_join(A, &w[0], &w[1]);
    }
    for (nurbs_curve &c : w)
        nurbs_curve_free(&c);
    return rc == 0 ? 0 : -1;
}

/* Runs work on copies of A and B; they replace A and B only on success. */
static int pair_compat_copies(nurbs_curve_pair *A, nurbs_curve_pair *B, int ends, int turn_b)
{
    nurbs_curve_pair a, b;
    nurbs_curve_pair_copy(&a, A);
    nurbs_curve_pair_copy(&b, B);
    if (turn_b)
        nurbs_curve_pair_reverse(&b);
    int rc = pair_compat_work(&a, &b, ends);
    if (rc != 0) {
        nurbs_curve_pair_free(&a);
        nurbs_curve_pair_free(&b);
        return rc;
    }
    nurbs_curve_pair_free(A);
    nurbs_curve_pair_free(B);
    *A = a;
    *B = b;
    return 0;
}

int nurbs_curve_pair_orient_compat2(nurbs_curve_pair *A, nurbs_curve_pair *B, int ends, int test,
                                    uint32_t *reversed)
{
    int turn = 0;
    if (test) {
        nurbs_curve a0 = pair_view(A, 0), b0 = pair_view(B, 0);
        /* sums within TOLERANCE count as the tie, so closed pairs are
        ** turned by their tangents and not by rounding */
        turn = nurbs_curve_is_reversed(&a0, &b0, tol_world);
    }
    int rc = pair_compat_copies(A, B, ends, turn);
    if (rc == 0 && turn)
        *reversed = 1;
    return rc;
}

int nurbs_curve_pair_compat2(nurbs_curve_pair *A, nurbs_curve_pair *B, int ends, int orient)
{
    if (orient) {
        uint32_t flag = 0;
        return nurbs_curve_pair_orient_compat2(A, B, ends, 1, &flag);
    }
    return pair_compat_copies(A, B, ends, 0);
}

int nurbs_curve_pair_clean(nurbs_curve_pair *pair)
{
    nurbs_curve c[2];
    nurbs_curve_pair_split_new(pair, c);
    int rc = 0;
    for (int h = 0; h < 2 && rc == 0; h++)
        rc = nurbs_remove_knots(&c[h], 0);
    /* the two polygons run alike by construction: an orientation pass
    ** would turn the inner one whenever its end points favour that, and
    ** the pair would carry a wrong cross tangent */
    if (rc == 0)
        rc = knot_avg_compat(c, 2, surf_param_tol, 0);
    if (rc == 0)
        nurbs_curve_pair_join(pair, &c[0], &c[1]);
    nurbs_curve_free(&c[0]);
    nurbs_curve_free(&c[1]);
    return rc;
}
