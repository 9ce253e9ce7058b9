/*
** extrude_test.cpp -- extrusions at three sizes: every surface point is its
** profile point moved along the vector by 0 to L, caps lie in the profile's
** plane and in its translate with the holes of the profile, and the length
** is floored at 1e-8 with its sign (0 giving -1e-8).
*/
#include <gtest/gtest.h>

#include "curves/n_chain.h"
#include "curves/n_derat.h"
#include "flat_fix.h"
#include "flat_loops.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "surfaces/surfgen2_extrude.h"

namespace {

/* Profiles as chains, swept by the vector: the surfaces stored. */
std::vector<uint32_t> ex_sweep(const std::vector<fs_loop> &loops, const vec3 &v)
{
    /* the command keeps arcs exact */
    int keep = rational_mode_get();
    rational_mode_set(1);
    uint32_t first = db_end();
    fs_chain(loops);
    nurbs_curve *c = nullptr;
    EXPECT_EQ(surf_chains_to_curves(&c, chain_count(), NURBS_CHAIN_SCALE | NURBS_CHAIN_REMOVE), 0);
    surf_extrude_curves(c, chain_count(), &v);
    nurbs_curves_free(chain_count(), c);
    efree_any(c);
    rational_mode_set(keep);
    return fs_records(ENT_NURBS_SURF, first);
}

vec3 ex_at(surf_obj *s, double u, double v)
{
    vec2 uv{u, v};
    vec3 p;
    surf_eval(s, SURF_Q_POINT, &uv, &p);
    return p;
}

} // namespace

/* The floor keeps the sign; zero goes down. */
TEST(Extrude, LengthFlooredWithItsSign)
{
    const vec3 dir{0.6, 0, 0.8};
    const struct {
        int n;
        double length, want;
    } cases[] = {{1, 0.0, -1e-8}, {2, 5e-9, 1e-8}, {3, -2e-9, -1e-8}, {4, 2.5, 2.5}, {5, -1e-8, -1e-8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 v;
        surf_extrude_vector(&dir, c.length, &v);
        EXPECT_DOUBLE_EQ(v.x, 0.6 * c.want);
        EXPECT_DOUBLE_EQ(v.y, 0.0);
        EXPECT_DOUBLE_EQ(v.z, 0.8 * c.want);
    }
}

/* A circle and an open two-line profile swept along an oblique vector:
** S(u, v1) - S(u, v0) is the vector, S(u, v) - S(u, v0) runs along it by
** 0 to L, and S(u, v0) lies on the profile. */
TEST(Extrude, SurfacePointsAreProfilePointsMovedAlongTheVector)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        fl_fresh();
        fs_frame f = fs_tilted(s);
        fs_loop circle = fs_circle(f, 0, 0, s);
        fs_loop corner;
        vec3 a = fs_at(f, 2 * s, 0), b = fs_at(f, 3 * s, 0), c = fs_at(f, 3 * s, 1.5 * s);
        corner.handles = {ent_new_line(&a, &b), ent_new_line(&b, &c)};
        corner.dist = [=](double x, double y) {
            double d1 = std::hypot(std::max({2 * s - x, x - 3 * s, 0.0}), y);
            double d2 = std::hypot(x - 3 * s, std::max({-y, y - 1.5 * s, 0.0}));
            return std::min(d1, d2);
        };
        const double L = 2.5 * s;
        vec3 dir{0.3, -0.4, 0.866}, v;
        v3_unit(&dir);
        surf_extrude_vector(&dir, L, &v);
        std::vector<uint32_t> surfs = ex_sweep({circle, corner}, v);
        chain_end();
        ASSERT_EQ(surfs.size(), 2u);
        const fs_loop *prof[2] = {&circle, &corner};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k);
            surf_obj so;
            fs_open_surface(&so, surfs[(size_t)k]);
            double r[4];
            surf_param_range(&so, r);
            double worst_vec = 0, worst_on = 0, worst_side = 0;
            for (int i = 0; i <= 40; i++) {
                double u = r[0] + (r[2] - r[0]) * i / 40;
                vec3 p0 = ex_at(&so, u, r[1]), p1 = ex_at(&so, u, r[3]), d;
                v3_sub(&d, &p0, &p1);
                worst_vec = std::max({worst_vec, std::fabs(d.x - v.x), std::fabs(d.y - v.y), std::fabs(d.z - v.z)});
                vec3 q = fs_local(f, p0);
                worst_on = std::max(worst_on, std::hypot(prof[k]->dist(q.x, q.y), q.z));
                for (int j = 1; j < 4; j++) {
                    vec3 pj = ex_at(&so, u, r[1] + (r[3] - r[1]) * j / 4), e, x;
                    v3_sub(&e, &p0, &pj);
                    v3_cross(&x, &e, &dir);
                    double along = v3_dot(&e, &dir);
                    worst_side = std::max(worst_side, v3_len(&x));
                    EXPECT_GE(along, -1e-9 * s);
                    EXPECT_LE(along, L + 1e-9 * s);
                }
            }
            EXPECT_LE(worst_vec, 1e-9 * s);
            EXPECT_LE(worst_on, 1e-9 * s);
            EXPECT_LE(worst_side, 1e-9 * s);
            surf_close(&so);
        }
        EXPECT_TRUE(fl_errors.empty());
    }
}

/* A square with a round hole, capped by each choice: the caps lie in the
** profile's plane, in its translate by the vector, or in both, each with
** the hole; an open arc beside them gets no cap. */
TEST(Extrude, CapsInBothPlanesWithTheHole)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        const struct {
            int caps;
            std::vector<double> heights;   /* of the caps along the normal, in units of n.v */
        } cases[] = {{EXTRUDE_CAP_START, {0}}, {EXTRUDE_CAP_END, {1}}, {EXTRUDE_CAP_BOTH, {0, 1}}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.caps);
            fl_fresh();
            fs_frame f = fs_tilted(s);
            std::vector<fs_loop> loops = {fs_rect(f, 0, 0, 4 * s, 3 * s), fs_circle(f, 2 * s, 1.5 * s, s),
                                          fs_circle(f, 8 * s, 0, s, 0, 2.0)};
            vec3 dir{0.2, 0.5, 0.84}, v;
            v3_unit(&dir);
            surf_extrude_vector(&dir, 2 * s, &v);
            uint32_t first = db_end();
            fs_chain(loops);
            surf_extrude_caps(c.caps, &v, 2 * s);
            chain_end();
            std::vector<uint32_t> caps = fs_records(ENT_NURBS_SURF, first);
            ASSERT_EQ(caps.size(), c.heights.size());
            double nv = v3_dot(&f.n, &v);
            for (size_t k = 0; k < caps.size(); k++) {
                surf_obj so;
                fs_open_surface(&so, caps[k]);
                vec3 p = ex_at(&so, 0, 0);
                EXPECT_NEAR(fs_local(f, p).z, c.heights[k] * nv, 1e-9 * s);
                std::vector<uint32_t> trims;
                for (uint32_t t : fs_records(ENT_NURBS_CURVE, first))
                    if (fl_get32(ent_curve_link(t) + 2) == caps[k])
                        trims.push_back(t);
                ASSERT_EQ(trims.size(), 2u);
                /* the loops moved with the cap */
                vec3 shift{v.x * c.heights[k], v.y * c.heights[k], v.z * c.heights[k]};
                fs_frame g{{f.o.x + shift.x, f.o.y + shift.y, f.o.z + shift.z}, f.e1, f.e2, f.n};
                fs_loop rect = fs_rect(g, 0, 0, 4 * s, 3 * s), hole{{}, loops[1].dist};
                EXPECT_LE(fs_trim_off_loop(trims[0], &so, g, rect), 4e-4 * s);
                EXPECT_LE(fs_trim_off_loop(trims[1], &so, g, hole), 4e-4 * s);
                surf_close(&so);
            }
        }
    }
}

/* A length of 0 sweeps by -1e-8 along the direction: a surface of that
** height, its far row the profile moved back by the floor. */
TEST(Extrude, LengthZeroSweepsBackByTheFloor)
{
    fl_fresh();
    fs_frame f = fs_tilted(1.0);
    vec3 v;
    surf_extrude_vector(&f.n, 0.0, &v);
    std::vector<uint32_t> surfs = ex_sweep({fs_circle(f, 0, 0, 1)}, v);
    chain_end();
    ASSERT_EQ(surfs.size(), 1u);
    surf_obj so;
    fs_open_surface(&so, surfs[0]);
    double r[4];
    surf_param_range(&so, r);
    for (int i = 0; i <= 8; i++) {
        double u = r[0] + (r[2] - r[0]) * i / 8;
        vec3 p0 = ex_at(&so, u, r[1]), p1 = ex_at(&so, u, r[3]), d;
        v3_sub(&d, &p0, &p1);
        EXPECT_NEAR(v3_dot(&d, &f.n), -1e-8, 1e-14);
        EXPECT_NEAR(std::hypot(fs_local(f, p0).x, fs_local(f, p0).y), 1.0, 1e-12);
    }
    surf_close(&so);
}
