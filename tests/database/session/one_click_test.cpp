/*
** one_click_test.cpp -- clicks acted on at once, in the program as its
** start-up leaves it, headless, clicked as a user does in the Delete menu:
** a line picked and deleted, then Undelete clicked once; everything taken
** by All shown, then Undel all. The screenshot after each click shows what
** it did (the drawing reached the screen before the program waited), and
** the prompt says how many entities All shown took.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "png_shot.h"
#include "program_view.h"
#include "session_aids.h"

namespace {

/* Lit pixels within two of where the view draws p. */
int lit_near(const shot &s, const vec3 &p)
{
    double at[2];
    view_oracle(p, at);
    int n = 0;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            int x = (int)std::lround(at[0]) + dx, y = (int)std::lround(at[1]) + dy;
            if (x >= 0 && y >= 0 && x < s.w && y < s.h)
                n += (s.px[(size_t)y * s.w + x] & 0xFFFFFF) != 0;
        }
    return n;
}

}  // namespace

TEST(OneClick, UndeleteAndAllShownShowAtTheFirstClick)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    program_scratch run("qx_one_click", testing::TempDir());
    ASSERT_FALSE(run.dir.empty());
    const vec3 c[4] = {{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    program_view_box({-2, -2, 0}, {12, 8, 0});
    const vec3 bottom{5, 0, 0}, top{5, 6, 0};

    /* Nearest: the bottom line deleted; Back; Undelete once. Then Nearest,
    ** All shown: all four deleted; Back; Undel all with its question. */
    /* no pointer move before a screenshot: moving the cross hair would send
    ** what was drawn to the screen; after a click on a line the cross hair is
    ** taken off it */
    auto shot_at = [&](const char *name) { return "screenshot " + run.dir + name + "\n"; };
    std::string s = panel_item(0) + "click " + program_at(bottom) + "\nwait 300\nmove 1000 740\nwait 50\n" + shot_at("1_deleted.png") + panel_item(12) +
                    panel_item(9) + shot_at("2_undeleted.png") + panel_item(0) + panel_item(3) + shot_at("3_all_deleted.png") +
                    panel_item(12) + panel_item(10) + "key y\nkey return\nwait 100\n" + shot_at("4_all_back.png") + panel_item(11);
    char want[64];
    msg_format_n(want, sizeof want, 4780, 4u);
    program_prompts.clear();
    hook_add(EVT_PROMPT_TEXT, 0, program_prompt_record);
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    ent_delete_menu();
    hook_remove(EVT_PROMPT_TEXT, 0, program_prompt_record);

    const struct {
        const char *file;
        int bottom_shown, top_shown;
    } steps[] = {
        {"1_deleted.png", 0, 1},
        {"2_undeleted.png", 1, 1},
        {"3_all_deleted.png", 0, 0},
        {"4_all_back.png", 1, 1},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.file);
        shot sh;
        ASSERT_TRUE(png_load(run.dir + st.file, &sh));
        EXPECT_EQ(lit_near(sh, bottom) > 0, st.bottom_shown != 0);
        EXPECT_EQ(lit_near(sh, top) > 0, st.top_shown != 0);
    }
    bool told = false;
    for (const std::string &p : program_prompts)
        told = told || p.find(want) != std::string::npos;
    EXPECT_TRUE(told) << "no prompt said: " << want;

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
