/*
** click_after_test.cpp -- the click after a placed dimension, in the
** program as its start-up leaves it, headless, clicked as a user does in
** the dimension menu: a radius dimension picked and placed, then one click
** on another item of the menu starts that item's command at once, and the
** automatic text item always shows its switch.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimmenu.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"
#include "session_aids.h"

namespace {

struct panel_click {
    int         marked;       /* the item the menu showed marked */
    std::string auto_text;    /* what its automatic text item read */
};
std::vector<panel_click> clicks;

/* At every click on the dimension menu: its marked and automatic text items. */
int record_item(event *)
{
    const menu_buf *m = menu_panel_menu();
    if (m && m->count > 10 && std::strcmp(m->title, "Dimension") == 0)
        clicks.push_back({menu_panel_hi(), m->items[10]});
    return 0;
}

bool said(int msg)
{
    for (const std::string &p : program_prompts)
        if (p.find(msg_get(msg)) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(DimClicks, OneClickAfterAPlacedDimensionStartsTheItem)
{
    ASSERT_EQ(program_up(1024, 768), 0);
    arc_rec arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 10};
    ASSERT_GE(ent_new_arc(&arc), 0);
    program_view_box({-20, -20, 0}, {20, 20, 0});

    /* each row: after a radius dimension is placed, one click on the item
    ** starts its command, which waits with the item marked */
    const struct {
        const char *name;
        int item, prompt;
    } rows[] = {
        {"angle", 4, 1011},
        {"diameter", 3, 1009},
        {"radius again", 2, 1009},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        /* Radius, the circle, the text placed; the item once; then back
        ** out of its command and out of the menu */
        std::string s = panel_item(2) + "click " + program_at({10, 0, 0}) + "\nwait 300\nclick " +
                        program_at({14, 8, 0}) + "\nwait 300\n" + panel_item(r.item) + panel_item(11) + panel_item(11);
        program_prompts.clear();
        clicks.clear();
        hook_add(EVT_PROMPT_TEXT, 0, program_prompt_record);
        hook_add(EVT_MENU_ITEM, 0, record_item);
        ASSERT_EQ(plat_script_text(s.c_str()), 0);
        EXPECT_EQ(dim_menu(), 0);
        hook_remove(EVT_MENU_ITEM, 0, record_item);
        hook_remove(EVT_PROMPT_TEXT, 0, program_prompt_record);
        /* Radius, the item, Back in the item's command, Back in the menu */
        ASSERT_EQ(clicks.size(), 4u);
        EXPECT_EQ(clicks[1].marked, 2);
        EXPECT_EQ(clicks[2].marked, r.item);
        EXPECT_TRUE(said(r.prompt));
        for (const panel_click &c : clicks)
            EXPECT_EQ(c.auto_text, msg_get(1035));
    }

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
