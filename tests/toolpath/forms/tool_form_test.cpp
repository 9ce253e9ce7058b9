/*
** tool_form_test.cpp -- the tool and feed dialog over the real forms and the
** shipped tool and material libraries: the pages a mode word shows, Esc on
** either page, the refused negative dimension 4, the library link an edit
** keeps or breaks, the speed a new tool gets from the material, and the
** material list.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/menu/ui.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/tool_form.h"
#include "toolpath/toolinfo.h"

#include "shipped_library.h"

namespace {

void put(char *dst, size_t size, const char *s)
{
    /* the field keeps what fits, as typing into it would */
    size_t n = std::min(std::strlen(s), size - 1);
    std::memcpy(dst, s, n);
    dst[n] = '\0';
}

}  // namespace

/* Which pages a run shows and how it ends, by mode and keys. Each page is
** left with Return (accept) or Escape; a message box with Return. */
TEST_F(Ui, ToolFormPagesByModeAndKeys)
{
    use_shipped_libraries();
    struct {
        int no;
        int mode;
        double dim4;            /* typed into the dimension-4 text before the run */
        const char *script;
        int result;
    } cases[] = {
        {1, 0x4000, 0, "key escape\n", -1},
        {2, 0x4000, 0, "key return\nkey return\n", 0},
        /* Esc on the feed page goes back to the first page */
        {3, 0x4000, 0, "key return\nkey escape\nkey escape\n", -1},
        {4, 0x4000, 0, "key return\nkey escape\nkey return\nkey return\n", 0},
        /* first page only: the second Return would be left over */
        {5, 0x4004, 0, "key return\n", 0},
        /* a negative dimension 4 is refused (message box), page 1 again */
        {6, 0x4044, -0.5, "key return\nkey return\nkey escape\n", -1},
        {7, 0x4004, -0.5, "key return\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        ASSERT_EQ(tlib_select(TLIB_MILL, 3), 0);
        char d4[16];
        std::snprintf(d4, sizeof d4, "%.4f", c.dim4);
        put(cut_params.dim4, sizeof cut_params.dim4, d4);
        ui_script(paced(c.script).c_str());
        EXPECT_EQ(tool_form_run(TLIB_MILL, c.mode, first_page, second_page), c.result);
        EXPECT_EQ(form_open_count(), 0);
        if (c.result == 0) {
            EXPECT_NEAR(+tool_cur.dim4_rel, c.dim4, 1e-9);
            EXPECT_NEAR(+tool_cur.dim4, c.dim4 + tool_cur.corner_radius, 1e-9);
        }
    }
}

/* Taking the first page into the tool: the radius edited by less than the
** margin keeps the library entry, by more detaches the tool; the radius is
** never below the corner radius. */
TEST_F(Ui, ToolFormTakesTheFirstPage)
{
    use_shipped_libraries();
    struct {
        int no;
        double radius_delta, corner;    /* corner < 0: the tool's own */
        bool attached;
    } cases[] = {
        {1, 0.00003, -1, true},
        {2, -0.00003, -1, true},
        {3, 0.0002, -1, false},
        {4, 0, 10.0, false},            /* corner above the radius raises it */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        ASSERT_EQ(tlib_select(TLIB_MILL, 3), 0);
        double r = tool_cur.radius, own = tool_cur.corner_radius;
        double corner = c.corner < 0 ? own : c.corner;
        char t[32];
        std::snprintf(t, sizeof t, "%.6f", r + c.radius_delta);
        put(cut_params.radius, sizeof cut_params.radius, t);
        std::snprintf(t, sizeof t, "%.6f", corner);
        put(cut_params.corner_radius, sizeof cut_params.corner_radius, t);
        put(cut_params.dim4, sizeof cut_params.dim4, "0");
        ui_script(paced("key return\n").c_str());
        ASSERT_EQ(tool_form_run(TLIB_MILL, 0x4004, first_page, second_page), 0);
        EXPECT_EQ(tlib_cur_get(TLIB_MILL) == 3, c.attached);
        EXPECT_EQ(std::atoi(cut_params.tool_number), c.attached ? 3 : 0);
        EXPECT_NEAR(+tool_cur.radius, std::max(r + c.radius_delta, corner), 1e-6);
        EXPECT_NEAR(+tool_cur.flat_radius, tool_cur.radius - tool_cur.corner_radius, 1e-9);
    }
}

/* A tool new to the feed page gets the material's speed: the spindle text
** is the surface speed over the cutter's circumference, computed here from
** the library line itself. The same tool again keeps the typed speed, and
** a typed speed is no longer the material's (material 0). */
TEST_F(Ui, FeedPageRecomputesForANewTool)
{
    use_shipped_libraries();
    struct {
        int tool;
        bool fresh;
    } cases[] = {{5, true}, {3, true}, {3, false}};
    for (const auto &c : cases) {
        int tool = c.tool;
        SCOPED_TRACE(tool * 10 + c.fresh);
        ASSERT_EQ(tlib_select(TLIB_MILL, tool), 0);
        ASSERT_EQ(mat_select(3), 0);           /* mild steel */
        put(cut_params.spindle, sizeof cut_params.spindle, "1");
        std::string shot = bin_file("../tests/feed_page.png");
        ui_script(paced("key return\nwait 100\nscreenshot " + shot + "\nkey return\n").c_str());
        ASSERT_EQ(tool_form_run(TLIB_MILL, 0x4000, first_page, second_page), 0);
        /* the library's pair for the tool's column */
        int n, slot;
        char name[MAT_LINE], text[MAT_LINE];
        double v, f;
        ASSERT_EQ(mat_load(&n), 0);
        ASSERT_EQ(mat_find_number(3, &slot), 0);
        ASSERT_EQ(mat_read_line(text, sizeof text, slot), 0);
        ASSERT_EQ(mat_parse(text, &n, name, &v, &f), 0);
        mat_close();
        double d = 2 * tool_cur.radius;
        double rpm = std::trunc(v * (units_is_metric() ? 1000 : 12) / (M_PI * d));
        if (c.fresh) {
            EXPECT_NEAR(std::atof(cut_params.spindle), std::min(std::max(rpm, 1.0), 50000.0), 1.0);
            EXPECT_STREQ(cut_params.material, "3");
            /* a mill is fed per minute unless the user says otherwise: the
            ** feed is teeth x rpm x feed per tooth, in two decimals */
            EXPECT_EQ(cut_params.tool_option, 0);
            double feed = std::clamp(tool_cur.teeth * std::trunc(std::min(std::max(rpm, 1.0), 50000.0)) *
                                         tool_cur.chip_factor * f,
                                     0.5, 500.0);
            char want[16];
            std::snprintf(want, sizeof want, "%.2f", feed);
            EXPECT_STREQ(cut_params.feed, want);
        } else {
            EXPECT_STREQ(cut_params.spindle, "1");
            EXPECT_STREQ(cut_params.material, "0");
        }
    }
}

/* The material list: a typed number that names a material chooses it; one
** that does not flashes and asks again; Esc keeps the material. */
TEST_F(Ui, MaterialListChoosesByNumber)
{
    use_shipped_libraries();
    struct {
        int no;
        const char *script;
        int result, material;
    } cases[] = {
        {1, "text 2\nkey return\n", 0, 2},
        {2, "text 77\nkey return\nwait 1500\ntext 5\nkey return\n", 0, 5},
        {3, "key escape\n", -1, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        ui_script(paced(c.script).c_str());
        EXPECT_EQ(mat_list_form(), c.result);
        EXPECT_EQ(mat_num(), c.material);
        EXPECT_EQ(std::atoi(cut_params.material), c.material);
    }
}

namespace {

int spindle_notices;
int count_spindle_notice(event *e)
{
    const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    if (r && r->text && std::strncmp(r->text, "The spindle speed", 17) == 0)
        spindle_notices++;
    return 0;
}

}  // namespace

/* A tool so small that the material's speed is more than the tool record
** holds: the feed page, loading the material for itself, tells it once
** (one key), and the record's speed is proposed. */
TEST_F(Ui, TheSpindleNoticeIsToldOnce)
{
    use_shipped_libraries();
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, count_spindle_notice);
    ASSERT_EQ(tlib_select(TLIB_MILL, 2), 0);
    std::strcpy(cut_params.radius, "0.001");
    tool_apply_form(TLIB_MILL);
    mat_select(-1);
    spindle_notices = 0;
    /* page 1, the notice, page 2; a second notice would take page 2's key */
    ui_script(paced("key return\nkey return\nkey return\n").c_str());
    EXPECT_EQ(tool_form_run(TLIB_MILL, 0x4000, first_page, second_page), 0);
    EXPECT_EQ(spindle_notices, 1);
    EXPECT_STREQ(cut_params.spindle, "32767");
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, count_spindle_notice);
}

/* The wire of the shipped libraries (its size given as a radius): the
** feed page tells no spindle speed, its window shows the wire's own values
** in place of teeth and rpm, and the wire diameter is the radius doubled,
** in inches and millimetres. */
TEST_F(Ui, AWireHasNoSpindle)
{
    use_shipped_libraries();
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, count_spindle_notice);
    static form_item wire_first[] = {
        {256, nullptr, nullptr, 0},
        {342, nullptr, cut_params.tool_number, 6},
        {910, nullptr, cut_params.radius, 9},
        {0, nullptr, nullptr, 0},
    };
    static form_item wire_second[] = {{0, nullptr, nullptr, 0}};
    for (int metric : {0, 1}) {
        SCOPED_TRACE(metric);
        if (metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        tlib_forget();
        mat_clear();
        ASSERT_EQ(tlib_select(TLIB_WIRE_EDM, 1), 0);
        const double dia = 2 * tool_cur.radius;
        ASSERT_GT(dia, 0);
        mat_select(-1);
        spindle_notices = 0;
        /* the tool number, the tool page, the feed page */
        ui_script(paced("key return\nkey return\nkey return\n").c_str());
        EXPECT_EQ(tool_form_run(TLIB_WIRE_EDM, 0x6000, wire_first, wire_second), 0);
        EXPECT_EQ(spindle_notices, 0);
        EXPECT_NEAR(std::atof(cut_params.wire[0]), dia, 0.006);
        char want[64];
        msg_format_n(want, sizeof want, 4786, dia);
        EXPECT_STREQ(mat_calc_line(0), want);
        for (int i = 0; i < 7; i++) {
            const std::string line = mat_calc_line(i);
            for (int m : {530, 542})    /* teeth, spindle speed */
                EXPECT_NE(line.rfind(std::string(msg_get(m)).substr(0, 6), 0), 0u) << line;
        }
    }
    units_set_inch(0);
    tlib_forget();
    mat_clear();
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, count_spindle_notice);
}
