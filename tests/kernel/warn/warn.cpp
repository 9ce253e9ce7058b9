/* Warn-once warnings: once per bracket, reset by leaving the command. */
#include <cstdarg>
#include <vector>

#include <gtest/gtest.h>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/warn.h"

/* Test double of the message display: records what would be shown. */
static std::vector<int> shown;
// Linked in as the display function that warn_once reaches, so nothing appears on screen; numbers
// are logged in call order.
int msg_error_args(int kind, int n, const msg_arg *, int)
{
    EXPECT_EQ(kind, 0);   /* a warning: the command goes on */
    shown.push_back(n);
    return 1;
}

// The bracket and its hooks outlive a single test, so it is closed both before and after each one.
class Warn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hook_init();
        mem_init();
    }
    void SetUp() override
    {
        warn_once_end();
        shown.clear();
    }
    void TearDown() override { warn_once_end(); }

    // Adds up the three lookups, so 3 means the hook is registered for each event and 0 that none
    // is left.
    static int hooked()
    {
        return hook_find(EVT_MAIN_MENU, warn_once_end_hook) +
               hook_find(EVT_MENU_BACK, warn_once_end_hook) +
               hook_find(EVT_EXIT, warn_once_end_hook);
    }
    static void dispatch(uint32_t type)
    {
        event e = {type, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
};

TEST_F(Warn, OutsideABracketEveryOccurrenceShows)
{
    warn_once(1);
    warn_once(1);
    warn_once(0);
    warn_once(7);   /* any non-zero value means 623 */
    EXPECT_EQ(shown, (std::vector<int>{623, 623, 478, 623}));
    EXPECT_EQ(hooked(), 0);
}

TEST_F(Warn, EachWarningShowsOncePerBracket)
{
    warn_once_begin();
    EXPECT_EQ(hooked(), 3);   /* events 32, 33 and 3 */
    warn_once(1);
    warn_once(1);
    warn_once(0);
    warn_once(1);
    warn_once(0);
    EXPECT_EQ(shown, (std::vector<int>{623, 478}));
    warn_once_end();
    EXPECT_EQ(hooked(), 0);
    warn_once(1);
    warn_once(1);
    EXPECT_EQ(shown, (std::vector<int>{623, 478, 623, 623}));
}

TEST_F(Warn, BeginAgainRestartsTheCountsWithOneRegistration)
{
    warn_once_begin();
    warn_once(1);
    // A second begin forgets what was shown, so 623 appears once more, but it must not register
    // the hooks twice.
    warn_once_begin();
    EXPECT_EQ(hooked(), 3);
    warn_once(1);
    warn_once(1);
    EXPECT_EQ(shown, (std::vector<int>{623, 623}));
}

TEST_F(Warn, LeavingTheCommandEndsTheBracket)
{
    for (uint32_t type : {(uint32_t)EVT_MENU_BACK, (uint32_t)EVT_MAIN_MENU}) {
        SCOPED_TRACE(type);
        // SetUp runs once per test, not per pass of this loop, so the log is emptied here.
        shown.clear();
        warn_once_begin();
        warn_once(1);
        warn_once(1);
        dispatch(type);
        EXPECT_EQ(hooked(), 0);   /* the hook removed itself */
        warn_once(1);
        warn_once(1);
        // One from inside the bracket, where the repeat is swallowed, and two after the event
        // closed it.
        EXPECT_EQ(shown, (std::vector<int>{623, 623, 623}));
    }
}

TEST(WarnLabels, AxisLabelMessages)
{
    // Only codes 1 to 5 have a message; the values on either side, and a negative one, give 0.
    struct {
        int code, want;
    } cases[] = {{1, 686}, {2, 687}, {3, 688}, {4, 769}, {5, 806}, {0, 0}, {6, 0}, {-1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(axis_label_msg(c.code), c.want);
    }
}
