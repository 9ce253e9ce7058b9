/*
** main.cpp -- the tool display in the real program, headless: a fixture
** path (lines, an arc, a helix, rapids, a drill cycle) streamed with a
** bull-nose mill's default cutter, paced by the virtual clock and the
** user's keys, or drawn at once without delays, leaving the keys to their
** reader; the trace kept as display records through a repaint; the cutter
** drawn with XOR, leaving the trace under it as a repaint draws it; shape
** files, sound and damaged.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

namespace {

constexpr int W = 1024, H = 768;
std::vector<int> errors;
const std::string shots = "toolpath_display/";

void script(const std::string &s) { ASSERT_EQ(plat_script_text(s.c_str()), 0); }

void bull_nose(int number = 0)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_cur.radius = 0.5;
    tool_cur.corner_radius = 0.125;
    tool_cur.flat_radius = 0.375;
    tool_cur.param[2] = 1.5;
    tool_cur.number = number;
}

/* Pixels that differ between two screens in a box around a world point. */
int changed_near(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, const vec3 &p, int r = 2)
{
    double s[2];
    view_oracle(p, s);
    int n = 0;
    for (int y = (int)s[1] - r; y <= (int)s[1] + r; y++)
        for (int x = (int)s[0] - r; x <= (int)s[0] + r; x++)
            if (x >= 0 && y >= 0 && x < W && y < H)
                n += a[(size_t)y * W + (size_t)x] != b[(size_t)y * W + (size_t)x];
    return n;
}

vec3 mid(const vec3 &a, const vec3 &b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

/* A design file of the given records behind a 94-byte header. */
void write_design(const std::string &path, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> f(94, 0);
    f[0] = 0xE5;
    f[1] = 0xE5;
    f[2] = 600 & 255;
    f[3] = 600 >> 8;
    f.insert(f.end(), body.begin(), body.end());
    std::ofstream(path, std::ios::binary).write((const char *)f.data(), (std::streamsize)f.size());
}

std::vector<uint8_t> line_rec(const vec3 &a, const vec3 &b)
{
    ent_line_rec r{};
    r.h.type = ENT_LINE;
    r.h.colour = 12;
    double v[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    std::memcpy(r.p0, v, 24);
    std::memcpy(r.p1, v + 3, 24);
    std::vector<uint8_t> out(sizeof r);
    std::memcpy(out.data(), &r, sizeof r);
    return out;
}

}  // namespace

/* Errors are recorded, not shown: no box waits for a key. */
extern "C++" int dbl_error(int kind, int n, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_error(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 1;
}

class ToolDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(program_up(W, H), 0);
        mkdir(shots.c_str(), 0755);
    }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    void SetUp() override
    {
        errors.clear();
        cfg_settings()->cut_display = TDSP_CUTTER;
        view_set_tool_wait(3);
        /* the top view as start-up leaves it: about 8 by 6 units shown */
        view_rec *v = view_current();
        ASSERT_EQ(view_select(1, v, 0), 1);
        view_mark_stale();
        view_redraw(v, 0);
        bull_nose();
    }
    void TearDown() override { tool_dsp_reset(); }
};

/* Moves 1..n traced after n x 150 ms of virtual clock, the cutter at move
** n's end; a repaint draws the same trace again from its records. */
TEST_F(ToolDisplay, TracesEachMoveAndFollowsWithTheCutter)
{
    const vec3 pts[] = {{1, 1, 0}, {6, 1, 0}, {6, 4, 0}, {1, 4, 0}};
    std::vector<uint32_t> blank = fb_copy();
    tool_dsp_begin(&tool_cur);
    uint32_t t0 = plat_tick_ms();
    uint32_t first = dl_count();
    for (int n = 0; n < 4; n++) {
        SCOPED_TRACE(n);
        tool_dsp_move(&pts[n], nullptr, n == 0 ? 0 : 1);
        EXPECT_GE(plat_tick_ms() - t0, 150u * (uint32_t)(n + 1));
        std::vector<uint32_t> now = fb_copy();
        for (int k = 1; k <= n; k++)
            EXPECT_GT(changed_near(blank, now, mid(pts[k - 1], pts[k])), 0) << "segment " << k;
        if (n < 3) {
            EXPECT_EQ(changed_near(blank, now, mid(pts[n], pts[n + 1])), 0);
        }
        /* the cutter at this move's end and nowhere else: what hiding it
           takes away (XOR: the round trip leaves the trace alone) */
        tool_dsp_hide();
        std::vector<uint32_t> bare = fb_copy();
        tool_dsp_show();
        EXPECT_EQ(fb_diff(fb_copy(), now), 0);
        EXPECT_GT(changed_near(bare, now, pts[n], 60), 40);
        if (n > 0) {
            EXPECT_EQ(changed_near(bare, now, pts[n - 1], 60), 0);
        }
    }
    ASSERT_EQ(plat_screenshot((shots + "trace4.png").c_str()), 0);
    /* a cutter drawn twice leaves nothing */
    tool_dsp_hide();
    std::vector<uint32_t> bare = fb_copy();
    tool_dsp_show();
    tool_dsp_hide();
    EXPECT_EQ(fb_diff(fb_copy(), bare), 0);
    /* the isometric view shows the cutter's body over the repainted trace */
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    tool_dsp_show();
    ASSERT_EQ(plat_screenshot((shots + "trace_iso.png").c_str()), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    tool_dsp_reset();
    EXPECT_EQ(dl_count(), first + 2);      // two points a record
    for (uint32_t i = first; i < dl_count(); i++)
        EXPECT_EQ(dl_rec(i)->type, DL_TRACE);
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::vector<uint32_t> again = fb_copy();
    for (int k = 1; k < 4; k++)
        EXPECT_GT(changed_near(blank, again, mid(pts[k - 1], pts[k])), 0) << "repainted " << k;
}

/* Display bits: drawn but not stored is gone after a repaint; stored but
** not drawn shows only then; trail mode leaves no cutter on rapids. */
TEST_F(ToolDisplay, SettingsBitsDecideWhatIsDrawnAndKept)
{
    struct {
        int no, bits;
        bool drawn_now, after_repaint;
        uint32_t records;
    } cases[] = {
        {1, TDSP_CUTTER | TDSP_NO_STORE, true, false, 0},
        {2, TDSP_CUTTER | TDSP_NO_DRAW, false, true, 1},
        {3, TDSP_CUTTER, true, true, 1},
    };
    const vec3 a = {1, 2, 0}, b = {6, 2, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        SetUp();
        cfg_settings()->cut_display = c.bits;
        std::vector<uint32_t> blank = fb_copy();
        uint32_t before = dl_count();
        tool_dsp_begin(&tool_cur);
        tool_dsp_move(&a, nullptr, 0);
        tool_dsp_move(&b, nullptr, 1);
        tool_dsp_hide();
        EXPECT_EQ(changed_near(blank, fb_copy(), mid(a, b)) > 0, c.drawn_now);
        tool_dsp_reset();
        EXPECT_EQ(dl_count() - before, c.records);
        view_mark_stale();
        view_redraw(view_current(), 0);
        EXPECT_EQ(changed_near(blank, fb_copy(), mid(a, b)) > 0, c.after_repaint);
        /* the next case starts on an empty list */
        dl_free_end((int32_t)before, dl_count());
        dl_set_count(before);
    }
}

TEST_F(ToolDisplay, TrailModeDrawsNoCutterOnRapids)
{
    cfg_settings()->cut_display = TDSP_CUTTER | TDSP_TRAIL;
    const vec3 r = {1, 3, 0}, f1 = {3.5, 3, 0}, f2 = {6, 3, 0};
    tool_dsp_begin(&tool_cur);
    std::vector<uint32_t> blank = fb_copy();
    tool_dsp_move(&r, nullptr, 0);
    EXPECT_EQ(changed_near(blank, fb_copy(), {r.x, r.y + 0.5, 0}), 0);
    tool_dsp_move(&f1, nullptr, 1);
    tool_dsp_move(&f2, nullptr, 1);
    std::vector<uint32_t> now = fb_copy();
    EXPECT_GT(changed_near(blank, now, {f1.x, f1.y + 0.5, 0}), 0);    // left standing: one circle
    EXPECT_GT(changed_near(blank, now, {f2.x, f2.y + 0.5, 0}), 0);
    /* the state key does nothing in trail mode */
    script("key t\n");
    tool_dsp_move(&r, nullptr, 1);
    EXPECT_EQ(cfg_settings()->cut_display, TDSP_CUTTER | TDSP_TRAIL);
}

/* Keys while a path runs: Enter pauses after the move until space steps,
** digits change the delay, the state key cycles the cutter, Esc is left for
** the operation's abort poll. */
TEST_F(ToolDisplay, KeysPaceAndSwitchTheDisplay)
{
    vec3 p = {1, 1, 0};
    tool_cur.shape_count = 2;
    tool_dsp_begin(&tool_cur);
    struct {
        int no;
        const char *keys;
        uint32_t min_ms, max_ms;
        int bits, paused;
    } cases[] = {
        {1, "key Return\nwait 5000\nkey space\n", 5000, 60000, TDSP_CUTTER, 1},   // one step, still paused
        {2, "wait 3000\nkey space\n", 3000, 60000, TDSP_CUTTER, 1},
        {3, "key Return\nkey 0\n", 0, 49, TDSP_CUTTER, 0},                         // runs on at once
        {4, "key 9\n", 450, 460, TDSP_CUTTER, 0},
        {5, "key t\n", 450, 460, TDSP_CUTTER | TDSP_ALL_SLOTS, 0},
        {6, "key T\n", 450, 460, 0, 0},
        {7, "key t\n", 450, 460, TDSP_CUTTER, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        script(c.keys);
        p.x += 0.25;
        uint32_t t0 = plat_tick_ms();
        tool_dsp_move(&p, nullptr, 1);
        uint32_t dt = plat_tick_ms() - t0;
        EXPECT_GE(dt, c.min_ms);
        EXPECT_LE(dt, c.max_ms);
        EXPECT_EQ(cfg_settings()->cut_display, c.bits);
        EXPECT_EQ(tool_dsp_paused(), c.paused);
    }
    script("key Escape\n");
    p.x += 0.25;
    tool_dsp_move(&p, nullptr, 1);
    EXPECT_EQ(check_abort(), 1);
    evt_drain();
}

/* Without delays (a joined file, the path editor's redraw) the moves run on
** at once even at the slowest pace, and keys typed meanwhile are not the
** display's: they come, in order, to whoever reads next. */
TEST_F(ToolDisplay, WithoutDelaysKeysWaitForTheirReader)
{
    view_set_tool_wait(9);
    tool_dsp_begin(&tool_cur);
    tool_dsp_set_nodelay(1);
    script("key 0\nkey a\n");
    uint32_t t0 = plat_tick_ms();
    for (int k = 0; k < 10; k++) {
        vec3 p = {1 + 0.4 * k, 2.0 + k % 2, 0};
        tool_dsp_move(&p, nullptr, 1);
    }
    uint32_t dt = plat_tick_ms() - t0;
    tool_dsp_set_nodelay(0);
    EXPECT_LT(dt, 450u);                        // not one delay for ten moves
    EXPECT_EQ(view_tool_wait_level(), 9);       // the digit was not taken as a pace
    event e;
    ASSERT_EQ(evt_wait(&e), (uint32_t)EVT_KEY);
    EXPECT_EQ(evt_key_char(&e), '0');
    ASSERT_EQ(evt_wait(&e), (uint32_t)EVT_KEY);
    EXPECT_EQ(evt_key_char(&e), 'a');
}

/* Shape files: a sound one is drawn in place of the default cutter; one that
** is missing, empty-named or damaged leaves the default cutter (the damaged
** one said so). */
TEST_F(ToolDisplay, ShapeFilesAreCheckedBeforeTheyAreDrawn)
{
    std::string dir = shots;
    write_design(dir + "sound.dsn", line_rec({0, 0, 0}, {3, 0, 0}));
    std::vector<uint8_t> bad = line_rec({0, 0, 0}, {3, 0, 0});
    bad[0] = ENT_POINT_LIST;                       // a list whose points run past the file
    bad[8] = 0xFF;
    bad[9] = 0x7F;
    write_design(dir + "damaged.dsn", bad);
    std::snprintf(path_slot_get(SLOT_TOOL)->path, 260, "%s", (dir + "tools.tol").c_str());
    struct {
        int no;
        const char *name;
        bool shape;
        std::vector<int> errors;
    } cases[] = {
        {1, "sound", true, {}},
        {2, "damaged", false, {625}},
        {3, "missing", false, {624}},
        {4, "missing", false, {}},                   // told once
        {5, "", false, {}},
    };
    const vec3 at = {2, 2, 0};
    view_set_tool_wait(0);            // no tick turns the cutter meanwhile
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        errors.clear();
        bull_nose(7);
        tool_cur.shape_count = 1;
        std::snprintf(tool_cur.shapes[0].file, sizeof tool_cur.shapes[0].file, "%s", c.name);
        std::vector<uint32_t> blank = fb_copy();
        tool_dsp_begin(&tool_cur);
        tool_dsp_move(&at, nullptr, 0);
        std::vector<uint32_t> now = fb_copy();
        EXPECT_EQ(changed_near(blank, now, {at.x + 2.5, at.y, 0}) > 0, c.shape);
        EXPECT_EQ(changed_near(blank, now, {at.x, at.y + 0.3, 0}, 7) > 0, !c.shape);   // default cutter's cross, turned one step
        EXPECT_EQ(errors, c.errors);
        tool_dsp_reset();
        EXPECT_EQ(fb_diff(fb_copy(), blank), 0);
    }
    tool_dsp_msg_reset();
}

namespace {

/* A step of a path: a line to (x, y), or an arc about (x, y) turning by
** `sweep` from where the tool stands (negative: clockwise), given to the
** display reversed when `rev` is set. */
struct path_step {
    int    arc, code;
    double x, y, sweep;
    int    rev;
};

/* Lines and arcs: the moves along the bottom and about the smallest arc
** are a few pixels long, shorter than every cutter but the smallest, the
** others longer than most. */
const path_step mixed_path[] = {
    {0, 0, 1.0, 1.0, 0, 0},     {0, 1, 4.0, 1.0, 0, 0},     {0, 1, 4.03, 1.0, 0, 0},
    {0, 1, 4.06, 1.02, 0, 0},   {0, 1, 4.08, 1.05, 0, 0},   {0, 1, 4.1, 1.09, 0, 0},
    {1, 1, 4.1, 1.29, M_PI / 2, 0},                          // r 0.2, to (4.3, 1.29)
    {0, 1, 4.3, 3.5, 0, 0},
    {1, 1, 3.3, 3.5, M_PI, 1},                               // r 1, to (2.3, 3.5)
    {1, 1, 2.27, 3.5, -1.5 * M_PI, 0},                       // r 0.03
    {0, 1, 2.2, 3.45, 0, 0},    {0, 1, 2.15, 3.45, 0, 0},
    {1, 1, 1.75, 3.45, -M_PI / 2, 1},                        // r 0.4, to (1.75, 3.05)
    {0, 1, 6.0, 2.0, 0, 0},     {0, 0, 6.5, 4.5, 0, 0},     {0, 1, 6.5, 4.6, 0, 0},
    {0, 82, 6.52, 4.6, 0, 0},   {0, 1, 5.0, 4.6, 0, 0},
};

/* Runs the path through the display from the tool's first position. */
void trace_path(const path_step *steps, size_t n)
{
    vec3 at = {0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        const path_step &s = steps[i];
        if (!s.arc) {
            at = {s.x, s.y, 0};
            tool_dsp_move(&at, nullptr, s.code);
            continue;
        }
        vec3 c = {s.x, s.y, 0}, d = {at.x - c.x, at.y - c.y, 0};
        double r = std::hypot(d.x, d.y), cs = std::cos(s.sweep), sn = std::sin(s.sweep);
        vec3 end = {c.x + d.x * cs - d.y * sn, c.y + d.x * sn + d.y * cs, 0};
        arc_rec a = {};
        a.c = c;
        a.r = r;
        a.sweep = std::fabs(s.sweep);
        /* reversed: the record runs from the end back to where the tool is */
        const vec3 &from = s.rev ? end : at;
        a.s = {(from.x - c.x) / r, (from.y - c.y) / r, 0};
        a.n = {0, 0, (s.sweep > 0) != (s.rev != 0) ? 1.0 : -1.0};
        tool_dsp_arc(&a, s.rev, 0);
        at = end;
    }
}


}  // namespace

/* A path traced with the cutter following it leaves, once the cutter is
** gone, what a full repaint draws, and with the cutter shown again over the
** repaint what the trace left, pixel for pixel: the XOR cutter never takes
** pixels of the trace with it.
** Cutters of every size against the moves, spinning and not, one slot and
** two, the top and the isometric view, and the trace alone. */
TEST_F(ToolDisplay, TraceUnderTheCutterIsWhatARepaintDraws)
{
    std::string dir = shots;
    /* a square shape and a cross, 0.6 across */
    std::vector<uint8_t> sq, cross = line_rec({-0.3, 0, 0}, {0.3, 0, 0});
    const vec3 c4[4] = {{-0.3, -0.3, 0}, {0.3, -0.3, 0}, {0.3, 0.3, 0}, {-0.3, 0.3, 0}};
    for (int i = 0; i < 4; i++) {
        std::vector<uint8_t> l = line_rec(c4[i], c4[(i + 1) % 4]);
        sq.insert(sq.end(), l.begin(), l.end());
    }
    std::vector<uint8_t> l = line_rec({0, -0.3, 0.2}, {0, 0.3, 0.2});
    cross.insert(cross.end(), l.begin(), l.end());
    write_design(dir + "square.dsn", sq);
    write_design(dir + "cross.dsn", cross);
    std::snprintf(path_slot_get(SLOT_TOOL)->path, 260, "%s", (dir + "tools.tol").c_str());
    struct {
        int no, kind;
        double radius, corner, flat, len;
        int bits, view, shapes;
    } cases[] = {
        {1, TLIB_MILL, 0.5, 0.125, 0.375, 1.5, TDSP_CUTTER, 1, 0},                  // bull nose
        {2, TLIB_MILL, 0.25, 0.25, 0, 1, TDSP_CUTTER | TDSP_FEED_VAR, 1, 0},        // ball
        {3, TLIB_MILL, 0.04, 0, 0.04, 0.3, TDSP_CUTTER | TDSP_RAPID_PTS, 1, 0},     // smaller than the long moves
        {4, TLIB_MILL, 1.5, 0, 1.5, 0, TDSP_CUTTER, 1, 0},                           // larger than the arcs
        {5, TLIB_WIRE_EDM, 0.1, 0, 0.1, 1, TDSP_CUTTER, 1, 0},                       // does not spin
        {6, TLIB_LATHE, 0, 0.3, 0, 0, TDSP_CUTTER, 1, 0},
        {7, TLIB_MILL, 0.5, 0.125, 0.375, 0.5, TDSP_CUTTER | TDSP_ALL_SLOTS, 1, 2}, // two shape files
        {8, TLIB_MILL, 0.5, 0.125, 0.375, 1.5, TDSP_CUTTER, 7, 0},                  // the body over the trace
        {9, TLIB_MILL, 0.5, 0.125, 0.375, 1.5, 0, 1, 0},                            // no cutter: the trace alone
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no);
        SetUp();
        ASSERT_EQ(view_select(c.view, view_current(), 1), 1);
        cfg_settings()->cut_display = c.bits;
        tool_cur = tool_rec{};
        tool_cur.kind = c.kind;
        tool_cur.radius = c.radius;
        tool_cur.corner_radius = c.corner;
        tool_cur.flat_radius = c.flat;
        tool_cur.param[2] = c.len;
        tool_cur.orient_code = 1;
        if (c.shapes) {
            tool_cur.number = 7;
            tool_cur.shape_count = c.shapes;
            std::snprintf(tool_cur.shapes[0].file, sizeof tool_cur.shapes[0].file, "square");
            std::snprintf(tool_cur.shapes[1].file, sizeof tool_cur.shapes[1].file, "cross");
            tool_cur.shapes[1].value = 1;                    // the second one spins
        }
        std::vector<uint32_t> blank = fb_copy();
        uint32_t before = dl_count();
        tool_dsp_begin(&tool_cur);
        trace_path(mixed_path, std::size(mixed_path));
        std::vector<uint32_t> shown = fb_copy();
        ASSERT_EQ(plat_screenshot((shots + "cutter_trace" + std::to_string(c.no) + ".png").c_str()), 0);
        tool_dsp_hide();
        std::vector<uint32_t> bare = fb_copy();
        EXPECT_EQ(fb_diff(shown, bare) > 0, c.bits != 0);   // a cutter was there
        view_mark_stale();
        view_redraw(view_current(), 0);
        std::vector<uint32_t> repainted = fb_copy();
        EXPECT_GT(fb_diff(repainted, blank), 500);           // and a path under it
        EXPECT_EQ(fb_diff(bare, repainted), 0);
        tool_dsp_show();
        std::vector<uint32_t> again = fb_copy();
        EXPECT_EQ(fb_diff(again, shown), 0);
        /* the cutter drawn after the repaint leaves with the end of the path */
        tool_dsp_reset();
        EXPECT_EQ(fb_diff(fb_copy(), repainted), 0);
        dl_free_end((int32_t)before, dl_count());
        dl_set_count(before);
    }
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
}

/* The filter set to tool traces alone, then all shown deleted. */
static void clear_traces()
{
    const uint32_t keep_mask = sel_user_type_mask();
    sel_set_user_type_mask(1u << DL_TRACE);
    stat_set_filter(1);
    /* what the Delete menu's All shown does once its question is answered */
    bset_clear(&sel_set);
    hilite_sel(nullptr, 0);
    ent_delete_selected();
    stat_set_filter(0);
    sel_set_user_type_mask(keep_mask);
}

/* Tool paths are cleared from the screen as F1 on the Delete menu says: the
** filter set to tool traces alone, then All shown. The picture is the one
** before the path was drawn, and the design is not touched: its bytes and
** its modified flag are as they were. */
TEST_F(ToolDisplay, TracesAreClearedFromTheScreenWithoutChangingTheDesign)
{
    clear_traces();   /* the paths of the tests before */
    const vec3 a{0.5, 2.5, 0}, b{7, 2.5, 0}, lo{0.5, 0.5, 0}, hi{7, 4.5, 0};
    ASSERT_GE(ent_new_line(&a, &b), 0);
    ASSERT_GE(ent_new_point(&lo), 0);
    ASSERT_GE(ent_new_point(&hi), 0);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    db_clear_modified();
    std::vector<uint8_t> design(db_end());
    ent_get(design.data(), 0, db_end());
    std::vector<uint32_t> blank = fb_copy();

    const vec3 pts[] = {{1, 1, 0}, {6, 1, 0}, {6, 4, 0}, {1, 4, 0}, {1, 1, 0}};
    view_set_tool_wait(0);
    tool_dsp_begin(&tool_cur);
    for (int n = 0; n < 5; n++)
        tool_dsp_move(&pts[n], nullptr, n == 0 ? 0 : 1);
    tool_dsp_reset();
    EXPECT_GT(changed_near(blank, fb_copy(), mid(pts[1], pts[2])), 0);

    clear_traces();
    EXPECT_EQ(fb_diff(fb_copy(), blank), 0);
    std::vector<uint8_t> after(db_end());
    ent_get(after.data(), 0, db_end());
    EXPECT_EQ(after, design);
    EXPECT_EQ(db_is_modified(), 0);
    /* and a full redraw brings nothing back */
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(fb_diff(fb_copy(), blank), 0);
    ASSERT_EQ(plat_screenshot((shots + "traces_cleared.png").c_str()), 0);
}

/* A surface's direction arrow under a trace: clearing the traces repairs
** the picture where they lay with the arrow in its own colour, the one a
** full redraw gives it (it used to come back in the surface's colour until
** the next full redraw). */
TEST_F(ToolDisplay, ClearedTracesLeaveTheSurfaceArrowInItsColour)
{
    clear_traces();
    ASSERT_NE(cfg_settings()->arrow_count, 0);
    /* a quarter of a sphere seen from above and aside: its arrow starts at
    ** its first corner */
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    const vec3 P{3.5, 2.5, 0}, A{0, 0, 1}, B{1, 0, 0};
    ASSERT_EQ(prim_sphere(&P, &A, &B, 1.5, 0.0, M_PI / 2, 0.0, M_PI, &ns), 0);
    ns.u_lines = ns.v_lines = 3;
    uint32_t off = 0;
    int32_t head = -1;
    ASSERT_EQ(nurbs_surf_store(&ns, 1, &off, &head), 0);
    nurbs_surf_free(&ns);
    ASSERT_GE(head, 0);
    const disp_rec *mk = dl_rec((uint32_t)head);
    ASSERT_TRUE(mk && dl_surf_marker(mk));
    const vec3 base{mk->a[0], mk->a[1], mk->a[2]};
    ASSERT_EQ(view_select(7, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::vector<uint32_t> blank = fb_copy();
    const uint32_t red = pal_rgb(col_get(4));
    auto arrow_pixels = [&](const std::vector<uint32_t> &fb) {
        double sc[2];
        view_oracle(base, sc);
        int n = 0;
        for (int y = (int)sc[1] - 60; y <= (int)sc[1] + 60; y++)
            for (int x = (int)sc[0] - 60; x <= (int)sc[0] + 60; x++)
                if (x >= 0 && y >= 0 && x < W && y < H)
                    n += fb[(size_t)y * W + (size_t)x] == red;
        return n;
    };
    const int shown = arrow_pixels(blank);
    ASSERT_GT(shown, 5);

    /* a trace back and forth over the arrow */
    view_set_tool_wait(0);
    cfg_settings()->cut_display = 0;
    tool_dsp_begin(&tool_cur);
    for (int n = 0; n <= 20; n++) {
        const double d = 0.05 * (n - 10);
        const vec3 a{base.x - 0.6, base.y + d, base.z + d}, b{base.x + 0.6, base.y + d, base.z - d};
        tool_dsp_move(n & 1 ? &b : &a, nullptr, n == 0 ? 0 : 1);
        tool_dsp_move(n & 1 ? &a : &b, nullptr, 1);
    }
    tool_dsp_reset();
    EXPECT_LT(arrow_pixels(fb_copy()), shown);

    clear_traces();
    std::vector<uint32_t> cleared = fb_copy();
    ASSERT_EQ(plat_screenshot((shots + "arrow_after_traces.png").c_str()), 0);
    EXPECT_EQ(arrow_pixels(cleared), shown);
    EXPECT_EQ(fb_diff(cleared, blank), 0);
    ent_delete_handle(head);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/* Another program's cutter: a tool reference (a library tool), then a point;
** the cutter stands there and leaves with the link. */
TEST_F(ToolDisplay, ToolReferenceShowsTheOtherProgramsCutter)
{
    std::vector<uint32_t> blank = fb_copy();
    view_toolref_link();
    event ref = {EVT_TOOL_REF, {0, 5, 0, 0, 0, 0}};       /* mill section, the bull nose */
    evt_dispatch(&ref);
    const vec3 at = {4, 3, 0};
    event pt = {EVT_TOOL_POINT, {}};
    double d[3] = {at.x, at.y, at.z};
    std::memcpy(&pt.p[0], d, sizeof d);
    evt_dispatch(&pt);
    std::vector<uint32_t> shown = fb_copy();
    ASSERT_EQ(plat_screenshot((shots + "toolref_cutter.png").c_str()), 0);
    EXPECT_GT(changed_near(blank, shown, at, 60), 40);
    EXPECT_EQ(changed_near(blank, shown, {1, 1, 0}, 20), 0);
    view_toolref_unlink();
    EXPECT_EQ(changed_near(blank, fb_copy(), at, 60), 0);
}
