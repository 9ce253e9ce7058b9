/*
** picked_again_test.cpp -- the same entities picked again before a
** transform, in the program as its start-up leaves it, headless, clicked
** as a user does: accumulation on, a line picked, a window over
** everything, All shown, Done, then Translate in copy mode. Every entity
** is copied once (a surface drawn with two head records too), and after
** every step the prompt says how many entities the selection holds.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "construct/menus.h"
#include "construct/session_keys.h"
#include "construct/xform.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "height_patch.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"
#include "surfaces/nurbs_ent.h"

TEST(XformSession, EntitiesPickedAgainAreCopiedOnceAndCounted)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    vec3 a0{1, 0.5, 0}, a1{4, 1.5, 0};
    ASSERT_GE(ent_new_line(&a0, &a1), 0);
    arc_rec arc{{3, 3, 0}, {0, 0, 1}, {1, 0, 0}, 1.5, 1};
    ASSERT_GE(ent_new_arc(&arc), 0);
    /* a surface drawn with its lines: a second head record of the entity */
    nurbs_surf ns = height_patch(2, [](int i, int j) { return 0.1 * (i + j); });
    ns.u_lines = ns.v_lines = 3;
    uint32_t e = 0;
    int32_t hs = -1;
    ASSERT_EQ(nurbs_surf_store_vrows(&ns, 1, &e, &hs), 0);
    nurbs_surf_free(&ns);
    program_view_box({-4, -4, 0}, {8, 8, 0});

    /* Copy, Translate; accumulation on; the line; a window round all;
    ** All shown; Done; the vector 10, 0, 0 and one copy; accumulation off */
    std::string s = "key c\nwait 20\nkey t\nwait 50\n" + panel_item(5, 50) + "click " + program_at({2.5, 1, 0}) +
                    "\nwait 100\n" + panel_item(1, 50) + "click 92 57\nwait 50\nmove 600 400\nwait 50\nclick 1020 765\nwait 100\n" +
                    panel_item(3, 50) + panel_item(10, 50) + "text 10\nkey tab\ntext 0\nkey tab\ntext 0\nkey return\nwait 50\n"
                    "key return\nwait 100\n" + panel_item(5, 50) + "key back\nwait 20\nkey back\nwait 20\n";
    program_prompts.clear();
    hook_add(EVT_PROMPT_TEXT, 0, program_prompt_record);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(xform_menu(), 1);
    hook_remove(EVT_PROMPT_TEXT, 0, program_prompt_record);

    EXPECT_EQ(live_records(ENT_LINE), 2);
    EXPECT_EQ(live_records(ENT_ARC), 2);
    EXPECT_EQ(live_records(ENT_NURBS_SURF), 2);
    /* the count after each step: the line alone, then all three, however
    ** often they were taken */
    auto said = [&](unsigned count) {
        char want[64];
        msg_format_n(want, sizeof want, 4780, count);
        for (const std::string &p : program_prompts)
            if (p.find(want) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(said(1));
    EXPECT_TRUE(said(3));
    EXPECT_FALSE(said(4));      /* the surface's second head counted apart */

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
