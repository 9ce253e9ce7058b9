/*
** session_test.cpp -- a new user's NC session, headless, with a screenshot at
** every step: a design made by the store's creators and saved (a rectangle
** with a round and a hexagonal island, a second region and an open
** polyline) is opened from the command line; the script picks NC, the 2-axis
** machine, the settings form (link distance in units, side step, region by
** region, nearest region next), a pocket chained by clicks with a region
** click whose passes are linked down where the links' bound allows, a
** contour outside the rectangle with two finish passes, entry and exit arcs
** and an approach with compensation, a chain cut with the tool right of the
** polyline, and the settings form again. The motion files are read back by
** the layout-table reader and checked against the design's own walls.
*/
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "toolpath/core/mread.h"

namespace {

constexpr int W = 1024, H = 768;

void make()
{
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(0, 0, 10, 0);
    line(10, 0, 10, 6);
    line(10, 6, 0, 6);
    line(0, 6, 0, 0);
    arc_rec a{};
    a.c = {3, 3, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = 2 * M_PI;
    a.r = 1;
    ent_new_arc(&a);
    for (int i = 0; i < 6; i++)
        line(7.5 + std::cos(M_PI / 3 * i), 3 + std::sin(M_PI / 3 * i), 7.5 + std::cos(M_PI / 3 * (i + 1)),
             3 + std::sin(M_PI / 3 * (i + 1)));
    line(12, 0, 16, 0);
    line(16, 0, 16, 4);
    line(16, 4, 12, 4);
    line(12, 4, 12, 0);
    line(0, 8, 5, 8);
    line(5, 8, 8, 10);
}

/* The moves of a motion file, read from the layout table: lines (and the
** compensation records, which move to their point) and arcs. */
struct mv {
    int code;
    double x0, y0, z0, x, y, z;
    double cx, cy, r, nz;
};
std::vector<mv> moves_of(const mr_file &f)
{
    std::vector<mv> out;
    double x = 0, y = 0, z = 1e9;
    for (const mr_rec &r : f.recs) {
        if ((r.code == 0 || r.code == 1 || r.code == 11 || (r.code >= 40 && r.code <= 42)) && r.words == 6) {
            mv m{r.code, x, y, z, mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8), 0, 0, 0, 0};
            out.push_back(m);
        } else if ((r.code == 2 || r.code == 3) && r.words == 20) {
            mv m{r.code, x, y, z, mr_f32(r.data, 24), mr_f32(r.data, 28), mr_f32(r.data, 32), mr_f32(r.data, 0),
                 mr_f32(r.data, 4), mr_f32(r.data, 36), mr_f32(r.data, 20)};
            out.push_back(m);
        } else {
            continue;
        }
        x = out.back().x, y = out.back().y, z = out.back().z;
    }
    return out;
}

struct sample {
    double x, y;
};

/* Points every step along the moves at the file's lowest level, arcs as arcs. */
std::vector<sample> cut_samples(const std::vector<mv> &ms, double step)
{
    double lo = 1e300;
    for (const mv &m : ms)
        lo = std::min(lo, m.z);
    std::vector<sample> s;
    for (const mv &m : ms) {
        if (m.code == 0 || std::fabs(m.z - lo) > 1e-4 || std::fabs(m.z0 - lo) > 1e-4)
            continue;
        if (m.code != 2 && m.code != 3) {
            int k = std::max(1, (int)std::ceil(std::hypot(m.x - m.x0, m.y - m.y0) / step));
            for (int i = 0; i <= k; i++)
                s.push_back({m.x0 + (m.x - m.x0) * i / k, m.y0 + (m.y - m.y0) * i / k});
            continue;
        }
        double a0 = std::atan2(m.y0 - m.cy, m.x0 - m.cx), sw = std::atan2(m.y - m.cy, m.x - m.cx) - a0;
        if ((m.code == 3) == (m.nz > 0)) {
            while (sw <= 1e-9)
                sw += 2 * M_PI;
        } else {
            while (sw >= -1e-9)
                sw -= 2 * M_PI;
        }
        int k = std::max(2, (int)std::ceil(std::fabs(sw) * m.r / step));
        for (int i = 0; i <= k; i++)
            s.push_back({m.cx + m.r * std::cos(a0 + sw * i / k), m.cy + m.r * std::sin(a0 + sw * i / k)});
    }
    return s;
}

double seg_dist(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay, t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

double rect_dist(double x, double y, double x0, double y0, double x1, double y1)
{
    return std::min({seg_dist(x, y, x0, y0, x1, y0), seg_dist(x, y, x1, y0, x1, y1), seg_dist(x, y, x1, y1, x0, y1),
                     seg_dist(x, y, x0, y1, x0, y0)});
}

/* The walls of the pocket's two regions: the rectangle with its round and
** hexagonal islands, and the square. */
double pocket_wall_dist(double x, double y)
{
    double d = std::min({rect_dist(x, y, 0, 0, 10, 6), std::fabs(std::hypot(x - 3, y - 3) - 1),
                         rect_dist(x, y, 12, 0, 16, 4)});
    for (int i = 0; i < 6; i++)
        d = std::min(d, seg_dist(x, y, 7.5 + std::cos(M_PI / 3 * i), 3 + std::sin(M_PI / 3 * i),
                                 7.5 + std::cos(M_PI / 3 * (i + 1)), 3 + std::sin(M_PI / 3 * (i + 1))));
    return d;
}
bool in_hexagon(double x, double y)
{
    for (int i = 0; i < 6; i++) {
        double ax = 7.5 + std::cos(M_PI / 3 * i), ay = 3 + std::sin(M_PI / 3 * i);
        double bx = 7.5 + std::cos(M_PI / 3 * (i + 1)), by = 3 + std::sin(M_PI / 3 * (i + 1));
        if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0)
            return false;
    }
    return true;
}

/* Material the tool can reach and leaves: points of a grid of 0.05 within
** r of a centre the tool can take (one at least r off every wall: the
** pocket's opening) that no sampled position of the path comes within r of. */
int uncovered(const std::vector<sample> &cut, double r)
{
    const double h = 0.05;
    const int nx = 330, ny = 130;
    auto idx = [&](double v) { return (int)std::floor(v / h); };
    std::vector<std::vector<sample>> cells((size_t)nx * ny);
    for (const sample &p : cut)
        if (idx(p.x) >= 0 && idx(p.x) < nx && idx(p.y) >= 0 && idx(p.y) < ny)
            cells[(size_t)idx(p.y) * nx + (size_t)idx(p.x)].push_back(p);
    std::vector<char> open((size_t)nx * ny, 0);
    const int k = (int)std::ceil(r / h);
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            double x = (i + 0.5) * h, y = (j + 0.5) * h;
            bool inside = (x < 10 && y < 6 && std::hypot(x - 3, y - 3) > 1 && !in_hexagon(x, y)) ||
                          (x > 12 && x < 16 && y < 4);
            if (!inside || pocket_wall_dist(x, y) < r + 0.002)
                continue;
            /* the cells wholly within the tool's reach from this centre */
            for (int dj = -k; dj <= k; dj++)
                for (int di = -k; di <= k; di++)
                    if (std::hypot(di * h, dj * h) <= r - h && i + di >= 0 && i + di < nx && j + dj >= 0 && j + dj < ny)
                        open[(size_t)(j + dj) * nx + (size_t)(i + di)] = 1;
        }
    int n = 0;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            if (!open[(size_t)j * nx + (size_t)i])
                continue;
            double x = (i + 0.5) * h, y = (j + 0.5) * h;
            bool swept = false;
            for (int dj = -k - 1; dj <= k + 1 && !swept; dj++)
                for (int di = -k - 1; di <= k + 1 && !swept; di++) {
                    if (i + di < 0 || i + di >= nx || j + dj < 0 || j + dj >= ny)
                        continue;
                    for (const sample &p : cells[(size_t)(j + dj) * nx + (size_t)(i + di)])
                        if (std::hypot(p.x - x, p.y - y) <= r + 0.002) {
                            swept = true;
                            break;
                        }
                }
            n += !swept;
        }
    return n;
}

/* How each pass of a motion file is entered: from the clearance (a move
** above the top, z 0), or at depth by a link from where the pass before
** ended; the link's ends and length, and where each pass ends. */
struct entry {
    bool cleared;
    double x0, y0, x1, y1, len;   /* the link: from the last pass's end to this pass's start */
};
std::vector<entry> entries_of(const mr_file &f)
{
    std::vector<entry> out;
    double x = 0, y = 0, z = 1e9, ex = 0, ey = 0;
    entry cur{false, 0, 0, 0, 0, 0};
    for (const mr_rec &r : f.recs) {
        if (r.code == 220) {
            ex = x, ey = y;
            cur = {false, ex, ey, ex, ey, 0};
            continue;
        }
        if (r.code == 222) {
            cur.x1 = x, cur.y1 = y;
            out.push_back(cur);
            continue;
        }
        if ((r.code == 0 || r.code == 1 || r.code == 11) && r.words == 6) {
            double nx = mr_f32(r.data, 0), ny = mr_f32(r.data, 4), nz = mr_f32(r.data, 8);
            cur.cleared |= nz > 0;
            cur.len += std::hypot(nx - x, ny - y);
            x = nx, y = ny, z = nz;
        } else if ((r.code == 2 || r.code == 3) && r.words == 20) {
            x = mr_f32(r.data, 24), y = mr_f32(r.data, 28), z = mr_f32(r.data, 32);
        }
    }
    (void)z;
    return out;
}

}  // namespace

TEST(PocketSession, PocketContourChainCutAndSettings)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_pocket/";
    mkdir(d.c_str(), 0755);
    make();
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "pocket.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto pick = [&](vec3 p) { return "click " + program_at(p) + "\nwait 150\n"; };
    std::string pocket = d + "pocket.nc", contour = d + "contour.nc", chaincut = d + "chaincut.nc";
    std::remove(pocket.c_str());
    std::remove(contour.c_str());
    std::remove(chaincut.c_str());
    /* a field's value edited from its first column, a choice moved on one
    ** option, a choice given by a letter of its option */
    auto edit = [](const char *at, const char *text) {
        return std::string("click ") + at + "\nwait 100\ntext " + text + "\nkey tab\nwait 100\n";
    };
    auto next = [](const char *at, int times) {
        std::string r = std::string("click ") + at + "\nwait 100\n";
        for (int i = 0; i < times; i++)
            r += "key space\n";
        return r + "wait 100\n";
    };
    std::string s = "wait 300\n" + shot("p00_opened.png") +
        /* NC, machine 2-axis */
        "key n\nwait 200\n" + shot("p01_cut_menu.png") + item(10) + shot("p02_machine.png") + item(2) +
        shot("p03_two_axis.png") +
        /* the settings: the link distance in units (0.5, over the side
        ** step), side rough step 0.8 tool radii, region by region, regions
        ** nearest next */
        "key s\nwait 300\n" + "click 380 84\nwait 100\nkey u\nwait 100\n" + edit("250 160", ".8") +
        next("300 350", 1) + next("300 426", 1) +
        shot("s01_settings.png") + "click 386 456\nwait 300\n" +
        /* pocket: the rectangle, both islands and the second region, each
        ** followed from a pick near its start */
        "key o\nwait 200\n" + shot("p04_chain_pocket.png") + pick({0.4, 0, 0}) + item(10) + pick({3, 2, 0}) +
        item(10) + pick({8.5, 3.2, 0}) + item(10) + pick({12.4, 0, 0}) + item(10) + shot("p05_chained.png") +
        "click 40 285\nfile " + pocket + "\nwait 300\n" +
        shot("p07_tool_chooser.png") + "key return\nwait 300\n" + shot("p08_pocket_dialog.png") +
        "key return\nwait 300\n" + shot("p09_feed_page.png") + "key return\nwait 300\n" +
        shot("p10_region_prompt.png") + pick({1, 1, 0}) + "wait 3000\n" +
        shot("p11_pocket_done.png") +
        /* contour outside the rectangle: right side, two finish passes,
        ** approach with compensation, entry and exit arcs (the fifth
        ** entry of each list), a click outside the rectangle */
        "key c\nwait 200\n" + pick({0.4, 0, 0}) + item(10) + "click 40 285\nfile " + contour + "\nwait 300\n" +
        "key return\nwait 300\n" + "click 300 160\nkey r\nwait 100\n" + edit("474 179", "2") +
        next("500 84", 2) + "click 308 295\nwait 300\n" + "key space\nkey space\nkey space\nkey space\nwait 100\n" +
        shot("c01_entry_form.png") + "click 371 190\nwait 300\n" + "click 308 333\nwait 300\n" +
        "key space\nkey space\nkey space\nkey space\nwait 100\nclick 371 190\nwait 300\n" +
        shot("c02_contour_dialog.png") + "key return\nwait 300\n" + shot("c03_feed_page.png") +
        "key return\nwait 300\n" + shot("c04_region_prompt.png") + pick({-0.4, -0.4, 0}) + "wait 3000\n" +
        shot("c05_contour_done.png") +
        /* chain cut along the open polyline, the tool at its right */
        "key h\nwait 200\n" + pick({0.4, 8, 0}) + "click 40 285\nfile " + chaincut + "\nwait 300\n" +
        "key return\nwait 300\n" + "click 300 160\nkey r\nwait 100\n" + shot("h01_chain_cut_dialog.png") +
        "key return\nwait 300\nkey return\nwait 2000\n" +
        shot("h02_chain_cut_done.png") +
        /* the settings form again, as left, and closed */
        "key s\nwait 300\n" + shot("s02_settings.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "session.txt";
    FILE *sf = fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    fputs(s.c_str(), sf);
    fclose(sf);
    std::string out = program_run("--script=" + script + " --screenshot=" + d + "end.png " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << out;
    auto count = [](const mr_file &f, int code) {
        return std::count_if(f.recs.begin(), f.recs.end(), [&](const mr_rec &r) { return r.code == code; });
    };

    /* the pocket: the operation's head records, every pass with its
    ** approach (222) and its end (220), no incomplete mark; at depth no
    ** sampled move leaves the pocket or comes nearer to a wall than the
    ** tool radius (tool 1, 0.25), and all the material a tool of that
    ** radius can reach is swept (side step 0.8 of the radius) */
    mr_file m = mr_read(pocket);
    ASSERT_TRUE(m.ok) << out;
    std::vector<int> head;
    for (const mr_rec &r : m.recs)
        if (r.code != 221 && r.code != 210 && head.size() < 5)
            head.push_back(r.code);
    EXPECT_EQ(head, (std::vector<int>{206, 7, 201, 204, 205}));
    EXPECT_GT(count(m, 220), 3);
    EXPECT_EQ(count(m, 222), count(m, 220));
    EXPECT_EQ(count(m, 210), 0) << "no incomplete mark";
    std::vector<sample> cut = cut_samples(moves_of(m), 0.01);
    ASSERT_GT(cut.size(), 1000u);
    for (const sample &p : cut) {
        bool first = p.x < 11;
        EXPECT_TRUE(first ? p.x > 0 && p.x < 10 && p.y > 0 && p.y < 6 && std::hypot(p.x - 3, p.y - 3) > 1
                          : p.x > 12 && p.x < 16 && p.y > 0 && p.y < 4)
            << p.x << "," << p.y;
        EXPECT_GE(pocket_wall_dist(p.x, p.y), 0.25 - 0.001) << p.x << "," << p.y;
    }
    EXPECT_EQ(uncovered(cut, 0.25), 0);
    /* the pocket's passes are linked down wherever the links' bound allows:
    ** a link no longer than its ends' distances from the walls differ
    ** (plus the pass tolerances), a climb only where it would be longer;
    ** the clearance once for each of the two regions and two islands,
    ** once more for a piece of the rectangle's offsets that the clean-up
    ** leaves open by the hexagon */
    std::vector<entry> ins = entries_of(m);
    ASSERT_EQ(ins.size(), (size_t)count(m, 220));
    int climbs = 1;
    for (size_t i = 1; i < ins.size(); i++) {
        const entry &e = ins[i];
        double bound = std::fabs(pocket_wall_dist(e.x1, e.y1) - pocket_wall_dist(e.x0, e.y0));
        double gap = std::hypot(e.x1 - e.x0, e.y1 - e.y0);
        climbs += e.cleared;
        if (!e.cleared) {
            EXPECT_LE(e.len, bound + 0.003) << "pass " << i << " at " << e.x1 << "," << e.y1;
        } else {
            EXPECT_GT(gap, bound + 5e-5) << "a climb where a link may stay down: pass " << i;
        }
    }
    EXPECT_GE(climbs, 4);
    EXPECT_LE(climbs, 5);

    /* the contour: five passes (stock, two finish steps of 0.013, two rough
    ** steps of 0.2 within the total width of 0.5),
    ** each entered from its approach point with compensation right (42)
    ** and a lead arc of radius 0.1, left by a lead arc and compensation off
    ** (40); nothing inside the rectangle or nearer than the tool radius */
    mr_file c = mr_read(contour);
    ASSERT_TRUE(c.ok) << out;
    EXPECT_EQ(count(c, 220), 5);
    EXPECT_EQ(count(c, 222), 5);
    EXPECT_EQ(count(c, 42), 5);
    EXPECT_EQ(count(c, 40), 5);
    EXPECT_EQ(count(c, 41), 0);
    for (size_t i = 0; i + 2 < c.recs.size(); i++) {
        if (c.recs[i].code == 222) {
            EXPECT_EQ(c.recs[i + 1].code, 42);
            EXPECT_TRUE(c.recs[i + 2].code == 2 || c.recs[i + 2].code == 3);
            EXPECT_NEAR(mr_f32(c.recs[i + 2].data, 36), 0.1, 1e-6) << "the entry arc";
        }
        if (c.recs[i + 2].code == 220) {
            EXPECT_EQ(c.recs[i + 1].code, 40);
            EXPECT_TRUE(c.recs[i].code == 2 || c.recs[i].code == 3);
            EXPECT_NEAR(mr_f32(c.recs[i].data, 36), 0.1, 1e-6) << "the exit arc";
        }
    }
    std::vector<sample> round = cut_samples(moves_of(c), 0.001);
    ASSERT_GT(round.size(), 1000u);
    for (const sample &p : round) {
        EXPECT_FALSE(p.x > 0 && p.x < 10 && p.y > 0 && p.y < 6) << p.x << "," << p.y;
        EXPECT_GE(rect_dist(p.x, p.y, 0, 0, 10, 6), 0.25 - 0.001) << p.x << "," << p.y;
    }

    /* the chain cut: a whole file with its tool record; the tool positions
    ** it feeds through lie the tool radius to the right of the polyline,
    ** to its far end */
    mr_file h = mr_read(chaincut);
    ASSERT_TRUE(h.ok) << out;
    EXPECT_EQ(count(h, 7), 1);
    EXPECT_EQ(count(h, 210), 0);
    int feeds = 0, right = 0, far_end = 0;
    for (const mv &p : moves_of(h)) {
        if (p.code != 1)
            continue;
        feeds++;
        double d0 = seg_dist(p.x, p.y, 0, 8, 5, 8), d1 = seg_dist(p.x, p.y, 5, 8, 8, 10);
        EXPECT_NEAR(std::min(d0, d1), 0.25, 0.001) << p.x << "," << p.y;
        /* right of the first segment is below it, of the second below-right */
        right += d0 <= d1 ? p.y < 8 : (3 * (p.y - 8) - 2 * (p.x - 5)) < 0;
        far_end += std::hypot(p.x - 8 - 0.25 * 2 / std::sqrt(13.0), p.y - 10 + 0.25 * 3 / std::sqrt(13.0)) < 0.002;
    }
    EXPECT_GE(feeds, 2) << out;
    EXPECT_EQ(right, feeds);
    EXPECT_EQ(far_end, 1);
    app_shutdown();
    plat_shutdown();
}

/* An island standing on the wall, drawn as lines: the wall chained from a
** click on it, the island from a click on its bottom edge where that lies
** on the wall's line, each followed by Done. The pocket keeps the tool out
** of the island: no cutting move comes nearer to it than the tool radius. */
TEST(PocketSession, AnIslandOnTheWallPickedOnItsSharedEdge)
{
    ASSERT_EQ(program_up(W, H), 0);
    std::string d = testing::TempDir() + "quirmex_wall_island/";
    mkdir(d.c_str(), 0755);
    auto line = [](double ax, double ay, double bx, double by) {
        vec3 a{ax, ay, 0}, b{bx, by, 0};
        ent_new_line(&a, &b);
    };
    line(0, 0, 10, 0);
    line(10, 0, 10, 6);
    line(10, 6, 0, 6);
    line(0, 6, 0, 0);
    line(4, 0, 6, 0);
    line(6, 0, 6, 2);
    line(6, 2, 4, 2);
    line(4, 2, 4, 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "wall.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto pick = [&](vec3 p) { return "click " + program_at(p) + "\nwait 150\n"; };
    std::string pocket = d + "pocket.nc";
    std::remove(pocket.c_str());
    std::string s = "wait 300\nkey n\nwait 200\n" + item(10) + item(2) + "key o\nwait 200\n" + pick({3, 0, 0}) +
                    item(10) + pick({4.6, 0, 0}) + shot("w01_island_picked.png") + item(10) +
                    shot("w02_chained.png") + "click 40 285\nfile " + pocket + "\nwait 300\n" +
                    "key return\nwait 300\nkey return\nwait 300\nkey return\nwait 3000\n" +
                    shot("w03_pocket_done.png") + "key escape\nwait 200\nkey escape\nwait 200\n";
    std::string script = d + "session.txt";
    FILE *sf = fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    fputs(s.c_str(), sf);
    fclose(sf);
    std::string out = program_run("--script=" + script + " --screenshot=" + d + "end.png " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << out;
    EXPECT_EQ(out.find("cannot be chained"), std::string::npos) << out;
    mr_file m = mr_read(pocket);
    ASSERT_TRUE(m.ok) << out;
    std::vector<sample> cut = cut_samples(moves_of(m), 0.01);
    ASSERT_GT(cut.size(), 1000u) << out;
    size_t in_island = 0, near_island = 0;
    for (const sample &p : cut) {
        in_island += p.x > 4 && p.x < 6 && p.y < 2;
        near_island += rect_dist(p.x, p.y, 4, 0, 6, 2) < 0.25 - 0.001;
    }
    EXPECT_EQ(in_island, 0u);
    EXPECT_EQ(near_island, 0u);
    app_shutdown();
    plat_shutdown();
}
