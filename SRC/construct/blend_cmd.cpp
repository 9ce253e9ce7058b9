/*
** blend_cmd.cpp -- the blend curve between two picked curve ends: one cubic
** that leaves the first end along its curve and enters the second end
** continuing its curve, scaled by two tangent weights from a form.
*/
#include "construct/blend.h"

#include <cstdlib>

#include "curves/curve.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr int BC_PROMPT_NONE = 861, BC_PROMPT_ONE = 862, BC_PROMPT_TWO = 3130;
constexpr int BC_PROMPT_BUSY = 834, BC_SAME_END = 865;
constexpr uint32_t BC_LABEL0 = 615, BC_LABEL1 = 616, BC_WEIGHT0 = 617, BC_WEIGHT1 = 618;
// One less than the 8 bytes of each blend_weight_text buffer, which leaves room for the
// terminating zero.
constexpr int BC_WEIGHT_TEXT = 7;
constexpr double BC_WEIGHT_MAX = 3.0;
constexpr double BC_SHORT_RANGE = 1e-8;

/* Which end of the displayed curve the pick means: 0 start, 1 end, -1 no curve. */
int bc_pick_end(int32_t handle, const int32_t pick[2])
{
    vec3 cw = view_screen_world(pick);
    return curve_pick_end_of_entity(handle, &cw);
}
}  // namespace

char blend_weight_text[2][8];

// The four control points are the two ends and a handle off each, a third of the end distance
// times the weight away. With ends 30 apart and weights 1 and 0.5, L is 10 and the handles lie 10
// and 5 out. A negative weight puts the handle on the other side of its end, back along the curve.
int blend_build(const vec3 P[2], vec3 D[2], nurbs_curve *curve, double w[2])
{
    double L = v3_dist(&P[0], &P[1]) / 3.0;
    vec3   Q[2];
    for (int j = 0; j < 2; j++) {
        if (w[j] > BC_WEIGHT_MAX)
            w[j] = BC_WEIGHT_MAX;
        if (w[j] < -BC_WEIGHT_MAX)
            w[j] = -BC_WEIGHT_MAX;
        v3_scale(&D[j], w[j] * L);
        v3_add(&Q[j], &P[j], &D[j]);
    }
    /* built here, not by interpolation: the two ends may coincide, which
    ** the interpolation refuses, and the handles then collapse onto them */
    if (nurbs_curve_alloc_chk(curve, 4, 4) != 0) {
        nurbs_curve_free(curve);
        return -1;
    }
    curve->order = 4;
    curve->n = 4;
    curve->flags = 0;
    // Both directions point out of their curves, so both handles are added; running from Q[1] to
    // P[1] the blend moves against D[1], that is, into the second curve.
    const vec3 *cp[4] = {&P[0], &Q[0], &Q[1], &P[1]};
    for (int i = 0; i < 4; i++)
        curve->cps[i] = {cp[i]->x, cp[i]->y, cp[i]->z, 1.0};
    // Coinciding ends would give a knot range of no length. Only the range is replaced: the
    // handles were already placed with the true L.
    if (L < BC_SHORT_RANGE)
        L = 1.0;
    // Four equal knots at each end make the cubic a single Bezier segment that starts at P[0] and
    // ends at P[1].
    for (int i = 0; i < 8; i++)
        curve->knots[i] = i < 4 ? 0.0 : L;
    curve->t0 = 0.0;
    curve->t1 = L;
    return 0;
}

int curve_pick_end_tangent(int32_t handle, const int32_t pick[2], vec3 *P, vec3 *D)
{
    curve_obj obj{};
    if (curve_load_by_index(&obj, handle) != 0)
        return -1;
    vec3 cw = view_screen_world(pick);
    int  end = curve_pick_end(&obj, &cw) ? 1 : 0;
    double range[2];
    int bad = curve_open(&obj) != 0 || curve_param_range(&obj, range) != 0;
    if (!bad) {
        double t = range[end];
        bad = curve_eval(&obj, CURVE_Q_POINT, &t, P) != 0;
        // curve_eval takes t by address, so it is set again instead of relying on the first call
        // to leave it alone.
        t = range[end];
        bad = bad || curve_eval(&obj, CURVE_Q_D1, &t, D) != 0;
    }
    curve_close(&obj);
    // A zero derivative has no direction to make a unit vector of, so such an end counts as
    // failed.
    if (bad || v3_len(D) == 0.0)
        return -1;
    v3_unit(D);
    // The derivative follows the rising parameter: at the end it already points outwards, at the
    // start it points into the curve and is turned round.
    if (end == 0)
        v3_scale(D, -1.0);
    return 0;
}

int blend_check_picks(const int32_t handles[2], const int32_t picks[2][2])
{
    int e0 = bc_pick_end(handles[0], picks[0]);
    int e1 = bc_pick_end(handles[1], picks[1]);
    if (e0 < 0 || e1 < 0)
        return -1;
    // One curve may be picked twice as long as the ends differ; the blend then closes it.
    if (handles[0] == handles[1] && e0 == e1) {
        msg_error(0, BC_SAME_END);
        return -1;
    }
    return 0;
}

int blend_confirm()
{
    form_item form[] = {
        {BC_LABEL0, nullptr, nullptr, 0},
        {BC_LABEL1, nullptr, nullptr, 0},
        {BC_WEIGHT0, nullptr, blend_weight_text[0], BC_WEIGHT_TEXT},
        {BC_WEIGHT1, nullptr, blend_weight_text[1], BC_WEIGHT_TEXT},
        {0, nullptr, nullptr, 0},
    };
    return form_run(form, 0) == FORM_CANCELLED ? -1 : 0;
}

/* Stores the blend of the two ends as a spline and draws it. */
static int bc_store(const vec3 P[2], vec3 D[2])
{
    double w[2];
    // Percent to factor: 150 becomes 1.5, while 400 becomes 4 and is cut to 3 by blend_build. Text
    // without a number reads as 0, which leaves the handle on its end.
    for (int j = 0; j < 2; j++)
        w[j] = std::strtod(blend_weight_text[j], nullptr) * 0.01;
    nurbs_curve curve{};
    if (blend_build(P, D, &curve, w) != 0)
        return -1;
    spl_header   *hdr = nullptr;
    spl_node_rec *nodes = nullptr;
    int r = nurbs_bezier_to_spline(&curve, &hdr, &nodes);
    nurbs_curve_free(&curve);
    if (r != 0)
        return -1;
    uint32_t ent = 0;
    int32_t  handle = 0;
    r = spl_store(hdr, nodes, 1, &ent, &handle);
    efree(nodes);
    efree(hdr);
    return r;
}

// Each round collects two picks in buf, and seen holds the count already dealt with. A refused
// pick or a stored blend sets both to 0 and starts a new pair; only the menu's result or a
// cancelled form leaves the loop, and then the pick context, buffer and type mask are put back.
int blend_cmd(int item)
{
    pick_ctx ctx;
    pick_buf buf{};
    pick_ctx_push(&ctx, 2, pick_buf_store_cb);
    pick_buf_push(&buf, 0);
    uint32_t mask_before = sel_get_type_mask();
    sel_set_type_mask(curve_pick_mask());
    vec3     P[2], D[2];
    uint32_t seen = 0;
    int      result;
    for (;;) {
        msg_prompt(buf.count == 0 ? BC_PROMPT_NONE : buf.count == 1 ? BC_PROMPT_ONE : BC_PROMPT_TWO);
        int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
        if (r >= 0 || r == -2) {
            result = r;
            break;
        }
        if (buf.count == seen)
            continue;   /* nothing picked */
        if (buf.count == 1) {
            // The first end is evaluated as soon as it is picked, so that it can be marked; P[0]
            // and D[0] then wait for the second pick.
            if (curve_pick_end_tangent((int32_t)buf.handle[0], buf.screen[0], &P[0], &D[0]) != 0) {
                buf.count = 0;   /* not a curve: no end to join */
            } else {
                mark_add(&P[0]);
            }
            seen = buf.count;
            continue;
        }
        const int32_t handles[2] = {(int32_t)buf.handle[0], (int32_t)buf.handle[1]};
        if (blend_check_picks(handles, buf.screen) != 0) {
            mark_clear();
            buf.count = seen = 0;
            continue;
        }
        // The cursor mode is kept because every way out of the steps below must restore it.
        int mode = CUR_ARROW;
        cur_get_mode(&mode);
        cur_set_mode(CUR_WAIT);
        msg_prompt(BC_PROMPT_BUSY);
        if (curve_pick_end_tangent(handles[1], buf.screen[1], &P[1], &D[1]) != 0) {
            cur_set_mode(mode);
            mark_clear();
            buf.count = seen = 0;
            continue;
        }
        mark_add(&P[1]);
        int cancelled = blend_confirm() != 0;
        mark_clear();
        // Cancelling the form ends the whole command, unlike a refused pick, which only restarts
        // the pair.
        if (cancelled) {
            cur_set_mode(mode);
            result = -1;
            break;
        }
        bc_store(P, D);
        cur_set_mode(mode);
        buf.count = seen = 0;
    }
    // Leaving from the menu after one pick would otherwise keep that end's mark on the screen.
    mark_clear();
    pick_buf_pop();
    pick_ctx_pop();
    sel_set_type_mask(mask_before);
    msg_prompt_text("%s", "");
    return result;
}
