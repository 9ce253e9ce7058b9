// The program itself run headless in a directory of its own, with the
// shipped configuration and a script of a user's keys, clicks and answers.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct run_result {
    int         code = -1;
    std::string out;
};

/* The shipped configuration with its NCDEFMODE line replaced (or left out
** when mode is empty), in a directory of the case's own (tag: of the test's
** own, as tests run side by side). */
inline std::string config_dir(const std::string &mode, const std::string &tag = "")
{
    const char *src = getenv("QX_SOURCE_DIR");
    std::string dir = testing::TempDir() + "quirmex_nc_" + (mode.empty() ? "absent" : mode) + tag;
    mkdir(dir.c_str(), 0755);
    std::ifstream in(std::string(src ? src : ".") + "/resources/quirmex.cfg");
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("NCDEFMODE", 0) == 0)
            continue;
        out << line << "\n";
    }
    if (!mode.empty())
        out << "NCDEFMODE " << mode << "\n";
    std::ofstream(dir + "/quirmex.cfg") << out.str();
    return dir;
}

inline run_result run_in(const std::string &dir, const std::string &script_text)
{
    run_result r;
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return r;
    std::string script = dir + "/script.txt";
    std::ofstream(script) << script_text;
    std::string cmd = "cd " + dir + " && " + std::string(bin) + "/quirmex --headless --size=1024x768 --script=" +
                      script + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
