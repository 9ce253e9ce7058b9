/*
** shot_test.cpp -- the network command's lofts in the real program on
** curves read from a DXF file: three bent sections side by side, which no
** second family crosses. Loft (item 0) and Network (item 1, which finds
** no two families and lofts instead), all chains at once. Screenshots to
** look at; the pixels checked: the surface's lines appear between the
** curves.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "surfaces/network_keys.h"

namespace {

const double S = 10.0;

/* Three sections, each two lines bent up at the middle by a different
** height: chains of two members each. */
std::vector<std::pair<vec3, vec3>> lines()
{
    std::vector<std::pair<vec3, vec3>> l;
    const double                       rise[3] = {0.0, 0.3 * S, 0.1 * S};
    for (int k = 0; k < 3; k++) {
        double y = 0.5 * S * k;
        vec3   a{0, y, 0}, m{0.5 * S, y, rise[k]}, b{S, y, 0};
        l.push_back({a, m});
        l.push_back({m, b});
    }
    return l;
}

}  // namespace

TEST(LoftProgram, LoftAndNetworkFallbackOnCurvesFromADxfFile)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_loft", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string dxf = network_write_dxf(run.dir + "lines.dxf", lines());
    ASSERT_FALSE(dxf.empty());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();

    std::string before = shots + "loft_curves.png";
    std::string out    = network_run_script(run.dir + "before.txt", network_read_and_fit(dxf) + "key escape\nwait 50\n" +
                                                              "key escape\nwait 50\n" + network_look(before));
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot b;
    ASSERT_TRUE(png_load(before, &b)) << out;

    /* At once, then Loft or Network: chain All, Done; the sections' joints
    ** line up with their knots, so the alignment form comes: accepted */
    const char *items[2] = {"l", "n"};
    for (int item = 0; item < 2; item++) {
        std::string png = shots + (item == 0 ? "loft_item0.png" : "loft_fallback.png");
        out = network_run_script(run.dir + "run" + std::to_string(item) + ".txt",
                         network_read_and_fit(dxf) + "key a\nwait 50\nkey " + items[item] +
                             "\nwait 100\nkey a\nwait 100\nkey d\nwait 300\nkey Return\nwait 1500\n"
                             "key escape\nwait 50\n" + network_look(png));
        ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
        shot a;
        ASSERT_TRUE(png_load(png, &a)) << out;
        /* the surface's iso-lines between the curves */
        EXPECT_GT(network_lit(a), network_lit(b) + 500) << items[item];
    }
    std::printf("screenshots: %s\n", shots.c_str());
}
