/*
** main.cpp -- the File menu's DXF command in the real program, headless,
** driven by keys and file-dialog answers as a user gives them: a drawing
** read and shown, the back item, names that are no files (a FIFO, a
** device), a missing file, and a write that must leave the old file alone;
** the motion-file command joining stored files into one output, the joined
** paths drawn at once however slow the tool display's pace is set; a
** design of every kind written as CADL and read into a new design, and
** written as DXF with surfaces in both modes. Screenshots go to
** exchange_file_cmd/.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/dxf.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "framework/cfg.h"
#include "framework/msg.h"
#include "program_view.h"
#include "session_aids.h"
#include "toolpath/core/mfile_fix.h"
#include "toolpath/tool_dsp.h"

namespace {

constexpr int W = 1024, H = 768;

std::vector<int> errors;
std::vector<int> messages;      /* every error message by number */

std::string source(const char *rel)
{
    const char *src = getenv("QX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/" + rel;
}

std::string bytes_of(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* Pixels of the graphics area that differ between two screens. */
int area_changes(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    int r[4], n = 0;
    view_get_rect(r);
    for (int y = r[1] + 2; y < r[3] - 2; y++)
        for (int x = r[0] + 2; x < r[2] - 2; x++)
            n += a[(size_t)y * W + (size_t)x] != b[(size_t)y * W + (size_t)x];
    return n;
}

uint32_t store_end() { return db_end(); }

/* Live entities of the design by type. */
std::vector<uint32_t> store_types()
{
    std::vector<uint32_t> n(32);
    each_live([&](uint32_t, const ent_header &h) { n[h.type & 31]++; });
    return n;
}

}  // namespace

extern "C++" {
void real_device(const char *) asm("__real__Z13msg_is_devicePKc");
void real_open_failed(const char *) asm("__real__Z15msg_open_failedPKc");
void dbl_device(const char *) asm("__wrap__Z13msg_is_devicePKc");
void dbl_open_failed(const char *) asm("__wrap__Z15msg_open_failedPKc");
int real_error_args(int, int, const msg_arg *, int) asm("__real__Z14msg_error_argsiiPK7msg_argi");
int dbl_error_args(int, int, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
}
void dbl_device(const char *name)
{
    errors.push_back(628);
    real_device(name);
}
void dbl_open_failed(const char *name)
{
    errors.push_back(45);
    real_open_failed(name);
}
int dbl_error_args(int kind, int n, const msg_arg *args, int count)
{
    messages.push_back(n);
    return real_error_args(kind, n, args, count);
}

class DxfCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(program_up(W, H), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    void SetUp() override
    {
        errors.clear();
        messages.clear();
    }
    /* Runs the File menu over the script; the script ends with its back item. */
    int run(const std::string &lines)
    {
        EXPECT_EQ(plat_script_text((lines + "key BackSpace\n").c_str()), 0);
        return dsn_file_menu();
    }
    std::string shot_prefix;
    int shots = 0;
    /* The lines, each key and file answer followed by a screenshot taken
    ** once the program waits for the next. */
    std::string keys(std::initializer_list<std::string> lines)
    {
        std::string s;
        for (const std::string &l : lines) {
            s += l + "\n";
            if (l.rfind("file ", 0) == 0 || l.rfind("key ", 0) == 0)
                s += "wait 10\nscreenshot " + shot_prefix + std::to_string(++shots) + ".png\n";
        }
        return s;
    }
    /* A design of every kind, keyed: a drawing read in (points, lines,
    ** arcs, point lists, a NURBS curve), File, New answered yes, the drawing
    ** again, and a points file as splines and as a control-point surface. */
    bool every_kind_design(const std::string &dir)
    {
        mkdir("exchange_file_cmd", 0755);
        mkdir(dir.c_str(), 0755);
        shot_prefix = dir + "step_";
        shots = 0;
        build_every_kind();
        return !HasFatalFailure();
    }
    void build_every_kind()
    {
        std::string sample = source("tests/exchange/dxf/data/drawing_r12.dxf");
        /* a wavy net of 4 rows of 6 points */
        std::string rows;
        for (int i = 0; i < 4; i++) {
            if (i)
                rows += "NEWROW\n";
            for (int j = 0; j < 6; j++) {
                char row[64];
                std::snprintf(row, sizeof row, "X%d Y%d Z%d\n", 1 + j, 1 + i, (i + j) % 3);
                rows += row;
            }
        }
        mkdir("exchange_file_cmd", 0755);
        std::string net = scratch_write("exchange_file_cmd", "net.xyz", rows);
        EXPECT_EQ(run("key d\nkey r\nfile " + sample + "\nwait 100\n" + keys({"key Return"})), 31);
        EXPECT_EQ(run(keys({"key n", "key space", "key Return"})), 31);
        const std::vector<uint32_t> fresh = store_types();
        for (int t : {ENT_POINT, ENT_LINE, ENT_ARC, ENT_POINT_LIST, ENT_SPLINE, ENT_NURBS_CURVE, ENT_NURBS_SURF})
            ASSERT_EQ(fresh[(size_t)t], 0u) << "File, New left type " << t;
        EXPECT_EQ(run("key d\nkey r\nfile " + sample + "\nwait 100\n" + keys({"key Return"})), 31);
        /* the builder form offers the last choice again; space steps on */
        static int last = 0;
        auto builder = [&](int to, std::vector<std::string> more) {
            std::string k = "key i\nfile " + net + "\nwait 10\n";
            for (int i = 0; i < (to - last + 9) % 9; i++)
                k += keys({"key space"});
            last = to;
            k += keys({"key return"});
            for (const std::string &m : more)
                k += keys({m});
            return run(k + "wait 100\n");
        };
        EXPECT_EQ(builder(4, {}), 31);                  // splines
        EXPECT_EQ(builder(8, {"key return"}), 31);      // control-point surface, its form as it stands
        std::vector<uint32_t> n = store_types();
        for (int t : {ENT_POINT, ENT_LINE, ENT_ARC, ENT_POINT_LIST, ENT_SPLINE, ENT_NURBS_CURVE, ENT_NURBS_SURF})
            EXPECT_GT(n[(size_t)t], 0u) << "the design lacks type " << t;
    }
};

TEST_F(DxfCommand, ReadsADrawingAndShowsIt)
{
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string sample = source("tests/exchange/dxf/data/drawing_r12.dxf");
    uint32_t before = store_end();
    std::vector<uint32_t> blank = fb_copy();
    EXPECT_EQ(run("key d\nkey r\nfile " + sample + "\nwait 100\nscreenshot " + dir +
                  "dxf_read_report.png\nkey Return\nwait 100\nscreenshot " + dir + "dxf_read.png\n"),
              31);
    const dxf_report *r = dxf_last_report();
    EXPECT_EQ(r->refused, 0);
    EXPECT_EQ(r->stopped, 0);
    EXPECT_GT(r->made[DXF_M_LINE] + r->made[DXF_M_ARC], 0u);
    EXPECT_GT(store_end(), before);
    EXPECT_GT(area_changes(blank, fb_copy()), 2000);
    EXPECT_TRUE(errors.empty());
}

/* Names the reader must never be handed: each is refused with its message
** and the dialog comes back (answered by a cancel); the design is untouched. */
TEST_F(DxfCommand, RefusedNamesAskAgainAndReadNothing)
{
    /* the dialog gives names without an extension the format's own */
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string fifo = dir + "fifo.dxf", dev = dir + "device.dxf", sub = dir + "folder.dxf";
    unlink(fifo.c_str());
    unlink(dev.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", dev.c_str()), 0);
    mkdir(sub.c_str(), 0755);
    std::string missing = dir + "missing.dxf";
    unlink(missing.c_str());
    struct {
        int no;
        std::string script;
        std::vector<int> errors;
    } cases[] = {
        {1, "key d\nkey BackSpace\n", {}},                                              // back: no dialog
        {2, "key d\nkey r\nfile-cancel\n", {}},                                         // cancelled dialog
        {3, "key d\nkey r\nfile " + fifo + "\nkey Return\nfile-cancel\n", {628}},      // never blocks
        {4, "key d\nkey r\nfile " + dev + "\nkey Return\nfile-cancel\n", {628}},         // a device
        {5, "key d\nkey r\nfile " + sub + "\nkey Return\nfile-cancel\n", {628}},       // a directory
        {6, "key d\nkey r\nfile " + missing + "\nkey Return\nfile-cancel\n", {45}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        errors.clear();
        uint32_t before = store_end();
        EXPECT_EQ(run(c.script), 31);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(store_end(), before);
    }
    unlink(fifo.c_str());
    unlink(dev.c_str());
}

/* A write whose options form is cancelled: the old file keeps every byte
** and no temporary is left beside it. (A form that closes drops the keys
** typed ahead: the scripts wait for the program to ask, by a screenshot,
** before the next one.) */
TEST_F(DxfCommand, WriteLeavesTheOldFileWhole)
{
    mkdir("exchange_file_cmd", 0755);
    std::string out = "exchange_file_cmd/old.dxf";
    {
        std::ofstream f(out, std::ios::binary);
        f << "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
    }
    std::string old = bytes_of(out);
    EXPECT_EQ(run("key d\nkey w\nfile " + out + "\nscreenshot exchange_file_cmd/dxf_write_form.png\nkey escape\n"
                  "screenshot exchange_file_cmd/dxf_write_cancelled.png\n"), 31);
    EXPECT_EQ(bytes_of(out), old);
    /* left by Back or Esc before anything was picked, DXF and CADL write
       nothing over it; ended by its item, the empty file is written */
    shot_prefix = "exchange_file_cmd/untouched_";
    shots = 0;
    struct { const char *how; std::string keys; bool kept; } left[] = {
        {"DXF, Back", "key d\nkey w\n" + keys({"file " + out, "key return", "key BackSpace"}), true},
        {"DXF, Esc", "key d\nkey w\n" + keys({"file " + out, "key return", "key escape"}), true},
        {"CADL, Back", "key c\nkey w\n" + keys({"file " + out, "key BackSpace"}), true},
        {"DXF, End file", "key d\nkey w\n" + keys({"file " + out, "key return", "key e"}), false},
    };
    for (const auto &c : left) {
        SCOPED_TRACE(c.how);
        run(c.keys);
        EXPECT_EQ(bytes_of(out) == old, c.kept);
    }
    /* only old.dxf's own: other cases write beside it in parallel */
    EXPECT_EQ(system("ls exchange_file_cmd | grep -q '^old\\.dxf\\..*~$'"), 256) << "a temporary left behind";
    unlink(out.c_str());
}

/* File, DXF, Write as a user does it: the options accepted, everything
** shown picked, the file ended by its item and by Back. Each file is whole
** (ends with EOF) and reads back into what was written. */
TEST_F(DxfCommand, WritesWhatIsPickedWhole)
{
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string sample = source("tests/exchange/dxf/data/drawing_r12.dxf");
    /* every key waits for the program to ask: a screenshot is taken only
       then (a "file" line answers the dialog its key opened; a box takes
       the line that comes next) */
    shot_prefix = dir + "dxf_write_";
    shots = 0;
    EXPECT_EQ(run("key d\nkey r\nfile " + sample + "\nwait 100\n" + keys({"key Return"})), 31);
    struct {
        int no;
        std::string keys;       /* after the options form */
    } cases[] = {
        {1, keys({"key p", "key a", "key BackSpace", "key e"})},
        {2, keys({"key p", "key a", "key BackSpace", "key BackSpace"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        std::string out = dir + "written_" + std::to_string(c.no) + ".dxf";
        unlink(out.c_str());
        errors.clear();
        messages.clear();
        std::vector<uint32_t> n = store_types();
        EXPECT_EQ(run("key d\nkey w\n" + keys({"file " + out, "key return"}) + c.keys), 31);
        std::string got = bytes_of(out);
        const std::string end = "  0\nENDSEC\n  0\nEOF\n";
        ASSERT_GT(got.size(), end.size());
        EXPECT_EQ(got.substr(got.size() - end.size()), end);
        EXPECT_TRUE(messages.empty());
        /* read back: the kinds written come back in the same numbers
           (NURBS curves as their control polygons) */
        EXPECT_EQ(run("key d\nkey r\nfile " + out + "\nwait 100\n" + keys({"key Return"})), 31);
        const dxf_report *r = dxf_last_report();
        EXPECT_EQ(r->problems, 0u);
        EXPECT_EQ(r->made[DXF_M_POINT], n[ENT_POINT]);
        EXPECT_EQ(r->made[DXF_M_LINE], n[ENT_LINE]);
        EXPECT_EQ(r->made[DXF_M_ARC], n[ENT_ARC]);
        EXPECT_EQ(r->made[DXF_M_PGRID], n[ENT_POINT_GRID]);
        EXPECT_EQ(r->made[DXF_M_PLIST], n[ENT_POINT_LIST] + n[ENT_SPLINE] + n[ENT_NURBS_CURVE]);
        EXPECT_GT(n[ENT_NURBS_CURVE], 0u);
        unlink(out.c_str());
    }
}

/* The motion-file command: each case runs File, Motion and the keys of
** menu 8 over fixture files; the output is checked byte for byte against
** the fixtures' own records. */
namespace {

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::string s = bytes_of(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

/* A new output's header and block record; the header is the design's, so
** only its magic and version are fixed. */
void expect_new_header(const std::vector<uint8_t> &got)
{
    ASSERT_GE(got.size(), 286u);
    EXPECT_EQ(got[0] | got[1] << 8, 59111);
    EXPECT_EQ(got[2] | got[3] << 8, 302);
    EXPECT_EQ(got[94], 221);
    EXPECT_EQ(got[95], 95);
    for (int i = 96; i < 286; i++)
        ASSERT_EQ(got[i], 0) << i;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> r;
    for (const auto &p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace

TEST_F(DxfCommand, MotionFilesJoinIntoOneOutput)
{
    std::string d = "exchange_file_cmd/merge/";
    mkdir("exchange_file_cmd", 0755);
    mkdir(d.c_str(), 0755);
    mf_bytes a = mf_bytes().rec(0, {0, 0, 5}).rec(1, {1, 2, 3});
    mf_bytes b = mf_bytes(59111, 301, false).rec(1, {4, 5, 6}).raw({255});
    mf_bytes c = mf_bytes().rec(1, {7, 8, 9}).rec(220, {});
    mf_bytes old = mf_bytes(59111, 301).rec(1, {1, 1, 1});
    mf_bytes stop_end = mf_bytes().rec(1, {2, 2, 2}).raw({255});
    mf_bytes stop_inside = mf_bytes().rec(1, {2, 2, 2}).raw({255}).rec(1, {3, 3, 3});
    mf_bytes damaged = mf_bytes().rec(1, {1, 2, 3}).raw({1, 6, 0});
    a.save(d + "a.inc");
    b.save(d + "b.inc");
    c.save(d + "c.inc");
    {
        std::ofstream f(d + "text.inc", std::ios::binary);
        f << "This is a text file, long enough to hold a header of a motion file if it were one; "
             "it is not one.\n";
    }
    mf_bytes cut = a;
    cut.b.resize(50);
    cut.save(d + "cut.inc");
    damaged.save(d + "damaged.inc");
    std::vector<uint8_t> body_a = a.body(), body_b = b.body(), body_c = c.body();
    body_b.pop_back();      /* the stop code stays behind */

    const std::string out = d + "out.inc";
    struct {
        int no;
        std::function<void()> setup;
        std::string script;                  /* after File, Motion; ends with Back */
        std::vector<uint8_t> want;           /* the output after the header, or whole */
        bool new_header;
        std::vector<int> msgs;
    } cases[] = {
        {1, [&] { unlink(out.c_str()); },
         "key n\nfile " + out + "\nkey a\nfile " + d + "a.inc\nkey a\nfile " + d + "b.inc\nkey c\n",
         cat({body_a, body_b}), true, {}},
        /* a reopened output gets records only */
        {2, [] {}, "key a\nfile " + out + "\nkey a\nfile " + d + "c.inc\n", cat({body_a, body_b, body_c}),
         true, {}},
        /* refused inputs copy nothing; the next file is the first */
        {3, [&] { unlink(out.c_str()); },
         "key n\nfile " + out + "\nkey a\nfile " + d + "text.inc\nkey Return\nkey a\nfile " + d +
             "cut.inc\nkey Return\nkey a\nfile " + d + "a.inc\n",
         body_a, true, {50, 50}},
        /* the output under other names is still the output */
        {4, [&] { unlink((d + "link.inc").c_str()); symlink("out.inc", (d + "link.inc").c_str()); },
         "key a\nfile " + out + "\nkey a\nfile " + d + "link.inc\nkey Return\nkey a\nfile ./" + out +
             "\nkey Return\n",
         body_a, true, {49, 49}},
        /* a damaged input is taken back out whole */
        {5, [] {}, "key a\nfile " + out + "\nkey a\nfile " + d + "damaged.inc\nkey Return\n", body_a, true,
         {193}},
        /* an older output is upgraded in place, its records kept */
        {6, [&] { old.save(out); }, "key a\nfile " + out + "\nkey a\nfile " + d + "c.inc\n",
         cat({std::vector<uint8_t>(old.b.begin() + 286, old.b.end()), body_c}), false, {}},
        /* a stop code ending the output would hide what is appended */
        {7, [&] { stop_end.save(out); }, "key a\nfile " + out + "\nkey a\nfile " + d + "c.inc\n",
         cat({std::vector<uint8_t>(stop_end.b.begin(), stop_end.b.end() - 1), body_c}), false, {}},
        {8, [&] { stop_inside.save(out); }, "key a\nfile " + out + "\nkey Return\n", stop_inside.b, false,
         {1720}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.no);
        k.setup();
        errors.clear();
        messages.clear();
        EXPECT_EQ(run("key t\n" + k.script + "key BackSpace\n"), 31);
        EXPECT_EQ(messages, k.msgs);
        std::vector<uint8_t> got = file_bytes(out);
        if (k.new_header) {
            expect_new_header(got);
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + 286, got.end()), k.want);
        } else if (k.no == 6) {
            EXPECT_EQ(got[2] | got[3] << 8, 302);
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + 94, got.begin() + 286),
                      std::vector<uint8_t>(old.b.begin() + 94, old.b.begin() + 286));
            EXPECT_EQ(std::vector<uint8_t>(got.begin() + 286, got.end()), k.want);
        } else {
            EXPECT_EQ(got, k.want);
        }
    }
    unlink((d + "link.inc").c_str());
}

/* Three files joined through menu 8 with the tool display at its slowest
** (450 ms a move) and the cutter shown: each appended path is drawn on at
** once, not paced. A paced join would spend at least one delay on every one
** of the 69 moves; the whole join, every key and dialog of it, takes less
** virtual time than a single delay. The screenshot after each append is
** the user looking before going on: the program takes it only once it
** waits for the next key. */
TEST_F(DxfCommand, ThreeFilesJoinAtOnceAtTheSlowestPace)
{
    std::string d = "exchange_file_cmd/join3/";
    mkdir("exchange_file_cmd", 0755);
    mkdir(d.c_str(), 0755);
    /* a zig-zag a file, each in its own band of the start-up view */
    auto zigzag = [](double y0) {
        mf_bytes f;
        f.rec(0, {1.5, y0, 1}).rec(1, {1.5, y0, -1});
        for (int k = 1; k <= 20; k++)
            f.rec(1, {1.5 + 0.22 * k, y0 + (k % 2 ? 1.0 : 0.0), -1});
        f.rec(0, {1.5 + 0.22 * 20, y0, 1}).rec(220, {});
        return f;
    };
    const double band[3] = {0.8, 2.3, 3.8};
    std::vector<mf_bytes> files = {zigzag(band[0]), zigzag(band[1]), zigzag(band[2])};
    const char *names[3] = {"a.inc", "b.inc", "c.inc"};
    for (int i = 0; i < 3; i++)
        files[(size_t)i].save(d + names[i]);
    const std::string out = d + "joined.inc";
    unlink(out.c_str());

    cfg_rec keep = *cfg_settings();
    view_set_tool_wait(9);
    cfg_settings()->cut_display = TDSP_CUTTER;
    view_rec *v = view_current();
    ASSERT_EQ(view_select(1, v, 0), 1);
    view_mark_stale();
    view_redraw(v, 0);
    std::vector<uint32_t> blank = fb_copy();

    std::string script = "key t\nkey n\nfile " + out + "\n";
    for (int i = 0; i < 3; i++)
        script += "key a\nfile " + d + names[i] + "\nscreenshot " + d + "joined_" + std::to_string(i + 1) + ".png\n";
    script += "key c\nkey BackSpace\n";
    uint32_t t0 = plat_tick_ms();
    EXPECT_EQ(run(script), 31);
    uint32_t spent = plat_tick_ms() - t0;
    std::vector<uint32_t> drawn = fb_copy();
    *cfg_settings() = keep;

    EXPECT_TRUE(messages.empty());
    std::vector<uint8_t> got = file_bytes(out);
    expect_new_header(got);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 286, got.end()),
              cat({files[0].body(), files[1].body(), files[2].body()}));
    EXPECT_LT(spent, 450u) << "virtual ms for the whole join";
    /* every zig of every file is on the screen (mid-way, clear of where the
       cutter stood at the ends of the moves) */
    for (int i = 0; i < 3; i++)
        for (int k = 1; k <= 20; k++) {
            SCOPED_TRACE(testing::Message() << "file " << i + 1 << " move " << k);
            double ya = band[i] + ((k - 1) % 2 ? 1.0 : 0.0), yb = band[i] + (k % 2 ? 1.0 : 0.0);
            vec3 m = {1.5 + 0.22 * (k - 0.5), (ya + yb) / 2, -1};
            double s[2];
            view_oracle(m, s);
            int x = (int)s[0], y = (int)s[1], changed = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    changed += drawn[(size_t)(y + dy) * W + (size_t)(x + dx)] !=
                               blank[(size_t)(y + dy) * W + (size_t)(x + dx)];
            EXPECT_GT(changed, 0);
        }
}

/* File, Plot as a user does it. The plotter file of the configured plotter
** (absolute coordinates, pens by colour) is checked against the view fitted
** to A4 as an oracle computes it from the view's fields: every number to
** within the truncation's one unit. Two lines of different colours meeting
** end to start are one pen-down stroke with a pen change between. The same
** picture at three sizes gives the same file. */
namespace {

/* Expected text with '#' for a number: the numbers of want in order, each
** within one unit of the file's. */
void expect_plot(const std::string &got, const std::string &pattern, const std::vector<long> &want)
{
    size_t g = 0, k = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '#') {
            ASSERT_LT(g, got.size()) << "file ends before " << pattern.substr(i);
            ASSERT_EQ(got[g], pattern[i]) << "at " << g << " in " << got;
            g++;
            continue;
        }
        char *end;
        long v = std::strtol(got.c_str() + g, &end, 10);
        ASSERT_NE(end, got.c_str() + g) << "no number at " << g << " in " << got;
        ASSERT_LT(k, want.size());
        EXPECT_NEAR(v, want[k], 1) << "number " << k << " in " << got;
        k++;
        g = (size_t)(end - got.c_str());
    }
    EXPECT_EQ(g, got.size()) << got;
}

/* Each answer waits for the program to ask: a screenshot follows it, but
** for a key that opens a file dialog, whose answer must come next. */
std::string asked(const std::string &lines)
{
    std::vector<std::string> l;
    std::istringstream in(lines);
    for (std::string t; std::getline(in, t);)
        l.push_back(t);
    std::string s;
    for (size_t i = 0; i < l.size(); i++) {
        s += l[i] + "\n";
        if (i + 1 == l.size() || l[i + 1].rfind("file", 0) != 0)
            s += "screenshot exchange_file_cmd/plot_asked.png\n";
    }
    return s;
}

/* View coordinates at scale 1 of a world point and of a screen point. */
void view_unit(const vec3 &p, double u[2])
{
    const view_rec *v = view_current();
    double r[9];
    float c[3];
    std::memcpy(r, v->rot, sizeof r);
    std::memcpy(c, v->centre, sizeof c);
    double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
    for (int j = 0; j < 2; j++)
        u[j] = d[0] * r[j] + d[1] * r[3 + j] + d[2] * r[6 + j] + c[j];
}
void screen_unit(int x, int y, double u[2])
{
    const view_rec *v = view_current();
    u[0] = (x - v->off_x) / (v->zoom * dd_aspect_x());
    u[1] = (v->off_y - y) / (v->zoom * dd_aspect_y());
}

}  // namespace

TEST_F(DxfCommand, PlotsTheViewFittedToThePaper)
{
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    std::string first;
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        db_clear_modified();
        ASSERT_EQ(dsn_new_cmd(), 0);
        view_rec *v = view_current();
        v->zoom = (float)(v->zoom / size);
        float c[3];
        std::memcpy(c, v->centre, sizeof c);
        for (float &x : c)
            x = (float)(x * size);
        std::memcpy(v->centre, c, sizeof c);
        view_update(v);
        view_inverse_invalidate();
        const vec3 p0 = {-2 * size, -1 * size, 0}, p1 = {3 * size, 2 * size, 0}, p2 = {4 * size, -3 * size, 0};
        stat_set_color(2);
        ASSERT_GE(ent_new_line(&p0, &p1), 0);
        stat_set_color(3);
        ASSERT_GE(ent_new_line(&p1, &p2), 0);

        /* the oracle: A4 (210 x 297 mm), margins 15 15 15 39 mm, 0.025 mm
           steps, the view's x along the paper's height */
        const frect *fr = frect_main();
        double a[2], b[2];
        screen_unit((int)fr->left, (int)fr->bottom, a);
        screen_unit((int)fr->right, (int)fr->top, b);
        double s1 = (297.0 - 39 - 15) / ((b[0] - a[0]) * 0.025), s2 = (210.0 - 15 - 15) / ((b[1] - a[1]) * 0.025);
        double s = s1 < s2 ? s1 : s2, H = (210.0 - 30) / 0.025;
        auto at = [&](const vec3 &p, std::vector<long> &out) {
            double u[2];
            view_unit(p, u);
            out.push_back((long)(H - s * (u[1] - a[1])));
            out.push_back((long)(s * (u[0] - a[0])));
        };
        double u0[2], u1[2];
        view_unit(p0, u0);
        view_unit(p1, u1);
        bool backwards = std::hypot(s * (u1[0] - a[0]), s * (u1[1] - a[1])) <
                         std::hypot(s * (u0[0] - a[0]), s * (u0[1] - a[1]));
        std::vector<long> want;
        at(backwards ? p1 : p0, want);
        at(backwards ? p0 : p1, want);
        /* pen 1 to start, then the pens of colours 2 and 3 (pen1 line) */
        std::string pattern = "IN;SP1;SP3;PUPA#,#;PDPA#,#;SP4;";
        if (backwards) {
            at(p0, want);       /* the second line starts at p1: not where the pen is */
            at(p2, want);
            pattern += "PUPA#,#;PDPA#,#;";
        } else {
            at(p2, want);
            pattern += "PA#,#;";
        }
        pattern += "SP0;";
        std::string out = dir + "view.plt";
        unlink(out.c_str());
        EXPECT_EQ(run(asked("key p\nkey p\nfile " + out + "\nkey Return\nkey a\nkey e\nkey BackSpace")), 31);
        std::string got = bytes_of(out);
        expect_plot(got, pattern, want);
        if (first.empty())
            first = got;
        else
            EXPECT_EQ(got, first) << "the same picture at another size";
        EXPECT_TRUE(messages.empty());
    }
}

/* Plots that end without a file: the page form cancelled, or the dialog
** cancelled. A file of the name stays as it was, no temporary is left, and
** the plot to DXF writes the view's lines with elevation 0. */
TEST_F(DxfCommand, CancelledPlotsLeaveNoFile)
{
    std::string dir = "exchange_file_cmd/";
    mkdir(dir.c_str(), 0755);
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    const vec3 p0 = {0, 0, 0}, p1 = {1, 1, 0};
    ASSERT_GE(ent_new_line(&p0, &p1), 0);
    std::string out = dir + "cancelled.plt";
    struct {
        const char *what;
        std::string keys;
        const char *old;        /* null: no file before */
    } cases[] = {
        {"page form", asked("key p\nkey p\nfile " + out + "\nkey Escape\nkey BackSpace"), nullptr},
        {"page form over a file", asked("key p\nkey p\nfile " + out + "\nkey Escape\nkey BackSpace"), "old plot\n"},
        {"dialog", asked("key p\nkey p\nfile-cancel\nkey BackSpace"), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(out.c_str());
        if (c.old) {
            std::ofstream f(out, std::ios::binary);
            f << c.old;
        }
        EXPECT_EQ(run(c.keys), 31);
        struct stat st;
        if (c.old)
            EXPECT_EQ(bytes_of(out), c.old);
        else
            EXPECT_NE(stat(out.c_str(), &st), 0) << "a cancelled plot left a file";
        EXPECT_EQ(system("ls exchange_file_cmd | grep -q '^cancelled\\.plt\\..*~$'"), 256)
            << "a temporary left behind";
    }
    unlink(out.c_str());

    std::string dxf = dir + "view_plot.dxf";
    unlink(dxf.c_str());
    EXPECT_EQ(run(asked("key p\nkey d\nfile " + dxf + "\nkey a\nkey e\nkey BackSpace")), 31);
    std::string got = bytes_of(dxf);
    size_t lines = 0;
    for (size_t at = got.find("  0\nLINE\n"); at != std::string::npos; at = got.find("  0\nLINE\n", at + 1)) {
        lines++;
        size_t e = got.find(" 38\n", at);
        ASSERT_NE(e, std::string::npos);
        EXPECT_EQ(got.substr(e, 8), " 38\n0.0\n");
    }
    EXPECT_EQ(lines, 1u);
    const std::string end = "  0\nENDSEC\n  0\nEOF\n";
    ASSERT_GT(got.size(), end.size());
    EXPECT_EQ(got.substr(got.size() - end.size()), end);
    unlink(dxf.c_str());
}

/* File, CADL as a new user keys it: a design of points, lines, arcs, point
** lists, a spline, a NURBS curve and a surface (a drawing and a points
** file read in), written with everything picked, File, New, and read back.
** Every entity returns with its geometry within the printed precision;
** the curves and the surface's parameter lines come back as splines. */
namespace {

/* The numbers of each live entity of a type, in store order. */
std::vector<std::vector<double>> geometry_of(int type)
{
    std::vector<std::vector<double>> all;
    each_live([&](uint32_t off, const ent_header &h) {
        if (h.type != type)
            return;
        std::vector<double> g;
        if (type == ENT_POINT || type == ENT_LINE) {
            g.resize(type == ENT_POINT ? 3 : 6);
            ent_get(g.data(), off + ENT_HDR, (uint32_t)(8 * g.size()));
        } else if (type == ENT_ARC) {
            ent_arc_rec a;
            ent_get(&a, off, sizeof a);
            g = {a.c[0], a.c[1], a.c[2], a.r, std::fabs(a.sweep)};
        } else if (type == ENT_POINT_LIST) {
            uint16_t n;
            ent_get(&n, off + ENT_HDR, 2);
            g.resize(3u * n);
            ent_get(g.data(), off + sizeof(ent_plist_rec), 24u * n);
        }
        all.push_back(g);
    });
    return all;
}

/* Each of want is matched by one of got within tol; both as many. */
void expect_same_geometry(const std::vector<std::vector<double>> &want, std::vector<std::vector<double>> got,
                          double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (const auto &w : want) {
        auto it = std::find_if(got.begin(), got.end(), [&](const std::vector<double> &g) {
            if (g.size() != w.size())
                return false;
            for (size_t i = 0; i < g.size(); i++)
                if (std::fabs(g[i] - w[i]) > tol * std::max(1.0, std::fabs(w[i])))
                    return false;
            return true;
        });
        ASSERT_NE(it, got.end()) << "not read back: entity of " << w.size() << " numbers starting " << w[0];
        got.erase(it);
    }
}

}  // namespace

TEST_F(DxfCommand, CadlWrittenThenReadIntoANewDesign)
{
    std::string dir = "exchange_file_cmd/cadl/";
    if (!every_kind_design(dir))
        return;
    std::vector<uint32_t> n = store_types();
    std::vector<std::vector<double>> want[4] = {geometry_of(ENT_POINT), geometry_of(ENT_LINE),
                                                geometry_of(ENT_ARC), geometry_of(ENT_POINT_LIST)};

    std::string out = dir + "design.cdl";
    unlink(out.c_str());
    messages.clear();
    /* the writer ends by telling what it left out: the point grid */
    EXPECT_EQ(run("key c\nkey w\n" + keys({"file " + out, "key p", "key a", "key BackSpace", "key e", "key Return"})),
              31);
    EXPECT_EQ(messages, std::vector<int>{3964});
    std::string text = bytes_of(out);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(run(keys({"key n", "key space", "key Return"})), 31);
    for (int t : {ENT_POINT, ENT_LINE, ENT_ARC, ENT_POINT_LIST, ENT_SPLINE, ENT_NURBS_CURVE, ENT_NURBS_SURF})
        ASSERT_EQ(store_types()[(size_t)t], 0u) << "File, New left type " << t;
    messages.clear();
    EXPECT_EQ(run("key c\nkey r\nfile " + out + "\nwait 100\n" + keys({"key Return"})), 31);
    EXPECT_TRUE(messages.empty());
    std::vector<uint32_t> m = store_types();
    EXPECT_EQ(m[ENT_POINT], n[ENT_POINT]);
    EXPECT_EQ(m[ENT_LINE], n[ENT_LINE]);
    EXPECT_EQ(m[ENT_ARC], n[ENT_ARC]);
    EXPECT_EQ(m[ENT_POINT_LIST], n[ENT_POINT_LIST]);
    /* splines, NURBS curves and the surface's lines (the net spans 5 by 3,
       so more than 2 lines each way) */
    EXPECT_GE(m[ENT_SPLINE], n[ENT_SPLINE] + n[ENT_NURBS_CURVE] + 2 * 2 * n[ENT_NURBS_SURF]);
    EXPECT_EQ(m[ENT_NURBS_SURF], 0u);
    /* each entity is written once: no two curve records alike (a surface
       has a display head for each of its lines) */
    std::vector<std::string> blocks;
    for (size_t at = 0, end; (end = text.find("SPLINE C3", at)) != std::string::npos; at = text.find('\n', end)) {
        size_t begin = text.rfind("ARRAY SPLTMP", end);
        blocks.push_back(text.substr(begin, end - begin));
    }
    EXPECT_EQ(blocks.size(), m[ENT_SPLINE]);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end()) << "a curve written twice";
    EXPECT_EQ(m[ENT_NURBS_CURVE], 0u);
    /* the writer prints 16 digits; views add rounding of the same order */
    const int types[4] = {ENT_POINT, ENT_LINE, ENT_ARC, ENT_POINT_LIST};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(types[k]);
        expect_same_geometry(want[k], geometry_of(types[k]), 1e-12);
    }
    std::printf("written %zu bytes; types before:", text.size());
    for (int t = 0; t < 32; t++)
        if (n[(size_t)t] || m[(size_t)t])
            std::printf(" %d:%u->%u", t, n[(size_t)t], m[(size_t)t]);
    std::printf("\n");
}

/* File, DXF, Write of a design of every kind, surfaces as polygon meshes
** and as polyfaces, each file read by a second reader: it audits clean and
** holds each entity once, every curve as a 3D polyline. */
TEST_F(DxfCommand, EveryKindWrittenInBothSurfaceModes)
{
    std::string dir = "exchange_file_cmd/dxf_all/";
    if (!every_kind_design(dir))
        return;
    std::vector<uint32_t> n = store_types();
    std::string script = source("tests/exchange/dxf/ezdxf_oracle.py");
    const struct {
        const char *mode;
        std::string form_keys;
        const char *surface;        /* the second reader's kind */
    } cases[] = {
        {"mesh", "", "MESH"},
        {"polyface", "key space", "PFACE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::string out = dir + c.mode + ".dxf";
        unlink(out.c_str());
        messages.clear();
        std::string form = c.form_keys.empty() ? keys({"key return"}) : keys({c.form_keys, "key return"});
        EXPECT_EQ(run("key d\nkey w\n" + keys({"file " + out}) + form +
                      keys({"key p", "key a", "key BackSpace", "key e"})),
                  31);
        EXPECT_TRUE(messages.empty());
        std::string got = bytes_of(out);
        ASSERT_FALSE(got.empty());
        std::vector<std::string> o;
        FILE *p = popen(("/usr/bin/python3 '" + script + "' '" + out + "' 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string all;
        char buf[4096];
        size_t k;
        while ((k = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, k);
        if (pclose(p) != 0)
            GTEST_SKIP() << "python3 with ezdxf is not available: " << all.substr(0, 200);
        std::istringstream in(all);
        for (std::string l; std::getline(in, l);)
            o.push_back(l);
        ASSERT_FALSE(o.empty());
        EXPECT_EQ(o[0], "AUDIT 0 0");
        std::map<std::string, uint32_t> kinds;
        for (const std::string &l : o)
            kinds[l.substr(0, l.find(' '))]++;
        std::printf("%s:", c.mode);
        for (const auto &[kind, count] : kinds)
            std::printf(" %s %u", kind.c_str(), count);
        std::printf("\n");
        EXPECT_EQ(kinds["POINT"], n[ENT_POINT]);
        EXPECT_EQ(kinds["LINE"], n[ENT_LINE]);
        EXPECT_EQ(kinds["ARC"] + kinds["CIRCLE"], n[ENT_ARC]);
        EXPECT_EQ(kinds["POLY3D"], n[ENT_POINT_LIST] + n[ENT_SPLINE] + n[ENT_NURBS_CURVE]);
        /* point grids are meshes in both modes */
        bool mesh = std::string(c.surface) == "MESH";
        EXPECT_EQ(kinds["MESH"], n[ENT_POINT_GRID] + (mesh ? n[ENT_NURBS_SURF] : 0));
        EXPECT_EQ(kinds["PFACE"], mesh ? 0 : n[ENT_NURBS_SURF]);
        for (const std::string &l : o)
            if (l.rfind("PFACE ", 0) == 0) {
                std::istringstream f(l.substr(6));
                std::string layer;
                int colour = 0, vertices = 0, faces = 0;
                f >> layer >> colour >> vertices >> faces;
                EXPECT_GT(vertices, 3) << l;
                EXPECT_GT(faces, 1) << l;
            }
        unlink(out.c_str());
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
