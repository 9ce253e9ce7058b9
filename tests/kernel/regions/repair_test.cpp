/* Loops that cross themselves, cut at their crossings, the longest piece kept. */
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/region.h"

namespace {

std::vector<vec2> loop_of(region *r, uint32_t i)
{
    std::vector<vec2> out;
    region_src_select(r, static_cast<int32_t>(i));
    for (int32_t k = 0; k < region_src_pt_count(r); k++) {
        vec2 p;
        region_src_get_pt(&p, r, k);
        out.push_back(p);
    }
    return out;
}

/* Loop 0 of a region built from one closed chain through pts, on the
** surface (u, v) -> (su * u, v, 0). */
std::vector<vec2> repaired(std::vector<vec2> pts, double su = 1)
{
    pts.push_back(pts[0]);
    list_chains = {{pts, 1, 0}};
    trim_chains.clear();
    list_allocated = 1;
    errors_shown.clear();
    reset_walker_count();
    surf_scale_u = su;
    region *r = nullptr;
    std::vector<vec2> out;
    EXPECT_EQ(region_build(1, flat_surface(), &r), 0);
    if (r) {
        out = loop_of(r, 0);
        region_free(r);
    }
    surf_scale_u = 1;
    return out;
}

double orient(vec2 a, vec2 b, vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

/* Segments ab and cd cross properly, away from their ends by more than e. */
bool proper_cross(vec2 a, vec2 b, vec2 c, vec2 d, double e = 1e-9)
{
    double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
    return ((d1 > e && d2 < -e) || (d1 < -e && d2 > e)) && ((d3 > e && d4 < -e) || (d3 < -e && d4 > e));
}

int self_crossings(const std::vector<vec2> &l)
{
    int n = 0;
    size_t segs = l.size() - 1;
    for (size_t i = 0; i < segs; i++)
        for (size_t j = i + 2; j < segs; j++)
            if (!(i == 0 && j == segs - 1))
                n += proper_cross(l[i], l[i + 1], l[j], l[j + 1]);
    return n;
}

double surf_len(const std::vector<vec2> &l, double su)
{
    double s = 0;
    for (size_t i = 0; i + 1 < l.size(); i++)
        s += std::hypot(su * (l[i + 1].x - l[i].x), l[i + 1].y - l[i].y);
    return s;
}

/* The corners of a loop without its closing repeat, in a fixed order. */
std::vector<std::pair<double, double>> corners(std::vector<vec2> l)
{
    std::vector<std::pair<double, double>> c;
    if (!l.empty())
        l.pop_back();
    for (const vec2 &p : l)
        c.push_back({std::round(p.x * 1e9) / 1e9, std::round(p.y * 1e9) / 1e9});
    std::sort(c.begin(), c.end());
    return c;
}

}  // namespace

TEST(RegionRepair, SegmentCrossings)
{
    struct Case {
        vec2 a0, a1, b0, b1;
        int rc;
        double s, t;
    };
    const Case cases[] = {
        /* 0 */ {{0, 0}, {1, 1}, {0, 1}, {1, 0}, 0, 0.5, 0.5},
        /* 1 */ {{0, 0}, {4, 0}, {1, -1}, {1, 3}, 0, 0.25, 0.25},
        /* 2 parallel */ {{0, 0}, {1, 0}, {0, 1}, {1, 1}, -1, 0, 0},
        /* 3 a has no length */ {{0.5, 0.5}, {0.5, 0.5}, {0, 1}, {1, 0}, -1, 0, 0},
        /* 4 meeting at b's end */ {{0, 0}, {2, 0}, {1, 1}, {1, 0}, 0, 0.5, 1},
        /* 5 b stops short of a by 1e-6 */ {{0, 0}, {2, 0}, {1, 1}, {1, 1e-6}, -1, 0, 0},
        /* 6 b stops short of a within 2e-10 */ {{0, 0}, {2, 0}, {1, 1}, {1, 1e-10}, 0, 0.5, 1},
        /* 7 the lines cross past a's start */ {{0, 0}, {1, 0}, {-1, -1}, {-1, 1}, -1, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const Case &c = cases[i];
        vec2 p{};
        double s = -7, t = -7;
        ASSERT_EQ(region_seg_cross(&c.a0, &c.a1, &c.b0, &c.b1, &p, &s, &t), c.rc) << "case " << i;
        if (c.rc != 0)
            continue;
        EXPECT_NEAR(s, c.s, 1e-9) << "case " << i;
        EXPECT_NEAR(t, c.t, 1e-9) << "case " << i;
        EXPECT_NEAR(p.x, c.a0.x + s * (c.a1.x - c.a0.x), 1e-9) << "case " << i;
        EXPECT_NEAR(p.y, c.a0.y + s * (c.a1.y - c.a0.y), 1e-9) << "case " << i;
    }
}

/* One closed chain each; the loop expected after the build, by its corners. */
TEST(RegionRepair, LoopCases)
{
    const vec2 X = {0.5, 0.5};
    /* a narrow tall lobe on the left of X and a wide flat one on the right:
    ** longer in (u, v) on the left, longer on the surface stretched 4x in u
    ** on the right */
    const vec2 L1 = {0.45, 0.1}, L2 = {0.45, 0.9}, R1 = {0.505, 0.54}, Ra = {0.85, 0.54},
               Rb = {0.85, 0.46}, R2 = {0.505, 0.46};
    struct Case {
        const char *what;
        std::vector<vec2> chain;
        double su;
        std::vector<vec2> kept;     /* closed, by its corners */
    };
    const Case cases[] = {
        {"0 a square stays", {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}, 1,
         {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}}},
        {"1 figure-eight, flat: the lobe longer in (u, v)", {L1, R1, Ra, Rb, R2, L2}, 1, {L1, X, L2, L1}},
        {"2 figure-eight, stretched: the lobe longer on the surface", {L1, R1, Ra, Rb, R2, L2}, 4,
         {X, R1, Ra, Rb, R2, X}},
        /* the last segment ends on the start point, which lies on segment 2 */
        {"3 crossing at the closing point, lobes equal: the first kept",
         {{0.5, 0.5}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.2}, {0.2, 0.8}}, 1,
         {{0.5, 0.5}, {0.2, 0.2}, {0.2, 0.8}, {0.5, 0.5}}},
        {"4 crossing at the closing point, right lobe longer",
         {{0.5, 0.5}, {0.9, 0.1}, {0.9, 0.9}, {0.2, 0.2}, {0.2, 0.8}}, 1,
         {{0.5, 0.5}, {0.9, 0.1}, {0.9, 0.9}, {0.5, 0.5}}},
        /* segments 0 and 1 meet on segment 3: one crossing, not two */
        {"5 crossing at a shared corner",
         {{0.1, 0.1}, {0.5, 0.5}, {0.95, 0.95}, {0.9, 0.1}, {0.1, 0.9}}, 1,
         {{0.5, 0.5}, {0.95, 0.95}, {0.9, 0.1}, {0.5, 0.5}}},
        /* a lobe hangs off each side of the middle at its own crossing */
        {"6 two crossings, three pieces, the middle longest",
         {{0.5, 0.3}, {0.7, 0.3}, {0.9, 0.7}, {0.9, 0.3}, {0.7, 0.7}, {0.3, 0.7}, {0.1, 0.3}, {0.1, 0.7},
          {0.3, 0.3}},
         1, {{0.5, 0.3}, {0.7, 0.3}, {0.8, 0.5}, {0.7, 0.7}, {0.3, 0.7}, {0.2, 0.5}, {0.3, 0.3}, {0.5, 0.3}}},
    };
    for (const Case &c : cases) {
        std::vector<vec2> got = repaired(c.chain, c.su);
        ASSERT_GE(got.size(), 2u) << c.what;
        EXPECT_EQ(got.front().x, got.back().x) << c.what;
        EXPECT_EQ(got.front().y, got.back().y) << c.what;
        EXPECT_EQ(self_crossings(got), 0) << c.what;
        EXPECT_EQ(corners(got), corners(c.kept)) << c.what;
    }
}

/* A crossing whose stretch overlaps another's cannot be cut into loops:
** the loop stays as it was. */
TEST(RegionRepair, InterleavedCrossingsLeaveTheLoop)
{
    /* a star of five points drawn in one stroke crosses itself five times */
    std::vector<vec2> star;
    for (int k = 0; k < 5; k++) {
        double a = M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)});
    }
    std::vector<vec2> got = repaired(star);
    std::vector<vec2> want = star;
    want.push_back(star[0]);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_NEAR(got[k].x, want[k].x, 1e-15);
        EXPECT_NEAR(got[k].y, want[k].y, 1e-15);
    }
}

/* Random loops: one without crossings comes back point for point; one that
** is rewritten is closed, never crosses itself, lies on the old loop, and is
** at least the mean length of the pieces the crossings cut. */
TEST(RegionRepair, RandomLoops)
{
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    int rewritten = 0, simple = 0;
    for (int trial = 0; trial < 400; trial++) {
        int n = 4 + trial % 9;
        double su = trial % 2 ? 4 : 1;
        std::vector<vec2> pts(static_cast<size_t>(n));
        for (vec2 &p : pts)
            p = {u(rng), u(rng)};
        std::vector<vec2> old = pts;
        old.push_back(pts[0]);
        int crossings = self_crossings(old);
        std::vector<vec2> got = repaired(pts, su);
        ASSERT_GE(got.size(), 2u) << "trial " << trial;
        bool same = got.size() == old.size();
        for (size_t k = 0; same && k < got.size(); k++)
            same = got[k].x == old[k].x && got[k].y == old[k].y;
        if (crossings == 0) {
            EXPECT_TRUE(same) << "trial " << trial;
            simple++;
            continue;
        }
        if (same)
            continue;
        rewritten++;
        EXPECT_EQ(got.front().x, got.back().x) << "trial " << trial;
        EXPECT_EQ(got.front().y, got.back().y) << "trial " << trial;
        EXPECT_EQ(self_crossings(got), 0) << "trial " << trial;
        for (const vec2 &p : got) {
            double best = 1;
            for (size_t k = 0; k + 1 < old.size(); k++) {
                vec2 a = old[k], b = old[k + 1];
                double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
                double t = std::clamp(((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / len2, 0.0, 1.0);
                best = std::min(best, std::hypot(p.x - a.x - t * (b.x - a.x), p.y - a.y - t * (b.y - a.y)));
            }
            EXPECT_LT(best, 1e-9) << "trial " << trial;
        }
        EXPECT_GE(surf_len(got, su), surf_len(old, su) / (crossings + 1) - 1e-9) << "trial " << trial;
    }
    EXPECT_GT(rewritten, 40);
    EXPECT_GT(simple, 40);
}
