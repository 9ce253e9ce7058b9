/*
** The DXF writer: the skeleton and every record byte for byte, layer names,
** arcs in their object coordinate systems, grid vertex order; every file
** written is read again by a second reader (audited) and by our own; a
** drawing imported, written and imported again keeps its geometry; a write
** that fails is told and reported as failed.
*/
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/lvl.h"
#include "env.h"
#include "exchange/dxf_int.h"
#include "exchange/dxf_out.h"
#include "exchange/xchg.h"
#include "surfaces/nurbs_ent.h"

namespace {

const char *SKEL_HEAD =
    "  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n"
    "  0\nTABLE\n  2\nLTYPE\n 70\n      1\n  0\nLTYPE\n"
    "  2\nCONTINUOUS\n 70\n    64\n  3\nSolid Line\n"
    " 72\n    65\n 73\n     0\n 40\n0.0\n  0\nENDTAB\n";
const char *SKEL_TAIL =
    "  0\nENDTAB\n"
    "  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nENTITIES\n";
const char *SKEL_END = "  0\nENDSEC\n  0\nEOF\n";

std::string layer_entry(const char *name)
{
    return std::string("  0\nLAYER\n  2\n") + name + "\n 70\n     0\n 62\n     7\n  6\nCONTINUOUS\n";
}

std::string layer_table(std::initializer_list<const char *> names)
{
    char head[64];
    std::snprintf(head, sizeof head, "  0\nTABLE\n  2\nLAYER\n   70\n%6d\n", (int)names.size());
    std::string s = head;
    for (const char *n : names)
        s += layer_entry(n);
    return s;
}

/* A level-name record chained as the Levels command makes it. */
void name_level(int level, const char *name)
{
    uint32_t off = ent_new(ENT_LEVEL_NAME, 7, (uint8_t)level, 0, 0);
    char buf[34] = {};
    std::strncpy(buf, name, sizeof buf - 1);
    ent_put(off + ENT_HDR, buf, sizeof buf);
    db_set_end(off + (uint32_t)sizeof(ent_level_name_rec));
    uint32_t first = lvl_chain_first(), last = lvl_chain_last();
    if (!first) {
        first = off;
    } else {
        ent_header l;
        ent_header_get(&l, last);
        l.link = off;
        ent_header_put(last, &l);
    }
    lvl_chain_set(first, off);
    level_flags[level] |= LVL_NAMED;
}

/* A record of type with its data, shown like every new entity. */
uint32_t put_record(uint8_t type, int colour, int level, const std::vector<uint8_t> &data)
{
    uint32_t off = ent_new(type, (uint8_t)colour, (uint8_t)level, 0, 0);
    ent_put(off + ENT_HDR, data.data(), (uint32_t)data.size());
    db_set_end(off + ENT_HDR + (uint32_t)data.size());
    dxf_show(off);
    return off;
}

template <class T> void add(std::vector<uint8_t> &b, const T &v)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

uint32_t put_point(vec3 p, int colour = 7, int level = 0)
{
    std::vector<uint8_t> b;
    add(b, p);
    return put_record(ENT_POINT, colour, level, b);
}

uint32_t put_arc(const arc_rec &a, int colour = 7, int level = 0)
{
    std::vector<uint8_t> b;
    add(b, a);
    return put_record(ENT_ARC, colour, level, b);
}

std::string out_path()
{
    static int n;
    return "exchange_dxf_write_" + std::to_string(getpid()) + "_" + std::to_string(++n) + ".dxf";
}

/* Writes every live entity of the store in store order; the file's text. */
std::string write_all(const std::string &path, int *end_result = nullptr)
{
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(dxf_begin(f), 0);
    for (const srec &r : store_walk())
        dxf_entity(f, r.off);
    int e = dxf_end();
    if (end_result)
        *end_result = e;
    else
        EXPECT_EQ(e, 0);
    return read_file(path);
}

/* The second reader's lines, or empty when it cannot run. */
std::vector<std::string> oracle(const std::string &path)
{
    std::string script = data_path("../ezdxf_oracle.py");
    for (std::string py : {std::string("/usr/bin/python3"), std::string("python3")}) {
        std::string cmd = py + " '" + script + "' '" + path + "' 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            continue;
        std::string all;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, n);
        if (pclose(p) == 0) {
            std::vector<std::string> lines;
            std::istringstream in(all);
            std::string l;
            while (std::getline(in, l))
                lines.push_back(l);
            return lines;
        }
    }
    return {};
}

std::vector<double> nums(const std::string &line, size_t skip)
{
    std::istringstream in(line);
    std::string w;
    std::vector<double> v;
    for (size_t i = 0; in >> w; i++)
        if (i >= skip)
            v.push_back(std::strtod(w.c_str(), nullptr));
    return v;
}

/* Numbers are written to read back as the doubles they were: nothing is
** lost to the text. */
constexpr double FMT_STEP = 0;

/* The shortest text that reads back as v. */
std::string shortest(double v)
{
    char b[64];
    for (int p = 1; p <= 17; p++) {
        std::snprintf(b, sizeof b, "%.*g", p, v);
        if (std::strtod(b, nullptr) == v)
            break;
    }
    return b;
}
bool near_fmt(double a, double b) { return std::fabs(a - b) <= FMT_STEP + 1e-15 * std::fabs(a); }

vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec3 unit(vec3 a)
{
    double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

/* The public arbitrary-axis rule, written again here. */
void ocs_axes(vec3 n, vec3 *ax, vec3 *ay)
{
    vec3 w = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? vec3{0, 1, 0} : vec3{0, 0, 1};
    *ax = unit(cross(w, n));
    *ay = unit(cross(n, *ax));
}

/* A cap of a sphere of radius R about at (the origin unless given), shown:
** a quarter turn of its upper half. */
int store_cap(double R, vec3 at = {0, 0, 0})
{
    const double W2 = std::sqrt(0.5);
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 3, 3, 3, 3);
    s.order_u = s.order_v = 3;
    s.n_u = s.n_v = 3;
    const double U[] = {0, 0, 0, 1, 1, 1};
    std::memcpy(s.knots_u, U, sizeof U);
    std::memcpy(s.knots_v, U, sizeof U);
    const double prof[3][3] = {{1, 0, 1}, {1, 1, W2}, {0, 1, 1}};          /* radius, z, w */
    const double ring[3][3] = {{1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            s.net[j * 3 + i] = {at.x + R * prof[j][0] * ring[i][0], at.y + R * prof[j][0] * ring[i][1],
                                at.z + R * prof[j][1], prof[j][2] * ring[i][2]};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    s.flags = NURBS_RATIONAL;
    s.u_lines = s.v_lines = 2;
    int r = nurbs_surf_store(&s, 1, nullptr, nullptr);
    nurbs_surf_free(&s);
    return r;
}

}  // namespace

class DxfWrite : public Dxf {
protected:
    std::string path;
    void SetUp() override
    {
        Dxf::SetUp();
        lvl_chain_set(0, 0);
        dxf_out_opts_get()->surf_mode = 0;
        path = out_path();
    }
    void TearDown() override { unlink(path.c_str()); }
};

/* The skeleton of an empty design, and the end of the file. */
TEST_F(DxfWrite, EmptyDesignIsTheBareSkeleton)
{
    std::string got = write_all(path);
    EXPECT_EQ(got, std::string(SKEL_HEAD) + layer_table({"0"}) + SKEL_TAIL + SKEL_END);
    std::vector<std::string> o = oracle(path);
    if (o.empty())
        GTEST_SKIP() << "python3 with ezdxf is not available";
    EXPECT_EQ(o[0], "AUDIT 0 0");
}

/* Every record kind byte for byte, on the layer and in the colour the
** entity has. */
TEST_F(DxfWrite, RecordsByteForByte)
{
    struct {
        int no;
        std::function<void()> make;
        std::string want;
    } cases[] = {
        {1, [] { put_point({1, -2.5, 1e3}, 12); },
         "  0\nPOINT\n  8\n0\n 62\n  1\n 10\n1\n 20\n-2.5\n 30\n1000\n"},
        {2, [] {
             std::vector<uint8_t> b;
             add(b, vec3{0, 0, 0});
             add(b, vec3{1e-3, 2, 3});
             put_record(ENT_LINE, 14, 0, b);
         },
         "  0\nLINE\n  8\n0\n 62\n  2\n 10\n0\n 20\n0\n 30\n0\n"
         " 11\n0.001\n 21\n2\n 31\n3\n"},
        {3, [] { put_arc({{1, 2, 0}, {0, 0, 1}, {0, 1, 0}, 3.0, 5}, 10); },
         "  0\nARC\n  8\n0\n 62\n  3\n 10\n1\n 20\n2\n 30\n0\n 40\n5\n"
         " 50\n90\n 51\n" + shortest((M_PI / 2 + 3.0) * 180 / M_PI) + "\n210\n0\n220\n0\n230\n1\n"},
        {4, [] { put_arc({{1, 2, 3}, {0, 0, -1}, {1, 0, 0}, 2 * M_PI, 2}, 11); },
         "  0\nCIRCLE\n  8\n0\n 62\n  4\n 10\n-1\n 20\n2\n 30\n-3\n 40\n2\n"
         "210\n0\n220\n0\n230\n-1\n"},
        {5, [] {
             std::vector<uint8_t> b;
             add(b, (uint16_t)2);
             add(b, vec3{1, 2, 3});
             add(b, vec3{4, 5, 6});
             put_record(ENT_POINT_LIST, 9, 0, b);
         },
         "  0\nPOLYLINE\n  8\n0\n 62\n  5\n 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n8\n"
         "  0\nVERTEX\n  8\n0\n 10\n1\n 20\n2\n 30\n3\n 70\n32\n"
         "  0\nVERTEX\n  8\n0\n 10\n4\n 20\n5\n 30\n6\n 70\n32\n"
         "  0\nSEQEND\n  8\n0\n"},
        /* 2 rows, 3 columns: 71 the columns, vertices column by column */
        {6, [] {
             std::vector<uint8_t> b;
             add(b, (uint16_t)2);
             add(b, (uint16_t)3);
             for (int r = 0; r < 2; r++)
                 for (int c = 0; c < 3; c++)
                     add(b, vec3{(double)c, (double)r, 10.0 * r + c});
             put_record(ENT_POINT_GRID, 13, 0, b);
         },
         [] {
             std::string s = "  0\nPOLYLINE\n  8\n0\n 62\n  6\n 66\n  1\n 10\n0.0\n 20\n0.0\n"
                             " 30\n0.0\n 70\n16\n 71\n3\n 72\n2\n";
             for (int c = 0; c < 3; c++)
                 for (int r = 0; r < 2; r++) {
                     char v[160];
                     std::snprintf(v, sizeof v,
                                   "  0\nVERTEX\n  8\n0\n 10\n%d\n 20\n%d\n 30\n%d\n 70\n64\n", c, r,
                                   10 * r + c);
                     s += v;
                 }
             return s + "  0\nSEQEND\n  8\n0\n";
         }()},
        /* a straight spline and a straight NURBS curve: points on them,
           here their two ends */
        {7, [] {
             std::vector<uint8_t> b;
             add(b, (uint16_t)2);
             b.resize(44, 0);
             for (int i = 0; i < 2; i++) {
                 add(b, vec3{(double)i, 1, 0});
                 add(b, vec3{1, 0, 0});
                 add(b, 1.0);
             }
             uint32_t off = ent_new(ENT_SPLINE, 15, 0, 0, 0);
             ent_put(off + ENT_HDR, b.data(), (uint32_t)b.size());
             db_set_end(off + ENT_HDR + (uint32_t)b.size());
             spl_header_init_at(off, 2, 0);
             dxf_show(off);
         },
         "  0\nPOLYLINE\n  8\n0\n 62\n  7\n 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n8\n"
         "  0\nVERTEX\n  8\n0\n 10\n0\n 20\n1\n 30\n0\n 70\n32\n"
         "  0\nVERTEX\n  8\n0\n 10\n1\n 20\n1\n 30\n0\n 70\n32\n"
         "  0\nSEQEND\n  8\n0\n"},
        {8, [] {
             std::vector<uint8_t> b;
             add(b, (uint16_t)2);
             add(b, (uint16_t)2);
             add(b, 0.0);
             add(b, 1.0);
             b.resize(36, 0);
             for (double k : {0.0, 0.0, 1.0, 1.0})
                 add(b, k);
             add(b, vec3{0, 0, 7});
             add(b, vec3{3, 4, 7});
             add(b, 1.0);
             add(b, 1.0);
             put_record(ENT_NURBS_CURVE, 0, 0, b);
         },
         "  0\nPOLYLINE\n  8\n0\n 62\n  8\n 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n8\n"
         "  0\nVERTEX\n  8\n0\n 10\n0\n 20\n0\n 30\n7\n 70\n32\n"
         "  0\nVERTEX\n  8\n0\n 10\n3\n 20\n4\n 30\n7\n 70\n32\n"
         "  0\nSEQEND\n  8\n0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        fresh_design();
        lvl_chain_set(0, 0);
        c.make();
        std::string got = write_all(path);
        EXPECT_EQ(got, std::string(SKEL_HEAD) + layer_table({"0"}) + SKEL_TAIL + c.want + SKEL_END);
        std::vector<std::string> o = oracle(path);
        if (o.empty())
            continue;
        EXPECT_EQ(o[0], "AUDIT 0 0");
        /* the second reader takes it as one entity of its kind */
        static const char *kinds[] = {"POINT 0 1 ", "LINE 0 2 ", "ARC 0 3 ", "CIRCLE 0 4 ", "POLY3D 0 5 2 ",
                                      /* vertex (m, n) is column m, row n */
                                      "MESH 0 6 3 2 0.0 0.0 0.0 0.0 1.0 10.0 1.0 0.0 1.0 1.0 1.0 11.0 2.0 0.0 2.0 "
                                      "2.0 1.0 12.0",
                                      "POLY3D 0 7 2 ", "POLY3D 0 8 2 "};
        EXPECT_EQ(o.back().rfind(kinds[c.no - 1], 0), 0u) << o.back();
        size_t entities = 0;
        for (const std::string &l : o)
            entities += l.rfind("AUDIT", 0) != 0 && l.rfind("LAYER", 0) != 0;
        EXPECT_EQ(entities, 1u);
    }
}

/* Layer names: named levels "N_name" with every character that is no
** letter, digit, "_", "-" or "$" replaced and the text cut to 31; unnamed
** levels their number, each with its entry. */
TEST_F(DxfWrite, LayerNamesAndEntries)
{
    name_level(12, "Top view #1");
    name_level(5, "WALL$-x");
    name_level(200, "a very long level name that is cut");
    name_level(0, "Base");
    put_point({0, 0, 0}, 7, 12);
    put_point({1, 0, 0}, 7, 5);
    put_point({2, 0, 0}, 7, 200);
    put_point({3, 0, 0}, 7, 0);
    put_point({4, 0, 0}, 7, 3);       /* unnamed */
    put_point({5, 0, 0}, 7, 255);     /* unnamed */
    std::string got = write_all(path);
    std::string table = layer_table({"12_Top_view__1", "5_WALL$-x", "200_a_very_long_level_name_that", "0_Base",
                                     "3", "255"});
    ASSERT_EQ(got.substr(0, std::strlen(SKEL_HEAD) + table.size()), SKEL_HEAD + table);
    for (const char *l : {"12_Top_view__1", "5_WALL$-x", "200_a_very_long_level_name_that", "0_Base", "3", "255"})
        EXPECT_NE(got.find(std::string("POINT\n  8\n") + l + "\n"), std::string::npos) << l;
    EXPECT_EQ(got.find("  8\n\n"), std::string::npos) << "an empty layer name";
    std::vector<std::string> o = oracle(path);
    if (o.empty())
        GTEST_SKIP() << "python3 with ezdxf is not available";
    EXPECT_EQ(o[0], "AUDIT 0 0");
    int points = 0;
    for (const std::string &l : o)
        points += l.rfind("POINT ", 0) == 0;
    EXPECT_EQ(points, 6);
    for (const char *l : {"12_Top_view__1", "3", "255"})
        EXPECT_NE(std::find(o.begin(), o.end(), std::string("LAYER ") + l), o.end()) << l;
}

/* Arcs of every tilt at three sizes: the second reader's centre, angles and
** normal taken back to the world through the arbitrary-axis rule give the
** stored arc; a full turn is a circle, 1e-6 short of one an arc. */
TEST_F(DxfWrite, ArcsInTheirObjectSystems)
{
    const vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0.01, 0.005, 1}, {1, 2, 3}, {-3, 1, -0.5}};
    const double sweeps[] = {0.3, 2 * M_PI - 1e-6, 2 * M_PI};
    for (double size : {1e-3, 1.0, 1e3}) {
        fresh_design();
        lvl_chain_set(0, 0);
        std::vector<arc_rec> arcs;
        for (vec3 n0 : normals)
            for (double sw : sweeps) {
                vec3 n = unit(n0), ax, ay;
                ocs_axes(n, &ax, &ay);
                /* a start direction at some angle in the arc's plane */
                double t = 0.7 + arcs.size();
                vec3 s = {std::cos(t) * ax.x + std::sin(t) * ay.x, std::cos(t) * ax.y + std::sin(t) * ay.y,
                          std::cos(t) * ax.z + std::sin(t) * ay.z};
                arc_rec a = {{1.5 * size, -2 * size, 0.25 * size}, n, s, sw, 0.75 * size};
                arcs.push_back(a);
                put_arc(a);
            }
        write_all(path);
        std::vector<std::string> o = oracle(path);
        if (o.empty())
            GTEST_SKIP() << "python3 with ezdxf is not available";
        ASSERT_EQ(o[0], "AUDIT 0 0");
        size_t k = 0;
        for (const std::string &l : o) {
            bool circle = l.rfind("CIRCLE ", 0) == 0;
            if (!circle && l.rfind("ARC ", 0) != 0)
                continue;
            ASSERT_LT(k, arcs.size());
            const arc_rec &a = arcs[k++];
            SCOPED_TRACE(l);
            EXPECT_EQ(circle, a.sweep > 2 * M_PI - 1e-8);
            std::vector<double> v = nums(l, 3);
            vec3 written = circle ? vec3{v[4], v[5], v[6]} : vec3{v[6], v[7], v[8]};
            EXPECT_TRUE(near_fmt(written.x, a.n.x) && near_fmt(written.y, a.n.y) && near_fmt(written.z, a.n.z));
            /* the exact normal: six decimals of it would move a far centre */
            vec3 n = a.n, ax, ay;
            ocs_axes(n, &ax, &ay);
            vec3 w = {ax.x * v[0] + ay.x * v[1] + n.x * v[2], ax.y * v[0] + ay.y * v[1] + n.y * v[2],
                      ax.z * v[0] + ay.z * v[1] + n.z * v[2]};
            double tol = 1e-9 * size + 4 * FMT_STEP;
            EXPECT_NEAR(w.x, a.c.x, tol);
            EXPECT_NEAR(w.y, a.c.y, tol);
            EXPECT_NEAR(w.z, a.c.z, tol);
            EXPECT_NEAR(v[3], a.r, tol);
            if (!circle) {
                double s0 = v[4] * M_PI / 180, s1 = v[5] * M_PI / 180;
                vec3 d = {std::cos(s0) * ax.x + std::sin(s0) * ay.x, std::cos(s0) * ax.y + std::sin(s0) * ay.y,
                          std::cos(s0) * ax.z + std::sin(s0) * ay.z};
                EXPECT_NEAR(d.x, a.s.x, 1e-6);
                EXPECT_NEAR(d.y, a.s.y, 1e-6);
                EXPECT_NEAR(d.z, a.s.z, 1e-6);
                EXPECT_NEAR(s1 - s0, a.sweep, 1e-6);
                EXPECT_GE(v[4], 0.0);
                EXPECT_LT(v[4], 360.0);
            }
        }
        EXPECT_EQ(k, arcs.size());
    }
}

/* Program colours through the writer and back through the reader: the
** bright ones come back as they were, the dark ones as their bright twin. */
TEST_F(DxfWrite, ColoursOutAndBack)
{
    const struct { int program, dxf, back; } cases[] = {
        {0, 8, 8}, {3, 4, 11}, {8, 8, 8}, {9, 5, 9}, {10, 3, 10}, {11, 4, 11},
        {12, 1, 12}, {13, 6, 13}, {14, 2, 14}, {15, 7, 15}, {1, 5, 9}, {7, 7, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(dxf_colour_out(c.program), c.dxf);
        EXPECT_EQ(dxf_colour_in(dxf_colour_out(c.program)), c.back);
    }
}

/* The drawings users bring: imported, written, imported again — the same
** entities of every kind, as the doubles written (curves through points on
** them), on levels
** named after the written layers, in the bright colours they had. */
TEST_F(DxfWrite, ImportWriteImportKeepsTheDrawing)
{
    for (const char *sample : {"drawing_r12.dxf", "drawing_r2000.dxf"}) {
        SCOPED_TRACE(sample);
        fresh_design();
        lvl_chain_set(0, 0);
        dxf_run_file(data_path(sample));
        std::vector<srec> first = store_walk();
        /* the levels the first import named, as real name records */
        for (const auto &[level, name] : dbl_level_names)
            name_level(level, name.c_str());
        write_all(path);
        std::vector<std::string> o = oracle(path);
        if (!o.empty()) {
            EXPECT_EQ(o[0], "AUDIT 0 0");
        }

        fresh_design();
        lvl_chain_set(0, 0);
        const dxf_report *rep = dxf_run_file(path);
        EXPECT_EQ(rep->problems, 0u);
        std::vector<srec> second = store_walk();
        std::vector<srec> a, b;
        for (const srec &r : first)
            if ((DXF_OUT_TYPES >> r.type) & 1)
                a.push_back(r);
        for (const srec &r : second)
            if (r.type != ENT_LEVEL_NAME)
                b.push_back(r);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            SCOPED_TRACE(i);
            /* curves come back as point lists through points on them, from
               end to end */
            bool curve = a[i].type == ENT_NURBS_CURVE || a[i].type == ENT_SPLINE;
            uint8_t want_type = curve ? (uint8_t)ENT_POINT_LIST : a[i].type;
            EXPECT_EQ(b[i].type, want_type);
            EXPECT_EQ(b[i].colour, a[i].colour);
            if (curve) {
                ASSERT_GE(b[i].pts.size(), 2u);
                double t1 = a[i].type == ENT_SPLINE ? (double)a[i].pts.size() - 1 : a[i].knots.back();
                double t0 = a[i].type == ENT_SPLINE ? 0 : a[i].knots.front();
                std::vector<vec3> dense;
                for (int k = 0; k <= 2000; k++) {
                    double t = t0 + (t1 - t0) * k / 2000;
                    dense.push_back(a[i].type == ENT_SPLINE ? spline_point(a[i], t) : nurbs_point(a[i], t));
                }
                double len = 0;
                for (size_t k = 1; k < dense.size(); k++)
                    len += v3_dist(&dense[k - 1], &dense[k]);
                for (const vec3 &q : b[i].pts) {
                    double d = 1e300;
                    for (const vec3 &c : dense)
                        d = std::min(d, v3_dist(&q, &c));
                    EXPECT_LE(d, len / 2000 + 1e-9);
                }
                EXPECT_LE(v3_dist(&b[i].pts.front(), &dense.front()), 1e-9 * (1 + len));
                EXPECT_LE(v3_dist(&b[i].pts.back(), &dense.back()), 1e-9 * (1 + len));
                continue;
            }
            ASSERT_EQ(b[i].pts.size(), a[i].pts.size());
            for (size_t k = 0; k < a[i].pts.size(); k++) {
                EXPECT_TRUE(near_fmt(b[i].pts[k].x, a[i].pts[k].x)) << b[i].pts[k].x << " " << a[i].pts[k].x;
                EXPECT_TRUE(near_fmt(b[i].pts[k].y, a[i].pts[k].y));
                EXPECT_TRUE(near_fmt(b[i].pts[k].z, a[i].pts[k].z));
            }
            if (a[i].type == ENT_ARC) {
                double tol = 8 * FMT_STEP;
                EXPECT_NEAR(b[i].arc.r, a[i].arc.r, tol);
                EXPECT_NEAR(b[i].arc.c.x, a[i].arc.c.x, tol);
                EXPECT_NEAR(b[i].arc.c.y, a[i].arc.c.y, tol);
                EXPECT_NEAR(b[i].arc.c.z, a[i].arc.c.z, tol);
                EXPECT_NEAR(b[i].arc.sweep, a[i].arc.sweep, 1e-6);
                EXPECT_NEAR(b[i].arc.n.z, a[i].arc.n.z, 1e-6);
            }
        }
    }
}

/* A stream that cannot take the bytes: the end says so (message 2680)
** and reports failure, so the command keeps the old file. */
TEST_F(DxfWrite, WriteErrorIsToldAndReported)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    for (int n = 0; n < 2000; n++)
        put_point({(double)n, 0, 0});
    dbl_boxes.clear();
    FILE *f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dxf_begin(f), 0);
    EXPECT_EQ(dxf_is_open(), 1);
    for (const srec &r : store_walk())
        dxf_entity(f, r.off);
    EXPECT_EQ(dxf_end(), -1);
    EXPECT_EQ(dxf_is_open(), 0);
    EXPECT_EQ(dbl_boxes, std::vector<std::string>{"#2680"});
    /* a second end does nothing */
    EXPECT_EQ(dxf_end(), 0);
}

/* A flat grid surface, its tangents the chords, written as a polygon mesh of
** evaluated points at three sizes: every vertex on the square it spans,
** the corners where they are, u samples the mesh's columns (71) and v its
** rows (72), both ascending. */
TEST_F(DxfWrite, GridSurfaceAsPolygonMesh)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fresh_design();
        lvl_chain_set(0, 0);
        grid_hdr g = {};
        g.rows = 2;
        g.cols = 2;
        g.u_max = 1;
        g.v_max = 1;
        g.iso_u = g.iso_v = 4;
        std::vector<uint8_t> b;
        add(b, g);
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++) {
                grid_node n = {{c * size, r * size, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, 0}, 1, 1};
                add(b, n);
            }
        put_record(ENT_GRID_SURF, 10, 0, b);
        std::string got = write_all(path);
        ASSERT_NE(got.find("POLYLINE\n  8\n0\n 62\n  3\n 66\n  1\n"), std::string::npos);
        std::vector<std::string> o = oracle(path);
        if (o.empty())
            GTEST_SKIP() << "python3 with ezdxf is not available";
        EXPECT_EQ(o[0], "AUDIT 0 0");
        ASSERT_EQ(o.back().rfind("MESH 0 3 ", 0), 0u) << o.back();
        std::vector<double> v = nums(o.back(), 3);
        size_t m = (size_t)v[0], n = (size_t)v[1];
        ASSERT_GE(m, 2u);
        ASSERT_GE(n, 2u);
        ASSERT_EQ(v.size(), 2 + 3 * m * n);
        double tol = 1e-9 * size + 2 * FMT_STEP;
        auto at = [&](size_t i, size_t j) {
            const double *p = &v[2 + 3 * (i * n + j)];
            return vec3{p[0], p[1], p[2]};
        };
        for (size_t i = 0; i < m; i++)
            for (size_t j = 0; j < n; j++) {
                vec3 p = at(i, j);
                EXPECT_NEAR(p.z, 0, tol);
                EXPECT_GE(p.x, -tol);
                EXPECT_LE(p.x, size + tol);
                if (i > 0) {
                    EXPECT_GT(p.x, at(i - 1, j).x);
                }
                if (j > 0) {
                    EXPECT_GT(p.y, at(i, j - 1).y);
                }
                EXPECT_NEAR(p.x, at(i, 0).x, tol);          /* a column is one u */
                EXPECT_NEAR(p.y, at(0, j).y, tol);          /* a row is one v */
            }
        EXPECT_NEAR(at(0, 0).x, 0, tol);
        EXPECT_NEAR(at(0, 0).y, 0, tol);
        EXPECT_NEAR(at(m - 1, n - 1).x, size, tol);
        EXPECT_NEAR(at(m - 1, n - 1).y, size, tol);
    }
}

/* The polyface pieces byte for byte: a vertex of flag 192, a face of flag
** 128 with its colour, the point (0, 0, 0) and three indices from 1. */
TEST_F(DxfWrite, PolyfacePiecesByteForByte)
{
    dxf_out_opts_get()->surf_mode = 1;
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dxf_begin(f), 0);
    vec3 p = {1.5, -2, 1e3};
    dxf_vertex(&p, 192);
    dxf_face(1, 2, 40000, 5, 128);
    dxf_seqend();
    ASSERT_EQ(dxf_end(), 0);
    dxf_out_opts_get()->surf_mode = 0;
    EXPECT_EQ(read_file(path), std::string(SKEL_HEAD) + layer_table({"0"}) + SKEL_TAIL +
                                   "  0\nVERTEX\n  8\n0\n 10\n1.5\n 20\n-2\n 30\n1000\n 70\n192\n"
                                   "  0\nVERTEX\n  8\n0\n 62\n  5\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
                                   " 70\n128\n 71\n1\n 72\n2\n 73\n40000\n"
                                   "  0\nSEQEND\n  8\n0\n" + SKEL_END);
}

/* Every kind at three sizes, read back by the second reader: numbers come
** back as the doubles written; curves and surface meshes are written
** through points on them, no chord or flat cell further from the exact
** shape than the form's tolerance (a thousandth of the size here), in
** either mesh mode's polygon-mesh output. */
TEST_F(DxfWrite, KindsAtThreeSizesOnTheirShapes)
{
    const double W2 = std::sqrt(0.5);
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fresh_design();
        lvl_chain_set(0, 0);
        double tol = 1e-3 * size;
        std::snprintf(dxf_out_opts_get()->tol, sizeof dxf_out_opts_get()->tol, "%.3g", tol);
        vec3 pt = {0.1234567891234 * size, 0.7654321987654 * size, 0.3333333333333 * size};
        put_point(pt);
        /* a rational quarter circle of radius 4 about the origin */
        {
            std::vector<uint8_t> b;
            add(b, (uint16_t)3);
            add(b, (uint16_t)3);
            add(b, 0.0);
            add(b, 1.0);
            b.resize(36, 0);
            for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0})
                add(b, k);
            add(b, vec3{4 * size, 0, 0});
            add(b, vec3{4 * size, 4 * size, 0});
            add(b, vec3{0, 4 * size, 0});
            for (double w : {1.0, W2, 1.0})
                add(b, w);
            uint16_t flags = 4;     /* rational */
            std::memcpy(&b[NCURVE_FLAGS], &flags, 2);
            put_record(ENT_NURBS_CURVE, 7, 0, b);
        }
        /* a cubic spline: two nodes with tangents across */
        srec spl;
        {
            std::vector<uint8_t> b;
            add(b, (uint16_t)2);
            b.resize(44, 0);
            double h = 3 * size;
            spl.pts = {{0, 0, 0}, {3 * size, 0, 0}};
            spl.tan = {{0, 1, 0}, {0, -1, 0}};
            spl.h = {h, 0};
            for (int i = 0; i < 2; i++) {
                add(b, spl.pts[i]);
                add(b, spl.tan[i]);
                add(b, spl.h[i]);
            }
            uint32_t off = ent_new(ENT_SPLINE, 7, 0, 0, 0);
            ent_put(off + ENT_HDR, b.data(), (uint32_t)b.size());
            db_set_end(off + ENT_HDR + (uint32_t)b.size());
            spl_header_init_at(off, 2, 0);
            dxf_show(off);
        }
        /* a cap of a sphere of radius 40: a quarter turn of its upper half */
        ASSERT_EQ(store_cap(40 * size), 0);
        write_all(path);
        std::vector<std::string> o = oracle(path);
        if (o.empty())
            GTEST_SKIP() << "python3 with ezdxf is not available";
        ASSERT_EQ(o[0], "AUDIT 0 0");
        int seen = 0;
        for (const std::string &l : o) {
            SCOPED_TRACE(l.substr(0, 40));
            if (l.rfind("POINT ", 0) == 0) {
                std::vector<double> v = nums(l, 3);
                ASSERT_EQ(v.size(), 3u);
                EXPECT_EQ(v[0], pt.x);
                EXPECT_EQ(v[1], pt.y);
                EXPECT_EQ(v[2], pt.z);
                seen |= 1;
            } else if (l.rfind("POLY3D ", 0) == 0) {
                std::vector<double> v = nums(l, 3);
                size_t n = (size_t)v[0];
                ASSERT_EQ(v.size(), 1 + 3 * n);
                ASSERT_GE(n, 3u);
                std::vector<vec3> p(n);
                for (size_t i = 0; i < n; i++)
                    p[i] = {v[1 + 3 * i], v[2 + 3 * i], v[3 + 3 * i]};
                /* the circle and the spline told apart by their end */
                bool circle = std::fabs(p.back().y - 4 * size) < 1e-9 * size;
                /* the exact curve, densely, for the distance of a point from it */
                std::vector<vec3> dense;
                for (int k = 0; k <= 4000; k++) {
                    double t = k / 4000.0;
                    dense.push_back(circle ? vec3{4 * size * std::cos(t * M_PI / 2), 4 * size * std::sin(t * M_PI / 2), 0}
                                           : spline_point(spl, t));
                }
                auto off_curve = [&](const vec3 &q) {
                    double d = 1e300;
                    for (const vec3 &c : dense)
                        d = std::min(d, std::sqrt((q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y) +
                                                  (q.z - c.z) * (q.z - c.z)));
                    return d;
                };
                double spacing = (circle ? 2 * M_PI * size : 6 * size) / 4000;
                for (size_t i = 0; i < n; i++) {
                    EXPECT_LE(off_curve(p[i]), 1e-9 * size + spacing) << i;
                    if (i + 1 < n) {
                        vec3 m = {(p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2, (p[i].z + p[i + 1].z) / 2};
                        EXPECT_LE(off_curve(m), tol * 1.01 + spacing) << i;
                    }
                }
                if (circle) {
                    for (const vec3 &q : p)
                        EXPECT_NEAR(std::hypot(q.x, q.y), 4 * size, 1e-9 * size);
                }
                seen |= circle ? 2 : 4;
            } else if (l.rfind("MESH ", 0) == 0) {
                std::vector<double> v = nums(l, 3);
                size_t m = (size_t)v[0], n = (size_t)v[1];
                ASSERT_EQ(v.size(), 2 + 3 * m * n);
                EXPECT_GT(m * n, 10u);
                double R = 40 * size;
                auto at = [&](size_t i, size_t j) {
                    const double *q = &v[2 + 3 * (i * n + j)];
                    return vec3{q[0], q[1], q[2]};
                };
                auto r_of = [](const vec3 &q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); };
                for (size_t i = 0; i < m; i++)
                    for (size_t j = 0; j < n; j++) {
                        EXPECT_NEAR(r_of(at(i, j)), R, 1e-9 * R);
                        if (i + 1 < m && j + 1 < n) {
                            vec3 a = at(i, j), b = at(i + 1, j + 1);
                            vec3 c = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
                            EXPECT_LE(R - r_of(c), tol * 1.01);
                        }
                    }
                seen |= 8;
            }
        }
        EXPECT_EQ(seen, 15);
    }
}

/* The form's default tolerance follows the size of what is shown: the cap
** at three sizes gets the same share of its diagonal and so the same
** mesh, in either mode (a fixed default gave a 2 x 5 mesh at one size and
** hundreds of thousands of facets at another). A tolerance the user typed
** is kept; one still holding the last default follows the next part. */
TEST_F(DxfWrite, DefaultToleranceMeshesEverySizeAlike)
{
    for (int mode : {0, 1}) {
        std::vector<size_t> counts;
        for (double size : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
            fresh_design();
            lvl_chain_set(0, 0);
            const double R = 40 * size;
            ASSERT_EQ(store_cap(R), 0);
            dxf_out_opts *o = dxf_out_opts_get();
            char preset[sizeof o->tol] = "";
            o->tol[0] = 0;
            xchg_tol_default(o->tol, sizeof o->tol, preset, XCHG_PICK_TYPES);
            /* the shown box: x and y 0..R, z 0..R */
            double want = XCHG_TOL_PART * std::sqrt(3.0) * R, tol = std::strtod(o->tol, nullptr);
            EXPECT_NEAR(tol, want, 0.05 * want) << o->tol;   /* two digits */
            o->surf_mode = (int8_t)mode;
            std::snprintf(o->mesh, sizeof o->mesh, "4");
            std::string text = write_all(path);
            size_t n = 0;
            for (size_t at = 0; (at = text.find("\nVERTEX\n", at)) != std::string::npos; at++)
                n++;
            counts.push_back(n);
            EXPECT_GT(n, 40u) << "a coarse mesh";
            EXPECT_LT(n, 20000u) << "a mesh far finer than the part needs";
            /* typed by the user: kept; the last default: follows the part */
            std::snprintf(o->tol, sizeof o->tol, "0.5");
            xchg_tol_default(o->tol, sizeof o->tol, preset, XCHG_PICK_TYPES);
            EXPECT_STREQ(o->tol, "0.5");
            std::snprintf(o->tol, sizeof o->tol, "%s", preset);
            fresh_design();
            ASSERT_EQ(store_cap(2 * R), 0);
            xchg_tol_default(o->tol, sizeof o->tol, preset, XCHG_PICK_TYPES);
            EXPECT_NEAR(std::strtod(o->tol, nullptr), 2 * want, 0.1 * want);
        }
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(counts[1], counts[2]);
    }
    dxf_out_opts_get()->surf_mode = 0;
}

/* A rational quarter circle of radius R about c in its xy plane, shown. */
static void put_quarter_circle(vec3 c, double R)
{
    std::vector<uint8_t> b;
    add(b, (uint16_t)3);
    add(b, (uint16_t)3);
    add(b, 0.0);
    add(b, 1.0);
    b.resize(36, 0);
    for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0})
        add(b, k);
    add(b, vec3{c.x + R, c.y, c.z});
    add(b, vec3{c.x + R, c.y + R, c.z});
    add(b, vec3{c.x, c.y + R, c.z});
    for (double w : {1.0, std::sqrt(0.5), 1.0})
        add(b, w);
    uint16_t flags = 4;     /* rational */
    std::memcpy(&b[NCURVE_FLAGS], &flags, 2);
    put_record(ENT_NURBS_CURVE, 7, 0, b);
}

/* The form's default tolerance is the share of the diagonal of what will
** be written: a NURBS curve, a half and a full circle and a cap, away from
** the origin, at three sizes. The box is known in closed form; the default
** is the same at every call and the same share at every size (arcs' unit
** vectors and a curve record's unset second point were read as
** coordinates and the origin always taken in: 2.3e+26, 0.042 and 430,
** with the curve 1.6e+15 to 1.1e+17). Written with it and read by the
** second reader, every chord of the curve and every cell of the mesh lies
** within it. A part of 1.9 units at x = 1.23e8 gets its own share too. */
TEST_F(DxfWrite, DefaultToleranceFollowsWhatIsWritten)
{
    std::vector<double> shares;
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(k);
        fresh_design();
        lvl_chain_set(0, 0);
        const vec3 O = {100 * k, -50 * k, 20 * k};
        put_quarter_circle(O, 4 * k);
        put_arc({{O.x + 10 * k, O.y, O.z}, {0, 0, 1}, {1, 0, 0}, M_PI, 2 * k});
        put_arc({{O.x, O.y - 10 * k, O.z + 5 * k}, {0, 0, 1}, {0, 1, 0}, 2 * M_PI, k});
        const double R = 6 * k;
        ASSERT_EQ(store_cap(R, O), 0);
        /* x from the circle's -1 to the half circle's 12, y from -11 to the
        ** cap's 6, z from 0 to the cap's 6 */
        const double want = XCHG_TOL_PART * std::sqrt(13.0 * 13 + 17 * 17 + 6 * 6) * k;
        dxf_out_opts *o = dxf_out_opts_get();
        char preset[sizeof o->tol] = "";
        o->tol[0] = 0;
        xchg_tol_default(o->tol, sizeof o->tol, preset, XCHG_PICK_TYPES);
        const std::string first = o->tol;
        const double tol = std::strtod(o->tol, nullptr);
        EXPECT_NEAR(tol, want, 0.05 * want) << o->tol;
        shares.push_back(tol / k);
        for (int again = 0; again < 3; again++) {
            char t2[sizeof o->tol] = "", p2[sizeof o->tol] = "";
            xchg_tol_default(t2, sizeof t2, p2, XCHG_PICK_TYPES);
            EXPECT_EQ(first, t2);
        }
        o->surf_mode = 0;
        write_all(path);
        std::vector<std::string> lines = oracle(path);
        if (lines.empty())
            GTEST_SKIP() << "python3 with ezdxf is not available";
        ASSERT_EQ(lines[0], "AUDIT 0 0");
        int seen = 0;
        for (const std::string &l : lines) {
            SCOPED_TRACE(l.substr(0, 40));
            if (l.rfind("POLY3D ", 0) == 0) {
                std::vector<double> v = nums(l, 3);
                size_t n = (size_t)v[0];
                ASSERT_EQ(v.size(), 1 + 3 * n);
                for (size_t i = 0; i < n; i++) {
                    vec3 p = {v[1 + 3 * i] - O.x, v[2 + 3 * i] - O.y, v[3 + 3 * i] - O.z};
                    EXPECT_NEAR(std::hypot(p.x, p.y), 4 * k, 1e-9 * k);
                    if (i + 1 < n) {
                        vec3 q = {v[4 + 3 * i] - O.x, v[5 + 3 * i] - O.y, v[6 + 3 * i] - O.z};
                        /* the chord's middle is the furthest from the circle */
                        EXPECT_LE(4 * k - std::hypot((p.x + q.x) / 2, (p.y + q.y) / 2), tol * 1.01);
                    }
                }
                EXPECT_GE(n, 3u);
                seen |= 1;
            } else if (l.rfind("MESH ", 0) == 0) {
                std::vector<double> v = nums(l, 3);
                size_t m = (size_t)v[0], n = (size_t)v[1];
                ASSERT_EQ(v.size(), 2 + 3 * m * n);
                auto at = [&](size_t i, size_t j) {
                    const double *q = &v[2 + 3 * (i * n + j)];
                    return vec3{q[0] - O.x, q[1] - O.y, q[2] - O.z};
                };
                auto r_of = [](const vec3 &q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); };
                for (size_t i = 0; i + 1 < m; i++)
                    for (size_t j = 0; j + 1 < n; j++) {
                        vec3 a = at(i, j), b = at(i + 1, j + 1);
                        EXPECT_NEAR(r_of(a), R, 1e-9 * R);
                        EXPECT_LE(R - r_of({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}), tol * 1.01);
                    }
                seen |= 2;
            } else if (l.rfind("ARC ", 0) == 0 || l.rfind("CIRCLE ", 0) == 0) {
                seen |= l[0] == 'A' ? 4 : 8;
            }
        }
        EXPECT_EQ(seen, 15);
    }
    EXPECT_DOUBLE_EQ(shares[0], shares[1]);
    EXPECT_DOUBLE_EQ(shares[1], shares[2]);
    /* far from the origin, small: two points and a line of 1.9 */
    fresh_design();
    put_point({1.23e8, 5, 0});
    put_point({1.23e8 + 1.9, 5.5, 0});
    {
        std::vector<uint8_t> b;
        add(b, vec3{1.23e8, 5, 0});
        add(b, vec3{1.23e8 + 1.9, 5, 0});
        put_record(ENT_LINE, 7, 0, b);
    }
    char tol[16] = "", preset[16] = "";
    xchg_tol_default(tol, sizeof tol, preset, XCHG_PICK_TYPES);
    const double want = XCHG_TOL_PART * std::hypot(1.9, 0.5);
    EXPECT_NEAR(std::strtod(tol, nullptr), want, 0.05 * want) << tol;
}
