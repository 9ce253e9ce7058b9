/*
** offset_test.cpp -- offset elements, the offset generator and the clean-up
** of offset loops: the worked cases as tables, and the offset property on
** random convex profiles measured with this file's own distance code.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "framework/evt.h"
#include "framework/mem.h"
#include "plat_headless.h"
#include "toolpath/c2d.h"
#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/tp.h"

#include "offset_fix.h"

namespace {

class env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        hook_init();
        ASSERT_EQ(plat_headless_open(1024, 768), 0);
    }
    /* the fonts the offset pictures load go with the layer */
    void TearDown() override { plat_shutdown(); }
};
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new env);

constexpr double PI = std::numbers::pi;

using namespace ofx;

}  // namespace

/* Elements: preparation of lines and arcs. */
TEST(OffsetElem, Prep)
{
    struct C {
        int n;
        const char *what;
        bool arc;
        double nz, d;
        int rc;
        double r_want;
        bool collapsed;
    };
    const C cases[] = {
        {1, "line d=-0.5 moves right", false, 0, -0.5, 0, 0, false},
        {2, "ccw arc r=1 d=1 collapses", true, 1, 1, 0, 0, true},
        {3, "cw arc r=1 d=1 grows to 2", true, -1, 1, 0, 2, false},
        {4, "ccw arc r=1 d=-1 grows to 2", true, 1, -1, 0, 2, false},
    };
    for (const C &c : cases) {
        o2d_elem e;
        std::memset(&e, 0, sizeof e);
        if (!c.arc) {
            e.flags = O2D_LINE;
            e.start = {0, 0, 0};
            e.end = {4, 0, 0};
            ASSERT_EQ(o2d_line_prep(&e, c.d), c.rc) << c.n;
            EXPECT_NEAR(e.start.y, -0.5, 1e-12) << c.n;
            EXPECT_NEAR(e.n0.y, -1, 1e-12) << c.n;   /* toward the offset side */
        } else {
            e.flags = O2D_ARC;
            e.arc = {{0, 0, 0}, {0, 0, c.nz}, {1, 0, 0}, PI / 2, 1};
            ASSERT_EQ(o2d_arc_prep(&e, c.d), c.rc) << c.n;
            EXPECT_EQ((e.flags & O2D_COLLAPSED) != 0, c.collapsed) << c.n;
            if (!c.collapsed) {
                EXPECT_NEAR(e.arc.r, c.r_want, 1e-12) << c.n;
            }
            double dist = std::hypot(e.start.x, e.start.y);
            EXPECT_NEAR(dist, std::fabs(1 - (c.nz > 0 ? c.d : -c.d)), 1e-12) << c.n;
        }
    }
}

/* The square of side 10: outward with quarter arcs, inward sharp. */
TEST(OffsetLoop, Square)
{
    const std::vector<vec3> cw = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}};
    struct C {
        int n;
        double d;
        int side;
        int arcs;
        double lo, hi;   /* box of the loop */
    };
    const C cases[] = {{1, 1, 0, 4, -1, 11}, {2, -1, 1, 0, 1, 9}};
    for (const C &c : cases) {
        bucket_ctx *src = grid(), *out = grid();
        bucket_loop *L = make_loop(src, cw, c.d);
        bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(o2d_offset_loop(out, nullptr, L, 0, c.side, 0, -1, 0), 0) << c.n;
        int arcs = 0;
        double lo = 1e9, hi = -1e9;
        for (const elem_view &e : elems(out->open_cur)) {
            if (e.flags & 0x40)
                continue;   /* the join back to the source */
            if (e.arc) {
                arcs++;
                EXPECT_NEAR(e.a.r, 1, 1e-9) << c.n;
                EXPECT_NEAR(e.a.sweep, PI / 2, 1e-9) << c.n;
            }
            for (const vec3 &p : samples(e, 8)) {
                lo = std::min({lo, p.x, p.y});
                hi = std::max({hi, p.x, p.y});
            }
        }
        EXPECT_EQ(arcs, c.arcs) << c.n;
        EXPECT_NEAR(lo, c.lo, 1e-9) << c.n;
        EXPECT_NEAR(hi, c.hi, 1e-9) << c.n;
        bucket_free(src);
        bucket_free(out);
    }
}

/* The sweep test made once for many points answers as the one-off test:
** both directions, short, long and whole-turn sweeps, points on, inside and
** just past either end, at three sizes. */
TEST(Contour2d, PreparedSweepAnswersAsTheOneOff)
{
    const double save = c2d_eps;
    struct A {
        double s_ang, sweep, nz;
    } arcs[] = {{0.3, 0.4, 1}, {0.3, 0.4, -1}, {2.0, 3.5, 1}, {-1.0, 3.5, -1},
                {1.0, 2 * PI - 1e-9, 1}, {0.0, PI / 2, 1}, {PI, PI / 2, -1}};
    for (double size : {1e-3, 1.0, 1e3}) {
        c2d_eps = c2d_eps_for(size, 1e-4 * size);
        for (const A &t : arcs) {
            arc_rec a = {{0.3 * size, -0.2 * size, 0}, {0, 0, t.nz},
                         {size * std::cos(t.s_ang), size * std::sin(t.s_ang), 0}, t.sweep, size};
            double e_ang = t.s_ang + t.nz * t.sweep;
            vec3 e = {a.c.x + size * std::cos(e_ang), a.c.y + size * std::sin(e_ang), 0};
            c2d_sweep sw;
            c2d_sweep_make(&sw, &a, &e);
            int n_in = 0;
            for (int k = -400; k <= 400; k++) {
                /* near either end directions, then round the whole circle */
                double ang = k < -200 ? t.s_ang + (k + 300) * 1e-9
                           : k > 200  ? e_ang + (k - 300) * 1e-9
                                      : k * PI / 200;
                double rr = size * (1 + 1e-3 * (k % 3));
                vec3 p = {a.c.x + rr * std::cos(ang), a.c.y + rr * std::sin(ang), 0};
                int want = c2d_in_sweep(&a, nullptr, &e, &p);
                ASSERT_EQ(c2d_sweep_has(&sw, &a, &p), want) << size << " " << t.s_ang << " " << k;
                n_in += want;
            }
            EXPECT_GT(n_in, 0);
            EXPECT_EQ(c2d_sweep_has(&sw, &a, &a.c), 0);   /* the centre */
        }
    }
    c2d_eps = save;
}

/* Point-to-element distances and the clamped arc step. */
TEST(Contour2d, Distances)
{
    ray l = {{0, 0, 0}, {1, 0, 0}};
    vec3 s = {0, 0, 0}, e = {1, 0, 0}, p = {1.5, 0, 0}, x;
    double d2, f;
    c2d_pt_seg_dist(&d2, &f, &x, &p, &l, &s, &e, 1e-4);
    EXPECT_EQ(f, 1);
    EXPECT_NEAR(d2, 0.25, 1e-15);
    /* a point on the far side of the circle, outside the sweep: the nearer end */
    arc_rec a = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, PI / 2, 1};
    vec3 as = {1, 0, 0}, ae = {0, 1, 0}, q = {-0.9, -0.1, 0};
    c2d_pt_arc_dist(&d2, &f, &x, &q, &a, &as, &ae, 1e-4);
    EXPECT_EQ(f, 1);
    EXPECT_NEAR(d2, 0.81 + 1.21, 1e-12);
    vec3 near_end = {-1e-5, 1, 0};
    EXPECT_EQ(c2d_in_sweep(&a, &as, &ae, &near_end), 1);
    /* an arc far below the tolerance: its two ends, never a NaN step */
    struct C {
        double r, sweep, tol;
        int want;
    };
    const C steps[] = {{1e-6, PI, 1e-3, 1}, {1, PI, 1, 2}, {1, PI / 2, 1 - std::cos(PI / 8), 2}};
    for (const C &c : steps)
        EXPECT_EQ(c2d_arc_steps(c.r, c.sweep, c.tol), c.want) << c.r;
}

/* The offset property on random convex profiles, outward with corner arcs:
** every sampled point at |d| within the tolerance, one closed piece, and the
** area A + P d + pi d^2. */
TEST(OffsetClean, RandomConvexOutward)
{
    std::mt19937 rng(2512);
    std::uniform_real_distribution<double> U(0, 1);
    const double tol = 1e-4 + 1e-6;
    int checked = 0;
    for (int k = 0; k < 60; k++) {
        int n = 3 + (int)(U(rng) * 9);
        std::vector<double> ang;
        for (int i = 0; i < n; i++)
            ang.push_back(U(rng) * 2 * PI);
        std::sort(ang.begin(), ang.end());
        double R = 1 + 9 * U(rng);
        std::vector<vec3> prof;
        for (double t : ang)
            prof.push_back({R * std::cos(t), R * std::sin(t), 0});
        /* drop points too close to the previous one */
        std::vector<vec3> p2;
        for (const vec3 &p : prof)
            if (p2.empty() || std::hypot(p.x - p2.back().x, p.y - p2.back().y) > 1e-2)
                p2.push_back(p);
        if (p2.size() < 3)
            continue;
        p2.push_back(p2[0]);
        double A = poly_area(p2), P = 0;
        for (size_t i = 0; i + 1 < p2.size(); i++)
            P += std::hypot(p2[i + 1].x - p2[i].x, p2[i + 1].y - p2[i].y);
        double d = 0.01 + 3 * U(rng);
        /* counter-clockwise: outward is to the right */
        result r = offset_clean(p2, -d);
        ASSERT_EQ(r.pieces.size(), 1u) << "profile " << k;
        double area = 0;
        for (const elem_view &e : r.pieces[0]) {
            std::vector<vec3> sm = samples(e, 64);
            for (const vec3 &q : sm) {
                double m = 1e300;
                for (size_t i = 0; i + 1 < p2.size(); i++)
                    m = std::min(m, seg_dist(q, p2[i], p2[i + 1]));
                ASSERT_GE(m, d - tol) << "gouge, profile " << k;
                ASSERT_LE(m, d + tol) << "too far, profile " << k;
            }
            area += poly_area(sm);
        }
        /* the chord areas of the sampled arcs are below 2 pi d (d theta)^2 / 12 */
        double want = A + P * d + PI * d * d;
        EXPECT_NEAR(area, want, want * 1e-3) << "profile " << k;
        checked++;
    }
    EXPECT_GT(checked, 40);
}

/* Stand-ins for the pick buffer and the candidate display that the line
** helpers of the kernel read. */
#include "database/pick.h"
#include "surfaces/cand.h"
const pick_buf *pick_buf_top() { return nullptr; }
