/*
** status_test.cpp -- the status panel under the menu panel: its texts, rows
** drawn again only when their text changed, paging by the more row, and
** every row clicked by a user (through the platform's input script) while
** point entry waits, ending with a point snapped to the end of a line at
** Z 2 and a return to the main menu that switches the filter off.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry.h"

#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bevel.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "framework/form.h"
#include "framework/vin.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {

/* The pixels of the panel's row r: its text cells inside the box edges
** (the last row's bottom line is the box's inner edge). */
std::vector<uint32_t> row_pixels(int r)
{
    std::vector<uint32_t> v;
    ipt at;
    irect p;
    stat_panel_rect(&p);
    if (stat_panel_row(r, &at) != 0)
        return v;
    int right = p.x1 - bevel_margin() - bevel_width() - 1;
    for (int y = at.y; y < at.y + dd_cell_height() - 1; y++)
        for (int x = at.x; x <= right; x++)
            v.push_back(fb_pixel(x, y));
    return v;
}

std::vector<std::vector<uint32_t>> all_rows()
{
    std::vector<std::vector<uint32_t>> v;
    for (int r = 0; r < stat_panel_rows(); r++)
        v.push_back(row_pixels(r));
    return v;
}

/* Rows whose pixels differ between two captures. */
std::vector<int> changed(const std::vector<std::vector<uint32_t>> &a, const std::vector<std::vector<uint32_t>> &b)
{
    std::vector<int> c;
    for (size_t r = 0; r < a.size() && r < b.size(); r++)
        if (a[r] != b[r])
            c.push_back(static_cast<int>(r));
    return c;
}

std::string text(int i) { return stat_texts()->items[i]; }

/* The centre of status row r, for a script click. */
std::string row_xy(int r)
{
    ipt at;
    if (stat_panel_row(r, &at) != 0)
        return "-1 -1";
    return std::to_string(at.x + 10) + " " + std::to_string(at.y + dd_cell_height() / 2);
}

std::string world_xy(const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    return std::to_string(std::lround(s[0])) + " " + std::to_string(std::lround(s[1]));
}

}  // namespace

/* The panel sits at the bottom of the menu column and shows the eight
** fields as their messages format them. */
TEST_F(Program, StatusPanelShowsTheSettings)
{
    evt_drain();
    irect p, m;
    stat_panel_rect(&p);
    menu_panel_rect(&m);
    ASSERT_EQ(stat_panel_rows(), 8);
    EXPECT_EQ(p.y0, m.y1 + 1);
    EXPECT_EQ(p.y1, 768 - 1);
    char want[8][64];
    msg_format_n(want[0], 64, 425, cfg_settings()->color);
    msg_format_n(want[1], 64, 426, 1);
    msg_format_n(want[2], 64, 427, 0);
    msg_format_n(want[3], 64, 428, 0);
    msg_format_n(want[4], 64, 429, 0.0);
    msg_format_n(want[5], 64, 430, static_cast<double>(view_current()->zoom));
    msg_format_n(want[6], 64, 431, msg_get(421));
    msg_format_n(want[7], 64, 432, msg_get(423));
    for (int i = 0; i < 8; i++) {
        want[i][STAT_TEXT] = '\0';
        EXPECT_EQ(text(i), want[i]) << i;
        /* something is written on every row */
        std::vector<uint32_t> px = row_pixels(i);
        EXPECT_GT(std::count(px.begin(), px.end(), pal_rgb(col_get(COL_PANEL_TEXT))), 10) << i;
    }
    EXPECT_EQ(plat_screenshot("point_entry/status_panel.png"), 0);
}

/* Only rows whose text changed are drawn again, and only once asked. */
TEST_F(Program, OnlyChangedRowsAreDrawnAgain)
{
    struct Case {
        const char *name;
        void (*change)();
        std::vector<int> rows;
    } cases[] = {
        /* 0 */ {"depth put, not asked", [] { stat_put_depth(2.5); }, {}},
        /* 1 */ {"then asked", [] { stat_request_redraw(); }, {4}},
        /* 2 */ {"level", [] { stat_set_level(7); }, {3}},
        /* 3 */ {"the same level again", [] { stat_set_level(7); }, {}},
        /* 4 */ {"filter and mode", [] { stat_set_filter(1); stat_set_viewcoords(1); }, {6, 7}},
        /* 5 */ {"a long scale", [] { stat_set_scale(12345.678912); }, {5}},
    };
    evt_drain();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto before = all_rows();
        c.change();
        evt_drain();
        EXPECT_EQ(changed(before, all_rows()), c.rows);
    }
    /* a text longer than ten characters is cut to ten */
    char full[64];
    msg_format_n(full, sizeof full, 430, 12345.678912);
    ASSERT_GT(std::string(full).size(), 10u);
    EXPECT_EQ(text(5), std::string(full).substr(0, 10));
    stat_set_filter(0);
    stat_set_viewcoords(0);
}

/* A column with room for five rows shows four texts and the more row;
** clicking it shows texts 4 to 7, clicking again texts 0 to 3. */
TEST_F(Program, FiveRowsPageByTheMoreRow)
{
    evt_drain();
    stat_panel_draw();
    auto eight = all_rows();
    irect p;
    stat_panel_rect(&p);
    int inset = bevel_margin() + bevel_width(), rh = dd_cell_height();
    int h = 3 * (2 * inset + 5 * rh) + 2;
    irect column = {p.x0, 100, p.x1, 100 + h - 1};
    stat_panel_layout(&column);
    ASSERT_EQ(stat_panel_rows(), 5);
    irect q;
    stat_panel_rect(&q);
    EXPECT_EQ(q.y1, 100 + h - 1);
    EXPECT_EQ(q.y1 - q.y0 + 1, 2 * inset + 5 * rh);
    EXPECT_EQ(column.y1, q.y0 - 1);
    stat_panel_draw();
    auto strip_of = [&](int text_index) { return eight[text_index]; };
    auto page_shows = [&](int first) {
        for (int r = 0; r < 4; r++)
            EXPECT_EQ(row_pixels(r), strip_of(first + r)) << "row " << r;
    };
    page_shows(0);
    std::vector<uint32_t> more = row_pixels(4);
    auto click_row = [&](int r) {
        ipt a;
        ASSERT_EQ(stat_panel_row(r, &a), 0);
        event d = {EVT_LBUTTON_DOWN, {static_cast<uint32_t>(a.x + 5), static_cast<uint32_t>(a.y + 3), 0, 0, 0, 0}};
        evt_dispatch(&d);
        event u = d;
        u.type = EVT_LBUTTON_UP;
        evt_dispatch(&u);
    };
    click_row(4);
    EXPECT_EQ(stat_panel_page(), 4);
    page_shows(4);
    EXPECT_EQ(row_pixels(4), more);
    EXPECT_EQ(plat_screenshot("point_entry/status_page2.png"), 0);
    click_row(4);
    EXPECT_EQ(stat_panel_page(), 0);
    page_shows(0);
    /* a row clicked asks for its field's quick setting: page + row */
    click_row(4);
    qreset();
    click_row(1);
    event e;
    ASSERT_EQ(qpeek(&e), static_cast<uint32_t>(EVT_GMENU_ITEM));
    EXPECT_EQ(e.p[0], 5u);
}

/* A new user clicks every status row while a command asks for a point. */
TEST_F(Program, EveryRowClickedWhileAPointIsAsked)
{
    evt_drain();
    int rh = dd_cell_height(), sw = 2 * dd_char_width() + 3, sh = rh + 3;
    ipt chooser;
    dd_cell_to_pixel(20, 5, &chooser);
    std::string swatch4 = std::to_string(chooser.x + dd_char_width() + sw / 2) + " " +
                          std::to_string(chooser.y + rh / 2 + 4 * sh + sh / 2);
    std::string clear = "key end\nkey backspace x14\n";
    /* The scale typed below zooms the view: the clicks that follow it are
    ** placed in the view as it will be then. */
    double scale0 = view_current()->zoom;
    char typed_scale[32];
    std::snprintf(typed_scale, sizeof typed_scale, "%.4f", scale0 * 0.9);
    double scale1 = std::atof(typed_scale);
    zoom_set_scale(scale1);
    std::string at_end = world_xy(vec3{20, 7.8, 2}), at_point = world_xy(vec3{9.7, 0, 0});
    zoom_set_scale(scale0);
    std::string script =
        "click " + row_xy(0) + "\nwait 50\nclick " + swatch4 + "\nwait 50\n" +            /* colour 4 */
        "click " + row_xy(3) + "\nwait 50\n" + clear + "text 7\nkey return\nwait 50\n" + /* level 7 */
        "click " + row_xy(5) + "\nwait 50\n" + clear + "text " + typed_scale + "\nkey return\nwait 50\n" + /* scale */
        "click " + row_xy(6) + "\nwait 50\n" +                                           /* view coordinates */
        "click " + row_xy(6) + "\nwait 50\n" +                                           /* and back */
        "click " + row_xy(4) + "\nwait 50\nkey space\nkey return\nwait 50\n" +           /* depth from a point */
        "click " + at_end + "\nwait 50\n" +                          /* the end at Z 2 */
        "click " + row_xy(2) + "\nwait 50\n" + clear + "text 5\nkey return\nwait 50\n" + /* construction view 5 */
        "click " + row_xy(2) + "\nwait 50\n" + clear + "text 0\nkey return\nwait 50\n" + /* none again */
        "click " + row_xy(7) + "\nwait 50\nscreenshot point_entry/status_clicked.png\n" +
        "click " + at_point + "\nwait 50\n";                            /* a snapped point */
    ASSERT_EQ(plat_script_text(script.c_str()), 0);
    vec3 p{};
    ASSERT_EQ(pt_in_get2(0, PT_TAKE, &p), PT_GIVEN);
    EXPECT_TRUE(near3(p, vec3{10, 0, 0}));
    EXPECT_EQ(stat_get_color(), 4);
    EXPECT_EQ(stat_get_level(), 7);
    EXPECT_NEAR(stat_get_scale(), scale1, 1e-6);
    EXPECT_EQ(stat_get_viewcoords(), 0);
    EXPECT_EQ(stat_get_cview(), 0);
    EXPECT_EQ(text(4).substr(0, 3), "Z 2") << text(4);
    EXPECT_EQ(stat_get_filter(), 1);
    /* Esc in the point menu returns to the main menu: the filter reads off */
    ASSERT_EQ(plat_script_text("key escape\n"), 0);
    EXPECT_EQ(pt_in_get(0), nullptr);
    EXPECT_EQ(stat_get_filter(), 0);
    char off[64];
    msg_format_n(off, sizeof off, 432, msg_get(423));
    off[STAT_TEXT] = '\0';
    EXPECT_EQ(text(7), off);
}

/* A quick setting clicked while another runs is ignored. */
TEST_F(Program, QuickSettingsDoNotNest)
{
    evt_drain();
    /* the scale form is open; a click on the filter row meanwhile does nothing */
    std::string script = "click " + row_xy(5) + "\nwait 50\nclick " + row_xy(7) + "\nwait 50\nkey escape\nwait 50\n" +
                         "key escape\n";
    ASSERT_EQ(plat_script_text(script.c_str()), 0);
    vec3 p{};
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, &p), PT_ESCAPE);
    EXPECT_EQ(stat_get_filter(), 0);
}

/* With typed coordinates in the construction view (the front view here,
** turned 90 degrees about X), a typed point is mapped as a point, a typed
** offset and a typed vector only turned. */
TEST_F(Program, ViewCoordinatesTurnTypedValues)
{
    ASSERT_EQ(stat_get_cview(), 0);
    stat_apply_cview(2);
    ASSERT_EQ(stat_get_cview(), 2);
    stat_set_viewcoords(1);
    view_rec *cv = view_construction();
    cv->depth = 3;
    double rot[9];
    std::memcpy(rot, cv->rot, sizeof rot);
    vec3 ax[3];
    for (int i = 0; i < 3; i++)
        view_get_axis(&ax[i], rot, i);
    /* the front view: X stays X, its Y is world Z */
    ASSERT_TRUE(near3(ax[0], vec3{1, 0, 0}, 1e-12));
    ASSERT_TRUE(near3(ax[1], vec3{0, 0, 1}, 1e-12));

    /* an offset (0, 1, 0) from the end (5, 5, 0): only turned */
    choose(PT_RELATIVE);
    form_script.push_back({pt_in_xyz_form, FORM_ACCEPTED, "0", "1", "0", 0});
    click(vec3{5, 5.3, 0});
    vec3 *p = pt_in_get(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(near3(*p, vec3{5, 5, 1})) << p->x << " " << p->y << " " << p->z;

    /* a typed point goes through the whole mapping */
    keyed(0, 1, 0);
    p = pt_in_get(0);
    ASSERT_NE(p, nullptr);
    vec3 want;
    vec3 v{0, 1, 0};
    view_local_to_world(&v, &want, cv);
    EXPECT_TRUE(near3(*p, want));

    /* the Z-axis choice gives the construction view's Z axis in world */
    choose(0);
    form_script.push_back({vin_axis_form, FORM_ACCEPTED, nullptr, nullptr, nullptr, 2});
    ray r{};
    ASSERT_EQ(vin_get(0, &r), 1);
    EXPECT_TRUE(near3(r.d, ax[2], 1e-12));
    EXPECT_TRUE(near3(r.p, vec3{0, 0, 0}));
    stat_set_viewcoords(0);
    stat_apply_cview(0);
}

/* The view row's list makes the chosen view the one shown; the status
** field follows the view module. */
TEST_F(Program, ViewShownFromTheList)
{
    evt_drain();
    ASSERT_EQ(stat_get_view(), 1);
    std::string clear = "key end\nkey backspace x14\n";
    std::string script = "click " + row_xy(1) + "\nwait 50\n" + clear + "text 2\nkey return\nwait 50\n" +
                         "screenshot point_entry/status_front_view.png\nkey escape\n";
    ASSERT_EQ(plat_script_text(script.c_str()), 0);
    vec3 p{};
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, &p), PT_ESCAPE);
    EXPECT_EQ(stat_get_view(), 2);
    EXPECT_EQ(view_current()->number, 2);
    char want[64];
    msg_format_n(want, sizeof want, 426, 2);
    EXPECT_EQ(text(1), want);
}
