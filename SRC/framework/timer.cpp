/*
** timer.cpp -- timer slots and timed waits.
**
** Invariants:
**  1. Slot i gives id i + 4; a slot is in use from timer_new to timer_free.
**  2. A timed wait holds one slot, and the reader-wants bit of its type,
**     only while it runs.
**  3. While a wait lasts, keys and left clicks reach no other module's
**     handler (exclusive do-nothing hooks), whatever the wait accepts.
*/
#include "framework/timer.h"

#include <cstring>

#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/wnd.h"

static timer_slot timer_tab[TIMER_SLOTS];
static uint32_t   timer_wait_id;

void timer_init()
{
    for (auto &s : timer_tab)
        s = timer_slot{-1, 0, 0};
    timer_wait_id = 0;
}

int timer_find_free()
{
    for (int i = 0; i < TIMER_SLOTS; i++)
        if (!(timer_tab[i].flags & 1))
            return i;
    return -1;
}

const timer_slot *timer_slot_get(uint32_t id)
{
    return id >= 4 && id <= 9 ? &timer_tab[id - 4] : nullptr;
}

int timer_new(uint32_t ms)
{
    int i = timer_find_free();
    if (i < 0)
        return -1;
    uint32_t id = (uint32_t)i + 4;
    timer_slot *s = &timer_tab[i];
    if (ms == 0) {
        /* Only the id: its owner queues events of that type itself. */
        *s = timer_slot{-1, 1, 0};
        return (int)id;
    }
    int os = wnd_timer_start(id, ms);
    if (os < 0)
        return -1;
    *s = timer_slot{os, 3, ms};
    return (int)id;
}

int timer_free(uint32_t id)
{
    if (id < 4 || id > 9)
        return -1;
    timer_slot *s = &timer_tab[id - 4];
    if (!(s->flags & 1))
        return -1;
    if (s->flags & 2)
        wnd_timer_stop(id);
    *s = timer_slot{-1, 0, 0};
    return 0;
}

int timer_free_all()
{
    int r = 0;
    for (uint32_t id = 4; id <= 9; id++)
        r = timer_free(id);
    return r;
}

namespace {
/* Puts the wait's hooks, cursor mode and timer back also when the wait is
   left by the main-menu or exit jump. */
struct timer_wait_scope {
    const uint32_t *list;
    int             mode = 1;
    bool            timer;
    timer_wait_scope(const uint32_t *l, bool t) : list(l), timer(t)
    {
        wait_hooks_add(list);
        cur_get_mode(&mode);
        cur_set_mode(1);
    }
    ~timer_wait_scope()
    {
        cur_set_mode(mode);
        wait_hooks_remove(list);
        if (timer)
            wait_timer_stop();
    }
};
}

int hook_null(event *)
{
    return 0;
}

void wait_types_from_mask(uint32_t list[WAIT_TYPES], uint32_t mask)
{
    memset(list, 0, WAIT_TYPES * sizeof list[0]);
    int n = 0;
    if (mask & 1)
        list[n++] = EVT_KEY;
    if (mask & 2)
        list[n++] = EVT_LBUTTON_DOWN;
}

void wait_hooks_add(const uint32_t list[WAIT_TYPES])
{
    for (int i = 0; i < WAIT_TYPES && list[i]; i++)
        hook_add(list[i], HOOK_EXCLUSIVE, hook_null);
}

void wait_hooks_remove(const uint32_t list[WAIT_TYPES])
{
    for (int i = 0; i < WAIT_TYPES && list[i]; i++)
        hook_remove(list[i], HOOK_EXCLUSIVE, hook_null);
}

int wait_key_or_click(uint32_t mask)
{
    uint32_t list[WAIT_TYPES];
    wait_types_from_mask(list, mask);
    event e;
    uint32_t t;
    {
        timer_wait_scope scope(list, false);
        do
            t = evt_wait(&e);
        while (t != EVT_KEY && t != EVT_LBUTTON_DOWN && t != EVT_EXIT);
    }
    return t == EVT_KEY ? evt_key_char(&e) : 0;
}

int wait_timer_start(uint32_t ms)
{
    int id = timer_new(ms);
    if (id < 0)
        return -1;
    timer_wait_id = (uint32_t)id;
    hook_flag_set(timer_wait_id);
    return 0;
}

void wait_timer_stop()
{
    if (!timer_wait_id)
        return;
    timer_free(timer_wait_id);
    hook_flag_clear(timer_wait_id);
    timer_wait_id = 0;
}

int wait_timer_is(uint32_t type)
{
    return timer_wait_id && type == timer_wait_id ? 1 : 0;
}

int wait_key_timeout(uint32_t ms, int allow_key)
{
    if (wait_timer_start(ms) != 0)
        return -1;
    uint32_t list[WAIT_TYPES];
    wait_types_from_mask(list, 3);
    event e;
    bool timed_out = false;
    timer_wait_scope scope(list, true);
    for (;;) {
        uint32_t t = evt_wait(&e);
        if (allow_key && (t == EVT_KEY || t == EVT_LBUTTON_DOWN))
            break;
        if (t == EVT_EXIT)
            break;
        if (wait_timer_is(t)) {
            timed_out = true;
            break;
        }
    }
    if (timed_out)
        return 0;
    return e.type == EVT_KEY ? evt_key_char(&e) : -1;
}
