/*
** Curvature radii against closed forms: a line (no limit), a circle seen
** along the tool axis, a cylinder with its normal toward and away from its
** axis, a sphere, a torus's two principal radii; the sample places of one
** span; the points each choice leaves, in the entity's colour; Esc.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "construct/analyze_geo.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "fix.h"
#include "framework/stat.h"

namespace {
analyze_curv_params params(int choice, double tol, uint32_t n1, uint32_t n2)
{
    analyze_curv_params p{};
    p.choice = (int16_t)choice;
    p.tol = tol;
    p.count1 = n1;
    p.count2 = n2;
    return p;
}

/* The two radii of the report, and whether each says no limit. */
void expect_radii(double r1, double r2, double S)
{
    ASSERT_EQ(fx::reports.size(), 1u);
    ASSERT_EQ(fx::reports[0].n, 922);
    ASSERT_EQ(fx::reports[0].texts.size(), 2u);
    const double want[2] = {r1, r2};
    for (int i = 0; i < 2; i++) {
        const std::string &t = fx::reports[0].texts[i];
        bool none = t.find("no limit") != std::string::npos;
        if (want[i] < 0) {
            EXPECT_TRUE(none) << t;
            EXPECT_EQ(std::atof(t.c_str()), 10000) << t;
        } else {
            EXPECT_FALSE(none) << t;
            EXPECT_NEAR(std::atof(t.c_str()), want[i], 1e-5 * want[i]) << t << " " << S;
        }
    }
}

int32_t cylinder(double r, double len, bool inward)
{
    nurbs_surf s;
    fx::quarter_cylinder(&s, r, len);
    if (inward)
        s.attr_w[2] |= 1;     // u x v points away from the axis
    int32_t h = fx::surf(&s);
    nurbs_surf_free(&s);
    return h;
}
}  // namespace

TEST(AnalyzeCurvature, Curves)
{
    for (double S : fx::SIZES) {
        // a line: one span, count 4, five samples evenly spaced with both ends
        fx::reset(S);
        int32_t  ln = fx::line({0, 0, 0}, {S, 0, 0});
        uint32_t from = db_end();
        analyze_curv_params p = params(3, 20000, 4, 0);
        ASSERT_EQ(analyze_curve_curvature(ln, &p), 0);
        auto pts = fx::records_from(from, ENT_POINT);
        ASSERT_EQ(pts.size(), 5u);
        for (size_t i = 0; i < pts.size(); i++)
            EXPECT_NEAR(fx::point_of(pts[i]).x, 0.25 * S * (double)i, 1e-12 * S);
        expect_radii(-1, -1, S);

        // a circle of radius 5 in the XY plane
        fx::reset(S);
        nurbs_curve c;
        fx::circle(&c, {S, 2 * S, 0.5 * S}, 5 * S);
        int32_t hc = fx::curve(&c);
        nurbs_curve_free(&c);
        p = params(0, 1, 10, 0);
        ASSERT_EQ(analyze_curve_curvature(hc, &p), 0);
        EXPECT_NEAR(p.kmax, 1 / (5 * S), 1e-9 / (5 * S));
        EXPECT_NEAR(p.kmin, 1 / (5 * S), 1e-9 / (5 * S));
        expect_radii(5 * S, 5 * S, S);
    }
}

TEST(AnalyzeCurvature, Surfaces)
{
    for (double S : fx::SIZES) {
        // a cylinder of radius 5: inward 5 and no limit, outward no limit twice
        for (bool inward : {true, false}) {
            fx::reset(S);
            int32_t h = cylinder(5 * S, S, inward);
            uint32_t from = db_end();
            analyze_curv_params p = params(3, 6 * S, 4, 4);
            ASSERT_EQ(analyze_surf_curvature(h, &p), 0);
            expect_radii(inward ? 5 * S : -1, -1, S);
            // tolerance 6 > 5: every sample of the inward one gets a point
            EXPECT_EQ(fx::records_from(from, ENT_POINT).size(), inward ? 25u : 0u);
        }
        // an octant of a sphere of radius 2, normal toward its centre
        fx::reset(S);
        const double w = std::sqrt(0.5), R = 2 * S;
        nurbs_surf s;
        fx::revolve(&s, {{R, 0, 0, 1}, {R, 0, R, w}, {0, 0, R, 1}}, 3, {0, 0, 0, 1, 1, 1});
        s.attr_w[2] |= 1;
        int32_t hs = fx::surf(&s);
        nurbs_surf_free(&s);
        analyze_curv_params p = params(0, 1, 6, 6);
        ASSERT_EQ(analyze_surf_curvature(hs, &p), 0);
        // both roots of an umbilic come through a square root of rounding noise
        EXPECT_NEAR(p.kmax, 1 / R, 1e-7 / R);
        EXPECT_NEAR(p.kmin, 1 / R, 1e-7 / R);
        EXPECT_EQ(p.samples, 7u * 6u);      // the pole has no normal
        expect_radii(R, R, S);
    }
}

/* A torus of tube radius a about a circle of radius Rt: at the outer
** equator the principal radii are a and Rt + a. */
TEST(AnalyzeCurvature, TorusPrincipalRadii)
{
    for (double S : fx::SIZES) {
        const double Rt = 3 * S, a = S, w = std::sqrt(0.5);
        nurbs_surf s;
        fx::revolve(&s, {{Rt + a, 0, 0, 1}, {Rt + a, 0, a, w}, {Rt, 0, a, 1}}, 3, {0, 0, 0, 1, 1, 1});
        for (double u : {0.0, 0.3, 1.0}) {
            vec2   uv{u, 0};
            double kmin = 0, kmax = 0;
            ASSERT_EQ(surf_principal_curvatures(&s, &uv, &kmin, &kmax), 0);
            double lo = std::min(std::fabs(kmin), std::fabs(kmax)), hi = std::max(std::fabs(kmin), std::fabs(kmax));
            EXPECT_NEAR(hi, 1 / a, 1e-9 / a);
            EXPECT_NEAR(lo, 1 / (Rt + a), 1e-9 / (Rt + a));
            EXPECT_GT(kmin * kmax, 0);     // both bend the same way there
        }
        nurbs_surf_free(&s);
    }
}

/* Choices 1 and 2 leave one point each, in the entity's colour, through
** the command with its form; a cancelled form does nothing. */
TEST(AnalyzeCurvature, ChoicesThroughTheForm)
{
    fx::reset(1);
    nurbs_curve c;
    fx::circle(&c, {0, 0, 0}, 2);
    int32_t hc = fx::curve(&c);
    nurbs_curve_free(&c);
    int colour = fx::colour_of(ent_offset(hc, 0, nullptr));
    stat_set_color(colour == 5 ? 6 : 5);
    int saved = stat_get_color();
    for (int choice : {1, 2}) {
        fx::reports.clear();
        uint32_t from = db_end();
        fx::forms.push_back({{choice}, {"8", "8", "1"}});
        ASSERT_EQ(analyze_curvature(hc), 0);
        auto pts = fx::records_from(from, ENT_POINT);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(fx::colour_of(pts[0]), colour);
        EXPECT_NEAR(fx::dist(fx::point_of(pts[0]), {0, 0, 0}), 2, 1e-12);
        EXPECT_EQ(stat_get_color(), saved);
        expect_radii(2, 2, 1);
    }
    fx::reports.clear();
    EXPECT_EQ(analyze_curvature(hc), -1);
    EXPECT_TRUE(fx::reports.empty());
}

TEST(AnalyzeCurvature, EscLeavesPointsAndReportsNothing)
{
    fx::reset(1);
    int32_t  h = cylinder(5, 1, true);
    uint32_t from = db_end();
    fx::abort_at = 7;
    analyze_curv_params p = params(3, 6, 4, 4);
    EXPECT_EQ(analyze_surf_curvature(h, &p), -1);
    EXPECT_TRUE(fx::reports.empty());
    EXPECT_EQ(fx::records_from(from, ENT_POINT).size(), 7u);

    fx::reset(1);
    int32_t ln = fx::line({0, 0, 0}, {1, 0, 0});
    from = db_end();
    fx::abort_at = 2;
    p = params(3, 20000, 4, 0);
    EXPECT_EQ(analyze_curve_curvature(ln, &p), -1);
    EXPECT_TRUE(fx::reports.empty());
    EXPECT_EQ(fx::records_from(from, ENT_POINT).size(), 2u);
}

/* A trimmed plate is sampled only inside its boundary: with a tolerance
** radius above the flat 10000 every sample leaves a point, and those are
** the grid samples inside the disc. */
TEST(AnalyzeCurvature, TrimmedSampledInsideOnly)
{
    for (double S : fx::SIZES)
        for (bool trimmed : {false, true}) {
            fx::reset(S);
            nurbs_surf s;
            fx::plane(&s, {0, 0, 0}, {S, 0, 0}, {0, S, 0}, {S, S, 0});
            int32_t h = fx::surf(&s);
            nurbs_surf_free(&s);
            fx::trim_off = trimmed ? ent_offset(h, 0, nullptr) : 0;
            fx::trim_r = 0.35;
            size_t inside = 0;
            for (int i = 0; i <= 10; i++)
                for (int j = 0; j <= 10; j++)
                    inside += std::hypot(i / 10.0 - 0.5, j / 10.0 - 0.5) < fx::trim_r;
            uint32_t from = db_end();
            analyze_curv_params p = params(3, 20000, 10, 10);
            ASSERT_EQ(analyze_surf_curvature(h, &p), 0);
            auto pts = fx::records_from(from, ENT_POINT);
            EXPECT_EQ(pts.size(), trimmed ? inside : 121u) << S;
            EXPECT_EQ(p.samples, pts.size());
            for (uint32_t off : pts) {
                vec3 P = fx::point_of(off);
                if (trimmed) {
                    EXPECT_LT(std::hypot(P.x / S - 0.5, P.y / S - 0.5), fx::trim_r);
                }
            }
            expect_radii(-1, -1, S);
        }
}
