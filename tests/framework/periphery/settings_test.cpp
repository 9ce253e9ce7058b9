/*
** The System settings forms: the tool-display choices and CUTDISPLAY both
** ways, tolerances floored, waits and counts clamped as the configuration
** reader clamps them, Cancel changing nothing, the units switch twice.
*/
#include <cmath>

#include "display/math_consts.h"
#include "env.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/units.h"
#include "surfaces/surf_disp.h"

namespace {

/* Each choice as the form describes it, from the settings' own table. */
TEST(CutDisplay, ChoicesAndBits)
{
    struct { int n; int32_t bits; int8_t want[5]; int32_t back; } cases[] = {
        {1, 0, {0, 0, 0, 0, 1}, 0},
        {2, 8, {1, 0, 0, 0, 1}, 8},
        {3, 8 | 16, {2, 0, 0, 0, 1}, 8 | 16},
        {4, 8 | 128, {3, 0, 0, 0, 1}, 8 | 128},
        {5, 8 | 16 | 128, {2, 0, 0, 0, 1}, 8 | 16},        // 16 shown first, 128 dropped
        {6, 16, {0, 0, 0, 0, 1}, 0},                      // no tool without bit 8
        {7, 2, {0, 1, 0, 0, 1}, 2},
        {8, 4, {0, 2, 0, 0, 1}, 4},
        {9, 2 | 4, {0, 2, 0, 0, 1}, 4},                   // bit 4 wins on opening
        {10, 1, {0, 0, 1, 0, 1}, 1},
        {11, 32, {0, 0, 0, 1, 1}, 32},
        {12, 64, {0, 0, 0, 0, 0}, 64},                    // inverted: choice 0 sets it
        {13, 0xFF, {2, 2, 1, 1, 0}, 8 | 16 | 4 | 1 | 32 | 64},
        {14, 0x100, {0, 0, 0, 0, 1}, 0},                  // bits the form does not know go
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        int8_t ch[5];
        settings_cut_choices(c.bits, ch);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(ch[i], c.want[i]) << "choice " << i;
        EXPECT_EQ(settings_cut_bits(ch), c.back);
    }
    /* every combination of choices survives the way back */
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 3; b++)
            for (int m = 0; m < 8; m++) {
                int8_t ch[5] = {(int8_t)a, (int8_t)b, (int8_t)(m & 1), (int8_t)(m >> 1 & 1), (int8_t)(m >> 2 & 1)}, got[5];
                settings_cut_choices(settings_cut_bits(ch), got);
                for (int i = 0; i < 5; i++)
                    EXPECT_EQ(got[i], ch[i]) << a << b << m;
            }
}

TEST(Clamps, OneRuleForFileAndForm)
{
    struct { int n; double sec; int32_t ms; } waits[] = {{1, -5, 0}, {2, 0, 0}, {3, 0.25, 250}, {4, 1e12, INT32_MAX}, {5, NAN, 0}};
    for (const auto &c : waits) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(cfg_clamp_ms(c.sec), c.ms);
    }
    EXPECT_EQ(cfg_clamp_tol(0), 1e-8);
    EXPECT_EQ(cfg_clamp_tol(-1), 1e-8);
    EXPECT_EQ(cfg_clamp_tol(NAN), 1e-8);
    EXPECT_EQ(cfg_clamp_tol(0.5), 0.5);
    EXPECT_EQ(cfg_clamp_lines(-3), 0);
    EXPECT_EQ(cfg_clamp_lines(150), 99);
    EXPECT_EQ(cfg_clamp_level(12), 9);
    EXPECT_EQ(cfg_clamp_level(-1), 0);
    EXPECT_EQ(cfg_clamp_colour(300), 255);
    EXPECT_EQ(cfg_clamp_colour(-2), 0);
}

/* Clears a focused field and types the text. */
std::string type(const char *text) { return std::string("key end\nkey back x12\ntext ") + text + "\n"; }

TEST_F(Program, ToleranceZeroBecomesTheFloor)
{
    double chain = chain_tol, tol = tol_world, ang = tol_angle;
    script("key escape\n");
    EXPECT_EQ(settings_tol_form(), FORM_CANCELLED);
    EXPECT_EQ(chain_tol, chain);
    EXPECT_EQ(tol_world, tol);
    EXPECT_EQ(tol_angle, ang);
    script(type("0") + "key tab\n" + type("0") + "key tab\n" + type("0") + "key return\n");
    EXPECT_EQ(settings_tol_form(), FORM_ACCEPTED);
    EXPECT_FLOAT_EQ(chain_tol, 1e-8f);
    EXPECT_EQ(tol_world, 1e-8);
    EXPECT_EQ(tol_angle, 1e-8);
    /* opened again it shows what is in force */
    script(type("0.5") + "key return\n");
    EXPECT_EQ(settings_tol_form(), FORM_ACCEPTED);
    EXPECT_FLOAT_EQ(chain_tol, 0.5f);
}

TEST_F(Program, DisplayFormCancelKeepsAndAcceptClamps)
{
    cfg_rec *c = cfg_settings();
    c->cut_display = 8 | 128 | 1 | 0x400;
    c->wait_ms = 300;
    script("key escape\n");
    EXPECT_EQ(settings_display_form(), FORM_CANCELLED);
    EXPECT_EQ(c->cut_display, 8 | 128 | 1 | 0x400);
    EXPECT_EQ(c->wait_ms, 300);
    /* accepted as it stands: the bits the form knows come back, the wait
       typed negative is no wait at all */
    script("key tab x10\n" + type("-2") + "key return\n");
    EXPECT_EQ(settings_display_form(), FORM_ACCEPTED);
    EXPECT_EQ(c->cut_display, 8 | 128 | 1);
    EXPECT_EQ(c->wait_ms, 0);
}

TEST_F(Program, SurfaceFormsClamp)
{
    script("key tab\n" + type("0") + "key return\n");
    EXPECT_EQ(settings_surf_tol_form(), FORM_ACCEPTED);
    EXPECT_EQ(surf_max_step, 1e-8);
    script(type("-5") + "key return\n");
    EXPECT_EQ(surf_display_form(), -1);
    EXPECT_EQ(surf_disp_lines_u(), 0);
    script("key escape\n");
    EXPECT_EQ(surf_display_form(), 0);
}

TEST_F(Program, UnitsTwiceRestoreTheTolerances)
{
    double tol = tol_world, step = surf_max_step;
    float chain = chain_tol;
    int metric = units_is_metric();
    settings_units_toggle();
    EXPECT_NE(units_is_metric(), metric);
    EXPECT_NEAR(tol_world, tol * (metric ? 1 / 25.4 : 25.4), 1e-12);
    settings_units_toggle();
    EXPECT_EQ(units_is_metric(), metric);
    EXPECT_NEAR(tol_world, tol, 1e-15);
    EXPECT_NEAR(surf_max_step, step, 1e-12);
    EXPECT_NEAR(chain_tol, chain, 1e-9);
}

}  // namespace
