/*
** files_fixture.h -- a fresh directory per test, made the current directory
** for the test's duration and removed afterwards, with the screen up as the
** start-up leaves it and the program's boxes and error popups captured for
** the test to read.
*/
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/math_consts.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"
#include "screen_read.h"

/* The tolerance block as it is before any configuration. */
inline void consts_reset()
{
    math_consts_init();
    smoothness = 0.2f;
    tol_world = 5e-5;
    tol_1e4 = 1e-4;
    tol_2e5 = 2e-5;
    tol_1e6 = 1e-6;
    surf_max_step = 0.1;
    tol_1e2 = 0.01;
    tol_1e1 = 0.1;
    surf_param_tol = 0.001;
    tol_f_1e4 = 1e-4f;
    tol_f_2e5 = 2e-5f;
    chain_tol = 2e-4f;
    tol_2e5_sq = tol_2e5 * tol_2e5;
    tol_1e6_sq = tol_1e6 * tol_1e6;
    tol_f_2e5_sq = tol_f_2e5 * tol_f_2e5;
    ssi_tol_set(4e-4);
}

/* What an error box with this text leaves on standard error, headless. */
inline std::string box(const std::string &text) { return "ERROR: " + text + "\n[OK]\n"; }

/* The texts of the error popups shown, as their hook saw them. */
inline std::vector<std::string> &popups_seen()
{
    static std::vector<std::string> seen;
    return seen;
}

inline int popup_spy(event *e)
{
    const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    popups_seen().push_back(r && r->text ? r->text : "");
    return 0;
}

/* The popup of message n, with the text every error carries. */
inline std::string popup(int n) { return std::string(msg_get(n)) + msg_get(138); }

/* The headless window with the screen pieces, the pools and the message
** file up as the start-up leaves them (the support files come from the
** build's program directory); standard error captured for the whole test.
** An error popup waits for a key: queue one with plat_script_text first. */
class Captured : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *bin = getenv("QX_BIN_DIR");
        ASSERT_NE(bin, nullptr) << "QX_BIN_DIR names the program's directory";
        setenv("quirmex", bin, 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(screen_layer_open(800, 600, nullptr), 0);
        ASSERT_EQ(screen_modules_up(), 0);
        hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
        popups_seen().clear();
        unsetenv("quirmex");
        taken();
    }
    void TearDown() override
    {
        screen_layer_down();
        testing::internal::GetCapturedStderr();
    }

    /* What was written since the last call. */
    static std::string taken()
    {
        std::string s = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return s;
    }
};

class TmpDir : public Captured {
protected:
    std::filesystem::path dir, old_cwd;

    void SetUp() override
    {
        Captured::SetUp();
        old_cwd = std::filesystem::current_path();
        char tmpl[] = "/tmp/qxfiles.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::current_path(dir);
        file_set_exe_dir("");
        unsetenv("quirmex");
        consts_reset();
    }

    void TearDown() override
    {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
        unsetenv("quirmex");
        file_set_exe_dir("");
        Captured::TearDown();
    }

    static void write(const std::filesystem::path &p, const std::string &text)
    {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    static std::string read(const std::filesystem::path &p) { return scratch_read(p.string()); }
};
