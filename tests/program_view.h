// The real program brought up headless as its start-up leaves it, and an
// oracle of where the current view puts a world point, computed in double
// precision straight from the view's fields: shared by the tests that check
// drawn pixels in the running program.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "display/math_consts.h"
#include "display/view.h"
#include "framework/app.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "kernel/vec.h"
#include "platform/plat.h"
#include "screen_read.h"

// The directory of this test process's own copy of the shipped
// configuration: the program writes back what the user chooses (the units,
// the machine type), and no test may change the build's file for the
// others. The support files are still found beside the program.
inline std::string program_cfg_dir()
{
    const char *bin = getenv("QX_BIN_DIR");
    const char *tmp = getenv("TEST_TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx_cfg_" + std::to_string(getpid()) + "/";
    struct stat st;
    if (bin && stat((dir + "quirmex.cfg").c_str(), &st) != 0) {
        mkdir(dir.c_str(), 0755);
        std::ifstream in(std::string(bin) + "/quirmex.cfg", std::ios::binary);
        std::ofstream out(dir + "quirmex.cfg", std::ios::binary);
        out << in.rdbuf();
    }
    return dir;
}

// Start-up with the files beside the program, at w x h; 0 or -1.
inline int program_up(int w, int h)
{
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return -1;
    setenv("quirmex", program_cfg_dir().c_str(), 1);
    plat_shutdown();
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = w;
    o.height = h;
    if (plat_init(&o) != 0 || !wnd_register_class())
        return -1;
    file_set_exe_dir((std::string(bin) + "/").c_str());
    math_consts_init();
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    /* an earlier start-up in this process left events dispatched at once:
       the window's first size must wait in the queue for the graphics area,
       which stores the standard views when it sees it */
    evt_set_immediate(0);
    if (mem_init() != 0 || !wnd_create_main())
        return -1;
    if (app_startup("quirmex") != 0)
        return -1;
    evt_drain();
    return 0;
}

// Screen point of a world point by the current view's fields.
inline void view_oracle(const vec3 &p, double out[2])
{
    const view_rec *v = view_current();
    double r[9];
    float c[3];
    std::memcpy(r, v->rot, sizeof r);
    std::memcpy(c, v->centre, sizeof c);
    double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]}, q[3];
    for (int j = 0; j < 3; j++)
        q[j] = d[0] * r[j] + d[1] * r[3 + j] + d[2] * r[6 + j];
    out[0] = v->zoom * dd_aspect_x() * (q[0] + c[0]) + v->off_x;
    out[1] = -v->zoom * dd_aspect_y() * (q[1] + c[1]) + v->off_y;
}

// The palette colour drawn within one pixel of where the oracle puts p.
inline bool colour_near(const vec3 &p, int palette)
{
    double s[2];
    view_oracle(p, s);
    int x = (int)s[0], y = (int)s[1];
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (fb_pixel(x + dx, y + dy) == pal_rgb(palette))
                return true;
    return false;
}

// One of the system's programs (quirmex, qxpost, ...) run as its own process
// with these arguments: its exit status, and what it printed in *out.
inline int program_bin_run(const char *prog, const std::string &args, std::string *out)
{
    const char *bin = getenv("QX_BIN_DIR"), *own = getenv("quirmex");
    std::string env;
    if (!own || std::string(own) == bin || std::string(own) == std::string(bin) + "/")
        env = "quirmex='" + program_cfg_dir() + "' ";
    std::string cmd = env + std::string(bin) + "/" + prog + " " + args + " 2>&1";
    out->clear();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        *out += buf;
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The program run headless as its own process with these arguments: what it
// printed, then "status <exit code>".
inline std::string program_run(const std::string &args)
{
    std::string out;
    int st = program_bin_run("quirmex", "--headless --size=1024x768 " + args, &out);
    out += "\nstatus " + std::to_string(st);
    return out;
}

// Client pixel of a world point in the current view, as a script's "x y".
inline std::string program_at(const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    return std::to_string((int)std::lround(s[0])) + " " + std::to_string((int)std::lround(s[1]));
}

// The whole of a file the program wrote (empty when there is none).
inline std::string program_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Whether the program wrote the file, with something in it.
inline bool program_file_written(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A directory of this run's own under the tests' temporary directory (other
// builds may run the same test meanwhile), "" when none could be made;
// removed at the end unless QX_KEEP_RUN keeps its files to be looked at.
struct program_scratch {
    std::string dir;
    explicit program_scratch(const std::string &stem, const std::string &tmp)
    {
        std::string t = tmp + stem + "_XXXXXX";
        if (mkdtemp(t.data()))
            dir = t + "/";
    }
    ~program_scratch()
    {
        if (!dir.empty() && !getenv("QX_KEEP_RUN"))
            (void)!system(("rm -rf '" + dir + "'").c_str());
    }
};

// A configuration's text with the value of one key replaced; "" when the
// key is not there.
inline std::string program_cfg_with(std::string cfg, const char *key, const char *value)
{
    size_t at = cfg.find(std::string("\n") + key + " ");
    if (at == std::string::npos)
        return "";
    size_t end = cfg.find('\n', at + 1);
    return cfg.replace(at + 1, end - at - 1, std::string(key) + " " + value);
}

// A design file's bytes with the screen fields (projection, centre, offsets,
// zoom) of its stored views cleared: the view current at a save is stored
// with it, and a fit of a design already fitted may differ from the first in
// its last bits. The lists (level names, views, styles) lead the file.
inline std::string program_design_without_fits(std::string b)
{
    size_t at = 94;
    while (at + 8 <= b.size()) {
        unsigned char type = static_cast<unsigned char>(b[at]);
        size_t size = type == 6 ? 42 : type == 9 ? 240 : type == 16 ? 332 : 0;
        if (size == 0 || at + size > b.size())
            break;
        if (type == 9)
            std::fill(b.begin() + static_cast<long>(at + 8 + 140), b.begin() + static_cast<long>(at + 8 + 232), '\0');
        at += size;
    }
    return b;
}
