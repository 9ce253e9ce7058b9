/*
** mat_test.cpp -- the material library: version line, entries and their
** names and pairs, the index limit, look-up by number, the feed calculation
** against its closed form, detaching by editing, and the shipped library
** against the shipped tool library.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "doubles.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/toolinfo.h"

namespace {

// Returns a path in a scratch directory that the first call creates and later calls reuse. An
// empty name gives the directory itself with a trailing slash, which one of the load failures
// relies on.
std::string mpath(const char *name)
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_mat_XXXXXX";
        d = mkdtemp(t);
    }
    return d + "/" + name;
}

// Writes a library and makes it the current one through mat_file_set. Binary mode keeps line ends
// as given, so the "\r\n" case reaches the reader unchanged. The file is closed first, so its text
// is complete before anything loads it.
void write_mat(const char *name, const std::string &text)
{
    FILE *f = std::fopen(mpath(name).c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    mat_file_set(mpath(name).c_str());
}

// Resets the whole current tool, then fills in what the feed calculation is tested with. It also
// sets tool_option to 0, so a test that wants another option must set it after this call.
void mill_tool(double radius, int teeth, double chip, int column)
{
    tool_cur = {};
    tool_cur.kind = TLIB_MILL;
    tool_cur.radius = radius;
    tool_cur.teeth = teeth;
    tool_cur.chip_factor = chip;
    tool_cur.mat_column = column;
    cut_params.tool_option = 0;
    cut_params.dir_mill = 0;
}

TEST(Material, VersionLine)
{
    struct {
        int n;
        const char *first;
        int result;
    } cases[] = {
        {1, "version 2.0\n", 0},   {2, "version 2.00\r\n", 0}, {3, "version 2.01\n", -1},
        {4, "Version 2.0\n", -1},  {5, "version\n", -1},       {6, "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        // The entry after the version line is valid, so a failed load comes from the version line.
        // In case 6 the entry itself becomes the first line.
        write_mat("v.mat", std::string(c.first) + "1, \"A\", 300, .002\n");
        int count = 0;
        EXPECT_EQ(mat_load(&count), c.result);
        EXPECT_EQ(dbl_count(552), c.result == 0 ? 0 : 1);
        // The count is checked only after a successful load; a refused one promises nothing about
        // it here.
        if (c.result == 0) {
            EXPECT_EQ(count, 1);
        }
        mat_close();
    }
}

TEST(Material, EntriesNamesAndPairs)
{
    // Three lines count as entries: 7, 8 and 12, in slots 0, 1 and 2. The comment, the begin and
    // end lines and the indented line take no slot. Doubled quotes inside a quoted name stand for
    // one quote.
    write_mat("e.mat", "version 2.0\n"
                       "# comment\n"
                       "begin plastics\n"
                       "7, \"Twenty characters!!x\", 100, .001, 200, .002\n"
                       " 9, indented is not an entry, 1, 1\n"
                       "end\n"
                       "8, \"Say \"\"hi\"\"\", 300, .003, 400\n"
                       "12, NoPairs\n");
    int count = 0;
    ASSERT_EQ(mat_load(&count), 0);
    ASSERT_EQ(count, 3);
    struct {
        int n, slot, column;
        int result, number;
        const char *name;
        double speed, feed;
    } cases[] = {
        {1, 0, 1, 0, 7, "Twenty characte", 100, .001},   /* 15 characters of the name */
        {2, 0, 2, 0, 7, "Twenty characte", 200, .002},
        {3, 0, 3, -1, 7, "Twenty characte", 0, 0},       /* beyond the entry's pairs: none */
        {4, 0, 0, -1, 7, "Twenty characte", 0, 0},       /* columns count from 1 */
        {5, 1, 1, 0, 8, "Say \"hi\"", 300, .003},
        {6, 1, 2, -1, 8, "Say \"hi\"", 0, 0},            /* a pair without its feed ends the list */
        {7, 2, 1, -1, 12, "NoPairs", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char line[MAT_LINE], name[16] = "";
        ASSERT_EQ(mat_read_line(line, sizeof line, c.slot), 0);
        // mat_parse takes the column from the current tool, not from an argument, so it has to be
        // set before the call.
        tool_cur.mat_column = c.column;
        // The odd start value shows that mat_parse stores the number even when it returns -1 for a
        // missing pair. The name is checked the same way.
        int number = -5;
        double speed = 0, feed = 0;
        EXPECT_EQ(mat_parse(line, &number, name, &speed, &feed), c.result);
        EXPECT_EQ(number, c.number);
        EXPECT_STREQ(name, c.name);
        if (c.result == 0) {
            EXPECT_DOUBLE_EQ(speed, c.speed);
            EXPECT_DOUBLE_EQ(feed, c.feed);
        }
    }
    // Number 8 sits in slot 1, so a mix-up of number and slot would show. Number 9 is on the
    // indented line and must not be found.
    int slot = -2;
    EXPECT_EQ(mat_find_number(8, &slot), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(mat_find_number(9, &slot), -1);
    char past[MAT_LINE];
    // Slots run from 0 to 2 here, so 3 is the first one past the end.
    EXPECT_EQ(mat_read_line(past, sizeof past, 3), -1);
    mat_close();
}

TEST(Material, IndexLimitAndEmptyLibrary)
{
    // One entry more than the index holds. The load still succeeds with 255 entries and reports
    // message 756 once, and the entry left out, number 256, cannot be found.
    std::string text = "version 2.0\n";
    for (int i = 1; i <= 256; i++)
        text += std::to_string(i) + ", M, 100, .001\n";
    write_mat("big.mat", text);
    dbl_reset();
    int count = 0;
    ASSERT_EQ(mat_load(&count), 0);
    EXPECT_EQ(count, 255);
    EXPECT_EQ(dbl_count(756), 1);
    int slot;
    EXPECT_EQ(mat_find_number(256, &slot), -1);
    mat_close();

    // A valid version line with no entries is a failure of its own, with message 527 and not the
    // 526 of a file that cannot be read.
    dbl_reset();
    write_mat("none.mat", "version 2.0\n# nothing\n");
    EXPECT_EQ(mat_load(&count), -1);
    EXPECT_EQ(dbl_count(527), 1);

    dbl_reset();
    mat_file_set(mpath("missing.mat").c_str());
    EXPECT_EQ(mat_load(&count), -1);
    EXPECT_EQ(dbl_count(526), 1);
    mat_file_set(mpath("").c_str());   /* a directory is no library */
    EXPECT_EQ(mat_load(&count), -1);
    // The count is 2 because dbl_msgs was not reset after the missing file: one message from each
    // failed load.
    EXPECT_EQ(dbl_count(526), 2);
}

/* Materials are found by their number, not by their position. */
TEST(Material, SelectByNumber)
{
    // Numbers 10, 20 and 30 sit in slots 0, 1 and 2, so choosing by position would pick the wrong
    // entry or none.
    write_mat("num.mat", "version 2.0\n10, Ten, 100, .001\n20, Twenty, 200, .002\n30, Thirty, 300, .003\n");
    units_set_inch(0);
    mill_tool(0.25, 2, 1.0, 1);
    struct {
        int n, select, cur;
        const char *spindle;
    } cases[] = {
        {1, 20, 20, "1527"},   /* trunc(200 * 12 / (2 pi 0.25)) */
        {2, 30, 30, "2291"},
        {3, 4, 0, "2291"},     /* missing: none, nothing recomputed */
        {4, 10, 10, "763"},
    };
    // The order of the cases matters: case 3 expects the spindle text that case 2 left behind. Its
    // missing number 4 sets the material to 0 and leaves "2291" alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        mat_select(c.select);
        EXPECT_EQ(mat_num(), c.cur);
        EXPECT_STREQ(cut_params.material, std::to_string(c.cur).c_str());
        EXPECT_STREQ(cut_params.spindle, c.spindle);
    }
    mat_select(-1);
    EXPECT_EQ(mat_num(), -1);
    mat_default_set(20);
    EXPECT_EQ(mat_current(), 20);
}

TEST(Material, FeedCalculation)
{
    // Inch spindle speed is trunc(speed * 12 / (2 pi radius)); millimetres use 1000 for 12, so
    // case 5 gives 100000 / 37.70 = 2652. The feed is rpm * teeth * chip * fpt, 2291 * 2 * 1 *
    // .002 = 9.164 in case 1, and is then held within 0.5 to 500 inches. In case 6, 0.53 mm is
    // raised to 12.7 mm, the same 0.5 inch. The plunge is half the feed.
    struct {
        int n;
        int metric, option;
        double radius;
        int teeth;
        double chip, speed, fpt;
        double rpm, feed;       /* the closed form, clamped */
        const char *spindle, *feed_text, *plunge_text;
    } cases[] = {
        {1, 0, 0, 0.25, 2, 1.0, 300, .002, 2291, 9.164, "2291", "9.16", "4.58"},
        {2, 0, 0, 0.25, 1, 1.0, 300, .0000436, 2291, 0.5, "2291", "0.50", "0.25"},   /* 0.0999 raised */
        {3, 0, 0, 0.25, 4, 1.0, 300, .0873, 2291, 500, "2291", "500.00", "250.00"},   /* 800 lowered */
        {4, 0, 0, 0.25, 2, 0.0, 300, .002, 2291, 0.5, "2291", "0.50", "0.25"},        /* chip factor 0 */
        {5, 1, 0, 6.0, 2, 1.0, 100, .05, 2652, 265.2, "2652", "265.20", "132.60"},
        {6, 1, 0, 6.0, 2, 1.0, 100, .0001, 2652, 12.7, "2652", "12.70", "6.35"},
        /* 50000 rpm: the speed proposed is the most the tool record holds */
        {7, 0, 0, 0.0001, 2, 1.0, 300, .002, 50000, 200, "32767", "200.00", "100.00"},
        {8, 0, 1, 0.25, 2, 1.0, 300, .002, 2291, 9.164, "2291", "0.0020", "0.0010"},  /* per revolution */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        if (c.metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        char text[128];
        // %.7g writes .0000436 as 4.36e-05, so case 2 also depends on the library reader accepting
        // an exponent.
        std::snprintf(text, sizeof text, "version 2.0\n1, Test, %.7g, %.7g\n", c.speed, c.fpt);
        /* millimetres read the library's millimetre twin */
        write_mat(c.metric ? "feed_mm.mat" : "feed.mat", text);
        // write_mat has just made feed_mm.mat current in the metric cases. Naming feed.mat again
        // leaves it to the library code to find the twin. The feed.mat from case 4 still holds
        // other values, so reading it by mistake would fail the checks.
        mat_file_set(mpath("feed.mat").c_str());
        mill_tool(c.radius, c.teeth, c.chip, 1);
        // Must follow mill_tool, which sets the option back to 0.
        cut_params.tool_option = static_cast<int8_t>(c.option);
        ASSERT_EQ(mat_select(1), 0);
        // Value 5 is the calculated speed before the limit on the spindle text: case 7 has 50000
        // here but "32767" in cut_params.
        EXPECT_DOUBLE_EQ(mat_calc_value(5), c.rpm);
        // The tolerance scales with the feed, as the expected values run from 0.5 to 500.
        EXPECT_NEAR(mat_calc_value(6), c.feed, 1e-9 * c.feed);
        EXPECT_STREQ(cut_params.spindle, c.spindle);
        EXPECT_STREQ(cut_params.feed, c.feed_text);
        EXPECT_STREQ(cut_params.plunge, c.plunge_text);
        EXPECT_DOUBLE_EQ(mat_calc_value(0), 2 * c.radius);
    }
    // Units are shared state, and the last metric case must not carry over into later tests.
    units_set_inch(0);
    cut_params.tool_option = 1;
}

/* A class the material has no pair for computes nothing. */
TEST(Material, NoPairNoFeeds)
{
    units_set_inch(0);
    write_mat("one.mat", "version 2.0\n1, One, 300, .002\n");
    // The tool asks for column 2, but the material has one pair.
    mill_tool(0.25, 2, 1.0, 2);
    std::strcpy(cut_params.spindle, "123");
    std::strcpy(cut_params.feed, "4.5");
    // The selection itself succeeds. What shows that nothing was computed is that the two texts
    // set above survive it.
    ASSERT_EQ(mat_select(1), 0);
    EXPECT_STREQ(cut_params.spindle, "123");
    EXPECT_STREQ(cut_params.feed, "4.5");
}

/* Editing the spindle or a feed detaches the operation from the material. */
TEST(Material, TakeFeedsDetaches)
{
    units_set_inch(0);
    write_mat("take.mat", "version 2.0\n1, One, 300, .002\n");
    // Selecting the material proposes spindle 2291, feed 9.16 and plunge 4.58, and each case
    // overwrites at most one of them. A null leaves the proposed text in place. Case 3 is off by
    // 0.00001 and stays attached; case 4 is off by 0.04 and does not. A cur of 0 means detached.
    struct {
        int n;
        const char *spindle, *feed, *plunge;
        int cur;
    } cases[] = {
        {1, nullptr, nullptr, nullptr, 1},
        {2, "2500", nullptr, nullptr, 0},
        {3, nullptr, "9.16001", nullptr, 1},   /* within 1e-4 */
        {4, nullptr, "9.2", nullptr, 0},
        {5, nullptr, nullptr, "1", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        mill_tool(0.25, 2, 1.0, 1);
        // Selecting again attaches the material and rewrites all three texts, so an edit from the
        // case before does not leak into this one.
        ASSERT_EQ(mat_select(1), 0);
        if (c.spindle)
            std::strcpy(cut_params.spindle, c.spindle);
        if (c.feed)
            std::strcpy(cut_params.feed, c.feed);
        if (c.plunge)
            std::strcpy(cut_params.plunge, c.plunge);
        mat_take_feeds();
        EXPECT_EQ(mat_num(), c.cur);
        EXPECT_STREQ(cut_params.material, std::to_string(c.cur).c_str());
    }
}

/* Every material column of the shipped tools has a pair in every shipped
** material; the columns are read from the tool library's text here. */
TEST(Material, ShippedLibraryCoversShippedTools)
{
    // The test needs QX_SOURCE_DIR in its environment and fails here without it.
    const char *src = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream tol(std::string(src) + "/resources/quirmex.tol");
    std::string line, section;
    std::set<int> columns;
    // Remembers the section named by the last "begin" line, since the position of the material
    // column depends on it.
    while (std::getline(tol, line)) {
        if (line.rfind("begin ", 0) == 0) {
            section = line.substr(6);
            continue;
        }
        // Skips lines by their first character: blank, comment and indented lines, and those
        // starting with v, e or b, such as version, end and a bare begin.
        if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == 'v' || line[0] == 'e' || line[0] == 'b')
            continue;
        std::stringstream ss(line);
        std::string f;
        std::vector<std::string> fields;
        while (std::getline(ss, f, ','))
            fields.push_back(f);
        // An entry starts with a nonzero number; atoi gives 0 for other text.
        if (std::atoi(fields[0].c_str()) == 0)
            continue;
        // Field index from 0: 15 in the lathe section, 13 in the others. The assertion below stops
        // a short line before it is read out of range.
        size_t at = section == "lathe" ? 15 : 13;
        ASSERT_GT(fields.size(), at);
        columns.insert(std::atoi(fields[at].c_str()));
    }
    // Also catches a tool library that could not be opened, since the loop above then reads
    // nothing and the checks below would pass without testing a column.
    ASSERT_FALSE(columns.empty());
    mat_file_set((std::string(src) + "/resources/quirmex.mat").c_str());
    int count = 0;
    ASSERT_EQ(mat_load(&count), 0);
    EXPECT_GE(count, 6);
    int slot;
    EXPECT_EQ(mat_find_number(1, &slot), 0);
    // Tries each material against each distinct column. As in mat_parse's other uses, the column
    // travels through tool_cur, and a missing pair returns -1 and stops the test.
    for (int s = 0; s < count; s++) {
        char text[MAT_LINE], name[16];
        ASSERT_EQ(mat_read_line(text, sizeof text, s), 0);
        for (int col : columns) {
            SCOPED_TRACE(std::string(text) + " column " + std::to_string(col));
            tool_cur.mat_column = col;
            int number;
            double v, f;
            ASSERT_EQ(mat_parse(text, &number, name, &v, &f), 0);
            EXPECT_GT(v, 0);
            EXPECT_GT(f, 0);
        }
    }
    // Closed only after the loop, which still reads entries from the loaded library.
    mat_close();
}

}  // namespace
