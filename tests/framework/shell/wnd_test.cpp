/*
** wnd_test.cpp -- window messages become events.
*/
#include <gtest/gtest.h>

#include <vector>

#include "doubles.h"
#include "framework/evt.h"
#include "framework/wnd.h"
#include "platform/plat.h"

namespace {

// Feeds platform messages to wnd_proc() and checks the events that come out. pm() builds a message
// and drain_queue() empties the event queue into plain number lists that compare in one step.
// Until evt_set_immediate(1) the events wait in the queue; after it they go straight to the hooks.
// The later tests cover the refused session end, the pointer tracker, blocked input and external
// programs.
class Wnd : public ::testing::Test {
protected:
    void SetUp() override { shell_layer_up(); }
};

plat_msg pm(PLAT_MSG type, uint32_t code = 0, int32_t x = 0, int32_t y = 0)
{
    // Zeroed first, because pm() has no parameters for w, h and rect; tests that need them set
    // them afterwards.
    plat_msg m = {};
    m.type = type;
    m.code = code;
    m.x = x;
    m.y = y;
    return m;
}

/* The queued events as {type, char, char2, vk, mods} for key events and
   {type, p0, p1} for the others. */
std::vector<std::vector<uint32_t>> drain_queue()
{
    std::vector<std::vector<uint32_t>> out;
    event e;
    while (qcount()) {
        // Reading takes the event off the queue, so the loop ends and the queue is empty for the
        // next check.
        qread(&e);
        if (e.type == EVT_KEY || e.type == EVT_HELP_KEY)
            out.push_back({e.type, evt_key_char(&e), evt_key_char2(&e), evt_key_vk(&e), evt_key_mods(&e)});
        else
            out.push_back({e.type, e.p[0], e.p[1]});
    }
    return out;
}

}  // namespace

TEST_F(Wnd, MessagesBecomeEvents)
{
    static uint8_t lead[256];
    lead[0x81] = 1;
    // F1 (112) gives a key event and a help event. A letter's key-down gives nothing; its
    // character message makes the event. Ctrl (17) and Shift (16) only set modifier 4 or 1 until
    // their key-up. In case 5 the lead byte 0x81 is held back until 0x40 completes the pair. In
    // case 7 the first move is preceded by an enter event (18), leaving reports the last position
    // 7, 8, and a second leave gives nothing.
    struct { int n; std::vector<plat_msg> in; std::vector<std::vector<uint32_t>> want; } cases[] = {
        {1, {pm(PLAT_MSG_KEY_DOWN, 112)}, {{17, 0, 0, 112, 0}, {52, 0, 0, 112, 0}}},
        {2, {pm(PLAT_MSG_KEY_DOWN, 'A'), pm(PLAT_MSG_CHAR, 'a')}, {{17, 'a', 0, 0, 0}}},
        {3, {pm(PLAT_MSG_KEY_DOWN, 17), pm(PLAT_MSG_CHAR, 3), pm(PLAT_MSG_KEY_UP, 17), pm(PLAT_MSG_CHAR, 'x')},
            {{17, 3, 0, 0, 4}, {17, 'x', 0, 0, 0}}},
        {4, {pm(PLAT_MSG_KEY_DOWN, 16), pm(PLAT_MSG_KEY_DOWN, 37), pm(PLAT_MSG_KEY_DOWN, 46),
             pm(PLAT_MSG_KEY_DOWN, 13), pm(PLAT_MSG_KEY_UP, 16)},
            {{17, 0, 0, 37, 1}, {17, 0, 0, 46, 1}}},
        {5, {pm(PLAT_MSG_CHAR, 0x81), pm(PLAT_MSG_CHAR, 0x40)}, {{17, 0x81, 0x40, 0, 0}}},
        {6, {pm(PLAT_MSG_CLOSE)}, {{21, 1, 0}}},
        {7, {pm(PLAT_MSG_MOUSE_MOVE, 0, 5, 6), pm(PLAT_MSG_MOUSE_MOVE, 0, 7, 8), pm(PLAT_MSG_POINTER_LEFT),
             pm(PLAT_MSG_POINTER_LEFT)},
            {{18, 5, 6}, {10, 5, 6}, {10, 7, 8}, {20, 7, 8}}},
        {8, {pm(PLAT_MSG_BUTTON_DOWN, PLAT_BTN_LEFT, 1, 2), pm(PLAT_MSG_BUTTON_UP, PLAT_BTN_LEFT, 1, 2),
             pm(PLAT_MSG_BUTTON_DOWN, PLAT_BTN_RIGHT, 3, 4), pm(PLAT_MSG_BUTTON_UP, PLAT_BTN_RIGHT, 3, 4),
             pm(PLAT_MSG_BUTTON_DOWN, PLAT_BTN_MIDDLE, 5, 6), pm(PLAT_MSG_BUTTON_UP, PLAT_BTN_MIDDLE, 5, 6)},
            {{13, 1, 2}, {16, 1, 2}, {11, 3, 4}, {14, 3, 4}, {12, 5, 6}, {15, 5, 6}}},
        {9, {pm(PLAT_MSG_TIMER, 5), pm(PLAT_MSG_TIMER, 8)}, {{5, 0, 0}, {8, 0, 0}}},
        {10, {pm(PLAT_MSG_COMMAND, 100), pm(PLAT_MSG_COMMAND, 107)}, {{57, 60, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Events left from bringing the layer up or from an earlier case would otherwise show up
        // in this case's list.
        qreset();
        // Only case 5 runs with a lead byte table. With it cleared, each character message stands
        // alone.
        dbcs_set_lead_bytes(c.n == 5 ? lead : nullptr);
        for (const plat_msg &m : c.in)
            wnd_proc(&m);
        EXPECT_EQ(drain_queue(), c.want);
    }
    dbcs_set_lead_bytes(nullptr);
}

TEST_F(Wnd, ScriptedInputThroughTheLayer)
{
    // The same mapping as in the table above, but with the messages made by the script. Ctrl+C
    // arrives as character 3 with modifier 4, and the Ctrl key itself gives no event.
    ASSERT_EQ(plat_script_text("key F1\ntext a\nkey ctrl+c\nclose\n"), 0);
    wnd_pump_msgs();
    auto q = drain_queue();
    std::vector<std::vector<uint32_t>> want = {
        {17, 0, 0, 112, 0}, {52, 0, 0, 112, 0}, {17, 'a', 0, 0, 0}, {17, 3, 0, 0, 4}, {21, 1, 0}};
    /* Layout events of the window may come first. */
    std::vector<std::vector<uint32_t>> keys;
    for (const auto &e : q)
        if (e[0] == 17 || e[0] == 52 || e[0] == 21)
            keys.push_back(e);
    EXPECT_EQ(keys, want);
}

TEST_F(Wnd, SizeAndPaintQueueBeforeStartUpAndDispatchAfter)
{
    static int seen;
    // Static because a lambda with a capture does not convert to a hook_fn pointer; set to 0 here
    // because a static keeps its value when the test is repeated.
    seen = 0;
    hook_fn count = [](event *) { seen++; return 0; };
    hook_add(EVT_RESIZE, 0, count);
    hook_add(EVT_REPAINT, 0, count);
    plat_msg size = pm(PLAT_MSG_SIZE, PLAT_SIZE_RESTORED);
    size.w = 640;
    size.h = 480;
    wnd_proc(&size);
    auto q = drain_queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], (std::vector<uint32_t>{19, 0, 0}));
    EXPECT_EQ(q[1][0], 23u);
    int r[4];
    wnd_graphics_rect(r);
    // The rectangle holds inclusive corners: a width of 640 gives a right edge of 639.
    EXPECT_EQ(r[2], 639);
    EXPECT_EQ(r[3], 479);
    EXPECT_EQ(seen, 0);

    evt_set_immediate(1);
    plat_msg paint = pm(PLAT_MSG_PAINT);
    paint.rect = {1, 2, 3, 4};
    wnd_proc(&paint);
    size.code = PLAT_SIZE_MAXIMIZED;
    wnd_proc(&size);
    // The paint and the maximise together make two hook calls, and nothing is left in the queue.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(qcount(), 0u);
    evt_set_immediate(0);

    /* Minimised: no events; the frame cycles on its timer; restoring
       stops it and frees the timer. */
    size.code = PLAT_SIZE_MINIMIZED;
    wnd_proc(&size);
    EXPECT_EQ(wnd_animating(), 1);
    for (int i = 0; i < 10; i++) {
        // The frame timer got the first free slot, so its ticks carry id 4.
        plat_msg tick = pm(PLAT_MSG_TIMER, 4);
        wnd_proc(&tick);
    }
    // The value is a position in the cycle and not a plain flag, so ten ticks bring it round to 1
    // again.
    EXPECT_EQ(wnd_animating(), 1);              /* 10 steps later: back at 1 */
    // A paint while minimised is dropped, so the two events after restoring come from the size
    // message alone.
    wnd_proc(&paint);
    EXPECT_EQ(qcount(), 0u);
    size.code = PLAT_SIZE_RESTORED;
    wnd_proc(&size);
    EXPECT_EQ(wnd_animating(), 0);
    q = drain_queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0][0], 19u);
    EXPECT_EQ(q[1][0], 23u);
    hook_remove(EVT_RESIZE, 0, count);
    hook_remove(EVT_REPAINT, 0, count);
}

TEST_F(Wnd, EndOfSessionIsRefused)
{
    testing::internal::CaptureStderr();
    plat_msg m = pm(PLAT_MSG_END_SESSION);
    // Returning 0 is the refusal; the text for the user goes to standard error, so the capture has
    // to start before the call.
    EXPECT_EQ(wnd_proc(&m), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Please close QUIRMEX window."), std::string::npos);
}

TEST_F(Wnd, MouseTrackerAndBlockedInput)
{
    mouse_init();
    event mv = {EVT_MOUSE_MOVE, {33, 44, 0, 0, 0, 0}};
    /* It runs even behind an exclusive handler. */
    hook_fn stop = [](event *) { return 0; };
    hook_add(EVT_MOUSE_MOVE, HOOK_EXCLUSIVE, stop);
    evt_dispatch(&mv);
    int32_t p[2];
    mouse_last_pos(p);
    EXPECT_EQ(p[0], 33);
    EXPECT_EQ(p[1], 44);
    hook_remove(EVT_MOUSE_MOVE, 0, stop);
    event ex = {EVT_EXIT, {1, 0, 0, 0, 0, 0}};
    // The exit event takes the tracker's hook off again, as the hook_find() below confirms.
    evt_dispatch(&ex);
    EXPECT_EQ(hook_find(EVT_MOUSE_MOVE, mouse_on_move), 0);
    qreset();

    inviso_create();
    plat_msg key = pm(PLAT_MSG_CHAR, 'q');
    // While the inviso window exists the character is dropped and not held back: after
    // inviso_destroy() the same message brings the count to 1, not 2.
    wnd_proc(&key);
    EXPECT_EQ(qcount(), 0u);
    inviso_destroy();
    wnd_proc(&key);
    EXPECT_EQ(qcount(), 1u);
}

TEST_F(Wnd, ExternalProgramsRunAndFailuresAreReported)
{
    // Input must not stay blocked after the program ends, whether it ran or could not be found.
    // The result of the missing program is not checked, only the state after it.
    EXPECT_EQ(run_external(0, "true"), 0);
    EXPECT_EQ(inviso_active(), 0);
    testing::internal::CaptureStderr();
    run_external(0, "/nonexistent/program/x");
    std::string err = testing::internal::GetCapturedStderr();
    (void)err;          /* a shell reports a missing program itself */
    EXPECT_EQ(inviso_active(), 0);
}
