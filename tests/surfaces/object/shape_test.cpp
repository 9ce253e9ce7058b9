/* Rational sphere, cylinder and torus through the surface object, stored
** and in memory, at three sizes: points on the shape, radial normals
** (reversed by attribute bit 0), normal curvatures; offsets of the sphere,
** the radial tool term under a tilted axis and the evaluation hook. */
#include <random>

#include "env.h"
#include "toolpath/tool_axis.h"

namespace {

struct shape_case {
    int n;
    const char *name;
    nurbs_surf (*make)(double sc);
    /* distance of P from the shape (0 on it), outward unit normal, normal
    ** curvatures along u and v, at the shape's size sc */
    double (*off)(const vec3 &P, double sc);
    vec3 (*normal)(const vec3 &P, double sc);
    double (*ku)(const vec3 &P, double sc);
    double (*kv)(const vec3 &P, double sc);
    double v_lo, v_hi;     /* latitudes clear of the poles */
};

const vec3 SPH_C = {1, 2, 3};   /* sphere centre, in sizes */

nurbs_surf sphere(double sc) { return make_sphere(sc, vmul(SPH_C, sc)); }
double sphere_off(const vec3 &P, double sc) { return vdist(P, vmul(SPH_C, sc)) - sc; }
vec3 sphere_n(const vec3 &P, double sc) { return vunit(vsub(P, vmul(SPH_C, sc))); }
double sphere_k(const vec3 &, double sc) { return 1 / sc; }

nurbs_surf cylinder(double sc) { return make_cylinder(sc, 3 * sc); }
double cyl_off(const vec3 &P, double sc) { return std::hypot(P.x, P.y) - sc; }
vec3 cyl_n(const vec3 &P, double) { return vunit({P.x, P.y, 0}); }
double cyl_ku(const vec3 &, double sc) { return 1 / sc; }
double zero_k(const vec3 &, double) { return 0; }

/* tube radius sc about a circle of radius 3 sc */
nurbs_surf torus(double sc) { return make_torus(3 * sc, sc); }
double tor_off(const vec3 &P, double sc) { return std::hypot(std::hypot(P.x, P.y) - 3 * sc, P.z) - sc; }
vec3 tor_n(const vec3 &P, double sc)
{
    double rho = std::hypot(P.x, P.y);
    vec3 C = {3 * sc * P.x / rho, 3 * sc * P.y / rho, 0};
    return vunit(vsub(P, C));
}
double tor_ku(const vec3 &P, double sc)
{
    double c = (std::hypot(P.x, P.y) - 3 * sc) / sc;   /* cosine of the tube angle */
    return c / (3 * sc + sc * c);
}
double tor_kv(const vec3 &, double sc) { return 1 / sc; }

const shape_case SHAPES[] = {
    {1, "sphere", sphere, sphere_off, sphere_n, sphere_k, sphere_k, 0.1, 1.9},
    {2, "cylinder", cylinder, cyl_off, cyl_n, cyl_ku, zero_k, 0.0, 1.0},
    {3, "torus", torus, tor_off, tor_n, tor_ku, tor_kv, 0.0, 4.0},
};

}  // namespace

TEST_F(Design, ShapesPointsNormalsCurvatures)
{
    std::mt19937 rng(3);
    for (double sc : SCALES)
        for (const shape_case &c : SHAPES) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(sc);
            nurbs_surf s = c.make(sc);
            surf_obj objs[2];
            open_at(&objs[0], store_surf(&s));
            open_mem(&objs[1], &s);
            std::uniform_real_distribution<double> ru(0, 4), rv(c.v_lo, c.v_hi);
            for (surf_obj &o : objs)
                for (int rev = 0; rev < 2; rev++) {
                    ASSERT_EQ(surf_set_flags(&o, (uint32_t)rev), 0);
                    double sign = rev ? -1 : 1;
                    for (int i = 0; i < 40; i++) {
                        double u = ru(rng), v = rv(rng);
                        int rc = 1;
                        vec3 P = ev(&o, SURF_Q_POINT, u, v, &rc);
                        ASSERT_EQ(rc, 0);
                        EXPECT_NEAR(c.off(P, sc), 0, 1e-12 * sc);
                        vec3 N = ev(&o, SURF_Q_NORMAL, u, v, &rc), W = vmul(c.normal(P, sc), sign);
                        EXPECT_EQ(rc, 0);
                        EXPECT_LT(vdist(N, W), 1e-10);
                        vec2 uv{u, v};
                        double ku = surf_normal_curvature(&o, 0, &uv), kv = surf_normal_curvature(&o, 1, &uv);
                        EXPECT_NEAR(ku, sign * c.ku(P, sc), 1e-9 / sc);
                        EXPECT_NEAR(kv, sign * c.kv(P, sc), 1e-9 / sc);
                    }
                }
            surf_close(&objs[0]);
            surf_close(&objs[1]);
            nurbs_surf_free(&s);
        }
}

/* The sphere offset by d is the sphere of radius R + d, its normal the
** base normal and its curvature 1 / (R + d); the offset partials are the
** base ones stretched by (R + d) / R. */
TEST_F(Design, SphereOffsets)
{
    std::mt19937 rng(11);
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = sphere(sc);
        surf_obj o;
        open_at(&o, store_surf(&s));
        std::uniform_real_distribution<double> ru(0, 4), rv(0.2, 1.8);
        for (double d : {0.3 * sc, -0.4 * sc}) {
            ASSERT_EQ(surf_set_offset(&o, d, 0, 0), 0);
            for (int i = 0; i < 20; i++) {
                double u = ru(rng), v = rv(rng);
                vec3 P = ev(&o, SURF_Q_POINT, u, v), B = ev(&o, SURF_Q_BASE | SURF_Q_POINT, u, v);
                EXPECT_NEAR(vdist(P, vmul(SPH_C, sc)), sc + d, 1e-12 * sc);
                vec3 N = ev(&o, SURF_Q_NORMAL, u, v);
                EXPECT_LT(vdist(N, sphere_n(B, sc)), 1e-10);
                vec2 uv{u, v};
                EXPECT_NEAR(surf_normal_curvature(&o, 0, &uv), 1 / (sc + d), 1e-8 / sc);
                EXPECT_NEAR(surf_normal_curvature(&o, 0x10 | 1, &uv), 1 / sc, 1e-8 / sc);
                for (int q : {SURF_Q_DU, SURF_Q_DV}) {
                    vec3 D = ev(&o, q, u, v), Db = ev(&o, SURF_Q_BASE | q, u, v);
                    vec3 want = vmul(Db, (sc + d) / sc);
                    EXPECT_LT(vdist(D, want), 1e-3 * vlen(want)) << vlen(D) << " " << vlen(Db) << " q " << q << " d " << d;
                }
                vec3 D2 = ev(&o, SURF_Q_DUU, u, v), D2b = ev(&o, SURF_Q_BASE | SURF_Q_DUU, u, v);
                EXPECT_LT(vdist(D2, vmul(D2b, 1 + d / sc)), 1e-9 * vlen(D2b));
                /* the caller's key survives the offset partials */
                EXPECT_EQ(o.cache->u, u);
                EXPECT_EQ(o.cache->v, v);
            }
        }
        surf_close(&o);
        nurbs_surf_free(&s);
    }
}

/* Offsets with a tool radius term: e = r2 - r1 > 0 moves the point by e
** along the part of the normal square to the tool axis, here tilted; with
** e <= 0 the point is P + d N exactly. */
TEST_F(Design, RadialTermUnderATiltedAxis)
{
    vec3 keep_axis, keep_second;
    tool_axis_get(&keep_axis, &keep_second);
    vec3 axis = vunit({0.3, -0.2, 1});
    tool_axis_set(&axis, nullptr);
    std::mt19937 rng(5);
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = sphere(sc);
        surf_obj o;
        open_mem(&o, &s);
        struct {
            int n;
            double d, r1, r2;
            int radial;
        } cases[] = {
            {1, 0.2, 0.1, 0.5, 1},
            {2, -0.1, 0.0, 0.3, 1},
            {3, 0.2, 0.5, 0.5, 0},    /* e = 0: none */
            {4, 0.2, 0.6, 0.5, 0},    /* e < 0: none */
            {5, 0.0, 0.0, 0.4, 1},    /* the radial term alone */
        };
        std::uniform_real_distribution<double> ru(0, 4), rv(0.2, 1.8);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            ASSERT_EQ(surf_set_offset(&o, c.d * sc, c.r1 * sc, c.r2 * sc), 0);
            EXPECT_EQ(o.flags & SURF_OFFSET, (uint32_t)SURF_OFFSET);
            for (int i = 0; i < 20; i++) {
                double u = ru(rng), v = rv(rng);
                vec3 P = ev(&o, SURF_Q_POINT, u, v), B = ev(&o, SURF_Q_BASE | SURF_Q_POINT, u, v);
                vec3 N = sphere_n(B, sc), want = vadd(B, vmul(N, c.d * sc));
                vec3 w = vsub(N, vmul(axis, vdot(N, axis)));
                if (c.radial && vlen(w) > 0.5)
                    want = vadd(want, vmul(vunit(w), (c.r2 - c.r1) * sc));
                else if (c.radial)
                    continue;   /* the term is left out where it is tiny */
                EXPECT_LT(vdist(P, want), 1e-12 * sc);
            }
        }
        /* d and r2 both zero: the offset stays off, nothing cached is lost */
        surf_set_offset(&o, 0, 0, 0);
        EXPECT_EQ(o.flags & SURF_OFFSET, 0u);
        surf_set_offset(&o, 0, 5 * sc, 0);
        EXPECT_EQ(o.flags & SURF_OFFSET, 0u);
        double d, r1, r2;
        EXPECT_EQ(surf_get_offset(&o, &d, &r1, &r2), -1);
        EXPECT_EQ(d, 0);
        surf_close(&o);
        nurbs_surf_free(&s);
    }
    tool_axis_set(&keep_axis, vlen(keep_second) > 0 ? &keep_second : nullptr);
}

/* The evaluation hook runs once per key, before the first offset result,
** also when the key was made by a base query: an offset set by the hook
** is the one the offset point is computed with. */
namespace {
int hook_calls;
double hook_d;
int offset_hook(surf_obj *o, const vec2 *uv)
{
    hook_calls++;
    surf_set_offset(o, hook_d * (1 + uv->y), 0, 0);
    return 0;
}
}  // namespace

TEST_F(Design, HookRunsBeforeTheOffsetSet)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = sphere(sc);
        surf_obj o;
        open_mem(&o, &s);
        surf_set_offset(&o, 0.1 * sc, 0, 0);
        hook_d = 0.1 * sc;
        hook_calls = 0;
        ASSERT_EQ(surf_set_eval_hook(&o, offset_hook), 0);
        ev(&o, SURF_Q_BASE | SURF_Q_POINT, 1.0, 0.5);   /* base first: no hook */
        EXPECT_EQ(hook_calls, 0);
        vec3 P = ev(&o, SURF_Q_POINT, 1.0, 0.5);
        EXPECT_EQ(hook_calls, 1);
        EXPECT_NEAR(vdist(P, vmul(SPH_C, sc)), sc + 0.15 * sc, 1e-12 * sc);
        ev(&o, SURF_Q_DUU, 1.0, 0.5);
        EXPECT_EQ(hook_calls, 1);
        ev(&o, SURF_Q_POINT, 1.0, 0.7);
        EXPECT_EQ(hook_calls, 2);
        surf_set_eval_hook(&o, nullptr);
        surf_close(&o);
        nurbs_surf_free(&s);
    }
}
