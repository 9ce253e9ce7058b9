/*
** program_test.cpp -- the program itself, headless: main menu 45 in the
** menu panel, items chosen by key and by click, a command group not built
** yet back at the main menu with a message, and Quit asking its question
** through field record 58 before the program ends.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "construct/menus.h"
#include "database/dsn.h"
#include "display/view_cmd.h"
#include "framework/evt.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "toolpath/cut_menu.h"
#include "ui.h"

namespace {

struct run_result {
    int         code = -1;
    std::string out;
};

run_result run_program(const std::string &script_text)
{
    run_result r;
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return r;
    std::string script = testing::TempDir() + "quirmex_menu_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    FILE *f = fopen(script.c_str(), "w");
    if (!f)
        return r;
    fputs(script_text.c_str(), f);
    fclose(f);
    std::string cmd = std::string(bin) + "/quirmex --headless --size=1024x768 --script=" + script + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    remove(script.c_str());
    return r;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

TEST(Program, QuitAsksThroughTheYesNoFormAndEndsOnYes)
{
    std::string shot_menu = testing::TempDir() + "quirmex_main_menu.png";
    std::string shot_quit = testing::TempDir() + "quirmex_quit.png";
    /* a command group not built yet by its hot key, back at the main menu;
       then Quit, the question answered no, then yes */
    run_result r = run_program("wait 100\nscreenshot " + shot_menu +
                               "\nkey c\nwait 3000\nkey q\nwait 100\nscreenshot " + shot_quit +
                               "\ntext n\nkey return\nwait 100\nkey q\nwait 100\nkey return\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_TRUE(exists(shot_menu));
    EXPECT_TRUE(exists(shot_quit));
}

/* The row of main-menu item i in a window of the program's size, as the
** menu panel lays it out. */
std::string main_menu_row(int i)
{
    if (ui_up() != 0)
        return "";
    menu_buf m;
    if (mnu_read_menu(45, &m) == 0)
        menu_panel_show(&m);
    irect r;
    menu_panel_row_rect(i, &r);
    ui_down();
    return std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2);
}

TEST(Program, AClickOnQuitAsksAndYesEnds)
{
    std::string quit = main_menu_row(11);
    ASSERT_NE(quit, "");
    std::string before = testing::TempDir() + "quirmex_click_before.png";
    std::string after = testing::TempDir() + "quirmex_click_after.png";
    run_result r = run_program("wait 100\nscreenshot " + before + "\nclick " + quit + "\nwait 100\nscreenshot " +
                               after + "\nkey return\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    /* the question came up over the main menu */
    ASSERT_TRUE(exists(before));
    ASSERT_TRUE(exists(after));
    EXPECT_NE(scratch_read(before), scratch_read(after));
}

TEST(Program, EscInTheQuestionKeepsTheProgram)
{
    /* Esc answers 27: the program goes on; the close box ends it at once
       (the design holds no changes) */
    run_result r = run_program("wait 100\nkey q\nwait 100\nkey escape\nwait 100\nclose\n");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

/* The Edit group's doors to the modify, surface-attribute and point-list
** menus open them (none says it is not built, message 1259); the back item
** of each goes back to the Edit menu, which goes on until its own. */
TEST_F(Ui, EditDoorsOpenTheirMenus)
{
    static std::vector<std::string> shown;
    shown.clear();
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, [](event *e) {
        const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
        if (r && r->text)
            shown.push_back(r->text);
        return 0;
    });
    const int items[] = {4, 5, 6};
    for (int i : items) {
        event e{};
        e.type = EVT_MENU_RESULT;
        e.p[0] = (uint32_t)i;
        qenter(&e);
        e.p[0] = 31;    /* the door's menu, then the Edit menu, back */
        qenter(&e);
        qenter(&e);
        EXPECT_EQ(edit_menu(), 1);
    }
    for (const std::string &t : shown)
        EXPECT_NE(t, msg_get(1259));
    EXPECT_EQ(popup_count(), 0);
}
