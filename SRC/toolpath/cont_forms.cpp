/*
** cont_forms.cpp -- the settings forms of pocket and contour (milling and
** wire EDM) and the start-up defaults of the contour settings.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/form.h"
#include "framework/menu.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

namespace {

// Lets a form work on the live settings: the list items point straight into the shared blocks.
// run_block makes that undoable by copying the block and the feed height first and putting both
// back on cancel. Both form functions go through it, and only the one for settings_list adds a
// refresh hook and corrects a value afterwards. cont_form_defaults sets the start values behind
// the same lists.
cont_settings_blk &S = cont_settings;

form_item settings_list[] = {
    {298, nullptr, S.text[0], 5}, {299, nullptr, &S.kind[0], 1},
    {332, nullptr, S.text[1], 5}, {333, nullptr, &S.kind[1], 1},
    {300, nullptr, S.text[2], 5}, {301, nullptr, &S.kind[2], 1},
    {302, nullptr, S.text[3], 5}, {303, nullptr, &S.kind[3], 1},
    {310, nullptr, S.text[4], 5}, {311, nullptr, &S.kind[4], 1},
    {312, nullptr, S.text[5], 5}, {313, nullptr, &S.kind[5], 1},
    {314, nullptr, S.text[6], 5}, {315, nullptr, &S.kind[6], 1},
    {316, nullptr, S.text[7], 5}, {317, nullptr, &S.kind[7], 1},
    {318, nullptr, S.text[8], 5},
    {515, nullptr, cont_dlg.feed_height, 7},
    {388, nullptr, &S.choice[CONT_C_ZMODE], 1},
    {560, nullptr, &S.choice[CONT_C_FOLD], 1},
    {237, nullptr, &S.choice[CONT_C_COMP], 1},
    {564, nullptr, &S.choice[CONT_C_LINK_FEED], 1},
    {1001, nullptr, &S.choice[CONT_C_REGION_BY_REGION], 1},
    {1020, nullptr, &S.choice[CONT_C_FINISH_AT_BOTTOM], 1},
    {857, nullptr, &S.kind[9], 1},
    {858, nullptr, S.text[9], 5},
    {1023, nullptr, &S.choice[CONT_C_NEAREST_REGION], 1},
    {0, nullptr, nullptr, 0},
};
// 27 fields and the closing zero entry; a field added without raising the count stops the build.
static_assert(sizeof settings_list / sizeof *settings_list == 28);

cont_wire_settings_blk &W = cont_wire_settings;
form_item wire_list[] = {
    {298, nullptr, W.text[0], 5}, {299, nullptr, &W.kind[0], 1},
    {332, nullptr, W.text[1], 5}, {333, nullptr, &W.kind[1], 1},
    {300, nullptr, W.text[2], 5}, {301, nullptr, &W.kind[2], 1},
    {302, nullptr, W.text[3], 5}, {303, nullptr, &W.kind[3], 1},
    {355, nullptr, &W.fold, 1},
    {0, nullptr, nullptr, 0},
};

// Counted from 0, item 25 of settings_list is S.text[9], and item 24, which run_block hooks, is
// S.kind[9]; moving items means changing both numbers. A kind of 0 or 255 disables the text.
void settings_refresh()
{
    static const int off[] = {25, -1}, none[] = {-1};
    form_disable_fields(S.kind[9] != 0 && S.kind[9] != 255 ? none : off);
}

/* Runs a settings form over its block; the block comes back when cancelled. */
template <class B> int run_block(B *blk, form_item *list, void (*refresh)())
{
    B keep = *blk;
    char height[sizeof cont_dlg.feed_height];
    // The feed height lives in cont_dlg, outside the block, so keep alone would not undo an edit
    // of it.
    std::memcpy(height, cont_dlg.feed_height, sizeof height);
    if (refresh)
        form_on_refresh_set(24, refresh);
    int rc = form_run(list, 1);
    form_on_refresh_reset();
    if (rc == FORM_CANCELLED) {
        *blk = keep;
        std::memcpy(cont_dlg.feed_height, height, sizeof height);
        return 27;
    }
    return 0;
}

} // namespace

// A text that strtol reads as 0, such as an empty one or "0.5", becomes "1". A cancelled form
// returns before that, so its restored text stays untouched.
int cont_settings_form()
{
    if (run_block(&S, settings_list, settings_refresh) == 27)
        return 27;
    /* The levels below a picked region count from 1. */
    if (std::strtol(S.text[9], nullptr, 10) == 0)
        std::snprintf(S.text[9], sizeof S.text[9], "1");
    return 0;
}

int cont_wire_settings_form() { return run_block(&W, wire_list, nullptr); }

void cont_form_defaults()
{
    cont_settings_reset();
    fld_defaults(wire_list);
    fld_defaults(settings_list);
    fld_units_register(wire_list);
    fld_units_register(settings_list);
    cont_dialog_defaults();
    cont_opt_defaults();
}
