/*
** exec_test.cpp -- execute texts run against the real modules of the program
** brought up headless in this process: the events they queue (type and
** payload words, in order), the boxes they show and how many commands ran
** and failed; and the commands that act at once, by their effect on the
** status panel, the view and the markers.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "display/mark.h"
#include "display/view.h"
#include "exchange/dde.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "program_view.h"

namespace {

// The tests here feed bracketed command texts to the command server and compare what comes out
// with what is expected. Two replacement functions stand in for the message and box calls and
// append to these vectors, while queued events are pulled off the real queue by drain(). The
// program is brought up once for the suite, so status values, the view and markers carry over from
// one test to the next. SetUp empties the queue and the boxes but not the errors, which a test has
// to clear before it looks at them.
std::vector<std::string> boxes;
std::vector<int>         errors;

}  // namespace

// C linkage keeps the already mangled name as the exact symbol, in the form the linker's --wrap
// option looks for; without it the name would be mangled a second time and the real function would
// not be replaced. Parameter types are not part of a C symbol, so a plain void pointer can stand
// for the argument array.
extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int, int n, const void *, int)
{
    errors.push_back(n);
    return 0;
}

// Records the text after formatting, so the expectations hold finished strings; anything beyond
// 511 characters is cut by vsnprintf.
extern "C" int __wrap__Z9error_boxiPKcz(int, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    boxes.push_back(text);
    return 1;
}

namespace {

// Equality includes the number of words, so expected events must carry six words just as drain()
// copies them.
struct ev {
    uint32_t              type;
    std::vector<uint32_t> words;
    bool operator==(const ev &o) const { return type == o.type && words == o.words; }
};

// Lets a failed comparison print the type and words instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const ev &e)
{
    os << e.type << ":";
    for (uint32_t w : e.words)
        os << " " << w;
    return os;
}

// Three doubles fill the six payload words bit for bit, so the match is exact, without tolerance.
// On a little-endian machine 1.0 becomes the words 0 and 1072693248.
ev f3(uint32_t type, double x, double y, double z)
{
    double d[3] = {x, y, z};
    uint32_t w[6];
    std::memcpy(w, d, sizeof w);
    return {type, std::vector<uint32_t>(w, w + 6)};
}

// The unused words are expected to be zero, not merely ignored.
ev ii(uint32_t type, int32_t a, int32_t b = 0) { return {type, {uint32_t(a), uint32_t(b), 0, 0, 0, 0}}; }

/* The events the command server's texts queue, in order; the program's own
   notices (status redraws and the like) are left out. */
std::vector<ev> drain()
{
    static const uint32_t ours[] = {EVT_REPAINT, EVT_MENU_ITEM, EVT_GMENU_ITEM, EVT_TOOLBAR, EVT_MENU_RESULT,
                                    EVT_POINT, EVT_VECTOR, EVT_TOOL_REF, EVT_TOOL_POINT, EVT_TOOL_VECTOR};
    std::vector<ev> out;
    event e;
    // Runs until the queue is empty and discards the events not listed above, so nothing is left
    // over for the next case.
    while (qcount() > 0) {
        qread(&e);
        for (uint32_t t : ours)
            if (e.type == t)
                out.push_back({e.type, std::vector<uint32_t>(e.p, e.p + 6)});
    }
    return out;
}

struct program : testing::Test {
    static void SetUpTestSuite() { ASSERT_EQ(program_up(1024, 768), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    void SetUp() override
    {
        drain();
        boxes.clear();
    }
};

// n must not be less than the command's length: the unsigned difference would wrap and the string
// constructor would throw.
std::string padded(const std::string &cmd, size_t n) { return cmd + std::string(n - cmd.size(), ' '); }

}  // namespace

TEST_F(program, QueuedCommandsGiveTheirEventsBoxesAndCounts)
{
    const char *unable = "Unable to convert DDE parameters";
    struct row {
        std::string              text;
        std::vector<ev>          events;
        std::vector<std::string> boxes;
        int32_t                  ran, failed;
    };
    // Some rows fix an order or a limit. A point with a vector queues the vector first; an empty
    // [] ends the run, while an unknown command does not, and shows two boxes. The 12-character
    // menuhit text still runs with 112 blanks after it, but fails with 113, and without a box.
    const row rows[] = {
        {"[menumain()][point(1 2 3)]", {ii(56, 32), f3(60, 1, 2, 3)}, {}, 2, 0},
        {"[menumain]", {}, {}, 0, 1},
        {"[POINT(1 2 3)]", {f3(60, 1, 2, 3)}, {}, 1, 0},
        {"[IncBackplot(1)][incbackplot(1)]", {ii(56, 100), ii(56, 100)}, {}, 2, 0},
        {"[point(1,2,3)]", {}, {unable}, 0, 1},
        {"[point(1 2 3)][][menumain()]", {f3(60, 1, 2, 3)}, {}, 1, 0},
        {padded("[menuhit(3)]", 124), {ii(28, 3)}, {}, 1, 0},
        {padded("[menuhit(3)]", 125), {}, {}, 0, 1},
        {"xyz[menuhit(3)]abc", {ii(28, 3)}, {}, 1, 0},
        {"[pointvector(1 2 3 0 0 1)]", {f3(61, 0, 0, 1), f3(60, 1, 2, 3)}, {}, 1, 0},
        {"[point(4 5 6", {f3(60, 4, 5, 6)}, {}, 1, 0},
        {"[[point(1 2 3)]", {f3(60, 1, 2, 3)}, {}, 1, 0},
        {"[ point(1 2 3)]", {}, {"Unknown DDE command", " point(1 2 3)"}, 0, 1},
        {"[foo()][menumain()]", {ii(56, 32)}, {"Unknown DDE command", "foo()"}, 1, 1},
        {"[point(1 2 3 4 5 6 7 8 9 10)]", {f3(60, 1, 2, 3)}, {}, 1, 0},
        {"[point(1e999 2 3)]", {}, {unable}, 0, 1},
        {"[point(nan 2 3)]", {}, {unable}, 0, 1},
        {"[point(1\t2  3)]", {f3(60, 1, 2, 3)}, {}, 1, 0},
        {"[menubackup()]", {ii(56, 31)}, {}, 1, 0},
        {"[menuhit(5)][gmenuhit(2)][toolbarhit(3 4)][toolref(1 2)]",
         {ii(28, 5), ii(47, 2), ii(49, 3, 4), ii(62, 1, 2)}, {}, 4, 0},
        {"[toolpoint(1 2 3)][toolpointvector(4 5 6 0 1 0)]",
         {f3(63, 1, 2, 3), f3(64, 0, 1, 0), f3(63, 4, 5, 6)}, {}, 2, 0},
        {"[menuhit(99999999999)]", {}, {unable}, 0, 1},
        {"[gmenulayer(256)][gmenucolor(-1)][gmenucolor(99)]", {}, {unable, unable, unable}, 0, 3},
        {"[IncLine(1 2 3)][IncFilename(\"a\")]", {}, {}, 0, 2},
        {"[menuhit()]", {}, {unable}, 0, 1},
        {"", {}, {}, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        boxes.clear();
        dde_tally t = dde_execute(r.text.c_str());
        // Draining here also readies the queue for the next row, even when this comparison fails.
        EXPECT_EQ(drain(), r.events);
        EXPECT_EQ(boxes, r.boxes);
        EXPECT_EQ(t.ran, r.ran);
        EXPECT_EQ(t.failed, r.failed);
    }
}

TEST_F(program, NowCommandsSetTheStatusPanelViewAndMarkers)
{
    dde_execute("[gmenucolor(3)][gmenulayer(200)]");
    EXPECT_EQ(stat_get_color(), 3);
    EXPECT_EQ(stat_get_level(), 200);
    /* refused values leave them as they were */
    dde_execute("[gmenulayer(300)][gmenucolor(1000)]");
    EXPECT_EQ(stat_get_color(), 3);
    EXPECT_EQ(stat_get_level(), 200);

    dde_execute("[gmenudepth(2.5)]");
    EXPECT_DOUBLE_EQ(view_active()->depth, 2.5);

    // The tolerance is a hundredth of the expected 1e-7, so a zoom left at zero would fail.
    dde_execute("[gmenuscale(0)]");
    EXPECT_NEAR(view_current()->zoom, 1e-7, 1e-9) << "raised to the display's least scale";
    dde_execute("[gmenuscale(2)]");
    EXPECT_NEAR(view_current()->zoom, 2.0, 1e-6);
    EXPECT_NEAR(stat_get_scale(), 2.0, 1e-6);

    // Clears what the earlier commands queued, so the last event below belongs to the view change.
    drain();
    dde_tally t = dde_execute("[gmenuview(2)]");
    EXPECT_EQ(t.ran, 1);
    EXPECT_EQ(view_current()->number, 2);
    std::vector<ev> e = drain();
    // back() on an empty vector is undefined, hence an assertion that stops the test.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), ii(2, 0)) << "a repaint with an all-zero rectangle";

    dde_execute("[gmenucview(3)]");
    EXPECT_EQ(stat_get_cview(), 3);
    EXPECT_EQ(view_construction()->number, 3);
    errors.clear();
    t = dde_execute("[gmenucview(77)]");
    EXPECT_EQ(t.failed, 1);
    EXPECT_EQ(errors, std::vector<int>{312}) << "the view's own message";
    EXPECT_EQ(stat_get_cview(), 3) << "a view that is not there changes nothing";
    dde_execute("[gmenucview(0)]");
    EXPECT_EQ(stat_get_cview(), 0);

    // Starts by removing all markers, as the counts below are absolute.
    dde_execute("[PopallBlip()][PushBlip(1 2 3)][PushBlip(4 5 6)]");
    EXPECT_EQ(mark_count(), 2u);
    dde_execute("[PopBlip()]");
    EXPECT_EQ(mark_count(), 1u);
    dde_execute("[PopallBlip()]");
    EXPECT_EQ(mark_count(), 0u);
}

TEST_F(program, ScanningStopsAtTheCommandsOwnBuffer)
{
    /* the file name's scan is bounded: a long name is cut, never overrun */
    dde_work w;
    // The command is 117 characters long: 14 before the name, 100 of name and 3 after.
    std::string text = "[IncFilename(\"" + std::string(100, 'a') + "\")]";
    // Copy, next and scan work on the same dde_work in this order; an assertion stops the test if
    // a step the scan relies on fails.
    ASSERT_EQ(dde_copy_command(text.c_str(), &w), 0);
    ASSERT_EQ(dde_next_command(&w), 0);
    dde_cmd c;
    EXPECT_EQ(dde_scan_command(&w, &c), 0);
    EXPECT_EQ(std::string(c.name), std::string(100, 'a'));
    struct {
        const char *text;
        int         result;
        const char *name;
    } names[] = {
        {"[IncFilename(\"A-B.INC\")]", 0, "a"},
        {"[IncFilename(\"x\\y:z.q\")]", 0, "x\\y:z.q"},
        {"[IncFilename(\"\")]", 2, ""},
        {"[IncFilename(\"-x\")]", 2, ""},
        {"[IncFilename(x)]", 2, ""},
    };
    // Both w and c are reused, so the empty names expected with result 2 also show that a failed
    // scan does not leave the previous name behind. A-B.INC comes out as "a": letters are lowered
    // and the scan ends at the hyphen, whereas backslash, colon and dot pass through.
    for (const auto &n : names) {
        SCOPED_TRACE(n.text);
        ASSERT_EQ(dde_copy_command(n.text, &w), 0);
        ASSERT_EQ(dde_next_command(&w), 0);
        EXPECT_EQ(dde_scan_command(&w, &c), n.result);
        EXPECT_STREQ(c.name, n.name);
    }
}
