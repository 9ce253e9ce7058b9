/*
** nc_program_test.cpp -- the program itself, headless, started as a new
** user would with the shipped files and NCDEFMODE absent, 0 and 3: NC shows
** the lathe, wire EDM or 3-axis cut menu, item 10 the machine-type menu.
** Each state is a screenshot to look at; the test checks that the states
** differ and that the program ends cleanly.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "screen_read.h"

#include "run_program.h"

TEST(NcProgram, CutMenuByMachineTypeAtStart)
{
    struct {
        int n;
        const char *mode;
    } cases[] = {{1, ""}, {2, "0"}, {3, "3"}};
    std::string menus[3], machine[3];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string dir = config_dir(c.mode);
        std::string shot = dir + "/nc_menu.png", shot_m = dir + "/machine_menu.png";
        run_result r = run_in(dir, "wait 100\nkey n\nwait 200\nscreenshot " + shot + "\nkey m\nwait 200\nscreenshot " +
                                       shot_m + "\nkey escape\nwait 200\nkey q\nwait 100\nkey return\n");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        menus[c.n - 1] = scratch_read(shot);
        machine[c.n - 1] = scratch_read(shot_m);
        ASSERT_FALSE(menus[c.n - 1].empty());
        ASSERT_FALSE(machine[c.n - 1].empty());
        EXPECT_NE(menus[c.n - 1], machine[c.n - 1]);
        printf("screenshots: %s %s\n", shot.c_str(), shot_m.c_str());
    }
    /* three different cut menus; one machine-type menu */
    EXPECT_NE(menus[0], menus[1]);
    EXPECT_NE(menus[1], menus[2]);
    EXPECT_NE(menus[0], menus[2]);
}

/* From the machine-type menu to the 4-axis mill (a click on its row), its
** parameter form, then the 5-axis mill, whose axes cannot be defined in
** rotary mode 0 (message 856). */
TEST(NcProgram, FourAndFiveAxisFromTheMachineMenu)
{
    std::string dir = config_dir("3");
    std::string s4 = dir + "/axis4_menu.png", f4 = dir + "/axis4_form.png", e5 = dir + "/axis5_define.png";
    run_result r = run_in(dir, "wait 100\nkey n\nwait 200\nkey m\nwait 200\nclick 40 124\nwait 200\nscreenshot " + s4 +
                                   "\nkey a\nwait 300\nscreenshot " + f4 +
                                   "\nkey escape\nwait 200\nkey m\nwait 200\nclick 40 146\nwait 200\nkey r\nwait 300\n"
                                   "screenshot " + e5 + "\nkey return\nwait 200\nkey escape\nwait 200\nkey q\nwait 100\nkey return\n");
    EXPECT_EQ(r.code, 0) << r.out;
    std::string a = scratch_read(s4), b = scratch_read(f4), c = scratch_read(e5);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(c.empty());
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    printf("screenshots: %s %s %s\n", s4.c_str(), f4.c_str(), e5.c_str());
}
