/*
** shot_test.cpp -- surfaces between two boundaries in the real program: the
** test stores a quarter cylinder and a plane strip with a handle blend
** between their edges, the same pair with an interpolated blend, a ruled
** surface between a line and an arc, and a blend from a plane edge to a
** free curve, writes the design and opens it in the program, headless,
** keyed as a user would: View, Fit, a turn, then Shade. Screenshots to
** look at; the pixels checked: the blends are drawn and shaded where they
** span the gaps.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../twocurve/env.cpp"
#include "curves/n_edge.h"
#include "database/db_v.h"
#include "png_shot.h"
#include "program_view.h"
#include "surfaces/ruled.h"
#include "surfaces/twocurve.h"

namespace {

constexpr double W2 = 0.70710678118654752440;

/* A quarter cylinder about the line x = 0, z = 2 along y (radius 2, from
** its edge x = 2, z = 2 up to x = 0, z = 4), y from y0 over 6. */
nurbs_surf quarter_cylinder(double y0)
{
    std::vector<nurbs_cp> net;
    for (int j = 0; j < 2; j++) {
        double y = y0 + 6 * j;
        net.push_back({2, y, 2, 1});
        net.push_back({2, y, 4, W2});
        net.push_back({0, y, 4, 1});
    }
    return make_net(3, 2, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, 1);
}

/* The plane z = 0 over x 6 .. 12, y from y0 over 6. */
nurbs_surf plane(double y0)
{
    std::vector<nurbs_cp> net;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            net.push_back({6.0 + 6 * i, y0 + 6 * j, 0, 1});
    return make_net(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, net, 0);
}

void store_surf_only(nurbs_surf *s)
{
    EXPECT_EQ(nurbs_surf_store(s, 0, nullptr, nullptr), 0);
}

/* The edges u = u0 of both surfaces as the two boundaries. */
void edge_pairs(nurbs_surf *cyl, nurbs_surf *pl, nurbs_curve_pair *pairs)
{
    ASSERT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_U0, &pairs[0], cyl), 0);
    ASSERT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_U0, &pairs[1], pl), 0);
}

std::string write_design(const program_scratch &run)
{
    fresh_design();
    /* a handle blend and an interpolated blend between cylinder and plane */
    for (int k = 0; k < 2; k++) {
        nurbs_surf       cyl = quarter_cylinder(10.0 * k), pl = plane(10.0 * k);
        nurbs_curve_pair pairs[2];
        edge_pairs(&cyl, &pl, pairs);
        store_surf_only(&cyl);
        store_surf_only(&pl);
        surf2c_params p{0, k ? (uint32_t)SURF2C_INTERP : (uint32_t)SURF2C_HANDLE, 100, 100, 0.5};
        EXPECT_EQ(surf2c_from_pairs_ex(0, pairs, &p), 0);
    }
    /* a ruled surface between a line and an arc */
    nurbs_curve line = mk_curve(2, {0, 0, 1, 1}, {{0, 20, 0, 1}, {12, 20, 0, 1}});
    nurbs_curve arc  = mk_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 26, 1, 1}, {6, 26, 7, W2}, {12, 26, 1, 1}});
    EXPECT_EQ(nurbs_curve_store(&line, 0, nullptr, nullptr), 0);
    EXPECT_EQ(nurbs_curve_store(&arc, 0, nullptr, nullptr), 0);
    nurbs_curve two[2] = {line, arc};
    EXPECT_EQ(ruled_store(two), 0);
    /* a plane edge to a free curve arching over the gap */
    nurbs_surf       pl = plane(30);
    nurbs_curve_pair pc[2];
    std::memset(pc, 0, sizeof pc);
    EXPECT_EQ(nurbs_surf_edge_pair(NURBS_EDGE_U0, &pc[1], &pl), 0);
    store_surf_only(&pl);
    nurbs_curve free_c = mk_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                  {{1, 30, 3, 1}, {0, 32, 6, 1}, {0, 34, 6, 1}, {1, 36, 3, 1}});
    EXPECT_EQ(nurbs_curve_store(&free_c, 0, nullptr, nullptr), 0);
    surf2c_params p{0, SURF2C_HANDLE, 100, 100, 1};
    EXPECT_EQ(surf2c_from_pair_curve_ex(0, pc, &free_c, 2, &p), 0);
    EXPECT_EQ(stored_surfaces().size(), 9u);
    uint32_t             end = db_end();
    std::vector<uint8_t> bytes(end);
    ent_get(bytes.data(), 0, end);
    std::string design = run.dir + "twocurve.dsn";
    FILE       *f      = std::fopen(design.c_str(), "wb");
    if (!f)
        return "";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return design;
}

}  // namespace

TEST(TwoCurveProgram, BlendsAndRuledSurfacesDrawnAndShaded)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_twocurve", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string design = write_design(run);
    ASSERT_FALSE(design.empty());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();
    std::string wire = shots + "twocurve_wire.png", shaded = shots + "twocurve_shaded.png";
    std::string script = run.dir + "keys.txt";
    FILE       *f      = std::fopen(script.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(("wait 300\nkey v\nwait 100\nkey f\nwait 200\nkey r\nwait 100\n"
                "key up x9\nkey left x4\nwait 300\nscreenshot " +
                wire + "\nkey s\nwait 200\nkey h\nwait 800\nscreenshot " + shaded +
                "\nkey escape\nwait 100\nkey escape\nwait 100\n")
                   .c_str(),
               f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    shot w, s;
    ASSERT_TRUE(png_load(wire, &w)) << out;
    ASSERT_TRUE(png_load(shaded, &s)) << out;
    /* shading fills the surfaces: many more lit pixels of the graphics
    ** area than the wires */
    auto lit = [](const shot &img) {
        long n = 0;
        for (int y = 60; y < img.h; y++)
            for (int x = 100; x < img.w; x++) {
                uint32_t px = img.px[(size_t)y * img.w + x];
                n += (px & 0xFF) > 16 || ((px >> 8) & 0xFF) > 16 || ((px >> 16) & 0xFF) > 16;
            }
        return n;
    };
    EXPECT_GT(lit(w), 2000);
    EXPECT_GT(lit(s), 3 * lit(w));
    std::printf("screenshots: %s\n", shots.c_str());
}
