/*
** plot_cmd_test.cpp -- File, Plot keyed as a user does it, headless: Esc
** while the entities are being written stops the plot, no file or
** temporary stays and an old file of the name is as it was (plotter file
** and DXF); without the Esc the same keys write every line. A plotter file
** is rendered by a second reader (hp2xx) to a PNG beside a screenshot of
** the view, in exchange_plot_cmd/.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "exchange/hardcopy.h"
#include "png_shot.h"
#include "program_view.h"

int msg_error_args(int, int n, const msg_arg *, int) { return hardcopy_record(n); }

namespace {

constexpr const char *DIR = "exchange_plot_cmd/";

/* Each key waits for the program to ask (a screenshot is taken only when
** it waits) but where "now" marks a key that is to come while it works. */
std::string asked(const std::string &lines)
{
    std::string out, l;
    for (size_t i = 0; i < lines.size(); i = lines.find('\n', i) + 1) {
        l = lines.substr(i, lines.find('\n', i) - i);
        bool now = l.rfind("now ", 0) == 0;
        out += (now ? l.substr(4) : l) + "\n";
        size_t next = lines.find('\n', i) + 1;
        bool file_next = next < lines.size() && lines.compare(next, 4, "file") == 0;
        if (!now && !file_next && l.rfind("file", 0) != 0)
            out += "screenshot " + std::string(DIR) + "asked.png\n";
    }
    return out;
}

int run(const std::string &lines)
{
    EXPECT_EQ(plat_script_text((lines + "key BackSpace\n").c_str()), 0);
    return dsn_file_menu();
}

/* Keys that end in an escape to the main menu: 1 when it came. Outside the
** command loop the escape returns to the File menu, which the back key
** ends. */
int escapes;
int on_main_menu(event *)
{
    escapes++;
    return 0;
}
int run_to_escape(const std::string &lines)
{
    escapes = 0;
    hook_add(EVT_MAIN_MENU, 0, on_main_menu);
    try {
        run(lines);
    } catch (const app_jump &j) {
        escapes += j.point == CMD_MENU_POINT;
    }
    hook_remove(EVT_MAIN_MENU, 0, on_main_menu);
    return escapes > 0;
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

bool no_temporary(const std::string &name)
{
    return system(("ls " + std::string(DIR) + " | grep -q '^" + name + "\\..*~$'").c_str()) == 256;
}

class PlotCmd : public hardcopy_program {
protected:
    const char *out_dir() const override { return DIR; }
    /* n short lines in a row, each its own stroke */
    void design(int n)
    {
        db_clear_modified();
        ASSERT_EQ(dsn_new_cmd(), 0);
        stat_set_color(2);
        for (int i = 0; i < n; i++) {
            const vec3 p0 = {2 + 6.0 * i / n, 2, 0}, p1 = {2 + 6.0 * i / n, 4, 0};
            ASSERT_GE(ent_new_line(&p0, &p1), 0);
        }
    }
};

}  // namespace

/* Esc after "All shown" reaches the walk: the plot stops with its message,
** and the file is not written. The same keys without the Esc write all
** 400 lines. */
TEST_F(PlotCmd, EscDuringThePlotLeavesNoFile)
{
    design(400);
    std::string plt = std::string(DIR) + "esc.plt", dxf = std::string(DIR) + "esc.dxf";
    /* the control first: every line (outside the command loop an escape
       leaves the menus as they were) */
    shown.clear();
    unlink(plt.c_str());
    EXPECT_EQ(run(asked("key p\nkey p\nfile " + plt + "\nkey Return\nkey a\nkey e\nkey BackSpace\n")), 31);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(count(program_file(plt), "PD"), 400u);
    unlink(dxf.c_str());
    EXPECT_EQ(run(asked("key p\nkey d\nfile " + dxf + "\nkey a\nkey e\nkey BackSpace\n")), 31);
    EXPECT_EQ(count(program_file(dxf), "  0\nLINE\n"), 400u);
    struct {
        const char *what;
        std::string keys, out;
        const char *old;
    } cases[] = {
        {"plotter file", asked("key p\nkey p\nfile " + plt + "\nkey Return\nnow key a\nnow key Escape\n"), plt, nullptr},
        {"plotter file over a file", asked("key p\nkey p\nfile " + plt + "\nkey Return\nnow key a\nnow key Escape\n"), plt,
         "old plot\n"},
        {"DXF over a file", asked("key p\nkey d\nfile " + dxf + "\nnow key a\nnow key Escape\n"), dxf, "old drawing\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        unlink(c.out.c_str());
        if (c.old)
            std::ofstream(c.out, std::ios::binary) << c.old;
        EXPECT_EQ(run_to_escape(c.keys), 1);
        EXPECT_EQ(shown, std::vector<int>{3003});
        struct stat st;
        EXPECT_TRUE(c.old ? program_file(c.out) == c.old : stat(c.out.c_str(), &st) != 0)
            << "a stopped plot left a file or changed the old one";
        EXPECT_TRUE(no_temporary(c.out.substr(c.out.rfind('/') + 1)));
    }
}

/* The plotter file of an L (4 long along the view's x, 1 along its y) and
** a cross bar, rendered by hp2xx: the paper's long side carries the view's
** x, so the ink's box stands upright, four times as high as wide. */
TEST_F(PlotCmd, ASecondReaderRendersThePlot)
{
    if (!have("hp2xx"))
        GTEST_SKIP() << "hp2xx is not installed (tools/install-deps.sh --test)";
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    stat_set_color(2);
    const vec3 a = {2, 2, 0}, b = {6, 2, 0}, c = {2, 3, 0}, m0 = {4, 2, 0}, m1 = {4, 2.5, 0};
    ASSERT_GE(ent_new_line(&a, &b), 0);
    ASSERT_GE(ent_new_line(&a, &c), 0);
    ASSERT_GE(ent_new_line(&m0, &m1), 0);
    std::string plt = std::string(DIR) + "shape.plt", png = std::string(DIR) + "shape_hp2xx.png";
    unlink(plt.c_str());
    unlink(png.c_str());
    EXPECT_EQ(run("screenshot " + std::string(DIR) + "shape_view.png\n" +
                  asked("key p\nkey p\nfile " + plt + "\nkey Return\nkey a\nkey e\nkey BackSpace\n")),
              31);
    std::string out = run_out("hp2xx -q -m png -f " + png + " " + plt);
    shot s;
    ASSERT_TRUE(png_load(png, &s)) << out;
    int x0 = s.w, x1 = -1, y0 = s.h, y1 = -1;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++)
            if ((s.px[(size_t)y * (size_t)s.w + (size_t)x] & 0xFFFFFF) != 0xFFFFFF) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_GT(x1, x0);
    ASSERT_GT(y1, y0);
    EXPECT_NEAR((double)(y1 - y0) / (x1 - x0), 4.0, 0.25);
}

/* The plotter file's dialog lists the plotter description beside the
** program (the same type): naming it, or any file the program reads at
** start, is refused with a message and the dialog asks again; the file is
** as it was and the next plot reads it. The DXF dialog beside it refuses
** the same names; a name merely like one elsewhere is an ordinary file. */
TEST_F(PlotCmd, PlotNeverReplacesTheProgramsOwnFiles)
{
    design(20);
    char plt_desc[4096];
    ASSERT_EQ(file_find_path(cfg_settings()->plot_file, plt_desc, sizeof plt_desc, 0), 0);
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string exe = std::string(bin) + "/", cfg_dir = getenv("quirmex");
    std::string link = std::string(DIR) + "desc_link.plt";
    unlink(link.c_str());
    ASSERT_EQ(symlink(plt_desc, link.c_str()), 0);
    struct {
        const char *what;
        std::string name;
        bool        dxf;
    } cases[] = {
        /* 0 */ {"the plotter description", plt_desc, false},
        /* 1 */ {"a link to it", link, false},
        /* 2 */ {"the configuration", cfg_dir + "quirmex.cfg", true},
        /* 3 */ {"the messages, not there yet in the current directory", "quirmex.msg", true},
        /* 4 */ {"the menus", exe + "quirmex.mnu", true},
        /* 5 */ {"the millimetre tool library", exe + "quirmex_mm.tol", true},
        /* 6 */ {"a font", exe + "romans.shx", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(file_is_support(c.name.c_str()), 1);
        struct stat st;
        bool existed = stat(c.name.c_str(), &st) == 0;
        std::string before = existed ? program_file(c.name) : "";
        std::string out = std::string(DIR) + (c.dxf ? "other.dxf" : "other.plt");
        unlink(out.c_str());
        shown.clear();
        std::string keys = c.dxf ? "key p\nkey d\nfile " + c.name + "\nfile " + out + "\nkey a\nkey e\nkey BackSpace\n"
                                 : "key p\nkey p\nfile " + c.name + "\nfile " + out +
                                       "\nkey Return\nkey a\nkey e\nkey BackSpace\n";
        EXPECT_EQ(run(asked(keys)), 31);
        EXPECT_EQ(shown, std::vector<int>{4541});
        EXPECT_EQ(stat(c.name.c_str(), &st) == 0, existed);
        if (existed) {
            EXPECT_EQ(program_file(c.name), before);
        }
        EXPECT_EQ(count(program_file(out), c.dxf ? "  0\nLINE\n" : "PD"), 20u);
    }
    /* ordinary files, whatever they are called */
    for (const std::string &n : {std::string(DIR) + "drawing.plt", std::string(DIR) + "quirmex.cfg",
                                 std::string(DIR) + "romans.shx", std::string(DIR) + "quirmex.plt.old"})
        EXPECT_EQ(file_is_support(n.c_str()), 0) << n;
    unlink(link.c_str());
}
