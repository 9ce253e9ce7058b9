/*
** edge_pair_test.cpp -- edge curve pairs of stored NURBS surfaces and of
** grid surfaces: the first polygon runs along the edge, the second gives
** the inward cross tangent; trimmed and extended objects cut to their
** range and marked; a grid's pair agrees with its bicubic record's.
*/
#include "../convert/env.h"

#include <cstring>

#include "grid_record.h"
#include "curves/n_blend.h"
#include "curves/n_edge.h"
#include "curves/n_map.h"
#include "curves/n_pair.h"
#include "surfaces/rat_prep.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

const int CODES[4] = {1, 2, 4, 8};

uint32_t store_nurbs(const nurbs_surf *s)
{
    uint32_t ent = 0;
    int32_t  handle = 0;
    EXPECT_EQ(nurbs_surf_store(s, 0, &ent, &handle), 0);
    return ent;
}

void open_at(surf_obj *obj, uint32_t off)
{
    surf_clear(obj);
    ASSERT_EQ(surf_load_at(obj, off), 0);
    ASSERT_EQ(surf_open(obj), 0);
}

nurbs_curve pair_curve(const nurbs_curve_pair *p, uint32_t which)
{
    nurbs_curve c;
    EXPECT_EQ(nurbs_alloc_from_pair(&c, p, which), 0);
    return c;
}

/* Surface point on edge code at the edge parameter t. */
vec3 edge_pt(const nurbs_surf *s, int code, double t)
{
    switch (code) {
    case 1: return surf_pt(s, s->u_range[0], t);
    case 2: return surf_pt(s, s->u_range[1], t);
    case 4: return surf_pt(s, t, s->v_range[0]);
    default: return surf_pt(s, t, s->v_range[1]);
    }
}

/* Inward cross partial of a surface on edge code at t. */
vec3 inward(const nurbs_surf *s, int code, double t)
{
    vec3   d[4];
    double u = code == 1 ? s->u_range[0] : code == 2 ? s->u_range[1] : t;
    double v = code == 4 ? s->v_range[0] : code == 8 ? s->v_range[1] : t;
    EXPECT_EQ(nurbs_surf_eval_derivs(s, u, v, 1, d), 0);
    vec3 r = code <= 2 ? d[2] : d[1];   /* k (d+1) + l: Su at 2, Sv at 1 */
    if (code == 2 || code == 8)
        v3_scale(&r, -1);
    return r;
}

TEST_F(Design, NurbsEdgePairsFollowTheirEdges)
{
    std::mt19937 rng(4711);
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " rational " << rational);
            fresh_design();
            nurbs_surf s;
            gen_surf_sized(rng, 4, 7, 3, 5, rational, RANGES[1], RANGES[1], size, &s);
            s.u_range[0] = s.knots_u[s.order_u - 1], s.u_range[1] = s.knots_u[s.n_u];
            s.v_range[0] = s.knots_v[s.order_v - 1], s.v_range[1] = s.knots_v[s.n_v];
            uint32_t off = store_nurbs(&s);
            surf_obj obj;
            open_at(&obj, off);
            double tol = 1e-12 * size;
            for (int code : CODES) {
                SCOPED_TRACE(code);
                nurbs_curve_pair p;
                std::memset(&p, 0, sizeof p);
                ASSERT_EQ(nurbs_edge_pair_of_surf(&obj, &p, code, 0), 0);
                uint32_t rec_flags = 0;
                ASSERT_EQ(surf_rec_flags(&obj, &rec_flags), 0);
                EXPECT_EQ(p.flags, rec_flags);
                EXPECT_EQ(p.attr_d[0], 0u);
                nurbs_curve c1 = pair_curve(&p, 0), c2 = pair_curve(&p, 1);
                const double *X = code <= 2 ? s.knots_u : s.knots_v;
                uint32_t      nx = code <= 2 ? s.n_u : s.n_v, ox = code <= 2 ? s.order_u : s.order_v;
                double        span = code == 1 || code == 4 ? X[ox] - X[ox - 1] : X[nx] - X[nx - 1];
                /* the cleaned pair may run on its own parameters, linearly mapped */
                double e0 = code <= 2 ? s.v_range[0] : s.u_range[0];
                double e1 = code <= 2 ? s.v_range[1] : s.u_range[1];
                for (int i = 0; i <= 20; i++) {
                    double t = p.t0 + (p.t1 - p.t0) * i / 20, ts = e0 + (e1 - e0) * i / 20;
                    EXPECT_LT(pt_dist(curve_pt(&c1, t), edge_pt(&s, code, ts)), tol) << t;
                    if (!rational) {
                        vec3 a = curve_pt(&c1, t), b = curve_pt(&c2, t), want = inward(&s, code, ts);
                        double k = (ox - 1) / span;
                        vec3   got{(b.x - a.x) * k, (b.y - a.y) * k, (b.z - a.z) * k};
                        EXPECT_LT(pt_dist(got, want), 1e-11 * size / span) << t;
                    }
                }
                if (rational) {   /* the weights are the stored ones */
                    EXPECT_EQ(p.cps[0].w, code <= 2 ? s.net[code == 1 ? 0 : s.n_u - 1].w
                                                    : s.net[code == 4 ? 0 : (size_t)(s.n_v - 1) * s.n_u].w);
                }
                nurbs_curve_free(&c1);
                nurbs_curve_free(&c2);
                nurbs_curve_pair_free(&p);
            }
            /* flag 1: the prepared pair still runs along the edge */
            for (int code : CODES) {
                SCOPED_TRACE(code);
                nurbs_curve_pair p;
                std::memset(&p, 0, sizeof p);
                ASSERT_EQ(nurbs_edge_pair_of_surf(&obj, &p, code, 1), 0);
                nurbs_curve c1 = pair_curve(&p, 0);
                double e0 = code <= 2 ? s.v_range[0] : s.u_range[0];
                double e1 = code <= 2 ? s.v_range[1] : s.u_range[1], dev = 0;
                for (int i = 0; i <= 20; i++)
                    dev = std::max(dev, pt_dist(curve_pt(&c1, p.t0 + (p.t1 - p.t0) * i / 20),
                                                edge_pt(&s, code, e0 + (e1 - e0) * i / 20)));
                EXPECT_LT(dev, 1e-11 * size);
                nurbs_curve_free(&c1);
                nurbs_curve_pair_free(&p);
            }
            /* any other code: refused, the pair unfilled */
            for (int bad : {0, 3, 10, 16}) {
                nurbs_curve_pair p;
                std::memset(&p, 0, sizeof p);
                EXPECT_EQ(nurbs_edge_pair_of_surf(&obj, &p, bad, 0), -1) << bad;
                EXPECT_EQ(p.knots, nullptr);
            }
            surf_close(&obj);
            nurbs_surf_free(&s);
        }
}

/* Trimmed objects: the pair runs along the range's own bound, between the
** side bounds, marked 1234; an object passing a side is marked 1. */
TEST_F(Design, TrimmedNurbsEdgePairs)
{
    std::mt19937 rng(99);
    struct {
        int    n;
        double range[4];   /* fractions of the knot range: u min, v min, u max, v max */
        uint32_t mark[4];  /* codes 1, 2, 4, 8 */
    } cases[] = {
        {1, {0.2, 0.1, 0.7, 0.9}, {1234, 1234, 1234, 1234}},
        {2, {0.0, 0.3, 1.0, 1.0}, {1234, 1234, 1234, 1234}},
        {3, {-0.2, 0.3, 0.8, 1.0}, {1, 1234, 1, 1}},
    };
    for (double size : SIZES)
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << c.n);
            fresh_design();
            /* cuts snap to a knot within the split tolerance: keep knots away */
            nurbs_surf s;
            for (bool clear = false; !clear;) {
                gen_surf_sized(rng, 4, 6, 4, 6, 0, RANGES[1], RANGES[1], size, &s);
                clear = true;
                for (int i = 4; i < 6; i++)
                    for (int b = 0; b < 4; b++)
                        if (std::fabs((b & 1 ? s.knots_v : s.knots_u)[i] - c.range[b]) < 2e-3)
                            clear = false;
                if (!clear)
                    nurbs_surf_free(&s);
            }
            double r[4];
            for (int i = 0; i < 4; i++)
                r[i] = c.range[i];   /* the knot range is [0, 1] */
            s.u_range[0] = r[0], s.v_range[0] = r[1], s.u_range[1] = r[2], s.v_range[1] = r[3];
            uint32_t off = store_nurbs(&s);
            surf_obj obj;
            open_at(&obj, off);
            double tol = 1e-12 * size;
            for (int e = 0; e < 4; e++) {
                int code = CODES[e];
                SCOPED_TRACE(code);
                nurbs_curve_pair p;
                std::memset(&p, 0, sizeof p);
                ASSERT_EQ(nurbs_edge_pair_of_surf(&obj, &p, code, 0), 0);
                bool trimmed = surf_edge_is_trimmed(&obj, code);
                if (!trimmed) {
                    nurbs_curve_pair_free(&p);
                    continue;
                }
                EXPECT_EQ(p.attr_d[0], c.mark[e]);
                /* along the edge between the side bounds, on the surface */
                double lo = code <= 2 ? r[1] : r[0], hi = code <= 2 ? r[3] : r[2];
                double at = code == 1 ? r[0] : code == 2 ? r[2] : code == 4 ? r[1] : r[3];
                if (lo < 0 || at < 0)   /* beyond the net: extended, skip the comparison */
                {
                    nurbs_curve_pair_free(&p);
                    continue;
                }
                nurbs_curve c1 = pair_curve(&p, 0);
                for (int i = 0; i <= 16; i++) {
                    double ts = lo + (hi - lo) * i / 16, t = p.t0 + (p.t1 - p.t0) * i / 16;
                    vec3   want = code <= 2 ? surf_pt(&s, at, ts) : surf_pt(&s, ts, at);
                    EXPECT_LT(pt_dist(curve_pt(&c1, t), want), tol) << t;
                }
                nurbs_curve_free(&c1);
                nurbs_curve_pair_free(&p);
            }
            surf_close(&obj);
            nurbs_surf_free(&s);
        }
}

const int ROWS = SHEET_ROWS, COLS = SHEET_COLS;

/* Grid edges: the first polygon is the edge (nodes at the knots), the
** second a third of the scaled inward cross partial from each edge node;
** the same pair comes from the grid's bicubic record stored as NURBS. */
/* The sheet again on uneven node spacings, each node's scales the spacing
** to its right and above; the last column's and row's scales are never a
** patch's and are set far off. */
uint32_t store_uneven_grid(double size)
{
    const double xs[COLS] = {0, 1, 2.5, 3, 5}, ys[ROWS] = {0, 0.8, 2, 2.5};
    return grid_record_store(grid_record_hdr(ROWS, COLS, 5), [&](int i, int j) {
        double    x = xs[j], y = ys[i];
        grid_node n{};
        n.P = {size * x, size * y, size * 0.3 * std::sin(x) * std::cos(0.7 * y)};
        n.Pu = {size, 0, size * 0.3 * std::cos(x) * std::cos(0.7 * y)};
        n.Pv = {0, size, -size * 0.21 * std::sin(x) * std::sin(0.7 * y)};
        n.Puv = {0, 0, -size * 0.21 * std::cos(x) * std::sin(0.7 * y)};
        n.su = j + 1 < COLS ? xs[j + 1] - x : 9.0;
        n.sv = i + 1 < ROWS ? ys[i + 1] - y : 9.0;
        return n;
    });
}

TEST_F(Design, GridEdgePairs)
{
    const double whole[4] = {0, 0, COLS - 1, ROWS - 1};
    for (double size : SIZES)
        for (int uneven = 0; uneven < 2; uneven++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " uneven " << uneven);
            fresh_design();
            uint32_t off = uneven ? store_uneven_grid(size) : store_grid_sheet(size, whole);
            surf_obj obj;
            open_at(&obj, off);
            nurbs_surf rec;
            ASSERT_EQ(nurbs_surf_from_grid_at(off, &rec, 0), 0);
            rec.u_range[0] = rec.knots_u[3], rec.u_range[1] = rec.knots_u[rec.n_u];
            rec.v_range[0] = rec.knots_v[3], rec.v_range[1] = rec.knots_v[rec.n_v];
            uint32_t roff = store_nurbs(&rec);
            surf_obj robj;
            open_at(&robj, roff);
            double tol = 1e-12 * size;
            for (int code : CODES) {
                SCOPED_TRACE(code);
                nurbs_curve_pair p, q;
                std::memset(&p, 0, sizeof p);
                std::memset(&q, 0, sizeof q);
                ASSERT_EQ(nurbs_edge_pair_of_grid(&obj, code, &p), 0);
                ASSERT_EQ(nurbs_edge_pair_of_surf(&robj, &q, code, 0), 0);
                nurbs_curve c1 = pair_curve(&p, 0), c2 = pair_curve(&p, 1);
                nurbs_curve d1 = pair_curve(&q, 0), d2 = pair_curve(&q, 1);
                /* nodes along the edge sit at the pair's distinct knots */
                std::vector<double> kn;
                for (uint32_t i = p.order - 1; i <= p.n; i++)
                    if (kn.empty() || p.knots[i] > kn.back())
                        kn.push_back(p.knots[i]);
                std::vector<double> kq;
                for (uint32_t i = q.order - 1; i <= q.n; i++)
                    if (kq.empty() || q.knots[i] > kq.back())
                        kq.push_back(q.knots[i]);
                int m = code <= 2 ? ROWS : COLS;
                ASSERT_EQ((int)kn.size(), m);
                ASSERT_EQ((int)kq.size(), m);
                for (int k = 0; k < m; k++) {
                    int  row = code == 4 ? 0 : code == 8 ? ROWS - 1 : k;
                    int  col = code == 1 ? 0 : code == 2 ? COLS - 1 : k;
                    grid_node g;
                    std::memcpy(&g, grid_surf_node(row, col, &obj.k.grid), sizeof g);
                    EXPECT_LT(pt_dist(curve_pt(&c1, kn[k]), g.P), tol) << k;
                    /* inward cross partial per unit of the scale of the patch inside */
                    grid_node in;
                    std::memcpy(&in, grid_surf_node(code == 8 ? ROWS - 2 : row, code == 2 ? COLS - 2 : col,
                                                    &obj.k.grid), sizeof in);
                    vec3   d = code <= 2 ? g.Pu : g.Pv;
                    double sc = std::fabs(code <= 2 ? in.su : in.sv), sg = code == 2 || code == 8 ? -1 : 1;
                    vec3   want{g.P.x + sg * d.x * sc / 3, g.P.y + sg * d.y * sc / 3,
                              g.P.z + sg * d.z * sc / 3};
                    EXPECT_LT(pt_dist(curve_pt(&c2, kn[k]), want), tol) << k;
                    /* the two routes agree node by node and between the nodes */
                    for (int f = 0; f < 4 && k + 1 < m; f++) {
                        double tp = kn[k] + (kn[k + 1] - kn[k]) * f / 4;
                        double tq = kq[k] + (kq[k + 1] - kq[k]) * f / 4;
                        EXPECT_LT(pt_dist(curve_pt(&c1, tp), curve_pt(&d1, tq)), tol) << k << " " << f;
                        EXPECT_LT(pt_dist(curve_pt(&c2, tp), curve_pt(&d2, tq)), tol) << k << " " << f;
                    }
                }
                for (nurbs_curve *c : {&c1, &c2, &d1, &d2})
                    nurbs_curve_free(c);
                nurbs_curve_pair_free(&p);
                nurbs_curve_pair_free(&q);
            }
            surf_close(&robj);
            surf_close(&obj);
            nurbs_surf_free(&rec);
        }
}

/* A grid trimmed in v gives edge 1 cut to the v range, mark 1234; one
** extended beyond v max gives mark 1. */
TEST_F(Design, TrimmedGridEdgePairs)
{
    struct {
        int      n;
        double   range[4];
        uint32_t mark;
    } cases[] = {
        {1, {0, 0.5, COLS - 1, 2.5}, 1234},
        {2, {0, 0, COLS - 1, ROWS - 0.6}, 1},
    };
    for (double size : SIZES)
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << c.n);
            fresh_design();
            uint32_t off = store_grid_sheet(size, c.range);
            surf_obj obj;
            open_at(&obj, off);
            ASSERT_EQ(surf_edge_is_trimmed(&obj, 1), 1);
            nurbs_curve_pair p;
            std::memset(&p, 0, sizeof p);
            ASSERT_EQ(nurbs_edge_pair_of_grid(&obj, 1, &p), 0);
            EXPECT_EQ(p.attr_d[0], c.mark);
            nurbs_curve c1 = pair_curve(&p, 0);
            /* the ends of the edge curve are the object's corners on u min */
            vec2 uv0{c.range[0], c.range[1]}, uv1{c.range[0], c.range[3]};
            vec3 g0, g1;
            ASSERT_EQ(surf_eval(&obj, 0, &uv0, &g0), 0);
            ASSERT_EQ(surf_eval(&obj, 0, &uv1, &g1), 0);
            EXPECT_LT(pt_dist(curve_pt(&c1, p.t0), g0), 1e-11 * size);
            EXPECT_LT(pt_dist(curve_pt(&c1, p.t1), g1), 1e-11 * size);
            nurbs_curve_free(&c1);
            nurbs_curve_pair_free(&p);
            surf_close(&obj);
        }
}

/* A v-fastest net: code 12 of a 3 x 2 net takes points 0, 2, 4 and 1, 3, 5. */
TEST(EdgePairVrows, TakesTheRightPoints)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.order_u = 2, s.order_v = 2, s.n_u = 3, s.n_v = 2, s.flags = 4;
    (void)nurbs_surf_alloc(&s, 3, 2, 2, 2);
    double ku[5] = {0, 0, 0.5, 1, 1}, kv[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    for (int i = 0; i < 6; i++)
        s.net[i] = {(double)i, 0, 0, 1};
    struct {
        uint32_t code;
        int      n, first[3], second[3];
    } cases[] = {
        {12, 3, {0, 2, 4}, {1, 3, 5}},
        {13, 3, {1, 3, 5}, {0, 2, 4}},
        {10, 2, {0, 1}, {2, 3}},
        {11, 2, {4, 5}, {2, 3}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        nurbs_curve_pair p;
        std::memset(&p, 0, sizeof p);
        nurbs_edge_pair_vrows(c.code, &p, &s);
        ASSERT_EQ((int)p.n, c.n);
        EXPECT_EQ(p.flags, 4);
        EXPECT_EQ(p.t0, 0.0);
        EXPECT_EQ(p.t1, 1.0);
        for (int k = 0; k < c.n; k++) {
            EXPECT_EQ(p.cps[k].x, c.first[k]);
            EXPECT_EQ(p.cps2[k].x, c.second[k]);
        }
        nurbs_curve_pair_free(&p);
    }
    nurbs_curve_pair p;
    std::memset(&p, 0, sizeof p);
    p.state = 9;
    nurbs_edge_pair_vrows(3, &p, &s);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.knots, nullptr);
    nurbs_surf_free(&s);
}

}  // namespace

namespace {

/* Rational preparation: near-uniform weights leave a curve alone; varied
** weights give order k + 3 through the curve at every sample, weights
** near 1; a prepared pair shares one knot vector and follows its input. */
TEST(RationalPrep, CurvesAndPairs)
{
    std::mt19937 rng(230);
    struct {
        int    n;
        double w[5];
        int    changed;
    } cases[] = {
        {1, {1, 1, 1, 1, 1}, 0},
        {2, {1.0, 1.015, 0.99, 1.0, 1.01}, 0},
        {3, {1, 0.5, 2, 0.7, 1}, 1},
        {4, {1, 3, 1, 0.4, 1}, 1},
    };
    for (double size : SIZES)
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << c.n);
            nurbs_curve a;
            gen_sized(rng, 3, 5, 1, 0.0, 2.0, size, &a);
            for (int i = 0; i < 5; i++)
                a.cps[i].w = c.w[i];
            a.flags = NURBS_RATIONAL;
            EXPECT_EQ(nurbs_weights_near_uniform(&a, 2.0), !c.changed);
            nurbs_curve b;
            nurbs_curve_copy(&b, &a);
            ASSERT_EQ(nurbs_rational_prep(&b), 0);
            EXPECT_EQ(b.order, c.changed ? 6u : 3u);
            double dev = 0, wmax = 0;
            for (int i = 0; i <= 200; i++) {
                double t = a.t0 + (a.t1 - a.t0) * i / 200;
                dev = std::max(dev, pt_dist(curve_pt(&a, t), curve_pt(&b, t)));
            }
            for (uint32_t i = 0; i < b.n; i++)
                wmax = std::max(wmax, std::fabs(b.cps[i].w - 1.0));
            /* w r is a polynomial of the new order: the curve itself comes back */
            EXPECT_LT(dev, 1e-11 * size);
            if (c.changed) {   /* weights far closer to 1 than the input's spread */
                double lo = *std::min_element(c.w, c.w + 5), hi = *std::max_element(c.w, c.w + 5);
                EXPECT_LT(wmax, 0.5 * (hi - lo));
            }
            /* a pair of this curve and a lifted copy */
            nurbs_curve d;
            nurbs_curve_copy(&d, &a);
            for (uint32_t i = 0; i < d.n; i++)
                d.cps[i].z += size;
            nurbs_curve_pair p;
            nurbs_curve_pair_set(&p, &a, &d, 0);
            ASSERT_EQ(nurbs_pair_rational_prep(&p), 0);
            nurbs_curve e1 = pair_curve(&p, 0), e2 = pair_curve(&p, 1);
            double pdev = 0;
            for (int i = 0; i <= 100; i++) {
                double f = i / 100.0, t = a.t0 + (a.t1 - a.t0) * f, tp = p.t0 + (p.t1 - p.t0) * f;
                pdev = std::max({pdev, pt_dist(curve_pt(&a, t), curve_pt(&e1, tp)),
                                 pt_dist(curve_pt(&d, t), curve_pt(&e2, tp))});
            }
            EXPECT_LT(pdev, 1e-11 * size);
            for (nurbs_curve *x : {&a, &b, &d, &e1, &e2})
                nurbs_curve_free(x);
            nurbs_curve_pair_free(&p);
        }
}

}  // namespace

namespace {

/* A 4 x 3 net: edge 2 gives points (3, j) and (2, j) on the v knots, edge 8
** (i, 2) and (i, 1) on the u knots, weights 1 and the stored flag word. */
TEST_F(Design, NetEdgePairTable)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        fresh_design();
        nurbs_surf s;
        nurbs_surf_init(&s);
        s.order_u = 3, s.order_v = 3, s.n_u = 4, s.n_v = 3;
        (void)nurbs_surf_alloc(&s, 4, 3, 3, 3);
        double ku[7] = {0, 0, 0, 0.4, 1, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
        std::memcpy(s.knots_u, ku, sizeof ku);
        std::memcpy(s.knots_v, kv, sizeof kv);
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 4; i++)
                s.net[j * 4 + i] = {size * i, size * j, size * 0.1 * ((i * 7 + j * 3) % 5), 1};
        s.u_range[0] = 0, s.u_range[1] = 1, s.v_range[0] = 0, s.v_range[1] = 1;
        uint32_t off = store_nurbs(&s);
        surf_obj obj;
        open_at(&obj, off);
        uint32_t flags = 0;
        ASSERT_EQ(surf_rec_flags(&obj, &flags), 0);
        struct {
            int code;
            int n;
            int edge[4][2], inner[4][2];   /* (i, j) */
        } cases[] = {
            {2, 3, {{3, 0}, {3, 1}, {3, 2}}, {{2, 0}, {2, 1}, {2, 2}}},
            {8, 4, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.code);
            nurbs_curve_pair p;
            std::memset(&p, 0, sizeof p);
            ASSERT_EQ(nurbs_edge_pair_of_surf(&obj, &p, c.code, 1), 0);
            ASSERT_EQ((int)p.n, c.n);
            EXPECT_EQ(p.flags, flags);
            for (int k = 0; k < c.n; k++) {
                const nurbs_cp &e = s.net[c.edge[k][1] * 4 + c.edge[k][0]];
                const nurbs_cp &q = s.net[c.inner[k][1] * 4 + c.inner[k][0]];
                EXPECT_LT(nurbs_cp_dist4(&p.cps[k], &e), 1e-15 * size) << k;
                EXPECT_LT(nurbs_cp_dist4(&p.cps2[k], &q), 1e-15 * size) << k;
                EXPECT_EQ(p.cps[k].w, 1.0);
            }
            nurbs_curve_pair_free(&p);
        }
        surf_close(&obj);
        nurbs_surf_free(&s);
    }
}

}  // namespace
