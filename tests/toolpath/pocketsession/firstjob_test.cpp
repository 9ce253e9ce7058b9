/*
** firstjob_test.cpp -- a machinist's first job, keyed as a user would in
** millimetres with the shipped configuration (inches) and a screenshot at
** every step: Units switched, a DXF plate read (its outline, a pocket wall
** round an island, four holes, on three layers), fitted, a pocket round the
** island, a contour outside the plate and the four holes drilled one by one
** (Accum off, as it starts), each posted by the 2-axis post task; the design
** saved, the program quit, and the design opened again by a second run. The
** motion files and programs are read back, and the saved design is opened
** by a third start in a child process that counts what it holds: it keeps
** its millimetres, and the units and machine type chosen are kept for the
** next start; a start with the shipped configuration (inches) opens it in
** millimetres and cuts the pocket again to the same program.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/view_cmd.h"
#include "exchange/dxf.h"
#include "framework/units.h"
#include "png_shot.h"
#include "program_view.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"

namespace {

/* The plate, in millimetres: its outline, the pocket's wall and a round
** island in it, four holes of 6.35 at the corners. */
struct plate_line {
    const char *layer;
    double x0, y0, x1, y1;
};
struct plate_circle {
    const char *layer;
    double x, y, r;
};
const std::vector<plate_line> &plate_lines()
{
    static const std::vector<plate_line> v = {
        {"OUTLINE", 0, 0, 120, 0},   {"OUTLINE", 120, 0, 120, 80}, {"OUTLINE", 120, 80, 0, 80},
        {"OUTLINE", 0, 80, 0, 0},    {"POCKET", 20, 15, 100, 15},  {"POCKET", 100, 15, 100, 65},
        {"POCKET", 100, 65, 20, 65}, {"POCKET", 20, 65, 20, 15},
    };
    return v;
}
const std::vector<plate_circle> &plate_circles()
{
    static const std::vector<plate_circle> v = {
        {"POCKET", 60, 40, 10},        {"HOLES", 8, 8, 3.175},  {"HOLES", 112, 8, 3.175},
        {"HOLES", 112, 72, 3.175},     {"HOLES", 8, 72, 3.175},
    };
    return v;
}

std::string plate_dxf()
{
    std::ostringstream s;
    s << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n";
    s << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n";
    const char *layers[3] = {"OUTLINE", "POCKET", "HOLES"};
    for (int i = 0; i < 3; i++)
        s << "0\nLAYER\n2\n" << layers[i] << "\n70\n0\n62\n" << i + 1 << "\n6\nCONTINUOUS\n";
    s << "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (const plate_line &l : plate_lines())
        s << "0\nLINE\n8\n" << l.layer << "\n10\n" << l.x0 << "\n20\n" << l.y0 << "\n30\n0\n11\n" << l.x1 << "\n21\n"
          << l.y1 << "\n31\n0\n";
    for (const plate_circle &c : plate_circles())
        s << "0\nCIRCLE\n8\n" << c.layer << "\n10\n" << c.x << "\n20\n" << c.y << "\n30\n0\n40\n" << c.r << "\n";
    s << "0\nENDSEC\n0\nEOF\n";
    return s.str();
}

/* A start of the program's own in this process, as the runs start: the
** drawing read and fitted as the job does, where each world point falls. */
int fitted_picks(const std::string &dxf, const std::vector<vec3> &pts, std::vector<std::string> *out)
{
    if (program_up(1024, 768) != 0)
        return 1;
    /* the import's report is answered as the run answers it */
    FILE *f = std::fopen(dxf.c_str(), "r");
    if (!f || plat_script_text("key Return\n") != 0 || dxf_read(f) != 0)
        return 2;
    std::fclose(f);
    zoom_fit_cmd();
    for (const vec3 &p : pts)
        out->push_back(program_at(p));
    return 0;
}

/* Runs fn in a child (a start-up is made once per process); what it wrote
** into the pipe. */
template <class F> std::string in_child(F fn)
{
    int fd[2];
    if (pipe(fd) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        std::string s = fn();
        (void)!write(fd[1], s.data(), s.size());
        _exit(0);
    }
    close(fd[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; pid > 0 && (n = read(fd[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(fd[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return got;
}

/* The saved design as a new start opens it: units, machine type, and per
** level name its lines and arcs as "x0 y0 x1 y1" / "x y r" rounded to
** micrometres. */
std::string opened(const std::string &dir, const std::string &dsn)
{
    if (chdir(dir.c_str()) != 0 || program_up(1024, 768) != 0)
        return "no start";
    if (dsn_open_named(dsn.c_str(), 1, 0, 0) != 0)
        return "not opened";
    std::ostringstream s;
    s << "units " << (units_is_metric() ? "mm" : "inch") << "\nmachine " << nc_cut_menu_index() << "\n";
    std::map<int, std::vector<std::string>> by_level;
    char t[160];
    for (uint32_t o = DSN_HEADER_SIZE, end = db_end(); o < end;) {
        uint32_t n = ent_size_at(o, end);
        if (n == 0)
            break;
        ent_header h;
        ent_header_get(&h, o);
        if (!(h.flags & ENT_DELETED) && h.type == 2) {
            ent_line_rec l;
            ent_get(&l, o, sizeof l);
            std::snprintf(t, sizeof t, "line %.3f %.3f %.3f %.3f", l.p0[0], l.p0[1], l.p1[0], l.p1[1]);
            by_level[h.level].push_back(t);
        } else if (!(h.flags & ENT_DELETED) && h.type == 7) {
            ent_arc_rec a;
            ent_get(&a, o, sizeof a);
            std::snprintf(t, sizeof t, "circle %.3f %.3f %.3f", a.c[0], a.c[1], a.r);
            by_level[h.level].push_back(t);
        }
        o += n;
    }
    for (auto &[lv, v] : by_level) {
        std::string name = "?";
        if (uint32_t r = lvl_name_rec(lv)) {
            ent_level_name_rec n;
            ent_get(&n, r, sizeof n);
            name.assign(n.name, strnlen(n.name, sizeof n.name));
        }
        std::sort(v.begin(), v.end());
        for (const std::string &e : v)
            s << name << " " << e << "\n";
    }
    return s.str();
}

/* The same, as the drawing gives it. */
std::string drawn()
{
    std::ostringstream s;
    s << "units mm\nmachine 2\n";
    std::map<std::string, std::vector<std::string>> by_layer;
    char t[160];
    for (const plate_line &l : plate_lines()) {
        std::snprintf(t, sizeof t, "line %.3f %.3f %.3f %.3f", l.x0, l.y0, l.x1, l.y1);
        by_layer[l.layer].push_back(t);
    }
    for (const plate_circle &c : plate_circles()) {
        std::snprintf(t, sizeof t, "circle %.3f %.3f %.3f", c.x, c.y, c.r);
        by_layer[c.layer].push_back(t);
    }
    /* levels in the order the layers were defined */
    for (const char *layer : {"OUTLINE", "POCKET", "HOLES"}) {
        std::vector<std::string> &v = by_layer[layer];
        std::sort(v.begin(), v.end());
        for (const std::string &e : v)
            s << layer << " " << e << "\n";
    }
    return s.str();
}

/* Where a posted program cuts: points every step along its feed moves
** below the top (z < 0), lines and XY arcs (G2, G3 with I and J), read
** from the G-code the machine would run. */
struct xy {
    double x, y;
};
std::vector<xy> cut_points(const std::string &gcode, double step)
{
    std::vector<xy> out;
    double x = 0, y = 0, z = 0;
    std::istringstream in(gcode);
    for (std::string l; std::getline(in, l);) {
        auto word = [&l](char k, double *v) {
            size_t at = l.find(std::string(" ") + k);
            return at != std::string::npos && std::sscanf(l.c_str() + at + 2, "%lf", v) == 1;
        };
        int g = l.rfind("G1 ", 0) == 0 ? 1 : l.find(" G2 ") != std::string::npos ? 2
                                        : l.find(" G3 ") != std::string::npos ? 3 : l.rfind("G0 ", 0) == 0 ? 0 : -1;
        double nx = x, ny = y, nz = z, i = 0, j = 0;
        if (g < 0 || !word('X', &nx) || !word('Y', &ny) || !word('Z', &nz))
            continue;
        if (g == 1 && nz < 0) {
            int k = std::max(1, (int)std::ceil(std::hypot(nx - x, ny - y) / step));
            for (int n = 0; n <= k; n++)
                out.push_back({x + (nx - x) * n / k, y + (ny - y) * n / k});
        } else if (g >= 2 && nz < 0 && word('I', &i) && word('J', &j)) {
            double cx = x + i, cy = y + j, r = std::hypot(i, j);
            double a0 = std::atan2(y - cy, x - cx), sw = std::atan2(ny - cy, nx - cx) - a0;
            while (g == 3 && sw <= 1e-9)
                sw += 2 * M_PI;
            while (g == 2 && sw >= -1e-9)
                sw -= 2 * M_PI;
            int k = std::max(2, (int)std::ceil(std::fabs(sw) * r / step));
            for (int n = 0; n <= k; n++)
                out.push_back({cx + r * std::cos(a0 + sw * n / k), cy + r * std::sin(a0 + sw * n / k)});
        }
        x = nx, y = ny, z = nz;
    }
    return out;
}

/* Distance from a point to the axis-parallel rectangle's edges. */
double rect_edge_dist(double x, double y, double x0, double y0, double x1, double y1)
{
    double dx = std::max({x0 - x, 0.0, x - x1}), dy = std::max({y0 - y, 0.0, y - y1});
    if (dx > 0 || dy > 0)
        return std::hypot(dx, dy);
    return std::min({x - x0, x1 - x, y - y0, y1 - y});
}


/* The tool records (code 7) of a motion file: their radii. */
std::vector<float> tool_radii(const mr_file &m)
{
    std::vector<float> r;
    for (const mr_rec &x : m.recs)
        if (x.code == 7)
            r.push_back(mr_f32(x.data, 4));
    return r;
}

/* The lines of two configuration texts that differ, as "old|new". */
std::vector<std::string> cfg_changed(const std::string &a, const std::string &b)
{
    std::istringstream x(a), y(b);
    std::vector<std::string> out;
    for (std::string l, m; std::getline(x, l);) {
        if (!std::getline(y, m))
            m = "<none>";
        if (l != m)
            out.push_back(l + "|" + m);
    }
    return out;
}

/* The lines of a posted program that carry moves and settings (no comment). */
std::string program_moves(const std::string &g)
{
    std::istringstream in(g);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.find('(') == std::string::npos)
            out += l + "\n";
    return out;
}

/* The status panel's pixels in a screenshot at 1024 x 768. */
std::vector<uint32_t> status_panel(const std::string &png)
{
    shot s;
    std::vector<uint32_t> out;
    if (!png_load(png, &s))
        return out;
    for (int y = 600; y < s.h; y++)
        for (int x = 0; x < 88 && x < s.w; x++)
            out.push_back(s.px[(size_t)y * (size_t)s.w + (size_t)x]);
    return out;
}

/* The job in a directory of its own, with its configuration: millimetres
** and the 2-axis machine set there, or the shipped one (inches, the lathe)
** with both switched by the menus while it runs, which keeps them for the
** next start. The current tools are the metric library's flat end mill 12
** and drill 6.5 (the TOOL line). */
void first_job(bool configured)
{
    const std::string bin = getenv("QX_BIN_DIR");
    program_scratch scratch("quirmex_firstjob", testing::TempDir());
    ASSERT_NE(scratch.dir, "");
    const std::string d = scratch.dir;
    /* the configuration in the job's directory, found there first: what the
    ** program keeps of its settings stays with this run */
    const std::string shipped = program_cfg_with(program_file(bin + "/quirmex.cfg"), "TOOL", "quirmex.tol 9 65 1 1 1 1");
    std::string cfg = shipped;
    if (configured)
        cfg = program_cfg_with(program_cfg_with(cfg, "UNITS", "M"), "NCDEFMODE", "2");
    ASSERT_NE(cfg, "");
    {
        std::ofstream(d + "quirmex.cfg") << cfg;
        std::ofstream(d + "plate.dxf") << plate_dxf();
    }
    /* where the picks fall once the drawing is read and fitted */
    const std::vector<vec3> world = {
        {40, 15, 0},     /* 0 the pocket's wall near its start */
        {50, 40, 0},     /* 1 the island */
        {30, 25, 0},     /* 2 the region between them */
        {40, 0, 0},      /* 3 the plate's outline */
        {-4, 40, 0},     /* 4 outside it */
        {8 + 3.175, 8, 0}, {112 + 3.175, 8, 0}, {112 + 3.175, 72, 0}, {8 + 3.175, 72, 0},   /* 5.. the holes */
    };
    std::string at_s = in_child([&] {
        std::vector<std::string> at;
        if (chdir(d.c_str()) != 0 || fitted_picks(d + "plate.dxf", world, &at) != 0)
            return std::string();
        std::string s;
        for (const std::string &a : at)
            s += a + "\n";
        return s;
    });
    std::vector<std::string> at;
    std::istringstream ats(at_s);
    for (std::string l; std::getline(ats, l);)
        at.push_back(l);
    ASSERT_EQ(at.size(), world.size()) << "the picks could not be mapped";

    std::vector<std::string> shots;
    auto shot = [&](const std::string &name) {
        shots.push_back(d + name + ".png");
        return "screenshot " + d + name + ".png\n";
    };
    /* a file dialog's answer follows the click or key that opens it */
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto pick = [&](int i) { return "click " + at[(size_t)i] + "\nwait 150\n"; };
    const std::string pocket = d + "pocket.inc", contour = d + "contour.inc", holes = d + "holes.inc";
    auto post = [&](const std::string &motion, const std::string &name) {
        return item(8) + "click 40 65\nfile " + motion + "\nwait 1000\n" + shot(name) + "key BackSpace\nwait 150\n";
    };
    std::string s =
        "wait 300\n" + shot("00_start") +
        /* System, Units: millimetres */
        (configured ? "" : "key s\nwait 150\n" + item(2) + shot("01_units") + "key escape\nwait 150\n") +
        /* File, DXF, Read */
        "key f\nwait 150\nkey d\nwait 150\nkey r\nfile " + d + "plate.dxf\nwait 500\n" + shot("02_dxf_report") +
        "key Return\nwait 200\nkey escape\nwait 150\n" +
        /* View, Fit */
        "key v\nwait 150\nkey f\nwait 300\n" + shot("03_fitted") + "key escape\nwait 150\n" +
        /* NC, the 2-axis machine */
        "key n\nwait 200\n" + (configured ? "" : item(10) + item(2)) + shot("04_two_axis") +
        /* the pocket: its wall and the island chained, the library's first
        ** tool, the pocket and feed pages as offered, the region picked */
        "key o\nwait 200\n" + pick(0) + item(10) + pick(1) + item(10) + shot("05_chained") + "click 40 285\nfile " +
        pocket + "\nwait 300\n" + shot("06_tool") + "key return\nwait 300\n" + shot("07_pocket_page") +
        "key return\nwait 300\n" + shot("08_feed_page") + "key return\nwait 300\n" + pick(2) + "wait 3000\n" +
        shot("09_pocket_done") + post(pocket, "10_pocket_posted") +
        /* the contour outside the plate */
        "key c\nwait 200\n" + pick(3) + item(10) + "click 40 285\nfile " + contour + "\nwait 300\n" +
        "key return\nwait 300\n" + shot("11_contour_page") + "key return\nwait 300\nkey return\nwait 300\n" +
        pick(4) + "wait 3000\n" + shot("12_contour_done") + post(contour, "13_contour_posted") +
        /* the holes, drilled as each is picked; Done, then Finish */
        "key d\nfile " + holes + "\nwait 300\n" + shot("14_drill_tool") + "key return\nwait 200\n" +
        "click 300 160\nwait 100\nkey a\nwait 100\n" +
        /* no line stands at the holes: the form's typed depth, 12 as offered */
        "click 300 122\nwait 100\nkey t\nwait 100\n" + shot("15_drill_page") + "key return\nwait 200\n" +
        "key return\nwait 300\n" + pick(5) + "wait 300\n" + pick(6) + "wait 300\n" + pick(7) + "wait 300\n" +
        pick(8) + "wait 300\n" + shot("16_holes_picked") + "click 40 285\nwait 300\n" + shot("17_drilling_menu") +
        "key f\nwait 300\n" + shot("18_drilled") + post(holes, "19_holes_posted") +
        /* File, Save as: the design's name; then Quit */
        "key escape\nwait 200\nkey f\nwait 150\nkey s\nfile " + d + "plate.dsn\nwait 500\n" +
        shot("20_saved") + "key escape\nwait 200\nkey q\nwait 300\n";
    std::ofstream(d + "job.txt") << s;
    auto run_in = [&](const std::string &where, const std::string &args) {
        std::string cmd = "cd '" + where + "' && '" + bin + "/quirmex' --headless --size=1024x768 " + args + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        int st = p ? pclose(p) : -1;
        return out + "\nstatus " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    };
    auto run = [&](const std::string &args) { return run_in(d, args); };
    std::string out = run("--script=" + d + "job.txt");
    std::ofstream(d + "job.out") << out;
    EXPECT_NE(out.find("\nstatus 0"), std::string::npos) << out;
    for (const std::string &p : shots) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p << "\n" << out;
    }

    /* each motion file whole, its tool in millimetres: the 12 end mill's
    ** 6 radius, the drill 6.5 (the holes') */
    mr_file m = mr_read(pocket), c = mr_read(contour), h = mr_read(holes);
    ASSERT_TRUE(m.ok) << out;
    ASSERT_TRUE(c.ok) << out;
    ASSERT_TRUE(h.ok) << out;
    for (const mr_file *f : {&m, &c, &h})
        EXPECT_EQ(mr_count(*f, 210), 0) << "no incomplete mark";
    EXPECT_EQ(tool_radii(m), std::vector<float>{6.0f});
    EXPECT_EQ(tool_radii(c), std::vector<float>{6.0f});
    EXPECT_GT(mr_count(m, 220), 2);
    EXPECT_EQ(mr_count(m, 222), mr_count(m, 220));
    EXPECT_GT(mr_count(c, 220), 0);
    EXPECT_EQ(mr_count(c, 222), mr_count(c, 220));
    std::vector<std::pair<float, float>> drilled;
    for (const mr_rec &r : h.recs)
        if (r.code == 82)
            drilled.push_back({mr_f32(r.data, 0), mr_f32(r.data, 4)});
    std::sort(drilled.begin(), drilled.end());
    std::vector<std::pair<float, float>> want = {{8, 8}, {8, 72}, {112, 8}, {112, 72}};
    EXPECT_EQ(drilled, want);
    EXPECT_EQ(mr_count(h, 81), 1);
    EXPECT_EQ(mr_count(h, 80), 1);

    /* each posted in millimetres with the tool's metric diameter */
    for (const auto &[name, dia] : {std::pair{"pocket", "12.0000"}, {"contour", "12.0000"}, {"holes", "6.5000"}}) {
        SCOPED_TRACE(name);
        std::string g = program_file(d + name + ".nc");
        EXPECT_NE(g.find("G21"), std::string::npos) << g.substr(0, 400) << out;
        EXPECT_EQ(g.find("G20"), std::string::npos);
        EXPECT_NE(g.find(std::string("(D") + dia + ")"), std::string::npos) << g.substr(0, 400);
    }

    /* the pocket's cut stays a tool radius off its wall and the island, and
    ** sweeps all the material a tool of that radius reaches (points of a
    ** 0.5 grid within the radius of a free centre: at least the radius off
    ** the walls); the contour's cut stays outside the plate, its last pass
    ** a radius off it */
    const double r = 6.0, tol = 1e-3;
    auto wall = [](double x, double y) {
        return std::min(rect_edge_dist(x, y, 20, 15, 100, 65), std::hypot(x - 60, y - 40) - 10);
    };
    /* the depths are millimetres both ways: the forms' lengths followed
    ** the switch of units, so no inch depth is cut as millimetres */
    {
        double deepest = 0;
        std::istringstream in(program_file(d + "pocket.nc"));
        for (std::string l; std::getline(in, l);) {
            size_t at = l.find(" Z");
            double z;
            if (at != std::string::npos && std::sscanf(l.c_str() + at + 2, "%lf", &z) == 1)
                deepest = std::min(deepest, z);
        }
        EXPECT_NEAR(deepest, -6.0, 1e-4) << "the form's millimetre depth, not .25 taken as millimetres";
    }
    std::vector<xy> pc = cut_points(program_file(d + "pocket.nc"), 0.1);
    ASSERT_GT(pc.size(), 100u);
    for (const xy &p : pc)
        ASSERT_GE(wall(p.x, p.y), r - tol) << p.x << "," << p.y;
    /* the cut's points by cells of the tool's radius */
    auto cell = [r](double v) { return (int)std::floor(v / r); };
    std::map<std::pair<int, int>, std::vector<xy>> cells;
    for (const xy &p : pc)
        cells[{cell(p.x), cell(p.y)}].push_back(p);
    int reachable = 0, left = 0;
    for (double x = 20.25; x < 100; x += 0.5)
        for (double y = 15.25; y < 65; y += 0.5) {
            if (wall(x, y) < 0)
                continue;
            bool free_near = false;
            for (double a = 0; a < 2 * M_PI && !free_near; a += M_PI / 36)
                for (double q = 0; q <= r - 0.25 && !free_near; q += 0.25)
                    free_near = wall(x + q * std::cos(a), y + q * std::sin(a)) >= r;
            if (!free_near)
                continue;
            reachable++;
            bool swept = false;
            for (int i = cell(x) - 1; i <= cell(x) + 1 && !swept; i++)
                for (int j = cell(y) - 1; j <= cell(y) + 1 && !swept; j++)
                    for (const xy &p : cells[{i, j}])
                        if ((swept = std::hypot(p.x - x, p.y - y) <= r + tol))
                            break;
            if (!swept && ++left <= 5)
                ADD_FAILURE() << "material left at " << x << "," << y;
        }
    EXPECT_GT(reachable, 1000);
    EXPECT_EQ(left, 0);
    std::vector<xy> cc = cut_points(program_file(d + "contour.nc"), 0.05);
    ASSERT_GT(cc.size(), 100u);
    double nearest = 1e9;
    for (const xy &p : cc) {
        ASSERT_FALSE(p.x > 0 && p.x < 120 && p.y > 0 && p.y < 80) << p.x << "," << p.y;
        nearest = std::min(nearest, rect_edge_dist(p.x, p.y, 0, 0, 120, 80));
    }
    EXPECT_NEAR(nearest, r, tol) << "the finish pass touches the plate";

    /* opened again by the program: the same design, units and machine */
    std::ofstream(d + "reopen.txt") << "wait 300\n" + shot("21_reopened") + "key n\nwait 200\n" +
                                           shot("22_reopened_nc") + "key escape\nwait 200\nkey q\nwait 300\n";
    std::string again = run("--script=" + d + "reopen.txt " + d + "plate.dsn");
    std::ofstream(d + "reopen.out") << again;
    EXPECT_NE(again.find("\nstatus 0"), std::string::npos) << again;
    std::string got = in_child([&] { return opened(d, d + "plate.dsn"); }), want_all = drawn();
    auto settings = [](const std::string &t) { return t.substr(0, t.find('\n', t.find('\n') + 1) + 1); };
    /* every line and circle on the level named after its layer */
    EXPECT_EQ(got.substr(std::min(got.size(), settings(got).size())), want_all.substr(settings(want_all).size()));
    /* units and machine type come from the configuration at each start;
    ** switched while running, they were kept there: the two values changed
    ** in their lines, comments and every other line as they were */
    EXPECT_EQ(settings(got), settings(want_all));
    std::vector<std::string> changed = cfg_changed(cfg, program_file(d + "quirmex.cfg"));
    if (configured) {
        EXPECT_TRUE(changed.empty()) << changed.front();
    } else {
        ASSERT_EQ(changed.size(), 2u);
        EXPECT_EQ(changed[0].substr(changed[0].find('|') + 1),
                  "UNITS         M          # I inch or M metric; tolerances below are inch values");
        EXPECT_EQ(changed[1].substr(changed[1].find('|') + 1),
                  "NCDEFMODE     2              # machine type at start: 0 wire EDM .. 5");
    }

    /* the next day with the shipped configuration (inches, the lathe): the
    ** design opens in its millimetres, the status panel shows what it did
    ** when the design was opened in millimetres, and the pocket cut again
    ** posts in G21 the same program */
    const std::string fresh = d + "fresh/";
    mkdir(fresh.c_str(), 0755);
    std::ofstream(fresh + "quirmex.cfg") << shipped;
    std::string reopened = in_child([&] { return opened(fresh, d + "plate.dsn"); });
    EXPECT_EQ(settings(reopened), "units mm\nmachine 1\n");
    const std::string pocket3 = d + "pocket3.inc";
    std::ofstream(d + "day3.txt") << "wait 300\n" + shot("30_fresh_opened") + "key n\nwait 200\n" + item(10) +
                                         item(2) + "key o\nwait 200\n" + pick(0) + item(10) + pick(1) + item(10) +
                                         "click 40 285\nfile " + pocket3 +
                                         "\nwait 300\nkey return\nwait 300\nkey return\nwait 300\nkey return\nwait 300\n" +
                                         pick(2) + "wait 3000\n" + post(pocket3, "31_fresh_posted") +
                                         "key escape\nwait 200\nkey q\nwait 300\n";
    std::string day3 = run_in(fresh, "--script=" + d + "day3.txt " + d + "plate.dsn");
    std::ofstream(d + "day3.out") << day3;
    EXPECT_NE(day3.find("\nstatus 0"), std::string::npos) << day3;
    std::vector<uint32_t> kept = status_panel(d + "21_reopened.png"), now = status_panel(d + "30_fresh_opened.png");
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept == now) << "the status panel as in millimetres the day before";
    std::string g1 = program_file(d + "pocket.nc"), g3 = program_file(d + "pocket3.nc");
    EXPECT_NE(g3.find("G21"), std::string::npos) << g3.substr(0, 400) << day3;
    EXPECT_EQ(program_moves(g3), program_moves(g1));
}

}  // namespace

TEST(FirstJob, DxfPlatePocketContourDrillPostSaveReopenInMillimetres)
{
    for (bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "millimetres and 2-axis configured" : "switched while running");
        first_job(configured);
    }
}
