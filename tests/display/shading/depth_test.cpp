/*
** depth_test.cpp -- the back-to-front order checked by the test's own
** rasteriser: the triangles painted in the computed order, one colour per
** source triangle, must give the picture a z-buffer gives, away from the
** edges. Soups are random, with planted piercing pairs and cyclic triples
** of slabs; the view is the top view, so view and world coordinates agree.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "display/shade.h"
#include "display/shade_int.h"
#include "display/view.h"

namespace {

constexpr int R = 128;   /* the raster: one unit per pixel */

struct tri3 {
    double p[3][3];
};

void top_view()
{
    view_set_standard(view_current(), 1);
    view_update(view_current());
}

void depth_options()
{
    shade_opts *o = shade_opts_get();
    o->depth = 1;
    o->target = 0;
    o->colouring = 1;
    shade_setup();
}

/* The mesh of the soup, triangle i in colour i; the order built. */
int build_order(const std::vector<tri3> &soup)
{
    top_view();
    depth_options();
    if (shade_init(0) != 0)
        return -1;
    for (size_t i = 0; i < soup.size(); i++) {
        uint32_t v[3];
        for (int k = 0; k < 3; k++) {
            vec3 p = {soup[i].p[k][0], soup[i].p[k][1], soup[i].p[k][2]}, n = {0, 0, 1};
            v[k] = shade_vert_add(&p, &n);
        }
        shade_tri_add((int)i, 0, v[0], v[1], v[2]);
    }
    shade_view_prepare();
    shade_order o = {-1};
    if (depth_order(&o) != 0)
        return -1;
    return o.head;
}

void tri_of(const mesh_tri *t, tri3 *out)
{
    for (int k = 0; k < 3; k++)
        std::memcpy(out->p[k], shade_vert_at(t->vtx[k])->pt, sizeof out->p[k]);
}

/* z at (x, y) when it lies inside the triangle's x-y projection. */
bool z_at(const tri3 &t, double x, double y, double *z)
{
    const double *a = t.p[0], *b = t.p[1], *c = t.p[2];
    double d = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (std::fabs(d) < 1e-12)
        return false;
    double u = ((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / d;
    double v = ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / d;
    if (u < 0 || v < 0 || u + v > 1)
        return false;
    *z = a[2] + u * (b[2] - a[2]) + v * (c[2] - a[2]);
    return true;
}

double seg_dist(double px, double py, const double *a, const double *b)
{
    double dx = b[0] - a[0], dy = b[1] - a[1], l = dx * dx + dy * dy;
    double t = l > 0 ? std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / l, 0.0, 1.0) : 0.0;
    double ex = a[0] + t * dx - px, ey = a[1] + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

struct order_check {
    int  live = 0, listed = 0, pieces = 0;
    bool once = true, no_split_listed = true;
    long differing = 0, compared = 0;
};

/* Walks the order (bounded), then paints and compares. */
order_check check_order(int32_t head)
{
    order_check r;
    uint32_t n = shade_tri_count();
    std::vector<int> seen(n, 0);
    std::vector<tri3> order_tris;
    std::vector<int>  order_ids;
    for (int32_t i = head, steps = 0; i >= 0 && steps <= (int)n; i = shade_tri_at((uint32_t)i)->next, steps++) {
        const mesh_tri *t = shade_tri_at((uint32_t)i);
        if (seen[(size_t)i]++)
            r.once = false;
        if (t->tflags & MESH_SPLIT)
            r.no_split_listed = false;
        r.listed++;
        tri3 q;
        tri_of(t, &q);
        order_tris.push_back(q);
        order_ids.push_back(t->colour);
    }
    for (uint32_t i = 0; i < n; i++) {
        const mesh_tri *t = shade_tri_at(i);
        if (!(t->tflags & MESH_SPLIT))
            r.live++;
        if (t->tflags & MESH_PIECE)
            r.pieces++;
    }
    std::vector<int> paint(R * R, -1), zbuf_id(R * R, -1);
    std::vector<double> zbuf(R * R, -INFINITY);
    std::vector<char> edge(R * R, 0);
    for (size_t k = 0; k < order_tris.size(); k++) {
        const tri3 &t = order_tris[k];
        for (int y = 0; y < R; y++)
            for (int x = 0; x < R; x++) {
                double px = x + 0.5, py = y + 0.5, z;
                for (int e = 0; e < 3; e++)
                    if (seg_dist(px, py, t.p[e], t.p[(e + 1) % 3]) <= 1.0)
                        edge[y * R + x] = 1;
                if (!z_at(t, px, py, &z))
                    continue;
                paint[y * R + x] = order_ids[k];
                if (z > zbuf[y * R + x]) {
                    zbuf[y * R + x] = z;
                    zbuf_id[y * R + x] = order_ids[k];
                }
            }
    }
    for (int i = 0; i < R * R; i++) {
        if (edge[i])
            continue;
        r.compared++;
        r.differing += paint[i] != zbuf_id[i];
    }
    return r;
}

tri3 tri(double ax, double ay, double az, double bx, double by, double bz, double cx, double cy, double cz)
{
    return tri3{{{ax, ay, az}, {bx, by, bz}, {cx, cy, cz}}};
}

/* Three slabs, each lying over the next where they cross. */
void cyclic_triple(std::vector<tri3> *s, double cx, double cy, double r, double z)
{
    for (int i = 0; i < 3; i++) {
        double a = 2 * M_PI * i / 3, ux = std::cos(a), uy = std::sin(a), vx = -uy, vy = ux;
        double sx = cx - ux * r + vx * r * 0.3, sy = cy - uy * r + vy * r * 0.3;
        double ex = cx + ux * r + vx * r * 0.3, ey = cy + uy * r + vy * r * 0.3;
        double w = r * 0.15;
        s->push_back(tri(sx - vx * w, sy - vy * w, z + 3, sx + vx * w, sy + vy * w, z + 3, ex, ey, z - 3));
    }
}

/* A piercing pair: two triangles crossing each other's planes inside. */
void piercing_pair(std::vector<tri3> *s, double cx, double cy, double r, double z)
{
    s->push_back(tri(cx - r, cy - r, z - 4, cx + r, cy - r * 0.8, z + 4, cx, cy + r, z));
    s->push_back(tri(cx - r, cy + r * 0.2, z + 4, cx + r, cy + r * 0.3, z - 4, cx + r * 0.1, cy - r, z + 1));
}

std::vector<tri3> random_soup(unsigned seed, int n, int pairs, int triples)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> pos(14, R - 14), size(4, 14), zr(0, 60), tilt(-0.6, 0.6);
    std::vector<tri3> s;
    for (int i = 0; i < n; i++) {
        double cx = pos(g), cy = pos(g), z0 = zr(g), a = tilt(g), b = tilt(g);
        tri3 t;
        for (int k = 0; k < 3; k++) {
            double ang = 2 * M_PI * k / 3 + tilt(g), d = size(g);
            double x = cx + d * std::cos(ang), y = cy + d * std::sin(ang);
            t.p[k][0] = x;
            t.p[k][1] = y;
            t.p[k][2] = z0 + a * (x - cx) + b * (y - cy);
        }
        s.push_back(t);
    }
    for (int i = 0; i < pairs; i++)
        piercing_pair(&s, pos(g), pos(g), size(g) + 6, zr(g));
    for (int i = 0; i < triples; i++)
        cyclic_triple(&s, pos(g), pos(g), size(g) + 8, zr(g));
    return s;
}

}  // namespace

TEST(DepthOrder, SmallCases)
{
    struct {
        int n;
        std::vector<tri3> soup;
        std::vector<int> order;   /* colours along the list; empty: not checked */
        int pieces;
    } cases[] = {
        /* apart on the screen: the sorted order stays */
        {1, {tri(0, 0, 5, 10, 0, 5, 0, 10, 5), tri(50, 50, 1, 60, 50, 1, 50, 60, 1)}, {1, 0}, 0},
        /* Q wholly in front of P's plane keeps its place after P */
        {2, {tri(0, 0, 1, 40, 0, 1, 0, 40, 1), tri(5, 5, 3, 30, 5, 3, 5, 30, 3.5)}, {0, 1}, 0},
        /* Q inside P on the screen, behind P's plane while P is in front of
           Q's: Q is drawn first (P lies nearer but starts deeper) */
        {3, {tri(0, 0, 0, 60, 0, 0, 0, 60, 30), tri(2, 40, 5, 12, 40, 5, 2, 50, 5)}, {1, 0}, 0},
        /* piercing: one of them is split into three pieces */
        {4, {tri(0, 0, 0, 40, 0, 0, 20, 40, 10), tri(0, 10, 10, 40, 10, 10, 20, 30, 0)}, {}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int32_t head = build_order(c.soup);
        ASSERT_GE(head, 0);
        order_check r = check_order(head);
        EXPECT_TRUE(r.once);
        EXPECT_TRUE(r.no_split_listed);
        EXPECT_EQ(r.listed, r.live);
        EXPECT_EQ(r.pieces, c.pieces);
        EXPECT_EQ(r.differing, 0);
        if (!c.order.empty()) {
            std::vector<int> got;
            for (int32_t i = head; i >= 0; i = shade_tri_at((uint32_t)i)->next)
                got.push_back(shade_tri_at((uint32_t)i)->colour);
            EXPECT_EQ(got, c.order);
        }
        if (c.pieces) {
            int split = 0;
            for (uint32_t i = 0; i < shade_tri_count(); i++)
                split += (shade_tri_at(i)->tflags & MESH_SPLIT) != 0;
            EXPECT_EQ(split, 1);
        }
    }
    shade_free(0);
}

/* A triangle whose pieces would have an edge under 1e-4 gives none. */
TEST(DepthOrder, NoTinyPieces)
{
    std::vector<tri3> soup = {tri(0, 0, 0, 40, 0, 0, 20, 40, 10),
                              tri(0, 10, 10, 40, 10, 10, 20, 30, 0)};
    ASSERT_GE(build_order(soup), 0);
    for (uint32_t i = 0; i < shade_tri_count(); i++) {
        const mesh_tri *t = shade_tri_at(i);
        if (!(t->tflags & MESH_PIECE))
            continue;
        for (int k = 0; k < 3; k++) {
            const double *a = shade_vert_at(t->vtx[k])->pt, *b = shade_vert_at(t->vtx[(k + 1) % 3])->pt;
            EXPECT_GE(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1e-4);
        }
    }
    shade_free(0);
}

TEST(DepthOrder, CyclicSlabsAreBrokenBySplits)
{
    std::vector<tri3> soup;
    cyclic_triple(&soup, 64, 64, 40, 30);
    int32_t head = build_order(soup);
    ASSERT_GE(head, 0);
    order_check r = check_order(head);
    EXPECT_TRUE(r.once);
    EXPECT_EQ(r.listed, r.live);
    EXPECT_GT(r.pieces, 0);
    EXPECT_EQ(r.differing, 0);
    shade_free(0);
}

/* Random soups: the order always ends without an event, lists every live
** triangle once and no split one, and paints what a z-buffer shows. */
TEST(DepthOrder, RandomSoupsMatchAZBuffer)
{
    long differing = 0, compared = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::vector<tri3> soup = random_soup(seed, 40, 3, 2);
        int32_t head = build_order(soup);
        ASSERT_GE(head, 0);
        order_check r = check_order(head);
        EXPECT_TRUE(r.once);
        EXPECT_TRUE(r.no_split_listed);
        EXPECT_EQ(r.listed, r.live);
        differing += r.differing;
        compared += r.compared;
    }
    std::printf("depth order: %ld of %ld pixels away from edges differ from the z-buffer (%.6f)\n", differing,
                compared, compared ? (double)differing / (double)compared : 0.0);
    EXPECT_EQ(differing, 0);
    shade_free(0);
}

/* The grid of screen boxes only skips pairs that cannot meet: the order it
** gives is the one the plain walk along the list gives, pieces and all,
** on soups with splits and cycles and on a dense pile where every
** triangle overlaps many others. */
TEST(DepthOrder, GridGivesTheWalksOrder)
{
    struct {
        unsigned seed;
        int n, pairs, triples;
    } cases[] = {
        {1, 40, 3, 2}, {2, 80, 6, 4}, {3, 200, 0, 0}, {4, 150, 10, 8}, {5, 1, 0, 0}, {6, 0, 2, 3},
    };
    auto listed = [](int32_t head) {
        std::vector<std::vector<double>> out;
        for (int32_t i = head; i >= 0; i = shade_tri_at((uint32_t)i)->next) {
            const mesh_tri *t = shade_tri_at((uint32_t)i);
            std::vector<double> row = {(double)t->colour};
            for (int k = 0; k < 3; k++)
                for (int j = 0; j < 3; j++)
                    row.push_back(shade_vert_at(t->vtx[k])->pt[j]);
            out.push_back(row);
        }
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<tri3> soup = random_soup(c.seed, c.n, c.pairs, c.triples);
        depth_plain_scan = 1;
        int32_t head = build_order(soup);
        depth_plain_scan = 0;
        ASSERT_GE(head, 0);
        std::vector<std::vector<double>> walk = listed(head);
        uint32_t walk_count = shade_tri_count();
        head = build_order(soup);
        ASSERT_GE(head, 0);
        EXPECT_EQ(shade_tri_count(), walk_count);
        EXPECT_EQ(listed(head), walk);
    }
    shade_free(0);
}
