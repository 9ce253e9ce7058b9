/*
** doubles.cpp -- the program's menus, forms and error popups answered from
** the tests' scripts, and the tolerance block taken to a design's size.
*/
#include <cmath>
#include <cstring>

#include "construct/curve_cmds/store_view.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "program_view.h"
#include "surfaces/joincmd/script.h"

// The two scripts are used up from the front; the three lists only grow until jc_reset clears
// them.
std::deque<jc_step>   jc_menu_script;
std::deque<jc_form>   jc_form_script;
std::vector<int>      jc_errors;
std::vector<uint32_t> jc_forms_shown;
std::vector<uint32_t> jc_masks_seen;

/* Every menu answered from the script; what the picks may hit is noted. */
int menu(int, int, int, ...)
{
    // Noted before the script is looked at, so a call that finds it empty is logged too.
    jc_masks_seen.push_back(sel_get_type_mask());
    if (jc_menu_script.empty())
        return 32;
    jc_step a = jc_menu_script.front();
    jc_menu_script.pop_front();
    // A result of -1 stands for a pick: the model point is turned into pixels, rounded to whole
    // ones and handed to the pick callback before -1 is returned.
    if (a.result != -1)
        return a.result;
    double px[2];
    view_oracle(a.at, px);
    pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
    return -1;
}

void menu_back() {}
void menu_escape() {}

int form_run(form_item *items, int)
{
    // A null record ends the items. The last item's record identifies the form in the log, so at
    // least one item is required.
    uint32_t n = 0;
    while (items[n].record)
        n++;
    jc_forms_shown.push_back(items[n - 1].record);
    if (jc_form_script.empty())
        return FORM_CANCELLED;
    jc_form a = jc_form_script.front();
    jc_form_script.pop_front();
    if (!a.accept)
        return FORM_CANCELLED;
    /* a one-field form (the gap question) takes its byte in field 0 */
    uint32_t first = n == 1 ? 0 : 1;
    // k counts byte fields only and moves on even when a field is left alone. Bytes {0, 255} set
    // the first and keep the remembered value of the second.
    for (uint32_t i = first, k = 0; i < n; i++) {
        if (!items[i].value)
            continue;
        if (items[i].size == 1) {
            if (k < a.bytes.size() && a.bytes[k] != 255)
                *(uint8_t *)items[i].value = a.bytes[k];
            k++;
        } else if (!a.text.empty()) {
            // The terminator goes at index size, so the field's buffer must hold size + 1
            // characters.
            std::strncpy((char *)items[i].value, a.text.c_str(), items[i].size);
            ((char *)items[i].value)[items[i].size] = 0;
        }
    }
    return FORM_ACCEPTED;
}

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    jc_errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

const double jc_sizes[3] = {1e-3, 1.0, 1e3};

void jc_reset()
{
    fresh_store();
    jc_menu_script.clear();
    jc_form_script.clear();
    jc_errors.clear();
    jc_forms_shown.clear();
    jc_masks_seen.clear();
    sel_allow_all_types();
    view_set_standard(view_current(), 1);
    view_update(view_current());
}

// The squares are recomputed, not scaled by s: at s = 1e3 they grow by 1e6.
jc_size::jc_size(double s)
{
    saved[0] = tol_world;
    saved[1] = tol_1e4;
    saved[2] = tol_2e5;
    saved[3] = tol_1e6;
    saved[4] = surf_param_tol;
    tol_world *= s;
    tol_1e4 *= s;
    tol_2e5 *= s;
    tol_1e6 *= s;
    surf_param_tol *= s;
    tol_2e5_sq = tol_2e5 * tol_2e5;
    tol_1e6_sq = tol_1e6 * tol_1e6;
}

// Restoring saved values instead of dividing by s leaves no rounding behind for later tests; the
// squares follow from the restored values.
jc_size::~jc_size()
{
    tol_world      = saved[0];
    tol_1e4        = saved[1];
    tol_2e5        = saved[2];
    tol_1e6        = saved[3];
    surf_param_tol = saved[4];
    tol_2e5_sq     = tol_2e5 * tol_2e5;
    tol_1e6_sq     = tol_1e6 * tol_1e6;
}
