/*
** session_test.cpp -- the sweep in the program as its start-up leaves it,
** headless, keyed as a new user would from an empty design: a line along X
** as the spine and circles through three typed points across it at both
** its ends, then Create, Surfaces, Sweep with the first circle. Screenshots at each step to look
** at; the stored surface checked against the cylinder it is; Esc and back
** at the prompts leave the design as it was; saved and opened again, the
** same bytes and the same picture.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "framework/svc.h"
#include "construct/session_keys.h"
#include "curves/nurbs_gen.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/help.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/sweep.h"

/* The static core takes the menu's placeholder for the command unless the
** command's own unit is linked: one of its functions named here pulls it in. */
int (*sweep_session_link)(nurbs_curve *, nurbs_curve *, section_rec *, uint32_t *) = sweep_build;

namespace {

std::string sweep_dir;

/* The command loop's return point: Esc leaves for the main menu through
** event 32, as in the program. */
int sweep_jump_main_menu(event *)
{
    throw app_jump{CMD_MENU_POINT, 1};
}

std::string sweep_shot(const std::string &name)
{
    return "wait 50\nscreenshot " + sweep_dir + name + "\n";
}

/* Surfaces, Sweep from the Create menu; the spine and the section picked
** as single entities. */
std::string sweep_keys_open()
{
    return "key s\nwait 20\nkey w\nwait 50\n";
}

} // namespace

TEST(SweepSession, ACylinderSweptFromAnEmptyDesign)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    hook_add(EVT_MAIN_MENU, HOOK_LAST, sweep_jump_main_menu);
    program_scratch scratch("quirmex_sweep", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    sweep_dir = scratch.dir;
    /* a view that shows the part, with nothing left in the design */
    program_view_box({-3, -5, 0}, {12, 5, 0});

    /* Lines, Two points: the spine from 0,0,0 to 10,0,0; Circles, 3 points:
    ** the section of radius 2 about the spine's start, across it */
    std::string s = sweep_shot("01_empty.png") + "key l\nwait 20\nkey w\nwait 20\n" + typed(0, 0, 0) + typed(10, 0, 0) +
                    "key back\nwait 20\nkey back\nwait 20\n" + "key i\nwait 20\nkey 3\nwait 20\n" + typed(0, 2, 0) +
                    typed(0, 0, 2) + typed(0, -2, 0) + typed(10, 1, 0) + typed(10, 0, 1) + typed(10, -1, 0) +
                    sweep_shot("02_spine_and_section.png") +
                    "key back\nwait 20\nkey back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_LINE).size(), 1u);
    std::vector<uint8_t> curves_only = store_bytes();

    /* Esc while chaining the spine, back at the spine, Esc at the position
    ** point: nothing stored, nothing changed */
    struct {
        const char *what;
        std::string keys;
        int         rail = 0;   /* the settings ask for a second curve */
    } leaves[] = {
        {"escape at the spine", sweep_keys_open() + sweep_shot("03_spine_prompt.png") + "key escape\nwait 50\n"},
        {"back at the spine", sweep_keys_open() + "key back\nwait 50\nkey back\nwait 20\nkey back\nwait 20\n"},
        {"escape at the position", sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) +
                                       "\nwait 100\nkey s\nwait 20\nclick " + program_at({0, 1.5, 0}) +
                                       "\nwait 100\n" + sweep_shot("04_position_prompt.png") + "key escape\nwait 50\n"},
        {"back at the position", sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) +
                                     "\nwait 100\nkey s\nwait 20\nclick " + program_at({0, 1.5, 0}) +
                                     "\nwait 100\nkey back\nwait 50\nkey back\nwait 20\nkey back\nwait 20\n"},
        {"back at the first section", sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) +
                                          "\nwait 100\nkey back\nwait 50\nkey back\nwait 20\nkey back\nwait 20\n"},
        {"back at the second curve",
         sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) + "\nwait 100\n" +
             sweep_shot("04b_second_curve_prompt.png") + "key back\nwait 50\nkey back\nwait 20\nkey back\nwait 20\n",
         1},
        {"escape in the form of the second curve",
         sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) + "\nwait 100\nkey s\nwait 20\nclick " +
             program_at({0, 1.5, 0}) + "\nwait 100\n" + sweep_shot("04c_first_section_prompt.png") +
             "key s\nwait 20\nclick " + program_at({10, 0.5, 0}) + "\nwait 300\n" +
             sweep_shot("04d_position_prompt.png") + typed(10, 0, 0) + "key d\nwait 200\n" +
             sweep_shot("04e_second_curve_form.png") +
             "key escape\nwait 100\nkey back\nwait 20\nkey back\nwait 20\n",
         1},
    };
    for (const auto &l : leaves) {
        SCOPED_TRACE(l.what);
        *settings_surf_choice_byte(433) = (int8_t)l.rail;
        ASSERT_EQ(plat_script_text(l.keys.c_str()), 0);
        try {
            (void)create_menu();
        } catch (const app_jump &) {   /* Esc: back to the main menu */
        }
        EXPECT_EQ(store_bytes(), curves_only);
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), 0u);
    }
    *settings_surf_choice_byte(433) = 0;

    /* the sweep: the line, the circle, its place at the spine's start typed,
    ** Done builds it; View, Rotate turns it into sight */
    s = sweep_keys_open() + "key s\nwait 20\nclick " + program_at({5, 0, 0}) + "\nwait 100\n" +
        sweep_shot("05_section_prompt.png") + "key s\nwait 20\nclick " + program_at({0, 1.5, 0}) + "\nwait 100\n" +
        typed(0, 0, 0) + sweep_shot("06_next_section_prompt.png") + "key d\nwait 500\n" +
        sweep_shot("07_swept.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(create_menu(), 1);
    ASSERT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    nurbs_surf n{};
    ASSERT_EQ(nurbs_surf_from_rec(live(ENT_NURBS_SURF)[0], &n), 0);
    double worst = 0, xlo = 1e300, xhi = -1e300;
    for (int i = 0; i <= 20; i++)
        for (int j = 0; j <= 20; j++) {
            double u = n.u_range[0] + (n.u_range[1] - n.u_range[0]) * i / 20;
            double v = n.v_range[0] + (n.v_range[1] - n.v_range[0]) * j / 20;
            vec3   p = surf_pt(&n, u, v);
            worst    = std::max(worst, std::fabs(std::hypot(p.y, p.z) - 2.0));
            xlo      = std::min(xlo, p.x);
            xhi      = std::max(xhi, p.x);
        }
    EXPECT_LE(worst, 1e-6);
    EXPECT_NEAR(xlo, 0.0, 1e-6);
    EXPECT_NEAR(xhi, 10.0, 1e-6);
    nurbs_surf_free(&n);

    /* turned into sight for the eye, then back to the view it was drawn in */
    view_rec keep = *view_current();
    double   rot[9];
    std::memcpy(rot, view_current()->rot, sizeof rot);
    view_rot_about_axis(rot, 0, -1.1);
    view_rot_about_axis(rot, 1, 0.5);
    std::memcpy(view_current()->rot, rot, sizeof rot);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((sweep_dir + "08_swept_turned.png").c_str()), 0);
    *view_current() = keep;

    /* saved, cleared, opened again: the same bytes, the same picture */
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((sweep_dir + "09_saved.png").c_str()), 0);
    std::vector<uint32_t>             before = graphics_pixels();
    std::vector<std::vector<uint8_t>> bytes  = records_of({ENT_LINE, ENT_ARC, ENT_NURBS_SURF});
    std::string                       design = sweep_dir + "sweep.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(records_of({ENT_LINE, ENT_ARC, ENT_NURBS_SURF}), bytes);
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_EQ(plat_screenshot((sweep_dir + "10_opened_again.png").c_str()), 0);
    EXPECT_EQ(fb_diff(before, graphics_pixels()), 0);
    std::printf("screenshots: %s\n", sweep_dir.c_str());

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
