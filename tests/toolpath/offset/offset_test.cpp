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

namespace {

class env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        hook_init();
        ASSERT_EQ(plat_headless_open(640, 480), 0);
    }
};
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new env);

constexpr double PI = std::numbers::pi;

/* A source loop of points (lines) in a fresh grid. */
bucket_loop *make_loop(bucket_ctx *g, const std::vector<vec3> &pts, double d, uint32_t flags = 0)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, d);
    for (const vec3 &p : pts)
        bucket_add_point(g, &p, flags & 1);
    bucket_loop_mark_closed(g);
    return L;
}

bucket_ctx *grid()
{
    bucket_ctx *g = bucket_create(1e-8);
    bucket_set_cell(g, 1.0, 1.0);
    return g;
}

struct elem_view {
    bool arc;
    vec3 p, q;
    arc_rec a;
    uint32_t flags;
};

std::vector<elem_view> elems(bucket_loop *L)
{
    std::vector<elem_view> v;
    for (bucket_node *n = L->first; n && n->next; n = n->next)
        v.push_back({(n->flags & BKN_ARC) != 0, n->p, n->next->p, n->arc, n->flags});
    return v;
}

/* ---- this file's own geometry ---- */

double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, L2 = dx * dx + dy * dy;
    double t = L2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

/* Dense samples of an element: lines by fraction, arcs by true angle. */
std::vector<vec3> samples(const elem_view &e, int n)
{
    std::vector<vec3> s;
    for (int i = 0; i <= n; i++) {
        double t = (double)i / n;
        if (!e.arc) {
            s.push_back({e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0});
        } else {
            double ang = t * e.a.sweep, sgn = e.a.n.z >= 0 ? 1 : -1;
            double a0 = std::atan2(e.a.s.y, e.a.s.x) + sgn * ang;
            s.push_back({e.a.c.x + e.a.r * std::cos(a0), e.a.c.y + e.a.r * std::sin(a0), 0});
        }
    }
    return s;
}

double poly_area(const std::vector<vec3> &p)
{
    double A = 0;
    for (size_t i = 0; i + 1 < p.size(); i++)
        A += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return A / 2;
}

/* ---- collecting the cleaned pieces ---- */

bucket_ctx *g_copy;
void put_pt(int what, const vec3 *p, uint32_t)
{
    if (what == 1 && g_copy->open_cur)
        bucket_add_point(g_copy, p, 0);
}
void put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t)
{
    if (g_copy->open_cur)
        bucket_add_arc(g_copy, a, s, e, 0);
}

struct result {
    std::vector<std::vector<elem_view>> pieces;
    std::vector<bool> closed;
};

/* Offsets a line profile by d (side by the sign) with corner arcs and cleans it
** the way the contour does, the profile as check geometry. */
result offset_clean(const std::vector<vec3> &prof, double d)
{
    int side = d < 0;
    bucket_ctx *src = grid(), *out = grid(), *chk = grid();
    g_copy = grid();
    bucket_loop *L = make_loop(src, prof, d);
    make_loop(chk, prof, d, (uint32_t)side);
    bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(o2d_offset_loop(out, nullptr, L, 0, side, 0, -1, 0), 0);
    bucket_loop *raw = out->open_cur;
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".0001");
    tp_stream *s = tp_open(TP_RAW, nullptr, put_pt, put_arc);
    result r;
    ofs_clean_begin();
    for (int guard = 0; guard < 100; guard++) {
        bucket_begin_loop(g_copy, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        int rc = ofs_clean(out, g_copy, chk, s, raw, 0, 1, std::fabs(d));
        bucket_loop *cl = g_copy->open_cur;
        if (rc != 0 && cl->first) {
            r.pieces.push_back(elems(cl));
            r.closed.push_back((cl->flags & BKL_CLOSED) != 0);
        }
        if (rc != 1)
            break;
    }
    ofs_clean_end();
    tp_close(s);
    bucket_free(src);
    bucket_free(out);
    bucket_free(chk);
    bucket_free(g_copy);
    return r;
}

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

/* The tables are the classification's: spot rows. */
TEST(OffsetClean, Tables)
{
    EXPECT_EQ(ofs_tab_mill[0x00], 0x26);
    EXPECT_EQ(ofs_tab_mill[0x15], 0x38);
    EXPECT_EQ(ofs_tab_turn[0x16], 0x10);
    EXPECT_EQ(ofs_tab_tangent[0x36], 0x32);
    EXPECT_EQ(ofs_tab_tangent[0x20], 0x06);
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
