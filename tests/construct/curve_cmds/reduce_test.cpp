/*
** reduce_test.cpp -- spline node reduction: the kept nodes against the
** sample-by-sample walk done plainly (collinear, sine and noisy splines),
** the rebuilt spline within the tolerance at the walk's samples (the dense
** deviation printed), the copy kept beside the picked spline, the
** selection's splines replaced and brought back by undelete; a chain of a
** line, an arc and a spline joined into one NURBS curve from the curve
** menu.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "construct/menus.h"
#include "construct/spl_reduce.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "script.h"
#include "fixtures.h"
#include "keep_plain.h"
#include "store_view.h"

int curve_menu();

namespace {
const double rd_sizes[] = {1e-3, 1.0, 1e3};

struct rd_node {
    vec3   p, t;
    double h;
};

/* Nodes of y = A sin(x / w) for x from 0 to len, unit tangents, scales the
** chord lengths; noise moves the points by up to that much across. */
std::vector<rd_node> rd_sine(int m, double len, double A, double w, double noise = 0, unsigned seed = 5)
{
    std::mt19937                           rng(seed);
    std::uniform_real_distribution<double> jit(-1, 1);
    std::vector<rd_node> n((size_t)m);
    for (int i = 0; i < m; i++) {
        double x = len * i / (m - 1);
        n[(size_t)i].p = {x, A * std::sin(x / w) + noise * jit(rng), 0};
        vec3 t{1, A / w * std::cos(x / w), 0};
        v3_unit(&t);
        n[(size_t)i].t = t;
    }
    for (int i = 0; i < m; i++)
        n[(size_t)i].h = i + 1 < m ? v3_dist(&n[(size_t)i].p, &n[(size_t)i + 1].p) : 1.0;
    return n;
}

/* Nodes along a slanted line at uneven spacing, unit tangents along it. */
std::vector<rd_node> rd_line(int m, double s)
{
    vec3 d{3, 4, 12};
    v3_unit(&d);
    std::vector<rd_node> n((size_t)m);
    double at = 0;
    for (int i = 0; i < m; i++) {
        n[(size_t)i].p = {s + d.x * at, 2 * s + d.y * at, -s + d.z * at};
        n[(size_t)i].t = d;
        double step = s * (0.5 + 0.37 * ((i * 7) % 5));
        n[(size_t)i].h = step;
        at += step;
    }
    return n;
}

int32_t rd_store(const std::vector<rd_node> &n)
{
    EXPECT_EQ(ent_ptlist_set_type(ENT_SPLINE), 0);
    EXPECT_EQ(ent_ptlist_begin(3, 0), 0);
    for (const rd_node &k : n)
        EXPECT_EQ(ent_ptlist_add(&k.p, &k.t, k.h), 0);
    int32_t h = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return h;
}

spl_header rd_header(int32_t handle)
{
    spl_header h{};
    EXPECT_EQ(ent_spline_header(&h, handle), 1);
    return h;
}

std::vector<int> rd_marked(const bset &b, int m)
{
    std::vector<int> out;
    for (int i = 0; i < m; i++)
        if ((b.bits[i >> 5] >> (i & 31)) & 1)
            out.push_back(i);
    return out;
}


/* The largest distance of the given spline's walk samples from the reduced
** spline at the same length along each kept run, over the tolerance. */
double rd_walk_dev(const spl_header *given, const std::vector<int> &keep, const spl_header *red)
{
    double worst = 0;
    for (size_t r = 0; r + 1 < keep.size(); r++) {
        double H = 0;
        for (int k = keep[r]; k < keep[r + 1]; k++)
            H += keep_plain_node(given, k).h;
        double s = 0;
        for (double t = keep[r]; t < keep[r + 1]; t += 0.5) {
            vec3 S = spl_point_at(given, t), R = spl_point_at(red, (double)r + s / H);
            worst = std::fmax(worst, v3_dist(&S, &R));
            s += 0.5 * std::fabs(keep_plain_node(given, (int)t).h);
        }
    }
    return worst;
}

/* The largest distance of dense points of the given spline from the
** reduced one (nearest of a dense polyline of it). */
double rd_dense_dev(const spl_header *given, const spl_header *red)
{
    std::vector<vec3> poly;
    for (int k = 0; k <= 64 * (red->n - 1); k++)
        poly.push_back(spl_point_at(red, k / 64.0));
    double worst = 0;
    size_t near = 0;
    for (int k = 0; k <= 16 * (given->n - 1); k++) {
        vec3   p = spl_point_at(given, k / 16.0);
        double best = 1e300;
        size_t lo = near > 200 ? near - 200 : 0, hi = std::min(poly.size() - 1, near + 200);
        for (size_t q = lo; q < hi; q++) {
            vec3 a = poly[q], b = poly[q + 1], ab, ap;
            v3_sub(&ab, &a, &b);
            v3_sub(&ap, &a, &p);
            double f = std::clamp(v3_dot(&ap, &ab) / std::fmax(v3_dot(&ab, &ab), 1e-300), 0.0, 1.0);
            vec3 foot{a.x + f * ab.x, a.y + f * ab.y, a.z + f * ab.z};
            double d = v3_dist(&foot, &p);
            if (d < best) {
                best = d;
                near = q;
            }
        }
        worst = std::fmax(worst, best);
    }
    return worst;
}

class Reduce : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        script_reset();
        mark_clear();
        sel_allow_all_types();
        keep_tol = spl_reduce_tol;
    }
    void TearDown() override
    {
        spl_reduce_tol = keep_tol;
        form_hook = nullptr;
    }
    double keep_tol = 0;
};
}  // namespace

/* The kept nodes are the plain walk's, on lines, sines and noisy sines. */
TEST_F(Reduce, KeptNodesAreThoseOfThePlainWalk)
{
    struct row {
        const char *name;
        int         m;
        double      A, w, noise, tol;   /* relative to the size */
        size_t      at_most;
    } rows[] = {
        {"collinear", 300, 0, 1, 0, 1e-6, 2},
        {"sine, fine tolerance", 400, 1, 3, 0, 1e-5, 400},
        {"sine, coarse tolerance", 400, 1, 3, 0, 1e-2, 40},
        {"noisy sine", 400, 1, 3, 4e-4, 1e-3, 400},
        {"few nodes", 3, 1, 0.3, 0, 1e-3, 3},
    };
    for (double s : rd_sizes)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " at " << s);
            SetUp();
            std::vector<rd_node> n = r.A == 0 ? rd_line(r.m, s) : rd_sine(r.m, 20 * s, r.A * s, r.w * s, r.noise * s);
            int32_t    h = rd_store(n);
            spl_header hd = rd_header(h);
            bset       keep;
            ASSERT_EQ(bset_alloc(&keep, (uint32_t)r.m, 0), 0);
            EXPECT_EQ(spl_keep_nodes(&hd, &keep, r.tol * s), 1);
            std::vector<int> fast = rd_marked(keep, r.m);
            bset_free(&keep);
            EXPECT_EQ(fast, keep_plain(&hd, r.tol * s));
            EXPECT_LE(fast.size(), r.at_most);
            EXPECT_EQ(fast.front(), 0);
            EXPECT_EQ(fast.back(), r.m - 1);
        }
}

/* The copy from the curve menu: the picked spline stays; the rebuilt one is
** within the tolerance at the walk's samples, its scales the sums of the
** given ones; a collinear spline keeps its two ends. */
TEST_F(Reduce, PickedSplineIsCopiedWithinTheTolerance)
{
    for (double s : rd_sizes) {
        for (int noisy = 0; noisy < 3; noisy++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " kind " << noisy);
            SetUp();
            std::vector<rd_node> n = noisy == 2 ? rd_line(50, s)
                                                : rd_sine(300, 20 * s, s, 3 * s, noisy ? 3e-4 * s : 0);
            int32_t h = rd_store(n);
            zoom_fit_cmd();
            std::vector<uint8_t> given = records_of({ENT_SPLINE})[0];
            spl_reduce_tol = 1e-3 * s;
            pick_ctx ctx;
            pick_ctx_push(&ctx, 2, spl_reduce_pick);
            double px[2];
            view_oracle(n[n.size() / 2].p, px);
            pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
            pick_ctx_pop();
            std::vector<uint32_t> sp = live(ENT_SPLINE);
            ASSERT_EQ(sp.size(), 2u);
            std::vector<uint8_t> first(ent_rec_size(sp[0]));
            ent_get(first.data(), sp[0], (uint32_t)first.size());
            EXPECT_EQ(first, given);
            spl_header hg = rd_header(h), hr;
            ASSERT_EQ(spl_get_header(&hr, sp[1]), 1);
            bset keep;
            ASSERT_EQ(bset_alloc(&keep, hg.n, 0), 0);
            spl_keep_nodes(&hg, &keep, spl_reduce_tol);
            std::vector<int> k = rd_marked(keep, hg.n);
            bset_free(&keep);
            ASSERT_EQ((size_t)hr.n, k.size());
            if (noisy == 2) {
                EXPECT_EQ(hr.n, 2);
            }
            double t1 = hr.t1;
            EXPECT_EQ(t1, hr.n - 1.0);
            double total = 0;
            for (int i = 0; i < hg.n; i++)
                total += keep_plain_node(&hg, i).h;
            double sum = 0;
            for (int i = 0; i < hr.n; i++) {
                const spl_node_rec a = keep_plain_node(&hg, k[(size_t)i]), b = keep_plain_node(&hr, i);
                for (int q = 0; q < 3; q++)
                    EXPECT_EQ(a.p[q], b.p[q]);
                sum += b.h;
            }
            EXPECT_NEAR(sum, total, 1e-12 * total);
            double walk = rd_walk_dev(&hg, k, &hr);
            EXPECT_LE(walk, spl_reduce_tol * (1 + 1e-9));
            double dense = rd_dense_dev(&hg, &hr);
            std::printf("reduce size %g kind %d: %d -> %d nodes, walk %.3f tol, dense %.3f tol\n", s, noisy,
                        (int)hg.n, (int)hr.n, walk / spl_reduce_tol, dense / spl_reduce_tol);
            EXPECT_LE(dense, 3 * spl_reduce_tol);
        }
    }
}

/* The modify job's replacement deletes the given spline, undeletably; a
** handle that is no spline makes nothing. */
TEST_F(Reduce, ReplaceDeletesAndUndeleteBringsBack)
{
    for (double s : rd_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t h = rd_store(rd_line(20, s));
        uint32_t off = live(ENT_SPLINE)[0];
        vec3 a{0, 0, 0}, b{s, s, 0};
        int32_t line = ent_new_line(&a, &b);
        std::vector<uint8_t> before = store_bytes();
        EXPECT_EQ(spl_reduce(line, 1), 0);
        EXPECT_EQ(spl_reduce(-1, 0), 0);
        EXPECT_EQ(store_bytes(), before);
        spl_reduce_tol = 1e-6 * s;
        EXPECT_EQ(spl_reduce_replace(h), 0);
        std::vector<uint32_t> sp = live(ENT_SPLINE);
        ASSERT_EQ(sp.size(), 1u);
        EXPECT_NE(sp[0], off);
        EXPECT_EQ(ent_rec_size(sp[0]), sizeof(ent_spline_rec) + 2 * SPL_NODE_SIZE);
        EXPECT_GE(ent_undelete_last(0), 0);
        EXPECT_EQ(live(ENT_SPLINE).size(), 2u);
        EXPECT_TRUE(errors.empty());
    }
}

/* A line, an arc and a spline end to end, chained from the curve menu: one
** NURBS curve from the line's start to the spline's end through the arc's
** middle; the given entities stay. */
TEST_F(Reduce, ChainOfLineArcAndSplineBecomesOneNurbsCurve)
{
    for (double s : rd_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 p0{0, 0, 0}, p1{2 * s, 0, 0};
        ASSERT_GE(ent_new_line(&p0, &p1), 0);
        arc_rec arc{};
        arc.c = {2 * s, s, 0};
        arc.n = {0, 0, 1};
        arc.s = {0, -1, 0};
        arc.sweep = std::numbers::pi / 2;
        arc.r = s;
        ASSERT_GE(ent_new_arc(&arc), 0);
        std::vector<rd_node> sn = {{{3 * s, s, 0}, {0, 1, 0}, 2 * s}, {{4 * s, 3 * s, 0}, {1, 0, 0}, 1}};
        rd_store(sn);
        zoom_fit_cmd();
        std::vector<std::vector<uint8_t>> given = records_of({ENT_LINE, ENT_ARC, ENT_SPLINE});
        menu_script = {{1, {}}, {1, {}}, {-1, {0.3 * s, 0, 0}}, {10, {}}, {31, {}}};
        curve_menu();
        EXPECT_EQ(records_of({ENT_LINE, ENT_ARC, ENT_SPLINE}), given);
        std::vector<uint32_t> nc = live(ENT_NURBS_CURVE);
        ASSERT_EQ(nc.size(), 1u);
        curve_obj obj{};
        ASSERT_EQ(curve_load_at(&obj, nc[0]), 0);
        ASSERT_EQ(curve_open(&obj), 0);
        double r[2];
        ASSERT_EQ(curve_param_range(&obj, r), 0);
        vec3 e0, e1;
        curve_eval(&obj, CURVE_Q_POINT, &r[0], &e0);
        curve_eval(&obj, CURVE_Q_POINT, &r[1], &e1);
        vec3 end{4 * s, 3 * s, 0}, mid{2 * s + s * std::sqrt(0.5), s - s * std::sqrt(0.5), 0};
        EXPECT_LT(std::fmin(v3_dist(&e0, &p0), v3_dist(&e1, &p0)), 1e-9 * s);
        EXPECT_LT(std::fmin(v3_dist(&e0, &end), v3_dist(&e1, &end)), 1e-9 * s);
        /* the arc's middle and the line's points lie on the curve */
        double worst_mid = 1e300, worst_line = 1e300;
        for (int k = 0; k <= 4000; k++) {
            double t = r[0] + (r[1] - r[0]) * k / 4000;
            vec3   p;
            curve_eval(&obj, CURVE_Q_POINT, &t, &p);
            worst_mid = std::fmin(worst_mid, v3_dist(&p, &mid));
            vec3 q{1.1 * s, 0, 0};
            worst_line = std::fmin(worst_line, v3_dist(&p, &q));
        }
        curve_close(&obj);
        EXPECT_LT(worst_mid, 2e-3 * s);
        EXPECT_LT(worst_line, 2e-3 * s);
    }
}

/* A spline that bounds a surface of a group: the modify job refuses to
** replace it with 661 and leaves the store as it was; the curve menu's copy
** is still made. */
TEST_F(Reduce, GroupedSplineIsNotReplaced)
{
    for (double s : rd_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        const vec3 corners[4] = {{0, 0, 0}, {5 * s, 0, 0}, {0, 5 * s, 0}, {5 * s, 5 * s, 0}};
        uint32_t   surf = flat_patch(corners);
        ASSERT_NE(surf, 0u);
        /* the boundary spline, three collinear nodes and its link trailer */
        std::vector<rd_node> n = rd_line(3, s);
        uint32_t size = (uint32_t)sizeof(ent_spline_rec) + 3 * SPL_NODE_SIZE + 44;
        std::vector<uint8_t> rec(size, 0);
        ent_header hh{ENT_SPLINE, ENT_HAS_LINK, 0, 3, 0};
        std::memcpy(rec.data(), &hh, sizeof hh);
        for (int i = 0; i < 3; i++) {
            double v[7] = {n[i].p.x, n[i].p.y, n[i].p.z, n[i].t.x, n[i].t.y, n[i].t.z, n[i].h};
            std::memcpy(rec.data() + sizeof(ent_spline_rec) + SPL_NODE_SIZE * i, v, sizeof v);
        }
        uint32_t curve = db_end(), trailer = curve + size - 44;
        ASSERT_EQ(ent_room(size), 0);
        ent_put(curve, rec.data(), size);
        db_set_end(curve + size);
        ASSERT_EQ(spl_header_init_at(curve, 3, 0), 0);
        ent_put(trailer + 2, &surf, 4);
        ent_group_rec g{};
        g.h = ent_header{ENT_GROUP, 0, 0, 5, 0};
        g.count = g.capacity = 1;
        uint32_t             slot[2] = {surf, curve};
        std::vector<uint8_t> gb(sizeof g + sizeof slot);
        std::memcpy(gb.data(), &g, sizeof g);
        std::memcpy(gb.data() + sizeof g, slot, sizeof slot);
        uint32_t grp = db_end();
        ASSERT_EQ(ent_room(gb.size()), 0);
        ent_put(grp, gb.data(), (uint32_t)gb.size());
        db_set_end(grp + (uint32_t)gb.size());
        ent_put(trailer + 28, &grp, 4);
        int32_t h = ent_show(curve);
        ASSERT_GE(h, 0);
        uint32_t owner = 0;
        ASSERT_EQ(grp_find_owner(curve, &owner), 0);

        std::vector<uint8_t> before = store_bytes();
        spl_reduce_tol = 1e-6 * s;
        EXPECT_EQ(spl_reduce(h, 1), 0);
        EXPECT_EQ(errors, std::vector<int>{661});
        EXPECT_EQ(store_bytes(), before);
        errors.clear();
        EXPECT_EQ(spl_reduce(h, 0), 1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(live(ENT_SPLINE).size(), 2u);
    }
}
