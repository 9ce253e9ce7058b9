/* Nearest-neighbour ordering and point sorting. */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "framework/evt.h"
#include "kernel/nn.h"

// Checks the ordering and sorting of point lists against hand-written answers, on random input,
// and against a plain loop built from the unit's own steps. Each test numbers its points by input
// position, has the unit rearrange the list in place through a callback that reads the point, and
// reads the numbers back. The unit also writes a distance into the payload's slot, which the last
// test compares as well.
struct piece {
    double slot;   /* the unit's distance slot */
    vec3 p;
    int id;
};

static void piece_pt(const void *payload, vec3 *out) { *out = ((const piece *)payload)->p; }

static lst *make(const std::vector<vec3> &pts)
{
    lst *l = lst_create();
    int id = 0;
    for (const vec3 &p : pts) {
        piece pc = {0, p, id++};
        lst_append(l, &pc, sizeof pc);
    }
    return l;
}

static std::vector<int> ids(lst *l)
{
    std::vector<int> out;
    // A node pointer is the payload itself, hence the cast to piece.
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr))
        out.push_back(((piece *)n)->id);
    return out;
}

TEST(Nn, OrderingCases)
{
    struct {
        int n;
        std::vector<vec3> pts;
        int dedup;
        std::vector<int> want;
    } cases[] = {
        {1, {{0, 0, 0}, {10, 0, 0}, {1, 0, 0}}, 0, {0, 2, 1}},
        {2, {{5, 0, 0}, {0, 0, 0}}, 0, {0, 1}},                   /* two nodes: unchanged */
        {3, {{0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 1, {0, 3, 1}},   /* the duplicate goes */
        {4, {{0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 0, {0, 2, 3, 1}},
        /* equal distances from the path: the one nearer the path end first */
        {5, {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {2, 1, 0}}, 0, {0, 1, 3, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        lst *l = make(c.pts);
        // In case 1 the path starts at id 0; id 2 is 1 away and id 1 is 10 away, so 2 comes first.
        // Case 4 keeps the duplicate at distance 0, right behind its twin.
        EXPECT_EQ(nn_order_ex(l, piece_pt, c.dedup), 1);
        EXPECT_EQ(ids(l), c.want);
        lst_destroy(l);
    }
    EXPECT_EQ(nn_order(nullptr, piece_pt), 0);
    lst *empty = lst_create();
    EXPECT_EQ(nn_order(empty, piece_pt), 0);
    lst_destroy(empty);
}

TEST(Nn, NearestAndSort)
{
    lst *l = make({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {-1, 1, 0}});
    vec3 o = {0, 0, 0};
    EXPECT_EQ(((piece *)nn_nearest(l, &o, piece_pt, 0))->id, 0);
    // Ids 0 and 1 lie at distance 0, under the 1e-4 limit; id 3 at about 1.41 then beats id 2 at
    // 2.
    EXPECT_EQ(((piece *)nn_nearest(l, &o, piece_pt, 1e-4))->id, 3);   /* skips the equal points */
    // The node taken stays in the list but moves to its head, as the next check shows.
    EXPECT_EQ(((piece *)nn_take_farthest(l, piece_pt))->id, 2);
    EXPECT_EQ(ids(l), (std::vector<int>{2, 0, 1, 3}));
    lst_destroy(l);

    // The first node keeps its place in every mode, here even with the largest coordinates. Mode 1
    // sorts the rest: X = 1 gives ids 4 and 3 (Y 1, 2), then X = 3 gives 2 and 1 (Y 0, 1).
    struct {
        int n, mode;
        double angle;
        std::vector<int> want;
    } sorts[] = {
        {1, 5, 0, {0, 1, 2, 3, 4}},
        {2, 0, 0, {0, 1, 2, 3, 4}},
        {3, 1, 0, {0, 4, 3, 2, 1}},     /* by X in the tool plane, ties by Y */
        {4, 2, 0, {0, 2, 1, 4, 3}},     /* by Y, ties by -X */
        {5, 3, 180, {0, 2, 1, 4, 3}},   /* towards -X; sin(pi) is not 0 and the compare is exact */
    };
    for (const auto &s : sorts) {
        SCOPED_TRACE(s.n);
        lst *m = make({{9, 9, 0}, {3, 1, 0}, {3, 0, 0}, {1, 2, 0}, {1, 1, 0}});
        pt_sort(m, s.mode, s.angle, piece_pt);
        EXPECT_EQ(ids(m), s.want);
        lst_destroy(m);
    }
}

/* Random points: the order is a permutation with the first point first and
** no longer a tour than visiting the points in the order given. */
TEST(Nn, RandomOrderIsAShortPermutation)
{
    dbl_rng r{11};
    for (int trial = 0; trial < 20; trial++) {
        SCOPED_TRACE(trial);
        std::vector<vec3> pts;
        // Gives 3 to 302 points. Two would stay as given, and the strict tour comparison below
        // would fail.
        int n = 3 + r.below(300);
        for (int i = 0; i < n; i++)
            pts.push_back({r.uni(0, 100), r.uni(0, 100), 0});
        lst *l = make(pts);
        ASSERT_EQ(nn_order(l, piece_pt), 1);
        std::vector<int> got = ids(l);
        EXPECT_EQ(got[0], 0);
        std::vector<int> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; i++)
            ASSERT_EQ(sorted[i], i);
        auto tour = [&](const std::vector<int> &o) {
            double s = 0;
            for (size_t i = 1; i < o.size(); i++)
                s += v3_dist(&pts[o[i - 1]], &pts[o[i]]);
            return s;
        };
        std::vector<int> given(n);
        for (int i = 0; i < n; i++)
            given[i] = i;
        EXPECT_LT(tour(got), tour(given));
        lst_destroy(l);
    }
}

TEST(Nn, EscKeepsAValidOrder)
{
    for (int count : {50, 300}) {   /* the plain loop and the bucketed one */
        SCOPED_TRACE(count);
        std::vector<vec3> pts;
        // 37 shares no factor with 50 or 300, so each X from 0 to count - 1 occurs once, in
        // scattered order: 0, 37, 24 and so on for 50.
        for (int i = 0; i < count; i++)
            pts.push_back({(double)((i * 37) % count), 0, 0});
        lst *l = make(pts);
        qreset();
        event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
        // The key is queued before the call, so the ordering meets it while running and returns 0.
        // The reset before drops older events, and the one after keeps the Esc from reaching later
        // code.
        qenter(&esc);
        EXPECT_EQ(nn_order(l, piece_pt), 0);
        qreset();
        EXPECT_EQ(lst_count(l), (uint32_t)count);
        std::vector<int> got = ids(l);
        std::sort(got.begin(), got.end());
        for (int i = 0; i < count; i++)
            EXPECT_EQ(got[i], i);
        lst_destroy(l);
    }
}

/* The plain loop, from the unit's own scan and insertion steps. */
static void plain_order(lst *l, int dedup)
{
    // The starting order can decide between equal distances, so this sort is part of the expected
    // result.
    pt_sort(l, 4, 30, piece_pt);
    void *first = lst_first(l, nullptr);
    // Nodes from first to end form the path, and those behind end still wait. cur is the node
    // placed last, which need not be end.
    void *end = first, *cur = first;
    nn_init_dist(first, piece_pt);
    while (lst_next(end, nullptr)) {
        void *n = nn_find_next(l, cur, lst_next(end, nullptr), piece_pt, dedup);
        // Nothing is moved here on null, so the loop can finish only if the scan itself shortened
        // the tail, as when it drops duplicates.
        if (!n)
            continue;
        void *pos = nn_place(n, first, end, piece_pt);
        lst_move(l, n, l, pos);
        // The node goes in behind pos. Only an insertion behind end lengthens the path at its
        // tail; any other leaves end alone.
        if (pos == end)
            end = n;
        cur = n;
    }
}

/* Large lists take the bucketed path: same order and slots as the plain loop
** on shapes that stress the buckets and the tie rules. */
TEST(Nn, LargeListsKeepThePlainOrder)
{
    enum { LATTICE, LINE, COLUMN, CLUSTERS, SAME, JITTER, RING };
    struct {
        int n, kind, count, dedup;
    } cases[] = {
        {1, LATTICE, 900, 0},  {2, LATTICE, 900, 1},  {3, LINE, 400, 0},   {4, COLUMN, 300, 1},
        {5, CLUSTERS, 800, 0}, {6, SAME, 200, 1},     {7, SAME, 200, 0},   {8, JITTER, 1500, 1},
        {9, RING, 600, 0},     {10, JITTER, 700, 0},  {11, LATTICE, 128, 1},
    };
    dbl_rng r{27};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<vec3> pts;
        for (int i = 0; i < c.count; i++) {
            switch (c.kind) {
            // 900 points on 625 places must repeat some, giving exact duplicates and many equal
            // distances.
            case LATTICE: pts.push_back({(double)r.below(25), (double)r.below(25), 0}); break;
            case LINE: pts.push_back({(double)r.below(200) * 0.5, 3, 1}); break;
            case COLUMN: pts.push_back({2, 2, -(double)r.below(100)}); break;
            case CLUSTERS: {
                // Odd and even ids alternate between two small patches 5000 apart in X and Y,
                // leaving a wide empty gap.
                double o = i % 2 ? 5000 : 0;
                pts.push_back({o + r.uni(0, 3), o + r.uni(0, 3), 0});
                break;
            }
            case SAME: pts.push_back({7, 7, 7}); break;
            // Points of one lattice place differ by up to 1.2e-4 in X and 1.2e-8 in Y, so they are
            // near duplicates rather than exact ones.
            case JITTER: pts.push_back({r.below(10) + r.uni(-6e-5, 6e-5), r.below(10) + r.uni(-6e-9, 6e-9), 0}); break;
            case RING: {
                // 600 points on radius 100 lie about 1.05 apart, so a point's two neighbours are
                // almost equally near and rounding can decide.
                double a = i * 2 * 3.14159265358979 / c.count;
                pts.push_back({100 * std::cos(a), 100 * std::sin(a), 0});
                break;
            }
            }
        }
        lst *got = make(pts), *want = make(pts);
        ASSERT_EQ(nn_order_ex(got, piece_pt, c.dedup), 1);
        plain_order(want, c.dedup);
        EXPECT_EQ(ids(got), ids(want));
        std::vector<double> gs, ws;
        for (void *n = lst_first(got, nullptr); n; n = lst_next(n, nullptr))
            gs.push_back(((piece *)n)->slot);
        for (void *n = lst_first(want, nullptr); n; n = lst_next(n, nullptr))
            ws.push_back(((piece *)n)->slot);
        // Slots are compared without tolerance: the bucketed path must arrive at the very same
        // doubles, not just the same order.
        EXPECT_EQ(gs, ws);
        lst_destroy(got);
        lst_destroy(want);
    }
}
