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

#include "../grid/grid_fix.h"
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

/* The four surfaces written as a design file in the run's directory. */
std::string write_design(const program_scratch &run)
{
    grid_fresh(2);
    hill();
    grid_sample(turned(cylinder_fix(2.5), rot(0.3, 0.2)), 5, 9);
    nurbs_surf sp = sphere_net(4, {18, 5, 2});
    store(&sp);
    holed();
    uint32_t end = db_end();
    std::vector<uint8_t> bytes(end);
    ent_get(bytes.data(), 0, end);
    std::string design = run.dir + "surfaces.dsn";
    FILE *f = std::fopen(design.c_str(), "wb");
    if (!f)
        return "";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return design;
}

std::string run_script(const program_scratch &run, const std::string &design, const std::string &text)
{
    std::string script = run.dir + "shade.txt";
    FILE *f = std::fopen(script.c_str(), "w");
    if (!f)
        return "no script";
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return program_run("--script=" + script + " " + design);
}

/* The view after Fit and the turn: the hole's middle shows the background,
** the flat surface around it and the sphere do not. */
void expect_shaded(const std::string &p, const std::string &out)
{
    auto dark = [](const shot &s, int x, int y) {
        uint32_t px = s.px[(size_t)y * s.w + x];
        return (px & 0xFF) < 16 && ((px >> 8) & 0xFF) < 16 && ((px >> 16) & 0xFF) < 16;
    };
    shot img;
    ASSERT_TRUE(png_load(p, &img)) << p << "\n" << out;
    ASSERT_EQ(img.w, 1024);
    EXPECT_TRUE(dark(img, 295, 433)) << p << ": the hole is covered";
    EXPECT_FALSE(dark(img, 180, 330)) << p << ": the holed surface is not shaded";
    EXPECT_FALSE(dark(img, 890, 470)) << p << ": the sphere is not shaded";
}

const char VIEW_TURNED[] = "wait 300\nkey v\nwait 100\nkey f\nwait 200\nkey r\nwait 100\n"
                           "key up x3\nkey left x2\nwait 200\nkey s\nwait 200\n";

}  // namespace

TEST(ShadeProgram, SurfacesShadedHolesAndAll)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_shade", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string design = write_design(run);
    ASSERT_FALSE(design.empty());
    std::string shots = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();
    std::string a = shots + "shade_1.png", b = shots + "shade_2.png";
    std::string out = run_script(run, design,
                                 std::string(VIEW_TURNED) + "key h\nwait 500\nscreenshot " + a + "\n" +
                                     "key t\nwait 500\nscreenshot " + b + "\n" +
                                     "key escape\nwait 100\nkey escape\nwait 100\n");
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    for (const std::string &p : {a, b})
        expect_shaded(p, out);
    std::printf("screenshots: %s\n", shots.c_str());
}

/* Options from the Shade menu: a finer tessellation tolerance typed into
** the form shades the surfaces again, holes and all; a tolerance so fine
** that the work would take long, stopped by Esc as soon as Shade starts:
** the program is back at the main menu with the last picture and takes
** the next command. (Each step waits for the program to ask: a screenshot
** is taken only then.) */
TEST(ShadeProgram, FinerToleranceFromOptionsAndEscWhileTessellating)
{
    if (!getenv("QX_BIN_DIR"))
        GTEST_SKIP() << "QX_BIN_DIR not set";
    program_scratch run("quirmex_shade_opt", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    std::string design = write_design(run);
    ASSERT_FALSE(design.empty());
    std::string d = getenv("QX_KEEP_RUN") ? run.dir : testing::TempDir();
    auto shot_at = [&](const char *n) { return d + "shade_opt_" + n + ".png"; };
    /* the tolerance is the eighth field below the first */
    auto tolerance = [&](const char *value, const char *n) {
        return std::string("key o\nscreenshot ") + shot_at(n) + "\nkey down x8\ntext " + value +
               "\nkey return\nscreenshot " + shot_at("sync") + "\n";
    };
    std::string out = run_script(run, design,
                                 std::string(VIEW_TURNED) + "key h\nscreenshot " + shot_at("first") + "\n" +
                                     tolerance("0.002", "form") + "key h\nscreenshot " + shot_at("finer") +
                                     "\n" + tolerance("0.00002", "form2") + "key h\nkey escape\nscreenshot " +
                                     shot_at("stopped") + "\nkey v\nscreenshot " + shot_at("next") + "\n");
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;
    for (const char *n : {"first", "finer", "stopped"})
        expect_shaded(shot_at(n), out);
    /* stopped at once: the picture of the finer shading stays as it was,
       the menu column is no longer the Shade menu's */
    shot finer, stopped;
    ASSERT_TRUE(png_load(shot_at("finer"), &finer));
    ASSERT_TRUE(png_load(shot_at("stopped"), &stopped));
    ASSERT_EQ(finer.px.size(), stopped.px.size());
    auto differ = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += finer.px[(size_t)y * finer.w + x] != stopped.px[(size_t)y * stopped.w + x];
        return n;
    };
    EXPECT_EQ(differ(100, 100, 1024, 600), 0) << "the stopped tessellation changed the picture";
    EXPECT_GT(differ(0, 56, 88, 300), 0) << "Esc did not leave the Shade menu";
    shot next;
    ASSERT_TRUE(png_load(shot_at("next"), &next)) << out;
    std::printf("screenshots: %s\n", d.c_str());
}
