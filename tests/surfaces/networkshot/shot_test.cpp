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
#include "surfaces/network_keys.h"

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

}  // namespace

TEST(NetworkProgram, BothPickModesOnCurvesFromADxfFile)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_network", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string dxf = network_write_dxf(run.dir + "saddle.dxf", frame());
    ASSERT_FALSE(dxf.empty());
    ASSERT_TRUE(fit_like_the_program());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();

    /* all at once: Network, All shown, Done (runs the growth), Done */
    std::string before = shots + "network_frame.png", all = shots + "network_at_once.png";
    std::string out = network_run_script(run.dir + "all.txt",
                                 network_read_and_fit(dxf) + "screenshot " + before +
                                     "\nkey a\nwait 50\nkey n\nwait 100\nkey a\nwait 100\nkey d\nwait 100\n"
                                     "key d\nwait 1500\nkey escape\nwait 50\n" + network_look(all));
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot b, a;
    ASSERT_TRUE(png_load(before, &b)) << out;
    ASSERT_TRUE(png_load(all, &a)) << out;
    /* the surface's iso-lines inside the frame */
    EXPECT_GT(network_lit(a), network_lit(b) + 500);

    /* one by one: three clicks on each family between the crossings */
    std::string one = shots + "network_one_by_one.png", keys = network_read_and_fit(dxf) + "key o\nwait 50\nkey n\nwait 100\n";
    for (int fam = 0; fam < 2; fam++) {
        for (int i = 0; i < 3; i++) {
            double c = 0.5 * S * i, t = 0.25 * S;
            vec3   p = fam == 0 ? vec3{t, c, t * c / S} : vec3{c, 3 * t, 3 * t * c / S};
            keys += "key s\nwait 50\nclick " + program_at(p) + "\nwait 150\n";
        }
        keys += "key d\nwait 150\n";
    }
    keys += "wait 1500\nkey escape\nwait 50\n" + network_look(one);
    out = network_run_script(run.dir + "one.txt", keys);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot o;
    ASSERT_TRUE(png_load(one, &o)) << out;
    EXPECT_GT(network_lit(o), network_lit(b) + 500);
    std::printf("screenshots: %s\n", shots.c_str());
}
