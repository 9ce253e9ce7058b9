/*
** drill_form_test.cpp -- the drilling pages over the real forms and the
** shipped tool library: a drill chosen from the list in the tool-number
** field shows its diameter and point angle on the hole page.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/form.h"
#include "framework/menu/ui.h"
#include "toolpath/cut_menu.h"
#include "toolpath/drill.h"
#include "toolpath/toolinfo.h"

#include "shipped_library.h"

namespace {

const char *hole_text(int index) { return static_cast<const char *>(drill_hole_page[index].value); }

/* The value as the library writes it ("%8.6f"), cut to the field's width. */
std::string field_text(int index, double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%8.6f", v);
    return std::string(b).substr(0, drill_hole_page[index].size);
}

}  // namespace

/* The hole page opens in the tool-number field, whose list comes up at
** once; the drill typed there fills the diameter (2 x radius) and point
** angle (fifth parameter) fields over stale texts, and the page accepted
** gives the tool those values still tied to its library entry. */
TEST_F(Ui, DrillPickedFromTheListFillsTheHolePage)
{
    use_shipped_library();
    constexpr int DIAMETER = 2, POINT_ANGLE = 8;
    struct {
        int kind, tool;
        double diameter, angle;         /* from the shipped library's lines */
    } cases[] = {
        {TLIB_DRILL, 1, 0.25, 118},
        {TLIB_DRILL, 2, 0.5, 118},
        {TLIB_DRILL, 3, 0.375, 90},
        {TLIB_LATHE_DRILL, 1, 0.125, 60},
        {TLIB_LATHE_DRILL, 2, 0.5, 118},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.tool);
        ASSERT_EQ(tlib_select(c.kind, c.tool == 1 ? 2 : 1), 0);
        std::snprintf(static_cast<char *>(drill_hole_page[DIAMETER].value), 10, ".25");
        std::snprintf(static_cast<char *>(drill_hole_page[POINT_ANGLE].value), 10, "0");
        char script[96];
        std::snprintf(script, sizeof script, "text %d\nkey return\nwait 100\nkey return\n", c.tool);
        ui_script(script);
        ASSERT_EQ(tool_form_run(c.kind, 0x8004, drill_hole_page, drill_cycle_page), 0);
        EXPECT_EQ(form_open_count(), 0);
        EXPECT_EQ(hole_text(DIAMETER), field_text(DIAMETER, c.diameter));
        EXPECT_EQ(hole_text(POINT_ANGLE), field_text(POINT_ANGLE, c.angle));
        EXPECT_EQ(tlib_cur_get(c.kind), c.tool);
        EXPECT_NEAR(+tool_cur.radius, c.diameter / 2, 1e-9);
        EXPECT_NEAR(+tool_cur.param[4], c.angle, 1e-9);
    }
}
