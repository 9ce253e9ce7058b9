/*
** main.cpp -- the program as its start-up leaves it, headless, with the
** shipped configuration and colour file: a design of every type displayed
** today, made by the store's creators, shown in standard views 1 (Top),
** 2 (Front) and 7 (Isometric), then with two entities highlighted. Each
** state is written as a screenshot to look at; the test checks the pixels
** where an independent projection puts the entities, their highlight
** partners and the axis triad.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"
#include "screen_read.h"

namespace {

constexpr int W = 1024, H = 768;

std::string shot_dir;


struct fixture_pts {
    vec3 line_mid, arc_mid, plist_mid, grid_mid, pvec_base, point;
    int32_t line, arc;
};

/* Every type displayed today, made as the commands make them. */
fixture_pts make_design()
{
    fixture_pts f;
    vec3 a = {0.5, 0.5, 0.0}, b = {6.5, 2.5, 3.0};
    f.line = ent_new_line(&a, &b);
    f.line_mid = {3.5, 1.5, 1.5};
    arc_rec arc = {};
    arc.c = {4, 5, 1};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.r = 2;
    arc.sweep = 3.0;
    f.arc = ent_new_arc(&arc);
    f.arc_mid = {4 + 2 * std::cos(1.5), 5 + 2 * std::sin(1.5), 1};
    vec3 pl[4] = {{7, 0.5, 0}, {8, 2, 1}, {9, 1, 2}, {10, 3, 2}};
    ent_new_polyline(std::span<const vec3>(pl, 4), 15);
    f.plist_mid = {8.5, 1.5, 1.5};
    /* a 3 x 3 grid of points, written and shown as a creator does */
    uint32_t off = ent_new_cur(ENT_POINT_GRID);
    uint16_t rc[2] = {3, 3};
    ent_put(off + 8, rc, 4);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double p[3] = {1.0 + j, 6.5 + i, 0.5 * i};
            ent_put(off + 12 + 24 * (uint32_t)(3 * i + j), p, 24);
        }
    db_set_end(off + 12 + 24 * 9);
    draw_entity(dl_build(off, DL_ONE, 0));
    f.grid_mid = {1.5, 7.5, 0.5};
    vec3 pv[2] = {{9, 6, 1}, {0.5, 0.7, 0.5}};
    ent_new_point_vector(pv);
    f.pvec_base = pv[0];
    f.point = {7.5, 8.5, 2};
    ent_new_point(&f.point);
    return f;
}

void shoot(const std::string &name)
{
    std::string path = shot_dir + "/" + name;
    ASSERT_EQ(plat_screenshot(path.c_str()), 0);
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
}

/* Pixels of palette entry c inside the axis-triad corner. */
int triad_pixels(int c)
{
    int r[4];
    view_get_rect(r);
    int d = std::min(std::max((r[2] - r[0]) >> 3, (r[3] - r[1]) >> 3), std::min(r[2] - r[0], r[3] - r[1]) >> 1);
    irect box = {r[0], r[3] - d, r[0] + d, r[3]};
    return fb_count(box, pal_rgb(c));
}

}  // namespace

/* The pixel width and height of a full circle drawn by the program
** brought up at w x h with the SCREENSIZE given, fitted into view 1; -1
** each when it could not be drawn. Run in a child process of its own: the
** start-up is made once per process, and this test comes first, while
** the parent has made none. */
std::pair<int, int> circle_extent(int w, int h, double screen_w, double screen_h)
{
    int fd[2];
    if (pipe(fd) != 0)
        return {-1, -1};
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        int out[2] = {-1, -1};
        if (program_up(w, h) == 0) {
            cfg_settings()->screen_w = screen_w;
            cfg_settings()->screen_h = screen_h;
            cfg_apply_screen_size();
            arc_rec arc = {};
            arc.c = {3, -2, 0};
            arc.n = {0, 0, 1};
            arc.s = {1, 0, 0};
            arc.r = 1.5;
            arc.sweep = 2 * M_PI;
            int32_t e = ent_new_arc(&arc);
            if (e >= 0 && view_select(1, view_current(), 1) == 1) {
                int ink = dl_rec((uint32_t)e)->colour & 15;
                view_extents(view_current());
                view_mark_stale();
                view_redraw(view_current(), 0);
                std::string shot = shot_dir + "/circle_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
                (void)!plat_screenshot(shot.c_str());
                int r[4];
                view_get_rect(r);
                int x0 = r[2], x1 = r[0], y0 = r[3], y1 = r[1];
                for (int y = r[1]; y <= r[3]; y++)
                    for (int x = r[0]; x <= r[2]; x++)
                        if (fb_pixel(x, y) == pal_rgb(ink)) {
                            x0 = std::min(x0, x);
                            x1 = std::max(x1, x);
                            y0 = std::min(y0, y);
                            y1 = std::max(y1, y);
                        }
                out[0] = x1 - x0;
                out[1] = y1 - y0;
            }
        }
        (void)!write(fd[1], out, sizeof out);
        _exit(0);
    }
    close(fd[1]);
    int got[2] = {-1, -1};
    if (pid < 0 || read(fd[0], got, sizeof got) != (ssize_t)sizeof got)
        got[0] = got[1] = -1;
    close(fd[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return {got[0], got[1]};
}

/* A full circle is drawn as wide as it is high on a window of any shape,
** whatever physical size SCREENSIZE gives the screen: the shipped 9.5 by
** 6.5 fits neither a 4:3 nor a 16:9 screen, and a height that does not fit
** must not stretch the drawing. The circle's pixels are measured, not
** projected. */
TEST(Program, CirclesAreRoundOnEveryScreenShape)
{
    struct {
        int    w, h;
        double screen_w, screen_h;
    } cases[] = {
        {640, 480, 9.5, 6.5}, {1024, 768, 9.5, 6.5}, {1920, 1080, 9.5, 6.5}, {800, 800, 12.5, 5}, {1280, 1024, 9.5, 0},
    };
    shot_dir = "display_program";
    mkdir(shot_dir.c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " SCREENSIZE " + std::to_string(c.screen_w) +
                     " " + std::to_string(c.screen_h));
        auto [wide, high] = circle_extent(c.w, c.h, c.screen_w, c.screen_h);
        ASSERT_GT(wide, c.h / 4);      /* drawn, and large: the fit fills the view */
        EXPECT_NEAR(wide, high, 2);
    }
}

TEST(Program, StandardViewsAndHighlightsOnScreen)
{
    ASSERT_EQ(program_up(W, H), 0);
    shot_dir = "display_program";
    mkdir(shot_dir.c_str(), 0755);
    fixture_pts f = make_design();
    ASSERT_GE(f.line, 0);
    ASSERT_GE(f.arc, 0);
    int ink = dl_rec((uint32_t)f.line)->colour & 15;
    struct { int n; const char *file; } views[] = {{1, "view1_top.png"}, {2, "view2_front.png"}, {7, "view7_iso.png"}};
    for (const auto &v : views) {
        SCOPED_TRACE(v.n);
        ASSERT_EQ(view_select(v.n, view_current(), 1), 1);
        EXPECT_EQ(view_current()->number, v.n);
        view_extents(view_current());
        view_mark_stale();
        EXPECT_EQ(view_redraw(view_current(), 0), 0u);
        view_store_update(view_current());
        shoot(v.file);
        EXPECT_TRUE(colour_near(f.line_mid, ink));
        EXPECT_TRUE(colour_near(f.arc_mid, ink));
        EXPECT_TRUE(colour_near(f.plist_mid, ink));
        EXPECT_TRUE(colour_near(f.pvec_base, ink));
        EXPECT_TRUE(colour_near(f.point, ink));
        if (v.n != 2) {                         // the grid's rows stand on edge in the front view
            EXPECT_TRUE(colour_near(f.grid_mid, ink));
        }
        EXPECT_GT(triad_pixels(col_get(10)), 10);
        EXPECT_GT(triad_pixels(col_get(9)), 5);
        EXPECT_EQ(triad_pixels(col_get(11)) > 0, v.n == 7);   // Y points away in the isometric view
    }
    hilite_entity(f.line);
    hilite_entity(f.arc);
    shoot("view7_highlight.png");
    int partner = hilite_partner(ink);
    EXPECT_TRUE(colour_near(f.line_mid, partner));
    EXPECT_TRUE(colour_near(f.arc_mid, partner));
    EXPECT_TRUE(colour_near(f.plist_mid, ink));
    /* a repaint keeps the highlight, and a second one draws the same bytes */
    int r[4];
    view_get_rect(r);
    event e = {EVT_REPAINT, {(uint32_t)r[0], (uint32_t)r[1], (uint32_t)r[2], (uint32_t)r[3], 0, 0}};
    evt_dispatch(&e);
    std::vector<uint32_t> once = fb_copy();
    EXPECT_TRUE(colour_near(f.line_mid, partner));
    EXPECT_TRUE(colour_near(f.arc_mid, partner));
    evt_dispatch(&e);
    EXPECT_EQ(fb_diff(fb_copy(), once), 0);
    hilite_clear_all();
    EXPECT_TRUE(colour_near(f.line_mid, ink));
    app_shutdown();
    plat_shutdown();
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
