/*
** Knot-vector and control-point helpers of surface construction.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "curves/knot_util.h"
#include "curves/nurbs_gen.h"
#include "curves/pool_env.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "surfaces/surf_disp.h"

// The first part passes whole arrays to knot_distinct, including the empty one, which must succeed
// with a count of 0. The second uses knot_distinct_range. Both hand back an array that the caller
// releases with efree_any.
TEST(KnotUtil, Distinct)
{
    struct {
        int                 n;
        std::vector<double> in, want;
    } cases[] = {
        {1, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0.5, 1}},
        {2, {3}, {3}},
        {3, {2, 2, 2}, {2}},
        {4, {}, {}},
        {5, {0, 1, 2}, {0, 1, 2}},
        {6, {0, 0, 1, 1, 1, 2}, {0, 1, 2}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        // The count starts at -1, so a call that returns 0 without setting it cannot pass for the
        // empty case.
        double *out = nullptr;
        int     cnt = -1;
        ASSERT_EQ(knot_distinct(k.in.data(), (int)k.in.size(), &out, &cnt), 0);
        EXPECT_EQ(std::vector<double>(out, out + cnt), k.want);
        efree_any(out);
    }
    /* the range of a cubic: start, interior knots, end */
    double  U[] = {0, 0, 0, 0, 0.3, 0.3, 0.7, 1, 1, 1, 1};
    double *out;
    int     cnt;
    // 4 is the order and 11 the length of U, so the range runs from U[3] = 0 to U[7] = 1 and the
    // double 0.3 comes out once.
    ASSERT_EQ(knot_distinct_range(U, 4, 11, &out, &cnt), 0);
    EXPECT_EQ(std::vector<double>(out, out + cnt), (std::vector<double>{0, 0.3, 0.7, 1}));
    efree_any(out);
}

TEST(KnotUtil, ReverseAndReparam)
{
    // Each knot u becomes first + last - u and the order is turned round, so 0.25 becomes 0.75 and
    // the vector still ascends.
    double r1[] = {0, 0, 0, 0.25, 1, 1, 1};
    knot_reverse(r1, 4, 3);
    EXPECT_EQ(std::vector<double>(r1, r1 + 7), (std::vector<double>{0, 0, 0, 0.75, 1, 1, 1}));
    // Here first + last is 5: 2 becomes 3, while 2.5 keeps its value but moves from index 3 to
    // index 2.
    double r2[] = {1, 1, 2, 2.5, 4, 4};   /* even count, unequal halves */
    knot_reverse(r2, 4, 2);
    EXPECT_EQ(std::vector<double>(r2, r2 + 6), (std::vector<double>{1, 1, 2.5, 3, 4, 4}));

    // The two extra parameters are mapped along with the knots: onto -1..1, 0.25 goes to -1 + 2 *
    // 0.25 = -0.5. An empty target range (4 to 4) is refused and leaves knots and parameters as
    // they were.
    struct {
        int                 n;
        double              a, b;
        int                 rc;
        std::vector<double> want;
        double              w0, w1;
    } cases[] = {
        {1, 0, 10, 0, {0, 0, 5, 10, 10}, 2.5, 10},
        {2, 0, 1, 0, {0, 0, 0.5, 1, 1}, 0.25, 1},
        {3, 4, 4, -1, {0, 0, 0.5, 1, 1}, 0.25, 1},
        {4, -1, 1, 0, {-1, -1, 0, 1, 1}, -0.5, 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        double U[] = {0, 0, 0.5, 1, 1}, r0 = 0.25, r1v = 1;
        EXPECT_EQ(knot_reparam(U, 2, 3, &r0, &r1v, k.a, k.b), k.rc);
        EXPECT_EQ(std::vector<double>(U, U + 5), k.want);
        EXPECT_EQ(r0, k.w0);
        EXPECT_EQ(r1v, k.w1);
    }
}

TEST(KnotUtil, Combinations)
{
    nurbs_cp a = {1, 2, 3, 1}, b = {4, 5, 6, 1}, c = {7, 8, 9, 1}, d = {1, 1, 1, 2}, r;
    // The factors need not sum to 1, and the weight is combined like a coordinate: x = 0.5 * 1 + 2
    // * 4 = 8.5, w = 0.5 + 2 = 2.5.
    nurbs_pt_combine2(&r, &a, 0.5, &b, 2);
    EXPECT_EQ(r.x, 8.5);
    EXPECT_EQ(r.w, 2.5);
    // Coordinates are summed as they stand even though d has weight 2: y = 2 + 5 + 8 + 1 = 16,
    // where multiplying by the weight would give 17.
    nurbs_pt_combine4(&r, &a, 1, &b, 1, &c, 1, &d, 1);
    EXPECT_EQ(r.y, 16.0);
    EXPECT_EQ(r.w, 5.0);
    /* all weights 1: the rational form is the plain combination, inputs untouched */
    nurbs_cp p3, q3;
    nurbs_pt_combine3(&p3, &a, 0.2, &b, 0.3, &c, 0.5, 0);
    nurbs_pt_combine3(&q3, &a, 0.2, &b, 0.3, &c, 0.5, 1);
    EXPECT_EQ(p3.x, q3.x);
    EXPECT_EQ(p3.z, q3.z);
    EXPECT_EQ(a.x, 1.0);
    EXPECT_EQ(c.z, 9.0);
    /* weighted points combine in homogeneous form and stay exactly as given */
    nurbs_cp wa = {0.1, 0.2, 0.3, 3}, wb = {0.7, 0.1, 0.9, 0.3};
    // With the last argument 1 each point is multiplied by its weight first, and the sum is not
    // divided back: x = 0.3 + 0.42 = 0.72, w = 3 + 0.6 = 3.6.
    nurbs_pt_combine3(&r, &wa, 1, &wb, 2, &c, 0, 1);
    EXPECT_DOUBLE_EQ(r.x, 0.1 * 3 + 2 * 0.7 * 0.3);
    EXPECT_DOUBLE_EQ(r.w, 3 + 0.6);
    // Compared exactly, because multiplying an input by its weight and dividing it back could
    // change the last bit.
    EXPECT_EQ(wa.x, 0.1);
    EXPECT_EQ(wb.z, 0.9);
    EXPECT_DOUBLE_EQ(nurbs_cp_dist(&a, &b), std::sqrt(27.0));
    cp_swap(&a, &b);
    EXPECT_EQ(a.x, 4.0);
    double x = 1, y = 2;
    f64_swap(&x, &y);
    EXPECT_EQ(x, 2.0);
}

/* Rational as soon as either weight differs from 1. */
TEST(KnotUtil, LineFromControlPoints)
{
    struct {
        int    n;
        double w0, w1;
        int    rational;
    } cases[] = {{1, 1, 1, 0}, {2, 1, 2, 1}, {3, 0.5, 1, 1}, {4, 2, 2, 1}};
    // Two equal weights of 2 trace the same segment as two of 1, yet the curve must still be
    // marked rational.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_cp    pts[2] = {{0, 0, 0, k.w0}, {2, 4, 0, k.w1}};
        nurbs_curve c;
        EXPECT_EQ(nurbs_line_from_cps(pts, &c), 0);
        EXPECT_EQ(c.order, 2u);
        EXPECT_EQ(c.n, 2u);
        EXPECT_EQ(c.t0, 0.0);
        EXPECT_EQ(c.t1, 1.0);
        EXPECT_EQ(std::vector<double>(c.knots, c.knots + 4), (std::vector<double>{0, 0, 1, 1}));
        EXPECT_EQ((c.flags & NURBS_RATIONAL) != 0, k.rational != 0);
        EXPECT_EQ(c.cps[1].w, k.w1);
        /* the segment runs from point to point */
        vec3 e = curve_pt(&c, 1.0);
        // The points keep their plain coordinates beside the weight; with w1 = 2, a y multiplied
        // by it beforehand would not end at 4.
        EXPECT_NEAR(e.y, 4.0, 1e-15);
        nurbs_curve_free(&c);
    }
}

// Fills a 3 by 2 net with u running fastest, so point (i, j) is net[j * 3 + i]. It writes no
// knots, which suffices for helpers that read only the net. The caller frees the surface.
static void grid3x2(nurbs_surf *s)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 3, 2, 2, 2);
    s->order_u = s->order_v = 2;
    s->n_u                  = 3;
    s->n_v                  = 2;
    /* row 0 along x with steps 1 and 2, row 1 shifted by 4 in y */
    double xs[3] = {0, 1, 3};
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            s->net[j * 3 + i] = nurbs_cp{xs[i], 4.0 * j, 0, 1};
}

TEST(KnotUtil, NetCopyAndPolygonLength)
{
    nurbs_surf s;
    grid3x2(&s);
    nurbs_cp *out = nullptr;
    nurbs_cp *cp  = nurbs_surf_net_copy(&s, &out);
    // The return value and the out parameter are the same block, so it is freed once.
    EXPECT_EQ(cp, out);
    EXPECT_NE(cp, s.net);
    EXPECT_EQ(cp[5].x, 3.0);
    efree_any(cp);
    double len = -1;
    // Direction 0 averages over the rows, each 1 + 2 = 3 long; direction 1 averages over the
    // columns, each 4 long.
    EXPECT_EQ(nurbs_surf_avg_poly_len(&s, 0, &len), 0);
    EXPECT_DOUBLE_EQ(len, 3.0);
    EXPECT_EQ(nurbs_surf_avg_poly_len(&s, 1, &len), 0);
    EXPECT_DOUBLE_EQ(len, 4.0);
    EXPECT_EQ(nurbs_surf_avg_poly_len(&s, 2, &len), -1);
    // The failure also overwrites the 4 left in len with 0.
    s.n_v = 0;   /* no rows: no mean */
    EXPECT_EQ(nurbs_surf_avg_poly_len(&s, 0, &len), -1);
    EXPECT_EQ(len, 0.0);
    // The allocated count is put back before the surface is freed.
    s.n_v = 2;
    nurbs_surf_free(&s);
}

/* Counts below 2 become span-line marks: 8 for v, 16 for u. */
TEST(KnotUtil, DisplayCountsOfANewSurface)
{
    struct {
        int      n, u, v;
        uint16_t flags_in, want_flags;
    } cases[] = {
        {1, 5, 5, 0, 0},
        {2, 1, 7, 0, NURBS_U_SPAN_LINES},
        {3, 7, 1, 0, NURBS_V_SPAN_LINES},
        {4, 0, 0, NURBS_SHOW_NET, NURBS_SHOW_NET | NURBS_U_SPAN_LINES | NURBS_V_SPAN_LINES},
        {5, 9, 9, NURBS_U_SPAN_LINES, NURBS_U_SPAN_LINES},   /* set bits stay set */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        // The counts reach the surface through a shared display setting, not through arguments.
        surf_disp_lines_set(k.u, k.v);
        nurbs_surf s;
        nurbs_surf_init(&s);
        s.flags = k.flags_in;
        nurbs_surf_set_disp_counts(&s);
        // Counts below 2 are still stored as given; the marks are added beside them.
        EXPECT_EQ(s.u_lines, k.u);
        EXPECT_EQ(s.v_lines, k.v);
        EXPECT_EQ(s.flags, k.want_flags);
    }
    // The setting outlives this test, so it is not left at the last case's 9 and 9.
    surf_disp_lines_set(5, 5);
}

/* Esc waiting in the queue stops the check before anything is shown. */
TEST(KnotUtil, CurveCheckStopsOnEsc)
{
    // The knot 0.5 occurs four times, as often as the order, so the curve consists of two separate
    // cubic pieces.
    nurbs_curve c = make_curve(4, {0, 0, 0, 0, .5, .5, .5, .5, 1, 1, 1, 1},
                               std::vector<nurbs_cp>(8, nurbs_cp{0, 0, 0, 1}), 0);
    // The queue is shared, so it is emptied first; otherwise the count of 1 below would depend on
    // earlier events.
    qreset();
    event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
    qenter(&esc);
    EXPECT_EQ(nurbs_curve_check(&c), -1);
    EXPECT_EQ(qcount(), 1u);   /* the key stays for the caller */
    // Removes the waiting Esc, which would otherwise be met by whatever reads the queue next.
    qreset();
    nurbs_curve_free(&c);
}
