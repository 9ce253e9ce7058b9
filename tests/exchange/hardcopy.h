// What the plot, print and clipboard tests share: a tool's output, whether
// a tool is installed, and the messages shown recorded by number (each
// program defines the message double once, over hardcopy_record).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
