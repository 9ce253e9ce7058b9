/*
** Curve stepping: the walks of lines, circles, corners, pairs and backward
** walks; on random curves of every kind every chord stays within the
** tolerance, measured densely between its two parameters, and the number
** of steps is set against an optimal stepping of uniform deviation.
*/
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "curves/cstep.h"
#include "curves/nurbs_gen.h"
#include "env.h"

namespace {

struct walk_out {
    std::vector<double> t;
    std::vector<vec3> p;
};

walk_out walk(std::vector<curve_obj *> cs, double tol, uint32_t dir, uint32_t mode,
              const double *range = nullptr)
{
    walk_out w;
    cstep_walk st;
    EXPECT_EQ(cstep_begin_n(cs.data(), (int)cs.size(), tol, dir, mode, range, &st), 0);
    double t;
    vec3 p;
    while (cstep_next_n(cs.data(), (int)cs.size(), &st, &p, &t) == 0) {
        w.t.push_back(t);
        w.p.push_back(p);
        if (w.t.size() > 200000)
            break;
    }
    EXPECT_EQ(cstep_next_n(cs.data(), (int)cs.size(), &st, &p, &t), -1);
    cstep_end_n(cs.data(), (int)cs.size(), &st);
    return w;
}

/* Largest distance of the curve between ta and tb from the chord. */
double chord_dev(curve_obj *o, double ta, double tb, int samples = 48)
{
    vec3 A = ev(o, CURVE_Q_POINT, ta), B = ev(o, CURVE_Q_POINT, tb);
    vec3 e = vsub(B, A);
    double e2 = vdot(e, e);
    auto dist = [&](double t) {
        vec3 v = vsub(ev(o, CURVE_Q_POINT, t), A);
        double u = e2 < 1e-30 ? 0.0 : std::clamp(vdot(v, e) / e2, 0.0, 1.0);
        return vlen(vsub(v, vmul(e, u)));
    };
    return densest_max(dist, ta, tb, samples, 40);
}

/* The largest chord deviation of a walk over tol: each chord sampled
** densely, and at the knots inside it, where a corner puts its peak. */
double walk_worst_chord(curve_obj *o, const walk_out &w, double tol)
{
    double worst = 0;
    for (size_t i = 1; i < w.t.size(); i++) {
        double ta = w.t[i - 1], tb = w.t[i];
        double d = chord_dev(o, ta, tb, 32);
        vec3 A = ev(o, CURVE_Q_POINT, ta), B = ev(o, CURVE_Q_POINT, tb), e = vsub(B, A);
        double e2 = vdot(e, e);
        uint32_t ia = 0, ib = 0, m = 0;
        curve_find_span(o, std::min(ta, tb), 1, &ia);
        curve_find_span(o, std::max(ta, tb), 1, &ib);
        curve_span_count(o, 1, &m);
        for (uint32_t k = ia + 1; k <= ib && k < m; k++) {
            double t;
            curve_span_param(o, k, 1, &t);
            if (t <= std::min(ta, tb) || t >= std::max(ta, tb))
                continue;
            vec3 v = vsub(ev(o, CURVE_Q_POINT, t), A);
            double u = e2 < 1e-30 ? 0.0 : std::clamp(vdot(v, e) / e2, 0.0, 1.0);
            d = std::max(d, vlen(vsub(v, vmul(e, u))));
        }
        worst = std::max(worst, d / tol);
    }
    return worst;
}

/* A walk's count and the bits of its parameters mixed into a running hash. */
void mix_walk(uint64_t *h, const walk_out &w)
{
    auto mix = [&](uint64_t b) { *h = (*h ^ b) * 1099511628211ull; };
    mix(w.t.size());
    for (double t : w.t) {
        uint64_t b;
        std::memcpy(&b, &t, sizeof b);
        mix(b);
    }
}

/* Steps of an optimal stepping: from each point the farthest parameter
** whose chord deviates by exactly the tolerance. */
int optimal_steps(curve_obj *o, double tol, double t0, double t1)
{
    int steps = 0;
    double t = t0;
    while (t < t1 && steps < 100000) {
        steps++;
        if (chord_dev(o, t, t1) <= tol)
            break;
        double lo = t, hi = t1;
        for (int it = 0; it < 50 && hi - lo > 1e-12 * (1 + std::fabs(hi)); it++) {
            double m = 0.5 * (lo + hi);
            if (chord_dev(o, t, m) <= tol)
                lo = m;
            else
                hi = m;
        }
        t = lo > t ? lo : hi;
    }
    return steps;
}

}  // namespace

TEST_F(Design, WalkExamples)
{
    struct kase {
        const char *name;
        std::function<void()> run;
    };
    std::vector<kase> cases = {
        {"a line in one step",
         [] {
             curve_obj o;
             open_at(&o, store_line({0, 0, 0}, {10, 0, 0}));
             walk_out w = walk({&o}, 1e-3, 0, 0);
             ASSERT_EQ(w.t.size(), 2u);
             EXPECT_EQ(w.t[0], 0.0);
             EXPECT_EQ(w.t[1], 10.0);
             curve_close(&o);
         }},
        {"a circle at 0.01 R: start, 22 points, end",
         [] {
             for (double R : {1.0, 40.0}) {
                 curve_obj o;
                 open_at(&o, store_arc({1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, R));
                 walk_out w = walk({&o}, 0.01 * R, 0, 0);
                 ASSERT_EQ(w.t.size(), 24u);
                 double step = 2 * std::acos(0.99);
                 for (size_t i = 1; i + 1 < w.t.size(); i++)
                     EXPECT_NEAR(w.t[i] - w.t[i - 1], step, 1e-9);
                 EXPECT_EQ(w.t.back(), 2 * M_PI);
                 curve_close(&o);
             }
         }},
        {"angular steps of 0.1 on a radius of 10 are 1 long",
         [] {
             curve_obj o;
             open_at(&o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.0, 10.0));
             walk_out w = walk({&o}, 0.1, 0, CSTEP_ANGULAR);
             ASSERT_EQ(w.t.size(), 22u);
             for (size_t i = 1; i + 1 < w.t.size(); i++)
                 EXPECT_NEAR(10.0 * (w.t[i] - w.t[i - 1]), 1.0, 1e-9);
             curve_close(&o);
         }},
        {"a corner: stop 2e-10 before it, go on 2e-10 behind it; or step across",
         [] {
             nurbs_curve q = make_curve(3, {0, 0, 0, 1, 1, 2, 2, 2},
                                        {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1},
                                         {4, 0, 0, 1}},
                                        0);
             curve_obj o;
             open_at(&o, store_nurbs(&q));
             walk_out w = walk({&o}, 1e-3, 0, 0);
             auto has = [&](const walk_out &ww, double v) {
                 for (double t : ww.t)
                     if (std::fabs(t - v) < 1e-14)
                         return true;
                 return false;
             };
             EXPECT_TRUE(has(w, 1.0 - 2e-10));
             EXPECT_TRUE(has(w, 1.0 + 2e-10));
             walk_out x = walk({&o}, 1e-3, 0, CSTEP_CROSS_BREAKS);
             EXPECT_FALSE(has(x, 1.0 - 2e-10));
             EXPECT_TRUE(has(x, 1.0 + 2e-10));
             curve_close(&o);
             nurbs_curve_free(&q);
         }},
        {"two curves walked together take the shorter step",
         [] {
             curve_obj a, b;
             open_at(&a, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3.0, 1.0));
             open_at(&b, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 3.0, 4.0));
             walk_out wa = walk({&a}, 1e-3, 0, 0), wb = walk({&b}, 1e-3, 0, 0);
             walk_out both = walk({&a, &b}, 1e-3, 0, 0), rev = walk({&b, &a}, 1e-3, 0, 0);
             ASSERT_GT(wb.t.size(), wa.t.size());
             ASSERT_EQ(both.t.size(), wb.t.size());
             ASSERT_EQ(rev.t.size(), wb.t.size());
             for (size_t i = 0; i < wb.t.size(); i++) {
                 EXPECT_EQ(both.t[i], wb.t[i]);
                 EXPECT_EQ(rev.t[i], wb.t[i]);
             }
             /* the points are the first curve's */
             EXPECT_NEAR(vlen(both.p[1]), 1.0, 1e-12);
             curve_close(&a);
             curve_close(&b);
         }},
        {"backwards from t1 to exactly t0, for any non-zero direction; a range given reversed",
         [] {
             curve_obj o;
             open_at(&o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.5, 2.0));
             walk_out f = walk({&o}, 1e-3, 0, 0);
             for (uint32_t dir : {1u, 2u, 7u}) {
                 walk_out b = walk({&o}, 1e-3, dir, 0);
                 ASSERT_EQ(b.t.size(), f.t.size());
                 EXPECT_EQ(b.t.front(), 2.5);
                 EXPECT_EQ(b.t.back(), 0.0);
                 for (size_t i = 1; i < b.t.size(); i++)
                     EXPECT_LT(b.t[i], b.t[i - 1]);
             }
             double r[2] = {2.0, 0.5};
             walk_out s = walk({&o}, 1e-3, 0, 0, r);
             EXPECT_EQ(s.t.front(), 0.5);
             EXPECT_EQ(s.t.back(), 2.0);
             curve_close(&o);
         }},
    };
    for (const kase &k : cases) {
        SCOPED_TRACE(k.name);
        k.run();
    }
}

/* Every chord of a walk within the tolerance; step counts against the
** optimal uniform-deviation stepping, reported per family. */
TEST_F(Design, ChordsStayWithinTolerance)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-5, 5), hs(0.5, 3.0);
    std::vector<nurbs_curve> keep;
    struct family {
        const char *name;
        std::function<void(curve_obj *)> make;
        int optimal;    /* compare with the optimal stepping */
    };
    std::vector<family> fams = {
        {"line", [&](curve_obj *o) { open_at(o, store_line({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)})); }, 0},
        {"point list",
         [&](curve_obj *o) {
             std::vector<vec3> p(5);
             for (auto &v : p)
                 v = {u(rng), u(rng), u(rng)};
             open_at(o, store_plist(p));
         },
         0},
        {"arc",
         [&](curve_obj *o) {
             open_at(o, store_arc({u(rng), u(rng), 0}, {0, 0, 1}, {0, 1, 0}, 1.0 + 0.4 * u(rng) + 2, 1.0 + std::fabs(u(rng))));
         },
         1},
        {"spline",
         [&](curve_obj *o) {
             std::vector<spl_node_rec> nodes(5);
             for (auto &nd : nodes) {
                 for (int i = 0; i < 3; i++)
                     nd.p[i] = u(rng), nd.t[i] = u(rng);
                 nd.h = hs(rng);
             }
             open_at(o, store_spline(nodes));
         },
         1},
        {"cubic NURBS",
         [&](curve_obj *o) {
             keep.emplace_back();
             gen_curve(rng, gen_opts{4, 8, 0, 1, 0.0, 1.0}, &keep.back());
             open_at(o, store_nurbs(&keep.back()));
         },
         1},
        {"rational NURBS",
         [&](curve_obj *o) {
             keep.emplace_back();
             gen_curve(rng, gen_opts{4, 8, 1, 2, 0.0, 1.0}, &keep.back());
             open_at(o, store_nurbs(&keep.back()));
         },
         1},
    };
    const double tols[3] = {1e-2, 1e-3, 5e-5};
    for (const family &fm : fams) {
        SCOPED_TRACE(fm.name);
        for (int k = 0; k < 3; k++) {
            double worst = 0;
            long walked = 0, optimal = 0;
            for (int rep = 0; rep < 2; rep++) {
                curve_obj o;
                fm.make(&o);
                walk_out w = walk({&o}, tols[k], 0, CSTEP_PASS_G1);
                for (size_t i = 1; i < w.t.size(); i++) {
                    double d = chord_dev(&o, w.t[i - 1], w.t[i]);
                    worst = std::max(worst, d / tols[k]);
                    EXPECT_LE(d, tols[k] * (1 + 1e-9)) << "chord " << i << " from " << w.t[i - 1] << " to " << w.t[i];
                }
                if (fm.optimal && (k < 2 || rep == 0)) {
                    double r[2];
                    curve_param_range(&o, r);
                    walked += (long)w.t.size() - 1;
                    optimal += optimal_steps(&o, tols[k], r[0], r[1]);
                }
                curve_close(&o);
            }
            if (fm.optimal)
                std::printf("stepping %-15s tol %.0e: worst chord %.3f of tol, steps %ld, "
                            "optimal %ld, ratio %.2f\n",
                            fm.name, tols[k], worst, walked, optimal,
                            (double)walked / (double)optimal);
        }
    }
    for (nurbs_curve &c : keep)
        nurbs_curve_free(&c);
}

/* Walks of stored cubics, polynomial and rational, at every size, both ways,
** over the whole curve and over a range trimmed inside spans: every chord
** within the tolerance by a dense measure, and the walk from end to end. */
TEST_F(Design, StoredCubicWalksKeepChordsAtEverySize)
{
    const double sizes[3] = {1e-3, 1.0, 1e3};
    for (int rational = 0; rational < 2; rational++)
        for (double size : sizes) {
            nurbs_curve c = wavy_curve(rational, size);
            curve_obj o;
            open_at(&o, store_nurbs(&c));
            nurbs_curve_free(&c);
            double r[2];
            curve_param_range(&o, r);
            const double trimmed[2] = {r[0] + 0.37 * (r[1] - r[0]), r[0] + 0.81 * (r[1] - r[0])};
            for (double tol : {1e-3, 5e-5})
                for (const double *range : {(const double *)nullptr, trimmed})
                    for (uint32_t dir : {0u, 1u}) {
                        SCOPED_TRACE(testing::Message() << "rational " << rational << " size " << size
                                                        << " tol " << tol << " trimmed " << !!range
                                                        << " dir " << dir);
                        double tl = tol * size;
                        walk_out w = walk({&o}, tl, dir, CSTEP_PASS_G1, range);
                        ASSERT_GE(w.t.size(), 2u);
                        const double *ends = range ? range : r;
                        EXPECT_EQ(w.t.front(), dir ? ends[1] : ends[0]);
                        EXPECT_EQ(w.t.back(), dir ? ends[0] : ends[1]);
                        for (size_t i = 1; i < w.t.size(); i++) {
                            EXPECT_TRUE(dir ? w.t[i] < w.t[i - 1] : w.t[i] > w.t[i - 1]) << "step " << i;
                            double d = chord_dev(&o, w.t[i - 1], w.t[i], 100);
                            EXPECT_LE(d, tl * (1 + 1e-9)) << "chord " << i << " from " << w.t[i - 1]
                                                          << " to " << w.t[i];
                        }
                    }
            curve_close(&o);
        }
}

/* A walk of a stored cubic carries lengths, trends and the place of the
** last top from step to step, and the curve object keeps its last span
** and evaluation: none of it may leak from one walk into the next. The
** same walk, on an object fresh and on one walked before at other
** tolerances, ways and ranges, takes the same parameters, bit for bit. */
TEST_F(Design, StoredCubicWalksDoNotDependOnTheWalkBefore)
{
    struct before {
        double   tol;       /* of the size */
        uint32_t dir;
        int      trimmed;
    };
    const before befores[] = {{5e-5, 1, 0}, {1e-2, 0, 1}, {1e-3, 1, 1}};
    const double sizes[3] = {1e-3, 1.0, 1e3};
    for (int rational = 0; rational < 2; rational++)
        for (double size : sizes) {
            nurbs_curve c = wavy_curve(rational, size);
            uint32_t e = store_nurbs(&c);
            nurbs_curve_free(&c);
            for (uint32_t dir : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "rational " << rational << " size " << size
                                                << " dir " << dir);
                curve_obj fresh;
                open_at(&fresh, e);
                walk_out want = walk({&fresh}, 1e-3 * size, dir, CSTEP_PASS_G1);
                curve_close(&fresh);
                ASSERT_GE(want.t.size(), 3u);
                curve_obj o;
                open_at(&o, e);
                double r[2];
                curve_param_range(&o, r);
                const double trimmed[2] = {r[0] + 0.29 * (r[1] - r[0]), r[0] + 0.64 * (r[1] - r[0])};
                for (const before &b : befores) {
                    walk({&o}, b.tol * size, b.dir, CSTEP_PASS_G1, b.trimmed ? trimmed : nullptr);
                    walk_out got = walk({&o}, 1e-3 * size, dir, CSTEP_PASS_G1);
                    ASSERT_EQ(got.t.size(), want.t.size()) << "after tol " << b.tol;
                    for (size_t i = 0; i < got.t.size(); i++)
                        ASSERT_EQ(got.t[i], want.t[i]) << "after tol " << b.tol << ", point " << i;
                }
                curve_close(&o);
            }
        }
}

/* A knot where the tangent runs on and the speed and the bend jump: a walk
** that stops there, on an object whose walk before at the same tolerance
** passed it (keeping its step across), stops as on a fresh object, and a
** walk that passes it after one that stopped passes as on a fresh one;
** both ways, at every size. */
TEST_F(Design, StoredCubicWalksKeepTheirModeAtTangentKnots)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        /* a triple knot at 1: the curve runs through the middle point, its
        ** neighbours on one line with it, twice as far on the right */
        std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
        const double pts[7][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 0}, {7, -1}};
        std::vector<nurbs_cp> cps;
        for (const auto &q : pts)
            cps.push_back(nurbs_cp{size * q[0], size * q[1], 0.1 * size * q[0], 1.0});
        nurbs_curve c;
        nurbs_curve_init(&c);
        c.order = 4;
        c.n = 7;
        c.knots = knots.data();
        c.cps = cps.data();
        c.t0 = 0;
        c.t1 = 2;
        const uint32_t e = store_nurbs(&c);
        const double tol = 1e-3 * size;
        const uint32_t modes[2] = {0, CSTEP_PASS_G1};
        for (uint32_t dir : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " dir " << dir);
            walk_out want[2];
            for (int m = 0; m < 2; m++) {
                curve_obj fresh;
                open_at(&fresh, e);
                want[m] = walk({&fresh}, tol, dir, modes[m]);
                curve_close(&fresh);
            }
            /* the fixture: the knot stops one walk (a point just past it)
            ** and the other takes its step across, so they part there */
            ASSERT_EQ(std::count_if(want[0].t.begin(), want[0].t.end(),
                                    [](double t) { return std::fabs(t - 1.0) < 1e-6; }),
                      1);
            ASSERT_NE(want[0].t, want[1].t);
            for (int m = 0; m < 2; m++) {
                curve_obj o;
                open_at(&o, e);
                walk({&o}, tol, dir, modes[1 - m]);
                walk_out got = walk({&o}, tol, dir, modes[m]);
                curve_close(&o);
                EXPECT_EQ(got.t, want[m].t) << "mode " << modes[m];
            }
        }
    }
}

/* The open curve keeps the span polynomials its walks made, and the knot
** rule's answers, for the walks after: each kept polynomial is the
** record's (as cstep_span_poly makes it, bit for bit), a walk asking the
** rule to another order walks as on a fresh object, they go with the
** close, and the same object reloaded onto another record with the same
** knots walks as a fresh object on that record, at every size. */
TEST_F(Design, KeptSpanPolynomialsFollowTheOpenCurve)
{
    for (int rational = 0; rational < 2; rational++)
        for (double size : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(testing::Message() << "rational " << rational << " size " << size);
            nurbs_curve c = wavy_curve(rational, size);
            uint32_t first = store_nurbs(&c);
            /* the other record: the same knots, its points moved across */
            for (uint32_t i = 0; i < c.n; i++)
                c.cps[i].y += 0.5 * size * std::sin(1.7 * i);
            uint32_t second = store_nurbs(&c);
            nurbs_curve_free(&c);
            const double tol = 1e-3 * size;
            curve_obj fresh;
            open_at(&fresh, second);
            walk_out want = walk({&fresh}, tol, 0, CSTEP_PASS_G1);
            curve_close(&fresh);
            curve_obj o;
            open_at(&o, first);
            walk_out before = walk({&o}, tol, 0, CSTEP_PASS_G1);
            ASSERT_GE(before.t.size(), 3u);
            ASSERT_NE(o.span_poly, nullptr);
            uint32_t m = 0;
            curve_span_count(&o, 1, &m);
            ASSERT_EQ(o.span_poly_n + 1, m);
            /* a walk of the whole curve crosses every knot: every span is made */
            for (uint32_t s = 0; s < o.span_poly_n; s++) {
                const cstep_poly &k = o.span_poly[s];
                ASSERT_EQ(k.span, s);
                cstep_poly q{};
                ASSERT_EQ(cstep_span_poly(&o, s, &q), 0) << "span " << s;
                EXPECT_EQ(std::memcmp(k.c, q.c, sizeof q.c), 0) << "span " << s;
                EXPECT_EQ(k.k0, q.k0);
                EXPECT_EQ(k.k1, q.k1);
                EXPECT_EQ(k.weighed, q.weighed);
                EXPECT_EQ(k.cpmax, q.cpmax);
                EXPECT_EQ(k.ratio, q.ratio);
            }
            walk_out again = walk({&o}, tol, 0, CSTEP_PASS_G1);
            EXPECT_EQ(again.t, before.t);
            /* the knot rule asked up to the tangent, then up to the curvature */
            walk({&o}, tol, 1, 0);
            walk_out c2 = walk({&o}, tol, 1, CSTEP_C2);
            curve_close(&o);
            open_at(&fresh, first);
            EXPECT_EQ(c2.t, walk({&fresh}, tol, 1, CSTEP_C2).t);
            curve_close(&fresh);
            EXPECT_EQ(o.span_poly, nullptr);
            open_at(&o, second);
            walk_out got = walk({&o}, tol, 0, CSTEP_PASS_G1);
            curve_close(&o);
            ASSERT_EQ(got.t.size(), want.t.size());
            for (size_t i = 0; i < got.t.size(); i++)
                ASSERT_EQ(got.t[i], want.t[i]) << "point " << i;
        }
}

namespace {
/* A span's cubic over [0, 1] of the terms [power][x, y, z, w], its points
** scaled by size. */
cstep_poly span_cubic(const double c[4][4], int weighed, double size)
{
    cstep_poly q{};
    q.weighed = weighed;
    q.k0 = 0.0;
    q.k1 = 1.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            q.c[i][j] = j < 3 ? size * c[i][j] : c[i][j];
    return q;
}

vec3 span_cubic_at(const cstep_poly &q, double s)
{
    double v[4];
    for (int j = 0; j < 4; j++)
        v[j] = q.c[0][j] + s * (q.c[1][j] + s * (q.c[2][j] + s * q.c[3][j]));
    return vec3{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

/* The largest distance of the span's piece from t to t + h from its chord,
** sampled densely and refined. */
double span_cubic_chord_sampled(const cstep_poly &q, double t, double h)
{
    vec3 A = span_cubic_at(q, t), B = span_cubic_at(q, t + h), e = vsub(B, A);
    double e2 = vdot(e, e);
    auto dist = [&](double y) {
        vec3 v = vsub(span_cubic_at(q, t + y * h), A);
        double u = std::clamp(vdot(v, e) / e2, 0.0, 1.0);
        return vlen(vsub(v, vmul(e, u)));
    };
    return densest_max(dist, 0.0, 1.0, 4000, 60);
}
}  // namespace

/* The largest distance of a chord from a span's cubic, solved on its
** polynomials, against the curve sampled densely: polynomial and rational
** spans, a bend, an S whose distance peaks twice and away from the middle,
** a straight span with uneven speed, a short rational step (its one top
** sure from the sizes of its terms) and a long rational step whose weight
** falls too fast for that (its top found by the Bernstein signs); each chord
** walked both ways (the same chord, the same distance), at every size. */
TEST_F(Design, SpanCubicChordDistanceMatchesSampling)
{
    struct kase {
        const char *name;
        double c[4][4];     /* [power][x, y, z, w] */
        int weighed;
        double t, h;
    };
    const kase cases[] = {
        {"bend", {{0, 0, 0, 1}, {1, 0.2, 0, 0}, {0.1, 1.5, 0.3, 0}, {-0.2, 0.4, 0.1, 0}}, 0, 0.1, 0.5},
        {"S peaking twice, off the middle",
         {{0, -0.216, 0, 1}, {1, 1.08, 0, 0}, {0, -1.8, 0, 0}, {0, 1, 0, 0}}, 0, 0.0, 1.0},
        {"straight, uneven speed", {{1, 2, -1, 1}, {1, 2, -1, 0}, {0.3, 0.6, -0.3, 0}, {0.1, 0.2, -0.1, 0}}, 0, 0.2, 0.7},
        {"rational bend",
         {{0, 0, 0, 1}, {1, 0.1, 0, 0.5}, {0, 1, 0.2, -0.3}, {0.1, -0.3, 0, 0.1}}, 1, 0.2, 0.6},
        {"rational S",
         {{0, -0.064, 0, 1}, {1, 0.48, 0.1, 0.2}, {0, -1.2, 0, 0.1}, {0, 1, 0, -0.05}}, 1, 0.1, 0.6},
        {"rational short step",
         {{0, 0, 0, 1}, {1, 0.1, 0, 0.5}, {0, 1, 0.2, -0.3}, {0.1, -0.3, 0, 0.1}}, 1, 0.3, 0.1},
        {"rational, weight falling fast",
         {{0, 0, 0, 1}, {1, 0.1, 0, -0.5}, {0, 1, 0.2, 0}, {0.1, -0.3, 0, 0}}, 1, 0.1, 0.9},
    };
    for (const kase &k : cases)
        for (double size : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(testing::Message() << k.name << " size " << size);
            cstep_poly q = span_cubic(k.c, k.weighed, size);
            double ref = span_cubic_chord_sampled(q, k.t, k.h);
            double fwd = -1, back = -1;
            ASSERT_EQ(cstep_poly_chord_dev(&q, k.t, k.h, &fwd), 0);
            ASSERT_EQ(cstep_poly_chord_dev(&q, k.t + k.h, -k.h, &back), 0);
            /* rounding of points of this size, and of the sampling's own */
            double slack = 1e-12 * size + 1e-7 * ref;
            EXPECT_NEAR(fwd, ref, slack);
            EXPECT_NEAR(back, ref, slack);
            if (std::string(k.name).find("straight") == 0)
                EXPECT_LE(fwd, 1e-12 * size);
            else
                EXPECT_GT(ref, 1e-3 * size);
        }
}

/* The closed-form bound a step inside a span is taken by, against the
** curve sampled densely, on the spans above: wherever it applies it lies
** at or above the largest distance, and on steps a quarter as long (as a
** walk's are) it applies and lies within 1% of it; at every size. */
TEST_F(Design, SpanCubicChordBoundKeepsAboveTheDistance)
{
    struct kase {
        int n;
        double c[4][4];     /* [power][x, y, z, w] */
        int weighed;
        double t, h;
    };
    const kase cases[] = {
        {1, {{0, 0, 0, 1}, {1, 0.2, 0, 0}, {0.1, 1.5, 0.3, 0}, {-0.2, 0.4, 0.1, 0}}, 0, 0.1, 0.5},
        {2, {{0, -0.216, 0, 1}, {1, 1.08, 0, 0}, {0, -1.8, 0, 0}, {0, 1, 0, 0}}, 0, 0.0, 1.0},
        {3, {{0, 0, 0, 1}, {1, 0.1, 0, 0.5}, {0, 1, 0.2, -0.3}, {0.1, -0.3, 0, 0.1}}, 1, 0.2, 0.6},
        {4, {{0, -0.064, 0, 1}, {1, 0.48, 0.1, 0.2}, {0, -1.2, 0, 0.1}, {0, 1, 0, -0.05}}, 1, 0.1, 0.6},
        {5, {{0, 0, 0, 1}, {1, 0.1, 0, -0.5}, {0, 1, 0.2, 0}, {0.1, -0.3, 0, 0}}, 1, 0.1, 0.9},
    };
    for (const kase &k : cases)
        for (double size : {1e-3, 1.0, 1e3})
            for (double part : {1.0, 0.25}) {
                SCOPED_TRACE(testing::Message() << "case " << k.n << " size " << size << " part " << part);
                cstep_poly q = span_cubic(k.c, k.weighed, size);
                const double h = k.h * part;
                for (double dir : {1.0, -1.0}) {
                    /* forwards from t, backwards from t + h: the same chord */
                    const double t = dir > 0 ? k.t : k.t + h;
                    double ref = span_cubic_chord_sampled(q, t, dir * h);
                    double bound = -1;
                    int rc = cstep_poly_chord_bound(&q, t, dir * h, &bound);
                    if (part < 1.0) {
                        ASSERT_EQ(rc, 0);
                    }
                    if (rc != 0)
                        continue;
                    EXPECT_GE(bound, ref * (1 - 1e-7) - 1e-12 * size);
                    if (part < 1.0) {
                        EXPECT_LE(bound, 1.01 * ref);
                    }
                }
            }
}

/* The largest distance of a chord across a knot from both spans' cubics,
** solved on their polynomials, against the curve sampled densely: a knot
** where the curve runs on smoothly (its third derivative alone changes),
** one where the tangent breaks, and a smooth knot between rational spans;
** each chord walked both ways, at every size. */
TEST_F(Design, AcrossKnotChordDistanceMatchesSampling)
{
    struct kase {
        const char *name;
        double c[4][4];     /* the first span's [power][x, y, z, w] over [0, 1] */
        double d1[4], d2[4], d3[4]; /* the second's terms of s^1..s^3 over [1, 2] */
        int smooth;         /* the second's terms of s^1 and s^2 those of the first */
        int weighed;
        double chords[2][2]; /* one reaching far into each span */
    };
    const kase cases[] = {
        {"smooth", {{0, 0, 0, 1}, {1, 0.2, 0, 0}, {0.1, 1.5, 0.3, 0}, {-0.2, 0.4, 0.1, 0}},
         {0}, {0}, {0.5, -1.0, 0.2, 0}, 1, 0, {{0.45, 1.2}, {0.8, 1.6}}},
        {"tangent break", {{0, 0, 0, 1}, {1, 0.3, 0, 0}, {0.2, 0.6, 0.1, 0}, {0.1, -0.2, 0, 0}},
         {1.5, -0.4, 0.3, 0}, {-0.3, 0.8, 0, 0}, {0.2, 0.1, -0.1, 0}, 0, 0,
         {{0.5, 1.1}, {0.97, 1.95}}},
        {"rational smooth",
         {{0, 0, 0, 1}, {1, 0.1, 0, 0.5}, {0, 1, 0.2, -0.3}, {0.1, -0.3, 0, 0.1}},
         {0}, {0}, {-0.3, 0.5, 0.1, 0.05}, 1, 1, {{0.4, 1.2}, {0.8, 1.6}}},
    };
    for (const kase &k : cases) {
        int far_side[2] = {0, 0}; /* chords whose top lies in each span */
        for (double size : {1e-3, 1.0, 1e3})
            for (const auto &ch : k.chords) {
                const double ta = ch[0], tb = ch[1];
                SCOPED_TRACE(testing::Message()
                             << k.name << " size " << size << " chord " << ta << " " << tb);
                cstep_poly qa{}, qb{};
                qa.span = 4;
                qb.span = 5;
                qa.weighed = qb.weighed = k.weighed;
                qa.k0 = 0.0;
                qa.k1 = qb.k0 = 1.0;
                qb.k1 = 2.0;
                for (int i = 0; i < 4; i++)
                    for (int j = 0; j < 4; j++)
                        qa.c[i][j] = j < 3 ? size * k.c[i][j] : k.c[i][j];
                /* the second span starts where the first ends; smooth, it takes
                ** the first's slope and bend there too */
                for (int j = 0; j < 4; j++) {
                    double c1 = qa.c[1][j], c2 = qa.c[2][j], c3 = qa.c[3][j];
                    double f = j < 3 ? size : 1.0;
                    qb.c[0][j] = qa.c[0][j] + c1 + c2 + c3;
                    qb.c[1][j] = k.smooth ? c1 + 2.0 * c2 + 3.0 * c3 : f * k.d1[j];
                    qb.c[2][j] = k.smooth ? c2 + 3.0 * c3 : f * k.d2[j];
                    qb.c[3][j] = f * k.d3[j];
                }
                auto at = [&](double t) {
                    const cstep_poly &q = t < 1.0 ? qa : qb;
                    double s = t - q.k0, v[4];
                    for (int j = 0; j < 4; j++)
                        v[j] = q.c[0][j] + s * (q.c[1][j] + s * (q.c[2][j] + s * q.c[3][j]));
                    return vec3{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
                };
                /* the distance from the chord, sampled densely on each side of
                ** the knot (the knot itself among the samples) and refined */
                vec3 A = at(ta), B = at(tb), e = vsub(B, A);
                double e2 = vdot(e, e);
                auto dist = [&](double t) {
                    vec3 v = vsub(at(t), A);
                    double u = std::clamp(vdot(v, e) / e2, 0.0, 1.0);
                    return vlen(vsub(v, vmul(e, u)));
                };
                double ref = dist(1.0), side[2] = {0.0, 0.0};
                const double ends[2][2] = {{ta, 1.0}, {1.0, tb}};
                for (int si = 0; si < 2; si++) {
                    const double *r = ends[si];
                    side[si] = densest_max(dist, r[0], r[1], 4000, 60);
                    ref = std::max(ref, side[si]);
                }
                far_side[side[1] > side[0]]++;
                double fwd = -1, back = -1;
                ASSERT_EQ(cstep_poly_across_dev(&qa, &qb, ta, tb, &fwd), 0);
                ASSERT_EQ(cstep_poly_across_dev(&qb, &qa, tb, ta, &back), 0);
                double slack = 1e-12 * size + 1e-7 * ref;
                EXPECT_NEAR(fwd, ref, slack);
                EXPECT_NEAR(back, ref, slack);
                EXPECT_GT(ref, 1e-3 * size);
                /* spans not side by side are not measured */
                cstep_poly qc = qb;
                qc.span = 6;
                EXPECT_EQ(cstep_poly_across_dev(&qa, &qc, ta, tb, &fwd), -1);
            }
        EXPECT_GT(far_side[0], 0);
        EXPECT_GT(far_side[1], 0);
    }
}

/* A span's polynomials built from the record's control points and knots
** against the record's own evaluation: point, first and second derivative
** at dense parameters of every span, polynomial and rational, degrees 1 to
** 3, with double knots, at every size. The terms past the degree are 0;
** the size of the span's points bounds its points. */
TEST_F(Design, SpanPolynomialsMatchTheRecord)
{
    struct kase {
        int n, order, rational, mult;
        int near;       /* the second interior knot moved to 1e-10 past the
                        ** first: one span boundary, its span's ends not both
                        ** the record's knots */
    };
    const kase cases[] = {
        {1, 2, 0, 1, 0}, {2, 3, 0, 2, 0}, {3, 4, 0, 2, 0}, {4, 4, 0, 1, 0},
        {5, 2, 1, 1, 0}, {6, 3, 1, 2, 0}, {7, 4, 1, 2, 0}, {8, 4, 1, 1, 0},
        {9, 4, 0, 1, 1}, {10, 4, 1, 1, 1}, {11, 3, 1, 1, 1},
    };
    for (const kase &k : cases)
        for (double size : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(testing::Message() << "case " << k.n << " size " << size);
            std::mt19937 rng(100 + k.n);
            nurbs_curve c;
            gen_curve(rng, gen_opts{k.order, k.order + 8, k.rational, k.mult, 0.0, 2.0}, &c);
            if (k.near)
                c.knots[k.order + 1] = c.knots[k.order] + 1e-10;
            double cpmax = 0.0;
            for (uint32_t i = 0; i < c.n; i++) {
                c.cps[i].x *= size, c.cps[i].y *= size, c.cps[i].z *= size;
                cpmax = std::max(cpmax, std::fabs(c.cps[i].x) + std::fabs(c.cps[i].y) +
                                            std::fabs(c.cps[i].z));
            }
            curve_obj o;
            open_at(&o, store_nurbs(&c));
            nurbs_curve_free(&c);
            uint32_t m = 0;
            curve_span_count(&o, 1, &m);
            ASSERT_GE(m, 2u);
            int weighed = 0;
            for (uint32_t s = 0; s + 1 < m; s++) {
                cstep_poly q{};
                ASSERT_EQ(cstep_span_poly(&o, s, &q), 0) << "span " << s;
                double k0, k1;
                curve_span_param(&o, s, 1, &k0);
                curve_span_param(&o, s + 1, 1, &k1);
                EXPECT_EQ(q.k0, k0);
                EXPECT_EQ(q.k1, k1);
                weighed |= q.weighed;
                EXPECT_LE(q.cpmax, cpmax);
                EXPECT_TRUE(q.weighed ? q.ratio >= 1.0 : q.ratio == 1.0) << q.ratio;
                for (int i = k.order; i < 4; i++)
                    for (int j = 0; j < 4; j++)
                        EXPECT_EQ(q.c[i][j], 0.0) << "span " << s;
                const double h = k1 - k0;
                for (int i = 0; i <= 16; i++) {
                    /* the span's start, then the middles of its sixteenths */
                    double t = i == 0 ? k0 : k0 + h * (i - 0.5) / 16.0, sp = t - k0;
                    double v[3][4];
                    for (int j = 0; j < 4; j++) {
                        double c1 = q.c[1][j], c2 = q.c[2][j], c3 = q.c[3][j];
                        v[0][j] = q.c[0][j] + sp * (c1 + sp * (c2 + sp * c3));
                        v[1][j] = c1 + sp * (2.0 * c2 + 3.0 * sp * c3);
                        v[2][j] = 2.0 * c2 + 6.0 * sp * c3;
                    }
                    vec3 P{v[0][0] / v[0][3], v[0][1] / v[0][3], v[0][2] / v[0][3]};
                    vec3 D1 = vmul(vsub(vec3{v[1][0], v[1][1], v[1][2]}, vmul(P, v[1][3])),
                                   1.0 / v[0][3]);
                    vec3 D2 = vmul(vsub(vsub(vec3{v[2][0], v[2][1], v[2][2]}, vmul(D1, 2.0 * v[1][3])),
                                        vmul(P, v[2][3])),
                                   1.0 / v[0][3]);
                    vec3 RP, RD1, RD2;
                    curve_eval_d2(&o, t, &RP, &RD1, &RD2);
                    /* rounding of points of the curve's size, over the
                    ** span's length for each derivative */
                    double room = 1e-11 * cpmax;
                    EXPECT_LE(vdist(P, RP), room) << "span " << s << " t " << t;
                    EXPECT_LE(vdist(D1, RD1) * h, room) << "span " << s << " t " << t;
                    EXPECT_LE(vdist(D2, RD2) * h * h, 10 * room) << "span " << s << " t " << t;
                    /* the span's points hold it: no point is larger than the largest */
                    EXPECT_LE(std::fabs(P.x) + std::fabs(P.y) + std::fabs(P.z), q.cpmax + room);
                }
            }
            EXPECT_EQ(weighed, k.rational);
            curve_close(&o);
        }
}

/* The parameters every walk takes, pinned bit for bit: faster stepping
** must walk exactly where it walked before. Per family and size one hash
** over walks at three tolerances, five modes and both directions. */
TEST_F(Design, WalkedParametersArePinned)
{
    auto random = [](int order, int rational, double s) {
        std::mt19937 rng(order * 10 + rational);
        nurbs_curve c;
        gen_curve(rng, gen_opts{order, order + 6, rational, order - 1, 0.0, 1.0}, &c);
        for (uint32_t i = 0; i < c.n; i++)
            c.cps[i].x *= s, c.cps[i].y *= s, c.cps[i].z *= s;
        return c;
    };
    auto keep = [](nurbs_curve c) {
        uint32_t e = store_nurbs(&c);
        nurbs_curve_free(&c);
        return e;
    };
    struct family {
        const char *name;
        uint64_t pinned[3];     /* sizes 1e-3, 1, 1e3 */
        std::function<uint32_t(double)> store;
    };
    /* the cubics re-pinned when stored cubics took the in-memory kernel's
    ** arithmetic: the same point counts, parameters apart by roundoff; all
    ** but the arcs re-pinned when a step passing a knot began to count the
    ** way to the knot in its length (point counts within 0.1%); the cubics
    ** re-pinned when a walk of one stored cubic began to evaluate it by its
    ** spans' polynomials (the same point counts and worst chords, parameters
    ** apart by roundoff); the two random families re-pinned at size 1e3 when
    ** knot continuity began to be judged by lengths along the curve (a
    ** corner had passed as tangent there); all at size 1e-3 when the angle
    ** walks lost their fixed length floor, and the random families at 1e3
    ** when those walks began to judge knots by gaps relative to the knot's
    ** span length (all sizes now take size 1's parameters); the stored
    ** cubics again when a step inside one span began to be solved on the
    ** span's cubic, the longest whose exact chord distance keeps within the
    ** tolerance (fewer points, every chord still within it); and again when
    ** a step across a knot it passes began to be measured exactly on both
    ** spans' cubics instead of by hulls and samples, and the search for a
    ** chord's top stops after a Newton step below 3e-4, and the search's
    ** divisions moved off its chain (a few points fewer, every chord still
    ** within the tolerance); the rational cubic again when a span step's
    ** distance began to divide by the weight sum before the square root's
    ** product, not after it (roundoff; the same point counts, every chord
    ** within the tolerance); the stored cubics again when that search began
    ** from the last lengths' trend, aimed at 0.99 of the tolerance and took
    ** a top from 0.98 of it (0.03 to 0.08% more points, every chord within
    ** the tolerance); the stored cubics again when the search's first try
    ** began from the lengths that would have put the last tops at the aim,
    ** grown by their last ratio and that ratio's change (the same points on
    ** the wavy cubic, 2 and 3 more on the others, equal at every size, every
    ** chord within the tolerance); the stored cubics again when a span's
    ** polynomials began to be built from its control points and knots, not
    ** from two evaluations (roundoff: the same point counts and worst
    ** chords, every chord within the tolerance); the stored cubics again
    ** when that search began to aim at 0.96 of the tolerance and take a top
    ** from 0.92 of it, to be guided by a cheaper distance, to solve the top
    ** of a first try on a steady trend at once, and to leave a step whose
    ** first try lies far beyond its span's end to the step across the knot
    ** (0.9 to 1.2% more points, equal at every size, every chord within the
    ** tolerance by the sampled check here); the stored cubics again when
    ** that search began to take a step by a closed-form bound above its
    ** distance instead of its solved top (14 095, 15 232 and 14 350 points
    ** where 14 082, 15 214 and 14 377 were, equal at every size, every chord
    ** within the tolerance by the sampled check here and the bench's dense
    ** one); the stored cubics again when that search began to take a top
    ** from 0.85 of the tolerance, its bound and its next try to divide less
    ** on their chain and the first try past a knot to guess its length by a
    ** series in place of the arc cosine (14 116, 15 278 and 14 354 points,
    ** equal at every size, every chord within the tolerance by the sampled
    ** check here and the bench's dense one); the stored cubics again when
    ** that search's next try and the next step's first began to follow the
    ** bound's own slope at the try in place of the last step's (14 119,
    ** 15 265 and 14 350 points, equal at every size, every chord within the
    ** tolerance by the sampled check here and the bench's dense one); the
    ** stored cubics again when the first try past a knot began to aim at
    ** 0.93 of the tolerance (the same point counts, equal at every size,
    ** every chord within the tolerance by both checks) */
    std::vector<family> fams = {
        {"wavy cubic",
         {0x2081650df80724d3ull, 0x731d475683247d4full, 0xe20571c818c789f4ull},
         [&](double s) { return keep(wavy_curve(0, s)); }},
        {"wavy rational cubic",
         {0xd974260bc7395ef0ull, 0x77c7c697024f1385ull, 0xfc96e4b6c683d882ull},
         [&](double s) { return keep(wavy_curve(1, s)); }},
        {"random cubic, double knots",
         {0x045e45a15795084eull, 0xd215416454af19c6ull, 0x8c44d99478872737ull},
         [&](double s) { return keep(random(4, 0, s)); }},
        {"random rational quintic",
         {0xd444eeceba37833cull, 0x81ae6fd512cde647ull, 0x9fd3eea5e5e34066ull},
         [&](double s) { return keep(random(6, 1, s)); }},
        {"spline",
         {0x05d6c27e18a1b272ull, 0x2659900acd1ec1b8ull, 0x94f5083ba45d3175ull},
         [&](double s) {
             std::vector<spl_node_rec> nodes(6);
             for (int i = 0; i < 6; i++) {
                 nodes[(size_t)i] = spl_node_rec{};
                 nodes[(size_t)i].p[0] = s * i;
                 nodes[(size_t)i].p[1] = s * (i % 2 ? 1.5 : -0.5);
                 nodes[(size_t)i].p[2] = s * 0.25 * i;
                 nodes[(size_t)i].t[0] = 1.0;
                 nodes[(size_t)i].t[1] = i % 3 ? 0.5 : -0.5;
                 nodes[(size_t)i].h = s * (1.0 + 0.2 * i);
             }
             return store_spline(nodes);
         }},
        {"arc",
         {0xefba8349231248b9ull, 0x622d48c658206177ull, 0xccea2af7e1521182ull},
         [&](double s) { return store_arc({s, 2 * s, 0}, {0, 0, 1}, {0, 1, 0}, 4.5, 3 * s); }},
    };
    const uint32_t modes[5] = {0, CSTEP_PASS_G1, CSTEP_PASS_G1 | CSTEP_C2, CSTEP_CROSS_BREAKS | CSTEP_PASS_G1,
                               CSTEP_CROSS_BREAKS | CSTEP_PASS_G1 | CSTEP_ANGULAR};
    const double sizes[3] = {1e-3, 1.0, 1e3};
    for (const family &fm : fams) {
        SCOPED_TRACE(fm.name);
        std::vector<size_t> counts[3];      /* points of each walk, by size */
        for (int si = 0; si < 3; si++) {
            curve_obj o;
            open_at(&o, fm.store(sizes[si]));
            uint64_t h = 1469598103934665603ull;
            size_t points = 0;
            double worst = 0;
            for (double tol : {1e-2, 1e-3, 5e-5})
                for (uint32_t mode : modes)
                    for (uint32_t dir : {0u, 1u}) {
                        /* an angle stays an angle at every size */
                        double tl = (mode & CSTEP_ANGULAR) ? 100 * tol : tol * sizes[si];
                        walk_out w = walk({&o}, tl, dir, mode);
                        if (!(mode & CSTEP_ANGULAR))
                            worst = std::max(worst, walk_worst_chord(&o, w, tl));
                        points += w.t.size();
                        counts[si].push_back(w.t.size());
                        mix_walk(&h, w);
                    }
            curve_close(&o);
            std::printf("pinned %-28s size %.0e: 0x%016llxull, %zu points, worst chord %.4f of tol\n",
                        fm.name, sizes[si], (unsigned long long)h, points, worst);
            /* every chord of every pinned walk keeps within the tolerance */
            EXPECT_LE(worst, 1 + 1e-9) << "size " << sizes[si];
            EXPECT_EQ(h, fm.pinned[si]) << "size " << sizes[si];
        }
        /* the same walks at every size: each takes as many points as at
        ** size 1 (a fixed length floor once cut the angle walks at 1e-3 to
        ** a tenth, and knots judged against a fixed length stopped them at
        ** 1e3) */
        for (size_t i = 0; i < counts[1].size(); i++) {
            EXPECT_EQ(counts[0][i], counts[1][i]) << "size 1e-3, walk " << i;
            EXPECT_EQ(counts[2][i], counts[1][i]) << "size 1e3, walk " << i;
        }
    }
}

/* Random curves of degree 1 to 3, polynomial (stored and in memory) and
** rational, with multiple knots: the walks at every size take exactly the
** parameters they took before steps began to be kept without sampling
** where a span's own cubic shows the chord within the tolerance. */
TEST_F(Design, CubicWalksArePinned)
{
    /* re-pinned as the cubics above, three times; at sizes 1e-3 and 1e3 when
    ** knot continuity began to be judged by lengths along the curve: the
    ** corners of the polylines at 1e3 had passed as tangent, with chords
    ** across them up to 2.8 times the tolerance; and when a step inside one
    ** span of a stored record began to be solved on the span's cubic, and
    ** when a step across a knot began to be measured on both spans' cubics;
    ** the rational ones when a span step's distance began to divide by the
    ** weight sum first (roundoff; the same point counts); all when that
    ** search began from the last lengths' trend, aimed lower (0.06 and 0.15%
    ** more points); all when its first try began from the lengths that would
    ** have put the last tops at the aim (3 and 13 points fewer of 133 513
    ** and 71 134, every chord within the tolerance); all when a span's
    ** polynomials began to be built from its control points and knots
    ** (roundoff: the same 133 510 and 71 121 points, every chord within the
    ** tolerance); all when that search began to aim lower and take a top
    ** from a wider window (134 396 and 72 092 points, 0.7 and 1.4% more,
    ** every chord within the tolerance by the sampled check here); all when
    ** a step began to be taken by a closed-form bound above its distance
    ** (134 425 and 72 074 points, every chord within the tolerance); all
    ** when that search began to take a top from a still wider window and
    ** to divide less on its chain (134 436 and 72 093 points, every chord
    ** within the tolerance); all when its next try began to follow the
    ** bound's own slope at the try (134 437 and 72 083 points, every chord
    ** within the tolerance); all when the first try past a knot began to aim
    ** at 0.93 of the tolerance (134 436 and 72 082 points, every chord within
    ** the tolerance) */
    const uint64_t pinned[2][3] = {{0x84f0b5f5768cd3cdull, 0x84965ff235d6ef95ull, 0x15f3d32f0f3c9527ull},
                                   {0x5aba0790411c98f4ull, 0xf26aca946381930full, 0xa95e0a27a72ac2ecull}};
    const double sizes[3] = {1e-3, 1.0, 1e3};
    for (int rational = 0; rational < 2; rational++)
        for (int si = 0; si < 3; si++) {
            std::mt19937 rng(41);
            uint64_t h = 1469598103934665603ull;
            size_t points = 0;
            double worst = 0;
            for (int rep = 0; rep < 12; rep++) {
                int order = 2 + rep % 3;
                nurbs_curve c;
                gen_curve(rng, gen_opts{order, order + 9, rational, std::max(1, order - 1), 0.0, 3.0}, &c);
                for (uint32_t i = 0; i < c.n; i++)
                    c.cps[i].x *= sizes[si], c.cps[i].y *= sizes[si], c.cps[i].z *= sizes[si];
                for (int kind = 0; kind < 2 - rational; kind++) {
                    curve_obj o{};
                    /* the object frees an in-memory record's arrays on closing: it gets a copy */
                    nurbs_curve m;
                    nurbs_curve *mp = &m;
                    if (kind == 0) {
                        open_at(&o, store_nurbs(&c));
                    } else {
                        nurbs_curve_init(&m);
                        nurbs_curve_copy(&m, &c);
                        ASSERT_EQ(curve_init_from_data(&o, CURVE_MEM_NURBS, &mp), 0);
                        ASSERT_EQ(curve_open(&o), 0);
                    }
                    for (double tol : {1e-2, 1e-3, 5e-5})
                        for (uint32_t mode : {0u, (uint32_t)CSTEP_PASS_G1})
                            for (uint32_t dir : {0u, 1u}) {
                                walk_out w = walk({&o}, tol * sizes[si], dir, mode);
                                worst = std::max(worst, walk_worst_chord(&o, w, tol * sizes[si]));
                                points += w.t.size();
                                mix_walk(&h, w);
                            }
                    curve_close(&o);
                }
                nurbs_curve_free(&c);
            }
            std::printf("pinned %s walks size %.0e: 0x%016llxull, %zu points, worst chord %.4f of tol\n",
                        rational ? "rational" : "polynomial", sizes[si], (unsigned long long)h, points, worst);
            /* every chord keeps within the tolerance, corners of the polylines too */
            EXPECT_LE(worst, 1 + 1e-9) << "size " << sizes[si];
            EXPECT_EQ(h, pinned[rational][si]) << "size " << sizes[si];
        }
}
