/*
** cut_menu.cpp -- the NC command group: one cut menu per machine type, its
** mode items, the machine-type menu and the parameter forms of the cut
** menus.
**
** Invariants:
** 1. The machine type is always 0..5; anything else given to the setter is
**    clamped, so the menu table is never indexed outside its six entries.
** 2. A mode item never runs when chosen: it only becomes the selected slot,
**    and runs once for each click that picked an entity.
** 3. The rotary modes change only when their form is accepted.
*/
#include <cstdint>
#include <cstdio>

#include "database/pick.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"

/* The surface types a pick may take, and the operations the cut menus call. */
uint32_t surf_pick_mask();

int cont_pocket_cmd();
int cont_contour_cmd();
int cont_cmd();
int cont_settings_form();
int cont_wire_settings_form();
int lathe_cmd_mode0();
int lathe_cmd_mode1();
int lathe_cmd_mode2();
int lathe_thread_cmd();
int lathe_drill_cmd();
int nc_project_cmd();
int nc_project_4axis();
int nc_project_5axis();
int hog_cmd();
int ax3_cmd();
int ma_chain_cut(int rotary);
int ped_edit();
int pst_menu();

typedef int (*cut_cmd)();

// One row of the menu table: the menu record to show, the function behind each of its items 0 to
// 9, and a nonzero mode byte where choosing the item selects it instead of running it. A null slot
// makes the loop ignore that item.
struct cut_menu_def {
    uint32_t menu;
    cut_cmd  slot[10];
    uint8_t  mode[10];
};

static int nc_lathe_form_cmd() { return nc_lathe_params_form(); }
// The rotary mode is read at the call, so a mode accepted in the 4-axis form holds from the next
// click on.
static int ma_chain_cut_4axis() { return ma_chain_cut(nc_rot4_mode_get()); }
static int ma_chain_cut_5axis() { return ma_chain_cut(nc_rot5_mode_get()); }

// Indexed by machine type, so the order of the rows must stay that of the types, wire EDM at 0 to
// 5-axis mill at 5. An empty mode list leaves a menu without mode items.
static const cut_menu_def cut_menus[6] = {
    {909,
     {nullptr, cont_contour_cmd, nullptr, nullptr, nullptr, nullptr, cont_wire_settings_form, ped_edit,
      pst_menu, nullptr},
     {}},
    {57,
     {lathe_cmd_mode0, lathe_cmd_mode1, lathe_cmd_mode2, lathe_thread_cmd, lathe_drill_cmd, nullptr,
      nc_lathe_form_cmd, ped_edit, pst_menu, nullptr},
     {}},
    {337,
     {cont_pocket_cmd, cont_contour_cmd, nullptr, nc_drill_plain, cont_cmd, nullptr, cont_settings_form,
      ped_edit, pst_menu, nullptr},
     {}},
    {268,
     {nc_flow3_cmd, nc_project_cmd, hog_cmd, ax3_cmd, cont_cmd, nc_drill_plain, nc_params3_form, ped_edit,
      pst_menu, nullptr},
     {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {282,
     {nc_flow_axis_4axis, nc_project_4axis, nc_flow_tilt_4axis, ma_chain_cut_4axis, nc_drill_4axis,
      nc_rot4_define, nc_params4_form, ped_edit, pst_menu, nullptr},
     {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    {39,
     {nc_flow_axis_5axis, nc_project_5axis, nc_flow_tilt_5axis, ma_chain_cut_5axis, nc_drill_5axis,
      nc_rot5_define, nc_params5_form, ped_edit, pst_menu, nullptr},
     {1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
};

// The selected slot is shared by all machine types and kept when the type changes. Slot 3 chosen
// on the 4-axis menu is a mode item there, but on the 3-axis menu its mode byte is 0, so that menu
// opens without click picking.
static int cm_slot;
static const int cm_machine_map[6] = {0, 1, 2, 3, 4, 5};

int  nc_cut_mode_slot() { return cm_slot; }

// Writes the type and returns 0 when one of the six items is chosen; on every other result it
// returns -1 and leaves the caller's variable untouched.
int nc_choose_machine(int *type)
{
    static const int names[6] = {1073, 646, 647, 648, 649, 650};
    msg_prompt_push();
    for (int i = 0; i < 6; i++)
        menu_set_text_msg(i, names[i]);
    msg_prompt(626);
    int r = menu(396, 0, 0);
    msg_prompt_pop();
    if (r == 31) {
        menu_back();
        return -1;
    }
    // No return is needed here: 32 is out of the item range, so the test below gives -1.
    if (r == 32)
        menu_escape();
    if (r < 0 || r > 5)
        return -1;
    *type = r;
    return 0;
}

/* The machine type chosen is the next start's too: the configuration's
** NCDEFMODE line is rewritten. */
int nc_machine_menu()
{
    int i;
    if (nc_choose_machine(&i) != 0)
        return -1;
    nc_cut_menu_set(cm_machine_map[i]);
    char mode[12];
    // The text is made from the index read back after the setter, so the configuration gets the
    // clamped type. The copy in memory follows only when the line was written; the menu itself has
    // changed in either case.
    std::snprintf(mode, sizeof mode, "%d", nc_cut_menu_index());
    if (cfg_put_value("NCDEFMODE", mode, 1) == 0)
        cfg_settings()->ncdefmode = nc_cut_menu_index();
    return 0;
}

// Runs the cut menu until it is left, and returns 1 on each way out. The pick context is a local
// pushed at the start, so every return has to pop it first.
int nc_cut_menu_loop()
{
    pick_ctx ctx = {};
    pick_ctx_push(&ctx, 2, nullptr);
    const cut_menu_def *d = &cut_menus[nc_cut_menu_index()];
    for (;;) {
        // Set anew on each turn, so an axis mode left by the operation just run does not reach the
        // next one.
        nc_axis_mode_set(0, 0);
        sel_set_type_mask(surf_pick_mask());
        // The slot as it was when the menu opened; a click is answered with this one.
        int s = cm_slot;
        int r;
        // With a mode item selected, the menu also takes clicks in the graphics and gets the
        // item's bit, 4 for slot 2. Otherwise it is a plain menu without a pick callback.
        if (d->mode[s]) {
            msg_prompt(270);
            r = menu(static_cast<int>(d->menu), MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << s,
                     static_cast<menu_click_fn>(pick_entity_cb));
        } else {
            msg_prompt(853);
            r = menu(static_cast<int>(d->menu), 0, 0);
        }
        if (r == 10) {
            // The row is fetched again only after a successful change; without this the loop would
            // go on showing the former machine's menu.
            if (nc_machine_menu() == 0)
                d = &cut_menus[nc_cut_menu_index()];
            continue;
        }
        if (r == 31) {
            menu_back();
            pick_ctx_pop();
            return 1;
        }
        if (r == 32) {
            menu_escape();
            pick_ctx_pop();
            return 1;
        }
        if (r == -2) {
            pick_ctx_pop();
            return 1;
        }
        msg_prompt2(0);
        // A click runs the selected operation once, and only if something was picked. The mode
        // test keeps a -1 from the plain menu from running an ordinary command.
        if (r == -1) {
            if (pick_head_index() != -1 && d->mode[s] && d->slot[s])
                d->slot[s]();
            continue;
        }
        if (r < 0 || r > 9 || !d->slot[r])
            continue;
        if (d->mode[r])
            cm_slot = r;
        else
            d->slot[r]();
    }
}

/* ---- parameter forms --------------------------------------------------- */

static void refresh_disable(int8_t option, int field)
{
    // The list ends at -1. Putting -1 in its first place empties it, so the field stays enabled
    // when the option is on and the lead choice is 0 or unset; in every other case it is disabled.
    int list[2] = {field, -1};
    if (option > 0 && cut_params.lead_choice <= 0)
        list[0] = -1;
    form_disable_fields(list);
}

// The field numbers here and in the forms below are places in the field lists, counted from 0: 6
// is opt_b3 in the 3-axis list, 9 is opt_b4 or opt_b5 in the others. Inserting a list item means
// renumbering them.
void nc_form3_refresh() { refresh_disable(cut_params.opt_a3, 6); }
void nc_form4_refresh() { refresh_disable(cut_params.opt_a4, 9); }
void nc_form5_refresh() { refresh_disable(cut_params.opt_a5, 9); }

int nc_lathe_params_form() { return form_run(cut_lathe_list, 1) == 27 ? -1 : 0; }

int nc_params3_form()
{
    // Places 4 and 5 are lead_choice and opt_a3, the two values the refresh depends on.
    form_on_refresh_set(4, nc_form3_refresh);
    form_on_refresh_set(5, nc_form3_refresh);
    int r = form_run(cut_ax3_list, 1);
    form_on_refresh_reset();
    return r == 27 ? -1 : 0;
}

int nc_params4_form()
{
    // The form shows the mode as a choice, 1 for mode 4 and 0 for any other. Loading it on each
    // opening also drops what a cancelled form left in the block.
    cut_params.rot4_mode = nc_rot4_mode_get() == 4 ? 1 : 0;
    form_on_refresh_set(5, nc_form4_refresh);
    form_on_refresh_set(8, nc_form4_refresh);
    int r = form_run(cut_ax4_list, 1);
    // Reset before the result is tested, so that a cancelled form leaves no callbacks behind
    // either.
    form_on_refresh_reset();
    if (r == 27)
        return -1;
    // The way back: 1 gives mode 4, while 0 or an unset -1 gives mode 3.
    nc_rot4_mode_set(cut_params.rot4_mode > 0 ? 4 : 3);
    return 0;
}

int nc_params5_form()
{
    cut_params.rot5_mode = static_cast<int8_t>(nc_rot5_mode_get());
    form_on_refresh_set(5, nc_form5_refresh);
    form_on_refresh_set(8, nc_form5_refresh);
    int r = form_run(cut_ax5_list, 1);
    form_on_refresh_reset();
    if (r == 27)
        return -1;
    // An unset -1 is stored as mode 0.
    nc_rot5_mode_set(cut_params.rot5_mode > 0 ? cut_params.rot5_mode : 0);
    return 0;
}
