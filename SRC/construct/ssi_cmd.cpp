/*
** ssi_cmd.cpp -- the commands on two picked surfaces: the curves where they
** meet, the curves where the current tool's centre surfaces meet, and the
** rolling-ball fillet between them, constant or varying along a rail.
*/
#include "construct/ssi_cmd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "curves/curve.h"
#include "curves/isect_fillet.h"
#include "curves/spl.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stack.h"
#include "surfaces/ssi.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "toolpath/cut_menu.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_form.h"
#include "toolpath/toolinfo.h"

namespace {
constexpr int SSI_PROMPT_FIRST = 221, SSI_PROMPT_SECOND = 222, SSI_MSG_SAME = 223,
              SSI_MSG_NONE = 226, SSI_PROMPT_RAIL = 618, SSI_PROMPT_RADIUS = 619,
              SSI_MSG_NO_RADIUS = 620, SSI_MSG_TURN_FIRST = 4784, SSI_MSG_TURN_SECOND = 4785;
constexpr uint32_t SSI_F_FILLET_TITLE = 904, SSI_F_CHOICE = 903, SSI_F_RADIUS = 141,
                   SSI_F_POINT_RADIUS = 392, SSI_F_LAW_TITLE = 403, SSI_F_FLAT_FIRST = 393,
                   SSI_F_FLAT_LAST = 394;
constexpr int    SSI_RADIUS_TEXT = 9;
constexpr double SSI_MIN_RADIUS = 0.002;
constexpr uint32_t SSI_POINT_FLAGS = 20;   /* mark the point; item 10 ends the points */

void ssi_radius_write(char *text, double r) { std::snprintf(text, SSI_RADIUS_TEXT + 1, "%.5f", r); }

double ssi_radius_min(double r) { return r < SSI_MIN_RADIUS ? SSI_MIN_RADIUS : r; }

/* The surface pick loop's buffers and the type mask it replaces. */
struct ssi_picks {
    pick_ctx ctx;
    pick_buf buf;
    uint32_t mask;
};

void ssi_picks_push(ssi_picks *p)
{
    p->buf = {};
    pick_ctx_push(&p->ctx, 2, pick_buf_store_cb);
    pick_buf_push(&p->buf, 0);
    p->mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
}

/* Waits for the next surface pick: the menu result that ended the wait
** (>= 0, or -2), else -1 after a pick. */
int ssi_pick_wait(ssi_picks *p, int item)
{
    msg_prompt(p->buf.count == 0 ? SSI_PROMPT_FIRST : SSI_PROMPT_SECOND);
    int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
    return r >= 0 || r == -2 ? r : -1;
}

void ssi_var_release(ssi_fillet_ctx *c, lst *list, int rail_open)
{
    if (rail_open) {
        curve_arclen_free(&c->rail);
        curve_close(&c->rail);
    }
    if (list)
        lst_destroy(list);
    delete c;
    ssi_var_ctx = nullptr;
}
}  // namespace

int8_t ssi_fillet_choice = -1;
char   ssi_radius_text[10];

int ssi_load_pair(int32_t e1, int32_t e2, surf_obj *a, surf_obj *b)
{
    if (e1 == e2) {
        msg_error(0, SSI_MSG_SAME);
        return -1;
    }
    return surf_load_by_index(a, e1) != 0 || surf_load_by_index(b, e2) != 0 ? -1 : 0;
}

/* The unit direction into the surface across the edge of its parameter
** range nearest uv (the edge's own direction taken out); *gap: how far uv
** lies from that edge, as a share of the range. 0, or -1 without one. */
static int ssi_inward(surf_obj *s, const vec2 &uv, const double R[4], vec3 *in, double *gap)
{
    const double du = R[2] - R[0], dv = R[3] - R[1];
    if (!(du > 0) || !(dv > 0))
        return -1;
    const double d[4] = {(uv.x - R[0]) / du, (uv.y - R[1]) / dv, (R[2] - uv.x) / du, (R[3] - uv.y) / dv};
    int k = 0;
    for (int i = 1; i < 4; i++)
        if (d[i] < d[k])
            k = i;
    *gap = std::fabs(d[k]);
    vec3 su, sv;
    if (surf_eval(s, SURF_Q_DU, &uv, &su) != 0 || surf_eval(s, SURF_Q_DV, &uv, &sv) != 0)
        return -1;
    vec3 across = (k & 1) ? sv : su, along = (k & 1) ? su : sv;
    if (k >= 2)
        v3_scale(&across, -1.0);
    if (!v3_unit(&along))
        return -1;
    v3_reject(&across, &along);
    if (!v3_unit(&across))
        return -1;
    *in = across;
    return 0;
}

/* After a fillet found nothing: whether the two faces share an edge and
** one normal points into the corner they make while the other points out
** of it, so that the ball rolls on no side of both. Along the first
** surface's edges, where the second surface lies within the tolerance at
** one of its own edges, the normal of each surface is set against the
** direction the other surface goes from the edge. 1 (the first surface to
** turn) or 2 (the second) when most shared points say so, else 0. */
static int ssi_normal_to_turn(surf_obj *a, surf_obj *b)
{
    double RA[4], RB[4];
    if (surf_param_range(a, RA) != 0 || surf_param_range(b, RB) != 0)
        return 0;
    const double meet = 10.0 * ssi_tol_get(), lean = 0.05;
    constexpr int N = 16;
    int shared = 0, turn[3] = {0, 0, 0};
    for (int e = 0; e < 4; e++)
        for (int i = 0; i <= N; i++) {
            double t = (double)i / N;
            vec2 ua = (e & 1) ? vec2{RA[0] + t * (RA[2] - RA[0]), e == 1 ? RA[1] : RA[3]}
                              : vec2{e == 0 ? RA[0] : RA[2], RA[1] + t * (RA[3] - RA[1])};
            vec3 P, Q, na, nb, ta, tb;
            vec2 ub{0, 0};
            double gap_a, gap_b;
            if (surf_eval(a, SURF_Q_POINT, &ua, &P) != 0)
                continue;
            (void)surf_project_point(b, &P, nullptr, SURF_Q_POINT, &ub, &Q, ssi_tol_get(), nullptr);
            if (surf_eval(b, SURF_Q_POINT, &ub, &Q) != 0 || !(v3_dist(&P, &Q) <= meet) ||
                ssi_inward(a, ua, RA, &ta, &gap_a) != 0 || ssi_inward(b, ub, RB, &tb, &gap_b) != 0 ||
                !(gap_b < 1e-4) || surf_eval(a, SURF_Q_NORMAL, &ua, &na) != 0 ||
                surf_eval(b, SURF_Q_NORMAL, &ub, &nb) != 0)
                continue;
            shared++;
            double sa = v3_dot(&na, &tb), sb = v3_dot(&nb, &ta);
            if (sa < -lean && sb > lean)
                turn[1]++;
            else if (sb < -lean && sa > lean)
                turn[2]++;
        }
    if (shared == 0)
        return 0;
    return 2 * turn[1] > shared ? 1 : 2 * turn[2] > shared ? 2 : 0;
}

/* Why the pair gave nothing: for a fillet of faces that share an edge with
** normals that disagree, which one to turn; else that they do not meet. */
static void ssi_tell_none(surf_obj *a, surf_obj *b)
{
    /* the run leaves the fillet's offsets set: the faces themselves are judged */
    surf_set_offset(a, 0, 0, 0);
    surf_set_offset(b, 0, 0, 0);
    int turn = ssi_par.mode == SSI_FILLET || ssi_par.mode == SSI_FILLET_VAR ? ssi_normal_to_turn(a, b) : 0;
    msg_error(0, turn == 1 ? SSI_MSG_TURN_FIRST : turn == 2 ? SSI_MSG_TURN_SECOND : SSI_MSG_NONE);
}

int ssi_cmd_run(int item)
{
    ssi_picks p;
    ssi_picks_push(&p);
    int result;
    for (;;) {
        int r = ssi_pick_wait(&p, item);
        if (r != -1) {
            result = r;
            break;
        }
        if (p.buf.count < 2)
            continue;
        surf_obj A, B;
        surf_clear(&A);
        surf_clear(&B);
        if (ssi_load_pair((int32_t)p.buf.handle[0], (int32_t)p.buf.handle[1], &A, &B) == 0) {
            int oa = surf_open(&A), ob = surf_open(&B);
            if (oa == 0 && ob == 0 && ssi_run(&A, &B) != 0)
                ssi_tell_none(&A, &B);
            if (oa == 0)
                surf_close(&A);
            if (ob == 0)
                surf_close(&B);
        }
        p.buf.count = 0;
    }
    pick_buf_pop();
    pick_ctx_pop();
    sel_set_type_mask(p.mask);
    msg_prompt_text("%s", "");
    return result;
}

int ssi_cmd_plain(int item)
{
    ssi_mode_set(SSI_PLAIN);
    ssi_par.r1 = ssi_par.r2 = ssi_par.d = 0.0;
    return ssi_cmd_run(item);
}

int ssi_tool_form()
{
    return tool_form_run(TLIB_MILL, 4, nullptr, tool_mill_page) != 0 ? -1 : 0;
}

int ssi_cmd_tool(int item)
{
    if (ssi_tool_form() != 0)
        return 0;
    tool_axis_set(nullptr, nullptr);
    double r1 = cut_text_value(cut_params.corner_radius), r2 = cut_text_value(cut_params.radius);
    ssi_mode_set(SSI_TOOL);
    ssi_par.r1 = r1;
    ssi_par.r2 = r2;
    ssi_par.d = cut_text_value(cut_params.dim4) + r1;
    return ssi_cmd_run(item);
}

void ssi_fillet_form_refresh()
{
    static const int radius_off[] = {2, -1}, none[] = {-1};
    form_disable_fields(ssi_fillet_choice == 1 ? radius_off : none);
}

int ssi_fillet_form(double *radius)
{
    static char text[SSI_RADIUS_TEXT + 1];
    ssi_radius_write(text, *radius);
    form_item form[] = {
        {SSI_F_FILLET_TITLE, nullptr, nullptr, 0},
        {SSI_F_CHOICE, nullptr, &ssi_fillet_choice, 1},
        {SSI_F_RADIUS, nullptr, text, SSI_RADIUS_TEXT},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(form);
    form_on_refresh_set(1, ssi_fillet_form_refresh);
    int r = form_run(form, 1);
    /* an escaped form has put the text back as it was */
    *radius = cut_text_value(text);
    form_on_refresh_reset();
    return r == FORM_CANCELLED ? -1 : 0;
}

void ssi_fillet_const(int item, double r)
{
    r = ssi_radius_min(r);
    ssi_mode_set(SSI_FILLET);
    ssi_par.r1 = ssi_par.d = r;
    ssi_par.r2 = 0.0;
    ssi_cmd_run(item);
}

int ssi_law_end_form(ssi_fillet_ctx *, lst *list)
{
    if (!list || lst_is_empty(list))
        return -1;
    auto *first = static_cast<ssi_law_pair *>(lst_first(list, nullptr));
    auto *last = static_cast<ssi_law_pair *>(lst_last(list, nullptr));
    int8_t flat[2] = {(int8_t)first->flat, (int8_t)last->flat};
    form_item form[] = {
        {SSI_F_LAW_TITLE, nullptr, nullptr, 0},
        {SSI_F_FLAT_FIRST, nullptr, &flat[0], 1},
        {SSI_F_FLAT_LAST, nullptr, &flat[1], 1},
        {0, nullptr, nullptr, 0},
    };
    msg_prompt_text("%s", "");
    if (form_run(form, 1) == FORM_CANCELLED)
        return -1;
    first->flat = flat[0] == 1;
    last->flat = flat[1] == 1;
    return 0;
}

void ssi_fillet_var(int item)
{
    auto *c = new ssi_fillet_ctx{};
    ssi_var_ctx = c;   /* the rail lengths of the radius points are read through it */
    ssi_mode_set(SSI_FILLET_VAR);
    ssi_par.r1 = ssi_par.r2 = 0.0;
    ssi_picks p;
    ssi_picks_push(&p);
    int ended = 0;
    for (;;) {
        int r = ssi_pick_wait(&p, item);
        if (r != -1) {
            ended = 1;
            break;
        }
        if (p.buf.count < 2)
            continue;
        surf_clear(&c->slot[0].obj);
        surf_clear(&c->slot[1].obj);
        if (ssi_load_pair((int32_t)p.buf.handle[0], (int32_t)p.buf.handle[1], &c->slot[0].obj,
                          &c->slot[1].obj) == 0)
            break;
        p.buf.count = 0;
    }
    pick_buf_pop();
    int32_t rail = -1;
    if (!ended) {
        sel_set_type_mask(curve_pick_mask());
        msg_prompt(SSI_PROMPT_RAIL);
        for (;;) {
            int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
            if (r >= 0 || r == -2) {
                ended = 1;
                break;
            }
            if ((rail = pick_head_index()) >= 0)
                break;
        }
    }
    pick_ctx_pop();
    sel_set_type_mask(p.mask);
    msg_prompt_text("%s", "");
    if (ended || curve_load_by_index(&c->rail, rail) != 0 || curve_open(&c->rail) != 0) {
        ssi_var_release(c, nullptr, 0);
        return;
    }
    double range[2] = {0, 0};
    curve_param_range(&c->rail, range);
    c->t0 = range[0];
    c->t1 = range[1];
    curve_arclen_build(&c->rail, 0, &c->L);
    c->s0 = 0.0;
    c->start_reached = c->end_reached = 0;
    lst *list = lst_create();
    ssi_radius_write(ssi_radius_text, cfg_settings()->fillet);
    form_item form[] = {
        {SSI_F_POINT_RADIUS, nullptr, ssi_radius_text, SSI_RADIUS_TEXT},
        {0, nullptr, nullptr, 0},
    };
    for (;;) {
        msg_prompt(SSI_PROMPT_RADIUS, (int)lst_count(list) + 1);
        vec3 P{};
        int  r = pt_in_get2(0, SSI_POINT_FLAGS, &P);
        if (r == PT_ESCAPE || r == PT_BACK) {
            mark_clear();
            ssi_var_release(c, list, 1);
            msg_prompt_text("%s", "");
            if (r == PT_ESCAPE)
                menu_escape();
            else
                menu_back();
            return;
        }
        if (r == PT_ITEM10_CHOSEN)
            break;
        if (r != PT_GIVEN)
            continue;
        double t = range[0];
        vec3   foot{};
        curve_nearest_point(&c->rail, &P, nullptr, 0, &t, &foot, nullptr, tol_world);
        ssi_law_pair pair{0.0, 0.0, 0};
        curve_isect_arclen(t, &pair.s);
        if (form_run(form, 1) == FORM_CANCELLED) {
            mark_remove_last();
            continue;
        }
        pair.r = ssi_radius_min(cut_text_value(ssi_radius_text));
        lst_append(list, &pair, sizeof pair);
    }
    mark_clear();
    msg_prompt_text("%s", "");
    if (lst_is_empty(list)) {
        msg_error(0, SSI_MSG_NO_RADIUS);
        ssi_var_release(c, list, 1);
        return;
    }
    if (ssi_law_prepare(c, list) != 0 || ssi_law_end_form(c, list) != 0) {
        ssi_var_release(c, list, 1);
        return;
    }
    if (ssi_law_build(c, list) != 0) {
        spl_free(c->law_spl);
        ssi_var_release(c, list, 1);
        return;
    }
    lst_destroy(list);
    /* no surface to open or no start point on the rail: said, not hidden */
    if (ssi_var_run(c) != 0)
        msg_error(0, SSI_MSG_NONE);
    curve_close(&c->law);
    spl_free(c->law_spl);
    ssi_var_release(c, nullptr, 1);
}

void ssi_cmd_fillet(int item)
{
    double *radius = &cfg_settings()->fillet;
    if (ssi_fillet_form(radius) != 0)
        return;
    if (ssi_fillet_choice == 1)
        ssi_fillet_var(item);
    else
        ssi_fillet_const(item, *radius);
}
