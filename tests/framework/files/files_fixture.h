/*
** files_fixture.h -- a fresh directory per test, made the current directory
** for the test's duration and removed afterwards, with the pools up and the
** program's boxes and error popups (standard error before the platform
** runs, and headless) captured for the test to read.
*/
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "display/math_consts.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "platform/plat.h"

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
/* And an error popup of message n (the popup's stand-in, doubles.cpp). */
inline std::string popup(int n, int kind = 0)
{
    return "popup " + std::to_string(kind) + ": message " + std::to_string(n) + "\n";
}

/* The headless platform and the pools up; standard error captured for the
** whole test. */
class Captured : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool pools = (mem_init(), true);
        (void)pools;
        plat_options o = {};
        o.backend = PLAT_HEADLESS;
        o.width = 1024;
        o.height = 768;
        ASSERT_EQ(plat_init(&o), 0);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStderr();
        plat_shutdown();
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

    static std::string read(const std::filesystem::path &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};
