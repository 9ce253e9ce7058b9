/*
** arc_cmd.cpp -- the arc and circle menus and the fillet and chamfer
** commands of the Create menu, with the settings their constructions share.
** The arc and circle menus are one loop in two modes: every construction
** it starts reads circle_mode and closes its result to a full circle in
** circle mode. The corner commands pick two elements, show the result at
** once and let the user step through its other solutions, choose what is
** trimmed and take it back.
*/
#include <cmath>
#include <cstdio>

#include "construct/arc_pts.h"
#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "construct/corner.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "framework/cfg.h"
#include "framework/expr.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stack.h"
#include "framework/units.h"
#include "kernel/circ3.h"
#include "machining/circ3_pick.h"
#include "surfaces/cand.h"

uint32_t circle_mode;
double   fillet_radius = 0.5;
double   chamfer_dist[2] = {0.1, 0.1};
uint32_t trim_mode;
uint32_t arc_choice;
uint8_t  fillet_kind = 1;
uint32_t fillet_blend = 1;
uint32_t curve_count;
uint32_t keep_pieces;

int cand_clear(int forget);

namespace {
constexpr int AC_ARC_MENU = 13, AC_CIRCLE_MENU = 507, AC_FILLET_MENU = 14, AC_FILLET_CIRCLE_MENU = 539;
constexpr int AC_CHAMFER_MENU = 456;
constexpr int AC_FLAGS = MENU_GRAPHICS_CLICK | MENU_CLICK_FN;

/* Messages. */
constexpr int AM_REMOVE = 54, AM_NEXT = 55, AM_FILLET_FIRST = 93, AM_FILLET_SECOND = 94;
constexpr int AM_FILLET = 95, AM_TRIM = 96, AM_LONG = 97, AM_SHORT = 98, AM_NEXT_SOL = 99;
constexpr int AM_UNDO = 100, AM_SIDE = 101, AM_SIDE_PROMPT = 102, AM_COMPLEMENT = 103;
constexpr int AM_NO_MORE = 104, AM_ARC_TITLE = 570, AM_CIRCLE_TITLE = 571, AM_CHAMFER = 683;
constexpr int AM_CHAMFER_FIRST = 684, AM_CHAMFER_SECOND = 685, AM_PICK1 = 715, AM_PICK2 = 716;
constexpr int AM_PICK3 = 717;

/* Type masks of the pickable elements. */
constexpr uint32_t TM_POINTS_LINES_ARCS = 0x86, TM_ARCS = 0x80, TM_LINES = 0x4;
constexpr uint32_t TM_FILLET_PICK = 0x1186, TM_SIDE_PICK = 0x1184, TM_CHAMFER_PICK = 6;

/* Failed rebuilds after which stepping to the next solution gives up: more
** than any corner construction has solutions. */
constexpr int AC_NEXT_TRIES = 16;

/* The radius text of the fillet form and the distance texts of the chamfer
** form keep what the user typed last. */
constexpr int AC_RADIUS_TEXT = 19, AC_DIST_TEXT = 13;
char ac_radius[AC_RADIUS_TEXT + 1];
char ac_dist[2][AC_DIST_TEXT + 1];

typedef int (*ac_cmd)();
/* Items 0 to 5 of the arc menu and of the circle menu. */
const ac_cmd ac_items[2][6] = {
    {arc_3pt_cmd, arc_centre_rad_cmd, arc_centre_diam_cmd, arc_half_2pt_cmd, arc_centre_2pt_cmd,
     tangent_arc_cmd},
    {arc_3pt_cmd, arc_centre_rad_cmd, arc_centre_diam_cmd, circle_centre_pt_cmd, circle_2pt_cmd,
     tangent_arc_cmd},
};

void ac_item_msg(int item, int n, int arg)
{
    char buf[MENU_TEXT];
    msg_format_n(buf, sizeof buf, n, arg);
    menu_set_text(item, buf);
}

/* A form text's value; 0, or -1 when it holds no finite number. */
int ac_value(const char *text, double *out)
{
    expr_token t{};
    if (expr_eval(text, &t) != 0)
        return -1;
    *out = t.value.r;
    return 0;
}

/* ---- arc and circle menu ---------------------------------------------------- */

void ac_destroy_cands()
{
    lst_destroy(circ3_cands);
    circ3_cands = nullptr;
}

/* A third pick: the three-element construction on the picked handles. */
void ac_three_picked(circ3_pick_pos *rec, int *show_next)
{
    uint32_t h[3];
    for (int i = 0; i < 3; i++)
        h[i] = rec->word[i];
    cand_index = 0;
    /* a list left by the last three picks is no longer reachable */
    ac_destroy_cands();
    circ3_cands = lst_create();
    if (circ3_run(h) != 0)
        ac_destroy_cands();
    else
        *show_next = circ3_count > 1;
    msg_prompt(AM_PICK1);
    rec->count = 0;
}

int arc_circle_menu(uint32_t mode)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, circ3_pick_pos_store);
    circ3_pick_pos rec{};
    circ3_pick_pos_push(&rec);
    circle_mode = mode;
    circ3_cands = nullptr;
    arc_menu_flag = -1;
    menu_set_text(9, nullptr);
    menu_set_text(10, nullptr);
    int picking = 0, prev = -1, show_next = 0;
    for (;;) {
        int offer_remove = arc_menu_flag == 0 && prev != 5;
        if (offer_remove)
            menu_set_text_msg(10, AM_REMOVE);
        else
            menu_set_text(10, nullptr);
        if (show_next && circ3_cands)
            ac_item_msg(9, AM_NEXT, cand_index);
        if (mode)
            menu_set_text_msg(-1, AM_CIRCLE_TITLE);
        int n = mode ? AC_CIRCLE_MENU : AC_ARC_MENU;
        int r = picking ? menu(n, AC_FLAGS, 1 << 6, pick_entity_cb) : menu(n, 0, 0);
        arc_menu_flag = -1;
        if (r == 31 || r == 32 || r == -2) {
            circ3_pick_pos_pop();
            pick_ctx_pop();
            ac_destroy_cands();
            if (r == 31)
                menu_back();
            else
                menu_escape();      /* a menu that cannot be shown too */
            msg_prompt_text("%s", "");
            return 1;
        }
        if (r == -1) {
            if (!picking)
                continue;
            if (rec.count == 1)
                msg_prompt(AM_PICK2);
            else if (rec.count == 2)
                msg_prompt(AM_PICK3);
            else if (rec.count >= 3)
                ac_three_picked(&rec, &show_next);
            continue;
        }
        if (r == 6) {
            picking = 1;
            rec.count = 0;
            msg_prompt(AM_PICK1);
            sel_set_type_mask(TM_POINTS_LINES_ARCS);
        } else if (r == 7) {
            picking = 0;
            offset_parallel_lines(TM_ARCS);
        } else if (r == 9) {
            if (circ3_cands)
                circ3_next();
        } else if (r == 10) {
            if (offer_remove)
                ent_undo_last();
            show_next = 0;
        } else if (r >= 0 && r <= 5) {
            picking = 0;
            ac_items[mode ? 1 : 0][r]();
        }
        prev = r;
    }
}

/* ---- fillet menu ---------------------------------------------------------------- */

/* Only the newest entity and the trimmed elements can be picked. */
void ac_side_selectable()
{
    bset_clear(&sel_set);
    int32_t last = ent_last_handle();
    uint32_t marks[3] = {(uint32_t)last, 0, 0};
    uint32_t n = last >= 0 ? 1 : 0;
    for (uint32_t i = 0; i < trim_count && i < 2; i++)
        marks[n++] = trim_tab[i].handle;
    for (uint32_t i = 0; i < n; i++)
        if (marks[i] < sel_set.limit)
            sel_set.bits[marks[i] >> 5] |= 1u << (marks[i] & 31);
}

void ac_fillet_form()
{
    static form_item form[] = {
        {79, nullptr, ac_radius, AC_RADIUS_TEXT},
        {743, nullptr, &fillet_kind, 1},
        {0, nullptr, nullptr, 0},
    };
    if (!ac_radius[0])
        std::snprintf(ac_radius, sizeof ac_radius, "%g", fillet_radius);
    double v;
    if (form_run(form, 0) == FORM_ACCEPTED && ac_radius[0] && ac_value(ac_radius, &v) == 0 &&
        v >= 5e-5)
        fillet_radius = v;
}

void ac_chamfer_form()
{
    static form_item form[] = {
        {454, nullptr, ac_dist[0], AC_DIST_TEXT},
        {455, nullptr, ac_dist[1], AC_DIST_TEXT},
        {0, nullptr, nullptr, 0},
    };
    double a, b;
    /* until the user types others, the form's defaults in the units in force */
    for (int i = 0; i < 2; i++)
        if (!ac_dist[i][0])
            fld_default_text(454 + i, ac_dist[i], sizeof ac_dist[i]);
    if (form_run(form, 0) == FORM_ACCEPTED && ac_value(ac_dist[0], &a) == 0 &&
        ac_value(ac_dist[1], &b) == 0) {
        chamfer_dist[0] = a;
        chamfer_dist[1] = b;
    }
}

/* Steps to the next solution that builds; after a full turn, or after a
** bounded number of failed rebuilds, says there is none. 1 when one was
** built. */
int ac_next_solution(int (*build)(), int fillet)
{
    cand_clear(0);
    for (int tries = 0;; tries++) {
        cand_index++;
        if (cand_index >= cand_count)
            cand_index = 0;
        if ((tries > 0 && cand_index == 1) || tries >= AC_NEXT_TRIES) {
            if (fillet)
                msg_error_text(0, "%s", msg_get(AM_NO_MORE));
            else
                msg_error(0, AM_NO_MORE);
            return 0;
        }
        if (build())
            return 1;
    }
}

int ac_fillet_rebuild() { return fillet_build(arc_choice, 0); }

/* Leaves a corner command: its pick buffer and context go, every type can
** be picked again. */
void ac_corner_end()
{
    pick_buf_pop();
    pick_ctx_pop();
    sel_allow_all_types();
    trim_count = 0;
    msg_prompt2_text("%s", "");
    msg_prompt_text("%s", "");
}

void ac_corner_begin(pick_ctx *ctx, pick_buf *buf)
{
    pick_ctx_push(ctx, 0, pick_buf_store_cb);
    pick_buf_push(buf, 1);
    trim_count = 0;
    created_count = 0;
    cand_shown = 0;
    keep_pieces = 0;
    cand_count = 0;
}

int fillet_menu(uint32_t m)
{
    trim_mode = m;
    pick_ctx ctx;
    pick_buf buf{};
    ac_corner_begin(&ctx, &buf);
    sel_set_type_mask(TM_ARCS);
    int prev = 11, built = 0;
    for (;;) {
        if (m == 0)
            menu_set_text_msg(-1, circle_mode ? AM_CIRCLE_TITLE : AM_ARC_TITLE);
        ac_item_msg(1, AM_TRIM, (int)trim_mode);
        menu_set_text(2, msg_get(circle_mode ? 0 : arc_choice ? AM_LONG : AM_SHORT));
        if (buf.count != 1 && cand_count != 0 && built)
            ac_item_msg(4, AM_NEXT_SOL, cand_index);
        else
            menu_set_text(4, nullptr);
        if (created_count)
            cand_shown = created_count;
        menu_set_text(7, cand_shown || curve_count ? msg_get(AM_UNDO) : nullptr);
        msg_prompt2_text("%s", "");
        int active = 0;
        if (prev == 5) {
            sel_set_type_mask(TM_SIDE_PICK);
            ac_side_selectable();
            active = 1 << 5;
            ctx.action = fillet_side_pick_cb;
            ctx.mode = 1;
            msg_prompt(AM_SIDE_PROMPT);
        } else if (prev == 10) {
            sel_set_type_mask(TM_ARCS);
            active = 1 << 10;
            ctx.action = arc_complement_cb;
            ctx.mode = 0;
            msg_prompt(AM_COMPLEMENT);
        } else {
            sel_set_type_mask(TM_FILLET_PICK);
            ctx.action = pick_buf_store_cb;
            ctx.mode = 0;
            msg_prompt(AM_FILLET, fillet_radius);
            msg_prompt2(buf.count == 0 ? AM_FILLET_FIRST : AM_FILLET_SECOND);
        }
        if (trim_mode != 0 && cand_shown != 0)
            menu_set_text_msg(5, AM_SIDE);
        else
            menu_set_text(5, nullptr);
        created_count = 0;
        int r = menu(circle_mode ? AC_FILLET_CIRCLE_MENU : AC_FILLET_MENU, AC_FLAGS, active, pick_entity_cb);
        sel_set_type_mask(sel_get_type_mask() | TM_LINES);
        switch (r) {
        case 0:
            ac_fillet_form();
            break;
        case 1:
            trim_mode = (trim_mode + 1) % 3;
            break;
        case 2:
            arc_choice = 1 - arc_choice;
            break;
        case 4:
            if (cand_count != 0)
                ac_next_solution(ac_fillet_rebuild, 1);
            break;
        case 7:
            cand_clear(1);
            break;
        case 31:
            menu_back();
            if (prev == 5) {
                prev = 11;
                continue;
            }
            ac_corner_end();
            return 1;
        case 32:
        case -2:
            fillet_blend = 1;
            ac_corner_end();
            menu_escape();
            return 1;
        default:
            break;
        }
        if (r == 3 && pt_in_get(0))
            pick_buf_add_point();
        if (r != 0 && r != 1 && r != 2 && r != 4 && r != 7 && buf.count == 2) {
            trim_count = 0;
            cand_count = 0;
            built = fillet_build(arc_choice, 1);
            buf.count = 0;
        }
        if (r >= 0)
            prev = r;
    }
}
}

/* The fillet radius and chamfer distances follow a switch of units; the
** texts typed last are formed again from them. */
static void cons_units_follow(double f)
{
    fillet_radius *= f;
    chamfer_dist[0] *= f;
    chamfer_dist[1] *= f;
    ac_radius[0] = ac_dist[0][0] = ac_dist[1][0] = '\0';
}

int cons_settings_init()
{
    const cfg_rec *c = cfg_settings();
    fillet_radius = c->fillet;
    chamfer_dist[0] = c->chamfer[0];
    chamfer_dist[1] = c->chamfer[1];
    ac_radius[0] = ac_dist[0][0] = ac_dist[1][0] = '\0';
    units_follow_add(cons_units_follow);
    return 0;
}

int arc_menu_cmd() { return arc_circle_menu(0); }
int circle_menu_cmd() { return arc_circle_menu(1); }

int fillet_cmd()
{
    circle_mode = 0;
    fillet_menu(2);
    return 0;
}

int tangent_arc_cmd()
{
    fillet_blend = 0;
    fillet_menu(0);
    fillet_blend = 1;
    return 0;
}

int chamfer_cmd()
{
    trim_mode = 2;
    pick_ctx ctx;
    pick_buf buf{};
    ac_corner_begin(&ctx, &buf);
    for (;;) {
        sel_set_type_mask(TM_CHAMFER_PICK);
        ac_item_msg(1, AM_TRIM, (int)trim_mode);
        if (buf.count != 1 && cand_count != 0)
            ac_item_msg(4, AM_NEXT_SOL, cand_index);
        else
            menu_set_text(4, nullptr);
        if (created_count)
            cand_shown = created_count;
        menu_set_text(7, cand_shown ? msg_get(AM_UNDO) : nullptr);
        msg_prompt(AM_CHAMFER, chamfer_dist[0], chamfer_dist[1]);
        msg_prompt2(buf.count == 0 ? AM_CHAMFER_FIRST : AM_CHAMFER_SECOND);
        created_count = 0;
        int r = menu(AC_CHAMFER_MENU, AC_FLAGS, 0, pick_entity_cb);
        switch (r) {
        case 0:
            ac_chamfer_form();
            continue;
        case 1:
            trim_mode = (trim_mode + 1) % 3;
            continue;
        case 4:
            if (cand_count != 0)
                ac_next_solution(chamfer_build, 0);
            continue;
        case 7:
            cand_clear(1);
            continue;
        case 31:
            menu_back();
            ac_corner_end();
            return 0;
        case 32:
        case -2:
            ac_corner_end();
            menu_escape();
            return 0;
        case 2:
            if (pt_in_get(0))
                pick_buf_add_point();
            break;
        default:
            break;
        }
        if (buf.count == 2) {
            trim_count = 0;
            cand_count = 0;
            chamfer_build();
            buf.count = 0;
        }
    }
}
