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

/* A segment split in place holds the cells a fresh entry of each half
** would: segments along columns and rows (some on the cells' sides, some
** within one cell) split again and again at random points, at the cells'
** sides and at an end, answer every query as a grid that freed them and
** entered the halves anew; a segment across columns and rows, or a full
** store, is refused and left as it was. At sizes 1e-3, 1 and 1e3. */
TEST(Grid, SplitInPlaceIsTheHalvesEntered)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        dbl_rng r{11};
        const double W = 40 * S, H = 30 * S;
        grid_idx *g = grid_create(GRID_ENTRIES, 200000, 600, 0, 0, 0, W, H);
        grid_idx *f = grid_create(GRID_ENTRIES, 200000, 600, 0, 0, 0, W, H);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(f, nullptr);
        struct seg { vec2 a, b; void *eg, *ef; };
        std::vector<seg> segs;
        auto add = [&](vec2 a, vec2 b) {
            uint32_t id = (uint32_t)segs.size();
            segs.push_back({a, b, grid_add_seg(g, id, &a, &b), grid_add_seg(f, id, &a, &b)});
            ASSERT_NE(segs.back().eg, nullptr);
        };
        for (int i = 0; i < 120; i++) {
            /* a third on the cells' sides, a third within one cell */
            double x = i % 3 == 0 ? g->w * r.below((int)g->nx) : r.uni(0, W);
            double y0 = r.uni(0, H), y1 = i % 3 == 1 ? std::min(H, y0 + 0.3 * g->h) : r.uni(0, H);
            if (i % 2)
                add({x, y0}, {x, y1});
            else
                add({y0 * W / H, x * H / W}, {y1 * W / H, x * H / W});
        }
        add({0, 0}, {W, H});   /* across columns and rows */
        int split = 0, refused = 0;
        for (int round = 0; round < 400; round++) {
            uint32_t i = (uint32_t)r.below((int)segs.size());
            seg s = segs[i];
            int how = r.below(4);
            double t = how == 0 ? 1.0 : how == 1 ? 0.0 : r.uni(0, 1);
            vec2 p = {s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)};
            if (how == 3 && s.a.x == s.b.x)   /* on a row's side */
                p.y = std::clamp(g->h * std::round(p.y / g->h), std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y));
            uint32_t id2 = (uint32_t)segs.size();
            void *first = s.eg, *first2 = nullptr;
            if (grid_seg_split(g, &first, &s.a, &s.b, &p, id2, &first2) == 0) {
                split++;
                segs[i].eg = first;
            } else {
                refused++;
                EXPECT_EQ(first, s.eg);
                grid_entries_free(g, s.eg);
                segs[i].eg = grid_add_seg(g, i, &s.a, &p);
                first2 = grid_add_seg(g, id2, &p, &s.b);
            }
            grid_entries_free(f, s.ef);
            segs[i].ef = grid_add_seg(f, i, &s.a, &p);
            segs[i].b = p;
            segs.push_back({p, s.b, first2, grid_add_seg(f, id2, &p, &s.b)});
        }
        EXPECT_GT(split, 200);
        EXPECT_GT(refused, 0);
        for (int k = 0; k < 300; k++) {
            vec2 p = {r.uni(0, W), r.uni(0, H)}, q = {r.uni(0, W), r.uni(0, H)};
            if (k % 3 == 0)
                q.x = p.x;
            else if (k % 3 == 1)
                q.y = p.y;
            EXPECT_EQ(query(g, p, q), query(f, p, q)) << "query " << k;
        }
        /* every chain whole: freeing them all empties the grid */
        for (const seg &s : segs)
            EXPECT_EQ(grid_entries_free(g, s.eg), 0);
        EXPECT_TRUE(query(g, {0, 0}, {W, H}).empty());
        EXPECT_TRUE(query(g, {0, H}, {W, 0}).empty());
        grid_free(g);
        grid_free(f);
    }
    /* a full store: refused, the segment's cells as they were */
    grid_idx *g = grid_create(GRID_ENTRIES, 4, 4, 1, 0, 0, 4, 1);
    ASSERT_NE(g, nullptr);
    vec2 a = {0.5, 0.5}, b = {3.5, 0.5}, p = {2.5, 0.5};
    void *first = grid_add_seg(g, 1, &a, &b), *first2 = nullptr, *kept = first;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(grid_seg_split(g, &first, &a, &b, &p, 2, &first2), -1);
    EXPECT_EQ(first, kept);
    EXPECT_EQ(query(g, a, b), std::vector<int>{1});
    EXPECT_EQ(grid_entries_free(g, first), 0);
    EXPECT_TRUE(query(g, a, b).empty());
    grid_free(g);
}

/* A used grid reset over another box is the grid a fresh one would be
** there: the same cells, and the same answers once the same segments are
** entered and some removed; a grid of blocks is refused. */
TEST(Grid, ResetIsAFreshGridOverTheNewBox)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        dbl_rng r{7};
        grid_idx *g = grid_create(GRID_ENTRIES, 40000, 2000, 0, 0, 0, 100 * S, 60 * S);
        ASSERT_NE(g, nullptr);
        for (int i = 0; i < 300; i++) {
            vec2 p = {r.uni(0, 100) * S, r.uni(0, 60) * S}, q = {r.uni(0, 100) * S, r.uni(0, 60) * S};
            ASSERT_NE(grid_add_seg(g, (uint32_t)i, &p, &q), nullptr);
        }
        query(g, {0, 0}, {100 * S, 60 * S});
        const double box[4] = {-3 * S, 2 * S, 5 * S, 40 * S};
        ASSERT_EQ(grid_reset(g, 500, box[0], box[1], box[2], box[3]), 0);
        grid_idx *f = grid_create(GRID_ENTRIES, 40000, 500, 0, box[0], box[1], box[2], box[3]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(g->nx, f->nx);
        EXPECT_EQ(g->ny, f->ny);
        EXPECT_EQ(g->w, f->w);
        EXPECT_EQ(g->h, f->h);
        EXPECT_EQ(g->win.xmax, f->win.xmax);
        EXPECT_EQ(g->win.ymax, f->win.ymax);
        EXPECT_TRUE(query(g, {box[0], box[1]}, {box[2], box[3]}).empty());
        std::vector<void *> ge, fe;
        for (int i = 0; i < 200; i++) {
            vec2 p = {r.uni(box[0], box[2]), r.uni(box[1], box[3])}, q = {r.uni(box[0], box[2]), r.uni(box[1], box[3])};
            ge.push_back(grid_add_seg(g, (uint32_t)i, &p, &q));
            fe.push_back(grid_add_seg(f, (uint32_t)i, &p, &q));
            ASSERT_NE(ge.back(), nullptr);
        }
        for (int i = 0; i < 200; i += 3) {
            EXPECT_EQ(grid_entries_free(g, ge[i]), 0);
            EXPECT_EQ(grid_entries_free(f, fe[i]), 0);
        }
        for (int k = 0; k < 100; k++) {
            vec2 p = {r.uni(box[0], box[2]), r.uni(box[1], box[3])}, q = {r.uni(box[0], box[2]), r.uni(box[1], box[3])};
            EXPECT_EQ(query(g, p, q), query(f, p, q)) << "query " << k;
        }
        grid_free(g);
        grid_free(f);
    }
    grid_idx *b = grid_create(GRID_BLOCKS, 150, 4, 0, 0, 0, 1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(grid_reset(b, 4, 0, 0, 2, 2), -1);
    grid_free(b);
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

static std::vector<std::pair<int, int>> grid_sweep_cells(grid_idx *g, vec2 p, vec2 q)
{
    grid_sweep s;
    grid_sweep_init(g, &p, &q, &s);
    std::vector<std::pair<int, int>> out;
    int32_t cell[2];
    while (grid_sweep_next(g, &s, cell) == 0 && out.size() < 100000)
        out.push_back({cell[0], cell[1]});
    return out;
}

/* The distance in plan from a cell's rectangle to a segment, in world units. */
static double grid_sweep_cell_dist(const grid_idx *g, std::pair<int, int> c, vec2 p, vec2 q)
{
    const double x0 = g->xmin + c.first * g->w, x1 = x0 + g->w, y0 = g->ymin + c.second * g->h, y1 = y0 + g->h;
    auto inside = [&](vec2 v) { return v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1; };
    auto to_box = [&](vec2 v) { return std::hypot(v.x - std::clamp(v.x, x0, x1), v.y - std::clamp(v.y, y0, y1)); };
    if (inside(p) || inside(q))
        return 0;
    const vec2 corner[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    double best = std::min(to_box(p), to_box(q));
    for (int i = 0; i < 4; i++) {
        vec2 a = corner[i], b = corner[(i + 1) % 4];
        if (seg_meet(p, q, a, b))
            return 0;
        double dx = q.x - p.x, dy = q.y - p.y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((a.x - p.x) * dx + (a.y - p.y) * dy) / l2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(a.x - p.x - t * dx, a.y - p.y - t * dy));
    }
    return best;
}

/* A query's sweep holds every cell of the walk, each once, and adds only
** cells within the walk's margin of the segment: through cell corners,
** along cell sides, from outside the rectangle, reversed, within one cell,
** steep and flat, on cells longer one way than the other, at every size. */
TEST(Grid, SweepHoldsTheWalk)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        /* 37 x 23 cells of 0.3 x 0.2 */
        grid_idx *g = grid_create(GRID_BLOCKS, 1000, 37, 23, 1.1 * S, -0.7 * S, (1.1 + 11.1) * S, (-0.7 + 4.6) * S);
        ASSERT_NE(g, nullptr);
        const double w = 0.3, h = 0.2, X = 1.1, Y = -0.7;
        std::vector<std::pair<vec2, vec2>> segs = {
            {{X + 3 * w, Y + 2 * h}, {X + 9 * w, Y + 8 * h}},          /* corner to corner */
            {{X + 9 * w, Y + 8 * h}, {X + 3 * w, Y + 2 * h}},
            {{X + 0.5 * w, Y + 5 * h}, {X + 30.5 * w, Y + 5 * h}},     /* along a row's side */
            {{X + 7 * w, Y + 0.5 * h}, {X + 7 * w, Y + 20.5 * h}},     /* along a column's side */
            {{X + 2 * w, Y + 3 * h}, {X + 8 * w, Y + 3.0000001 * h}},
            {{X - 5, Y - 3}, {X + 20, Y + 9}},                          /* from outside, through */
            {{X - 5, Y + 1}, {X - 1, Y + 2}},                           /* wholly outside */
            {{X - 1, Y + 0.5}, {X + 0.5, Y - 1}},                       /* outside, by a corner */
            {{X + 13, Y + 2}, {X + 10, Y + 6}},
            {{X + 1.01, Y + 1.01}, {X + 1.02, Y + 1.05}},               /* one cell */
            {{X + 1.01, Y + 1.01}, {X + 1.61, Y + 1.03}},
            {{X + 5.5, Y + 0.1}, {X + 5.6, Y + 4.5}},                   /* steep */
        };
        dbl_rng r{99};
        for (int k = 0; k < 300; k++)
            segs.push_back({{X + r.uni(-0.5, 11.6), Y + r.uni(-0.5, 5.1)}, {X + r.uni(-0.5, 11.6), Y + r.uni(-0.5, 5.1)}});
        for (int k = 0; k < 100; k++) {
            /* from a cell corner, short */
            vec2 p = {X + r.below(37) * w, Y + r.below(23) * h};
            segs.push_back({p, {p.x + r.uni(-1, 1), p.y + r.uni(-1, 1)}});
        }
        for (size_t k = 0; k < segs.size(); k++) {
            SCOPED_TRACE(k);
            vec2 p = {segs[k].first.x * S, segs[k].first.y * S}, q = {segs[k].second.x * S, segs[k].second.y * S};
            auto walked = walk(g, p, q);
            auto swept = grid_sweep_cells(g, p, q);
            std::set<std::pair<int, int>> in(swept.begin(), swept.end());
            EXPECT_EQ(in.size(), swept.size()) << "a cell given twice";
            for (auto c : walked)
                EXPECT_TRUE(in.count(c)) << "walked cell " << c.first << "," << c.second << " not swept";
            /* cells beyond the walk's: within a few margins of the segment
            ** (clipped to the rectangle, which the walk clamps onto) */
            std::set<std::pair<int, int>> was(walked.begin(), walked.end());
            for (auto c : swept)
                if (!was.count(c) && p.x >= g->xmin && p.x <= g->xmax && p.y >= g->ymin && p.y <= g->ymax &&
                    q.x >= g->xmin && q.x <= g->xmax && q.y >= g->ymin && q.y <= g->ymax) {
                    EXPECT_LE(grid_sweep_cell_dist(g, c, p, q), 1e-7 + 1e-11 * S)
                        << "swept cell " << c.first << "," << c.second << " far from the segment";
                }
        }
        grid_free(g);
    }
}
