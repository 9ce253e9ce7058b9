/*
** form_test.cpp -- the form engine and form view: defaults by the units,
** values given back on Esc and on event 32, the registrations for the next
** form, nested forms, forms abandoned from inside by event 33, and the
** yes/no question of the message display.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "ui.h"

namespace {

const char FORM_FIELDS[] =
    "menu 40 \"Inner\"\n    \"&One\"\n    \"\\bBack\"\n"
    "field 10\n    prompt \"Depth: \"\n    at 2 2\n    inch \"0.5\"\n    metric \"12.7\"\n    picture \"d#+'9.9'\"\n"
    "field 11\n    prompt \"Mode:  \"\n    at 3 2\n    choice 1\n    picture \"m'Off|On|Auto'\"\n"
    "field 12\n    prompt \"Name:  \"\n    at 4 2\n    picture \"ad\"\n"
    "field 13\n    at 5 2\n    picture \"d=\"\n"
    "field 14\n    prompt \"Other: \"\n    at 6 2\n    picture \"ad\"\n"
    "field 15\n    prompt \"\\x02Options\"\n    at 1 2\n";

class Form : public UiMenus {
protected:
    Form() : UiMenus(FORM_FIELDS) {}
};

/* The state a push button's action leaves for the test to read. */
struct probe {
    int  inner_result = 0;
    int  open_forms = 0, open_dialogs = 0;
    int  blocked = 0;
    int  actions = 0;
    char inner_text[13] = "";
};
probe pr;

/* A script line that clicks the push button of field record 13. */
std::string click_button()
{
    fld_rec r;
    if (fld_read(13, &r) != 0)
        return "";
    int x, y;
    ui_cell_centre(r.column + 2, r.row, &x, &y);
    return "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

}  // namespace

TEST_F(Form, UnsetValuesTakeTheDefaultOfTheUnitsInForce)
{
    struct { int n; int metric; const char *want; } cases[] = {{1, 0, "0.5"}, {2, 1, "12.7"}, {3, 0, "0.5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        if (c.metric)
            units_set_metric(1);
        else
            units_set_inch(1);
        char depth[10] = "";
        char mode[2] = {static_cast<char>(255), 0};
        form_item f[] = {{10, nullptr, depth, 9}, {11, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
        ui_script("key escape\n");
        EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
        EXPECT_STREQ(depth, c.want);            /* the value the field was built with */
        EXPECT_EQ(mode[0], 1);                  /* the choice's default option */
    }
    units_set_inch(1);
}

TEST_F(Form, RegistrationsBelongToTheNextFormOnly)
{
    static int refreshed;
    refreshed = 0;
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(form_on_refresh_set(0, [] { refreshed++; }), 0);
    EXPECT_EQ(form_on_refresh_set(0, [] { refreshed++; }), -1);
    /* a callback for a field the form does not have is not attached */
    EXPECT_EQ(form_on_change_set(7, [] { ADD_FAILURE() << "field 7 of a short form"; }), 0);
    char a[13] = "", b[13] = "";
    form_item f[] = {{12, nullptr, a, 12}, {14, nullptr, b, 12}, {0, nullptr, nullptr, 0}};
    ui_script("text x\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_GT(refreshed, 0);                    /* on opening and after changes */
    int after = refreshed;
    ui_script("key return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(refreshed, after);                /* all gone with the first form */
}

TEST_F(Form, EscGivesTheSavedValuesBack)
{
    char a[13] = "before";
    char mode[2] = {2, 0};
    form_item f[] = {{12, nullptr, a, 12}, {11, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
    ui_script("text after\nkey tab\ntext o\nkey escape\n");
    EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
    EXPECT_STREQ(a, "before");
    EXPECT_EQ(mode[0], 2);
    ui_script("text after\nkey tab\ntext o\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(a, "after");
    EXPECT_EQ(mode[0], 0);                      /* the first option with an upper-case O: "Off" */
}

namespace {
/* The button's action: an inner form; the outer one is looked at from it. */
void inner_form()
{
    pr.actions++;
    pr.open_forms = form_open_count();
    form_item g[] = {{14, nullptr, pr.inner_text, 12}, {0, nullptr, nullptr, 0}};
    static const int disable_first[] = {0, -1};
    form_on_refresh_set(0, [] { form_disable_fields(disable_first); });
    pr.inner_result = form_run(g, 1);
    pr.open_dialogs = form_view_count();
    pr.blocked = hook_find(EVT_KEY, form_view_block);
}
}  // namespace

TEST_F(Form, NestedFormsDisableTheInnerOneOnly)
{
    pr = probe{};
    char a[13] = "", caption[9] = "Inner";
    form_item f[] = {{12, nullptr, a, 12}, {13, nullptr, caption, 8}, {0, nullptr, nullptr, 0}};
    form_on_change_set(1, inner_form);
    /* the inner form's only field is disabled: nothing is typed into it */
    ui_script((click_button() + "text zz\nkey return\nwait 1\nkey tab\ntext outer\nkey return\n").c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(pr.actions, 1);
    EXPECT_EQ(pr.open_forms, 1);
    EXPECT_EQ(pr.inner_result, FORM_ACCEPTED);
    EXPECT_STREQ(pr.inner_text, "");
    EXPECT_EQ(pr.open_dialogs, 1);              /* the outer one is still open */
    EXPECT_EQ(pr.blocked, 1);                   /* and still keeps the hot keys away */
    EXPECT_STREQ(a, "outer");                   /* the outer dialog has its keys again */
    EXPECT_EQ(form_view_count(), 0);
    EXPECT_EQ(hook_find(EVT_KEY, form_view_block), 0);
}

TEST_F(Form, Event32AbandonsEveryFormAndGivesTheValuesBack)
{
    pr = probe{};
    char a[13] = "kept", caption[9] = "Go";
    form_item f[] = {{12, nullptr, a, 12}, {13, nullptr, caption, 8}, {0, nullptr, nullptr, 0}};
    form_on_change_set(1, [] {
        pr.actions++;
        event e = {EVT_MAIN_MENU, {}};
        evt_dispatch(&e);                    /* before the main-menu point: no jump */
    });
    ui_script(("text typed\n" + click_button()).c_str());
    EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
    EXPECT_EQ(pr.actions, 1);
    EXPECT_STREQ(a, "kept");
    EXPECT_EQ(form_open_count(), 0);
    EXPECT_EQ(form_view_count(), 0);
    EXPECT_EQ(hook_find(EVT_KEY, form_view_block), 0);
    EXPECT_EQ(hook_find(EVT_TOOLBAR, form_view_block), 0);
    EXPECT_EQ(hook_find(EVT_GMENU_ITEM, form_view_block), 0);
}

/* Event 33 from a field's action ends the form opened in the level it
** leaves, once its editor has returned; a menu shown by the action starts a
** level of its own, and backing out of it leaves the form open. */
TEST_F(Form, Event33EndsOnlyTheFormsOfTheLevelLeft)
{
    char a[13] = "kept", caption[9] = "Go";
    form_item f[] = {{12, nullptr, a, 12}, {13, nullptr, caption, 8}, {0, nullptr, nullptr, 0}};
    std::string click = click_button();

    pr = probe{};
    form_on_change_set(1, [] {
        pr.actions++;
        menu_back();
    });
    ui_script(("text typed\n" + click).c_str());
    EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
    EXPECT_STREQ(a, "kept");
    EXPECT_EQ(form_open_count(), 0);

    pr = probe{};
    form_on_change_set(1, [] {
        pr.actions++;
        event pick = {EVT_MENU_ITEM, {1, 0, 0, 0, 0, 0}};
        qenter(&pick);
        if (menu(40, 0, 0) == 31)
            menu_back();
        pr.open_forms = form_open_count();
    });
    ui_script(("text typed\n" + click + "key return\n").c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(pr.actions, 1);
    EXPECT_EQ(pr.open_forms, 1);
    EXPECT_STREQ(a, "typed");
}

TEST_F(Form, ViewCellAndDialogsAddressed)
{
    static int row, col, rows_only;
    row = col = rows_only = -5;
    char a[13] = "";
    form_item f[] = {{15, nullptr, nullptr, 0}, {12, nullptr, a, 12}, {0, nullptr, nullptr, 0}};
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        if (row == -5) {
            form_view_cell(1, &row, &col);
            form_view_cell(0, &rows_only, nullptr);
            EXPECT_EQ(form_view_at(2), nullptr);
            EXPECT_EQ(form_view_at(0), form_view_at(1));
        }
        return 0;
    });
    ui_script("key return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_GE(row, 4 + 2);                      /* below the last field and the boxes */
    EXPECT_GT(col, 2 + 7 + 12 - 1);
    EXPECT_EQ(rows_only, row);
}

TEST_F(Ui, YesNoAnswersFromKeys)
{
    struct { int n; const char *script; int def; int want; } cases[] = {
        {1, "key return\n", 1, 1},
        {2, "key return\n", 0, 0},
        {3, "text n\nkey return\n", 1, 0},
        {4, "text y\nkey return\n", 0, 1},
        {5, "key escape\n", 1, 27},
        {6, "text \\x20\nkey return\n", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ui_script(c.script);
        EXPECT_EQ(msg_yes_no_text("Quit QUIRMEX?", c.def), c.want);
    }
    ui_script("key return\n");
    EXPECT_EQ(msg_yes_no(279, 1), 1);
}

TEST(FldChoices, LoaderKeepsToItsCapacity)
{
    ASSERT_EQ(ui_up_source("list 2 \"'Inch|Millimetre|Point|Pica|Cicero'\"\n"), 0);
    char slots[3][6];
    memset(slots, '#', sizeof slots);
    EXPECT_EQ(fld_choice_load(&slots[0][0], 6, 3, 2), 3);
    EXPECT_STREQ(slots[0], "Inch");
    EXPECT_STREQ(slots[1], "Milli");            /* cut to width - 1 */
    EXPECT_STREQ(slots[2], "Point");
    EXPECT_EQ(fld_choice_index("Point", &slots[0][0], 6, 3), 2);
    EXPECT_EQ(fld_choice_index("Pica", &slots[0][0], 6, 3), 3);
    char out[6];
    int8_t i = 1;
    fld_choice_copy(&i, &slots[0][0], 6, out);
    EXPECT_STREQ(out, "Milli");
    EXPECT_EQ(fld_choice_load(&slots[0][0], 6, 3, 99), -1);
    ui_down();
}

TEST(FldUtil, PairsRecordsAndAngles)
{
    char a[8] = "first", b[8] = "second", buf[8];
    fld_pair_get(a, b, buf, sizeof buf, 2);
    EXPECT_STREQ(buf, "second");
    fld_pair_get(a, b, buf, 4, 0);
    EXPECT_STREQ(buf, "fir");
    strcpy(buf, "unset");
    fld_pair_get(a, b, buf, sizeof buf, 3);
    EXPECT_STREQ(buf, "unset");
    fld_pair_put(a, b, "new", sizeof a, 1);
    EXPECT_STREQ(a, "new");
    form_item list[8] = {};
    const int8_t two = 2;
    fld_select_records(&two, list, 1, 2, 3, 4);
    EXPECT_EQ(list[4].record, 1u);
    EXPECT_EQ(list[6].record, 2u);
    const int8_t one = 1;
    fld_select_records(&one, list, 1, 2, 3, 4);
    EXPECT_EQ(list[4].record, 3u);
    EXPECT_EQ(list[6].record, 4u);
    EXPECT_DOUBLE_EQ(fld_unit_factor(0, nullptr), 1.0);
    EXPECT_DOUBLE_EQ(fld_unit_factor(2, [] { return 2.5; }), 2.5);
}

/* A control key other than those a field knows (Ctrl+A, Ctrl+B, Ctrl+Z) is
** no character of the value: "540 40" is typed as "54040" around them, in
** a number field and in a text field. */
TEST_F(Form, ControlKeysTypeNothing)
{
    char depth[10] = "", text[13] = "";
    form_item f[] = {{10, nullptr, depth, 9}, {12, nullptr, text, 12}, {0, nullptr, nullptr, 0}};
    ui_script("key end\nkey backspace x9\ntext 540\nkey ctrl+a\ntext 40\nkey tab\n"
              "text ab\nkey ctrl+b\nkey ctrl+z\ntext c\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(depth, "54040");
    EXPECT_STREQ(text, "abc");
}
