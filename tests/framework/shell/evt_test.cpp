/*
** evt_test.cpp -- the event queue, the hooks and the dispatch walk, waiting,
** polling and check_abort.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles.h"
#include "framework/evt.h"
#include "framework/stack.h"
#include "framework/wnd.h"
#include "platform/plat.h"

namespace {

class Evt : public ::testing::Test {
protected:
    void SetUp() override { shell_layer_up(); }
};

event ev(uint32_t type, uint32_t p0 = 0)
{
    return event{type, {p0, 0, 0, 0, 0, 0}};
}

/* Eight recording handlers: handler i appends i and returns ret[i]. */
std::vector<int> ran;
int ret[8];
void (*also[8])();                 /* extra work of handler i */
template <int I> int h(event *)
{
    ran.push_back(I);
    if (also[I])
        also[I]();
    return ret[I];
}
const hook_fn hs[8] = {h<0>, h<1>, h<2>, h<3>, h<4>, h<5>, h<6>, h<7>};

void handlers_reset()
{
    ran.clear();
    for (int i = 0; i < 8; i++) {
        ret[i] = 0;
        also[i] = nullptr;
    }
}

std::vector<int> list_order(uint32_t type)
{
    std::vector<int> out;
    const hook_slot *s = hook_slot_get(type);
    for (const hook_node *n = (const hook_node *)lst_first(s->list, nullptr); n;
         n = (const hook_node *)lst_next(n, nullptr))
        for (int i = 0; i < 8; i++)
            if (n->handler == hs[i])
                out.push_back(i);
    return out;
}

}  // namespace

TEST_F(Evt, QueueDropsWhenFullAndAcceptsAfterARead)
{
    event e = ev(EVT_MOUSE_MOVE);
    for (uint32_t i = 0; i < 256; i++) {
        e.p[0] = i;
        qenter(&e);
    }
    EXPECT_EQ(qcount(), 255u);
    event out;
    EXPECT_EQ(qread(&out), (uint32_t)EVT_MOUSE_MOVE);
    EXPECT_EQ(out.p[0], 0u);
    e.p[0] = 1000;
    qenter(&e);
    EXPECT_EQ(qcount(), 255u);
    for (uint32_t i = 1; i < 255; i++)
        qread(&out);
    qread(&out);
    EXPECT_EQ(out.p[0], 1000u);               /* the ring wrapped in order */
    EXPECT_EQ(qread(&out), 0u);
    EXPECT_EQ(out.type, 0u);
}

TEST_F(Evt, QueueCoalescesTimerTicksFourToSeven)
{
    struct { int n; std::vector<uint32_t> in; std::vector<uint32_t> want; } cases[] = {
        {1, {5, 5}, {5}},
        {2, {8, 8}, {8, 8}},
        {3, {4, 10, 4, 7, 7, 9}, {4, 10, 7, 9}},
        {4, {3, 3}, {3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        qreset();
        for (uint32_t t : c.in) {
            event e = ev(t);
            qenter(&e);
        }
        std::vector<uint32_t> got;
        event out;
        while (qcount())
            got.push_back(qread(&out));
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(Evt, HeadCutGoesInFrontAndIsDroppedWhenFull)
{
    event a = ev(EVT_KEY), b = ev(EVT_CLOSE);
    qenter(&a);
    qhead_cut(&b);
    EXPECT_EQ(qtest(), (uint32_t)EVT_CLOSE);
    EXPECT_EQ(qcount(), 2u);
    qreset();
    for (int i = 0; i < 255; i++)
        qenter(&a);
    qhead_cut(&b);
    EXPECT_EQ(qcount(), 255u);
    EXPECT_EQ(qtest(), (uint32_t)EVT_KEY);
}

TEST_F(Evt, PlacementAndDispatchByFlags)
{
    struct { int n; std::vector<uint32_t> flags; std::vector<int> order; std::vector<int> runs; uint32_t result; } cases[] = {
        /* A plain, B exclusive, C plain, D always: B and D run. */
        {1, {0, HOOK_EXCLUSIVE, 0, HOOK_ALWAYS}, {1, 0, 2, 3}, {1, 3}, 0},
        /* The third HOOK_FIRST runs third. */
        {2, {HOOK_FIRST, HOOK_FIRST, 0, HOOK_FIRST}, {0, 1, 3, 2}, {0, 1, 3, 2}, 0},
        /* A HOOK_LAST joins the front of the trailing group. */
        {3, {HOOK_LAST, HOOK_LAST, HOOK_LAST, 0}, {3, 2, 1, 0}, {3, 2, 1, 0}, 0},
        /* Module handlers run newest first, before plain ones, after FIRST. */
        {4, {0, HOOK_MODULE, HOOK_MODULE, HOOK_FIRST, HOOK_LAST}, {3, 2, 1, 0, 4}, {3, 2, 1, 0, 4}, 0},
        /* A consuming handler marks the dispatch. */
        {5, {0, HOOK_CONSUME, 0}, {0, 1, 2}, {0, 1, 2}, HOOK_CONSUME},
        /* A skipped consuming handler does not. */
        {6, {HOOK_EXCLUSIVE, HOOK_CONSUME}, {0, 1}, {0}, 0},
        /* Flag 4 only places the handler in the back part. */
        {7, {4, HOOK_FIRST}, {1, 0}, {1, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        handlers_reset();
        for (size_t i = 0; i < c.flags.size(); i++)
            ASSERT_EQ(hook_add(40, c.flags[i], hs[i]), 0);
        EXPECT_EQ(list_order(40), c.order);
        event e = ev(40);
        ran.clear();
        EXPECT_EQ(evt_dispatch(&e), c.result);
        EXPECT_EQ(ran, c.runs);
        for (size_t i = 0; i < c.flags.size(); i++)
            hook_remove(40, 0, hs[i]);
        EXPECT_EQ(hook_slot_get(40)->list, nullptr);
    }
}

TEST_F(Evt, WalkSurvivesHandlersChangingTheList)
{
    struct { int n; void (*setup)(); std::vector<int> runs; std::vector<int> left; } cases[] = {
        /* The middle one removes itself: the third still runs. */
        {1, [] { also[1] = [] { hook_remove(40, 0, hs[1]); }; }, {0, 1, 2}, {0, 2}},
        /* The first removes itself: the walk goes on with the second. */
        {2, [] { also[0] = [] { hook_remove(40, 0, hs[0]); }; }, {0, 1, 2}, {1, 2}},
        /* The first removes the second: it does not run. */
        {3, [] { also[0] = [] { hook_remove(40, 0, hs[1]); }; }, {0, 2}, {0, 2}},
        /* The second removes itself and the third: the walk ends. */
        {4, [] { also[1] = [] { hook_remove(40, 0, hs[1]); hook_remove(40, 0, hs[2]); }; }, {0, 1}, {0}},
        /* A handler added behind runs in the same walk. */
        {5, [] { also[0] = [] { hook_add(40, 0, hs[5]); }; }, {0, 1, 2, 5}, {0, 1, 2, 5}},
        /* A nonzero result ends the walk. */
        {6, [] { ret[1] = 1; }, {0, 1}, {0, 1, 2}},
        /* Every handler removed: the list is gone and the walk stops. */
        {7, [] { also[0] = [] { for (int i = 0; i < 3; i++) hook_remove(40, 0, hs[i]); }; }, {0}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        handlers_reset();
        c.setup();
        for (int i = 0; i < 3; i++)
            hook_add(40, 0, hs[i]);
        event e = ev(40);
        evt_dispatch(&e);
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(list_order(40), c.left);
        for (int i = 0; i < 8; i++)
            hook_remove(40, 0, hs[i]);
    }
}

TEST_F(Evt, NestedDispatchOfTheSameType)
{
    handlers_reset();
    static int depth;
    depth = 0;
    also[0] = [] {
        if (depth++ == 0) {
            event inner = ev(40);
            evt_dispatch(&inner);
        }
    };
    also[1] = [] { hook_remove(40, 0, hs[1]); };
    hook_add(40, 0, hs[0]);
    hook_add(40, 0, hs[1]);
    hook_add(40, 0, hs[2]);
    event e = ev(40);
    evt_dispatch(&e);
    /* The inner walk removed handler 1; the outer one skips it. */
    EXPECT_EQ(ran, (std::vector<int>{0, 0, 1, 2, 2}));
    for (int i = 0; i < 3; i++)
        hook_remove(40, 0, hs[i]);
}

TEST_F(Evt, RegistrationRulesAndNotices)
{
    handlers_reset();
    EXPECT_EQ(hook_add(73, 0, hs[0]), -1);
    EXPECT_EQ(hook_remove(73, 0, hs[0]), -1);
    EXPECT_EQ(hook_add(40, 0, hs[0]), 0);
    EXPECT_EQ(hook_add(40, HOOK_FIRST, hs[0]), -1);       /* duplicate */
    EXPECT_EQ(hook_remove(40, 0, hs[1]), 0);              /* not registered */
    EXPECT_EQ(hook_find(40, hs[0]), 1);

    /* Exclusive add: notice 30 dispatched at once; removal with flag 1:
       notice 31 queued, even for a handler added without the flag. */
    ASSERT_EQ(hook_add(EVT_HOOK_ADDED, 0, hs[6]), 0);
    ran.clear();
    hook_add(41, HOOK_EXCLUSIVE, hs[1]);
    EXPECT_EQ(ran, std::vector<int>{6});
    EXPECT_EQ(qcount(), 0u);
    hook_remove(40, HOOK_EXCLUSIVE, hs[0]);
    event out;
    ASSERT_EQ(qread(&out), (uint32_t)EVT_HOOK_REMOVED);
    EXPECT_EQ(out.p[0], 40u);
    hook_remove(41, 0, hs[1]);
    EXPECT_EQ(qcount(), 0u);
    hook_remove(EVT_HOOK_ADDED, 0, hs[6]);

    /* Masks: 2 -> 32, 1 -> 33, 4 -> 3, as module handlers. */
    EXPECT_EQ(hook_add_mask(7, hs[2]), 0);
    for (uint32_t t : {EVT_MAIN_MENU, EVT_MENU_BACK, EVT_EXIT})
        EXPECT_EQ(hook_find(t, hs[2]), 1);
    EXPECT_EQ(hook_add_mask(2, hs[2]), -1);
    EXPECT_EQ(hook_remove_mask(7, hs[2]), 0);
    for (uint32_t t : {EVT_MAIN_MENU, EVT_MENU_BACK, EVT_EXIT})
        EXPECT_EQ(hook_find(t, hs[2]), 0);
}

TEST_F(Evt, ReaderWantsFlags)
{
    EXPECT_EQ(hook_flag_test(EVT_KEY), 1);
    hook_flag_set(73);
    EXPECT_EQ(hook_flag_test(73), 0);
    hook_flag_set(EVT_TIMER_8);
    uint32_t saved[EVT_TYPE_COUNT];
    hook_flags_save(saved);
    hook_flags_clear();
    EXPECT_EQ(hook_flag_test(EVT_KEY), 0);
    EXPECT_EQ(hook_flag_test(EVT_TIMER_8), 0);
    hook_flags_restore(saved);
    EXPECT_EQ(hook_flag_test(EVT_KEY), 1);
    EXPECT_EQ(hook_flag_test(EVT_TIMER_8), 1);
    hook_flag_clear(EVT_TIMER_8);
    EXPECT_EQ(hook_flag_test(EVT_TIMER_8), 0);
}

TEST_F(Evt, WaitSkipsConsumedEvents)
{
    handlers_reset();
    hook_add(EVT_MOUSE_MOVE, HOOK_CONSUME, hs[0]);
    ASSERT_EQ(plat_script_text("move 10 10\nmove 20 20\nkey escape\n"), 0);
    event e;
    EXPECT_EQ(evt_wait(&e), (uint32_t)EVT_MOUSE_ENTER);
    EXPECT_EQ(evt_wait(&e), (uint32_t)EVT_KEY);
    EXPECT_EQ(evt_key_char(&e), 27);
    EXPECT_EQ(ran, (std::vector<int>{0, 0}));
    hook_remove(EVT_MOUSE_MOVE, 0, hs[0]);
}

TEST_F(Evt, CheckAbortKeepsEscAndNeverWaits)
{
    handlers_reset();
    /* Nothing pending. */
    EXPECT_EQ(check_abort(), 0);
    /* Esc pending: 1 on every call until somebody reads it. */
    event esc = ev(EVT_KEY);
    evt_key_set(&esc, 27, 0, 0, 0);
    qenter(&esc);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(check_abort(), 1);
    event out;
    qread(&out);
    EXPECT_EQ(check_abort(), 0);
    /* Another pending event is dispatched; a consuming hook on it must not
       make the computation wait for the next input. */
    hook_add(EVT_MOUSE_MOVE, HOOK_CONSUME, hs[0]);
    hook_add(EVT_CLOSE, 0, hs[3]);             /* what a wait would bring */
    event mv = ev(EVT_MOUSE_MOVE);
    qenter(&mv);
    uint32_t t0 = plat_tick_ms();
    EXPECT_EQ(check_abort(), 0);
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_EQ(qcount(), 0u);
    EXPECT_LT(plat_tick_ms() - t0, 50u);
    hook_remove(EVT_MOUSE_MOVE, 0, hs[0]);
    hook_remove(EVT_CLOSE, 0, hs[3]);
    /* Esc typed while a computation polls: found within a few polls. */
    ASSERT_EQ(plat_script_text("key escape\n"), 0);
    int polls = 0;
    while (!check_abort() && polls < 1000)
        polls++;
    EXPECT_LT(polls, 1000);
    qread(&out);
}

/* Keys and clicks that arrive while a command polls for Esc (its set-up, a
** long step) stay queued, in order, for the command that reads them next;
** the events that only keep the window alive are still dispatched, and an
** Esc typed after them is still found. */
TEST_F(Evt, CheckAbortKeepsTypedAheadInput)
{
    handlers_reset();
    hook_add(EVT_MOUSE_MOVE, 0, hs[0]);
    ASSERT_EQ(plat_script_text("move 10 10\nclick 40 30\nmove 50 50\nkey a\nmove 60 60\n"), 0);
    for (uint32_t t0 = plat_tick_ms(); plat_tick_ms() - t0 < 600;)
        ASSERT_EQ(check_abort(), 0);
    std::vector<uint32_t> left;
    event e;
    while (qread(&e))
        left.push_back(e.type == EVT_KEY ? 1000u + evt_key_char(&e) : e.type);
    std::vector<uint32_t> want = {EVT_LBUTTON_DOWN, EVT_LBUTTON_UP, 1000u + 'a'};
    EXPECT_EQ(left, want);
    EXPECT_GE(ran.size(), 3u) << "every move dispatched";
    ASSERT_EQ(plat_script_text("click 40 30\nmove 50 50\nkey escape\n"), 0);
    uint32_t t0 = plat_tick_ms();
    while (!check_abort() && plat_tick_ms() - t0 < 2000) {
    }
    EXPECT_LT(plat_tick_ms() - t0, 2000u) << "an Esc behind a click";
    EXPECT_EQ(qtest(), (uint32_t)EVT_LBUTTON_DOWN);
    while (qread(&e)) {
    }
    hook_remove(EVT_MOUSE_MOVE, 0, hs[0]);
}

TEST_F(Evt, PollStopsAtReaderWantedTypes)
{
    handlers_reset();
    hook_add(EVT_MOUSE_MOVE, 0, hs[0]);
    evt_poll_set_interval(54);
    EXPECT_EQ(evt_poll(), 0u);                 /* the interval has not passed */
    event mv = ev(EVT_MOUSE_MOVE), key = ev(EVT_KEY), mv2 = ev(EVT_MOUSE_MOVE);
    qenter(&mv);
    qenter(&key);
    qenter(&mv2);
    delay_ms(60);
    EXPECT_EQ(evt_poll(), (uint32_t)EVT_KEY);
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_EQ(qcount(), 2u);
    /* evt_drain dispatches everything, reader-wanted types included. */
    evt_drain();
    EXPECT_EQ(qcount(), 0u);
    EXPECT_EQ(ran, (std::vector<int>{0, 0}));
    hook_remove(EVT_MOUSE_MOVE, 0, hs[0]);
}

TEST_F(Evt, RepaintHitsView)
{
    int r[4];
    wnd_graphics_rect(r);
    struct { int n; event e; int want; } cases[] = {
        {1, {EVT_REPAINT, {0, 0, 10, 10, 0, 0}}, 1},
        {2, {EVT_REPAINT, {(uint32_t)r[2] + 1, 0, (uint32_t)r[2] + 5, 10, 0, 0}}, 0},
        {3, {EVT_REPAINT, {(uint32_t)r[2], (uint32_t)r[3], (uint32_t)r[2] + 5, (uint32_t)r[3] + 5, 0, 0}}, 1},
        {4, {EVT_RESIZE, {0, 0, 10, 10, 0, 0}}, 0},
    };
    ASSERT_GT(r[2], 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(evt_repaint_hits_view(&c.e), c.want);
    }
}

TEST_F(Evt, PointersRideInTwoWords)
{
    static int target;
    event e = ev(EVT_FONT);
    evt_ptr_set(&e, 0, &target);
    EXPECT_EQ(evt_ptr_get(&e, 0), (void *)&target);
    evt_ptr_set(&e, 4, nullptr);
    EXPECT_EQ(evt_ptr_get(&e, 4), nullptr);
}
