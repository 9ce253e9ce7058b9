/*
** named_test.cpp -- the named-item pick: chain walks that trust no link,
** the sorted level, view and style lists, numbers typed or clicked, and the
** level check.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/ent.h"
#include "database/lvl.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/stack.h"
#include "framework/tbar.h"
#include "framework/pick.h"
#include "framework/stack.h"
#include "framework/tbar.h"
#include "framework/menu/ui.h"
#include "store_double.h"

namespace {

// Field 20 is the record each form_item list below names, so changing its number here means
// changing those lists as well.
const char NUMBER_FIELD[] = "field 20\n    prompt \"Number: \"\n    at 2 3\n    picture \"d#\"\n";

/* Appends a record to a chain: its first and last, and the link before. */
void chain_append(chain_ends *c, uint32_t at)
{
    // A last offset of 0 means an empty chain; store_add places records behind the header bytes,
    // so no record has that offset. The appended record must itself carry link 0, as the callers
    // pass, so that it ends the chain.
    if (c->last)
        store_set_link(c->last, at);
    else
        c->first = at;
    c->last = at;
}

class Named : public UiMenus {
protected:
    Named() : UiMenus(NUMBER_FIELD) {}
    // store_clear also zeroes the chain ends and level_flags, so no level named by an earlier test
    // can pass the level check here.
    void SetUp() override
    {
        store_clear();
        UiMenus::SetUp();
    }

    /* Level-name records for the levels, chained in the order given. */
    void name_levels(std::initializer_list<int> levels)
    {
        // The 34 zero bytes keep a short name from being followed directly by the next record's
        // header. Each number must lie in 0..255, since it is cut to a byte for the record but
        // indexes level_flags uncut.
        for (int l : levels) {
            chain_append(&level_chain, store_add(ENT_LEVEL_NAME, static_cast<uint8_t>(l), 0, 0,
                                                 "level " + std::to_string(l) + std::string(34, '\0')));
            level_flags[l] |= LVL_NAMED;
        }
    }
    /* n stored views numbered 1..n, chained from the highest down. */
    void store_views(int n)
    {
        // The view number is split over two header bytes, the low one as the level and the high
        // one as the colour: view 40 is stored as 40 and 0, view 300 would be 44 and 1.
        for (int v = n; v >= 1; v--)
            chain_append(&view_chain, store_add(ENT_VIEW, static_cast<uint8_t>(v & 0xFF),
                                                static_cast<uint8_t>(v >> 8), 0,
                                                "view " + std::to_string(v) + std::string(232, '\0')));
    }
};

std::vector<uint32_t> walked;
// Stores each visit as two entries, offset then index, so a walk over three records leaves six
// numbers to compare.
void                  walk_note(uint32_t offset, int index, void *)
{
    walked.push_back(offset);
    walked.push_back(static_cast<uint32_t>(index));
}

}  // namespace

TEST_F(Named, ChainWalksTrustNoLink)
{
    uint32_t a = store_add(ENT_LEVEL_NAME, 1, 0, 0, "a");
    uint32_t b = store_add(ENT_LEVEL_NAME, 2, 0, 0, "b");
    uint32_t c = store_add(ENT_LEVEL_NAME, 3, 0, 0, "c");
    store_set_link(a, b);
    store_set_link(b, c);
    walked.clear();
    EXPECT_EQ(ent_chain_walk(a, c, 1, nullptr, walk_note), 3);
    EXPECT_EQ(walked, (std::vector<uint32_t>{a, 0, b, 1, c, 2}));
    EXPECT_EQ(ent_chain_walk(a, b, 0, nullptr, nullptr), 2);     /* stops after the last */
    EXPECT_EQ(ent_chain_walk(0, c, 0, nullptr, nullptr), 0);
    // Each case passes 0 as the last offset, so the walk has no end record to stop at and must
    // stop on the damaged link alone.
    struct { int n; uint32_t link; int want; } cases[] = {
        {1, a, 3},              /* a cycle back to the first */
        {2, b, 3},              /* a cycle into the middle */
        {3, 5, 3},              /* into the design header */
        {4, 1u << 30, 3},       /* past the store */
        {5, c, 3},              /* onto itself */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        // Only the link of c changes and a still leads to b and c, so a walk that stops at the bad
        // link has counted exactly 3 records.
        store_set_link(c, k.link);
        EXPECT_EQ(ent_chain_walk(a, 0, 0, nullptr, nullptr), k.want);
    }
}

TEST_F(Named, LevelListIsSortedByNumber)
{
    name_levels({7, 2, 200});
    ASSERT_EQ(pick_list_levels_open(nullptr, 0, nullptr, nullptr), 3);
    const pick_entry *t = pick_table();
    ASSERT_EQ(pick_table_count(), 3);
    EXPECT_EQ(t[0].key, 2u);
    EXPECT_EQ(t[1].key, 7u);
    EXPECT_EQ(t[2].key, 200u);
    // bsearch hands the comparison the searched key first and a table entry second, so
    // pick_entry_find must read a bare 32-bit number on one side. The search also relies on the
    // table being sorted by key.
    uint32_t seven = 7;
    auto *e = static_cast<const pick_entry *>(bsearch(&seven, t, 3, sizeof *t, pick_entry_find));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &t[1]);
    EXPECT_EQ(pick_list_rows(), 3);
    pick_list_free(nullptr);
    EXPECT_EQ(pick_list_count(), 0);
    /* the tool bar acts again: only its own handler is left on its event */
    const lst *tb = hook_slot_get(EVT_TOOLBAR)->list;
    // hook_find serves as the expected count: with the tool bar's handler present both sides are
    // 1, without it both are 0. A handler left behind by the list would make the count one too
    // high.
    EXPECT_EQ(tb ? lst_count(tb) : 0u, (uint32_t)hook_find(EVT_TOOLBAR, tbar_on_button));
}

TEST_F(Named, LevelsTypedClickedAndChecked)
{
    name_levels({7, 2, 200});
    // Three characters and the terminating zero; the size in the form item, 3, leaves the
    // terminator out.
    char value[4] = "";
    form_item f[] = {{20, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
    // Flag 1 decides what follows a refused number: in case 3 the 5 is refused and the 2 typed
    // next is returned, while in case 2 the same refusal without the flag ends with -1.
    struct { int n; uint32_t flags; const char *script; int want; } cases[] = {
        {1, 0, "text 7\nkey return\n", 7},
        {2, 0, "text 5\nkey return\nwait 1\nkey return\n", -1},                 /* not named: 634 */
        {3, 1, "text 5\nkey return\nwait 1\nkey return\nwait 1\ntext 2\nkey return\n", 2},
        {4, 0, "text 300\nkey return\nwait 1\nkey return\n", -1},               /* above 255: 633 */
        {5, 0, "text -3\nkey return\nwait 1\nkey return\n", -1},                /* negative: 633 */
        {6, 0, "key escape\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // The cases share this buffer, so without the reset the digits of one case would still be
        // there when the next begins.
        value[0] = '\0';
        ui_script(c.script);
        EXPECT_EQ(pick_level(f, value, c.flags, pick_level_validate), c.want);
        // The list must be closed however the pick ends, with a level or with -1.
        EXPECT_EQ(pick_list_count(), 0);
    }
}

TEST_F(Named, AClickedRowIsTheChoice)
{
    name_levels({7, 2, 200});
    char value[4] = "";
    form_item f[] = {{20, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
    /* the list opens at row 5, column 27: row 1 holds level 7 */
    int x, y;
    // Column 35 lies 8 columns inside the list's left edge. Row 6 is its second row, which holds 7
    // because the list is sorted 2, 7, 200.
    ui_cell_centre(35, 6, &x, &y);
    // The 2 is typed but not entered with return. It names a level too, so only a click that
    // overrides the typed text gives 7.
    std::string s = "text 2\nclick " + std::to_string(x) + " " + std::to_string(y) + "\n";
    ui_script(s.c_str());
    EXPECT_EQ(pick_level(f, value, 0, pick_level_validate), 7);
}

TEST_F(Named, NoNamedLevelsStillTakeATypedNumber)
{
    ASSERT_EQ(pick_list_levels_open(nullptr, 0, nullptr, nullptr), 0);
    // An empty list still keeps one row, although it has no entries.
    EXPECT_EQ(pick_list_rows(), 1);
    pick_list_free(nullptr);
    char value[4] = "";
    form_item f[] = {{20, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
    ui_script("text 12\nkey return\n");
    // No check function is passed, so 12 is taken although no level has that name record.
    EXPECT_EQ(pick_level(f, value, 0, nullptr), 12);
}

TEST_F(Named, FortyViewsScrollByPages)
{
    store_views(40);
    ASSERT_EQ(pick_list_views_open(nullptr, PICK_SAVE_SCREEN, nullptr, nullptr), 40);
    // The list takes at most three quarters of the text rows: 24 text rows would give 18 list
    // rows, and 40 would give 30.
    int rows = std::min(40, dd_text_rows() * 3 / 4);
    EXPECT_EQ(pick_list_rows(), rows);
    EXPECT_EQ(pick_table()[0].key, 1u);            /* sorted: the chain ran from 40 down */
    EXPECT_EQ(pick_table()[39].key, 40u);
    pick_list_key(34);
    // A page forward stops where the last entry fills the bottom row. With 18 rows the first shown
    // index becomes 18; with 30 it is held at 10.
    EXPECT_EQ(pick_list_top()->first, std::min(rows, 40 - rows));
    pick_list_key(35);
    EXPECT_EQ(pick_list_top()->first, 40 - rows);
    pick_list_key(36);
    EXPECT_EQ(pick_list_top()->first, 0);
    pick_list_free(nullptr);
}

TEST_F(Named, StylesByTheirNumbers)
{
    for (int n : {12, 3, 8}) {
        std::string data(324, '\0');
        // dim_style_pick_fill reads a 16-bit word at byte 258. Setting its low byte is enough for
        // numbers this small, as the byte after it stays zero on a little-endian machine.
        data[258] = static_cast<char>(n);
        chain_append(&style_chain, store_add(ENT_DIM_STYLE, 0, 0, 0, data));
    }
    static const uint32_t cols[] = {4, 0};
    ASSERT_EQ(pick_list_styles_open_std(nullptr, 0, cols, [](int) { return 1; }), 3);
    EXPECT_EQ(pick_table()[0].key, 3u);
    EXPECT_EQ(pick_table()[2].key, 12u);
    EXPECT_EQ(pick_list_top()->top, 6);
    EXPECT_EQ(pick_list_top()->left, 35);
    pick_list_free(nullptr);
}

TEST_F(Named, Screenshot)
{
    name_levels({7, 2, 200, 15});
    level_flags[2] |= LVL_HIDDEN;
    level_flags[15] |= LVL_LOCKED | LVL_LOCK_MARK;
    char value[4] = "";
    form_item f[] = {{20, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
    hook_add(EVT_KEY, HOOK_ALWAYS, [](event *) {
        static int once;
        // The counter is static, so only the first key event takes the picture. That event is the
        // scripted escape, which arrives while the list is still open.
        if (!once++)
            ui_screenshot("menu_level_list.png");
        return 0;
    });
    ui_script("key escape\n");
    EXPECT_EQ(pick_level(f, value, 0, pick_level_validate), -1);
}
