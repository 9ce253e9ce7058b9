/*
** rs274_run.h -- the RS274/NGC interpreter as the second reader of the
** posted programs: found, run on a program in a folder of its own, its
** canonical calls read back as moves; and a lathe's motion file posted and
** run by it as a lathe, its moves as spindle position and radius.
*/
#pragma once
#include <gtest/gtest.h>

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

namespace interp {

inline constexpr char NOT_INSTALLED[] =
    "no RS274/NGC interpreter (rs274) installed: tools/install-deps.sh installs it";

inline std::string slurp_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

/* A shell command's exit status, -1 when it did not exit. */
inline int shell_status(const std::string &cmd)
{
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* The interpreter, "" when none is installed (the test is then skipped). */
inline std::string rs274_at()
{
    for (const char *p : {"/usr/bin/rs274", "/usr/local/bin/rs274"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

/* The post of the program under test. */
inline std::string qxpost_at()
{
    const char *bin = std::getenv("QX_BIN_DIR");
    return std::string(bin ? bin : QX_BIN_DIR) + "/qxpost";
}

/* The post run with its options (each quoted as need be) on the motion
** file nc into ngc: its exit status, and what it said in *said. */
inline int post_program(const std::string &qxpost, const std::string &opts, const std::string &nc,
                        const std::string &ngc, std::string *said)
{
    const std::string said_at = ngc + ".said";
    int st = shell_status("'" + qxpost + "' " + opts + (opts.empty() ? "" : " ") + "'" + nc + "' '" + ngc +
                          "' 2>'" + said_at + "'");
    *said = slurp_file(said_at);
    std::remove(said_at.c_str());
    return st;
}

struct rs274_run {
    int         status = -1;
    std::string said, canon;       /* its words, its canonical calls */
};

/* The interpreter run in dir on the program there, started by the ini file
** and with the tool table there when they are named. It maps its tool
** table through a file in HOME: each run its own, or runs side by side read
** each other's. */
inline rs274_run run_rs274(const std::string &dir, const std::string &ngc, const std::string &ini = "",
                           const std::string &tbl = "")
{
    rs274_run r;
    std::remove((dir + "/canon.txt").c_str());
    r.status = shell_status("cd '" + dir + "' && HOME='" + dir + "' '" + rs274_at() + "'" +
                            (ini.empty() ? "" : " -i '" + ini + "'") + (tbl.empty() ? "" : " -t '" + tbl + "'") +
                            " -g '" + ngc + "' canon.txt </dev/null >rs274.txt 2>&1");
    r.said = slurp_file(dir + "/rs274.txt");
    r.canon = slurp_file(dir + "/canon.txt");
    return r;
}

/* What the interpreter said beyond its "executing". */
inline std::string complaints(const std::string &said)
{
    std::string out;
    std::istringstream in(said);
    for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(" \t") != std::string::npos && l != "executing")
            out += l + "\n";
    return out;
}

/* One move the interpreter gives the machine. */
struct canon_move {
    char   kind = 'T';               /* 'T' a traverse, 'F' a straight feed, 'A' an arc */
    bool   sync = false;             /* synchronised with the spindle: a thread's pass */
    double x = 0, y = 0, z = 0;      /* its end; on a lathe x is the radius, z along the spindle */
    double a = 0, b = 0, c = 0;      /* the rotary axes' ends */
    double cx = 0, cy = 0, cz = 0;   /* an arc's centre in its plane, the third its end's */
    int    turn = 0;                 /* an arc's sense: +1 as G3, -1 as G2 */
    bool   feed() const { return kind != 'T'; }
};

/* The plane arcs are in, as the interpreter last selected it. */
enum canon_plane { PLANE_XY, PLANE_XZ, PLANE_YZ };

/* One line of canonical calls as a move in the plane given: 1 a move, 0
** none, -1 a move whose numbers cannot be read. The interpreter writes an
** arc's ends and centre in the plane's own order (XZ: Z first, then X),
** the axis's end after the turn. */
inline int canon_move_of(const std::string &line, canon_plane plane, canon_move *m)
{
    size_t k;
    const char *at;
    *m = canon_move{};
    if ((k = line.find("STRAIGHT_TRAVERSE(")) != std::string::npos ||
        (k = line.find("STRAIGHT_FEED(")) != std::string::npos) {
        m->kind = line[k + 9] == 'T' ? 'T' : 'F';
        at = line.c_str() + line.find('(', k) + 1;
        return std::sscanf(at, "%lf, %lf, %lf, %lf, %lf, %lf", &m->x, &m->y, &m->z, &m->a, &m->b, &m->c) == 6 ? 1
                                                                                                             : -1;
    }
    if ((k = line.find("ARC_FEED(")) == std::string::npos)
        return 0;
    m->kind = 'A';
    double e1, e2, c1, c2, ax;
    int turn;
    if (std::sscanf(line.c_str() + k + 9, "%lf, %lf, %lf, %lf, %d, %lf, %lf, %lf, %lf", &e1, &e2, &c1, &c2, &turn, &ax,
                    &m->a, &m->b, &m->c) < 6)
        return -1;
    m->turn = turn > 0 ? 1 : -1;
    if (plane == PLANE_XY)
        m->x = e1, m->y = e2, m->z = ax, m->cx = c1, m->cy = c2, m->cz = ax;
    else if (plane == PLANE_XZ)
        m->z = e1, m->x = e2, m->y = ax, m->cz = c1, m->cx = c2, m->cy = ax;
    else
        m->y = e1, m->z = e2, m->x = ax, m->cy = c1, m->cz = c2, m->cx = ax;
    return 1;
}

struct canon_calls {
    std::vector<canon_move> moves;
    double                  speed = -1;   /* the spindle speed last set */
    int                     unread = 0;   /* moves whose numbers could not be read */
};

inline canon_calls read_canon(const std::string &text)
{
    canon_calls out;
    canon_plane plane = PLANE_XY;
    bool sync = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t k;
        canon_move m;
        if (line.find("START_SPEED_FEED_SYNC") != std::string::npos)
            sync = true;
        else if (line.find("STOP_SPEED_FEED_SYNC") != std::string::npos)
            sync = false;
        else if ((k = line.find("SET_SPINDLE_SPEED(")) != std::string::npos)
            std::sscanf(line.c_str() + k + 18, "%*d, %lf", &out.speed);
        else if (line.find("SELECT_PLANE(") != std::string::npos)
            plane = line.find("_PLANE_XZ") != std::string::npos   ? PLANE_XZ
                    : line.find("_PLANE_YZ") != std::string::npos ? PLANE_YZ
                                                                   : PLANE_XY;
        else if (int r = canon_move_of(line, plane, &m); r < 0)
            out.unread++;
        else if (r > 0) {
            m.sync = sync;
            out.moves.push_back(m);
        }
    }
    return out;
}

/* ---- a lathe ----------------------------------------------------------- */

/* The interpreter's start as a lathe: the XZ plane, the units. */
inline std::string lathe_ini(bool metric)
{
    return std::string("[RS274NGC]\nRS274NGC_STARTUP_CODE = G18 ") + (metric ? "G21" : "G20") +
           " G90\n[DISPLAY]\nLATHE = 1\n";
}

/* A tool of the interpreter's table: its number, its nose's diameter, the
** nose's orientation (0 none). */
struct lathe_tool {
    int    number;
    double diameter;
    int    orientation = 0;
};

/* The turning tests' inserts by nose radius r: turning, grooving,
** threading and back-turning. */
inline std::vector<lathe_tool> lathe_inserts(double r)
{
    return {{1, 2 * r}, {4, r / 4}, {5, r / 4}, {6, 2 * r}};
}

struct lathe_program : canon_calls {
    int         post_status = -1;
    std::string post_said, text;      /* the post's words, its program */
    bool        interpreted = false;  /* the interpreter ran it to its end */
    std::string interp_said;
};

/* The motion file nc posted in the lathe mode given ("-d" diameters, "-r"
** radii) into dir/lathe.ngc and, when the post takes it and the
** interpreter is installed, run there as a lathe in millimetres or inches
** with the tools given. */
inline lathe_program post_lathe(const std::string &qxpost, const std::string &nc, const std::string &dir,
                                const char *mode, bool metric, const std::vector<lathe_tool> &tools)
{
    lathe_program out;
    const std::string ngc = dir + "/lathe.ngc";
    std::remove(ngc.c_str());
    out.post_status = post_program(qxpost, mode, nc, ngc, &out.post_said);
    out.text = slurp_file(ngc);
    if (out.post_status != 0 || rs274_at().empty())
        return out;
    std::ofstream(dir + "/lathe.ini") << lathe_ini(metric);
    {
        std::ofstream tbl(dir + "/lathe.tbl");
        char t[96];
        for (const lathe_tool &tl : tools) {
            std::snprintf(t, sizeof t, "T%d P%d X0 Z0 D%.6g Q%d\n", tl.number, tl.number, tl.diameter,
                          tl.orientation);
            tbl << t;
        }
    }
    rs274_run r = run_rs274(dir, "lathe.ngc", "lathe.ini", "lathe.tbl");
    out.interp_said = r.said;
    out.interpreted = r.status == 0;
    static_cast<canon_calls &>(out) = read_canon(r.canon);
    return out;
}

/* Posted, and run by the interpreter to its end with every move read. */
inline ::testing::AssertionResult ran(const lathe_program &p)
{
    if (p.post_status != 0)
        return ::testing::AssertionFailure() << "the post ended with " << p.post_status << ": " << p.post_said;
    if (!p.interpreted)
        return ::testing::AssertionFailure() << "the interpreter failed: " << p.interp_said << p.text;
    if (p.unread)
        return ::testing::AssertionFailure() << p.unread << " moves unread";
    return ::testing::AssertionSuccess();
}

/* The moves' ends as (spindle position, radius). */
inline std::vector<vec3> lathe_points(const std::vector<canon_move> &mv)
{
    std::vector<vec3> v;
    for (const canon_move &m : mv)
        v.push_back({m.z, m.x, 0});
    return v;
}

/* The kinds of the moves ('T', 'F', 'A'), one a move. */
inline std::string lathe_kinds(const std::vector<canon_move> &mv)
{
    std::string k;
    for (const canon_move &m : mv)
        k += m.kind;
    return k;
}

/* Where a path's points are, without the repeats a reader may or may not
** make: the indices of the points kept. */
inline std::vector<size_t> without_repeats(const std::vector<vec3> &a, double tol)
{
    std::vector<size_t> b;
    for (size_t i = 0; i < a.size(); i++)
        if (b.empty() || std::hypot(a[i].x - a[b.back()].x, a[i].y - a[b.back()].y) > tol)
            b.push_back(i);
    return b;
}

/* The interpreter's lathe path (spindle position, radius) is the file's:
** repeats within merge dropped from both, point by point within tol, never
** below the axis; with the kinds of the moves reaching each point given
** (one a point), each point but the first reached by a move of the kind
** the file has. */
inline void expect_lathe_path(const std::vector<vec3> &got_all, const std::vector<vec3> &want_all, double merge,
                              double tol, const std::string &got_kinds = "", const std::string &want_kinds = "")
{
    std::vector<size_t> got = without_repeats(got_all, merge), want = without_repeats(want_all, merge);
    ASSERT_EQ(got.size(), want.size());
    const bool kinds = !got_kinds.empty() || !want_kinds.empty();
    if (kinds) {
        ASSERT_EQ(got_kinds.size(), got_all.size());
        ASSERT_EQ(want_kinds.size(), want_all.size());
    }
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        const vec3 &g = got_all[got[i]], &w = want_all[want[i]];
        EXPECT_NEAR(g.x, w.x, tol);
        EXPECT_NEAR(g.y, w.y, tol);
        EXPECT_GE(g.y, 0.0);
        if (kinds && i > 0) {
            EXPECT_EQ(got_kinds[got[i]], want_kinds[want[i]]);
        }
    }
}

} // namespace interp
