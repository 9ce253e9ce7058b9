/*
** evt.cpp -- the event queue, waiting and polling.
**
** Invariants:
**  1. The queue is a ring of EVT_QUEUE_SIZE slots: head is the oldest event,
**     tail the slot the next one goes to, count the number queued.
**  2. A full queue drops new events; ticks of timers 4 to 7 never pile up
**     (a tick of a type already queued is dropped).
**  3. check_abort never waits for input: a long computation must keep going
**     whatever a hook does with the event it finds pending.
**  4. No poll takes a key or a click: they leave the queue only in order,
**     read by the code that waits for input.
**  5. Whatever was drawn is sent to the screen before the program waits:
**     a command's last drawing never stays queued until the next click.
*/
#include "framework/evt.h"

#include <cstring>

#include "framework/dd.h"
#include "framework/wnd.h"
#include "display/view_cmd.h"
#include "platform/plat.h"

static event    q_ring[EVT_QUEUE_SIZE];
static uint32_t q_head, q_tail, q_count;

static uint32_t evt_poll_ms = 54;
static uint32_t evt_poll_last;

static uint32_t q_step(uint32_t i)
{
    return i + 1 >= EVT_QUEUE_SIZE ? 0 : i + 1;
}

void qinit()
{
}

void qreset()
{
    q_head = q_tail = q_count = 0;
}

uint32_t qcount()
{
    return q_count;
}

int evt_is_coalesced(uint32_t type)
{
    return type >= EVT_TIMER_4 && type <= EVT_TIMER_7;
}

int qfind_type(uint32_t type)
{
    for (uint32_t i = 0, k = q_head; i < q_count; i++, k = q_step(k))
        if (q_ring[k].type == type)
            return 1;
    return 0;
}

void qenter(const event *e)
{
    if (q_count >= EVT_QUEUE_SIZE)
        return;
    if (evt_is_coalesced(e->type) && qfind_type(e->type))
        return;
    q_ring[q_tail] = *e;
    q_tail = q_step(q_tail);
    q_count++;
}

uint32_t qread(event *e)
{
    if (q_count == 0) {
        memset(e, 0, sizeof *e);
        return 0;
    }
    *e = q_ring[q_head];
    q_head = q_step(q_head);
    q_count--;
    return e->type;
}

uint32_t qpeek(event *e)
{
    if (q_count == 0) {
        memset(e, 0, sizeof *e);
        return 0;
    }
    *e = q_ring[q_head];
    return e->type;
}

uint32_t qtest()
{
    return q_count ? q_ring[q_head].type : 0;
}

void qhead_cut(const event *e)
{
    if (q_count >= EVT_QUEUE_SIZE)
        return;
    q_head = q_head == 0 ? EVT_QUEUE_SIZE - 1 : q_head - 1;
    q_ring[q_head] = *e;
    q_count++;
}

void evt_key_set(event *e, uint8_t ch, uint8_t ch2, uint32_t vk, uint32_t mods)
{
    unsigned char *b = (unsigned char *)e->p;
    b[0] = ch;
    b[1] = ch2;
    memcpy(b + 2, &vk, 4);
    memcpy(b + 6, &mods, 4);
}

uint8_t evt_key_char(const event *e)
{
    return ((const unsigned char *)e->p)[0];
}

uint8_t evt_key_char2(const event *e)
{
    return ((const unsigned char *)e->p)[1];
}

uint32_t evt_key_vk(const event *e)
{
    uint32_t v;
    memcpy(&v, (const unsigned char *)e->p + 2, 4);
    return v;
}

uint32_t evt_key_mods(const event *e)
{
    uint32_t v;
    memcpy(&v, (const unsigned char *)e->p + 6, 4);
    return v;
}

void evt_ptr_set(event *e, int i, const void *ptr)
{
    uint64_t v = (uint64_t)(uintptr_t)ptr;
    e->p[i] = (uint32_t)v;
    e->p[i + 1] = (uint32_t)(v >> 32);
}

void *evt_ptr_get(const event *e, int i)
{
    return (void *)(uintptr_t)((uint64_t)e->p[i] | (uint64_t)e->p[i + 1] << 32);
}

int evt_is_esc(const event *e)
{
    return e->type == EVT_KEY && evt_key_char(e) == 27;
}

/* The Esc that stopped a piece of work stays queued for the polls that
** follow; taken before the message that says the work stopped, it cannot
** close that message before the user has read it. */
void evt_take_esc()
{
    event e;
    while (evt_peek_polled(&e) && evt_is_esc(&e))
        qread(&e);
}

uint32_t evt_wait(event *e)
{
    for (;;) {
        if (q_count == 0) {
            dd_flush();
            wnd_wait_message();
        }
        qread(e);
        if (!(evt_dispatch(e) & HOOK_CONSUME))
            return e->type;
    }
}

void evt_poll_init()
{
    evt_poll_ms = 54;
    evt_poll_last = plat_tick_ms() - evt_poll_ms;
}

void evt_poll_set_interval(uint32_t ms)
{
    evt_poll_ms = ms;
    evt_poll_last = plat_tick_ms();
}

/* Keys and clicks: typed ahead, they wait in the queue for the code that
   reads input next, whoever polls meanwhile. */
static int evt_is_input(uint32_t type)
{
    return type == EVT_KEY || (type >= EVT_RBUTTON_DOWN && type <= EVT_LBUTTON_UP);
}

/* Events that only keep the window alive: a poll may take them out of turn
   from behind queued input. */
static int evt_is_passing(uint32_t type)
{
    return (type == EVT_MOUSE_MOVE || type == EVT_REPAINT || type == EVT_REPAINT_DONE || type == EVT_RESIZE ||
           type == EVT_MOVE || type == EVT_MOUSE_ENTER || type == EVT_MOUSE_LEAVE ||
           evt_is_coalesced(type)) && !hook_flag_test(type);
}

/* Dispatches queued events until one that polling readers want is at the
   head (left queued, its type returned) or the queue is empty (0). */
static uint32_t evt_dispatch_until_flagged()
{
    while (q_count) {
        uint32_t t = q_ring[q_head].type;
        if (hook_flag_test(t) || evt_is_input(t))
            return t;
        event e;
        qread(&e);
        evt_dispatch(&e);
    }
    return 0;
}

/* Whether a poll interval has passed since the last pump; it starts anew. */
static int evt_poll_due()
{
    uint32_t now = plat_tick_ms();
    if (now - evt_poll_last < evt_poll_ms)
        return 0;
    evt_poll_last = now;
    return 1;
}

uint32_t evt_poll()
{
    if (!evt_poll_due())
        return 0;
    if (q_count == 0)
        wnd_pump_one();
    return evt_dispatch_until_flagged();
}

uint32_t evt_next_flagged()
{
    for (;;) {
        uint32_t t = evt_dispatch_until_flagged();
        if (t)
            return t;
        for (int i = 0; i < 4; i++)
            wnd_pump_one();
        if (q_count == 0)
            return 0;
    }
}

int evt_drain()
{
    while (evt_next_flagged()) {
        event e;
        qread(&e);
        evt_dispatch(&e);
    }
    return 0;
}

uint32_t evt_peek_polled(event *e)
{
    if (q_count)
        return qpeek(e);
    if (evt_poll())
        return qpeek(e);
    memset(e, 0, sizeof *e);
    return 0;
}

int check_abort()
{
    event e;
    if (evt_peek_polled(&e) == 0 && q_count == 0)
        return 0;
    if (evt_is_esc(&e))
        return 1;
    /* Dispatch the pending event, but never wait for another one: a
       consuming hook must not stall the computation until the user acts.
       One event a poll, so that an Esc behind others is met in turn. */
    if (!evt_is_input(e.type)) {
        qread(&e);
        evt_dispatch(&e);
        return 0;
    }
    /* A key or click stays queued for the command. An Esc behind it still
       stops the work; the window is still read, and the first event behind
       it that only keeps the window alive goes out of turn, so that the
       queue never fills and drops an Esc. */
    if (evt_poll_due())
        wnd_pump_one();
    for (uint32_t i = 0, k = q_head; i < q_count; i++, k = q_step(k))
        if (evt_is_esc(&q_ring[k]))
            return 1;
    for (uint32_t i = 0, k = q_head; i < q_count; i++, k = q_step(k)) {
        if (!evt_is_passing(q_ring[k].type))
            continue;
        e = q_ring[k];
        for (uint32_t j = i + 1, m = k; j < q_count; j++) {
            uint32_t n = q_step(m);
            q_ring[m] = q_ring[n];
            m = n;
        }
        q_tail = q_tail == 0 ? EVT_QUEUE_SIZE - 1 : q_tail - 1;
        q_count--;
        evt_dispatch(&e);
        break;
    }
    return 0;
}

int evt_repaint_hits_view(const event *e)
{
    if (e->type != EVT_REPAINT)
        return 0;
    int r[4];
    view_get_rect(r);
    int32_t l = (int32_t)e->p[0], t = (int32_t)e->p[1];
    int32_t rt = (int32_t)e->p[2], b = (int32_t)e->p[3];
    return (l <= r[2] && rt >= r[0] && t <= r[3] && b >= r[1]) ? 1 : 0;
}
