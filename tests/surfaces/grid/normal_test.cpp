// Unit normals and tangents at degenerate points against limits this test
// computes along the search path (the plain normal at points approaching
// the degenerate one from inside its span, extrapolated to it): poles of a
// sphere and a hemisphere (NURBS and grid), a cone's apex at several u, a
// collapsed grid edge, partials parallel along a line; a wholly degenerate
// surface; the evaluation cache and the evaluator as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "grid_fix.h"
#include "surfaces/surf.h"

namespace {

struct opened {
    surf_obj o{};
    explicit opened(uint32_t off)
    {
        EXPECT_EQ(surf_load_at(&o, off), 0);
        EXPECT_EQ(surf_open(&o), 0);
    }
    ~opened() { surf_close(&o); }
};

vec3 unit(vec3 v)
{
    double l = len(v);
    return {v.x / l, v.y / l, v.z / l};
}

double angle(const vec3 &a, const vec3 &b)
{
    vec3 c;
    v3_cross(&c, &a, &b);
    return std::atan2(v3_cross_len(&a, &b), v3_dot(&a, &b));
}

/* The plain normal, (Su x Sv) normalised, at a regular point. */
vec3 plain_normal(surf_obj *o, vec2 uv)
{
    vec3 su, sv, n;
    surf_eval(o, SURF_Q_BASE | SURF_Q_DU, &uv, &su);
    surf_eval(o, SURF_Q_BASE | SURF_Q_DV, &uv, &sv);
    v3_cross(&n, &su, &sv);
    return unit(n);
}

/* The limit of f at uv approached along (du, dv): f at h, h/2, h/4, ...,
** extrapolated linearly (Richardson) from the two closest. */
template <class F> vec3 limit_along(F f, vec2 uv, vec2 d)
{
    vec3 prev{}, cur{};
    double h = 1e-3;
    for (int k = 0; k < 8; k++, h /= 2) {
        prev = cur;
        cur = f(vec2{uv.x + h * d.x, uv.y + h * d.y});
    }
    return unit(vec3{2 * cur.x - prev.x, 2 * cur.y - prev.y, 2 * cur.z - prev.z});
}

void expect_limit(surf_obj *o, vec2 uv, vec2 path, const char *what)
{
    vec3 want = limit_along([&](vec2 p) { return plain_normal(o, p); }, uv, path);
    vec3 got;
    ASSERT_EQ(surf_unit_normal(o, SURF_Q_NORMAL, &uv, &got), 0) << what;
    EXPECT_NEAR(len(got), 1, 1e-12) << what;
    EXPECT_LT(angle(got, want), 1e-6) << what << " at " << uv.x << " " << uv.y;
}

/* A sphere (or from the equator up, a hemisphere) sampled to its north pole. */
analytic sphere_to_pole(double size, double b0)
{
    analytic a = sphere_fix(size);
    a.a0 = 0, a.a1 = 2 * M_PI, a.b0 = b0, a.b1 = M_PI / 2;
    return a;
}

}  // namespace

TEST(GridNormal, PolesApexesAndCollapsedEdges)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        rot r(0.3, 0.2);
        /* NURBS sphere: poles at v = 0 and v = 1, reached from inside */
        {
            opened s(nurbs_sphere(size, r));
            for (double u : {0.0, 0.1, 0.37, 0.5, 0.9}) {
                expect_limit(&s.o, {u, 0}, {0, 1}, "nurbs south pole");
                expect_limit(&s.o, {u, 1}, {0, -1}, "nurbs north pole");
            }
        }
        /* grid sphere and hemisphere: the pole at the last row */
        for (double b0 : {-M_PI / 2 + 0.3, 0.0}) {
            uint32_t g = grid_sample(turned(sphere_to_pole(size, b0), r), 5, 9);
            opened s(g);
            for (double u : {0.0, 1.5, 4.0, 7.25})
                expect_limit(&s.o, {u, 4}, {0, -1}, b0 == 0 ? "grid hemisphere pole" : "grid sphere pole");
        }
        /* cone apex at v = 0, approached along its rulings */
        {
            opened s(nurbs_cone(size, r));
            for (double u : {0.0, 0.1, 0.25, 0.6, 0.93}) {
                expect_limit(&s.o, {u, 0}, {0, 1}, "cone apex");
                /* the normal is constant along a ruling */
                vec3 n, m = plain_normal(&s.o, {u, 0.5});
                vec2 uv = {u, 0};
                ASSERT_EQ(surf_unit_normal(&s.o, SURF_Q_NORMAL, &uv, &n), 0);
                EXPECT_LT(angle(n, m), 1e-6) << u;
            }
        }
        /* a grid whose first row collapsed to a point (zero u tangents) */
        {
            uint32_t g = grid_store(3, 4, [&](int i, int j) {
                grid_node n{};
                double a = 0.6 * j, rr = size * i;
                n.P = r({rr * std::cos(a), rr * std::sin(a), size * (0.3 * i * i + 0.1 * j * i)});
                n.Pu = r({-rr * std::sin(a) * 0.6, rr * std::cos(a) * 0.6, size * 0.1 * i});
                n.Pv = r({size * std::cos(a), size * std::sin(a), size * (0.6 * i + 0.1 * j)});
                n.Puv = r({-size * std::sin(a) * 0.6, size * std::cos(a) * 0.6, size * 0.1});
                n.su = n.sv = 1;
                return n;
            });
            opened s(g);
            for (double u : {0.0, 0.5, 1.0, 2.7, 3.0})
                expect_limit(&s.o, {u, 0}, {0, 1}, "collapsed grid edge");
        }
        /* partials parallel along v = c: x = u + v, y = (v - c)^2, z = u (v - c)^2 / 2 */
        {
            const double c = 0.3;
            const double b[3] = {c * c, c * c - c, (1 - c) * (1 - c)};
            uint32_t f = nurbs_store(2, 3, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}, 2, 3, [&](int i, int j) {
                return cp{size * (i + 0.5 * j), size * b[j], size * 0.5 * i * b[j], 1};
            }, r);
            opened s(f);
            for (double u : {0.2, 0.45, 0.8}) {
                expect_limit(&s.o, {u, c}, {0, 1}, "parallel partials");
                /* the closed form of the limit from above: (0, -u, 2), turned */
                vec3 n, want = unit(r({0, -u, 2}));
                vec2 uv = {u, c};
                ASSERT_EQ(surf_unit_normal(&s.o, SURF_Q_NORMAL, &uv, &n), 0);
                EXPECT_LT(angle(n, want), 1e-6) << u;
            }
        }
    }
}

TEST(GridNormal, UnitTangentsAtPoles)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        rot r(0.5, 0.1);
        uint32_t g = grid_sample(turned(sphere_to_pole(size, 0), r), 4, 9);
        uint32_t n = nurbs_sphere(size, r);
        for (uint32_t off : {g, n}) {
            opened s(off);
            double vp = off == g ? 3 : 1;
            for (double u : {0.0, 0.3, 0.5}) {
                vec2 uv = {off == g ? 8 * u : u, vp};
                /* Su vanishes at the pole: its direction is the limit along v */
                vec3 want = limit_along([&](vec2 p) {
                    vec3 d;
                    surf_eval(&s.o, SURF_Q_BASE | SURF_Q_DU, &p, &d);
                    return unit(d);
                }, uv, {0, -1});
                vec3 t;
                ASSERT_EQ(surf_unit_tangent(&s.o, SURF_Q_BASE | SURF_Q_DU, &uv, &t), 0);
                EXPECT_LT(angle(t, want), 1e-6) << u;
                /* Sv does not vanish: the plain unit vector */
                vec3 dv, tv;
                surf_eval(&s.o, SURF_Q_BASE | SURF_Q_DV, &uv, &dv);
                ASSERT_EQ(surf_unit_tangent(&s.o, SURF_Q_BASE | SURF_Q_DV, &uv, &tv), 0);
                EXPECT_LT(angle(tv, dv), 1e-12);
            }
        }
    }
}

TEST(GridNormal, WhollyDegenerateGivesNone)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        uint32_t g = grid_store(3, 3, [&](int, int) {
            grid_node n{};
            n.P = {size, 2 * size, 0};
            n.su = n.sv = 1;
            return n;
        });
        uint32_t f = nurbs_store(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2,
                                 [&](int, int) { return cp{size, 0, size, 1}; }, rot(0, 0));
        for (uint32_t off : {g, f}) {
            opened s(off);
            vec2 uv = {0.4, 0.7};
            vec3 n, t;
            EXPECT_EQ(surf_unit_normal(&s.o, SURF_Q_NORMAL, &uv, &n), -1);
            EXPECT_EQ(surf_unit_tangent(&s.o, SURF_Q_BASE | SURF_Q_DU, &uv, &t), -1);
            EXPECT_EQ(surf_eval(&s.o, SURF_Q_NORMAL, &uv, &n), -1);
        }
    }
}

TEST(GridNormal, CacheAndEvaluatorAsBefore)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        uint32_t g = grid_sample(sphere_to_pole(size, 0), 4, 9);
        uint32_t n = nurbs_sphere(size, rot(0, 0));
        for (uint32_t off : {g, n}) {
            opened s(off), fresh(off);
            vec2 uv = {off == g ? 2.5 : 0.3, off == g ? 3.0 : 1.0};
            vec3 q;
            /* what a caller has cached at the pole */
            surf_eval(&s.o, SURF_Q_POINT, &uv, &q);
            surf_eval(&s.o, SURF_Q_BASE | SURF_Q_DU, &uv, &q);
            surf_eval(&s.o, SURF_Q_BASE | SURF_Q_DV, &uv, &q);
            surf_cache before;
            std::memcpy(&before, s.o.cache, sizeof before);
            vec3 nn, tt;
            ASSERT_EQ(surf_unit_normal(&s.o, SURF_Q_NORMAL, &uv, &nn), 0);
            EXPECT_EQ(std::memcmp(&before, s.o.cache, sizeof before), 0);
            ASSERT_EQ(surf_unit_tangent(&s.o, SURF_Q_BASE | SURF_Q_DU, &uv, &tt), 0);
            EXPECT_EQ(std::memcmp(&before, s.o.cache, sizeof before), 0);
            /* a quantity not yet cached is evaluated where the caller is, not
               where the search went */
            vec3 a, b;
            ASSERT_EQ(surf_eval(&s.o, SURF_Q_BASE | SURF_Q_DVV, &uv, &a), 0);
            ASSERT_EQ(surf_eval(&fresh.o, SURF_Q_BASE | SURF_Q_DVV, &uv, &b), 0);
            EXPECT_LE(dist(a, b), 1e-12 * size);
        }
    }
}
