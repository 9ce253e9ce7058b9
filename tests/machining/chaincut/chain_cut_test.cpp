/*
** chain_cut_test.cpp -- the multi-axis cut along curves on a surface, on an
** exact cylinder (rational quadratic around, straight along) with arcs of
** its rows as curves carrying hand-written tables of 20 and 16 bytes: every
** written point is the surface point under the curve plus (r + a) N, the
** axis lies in the plane of N and the parameter direction d with
** axis . N = sin a; reversed walks, the table cursor, curves off the
** surface and the chain that stops at them.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "exchange/motion_read.h"
#include "machining/cyl_arcs.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "machining/ma_curve.h"
#include "store_env.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

static std::vector<int> errors;
int msg_error_args(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 256));

namespace {

constexpr double SIZES[3] = {1e-3, 1.0, 1e3};
std::string tpath(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("/tmp/qx_chaincut_") + t->name() + "_" + std::to_string(getpid()) + "_" + name;
}

void set_text(char *out, size_t size, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.6g", v);
    std::snprintf(out, size, "%.*s", (int)size - 1, t);
}

struct scene {
    double s, R, H;
    uint32_t surface;
    surf_obj obj{};
};

/* A cylinder of radius R about Z from z 0 to H: u the angle's quarter arcs
** on 0..4, v along Z on 0..1; normal outwards. */
void make_cylinder(scene *sc, double s)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    sc->s = s;
    sc->R = 2 * s;
    sc->H = 3 * s;
    sc->surface = cyl_store(sc->R, sc->H, [](double c, double sn, double h) { return vec3{c, sn, h}; }, 0);
    ASSERT_NE(sc->surface, 0u);
    std::memset(&sc->obj, 0, sizeof sc->obj);
    ASSERT_EQ(surf_load_at(&sc->obj, sc->surface), 0);
    ASSERT_EQ(surf_open(&sc->obj), 0);
}

/* The half of the row at height z (u 0..2) as a stored curve whose
** parameter is the surface's u, with a table of n entries naming owner on
** side 0; wide: 20-byte entries carrying the parameter. */
uint32_t make_arc(const scene &sc, double z, uint32_t owner, int n, bool wide)
{
    uint32_t c = cyl_half_store(sc.R, z, z / sc.H, [](double x, double y, double h) { return vec3{x, y, h}; }, owner, n,
                                wide, false, 0);
    EXPECT_NE(c, 0u);
    return c;
}

struct ma_move {
    vec3 p, a;
};

/* Multi-axis cutting moves of a file (feeds 101, the plunge 111 onto the
** first point): point and axis. */
std::vector<ma_move> feed_moves(const std::string &path, std::vector<motion_rec> *all = nullptr)
{
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    std::vector<ma_move> out;
    for (const motion_rec &m : recs)
        if ((m.code == 101 || m.code == 111) && m.f.size() >= 6)
            out.push_back({{m.f[0], m.f[1], m.f[2]}, {m.f[3], m.f[4], m.f[5]}});
    if (all)
        *all = recs;
    return out;
}

/* One run of the cut over the entities given, into a file. */
struct cut_run {
    double angle = 90, ball = 0.25, allow = 0.05;
    int rotary = 0;
    bool tip = false;           /* the file holds the tip, as a tool programmed there writes it */
};

std::string run_cut(scene &sc, const cut_run &c, const std::vector<std::pair<uint32_t, int>> &curves,
                    int *rc, bool as_chain = false)
{
    const double s = sc.s;
    tool_set_geometry(c.ball * s, c.ball * s, c.allow * s, 0);
    set_text(cut_params.tolerance, sizeof cut_params.tolerance, 1e-4 * s);
    set_text(cut_params.clearance, sizeof cut_params.clearance, 10 * s);
    nc_tilt_set(c.angle);
    nc_axis_mode_set(7, c.rotary);
    std::string path = tpath("cut.inc");
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    if (c.tip)
        mfile_depth_set(c.ball * s);
    tp_stream *st = tp_open_default(4, nullptr);
    tp_setup_from_params(st, 1);
    if (as_chain) {
        EXPECT_EQ(chain_begin(4, 0, 2, nullptr), 0);
        EXPECT_EQ(chain_new_record(0), 0);
        for (size_t k = 0; k < curves.size(); k++) {
            chain_set_elem_count((uint32_t)k);
            chain_elem_put(&curves[k].first, curves[k].second, 0, (uint32_t)k);
        }
        chain_set_elem_count((uint32_t)curves.size());
        chain_rec_at(0)->count = (uint16_t)curves.size();
        *rc = ma_chain_cut_chain(&sc.obj, st, 0);
        chain_end();
    } else {
        *rc = 0;
        for (const auto &cv : curves)
            if ((*rc = ma_chain_cut_curve(&sc.obj, st, cv.first, cv.second)) != 0)
                break;
        tp_end_pass(st);
    }
    tp_close(st);
    mfile_finish();
    mfile_depth_clear();
    nc_axis_mode_set(0, 0);
    return path;
}

/* Point and axis against the closed form at the move's angle on the
** cylinder: radius R + r + a, height z, axis sin a N + cos a d. */
void check_moves(const scene &sc, const cut_run &c, const std::vector<ma_move> &mv, double z, const vec3 &dz)
{
    const double s = sc.s, off = (c.ball + c.allow) * s, tol = 4e-6 * s * 10;
    const double a = c.angle * M_PI / 180;
    ASSERT_GT(mv.size(), 8u);
    for (const ma_move &m : mv) {
        double phi = std::atan2(m.p.y, m.p.x);
        EXPECT_NEAR(std::hypot(m.p.x, m.p.y), sc.R + off, tol);
        EXPECT_NEAR(m.p.z, z, tol);
        vec3 N = {std::cos(phi), std::sin(phi), 0};
        /* the u direction reversed: against the angle */
        vec3 d = dz.x == 0 && dz.y == 0 && dz.z == 0 ? vec3{std::sin(phi), -std::cos(phi), 0} : dz;
        vec3 e = {std::sin(a) * N.x + std::cos(a) * d.x, std::sin(a) * N.y + std::cos(a) * d.y,
                  std::sin(a) * N.z + std::cos(a) * d.z};
        EXPECT_NEAR(m.a.x, e.x, 1e-5);
        EXPECT_NEAR(m.a.y, e.y, 1e-5);
        EXPECT_NEAR(m.a.z, e.z, 1e-5);
        EXPECT_NEAR(m.a.x * N.x + m.a.y * N.y + m.a.z * N.z, std::sin(a), 1e-5);
    }
}

/* The cut along an arc of 17 points at height 1.2 s round the cylinder of
** size s: its feed moves. */
static std::vector<ma_move> cylinder_arc_cut(scene &sc, double s, bool wide, const cut_run &c, int *rc)
{
    make_cylinder(&sc, s);
    uint32_t arc = make_arc(sc, 1.2 * s, sc.surface, 17, wide);
    return feed_moves(run_cut(sc, c, {{arc, 0}}, rc));
}

TEST(ChainCut, PointsAndAxisOnTheCylinder)
{
    for (double s : SIZES)
        for (bool wide : {true, false})
            for (double angle : {90.0, 60.0, 0.0}) {
                SCOPED_TRACE(testing::Message() << "size " << s << " wide " << wide << " angle " << angle);
                scene sc;
                const double z = 1.2 * s;
                cut_run c;
                c.angle = angle;
                int rc = -1;
                errors.clear();
                std::vector<ma_move> mv = cylinder_arc_cut(sc, s, wide, c, &rc);
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(errors.empty());
                check_moves(sc, c, mv, z, {0, 0, 0});
                /* the walk runs the arc from angle 0 to pi */
                EXPECT_NEAR(std::atan2(mv.front().p.y, mv.front().p.x), 0.0, 1e-4);
                EXPECT_NEAR(std::fabs(std::atan2(mv.back().p.y, mv.back().p.x)), M_PI, 1e-4);
                surf_close(&sc.obj);
            }
}

/* The tip written: the ball's radius down each point's own axis from the
** centre the closed form gives, while the tilted axis turns along the arc. */
TEST(ChainCut, TipDownEachPointsOwnAxis)
{
    for (double s : SIZES)
        for (double angle : {60.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << "size " << s << " angle " << angle);
            scene sc;
            const double z = 1.2 * s;
            cut_run c;
            c.angle = angle;
            c.tip = true;
            int rc = -1;
            std::vector<ma_move> mv = cylinder_arc_cut(sc, s, true, c, &rc);
            EXPECT_EQ(rc, 0);
            for (ma_move &m : mv)
                m.p = {m.p.x + c.ball * s * m.a.x, m.p.y + c.ball * s * m.a.y, m.p.z + c.ball * s * m.a.z};
            check_moves(sc, c, mv, z, {0, 0, 0});
            surf_close(&sc.obj);
        }
}

/* Every move between two points stays within the tolerance of the ball's
** exact contact: the chord between centres on the offset circle of radius
** R + r + a sinks below it by at most the tolerance, for a small and a
** large ball (the offset circle bends less than the curve under it). */
TEST(ChainCut, ChordsWithinToleranceOfTheContact)
{
    for (double s : SIZES)
        for (double ball : {0.25, 1.0})
            for (double angle : {90.0, 60.0}) {
                SCOPED_TRACE(testing::Message() << "size " << s << " ball " << ball << " angle " << angle);
                scene sc;
                cut_run c;
                c.ball = ball;
                c.angle = angle;
                int rc = -1;
                std::vector<ma_move> mv = cylinder_arc_cut(sc, s, true, c, &rc);
                EXPECT_EQ(rc, 0);
                ASSERT_GT(mv.size(), 8u);
                const double rho = sc.R + (c.ball + c.allow) * s, tol = 1e-4 * s;
                double worst = 0;
                for (size_t k = 1; k < mv.size(); k++) {
                    const vec3 &a = mv[k - 1].p, &b = mv[k].p;
                    for (int j = 1; j < 8; j++) {
                        double f = j / 8.0;
                        double x = a.x + f * (b.x - a.x), y = a.y + f * (b.y - a.y);
                        worst = std::fmax(worst, rho - std::hypot(x, y));
                    }
                }
                EXPECT_LE(worst, tol * (1 + 1e-6));
                /* and not needlessly fine: the steps use most of it */
                EXPECT_GT(worst, 0.2 * tol);
                surf_close(&sc.obj);
            }
}

/* Direction bit 1 tilts towards v (along Z): against it, or with it when
** the v reversal bit 3 is set. */
TEST(ChainCut, DirectionBitsTiltTowardsV)
{
    for (double s : SIZES) {
        struct {
            uint32_t bits;
            vec3 d;
        } cases[] = {{2, {0, 0, -1}}, {2 | 8, {0, 0, 1}}, {4, {0, 0, 0}}};
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << "size " << s << " bits " << k.bits);
            scene sc;
            make_cylinder(&sc, s);
            ASSERT_EQ(surf_set_flags(&sc.obj, k.bits), 0);
            uint32_t arc = make_arc(sc, 2 * s, sc.surface, 9, true);
            cut_run c;
            c.angle = 30;
            int rc = -1;
            std::vector<ma_move> mv = feed_moves(run_cut(sc, c, {{arc, 0}}, &rc));
            EXPECT_EQ(rc, 0);
            if (k.bits == 4) {
                /* u reversal bit: d along the angle */
                for (ma_move &m : mv)
                    m.a = {m.a.x, m.a.y, m.a.z};
                const double a = 30 * M_PI / 180;
                for (const ma_move &m : mv) {
                    double phi = std::atan2(m.p.y, m.p.x);
                    EXPECT_NEAR(m.a.x, std::sin(a) * std::cos(phi) - std::cos(a) * std::sin(phi), 1e-5);
                    EXPECT_NEAR(m.a.y, std::sin(a) * std::sin(phi) + std::cos(a) * std::cos(phi), 1e-5);
                }
            } else {
                check_moves(sc, c, mv, 2 * s, k.d);
            }
            surf_close(&sc.obj);
        }
    }
}

/* A reversed element is walked from its end; the cursor reads the table
** backwards as the parameter falls. */
TEST(ChainCut, ReversedElementWalksFromItsEnd)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        scene sc;
        make_cylinder(&sc, s);
        uint32_t arc = make_arc(sc, 1.5 * s, sc.surface, 33, false);
        cut_run c;
        int rc = -1;
        std::vector<ma_move> mv = feed_moves(run_cut(sc, c, {{arc, 1}}, &rc));
        EXPECT_EQ(rc, 0);
        check_moves(sc, c, mv, 1.5 * s, {0, 0, 0});
        EXPECT_NEAR(std::fabs(std::atan2(mv.front().p.y, mv.front().p.x)), M_PI, 1e-4);
        EXPECT_NEAR(std::atan2(mv.back().p.y, mv.back().p.x), 0.0, 1e-4);
        /* the cursor directly */
        curve_obj cv;
        std::memset(&cv, 0, sizeof cv);
        ASSERT_EQ(curve_load_at(&cv, arc), 0);
        ASSERT_EQ(curve_open(&cv), 0);
        curve_link_head l;
        ASSERT_EQ(bnd_link_load(&l, arc, 1), 33u);
        ma_chain_table tb = {&l, 0, 33, 0};
        ma_chain_uv_reset(&cv);
        uint32_t prev = 1000;
        for (int k = 64; k >= 0; k--) {
            double t = 2.0 * k / 64;
            vec2 uv;
            vec3 p;
            ASSERT_EQ(ma_chain_uv_at(&sc.obj, &cv, t, &tb, &uv, &p), 0);
            EXPECT_NEAR(uv.x, t, 1e-6);
            EXPECT_NEAR(uv.y, 0.5, 1e-6);
            EXPECT_LE(ma_chain_cursor(), prev);
            prev = ma_chain_cursor();
            EXPECT_LE(ma_chain_cursor() * 2.0 / 32, t + 1e-9);
        }
        EXPECT_EQ(prev, 0u);
        curve_close(&cv);
        surf_close(&sc.obj);
    }
}

/* A curve naming another surface, or none, is refused with a message and
** nothing written for it; in a chain it ends the chain there and what was
** cut before it stays. */
TEST(ChainCut, CurveOffTheSurfaceEndsTheChain)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        scene sc;
        make_cylinder(&sc, s);
        uint32_t first = make_arc(sc, 0.5 * s, sc.surface, 9, true);
        uint32_t off = make_arc(sc, 1.5 * s, sc.surface + 8, 9, true);
        uint32_t after = make_arc(sc, 2.5 * s, sc.surface, 9, true);
        cut_run c;
        int rc = 0;
        errors.clear();
        std::vector<ma_move> mv = feed_moves(run_cut(sc, c, {{off, 0}}, &rc));
        EXPECT_EQ(rc, -1);
        EXPECT_TRUE(mv.empty());
        EXPECT_EQ(errors, std::vector<int>{MA_CHAIN_MSG_OFF});
        errors.clear();
        mv = feed_moves(run_cut(sc, c, {{first, 0}, {off, 0}, {after, 0}}, &rc, true));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errors, std::vector<int>{MA_CHAIN_MSG_OFF});
        ASSERT_FALSE(mv.empty());
        for (const ma_move &m : mv)
            EXPECT_NEAR(m.p.z, 0.5 * s, 4e-5 * s);
        /* a chain of two good curves cuts both, the second after the first */
        mv = feed_moves(run_cut(sc, c, {{first, 0}, {after, 1}}, &rc, true));
        EXPECT_EQ(rc, 0);
        ASSERT_FALSE(mv.empty());
        EXPECT_NEAR(mv.front().p.z, 0.5 * s, 4e-5 * s);
        EXPECT_NEAR(mv.back().p.z, 2.5 * s, 4e-5 * s);
        surf_close(&sc.obj);
    }
}

/* Rotary mode 4 bends the axis onto the rotary axis as the cut menu's
** service does. */
TEST(ChainCut, RotaryModeFourBendsTheAxis)
{
    const double s = 1.0;
    scene sc;
    make_cylinder(&sc, s);
    vec3 p = {0, 0, 0}, dir = {1, 0, 0};   /* across the tool axis */
    ASSERT_EQ(nc_axis_point_dir_set(&p, &dir), 0);
    uint32_t arc = make_arc(sc, 1.0, sc.surface, 9, true);
    cut_run c;
    c.angle = 45;
    c.rotary = 4;
    int rc = -1;
    std::vector<ma_move> mv = feed_moves(run_cut(sc, c, {{arc, 0}}, &rc));
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(mv.empty());
    for (const ma_move &m : mv) {
        /* the tool stays on the surface normal's offset */
        EXPECT_NEAR(std::hypot(m.p.x, m.p.y), sc.R + (c.ball + c.allow) * s, 4e-5 * s);
        double phi = std::atan2(m.p.y, m.p.x);
        const double a = 45 * M_PI / 180;
        vec3 e = {std::sin(a) * std::cos(phi) + std::cos(a) * std::sin(phi),
                  std::sin(a) * std::sin(phi) - std::cos(a) * std::cos(phi), 0};
        nc_axis_mode_set(7, 4);
        nc_rotary_axis_adjust(&e, nullptr);
        nc_axis_mode_set(0, 0);
        EXPECT_NEAR(m.a.x, e.x, 1e-5);
        EXPECT_NEAR(m.a.y, e.y, 1e-5);
        EXPECT_NEAR(m.a.z, e.z, 1e-5);
    }
    surf_close(&sc.obj);
}

/* Rotary mode 3: the 4-axis service gives the axis, square to the rotary
** axis and through it from the tool's offset point, for a ball. */
TEST(ChainCut, RotaryModeThreeAxisSquareToTheRotaryAxis)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        scene sc;
        make_cylinder(&sc, s);
        vec3 p = {0, 0, 0}, dir = {1, 0, 0};
        ASSERT_EQ(nc_axis_point_dir_set(&p, &dir), 0);
        uint32_t arc = make_arc(sc, 1.0 * s, sc.surface, 9, true);
        cut_run c;
        c.rotary = 3;
        int rc = -1;
        std::vector<ma_move> mv = feed_moves(run_cut(sc, c, {{arc, 0}}, &rc));
        EXPECT_EQ(rc, 0);
        ASSERT_GT(mv.size(), 8u);
        for (const ma_move &m : mv) {
            EXPECT_NEAR(m.a.x, 0.0, 1e-5);
            EXPECT_NEAR(std::hypot(m.a.y, m.a.z), 1.0, 1e-5);
            /* along the line from the rotary axis to the point */
            double r = std::hypot(m.p.y, m.p.z);
            ASSERT_GT(r, 0.0);
            EXPECT_NEAR(m.a.y * m.p.y / r + m.a.z * m.p.z / r, 1.0, 1e-5);
        }
        surf_close(&sc.obj);
    }
}

}  // namespace

namespace {

/* How deep a tool reaches into the solid cylinder of radius R about the Y
** axis from y 0 to H: the tool's corner centres on a disc of radius d
** about c square to the unit axis a, each with its ball of radius r, and
** a shank of radius d + r above them (as spheres up its axis, three tool
** radii long). Below 0 where the tool is clear of it. The disc comes
** nearest the cylinder's axis on its rim, or where its plane's nearest
** point to that axis lies inside it. */
double cyl_y_depth(double R, double H, const vec3 &c, const vec3 &a, double d, double r)
{
    auto sd = [&](const vec3 &q) {
        const double dr = std::hypot(q.x, q.z) - R, dy = std::fmax(-q.y, q.y - H);
        if (dr > 0 || dy > 0)
            return std::hypot(std::fmax(dr, 0.0), std::fmax(dy, 0.0));
        return std::fmax(dr, dy);
    };
    vec3 e1 = std::fabs(a.x) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
    const double k = e1.x * a.x + e1.y * a.y + e1.z * a.z;
    e1 = {e1.x - k * a.x, e1.y - k * a.y, e1.z - k * a.z};
    const double l = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
    e1 = {e1.x / l, e1.y / l, e1.z / l};
    const vec3 e2 = {a.y * e1.z - a.z * e1.y, a.z * e1.x - a.x * e1.z, a.x * e1.y - a.y * e1.x};
    auto at = [&](double u, double v) {
        return vec3{c.x + u * e1.x + v * e2.x, c.y + u * e1.y + v * e2.y, c.z + u * e1.z + v * e2.z};
    };
    double worst = r - sd(c);
    if (d > 0) {
        for (int j = 0; j < 1440; j++) {
            const double t = 2 * M_PI * j / 1440;
            worst = std::fmax(worst, r - sd(at(d * std::cos(t), d * std::sin(t))));
        }
        /* the least squares of (c + u e1 + v e2) across Y: the shortest (u, v) */
        const double p11 = e1.x * e1.x + e1.z * e1.z, p12 = e1.x * e2.x + e1.z * e2.z,
                     p22 = e2.x * e2.x + e2.z * e2.z;
        const double b1 = -(e1.x * c.x + e1.z * c.z), b2 = -(e2.x * c.x + e2.z * c.z);
        const double mid = 0.5 * (p11 + p22), half = std::hypot(0.5 * (p11 - p22), p12);
        const double big = mid + half, small = mid - half;
        double u = 0, v = 0;
        if (small > 1e-12 * big) {
            const double det = p11 * p22 - p12 * p12;
            u = (p22 * b1 - p12 * b2) / det;
            v = (p11 * b2 - p12 * b1) / det;
        } else if (big > 0) {
            double vx = p12, vy = big - p11;
            if (std::hypot(vx, vy) < 1e-12)
                vx = big - p22, vy = p12;
            const double n = std::hypot(vx, vy), w = (vx * b1 + vy * b2) / (n * n * big);
            u = vx * w;
            v = vy * w;
        }
        if (std::hypot(u, v) <= d)
            worst = std::fmax(worst, r - sd(at(u, v)));
    }
    const double rho = d + r, len = 3 * rho;
    for (double h = rho; h <= len + 1e-12 * len; h += 0.25 * rho)
        worst = std::fmax(worst, rho - sd({c.x + h * a.x, c.y + h * a.y, c.z + h * a.z}));
    return worst;
}

}  // namespace

/* The cylinder lying along Y, a half row from its top down its side to
** its bottom cut with the axis tilted 75 and 90 degrees from the walk,
** ball and bull-nose, programmed at the corner's centre and at the tip,
** walked down (the last leave under the cylinder, the axis leaning down
** and out) and up (the first approach there): every move of the file,
** rapids, approach and leave included, sampled along its line with the
** axis turned between its ends, keeps the tool's exact shape out of the
** solid cylinder; the leave and the approach run along the tool axis at
** the part and reach the clearance above it. */
TEST(ChainCut, FirstApproachAndLastLeaveStayOutOfTheCylinder)
{
    struct tool_row {
        const char *name;
        double corner, radius;
        bool tip;
    } tools[] = {{"ball", 0.25, 0.25, false}, {"ball at its tip", 0.25, 0.25, true},
                 {"bull-nose", 0.1, 0.25, false}, {"bull-nose at its tip", 0.1, 0.25, true}};
    for (double s : SIZES)
        for (const tool_row &t : tools)
            for (double angle : {75.0, 90.0})
                for (int rev : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "size " << s << " " << t.name << " angle " << angle
                                                    << (rev ? " walked up" : " walked down"));
                    db_header_new();
                    db_reset_end(DSN_HEADER_SIZE);
                    db_clear();
                    ent_index_reset();
                    ent_index_resume();
                    const double R = 1 * s, H = 3 * s, tol = 1e-4 * s, clear = 10 * s;
                    auto place = [](double c, double sn, double h) { return vec3{sn, h, c}; };
                    scene sc;
                    sc.s = s;
                    sc.R = R;
                    sc.H = H;
                    sc.surface = cyl_store(R, H, place, 0);
                    ASSERT_NE(sc.surface, 0u);
                    ASSERT_EQ(surf_load_at(&sc.obj, sc.surface), 0);
                    ASSERT_EQ(surf_open(&sc.obj), 0);
                    uint32_t arc = cyl_half_store(R, 1.5 * s, 0.5, place, sc.surface, 33, true, false, 0);
                    ASSERT_NE(arc, 0u);
                    tool_set_geometry(t.corner * s, t.radius * s, 0, t.tip ? 0 : 1);
                    set_text(cut_params.tolerance, sizeof cut_params.tolerance, tol);
                    set_text(cut_params.clearance, sizeof cut_params.clearance, clear);
                    nc_tilt_set(angle);
                    nc_axis_mode_set(7, 0);
                    std::string path = tpath("leave.inc");
                    ASSERT_EQ(mfile_create(path.c_str(), "wb"), 1);
                    if (t.tip)
                        mfile_depth_set(t.corner * s);
                    tp_stream *st = tp_open_default(4, nullptr);
                    ASSERT_NE(st, nullptr);
                    tp_setup_from_params(st, 1);
                    ASSERT_EQ(chain_begin(4, 0, 2, nullptr), 0);
                    ASSERT_EQ(chain_new_record(0), 0);
                    chain_set_elem_count(0);
                    chain_elem_put(&arc, rev, 0, 0);
                    chain_set_elem_count(1);
                    chain_rec_at(0)->count = 1;
                    errors.clear();
                    EXPECT_EQ(ma_chain_cut_chain(&sc.obj, st, 0), 0);
                    chain_end();
                    tp_close(st);
                    mfile_finish();
                    mfile_depth_clear();
                    nc_axis_mode_set(0, 0);
                    nc_tilt_set(0);
                    EXPECT_TRUE(errors.empty());
                    std::vector<motion_rec> recs;
                    std::string why;
                    ASSERT_TRUE(read_motion(path, &recs, &why)) << why;
                    std::remove(path.c_str());
                    std::vector<ma_move> mv;
                    std::vector<int> code;
                    for (const motion_rec &m : recs)
                        if (m.code >= 100 && m.code < 200 && m.f.size() >= 6) {
                            vec3 a = {m.f[3], m.f[4], m.f[5]};
                            const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
                            mv.push_back({{m.f[0], m.f[1], m.f[2]}, {a.x / l, a.y / l, a.z / l}});
                            code.push_back(m.code - 100);
                        }
                    ASSERT_GT(mv.size(), 10u);
                    const double r = t.corner * s, d = (t.radius - t.corner) * s;
                    auto centre = [&](const ma_move &m) {
                        return t.tip ? vec3{m.p.x + r * m.a.x, m.p.y + r * m.a.y, m.p.z + r * m.a.z} : m.p;
                    };
                    double worst = -1e300;
                    size_t at = 0;
                    for (size_t i = 0; i + 1 < mv.size(); i++) {
                        const vec3 A = centre(mv[i]), B = centre(mv[i + 1]);
                        const double len = std::sqrt((B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y) +
                                                     (B.z - A.z) * (B.z - A.z));
                        const int n = std::max(8, std::min(2000, (int)std::ceil(len / (0.01 * s))));
                        for (int k = 0; k <= n; k++) {
                            const double f = (double)k / n;
                            vec3 ax = {mv[i].a.x * (1 - f) + mv[i + 1].a.x * f, mv[i].a.y * (1 - f) + mv[i + 1].a.y * f,
                                       mv[i].a.z * (1 - f) + mv[i + 1].a.z * f};
                            const double l = std::sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
                            ax = {ax.x / l, ax.y / l, ax.z / l};
                            const vec3 c = {A.x + f * (B.x - A.x), A.y + f * (B.y - A.y), A.z + f * (B.z - A.z)};
                            const double g = cyl_y_depth(R, H, c, ax, d, r);
                            if (g > worst) {
                                worst = g;
                                at = i;
                            }
                        }
                    }
                    EXPECT_LE(worst, 1.05 * tol + 4e-7 * 3 * H)
                        << "move " << at << " of " << mv.size() << " code " << code[at + 1] << " from "
                        << mv[at].p.x << " " << mv[at].p.y << " " << mv[at].p.z << " to " << mv[at + 1].p.x << " "
                        << mv[at + 1].p.y << " " << mv[at + 1].p.z;
                    /* the file begins and ends at the clearance, a rapid each */
                    EXPECT_EQ(code.front(), 0);
                    EXPECT_EQ(code.back(), 0);
                    EXPECT_NEAR(mv.front().p.z, clear, 1e-6 * clear);
                    EXPECT_NEAR(mv.back().p.z, clear, 1e-6 * clear);
                    /* the tool comes onto its first cut and off its last one
                    ** along its axis: the move before the first feed and
                    ** after the last run along the axis held */
                    size_t f0 = 0, f1 = 0;
                    for (size_t i = 0; i < code.size(); i++)
                        if (code[i] == 1) {
                            f1 = i;
                            if (!f0)
                                f0 = i;
                        }
                    ASSERT_GT(f0, 1u);
                    ASSERT_LT(f1 + 1, mv.size());
                    auto along = [&](const ma_move &from, const ma_move &to) {
                        vec3 w = {to.p.x - from.p.x, to.p.y - from.p.y, to.p.z - from.p.z};
                        const double l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
                        return (w.x * from.a.x + w.y * from.a.y + w.z * from.a.z) / l;
                    };
                    /* the plunge (111) ends on the first cut; before it the rapid
                    ** that comes down the axis */
                    size_t plunge = f0;
                    while (plunge > 0 && code[plunge] != 11)
                        plunge--;
                    ASSERT_GT(plunge, 0u);
                    EXPECT_NEAR(std::fabs(along(mv[plunge - 1], mv[plunge])), 1.0, 1e-6);
                    EXPECT_NEAR(along(mv[f1], mv[f1 + 1]), 1.0, 1e-6);
                    surf_close(&sc.obj);
                }
}
