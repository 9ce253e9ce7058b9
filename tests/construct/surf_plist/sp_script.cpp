/*
** sp_script.cpp -- the scripted surroundings of the tests: menus, forms,
** point entry and errors through linker wraps; the boundary picker chains
** the curve the script names for the surface, a closed loop.
*/
#include "sp_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "construct/curve_cmds/store_view.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "program_view.h"
#include "surfaces/surf.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/gen_bnd.h"

// Each wrap takes the front answer off its queue, and menu numbers, form records and error numbers
// are logged in call order for the tests to compare. A queue that runs dry still answers: menus
// give 32, forms cancel, points give PT_BACK, and the picker goes on to chain its curve.
std::deque<sp_step>          sp_menus, sp_points;
std::deque<sp_form>          sp_forms;
std::deque<int>              sp_bnd_results;
std::vector<int>             sp_errors, sp_menu_numbers;
std::vector<uint32_t>        sp_form_records;
std::map<uint32_t, uint32_t> sp_bnd_curve;
std::vector<int>             fl_errors;   /* the flat fixtures' error log */

// Clears the curve map along with the scripts and logs, so a test fills sp_bnd_curve again after
// each call.
void sp_reset()
{
    sp_menus.clear();
    sp_points.clear();
    sp_forms.clear();
    sp_bnd_results.clear();
    sp_errors.clear();
    sp_menu_numbers.clear();
    sp_form_records.clear();
    sp_bnd_curve.clear();
    fl_errors.clear();
}

// The name is __wrap_ plus the mangled symbol of menu(int, int, int, ...); a changed signature
// there needs a new name here.
extern "C" int __wrap__Z4menuiiiz(int n, int flags, int mask, ...)
{
    sp_menu_numbers.push_back(n);
    if (sp_menus.empty())
        return 32;
    sp_step s = sp_menus.front();
    sp_menus.pop_front();
    if (s.result != -1)
        return s.result;
    // The callback is read only under MENU_CLICK_FN, since va_arg on an argument that was not
    // passed is undefined.
    menu_click_fn cb = nullptr;
    if (flags & MENU_CLICK_FN) {
        va_list ap;
        va_start(ap, mask);
        cb = va_arg(ap, menu_click_fn);
        va_end(ap);
    }
    double px[2];
    view_oracle(s.at, px);
    if (cb)
        cb((int)std::lround(px[0]), (int)std::lround(px[1]));
    return -1;
}

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    // Logged before the answer is looked at, so a cancelled form counts too.
    sp_form_records.push_back(items[0].record);
    if (sp_forms.empty())
        return FORM_CANCELLED;
    sp_form f = sp_forms.front();
    sp_forms.pop_front();
    if (f.v0 < 0)
        return FORM_CANCELLED;
    /* one-byte choices take the values, texts their numbers */
    const int v[2] = {f.v0, f.v1};
    // Stops after two fields or at an item whose record is 0. A text buffer must hold size + 1
    // bytes; with size 2, 123 is cut to "12".
    for (int i = 0; i < 2 && items[i].record; i++) {
        if (items[i].size == 1)
            *(int8_t *)items[i].value = (int8_t)v[i];
        else
            std::snprintf((char *)items[i].value, items[i].size + 1, "%d", v[i]);
    }
    return FORM_ACCEPTED;
}

extern "C" int __wrap__Z10pt_in_get2ijP4vec3(int, uint32_t, vec3 *out)
{
    if (sp_points.empty())
        return PT_BACK;
    sp_step s = sp_points.front();
    sp_points.pop_front();
    *out = s.at;
    return s.result;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    sp_errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" int __wrap__Z8bnd_pickP8surf_objij(surf_obj *s, int mode, uint32_t group)
{
    int r = -1;
    if (!sp_bnd_results.empty()) {
        r = sp_bnd_results.front();
        sp_bnd_results.pop_front();
    }
    // A scripted 31 returns here with nothing chained.
    if (r != -1)
        return r;
    uint32_t surface = surf_entity(s);
    bnd_owner_set(surface);
    bnd_box_from_surface(s);
    bnd_set_entity_keys();
    // A surface without a mapped curve chains nothing, yet still returns -1.
    auto it = sp_bnd_curve.find(surface);
    if (it != sp_bnd_curve.end()) {
        EXPECT_EQ(bnd_add_curve(mode, s, it->second, 0, 0, 1, group), 0);
        bnd_chain_set_end_flags(bnd_chain_count() - 1, BND_CLOSED);
    }
    return -1;
}
