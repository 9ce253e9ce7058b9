/*
** startup.cpp -- the whole program started headless with a broken or
** missing message file or colour file: start-up fails with the file's fatal
** text and the software stage's text, and the program ends cleanly.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/cfg.h"
#include "platform/plat.h"

namespace {

std::string scratch;

/* A directory of the test's own holding the configuration and the files. */
void scratch_dir()
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    scratch = std::string(cwd) + "/startup_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(scratch.c_str(), 0755);
}

void put(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen((scratch + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* Runs the program with the configuration naming these files; standard
** error, and app_main's result in *status. */
std::string run_with(const std::string &msg_name, const std::string &col_name, int *status)
{
    put("quirmex.cfg", "MESSAGE " + msg_name + "\nSYSCOLOR " + col_name + "\n");
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", msg_name.c_str());
    snprintf(cfg_settings()->color_file, sizeof cfg_settings()->color_file, "%s", col_name.c_str());
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(scratch.c_str()), 0);
    plat_shutdown();
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    EXPECT_EQ(plat_init(&opt), 0);
    static char prog[] = "quirmex";
    char *argv[] = {prog, nullptr};
    testing::internal::CaptureStderr();
    *status = app_main(1, argv);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chdir(cwd), 0);
    return err;
}

std::string bytes16(std::vector<int> v)
{
    std::string b;
    for (int x : v) {
        b.push_back(static_cast<char>(x & 0xFF));
        b.push_back(static_cast<char>((x >> 8) & 0xFF));
    }
    return b;
}

}  // namespace

TEST(Startup, BrokenSupportFilesStopIt)
{
    scratch_dir();
    std::string bin = getenv("QX_BIN_DIR") ? getenv("QX_BIN_DIR") : ".";
    put("v100.msg", bytes16({100, 1, 1}) + std::string(4, '\0'));
    put("fmt2.msg", bytes16({101, 2, 1}) + std::string(4, '\0'));
    put("short.col", bytes16({100, 3, 2, 0, 1, 2, 0, 0, 0}));       // two palette records promised, one there
    put("v99.col", bytes16({99, 3, 0, 0}));
    struct { int n; std::string msg, col; std::string fatal; } cases[] = {
        {1, "nothere.msg", "quirmex.col", "FATAL: Can not open message file nothere.msg"},
        {2, "v100.msg", "quirmex.col", "FATAL: Wrong version number in v100.msg"},
        {3, "fmt2.msg", "quirmex.col", "FATAL: fmt2.msg is not in the correct .MSG format"},
        {4, "quirmex.msg", "nothere.col", "FATAL: Can not open color file nothere.col"},
        {5, "quirmex.msg", "short.col", "FATAL: Read error in color file short.col"},
        {6, "quirmex.msg", "v99.col", "FATAL: Wrong version number in v99.col"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int status = -1;
        std::string err = run_with(c.msg, c.col, &status);
        EXPECT_EQ(status, APP_EXIT_START_FAILED);
        size_t fatal = err.find(c.fatal), stage = err.find("Software initialization failed.");
        EXPECT_NE(fatal, std::string::npos) << err;
        EXPECT_NE(stage, std::string::npos) << err;
        EXPECT_LT(fatal, stage);
        EXPECT_EQ(app_stage(), 0);               // every stage reached was undone
        EXPECT_EQ(plat_window_exists(), 0);
    }
    /* and with both files whole it starts (and ends at the first idle wait) */
    int status = -1;
    std::string err = run_with("quirmex.msg", "quirmex.col", &status);
    EXPECT_EQ(status, APP_EXIT_OK);
    EXPECT_EQ(err.find("FATAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("initialization failed"), std::string::npos) << err;
    plat_shutdown();
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    return RUN_ALL_TESTS();
}
