/*
** cli_test.cpp -- the program as a process: what its command line accepts
** and refuses, and the exit status of starts that fail, of a screenshot that
** cannot be written and of a normal end.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct run_result {
    int         status = -1;
    std::string first;     /* the first line written */
    std::string all;
};

/* Runs the program in dir (or here) with the switches; both outputs. */
run_result run(const std::string &args, const std::string &dir = "")
{
    run_result r;
    std::string exe = std::string(getenv("QX_BIN_DIR")) + "/quirmex";
    std::string cmd = (dir.empty() ? "" : "cd '" + dir + "' && ") + "ASAN_OPTIONS=detect_leaks=0 '" + exe +
                      "' " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.all += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.first = r.all.substr(0, r.all.find('\n'));
    return r;
}

std::string scratch(const char *name)
{
    std::string d = testing::TempDir() + "qx_cli_" + name;
    std::string rm = "rm -rf '" + d + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
    mkdir(d.c_str(), 0755);
    return d;
}

void put(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(CommandLine, SwitchesAcceptedAndRefused)
{
    std::string dir = scratch("switches");
    put(dir + "/quit.txt", "wait 100\nclose\n");
    struct {
        int         n;
        std::string args;
        std::string first;     /* prefix of the first line */
        int         status;
    } cases[] = {
        {1, "--help", "usage: quirmex", 0},
        {2, "--bogus", "quirmex: unknown switch: --bogus", 2},
        {3, "--headless --bogus=1 design", "quirmex: unknown switch: --bogus=1", 2},
        {4, "--size=5x5", "quirmex: bad switch: --size=5x5", 2},
        {5, "--script=", "quirmex: bad switch: --script=", 2},
        {6, "--headless --script=" + dir, "quirmex: the script is not a readable file: " + dir, 2},
        {7, "--headless --script=" + dir + "/none.txt", "quirmex: the script is not a readable file:", 2},
        {8, "--headless --script=" + dir + "/quit.txt", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        run_result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.all;
        EXPECT_EQ(r.first.substr(0, c.first.size()), c.first) << r.all;
        if (c.status == 2) {
            /* one line, then the usage */
            size_t second = r.first.size() + 1;
            EXPECT_EQ(r.all.compare(second, 14, "usage: quirmex"), 0) << r.all;
            EXPECT_EQ(r.all.find('\n', second), r.all.size() - 1) << r.all;
        }
    }
    /* the help names the script actions and the files looked for */
    run_result h = run("--help");
    for (const char *word : {"--script=FILE", "--screenshot=FILE", "--size=WxH", "wait MS", "answer",
                             "file PATH", "quirmex.cfg", "quirmex.msg", "quirmex.mnu", "quirmex.col", "quirmex.log"})
        EXPECT_NE(h.all.find(word), std::string::npos) << word;
}

TEST(CommandLine, ExitStatusOfFailedStarts)
{
    const std::string bin = getenv("QX_BIN_DIR");
    const std::string cfg = slurp(bin + "/quirmex.cfg");
    ASSERT_FALSE(cfg.empty());
    std::string broken_msg("\x65\x00\x01\x00\x05\x00", 6);      /* five offsets promised, none there */
    struct {
        int         n;
        std::string cfg_tail;      /* lines after the shipped configuration (the last one holds) */
        std::string file, bytes;   /* a file put in the directory */
        std::string args;
        std::string says;          /* in the output */
        int         status;
    } cases[] = {
        {1, "MESSAGE none.msg\n", "", "", "", "Can not open message file none.msg", 1},
        {2, "MESSAGE bad.msg\n", "bad.msg", broken_msg, "", "Software initialization failed.", 1},
        {3, "MENU none.mnu\n", "", "", "", "Software initialization failed.", 1},
        {4, "SYSCOLOR none.col\n", "", "", "", "Can not open color file none.col", 1},
        {5, "", "quirnt.so", "", "", "Hardware initialization failed.", 1},
        {6, "", "", "", "--screenshot=/nonexistent/dir/shot.png", "cannot write the screenshot", 4},
        {7, "", "script.txt", "wait 100\nscreenshot /nonexistent/dir/s.png\nclose\n", "--script=script.txt",
         "cannot write the screenshot", 4},
        {8, "", "", "", "--screenshot=shot.png", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string dir = scratch("status");
        put(dir + "/quirmex.cfg", cfg + c.cfg_tail);
        if (!c.file.empty())
            put(dir + "/" + c.file, c.bytes);
        run_result r = run("--headless " + c.args, dir);
        EXPECT_EQ(r.status, c.status) << r.all;
        EXPECT_NE(r.all.find(c.says), std::string::npos) << r.all;
    }
}

/* Command 101: a fixed-pitch face chosen in the chooser draws the screen
** text at once, and the kept choice is drawn again at the next start. */
TEST(CommandLine, ChosenScreenFaceDrawsAndIsKept)
{
    /* the chooser lists the fixed-pitch TrueType families by name, case-blind */
    FILE *p = popen("fc-list ':spacing=mono:fontformat=TrueType' family 2>/dev/null | sort -fu", "r");
    ASSERT_NE(p, nullptr);
    int row = 0, pick = 0;
    for (char buf[256]; fgets(buf, sizeof buf, p);) {
        row++;
        if (std::string(buf) == "Liberation Mono\n")
            pick = row;
    }
    pclose(p);
    if (!pick)
        GTEST_SKIP() << "no second fixed-pitch face installed";
    const std::string bin = getenv("QX_BIN_DIR");
    std::string dir = scratch("screen_font");
    put(dir + "/quirmex.cfg", slurp(bin + "/quirmex.cfg"));
    put(dir + "/choose.txt", "wait 500\ncommand 101\nwait 200\ntext " + std::to_string(pick) +
                                 "\\n\nwait 200\n# keep it: yes, then the note that the line is added\n"
                                 "key enter\nwait 200\nkey enter\nwait 500\n");
    ASSERT_EQ(run("--headless --screenshot=before.png", dir).status, 0);
    run_result r = run("--headless --script=choose.txt --screenshot=chosen.png", dir);
    ASSERT_EQ(r.status, 0) << r.all;
    EXPECT_EQ(r.all.find("cannot be loaded"), std::string::npos) << r.all;
    std::string cfg = slurp(dir + "/quirmex.cfg");
    EXPECT_NE(cfg.find("\nCharFont 0 0 0 0 400 0 0 0 0 0 0 0 0 \"Liberation Mono\"\n"), std::string::npos) << cfg;
    ASSERT_EQ(run("--headless --screenshot=again.png", dir).status, 0);
    std::string before = slurp(dir + "/before.png"), chosen = slurp(dir + "/chosen.png");
    ASSERT_FALSE(before.empty());
    EXPECT_NE(chosen, before);                                // other glyphs on the screen
    EXPECT_EQ(slurp(dir + "/again.png"), chosen);             // the same screen after a restart
}

/* The chooser opens on the face in use: confirmed unchanged, it keeps the
** configured face, not the first one of its list. */
TEST(CommandLine, ChooserStartsOnTheFaceInUse)
{
    FILE *p = popen("fc-list ':spacing=mono:fontformat=TrueType' family 2>/dev/null | sort -fu", "r");
    ASSERT_NE(p, nullptr);
    std::string first;
    int liberation = 0;
    for (char buf[256]; fgets(buf, sizeof buf, p);) {
        if (first.empty())
            first = buf;
        liberation |= std::string(buf) == "Liberation Mono\n";
    }
    pclose(p);
    if (!liberation || first == "Liberation Mono\n")
        GTEST_SKIP() << "Liberation Mono is not a later row of the chooser";
    const std::string bin = getenv("QX_BIN_DIR");
    std::string dir = scratch("chooser_start");
    const std::string line = "CharFont 0 0 0 0 400 0 0 0 0 0 0 0 0 \"Liberation Mono\"\n";
    put(dir + "/quirmex.cfg", slurp(bin + "/quirmex.cfg") + line);
    put(dir + "/keep.txt", "wait 500\ncommand 101\nwait 200\nkey enter\nwait 200\n"
                           "key enter\nwait 200\nkey enter\nwait 500\n");
    run_result r = run("--headless --script=keep.txt", dir);
    ASSERT_EQ(r.status, 0) << r.all;
    std::string cfg = slurp(dir + "/quirmex.cfg");
    EXPECT_NE(cfg.find(line), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("CharFont 0 0 0 0 400 0 0 0 0 0 0 0 0 \"" + first.substr(0, first.size() - 1)),
              std::string::npos)
        << cfg;
}
