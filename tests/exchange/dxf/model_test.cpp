/* What a drawing's model holds and nothing else: paper space left out and
** counted, circles under inserts flattened by a z scale of 0, layers that
** keep their levels whatever their case, length or nesting, faces of three
** corners; each at the sizes 1e-3, 1 and 1e3. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "env.h"

namespace {

const double sizes[] = {1e-3, 1.0, 1e3};

std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

/* "code\nvalue\n" for each pair; values given as numbers are scaled by k. */
struct grp {
    int         code;
    std::string value;
    grp(int c, const char *v) : code(c), value(v) {}
    grp(int c, double v, double k) : code(c), value(num(v * k)) {}
};
std::string groups(std::initializer_list<grp> g)
{
    std::string s;
    for (const grp &x : g)
        s += std::to_string(x.code) + "\n" + x.value + "\n";
    return s;
}

std::string tables(const std::vector<std::string> &layers)
{
    std::string s = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n";
    int c = 1;
    for (const std::string &l : layers)
        s += "0\nLAYER\n2\n" + l + "\n62\n" + std::to_string(c++ % 7 + 1) + "\n";
    return s + "0\nENDTAB\n0\nENDSEC\n";
}

std::string section(const char *name, const std::string &body)
{
    return std::string("0\nSECTION\n2\n") + name + "\n" + body + "0\nENDSEC\n";
}

/* The box of everything stored: points, line ends, arcs by their points. */
struct box {
    vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    void add(const vec3 &p)
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};
box extents(const std::vector<srec> &all)
{
    box b;
    for (const srec &r : all) {
        for (const vec3 &p : r.pts)
            b.add(p);
        if (r.type == ENT_ARC) {
            const arc_rec &a = r.arc;
            vec3 t;
            v3_cross(&t, &a.n, &a.s);
            for (int i = 0; i <= 720; i++) {
                double u = a.sweep * i / 720;
                b.add({a.c.x + a.r * (std::cos(u) * a.s.x + std::sin(u) * t.x),
                       a.c.y + a.r * (std::cos(u) * a.s.y + std::sin(u) * t.y),
                       a.c.z + a.r * (std::cos(u) * a.s.z + std::sin(u) * t.z)});
            }
        }
    }
    return b;
}

void expect_box(const box &b, vec3 lo, vec3 hi, double tol)
{
    EXPECT_NEAR(b.lo.x, lo.x, tol);
    EXPECT_NEAR(b.lo.y, lo.y, tol);
    EXPECT_NEAR(b.lo.z, lo.z, tol);
    EXPECT_NEAR(b.hi.x, hi.x, tol);
    EXPECT_NEAR(b.hi.y, hi.y, tol);
    EXPECT_NEAR(b.hi.z, hi.z, tol);
}

}  // namespace

/* The model: a line and a circle inside the box (0,0)-(10,5). Paper space:
** one entity of every kind the reader takes, far off at the sheet's place. */
TEST_F(Dxf, PaperSpaceIsLeftOutAndCounted)
{
    for (double k : sizes) {
        SCOPED_TRACE(k);
        fresh_design();
        std::string blocks = section(
            "BLOCKS", "0\nBLOCK\n8\n0\n2\nTITLE\n70\n0\n" +
                          groups({{10, 0, k}, {20, 0, k}, {30, 0, k}}) + "0\nLINE\n8\n0\n" +
                          groups({{10, 0, k}, {20, 0, k}, {11, 50, k}, {21, 0, k}}) + "0\nENDBLK\n");
        std::string paper =
            "0\nLINE\n8\n0\n67\n1\n" + groups({{10, 400, k}, {20, 300, k}, {11, 420, k}, {21, 300, k}}) +
            "0\nARC\n8\n0\n67\n1\n" + groups({{10, 400, k}, {20, 280, k}, {40, 5, k}, {50, 0, 1}, {51, 90, 1}}) +
            "0\nPOINT\n8\n0\n67\n1\n" + groups({{10, 410, k}, {20, 290, k}}) +
            "0\n3DFACE\n8\n0\n67\n1\n" +
            groups({{10, 400, k}, {20, 200, k}, {11, 410, k}, {21, 200, k}, {12, 410, k}, {22, 210, k},
                    {13, 400, k}, {23, 210, k}}) +
            "0\nELLIPSE\n8\n0\n67\n1\n" + groups({{10, 400, k}, {20, 250, k}, {11, 8, k}, {21, 0, k}, {40, 0.5, 1}}) +
            "0\nPOLYLINE\n8\n0\n67\n1\n66\n1\n70\n1\n" + "0\nVERTEX\n8\n0\n67\n1\n" +
            groups({{10, 400, k}, {20, 100, k}}) + "0\nVERTEX\n8\n0\n67\n1\n" + groups({{10, 430, k}, {20, 100, k}}) +
            "0\nVERTEX\n8\n0\n67\n1\n" + groups({{10, 430, k}, {20, 130, k}}) + "0\nSEQEND\n8\n0\n67\n1\n" +
            "0\nINSERT\n8\n0\n67\n1\n2\nTITLE\n" + groups({{10, 300, k}, {20, 300, k}});
        std::string model = "0\nLINE\n8\n0\n67\n0\n" + groups({{10, 0, k}, {20, 0, k}, {11, 10, k}, {21, 5, k}}) +
                            "0\nCIRCLE\n8\n0\n" + groups({{10, 5, k}, {20, 2.5, k}, {40, 2.5, k}});
        const dxf_report *r = dxf_run(tables({"0"}) + blocks + section("ENTITIES", paper + model) + "0\nEOF\n");
        auto all = store_walk();
        EXPECT_EQ(all.size() - of_type(all, 6).size(), 2u) << "only the model's line and circle";
        EXPECT_EQ(r->made[DXF_M_LINE], 1u);
        EXPECT_EQ(r->made[DXF_M_ARC], 1u);
        EXPECT_EQ(r->paper, 7u);
        expect_box(extents(all), {0, 0, 0}, {10 * k, 5 * k, 0}, 1e-9 * k);
        ASSERT_EQ(dbl_boxes.size(), 1u);
        EXPECT_NE(dbl_boxes[0].find("Paper space (the sheet), not read: 7 entities."), std::string::npos)
            << dbl_boxes[0];
    }
}

/* Circles, arcs and bulges of a block inserted with z scale 0 (or any z
** scale) stay arcs when x and y scale alike; a mirror in x or y turns them
** round; x and y unlike still make splines. */
TEST_F(Dxf, ZScaleDoesNotMakeArcsSplines)
{
    struct {
        const char *what;
        double      sx, sy, sz;
        int         arcs, splines;
        double      nz;
    } cases[] = {
        {"z scale 0", 2, 2, 0, 3, 0, 1},
        {"z scale 0, mirrored in x", -2, 2, 0, 3, 0, -1},
        {"z scale 5", 2, 2, 5, 3, 0, 1},
        {"z scale -1", 2, 2, -1, 3, 0, 1},
        {"x and y unlike", 2, 1, 0, 1, 2, 0},
    };
    for (double k : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(k);
            fresh_design();
            /* a circle r 1 at (1, 0), an arc r 1 at (-1, 0) from 90 to 270
               degrees, a polyline (0,-3)-(2,-3) with bulge 1: a half circle r 1
               about (1, -3) */
            std::string body =
                "0\nCIRCLE\n8\n0\n" + groups({{10, 1, k}, {20, 0, k}, {40, 1, k}}) + "0\nARC\n8\n0\n" +
                groups({{10, -1, k}, {20, 0, k}, {40, 1, k}, {50, 90, 1}, {51, 270, 1}}) +
                "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n8\n0\n" + groups({{10, 0, k}, {20, -3, k}, {42, 1, 1}}) +
                "0\nVERTEX\n8\n0\n" + groups({{10, 2, k}, {20, -3, k}}) + "0\nSEQEND\n8\n0\n";
            std::string f = section("BLOCKS", "0\nBLOCK\n8\n0\n2\nB\n70\n0\n" + body + "0\nENDBLK\n") +
                            section("ENTITIES", "0\nINSERT\n8\n0\n2\nB\n" +
                                                    groups({{10, 10, k}, {20, 20, k}, {41, c.sx, 1},
                                                            {42, c.sy, 1}, {43, c.sz, 1}})) +
                            "0\nEOF\n";
            const dxf_report *r = dxf_run(f);
            auto all = store_walk();
            auto arcs = of_type(all, ENT_ARC);
            EXPECT_EQ(arcs.size(), (size_t)c.arcs);
            EXPECT_EQ(of_type(all, ENT_SPLINE).size(), (size_t)c.splines);
            EXPECT_EQ(r->problems, 0u);
            if (c.splines)
                continue;
            /* the circle: centre (10 + sx, 20), radius 2, in the XY plane */
            const arc_rec &a = arcs[0].arc;
            EXPECT_NEAR(a.c.x, (10 + c.sx) * k, 1e-9 * k);
            EXPECT_NEAR(a.c.y, 20 * k, 1e-9 * k);
            EXPECT_NEAR(a.c.z, 0, 1e-9 * k);
            EXPECT_NEAR(a.r, 2 * k, 1e-9 * k);
            for (const srec &s : arcs)
                EXPECT_NEAR(s.arc.n.z, c.nz, 1e-12);
            /* everything in the mapped box: x from 10 + sx*(-2 .. 2), y 20 + 2*(-4 .. 1) */
            double x0 = 10 - 2 * std::fabs(c.sx), x1 = 10 + 2 * std::fabs(c.sx);
            expect_box(extents(all), {x0 * k, 12 * k, 0}, {x1 * k, 22 * k, 0}, 1e-6 * k);
        }
}

/* A floor plan's layers: names in other cases than their table entries,
** names alike in their first 29 characters, entities on layer "0" or on no
** layer inside blocks, nested. Each entity on its layer's level; one level
** name per layer. */
TEST_F(Dxf, EveryLayerKeepsItsLevelAndItsName)
{
    const std::string longa = "A-FLOR-FIXT-EQUIPMENT-SANITARY-NEW", longb = "A-FLOR-FIXT-EQUIPMENT-SANITARY-EXISTING";
    std::vector<std::string> layers = {"0", "Walls", "DOORS", longa, longb, "Furniture"};
    for (double k : sizes) {
        SCOPED_TRACE(k);
        fresh_design();
        auto line = [k](const char *layer, double y) {
            std::string s = "0\nLINE\n";
            if (layer)
                s += std::string("8\n") + layer + "\n";
            return s + groups({{10, 0, k}, {20, y, k}, {11, 1, k}, {21, y, k}});
        };
        std::string blocks = section(
            "BLOCKS", "0\nBLOCK\n8\n0\n2\nINNER\n70\n0\n" + line("0", 0) + line(nullptr, 1) + "0\nENDBLK\n" +
                          "0\nBLOCK\n8\n0\n2\nOUTER\n70\n0\n" + line("0", 2) + line("furniture", 3) +
                          "0\nINSERT\n8\n0\n2\nINNER\n" + groups({{10, 0, k}, {20, 0, k}}) + "0\nENDBLK\n");
        /* top level: expected layer of each line by its y */
        std::string ents = line("WALLS", 10) + line("walls", 11) + line("Doors", 12) + line(longa.c_str(), 13) +
                           line(longb.c_str(), 14) + "0\nINSERT\n8\nDOORS\n2\nOUTER\n" +
                           groups({{10, 0, k}, {20, 100, k}});
        dxf_run(tables(layers) + blocks + section("ENTITIES", ents) + "0\nEOF\n");
        ASSERT_EQ(dbl_level_names.size(), layers.size());
        std::set<std::string> names;
        std::map<std::string, int> level_of;
        for (size_t i = 0; i < layers.size(); i++) {
            names.insert(dbl_level_names[i].second);
            level_of[layers[i]] = dbl_level_names[i].first;
            EXPECT_LE(dbl_level_names[i].second.size(), 29u);
        }
        EXPECT_EQ(names.size(), layers.size()) << "one level name per layer";
        EXPECT_EQ(dbl_level_names[4].second.substr(0, 20), longb.substr(0, 20));
        std::map<long, std::string> want = {
            {10, "Walls"}, {11, "Walls"}, {12, "DOORS"}, {13, longa}, {14, longb},
            {102, "DOORS"}, {103, "Furniture"}, {100, "DOORS"}, {101, "DOORS"},
        };
        auto lines = of_type(store_walk(), ENT_LINE);
        ASSERT_EQ(lines.size(), want.size());
        for (const srec &l : lines) {
            long y = std::lround(l.pts[0].y / k);
            SCOPED_TRACE(y);
            ASSERT_TRUE(want.count(y));
            EXPECT_EQ(l.level, level_of[want[y]]) << want[y];
        }
    }
}

/* A face given with three corners is a triangle: its fourth corner is its
** third, never the origin; four corners with the fourth on the third alike. */
TEST_F(Dxf, FacesOfThreeCornersAreTriangles)
{
    for (double k : sizes)
        for (int with4 : {0, 1}) {
            SCOPED_TRACE(k);
            SCOPED_TRACE(with4);
            fresh_design();
            std::string f = "0\n3DFACE\n8\n0\n" +
                            groups({{10, 5, k}, {20, 5, k}, {30, 1, k}, {11, 6, k}, {21, 5, k}, {31, 1, k},
                                    {12, 6, k}, {22, 7, k}, {32, 2, k}});
            if (with4)
                f += groups({{13, 6, k}, {23, 7, k}, {33, 2, k}});
            dxf_run(f + "0\nEOF\n");
            auto all = store_walk();
            EXPECT_EQ(of_type(all, ENT_LINE).size(), 3u);
            expect_box(extents(all), {5 * k, 5 * k, 1 * k}, {6 * k, 7 * k, 2 * k}, 1e-12 * k);
        }
}

/* What the report says of files that are no drawing, and that the prompt
** line's progress is gone before the report shows. */
TEST_F(Dxf, FilesThatAreNoDrawingSayWhy)
{
    struct {
        const char *what;
        std::string bytes;
        int         problem;
        const char *says;
    } cases[] = {
        {"a text", "Dear reader,\nthis is a letter.\n", 2121, "not a DXF drawing"},
        {"a PNG image", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20), 2122, "binary data"},
        {"a binary DXF", std::string("Binary DXF sentinel\r\n\x1a\0\0\0", 25), 1359, "binary DXF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_design();
        const dxf_report *r = dxf_run(c.bytes);
        EXPECT_EQ(r->refused, 1);
        EXPECT_EQ(r->first_problem, c.problem);
        ASSERT_EQ(dbl_boxes.size(), 1u);
        EXPECT_NE(dbl_boxes[0].find(c.says), std::string::npos) << dbl_boxes[0];
        EXPECT_EQ(dbl_box_prompts.at(0), 0) << "the progress is cleared before the box";
    }
    /* a drawing of nothing the reader takes is still a drawing */
    fresh_design();
    const dxf_report *r = dxf_run("0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\nhi\n0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(r->refused, 0);
    EXPECT_EQ(r->problems, 0u);
    EXPECT_EQ(dbl_box_prompts.at(0), 0);
}

/* Twelve kinds left out, with long names, and a problem: every line of the
** report fits the box, the whole within the box's text bound (232
** characters before its closing line) with the problem's line kept; each
** kind is named whole or counted after "...". */
TEST_F(Dxf, TheReportIsWrappedToTheBox)
{
    std::string f = "0\nSECTION\n2\nENTITIES\n";
    std::vector<std::string> kinds;
    for (int i = 0; i < 12; i++) {
        kinds.push_back("PROXY_KIND_" + std::to_string(i));
        f += "0\n" + kinds.back() + "\n";
    }
    f += "0\nLINE\n11\n1\n0\nLINE\n0\nENDSEC\n0\nEOF\n";
    dxf_run(f);
    ASSERT_EQ(dbl_boxes.size(), 1u);
    const std::string &b = dbl_boxes[0];
    size_t at = 0, widest = 0;
    while (at <= b.size()) {
        size_t e = b.find('\n', at);
        if (e == std::string::npos)
            e = b.size();
        widest = std::max(widest, e - at);
        at = e + 1;
    }
    EXPECT_LE(widest, 60u) << b;
    EXPECT_LE(b.size(), 232u) << b;
    EXPECT_NE(b.find("a line or segment of zero length was skipped"), std::string::npos) << b;
    size_t named = 0;
    for (const std::string &k : kinds)
        named += b.find("1 " + k + ",") != std::string::npos || b.find("1 " + k + ".") != std::string::npos;
    EXPECT_GE(named, 6u) << b;
    if (named < kinds.size()) {
        EXPECT_NE(b.find(", " + std::to_string(kinds.size() - named) + " ..."), std::string::npos) << b;
    }
}

/* Arc angles past a turn: both are taken by whole turns and the arc runs
** counter-clockwise from the start to the end; only ends that coincide
** make a full circle (10 to 370.5 degrees was read as a full circle, and
** -1000 to 1000 too). Start and end points against the angles' own
** cosines and sines, at three sizes. */
TEST_F(Dxf, ArcAnglesCountByWholeTurns)
{
    const struct {
        double a0, a1;
        double start, sweep;        /* degrees; a sweep of 360 is a full circle */
    } cases[] = {
        {-90, 90, 270, 180},   {350, 10, 350, 20},    {0, 720, 0, 360},     {-1000, 1000, 80, 200},
        {0, 360, 0, 360},      {90, 450, 0, 360},     {-450, -90, 0, 360},  {10, 370.5, 10, 0.5},
        {0, 1000, 0, 280},     {370.5, 10, 10.5, 359.5}, {-0.25, 0.25, 359.75, 0.5}, {30, 30, 0, 360},
    };
    const double RAD = std::acos(-1.0) / 180;
    for (double k : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << k << " from " << c.a0 << " to " << c.a1);
            fresh_design();
            const dxf_report *rep = dxf_run("0\nARC\n8\n0\n" +
                                            groups({{10, 1, k}, {20, 2, k}, {30, 0, k}, {40, 3, k}}) +
                                            "50\n" + num(c.a0) + "\n51\n" + num(c.a1) + "\n0\nEOF\n");
            EXPECT_EQ(rep->problems, 0u);
            auto arcs = of_type(store_walk(), ENT_ARC);
            ASSERT_EQ(arcs.size(), 1u);
            const arc_rec &a = arcs[0].arc;
            EXPECT_NEAR(a.sweep, c.sweep * RAD, 1e-12);
            EXPECT_NEAR(a.r, 3 * k, 1e-12 * k);
            EXPECT_NEAR(a.n.z, 1, 1e-15);
            if (c.sweep == 360)
                continue;
            vec3 t, s, e;
            v3_cross(&t, &a.n, &a.s);
            v3_add_scaled(&s, &a.c, &a.s, a.r);
            v3_lincomb(&e, &a.s, a.r * std::cos(a.sweep), &t, a.r * std::sin(a.sweep));
            v3_add(&e, &e, &a.c);
            vec3 ws = {k * (1 + 3 * std::cos(c.a0 * RAD)), k * (2 + 3 * std::sin(c.a0 * RAD)), 0};
            vec3 we = {k * (1 + 3 * std::cos(c.a1 * RAD)), k * (2 + 3 * std::sin(c.a1 * RAD)), 0};
            EXPECT_NEAR(v3_dist(&s, &ws), 0, 1e-12 * k);
            EXPECT_NEAR(v3_dist(&e, &we), 0, 1e-12 * k);
        }
}

/* Extrusions of any size are directions: (1e300, 0, 1e-300) and (1e200,
** 1e200, 1e200), whose squares overflow, and (0, 0, 2) place every kind
** that has one (ARC, CIRCLE, ELLIPSE, 2-D POLYLINE with its bulge arcs,
** INSERT) exactly as their unit extrusions do (they gave arcs with a zero
** normal and start, or doubled elevations). A bulge whose arc is beyond
** every number is left out and told. */
TEST_F(Dxf, ExtrusionsOfAnySizeAreDirections)
{
    const struct {
        const char *name;
        double big[3], unit[3];
    } exts[] = {
        {"1e300, 0, 1e-300", {1e300, 0, 1e-300}, {1, 0, 0}},
        {"1e200 thrice", {1e200, 1e200, 1e200}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}},
        {"0, 0, 2", {0, 0, 2}, {0, 0, 1}},
        {"-1e-300, 0, 0", {-1e-300, 0, 0}, {-1, 0, 0}},
    };
    for (double k : sizes)
        for (const auto &x : exts) {
            SCOPED_TRACE(testing::Message() << "size " << k << " extrusion " << x.name);
            auto drawing = [&](const double *e) {
                std::string ext = "210\n" + num(e[0]) + "\n220\n" + num(e[1]) + "\n230\n" + num(e[2]) + "\n";
                std::string blk = section("BLOCKS", "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n0\nLINE\n8\n0\n" +
                                                        groups({{10, 0, k}, {20, 0, k}, {11, 1, k}, {21, 1, k}}) +
                                                        "0\nENDBLK\n");
                std::string ents =
                    "0\nARC\n8\n0\n" + groups({{10, 1, k}, {20, 2, k}, {30, 3, k}, {40, 1, k}}) + "50\n0\n51\n90\n" + ext +
                    "0\nCIRCLE\n8\n0\n" + groups({{10, -1, k}, {20, 0, k}, {30, 1, k}, {40, 2, k}}) + ext +
                    "0\nELLIPSE\n8\n0\n" + groups({{10, 5, k}, {20, 0, k}, {30, 0, k}}) +
                    groups({{11, 0, k}, {21, 0, k}, {31, 0, k}}) + "40\n0.5\n" + ext +
                    "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n" + ext + "0\nVERTEX\n8\n0\n" +
                    groups({{10, 0, k}, {20, 0, k}, {30, 0, k}}) + "42\n0.5\n0\nVERTEX\n8\n0\n" +
                    groups({{10, 2, k}, {20, 0, k}, {30, 0, k}}) + "0\nSEQEND\n" + "0\nINSERT\n8\n0\n2\nB\n" +
                    groups({{10, 7, k}, {20, 1, k}, {30, 2, k}}) + ext;
                return blk + section("ENTITIES", ents) + "0\nEOF\n";
            };
            /* the ellipse's major axis must not lie along the extrusion */
            std::string want_text = drawing(x.unit), big_text = drawing(x.big);
            for (std::string *t : {&want_text, &big_text}) {
                size_t at = t->find("11\n0\n21\n0\n31\n0\n");
                ASSERT_NE(at, std::string::npos);
                std::string maj = x.unit[2] > 0.9 ? "11\n" + num(2 * k) + "\n21\n0\n31\n0\n"
                                                  : "11\n0\n21\n" + num(2 * k) + "\n31\n0\n";
                if (x.unit[0] < 0.9 && x.unit[2] < 0.9)
                    maj = "11\n" + num(2 * k) + "\n21\n" + num(-2 * k) + "\n31\n0\n";
                t->replace(at, 18, maj);
            }
            fresh_design();
            dxf_run(want_text);
            std::vector<srec> want = store_walk();
            fresh_design();
            const dxf_report *rep = dxf_run(big_text);
            EXPECT_EQ(rep->problems, 0u) << rep->first_problem;
            std::vector<srec> got = store_walk();
            ASSERT_EQ(got.size(), want.size());
            int arcs = 0;
            for (size_t i = 0; i < got.size(); i++) {
                SCOPED_TRACE(i);
                ASSERT_EQ(got[i].type, want[i].type);
                ASSERT_EQ(got[i].pts.size(), want[i].pts.size());
                for (size_t j = 0; j < got[i].pts.size(); j++)
                    EXPECT_LE(v3_dist(&got[i].pts[j], &want[i].pts[j]), 1e-12 * k);
                if (got[i].type == ENT_ARC) {
                    const arc_rec &a = got[i].arc, &b = want[i].arc;
                    arcs++;
                    EXPECT_NEAR(v3_len(&a.n), 1, 1e-15);
                    EXPECT_NEAR(v3_len(&a.s), 1, 1e-15);
                    EXPECT_LE(v3_dist(&a.n, &b.n), 1e-15);
                    EXPECT_LE(v3_dist(&a.s, &b.s), 1e-15);
                    EXPECT_LE(v3_dist(&a.c, &b.c), 1e-12 * k);
                    EXPECT_NEAR(a.r, b.r, 1e-12 * k);
                    EXPECT_EQ(a.sweep, b.sweep);
                }
                if (got[i].type == ENT_NURBS_CURVE)
                    for (double t : {0.1, 0.5, 0.9}) {
                        vec3 p = nurbs_point(got[i], got[i].t0 + t * (got[i].t1 - got[i].t0));
                        vec3 q = nurbs_point(want[i], want[i].t0 + t * (want[i].t1 - want[i].t0));
                        EXPECT_LE(v3_dist(&p, &q), 1e-12 * k);
                    }
            }
            EXPECT_EQ(arcs, 3) << "the arc, the circle and the bulge's arc";
        }
    /* a bulge beyond every number: its arc is left out and told */
    for (double k : sizes) {
        SCOPED_TRACE(k);
        fresh_design();
        const dxf_report *rep = dxf_run(
            section("ENTITIES", "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n8\n0\n" + groups({{10, 0, k}, {20, 0, k}}) +
                                    "42\n1e300\n0\nVERTEX\n8\n0\n" + groups({{10, 2, k}, {20, 0, k}}) + "0\nSEQEND\n") +
            "0\nEOF\n");
        EXPECT_TRUE(of_type(store_walk(), ENT_ARC).empty());
        EXPECT_EQ(rep->first_problem, 3963);
    }
}
