/*
** tlib_test.cpp -- the tool library: version line, sections, the index with
** its headings and padding, entry parsing of both layouts, the current tool
** looked up by number, and the shipped library.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doubles.h"
#include "toolpath/cut_menu.h"
#include "toolpath/toolinfo.h"

namespace {

// Names a file inside one temporary directory, which mkdtemp creates on the first call and the
// static string keeps for the rest of the run. The tests here share that directory, so writing a
// name again replaces the earlier file.
std::string lpath(const char *name)
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_tlib_XXXXXX";
        d = mkdtemp(t);
    }
    return d + "/" + name;
}

// Builds a mill entry of 22 fields in which the number, name, corner radius and radius vary. The
// closing 0 is the count of shapes. ParseMill cuts off that one character and appends its own
// count, so it has to stay last and one digit long.
std::string mill(int n, const char *name = "\"T\"", double corner = 0, double radius = 0.25)
{
    // snprintf keeps at most 255 characters. LongLinesAndCrlf depends on that: its 300-letter name
    // produces a line of exactly 255 characters, one over the limit, with the fields after the
    // name lost.
    char b[256];
    std::snprintf(b, sizeof b, "%d, %s, 1, 2, 3, %g, %g, 0, 0, 2, 0, 118, 4, 1, 2, 1, 0.5, .002, 0.1, 1, 0, 0", n,
                  name, corner, radius);
    return b;
}

// Writes the text and makes it the library in use. Binary mode keeps the bytes as given, which the
// CRLF cases need. The forget call comes last because tlib_select answers a repeated kind and
// number from memory, and a tool from the previous file must not answer for this one.
void write_lib(const char *name, const std::string &text)
{
    FILE *f = std::fopen(lpath(name).c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    tlib_file_set(lpath(name).c_str());
    tlib_forget();
}

TEST(ToolLibrary, VersionLine)
{
    // The keyword is matched by case and the number must be 2.02 itself: 2.0 and 2.020001 both
    // fail. Extra spaces before the number and a CRLF ending are accepted, while a blank first
    // line is refused.
    struct {
        int n;
        const char *first;
        int result;
    } cases[] = {
        {1, "version 2.02\n", 0},          {2, "version 2.0\n", -1},   {3, "version 2.020001\n", -1},
        {4, "version    2.02\r\n", 0},     {5, "Version 2.02\n", -1},  {6, "\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        // The section below the version line is the same valid one in all cases, so the first line
        // alone decides the result.
        write_lib("v.tol", std::string(c.first) + "begin mill\n" + mill(1) + "\nend\n");
        int count = 0;
        EXPECT_EQ(tlib_load_section(&count, "mill"), c.result);
        EXPECT_EQ(dbl_count(551), c.result ? 1 : 0);
        tlib_close();
    }
}

TEST(ToolLibrary, IndexSlots)
{
    // Slots are handed out in pages of 15. Twenty tools need two pages, so the count is 30;
    // fifteen fill one page exactly and add no second; a single tool still takes 15. A heading
    // moves to the start of the next page, so in case 2 six tools take slots 0 to 5 and the
    // heading lands on 15.
    struct {
        int n;
        int entries, heading_at;   /* heading_at: entry line index of a heading, -1 none */
        int count, heading_slot;
    } cases[] = {
        {1, 20, -1, 30, -1},
        {2, 10, 6, 30, 15},       /* heading as the 7th line: slots 6..14 empty */
        {3, 15, -1, 15, -1},
        {4, 1, -1, 15, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        // The comment line contains the section's opening words. Were it taken for the real start,
        // the true begin line would be counted among the entries.
        std::string t = "version 2.02\n# comment with begin mill in it\nbegin mill\n";
        for (int i = 0; i < c.entries; i++)
            t += (i == c.heading_at ? mill(0, "\"Heading\"") : mill(i + 1)) + "\n";
        t += "end\n";
        write_lib("idx.tol", t);
        int count = 0;
        ASSERT_EQ(tlib_load_section(&count, "mill"), 0);
        EXPECT_EQ(count, c.count);
        if (c.heading_slot >= 0) {
            int32_t off, num;
            // Padding slots carry offset -1, which tells them from a heading: a heading has a real
            // file offset but the number 0.
            for (int s = c.heading_at; s < c.heading_slot; s++) {
                ASSERT_EQ(tlib_index_get(s, &off, &num), 0);
                EXPECT_EQ(off, -1);
            }
            ASSERT_EQ(tlib_index_get(c.heading_slot, &off, &num), 0);
            EXPECT_GE(off, 0);
            EXPECT_EQ(num, 0);
        }
        tlib_close();
    }
}

/* The index never grows past its 1024 slots, whatever the padding does. */
TEST(ToolLibrary, IndexClampedAt1024)
{
    // 1024 is not a multiple of 15, so padding can overshoot even when the entries fit. Case 2
    // puts its heading on slot 1020 and tool 5000 on 1021, and a full page would run to 1035. In
    // case 3 a heading after six tools opens a new page 128 times, asking for 1920 slots. Case 4
    // fills all 1024 before any padding.
    struct {
        int n, entries, heading_every;
    } cases[] = {{1, 1100, 0}, {2, 1021, 1021}, {3, 900, 7}, {4, 1023, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        std::string t = "version 2.02\nbegin mill\n";
        for (int i = 0; i < c.entries; i++)
            t += (c.heading_every && i % c.heading_every == c.heading_every - 1 ? mill(0) : mill(i + 1)) + "\n";
        t += mill(5000) + "\nend\n";
        write_lib("big.tol", t);
        int count = 0;
        ASSERT_EQ(tlib_load_section(&count, "mill"), 0);
        EXPECT_LE(count, 1024);
        tlib_close();
    }
}

TEST(ToolLibrary, SectionsBySubstring)
{
    dbl_reset();
    std::string lathe = "1, \"L\", 1, 2, 3, 4, .01, .02, 13, 9, 1, 2, 3, 4, 1, 1, 2, 0, 0, .001, 0, 0, 1, 1, 0";
    // The two sections hold different tool numbers, 7 and 1, so the entry in slot 0 shows which
    // one was opened. A search for "lathe" also matches "begin lathe_drill", which makes the order
    // of sections in a library file matter.
    write_lib("sec.tol", "version 2.02\nbegin lathe_drill\n" + mill(7) + "\nend\nbegin lathe\n" + lathe + "\nend\n");
    int count = 0;
    ASSERT_EQ(tlib_load_section(&count, "lathe"), 0);
    char line[TLIB_LINE];
    ASSERT_EQ(tlib_read_slot(line, sizeof line, 0), 0);
    EXPECT_EQ(std::atoi(line), 7);   /* the lathe_drill section answers first */
    tlib_close();
    EXPECT_EQ(tlib_load_section(&count, "wire_edm"), -1);
    EXPECT_EQ(dbl_count(477), 1);
}

TEST(ToolLibrary, ParseMill)
{
    // In case 1 the corner 0.3 exceeds the radius 0.2, so the radius is raised to 0.3 and the flat
    // part becomes 0. Case 2 gives 0.5 - 0.1 = 0.4. A shape count of 9 is limited to 5, and -3
    // becomes 0. The doubled quote inside a quoted name is read as one.
    struct {
        int n;
        std::string line;
        int result;
        const char *name;
        double radius, flat;
        int shapes;
        const char *shape0;
    } cases[] = {
        {1, mill(3, "\"ab\"\"c\"", 0.3, 0.2), 0, "ab\"c", 0.3, 0.0, 0, ""},
        {2, mill(4, "Plain name", 0.1, 0.5), 0, "Plain name", 0.5, 0.4, 0, ""},
        {3, "5, \"short\", 1, 2", -1, "short", 0, 0, 0, ""},
        {4, mill(6).substr(0, mill(6).size() - 1) + "9, a.dsn, 1, " + std::string(81, 'x') + ", 2", 0, "T", 0.25, 0.25,
         5, "a.dsn"},
        {5, mill(7).substr(0, mill(7).size() - 1) + "-3", 0, "T", 0.25, 0.25, 0, ""},
        {6, mill(8, ("\"" + std::string(50, 'n') + "\"").c_str()), 0, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 0.25,
         0.25, 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        tool_rec t;
        // The parser takes a writable buffer, so it works on a copy of the case's line.
        std::string l = c.line;
        EXPECT_EQ(tlib_parse_tool(l.data(), &t, TLIB_MILL, 0), c.result);
        // The name is compared for the refused line too: case 3 runs out of fields, yet its name
        // has already been stored in the record. A caller must go by the return value and not by
        // whether the record looks filled.
        EXPECT_STREQ(t.name, c.name);
        if (c.result == 0) {
            // Unary plus passes a copy of the value, so the assertion does not bind a reference to
            // the field of the record.
            EXPECT_DOUBLE_EQ(+t.radius, c.radius);
            EXPECT_DOUBLE_EQ(+t.flat_radius, c.flat);
            EXPECT_EQ(+t.shape_count, c.shapes);
            EXPECT_STREQ(t.shapes[0].file, c.shape0);
            if (c.shapes) {
                EXPECT_STREQ(t.shapes[1].file, "");   /* 81 characters: empty */
            }
        }
    }
}

TEST(ToolLibrary, ParseLathe)
{
    // The ninth field packs two values: 13 gives flag 1 and code 3, 10 gives flag 1 and code 0,
    // and 3 gives code 3 alone. The tenth gives the orientation: 4 becomes 3, 0 stays 0 and 9 ends
    // at 6. Unlike the mill layout, a doubled quote in the name stays doubled.
    struct {
        int n;
        int f9, f10;
        int flags, code, orient;
        const char *name_field, *name;
    } cases[] = {
        {1, 13, 0, 1, 3, 0, "\"ab\"\"c\"", "ab\"\"c"},
        {2, 3, 9, 0, 3, 6, "x", "x"},
        {3, 10, 4, 1, 0, 3, "\"q\"", "q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char l[256];
        std::snprintf(l, sizeof l, "1, %s, 1, 2, 3, 4, .01, .02, %d, %d, 1, 2, 3, 4, 1, 1, 2, 0, 0, .001, 0, 0, 1, 1, 0",
                      c.name_field, c.f9, c.f10);
        tool_rec t;
        EXPECT_EQ(tlib_parse_lathe_tool(l, &t, TLIB_LATHE, 0), 0);
        EXPECT_EQ(+t.flags, c.flags);
        EXPECT_EQ(+t.orient_code, c.code);
        EXPECT_EQ(+t.orient, c.orient);
        EXPECT_STREQ(t.name, c.name);
    }
}

/* Tools are looked up by number: 80 is tool 80, a missing one is reported
** and nothing applied; an entry with too few fields is never applied; the
** same tool twice reads the file once. */
TEST(ToolLibrary, SelectByNumber)
{
    dbl_reset();
    // Number 80 sits in the third slot, so a lookup by position would not find it. Entry 9 stops
    // after three fields and stands for a tool that is found but cannot be parsed.
    write_lib("sel.tol", "version 2.02\nbegin mill\n" + mill(1, "\"one\"", 0, 0.1) + "\n" + mill(5, "\"five\"", 0, 0.5) +
                             "\n" + mill(80, "\"eighty\"", 0, 0.8) + "\n9, \"broken\", 1\nend\n");
    // The rows depend on their order. Tools 7 and 9 both fail and must leave "five" from row 2
    // current, and tool 1 comes last because the texts checked after the loop are its own.
    struct {
        int n, tool, result;
        const char *name;
        int msg;
    } cases[] = {
        {1, 80, 0, "eighty", 0}, {2, 5, 0, "five", 0}, {3, 7, -1, "five", 1292}, {4, 9, -1, "five", 0},
        {5, 1, 0, "one", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        EXPECT_EQ(tlib_select(TLIB_MILL, c.tool), c.result);
        EXPECT_STREQ(tool_cur.name, c.name);
        if (c.msg) {
            EXPECT_EQ(dbl_count(c.msg), 1);
        }
    }
    EXPECT_STREQ(cut_params.radius, "0.1");
    EXPECT_STREQ(cut_params.tool_number, "1");
    EXPECT_STREQ(tool_size_text, "0.1");
    /* the same pair again does not touch the file */
    unlink(lpath("sel.tol").c_str());
    dbl_reset();
    EXPECT_EQ(tlib_select(TLIB_MILL, 1), 0);
    EXPECT_TRUE(dbl_msgs.empty());
}

/* A line longer than 254 characters is skipped whole, never read as two;
** CRLF ends lines too. */
TEST(ToolLibrary, LongLinesAndCrlf)
{
    dbl_reset();
    // Tool 2 is the overlong line. Dropping it must leave no gap, so tool 3 follows tool 1
    // directly in slot 1 and slot 2 is already padding.
    std::string longl = mill(2, ("\"" + std::string(300, 'z') + "\"").c_str());
    write_lib("long.tol", "version 2.02\r\nbegin mill\r\n" + mill(1) + "\r\n" + longl + "\r\n" + mill(3) + "\r\nend\r\n");
    int count = 0;
    ASSERT_EQ(tlib_load_section(&count, "mill"), 0);
    int32_t off, num;
    ASSERT_EQ(tlib_index_get(0, &off, &num), 0);
    EXPECT_EQ(num, 1);
    ASSERT_EQ(tlib_index_get(1, &off, &num), 0);
    EXPECT_EQ(num, 3);
    ASSERT_EQ(tlib_index_get(2, &off, &num), 0);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(tlib_find_tool(3, count, TLIB_MILL), 0);
    tlib_close();
}

TEST(ToolLibrary, DeviceRefused)
{
    dbl_reset();
    tlib_file_set("/dev/null");
    tlib_forget();
    int count;
    EXPECT_EQ(tlib_load_section(&count, "mill"), -1);
    EXPECT_EQ(dbl_count(476), 1);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. The loader has to turn it away without such a wait, or the test would hang.
    mkfifo(lpath("fifo.tol").c_str(), 0600);
    tlib_file_set(lpath("fifo.tol").c_str());
    EXPECT_EQ(tlib_load_section(&count, "mill"), -1);
    // The messages were not reset in between, so this count covers the device and the FIFO
    // together.
    EXPECT_EQ(dbl_count(476), 2);
}

/* Every entry of the shipped library is valid, and tool 1 of every section
** can be selected. */
TEST(ToolLibrary, ShippedLibrary)
{
    const char *src = std::getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    tlib_file_set((std::string(src) + "/resources/quirmex.tol").c_str());
    // The loop number serves both as the tool kind and as the index into the section names, so
    // those two orders must agree.
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        dbl_reset();
        tlib_forget();
        int count = 0;
        ASSERT_EQ(tlib_load_section(&count, tlib_section_names[k]), 0);
        char line[TLIB_LINE];
        for (int s = 0; s < count; s++) {
            ASSERT_EQ(tlib_read_slot(line, sizeof line, s), 0);
            // Padding slots read back as an empty line with result 0, so they are passed over
            // rather than parsed.
            if (!line[0])
                continue;
            tool_rec t;
            EXPECT_EQ(k == TLIB_LATHE ? tlib_parse_lathe_tool(line, &t, k, 0) : tlib_parse_tool(line, &t, k, 0), 0)
                << "slot " << s;
        }
        // The section is closed before tlib_select, which finds and reads the tool by itself.
        tlib_close();
        EXPECT_EQ(tlib_select(k, 1), 0);
        EXPECT_EQ(+tool_cur.number, 1);
        EXPECT_EQ(+tool_cur.kind, k);
    }
}

}  // namespace
