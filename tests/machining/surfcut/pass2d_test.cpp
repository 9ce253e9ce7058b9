/*
** pass2d_test.cpp -- the pass builder against the test's own envelope of
** random segment sets, its edge cases as a table, the trims, the end
** tangents, the emission into a stream and the rectangle outcodes.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>

#include "../../surfaces/object/env.h"
#include "fix.h"
#include "framework/mem.h"
#include "toolpath/tp.h"

namespace {

constexpr double GAP = 2e-5;

struct Builder {
    view_rec    top = top_view();
    view_rec    side = side_view();
    bucket_ctx *in = nullptr;
    pass2d_ctx *ctx = nullptr;
    Builder(double S, double bridge = 0, double trim = 0, double slope = 90, double step = -1)
    {
        in = bucket_create(1e-12 * S);
        ctx = pass2d_open(in, &side, 1e-10 * S, step < 0 ? 0.01 * S : step, GAP * S, bridge, trim, slope);
    }
    ~Builder()
    {
        pass2d_close(ctx);
        bucket_free(in);
    }
    int build(const std::vector<seg2> &s, double w, uint32_t flags = 0)
    {
        fill_grid(in, s, w);
        return pass2d_build(ctx, &top, flags);
    }
};

/* A pass without the points that lie on the line of their neighbours:
** how the stream merges runs is its own business. */
std::vector<pass_pt> simplified(std::vector<pass_pt> p, double tol)
{
    for (size_t k = 1; k + 1 < p.size();) {
        const vec3 &a = p[k - 1].p, &b = p[k].p, &c = p[k + 1].p;
        double ux = c.x - a.x, uy = c.y - a.y, l = std::hypot(ux, uy);
        double off = l > 0 ? std::fabs((b.x - a.x) * uy - (b.y - a.y) * ux) / l : std::hypot(b.x - a.x, b.y - a.y);
        double t = l > 0 ? ((b.x - a.x) * ux + (b.y - a.y) * uy) / (l * l) : 0;
        if (off <= tol && t >= 0 && t <= 1)
            p.erase(p.begin() + (long)k);
        else
            k++;
    }
    return p;
}

/* The test's envelope: the highest segment over x, none where none lies. */
double envelope(const std::vector<seg2> &segs, double x, bool *covered)
{
    double h = -DBL_MAX;
    *covered = false;
    for (const seg2 &s : segs) {
        double a = std::min(s.x0, s.x1), b = std::max(s.x0, s.x1);
        if (b - a < 1e-8 || x < a || x > b)
            continue;
        *covered = true;
        h = std::max(h, s.y0 + (x - s.x0) * (s.y1 - s.y0) / (s.x1 - s.x0));
    }
    return h;
}

/* The covered x intervals merged across gaps up to the tie. */
std::vector<std::pair<double, double>> components(const std::vector<seg2> &segs, double S)
{
    std::vector<std::pair<double, double>> iv, out;
    for (const seg2 &s : segs)
        if (std::fabs(s.x1 - s.x0) >= 1e-8)
            iv.push_back({std::min(s.x0, s.x1), std::max(s.x0, s.x1)});
    std::sort(iv.begin(), iv.end());
    for (auto &i : iv) {
        if (!out.empty() && i.first - out.back().second <= GAP * S)
            out.back().second = std::max(out.back().second, i.second);
        else
            out.push_back(i);
    }
    return out;
}

std::vector<seg2> random_set(std::mt19937 &rng, double S)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<seg2> s;
    double x = 0;
    int clusters = 1 + (int)(U(rng) * 3);
    for (int c = 0; c < clusters; c++) {
        double w = S * (0.2 + 0.3 * U(rng));
        int n = 3 + (int)(U(rng) * 8);
        std::vector<seg2> cl;
        for (int i = 0; i < n; i++) {
            double a = x + U(rng) * w * 0.8, l = w * (0.05 + 0.4 * U(rng));
            double b = std::min(a + l, x + w);
            seg2 g{a, S * U(rng), b, S * U(rng), U(rng) < 0.25};
            if (U(rng) < 0.5)
                std::swap(g.x0, g.x1), std::swap(g.y0, g.y1);
            cl.push_back(g);
        }
        /* a start within the tie of another, a near-vertical element */
        seg2 t = cl[0];
        double l0 = std::min(t.x0, t.x1);
        cl.push_back({l0 + (U(rng) - 0.5) * GAP * S, S * U(rng), l0 + w * 0.2, S * U(rng), U(rng) < 0.5});
        double xv = x + w * U(rng);
        cl.push_back({xv, S * U(rng), xv + 1e-9 * S, S * U(rng), false});
        /* the cover from x to x + w, so that the gaps are the ones made here */
        cl.push_back({x, S * U(rng), x + w, S * U(rng), false});
        s.insert(s.end(), cl.begin(), cl.end());
        double gap = S * (U(rng) < 0.5 ? GAP * (0.4 + 0.4 * U(rng)) : GAP * (1.3 + 3 * U(rng)));
        if (U(rng) < 0.3)
            gap = S * 0.05;
        x += w + gap;
    }
    return s;
}

}  // namespace

namespace {
/* Away from the vertical steps a pass is the highest segment, and it lies
** below none; a pass breaks exactly where the cover has a gap over 2e-5.
** Strips of width w. */
void follows_envelope(const std::vector<seg2> &segs, double S, double w)
{
    Builder b(S);
    ASSERT_NE(b.ctx, nullptr);
    ASSERT_EQ(b.build(segs, w), 0);
    auto P = passes_of(b.ctx);
    auto C = components(segs, S);
    ASSERT_EQ(P.size(), C.size());
    std::vector<double> ends;
    for (const seg2 &s : segs)
        ends.push_back(s.x0), ends.push_back(s.x1);
    auto near_end = [&](double x) {
        for (double e : ends)
            if (std::fabs(x - e) <= 2 * GAP * S)
                return true;
        return false;
    };
    const double tol = 1e-9 * S;
    for (size_t i = 0; i < P.size(); i++) {
        const auto &p = P[i];
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const pass_pt &q : p)
            lo = std::min(lo, q.p.x), hi = std::max(hi, q.p.x);
        EXPECT_NEAR(lo, C[i].first, tol);
        EXPECT_NEAR(hi, C[i].second, tol);
        for (size_t k = 0; k + 1 < p.size(); k++) {
            const vec3 &a = p[k].p, &c = p[k + 1].p;
            EXPECT_GE(c.x, a.x - tol) << "passes run left to right";
            if (c.x - a.x <= 1e-8)
                continue;
            for (int j = 1; j < 50; j++) {
                double x = a.x + (c.x - a.x) * j / 50.0;
                double y = a.y + (c.y - a.y) * j / 50.0;
                bool cov;
                double e = envelope(segs, x, &cov);
                if (!cov)
                    continue;
                if (near_end(x))
                    continue;
                EXPECT_GE(y, e - tol) << "below a segment at x " << x / S;
                EXPECT_NEAR(y, e, tol) << "x " << x / S;
            }
        }
    }
}
}  // namespace

TEST(Pass2d, RandomSetsFollowTheEnvelope)
{
    std::mt19937 rng(55);
    for (double S : SCALES)
        for (int trial = 0; trial < 40; trial++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " trial " << trial);
            fresh_design();
            std::vector<seg2> segs = random_set(rng, S);
            /* the segment grid steps 1e-4 past a cell's edge whatever its
            ** size: strips narrower than that would miss cells */
            double w = std::max(S / (trial % 3 == 0 ? 7.0 : trial % 3 == 1 ? 40.0 : 1.0), 3e-4);
            follows_envelope(segs, S, w);
        }
}

/* Strips of hundreds of elements, where a transition reads only those
** reaching over its stretch: the same envelope. */
TEST(Pass2d, CrowdedStripsFollowTheEnvelope)
{
    std::mt19937 rng(56);
    for (double S : SCALES)
        for (int trial = 0; trial < 6; trial++) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " trial " << trial);
            fresh_design();
            std::vector<seg2> segs;
            for (int k = 0; k < 12; k++) {
                std::vector<seg2> more = random_set(rng, S);
                segs.insert(segs.end(), more.begin(), more.end());
            }
            ASSERT_GT(segs.size(), 150u);
            follows_envelope(segs, S, std::max(S / (trial % 2 ? 1.0 : 3.0), 3e-4));
        }
}

/* The edge cases of the builder as a table: segments, the passes' points
** expected (x, y in units of the size). */
TEST(Pass2d, EdgeCases)
{
    struct row {
        const char *what;
        std::vector<seg2> segs;
        uint32_t flags;
        std::vector<std::vector<std::pair<double, double>>> want;
    };
    const std::vector<row> rows = {
        {"one horizontal segment", {{0.1, 0.5, 0.6, 0.5, false}}, 0, {{{0.1, 0.5}, {0.6, 0.5}}}},
        {"a rise from the lower floor within the step",
         {{0.1, 0.5, 0.6, 0.5, false}, {0.105, 0.2, 0.3, 0.2, false}}, 1,
         {{{0.1, 0.2}, {0.1, 0.5}, {0.6, 0.5}}}},
        {"the lower one starts first",
         {{0.1, 0.5, 0.6, 0.5, false}, {0.095, 0.2, 0.3, 0.2, false}}, 1,
         {{{0.095, 0.2}, {0.1, 0.2}, {0.1, 0.5}, {0.6, 0.5}}}},
        {"down at the higher one's end onto the lower",
         {{0.1, 0.5, 0.4, 0.5, false}, {0.1 + 1e-3, 0.2, 0.8, 0.2, false}}, 0,
         {{{0.1, 0.5}, {0.4, 0.5}, {0.4, 0.2}, {0.8, 0.2}}}},
        {"up where a higher one begins inside",
         {{0.1, 0.2, 0.8, 0.2, false}, {0.4, 0.5, 0.6, 0.5, false}}, 0,
         {{{0.1, 0.2}, {0.4, 0.2}, {0.4, 0.5}, {0.6, 0.5}, {0.6, 0.2}, {0.8, 0.2}}}},
        {"a crossing onto the steeper one",
         {{0.1, 0.5, 0.9, 0.5, false}, {0.2, 0.1, 0.8, 0.9, false}}, 0,
         {{{0.1, 0.5}, {0.5, 0.5}, {0.8, 0.9}, {0.8, 0.5}, {0.9, 0.5}}}},
        {"vertical elements start nothing",
         {{0.3, 0.1, 0.3, 0.9, false}, {0.1, 0.4, 0.5, 0.4, false}}, 0, {{{0.1, 0.4}, {0.5, 0.4}}}},
        {"starts within the tie: the higher",
         {{0.1, 0.3, 0.5, 0.3, false}, {0.1 + 1e-5, 0.4, 0.5, 0.4, false}}, 0,
         {{{0.1 + 1e-5, 0.4}, {0.5, 0.4}}}},
        {"gap below 2e-5 joins", {{0.1, 0.3, 0.4, 0.3, false}, {0.4 + 1.5e-5, 0.3, 0.7, 0.3, false}}, 0,
         {{{0.1, 0.3}, {0.7, 0.3}}}},
        {"gap over 2e-5 breaks", {{0.1, 0.3, 0.4, 0.3, false}, {0.4 + 3e-5, 0.3, 0.7, 0.3, false}}, 0,
         {{{0.1, 0.3}, {0.4, 0.3}}, {{0.4 + 3e-5, 0.3}, {0.7, 0.3}}}},
        /* the equalities are the tie's, at every size: a step of 5e-9 is
        ** vertical, heights 5e-6 apart are not level */
        {"a near-vertical element starts nothing",
         {{0.05, 0.1, 0.05 + 5e-9, 0.9, false}, {0.1, 0.4, 0.5, 0.4, false}}, 0, {{{0.1, 0.4}, {0.5, 0.4}}}},
        {"starts within the tie: the higher by 5e-6, though the lower rises",
         {{0.1, 0.3, 0.5, 0.31, false}, {0.1 + 1e-5, 0.3 + 5e-6, 0.5, 0.3 + 5e-6, false}}, 0,
         {{{0.1 + 1e-5, 0.3 + 5e-6}, {0.1002, 0.3 + 5e-6}, {0.5, 0.31}}}},
    };
    for (double S : SCALES) {
        for (const row &r : rows) {
            SCOPED_TRACE(::testing::Message() << r.what << " at size " << S);
            fresh_design();
            Builder b(S, 0, 0, 90, 0.01 * S);
            std::vector<seg2> segs = r.segs;
            for (seg2 &s : segs)
                s = {s.x0 * S, s.y0 * S, s.x1 * S, s.y1 * S, s.mark};
            ASSERT_EQ(b.build(segs, std::max(0.13 * S, 3e-4), r.flags), 0);
            auto P = passes_of(b.ctx);
            ASSERT_EQ(P.size(), r.want.size());
            for (auto &p : P)
                p = simplified(p, 1e-9 * S);
            for (size_t i = 0; i < P.size(); i++) {
                ASSERT_EQ(P[i].size(), r.want[i].size()) << "pass " << i;
                for (size_t k = 0; k < P[i].size(); k++) {
                    EXPECT_NEAR(P[i][k].p.x, r.want[i][k].first * S, 1e-9 * S) << "point " << k;
                    EXPECT_NEAR(P[i][k].p.y, r.want[i][k].second * S, 1e-9 * S) << "point " << k;
                }
            }
        }
    }
}

/* A mesh's section: the top of a part with a crack in it (finer than the
** hole width, wider than the tie), short pieces under the tie beyond it,
** and the part's far side below, reaching past the crack. The pass goes on
** over the crack at the top's height, never down to the far side, whether
** the crack lies inside a strip or on a strip's edge. With no hole width
** the builder keeps its plain envelope (the far side shows through). */
TEST(Pass2d, CracksNarrowerThanTheHoleAreBridged)
{
    struct row {
        const char *what;
        double at, crack;   /* where the top breaks, the crack's width */
        bool   shorts;      /* short pieces under the tie after the crack */
    };
    const row rows[] = {
        {"a crack inside a strip", 0.45, 4e-3, false},
        {"a crack across a strip's edge", 0.52 - 2e-3, 4e-3, false},
        {"short pieces after a crack within the tie", 0.45, 1e-5, true},
        {"short pieces after a wider crack", 0.45, 3e-3, true},
    };
    for (double S : SCALES)
        for (const row &r : rows)
            for (double hole : {0.01, 0.0}) {
                SCOPED_TRACE(::testing::Message() << r.what << " at size " << S << " hole " << hole);
                fresh_design();
                Builder b(S, 0, 0, 90, 0.01 * S);
                b.ctx->hole = hole * S;
                const double a = r.at, c = r.at + r.crack;
                std::vector<seg2> segs = {{0.1, 0.5, a, 0.52, false}, {c + 3e-5, 0.52, 0.9, 0.5, false},
                                          {0.05, -0.5, 0.95, -0.5, true}};
                if (r.shorts) {
                    segs.push_back({c, 0.52, c + 1e-5, 0.5201, false});
                    segs.push_back({c + 1e-5, 0.5201, c + 3e-5, 0.52, false});
                }
                for (seg2 &s : segs)
                    s = {s.x0 * S, s.y0 * S, s.x1 * S, s.y1 * S, s.mark};
                ASSERT_EQ(b.build(segs, 0.13 * S), 0);
                double lowest = HUGE_VAL;
                for (const auto &p : passes_of(b.ctx))
                    for (const pass_pt &q : p)
                        if (q.p.x > 0.1 * S && q.p.x < 0.9 * S)
                            lowest = std::min(lowest, q.p.y);
                /* within the tie the pass keeps to the top at any hole width */
                if (hole > 0 || r.crack < GAP)
                    EXPECT_GT(lowest, 0.49 * S);
                else
                    EXPECT_LT(lowest, -0.49 * S);
            }
}

/* Level switches onto a segment that rises less are refused; among starts
** within the tie at one height the steeper wins, then the unmarked. */
TEST(Pass2d, StartsAndLevelSwitches)
{
    fresh_design();
    const double S = 1;
    {
        Builder b(S);
        /* touching at 0.5 where the second rises less: no switch */
        ASSERT_EQ(b.build({{0.1, 0.1, 0.9, 0.9, false}, {0.5, 0.5, 0.95, 0.6, false}}, 0.2), 0);
        auto P = passes_of(b.ctx);
        ASSERT_EQ(P.size(), 1u);
        EXPECT_NEAR(P[0][1].p.x, 0.9, 1e-12);
        EXPECT_NEAR(P[0][1].p.y, 0.9, 1e-12);
    }
    struct start_row {
        std::vector<seg2> segs;
        double want_rise;
        bool want_mark;
    };
    const std::vector<start_row> rows = {
        {{{0.1, 0.3, 0.5, 0.3, false}, {0.1 + 1e-5, 0.3, 0.5, 0.5, false}}, 0.2 / std::hypot(0.4 - 1e-5, 0.2), false},
        {{{0.1, 0.3, 0.5, 0.5, false}, {0.1 + 1e-5, 0.3, 0.5, 0.3, false}}, 0.2 / std::hypot(0.4, 0.2), false},
        {{{0.1, 0.3, 0.5, 0.3, false}, {0.1 + 1e-5, 0.3, 0.5 + 1e-5, 0.3, true}}, 0, false},
        {{{0.1, 0.3, 0.5, 0.3, true}, {0.1 + 1e-5, 0.3, 0.5 + 1e-5, 0.3, false}}, 0, false},
    };
    for (const start_row &r : rows) {
        Builder b(S);
        fill_grid(b.in, r.segs, 1.0);
        ASSERT_EQ(pass2d_strip(b.ctx, 0), 0);
        pass2d_elem e;
        ASSERT_EQ(pass2d_pick_start(b.ctx, &e, -1e7), 0);
        EXPECT_NEAR(e.c.dir.y, r.want_rise, 1e-9);
        EXPECT_EQ((e.c.node->flags & PASS2D_MARK) != 0, r.want_mark);
        bucket_reset(b.in);
    }
    /* the slope limit is clamped to 15..89 degrees */
    for (auto [deg, want] : std::vector<std::pair<double, double>>{{10, 15}, {90, 89}, {45, 45}}) {
        Builder b(S, 0, 0, deg);
        EXPECT_NEAR(b.ctx->slope_ratio, 1 / std::cos(want * std::numbers::pi / 180), 1e-12);
    }
}

/* The flagged trims: nothing with trim length 0, marked end stretches
** with 9.99e99, closed passes kept with their short marks cleared, and a
** short open pass deleted only when it holds a marked stretch. */
TEST(Pass2d, TrimFlagged)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        auto run = [&](double bridge, double trim, const std::vector<seg2> &segs, int *rc) {
            Builder b(S, bridge * S, trim == 9.99e99 ? trim : trim * S);
            EXPECT_EQ(b.build(segs, std::max(0.25 * S, 3e-4)), 0);
            *rc = pass2d_trim_flagged(b.ctx);
            return passes_of(b.ctx);
        };
        auto sc = [&](std::vector<seg2> v) {
            for (seg2 &s : v)
                s = {s.x0 * S, s.y0 * S, s.x1 * S, s.y1 * S, s.mark};
            return v;
        };
        /* marked first and last stretches of an open pass */
        std::vector<seg2> chain = sc({{0.0, 0.1, 0.2, 0.1, true}, {0.2, 0.1, 0.6, 0.2, false},
                                      {0.6, 0.2, 0.8, 0.2, false}, {0.8, 0.2, 1.0, 0.3, true}});
        int rc;
        auto P = run(0.05, 0, chain, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(P.size(), 1u);
        EXPECT_NEAR(P[0].front().p.x, 0, 1e-12 * S);
        EXPECT_NEAR(P[0].back().p.x, 1.0 * S, 1e-12 * S);
        P = run(0.05, 9.99e99, chain, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(P.size(), 1u);
        EXPECT_NEAR(P[0].front().p.x, 0.2 * S, 1e-9 * S);
        EXPECT_NEAR(P[0].back().p.x, 0.8 * S, 1e-9 * S);
        for (const pass_pt &q : P[0])
            EXPECT_FALSE(q.mark);
        /* a short unmarked open pass stays; a short marked one goes */
        P = run(0.5, 9.99e99, sc({{0.1, 0.1, 0.2, 0.1, false}}), &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(P.size(), 1u);
        P = run(0.5, 9.99e99, sc({{0.1, 0.1, 0.15, 0.1, false}, {0.15, 0.1, 0.2, 0.1, true}}), &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(P.size(), 0u);
        /* a short marked run near the start is bridged (its mark cleared) */
        P = run(0.2, 9.99e99, sc({{0.0, 0.1, 0.05, 0.1, false}, {0.05, 0.1, 0.1, 0.1, true},
                                  {0.1, 0.1, 1.0, 0.1, false}}), &rc);
        ASSERT_EQ(P.size(), 1u);
        EXPECT_NEAR(P[0].front().p.x, 0, 1e-12 * S);
        EXPECT_NEAR(P[0].back().p.x, 1.0 * S, 1e-12 * S);
        for (const pass_pt &q : P[0])
            EXPECT_FALSE(q.mark);
    }
    /* a closed pass (ends within 1e-4 across up) is never trimmed: a loop
    ** written by hand into the output grid */
    fresh_design();
    Builder b(1, 0.05, 9.99e99);
    bucket_begin_loop(b.ctx->output, BKL_NOCOPY, 0, 0, 0, nullptr, nullptr, nullptr);
    b.ctx->bridge = 2;
    /* the ends differ along up only */
    const vec3 ring[5] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0.5, 0}};
    for (int i = 0; i < 5; i++)
        bucket_add_point(b.ctx->output, &ring[i], (i == 1 || i == 2) ? PASS2D_MARK : 0);
    ASSERT_EQ(pass2d_trim_flagged(b.ctx), 0);
    auto P = passes_of(b.ctx);
    ASSERT_EQ(P.size(), 1u);
    EXPECT_EQ(P[0].size(), 5u);
    EXPECT_TRUE(P[0][0].mark) << "a marked start is not bridged";
    EXPECT_FALSE(P[0][1].mark) << "a short marked run after the start is";
}

/* Steep ends go with the slope limit; only the vertical drops at the very
** ends go with the vertical trim (ratio 114.593 within 2e-5). */
TEST(Pass2d, TrimSteepAndVertical)
{
    for (double S : {1.0, 1e3}) {
        fresh_design();
        /* a vertical rise from the floor at the start and a drop at the end */
        {
            Builder b(S, 0, 0, 45, 0.05 * S);
            ASSERT_EQ(b.build({{0.1 * S, 0.5 * S, 0.6 * S, 0.5 * S, false}, {0.105 * S, 0.2 * S, 0.3 * S, 0.2 * S, false},
                               {0.3 * S, 0.2 * S, 0.58 * S, 0.1 * S, false}}, 0.25 * S, 3), 0);
            auto before = passes_of(b.ctx);
            ASSERT_EQ(before.size(), 1u);
            ASSERT_EQ(before[0].size(), 4u);
            EXPECT_NEAR(before[0].front().p.y, 0.2 * S, 1e-9 * S);
            EXPECT_NEAR(before[0].back().p.y, 0.1 * S, 1e-9 * S);
            ASSERT_EQ(pass2d_trim_vertical(b.ctx), 0);
            auto after = passes_of(b.ctx);
            ASSERT_EQ(after.size(), 1u);
            ASSERT_EQ(after[0].size(), 2u);
            EXPECT_NEAR(after[0].front().p.x, 0.1 * S, 1e-9 * S);
            EXPECT_NEAR(after[0].front().p.y, 0.5 * S, 1e-9 * S);
            EXPECT_NEAR(after[0].back().p.x, 0.6 * S, 1e-9 * S);
            EXPECT_NEAR(after[0].back().p.y, 0.5 * S, 1e-9 * S);
        }
        /* a 60 degree flank at the start goes with a 45 degree limit, a
        ** 30 degree one stays */
        for (auto [ang, gone] : std::vector<std::pair<double, bool>>{{60, true}, {30, false}}) {
            Builder b(S, 0, 0, 45, 0.01 * S);
            double t = std::tan(ang * std::numbers::pi / 180);
            ASSERT_EQ(b.build({{0.1 * S, 0.1 * S, 0.2 * S, (0.1 + 0.1 * t) * S, false},
                               {0.2 * S, (0.1 + 0.1 * t) * S, 0.8 * S, (0.1 + 0.1 * t) * S, false}}, 0.25 * S), 0);
            ASSERT_EQ(pass2d_trim_steep(b.ctx), 0);
            auto P = passes_of(b.ctx);
            ASSERT_EQ(P.size(), 1u);
            EXPECT_NEAR(P[0].front().p.x, gone ? 0.2 * S : 0.1 * S, 1e-9 * S) << ang;
        }
    }
}

namespace {
struct rec_pt {
    int  what;
    vec3 p;
    vec3 axis;
};
std::vector<rec_pt> recorded;
tp_stream *recording;
void rec_writer(int what, const vec3 *p, uint32_t)
{
    recorded.push_back({what, p ? *p : vec3{0, 0, 0}, recording ? recording->axis : vec3{0, 0, 0}});
}
}  // namespace

/* End tangents over ten steps; the passes written into a stream on the
** test's writers with the tool axis along each end segment; Esc stops the
** emission. */
TEST(Pass2d, TangentsAndEmission)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        Builder b(S, 0, 0, 90, 0.01 * S);
        ASSERT_EQ(b.build({{0.1 * S, 0.1 * S, 0.12 * S, 0.12 * S, false}, {0.12 * S, 0.12 * S, 0.5 * S, 0.12 * S, false},
                           {0.5 * S, 0.12 * S, 0.9 * S, 0.52 * S, false}}, 0.3 * S), 0);
        bucket_loop *L = pass2d_next(b.ctx, nullptr);
        ASSERT_NE(L, nullptr);
        vec3 s, sd, e, ed;
        ASSERT_EQ(pass2d_end_tangents(b.ctx, L, &s, &sd, &e, &ed), 0);
        /* the chord is 0.1 S: from the start to (0.5, 0.12), from (0.5, 0.12) to the end */
        vec3 w0 = {0.4, 0.02, 0}, w1 = {0.4, 0.4, 0};
        v3_unit(&w0);
        v3_unit(&w1);
        EXPECT_NEAR(sd.x, w0.x, 1e-9);
        EXPECT_NEAR(sd.y, w0.y, 1e-9);
        EXPECT_NEAR(ed.x, w1.x, 1e-9);
        EXPECT_NEAR(ed.y, w1.y, 1e-9);
        EXPECT_EQ(pass2d_end_tangents(b.ctx, nullptr, &s, &sd, &e, &ed), -1);

        recorded.clear();
        tp_stream *out = tp_open(TP_RAW | TP_OUTPUT_FRAME, nullptr, rec_writer, nullptr);
        recording = out;
        ASSERT_EQ(pass2d_emit_all(b.ctx, out, 2), 0);
        ASSERT_EQ(recorded.size(), 4u);
        const vec3 want[4] = {{0.1, 0.1, 0}, {0.12, 0.12, 0}, {0.5, 0.12, 0}, {0.9, 0.52, 0}};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(recorded[(size_t)i].p.x, want[i].x * S, 1e-9 * S);
            EXPECT_NEAR(recorded[(size_t)i].p.y, want[i].y * S, 1e-9 * S);
        }
        /* the axis turned a quarter in the plane from the segment ending there */
        EXPECT_NEAR(recorded[0].axis.x, -std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(recorded[0].axis.y, std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(recorded[3].axis.x, -std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(recorded[3].axis.y, std::sqrt(0.5), 1e-9);
        EXPECT_TRUE(out->state & 2) << "the pass was ended";
        /* Esc: the emission stops at the next node and says so */
        recorded.clear();
        esc_after(0);
        EXPECT_EQ(pass2d_emit_all(b.ctx, out, 0), 1);
        qreset();
        EXPECT_LT(recorded.size(), 4u);
        tp_close(out);
        recording = nullptr;
    }
}

/* Esc stops the sweep; what was written stays and the input is emptied. */
TEST(Pass2d, EscStopsTheSweep)
{
    fresh_design();
    Builder b(1);
    std::vector<seg2> segs;
    for (int i = 0; i < 20; i++)
        segs.push_back({i * 0.05, 0.1, i * 0.05 + 0.04, 0.1, false});
    esc_after(0);
    pass2d_build(b.ctx, &b.top, 0);
    qreset();
    fill_grid(b.in, segs, 0.01);
    esc_after(3);
    pass2d_build(b.ctx, &b.top, 0);
    qreset();
    auto P = passes_of(b.ctx);
    EXPECT_LT(P.size(), 20u);
    EXPECT_EQ(b.in->first, nullptr);
}

/* Window picks ask whether an end lies outside, single and crossing picks
** whether the segment lies wholly beyond one edge. */
TEST(Pass2d, SegmentRectangleOutcodes)
{
    const float rect[4] = {0, 10, 10, 0};   /* left, right, top, bottom */
    struct row {
        float seg[4];
        uint32_t mode0, mode1;
    };
    const row rows[] = {
        {{-1, 5, 11, 5}, 0, 3},       /* crosses, ends on either side */
        {{-2, 1, -1, 9}, 1, 1},       /* wholly left */
        {{2, 2, 8, 8}, 0, 0},         /* inside */
        {{5, 12, 6, 15}, 4, 4},       /* wholly above */
        {{5, -2, 12, -3}, 8, 10},     /* below, one end right too */
    };
    for (const row &r : rows) {
        pass2d_rect_mode = 0;
        EXPECT_EQ(pass2d_seg_rect_test(r.seg, rect), r.mode0);
        pass2d_rect_mode = 1;
        EXPECT_EQ(pass2d_seg_rect_test(r.seg, rect), r.mode1);
    }
    pass2d_rect_mode = 0;
}
