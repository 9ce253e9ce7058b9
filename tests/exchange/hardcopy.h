// What the plot, print and clipboard tests share: a tool's output, whether
// a tool is installed, the real program run by a script in a directory of
// its own, ezdxf's reading of a DXF file, the messages shown recorded by
// number (each program defines the message double once, over
// hardcopy_record), and the program brought up for a suite.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A run's directory stocked as a user's: the shipped configuration and,
// when one is named, a design of the sources (by its path there).
inline void program_dir_stock(const std::string &dir, const char *design = nullptr)
{
    std::ofstream(dir + "quirmex.cfg") << program_file(std::string(getenv("QX_BIN_DIR")) + "/quirmex.cfg");
    if (design) {
        std::string name = design;
        std::ofstream(dir + name.substr(name.rfind('/') + 1), std::ios::binary)
            << program_file(std::string(getenv("QX_SOURCE_DIR")) + "/" + name);
    }
}

// The real program run headless with no display in dir, keyed by script
// (written there as script.txt), with these arguments: what it printed.
inline std::string program_script_in(const std::string &dir, const std::string &script, const std::string &args)
{
    std::ofstream(dir + "script.txt") << script;
    return run_out("cd '" + dir + "' && env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 '" +
                   std::string(getenv("QX_BIN_DIR")) + "/quirmex' --headless --size=1024x768 --script=script.txt " +
                   args);
}

// ezdxf's reading of a DXF file, its audit expected clean: "AUDIT ..." and
// a line an entity; "" where ezdxf is not installed.
inline std::string ezdxf_reading(const std::string &path)
{
    std::string oracle = std::string(getenv("QX_SOURCE_DIR")) + "/tests/exchange/dxf/ezdxf_oracle.py";
    std::string text = run_out("/usr/bin/python3 '" + oracle + "' '" + path + "' 2>/dev/null");
    if (text.rfind("AUDIT ", 0) != 0)
        return "";
    EXPECT_EQ(text.substr(0, text.find('\n')), "AUDIT 0 0") << text;
    return text;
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
