/*
** drill_test.cpp -- the cycle tables, the cycle record read back from its
** layout, the drill-point length and the circle filter.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <numbers>
#include <random>
#include <vector>

#include "database/ent.h"
#include "kernel/arcline.h"
#include "kernel/nn.h"
#include "framework/stack.h"
#include "store_env.h"
#include "toolpath/cut_menu.h"
#include "toolpath/drill.h"

namespace {

// Pins down the drilling helpers by feeding them small tables of cases and comparing with literal
// or recomputed values. The cycle and pick tests work through the globals drill_vals and
// cut_params, so those fields must be set before each call. The ordering test runs one point set
// through the nn list functions and through plain_order, then requires identical coordinates at
// every position. StoreEnv is registered here during static initialisation, so it is in place
// before any test body creates an entity.
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 1024));

TEST(DrillCycle, CodeTableAndItsInverse)
{
    // The index is the choice and the value its code. The mapping is not monotone: choice 3 gives
    // 6 while choice 4 gives 3, so both directions are checked.
    static const int codes[10] = {0, 1, 2, 6, 3, 4, 5, 10, 11, 12};
    for (int c = 0; c < 10; c++) {
        EXPECT_EQ(drill_cycle_code(c), codes[c]) << c;
        EXPECT_EQ(drill_cycle_choice(codes[c]), c) << c;
    }
    /* codes no choice gives map to the plain drill */
    for (int code : {7, 8, 9})
        EXPECT_EQ(drill_cycle_choice(code), 0) << code;
}

float f32_at(const uint8_t *b, int off)
{
    // Offsets such as 2 and 6 are not multiples of four, so the bytes are copied out rather than
    // read through a float pointer.
    float f;
    std::memcpy(&f, b + off, 4);
    return f;
}

TEST(DrillCycle, RecordBytesFromTheLayout)
{
    struct row {
        int n, choice;
        const char *v1, *feed, *v2, *v3, *clear, *retract;
        int code;
    } rows[] = {
        {1, 0, "0", "12.5", "0", "0", ".1", ".05", 0},
        {2, 2, "0.25", "300", "1.5", "-2", "2.5", "1", 2},
        {3, 3, "1e-3", "7", "3", "4", "-1", "0", 6},
        {4, 9, "9", "0.001", "8", "7", "6", "5", 12},
    };
    for (const row &r : rows) {
        drill_vals.cycle = (int8_t)r.choice;
        std::snprintf(drill_vals.value1, sizeof drill_vals.value1, "%s", r.v1);
        std::snprintf(cut_params.feed, sizeof cut_params.feed, "%s", r.feed);
        std::snprintf(drill_vals.value2, sizeof drill_vals.value2, "%s", r.v2);
        std::snprintf(drill_vals.value3, sizeof drill_vals.value3, "%s", r.v3);
        std::snprintf(drill_vals.clearance, sizeof drill_vals.clearance, "%s", r.clear);
        std::snprintf(drill_vals.retract, sizeof drill_vals.retract, "%s", r.retract);
        uint8_t b[DRILL_CYCLE_BYTES];
        // The non-zero fill makes the zero checks below meaningful: bytes 10 to 13 and 22 to 25
        // read as 0 only if the call wrote them.
        std::memset(b, 0xAA, sizeof b);
        drill_cycle_bytes(b);
        uint16_t code;
        std::memcpy(&code, b, 2);
        EXPECT_EQ(code, r.code) << r.n;
        EXPECT_EQ(f32_at(b, 2), std::strtof(r.v1, nullptr)) << r.n;
        EXPECT_EQ(f32_at(b, 6), std::strtof(r.feed, nullptr)) << r.n;
        EXPECT_EQ(f32_at(b, 14), std::strtof(r.v2, nullptr)) << r.n;
        EXPECT_EQ(f32_at(b, 18), std::strtof(r.v3, nullptr)) << r.n;
        EXPECT_EQ(f32_at(b, 26), std::strtof(r.clear, nullptr)) << r.n;
        EXPECT_EQ(f32_at(b, 30), std::strtof(r.retract, nullptr)) << r.n;
        for (int z : {10, 11, 12, 13, 22, 23, 24, 25})
            EXPECT_EQ(b[z], 0) << r.n << " byte " << z;
    }
}

TEST(DrillCycle, PointLength)
{
    // Half the diameter over the tangent of half the angle: 10 at 90 degrees gives 5 / tan 45 = 5.
    // Angle 0 would divide by zero and must give 0; at 180 the result is practically 0.
    struct row {
        double dia, angle, want;
    } rows[] = {
        {0.5, 118, 0.25 / std::tan(59 * std::numbers::pi / 180)},
        {10, 90, 5},
        {6, 0, 0},
        {6, 180, 6 / 2 / std::tan(std::numbers::pi / 2)},
    };
    EXPECT_NEAR(drill_tip_length(0.5, 118), 0.1502, 5e-5);
    for (const row &r : rows)
        EXPECT_NEAR(drill_tip_length(r.dia, r.angle), r.want, 1e-12) << r.dia << " " << r.angle;
}

TEST(DrillPick, CircleFilterByDiameter)
{
    // The diameter is what is compared, with a small tolerance: radius 5.00004 makes 10.00008 and
    // passes against 10, while 5.0001 makes 10.0002 and fails. With the filter at 1 that same
    // circle passes.
    struct row {
        double radius, sweep;
        int filter;
        int want;
    } rows[] = {
        {5.00004, 2 * std::numbers::pi, 0, 1},
        {5.0001, 2 * std::numbers::pi, 0, 0},
        {5.0001, 2 * std::numbers::pi, 1, 1},
        {5.0, std::numbers::pi, 1, 0},     /* not a full circle */
        {4.99996, 2 * std::numbers::pi, 0, 1},
    };
    std::snprintf(drill_vals.filter_dia, sizeof drill_vals.filter_dia, "10");
    for (const row &r : rows) {
        drill_vals.circle_filter = (int8_t)r.filter;
        arc_rec a{{1, 2, 0}, {0, 0, 1}, {1, 0, 0}, r.sweep, r.radius};
        int32_t h = ent_new_arc(&a);
        ASSERT_GE(h, 0);
        EXPECT_EQ(drill_pick_ok(h), r.want) << r.radius << " " << r.filter;
    }
    vec3 p{3, 4, 5};
    int32_t hp = ent_new_point(&p);
    ASSERT_GE(hp, 0);
    // A point has no diameter, yet it must be accepted even with the setting that rejected the
    // 10.0002 circle.
    drill_vals.circle_filter = 0;
    EXPECT_EQ(drill_pick_ok(hp), 1);
    drill_hole h{0, ent_offset(hp, 0, nullptr), {0, 0, 1}, 0};
    vec3 q;
    ASSERT_EQ(drill_hole_point(&h, &q), 0);
    EXPECT_EQ(q.x, 3);
    EXPECT_EQ(q.z, 5);
}

/* ---- the drilling order against a plain implementation of its rules ---- */

struct hole_pt {
    double slot;
    vec3   p;
};
void hole_cb(const void *n, vec3 *out) { *out = static_cast<const hole_pt *>(n)->p; }

double dist(const vec3 &a, const vec3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

/* Nearest to s first; then the presort along the first point's nearest
** neighbour, and nearest insertion with slots, near ties and places. */
std::vector<vec3> plain_order(std::vector<vec3> v, const vec3 &s)
{
    if (v.empty())
        return v;
    double best = 1e300;
    size_t at = 0;
    for (size_t i = 0; i < v.size(); i++) {
        double d = dist(s, v[i]);
        // The margin lets the earlier of two equally distant points win, so input order settles
        // ties.
        if (best - d > 1e-8) {
            best = d;
            at = i;
        }
        // A point this close to the start ends the search, even if a later one is closer still.
        if (d < 1e-4)
            break;
    }
    vec3 first = v[at];
    // Erase and insert, not a swap, so the other points keep their relative order.
    v.erase(v.begin() + (long)at);
    v.insert(v.begin(), first);
    // Returning here also skips duplicate removal, so two coincident points both stay.
    if (v.size() <= 2)
        return v;
    /* presort direction */
    vec3 dir{1, 0, 0};
    {
        double b = 1e300;
        int k = -1;
        for (size_t i = 0; i < v.size(); i++) {
            double d = dist(v[0], v[i]);
            // Skips the first point itself and its near copies, which would give no usable
            // direction.
            if (d < 1e-4)
                continue;
            if (b - d > 1e-8) {
                b = d;
                k = (int)i;
            }
        }
        // When every point lies on the first, k stays -1 and the direction remains +X.
        if (k >= 0) {
            vec3 d{v[0].x - v[k].x, v[0].y - v[k].y, v[0].z - v[k].z};
            double L = dist(d, {0, 0, 0});
            if (L > 0)
                dir = {d.x / L, d.y / L, d.z / L};
        }
    }
    vec3 e{-dir.y, dir.x, 0};   /* Z x dir */
    // Sorts by falling projection on dir, which points from the neighbour to the first point. With
    // the first at x 0 and its neighbour at 1, dir is -X and the rest run -3, 1, 2. The first
    // point is left out of the sort.
    std::sort(v.begin() + 1, v.end(), [&](const vec3 &a, const vec3 &b) {
        double sd = (b.x - a.x) * dir.x + (b.y - a.y) * dir.y + (b.z - a.z) * dir.z;
        if (sd != 0)
            return sd < 0;
        double se = (b.x - a.x) * e.x + (b.y - a.y) * e.y;
        return se < 0;
    });
    struct node {
        vec3 p;
        double slot;
    };
    std::list<node> l;
    for (const vec3 &p : v)
        l.push_back({p, dist(v[0], p)});
    // The nodes from first_it through end are the finished path; those after end are still
    // waiting. cur is the node added last.
    auto first_it = l.begin(), end = l.begin(), cur = l.begin();
    while (std::next(end) != l.end()) {
        vec3 P = cur->p, R = end->p;
        double b = 1e300, b2 = 1e300;
        auto bn = l.end();
        for (auto c = std::next(end); c != l.end();) {
            double d = dist(c->p, P);
            // Only a waiting point that coincides with the node just added is dropped; every path
            // node has its turn as cur.
            if (d < 1e-8) {
                c = l.erase(c);
                continue;
            }
            // The slot holds the distance to the nearest path node. Comparing with cur alone is
            // enough, because earlier nodes were counted in earlier rounds.
            if (d < c->slot)
                c->slot = d;
            double dr = dist(c->p, R);
            // The smallest slot wins, but within 1e-4 the point nearer the path's end is taken.
            // With b 5 and b2 9, a slot of 5.00005 at 8 from the end replaces it, and b rises
            // slightly.
            if (b - c->slot > 1e-8 || (std::fabs(c->slot - b) <= 1e-4 && b2 - dr > 1e-8)) {
                b = c->slot;
                b2 = dr;
                bn = c;
            }
            ++c;
        }
        // Reached only when all waiting points were erased as duplicates, so the loop condition
        // then ends the loop.
        if (bn == l.end())
            continue;
        vec3 A = bn->p;
        double bc = 1e300;
        auto place = end;
        for (auto x = first_it; x != end; ++x) {
            auto y = std::next(x);
            // The extra travel of going through A between two neighbours. For (0,0), (10,0) and A
            // (4,3) it is 5 + 6.708 - 10 = 1.708, less than the 6.708 for appending, so A goes
            // between them.
            double cost = dist(A, x->p) + dist(A, y->p) - dist(x->p, y->p);
            if (bc - cost > 1e-8) {
                bc = cost;
                place = x;
            }
        }
        // With a single path node the loop above never runs, bc stays huge and the point is
        // appended.
        if (bc - dist(A, end->p) > 1e-8)
            place = end;
        if (place != bn)
            l.splice(std::next(place), l, bn);
        // Only an append moves the end; an insertion inside the path leaves it alone.
        if (place == end)
            end = bn;
        cur = bn;
    }
    std::vector<vec3> out;
    for (auto &n : l)
        out.push_back(n.p);
    return out;
}

double travel(const std::vector<vec3> &v)
{
    double t = 0;
    for (size_t i = 1; i < v.size(); i++)
        t += dist(v[i - 1], v[i]);
    return t;
}

TEST(DrillOrder, SameOrderAsThePlainRules)
{
    // The fixed seed repeats the same generator sequence on every run, so a failure can be
    // reproduced.
    std::mt19937 g(2027);
    struct row {
        int n;
        double spread;
        int dup_every;
    } rows[] = {{1, 10, 0}, {2, 10, 0}, {3, 10, 1}, {17, 5, 3}, {200, 100, 7}, {600, 1, 5}, {2000, 300, 11}};
    for (const row &r : rows) {
        std::uniform_real_distribution<double> u(-r.spread, r.spread), jit(-4e-5, 4e-5);
        std::vector<vec3> pts;
        for (int i = 0; i < r.n; i++) {
            // Odd indices get a shift below the 1e-4 tie band, even ones stay exact copies. With
            // dup_every 7, point 7 is shifted and point 14 is a true duplicate.
            if (r.dup_every && i > 0 && i % r.dup_every == 0) {
                vec3 q = pts[g() % pts.size()];
                if (i % 2)
                    q.x += jit(g);          /* a near tie, not a duplicate */
                pts.push_back(q);
            } else {
                /* a lattice makes equal distances common */
                pts.push_back({std::round(u(g)), std::round(u(g)), 0});
            }
        }
        vec3 start{u(g), u(g), 0};
        lst *l = lst_create();
        for (const vec3 &p : pts) {
            hole_pt h{0, p};
            lst_append(l, &h, sizeof h);
        }
        // This must come before the ordering, which starts from the list's first node, just as
        // plain_order fixes its first point before sorting.
        nn_take_nearest(l, &start, hole_cb);
        nn_order_dedup(l, hole_cb);
        std::vector<vec3> got;
        for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr))
            got.push_back(static_cast<hole_pt *>(n)->p);
        lst_destroy(l);
        std::vector<vec3> want = plain_order(pts, start);
        // Checks that both sides dropped equally many duplicates, and keeps the indexing below in
        // range.
        ASSERT_EQ(got.size(), want.size()) << r.n;
        for (size_t i = 0; i < got.size(); i++) {
            // Exact equality is fair because points are only moved, never recalculated.
            ASSERT_EQ(got[i].x, want[i].x) << r.n << " at " << i;
            ASSERT_EQ(got[i].y, want[i].y) << r.n << " at " << i;
        }
        EXPECT_EQ(travel(got), travel(want));
    }
}

} // namespace
