/* The segment clipper and the 2-D id grid. */
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/grid.h"

TEST(Clip, FarEndOntoWindow)
{
    struct {
        int n;
        double x0, y0, x1, y1;
        int want;
        double wx, wy;
    } cases[] = {
        {1, 0, 0, 2, 0.5, CLIP_RIGHT, 1, 0.25},
        {2, 0, 0, 1.000000005, 0.5, 0, 1.000000005, 0.5},   /* inside within the margin */
        {3, 2, 2, 3, 3, -1, 3, 3},                          /* wholly outside */
        {4, 0.5, 0.5, -1, 0.5, CLIP_LEFT, 0, 0.5},
        {5, 0.5, 0.5, 0.5, 3, CLIP_ABOVE, 0.5, 1},
        {6, 0.5, 0.5, 2, 2, CLIP_RIGHT, 1, 1},              /* corner: x first */
        {7, 0.5, 0.5, 0.5, -2, CLIP_BELOW, 0.5, 0},
        {8, -1, 0.5, 2, 0.5, CLIP_RIGHT, 1, 0.5},           /* the start is never moved */
    };
    clip_window_set(0, 1, 0, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double x = c.x1, y = c.y1;
        EXPECT_EQ(clip_segment(c.x0, c.y0, &x, &y), c.want);
        EXPECT_NEAR(x, c.wx, 1e-12);
        EXPECT_NEAR(y, c.wy, 1e-12);
    }
    clip_win w;
    clip_window_get(0, 1, 0, 1, &w);
    EXPECT_EQ(clip_outcode(-1, 2, &w), CLIP_LEFT | CLIP_ABOVE);
    EXPECT_EQ(clip_outcode(2, -1, &w), CLIP_RIGHT | CLIP_BELOW);
}

TEST(Grid, CreateSizes)
{
    struct {
        int n;
        uint32_t cells, ny;
        double x0, y0, x1, y1;
        uint32_t want_nx, want_ny;
    } cases[] = {
        {1, 10, 0, 0, 0, 10, 1, 10, 1},
        {2, 100, 0, 0, 0, 10, 10, 10, 10},
        {3, 7, 3, 0, 0, 10, 10, 7, 3},     /* ny given: nx is n */
        {4, 1000, 0, 0, 0, 1, 1e-12, 1000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        grid_idx *g = grid_create(GRID_BLOCKS, 1000, c.cells, c.ny, c.x0, c.y0, c.x1, c.y1);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->nx, c.want_nx);
        EXPECT_EQ(g->ny, c.want_ny);
        grid_free(g);
    }
    EXPECT_EQ(grid_create(3, 1000, 10, 0, 0, 0, 1, 1), nullptr);
}

static std::vector<std::pair<int, int>> walk(grid_idx *g, vec2 p, vec2 q)
{
    grid_walker w;
    grid_walk_init(g, &p, &q, &w);
    std::vector<std::pair<int, int>> out;
    int32_t cell[2];
    while (grid_walk_next(g, &w, cell) == 0 && out.size() < 100)
        out.push_back({cell[0], cell[1]});
    return out;
}

TEST(Grid, WalkOrder)
{
    using V = std::vector<std::pair<int, int>>;
    struct {
        int n;
        vec2 p, q;
        V want;
    } cases[] = {
        {1, {0.5, 3.5}, {0.5, 0.5}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},   /* one column: upwards */
        {2, {3.5, 1.5}, {1.5, 1.5}, {{1, 1}, {2, 1}, {3, 1}}},           /* one row: rightwards */
        {3, {0.2, 0.3}, {0.7, 0.6}, {{0, 0}}},                           /* one cell */
        {4, {0.5, 0.2}, {2.5, 1.2}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {5, {2.5, 1.2}, {0.5, 0.2}, {{2, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {6, {-5, 0.5}, {0.5, 0.5}, {{0, 0}}},                            /* cut to the rectangle */
    };
    grid_idx *g = grid_create(GRID_ENTRIES, 100, 4, 4, 0, 0, 4, 4);
    ASSERT_NE(g, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(walk(g, c.p, c.q), c.want);
    }
    grid_free(g);
}

static std::vector<int> query(grid_idx *g, vec2 p, vec2 q)
{
    std::vector<int> ids;
    EXPECT_EQ(grid_query_seg(g, &p, &q), 0);
    for (int id; (id = grid_query_next(g)) >= 0;)
        ids.push_back(id);
    return ids;
}

TEST(Grid, BlocksOfFifteen)
{
    grid_idx *g = grid_create(GRID_BLOCKS, 15 * 10, 1, 1, 0, 0, 1, 1);
    ASSERT_NE(g, nullptr);
    vec2 a = {0.1, 0.1}, b = {0.9, 0.9};
    for (int id = 0; id < 16; id++)
        ASSERT_NE(grid_add_seg(g, (uint32_t)(id * 3), &a, &b), nullptr);
    EXPECT_EQ(g->used, 2u);        /* the 16th id started a second block */
    EXPECT_EQ(g->cells[0].count, 1u);
    std::vector<int> ids = query(g, a, b);
    ASSERT_EQ(ids.size(), 16u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(ids[i], i * 3);
    grid_free(g);
}

/* The store holds 3 entries: a segment over 4 cells cannot go in, and the
** caller hears of it instead of a query missing the segment later. */
TEST(Grid, ExhaustedStoreReachesTheCaller)
{
    grid_idx *g = grid_create(GRID_ENTRIES, 3, 4, 1, 0, 0, 4, 1);
    ASSERT_NE(g, nullptr);
    vec2 a = {0.5, 0.5}, b = {3.5, 0.5};
    EXPECT_EQ(grid_add_seg(g, 7, &a, &b), nullptr);
    EXPECT_TRUE(query(g, a, b).empty());         /* all out, not part in */
    vec2 c = {0.5, 0.5}, d = {2.5, 0.5};
    EXPECT_NE(grid_add_seg(g, 8, &c, &d), nullptr);   /* the entries came back */
    EXPECT_EQ(query(g, a, b), std::vector<int>{8});

    grid_idx *g1 = grid_create(GRID_BLOCKS, 15, 2, 1, 0, 0, 2, 1);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(grid_add_seg(g1, 1, &a, &b), nullptr);  /* one block for two cells */
    vec2 ta = {0.1, 0.1}, tb = {1.9, 0.1}, tc = {1.9, 0.9};
    EXPECT_EQ(grid_add_tri(g1, 2, &ta, &tb, &tc), -1);
    EXPECT_EQ(grid_entries_free(g1, nullptr), -1);   /* mode-2 operations on mode 1 */
    EXPECT_EQ(grid_entry_id(g1, nullptr), -1);
    grid_free(g1);
    grid_free(g);
}

TEST(Grid, EntriesRemoved)
{
    grid_idx *g = grid_create(GRID_ENTRIES, 100, 4, 4, 0, 0, 4, 4);
    ASSERT_NE(g, nullptr);
    vec2 a = {0.5, 0.5}, b = {3.5, 3.5}, c = {0.5, 3.5}, d = {3.5, 0.5};
    void *e1 = grid_add_seg(g, 1, &a, &b);
    void *e2 = grid_add_seg(g, 2, &c, &d);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(grid_entry_id(g, e2), 2);
    EXPECT_EQ(query(g, a, b), (std::vector<int>{1, 2}));
    EXPECT_EQ(grid_entries_free(g, e1), 0);
    EXPECT_EQ(query(g, a, b), std::vector<int>{2});
    EXPECT_EQ(grid_entries_free(g, e2), 0);
    EXPECT_TRUE(query(g, a, b).empty());
    grid_free(g);
}

/* Segment intersection with a small tolerance, for the brute force. */
static int seg_meet(vec2 a, vec2 b, vec2 c, vec2 d)
{
    auto cr = [](vec2 o, vec2 p, vec2 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
    double d1 = cr(c, d, a), d2 = cr(c, d, b), d3 = cr(a, b, c), d4 = cr(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

/* Every segment that meets the query segment comes back, once, in order. */
TEST(Grid, RandomQueriesMissNothing)
{
    for (uint32_t mode : {GRID_BLOCKS, GRID_ENTRIES}) {
        SCOPED_TRACE(mode);
        dbl_rng r{42 + mode};
        const int N = 3000;
        std::vector<std::pair<vec2, vec2>> segs;
        grid_idx *g = grid_create(mode, 400000, 2000, 0, 0, 0, 100, 60);
        ASSERT_NE(g, nullptr);
        for (int i = 0; i < N; i++) {
            vec2 p = {r.uni(0, 100), r.uni(0, 60)};
            double len = r.uni(0.01, 8), a = r.uni(0, 6.3);
            vec2 q = {std::clamp(p.x + len * cos(a), 0.0, 100.0), std::clamp(p.y + len * sin(a), 0.0, 60.0)};
            segs.push_back({p, q});
            ASSERT_NE(grid_add_seg(g, (uint32_t)i, &p, &q), nullptr);
        }
        for (int k = 0; k < 300; k++) {
            vec2 p = {r.uni(0, 100), r.uni(0, 60)}, q = {r.uni(0, 100), r.uni(0, 60)};
            std::vector<int> got = query(g, p, q);
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
            EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
            std::set<int> have(got.begin(), got.end());
            for (int i = 0; i < N; i++) {
                if (seg_meet(p, q, segs[i].first, segs[i].second)) {
                    EXPECT_TRUE(have.count(i)) << "query " << k << " missed " << i;
                }
            }
        }
        grid_free(g);
    }
}

/* A query with a filter meets exactly the ids of the plain query that the
** filter accepts, in the same order; a filter refusing all meets none. */
TEST(Grid, FilteredQueriesKeepTheAcceptedIds)
{
    for (uint32_t mode : {GRID_BLOCKS, GRID_ENTRIES}) {
        SCOPED_TRACE(mode);
        dbl_rng r{99 + mode};
        grid_idx *g = grid_create(mode, 400000, 500, 0, 0, 0, 100, 60);
        ASSERT_NE(g, nullptr);
        for (uint32_t i = 0; i < 2000; i++) {
            vec2 p = {r.uni(0, 100), r.uni(0, 60)};
            vec2 q = {std::clamp(p.x + r.uni(-6, 6), 0.0, 100.0), std::clamp(p.y + r.uni(-6, 6), 0.0, 60.0)};
            ASSERT_NE(grid_add_seg(g, i, &p, &q), nullptr);
        }
        struct {
            const char *name;
            bool (*keep)(uint32_t);
        } filters[] = {
            {"all", [](uint32_t) { return true; }},
            {"none", [](uint32_t) { return false; }},
            {"every third", [](uint32_t id) { return id % 3 == 0; }},
            {"a run", [](uint32_t id) { return id >= 700 && id < 1300; }},
        };
        for (int k = 0; k < 20; k++) {
            vec2 p = {r.uni(0, 100), r.uni(0, 60)}, q = {r.uni(0, 100), r.uni(0, 60)};
            const std::vector<int> all = query(g, p, q);
            for (const auto &f : filters) {
                SCOPED_TRACE(f.name);
                std::vector<int> want;
                for (int id : all)
                    if (f.keep((uint32_t)id))
                        want.push_back(id);
                ASSERT_EQ(grid_query_seg_if(g, &p, &q, f.keep), 0);
                std::vector<int> got;
                for (int id = grid_query_next(g); id >= 0; id = grid_query_next(g))
                    got.push_back(id);
                EXPECT_EQ(got, want) << "query " << k;
            }
            EXPECT_FALSE(all.empty());
        }
        grid_free(g);
    }
}

/* A query answers its own cells only, whatever the query before it met or
** left unread: each answer equals that of a grid that saw no other query,
** also after more ids than the first query made room for. */
TEST(Grid, QueriesForgetTheOneBefore)
{
    for (uint32_t mode : {GRID_BLOCKS, GRID_ENTRIES}) {
        SCOPED_TRACE(mode);
        dbl_rng r{7 + mode};
        std::vector<std::pair<vec2, vec2>> segs;
        auto more = [&](int n) {
            for (int i = 0; i < n; i++) {
                vec2 p = {r.uni(0, 100), r.uni(0, 60)};
                vec2 q = {std::clamp(p.x + r.uni(-3, 3), 0.0, 100.0), std::clamp(p.y + r.uni(-3, 3), 0.0, 60.0)};
                segs.push_back({p, q});
            }
        };
        auto grid_of = [&](size_t n) {
            grid_idx *g = grid_create(mode, 400000, 2000, 0, 0, 0, 100, 60);
            for (size_t i = 0; g && i < n; i++)
                EXPECT_NE(grid_add_seg(g, (uint32_t)i, &segs[i].first, &segs[i].second), nullptr);
            return g;
        };
        more(2000);
        grid_idx *g = grid_of(segs.size());
        ASSERT_NE(g, nullptr);
        for (int k = 0; k < 30; k++) {
            if (k == 15) {
                /* ids past the room the first query made */
                more(40000);
                for (size_t i = 2000; i < segs.size(); i++)
                    ASSERT_NE(grid_add_seg(g, (uint32_t)i, &segs[i].first, &segs[i].second), nullptr);
            }
            vec2 a = {r.uni(0, 100), r.uni(0, 60)}, b = {r.uni(0, 100), r.uni(0, 60)};
            vec2 c = {r.uni(0, 100), r.uni(0, 60)}, d = {r.uni(0, 100), r.uni(0, 60)};
            /* a query read in part */
            ASSERT_EQ(grid_query_seg(g, &c, &d), 0);
            for (int i = 0; i < 3; i++)
                grid_query_next(g);
            grid_idx *fresh = grid_of(segs.size());
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(query(g, a, b), query(fresh, a, b)) << "query " << k;
            grid_free(fresh);
        }
        grid_free(g);
    }
}

/* A triangle covers its cells: a query segment through its inside finds it. */
TEST(Grid, TrianglesCoverTheirInside)
{
    dbl_rng r{7};
    grid_idx *g = grid_create(GRID_BLOCKS, 100000, 400, 0, 0, 0, 20, 20);
    ASSERT_NE(g, nullptr);
    std::vector<std::array<vec2, 3>> tris;
    for (int i = 0; i < 200; i++) {
        std::array<vec2, 3> t;
        for (auto &v : t)
            v = {r.uni(0, 20), r.uni(0, 20)};
        tris.push_back(t);
        ASSERT_EQ(grid_add_tri(g, (uint32_t)i, &t[0], &t[1], &t[2]), 0);
    }
    for (int i = 0; i < 200; i++) {
        const auto &t = tris[i];
        vec2 c = {(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
        std::vector<int> got = query(g, c, c);
        EXPECT_TRUE(std::count(got.begin(), got.end(), i)) << i;
    }
    grid_free(g);
}
