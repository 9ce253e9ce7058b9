/*
** numbers_test.cpp -- sizes that are no numbers never reach the tool: a
** library entry whose real field is beyond any size (1e999, 1e13) is
** refused whole, in both layouts, and leaves every member finite.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "toolpath/toolinfo.h"

TEST(LibraryValues, AnEntryWithASizeBeyondAnyNumberIsRefused)
{
    const std::string mill = "7, \"T\", 1, 0, 0, 0, @, 0, 0, 2, 0, 0, 2, 1, 0, 0, 0, .001, 0, 1, 0, 0";
    const std::string lathe =
        "7, \"L\", 31, 1, 0, 0, 0.031, @, 1, 3, 85, 5, 0, 0, 0, 1, 0, 0, 0, .001, 0, 0, 1.0, 0, 0";
    struct {
        const char *value;
        int result;
    } cases[] = {
        {"0.25", 0}, {"1e999", -1}, {"-1e999", -1}, {"1e13", -1}, {"1e12", 0}, {"nan", -1}, {"inf", -1},
    };
    for (const auto &c : cases) {
        for (bool is_lathe : {false, true}) {
            SCOPED_TRACE(std::string(c.value) + (is_lathe ? " lathe" : " mill"));
            std::string line = is_lathe ? lathe : mill;
            line.replace(line.find('@'), 1, c.value);
            char buf[TLIB_LINE];
            std::snprintf(buf, sizeof buf, "%s", line.c_str());
            tool_rec t{};
            int r = is_lathe ? tlib_parse_lathe_tool(buf, &t, TLIB_LATHE, 0) : tlib_parse_tool(buf, &t, TLIB_MILL, 0);
            EXPECT_EQ(r, c.result);
            for (double v : {+t.radius, +t.corner_radius, +t.flat_radius, +t.dim4, +t.tolerance})
                EXPECT_TRUE(std::isfinite(v));
        }
    }
}
