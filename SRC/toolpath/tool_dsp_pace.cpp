/*
** tool_dsp_pace.cpp -- the pace of the tool display: the delay after each
** move, pause and single step, the key that switches the cutter through its
** three states, and the 100 ms tick that turns spinning cutters.
**
** Invariants:
** 1. The key hook never consumes an event, and the waits here leave an Esc
**    queued, so the running operation's abort poll still sees it. Keys that
**    a box or form waits for are theirs: the hook is not one that runs
**    after an exclusive handler, so Enter on a message never pauses.
** 2. The hooks and the timer exist exactly while the slots do; the form
**    hooks count the forms open over the display and the tick does nothing
**    while one is.
** 3. The delay after a move is for the eye: without a window there is
**    nothing to watch, no clock runs for it, and nothing delays.
** 4. A display without delays takes no input between moves unless paused:
**    what the user types meanwhile stays for whoever asks next, and the
**    running operation's own abort poll still sees Esc.
*/
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_dsp_int.h"

#include <cctype>

#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"
#include "toolpath/toolinfo.h"

namespace {
int pc_paused;
int pc_suspend;
int pc_nodelay;
int pc_noshow;
int pc_timer = -1;
int pc_hooked;
}

/* ---- wait level ---- */

void view_set_tool_wait(int level)
{
    cfg_rec *c = cfg_settings();
    c->tool_wait_level = level < 0 ? 0 : level > 9 ? 9 : level;
    c->tool_wait_ms = c->tool_wait_level * 50;
}

void view_set_tool_wait_ms(int ms)
{
    cfg_rec *c = cfg_settings();
    c->tool_wait_ms = ms < 0 ? 0 : ms > 450 ? 450 : ms;
    c->tool_wait_level = c->tool_wait_ms / 50;
}

int view_tool_wait_level() { return cfg_settings()->tool_wait_level; }
int view_tool_wait_ms() { return cfg_settings()->tool_wait_ms; }

void tool_dsp_set_nodelay(int flag) { pc_nodelay = flag; }
void tool_dsp_set_noshow(int flag) { pc_noshow = flag; }
int  tool_dsp_noshow() { return pc_noshow; }
int  tool_dsp_paused() { return pc_paused; }
void tool_dsp_pause_clear() { pc_paused = 0; }

/* ---- hooks ---- */

/* The three cutter states: off, one slot, all slots. */
static void cutter_state_next()
{
    int b = tool_dsp_bits();
    if (b & TDSP_TRAIL)
        return;
    if (!(b & TDSP_CUTTER)) {
        tool_dsp_bits_put(b | TDSP_CUTTER);
        tool_dsp_enable(1);
        if (!pc_noshow)
            tool_dsp_redraw_at_pos(0, 0);
    } else if (!(b & TDSP_ALL_SLOTS)) {
        int kind = tool_dsp_tool_kind();
        if (kind == TLIB_LATHE || kind == TLIB_WIRE_EDM)
            tool_dsp_remove();
        tool_dsp_bits_put(b | TDSP_ALL_SLOTS);
        tool_dsp_redraw_at_pos(kind == TLIB_LATHE || kind == TLIB_WIRE_EDM ? 0 : 1, 0);
    } else {
        tool_dsp_remove();
        tool_dsp_bits_put(b & ~(TDSP_ALL_SLOTS | TDSP_CUTTER));
        tool_dsp_enable(0);
    }
}

static int on_key(event *e)
{
    int ch = evt_key_char(e);
    if (ch >= '0' && ch <= '9') {
        view_set_tool_wait(ch - '0');
    } else if (ch == 13) {
        pc_paused = !pc_paused;
    } else if (ch == 27) {
        pc_paused = 0;
    } else if (ch != 0) {
        const char *m = msg_get(1072);
        if (m && m[0] && std::toupper(ch) == std::toupper((unsigned char)m[0]))
            cutter_state_next();
    }
    return 0;
}

static int on_form(event *e)
{
    if (e->type == EVT_FORM_OPEN)
        pc_suspend++;
    else if (pc_suspend > 0)
        pc_suspend--;
    return 0;
}

static int on_tick(event *)
{
    if (pc_suspend > 0 || tool_dsp_slot_count() == 0)
        return 0;
    if (tool_dsp_after_redraw())
        tool_dsp_redraw_at_pos(0, 0);
    else
        tool_dsp_redraw_at_pos(0, 1);
    return 0;
}

static int on_leave(event *)
{
    tool_dsp_anim_stop();
    return 0;
}

void tool_dsp_anim_start()
{
    if (pc_hooked)
        return;
    if (!(view_draw_state() & VIEW_TOOL_REF)) {
        pc_timer = timer_new(100);
        if (pc_timer >= 0)
            hook_add((uint32_t)pc_timer, 0, on_tick);
    }
    hook_add(EVT_KEY, 0, on_key);
    hook_add(EVT_FORM_OPEN, 0, on_form);
    hook_add(EVT_FORM_CLOSE, 0, on_form);
    hook_add_mask(6, on_leave);
    pc_hooked = 1;
}

void tool_dsp_anim_stop()
{
    tool_dsp_slots_free();
    if (!pc_hooked)
        return;
    if (pc_timer >= 0 && !(view_draw_state() & VIEW_TOOL_REF)) {
        hook_remove((uint32_t)pc_timer, 0, on_tick);
        timer_free((uint32_t)pc_timer);
        pc_timer = -1;
    }
    hook_remove(EVT_KEY, 0, on_key);
    hook_remove(EVT_FORM_OPEN, 0, on_form);
    hook_remove(EVT_FORM_CLOSE, 0, on_form);
    hook_remove_mask(6, on_leave);
    pc_hooked = 0;
    pc_suspend = 0;
}

/* ---- waits ---- */

/* Dispatches what is queued, leaving an Esc at the head for the abort
** poll: 1 when one is there. */
static int pump_keep_esc()
{
    plat_pump_all();
    event e;
    while (qpeek(&e)) {
        if (e.type == EVT_KEY && evt_key_char(&e) == 27) {
            pc_paused = 0;
            return 1;
        }
        qread(&e);
        evt_dispatch(&e);
    }
    return 0;
}

void tool_dsp_wait_paused()
{
    while (pc_paused) {
        plat_pump_all();
        event e;
        if (!qpeek(&e)) {
            /* no window: no key will ever end the pause */
            if (wnd_wait_message() == 0)
                pc_paused = 0;
            continue;
        }
        if (e.type == EVT_KEY && evt_key_char(&e) == 27) {
            pc_paused = 0;
            return;
        }
        qread(&e);
        evt_dispatch(&e);
        if (e.type == EVT_KEY && evt_key_char(&e) == ' ')
            return;
    }
}

/* The delay after a move, by the clock as the system's other delays wait,
** dispatching what comes meanwhile so the digits, Enter and the state key
** work and the window repaints; an Esc (left queued) or a pause ends it
** early (invariant 3). */
static void tool_dsp_delay(uint32_t ms)
{
    if (ms == 0 || !plat_window_exists())
        return;
    uint32_t end = plat_tick_ms() + ms;
    while ((int32_t)(end - plat_tick_ms()) > 0 && !pc_paused) {
        if (pump_keep_esc())
            return;
        plat_yield();
    }
}

void tool_dsp_pace_after_move()
{
    if (pc_nodelay && !pc_paused)
        return;                      /* invariant 4 */
    /* keys are seen at every move, also when the delay is 0 */
    if (pump_keep_esc())
        return;
    if (pc_paused) {
        tool_dsp_wait_paused();
        return;
    }
    tool_dsp_delay((uint32_t)view_tool_wait_ms());
    /* a pause switched on during the delay holds this move */
    if (pc_paused)
        tool_dsp_wait_paused();
}
