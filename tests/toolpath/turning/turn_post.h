/*
** turn_post.h -- a motion file through the lathe post (diameter mode) and
** the RS274/NGC interpreter started as a lathe, the second reader of the
** turning tests: the moves it makes, as (spindle position, radius), to set
** against the file's own.
*/
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/vec.h"

namespace tfx {

inline std::string slurp_file(const std::string &path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

/* The interpreter, "" when none is installed. */
inline std::string rs274_at()
{
    for (const char *p : {"/usr/bin/rs274", "/usr/local/bin/rs274"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

struct lathe_program {
    int               post_status = -1;
    std::string       post_said, text, interp_said;
    bool              interpreted = false;
    double            speed = -1;       /* the spindle speed the interpreter set */
    std::vector<vec3> moves;            /* each move's end, (Z, X as a radius) */
};

/* Posts nc into dir with the post in bin_dir and, when the post takes it,
** runs the program through the interpreter with the lathe tool table (the
** turning, grooving, threading and back-turning inserts, their diameters
** twice the nose radius r). */
inline lathe_program post_lathe(const std::string &bin_dir, const std::string &nc, const std::string &dir, double r)
{
    lathe_program out;
    const std::string ngc = dir + "/turn.ngc";
    std::remove(ngc.c_str());
    int st = std::system(("'" + bin_dir + "/qxpost' -d '" + nc + "' '" + ngc + "' 2>'" + dir + "/post.txt'").c_str());
    out.post_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    out.post_said = slurp_file(dir + "/post.txt");
    out.text = slurp_file(ngc);
    const std::string rs274 = rs274_at();
    if (out.post_status != 0 || rs274.empty())
        return out;
    std::ofstream(dir + "/lathe.ini") << "[RS274NGC]\nRS274NGC_STARTUP_CODE = G18 G21 G90\n[DISPLAY]\nLATHE = 1\n";
    char tbl[256];
    std::snprintf(tbl, sizeof tbl, "T1 P1 Z0 D%.6g ;\nT4 P4 Z0 D%.6g ;\nT5 P5 Z0 D%.6g ;\nT6 P6 Z0 D%.6g ;\n", 2 * r,
                  r / 4, r / 4, 2 * r);
    std::ofstream(dir + "/tools.tbl") << tbl;
    /* the interpreter maps its tool table through a file in HOME */
    st = std::system(("cd '" + dir + "' && HOME='" + dir + "' '" + rs274 +
                      "' -i lathe.ini -t tools.tbl -g turn.ngc canon.txt </dev/null >rs.txt 2>&1")
                         .c_str());
    out.interp_said = slurp_file(dir + "/rs.txt");
    out.interpreted = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    std::istringstream in(slurp_file(dir + "/canon.txt"));
    for (std::string line; std::getline(in, line);) {
        size_t k;
        double v[3];
        if ((k = line.find("SET_SPINDLE_SPEED(")) != std::string::npos)
            std::sscanf(line.c_str() + k + 18, "%*d, %lf", &out.speed);
        if ((k = line.find("STRAIGHT_TRAVERSE(")) != std::string::npos ||
            (k = line.find("STRAIGHT_FEED(")) != std::string::npos) {
            if (std::sscanf(line.c_str() + line.find('(', k) + 1, "%lf, %lf, %lf", &v[0], &v[1], &v[2]) == 3)
                out.moves.push_back({v[2], v[0], 0});
        } else if ((k = line.find("ARC_FEED(")) != std::string::npos) {
            /* the ZX plane: first Z, then X */
            if (std::sscanf(line.c_str() + k + 9, "%lf, %lf", &v[0], &v[1]) == 2)
                out.moves.push_back({v[0], v[1], 0});
        }
    }
    return out;
}

/* A path's points without the repeats a reader may or may not make. */
inline std::vector<vec3> without_repeats(const std::vector<vec3> &a, double tol)
{
    std::vector<vec3> b;
    for (const vec3 &p : a)
        if (b.empty() || std::hypot(p.x - b.back().x, p.y - b.back().y) > tol)
            b.push_back(p);
    return b;
}

/* What the interpreter said beyond its "executing". */
inline std::string interp_complaints(const std::string &said)
{
    std::string out;
    std::istringstream in(said);
    for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(" \t") != std::string::npos && l != "executing")
            out += l + "\n";
    return out;
}

} // namespace tfx
