/*
** Continuity at a meeting place against closed forms: tangents of lines
** (right angle, collinear, reversed), a curve leaving a surface, normals
** along an edge (tangent plane and cylinder, a crease, the same surface at
** opposite edges), where the samples lie, the tolerance floor and the
** lines each choice leaves; Esc leaves the lines drawn and reports nothing.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "construct/analyze_geo.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "fix.h"
#include "framework/units.h"

namespace {
constexpr double DEG = 180 / M_PI;

vec3 sc(const vec3 &v, double S) { return {v.x * S, v.y * S, v.z * S}; }

double angle_of_report()
{
    EXPECT_EQ(fx::reports.size(), 1u);
    if (fx::reports.empty() || fx::reports[0].nums.empty())
        return -1;
    return fx::reports[0].nums[0];
}

/* Plane z = 0 over x in [-S, 0], y in [0, S] (u along x), and a plane
** leaving its x = 0 edge rising at alpha degrees. */
struct crease {
    int32_t a, b;
    crease(double S, double alpha)
    {
        nurbs_surf p, q;
        fx::plane(&p, {-S, 0, 0}, {0, 0, 0}, {-S, S, 0}, {0, S, 0});
        double c = std::cos(alpha / DEG) * S, s = std::sin(alpha / DEG) * S;
        fx::plane(&q, {0, 0, 0}, {c, 0, s}, {0, S, 0}, {c, S, s});
        a = fx::surf(&p);
        b = fx::surf(&q);
        nurbs_surf_free(&p);
        nurbs_surf_free(&q);
    }
};

int run_edge(double S, int32_t a, int32_t b, int choice, const char *n, const char *tol)
{
    fx::forms.push_back({{choice}, {n, tol}});
    pick_buf buf = fx::picks(a, {-0.02 * S, 0.5 * S, 0}, b, {0.02 * S, 0.5 * S, 0});
    return analyze_continuity(&buf);
}
}  // namespace

TEST(AnalyzeContinuity, LineTangentsAsUndirectedLines)
{
    struct row {
        vec3   a0, a1, b0, b1;
        double deg;
    } rows[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 90},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, 0},      // reversed
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1 + std::sqrt(3.0), 1, 0}, 30},
    };
    for (double S : fx::SIZES)
        for (const row &r : rows) {
            fx::reset(S);
            vec3 a0 = sc(r.a0, S), a1 = sc(r.a1, S), b0 = sc(r.b0, S), b1 = sc(r.b1, S);
            int32_t h0 = fx::line(a0, a1), h1 = fx::line(b0, b1);
            pick_buf buf = fx::picks(h0, {S, 0, 0}, h1, {S, 0, 0});
            ASSERT_EQ(analyze_continuity(&buf), 0);
            EXPECT_NEAR(angle_of_report(), r.deg, 1e-9) << S;
            EXPECT_EQ(fx::reports[0].n, 924);
        }
}

TEST(AnalyzeContinuity, CurveLeavingASurface)
{
    for (double S : fx::SIZES)
        for (double deg : {0.0, 30.0}) {
            fx::reset(S);
            nurbs_surf p;
            fx::plane(&p, {-S, 0, 0}, {0, 0, 0}, {-S, S, 0}, {0, S, 0});
            int32_t hs = fx::surf(&p);
            nurbs_surf_free(&p);
            vec3    end = {S * std::cos(deg / DEG), 0.5 * S, S * std::sin(deg / DEG)};
            int32_t hc = fx::line({0, 0.5 * S, 0}, end);
            // surface picked first: the picks are exchanged
            pick_buf buf = fx::picks(hs, {-0.5 * S, 0.5 * S, 0}, hc, {0, 0.5 * S, 0});
            ASSERT_EQ(analyze_continuity(&buf), 0);
            EXPECT_NEAR(angle_of_report(), deg, 1e-9) << S;
            EXPECT_EQ(buf.handle[0], (uint32_t)hc);
        }
}

TEST(AnalyzeContinuity, NormalsAlongAnEdge)
{
    for (double S : fx::SIZES) {
        // a plane tangent to a quarter cylinder along its top line
        fx::reset(S);
        nurbs_surf p, c;
        fx::plane(&p, {-S, 0, S}, {0, 0, S}, {-S, S, S}, {0, S, S});
        fx::quarter_cylinder(&c, S, S);
        int32_t hp = fx::surf(&p), hc = fx::surf(&c);
        nurbs_surf_free(&p);
        nurbs_surf_free(&c);
        fx::forms.push_back({{0}, {"8", "1"}});
        pick_buf buf = fx::picks(hp, {-0.02 * S, 0.5 * S, S}, hc, {0.02 * S, 0.5 * S, S});
        ASSERT_EQ(analyze_continuity(&buf), 0);
        ASSERT_EQ(fx::reports.size(), 1u);
        EXPECT_EQ(fx::reports[0].n, 845);
        EXPECT_NEAR(fx::reports[0].nums[0], 0, 1e-9) << S;
        EXPECT_NEAR(fx::reports[0].nums[1], 0, 1e-9) << S;

        for (double alpha : {30.0, 90.0}) {
            fx::reset(S);
            crease k(S, alpha);
            ASSERT_EQ(run_edge(S, k.a, k.b, 0, "5", "1"), 0);
            ASSERT_EQ(fx::reports.size(), 1u);
            EXPECT_NEAR(fx::reports[0].nums[0], alpha, 1e-9) << S;
            EXPECT_NEAR(fx::reports[0].nums[1], alpha, 1e-9) << S;
        }
    }
}

/* The same quarter cylinder picked at its two straight edges: the second
** pick is measured on the half away from the first edge, whose nearest
** point to the first edge is the middle line: 45 degrees. */
TEST(AnalyzeContinuity, OneSurfaceAtOppositeEdges)
{
    for (double S : fx::SIZES) {
        fx::reset(S);
        nurbs_surf c;
        fx::quarter_cylinder(&c, S, S);
        int32_t h = fx::surf(&c);
        nurbs_surf_free(&c);
        fx::forms.push_back({{0}, {"6", "1"}});
        pick_buf buf = fx::picks(h, {0.02 * S, 0.5 * S, S}, h, {S, 0.5 * S, 0.02 * S});
        ASSERT_EQ(analyze_continuity(&buf), 0);
        ASSERT_EQ(fx::reports.size(), 1u);
        EXPECT_NEAR(fx::reports[0].nums[0], 45, 1e-6) << S;
        EXPECT_NEAR(fx::reports[0].nums[1], 45, 1e-6) << S;
    }
}

/* n = 4 on an edge of v from 0 to 1 samples v = 0, 0.25, 0.5, 0.75; each
** choice leaves its lines, of length 10 (mm) or 1 (inch), in the surfaces'
** colours. */
TEST(AnalyzeContinuity, SamplesAndChoices)
{
    const double L = units_is_metric() ? 10 : 1;
    for (double S : fx::SIZES) {
        struct row {
            int    choice;
            size_t lines;
        } rows[] = {{0, 0}, {1, 2}, {2, 2}, {3, 8}};
        for (const row &r : rows) {
            fx::reset(S);
            crease   k(S, 30);
            uint32_t from = db_end();
            ASSERT_EQ(run_edge(S, k.a, k.b, r.choice, "4", "1"), 0);
            auto lines = fx::records_from(from, ENT_LINE);
            ASSERT_EQ(lines.size(), r.lines) << r.choice;
            if (r.choice != 3)
                continue;
            for (size_t i = 0; i < lines.size(); i++) {
                vec3 a, b;
                fx::line_of(lines[i], &a, &b);
                EXPECT_NEAR(fx::dist(a, b), L, 1e-9 * L);
                EXPECT_NEAR(a.y, S * 0.25 * (double)(i / 2), 1e-9 * S) << i;
                EXPECT_NEAR(a.x, 0, 1e-9 * S);
                uint32_t surf_off = ent_offset(i % 2 ? k.b : k.a, 0, nullptr);
                EXPECT_EQ(fx::colour_of(lines[i]), fx::colour_of(surf_off));
            }
        }
    }
}

/* A tolerance typed as 0 is 9.99e-5 degrees: a crease of 5e-5 degrees
** draws nothing, one of 2e-4 degrees draws at every sample. */
TEST(AnalyzeContinuity, ToleranceFloor)
{
    for (double S : fx::SIZES)
        for (double alpha : {5e-5, 2e-4}) {
            fx::reset(S);
            crease   k(S, alpha);
            uint32_t from = db_end();
            ASSERT_EQ(run_edge(S, k.a, k.b, 3, "3", "0"), 0);
            EXPECT_EQ(fx::records_from(from, ENT_LINE).size(), alpha < 1e-4 ? 0u : 6u) << alpha;
        }
}

TEST(AnalyzeContinuity, EscLeavesLinesAndReportsNothing)
{
    fx::reset(1);
    crease   k(1, 30);
    uint32_t from = db_end();
    fx::abort_at = 2;
    ASSERT_EQ(run_edge(1, k.a, k.b, 3, "5", "1"), 0);
    EXPECT_TRUE(fx::reports.empty());
    EXPECT_EQ(fx::records_from(from, ENT_LINE).size(), 4u);
    // a cancelled form runs nothing
    fx::reset(1);
    crease   k2(1, 30);
    pick_buf buf = fx::picks(k2.a, {-0.02, 0.5, 0}, k2.b, {0.02, 0.5, 0});
    EXPECT_EQ(analyze_continuity(&buf), -1);
    EXPECT_TRUE(fx::reports.empty());
}
