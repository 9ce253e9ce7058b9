/*
** dialog_test.cpp -- dialog panels and their field editors, driven by
** scripted keys and clicks: focus rules, the accept and cancel boxes, label
** styles, the line editor's keys, number evaluation and fitting, choices,
** push buttons, and a form opened from a field's callback.
*/
#include <gtest/gtest.h>

#include <cfenv>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "screen_read.h"
#include "ui.h"

namespace {

const char DIALOG_FIELDS[] =
    "field 10\n    prompt \"Name:  \"\n    at 2 2\n    picture \"ad\"\n"
    "field 11\n    prompt \"Size:  \"\n    at 3 2\n    picture \"d#+'99.9'\"\n"
    "field 12\n    prompt \"Count: \"\n    at 4 2\n    picture \"d#\"\n"
    "field 13\n    prompt \"Mode:  \"\n    at 5 2\n    choice 0\n    picture \"m'Off|On'\"\n"
    "field 14\n    at 6 2\n    picture \"d=\"\n"
    "field 15\n    prompt \"\\x04Centred\"\n    at 1 2\n"
    "field 16\n    prompt \"\\x01Boxed\"\n    at 7 2\n"
    "field 17\n    prompt \"Later: \"\n    at 8 2\n    picture \"dS\"\n"
    "field 18\n    prompt \"Blank: \"\n    at 9 2\n    picture \"a\"\n"
    "field 19\n    prompt \"Depth: \"\n    at 10 2\n    inch \"0.5\"\n    metric \"12.7\"\n    picture \"d#+'9.9'\"\n"
    "field 20\n    prompt \"Entry: \"\n    at 11 2\n    picture \"=\"\n"
    "field 21\n    prompt \"Tool number:     \"\n    at 2 2\n    picture \"d#\"\n"
    "field 22\n    prompt \"Tool number: \"\n    at 2 2\n    picture \"d#\"\n";

class Dialog : public UiMenus {
protected:
    Dialog() : UiMenus(DIALOG_FIELDS) {}
};

/* The centre of the first value cell of field record n in form f. */
void value_cell(int n, int dx, int *x, int *y)
{
    fld_rec r;
    ASSERT_EQ(fld_read(n, &r), 0);
    ui_cell_centre(r.column + dd_label_len(r.prompt) + ((fld_picture_flags(r.picture) & FLD_CHOICE) ? 2 : 0) + dx,
                   r.row, x, y);
}

}  // namespace

TEST_F(Dialog, TypingReplacesTheWholeTextUntilTheCaretMoves)
{
    struct { int n; const char *script; const char *want; } cases[] = {
        {1, "text x\nkey return\n", "x"},
        {2, "key home\ntext x\nkey return\n", "xabc"},
        {3, "key end\nkey back\ntext Z\nkey return\n", "abZ"},
        {4, "key right\nkey delete\nkey return\n", "ac"},
        {5, "key delete\nkey return\n", ""},                   /* the caret covers the whole text */
        {6, "key home\nkey insert\ntext xy\nkey return\n", "xy"},   /* overwrite at the start: whole text */
        {7, "text uvw\nkey left\nkey left\ntext Q\nkey return\n", "uQvw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char name[13] = "abc";
        form_item f[] = {{10, nullptr, name, 12}, {0, nullptr, nullptr, 0}};
        ui_script(c.script);
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_STREQ(name, c.want);
    }
}

TEST_F(Dialog, AFullTextFieldReplacesTheCharacterAtTheLastColumn)
{
    char name[6] = "abcde";
    form_item f[] = {{10, nullptr, name, 5}, {0, nullptr, nullptr, 0}};
    int x, y;
    value_cell(10, 4, &x, &y);
    /* the caret moved first: a click in a field being edited places it */
    std::string s = "key end\nclick " + std::to_string(x) + " " + std::to_string(y) + "\ntext z\nkey return\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(name, "abcdz");
    /* typing on at the end never makes the text longer than its field */
    strcpy(name, "abcde");
    ui_script("key end\ntext xyz\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(strlen(name), 5u);
}

/* A click into another field takes its whole text wherever it lands, so a
** value typed there replaces the old one (".25" then "0.3" is 0.3, never
** ".250.3"); a click in the field being edited places the caret. */
TEST_F(Dialog, AClickIntoAnotherFieldTakesItsWholeText)
{
    struct { int dx; const char *then; const char *want; } cases[] = {
        {0, "", "0.3"}, {2, "", "0.3"}, {3, "", "0.3"}, {6, "", "0.3"},
        {2, "click", "0.3"},     /* "0.2", then the caret at the '2': typed over, not the whole text */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        char name[13] = "abc", size[10] = ".25";
        form_item f[] = {{10, nullptr, name, 12}, {11, nullptr, size, 9}, {0, nullptr, nullptr, 0}};
        int x, y;
        value_cell(11, c.dx, &x, &y);
        std::string click = "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
        std::string s = click + (*c.then ? "text 0.2\n" + click + "text 3\n" : "text 0.3\n") + "key return\n";
        ui_script(s.c_str());
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_STREQ(name, "abc");
        EXPECT_EQ(std::atof(size), std::atof(c.want)) << size;
    }
}

/* The field a form opens on is taken whole by a click too, until something
** is typed into it: a keyed-in X of 50 clicked into "0.0" is 50, not 0.050. */
TEST_F(Dialog, AClickIntoTheUntouchedFirstFieldTakesItsWholeText)
{
    struct { int dx; const char *typed; double want; } cases[] = {
        {0, "50", 50}, {2, "50", 50}, {6, "50", 50}, {3, "-20", -20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        char x_[10] = "0.0", y_[10] = "0.0";
        form_item f[] = {{10, nullptr, x_, 9}, {11, nullptr, y_, 9}, {0, nullptr, nullptr, 0}};
        int x, y;
        value_cell(10, c.dx, &x, &y);
        std::string s = "click " + std::to_string(x) + " " + std::to_string(y) + "\ntext " + c.typed + "\nkey return\n";
        ui_script(s.c_str());
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_EQ(std::atof(x_), c.want) << x_;
        EXPECT_STREQ(y_, "0.0");
    }
}

TEST_F(Dialog, NumbersAreEvaluated)
{
    struct { int n; int rec; uint32_t size; const char *script; int result; const char *want; } cases[] = {
        {1, 11, 9, "text 0x10\nkey tab\nkey return\n", 10, "16.000000"},
        {2, 12, 5, "text 0x1F\nkey return\n", 10, "31"},
        {3, 12, 5, "text 7.9\nkey return\n", 10, "7.9"},              /* 7 equals the plain conversion */
        {4, 11, 9, "text 0x10=\nkey escape\n", 27, ""},               /* restored on Esc */
        {5, 11, 9, "text 2*(3+4)\nkey return\n", 10, "14.000000"},
        /* refused with a message (the second Enter closes it), the focus
        ** stays with the text kept: Esc leaves the form as it was, typing on
        ** mends it */
        {6, 11, 9, "text 1/0\nkey return\nkey return\nkey escape\n", 27, ""},
        {9, 11, 9, "text 1e999\nkey return\nkey return\nkey escape\n", 27, ""},
        {10, 12, 5, "text 9e999\nkey return\nkey return\nkey escape\n", 27, ""},
        {11, 11, 9, "text 1e13\nkey return\nkey return\nkey escape\n", 27, ""},   /* too large */
        {12, 11, 9, "text 2*\nkey return\nkey return\ntext 2.5\nkey return\n", 10, "5.000000"},   /* mended */
        {13, 11, 9, "text 1e12\nkey return\n", 10, "1e12"},    /* the largest taken; the exponent form as typed */
        {7, 11, 9, "text 100000000*10\nkey return\n", 10, "1.000e+09"},     /* fitted, not cut to 100000000 */
        {8, 11, 9, "text 12345678901\nkey return\n", 10, "1.235e+10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char v[16] = "";
        form_item f[] = {{static_cast<uint32_t>(c.rec), nullptr, v, c.size}, {0, nullptr, nullptr, 0}};
        ui_script(c.script);
        EXPECT_EQ(form_run(f, 1), c.result);
        EXPECT_STREQ(v, c.want);
    }
}

TEST_F(Dialog, EqualsEvaluatesInPlaceAndKeepsTheFocus)
{
    char v[10] = "";
    char n[6] = "";
    form_item f[] = {{11, nullptr, v, 9}, {12, nullptr, n, 5}, {0, nullptr, nullptr, 0}};
    /* '=' shows 16.000000 and stays; the next key still edits the decimal */
    ui_script("text 0x10=\nkey end\nkey back\nkey back\ntext 5\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(v, "16.00005");
    EXPECT_STREQ(n, "");
}

TEST_F(Dialog, ANumberThatCannotFitKeepsTheFocus)
{
    char n[3] = "";
    char v[10] = "";
    form_item f[] = {{12, nullptr, n, 2}, {11, nullptr, v, 9}, {0, nullptr, nullptr, 0}};
    /* 100 does not fit two characters: Tab stays in the field, with a word
    ** (the Esc closes it), until it does */
    ui_script("text 100\nkey tab\nkey escape\nkey back\nkey tab\ntext 1.5\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(n, "10");
    EXPECT_STREQ(v, "1.5");
}

/* A whole number the field cannot hold (past its characters, past the
** integers) is refused with a word, not in silence: the Esc after the
** Return closes that word, not the form, and the mended value is taken. */
TEST_F(Dialog, AWholeNumberTooLongForItsFieldIsRefusedWithAWord)
{
    for (const char *text : {"1e12", "2147483648", "1000", "-100", "99999999999"}) {
        SCOPED_TRACE(text);
        char n[4] = "1";
        form_item f[] = {{12, nullptr, n, 3}, {0, nullptr, nullptr, 0}};
        std::string s = std::string("text ") + text + "\nkey return\nkey escape\nkey end\nkey back x12\ntext 25\nkey return\n";
        ui_script(s.c_str());
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_STREQ(n, "25");
    }
}

TEST_F(Dialog, ChoicesByLetterBlankAndClick)
{
    struct { int n; const char *script; int want; } cases[] = {
        {1, "text o\nkey return\n", 0},
        {2, "text O\nkey return\n", 0},
        {3, "text \\x20\nkey return\n", 1},         /* blank steps */
        {4, "text f\nkey return\n", 0},              /* no option holds an F */
        {5, "text n\nkey return\n", 0},              /* no option holds an upper-case N */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char mode[2] = {0, 0};
        form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
        ui_script(c.script);
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_EQ(mode[0], c.want);
    }
    /* a click in the option text steps on */
    char mode[2] = {1, 0};
    form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
    int x, y;
    value_cell(13, 0, &x, &y);
    std::string s = "click " + std::to_string(x) + " " + std::to_string(y) + "\nkey return\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(mode[0], 0);
}

TEST_F(Dialog, TheDropDownListChoosesAnOption)
{
    char mode[2] = {0, 0};
    form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
    int mx, my, x, y;
    value_cell(13, -2, &mx, &my);                   /* the marker */
    value_cell(13, 0, &x, &y);
    std::string s = "click " + std::to_string(mx) + " " + std::to_string(my) + "\n" + "move " + std::to_string(x) +
                    " " + std::to_string(y + dd_cell_height()) + "\nclick " + std::to_string(x) + " " +
                    std::to_string(y + dd_cell_height()) + "\nkey return\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(mode[0], 1);
}

TEST_F(Dialog, FocusRules)
{
    /* a choice and a push button: Tab comes back to the choice */
    {
        char mode[2] = {0, 0};
        char caption[9] = "Press me";
        form_item f[] = {{13, nullptr, mode, 1}, {14, nullptr, caption, 8}, {0, nullptr, nullptr, 0}};
        ui_script("key tab\nkey tab\ntext \" \"\nkey return\n");
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_EQ(mode[0], 1);
        EXPECT_STREQ(caption, "Press me");         /* the caption is kept */
    }
    /* a button whose picture has no show letter still shows its caption:
       a summary button keeps its text through two runs of the form */
    {
        char summary[16] = "Line, first";
        form_item f[] = {{20, nullptr, summary, 15}, {0, nullptr, nullptr, 0}};
        for (int run = 0; run < 2; run++) {
            ui_script("key return\n");
            EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
            EXPECT_STREQ(summary, "Line, first") << run;
        }
    }
    /* Down on the last active field stays, Tab wraps, Up on the first stays */
    {
        char a[13] = "", b[10] = "";
        form_item f[] = {{10, nullptr, a, 12}, {11, nullptr, b, 9}, {0, nullptr, nullptr, 0}};
        ui_script("key down\nkey down\ntext 1\nkey tab\nkey up\ntext q\nkey up\nkey return\n");
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_STREQ(a, "q");
        EXPECT_STREQ(b, "1");
    }
    /* only a field that is not focused first: nothing is edited until a
       click on its value */
    {
        char later[6] = "x";
        form_item f[] = {{17, nullptr, later, 5}, {0, nullptr, nullptr, 0}};
        int x, y;
        value_cell(17, 0, &x, &y);
        std::string s = "text ab\nclick " + std::to_string(x) + " " + std::to_string(y) + "\ntext cd\nkey return\n";
        ui_script(s.c_str());
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_STREQ(later, "cd");
    }
}

TEST_F(Dialog, AcceptAndCancelBoxes)
{
    char a[13] = "abc";
    form_item f[] = {{10, nullptr, a, 12}, {0, nullptr, nullptr, 0}};
    /* the same dialog laid out tells where its boxes are */
    irect accept, cancel;
    {
        /* lay the same dialog out to learn where its boxes are */
        form_field fields[2] = {};
        form_item d = {10, nullptr, a, 12};
        ASSERT_EQ(fld_load(&d, &fields[0]), 0);
        dialog dl = {};
        ASSERT_EQ(dlg_init(&dl, fields, 0), 0);
        accept = dl.accept;
        cancel = dl.cancel;
        fld_free(&fields[0], FORM_ACCEPTED);
    }
    auto at = [](const irect &r) {
        return std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2);
    };
    /* pressed on accept, released outside: still open; then cancel */
    std::string s = "down " + at(accept) + "\nmove 5 5\nup 5 5\nclick " + at(cancel) + "\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
    /* typed, then accept clicked: the text is stored first */
    s = "text new\nclick " + at(accept) + "\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(a, "new");
    /* Esc after typing restores the value */
    ui_script("text other\nkey escape\n");
    EXPECT_EQ(form_run(f, 1), FORM_CANCELLED);
    EXPECT_STREQ(a, "new");
}

TEST_F(Dialog, ClickHookEndsTheDialog)
{
    char a[13] = "";
    form_item f[] = {{10, nullptr, a, 12}, {0, nullptr, nullptr, 0}};
    form_click_hook = [](int x, int) { return x < 20 ? 1 : 0; };
    ui_script("click 600 700\nclick 10 700\n");
    EXPECT_EQ(form_run(f, FORM_CLICK_HOOK), FORM_CLICKED);
    /* the slot was taken by that form: the next one has no click hook */
    ui_script("click 10 700\nkey return\n");
    EXPECT_EQ(form_run(f, FORM_CLICK_HOOK), FORM_ACCEPTED);
}

TEST_F(Dialog, ValuesOutsideThePictureStartBlankOnce)
{
    char blank[9] = "old";
    char shown[13] = "kept";
    form_item f[] = {{18, nullptr, blank, 8}, {10, nullptr, shown, 12}, {0, nullptr, nullptr, 0}};
    /* typed into the blank field, then a repaint: what was typed stays */
    ui_script("text ab\n");
    static int painted;
    painted = 0;
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        if (!painted++) {
            event r = {EVT_REPAINT, {0, 0, UI_W - 1, UI_H - 1, 0, 0}};
            qenter(&r);
        }
        return 0;
    });
    ui_script("key return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_STREQ(blank, "ab");
    EXPECT_STREQ(shown, "kept");
}

TEST_F(Dialog, LabelStyles)
{
    form_item f[] = {{15, nullptr, nullptr, 0}, {16, nullptr, nullptr, 0}, {0, nullptr, nullptr, 0}};
    static dialog *open;
    open = nullptr;
    static int centre_x, text_left, box_pixel;
    /* looked at while the dialog waits */
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        dialog *d = form_view_at(1);
        if (!d || open)
            return 0;
        open = d;
        centre_x = (d->frame.x0 + d->frame.x1 + 1) / 2;
        irect c;
        dlg_cell_rect(d->fields[0].column, d->fields[0].row, 1, &c);
        text_left = -1;
        for (int x = d->frame.x0 + 4; x < d->frame.x1 - 4 && text_left < 0; x++)
            for (int y = c.y0; y <= c.y1; y++)
                if (fb_pixel(x, y) == col_rgb(21)) {
                    text_left = x;
                    break;
                }
        dlg_cell_rect(d->fields[1].column, d->fields[1].row, 1, &c);
        box_pixel = static_cast<int>(fb_pixel(d->frame.x0 + 5, (c.y0 + c.y1) / 2));
        return 0;
    });
    ui_script("key return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    ASSERT_NE(open, nullptr);
    /* "Centred" is 7 cells wide around the middle */
    EXPECT_NEAR(text_left, centre_x - 7 * dd_cell_width() / 2, 2);
    EXPECT_EQ(static_cast<uint32_t>(box_pixel), col_rgb(18));   /* the sunken box's left edge */
}

TEST_F(Dialog, TheEditBufferNeverOutgrowsItsSize)
{
    std::string big(200, 'x');
    char v[201];
    memcpy(v, big.c_str(), 201);
    form_item f[] = {{10, nullptr, v, 200}, {0, nullptr, nullptr, 0}};
    /* the editor takes 80 characters; a value it did not change stays whole */
    ui_script("key end\ntext yz\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    EXPECT_EQ(std::string(v), big);
}

TEST_F(Dialog, Screenshot)
{
    char name[13] = "part";
    char size[10] = "0.25";
    char count[6] = "3";
    char mode[2] = {1, 0};
    char caption[9] = "Apply";
    form_item f[] = {{15, nullptr, nullptr, 0}, {10, nullptr, name, 12}, {11, nullptr, size, 9},
                     {12, nullptr, count, 5},   {13, nullptr, mode, 1},  {14, nullptr, caption, 8},
                     {16, nullptr, nullptr, 0}, {0, nullptr, nullptr, 0}};
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        static int once;
        if (!once++)
            ui_screenshot("menu_dialog.png");
        return 0;
    });
    ui_script("key return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
}

namespace {

/* The pixels of the first value cell of field 13, taken by the move hook
** while the drop-down list is open over it, one copy a move. */
std::vector<std::vector<uint32_t>> list_cells;
int list_cell_hook(int, int)
{
    int x, y;
    value_cell(13, 0, &x, &y);
    std::vector<uint32_t> cell;
    for (int py = y - dd_char_height() / 2; py < y + dd_char_height() / 2; py++)
        for (int px = x - dd_cell_width() / 2; px < x + dd_cell_width() / 2; px++)
            cell.push_back(fb_pixel(px, py));
    list_cells.push_back(cell);
    return 1;
}

}  // namespace

/* The open list: its highlight starts on the field's option and is the only
** mark of a choice (the caret stays hidden however long it is open); Up and
** Down move it round, Enter takes it and Esc keeps the field as it was, and
** neither ends the form; the pointer and a click work as before. */
TEST_F(Dialog, TheOpenListTakesUpDownEnterAndEsc)
{
    int mx, my, x, y;
    value_cell(13, -2, &mx, &my);                   /* the marker */
    value_cell(13, 0, &x, &y);
    const std::string open = "click " + std::to_string(mx) + " " + std::to_string(my) + "\n";
    const std::string below = std::to_string(x) + " " + std::to_string(y + dd_cell_height());
    struct { int n; int start; std::string keys; int want; } cases[] = {
        {1, 0, "key down\nkey return\n", 1},
        {2, 0, "key up\nkey return\n", 1},                 /* round from the first */
        {3, 1, "key down\nkey return\n", 0},               /* round from the last */
        {4, 1, "key down\nkey down\nkey return\n", 1},
        {5, 0, "key down\nkey escape\n", 0},               /* Esc keeps the value */
        {6, 0, "key return\n", 0},
        {7, 0, "move " + below + "\nkey return\n", 1},     /* the pointer moves the highlight */
        {8, 1, "move " + below + "\nkey up\nkey return\n", 0},
        {9, 0, "click " + below + "\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char mode[2] = {static_cast<char>(c.start), 0};
        form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
        std::string s = open + c.keys + "key return\n";       /* the last Return accepts the form */
        ui_script(s.c_str());
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_EQ(mode[0], c.want);
    }
    /* the field's caret does not show through the list: the list's first
       row, over the caret's cell, stays the same while the caret's blink
       time goes by, and holds the list's background */
    char mode[2] = {1, 0};
    form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
    form_move_hook = list_cell_hook;
    list_cells.clear();
    std::string a = std::to_string(x + 300) + " " + std::to_string(y - 100);
    std::string b = std::to_string(x + 310) + " " + std::to_string(y - 100);
    std::string s = open;
    for (int i = 0; i < 8; i++)
        s += "move " + (i % 2 ? b : a) + "\nwait 230\n";
    s += "key escape\nkey return\n";
    ui_script(s.c_str());
    EXPECT_EQ(form_run(f, 1 | FORM_MOVE_HOOK), FORM_ACCEPTED);
    /* the first copy is the click's move, before the list opened */
    ASSERT_EQ(list_cells.size(), 9u);
    for (size_t i = 2; i < list_cells.size(); i++)
        EXPECT_EQ(list_cells[i], list_cells[1]) << "the caret shows through the open list at move " << i;
    int bg = 0;
    for (uint32_t p : list_cells[1])
        bg += p == col_rgb(COL_LIST_BG);
    EXPECT_GT(bg, static_cast<int>(list_cells[1].size()) / 3);
    EXPECT_EQ(mode[0], 1);
}

namespace {

/* A tool number field as the tool forms have it: entering it runs its
** callback, which opens a one-field form of its own whose value cell lies
** on the field's label (the library's list beside it), then writes the
** number chosen into the field. */
char tool_number[4];
bool tool_list_opens;
void tool_choose()
{
    if (tool_list_opens) {
        tool_list_opens = false;
        char n[4] = "1";
        form_item f[] = {{22, nullptr, n, 3}, {0, nullptr, nullptr, 0}};
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    }
    strcpy(tool_number, "5");
}

/* The outer dialog's tool number row, caret and all, as each key finds it
** while the outer dialog is the only one open. */
std::vector<std::vector<uint32_t>> tool_rows;
int tool_row_hook(event *)
{
    dialog *d = form_view_at(1);
    if (form_view_count() != 1 || d->count < 2)
        return 0;
    irect c;
    dlg_cell_rect(d->fields[0].column, d->fields[0].row, 1, &c);
    std::vector<uint32_t> row;
    for (int y = c.y0 - 1; y <= c.y1 + 1; y++)
        for (int x = d->frame.x0 + 2; x <= d->frame.x1 - 2; x++)
            row.push_back(fb_pixel(x, y));
    tool_rows.push_back(row);
    return 0;
}

}  // namespace

/* The form opened from the tool number's callback runs inside that field's
** editor: once it is gone the editor goes on with its own field, so the
** number chosen is kept and, at the Tab that moves on and at the Return
** that accepts, the label row (the caret in the field's own cell) is
** exactly as a run without the inner form draws it: no "1" of the inner
** form's value and no caret on the label. */
TEST_F(Dialog, AFormOpenedFromAFieldHandsItsEditorBack)
{
    hook_add(EVT_KEY, HOOK_ALWAYS, tool_row_hook);
    struct { int n; bool list; const char *script; } cases[] = {
        {1, false, "key tab\nkey return\n"},
        /* the inner form takes the first Return; its closing drains the
           input pending, so the next keys wait a little */
        {2, true, "key return\nwait 100\nkey tab\nkey return\n"},
    };
    std::vector<std::vector<uint32_t>> rows[2];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        strcpy(tool_number, "1");
        char count[6] = "3";
        form_item f[] = {{21, nullptr, tool_number, 3}, {12, nullptr, count, 5}, {0, nullptr, nullptr, 0}};
        tool_list_opens = c.list;
        tool_rows.clear();
        form_on_change_set(0, tool_choose);
        ui_script(c.script);
        EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
        EXPECT_FALSE(tool_list_opens);
        EXPECT_STREQ(tool_number, "5");
        EXPECT_STREQ(count, "3");
        rows[c.n - 1] = tool_rows;
    }
    hook_remove(EVT_KEY, HOOK_ALWAYS, tool_row_hook);
    ASSERT_EQ(rows[0].size(), 2u);
    ASSERT_EQ(rows[1].size(), 2u);
    for (size_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k ? "Return" : "Tab");
        ASSERT_EQ(rows[1][k].size(), rows[0][k].size());
        int differ = 0;
        for (size_t i = 0; i < rows[0][k].size(); i++)
            differ += rows[1][k][i] != rows[0][k][i];
        EXPECT_EQ(differ, 0) << "pixels of the label row left over from the inner form";
    }
}

/* A menu file written by hand (the compiler refuses control characters in
** options): Esc, Enter and Tab keep their meaning to the form even when an
** option text holds their byte. */
TEST(DialogKeys, ControlKeysAreNeverOptionKeys)
{
    mnu_writer w;
    w.set(13, mnu_writer::field("Mode:  ", 5, 2, "", "", "m'Off|\x1bOn|\rRet|\tTab'"));
    ASSERT_EQ(ui_up(ui_scratch("keys.mnu", w.bytes()).c_str()), 0);
    struct { int n; const char *script; int result, want; } cases[] = {
        {1, "key escape\n", FORM_CANCELLED, 2},
        {2, "key return\n", FORM_ACCEPTED, 2},
        {3, "key tab\nkey return\n", FORM_ACCEPTED, 2},
        {4, "text t\nkey return\n", FORM_ACCEPTED, 3},      /* a letter still picks its option */
        {5, "text o\nkey return\n", FORM_ACCEPTED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char mode[2] = {2, 0};
        form_item f[] = {{13, nullptr, mode, 1}, {0, nullptr, nullptr, 0}};
        ui_script(c.script);
        EXPECT_EQ(form_run(f, 1), c.result);
        EXPECT_EQ(mode[0], c.want);
    }
    ui_down();
}

namespace {

/* The top-left pixel of value cell dx of field record 10 and of its empty
** cell 10 (never highlighted), taken at each key before it is handled. */
std::vector<std::pair<uint32_t, uint32_t>> corner_at_key;
int corner_hook(event *)
{
    int x, y, ex, ey;
    value_cell(10, 3, &x, &y);
    value_cell(10, 10, &ex, &ey);
    corner_at_key.push_back({fb_pixel(x - dd_cell_width() / 2, y - dd_char_height() / 2),
                             fb_pixel(ex - dd_cell_width() / 2, ey - dd_char_height() / 2)});
    return 0;
}

}  // namespace

/* A text field entered with its whole text marked and left by Down keeps no
** mark: every cell of the text is back on the field's background. */
TEST_F(Dialog, LeavingAFieldErasesItsWholeTextMark)
{
    char name[13] = "abcdef", count[6] = "3";
    form_item f[] = {{10, nullptr, name, 12}, {12, nullptr, count, 5}, {0, nullptr, nullptr, 0}};
    corner_at_key.clear();
    hook_add(EVT_KEY, HOOK_ALWAYS, corner_hook);
    ui_script("key down\nkey return\n");
    EXPECT_EQ(form_run(f, 1), FORM_ACCEPTED);
    hook_remove(EVT_KEY, HOOK_ALWAYS, corner_hook);
    ASSERT_GE(corner_at_key.size(), 2u);
    EXPECT_NE(corner_at_key[0].first, corner_at_key[0].second) << "the whole text was not marked";
    EXPECT_EQ(corner_at_key[1].first, corner_at_key[1].second) << "the mark stayed after the field was left";
}

/* With the traps the command loop arms (overflow, invalid operation), a
** number too large for a double, typed into any kind of number field (a
** decimal, an integer, a length with units, an expression), is refused at
** its field with a message and the form stays open: Esc then leaves the
** value as it was. Nothing signals. */
TEST_F(Dialog, AHugeNumberIsRefusedAtItsFieldWithTrapsArmed)
{
    struct { int n; int rec; uint32_t size; const char *text; } cases[] = {
        {1, 11, 9, "1e309"},
        {2, 11, 9, "-1e309"},
        {3, 12, 5, "1e309"},
        {4, 19, 9, "1e309"},
        {5, 11, 9, "1e308*10"},
        {6, 11, 9, "1e309/2"},
        {7, 12, 5, "9e99999"},
        {8, 11, 9, "2^5000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char v[16] = "7";
        form_item f[] = {{static_cast<uint32_t>(c.rec), nullptr, v, c.size}, {0, nullptr, nullptr, 0}};
        std::string s = std::string("text ") + c.text + "\nkey return\nkey return\nkey escape\n";
        ui_script(s.c_str());
        plat_fp_traps(1);
        feenableexcept(FE_INVALID);
        int r = form_run(f, 1);
        fedisableexcept(FE_INVALID);
        plat_fp_traps(0);
        EXPECT_EQ(r, FORM_CANCELLED);
        EXPECT_STREQ(v, "7");
        EXPECT_EQ(form_open_count(), 0);
    }
}

namespace {
sigjmp_buf fault_point;
void fault_jump() { siglongjmp(fault_point, 1); }
}  // namespace

/* A floating-point fault inside a form leaves by the command loop's jump,
** which unwinds no frame: dropping the forms it left open releases them and
** their dialogs, and the escape that follows writes nothing through the
** value buffers of the frames that are gone. */
TEST_F(Dialog, FormsLeftByAFaultJumpAreDroppedWithoutWritingBack)
{
    char *buf = new char[16];
    strcpy(buf, "5");
    auto walks = hook_walks_mark();
    if (sigsetjmp(fault_point, 1) == 0) {
        static form_item f[] = {{11, nullptr, nullptr, 9}, {0, nullptr, nullptr, 0}};
        f[0].value = buf;
        form_on_change_set(0, fault_jump);   /* runs as the field's editing begins */
        form_run(f, 1);
        ADD_FAILURE() << "the form ended by itself";
    }
    hook_walks_reset(walks);   /* as the command loop does after the jump */
    EXPECT_EQ(form_open_count(), 1);
    form_drop_all();
    EXPECT_EQ(form_open_count(), 0);
    EXPECT_EQ(form_view_count(), 0);
    delete[] buf;          /* the frame that held it is gone */
    ui_send(EVT_MAIN_MENU);
    /* the engine goes on as before */
    char v[10] = "";
    form_item g[] = {{11, nullptr, v, 9}, {0, nullptr, nullptr, 0}};
    ui_script("text 2.5\nkey return\n");
    EXPECT_EQ(form_run(g, 1), FORM_ACCEPTED);
    EXPECT_STREQ(v, "2.5");
}
