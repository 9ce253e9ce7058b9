/* The spatial hash: cells, queries, and the loops built on it. */
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/bucket.h"

static constexpr double PI = std::numbers::pi;

static int ref_count(const bucket_node *n)
{
    int k = 0;
    for (const bucket_refs *r = n->refs; r; r = r->next)
        for (auto *c : r->c)
            k += c != nullptr;
    return k;
}

static std::vector<bucket_node *> drain(bucket_ctx *ctx)
{
    std::vector<bucket_node *> out;
    for (bucket_node *n; (n = bucket_iter_next(ctx));)
        out.push_back(n);
    return out;
}

TEST(Bucket, PointSpansAndHash)
{
    struct {
        int n;
        vec3 p;
        int cells;
    } cases[] = {
        {1, {1 + 5e-5, 0.5, 0}, 2},          /* within 1e-4 of a vertical boundary */
        {2, {1 + 5e-5, 1 - 5e-5, 0}, 4},     /* near a corner */
        {3, {1 + 1.5e-4, 0.5, 0}, 1},
        {4, {-2.5, -0.5, 0}, 1},
    };
    bucket_ctx *ctx = bucket_create(1e-6);
    ASSERT_NE(ctx, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        bucket_node *n = bucket_node_new(ctx, nullptr, 0, &c.p, nullptr, nullptr);
        EXPECT_EQ(bucket_insert_pt(ctx, n, &c.p, 0), 0);
        EXPECT_EQ(ref_count(n), c.cells);
        bucket_node_remove_cells(ctx, n);
        bucket_node_free(ctx, n);
    }
    struct {
        int n, ix, iy;
        uint32_t slot;
    } hashes[] = {{1, 0, 0, 0}, {2, 0, 1, 2}, {3, 1, 1, 5}, {4, -1, 0, 354}};
    for (const auto &h : hashes) {
        SCOPED_TRACE(h.n);
        EXPECT_EQ(bucket_hash(h.ix, h.iy), h.slot);
    }
    EXPECT_EQ(bucket_free(ctx), 0);
}

/* A segment is in the cells its points pass, its end's among them: both
** cells where the end lies on an edge (within the edge band of
** min(1e-4, s / 1000)), the one it lies in otherwise, and the grid's box
** takes the end in either way. Coordinates in cells of side s. */
TEST(Bucket, SegmentEndCells)
{
    using cell = std::pair<int, int>;
    struct {
        int n;
        double px, py, qx, qy;   /* in cells; an offset of +-0.5 band is added where *_edge */
        int q_edge;              /* 1: q.x half a band short of 1, 2: both q.x and q.y so */
        std::set<cell> want;
    } cases[] = {
        {1, 0.2, 0.3, 0.7, 0.6, 0, {{0, 0}}},
        {2, 0.2, 0.5, 1, 0.5, 1, {{0, 0}, {1, 0}}},
        {3, 0.2, 0.2, 1, 1, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {4, 0.5, 0.5, 1.5, 0.5, 0, {{0, 0}, {1, 0}}},
        {5, 1.5, 0.5, 0.5, 0.5, 0, {{0, 0}, {1, 0}}},
        {6, 0.5, -0.5, 0.5, 0.7, 0, {{0, -1}, {0, 0}}},
        {7, -0.3, -0.4, -0.8, -0.9, 0, {{-1, -1}}},
    };
    for (double s : {1e-3, 1.0, 1e3}) {
        const double band = std::min(1e-4, s * 1e-3);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << s << " case " << c.n);
            bucket_ctx *ctx = bucket_create(1e-9 * s);
            bucket_set_cell(ctx, s, s);
            vec3 p = {c.px * s, c.py * s, 0}, q = {c.qx * s, c.qy * s, 0};
            if (c.q_edge >= 1)
                q.x -= 0.5 * band;
            if (c.q_edge >= 2)
                q.y -= 0.5 * band;
            bucket_node *n = bucket_node_new(ctx, nullptr, 0, &p, nullptr, nullptr);
            EXPECT_EQ(bucket_insert_seg(ctx, n, &p, &q, 0), 0);
            std::set<cell> got;
            for (const bucket_refs *r = n->refs; r; r = r->next)
                for (auto *k : r->c)
                    if (k)
                        got.insert({k->ix, k->iy});
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(ref_count(n), (int)c.want.size());   /* each cell once */
            EXPECT_EQ(ctx->box[0], std::min(p.x, q.x));
            EXPECT_EQ(ctx->box[1], std::max(p.x, q.x));
            EXPECT_EQ(ctx->box[2], std::min(p.y, q.y));
            EXPECT_EQ(ctx->box[3], std::max(p.y, q.y));
            bucket_free(ctx);
        }
    }
}

TEST(Bucket, EntriesAndRemoval)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    vec3 p = {0.5, 0.5, 0};
    bucket_node *a = bucket_node_new(ctx, nullptr, 0, &p, nullptr, nullptr);
    bucket_node *b = bucket_node_new(ctx, nullptr, 0, &p, nullptr, nullptr);
    int32_t key[2] = {0, 0};
    EXPECT_EQ(bucket_cell_add(ctx, a, key, 0), 0);
    EXPECT_EQ(bucket_cell_add(ctx, a, key, 0), 0);   /* twice: one entry */
    bucket_cell *c = bucket_cell_find(ctx, 0, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->e[0], a);
    EXPECT_EQ(c->e[1], nullptr);
    EXPECT_EQ(ref_count(a), 1);
    bucket_node_remove_cells(ctx, a);
    EXPECT_EQ(c->e[0], nullptr);
    EXPECT_EQ(bucket_cell_add(ctx, b, key, 0), 0);
    EXPECT_EQ(c->e[0], b);                           /* the freed entry is taken again */
    int32_t none[2] = {5, 5};
    EXPECT_EQ(bucket_cell_add(ctx, a, none, BKI_EXISTING), -1);
    /* 40 nodes into one cell: overflow blocks, all found by a cell query. */
    std::set<bucket_node *> want = {b};
    for (int i = 0; i < 40; i++) {
        bucket_node *n = bucket_node_new(ctx, nullptr, 0, &p, nullptr, nullptr);
        EXPECT_EQ(bucket_cell_add(ctx, n, key, 0), 0);
        want.insert(n);
    }
    EXPECT_EQ(bucket_query_cell(ctx, 0, 0), 0);
    std::vector<bucket_node *> got = drain(ctx);
    EXPECT_EQ(std::set<bucket_node *>(got.begin(), got.end()), want);
    EXPECT_EQ(got.size(), want.size());
    bucket_query_end(ctx);
    EXPECT_EQ(bucket_query_cell(ctx, 9, 9), -1);     /* no such cell: no query left */
    EXPECT_EQ(ctx->qnode, nullptr);
    bucket_free(ctx);
}

/* A node goes in the first free slot of the cell, however many were freed
** before it and in which block; a query taken in batches of any size gives
** the nodes in the order taken one by one. */
TEST(Bucket, FreedSlotsRefillInOrderAndBatchesKeepIt)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    vec3 p = {0.5, 0.5, 0};
    int32_t key[2] = {0, 0};
    std::vector<bucket_node *> model;   /* the cell's slots, flattened */
    auto add = [&] {
        bucket_node *n = bucket_node_new(ctx, nullptr, 0, &p, nullptr, nullptr);
        EXPECT_EQ(bucket_cell_add(ctx, n, key, 0), 0);
        auto f = std::find(model.begin(), model.end(), nullptr);
        if (f != model.end())
            *f = n;
        else
            model.push_back(n);
    };
    auto drop = [&](size_t i) {
        bucket_node_remove_cells(ctx, model[i]);
        model[i] = nullptr;
    };
    auto slots = [&] {
        bucket_cell *c = bucket_cell_find(ctx, 0, 0, 0);
        std::vector<bucket_node *> v(c->e, c->e + BUCKET_CELL_ENTRIES);
        for (bucket_ovf *o = c->ovf; o; o = o->next)
            v.insert(v.end(), o->e, o->e + BUCKET_CELL_ENTRIES);
        while (!v.empty() && !v.back())
            v.pop_back();
        return v;
    };
    for (int i = 0; i < 40; i++)
        add();
    /* freed in the cell's own entries and in both overflow blocks, out of order */
    for (size_t i : {37, 3, 20, 0, 15, 16, 31})
        drop(i);
    for (int i = 0; i < 5; i++)
        add();
    drop(1);
    for (int i = 0; i < 6; i++)
        add();
    EXPECT_EQ(slots(), model);
    EXPECT_EQ(bucket_query_cell(ctx, 0, 0), 0);
    const std::vector<bucket_node *> one = drain(ctx);
    EXPECT_EQ(one.size(), 43u);
    for (int cap : {1, 3, 16, 64}) {
        SCOPED_TRACE(cap);
        bucket_iter_rewind(ctx);
        std::vector<bucket_node *> got, buf(cap);
        for (int k; (k = bucket_iter_take(ctx, 0, buf.data(), cap)) > 0;)
            got.insert(got.end(), buf.begin(), buf.begin() + k);
        EXPECT_EQ(got, one);
    }
    bucket_query_end(ctx);
    bucket_free(ctx);
}

TEST(Bucket, NodeQueryReturnsEachOnce)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    /* One loop: a segment over three cells, and single-cell neighbours. */
    bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 a = {0.5, 0.5, 0}, b = {2.5, 0.5, 0};
    bucket_add_point(ctx, &a, 0);
    bucket_node *q = bucket_add_point(ctx, &b, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ref_count(q), 3);
    std::set<bucket_node *> want = {q};
    for (double x : {0.2, 1.2, 2.2, 1.7}) {
        bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        vec3 s = {x, 0.2, 0}, e = {x + 0.1, 0.3, 0};
        bucket_add_point(ctx, &s, 0);
        want.insert(bucket_add_point(ctx, &e, 0));
    }
    bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);   /* elsewhere */
    vec3 s = {5.2, 5.2, 0}, e = {5.3, 5.3, 0};
    bucket_add_point(ctx, &s, 0);
    bucket_add_point(ctx, &e, 0);
    EXPECT_EQ(bucket_query_node(ctx, q), 0);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        std::vector<bucket_node *> got = drain(ctx);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(std::set<bucket_node *>(got.begin(), got.end()), want);
        bucket_iter_rewind(ctx);
    }
    bucket_query_end(ctx);
    for (bucket_node *n : want)
        EXPECT_EQ(n->flags & BKN_VISITED, 0u);
    vec3 far = {50, 50, 0};
    EXPECT_EQ(bucket_query_circle(ctx, &far, 1, 0), 0);   /* touches no cell */
    EXPECT_TRUE(drain(ctx).empty());
    bucket_query_end(ctx);
    bucket_free(ctx);
}

static arc_rec make_arc(vec3 c, double r, double a0, double sweep, int down)
{
    arc_rec arc = {c, {0, 0, down ? -1.0 : 1.0}, {cos(a0), sin(a0), 0}, sweep, r};
    return arc;
}

static vec3 arc_pt(const arc_rec &a, double t)
{
    vec3 ns = {-a.n.z * a.s.y, a.n.z * a.s.x, 0};   /* n x s for n = (0, 0, +-1) */
    return {a.c.x + a.r * (cos(t) * a.s.x + sin(t) * ns.x),
            a.c.y + a.r * (cos(t) * a.s.y + sin(t) * ns.y), 0};
}

TEST(Bucket, StripsTakeArcsWhole)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_set_cell(ctx, 1, BUCKET_ONE_CELL);
    bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    arc_rec arc = make_arc({5, 0, 0}, 3.5, PI, PI, 0);   /* from x 1.5 through y -3.5 to x 8.5 */
    vec3 s = arc_pt(arc, 0), e = arc_pt(arc, PI);
    bucket_node *n = bucket_add_arc(ctx, &arc, &s, &e, 0);
    ASSERT_NE(n, nullptr);
    for (int ix = 1; ix <= 8; ix++) {
        SCOPED_TRACE(ix);
        EXPECT_NE(bucket_cell_find(ctx, ix, 0, 0), nullptr);
    }
    EXPECT_EQ(bucket_cell_find(ctx, 0, 0, 0), nullptr);
    EXPECT_EQ(bucket_cell_find(ctx, 9, 0, 0), nullptr);
    double x0, x1, y0, y1;
    bucket_get_box(ctx, &x0, &x1, &y0, &y1);
    EXPECT_NEAR(y0, -3.5, 1e-12);   /* the circle's lowest point is on the arc */
    EXPECT_NEAR(y1, 0, 1e-12);
    bucket_free(ctx);
}

/* Brute force: does a segment meet a segment or an arc? */
struct elem {
    int arc;
    vec3 p, q;
    arc_rec a;
};

static double cr(vec3 o, vec3 p, vec3 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); }

static int on_arc(const arc_rec &a, double x, double y)
{
    double w = atan2(y - a.c.y, x - a.c.x), s = atan2(a.s.y, a.s.x);
    double t = a.n.z > 0 ? w - s : s - w;
    t = fmod(t + 4 * PI, 2 * PI);
    return t <= a.sweep;
}

static int seg_meets(vec3 a, vec3 b, const elem &e)
{
    if (!e.arc) {
        double d1 = cr(e.p, e.q, a), d2 = cr(e.p, e.q, b), d3 = cr(a, b, e.p), d4 = cr(a, b, e.q);
        return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
    }
    double dx = b.x - a.x, dy = b.y - a.y, fx = a.x - e.a.c.x, fy = a.y - e.a.c.y;
    double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - e.a.r * e.a.r;
    double disc = B * B - 4 * A * C;
    if (disc < 0)
        return 0;
    for (double sg : {-1.0, 1.0}) {
        double t = (-B + sg * sqrt(disc)) / (2 * A);
        if (t >= 0 && t <= 1 && on_arc(e.a, a.x + t * dx, a.y + t * dy))
            return 1;
    }
    return 0;
}

static int circle_meets(vec3 c, double r, const elem &e)
{
    if (!e.arc) {
        double dp = hypot(e.p.x - c.x, e.p.y - c.y), dq = hypot(e.q.x - c.x, e.q.y - c.y);
        double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y;
        double t = ((c.x - e.p.x) * dx + (c.y - e.p.y) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        double dm = hypot(e.p.x + t * dx - c.x, e.p.y + t * dy - c.y);
        return dm <= r && r <= std::max(dp, dq);
    }
    double d = hypot(e.a.c.x - c.x, e.a.c.y - c.y);
    if (d > r + e.a.r || d < fabs(r - e.a.r) || d == 0)
        return 0;
    double l = (e.a.r * e.a.r - r * r + d * d) / (2 * d), h = sqrt(std::max(0.0, e.a.r * e.a.r - l * l));
    double ux = (c.x - e.a.c.x) / d, uy = (c.y - e.a.c.y) / d;
    for (double sg : {-1.0, 1.0}) {
        double x = e.a.c.x + l * ux - sg * h * uy, y = e.a.c.y + l * uy + sg * h * ux;
        if (on_arc(e.a, x, y))
            return 1;
    }
    return 0;
}

/* Random segments and arcs: a segment query and a circle query find every
** element that meets them; the segment query gives each once. */
TEST(Bucket, RandomQueriesMissNothing)
{
    /* the same fixture at every size: cells of 2.5e-5 (far below the 1e-4
       a step once went past a boundary) are as sound as cells of 2500 */
    for (double sz : {1e-5, 1e-3, 1.0, 1e3}) {
    SCOPED_TRACE(sz);
    dbl_rng r{2024};
    bucket_ctx *ctx = bucket_create(1e-6 * sz);
    bucket_set_cell(ctx, 2.5 * sz, 2.5 * sz);
    std::vector<elem> elems;
    std::map<bucket_node *, int> which;
    for (int i = 0; i < 2000; i++) {
        elem e{};
        bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        bucket_node *n;
        if (r.below(2)) {
            e.arc = 1;
            e.a = make_arc({sz * r.uni(0, 100), sz * r.uni(0, 100), 0}, sz * r.uni(0.1, 6), r.uni(-PI, PI),
                           r.uni(0.05, 2 * PI - 0.01), r.below(4) == 0);
            e.p = arc_pt(e.a, 0);
            e.q = arc_pt(e.a, e.a.sweep);
            n = bucket_add_arc(ctx, &e.a, &e.p, &e.q, 0);
        } else {
            e.p = {sz * r.uni(0, 100), sz * r.uni(0, 100), 0};
            double len = sz * r.uni(0.01, 10), a = r.uni(-PI, PI);
            e.q = {e.p.x + len * cos(a), e.p.y + len * sin(a), 0};
            bucket_add_point(ctx, &e.p, 0);
            n = bucket_add_point(ctx, &e.q, 0);
        }
        ASSERT_NE(n, nullptr);
        which[n] = i;
        elems.push_back(e);
    }
    for (int k = 0; k < 200; k++) {
        vec3 a = {sz * r.uni(0, 100), sz * r.uni(0, 100), 0};
        double len = sz * r.uni(0.5, 30), ang = r.uni(-PI, PI);
        vec3 b = {a.x + len * cos(ang), a.y + len * sin(ang), 0};
        bucket_insert_seg(ctx, nullptr, &a, &b, BKI_EXISTING);
        std::vector<bucket_node *> got = drain(ctx);
        bucket_query_end(ctx);
        std::set<int> have;
        for (bucket_node *n : got)
            EXPECT_TRUE(have.insert(which[n]).second) << "repeated in query " << k;
        for (size_t i = 0; i < elems.size(); i++) {
            if (seg_meets(a, b, elems[i])) {
                EXPECT_TRUE(have.count((int)i)) << "segment query " << k << " missed " << i;
            }
        }
        vec3 c = {sz * r.uni(0, 100), sz * r.uni(0, 100), 0};
        double rad = sz * r.uni(0.2, 12);
        ASSERT_EQ(bucket_query_circle(ctx, &c, rad, 0), 0);
        got = drain(ctx);
        bucket_query_end(ctx);
        have.clear();
        for (bucket_node *n : got)
            have.insert(which[n]);
        for (size_t i = 0; i < elems.size(); i++) {
            if (circle_meets(c, rad, elems[i])) {
                EXPECT_TRUE(have.count((int)i)) << "circle query " << k << " missed " << i;
            }
        }
    }
    bucket_free(ctx);
    }
}

/* Fine cells and few elements: long queries along grid lines and filled
** circles many cells wide go past the runs of missing cells, and still find
** every element they meet (the segment query each once). */
TEST(Bucket, SparseLongQueriesMissNothing)
{
    dbl_rng r{77};
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_set_cell(ctx, 0.05, 0.05);
    std::vector<elem> elems;
    std::map<bucket_node *, int> which;
    for (int i = 0; i < 300; i++) {
        elem e{};
        bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        e.p = {r.uni(0, 40), r.uni(0, 40), 0};
        if (i % 10 == 0)
            e.p.x = 0.05 * std::floor(e.p.x / 0.05);   /* starts on a vertical grid line */
        double len = r.uni(0.01, 0.5), a = r.uni(-PI, PI);
        e.q = {e.p.x + len * cos(a), e.p.y + len * sin(a), 0};
        bucket_add_point(ctx, &e.p, 0);
        bucket_node *n = bucket_add_point(ctx, &e.q, 0);
        ASSERT_NE(n, nullptr);
        which[n] = i;
        elems.push_back(e);
    }
    for (int k = 0; k < 300; k++) {
        SCOPED_TRACE(k);
        /* along a grid line or off it, up or down, across or along */
        const elem &t = elems[(size_t)r.below(300)];
        vec3 a = t.p, b = t.p;
        double far = r.uni(-40, 40);
        if (k % 2)
            b.y += far;
        else
            b.x += far;
        if (k % 3 == 0)
            std::swap(a, b);
        bucket_insert_seg(ctx, nullptr, &a, &b, BKI_EXISTING);
        std::vector<bucket_node *> got = drain(ctx);
        bucket_query_end(ctx);
        std::set<int> have;
        for (bucket_node *n : got)
            EXPECT_TRUE(have.insert(which[n]).second);
        for (size_t i = 0; i < elems.size(); i++) {
            if (seg_meets(a, b, elems[i])) {
                EXPECT_TRUE(have.count((int)i)) << "segment query missed " << i;
            }
        }
        vec3 c = {r.uni(0, 40), r.uni(0, 40), 0};
        double rad = r.uni(2, 15);
        ASSERT_EQ(bucket_query_circle(ctx, &c, rad, BKI_CHORDS), 0);
        got = drain(ctx);
        bucket_query_end(ctx);
        have.clear();
        for (bucket_node *n : got)
            have.insert(which[n]);
        for (size_t i = 0; i < elems.size(); i++) {
            const elem &e = elems[i];
            double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y;
            double u = ((c.x - e.p.x) * dx + (c.y - e.p.y) * dy) / (dx * dx + dy * dy);
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            if (hypot(e.p.x + u * dx - c.x, e.p.y + u * dy - c.y) < rad) {
                EXPECT_TRUE(have.count((int)i)) << "circle query missed " << i;
            }
        }
    }
    bucket_free(ctx);
}

/* Two diagonals crossing exactly at a cell corner share a cell. */
TEST(Bucket, CornerCrossingShareACell)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 a = {0.5, 0.5, 0}, b = {1.5, 1.5, 0}, c = {0.5, 1.5, 0}, d = {1.5, 0.5, 0};
    bucket_add_point(ctx, &a, 0);
    bucket_node *n = bucket_add_point(ctx, &b, 0);
    bucket_insert_seg(ctx, nullptr, &c, &d, BKI_EXISTING);
    std::vector<bucket_node *> got = drain(ctx);
    bucket_query_end(ctx);
    EXPECT_EQ(got, std::vector<bucket_node *>{n});
    bucket_free(ctx);
}
