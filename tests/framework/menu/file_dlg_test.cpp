/*
** file_dlg_test.cpp -- the open and save dialogs on dialog panels and a pick
** list of the directory: typed names, clicked files and directories,
** patterns, the file-type button, missing files and the question before a
** file is replaced.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file_dlg.h"
#include "framework/menu.h"
#include "framework/pick.h"
#include "platform/plat.h"
#include "ui.h"

namespace {

class FileDlg : public Ui {
protected:
    std::string dir;
    int         top_ = -1;
    void SetUp() override
    {
        Ui::SetUp();
        std::string f = ui_scratch("a.dsn", "x");
        dir = f.substr(0, f.find_last_of('/'));
        ui_scratch("b.dsn", "y");
        ui_scratch("notes.txt", "z");
        mkdir((dir + "/sub").c_str(), 0755);
        FILE *p = fopen((dir + "/sub/c.dsn").c_str(), "w");
        if (p)
            fclose(p);
    }
    /* Runs the dialog with the script; the name chosen, or "" when
    ** cancelled. */
    std::string run(int save, const std::string &initial, const std::string &script)
    {
        char out[260] = "";
        plat_file_req req = {};
        req.save = save;
        req.title = "";
        req.filter = "Design files (*.dsn)|*.dsn|All files (*)|*|";
        req.initial = initial.c_str();
        req.out = out;
        req.size = sizeof out;
        ui_script(script.c_str());
        return file_dlg_panel(&req) == 1 ? std::string(out) : std::string();
    }
    /* The top row of the listing as the dialog places it, read while it
    ** waits for its first key. */
    int list_top()
    {
        static int top;
        top = -1;
        hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
            if (top < 0 && pick_list_top())
                top = pick_list_top()->top;
            return 0;
        });
        run(0, dir + "/", "key escape\n");
        return top;
    }
    /* The centre of row r of the listing. */
    std::string row_at(int r)
    {
        if (top_ < 0)
            top_ = list_top();
        int x, y;
        ui_cell_centre(4, top_ + r, &x, &y);
        return std::to_string(x) + " " + std::to_string(y);
    }
};

}  // namespace

TEST_F(FileDlg, TypedNamesAndClickedRows)
{
    struct { int n; int save; std::string initial, script, want; } cases[] = {
        {1, 0, dir + "/", "text b.dsn\nkey return\n", dir + "/b.dsn"},
        {2, 0, dir + "/a.dsn", "key return\n", dir + "/a.dsn"},
        /* listing: "..", "sub/", a.dsn, b.dsn (notes.txt is filtered out) */
        {3, 0, dir + "/", "click " + row_at(3) + "\n", dir + "/b.dsn"},
        {4, 0, dir + "/", "click " + row_at(1) + "\nwait 1\nclick " + row_at(1) + "\n", dir + "/sub/c.dsn"},
        {5, 0, dir + "/", "text sub\nkey return\nwait 1\ntext c\nkey return\n", dir + "/sub/c"},   /* the caller adds .dsn */
        {6, 0, dir + "/", "key escape\n", ""},
        {7, 1, dir + "/", "text new.dsn\nkey return\n", dir + "/new.dsn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(run(c.save, c.initial, c.script), c.want);
        EXPECT_EQ(pick_list_count(), 0);
    }
}

TEST_F(FileDlg, PatternsAndTheFileTypeButton)
{
    /* *.txt typed: the listing shows notes.txt in row 2 */
    EXPECT_EQ(run(0, dir + "/", "text *.txt\nkey return\nwait 1\nclick " + row_at(2) + "\n"), dir + "/notes.txt");
    /* the type button steps to "All files": notes.txt is the last row */
    fld_rec r;
    ASSERT_EQ(fld_read(FDLG_FIELD_TYPE, &r), 0);
    int x, y;
    ui_cell_centre(r.column + dd_label_len(r.prompt) + 2, r.row, &x, &y);
    std::string button = std::to_string(x) + " " + std::to_string(y);
    EXPECT_EQ(run(0, dir + "/", "click " + button + "\nclick " + row_at(4) + "\n"), dir + "/notes.txt");
}

/* A listing longer than the screen: the keys scroll it to the entry they
** highlight, and Enter takes that entry, not the row that was there. */
TEST_F(FileDlg, KeysScrollALongListing)
{
    mkdir((dir + "/many").c_str(), 0755);
    for (int i = 0; i < 60; i++) {
        char n[32];
        snprintf(n, sizeof n, "/many/f%02d.dsn", i);
        FILE *p = fopen((dir + n).c_str(), "w");
        ASSERT_NE(p, nullptr);
        fclose(p);
    }
    std::string downs;
    for (int i = 0; i < 61; i++)      /* the first shows the highlight on ".." */
        downs += "key down\n";
    struct { const char *what; std::string keys, want; } cases[] = {
        {"Down to the last entry", downs, "f59.dsn"},
        {"PageDown past the end stops at the last", "key next\nkey next\nkey next\nkey next\nkey next\n", "f59.dsn"},
        {"back up from the end", downs + "key up\nkey up\n", "f57.dsn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(0, dir + "/many/", c.keys + "key return\n"), dir + "/many/" + c.want);
    }
}

TEST_F(FileDlg, MissingAndExistingFiles)
{
    /* open: a missing file is reported and the dialog asks again */
    EXPECT_EQ(run(0, dir + "/", "text gone.dsn\nkey return\nwait 1\nkey return\nwait 1\ntext a.dsn\nkey return\n"), dir + "/a.dsn");
    /* save: an existing file is replaced only after yes */
    EXPECT_EQ(run(1, dir + "/", "text a.dsn\nkey return\nwait 1\ntext n\nkey return\nwait 1\nkey escape\n"), "");
    EXPECT_EQ(run(1, dir + "/", "text a\nkey return\nwait 1\ntext y\nkey return\n"), dir + "/a");
}

TEST_F(FileDlg, Screenshot)
{
    static int shot;
    shot = 0;
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        if (!shot++)
            ui_screenshot("menu_file_dialog.png");
        return 0;
    });
    EXPECT_EQ(run(0, dir + "/", "key escape\n"), "");
}
