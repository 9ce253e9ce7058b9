/*
** CADL import. No open corpus of CADL files exists, so the oracle is the
** weakest of the exchange formats: hand-checked samples of every keyword,
** the views renumbered, conics on their implicit curves, splines through
** their segment starts, and malformed input that must import nothing.
*/
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cadl_env.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "exchange/cadl.h"
#include "exchange/xchg.h"

namespace {

class Cadl : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        view_init_standard();
    }
};

int cadl_run(const std::string &text)
{
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int r = cadl_read(f);
    std::fclose(f);
    return r;
}

std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

void expect_near(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

const double sizes[] = {1e-3, 1, 1e3};

/* Rotation by 90 degrees about Z: view axes X -> world Y, Y -> world -X. */
const char *view20 = "VIEW 20,0,-1,0,1,0,0,0,0,1\n";

TEST_F(Cadl, EveryPlainKeyword)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        fresh_design();
        view_init_standard();
        std::string S = num(s), S2 = num(2 * s), S3 = num(3 * s);
        std::string text = std::string(view20) +
                           "POINT " + S + "," + S2 + "," + S3 + ",4,5\n" +     // colour 4 -> 14
                           "LINE 0,0,0," + S + "," + S2 + "," + S3 + "\n" +   // start colour, level
                           "ARC 0,0,0," + num(5 * s) + ",350,10,1,3,2\n" +
                           "CIRCLE " + S + "," + S2 + "," + S3 + "," + num(4 * s) + ",1\n" +
                           "VPOINT " + S + ",0,0,20,15,0\n" +
                           "VLINE 0,0,0," + S + "," + S2 + ",0,20,9,300\n" +
                           "NOTHING 1,2,3\n";
        dbl_colour = 7;
        dbl_level = 4;
        ASSERT_EQ(cadl_run(text), 0);
        auto e = made_entities();
        ASSERT_EQ(e.size(), 6u);
        const double tol = 1e-12 * s;
        EXPECT_EQ(e[0].type, ENT_POINT);
        EXPECT_EQ(e[0].colour, 14);
        EXPECT_EQ(e[0].level, 5);
        expect_near(e[0].pts[0], {s, 2 * s, 3 * s}, tol);
        EXPECT_EQ(e[1].type, ENT_LINE);
        EXPECT_EQ(e[1].colour, 7);
        EXPECT_EQ(e[1].level, 4);
        expect_near(e[1].pts[1], {s, 2 * s, 3 * s}, tol);
        /* 350 to 10: from -10 degrees, sweep 20 */
        EXPECT_EQ(e[2].type, ENT_ARC);
        EXPECT_EQ(e[2].colour, 6);
        EXPECT_EQ(e[2].level, 2);
        EXPECT_NEAR(e[2].arc.r, 5 * s, tol);
        EXPECT_NEAR(e[2].arc.sweep, 20 * m_pi / 180, 1e-12);
        expect_near(e[2].arc.s, {std::cos(-10 * m_pi / 180), std::sin(-10 * m_pi / 180), 0}, 1e-12);
        expect_near(e[2].arc.n, {0, 0, 1}, 1e-12);
        EXPECT_EQ(e[3].type, ENT_ARC);
        EXPECT_EQ(e[3].level, 4);
        EXPECT_NEAR(e[3].arc.sweep, 2 * m_pi, 1e-12);
        expect_near(e[3].arc.c, {s, 2 * s, 3 * s}, tol);
        /* view 20: view X is world Y */
        EXPECT_EQ(e[4].type, ENT_POINT);
        EXPECT_EQ(e[4].colour, 15);
        EXPECT_EQ(e[4].level, 4);
        expect_near(e[4].pts[0], {0, s, 0}, tol);
        EXPECT_EQ(e[5].type, ENT_LINE);
        EXPECT_EQ(e[5].colour, 1);
        EXPECT_EQ(e[5].level, 300 % 256);
        expect_near(e[5].pts[1], {-2 * s, s, 0}, tol);
        /* levels named once each, with the number as given */
        std::vector<std::pair<int, std::string>> names = {{5, "CDL layer 5"}, {2, "CDL layer 2"},
                                                           {44, "CDL layer 300"}};
        EXPECT_EQ(dbl_level_names, names);
        EXPECT_EQ(dbl_colour, 7);
        EXPECT_EQ(dbl_level, 4);
    }
}

TEST_F(Cadl, ColourTablesAreInverse)
{
    for (uint32_t k = 0; k < 32; k++)
        EXPECT_EQ(cadl_colour_out(cadl_colour_in(k)), (int)(k % 16));
    EXPECT_EQ(cadl_colour_in(3), 6);
    EXPECT_EQ(cadl_colour_out(1), 9);
}

TEST_F(Cadl, ArrayRecords)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        fresh_design();
        view_init_standard();
        auto n = [&](double v) { return num(v * s); };
        std::string text = "ARRAY PTS [6] = {\n" + n(0) + "," + n(0) + "," + n(0) + ",\n" + n(1) + "," +
                           n(0) + "," + n(0) + " }\n"
                           "POLYLINE 2, PTS, .01, 1, 1, 1, 3, 4\n"
                           "POLYLINE 3, PTS, .01, 1, 1, 1, 3, 4\n" +        // count differs: ignored
                           "ARRAY PG [12] = {\n0,0,0, " + n(1) + ",0,0, " + n(1) + "," + n(1) +
                           ",0, 0,0,0\n}\n"
                           "POLYGON 0,0,4, PG, 5, 6\n" +                   // closed already
                           view20 + "ARRAY VP [8] = {\n0,0, " + n(2) + ",0, " + n(2) + "," + n(2) +
                           ", 0," + n(2) + " }\n"
                           "VPOLYGON 0,0,4, VP, " + n(1.5) + ", 20, 2, 3\n";
        ASSERT_EQ(cadl_run(text), 0);
        auto e = made_entities();
        ASSERT_EQ(e.size(), 3u);
        const double tol = 1e-12 * s;
        ASSERT_EQ(e[0].pts.size(), 2u);
        expect_near(e[0].pts[1], {s, 0, 0}, tol);
        EXPECT_EQ(e[0].colour, 6);
        EXPECT_EQ(e[0].level, 4);
        EXPECT_EQ(e[1].pts.size(), 4u);
        ASSERT_EQ(e[2].pts.size(), 5u);
        expect_near(e[2].pts[1], {0, 2 * s, 1.5 * s}, tol);
        expect_near(e[2].pts[4], e[2].pts[0], 0);
    }
}

/* Three segments of a cubic space curve cut at t = 0, 1, 2, 3; the nodes
** are its points there and the spline passes through them. */
TEST_F(Cadl, SplineThroughSegmentStarts)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        fresh_design();
        view_init_standard();
        auto P = [&](double t) { return vec3{s * t, s * t * t / 3, s * t * t * t / 9}; };
        /* segment i: P(i + u) in u, coefficients a u^3 + b u^2 + c u + d */
        std::string text = "ARRAY SPLTMP [3][12] = {\n";
        for (int i = 0; i < 3; i++) {
            double t = i;
            double cx[4] = {0, 0, s, s * t};
            double cy[4] = {0, s / 3, s * 2 * t / 3, s * t * t / 3};
            double cz[4] = {s / 9, s * 3 * t / 9, s * 3 * t * t / 9, s * t * t * t / 9};
            for (const double *c : {cx, cy, cz})
                for (int k = 0; k < 4; k++)
                    text += num(c[k]) + ",";
            text += "\n";
        }
        text += "}\nSPLINE C3, SPLTMP, 3, 1, 1, 0\n"
                "SPLINE C3, SPLTMP, 2, 1, 1\n";     // count differs: ignored
        ASSERT_EQ(cadl_run(text), 0);
        auto e = made_entities();
        ASSERT_EQ(e.size(), 1u);
        ASSERT_EQ(e[0].type, ENT_SPLINE);
        ASSERT_EQ(e[0].pts.size(), 4u);
        EXPECT_EQ(e[0].h[3], 0);
        const double tol = 1e-12 * s;
        for (int i = 0; i < 4; i++) {
            expect_near(e[0].pts[i], P(i), tol);
            expect_near(spline_point(e[0], i), P(i), tol);
            EXPECT_GT(e[0].h[std::min(i, 2)], 0);
        }
    }
}

/* A segment whose end derivative vanishes: the next node's scale is its
** length, never a division by zero. */
TEST_F(Cadl, SplineAfterZeroEndDerivative)
{
    std::string text = "ARRAY S [2][12] = {\n"
                       "-1,0,3,0, 0,0,0,0, 0,0,0,0,\n"     // x = 3u - u^3, x'(1) = 0
                       "0,0,1,2, 0,0,1,0, 0,0,0,0 }\n"
                       "SPLINE C3, S, 2\n"
                       "ARRAY T [1][8] = {\n0,0,2,0, 0,0,0,1 }\n"
                       "SPLINE C2, T, 1, 3, 20, 0, 0\n";
    ASSERT_EQ(cadl_run(std::string(view20) + text), 0);
    auto e = made_entities();
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(e[0].pts.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_TRUE(std::isfinite(e[0].h[i]));
        EXPECT_TRUE(std::isfinite(e[0].tan[i].x));
    }
    EXPECT_DOUBLE_EQ(e[0].h[1], std::sqrt(2.0));     // its length to the end point
    /* C2 in view 20 at depth 3: (0, 1) to (2, 1) in the view */
    ASSERT_EQ(e[1].pts.size(), 2u);
    expect_near(e[1].pts[0], {-1, 0, 3}, 1e-15);
    expect_near(e[1].pts[1], {-1, 2, 3}, 1e-15);
}

TEST_F(Cadl, ViewRenumberedFromFifty)
{
    std::string text = "VIEW 1,0,1,0,-1,0,0,0,0,1\n"   // differs from stored view 1
                       "VIEW 2,1,0,0,0,1,0,0,0,1\n"    // differs from stored view 2
                       "VIEW 50,1,0,0,0,0,1,0,-1,0\n"  // 50 was given: not a second view 50
                       "VIEW 3,0,0,0,1,0,0,0,1,0\n"    // first row zero: ignored
                       "VIEW 9999,1,0,0,0,1,0,0,0,1\n"
                       "CIRCLE 0,0,0,1,1\n"
                       "CIRCLE 0,0,0,1,50\n"
                       "POINT 0,0,0\n";
    double r1[9];
    std::memcpy(r1, view_stored_ptr(1)->rot, sizeof r1);
    ASSERT_EQ(cadl_run(text), 0);
    ASSERT_NE(view_stored_ptr(50), nullptr);
    EXPECT_STREQ(view_stored_ptr(50)->name, "CADL view 1.");
    EXPECT_STREQ(view_stored_ptr(51)->name, "CADL view 2.");
    EXPECT_STREQ(view_stored_ptr(52)->name, "CADL view 50.");
    EXPECT_STREQ(view_stored_ptr(9999)->name, "CADL view 9999.");
    EXPECT_EQ(view_stored_ptr(53), nullptr);
    EXPECT_EQ(std::memcmp(view_stored_ptr(1)->rot, r1, sizeof r1), 0);
    auto e = made_entities();
    ASSERT_EQ(e.size(), 3u);
    /* view 1 of the file is design view 50: its Z is world Z */
    expect_near(e[0].arc.n, {0, 0, 1}, 0);
    expect_near(e[0].arc.s, {0, -1, 0}, 0);
    /* view 50 of the file is design view 52: Z is world -Y... rows given */
    expect_near(e[1].arc.n, {0, 1, 0}, 0);
    /* a VIEW equal to the stored one is not stored again */
    fresh_design();
    view_init_standard();
    ASSERT_EQ(cadl_run("VIEW 1,1,0,0,0,1,0,0,0,1\n"), 0);
    EXPECT_EQ(view_stored_ptr(50), nullptr);
}

TEST_F(Cadl, QuarterCircleConic)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        fresh_design();
        view_init_standard();
        /* x^2 + y^2 - s^2 from (s, 0) to (0, s), depth s, view 20 */
        std::string text = std::string(view20) + "CONIC 1,0,1,0,0," + num(-s * s) + "," + num(s) +
                           ",0,0," + num(s) + "," + num(s) + ",20,3,2\n"
                           "CONIC 1,0,1,0,0,1,1,0,0,1,0\n"      // no real points
                           "CONIC 1,0,-1,0,0,0,1,1,-1,1,0\n";   // a pair of lines
        ASSERT_EQ(cadl_run(text), 0);
        auto e = made_entities();
        ASSERT_EQ(e.size(), 1u);
        ASSERT_EQ(e[0].type, ENT_NURBS_CURVE);
        ASSERT_EQ(e[0].pts.size(), 3u);
        EXPECT_EQ(e[0].colour, 6);
        EXPECT_NEAR(e[0].w[1] / e[0].w[0], std::cos(m_pi / 4), 1e-12);
        const double tol = 1e-9 * s;
        /* view (s, 0, s) is world (0, s, s); view (0, s, s) world (-s, 0, s) */
        expect_near(e[0].pts.front(), {0, s, s}, tol);
        expect_near(e[0].pts.back(), {-s, 0, s}, tol);
        for (int k = 0; k <= 8; k++) {
            vec3 p = nurbs_point(e[0], e[0].t0 + (e[0].t1 - e[0].t0) * k / 8);
            EXPECT_NEAR(std::hypot(p.x, p.y), s, tol);
            EXPECT_NEAR(p.z, s, tol);
        }
    }
}

/* Malformed files: each imports exactly what its sound records give. */
TEST_F(Cadl, MalformedInput)
{
    std::string long_line = "POINT 1,2,3" + std::string(600, ' ') + "POINT 9,9,9\n";
    std::string vpoly = "ARRAY V [60000] = {\n";
    for (int i = 0; i < 30000; i++)
        vpoly += std::to_string(i % 100) + "," + std::to_string(i / 100) + (i % 8 == 7 ? ",\n" : ",");
    vpoly += "}\nVPOLYGON 0,0,30000, V, 0, 1\n";
    struct row {
        const char *what;
        std::string text;
        size_t entities, points;
    } rows[] = {
        {"array cut by the end", "ARRAY A [6] = {\n1,2,3,\n", 0, 0},
        {"array cut by the end, then used", "ARRAY A [6] = {\n1,2,3\nPOLYLINE 2, A, 0,1,1,1\n", 0, 0},
        {"brace before the count", "ARRAY A [6] = {\n1,2,3 }\nPOLYLINE 2, A, 0,1,1,1\nPOINT 0,0,0\n", 1, 1},
        {"not a number", "ARRAY A [6] = {\n1,2,x,\n4,5,6 }\nPOLYLINE 2, A, 0,1,1,1\nPOINT 0,0,0\n", 1, 1},
        {"NaN value", "ARRAY A [6] = {\n1,2,nan,4,5,6 }\nPOLYLINE 2, A, 0,1,1,1\n", 0, 0},
        {"1e999 value", "ARRAY A [6] = {\n1,2,1e999,4,5,6 }\nPOLYLINE 2, A, 0,1,1,1\n", 0, 0},
        {"old array gone", "ARRAY A [6] = {\n1,2,3,4,5,6 }\nARRAY B [9] = {\n1 }\nPOLYLINE 2, A, 0,1,1,1\n",
         0, 0},
        {"40000 x 40000", "ARRAY A [40000][40000] = {\n1,2\n}\nPOLYLINE 1, A, 0,1,1,1\nPOINT 0,0,0\n", 1, 1},
        {"beyond the store", "ARRAY A [70000] = {\n1,2\n}\nPOINT 0,0,0\n", 1, 1},
        {"negative count", "ARRAY A [-3] = {\n1,2,3 }\nPOLYLINE -1, A, 0,1,1,1\n", 0, 0},
        {"huge record count", "ARRAY A [6] = {\n1,2,3,4,5,6 }\nPOLYLINE 99999999999, A, 0,1,1,1\n", 0, 0},
        {"huge view", "CIRCLE 0,0,0,1,65535\nVPOINT 0,0,0,10000\nPOINT 0,0,0\n", 1, 1},
        {"unknown view is the active one", "CIRCLE 0,0,0,1,77\n", 1, 0},
        {"values on the ARRAY line are none", "ARRAY A [3] = { 1,2,3 }\nPOLYGON 0,0,1, A\n", 0, 0},
        {"1e999 coordinate", "POINT 1e999,0,0\nLINE 0,0,0,1,nan,0\nCIRCLE 0,0,0,inf,1\n", 0, 0},
        {"too few fields", "POINT 1,2\nLINE 1,2,3,4,5\nARC 0,0,0,1,0,90\nCIRCLE 0,0,0,1\n", 0, 0},
        {"long line cut", long_line, 1, 1},
        {"spline kind of 300", "SPLINE " + std::string(300, 'C') + ", S, 1\n", 0, 0},
        {"empty and blank", "\n\n   \r\n", 0, 0},
        {"VPOLYGON of 30000 pairs", vpoly, 1, 30001},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fresh_design();
        view_init_standard();
        ASSERT_EQ(cadl_run(r.text), 0);
        auto e = made_entities();
        EXPECT_EQ(e.size(), r.entities);
        size_t pts = 0;
        for (const srec &x : e)
            pts += x.pts.size();
        EXPECT_EQ(pts, r.points);
    }
}

/* What an import stores must open again: the design file's own check passes
** on the whole store after every file, values beyond it are told once with
** the first line, and an arc of more than a turn is kept as a full turn,
** all that was drawn of it. */
TEST_F(Cadl, ValuesTheDesignKeeps)
{
    struct row {
        const char *what;
        std::string text;
        size_t entities;
        int refused, swept;
        double sweep;           /* of the one arc, radians; < 0 not checked */
    } rows[] = {
        {"arc to 1000 degrees", read_file(corpus_path("cadl", "arc_sweep_1000deg.cadl")), 1, 0, 1,
         2 * m_pi},
        {"arc to 1e300 degrees", read_file(corpus_path("cadl", "arc_sweep_huge.cadl")), 1, 0, 1, 2 * m_pi},
        {"arc of 400 degrees, line 2", "POINT 0,0,0\nARC 0,0,0,2,10,410,0\n", 2, 0, 1, 2 * m_pi},
        {"circle of radius 1e300", read_file(corpus_path("cadl", "circle_huge.cadl")), 0, 1, 0, -1},
        {"point 1e300, line to 1e200", read_file(corpus_path("cadl", "point_huge.cadl")), 0, 1, 0, -1},
        {"point 1e30", read_file(corpus_path("cadl", "point_1e30_minimised.cadl")), 0, 1, 0, -1},
        {"spline of depth 2.2e62", read_file(corpus_path("cadl", "fuzzer_spline_c2_depth_2e62.cadl")), 2, 1, 0,
         -1},
        {"point at 1e12 kept", "POINT 1e12,-1e12,0\n", 1, 0, 0, -1},
        {"point past 1e12 refused, next kept", "POINT 1.000001e12,0,0\nPOINT 1,2,3\n", 1, 1, 0, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fresh_design();
        view_init_standard();
        dbl_boxes.clear();
        ASSERT_EQ(cadl_run(r.text), 0);
        EXPECT_EQ(ent_values_next_bad(db_base(), DSN_HEADER_SIZE, db_end()), db_end());
        auto e = made_entities();
        EXPECT_EQ(e.size(), r.entities);
        int refused = 0, swept = 0;
        for (const std::string &b : dbl_boxes) {
            refused += b == "#3961";
            swept += b == "#3962";
        }
        EXPECT_EQ(refused, r.refused);
        EXPECT_EQ(swept, r.swept);
        for (const srec &x : e)
            if (x.type == ENT_ARC) {
                EXPECT_LE(x.arc.sweep, 2 * m_pi + 1e-12);
                if (r.sweep >= 0) {
                    EXPECT_NEAR(x.arc.sweep, r.sweep, 1e-9);
                }
            }
    }
}

}  // namespace
