// The projection onto the selection through a triangle mesh, over the
// test's own mesh of a wavy height field: every position lies on the mesh
// or at the miss height, the way between two positions of a move never
// leaves the mesh, the codes follow their moves, and the mesh is built
// again only when the tool's shape changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "env.h"
#include "framework/mem.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"

namespace {

/* A 12 x 9 cell mesh of a wavy height field over the square of side s,
** its diagonals alternating. */
void make_mesh(double s)
{
    test_mesh.clear();
    const int nx = 12, ny = 9;
    auto P = [&](int i, int j) {
        double x = (double)i / nx, y = (double)j / ny;
        return vec3{x * s, y * s, s * (0.08 * std::sin(5 * x) * std::cos(4 * y) + 0.03 * x)};
    };
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            vec3 a = P(i, j), b = P(i + 1, j), c = P(i, j + 1), d = P(i + 1, j + 1);
            vec3 up = {0, 0, 1};
            if ((i + j) % 2) {
                test_mesh.push_back({{a, b, d}, {up, up, up}});
                test_mesh.push_back({{a, d, c}, {up, up, up}});
            } else {
                test_mesh.push_back({{a, b, c}, {up, up, up}});
                test_mesh.push_back({{b, d, c}, {up, up, up}});
            }
        }
}

/* A dialog field; a figure cut short to fit would be another figure. */
void set_text(char *t, size_t n, double v)
{
    int len = std::snprintf(t, n, "%g", v);
    EXPECT_TRUE(len >= 0 && (size_t)len < n) << v << " does not fit a field of " << n;
}

vec3 at(const mr_rec &r) { return {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)}; }

/* Distance of p from the segment a-b in plan. */
double plan_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

std::string tmp(const std::string &leaf) { return "/tmp/qx_projm_" + std::to_string(getpid()) + leaf; }

/* A moved input of the projection. */
struct pm_move {
    int  code;
    vec3 a, b;
};

/* The input laid onto the test mesh with the settings scaled to size s,
** every tool form taken as it comes, the projection ending with result:
** the output's name. */
std::string pm_run(mf_bytes &in, double s, int result = 0)
{
    log_reset();
    mesh_builds = 0;
    set_text(nc_proj_set.mesh_tol, sizeof nc_proj_set.mesh_tol, 0.001 * s);
    set_text(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, 0.0003 * s);
    set_text(nc_proj_set.miss, sizeof nc_proj_set.miss, 2.0 * s);
    set_text(cut_params.clearance, sizeof cut_params.clearance, 1.0 * s);
    nc_proj_set.add_height = 0;
    for (int k = 0; k < 3; k++)
        form_answers.push_back([] { return true; });
    std::string iname = tmp("in.inc"), oname = tmp("out.inc");
    in.save(iname);
    mfile_tool_guard = 0;
    nc_axis_mode_set(0, 0);
    EXPECT_EQ(mfile_open(iname.c_str()), 0);
    EXPECT_EQ(mfile_open_out(oname.c_str(), 1), 1);
    uint32_t one = 1;
    nc_mesh_ctx ctx{};
    ctx.list = &one;
    ctx.count = 1;
    tool_rec t{};
    EXPECT_EQ(nc_project_mesh(&ctx, &t), result);
    tess_mesh_free(ctx.mesh);
    mfile_close_in();
    mfile_finish();
    std::remove(iname.c_str());
    return oname;
}

void pm_tool(mf_bytes &in, double R, double s)
{
    in.rec(7, {R, R, 0, R}, 1);
    in.rec(201, {0, 0, 0, 0, 0, 0, 0, 1.0 * s, 0});
}

/* The fixture's flat path at size s laid onto the wavy mesh: plunge,
** compensation on, cuts, compensation off, two tool changes (the second to
** another shape) and a cut off the mesh. The output's name; moves out. */
std::string pm_project(double s, std::vector<pm_move> *moves)
{
    make_mesh(s);
    mf_bytes in;
    vec3 last{};
    auto line = [&](int code, vec3 p) {
        in.rec(code, {p.x, p.y, p.z});
        moves->push_back({code, last, p});
        last = p;
    };
    pm_tool(in, 0.01 * s, s);
    in.rec(0, {0.3 * s, 0.3 * s, 1.5 * s});
    in.rec(0, {0.3 * s, 0.3 * s, 0.5 * s});
    last = {0.3 * s, 0.3 * s, 0.5 * s};
    line(11, {0.3 * s, 0.3 * s, 0.2 * s});
    line(41, {0.62 * s, 0.41 * s, 0.2 * s});
    line(1, {0.8 * s, 0.75 * s, 0.2 * s});
    line(40, {0.35 * s, 0.8 * s, 0.2 * s});
    pm_tool(in, 0.01 * s, s);               /* the same shape: the mesh stays */
    line(1, {0.1 * s, 0.5 * s, 0.2 * s});
    pm_tool(in, 0.02 * s, s);               /* another: built again */
    line(1, {-0.3 * s, 0.45 * s, 0.2 * s}); /* off the mesh */
    in.rec(0, {-0.3 * s, 0.45 * s, 1.5 * s});
    return pm_run(in, s);
}

}  // namespace

TEST(ProjectMesh, PositionsFollowTheMeshWithTheirCodes)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(s));
        /* the input: its moves in plan, kept for the checks */
        std::vector<pm_move> moves;
        std::string oname = pm_project(s, &moves);
        EXPECT_EQ(mesh_builds, 2);
        EXPECT_EQ(log_count("form 981"), 3);
        EXPECT_EQ(log_count("prompt 1148"), 3);
        mr_file m = mr_read(oname);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(mr_count(m, 7), 3);
        /* the rapid over the plunge keeps its height above the mesh */
        std::vector<const mr_rec *> rapids;
        for (const mr_rec &r : m.recs)
            if (r.code == 0)
                rapids.push_back(&r);
        ASSERT_EQ(rapids.size(), 3u);
        double z0;
        ASSERT_EQ(tm_height(0.3 * s, 0.3 * s, &z0, nullptr), 0);
        EXPECT_NEAR(at(*rapids[1]).z, z0 + 0.3 * s, 1e-6 * s);
        EXPECT_FLOAT_EQ(at(*rapids[0]).z, (float)(1.0 * s));
        /* the positions, move by move */
        std::vector<const mr_rec *> pos;
        bool after_rapid = false;
        for (const mr_rec &r : m.recs) {
            if (r.code == 0)
                after_rapid = true;
            if (after_rapid && (r.code == 1 || r.code == 11 || (r.code >= 40 && r.code <= 42)))
                pos.push_back(&r);
        }
        /* every position on the way of a move, on the mesh or at the miss
        ** height, and the way from the one before it on the mesh too */
        vec3 prev = at(*rapids[1]);
        int on = 0, missed = 0;
        for (size_t i = 0; i < pos.size(); i++) {
            vec3 p = at(*pos[i]);
            double best = 1e300;
            for (const pm_move &w : moves)
                best = std::fmin(best, plan_dist(p, w.a, w.b));
            EXPECT_LT(best, 1e-5 * s) << "position " << i;
            double z, zm;
            if (tm_height(p.x, p.y, &z, nullptr) != 0) {
                EXPECT_FLOAT_EQ(p.z, (float)(2.0 * s));
                missed++;
            } else {
                EXPECT_NEAR(p.z, z, 1e-6 * s) << "position " << i;
                on++;
                vec3 mid = {(p.x + prev.x) / 2, (p.y + prev.y) / 2, 0};
                if (i > 0 && prev.z != (float)(2.0 * s) && tm_height(mid.x, mid.y, &zm, nullptr) == 0) {
                    EXPECT_NEAR((p.z + prev.z) / 2, zm, 1e-6 * s) << "position " << i;
                }
            }
            prev = p;
        }
        /* the codes: the plunge one position (straight down), compensation
        ** on at the first position of its move and off at the last */
        ASSERT_EQ(mr_count(m, 11), 1);
        ASSERT_EQ(mr_count(m, 41), 1);
        ASSERT_EQ(mr_count(m, 40), 1);
        for (size_t i = 0; i < pos.size(); i++) {
            vec3 p = at(*pos[i]);
            if (pos[i]->code == 11) {
                EXPECT_EQ(i, 0u);
                EXPECT_FLOAT_EQ(p.x, (float)(0.3 * s));
            }
            if (pos[i]->code == 41) {
                EXPECT_EQ(i, 1u);
                EXPECT_LT(plan_dist(p, moves[1].a, moves[1].b), 1e-5 * s);
            }
            if (pos[i]->code == 40) {
                EXPECT_FLOAT_EQ(p.x, (float)moves[3].b.x);
                EXPECT_FLOAT_EQ(p.y, (float)moves[3].b.y);
                EXPECT_GT(plan_dist(at(*pos[i - 1]), moves[2].a, moves[2].b), 1e-6 * s)
                    << "more than one position of the move before it";
            }
        }
        EXPECT_GT(on, 20);
        EXPECT_GT(missed, 0);
        std::remove(oname.c_str());
    }
}

/* Two surfaces meeting in a ridge, each meshed over the whole square: the
** highest facet changes where they cross, between the facets' own corners,
** and the path takes that crossing, never cutting under the ridge. */
TEST(ProjectMesh, PathKeepsAboveWhereSurfacesCross)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(s));
        test_mesh.clear();
        const vec3 up = {0, 0, 1};
        for (int side = 0; side < 2; side++) {
            auto h = [&](double x) { return 0.3 * (side ? s - x : x); };
            vec3 a = {0, 0, h(0)}, b = {s, 0, h(s)}, c = {s, s, h(s)}, d = {0, s, h(0)};
            test_mesh.push_back({{a, b, c}, {up, up, up}});
            test_mesh.push_back({{a, c, d}, {up, up, up}});
        }
        mf_bytes in;
        pm_tool(in, 0.01 * s, s);
        in.rec(0, {0.1 * s, 0.2 * s, 1.5 * s});
        in.rec(1, {0.1 * s, 0.2 * s, 0.0});
        in.rec(1, {0.9 * s, 0.3 * s, 0.0});
        std::string oname = pm_run(in, s);
        mr_file m = mr_read(oname);
        std::remove(oname.c_str());
        ASSERT_TRUE(m.ok);
        std::vector<vec3> path;
        for (const mr_rec &r : m.recs)
            if (r.code == 1)
                path.push_back(at(r));
        ASSERT_GE(path.size(), 2u);
        bool peak = false;
        for (size_t i = 0; i + 1 < path.size(); i++)
            for (int k = 0; k <= 50; k++) {
                double f = k / 50.0, z;
                vec3 p = {path[i].x + f * (path[i + 1].x - path[i].x), path[i].y + f * (path[i + 1].y - path[i].y),
                          path[i].z + f * (path[i + 1].z - path[i].z)};
                ASSERT_EQ(tm_height(p.x, p.y, &z, nullptr), 0);
                EXPECT_GT(p.z, z - 1e-6 * s) << "segment " << i << " at " << f;
                peak |= std::fabs(p.x - 0.5 * s) < 1e-6 * s && std::fabs(p.z - 0.15 * s) < 1e-6 * s;
            }
        EXPECT_TRUE(peak) << "the ridge's top is a position";
    }
}

/* A move over more facets than a move's position list holds: the
** projection ends with the list's message, once, and what was written
** before stays a whole file. */
TEST(ProjectMesh, FullPositionListEndsTheProjection)
{
    const double s = 1.0;
    test_mesh.clear();
    const int n = 8000;                 /* two facets a strip, a bend at every edge */
    const vec3 up = {0, 0, 1};
    auto P = [&](int i, double y) { return vec3{s * i / n, y * s, (i % 2) * 0.01 * s}; };
    for (int i = 0; i < n; i++) {
        vec3 a = P(i, 0), b = P(i + 1, 0), c = P(i + 1, 1), d = P(i, 1);
        test_mesh.push_back({{a, b, c}, {up, up, up}});
        test_mesh.push_back({{a, c, d}, {up, up, up}});
    }
    mf_bytes in;
    pm_tool(in, 0.01 * s, s);
    in.rec(0, {0.0, 0.3 * s, 1.5 * s});
    in.rec(1, {0.0, 0.3 * s, 0.0});
    in.rec(1, {s, 0.6 * s, 0.0});
    in.rec(1, {s, 0.9 * s, 0.0});
    std::string oname = pm_run(in, s, -1);
    EXPECT_EQ(log_count("error 180"), 1);
    mr_file m = mr_read(oname);
    EXPECT_TRUE(m.ok);
    EXPECT_EQ(mr_count(m, 1), 1) << "only the plunge's end before the long move";
    std::remove(oname.c_str());
}

/* The same path at every size: the same records, the positions scaled. */
TEST(ProjectMesh, SameRecordsAtEverySize)
{
    std::vector<mr_file> files;
    const double sizes[] = {1e-3, 1.0, 1e3};
    for (double s : sizes) {
        std::vector<pm_move> moves;
        std::string oname = pm_project(s, &moves);
        files.push_back(mr_read(oname));
        std::remove(oname.c_str());
        ASSERT_TRUE(files.back().ok);
    }
    for (size_t f = 0; f < 3; f += 2) {
        SCOPED_TRACE("size " + std::to_string(sizes[f]));
        ASSERT_EQ(files[f].recs.size(), files[1].recs.size());
        for (size_t i = 0; i < files[1].recs.size(); i++) {
            const mr_rec &r = files[f].recs[i], &o = files[1].recs[i];
            ASSERT_EQ(r.code, o.code) << "record " << i;
            if (r.code == 0 || r.code == 1 || r.code == 11 || (r.code >= 40 && r.code <= 42)) {
                vec3 p = at(r), q = at(o);
                EXPECT_NEAR(p.x / sizes[f], q.x, 1e-6) << "record " << i;
                EXPECT_NEAR(p.y / sizes[f], q.y, 1e-6) << "record " << i;
                EXPECT_NEAR(p.z / sizes[f], q.z, 1e-6) << "record " << i;
            }
        }
    }
}

/* Nothing selected: said, and no output is left behind. */
TEST(ProjectMesh, NothingSelectedWritesNothing)
{
    log_reset();
    mf_bytes in;
    in.rec(0, {0, 0, 1});
    std::string iname = tmp("in2.inc"), oname = tmp("out2.inc");
    in.save(iname);
    dlg_answers = {iname, oname};
    EXPECT_EQ(nc_project_selected(), -1);
    EXPECT_EQ(log_count("error 2541"), 1);
    EXPECT_NE(access(oname.c_str(), F_OK), 0);
    EXPECT_FALSE(mfile_is_open());
    std::remove(iname.c_str());
}
