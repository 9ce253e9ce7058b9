/*
** sel.cpp -- the selection filter: which entity types and colours a pick
** may find. The command's type mask says what the running command can work
** on and is reset on every return to a menu; the user's type and colour
** masks come from the filter dialog and apply only while the filter switch
** of the status panel is on.
*/
#include <cstring>

#include "database/pick.h"
#include "framework/evt.h"
#include "framework/stat.h"

static uint32_t sel_cmd_mask = SEL_ALL_TYPES;
static uint32_t sel_user_mask = SEL_ALL_TYPES;
static uint32_t sel_colours = 65535;

void     sel_set_type_mask(uint32_t m) { sel_cmd_mask = m; }
uint32_t sel_get_type_mask() { return sel_cmd_mask; }
void     sel_allow_all_types() { sel_cmd_mask = SEL_ALL_TYPES; }
void     sel_allow_std_types() { sel_cmd_mask = SEL_ALL_TYPES; }
uint32_t sel_all_types() { return SEL_ALL_TYPES; }
void     sel_set_colour_mask(uint32_t m) { sel_colours = m; }
void     sel_reset_colour_mask() { sel_colours = 65535; }
uint32_t sel_user_type_mask() { return sel_user_mask; }
void     sel_set_user_type_mask(uint32_t m) { sel_user_mask = m; }
uint32_t sel_user_colour_mask() { return sel_colours; }

uint32_t sel_type_mask() { return stat_get_filter() ? sel_user_mask & sel_cmd_mask : sel_cmd_mask; }
uint32_t sel_colour_mask() { return stat_get_filter() ? sel_colours : 65535u; }

static int sel_on_reset(event *)
{
    sel_allow_all_types();
    return 0;
}

static int sel_on_exit(event *)
{
    hook_remove_mask(3, sel_on_reset);
    hook_remove_mask(4, sel_on_exit);
    return 0;
}

int sel_init()
{
    sel_allow_all_types();
    hook_add_mask(3, sel_on_reset);
    hook_add_mask(4, sel_on_exit);
    return 0;
}
