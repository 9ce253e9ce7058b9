/*
** stat.cpp -- the status record and the quick settings.
**
** Invariants:
**  1. Item i of the text block is always the text of field i, cut to ten
**     characters: every store formats its field.
**  2. One quick setting runs at a time; the prompt and pick context it
**     pushes are popped when it ends.
*/
#include "framework/stat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/lvl.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/pt_in.h"

// Keeps the current drawing settings in one static record and mirrors each field as a short text
// in a block that is shown elsewhere. A put call stores and formats a field; a set call also
// queues a status event that carries a pointer to the block. Clicks enter at stat_on_click, which
// runs one quick setting under a busy flag and passes the outcome to a set call or to a view,
// level or zoom command. Start-up goes through stat_qs_init, which hooks the clicks, resets the
// record and then applies the configured colour.
struct stat_rec {
    int32_t colour, view, cview, level;
    double  depth, scale;
    int32_t viewcoords, filter;
};

static stat_rec stat_r = {15, 1, 0, 0, 0.0, 1.0, 0, 0};
static menu_buf stat_block;
static int      stat_qs_busy;

constexpr double STAT_SCALE_MIN = 1e-8;

/* ---- the record ----------------------------------------------------------- */

void stat_format(int i)
{
    if (i < 0 || i >= STAT_FIELDS)
        return;
    char t[64];
    // Message numbers run parallel to the fields: field 0 uses 425, field 5 uses 430 and field 7
    // uses 432. A new field therefore needs the next message number as well as a case here.
    const int n = 425 + i;
    switch (i) {
    case 0: msg_format_n(t, sizeof t, n, stat_r.colour); break;
    case 1: msg_format_n(t, sizeof t, n, stat_r.view); break;
    case 2: msg_format_n(t, sizeof t, n, stat_r.cview); break;
    case 3: msg_format_n(t, sizeof t, n, stat_r.level); break;
    case 4: msg_format_n(t, sizeof t, n, stat_r.depth); break;
    case 5: msg_format_n(t, sizeof t, n, stat_r.scale); break;
    case 6: {
        char a[32];
        // The switch picks one of two neighbouring messages, 421 for off and 422 for on; the
        // chosen word then becomes the argument of the field's own message.
        std::snprintf(a, sizeof a, "%s", msg_get(421 + (stat_r.viewcoords ? 1 : 0)));
        msg_format_n(t, sizeof t, n, static_cast<const char *>(a));
        break;
    }
    default: {
        char a[32];
        std::snprintf(a, sizeof a, "%s", msg_get(423 + (stat_r.filter ? 1 : 0)));
        msg_format_n(t, sizeof t, n, static_cast<const char *>(a));
        break;
    }
    }
    /* longer output is cut to the field's ten characters */
    t[STAT_TEXT] = '\0';
    // At most 11 bytes are copied: a 14-character result keeps its first ten plus the terminator,
    // while a shorter one ends at its own earlier terminator.
    std::memcpy(stat_block.items[i], t, std::strlen(t) + 1);
}

void stat_format_all()
{
    stat_block.count = STAT_FIELDS;
    for (int i = 0; i < STAT_FIELDS; i++)
        stat_format(i);
}

const menu_buf *stat_texts() { return &stat_block; }

void stat_request_redraw()
{
    event e = {EVT_STATUS_CHANGED, {}};
    // The event carries the address of the static block, not a snapshot, so a handler that runs
    // later sees the texts as they stand then.
    evt_ptr_set(&e, 0, &stat_block);
    qenter(&e);
}

int    stat_get_color() { return stat_r.colour; }
int    stat_get_view() { return stat_r.view; }
int    stat_get_cview() { return stat_r.cview; }
int    stat_get_level() { return stat_r.level; }
double stat_get_scale() { return stat_r.scale; }
int    stat_get_viewcoords() { return stat_r.viewcoords; }
int    stat_get_filter() { return stat_r.filter; }

// The put calls store first and format second, because stat_format reads the value back from the
// record. Several puts followed by one stat_request_redraw cost a single event.
void stat_put_color(int c) { stat_r.colour = c; stat_format(0); }
void stat_put_view(int v) { stat_r.view = v; stat_format(1); }
void stat_put_cview(int v) { stat_r.cview = v; stat_format(2); }
void stat_put_level(int l) { stat_r.level = l; stat_format(3); }
void stat_put_depth(double d) { stat_r.depth = d; stat_format(4); }
void stat_put_scale(double s) { stat_r.scale = s; stat_format(5); }
// Any nonzero argument is stored as 1, so the getter returns 0 or 1 and the quick setting can
// toggle with a plain negation.
void stat_put_viewcoords(int on) { stat_r.viewcoords = on != 0; stat_format(6); }
void stat_put_filter(int on) { stat_r.filter = on != 0; stat_format(7); }

void stat_set_color(int c) { stat_put_color(c); stat_request_redraw(); }
void stat_set_view(int v) { stat_put_view(v); stat_request_redraw(); }
void stat_set_cview(int v) { stat_put_cview(v); stat_request_redraw(); }
void stat_set_level(int l) { stat_put_level(l); stat_request_redraw(); }
void stat_set_depth(double d) { stat_put_depth(d); stat_request_redraw(); }
void stat_set_scale(double s) { stat_put_scale(s); stat_request_redraw(); }
void stat_set_viewcoords(int on) { stat_put_viewcoords(on); stat_request_redraw(); }
void stat_set_filter(int on) { stat_put_filter(on); stat_request_redraw(); }

int stat_on_main_menu(event *)
{
    // The test avoids queueing a redraw when the filter is already off.
    if (stat_r.filter)
        stat_set_filter(0);
    return 0;
}

int stat_on_step_back(event *e) { return stat_on_main_menu(e); }

int stat_init()
{
    stat_r = {15, 1, 0, 0, 0.0, 1.0, 0, 0};
    stat_qs_busy = 0;
    // The texts and their count must be filled before the event offers the block to its handlers.
    stat_format_all();
    stat_request_redraw();
    hook_add_mask(2, stat_on_main_menu);
    hook_add_mask(1, stat_on_step_back);
    hook_add_mask(4, stat_exit);
    return 0;
}

int stat_exit(event *)
{
    hook_remove_mask(2, stat_on_main_menu);
    hook_remove_mask(1, stat_on_step_back);
    hook_remove_mask(4, stat_exit);
    return 0;
}

/* ---- applied settings ----------------------------------------------------- */

void stat_apply_scale(double scale)
{
    // Zero, negative and tiny scales are raised to 1e-8, so a scale of 0 goes on as 1e-8. The
    // record is not written here.
    zoom_set_scale(scale < STAT_SCALE_MIN ? STAT_SCALE_MIN : scale);
}

void stat_apply_depth(double depth)
{
    stat_set_depth(depth);
    // The depth is kept in the view as well as in the record; stat_apply_cview reads it back from
    // the view when the construction view changes.
    view_active()->depth = depth;
}

static void stat_queue_repaint()
{
    event e = {EVT_REPAINT, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
}

void stat_apply_view(int n)
{
    view_select(n, view_current(), 1);
    stat_queue_repaint();
}

void stat_apply_cview(int n)
{
    // Zero skips the selection and is accepted directly. For other numbers a result below 1
    // returns early, leaving both the recorded view and the depth as they were.
    if (n != 0 && view_select(n, view_construction(), 0) < 1)
        return;
    stat_set_cview(n);
    // This must follow the selection, so that the depth comes from the newly selected construction
    // view; with number 0 it comes from the current view.
    stat_set_depth(n != 0 ? view_construction()->depth : view_current()->depth);
}

void stat_apply_color(int c) { stat_set_color(c); }
void stat_apply_level(int l) { stat_set_level(l); }

/* ---- quick settings ------------------------------------------------------- */

static int stat_pick_view_number(int prompt)
{
    msg_prompt(prompt);
    char number[8] = "";
    form_item items[] = {{231, nullptr, number, 5}, {0, nullptr, nullptr, 0}};
    return pick_view(items, number, PICK_SAVE_SCREEN);
}

// Static because the refresh callback takes no arguments and must still see the choice; it also
// keeps the last choice for the next time the form opens.
static int8_t stat_depth_choice;
static char   stat_depth_text[10];

static void stat_depth_refresh()
{
    static const int number[] = {1, -1};
    static const int none[] = {-1};
    // Choice 1 takes the depth from a picked point, so the list then names field 1, the typed
    // depth. The value -1 ends both lists.
    form_disable_fields(stat_depth_choice == 1 ? number : none);
}

static void stat_qs_depth()
{
    msg_prompt(864);
    // The buffer holds nine characters and the terminator, so 123456.7891 appears as 123456.78.
    std::snprintf(stat_depth_text, sizeof stat_depth_text, "%.4f", stat_r.depth);
    form_item items[] = {{573, nullptr, &stat_depth_choice, 1},
                         {574, nullptr, stat_depth_text, 9},
                         {0, nullptr, nullptr, 0}};
    form_on_refresh_set(0, stat_depth_refresh);
    int r = form_run(items, 1);
    // Reset before the cancel test, so that neither way out leaves this callback set for a later
    // form.
    form_on_refresh_reset();
    if (r == FORM_CANCELLED)
        return;
    double depth;
    if (stat_depth_choice == 1) {
        vec3 p;
        // Leaving the pick without a point returns before the record or the view is touched.
        if (pt_in_get2(68, PT_TAKE, &p) != PT_GIVEN)
            return;
        vec3 v;
        view_world_to_local(&p, &v, view_active());
        // The picked point is in world coordinates; the depth is its z after conversion to the
        // active view.
        depth = v.z;
        mark_clear();
        event e = {EVT_MENU_REDRAW, {}};
        qenter(&e);
    } else {
        // Text that does not start with a number reads as 0.
        depth = std::strtod(stat_depth_text, nullptr);
    }
    stat_set_depth(depth);
    view_active()->depth = depth;
}

static void stat_qs_scale()
{
    msg_prompt(863);
    char text[16];
    std::snprintf(text, sizeof text, "%.5f", stat_r.scale);
    // Cuts the text to the ten characters passed for the field: 123456.78901 is offered as
    // 123456.789.
    text[10] = '\0';
    form_item items[] = {{516, nullptr, text, 10}, {0, nullptr, nullptr, 0}};
    if (form_run(items, 1) == FORM_CANCELLED)
        return;
    double s = std::strtod(text, nullptr);
    zoom_set_scale(s < STAT_SCALE_MIN ? STAT_SCALE_MIN : s);
}

static void stat_qs_run(int field)
{
    switch (field) {
    case 0: {
        // Starting at -1 lets the test below tell a chosen colour from a chooser that returned 0
        // without setting one.
        int c = -1;
        if (col_chooser_run(&c, 20, 5, 2) == 0 && c >= 0)
            stat_set_color(c);
        break;
    }
    case 1: {
        int n = stat_pick_view_number(819);
        // Choosing the view already recorded does nothing, which saves the selection and the
        // repaint.
        if (n > 0 && n != stat_r.view) {
            view_select(n, view_current(), 1);
            stat_queue_repaint();
        }
        break;
    }
    case 2: {
        int n = stat_pick_view_number(820);
        // Unlike the view field, 0 is a valid answer here; a negative number or the recorded view
        // changes nothing.
        if (n < 0 || n == stat_r.cview)
            break;
        if (n != 0 && view_select(n, view_construction(), 0) < 1)
            break;
        stat_set_cview(n);
        stat_set_depth(n != 0 ? view_construction()->depth : view_current()->depth);
        break;
    }
    case 3: lvl_pick_current(); break;
    case 4: stat_qs_depth(); break;
    case 5: stat_qs_scale(); break;
    case 6: stat_set_viewcoords(!stat_r.viewcoords); break;
    case 7: stat_set_filter(!stat_r.filter); break;
    // Cases 8 and 9 lie past the record's eight fields: they start a command and store no field
    // here.
    case 8: sel_filter_dialog(); break;
    case 9:
        zoom_dyn_cmd();
        stat_queue_repaint();
        break;
    default: break;
    }
}

int stat_on_click(event *e)
{
    // A click that arrives while a setting is still running is dropped, so settings do not nest.
    if (stat_qs_busy)
        return 0;
    /* a return to the main menu leaves by unwinding: the guard still goes */
    struct busy_guard {
        busy_guard() { stat_qs_busy = 1; }
        ~busy_guard() { stat_qs_busy = 0; }
    } guard;
    msg_prompt_push_clear();
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    stat_qs_run(static_cast<int32_t>(e->p[0]));
    // The context lives in this stack frame, so it is popped before the function returns, and the
    // pops mirror the order of the pushes.
    pick_ctx_pop();
    msg_prompt_pop();
    return 0;
}

int stat_qs_init()
{
    hook_add(EVT_GMENU_ITEM, 0, stat_on_click);
    hook_add_mask(4, stat_qs_exit);
    if (stat_init() != 0)
        return -1;
    // Must follow stat_init, which resets the colour to 15 and would overwrite the configured one.
    stat_set_color(cfg_settings()->color);
    return 0;
}

int stat_qs_exit(event *)
{
    hook_remove(EVT_GMENU_ITEM, 0, stat_on_click);
    hook_remove_mask(4, stat_qs_exit);
    return 0;
}
