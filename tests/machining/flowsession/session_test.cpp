/*
** session_test.cpp -- a new user's flowline cuts in the real program,
** headless, with a screenshot at every step: a design the test writes (a
** wavy bicubic patch) is opened from the command line; the script picks
** NC, the 3-axis machine, the flowline item, clicks the surface, names the
** motion file and takes a tool of the library; then the 5-axis machine's flowline item with a tilt
** of 15 degrees. The 3-axis file is posted by qxpost, the other listed;
** every point of both lies on one offset of the exact patch. Then on the
** patch with a hole beside a wall: the 4-axis item towards a point and the
** 5-axis flow tilt; the 3-axis item limited to a window, to picked curves
** and cut region by region; Esc in the middle of a cut; and the 3-axis
** item on a grid surface in front of the patch.
*/
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/grid_fit.h"
#include "grid_record.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "design_records.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tess_vec.h"
#include "toolpath/core/mread.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"

#include "../../exchange/motion_read.h"
#include "../../surfaces/tri/trim_fix.h"

namespace {

constexpr int W = 1024, H = 768;

/* The patch's net at (i, j): x = 2i, y = 4j/3, z a wave. */
const double WAVE[4][4] = {{0, 0.3, 0.5, 0.2}, {0.4, 1.0, 1.2, 0.6}, {0.3, 1.1, 0.9, 0.5}, {0, 0.4, 0.6, 0.1}};

double bern(int i, double t)
{
    static const int c[4] = {1, 3, 3, 1};
    return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
}

vec3 patch(double u, double v)
{
    vec3 p{0, 0, 0};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double b = bern(i, u) * bern(j, v);
            p.x += b * 2 * i;
            p.y += b * 4.0 * j / 3;
            p.z += b * WAVE[i][j];
        }
    return p;
}

uint32_t make()
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = 4;
    const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            s.net[j * 4 + i] = {2.0 * i, 4.0 * j / 3, WAVE[i][j], 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    s.flags = 0;
    s.u_lines = s.v_lines = 5;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
    return off;
}

/* A rib standing across the patch, higher than it: two faces 0.1 apart,
** each with its normal outwards, as a solid's faces are (the tool is kept
** off the side a surface's normal faces). */
constexpr double RIB_X0 = 2.95, RIB_X1 = 3.05, RIB_Y0 = -0.5, RIB_Y1 = 4.5, RIB_Z0 = -1, RIB_Z1 = 2.5;

void make_rib_face(double x, bool outwards_plus)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = 2;
    s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    /* u along y and v up give the normal +x; u down y gives -x */
    double ya = outwards_plus ? RIB_Y0 : RIB_Y1, yb = outwards_plus ? RIB_Y1 : RIB_Y0;
    s.net[0] = {x, ya, RIB_Z0, 1};
    s.net[1] = {x, yb, RIB_Z0, 1};
    s.net[2] = {x, ya, RIB_Z1, 1};
    s.net[3] = {x, yb, RIB_Z1, 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    s.flags = 0;
    s.u_lines = s.v_lines = 2;
    uint32_t off = 0;
    int32_t h = -1;
    ASSERT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
}

/* The distance from q to the rib's solid. */
double dist_to_rib(const vec3 &q)
{
    double x = std::fmin(RIB_X1, std::fmax(RIB_X0, q.x)), y = std::fmin(RIB_Y1, std::fmax(RIB_Y0, q.y)),
           z = std::fmin(RIB_Z1, std::fmax(RIB_Z0, q.z));
    return std::hypot(q.x - x, q.y - y, q.z - z);
}

/* The distance from q to a surface f over [0, top] x [0, top], by a search
** on n x n steps and shrinking steps; the foot's (u, v) when asked. */
template <class F>
double fs_nearest(const F &f, double top, int n, const vec3 &q, double *foot_u, double *foot_v)
{
    double best = 1e300, bu = 0, bv = 0;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            vec3 p = f(top * i / n, top * j / n);
            double d = std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
            if (d < best)
                best = d, bu = top * i / n, bv = top * j / n;
        }
    /* refine by shrinking steps */
    for (double h = top / n; h > 1e-9 * top; h /= 2)
        for (bool moved = true; moved;) {
            moved = false;
            for (int k = 0; k < 4; k++) {
                double u = std::fmin(top, std::fmax(0, bu + (k == 0 ? h : k == 1 ? -h : 0)));
                double v = std::fmin(top, std::fmax(0, bv + (k == 2 ? h : k == 3 ? -h : 0)));
                vec3 p = f(u, v);
                double d = std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
                if (d < best * (1 - 1e-15))
                    best = d, bu = u, bv = v, moved = true;
            }
        }
    if (foot_u)
        *foot_u = bu, *foot_v = bv;
    return best;
}

/* The distance from q to the patch; the foot's (u, v) when asked. */
double dist_to_patch(const vec3 &q, double *foot_u = nullptr, double *foot_v = nullptr)
{
    return fs_nearest(patch, 1.0, 60, q, foot_u, foot_v);
}

/* The design drawn whole and saved as path: the path, or "" when the save
** fails. */
std::string fs_save_shown(const std::string &path)
{
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", path.c_str());
    return dsn_save() == 0 ? path : "";
}

}  // namespace

TEST(FlowSession, FlowlineThroughTheMenus)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_flow", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    make();
    std::string design = fs_save_shown(d + "wave.dsn");
    ASSERT_FALSE(design.empty());

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    const std::string on_patch = program_at(patch(0.5, 0.5));
    std::string three = d + "flow3.inc", five = d + "flow5.inc";
    /* the Tool number button opens the library's list: tool 4 */
    const std::string tool4 = "click 272 86\nwait 300\ntext 4\nkey return\nwait 300\n";
    std::string s =
        "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(3) + shot("02_three_axis.png") +
        item(0) + "click " + on_patch + "\nwait 300\nfile " + three + "\nwait 300\n" + shot("03_form.png") + tool4 +
        shot("04_form_filled.png") + "key return\nwait 300\n" + shot("05_feed_page.png") + "key return\nwait 600\n" +
        shot("06_flow3_done.png") +
        /* the 5-axis machine: the tool-axis form with a tilt of 15 */
        item(10) + item(5) + shot("07_five_axis.png") + item(0) + "click " + on_patch + "\nwait 300\n" +
        shot("08_axis_form.png") + "key tab\nwait 100\ntext 15\nkey return\nwait 300\nfile " + five +
        "\nwait 300\n" + shot("09_form.png") + tool4 + "key return\nwait 300\nkey return\nwait 600\n" +
        shot("10_flow5_done.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    std::printf("screenshots in %s\n", d.c_str());
    for (const std::string &f : {three, five}) {
        SCOPED_TRACE(f);
        mr_file m = mr_read(f);
        ASSERT_TRUE(m.ok) << log;
        EXPECT_EQ(mr_count(m, 210), 0) << "finished, not marked incomplete";
        EXPECT_EQ(mr_count(m, 7), 1);
        std::string listing;
        EXPECT_EQ(program_bin_run("qxpost", "-l '" + f + "'", &listing), 0) << listing;
    }
    std::string err;
    EXPECT_EQ(program_bin_run("qxpost", "'" + three + "' '" + three + ".nc'", &err), 0) << err;
    /* every cutting position on one offset of the patch (the tool is a
    ** ball programmed at its centre, tilted or not): the ball's radius from
    ** it everywhere, within the cut tolerance and single precision. The
    ** positions counted are those inside a pass (after its start record
    ** 222, before its end 220): the plunge's first point and the leave that
    ** follows the end lie above the path by design */
    for (const std::string &f : {three, five}) {
        mr_file m = mr_read(f);
        int n = 0, outside = 0;
        bool in_pass = false;
        double lo = 1e300, hi = -1e300;
        for (const mr_rec &r : m.recs) {
            if (r.code == 222)
                in_pass = true;
            if (r.code == 220)
                in_pass = false;
            int c = r.code >= 100 ? r.code - 100 : r.code;
            if ((c != 1 && c != 11) || r.data.size() < 12)
                continue;
            if (!in_pass) {
                outside++;
                continue;
            }
            double dist = dist_to_patch({mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)});
            lo = std::fmin(lo, dist);
            hi = std::fmax(hi, dist);
            n++;
        }
        EXPECT_GT(n, 50) << f;
        EXPECT_LE(hi - lo, 2e-3) << f;
        /* the library's tool 4, a ball of radius 0.125, as chosen from the
        ** list (its number once went into the corner radius instead) */
        EXPECT_NEAR(lo, 0.125, 2e-3) << f;
        std::printf("[ %s ] %d positions, %.6g to %.6g from the patch; %d plunge and leave points\n", f.c_str(), n,
                    lo, hi, outside);
    }
    plat_shutdown();
}

/* The 3-axis flowline cut with a rib's two faces picked as check surfaces:
** the ball keeps its radius and the surface stock off the rib everywhere
** inside its passes, the passes go on both sides of it, and the file posts. */
TEST(FlowSession, CheckSurfacesKeepTheToolOffARib)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_flowcheck", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    make();
    make_rib_face(RIB_X0, false);
    make_rib_face(RIB_X1, true);
    std::string design = fs_save_shown(d + "rib.dsn");
    ASSERT_FALSE(design.empty());

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    std::string out = d + "check.inc";
    /* tool 4 by its button; a step-over of 0.05 (step-over given, not a
    ** scallop); check surfaces with picked ones; the wall picked, Done */
    std::string s =
        "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(3) + item(0) + "click " +
        program_at(patch(0.25, 0.5)) + "\nwait 300\nfile " + out + "\nwait 300\n" +
        "click 272 86\nwait 300\ntext 4\nkey return\nwait 300\n" +
        "click 320 236\nwait 100\nkey space\nwait 100\nclick 280 255\nwait 100\nkey end\nkey backspace x9\ntext .05\n" +
        "key tab\nwait 100\nclick 255 407\nwait 300\n" + shot("02a_choices.png") + "key p\nwait 200\n" +
        shot("02_form_filled.png") +
        "key return\nwait 300\n" + shot("03_feed_page.png") + "key return\nwait 300\n" + shot("04_check_pick.png") +
        "click " + program_at({RIB_X0, 4.3, 0}) + "\nwait 300\n" + shot("05a_first_face.png") + "click " +
        program_at({RIB_X1, 4.3, 0}) + "\nwait 300\n" + shot("05_rib_picked.png") + item(10) +
        "wait 2000\n" + shot("06_cut_done.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    std::printf("screenshots in %s\n", d.c_str());
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << log;
    EXPECT_EQ(mr_count(m, 210), 0) << "finished, not marked incomplete";
    int n = 0, left = 0, right = 0;
    bool in_pass = false;
    double nearest = 1e300;
    for (const mr_rec &r : m.recs) {
        if (r.code == 222)
            in_pass = true;
        if (r.code == 220)
            in_pass = false;
        if ((r.code != 1 && r.code != 11) || r.data.size() < 12 || !in_pass)
            continue;
        vec3 q = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
        nearest = std::fmin(nearest, dist_to_rib(q));
        left += q.x < RIB_X0 - 0.5;
        right += q.x > RIB_X1 + 0.5;
        n++;
    }
    EXPECT_GT(n, 50);
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
    /* the ball and the stock, less the cut tolerance and single precision */
    EXPECT_GE(nearest, 0.125 + 0.010 - 2e-3);
    std::printf("[ %s ] %d positions, %d left and %d right of the rib, nearest %.6g\n", out.c_str(), n, left, right,
                nearest);
    std::string err;
    EXPECT_EQ(program_bin_run("qxpost", "'" + out + "' '" + out + ".nc'", &err), 0) << err;
    plat_shutdown();
}

/* ---- the sessions on the patch with a hole ---- */

namespace {

/* The patch's hole and a loop of curves on it to pick as a boundary, both
** round in (u, v) and apart from each other; polygons of FS_LOOP_N sides. */
constexpr double FS_HOLE_U = 0.58, FS_HOLE_V = 0.5, FS_HOLE_R = 0.16;
constexpr double FS_BND_U = 0.2, FS_BND_V = 0.5, FS_BND_R = 0.13;
constexpr int FS_LOOP_N = 48;
/* The library's tool 4: a ball of this radius. */
constexpr double FS_BALL = 0.125;
/* A position's distance from the patch within the cut tolerance and single
** precision; a foot on a loop within the polygon's sag and that, over the
** patch's least speed in (u, v) (4/3 across v). */
constexpr double FS_TOL = 2e-3, FS_TOL_UV = FS_TOL / (4.0 / 3);
/* The wall beside the patch, facing it. */
constexpr double FS_WALL_X = 6.4;

ring fs_circle(double cu, double cv, double r, bool cw)
{
    ring out;
    for (int i = 0; i < FS_LOOP_N; i++) {
        double a = (cw ? -1 : 1) * 2 * M_PI * i / FS_LOOP_N;
        out.push_back({cu + r * std::cos(a), cv + r * std::sin(a)});
    }
    return out;
}

vec3 fs_on_patch(vec2 uv) { return patch(uv.x, uv.y); }

/* A grid surface of 3 x 3 nodes in front of the patch, away from the wall:
** a gentle wave sampled with its exact partials, one node per unit of u
** (x, 2 apart) and of v (y, 1.2 apart); its normal up. */
constexpr int FS_GRID_N = 3;
constexpr double FS_GRID_X0 = 1, FS_GRID_Y0 = -3.4, FS_GRID_DX = 2, FS_GRID_DY = 1.2, FS_GRID_A = 0.25;

grid_node fs_grid_node(int i, int j)
{
    const double ku = M_PI / 2, kv = M_PI / 4;
    const double su = std::sin(ku * j), cu = std::cos(ku * j), sv = std::sin(kv * i), cv = std::cos(kv * i);
    grid_node n{};
    n.P = {FS_GRID_X0 + FS_GRID_DX * j, FS_GRID_Y0 + FS_GRID_DY * i, FS_GRID_A * su * cv};
    n.Pu = {FS_GRID_DX, 0, FS_GRID_A * ku * cu * cv};
    n.Pv = {0, FS_GRID_DY, -FS_GRID_A * kv * su * sv};
    n.Puv = {0, 0, -FS_GRID_A * ku * kv * cu * sv};
    n.su = n.sv = 1;
    return n;
}

/* The grid record as the program writes a new one: the header, the
** parameter range and display lines filled in, the nodes, then shown. */
uint32_t fs_grid_store()
{
    uint32_t off = ent_new(ENT_GRID_SURF, 1, 0, 0, 0);
    grid_hdr h{};
    h.rows = h.cols = FS_GRID_N;
    ent_put(off + ENT_HDR, &h, sizeof h);
    h.node_offset = off + (uint32_t)sizeof(grid_surf_rec);
    for (int i = 0; i < FS_GRID_N; i++)
        for (int j = 0; j < FS_GRID_N; j++) {
            grid_node n = fs_grid_node(i, j);
            std::memcpy(grid_surf_node_w(i, j, &h), &n, sizeof n);
        }
    db_set_end(h.node_offset + (uint32_t)(sizeof(grid_node) * FS_GRID_N * FS_GRID_N));
    EXPECT_NE(set_surf_h(off, 0), nullptr);
    EXPECT_GE(ent_show(off), 0);
    return off;
}

/* The design every session below opens: the wavy patch with a round hole,
** a wall beside it, a grid surface in front of it and a closed loop of
** curves on the patch; saved in dir, the grid record's offset in grid. */
std::string fs_design(const std::string &dir, uint32_t *grid)
{
    uint32_t surf = make();
    trim_loops(surf, {fs_circle(FS_HOLE_U, FS_HOLE_V, FS_HOLE_R, true)}, fs_on_patch);
    make_rib_face(FS_WALL_X, false);
    *grid = fs_grid_store();
    ring b = fs_circle(FS_BND_U, FS_BND_V, FS_BND_R, false);
    link_spec L{{}, {surf, 0}, BND_CLOSED | BND_CHAIN_END, false};
    for (size_t i = 0; i <= b.size(); i++) {
        vec2 q = b[i % b.size()];
        L.table.push_back({(float)q.x, (float)q.y, 0, 0, 0});
        L.shape.push_back(fs_on_patch(q));
    }
    uint32_t trailer = 0;
    link_curve(L, &trailer);
    return fs_save_shown(dir + "holed.dsn");
}

/* One cutting position: the point, and the tool axis when the record has one. */
struct fs_pos {
    vec3 p, axis;
    bool has_axis;
    double u, v;      /* the foot on the patch */
    double dist;      /* from the patch */
};

/* A file read back: its cuts (the positions between a pass's start 222 and
** its end 220, one list per stretch) and whether it was marked unfinished. */
struct fs_file {
    bool ok = false;
    std::string why;
    std::vector<std::vector<fs_pos>> stretches;
    bool incomplete = false;
    size_t count() const
    {
        size_t n = 0;
        for (const auto &s : stretches)
            n += s.size();
        return n;
    }
};

fs_file fs_read(const std::string &path)
{
    fs_file out;
    std::vector<motion_rec> recs;
    out.ok = read_motion(path, &recs, &out.why);
    bool in_pass = false;
    for (const motion_rec &r : recs) {
        if (r.code == MREC_TEXT && r.raw.size() >= std::strlen(MFILE_INCOMPLETE) &&
            std::memcmp(r.raw.data(), MFILE_INCOMPLETE, std::strlen(MFILE_INCOMPLETE)) == 0)
            out.incomplete = true;
        if (r.code == 222) {
            in_pass = true;
            out.stretches.emplace_back();
        }
        if (r.code == 220)
            in_pass = false;
        int c = r.code >= 100 ? r.code - 100 : r.code;
        if (!in_pass || (c != 1 && c != 11) || r.f.size() < 3)
            continue;
        fs_pos q{};
        q.p = {r.f[0], r.f[1], r.f[2]};
        q.has_axis = r.code >= 100 && r.f.size() >= 6;
        if (q.has_axis)
            q.axis = {r.f[3], r.f[4], r.f[5]};
        q.dist = dist_to_patch(q.p, &q.u, &q.v);
        out.stretches.back().push_back(q);
    }
    return out;
}

vec3 fs_unit(vec3 a)
{
    double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? vec3{a.x / l, a.y / l, a.z / l} : a;
}
vec3 fs_lin(const vec3 &a, double s, const vec3 &b, double t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}
double fs_gap(const vec3 &a, const vec3 &b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

/* The patch's unit partials and its upward unit normal at (u, v), by
** central differences. */
void fs_frame(double u, double v, vec3 *su, vec3 *sv, vec3 *n)
{
    const double h = 1e-6;
    auto d = [&](double du, double dv) {
        vec3 a = patch(u + du, v + dv), b = patch(u - du, v - dv);
        return fs_unit(fs_lin(a, 1, b, -1));
    };
    *su = d(h, 0);
    *sv = d(0, h);
    *n = fs_unit(tv_cross(*su, *sv));
}

/* Every cutting position of a file: the ball's radius from the patch, on
** its upper side, its foot and every move's middle off the hole; then the
** check the session adds. */
void fs_expect_on_patch(const fs_file &f, const std::string &name,
                        const std::function<void(const fs_pos &)> &more = nullptr)
{
    SCOPED_TRACE(name);
    double lo = 1e300, hi = -1e300, hole = 1e300;
    for (const auto &s : f.stretches)
        for (size_t i = 0; i < s.size(); i++) {
            const fs_pos &q = s[i];
            lo = std::fmin(lo, q.dist);
            hi = std::fmax(hi, q.dist);
            vec3 su, sv, n;
            fs_frame(q.u, q.v, &su, &sv, &n);
            EXPECT_GT(tv_dot(fs_lin(q.p, 1, patch(q.u, q.v), -1), n), 0) << "below the patch";
            hole = std::fmin(hole, std::hypot(q.u - FS_HOLE_U, q.v - FS_HOLE_V));
            if (i > 0) {
                double u, v;
                dist_to_patch(fs_lin(q.p, 0.5, s[i - 1].p, 0.5), &u, &v);
                hole = std::fmin(hole, std::hypot(u - FS_HOLE_U, v - FS_HOLE_V));
            }
            if (more)
                more(q);
        }
    EXPECT_NEAR(lo, FS_BALL, FS_TOL);
    EXPECT_NEAR(hi, FS_BALL, FS_TOL);
    /* the hole's polygon lies inside its circle by its sag */
    EXPECT_GE(hole, FS_HOLE_R * std::cos(M_PI / FS_LOOP_N) - FS_TOL_UV);
    std::printf("[ %s ] %zu positions in %zu stretches, %.6g to %.6g from the patch, %.4g from the hole's "
                "middle in (u, v)\n",
                name.c_str(), f.count(), f.stretches.size(), lo, hi, hole);
}

/* Some positions on each side of the hole along an iso line through it. */
void fs_expect_round_hole(const fs_file &f)
{
    int before = 0, after = 0;
    for (const auto &s : f.stretches)
        for (const fs_pos &q : s)
            if (std::fabs(q.u - FS_HOLE_U) < 0.3 * FS_HOLE_R) {
                before += q.v < FS_HOLE_V - FS_HOLE_R;
                after += q.v > FS_HOLE_V + FS_HOLE_R;
            }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

/* How often the cuts across the hole's middle switch from below it to
** above it or back, in the order they were written. */
int fs_hole_switches(const fs_file &f, int *crossing)
{
    int side = -1, switches = 0;
    *crossing = 0;
    for (const auto &st : f.stretches) {
        double v = 0;
        int n = 0;
        for (const fs_pos &q : st)
            if (std::fabs(q.u - FS_HOLE_U) < 0.5 * FS_HOLE_R)
                v += q.v, n++;
        if (!n)
            continue;
        ++*crossing;
        int now = v / n > FS_HOLE_V;
        switches += side >= 0 && now != side;
        side = now;
    }
    return switches;
}

std::string fs_item(int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; }

/* A choice of the flowline form: the first option starting with the letter,
** then the next ones by space. */
std::string fs_pick(int y, char letter, int next = 0)
{
    std::string s = "click 255 " + std::to_string(y) + "\nwait 200\nkey " + std::string(1, letter) + "\n";
    if (next > 0)
        s += "key space x" + std::to_string(next) + "\n";
    return s + "wait 100\n";
}

/* A point typed in the point menu's Key in form. */
std::string fs_keyin(const vec3 &p)
{
    char b[200];
    std::snprintf(b, sizeof b, "key k\nwait 100\ntext %.9g\nkey tab\ntext %.9g\nkey tab\ntext %.9g\n", p.x, p.y, p.z);
    return std::string(b) + "key return\nwait 300\n";
}

/* The flowline form filled: tool 4 by its button, a step-over distance of
** step. */
std::string fs_form(const char *step)
{
    return "click 272 86\nwait 300\ntext 4\nkey return\nwait 300\n" + fs_pick(236, 'd') +
           "click 280 255\nwait 100\nkey end\nkey backspace x9\ntext " + std::string(step) + "\nkey tab\nwait 100\n";
}
/* The form's boundary and between-passes choices. */
constexpr int FS_BOUNDARY_Y = 217, FS_BETWEEN_Y = 293;

/* Pixels of the message line above the graphics area that differ between
** two screenshots. */
size_t fs_message_line_changed(const std::string &a, const std::string &b)
{
    shot x, y;
    if (!png_load(a, &x) || !png_load(b, &y) || x.w != y.w || x.h != y.h)
        return 0;
    size_t n = 0;
    for (int r = 32; r < 51; r++)
        for (int c = 92; c < x.w - 4; c++)
            n += x.px[(size_t)r * x.w + c] != y.px[(size_t)r * x.w + c];
    return n;
}

/* A listing of the file by qxpost, which reads it whole. */
void fs_expect_listed(const std::string &path)
{
    std::string listing;
    EXPECT_EQ(program_bin_run("qxpost", "-l '" + path + "'", &listing), 0) << path << "\n" << listing;
}

/* A finished file of a multi-axis cut: its positions checked as every
** cut's, each with its axis, the file listed; how far the axis farthest
** from the one wanted lies from it. */
double fs_axis_off(const std::string &path, const std::string &log,
                   const std::function<vec3(const fs_pos &)> &want)
{
    fs_file f = fs_read(path);
    EXPECT_TRUE(f.ok) << f.why << log;
    EXPECT_FALSE(f.incomplete);
    EXPECT_GT(f.count(), 50u);
    double worst = 0;
    fs_expect_on_patch(f, path, [&](const fs_pos &q) {
        EXPECT_TRUE(q.has_axis);
        worst = std::fmax(worst, fs_gap(q.axis, want(q)));
    });
    fs_expect_round_hole(f);
    fs_expect_listed(path);
    return worst;
}

/* The distance from q to the grid surface; the foot's (u, v). */
double fs_dist_to_grid(const grid_hdr &h, const vec3 &q, double *fu, double *fv)
{
    return fs_nearest([&h](double u, double v) { return grid_record_point(h, u, v); }, FS_GRID_N - 1.0, 24, q, fu, fv);
}

}  // namespace

/* A run of the program on the patch with a hole: the program's start-up
** here too (for the view the clicks are placed by), a directory of the
** run's own with the design saved in it, the screenshots its script takes. */
class FlowHoled : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(program_up(W, H), 0);
        ASSERT_FALSE(scratch.dir.empty());
        d = scratch.dir;
        design = fs_design(d, &grid);
        ASSERT_FALSE(design.empty());
        on_patch = program_at(patch(0.25, 0.2));
    }
    void TearDown() override { plat_shutdown(); }
    std::string shot(const char *name)
    {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    }
    /* The script run on the design: what the program printed. */
    std::string run(const std::string &text)
    {
        std::string script = script_write(d + "run.txt", text);
        std::string log = script.empty() ? "no script" : program_run("--script=" + script + " " + design);
        expect_shots_written(shots, log);
        std::printf("screenshots in %s\n", d.c_str());
        return log;
    }
    program_scratch scratch{"quirmex_flowholed", testing::TempDir()};
    std::string d, design, on_patch;
    uint32_t grid = 0;
    std::vector<std::string> shots;
};

/* The 4-axis machine's flowline item with the axis towards a typed point,
** then the 5-axis machine's flow tilt item (tilt towards the cut direction,
** reversed, 15 degrees), on the patch with a hole: every position on the
** ball's offset, off the hole, passes on both sides of it; the axis aims at
** the point turned about the rotary axis, or leans 15 degrees off the
** normal towards the reversed across direction. Both files listed. */
TEST_F(FlowHoled, AxisTowardsAPointAndTilted)
{
    const vec3 Q = {3, 2.5, 6};
    const std::string four = d + "point4.inc", five = d + "tilt5.inc";
    std::string s =
        "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + fs_item(10) + fs_item(4) +
        shot("02_four_axis.png") + fs_item(0) + "click " + on_patch + "\nwait 300\nkey t\nwait 100\n" +
        shot("03_towards_point.png") + "key return\nwait 300\n" + shot("04_point_menu.png") + fs_keyin(Q) +
        "file " + four + "\nwait 300\n" + fs_form(".2") + shot("05_form.png") +
        "key return\nwait 300\nkey return\nwait 600\n" +
        shot("06_point_done.png") +
        /* the 5-axis machine's flow tilt: reversed, 15 degrees */
        fs_item(10) + fs_item(5) + fs_item(2) + "click " + on_patch + "\nwait 300\n" + shot("07_tilt_form.png") +
        "key tab\nkey y\nkey tab\nkey end\nkey backspace x5\ntext 15\nwait 100\n" +
        shot("08_tilt_filled.png") + "key return\nwait 300\nfile " + five + "\nwait 300\n" + fs_form(".2") +
        "key return\nwait 300\nkey return\nwait 600\n" + shot("09_tilt_done.png") +
        "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string log = run(s);
    /* the point asked for on the message line, not only in the point
    ** menu's short title */
    EXPECT_GT(fs_message_line_changed(d + "03_towards_point.png", d + "04_point_menu.png"), 100u);

    /* towards the point, turned about the 4-axis rotary axis: the axis
    ** keeps its turn about that axis and the tool plane's angle to it */
    vec3 p4, a4;
    nc_axis_point_dir_get(&p4, &a4);
    a4 = fs_unit(a4);
    const vec3 Z = {0, 0, 1};
    const double c4 = tv_dot(Z, a4), s4 = std::sqrt(std::fmax(0.0, 1 - c4 * c4));
    const vec3 cone = s4 < 1e-8 ? vec3{0, 0, 0} : fs_lin(a4, c4 / s4, a4, 0);
    const bool turned = nc_rot4_mode_get() == 4;
    double worst4 = fs_axis_off(four, log, [&](const fs_pos &q) {
        vec3 want = fs_unit(fs_lin(Q, 1, patch(q.u, q.v), -1));
        return turned ? fs_unit(fs_lin(fs_unit(tv_cross(a4, tv_cross(want, a4))), 1, cone, 1)) : want;
    });
    EXPECT_LE(worst4, FS_TOL);

    /* leaning a off the normal in the plane of the normal and the across
    ** direction (u), reversed: away from u where the patch rises along it
    ** at the first position */
    const double a = 15 * M_PI / 180;
    double worst5 = fs_axis_off(five, log, [&](const fs_pos &q) {
        vec3 su, sv, n;
        fs_frame(q.u, q.v, &su, &sv, &n);
        return fs_lin(n, std::sin(a), su, -std::cos(a));
    });
    EXPECT_LE(worst5, FS_TOL);
    std::printf("axes within %.3g of the point's, %.3g of the tilt's\n", worst4, worst5);
}

/* The 3-axis flowline item on the patch with a hole, limited three ways in
** one run: to a window of two typed corners on the patch, to a loop of
** curves picked on it, then region by region (the parameters' "boundary
** only" and "regions" between passes). Every position lies on the ball's
** offset and off the hole; the window's feet inside the window, the
** boundary's inside the picked loop; region by region no move reaches over
** the hole. The three files listed. */
TEST_F(FlowHoled, WindowBoundaryCurvesAndRegions)
{
    const double win[4] = {0.35, 0.2, 0.9, 0.8};
    const std::string window = d + "window.inc", curves = d + "curves.inc", regions = d + "regions.inc";
    std::string s =
        "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + fs_item(10) + fs_item(3) + fs_item(0) +
        "click " + on_patch + "\nwait 300\nfile " + window + "\nwait 300\n" + fs_form(".1") +
        fs_pick(FS_BOUNDARY_Y, 'w') + shot("02_window_form.png") + "key return\nwait 300\nkey return\nwait 300\n" +
        shot("03_first_corner.png") + fs_keyin(patch(win[0], win[1])) + shot("04_second_corner.png") +
        fs_keyin(patch(win[2], win[3])) + "wait 600\n" + shot("05_window_done.png") +
        /* the loop of curves: its first curve, the chain ends there, the
        ** side inside it, done */
        "click " + on_patch + "\nwait 300\nfile " + curves + "\nwait 300\n" + fs_form(".1") +
        fs_pick(FS_BOUNDARY_Y, 'c') + "key return\nwait 300\nkey return\nwait 300\n" + shot("06_chain.png") +
        "click " + program_at(patch(FS_BND_U + FS_BND_R, FS_BND_V)) + "\nwait 300\n" + fs_item(10) +
        shot("07_side.png") + "click " + program_at(patch(FS_BND_U, FS_BND_V)) + "\nwait 300\n" +
        shot("08_chained.png") + fs_item(10) + "wait 600\n" + shot("09_curves_done.png") +
        /* region by region: boundary only in the parameters, regions
        ** between passes */
        fs_item(6) + "click 255 179\nwait 100\nkey y\nwait 100\n" + shot("10_parameters.png") +
        "key return\nwait 300\n" + fs_item(0) + "click " + on_patch + "\nwait 300\nfile " + regions +
        "\nwait 300\n" + fs_form(".1") + fs_pick(FS_BOUNDARY_Y, 's') + fs_pick(FS_BETWEEN_Y, 'r', 1) +
        shot("11_regions_form.png") + "key return\nwait 300\nkey return\nwait 600\n" + shot("12_regions_done.png") +
        "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string log = run(s);

    /* each corner asked for on the message line */
    EXPECT_GT(fs_message_line_changed(d + "03_first_corner.png", d + "04_second_corner.png"), 100u);
    fs_file fw = fs_read(window);
    ASSERT_TRUE(fw.ok) << fw.why << log;
    EXPECT_GT(fw.count(), 50u);
    double outside = 0;
    fs_expect_on_patch(fw, window, [&](const fs_pos &q) {
        double out_u = std::fmax(win[0] - q.u, q.u - win[2]), out_v = std::fmax(win[1] - q.v, q.v - win[3]);
        outside = std::fmax(outside, std::fmax(out_u, out_v));
    });
    EXPECT_LE(outside, FS_TOL_UV) << "a foot outside the window";
    /* pass by pass, each pass over the hole cuts below it and above it */
    int crossing = 0;
    EXPECT_GT(fs_hole_switches(fw, &crossing), 4);

    fs_file fc = fs_read(curves);
    ASSERT_TRUE(fc.ok) << fc.why << log;
    EXPECT_GT(fc.count(), 20u);
    double beyond = 0;
    fs_expect_on_patch(fc, curves, [&](const fs_pos &q) {
        beyond = std::fmax(beyond, std::hypot(q.u - FS_BND_U, q.v - FS_BND_V) - FS_BND_R);
    });
    EXPECT_LE(beyond, FS_TOL_UV) << "a foot outside the picked loop";

    fs_file fr = fs_read(regions);
    ASSERT_TRUE(fr.ok) << fr.why << log;
    EXPECT_GT(fr.count(), 50u);
    fs_expect_on_patch(fr, regions);
    fs_expect_round_hole(fr);
    /* region by region: the passes on one side of the hole one after the
    ** other, then those on the other side */
    int region_switches = fs_hole_switches(fr, &crossing);
    EXPECT_GT(crossing, 4);
    EXPECT_LE(region_switches, 1);
    std::printf("window: %.3g outside; loop: %.3g beyond; region by region %d cuts over the hole's middle, %d "
                "switches of side\n",
                outside, beyond, crossing, region_switches);
    for (const std::string &f : {window, curves, regions}) {
        EXPECT_FALSE(fs_read(f).incomplete) << f;
        fs_expect_listed(f);
    }
}

/* Esc while the 3-axis flowline cut runs: the cut stops, the file is read
** back whole and marked unfinished as every stopped cut's is (posting it is
** refused), what it holds lies on the ball's offset; the program then runs
** the next cut to its end. */
TEST_F(FlowHoled, EscStopsTheCutMidway)
{
    const std::string stopped = d + "stopped.inc", next = d + "next.inc";
    std::string s = "wait 300\nkey n\nwait 200\n" + fs_item(10) + fs_item(3) + fs_item(0) + "click " + on_patch +
                    "\nwait 300\nfile " + stopped + "\nwait 300\n" + fs_form(".02") +
                    "key return\nwait 300\nkey return\nwait 40\nkey escape\nwait 300\n" + shot("01_stopped.png") +
                    /* the message read, the next cut on the same item */
                    "key return\nwait 200\n" + shot("02_after_message.png") + "click " + on_patch +
                    "\nwait 300\nfile " + next + "\nwait 300\n" + fs_form(".2") +
                    "key return\nwait 300\nkey return\nwait 600\n" + shot("03_next_done.png") +
                    "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string log = run(s);

    fs_file f = fs_read(stopped);
    ASSERT_TRUE(f.ok) << f.why << log;
    EXPECT_TRUE(f.incomplete);
    /* a step-over of 0.02 across the patch's 6 would make some 300 passes */
    EXPECT_LT(f.stretches.size(), 150u);
    fs_expect_on_patch(f, stopped);
    std::string err;
    EXPECT_NE(program_bin_run("qxpost", "'" + stopped + "' '" + stopped + ".nc'", &err), 0) << err;

    fs_file g = fs_read(next);
    ASSERT_TRUE(g.ok) << g.why << log;
    EXPECT_FALSE(g.incomplete);
    EXPECT_GT(g.count(), 50u);
    fs_expect_on_patch(g, next);
    fs_expect_round_hole(g);
    fs_expect_listed(next);
}

/* The 3-axis flowline item on the grid surface, picked on the screen: every
** position the ball's radius above the grid (as the program evaluates it),
** the passes reaching across it from edge to edge; the file listed. */
TEST_F(FlowHoled, FlowlineOnTheGridSurface)
{
    grid_hdr h{};
    ASSERT_EQ(grid_surf_header(&h, grid), 1);
    const std::string out = d + "grid.inc";
    const vec3 on_grid = grid_record_point(h, 0.5, 0.4);
    std::string s = "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + fs_item(10) + fs_item(3) +
                    fs_item(0) + "click " + program_at(on_grid) + "\nwait 300\nfile " + out + "\nwait 300\n" +
                    fs_form(".2") + shot("02_form.png") + "key return\nwait 300\nkey return\nwait 600\n" +
                    shot("03_grid_done.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string log = run(s);

    std::vector<motion_rec> recs;
    std::string why;
    ASSERT_TRUE(read_motion(out, &recs, &why)) << why << log;
    const double top = FS_GRID_N - 1;
    double lo = 1e300, hi = -1e300, u0 = top, u1 = 0, v0 = top, v1 = 0;
    int n = 0, below = 0;
    bool in_pass = false;
    for (const motion_rec &r : recs) {
        if (r.code == MREC_TEXT && r.raw.size() >= std::strlen(MFILE_INCOMPLETE)) {
            EXPECT_NE(std::memcmp(r.raw.data(), MFILE_INCOMPLETE, std::strlen(MFILE_INCOMPLETE)), 0);
        }
        in_pass = r.code == 222 ? true : r.code == 220 ? false : in_pass;
        if (!in_pass || (r.code != 1 && r.code != 11) || r.f.size() < 3)
            continue;
        vec3 q = {r.f[0], r.f[1], r.f[2]};
        double u, v, dist = fs_dist_to_grid(h, q, &u, &v);
        lo = std::fmin(lo, dist);
        hi = std::fmax(hi, dist);
        below += q.z < grid_record_point(h, u, v).z;
        u0 = std::fmin(u0, u), u1 = std::fmax(u1, u), v0 = std::fmin(v0, v), v1 = std::fmax(v1, v);
        n++;
    }
    EXPECT_GT(n, 50);
    EXPECT_EQ(below, 0) << "below the grid";
    EXPECT_NEAR(lo, FS_BALL, FS_TOL);
    EXPECT_NEAR(hi, FS_BALL, FS_TOL);
    /* the feet cover the grid: the passes from one edge to the other, the
    ** first and last pass near the two other edges (a step of 0.2 apart) */
    const double edge = 0.2 / FS_GRID_DY + FS_TOL_UV;
    EXPECT_LE(u0, edge);
    EXPECT_GE(u1, top - edge);
    EXPECT_LE(v0, edge);
    EXPECT_GE(v1, top - edge);
    std::printf("[ %s ] %d positions, %.6g to %.6g from the grid, feet over u %.3g..%.3g, v %.3g..%.3g\n",
                out.c_str(), n, lo, hi, u0, u1, v0, v1);
    fs_expect_listed(out);
}
