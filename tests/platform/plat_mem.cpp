// Headless backend: script lines become the messages a keyboard and mouse
// would give, the virtual clock drives timers deterministically, boxes and
// file dialogs take their scripted answers.
#include "framework/wnd.h"
#include "platform/plat.h"
#include "plat_headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Drives the platform layer through its headless backend and checks the messages that come out.
// Script text is queued first; pumping or waiting then turns its lines, the timer ticks and the
// paint requests into messages, and record appends them to the shared list got. The Headless
// fixture opens a 320 by 200 surface and throws away the first paint, so its tests start from an
// empty list. Tests read that list through drain or directly, while message boxes and file dialogs
// take their answers from the same script queue.
struct seen { PLAT_MSG type; uint32_t code; uint32_t mods; int32_t x, y; uint32_t at; };
std::vector<seen> got;

int record(const plat_msg *m)
{
    // The clock is read inside the handler, so the stamp is the time of delivery and not the time
    // a test looks at the list. The timer test depends on this.
    got.push_back({m->type, m->code, m->mods, m->x, m->y, plat_tick_ms()});
    return 1;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the open so that nothing sent during it is missed; the clear below then drops
        // whatever came, together with the first paint.
        plat_set_handler(record);
        ASSERT_EQ(plat_headless_open(320, 200), 0);
        plat_pump_all();        // the first paint
        got.clear();
    }
    void TearDown() override
    {
        // The handler goes last, so a message sent while shutting down still finds it. The delay
        // test has already shut the layer down by now, so this may be a second call.
        plat_shutdown();
        plat_set_handler(nullptr);
    }
    // Pumps everything the script has ready now.
    static std::vector<seen> drain()
    {
        // The list is emptied first so the result holds just this pump's messages. It is returned
        // as a copy, which stays intact when the next drain clears the list.
        got.clear();
        plat_pump_all();
        return got;
    }
};

TEST(PlatOption, Switches)
{
    // The wanted result is 1 for an option taken, -1 for one that is recognised but malformed, and
    // 0 for a word left to the program. A refused size must leave both fields alone: "800x" has a
    // readable width, yet width stays 0.
    struct { int n; const char *arg; int want; PLAT_BACKEND backend; int w, h; } cases[] = {
        {1, "--headless", 1, PLAT_HEADLESS, 0, 0},
        {2, "--window", 1, PLAT_WINDOW, 0, 0},
        {3, "--size=800x600", 1, PLAT_AUTO, 800, 600},
        {4, "--size=800x", -1, PLAT_AUTO, 0, 0},
        {5, "--size=10x10", -1, PLAT_AUTO, 0, 0},        // too small to hold a screen
        {6, "--size=800x600x", -1, PLAT_AUTO, 0, 0},
        {7, "--script=", -1, PLAT_AUTO, 0, 0},
        {8, "part.dsn", 0, PLAT_AUTO, 0, 0},
        {9, "--verbose", 0, PLAT_AUTO, 0, 0},            // not ours: a word of the program
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Zeroed anew for each row, so a value left by an earlier row cannot make a later one
        // pass.
        plat_options o = {};
        EXPECT_EQ(plat_option(c.arg, &o), c.want);
        EXPECT_EQ(o.backend, c.backend);
        EXPECT_EQ(o.width, c.w);
        EXPECT_EQ(o.height, c.h);
    }
    plat_options o = {};
    ASSERT_EQ(plat_option("--script=in.txt", &o), 1);
    EXPECT_STREQ(o.script, "in.txt");
    ASSERT_EQ(plat_option("--screenshot=a.png", &o), 1);
    EXPECT_STREQ(o.screenshot, "a.png");
}

TEST_F(Headless, CreateSendsCreateThenSizeAndOnePaint)
{
    // The fixture's window is already up, so the layer is closed and started again to watch the
    // creation itself. The handler is not set again: the checks below rely on it outliving the
    // shutdown.
    plat_shutdown();
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = 640;
    o.height = 480;
    ASSERT_EQ(plat_init(&o), 0);
    got.clear();
    ASSERT_EQ(plat_window_create("QUIRMEX", 10, 10, 300, 200), 0);
    ASSERT_EQ(got.size(), 1u);                       // sent before create returns
    EXPECT_EQ(got[0].type, PLAT_MSG_CREATE);
    ASSERT_EQ(plat_window_show_maximized(), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].type, PLAT_MSG_SIZE);
    EXPECT_EQ(got[1].code, PLAT_SIZE_MAXIMIZED);
    plat_surface s;
    ASSERT_EQ(plat_framebuffer(&s), 0);
    // The surface takes the 640 by 480 of the options, not the 300 by 200 asked of
    // plat_window_create.
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    char title[16];
    ASSERT_EQ(plat_window_title_get(title, sizeof title), 0);
    EXPECT_STREQ(title, "QUIRMEX");
    got.clear();
    plat_invalidate(nullptr);
    plat_pump_all();
    ASSERT_EQ(got.size(), 1u);                       // the two paint requests come as one
    EXPECT_EQ(got[0].type, PLAT_MSG_PAINT);
}

TEST_F(Headless, ScriptLinesGiveKeyboardAndMouseMessages)
{
    struct msg { PLAT_MSG type; uint32_t code; uint32_t mods; };
    // As the rows show, shift counts 1, alt 2 and ctrl 4 in mods, and a modifier's own down and up
    // carry 0. Ctrl+c gives the control character 3, while alt+x gives no character at all. A text
    // line sends characters without key messages, and its newline escape arrives as 13.
    struct { int n; const char *line; std::vector<msg> want; } cases[] = {
        {1, "key F1", {{PLAT_MSG_KEY_DOWN, 112, 0}, {PLAT_MSG_KEY_UP, 112, 0}}},
        {2, "key a", {{PLAT_MSG_KEY_DOWN, 'A', 0}, {PLAT_MSG_CHAR, 'a', 0}, {PLAT_MSG_KEY_UP, 'A', 0}}},
        {3, "key ctrl+c", {{PLAT_MSG_KEY_DOWN, 17, 0}, {PLAT_MSG_KEY_DOWN, 'C', 4}, {PLAT_MSG_CHAR, 3, 4},
                           {PLAT_MSG_KEY_UP, 'C', 4}, {PLAT_MSG_KEY_UP, 17, 0}}},
        {4, "key shift+a", {{PLAT_MSG_KEY_DOWN, 16, 0}, {PLAT_MSG_KEY_DOWN, 'A', 1}, {PLAT_MSG_CHAR, 'A', 1},
                            {PLAT_MSG_KEY_UP, 'A', 1}, {PLAT_MSG_KEY_UP, 16, 0}}},
        {5, "key esc x2", {{PLAT_MSG_KEY_DOWN, 27, 0}, {PLAT_MSG_CHAR, 27, 0}, {PLAT_MSG_KEY_UP, 27, 0},
                           {PLAT_MSG_KEY_DOWN, 27, 0}, {PLAT_MSG_CHAR, 27, 0}, {PLAT_MSG_KEY_UP, 27, 0}}},
        {6, "key 46", {{PLAT_MSG_KEY_DOWN, 46, 0}, {PLAT_MSG_KEY_UP, 46, 0}}},
        {7, "text Ab\\n\\x41", {{PLAT_MSG_CHAR, 'A', 0}, {PLAT_MSG_CHAR, 'b', 0}, {PLAT_MSG_CHAR, 13, 0},
                                {PLAT_MSG_CHAR, 'A', 0}}},
        {8, "click 5 6 right", {{PLAT_MSG_MOUSE_MOVE, 0, 0}, {PLAT_MSG_BUTTON_DOWN, PLAT_BTN_RIGHT, 0},
                                {PLAT_MSG_BUTTON_UP, PLAT_BTN_RIGHT, 0}}},
        {9, "command 101", {{PLAT_MSG_COMMAND, 101, 0}}},
        {10, "close", {{PLAT_MSG_CLOSE, 0, 0}}},
        {11, "endsession", {{PLAT_MSG_END_SESSION, 0, 0}}},
        {12, "leave", {{PLAT_MSG_POINTER_LEFT, 0, 0}}},
        {13, "keydown alt\nkey x\nkeyup alt", {{PLAT_MSG_KEY_DOWN, 18, 0}, {PLAT_MSG_KEY_DOWN, 'X', 2},
                                               {PLAT_MSG_KEY_UP, 'X', 2}, {PLAT_MSG_KEY_UP, 18, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(plat_script_text(c.line), 0);
        std::vector<seen> m = drain();
        // The sizes must agree before the loop, which indexes both lists by the same i.
        ASSERT_EQ(m.size(), c.want.size());
        for (size_t i = 0; i < m.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m[i].type, c.want[i].type);
            EXPECT_EQ(m[i].code, c.want[i].code);
            EXPECT_EQ(m[i].mods, c.want[i].mods);
        }
    }
}

TEST_F(Headless, ClickCarriesItsPositionAndMovesOnlyWhenNeeded)
{
    // The pointer is moved by the first click alone, so the count is 1 move + 2 downs + 2 ups = 5.
    // A second move would make it 6.
    ASSERT_EQ(plat_script_text("click 7 9\nclick 7 9 middle"), 0);
    std::vector<seen> m = drain();
    ASSERT_EQ(m.size(), 5u);          // a move, then two clicks at the same place
    EXPECT_EQ(m[0].type, PLAT_MSG_MOUSE_MOVE);
    for (const seen &s : m) {
        EXPECT_EQ(s.x, 7);
        EXPECT_EQ(s.y, 9);
    }
    // Index 4 is the release of the second click: move, down, up, down, up.
    EXPECT_EQ(m[4].code, PLAT_BTN_MIDDLE);
    int32_t x, y;
    EXPECT_EQ(plat_pointer_pos(&x, &y), 1);
    EXPECT_EQ(x, 7);
}

TEST_F(Headless, BadScriptLinesAreRefusedWhole)
{
    // One line for each kind of refusal, among them an unknown key, a modifier with no key after
    // it, a negative or absent number, a word too many, an unknown escape and a repeat count of
    // zero.
    const char *bad[] = {"key nosuchkey", "key ctrl+", "wait -1", "wait", "click 1", "click 1 2 thumb",
                         "command 99", "size 10 10", "answer maybe", "file", "bogus", "close now",
                         "text \\q", "key a x0"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        // The valid line goes first on purpose: if lines were queued as they are parsed, its key
        // messages would show up in the drain below.
        std::string text = std::string("key F2\n") + b;
        EXPECT_EQ(plat_script_text(text.c_str()), -1);
        EXPECT_TRUE(drain().empty());        // the good line before it is not taken either
    }
}

TEST_F(Headless, WaitHoldsLaterLinesUntilTheClockReachesIt)
{
    uint32_t t0 = plat_tick_ms();
    ASSERT_EQ(plat_script_text("wait 100\nkey esc"), 0);
    EXPECT_TRUE(drain().empty());                 // polling does not jump the clock
    // The signed difference keeps the comparison right when the 32-bit tick count wraps. With t0
    // at 0xFFFFFFF0 the target wraps to 84, and the difference still starts at -100 and climbs to
    // 0.
    while (static_cast<int32_t>(plat_tick_ms() - (t0 + 100)) < 0)
        plat_yield();                             // a busy loop makes time pass
    std::vector<seen> m = drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].code, 27u);
}

/* A delay ends as the clock passes it, with the layer up and after the layer
** is shut down (a command flashing a message after another one closed it). */
TEST_F(Headless, DelaysEndWithTheLayerUpAndAfterItIsShutDown)
{
    // The order matters: the layer is up from SetUp, and once it is shut down nothing in this test
    // brings it back.
    for (int up : {1, 0}) {
        if (!up)
            plat_shutdown();
        for (uint32_t ms : {0u, 1u, 20u, 3000u}) {
            uint32_t t0 = plat_tick_ms();
            delay_ms(ms);
            uint32_t waited = plat_tick_ms() - t0;
            EXPECT_GE(waited, ms) << "up " << up;
            // The upper bound is loose because the clock moves in steps while the delay runs: 20
            // ms may take up to 44, and a delay of 0 up to 4.
            EXPECT_LE(waited, 2 * ms + 4) << "up " << up;
        }
    }
}

TEST_F(Headless, TimersTickAtTheirVirtualTimes)
{
    ASSERT_EQ(plat_timer_start(4, 100), 0);
    ASSERT_EQ(plat_timer_start(7, 250), 0);
    uint32_t t0 = plat_tick_ms();          // the timers started at this time
    ASSERT_EQ(plat_script_text("wait 1000\nclose"), 0);
    got.clear();
    // The loop calls nothing but plat_wait_message, so waiting itself has to carry the clock to
    // the next due time. The emptiness test comes first because back() on an empty vector is
    // undefined.
    while (got.empty() || got.back().type != PLAT_MSG_CLOSE)
        ASSERT_EQ(plat_wait_message(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> ticks;   // (id, offset)
    for (const seen &s : got)
        if (s.type == PLAT_MSG_TIMER)
            ticks.push_back({s.code, s.at - t0});
    // Up to 1000 ms the 100 ms timer ticks 10 times and the 250 ms timer 4 times, 14 in all. At
    // 500 and 1000 both are due, and timer 4 is expected first. The ticks due at 1000 still come
    // before the close held until that same time.
    std::vector<std::pair<uint32_t, uint32_t>> want = {
        {4, 100}, {4, 200}, {7, 250}, {4, 300}, {4, 400}, {4, 500}, {7, 500}, {4, 600},
        {4, 700}, {7, 750}, {4, 800}, {4, 900}, {4, 1000}, {7, 1000}};
    ASSERT_EQ(ticks.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ticks[i].first, want[i].first);
        // a tick is seen at its due time, or a few reads later when two fall together
        EXPECT_GE(ticks[i].second, want[i].second);
        EXPECT_LE(ticks[i].second, want[i].second + 2);
    }
    EXPECT_EQ(plat_timer_stop(4), 0);
    // Stopping a timer that no longer runs is reported as -1.
    EXPECT_EQ(plat_timer_stop(4), -1);
}

TEST_F(Headless, AtMostOneTickPerTimerWaits)
{
    ASSERT_EQ(plat_timer_start(5, 10), 0);
    for (int i = 0; i < 100; i++)
        plat_yield();                         // ten periods pass without a pump
    std::vector<seen> m = drain();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, PLAT_MSG_TIMER);
    EXPECT_EQ(plat_timer_stop(5), 0);
    // Enough time passes again for several periods, so an empty drain shows that the timer is
    // really stopped.
    for (int i = 0; i < 100; i++)
        plat_yield();
    EXPECT_TRUE(drain().empty());
}

TEST_F(Headless, EndOfScriptClosesOnceAndWritesTheScreenshot)
{
    plat_shutdown();
    std::string shot = ::testing::TempDir() + "plat_end.png";
    // A picture left by an earlier run would let the checks below pass without anything being
    // written.
    remove(shot.c_str());
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.screenshot = shot.c_str();
    ASSERT_EQ(plat_init(&o), 0);
    ASSERT_EQ(plat_window_create("QUIRMEX", 0, 0, 0, 0), 0);
    ASSERT_EQ(plat_window_show_maximized(), 0);
    ASSERT_EQ(plat_script_text("key F3"), 0);
    got.clear();
    while (got.empty() || got.back().type != PLAT_MSG_CLOSE)
        ASSERT_EQ(plat_wait_message(), 0);
    // input before paint, then the close at the first idle wait
    ASSERT_EQ(got.size(), 4u);
    // F1 is 112, so F3 is 114: these two are its down and its up.
    EXPECT_EQ(got[0].code, 114u);
    EXPECT_EQ(got[1].code, 114u);
    EXPECT_EQ(got[2].type, PLAT_MSG_PAINT);
    // The picture is opened as soon as the close has been seen, so it has to be written by then,
    // not at the shutdown in TearDown.
    FILE *f = fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(fread(sig, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(sig[1], 'P');
    EXPECT_EQ(sig[2], 'N');
    EXPECT_EQ(sig[3], 'G');
    remove(shot.c_str());
}

TEST_F(Headless, MessageBoxTakesTheNextAnswerOrItsDefault)
{
    // The def column counts buttons from 0, so 1 means No in a yes/no box and Retry in
    // abort/retry/ignore. An answer naming a button the box lacks falls back to that default, and
    // so does an answer that still stands behind another line.
    struct { int n; const char *script; int32_t kind, def, want; } cases[] = {
        {1, "answer no", PLAT_MB_YESNO, 0, PLAT_ID_NO},
        {2, "", PLAT_MB_YESNO, 1, PLAT_ID_NO},                       // default button
        {3, "", PLAT_MB_ABORTRETRYIGNORE, 1, PLAT_ID_RETRY},
        {4, "answer retry", PLAT_MB_OKCANCEL, 0, PLAT_ID_OK},         // no such button
        {5, "key F1\nanswer cancel", PLAT_MB_OKCANCEL, 0, PLAT_ID_OK}, // not the next line
        {6, "answer ignore", PLAT_MB_ABORTRETRYIGNORE, 0, PLAT_ID_IGNORE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(plat_script_text(c.script), 0);
        EXPECT_EQ(plat_message_box("ERROR", "test box", c.kind, c.def), c.want);
        // Plays the lines that are not answers. In row 5 this uses up the F1 line and brings
        // "answer cancel" to the front, where the next box takes it; otherwise it would answer the
        // following row.
        drain();
        plat_message_box("ERROR", "clear", PLAT_MB_OK, 0);   // takes a leftover answer line
    }
}

TEST_F(Headless, FileDialogTakesTheScriptedName)
{
    char out[16];
    // The buffer holds 15 characters and the terminator. The last scripted name has 23, so it
    // cannot fit.
    plat_file_req req = {0, "Open", "", nullptr, out, sizeof out};
    // Three lines serve four calls, one line to a call, so the fourth finds the queue empty and
    // counts as cancelled.
    ASSERT_EQ(plat_script_text("file part.dsn\nfile-cancel\nfile a-name-far-too-long.dsn"), 0);
    EXPECT_EQ(plat_file_dialog(&req), 1);
    EXPECT_STREQ(out, "part.dsn");
    EXPECT_EQ(plat_file_dialog(&req), 0);
    EXPECT_EQ(plat_file_dialog(&req), 0);     // does not fit: cancelled, nothing cut
    EXPECT_EQ(plat_file_dialog(&req), 0);     // no line left
}

TEST_F(Headless, ResizeComesAsSizeAndRepaint)
{
    ASSERT_EQ(plat_script_text("size 200 100\nminimize\nrestore"), 0);
    std::vector<seen> m = drain();
    // Three size messages and one paint. The paint request of the first resize is still waiting
    // when the restore comes, and messages of other kinds go ahead of it.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].type, PLAT_MSG_SIZE);
    EXPECT_EQ(m[0].code, PLAT_SIZE_RESTORED);
    EXPECT_EQ(m[1].type, PLAT_MSG_SIZE);
    EXPECT_EQ(m[1].code, PLAT_SIZE_MINIMIZED);
    EXPECT_EQ(m[2].type, PLAT_MSG_SIZE);
    EXPECT_EQ(m[3].type, PLAT_MSG_PAINT);     // one paint after both resizes
    plat_surface s;
    ASSERT_EQ(plat_framebuffer(&s), 0);
    // Minimizing and restoring keep the size that the script set, not the 320 by 200 of the
    // fixture.
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 100);
}

}  // namespace
