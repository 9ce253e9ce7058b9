/*
** Deviation between curves and surfaces against closed forms: a curve on a
** surface, concentric circles, parallel planes and concentric spheres at
** their distance; the samples of counts 0, 1, 2 and uneven counts, never
** past the range end; the points each choice leaves; Esc mid-sampling.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "construct/analyze_geo.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "fix.h"
#include "framework/stat.h"
#include "surfaces/surf.h"

namespace {
/* The deviation command on two handles with a form answer. */
int run(int32_t a, int32_t b, int choice, const char *n1, const char *n2, const char *tol)
{
    fx::forms.push_back({{choice}, {n1, n2, tol}});
    pick_buf buf = fx::picks(a, {0, 0, 0}, b, {0, 0, 0});
    return analyze_deviation(&buf);
}

void expect_extremes(double big, double small, double tol)
{
    ASSERT_EQ(fx::reports.size(), 1u);
    ASSERT_EQ(fx::reports[0].n, 844);
    EXPECT_NEAR(fx::reports[0].nums[0], big, tol);
    EXPECT_NEAR(fx::reports[0].nums[1], small, tol);
}

/* An octant of a sphere of radius r about the origin. */
int32_t octant(double r)
{
    const double w = std::sqrt(0.5);
    nurbs_surf s;
    fx::revolve(&s, {{r, 0, 0, 1}, {r, 0, r, w}, {0, 0, r, 1}}, 3, {0, 0, 0, 1, 1, 1});
    int32_t h = fx::surf(&s);
    nurbs_surf_free(&s);
    return h;
}

int32_t flat(double S, double z)
{
    nurbs_surf p;
    fx::plane(&p, {0, 0, z}, {S, 0, z}, {0, S, z}, {S, S, z});
    int32_t h = fx::surf(&p);
    nurbs_surf_free(&p);
    return h;
}
}  // namespace

TEST(AnalyzeDeviation, ClosedForms)
{
    for (double S : fx::SIZES) {
        const double d = 0.1 * S, tol = 1e-7 * S;
        // a curve lying on a surface
        fx::reset(S);
        int32_t pl = flat(S, 0), ln = fx::line({0.1 * S, 0.2 * S, 0}, {0.9 * S, 0.7 * S, 0});
        ASSERT_EQ(run(ln, pl, 0, "9", "1", "1"), 0);
        expect_extremes(0, 0, tol);
        // the surface picked first gives the same
        fx::reports.clear();
        ASSERT_EQ(run(pl, ln, 0, "9", "1", "1"), 0);
        expect_extremes(0, 0, tol);

        // concentric circles
        fx::reset(S);
        nurbs_curve c0, c1;
        fx::circle(&c0, {S, S, 0}, S);
        fx::circle(&c1, {S, S, 0}, S + d);
        int32_t h0 = fx::curve(&c0), h1 = fx::curve(&c1);
        nurbs_curve_free(&c0);
        nurbs_curve_free(&c1);
        ASSERT_EQ(run(h0, h1, 0, "17", "1", "1"), 0);
        expect_extremes(d, d, tol);

        // parallel planes
        fx::reset(S);
        int32_t p0 = flat(S, 0), p1 = flat(S, d);
        ASSERT_EQ(run(p0, p1, 0, "5", "7", "1"), 0);
        expect_extremes(d, d, tol);

        // concentric spheres
        fx::reset(S);
        int32_t s0 = octant(S), s1 = octant(S + d);
        ASSERT_EQ(run(s0, s1, 0, "6", "6", "1"), 0);
        expect_extremes(d, d, tol);
    }
}

/* A line along x over a plane rising along x: the distance at a sample is
** its x times k, so the points left show where the samples lay. */
TEST(AnalyzeDeviation, SamplesAndChoices)
{
    for (double S : fx::SIZES) {
        const double k = 0.5;
        struct row {
            const char *n;
            int         choice;
            const char *tol;
            std::vector<double> xs;    // sample places of the points left, over S
        } rows[] = {
            {"1", 3, "0", {0}},
            {"2", 3, "0", {0, 1}},
            {"4", 3, "0", {0, 1.0 / 3, 2.0 / 3, 1}},
            {"7", 3, "0", {0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1}},
            {"11", 3, "0.65", {0.7, 0.8, 0.9, 1}},     // x beyond 0.65
            {"11", 1, "0", {1}},
            {"11", 2, "0", {0}},
            {"11", 0, "0", {}},
        };
        for (const row &r : rows) {
            fx::reset(S);
            nurbs_surf p;
            fx::plane(&p, {-S, -S, -k * S}, {2 * S, -S, 2 * k * S}, {-S, S, -k * S}, {2 * S, S, 2 * k * S});
            int32_t  pl = fx::surf(&p);
            nurbs_surf_free(&p);
            int32_t  ln = fx::line({0, 0, 0}, {S, 0, 0});
            uint32_t from = db_end();
            std::string tol = std::to_string(std::atof(r.tol) * k * S * std::cos(std::atan(k)));
            ASSERT_EQ(run(ln, pl, r.choice, r.n, "1", tol.c_str()), 0);
            auto pts = fx::records_from(from, ENT_POINT);
            ASSERT_EQ(pts.size(), 2 * r.xs.size()) << r.n << " " << r.choice;
            for (size_t i = 0; i < r.xs.size(); i++) {
                vec3 P = fx::point_of(pts[2 * i]);
                EXPECT_NEAR(P.x, r.xs[i] * S, 1e-12 * S) << r.n;
                EXPECT_LE(P.x, S);
            }
            // the distance of a sample at x is x k cos(atan k)
            ASSERT_EQ(fx::reports.size(), 1u);
            double n = std::atof(r.n), c = k * std::cos(std::atan(k));
            EXPECT_NEAR(fx::reports[0].nums[0], (n > 1 ? S : 0) * c, 1e-7 * S);
            EXPECT_NEAR(fx::reports[0].nums[1], 0, 1e-7 * S);
        }
    }
}

/* Counts below 1 take no sample and say nothing was measured; a count of 1
** on surfaces samples the start only. */
TEST(AnalyzeDeviation, CountsBelowTwo)
{
    for (double S : fx::SIZES) {
        fx::reset(S);
        int32_t ln = fx::line({0, 0, 0}, {S, 0, 0}), pl = flat(S, 0.25 * S);
        uint32_t from = db_end();
        ASSERT_EQ(run(ln, pl, 3, "0", "1", "0"), 0);
        ASSERT_EQ(fx::reports.size(), 1u);
        EXPECT_EQ(fx::reports[0].n, 3783);
        EXPECT_TRUE(fx::records_from(from, ENT_POINT).empty());

        fx::reset(S);
        int32_t a = flat(S, 0), b = flat(S, 0.25 * S);
        for (const char *n2 : {"0", "-3"}) {
            fx::reports.clear();
            ASSERT_EQ(run(a, b, 1, "5", n2, "0"), 0);
            ASSERT_EQ(fx::reports.size(), 1u);
            EXPECT_EQ(fx::reports[0].n, 3783);
        }
        fx::reports.clear();
        from = db_end();
        ASSERT_EQ(run(a, b, 3, "1", "1", "0"), 0);
        expect_extremes(0.25 * S, 0.25 * S, 1e-9 * S);
        auto pts = fx::records_from(from, ENT_POINT);
        ASSERT_EQ(pts.size(), 2u);
        vec3 P = fx::point_of(pts[0]);
        EXPECT_NEAR(P.x, 0, 1e-12 * S);
        EXPECT_NEAR(P.y, 0, 1e-12 * S);
    }
}

TEST(AnalyzeDeviation, EscLeavesPointsAndReportsNothing)
{
    for (int kind = 0; kind < 2; kind++) {
        fx::reset(1);
        int32_t a = kind ? flat(1, 0) : fx::line({0, 0, 0}, {1, 0, 0}), b = flat(1, 0.5);
        uint32_t from = db_end();
        fx::abort_at = 3;
        int colour = stat_get_color();
        EXPECT_NE(run(a, b, 3, "10", "10", "0"), 0);
        EXPECT_EQ(stat_get_color(), colour);
        EXPECT_TRUE(fx::reports.empty());
        EXPECT_EQ(fx::records_from(from, ENT_POINT).size(), 6u);
    }
}
