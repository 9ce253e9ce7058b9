/*
** sel_dlg.cpp -- the filter dialog: a box per group of entity types and the
** colour chooser beside it, from which the user's masks and the filter
** switch are set.
*/
#include <cstring>
#include <iterator>

#include "database/pick.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"

/* ---- the filter dialog ------------------------------------------------- */

/* Check boxes in field order: field record, label message, types. */
struct sel_box {
    uint32_t record;
    int      label;
    uint32_t types;
};
// The position in this table is the box's field number and also indexes sel_checked, sel_labels
// and the first form items. A box may cover two types: the one with record 161 covers bits 12 and
// 8, mask 4352, and both change together.
static constexpr sel_box sel_boxes[] = {
    {157, 241, 1u << 1},  {158, 242, 1u << 2},  {159, 243, 1u << 3},
    {160, 246, 1u << 7},  {161, 249, (1u << 12) | (1u << 8)},
    {162, 244, 1u << 4},  {163, 245, (1u << 13) | (1u << 5)},
    {749, 944, 1u << 14}, {860, 1005, 1u << 17}, {750, 939, 1u << 15},
    {166, 248, 1u << 10},
};
constexpr int SEL_BOXES = (int)std::size(sel_boxes);
static_assert(SEL_BOXES == 11);

// Nonzero means the types are excluded, the reverse of a set bit in the user mask.
static int8_t sel_checked[SEL_BOXES];
static char   sel_btn[4][2];
static char   sel_labels[SEL_BOXES][16];

static void sel_boxes_from_mask()
{
    for (int i = 0; i < SEL_BOXES; i++)
        sel_checked[i] = (sel_user_type_mask() & sel_boxes[i].types) == 0;
}

static void sel_marks_draw()
{
    for (int c = 0; c < 16; c++)
        col_chooser_mark(c, (sel_user_colour_mask() >> c) & 1);
}

// The four buttons change the user's masks at once, without waiting for OK, then bring the boxes
// or colour marks back in step.
static void sel_all_types_btn() { sel_set_user_type_mask(SEL_ALL_TYPES); sel_boxes_from_mask(); }
static void sel_no_types_btn() { sel_set_user_type_mask(0); sel_boxes_from_mask(); }
static void sel_all_colours_btn() { sel_set_colour_mask(65535); sel_marks_draw(); }
static void sel_no_colours_btn() { sel_set_colour_mask(0); sel_marks_draw(); }

static int sel_on_click(int x, int y)
{
    if (col_chooser_hit(x, y, 0) == 0) {
        int c = col_chooser_chosen();
        if (c >= 0 && c < 16) {
            // The exclusive or flips one colour: from 65535, choosing colour 3 gives 65527, and
            // choosing it again restores 65535.
            sel_set_colour_mask(sel_user_colour_mask() ^ (1u << c));
            col_chooser_mark(c, (sel_user_colour_mask() >> c) & 1);
        }
    }
    return 0;
}

static int sel_on_repaint(event *)
{
    sel_marks_draw();
    return 0;
}

/* The switch after OK: on when the user mask takes away a type the command
** allows, or when any of the 16 colours is excluded. */
static void sel_switch_from_masks()
{
    // Types the command itself disallows don't count. With command mask 6 and user mask 2, bit 2
    // is lost and the switch goes on; with user mask 14 it doesn't on account of types.
    int on = (sel_get_type_mask() & ~sel_user_type_mask()) != 0 ||
             (sel_user_colour_mask() & 65535u) != 65535u;
    stat_set_filter(on);
}

// Points at an array local to sel_filter_dialog, so it is valid only while that call runs.
static const int *sel_disabled;
static void sel_disable_boxes() { form_disable_fields(sel_disabled); }

int sel_filter_dialog()
{
    msg_prompt_push();
    msg_prompt(251);
    sel_boxes_from_mask();
    form_item items[SEL_BOXES + 6];
    // One extra slot holds the closing -1 even when every box is disabled.
    int disabled[SEL_BOXES + 1], nd = 0;
    for (int i = 0; i < SEL_BOXES; i++) {
        msg_copy(sel_boxes[i].label, sel_labels[i], 14);
        items[i] = {sel_boxes[i].record, sel_labels[i], &sel_checked[i], 1};
        // A two-type box stays enabled if the command allows either type.
        if (!(sel_get_type_mask() & sel_boxes[i].types)) {
            sel_labels[i][0] = '\0';
            disabled[nd++] = i;
        }
    }
    disabled[nd] = -1;
    items[SEL_BOXES + 0] = {167, nullptr, sel_btn[0], 1};
    items[SEL_BOXES + 1] = {168, nullptr, sel_btn[1], 1};
    items[SEL_BOXES + 2] = {169, nullptr, nullptr, 0};
    items[SEL_BOXES + 3] = {170, nullptr, sel_btn[2], 1};
    items[SEL_BOXES + 4] = {171, nullptr, sel_btn[3], 1};
    items[SEL_BOXES + 5] = {0, nullptr, nullptr, 0};
    col_chooser_open_std();
    sel_marks_draw();
    hook_add(EVT_REPAINT, HOOK_LAST, sel_on_repaint);
    form_on_change_set(SEL_BOXES + 0, sel_all_types_btn);
    form_on_change_set(SEL_BOXES + 1, sel_no_types_btn);
    form_on_change_set(SEL_BOXES + 3, sel_all_colours_btn);
    form_on_change_set(SEL_BOXES + 4, sel_no_colours_btn);
    form_click_hook = sel_on_click;
    sel_disabled = disabled;
    form_on_refresh_set(0, sel_disable_boxes);
    int r = form_run(items, FORM_CLICK_HOOK);
    hook_remove(EVT_REPAINT, HOOK_LAST, sel_on_repaint);
    col_chooser_close();
    if (r == FORM_ACCEPTED) {
        for (int i = 0; i < SEL_BOXES; i++) {
            // A disabled box leaves its bits in the user mask as they are.
            if (!(sel_get_type_mask() & sel_boxes[i].types))
                continue;
            if (sel_checked[i])
                sel_set_user_type_mask(sel_user_type_mask() & ~sel_boxes[i].types);
            else
                sel_set_user_type_mask(sel_user_type_mask() | sel_boxes[i].types);
        }
        // Must follow the loop, since it compares the finished user mask with the command's.
        sel_switch_from_masks();
    } else {
        // With the switch off, sel_type_mask and sel_colour_mask ignore the user's masks, whatever
        // the buttons or colour clicks set.
        stat_set_filter(0);
    }
    msg_prompt_pop();
    return r == FORM_ACCEPTED ? 0 : -1;
}
