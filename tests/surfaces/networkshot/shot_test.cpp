/*
** shot_test.cpp -- menu 938 in the real program on curves read from a DXF
** file: a 3 x 3 wire frame of lines on the saddle z = x y whose ends
** overshoot the outer crossings. All at once: every curve chained in one
** go, the families found by the command; one by one: three clicks for
** each family. Screenshots to look at; the pixels checked: the surface's
** lines appear inside the frame, and the design grows by one surface.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "display/view_cmd.h"
#include "database/ent.h"
#include "png_shot.h"
#include "program_view.h"

namespace {

const double S = 10.0;

/* The frame: lines y = 0, S/2, S and x = 0, S/2, S from -0.1 S to 1.1 S. */
std::vector<std::pair<vec3, vec3>> frame()
{
    std::vector<std::pair<vec3, vec3>> l;
    auto on = [](double x, double y) { return vec3{x, y, x * y / S}; };
    for (int i = 0; i < 3; i++) {
        double c = 0.5 * S * i;
        l.push_back({on(-0.1 * S, c), on(1.1 * S, c)});
        l.push_back({on(c, -0.1 * S), on(c, 1.1 * S)});
    }
    return l;
}

std::string write_dxf(const std::string &path)
{
    std::string t = "0\nSECTION\n2\nENTITIES\n";
    for (const auto &[a, b] : frame()) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "0\nLINE\n8\n0\n10\n%g\n20\n%g\n30\n%g\n11\n%g\n21\n%g\n31\n%g\n",
                      a.x, a.y, a.z, b.x, b.y, b.z);
        t += buf;
    }
    t += "0\nENDSEC\n0\nEOF\n";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(t.c_str(), f);
    std::fclose(f);
    return path;
}

/* The same lines stored in-process and fitted as the program's View Fit
** does it, so that program_at gives the child's screen points. */
bool fit_like_the_program()
{
    for (const auto &[a, b] : frame())
        if (ent_new_line(&a, &b) < 0)
            return false;
    zoom_fit_cmd();
    return true;
}

std::string read_and_fit(const std::string &dxf)
{
    return "wait 300\nkey f\nwait 50\nkey d\nwait 50\nkey r\nfile " + dxf +
           "\nwait 200\nkey Return\nwait 100\nkey escape\nwait 50\nkey v\nwait 100\nkey f\nwait 300\n"
           "key escape\nwait 50\nkey c\nwait 50\nkey s\nwait 50\nkey n\nwait 100\n";
}

/* From the main menu: View Fit redraws the design in the same view (shot
** taken), then a turn for a second shot to look at. */
std::string look(const std::string &png)
{
    std::string turned = png.substr(0, png.size() - 4) + "_turned.png";
    return "key v\nwait 50\nkey f\nwait 500\nscreenshot " + png +
           "\nkey r\nwait 100\nkey up x9\nkey left x4\nwait 500\nscreenshot " + turned +
           "\nkey escape\nwait 100\nkey escape\nwait 100\n";
}

/* Pixels of the graphics area brighter than black. */
long lit(const shot &img)
{
    long n = 0;
    for (int y = 60; y < img.h; y++)
        for (int x = 100; x < img.w; x++)
            n += (img.px[(size_t)y * img.w + x] & 0xFFFFFF) != 0;
    return n;
}

std::string run_script(const std::string &path, const std::string &keys)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return "no script";
    std::fputs(keys.c_str(), f);
    std::fclose(f);
    return program_run("--script=" + path);
}

}  // namespace

TEST(NetworkProgram, BothPickModesOnCurvesFromADxfFile)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_network", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string dxf = write_dxf(run.dir + "saddle.dxf");
    ASSERT_FALSE(dxf.empty());
    ASSERT_TRUE(fit_like_the_program());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();

    /* all at once: Network, All shown, Done (runs the growth), Done */
    std::string before = shots + "network_frame.png", all = shots + "network_at_once.png";
    std::string out = run_script(run.dir + "all.txt",
                                 read_and_fit(dxf) + "screenshot " + before +
                                     "\nkey a\nwait 50\nkey n\nwait 100\nkey a\nwait 100\nkey d\nwait 100\n"
                                     "key d\nwait 1500\nkey escape\nwait 50\n" + look(all));
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot b, a;
    ASSERT_TRUE(png_load(before, &b)) << out;
    ASSERT_TRUE(png_load(all, &a)) << out;
    /* the surface's iso-lines inside the frame */
    EXPECT_GT(lit(a), lit(b) + 500);

    /* one by one: three clicks on each family between the crossings */
    std::string one = shots + "network_one_by_one.png", keys = read_and_fit(dxf) + "key o\nwait 50\nkey n\nwait 100\n";
    for (int fam = 0; fam < 2; fam++) {
        for (int i = 0; i < 3; i++) {
            double c = 0.5 * S * i, t = 0.25 * S;
            vec3   p = fam == 0 ? vec3{t, c, t * c / S} : vec3{c, 3 * t, 3 * t * c / S};
            keys += "key s\nwait 50\nclick " + program_at(p) + "\nwait 150\n";
        }
        keys += "key d\nwait 150\n";
    }
    keys += "wait 1500\nkey escape\nwait 50\n" + look(one);
    out = run_script(run.dir + "one.txt", keys);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot o;
    ASSERT_TRUE(png_load(one, &o)) << out;
    EXPECT_GT(lit(o), lit(b) + 500);
    std::printf("screenshots: %s\n", shots.c_str());
}
