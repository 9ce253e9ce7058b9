/* Loops of the spatial hash: building, editing, copying and deleting. */
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "kernel/bucket.h"

static constexpr double PI = std::numbers::pi;

static std::vector<vec3> points(const bucket_loop *L)
{
    std::vector<vec3> out;
    for (const bucket_node *n = L->first; n; n = n->next)
        out.push_back(n->p);
    return out;
}

/* The nodes found by a segment query along a-b. */
static std::vector<bucket_node *> along(bucket_ctx *ctx, vec3 a, vec3 b)
{
    bucket_insert_seg(ctx, nullptr, &a, &b, BKI_EXISTING);
    std::vector<bucket_node *> out;
    for (bucket_node *n; (n = bucket_iter_next(ctx));)
        out.push_back(n);
    bucket_query_end(ctx);
    return out;
}

TEST(BucketLoop, Building)
{
    struct {
        int n;
        double tol;
        std::vector<vec3> in;
        size_t nodes;
        int closed;
    } cases[] = {
        {1, 1e-3, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 3, 0},
        {2, 1e-6, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1e-5, 0, 0}}, 4, 1},   /* back within 2e-5 */
        {3, 1e-6, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {3e-5, 0, 0}}, 4, 0},
        {4, 1e-6, {{0, 0, 0}}, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        bucket_ctx *ctx = bucket_create(c.tol);
        bucket_loop *L = bucket_new_loop(ctx, 0x20001, 7, 0, 0, 0, nullptr, nullptr, nullptr);
        for (const vec3 &p : c.in)
            bucket_add_point(ctx, &p, 0);
        bucket_loop_mark_closed(ctx);
        std::vector<vec3> got = points(L);
        ASSERT_EQ(got.size(), c.nodes);
        EXPECT_EQ((L->flags & BKL_CLOSED) != 0, c.closed);
        EXPECT_EQ(got.back().x, c.in.back().x);
        for (const bucket_node *n = L->first; n && n->next; n = n->next)
            EXPECT_EQ(n->flags & (BKN_SEGMENT | 0x20001), BKN_SEGMENT | 0x20001u);
        bucket_free(ctx);
    }
}

/* A grid given its own closing distance closes alike at every size: the
** same square, scaled, back within half the distance or out by one and a half. */
TEST(BucketLoop, ClosesWithinTheGridsOwnDistance)
{
    for (double k : {1e-3, 1.0, 1e3})
        for (double back : {0.5, 1.5}) {
            SCOPED_TRACE(testing::Message() << "size " << k << " back " << back);
            bucket_ctx *ctx = bucket_create(1e-6 * k);
            bucket_set_close(ctx, 2e-5 * k);
            bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            for (vec3 p : {vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{1, 1, 0}, vec3{0, 1, 0}, vec3{0, 2e-5 * back, 0}}) {
                v3_scale(&p, k);
                bucket_add_point(ctx, &p, 0);
            }
            bucket_loop_mark_closed(ctx);
            EXPECT_EQ((L->flags & BKL_CLOSED) != 0, back < 1);
            bucket_free(ctx);
        }
}

/* A cursor on an element a millionth of the grid's size, in a grid whose
** point tolerance is finer still, has its length and direction at every
** size (a fixed zero length of 1e-8 refused it on a part of 1e-3, with an
** error that broke off the command). */
TEST(BucketLoop, CursorOnAShortElementScales)
{
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(testing::Message() << "size " << k);
        bucket_ctx *ctx = bucket_create(1e-9 * k);
        bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        vec3 a{0.3 * k, 0.2 * k, 0}, b{a.x + 0.6e-6 * k, a.y + 0.8e-6 * k, 0};
        bucket_add_point(ctx, &a, 0);
        bucket_node *n = bucket_add_point(ctx, &b, 0);
        ASSERT_NE(n, nullptr);
        bucket_cursor c;
        ASSERT_EQ(bucket_elem_cursor(ctx, &c, n), n);
        EXPECT_NEAR(c.len, 1e-6 * k, 1e-15 * k);
        EXPECT_NEAR(c.dir.x, 0.6, 1e-9);
        EXPECT_NEAR(c.dir.y, 0.8, 1e-9);
        bucket_free(ctx);
    }
}

TEST(BucketLoop, ShortArcIsItsEndPoint)
{
    for (double tol : {1e-7, 1e-6, 1e-5}) {
        SCOPED_TRACE(tol);
        bucket_ctx *ctx = bucket_create(tol);
        bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        arc_rec arc = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1e-6, 1};
        vec3 s = {1, 0, 0}, e = {cos(1e-6), sin(1e-6), 0};
        bucket_node *n = bucket_add_arc(ctx, &arc, &s, &e, 0);
        if (tol < 1e-6) {
            ASSERT_NE(n, nullptr);
            EXPECT_TRUE(n->flags & BKN_ARC);
        } else {
            /* the end point lies within the tolerance of the start: dropped */
            EXPECT_EQ(n, nullptr);
            EXPECT_EQ(points(L).size(), 1u);
        }
        bucket_free(ctx);
    }
}

TEST(BucketLoop, SplitArcAndSegment)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_set_cell(ctx, 0.25, 0.25);
    bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    arc_rec arc = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, PI / 2, 1};
    vec3 s = {1, 0, 0}, e = {0, 1, 0};
    bucket_node *n = bucket_add_arc(ctx, &arc, &s, &e, 0);
    n->flags |= BKN_MARKER | BKN_MARK40;
    vec3 m = {cos(PI / 4), sin(PI / 4), 0};
    bucket_node *k = bucket_node_split(ctx, n, &m, 0.5);
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(n->arc.sweep, PI / 4, 1e-15);
    EXPECT_NEAR(k->arc.sweep, PI / 4, 1e-15);
    EXPECT_NEAR(k->arc.s.x, m.x, 1e-15);
    EXPECT_NEAR(k->arc.s.y, m.y, 1e-15);
    EXPECT_EQ(k->flags & (BKN_MARKER | BKN_MARK40), 0u);
    EXPECT_EQ(k->next, L->last);
    EXPECT_EQ(points(L).size(), 3u);
    /* Each half is found only near itself. */
    vec3 q0 = {0.9, 0.1, 0}, q1 = {1.1, 0.1, 0};
    EXPECT_EQ(along(ctx, q0, q1), std::vector<bucket_node *>{n});
    vec3 r0 = {0.1, 0.9, 0}, r1 = {0.1, 1.1, 0};
    EXPECT_EQ(along(ctx, r0, r1), std::vector<bucket_node *>{k});

    bucket_cursor cur;
    bucket_cursor_begin(ctx, L, &cur);
    EXPECT_EQ(bucket_cursor_next(ctx, &cur), n);
    EXPECT_NEAR(cur.len, PI / 4, 1e-15);
    EXPECT_NEAR(cur.curv, 1, 1e-15);
    EXPECT_EQ(bucket_cursor_next(ctx, &cur), k);
    EXPECT_EQ(bucket_cursor_next(ctx, &cur), nullptr);
    EXPECT_EQ(bucket_loop_classify(ctx, L), 1);
    bucket_free(ctx);
}

/* A held split leaves the cells as they were: the split node is still
** found over the whole old element and the new one nowhere, until each is
** re-entered; then each half is found only near itself, as after a plain
** split. At three sizes, an arc and a segment. */
TEST(BucketLoop, HeldSplitEntersOnReinsert)
{
    for (double k : {1e-3, 1.0, 1e3}) {
        for (bool arc : {true, false}) {
            SCOPED_TRACE(std::to_string(k) + (arc ? " arc" : " segment"));
            bucket_ctx *ctx = bucket_create(1e-6 * k);
            bucket_set_cell(ctx, 0.25 * k, 0.25 * k);
            bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            vec3 s = {k, 0, 0}, e = {0, k, 0}, m = {k * cos(PI / 4), k * sin(PI / 4), 0};
            bucket_node *n;
            if (arc) {
                arc_rec a = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, PI / 2, k};
                n = bucket_add_arc(ctx, &a, &s, &e, 0);
            } else {
                bucket_add_point(ctx, &s, 0);
                n = bucket_add_point(ctx, &e, 0);
                m = {0.5 * k, 0.5 * k, 0};
            }
            ASSERT_NE(n, nullptr);
            bucket_cursor cur;
            bucket_elem_cursor(ctx, &cur, n);
            bucket_node *h = bucket_split_held_at_cursor(ctx, &cur, &m, 0.5);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(cur.node, n);
            EXPECT_NEAR(cur.len, arc ? k * PI / 4 : k * std::sqrt(0.5), 1e-12 * k);
            EXPECT_EQ(h->next, L->last);
            vec3 q0 = {0.9 * k, 0.05 * k, 0}, q1 = {1.1 * k, 0.05 * k, 0};
            vec3 r0 = {0.05 * k, 0.9 * k, 0}, r1 = {0.05 * k, 1.1 * k, 0};
            if (!arc)
                q0 = {0.9 * k, -0.05 * k, 0}, q1 = {0.9 * k, 0.2 * k, 0}, r0 = {-0.05 * k, 0.9 * k, 0},
                r1 = {0.2 * k, 0.9 * k, 0};
            EXPECT_EQ(along(ctx, q0, q1), std::vector<bucket_node *>{n});
            EXPECT_EQ(along(ctx, r0, r1), std::vector<bucket_node *>{n});
            bucket_node_reinsert(ctx, n);
            bucket_node_reinsert(ctx, h);
            EXPECT_EQ(along(ctx, q0, q1), std::vector<bucket_node *>{n});
            EXPECT_EQ(along(ctx, r0, r1), std::vector<bucket_node *>{h});
            bucket_free(ctx);
        }
    }
}

/* Taking out the element before the end node: the loop ends where that
** element began, and the element before it is re-entered where it now runs. */
TEST(BucketLoop, UnlinkKeepsCellsTrue)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 p[] = {{0.5, 0.5, 0}, {4.5, 0.5, 0}, {4.5, 4.5, 0}, {0.5, 4.5, 0}};
    for (const vec3 &q : p)
        bucket_add_point(ctx, &q, 0);
    bucket_node *n1 = L->first, *n2 = n1->next, *n3 = n2->next;
    /* A middle node: n1's element now runs across to n3's point. */
    bucket_node_unlink(ctx, n2, L);
    ASSERT_EQ(points(L).size(), 3u);
    vec3 d0 = {2.0, 2.8, 0}, d1 = {3.0, 2.2, 0};       /* crosses (0.5,0.5)-(4.5,4.5) */
    EXPECT_EQ(along(ctx, d0, d1), std::vector<bucket_node *>{n1});
    vec3 b0 = {2.5, 0.2, 0}, b1 = {2.5, 0.8, 0};       /* the old bottom edge */
    EXPECT_TRUE(along(ctx, b0, b1).empty());
    /* The element before the end node: the loop ends where it began. */
    bucket_node_unlink(ctx, n3, L);
    std::vector<vec3> got = points(L);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].x, 4.5);
    EXPECT_EQ(got[1].y, 4.5);
    vec3 t0 = {2.5, 4.2, 0}, t1 = {2.5, 4.8, 0};
    EXPECT_TRUE(along(ctx, t0, t1).empty());   /* nothing left up there */
    EXPECT_EQ(along(ctx, d0, d1), std::vector<bucket_node *>{n1});
    bucket_free(ctx);
}

TEST(BucketLoop, MoveStart)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 p[] = {{0.5, 0.5, 0}, {4.5, 0.5, 0}, {4.5, 4.5, 0}};
    for (const vec3 &q : p)
        bucket_add_point(ctx, &q, 0);
    vec3 s = {2.5, 0.5, 0};
    bucket_move_start(ctx, &s, nullptr);
    vec3 t0 = {1.5, 0.2, 0}, t1 = {1.5, 0.8, 0};
    EXPECT_TRUE(along(ctx, t0, t1).empty());
    EXPECT_EQ(L->first->p.x, 2.5);
    vec3 s2 = {4.5, 0.5, 0};
    bucket_move_start(ctx, &s2, nullptr);      /* onto the next point: the node goes */
    EXPECT_EQ(points(L).size(), 2u);
    bucket_free(ctx);
}

TEST(BucketLoop, CopyAndOrder)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_loop *P = bucket_new_loop(ctx, BKL_SORTED, 11, 3, 1.0, 99, nullptr, nullptr, nullptr);
    bucket_loop *Q = bucket_new_loop(ctx, BKL_SORTED, 12, 3, 5.0, 0, nullptr, nullptr, nullptr);
    bucket_loop *R = bucket_new_loop(ctx, BKL_SORTED, 13, 3, 3.0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(ctx->first, Q);   /* descending keys */
    EXPECT_EQ(Q->next, R);
    EXPECT_EQ(R->next, P);
    bucket_loop *C = bucket_new_loop(ctx, 0, 0, 0, 2.0, 0, P, nullptr, nullptr);
    vec3 c0 = {0.5, 0.5, 0};
    bucket_add_point(ctx, &c0, 0);
    arc_rec arc = {{1.5, 0.5, 0}, {0, 0, -1}, {-1, 0, 0}, PI, 1};   /* clockwise over the top */
    vec3 s = {0.5, 0.5, 0}, e = {2.5, 0.5, 0};
    bucket_add_arc(ctx, &arc, &s, &e, 0);
    EXPECT_EQ(C->owner, 11u);   /* the parent's */
    bucket_loop *K = bucket_loop_copy(C, ctx);
    ASSERT_NE(K, nullptr);
    EXPECT_EQ(K->key, 2.0);
    EXPECT_EQ(K->owner, 11u);
    EXPECT_EQ(K->parent, nullptr);
    EXPECT_TRUE(K->flags & BKL_COPY);
    EXPECT_EQ(ctx->last, K);
    std::vector<vec3> a = points(C), b = points(K);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(K->first->flags & BKN_ARC);
    bucket_take_loops(ctx);
    EXPECT_EQ(ctx->taken_first, Q);
    EXPECT_EQ(ctx->open_first, nullptr);
    /* The parent and its child go together; the rest stays. */
    bucket_loop_tree_delete(ctx, P, 0);
    int n = 0;
    for (bucket_loop *l = ctx->first; l; l = l->next, n++)
        EXPECT_TRUE(l == Q || l == R || l == K);
    EXPECT_EQ(n, 3);
    vec3 q0 = {1.5, 1.3, 0}, q1 = {1.5, 1.7, 0};   /* the copy's arc top */
    EXPECT_EQ(along(ctx, q0, q1), std::vector<bucket_node *>{K->first});
    bucket_loop_clear(ctx, K);
    bucket_loop_delete(ctx, K);
    EXPECT_TRUE(along(ctx, q0, q1).empty());
    bucket_reset(ctx);
    EXPECT_EQ(ctx->first, nullptr);
    EXPECT_EQ(ctx->serial, 1u);
    bucket_free(ctx);
}

/* Deleting a loop takes its nodes out of the cells: a later query meets no
** freed node (the sanitizer would see it). */
TEST(BucketLoop, DeleteLeavesNoNodeInCells)
{
    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 p[] = {{0.5, 0.5, 0}, {3.5, 0.5, 0}};
    for (const vec3 &q : p)
        bucket_add_point(ctx, &q, 0);
    vec3 t = {3.5, 3.5, 0};
    bucket_add_tagged(ctx, &t, 0, 1, 2, 3);
    bucket_loop_delete(ctx, L);
    vec3 a = {0, 0, 0}, b = {4, 4, 0};
    EXPECT_TRUE(along(ctx, a, b).empty());
    vec3 c = {3.2, 2, 0}, d = {3.8, 2, 0};
    EXPECT_TRUE(along(ctx, c, d).empty());
    bucket_free(ctx);
}

/* Everything a grid's cells say, with nodes named by their loop and place:
** each node's cells in the order it refers to them, each cell's slots in
** order (-1 an empty one), and the box. */
struct grid_picture {
    std::vector<std::vector<std::pair<int, int>>> refs;
    std::map<std::pair<int, int>, std::vector<int>> slots;
    double box[4];
    bool operator==(const grid_picture &) const = default;
};

static grid_picture picture(const bucket_ctx *ctx)
{
    grid_picture g{};
    std::map<const bucket_node *, int> id;
    for (const bucket_loop *L = ctx->first; L; L = L->next)
        for (const bucket_node *n = L->first; n; n = n->next) {
            id[n] = (int)g.refs.size();
            g.refs.emplace_back();
            for (const bucket_refs *r = n->refs; r; r = r->next)
                for (const bucket_cell *c : r->c)
                    if (c)
                        g.refs.back().push_back({c->ix, c->iy});
        }
    for (uint32_t k = 0; ctx->tab && k <= ctx->tab_mask; k++)
        for (const bucket_cell *c = ctx->tab[k]; c; c = c->next) {
            std::vector<int> &v = g.slots[{c->ix, c->iy}];
            auto put = [&](bucket_node *const *e) {
                for (int i = 0; i < BUCKET_CELL_ENTRIES; i++)
                    v.push_back(e[i] ? id.at(e[i]) : -1);
            };
            put(c->e);
            for (const bucket_ovf *o = c->ovf; o; o = o->next)
                put(o->e);
        }
    std::copy(ctx->box, ctx->box + 4, g.box);
    return g;
}

static bucket_node *nth(bucket_loop *L, int k)
{
    bucket_node *n = L->first;
    while (k-- > 0 && n)
        n = n->next;
    return n;
}

/* A grid that defers its cells makes none while it is loaded; whatever
** first asks or changes it, every cell, reference and slot is then as in
** the same grid entered at once, and both answer alike after. Two
** crossing wavy loops of segments and arcs, at three sizes. */
TEST(BucketLoop, DeferredCellsAsIfEnteredAtOnce)
{
    enum { CIRCLE, NODE_QUERY, SPLIT_ARC, SPLIT_SEG, UNLINK, MOVE_START, BOX, NOW, MORE_LOOPS };
    struct {
        int n, first;
    } cases[] = {{1, CIRCLE}, {2, NODE_QUERY}, {3, SPLIT_ARC}, {4, SPLIT_SEG}, {5, UNLINK},
                 {6, MOVE_START}, {7, BOX}, {8, NOW}, {9, MORE_LOOPS}};
    /* a loop of m elements round (cx, 0), every other one an arc bulging out */
    auto load = [](bucket_ctx *ctx, double k, double cx, int m) {
        bucket_loop *L = bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        auto at = [&](int i) {
            double t = 2 * PI * (i % m) / m, r = k * (1 + 0.2 * std::sin(3 * t));
            return vec3{cx + r * std::cos(t), r * std::sin(t), 0};
        };
        vec3 p0 = at(0);
        bucket_add_point(ctx, &p0, 0);
        for (int i = 0; i < m; i++) {
            vec3 p = at(i), q = at(i + 1);
            if (i % 2) {
                /* through p and q, counter-clockwise, centred inside the chord */
                vec3 mid = {(p.x + q.x) / 2, (p.y + q.y) / 2, 0}, d = {q.x - p.x, q.y - p.y, 0};
                double c = std::hypot(d.x, d.y), r = c;
                double h = std::sqrt(r * r - c * c / 4);
                vec3 ctr = {mid.x - h * d.y / c, mid.y + h * d.x / c, 0};
                vec3 s = {(p.x - ctr.x) / r, (p.y - ctr.y) / r, 0};
                arc_rec a = {ctr, {0, 0, 1}, s, 2 * std::asin(c / (2 * r)), r};
                bucket_add_arc(ctx, &a, &p, &q, 0);
            } else {
                bucket_add_point(ctx, &q, 0);
            }
        }
        bucket_loop_mark_closed(ctx);
        return L;
    };
    for (double k : {1e-3, 1.0, 1e3}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(k) + " case " + std::to_string(c.n));
            bucket_ctx *g[2];
            bucket_loop *A[2], *B[2];
            for (int d = 0; d < 2; d++) {
                g[d] = bucket_create(1e-6 * k);
                bucket_set_cell(g[d], 0.15 * k, 0.15 * k);
                if (d)
                    bucket_defer_cells(g[d], 1);
                A[d] = load(g[d], k, 0, 24);
                B[d] = load(g[d], k, 0.8 * k, 16);
            }
            EXPECT_GT(g[0]->n_cells, 0u);
            EXPECT_EQ(g[1]->n_cells, 0u);   /* nothing made yet */
            std::vector<std::vector<int>> found(2);
            for (int d = 0; d < 2; d++) {
                bucket_ctx *ctx = g[d];
                auto take = [&] {
                    for (bucket_node *n; (n = bucket_iter_next(ctx));)
                        found[(size_t)d].push_back((int)n->serial);
                    bucket_query_end(ctx);
                };
                switch (c.first) {
                case CIRCLE: {
                    vec3 p = {0.5 * k, 0.1 * k, 0};
                    bucket_query_circle(ctx, &p, 0.6 * k, BKI_CHORDS);
                    take();
                    break;
                }
                case NODE_QUERY:
                    bucket_query_node(ctx, nth(B[d], 3));
                    take();
                    break;
                case SPLIT_ARC:
                case SPLIT_SEG: {
                    bucket_node *n = nth(A[d], c.first == SPLIT_ARC ? 5 : 6);
                    ASSERT_EQ((n->flags & BKN_ARC) != 0, c.first == SPLIT_ARC);
                    vec3 m = {(n->p.x + n->next->p.x) / 2, (n->p.y + n->next->p.y) / 2, 0};
                    if (c.first == SPLIT_ARC) {
                        vec3 u = {m.x - n->arc.c.x, m.y - n->arc.c.y, 0};
                        double l = std::hypot(u.x, u.y);
                        m = {n->arc.c.x + n->arc.r * u.x / l, n->arc.c.y + n->arc.r * u.y / l, 0};
                    }
                    bucket_node_split(ctx, n, &m, 0.5);
                    break;
                }
                case UNLINK:
                    bucket_node_unlink(ctx, nth(A[d], 4), A[d]);
                    break;
                case MOVE_START: {
                    vec3 s = {B[d]->first->p.x, B[d]->first->p.y + 0.05 * k, 0};
                    bucket_move_start(ctx, &s, nullptr);
                    break;
                }
                case BOX: {
                    double x0, x1, y0, y1;
                    bucket_get_box(ctx, &x0, &x1, &y0, &y1);
                    EXPECT_LT(x0, x1);
                    break;
                }
                case NOW:
                    bucket_defer_cells(ctx, 0);
                    break;
                case MORE_LOOPS:
                    load(ctx, 0.5 * k, 0.3 * k, 12);
                    break;
                }
            }
            EXPECT_EQ(found[0], found[1]);
            if (c.first != MORE_LOOPS) {
                EXPECT_GT(g[1]->n_cells, 0u);
            } else {
                EXPECT_EQ(g[1]->n_cells, 0u);   /* still loading */
                bucket_defer_cells(g[1], 0);
            }
            EXPECT_TRUE(picture(g[0]) == picture(g[1]));
            /* and after: a query over both loops answers alike */
            for (int d = 0; d < 2; d++) {
                vec3 a = {-1.5 * k, 0.05 * k, 0}, b = {2.5 * k, 0.05 * k, 0};
                found[(size_t)d] = {};
                for (bucket_node *n : along(g[d], a, b))
                    found[(size_t)d].push_back((int)n->serial);
            }
            EXPECT_FALSE(found[0].empty());
            EXPECT_EQ(found[0], found[1]);
            for (bucket_ctx *ctx : g)
                bucket_free(ctx);
        }
    }
}
