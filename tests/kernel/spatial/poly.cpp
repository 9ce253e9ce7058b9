/* Polygon scans, winding, orientation and nearest side over an element source. */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/poly.h"
#include "toolpath/gen_bnd.h"

// Checks the kernel's polygon queries against hand-worked tables and against slower brute-force
// answers computed here. Vectors of loops are served to the kernel through callbacks: one selects
// a loop, and the count, point and loop-box callbacks then answer for that selection, so the order
// of calls matters. Each test installs the callbacks first and passes its own source as the
// context. Loops normally repeat their first point at the end, and the helpers that walk edges
// rely on that.
static constexpr double PI = std::numbers::pi;

/* A source over vectors of closed loops. */
struct vsrc {
    std::vector<std::vector<vec2>> loops;
    int cur = 0;
    // Counts refused selections too, so a zero proves that a query never tried to open a loop.
    int selects = 0;
};

static int vs_select(void *s, int32_t i)
{
    vsrc *v = (vsrc *)s;
    v->selects++;
    // The unsigned cast turns a negative index into a huge one, so a single compare refuses both
    // ends of the range. A refused select leaves the current loop as it was.
    if ((uint32_t)i >= v->loops.size())
        return -1;
    v->cur = i;
    return 0;
}
// The repeated closing point is counted: a square reports 5, not 4.
static int32_t vs_count(void *s) { return (int32_t)((vsrc *)s)->loops[((vsrc *)s)->cur].size(); }
static int vs_point(vec2 *out, void *s, int32_t k)
{
    vsrc *v = (vsrc *)s;
    if ((uint32_t)k >= v->loops[v->cur].size())
        return -1;
    *out = v->loops[v->cur][k];
    return 0;
}
static int vs_sense(void *) { return 1; }
static int vs_flip(void *) { return 0; }
static int32_t vs_loops(void *s) { return (int32_t)((vsrc *)s)->loops.size(); }
static void vs_bbox(const std::vector<vec2> &l, double out[4], int grow)
{
    // The limits start inside out, so the first point sets all four. An empty list keeps minimum
    // above maximum, a box that contains nothing.
    out[0] = out[1] = 1e300;
    out[2] = out[3] = -1e300;
    for (const vec2 &p : l) {
        out[0] = std::min(out[0], p.x);
        out[1] = std::min(out[1], p.y);
        out[2] = std::max(out[2], p.x);
        out[3] = std::max(out[3], p.y);
    }
    (void)grow;
}
static int vs_box(void *s, double out[4])
{
    vsrc *v = (vsrc *)s;
    // The source box spans all loops and does not depend on the selection, so it can be asked for
    // before any select.
    std::vector<vec2> all;
    for (auto &l : v->loops)
        all.insert(all.end(), l.begin(), l.end());
    vs_bbox(all, out, 0);
    return 0;
}
static int vs_loop_box(void *s, double out[4])
{
    vsrc *v = (vsrc *)s;
    // Unlike the source box, this one follows the current selection, so a select has to come
    // first.
    vs_bbox(v->loops[v->cur], out, 0);
    return 0;
}

static void install() { poly_set_source(vs_select, vs_count, vs_point, vs_sense, vs_flip, vs_loops, vs_box, vs_loop_box); }

// With x0 < x1 and y0 < y1 the loop runs counterclockwise. Reversing keeps it closed and still
// starting at (x0, y0), because that corner stands at both ends.
static std::vector<vec2> square(double x0, double y0, double x1, double y1, int cw)
{
    std::vector<vec2> l = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    if (cw)
        std::reverse(l.begin(), l.end());
    return l;
}

struct hit {
    double coord;
    int flags;
};

// Copies the hits out of the area the kernel points to, which is not freed here. SCAN_CANCELLED is
// masked off so that the tables compare only the other flags; a count of zero or less gives an
// empty list.
static std::vector<hit> scan(vsrc *v, double value, int axis, int desc)
{
    scan_hit *out = nullptr;
    int n = poly_scan_all(&out, v, value, axis, desc);
    std::vector<hit> h;
    for (int i = 0; i < n; i++)
        h.push_back({out[i].coord, out[i].flags & ~SCAN_CANCELLED});
    return h;
}

TEST(Poly, ScanCases)
{
    // Axis 1 scans the line y = value and reports x; axis 2 scans x = value and reports y. Setting
    // desc swaps the order of the hits, but SCAN_END still marks the second of the pair.
    struct {
        int n;
        std::vector<vec2> loop;
        double value;
        int axis, desc;
        std::vector<hit> want;
    } cases[] = {
        {1, square(0, 0, 1, 1, 0), 0.5, 1, 0, {{0, 0}, {1, SCAN_END}}},
        {2, square(0, 0, 1, 1, 0), 0.5, 1, 1, {{1, 0}, {0, SCAN_END}}},
        {3, square(0, 0, 1, 1, 0), 0.25, 2, 0, {{0, 0}, {1, SCAN_END}}},   /* X = 0.25, along Y */
        /* a vertex touching the line from outside: cancelled */
        {4, {{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 0}}, 0, 1, 0, {}},
        /* a vertex on the line where the loop passes through: one hit */
        {5, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}, {0, 0}}, 0.5, 1, 0, {{0, 0}, {1, SCAN_END}}},
        /* turned the other way: synthetic start and end at the box */
        {6, square(0, 0, 1, 1, 1), 0.5, 1, 0,
         {{0, SCAN_SYNTHETIC}, {0, SCAN_END}, {1, 0}, {1, SCAN_SYNTHETIC | SCAN_END}}},
    };
    install();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vsrc v;
        v.loops = {c.loop};
        std::vector<hit> got = scan(&v, c.value, c.axis, c.desc);
        // Has to be fatal: the loop below indexes the wanted hits by the number received.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].coord, c.want[i].coord, 1e-12);
            EXPECT_EQ(got[i].flags, c.want[i].flags);
        }
    }
    vsrc v;
    v.loops = {square(0, 0, 1, 1, 0)};
    EXPECT_EQ(scan(&v, 2, 1, 0).size(), 0u);
    EXPECT_EQ(v.selects, 0);   /* outside the source box: no loop was read */
}

/* More crossings than the area holds: the scan stops inside it and says so. */
TEST(Poly, ScanCutAtTheArea)
{
    install();
    vsrc v;
    std::vector<vec2> zig;
    // The teeth cross y = 0.5 on 401 rising and 400 falling edges, and the closing drop at x =
    // 400.5 adds one more: 802 crossings.
    for (int i = 0; i <= 400; i++) {
        zig.push_back({(double)i, 0});
        zig.push_back({i + 0.5, 1});
    }
    zig.push_back({400.5, -1});
    zig.push_back({0, -1});
    zig.push_back({0, 0});
    v.loops = {zig};
    std::vector<hit> h = scan(&v, 0.5, 1, 0);
    EXPECT_EQ(poly_scan_was_cut(), 1);
    EXPECT_LE(h.size(), (size_t)BND_SCAN_HITS);
    // Even a cut scan must end on a whole start and end pair, or its last span would stay open.
    EXPECT_EQ(h.size() % 2, 0u);
    // The cut mark describes the latest scan, so a small one afterwards has to clear it.
    v.loops = {square(0, 0, 1, 1, 0)};
    scan(&v, 0.5, 1, 0);
    EXPECT_EQ(poly_scan_was_cut(), 0);
}

TEST(Poly, OrientationWindingExtreme)
{
    install();
    vsrc v;
    // Loop 0 turns counterclockwise and loop 1 clockwise. Loop 2 lacks the closing point, so it
    // has 3 points where a closed triangle has 4, and winding must refuse it.
    v.loops = {square(0, 0, 1, 1, 0), square(0, 0, 1, 1, 1), {{0, 0}, {1, 0}, {0, 1}}};
    int flag = -1;
    EXPECT_EQ(poly_orientation(&v, 0, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(poly_orientation(&v, 1, &flag), 0);
    EXPECT_EQ(flag, 1);
    int code;
    vec2 in = {0.5, 0.5};
    EXPECT_EQ(poly_winding(&v, 2, &in, &code), -1);   /* 3 points */
    struct {
        // d1 picks the low or high end along the axis and d2 does the same on the other axis to
        // break ties. Case 5 takes the lowest y, shared by two corners, then the larger x: (1, 0).
        int n, axis, d1, d2;
        vec2 want;
    } ext[] = {{1, 1, 0, 0, {0, 0}}, {2, 1, 1, 0, {1, 0}}, {3, 1, 1, 1, {1, 1}}, {4, 2, 0, 0, {0, 0}},
               {5, 2, 0, 1, {1, 0}}};
    for (const auto &e : ext) {
        SCOPED_TRACE(e.n);
        vec2 p;
        EXPECT_EQ(poly_extreme_pt(&v, 0, e.axis, e.d1, e.d2, &p), 0);
        EXPECT_EQ(p.x, e.want.x);
        EXPECT_EQ(p.y, e.want.y);
    }
    // The index names a segment by its starting point, or the vertex itself. In case 4 the right
    // edge is 0.1 away and the top 0.2, so segment 1 wins. Side 1 is the left, which is the inside
    // of this counterclockwise loop.
    struct {
        int n;
        vec2 p;
        int32_t index;
        int kind, side;
        double dist;
    } near[] = {
        {1, {0.5, 0.25}, 0, POLY_NEAR_SEG, 1, 0.25},
        {2, {0.5, -0.25}, 0, POLY_NEAR_SEG, 0, 0.25},
        {3, {1.5, -0.5}, 1, POLY_NEAR_VERTEX, 0, std::sqrt(0.5)},
        {4, {0.9, 0.8}, 1, POLY_NEAR_SEG, 1, 0.1},
    };
    for (const auto &c : near) {
        SCOPED_TRACE(c.n);
        int32_t index;
        double dist;
        int kind, side;
        EXPECT_EQ(poly_nearest(&c.p, &v, 0, &index, &dist, &kind), 0);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(kind, c.kind);
        EXPECT_NEAR(dist, c.dist, 1e-12);
        EXPECT_EQ(poly_side(&c.p, &v, 0, &side), 0);
        EXPECT_EQ(side, c.side);
    }
}

/* Random star-shaped loops. */
static std::vector<vec2> star(dbl_rng &r, int n, double cx, double cy, double rmin, double rmax, int cw)
{
    /* Jittered angles keep every gap below pi: the loop stays simple and
    ** round its centre. */
    std::vector<double> a;
    // Jitter of at most 0.8 of a step leaves at least 0.2 of a step between neighbours, so the
    // angles keep rising.
    for (int i = 0; i < n; i++)
        a.push_back(2 * PI * (i + r.uni(0, 0.8)) / n);
    std::vector<vec2> l;
    for (double t : a) {
        double rad = r.uni(rmin, rmax);
        l.push_back({cx + rad * cos(t), cy + rad * sin(t)});
    }
    if (cw)
        std::reverse(l.begin(), l.end());
    // Closing comes after the reversal, so that the copy matches whichever point is now first.
    l.push_back(l[0]);
    return l;
}

// Even-odd test with a ray towards +x. The one-sided compare on y counts a vertex the loop passes
// through once and skips horizontal edges, which also keeps the divisor from being zero.
static int ray_inside(const std::vector<vec2> &l, vec2 p)
{
    int in = 0;
    for (size_t i = 1; i < l.size(); i++) {
        vec2 a = l[i - 1], b = l[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in ^= 1;
    }
    return in;
}

static double seg_dist(const std::vector<vec2> &l, vec2 p)
{
    double best = 1e300;
    for (size_t i = 1; i < l.size(); i++) {
        vec2 a = l[i - 1], b = l[i];
        double dx = b.x - a.x, dy = b.y - a.y, t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        // Clamping moves a foot beyond either end back to that end point, so the distance is to
        // the segment and not to its whole line.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
    }
    return best;
}

// Positive for counterclockwise loops; the unit square gives 1 or -1 by its turn.
static double shoelace(const std::vector<vec2> &l)
{
    double s = 0;
    for (size_t i = 1; i < l.size(); i++)
        s += l[i - 1].x * l[i].y - l[i].x * l[i - 1].y;
    return s / 2;
}

TEST(Poly, RandomLoopsAgainstBruteForce)
{
    install();
    dbl_rng r{99};
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE(trial);
        int cw = r.below(2);
        vsrc v;
        v.loops = {star(r, 4 + r.below(60), 0, 0, 2, 10, cw)};
        const auto &l = v.loops[0];
        int flag;
        ASSERT_EQ(poly_orientation(&v, 0, &flag), 0);
        EXPECT_EQ(flag, shoelace(l) > 0 ? 0 : 1);
        for (int k = 0; k < 30; k++) {
            vec2 p = {r.uni(-11, 11), r.uni(-11, 11)};
            // This close to an edge, rounding could put the two methods on different sides, so
            // such points prove nothing.
            if (seg_dist(l, p) < 1e-6)
                continue;
            int code;
            ASSERT_EQ(poly_winding(&v, 0, &p, &code), 0);
            // The codes run opposite ways: winding reports 0 for inside, where ray_inside returns
            // 1. The turn of the loop must not change the answer.
            EXPECT_EQ(code, ray_inside(l, p) ? 0 : 1);
        }
    }
}

/* Scans of an outer loop with an island: every span's midpoint is inside the
** region, every gap's midpoint outside, in both directions and orders. */
TEST(Poly, RandomScansSpanTheInside)
{
    install();
    dbl_rng r{5};
    for (int trial = 0; trial < 100; trial++) {
        SCOPED_TRACE(trial);
        vsrc v;
        // The island always fits: with 5 points the widest gap is 1.8 * 72 = 129.6 degrees, so an
        // outer edge stays at least 6 * cos(64.8) = 2.55 from the centre, beyond the island's 2.
        v.loops = {star(r, 5 + r.below(80), 0, 0, 6, 10, 0), star(r, 3 + r.below(20), 0, 0, 0.5, 2, 1)};
        auto inside = [&](vec2 p) { return ray_inside(v.loops[0], p) && !ray_inside(v.loops[1], p); };
        for (int k = 0; k < 20; k++) {
            int axis = 1 + r.below(2), desc = r.below(2);
            double value = r.uni(-9.5, 9.5);
            std::vector<hit> h = scan(&v, value, axis, desc);
            ASSERT_EQ(h.size() % 2, 0u);
            auto at = [&](double c) { return axis == 1 ? vec2{c, value} : vec2{value, c}; };
            for (size_t i = 0; i < h.size(); i++) {
                // The outer loop is counterclockwise and the island clockwise, so no end has to be
                // made up at the box.
                EXPECT_FALSE(h[i].flags & SCAN_SYNTHETIC);
                if (i + 1 < h.size()) {
                    EXPECT_EQ(desc ? h[i].coord >= h[i + 1].coord : h[i].coord <= h[i + 1].coord, true);
                    vec2 m = at((h[i].coord + h[i + 1].coord) / 2);
                    // Order is checked before this skip, so even nearly equal hits must be sorted;
                    // only the midpoint test is dropped.
                    if (std::fabs(h[i + 1].coord - h[i].coord) < 1e-7)
                        continue;
                    if (seg_dist(v.loops[0], m) < 1e-9 || seg_dist(v.loops[1], m) < 1e-9)
                        continue;
                    // Hits pair up from the start, so an even i opens a span and an odd i opens
                    // the gap after it.
                    EXPECT_EQ(inside(m), i % 2 == 0) << "span " << i << " at " << value;
                }
            }
        }
    }
}
