/*
** plan_test.cpp -- the contour settings values, the side and depth pass
** plan, the taper offset and the pass-tolerance table, on worked numbers.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

namespace {

void set(char *dst, size_t n, const char *s) { std::snprintf(dst, n, "%s", s); }
#define SET(f, s) set(f, sizeof f, s)

void fresh()
{
    cont_settings_reset();
    std::memset(&cont_dlg, 0, sizeof cont_dlg);
    nc_cut_menu_set(2);
}

} // namespace

TEST(ContPlan, SettingValues)
{
    fresh();
    struct C {
        int k;
        const char *text;
        uint8_t kind;
        double a, b, want;
    } cases[] = {
        /* 0 */ {0, "0.5", 255, 2, 3, 0.5},
        /* 1 */ {0, "0.5", 1, 2, 3, 1.0},                  /* times a */
        /* 2 */ {3, "0.5", 2, 2, -3, 1.5},                 /* times |b| */
        /* 3 */ {1, "10", 0, 1, 1, std::cos(15 * M_PI / 180) - (double)0.0001f},   /* 10 acts as 30 */
        /* 4 */ {1, "170", 0, 1, 1, std::cos(75 * M_PI / 180) - (double)0.0001f},  /* 170 acts as 150 */
        /* 5 */ {1, "90", 1, 7, 7, std::cos(45 * M_PI / 180) - (double)0.0001f},   /* no unit kind */
        /* 6 */ {2, "5", 0, 1, -0.5, 1.0},                 /* at most 2|b| */
        /* 7 */ {2, "0.2", 0, 1, -0.5, 0.2},
        /* 8 */ {8, "0.1", 1, 9, 9, 0.1},                  /* value 8 has no unit kind */
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        fresh();
        SET(cont_settings.text[c.k], c.text);
        cont_settings.kind[c.k] = c.kind;
        EXPECT_NEAR(cont_setting(c.k, c.a, c.b), c.want, 1e-12) << "case " << i;
    }
    /* Wire EDM reads its own four values; a higher one is 0, not a fault. */
    fresh();
    nc_cut_menu_set(0);
    SET(cont_wire_settings.text[3], "0.04");
    SET(cont_settings.text[3], "9");
    EXPECT_NEAR(cont_setting(3, 1, 1), 0.04, 1e-12);
    EXPECT_EQ(cont_setting(7, 1, 1), 0.0);
    nc_cut_menu_set(2);
}

TEST(ContPlan, Decimals)
{
    double v[] = {0.005, 0.05, 0.5, 2.1};
    int want[] = {4, 3, 2, 2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(cont_decimals(v[i]), want[i]) << i;
    char t[16];
    std::snprintf(t, sizeof t, "%1.*f", cont_decimals(2.1), 2.0 + 0.1);
    EXPECT_STREQ(t, "2.10");
}

/* The side and depth blocks of the dialog texts, by the worked examples. */
TEST(ContPlan, DepthAndSidePlan)
{
    struct C {
        int pocket, side, ref;
        const char *width, *rough, *nfin, *fin, *stock;
        const char *depth, *drough, *dnfin, *dfin, *dstock;
        double zlo, zhi, radius, corner;
        int want_nf, want_nr, want_dnr;
        double want_top, want_bottom, want_first, want_side_stock;
    } cases[] = {
        /* 0: 1.0 wide, 2 finish of 0.1, stock 0.05, rough 0.3: 3 rough passes */
        {0, 2, 0, "1.0", "0.3", "2", "0.1", "0.05", "0.5", "0", "0", "0", "0", 0, 2, 0.25, 0,
         2, 3, 1, 2, 1.5, 1.5, 0.30},
        /* 1: rough step 0.0001 or less: one pass, step 0 */
        {0, 2, 0, "1.0", "0.0001", "0", "0", "0", "0", "0", "0", "0", "0", 0, 0, 0.1, 0,
         0, 1, 1, 0, 0, 0, 0.1},
        /* 2: a pocket's side block always has 10001 rough passes */
        {1, 2, 0, "1.0", "0.3", "1", "0.1", "0", "0", "0", "0", "0", "0", 0, 0, 0.1, 0,
         1, 10001, 1, 0, 0, 0, 0.1},
        /* 3: contour, finish step not below the width with one finish pass: none */
        {0, 2, 0, "0.2", "0.1", "1", "0.2", "0", "0", "0", "0", "0", "0", 0, 0, 0.1, 0,
         0, 2, 1, 0, 0, 0, 0.1},
        /* 4: reference 1 (lowest chain), depth 0.5: the top 0.5 above it plus the corner */
        {0, 2, 1, "0", "0", "0", "0", "0", "0.5", "0.2", "0", "0", "0", -1, 3, 0.25, 0.05,
         0, 1, 3, -0.45, -0.95, -0.55, 0.25},
        /* 5: right side negates the side stock and steps */
        {0, 1, 0, "1.0", "0.3", "0", "0", "0.1", "0", "0", "0", "0", "0", 0, 0, 0.25, 0,
         0, 3, 1, 0, 0, 0, -0.35},
        /* 6: typed reference as the top, depth finish passes and stock */
        {0, 2, 2, "0", "0", "0", "0", "0", "1.0", "0.3", "1", "0.1", "0.05", 0, 0, 0.25, 0,
         0, 1, 3, 7.0, 6.0, 6.0 + 0.05 + 0.1 + 2 * 0.3, 0.25},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        fresh();
        cont_dlg.side = (int8_t)c.side;
        cont_dlg.depth_ref = (int8_t)c.ref;
        SET(cont_dlg.ref_typed, "7");
        SET(cont_dlg.total_width, c.width);
        SET(cont_dlg.side_rough, c.rough);
        SET(cont_dlg.side_nfinish, c.nfin);
        SET(cont_dlg.side_finish, c.fin);
        SET(cut_params.dim4, c.stock);
        SET(cont_dlg.total_depth, c.depth);
        SET(cont_dlg.depth_rough, c.drough);
        SET(cont_dlg.depth_nfinish, c.dnfin);
        SET(cont_dlg.depth_finish, c.dfin);
        SET(cont_dlg.depth_stock, c.dstock);
        SET(cont_dlg.taper, "0");
        cont_ctx ctx{};
        ctx.pocket = c.pocket;
        ctx.tool.radius = c.radius;
        ctx.tool.corner_radius = c.corner;
        cont_step_block sb{}, db{};
        cont_depth_params(&ctx, &sb, &db, c.zlo, c.zhi);
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(sb.n_finish, c.want_nf);
        EXPECT_EQ(sb.n_rough, c.want_nr);
        EXPECT_EQ(db.n_rough, c.want_dnr);
        EXPECT_NEAR(ctx.top, c.want_top, 1e-12);
        EXPECT_NEAR(ctx.bottom, c.want_bottom, 1e-12);
        EXPECT_NEAR(ctx.first_depth, c.want_first, 1e-12);
        EXPECT_NEAR(ctx.cur_depth, ctx.first_depth, 0);
        EXPECT_NEAR(ctx.prev_level, ctx.top, 0);
        EXPECT_NEAR(sb.stock, c.want_side_stock, 1e-12);
        EXPECT_EQ(sb.first_override, DBL_MAX);
    }
}

TEST(ContPlan, TaperClamp)
{
    struct C {
        const char *in, *text;
        int flag;
        double rad;
    } cases[] = {
        /* 0 */ {"95", "89.000", 1, 89 * M_PI / 180},
        /* 1 */ {"-0.005", "-0.005", 0, 0},
        /* 2 */ {"-120", "-89.000", 1, -89 * M_PI / 180},
        /* 3 */ {"10", "10.000", 1, 10 * M_PI / 180},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        fresh();
        SET(cont_dlg.taper, cases[i].in);
        cont_ctx ctx{};
        cont_step_block sb{}, db{};
        cont_depth_params(&ctx, &sb, &db, 0, 0);
        EXPECT_STREQ(cont_dlg.taper, cases[i].text) << i;
        EXPECT_EQ(ctx.taper, cases[i].flag) << i;
        EXPECT_NEAR(ctx.taper_angle, cases[i].rad, 1e-12) << i;
    }
}

/* The pass sequence: kinds and steps, and that exactly the planned number
** of passes comes out. */
TEST(ContPlan, PassSequence)
{
    struct C {
        cont_step_block b;
        int kinds[8];
        double steps[8];
    } cases[] = {
        /* 0: side 0, no passes planned: exactly one pass */
        {{0, 0, 0, 0, 0, 0, DBL_MAX}, {3, 0}, {0}},
        /* 1: two finish passes and three rough */
        {{2, 3, 0.3, 2, 0.1, 0.4, DBL_MAX}, {1, 2, 3, 4, 4, 0}, {0.3, 0.1, 0.1, 0.4, 0.4}},
        /* 2: the first-offset override replaces the stock */
        {{0, 2, 0.3, 2, 0.1, 0.4, 0.75}, {3, 4, 0}, {0.75, 0.4}},
        /* 3: one rough pass with step 0 (the plan's minimum) */
        {{1, 1, 0.2, 1, 0.05, 0, DBL_MAX}, {1, 3, 0}, {0.2, 0.05}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        for (int k = 0; k < 8; k++) {
            double o = -1;
            int kind = cont_pass_offset(&o, k, &cases[i].b);
            EXPECT_EQ(kind, cases[i].kinds[k]) << "case " << i << " pass " << k;
            if (kind == 0)
                break;
            EXPECT_NEAR(o, cases[i].steps[k], 1e-12) << "case " << i << " pass " << k;
        }
    }
}

TEST(ContPlan, TaperOffset)
{
    struct C {
        int side;
        double angle_deg, corner, dz, stock, want;
    } cases[] = {
        /* 0: the worked example, left side */
        {2, 10, 0, 1.0, 0.25, std::tan(10 * M_PI / 180) + 0.25},
        /* 1: no taper: the side stock */
        {2, 0, 0.1, 1.0, 0.25, 0.25},
        /* 2: side 0 without taper: 0 */
        {0, 0, 0, 1.0, 0.25, 0},
        /* 3: right side: the taper part is negated (the stock already is) */
        {1, 10, 0, 1.0, -0.25, -std::tan(10 * M_PI / 180) - 0.25},
        /* 4: corner radius */
        {2, 45, 0.1, 0.5, 0, 0.5 - 0.1 * (std::sqrt(2.0) - 1) / std::cos(M_PI / 4)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        fresh();
        cont_side_set(c.side);
        cont_ctx ctx{};
        ctx.taper_angle = c.angle_deg * M_PI / 180;
        ctx.taper = c.angle_deg != 0;
        ctx.tool.corner_radius = c.corner;
        EXPECT_NEAR(cont_taper_offset(0, c.dz, &ctx, c.stock), c.want, 1e-12) << i;
    }
    fresh();
    cont_side_set(2);
    cont_ctx ctx{};
    ctx.taper_angle = 10 * M_PI / 180;
    EXPECT_NEAR(cont_taper_offset(0, 1.0, &ctx, 0.25), 0.4263, 5e-5);
}

/* Ranges of passes by tolerance; the table grows past twenty tolerances. */
TEST(ContPlan, ToleranceTable)
{
    cont_tol_reset();
    cont_tol_put(0, 0.001);
    cont_tol_put(3, 0.001);
    cont_tol_put(1, 0.001);      /* a lower index does not shrink the range */
    cont_tol_put(4, 0.004);
    cont_tol_put(6, 0.006);
    double want[] = {0.001, 0.001, 0.001, 0.001, 0.004, 0.006, 0.006};
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(cont_tol_get(k), want[k]) << k;
    EXPECT_NEAR(cont_tol_sum(2, 5), 0.001 + 0.001 + 0.004 + 0.006, 1e-15);
    /* Past the last pass put, the last tolerance holds: no fault. */
    EXPECT_EQ(cont_tol_get(50), 0.006);

    cont_tol_reset();
    for (int k = 0; k < 40; k++)
        cont_tol_put(k, 0.001 * (k + 1));
    for (int k = 0; k < 40; k++)
        EXPECT_EQ(cont_tol_get(k), 0.001 * (k + 1)) << k;
    cont_tol_reset();
    EXPECT_EQ(cont_tol_get(0), 0.0);
}
