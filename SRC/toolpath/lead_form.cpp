/*
** lead_form.cpp -- the lead-in, lead-out and ramp forms of the tool-path
** stream: their values, the summaries the cut-parameter form shows, and the
** accessors through which the stream set-up and the operations read them.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/form.h"
#include "framework/menu.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"

namespace {

// One side's form values, edited in place by the forms: choices as bytes, where -1 means not
// chosen yet, and numbers as typed text, seven characters and the terminator. The text becomes a
// number only when an accessor reads it.
struct lead_side {
    int8_t type, option;
    char   len[8], v2[8], v3[8];
    int8_t option2;
};
lead_side lin{-1, -1, "", "", "", -1}, lout{-1, -1, "", "", "", -1};
cont_ramp_rec ramp;                 /* the third value is not shown here */
char ramp_first[2][8];              /* first value of types 0 and 1, of type 2 */
// 0 makes lead_ramp_form show records 714 and 715 for the two unit fields instead of 696 and 698.
int  label_mode = 1;
char angle_label[FLD_ANGLE_TEXT];

constexpr int SUMMARY = 13;

// Order matters: lead_refresh disables entries by their position, counted from 0, so entry 1 is
// the type and 4 to 6 are record 691 with the second and third values. out_list must keep the same
// layout.
form_item in_list[] = {
    {676, nullptr, nullptr, 0}, {356, nullptr, &lin.type, 1}, {529, nullptr, &lin.option, 1},
    {113, nullptr, lin.len, 7}, {691, nullptr, nullptr, 0},  {535, nullptr, lin.v2, 7},
    {537, nullptr, lin.v3, 7},  {531, nullptr, &lin.option2, 1}, {0, nullptr, nullptr, 0},
};
form_item out_list[] = {
    {677, nullptr, nullptr, 0}, {357, nullptr, &lout.type, 1}, {534, nullptr, &lout.option, 1},
    {114, nullptr, lout.len, 7}, {691, nullptr, nullptr, 0},  {536, nullptr, lout.v2, 7},
    {538, nullptr, lout.v3, 7},  {532, nullptr, &lout.option2, 1}, {0, nullptr, nullptr, 0},
};
// Positions are used by number here too: 4 to 7 are the values and their units, 8 is the computed
// angle label. lead_ramp_form replaces the records of 4, 5 and 7.
form_item ramp_list[] = {
    {670, nullptr, nullptr, 0},          {692, nullptr, &ramp.type, 1},
    {693, nullptr, ramp.angle, 5},       {694, nullptr, &ramp.sub_kind, 1},
    {695, nullptr, ramp.v1, 5},          {696, nullptr, &ramp.v1_kind, 1},
    {697, nullptr, ramp.v2, 5},          {698, nullptr, &ramp.v2_kind, 1},
    {653, angle_label, nullptr, 0},      {699, nullptr, &ramp.flag, 1},
    {700, nullptr, &ramp.feed, 1},       {0, nullptr, nullptr, 0},
};

int choice(int8_t c) { return c < 0 ? 0 : c; }
int uchoice(uint8_t c) { return c == 255 ? 0 : c; }

/* The entries of a type field's choice picture ("m'A|B|C'"), 16 apart. */
int choices_of(char *slots, int count, int n)
{
    fld_rec r;
    if (fld_read(n, &r) != 0)
        return 0;
    const char *p = std::strchr(r.picture, '\'');
    if (!p)
        return 0;
    p++;
    int k = 0;
    while (k < count && *p && *p != '\'') {
        int len = 0;
        while (p[len] && p[len] != '|' && p[len] != '\'')
            len++;
        // An entry keeps 15 characters, but p moves on by its full length. An empty entry still
        // takes a slot, so A||C gives three and C stays type 2.
        std::snprintf(slots + 16 * k, 16, "%.*s", len < 15 ? len : 15, p);
        k++;
        p += len;
        if (*p == '|')
            p++;
    }
    return k;
}

void lead_refresh(const lead_side *v)
{
    static const int none[] = {2, 3, 4, 5, 6, 7, -1}, part[] = {4, 5, 6, -1}, all[] = {-1};
    // Type 0 leaves just the type field open; types 1, 2 and 5 lose the second and third values;
    // the others keep all fields.
    int t = choice(v->type);
    form_disable_fields(t == 0 ? none : (t == 1 || t == 2 || t == 5) ? part : all);
}
void in_refresh() { lead_refresh(&lin); }
void out_refresh() { lead_refresh(&lout); }

int lead_form_run(form_item *list, void (*refresh)(), int n, const lead_side *v, char *sum)
{
    form_on_refresh_set(1, refresh);
    int rc = form_run(list, 1);
    // Rewritten after a cancel too, from what the type holds by then. The refresh callbacks are
    // reset so that they do not stay set for the next form.
    lead_list_summary(sum, SUMMARY, n, choice(v->type), 6);
    form_on_refresh_reset();
    return rc == FORM_CANCELLED ? 27 : 0;
}

/* The first value is kept per type: types 0 and 1 share one, type 2 its own. */
int first_slot(int type) { return type == 2 ? 1 : 0; }
// The type that ramp.v1 currently belongs to; ramp_change needs it because ramp.type already holds
// the new choice.
int8_t ramp_prev_type;

void angle_update()
{
    fld_unit_pair p[2] = {};
    std::snprintf(p[0].number, sizeof p[0].number, "%s", ramp.v1);
    p[0].code = ramp.v1_kind;
    std::snprintf(p[1].number, sizeof p[1].number, "%s", ramp.v2);
    p[1].code = ramp.v2_kind;
    fld_angle_text(angle_label, p, uchoice(ramp.type), nc_stepover);
    form_set_label(angle_label, 8, (int)std::strlen(angle_label), form_view_count());
}

void ramp_change()
{
    // Save before load: going from type 1 to 2 puts v1 in slot 0, then takes slot 1. From 0 to 1
    // the same slot is written and read back, so the value stays.
    std::snprintf(ramp_first[first_slot(ramp_prev_type)], sizeof ramp_first[0], "%s", ramp.v1);
    std::snprintf(ramp.v1, sizeof ramp.v1, "%s", ramp_first[first_slot(uchoice(ramp.type))]);
    ramp_prev_type = (int8_t)uchoice(ramp.type);
    form_reload_field(uchoice(ramp.type) == 2 ? 701 : 695, 4, form_view_count());
}

void ramp_refresh()
{
    // Entry 10, the feed choice, is not in the list and stays open even for type 0.
    static const int none[] = {2, 3, 4, 5, 6, 7, 8, 9, -1}, all[] = {-1};
    form_disable_fields(uchoice(ramp.type) == 0 ? none : all);
    angle_update();
}

} // namespace

/* The summary of a type: its entry of the type list. */
void lead_list_summary(char *out, int width, int n, int type, int count)
{
    // There is room for eight entries, so count must not exceed 8.
    char slots[8 * 16] = {};
    int k = choices_of(slots, count, n);
    out[0] = '\0';
    if (type >= 0 && type < k)
        std::snprintf(out, width + 1, "%s", slots + 16 * type);
}

int lead_list_type(const char *text, int width, int n, int count)
{
    char slots[8 * 16] = {};
    int k = choices_of(slots, count, n);
    char t[16];
    std::snprintf(t, sizeof t, "%s", text);
    // Summaries are cut to width, so only that many characters are compared; of two entries alike
    // that far the first wins.
    for (int i = 0; i < k; i++)
        if (std::strncmp(slots + 16 * i, t, (size_t)width) == 0)
            return i;
    return 0;
}

void lead_form_get(lead_settings *out)
{
    *out = {};
    out->in_type = choice(lin.type);
    // option is bit 0 and option2 bit 1: 1 and 1 give 3, 0 and 1 give 2, and an unset choice adds
    // nothing.
    out->in_options = choice(lin.option) | choice(lin.option2) << 1;
    out->in_len = cut_text_value(lin.len);
    out->in_a = cut_text_value(lin.v2);
    out->in_b = cut_text_value(lin.v3);
    out->out_type = choice(lout.type);
    out->out_options = choice(lout.option) | choice(lout.option2) << 1;
    out->out_len = cut_text_value(lout.len);
    out->out_a = cut_text_value(lout.v2);
    out->out_b = cut_text_value(lout.v3);
    /* The options are the horizontal and the reversed-axis bits; the ramp's
    ** feed choice is the plunge's, the leads are fed. */
    out->kind_plunge = uchoice(ramp.feed);
    out->kind_lead_in = 1;
    out->kind_lead_out = 1;
}

void lead_form_defaults()
{
    fld_defaults(in_list);
    fld_defaults(out_list);
    lead_list_summary(cut_params.lead_text[0], SUMMARY, 356, choice(lin.type), 6);
    lead_list_summary(cut_params.lead_text[1], SUMMARY, 357, choice(lout.type), 6);
    std::memset(&ramp, 0, sizeof ramp);
    // Marks the choices unset before the defaults are read; v3_kind is not in ramp_list and keeps
    // 255.
    ramp.v1_kind = ramp.v2_kind = ramp.sub_kind = ramp.v3_kind = ramp.type = ramp.flag = ramp.feed = 255;
    fld_defaults(ramp_list);
    // ramp_list holds one first-value record at a time, so both defaults are read here, and v1 is
    // then taken from the slot of the default type.
    form_item first[] = {{695, nullptr, ramp_first[0], 5}, {701, nullptr, ramp_first[1], 5}, {0, nullptr, nullptr, 0}};
    fld_defaults(first);
    std::snprintf(ramp.v1, sizeof ramp.v1, "%s", ramp_first[first_slot(uchoice(ramp.type))]);
    ramp_prev_type = (int8_t)uchoice(ramp.type);
    ramp.flag = 0;
    fld_unit_pair p[2] = {};
    std::snprintf(p[0].number, sizeof p[0].number, "%s", ramp.v1);
    p[0].code = ramp.v1_kind;
    std::snprintf(p[1].number, sizeof p[1].number, "%s", ramp.v2);
    p[1].code = ramp.v2_kind;
    fld_angle_text(angle_label, p, uchoice(ramp.type), nc_stepover);
    lead_list_summary(cut_params.lead_text[2], SUMMARY, 649, uchoice(ramp.type), 3);
}

void lead_from_texts()
{
    lin.type = (int8_t)lead_list_type(cut_params.lead_text[0], SUMMARY, 356, 6);
    lout.type = (int8_t)lead_list_type(cut_params.lead_text[1], SUMMARY, 357, 6);
    ramp.type = (uint8_t)lead_list_type(cut_params.lead_text[2], SUMMARY, 649, 3);
}

int lead_in_form() { return lead_form_run(in_list, in_refresh, 356, &lin, cut_params.lead_text[0]); }
int lead_out_form() { return lead_form_run(out_list, out_refresh, 357, &lout, cut_params.lead_text[1]); }

int lead_ramp_form()
{
    int t = uchoice(ramp.type);
    // Chosen at each opening, as the type may have changed since through lead_from_texts or
    // lead_form_defaults.
    ramp_list[4].record = t == 2 ? 701 : 695;
    ramp_list[5].record = label_mode == 0 ? 714 : 696;
    ramp_list[7].record = label_mode == 0 ? 715 : 698;
    ramp_prev_type = (int8_t)t;
    form_on_change_set(1, ramp_change);
    form_on_refresh_set(1, ramp_refresh);
    for (int i = 4; i <= 7; i++)
        form_on_refresh_set(i, angle_update);
    int rc = form_run(ramp_list, 1);
    // ramp_change files v1 only when the type changes, so the last edit is filed here.
    std::snprintf(ramp_first[first_slot(uchoice(ramp.type))], sizeof ramp_first[0], "%s", ramp.v1);
    lead_list_summary(cut_params.lead_text[2], SUMMARY, 649, uchoice(ramp.type), 3);
    form_on_change_reset();
    form_on_refresh_reset();
    return rc == FORM_CANCELLED ? 27 : 0;
}

double lead_in_length() { return cut_text_value(lin.len); }
// Returned raw, so -1 comes through while nothing is chosen; lead_form_get gives 0 instead.
int    lead_in_type() { return lin.type; }
int    lead_in_option() { return lin.option; }
double lead_in_value2() { return cut_text_value(lin.v2); }
double lead_in_value3() { return cut_text_value(lin.v3); }
int    lead_in_option2() { return lin.option2; }
double lead_out_length() { return cut_text_value(lout.len); }
int    lead_out_type() { return lout.type; }
int    lead_out_option() { return lout.option; }
double lead_out_value2() { return cut_text_value(lout.v2); }
double lead_out_value3() { return cut_text_value(lout.v3); }
int    lead_out_option2() { return lout.option2; }
int    lead_ramp_type() { return uchoice(ramp.type); }
double lead_angle_rad() { return cut_text_value(ramp.angle) * M_PI / 180.0; }
int    lead_ramp_flag() { return uchoice(ramp.flag); }
double lead_ramp_value1() { return cut_text_value(ramp.v1) * fld_unit_factor(ramp.v1_kind, nc_stepover); }
double lead_ramp_value2() { return cut_text_value(ramp.v2) * fld_unit_factor(ramp.v2_kind, nc_stepover); }
void   lead_ramp_label_mode_set(int mode) { label_mode = mode; }
int    lead_ramp_kind() { return uchoice(ramp.sub_kind); }
int    lead_ramp_sub_kind() { return uchoice(ramp.sub_kind); }
int    lead_ramp_feed() { return uchoice(ramp.feed); }

// The live record, not a copy: later edits in the form show through the pointer.
const cont_ramp_rec *lead_ramp_rec() { return &ramp; }
