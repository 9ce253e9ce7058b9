/*
** nc_axis_cmd.cpp -- the cut-menu commands that set the multi-axis state:
** rotary-axis definition, flow cuts with their tilt and tool-axis forms,
** and the drilling wrappers.
*/
#include <cmath>

#include "curves/curve.h"
#include "curves/n_chain.h"
#include "database/pick.h"
#include "database/pick_int.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "machining/ma_flow_cut.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"

vec3 *pt_in_get(int msg);
extern int nc_tilt_second_flag;

/* tilt form and tool-axis form */
static int8_t tilt_c115 = -1, tilt_c239 = -1, axis_c958 = -1;
static char   tilt_angle[4], axis_angle[4];
static form_item tilt_list[] = {
    {115, nullptr, &tilt_c115, 1}, {239, nullptr, &tilt_c239, 1}, {116, nullptr, tilt_angle, 3},
    {0, nullptr, nullptr, 0},
};
static form_item axis_list[] = {
    {958, nullptr, &axis_c958, 1}, {240, nullptr, axis_angle, 3}, {0, nullptr, nullptr, 0},
};

int nc_flow_opt_a()
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (kind == 0)
        return cut_params.opt_a3 > 0 ? cut_params.opt_a3 : 0;
    if (rotary == 0)
        return cut_params.opt_a5 > 0 ? cut_params.opt_a5 : 0;
    if (rotary >= 3)
        return cut_params.opt_a4 > 0 ? cut_params.opt_a4 : 0;
    return 0;
}

int nc_flow_opt_b()
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (cut_params.lead_choice > 0)
        return 0;
    int8_t v = kind == 0 ? cut_params.opt_b3 : rotary == 0 ? cut_params.opt_b5
               : rotary >= 3                  ? cut_params.opt_b4
                                                 : 0;
    return v > 0 ? v : 0;
}

/* ---- commands ------------------------------------------------------------ */

/* Two points; a refused one stores nothing. */
static int nc_ask_axis_points(vec3 *p, vec3 *d)
{
    vec3 *a = pt_in_get(621);
    if (!a) {
        mark_clear();
        msg_prompt(0);
        return -1;
    }
    vec3 first = *a;
    vec3 *b = pt_in_get(622);
    mark_clear();
    msg_prompt(0);
    if (!b)
        return -1;
    *p = first;
    *d = {b->x - first.x, b->y - first.y, b->z - first.z};
    return std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z) < 1e-12 ? -1 : 0;
}

int nc_rot4_define()
{
    vec3 p, d;
    if (nc_ask_axis_points(&p, &d) != 0)
        return -1;
    return nc_axis_point_dir_set(&p, &d);
}

int nc_rot5_define()
{
    if (nc_rot5_mode_get() == 0) {
        msg_error(0, 856);
        return -1;
    }
    vec3 p[2] = {}, d[2] = {};
    for (int i = 0; i < nc_rot5_mode_get(); i++)
        if (nc_ask_axis_points(&p[i], &d[i]) != 0)
            return -1;
    return nc_axis_pair_set(&p[0], &d[0], nc_rot5_mode_get() == 2 ? &p[1] : nullptr, nc_rot5_mode_get() == 2 ? &d[1] : nullptr);
}

int nc_flow3_cmd()
{
    nc_axis_mode_set(0, 0);
    return nc_flow_on_picked(nullptr);
}

static int nc_flow_tilt_cmd(int rotary)
{
    if (form_run(tilt_list, 1) == 27)
        return 0;
    nc_tilt_second_flag = tilt_c239 > 0;
    double angle = cut_text_value(tilt_angle);
    int kind = (tilt_c115 > 0 ? 5 : 3) + (std::fabs(angle) > 0.01 ? 1 : 0);
    nc_axis_mode_set(kind, rotary);
    nc_tilt_set(angle);
    return nc_flow_on_picked(nullptr);
}

int nc_flow_tilt_4axis() { return nc_flow_tilt_cmd(nc_rot4_mode_get()); }
int nc_flow_tilt_5axis() { return nc_flow_tilt_cmd(nc_rot5_mode_get()); }

/* One chain of any curves joined into curve: 31 back, 32 escape, -2 when
** nothing was chained, else nurbs_from_chain's result. */
static int nc_chain_axis_curve(nurbs_curve *curve, int flags)
{
    if (chain_begin(1, 0, 2, chain_params_b()) != 0)
        return -2;
    chain_mark_candidates(SEL_ALL_TYPES);
    int r = chain_run(0, nullptr, 1107);
    if (r == 32) {
        chain_end();
        menu_escape();
        return 32;
    }
    if (r == 31 || r == -2) {
        chain_end();
        return r;
    }
    int rc = nurbs_from_chain(0, curve, nullptr, nullptr, flags);
    chain_end();
    return rc;
}

/* The curve the tool axis aims at, as an open object owning its curve;
** -1 with nothing open when no curve was made. The chaining must not
** take the picked surface away. */
static int nc_axis_target_curve(curve_obj *obj, int *result)
{
    pick_state saved = pick_st;
    msg_prompt2(1106);
    nurbs_curve *c = (nurbs_curve *)emalloc(sizeof *c);
    nurbs_curve_init(c);
    *result = nc_chain_axis_curve(c, NURBS_CHAIN_REMOVE | NURBS_CHAIN_SCALE);
    hilite_clear_all();
    msg_prompt2(0);
    pick_st = saved;
    if (*result != 0 || c->n == 0 || curve_init_from_data(obj, CURVE_MEM_NURBS, &c) != 0 ||
        curve_open(obj) != 0) {
        nurbs_curve_free(c);
        efree(c);
        return -1;
    }
    return 0;
}

/* Choice 0 runs with the typed tilt, choice 1 towards a typed point,
** choice 2 towards a chained curve. */
static int nc_flow_axis_cmd(int rotary)
{
    if (form_run(axis_list, 1) == 27)
        return 0;
    double angle = cut_text_value(axis_angle);
    if (axis_c958 == 1) {
        /* on the message line too: the point menu's title holds a few letters */
        msg_prompt(1105);
        vec3 *t = pt_in_get(1105);
        mark_clear();
        msg_prompt(0);
        if (!t)
            return -1;
        vec3 target = *t;
        nc_axis_mode_set(8, rotary);
        return nc_flow_on_picked(&target);
    }
    if (axis_c958 == 2) {
        curve_obj obj{};
        int       chained = 0;
        /* a curve that could not be made leaves the operation without a target */
        int have = nc_axis_target_curve(&obj, &chained) == 0;
        if (chained == 31 || chained == 32)
            return -1;
        nc_axis_mode_set(9, rotary);
        nc_tilt_set(angle);
        int rc = nc_flow_on_picked(have ? &obj : nullptr);
        if (have) {
            ma_flow_axis_curve_close(&obj);
            curve_free_owned_nurbs(&obj);
        }
        return rc;
    }
    bool tilt = std::fabs(angle) >= 0.01;
    nc_axis_mode_set(tilt ? 2 : 1, rotary);
    if (tilt)
        nc_tilt_set(angle);
    return nc_flow_on_picked(nullptr);
}

int nc_flow_axis_4axis() { return nc_flow_axis_cmd(nc_rot4_mode_get()); }
int nc_flow_axis_5axis() { return nc_flow_axis_cmd(nc_rot5_mode_get()); }

int nc_drill_plain()
{
    nc_axis_mode_set(0, 0);
    return drill_cmd();
}

int nc_drill_4axis()
{
    nc_axis_mode_set(1, nc_rot4_mode_get());
    return drill_cmd();
}

int nc_drill_5axis()
{
    nc_axis_mode_set(1, nc_rot5_mode_get());
    return drill_cmd();
}
