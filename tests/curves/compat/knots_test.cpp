/*
** Knot lists of curves and surface directions, direction curves and
** parameter subdivision, on short, unit, long and far knot ranges.
*/
#include <gtest/gtest.h>

#include "compat_fix.h"
#include "curves/n_knots.h"
#include "curves/pool_env.h"
#include "framework/mem.h"

// Knot lists, direction curves and subdivided parameters are checked against small hand tables and
// against the surface they come from. A list holds the distinct interior knots whose multiplicity
// exceeds min_mult, which the caller sets before building, each with its multiplicity and span.
// The surface test pulls a row or column out as a curve, compares it with evaluated points, and
// then expects the same list from the curve and from the surface. Subdivision splits the gaps
// between parameters into equal parts and returns an array the caller frees. Hand tables are
// mapped onto each test range, so one table serves them all.
TEST(KnotList, BuildOnEveryRange)
{
    struct {
        int                   n;
        int                   order;
        std::vector<double>   knots;
        // A knot is listed only when it occurs more often than this. The double 0.5 passes at 1
        // while the simple 0.25 and 0.75 do not, and a fourfold knot passes at 3 but not at 4.
        uint32_t              min_mult;
        std::vector<double>   values;   /* on [0, 1] */
        // A span is the index of the last copy of the value in the full knot vector: in case 2 the
        // double 0.5 sits at 5 and 6, so its span is 6.
        std::vector<uint32_t> mults, spans;
    } cases[] = {
        {1, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 0, {}, {}, {}},
        {2, 4, {0, 0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1, 1}, 0, {0.25, 0.5, 0.75}, {1, 2, 1},
         {4, 6, 7}},
        {3, 4, {0, 0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1, 1}, 1, {0.5}, {2}, {6}},
        {4, 3, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}, 1, {}, {}, {}},
        {5, 3, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, 1, {0.5}, {2}, {4}},
        {6, 2, {0, 0, 0.125, 0.125, 0.625, 1, 1}, 0, {0.125, 0.625}, {2, 1}, {3, 4}},
        {7, 5, {0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, 1}, 3, {0.5}, {4}, {8}},
        {8, 5, {0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, 1}, 4, {}, {}, {}},
    };
    for (const auto &k : cases) {
        for (const auto &r : RANGES) {
            SCOPED_TRACE(std::to_string(k.n) + " " + r.name);
            std::vector<double>   U = map_knots(k.knots, r.t0, r.t1);
            // The point count follows from the knots, 12 - 4 = 8 in case 2. All points lie at the
            // origin because only the knots matter here.
            std::vector<nurbs_cp> P(U.size() - (size_t)k.order, nurbs_cp{0, 0, 0, 1});
            nurbs_curve           c = make_curve(k.order, U, P, 0);
            long                  live = pool_live_blocks();
            knot_list             l{};
            l.min_mult = k.min_mult;
            ASSERT_EQ(knot_list_build(&c, &l), 0);
            // Must stop the test on a mismatch, since the loop below indexes the expected tables
            // by l.count.
            ASSERT_EQ(l.count, k.values.size());
            EXPECT_EQ(l.values == nullptr, l.count == 0);
            // Mapped by the same function as the curve's knots, which is why the values can be
            // compared exactly.
            std::vector<double> want = map_knots(k.values, r.t0, r.t1);
            for (uint32_t i = 0; i < l.count; i++) {
                EXPECT_EQ(l.values[i], want[i]);
                EXPECT_EQ(l.mults[i], k.mults[i]);
                EXPECT_EQ(l.spans[i], k.spans[i]);
                /* the span is the one evaluation finds for the value */
                EXPECT_EQ((int)l.spans[i], nurbs_find_span((int)c.n - 1, k.order - 1,
                                                           l.values[i], c.knots));
            }
            knot_list_free(&l);
            EXPECT_EQ(l.values, nullptr);
            EXPECT_EQ(pool_live_blocks(), live);   /* the scan's array is released */
            nurbs_curve_free(&c);
        }
    }
}

/* A surface's lists are its direction curves' lists; the direction curves
** are its edges: row 0 is S(u, v start), column 0 is S(u start, v). */
TEST(KnotList, SurfaceDirections)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 12; trial++) {
        // The two directions get neighbouring entries of the range table, so mixing up u and v
        // would show.
        const range_case &ru = RANGES[trial % 4], &rv = RANGES[(trial + 1) % 4];
        SCOPED_TRACE(std::to_string(trial) + " " + ru.name + " " + rv.name);
        int        ou = 2 + trial % 7, ov = 2 + (trial * 3) % 7;
        gen_opts   gu{ou, ou + 3, 0, ou - 1, ru.t0, ru.t1}, gv{ov, ov + 2, 0, ov - 1, rv.t0, rv.t1};
        nurbs_surf s;
        gen_surf(rng, gu, gv, trial % 2, &s);
        double size = SIZES[trial % 3];
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
            // The weight is left alone, so the whole shape grows by size without changing its
            // form.
            s.net[i].x *= size;
            s.net[i].y *= size;
            s.net[i].z *= size;
        }
        for (int dir = 0; dir < 2; dir++) {
            nurbs_curve c;
            // The last argument selects the arrays to fill: 3 gives knots and points, 2 gives
            // points without knots, and 0 or 4 gives neither.
            ASSERT_EQ(nurbs_surf_dir_curve(&s, 0, dir, &c, 3), 0);
            EXPECT_EQ(c.flags, s.flags);
            EXPECT_EQ(c.state, 0);
            const double *sk = dir ? s.knots_v : s.knots_u;
            ASSERT_EQ(c.order, dir ? s.order_v : s.order_u);
            ASSERT_EQ(c.n, dir ? s.n_v : s.n_u);
            // The copy matters because the curve is freed below while the surface goes on using
            // its own knots.
            EXPECT_NE(c.knots, sk);   /* its own copy */
            EXPECT_TRUE(std::equal(c.knots, c.knots + c.order + c.n, sk));
            for (int j = 0; j <= 20; j++) {
                double t  = c.t0 + (c.t1 - c.t0) * j / 20;
                vec3   pc = curve_pt(&c, t);
                vec3   ps = dir ? surf_pt(&s, s.u_range[0], t) : surf_pt(&s, t, s.v_range[0]);
                EXPECT_LE(pt_dist(pc, ps), 1e-12 * 10 * size);
            }
            knot_list a{}, b{};
            // Zero lists each distinct interior knot, simple ones included, so the two lists are
            // compared in full.
            a.min_mult = b.min_mult = 0;
            ASSERT_EQ(knot_list_build(&c, &a), 0);
            ASSERT_EQ(knot_list_of_surf(&s, &b, dir), 0);
            ASSERT_EQ(a.count, b.count);
            for (uint32_t i = 0; i < a.count; i++) {
                EXPECT_EQ(a.values[i], b.values[i]);
                EXPECT_EQ(a.mults[i], b.mults[i]);
                EXPECT_EQ(a.spans[i], b.spans[i]);
            }
            knot_list_free(&a);
            knot_list_free(&b);
            nurbs_curve_free(&c);

            /* the last row or column, and the arrays asked for */
            uint32_t last = dir ? s.n_u - 1 : s.n_v - 1;
            ASSERT_EQ(nurbs_surf_dir_curve(&s, last, dir, &c, 2), 0);
            EXPECT_EQ(c.knots, nullptr);
            for (uint32_t j = 0; j < c.n; j++) {
                // A column steps through the net by n_u and a row by 1. In a net 5 wide, the last
                // column's points are at 4, 9, 14 and so on.
                const nurbs_cp &w = dir ? s.net[last + j * s.n_u] : s.net[last * s.n_u + j];
                EXPECT_EQ(memcmp(&c.cps[j], &w, sizeof w), 0);
            }
            nurbs_curve_free(&c);
            // Nothing is allocated for these two values, so the curve can be filled again without
            // being freed.
            for (int what : {0, 4}) {
                ASSERT_EQ(nurbs_surf_dir_curve(&s, 0, dir, &c, what), 0);
                EXPECT_EQ(c.knots, nullptr);
                EXPECT_EQ(c.cps, nullptr);
            }
            // One past the last line is refused, just as direction 2 is below.
            EXPECT_EQ(nurbs_surf_dir_curve(&s, last + 1, dir, &c, 3), -1);
        }
        nurbs_curve c;
        EXPECT_EQ(nurbs_surf_dir_curve(&s, 0, 2, &c, 3), -1);
        nurbs_surf_free(&s);
    }
}

TEST(KnotSubdivide, Tables)
{
    struct {
        int                 n;
        std::vector<double> in;
        // Each gap is cut into k equal parts, so m distinct values give (m - 1) * k + 1 results:
        // 0, 1, 2 with k = 3 gives 7.
        int                 k;
        // Nonzero picks the variant that merges repeated values first. Without merging, the three
        // leading zeros of case 2 would count as separate values.
        int                 distinct;
        std::vector<double> want;
    } cases[] = {
        {1, {0, 1, 3}, 2, 0, {0, 0.5, 1, 2, 3}},
        {2, {0, 0, 0, 1, 2, 2, 2}, 3, 1, {0, 1.0 / 3, 2.0 / 3, 1, 4.0 / 3, 5.0 / 3, 2}},
        {3, {0, 0.25, 1}, 1, 0, {0, 0.25, 1}},
        {4, {0.5}, 4, 0, {0.5}},                     /* a single value gives itself */
        {5, {0, 1}, 0, 0, {0, 1}},                   /* k below 1: unchanged */
        {6, {1, 1, 1}, 2, 1, {1}},
        {7, {0, 0, 0.5, 0.5, 1}, 2, 1, {0, 0.25, 0.5, 0.75, 1}},
    };
    for (const auto &k : cases) {
        for (const auto &r : RANGES) {
            SCOPED_TRACE(std::to_string(k.n) + " " + r.name);
            /* the inputs lie in [0, 3]: map by thirds */
            auto map = [&](double x) { return r.t0 + x / 3 * (r.t1 - r.t0); };
            std::vector<double> in;
            for (double x : k.in)
                in.push_back(map(x));
            double *out = nullptr;
            // Preset to -1 so that a count that was never written cannot pass.
            int     cnt = -1;
            if (k.distinct)
                ASSERT_EQ(knot_subdivide_distinct(in.data(), (int)in.size(), k.k, &out, &cnt), 0);
            else
                knot_subdivide(in.data(), (int)in.size(), k.k, &out, &cnt);
            ASSERT_EQ(cnt, (int)k.want.size());
            // The bound has two parts: one grows with the range's length, the other with its end
            // value, because on a range far from zero the rounding depends on the size of the
            // numbers and not on their spacing.
            for (int i = 0; i < cnt; i++)
                EXPECT_NEAR(out[i], map(k.want[(size_t)i]), 1e-14 * (r.t1 - r.t0) + 4e-16 * r.t1);
            /* the given values come through bit for bit */
            for (double v : in)
                EXPECT_NE(std::find(out, out + cnt, v), out + cnt);
            EXPECT_TRUE(std::is_sorted(out, out + cnt));
            efree_any(out);
        }
    }
    // A non-null start value, never dereferenced, shows that the call itself stores null for empty
    // input.
    double *out = (double *)1;
    int     cnt = -1;
    knot_subdivide(nullptr, 0, 3, &out, &cnt);
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(out, nullptr);
}
