/* The scanner, layers and colours, and the simple entities. */
#include <cmath>
#include <cstring>
#include <numbers>

#include "database/lvl.h"
#include "env.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "framework/evt.h"
#include "framework/cur.h"

// Used for angles that the reader takes in degrees for arcs and in radians for ellipses.
static constexpr double PI = std::numbers::pi;

TEST(DxfColour, Map)
{
    // The sign of the number makes no difference: -1 and 1 both give 12. The rows fit a table that
    // repeats after 16: 17 gives 12 like 1, and 256 gives 15 like 0. INT32_MIN is here because
    // negating it overflows an int32_t.
    struct { int n; int32_t dxf; int want; } cases[] = {
        {1, 0, 15}, {2, 7, 15}, {3, 15, 15}, {4, 256, 15}, {5, -1, 12}, {6, 1, 12},
        {7, 2, 14}, {8, 3, 10}, {9, 4, 11}, {10, 5, 9}, {11, 6, 13}, {12, 8, 8},
        {13, 17, 12}, {14, INT32_MIN, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(dxf_colour_in(c.dxf), c.want);
    }
}

/* Layers become levels: first definition wins, names cut to 29, unknown
** layers go to level 0 in colour 15. */
TEST_F(Dxf, Layers)
{
    // DOORS has a negative colour, WALLS is defined twice and LAYER_FILTER only begins like LAYER.
    // The last LINE has its colour before its layer, so the result must not depend on the order of
    // the groups. Groups left out, such as 20 and 21, count as 0.
    std::string f = dxf_text({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER",
                              "0", "LAYER", "2", "WALLS", "62", "1",
                              "0", "LAYER", "2", "DOORS", "62", "-3",
                              "0", "LAYER", "2", "WALLS", "62", "5",
                              "0", "LAYER", "2", "A_LAYER_NAME_OF_MORE_THAN_29_CHARACTERS", "62", "7",
                              "0", "LAYER_FILTER", "2", "NOT_A_LAYER",
                              "0", "ENDTAB", "0", "ENDSEC",
                              "0", "SECTION", "2", "ENTITIES",
                              "0", "LINE", "8", "DOORS", "10", "0", "11", "1",
                              "0", "LINE", "8", "WALLS", "62", "3", "10", "0", "11", "2",
                              "0", "LINE", "10", "0", "11", "3",
                              "0", "LINE", "8", "NOWHERE", "10", "0", "11", "4",
                              "0", "LINE", "62", "2", "8", "WALLS", "10", "0", "11", "5",
                              "0", "ENDSEC", "0", "EOF"});
    // Values that no imported line is expected to have, so the checks at the end can tell a
    // restored setting from a leftover one.
    dbl_colour = 3;
    dbl_level = 7;
    dxf_run(f);
    // An ASSERT, because the checks below index the list.
    ASSERT_EQ(dbl_level_names.size(), 3u);
    EXPECT_EQ(dbl_level_names[0], (std::pair<int, std::string>{0, "WALLS"}));
    EXPECT_EQ(dbl_level_names[1], (std::pair<int, std::string>{1, "DOORS"}));
    EXPECT_EQ(dbl_level_names[2].second, std::string("A_LAYER_NAME_OF_MORE_THAN_29_CHARACTERS").substr(0, 29));
    auto lines = of_type(store_walk(), ENT_LINE);
    ASSERT_EQ(lines.size(), 5u);
    // DOORS has -3, taken as 3, which gives 10. The second line's own 3 wins over the 1 of WALLS.
    // The third names neither layer nor colour and has the same level and colour as the line
    // before it. NOWHERE gives level 0 in 15, and the last keeps its own 2, which gives 14.
    struct { int level, colour; } want[] = {{1, 10}, {0, 10}, {0, 10}, {0, 15}, {0, 14}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].level, want[i].level);
        EXPECT_EQ(lines[i].colour, want[i].colour);
    }
    /* the user's colour and level come back */
    EXPECT_EQ(dbl_colour, 3);
    EXPECT_EQ(dbl_level, 7);
}

// Levels run from 0 to 255 and the hidden one is not handed out, so 300 layers get 255 names.
TEST_F(Dxf, ManyLayersFillTheFreeLevels)
{
    std::string f;
    for (int i = 0; i < 300; i++)
        f += "0\nLAYER\n2\nL" + std::to_string(i) + "\n62\n1\n";
    // L299 is the last layer defined, when no level is left, so its line falls back to level 0.
    f += "0\nLINE\n8\nL299\n10\n0\n11\n1\n0\nEOF\n";
    // Set before the import, since the reader has to see the level as taken while it hands out
    // levels.
    level_flags[5] = LVL_HIDDEN;
    dxf_run(f);
    EXPECT_EQ(dbl_level_names.size(), 255u);
    auto lines = of_type(store_walk(), ENT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
    for (auto &ln : dbl_level_names) {
        EXPECT_NE(ln.first, 5);
    }
}

// Reads a single ARC made of the given groups. These must be whole code and value lines, each
// ended by a newline, because the EOF pair is appended directly.
static arc_rec one_arc(const std::string &groups)
{
    // Callers loop over cases within one test; without a new design the arcs of earlier cases
    // would be counted too.
    fresh_design();
    dxf_run("0\nARC\n" + groups + "0\nEOF\n");
    auto arcs = of_type(store_walk(), ENT_ARC);
    EXPECT_EQ(arcs.size(), 1u);
    // ASSERT_EQ cannot be used in a function that returns a value, so a missing arc is reported
    // above and a zeroed one returned instead of indexing an empty list.
    return arcs.empty() ? arc_rec{} : arcs[0].arc;
}

TEST_F(Dxf, ArcsAndCircles)
{
    // s is a unit direction, not a point: case 1 has radius 2 but a start of length 1. There 350
    // to 10 degrees passes through 0 and sweeps 20 degrees, PI / 9. Equal or absent angles make a
    // full turn starting at +x, and an absent radius is 1. In case 4 the normal -z turns the
    // object x axis to -x, so centre (1, 2) lands at (-1, 2). In case 5 group 38 supplies the
    // missing z.
    struct { int n; const char *groups; vec3 c, s, nrm; double sweep, r; } cases[] = {
        {1, "40\n2\n50\n350\n51\n10\n", {0, 0, 0}, {std::cos(-PI / 18), std::sin(-PI / 18), 0},
         {0, 0, 1}, PI / 9, 2},
        {2, "40\n1\n50\n30\n51\n30\n", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 2 * PI, 1},
        {3, "10\n1\n20\n2\n30\n3\n", {1, 2, 3}, {1, 0, 0}, {0, 0, 1}, 2 * PI, 1},
        {4, "10\n1\n20\n2\n40\n1\n50\n0\n51\n90\n230\n-1\n", {-1, 2, 0}, {-1, 0, 0},
         {0, 0, -1}, PI / 2, 1},
        {5, "10\n0\n20\n0\n38\n4\n40\n1\n", {0, 0, 4}, {1, 0, 0}, {0, 0, 1}, 2 * PI, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        arc_rec a = one_arc(c.groups);
        EXPECT_NEAR(v3_dist(&a.c, &c.c), 0, 1e-12);
        EXPECT_NEAR(v3_dist(&a.s, &c.s), 0, 1e-12);
        EXPECT_NEAR(v3_dist(&a.n, &c.nrm), 0, 1e-12);
        EXPECT_NEAR(a.sweep, c.sweep, 1e-12);
        EXPECT_NEAR(a.r, c.r, 1e-12);
    }
}

/* What the reader refuses or skips, and the problem it reports first. */
TEST_F(Dxf, RefusedValues)
{
    struct { int n; const char *text; int lines, arcs, points; int problem; uint32_t line; } cases[] = {
        {1, "0\nLINE\n10\nnan\n11\n1\n0\nEOF\n", 0, 0, 0, 1354, 2},
        {2, "0\nLINE\n10\n1e999\n11\n1\n0\nEOF\n", 0, 0, 0, 1354, 2},
        {3, "0\nCIRCLE\n40\n0\n0\nCIRCLE\n40\n-2\n0\nCIRCLE\n40\n1e-9\n0\nEOF\n", 0, 0, 0, 1355, 2},
        {4, "0\nLINE\n10\n1\n11\n1\n0\nLINE\n10\n1\n11\n1\n0\nEOF\n", 0, 0, 0, 1358, 2},
        {5, "0\nPOINT\n10\ninf\n0\nPOINT\n10\n2\n0\nEOF\n", 0, 0, 1, 1354, 2},
        {6, "0\nLINE\n99999999999\n11\n1\n0\nEOF\n", 1, 0, 0, 0, 0},
        {7, "0\nLINE\nABC\n11\n1\n0\nEOF\n", 1, 0, 0, 0, 0},
        {8, "0\nARC_DIMENSION\n10\n1\n0\nPOINTCLOUD\n0\nLINEX\n11\n1\n0\nEOF\n", 0, 0, 0, 0, 0},
        {9, "0\nLINE\n11\n1\n0\nEOF\n0\nLINE\n11\n2\n", 1, 0, 0, 0, 0},
        {10, "0\nLINE\n11\n1\n", 1, 0, 0, 1353, 2},
        /* values the design file would drop when it opens: told at their line */
        {11, "0\nPOINT\n10\n1e30\n0\nPOINT\n10\n2\n0\nEOF\n", 0, 0, 1, 3963, 2},
        {12, "0\nLINE\n10\n1\n11\n1e13\n0\nCIRCLE\n40\n1e300\n0\nEOF\n", 0, 0, 0, 3963, 2},
        {13, "0\nPOINT\n10\n5\n0\nCIRCLE\n10\n-2e12\n40\n1\n0\nEOF\n", 0, 0, 1, 3963, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        const dxf_report *r = dxf_run(c.text);
        auto all = store_walk();
        EXPECT_EQ(of_type(all, ENT_LINE).size(), (size_t)c.lines);
        EXPECT_EQ(of_type(all, ENT_ARC).size(), (size_t)c.arcs);
        EXPECT_EQ(of_type(all, ENT_POINT).size(), (size_t)c.points);
        EXPECT_EQ(r->first_problem, c.problem);
        if (c.problem) {
            EXPECT_EQ(r->first_line, c.line);
        }
        // Getting the end back means that no stored entity holds a value the design file would
        // reject.
        EXPECT_EQ(ent_values_next_bad(db_base(), DSN_HEADER_SIZE, db_end()), db_end());
    }
    /* zero-length lines: the prompt once for the file */
    fresh_design();
    // Without coordinates both ends are at the origin. Each of the three lines counts as a
    // problem, though the prompt appears once.
    const dxf_report *r = dxf_run("0\nLINE\n0\nLINE\n0\nLINE\n0\nEOF\n");
    EXPECT_EQ(dbl_prompt_count(739), 1);
    EXPECT_EQ(r->problems, 3u);
}

// A two-character line end must count as one. Read as two, it would add empty lines and shift
// every code against its value.
TEST_F(Dxf, LineEnds)
{
    std::string lf = "0\nLINE\n10\n1\n20\n2\n11\n3\n21\n4\n0\nEOF\n";
    struct { int n; const char *end; } cases[] = {{1, "\n"}, {2, "\r\n"}, {3, "\n\r"}, {4, "\r"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::string t;
        for (char ch : lf)
            t += ch == '\n' ? std::string(c.end) : std::string(1, ch);
        dxf_run(t);
        auto lines = of_type(store_walk(), ENT_LINE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].pts[0].y, 2);
        EXPECT_EQ(lines[0].pts[1].y, 4);
    }
}

TEST_F(Dxf, BinaryRefusedAndLongLines)
{
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 21 characters up to the newline, 1 for \x1a, 5 zeros and 5 for the last word.
    std::string bin("Binary DXF sentinel\r\n\x1a\0\0\0\0\0LINE\n", 32);
    const dxf_report *r = dxf_run(bin);
    EXPECT_EQ(r->refused, 1);
    EXPECT_EQ(r->first_problem, 1359);
    EXPECT_EQ(store_walk().size(), 0u);

    fresh_design();
    // The definition and the line must shorten the name alike to match, and the rest of a long
    // line must not be read as a further line.
    std::string big(600, 'x');
    r = dxf_run("0\nLAYER\n2\n" + big + "\n0\nLINE\n8\n" + big + "\n10\n0\n11\n1\n0\nEOF\n");
    auto lines = of_type(store_walk(), ENT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(dbl_level_names.size(), 1u);
    EXPECT_EQ(lines[0].level, dbl_level_names[0].first);
}

TEST_F(Dxf, Faces)
{
    // Each of the four low bits of group 70 hides an edge: 5 is 1 + 4 and leaves two, 15 leaves
    // none. In the triangle the fourth corner repeats the third, so that edge has no length and
    // three remain.
    struct { int n; int flags; int tri; size_t lines; } cases[] = {
        {1, 0, 0, 4}, {2, 0, 1, 3}, {3, 5, 0, 2}, {4, 15, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::string f = "0\n3DFACE\n10\n0\n20\n0\n11\n1\n21\n0\n12\n1\n22\n1\n";
        f += c.tri ? "13\n1\n23\n1\n" : "13\n0\n23\n1\n";
        f += "70\n" + std::to_string(c.flags) + "\n0\nEOF\n";
        dxf_run(f);
        EXPECT_EQ(of_type(store_walk(), ENT_LINE).size(), c.lines);
    }
}

/* Ellipses: world centre and axis, minor axis along N x major, ends below
** the start run through 0; every curve point on the ellipse. */
TEST_F(Dxf, Ellipses)
{
    // Case 3 ends below its start and so runs from 5.5 to 0.5 + 2 PI, a span of about 1.283. With
    // the normal at -z, case 4 has its minor axis along -y.
    struct { int n; vec3 c, maj, ext; double ratio, t0, t1; } cases[] = {
        {1, {0, 0, 0}, {2, 0, 0}, {0, 0, 1}, 0.5, 0, 2 * PI},
        {2, {1, 2, 3}, {0, 3, 0}, {0, 0, 1}, 0.25, 1, 2},
        {3, {0, 0, 0}, {2, 0, 0}, {0, 0, 1}, 0.5, 5.5, 0.5},
        {4, {5, 0, 0}, {2, 0, 0}, {0, 0, -1}, 0.5, 0, PI / 2},
        {5, {0, 0, 1}, {0, 0, 3}, {1, 0, 0}, 0.5, 0, PI},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        char buf[512];
        // 17 significant digits bring a double back exactly, so the tight tolerances below measure
        // the reader and not the text.
        std::snprintf(buf, sizeof buf,
                      "0\nELLIPSE\n10\n%.17g\n20\n%.17g\n30\n%.17g\n11\n%.17g\n21\n%.17g\n31\n%.17g\n"
                      "210\n%.17g\n220\n%.17g\n230\n%.17g\n40\n%.17g\n41\n%.17g\n42\n%.17g\n0\nEOF\n",
                      c.c.x, c.c.y, c.c.z, c.maj.x, c.maj.y, c.maj.z, c.ext.x, c.ext.y, c.ext.z,
                      c.ratio, c.t0, c.t1);
        dxf_run(buf);
        auto cs = of_type(store_walk(), ENT_NURBS_CURVE);
        ASSERT_EQ(cs.size(), 1u);
        const srec &r = cs[0];
        // Order 3 is degree 2, and flag 4 marks the curve rational: an exact ellipse needs
        // weights.
        EXPECT_EQ(r.order, 3);
        EXPECT_EQ(r.flags12, 4);
        for (size_t i = 1; i < r.knots.size(); i++) {
            EXPECT_GE(r.knots[i], r.knots[i - 1]);
        }
        vec3 xu = c.maj, yu;
        // The length has to be taken before xu is made a unit vector.
        double a = v3_len(&xu), b = a * c.ratio;
        v3_unit(&xu);
        v3_cross(&yu, &c.ext, &xu);
        v3_unit(&yu);
        double t1 = c.t1 <= c.t0 ? c.t1 + 2 * PI : c.t1;
        EXPECT_NEAR(r.t1 - r.t0, t1 - c.t0, 1e-12);
        /* on the ellipse in its plane; the ends at their eccentric angles */
        for (int s = 0; s <= 40; s++) {
            double t = r.t0 + (r.t1 - r.t0) * s / 40;
            vec3 q = nurbs_point(r, t), d;
            // The sign of d does not matter: u and v are squared and the distance from the plane
            // is compared with 0.
            v3_sub(&d, &c.c, &q);
            double u = v3_dot(&d, &xu), v = v3_dot(&d, &yu);
            EXPECT_NEAR(u * u / (a * a) + v * v / (b * b), 1, 1e-9) << t;
            EXPECT_NEAR(v3_dot(&d, &c.ext), 0, 1e-9) << t;
        }
        // Only at the ends is the parameter compared as an eccentric angle; in between the points
        // need only lie on the ellipse.
        for (double t : {r.t0, r.t1}) {
            vec3 q = nurbs_point(r, t), want;
            v3_lincomb(&want, &xu, a * std::cos(t), &yu, b * std::sin(t));
            v3_add(&want, &want, &c.c);
            EXPECT_NEAR(v3_dist(&q, &want), 0, 1e-9) << t;
        }
    }
}

TEST_F(Dxf, ReportAndRestore)
{
    cur_set_mode(CUR_CROSS);
    int mode0;
    cur_get_mode(&mode0);
    dbl_colour = 4;
    // The two LWPOLYLINE entities have a TEXT between them, so the count goes by name and not by
    // run. DICTIONARY lies outside ENTITIES and must not be listed.
    const dxf_report *r = dxf_run(
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n62\n1\n11\n1\n0\nLWPOLYLINE\n90\n2\n0\nTEXT\n1\nhi\n"
        "0\nLWPOLYLINE\n0\nCIRCLE\n40\n1\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n"
        "0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(r->made[DXF_M_LINE], 1u);
    EXPECT_EQ(r->made[DXF_M_ARC], 1u);
    ASSERT_EQ(r->left_kinds, 2u);
    EXPECT_STREQ(r->left_name[0], "LWPOLYLINE");
    EXPECT_EQ(r->left_count[0], 2u);
    EXPECT_STREQ(r->left_name[1], "TEXT");
    // Entities of a kind that is left out are counted apart and are not problems.
    EXPECT_EQ(r->problems, 0u);
    ASSERT_EQ(dbl_boxes.size(), 1u);
    EXPECT_NE(dbl_boxes[0].find("2 LWPOLYLINE, 1 TEXT"), std::string::npos) << dbl_boxes[0];
    EXPECT_EQ(dbl_colour, 4);
    int mode1;
    cur_get_mode(&mode1);
    EXPECT_EQ(mode1, mode0);
    EXPECT_EQ(dbl_prompts.front(), 141);
    EXPECT_EQ(dbl_prompts.back(), 0);
}

TEST_F(Dxf, EscKeepsWhatWasStored)
{
    std::string f;
    // x starts at 49 at most and ends at 100, so no line is refused for zero length and the count
    // depends on Esc alone.
    for (int i = 0; i < 50; i++)
        f += "0\nLINE\n10\n" + std::to_string(i) + "\n11\n100\n";
    f += "0\nEOF\n";
    dbl_esc_after = 10;
    dbl_colour = 6;
    const dxf_report *r = dxf_run(f);
    EXPECT_EQ(r->stopped, 1);
    auto lines = of_type(store_walk(), ENT_LINE);
    EXPECT_EQ(lines.size(), 10u);
    EXPECT_EQ(dbl_colour, 6);
    qreset();
}
