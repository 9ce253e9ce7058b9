/*
** Configuration file: every key with its value, default and clamp, bad
** lines reported without stopping the reading, and the in-place rewrite.
*/
#include "framework/cfg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "framework/units.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/dd.h"
#include "framework/dd_int.h"
#include "files_fixture.h"
#include "surfaces/surf_disp.h"

namespace {

// One line per key, with the awkward forms mixed in: a trailing comment, a key switched off by a
// leading blank, lower and mixed case, a tab after the key, an unknown key near the end and an
// empty line. EveryKey compares against these numbers, so change both together. UNITS stays last,
// because the test wants the lengths read before it to be converted too.
const char *const every_key =
    "# QUIRMEX test configuration\n"
    "autosave 10   # minutes, lower case\n"
    " AUTOSAVE 99  disabled by the leading blank\n"
    "COLOR 12\n"
    "DATARAM 8 20480\n"
    "DISPLAYRAM 64 10240\n"
    "TOOLDISPLAYRAM 8 100\n"
    "TEXTRAM 32 4096\n"
    "PathEditVM 2048\n"
    "DSNPATH /parts\n"
    "INCPATH /nc/inc/\n"
    "CDLPATH /cadl\n"
    "DXFPATH /dxf\n"
    "PLTPATH /plot\n"
    "STLPATH /stl\n"
    "FONTPATH /fonts\n"
    "TOOLPATH /tools\n"
    "FILLET 0.25\n"
    "CHAMFER 0.2 0.3\n"
    "GRAPHICS VGA 2\n"
    "POINTER MOUSE\n"
    "DIGITIZER_EXE digit.exe\n"
    "MESSAGE my.msg\n"
    "MENU my.mnu\n"
    "PLOT my.plt\n"
    "SYSCOLOR my.col\n"
    "SYSHELP my.hlp\n"
    "TOOL my.tol 2 3 4 5 6 7\n"
    "MATERIAL my.mat 4\n"
    "POST my.pst\n"
    "DIRPATH /work\n"
    "2D? YES\n"
    "TEMPPATH /tmp\n"
    "MenuColors 1 2 3\n"
    "LATHEVIEW Z X Y 1 1 2 3 4 5 6 7 8 9\n"
    "LATHEINPUT D R Z 2 1 0 0 0 1 0 0 0 1\n"
    "LATHEVIEWDIA 1 2 3 0 1 0 0 0 1 0 0 0 1\n"
    "LATHEINPUTDIA X Y Z 0 1 0 0 0 1 0 0 0 1\n"
    "AxesColors 9 10 11\n"
    "SCREENSIZE 12.5 8.5\n"
    "SMOOTHNESS 0.1\n"
    "CHAINTOL 0.0005\n"
    "TOLERANCE 0.00002\n"
    "SURFINTTOL 0.0008\n"
    "SURFMAXSTEP 0.2\n"
    "SURFPARAMTOL 0.002\n"
    "VIEWTOL 0.5\n"
    "WAIT 0.5\n"
    "ROTATIONWAIT 0.0024\n"
    "TOOLWAIT 0.2\n"
    "MOUSEFLIP 1\n"
    "CUTDISPLAY 6\n"
    "SURFACEARROW 0.5 0.125 10\n"
    "CHARFONT -16 0 0 0 400 0 0 0 0 3 2 1 49 \"DejaVu Sans Mono\"\n"
    "ROT4AXIS 3 1 2 3 0 0 2\n"
    "ROT5AXIS 2 0 0 0 1 0 0 5 5 5 0 1 0\n"
    "NCDEFMODE 0\n"
    "SURFACEDISPLAY 0 150\n"
    "DOSTIMER 1\n"
    "WIDELINE 1\n"
    "MENUWIDTH 14\n"
    "FLASHTIME 0.1\n"
    "Plotter HP7475\n"
    "pen 1 2\n"
    "WinPos\t10 20 640 480\n"
    "IGSPath /iges\n"
    "BOGUS 1\n"
    "\n"
    "UNITS m\n";

// Tolerances, units and path slots are globals that outlive a single test, so this fixture puts
// them back on both sides of each one. A test that leaves the session metric would otherwise shift
// the numbers of the next.
class Cfg : public TmpDir {
protected:
    // Inches come before the reset of the constants: switching units scales the tolerances, so the
    // opposite order would scale the fresh defaults when an earlier test ended in metric.
    void SetUp() override
    {
        TmpDir::SetUp();
        units_set_inch(0);
        consts_reset();
        // The slots keep whatever path was put in them last; emptied here, a slot that a test
        // finds filled was filled by that test.
        for (int i = 0; i < SLOT_COUNT; i++)
            path_slot_get(i)->path[0] = '\0';
    }
    // The same order as in SetUp, for the sake of tests that follow and do not use this fixture.
    // The base class goes last because it owns the directory.
    void TearDown() override
    {
        units_set_inch(0);
        consts_reset();
        TmpDir::TearDown();
    }
    // Replaces the whole configuration file and reads it, so each call sees only its own text. The
    // result is that of cfg_read: 0 even when single lines are refused, -1 when there is no file.
    int read_cfg(const std::string &text)
    {
        write(dir / "quirmex.cfg", text);
        return cfg_read();
    }
    // The exact text reported for a refused line, naming the file by its full path and quoting the
    // line without its line break. The tests wrap it in box() before comparing it with the
    // captured output.
    std::string bad(const std::string &line)
    {
        return "The following line of the " + (dir / "quirmex.cfg").string() +
               " file is not recognized:\n\n" + line + "\n(Press a key...)\n\n";
    }
};

// The values in the file differ from the defaults checked in DefaultsWithAnEmptyFile, so a key
// that is accepted but not stored shows up here as a default.
TEST_F(Cfg, EveryKey)
{
    ASSERT_EQ(read_cfg(every_key), 0);
    EXPECT_EQ(taken(), box(bad("BOGUS 1")));       // and the lines after it were read
    const cfg_rec &c = *cfg_settings();
    // 10 and not 99: the second AUTOSAVE line begins with a blank and is skipped, and the comment
    // after the first value is cut off before the value is used.
    EXPECT_EQ(c.autosave_min, 10);
    EXPECT_EQ(c.color, 12);
    EXPECT_EQ(c.data_page_kb, 8);
    EXPECT_EQ(c.data_kb, 20480);
    EXPECT_EQ(c.disp_page_kb, 64);
    EXPECT_EQ(c.disp_kb, 10240);
    EXPECT_EQ(c.tdisp_page_kb, 8);
    EXPECT_EQ(c.tdisp_kb, 100);
    EXPECT_EQ(c.text_page_kb, 32);
    EXPECT_EQ(c.text_kb, 4096);
    EXPECT_EQ(c.path_edit_kb, 2048);

    struct { int n; int slot; const char *path; } slots[] = {
        {1, SLOT_DIR, "/work/"}, {2, SLOT_DSN, "/parts/"}, {3, SLOT_CDL, "/cadl/"}, {4, SLOT_IGS, ""},
        {5, SLOT_DXF, "/dxf/"}, {6, SLOT_INC, "/nc/inc/"}, {7, SLOT_INC2, "/nc/inc/"}, {8, SLOT_PLT, "/plot/"},
        {9, SLOT_TOOL, "/tools/"}, {10, SLOT_STL, "/stl/"}, {11, SLOT_FONT, "/fonts/"},
    };
    // A path without a closing slash gets one (/work becomes /work/), and one that has it is not
    // given a second (/nc/inc/). INCPATH fills both include slots. IGSPath is accepted without a
    // report, yet its slot stays empty.
    for (const auto &s : slots) {
        SCOPED_TRACE(s.n);
        EXPECT_STREQ(path_slot_get(s.slot)->path, s.path);
    }

    // every length of the file is an inch value; UNITS m (its last line)
    // converts them all, wherever they stand
    EXPECT_NEAR(c.fillet, 0.25 * 25.4, 1e-12);
    EXPECT_NEAR(c.chamfer[0], 0.2 * 25.4, 1e-12);
    EXPECT_NEAR(c.chamfer[1], 0.3 * 25.4, 1e-12);
    EXPECT_STREQ(c.digitizer_exe, "digit.exe");
    EXPECT_STREQ(c.message_file, "my.msg");
    EXPECT_STREQ(c.menu_file, "my.mnu");
    EXPECT_STREQ(c.plot_file, "my.plt");
    EXPECT_STREQ(c.color_file, "my.col");
    EXPECT_STREQ(c.help_file, "my.hlp");
    EXPECT_STREQ(c.tool_file, "my.tol");
    // The six numbers after the file name are 2 to 7 in order, so a swapped or shifted entry is
    // noticed.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(c.tool_num[i], i + 2);
    EXPECT_STREQ(c.material_file, "my.mat");
    EXPECT_EQ(c.material_num, 4);
    EXPECT_STREQ(c.post_file, "my.pst");
    EXPECT_EQ(c.flag_2d, 1);

    // the matrix is given column by column and kept row by row
    const cfg_axes &lv = c.axes[CFG_LATHEVIEW];
    EXPECT_EQ(lv.set, 1);
    EXPECT_EQ(std::string(lv.axis, 3), "ZXY");
    EXPECT_EQ(lv.n, 1);
    // In the file the number after the axis letters is lv.n, and the nine after it are the matrix.
    // The file's second value, 2, belongs to row 1, column 0, and so lands in m[3]; its fourth, 4,
    // lands in m[1].
    const double rows[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(lv.m[i], rows[i]) << i;
    // The three axis names are kept as plain characters, without a terminator, so they are
    // compared through a string of length 3. Digits are taken as well as letters.
    EXPECT_EQ(std::string(c.axes[CFG_LATHEINPUT].axis, 3), "DRZ");
    EXPECT_EQ(std::string(c.axes[CFG_LATHEVIEWDIA].axis, 3), "123");
    EXPECT_EQ(c.axes[CFG_LATHEINPUTDIA].set, 1);

    // the screen's size too: the status panel's scale is not 25.4 times off
    EXPECT_NEAR(c.screen_w, 12.5 * 25.4, 1e-12);
    EXPECT_NEAR(c.screen_h, 8.5 * 25.4, 1e-12);
    // No factor of 25.4 here: smoothness keeps the number of the file even though the session ends
    // up metric.
    EXPECT_FLOAT_EQ(smoothness, 0.1f);
    EXPECT_EQ(units_is_metric(), 1);
    EXPECT_FLOAT_EQ(chain_tol, 0.0005f * 25.4f);
    EXPECT_NEAR(tol_world, 0.00002 * 25.4, 1e-18);
    EXPECT_NEAR(ssi_tol, 0.0008 * 25.4, 1e-18);
    // The stored square has to follow its base value through both the key and the conversion:
    // 0.0008 in becomes 0.02032 mm, and the square about 4.13e-4. A stale square would leave the
    // two tolerances disagreeing.
    EXPECT_NEAR(ssi_tol_sq, ssi_tol * ssi_tol, 1e-20);
    EXPECT_NEAR(surf_max_step, 0.2 * 25.4, 1e-15);
    EXPECT_NEAR(surf_param_tol, 0.002 * 25.4, 1e-15);
    // VIEWTOL is in degrees and is kept in radians: 0.5 becomes about 0.00873.
    EXPECT_NEAR(tol_angle, 0.5 * m_pi / 180, 1e-18);   // angles are not lengths

    // Waiting times are seconds in the file and whole milliseconds in the record: 0.5 gives 500,
    // and 0.0024 is 2.4 ms, which rounds to 2.
    EXPECT_EQ(c.wait_ms, 500);
    EXPECT_EQ(c.rotation_wait_ms, 2);
    EXPECT_EQ(c.tool_wait_ms, 200);
    // The level counts steps of 50 ms, so the 0.2 s of TOOLWAIT is 200 ms and level 4.
    EXPECT_EQ(c.tool_wait_level, 4);
    EXPECT_EQ(c.cut_display, 6);
    EXPECT_FLOAT_EQ(c.arrow_size[0], 0.5f * 25.4f);
    EXPECT_FLOAT_EQ(c.arrow_size[1], 0.125f * 25.4f);
    EXPECT_EQ(c.arrow_count, 10);
    EXPECT_EQ(c.font_set, 1);
    EXPECT_EQ(c.font.v[0], -16);
    EXPECT_EQ(c.font.v[4], 400);
    // CHARFONT takes thirteen numbers before the quoted face name, and index 12 is the last of
    // them. The quotes let the name hold blanks and are not stored.
    EXPECT_EQ(c.font.v[12], 49);
    EXPECT_STREQ(c.font.face, "DejaVu Sans Mono");
    EXPECT_EQ(c.axis4_kind, 3);
    // The point 1 2 3 is a length and goes to millimetres. The direction 0 0 2 is brought to unit
    // length, 0 0 1, and must not be scaled by the units.
    const double ax4[6] = {1 * 25.4, 2 * 25.4, 3 * 25.4, 0, 0, 1};   // a point and a direction
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(c.axis4[i], ax4[i], 1e-12) << i;
    EXPECT_EQ(c.axis5_count, 2);
    // ROT5AXIS gives a count and then six numbers for each axis, a point and a direction. The
    // second axis is 5 5 5 with direction 0 1 0, so index 4 is the 1 of its direction.
    EXPECT_NEAR(c.axis5[1][0], 5 * 25.4, 1e-12);
    EXPECT_EQ(c.axis5[1][4], 1);
    EXPECT_EQ(c.ncdefmode, 0);
    EXPECT_EQ(surf_disp_lines_u(), 0);
    // The file asks for 150 lines; the value is cut to 99 without a report. The 0 for the other
    // direction is a valid count and is kept.
    EXPECT_EQ(surf_disp_lines_v(), 99);
    EXPECT_EQ(c.wide_line, 1);
    EXPECT_EQ(c.menu_width, 14);
    EXPECT_EQ(c.flash_ms, 100);
    EXPECT_STREQ(cfg_file_name(), (dir / "quirmex.cfg").c_str());
}

// An empty file is a valid one: the reading succeeds and says nothing, unlike a missing file. The
// lengths below are in inches because no UNITS line converts them.
TEST_F(Cfg, DefaultsWithAnEmptyFile)
{
    ASSERT_EQ(read_cfg(""), 0);
    EXPECT_EQ(taken(), "");
    const cfg_rec &c = *cfg_settings();
    EXPECT_EQ(c.autosave_min, 5);
    EXPECT_EQ(c.color, 15);
    EXPECT_EQ(c.data_page_kb, 4);
    EXPECT_EQ(c.data_kb, 40960);
    EXPECT_EQ(c.disp_page_kb, 128);
    EXPECT_EQ(c.disp_kb, 20480);
    EXPECT_EQ(c.tdisp_page_kb, 4);
    EXPECT_EQ(c.tdisp_kb, 50);
    EXPECT_EQ(c.text_page_kb, 64);
    EXPECT_EQ(c.text_kb, 8192);
    EXPECT_EQ(c.path_edit_kb, 1024);
    EXPECT_EQ(c.fillet, 0.5);
    EXPECT_EQ(c.chamfer[1], 0.1);
    EXPECT_STREQ(c.digitizer_exe, "");
    EXPECT_STREQ(c.message_file, "quirmex.msg");
    EXPECT_STREQ(c.menu_file, "quirmex.mnu");
    EXPECT_STREQ(c.plot_file, "quirmex.plt");
    EXPECT_STREQ(c.color_file, "quirmex.col");
    EXPECT_STREQ(c.help_file, "quirmex.hlp");
    EXPECT_STREQ(c.tool_file, "quirmex.tol");
    EXPECT_EQ(c.tool_num[5], 1);
    EXPECT_STREQ(c.material_file, "quirmex.mat");
    EXPECT_EQ(c.material_num, 1);
    EXPECT_STREQ(c.post_file, "quirmex.pst");
    EXPECT_EQ(c.screen_w, 9.5);
    EXPECT_EQ(c.screen_h, 6.5);
    EXPECT_EQ(c.wait_ms, 20);
    EXPECT_EQ(c.rotation_wait_ms, 1);
    EXPECT_EQ(c.cut_display, 0);
    EXPECT_FLOAT_EQ(c.arrow_size[0], 0.375f);
    EXPECT_FLOAT_EQ(c.arrow_size[1], 0.25f);
    EXPECT_EQ(c.arrow_count, 14);
    EXPECT_EQ(c.font_set, 0);
    EXPECT_EQ(c.ncdefmode, 1);
    EXPECT_EQ(c.wide_line, 0);
    EXPECT_EQ(c.menu_width, 10);
    EXPECT_EQ(c.flash_ms, 250);
    // Compared exactly, since without a UNITS line no arithmetic may touch the default.
    EXPECT_EQ(tol_world, 5e-5);
    EXPECT_EQ(units_is_metric(), 0);
}

/* Lines that are read with a clamp, and lines that are refused. A refused
** line is reported and leaves the setting as it was. */
TEST_F(Cfg, ClampsAndRefusals)
{
    // Taken once, before the first reading, and used by the checks of the cases after each one, so
    // cfg_settings must hand out the same record throughout.
    const cfg_rec &c = *cfg_settings();
    // Out of range does not mean one thing. TOLERANCE 0 is raised to 1e-8 and NCDEFMODE -3 becomes
    // 1, both silently, while NCDEFMODE 6 is refused. DATARAM 64 32 is refused because the page
    // exceeds the total; DATARAM 16 alone keeps the default total. TOOLWAIT reads 3 as a level
    // (150 ms) and 0.9 as seconds, and stops at level 9, 450 ms. COLORS is not taken for COLOR,
    // yet PENCIL and apTpAtH pass without a report.
    struct { int n; const char *line; bool reported; std::function<bool()> holds; } cases[] = {
        {1, "TOLERANCE 0", false, [] { return tol_world == 1e-8; }},
        {2, "TOLERANCE", true, [] { return tol_world == 5e-5; }},
        {3, "VIEWTOL 0", false, [] { return tol_angle == 1e-8; }},
        {4, "SURFACEDISPLAY -4 7", false, [] { return surf_disp_lines_u() == 0 && surf_disp_lines_v() == 7; }},
        {5, "SURFACEDISPLAY 5", true, [] { return surf_disp_lines_u() == -1; }},
        {6, "NCDEFMODE -3", false, [&] { return c.ncdefmode == 1; }},
        {7, "NCDEFMODE 6", true, [&] { return c.ncdefmode == 1; }},
        {8, "ROT5AXIS 3 0 0 0 1 0 0", true, [&] { return c.axis5_count == 0; }},
        {9, "ROT5AXIS -1", true, [&] { return c.axis5_count == 0; }},
        {10, "ROT5AXIS 1 0 0 0 1 0", true, [&] { return c.axis5_count == 0; }},
        {11, "ROT5AXIS 0", false, [&] { return c.axis5_count == 0; }},
        {12, "ROT4AXIS 3 1 2 3 0 0", true, [&] { return c.axis4_set == 0; }},
        {13, "ROT4AXIS 4 1 2 3 0 0 0", true, [&] { return c.axis4_set == 0; }},
        {14, "COLOR 256", true, [&] { return c.color == 15; }},
        {15, "COLOR -1", true, [&] { return c.color == 15; }},
        {16, "DATARAM 0 100", true, [&] { return c.data_page_kb == 4 && c.data_kb == 40960; }},
        {17, "DATARAM 64 32", true, [&] { return c.data_page_kb == 4 && c.data_kb == 40960; }},
        {18, "DATARAM 16", false, [&] { return c.data_page_kb == 16 && c.data_kb == 40960; }},
        {19, "DISPLAYRAM 4 5000000", true, [&] { return c.disp_kb == 20480; }},
        {20, "PathEditVM 0", true, [&] { return c.path_edit_kb == 1024; }},
        {21, "UNITS X", true, [] { return units_is_metric() == 0; }},
        {22, "UNITS", true, [] { return units_is_metric() == 0; }},
        {23, "CHARFONT 1 2 3", true, [&] { return c.font_set == 0; }},
        {24, "CHARFONT -16 0 0 0 400 0 0 0 0 3 2 1 49 \"A face name that is much longer than thirty-one\"", true,
         [&] { return c.font_set == 0; }},
        {25, "WIDELINE x", false, [&] { return c.wide_line == 0; }},
        {26, "TOOLWAIT 12", false, [&] { return c.tool_wait_level == 9 && c.tool_wait_ms == 450; }},
        {27, "TOOLWAIT 3", false, [&] { return c.tool_wait_level == 3 && c.tool_wait_ms == 150; }},
        {28, "TOOLWAIT 0.9", false, [&] { return c.tool_wait_level == 9 && c.tool_wait_ms == 450; }},
        {29, "TOOLWAIT -1", false, [&] { return c.tool_wait_level == 0 && c.tool_wait_ms == 0; }},
        {30, "AUTOSAVE ten", true, [&] { return c.autosave_min == 5; }},
        {31, "COLORS 3", true, [&] { return c.color == 15; }},
        {32, "PENCIL 3", false, [] { return true; }},
        {33, "apTpAtH x", false, [] { return true; }},
        {34, "SURFINTTOL 0", false, [] { return ssi_tol == 1e-8 && ssi_tol2_sq == (2 * 1e-8) * (2 * 1e-8); }},
        {35, "MENUWIDTH -5", true, [&] { return c.menu_width == 10; }},
        {36, "MENUWIDTH 0", true, [&] { return c.menu_width == 10; }},
        {37, "MENUWIDTH 65", true, [&] { return c.menu_width == 10; }},
        {38, "MENUWIDTH 64", false, [&] { return c.menu_width == 64; }},
        {39, "WAIT -1", true, [&] { return c.wait_ms == 20; }},
        {40, "WAIT 1e300", true, [&] { return c.wait_ms == 20; }},
        {41, "WAIT 3", false, [&] { return c.wait_ms == 3000; }},
        {42, "ROTATIONWAIT -0.5", true, [&] { return c.rotation_wait_ms == 1; }},
        {43, "FLASHTIME nan", true, [&] { return c.flash_ms == 250; }},
        {44, "TOOLWAIT -1e300", false, [&] { return c.tool_wait_level == 0 && c.tool_wait_ms == 0; }},
        {45, "TOOLWAIT inf", true, [&] { return c.tool_wait_level == 0; }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        // Tolerances live outside the settings record, so each case starts them afresh. Case 1
        // leaves tol_world at 1e-8, and case 2 expects 5e-5 after a refused line.
        consts_reset();
        // -1 is a value the key cannot store, as case 4 shows by turning -4 into 0. Finding it
        // again in case 5 proves that the refused line changed nothing.
        surf_disp_lines_set(-1, -1);
        // The reading returns 0 even for the refused lines: a bad line is a matter for the report,
        // not for the result.
        ASSERT_EQ(read_cfg(std::string(k.line) + "\n"), 0);
        // The whole output is compared, so a second report or an unexpected one fails the case
        // too. taken() also empties the capture, which keeps the cases apart.
        EXPECT_EQ(taken(), k.reported ? box(bad(k.line)) : "");
        EXPECT_TRUE(k.holds());
    }
}

// Three kinds of overlong line. One with an overlong value is refused and reported by its first
// CFG_PIECE characters; one that is long only through its comment is read normally; one with a
// leading blank is skipped to its end. If a tail were read as a line of its own, it would be
// reported as an unknown key. The last lines end in CR LF, and MENUWIDTH must still give 12.
TEST_F(Cfg, LongLinesAreOneLine)
{
    std::string longkey = std::string("AUTOSAVE 7 ").append(200, 'x');
    std::string longcomment = std::string("COLOR 3 #").append(200, 'c');
    std::string longblank = std::string(" ").append(300, 'b');
    ASSERT_EQ(read_cfg(longkey + "\n" + longcomment + "\n" + longblank + "\r\nMENUWIDTH 12\r\n"), 0);
    // once, and the rest is not read as a line
    EXPECT_EQ(taken(), box(bad(longkey.substr(0, CFG_PIECE))));
    EXPECT_EQ(cfg_settings()->autosave_min, 5);
    EXPECT_EQ(cfg_settings()->color, 3);
    EXPECT_EQ(cfg_settings()->menu_width, 12);
}

// Position 0 is asked for, so the warning is the first thing printed and not just somewhere in the
// output.
TEST_F(Cfg, MissingFileWarnsAndFails)
{
    EXPECT_EQ(cfg_read(), -1);
    EXPECT_EQ(taken().find("ERROR: Warning: quirmex.cfg file not found in"), 0u);
}

/* Start-up reads the window position before the whole file: a missing file,
** or a directory of its name, is reported once, and no log goes into it. */
TEST_F(Cfg, MissingFileIsReportedOnce)
{
    const std::string warn = "quirmex.cfg file not found in";
    // The first pass has no file, the second a directory in its place. Both run in one process and
    // each must produce the warning, so the memory of having warned covers one start and not the
    // whole run.
    for (int as_dir = 0; as_dir < 2; as_dir++) {
        SCOPED_TRACE(as_dir);
        if (as_dir)
            std::filesystem::create_directory(dir / "quirmex.cfg");
        int32_t r[4];
        // The order of a real start. This call gives the warning and cfg_read then fails silently;
        // both return -1.
        EXPECT_EQ(cfg_read_winpos(r), -1);
        EXPECT_EQ(cfg_read(), -1);
        std::string out = taken();
        // The second search begins just past the first hit, so it finds only a repetition.
        size_t first = out.find(warn);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(warn, first + 1), std::string::npos) << out;
        log_printf("run");
        EXPECT_FALSE(std::filesystem::exists(dir / "quirmex.cfg" / "quirmex.log"));
    }
}

TEST_F(Cfg, UnitsScaleTheBlockAndBack)
{
    // Taken before any reading, while the fixture's inch defaults are in force; both directions of
    // the conversion are measured against these copies.
    const double before[9] = {tol_world, tol_1e4, tol_2e5, tol_1e6, ssi_tol, surf_max_step, tol_1e2, tol_1e1, surf_param_tol};
    const float fbefore[3] = {tol_f_1e4, tol_f_2e5, chain_tol};
    ASSERT_EQ(read_cfg("UNITS m\nUNITS M\n"), 0);
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(units_is_metric(), 1);
    const double after[9] = {tol_world, tol_1e4, tol_2e5, tol_1e6, ssi_tol, surf_max_step, tol_1e2, tol_1e1, surf_param_tol};
    // The margin is smaller than one rounding step of the product, so the value must be exactly
    // one multiplication by 25.4. Scaling for each of the two UNITS lines would give a factor of
    // 645.16.
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(after[i], before[i] * 25.4, before[i] * 1e-15) << i;   // once, not twice
    EXPECT_NEAR(chain_tol, fbefore[2] * 25.4f, 1e-9);
    EXPECT_NEAR(cfg_settings()->screen_w, 9.5 * 25.4, 1e-12);   // the screen's inches too, once
    // The squares are separate variables and have to be rebuilt after each change of units.
    // ssi_tol2_sq is the square of twice ssi_tol, hence the 4.
    EXPECT_DOUBLE_EQ(tol_2e5_sq, tol_2e5 * tol_2e5);
    EXPECT_DOUBLE_EQ(tol_1e6_sq, tol_1e6 * tol_1e6);
    EXPECT_DOUBLE_EQ(ssi_tol2_sq, 4 * ssi_tol * ssi_tol);
    EXPECT_FLOAT_EQ(tol_f_2e5_sq, tol_f_2e5 * tol_f_2e5);

    // The way back also has to work on the constants and their squares, not only on the unit flag.
    // The margin is the same number as above, but now it spans a few rounding steps of the smaller
    // values.
    units_set_inch(0);
    const double back[9] = {tol_world, tol_1e4, tol_2e5, tol_1e6, ssi_tol, surf_max_step, tol_1e2, tol_1e1, surf_param_tol};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(back[i], before[i], before[i] * 1e-15) << i;
    EXPECT_NEAR(chain_tol, fbefore[2], fbefore[2] * 1e-6);
    EXPECT_NEAR(tol_f_1e4, fbefore[0], fbefore[0] * 1e-6);
    EXPECT_NEAR(tol_2e5_sq, 4e-10, 1e-24);
    EXPECT_NEAR(ssi_tol_sq, 1.6e-7, 1e-20);

    // with rescaling the screen size and arrow sizes follow, and the
    // current view keeps its picture: the same projection, rebuilt from the
    // new zoom and the new pixel density
    ASSERT_EQ(read_cfg(""), 0);     // an inch start, every length at its default
    cfg_rec &c = *cfg_settings();
    // The size in pixels has to be known before cfg_apply_screen_size relates it to the configured
    // width. 1024 pixels over 9.5 inches are about 107.8 per inch; over 241.3 mm they are about
    // 4.24 per millimetre.
    dd_set_screen_size(1024, 768);
    cfg_apply_screen_size();
    view_rec *v = view_current();
    // An unrotated view with a fixed zoom, so the projection kept for comparison does not depend
    // on what an earlier test left in the current view. view_update has to run before the copy is
    // taken.
    const double top[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v->rot, top, sizeof top);
    v->zoom = 0.5f;
    view_update(v);
    float proj[16];
    std::memcpy(proj, v->proj, sizeof proj);
    // The margin is absolute for entries near zero and relative for large ones, which suits a
    // matrix of floats. The lambda refers to v and proj, so each call compares the projection of
    // that moment with the first one.
    auto same_picture = [&] {
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(v->proj[i], proj[i], 1e-5 * (1 + std::fabs(proj[i]))) << i;
    };
    // Argument 1 asks for the screen size, the arrows and the view to be carried along with the
    // tolerances.
    units_set_metric(1);
    EXPECT_NEAR(c.screen_w, 9.5 * 25.4, 1e-12);
    EXPECT_NEAR(c.arrow_size[0], 0.375 * 25.4, 1e-5);
    same_picture();
    units_set_inch(1);
    EXPECT_NEAR(c.screen_w, 9.5, 1e-12);
    same_picture();
}

TEST_F(Cfg, PutLineReplacesInPlace)
{
    // The last line has no line break and the key is in lower case; both matter to the expected
    // texts below.
    const std::string start = "# settings\nCOLOR 3\nwinpos 1 2 3 4\nMENUWIDTH 12";
    write(dir / "quirmex.cfg", start);

    // no WinPos line at all: appended after a line break
    write(dir / "quirmex.cfg", "COLOR 3\nMENUWIDTH 12");
    // The last argument of cfg_put_line asks for a popup, and that popup waits for a key. The key
    // must be scripted before the call, or nothing would close it.
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\n"), 0);
    EXPECT_EQ(cfg_put_line("WinPos\t5 6 7 8\n", 0, 1), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"), "COLOR 3\nMENUWIDTH 12\nWinPos\t5 6 7 8\n");
    EXPECT_EQ(popups_seen(), std::vector<std::string>{popup(777)});

    // replaced where it stands, without regard to case
    write(dir / "quirmex.cfg", start);
    // The file is written anew and not patched, so its access rights have to be carried over. A
    // mode set on purpose here shows whether they are.
    chmod((dir / "quirmex.cfg").c_str(), 0640);
    EXPECT_EQ(cfg_put_line("WinPos\t5 6 7 8\n", 0, 0), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"), "# settings\nCOLOR 3\nWinPos\t5 6 7 8\nMENUWIDTH 12");
    struct stat st;
    ASSERT_EQ(stat((dir / "quirmex.cfg").c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type, which stat returns in the same
    // field.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // keep_old leaves the old line below, disabled, and the reader skips it
    EXPECT_EQ(cfg_put_line("CharFont -12 0 0 0 700 0 0 0 0 3 2 1 49 \"DejaVu Sans Mono\"\n", 1, 0), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"),
              "# settings\nCOLOR 3\nWinPos\t5 6 7 8\nMENUWIDTH 12\nCharFont -12 0 0 0 700 0 0 0 0 3 2 1 49 \"DejaVu Sans Mono\"\n");
    // With keep_old the new line takes the place of the old one, and the old one moves below it
    // with a blank in front. Reading the file then gives 9, because COLOR 3 no longer starts in
    // the first column.
    EXPECT_EQ(cfg_put_line("COLOR 9\n", 1, 0), 0);
    EXPECT_EQ(read(dir / "quirmex.cfg"),
              "# settings\nCOLOR 9\n COLOR 3\nWinPos\t5 6 7 8\nMENUWIDTH 12\nCharFont -12 0 0 0 700 0 0 0 0 3 2 1 49 \"DejaVu Sans Mono\"\n");
    EXPECT_EQ(taken(), "");
    ASSERT_EQ(cfg_read(), 0);
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(cfg_settings()->color, 9);
    EXPECT_EQ(cfg_settings()->font.v[4], 700);
    EXPECT_STREQ(cfg_settings()->font.face, "DejaVu Sans Mono");

    // Reads the line written above through the function that start-up uses; the tab after the key
    // must count as a separator.
    int32_t r[4];
    ASSERT_EQ(cfg_read_winpos(r), 0);
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[3], 8);

    // no temporary file is left beside it
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // a line without a key
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\n"), 0);
    // A leading blank would make the new line a disabled one, so it is refused with popup 775.
    // popups_seen() keeps the earlier 777 in its list, which is why both are expected.
    EXPECT_EQ(cfg_put_line(" COLOR 1\n", 0, 1), -1);
    EXPECT_EQ(popups_seen(), (std::vector<std::string>{popup(777), popup(775)}));
}

/* A value chosen while running goes into its line: only the value changes,
** the key, the spacing, the comment and every other line stay byte for byte
** (a shorter or longer value keeps the comment's column while it fits); a
** key the file lacks is appended; the file read at start-up is the one
** written, replaced whole. */
TEST_F(Cfg, PutValueKeepsLinesAndComments)
{
    const std::string head = "# Lengths are inch values\r\nUNITS         I          # I inch or M metric\n";
    // Case 1 leaves the disabled UNITS line and the CR LF alone. In case 3 the eight digits do not
    // fit the five columns before the comment, so it moves right with one blank left in front.
    // Case 4 supplies the missing blank and value. In cases 5 and 6 the appended line stands on
    // its own whether or not the file ended in a line break. Case 7 changes both lines of a
    // repeated key, and case 8 shows that a longer key is no match.
    struct {
        int n;
        std::string before;
        const char *key, *value;
        std::string after;
    } cases[] = {
        {1, head + " UNITS M\nNCDEFMODE     1              # machine type\n", "UNITS", "M",
         "# Lengths are inch values\r\nUNITS         M          # I inch or M metric\n UNITS M\n"
         "NCDEFMODE     1              # machine type\n"},
        {2, "ncdefmode 1 # type\nCOLOR 3", "NCDEFMODE", "3", "ncdefmode 3 # type\nCOLOR 3"},
        {3, "NCDEFMODE 1    # type\n", "NCDEFMODE", "12345678", "NCDEFMODE 12345678 # type\n"},
        {4, "NCDEFMODE\nCOLOR 3\n", "NCDEFMODE", "2", "NCDEFMODE 2\nCOLOR 3\n"},
        {5, "COLOR 3", "UNITS", "M", "COLOR 3\nUNITS M\n"},
        {6, "COLOR 3\n", "UNITS", "M", "COLOR 3\nUNITS M\n"},
        {7, "UNITS I\r\nUNITS I\n", "UNITS", "M", "UNITS M\r\nUNITS M\n"},
        {8, "UNITSX I\n", "UNITS", "M", "UNITSX I\nUNITS M\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        write(dir / "quirmex.cfg", c.before);
        // cfg_put_value writes to the file that was last read, so each case reads its file first.
        ASSERT_EQ(cfg_read(), 0);
        // Drops what the reading reported about the old text, such as an unknown key; only the
        // rewrite is under test here.
        taken();
        EXPECT_EQ(cfg_put_value(c.key, c.value, 0), 0);
        EXPECT_EQ(read(dir / "quirmex.cfg"), c.after);
    }
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary is left";

    // the next start reads the choice
    write(dir / "quirmex.cfg", head + "NCDEFMODE 1 # type\n");
    // Reading, two changes and reading again: the second change must not undo the first, and the
    // file must still be read without a report.
    ASSERT_EQ(cfg_read(), 0);
    ASSERT_EQ(cfg_put_value("UNITS", "M", 0), 0);
    ASSERT_EQ(cfg_put_value("NCDEFMODE", "5", 0), 0);
    ASSERT_EQ(cfg_read(), 0);
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(units_is_metric(), 1);
    EXPECT_EQ(cfg_settings()->ncdefmode, 5);

    // a value that would end the line or start a comment is refused
    EXPECT_EQ(cfg_put_value("UNITS", "M # x", 0), -1);
    EXPECT_EQ(cfg_put_value("UNITS", "M\nCOLOR 1", 0), -1);
    // A key with a leading blank is refused as well, since the line it made would be skipped by
    // the reader.
    EXPECT_EQ(cfg_put_value(" UNITS", "M", 0), -1);
}

/* Every length of the file is an inch value: UNITS M converts the same
** values whether it stands before or after them, and the picture's scale
** comes from a screen width in the session's units. */
TEST_F(Cfg, LengthsAreInchesWhereverUnitsStands)
{
    const std::string lengths = "TOLERANCE 0.0001\nSCREENSIZE 10 7\nFILLET 0.5\nSURFACEARROW 0.5 0.25 3\n";
    // The second pass starts with the session still metric from the first. The reader has to begin
    // again from inches, or the values of the second text would be converted wrongly.
    for (const std::string &text : {"UNITS M\n" + lengths, lengths + "UNITS M\n"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(read_cfg(text), 0);
        EXPECT_EQ(taken(), "");
        const cfg_rec &c = *cfg_settings();
        EXPECT_EQ(units_is_metric(), 1);
        EXPECT_NEAR(tol_world, 0.0001 * 25.4, 1e-15);
        // 10 inches are 254 mm and 0.5 inch is 12.7 mm, in either order of the lines.
        EXPECT_NEAR(c.screen_w, 254.0, 1e-12);
        EXPECT_NEAR(c.fillet, 12.7, 1e-12);
        EXPECT_FLOAT_EQ(c.arrow_size[0], 12.7f);
    }
    // From a metric session back to inches by the file alone. The comparisons are exact, since the
    // numbers of the file must pass through unscaled.
    ASSERT_EQ(read_cfg("UNITS I\n" + lengths), 0);
    EXPECT_EQ(units_is_metric(), 0);
    EXPECT_EQ(tol_world, 0.0001);
    EXPECT_EQ(cfg_settings()->screen_w, 10.0);
}

/* The file installed beside the program reads without a complaint, keeps
** every default, and names every key the reader knows. */
TEST_F(Cfg, ShippedFileIsClean)
{
    // The directory of the built program comes from the environment; without the variable the test
    // fails here and does not pass on some other file.
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The test's own directory holds no quirmex.cfg, so the search goes on to the program's
    // directory. The check of cfg_file_name below confirms which file was read.
    file_set_exe_dir(bin);
    ASSERT_EQ(cfg_read(), 0);
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(std::string(cfg_file_name()), std::string(bin) + "/quirmex.cfg");
    const cfg_rec &c = *cfg_settings();
    EXPECT_EQ(c.autosave_min, 5);
    EXPECT_EQ(c.data_kb, 40960);
    EXPECT_STREQ(c.menu_file, "quirmex.mnu");
    EXPECT_EQ(c.wait_ms, 20);
    EXPECT_EQ(c.flash_ms, 250);
    EXPECT_EQ(c.ncdefmode, 1);
    EXPECT_EQ(c.font_set, 0);
    EXPECT_EQ(units_is_metric(), 0);
    EXPECT_EQ(tol_world, 5e-5);
    EXPECT_NEAR(tol_angle, 0.1 * m_pi / 180, 1e-18);
    EXPECT_EQ(surf_disp_lines_u(), 5);

    // Keys are matched without regard to case, so the text is raised to upper case once and
    // searched for upper-case names. The cast matters: toupper is undefined for a negative char.
    std::string text = read(std::string(bin) + "/quirmex.cfg");
    for (auto &ch : text)
        ch = (char)toupper((unsigned char)ch);
    // A list kept by hand: a key added to the reader has to be added here as well, or its absence
    // from the installed file goes unnoticed.
    const char *keys[] = {
        "AUTOSAVE", "COLOR", "DATARAM", "DISPLAYRAM", "TOOLDISPLAYRAM", "TEXTRAM", "PATHEDITVM",
        "DSNPATH", "INCPATH", "CDLPATH", "DXFPATH", "PLTPATH", "STLPATH", "FONTPATH", "TOOLPATH",
        "FILLET", "CHAMFER", "GRAPHICS", "POINTER", "DIGITIZER_EXE", "MESSAGE", "MENU", "PLOT",
        "SYSCOLOR", "SYSHELP", "TOOL", "MATERIAL", "POST", "DIRPATH", "2D?", "TEMPPATH",
        "MENUCOLORS", "LATHEVIEW", "LATHEINPUT", "LATHEVIEWDIA", "LATHEINPUTDIA", "AXESCOLORS",
        "SCREENSIZE", "SMOOTHNESS", "CHAINTOL", "TOLERANCE", "SURFINTTOL", "SURFMAXSTEP",
        "SURFPARAMTOL", "VIEWTOL", "WAIT", "ROTATIONWAIT", "TOOLWAIT", "MOUSEFLIP", "CUTDISPLAY",
        "SURFACEARROW", "CHARFONT", "ROT4AXIS", "ROT5AXIS", "NCDEFMODE", "SURFACEDISPLAY", "UNITS",
        "DOSTIMER", "WIDELINE", "MENUWIDTH", "FLASHTIME", "WINPOS",
    };
    for (const char *k : keys) {
        // A key counts when it stands at the start of a line, active or disabled by one blank. The
        // separator after it is part of the pattern, so MENU is not satisfied by MENUWIDTH, nor
        // TOOL by TOOLPATH.
        std::string a = std::string("\n") + k + " ", b = std::string("\n ") + k + " ";
        std::string t = std::string("\n") + k + "\t", u = std::string("\n ") + k + "\t";
        std::string e = std::string("\n ") + k + "\n";
        /* the lathe axis sets ship as commented examples: none is active */
        std::string x = std::string("\n# ") + k + " ";
        // rfind with position 0 is a test for a prefix. Only the LATHE keys may be present as a
        // comment alone.
        bool example = std::string(k).rfind("LATHE", 0) == 0 && text.find(x) != std::string::npos;
        EXPECT_TRUE(text.find(a) != std::string::npos || text.find(b) != std::string::npos ||
                    text.find(t) != std::string::npos || text.find(u) != std::string::npos ||
                    text.find(e) != std::string::npos || example) << k;
    }
}

TEST_F(Cfg, SmallHelpers)
{
    // Tokens count from 0, and neighbouring separators act as one, so token 1 of "a,,b" is "b". A
    // number past the end, a negative one and an empty text all give -1.
    struct { int n; const char *text; int tok; const char *want; } toks[] = {
        {1, "WinPos\t1 2 3 4\n", 0, "WinPos"}, {2, "WinPos\t1 2 3 4\n", 4, "4"}, {3, "WinPos\t1 2 3 4\n", 5, nullptr},
        {4, "", 0, nullptr}, {5, "a,,b", 1, "b"}, {6, "x", -1, nullptr},
    };
    for (const auto &c : toks) {
        SCOPED_TRACE(c.n);
        char buf[32];
        int r = str_token_n(c.text, c.tok, " \t\n,", buf, sizeof buf);
        if (c.want == nullptr) {
            EXPECT_EQ(r, -1);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(buf, c.want);
        }
    }
    // Rounded to the nearest millisecond: 0.0004 s gives 0 and 0.0005 s gives 1. Negative times
    // are converted too, so the refusal of WAIT -1 has to happen in the reader.
    struct { int n; double s; int32_t ms; } times[] = {{1, 0.02, 20}, {2, 0.0004, 0}, {3, 0.0005, 1}, {4, 1.25, 1250}, {5, -0.1, -100}};
    for (const auto &c : times) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(sec_to_ms(c.s), c.ms);
    }
    EXPECT_DOUBLE_EQ(ms_to_sec(250), 0.25);
}

}  // namespace
