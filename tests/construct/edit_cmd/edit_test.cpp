/*
** edit_test.cpp -- the Edit group's colour change: the colour given to every
** selected entity and all its display records.
*/
#include <gtest/gtest.h>

#include "construct/edit_menu.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "edit_fix.h"
#include "framework/bset.h"
#include "framework/stat.h"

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
