/*
** program_test.cpp -- the shading command in the real program, headless,
** keyed as a user would: a design of a bicubic hill, a grid surface, a
** sphere and a flat surface with a hole, written by the test and opened
** from the command line; View, a rotation, Shade: shade, then two-sided. Screenshots to look at; the pixels checked: the hole
** shows the background, the surfaces do not.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "png_shot.h"
#include "program_view.h"

#include "../grid/grid_fix.cpp"
#include "../tri/trim_fix.h"

namespace {

uint32_t store(nurbs_surf *s)
{
    uint32_t e = 0;
    EXPECT_EQ(nurbs_surf_store(s, 0, &e, nullptr), 0);
    nurbs_surf_free(s);
    return e;
}

/* A smooth hill of 6 x 6 bicubic control points over [0, 10]^2. */
uint32_t hill()
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 6, 6, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = 6;
    const double k[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    for (int i = 0; i < 10; i++)
        s.knots_u[i] = s.knots_v[i] = k[i];
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 6; i++) {
            double x = 2.0 * i, y = 2.0 * j, r2 = (x - 5) * (x - 5) + (y - 5) * (y - 5);
            s.net[j * 6 + i] = {x, y, 6 * std::exp(-r2 / 12), 1};
        }
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 3;
    s.u_lines = s.v_lines = 5;
    return store(&s);
}

/* A flat square [-14, -2] x [0, 12] with a round hole, (u, v) over [0, 12]. */
uint32_t holed()
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 12, 12};
    for (int i = 0; i < 4; i++)
        s.knots_u[i] = s.knots_v[i] = k[i];
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = {-14.0 + 12 * i, 12.0 * j, 0, 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 12;
    s.u_lines = s.v_lines = 5;
    uint32_t e = store(&s);
    ring hole;
    for (int i = 0; i < 32; i++) {
        double a = -2 * M_PI * i / 32;
        hole.push_back({6 + 3 * std::cos(a), 6 + 3 * std::sin(a)});
    }
    trim_loops(e, {hole});
    return e;
}

}  // namespace

TEST(ShadeProgram, SurfacesShadedHolesAndAll)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    grid_fresh(2);
    hill();
    grid_sample(turned(cylinder_fix(2.5), rot(0.3, 0.2)), 5, 9);
    nurbs_surf sp = sphere_net(4, {18, 5, 2});
    store(&sp);
    holed();
    uint32_t end = db_end();
    std::vector<uint8_t> bytes(end);
    ent_get(bytes.data(), 0, end);

    program_scratch run("quirmex_shade", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string design = run.dir + "surfaces.dsn";
    FILE *f = std::fopen(design.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();
    std::string a = shots + "shade_1.png", b = shots + "shade_2.png";
    std::string script = run.dir + "shade.txt";
    f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("wait 300\nkey v\nwait 100\nkey f\nwait 200\nkey r\nwait 100\n"
                "key up x3\nkey left x2\nwait 200\n"
                "key s\nwait 200\nkey h\nwait 500\nscreenshot " + a + "\n"
                "key t\nwait 500\nscreenshot " + b + "\n"
                "key escape\nwait 100\nkey escape\nwait 100\n").c_str(), f);
    std::fclose(f);
    std::string out = program_run("--script=" + script + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    /* the view after Fit and the turn: the hole's middle shows the
    ** background, the flat surface around it and the sphere do not */
    auto dark = [](const shot &s, int x, int y) {
        uint32_t p = s.px[(size_t)y * s.w + x];
        return (p & 0xFF) < 16 && ((p >> 8) & 0xFF) < 16 && ((p >> 16) & 0xFF) < 16;
    };
    for (const std::string &p : {a, b}) {
        shot img;
        ASSERT_TRUE(png_load(p, &img)) << p << "\n" << out;
        ASSERT_EQ(img.w, 1024);
        EXPECT_TRUE(dark(img, 295, 433)) << p << ": the hole is covered";
        EXPECT_FALSE(dark(img, 180, 330)) << p << ": the holed surface is not shaded";
        EXPECT_FALSE(dark(img, 890, 470)) << p << ": the sphere is not shaded";
    }
    std::printf("screenshots: %s\n", shots.c_str());
}
