/*
** Rational curves made polynomial: circles and ellipses followed within
** TOLERANCE (measured on the exact conic), equal weights cancelled without
** a change, and a curve with one odd weight rebuilt only around it.
*/
#include <gtest/gtest.h>

#include <cfloat>

#include "curves/knot_rem.h"
#include "curves/n_derat.h"
#include "display/math_consts.h"
#include "surfaces/joins/fix.h"

/* The full circle (ellipse with ax != 1) of radius r about c as nine
** rational quadratic points. */
static nurbs_curve conic(double r, double ax, vec3 c)
{
    const double        h = std::sqrt(0.5);
    std::vector<double> knots = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double        xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<nurbs_cp> cps;
    for (int i = 0; i < 9; i++)
        cps.push_back(nurbs_cp{c.x + r * ax * xy[i][0], c.y + r * xy[i][1], c.z,
                               (i & 1) ? h : 1.0});
    return make_curve(3, knots, cps, 1);
}

/* Distance of p from the ellipse of half axes a, b about c in the plane
** z = c.z: the angle of the nearest point by Newton from a dense start. */
static double ellipse_dist(const vec3 &p, double a, double b, vec3 c)
{
    double x = p.x - c.x, y = p.y - c.y, best = DBL_MAX, bt = 0;
    for (int i = 0; i < 720; i++) {
        double t = 2 * M_PI * i / 720, d = std::hypot(a * std::cos(t) - x, b * std::sin(t) - y);
        if (d < best) {
            best = d;
            bt   = t;
        }
    }
    for (int it = 0; it < 30; it++) {
        double ct = std::cos(bt), st = std::sin(bt);
        double f  = (a * ct - x) * (-a * st) + (b * st - y) * (b * ct);
        double df = a * a * st * st + b * b * ct * ct + (a * ct - x) * (-a * ct) +
                    (b * st - y) * (-b * st);
        if (df == 0)
            break;
        bt -= f / df;
    }
    double dx = a * std::cos(bt) - x, dy = b * std::sin(bt) - y, dz = p.z - c.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(Derationalise, ConicsFollowedWithinTolerance)
{
    const double saved = tol_world;
    double       worst = 0;
    for (double size : SIZES) {
        tol_world = 5e-5 * size;
        for (double ax : {1.0, 2.0, 0.3}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " axis ratio " << ax);
            vec3        c = {0.3 * size, -1.7 * size, 0.25 * size};
            nurbs_curve k = conic(size, ax, c);
            ASSERT_EQ(nurbs_curve_derationalise(&k), 0);
            EXPECT_FALSE(k.flags & NURBS_RATIONAL);
            for (uint32_t i = 0; i < k.n; i++)
                ASSERT_EQ(k.cps[i].w, 1.0);
            EXPECT_EQ(k.t0, 0.0);
            EXPECT_EQ(k.t1, 1.0);
            EXPECT_LE(vdist(curve_pt(&k, k.t0), vec3{c.x + ax * size, c.y, c.z}), 1e-12 * size);
            EXPECT_LE(vdist(curve_pt(&k, k.t1), vec3{c.x + ax * size, c.y, c.z}), 1e-12 * size);
            double bound = tol_world + nurbs_removal_bound(&k), dev = 0;
            for (int i = 0; i <= 4000; i++) {
                vec3 p = curve_pt(&k, k.t0 + (k.t1 - k.t0) * i / 4000);
                dev    = std::max(dev, ellipse_dist(p, ax * size, size, c));
            }
            EXPECT_LE(dev, bound);
            worst = std::max(worst, dev / tol_world);
            nurbs_curve_free(&k);
        }
    }
    tol_world = saved;
    RecordProperty("largest_deviation_per_tolerance", std::to_string(worst));
    printf("conics: largest deviation %.3g of the tolerance\n", worst);
}

TEST(Derationalise, EqualWeightsCancel)
{
    std::mt19937 rng(9);
    for (double size : SIZES) {
        gen_opts    o = {4, 7, 1, 2, 0.0, size};
        nurbs_curve c, orig;
        gen_curve(rng, o, &c);
        for (uint32_t i = 0; i < c.n; i++)
            c.cps[i] = nurbs_cp{c.cps[i].x * size, c.cps[i].y * size, c.cps[i].z * size, 2.0};
        nurbs_curve_copy(&orig, &c);
        ASSERT_EQ(nurbs_curve_derationalise(&c), 0);
        EXPECT_FALSE(c.flags & NURBS_RATIONAL);
        ASSERT_EQ(c.n, orig.n);
        EXPECT_EQ(memcmp(c.knots, orig.knots, (c.n + c.order) * sizeof(double)), 0);
        for (uint32_t i = 0; i < c.n; i++) {
            EXPECT_EQ(c.cps[i].x, orig.cps[i].x);
            EXPECT_EQ(c.cps[i].y, orig.cps[i].y);
            EXPECT_EQ(c.cps[i].z, orig.cps[i].z);
            EXPECT_EQ(c.cps[i].w, 1.0);
        }
        /* a polynomial curve is left alone */
        EXPECT_EQ(nurbs_curve_derationalise(&c), 0);
        EXPECT_EQ(memcmp(c.cps, orig.cps, 4 * sizeof(double) - sizeof(double)), 0);
        nurbs_curve_free(&c);
        nurbs_curve_free(&orig);
    }
}

/* Largest distance of a's samples from the curve b: from b's nearest
** sample, Newton on the squared distance within the samples either side. */
static double follow_dev(const nurbs_curve *a, const nurbs_curve *b)
{
    const int           N = 2000, M = 1500;
    std::vector<vec3>   pb(N + 1);
    std::vector<double> tb(N + 1);
    for (int i = 0; i <= N; i++) {
        tb[i] = b->t0 + (b->t1 - b->t0) * i / N;
        pb[i] = curve_pt(b, tb[i]);
    }
    double dev = 0;
    for (int j = 0; j <= M; j++) {
        vec3 p  = curve_pt(a, a->t0 + (a->t1 - a->t0) * j / M);
        int  at = 0;
        for (int i = 1; i <= N; i++)
            if (vdist(p, pb[i]) < vdist(p, pb[at]))
                at = i;
        double lo = tb[std::max(0, at - 1)], hi = tb[std::min(N, at + 1)], t = tb[at];
        double best = vdist(p, pb[at]);
        for (int it = 0; it < 30; it++) {
            vec3 D[3];
            nurbs_curve_eval(b, t, 2, D);
            vec3   e  = {D[0].x - p.x, D[0].y - p.y, D[0].z - p.z};
            double f1 = e.x * D[1].x + e.y * D[1].y + e.z * D[1].z;
            double f2 = D[1].x * D[1].x + D[1].y * D[1].y + D[1].z * D[1].z + e.x * D[2].x +
                        e.y * D[2].y + e.z * D[2].z;
            if (!(f2 > 0))
                break;
            t    = std::clamp(t - f1 / f2, lo, hi);
            best = std::min(best, vdist(p, curve_pt(b, t)));
        }
        dev = std::max(dev, best);
    }
    return dev;
}

/* A random curve of n points in a box of the size, rational by one point
** of weight w, the others 1. */
static nurbs_curve odd_weight_curve(std::mt19937 &rng, int order, int n, int odd, double w,
                                    double size)
{
    gen_opts    o = {order, n, 0, 1, 0.0, 1.0};
    nurbs_curve c;
    gen_curve(rng, o, &c);
    for (uint32_t i = 0; i < c.n; i++)
        c.cps[i] = nurbs_cp{c.cps[i].x * size / 10, c.cps[i].y * size / 10,
                            c.cps[i].z * size / 10, (int)i == odd ? w : 1.0};
    c.flags = NURBS_RATIONAL;
    return c;
}

TEST(Derationalise, OneOddWeightRebuiltAroundItOnly)
{
    const double saved = tol_world;
    std::mt19937 rng(17);
    double       worst = 0;
    for (double size : SIZES) {
        tol_world = 5e-5 * size;
        for (int order : {2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " order " << order);
            nurbs_curve c = odd_weight_curve(rng, order, 14, 8, 3.0, size), orig;
            nurbs_curve_copy(&orig, &c);
            ASSERT_EQ(nurbs_curve_derationalise(&c), 0);
            EXPECT_FALSE(c.flags & NURBS_RATIONAL);
            /* the points away from the odd one keep their places (but
            ** for the rounding of the cuts' homogeneous forms); a quadratic
            ** is raised to the cubic pieces' order, its ends kept */
            auto cp_dist = [](const nurbs_cp &a, const nurbs_cp &b) {
                return vdist(vec3{a.x, a.y, a.z}, vec3{b.x, b.y, b.z});
            };
            if (order == 4) {
                for (uint32_t i = 0; i < 3; i++)
                    EXPECT_LE(cp_dist(c.cps[i], orig.cps[i]), 1e-13 * size) << i;
                for (uint32_t i = 1; i <= 2; i++)
                    EXPECT_LE(cp_dist(c.cps[c.n - i], orig.cps[orig.n - i]), 1e-13 * size) << i;
            }
            EXPECT_LE(vdist(curve_pt(&c, c.t0), curve_pt(&orig, orig.t0)), 1e-12 * size);
            EXPECT_LE(vdist(curve_pt(&c, c.t1), curve_pt(&orig, orig.t1)), 1e-12 * size);
            /* a polyline stays on its polygon; a smooth curve within the
            ** tolerance plus what the knot removal may add */
            if (order == 2) {
                for (uint32_t i = 0; i < c.n; i++) {
                    vec3   p    = {c.cps[i].x, c.cps[i].y, c.cps[i].z};
                    double best = DBL_MAX;
                    for (uint32_t k = 0; k + 1 < orig.n; k++) {
                        vec3   a = {orig.cps[k].x, orig.cps[k].y, orig.cps[k].z};
                        vec3   d = {orig.cps[k + 1].x - a.x, orig.cps[k + 1].y - a.y,
                                    orig.cps[k + 1].z - a.z};
                        double f = ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) /
                                   (d.x * d.x + d.y * d.y + d.z * d.z);
                        f        = std::clamp(f, 0.0, 1.0);
                        vec3 q   = {a.x + f * d.x, a.y + f * d.y, a.z + f * d.z};
                        best     = std::min(best, vdist(p, q));
                    }
                    EXPECT_LE(best, 1e-12 * size) << i;
                }
            } else {
                double bound = tol_world + nurbs_removal_bound(&c);
                double dev   = std::max(follow_dev(&c, &orig), follow_dev(&orig, &c));
                EXPECT_LE(dev, bound);
                worst = std::max(worst, dev / tol_world);
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&orig);
        }
    }
    tol_world = saved;
    printf("one odd weight: largest deviation %.3g of the tolerance\n", worst);
}

/* A circular arc of sweep a (radians) and radius r about c in the plane
** z = c.z, from angle phase: rational quadratic spans of at most 90
** degrees, double interior knots, on [0, 1]. */
static nurbs_curve arc_spans(double r, double a, double phase, vec3 c)
{
    int                   k = std::max(1, (int)std::ceil(a / (M_PI / 2) - 1e-12));
    double                h = a / k, w = std::cos(h / 2);
    std::vector<double>   knots = {0, 0, 0};
    std::vector<nurbs_cp> cps;
    for (int s = 0; s < k; s++) {
        double t0 = phase + s * h, tm = t0 + h / 2;
        if (s == 0)
            cps.push_back(nurbs_cp{c.x + r * std::cos(t0), c.y + r * std::sin(t0), c.z, 1});
        cps.push_back(nurbs_cp{c.x + r / w * std::cos(tm), c.y + r / w * std::sin(tm), c.z, w});
        cps.push_back(nurbs_cp{c.x + r * std::cos(t0 + h), c.y + r * std::sin(t0 + h), c.z, 1});
        if (s + 1 < k) {
            knots.push_back((s + 1.0) / k);
            knots.push_back((s + 1.0) / k);
        }
    }
    knots.insert(knots.end(), {1, 1, 1});
    return make_curve(3, knots, cps, 1);
}

/* Points of the uniform halving that a plain reduction would need: Hermite
** pieces on the exact arc, halved everywhere until every piece is within
** tol of the circle. */
static int halving_points(double r, double a, double tol)
{
    for (int pieces = 1;; pieces *= 2) {
        double h = a / pieces;
        /* the piece with the arc's own derivatives, measured densely */
        double dev = 0;
        for (int i = 0; i <= 64; i++) {
            double t = i / 64.0, s = h * r;
            vec3   P0 = {r, 0, 0}, P1 = {r * std::cos(h), r * std::sin(h), 0};
            vec3   T0 = {0, s, 0}, T1 = {-s * std::sin(h), s * std::cos(h), 0};
            double h00 = 2 * t * t * t - 3 * t * t + 1, h01 = -2 * t * t * t + 3 * t * t;
            double h10 = t * t * t - 2 * t * t + t, h11 = t * t * t - t * t;
            vec3   p = {h00 * P0.x + h01 * P1.x + h10 * T0.x + h11 * T1.x,
                        h00 * P0.y + h01 * P1.y + h10 * T0.y + h11 * T1.y, 0};
            dev = std::max(dev, std::fabs(std::hypot(p.x, p.y) - r));
        }
        if (dev <= tol || pieces > 1 << 20)
            return 3 * pieces + 1;
    }
}

TEST(Derationalise, ArcsOnTheirCircleWithFewerPointsThanHalving)
{
    const double saved = tol_world;
    const double sweeps[] = {10, 45, 90, 135, 179, 200, 270, 350, 360};
    for (double size : SIZES) {
        tol_world = 5e-5 * size;
        for (double deg : sweeps) {
            SCOPED_TRACE(testing::Message() << "size " << size << " sweep " << deg);
            vec3        c = {-0.4 * size, 0.9 * size, 0.3 * size};
            double      a = deg * M_PI / 180, phase = 0.3;
            nurbs_curve k = arc_spans(size, a, phase, c);
            ASSERT_EQ(nurbs_curve_derationalise(&k), 0);
            EXPECT_FALSE(k.flags & NURBS_RATIONAL);
            /* dense samples, every interval's ends among them */
            double dev = 0, knot_dev = 0;
            for (uint32_t s = 2; s <= k.n; s++) {
                double t0 = k.knots[s], t1 = k.knots[s + 1];
                if (!(t1 > t0))
                    continue;
                for (int i = 0; i <= 16; i++) {
                    vec3 p = curve_pt(&k, t0 + (t1 - t0) * i / 16);
                    dev    = std::max(dev, ellipse_dist(p, size, size, c));
                }
                knot_dev = std::max({knot_dev, ellipse_dist(curve_pt(&k, t0), size, size, c),
                                     ellipse_dist(curve_pt(&k, t1), size, size, c)});
            }
            EXPECT_LE(dev, tol_world);
            EXPECT_LE(knot_dev, 1e-12 * size);
            EXPECT_LE(vdist(curve_pt(&k, k.t0), vec3{c.x + size * std::cos(phase), c.y + size * std::sin(phase), c.z}),
                      1e-12 * size);
            EXPECT_LE((int)k.n, halving_points(size, a, tol_world));
            nurbs_curve_free(&k);
        }
    }
    tol_world = saved;
}

TEST(Derationalise, SpansAwayFromTheOddWeightKeepTheirBits)
{
    const double saved = tol_world;
    std::mt19937 rng(23);
    for (double size : SIZES) {
        tol_world = 5e-5 * size;
        SCOPED_TRACE(testing::Message() << "size " << size);
        nurbs_curve c = odd_weight_curve(rng, 4, 24, 12, 1.7, size), orig;
        nurbs_curve_copy(&orig, &c);
        ASSERT_EQ(nurbs_curve_derationalise(&c), 0);
        /* the spans over points 0 .. 6 and 18 .. 23 lie outside the odd
        ** weight's reach (its knot span and the knot removal's) */
        for (uint32_t i = 0; i <= 6; i++) {
            EXPECT_EQ(c.cps[i].x, orig.cps[i].x) << i;
            EXPECT_EQ(c.cps[i].y, orig.cps[i].y) << i;
            EXPECT_EQ(c.cps[i].z, orig.cps[i].z) << i;
        }
        for (uint32_t i = 1; i <= 6; i++) {
            EXPECT_EQ(c.cps[c.n - i].x, orig.cps[orig.n - i].x) << i;
            EXPECT_EQ(c.cps[c.n - i].y, orig.cps[orig.n - i].y) << i;
            EXPECT_EQ(c.cps[c.n - i].z, orig.cps[orig.n - i].z) << i;
        }
        for (uint32_t i = 0; i + 4 <= 6 + 4; i++)
            EXPECT_EQ(c.knots[i], orig.knots[i]) << i;
        nurbs_curve_free(&c);
        nurbs_curve_free(&orig);
    }
    tol_world = saved;
}
