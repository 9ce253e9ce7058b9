/*
** curve_menu.cpp -- the Create group's curve menu: the free-form curve
** commands in one place, with the spline reduction pick mode of its own.
*/
#include <cstdlib>

#include "construct/blend.h"
#include "construct/create.h"
#include "construct/curve_free.h"
#include "construct/nurbs_create.h"
#include "construct/spl_reduce.h"
#include "construct/ssi_cmd.h"
#include "construct/surf_curves.h"
#include "curves/n_util.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "machining/mscut.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr int CM_MENU = 370, CM_SPLINE_MENU = 1022, CM_ELLIPSE_MENU = 508;
constexpr int CM_REDUCE_PROMPT = 164;
constexpr uint32_t CM_SPLINE_TYPES = 1u << 8;
constexpr int CM_REDUCE_ITEM = 2;
constexpr int CM_CHAIN_PROMPT = 43, CM_CHAIN_FLAGS = 258;

/* A sub-menu without pick state: its items run from the table until back
** or escape. */
void cm_sub_menu(int n, int (*const items[])(), int count)
{
    for (;;) {
        if (n == CM_SPLINE_MENU) {
            msg_prompt2_text("%s", "");
            msg_prompt_text("%s", "");
        }
        int r = menu(n, 0, 0);
        if (r == 31) {
            menu_back();
            return;
        }
        if (r == 32 || r < 0) {
            menu_escape();
            return;
        }
        if (r < count && items[r])
            items[r]();
    }
}

int (*const cm_spline_items[2])() = {nurbs_create_points_cmd, nurbs_from_ptlist_cmd};
int (*const cm_ellipse_items[2])() = {ellipse_axes_cmd, ellipse_3pt_cmd};

int cm_spline_menu()
{
    cm_sub_menu(CM_SPLINE_MENU, cm_spline_items, 2);
    return 0;
}

int cm_ellipse_menu()
{
    cm_sub_menu(CM_ELLIPSE_MENU, cm_ellipse_items, 2);
    return 0;
}

/* The menu answer a picking command ended on (another item, back or
** escape) comes back from the next menu call: the menu acts on it. */
constexpr int CM_BLEND_ITEM = 10;
int cm_blend()
{
    blend_cmd(CM_BLEND_ITEM);
    return 0;
}

constexpr int CM_SSI_ITEM = 7, CM_SSI_TOOL_ITEM = 8;
int cm_ssi()
{
    ssi_cmd_plain(CM_SSI_ITEM);
    return 0;
}

int cm_ssi_tool()
{
    ssi_cmd_tool(CM_SSI_TOOL_ITEM);
    return 0;
}

/* The chain joined into one NURBS curve, stored when it has control points. */
int cm_nurbs_chain()
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_from_chain_cmd(CM_CHAIN_PROMPT, &c, nullptr, CM_CHAIN_FLAGS);
    if (c.n > 0 && c.cps) {
        uint32_t ent = 0;
        int32_t  handle = -1;
        nurbs_curve_store(&c, 1, &ent, &handle);
    }
    nurbs_curve_free(&c);
    return -1;
}

constexpr int CM_PROJECT_ITEM = 9;
int cm_curves_on_surf()
{
    curves_on_surf_cmd(CM_PROJECT_ITEM);
    return 0;
}

int (*const cm_items[11])() = {
    cm_spline_menu, cm_nurbs_chain, nullptr,     cm_ellipse_menu,   helix_cmd, surf_curves_cmd,
    mscut_cmd,      cm_ssi,         cm_ssi_tool, cm_curves_on_surf, cm_blend,
};
}  // namespace

int curve_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    int mask = 0;
    bool clicks = false;
    for (;;) {
        msg_prompt_text("%s", "");
        int r = clicks ? menu(CM_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, mask, pick_entity_cb)
                       : menu(CM_MENU, 0, mask);
        if (r == 31 || r == 32 || r == -2) {
            if (r == 31)
                menu_back();
            else
                menu_escape();
            pick_ctx_pop();
            sel_allow_all_types();
            return 1;
        }
        if (r < 0)
            continue;   /* a click, handled by the pick action */
        if (r == CM_REDUCE_ITEM) {
            if (spl_reduce_tol_form() != 0)
                continue;
            ctx.action = spl_reduce_pick;
            clicks = true;
            msg_prompt(CM_REDUCE_PROMPT);
            sel_set_type_mask(CM_SPLINE_TYPES);
            mask = 1 << CM_REDUCE_ITEM;
            continue;
        }
        ctx.action = nullptr;
        clicks = false;
        mask = 0;
        sel_allow_all_types();
        if (r < 11 && cm_items[r])
            cm_items[r]();
    }
}
