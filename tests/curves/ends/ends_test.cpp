/*
** Which end of a curve a point means, for every kind of curve at three
** sizes, against arc lengths measured on dense chords; the closest points
** of two lines against the normal equations; the parameter-pair accessors.
*/
#include <functional>
#include <random>

#include "../object/env.cpp"
#include "curves/cci.h"
#include "curves/cstep.h"
#include "curves/nurbs_gen.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"

namespace {

/* Dense chord lengths of an open curve object: parameters and cumulative lengths. */
struct chords {
    std::vector<double> t, s;
};

chords measure(curve_obj *o)
{
    double r[2];
    curve_param_range(o, r);
    const int N = 20000;
    chords c;
    vec3 prev{};
    double s = 0;
    for (int i = 0; i <= N; i++) {
        double t = r[0] + (r[1] - r[0]) * i / N;
        vec3 p = ev(o, CURVE_Q_POINT, t);
        if (i)
            s += vdist(prev, p);
        prev = p;
        c.t.push_back(t);
        c.s.push_back(s);
    }
    return c;
}

/* The parameter at fraction f of the measured length. */
double param_at(const chords &c, double f)
{
    double target = f * c.s.back();
    size_t i = 1;
    while (i + 1 < c.s.size() && c.s[i] < target)
        i++;
    double w = (target - c.s[i - 1]) / std::max(c.s[i] - c.s[i - 1], 1e-300);
    return c.t[i - 1] + w * (c.t[i] - c.t[i - 1]);
}

/* A point beside the curve at t: off along a direction square to the tangent. */
vec3 beside(curve_obj *o, double t, double d)
{
    vec3 p = ev(o, CURVE_Q_POINT, t), D = ev(o, CURVE_Q_D1, t);
    vec3 a = std::fabs(D.z) < 0.9 * vlen(D) ? vec3{0, 0, 1} : vec3{1, 0, 0};
    vec3 n = vcross(D, a);
    return vadd(p, vmul(n, d / vlen(n)));
}

struct maker {
    const char *name;
    std::function<void(curve_obj *, double)> open;   /* opens at size s */
};

std::vector<spl_node_rec> spline_nodes(double s)
{
    std::vector<spl_node_rec> v = {{{0, 0, 0}, {1, 0.2, 0}, 3.0},
                                   {{3, 1, 0.5}, {0.6, 0.8, 0}, 2.0},
                                   {{4, 3, 1}, {-0.2, 1, 0.1}, 2.5},
                                   {{2, 5, 1}, {-1, 0.3, 0}, 1.0}};
    for (auto &n : v) {
        for (double &p : n.p)
            p *= s;
        n.h *= s;
    }
    return v;
}

/* An object opened on an in-memory curve. */
void open_mem(curve_obj *o, nurbs_curve *c)
{
    *o = curve_obj{};
    ASSERT_EQ(curve_init_from_data(o, CURVE_MEM_NURBS, &c), 0);
    ASSERT_EQ(curve_open(o), 0);
}

/* A biquadratic bump over [0, 1]^2 of size s: its iso-curves bend in 3-D. */
nurbs_surf bump_surf(double s)
{
    nurbs_surf n;
    nurbs_surf_init(&n);
    nurbs_surf_alloc(&n, 3, 3, 3, 3);
    n.order_u = n.order_v = 3;
    n.n_u = n.n_v = 3;
    const double k[] = {0, 0, 0, 1, 1, 1};
    std::memcpy(n.knots_u, k, sizeof k);
    std::memcpy(n.knots_v, k, sizeof k);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            n.net[j * 3 + i] = {s * (4 * i + j), s * 3 * j, s * (i == 1 ? 5 - 2 * j : 0.5 * j), 1};
    n.u_range[1] = n.v_range[1] = 1;
    return n;
}

/* A cubic in the parameter plane of bump_surf whose speed grows fivefold
** along it. */
nurbs_curve uv_curve()
{
    return make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                      {{0.05, 0.1, 0, 1}, {0.1, 0.15, 0, 1}, {0.2, 0.3, 0, 1}, {0.95, 0.9, 0, 1}},
                      0);
}

/* The uv_curve on the bump of size s, in a fresh design. */
struct on_surf {
    nurbs_surf  n;
    surf_obj    so;
    nurbs_curve c;
    curve_obj   in, on;
    void open(double s)
    {
        fresh_design();
        n = bump_surf(s);
        surf_clear(&so);
        ASSERT_EQ(surf_init_from_record(&so, SURF_MEM, &n), 0);
        ASSERT_EQ(surf_open(&so), 0);
        c = uv_curve();
        open_mem(&in, &c);
        on = curve_obj{};
        curve_init_uv_on_surf(&on, &in, &so);
        ASSERT_EQ(curve_open(&on), 0);
    }
    void close()
    {
        curve_close(&on);
        curve_close(&in);
        surf_close(&so);
        nurbs_curve_free(&c);
        nurbs_surf_free(&n);
    }
};

}  // namespace

/* The end a 3-D point means: a point beside the curve at 49 % of the arc
** length means the start, at 51 % the end, on every kind at every size. */
TEST_F(Design, EndNearPointEveryKind)
{
    std::vector<nurbs_curve> owned;
    std::vector<curve_obj> inner(2);
    std::vector<nurbs_surf> surfs;
    std::vector<surf_obj> objs;
    surfs.reserve(8);
    objs.reserve(8);
    /* the bump of size s opened as objs.back() */
    auto open_bump = [&](double s) {
        surfs.push_back(bump_surf(s));
        objs.emplace_back();
        surf_clear(&objs.back());
        ASSERT_EQ(surf_init_from_record(&objs.back(), SURF_MEM, &surfs.back()), 0);
        ASSERT_EQ(surf_open(&objs.back()), 0);
    };
    std::vector<maker> kinds = {
        {"line", [](curve_obj *o, double s) { open_at(o, store_line({s, 2 * s, 0}, {11 * s, 5 * s, s})); }},
        {"point list",
         [](curve_obj *o, double s) {
             open_at(o, store_plist({{0, 0, 0}, {3 * s, 4 * s, 0}, {3 * s, 4 * s, 12 * s}, {-s, 4 * s, 12 * s}}));
         }},
        {"arc",
         [](curve_obj *o, double s) {
             open_at(o, store_arc({s, s, 0}, {0, 0, 1}, {0.6, 0.8, 0}, 4.0, 2.5 * s));
         }},
        {"spline", [](curve_obj *o, double s) { open_at(o, store_spline(spline_nodes(s))); }},
        {"stored rational NURBS",
         [&](curve_obj *o, double s) {
             owned.push_back(wavy_curve(1, s));
             open_at(o, store_nurbs(&owned.back()));
         }},
        {"in-memory NURBS",
         [&](curve_obj *o, double s) {
             owned.push_back(wavy_curve(0, s));
             open_mem(o, &owned.back());
         }},
        {"one cubic span, speed uneven along it",
         [&](curve_obj *o, double s) {
             owned.push_back(make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                        {{0, 0, 0, 1}, {0.2 * s, 0.1 * s, 0, 1},
                                         {0.4 * s, 0.3 * s, 0, 1}, {9 * s, 2 * s, s, 1}},
                                        0));
             open_mem(o, &owned.back());
         }},
        {"piecewise over a corner",
         [&](curve_obj *o, double s) {
             owned.push_back(corner_curve(s));
             open_mem(&inner[0], &owned.back());
             *o = curve_obj{};
             curve_obj *ip = &inner[0];
             ASSERT_EQ(curve_init_from_data(o, CURVE_PIECEWISE, &ip), 0);
             ASSERT_EQ(curve_open(o), 0);
         }},
        {"iso curve of a surface",
         [&](curve_obj *o, double s) {
             open_bump(s);
             *o = curve_obj{};
             curve_init_iso(o, &objs.back());
             double v = 0.3;
             ASSERT_EQ(curve_set_iso(o, &v, 1), 0);
             ASSERT_EQ(curve_open(o), 0);
         }},
        {"curve on a surface, uneven speed in (u, v)",
         [&](curve_obj *o, double s) {
             open_bump(s);
             owned.push_back(uv_curve());
             open_mem(&inner[1], &owned.back());
             *o = curve_obj{};
             curve_init_uv_on_surf(o, &inner[1], &objs.back());
             ASSERT_EQ(curve_open(o), 0);
         }},
    };
    owned.reserve(64);
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const maker &k : kinds) {
            SCOPED_TRACE(std::string(k.name) + " at size " + std::to_string(s));
            fresh_design();
            curve_obj o;
            k.open(&o, s);
            chords c = measure(&o);
            const struct {
                double f;
                int end;
            } at[] = {{0.02, 0}, {0.49, 0}, {0.51, 1}, {0.98, 1}};
            for (const auto &a : at) {
                vec3 P = beside(&o, param_at(c, a.f), 0.002 * c.s.back());
                EXPECT_EQ(curve_end_near_point(&o, &P), a.end) << a.f;
            }
            /* the object stays open, its arc-length table freed */
            EXPECT_TRUE(o.flags & CURVE_OPEN);
            EXPECT_FALSE(o.flags & CURVE_ARCLEN);
            curve_close(&o);
            if (std::string(k.name) == "piecewise over a corner")
                curve_close(&inner[0]);
            if (o.kind == CURVE_UV_ON_SURF)
                curve_close(&inner[1]);
        }
    }
    for (nurbs_curve &c : owned)
        nurbs_curve_free(&c);
    for (surf_obj &o : objs)
        surf_close(&o);
    for (nurbs_surf &n : surfs)
        nurbs_surf_free(&n);
}

/* Points off the ends of an open curve have no foot; they mean the end they lie beyond. A point
** exactly half way means the end; a closed object is opened and closed again. */
TEST_F(Design, EndNearPointBeyondEndsAndHalfWay)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        fresh_design();
        uint32_t off = store_line({-s, 0, 0}, {s, 0, 0});
        curve_obj o{};
        ASSERT_EQ(curve_load_at(&o, off), 0);
        const struct {
            double x, y;
            int end;
        } cases[] = {{-3, 0, 0}, {-1.5, 1, 0}, {3, 0, 1}, {1.2, -2, 1}, {0, 0.5, 1}, {0, 0, 1},
                     {-1e-6, 0, 0}};
        for (const auto &c : cases) {
            vec3 P{c.x * s, c.y * s, 0};
            EXPECT_EQ(curve_end_near_point(&o, &P), c.end) << c.x << " " << c.y;
            EXPECT_FALSE(o.flags & CURVE_OPEN);
        }
        /* a pick exactly half way means the start */
        vec3 mid{0, 0, 0};
        EXPECT_EQ(curve_pick_end(&o, &mid), 0);
        EXPECT_EQ(curve_end_near_point(&o, &mid), 1);
    }
    EXPECT_EQ(curve_pick_end_of_entity(-1, nullptr), -1);
    EXPECT_EQ(curve_pick_end_of_entity(12345, nullptr), -1);
}

/* The longest iso-curve over a box of a ruled trapezoid: the iso-curves
** along u grow linearly across v, so the longest is the box's wider end;
** the surface's range is given back. At three sizes. */
TEST_F(Design, IsoMaxLength)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        /* u runs along x with width 4s at v = 0 and 8s at v = 1; v along y */
        nurbs_surf n;
        nurbs_surf_init(&n);
        nurbs_surf_alloc(&n, 2, 2, 2, 2);
        n.order_u = n.order_v = 2;
        n.n_u = n.n_v = 2;
        const double k[] = {0, 0, 1, 1};
        std::memcpy(n.knots_u, k, sizeof k);
        std::memcpy(n.knots_v, k, sizeof k);
        n.net[0] = {0, 0, 0, 1};
        n.net[1] = {4 * s, 0, 0, 1};
        n.net[2] = {-2 * s, 3 * s, 0, 1};
        n.net[3] = {6 * s, 3 * s, 0, 1};
        n.u_range[1] = n.v_range[1] = 1;
        surf_obj o;
        surf_clear(&o);
        ASSERT_EQ(surf_init_from_record(&o, SURF_MEM, &n), 0);
        ASSERT_EQ(surf_open(&o), 0);
        double before[4];
        surf_param_range(&o, before);
        const struct {
            double rect[4];
            int dir;
            double len;
        } cases[] = {
            {{0, 0, 1, 1}, 1, 8},
            {{0.25, 0, 0.75, 0.5}, 1, 0.5 * 6},
            {{0.75, 0.5, 0.25, 0}, 1, 0.5 * 6},          /* corners either way round */
            {{0, 0, 1, 1}, 2, std::sqrt(4 + 9)},
            {{0, 0.5, 0.5, 1}, 2, 0.5 * std::sqrt(4 + 9)},   /* the u min edge is the longest */
            {{0.4, 0, 0.6, 1}, 2, std::sqrt(9.16)},
        };
        for (const auto &c : cases) {
            double out = -1;
            EXPECT_EQ(surf_iso_max_len(&o, c.rect, c.dir, &out), 0);
            EXPECT_NEAR(out, c.len * s, 1e-9 * s) << c.dir << " " << c.rect[0];
            double after[4];
            surf_param_range(&o, after);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(after[i], before[i]);
        }
        surf_close(&o);
        nurbs_surf_free(&n);
    }
}

/* Closest points of two lines against the normal equations of the two
** parameters, solved by Cramer's rule, at three sizes. */
TEST(CciLineLine, ClosedForm)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double sz : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(sz);
        for (int i = 0; i < 200; i++) {
            vec3 P1{sz * u(rng), sz * u(rng), sz * u(rng)}, P2{sz * u(rng), sz * u(rng), sz * u(rng)};
            /* direction lengths follow the size, as curve tangents do */
            vec3 D1{sz * u(rng), sz * u(rng), sz * u(rng)}, D2{sz * u(rng), sz * u(rng), sz * u(rng)};
            double a = vdot(D1, D1), b = vdot(D1, D2), c = vdot(D2, D2);
            vec3 w = vsub(P2, P1);
            double e = vdot(D1, w), f = vdot(D2, w);
            double det = a * c - b * b;
            if (det < 1e-6 * a * c)
                continue;
            double s1 = (e * c - b * f) / det, s2 = (b * e - a * f) / det;
            double g1 = 0, g2 = 0;
            ASSERT_EQ(cci_line_line(&P1, &D1, &P2, &D2, nullptr, &g1, &g2), 0);
            EXPECT_NEAR(g1, s1, 1e-9 * (1 + std::fabs(s1)));
            EXPECT_NEAR(g2, s2, 1e-9 * (1 + std::fabs(s2)));
            /* the joining segment is square to both lines */
            vec3 q = vsub(vadd(P2, vmul(D2, g2)), vadd(P1, vmul(D1, g1)));
            EXPECT_LT(std::fabs(vdot(q, D1)), 1e-9 * sz * sz * sz);
            EXPECT_LT(std::fabs(vdot(q, D2)), 1e-9 * sz * sz * sz);
        }
        /* seen along N the lines cross where their shadows on the plane do */
        vec3 N{0, 0, 1};
        vec3 P1{0, 0, 0}, D1{sz, 0, 0.3 * sz}, P2{2 * sz, -sz, 5 * sz}, D2{0, 2 * sz, -sz};
        double g1 = 0, g2 = 0;
        ASSERT_EQ(cci_line_line(&P1, &D1, &P2, &D2, &N, &g1, &g2), 0);
        EXPECT_NEAR(g1, 2.0, 1e-12);
        EXPECT_NEAR(g2, 0.5, 1e-12);
        /* one output may be left out */
        double only = 0;
        ASSERT_EQ(cci_line_line(&P1, &D1, &P2, &D2, &N, nullptr, &only), 0);
        EXPECT_NEAR(only, 0.5, 1e-12);
        /* nearly parallel short directions still meet: the test is on the angle */
        vec3 E1{sz * 1e-3, 0, 0}, E2{sz * 1e-3, sz * 1e-6, 0}, Q2{0, sz, 0};
        ASSERT_EQ(cci_line_line(&P1, &E1, &Q2, &E2, nullptr, &g1, &g2), 0);
        EXPECT_NEAR(g1, -1e6, 1e-3);
        EXPECT_NEAR(g2, -1e6, 1e-3);
    }
    /* parallel lines, parallel shadows, and a zero direction: -1 and both parameters 0 */
    const struct {
        vec3 D1, D2;
        bool along;
    } par[] = {{{1, 2, 3}, {-2, -4, -6}, false},
               {{1, 0, 0}, {1, 0, 5}, true},
               {{1, 1, 0}, {1, 1, 1e-9}, false},
               {{0, 0, 0}, {1, 0, 0}, false},
               {{0, 0, 4}, {0, 1, 0}, true}};
    vec3 N{0, 0, 1}, P1{0, 0, 0}, P2{1, 1, 1};
    for (const auto &p : par) {
        double g1 = 7, g2 = 7;
        EXPECT_EQ(cci_line_line(&P1, &p.D1, &P2, &p.D2, p.along ? &N : nullptr, &g1, &g2), -1);
        EXPECT_EQ(g1, 0.0);
        EXPECT_EQ(g2, 0.0);
    }
}

TEST(ParamPair, PickPutSort)
{
    double pair[2] = {0.25, 0.75}, got = 0;
    const struct {
        int sel;
        double v;
    } pick[] = {{1, 0.25}, {2, 0.75}, {0, 0.75}, {-1, 0.75}};
    for (const auto &p : pick) {
        cstep_pick_param(pair, p.sel, &got);
        EXPECT_EQ(got, p.v) << p.sel;
    }
    cstep_put_param(pair, 1, 3.0);
    cstep_put_param(pair, 2, -1.0);
    EXPECT_EQ(pair[0], 3.0);
    EXPECT_EQ(pair[1], -1.0);
    param_pair_sort(pair);
    EXPECT_EQ(pair[0], -1.0);
    EXPECT_EQ(pair[1], 3.0);
    param_pair_sort(pair);
    EXPECT_EQ(pair[0], -1.0);
}

/* A curve on a surface moves as its (u, v) curve drives it: the first and
** second derivatives against central differences of the points and of the
** first derivatives, at three sizes. */
TEST_F(Design, CurveOnSurfaceDerivativesAreTheChainRule)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        on_surf fx;
        fx.open(s);
        curve_obj &on = fx.on;
        const double h = 1e-5;
        for (double t : {0.05, 0.3, 0.5, 0.77, 0.95}) {
            SCOPED_TRACE(t);
            vec3 d1 = ev(&on, CURVE_Q_D1, t), d2 = ev(&on, CURVE_Q_D2, t);
            vec3 fd1 = vmul(vsub(ev(&on, CURVE_Q_POINT, t + h), ev(&on, CURVE_Q_POINT, t - h)),
                            0.5 / h);
            vec3 fd2 = vmul(vsub(ev(&on, CURVE_Q_D1, t + h), ev(&on, CURVE_Q_D1, t - h)), 0.5 / h);
            EXPECT_LT(vdist(d1, fd1), 1e-7 * s) << vlen(d1) / s;
            EXPECT_LT(vdist(d2, fd2), 1e-5 * s) << vlen(d2) / s;
        }
        fx.close();
    }
}

/* The curves that live on a surface count their samples by degree in mode
** 3; an iso-parameter curve takes its sample parameters from its
** surface's list in the varying direction once the surface has one, and
** its nearest point still finds the foot. At three sizes. */
TEST_F(Design, SamplesOfCurvesOnASurface)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        on_surf fx;
        fx.open(s);
        curve_obj &on = fx.on, iso{};
        curve_init_iso(&iso, &fx.so);
        double v = 0.3;
        ASSERT_EQ(curve_set_iso(&iso, &v, 1), 0);
        ASSERT_EQ(curve_open(&iso), 0);
        /* one span of degree 2 (surface) or 3 (inner cubic): (g / 2 + 1) d + 1 */
        for (curve_obj *o : {&on, &iso}) {
            uint32_t k = 0;
            EXPECT_EQ(curve_sample_count(o, 3, 0.0, 0, 3.0, &k), 0);
            EXPECT_EQ(k, 7u);
            k = 0;
            EXPECT_EQ(curve_sample_count(o, 3, 0.0, 9, 3.0, &k), 0);
            EXPECT_EQ(k, 9u);
        }
        /* the surface's list of six, where the curve's own mode-2 table has two */
        uint32_t nu = 6;
        ASSERT_EQ(surf_sample_u_set(&iso.iso_surf, 1, 0, 0, 1.0, &nu), 0);
        ASSERT_GT(nu, 1u);
        uint32_t m = 3;
        ASSERT_EQ(curve_sample_params(&iso, 2, 0.0, 0, 1.0, &m), 0);
        EXPECT_EQ(m, nu);
        for (uint32_t i = 0; i < nu; i++) {
            double t = -1;
            ASSERT_EQ(curve_sample_param(&iso, i, &t), 0);
            EXPECT_EQ(t, iso.iso_surf.smp_u[i]);
        }
        double t;
        EXPECT_EQ(curve_sample_param(&iso, nu, &t), -1);
        for (double f : {0.15, 0.5, 0.85}) {
            vec3 P = beside(&iso, f, 0.01 * s), out;
            t = 0.0;
            ASSERT_EQ(curve_nearest_point(&iso, &P, nullptr, CURVE_Q_POINT, &t, &out, nullptr,
                                          5e-5 * s),
                      0);
            EXPECT_NEAR(t, f, 1e-7);
        }
        curve_close(&iso);
        fx.close();
    }
}
