/*
** analyze_pts.cpp -- how far selected point entities lie from a picked
** surface (or from an offset of it): each point projected along the
** normal or the view, marked in the colour of its side, and the largest
** deviations above and below reported.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "construct/analyze_geo.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

namespace {
// Checks selected points against a surface. analyze_points_to_surf reads the form, stores its
// numbers with the surface handle and starts a selection whose callback is analyze_pts_eval. That
// callback opens the surface, runs ap_each over the selection and reports the largest deviation on
// each side. The callback takes no arguments, so ap_params and ap_handle carry the settings, and
// analyze_pts_set must come before analyze_pts_select. Side, colour and markers are settled point
// by point in analyze_pt_deviation.
constexpr int AP_MSG_SELECT = 903, AP_MSG_RESULT = 905, AP_MSG_VALUE = 3782, AP_MSG_NONE = 3780;
constexpr uint32_t AP_F_TITLE = 646, AP_F_DISPLAY = 638, AP_F_PROJ = 639, AP_F_TOL = 640,
                   AP_F_OFFSET = 645, AP_F_LABEL = 641, AP_F_IN = 642, AP_F_ABOVE = 643,
                   AP_F_BELOW = 644;
constexpr uint32_t AP_POINT_MASK = 2;

analyze_pts_params ap_params;
int32_t            ap_handle = -1;

/* per selection: the surface, its last foot and the extremes */
struct ap_run {
    surf_obj             s;
    view_rec            *view;
    vec2                 uv;
    // 1 until a point has been projected; after that uv holds a foot for the next projection to
    // start from.
    int                  first;
    analyze_pts_extremes ext;
};

// View projection ignores the offset, and display 3 draws nothing, so the colours are of no use to
// it. Four field numbers and the closing -1 just fill the list.
void ap_disable()
{
    static int list[5];
    int k = 0;
    const analyze_pts_opts *o = &analyze_pts_form_vals;
    if (o->projection == 1)
        list[k++] = 4;
    if (o->display == 3) {
        list[k++] = 6;
        list[k++] = 7;
        list[k++] = 8;
    }
    list[k] = -1;
    form_disable_fields(list);
}

int ap_each(int32_t handle, void *arg)
{
    ap_run *run = static_cast<ap_run *>(arg);
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, ENT_POINT, &type);
    if (!off || type != ENT_POINT)
        return 0;
    vec3 P{}, Q{}, N{};
    ent_get(&P, off + ENT_HDR, sizeof P);
    if (run->first)
        surf_project_point(&run->s, &P, run->view, SURF_Q_POINT, &run->uv, &Q, tol_world, nullptr);
    else
        surf_project_point_tol(&run->s, &P, run->view, SURF_Q_POINT, &run->uv, &Q);
    run->first = 0;
    surf_eval(&run->s, SURF_Q_NORMAL, &run->uv, &N);
    v3_unit(&N);
    mark_clear();
    analyze_pt_deviation(&P, &Q, &N, &ap_params, &run->ext, nullptr);
    return 0;
}

void ap_value_text(const analyze_pts_side &s, char *out, size_t size)
{
    // A side without points gets its own text, so the starting value in dev is not shown as a
    // deviation.
    if (!s.count) {
        msg_format(out, size, msg_get(AP_MSG_NONE), nullptr, 0);
        return;
    }
    const msg_arg v[] = {msg_arg_of(s.dev)};
    msg_format(out, size, msg_get(AP_MSG_VALUE), v, 1);
}

void ap_side_start(analyze_pts_side *s, double dev)
{
    *s = analyze_pts_side{};
    s->dev = dev;
}
}  // namespace

analyze_pts_opts analyze_pts_form_vals = {0, 0, "0.001", "0", 2, 4, 1};

void analyze_pts_set(const analyze_pts_params *params, int32_t handle)
{
    ap_params = *params;
    ap_handle = handle;
}

int analyze_pts_form()
{
    analyze_pts_opts *o = &analyze_pts_form_vals;
    // ap_disable counts these items from 0: the offset is 4 and the colours are 6 to 8. Keep the
    // two in step.
    form_item form[] = {
        {AP_F_TITLE, nullptr, nullptr, 0},
        {AP_F_DISPLAY, nullptr, &o->display, 1},
        {AP_F_PROJ, nullptr, &o->projection, 1},
        {AP_F_TOL, nullptr, o->tol, sizeof o->tol - 1},
        {AP_F_OFFSET, nullptr, o->offset, sizeof o->offset - 1},
        {AP_F_LABEL, nullptr, nullptr, 0},
        {AP_F_IN, nullptr, &o->col_within, 1},
        {AP_F_ABOVE, nullptr, &o->col_above, 1},
        {AP_F_BELOW, nullptr, &o->col_below, 1},
        {0, nullptr, nullptr, 0},
    };
    return analyze_form_run(form, ap_disable);
}

int analyze_points_to_surf(int32_t handle)
{
    if (analyze_pts_form() != 0)
        return -1;
    const analyze_pts_opts *o = &analyze_pts_form_vals;
    analyze_pts_params p;
    p.display = o->display;
    p.projection = o->projection;
    p.tol = std::fabs(std::strtod(o->tol, nullptr));
    p.col_within = o->col_within;
    p.col_above = o->col_above;
    p.col_below = o->col_below;
    // Unlike the tolerance, the offset keeps its sign, which says on which side of the surface it
    // lies.
    p.offset = std::strtod(o->offset, nullptr);
    analyze_pts_set(&p, handle);
    if (analyze_pts_select() == 32)
        menu_escape();
    return 0;
}

int analyze_pts_select()
{
    msg_prompt(AP_MSG_SELECT);
    uint32_t saved = sel_get_type_mask();
    // The type mask is shared state, so the earlier one is put back once the selection ends.
    sel_set_type_mask(AP_POINT_MASK);
    int r = pick_select(analyze_pts_eval);
    sel_set_type_mask(saved);
    return r;
}

int analyze_pts_eval()
{
    // Built anew on each call, so extremes do not carry over from an earlier evaluation.
    ap_run run{};
    if (surf_load_by_index(&run.s, ap_handle) != 0 || surf_open(&run.s) != 0)
        return -1;
    int saved = stat_get_color();
    run.view = ap_params.projection == 1 ? view_active() : nullptr;
    run.first = 1;
    ap_side_start(&run.ext.above, DBL_MIN);
    ap_side_start(&run.ext.below, DBL_MIN);
    pick_for_selected(ap_each, &run);
    surf_close(&run.s);
    stat_set_color(saved);
    char above[64], below[64];
    ap_value_text(run.ext.above, above, sizeof above);
    ap_value_text(run.ext.below, below, sizeof below);
    const msg_arg v[] = {msg_arg_of((const char *)above), msg_arg_of((const char *)below)};
    analyze_report(AP_MSG_RESULT, v, 2);
    return 0;
}

// Q is the foot of P on the surface, and R is P shifted by the offset, so that the distance from R
// to Q is the deviation. N matters by its direction, not its length. Either extremes pointer may
// be null; dev must start low in largest and high in smallest.
void analyze_pt_deviation(const vec3 *P, const vec3 *Q, const vec3 *N,
                          const analyze_pts_params *params, analyze_pts_extremes *largest,
                          analyze_pts_extremes *smallest)
{
    double o = params->projection == 1 ? 0.0 : params->offset;
    double d = v3_dist(P, Q);
    vec3   R = *P;
    vec3   pq = {P->x - Q->x, P->y - Q->y, P->z - Q->z};
    if (d != 0 && o != 0) {
        // The offset moves R towards Q from above and away from it from below. With offset 2, a
        // point 5 above ends 3 above, and a point 5 below ends 7 below.
        if (v3_dot(&pq, N) < 0)
            o = -o;
        R = {(P->x * (d - o) + Q->x * o) / d, (P->y * (d - o) + Q->y * o) / d,
             (P->z * (d - o) + Q->z * o) / d};
        d = v3_dist(&R, Q);
    }
    vec3 rq = {R.x - Q->x, R.y - Q->y, R.z - Q->z};
    // The side is taken from R, not P: with offset 2, a point 1 above ends 1 below and counts as
    // below. A zero product counts as above.
    bool below = v3_dot(&rq, N) < 0;
    if (largest) {
        analyze_pts_side *s = below ? &largest->below : &largest->above;
        s->count++;
        if (d > s->dev) {
            s->dev = d;
            s->P = *P;
            s->R = R;
            s->Q = *Q;
        }
    }
    if (smallest) {
        analyze_pts_side *s = below ? &smallest->below : &smallest->above;
        s->count++;
        if (d < s->dev) {
            s->dev = d;
            s->P = *P;
            s->R = R;
            s->Q = *Q;
        }
    }
    // A deviation equal to the tolerance is still within. Such points were counted on their side
    // all the same.
    int colour = d > params->tol ? (below ? params->col_below : params->col_above) : params->col_within;
    stat_set_color(colour);
    int disp = params->display;
    if (disp == 0 || disp == 2) {
        ent_new_point(Q);
        if (o != 0)
            ent_new_point(&R);
    }
    if (disp == 1 || disp == 2) {
        // A gap no longer than tol_world gets no line. Display 1 then leaves a point at R instead,
        // while display 2 has its points already.
        if (d > tol_world)
            ent_new_line(&R, Q);
        else if (disp == 1)
            ent_new_point(&R);
    }
}
