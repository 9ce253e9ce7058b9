/*
** Records, homogeneous form, pairs and copies of the NURBS kernel.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "curves/pool_env.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "framework/mem.h"

// Checks the bookkeeping of curve, surface and curve pair records: multiplying points by their
// weights and back, allocating, freeing, copying and indexing. The state field tells whether the
// points are homogeneous, and both conversions go by it, so repeating one changes nothing. Release
// is checked through null pointers left in the record and through the pool's count of live blocks,
// which has to return to its starting value.
static nurbs_curve rational_line3()
{
    // The weights 2, 0.5 and 4 are powers of two and all differ, so multiplying and dividing back
    // is exact and a mixed-up weight shows.
    return make_curve(2, {0, 0, 0.5, 1, 1}, {{1, 2, 3, 2}, {4, 5, 6, 0.5}, {7, 8, 9, 4}}, 1);
}

TEST(NurbsRecords, HomogeniseTwiceMultipliesOnce)
{
    nurbs_curve c = rational_line3();
    EXPECT_EQ(nurbs_homogenise(&c), 0);
    // The state bit is already set, so the points must stay put: x remains 1 * 2 = 2, where a
    // second multiplication would give 4.
    EXPECT_EQ(nurbs_homogenise(&c), 0);
    EXPECT_EQ(c.state & NURBS_HOMOGENEOUS, NURBS_HOMOGENEOUS);
    EXPECT_DOUBLE_EQ(c.cps[0].x, 2.0);
    EXPECT_DOUBLE_EQ(c.cps[1].y, 2.5);
    EXPECT_DOUBLE_EQ(c.cps[2].z, 36.0);
    EXPECT_EQ(nurbs_dehomogenise(&c), 0);
    EXPECT_EQ(c.state, 0);
    EXPECT_DOUBLE_EQ(c.cps[2].z, 9.0);
    /* plain record: nothing happens */
    EXPECT_EQ(nurbs_dehomogenise(&c), 0);
    // This point has weight 0.5, so another division would have given 10.
    EXPECT_DOUBLE_EQ(c.cps[1].y, 5.0);
    nurbs_curve_free(&c);
}

TEST(NurbsRecords, DehomogeniseZeroWeight)
{
    nurbs_curve c = rational_line3();
    nurbs_homogenise(&c);
    c.cps[1].w = 0.0;   /* the point keeps its homogeneous coordinates */
    // The failure is reported, yet the other points are still converted: point 0 returns to 2 / 2
    // = 1 and point 2 to 28 / 4 = 7, while point 1 stays at 4 * 0.5 = 2.
    EXPECT_EQ(nurbs_dehomogenise(&c), -1);
    EXPECT_EQ(c.state, 0);
    EXPECT_DOUBLE_EQ(c.cps[0].x, 1.0);
    EXPECT_DOUBLE_EQ(c.cps[1].x, 2.0);
    EXPECT_DOUBLE_EQ(c.cps[2].x, 7.0);
    nurbs_curve_free(&c);
}

/* A surface net tests its weights as the curve form does. */
TEST(NurbsRecords, SurfDehomogeniseZeroWeight)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.n_u = s.n_v = 2;
    for (int i = 0; i < 4; i++)
        s.net[i] = nurbs_cp{1.0 + i, 2, 3, 2.0};
    nurbs_surf_homogenise(&s);
    nurbs_surf_homogenise(&s);
    // Point 3 started at x = 4 with weight 2; multiplying twice would give 16.
    EXPECT_DOUBLE_EQ(s.net[3].x, 8.0);
    s.net[2].w = 0.0;
    EXPECT_EQ(nurbs_surf_dehomogenise(&s), -1);
    EXPECT_EQ(s.state, 0);
    EXPECT_DOUBLE_EQ(s.net[0].x, 1.0);
    EXPECT_DOUBLE_EQ(s.net[2].x, 6.0);   /* left as it was */
    EXPECT_TRUE(std::isfinite(s.net[2].y));
    EXPECT_DOUBLE_EQ(s.net[3].x, 4.0);
    nurbs_surf_free(&s);
}

/* Freeing a surface leaves no dangling pointers; a second free is harmless. */
TEST(NurbsRecords, SurfFreeClearsPointers)
{
    long        before = pool_live_blocks();
    nurbs_surf *s      = (nurbs_surf *)emalloc(sizeof(nurbs_surf));
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 3, 2, 2, 2);
    nurbs_surf_free(s);
    // nurbs_surf_free releases the arrays but not the record, so s can still be read here;
    // nurbs_surf_free_rec below gives back the record too.
    EXPECT_EQ(s->knots_u, nullptr);
    EXPECT_EQ(s->knots_v, nullptr);
    EXPECT_EQ(s->net, nullptr);
    nurbs_surf_free(s);
    nurbs_surf_free_rec(s);
    EXPECT_EQ(pool_live_blocks(), before);
}

TEST(NurbsRecords, CurveFreeNullPointers)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    EXPECT_EQ(c.knots, nullptr);
    EXPECT_EQ(c.order, 0u);
    nurbs_curve_free(&c);
    nurbs_curve_free(&c);
    EXPECT_EQ(c.cps, nullptr);

    long         before = pool_live_blocks();
    nurbs_curve *d      = (nurbs_curve *)emalloc(sizeof(nurbs_curve));
    nurbs_curve_init(d);
    EXPECT_EQ(nurbs_curve_alloc_chk(d, 4, 3), 0);
    EXPECT_EQ(d->state, 0);
    // This has to release the record along with its arrays, or the live block count would stay
    // above its starting value.
    nurbs_curve_destroy(d);
    EXPECT_EQ(pool_live_blocks(), before);
}

TEST(NurbsRecords, NetIndex)
{
    struct {
        int    n;
        size_t i, j, nu, s, want;
    } cases[] = {
        {1, 0, 0, 4, 1, 0},
        {2, 3, 0, 4, 1, 3},
        {3, 1, 2, 4, 1, 9},
        {4, 1, 2, 4, 32, 288},
        {5, 2, 1, 3, 8, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // The index is (i + j * nu) * s, with i running fastest: case 5 gives (2 + 1 * 3) * 8 =
        // 40.
        EXPECT_EQ(nurbs_net_index(c.i, c.j, c.nu, c.s), c.want);
    }
}

TEST(NurbsRecords, Distances)
{
    nurbs_cp a = {1, 2, 3, 2}, b = {4, 6, 3, 1};
    EXPECT_DOUBLE_EQ(nurbs_pt_dist(&a, &b), 5.0);
    // The weight counts as a fourth coordinate here: 9 + 16 + 0 + 1 = 26. nurbs_pt_dist leaves it
    // out and gets 5.
    EXPECT_DOUBLE_EQ(nurbs_cp_dist4(&a, &b), std::sqrt(26.0));
    nurbs_cp ha = {2, 4, 6, 2}, hb = {4, 6, 3, 1};   /* Cartesian (1,2,3) and (4,6,3) */
    EXPECT_DOUBLE_EQ(nurbs_hpt_dist(&ha, &hb), 5.0);
}

TEST(NurbsRecords, PairSplitJoinRoundTrip)
{
    nurbs_curve      c1 = rational_line3();
    nurbs_curve      c2 = make_curve(2, {0, 0, 0.5, 1, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}, 1);
    c1.attr_w[1] = 7;
    c1.attr_d[0] = 99;
    c1.t0        = 0.25;
    nurbs_curve_pair p;
    nurbs_curve_pair_set(&p, &c1, &c2, 0);

    nurbs_curve a, b;
    nurbs_curve_init(&a);
    nurbs_curve_init(&b);
    nurbs_curve_alloc(&a, p.n, p.order);
    nurbs_curve_alloc(&b, p.n, p.order);
    // a and b must have room for p.n points before the split. Joining them back into p has to
    // reproduce flags, attributes, t0, knots and both point rows.
    nurbs_curve_pair_split(&p, &a, &b);
    nurbs_curve_pair_join(&p, &a, &b);

    EXPECT_EQ(p.order, 2u);
    EXPECT_EQ(p.n, 3u);
    EXPECT_EQ(p.t0, 0.25);
    EXPECT_EQ(p.attr_w[1], 7);
    EXPECT_EQ(p.attr_d[0], 99u);
    EXPECT_EQ(p.flags, NURBS_RATIONAL);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(p.knots[i], c1.knots[i]);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p.cps[i].x, c1.cps[i].x);
        EXPECT_EQ(p.cps[i].w, c1.cps[i].w);
        EXPECT_EQ(p.cps2[i].y, c2.cps[i].y);
    }
    nurbs_curve_pair cp;
    nurbs_curve_pair_copy(&cp, &p);
    EXPECT_NE(cp.cps2, p.cps2);
    EXPECT_EQ(cp.cps2[2].x, 1.0);
    nurbs_curve_pair_free(&cp);
    nurbs_curve_pair_free(&p);
    EXPECT_EQ(p.cps2, nullptr);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);
    nurbs_curve_free(&c1);
    nurbs_curve_free(&c2);
}

TEST(NurbsCopies, CurveCopyKeepsStateSurfCopyPlain)
{
    nurbs_curve c = rational_line3();
    nurbs_homogenise(&c);
    c.attr_w[2] = 5;
    nurbs_curve d;
    nurbs_curve_copy(&d, &c);
    EXPECT_EQ(d.state, NURBS_HOMOGENEOUS);
    EXPECT_EQ(d.attr_w[2], 5);
    EXPECT_NE(d.cps, c.cps);
    EXPECT_NE(d.knots, c.knots);
    EXPECT_EQ(d.cps[2].z, c.cps[2].z);
    nurbs_curve_free(&d);
    nurbs_curve_free(&c);

    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    double k[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        s.knots_u[i] = k[i];
        s.knots_v[i] = k[i];
        s.net[i]     = nurbs_cp{(double)i, 0, 0, 1};
    }
    s.u_lines = 7;
    // The state is set by hand without multiplying; all weights are 1, so the points read the same
    // in either form, and only the copy's state has to differ.
    s.state   = NURBS_HOMOGENEOUS;
    nurbs_surf t;
    nurbs_surf_copy(&t, &s);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.u_lines, 7);
    EXPECT_NE(t.net, s.net);
    EXPECT_EQ(t.net[3].x, 3.0);
    EXPECT_EQ(t.knots_v[2], 1.0);
    nurbs_surf_free(&t);
    nurbs_surf_free(&s);
}
