/*
** tbar.cpp -- the tool bar.
**
** Invariants:
** 1. The strip exists only while a library is loaded; without one no
**    handler draws, places or hits anything and the resize rectangle is
**    handed on unchanged.
** 2. At most one button is held (pressed by the pointer, not yet released);
**    while the tool bar is locked (a button's command runs) or a module
**    waits exclusively for event 49, pointer presses and releases do
**    nothing.
** 3. A button's command runs inside the event-49 dispatch with the tool
**    bar locked and status-panel hits blocked; both are undone on every way
**    out, also when the command leaves for the main menu.
** 4. Buttons are drawn into the framebuffer after the drawing queue was
**    flushed: exclusive-or the image, AND the mask, exclusive-or the image
**    again, so pixels where the mask is white keep what was there.
*/
#include "framework/tbar.h"

#include <cstring>
#include <initializer_list>

#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/timer.h"
#include "platform/plat.h"
#include "platform/plat_bmlib.h"

// Draws a row of picture buttons along the top of the window and turns clicks on them into view
// commands. tbar_init hooks the handlers and loads the pictures; a resize event then places the
// strip and its buttons, and a repaint event draws them. A press marks a button as held, and its
// release calls the stored click function, which queues EVT_TOOLBAR; the handler of that event
// looks the command up by button number. The handlers share the file's static state, so loading
// has to come before placing, and placing before drawing or hit testing gives useful results.
static plat_bmlib   *tb_lib;
static int           tb_loaded, tb_created;
static int           tb_count;
static tbar_button   tb_buttons[TBAR_MAX];
static int           tb_img_w, tb_img_h;      /* largest image */
// The template picture is only measured here: its width is the gap left of the first button, its
// height the gap above and below the buttons.
static int           tb_tpl_w, tb_tpl_h;      /* the template bitmap */
static irect         tb_strip_r;
static int           tb_locked;
static int           tb_colours[4];           /* palette indexes: face, edge 1, edge 2, line */
static tbar_click_fn tb_click;
// -1 means that no button is held; otherwise an index into tb_buttons.
static int           tb_held = -1;
static int           tb_exclusive;            /* exclusive hooks on event 49 */
static char          tb_tip_buf[256];

/* The dither of a pressed button's face. */
static const uint8_t tb_dither[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

int                tbar_loaded() { return tb_loaded; }
void               tbar_strip(irect *out) { *out = tb_strip_r; }
int                tbar_button_count() { return tb_count; }
const tbar_button *tbar_button_at(int k) { return k >= 0 && k < tb_count ? &tb_buttons[k] : nullptr; }
const char        *tbar_tip() { return tb_tip_buf; }
int                tbar_count() { return tb_created ? 1 : 0; }
// The lock is a flag, not a counter: after two calls of tbar_lock a single tbar_unlock opens the
// tool bar again.
void               tbar_lock() { tb_locked = 1; }
void               tbar_unlock() { tb_locked = 0; }

// Swaps the lowest and the third byte and drops the top one, so 0x00112233 becomes 0x00332211, the
// channel order the direct framebuffer calls are given.
static uint32_t tbar_rgb(int palette)
{
    uint32_t e = dd_color_rgb(palette);
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

static void tbar_queue(uint32_t type, uint32_t p0, uint32_t p1)
{
    event e = {type, {p0, p1, 0, 0, 0, 0}};
    qenter(&e);
}

/* ---- loading ---- */

static void tbar_free_lib()
{
    plat_bmlib_close(tb_lib);
    tb_lib = nullptr;
    tb_loaded = 0;
    // With a count of 0 every index check and button loop in this file fails at once, so old
    // button records are not reached after the library is closed.
    tb_count = 0;
}

// Replaces the library: the old one is closed first, so a failed load leaves none. tb_loaded stays
// 0 even on success; tbar_button_create sets it.
int tbar_load()
{
    char path[4096];
    tbar_free_lib();
    if (file_find_path(file_known_name(FILE_TOOLBAR), path, sizeof path, 1) != 0)
        return -1;
    tb_lib = plat_bmlib_open(path);
    plat_bitmap tpl;
    if (!tb_lib || plat_bmlib_image(tb_lib, 1, &tpl) != 0) {
        tbar_free_lib();
        return -1;
    }
    tb_tpl_w = tpl.w;
    tb_tpl_h = tpl.h;
    tb_img_w = tb_img_h = 0;
    // Bitmap 1 is the template, then each button has a mask and an image: button 0 uses 2 and 3,
    // button 4 uses 10 and 11. The first incomplete pair ends the row, and a library with no pair
    // at all still counts as loaded.
    for (int k = 0; k < TBAR_MAX; k++) {
        plat_bitmap m, im;
        if (plat_bmlib_image(tb_lib, (uint32_t)(2 * k + 2), &m) != 0 ||
            plat_bmlib_image(tb_lib, (uint32_t)(2 * k + 3), &im) != 0)
            break;
        // The rectangle starts out empty (right edge -1), so no point hits the button until
        // tbar_layout places it. The flags start at 0, which is why toggle marks must be set after
        // loading.
        tb_buttons[k] = {(uint32_t)(2 * k + 3), (uint32_t)(2 * k + 2), {0, 0, -1, -1}, 0};
        tb_img_w = im.w > tb_img_w ? im.w : tb_img_w;
        tb_img_h = im.h > tb_img_h ? im.h : tb_img_h;
        tb_count = k + 1;
    }
    return 0;
}

int tbar_button_create(int, int background, int edge1, int edge2, int line, tbar_click_fn cb)
{
    tb_colours[0] = background;
    tb_colours[1] = edge1;
    tb_colours[2] = edge2;
    tb_colours[3] = line;
    tb_click = cb;
    if (tbar_load() != 0)
        return -1;
    tb_loaded = 1;
    return 0;
}

// Buttons 1, 2 and 4 match zoom_dyn_rotate_cmd, zoom_window and zoom_dyn_pan_cmd in tb_commands;
// as toggles they stay pressed while their command runs. A change in the order of that table has
// to be repeated here.
void tbar_toggle_defaults()
{
    for (int k : {1, 2, 4})
        if (k < tb_count)
            tb_buttons[k].flags |= TBAR_TOGGLE;
}

/* ---- placement ---- */

void tbar_layout(int)
{
    // All buttons get the width of the widest image plus the border on both sides. With a strip
    // starting at x 0, a template 4 wide, a pad of 3 and images 16 wide, w is 22, button 0 spans 4
    // to 26 and button 1 spans 26 to 48. The shared column 26 belongs to button 0, because
    // tbar_hit_button returns the first match.
    int pad = bevel_margin() + bevel_width();
    int w = tb_img_w + 2 * pad;
    int left = tb_strip_r.x0 + tb_tpl_w;
    for (int k = 0; k < tb_count; k++) {
        tb_buttons[k].r = {left, tb_strip_r.y0 + tb_tpl_h, left + w, tb_strip_r.y1 - tb_tpl_h - 1};
        left = tb_buttons[k].r.x1;
    }
}

void tbar_place(int bar, irect *client)
{
    int pad = bevel_margin() + bevel_width();
    // Rectangles include their last row. For a client top of 0, pad 3, template height 4 and image
    // height 16 the bottom is 2 * (3 + 4) + 16 = 30; the client area then starts at 31 and the
    // buttons cover rows 4 to 25.
    tb_strip_r = {client->x0, client->y0, client->x1, client->y0 + 2 * (pad + tb_tpl_h) + tb_img_h};
    client->y0 = tb_strip_r.y1 + 1;
    tbar_layout(bar);
}

int tbar_on_resize(event *e)
{
    if (!tb_loaded)
        return 0;
    irect r = {(int32_t)e->p[0], (int32_t)e->p[1], (int32_t)e->p[2], (int32_t)e->p[3]};
    tbar_place(0, &r);
    // Only the top edge is written back into the event, so whatever reads the event after this
    // handler works with the area below the strip.
    e->p[1] = (uint32_t)r.y0;
    return 0;
}

/* ---- drawing ---- */

void tbar_draw_buttons(int first, int count, tbar_button *recs, const int c[4], int pressed)
{
    int pad = bevel_margin() + bevel_width();
    for (int k = first; k < first + count; k++) {
        tbar_button &b = recs[k];
        if (pressed)
            bevel_box_pressed(&b.r, c[0], c[2], c[1], c[3]);
        else
            bevel_box(&b.r, c[0], c[2], c[1], c[3]);
        // The bevel goes through the drawing queue while the picture is written directly. Without
        // a flush for each button, the queued face would land on top of its picture later.
        dd_flush();
        if (pressed) {
            plat_rect face = {b.r.x0 + pad, b.r.y0 + pad, b.r.x1 - pad, b.r.y1 - pad};
            // ANDing with white leaves a pixel alone, ANDing with the edge colour can only clear
            // bits, so the dither darkens part of the face.
            plat_pattern_and(&face, tb_dither, 0xFFFFFF, tbar_rgb(c[1]));
        }
        plat_bitmap im, m;
        // A bitmap that can't be fetched leaves this button as a bare face; the remaining buttons
        // are still drawn.
        if (plat_bmlib_image(tb_lib, b.image, &im) != 0 || plat_bmlib_image(tb_lib, b.mask, &m) != 0)
            continue;
        int x = b.r.x0 + pad, y = b.r.y0 + pad;
        // For a screen byte 0xC0 and an image byte 0x3F the first step gives 0xFF. A mask of 0x00
        // turns that into 0x00 and the last step into 0x3F, the image; a mask of 0xFF keeps it and
        // the last step restores 0xC0. If the mask's size differs, the AND is skipped and the two
        // exclusive-ors cancel out, so no picture shows.
        plat_bitmap_xor(x, y, im.w, im.h, im.px);
        if (m.w == im.w && m.h == im.h)
            plat_bitmap_and(x, y, m.w, m.h, m.px);
        plat_bitmap_xor(x, y, im.w, im.h, im.px);
    }
}

// Draws at once and then records the state, so the flag follows what is on the screen. It draws
// even when the state does not change.
void tbar_set_pressed(int, int k, int pressed)
{
    if (!tb_loaded || k < 0 || k >= tb_count)
        return;
    tbar_draw_buttons(k, 1, tb_buttons, tb_colours, pressed);
    if (pressed)
        tb_buttons[k].flags |= TBAR_PRESSED;
    else
        tb_buttons[k].flags &= ~TBAR_PRESSED;
}

void tbar_set_flags(int, int k, uint32_t flags)
{
    if (k >= 0 && k < tb_count)
        tb_buttons[k].flags = flags;
}

void tbar_set_toggled(int bar, int k, int on)
{
    if (k < 0 || k >= tb_count)
        return;
    if (on)
        tb_buttons[k].flags |= TBAR_ON;
    else
        tb_buttons[k].flags &= ~TBAR_ON;
    tbar_set_pressed(bar, k, on);
}

void tbar_draw_all(int)
{
    for (int k = 0; k < tb_count; k++) {
        tbar_draw_buttons(k, 1, tb_buttons, tb_colours, 0);
        // The buttons were just drawn raised, so the pressed flag is dropped to match; TBAR_ON is
        // left as it was.
        tb_buttons[k].flags &= ~TBAR_PRESSED;
    }
}

int tbar_on_repaint(event *e)
{
    if (!tb_loaded)
        return 0;
    irect r = {(int32_t)e->p[0], (int32_t)e->p[1], (int32_t)e->p[2], (int32_t)e->p[3]};
    // An all-zero rectangle is skipped too; tbar_on_button queues exactly that after a command, so
    // such a repaint leaves the strip alone.
    if ((r.x0 | r.y0 | r.x1 | r.y1) == 0 || r.x1 < tb_strip_r.x0 || r.x0 > tb_strip_r.x1 ||
        r.y1 < tb_strip_r.y0 || r.y0 > tb_strip_r.y1)
        return 0;
    // The colour set below is shared drawing state, so it is saved here and put back after the
    // buttons are drawn.
    dd_attrs a;
    dd_attrs_save(&a);
    dd_set_color(tb_colours[0]);
    dd_fill_rect(&tb_strip_r);
    dd_set_color(tb_colours[3]);
    dd_line(tb_strip_r.x0, tb_strip_r.y1, tb_strip_r.x1, tb_strip_r.y1);
    dd_flush();
    tbar_draw_all(0);
    dd_attrs_restore(&a);
    return 0;
}

/* ---- the pointer ---- */

int tbar_hit_strip(const ipt *p, int *bar)
{
    if (!tb_loaded || p->x < tb_strip_r.x0 || p->x > tb_strip_r.x1 || p->y < tb_strip_r.y0 || p->y > tb_strip_r.y1)
        return 0;
    *bar = 0;
    return 1;
}

int tbar_hit_button(const ipt *p, int, int *button)
{
    for (int k = 0; k < tb_count; k++) {
        const irect &r = tb_buttons[k].r;
        if (p->x >= r.x0 && p->x <= r.x1 && p->y >= r.y0 && p->y <= r.y1) {
            *button = k;
            return 1;
        }
    }
    return 0;
}

// The prompt level is pushed before the text is looked up, and also when there is no text, so that
// the later tbar_restore_prompt always has a push to match. The text sits in a static buffer
// because the queued event may be read after this function has returned.
void tbar_show_tip(int id)
{
    tbar_queue(EVT_PROMPT_PUSH, 1, 0);
    if (plat_bmlib_string(tb_lib, (uint32_t)id, tb_tip_buf, sizeof tb_tip_buf) <= 0) {
        tb_tip_buf[0] = '\0';
        return;
    }
    event e = {EVT_PROMPT_TEXT, {0, 0, 0, 0, 0, 0}};
    evt_ptr_set(&e, 0, tb_tip_buf);
    qenter(&e);
}

void tbar_restore_prompt() { tbar_queue(EVT_PROMPT_POP, 1, 0); }

int tbar_on_lbutton_down(event *e)
{
    ipt p = {(int32_t)e->p[0], (int32_t)e->p[1]};
    int bar, j;
    if (tb_exclusive > 0 || tb_locked || !tbar_hit_strip(&p, &bar) || !tbar_hit_button(&p, bar, &j))
        return 0;
    if (!(tb_buttons[j].flags & TBAR_PRESSED))
        tbar_set_pressed(bar, j, 1);
    tb_held = j;
    // A toggle flips at the press, and the release reads the result. Button 1 goes from flags 2 to
    // 3 when drawn pressed and to 7 here; the release sees TBAR_ON and leaves it down until the
    // command ends.
    if (tb_buttons[j].flags & TBAR_TOGGLE)
        tb_buttons[j].flags ^= TBAR_ON;
    tbar_show_tip(j + 1);
    return 0;
}

// Leaving the held button, or a lock set meanwhile, cancels the press: the button is raised, a
// toggle is switched off and the prompt comes back. Moving back onto the button does not press it
// again, so the release then does nothing.
int tbar_on_mouse_move(event *e)
{
    if (tb_held < 0)
        return 0;
    ipt p = {(int32_t)e->p[0], (int32_t)e->p[1]};
    int j;
    if (!tb_locked && tbar_hit_button(&p, 0, &j) && j == tb_held)
        return 0;
    tbar_set_pressed(0, tb_held, 0);
    if (tb_buttons[tb_held].flags & TBAR_TOGGLE)
        tb_buttons[tb_held].flags &= ~TBAR_ON;
    tb_held = -1;
    tbar_restore_prompt();
    return 0;
}

int tbar_on_lbutton_up(event *e)
{
    ipt p = {(int32_t)e->p[0], (int32_t)e->p[1]};
    int bar, j;
    if (tb_exclusive > 0 || tb_held < 0 || tb_locked || !tbar_hit_strip(&p, &bar) || !tbar_hit_button(&p, bar, &j))
        return 0;
    uint32_t f = tb_buttons[j].flags;
    if (!((f & TBAR_TOGGLE) && (f & TBAR_ON)))
        tbar_set_pressed(bar, j, 0);
    // The hold is ended and the prompt restored before the click function is called, so that
    // function already finds the pointer state at rest.
    tb_held = -1;
    tbar_restore_prompt();
    if (tb_click)
        tb_click(bar, j);
    return 0;
}

// Queues the click instead of running the command, so the command starts from the event dispatch
// and not from inside the release handler.
void tbar_post_hit(int bar, int button) { tbar_queue(EVT_TOOLBAR, (uint32_t)bar, (uint32_t)button); }

int tbar_on_hook_added(event *e)
{
    if (e->p[0] == EVT_TOOLBAR)
        tb_exclusive++;
    return 0;
}

int tbar_on_hook_removed(event *e)
{
    // The count must not fall below 0, or a later hook would only bring it back to 0 and presses
    // would not be blocked.
    if (e->p[0] == EVT_TOOLBAR && tb_exclusive > 0)
        tb_exclusive--;
    return 0;
}

/* ---- the commands ---- */

static int tbar_block_status(event *) { return 0; }

// Indexed by button number, so the picture pairs in the library have to come in this order.
static int (*const tb_commands[9])() = {
    zoom_fit_cmd, zoom_dyn_rotate_cmd, zoom_window, zoom_step, zoom_dyn_pan_cmd,
    zoom_prev_cmd, zoom_next_cmd, view_redraw_full, sel_filter_dialog,
};

/* Invariant 3: undone however the command is left. */
struct tbar_run_scope {
    int k;
    // The number comes from an event, so it is checked before the record is read. A toggle is
    // shown pressed from here until the destructor runs.
    explicit tbar_run_scope(int button) : k(button)
    {
        tbar_lock();
        hook_add(EVT_GMENU_ITEM, HOOK_EXCLUSIVE, tbar_block_status);
        if (k >= 0 && k < tb_count && (tb_buttons[k].flags & TBAR_TOGGLE))
            tbar_set_toggled(0, k, 1);
    }
    ~tbar_run_scope()
    {
        if (k >= 0 && k < tb_count && (tb_buttons[k].flags & TBAR_TOGGLE))
            tbar_set_toggled(0, k, 0);
        hook_remove(EVT_GMENU_ITEM, HOOK_EXCLUSIVE, tbar_block_status);
        tbar_unlock();
    }
};

int tbar_on_button(event *e)
{
    int k = (int)e->p[1];
    {
        tbar_run_scope scope(k);
        if (k >= 0 && k < 9)
            tb_commands[k]();
        // Every number but 8, the filter dialog, is followed by a repaint request, including
        // numbers without a command.
        if (k != 8)
            tbar_queue(EVT_REPAINT, 0, 0);
        tbar_queue(EVT_TOOLBAR_DONE, 0, 0);
    }
    return 0;
}

/* ---- start and end ---- */

struct tbar_hook { uint32_t type; hook_fn fn; };
// tbar_init and tbar_exit both run over this table, so each hook that is added is also removed.
static const tbar_hook tb_hooks[] = {
    {EVT_MOUSE_MOVE, tbar_on_mouse_move},   {EVT_LBUTTON_UP, tbar_on_lbutton_up},
    {EVT_LBUTTON_DOWN, tbar_on_lbutton_down}, {EVT_REPAINT, tbar_on_repaint},
    {EVT_RESIZE, tbar_on_resize},           {EVT_TOOLBAR, tbar_on_button},
    {EVT_HOOK_ADDED, tbar_on_hook_added},   {EVT_HOOK_REMOVED, tbar_on_hook_removed},
};

int tbar_init()
{
    tb_held = -1;
    tb_locked = 0;
    tb_exclusive = 0;
    tb_tip_buf[0] = '\0';
    tb_strip_r = {0, 0, -1, -1};
    for (const tbar_hook &h : tb_hooks)
        hook_add(h.type, 0, h.fn);
    hook_add_mask(4, tbar_exit);
    tb_created = 1;
    // A failed load is not an error: the hooks stay, the handlers that need the strip find
    // tb_loaded at 0, and the result is still 0.
    if (tbar_button_create(0, col_get(COL_PANEL_FACE), col_get(COL_PANEL_DARK), col_get(COL_PANEL_LIGHT),
                           col_get(COL_PANEL_LINE), tbar_post_hit) == 0)
        tbar_toggle_defaults();
    return 0;
}

int tbar_exit(event *)
{
    if (tb_created && tb_loaded)
        tbar_free_lib();
    for (const tbar_hook &h : tb_hooks)
        hook_remove(h.type, 0, h.fn);
    hook_remove_mask(4, tbar_exit);
    tb_created = 0;
    tb_strip_r = {0, 0, -1, -1};
    return 0;
}
