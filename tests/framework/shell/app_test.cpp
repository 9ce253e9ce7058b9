/*
** app_test.cpp -- the whole life cycle headless: start-up stages, the
** command loop and its recovery by events, quitting and closing, failing
** stages and the teardown. The stages are recorded by the doubles.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "doubles.h"
#include "framework/app.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/pool.h"
#include "platform/plat.h"

namespace {

/* Runs the program routine on a fresh headless layer, expecting its exit
   status; returns standard error. */
std::string run_app(std::vector<std::string> words = {}, const char *script = nullptr, int status = APP_EXIT_OK)
{
    // An earlier run may have left a layer up, so it goes first and plat_init starts from nothing.
    plat_shutdown();
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    EXPECT_EQ(plat_init(&opt), 0);
    if (script) {
        EXPECT_EQ(plat_script_text(script), 0);
    }
    // The pointers lead into words, which was taken by value, so they stay valid until app_main
    // returns and the caller's strings are not touched.
    std::vector<char *> argv;
    static char prog[] = "quirmex";
    argv.push_back(prog);
    for (auto &w : words)
        argv.push_back(w.data());
    // Capture starts after the layer is up, so the returned text holds what app_main wrote and
    // none of the set-up.
    testing::internal::CaptureStderr();
    EXPECT_EQ(app_main((int)argv.size(), argv.data()), status);
    return testing::internal::GetCapturedStderr();
}

// Clears the recorder once per test. Tests that call run_app for several cases must call rec_reset
// themselves before each one, or the counts add up across cases.
class App : public ::testing::Test {
protected:
    void SetUp() override { rec_reset(); }
};

// Counts how often the main menu came up. A run whose commands all return there shows one more
// menu than menu_script has entries, the last one leading to the quit.
int main_menus()
{
    return rec_count("menu 45");
}

}  // namespace

/* "run" lines of the log beside the configuration the program finds. */
static int log_runs(const std::string &dir)
{
    // A log that does not exist yet leaves the stream failed, so the loop never runs and the count
    // is 0. The search at position 0 matches "run:" only at the start of a line.
    std::ifstream f(dir + "/quirmex.log");
    int n = 0;
    for (std::string l; std::getline(f, l);)
        n += l.rfind("run:", 0) == 0;
    return n;
}

/* The support files beside the program, linked into a directory of this
   test's own: other test programs running at the same time append to the
   log beside the shared configuration. */
static std::string support_dir_own()
{
    // mkdtemp writes the final name over the X's, hence the writable array. An empty result means
    // failure, and the caller must check for it before using the path.
    const char *bin = getenv("QX_BIN_DIR");
    char tmpl[] = "/tmp/qxshell.XXXXXX";
    if (!bin || !mkdtemp(tmpl))
        return "";
    std::string dir = tmpl;
    for (const char *f : {"quirmex.cfg", "quirnt.so", "quirmex.msg", "quirmex.col", "quirmex.mnu", "quirmex.bmp"})
        if (symlink((std::string(bin) + "/" + f).c_str(), (dir + "/" + f).c_str()) != 0)
            return "";
    return dir;
}

// The log is not one of the links but is written by the run, and rmdir removes only an empty
// directory, so it is unlinked too. unlink takes away the links and leaves their targets alone.
static void support_dir_remove(const std::string &dir)
{
    for (const char *f : {"quirmex.cfg", "quirnt.so", "quirmex.msg", "quirmex.col", "quirmex.mnu", "quirmex.bmp", "quirmex.log"})
        unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

TEST_F(App, StartsRunsToTheMainMenuAndQuits)
{
    std::string dir = support_dir_own();
    ASSERT_NE(dir, "");
    setenv("quirmex", dir.c_str(), 1);
    int runs = log_runs(dir);
    std::string err = run_app();
    int runs_after = log_runs(dir);
    // The variable goes back to the shared directory before this one is removed, so later tests in
    // the same process do not look for their files in a directory that is gone.
    setenv("quirmex", getenv("QX_BIN_DIR"), 1);
    support_dir_remove(dir);
    // The whole log is compared, so a missing, extra or reordered step fails the test. With an
    // empty menu_script the first main menu leads straight to the quit question, here with default
    // 1; the close box asks with default 0.
    std::vector<std::string> want = {
        "dde_init stage 6", "prn_init stage 7",
        "autosave_open", "menu 45", "yes_no 279 default 1", "dde_exit about 1",
    };
    EXPECT_EQ(rec.log, want);
    EXPECT_EQ(runs_after, runs + 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(app_stage(), 0);
    EXPECT_EQ(app_is_started(), 0);
    EXPECT_EQ(plat_window_exists(), 0);
    EXPECT_EQ(hook_slot_get(EVT_EXIT)->list, nullptr);
}

TEST_F(App, CloseBoxEndsWithoutQuestionUnlessModified)
{
    // In case 2 the answers 0 and 1 use up both closes of the script and give two questions, yet
    // menus stays 1: the refused close goes on with the same wait and does not bring the main menu
    // up again.
    struct { int n; int modified; std::vector<int> answers; int questions; int menus; } cases[] = {
        {1, 0, {}, 0, 1},
        /* Modified: asked with default no; "no" keeps the program, then
           the second close is confirmed. */
        {2, 1, {0, 1}, 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        rec_reset();
        rec.modified = c.modified;
        rec.answers = c.answers;
        rec.menu_script = {MENU_WAIT, MENU_WAIT};
        run_app({}, "close\nwait 10\nclose\n");
        EXPECT_EQ(rec_count("yes_no 279 default 0"), c.questions);
        EXPECT_EQ(main_menus(), c.menus);
        EXPECT_EQ(rec_count("dde_exit about 1"), 1);
        EXPECT_EQ(app_stage(), 0);
    }
}

TEST_F(App, CommandLineIsOneArgument)
{
    // The words reach the program joined by single spaces, so "part" and "one.dsn" open as "part
    // one.dsn". In case 4, 300 characters come out as 259. An empty want means that nothing may be
    // opened at all.
    struct { int n; std::vector<std::string> words; std::string want; } cases[] = {
        {1, {}, ""},
        {2, {"part", "one.dsn"}, "open part one.dsn 0"},
        {3, {"/tmp/a b/c"}, "open /tmp/a b/c 1"},
        /* Longer than the buffer: cut with room for its terminator. */
        {4, {std::string(300, 'x')}, "open " + std::string(259, 'x') + " 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        rec_reset();
        run_app(c.words);
        int opened = 0;
        for (const auto &l : rec.log)
            if (l.rfind("open ", 0) == 0) {
                EXPECT_EQ(l, c.want);
                opened++;
            }
        EXPECT_EQ(opened, c.want.empty() ? 0 : 1);
    }
}

TEST_F(App, MenuItemsRunTheirGroupAndEveryCommandEndsThroughEvent32)
{
    // Nine entries make ten main menus, the tenth coming after the script has run out. Only item 0
    // creates a menu here; the others, negative and unknown numbers among them, must still come
    // back to the main menu. The command leaves its two blocks unfreed on purpose, so that the
    // next check has something to find.
    rec.menu_script = {0, 10, 12, 13, 31, 32, -1, -2, 77};
    rec.command = [] { emalloc(100); emalloc(5000); };
    run_app();
    EXPECT_EQ(rec_count("create_menu"), 1);
    EXPECT_EQ(main_menus(), 10);
    /* The blocks of the command were gone at the next main menu. */
    ASSERT_GE(rec.main_blocks.size(), 2u);
    for (int b : rec.main_blocks)
        EXPECT_EQ(b, 0);
}

TEST_F(App, LeavingACommandEarlyReturnsToTheMainMenu)
{
    // Each command here ends by a jump out of its own code. error is the text expected in
    // rec.errors and box a text expected on standard error; an empty one is not checked. A null
    // expression drops its line from the assertion text. The volatile operands keep the arithmetic
    // from being worked out at compile time, so the fault arises at run time: 1e308 * 10, for
    // example, is past the largest double, about 1.8e308.
    struct { int n; void (*cmd)(); std::string error; std::string box; } cases[] = {
        {1, [] { event e = {EVT_MAIN_MENU, {}}; evt_dispatch(&e); }, "", ""},
        {2, [] { assert_fail("x > 0", "geo.cpp", 12); }, "assertion failed\nx > 0\ngeo.cpp(12)", ""},
        {3, [] { assert_fail(nullptr, "geo.cpp", 13); }, "assertion failed\ngeo.cpp(13)", ""},
        {4, [] {
             // With the ceiling at the pool's present size the pool cannot grow, so the large
             // request that follows must fail without using up real memory.
             pool_set_ceiling(mem_main_pool(), (uint32_t)pool_size(mem_main_pool()));
             emalloc(100000);
         }, "", "malloc failed, out of memory"},
        {5, [] { emalloc_keep(0); }, "", "malloc failed, out of memory"},
        {6, [] { volatile double z = 0.0; volatile double r = 1.0 / z; (void)r; },
            "Floating point error subcode:83", ""},
        {7, [] { volatile double big = 1e308; volatile double r = big * 10.0; (void)r; },
            "Floating point error subcode:84", ""},
        /* A domain error of the math library abandons the computation. */
        {8, [] { volatile double x = 2.0; volatile double r = std::acos(x); (void)r; },
            "Floating point error subcode:81", ""},
        {9, [] { volatile double x = -1.0; volatile double r = std::log(x); (void)r; },
            "Floating point error subcode:81", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        rec_reset();
        // Running the command twice shows that the recovery point still works after its first use.
        // Two commands give two create_menu entries and three main menus.
        rec.menu_script = {0, 0};
        rec.command = c.cmd;
        std::string err = run_app();
        /* Both runs of the command were abandoned, nothing after it ran,
           and the per-command pool was fresh at every main menu. */
        EXPECT_EQ(rec_count("create_menu"), 2);
        EXPECT_EQ(rec_count("after"), 0);
        EXPECT_EQ(main_menus(), 3);
        for (int b : rec.main_blocks)
            EXPECT_EQ(b, 0);
        if (!c.error.empty()) {
            // One report per run of the command. The size is asserted first because indexing an
            // empty vector would be undefined.
            ASSERT_EQ(rec.errors.size(), 2u);
            EXPECT_EQ(rec.errors[0], c.error);
        }
        if (!c.box.empty()) {
            EXPECT_NE(err.find(c.box), std::string::npos) << err;
        }
        EXPECT_EQ(rec_count("dde_exit about 1"), 1);
    }
}

TEST_F(App, EscFromAWaitAndBackOneLevel)
{
    // Static, so that the captureless hook below can reach it; it therefore keeps its value
    // between runs and is set to 0 by hand.
    static int back_seen;
    back_seen = 0;
    // Item 0 runs the command, the second menu waits until the script's escape key ends it, and
    // the third leads to the quit: three main menus in all.
    rec.menu_script = {0, MENU_WAIT};
    rec.command = [] {
        hook_add_mask(1, [](event *) { back_seen++; return 0; });
        event back = {EVT_MENU_BACK, {}};
        evt_dispatch(&back);                /* no jump: the command goes on */
        rec.log.push_back("back done");
    };
    run_app({}, "wait 10\nkey escape\n");
    EXPECT_EQ(back_seen, 1);
    EXPECT_EQ(rec_count("back done"), 1);
    EXPECT_EQ(main_menus(), 3);
}

TEST_F(App, ExitEventRunsTheExitHooksBeforeTheTeardown)
{
    rec.menu_script = {0};
    rec.command = [] {
        // The hook records the stage at the moment it runs. Stage 8 is the value of a finished
        // start-up, so nothing has been taken down yet.
        hook_add_mask(4, [](event *e) {
            rec.log.push_back("exit hook " + std::to_string(e->p[0]) + " stage " +
                              std::to_string(app_stage()));
            return 0;
        });
    };
    run_app();
    // A missing entry must be ruled out first, since a negative index would pass the order check
    // below without the hook having run.
    int hook = rec_index("exit hook 1 stage 8");
    ASSERT_GE(hook, 0);
    EXPECT_LT(hook, rec_index("dde_exit about 1"));
}

TEST_F(App, FailingSoftwareStageShowsItsTextAndUndoesTheStagesReached)
{
    /* the driver is found, the configuration file is not */
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    char tmpl[] = "/tmp/qxshell.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ASSERT_EQ(symlink((std::string(bin) + "/quirnt.so").c_str(), (dir + "/quirnt.so").c_str()), 0);
    setenv("quirmex", dir.c_str(), 1);
    std::string err = run_app({}, nullptr, APP_EXIT_START_FAILED);
    setenv("quirmex", bin, 1);
    unlink((dir + "/quirnt.so").c_str());
    rmdir(dir.c_str());
    /* reported once, though the window position is looked for first */
    size_t missing = err.find("ERROR: Warning: quirmex.cfg file not found in");
    EXPECT_NE(missing, std::string::npos) << err;
    // The second search starts 30 characters into the first match. "file not found" begins at
    // offset 28 there, so the first report cannot match again and a hit would be a second one.
    EXPECT_EQ(err.find("file not found", missing + 30), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR: Software initialization failed."), std::string::npos) << err;
    EXPECT_TRUE(rec.log.empty());               /* no later stage ran */
    EXPECT_EQ(app_stage(), 0);
    EXPECT_EQ(plat_window_exists(), 0);
    EXPECT_EQ(app_is_started(), 0);
}

TEST_F(App, DriverTooOldFailsTheDisplayStage)
{
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // The variable names the directory the program takes its driver from, so pointing it here
    // swaps the driver without touching the shared files.
    std::string old = std::string(bin) + "/../tests/old_driver";
    setenv("quirmex", old.c_str(), 1);
    std::string err = run_app({}, nullptr, APP_EXIT_START_FAILED);
    setenv("quirmex", bin, 1);
    EXPECT_NE(err.find("ERROR: Hardware initialization failed."), std::string::npos) << err;
    EXPECT_TRUE(rec.log.empty());                /* no later stage ran */
    EXPECT_EQ(app_stage(), 0);
    EXPECT_EQ(plat_window_exists(), 0);
}

TEST_F(App, FailingLastStageLeavesByTheRunPoint)
{
    // Stage 7 fails after stage 6 has succeeded, so dde_exit must still run, while the autosave
    // and menu entries must be absent. The failure shows in the exit status alone, with no ERROR
    // text.
    rec.fail_prn = 1;
    std::string err = run_app({}, nullptr, APP_EXIT_START_FAILED);
    std::vector<std::string> want = {
        "dde_init stage 6", "prn_init stage 7", "dde_exit about 1",
    };
    EXPECT_EQ(rec.log, want);
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    EXPECT_EQ(plat_window_exists(), 0);
}

TEST_F(App, ShutdownTwiceDoesNothingTheSecondTime)
{
    // Calls start-up and shutdown directly, without app_main, so that the stage can be read
    // between them. The count of dde_exit staying at 1 shows that the second shutdown found
    // nothing left to undo.
    shell_layer_up();
    ASSERT_EQ(app_startup("quirmex"), 0);
    EXPECT_EQ(app_stage(), 8);
    EXPECT_EQ(app_is_started(), 1);
    app_shutdown();
    EXPECT_EQ(rec_count("dde_exit about 1"), 1);
    EXPECT_EQ(app_stage(), 0);
    EXPECT_EQ(plat_window_exists(), 0);
    app_shutdown();
    EXPECT_EQ(rec_count("dde_exit about 1"), 1);
    EXPECT_EQ(app_stage(), 0);
    hook_free_all();
}

TEST_F(App, ExitBeforeStartUpEndsWithoutStages)
{
    shell_layer_up();
    /* The exit event before the window-created event: nothing starts. */
    qreset();
    // The event is queued before app_run is called, so it is already waiting when the loop first
    // reads the queue.
    event ex = {EVT_EXIT, {1, 0, 0, 0, 0, 0}};
    qenter(&ex);
    char arg0[] = "quirmex";
    char *argv[] = {arg0, nullptr};
    app_run(1, argv);
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(app_stage(), 0);
    hook_free_all();
}

TEST(Program, StartsHeadlessAndEndsOnClose)
{
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // Runs the built program as a child process, without the doubles. The events go in by a script
    // file, since the command line carries only its path.
    std::string script = testing::TempDir() + "quirmex_close.txt";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("wait 200\nmove 10 10\nkey F1\nwait 600\nclose\n", f);
    fclose(f);
    // popen reads standard output only, so standard error is folded into it; otherwise the search
    // for ERROR would miss messages written there.
    std::string cmd = std::string(bin) + "/quirmex --headless --script=" + script + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    // Reads to the end of the output before pclose, so the child cannot block on a full pipe while
    // the test waits for it.
    while (fgets(buf, sizeof buf, p))
        out += buf;
    int status = pclose(p);
    // The exit status has a meaning only if the child ended normally, so that is checked first.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    remove(script.c_str());
}
