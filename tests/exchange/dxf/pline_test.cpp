/* Polylines, meshes and polyfaces. */
#include <cmath>
#include <cstring>
#include <numbers>

#include "database/db_v.h"
#include "env.h"
#include "framework/evt.h"

// Builds small POLYLINE drawings as text, reads them through dxf_run and checks what store_walk
// finds in the design afterwards. The polyline flag picks the path: plain runs and bulges become
// lines, point lists and arcs, flag 8 keeps z, flag 16 makes a point grid, and flag 64 draws faces
// edge by edge. Loops over cases call fresh_design before each dxf_run, since the counts take in
// everything stored. The numbers in each case table are the expectations, and n only names the
// case in a failure.
static constexpr double PI = std::numbers::pi;

// One VERTEX as written to the drawing. The bulge belongs to the segment that leaves this vertex
// for the next one. The idx values matter only to polyface face records, and a zero there means
// the slot is not written.
struct vx {
    double x, y, z, bulge;
    int flags;
    int idx[4];
};

// The head groups go in after group 70 and before the first VERTEX, so they are read as the
// polyline's own: an extrusion (230) or mesh sizes (71 to 74). The text stops at SEQEND, so the
// caller must add the EOF pair or further entities.
static std::string polyline(int flags, const std::vector<vx> &v, const char *head = "")
{
    std::string s = "0\nPOLYLINE\n66\n1\n10\n0\n20\n0\n70\n" + std::to_string(flags) + "\n" + head;
    char buf[256];
    for (const vx &p : v) {
        std::snprintf(buf, sizeof buf, "0\nVERTEX\n10\n%.17g\n20\n%.17g\n30\n%.17g\n42\n%.17g\n70\n%d\n",
                      p.x, p.y, p.z, p.bulge, p.flags);
        s += buf;
        // Slots 0 to 3 become groups 71 to 74. A face {1, 2, 0, 0} therefore has just 71 and 72,
        // as a two-cornered face would in a real drawing.
        for (int k = 0; k < 4; k++)
            if (p.idx[k]) {
                std::snprintf(buf, sizeof buf, "%d\n%d\n", 71 + k, p.idx[k]);
                s += buf;
            }
    }
    return s + "0\nSEQEND\n";
}

struct counts {
    size_t lines, arcs, plists, grids;
};
static counts count(const std::vector<srec> &all)
{
    return {of_type(all, ENT_LINE).size(), of_type(all, ENT_ARC).size(),
            of_type(all, ENT_POINT_LIST).size(), of_type(all, ENT_POINT_GRID).size()};
}

TEST_F(Dxf, Polylines2D)
{
    vx A = {0, 0, 0, 0, 0, {}}, B = {1, 0, 0, 0, 0, {}}, C = {1, 1, 0, 0, 0, {}},
       D = {0, 1, 0, 0, 0, {}};
    // Takes the vertex by value, so A to D stay straight for the cases that reuse them.
    auto bul = [](vx v, double b) { v.bulge = b; return v; };
    // Closing repeats the first point, so case 1 stores 5 points for 4 vertices. A bulge breaks
    // the run: case 2 is an arc A-B and a list B, C, D. Two points left over make a line, not a
    // list. In case 5 the last vertex lies 0.0005 from the first, and the list still has 5 points
    // rather than 6. Case 8 skips the vertex with flag 16, and case 9 gets no arc from a bulge
    // between coincident points.
    struct { int n; int flags; std::vector<vx> v; counts want; size_t first_list; } cases[] = {
        {1, 1, {A, B, C, D}, {0, 0, 1, 0}, 5},
        {2, 0, {bul(A, 1), B, C, D}, {0, 1, 1, 0}, 3},
        {3, 0, {A, B, bul(C, 0.5), D}, {0, 1, 1, 0}, 3},
        {4, 0, {A, B}, {1, 0, 0, 0}, 0},
        {5, 1, {A, B, C, D, {0, 0.0005, 0, 0, 0, {}}}, {0, 0, 1, 0}, 5},
        {6, 1, {bul(A, 1), bul(B, 1)}, {0, 2, 0, 0}, 0},
        {7, 0, {A, bul(B, 1), C}, {1, 1, 0, 0}, 0},
        {8, 0, {A, {5, 5, 0, 0, 16, {}}, B}, {1, 0, 0, 0}, 0},
        {9, 0, {bul(A, 1), bul(A, 1), B}, {0, 1, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        dxf_run(polyline(c.flags, c.v) + "0\nEOF\n");
        auto all = store_walk();
        counts got = count(all);
        EXPECT_EQ(got.lines, c.want.lines);
        EXPECT_EQ(got.arcs, c.want.arcs);
        EXPECT_EQ(got.plists, c.want.plists);
        auto pl = of_type(all, ENT_POINT_LIST);
        // A first_list of 0 means no list is expected. The empty check is needed because the count
        // above is an EXPECT, which lets the test run on to pl[0] after a failure.
        if (c.first_list && !pl.empty()) {
            EXPECT_EQ(pl[0].pts.size(), c.first_list);
        }
    }
}

/* Bulge arcs join the chord's ends with sweep 4 atan b, also under an
** extrusion of -Z. */
TEST_F(Dxf, BulgeArcs)
{
    struct { int n; vx p0, p1; double b; double ez; } cases[] = {
        {1, {0, 0, 0, 0, 0, {}}, {2, 0, 0, 0, 0, {}}, -1, 1},
        {2, {0, 0, 0, 0, 0, {}}, {2, 0, 0, 0, 0, {}}, 0.5, 1},
        {3, {1, 2, 0, 0, 0, {}}, {-3, 5, 0, 0, 0, {}}, 2.5, 1},
        {4, {1, 2, 3, 0, 0, {}}, {4, -1, 3, 0, 0, {}}, -0.2, -1},
        {5, {0, 0, 0, 0, 0, {}}, {0, 1, 0, 0, 0, {}}, 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        vx a = c.p0;
        a.bulge = c.b;
        char head[32];
        std::snprintf(head, sizeof head, "230\n%g\n", c.ez);
        dxf_run(polyline(0, {a, c.p1}, head) + "0\nEOF\n");
        auto arcs = of_type(store_walk(), ENT_ARC);
        ASSERT_EQ(arcs.size(), 1u);
        const arc_rec &r = arcs[0].arc;
        // The stored sweep has no sign; the direction is held by the normal instead. Bulge 0.5
        // sweeps 4 atan 0.5, about 1.855 radians or 106 degrees, and -0.5 would sweep the same
        // about the opposite normal.
        EXPECT_NEAR(r.sweep, std::fabs(4 * std::atan(c.b)), 1e-12);
        /* the ends in world coordinates: the OCS of (0, 0, -1) negates x */
        vec3 w0 = {c.ez < 0 ? -c.p0.x : c.p0.x, c.p0.y, c.ez < 0 ? -c.p0.z : c.p0.z};
        vec3 w1 = {c.ez < 0 ? -c.p1.x : c.p1.x, c.p1.y, c.ez < 0 ? -c.p1.z : c.p1.z};
        vec3 s, e, y;
        v3_add_scaled(&s, &r.c, &r.s, r.r);
        // n cross s is the direction a quarter turn on from the start, so the end is the centre
        // plus r cos(sweep) along s and r sin(sweep) along y.
        v3_cross(&y, &r.n, &r.s);
        v3_lincomb(&e, &r.s, r.r * std::cos(r.sweep), &y, r.r * std::sin(r.sweep));
        v3_add(&e, &e, &r.c);
        EXPECT_NEAR(v3_dist(&s, &w0), 0, 1e-9);
        EXPECT_NEAR(v3_dist(&e, &w1), 0, 1e-9);
        /* positive bulges turn counter-clockwise about the extrusion */
        EXPECT_NEAR(r.n.z, (c.b > 0 ? 1 : -1) * c.ez, 1e-12);
    }
    /* the bulge -1 example: centre (1, 0), radius 1 */
    fresh_design();
    dxf_run(polyline(0, {{0, 0, 0, -1, 0, {}}, {2, 0, 0, 0, 0, {}}}) + "0\nEOF\n");
    auto arcs = of_type(store_walk(), ENT_ARC);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(arcs[0].arc.c.x, 1, 1e-12);
    EXPECT_NEAR(arcs[0].arc.c.y, 0, 1e-12);
    EXPECT_NEAR(arcs[0].arc.r, 1, 1e-12);
    EXPECT_NEAR(arcs[0].arc.sweep, PI, 1e-12);
}

TEST_F(Dxf, Polylines3D)
{
    // Flag 9 is 8 plus the closing bit, so 3 vertices give 4 points. In case 3 dropping the vertex
    // with flag 16 leaves a single point, which stores nothing. Flag 40 is 32 plus 8, and such a
    // vertex is kept.
    struct { int n; int flags; std::vector<vx> v; size_t plists, points; } cases[] = {
        {1, 8, {{0, 0, 0, 0, 32, {}}, {1, 0, 1, 0, 32, {}}, {1, 1, 2, 0, 32, {}}}, 1, 3},
        {2, 9, {{0, 0, 0, 0, 32, {}}, {1, 0, 1, 0, 32, {}}, {1, 1, 2, 0, 32, {}}}, 1, 4},
        {3, 8, {{0, 0, 0, 0, 32, {}}, {1, 0, 1, 0, 16, {}}}, 0, 0},
        {4, 8, {{0, 0, 0, 0, 40, {}}, {1, 0, 1, 0, 32, {}}}, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        dxf_run(polyline(c.flags, c.v) + "0\nEOF\n");
        auto pl = of_type(store_walk(), ENT_POINT_LIST);
        ASSERT_EQ(pl.size(), c.plists);
        if (c.plists) {
            EXPECT_EQ(pl[0].pts.size(), c.points);
        }
    }
}

/* A run longer than a point list holds goes on in a second list. */
TEST_F(Dxf, LongRunsSplit)
{
    std::string s = "0\nPOLYLINE\n70\n8\n";
    const int n = 70000;
    for (int i = 0; i < n; i++)
        s += "0\nVERTEX\n10\n" + std::to_string(i) + "\n20\n0\n30\n0\n70\n32\n";
    s += "0\nSEQEND\n0\nEOF\n";
    dxf_run(s);
    auto pl = of_type(store_walk(), ENT_POINT_LIST);
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_EQ(pl[0].pts.size(), 65535u);
    // The second list begins with the first one's last point, so no segment is lost at the split:
    // 70000 - 65535 + 1 = 4466 points.
    EXPECT_EQ(pl[1].pts.size(), (size_t)(n - 65535 + 1));
    EXPECT_EQ(pl[1].pts[0].x, pl[0].pts.back().x);
    EXPECT_EQ(pl[1].pts.back().x, n - 1);
}

static std::vector<vx> mesh_vertices(int m, int n, int extra = 0)
{
    std::vector<vx> v;
    // The N index runs fastest, as in the file format. An extra of 1 or -1 makes the vertex count
    // disagree with M times N.
    for (int i = 0; i < m * n + extra; i++)
        v.push_back({(double)(i / n), (double)(i % n), 0, 0, 64, {}});
    return v;
}

TEST_F(Dxf, Meshes)
{
    // M becomes the columns and N the rows, so 3 by 4 is stored as 4 rows of 3. Flag 1 closes M
    // and adds a column; flag 32 closes N and adds a row. Cases 4 to 7 must store no grid and
    // report the given problem; case 7 asks for 9e8 vertices. In case 8 the sizes in 73 and 74 win
    // over 71 and 72.
    struct { int n; int flags; int m, nn; int extra; const char *head; int rows, cols; int problem; } cases[] = {
        {1, 16, 3, 4, 0, "71\n3\n72\n4\n", 4, 3, 0},
        {2, 17, 3, 4, 0, "71\n3\n72\n4\n", 4, 4, 0},
        {3, 49, 3, 4, 0, "71\n3\n72\n4\n", 5, 4, 0},
        {4, 16, 3, 4, 1, "71\n3\n72\n4\n", 0, 0, 1356},
        {5, 16, 3, 4, -1, "71\n3\n72\n4\n", 0, 0, 1356},
        {6, 16, 3, 4, 0, "71\n0\n72\n4\n", 0, 0, 1356},
        {7, 16, 3, 4, 0, "71\n30000\n72\n30000\n", 0, 0, 1360},
        {8, 16, 3, 4, 0, "71\n9\n72\n9\n73\n3\n74\n4\n", 4, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        // The LINE after the mesh shows that reading goes on behind a refused one.
        const dxf_report *r = dxf_run(polyline(c.flags, mesh_vertices(c.m, c.nn, c.extra), c.head) +
                                      "0\nLINE\n11\n1\n0\nEOF\n");
        auto all = store_walk();
        auto g = of_type(all, ENT_POINT_GRID);
        EXPECT_EQ(of_type(all, ENT_LINE).size(), 1u);
        EXPECT_EQ(r->first_problem, c.problem);
        if (!c.rows) {
            EXPECT_EQ(g.size(), 0u);
            continue;
        }
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].rows, c.rows);
        EXPECT_EQ(g[0].cols, c.cols);
        /* vertex i (m = i div N, n = i mod N) at row n, column m */
        for (int i = 0; i < c.m * c.nn; i++) {
            // The stride is the stored column count, closing column included. Vertex 6 has m = 1
            // and n = 2: index 2 * 3 + 1 = 7 in case 1, but 2 * 4 + 1 = 9 in case 2.
            const vec3 &p = g[0].pts[(i % c.nn) * c.cols + i / c.nn];
            EXPECT_EQ(p.x, i / c.nn);
            EXPECT_EQ(p.y, i % c.nn);
        }
        if (c.cols > c.m) {
            EXPECT_EQ(g[0].pts[c.cols - 1].x, g[0].pts[0].x);
        }
        if (c.rows > c.nn) {
            EXPECT_EQ(g[0].pts[(c.rows - 1) * c.cols].y, g[0].pts[0].y);
        }
    }
}

TEST_F(Dxf, Polyfaces)
{
    std::vector<vx> base = {{0, 0, 0, 0, 192, {}}, {1, 0, 0, 0, 192, {}}, {0, 1, 0, 0, 192, {}}};
    // Corners count from 1, and a negative one hides the edge that leaves it: -2 drops 2-3, -3
    // drops the closing 3-1. Two corners give the edge there and back. A corner beyond the 3
    // vertices, of either sign, loses both edges that touch it, so case 5 keeps only 3-1.
    struct { int n; int idx[4]; std::vector<std::pair<int, int>> want; } cases[] = {
        {1, {1, 2, 3, 0}, {{1, 2}, {2, 3}, {3, 1}}},
        {2, {1, -2, 3, 0}, {{1, 2}, {3, 1}}},
        {3, {1, 2, -3, 0}, {{1, 2}, {2, 3}}},
        {4, {1, 2, 0, 0}, {{1, 2}, {2, 1}}},
        {5, {1, 40000, 3, 0}, {{3, 1}}},
        {6, {1, -32768, 3, 0}, {{3, 1}}},
        {7, {-32768, 2, 3, 0}, {{2, 3}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::vector<vx> v = base;
        // Flag 128 without 64 marks a face record; the vertices in base carry both, 192.
        vx f = {0, 0, 0, 0, 128, {}};
        std::memcpy(f.idx, c.idx, sizeof f.idx);
        v.push_back(f);
        dxf_run(polyline(64, v) + "0\nEOF\n");
        auto lines = of_type(store_walk(), ENT_LINE);
        ASSERT_EQ(lines.size(), c.want.size());
        for (size_t i = 0; i < lines.size(); i++) {
            const vec3 a = {base[c.want[i].first - 1].x, base[c.want[i].first - 1].y, 0};
            const vec3 b = {base[c.want[i].second - 1].x, base[c.want[i].second - 1].y, 0};
            EXPECT_EQ(v3_dist(&lines[i].pts[0], &a), 0) << i;
            EXPECT_EQ(v3_dist(&lines[i].pts[1], &b), 0) << i;
        }
    }
}

/* More than 32768 polyface vertices: the store grows, the last is reached. */
TEST_F(Dxf, LargePolyface)
{
    const int n = 40000;
    std::string s = "0\nPOLYLINE\n70\n64\n";
    for (int i = 0; i < n; i++)
        s += "0\nVERTEX\n10\n" + std::to_string(i) + "\n20\n0\n30\n0\n70\n192\n";
    // The face 40000, 1 yields two lines, and the first starts at the last vertex, x = 39999. An
    // index cut to 16 signed bits would turn negative and miss it.
    s += "0\nVERTEX\n70\n128\n71\n" + std::to_string(n) + "\n72\n1\n0\nSEQEND\n0\nEOF\n";
    dxf_run(s);
    auto lines = of_type(store_walk(), ENT_LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pts[0].x, n - 1);
}
