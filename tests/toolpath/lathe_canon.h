/*
** lathe_canon.h -- a lathe's motion file posted by the sample post and run
** by the RS274/NGC interpreter as a lathe: the interpreter's moves as
** radius and spindle position, each marked when it is synchronised with
** the spindle (a thread's pass).
*/
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct canon_move {
    bool   feed, sync;
    double r, z;
};

/* The interpreter, "" when none is installed (the test is then skipped). */
inline std::string lathe_rs274()
{
    return access("/usr/bin/rs274", X_OK) == 0 ? "/usr/bin/rs274" : "";
}

inline std::vector<canon_move> canon_moves(const std::string &text)
{
    std::vector<canon_move> v;
    bool sync = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t k;
        double x, y, z;
        if (line.find("START_SPEED_FEED_SYNC") != std::string::npos)
            sync = true;
        else if (line.find("STOP_SPEED_FEED_SYNC") != std::string::npos)
            sync = false;
        else if (((k = line.find("STRAIGHT_TRAVERSE(")) != std::string::npos ||
                  (k = line.find("STRAIGHT_FEED(")) != std::string::npos) &&
                 std::sscanf(line.c_str() + line.find('(', k) + 1, "%lf, %lf, %lf", &x, &y, &z) == 3)
            v.push_back({line[k + 9] != 'T', sync, x, z});
    }
    return v;
}

/* The motion file nc posted with the lathe mode ("-d" diameters, "-r"
** radii) into dir/lathe.ngc and run by the interpreter there, in
** millimetres or inches, with a tool table of the tool numbers given: 0,
** or what went wrong in *err (the post's or the interpreter's words). */
inline int lathe_post_and_run(const std::string &qxpost, const std::string &dir, const std::string &nc,
                              const char *mode, bool metric, std::vector<int> tools, std::vector<canon_move> *out,
                              std::string *err)
{
    auto sh = [](const std::string &cmd) {
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    auto slurp = [](const std::string &path) {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    out->clear();
    std::remove((dir + "/lathe.ngc").c_str());
    if (sh("'" + qxpost + "' " + mode + " '" + nc + "' '" + dir + "/lathe.ngc' 2>'" + dir + "/post.txt'") != 0) {
        *err = slurp(dir + "/post.txt");
        return -1;
    }
    std::ofstream(dir + "/lathe.ini") << "[RS274NGC]\nRS274NGC_STARTUP_CODE = G18 " << (metric ? "G21" : "G20")
                                       << " G90\n[DISPLAY]\nLATHE = 1\n";
    {
        std::ofstream tbl(dir + "/lathe.tbl");
        for (int t : tools)
            tbl << "T" << t << " P" << t << " Z0 D0.2\n";
    }
    if (sh("cd '" + dir + "' && HOME='" + dir + "' '" + lathe_rs274() +
           "' -i lathe.ini -t lathe.tbl -g lathe.ngc canon.txt </dev/null >rs.txt 2>&1") != 0) {
        *err = slurp(dir + "/rs.txt") + slurp(dir + "/lathe.ngc");
        return -1;
    }
    *out = canon_moves(slurp(dir + "/canon.txt"));
    return 0;
}
