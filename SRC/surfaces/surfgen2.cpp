/*
** surfgen2.cpp -- the surface of revolution and the inputs shared with the
** extrusion.
**
** 1. Every way out of a chaining (done, back, escape, a failed join) ends
**    the chaining, pops the pick context and gives the selection type mask
**    back; escape may leave by the jump to the main menu, so scope guards
**    do it.
** 2. The rational-geometry mode is on only while the profile is chained, so
**    that joined arcs stay exact rational arcs; a guard puts it back.
** 3. The profile is freed on every way out once it was made.
*/
#include "surfaces/surfgen2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "curves/curve.h"
#include "curves/knot_util.h"
#include "curves/n_chain.h"
#include "curves/n_join.h"
#include "curves/n_revolve.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/vin.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"

/* The revolution refused the angles (equal start and end). */
static constexpr int SG2_MSG_NO_TURN = 3840;

/* The angle form: its texts keep their values between runs. */
static char      sg2_start_text[8], sg2_end_text[8];
static form_item sg2_angle_form[] = {{434, nullptr, nullptr, 0},
                                     {435, nullptr, sg2_start_text, 7},
                                     {436, nullptr, sg2_end_text, 7},
                                     {0, nullptr, nullptr, 0}};

int surf_axis_input(vec3 *dir, vec3 *point, int prompt)
{
    ray r{};
    int k = vin_get(prompt, &r);
    if (k == 2)
        menu_escape();
    else if (k == 3)
        menu_back();
    if (k != 1)
        return -1;
    *dir = r.d;
    *point = r.p;
    return 0;
}

int surf_chain_run_one(int title, nurbs_curve *curve, int join_flags)
{
    int r = chain_run(title, nullptr, 0);
    if (r == 32) {
        chain_end();
        menu_escape();
        return -1;
    }
    if (r != -1)
        return -1;   /* back, or nothing chained */
    nurbs_curve c;
    nurbs_curve_init(&c);
    /* 1 is an empty chain: no curve either */
    if (nurbs_from_chain(0, &c, nullptr, nullptr, join_flags) != 0) {
        nurbs_curve_free(&c);
        return -1;
    }
    *curve = c;
    return 1;
}

namespace {

/* Invariant 1. */
struct sg2_chaining {
    pick_ctx ctx{};
    uint32_t mask;
    sg2_chaining() : mask(sel_get_type_mask())
    {
        sel_set_type_mask(curve_pick_mask());
        pick_ctx_push(&ctx, 0, nullptr);
    }
    ~sg2_chaining()
    {
        if (pick_ctx_top() == &ctx)
            pick_ctx_pop();
        chain_end();
        sel_set_type_mask(mask);
    }
    sg2_chaining(const sg2_chaining &) = delete;
    sg2_chaining &operator=(const sg2_chaining &) = delete;
};

} // namespace

surf_rational_scope::surf_rational_scope() : old(rational_mode_get()) { rational_mode_set(1); }
surf_rational_scope::~surf_rational_scope() { rational_mode_set(old); }

int surf_chain_one_curve(int title, nurbs_curve *curve, int join_flags)
{
    sg2_chaining guard;
    if (chain_begin(1, 1, 2, chain_params_b()) != 0)
        return -1;
    chain_mark_candidates(0xFFFFFFFFu);
    return surf_chain_run_one(title, curve, join_flags);
}

void surf_revolve_trim_end(int end, nurbs_curve *curve, double distance)
{
    double r;
    if (!(distance > 0.0) || nurbs_chord_param(&r, end, curve, distance) != 0)
        return;
    double      t = end ? curve->t1 - r : curve->t0 + r;
    nurbs_curve first, second;
    nurbs_curve_init(&first);
    nurbs_curve_init(&second);
    if (nurbs_curve_split(t, curve, &first, &second, nurbs_knot_tol(curve->t0, curve->t1, 1e-8)) !=
        0)
        return;
    /* the piece away from the axis stays */
    nurbs_curve *keep = end ? &first : &second, *drop = end ? &second : &first;
    nurbs_curve_free(drop);
    nurbs_curve_take_geometry(curve, keep);
}

/* The distance of p from the axis. */
static double sg2_axis_dist(const vec3 *dir, const vec3 *point, const nurbs_cp *p)
{
    vec3 d = {p->x - point->x, p->y - point->y, p->z - point->z};
    return v3_cross_len(dir, &d);
}

void surf_revolve_trim_axis(const vec3 *dir, const vec3 *point, nurbs_curve *curve,
                            double distance)
{
    if (curve->n < 2 || !(v3_len(dir) > 0.0))
        return;
    vec3 u = *dir;
    v3_scale(&u, 1.0 / v3_len(&u));
    /* "on the axis" to the rounding of the profile's own size, so that a
    ** profile built 1000 times larger is judged alike */
    double size = 0.0;
    for (uint32_t i = 0; i < curve->n; i++) {
        const nurbs_cp &c = curve->cps[i];
        double          w = (curve->state & NURBS_HOMOGENEOUS) && c.w != 0.0 ? c.w : 1.0;
        vec3            d = {c.x / w - point->x, c.y / w - point->y, c.z / w - point->z};
        size = std::max(size, v3_len(&d));
    }
    double on = 1e-8 * std::max(size, 1e-300);
    for (int end = 0; end < 2; end++) {
        nurbs_cp p = curve->cps[end ? curve->n - 1 : 0];
        if ((curve->state & NURBS_HOMOGENEOUS) && p.w != 0.0)
            p = {p.x / p.w, p.y / p.w, p.z / p.w, p.w};
        if (sg2_axis_dist(&u, point, &p) < on)
            surf_revolve_trim_end(end, curve, distance);
    }
}

static void sg2_prompts_clear()
{
    msg_prompt(0);
    msg_prompt2(0);
}

int surf_revolve_cmd()
{
    vec3 dir, point;
    msg_prompt(672);
    int r = surf_axis_input(&dir, &point, 672);
    if (r != 0)
        return r;
    mark_clear();
    msg_prompt(0);
    if (!v3_unit(&dir)) {
        msg_error(0, 741);
        return -1;
    }
    msg_prompt2(670);
    nurbs_curve profile;
    nurbs_curve_init(&profile);
    int made;
    {
        surf_rational_scope rational;   /* invariant 2 */
        made = surf_chain_one_curve(1058, &profile, NURBS_CHAIN_SCALE | NURBS_CHAIN_REMOVE);
    }
    hilite_clear_all();
    if (made != 1) {
        sg2_prompts_clear();
        menu_back();
        return 0;
    }
    /* invariant 3 */
    struct profile_free {
        nurbs_curve *c;
        ~profile_free() { nurbs_curve_free(c); }
    } free_profile{&profile};
    fld_defaults(sg2_angle_form);
    if (form_run(sg2_angle_form, 0) == FORM_ACCEPTED) {
        surf_revolve_trim_axis(&dir, &point, &profile, tol_world);
        double start = std::atof(sg2_start_text) * M_PI / 180.0;
        double end = std::atof(sg2_end_text) * M_PI / 180.0;
        if (end < start)
            end += 2.0 * M_PI;
        nurbs_surf surf;
        nurbs_surf_init(&surf);
        if (nurbs_surf_revolve(&profile, &point, &dir, start, end, &surf) != 0) {
            sg2_prompts_clear();
            msg_error(0, SG2_MSG_NO_TURN);
            return -1;
        }
        nurbs_surf_set_disp_counts(&surf);
        int stored = nurbs_surf_store(&surf, 1, nullptr, nullptr);
        nurbs_surf_free(&surf);
        if (stored != 0) {
            sg2_prompts_clear();
            return -1;
        }
    }
    sg2_prompts_clear();
    return 0;
}
