/* Sample drawings in both layouts, and malformed files: no crash, no hang,
** no stray read (the suite runs under the address and undefined-behaviour
** sanitizers), what was stored stays readable. */
#include <cmath>

#include "database/db_v.h"
#include "env.h"

/* One entity as compared between imports. */
static std::string describe(const srec &r)
{
    // Two imports count as alike when these texts match. Coordinates are rounded to six decimals,
    // so differences in the last bits do not matter, and the record's offset is left out.
    char buf[160];
    std::string s;
    std::snprintf(buf, sizeof buf, "type %d level %d colour %d:", r.type, r.level, r.colour);
    s = buf;
    for (const vec3 &p : r.pts) {
        std::snprintf(buf, sizeof buf, " (%.6f %.6f %.6f)", p.x, p.y, p.z);
        s += buf;
    }
    if (r.type == ENT_ARC) {
        std::snprintf(buf, sizeof buf, " c(%.6f %.6f %.6f) n(%.3f %.3f %.3f) r %.6f w %.6f",
                      r.arc.c.x, r.arc.c.y, r.arc.c.z, r.arc.n.x, r.arc.n.y, r.arc.n.z, r.arc.r,
                      r.arc.sweep);
        s += buf;
    }
    return s;
}

static std::vector<std::string> import_file(const char *name, const dxf_report **rep = nullptr)
{
    // Clears the store again even though the fixture already did, so a test can import several
    // files one after another and each starts empty.
    fresh_design();
    const dxf_report *r = dxf_run_file(data_path(name));
    if (rep)
        *rep = r;
    std::vector<std::string> out;
    for (const srec &s : store_walk())
        out.push_back(describe(s));
    return out;
}

/* The sample drawing: what it makes, by hand from its source. */
TEST_F(Dxf, SampleDrawing)
{
    const dxf_report *r;
    auto r12 = import_file("drawing_r12.dxf", &r);
    // Each row checks one counter of the report. The row with 0 makes sure nothing in the drawing
    // is turned into a spline.
    struct { int n; DXF_MADE kind; uint32_t want; } cases[] = {
        {1, DXF_M_POINT, 1}, {2, DXF_M_LINE, 10}, {3, DXF_M_ARC, 6}, {4, DXF_M_PLIST, 2},
        {5, DXF_M_PGRID, 1}, {6, DXF_M_NURBS, 1}, {7, DXF_M_SPLINE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(r->made[c.kind], c.want);
    }
    EXPECT_EQ(r->problems, 0u);
    // An entity kind the import does not take is listed by name as left out and is not counted as
    // a problem.
    ASSERT_EQ(r->left_kinds, 1u);
    EXPECT_STREQ(r->left_name[0], "TEXT");
    // of_type keeps the order of the store, so the indexes below rest on the order in which the
    // import creates entities, those of the inserts included.
    auto all = store_walk();
    /* levels: 0, WALLS, DOORS in table order; colours mapped */
    auto arcs = of_type(all, ENT_ARC);
    ASSERT_EQ(arcs.size(), 6u);
    EXPECT_EQ(arcs[0].level, 2);            /* CIRCLE on DOORS, colour 3 */
    EXPECT_EQ(arcs[0].colour, 10);
    EXPECT_EQ(arcs[1].level, 1);            /* ARC on WALLS */
    EXPECT_EQ(arcs[1].colour, 12);
    auto lines = of_type(all, ENT_LINE);
    /* the door lines: layer 0, colour 0 in inserts on DOORS (5 -> 9) and WALLS */
    EXPECT_EQ(lines[7].level, 2);
    EXPECT_EQ(lines[7].colour, 9);
    EXPECT_EQ(lines[9].level, 1);
    EXPECT_EQ(lines[9].colour, 12);
    EXPECT_NEAR(lines[9].pts[1].x, 39, 1e-12);   /* mirrored */
    EXPECT_NEAR(lines[8].pts[0].x, 35, 1e-12);   /* second cell */
}

TEST_F(Dxf, LayoutsImportAlike)
{
    const dxf_report *r;
    // The descriptions are plain strings, so they outlive the store contents that the second
    // import clears.
    auto r12 = import_file("drawing_r12.dxf");
    auto r2000 = import_file("drawing_r2000.dxf", &r);
    EXPECT_EQ(r12, r2000);
    EXPECT_EQ(r->problems, 0u);
    // The second layout holds one more kind that is left out. Since the entity lists are equal, it
    // adds nothing to the store.
    ASSERT_EQ(r->left_kinds, 2u);
    EXPECT_STREQ(r->left_name[1], "LWPOLYLINE");
}

/* Every truncation of the sample: the import ends cleanly and stores no
** more than the whole file does. */
TEST_F(Dxf, EveryTruncation)
{
    std::string text = read_file(data_path("drawing_r12.dxf"));
    ASSERT_GT(text.size(), 1000u);
    // Runs from the empty text up to and including the whole file, so a cut falls inside numbers,
    // group codes and line ends alike. A file that merely ends early must not be reported as
    // stopped.
    for (size_t n = 0; n <= text.size(); n++) {
        fresh_design();
        const dxf_report *r = dxf_run(text.substr(0, n));
        auto all = store_walk();
        ASSERT_LE(all.size(), 22u) << n;
        ASSERT_EQ(r->stopped, 0) << n;
    }
}

TEST_F(Dxf, MalformedFiles)
{
    // Block N inserts itself as a grid of 30000 by 30000. The import has to refuse the nesting, as
    // expanding it would never end.
    std::string self_nest = "0\nBLOCK\n2\nN\n0\nINSERT\n2\nN\n70\n30000\n71\n30000\n0\nENDBLK\n";
    // max_records is an upper limit, not an exact count. Row 3 ends in the middle of a value, row
    // 14 has points after EOF that must not be stored, and row 24 mixes CR and LF line ends. Row
    // 13 gives the length explicitly, because a string built from the bare literal would end at
    // its first zero byte.
    struct { int n; std::string text; size_t max_records; } cases[] = {
        {1, "0\n", 0},
        {2, "0\nLINE\n10\n", 0},
        {3, "0\nLINE\n10\n1", 1},
        {4, "0\nBLOCK\n2\nB\n0\nLINE\n11\n1\n", 0},
        {5, "0\nPOLYLINE\n70\n1\n0\nVERTEX\n10\n1\n0\nVERTEX\n10\n", 0},
        {6, "ABC\nDEF\n0\nPOINT\nX1\n10\n1\n0\nEOF\n", 1},
        {7, "0\nPOINT\n10\nnan\n20\n1e999\n30\n-inf\n0\nEOF\n", 0},
        {8, "99999999999\n0\n0\nPOINT\n0\nEOF\n", 1},
        {9, self_nest + "0\nINSERT\n2\nN\n70\n30000\n71\n30000\n0\nEOF\n", 0},
        {10, "0\nPOLYLINE\n70\n16\n71\n30000\n72\n30000\n0\nVERTEX\n70\n64\n0\nSEQEND\n0\nEOF\n", 0},
        {11, "0\nPOLYLINE\n70\n64\n0\nVERTEX\n70\n192\n0\nVERTEX\n70\n128\n71\n40000\n72\n-32768\n"
             "73\n-2147483648\n74\n2147483647\n0\nSEQEND\n0\nEOF\n", 0},
        {12, "0\nPOLYLINE\n70\n16\n71\n1\n72\n2\n0\nVERTEX\n70\n64\n0\nVERTEX\n70\n64\n"
             "0\nVERTEX\n70\n64\n0\nSEQEND\n0\nEOF\n", 0},
        {13, std::string("\0\0\0\0", 4) + "0\nPOINT\n", 0},
        {14, "0\nPOINT\n0\nEOF\n0\nPOINT\n0\nPOINT\n", 1},
        {15, "0\nBLOCK\n70\n0\n0\nPOINT\n0\nENDBLK\n0\nINSERT\n0\nINSERT\n2\n\n0\nEOF\n", 0},
        {16, "0\nLINE\n8\n" + std::string(600, 'L') + "\n11\n" + std::string(600, '1') + "\n0\nEOF\n", 0},
        {17, "0\nARC\n40\n1\n50\n1e300\n51\n-1e300\n0\nEOF\n", 1},
        {18, "0\nINSERT\n2\nB\n50\n1e308\n41\n1e308\n0\nEOF\n", 0},
        {19, "0\nPOLYLINE\n70\n16\n71\n-5\n72\n65535\n0\nSEQEND\n0\nEOF\n", 0},
        {20, "0\nELLIPSE\n11\n1\n40\n1e-12\n0\nELLIPSE\n11\n1\n41\n1e300\n42\n-1e300\n0\nEOF\n", 1},
        {21, "0\nPOLYLINE\n0\nVERTEX\n42\n1e300\n10\n1\n0\nVERTEX\n42\n1e-300\n0\nSEQEND\n", 1},
        {22, "0\nSECTION\n2\n", 0},
        {23, "0\nINSERT\n2\nB\n", 0},
        {24, "\r\r\r\n\n\n\r0\r\n\rPOINT\n\r", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        // Set after fresh_design, which puts the colour back to 7. The import changes the current
        // colour while it works and has to restore it even when the file is broken.
        dbl_colour = 5;
        dxf_run(c.text);
        // Deleted records are counted too, so an entity that was stored and then taken back still
        // counts against the limit. The walk itself fails the test if a record cannot be read.
        auto all = store_walk(1);
        EXPECT_LE(all.size(), c.max_records);
        EXPECT_EQ(dbl_colour, 5);
    }
}
