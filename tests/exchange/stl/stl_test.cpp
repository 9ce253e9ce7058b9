/*
** stl_test.cpp -- STL files read back byte by byte by the test's own
** reader, and by admesh where it is installed: the layouts, the facet
** normal vote, degenerate triangles, headers, failed writes, and surfaces
** from the store at three sizes.
*/
#include <gtest/gtest.h>

#include "store_env.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "database/dl.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "exchange/stl.h"
#include "exchange/xchg.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/lvl_filter.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

static ::testing::Environment *const stl_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 1024));

/* Errors shown, by number, instead of boxes (wrapped at link time). */
static std::vector<int> shown;
int dbl_msg_error_args(int, int n, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error_args(int, int n, const msg_arg *, int)
{
    shown.push_back(n);
    return 0;
}

/* The yes/no questions asked, answered with answer. */
static std::vector<std::string> asked;
static int answer;
int dbl_msg_yes_no_text(const char *q, int) asm("__wrap__Z15msg_yes_no_textPKci");
int dbl_msg_yes_no_text(const char *q, int)
{
    asked.emplace_back(q);
    return answer;
}

void dbl_msg_is_device(const char *) asm("__wrap__Z13msg_is_devicePKc");
void dbl_msg_is_device(const char *) { shown.push_back(628); }
void dbl_msg_open_failed(const char *) asm("__wrap__Z15msg_open_failedPKc");
void dbl_msg_open_failed(const char *) { shown.push_back(45); }

namespace {
struct facet {
    float n[3], v[3][3];
};
struct stl_file {
    std::string header;            /* binary: 80 bytes; ASCII: the solid name */
    uint32_t count = 0;
    std::vector<facet> f;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

stl_file read_binary(const std::string &bytes)
{
    stl_file s;
    EXPECT_GE(bytes.size(), 84u);
    if (bytes.size() < 84)
        return s;
    s.header = bytes.substr(0, 80);
    std::memcpy(&s.count, bytes.data() + 80, 4);
    EXPECT_EQ(bytes.size(), 84 + 50 * (size_t)s.count);
    for (size_t at = 84; at + 50 <= bytes.size(); at += 50) {
        facet f;
        std::memcpy(&f, bytes.data() + at, 48);
        EXPECT_EQ(bytes[at + 48], 0);
        EXPECT_EQ(bytes[at + 49], 0);
        s.f.push_back(f);
    }
    return s;
}

/* Strict: every line as the writer lays it out, CR LF ends. */
stl_file read_ascii(const std::string &text)
{
    stl_file s;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t e = text.find("\r\n", at);
        EXPECT_NE(e, std::string::npos) << "a line without CR LF";
        if (e == std::string::npos)
            break;
        lines.push_back(text.substr(at, e - at));
        at = e + 2;
    }
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2)
        return s;
    EXPECT_EQ(lines[0].rfind("solid ", 0), 0u);
    s.header = lines[0].substr(6);
    EXPECT_EQ(lines.back(), "endsolid " + s.header);
    EXPECT_EQ((lines.size() - 2) % 7, 0u);
    for (size_t i = 1; i + 7 <= lines.size() - 1; i += 7) {
        facet f;
        EXPECT_EQ(std::sscanf(lines[i].c_str(), "   facet normal  %g %g %g", &f.n[0], &f.n[1], &f.n[2]), 3);
        EXPECT_EQ(lines[i + 1], "      outer loop");
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(std::sscanf(lines[i + 2 + k].c_str(), "         vertex  %g %g %g", &f.v[k][0], &f.v[k][1],
                                  &f.v[k][2]), 3);
        EXPECT_EQ(lines[i + 5], "      endloop");
        EXPECT_EQ(lines[i + 6], "   endfacet");
        s.f.push_back(f);
    }
    s.count = (uint32_t)s.f.size();
    return s;
}

mesh_vertex mv(double x, double y, double z, double nx, double ny, double nz)
{
    return mesh_vertex{{x, y, z}, {nx, ny, nz}};
}

/* admesh's report on a file: facets, the sum of its repair counts
** (reversed, backwards, fixed normals, degenerate, disconnected) and the
** volume; facets -2 where admesh is not installed, -1 when it fails. */
struct admesh_report {
    long   facets = -2, repairs = 0;
    double volume = 0;
};
admesh_report admesh_read(const std::string &path)
{
    admesh_report a;
    if (std::system("command -v admesh >/dev/null 2>&1") != 0)
        return a;
    a.facets = -1;
    std::string cmd = "admesh '" + path + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return a;
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    if (pclose(p) != 0)
        return a;
    auto num = [&](const char *label) {
        size_t at = out.find(label);
        return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + out.find(':', at) + 1, nullptr);
    };
    a.facets = (long)num("Number of facets");
    for (const char *l : {"Total disconnected facets", "Degenerate facets", "Facets reversed", "Backwards edges",
                          "Normals fixed"})
        a.repairs += (long)num(l);
    a.volume = num("Volume");
    return a;
}

class Stl : public ::testing::Test {
protected:
    std::string path;
    void SetUp() override
    {
        char t[] = "/tmp/qx_stl_XXXXXX";
        int fd = mkstemp(t);
        ASSERT_GE(fd, 0);
        close(fd);
        path = t;
        static const int msgs = [] {
            std::snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s",
                          QX_BIN_DIR "/quirmex.msg");
            return msg_init();
        }();
        ASSERT_EQ(msgs, 0);
        shown.clear();
        stl_set_params(4, 0.01, 6);
    }
    void TearDown() override
    {
        stl_close();
        std::remove(path.c_str());
    }
};
}

/* The vote: the edge normal of (0,0,0) (s,0,0) (0,s,0) is +z; corners
** voting against it turn the facet round to p1, p3, p2 when they are the
** majority. A corner normal perpendicular to it votes for it. */
TEST_F(Stl, FacetNormalFollowsTheCornerMajority)
{
    struct row {
        const char *what;
        double nz[3];          /* z of each corner normal (x = 1 when 0) */
        int turned;
    } rows[] = {
        {"all along", {1, 1, 1}, 0},
        {"one against", {-1, 1, 1}, 0},
        {"two against", {1, -1, -1}, 1},
        {"all against", {-1, -1, -1}, 1},
        {"all perpendicular", {0, 0, 0}, 0},
        {"two perpendicular, one against", {0, -1, 0}, 0},
    };
    for (double size : {1e-3, 1.0, 1e3}) {
        ASSERT_EQ(stl_open(path.c_str(), 0, "t"), 0);
        for (const row &r : rows) {
            mesh_vertex v[3];
            double p[3][2] = {{0, 0}, {size, 0}, {0, size}};
            for (int k = 0; k < 3; k++)
                v[k] = mv(p[k][0], p[k][1], size, r.nz[k] == 0 ? 1 : 0, 0, r.nz[k]);
            EXPECT_EQ(stl_triangle(0, 1, 2, &v[0], &v[1], &v[2], 7), 0) << r.what;
        }
        ASSERT_EQ(stl_end(), 0);
        stl_file s = read_binary(slurp(path));
        ASSERT_EQ(s.f.size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); i++) {
            SCOPED_TRACE(rows[i].what);
            const facet &f = s.f[i];
            float z = rows[i].turned ? -1.0f : 1.0f;
            EXPECT_EQ(f.n[0], 0.0f);
            EXPECT_EQ(f.n[1], 0.0f);
            EXPECT_EQ(f.n[2], z);
            float s2 = (float)size;
            float want[3][3] = {{0, 0, s2}, {s2, 0, s2}, {0, s2, s2}};
            int order[3] = {0, rows[i].turned ? 2 : 1, rows[i].turned ? 1 : 2};
            for (int k = 0; k < 3; k++)
                for (int c = 0; c < 3; c++)
                    EXPECT_EQ(f.v[k][c], want[order[k]][c]);
        }
    }
}

/* Collinear and coincident corners write nothing at any size; a thin but
** real sliver is written. */
TEST_F(Stl, DegenerateTrianglesAreSkipped)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(stl_open(path.c_str(), 0, "t"), 0);
        struct row {
            double p[3][3];
            int written;
        } rows[] = {
            {{{0, 0, 0}, {size, 0, 0}, {2 * size, 0, 0}}, 0},
            {{{0, 0, 0}, {0, 0, 0}, {size, size, 0}}, 0},
            {{{size, size, size}, {size, size, size}, {size, size, size}}, 0},
            {{{0, 0, 0}, {size, 0, 0}, {2 * size, 1e-5 * size, 0}}, 1},
        };
        uint32_t want = 0;
        for (const row &r : rows) {
            mesh_vertex v[3];
            for (int k = 0; k < 3; k++)
                v[k] = mv(r.p[k][0], r.p[k][1], r.p[k][2], 0, 0, 1);
            EXPECT_EQ(stl_triangle(0, 1, 2, &v[0], &v[1], &v[2], 7), r.written ? 0 : -1);
            want += (uint32_t)r.written;
        }
        EXPECT_EQ(stl_facet_count(), want);
        ASSERT_EQ(stl_end(), 0);
        EXPECT_EQ(read_binary(slurp(path)).count, want);
    }
}

/* Headers and names: cut at 80 and blank-padded, the default text for one
** that says nothing, and a binary header never read as "solid". */
TEST_F(Stl, HeadersAndSolidNames)
{
    std::string long_text(100, 'x');
    std::string dflt = "QUIRMEX surfaces";
    struct row {
        const char *text;
        int format;
        std::string want;
    } rows[] = {
        {"", 0, dflt + std::string(80 - dflt.size(), ' ')},
        {"   \t ", 0, dflt + std::string(80 - dflt.size(), ' ')},
        {"part 7", 0, "part 7" + std::string(74, ' ')},
        {long_text.c_str(), 0, long_text.substr(0, 80)},
        {"solid block", 0, "binary solid block" + std::string(62, ' ')},
        {"  SOLID", 0, "binary   SOLID" + std::string(66, ' ')},
        {"", 1, dflt},
        {"solid block", 1, "solid block"},
        {long_text.c_str(), 1, long_text.substr(0, 80)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_EQ(stl_open(path.c_str(), r.format, r.text), 0);
        ASSERT_EQ(stl_end(), 0);
        std::string bytes = slurp(path);
        if (r.format == 0) {
            ASSERT_EQ(bytes.size(), 84u);
            EXPECT_EQ(bytes.substr(0, 80), r.want);
            EXPECT_EQ(bytes.substr(80), std::string(4, '\0'));
        } else {
            EXPECT_EQ(bytes, "solid " + r.want + "\r\nendsolid " + r.want + "\r\n");
        }
    }
}

/* ASCII numbers come from the f32 values with the precision's digits. */
TEST_F(Stl, AsciiFacetByteForByte)
{
    struct row {
        int precision;
        const char *third;
    } rows[] = {{6, "0.333333"}, {9, "0.333333343"}, {3, "0.333"}};
    for (const row &r : rows) {
        stl_set_params(4, 0.01, r.precision);
        ASSERT_EQ(stl_open(path.c_str(), 1, "s"), 0);
        mesh_vertex v[3] = {mv(1.0 / 3, 0, 0, 0, 0, 1), mv(1, 0, 0, 0, 0, 1), mv(0, 1, 0, 0, 0, 1)};
        ASSERT_EQ(stl_triangle(0, 1, 2, &v[0], &v[1], &v[2], 7), 0);
        ASSERT_EQ(stl_end(), 0);
        std::string t = r.third;
        EXPECT_EQ(slurp(path), "solid s\r\n"
                               "   facet normal  0 0 1\r\n"
                               "      outer loop\r\n"
                               "         vertex  " + t + " 0 0\r\n"
                               "         vertex  1 0 0\r\n"
                               "         vertex  0 1 0\r\n"
                               "      endloop\r\n"
                               "   endfacet\r\n"
                               "endsolid s\r\n");
    }
}

/* A failed write or commit keeps the old file and says so; a device is
** refused before anything is written. */
TEST_F(Stl, FailedWritesKeepTheOldFile)
{
    {
        std::ofstream(path, std::ios::binary) << "old";
    }
    static const char *fail_at;
    plat_io_fault_set([](int, const char *what) { return std::strcmp(what, fail_at) == 0 ? EIO : 0; });
    for (const char *what : {"fsync", "rename"}) {
        SCOPED_TRACE(what);
        fail_at = what;
        shown.clear();
        ASSERT_EQ(stl_open(path.c_str(), 0, "t"), 0);
        mesh_vertex v[3] = {mv(0, 0, 0, 0, 0, 1), mv(1, 0, 0, 0, 0, 1), mv(0, 1, 0, 0, 0, 1)};
        stl_triangle(0, 1, 2, &v[0], &v[1], &v[2], 7);
        EXPECT_EQ(stl_end(), -1);
        EXPECT_EQ(shown, std::vector<int>{STL_MSG_WRITE_FAILED});
        EXPECT_EQ(slurp(path), "old");
        EXPECT_FALSE(stl_is_open());
    }
    plat_io_fault_set(nullptr);

    shown.clear();
    EXPECT_EQ(stl_open("/dev/null", 0, "t"), -1);
    EXPECT_EQ(shown, std::vector<int>{628});
    EXPECT_FALSE(stl_is_open());
    shown.clear();
    EXPECT_EQ(stl_open("/nonexistent-dir/x.stl", 0, "t"), -1);
    EXPECT_EQ(shown, std::vector<int>{45});
}

/* A return to the main menu while the file is open still finishes it:
** the count in place, the file committed, nothing left open. */
TEST_F(Stl, ReturnToTheMainMenuFinishesTheFile)
{
    for (int format : {0, 1}) {
        ASSERT_EQ(stl_open(path.c_str(), format, "t"), 0);
        mesh_vertex v[3] = {mv(0, 0, 0, 0, 0, 1), mv(1, 0, 0, 0, 0, 1), mv(0, 1, 0, 0, 0, 1)};
        for (int i = 0; i < 3; i++)
            stl_triangle(0, 1, 2, &v[0], &v[1], &v[2], 7);
        event e{};
        e.type = EVT_MAIN_MENU;
        evt_dispatch(&e);
        EXPECT_FALSE(stl_is_open());
        std::string bytes = slurp(path);
        stl_file s = format == 0 ? read_binary(bytes) : read_ascii(bytes);
        EXPECT_EQ(s.count, 3u);
        EXPECT_EQ(s.f.size(), 3u);
    }
}

/* ---- surfaces from the store ---- */

static void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
}

/* A sphere of radius r about c as four rational patches, each a quarter
** turn by a half circle from pole to pole. */
static void store_sphere(double r, vec3 c)
{
    static const double W2 = std::numbers::sqrt2 / 2;
    const double prof[5][3] = {{0, -1, 1}, {1, -1, W2}, {1, 0, 1}, {1, 1, W2}, {0, 1, 1}};   /* radius, z, w */
    const double quarter[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int q = 0; q < 4; q++) {
        const double *a = quarter[q], *b = quarter[(q + 1) % 4];
        const double ring[3][3] = {{a[0], a[1], 1}, {a[0] + b[0], a[1] + b[1], W2}, {b[0], b[1], 1}};
        nurbs_surf s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, 3, 5, 3, 3);
        s.order_u = s.order_v = 3;
        s.n_u = 3;
        s.n_v = 5;
        const double U[] = {0, 0, 0, 1, 1, 1}, V[] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
        std::memcpy(s.knots_u, U, sizeof U);
        std::memcpy(s.knots_v, V, sizeof V);
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                s.net[j * 3 + i] = {c.x + r * prof[j][0] * ring[i][0], c.y + r * prof[j][0] * ring[i][1],
                                    c.z + r * prof[j][1], prof[j][2] * ring[i][2]};
        s.u_range[0] = s.v_range[0] = 0;
        s.u_range[1] = s.v_range[1] = 1;
        s.flags = NURBS_RATIONAL;
        s.u_lines = s.v_lines = 5;
        ASSERT_EQ(nurbs_surf_store(&s, 1, nullptr, nullptr), 0);
        nurbs_surf_free(&s);
    }
}

/* Every surface of a closed sphere at three sizes, in both formats: the
** counts agree, every vertex lies on the sphere, every normal agrees with
** its vertex order and points the same way through the surface, and the
** enclosed volume falls short of the ball's by at most the chord error. */
TEST_F(Stl, ClosedSphereFromTheStore)
{
    for (double r : {1e-3, 1.0, 1e3}) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "r " << r << " format " << format);
            fresh_design();
            vec3 c = {2 * r, -r, 0.5 * r};
            store_sphere(r, c);
            double tol = 1e-3 * r;
            stl_set_params(4, tol, 9);
            ASSERT_EQ(stl_open(path.c_str(), format, "sphere"), 0);
            shade_init(0);
            stl_all_cmd();
            shade_free(0);
            uint32_t written = stl_facet_count();
            ASSERT_EQ(stl_end(), 0);
            std::string bytes = slurp(path);
            stl_file s = format == 0 ? read_binary(bytes) : read_ascii(bytes);
            ASSERT_EQ(s.count, written);
            ASSERT_GT(s.count, 100u);
            double vol = 0, fl = 1e-6 * r;     /* f32 and ASCII rounding */
            int outward = 0;
            for (const facet &f : s.f) {
                double p[3][3];
                for (int k = 0; k < 3; k++) {
                    for (int d = 0; d < 3; d++)
                        p[k][d] = f.v[k][d] - (&c.x)[d];
                    double len = std::sqrt(p[k][0] * p[k][0] + p[k][1] * p[k][1] + p[k][2] * p[k][2]);
                    EXPECT_NEAR(len, r, fl);
                }
                double e1[3], e2[3];
                for (int d = 0; d < 3; d++) {
                    e1[d] = p[1][d] - p[0][d];
                    e2[d] = p[2][d] - p[1][d];
                }
                double x[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
                double xl = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
                double dot = (x[0] * f.n[0] + x[1] * f.n[1] + x[2] * f.n[2]) / xl;
                EXPECT_GT(dot, 0.999);
                double out = f.n[0] * (p[0][0] + p[1][0] + p[2][0]) + f.n[1] * (p[0][1] + p[1][1] + p[2][1]) +
                             f.n[2] * (p[0][2] + p[1][2] + p[2][2]);
                outward += out > 0 ? 1 : -1;
                vol += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                        p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                        p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6;
            }
            EXPECT_EQ(std::abs(outward), (int)s.count) << "facets turned both ways";
            double ball = 4.0 / 3 * std::numbers::pi * r * r * r;
            double v = std::abs(vol);
            EXPECT_LE(v, ball * (1 + 1e-5));
            EXPECT_GE(v, ball - 4 * std::numbers::pi * r * r * tol);
            admesh_report am = admesh_read(path);
            if (am.facets != -2) {
                EXPECT_EQ(am.facets, (long)s.count);
                EXPECT_EQ(am.repairs, 0) << "a second reader finds the mesh open or turned";
                EXPECT_NEAR(am.volume, v, 1e-4 * ball + 1e-6);   /* admesh prints six decimals */
            }
        }
    }
}

/* The form's default tolerance is the same share of the part's diagonal
** at every size, so the sphere at 1e-3, 1 and 1e3 is written with the same
** number of facets (a fixed default gave 4 facets at one end and over a
** million at the other). */
TEST_F(Stl, DefaultToleranceWritesEverySizeAlike)
{
    std::vector<uint32_t> counts;
    for (double r : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(r);
        fresh_design();
        store_sphere(r, vec3{-r, 3 * r, r});
        char tol[16] = "", preset[16] = "";
        xchg_tol_default(tol, sizeof tol, preset, surf_pick_mask());
        double t = std::strtod(tol, nullptr), want = XCHG_TOL_PART * 2 * std::sqrt(3.0) * r;
        EXPECT_NEAR(t, want, 0.05 * want) << tol;      /* two digits */
        stl_set_params(4, t, 9);
        ASSERT_EQ(stl_open(path.c_str(), 0, "sphere"), 0);
        shade_init(0);
        stl_all_cmd();
        shade_free(0);
        counts.push_back(stl_facet_count());
        ASSERT_EQ(stl_end(), 0);
        EXPECT_EQ(read_binary(slurp(path)).count, counts.back());
        EXPECT_GT(counts.back(), 100u) << "a coarse mesh";
        EXPECT_LT(counts.back(), 100000u) << "a mesh far finer than the part needs";
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_EQ(counts[1], counts[2]);
    EXPECT_TRUE(asked.empty());
}

/* All surfaces takes the surfaces alone: the points, lines and arcs beside
** them were never asked for, so the end of the export does not list them
** as picked and left out (it told "3 of the picked entities were not
** written"). The sphere is written whole all the same. */
TEST_F(Stl, AllSurfacesTakesNothingElse)
{
    for (double r : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(r);
        fresh_design();
        store_sphere(r, vec3{r, 0, 0});
        vec3 p = {0, 0, 0}, q = {r, r, 0};
        ent_new_point(&p);
        ent_new_line(&p, &q);
        arc_rec a = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, r};
        ent_new_arc(&a);
        shown.clear();
        stl_set_params(4, 1e-2 * r, 9);
        ASSERT_EQ(stl_open(path.c_str(), 0, "sphere"), 0);
        shade_init(0);
        xchg_left_reset();
        stl_all_cmd();
        shade_free(0);
        for (uint8_t t : {ENT_POINT, ENT_LINE, ENT_ARC})
            EXPECT_EQ(xchg_left_count(t), 0u) << (int)t;
        xchg_left_tell();
        EXPECT_TRUE(std::find(shown.begin(), shown.end(), 3964) == shown.end());
        EXPECT_GT(stl_facet_count(), 100u);
        ASSERT_EQ(stl_end(), 0);
        EXPECT_EQ(read_binary(slurp(path)).count, stl_facet_count());
    }
}

/* Past XCHG_FACETS_ASK facets in one file the writer asks once, the count
** in the question: declined, nothing more is written, the refusal is told
** and the file is not kept; accepted, the rest is written without asking
** again. A new file starts its count afresh. */
TEST_F(Stl, AFileOfMillionsOfFacetsIsAskedFirst)
{
    {   /* the count */
        asked.clear();
        shown.clear();
        answer = 0;
        xchg_facets_reset();
        EXPECT_EQ(xchg_facets_add(XCHG_FACETS_ASK - 1), 0);
        EXPECT_EQ(xchg_facets_add(1), 0);
        EXPECT_TRUE(asked.empty()) << "asked at the limit";
        EXPECT_EQ(xchg_facets_add(500), -1);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find(std::to_string(XCHG_FACETS_ASK + 500)), std::string::npos) << asked[0];
        EXPECT_EQ(shown, std::vector<int>{3985});
        EXPECT_EQ(xchg_facets_add(0), -1);
        EXPECT_TRUE(xchg_facets_declined());
        EXPECT_EQ(asked.size(), 1u) << "asked twice";
        answer = 1;
        xchg_facets_reset();
        EXPECT_FALSE(xchg_facets_declined());
        EXPECT_EQ(xchg_facets_add(3ull * XCHG_FACETS_ASK), 0);
        EXPECT_EQ(xchg_facets_add(XCHG_FACETS_ASK), 0);
        EXPECT_EQ(asked.size(), 2u);
    }
    /* the writer: a file already near the limit declined at the sphere
    ** writes none of its facets and keeps the file as it was */
    for (int yes : {0, 1}) {
        SCOPED_TRACE(yes);
        {
            std::FILE *f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("before", f);
            std::fclose(f);
        }
        fresh_design();
        store_sphere(1.0, vec3{0, 0, 0});
        asked.clear();
        shown.clear();
        answer = yes;
        stl_set_params(4, 1e-3, 9);
        ASSERT_EQ(stl_open(path.c_str(), 0, "sphere"), 0);
        shade_init(0);
        ASSERT_EQ(xchg_facets_add(XCHG_FACETS_ASK - 10), 0);
        stl_all_cmd();
        shade_free(0);
        ASSERT_EQ(asked.size(), 1u);
        if (!yes) {
            EXPECT_EQ(stl_facet_count(), 0u);
            EXPECT_TRUE(xchg_facets_declined());
            stl_close();
            EXPECT_EQ(slurp(path), "before");
        } else {
            EXPECT_GT(stl_facet_count(), 10u);
            ASSERT_EQ(stl_end(), 0);
            EXPECT_EQ(read_binary(slurp(path)).count, stl_facet_count());
        }
    }
}
