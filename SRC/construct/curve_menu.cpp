/*
** curve_menu.cpp -- the Create group's curve menu: the free-form curve
** commands in one place, with the spline reduction pick mode of its own.
*/
#include <cstdlib>

#include "construct/blend.h"
#include "construct/create.h"
#include "construct/nurbs_create.h"
#include "construct/ssi_cmd.h"
#include "construct/surf_curves.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "machining/mscut.h"

namespace {
constexpr int CM_MENU = 370, CM_SPLINE_MENU = 1022, CM_ELLIPSE_MENU = 508;
constexpr int CM_TOL_FIELD = 77, CM_REDUCE_PROMPT = 164;
constexpr uint32_t CM_SPLINE_TYPES = 1u << 8;
constexpr int CM_REDUCE_ITEM = 2;
constexpr int CM_PENDING_MSG = 1259;
constexpr int CM_TOL_TEXT = 9;
constexpr int CM_TOL_LABEL = 2840;   /* the shared length field asks for a tolerance */

/* placeholder: the curve commands of this menu have not landed yet; the
** item tells the user so and makes nothing */
int cm_pending()
{
    msg_flash(CM_PENDING_MSG);
    return 0;
}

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
/* placeholder: ellipses from axis lengths and from three points */
int (*const cm_ellipse_items[2])() = {cm_pending, cm_pending};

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

/* Items 1, 4 and 9 are placeholders until their commands land. */
int (*const cm_items[11])() = {
    cm_spline_menu, cm_pending, nullptr, cm_ellipse_menu, cm_pending, surf_curves_cmd,
    mscut_cmd,      cm_ssi,     cm_ssi_tool, cm_pending,  cm_blend,
};
}  // namespace

/* placeholder: spline node reduction has not landed; its tolerance is kept
** and a clicked spline stays as it is */
[[gnu::weak]] double spl_reduce_tol = 0.001;
[[gnu::weak]] int spl_reduce_pick()
{
    return cm_pending();
}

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
            static char text[CM_TOL_TEXT + 1];   /* the last entry stays */
            form_item form[] = {
                {(uint32_t)CM_TOL_FIELD, msg_get(CM_TOL_LABEL), text, CM_TOL_TEXT},
                {0, nullptr, nullptr, 0},
            };
            if (form_run(form, 0) != FORM_ACCEPTED)
                continue;
            char *end = nullptr;
            double v = std::strtod(text, &end);
            if (end != text && v > 0)
                spl_reduce_tol = v;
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
