/*
** cont_opt.cpp -- the entry, exit and ramp forms that the summary fields of
** the pocket and contour dialog open, the ramp record of each operation and
** the refresh rule of the chain-cut dialog.
*/
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/form.h"
#include "framework/menu.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"

namespace {

constexpr int SUMMARY = 15;

// The forms edit these copies; feeds_back() hands both on, so both must be loaded before either
// form runs.
int8_t entry_feed_c, exit_feed_c;
// The first index is the result of arc_type(), so a line angle and an arc angle are kept side by
// side while the record holds just the one in use.
char   entry_angle[2][6], exit_angle[2][6];   /* line types, arc types */
int8_t entry_prev, exit_prev;

// Positions in this list matter as much as the record numbers: the change and disable rules
// address fields by index, with 1 the type, 2 and 3 the length, 4 and 5 the angle, 6 and 7 the
// radius. Inserting a row means renumbering those rules.
form_item entry_list[] = {
    {660, nullptr, nullptr, 0},
    {668, nullptr, &cont_entry_type, 1},
    {304, nullptr, cont_entry.len, 5},       {305, nullptr, &cont_entry.len_kind, 1},
    {737, nullptr, cont_entry.angle, 5},     {307, nullptr, &cont_entry.angle_kind, 1},
    {308, nullptr, cont_entry.radius, 5},    {309, nullptr, &cont_entry.radius_kind, 1},
    {348, nullptr, &entry_feed_c, 1},
    {0, nullptr, nullptr, 0},
};
form_item exit_list[] = {
    {661, nullptr, nullptr, 0},
    {672, nullptr, &cont_exit_type, 1},
    {662, nullptr, cont_exit.len, 5},        {663, nullptr, &cont_exit.len_kind, 1},
    {738, nullptr, cont_exit.angle, 5},      {665, nullptr, &cont_exit.angle_kind, 1},
    {666, nullptr, cont_exit.radius, 5},     {667, nullptr, &cont_exit.radius_kind, 1},
    {562, nullptr, &exit_feed_c, 1},
    {0, nullptr, nullptr, 0},
};

cont_ramp_rec ramps[2];                 /* contour, pocket */
char ramp_first[2][2][6];               /* per record: types 0 and 1, type 2 */
char angle_label[FLD_ANGLE_TEXT];
// 1 selects the pocket record and 2 the chain cut's own record from lead_ramp_rec(); other values
// select the contour record.
int  bound = 0;                         /* CONT_OP of the bound record */
int8_t ramp_prev;

form_item contour_ramp_list[] = {
    {670, nullptr, nullptr, 0},              {649, nullptr, &ramps[0].type, 1},
    {654, nullptr, ramps[0].angle, 5},       {678, nullptr, &ramps[0].sub_kind, 1},
    {651, nullptr, ramps[0].v1, 5},          {655, nullptr, &ramps[0].v1_kind, 1},
    {650, nullptr, ramps[0].v2, 5},          {656, nullptr, &ramps[0].v2_kind, 1},
    {653, angle_label, nullptr, 0},          {652, nullptr, &ramps[0].flag, 1},
    {563, nullptr, &ramps[0].feed, 1},       {679, nullptr, ramps[0].v3, 5},
    {739, nullptr, &ramps[0].v3_kind, 1},    {0, nullptr, nullptr, 0},
};
// Rows stand in the same order as in the contour list, because ramp_disable(), ramp_change() and
// the refresh hooks use the same indexes for both.
form_item pocket_ramp_list[] = {
    {670, nullptr, nullptr, 0},              {680, nullptr, &ramps[1].type, 1},
    {681, nullptr, ramps[1].angle, 5},       {682, nullptr, &ramps[1].sub_kind, 1},
    {683, nullptr, ramps[1].v1, 5},          {690, nullptr, &ramps[1].v1_kind, 1},
    {685, nullptr, ramps[1].v2, 5},          {686, nullptr, &ramps[1].v2_kind, 1},
    {653, angle_label, nullptr, 0},          {687, nullptr, &ramps[1].flag, 1},
    {688, nullptr, &ramps[1].feed, 1},       {689, nullptr, ramps[1].v3, 5},
    {740, nullptr, &ramps[1].v3_kind, 1},    {0, nullptr, nullptr, 0},
};

// A byte of 255 marks a choice not yet set and reads as 0, so it can be used as a type or index
// directly.
int uc(uint8_t c) { return c == 255 ? 0 : c; }
int sc(int8_t c) { return c < 0 ? 0 : c; }
int arc_type(int t) { return t == 2 || t == 4; }

/* ---- leads ---- */

struct lead_form {
    form_item *list;
    int8_t    *type;
    int8_t    *prev;
    char     (*angle)[6];
    char      *text;          /* the record's angle text */
    uint32_t   arc_label, line_label;
    int        type_list;
    char      *summary;
};
lead_form entry_f{entry_list, &cont_entry_type, &entry_prev, entry_angle, cont_entry.angle, 306, 737, 668,
                  cont_entry_summary};
lead_form exit_f{exit_list, &cont_exit_type, &exit_prev, exit_angle, cont_exit.angle, 664, 738, 672,
                 cont_exit_summary};
lead_form *running;

void lead_change()
{
    // The text on screen is saved under the previous type before the new type's text overwrites
    // it; the other order would lose the edit. Going from type 1 to 2 stores the text in slot 0,
    // loads slot 1 and switches field 4 to the arc label. Going from 2 to 4 stays in slot 1, so
    // the same text comes back.
    lead_form &f = *running;
    std::memcpy(f.angle[arc_type(*f.prev)], f.text, 6);
    std::memcpy(f.text, f.angle[arc_type(sc(*f.type))], 6);
    *f.prev = (int8_t)sc(*f.type);
    f.list[4].record = arc_type(*f.prev) ? f.arc_label : f.line_label;
    form_reload_field((int)f.list[4].record, 4, form_view_count());
}

void lead_refresh()
{
    // Type 0 leaves just the type and feed open, a line type closes the radius pair, and an arc
    // type closes the length pair. Each list ends in -1.
    static const int none[] = {2, 3, 4, 5, 6, 7, -1}, line[] = {6, 7, -1}, arc[] = {2, 3, -1};
    int t = sc(*running->type);
    form_disable_fields(t == 0 ? none : arc_type(t) ? arc : line);
}

int lead_run(lead_form *f)
{
    int t = sc(*f->type);
    *f->prev = (int8_t)t;
    f->list[4].record = arc_type(t) ? f->arc_label : f->line_label;
    std::memcpy(f->text, f->angle[arc_type(t)], 6);
    // Both hooks dereference this pointer without a check, so it is set before the form runs and
    // cleared after the hooks are reset.
    running = f;
    form_on_change_set(1, lead_change);
    form_on_refresh_set(1, lead_refresh);
    int rc = form_run(f->list, 1);
    form_on_change_reset();
    form_on_refresh_reset();
    running = nullptr;
    // The edited text goes back to the slot of the final type, since the next opening loads the
    // record from that slot and would otherwise bring back the old angle.
    std::memcpy(f->angle[arc_type(sc(*f->type))], f->text, 6);
    lead_list_summary(f->summary, SUMMARY, f->type_list, sc(*f->type), 5);
    return rc == FORM_CANCELLED ? 27 : 0;
}

/* ---- ramps ---- */

form_item *ramp_list() { return bound == 1 ? pocket_ramp_list : contour_ramp_list; }
cont_ramp_rec &ramp() { return ramps[bound == 1 ? 1 : 0]; }
int first_slot(int type) { return type == 2 ? 1 : 0; }
uint32_t first_label(int type)
{
    if (bound == 1)
        return type == 2 ? 684 : 683;
    return type == 2 ? 658 : 651;
}

// Passed to fld_angle_text() as a function, so the side roughing step is read from the dialog when
// it is called.
double rough_step() { return cut_text_value(cont_dlg.side_rough); }

void ramp_angle_label()
{
    cont_ramp_rec &r = ramp();
    // The pairs start zeroed because strnlen() leaves the terminator out of the copy; the zero
    // bytes end the text.
    fld_unit_pair p[2] = {};
    std::memcpy(p[0].number, r.v1, strnlen(r.v1, sizeof r.v1 - 1));
    p[0].code = r.v1_kind;
    std::memcpy(p[1].number, r.v2, strnlen(r.v2, sizeof r.v2 - 1));
    p[1].code = r.v2_kind;
    fld_angle_text(angle_label, p, uc(r.type), rough_step);
}

void ramp_disable()
{
    const cont_ramp_rec &r = ramp();
    int t = uc(r.type), list[16], n = 0;
    // The longest case adds ten indexes, which with the closing -1 fits the 16 entries.
    auto add = [&](std::initializer_list<int> f) {
        for (int i : f)
            list[n++] = i;
    };
    if (t == 0)
        add({2, 3, 4, 5, 6, 7, 8, 9, 11, 12});
    else if (bound == 1)
        add(t == 1 ? std::initializer_list<int>{11, 12} : std::initializer_list<int>{2, 3, 11, 12});
    else if (uc(r.sub_kind) != 2)
        add({11, 12});
    else
        add({2, 9});
    list[n] = -1;
    form_disable_fields(list);
}

// Same swap as for the lead angle, but on the first value: type 2 has its own slot and label,
// while types 0 and 1 share the other. A pocket going from type 1 to 2 saves v1 in slot 0, loads
// slot 1 and relabels field 4 from 683 to 684.
void ramp_change()
{
    cont_ramp_rec &r = ramp();
    int k = bound == 1 ? 1 : 0;
    std::memcpy(ramp_first[k][first_slot(ramp_prev)], r.v1, 6);
    std::memcpy(r.v1, ramp_first[k][first_slot(uc(r.type))], 6);
    ramp_prev = (int8_t)uc(r.type);
    ramp_list()[4].record = first_label(ramp_prev);
    form_reload_field((int)ramp_list()[4].record, 4, form_view_count());
}

void ramp_label_refresh()
{
    ramp_angle_label();
    // Index 8 is the label row that both ramp lists point at angle_label.
    form_set_label(angle_label, 8, (int)std::strlen(angle_label), form_view_count());
}

void ramp_refresh()
{
    ramp_disable();
    ramp_label_refresh();
}

}  // namespace

/* The feed choices live with the lead geometry; the forms edit copies. */
static void feeds_back()
{
    cont_entry_feed_set(entry_feed_c);
    cont_exit_feed_set(exit_feed_c);
}

static int lead_form_of(lead_form *f)
{
    entry_feed_c = (int8_t)cont_entry_feed();
    exit_feed_c = (int8_t)cont_exit_feed();
    int rc = lead_run(f);
    feeds_back();
    return rc;
}

int cont_entry_form() { return lead_form_of(&entry_f); }
int cont_exit_form() { return lead_form_of(&exit_f); }

int cont_ramp_form()
{
    // Works on the record chosen by the last cont_ramp_bind(), which therefore has to come first
    // when the operation changes.
    cont_ramp_rec &r = ramp();
    int k = bound == 1 ? 1 : 0;
    ramp_prev = (int8_t)uc(r.type);
    form_item *list = ramp_list();
    list[4].record = first_label(ramp_prev);
    std::memcpy(r.v1, ramp_first[k][first_slot(ramp_prev)], 6);
    ramp_angle_label();
    form_on_change_set(1, ramp_change);
    form_on_refresh_set(1, ramp_refresh);
    // Field 3 is the sub kind, which decides what a contour ramp disables but does not enter the
    // angle label, so the label is left alone here.
    form_on_refresh_set(3, ramp_disable);
    // Fields 4 to 7 are the two values and their unit kinds, the inputs of the angle label, so a
    // refresh of any of them rebuilds it.
    for (int i = 4; i <= 7; i++)
        form_on_refresh_set(i, ramp_label_refresh);
    int rc = form_run(list, 1);
    form_on_change_reset();
    form_on_refresh_reset();
    // Keeps the slot in step with the record; the next opening copies the slot over v1.
    std::memcpy(ramp_first[k][first_slot(uc(r.type))], r.v1, 6);
    lead_list_summary(cont_ramp_summary, SUMMARY, bound == 1 ? 680 : 649, uc(r.type), 3);
    return rc == FORM_CANCELLED ? 27 : 0;
}

void cont_ramp_bind()
{
    bound = cont_op_mode();
    if (bound == 2) {
        /* the chain cut's ramp is the stream's ramp form */
        return;
    }
    // Binding a pocket resets its sub kind to 0 each time, so a choice made in an earlier form
    // does not carry over.
    if (bound == 1)
        ramps[1].sub_kind = 0;
    lead_list_summary(cont_ramp_summary, SUMMARY, bound == 1 ? 680 : 649, uc(ramp().type), 3);
}

// The getters below go through this record, so after binding a chain cut they report the stream's
// ramp instead of one of the two held here.
const cont_ramp_rec *cont_ramp_bound() { return bound == 2 ? lead_ramp_rec() : &ramp(); }
int    cont_ramp_type() { return uc(cont_ramp_bound()->type); }
// The text is in degrees and the result in radians: a value of 90 gives about 1.571.
double cont_ramp_angle() { return cut_text_value(cont_ramp_bound()->angle) * M_PI / 180.0; }
int    cont_ramp_flag() { return uc(cont_ramp_bound()->flag); }
int    cont_ramp_feed() { return uc(cont_ramp_bound()->feed); }
int    cont_ramp_kind() { return uc(cont_ramp_bound()->sub_kind); }

// Works back from the summary texts to the types, the reverse of lead_list_summary(). A chain cut
// skips the ramp, since its record is not one of the two here.
void cont_opt_from_texts()
{
    cont_entry_type = (int8_t)lead_list_type(cont_entry_summary, SUMMARY, 668, 5);
    cont_exit_type = (int8_t)lead_list_type(cont_exit_summary, SUMMARY, 672, 5);
    if (bound != 2)
        ramp().type = (uint8_t)lead_list_type(cont_ramp_summary, SUMMARY, bound == 1 ? 680 : 649, 3);
    lead_from_texts();
}

void cont_opt_defaults()
{
    fld_defaults(entry_list);
    fld_defaults(exit_list);
    fld_units_register(entry_list);
    fld_units_register(exit_list);
    // The form lists hold one angle row each, so a temporary list fills both slots of each lead
    // under their own record numbers. The slot matching the default type is then copied into the
    // record.
    form_item angles[] = {{737, nullptr, entry_angle[0], 5}, {306, nullptr, entry_angle[1], 5},
                          {738, nullptr, exit_angle[0], 5},  {664, nullptr, exit_angle[1], 5},
                          {0, nullptr, nullptr, 0}};
    fld_defaults(angles);
    std::memcpy(cont_entry.angle, entry_angle[arc_type(sc(cont_entry_type))], 6);
    std::memcpy(cont_exit.angle, exit_angle[arc_type(sc(cont_exit_type))], 6);
    // Must follow the defaults of the two lists, whose feed rows point at the copies passed on
    // here.
    feeds_back();
    lead_list_summary(cont_entry_summary, SUMMARY, 668, sc(cont_entry_type), 5);
    lead_list_summary(cont_exit_summary, SUMMARY, 672, sc(cont_exit_type), 5);
    for (cont_ramp_rec &r : ramps) {
        std::memset(&r, 0, sizeof r);
        // 255 reads as 0 through uc(), so a choice that gets no default behaves as type or kind 0.
        r.v1_kind = r.v2_kind = r.sub_kind = r.v3_kind = r.type = r.flag = r.feed = 255;
    }
    fld_defaults(contour_ramp_list);
    fld_defaults(pocket_ramp_list);
    form_item firsts[] = {{651, nullptr, ramp_first[0][0], 5}, {658, nullptr, ramp_first[0][1], 5},
                          {683, nullptr, ramp_first[1][0], 5}, {684, nullptr, ramp_first[1][1], 5},
                          {0, nullptr, nullptr, 0}};
    fld_defaults(firsts);
    // Done after both the types and the slots have their defaults, because the type picks the
    // slot.
    for (int k = 0; k < 2; k++)
        std::memcpy(ramps[k].v1, ramp_first[k][first_slot(uc(ramps[k].type))], 6);
    bound = 0;
    lead_list_summary(cont_ramp_summary, SUMMARY, 649, uc(ramps[0].type), 3);
}

void cont_chain_form_refresh()
{
    int list[3], n = 0;
    int in = lead_in_type(), out = lead_out_type();
    auto leads = [](int t) { return t == 1 || t == 3 || t == 4; };
    // Field 14 stays open when there is a ramp whose flag is 0, or when either lead is of type 1,
    // 3 or 4. With no ramp, lead-in 2 and lead-out 0 it is disabled; changing the lead-in to 3
    // opens it.
    if (!((lead_ramp_type() != 0 && lead_ramp_flag() == 0) || leads(in) || leads(out)))
        list[n++] = 14;
    // At most two indexes are added, so the three entries leave room for the closing -1.
    if (cont_toolpos != 1)
        list[n++] = 6;
    list[n] = -1;
    form_disable_fields(list);
}
