// What the plot, print and clipboard tests share: a tool's output, whether
// a tool is installed, the messages shown recorded by number (each program
// defines the message double once, over hardcopy_record), and the program
// brought up for a suite.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "program_view.h"

inline std::vector<int> shown;

inline int hardcopy_record(int n)
{
    shown.push_back(n);
    return 1;
}

// The command's standard output and error.
inline std::string run_out(const std::string &cmd)
{
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

inline bool have(const char *tool)
{
    return system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// The real program up headless for a suite, its output directory made and
// the messages forgotten before each case.
class hardcopy_program : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(program_up(1024, 768), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
    virtual const char *out_dir() const = 0;
    void SetUp() override
    {
        mkdir(out_dir(), 0755);
        shown.clear();
    }
};
