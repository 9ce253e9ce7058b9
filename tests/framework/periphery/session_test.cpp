/*
** The program itself, headless, as a new user meets the settings: System,
** Tolerances, 0 typed and accepted, the form opened again; Units; F1 on the
** settings menu; tool-bar button 8 pressed and released. The screenshots
** are written beside the tests for a look.
*/
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "env.h"

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

TEST(Session, SettingsHelpAndTheFilterButton)
{
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string d = testing::TempDir(), shots[] = {
        d + "quirmex_s1_tol_form.png", d + "quirmex_s2_tol_again.png", d + "quirmex_s3_units.png",
        d + "quirmex_s4_tol_metric.png", d + "quirmex_s5_help.png", d + "quirmex_s6_tip.png",
        d + "quirmex_s7_after.png"};
    /* button 8 of the shipped strip: left 6 + 22 x 8, 22 wide; rows 3 to 24 */
    std::string s =
        "wait 200\nkey s\nwait 100\nkey t\nwait 100\nscreenshot " + shots[0] + "\n" +
        "key end\nkey back x12\ntext 0\nkey return\nwait 100\n"
        "key t\nwait 100\nscreenshot " + shots[1] + "\nkey escape\nwait 100\n"
        "key u\nwait 100\nscreenshot " + shots[2] + "\n"
        "key t\nwait 100\nscreenshot " + shots[3] + "\nkey escape\nwait 100\n"
        "key F1\nwait 100\nscreenshot " + shots[4] + "\nkey escape\nwait 100\n"
        "down 193 14\nwait 100\nscreenshot " + shots[5] + "\nup 193 14\nwait 3000\n"
        "screenshot " + shots[6] + "\nkey back\nwait 100\n"
        /* the unit switch rescaled the stored views: the close asks first */
        "close\nwait 100\ntext y\nkey return\n";
    std::string script = d + "quirmex_session.txt";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(s.c_str(), f);
    fclose(f);
    /* a configuration of the run's own: the units chosen are written back
       into the file the program read, and the build's stays as shipped */
    std::string own = d + "quirmex_session_cfg/";
    mkdir(own.c_str(), 0755);
    std::string copy = "cp '" + std::string(bin) + "/quirmex.cfg' '" + own + "'";
    ASSERT_EQ(system(copy.c_str()), 0);
    std::string cmd = "quirmex='" + own + "' " + std::string(bin) + "/quirmex --headless --size=1024x768 --script=" +
                      script + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    for (const std::string &shot : shots)
        EXPECT_TRUE(exists(shot)) << shot << "\n" << out;
    /* the millimetres chosen are the next start's: its UNITS line says M */
    FILE *c = fopen((own + "quirmex.cfg").c_str(), "r");
    ASSERT_NE(c, nullptr);
    std::string cfg;
    for (int ch; (ch = fgetc(c)) != EOF;)
        cfg += (char)ch;
    fclose(c);
    EXPECT_NE(cfg.find("\nUNITS         M          # I inch or M metric"), std::string::npos) << cfg;
}

}  // namespace
