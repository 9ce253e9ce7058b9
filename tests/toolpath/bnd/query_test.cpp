/*
** query_test.cpp -- the boundary queries against ray casting over the
** chains themselves: scan stretches and inside tests on random lines and
** points around an outer loop with holes, a flipped loop, a vertex touch,
** shared vertices, lines on and just off the box edge, a line crossing more
** often than the table holds, the trimmed box and the start corner.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "surfaces/surf.h"
#include "toolpath/bnd_query.h"

#include "fixture.h"

namespace {

/* Closed chains from (u, v) vertices, one curve each (two when split > 0,
** sharing the vertex split), on a square surface of side S. */
struct trim_set {
    uint32_t surf;
    double S;
};

trim_set start_list(double S)
{
    trim_set t{square_surface(S), S};
    bnd_alloc();
    bnd_owner_set(t.surf);
    bnd_set_box(0, 0, S, S);
    return t;
}

void add_loop(const trim_set &t, const loop &L, uint32_t extra = 0, size_t split = 0)
{
    auto table = [&](size_t a, size_t b) {
        std::vector<entry> e;
        for (size_t i = a; i <= b; i++) {
            vec2 p = L[i % L.size()];
            e.push_back({(float)p.x, (float)p.y, 0, 0, 0});
        }
        return e;
    };
    uint32_t tr;
    if (split) {
        link_curve(link_spec{table(0, split), {t.surf, 0}, 0, false}, &tr);
        bnd_append(tr, BND_CLOSED | extra);
        link_curve(link_spec{table(split, L.size() - 1), {t.surf, 0}, 0, false}, &tr);
        bnd_append(tr, BND_CLOSED | BND_CHAIN_END | extra);
    } else {
        link_curve(link_spec{table(0, L.size() - 1), {t.surf, 0}, 0, false}, &tr);
        bnd_append(tr, BND_CLOSED | BND_CHAIN_END | extra);
    }
}

loop scaled(std::initializer_list<vec2> pts, double S)
{
    loop out;
    for (vec2 p : pts)
        out.push_back({(double)(float)(p.x * S), (double)(float)(p.y * S)});
    return out;
}

/* Crossings of the line v = c with the loops, sorted: the stretch ends. */
std::vector<double> ray_stretches(const std::vector<loop> &loops, double c)
{
    std::vector<double> x;
    for (const loop &L : loops)
        for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++)
            if ((L[i].y > c) != (L[j].y > c))
                x.push_back((L[j].x - L[i].x) * (c - L[i].y) / (L[j].y - L[i].y) + L[i].x);
    std::sort(x.begin(), x.end());
    return x;
}

class BndQuery : public ::testing::Test {
protected:
    void TearDown() override { bnd_free(); }
};

/* Outer loop counter-clockwise, two holes clockwise, the outer one in two
** curves sharing a vertex: random lines and points against ray casting. */
TEST_F(BndQuery, ScansAndInsideAgainstRayCasting)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        trim_set t = start_list(S);
        std::vector<loop> loops = {
            scaled({{0.1, 0.1}, {0.9, 0.15}, {0.85, 0.9}, {0.5, 0.7}, {0.12, 0.88}}, S),
            scaled({{0.3, 0.3}, {0.35, 0.5}, {0.45, 0.32}}, S),
            scaled({{0.6, 0.4}, {0.62, 0.6}, {0.75, 0.55}, {0.7, 0.35}}, S),
        };
        add_loop(t, loops[0], 0, 2);
        add_loop(t, loops[1]);
        add_loop(t, loops[2]);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> uni(0, S);
        for (int k = 0; k < 200; k++) {
            double c = uni(rng);
            std::vector<double> want = ray_stretches(loops, c);
            scan_hit *h = nullptr;
            int n = bnd_scan_intervals(&h, c, 1, 0);
            ASSERT_EQ((size_t)n, want.size()) << c;
            for (int i = 0; i < n; i++) {
                EXPECT_NEAR(h[i].coord, want[i], 1e-4 * S);
                EXPECT_EQ(h[i].flags & SCAN_END, i & 1);
            }
            vec2 p{uni(rng), uni(rng)};
            EXPECT_EQ(bnd_point_inside(&p), ray_inside(loops, p) ? 1 : 0) << p.x << " " << p.y;
        }
        bnd_free();
    }
}

/* The Part's cases as a table: records of one line in order. */
TEST_F(BndQuery, EdgeCases)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double tol = 1e-4 * S;
        const loop square = scaled({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}, S);
        const loop square_cw = scaled({{0.2, 0.2}, {0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}}, S);
        const loop outer = scaled({{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}}, S);
        const loop touch = scaled({{0.4, 0.5}, {0.5, 0.3}, {0.6, 0.5}}, S);   /* clockwise hole, apex at 0.5 */
        struct row {
            const char *what;
            std::vector<loop> loops;
            uint32_t flip;
            double c;
            int descending;
            std::vector<double> want;    /* positions / S, enter first */
        } rows[] = {
            {"empty list", {}, 0, 0.5, 0, {0, 1}},
            {"empty list, descending", {}, 0, 0.5, 1, {1, 0}},
            {"one loop", {square}, 0, 0.5, 0, {0.2, 0.8}},
            {"one loop, descending", {square}, 0, 0.5, 1, {0.8, 0.2}},
            {"flipped loop", {square}, BND_FLIPPED, 0.5, 0, {0, 0.2, 0.8, 1}},
            {"clockwise loop", {square_cw}, 0, 0.5, 0, {0, 0.2, 0.8, 1}},
            {"vertex touch cancels", {outer, touch}, 0, 0.3, 0, {0.05, 0.95}},
            {"line through a vertex", {square}, 0, 0.2, 0, {0.2, 0.8}},
            {"on the box edge", {}, 0, 0, 0, {0, 1}},
            {"just outside the box", {}, 0, -1e-6, 0, {}},
            {"outside the loop", {square}, 0, 0.1, 0, {}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            trim_set t = start_list(S);
            for (const loop &L : r.loops)
                add_loop(t, L, r.flip);
            scan_hit *h = nullptr;
            int n = bnd_scan_intervals(&h, r.c * S, 1, r.descending);
            ASSERT_EQ((size_t)n, r.want.size());
            for (int i = 0; i < n; i++) {
                EXPECT_NEAR(h[i].coord, r.want[i] * S, tol) << i;
                EXPECT_EQ(h[i].flags & SCAN_END, i & 1) << i;
            }
            bnd_free();
        }
    }
}

/* A zigzag crossing the line 600 times: the scan area grows, every
** crossing comes back paired and in order, and nothing is refused. */
TEST_F(BndQuery, ManyCrossingsGrowTheArea)
{
    trim_set t = start_list(1);
    loop zig;
    for (int i = 0; i <= 600; i++)
        zig.push_back({0.01 + 0.98 * i / 600.0, (i & 1) ? 0.6 : 0.4});
    zig.push_back({0.99, 0.9});
    zig.push_back({0.01, 0.9});
    add_loop(t, zig);
    errors_shown.clear();
    scan_hit *h = nullptr;
    int n = bnd_scan_intervals(&h, 0.5, 1, 0);
    EXPECT_TRUE(errors_shown.empty());
    EXPECT_GT(bnd_scan_capacity(), BND_SCAN_HITS);
    /* 600 zigzag crossings and the two of the closing sides */
    ASSERT_EQ(n, 602);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(h[i].flags & SCAN_END, i & 1) << i;
        if (i) {
            EXPECT_LE(h[i - 1].coord, h[i].coord) << i;
        }
    }
    /* the grown area serves the next scan as well */
    int again = bnd_scan_intervals(&h, 0.5, 1, 0);
    EXPECT_EQ(again, n);
}

/* Trimmed box and start corner: no chains gives the range and the corner;
** a loop inside gives its own box and its point nearest the corner. */
TEST_F(BndQuery, TrimmedBoxAndStartCorner)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double tol = 1e-6 * S;
        trim_set t = start_list(S);
        surf_obj s{};
        ASSERT_EQ(surf_load_at(&s, t.surf), 0);
        double box[4];
        ASSERT_EQ(bnd_trimmed_box(&s, box), 0);
        EXPECT_NEAR(box[0], 0, tol);
        EXPECT_NEAR(box[3], S, tol);
        vec2 c;
        bnd_start_corner(&s, 4 | 8, &c);
        EXPECT_NEAR(c.x, S, tol);
        EXPECT_NEAR(c.y, S, tol);

        add_loop(t, scaled({{0.3, 0.2}, {0.8, 0.25}, {0.7, 0.9}, {0.3, 0.6}}, S));
        ASSERT_EQ(bnd_trimmed_box(&s, box), 0);
        const double want[4] = {0.3, 0.2, 0.8, 0.9};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(box[i], want[i] * S, tol) << i;
        struct {
            uint32_t flags;
            vec2 corner;
        } corners[] = {{0, {0.3, 0.2}}, {8, {0.3, 0.6}}, {4, {0.8, 0.25}}, {2, {0.3, 0.2}}, {2 | 8, {0.7, 0.9}}};
        for (auto &k : corners) {
            bnd_start_corner(&s, k.flags, &c);
            EXPECT_NEAR(c.x, k.corner.x * S, tol) << k.flags;
            EXPECT_NEAR(c.y, k.corner.y * S, tol) << k.flags;
        }
        surf_close(&s);
        bnd_free();
    }
}

}  // namespace
