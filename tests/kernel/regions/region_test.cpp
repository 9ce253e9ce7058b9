/* Regions of a parameter domain from trimming chains. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curves/n_util.h"
#include "doubles.h"
#include "framework/mem.h"
#include "kernel/poly.h"
#include "kernel/region.h"

namespace {
fake_chain closed_loop(std::vector<vec2> p, int reversed = 0)
{
    p.push_back(p[0]);
    return {p, 1, reversed};
}
fake_chain open_chain(std::vector<vec2> p, int reversed = 0) { return {p, 0, reversed}; }

std::vector<vec2> loop_pts(region *r, uint32_t i)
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

double shoelace(const std::vector<vec2> &p)
{
    double a = 0;
    for (size_t i = 0; i + 1 < p.size(); i++)
        a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return a / 2;
}

int ray_inside(const std::vector<vec2> &l, vec2 p)
{
    int in = 0;
    for (size_t i = 0; i + 1 < l.size(); i++) {
        vec2 a = l[i], b = l[i + 1];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in ^= 1;
    }
    return in;
}

/* A fresh region, or kept (parked) rebuilt on its point store. */
region *build(std::vector<fake_chain> list, std::vector<fake_chain> trims = {},
              int allocated = 1, region *kept = nullptr)
{
    list_chains = std::move(list);
    trim_chains = std::move(trims);
    list_allocated = allocated;
    errors_shown.clear();
    reset_walker_count();
    region *r = kept;
    if (kept)
        EXPECT_EQ(region_rebuild(kept, flat_surface()), 0);
    else
        EXPECT_EQ(region_build(1, flat_surface(), &r), 0);
    return r;
}

std::string pts_text(const std::vector<vec2> &p)
{
    std::string s;
    for (const vec2 &q : p) {
        s += "(";
        s += std::to_string(q.x).substr(0, 4);
        s += ",";
        s += std::to_string(q.y).substr(0, 4);
        s += ")";
    }
    return s;
}

const vec2 sq_ccw[4] = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
}  // namespace

/* Loop shapes and classes from the chains given. */
TEST(Region, LoopCases)
{
    std::vector<vec2> ccw(sq_ccw, sq_ccw + 4), cw(ccw.rbegin(), ccw.rend());
    struct {
        int n;
        std::vector<fake_chain> chains;
        std::vector<std::string> loops;        /* points of each loop */
        std::vector<uint32_t> parents;         /* REGION_NONE or the outer loop */
    } cases[] = {
        {1, {}, {"(0.00,0.00)(1.00,0.00)(1.00,1.00)(0.00,1.00)(0.00,0.00)"}, {REGION_NONE}},
        {2, {closed_loop(ccw)}, {"(0.25,0.25)(0.75,0.25)(0.75,0.75)(0.25,0.75)(0.25,0.25)"},
         {REGION_NONE}},
        {3, {closed_loop(cw)},
         {"(0.25,0.75)(0.75,0.75)(0.75,0.25)(0.25,0.25)(0.25,0.75)",
          "(0.00,0.00)(1.00,0.00)(1.00,1.00)(0.00,1.00)(0.00,0.00)"},
         {1, REGION_NONE}},
        /* right middle to bottom middle: closed through (umax, vmin) */
        {4, {open_chain({{1, 0.5}, {0.5, 0}})}, {"(1.00,0.50)(0.50,0.00)(1.00,0.00)(1.00,0.50)"},
         {REGION_NONE}},
        /* the same chain stored the other way and walked reversed */
        {5, {open_chain({{0.5, 0}, {1, 0.5}}, 1)}, {"(1.00,0.50)(0.50,0.00)(1.00,0.00)(1.00,0.50)"},
         {REGION_NONE}},
        /* two chains joined through the lower-right corner, stored once */
        {6, {open_chain({{0.5, 1}, {0.5, 0}}), open_chain({{1, 0.3}, {0.8, 1}})},
         {"(0.50,1.00)(0.50,0.00)(1.00,0.00)(1.00,0.30)(0.80,1.00)(0.50,1.00)"}, {REGION_NONE}},
    };
    /* each case also rebuilt on the point store the case before left */
    region *kept = nullptr;
    for (auto &c : cases)
        for (int again = 0; again < 2; again++) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(again);
            region *r = build(c.chains, {}, 1, again ? kept : nullptr);
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->loop_count, c.loops.size());
            for (uint32_t i = 0; i < r->loop_count; i++) {
                SCOPED_TRACE(i);
                std::vector<vec2> p = loop_pts(r, i);
                EXPECT_EQ(pts_text(p), c.loops[i]);
                EXPECT_EQ(r->loops[i].parent, c.parents[i]);
                EXPECT_EQ(r->loops[i].orientation, c.parents[i] == REGION_NONE ? 0u : 1u);
                EXPECT_EQ(shoelace(p) > 0, c.parents[i] == REGION_NONE);
            }
            EXPECT_TRUE(errors_shown.empty());
            if (!again) {
                region_free(r);
                continue;
            }
            region_park(r);
            EXPECT_EQ(r->surface, nullptr);
            EXPECT_EQ(r->loops, nullptr);
            kept = r;
        }
    region_free(kept);
}

TEST(Region, OuterLoopsAndIslands)
{
    /* two outer loops with nested boxes; the island's first point is near the inner one */
    std::vector<vec2> big = {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}};
    std::vector<vec2> small = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}};
    std::vector<vec2> hole = {{0.35, 0.35}, {0.35, 0.6}, {0.6, 0.6}, {0.6, 0.35}};
    region *r = build({closed_loop(big), closed_loop(small), closed_loop(hole)});
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->loop_count, 3u);
    EXPECT_EQ(r->loops[2].parent, 1u);
    EXPECT_EQ(region_outer_count(r), 2u);
    uint32_t idx = 7;
    struct {
        int n;
        int32_t k;
        int rc;
        uint32_t want;
    } gets[] = {{1, 0, 0, 0}, {2, 1, 0, 1}, {3, 2, -1, 0}};
    for (auto &g : gets) {
        SCOPED_TRACE(g.n);
        EXPECT_EQ(region_outer_get(&idx, r, g.k), g.rc);
        EXPECT_EQ(idx, g.want);
    }
    EXPECT_EQ(region_island_next(&idx, r, -1, 1), 0);
    EXPECT_EQ(idx, 2u);
    EXPECT_EQ(region_island_next(&idx, r, 2, 1), -1);
    EXPECT_EQ(region_island_next(&idx, r, -1, 0), -1);

    /* the loop as an order-2 curve: knots are the running chord lengths */
    nurbs_curve c;
    ASSERT_EQ(region_loop_to_curve(r, 1, &c), 0);
    EXPECT_EQ(c.order, 2u);
    ASSERT_EQ(c.n, 5u);
    const double want[7] = {0, 0, 0.4, 0.8, 1.2, 1.6, 1.6};
    for (int k = 0; k < 7; k++)
        EXPECT_NEAR(c.knots[k], want[k], 1e-12);
    EXPECT_NEAR(c.t1, 1.6, 1e-12);
    nurbs_curve_free(&c);
    EXPECT_EQ(region_loop_to_curve(r, 3, &c), -1);
    region_free(r);

    /* equal xmin: the lower loop decides; here a clockwise one, so the
    ** domain rectangle is added as the outer loop */
    std::vector<vec2> low = {{0.1, 0.1}, {0.1, 0.3}, {0.3, 0.3}, {0.3, 0.1}};
    std::vector<vec2> high = {{0.1, 0.5}, {0.3, 0.5}, {0.3, 0.7}, {0.1, 0.7}};
    r = build({closed_loop(high), closed_loop(low)});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->loop_count, 3u);
    EXPECT_EQ(r->loops[1].parent, 2u);
    EXPECT_EQ(r->loops[0].parent, REGION_NONE);
    region_free(r);
}

TEST(Region, BoxRelation)
{
    struct {
        int n;
        double a[4], b[4];
        int want;
    } cases[] = {
        {1, {0.2, 0.2, 0.5, 0.5}, {0, 0, 1, 1}, 0},
        {2, {0, 0, 1, 1}, {0.2, 0.2, 0.5, 0.5}, 1},
        {3, {0, 0, 1, 1}, {0, 0, 1, 1}, 0},                  /* equal: within */
        {4, {0, 0, 0.5, 0.5}, {0.4, 0.4, 1, 1}, 2},
        {5, {0, 0, 1 + 5e-13, 1}, {0, 0, 1, 1}, 0},          /* inside the tolerance */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(region_box_rel(c.a, c.b), c.want);
    }
}

/* Trimmed fixtures: a hole, a corner cut off, and two chains that run
** along the same edge. Loop areas (islands negative) sum to the trimmed
** area, scans across the domain integrate to it, islands lie in parents. */
TEST(Region, TrimmedAreas)
{
    std::vector<vec2> hole = {{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};
    struct {
        int n;
        std::vector<fake_chain> chains;
        double area;
    } cases[] = {
        {1, {closed_loop(hole)}, 1 - 0.04},
        /* the lower-left corner cut off by a chain from the left to the bottom edge */
        {2, {open_chain({{0, 0.3}, {0.3, 0}})}, 1 - 0.045},
        /* a corner cut and a hole together */
        {3, {open_chain({{0, 0.3}, {0.3, 0}}), closed_loop(hole)}, 1 - 0.045 - 0.04},
        /* a strip between two chains, joined along the bottom and top edges */
        {4, {open_chain({{0.2, 1}, {0.2, 0}}), open_chain({{0.6, 0}, {0.6, 1}})}, 0.4},
        /* the same with a hole in the strip */
        {5, {open_chain({{0.2, 1}, {0.2, 0}}), closed_loop(hole), open_chain({{0.7, 0}, {0.7, 1}})},
         0.46},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        region *r = build({}, c.chains, 0);
        ASSERT_NE(r, nullptr);
        double sum = 0;
        for (uint32_t i = 0; i < r->loop_count; i++) {
            std::vector<vec2> p = loop_pts(r, i);
            double a = shoelace(p);
            EXPECT_EQ(a < 0, r->loops[i].orientation == 1);
            sum += a;
            if (r->loops[i].parent != REGION_NONE) {
                std::vector<vec2> outer = loop_pts(r, r->loops[i].parent);
                for (size_t k = 0; k + 1 < p.size(); k++) {
                    vec2 m = {(p[k].x + p[k + 1].x) / 2, (p[k].y + p[k + 1].y) / 2};
                    EXPECT_TRUE(ray_inside(outer, m));
                }
            }
        }
        EXPECT_NEAR(sum, c.area, 1e-12);
        /* scan lines across the domain: spans times their spacing */
        region_src_install();
        double integral = 0;
        const int lines = 2000;
        for (int j = 0; j < lines; j++) {
            double y = (j + 0.5) / lines;
            scan_hit *h = nullptr;
            int n = poly_scan_all(&h, r, y, 1, 0);
            ASSERT_EQ(n % 2, 0);
            for (int k = 0; k + 1 < n; k += 2)
                integral += (h[k + 1].coord - h[k].coord) / lines;
        }
        EXPECT_NEAR(integral, c.area, 2e-3);
        region_free(r);
        EXPECT_EQ(list_allocated, 0);   /* the list filled for the build is freed */
    }
}

/* What cannot be joined is reported, never dropped silently; a walk that
** fails while loops are written leaves no undefined loop. */
TEST(Region, FaultsReported)
{
    struct {
        int n;
        std::vector<fake_chain> chains;
        int fail_at;
        uint32_t loops;
        std::vector<int> errors;
    } cases[] = {
        /* both chains turn the same way at the joint: the loop is left out */
        {1, {open_chain({{1, 0.5}, {0.5, 0}}), open_chain({{1, 0.7}, {0.3, 0}})}, 0, 1, {1471}},
        /* an end in the middle of the domain */
        {2, {open_chain({{1, 0.5}, {0.5, 0.5}})}, 0, 1, {1471}},
        /* an end a hair off the edge is put on it */
        {3, {open_chain({{1 + 1e-6, 0.5}, {0.5, -1e-6}})}, 0, 1, {}},
        /* the second loop's walk fails: the count stops before it */
        {4, {closed_loop(std::vector<vec2>(sq_ccw, sq_ccw + 4)),
             closed_loop({{0.8, 0.8}, {0.9, 0.8}, {0.9, 0.9}})},
         4, 1, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        list_chains = c.chains;
        list_allocated = 1;
        errors_shown.clear();
        reset_walker_count();
        walker_fail_at = c.fail_at;
        region *r = nullptr;
        ASSERT_EQ(region_build(1, flat_surface(), &r), 0);
        walker_fail_at = 0;
        EXPECT_EQ(r->loop_count, c.loops);
        EXPECT_EQ(errors_shown, c.errors);
        EXPECT_GE(region_outer_count(r), 1u);
        for (uint32_t i = 0; i < r->loop_count; i++) {
            EXPECT_GE(r->loops[i].count, 4u);
            EXPECT_LE(r->loops[i].first + r->loops[i].count, r->total);
        }
        if (c.n == 3) {   /* closed through the corner like an end on the edge */
            std::vector<vec2> p = loop_pts(r, 0);
            ASSERT_EQ(p.size(), 4u);
            EXPECT_EQ(p[2].x, 1.0);
            EXPECT_EQ(p[2].y, 0.0);
        }
        region_free(r);
    }
    region *r = nullptr;
    EXPECT_EQ(region_build(1, 999, &r), -1);   /* the surface cannot be loaded */
    EXPECT_EQ(r, nullptr);
}
