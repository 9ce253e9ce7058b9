/*
** create.cpp -- the Create group: its menu, the construction state every
** creation command shares, the candidate ring's clear and step, and the
** three loops of point entry, points on entities and lines.
**
** A construction with several solutions shows one (cand_index of
** cand_count); its entities are the cand_shown newest ones, so stepping or
** removing takes exactly those back from the end of the store.
*/
#include <cstdlib>
#include <cstring>

#include "construct/create.h"

#include "construct/cons.h"
#include "construct/menus.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/vin_cmd.h"
#include "kernel/warn.h"
#include "surfaces/cand.h"
#include "surfaces/surf_menu.h"
#include "curves/curve.h"

/* The selection mask of the surface types. */
uint32_t surf_pick_mask();

/* ---- item texts -------------------------------------------------------- */

void create_cand_texts()
{
    // Item 11 needs only something shown to take back, while item 10 also needs cand_count, so a
    // construction with a single solution (cand_count 0) offers removal but no stepping.
    if (cand_shown)
        menu_set_text_msg(11, 54);
    if (cand_shown && cand_count) {
        char t[80];
        msg_format_n(t, sizeof t, 55, (int)cand_index);
        menu_set_text(10, t);
    }
}

/* ---- the Create menu --------------------------------------------------- */

static int create_vectors()
{
    return vin_command();
}

static int create_views()
{
    return view_create_menu();
}

// Indexed directly by the menu's result, so the order must match the item numbers of menu 42, and
// the range check in create_menu must follow the table's size of 12.
static int (*const create_items[12])() = {
    create_point_cmd, create_pt_menu, create_line_menu, arc_menu_cmd,   circle_menu_cmd, fillet_cmd,
    chamfer_cmd,      curve_menu,     surf_menu,        create_views,   dim_menu,        create_vectors,
};

int create_menu()
{
    created_count = 0;
    msg_prompt_text("%s", "");
    for (;;) {
        msg_prompt(848);
        int r = menu(42, 0, 0);
        /* what the previous command left shown stays in the design */
        cand_shown = 0;
        // Zeroing both counts makes the entities permanent as far as the ring is concerned: with
        // cand_shown at 0, a later clear or step no longer counts them among the newest ones it
        // may take back.
        created_count = 0;
        if (r == 31) {
            menu_back();
            return 1;
        }
        // Besides the escape result, this catches results outside 0 to 11, which would index past
        // create_items; a negative result therefore leaves the menu too.
        if (r == 32 || r < 0 || r >= 12) {
            menu_escape();
            return 1;
        }
        msg_prompt_text("%s", "");
        create_items[r]();
    }
}

/* ---- points by point entry (item 0) ------------------------------------ */

int create_point_accept(uint32_t *state, vec3 *p)
{
    // Reset before the point is made, so that created_count afterwards tells whether this call
    // appended anything. If it did not, cand_shown keeps its former value and item 11 stays
    // offered for what was shown before.
    created_count = 0;
    mark_clear();
    ent_new_point(p);
    if (created_count)
        cand_shown = created_count;
    *state = cand_shown ? (uint32_t)PT_ITEM11 : 0u;
    // Stepping is offered only from two solutions up, for example when the two picks meet in two
    // points.
    if (cand_count >= 2)
        *state |= PT_ITEM9;
    return 0;
}

void create_point_next(uint32_t *)
{
    cand_next(snap_two_picks);
}

void create_point_clear(uint32_t *state)
{
    if (!cand_shown)
        return;
    // The clear has to come before the counters are zeroed, because cand_shown says how many of
    // the newest entities belong to the shown candidate.
    cand_clear(1);
    cand_count = 0;
    pt_in_valid = 0;
    created_count = 0;
    cand_shown = 0;
    *state = 0;
}

int create_point_cmd()
{
    cand_count = 0;
    created_count = 0;
    int r = pt_in_get_ex(75, 0, nullptr, create_point_accept, create_point_next, create_point_clear, nullptr,
                         nullptr);
    if (r == PT_ESCAPE)
        menu_escape();
    else if (r == PT_BACK)
        menu_back();
    return 0;
}

/* ---- points on entities (item 1, menu 12) ------------------------------ */

static char         cp_step_text[10];
// The text field takes 9 characters, one less than the buffer, which leaves room for the
// terminating zero. The entry with number 0 ends the form.
static form_item    cp_step_form[] = {{77, nullptr, cp_step_text, 9}, {0, nullptr, nullptr, 0}};

// Runs menu 12 as a loop in which an item either executes at once or sets up a pick mode. The mode
// lives in mask, click and ctx.action, which carry over to the next menu call, so clicks keep
// running the same action until another item changes it.
int create_pt_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    int          mask = 0;
    menu_click_fn click = nullptr;
    for (;;) {
        warn_once_begin();
        int r = menu(12, MENU_CLICK_FN, mask, click);
        msg_prompt_text("%s", "");
        if (r == 31 || r == 32 || r < -1) {
            warn_once_end();
            if (r == 31)
                menu_back();
            else
                menu_escape();
            pick_ctx_pop();
            return 0;
        }
        // Only -1 gets here, since lower values have already left the menu; the pick mode stays as
        // it was.
        if (r < 0)
            continue;
        pick_action action = nullptr;
        switch (r) {
        case 0:
            sel_set_type_mask(0x1100);
            msg_prompt(78);
            action = pts_at_nodes;
            break;
        case 1:
            fld_defaults(cp_step_form);
            // Leaving the form with anything but 10 keeps the previous step length and the
            // previous pick mode, because the loop continues before either is changed.
            if (form_run(cp_step_form, 0) != 10)
                continue;
            cp_step_len = std::atof(cp_step_text);
            sel_set_type_mask(curve_pick_mask());
            msg_prompt(78);
            action = pts_step_pick;
            break;
        case 2:
            pts_chain_spacing_cmd();
            continue;
        case 3:
            sel_set_type_mask(surf_pick_mask() | curve_pick_mask());
            msg_prompt(617);
            action = pts_project_pick;
            break;
        case 4:
            break;
        default:
            if (r == 5)
                pts_grid_cmd();
            else if (r == 6)
                pts_arc_cmd();
            // Items 5 and 6 are complete commands of their own, so the pick mode is dropped
            // afterwards; unlisted item numbers also end here and only drop it.
            mask = 0;
            click = nullptr;
            ctx.action = nullptr;
            continue;
        }
        // One bit per item: item 3 gives mask 8. Item 4 arrives with a null action, which replaces
        // that of the item chosen before.
        mask = 1 << r;
        click = pick_entity_cb;
        ctx.action = action;
    }
}

/* ---- lines (item 2, menu 10) ------------------------------------------- */

static int cl_mode;
int        cl_second_pick;   /* set while a builder runs on a fresh second pick */   /* the line menu's pick mode: 0 tangent, 7 normal */

static int cl_build()
{
    // The ring's step takes a builder without arguments, so the mode is passed through cl_mode,
    // which the menu loop sets on each turn before the menu runs.
    return cl_mode == 7 ? line_normal_build() : line_tangent_build();
}

// A state machine driven by last: 0 or 7 selects a pick mode, 31 waits in the menu without one, -1
// keeps the current mode, and another command's number runs that command again without showing the
// menu. Thus item 1 returning 1 repeats at once, and returning 0 sets last to 31.
int create_line_menu()
{
    pick_buf buf;
    pick_ctx ctx;
    pick_buf_push(&buf, 1);
    pick_ctx_push(&ctx, 0, nullptr);
    created_count = 0;
    cand_shown = 0;
    cand_count = 0;
    int mode = 0, last = 0;
    for (;;) {
        if (created_count) {
            mark_clear();
            cand_shown = created_count;
        }
        create_cand_texts();
        if (last != -1 && last != 12)
            mode = last;
        uint32_t saved_mask = sel_get_type_mask();
        int      pick_mode = mode == 0 || mode == 7;
        int      mask = 0;
        cl_mode = mode;
        if (pick_mode) {
            ctx.action = pick_buf_store_cb;
            // The masks have one bit per entity type: 130 is 2 + 128, points (1) and arcs (7),
            // which the tangent builder accepts; 4 is lines (2), which the normal builder needs.
            sel_set_type_mask(mode == 0 ? 130 : 4);
            menu_set_text_msg(12, 196);
            int first = mode == 0 ? 70 : 68;
            msg_prompt(buf.count ? first + 1 : first);
            mask = 1 << mode;
        } else {
            ctx.action = nullptr;
            // Leaving the pick modes drops a half-finished pair, so a later pick cannot be
            // combined with an old first one.
            buf.count = 0;
        }
        if (last == 31) {
            msg_prompt(72);
            created_count = 0;
        }
        int r = last;
        // In any other mode r keeps the value of last, and the switch below repeats the command
        // directly.
        if (mode == 31 || pick_mode) {
            r = pick_mode ? menu(10, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, mask, pick_entity_cb)
                          : menu(10, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, nullptr);
            // Puts back the mask saved at the top of the turn, so the restriction to points, arcs
            // or lines applies only while this menu waits.
            if (pick_mode)
                sel_set_type_mask(saved_mask);
        }
        if (r == 31 || r == 32 || r < -1) {
            if (r == 31)
                menu_back();
            else
                menu_escape();
            pick_buf_pop();
            pick_ctx_pop();
            msg_prompt_text("%s", "");
            return 1;
        }
        int item = r;
        switch (r) {
        case 0:
        case 7:
            last = r;
            continue;
        case 1:
        case 2:
            cand_count = 0;
            r = line_pts_cmd(r - 1);
            break;
        case 3:
        case 4:
        case 5:
            cand_count = 0;
            r = line_hv_cmd(r);
            break;
        case 6:
            r = line_polar_menu();
            break;
        case 8:
            circle_mode = 0;
            cand_count = 0;
            offset_parallel_lines(4);
            r = 0;
            break;
        case 9:
            cand_count = 0;
            r = line_rect_cmd();
            break;
        case 10:
            cand_next(cl_build);
            last = mode;
            continue;
        case 11:
            cand_clear(1);
            last = mode;
            continue;
        case 12:
            // A point entered by hand joins the buffer as a free point and then takes the same
            // path as a click, which has already stored its pick through the callback.
            if (pt_in_get(0))
                pick_buf_add_point();
            [[fallthrough]];
        case -1:
            if (buf.count >= 2) {
                // The flag is up only for this call. When item 10 later runs the same builder it
                // is 0, and the normal line reuses its start point instead of asking for a new
                // one.
                cl_second_pick = 1;
                cl_build();
                cl_second_pick = 0;
                buf.count = 0;
            }
            last = -1;
            continue;
        default:
            last = mode;
            continue;
        }
        /* a command that succeeded runs again; one the user left brings the menu back */
        last = r > 0 ? item : 31;
    }
}
