/*
** Knot multiplicity, insertion up to a multiplicity, refinement and the
** union of two knot vectors.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curves/pool_env.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "framework/mem.h"

// Checks knot counting, insertion, refinement and merging against tables of expected results and
// against untouched copies of the curve. The multiplicity a value already has settles how many
// copies an insertion up to a target must add. Insertion works on the curve in place, while
// refinement returns new point and knot arrays, which the test frees or hands to a curve. Knots
// are mostly compared exactly; points and curve samples come out of blending and get a small
// rounding bound.
static nurbs_curve quad_05()
{
    // Order 3 with 4 points needs 7 knots. The interior knot 0.5 has multiplicity 1, one below the
    // degree 2, so a single further copy brings the curve onto a control point there.
    return make_curve(3, {0, 0, 0, 0.5, 1, 1, 1},
                      {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 2, 1, 1}, {3, 0, 0, 1}}, 0);
}

static std::vector<double> knots_of(const nurbs_curve &c)
{
    return std::vector<double>(c.knots, c.knots + c.order + c.n);
}

TEST(NurbsKnotMult, ExactAndWithinTolerance)
{
    nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3},
                               std::vector<nurbs_cp>(7, nurbs_cp{0, 0, 0, 1}), 0);
    struct {
        int    n;
        double t, tol;
        int    want;
        double matched;
    } cases[] = {
        {1, 1.0, 0, 2, 1.0},       {2, 2.0, 0, 1, 2.0},    {3, 0.0, 0, 4, 0.0},
        {4, 3.0, 0, 4, 3.0},       {5, 1.5, 0, 0, -1},     {6, 1.0004, 0.001, 2, 1.0},
        {7, 0.9996, 0.001, 2, 1.0}, {8, 2.5, 0.001, 0, -1}, {9, 2.9995, 0.001, 4, 3.0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        int    m;
        // The preset -1 is what cases 5 and 8 expect back: with no knot in reach, no matched value
        // may appear in v.
        double v = -1;
        nurbs_knot_mult_snap(&m, &c, k.t, &v, k.tol);
        EXPECT_EQ(m, k.want);
        // The comparison is exact because the stored knot must come back, not the query: 1.0004
        // with tolerance 0.001 gives 1.0 and its multiplicity 2.
        EXPECT_EQ(v, k.matched);
        if (k.tol == 0) {
            nurbs_knot_mult(&m, &c, k.t);
            EXPECT_EQ(m, k.want);
        }
    }
    nurbs_curve_free(&c);
}

TEST(NurbsInsert, UpToMultiplicity)
{
    nurbs_curve c   = quad_05();
    nurbs_curve ref = quad_05();
    double      u[2] = {0.5, 0.5};
    int         ins  = -1;
    EXPECT_EQ(nurbs_insert_knot(u, 1, &ins, &c), 0);
    EXPECT_EQ(ins, 0);
    EXPECT_EQ(c.n, 4u);
    // The target is a total, not a number of copies to add: 2 - 1 = 1 knot goes in, and n grows
    // from 4 to 5.
    EXPECT_EQ(nurbs_insert_knot(u, 2, &ins, &c), 0);
    EXPECT_EQ(ins, 1);
    EXPECT_EQ(c.n, 5u);
    EXPECT_EQ(knots_of(c), (std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1}));
    EXPECT_LE(curve_dev(&c, &ref, 0, 1, 200), 1e-14);
    /* the curve passes through its middle control point now */
    vec3 m = curve_pt(&ref, 0.5);
    // At multiplicity 2, equal to the degree, the curve meets this control point: the midpoint of
    // (1, 2, 0) and (2, 2, 1), which is (1.5, 2, 0.5).
    EXPECT_NEAR(c.cps[2].x, m.x, 1e-15);
    EXPECT_NEAR(c.cps[2].y, m.y, 1e-15);
    nurbs_curve_free(&c);
    nurbs_curve_free(&ref);
}

TEST(NurbsInsert, WithToleranceSnapsToTheKnot)
{
    // In case 1, 0.505 lies 0.005 from the knot, inside 0.01, so 0.5 itself is repeated; in case 2
    // the tolerance 0.001 is too small and 0.505 becomes a knot of its own.
    struct {
        int    n;
        double u, tol;
        int    target, want_rc, want_ins;
        std::vector<double> want_knots;
    } cases[] = {
        {1, 0.505, 0.01, 2, 0, 1, {0, 0, 0, 0.5, 0.5, 1, 1, 1}},
        {2, 0.505, 0.001, 1, 0, 1, {0, 0, 0, 0.5, 0.505, 1, 1, 1}},
        {3, 0.004, 0.01, 3, 0, 0, {0, 0, 0, 0.5, 1, 1, 1}},     /* matches t0 */
        {4, 0.998, 0.01, 4, 0, 0, {0, 0, 0, 0.5, 1, 1, 1}},     /* matches t1 */
        {5, 1.2, 0.01, 1, -1, 0, {0, 0, 0, 0.5, 1, 1, 1}},      /* outside: refused */
        {6, 0.25, 0.0, 2, 0, 2, {0, 0, 0, 0.25, 0.25, 0.5, 1, 1, 1}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_curve c = quad_05(), ref = quad_05();
        double      u[4] = {k.u, k.u, k.u, k.u};
        int         ins  = -1;
        EXPECT_EQ(nurbs_insert_knot_tol(u, k.target, &ins, &c, k.tol), k.want_rc);
        EXPECT_EQ(ins, k.want_ins);
        EXPECT_EQ(knots_of(c), k.want_knots);
        EXPECT_EQ(c.n + c.order, k.want_knots.size());
        if (k.n != 1) {
            EXPECT_LE(curve_dev(&c, &ref, 0, 1, 100), 1e-14);
        }
        nurbs_curve_free(&c);
        nurbs_curve_free(&ref);
    }
}

/* A new knot at or beyond an end of the range belongs to no span. */
TEST(NurbsInsert, OutsideTheOpenRangeIsRefused)
{
    struct {
        int    n;
        double u;
        int    target, want_rc, want_ins;
    } cases[] = {
        {1, 0.0, 3, 0, 0},  /* already of full multiplicity */
        {2, 0.0, 4, -1, 0}, {3, 1.0, 4, -1, 0}, {4, -0.5, 1, -1, 0}, {5, 1.5, 2, -1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_curve c    = quad_05();
        double      u[4] = {k.u, k.u, k.u, k.u};
        // The preset 7 shows that a refused call, too, reports 0 inserted knots.
        int         ins  = 7;
        EXPECT_EQ(nurbs_insert_knot(u, k.target, &ins, &c), k.want_rc);
        EXPECT_EQ(ins, k.want_ins);
        EXPECT_EQ(c.n, 4u);
        nurbs_curve_free(&c);
    }
    nurbs_curve c = quad_05();
    nurbs_cp   *Q;
    double     *Ub;
    double      X[2] = {0.5, 1.0};
    // The sizes are last indices, not counts: 3 for 4 points, 6 for 7 knots, 1 for 2 values; the 2
    // after them is the degree. The value 1.0 alone is enough to have the whole call refused.
    EXPECT_EQ(nurbs_refine(c.cps, 3, c.knots, 6, X, 1, 2, &Q, &Ub, 0), -1);
    nurbs_curve_free(&c);
}

TEST(NurbsInsert, RefinementEqualsSingleInsertions)
{
    nurbs_curve a = quad_05(), b = quad_05();
    double      X[3] = {0.25, 0.5, 0.75};
    nurbs_cp   *Q;
    double     *Ub;
    ASSERT_EQ(nurbs_refine(a.cps, 3, a.knots, 6, X, 2, 2, &Q, &Ub, 0), 0);
    for (double x : X) {
        int ins;
        int m;
        nurbs_knot_mult(&m, &b, x);
        // Target m + 1 adds exactly one copy whatever x had before: 0.25 gets target 1, while 0.5,
        // already a knot, gets target 2.
        ASSERT_EQ(nurbs_insert_knot(&x, m + 1, &ins, &b), 0);
        ASSERT_EQ(ins, 1);
    }
    ASSERT_EQ(b.n, 7u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(Ub[i], b.knots[i]);
    for (int i = 0; i < 7; i++) {
        EXPECT_NEAR(Q[i].x, b.cps[i].x, 1e-14);
        EXPECT_NEAR(Q[i].y, b.cps[i].y, 1e-14);
        EXPECT_NEAR(Q[i].z, b.cps[i].z, 1e-14);
    }
    efree_any(Q);
    efree_any(Ub);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);
}

/* Refinement and insertion keep every point of random curves, rational
** ones included; a rational curve comes back in plain form. */
TEST(NurbsInsert, ShapeKeptOnRandomCurves)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            nurbs_curve c, ref;
            gen_curve(rng, {order, order + 5, rational, order - 1, 0.0, 1.0}, &c);
            nurbs_curve_copy(&ref, &c);
            double sc = curve_scale(&c);

            /* one refinement by several values, some repeated, some on knots */
            std::vector<double> X;
            for (int i = 0; i < 6; i++)
                X.push_back(0.02 + 0.96 * uni(rng));
            X.push_back(X[0]);
            X.push_back(c.knots[order]);
            std::sort(X.begin(), X.end());
            nurbs_curve h;
            nurbs_curve_copy(&h, &c);
            // Refinement blends points linearly, which suits a rational curve only in homogeneous
            // coordinates; blending plain x, y, z beside the weights would change the shape.
            nurbs_homogenise(&h);
            nurbs_cp *Q;
            double   *Ub;
            // This is the last index, not the count: 8 values give r = 7, and n grows by r + 1 = 8
            // below.
            int       r = (int)X.size() - 1;
            ASSERT_EQ(nurbs_refine(h.cps, (int)h.n - 1, h.knots, (int)(h.n + h.order) - 1,
                                   X.data(), r, order - 1, &Q, &Ub, 0),
                      0);
            // The old arrays go before h takes over Q and Ub; from then on nurbs_curve_free(&h)
            // releases the new ones.
            efree_any(h.cps);
            efree_any(h.knots);
            h.cps   = Q;
            h.knots = Ub;
            h.n += (uint32_t)r + 1;
            EXPECT_LE(curve_dev(&h, &ref, 0, 1, 300), 1e-12 * sc) << order << " " << rational;
            EXPECT_EQ(nurbs_dehomogenise(&h), 0);
            EXPECT_LE(curve_dev(&h, &ref, 0, 1, 300), 1e-12 * sc);
            nurbs_curve_free(&h);

            /* insertion up to the degree, handed over homogeneous */
            double u  = 0.3 + 0.4 * uni(rng);
            double us[NURBS_MAX_ORDER];
            for (double &x : us)
                x = u;
            int mult, ins;
            nurbs_knot_mult(&mult, &c, u);
            if (rational)
                nurbs_homogenise(&c);
            ASSERT_EQ(nurbs_insert_knot(us, order - 1, &ins, &c), 0);
            // Copies already present are subtracted: at order 4 with u not yet a knot, 3 - 0 = 3
            // go in.
            EXPECT_EQ(ins, order - 1 - mult);
            EXPECT_EQ(c.state, 0);
            EXPECT_LE(curve_dev(&c, &ref, 0, 1, 300), 1e-12 * sc) << order << " " << rational;
            nurbs_curve_free(&c);
            nurbs_curve_free(&ref);
        }
    }
}

TEST(KnotMerge, UnionWithinTolerance)
{
    // Case 1 takes 1 and 1.0004 as one knot; case 2, with tolerance 0, keeps both. In case 3 B has
    // one copy where A has two, and the copy it lacks is listed as 0.5004.
    struct {
        int                 n;
        std::vector<double> a, b;
        double              tol;
        // la holds what A lacks and lb what B lacks, so each input plus its list has the merged
        // length. In case 5 that is 6 + 1 = 5 + 2 = 7.
        std::vector<double> merged, la, lb;
    } cases[] = {
        {1, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1.0004, 1.5, 2, 2, 2}, 0.001,
         {0, 0, 0, 1.0004, 1.5, 2, 2, 2}, {1.5}, {}},
        {2, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1.0004, 1.5, 2, 2, 2}, 0.0,
         {0, 0, 0, 1, 1.0004, 1.5, 2, 2, 2}, {1.0004, 1.5}, {1}},
        {3, {0, 0, 0, 0.5, 0.5, 2, 2, 2}, {0, 0, 0, 0.5004, 2, 2, 2}, 0.001,
         {0, 0, 0, 0.5, 0.5, 2, 2, 2}, {}, {0.5004}},
        {4, {0, 0, 1, 1}, {0, 0, 0.3, 0.6, 1, 1}, 0.001, {0, 0, 0.3, 0.6, 1, 1}, {0.3, 0.6}, {}},
        {5, {0, 0, 0.2, 0.7, 1, 1}, {0, 0, 0.4, 1, 1}, 0.001, {0, 0, 0.2, 0.4, 0.7, 1, 1}, {0.4},
         {0.2, 0.7}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        int     e = k.n == 4 || k.n == 5 ? 2 : 3;
        double *M, *LA, *LB;
        int     nm, na, nb;
        ASSERT_EQ(knot_merge(k.a.data(), (int)k.a.size(), k.b.data(), (int)k.b.size(), e, k.tol,
                             &M, &nm, &LA, &na, &LB, &nb),
                  0);
        EXPECT_EQ(std::vector<double>(M, M + nm), k.merged);
        EXPECT_EQ(std::vector<double>(LA, LA + na), k.la);
        EXPECT_EQ(std::vector<double>(LB, LB + nb), k.lb);
        efree_any(M);
        efree_any(LA);
        efree_any(LB);
    }
}
