/*
** lead_form_test.cpp -- the stream's lead-in, lead-out and ramp forms and
** the entry, exit and ramp forms of pocket and contour, over the real form
** view: the summaries and the types derived from them, the values the
** stream set-up reads, the fields each type leaves editable (read from the
** open dialog), the alternative unit labels, the remembered first ramp
** value and the lead angle text kept per line and arc types.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <set>
#include <vector>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/menu/ui.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"

namespace {

std::string shot(const char *name) { return std::string(std::getenv("QX_BIN_DIR")) + "/../tests/" + name; }

void set_text(char *dst, const char *s) { std::snprintf(dst, 16, "%s", s); }

/* The open dialog as each key finds it (before the key is handled): every
** field's record, label, flags and value text or choice. */
struct field_seen {
    uint32_t    record;
    std::string label;
    bool        disabled;
    std::string text;
    int         choice;
    int         row = 0, column = 0, width = 0;
};
std::vector<std::vector<field_seen>> seen;

int on_key(event *)
{
    dialog *d = form_view_at(form_view_count());
    if (!d)
        return 0;
    std::vector<field_seen> v;
    for (int i = 0; i < d->count; i++) {
        const form_field &f = d->fields[i];
        field_seen x{f.record, f.label ? std::string(f.label, f.label_len) : "", (f.flags & FLD_DISABLED) != 0, "", -1};
        x.row = f.row;
        x.column = f.column;
        x.width = (int)f.label_width;
        if (f.value && f.size == 1)
            x.choice = *static_cast<const int8_t *>(f.value);
        else if (f.value)
            x.text = static_cast<const char *>(f.value);
        v.push_back(x);
    }
    seen.push_back(v);
    return 0;
}

/* Runs a form under a script, seeing the dialog at every key. */
int run_seeing(int (*form)(), const char *script)
{
    seen.clear();
    hook_add(EVT_KEY, HOOK_ALWAYS, on_key);
    ui_script(script);
    int rc = form();
    hook_remove(EVT_KEY, HOOK_ALWAYS, on_key);
    return rc;
}

std::set<int> disabled_of(const std::vector<field_seen> &v)
{
    std::set<int> s;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].disabled)
            s.insert((int)i);
    return s;
}

} // namespace

TEST_F(Ui, LeadDefaultsSummariesAndTypes)
{
    lead_form_defaults();
    /* The menu file's first entries: no leads, no ramp. */
    EXPECT_STREQ(cut_params.lead_text[0], "None");
    EXPECT_STREQ(cut_params.lead_text[1], "None");
    EXPECT_STREQ(cut_params.lead_text[2], "None");
    EXPECT_EQ(lead_in_type(), 0);
    EXPECT_NEAR(lead_in_length(), 0.1, 1e-12);
    EXPECT_EQ(lead_ramp_type(), 0);
    EXPECT_EQ(lead_ramp_flag(), 0);

    struct C {
        const char *in, *out, *ramp;
        int tin, tout, tramp;
    } cases[] = {
        /* 0 */ {"Backward", "Forward", "Helix", 2, 2, 2},
        /* 1 */ {"Angled vector", "Fixed vector", "Zig-zag", 3, 4, 1},
        /* 2: a text that names no entry reads as the first */
        {"Sideways", "None", "Spiral", 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        set_text(cut_params.lead_text[0], cases[i].in);
        set_text(cut_params.lead_text[1], cases[i].out);
        set_text(cut_params.lead_text[2], cases[i].ramp);
        lead_from_texts();
        EXPECT_EQ(lead_in_type(), cases[i].tin) << i;
        EXPECT_EQ(lead_out_type(), cases[i].tout) << i;
        EXPECT_EQ(lead_ramp_type(), cases[i].tramp) << i;
        lead_settings l;
        lead_form_get(&l);
        EXPECT_EQ(l.in_type, cases[i].tin) << i;
        EXPECT_EQ(l.out_type, cases[i].tout) << i;
    }
}

/* Accepting the lead-in form sets the summary of the chosen type; the form
** shows only what the type uses. */
TEST_F(Ui, LeadInFormByType)
{
    lead_form_defaults();
    struct C {
        const char *type, *name;
    } cases[] = {
        {"None", "lead_in_none.png"},
        {"Tool axis", "lead_in_axis.png"},
        {"Angled vector", "lead_in_vector.png"},
    };
    for (const C &c : cases) {
        set_text(cut_params.lead_text[0], c.type);
        lead_from_texts();
        ui_script(("screenshot " + shot(c.name) + "\nkey return\n").c_str());
        EXPECT_EQ(lead_in_form(), 0);
        EXPECT_STREQ(cut_params.lead_text[0], c.type);
    }
    /* Cancelled: 27, the summary stays. */
    ui_script("key escape\n");
    EXPECT_EQ(lead_in_form(), 27);
    EXPECT_STREQ(cut_params.lead_text[0], "Angled vector");
}

TEST_F(Ui, RampFormLabelsAndValues)
{
    lead_form_defaults();
    set_text(cut_params.lead_text[2], "Helix");
    lead_from_texts();
    lead_ramp_label_mode_set(0);
    ui_script(("screenshot " + shot("ramp_helix_alt.png") + "\nkey return\n").c_str());
    EXPECT_EQ(lead_ramp_form(), 0);
    lead_ramp_label_mode_set(1);
    EXPECT_STREQ(cut_params.lead_text[2], "Helix");
    EXPECT_EQ(lead_ramp_type(), 2);
    /* The helix keeps its own first value (diameter default .5 inch). */
    EXPECT_NEAR(lead_ramp_value1(), 0.5, 1e-12);
    EXPECT_NEAR(lead_ramp_value2(), 0.05, 1e-12);
}

/* The fields each lead type leaves editable, as the open dialog shows them:
** the contour's entry and exit forms (type, length, its kind, angle, its
** kind, radius, its kind, feed) keep only the type and the feed for type 0,
** drop the radius for the line types and the length for the arc types; the
** stream's lead-in form keeps only the type for type 0, drops the angle
** values for types 1, 2 and 5 and shows everything for types 3 and 4. */
TEST_F(Ui, LeadFormsEnableTheFieldsOfTheType)
{
    cont_opt_defaults();
    lead_form_defaults();
    struct {
        int n;
        int (*form)();
        int8_t *type;
        int8_t value;
        std::set<int> off;
    } rows[] = {
        {1, cont_entry_form, &cont_entry_type, 0, {2, 3, 4, 5, 6, 7}},
        {2, cont_entry_form, &cont_entry_type, 1, {6, 7}},
        {3, cont_entry_form, &cont_entry_type, 4, {2, 3}},
        {4, cont_exit_form, &cont_exit_type, 0, {2, 3, 4, 5, 6, 7}},
        {5, cont_exit_form, &cont_exit_type, 2, {2, 3}},
        {6, cont_exit_form, &cont_exit_type, 3, {6, 7}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.n);
        *r.type = r.value;
        ASSERT_EQ(run_seeing(r.form, "key return\n"), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(disabled_of(seen[0]), r.off);
        EXPECT_EQ(seen[0][1].choice, r.value);
    }
    cont_entry_type = cont_exit_type = 0;

    struct {
        int n;
        const char *type;
        std::set<int> off;
    } in_rows[] = {
        {1, "None", {2, 3, 4, 5, 6, 7}},
        {2, "Tool axis", {4, 5, 6}},
        {3, "Angled vector", {}},
        {4, "Fixed vector", {}},
    };
    for (const auto &r : in_rows) {
        SCOPED_TRACE(r.n);
        set_text(cut_params.lead_text[0], r.type);
        lead_from_texts();
        ASSERT_EQ(run_seeing(lead_in_form, "key return\n"), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(disabled_of(seen[0]), r.off);
    }
}

/* The angle text of a contour lead is kept per group of types: a line
** angle typed in the form, the type switched from line to arc (the arc's
** own text and label) and back to a line, comes back; so does the arc's
** text when the form opens again on an arc type. */
TEST_F(Ui, ContourLeadAngleIsKeptForLinesAndArcs)
{
    cont_opt_defaults();
    cont_entry_type = 1;
    /* to the angle (type, length, its kind, angle), type 30, back up to the
    ** type, then line -> arc -> line */
    ASSERT_EQ(run_seeing(cont_entry_form, "key tab\nkey tab\nkey tab\ntext 30\n"
                                          "key up\nkey up\nkey up\nkey space\nkey space\nkey return\n"),
              0);
    ASSERT_EQ(seen.size(), 11u);      /* the text is two keys */
    struct {
        size_t key;             /* the dialog as this key found it */
        int type;
        const char *angle, *label;
        uint32_t record;
    } rows[] = {
        {0, 1, "0", "Angle (degrees): ", 737},
        {9, 2, "90", "Arc angle:       ", 306},
        {10, 3, "30", "Angle (degrees): ", 737},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.key);
        const std::vector<field_seen> &v = seen[r.key];
        EXPECT_EQ(v[1].choice, r.type);
        EXPECT_EQ(v[4].text, r.angle);
        EXPECT_EQ(v[4].label, r.label);
        EXPECT_EQ(v[4].record, r.record);
    }
    EXPECT_EQ(cont_entry_type, 3);
    EXPECT_STREQ(cont_entry.angle, "30");
    EXPECT_STREQ(cont_entry_summary, "Line");
    /* opened again on an arc type: the arc's text; back to a line: 30 */
    cont_entry_type = 2;
    ASSERT_EQ(run_seeing(cont_entry_form, "key space\nkey return\n"), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0][4].text, "90");
    EXPECT_EQ(seen[1][4].text, "30");
    EXPECT_STREQ(cont_entry.angle, "30");
    cont_entry_type = 0;
}

/* The fields each ramp form disables, by operation, type and sub-kind
** (type, angle, sub-kind, first value, its kind, second value, its kind,
** angle label, flag, feed, third value, its kind): type 0 everything but
** the type and the feed; a pocket's zig-zag the third value, its helix the
** angle and sub-kind as well (a pocket's helix is never aimed at a point);
** the contour the third value unless the sub-kind aims at a point, which
** drops the angle and the flag instead. The stream's ramp form has no third
** value and disables only for type 0. */
TEST_F(Ui, RampFormsEnableTheFieldsOfTheTypeAndKind)
{
    cont_opt_defaults();
    lead_form_defaults();
    struct {
        int n;
        int op;                 /* 0 contour, 1 pocket, 2 the stream's form */
        uint8_t type, sub;
        std::set<int> off;
    } rows[] = {
        {1, 0, 0, 0, {2, 3, 4, 5, 6, 7, 8, 9, 11, 12}},
        {2, 0, 1, 0, {11, 12}},
        {3, 0, 2, 1, {11, 12}},
        {4, 0, 2, 2, {2, 9}},
        {5, 1, 0, 0, {2, 3, 4, 5, 6, 7, 8, 9, 11, 12}},
        {6, 1, 1, 0, {11, 12}},
        {7, 1, 2, 0, {2, 3, 11, 12}},
        {8, 2, 0, 0, {2, 3, 4, 5, 6, 7, 8, 9}},
        {9, 2, 2, 0, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.n);
        cont_op_mode_set(r.op);
        cont_ramp_bind();
        cont_ramp_rec &ramp = const_cast<cont_ramp_rec &>(r.op == 2 ? *lead_ramp_rec() : *cont_ramp_bound());
        ramp.type = r.type;
        ramp.sub_kind = r.sub;
        ASSERT_EQ(run_seeing(r.op == 2 ? lead_ramp_form : cont_ramp_form, "key return\n"), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(disabled_of(seen[0]), r.off);
        ramp.type = 0;
    }
    cont_op_mode_set(0);
    cont_ramp_bind();
}

/* The labelling mode of the stream's ramp form: 0 shows the unit kinds
** through records 714 and 715, 1 (the default) through 696 and 698, each
** with its own label. */
TEST_F(Ui, RampFormLabellingMode)
{
    lead_form_defaults();
    struct {
        int mode;
        uint32_t first, second;
        const char *first_label, *second_label;
    } rows[] = {
        {0, 714, 715, "Length as:       ", "Depth as:        "},
        {1, 696, 698, "Length in:       ", "Depth in:        "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.mode);
        lead_ramp_label_mode_set(r.mode);
        ASSERT_EQ(run_seeing(lead_ramp_form, "key return\n"), 0);
        lead_ramp_label_mode_set(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0][5].record, r.first);
        EXPECT_EQ(seen[0][7].record, r.second);
        EXPECT_EQ(seen[0][5].label, r.first_label);
        EXPECT_EQ(seen[0][7].label, r.second_label);
    }
}

/* The ramp forms of contour, pocket and the stream, zig-zag chosen: no two
** labels share a place on the form (the computed descent angle has a row of
** its own), and the feed choice reads as its label says. */
TEST_F(Ui, RampFormsKeepEveryLabelInItsOwnPlace)
{
    cont_opt_defaults();
    lead_form_defaults();
    for (int op : {0, 1, 2}) {
        SCOPED_TRACE(op);
        cont_op_mode_set(op);
        cont_ramp_bind();
        cont_ramp_rec &ramp = const_cast<cont_ramp_rec &>(op == 2 ? *lead_ramp_rec() : *cont_ramp_bound());
        ramp.type = 1;
        ASSERT_EQ(run_seeing(op == 2 ? lead_ramp_form : cont_ramp_form, "key return\n"), 0);
        ramp.type = 0;
        ASSERT_EQ(seen.size(), 1u);
        const std::vector<field_seen> &v = seen[0];
        int feeds = 0;
        for (size_t i = 0; i < v.size(); i++) {
            if (v[i].label.rfind("Plunge feed:", 0) == 0 || v[i].record == 563 || v[i].record == 688 ||
                v[i].record == 700) {
                EXPECT_EQ(v[i].label.substr(0, 12), "Plunge feed:") << v[i].record;
                feeds++;
            }
            for (size_t j = i + 1; j < v.size(); j++) {
                if (v[i].width == 0 || v[j].width == 0 || v[i].row != v[j].row)
                    continue;
                bool apart = v[i].column + v[i].width <= v[j].column || v[j].column + v[j].width <= v[i].column;
                EXPECT_TRUE(apart) << v[i].record << " \"" << v[i].label << "\" and " << v[j].record << " \""
                                   << v[j].label << "\" on row " << v[i].row;
            }
        }
        EXPECT_EQ(feeds, 1);
    }
    cont_op_mode_set(0);
    cont_ramp_bind();
}
