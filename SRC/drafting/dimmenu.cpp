/*
** dimmenu.cpp -- the dimension menu of the Create menu and the dimension
** style form through which every field of a style is seen and changed.
*/
#include "drafting/dimmenu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/db_v.h"
#include "database/ent.h"
#include "drafting/note.h"
#include "framework/col.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/safe.h"

namespace {

// Edits dimension styles through a set of forms and runs the dimension menu's command loop.
// dim_style_to_form spreads a style's byte record over a block, the forms edit the shared block
// live through pointers in their item tables, and dim_style_from_form folds the result back over a
// record. dim_style_dialog copies the caller's block into live, and back again only if the form
// was not cancelled. saved keeps a block between uses, and status holds the style record that the
// menu prompt names. The forms share one set of hooks, so each installs its own before running.
dim_form_block live, saved;
uint8_t status[DIM_STYLE_SIZE];
int auto_text;
int edit_number;
// The style number an accepted dialog applies to. It starts as the block's own number, name_pick
// and new_style_question may change it, and new_style_from_template reads it afterwards.
int chosen_number;
// Decides what the top form's button does: 0 asks for a new style, 1 renames, and 2 leaves both
// the button and the name list without a hook.
int dialog_mode;
char button_text[6], page_text[3][6];

template <class T> T rd(const uint8_t *p, uint32_t at)
{
    T v;
    // Copying the bytes allows a field at any offset, where a cast pointer would need correct
    // alignment.
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T> void wr(uint8_t *p, uint32_t at, T v) { std::memcpy(p + at, &v, sizeof v); }

/* Flag bits by choice byte. */
struct flag_choice {
    int choice;
    uint32_t bit;
};
// Both conversions walk this table, so a flag added here is shown and stored alike. Flag bits that
// are not listed pass through dim_style_from_form unchanged.
constexpr flag_choice flag_choices[] = {
    {DFC_NO_DIM1, DSF_NO_DIM1},   {DFC_NO_DIM2, DSF_NO_DIM2},       {DFC_NO_EXT1, DSF_NO_EXT1},
    {DFC_NO_EXT2, DSF_NO_EXT2},   {DFC_DIM_INSIDE, DSF_DIM_INSIDE}, {DFC_ARROWS, DSF_ARROWS},
    {DFC_OUTSIDE, DSF_OUTSIDE},   {DFC_TEXT_HORIZ, DSF_TEXT_HORIZ}, {DFC_ARROW_OWN, DSF_ARROW_OWN},
    {DFC_LINE_OWN, DSF_LINE_OWN}, {DFC_THIRD_OWN, DSF_THIRD_OWN},
};
/* u16 fields shown as choices. */
struct word_choice {
    int choice;
    uint32_t at;
};
constexpr word_choice word_choices[] = {
    {DFC_TOL_MODE, DS_TOL_MODE}, {DFC_TOL_PLACE, DS_TOL_PLACE}, {DFC_ANG_FMT, DS_ANG_FMT},
    {DFC_TEXT_POS, DS_TEXT_POS}, {DFC_SPACE_MODE, DS_SPACE_MODE},
};
/* f64 fields shown as numbers (the lower tolerance and the centre mark
** have their own rules). */
struct number_slot {
    int slot;
    uint32_t at;
};
constexpr number_slot number_slots[] = {
    {DFT_ROUND, DS_ROUND},         {DFT_SCALE, DS_SCALE},         {DFT_TOL_UP, DS_TOL_UP},
    {DFT_ARROW_LEN, DS_ARROW_LEN}, {DFT_ARROW_W, DS_ARROW_W},     {DFT_EXT_GAP, DS_EXT_GAP},
    {DFT_OVERSHOOT, DS_OVERSHOOT}, {DFT_OUT_LEN, DS_OUT_LEN},     {DFT_TEXT_GAP, DS_TEXT_GAP},
    {DFT_TEXT_OFF, DS_TEXT_OFF},   {DFT_TOL_SIZE, DS_TOL_SIZE},   {DFT_HEIGHT, DS_HEIGHT},
    {DFT_SPACING, DS_SPACING},
};
struct int_slot {
    int slot;
    uint32_t at;
};
constexpr int_slot int_slots[] = {{DFT_PREC, DS_PREC}, {DFT_ANG_PREC, DS_ANG_PREC}, {DFT_TOL_PREC, DS_TOL_PREC}};
struct colour_slot {
    int slot, choice;
    uint32_t at, bit;
};
// While the bit is set the slot shows a message text instead of a number, and the colour stored at
// the offset is left alone.
constexpr colour_slot colour_slots[] = {
    {DFT_ARROW_COL, DFC_ARROW_OWN, DS_ARROW_COL, DSF_ARROW_OWN},
    {DFT_LINE_COL, DFC_LINE_OWN, DS_LINE_COL, DSF_LINE_OWN},
    {DFT_THIRD_COL, DFC_THIRD_OWN, DS_THIRD_COL, DSF_THIRD_OWN},
};

void copy_cut(char *out, size_t size, const char *in)
{
    // Reads at most size - 1 bytes, so a fixed field that fills its space without a terminator can
    // be passed in. size must be at least 1.
    size_t n = strnlen(in, size - 1);
    std::memcpy(out, in, n);
    out[n] = 0;
}

double text_number(const char *t)
{
    char *end;
    double v = safe_strtod(t, &end);
    // Text without a number, and infinities or NaN, count as 0, so no such value reaches a style.
    return end == t || !std::isfinite(v) ? 0 : v;
}

/* A slot's number: the previous value when the slot shows it unchanged. */
double slot_number(const char *t, double previous)
{
    char shown[10];
    dim_form_number(previous, shown);
    // The form shows fewer digits than a double holds. One third appears as 0.333333, and reading
    // that back would change the style although nobody edited it; matching text therefore returns
    // the old value exactly.
    return std::strcmp(t, shown) == 0 ? previous : text_number(t);
}

/* A chained style by number: 0, or -1 when there is none. */
int style_fetch(int n, uint8_t out[DIM_STYLE_SIZE])
{
    if (!dim_style_exists(n))
        return -1;
    dim_style_get(n, out);
    // The record must also carry the number asked for. On this failure out has already been passed
    // to dim_style_get, so callers must not use its contents.
    return rd<int16_t>(out, DS_NUMBER) == n ? 0 : -1;
}

void follows_text(char out[10])
{
    const char *m = msg_get(1077);
    copy_cut(out, 10, m ? m : "");
}

}  // namespace

dim_form_block *dim_form_live() { return &live; }
dim_form_block *dim_form_saved() { return &saved; }
const uint8_t *dim_style_status() { return status; }
void dim_auto_text_set(int on) { auto_text = on != 0; }
int  dim_auto_text() { return auto_text; }
void dim_edit_number_set(int n) { edit_number = n; }
int  dim_edit_number() { return edit_number; }

// Fits a number into nine characters by giving up digits: -123456.789 is too long with nine and
// with eight significant digits, and becomes -123456.8 with seven.
void dim_form_number(double v, char out[10])
{
    // The largest double has 309 digits before the point in this format, so 400 bytes hold any
    // value.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", v);
    /* fewer digits until it fits: a cut text would read back as another value */
    for (int prec = 9; std::strlen(buf) > 9 && prec > 0; prec--)
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    copy_cut(out, 10, buf);
}

void dim_form_clear(dim_form_block *block)
{
    // Sets each choice byte to -1, which stands for no choice made; dim_style_from_form treats it
    // like 0.
    std::memset(block->c, 0xff, sizeof block->c);
    block->cleared = 0xffff;
    for (auto &t : block->t)
        t[0] = 0;
    block->name[0] = 0;
    block->number[0] = 0;
    block->font.name[0] = 0;
}

void dim_style_to_form(const uint8_t style[DIM_STYLE_SIZE], dim_form_block *b)
{
    uint32_t F = rd<uint32_t>(style, DS_FLAGS);
    for (const auto &f : flag_choices)
        b->c[f.choice] = (F & f.bit) ? 1 : 0;
    double centre = rd<double>(style, DS_CENTRE);
    // One number carries both size and kind: above zero shows as choice 1, anything else as choice
    // 2, and a clear flag as 0 whatever the size.
    b->c[DFC_CENTRE] = !(F & DSF_CENTRE) ? 0 : centre > 0 ? 1 : 2;
    for (const auto &w : word_choices)
        b->c[w.choice] = (int8_t)rd<uint16_t>(style, w.at);
    std::memcpy(&b->font, style + DS_FONT, sizeof b->font);
    copy_cut(b->name, sizeof b->name, (const char *)style + DS_NAME);
    // Nine bytes take the full eight-character short name and a terminator.
    copy_cut(b->t[DFT_SHORT], 9, (const char *)style + DS_SHORT);
    for (const auto &n : number_slots)
        dim_form_number(rd<double>(style, n.at), b->t[n.slot]);
    // The lower tolerance is shown with its sign reversed: a stored -0.05 appears as 0.05, and
    // dim_style_from_form turns it back.
    dim_form_number(-rd<double>(style, DS_TOL_LO), b->t[DFT_TOL_LO]);
    dim_form_number(std::fabs(centre), b->t[DFT_CENTRE]);
    for (const auto &n : int_slots)
        std::snprintf(b->t[n.slot], 10, "%d", (int)rd<uint16_t>(style, n.at));
    std::snprintf(b->number, sizeof b->number, "%d", (int)rd<int16_t>(style, DS_NUMBER));
    for (const auto &c : colour_slots) {
        if (F & c.bit)
            follows_text(b->t[c.slot]);
        else
            std::snprintf(b->t[c.slot], 10, "%d", (int)rd<uint16_t>(style, c.at));
    }
}

// style is input as well as output: its old numbers are compared with the slots, and its unlisted
// flag bits and hidden colours survive. Start from the existing record when editing and from zeros
// when creating.
void dim_style_from_form(const dim_form_block *b, uint8_t style[DIM_STYLE_SIZE])
{
    uint32_t F = rd<uint32_t>(style, DS_FLAGS);
    for (const auto &f : flag_choices)
        F = b->c[f.choice] > 0 ? F | f.bit : F & ~f.bit;
    F = b->c[DFC_CENTRE] > 0 ? F | DSF_CENTRE : F & ~(uint32_t)DSF_CENTRE;
    wr(style, DS_FLAGS, F);
    for (const auto &w : word_choices)
        wr<uint16_t>(style, w.at, (uint16_t)(b->c[w.choice] < 0 ? 0 : b->c[w.choice]));
    std::memcpy(style + DS_FONT, &b->font, sizeof b->font);
    // Clearing the whole field first keeps the tail of a longer old name out of the record.
    std::memset(style + DS_NAME, 0, 32);
    copy_cut((char *)style + DS_NAME, 32, b->name);
    std::memset(style + DS_SHORT, 0, 8);
    std::memcpy(style + DS_SHORT, b->t[DFT_SHORT], strnlen(b->t[DFT_SHORT], 8));
    for (const auto &n : number_slots)
        wr(style, n.at, slot_number(b->t[n.slot], rd<double>(style, n.at)));
    // Both the old value and the result are negated, so the comparison is made on the number as
    // the form showed it.
    wr(style, DS_TOL_LO, -slot_number(b->t[DFT_TOL_LO], -rd<double>(style, DS_TOL_LO)));
    double size = std::fabs(slot_number(b->t[DFT_CENTRE], std::fabs(rd<double>(style, DS_CENTRE))));
    // Choice 2 is stored as a negative size. With choice 0 the size is kept too, and only the flag
    // says that it is off.
    wr(style, DS_CENTRE, b->c[DFC_CENTRE] == 2 ? -size : size);
    for (const auto &n : int_slots) {
        long v = std::strtol(b->t[n.slot], nullptr, 10);
        // The first two precisions stop at 15, so 20 becomes 15; the tolerance precision is bound
        // only by its 16-bit field.
        if (n.slot != DFT_TOL_PREC)
            v = v > 15 ? 15 : v;
        wr<uint16_t>(style, n.at, (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v));
    }
    long number = std::strtol(b->number, nullptr, 10);
    // Clamped before narrowing, since a plain cast would wrap 40000 to a negative style number.
    wr<int16_t>(style, DS_NUMBER, (int16_t)(number < -32768 ? -32768 : number > 32767 ? 32767 : number));
    // A blank, zero or negative scale becomes 1.
    if (rd<double>(style, DS_SCALE) < 1e-8)
        wr(style, DS_SCALE, 1.0);
    // A slot that follows the entity holds words, which would convert to 0 and overwrite the
    // stored colour.
    for (const auto &c : colour_slots)
        if (b->c[c.choice] <= 0)
            wr<uint16_t>(style, c.at, (uint16_t)std::strtol(b->t[c.slot], nullptr, 10));
    // The out length may not be shorter than the arrow. This runs after the number slots are
    // written because it compares their new values; an out length of 2 with an arrow of 3 is
    // reported and raised to 3.
    double arrow = rd<double>(style, DS_ARROW_LEN);
    if (rd<double>(style, DS_OUT_LEN) < arrow) {
        msg_error(0, 1006, arrow);
        wr(style, DS_OUT_LEN, arrow);
    }
}

/* ---- the forms ---- */

namespace {

enum { REC_TOP = 809, REC_NAME = 810, REC_NEW = 814, REC_RENAME = 906, REC_LINES = 817, REC_TEXT = 818,
       REC_FORMAT = 819, REC_NEW_TITLE = 815, REC_NEW_NAME = 816, REC_NEW_NUMBER = 975, REC_CURRENT = 861 };

// The position in an item table is the field number used by the hooks, reloads and disable lists,
// so inserting a row means renumbering those. A record of 0 ends the table.
form_item top_items[] = {
    {REC_TOP, nullptr, nullptr, 0},           {REC_NAME, nullptr, live.name, 31},
    {REC_NEW, nullptr, button_text, 5},       {REC_LINES, nullptr, page_text[0], 5},
    {REC_TEXT, nullptr, page_text[1], 5},     {REC_FORMAT, nullptr, page_text[2], 5},
    {0, nullptr, nullptr, 0},
};
form_item lines_items[] = {
    {820, nullptr, nullptr, 0},
    {888, nullptr, nullptr, 0},
    {821, nullptr, &live.c[DFC_NO_DIM1], 1},
    {822, nullptr, &live.c[DFC_NO_DIM2], 1},
    {862, nullptr, live.t[DFT_OUT_LEN], 9},
    {835, nullptr, &live.c[DFC_DIM_INSIDE], 1},
    {826, nullptr, live.t[DFT_ARROW_COL], 9},
    {838, nullptr, nullptr, 0},
    {823, nullptr, &live.c[DFC_NO_EXT1], 1},
    {824, nullptr, &live.c[DFC_NO_EXT2], 1},
    {842, nullptr, live.t[DFT_EXT_GAP], 9},
    {843, nullptr, live.t[DFT_OVERSHOOT], 9},
    {827, nullptr, live.t[DFT_LINE_COL], 9},
    {889, nullptr, nullptr, 0},
    {837, nullptr, &live.c[DFC_ARROWS], 1},
    {839, nullptr, live.t[DFT_ARROW_LEN], 9},
    {840, nullptr, live.t[DFT_ARROW_W], 9},
    {890, nullptr, nullptr, 0},
    {891, nullptr, &live.c[DFC_CENTRE], 1},
    {813, nullptr, live.t[DFT_CENTRE], 9},
    {892, nullptr, nullptr, 0},
    {864, nullptr, live.t[DFT_SCALE], 9},
    {0, nullptr, nullptr, 0},
};
form_item text_items[] = {
    {848, nullptr, nullptr, 0},
    {849, nullptr, live.t[DFT_TEXT_GAP], 9},
    {893, nullptr, nullptr, 0},
    {850, nullptr, live.t[DFT_TEXT_OFF], 9},
    {851, nullptr, &live.c[DFC_OUTSIDE], 1},
    {852, nullptr, &live.c[DFC_TEXT_POS], 1},
    {853, nullptr, &live.c[DFC_TEXT_HORIZ], 1},
    {935, nullptr, live.t[DFT_HEIGHT], 9},
    {936, nullptr, &live.c[DFC_SPACE_MODE], 1},
    {937, nullptr, live.t[DFT_SPACING], 9},
    {828, nullptr, live.t[DFT_THIRD_COL], 9},
    {854, nullptr, live.font.name, 31},
    {0, nullptr, nullptr, 0},
};
form_item format_items[] = {
    {825, nullptr, nullptr, 0},
    {829, nullptr, nullptr, 0},
    {812, nullptr, live.t[DFT_ROUND], 9},
    {859, nullptr, live.t[DFT_PREC], 9},
    {863, nullptr, live.t[DFT_ANG_PREC], 9},
    {832, nullptr, live.t[DFT_TOL_PREC], 9},
    {846, nullptr, &live.c[DFC_ANG_FMT], 1},
    {844, nullptr, nullptr, 0},
    {833, nullptr, &live.c[DFC_TOL_MODE], 1},
    {831, nullptr, live.t[DFT_TOL_UP], 9},
    {830, nullptr, live.t[DFT_TOL_LO], 9},
    {887, nullptr, live.t[DFT_TOL_SIZE], 9},
    {834, nullptr, &live.c[DFC_TOL_PLACE], 1},
    {0, nullptr, nullptr, 0},
};

// Views are counted from 0, so the one opened last is the count less one.
int top_dialog() { return form_view_count() - 1; }

void reload_all(form_item *items)
{
    for (int i = 0; items[i].record; i++)
        form_reload_field((int)items[i].record, i, top_dialog());
}

/* Colour choosers: a colour writes its number, the cancel button makes the
** colour follow the entity. */
void colour_choose(int slot, int choice, int record, int field)
{
    int colour = -1;
    // Leaving the chooser without an answer changes neither the text nor the choice byte.
    if (col_chooser_run(&colour, 70, 5, 1) != 0)
        return;
    if (colour == 27) {
        // Text and choice byte change together; dim_style_from_form looks at the byte to decide
        // whether the text is a number.
        follows_text(live.t[slot]);
        live.c[choice] = 1;
    } else {
        std::snprintf(live.t[slot], 10, "%d", colour);
        live.c[choice] = 0;
    }
    form_reload_field(record, field, top_dialog());
}

void lines_refresh()
{
    // Fields 15 and 16 are the arrow's length and width, field 19 the centre mark's size. The
    // lists end with -1, and each call passes the full set to disable.
    static const int none[] = {-1}, arrows[] = {15, 16, -1}, centre[] = {19, -1}, both[] = {15, 16, 19, -1};
    bool a = live.c[DFC_ARROWS] == 0, c = live.c[DFC_CENTRE] == 0;
    form_disable_fields(a && c ? both : a ? arrows : c ? centre : none);
}
void text_refresh()
{
    // Field 3 is the text offset, needed only with a text position other than 0; field 9 is the
    // spacing, needed only with a space mode other than 0.
    static const int none[] = {-1}, off[] = {3, -1}, gap[] = {9, -1}, both[] = {3, 9, -1};
    bool o = live.c[DFC_TEXT_POS] == 0, g = live.c[DFC_SPACE_MODE] == 0;
    form_disable_fields(o && g ? both : o ? off : g ? gap : none);
}
void format_refresh()
{
    // Mode 0 has no use for the tolerance fields, and mode 1 takes a single value, so only the
    // lower one is disabled. A mode outside 0 to 2 leaves the fields as they are.
    static const int none[] = {-1}, mode0[] = {5, 9, 10, 11, 12, -1}, mode1[] = {10, -1};
    switch (live.c[DFC_TOL_MODE]) {
    case 0: form_disable_fields(mode0); break;
    case 1: form_disable_fields(mode1); break;
    case 2: form_disable_fields(none); break;
    default: break;
    }
}

void arrow_colour() { colour_choose(DFT_ARROW_COL, DFC_ARROW_OWN, 826, 6); }
void line_colour() { colour_choose(DFT_LINE_COL, DFC_LINE_OWN, 827, 12); }
void third_colour() { colour_choose(DFT_THIRD_COL, DFC_THIRD_OWN, 828, 10); }
void font_button()
{
    font_choose(&live.font, 1, 1120);
    form_reload_field(854, 11, top_dialog());
}

void lines_form()
{
    // The hooks go by field number, so those of the top form would fire on unrelated fields here
    // if they were not cleared first.
    form_on_change_reset();
    form_on_refresh_reset();
    form_on_change_set(6, arrow_colour);
    form_on_change_set(12, line_colour);
    form_on_refresh_set(14, lines_refresh);
    form_on_refresh_set(18, lines_refresh);
    form_run(lines_items, 1);
}
void text_form()
{
    form_on_change_reset();
    form_on_refresh_reset();
    form_on_change_set(10, third_colour);
    form_on_change_set(11, font_button);
    form_on_refresh_set(5, text_refresh);
    form_on_refresh_set(8, text_refresh);
    form_run(text_items, 1);
}
void format_form()
{
    form_on_change_reset();
    form_on_refresh_reset();
    form_on_refresh_set(8, format_refresh);
    form_run(format_items, 1);
}

void set_top_hooks();

/* Each sub-form runs over the top form; the top form's hooks come back. */
void open_lines() { lines_form(); set_top_hooks(); }
void open_text() { text_form(); set_top_hooks(); }
void open_format() { format_form(); set_top_hooks(); }

/* The new-style question: a name and a number no style has. */
void new_style_question()
{
    char name[32], number[10] = "";
    // The name is edited in a local copy, so a cancelled or refused question leaves live as it
    // was.
    copy_cut(name, sizeof name, live.name);
    form_item items[] = {{REC_NEW_TITLE, nullptr, nullptr, 0}, {REC_NEW_NAME, nullptr, name, 31},
                         {REC_NEW_NUMBER, nullptr, number, 9}, {0, nullptr, nullptr, 0}};
    form_on_change_reset();
    form_on_refresh_reset();
    int r = form_run(items, 1);
    set_top_hooks();
    if (r == FORM_CANCELLED)
        return;
    long n = std::strtol(number, nullptr, 10);
    // Style numbers are stored as signed 16-bit values, which sets the upper limit. Blank text
    // converts to 0 and is refused as well.
    if (n < 1 || n > 32767 || dim_style_exists((int)n)) {
        msg_error(0, 1116);
        return;
    }
    copy_cut(live.name, sizeof live.name, name);
    std::snprintf(live.number, sizeof live.number, "%ld", n);
    chosen_number = (int)n;
    form_reload_field(REC_NAME, 1, top_dialog());
}

void rename_question()
{
    // Unlike a new style, a rename edits the name in live directly and leaves the number alone.
    form_item items[] = {{REC_NEW_NAME, nullptr, live.name, 31}, {0, nullptr, nullptr, 0}};
    form_on_change_reset();
    form_on_refresh_reset();
    form_run(items, 1);
    set_top_hooks();
    form_reload_field(REC_NAME, 1, top_dialog());
}

/* The name field lists the styles: the chosen one fills every field. */
void name_pick()
{
    int row = 0, column = 0;
    form_view_cell(top_dialog(), &row, &column);
    int n = -1;
    dim_style_choose(row + 1, 35, &n);
    // Comes before the early return so that the top form has its hooks back even when no style was
    // chosen.
    set_top_hooks();
    uint8_t style[DIM_STYLE_SIZE];
    if (n < 0 || style_fetch(n, style) != 0)
        return;
    dim_style_to_form(style, &live);
    if (dialog_mode == 2)
        edit_number = n;
    else
        chosen_number = n;
    reload_all(top_items);
}

void set_top_hooks()
{
    form_on_change_reset();
    form_on_refresh_reset();
    if (dialog_mode != 2)
        form_on_change_set(1, name_pick);
    if (dialog_mode == 0)
        form_on_change_set(2, new_style_question);
    else if (dialog_mode == 1)
        form_on_change_set(2, rename_question);
    form_on_change_set(3, open_lines);
    form_on_change_set(4, open_text);
    form_on_change_set(5, open_format);
}

}  // namespace

int dim_style_dialog(dim_form_block *block, int mode)
{
    edit_number = (int)std::strtol(block->number, nullptr, 10);
    chosen_number = edit_number;
    dialog_mode = mode;
    // The third row serves both purposes: its record decides which button is shown, and a size of
    // 0 in mode 2 leaves it no input.
    top_items[2].record = mode == 1 ? REC_RENAME : REC_NEW;
    top_items[2].size = mode == 2 ? 0 : 5;
    button_text[0] = 0;
    std::memcpy(&live, block, sizeof live);
    set_top_hooks();
    int r = form_run(top_items, 1);
    form_on_change_reset();
    form_on_refresh_reset();
    // The table is static, so the size changed for mode 2 must be put back for the next call.
    top_items[2].size = 5;
    // On cancel the caller's block is untouched, but live still holds whatever was typed.
    if (r == FORM_CANCELLED)
        return -1;
    std::memcpy(block, &live, sizeof live);
    return 0;
}

void dim_form_defaults()
{
    fld_defaults(top_items);
    fld_defaults(lines_items);
    fld_defaults(text_items);
    fld_defaults(format_items);
}

// Loads the form defaults into live and saved as style number 1. With create nonzero it also
// builds the record in status and appends it to the stored styles.
void dim_style_default(int create)
{
    dim_form_clear(&live);
    dim_form_defaults();
    char def[16];
    for (const auto &c : colour_slots) {
        live.c[c.choice] = 0;
        // The three record numbers are those of the colour fields in the forms. A default of -1
        // there means that the colour follows the entity.
        if (fld_default_text(c.slot == DFT_ARROW_COL ? 826 : c.slot == DFT_LINE_COL ? 827 : 828, def, sizeof def) ==
                0 &&
            std::atoi(def) == -1) {
            live.c[c.choice] = 1;
            follows_text(live.t[c.slot]);
        }
    }
    // Choices for which no default was supplied still hold -1 from dim_form_clear and become 0.
    for (auto &c : live.c)
        if (c < 0)
            c = 0;
    std::strcpy(live.number, "1");
    font_spec_default(&live.font, 1120);
    std::memcpy(&saved, &live, sizeof saved);
    if (!create)
        return;
    // dim_style_from_form keeps parts of what it is given, so the previous style's bytes must go
    // first.
    std::memset(status, 0, sizeof status);
    dim_style_from_form(&live, status);
    dim_style_append(status);
}

void dim_attr_reset(int)
{
    auto_text = 0;
    edit_number = 0;
    std::memset(status, 0, sizeof status);
    /* a new design starts with style 1 from the form defaults */
    if (dim_style_any() == 0)
        dim_style_default(1);
    // Asked again because the style may only just have been appended; selecting comes first, as
    // the fetch goes by the current number.
    if (dim_style_any() != 0) {
        dim_style_select(dim_style_first_number());
        dim_style_get(dim_style_current(), status);
    }
}

/* ---- the dimension menu ---- */

namespace {

int make_current_question(int number)
{
    int8_t answer = -1;
    form_item items[] = {{REC_CURRENT, nullptr, &answer, 1}, {0, nullptr, nullptr, 0}};
    fld_defaults(items);
    form_on_change_reset();
    form_on_refresh_reset();
    // Only an answer of 0 makes the style current; cancelling or any other value leaves the
    // selection and status alone.
    if (form_run(items, 1) == FORM_CANCELLED || answer != 0)
        return 0;
    dim_style_select(number);
    dim_style_get(number, status);
    return 1;
}

void new_style_from_template()
{
    int n = (int)std::strtol(saved.number, nullptr, 10);
    uint8_t style[DIM_STYLE_SIZE];
    // The template is the current style as long as the number left in saved still names a style
    // and the current one can be read; otherwise it is the style that dim_style_max gives.
    if (!dim_style_exists(n) || style_fetch(dim_style_current(), style) != 0)
        dim_style_get(dim_style_max(), style);
    std::memcpy(status, style, sizeof status);
    dim_style_to_form(status, &saved);
    if (dim_style_dialog(&saved, 0) != 0)
        return;
    // The number exists when the user picked a listed style or kept the template's own, so this is
    // an edit of that style, not a new one.
    if (dim_style_exists(chosen_number)) {
        uint8_t body[DIM_STYLE_SIZE];
        dim_style_get(chosen_number, body);
        // Applied over the stored record, so numbers not touched in the form keep their full
        // precision.
        dim_style_from_form(&saved, body);
        uint32_t at = dim_style_find(chosen_number);
        if (at) {
            // A style record has a fixed size, so it can be overwritten where it stands.
            ent_put(at, body, DIM_STYLE_SIZE);
            db_set_modified();
        }
        return;
    }
    uint8_t body[DIM_STYLE_SIZE] = {};
    dim_style_from_form(&saved, body);
    // The number settled in the dialog goes in last, overriding what the form text gave.
    wr<int16_t>(body, DS_NUMBER, (int16_t)chosen_number);
    dim_style_append(body);
    make_current_question(chosen_number);
}

int dim_note_cmd() { return note_enter_cmd(); }
int dim_radius_item() { return dim_radial_cmd(3, 2); }
int dim_diameter_item() { return dim_radial_cmd(4, 3); }
int dim_nothing() { return 100; }

// Indexed by menu choice. dim_menu handles choice 8 itself before it looks here, so changing that
// entry alone has no effect.
int (*const dim_items[10])() = {
    dim_linear_cmd, dim_aligned_cmd, dim_radius_item, dim_diameter_item, dim_angular_cmd,
    dim_leader_cmd, dim_note_cmd,    dim_nothing,     dim_nothing,       dim_style_choose_cmd,
};

}  // namespace

int dim_style_choose_cmd()
{
    msg_prompt_text("%s", "");
    // status is refreshed only after a successful choice; otherwise the prompt below still names
    // the old style.
    if (dim_style_choose_cur() == 0)
        dim_style_get(dim_style_current(), status);
    msg_prompt(1001, dim_style_current(), (const char *)status + DS_NAME);
    return 100;
}

int dim_menu()
{
    if (dim_style_count() == 0) {
        dim_style_default(1);
        dim_style_select(rd<int16_t>(status, DS_NUMBER));
    }
    if (style_fetch(dim_style_current(), status) != 0 && dim_style_any() == 0) {
        dim_style_select(dim_style_first_number());
        dim_style_get(dim_style_current(), status);
    }
    int r = 100, i = -1;
    for (;;) {
        char name[33];
        // The name field may fill all 32 bytes without a terminator, so the prompt gets a copy
        // with room for one.
        copy_cut(name, sizeof name, (const char *)status + DS_NAME);
        msg_prompt(1001, dim_style_current(), name);
        // 100 and -1 bring the menu up. Any other result of a command is taken as the next choice,
        // so a command that returns 4 starts item 4 without showing the menu.
        if (r == 100 || r == -1) {
            /* the switch's state, whatever command ran before */
            menu_set_text_msg(10, auto_text ? 1036 : 1035);
            i = menu(808, 0, 0);
        } else {
            i = r;
        }
        if (i == 8) {
            new_style_from_template();
            r = 100;
        } else if (i == 10) {
            auto_text = !auto_text;
            r = 100;
        } else if (i == 31) {
            menu_back();
            break;
        } else if (i == 32) {
            menu_escape();
            break;
        } else if (i >= 0 && i < 10) {
            r = dim_items[i]();
            if (r != 100 && r != -1)
                i = r;
        } else {
            // An unknown choice, including one returned by a command, leads back to the menu.
            r = 100;
        }
    }
    msg_prompt_text("%s", "");
    return 0;
}
