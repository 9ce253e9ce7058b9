/*
** Curve lists joined and curves extended at an end: every member lies on
** the joined curve at its mapped parameters, the speeds agree at scaled
** joints, an extension leaves the curve where it was and carries its
** Taylor terms on to the order asked for.
*/
#include <gtest/gtest.h>

#include <cfloat>

#include "curves/knot_rem.h"
#include "curves/n_join.h"
#include "curves/n_join_list.h"
#include "display/math_consts.h"
#include "surfaces/joins/fix.h"
#include "surfaces/surf_join.h"

/* The interior values of c's knots held at least m times, in order. */
static std::vector<double> joints_of(const nurbs_curve *c, int m)
{
    std::vector<double> out;
    int                 nk = (int)(c->order + c->n);
    for (int i = (int)c->order; i < (int)c->n;) {
        int j = i;
        while (j < nk && c->knots[j] == c->knots[i])
            j++;
        if (j - i >= m)
            out.push_back(c->knots[i]);
        i = j;
    }
    return out;
}

static double speed_at(const nurbs_curve *c, double t, int left)
{
    int s = (int)c->order - 1;
    while (s + 1 < (int)c->n && (left ? c->knots[s + 1] < t : c->knots[s + 1] <= t))
        s++;
    vec3 D[2];
    nurbs_curve_eval_core(c, t, s, 1, D);
    return std::sqrt(D[1].x * D[1].x + D[1].y * D[1].y + D[1].z * D[1].z);
}

/* A random curve of the size cut at two parameters into three members,
** each then put on its own range. */
static void cut_three(std::mt19937 &rng, int order, int rational, double size,
                      const double (*ranges)[2], nurbs_curve *whole, nurbs_curve *parts)
{
    gen_opts o = {order, order + 4, rational, 1, 0.0, 1.0};
    gen_curve(rng, o, whole);
    for (uint32_t i = 0; i < whole->n; i++) {
        whole->cps[i].x *= size / 10;
        whole->cps[i].y *= size / 10;
        whole->cps[i].z *= size / 10;
    }
    nurbs_curve rest, tail;
    ASSERT_EQ(nurbs_curve_split(0.3131, whole, &parts[0], &rest, 0.0), 0);
    ASSERT_EQ(nurbs_curve_split(0.6737, &rest, &parts[1], &parts[2], 0.0), 0);
    nurbs_curve_free(&rest);
    (void)tail;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(nurbs_reparam(&parts[i], ranges[i][0], ranges[i][1]), 0);
}

TEST(CurveJoinList, EveryMemberOnTheJoinedCurve)
{
    static const double same[3][2]  = {{0, 1}, {1, 2}, {2, 3}};
    static const double mixed[3][2] = {{-5, -4.99}, {0, 40}, {7, 7.5}};
    struct row {
        int order, rational, flags;
        const double (*ranges)[2];
    } rows[] = {
        {3, 0, 0, same},   {4, 1, 0, mixed},  {5, 0, NURBS_JOIN_SCALE, mixed},
        {4, 1, NURBS_JOIN_SCALE, mixed}, {6, 1, 0, same},
    };
    std::mt19937 rng(46);
    for (double size : SIZES)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " order " << r.order
                                            << " rational " << r.rational << " flags " << r.flags);
            nurbs_curve whole, parts[3], copies[3], j;
            cut_three(rng, r.order, r.rational, size, r.ranges, &whole, parts);
            for (int i = 0; i < 3; i++)
                nurbs_curve_copy(&copies[i], &parts[i]);
            ASSERT_EQ(nurbs_curve_join_list(parts, 3, &j, r.flags), 0);
            EXPECT_EQ(j.n, parts[0].n + parts[1].n + parts[2].n - 2);
            std::vector<double> J = joints_of(&j, r.order - 1);
            ASSERT_EQ(J.size(), 2u);
            double ends[4] = {j.t0, J[0], J[1], j.t1};
            EXPECT_EQ(j.t0, parts[0].t0);
            for (int i = 0; i < 3; i++) {
                /* the members are not touched */
                EXPECT_EQ(memcmp(parts[i].knots, copies[i].knots,
                                 (parts[i].n + parts[i].order) * sizeof(double)), 0);
                EXPECT_EQ(memcmp(parts[i].cps, copies[i].cps, parts[i].n * sizeof(nurbs_cp)),
                          0);
                double len = parts[i].t1 - parts[i].t0;
                if (!(r.flags & NURBS_JOIN_SCALE)) {
                    EXPECT_NEAR(ends[i + 1] - ends[i], len, 1e-12 * (1 + std::fabs(len)));
                }
                double dev = curve_dev(&parts[i], &j, parts[i].t0, parts[i].t1, 40, ends[i],
                                       (ends[i + 1] - ends[i]) / len, 1);
                EXPECT_LE(dev, 1e-11 * size) << "member " << i;
            }
            /* a scaled joint has one speed on both sides */
            if (r.flags & NURBS_JOIN_SCALE) {
                for (double t : J)
                    EXPECT_NEAR(speed_at(&j, t, 1), speed_at(&j, t, 0),
                                1e-9 * speed_at(&j, t, 1));
            }
            nurbs_curve_free(&j);
            nurbs_curve_free(&whole);
            for (int i = 0; i < 3; i++) {
                nurbs_curve_free(&parts[i]);
                nurbs_curve_free(&copies[i]);
            }
        }
}

TEST(CurveJoinList, RemovalGivesTheCutCurveBack)
{
    static const double same[3][2] = {{0, 0.3131}, {0.3131, 0.6737}, {0.6737, 1}};
    std::mt19937        rng(7);
    for (double size : SIZES)
        for (int order : {3, 4, 6}) {
            nurbs_curve whole, parts[3], j;
            cut_three(rng, order, 0, size, same, &whole, parts);
            ASSERT_EQ(nurbs_curve_join_list(parts, 3, &j, NURBS_JOIN_REMOVE), 0);
            EXPECT_EQ(j.n, whole.n) << size << " " << order;
            EXPECT_LE(curve_dev(&whole, &j, 0, 1, 200), nurbs_removal_bound(&whole));
            nurbs_curve_free(&j);
            /* one member is the result itself */
            ASSERT_EQ(nurbs_curve_join_list(&whole, 1, &j, 0), 0);
            EXPECT_EQ(j.n, whole.n);
            EXPECT_EQ(memcmp(j.cps, whole.cps, whole.n * sizeof(nurbs_cp)), 0);
            nurbs_curve_free(&j);
            nurbs_curve_free(&whole);
            for (nurbs_curve &p : parts)
                nurbs_curve_free(&p);
        }
}

TEST(CurveJoinList, RefusesAnEmptyListOrMember)
{
    std::mt19937 rng(3);
    nurbs_curve  c[2], j;
    c[0] = bez_curve(rng, 4, 0, 1.0);
    nurbs_curve_init(&c[1]);
    EXPECT_EQ(nurbs_curve_join_list(c, 0, &j, 0), -1);
    EXPECT_EQ(nurbs_curve_join_list(c, 2, &j, 0), -1);
    nurbs_curve_free(&c[0]);
}

/* Sum of E[i] tau^i / i! for i <= m. */
static vec3 taylor(const vec3 *E, int m, double tau)
{
    vec3   r = {0, 0, 0};
    double f = 1.0;
    for (int i = 0; i <= m; i++) {
        r.x += E[i].x * f;
        r.y += E[i].y * f;
        r.z += E[i].z * f;
        f *= tau / (i + 1);
    }
    return r;
}

TEST(CurveExtendEnd, KeepsTheCurveAndCarriesItsTermsOn)
{
    std::mt19937 rng(12);
    for (double size : SIZES) {
        param_tol_scope tol(size);
        for (int k : {2, 3, 4, 6})
            for (int rational : {0, 1})
                for (int end : {0, 1})
                    for (int kmax : {0, 1, 2, k}) {
                        SCOPED_TRACE(testing::Message() << "size " << size << " order " << k
                                                        << " rational " << rational << " end "
                                                        << end << " kmax " << kmax);
                        /* parameters scale with the size, as lengths do */
                        nurbs_curve c = bez_curve(rng, k, rational, size), orig;
                        ASSERT_EQ(nurbs_reparam(&c, 0.0, size), 0);
                        nurbs_curve_copy(&orig, &c);
                        double L = 0.4 * size;
                        ASSERT_EQ(nurbs_curve_extend_end(&c, end, kmax, L), 0);
                        EXPECT_EQ(c.t0, end ? 0.0 : -L);
                        EXPECT_NEAR(c.t1, end ? size + L : size, 1e-12 * size);
                        /* the curve where it was, at its own parameters */
                        EXPECT_LE(curve_dev(&orig, &c, 0.0, size, 100), 1e-10 * size);
                        /* the piece: the end's Taylor terms up to kmax */
                        vec3 E[NURBS_MAX_ORDER];
                        nurbs_curve_eval(&orig, end ? size : 0.0, k - 1, E);
                        int    m   = kmax == k ? k - 1 : std::min(kmax, k - 1);
                        double dev = 0;
                        for (int i = 0; i <= 40; i++) {
                            double tau = L * i / 40;
                            vec3   want = taylor(E, m, end ? tau : -tau);
                            dev = std::max(dev, vdist(curve_pt(&c, end ? size + tau : -tau), want));
                            /* a polynomial carried on whole is its own extrapolation */
                            if (!rational && kmax == k) {
                                vec3 b = bez_point(&orig, (end ? size + tau : -tau) / size);
                                vec3 e = curve_pt(&c, end ? size + tau : -tau);
                                dev    = std::max(dev, vdist(e, b));
                            }
                        }
                        EXPECT_LE(dev, 1e-9 * size);
                        nurbs_curve_free(&c);
                        nurbs_curve_free(&orig);
                    }
    }
}

TEST(CurveExtendEnd, RefusesAShortLengthAndLeavesTheCurve)
{
    std::mt19937 rng(5);
    for (double size : SIZES) {
        param_tol_scope tol(size);
        struct row {
            double L;
            int    end, rc;
        } rows[] = {{surf_param_tol, 1, -1}, {0.5 * surf_param_tol, 0, -1}, {-size, 1, -1},
                    {1.01 * surf_param_tol, 1, 0}};
        for (const row &r : rows) {
            nurbs_curve c = bez_curve(rng, 4, 1, size), orig;
            ASSERT_EQ(nurbs_reparam(&c, 0.0, size), 0);
            nurbs_curve_copy(&orig, &c);
            EXPECT_EQ(nurbs_curve_extend_end(&c, r.end, 4, r.L), r.rc) << size << " " << r.L;
            if (r.rc != 0) {
                ASSERT_EQ(c.n, orig.n);
                EXPECT_EQ(memcmp(c.cps, orig.cps, c.n * sizeof(nurbs_cp)), 0);
                EXPECT_EQ(memcmp(c.knots, orig.knots, (c.n + c.order) * sizeof(double)), 0);
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&orig);
        }
    }
}

/* Arc length of c over [a, b] by Simpson's rule on the speed. */
static double arc_len(const nurbs_curve *c, double a, double b)
{
    const int n = 2000;
    double    h = (b - a) / n, s = 0;
    for (int i = 0; i <= n; i++) {
        vec3 D[2];
        nurbs_curve_eval(c, a + i * h, 1, D);
        s += (i == 0 || i == n ? 1 : (i & 1) ? 4 : 2) * vnorm(D[1]);
    }
    return s * h / 3;
}

/* The piece alone: its length in parameter is the distance walked along
** the curve from the end (past the end: distance over speed); it starts
** on the end and is the end's Taylor polynomial cut after the orders the
** continuity keeps, running on from the end in the curve's own parameter
** where the curve keeps its parameters, else from the reversed curve's end.
** Continuity 3 on a polynomial carries the polynomial itself on. */
TEST(CurveExtensionBuild, CarriesTheEndOnToTheContinuityKept)
{
    std::mt19937 rng(31);
    for (double size : SIZES) {
        param_tol_scope tol(size);
        for (int k : {3, 4, 6})
            for (int rational : {0, 1})
                for (int end : {0, 1})
                    for (int keep_params : {0, 1})
                        for (uint32_t cont : {0u, 1u, 2u, 3u}) {
                            SCOPED_TRACE(testing::Message()
                                         << "size " << size << " order " << k << " rational "
                                         << rational << " end " << end << " keep "
                                         << keep_params << " continuity " << cont);
                            nurbs_curve c = bez_curve(rng, k, rational, size), orig, ext;
                            ASSERT_EQ(nurbs_reparam(&c, 0.0, size), 0);
                            nurbs_curve_copy(&orig, &c);
                            surf_extend_opts o = {0, cont, 0.3 * size};
                            ASSERT_EQ(curve_extension_build(&c, &o, &ext, end, keep_params), 0);
                            double L = ext.t1 - ext.t0;
                            vec3   E0[2];
                            nurbs_curve_eval(&orig, end ? size : 0.0, 1, E0);
                            if (end)
                                EXPECT_NEAR(L, o.distance / vnorm(E0[1]), 1e-12 * L);
                            else
                                EXPECT_NEAR(arc_len(&orig, 0.0, L), o.distance,
                                            1e-8 + 1e-9 * o.distance);
                            int  against = !end && keep_params;
                            /* the start without parameters kept: the curve itself reversed */
                            int  rev = !end && !keep_params;
                            EXPECT_EQ(c.n, orig.n);
                            EXPECT_EQ(memcmp(&c.cps[0], &orig.cps[rev ? orig.n - 1 : 0],
                                             sizeof(nurbs_cp)),
                                      0);
                            double ts = end ? size : 0.0;   /* the end on orig */
                            vec3   E[NURBS_MAX_ORDER];
                            nurbs_curve_eval(&orig, ts, k - 1, E);
                            /* reversed, the curve is read outward from its start */
                            if (!end)
                                for (int i = 1; i < k; i += 2)
                                    E[i] = vec3{-E[i].x, -E[i].y, -E[i].z};
                            int    m = cont >= 3 ? k - 1 : std::min<int>((int)cont + 1, k - 1);
                            double dev = 0, poly = 0;
                            for (int i = 0; i <= 40; i++) {
                                double tau = L * i / 40;
                                /* outward by tau: on the piece, and on orig */
                                double te = against ? ext.t1 - tau : ext.t0 + tau;
                                double to = end ? size + tau : -tau;
                                vec3   e  = curve_pt(&ext, te);
                                dev = std::max(dev, vdist(e, taylor(E, m, tau)));
                                if (!rational && cont == 3)
                                    poly = std::max(poly, vdist(e, bez_point(&orig, to / size)));
                            }
                            EXPECT_LE(dev, 1e-9 * size);
                            EXPECT_LE(poly, (k == 4 ? 1e-12 : 1e-10) * size);
                            if (against) {
                                EXPECT_EQ(ext.t1, 0.0);
                                EXPECT_NEAR(ext.t0, -L, 1e-15 * size);
                            } else {
                                EXPECT_EQ(ext.t0, 0.0);
                            }
                            /* the joint exactly on the end point */
                            vec3 j = curve_pt(&ext, against ? ext.t1 : ext.t0);
                            EXPECT_LE(vdist(j, E[0]), 1e-12 * size);
                            EXPECT_EQ(ext.flags & NURBS_RATIONAL, 0);
                            nurbs_curve_free(&c);
                            nurbs_curve_free(&orig);
                            nurbs_curve_free(&ext);
                        }
    }
}

/* Across the joint of curve and piece the derivatives agree up to the
** order the continuity keeps and no further: the tangent (0), the
** curvature (1), the third derivative (2), seen by one-sided differences
** on both sides, as a user would measure them. */
TEST(CurveExtensionBuild, JointSmoothToTheOrderAsked)
{
    std::mt19937 rng(32);
    for (double size : SIZES) {
        param_tol_scope tol(size);
        for (uint32_t cont : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " continuity " << cont);
            nurbs_curve c = bez_curve(rng, 6, 0, size), ext;
            ASSERT_EQ(nurbs_reparam(&c, 0.0, size), 0);
            surf_extend_opts o = {0, cont, 0.5 * size};
            ASSERT_EQ(curve_extension_build(&c, &o, &ext, 1, 0), 0);
            /* backward differences on the curve at its end, forward on the
            ** piece at its start: order r from r + 1 samples of step h */
            double h = 1e-3 * size;
            auto   diff = [&](const nurbs_curve *cv, double t0, double sign, int r) {
                vec3 d = {0, 0, 0};
                for (int i = 0; i <= r; i++) {
                    double w = binom(r, i) * (((r - i) & 1) ? -1 : 1);
                    vec3   p = curve_pt(cv, t0 + sign * i * h);
                    d.x += w * p.x;
                    d.y += w * p.y;
                    d.z += w * p.z;
                }
                double f = std::pow(sign, r) / std::pow(h, r);
                return vec3{d.x * f, d.y * f, d.z * f};
            };
            for (int r = 1; r <= 4; r++) {
                vec3   a = diff(&c, size, -1, r), b = diff(&ext, 0.0, 1, r);
                double scale = vnorm(a) + vnorm(b);
                double gap = vdist(a, b) / scale;
                if (r <= (int)cont + 1)
                    EXPECT_LE(gap, 0.05) << "order " << r;
                else
                    EXPECT_GE(gap, 0.2) << "order " << r;
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&ext);
        }
    }
}

TEST(CurveExtensionBuild, RefusesAShortParameterLengthAndLeavesTheCurve)
{
    std::mt19937 rng(33);
    for (double size : SIZES) {
        param_tol_scope tol(size);
        struct row {
            double f;   /* parameter length asked, in tolerances */
            int    end, keep, rc;
        } rows[] = {{0.999, 1, 0, -1}, {0.5, 0, 0, -1}, {0.5, 0, 1, -1}, {0.0, 1, 0, -1},
                    {1.01, 1, 0, 0},   {1.05, 0, 0, 0}};
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " f " << r.f << " end "
                                            << r.end);
            nurbs_curve c = bez_curve(rng, 4, 1, size), orig, ext;
            ASSERT_EQ(nurbs_reparam(&c, 0.0, size), 0);
            nurbs_curve_copy(&orig, &c);
            vec3 D[2];
            nurbs_curve_eval(&c, r.end ? size : 0.0, 1, D);
            surf_extend_opts o = {0, 3, r.f * surf_param_tol * vnorm(D[1])};
            EXPECT_EQ(curve_extension_build(&c, &o, &ext, r.end, r.keep), r.rc);
            if (r.rc != 0) {
                EXPECT_EQ(memcmp(c.cps, orig.cps, c.n * sizeof(nurbs_cp)), 0);
                EXPECT_EQ(memcmp(c.knots, orig.knots, (c.n + c.order) * sizeof(double)), 0);
            } else {
                nurbs_curve_free(&ext);
            }
            nurbs_curve_free(&c);
            nurbs_curve_free(&orig);
        }
    }
}
