/*
** session_test.cpp -- a new user's flowline cuts in the real program,
** headless, with a screenshot at every step: a design the test writes (a
** wavy bicubic patch) is opened from the command line; the script picks
** NC, the 3-axis machine, the flowline item, clicks the surface, names the
** motion file and takes a tool of the library; then the 5-axis machine's flowline item with a tilt
** of 15 degrees. The 3-axis file is posted by qxpost, the other listed;
** every point of both lies on one offset of the exact patch.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "database/dsn.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/core/mread.h"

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

void make()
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
    ASSERT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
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

/* The distance from q to the patch, by a dense search and Newton steps. */
double dist_to_patch(const vec3 &q)
{
    double best = 1e300, bu = 0, bv = 0;
    for (int i = 0; i <= 60; i++)
        for (int j = 0; j <= 60; j++) {
            vec3 p = patch(i / 60.0, j / 60.0);
            double d = std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
            if (d < best)
                best = d, bu = i / 60.0, bv = j / 60.0;
        }
    /* refine by shrinking steps */
    for (double h = 1.0 / 60; h > 1e-9; h /= 2)
        for (bool moved = true; moved;) {
            moved = false;
            for (int k = 0; k < 4; k++) {
                double u = std::fmin(1, std::fmax(0, bu + (k == 0 ? h : k == 1 ? -h : 0)));
                double v = std::fmin(1, std::fmax(0, bv + (k == 2 ? h : k == 3 ? -h : 0)));
                vec3 p = patch(u, v);
                double d = std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
                if (d < best - 1e-15)
                    best = d, bu = u, bv = v, moved = true;
            }
        }
    return best;
}

int post(const std::string &args, std::string *out)
{
    std::string cmd = std::string(getenv("QX_BIN_DIR")) + "/qxpost " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, p))
        *out += buf;
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

TEST(FlowSession, FlowlineThroughTheMenus)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_flow", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    make();
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "wave.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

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
        EXPECT_TRUE(exists(p)) << p << "\n" << log;
    std::printf("screenshots in %s\n", d.c_str());
    for (const std::string &f : {three, five}) {
        SCOPED_TRACE(f);
        mr_file m = mr_read(f);
        ASSERT_TRUE(m.ok) << log;
        EXPECT_EQ(mr_count(m, 210), 0) << "finished, not marked incomplete";
        EXPECT_EQ(mr_count(m, 7), 1);
        std::string listing;
        EXPECT_EQ(post("-l '" + f + "'", &listing), 0) << listing;
    }
    std::string err;
    EXPECT_EQ(post("'" + three + "' '" + three + ".nc'", &err), 0) << err;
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
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "rib.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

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
        EXPECT_TRUE(exists(p)) << p << "\n" << log;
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
    EXPECT_EQ(post("'" + out + "' '" + out + ".nc'", &err), 0) << err;
    plat_shutdown();
}
