/* Blocks and inserts: arrays, scales, mirrors, nesting, inherited layer
** and colour, the cell limit. */
#include <cmath>
#include <cstring>
#include <numbers>

#include "env.h"
#include "framework/evt.h"

static constexpr double PI = std::numbers::pi;

/* A drawing with layers WALLS (1) and DOORS (5), block B holding what
** body says, then the entities of tail. */
static std::string drawing(const std::string &blocks, const std::string &tail)
{
    // A DXF text is pairs of lines, a group code and its value. blocks and tail are pasted in as
    // they are, so they must be made of whole pairs, each line ended, or everything after them is
    // read out of step.
    return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n62\n7\n"
           "0\nLAYER\n2\nWALLS\n62\n1\n0\nLAYER\n2\nDOORS\n62\n5\n0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + tail +
           "0\nENDSEC\n0\nEOF\n";
}

// base goes between the block's header and its entities, where the base point (groups 10, 20, 30)
// belongs; flags is the value of group 70.
static std::string block(const char *name, const std::string &body, const char *base = "",
                         int flags = 0)
{
    return std::string("0\nBLOCK\n8\n0\n2\n") + name + "\n70\n" + std::to_string(flags) + "\n" +
           base + body + "0\nENDBLK\n8\n0\n";
}

static const char *point_in_block = "0\nPOINT\n8\n0\n10\n1\n20\n0\n30\n0\n";

TEST_F(Dxf, ArrayCells)
{
    dxf_run(drawing(block("B", point_in_block),
                    "0\nINSERT\n8\nWALLS\n2\nB\n10\n100\n20\n200\n50\n90\n"
                    "70\n3\n71\n2\n44\n10\n45\n5\n"));
    // 3 columns (70) by 2 rows (71) make 6 cells. The count is asserted before the loop indexes
    // the points.
    auto pts = of_type(store_walk(), ENT_POINT);
    ASSERT_EQ(pts.size(), 6u);
    /* the block point (1, 0) turned by 90 degrees is (0, 1) */
    const double off[6][2] = {{0, 0}, {0, 10}, {0, 20}, {-5, 0}, {-5, 10}, {-5, 20}};
    // The column runs fastest. The turn by 90 degrees takes the column step (10, 0) to (0, 10) and
    // the row step (0, 5) to (-5, 0), so the last cell's point lies at (100 - 5, 200 + 1 + 20) =
    // (95, 221).
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pts[i].pts[0].x, 100 + off[i][0], 1e-9);
        EXPECT_NEAR(pts[i].pts[0].y, 200 + 1 + off[i][1], 1e-9);
    }
}

TEST_F(Dxf, ScalesAndMirrors)
{
    const char *circle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n";
    // In case 2 the x scale alone is negative: the radius stays positive at 2 and the mirror shows
    // in the normal, whose z becomes -1.
    struct { int n; const char *scales; double r; double nz; } cases[] = {
        {1, "41\n2\n42\n2\n43\n2\n", 2, 1},
        {2, "41\n-2\n42\n2\n43\n2\n", 2, -1},
        {3, "41\n0.5\n42\n0.5\n43\n0.5\n", 0.5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // A fresh design for every case, so the one arc counted below is this case's own.
        fresh_design();
        dxf_run(drawing(block("B", circle), std::string("0\nINSERT\n2\nB\n10\n3\n") + c.scales));
        auto arcs = of_type(store_walk(), ENT_ARC);
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(arcs[0].arc.r, c.r, 1e-12);
        EXPECT_NEAR(arcs[0].arc.n.z, c.nz, 1e-12);
        EXPECT_NEAR(arcs[0].arc.c.x, 3, 1e-12);
    }
}

/* A circle under scales (2, 1, 1): a spline within 1e-3 of the stretched
** ellipse, the circle kept deleted. */
TEST_F(Dxf, NonUniformScaleMakesSplines)
{
    dxf_run(drawing(block("B", "0\nCIRCLE\n8\n0\n10\n1\n20\n0\n40\n1\n"),
                    "0\nINSERT\n2\nB\n10\n10\n20\n20\n41\n2\n42\n1\n43\n1\n"));
    // The argument 1 brings deleted entities into the walk as well; the circle is looked for among
    // them.
    auto all = store_walk(1);
    auto arcs = of_type(all, ENT_ARC);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_TRUE(arcs[0].flags & ENT_DELETED);
    auto spl = of_type(all, ENT_SPLINE);
    ASSERT_EQ(spl.size(), 1u);
    const srec &s = spl[0];
    double worst = 0;
    // The parameter runs from 0 to the number of points less one, and steps of 0.05 test the curve
    // between its points and not just on them.
    for (double t = 0; t <= s.pts.size() - 1; t += 0.05) {
        vec3 q = spline_point(s, t);
        /* the stretched circle: ((x - 12) / 2)^2 + (y - 20)^2 = 1 */
        double u = (q.x - 12) / 2, v = q.y - 20;
        // Undoing the stretch turns the ellipse back into a unit circle, so d is the distance from
        // radius 1. The centre is x = 10 + 2 * 1 = 12, y = 20.
        double d = std::fabs(std::sqrt(u * u + v * v) - 1);
        worst = std::max(worst, d);
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(dxf_last_report()->made[DXF_M_SPLINE], 1u);
}

TEST_F(Dxf, Nesting)
{
    // IN's circle has radius 1, OUT scales it by 3 and the insert in the drawing by 2, which gives
    // 6. SELF holds a point at x = 1 and an insert of itself moved by 1, so without a bound on
    // depth it would never end.
    std::string blocks = block("IN", "0\nCIRCLE\n8\n0\n40\n1\n") +
                         block("OUT", "0\nINSERT\n8\n0\n2\nIN\n41\n3\n42\n3\n43\n3\n") +
                         block("SELF", "0\nPOINT\n8\n0\n10\n1\n0\nINSERT\n8\n0\n2\nSELF\n10\n1\n");
    dxf_run(drawing(blocks, "0\nINSERT\n2\nOUT\n41\n2\n42\n2\n43\n2\n0\nINSERT\n2\nSELF\n"));
    auto all = store_walk();
    auto arcs = of_type(all, ENT_ARC);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0].arc.r, 6, 1e-12);
    /* the self-insert: the first insert and three below it */
    auto pts = of_type(all, ENT_POINT);
    ASSERT_EQ(pts.size(), 4u);
    // Each level adds 1 in x, so the points lie at 1, 2, 3 and 4, the outermost first.
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(pts[i].pts[0].x, 1 + i, 1e-12);
    }
}

TEST_F(Dxf, InheritedLayerAndColour)
{
    // An entity on layer 0 takes the insert's layer; one on DOORS keeps its own. Colour 0 takes
    // the insert's colour, and no colour takes that of the layer: in case 3 the insert's 3 has no
    // effect and WALLS gives 12, while in case 4 the same 3 comes through as 10.
    struct { int n; const char *ent; const char *ins; int level, colour; } cases[] = {
        {1, "8\n0\n62\n0\n", "8\nWALLS\n", 1, 12},
        {2, "8\n0\n", "8\nWALLS\n", 1, 12},
        {3, "8\n0\n", "8\nWALLS\n62\n3\n", 1, 12},
        {4, "8\n0\n62\n0\n", "8\nWALLS\n62\n3\n", 1, 10},
        {5, "8\nDOORS\n", "8\nWALLS\n", 2, 9},
        {6, "8\nDOORS\n62\n2\n", "8\nWALLS\n", 2, 14},
        {7, "62\n0\n", "", 0, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        dxf_run(drawing(block("B", std::string("0\nPOINT\n") + c.ent),
                        std::string("0\nINSERT\n2\nB\n") + c.ins));
        auto pts = of_type(store_walk(), ENT_POINT);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].level, c.level);
        EXPECT_EQ(pts[0].colour, c.colour);
    }
}

TEST_F(Dxf, InsertsThatAddNothing)
{
    // Of the five, only the insert of an undefined block is reported, as 1362. The others add
    // nothing and report nothing: a block with flag 4, zero columns, a negative number of rows,
    // and a block and insert without names.
    struct { int n; std::string text; int problem; } cases[] = {
        {1, drawing(block("X", point_in_block, "", 4), "0\nINSERT\n2\nX\n"), 0},
        {2, drawing("", "0\nINSERT\n2\nNONE\n"), 1362},
        {3, drawing(block("B", point_in_block), "0\nINSERT\n2\nB\n70\n0\n"), 0},
        {4, drawing(block("B", point_in_block), "0\nINSERT\n2\nB\n71\n-3\n"), 0},
        {5, drawing("0\nBLOCK\n70\n0\n" + std::string(point_in_block) + "0\nENDBLK\n",
                    "0\nINSERT\n"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        const dxf_report *r = dxf_run(c.text);
        EXPECT_EQ(store_walk().size(), 0u);
        EXPECT_EQ(r->first_problem, c.problem);
    }
}

/* 30000 x 30000 cells, nested: the import ends within the cell limit. */
TEST_F(Dxf, CellLimit)
{
    // Each array has 900 million cells, and one inside the other about 8.1e17, far too many to
    // walk through; the limit has to hold across the nesting.
    std::string blocks = block("P", point_in_block) +
                         block("Q", "0\nINSERT\n8\n0\n2\nP\n70\n30000\n71\n30000\n44\n1\n45\n1\n");
    const dxf_report *r =
        dxf_run(drawing(blocks, "0\nINSERT\n2\nQ\n70\n30000\n71\n30000\n44\n1\n45\n1\n"
                                "0\nLINE\n11\n1\n"));
    EXPECT_EQ(r->first_problem, 1357);
    auto all = store_walk();
    EXPECT_LE(of_type(all, ENT_POINT).size(), (size_t)DXF_CELL_LIMIT);
    /* the scan goes on after the insert */
    EXPECT_EQ(of_type(all, ENT_LINE).size(), 1u);
}

/* Block entities in world (block) coordinates: a line's extrusion does not
** move it; an arc's does. */
TEST_F(Dxf, BlockCoordinates)
{
    // Both entities have x = 1, extrusion z = -1 and an insert at (5, 5). The line keeps its x and
    // lands at 5 + 1 = 6; the arc's centre is mirrored to -1 first and lands at 5 - 1 = 4.
    dxf_run(drawing(block("B", "0\nLINE\n8\n0\n10\n1\n20\n0\n11\n2\n21\n0\n230\n-1\n"
                               "0\nARC\n8\n0\n10\n1\n20\n0\n40\n1\n50\n0\n51\n90\n230\n-1\n",
                          "10\n0\n20\n0\n30\n0\n"),
                    "0\nINSERT\n2\nB\n10\n5\n20\n5\n"));
    auto all = store_walk();
    auto lines = of_type(all, ENT_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].pts[0].x, 6, 1e-12);
    auto arcs = of_type(all, ENT_ARC);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0].arc.c.x, 4, 1e-12);
    EXPECT_NEAR(arcs[0].arc.n.z, -1, 1e-12);
    (void)PI;
}
