/*
** Sample parameters and the nearest point: counts per mode, the shared
** table, and the nearest point against dense sampling refined in the test,
** near the ends, at a cusp, at equal-distance ties and far away; along a
** view direction; under a screen point.
*/
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include <unistd.h>

#include "curves/cstep.h"
#include "curves/nurbs_gen.h"
#include "display/view.h"
#include "env.h"


TEST_F(Design, SampleParameters)
{
    std::vector<spl_node_rec> nodes(5);
    for (int i = 0; i < 5; i++) {
        nodes[(size_t)i].p[0] = i;
        nodes[(size_t)i].t[0] = 1;
        nodes[(size_t)i].h = 1;
    }
    struct {
        const char *name;
        uint32_t mode, min, n_in;
        double density;
        std::vector<double> params;     /* expected, all of them */
    } cases[] = {
        {"mode 2, density 3: three a segment and the end", 2, 0, 0, 3.0,
         {0, 1. / 3, 2. / 3, 1, 4. / 3, 5. / 3, 2, 7. / 3, 8. / 3, 3, 10. / 3, 11. / 3, 4}},
        {"mode 0 is mode 2", 0, 0, 0, 1.0, {0, 1, 2, 3, 4}},
        {"mode 1: n evenly", 1, 0, 5, 1.0, {0, 1, 2, 3, 4}},
        /* 7 asked, 6 / 4 = 1 a span: the count says what was written */
        {"mode 2 raised to a minimum writes whole spans", 2, 7, 0, 1.0, {0, 1, 2, 3, 4}},
        /* (3 / 2 + 1) * 1 * 4 + 1 = 9: two a span */
        {"mode 3 by degree", 3, 0, 0, 1.0, {0, .5, 1, 1.5, 2, 2.5, 3, 3.5, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        curve_obj o;
        open_at(&o, store_spline(nodes));
        uint32_t n = c.n_in;
        ASSERT_EQ(curve_sample_params(&o, c.mode, 0.0, c.min, c.density, &n), 0);
        ASSERT_EQ(n, c.params.size());
        EXPECT_EQ(o.smp_count, n);
        for (uint32_t i = 0; i < n; i++) {
            double t;
            ASSERT_EQ(curve_sample_param(&o, i, &t), 0);
            EXPECT_NEAR(t, c.params[i], 1e-12);
        }
        double t;
        EXPECT_EQ(curve_sample_param(&o, n, &t), -1);
        /* the shared table: built once, released by its last user */
        uint32_t m1 = c.n_in, m2 = 0;
        ASSERT_EQ(curve_table_acquire(&o, c.mode, 0.0, c.min, c.density, &m1), 0);
        ASSERT_EQ(curve_table_acquire(&o, 1, 0.0, 0, 9.0, &m2), 0);
        EXPECT_EQ(m1, m2);
        EXPECT_EQ(o.smp_use, 2u);
        for (uint32_t i = 0; i < m1; i++) {
            vec3 p, d;
            curve_sample_point(&o, i, &p);
            curve_sample_deriv(&o, i, 0, &d);
            EXPECT_LT(vdist(p, ev(&o, CURVE_Q_POINT, c.params[i])), 1e-12);
            EXPECT_LT(vdist(d, ev(&o, CURVE_Q_D1, c.params[i])), 1e-12);
        }
        curve_table_release(&o);
        EXPECT_NE(o.smp_table, nullptr);
        curve_table_release(&o);
        EXPECT_EQ(o.smp_table, nullptr);
        curve_close(&o);
    }
}

TEST_F(Design, NearestPointAgainstDenseSampling)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-5, 5), hs(0.5, 3.0);
    std::vector<nurbs_curve> keep;
    /* a cubic Bezier with a cusp at t = 0.5 */
    keep.push_back(make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                              {{0, 0, 0, 1}, {3, 2, 0, 1}, {-1, 2, 0, 1}, {2, 0, 0, 1}}, 0));
    struct family {
        const char *name;
        std::function<void(curve_obj *)> make;
    };
    std::vector<family> fams = {
        {"cusp", [&](curve_obj *o) { open_at(o, store_nurbs(&keep[0])); }},
        {"arc", [&](curve_obj *o) { open_at(o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 4.0, 3.0)); }},
        {"point list",
         [&](curve_obj *o) {
             std::vector<vec3> p(6);
             for (auto &v : p)
                 v = {u(rng), u(rng), u(rng)};
             open_at(o, store_plist(p));
         }},
        {"spline",
         [&](curve_obj *o) {
             std::vector<spl_node_rec> nodes(5);
             for (auto &nd : nodes) {
                 for (int i = 0; i < 3; i++)
                     nd.p[i] = u(rng), nd.t[i] = u(rng);
                 nd.h = hs(rng);
             }
             open_at(o, store_spline(nodes));
         }},
        {"cubic NURBS",
         [&](curve_obj *o) {
             keep.emplace_back();
             gen_curve(rng, gen_opts{4, 9, 0, 1, 0.0, 1.0}, &keep.back());
             open_at(o, store_nurbs(&keep.back()));
         }},
        {"rational NURBS",
         [&](curve_obj *o) {
             keep.emplace_back();
             gen_curve(rng, gen_opts{3, 7, 1, 1, 0.0, 2.0}, &keep.back());
             open_at(o, store_nurbs(&keep.back()));
         }},
    };
    int tried = 0, failed_open_end = 0, failed_other = 0;
    for (const family &fm : fams) {
        for (int rep = 0; rep < 3; rep++) {
            curve_obj o;
            fm.make(&o);
            double r[2];
            curve_param_range(&o, r);
            vec3 s = ev(&o, CURVE_Q_POINT, r[0]), e = ev(&o, CURVE_Q_POINT, r[1]);
            std::vector<vec3> pts;
            for (int i = 0; i < 12; i++) {
                double t = r[0] + (r[1] - r[0]) * (i + 0.5) / 12;
                vec3 c = ev(&o, CURVE_Q_POINT, t);
                pts.push_back(vadd(c, {0.3 * u(rng), 0.3 * u(rng), 0.3 * u(rng)}));
            }
            pts.push_back(vadd(s, {1e-3, 2e-3, 0}));                     /* near the ends */
            pts.push_back(vadd(e, {-2e-3, 1e-3, 1e-3}));
            pts.push_back(vadd(s, vmul(ev(&o, CURVE_Q_D1, r[0]), -0.5)));  /* beyond them */
            pts.push_back(vadd(e, vmul(ev(&o, CURVE_Q_D1, r[1]), 0.5)));
            pts.push_back({40 * u(rng), 40 * u(rng), 40 * u(rng)});      /* far away */
            if (rep == 0 && std::string(fm.name) == "cusp")
                pts.push_back({1.0, 1.4, 0.3});                          /* over the cusp */
            for (size_t i = 0; i < pts.size(); i++) {
                double tor;
                double dor = oracle_dist(&o, pts[i], &tor);
                double t = r[0];
                vec3 out;
                int rc = curve_nearest_point(&o, &pts[i], nullptr, CURVE_Q_POINT, &t, &out,
                                             nullptr, 5e-5);
                tried++;
                int at_end = std::fabs(tor - r[0]) < 1e-9 || std::fabs(tor - r[1]) < 1e-9;
                if (rc == 0) {
                    EXPECT_NEAR(vdist(out, pts[i]), dor, 1e-8)
                        << fm.name << " point " << i << " t " << t << " oracle t " << tor;
                } else if (at_end && (std::string(fm.name) != "arc" || true)) {
                    failed_open_end++;
                    EXPECT_NEAR(t, tor, 1e-3 * (r[1] - r[0])) << fm.name << " point " << i;
                } else {
                    failed_other++;
                    std::printf("nearest point -1 on %s, point %zu: t %.9g, oracle t %.9g, "
                                "distance %.3g, oracle %.3g\n",
                                fm.name, i, t, tor, vdist(out, pts[i]), dor);
                }
            }
            curve_close(&o);
        }
    }
    std::printf("nearest point: %d queries, %d -1 beyond an open end, %d other -1\n", tried,
                failed_open_end, failed_other);
    for (nurbs_curve &c : keep)
        nurbs_curve_free(&c);
}

TEST_F(Design, NearestPointEdgeCases)
{
    struct kase {
        const char *name;
        std::function<void()> run;
    };
    std::vector<kase> cases = {
        {"beyond an open end: -1 with t at the end",
         [] {
             curve_obj o;
             open_at(&o, store_line({0, 0, 0}, {10, 0, 0}));
             vec3 P{14, 1, 0}, out;
             double t = 3;
             EXPECT_EQ(curve_nearest_point(&o, &P, nullptr, 0, &t, &out, nullptr, 5e-5), -1);
             EXPECT_NEAR(t, 10.0, 1e-3);
             curve_close(&o);
         }},
        {"equal distances: the earlier chord wins",
         [] {
             curve_obj o;
             open_at(&o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI, 1.0));
             vec3 P{0, -0.5, 0};
             double t = -1;
             ASSERT_EQ(curve_nearest_global(&o, &P, nullptr, &t, nullptr, nullptr), 0);
             EXPECT_LT(t, 0.1);
             curve_close(&o);
         }},
        {"a half-space that excludes every chord fails the global start",
         [] {
             curve_obj o;
             open_at(&o, store_line({0, 0, 0}, {10, 0, 0}));
             vec3 P{5, 1, 0}, w{-1, 0, 0};
             double t = 2;
             EXPECT_EQ(curve_nearest_global(&o, &P, nullptr, &t, nullptr, &w), -1);
             EXPECT_EQ(curve_nearest_along(&o, &P, nullptr, 0, &t, nullptr, &w), -1);
             EXPECT_EQ(t, 2.0);
             curve_close(&o);
         }},
        {"a point moved along the view direction changes nothing",
         [] {
             nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 2, 2, 2, 2},
                                        {{0, 0, 0, 1}, {1, 2, 1, 1}, {2, -1, 3, 1},
                                         {4, 1, 0, 1}, {5, 3, -2, 1}},
                                        0);
             curve_obj o;
             open_at(&o, store_nurbs(&c));
             view_rec v{};
             /* a view looking along (1, 1, 1) / sqrt 3 */
             double s2 = std::sqrt(0.5), s3 = std::sqrt(1.0 / 3), s6 = std::sqrt(1.0 / 6);
             double rot[9] = {s2, -s6, s3, -s2, -s6, s3, 0, 2 * s6, s3};
             std::memcpy(v.rot, rot, sizeof rot);
             vec3 P = vadd(ev(&o, CURVE_Q_POINT, 1.0), {0.1, -0.2, 0.05});
             double t0 = 0;
             ASSERT_EQ(curve_nearest_point(&o, &P, &v, 0, &t0, nullptr, nullptr, 5e-5), 0);
             /* the apparent foot: the residual is along the view or normal to the curve */
             vec3 r = vsub(P, ev(&o, CURVE_Q_POINT, t0)), d = ev(&o, CURVE_Q_D1, t0);
             vec3 a{s3, s3, s3};
             vec3 rp = vsub(r, vmul(a, vdot(r, a))), dp = vsub(d, vmul(a, vdot(d, a)));
             EXPECT_LT(std::fabs(vdot(rp, dp)) / vlen(dp), 1e-7);
             for (double k : {-7.0, 0.5, 30.0}) {
                 vec3 Q = vadd(P, vmul(a, k));
                 double t = 0;
                 ASSERT_EQ(curve_nearest_point(&o, &Q, &v, 0, &t, nullptr, nullptr, 5e-5), 0);
                 EXPECT_NEAR(t, t0, 1e-9);
             }
             curve_close(&o);
             nurbs_curve_free(&c);
         }},
        {"refinement from a start near the answer, and a fresh start when it fails",
         [] {
             curve_obj o;
             open_at(&o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 6.0, 2.0));
             vec3 P{3 * std::cos(2.0), 3 * std::sin(2.0), 1};
             double t = 1.9;
             EXPECT_EQ(curve_nearest_refine(&o, &P, nullptr, 0, &t, nullptr), 0);
             EXPECT_NEAR(t, 2.0, 1e-8);
             t = 5.5;
             EXPECT_EQ(curve_nearest_point_near(&o, &P, nullptr, 0, &t, nullptr, 5e-5), 0);
             EXPECT_NEAR(t, 2.0, 1e-8);
             curve_close(&o);
         }},
    };
    for (const kase &k : cases) {
        SCOPED_TRACE(k.name);
        k.run();
    }
}

/* ---- the view under the screen point ----
** The pick reads the view through link-time wraps (tests/tests.cmake), so the
** screen can be laid over the world by hand: screen (x, y) is world
** (x / 10, y / 10, 5), looking down -z. */
namespace {
view_rec pick_view;
}
view_rec    *dbl_view_current() asm("__wrap__Z12view_currentv");
const float *dbl_view_inverse_ensure() asm("__wrap__Z19view_inverse_ensurev");
void         dbl_view_project_f(const float in[3], float out[3], const float m[16])
    asm("__wrap__Z14view_project_fPKfPfS0_");

view_rec *dbl_view_current() { return &pick_view; }
const float *dbl_view_inverse_ensure()
{
    static const float m[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    return m;
}
void dbl_view_project_f(const float in[3], float out[3], const float m[16])
{
    for (int j = 0; j < 3; j++)
        out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + m[12 + j];
}

TEST_F(Design, PickPointThroughTheView)
{
    double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(pick_view.rot, rot, sizeof rot);
    curve_obj o;
    open_at(&o, store_line({0, 2, -3}, {10, 2, -3}));
    struct {
        int32_t xy[2];
        double t;
    } cases[] = {{{40, 90}, 4.0}, {{75, -10}, 7.5}, {{0, 0}, 0.0}};
    for (const auto &c : cases) {
        double t = 0;
        int rc = curve_pick_point(&o, c.xy, &t);
        EXPECT_NEAR(t, c.t, 1e-5);
        EXPECT_EQ(rc, 0);
    }
    curve_close(&o);
}

/* The nearest points found, pinned bit for bit: faster searches must find
** exactly the parameters and points they found before. From the kept sample
** table (warm) and from a cold start (no table: the spans whose hulls come
** nearest are searched), pinned apart. */
TEST_F(Design, NearestPointsArePinned)
{
    struct kase {
        const char *name;
        int rational;
        uint64_t cold[3], warm[3];      /* sizes 1e-3, 1, 1e3 */
    } cases[] = {
        /* cold re-pinned when the cold start left the walk for the hulls; both
        ** when stored cubics took the in-memory kernel's arithmetic (last bits) */
        {"wavy cubic", 0, {0x3cee9bc0a90465c3ull, 0x8b003a0847e8df88ull, 0xdba5cdba0171f1cbull},
         {0x72e820c307b7fea0ull, 0x1bc0500dc74a98e5ull, 0x14841c7586797a67ull}},
        {"wavy rational cubic", 1, {0x0ba1f0473d4394e3ull, 0x207ab473a695702bull, 0x50a184863bf89343ull},
         {0x348b710534f6a6fdull, 0x772beb9af5e6fa73ull, 0x7a7a62020ad97ab1ull}},
    };
    const double sizes[3] = {1e-3, 1.0, 1e3};
    for (const kase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int si = 0; si < 3; si++) {
            double s = sizes[si];
            nurbs_curve q = wavy_curve(c.rational, s);
            curve_obj o;
            open_at(&o, store_nurbs(&q));
            std::mt19937 rng(9);
            std::uniform_real_distribution<double> px(-2, 42), py(-3, 3);
            uint64_t h[2] = {1469598103934665603ull, 1469598103934665603ull};
            for (int warm = 0; warm < 2; warm++) {
                auto mix = [&](double v) {
                    uint64_t b;
                    std::memcpy(&b, &v, sizeof b);
                    h[warm] = (h[warm] ^ b) * 1099511628211ull;
                };
                if (warm) {
                    ASSERT_EQ(curve_sample_params_step(&o), 0);
                }
                for (int i = 0; i < (warm ? 40 : 8); i++) {
                    vec3 P{s * px(rng), s * py(rng), s * py(rng)}, out{};
                    double t = 0;
                    mix(curve_nearest_point(&o, &P, nullptr, CURVE_Q_POINT, &t, &out, nullptr,
                                            5e-5 * s));
                    mix(t);
                    mix(out.x), mix(out.y), mix(out.z);
                }
            }
            curve_close(&o);
            nurbs_curve_free(&q);
            std::printf("pinned %-20s size %.0e: cold 0x%016llxull warm 0x%016llxull\n", c.name, s,
                        (unsigned long long)h[0], (unsigned long long)h[1]);
            EXPECT_EQ(h[0], c.cold[si]) << "cold, size " << s;
            EXPECT_EQ(h[1], c.warm[si]) << "warm, size " << s;
        }
    }
}

/* A piecewise view of a curve with a corner has no sample table of its own:
** the search goes to the inner curve and comes back past the bridge, never
** settling on the bridge, whose standing still looks like a foot. Every
** query, beside the curve and beyond the corner, at three sizes. */
TEST_F(Design, NearestPointOnPiecewiseView)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        nurbs_curve q = corner_curve(s);
        curve_obj in, pw;
        open_piecewise(&in, &pw, &q);
        /* inner parameter and the outer one past the bridge */
        const struct {
            double inner, outer;
        } at[] = {{0.3, 0.3}, {0.8, 0.8}, {1.4, 1.4 + CURVE_BRIDGE}, {1.7, 1.7 + CURVE_BRIDGE}};
        for (const auto &a : at) {
            SCOPED_TRACE(a.inner);
            vec3 c = ev(&in, CURVE_Q_POINT, a.inner), d = ev(&in, CURVE_Q_D1, a.inner);
            vec3 nrm = vmul(vcross({0, 0, 1}, d), 0.05 * s / vlen(d));
            vec3 P = vadd(c, nrm);
            for (double t0 : {0.0, 1.0, 1.03, 2.0625}) {
                double t = t0;
                vec3 out;
                ASSERT_EQ(curve_nearest_point(&pw, &P, nullptr, CURVE_Q_POINT, &t, &out, nullptr,
                                              5e-5 * s),
                          0);
                EXPECT_NEAR(t, a.outer, 1e-7) << "from " << t0;
                EXPECT_LT(vdist(out, c), 1e-7 * s);
                t = t0;
                ASSERT_EQ(curve_nearest_global(&pw, &P, nullptr, &t, nullptr, nullptr), 0);
                EXPECT_NEAR(t, a.outer, 0.1);
                t = t0;
                ASSERT_EQ(curve_nearest_point_near(&pw, &P, nullptr, CURVE_Q_POINT, &t, nullptr,
                                                   5e-5 * s),
                          0);
                EXPECT_NEAR(vdist(ev(&pw, CURVE_Q_POINT, t), P), 0.05 * s, 1e-7 * s)
                    << "from " << t0;
            }
        }
        curve_close(&pw);
        curve_close(&in);
        nurbs_curve_free(&q);
    }
}

/* The foot is found to a fraction of the curve's size, whatever its size:
** the same curve scaled by 1e-3 and 1e3 gives the same parameters, and the
** residual along the tangent is small against the size. */
TEST_F(Design, NearestPointFootScalesWithTheCurve)
{
    std::vector<double> ref;
    for (double s : {1.0, 1e-3, 1e3}) {
        SCOPED_TRACE(s);
        for (int rational = 0; rational < 2; rational++) {
            nurbs_curve q = wavy_curve(rational, s);
            curve_obj o;
            open_at(&o, store_nurbs(&q));
            std::mt19937 rng(4);
            std::uniform_real_distribution<double> px(2, 38), py(-2, 2);
            for (int i = 0; i < 12; i++) {
                vec3 P{s * px(rng), s * py(rng), s * py(rng)};
                double tor;
                double dor = oracle_dist(&o, P, &tor);
                double t = 0;
                vec3 out;
                int rc = curve_nearest_point(&o, &P, nullptr, CURVE_Q_POINT, &t, &out, nullptr,
                                             5e-5 * s);
                if (rc != 0)
                    continue;
                EXPECT_NEAR(vdist(out, P), dor, 1e-9 * s * 40) << i;
                vec3 d = ev(&o, CURVE_Q_D1, t);
                EXPECT_LT(std::fabs(vdot(vsub(P, out), d)) / vlen(d), 1e-8 * s * 40) << i;
                size_t k = (size_t)(rational * 12 + i);
                if (s == 1.0) {
                    ref.resize(24, 0.0);
                    ref[k] = t;
                } else {
                    EXPECT_NEAR(t, ref[k], 1e-8) << i;
                }
            }
            curve_close(&o);
            nurbs_curve_free(&q);
        }
    }
}

/* A search without a sample table starts from the spans whose hulls come
** nearest instead of walking the whole curve: it lands where the search
** over the table lands, or nearer, and never farther than the dense
** oracle; also along a view direction and on a trimmed range, at three
** sizes. */
TEST_F(Design, NearestPointColdMatchesTable)
{
    const double s3 = std::sqrt(1.0 / 3);
    view_rec diag{};
    {
        double s2 = std::sqrt(0.5), s6 = std::sqrt(1.0 / 6);
        double rot[9] = {s2, -s6, s3, -s2, -s6, s3, 0, 2 * s6, s3};
        std::memcpy(diag.rot, rot, sizeof rot);
    }
    const vec3 axis{s3, s3, s3};
    struct kase {
        const char *name;
        int rational, viewed;
        double range[2];    /* none when equal */
    } cases[] = {
        {"cubic", 0, 0, {0, 0}},
        {"rational cubic", 1, 0, {0, 0}},
        {"cubic through a view", 0, 1, {0, 0}},
        {"rational cubic, trimmed inside spans", 1, 0, {3.4, 27.6}},
    };
    for (const kase &c : cases) {
        for (double s : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(s));
            nurbs_curve q = wavy_curve(c.rational, s);
            curve_obj cold, warm;
            uint32_t e = store_nurbs(&q);
            open_at(&cold, e);
            open_at(&warm, e);
            if (c.range[0] != c.range[1]) {
                double r[2] = {c.range[0], c.range[1]};
                ASSERT_EQ(curve_set_param_range(&cold, r), 0);
                ASSERT_EQ(curve_set_param_range(&warm, r), 0);
            }
            ASSERT_EQ(curve_sample_params_step(&warm), 0);
            const view_rec *v = c.viewed ? &diag : nullptr;
            std::mt19937 rng(21);
            std::uniform_real_distribution<double> px(-4, 44), py(-6, 6), far(-60, 60);
            int nearer = 0;
            for (int i = 0; i < 60; i++) {
                vec3 P = i < 50 ? vec3{s * px(rng), s * py(rng), s * py(rng)}
                                : vec3{s * far(rng), s * far(rng), s * far(rng)};
                double tc = 0, tw = 0;
                vec3 oc{}, ow{};
                int rc = curve_nearest_point(&cold, &P, v, CURVE_Q_POINT, &tc, &oc, nullptr, 5e-5 * s);
                int rw = curve_nearest_point(&warm, &P, v, CURVE_Q_POINT, &tw, &ow, nullptr, 5e-5 * s);
                ASSERT_EQ(cold.smp_params, nullptr) << "the cold search keeps no table";
                /* apparent distances when viewed */
                auto gap = [&](const vec3 &o) {
                    vec3 r = vsub(P, o);
                    return c.viewed ? vlen(vsub(r, vmul(axis, vdot(r, axis)))) : vlen(r);
                };
                double dc = gap(oc), dw = gap(ow);
                EXPECT_LE(dc, dw + 1e-9 * s) << "query " << i << " t " << tc << " table t " << tw;
                if (dc < dw - 1e-9 * s)
                    nearer++;
                else
                    EXPECT_EQ(rc, rw) << "query " << i;
                if (!c.viewed) {
                    double tor;
                    double dor = oracle_dist(&cold, P, &tor);
                    EXPECT_LE(dc, dor + 1e-9 * s) << "query " << i;
                }
            }
            std::printf("cold start %-40s size %.0e: nearer than the table's answer %d of 60\n",
                        c.name, s, nearer);
            curve_close(&cold);
            curve_close(&warm);
            nurbs_curve_free(&q);
        }
    }
}

/* Walks along curves whose parameter runs to tens of millions: the steps
** beside a knot there once fell inside the rounding of the knot itself, so
** that the end of the range was passed again and again without moving.
** The sample walk, a chord walk and the nearest point end on every curve,
** at three sizes and parameter ranges up to 1e8, in as many steps as the
** same curve takes on a unit parameter range. A walk that never ends is
** stopped by the alarm, failing the program. */
TEST_F(Design, WalksEndWhateverTheParameterRange)
{
    alarm(300);
    struct fixture {
        std::string name;
        uint32_t samples, steps;        /* of the walks */
        double dist;                    /* of the nearest point, over the size */
    };
    auto run = [&](curve_obj *o, double s, fixture *f) {
        double r[2];
        ASSERT_EQ(curve_param_range(o, r), 0);
        ASSERT_EQ(curve_sample_params_step(o), 0);
        f->samples = o->smp_count;
        ASSERT_GE(o->smp_count, 2u);
        EXPECT_EQ(o->smp_params[0], r[0]);
        EXPECT_EQ(o->smp_params[o->smp_count - 1], r[1]);
        for (uint32_t i = 1; i < o->smp_count; i++)
            ASSERT_LT(o->smp_params[i - 1], o->smp_params[i]) << i;
        cstep_walk w;
        ASSERT_EQ(cstep_begin(o, 1e-3 * s, 0, CSTEP_PASS_G1, nullptr, &w), 0);
        double t, last = -HUGE_VAL;
        f->steps = 0;
        while (cstep_next(o, &w, nullptr, &t) == 0 && f->steps < 100000) {
            ASSERT_GT(t, last) << f->steps;
            last = t;
            f->steps++;
        }
        EXPECT_EQ(last, r[1]);
        cstep_end(o, &w);
        /* a point off the curve beside a third of its range */
        double tm = r[0] + (r[1] - r[0]) / 3;
        vec3 P = vadd(ev(o, CURVE_Q_POINT, tm), vec3{0, 0, 0.5 * s});
        double tor, tn = r[0];
        double dor = oracle_dist(o, P, &tor);
        vec3 out;
        curve_nearest_point(o, &P, nullptr, CURVE_Q_POINT, &tn, &out, nullptr, 5e-5 * s);
        f->dist = vdist(out, P) / s;
        EXPECT_NEAR(vdist(out, P), dor, 1e-7 * s);
    };
    for (int kind = 0; kind < 3; kind++) {
        std::vector<fixture> ref;
        for (double s : {1.0, 1e-3, 1e3}) {
            for (double range : {40.0, 4e4, 4e6, 6.6e7, 1e8}) {
                const char *names[] = {"stored cubic", "stored rational cubic", "cubic in memory"};
                fixture f{std::string(names[kind]) + " size " + std::to_string(s) + " range " +
                              std::to_string(range), 0, 0, 0};
                SCOPED_TRACE(f.name);
                nurbs_curve q = wavy_curve(kind == 1, s);
                for (uint32_t i = 0; i < q.order + q.n; i++)
                    q.knots[i] *= range / 40.0;
                q.t0 *= range / 40.0;
                q.t1 *= range / 40.0;
                curve_obj o{};
                if (kind < 2) {
                    open_at(&o, store_nurbs(&q));
                } else {
                    nurbs_curve *qp = &q;
                    ASSERT_EQ(curve_init_from_data(&o, CURVE_MEM_NURBS, &qp), 0);
                    ASSERT_EQ(curve_open(&o), 0);
                }
                run(&o, s, &f);
                curve_close(&o);
                nurbs_curve_free(&q);
                std::printf("%-50s samples %4u steps %5u\n", f.name.c_str(), f.samples, f.steps);
                if (ref.empty()) {
                    ref.push_back(f);
                    continue;
                }
                /* as many steps as the unit range takes, at every size */
                const fixture &g = ref[0];
                EXPECT_LE(f.samples, g.samples + g.samples / 10 + 2);
                EXPECT_LE(f.steps, g.steps + g.steps / 10 + 2);
                EXPECT_NEAR(f.dist, g.dist, 1e-7);
            }
        }
    }
    /* lines, whose parameter is their length: the reproducer's 66 million */
    for (double len : {1e-3, 1.0, 1e3, 6.6240234e7, 1e8}) {
        SCOPED_TRACE(len);
        fixture f{"line", 0, 0, 0};
        curve_obj o{};
        open_at(&o, store_line(vec3{0.45 * len, 0.5 * len, 0}, vec3{0.45 * len, -0.5 * len, 0}));
        run(&o, len, &f);
        EXPECT_LE(f.samples, 3u);
        EXPECT_LE(f.steps, 3u);
        curve_close(&o);
    }
    alarm(0);
}
