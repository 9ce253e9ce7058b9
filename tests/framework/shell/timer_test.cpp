/*
** timer_test.cpp -- timer slots and the timed waits, under the virtual clock.
*/
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "doubles.h"
#include "framework/evt.h"
#include "framework/timer.h"
#include "platform/plat.h"

namespace {

// Drives the timer slots and the timed waits with scripted input and compares the results with
// plat_tick_ms() differences. Each test brings the shell layer up anew and frees all slots at the
// end, so ids start again at 4. The slot tests check ids and flags directly; the wait tests also
// check that a wait leaves no hook or slot behind.
class Timer : public ::testing::Test {
protected:
    void SetUp() override { shell_layer_up(); }
    void TearDown() override { timer_free_all(); }
};

std::vector<uint32_t> key_seen;
int key_seen_hook(event *e)
{
    key_seen.push_back(e->type);
    return 0;
}

}  // namespace

TEST_F(Timer, SlotsHandOutIdsFourToNine)
{
    EXPECT_EQ(timer_new(0), 4);                 /* id only: no window timer */
    EXPECT_EQ(timer_slot_get(4)->flags, 1u);
    EXPECT_EQ(timer_free(4), 0);
    EXPECT_EQ(timer_free(4), -1);
    EXPECT_EQ(timer_free(3), -1);
    EXPECT_EQ(timer_free(10), -1);
    for (int id = 4; id <= 9; id++)
        EXPECT_EQ(timer_new(1000), id);
    EXPECT_EQ(timer_new(1000), -1);
    EXPECT_EQ(timer_find_free(), -1);
    // With a period the flags read 3, where the zero period above gave 1: the extra bit marks a
    // slot that has a window timer.
    EXPECT_EQ(timer_slot_get(7)->flags, 3u);
    EXPECT_EQ(timer_free_all(), 0);
    // timer_find_free() gives a slot index and not an id: index 0 is id 4, and -1 means that all
    // six are taken.
    EXPECT_EQ(timer_find_free(), 0);
}

TEST_F(Timer, SixSlotsTickAsTheirEventTypes)
{
    for (uint32_t i = 0; i < 6; i++)
        ASSERT_EQ(timer_new(100 + 10 * i), (int)(4 + i));
    ASSERT_EQ(plat_script_text("wait 1000\n"), 0);
    std::set<uint32_t> seen;
    uint32_t t0 = plat_tick_ms();
    event e;
    // The 1000 ms limit ends the loop when a slot stays silent, so the set comparison below fails
    // instead of the test hanging.
    while (seen.size() < 6 && plat_tick_ms() - t0 < 1000) {
        uint32_t t = evt_wait(&e);
        if (t >= 4 && t <= 9)
            seen.insert(t);
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_GE(plat_tick_ms() - t0, 150u);       /* the slowest ticks at 150 ms */
}

TEST_F(Timer, TimedWaitRunsOutOnTimeAndSwallowsKeys)
{
    key_seen.clear();
    // Registered before the wait starts, so an empty key_seen shows that the wait kept the keys
    // from a handler that was already there.
    hook_add(EVT_KEY, 0, key_seen_hook);
    ASSERT_EQ(plat_script_text("wait 200\ntext ab\nwait 300\nkey escape\n"), 0);
    uint32_t t0 = plat_tick_ms();
    EXPECT_EQ(wait_key_timeout(1000, 0), 0);
    uint32_t dt = plat_tick_ms() - t0;
    EXPECT_GE(dt, 1000u);
    EXPECT_LT(dt, 1100u);
    EXPECT_TRUE(key_seen.empty());              /* nobody else saw the keys */
    EXPECT_EQ(hook_find(EVT_KEY, hook_null), 0);
    EXPECT_EQ(timer_find_free(), 0);            /* the slot is back */
    EXPECT_EQ(hook_flag_test(4), 0);
    hook_remove(EVT_KEY, 0, key_seen_hook);
}

TEST_F(Timer, TimedWaitResults)
{
    // With allow set, a key ends the wait with its character and a click ends it with -1. With
    // allow 0 the click is ignored and the wait runs out with 0.
    struct { int n; const char *script; int allow; int want; } cases[] = {
        {1, "wait 100\nkey escape\n", 1, 27},
        {2, "wait 100\ntext z\n", 1, 'z'},
        {3, "wait 100\nclick 10 10\n", 1, -1},
        {4, "wait 100\nclick 10 10\n", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        shell_layer_up(c.script);
        uint32_t t0 = plat_tick_ms();
        EXPECT_EQ(wait_key_timeout(500, c.allow), c.want);
        if (c.want == 0)
            EXPECT_GE(plat_tick_ms() - t0, 500u);
        else
            EXPECT_LT(plat_tick_ms() - t0, 500u);
    }
}

TEST_F(Timer, TimedWaitWithoutAFreeSlotFailsAtOnce)
{
    // The wait needs a slot for its own timer. With ids 4 to 9 taken it gives -1, the same value
    // as a click.
    for (int i = 0; i < 6; i++)
        timer_new(0);
    uint32_t t0 = plat_tick_ms();
    EXPECT_EQ(wait_key_timeout(1000, 1), -1);
    EXPECT_LT(plat_tick_ms() - t0, 10u);
}

TEST_F(Timer, WaitForKeyOrClick)
{
    struct { int n; const char *script; uint32_t mask; int want; } cases[] = {
        {1, "move 3 3\ntext k\n", 7, 'k'},
        {2, "click 5 5\n", 7, 0},
        {3, "key escape\n", 1, 27},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        shell_layer_up(c.script);
        EXPECT_EQ(wait_key_or_click(c.mask), c.want);
        EXPECT_EQ(hook_find(EVT_KEY, hook_null), 0);
        EXPECT_EQ(hook_find(EVT_LBUTTON_DOWN, hook_null), 0);
    }
    uint32_t list[WAIT_TYPES];
    // Mask 3 is bits 1 and 2: the key type, then the left button, then a 0 that ends the list.
    wait_types_from_mask(list, 3);
    EXPECT_EQ(list[0], (uint32_t)EVT_KEY);
    EXPECT_EQ(list[1], (uint32_t)EVT_LBUTTON_DOWN);
    EXPECT_EQ(list[2], 0u);
}
