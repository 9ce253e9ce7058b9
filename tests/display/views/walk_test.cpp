/*
** walk_test.cpp -- the display-list walker and highlighting: sources,
** filters (by a highlighted record's own colour, locked levels, traces),
** wide lines, erasing and freeing entities; highlight encoding, the count,
** the reset on leaving a command, and records of own colour 0.
*/
#include <cstring>

#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "views.h"

/* The selection filter's effective masks, set through the filter itself:
** the command's type mask and the user's colour mask with the switch on. */
static void set_masks(uint32_t types, uint32_t colours)
{
    sel_set_type_mask(types);
    sel_set_user_type_mask(0xFFFFFFFFu);
    sel_set_colour_mask(colours);
    stat_set_filter(1);
}

namespace {

std::vector<uint32_t> seen;
int seen_cb(draw_seg *s)
{
    if (seen.empty() || seen.back() != s->index)
        seen.push_back(s->index);
    return 1;
}

void set_colour(int32_t h, uint8_t c) { dl_rec((uint32_t)h)->colour = c; }

class Walk : public Views {
protected:
    void SetUp() override
    {
        Views::SetUp();
        set_masks(0xFFFFFFFFu, 0xFFFFFFFFu);
        std::memset(level_flags, 0, sizeof level_flags);
        vec3 p[8] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 2, 0}, {5, 2, 0}, {6, 2, 0}, {7, 3, 0}, {8, 3, 0}};
        for (int i = 0; i < 4; i++)
            h[i] = ent_new_line(&p[2 * i], &p[2 * i + 1]);
    }
    void TearDown() override
    {
        std::memset(level_flags, 0, sizeof level_flags);
        hilite_clear_all();
        Views::TearDown();
    }
    int32_t h[4];
};

}  // namespace

/* Sources visit their indices in ascending order; an empty source returns
** 0 at once and leaves the highest index reached. */
TEST_F(Walk, SourcesAndTheHighestIndexReached)
{
    ASSERT_EQ(dl_count(), 4u);
    bset_clear(&sel_set);
    sel_set.bits[0] = (1u << 1) | (1u << 3);
    dl_visible.bits[0] &= ~(1u << 2);
    struct { int n; uint32_t source; std::vector<uint32_t> want; } cases[] = {
        {1, DL_SRC_VISIBLE, {0, 1, 3}}, {2, DL_SRC_HIDDEN, {2}},       {3, DL_SRC_SELECTED, {1, 3}},
        {4, DL_SRC_UNSELECTED, {0, 2}}, {5, DL_SRC_ALL, {0, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        seen.clear();
        EXPECT_EQ(dl_traverse(view_current(), c.source, 0, seen_cb), 0u);
        EXPECT_EQ(seen, c.want);
    }
    dl_set_single(2);
    seen.clear();
    dl_traverse(view_current(), DL_SRC_ONE, 0, seen_cb);
    EXPECT_EQ(seen, std::vector<uint32_t>{2});
    dl_reach_reset();
    dl_traverse(view_current(), DL_SRC_SELECTED, 0, seen_cb);
    EXPECT_EQ(dl_reach(), 3u);
    bset_clear(&sel_set);
    seen.clear();
    EXPECT_EQ(dl_traverse(view_current(), DL_SRC_SELECTED, 0, seen_cb), 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dl_reach(), 3u);
    /* the range end stops the walk past it */
    dl_set_range_end(1);
    seen.clear();
    dl_traverse(view_current(), DL_SRC_ALL, DL_RANGE, seen_cb);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1}));
}

/* Filters: a highlighted record is judged by its own colour; a locked
** level hides every type but tool-display traces; the type mask. */
TEST_F(Walk, FiltersReadTheRecordBytes)
{
    set_colour(h[0], 0x3E);                   // highlighted, own colour 3
    ((disp_rec *)dl_rec((uint32_t)h[1]))->level = 7;
    disp_rec *t = dl_rec((uint32_t)h[2]);
    t->type = DL_TRACE;                       // a trace segment A to B
    t->flags = DL_SEG_A | DL_HEAD;
    t->level = 7;
    level_flags[7] = LVL_LOCKED;
    struct { int n; uint32_t tmask, cmask; std::vector<uint32_t> want; } cases[] = {
        {1, ~0u, ~0u, {0, 2, 3}},                          // level 7 locked: record 1 skipped, the trace not
        {2, ~0u, ~(1u << 3), {2, 3}},                      // colour 3 filtered: the 0x3E record goes
        {3, ~0u, ~(1u << 14), {0}},                        // 14 is only shown, never filtered
        {4, ~(1u << DL_TRACE), ~0u, {0, 3}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        set_masks(c.tmask, c.cmask);
        if (c.n == 3)
            for (int i = 2; i < 4; i++)
                set_colour(h[i], 14);
        seen.clear();
        dl_traverse(view_current(), DL_SRC_ALL, DL_FILTER, seen_cb);
        EXPECT_EQ(seen, c.want);
    }
    /* without the filter flag nothing is skipped */
    seen.clear();
    dl_traverse(view_current(), DL_SRC_ALL, 0, seen_cb);
    EXPECT_EQ(seen.size(), 4u);
}

/* Wide lines: draw mode 2 before and 1 after a walk with the screen
** callback, never around other callbacks. */
TEST_F(Walk, WideLinesOnlyAroundScreenWalks)
{
    dl_set_draw_mode_flag(1);
    record_start();
    dl_traverse(view_current(), DL_SRC_ALL, 0, draw_vector_cb);
    std::vector<drv_cmd> got = record_stop();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), (drv_cmd{16, 2, got.front().b}));
    EXPECT_EQ(got.back(), (drv_cmd{16, 1, got.back().b}));
    record_start();
    dl_traverse(view_current(), DL_SRC_ALL, 0, seen_cb);
    EXPECT_TRUE(record_stop().empty());
    dl_set_draw_mode_flag(0);
}

/* draw_rec draws only a record marked visible; -1 is handed back. With
** flag 2 a walk records which records were drawn. */
TEST_F(Walk, SingleRecordsAndVisibility)
{
    EXPECT_EQ(draw_rec(-1), -1);
    dl_visible.bits[0] &= ~(1u << 1);
    record_start();
    EXPECT_EQ(draw_rec(1), 1);
    EXPECT_TRUE(record_stop().empty());
    record_start();
    draw_rec(0);
    EXPECT_FALSE(record_stop().empty());
    /* a line far outside the area is not drawn and loses its visible bit */
    vec3 a = {-1e4, -1e4, 0}, b = {-1e4 + 1, -1e4, 0};
    int32_t far = ent_new_line(&a, &b);
    dl_traverse(view_current(), DL_SRC_ALL, DL_MARK_VISIBLE, draw_vector_cb);
    EXPECT_FALSE((dl_visible.bits[0] >> far) & 1);
    EXPECT_TRUE((dl_visible.bits[0] >> h[1]) & 1);
}

/* Erasing: the last entity shortens the table, one in the middle only
** frees its records; freeing draws nothing. */
TEST_F(Walk, ErasingAndFreeing)
{
    dl_erase_entity(h[1]);
    EXPECT_EQ(dl_count(), 4u);
    EXPECT_EQ(dl_rec((uint32_t)h[1])->type, DL_FREED);
    EXPECT_EQ(dl_freed(), 1u);
    dl_erase_entity(h[3]);
    EXPECT_EQ(dl_count(), 3u);
    record_start();
    dl_free_entity(h[2]);
    EXPECT_TRUE(record_stop().empty());
    EXPECT_EQ(dl_count(), 2u);
    EXPECT_EQ(dl_count_heads(1u << ENT_LINE), 1u);
}

/* Highlighting: partner colours, restoring, the count and its clean-up
** handler; a record of own colour 0 is highlighted, filtered by colour 0
** and restored like any other. */
TEST_F(Walk, HighlightEncodingAndRestore)
{
    struct { int n; uint8_t own, shown_byte; } cases[] = {
        {1, 14, 0xE4}, {2, 15, 0xF4}, {3, 3, 0x3E}, {4, 0, 0x0E}, {5, 9, 0x9E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        set_colour(h[0], c.own);
        EXPECT_EQ(hilite_rec((uint32_t)h[0], 1), (uint32_t)h[0]);
        EXPECT_EQ(dl_rec((uint32_t)h[0])->colour, c.shown_byte);
        EXPECT_EQ(hilite_count(), 1u);
        EXPECT_TRUE(hilite_is_on((uint32_t)h[0]));
        EXPECT_EQ(hilite_own_colour((uint32_t)h[0], c.shown_byte), c.own);
        EXPECT_EQ(hilite_rec((uint32_t)h[0], 0), 0u);          // twice: nothing more
        EXPECT_EQ(hilite_count(), 1u);
        /* filtered by its own colour */
        set_masks(0xFFFFFFFFu, ~(1u << c.own));
        seen.clear();
        dl_traverse(view_current(), DL_SRC_ALL, DL_FILTER, seen_cb);
        EXPECT_TRUE(seen.empty() || seen.front() != (uint32_t)h[0]);
        set_masks(0xFFFFFFFFu, ~0u);
        hilite_rec_off((uint32_t)h[0], 1);
        EXPECT_EQ(dl_rec((uint32_t)h[0])->colour, c.own);
        EXPECT_EQ(hilite_count(), 0u);
        hilite_rec_off((uint32_t)h[0], 1);                     // a plain record stays
        EXPECT_EQ(dl_rec((uint32_t)h[0])->colour, c.own);
        EXPECT_EQ(hilite_count(), 0u);
    }
    EXPECT_EQ(hilite_partner(14), 4);
    EXPECT_EQ(hilite_partner(15), 4);
    EXPECT_EQ(hilite_partner(0), 14);
    EXPECT_EQ(hilite_saved_colour(0x3E), 3);
}

/* Leaving a command (event 32) or going back a level (33) restores every
** highlight, colour 0 included; with a count of 0 the table is not even
** scanned. (Exit, event 3, runs the same handler.) */
TEST_F(Walk, HighlightsEndWithTheCommand)
{
    for (uint32_t type : {EVT_MAIN_MENU, EVT_MENU_BACK}) {
        SCOPED_TRACE(type);
        set_colour(h[0], 0);
        set_colour(h[2], 6);
        hilite_entity(h[0]);
        hilite_entity(h[2]);
        EXPECT_EQ(hilite_count(), 2u);
        event e = {type, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
        EXPECT_EQ(hilite_count(), 0u);
        EXPECT_EQ(dl_rec((uint32_t)h[0])->colour, 0);
        EXPECT_EQ(dl_rec((uint32_t)h[2])->colour, 6);
        EXPECT_FALSE(hilite_is_on((uint32_t)h[0]));
    }
    set_colour(h[1], 0x3E);                   // set by other code: not counted
    hilite_clear_all();
    EXPECT_EQ(dl_rec((uint32_t)h[1])->colour, 0x3E);
    set_colour(h[1], 3);
}

/* A highlight is drawn at once where the record is visible, and a record
** outside the window is recoloured without drawing. */
TEST_F(Walk, HighlightDrawsOnlyVisibleRecords)
{
    dl_visible.bits[0] &= ~(1u << h[3]);
    record_start();
    hilite_rec((uint32_t)h[3], 1);
    EXPECT_TRUE(record_stop().empty());
    EXPECT_GT(dl_rec((uint32_t)h[3])->colour, 15);
    record_start();
    hilite_rec((uint32_t)h[0], 1);
    std::vector<drv_cmd> got = record_stop();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].op, 8);
    EXPECT_EQ(got[0].a, dl_rec((uint32_t)h[0])->colour & 15);
}

/* Leaving a command restores the highlights before the display table is
** compacted, so a record of own colour 0 that compaction moves comes back
** as colour 0. */
TEST_F(Walk, HighlightsEndBeforeCompaction)
{
    std::vector<int32_t> extra;
    for (int i = 0; i < 120; i++) {
        vec3 a = {0.1 * i, 5, 0}, b = {0.1 * i, 6, 0};
        extra.push_back(ent_new_line(&a, &b));
    }
    for (int i = 0; i < 110; i++)
        dl_erase_entity(extra[(size_t)i]);
    int32_t last = extra.back();
    set_colour(last, 0);
    hilite_entity(last);
    EXPECT_EQ(hilite_count(), 1u);
    uint32_t before = dl_count();
    event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
    EXPECT_LT(dl_count(), before);              // compacted
    EXPECT_EQ(hilite_count(), 0u);
    for (uint32_t i = 0; i < dl_count(); i++) {
        EXPECT_FALSE(hilite_is_on(i)) << i;
        EXPECT_LE(dl_rec(i)->colour, 15) << i;
    }
    EXPECT_EQ(dl_rec(dl_count() - 1)->colour, 0);
}
