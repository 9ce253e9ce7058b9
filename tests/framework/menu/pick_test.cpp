/*
** pick_test.cpp -- the pick-list core: rows, scrolling by keys, the hit
** test and the query at the mouse, the highlight, the screen put back, and
** which lists events 32 and 33 close.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/pick.h"
#include "ui.h"

namespace {

std::vector<int> drawn;
int              draw_row(int item)
{
    drawn.push_back(item);
    char t[16];
    snprintf(t, sizeof t, "item %d", item);
    dd_draw_text(t);
    return 1;
}

const uint32_t columns[] = {4, 10, 0};
const uint32_t help[] = {209, 210};

int open_list(int count, int rows, const uint32_t *help_msgs = help)
{
    drawn.clear();
    return pick_list_open(3, 20, rows, col_get(13), col_get(12), col_get(15), PICK_LIST_RESTORE, count, 0,
                          help_msgs, columns, draw_row);
}

}  // namespace

TEST_F(Ui, PickListScrollsByKeys)
{
    ASSERT_EQ(open_list(40, 22), 0);
    pick_list_draw();
    EXPECT_EQ(drawn.size(), 22u);
    struct { int n; uint32_t vk; int first; } keys[] = {
        {1, 34, 18},          /* PageDown stops at the last page */
        {2, 34, 18},
        {3, 33, 0},
        {4, 40, 1},
        {5, 38, 0},
        {6, 38, 0},
        {7, 35, 18},          /* End */
        {8, 36, 0},           /* Home */
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.n);
        EXPECT_EQ(pick_list_key(k.vk), 0u);
        EXPECT_EQ(pick_list_top()->first, k.first);
    }
    EXPECT_EQ(pick_list_key(65), 65u);          /* other keys are the caller's */
    pick_list_close(nullptr);
}

TEST_F(Ui, PickListHitsAndQueries)
{
    ASSERT_EQ(open_list(5, 8), 0);
    pick_list_draw();
    int x, y;
    ui_cell_centre(22, 5, &x, &y);              /* row 2, column 0 */
    EXPECT_EQ(pick_list_hit(x, y), 0);
    EXPECT_EQ(pick_list_top()->hit_row, 2);
    EXPECT_EQ(pick_list_top()->hit_col, 0);
    ui_cell_centre(27, 5, &x, &y);              /* the second column */
    EXPECT_EQ(pick_list_hit(x, y), 0);
    EXPECT_EQ(pick_list_top()->hit_col, 1);
    ui_cell_centre(22, 1, &x, &y);
    EXPECT_EQ(pick_list_hit(x, y), -1);         /* above */
    ui_cell_centre(22, 12, &x, &y);
    EXPECT_EQ(pick_list_hit(x, y), 1);          /* below */
    int row, col, first;
    ui_cell_centre(22, 9, &x, &y);              /* row 6: no item there */
    pick_list_track(x, y);
    EXPECT_EQ(pick_list_query(&row, &col, &first), 0);
    ui_cell_centre(22, 4, &x, &y);
    pick_list_track(x, y);
    EXPECT_EQ(pick_list_query(&row, &col, &first), 1);
    EXPECT_EQ(row, 1);
    pick_list_close(nullptr);
}

TEST_F(Ui, PickListQueryPagesWhenTheMouseIsBeyond)
{
    ASSERT_EQ(open_list(40, 10), 0);
    pick_list_draw();
    int x, y, row, col, first;
    ui_cell_centre(22, 20, &x, &y);             /* below the list */
    pick_list_track(x, y);
    EXPECT_EQ(pick_list_query(&row, &col, &first), 0);
    EXPECT_EQ(pick_list_top()->first, 10);
    ui_cell_centre(22, 0, &x, &y);              /* above */
    pick_list_track(x, y);
    EXPECT_EQ(pick_list_query(&row, &col, &first), 0);
    EXPECT_EQ(pick_list_top()->first, 0);
    pick_list_close(nullptr);
}

TEST_F(Ui, PickListHighlightAndScreenComeBackExactly)
{
    std::vector<uint32_t> before = fb_copy();
    ASSERT_EQ(open_list(5, 5, nullptr), 0);     /* no help: the prompt line stays */
    pick_list_draw();
    std::vector<uint32_t> drawn_list = fb_copy();
    EXPECT_GT(fb_diff(before, drawn_list), 0);
    int x, y;
    ui_cell_centre(22, 4, &x, &y);
    pick_list_track(x, y);
    EXPECT_GT(fb_diff(drawn_list, fb_copy()), 0);
    pick_list_track(-1, -1);                    /* the exclusive-or bar erased */
    EXPECT_EQ(fb_diff(drawn_list, fb_copy()), 0);
    pick_list_track(x, y);
    pick_list_close(nullptr);
    EXPECT_EQ(fb_diff(before, fb_copy()), 0);
}

/* A list's cells count from the graphics area where it is when the list
** opens, whatever the last form found: its frame moves with the area. */
TEST_F(Ui, PickListFollowsTheGraphicsArea)
{
    int keep[4];
    view_get_rect(keep);
    for (int dx : {0, 3 * dd_cell_width()}) {
        SCOPED_TRACE(dx);
        int r[4] = {keep[0] + dx, keep[1] + dx, keep[2], keep[3]};
        view_set_rect(r);
        ASSERT_EQ(open_list(5, 5, nullptr), 0);
        int x, y;                                   /* the test's own cell centre */
        ui_cell_centre(20, 3, &x, &y);
        const irect &f = pick_list_top()->frame;
        EXPECT_LT(f.x0, x);
        EXPECT_GT(f.x0, x - 2 * dd_cell_width());
        EXPECT_LT(f.y0, y);
        EXPECT_GT(f.y0, y - 2 * dd_cell_height());
        pick_list_close(nullptr);
    }
    view_set_rect(keep);
}

TEST_F(Ui, EventsCloseTheListsOfTheirLevel)
{
    ASSERT_EQ(open_list(3, 3), 0);              /* opened in the level of an earlier menu */
    ui_queue(EVT_MENU_RESULT, 0);
    menu(45, 0, 0);                             /* a new level */
    ASSERT_EQ(open_list(3, 3), 0);
    EXPECT_EQ(pick_list_count(), 2);
    menu_back();
    EXPECT_EQ(pick_list_count(), 1);
    menu_escape();
    EXPECT_EQ(pick_list_count(), 0);
}
