// The arc and circle menus and the fillet and chamfer commands scripted:
// which menu each pass shows with which texts, what each item runs and how
// each command ends.
#include "env.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "construct/cons.h"
#include "construct/corner.h"
#include "database/pick.h"
#include "framework/cfg.h"
#include "framework/msg.h"
#include "kernel/circ3.h"
#include "machining/circ3_pick.h"
#include "surfaces/cand.h"

static constexpr double PI = std::numbers::pi;

static std::string msg_with(int n, int arg)
{
    char buf[64];
    msg_format_n(buf, sizeof buf, n, arg);
    return buf;
}

/* Each menu runs its loop in its mode, shows its menu and ends with back or
** escape (a menu that cannot be shown escapes too), always returning 1. */
TEST_F(Arcs, ArcAndCircleMenusEnd)
{
    struct tc {
        int (*cmd)();
        int result, menu_no, circle, backs, escapes;
    } cases[] = {
        {arc_menu_cmd, 31, 13, 0, 1, 0},   {arc_menu_cmd, 32, 13, 0, 0, 1},
        {arc_menu_cmd, -2, 13, 0, 0, 1},   {circle_menu_cmd, 31, 507, 1, 1, 0},
        {circle_menu_cmd, -2, 507, 1, 0, 1},
    };
    for (const tc &c : cases) {
        SetUp();
        circle_mode = 1 - (uint32_t)c.circle;
        menu_script = {{c.result}};
        EXPECT_EQ(c.cmd(), 1);
        ASSERT_EQ(menu_calls.size(), 1u);
        EXPECT_EQ(menu_calls[0].n, c.menu_no);
        EXPECT_EQ(menu_calls[0].title, c.circle ? msg_get(571) : "");
        EXPECT_EQ(circle_mode, (uint32_t)c.circle);
        EXPECT_EQ(backs, c.backs);
        EXPECT_EQ(escapes, c.escapes);
        EXPECT_EQ(circ3_pick_pos_top(), nullptr);
        EXPECT_EQ(pick_ctx_top(), nullptr);
    }
}

/* Items 0 to 4 run the mode's construction: the arc through three points in
** arc mode, the circle in circle mode, and the menu comes back after the
** point prompt is left. Item 10 offers removal (54) only right after
** something was made, not after item 5, and removes only the last entity. */
TEST_F(Arcs, MenuItemsAndRemoveLast)
{
    for (int mode = 0; mode < 2; mode++) {
        SetUp();
        vec3 p[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {5, 0, 0}, {4, 1, 0}, {3, 0, 0}};
        point_script = {p[0], p[1], p[2], p[3], p[4], p[5], std::nullopt};
        menu_script = {{0}, {10}, {10}, {31}};
        (mode ? circle_menu_cmd : arc_menu_cmd)();
        ASSERT_EQ(menu_calls.size(), 4u);
        EXPECT_EQ(menu_calls[0].items[10], "");
        EXPECT_EQ(menu_calls[1].items[10], msg_get(54));
        EXPECT_EQ(menu_calls[2].items[10], "");
        auto arcs = stored_arcs();
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(arcs[0].r, 1, 1e-12);
        EXPECT_NEAR(arcs[0].sweep, mode ? 2 * PI : PI, 1e-12);
    }
    /* after item 5 (tangent arcs) item 10 is not offered */
    SetUp();
    menu_script = {{5}, {-1, 5}, {-1, 6}, {31}, {31}};
    arc_menu_cmd();
    ASSERT_EQ(menu_calls.size(), 5u);
    EXPECT_EQ(stored_arcs().size(), 1u);
    EXPECT_EQ(menu_calls[4].n, 13);
    EXPECT_EQ(menu_calls[4].items[10], "");
}

/* Picking mode: item 6 limits the picks to points, lines and arcs and shows
** 715; clicks change the prompt to 716 and 717; the third runs the
** three-element construction on the handles in pick order and starts over.
** Several solutions show item 9 as message 55; a failure leaves no list.
** Item 7 leaves picking mode and offsets arcs. */
TEST_F(Arcs, PickingModeTakesThreeClicks)
{
    for (int fails = 0; fails < 2; fails++) {
        SetUp();
        circ3_result = fails ? -1 : 0;
        menu_script = {{6}, {-1, 11}, {-1, 22}, {-1, 33}, {-1, 44}, {7}, {31}};
        circ3_count = 0;
        arc_menu_cmd();
        ASSERT_EQ(menu_calls.size(), 7u);
        EXPECT_EQ(menu_calls[0].flags, 0);
        for (int i = 1; i <= 5; i++) {
            EXPECT_EQ(menu_calls[i].flags, 3) << i;
            EXPECT_EQ(menu_calls[i].active, 1 << 6) << i;
        }
        EXPECT_EQ(menu_calls[6].flags, 0);
        EXPECT_EQ(circ3_runs, 1);
        EXPECT_EQ(circ3_handles[0], 11u);
        EXPECT_EQ(circ3_handles[1], 22u);
        EXPECT_EQ(circ3_handles[2], 33u);
        EXPECT_EQ(prompts, (std::vector<int>{715, 716, 717, 715, 716}));
        EXPECT_EQ(offsets, 1);
        EXPECT_EQ(circ3_cands, nullptr);      /* destroyed on leaving */
        EXPECT_EQ(sel_get_type_mask() & 0x86u, 0x86u);
    }
}

/* The fillet command from the Create menu trims both elements in arc mode;
** the tangent arcs of the arc and circle menus trim nothing, run without
** the fitted curve and keep the mode: menu 14 or 539, titles 570 and 571. */
TEST_F(Arcs, FilletEntries)
{
    struct tc {
        int  via_menu, circle;
        int  menu_no;
        int  title;
        uint32_t trim;
    } cases[] = {{0, 1, 14, 0, 2}, {1, 0, 14, 570, 0}, {1, 1, 539, 571, 0}};
    for (const tc &c : cases) {
        SetUp();
        circle_mode = (uint32_t)c.circle;
        menu_script = {{31}};
        if (c.via_menu)
            EXPECT_EQ(tangent_arc_cmd(), 0);
        else
            EXPECT_EQ(fillet_cmd(), 0);
        ASSERT_EQ(menu_calls.size(), 1u);
        EXPECT_EQ(menu_calls[0].n, c.menu_no);
        EXPECT_EQ(menu_calls[0].title, c.title ? msg_get(c.title) : "");
        EXPECT_EQ(menu_calls[0].items[1], msg_with(96, (int)c.trim));
        EXPECT_EQ(trim_mode, c.trim);
        EXPECT_EQ(fillet_blend, 1u);
        EXPECT_EQ(menu_calls[0].flags, 3);
        EXPECT_EQ(pick_buf_top(), nullptr);
        EXPECT_EQ(backs, 1);
    }
}

/* Two clicks build the fillet as a first build; item 1 cycles the trim
** mode, item 2 the arc choice; the texts of items 1, 2, 4, 5 and 7 follow
** the state; back in the choose-side mode returns to picking, a second back
** leaves. */
TEST_F(Arcs, FilletMenuPasses)
{
    fillet_result = 1;
    fillet_cands = 4;
    arc_choice = 0;
    menu_script = {{-1, 5}, {-1, 6}, {1}, {2}, {5}, {31}, {31}};
    fillet_cmd();
    ASSERT_EQ(menu_calls.size(), 7u);
    EXPECT_EQ(fillet_builds, 1);
    EXPECT_EQ(fillet_first_builds, 1);
    EXPECT_EQ(menu_calls[0].items[4], "");
    EXPECT_EQ(menu_calls[2].items[4], msg_with(99, 0));
    EXPECT_EQ(menu_calls[3].items[1], msg_with(96, 0));
    EXPECT_EQ(menu_calls[2].items[2], msg_get(98));
    EXPECT_EQ(menu_calls[4].items[2], msg_get(97));
    EXPECT_EQ(menu_calls[5].active, 1 << 5);
    EXPECT_EQ(menu_calls[6].active, 0);
    EXPECT_EQ(backs, 2);
    EXPECT_EQ(arc_choice, 1u);
    arc_choice = 0;
    /* prompts: the radius (95) on picking passes, 102 in the choose-side one */
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), 102), prompts.end());
    EXPECT_EQ(prompts.front(), 95);
}

/* Stepping to the next solution ends with message 104 after a full turn, and
** also when every rebuild fails with fewer than two solutions left (the
** index never comes back to 1). */
TEST_F(Arcs, NextSolutionEnds)
{
    struct tc {
        int32_t cands;      /* what a failed rebuild leaves */
        int     rebuilds;   /* before 104 */
    } cases[] = {{4, 4}, {1, 16}, {0, 16}};
    for (const tc &c : cases)
        for (int chamfer = 0; chamfer < 2; chamfer++) {
            SetUp();
            fillet_result = 0;
            fillet_cands = c.cands;
            menu_script = {{-1, 5}, {-1, 6}, {4}, {31}};
            (chamfer ? chamfer_cmd : fillet_cmd)();
            if (chamfer) {
                EXPECT_EQ(chamfer_first_builds, 1);
                EXPECT_EQ(chamfer_builds - 1, c.rebuilds) << c.cands;
                EXPECT_EQ(errors_shown, std::vector<int>{104});
            } else {
                EXPECT_EQ(fillet_first_builds, 1);
                EXPECT_EQ(fillet_builds - 1, c.rebuilds) << c.cands;
                EXPECT_EQ(texts_shown, std::vector<int>{104});
            }
            EXPECT_EQ(cand_clears, 1);
        }
    /* a rebuild that succeeds shows that solution */
    SetUp();
    fillet_result = 1;
    fillet_cands = 4;
    menu_script = {{-1, 5}, {-1, 6}, {4}, {31}};
    fillet_cmd();
    EXPECT_EQ(fillet_builds, 2);
    EXPECT_EQ(cand_index, 1);
    EXPECT_EQ(menu_calls[3].items[4], msg_with(99, 1));
    EXPECT_TRUE(texts_shown.empty());
}

/* The fillet form: a radius of 0 (or below 5e-5) leaves the radius as it
** is; a larger one is taken; an empty text changes nothing. */
TEST_F(Arcs, FilletRadiusForm)
{
    struct tc {
        const char *text;
        int         result;
        double      radius;
    } cases[] = {{"0", 10, 0.5}, {"0.00004", 10, 0.5}, {"0.00005", 10, 0.00005}, {"2.5", 10, 2.5},
                 {"2.5", 27, 0.5}, {"", 10, 0.5}, {"abc", 10, 0.5}};
    for (const tc &c : cases) {
        SetUp();
        fillet_radius = 0.5;
        form_script = {{c.result, {{79, c.text}}}};
        menu_script = {{0}, {31}};
        fillet_cmd();
        EXPECT_EQ(fillet_radius, c.radius) << c.text;
    }
}

/* Accepting the chamfer form untouched sets both distances from its texts,
** ".1" until the user types others, whatever the configuration gave. */
TEST_F(Arcs, ChamferFormUntouched)
{
    cfg_settings()->chamfer[0] = 0.3;
    cfg_settings()->chamfer[1] = 0.4;
    cfg_settings()->fillet = 0.75;
    cons_settings_init();
    EXPECT_EQ(chamfer_dist[0], 0.3);
    EXPECT_EQ(chamfer_dist[1], 0.4);
    EXPECT_EQ(fillet_radius, 0.75);
    form_script = {{10, {}}};
    menu_script = {{0}, {31}};
    EXPECT_EQ(chamfer_cmd(), 0);
    EXPECT_EQ(chamfer_dist[0], 0.1);
    EXPECT_EQ(chamfer_dist[1], 0.1);
    form_script = {{10, {{454, "0.25"}, {455, "-1"}}}, {10, {}}};
    menu_script = {{0}, {0}, {31}};
    EXPECT_EQ(chamfer_cmd(), 0);
    EXPECT_EQ(chamfer_dist[0], 0.25);
    EXPECT_EQ(chamfer_dist[1], -1);
    ASSERT_EQ(forms_shown.size(), 3u);
    EXPECT_EQ(forms_shown[0], (std::vector<std::string>{".1", ".1"}));
    EXPECT_EQ(forms_shown[2], (std::vector<std::string>{"0.25", "-1"}));
    EXPECT_EQ(menu_calls[0].n, 456);
    EXPECT_EQ(prompts.front(), 683);
    EXPECT_EQ(trim_mode, 2u);
}

/* Start-up takes the fillet radius and the chamfer distances of the
** configuration. */
TEST_F(Arcs, SettingsFromTheConfiguration)
{
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(settings_at_start[i], settings_at_start[3 + i]) << i;
}
