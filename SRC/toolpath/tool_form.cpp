/*
** tool_form.cpp -- the two-page dialog every operation asks its values in:
** the operation's own page with the tool fields, then the feed page with
** the material, the codes, the spindle speed and the feeds. Both pages edit
** the shared cut-parameter texts; leaving a page takes them into the current
** tool. The material list chooses a material for the feed page.
*/
#include "toolpath/tool_form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/twin.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

namespace {
// One row for each tool kind, so that the dialog below runs unchanged for all of them. take_first
// runs once page one is accepted, take_feed after each accepted feed page, and choose returns 0
// only when a tool was chosen.
struct tf_slots {
    form_cb choose_button;
    int (*number)();
    int (*current)();
    void (*take_first)();
    void (*take_feed)();
    int (*choose)();
};
constexpr double TF_KEEP = 0.00005;     /* a real edited by less stays the library's */
constexpr int TF_MSG_DIM4 = 1141;
constexpr int TF_MSG_MAT_NUMBER = 1721, TF_MSG_MAT_NAME = 1722, TF_MSG_NO_MATERIAL = 1723;
constexpr int TF_FIELD_MAT_PICK = 1724;
}

// The form's callbacks take no arguments, so the running dialog leaves its mode, kind, slot row
// and lists in these statics. tool_form_run_cb sets them before any page opens, which means that
// one dialog must not be started inside another.
static int  tf_mode, tf_kind;
static int  tf_opened_wire, tf_opened_other;
// Kept from one form to the next: feed_form_run works the feeds out afresh when either value
// differs from the current tool.
static int  tf_feed_kind = -1, tf_feed_number = -1;      /* the tool of the last feed form */
static void (*tf_tool_cb)();
static void (*tf_mat_cb)();
static const tf_lathe_refresh *tf_lathe_pairs;
// The list whose field 1 holds the tool number; null while no dialog runs, and tf_write_number
// then falls back to the shared text.
static form_item *tf_first;
static twin *tf_win;
static const tf_slots *tf_slot;

/* ---- taking the pages into the tool ----------------------------------- */

/* The text's value for a tool member (the record is packed: by value); a
** change beyond the keeping margin detaches. */
static double tf_take_real(double old, const char *text, int *changed)
{
    // The margin decides only whether the tool counts as changed. With 0.25 in the tool, a text of
    // 0.25004 leaves the flag alone and 0.2502 sets it, but the text's value is returned in both
    // cases.
    double x = cut_text_value(text);
    if (std::fabs(x - old) > TF_KEEP)
        *changed = 1;
    // The flag is only ever set here, never cleared, so a caller can pass the same one through
    // several members.
    return x;
}

static void tf_number_text()
{
    // The number is asked for the dialog's kind, not for the kind handed to the apply function.
    // Callers run this after a possible detach, so the text shows what the library reports from
    // then on.
    std::snprintf(cut_params.tool_number, sizeof cut_params.tool_number, "%d", tlib_cur_get(tf_kind));
}

// Takes page one into the current tool. Only the radii, the point angle and a chosen alt_mode can
// detach it from the library; the other values are stored without counting as a change.
void tool_apply_form(int kind)
{
    int changed = 0;
    bool drill = kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL;
    tool_cur.corner_radius = tf_take_real(tool_cur.corner_radius, cut_params.corner_radius, &changed);
    if (drill) {
        // Drills are entered by diameter: a text of 0.5 gives a radius of 0.25. The keeping margin
        // is applied to the radius, so it allows twice as much on the diameter.
        double r = cut_text_value(cut_params.drill_diameter) / 2;
        if (std::fabs(r - tool_cur.radius) > TF_KEEP)
            changed = 1;
        tool_cur.radius = r;
        tool_cur.param[4] = tf_take_real(tool_cur.param[4], cut_params.point_angle, &changed);
    } else {
        tool_cur.radius = tf_take_real(tool_cur.radius, cut_params.radius, &changed);
    }
    // A corner radius cannot exceed the tool radius, so the radius is raised to it: corner 0.5
    // with radius 0.25 gives radius 0.5 and flat radius 0. Without this step the flat radius would
    // become negative.
    if (tool_cur.radius < tool_cur.corner_radius)
        tool_cur.radius = tool_cur.corner_radius;
    tool_cur.flat_radius = tool_cur.radius - tool_cur.corner_radius;
    // A negative form value means that no mode is set. It is stored as 0 and does not detach the
    // tool, even when the tool had another mode before.
    if (cut_params.alt_mode != tool_cur.alt_mode) {
        changed |= cut_params.alt_mode >= 0;
        tool_cur.alt_mode = cut_params.alt_mode < 0 ? 0 : cut_params.alt_mode;
    }
    tool_cur.alt_value = cut_text_value(cut_params.alt_value);
    tool_cur.tolerance = cut_text_value(cut_params.tolerance);
    tool_cur.dim4_rel = cut_text_value(cut_params.dim4);
    // The text is measured from the corner radius: 1.0 with a corner of 0.25 gives 1.25. The
    // corner radius must therefore have been taken before this line.
    tool_cur.dim4 = tool_cur.dim4_rel + tool_cur.corner_radius;
    tool_cur.prog_point = cut_params.prog_point < 0 ? 0 : cut_params.prog_point;
    // The detach comes before the number text, which would otherwise still show the number from
    // before it.
    if (changed)
        tool_detach(kind);
    tf_number_text();
}

// These wrappers bind the kind, because the table's function pointers take no arguments.
static void tool_apply_mill_form() { tool_apply_form(TLIB_MILL); }
static void tool_apply_drill_form() { tool_apply_form(TLIB_DRILL); }
static void tool_apply_lathe_drill_form() { tool_apply_form(TLIB_LATHE_DRILL); }

/* The turning forms' dimension-4 text is the allowance the passes leave:
** it is no size of the insert, whose second edge (dim4) only the library
** gives. Taken into the tool it turned the edge into the allowance and
** detached the tool, so that the tool prompt then offered tool 0. */
static void tool_apply_lathe_form()
{
    int changed = 0;
    tool_cur.corner_radius = tf_take_real(tool_cur.corner_radius, cut_params.corner_radius, &changed);
    tool_cur.radius = tf_take_real(tool_cur.radius, cut_params.radius, &changed);
    tool_cur.tolerance = cut_text_value(cut_params.tolerance);
    tool_cur.prog_point = cut_params.prog_point < 0 ? 0 : cut_params.prog_point;
    // Only the two radii can detach a turning tool. Its flat radius, dim4 and dim4_rel stay as
    // they were.
    if (changed)
        tool_detach(TLIB_LATHE);
    tf_number_text();
}

static void tool_apply_wire_form()
{
    int changed = 0;
    tool_cur.radius = tf_take_real(tool_cur.radius, cut_params.radius, &changed);
    // A wire has no corner radius to subtract, so its flat radius is the full radius. The
    // dimension-4 text goes only into dim4_rel, and editing it does not detach the tool.
    tool_cur.flat_radius = tool_cur.radius;
    tool_cur.dim4_rel = cut_text_value(cut_params.dim4);
    if (changed)
        tool_detach(TLIB_WIRE_EDM);
    tf_number_text();
}

// An empty text, or one that does not start with a number, gives code 0.
static int tf_code(const char *text) { return std::atoi(text); }

static void tool_apply_int_fields()
{
    tool_cur.code1 = tf_code(cut_params.code1);
    tool_cur.code2 = tf_code(cut_params.code2);
    tool_cur.code3 = tf_code(cut_params.code3);
    // A selector below 0 stands for no choice and is stored as 0.
    tool_cur.selector = cut_params.selector < 0 ? 0 : cut_params.selector;
}

// Differs from the version above only in leaving the tool's code2 untouched.
static void tool_apply_wire_int_fields()
{
    tool_cur.code1 = tf_code(cut_params.code1);
    tool_cur.code3 = tf_code(cut_params.code3);
    tool_cur.selector = cut_params.selector < 0 ? 0 : cut_params.selector;
}

/* ---- page 1 ------------------------------------------------------------- */

/* The tool-number field's own buffer: field 1 of the operation's first list. */
static void tf_write_number(int n)
{
    // Item 1 is looked at only when item 0 is not already the end of the list, since a record of 0
    // ends it. A missing list, field or buffer sends the number to the shared text instead.
    form_item *f = tf_first && tf_first[0].record && tf_first[1].record ? &tf_first[1] : nullptr;
    char *buf = f && f->value ? static_cast<char *>(f->value) : cut_params.tool_number;
    // A field's size counts characters without the terminating null, so its buffer holds one byte
    // more. A number too long for the field is cut off, not written past the end.
    size_t size = f && f->value ? f->size + 1 : sizeof cut_params.tool_number;
    std::snprintf(buf, size, "%d", n);
}

// The change callback of the tool-number field. When nothing is chosen, the number and the
// caller's values stay as they are; otherwise the number is written before the caller's callback
// runs, so the callback can rely on it.
static void tool_form_choose()
{
    if (tf_slot->choose() != 0)
        return;
    tf_write_number(tf_slot->number());
    if (tf_tool_cb)
        tf_tool_cb();
}

static void tool_form_choose_lathe()
{
    tool_form_choose();
    // Runs after a cancelled choice too, because the shared step reports no result.
    lathe_angle_texts(1);
}

// tf_slots_of picks these rows by fixed index, so a row added or moved here needs the same change
// there.
static const tf_slots tf_table[] = {
    {tool_form_choose, tlib_num_mill, tlib_cur_mill, tool_apply_mill_form, tool_apply_int_fields,
     tlib_choose_mill},
    {tool_form_choose, tlib_num_drill, tlib_cur_drill, tool_apply_drill_form, tool_apply_int_fields,
     tlib_choose_drill},
    {tool_form_choose_lathe, tlib_num_lathe, tlib_cur_lathe, tool_apply_lathe_form, tool_apply_int_fields,
     tlib_choose_lathe},
    {tool_form_choose_lathe, tlib_num_lathe_drill, tlib_cur_lathe_drill, tool_apply_lathe_drill_form,
     tool_apply_int_fields, tlib_choose_lathe_drill},
    {tool_form_choose, tlib_num_wire, tlib_cur_wire, tool_apply_wire_form, tool_apply_wire_int_fields,
     tlib_choose_wire},
};

static const tf_slots *tf_slots_of(int kind)
{
    switch (kind) {
    case TLIB_DRILL:
        return &tf_table[1];
    case TLIB_LATHE:
        return &tf_table[2];
    case TLIB_LATHE_DRILL:
        return &tf_table[3];
    case TLIB_WIRE_EDM:
        return &tf_table[4];
    // Mills and any kind not named above use the mill row.
    default:
        return &tf_table[0];
    }
}

/* Drilling's first page: a field whose choice makes another meaningless. */
static form_item *tf_drill_list;
// Runs as the refresh handler of choice fields 3, 5 and 7, and works out the disabled fields from
// all three choices each time, whichever one was refreshed.
static void tf_drill_refresh()
{
    if (!tf_drill_list)
        return;
    // Each rule reads: when field choice holds the value off, field target is disabled. Field 3 at
    // 0 disables 4, field 5 at 1 disables 6 and field 7 at 1 disables 8.
    static const struct { int choice, off, target; } rules[] = {{3, 0, 4}, {5, 1, 6}, {7, 1, 8}};
    // Room for the three possible targets and the closing -1; a further rule needs a longer array.
    int list[4], n = 0;
    for (const auto &r : rules) {
        const int8_t *v = static_cast<const int8_t *>(tf_drill_list[r.choice].value);
        if (v && *v == r.off)
            list[n++] = r.target;
    }
    // With fields 3 and 7 at 0 and field 5 at 1, the list is 4, 6, -1. When no rule applies it is
    // only -1, and the call is still made.
    list[n] = -1;
    form_disable_fields_ex(list, 1);
}

// The caller's hooks for page one, ended by a negative field number; set only while
// tool_form_run_hooks runs.
static const tf_hook *tf_hooks;

static void tf_install_hooks(form_item *first)
{
    for (const tf_hook *h = tf_hooks; h && h->field >= 0; h++) {
        if (h->change)
            form_on_change_set(h->field, h->change);
        if (h->refresh)
            form_on_refresh_set(h->field, h->refresh);
    }
    form_on_change_set(1, tf_slot->choose_button);
    // The drilling rules use field numbers of the first list, so they are installed only for the
    // drilling form and only when that list exists.
    if ((tf_mode & 0xF000) == 0x8000 && first) {
        tf_drill_list = first;
        for (int i : {3, 5, 7})
            form_on_refresh_set(i, tf_drill_refresh);
    }
    // The pairs are used only by the turning form, and a negative field ends them.
    if ((tf_mode & 0xF000) == 0x9000 && tf_lathe_pairs)
        for (const tf_lathe_refresh *p = tf_lathe_pairs; p->field >= 0; p++)
            form_on_refresh_set(p->field, p->handler);
}

static int tf_page_one(form_item *first, form_item *second)
{
    // Mode bit 16 selects the slot's number function; without it the current function supplies the
    // number shown.
    int n = (tf_mode & 16) ? tf_slot->number() : tf_slot->current();
    tf_write_number(n);
    tf_install_hooks(first);
    int r = first ? form_run_lists(33, first, second, nullptr) : form_run(second, 33);
    // Hooks are bound to field positions, and the feed page numbers its fields differently, so
    // they must be gone before that page opens. tf_install_hooks sets them again each time page
    // one is shown.
    form_on_change_reset();
    form_on_refresh_reset();
    tf_drill_list = nullptr;
    return r == FORM_CANCELLED ? -1 : 0;
}

// Runs both pages and returns 0 when they were accepted, -1 on cancel or when the output file
// cannot be opened. Mode bit 4 ends after page one, bit 64 refuses a negative dim4, and bit 1
// opens the output file at the end.
int tool_form_run_cb(int kind, int mode, form_item *first, form_item *second, void (*tool_cb)(),
                     void (*mat_cb)())
{
    tf_mode = mode;
    tf_kind = kind;
    tf_slot = tf_slots_of(kind);
    // An operation with a single list passes it as the second, and its tool number is then looked
    // for there.
    tf_first = first ? first : second;
    tf_tool_cb = tool_cb;
    tf_mat_cb = mat_cb;
    int form = mode & 0xF000;
    // For these two forms, the first dialog of the program run selects the current tool and lets
    // the caller fill its texts from it. Wire has its own flag, so a first dialog of another kind
    // does not use up its turn.
    if (form == 0x2000 || form == 0x6000) {
        int *opened = kind == TLIB_WIRE_EDM ? &tf_opened_wire : &tf_opened_other;
        if (!*opened) {
            *opened = 1;
            tlib_select(kind, tlib_cur_get(kind));
            if (tf_tool_cb)
                tf_tool_cb();
        }
    }
    int result = -1;
    // Cancelling page one ends the loop with -1, whereas cancelling the feed page comes round to
    // page one again.
    for (;;) {
        if (tf_page_one(first, second) != 0)
            break;
        // The page must be in the tool before the check below, because for most kinds dim4 is
        // worked out in this call.
        tf_slot->take_first();
        // The small margin lets a rounding error just below zero pass. A text of -0.25 with a
        // corner radius of 0.125 gives -0.125, which is refused, and page one opens again.
        if ((mode & 64) && tool_cur.dim4 <= -1e-8) {
            msg_error(0, TF_MSG_DIM4);
            continue;
        }
        if (mode & 4) {
            result = 0;
            break;
        }
        /* The feed page stays until its values fit the tool record (the
        ** record's own check shows what does not): a refusal at the
        ** generation would leave a motion file without its tool. */
        int fits = 0;
        // Leaves either with a tool that fits its record or, after a cancel, with fits still 0,
        // which leads back to page one.
        while (!fits && feed_form_run(tf_mode) == 0) {
            // Codes and feeds must both be in the tool before the record is built. The record
            // itself is a trial and is thrown away; only the result of building it counts.
            tf_slot->take_feed();
            mat_take_feeds();
            uint8_t rec[TINFO_201];
            fits = tool_info_201(&tool_cur, rec) == 0;
        }
        if (fits) {
            result = 0;
            break;
        }
    }
    // The callbacks and the list belong to the caller and may not outlive this call, so the
    // pointers to them are dropped.
    tf_tool_cb = nullptr;
    tf_mat_cb = nullptr;
    tf_first = nullptr;
    // The file is opened only after both pages are accepted, so a cancelled dialog never touches
    // it. A failed open turns the result into -1, though the tool keeps the values taken.
    if (result == 0 && (mode & 1) && mfile_open_out(path_slot_get(SLOT_INC)->path, 1) == 0)
        result = -1;
    return result;
}

int tool_form_run(int kind, int mode, form_item *first, form_item *second)
{
    return tool_form_run_cb(kind, mode, first, second, nullptr, nullptr);
}

int tool_form_run_hooks(int kind, int mode, form_item *first, form_item *second, void (*tool_cb)(),
                        const tf_hook *hooks)
{
    tf_hooks = hooks;
    int r = tool_form_run_cb(kind, mode, first, second, tool_cb, nullptr);
    // Cleared so that a later dialog started without hooks does not install these.
    tf_hooks = nullptr;
    return r;
}

int tool_form_run_lathe(int kind, int mode, form_item *first, form_item *second, const void *refresh)
{
    // The untyped pointer must lead to an array of tf_lathe_refresh ended by a negative field; it
    // is read only when the mode's form is 0x9000.
    tf_lathe_pairs = static_cast<const tf_lathe_refresh *>(refresh);
    int r = tool_form_run_cb(kind, mode, first, second, nullptr, nullptr);
    tf_lathe_pairs = nullptr;
    return r;
}

/* ---- the material list -------------------------------------------------- */

static int mat_list_count;
// The scroll position, kept between openings of the list.
static int mat_list_first;

static int mat_list_row(int slot)
{
    char line[MAT_LINE], name[MAT_LINE], t[64];
    double speed[MAT_PAIRS], feed[MAT_PAIRS];
    int number = 0;
    // A slot that cannot be read or parsed still draws 26 blanks, the width of a normal row (4 + 1
    // + 21), so nothing of an earlier row stays visible.
    if (mat_read_line(line, sizeof line, slot) != 0 || mat_parse(line, &number, name, speed, feed) < 0)
        std::snprintf(t, sizeof t, "%26s", "");
    else
        std::snprintf(t, sizeof t, "%4d %-21.21s", number, name);
    dd_draw_text(t);
    return 1;
}

static int mat_list_pick;
static int mat_list_click(int x, int y)
{
    // Returns 1 only when the click is on a row with a material number, which it leaves in
    // mat_list_pick. Row 3 of a list scrolled to 10 is slot 13.
    int row, col, first;
    pick_list_hit(x, y);
    if (pick_list_query(&row, &col, &first) != 1)
        return 0;
    int n = -1;
    if (mat_slot_number(first + row, &n) != 0 || n < 0)
        return 0;
    mat_list_pick = n;
    return 1;
}

// Returns 0 with the chosen material selected and its number in the shared text, or -1 with both
// left alone. The user either clicks a row or types a number.
int mat_list_form()
{
    static const uint32_t help[] = {TF_MSG_MAT_NUMBER, TF_MSG_MAT_NAME};
    // The column widths match the row format in mat_list_row and end with 0; change them together.
    static const uint32_t cols[] = {4, 21, 0};
    int count;
    if (mat_load(&count) != 0)
        return -1;
    mat_list_count = count;
    int chosen = -1;
    for (;;) {
        if (pick_list_open(5, 53, 15, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT), col_get(COL_LIST_LIGHT),
                           PICK_LIST_RESTORE, count, mat_list_first, help, cols, mat_list_row) != 0)
            break;
        pick_list_draw();
        char value[5];
        std::snprintf(value, sizeof value, "%d", mat_num());
        form_item f[] = {{TF_FIELD_MAT_PICK, nullptr, value, 4}, {0, nullptr, nullptr, 0}};
        form_move_hook = pick_list_track;
        form_key_hook = pick_list_key;
        form_click_hook = mat_list_click;
        // Reset for each pass, so a click from an earlier pass cannot count again.
        mat_list_pick = -1;
        int r = form_run(f, 1 | FORM_CLICK_HOOK | FORM_MOVE_HOOK | FORM_KEY_HOOK);
        if (r == FORM_CANCELLED) {
            // A cancel passes no place for the scroll position, so the next opening starts where
            // the last accepted one ended.
            pick_list_close(nullptr);
            break;
        }
        pick_list_close(&mat_list_first);
        // An emptied field reads as 0, which goes through the same search as any other number.
        int n = r == FORM_CLICKED ? mat_list_pick : std::atoi(value);
        int slot;
        // Only the existence of the number matters here; the slot found is not used. An unknown
        // number flashes the message and opens the list again.
        if (n >= 0 && mat_find_number(n, &slot) == 0) {
            chosen = n;
            break;
        }
        msg_flash_text(5, 53, msg_get(TF_MSG_NO_MATERIAL), 1000);
    }
    // Every way out of the loop passes here, so a successful load is always matched by one close.
    mat_close();
    if (chosen < 0)
        return -1;
    mat_select(chosen);
    std::snprintf(cut_params.material, sizeof cut_params.material, "%d", mat_num());
    return 0;
}

/* ---- page 2 ------------------------------------------------------------- */

static void tf_window_lines()
{
    // The bare pages open no window, yet their material button still ends in this function.
    if (!tf_win)
        return;
    twin_clear(tf_win);
    for (int i = 0; i < 7; i++) {
        // Seven lines with a line break after the first six only, so that no empty line follows
        // the last.
        twin_puts(tf_win, mat_calc_line(i));
        if (i < 6)
            twin_newline(tf_win);
    }
}

static void tf_material_button()
{
    // Only a material actually chosen recalculates the feeds and calls back. The window is
    // rewritten in both cases.
    if (mat_list_form() == 0) {
        mat_feeds(3);
        if (tf_mat_cb)
            tf_mat_cb();
    }
    tf_window_lines();
}

static void tf_units_changed()
{
    mat_feeds(2);
    tf_window_lines();
}

static void tf_css_changed()
{
    mat_feeds(1);
    tf_window_lines();
}

// In these lists n is the number of characters a field accepts, without the terminating null, and
// the shared text must have room for both. TF_END has record 0, which is what every loop over a
// list stops at.
#define TF_TEXT(rec, buf, n) {rec, nullptr, cut_params.buf, n}
#define TF_CHOICE(rec, var) {rec, nullptr, &var, 1}
#define TF_HEAD(rec) {rec, nullptr, nullptr, 0}
#define TF_END {0, nullptr, nullptr, 0}

/* The lists: the feed unit records follow the units when the form opens.
** The feed unit is the section's tool option (per minute or per
** revolution), one choice for the feed and the plunge feed, so the feed
** calculation and the operation records read what the form shows. */
static form_item tf_mill[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5), TF_TEXT(108, code3, 5),
    TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector), TF_TEXT(109, spindle, 5),
    TF_TEXT(110, feed, 7), TF_CHOICE(207, cut_params.tool_option), TF_TEXT(111, plunge, 7),
    TF_CHOICE(208, cut_params.tool_option), TF_HEAD(568), TF_TEXT(571, comment[0], 28), TF_TEXT(572, comment[1], 28),
    TF_HEAD(593), TF_CHOICE(752, cut_params.dir_mill), TF_END,
};
// Without feeds, feed units and comments. Bare drilling uses this list as well.
static form_item tf_mill_bare[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5), TF_TEXT(108, code3, 5),
    TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector), TF_TEXT(109, spindle, 5),
    TF_HEAD(593), TF_CHOICE(752, cut_params.dir_mill), TF_END,
};
static form_item tf_drill[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5), TF_TEXT(108, code3, 5),
    TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector), TF_TEXT(109, spindle, 5),
    TF_HEAD(593), TF_TEXT(110, feed, 7), TF_CHOICE(207, cut_params.tool_option), TF_HEAD(568),
    TF_TEXT(571, comment[0], 28), TF_TEXT(572, comment[1], 28), TF_CHOICE(752, cut_params.dir_mill), TF_END,
};
static form_item tf_lathe_drill[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(594, lathe_code, 2), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5),
    TF_TEXT(108, code3, 5), TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector),
    TF_TEXT(109, spindle, 5), TF_HEAD(593), TF_TEXT(110, feed, 7), TF_CHOICE(207, cut_params.tool_option),
    TF_HEAD(568), TF_TEXT(571, comment[0], 28), TF_TEXT(572, comment[1], 28),
    TF_CHOICE(754, cut_params.dir_lathe_drill), TF_END,
};
static form_item tf_lathe_drill_bare[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(594, lathe_code, 2), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5),
    TF_TEXT(108, code3, 5), TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector),
    TF_TEXT(109, spindle, 5), TF_CHOICE(754, cut_params.dir_lathe_drill), TF_HEAD(593), TF_END,
};
static form_item tf_lathe[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(594, lathe_code, 2), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5),
    TF_TEXT(108, code3, 5), TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector),
    TF_TEXT(109, spindle, 5), TF_CHOICE(206, cut_params.css), TF_TEXT(110, feed, 7),
    TF_CHOICE(207, cut_params.lathe_tool_option), TF_TEXT(111, plunge, 7), TF_CHOICE(208, cut_params.lathe_tool_option), TF_HEAD(568),
    TF_TEXT(571, comment[0], 28), TF_TEXT(572, comment[1], 28), TF_HEAD(593),
    TF_CHOICE(753, cut_params.dir_lathe), TF_END,
};
// Unlike the other bare lists, this one keeps the feeds, under records of their own, and also the
// units and comments.
static form_item tf_lathe_bare[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(104, code_b, 3),
    TF_TEXT(105, code_c, 3), TF_TEXT(594, lathe_code, 2), TF_TEXT(106, code1, 5), TF_TEXT(107, code2, 5),
    TF_TEXT(108, code3, 5), TF_TEXT(569, code_d, 5), TF_CHOICE(112, cut_params.selector),
    TF_TEXT(109, spindle, 5), TF_CHOICE(206, cut_params.css), TF_TEXT(595, feed, 7),
    TF_CHOICE(207, cut_params.lathe_tool_option), TF_TEXT(596, plunge, 7), TF_CHOICE(208, cut_params.lathe_tool_option), TF_HEAD(568),
    TF_TEXT(571, comment[0], 28), TF_TEXT(572, comment[1], 28), TF_HEAD(593),
    TF_CHOICE(753, cut_params.dir_lathe), TF_END,
};
static form_item tf_wire[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(920, wire[0], 9),
    TF_TEXT(921, wire[1], 9), TF_TEXT(922, feed, 9), TF_TEXT(923, wire[2], 9), TF_TEXT(979, wire[3], 9),
    TF_CHOICE(980, cut_params.wire_choice), TF_TEXT(999, wire_code, 5), TF_HEAD(924),
    TF_TEXT(925, comment[0], 28), TF_TEXT(926, comment[1], 28), TF_END,
};
static form_item tf_wire_bare[] = {
    TF_HEAD(95), TF_TEXT(559, material, 3), TF_TEXT(103, code_a, 3), TF_TEXT(920, wire[0], 9),
    TF_TEXT(921, wire[1], 9), TF_TEXT(922, feed, 7), TF_TEXT(923, wire[2], 9), TF_TEXT(979, wire[3], 9),
    TF_CHOICE(980, cut_params.wire_choice), TF_TEXT(999, wire_code, 5), TF_END,
};

// Form hooks are set by position while the lists are written by record, so this translates one
// into the other; -1 means that the list has no such field.
static int tf_index_of(const form_item *list, uint32_t record)
{
    for (int i = 0; list[i].record; i++)
        if (list[i].record == record)
            return i;
    return -1;
}

// The top four bits of the mode choose the operation and bit 2 the bare variant. The lists are
// shared statics, so a caller that alters one alters it for later forms too.
form_item *feed_form_list(int mode)
{
    bool bare = (mode & 2) != 0;
    switch (mode & 0xF000) {
    case 0x6000:
        return bare ? tf_wire_bare : tf_wire;
    case 0x8000:
        return bare ? tf_mill_bare : tf_drill;
    case 0x9000:
        return bare ? tf_lathe_bare : tf_lathe;
    case 0xA000:
        return bare ? tf_lathe_drill_bare : tf_lathe_drill;
    default:
        return bare ? tf_mill_bare : tf_mill;
    }
}

int feed_form_run(int mode)
{
    form_item *list = feed_form_list(mode);
    bool metric = units_is_metric() != 0;
    // The swap is made in the static list and stays there, so each test accepts both records of a
    // pair. After a metric form has turned 207 into 566, an inch form turns it back.
    for (int i = 0; list[i].record; i++) {
        if (list[i].record == 207 || list[i].record == 566)
            list[i].record = metric ? 566 : 207;
        if (list[i].record == 208 || list[i].record == 567)
            list[i].record = metric ? 567 : 208;
    }
    bool bare = (mode & 2) != 0;
    // The comment fields take 28 characters, so a null at index 28 ends even a full one.
    if (!bare)
        for (auto *c : cut_params.comment)
            c[28] = '\0';
    bool feeds = !bare;
    if (feeds) {
        int number = tlib_cur_get(tool_cur.kind);
        // Feeds kept for another tool do not apply to this one, so a new kind or number forces a
        // full calculation over the caller's wishes: mode 0x8030 becomes 0x8008. When the same
        // tool returns, the caller's bits stand.
        if (tool_cur.kind != tf_feed_kind || number != tf_feed_number) {
            mode = (mode | 8) & ~(16 | 32);
            tf_feed_kind = tool_cur.kind;
            tf_feed_number = number;
        }
    }
    // Bit 32 keeps the material and feed texts just as they are.
    if (!(mode & 32)) {
        mat_feeds_told_reset();
        mat_current();
        std::snprintf(cut_params.material, sizeof cut_params.material, "%d", mat_num());
        mat_feeds((mode & 8) ? 3 : 0);
    }
    // Opened after the calculation above, so its first lines already show the new figures.
    if (feeds) {
        tf_win = twin_open(51, 4, 76, 10, TWIN_CUT);
        tf_window_lines();
    }
    // Every list has the material field, so this index is always found.
    form_on_change_set(tf_index_of(list, 559), tf_material_button);
    if ((mode & 0xF000) != 0x6000 && !bare) {
        // After the swap above, only one record of each pair can be in the list, and some lists
        // have no plunge feed at all, hence the check on the index.
        for (uint32_t rec : {207u, 566u, 208u, 567u}) {
            int i = tf_index_of(list, rec);
            if (i >= 0)
                form_on_change_set(i, tf_units_changed);
        }
        int css = tf_index_of(list, 206);
        if (css >= 0)
            form_on_change_set(css, tf_css_changed);
    }
    int r = form_run(list, 33);
    // Dropped here because page one, which may open next, has other fields at these positions.
    form_on_change_reset();
    if (tf_win) {
        twin_close(tf_win);
        tf_win = nullptr;
    }
    return r == FORM_CANCELLED ? -1 : 0;
}
