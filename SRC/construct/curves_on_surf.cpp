/*
** curves_on_surf.cpp -- curves laid onto a picked surface, along the
** construction view or along the surface normal; the projections and what
** they store are the surface services'.
*/
#include <cstdlib>

#include "construct/curve_free.h"
#include "curves/cstep_surf.h"
#include "curves/curve.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/warn.h"
#include "surfaces/surf.h"
#include "surfaces/surf_view_proj.h"

namespace {
constexpr int CS_PICK_SURFACE = 701, CS_SELECT_CURVES = 700;

struct cs_values {
    char   step[10] = "";
    int8_t normal = -1;     /* 0 along the view, else along the normal */
} cs_v;

form_item cs_form[] = {
    {470, nullptr, nullptr, 0}, {471, nullptr, cs_v.step, 9}, {472, nullptr, &cs_v.normal, 1},
    {0, nullptr, nullptr, 0},
};

// At file scope because the selection job is given its address, not its value, and the callback
// reads the handle through that pointer for each curve.
int32_t cs_surface = -1;     /* the picked surface, for the selection's action */
}  // namespace

// The curve is opened first, so a surface that fails to open must close it again before returning.
// With a view, step is not used.
int curve_onto_surf(int32_t curve, int32_t surface, double step, const view_rec *view)
{
    curve_obj c{};
    surf_obj  s{};
    if (curve_load_by_index(&c, curve) != 0 || curve_open(&c) != 0)
        return -1;
    if (surf_load_by_index(&s, surface) != 0 || surf_open(&s) != 0) {
        curve_close(&c);
        return -1;
    }
    if (view)
        surf_project_curve_view(&s, &c, view);
    else
        cstep_curve_on_surf(&c, &s, step, nullptr, nullptr, nullptr, 0);
    surf_close(&s);
    curve_close(&c);
    return 0;
}

// Form values are read again for each curve. The projection's result is dropped, so a curve that
// cannot be opened still returns 0.
int curves_on_surf_cb(int32_t curve, void *surface)
{
    double step = std::strtod(cs_v.step, nullptr);
    const view_rec *view = cs_v.normal == 0 ? view_active() : nullptr;
    curve_onto_surf(curve, *static_cast<int32_t *>(surface), step, view);
    return 0;
}

int curves_on_surf_sel(int32_t surface)
{
    cs_surface = surface;
    if (pick_job_new(nullptr, nullptr, curves_on_surf_cb, nullptr, &cs_surface, 0, 0) != 0)
        return -1;
    // Brackets the whole run, so the warn-once state spans all selected curves rather than one.
    warn_once_begin();
    int r = pick_job_run(0);
    warn_once_end();
    hilite_clear_all();
    pick_job_free();
    msg_prompt_text("%s", "");
    // Only escape is told apart; every other ending of the job becomes 0.
    return r == 32 ? 32 : 0;
}

int curves_on_surf_cmd(int item)
{
    fld_defaults(cs_form);
    if (form_run(cs_form, 0) != FORM_ACCEPTED)
        return -1;
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    // Kept because the mask changes twice below, to surfaces and then to curves; the exit path
    // puts it back.
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(CS_PICK_SURFACE);
    int escaped = 0;
    int32_t surface = -1;
    for (;;) {
        // The caller's item becomes a bit: item 9 gives 1 << 9 = 512.
        int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
        if (r == -1) {
            surface = pick_head_index();
            if (surface >= 0)
                break;
            continue;   /* a click on nothing */
        }
        // Any result but a click ends the loop with surface still -1, which skips the curve
        // selection.
        escaped = r == 32;
        break;
    }
    if (surface >= 0) {
        msg_prompt(CS_SELECT_CURVES);
        sel_set_type_mask(curve_pick_mask());
        escaped = curves_on_surf_sel(surface) == 32;
    }
    sel_set_type_mask(mask);
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    // Runs after the mask and pick context are restored. The return is 1 even then; -1 means only
    // that the form was not accepted.
    if (escaped)
        menu_escape();
    return 1;
}
