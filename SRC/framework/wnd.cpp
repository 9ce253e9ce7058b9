/*
** wnd.cpp -- the main window's procedure and the message pumps.
**
** Invariants:
**  1. The window procedure only turns messages into events; it dispatches
**     at once only repaint and resize once start-up is done (the immediate
**     flag), and the font-choice event.
**  2. Three static event records (window and mouse, keys, timers) are reused:
**     parameter words a message does not set keep their previous values.
**  3. The mouse-inside flag alternates between events 18 and 20.
**  4. While an external program runs and its blocking is on, user input
**     (keys, characters, buttons, window-menu commands) is swallowed.
*/
#include "framework/wnd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/dde.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/help.h"
#include "framework/msg.h"
#include "framework/timer.h"
#include "platform/plat.h"

// Callers refill this record straight after qenter, as the resize and mouse-enter cases do, so the
// code counts on the queue not reading it later.
static event    wnd_rec;          /* window and mouse events */
static event    wnd_key_rec;      /* key events */
static event    wnd_tick_rec;     /* timer ticks */
static uint32_t wnd_mods;         /* KEY_MOD_* */
// Carries the first half of a two-byte character from one PLAT_MSG_CHAR to the next.
static uint32_t wnd_lead;         /* pending lead byte, 0 none */
static const uint8_t *wnd_lead_tab;
static int      wnd_mouse_inside;
static int      wnd_anim_frame;   /* 0: not animating, else 1..10 */
// Meaningful only while wnd_anim_frame is nonzero; -1 stands for no timer.
static int      wnd_anim_timer = -1;
static irect    wnd_rect;         /* graphics area, inclusive */
static int      wnd_immediate;
static int      wnd_help_used;
static int      wnd_help_on_help;
static int      wnd_font_busy;
// Static because the EVT_FONT event carries a pointer to it, not the font itself.
static screen_font wnd_font;
static int32_t  wnd_mouse_pos[2];
static int      wnd_blocked;

// Negative coordinates survive the unsigned words: -5 is stored as 4294967291, and the cast back
// to int32_t in mouse_on_move gives -5 again.
static void wnd_set_xy(event *e, uint32_t type, int32_t x, int32_t y)
{
    e->type = type;
    e->p[0] = (uint32_t)x;
    e->p[1] = (uint32_t)y;
}

static void wnd_set_rect(event *e, uint32_t type, const irect *r)
{
    e->type = type;
    e->p[0] = (uint32_t)r->x0;
    e->p[1] = (uint32_t)r->y0;
    e->p[2] = (uint32_t)r->x1;
    e->p[3] = (uint32_t)r->y1;
}

/* Dispatched at once after start-up, queued before. */
static void wnd_send(event *e)
{
    if (wnd_immediate)
        evt_dispatch(e);
    else
        qenter(e);
}

// Also decides whether wnd_proc changes the cursor around a repaint, since only an immediate
// dispatch does the drawing inside that call.
void evt_set_immediate(int flag)
{
    wnd_immediate = flag;
}

int evt_immediate()
{
    return wnd_immediate;
}

// The corners are inclusive, so the width is rect[2] - rect[0] + 1.
void wnd_graphics_rect(int rect[4])
{
    rect[0] = wnd_rect.x0;
    rect[1] = wnd_rect.y0;
    rect[2] = wnd_rect.x1;
    rect[3] = wnd_rect.y1;
}

int wnd_animating()
{
    return wnd_anim_frame;
}

// Does nothing when no animation runs, so the size and destroy cases can call it unconditionally.
static void wnd_anim_stop()
{
    if (!wnd_anim_frame)
        return;
    wnd_anim_frame = 0;
    if (wnd_anim_timer > 0)
        timer_free((uint32_t)wnd_anim_timer);
    wnd_anim_timer = -1;
}

void wnd_note_help_used()
{
    wnd_help_used = 1;
}

/* ---- Keys -------------------------------------------------------------- */

static uint32_t key_mod_bit(uint32_t vk)
{
    // These are the Windows virtual-key codes. The 0 for other keys leaves wnd_mods unchanged in
    // both callers and makes them return 0, "not a modifier".
    switch (vk) {
    case 16: return KEY_MOD_SHIFT;
    case 17: return KEY_MOD_CTRL;
    case 18: return KEY_MOD_ALT;
    default: return 0;
    }
}

int key_mod_down(uint32_t vk)
{
    uint32_t b = key_mod_bit(vk);
    wnd_mods |= b;
    return b ? 1 : 0;
}

int key_mod_up(uint32_t vk)
{
    uint32_t b = key_mod_bit(vk);
    wnd_mods &= ~b;
    return b ? 1 : 0;
}

uint32_t key_mods()
{
    return wnd_mods;
}

// Returns 0 with rec untouched when the key makes no event here. The ranges are Windows virtual
// keys: 33 to 40 are Page Up, Page Down, End, Home and the arrows, 45 and 46 Insert and Delete,
// 112 to 127 F1 to F16.
int key_translate(uint32_t vk, event *rec)
{
    /* Letters arrive as characters; only navigation and function keys
       make key events of their own. */
    bool nav = (vk >= 33 && vk <= 40) || vk == 45 || vk == 46;
    bool fn = vk >= 112 && vk <= 127;
    if (!nav && !fn)
        return 0;
    rec->type = EVT_KEY;
    evt_key_set(rec, 0, 0, vk, wnd_mods);
    return 1;
}

void dbcs_init()
{
    /* The character input of the layer is single-byte; a lead-byte table
       is set only where a multi-byte code page is in use. */
    wnd_lead = 0;
}

// Keeps the pointer, not a copy, so the table must outlive its use, and it needs 256 entries
// because dbcs_is_lead indexes it with any byte value. Null turns lead-byte handling off. A
// pending lead byte is dropped, as it was judged by the previous table.
void dbcs_set_lead_bytes(const uint8_t *lead)
{
    wnd_lead_tab = lead;
    wnd_lead = 0;
}

int dbcs_is_lead(uint8_t byte)
{
    return wnd_lead_tab && wnd_lead_tab[byte] ? 1 : 0;
}

// Lead 129 and trail 64 give 129 * 256 + 64 = 33088.
uint32_t dbcs_make_char(uint8_t lead, uint8_t trail)
{
    return (uint32_t)lead * 256 + trail;
}

static void wnd_on_char(uint8_t c)
{
    uint8_t ch = c, ch2 = 0;
    // The pending byte is tested before dbcs_is_lead because a trail byte may itself lie in the
    // lead range. With 129 pending, whatever comes next completes the pair, and one key event
    // carries both bytes.
    if (wnd_lead) {
        ch = (uint8_t)wnd_lead;
        ch2 = c;
        wnd_lead = 0;
    } else if (dbcs_is_lead(c)) {
        wnd_lead = c;
        return;
    }
    wnd_key_rec.type = EVT_KEY;
    evt_key_set(&wnd_key_rec, ch, ch2, 0, wnd_mods);
    qenter(&wnd_key_rec);
}

static void wnd_on_key_down(uint32_t vk)
{
    // A modifier only updates wnd_mods; it reaches the handlers as part of the next key event.
    if (key_mod_down(vk))
        return;
    if (!key_translate(vk, &wnd_key_rec))
        return;
    qenter(&wnd_key_rec);
    if (vk == 112) {                /* F1 also asks for help */
        // A copy, so that changing the type leaves wnd_key_rec as it is; the help event follows
        // the plain key event with the same key words.
        event help = wnd_key_rec;
        help.type = EVT_HELP_KEY;
        qenter(&help);
    }
}

/* ---- Window-menu commands ---------------------------------------------- */

static void wnd_font_command()
{
    // A second font command arriving while the chooser is open is ignored, because both would
    // write to wnd_font.
    if (wnd_font_busy)
        return;
    wnd_font_busy++;
    dd_font_get(&wnd_font);   /* the chooser starts on the face in use */
    int chosen = screen_font_choose(&wnd_font);
    wnd_font_busy--;
    if (!chosen)
        return;
    event e = {EVT_FONT, {0, 0, 0, 0, 0, 0}};
    evt_ptr_set(&e, 0, &wnd_font);
    // Dispatched rather than queued, so font_on_choice has set the new face before the resize and
    // repaint queued below are handled. The resize goes first so that layout precedes drawing.
    evt_dispatch(&e);
    event lay;
    wnd_set_rect(&lay, EVT_RESIZE, &wnd_rect);
    qenter(&lay);
    lay.type = EVT_REPAINT;
    qenter(&lay);
}

// Returns 0 for a known id, including 107, which has no action, and -1 otherwise; wnd_proc turns
// the -1 into 1.
static int wnd_on_command(uint32_t id)
{
    switch (id) {
    case 100: {
        event e = {EVT_ABOUT, {60, 0, 0, 0, 0, 0}};
        qenter(&e);
        break;
    }
    case 101: wnd_font_command(); break;
    case 102: help_show(HELP_CONTENTS, 0); break;
    case 103:
        help_show(HELP_HELPONHELP, 0);
        // Remembered so that PLAT_MSG_DESTROY knows to call help_quit.
        wnd_help_on_help = 1;
        break;
    case 104: clip_copy_ddb(); break;
    case 105: clip_copy_dib(); break;
    case 106: clip_metafile(); break;
    case 107: break;
    case 109: prn_picture(); break;
    case 110: prn_setup(); break;
    default: return -1;
    }
    return 0;
}

/* ---- The window procedure ---------------------------------------------- */

static bool wnd_is_input(uint32_t type)
{
    // Paint, size, timer and pointer messages are not listed, so they are still handled while
    // input is blocked.
    switch (type) {
    case PLAT_MSG_KEY_DOWN: case PLAT_MSG_KEY_UP: case PLAT_MSG_CHAR:
    case PLAT_MSG_BUTTON_DOWN: case PLAT_MSG_BUTTON_UP: case PLAT_MSG_COMMAND:
        return true;
    default:
        return false;
    }
}

// Both tables are indexed by the message's button code, 0 left, 1 right, 2 middle; the button case
// rejects larger codes first.
static const uint32_t wnd_btn_down[3] = {EVT_LBUTTON_DOWN, EVT_RBUTTON_DOWN, EVT_MBUTTON_DOWN};
static const uint32_t wnd_btn_up[3] = {EVT_LBUTTON_UP, EVT_RBUTTON_UP, EVT_MBUTTON_UP};

// Returns 1 only for a window-menu command nobody handles, and 0 in every other case.
int wnd_proc(const plat_msg *m)
{
    if (wnd_blocked && wnd_is_input(m->type))
        return 0;
    switch (m->type) {
    case PLAT_MSG_CREATE:
        /* A new window: no pointer inside, no key held. */
        wnd_mouse_inside = 0;
        wnd_mods = 0;
        wnd_rec.type = EVT_CREATE;
        qenter(&wnd_rec);
        dbcs_init();
        return 0;
    case PLAT_MSG_DESTROY:
        wnd_anim_stop();
        if (wnd_help_used || wnd_help_on_help)
            help_quit();
        wnd_help_used = wnd_help_on_help = 0;
        return 0;
    case PLAT_MSG_MOVE:
        if (!wnd_anim_frame) {
            wnd_rec.type = EVT_MOVE;
            qenter(&wnd_rec);
        }
        return 0;
    case PLAT_MSG_SIZE:
        // Minimizing starts the animation once and leaves wnd_rect at its last real size; no
        // resize event is made.
        if (m->code == PLAT_SIZE_MINIMIZED) {
            if (!wnd_anim_frame) {
                wnd_anim_frame = 1;
                wnd_anim_timer = timer_new(100);
            }
            return 0;
        }
        wnd_anim_stop();
        // The corners are inclusive: a 1024 by 768 window gives 0, 0, 1023, 767. The viewport is
        // set before the event goes out because handlers may run inside wnd_send.
        wnd_rect = irect{0, 0, m->w - 1, m->h - 1};
        dd_set_viewport(&wnd_rect);
        wnd_set_rect(&wnd_rec, EVT_RESIZE, &wnd_rect);
        wnd_send(&wnd_rec);
        if (m->code == PLAT_SIZE_RESTORED) {
            wnd_set_rect(&wnd_rec, EVT_MOVE, &wnd_rect);
            qenter(&wnd_rec);
        }
        return 0;
    case PLAT_MSG_PAINT: {
        if (wnd_anim_frame)
            return 0;
        int mode = 0;
        bool busy = wnd_immediate != 0;
        // The cursor mode is saved and changed only when wnd_send draws before returning; for a
        // queued repaint it would be restored before any drawing took place.
        if (busy) {
            cur_get_mode(&mode);
            cur_set_mode(3);
        }
        irect r = {m->rect.x0, m->rect.y0, m->rect.x1, m->rect.y1};
        wnd_set_rect(&wnd_rec, EVT_REPAINT, &r);
        wnd_send(&wnd_rec);
        if (busy)
            cur_set_mode(mode);
        return 0;
    }
    case PLAT_MSG_CLOSE:
        wnd_rec.type = EVT_CLOSE;
        // Set explicitly, since the reused record may still hold a coordinate from an earlier
        // event.
        wnd_rec.p[0] = 1;
        qenter(&wnd_rec);
        return 0;
    case PLAT_MSG_END_SESSION:
        error_box(0, "Please close QUIRMEX window.");
        return 0;
    case PLAT_MSG_KEY_DOWN:
        wnd_on_key_down(m->code);
        return 0;
    case PLAT_MSG_KEY_UP:
        key_mod_up(m->code);
        return 0;
    case PLAT_MSG_CHAR:
        wnd_on_char((uint8_t)m->code);
        return 0;
    case PLAT_MSG_COMMAND:
        return wnd_on_command(m->code) == 0 ? 0 : 1;
    case PLAT_MSG_TIMER:
        if (m->code == WND_TIMER_MOUSE) {
            wnd_timer_proc();
        } else if (wnd_anim_frame && (int)m->code == wnd_anim_timer) {
            // Wraps from 10 to 1, not to 0, because 0 would mean the animation has stopped.
            wnd_anim_frame = wnd_anim_frame >= 10 ? 1 : wnd_anim_frame + 1;
        } else {
            // The timer's id becomes the event type, so a handler for a timer is hooked on that
            // id.
            wnd_tick_rec = event{m->code, {0, 0, 0, 0, 0, 0}};
            qenter(&wnd_tick_rec);
        }
        return 0;
    case PLAT_MSG_MOUSE_MOVE:
        // The enter event is queued ahead of the first move, so handlers see the pointer arrive
        // before it moves.
        if (!wnd_mouse_inside) {
            wnd_set_xy(&wnd_rec, EVT_MOUSE_ENTER, m->x, m->y);
            qenter(&wnd_rec);
            wnd_mouse_inside = 1;
        }
        wnd_set_xy(&wnd_rec, EVT_MOUSE_MOVE, m->x, m->y);
        qenter(&wnd_rec);
        return 0;
    case PLAT_MSG_BUTTON_DOWN:
    case PLAT_MSG_BUTTON_UP:
        if (m->code > 2)
            return 0;
        wnd_set_xy(&wnd_rec, m->type == PLAT_MSG_BUTTON_DOWN ? wnd_btn_down[m->code]
                                                             : wnd_btn_up[m->code], m->x, m->y);
        qenter(&wnd_rec);
        return 0;
    case PLAT_MSG_POINTER_LEFT:
        if (wnd_mouse_inside) {
            wnd_rec.type = EVT_MOUSE_LEAVE;
            qenter(&wnd_rec);
            wnd_mouse_inside = 0;
        }
        return 0;
    default:
        return 0;
    }
}

/* Every 500 ms: the pointer may have left onto another window without a
   message of ours. */
void wnd_timer_proc()
{
    int32_t x, y;
    // A nonzero result is taken as the pointer being over the window. The coordinates are not
    // used.
    if (wnd_mouse_inside && !plat_pointer_pos(&x, &y)) {
        wnd_rec.type = EVT_MOUSE_LEAVE;
        qenter(&wnd_rec);
        wnd_mouse_inside = 0;
    }
}

/* ---- Pumps ------------------------------------------------------------- */

uint32_t wnd_wait_message()
{
    // The count is tested again after each wait, because a message need not produce an event: a
    // key release, for example, only changes wnd_mods.
    while (qcount() == 0)
        if (plat_wait_message() < 0)
            return 0;                  /* no window: nothing will come */
    return qtest();
}

void wnd_pump_one()
{
    plat_poll_message();
}

void wnd_pump_msgs()
{
    plat_pump_all();
}

// Polls and calls back at least once, even for 0 ms. The signed difference keeps the test right
// when the tick counter wraps: starting at 4294967290 with ms 20, end is 14, and at tick
// 4294967295 the difference is still 15. This holds for ms below 2^31.
void wnd_pump_for(uint32_t ms, void (*callback)())
{
    uint32_t end = plat_tick_ms() + ms;
    do {
        plat_poll_message();
        if (callback)
            callback();
    } while ((int32_t)(end - plat_tick_ms()) > 0);
}

void wnd_yield()
{
    plat_yield();
}

// Unlike wnd_pump_for it tests the time first, so 0 ms returns at once, and it does not poll for
// messages itself.
void delay_ms(uint32_t ms)
{
    uint32_t end = plat_tick_ms() + ms;
    while ((int32_t)(end - plat_tick_ms()) > 0)
        plat_yield();
}

int wnd_timer_start(uint32_t id, uint32_t ms)
{
    return plat_timer_start(id, ms) == 0 ? (int)id : -1;
}

int wnd_timer_stop(uint32_t id)
{
    return plat_timer_stop(id) == 0 ? 0 : -1;
}

/* ---- The main window --------------------------------------------------- */

int wnd_register_class()
{
    plat_set_handler(wnd_proc);
    return 1;
}

// Takes x, y, width and height. The sizes are tested before the positions, as a position may be
// replaced by PLAT_DEFAULT_POS, which must not enter the sums. On a screen 1920 wide, x 1800 with
// width 400 reaches 2200, so only the width becomes the default; x 2000 resets both.
void wnd_clamp_rect(int32_t rect[4])
{
    int32_t sw = 0, sh = 0;
    plat_screen_size(&sw, &sh);
    if (rect[0] + rect[2] > sw)
        rect[2] = PLAT_DEFAULT_POS;
    if (rect[1] + rect[3] > sh)
        rect[3] = PLAT_DEFAULT_POS;
    if (rect[0] > sw)
        rect[0] = PLAT_DEFAULT_POS;
    if (rect[1] > sh)
        rect[1] = PLAT_DEFAULT_POS;
}

// Returns 1 on success and 0 when the window cannot be created. Without a stored position all four
// values are left to the platform.
int wnd_create_main()
{
    int32_t r[4];
    if (cfg_read_winpos(r) != 0)
        r[0] = r[1] = r[2] = r[3] = PLAT_DEFAULT_POS;
    else
        wnd_clamp_rect(r);
    if (plat_window_create("QUIRMEX", r[0], r[1], r[2], r[3]) != 0)
        return 0;
    plat_window_show_maximized();
    return 1;
}

/* ---- Mouse tracker ----------------------------------------------------- */

int mouse_init()
{
    hook_add(EVT_MOUSE_MOVE, HOOK_ALWAYS, mouse_on_move);
    hook_add_mask(4, mouse_exit);
    return 0;
}

int mouse_exit(event *)
{
    hook_remove(EVT_MOUSE_MOVE, 0, mouse_on_move);
    hook_remove_mask(4, mouse_exit);
    return 0;
}

int mouse_on_move(event *e)
{
    wnd_mouse_pos[0] = (int32_t)e->p[0];
    wnd_mouse_pos[1] = (int32_t)e->p[1];
    return 0;
}

// Gives the position from the last move event dispatched, not the live pointer, so it lags behind
// moves still queued; it is 0, 0 before the first.
void mouse_last_pos(int32_t point[2])
{
    point[0] = wnd_mouse_pos[0];
    point[1] = wnd_mouse_pos[1];
}

/* ---- Screen font ------------------------------------------------------- */

int font_init()
{
    hook_add(EVT_FONT, HOOK_MODULE, font_on_choice);
    hook_add_mask(4, font_exit);
    return 0;
}

int font_exit(event *)
{
    hook_remove(EVT_FONT, 0, font_on_choice);
    // Removed here too, in case the exit comes while the save question is still pending.
    hook_remove(EVT_FONT, 0, font_offer_save);
    hook_remove_mask(4, font_exit);
    return 0;
}

int font_on_choice(event *e)
{
    const screen_font *f = (const screen_font *)evt_ptr_get(e, 0);
    if (!f)
        return 0;
    dd_font_set(f);
    /* Runs later in this same dispatch (plain handlers follow). */
    hook_add(EVT_FONT, 0, font_offer_save);
    return 0;
}

int font_offer_save(event *e)
{
    const screen_font *f = (const screen_font *)evt_ptr_get(e, 0);
    if (f && msg_yes_no(778, 1) == 1) {
        char face[32];
        memcpy(face, f->face, sizeof face);
        // Ends the name even if all 32 bytes are filled. The line then fits easily: thirteen
        // 32-bit numbers of at most 11 characters, with the keyword, spaces, quotes and newline,
        // come to 199 characters.
        face[31] = 0;
        char line[320];
        snprintf(line, sizeof line,
                 "CharFont %d %d %d %d %d %d %d %d %d %d %d %d %d \"%s\"\n",
                 (int)f->v[0], (int)f->v[1], (int)f->v[2], (int)f->v[3], (int)f->v[4],
                 (int)f->v[5], (int)f->v[6], (int)f->v[7], (int)f->v[8], (int)f->v[9],
                 (int)f->v[10], (int)f->v[11], (int)f->v[12], face);
        cfg_put_line(line, 0, 1);
    }
    // Removed whatever the answer, so each font choice asks once; font_on_choice adds it again for
    // the next one.
    hook_remove(EVT_FONT, 0, font_offer_save);
    return 0;
}

/* ---- External programs ------------------------------------------------- */

int inviso_create()
{
    // From here wnd_proc drops user input until inviso_destroy, so each call must be paired with
    // one.
    wnd_blocked = 1;
    plat_cursor(PLAT_CURSOR_WAIT);
    return 0;
}

void inviso_destroy()
{
    wnd_blocked = 0;
    plat_cursor(PLAT_CURSOR_ARROW);
}

int inviso_active()
{
    return wnd_blocked;
}

// A command line that cannot be split, or holds no words, is reported as EINVAL and gives -1
// without starting anything.
int run_external(int no_wait, const char *cmdline)
{
    std::vector<std::string> words;
    if (plat_split_words(cmdline, &words) != 0 || words.empty()) {
        sys_error_box(0, "Cannot start the program:\n ", EINVAL, 1);
        return -1;
    }
    return run_external_argv(no_wait, words);
}

int run_external_argv(int no_wait, const std::vector<std::string> &argv)
{
    if (!no_wait)
        inviso_create();
    int err = 0, status = 0;
    // While waiting, wnd_pump_msgs is passed along to keep window messages served, with input
    // swallowed by wnd_proc. Without waiting there is no callback and no blocking.
    int r = plat_run_argv(argv, no_wait ? 0 : 1, no_wait ? nullptr : wnd_pump_msgs, &err, &status);
    if (!no_wait)
        inviso_destroy();
    // Blocking has already ended at this point, so the error box appears with input accepted
    // again.
    if (r < 0) {
        sys_error_box(0, "Cannot start the program:\n ", err, 1);
        return -1;
    }
    return status;
}
