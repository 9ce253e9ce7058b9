/*
** session_test.cpp -- a new user's 3-axis finishing in the real program,
** headless, with a screenshot at every step: a design the test writes (a
** hemisphere on a plate with a square hole, a wall beside it and a
** rectangle of lines round them) is opened from the command line; the
** script picks NC, the 3-axis machine, the finishing item, a window round
** the surfaces, names the motion file, fills the form (a ball of radius
** 0.125 at its centre, check surfaces on, zigzag), picks the wall as the
** check surface, gives two points and the side; then again with the flow
** pattern over the plate and a chained boundary. Each file is posted by
** qxpost and its points held against a drop-cutter of the ball over the
** design's own closed forms.
*/
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/core/mread.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr double RS = 1.0, BALL = 0.125;     /* hemisphere radius, tool radius */
/* the plate [-2, 4] x [-2, 2] at z 0 with the hole [2.5, 3.5] x [-0.5, 0.5] */
constexpr double HX0 = 2.5, HX1 = 3.5, HY0 = -0.5, HY1 = 0.5;
/* the wall: x in [-1.5, 1.5] at y 1.6, z 0 to 0.6 */
constexpr double WALL_Y = 1.6, WALL_TOP = 0.6;

nurbs_surf net_surf(int ku, int kv, const std::vector<double> &U, const std::vector<double> &V,
                    const std::vector<nurbs_cp> &net, bool rational)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    uint32_t nu = (uint32_t)(U.size() - (size_t)ku), nv = (uint32_t)(V.size() - (size_t)kv);
    nurbs_surf_alloc(&s, nu, nv, (uint32_t)ku, (uint32_t)kv);
    s.order_u = (uint32_t)ku;
    s.order_v = (uint32_t)kv;
    s.n_u = nu;
    s.n_v = nv;
    std::memcpy(s.knots_u, U.data(), U.size() * sizeof(double));
    std::memcpy(s.knots_v, V.data(), V.size() * sizeof(double));
    std::memcpy(s.net, net.data(), net.size() * sizeof(nurbs_cp));
    s.u_range[0] = U[(size_t)ku - 1];
    s.u_range[1] = U[nu];
    s.v_range[0] = V[(size_t)kv - 1];
    s.v_range[1] = V[nv];
    s.flags = rational ? NURBS_RATIONAL : 0;
    s.u_lines = s.v_lines = 5;
    return s;
}

void store(nurbs_surf s)
{
    uint32_t off = 0;
    int32_t h = -1;
    ASSERT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
}

void plane(vec3 a, vec3 X, vec3 Y)
{
    std::vector<nurbs_cp> n = {{a.x, a.y, a.z, 1},
                               {a.x + X.x, a.y + X.y, a.z + X.z, 1},
                               {a.x + Y.x, a.y + Y.y, a.z + Y.z, 1},
                               {a.x + X.x + Y.x, a.y + X.y + Y.y, a.z + X.z + Y.z, 1}};
    store(net_surf(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, n, false));
}

void make()
{
    const double W2 = 0.70710678118654752440;
    const double circle[9][3] = {{1, 0, 1},  {1, 1, W2},   {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                                 {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
    const double mer[3][3] = {{1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
    std::vector<nurbs_cp> net;
    for (const auto &m : mer)
        for (const auto &k : circle)
            net.push_back({RS * m[0] * k[0], RS * m[0] * k[1], RS * m[1], m[2] * k[2]});
    store(net_surf(3, 3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {0, 0, 0, 1, 1, 1}, net, true));
    plane({-2, -2, 0}, {HX0 + 2, 0, 0}, {0, 4, 0});
    plane({HX1, -2, 0}, {4 - HX1, 0, 0}, {0, 4, 0});
    plane({HX0, -2, 0}, {HX1 - HX0, 0, 0}, {0, HY0 + 2, 0});
    plane({HX0, HY1, 0}, {HX1 - HX0, 0, 0}, {0, 2 - HY1, 0});
    plane({-1.5, WALL_Y, 0}, {3, 0, 0}, {0, 0, WALL_TOP});
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(-1.7, -1.7, 3.9, -1.7);
    line(3.9, -1.7, 3.9, 1.3);
    line(3.9, 1.3, -1.7, 1.3);
    line(-1.7, 1.3, -1.7, -1.7);
}

/* The lowest height of the ball's centre at (x, y) over the design's
** surfaces taken: the hemisphere, the plate's pieces (the big one only when
** given) and the wall; -inf where none is within reach. */
double drop(double x, double y, bool big_plate)
{
    const double rho = BALL;
    double z = -INFINITY;
    double d = std::hypot(x, y);
    if (d <= RS + rho)
        z = std::sqrt((RS + rho) * (RS + rho) - d * d);
    struct rect {
        double x0, y0, x1, y1;
    };
    const rect pieces[4] = {{-2, -2, HX0, 2}, {HX1, -2, 4, 2}, {HX0, -2, HX1, HY0}, {HX0, HY1, HX1, 2}};
    for (int i = big_plate ? 0 : 1; i < 4; i++) {
        const rect &r = pieces[i];
        double dx = std::max({r.x0 - x, 0.0, x - r.x1}), dy = std::max({r.y0 - y, 0.0, y - r.y1});
        double dp = std::hypot(dx, dy);
        if (dp <= rho)
            z = std::max(z, std::sqrt(rho * rho - dp * dp));
    }
    double dx = std::max({-1.5 - x, 0.0, x - 1.5}), dw = std::hypot(dx, y - WALL_Y);
    if (dw <= rho)
        z = std::max(z, WALL_TOP + std::sqrt(rho * rho - dw * dw));
    return z;
}

/* Positions of a G-code program: G0/G1 (modal) X Y Z, each with its mode. */
struct gpt {
    int g;
    vec3 p;
};
std::vector<gpt> gcode_points(const std::string &text)
{
    std::vector<gpt> out;
    vec3 p{0, 0, 0};
    int g = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t paren = line.find('(');
        if (paren != std::string::npos)
            line.erase(paren);
        bool moved = false;
        for (size_t i = 0; i < line.size(); i++) {
            char k = line[i];
            if (k != 'G' && k != 'X' && k != 'Y' && k != 'Z')
                continue;
            double v = std::atof(line.c_str() + i + 1);
            if (k == 'G' && (v == 0 || v == 1))
                g = (int)v;
            if (k == 'X')
                p.x = v, moved = true;
            if (k == 'Y')
                p.y = v, moved = true;
            if (k == 'Z')
                p.z = v, moved = true;
        }
        if (moved && g >= 0)
            out.push_back({g, p});
    }
    return out;
}

/* The worst depth below the drop-cutter along straight moves between the
** points, sampled every 0.005, measured along the offset's normal. */
double worst_below(const std::vector<gpt> &pts, bool big_plate, vec3 *where)
{
    double worst = 0;
    for (size_t i = 1; i < pts.size(); i++) {
        const vec3 &a = pts[i - 1].p, &b = pts[i].p;
        int n = std::max(1, (int)std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.005));
        for (int k = 0; k <= n; k++) {
            vec3 q{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n, a.z + (b.z - a.z) * k / n};
            double z = drop(q.x, q.y, big_plate);
            if (!std::isfinite(z))
                continue;
            /* the depth along the normal of the centre's offset: straight
            ** down says little over its steep flanks */
            const double e = 1e-5;
            double zx = drop(q.x + e, q.y, big_plate), zy = drop(q.x, q.y + e, big_plate);
            double gx = std::isfinite(zx) ? (zx - z) / e : 0, gy = std::isfinite(zy) ? (zy - z) / e : 0;
            double depth = (z - q.z) / std::sqrt(1 + gx * gx + gy * gy);
            if (depth > worst) {
                worst = depth;
                *where = q;
            }
        }
    }
    return worst;
}

std::string slurp(const std::string &path)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

TEST(Ax3Session, FinishingThroughTheMenus)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_ax3", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    make();
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "mould.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto at = [](vec3 p) { return program_at(p); };
    /* a window: a click at one corner, the band dragged, a click at the other */
    auto window = [&](vec3 a, vec3 b) {
        vec3 m{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
        return "click " + at(a) + "\nwait 50\nmove " + at(m) + "\nwait 50\nmove " + at(b) + "\nwait 100\nclick " + at(b) + "\n";
    };
    std::string parallel = d + "parallel.inc", flow = d + "flow.inc";
    /* a field's text replaced, a choice moved on */
    auto edit = [](const char *xy, const char *text) {
        return std::string("click ") + xy + "\nwait 100\ntext " + text + "\nkey tab\nwait 100\n";
    };
    auto next = [](const char *xy, int times) {
        std::string r = std::string("click ") + xy + "\nwait 100\n";
        for (int i = 0; i < times; i++)
            r += "key space\n";
        return r + "wait 100\n";
    };
    std::string s =
        "wait 300\n" + shot("01_opened.png") + "key n\nwait 200\n" + item(10) + item(3) + shot("02_three_axis.png") +
        /* finishing: the surfaces in a window, the motion file */
        item(3) + shot("03_select.png") + item(1) + window({-2.15, -2.15, 0}, {4.15, 2.15, 0}) + "file " + parallel +
        "\nwait 300\n" + shot("04_form.png") +
        /* a ball of radius 0.125 programmed at its centre, check surfaces,
        ** a step-over of 0.05 */
        edit("250 122", ".125") + edit("250 141", ".125") + next("262 179", 1) + next("492 84", 1) +
        edit("250 293", ".05") + shot("05_form_filled.png") + "key return\nwait 300\n" + shot("06_feed_page.png") +
        "key return\nwait 300\n" + shot("07_check_pick.png") + "click " + at({0, WALL_Y, 0}) + "\nwait 200\n" +
        shot("08_wall_picked.png") + item(10) + shot("09_first_point.png") + item(0) + "click " + at({-2.1, -2.1, 0}) +
        "\nwait 200\n" + item(0) + "click " + at({3.9, -2.1, 0}) + "\nwait 200\n" + shot("10_side.png") + "click " + at({0, 0, 0}) +
        "\nwait 300\n" + shot("11_parallel_done.png") +
        /* again over the same window: the flow pattern along the plate's
        ** big piece, a chained boundary, no check surfaces */
        window({-2.15, -2.15, 0}, {4.15, 2.15, 0}) + "file " + flow + "\nwait 300\n" + next("492 84", 1) +
        next("492 122", 1) + next("492 141", 1) + shot("12_flow_form.png") + "key return\nwait 300\nkey return\nwait 300\n" +
        shot("13_flow_pick.png") + "click " + at({-2, 0.7, 0}) + "\nwait 300\n" + shot("14_chain.png") + "click " +
        at({-1.2, -1.7, 0}) + "\nwait 200\n" + item(10) + "wait 300\n" + shot("15_flow_done.png") +
        "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    /* each file whole, posted, and every posted move (rapids, links and
    ** leads too) on or above the ball's drop-cutter over the surfaces the
    ** run took: the flow run leaves the plate's big piece, its flow
    ** surface, out of the drive surfaces */
    struct run {
        std::string file;
        bool big_plate;
    };
    for (const run &r : {run{parallel, true}, run{flow, false}}) {
        SCOPED_TRACE(r.file);
        mr_file m = mr_read(r.file);
        ASSERT_TRUE(m.ok) << log;
        EXPECT_EQ(mr_count(m, 210), 0) << "finished, not marked incomplete";
        EXPECT_GT(mr_count(m, 1), 200);
        EXPECT_EQ(mr_count(m, 7), 1);
        std::string listing, err;
        EXPECT_EQ(program_bin_run("qxpost", "-l '" + r.file + "'", &listing), 0) << listing;
        EXPECT_NE(listing.find(" 222 "), std::string::npos);
        EXPECT_EQ(program_bin_run("qxpost", "'" + r.file + "' '" + r.file + ".nc'", &err), 0) << err;
        std::vector<gpt> g = gcode_points(slurp(r.file + ".nc"));
        ASSERT_GT(g.size(), 200u);
        vec3 where{};
        double below = worst_below(g, r.big_plate, &where);
        /* the tolerance, and the program's four decimals in each of
        ** x, y and z (up to 0.5e-4 each, across a steep flank too) */
        EXPECT_LE(below, 1e-3 + 2e-4) << "at " << where.x << "," << where.y << "," << where.z;
        std::printf("[ %s ] %zu posted points, worst below the drop-cutter %.2g\n", r.file.c_str(), g.size(), below);
    }
    /* the parallel passes over the hemisphere's top, away from the wall and
    ** the plate: on the ball's offset within the tolerances (the mesh's,
    ** the builder's and the stream's) */
    std::vector<gpt> g = gcode_points(slurp(parallel + ".nc"));
    double above = 0;
    int on_top = 0;
    for (const gpt &q : g)
        if (q.g == 1 && std::hypot(q.p.x, q.p.y) < 0.9) {
            above = std::max(above, std::fabs(q.p.z - drop(q.p.x, q.p.y, true)));
            on_top++;
        }
    EXPECT_GT(on_top, 100);
    EXPECT_LE(above, 1.5e-3 + 1e-4);
    std::printf("screenshots in %s: %d points on the hemisphere within %.2g\n", d.c_str(), on_top, above);
    plat_shutdown();
}
