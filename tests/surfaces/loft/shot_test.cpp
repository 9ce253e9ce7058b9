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
#include <vector>

#include "png_shot.h"
#include "program_view.h"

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

std::string write_dxf(const std::string &path)
{
    std::string t = "0\nSECTION\n2\nENTITIES\n";
    for (const auto &[a, b] : lines()) {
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

/* File, read the DXF, View Fit, then Create Surfaces Network. */
std::string read_and_fit(const std::string &dxf)
{
    return "wait 300\nkey f\nwait 50\nkey d\nwait 50\nkey r\nfile " + dxf +
           "\nwait 200\nkey Return\nwait 100\nkey escape\nwait 50\nkey v\nwait 100\nkey f\nwait 300\n"
           "key escape\nwait 50\nkey c\nwait 50\nkey s\nwait 50\nkey n\nwait 100\n";
}

/* From the main menu: View Fit (shot taken), then a turn for a second shot. */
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

TEST(LoftProgram, LoftAndNetworkFallbackOnCurvesFromADxfFile)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_loft", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string dxf = write_dxf(run.dir + "lines.dxf");
    ASSERT_FALSE(dxf.empty());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();

    std::string before = shots + "loft_curves.png";
    std::string out    = run_script(run.dir + "before.txt", read_and_fit(dxf) + "key escape\nwait 50\n" +
                                                              "key escape\nwait 50\n" + look(before));
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot b;
    ASSERT_TRUE(png_load(before, &b)) << out;

    /* At once, then Loft or Network: chain All, Done; the sections' joints
    ** line up with their knots, so the alignment form comes: accepted */
    const char *items[2] = {"l", "n"};
    for (int item = 0; item < 2; item++) {
        std::string png = shots + (item == 0 ? "loft_item0.png" : "loft_fallback.png");
        out = run_script(run.dir + "run" + std::to_string(item) + ".txt",
                         read_and_fit(dxf) + "key a\nwait 50\nkey " + items[item] +
                             "\nwait 100\nkey a\nwait 100\nkey d\nwait 300\nkey Return\nwait 1500\n"
                             "key escape\nwait 50\n" + look(png));
        ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
        shot a;
        ASSERT_TRUE(png_load(png, &a)) << out;
        /* the surface's iso-lines between the curves */
        EXPECT_GT(lit(a), lit(b) + 500) << items[item];
    }
    std::printf("screenshots: %s\n", shots.c_str());
}
