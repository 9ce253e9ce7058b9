/*
** tool_list_test.cpp -- choosing a tool from the shipped library's mill list
** over the real forms and pick list: paging past a heading, a click, a typed
** number, and a typed number that is not in the list.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/menu/ui.h"
#include "framework/pick.h"
#include "toolpath/cut_menu.h"
#include "toolpath/toolinfo.h"

#include "png_shot.h"
#include "shipped_library.h"

namespace {

/* Pixel of list row r (visible rows from 0), column 0, of the list at row 5,
** column 53. */
std::string click_row(int r)
{
    int x, y;
    ui_cell_centre(55, 5 + r, &x, &y);
    char b[64];
    std::snprintf(b, sizeof b, "move %d %d\nclick %d %d\n", x, y, x, y);
    return b;
}

}  // namespace

TEST_F(Ui, ToolListPagesPastHeadingAndChoosesByClick)
{
    use_shipped_library();
    tlib_cur_set(TLIB_MILL, 1);
    /* page down to the heading's page, look, then click tool 11 (row 2) */
    std::string shot = std::string(std::getenv("QX_BIN_DIR")) + "/../tests/tool_list.png";
    ui_script(("key pgdn\nscreenshot " + shot + "\n" + click_row(2)).c_str());
    ASSERT_EQ(tlib_choose_mill(), 0);
    EXPECT_EQ(+tool_cur.number, 11);
    EXPECT_STREQ(tool_cur.name, "Rougher 3/4");
    EXPECT_STREQ(cut_params.tool_number, "11");
    EXPECT_EQ(tlib_num_mill(), 11);
}

TEST_F(Ui, ToolListChoosesByNumberAndRefusesAMissingOne)
{
    use_shipped_library();
    tlib_cur_set(TLIB_MILL, 1);
    struct {
        int n;
        const char *script;
        int result, tool;
    } cases[] = {
        {1, "text 3\nkey return\n", 0, 3},
        /* 99 is not there: 1147 flashes, the list comes back, then 4 */
        {2, "text 99\nkey return\nwait 300\nscreenshot @flash\nwait 1500\ntext 4\nkey return\n", 0, 4},
        {3, "key escape\n", -1, 4},
        /* a click on the heading chooses nothing; then a number */
        {4, "key pgdn\n", 0, 12},
        /* 0, a tool of one's own: the message says how to go on (any key,
        ** Esc too, closes it and leaves the list open) */
        {5, "text 0\nkey return\nwait 300\nkey escape\nwait 300\ntext 2\nkey return\n", 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string s = c.script;
        size_t at = s.find("@flash");
        if (at != std::string::npos)
            s.replace(at, 6, std::string(std::getenv("QX_BIN_DIR")) + "/../tests/tool_list_flash.png");
        if (c.n == 4)
            s += click_row(0) + "text 12\nkey return\n";
        ui_script(s.c_str());
        EXPECT_EQ(tlib_choose_mill(), c.result);
        EXPECT_EQ(+tool_cur.number, c.tool);
        EXPECT_EQ(pick_list_count(), 0);
    }
}

/* A list longer than its rows says so under them: "more below" on the
** first page, "more above" at the end (the row's pixels differ, and neither
** is blank). */
TEST_F(Ui, ToolListSaysThatMoreFollow)
{
    use_shipped_library();
    tlib_cur_set(TLIB_MILL, 1);
    const std::string dir = std::string(std::getenv("QX_BIN_DIR")) + "/../tests/";
    const std::string first = dir + "tool_list_more1.png", last = dir + "tool_list_more2.png";
    ui_script(("key home\nscreenshot " + first + "\nkey end\nscreenshot " + last + "\nkey escape\n").c_str());
    EXPECT_EQ(tlib_choose_mill(), -1);
    shot a, b;
    ASSERT_TRUE(png_load(first, &a));
    ASSERT_TRUE(png_load(last, &b));
    ASSERT_EQ(a.w, b.w);
    int x0, y0, x1, y1;
    ui_cell_centre(53, 5 + 15, &x0, &y0);      /* the row under the 15 entries */
    ui_cell_centre(78, 5 + 15, &x1, &y1);
    std::vector<uint32_t> ra, rb;
    for (int y = y0 - 4; y <= y0 + 4; y++)
        for (int x = x0 - 4; x <= x1 + 4; x++) {
            ra.push_back(a.px[(size_t)y * (size_t)a.w + (size_t)x]);
            rb.push_back(b.px[(size_t)y * (size_t)b.w + (size_t)x]);
        }
    EXPECT_NE(ra, rb);
    auto blank = [](const std::vector<uint32_t> &v) { return std::count(v.begin(), v.end(), v[0]) == (long)v.size(); };
    EXPECT_FALSE(blank(ra));
    EXPECT_FALSE(blank(rb));
}
