/*
** ssi_test.cpp -- where rational planes, spheres and cylinders meet,
** against the closed forms of their intersection curves, at three sizes
** with the tolerances scaled alike.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "surfaces/nurbs_ent.h"
#include "zero_set.h"
#include "store_env.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "ssi_fix.h"

static ::testing::Environment *const ssi_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

static std::vector<std::vector<ssi_rec>> branches;

static int ts_sink(surf_obj *, surf_obj *)
{
    std::vector<ssi_rec> b;
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        b.push_back(*ssi_rec_at(i));
    branches.push_back(b);
    return 1;
}

static int ts_run(tsurf *a, tsurf *b)
{
    branches.clear();
    ssi_conv saved = ssi_conv_fns;
    ssi_conv_fns.curves = ts_sink;
    ssi_mode_set(SSI_PLAIN);
    int r = ssi_run(&a->obj, &b->obj);
    ssi_conv_fns = saved;
    return r;
}


/* Every record within SURFINTTOL of both closed-form surfaces (fa, fb:
** signed distances) and of the closed-form curve (fc). */
static void ts_check_on(const std::function<double(const vec3 &)> &fa,
                        const std::function<double(const vec3 &)> &fb,
                        const std::function<double(const vec3 &)> &fc, double *worst)
{
    for (auto &b : branches)
        for (auto &r : b) {
            double da = std::fabs(fa(r.point)), db = std::fabs(fb(r.point)), dc = fc(r.point);
            *worst = std::fmax(*worst, std::fmax(da, std::fmax(db, dc)));
            ASSERT_LE(da, ssi_tol);
            ASSERT_LE(db, ssi_tol);
            ASSERT_LE(dc, ssi_tol);
        }
    /* chords: points between records stay near the closed-form curve */
    double chord = 0.0;
    for (auto &b : branches)
        for (size_t i = 1; i < b.size(); i++)
            for (double f : {0.25, 0.5, 0.75}) {
                const vec3 &p = b[i - 1].point, &q = b[i].point;
                vec3 m{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), p.z + f * (q.z - p.z)};
                chord = std::fmax(chord, fc(m));
            }
    EXPECT_LE(chord, 4 * ssi_tol);
    size_t n = 0;
    for (auto &b : branches)
        n += b.size();
    printf("    %zu branches, %zu records, largest deviation %.3g, chord %.3g SURFINTTOL\n",
           branches.size(), n, *worst / ssi_tol, chord / ssi_tol);
}

static double ts_gap(const ssi_rec &a, const ssi_rec &b) { return v3_dist(&a.point, &b.point); }

TEST(SsiRun, PlanesMeetInOneStraightBranchOfFullSteps)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
        ts_plane(&b, {0.2 * s, -1.5 * s, -s}, {0, 3 * s, 0}, {0.3 * s, 0, 2 * s});
        ASSERT_EQ(ts_run(&a, &b), 0);
        ASSERT_EQ(branches.size(), 1u);
        const auto &br = branches[0];
        ASSERT_GE(br.size(), 3u);
        double worst = 0.0;
        /* line x = 0.2 s + 0.15 s·(z/s)... at z = 0: x = 0.35 s */
        ts_check_on([&](const vec3 &p) { return p.z; },
                    [&](const vec3 &p) { return (p.x - 0.35 * s - 0.15 * p.z) / std::hypot(1.0, 0.15); },
                    [&](const vec3 &p) { return std::hypot(p.x - 0.35 * s, p.z); }, &worst);
        /* the branch spans the square: its ends on the edges y = -s and y = s */
        double y0 = std::fmin(br.front().point.y, br.back().point.y);
        double y1 = std::fmax(br.front().point.y, br.back().point.y);
        EXPECT_NEAR(y0, -s, ssi_tol);
        EXPECT_NEAR(y1, s, ssi_tol);
        /* every step but those at the seed and the ends is SURFMAXSTEP */
        int full = 0;
        for (size_t i = 1; i < br.size(); i++) {
            double g = ts_gap(br[i - 1], br[i]);
            EXPECT_LE(g, surf_max_step * (1 + 1e-9));
            if (std::fabs(g - surf_max_step) < ssi_tol)
                full++;
        }
        EXPECT_GE(full, (int)br.size() - 5);
        ts_close(&a);
        ts_close(&b);
    }
}

struct loop_case {
    const char *name;
    int         loops;
};

/* A closed branch: first and last records coincide, chords bounded. */
static void ts_check_loops(size_t want)
{
    ASSERT_EQ(branches.size(), want);
    for (auto &b : branches) {
        ASSERT_GE(b.size(), 8u);
        EXPECT_LE(ts_gap(b.front(), b.back()), 2 * ssi_tol);
        for (size_t i = 1; i < b.size(); i++)
            EXPECT_LE(ts_gap(b[i - 1], b[i]), surf_max_step * (1 + 1e-9));
    }
}

TEST(SsiRun, SpherePlaneCircle)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        double d = 0.4 * s, R = s, rc = std::sqrt(R * R - d * d);
        ts_sphere(&a, R, [](const vec3 &p) { return p; });
        ts_plane(&b, {-2 * s, -2 * s, d}, {4 * s, 0, 0}, {0, 4 * s, 0});
        ASSERT_EQ(ts_run(&a, &b), 0);
        double worst = 0.0;
        ts_check_on([&](const vec3 &p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - R; },
                    [&](const vec3 &p) { return p.z - d; },
                    [&](const vec3 &p) { return std::hypot(std::hypot(p.x, p.y) - rc, p.z - d); },
                    &worst);
        ts_check_loops(1);
        ts_close(&a);
        ts_close(&b);
    }
}

TEST(SsiRun, ObliquePlaneCutsCylinderInAnEllipse)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        double r = 0.5 * s, k = 0.6;   /* plane z = s + k x */
        ts_cylinder(&a, r, 0, 2 * s, [](const vec3 &p) { return p; });
        ts_plane(&b, {-s, -s, s - k * s}, {2 * s, 0, 2 * k * s}, {0, 2 * s, 0});
        ASSERT_EQ(ts_run(&a, &b), 0);
        double worst = 0.0;
        ts_check_on([&](const vec3 &p) { return std::hypot(p.x, p.y) - r; },
                    [&](const vec3 &p) { return (p.z - s - k * p.x) / std::hypot(1.0, k); },
                    [&](const vec3 &p) {
                        return std::hypot(std::hypot(p.x, p.y) - r, p.z - s - k * p.x);
                    },
                    &worst);
        ts_check_loops(1);
        ts_close(&a);
        ts_close(&b);
    }
}

TEST(SsiRun, CrossingCylindersGiveTwoLoops)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        double r1 = 0.4 * s, r2 = 0.7 * s;
        /* a: x^2 + y^2 = r1^2 along z; b: x^2 + z^2 = r2^2 along y */
        ts_cylinder(&a, r1, -1.5 * s, 1.5 * s, [](const vec3 &p) { return p; });
        ts_cylinder(&b, r2, -1.5 * s, 1.5 * s,
                    [](const vec3 &p) { return vec3{p.x, p.z, p.y}; });
        ASSERT_EQ(ts_run(&a, &b), 0);
        double worst = 0.0;
        ts_check_on([&](const vec3 &p) { return std::hypot(p.x, p.y) - r1; },
                    [&](const vec3 &p) { return std::hypot(p.x, p.z) - r2; },
                    [&](const vec3 &p) {
                        return std::hypot(std::hypot(p.x, p.y) - r1, std::hypot(p.x, p.z) - r2);
                    },
                    &worst);
        ts_check_loops(2);
        /* one loop above, one below */
        ASSERT_EQ(branches.size(), 2u);
        EXPECT_LT(branches[0][0].point.z * branches[1][0].point.z, 0.0);
        ts_close(&a);
        ts_close(&b);
    }
}

TEST(SsiRun, TangentPairsEndInBoundedRecords)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        /* a sphere resting on a plane, a cylinder lying on one */
        ts_sphere(&a, s, [](const vec3 &p) { return p; });
        ts_plane(&b, {-2 * s, -2 * s, -s}, {4 * s, 0, 0}, {0, 4 * s, 0});
        ts_run(&a, &b);
        for (auto &br : branches) {
            EXPECT_LT(br.size(), 100u);
            for (auto &r : br)
                EXPECT_LE(std::fabs(r.point.z + s), ssi_tol);
        }
        ts_close(&a);
        ts_close(&b);
        ts_cylinder(&a, s, -s, s, [](const vec3 &p) { return vec3{p.x, p.z, p.y}; });
        ts_plane(&b, {-2 * s, -2 * s, -s}, {4 * s, 0, 0}, {0, 4 * s, 0});
        ts_run(&a, &b);
        for (auto &br : branches)
            for (auto &r : br)
                EXPECT_LE(std::fabs(r.point.z + s), ssi_tol);
        ts_close(&a);
        ts_close(&b);
    }
}

TEST(SsiMarch, SmallPieces)
{
    /* circle through three points; collinear points have none */
    vec3   p0{1, 0, 0}, p1{0, 1, 0}, p2{-1, 0, 0}, q{2, 0, 0}, c;
    double r;
    ASSERT_EQ(ssi_circle3_centre(&p0, &p1, &p2, &c), 0);
    EXPECT_NEAR(c.x, 0, 1e-12);
    EXPECT_NEAR(c.y, 0, 1e-12);
    ASSERT_EQ(ssi_circle3_radius(&p0, &p1, &p2, &r), 0);
    EXPECT_NEAR(r, 1, 1e-12);
    vec3 o{0, 0, 0};
    EXPECT_EQ(ssi_circle3_radius(&o, &p0, &q, &r), -1);
    const double d1[4] = {1, -3, 2, 3}, d2[4] = {0, 0, 0, 0};
    EXPECT_EQ(ssi_det_pick(d1), 1);
    EXPECT_EQ(ssi_det_pick(d2), 0);
    const double smp[4] = {0, 1, 2, 3};
    struct {
        double   x;
        uint32_t i;
    } cases[] = {{-1, 0}, {0, 0}, {0.5, 1}, {1, 2}, {2.5, 3}, {3, 4}, {9, 4}};
    for (auto &cs : cases) {
        uint32_t i = 99;
        ASSERT_EQ(ssi_sample_index(cs.x, smp, 4, &i), 0);
        EXPECT_EQ(i, cs.i) << cs.x;
    }
}

TEST(SsiRun, UnitRadiusCircleStepsFollowTheSagitta)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf a, b;
        double R = 1.25 * s, d = 0.75 * s;   /* a circle of radius s */
        ts_sphere(&a, R, [](const vec3 &p) { return p; });
        ts_plane(&b, {-2 * s, -2 * s, d}, {4 * s, 0, 0}, {0, 4 * s, 0});
        ASSERT_EQ(ts_run(&a, &b), 0);
        ASSERT_EQ(branches.size(), 1u);
        const auto &br = branches[0];
        std::vector<double> g;
        for (size_t i = 1; i < br.size(); i++)
            g.push_back(ts_gap(br[i - 1], br[i]));
        std::sort(g.begin(), g.end());
        double med = g[g.size() / 2];
        EXPECT_NEAR(med, 0.08 * s, 0.005 * s);
        EXPECT_LE(g.back(), 0.087 * s * 1.001);
        ts_close(&a);
        ts_close(&b);
    }
}

/* Planes meeting along the x axis at an angle, in inches and in
** millimetres (surfaces and tolerances scaled by 25.4 together). */
TEST(SsiRun, ShallowAnglesAndUnits)
{
    ts_detect();
    struct {
        double deg, scale;
        int    full;   /* 1: one branch across the square; 0: tangent, none */
    } cases[] = {{10, 1, 1}, {10, 25.4, 1}, {1, 1, 1}, {1, 25.4, 1}, {0.05, 1, 0}, {0.05, 25.4, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.deg);
        SCOPED_TRACE(c.scale);
        tol_scope ts(c.scale);
        double s = c.scale, k = std::tan(c.deg * M_PI / 180);
        tsurf  a, b;
        ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
        ts_plane(&b, {-1.2 * s, -s, -k * s}, {2.4 * s, 0, 0}, {0, 2 * s, 2 * k * s});
        int r = ts_run(&a, &b);
        for (auto &br : branches)
            for (auto &rec : br) {
                EXPECT_LE(std::fabs(rec.point.z), ssi_tol);
                EXPECT_LE(std::fabs(rec.point.z - k * rec.point.y) / std::hypot(1.0, k), ssi_tol);
            }
        if (c.full) {
            ASSERT_EQ(r, 0);
            ASSERT_EQ(branches.size(), 1u);
            const auto &br = branches[0];
            double x0 = std::fmin(br.front().point.x, br.back().point.x);
            double x1 = std::fmax(br.front().point.x, br.back().point.x);
            EXPECT_NEAR(x0, -s, 2 * ssi_tol);
            EXPECT_NEAR(x1, s, 2 * ssi_tol);
        } else {
            for (auto &br : branches)
                EXPECT_LE(br.size(), 2u);
        }
        ts_close(&a);
        ts_close(&b);
    }
}

/* A branch longer than the store holds ends at its last record, whole. */
TEST(SsiRun, BranchStopsAtTheStoreEnd)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        surf_max_step = 2 * s / 12000;
        ssi_tol_set(surf_max_step / 50);
        tsurf a, b;
        ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
        ts_plane(&b, {0, -1.5 * s, -s}, {0, 3 * s, 0}, {0, 0, 2 * s});
        ASSERT_EQ(ts_run(&a, &b), 0);
        ASSERT_GE(branches.size(), 1u);
        for (auto &br : branches) {
            EXPECT_LE(br.size(), (size_t)SSI_STORE_MAX);
            for (size_t i = 1; i < br.size(); i++)
                EXPECT_LE(ts_gap(br[i - 1], br[i]), surf_max_step * 1.001);
            for (auto &rec : br)
                ASSERT_LE(std::fabs(rec.point.x) + std::fabs(rec.point.z), 2 * ssi_tol);
        }
        EXPECT_EQ(branches[0].size(), (size_t)SSI_STORE_MAX);
        EXPECT_EQ(ssi_store_full(), 1);
        ts_close(&a);
        ts_close(&b);
    }
}

/* ---- point lists to curves ---- */

static void ts_list(const std::vector<vec3> &pts, const std::vector<vec3> &tan,
                    const std::vector<uint32_t> &flags)
{
    ASSERT_EQ(ssi_store_open(), 0);
    for (size_t i = 0; i < pts.size(); i++) {
        ssi_rec *r = ssi_rec_at((uint32_t)i);
        std::memset(r, 0, sizeof *r);
        r->point = pts[i];
        r->tangent[0] = (float)tan[i].x;
        r->tangent[1] = (float)tan[i].y;
        r->tangent[2] = (float)tan[i].z;
        r->uv1[0] = (float)i;
        r->uv2[1] = (float)i;
        r->flags = flags.empty() ? 0 : flags[i];
    }
    ssi_rec_count_set((uint32_t)pts.size());
}

static std::vector<uint32_t> ts_nodes()
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        if (ssi_rec_at(i)->flags & ISECT_NODE)
            v.push_back(i);
    return v;
}

TEST(IsectCurve, NodesOfStraightAndCorneredLists)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        /* ten collinear points: the search from 0 reaches 8, the last is added */
        std::vector<vec3> p, t;
        for (int i = 0; i < 10; i++) {
            p.push_back({0.1 * s * i, 0.2 * s, 0});
            t.push_back({1, 0, 0});
        }
        ts_list(p, t, {});
        EXPECT_EQ(isect_nodes_select(0, 10), 3);
        EXPECT_EQ(ts_nodes(), (std::vector<uint32_t>{0, 8, 9}));
        ssi_store_close();
        /* a corner: the point repeated with a new tangent stays a node pair */
        p.clear();
        t.clear();
        std::vector<uint32_t> f;
        for (int i = 0; i < 5; i++) {
            p.push_back({0.1 * s * i, 0, 0});
            t.push_back({1, 0, 0});
            f.push_back(0);
        }
        for (int i = 0; i < 5; i++) {
            p.push_back({0.4 * s, 0.1 * s * i, 0});
            t.push_back({0, 1, 0});
            f.push_back(i == 0 ? (uint32_t)ISECT_CORNER : 0u);
        }
        ts_list(p, t, f);
        isect_nodes_select(0, 10);
        auto nodes = ts_nodes();
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), 4u), nodes.end());
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), 5u), nodes.end());
        /* the curve keeps the corner: both legs straight */
        curve_on_surf c;
        ASSERT_EQ(isect_nurbs_entity(0, 0, 0, (uint32_t)nodes.size(), 0, &c), 0);
        for (int k = 0; k <= 40; k++) {
            double tt = c.curve.t0 + (c.curve.t1 - c.curve.t0) * k / 40;
            vec3   q[1];
            nurbs_curve_eval(&c.curve, tt, 0, q);
            EXPECT_LE(std::fmin(std::fabs(q[0].y), std::fabs(q[0].x - 0.4 * s)), ssi_tol) << tt;
        }
        curve_on_surf_free(&c);
        ssi_store_close();
        /* a list shorter than SURFINTTOL: a trailer of the two ends */
        p.clear();
        t.clear();
        for (int i = 0; i < 5; i++) {
            p.push_back({0.05 * ssi_tol * i, 0, 0});
            t.push_back({1, 0, 0});
        }
        ts_list(p, t, {});
        curve_isect_lengths(0);
        curve_on_surf m;
        std::memset(&m, 0, sizeof m);
        ASSERT_EQ(curve_link_write(nullptr, 12, 7, 9, 0, 0, &m), 0);
        EXPECT_EQ(m.link.n, 2);
        EXPECT_EQ(m.link.s1, 0);
        EXPECT_EQ(m.entries[0].uv1[0], 0.0f);
        EXPECT_EQ(m.entries[1].uv1[0], 4.0f);
        std::free(m.entries);
        ssi_store_close();
    }
}

/* A type-12 record read back from the layout: header, knots, points,
** weights, then the trailer and its entries. */
struct read_curve {
    uint8_t                       type, flags;
    nurbs_curve                   c;
    std::vector<double>           knots;
    std::vector<nurbs_cp>         cps;
    uint8_t                       trailer[44];
    std::vector<curve_link_entry> entries;
};

static void ts_read(uint32_t off, read_curve *r)
{
    uint8_t h[8];
    ent_get(h, off, 8);
    r->type = h[0];
    r->flags = h[1];
    uint8_t b[36];
    ent_get(b, off + 8, 36);
    uint16_t k, n;
    std::memcpy(&k, b, 2);
    std::memcpy(&n, b + 2, 2);
    nurbs_curve_init(&r->c);
    r->c.order = k;
    r->c.n = n;
    std::memcpy(&r->c.t0, b + 4, 8);
    std::memcpy(&r->c.t1, b + 12, 8);
    std::memcpy(&r->c.flags, b + 20, 2);
    uint32_t at = off + 44;
    r->knots.resize(k + n);
    ent_get(r->knots.data(), at, 8 * (k + n));
    at += 8 * (k + n);
    r->cps.resize(n);
    for (uint32_t i = 0; i < n; i++) {
        double xyz[3];
        ent_get(xyz, at + 24 * i, 24);
        r->cps[i] = {xyz[0], xyz[1], xyz[2], 1.0};
    }
    at += 24 * n;
    for (uint32_t i = 0; i < n; i++)
        ent_get(&r->cps[i].w, at + 8 * i, 8);
    at += 8 * n;
    r->c.knots = r->knots.data();
    r->c.cps = r->cps.data();
    ent_get(r->trailer, at, 44);
    uint16_t cnt;
    std::memcpy(&cnt, r->trailer, 2);
    r->entries.resize(cnt);
    ent_get(r->entries.data(), at + 44, 20u * cnt);
}

template <class T> static T ts_field(const uint8_t *p, int at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

static curve_on_surf ts_mem;
static int ts_to_mem(surf_obj *a, surf_obj *b) { return curve_isect_to_entities(a, b, &ts_mem); }

TEST(IsectCurve, SpherePlaneCircleStoredWithLinks)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        db_clear();
        ent_index_reset();
        tsurf  a, b;
        double d = 0.4 * s, R = s, rc = std::sqrt(R * R - d * d);
        ts_sphere(&a, R, [](const vec3 &p) { return p; });
        ts_plane(&b, {-2 * s, -2 * s, d}, {4 * s, 0, 0}, {0, 4 * s, 0});
        uint32_t ea = ts_store(&a), eb = ts_store(&b);
        uint32_t at = db_end();
        ssi_mode_set(SSI_PLAIN);
        ASSERT_EQ(ssi_run(&a.obj, &b.obj), 0);
        read_curve rc12;
        ts_read(at, &rc12);
        ASSERT_EQ(rc12.type, ENT_NURBS_CURVE);
        EXPECT_EQ(rc12.flags & ENT_HAS_LINK, ENT_HAS_LINK);
        const uint8_t *t = rc12.trailer;
        uint16_t       k = ts_field<uint16_t>(t, 0);
        ASSERT_GE(k, 2);
        EXPECT_EQ(ts_field<uint32_t>(t, 2), ea);
        EXPECT_EQ(ts_field<uint32_t>(t, 6), eb);
        for (int i : {10, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37})
            EXPECT_EQ(t[i], 0) << i;
        EXPECT_EQ(ts_field<float>(t, 18), 0.0f);
        EXPECT_EQ(ts_field<float>(t, 22), 0.0f);
        EXPECT_EQ(ts_field<uint16_t>(t, 26), 0x1000);
        EXPECT_EQ(ts_field<uint16_t>(t, 38), k - 2);
        EXPECT_EQ(ts_field<float>(t, 40), 1.0f);
        /* the curve, densely sampled: on both surfaces and on the circle */
        double worst = 0.0;
        for (int i = 0; i <= 2000; i++) {
            double tt = rc12.c.t0 + (rc12.c.t1 - rc12.c.t0) * i / 2000;
            vec3   q[1];
            nurbs_curve_eval(&rc12.c, tt, 0, q);
            const vec3 &p = q[0];
            double      dev = std::fmax(std::fabs(std::sqrt(v3_len2(&p)) - R),
                                        std::hypot(std::hypot(p.x, p.y) - rc, p.z - d));
            worst = std::fmax(worst, dev);
        }
        EXPECT_LE(worst, ssi_tol);
        /* each link entry lies on its surfaces at the curve point */
        double lw = 0.0;
        for (auto &e : rc12.entries) {
            vec2 u1{e.uv1[0], e.uv1[1]}, u2{e.uv2[0], e.uv2[1]};
            vec3 pa, pb, q[1];
            surf_eval(&a.obj, SURF_Q_POINT, &u1, &pa);
            surf_eval(&b.obj, SURF_Q_POINT, &u2, &pb);
            nurbs_curve_eval(&rc12.c, e.t, 0, q);
            lw = std::fmax(lw, std::fmax(v3_dist(&pa, &q[0]), v3_dist(&pb, &q[0])));
        }
        EXPECT_LE(lw, ssi_tol);
        printf("    curve deviation %.3g, links %.3g SURFINTTOL, %u entries, %u points\n",
               worst / ssi_tol, lw / ssi_tol, k, rc12.c.n);
        /* the in-memory form holds the same curve and entries */
        ssi_conv saved = ssi_conv_fns;
        ssi_conv_fns.curves = ts_to_mem;
        std::memset(&ts_mem, 0, sizeof ts_mem);
        ASSERT_EQ(ssi_run(&a.obj, &b.obj), 0);
        ssi_conv_fns = saved;
        ASSERT_EQ(ts_mem.curve.n, rc12.c.n);
        ASSERT_EQ(ts_mem.curve.order, rc12.c.order);
        EXPECT_EQ(std::memcmp(ts_mem.curve.knots, rc12.knots.data(), 8 * rc12.knots.size()), 0);
        for (uint32_t i = 0; i < rc12.c.n; i++) {
            EXPECT_EQ(ts_mem.curve.cps[i].x, rc12.cps[i].x);
            EXPECT_EQ(ts_mem.curve.cps[i].w, rc12.cps[i].w);
        }
        EXPECT_EQ(std::memcmp(&ts_mem.link, t, 44), 0);
        EXPECT_EQ(std::memcmp(ts_mem.entries, rc12.entries.data(), 20u * k), 0);
        curve_on_surf_free(&ts_mem);
        ts_close(&a);
        ts_close(&b);
    }
}

/* The trailer's offsets: only a tool-centre curve lies off its surfaces. */
TEST(IsectCurve, TrailerOffsetsByMode)
{
    struct {
        uint32_t mode;
        double   r1, r2, d;
        float    a, b;
    } cases[] = {
        {SSI_PLAIN, 0, 0, 0, 0, 0},
        {SSI_TOOL, 0.0625, 0.25, 0.1625, 0.1625f, 0.35f},   /* C 0.1, corner 1/16, radius 1/4 */
        {SSI_FILLET, 0.5, 0, 0.5, 0, 0},
        {SSI_FILLET_VAR, 0, 0, 0, 0, 0},
    };
    ssi_params saved = ssi_par;
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ts_list({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {});
        curve_isect_lengths(0);
        ssi_par = {c.mode, c.r1, c.r2, c.d};
        curve_on_surf m;
        std::memset(&m, 0, sizeof m);
        ASSERT_EQ(curve_link_write(nullptr, 12, 1, 2, 0, 0, &m), 0);
        uint8_t t[44];
        std::memcpy(t, &m.link, 44);
        EXPECT_FLOAT_EQ(ts_field<float>(t, 18), c.a);
        EXPECT_FLOAT_EQ(ts_field<float>(t, 22), c.b);
        EXPECT_EQ(ts_field<uint16_t>(t, 0), 3);
        std::free(m.entries);
        ssi_store_close();
    }
    ssi_par = saved;
}

/* Random wavy height fields over one square, both on the same net of x, y
** so that equal parameters lie over equal points: the branches of the
** intersection are the components of the zero set of their difference,
** found here on a dense grid by flood fill of the cells it crosses. */
struct wavy_pair {
    std::vector<double>   k;
    std::vector<nurbs_cp> net[2];
    tsurf                 t[2];
};

static void wavy_make(wavy_pair *w, int spans, unsigned seed, double s)
{
    std::mt19937                           rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int                                    n = spans + 3;
    for (int i = 0; i < n + 4; i++)
        w->k.push_back(std::clamp(i - 3, 0, spans) / (double)spans);
    for (int sf = 0; sf < 2; sf++) {
        double a[4][4];
        for (auto &r : a)
            for (double &x : r)
                x = u(rng);
        ts_alloc(&w->t[sf].ns, n, n, 4, 4);
        std::memcpy(w->t[sf].ns.knots_u, w->k.data(), w->k.size() * sizeof(double));
        std::memcpy(w->t[sf].ns.knots_v, w->k.data(), w->k.size() * sizeof(double));
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                double x = i / (n - 1.0), y = j / (n - 1.0), z = 0.0;
                for (int p = 0; p < 4; p++)
                    for (int q = 0; q < 2; q++)
                        z += 0.04 * a[p][q] * std::sin(M_PI * (p + 1) * x + a[p][2 + q]) *
                             std::cos(M_PI * (q + 1) * y * (spans > 3 ? 1.5 : 0.7));
                w->t[sf].ns.net[j * n + i] = {x * s, y * s, (sf ? -z : z) * s, 1.0};
            }
        w->t[sf].ns.flags = 0;
        ts_open(&w->t[sf]);
    }
}

static int wavy_components(wavy_pair *w, int m)
{
    std::vector<double> g((size_t)(m + 1) * (m + 1));
    for (int j = 0; j <= m; j++)
        for (int i = 0; i <= m; i++) {
            vec2 uv{(double)i / m, (double)j / m};
            vec3 pa, pb;
            surf_eval(&w->t[0].obj, SURF_Q_POINT, &uv, &pa);
            surf_eval(&w->t[1].obj, SURF_Q_POINT, &uv, &pb);
            g[(size_t)j * (m + 1) + i] = pa.z - pb.z;
        }
    return zero_set_components(g, m);
}

TEST(SsiRun, NoLostBranchOnRandomWavyPairs)
{
    struct {
        int      spans;
        unsigned seed;
    } cases[] = {{3, 1}, {3, 2}, {8, 3}, {8, 4}, {20, 5}, {20, 6}};
    int misses = 0;
    for (double s : SIZES) {
        tol_scope ts(s);
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << s << " " << c.spans << " " << c.seed);
            wavy_pair w;
            wavy_make(&w, c.spans, c.seed, s);
            int want = wavy_components(&w, 300);
            ts_run(&w.t[0], &w.t[1]);
            EXPECT_EQ((int)branches.size(), want);
            misses += (int)branches.size() != want;
            for (auto &br : branches)
                for (auto &r : br) {
                    /* both graphs over one point: their heights agree there */
                    vec2 u1{r.uv1[0], r.uv1[1]}, u2{r.uv2[0], r.uv2[1]};
                    vec3 pa, pb;
                    surf_eval(&w.t[0].obj, SURF_Q_POINT, &u1, &pa);
                    surf_eval(&w.t[1].obj, SURF_Q_POINT, &u2, &pb);
                    ASSERT_LE(v3_dist(&pa, &r.point), ssi_tol + 1e-6 * s);
                    ASSERT_LE(v3_dist(&pb, &r.point), ssi_tol + 1e-6 * s);
                }
            if (s == 1.0)
                printf("    %d spans, seed %u: %zu branches, grid %d\n", c.spans, c.seed,
                       branches.size(), want);
            ts_close(&w.t[0]);
            ts_close(&w.t[1]);
        }
    }
    printf("    misses %d\n", misses);
}

/* Seeds are never dropped: the list grows past its first block. */
TEST(SsiSeeds, ListGrowsAndKeepsEverySeed)
{
    tol_scope     ts(1.0);
    ssi_seed_list list;
    ASSERT_EQ(ssi_seed_list_init(&list, 3, 3), 0);
    vec2 uv{0, 0};
    for (int i = 0; i < 2500; i++) {
        vec3 p{0.01 * i, 0, 0};
        ASSERT_EQ(ssi_seed_add_unique(&list, &uv, &uv, &p, 0), 0);
    }
    EXPECT_EQ(list.count, 2500u);
    vec3 near{0.01 * 2499 + 0.5 * ssi_tol, 0, 0};
    EXPECT_EQ(ssi_seed_is_dup(&list, &near, 0), 1);
    EXPECT_EQ(ssi_seed_is_dup(&list, &near, SSI_SEED_ON_V), 0);   /* the other kind */
    EXPECT_EQ(list.seeds[2499].point[0], (float)(0.01 * 2499));
    ssi_seed_list_free(&list);
}

/* Equal crossing cylinders touch where their loops meet: the run ends in
** bounded records, every one on both cylinders. */
TEST(SsiRun, EqualCrossingCylindersEndCleanly)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf     a, b;
        double    r = 0.5 * s;
        ts_cylinder(&a, r, -1.5 * s, 1.5 * s, [](const vec3 &p) { return p; });
        ts_cylinder(&b, r, -1.5 * s, 1.5 * s, [](const vec3 &p) { return vec3{p.x, p.z, p.y}; });
        ASSERT_EQ(ts_run(&a, &b), 0);
        EXPECT_GE(branches.size(), 1u);
        size_t n = 0;
        for (auto &br : branches)
            for (auto &rec : br) {
                n++;
                EXPECT_LE(std::fabs(std::hypot(rec.point.x, rec.point.y) - r), ssi_tol);
                EXPECT_LE(std::fabs(std::hypot(rec.point.x, rec.point.z) - r), ssi_tol);
            }
        EXPECT_LT(n, 4000u);
        ts_close(&a);
        ts_close(&b);
    }
}

/* A cutter resting on a floor and against a wall: its centre runs along a
** line at d above the floor and d + r2 - r1 off the wall (a ball: r1 = r2). */
TEST(SsiRun, ToolCentreOnTwoPlanes)
{
    ts_detect();
    struct {
        double r1, r2, c;   /* corner, radius, third value, in units of the size */
    } cases[] = {{0.25, 0.25, 0.0}, {0.0625, 0.25, 0.1}};
    ssi_params saved = ssi_par;
    for (double s : SIZES)
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << s << " " << c.r1);
            tol_scope ts(s);
            tsurf     a, b;
            double    r1 = c.r1 * s, r2 = c.r2 * s, d = c.c * s + r1;
            ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
            ts_plane(&b, {0.2 * s, -1.5 * s, -s}, {0, 3 * s, 0}, {0, 0, 2 * s});
            ssi_par = {SSI_TOOL, r1, r2, d};
            branches.clear();
            ssi_conv keep = ssi_conv_fns;
            ssi_conv_fns.curves = ts_sink;
            ASSERT_EQ(ssi_run(&a.obj, &b.obj), 0);
            ssi_conv_fns = keep;
            ASSERT_EQ(branches.size(), 1u);
            for (auto &rec : branches[0]) {
                EXPECT_NEAR(rec.point.z, d, ssi_tol);
                EXPECT_NEAR(rec.point.x, 0.2 * s + d + r2 - r1, ssi_tol);
            }
            EXPECT_GE(branches[0].size(), 3u);
            ts_close(&a);
            ts_close(&b);
        }
    ssi_par = saved;
}

/* Planted cases of the search: a loop smaller than a sample cell, two
** branches closer than a cell, a branch along an edge. The count is the
** zero set's components of a signed height on a dense grid of the second
** surface, a graph over the first (a plane z = 0). A branch along an edge
** runs on the edge from corner to corner: one branch, not stubs at its ends. */
struct planted_case {
    const char *name;
    std::function<void(tsurf *, double)> make;   /* the second surface at size s */
    int                                  grid_m;
    int                                  along_edge;   /* the branch is x = 0, y in [0, s] */
};

/* z(x) = (x - 0.5)^2 - c over [0, s]^2: two lines 2 sqrt(c) apart. */
static void planted_valley(tsurf *t, double s, double c)
{
    ts_alloc(&t->ns, 3, 2, 3, 2);
    const double ku[6] = {0, 0, 0, 1, 1, 1}, kv[4] = {0, 0, 1, 1};
    std::memcpy(t->ns.knots_u, ku, sizeof ku);
    std::memcpy(t->ns.knots_v, kv, sizeof kv);
    const double z[3] = {0.25 - c, -0.25 - c, 0.25 - c};
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            t->ns.net[j * 3 + i] = {0.5 * i * s, j * s, z[i] * s, 1.0};
    t->ns.flags = 0;
    ts_open(t);
}

TEST(SsiRun, PlantedBranchesAreFound)
{
    ts_detect();
    const planted_case cases[] = {
        {"loop smaller than a cell",
         [](tsurf *t, double s) {
             ts_sphere(t, 0.05 * s, [s](const vec3 &p) { return vec3{p.x + 0.31 * s, p.y + 0.42 * s, p.z + 0.03 * s}; });
         },
         397, 0},
        /* a grid of 397: no zero falls on a node, where no cell would see it */
        {"two branches closer than a cell", [](tsurf *t, double s) { planted_valley(t, s, 0.0004); }, 397, 0},
        {"a branch along an edge",
         [](tsurf *t, double s) { ts_plane(t, {0, -0.5 * s, -0.5 * s}, {0, 2 * s, 0}, {0, 0, s}); }, 0, 1},
    };
    for (const planted_case &c : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(testing::Message() << c.name << " " << s);
            tol_scope ts(s);
            tsurf     a, b;
            ts_plane(&a, {0, 0, 0}, {s, 0, 0}, {0, s, 0});
            c.make(&b, s);
            int want = 1;
            if (c.grid_m) {
                /* the sign of the height over the plane, on b's parameters */
                int                 m = c.grid_m;
                std::vector<double> g((size_t)(m + 1) * (m + 1));
                double              r[4];
                surf_param_range(&b.obj, r);
                for (int j = 0; j <= m; j++)
                    for (int i = 0; i <= m; i++) {
                        vec2 uv{r[0] + (r[2] - r[0]) * i / m, r[1] + (r[3] - r[1]) * j / m};
                        vec3 p;
                        surf_eval(&b.obj, SURF_Q_POINT, &uv, &p);
                        bool over = p.x >= 0 && p.x <= s && p.y >= 0 && p.y <= s;
                        g[(size_t)j * (m + 1) + i] = over ? p.z : 1.0;
                    }
                want = zero_set_components(g, m);
            }
            ASSERT_EQ(ts_run(&a, &b), 0);
            ASSERT_EQ((int)branches.size(), want);
            if (c.along_edge) {
                /* whole: from one corner to the other, on the edge, never a
                   step back (the seed, a corner, is recorded by both
                   marches); straight, so few records */
                const auto &br = branches[0];
                double      y0 = std::min(br.front().point.y, br.back().point.y);
                double      y1 = std::max(br.front().point.y, br.back().point.y);
                EXPECT_LE(std::fabs(y0), ssi_tol);
                EXPECT_LE(std::fabs(y1 - s), ssi_tol);
                double dir = br.back().point.y > br.front().point.y ? 1.0 : -1.0;
                for (size_t i = 0; i < br.size(); i++) {
                    EXPECT_LE(std::fabs(br[i].point.x), ssi_tol);
                    if (i) {
                        EXPECT_GE(dir * (br[i].point.y - br[i - 1].point.y), 0.0) << i;
                    }
                }
                EXPECT_LT(br.size(), 200u);
                if (s == 1.0)
                    printf("    along the edge: %zu records\n", br.size());
            }
            for (auto &br : branches)
                for (auto &r : br) {
                    /* a search that found nothing on the plane's samples
                       runs again from b's: the pairs then come swapped */
                    vec2   u1{r.uv1[0], r.uv1[1]}, u2{r.uv2[0], r.uv2[1]};
                    double d[2];
                    for (int sw = 0; sw < 2; sw++) {
                        vec3 pa, pb;
                        surf_eval(&(sw ? b : a).obj, SURF_Q_POINT, &u1, &pa);
                        surf_eval(&(sw ? a : b).obj, SURF_Q_POINT, &u2, &pb);
                        d[sw] = std::max(v3_dist(&pa, &r.point), v3_dist(&pb, &r.point));
                    }
                    EXPECT_LE(std::fabs(r.point.z), ssi_tol);
                    EXPECT_LE(std::min(d[0], d[1]), ssi_tol + 1e-6 * s);
                }
            if (s == 1.0)
                printf("    %s: %zu branches, grid %d\n", c.name, branches.size(), want);
            ts_close(&a);
            ts_close(&b);
        }
}

/* Branches along the edge of the other surface, found from its samples
** when the plane's find none: the search's seeds lie on the edge's sample
** line, the march runs on that line and consumes them. A closed loop round
** a cylinder's end, and a line along the foot of a plane standing on the
** plane, from its end to the plane's edge: one branch each. */
TEST(SsiRun, BranchesAlongAnEdgeAreWhole)
{
    ts_detect();
    for (double s : SIZES)
        for (int loop = 1; loop >= 0; loop--) {
            SCOPED_TRACE(testing::Message() << s << (loop ? " loop" : " line"));
            tol_scope ts(s);
            tsurf     a, b;
            double    r = 0.5 * s;
            ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
            if (loop)
                ts_cylinder(&b, r, 0, s, [](const vec3 &p) { return p; });
            else
                ts_plane(&b, {r, -r, 0}, {0, 2 * s, 0}, {0, 0, s});
            ASSERT_EQ(ts_run(&a, &b), 0);
            auto   fb = [&](const vec3 &p) { return loop ? std::hypot(p.x, p.y) - r : p.x - r; };
            double worst = 0.0;
            ts_check_on([](const vec3 &p) { return p.z; }, fb,
                        [&](const vec3 &p) { return std::hypot(p.z, fb(p)); }, &worst);
            if (loop)
                ts_check_loops(1);
            else {
                ASSERT_EQ(branches.size(), 1u);
                const auto &br = branches[0];
                EXPECT_LE(std::fabs(std::fmin(br.front().point.y, br.back().point.y) + r), ssi_tol);
                EXPECT_LE(std::fabs(std::fmax(br.front().point.y, br.back().point.y) - s), ssi_tol);
            }
            ts_close(&a);
            ts_close(&b);
        }
}

/* ---- branches the sample grid alone misses ---- */

/* A non-rational surface from its knots and net (u fastest). */
static void ts_net(tsurf *t, int ku, int kv, const std::vector<double> &knu,
                   const std::vector<double> &knv, const std::vector<vec3> &net)
{
    int nu = (int)knu.size() - ku, nv = (int)knv.size() - kv;
    ts_alloc(&t->ns, nu, nv, ku, kv);
    std::memcpy(t->ns.knots_u, knu.data(), knu.size() * sizeof(double));
    std::memcpy(t->ns.knots_v, knv.data(), knv.size() * sizeof(double));
    for (int k = 0; k < nu * nv; k++)
        t->ns.net[k] = {net[k].x, net[k].y, net[k].z, 1.0};
    t->ns.flags = 0;
    ts_open(t);
}

/* Greville abscissae of a clamped knot vector: a net placed at them makes
** the coordinate equal to the parameter. */
static std::vector<double> ts_greville(const std::vector<double> &kn, int k)
{
    std::vector<double> g;
    for (size_t i = 0; i + k < kn.size(); i++) {
        double s = 0.0;
        for (int j = 1; j < k; j++)
            s += kn[i + j];
        g.push_back(s / (k - 1));
    }
    return g;
}

static std::vector<double> ts_clamped(int spans, int k)
{
    std::vector<double> kn;
    for (int i = 0; i < spans + 2 * k - 1; i++)
        kn.push_back(std::clamp(i - (k - 1), 0, spans) / (double)spans);
    return kn;
}

/* The presence of every branch, judged by dense sampling: f on an m x m
** grid of ref's parameters is the signed distance's stand-in (its zero set
** is the intersection on ref); every component of its zero set holds a
** record. exact: the run gives one branch per component; else a component
** may hold pieces of its curve, and no branch longer than a step lies
** wholly on the others (a piece shorter than a step that closes a gap
** beside a tangent stretch may overlap its neighbours).
** Every record lies on both surfaces at its parameters (a search from b's
** samples swaps them). */
static double ts_to_branches(const vec3 &p, size_t skip = (size_t)-1);
static void ts_check_present(tsurf *a, tsurf *b, tsurf *ref,
                             const std::function<double(const vec2 &)> &f, int m, double s,
                             bool exact = true)
{
    double r[4];
    surf_param_range(&ref->obj, r);
    std::vector<double> g((size_t)(m + 1) * (m + 1));
    for (int j = 0; j <= m; j++)
        for (int i = 0; i <= m; i++)
            g[(size_t)j * (m + 1) + i] =
                f({r[0] + (r[2] - r[0]) * i / m, r[1] + (r[3] - r[1]) * j / m});
    std::vector<int> lab;
    int              comps = zero_set_labels(g, m, &lab);
    std::vector<int> held(comps, 0);
    for (auto &br : branches)
        for (auto &rec : br) {
            vec2   u1{rec.uv1[0], rec.uv1[1]}, u2{rec.uv2[0], rec.uv2[1]};
            double d[2];
            for (int sw = 0; sw < 2; sw++) {
                vec3 pa, pb;
                surf_eval(&(sw ? b : a)->obj, SURF_Q_POINT, &u1, &pa);
                surf_eval(&(sw ? a : b)->obj, SURF_Q_POINT, &u2, &pb);
                d[sw] = std::max(v3_dist(&pa, &rec.point), v3_dist(&pb, &rec.point));
            }
            int sw = d[1] < d[0];
            ASSERT_LE(d[sw], ssi_tol + 1e-6 * s);
            vec2 uv = (sw ? b : a) == ref ? u1 : u2;
            int  ci = (int)std::floor((uv.x - r[0]) / (r[2] - r[0]) * m);
            int  cj = (int)std::floor((uv.y - r[1]) / (r[3] - r[1]) * m);
            for (int dj = -1; dj <= 1; dj++)
                for (int di = -1; di <= 1; di++) {
                    int x = std::clamp(ci + di, 0, m - 1), y = std::clamp(cj + dj, 0, m - 1);
                    if (lab[(size_t)y * m + x] >= 0)
                        held[lab[(size_t)y * m + x]] = 1;
                }
        }
    for (int c = 0; c < comps; c++)
        EXPECT_TRUE(held[c]) << "component " << c << " of " << comps << " has no record";
    if (exact) {
        EXPECT_EQ((int)branches.size(), comps);
        return;
    }
    for (size_t k = 0; k < branches.size(); k++) {
        double off = 0.0, len = 0.0;
        for (size_t i = 0; i < branches[k].size(); i++) {
            off = std::fmax(off, ts_to_branches(branches[k][i].point, k));
            if (i)
                len += ts_gap(branches[k][i - 1], branches[k][i]);
        }
        if (len > surf_max_step) {
            EXPECT_GT(off, 10 * ssi_tol) << "branch " << k << " lies on the others";
        }
    }
}

/* A plane and a sheet crossing at 26.6 degrees along a parabola that
** enters and leaves the sheet by one edge; a plane and a bicubic with a
** dome poking through it inside one sample cell, beside a long branch. */
TEST(SsiRun, BranchesInsideOneSampleCellAreFound)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf     a, b;
        ts_plane(&a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
        {
            /* z = -0.5 (y - 0.98) + 0.04 x^2: meets z = 0 on y = 0.98 + 0.08 x^2 */
            const double        zs[9] = {1.03, 0.95, 1.03, 0.53, 0.45, 0.53, 0.03, -0.05, 0.03};
            std::vector<vec3>   net;
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++)
                    net.push_back({(i - 1.0) * s, (j - 1.0) * s, zs[j * 3 + i] * s});
            ts_net(&b, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net);
            ASSERT_EQ(ts_run(&a, &b), 0);
            ASSERT_EQ(branches.size(), 1u);
            double x0 = 1e30, x1 = -1e30;
            for (auto &rec : branches[0]) {
                double x = rec.point.x / s, y = rec.point.y / s;
                EXPECT_LE(std::fabs(rec.point.z), ssi_tol);
                /* distance to the parabola in the plane, to first order */
                EXPECT_LE(std::fabs(y - 0.98 - 0.08 * x * x) * s / std::hypot(1.0, 0.16 * x),
                          ssi_tol);
                x0 = std::fmin(x0, x);
                x1 = std::fmax(x1, x);
            }
            EXPECT_NEAR(x0 * s, -0.5 * s, 2 * ssi_tol);
            EXPECT_NEAR(x1 * s, 0.5 * s, 2 * ssi_tol);
            ts_check_present(&a, &b, &b,
                             [&](const vec2 &uv) {
                                 vec3 p;
                                 surf_eval(&b.obj, SURF_Q_POINT, &uv, &p);
                                 return p.z;
                             },
                             400, s);
            ts_close(&b);
        }
        {
            std::vector<double> kn{0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1};
            std::vector<double> gr = ts_greville(kn, 4);
            std::vector<vec3>   net;
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) {
                    double z = i == 0 ? 0.2 : i == 5 && j == 5 ? 0.25 : -0.05;
                    net.push_back({gr[i] * s, gr[j] * s, z * s});
                }
            ts_net(&b, 4, 4, kn, kn, net);
            ASSERT_EQ(ts_run(&a, &b), 0);
            ts_check_present(&a, &b, &b,
                             [&](const vec2 &uv) {
                                 vec3 p;
                                 surf_eval(&b.obj, SURF_Q_POINT, &uv, &p);
                                 return p.z;
                             },
                             400, s);
            int closed = 0;
            for (auto &br : branches) {
                for (auto &rec : br)
                    EXPECT_LE(std::fabs(rec.point.z), ssi_tol);
                closed += ts_gap(br.front(), br.back()) <= 2 * ssi_tol;
            }
            EXPECT_EQ(closed, 1);   /* the loop round the dome comes back closed */
            ts_close(&b);
        }
        ts_close(&a);
    }
}

/* A random smooth height field over [0, s]^2 with its net at the Greville
** abscissae, so that x = s u and y = s v exactly. */
static void ts_field(tsurf *t, int spans, std::mt19937 &rng, double s, double lift)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double a[3][3], ph[3][3], ps[3][3];
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) {
            a[p][q] = u(rng);
            ph[p][q] = 3 * u(rng);
            ps[p][q] = 3 * u(rng);
        }
    std::vector<double> kn = ts_clamped(spans, 4), gr = ts_greville(kn, 4);
    std::vector<vec3>   net;
    for (double y : gr)
        for (double x : gr) {
            double z = lift;
            for (int p = 0; p < 3; p++)
                for (int q = 0; q < 3; q++)
                    z += 0.03 * a[p][q] * std::sin(M_PI * (p + 1) * x + ph[p][q]) *
                         std::cos(M_PI * (q + 1) * y + ps[p][q]);
            net.push_back({x * s, y * s, z * s});
        }
    ts_net(t, 4, 4, kn, kn, net);
}

/* Random pairs lose no branch: two height fields over one square (their
** heights' difference over the square is the reference), and a wall
** standing on a height field (its height over the field's along the wall). */
TEST(SsiRun, RandomFieldAndWallPairsLoseNoBranch)
{
    ts_detect();
    for (double s : SIZES) {
        tol_scope ts(s);
        for (unsigned seed = 1; seed <= 30; seed++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " fields " << seed);
            std::mt19937 rng(seed);
            tsurf        a, b;
            ts_field(&a, 2 + (int)(rng() % 9), rng, s, 0.0);
            ts_field(&b, 2 + (int)(rng() % 9), rng, s, 0.02 * (rng() % 3));
            ts_run(&a, &b);
            ts_check_present(&a, &b, &a,
                             [&](const vec2 &uv) {
                                 vec3 pa, pb;
                                 surf_eval(&a.obj, SURF_Q_POINT, &uv, &pa);
                                 surf_eval(&b.obj, SURF_Q_POINT, &uv, &pb);
                                 return pa.z - pb.z;
                             },
                             250, s, false);
            ts_close(&a);
            ts_close(&b);
        }
        for (unsigned seed = 1; seed <= 30; seed++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " walls " << seed);
            std::mt19937                           rng(1000 + seed);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            tsurf                                  a, w;
            ts_field(&a, 2 + (int)(rng() % 9), rng, s, 0.0);
            /* the wall's foot: a cubic across the square, z in +-0.03 */
            int                 n = 4 + (int)(rng() % 5);
            std::vector<double> kn = ts_clamped(n - 3, 4);
            std::vector<vec3>   net(2 * (size_t)n);
            for (int i = 0; i < n; i++) {
                double x = 0.05 + 0.9 * i / (n - 1.0), y = 0.1 + 0.8 * u(rng);
                net[i] = {x * s, y * s, -0.03 * s};
                net[n + i] = {x * s, y * s, 0.03 * s};
            }
            ts_net(&w, 4, 2, kn, {0, 0, 1, 1}, net);
            ts_run(&a, &w);
            ts_check_present(&a, &w, &w,
                             [&](const vec2 &uv) {
                                 vec3 p, q;
                                 surf_eval(&w.obj, SURF_Q_POINT, &uv, &p);
                                 vec2 xy{p.x / s, p.y / s};
                                 surf_eval(&a.obj, SURF_Q_POINT, &xy, &q);
                                 return p.z - q.z;
                             },
                             250, s, false);
            ts_close(&a);
            ts_close(&w);
        }
    }
}

/* ---- loops across a seam ---- */

/* A torus about z: tube radius a round a circle of radius R; both seams
** on the positive x side. */
static void ts_torus(tsurf *t, double R, double a)
{
    ts_alloc(&t->ns, 9, 9, 3, 3);
    std::memcpy(t->ns.knots_u, CK, sizeof CK);
    std::memcpy(t->ns.knots_v, CK, sizeof CK);
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++) {
            double rr = R + a * CX[j];
            ts_cp(&t->ns.net[j * 9 + i], {rr * CX[i], rr * CY[i], a * CY[j]}, CW[i] * CW[j]);
        }
    t->ns.flags = NURBS_RATIONAL;
    ts_open(t);
}

/* Distance from p to the polylines of the branches but skip. */
static double ts_to_branches(const vec3 &p, size_t skip)
{
    double best = 1e300;
    for (size_t k = 0; k < branches.size(); k++)
        for (size_t i = 0; k != skip && i < branches[k].size(); i++) {
            const auto &br = branches[k];
            const vec3 &q = br[i].point;
            best = std::fmin(best, v3_dist(&p, &q));
            if (i + 1 == br.size())
                continue;
            vec3   c{br[i + 1].point.x - q.x, br[i + 1].point.y - q.y, br[i + 1].point.z - q.z};
            vec3   e{p.x - q.x, p.y - q.y, p.z - q.z};
            double cc = c.x * c.x + c.y * c.y + c.z * c.z;
            double t = cc > 0 ? (e.x * c.x + e.y * c.y + e.z * c.z) / cc : 0.0;
            if (t <= 0 || t >= 1)
                continue;
            vec3 f{e.x - t * c.x, e.y - t * c.y, e.z - t * c.z};
            best = std::fmin(best, std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z));
        }
    return best;
}

/* A small sphere on a cylinder's seam and a plane grazing a torus where
** both its seams meet: each loop is one branch, closed, and every point of
** the closed-form loop lies by the records. */
TEST(SsiRun, LoopsAcrossASeamComeBackClosed)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        {
            SCOPED_TRACE("sphere on the cylinder's seam");
            tsurf  a, b;
            double rc = 0.5 * s, rs = 0.1 * s, cz = 0.2 * s;
            ts_cylinder(&a, rc, 0, 0.5 * s, [](const vec3 &p) { return p; });
            /* its poles on the axis through its centre along x, off the
               loop; its seam crosses the loop too */
            ts_sphere(&b, rs, [&](const vec3 &p) { return vec3{p.z + rc, p.x, p.y + cz}; });
            ASSERT_EQ(ts_run(&a, &b), 0);
            double worst = 0.0;
            ts_check_on([&](const vec3 &p) { return std::hypot(p.x, p.y) - rc; },
                        [&](const vec3 &p) { return std::hypot(std::hypot(p.x - rc, p.y), p.z - cz) - rs; },
                        [&](const vec3 &p) {
                            return std::hypot(std::hypot(p.x, p.y) - rc,
                                              std::hypot(std::hypot(p.x - rc, p.y), p.z - cz) - rs);
                        },
                        &worst);
            ts_check_loops(1);
            /* the loop: round the axis through the centre along x, the
               point of each direction at radius rc from z found by halving */
            double far = 0.0;
            for (int k = 0; k < 720; k++) {
                double be = 2 * M_PI * k / 720, lo = -M_PI / 2, hi = M_PI / 2;
                auto   at = [&](double al) {
                    return vec3{rc + rs * std::sin(al), rs * std::cos(al) * std::cos(be),
                                cz + rs * std::cos(al) * std::sin(be)};
                };
                for (int it = 0; it < 80; it++) {
                    double m = 0.5 * (lo + hi);
                    vec3   p = at(m);
                    (std::hypot(p.x, p.y) < rc ? lo : hi) = m;
                }
                far = std::fmax(far, ts_to_branches(at(0.5 * (lo + hi))));
            }
            EXPECT_LE(far, 4 * ssi_tol);
            ts_close(&a);
            ts_close(&b);
        }
        {
            SCOPED_TRACE("plane grazing a torus");
            tsurf  a, b;
            double R = s, r = 0.3 * s, x0 = 1.299 * s;
            ts_torus(&a, R, r);
            ts_plane(&b, {x0, -0.5 * s, -0.5 * s}, {0, s, 0}, {0, 0, s});
            ASSERT_EQ(ts_run(&a, &b), 0);
            double worst = 0.0;
            auto   ft = [&](const vec3 &p) { return std::hypot(std::hypot(p.x, p.y) - R, p.z) - r; };
            ts_check_on(ft, [&](const vec3 &p) { return p.x - x0; },
                        [&](const vec3 &p) { return std::hypot(ft(p), p.x - x0); }, &worst);
            ts_check_loops(1);
            double ym = std::sqrt((R + r) * (R + r) - x0 * x0), far = 0.0;
            for (int k = 0; k <= 400; k++) {
                double y = ym * std::sin(M_PI * (k / 400.0 - 0.5));
                double q = std::hypot(x0, y) - R, z = std::sqrt(std::fmax(r * r - q * q, 0.0));
                for (double sg : {-1.0, 1.0})
                    far = std::fmax(far, ts_to_branches({x0, y, sg * z}));
            }
            EXPECT_LE(far, 4 * ssi_tol);
            ts_close(&a);
            ts_close(&b);
        }
    }
}


/* ---- branch points ---- */

/* Two equal cylinders crossing at right angles meet in two ellipses,
** (r cos t, r sin t, +-r sin t), which cross at the branch points
** (+-r, 0, 0) where the cylinders touch: four pieces, each traced from
** branch point to branch point, none twice. */
TEST(SsiRun, SteinmetzPiecesReachTheBranchPoints)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        tsurf     a, b;
        double    r = 0.5 * s;
        ts_cylinder(&a, r, -1.5 * s, 1.5 * s, [](const vec3 &p) { return p; });
        ts_cylinder(&b, r, -1.5 * s, 1.5 * s, [](const vec3 &p) { return vec3{p.x, p.z, p.y}; });
        ASSERT_EQ(ts_run(&a, &b), 0);
        double worst = 0.0;
        auto   fa = [&](const vec3 &p) { return std::hypot(p.x, p.y) - r; };
        auto   fb = [&](const vec3 &p) { return std::hypot(p.x, p.z) - r; };
        ts_check_on(fa, fb,
                    [&](const vec3 &p) { return std::hypot(fa(p), std::fabs(p.y) - std::fabs(p.z)); },
                    &worst);
        EXPECT_EQ(branches.size(), 4u);
        for (size_t k = 0; k < branches.size(); k++) {
            const auto &br = branches[k];
            for (const ssi_rec *e : {&br.front(), &br.back()}) {
                double d = std::hypot(std::fabs(e->point.x) - r, std::hypot(e->point.y, e->point.z));
                EXPECT_LE(d, ssi_tol) << "branch " << k << " ends short of a branch point";
            }
            EXPECT_GT(ts_to_branches(br[br.size() / 2].point, k), 10 * ssi_tol)
                << "branch " << k << " lies on another";
        }
        /* every point of both ellipses lies by the records */
        double far = 0.0;
        for (int k = 0; k < 4000; k++) {
            double t = 2 * M_PI * k / 4000;
            for (double sg : {-1.0, 1.0})
                far = std::fmax(far, ts_to_branches({r * std::cos(t), r * std::sin(t), sg * r * std::sin(t)}));
        }
        EXPECT_LE(far, 4 * ssi_tol);
        ts_close(&a);
        ts_close(&b);
    }
}

/* ---- the curve between its records ---- */

static std::vector<nurbs_curve> ts_curves;
static int ts_to_curve(surf_obj *a, surf_obj *b)
{
    curve_on_surf c;
    std::memset(&c, 0, sizeof c);
    int r = curve_isect_to_entities(a, b, &c);
    if (r == 0)
        ts_curves.push_back(c.curve);
    else
        nurbs_curve_free(&c.curve);
    return 1;
}

/* The run's branches as curves; the worst distance of their points,
** 400 a curve and 8 more a control span, from both surfaces (fa, fb: the
** distance, or a bound above it). */
static double ts_curve_off(tsurf *a, tsurf *b, const std::function<double(const vec3 &)> &fa,
                           const std::function<double(const vec3 &)> &fb)
{
    ts_curves.clear();
    ssi_conv saved = ssi_conv_fns;
    ssi_conv_fns.curves = ts_to_curve;
    ssi_mode_set(SSI_PLAIN);
    int r = ssi_run(&a->obj, &b->obj);
    ssi_conv_fns = saved;
    EXPECT_EQ(r, 0);
    double worst = 0.0;
    for (auto &c : ts_curves) {
        int m = 400 + 8 * (int)c.n;
        for (int i = 0; i <= m; i++) {
            vec3 q[1];
            nurbs_curve_eval(&c, c.t0 + (c.t1 - c.t0) * i / m, 0, q);
            worst = std::fmax(worst, std::fmax(std::fabs(fa(q[0])), std::fabs(fb(q[0]))));
        }
        nurbs_curve_free(&c);
    }
    ts_curves.clear();
    return worst;
}

/* A plane and a sheet with a crease (a double knot) that the branch
** crosses with a corner, and random height-field pairs: every point of the
** curves, not only their records, within SURFINTTOL of both surfaces. The
** heights are exact in x and y (nets at the Greville abscissae), so the
** height gap at a point bounds its distance from a field. */
TEST(IsectCurve, EveryPointOnBothSurfaces)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        {
            SCOPED_TRACE("crease");
            tsurf a, b;
            ts_plane(&a, {-0.5 * s, -0.5 * s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});
            const double gz[5] = {0.0, 0.1, 0.3, -0.2, 0.0};
            auto         g = [&](double x) {
                const double *c = x < 0.5 ? gz : gz + 2;
                double        t = x < 0.5 ? 2 * x : 2 * x - 1;
                return (1 - t) * (1 - t) * c[0] + 2 * t * (1 - t) * c[1] + t * t * c[2];
            };
            std::vector<vec3> net;
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 5; i++)
                    net.push_back({0.25 * i * s, j * s, (0.6 * (j - 0.5) + gz[i]) * s});
            ts_net(&b, 3, 2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 1, 1}, net);
            auto fa = [](const vec3 &p) { return p.z; };
            auto fb = [&](const vec3 &p) { return p.z - (0.6 * (p.y / s - 0.5) + g(p.x / s)) * s; };
            for (int sw = 0; sw < 2; sw++) {
                double off = sw ? ts_curve_off(&b, &a, fb, fa) : ts_curve_off(&a, &b, fa, fb);
                printf("    crease %s: %.3g SURFINTTOL\n", sw ? "first" : "second", off / ssi_tol);
                EXPECT_LE(off, ssi_tol);
            }
            ts_close(&a);
            ts_close(&b);
        }
        std::mt19937 rng(105);
        double       most = 0.0;
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(k);
            tsurf a, b;
            ts_field(&a, 3 + k % 4, rng, s, 0.0);
            ts_field(&b, 2 + k % 5, rng, s, 0.0);
            auto height = [&](tsurf *t, const vec3 &p) {
                vec2 uv{std::clamp(p.x / s, 0.0, 1.0), std::clamp(p.y / s, 0.0, 1.0)};
                vec3 q;
                surf_eval(&t->obj, SURF_Q_POINT, &uv, &q);
                return p.z - q.z;
            };
            double off = ts_curve_off(
                &a, &b, [&](const vec3 &p) { return height(&a, p); },
                [&](const vec3 &p) { return height(&b, p); });
            most = std::fmax(most, off);
            EXPECT_LE(off, ssi_tol);
            ts_close(&a);
            ts_close(&b);
        }
        printf("    random pairs: %.3g SURFINTTOL at most\n", most / ssi_tol);
    }
}

/* ---- crossings at a border ---- */

/* A sheet standing on a plane at 65 or 82 degrees along the line y = 0,
** the plane's border or a line across it: the sheet ends on that line or
** pokes a little past it, so samples' feet lie on a border. The whole line
** is traced, whichever surface comes first, and no branch twice (seeds at
** a sample node, one on either line through it, start one march). */
TEST(SsiRun, CrossingsAlongACommonBorderAreFound)
{
    ts_detect();
    for (double s : SIZES)
        for (double past : {0.0, 0.01})
            for (int sw = 0; sw < 16; sw++) {
                /* each case at one of the angles, the other at the next */
                double deg = ((sw >> 1) + (past > 0) + 1) & 1 ? 82.0 : 65.0;
                SCOPED_TRACE(testing::Message() << s << " " << deg << " " << past << " " << sw);
                tol_scope ts(s);
                tsurf     a, b;
                /* bit 1: the first sheet reaches past the line; bit 2:
                   both bend along it, z = k x^2; bit 3: both bend across
                   it, so the feet on a border lie off the tangent plane */
                double wide = sw & 2 ? 0.37 * s : 0.0, k = sw & 4 ? 0.3 : 0.0;
                double q = sw & 8 ? 0.4 : 0.0;
                double c = std::cos(deg * M_PI / 180), sn = std::sin(deg * M_PI / 180);
                double ya[3] = {-wide, 0.5 * (s - wide), s}, qa[3] = {wide * wide / s, -wide, s};
                double t0 = -past * s, tb[3] = {t0, 0.5 * (t0 + s), s}, qb[3] = {t0 * t0 / s, t0, s};
                std::vector<vec3> na, nb;
                for (int j = 0; j < 3; j++)
                    for (int i = 0; i < 3; i++) {
                        double x = 0.5 * i * s, z = (i == 1 ? -k : k) * s * 0.25;
                        na.push_back({x, ya[j], z + q * qa[j]});
                        nb.push_back({x, -tb[j] * c + q * qb[j] * sn, z + tb[j] * sn + q * qb[j] * c});
                    }
                ts_net(&a, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, na);
                ts_net(&b, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, nb);
                ASSERT_EQ(sw & 1 ? ts_run(&b, &a) : ts_run(&a, &b), 0);
                /* the line: (x, 0, k (x - s/2)^2 / s) */
                auto fc = [&](const vec3 &p) {
                    double x = p.x / s - 0.5;
                    return std::hypot(p.y, p.z - k * x * x * s);
                };
                double worst = 0.0;
                ts_check_on(fc, fc, fc, &worst);
                /* the whole line by the records, from end to end, and no
                   branch longer than a step on the others */
                double far = 0.0, lo = s, hi = 0.0;
                for (int m = 0; m <= 400; m++) {
                    double x = s * m / 400, xm = x / s - 0.5;
                    far = std::fmax(far, ts_to_branches({x, 0, k * xm * xm * s}));
                }
                EXPECT_LE(far, 4 * ssi_tol);
                for (size_t n = 0; n < branches.size(); n++) {
                    const auto &br = branches[n];
                    double      off = 0.0, len = 0.0;
                    for (size_t i = 0; i < br.size(); i++) {
                        lo = std::fmin(lo, br[i].point.x);
                        hi = std::fmax(hi, br[i].point.x);
                        off = std::fmax(off, ts_to_branches(br[i].point, n));
                        if (i)
                            len += ts_gap(br[i - 1], br[i]);
                    }
                    if (len > surf_max_step) {
                        EXPECT_GT(off, 10 * ssi_tol) << "branch " << n << " lies on the others";
                    }
                }
                EXPECT_LE(lo, ssi_tol);
                EXPECT_GE(hi, s - ssi_tol);
                ts_close(&a);
                ts_close(&b);
            }
}

/* The record polyline of random height-field pairs: the step control keeps
** its chords within 2 SURFINTTOL (a little more where the curvature
** changes within a step) of the curve, found beside each chord's middle as
** the zero of the heights' difference along the chord's normal in x, y. */
TEST(SsiRun, RecordChordsFollowTheCurve)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope    ts(s);
        std::mt19937 rng(1050);
        double       most = 0.0;
        int          over = 0;
        for (int k = 0; k < 20; k++) {
            tsurf a, b;
            ts_field(&a, 3 + k % 4, rng, s, 0.0);
            ts_field(&b, 2 + k % 5, rng, s, 0.0);
            ASSERT_EQ(ts_run(&a, &b), 0);
            auto diff = [&](double x, double y) {
                vec2 uv{std::clamp(x / s, 0.0, 1.0), std::clamp(y / s, 0.0, 1.0)};
                vec3 pa, pb;
                surf_eval(&a.obj, SURF_Q_POINT, &uv, &pa);
                surf_eval(&b.obj, SURF_Q_POINT, &uv, &pb);
                return pa.z - pb.z;
            };
            double worst = 0.0;
            for (auto &br : branches)
                for (size_t i = 1; i < br.size(); i++) {
                    const vec3 &p = br[i - 1].point, &q = br[i].point;
                    double      cx = q.x - p.x, cy = q.y - p.y, cl = std::hypot(cx, cy);
                    if (cl < 4 * ssi_tol)
                        continue;
                    double mx = 0.5 * (p.x + q.x), my = 0.5 * (p.y + q.y);
                    double nx = -cy / cl, ny = cx / cl, lim = 0.25 * cl, best = lim;
                    /* the nearest sign change along the normal, either way */
                    for (double sg : {-1.0, 1.0}) {
                        double d0 = diff(mx, my), prev = 0.0;
                        for (int m = 1; m <= 200; m++) {
                            double t = lim * m / 200, d = diff(mx + sg * t * nx, my + sg * t * ny);
                            if ((d > 0) != (d0 > 0) || d0 == 0.0) {
                                best = std::fmin(best, d0 == 0.0 ? 0.0 : 0.5 * (t + prev));
                                break;
                            }
                            prev = t;
                        }
                    }
                    worst = std::fmax(worst, best);
                }
            most = std::fmax(most, worst);
            over += worst > 3 * ssi_tol;
            ts_close(&a);
            ts_close(&b);
        }
        printf("    chords: %.3g SURFINTTOL at most, %d of 20 pairs past 3\n", most / ssi_tol, over);
        EXPECT_EQ(over, 0);
    }
}

/* The seed search finds the same seeds, at the same parameters, on the
** same pairs at every size: which sample edges it tries does not hang on
** a length. Two unit directions' cosine taken against SURFINTTOL let more
** edges through at 1e3 (the crossing cylinders); a fixed cosine alone
** dropped the edges with an end on the other surface there (fields 1, 2),
** whose direction is no unit. */
TEST(SsiSeeds, SearchScalesWithThePart)
{
    ts_detect();
    std::vector<std::vector<double>> found[3];
    for (int si = 0; si < 3; si++) {
        double s = SIZES[si];
        SCOPED_TRACE(s);
        tol_scope    ts(s);
        std::mt19937 rng(1051);
        for (int k = 0; k < 12; k++) {
            tsurf a, b;
            if (k < 10) {
                ts_field(&a, 3 + k % 4, rng, s, 0.0);
                ts_field(&b, 2 + k % 5, rng, s, 0.0);
            } else {
                /* crossing cylinders; a sphere through a plane */
                ts_cylinder(&a, 0.5 * s, -1.5 * s, 1.5 * s, [](const vec3 &p) { return p; });
                if (k == 10)
                    ts_cylinder(&b, 0.45 * s, -1.5 * s, 1.5 * s,
                                [](const vec3 &p) { return vec3{p.x + 0.1 * p.z, p.z, p.y}; });
                else
                    ts_plane(&b, {-s, -s, -0.3 * s}, {2 * s, 0, 0}, {0, 2 * s, 0.5 * s});
            }
            ssi_seed_list list;
            ASSERT_EQ(ssi_seed_list_init(&list, 13, 13), 0);
            double r[4];
            surf_param_range(&a.obj, r);
            for (int i = 0; i < 13; i++) {
                list.us[i] = r[0] + (r[2] - r[0]) * i / 12;
                list.vs[i] = r[1] + (r[3] - r[1]) * i / 12;
            }
            list.flags |= SSI_LIST_LINES;
            vec2 uva{0, 0}, uvb{0, 0};
            ASSERT_EQ(ssi_seed_search(&a.obj, &b.obj, &uva, &uvb, &list), 0);
            std::vector<double> f;
            for (uint32_t i = 0; i < list.count; i++) {
                f.push_back(list.seeds[i].uv1[0]);
                f.push_back(list.seeds[i].uv1[1]);
            }
            found[si].push_back(f);
            ssi_seed_list_free(&list);
            ts_close(&a);
            ts_close(&b);
        }
    }
    for (int si : {0, 2})
        for (size_t k = 0; k < found[1].size(); k++) {
            SCOPED_TRACE(testing::Message() << SIZES[si] << " pair " << k);
            ASSERT_EQ(found[si][k].size(), found[1][k].size());
            for (size_t i = 0; i < found[1][k].size(); i++)
                EXPECT_NEAR(found[si][k][i], found[1][k][i], 1e-4);
        }
}

/* Creases crossed at shallow angles: a sheet z = a (y - y0) + g(x) whose
** g has a corner at the double knot x = c (sides' slopes kL, kR), cut by a
** plane that may have a crease of its own along y = cA (its slope jumps by
** m there); the branch turns a corner on the sheet's crease. Every point
** of the curves within SURFINTTOL of both surfaces (the height gap bounds
** the distance), whichever surface comes first, at three sizes. */
TEST(IsectCurve, CornersAtCreasesStayOnBothSurfaces)
{
    ts_detect();
    struct crease_case {
        double c, cA, a, y0, kL, kR, m;
    };
    const crease_case cases[] = {
        {0.62, 0.45, 0.455, 0.40, -2.45, -2.35, 0.0},   /* a kink the same way */
        {0.38, 0.55, 0.203, 0.55, 1.81, 1.18, 0.0},
        {0.50, 0.40, 0.081, 0.60, -0.64, -2.43, 0.99},  /* both creased, shallow */
        {0.45, 0.60, 0.272, 0.35, 1.51, 1.91, 0.0},
        {0.55, 0.50, 0.150, 0.50, 2.20, -1.60, 0.0},    /* a fold: the branch turns back */
        {0.40, 0.35, 0.060, 0.45, -1.20, 2.80, 0.70},
        {0.50, 0.45, 0.050, 0.50, 2.50, -2.50, 0.0},
        {0.45, 0.50, 0.100, 0.45, -2.80, 0.60, 0.90},
        {0.58, 0.42, 0.030, 0.52, 0.80, 2.90, 0.50},
        {0.679, 0.602, 0.165, 0.415, 1.61, -0.46, 0.52},  /* traced from a seed on the crease */
        {0.461, 0.304, 0.299, 0.459, 1.46, -2.38, 0.0},    /* a march that ends on the crease */
    };
    for (double s : SIZES)
        for (const crease_case &k : cases) {
            SCOPED_TRACE(testing::Message() << "size " << s << " crease " << k.c << " slopes " << k.kL << " " << k.kR);
            tol_scope ts(s);
            tsurf     A, B;
            double    ya[5] = {0, k.cA / 2, k.cA, (k.cA + 1) / 2, 1};
            double    za[5] = {0, 0, 0, k.m * (1 - k.cA) / 4, k.m * (1 - k.cA) / 2};
            std::vector<vec3> na, nb;
            for (int j = 0; j < 5; j++)
                for (int i = 0; i < 2; i++)
                    na.push_back({i * s, ya[j] * s, (za[j] - 0.02) * s});
            ts_net(&A, 2, 3, {0, 0, 1, 1}, {0, 0, 0, k.cA, k.cA, 1, 1, 1}, na);
            double xb[5] = {0, k.c / 2, k.c, (k.c + 1) / 2, 1};
            double gz[5] = {-k.kL * k.c + 0.1, -k.kL * k.c / 2, 0, k.kR * (1 - k.c) / 2, k.kR * (1 - k.c) - 0.1};
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 5; i++)
                    nb.push_back({xb[i] * s, j * s, (k.a * (j - k.y0) + gz[i]) * s});
            ts_net(&B, 3, 2, {0, 0, 0, k.c, k.c, 1, 1, 1}, {0, 0, 1, 1}, nb);
            /* the height gap over the slope's secant: the distance from
               the tangent plane under the point (the sheet is steep) */
            auto height = [&](tsurf *t, const vec3 &p) {
                vec2 uv{std::clamp(p.x / s, 0.0, 1.0), std::clamp(p.y / s, 0.0, 1.0)};
                vec3 q, su, sv;
                surf_eval(&t->obj, SURF_Q_POINT, &uv, &q);
                surf_eval(&t->obj, SURF_Q_DU, &uv, &su);
                surf_eval(&t->obj, SURF_Q_DV, &uv, &sv);
                double hx = su.z / su.x, hy = sv.z / sv.y;
                return (p.z - q.z) / std::sqrt(1 + hx * hx + hy * hy);
            };
            auto fa = [&](const vec3 &p) { return height(&A, p); };
            auto fb = [&](const vec3 &p) { return height(&B, p); };
            for (int sw = 0; sw < 2; sw++) {
                double off = sw ? ts_curve_off(&B, &A, fb, fa) : ts_curve_off(&A, &B, fa, fb);
                EXPECT_LE(off, ssi_tol) << (sw ? "sheet first: " : "plane first: ") << off / ssi_tol << " SURFINTTOL";
            }
            ts_close(&A);
            ts_close(&B);
        }
}
