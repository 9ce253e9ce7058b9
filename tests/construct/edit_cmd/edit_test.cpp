/*
** edit_test.cpp -- the Edit group's colour change: the colour given to every
** selected entity and all its display records; item 1's pick mode, where
** a point with direction opens the vector command.
*/
#include <gtest/gtest.h>

#include "construct/edit_menu.h"
#include "construct/menus.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "edit_fix.h"
#include "framework/bset.h"
#include "framework/stat.h"
#include "platform/plat.h"
#include "program_view.h"
#include "display/view_cmd.h"

/* Two of three entities selected: both take the colour in their headers
** and every display record; the third keeps its own. */
TEST(EditColour, SelectedEntitiesTakeTheColour)
{
    db_clear();
    vec3 a = ev(0, 0), b = ev(1, 0);
    int32_t l1 = ent_new_line(&a, &b);
    arc_rec c = edit_circle(ev(3, 0), 1);
    int32_t ar = ent_new_arc(&c);
    int32_t l2 = ent_new_line(&b, &a);
    ASSERT_GE(l2, 0);
    uint8_t own = ent_head_rec(l2)->colour;
    int want = own == 4 ? 5 : 4;
    bset_clear(&sel_set);
    for (int32_t h : {l1, ar})
        sel_set.bits[h >> 5] |= 1u << (h & 31);
    edit_colour_set(want);
    EXPECT_EQ(edit_colour_apply(), 1);
    for (int32_t h : {l1, ar}) {
        ent_header hd;
        ent_header_get(&hd, ent_offset(h, 0, nullptr));
        EXPECT_EQ(hd.colour, want);
        for (uint32_t j = (uint32_t)h; j < dl_entity_end(h); j++)
            EXPECT_EQ(dl_rec(j)->colour, want) << j;
    }
    ent_header hd;
    ent_header_get(&hd, ent_offset(l2, 0, nullptr));
    EXPECT_EQ(hd.colour, own);
    EXPECT_EQ(ent_head_rec(l2)->colour, own);
    bset_clear(&sel_set);
}

namespace {
std::vector<std::string> &edt_prompts()
{
    static std::vector<std::string> p;
    return p;
}
int edt_prompt_spy(event *e)
{
    const char *t = static_cast<const char *>(evt_ptr_get(e, 0));
    edt_prompts().push_back(t ? t : "");
    return 0;
}
}  // namespace

/* Item 1: a click on a line picks nothing (arcs and points with direction
** only); a point with direction opens the vector command, and again on a
** second click while the item stays chosen; back leaves it, then the menu. */
TEST(EditModify, PointWithDirectionOpensTheVectorCommand)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        db_clear();
        vec3 a = ev(-2 * s, -s), b = ev(2 * s, -s);
        ent_new_line(&a, &b);
        vec3 pv[2] = {ev(s, s), ev(0, 1)};
        ASSERT_GE(ent_new_point_vector(pv), 0);
        zoom_fit_cmd();
        uint32_t count = dl_count();
        edt_prompts().clear();
        const std::string back = "key backspace\nwait 100\n";
        std::string script =
            "key m\nwait 100\n" + edit_click(ev(0, -s)) + edit_click(pv[0]) + back + edit_click(pv[0]) + back + back;
        ASSERT_EQ(plat_script_text(script.c_str()), 0);
        hook_add(EVT_PROMPT_TEXT, HOOK_ALWAYS, edt_prompt_spy);
        EXPECT_EQ(edit_menu(), 1);
        hook_remove(EVT_PROMPT_TEXT, HOOK_ALWAYS, edt_prompt_spy);
        std::string vec = msg_get(966), mod = msg_get(158);
        /* the vector command entered from the pick prompt, once per click */
        auto starts = [](const std::string &p, const std::string &w) { return p.compare(0, w.size(), w) == 0; };
        const std::vector<std::string> &ps = edt_prompts();
        int entered = 0;
        for (size_t i = 1; i < ps.size(); i++)
            entered += starts(ps[i], vec) && starts(ps[i - 1], mod);
        EXPECT_EQ(entered, 2);
        /* left by back: nothing made */
        EXPECT_EQ(dl_count(), count);
    }
}
