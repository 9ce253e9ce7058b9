/*
** main.cpp -- the view commands in the program as its start-up leaves it,
** headless, keyed and clicked as a user would over a design of lines and
** arcs: the View menu's fit, a zoom window, rotation by a drag and by keys,
** a pan, previous and next, and the shading options form; then Create,
** Views, a view from three points, shown, and renamed in the view list.
** Every step writes a screenshot to look at; the test checks the view
** against matrices and offsets worked out here. Point entry is answered
** from a queue until the real one arrives.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "construct/menus.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/pick.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {
std::deque<vec3> points;
}

vec3 *pt_in_get(int)
{
    static vec3 p;
    if (points.empty())
        return nullptr;
    p = points.front();
    points.pop_front();
    return &p;
}

namespace {

constexpr int W = 1024, H = 768;
const char *DIR = "display_session";

std::string shot(const char *name) { return std::string("screenshot ") + DIR + "/" + name + "\n"; }

void rot_of(double r[9]) { std::memcpy(r, view_current()->rot, 9 * sizeof(double)); }

void turned(const double r[9], int k, double deg, double out[9])
{
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a), m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int i = (k + 1) % 3, j = (k + 2) % 3;
    m[3 * i + i] = c;
    m[3 * i + j] = -s;
    m[3 * j + i] = s;
    m[3 * j + j] = c;
    double t[9];
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++)
            t[3 * p + q] = r[3 * p] * m[q] + r[3 * p + 1] * m[3 + q] + r[3 * p + 2] * m[6 + q];
    std::memcpy(out, t, sizeof t);
}

void expect_rot(const double a[9], const double b[9])
{
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(a[i], b[i], 1e-9) << i;
}

int run_view_menu(const std::string &script)
{
    EXPECT_EQ(plat_script_text(script.c_str()), 0);
    return view_dyn_cmd();
}

std::string xy(double x, double y) { return std::to_string((int)x) + " " + std::to_string((int)y); }

/* When the view list comes up, click the name of view n and type a name. */
int rename_n;
int on_help_context(event *e)
{
    if (e->p[0] != 49 || !pick_list_top())
        return 0;
    const pick_list *l = pick_list_top();
    int row = -1;
    for (int i = 0; i < pick_table_count(); i++)
        if ((int)pick_table()[i].key == rename_n)
            row = i - l->first;
    if (row < 0)
        return 0;
    ipt cell = {l->left + 4 + 1 + 3, l->top + row}, px;
    panel_cell_to_pixel(&cell, &px);
    std::string s = "click " + xy(px.x + 3, px.y + 4) + "\nwait 20\n" + shot("11_rename_form.png") +
                    "text Spindle side\nkey return\nwait 20\n" + shot("12_renamed.png") +
                    "key d\nwait 20\n" + shot("13_list_done.png") + "key escape\nwait 20\n" + shot("14_views_left.png") + "key escape\nwait 20\n" + shot("15_create_left.png");
    rename_n = 0;
    (void)plat_script_text(s.c_str());
    return 0;
}

}  // namespace

TEST(Session, ViewCommandsKeyedAsAUserWould)
{
    ASSERT_EQ(program_up(W, H), 0);
    mkdir(DIR, 0755);
    vec3 a = {0, 0, 0}, b = {8, 0, 0}, c = {8, 5, 2}, d = {0, 5, 0};
    ent_new_line(&a, &b);
    ent_new_line(&b, &c);
    ent_new_line(&c, &d);
    arc_rec arc = {};
    arc.c = {4, 2.5, 0};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.r = 2;
    arc.sweep = 2 * M_PI;
    ent_new_arc(&arc);
    arc.c = {0, 2.5, 0};
    arc.n = {1, 0, 0};
    arc.s = {0, -1, 0};
    arc.r = 2.5;
    arc.sweep = M_PI;
    ent_new_arc(&arc);
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    const frect *fr = frect_main();

    /* fit: every end point lands inside the area */
    EXPECT_EQ(run_view_menu("wait 20\nkey f\nwait 20\n" + shot("01_fit.png") + "key escape\n"), 32);
    for (const vec3 &p : {a, b, c, d}) {
        double s[2];
        view_oracle(p, s);
        EXPECT_GE(s[0], fr->left);
        EXPECT_LE(s[0], fr->right);
        EXPECT_GE(s[1], fr->top);
        EXPECT_LE(s[1], fr->bottom);
    }

    /* a zoom window of two clicks: its centre goes to the area's centre */
    float z0 = view_current()->zoom;
    double ox = view_current()->off_x, oy = view_current()->off_y;
    double x0 = fr->cx - 80, y0 = fr->cy - 40, x1 = fr->cx + 40, y1 = fr->cy + 20;
    EXPECT_EQ(run_view_menu("click " + xy(x0, y0) + "\nmove " + xy(x1 - 5, y1 - 5) + "\nmove " + xy(x1, y1) +
                            "\nclick " + xy(x1, y1) + "\nwait 20\n" + shot("02_zoom_window.png") + "key escape\n"),
              32);
    double f = std::min((fr->width - 2) / (x1 - x0), (fr->height - 2) / (y1 - y0));
    EXPECT_NEAR(view_current()->zoom, z0 * f, z0 * f * 1e-5);
    EXPECT_NEAR(((x0 + x1) / 2 - ox) * f + view_current()->off_x, fr->left + fr->width / 2, 1.0);
    EXPECT_NEAR(((y0 + y1) / 2 - oy) * f + view_current()->off_y, fr->top + fr->height / 2, 1.0);

    /* rotation: a drag of 90 pixels to the right turns -90 degrees about Y */
    double r0[9], want[9], got[9];
    rot_of(r0);
    EXPECT_EQ(view_current()->number, 7);
    EXPECT_EQ(run_view_menu("key r\ndown " + xy(fr->cx, fr->cy) + " left\nmove " + xy(fr->cx + 90, fr->cy) +
                            "\nup " + xy(fr->cx + 90, fr->cy) + " left\nwait 20\n" + shot("03_rotate_drag.png") +
                            "key escape\n"),
              32);
    turned(r0, 1, -90, want);
    rot_of(got);
    expect_rot(got, want);
    EXPECT_EQ(view_current()->number, 0);
    EXPECT_EQ(stat_get_view(), 0);

    /* '+' five times, then left and up */
    rot_of(r0);
    EXPECT_EQ(run_view_menu("key r\ntext +++++\nkey left\nkey up\nwait 20\n" + shot("04_rotate_keys.png") +
                            "key escape\n"),
              32);
    turned(r0, 2, -25, want);
    turned(want, 1, 5, want);
    turned(want, 0, 5, want);
    rot_of(got);
    expect_rot(got, want);

    /* pan: a drag moves the offsets by its pixels */
    ox = view_current()->off_x;
    oy = view_current()->off_y;
    EXPECT_EQ(run_view_menu("key p\ndown " + xy(fr->cx, fr->cy) + " left\nmove " + xy(fr->cx + 40, fr->cy + 30) +
                            "\nup " + xy(fr->cx + 40, fr->cy + 30) + " left\nwait 20\n" + shot("05_pan.png") +
                            "key escape\n"),
              32);
    EXPECT_NEAR(view_current()->off_x - ox, 40, 1e-3);
    EXPECT_NEAR(view_current()->off_y - oy, 30, 1e-3);

    /* previous and next */
    view_rec panned = *view_current();
    EXPECT_EQ(run_view_menu("key v\nwait 20\n" + shot("06_previous.png") + "key escape\n"), 32);
    EXPECT_NE(std::memcmp(&panned, view_current(), sizeof panned), 0);
    EXPECT_EQ(run_view_menu("key n\nwait 20\n" + shot("07_next.png") + "key escape\n"), 32);
    EXPECT_EQ(view_current()->off_x, panned.off_x);
    EXPECT_EQ(view_current()->off_y, panned.off_y);

    /* item 8: the shading command and its options form, cancelled */
    EXPECT_EQ(run_view_menu("key s\nwait 20\nkey o\nwait 20\n" + shot("08_shade_options.png") +
                            "key escape\nwait 20\nkey back\nwait 20\nkey escape\n"),
              32);

    /* Create, Views, three points and an origin; number 42, shown; then the
       list, where the view is renamed */
    points = {{0, 0, 0}, {8, 0, 0}, {8, 5, 2}, {1, 1, 1}};
    rename_n = 42;
    hook_add(EVT_HELP_CONTEXT, 0, on_help_context);
    ASSERT_EQ(plat_script_text(("key v\nwait 20\n" + shot("09_views_menu.png") +
                                "key t\nwait 20\ntext 42\nkey return\nwait 20\nkey return\nwait 20\n" +
                                shot("10_new_view.png") + "key i\n")
                                   .c_str()),
              0);
    create_menu();
    hook_remove(EVT_HELP_CONTEXT, 0, on_help_context);
    const view_rec *v = view_stored_ptr(42);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, "Spindle side");
    EXPECT_EQ(view_current()->number, 42);
    vec3 ax[3];
    double r[9];
    std::memcpy(r, v->rot, sizeof r);
    for (int i = 0; i < 3; i++)
        view_get_axis(&ax[i], r, i);
    EXPECT_NEAR(ax[0].x, 1, 1e-12);
    EXPECT_NEAR(ax[2].z * ax[2].z + ax[2].y * ax[2].y, 1, 1e-12);
    db_clear_modified();        // leave without the question about saving
    app_shutdown();
    plat_shutdown();
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
