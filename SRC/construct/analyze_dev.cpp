/*
** analyze_dev.cpp -- how far a picked curve or surface lies from another:
** samples of the first carried to the nearest point of the second, the
** largest and smallest distances reported, points left where asked.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "construct/analyze_geo.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

namespace {
// Measures how far one curve or surface strays from another by stepping over the first and
// carrying each sample to the nearest point of the second. analyze_deviation sorts the picks into
// a kind, runs the form, turns its texts into numbers and calls the curve or the surface sampler.
// Both samplers feed ad_update with one result record, which is then marked by choice and
// reported. ad_kind must be set before the form opens, because the refresh callback takes no
// arguments. Several helpers below serve the other checks as well.
constexpr int AD_MSG_PROGRESS = 843, AD_MSG_RESULT = 844, AD_MSG_NOTHING = 3783;
constexpr uint32_t AD_F_TITLE = 606, AD_F_CHOICE = 611, AD_F_LABEL = 614, AD_F_COUNT1 = 607,
                   AD_F_COUNT2 = 608, AD_F_TOL = 609;

// 0 for two curves, 1 for a curve and a surface, 2 for two surfaces.
int ad_kind;

// The second count applies to two surfaces, the tolerance to choice 3, which leaves the pairs
// lying beyond it.
void ad_disable()
{
    analyze_disable_count_tol(ad_kind == 2, analyze_dev_form_vals.choice == 3);
}

// Must run before the first ad_update. The minimum starts at the largest double so that an
// ordinary first distance replaces it.
void ad_start(analyze_dev_result *r)
{
    *r = analyze_dev_result{};
    r->dmax = DBL_MIN;
    r->dmin = DBL_MAX;
}

/* The extremes with one more sample; the first wins ties. */
void ad_update(analyze_dev_result *r, const vec3 &P, const vec3 &Q, double d)
{
    // Counted whether or not an extreme moves, since zero samples is what marks an empty run later
    // on.
    r->samples++;
    if (d > r->dmax) {
        r->dmax = d;
        r->pmax = P;
        r->qmax = Q;
    }
    if (d < r->dmin) {
        r->dmin = d;
        r->pmin = P;
        r->qmin = Q;
    }
}

// Choice 1 leaves the farthest pair and choice 2 the nearest. Choice 3 has already left its pairs
// during the sampling, so it adds nothing here.
void ad_leave_extreme(const analyze_dev_result *r, int choice, const int c[2])
{
    if (!r->samples)
        return;
    if (choice == 1)
        analyze_leave_pair(&r->pmax, &r->qmax, c[0], c[1]);
    else if (choice == 2)
        analyze_leave_pair(&r->pmin, &r->qmin, c[0], c[1]);
}

int ad_is_surface(int32_t handle)
{
    uint8_t t = 0;
    ent_offset(handle, 0, &t);
    return surf_is_type(t);
}
}  // namespace

analyze_dev_opts analyze_dev_form_vals = {0, "10", "10", "0.001"};

/* ---- shared by the checks ---- */

void analyze_progress(int msg, int p, int *last)
{
    // The samplers start last at -2, so a first value of 0 already shows. After 10 is shown, 11 is
    // skipped and 12 is prompted.
    if (p > *last + 1) {
        *last = p;
        msg_prompt(msg, p);
    }
}

// Leaves the current colour at c1, so the caller must save the colour beforehand and restore it.
void analyze_leave_pair(const vec3 *P, const vec3 *Q, int c0, int c1)
{
    stat_set_color(c0);
    ent_new_point(P);
    stat_set_color(c1);
    ent_new_point(Q);
}

void analyze_report(int n, const msg_arg *args, int count)
{
    char text[1024];
    msg_format(text, sizeof text, msg_get(n), args, count);
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    msg_error_text(0, "%s", text);
}

// The refresh callback is installed just around form_run, so it does not linger for the next form.
// Any result but FORM_ACCEPTED becomes -1.
int analyze_form_run(form_item *form, void (*refresh)())
{
    form_on_refresh_set(0, refresh);
    int fr = form_run(form, 0);
    form_on_refresh_reset();
    return fr == FORM_ACCEPTED ? 0 : -1;
}

// Each list ends in -1, and -1 alone names no field. Two surfaces with choice 3 get that empty
// list; one count without a tolerance gets 4 and 5.
void analyze_disable_count_tol(bool second, bool tol)
{
    static const int both[] = {4, 5, -1}, c2[] = {4, -1}, t[] = {5, -1}, none[] = {-1};
    form_disable_fields(!second && !tol ? both : !second ? c2 : !tol ? t : none);
}

int analyze_ent_colour(uint32_t offset)
{
    ent_header h{};
    ent_header_get(&h, offset);
    return h.colour;
}

void analyze_dev_report(const analyze_dev_result *r)
{
    if (!r->samples) {
        analyze_report(AD_MSG_NOTHING, nullptr, 0);
        return;
    }
    const msg_arg v[] = {msg_arg_of(r->dmax), msg_arg_of(r->dmin)};
    analyze_report(AD_MSG_RESULT, v, 2);
}

/* ---- the command ---- */

int analyze_dev_form(int kind)
{
    analyze_dev_opts *o = &analyze_dev_form_vals;
    ad_kind = kind;
    // Counted from 0 in this order, the second count is field 4 and the tolerance field 5, as
    // analyze_disable_count_tol expects. Moving an item means changing its lists too.
    form_item form[] = {
        {AD_F_TITLE, nullptr, nullptr, 0},
        {AD_F_CHOICE, nullptr, &o->choice, 1},
        {AD_F_LABEL, nullptr, nullptr, 0},
        {AD_F_COUNT1, nullptr, o->count1, sizeof o->count1 - 1},
        {AD_F_COUNT2, nullptr, o->count2, sizeof o->count2 - 1},
        {AD_F_TOL, nullptr, o->tol, sizeof o->tol - 1},
        {0, nullptr, nullptr, 0},
    };
    return analyze_form_run(form, ad_disable);
}

int analyze_deviation(pick_buf *buf)
{
    int s0 = ad_is_surface((int32_t)buf->handle[0]), s1 = ad_is_surface((int32_t)buf->handle[1]);
    int kind = s0 && s1 ? 2 : s0 || s1 ? 1 : 0;
    // The curve sampler loads slot 0 as the curve to walk and slot 1 as the target, so a surface
    // picked before a curve has to change places with it.
    if (s0 && !s1)
        analyze_swap_picks(buf);
    if (analyze_dev_form(kind) != 0)
        return -1;
    const analyze_dev_opts *o = &analyze_dev_form_vals;
    analyze_dev_params p;
    // atoi gives 0 for text that does not start with a number, which leads to no samples and the
    // nothing-measured message.
    p.count1 = std::atoi(o->count1);
    p.count2 = std::atoi(o->count2);
    p.tol = std::fabs(std::strtod(o->tol, nullptr));
    p.choice = o->choice;
    if (kind == 2)
        return analyze_surf_pair(buf, &p);
    return analyze_curve_deviation(buf, &p, kind);
}

// Walks the first curve at equal parameter steps, not equal lengths. A search before the loop
// fills t1 or uv, and each sample then passes on the last foot found. An abort returns -1 without
// extremes or a report, though pairs already left by choice 3 stay.
int analyze_curve_deviation(pick_buf *buf, const analyze_dev_params *p, int kind)
{
    curve_obj c0{}, c1{};
    surf_obj  s1{};
    if (curve_load_by_index(&c0, (int32_t)buf->handle[0]) != 0 || curve_open(&c0) != 0)
        return -1;
    int ok = kind == 0 ? curve_load_by_index(&c1, (int32_t)buf->handle[1]) == 0 && curve_open(&c1) == 0
                       : surf_load_by_index(&s1, (int32_t)buf->handle[1]) == 0 && surf_open(&s1) == 0;
    if (!ok) {
        curve_close(&c0);
        return -1;
    }
    const int c[2] = {analyze_ent_colour(curve_entity(&c0)),
                      analyze_ent_colour(kind == 0 ? curve_entity(&c1) : surf_entity(&s1))};
    int saved = stat_get_color();
    double r[2];
    curve_param_range(&c0, r);
    int    n = p->count1;
    // A single sample has no interval and sits at the range start. Five samples over 0 to 1 step
    // by 0.25.
    double step = n > 1 ? (r[1] - r[0]) / (n - 1) : 0.0;
    double t = r[0], t1 = 0;
    vec2   uv{};
    vec3   P{}, Q{};
    analyze_dev_result res;
    ad_start(&res);
    if (n >= 1) {
        curve_eval(&c0, CURVE_Q_POINT, &t, &P);
        if (kind == 1)
            surf_project_point(&s1, &P, nullptr, SURF_Q_POINT, &uv, &Q, tol_world, nullptr);
        else
            curve_nearest_point(&c1, &P, nullptr, CURVE_Q_POINT, &t1, &Q, nullptr, tol_world);
    }
    int rc = 0, last = -2;
    for (int i = 0; i < n; i++) {
        analyze_progress(AD_MSG_PROGRESS, (int)(100LL * (i + 1) / n), &last);
        if (check_abort()) {
            rc = -1;
            break;
        }
        double ti = t;
        curve_eval(&c0, CURVE_Q_POINT, &ti, &P);
        if (kind == 0)
            curve_nearest_point_near(&c1, &P, nullptr, CURVE_Q_POINT, &t1, &Q, tol_world);
        else
            surf_project_point_tol(&s1, &P, nullptr, SURF_Q_POINT, &uv, &Q);
        double d = v3_dist(&P, &Q);
        ad_update(&res, P, Q, d);
        if (p->choice == 3 && d > p->tol)
            analyze_leave_pair(&P, &Q, c[0], c[1]);
        /* the last sample lands on the end itself */
        t = i + 2 == n ? r[1] : std::min(t + step, r[1]);
    }
    if (rc == 0)
        ad_leave_extreme(&res, p->choice, c);
    // Restored after an abort too, since choice 3 may have changed the colour by then.
    stat_set_color(saved);
    if (rc == 0)
        analyze_dev_report(&res);
    curve_close(&c0);
    if (kind == 0)
        curve_close(&c1);
    else
        surf_close(&s1);
    return rc;
}

// Opens both surfaces and closes both whatever the sampling returns; if the second fails, the
// first is closed at once. An aborted run is not reported.
int analyze_surf_pair(pick_buf *buf, const analyze_dev_params *p)
{
    surf_obj a{}, b{};
    if (surf_load_by_index(&a, (int32_t)buf->handle[0]) != 0 || surf_open(&a) != 0)
        return -1;
    if (surf_load_by_index(&b, (int32_t)buf->handle[1]) != 0 || surf_open(&b) != 0) {
        surf_close(&a);
        return -1;
    }
    const uint8_t c[2] = {(uint8_t)analyze_ent_colour(surf_entity(&a)),
                          (uint8_t)analyze_ent_colour(surf_entity(&b))};
    surf_obj *s[2] = {&a, &b};
    analyze_dev_result res;
    int rc = analyze_surf_deviation(s, p->tol, p->count1, p->count2, c, p->choice, &res);
    if (rc == 0)
        analyze_dev_report(&res);
    surf_close(&b);
    surf_close(&a);
    return rc;
}

// Both surfaces must be open already. After an abort, out holds just the samples taken so far, so
// check the return value before using it.
int analyze_surf_deviation(surf_obj *s[2], double tol, int count1, int count2,
                           const uint8_t colours[2], int choice, analyze_dev_result *out)
{
    ad_start(out);
    // A count of 0 on either side empties the grid: nothing is measured, yet the result is still
    // 0.
    if (count1 < 1)
        count1 = 0;
    if (count2 < 1)
        count2 = 0;
    // Written as a negation so that a NaN is replaced as well as zero and negative values.
    if (!(tol > 0))
        tol = 1e-8;
    double r[4];
    if (surf_param_range(s[0], r) != 0)
        return -1;
    uint32_t attr = 0;
    surf_flags(s[0], &attr);
    // With the flag of value 2 clear the counts trade places: 10 and 20 then give nu 20 and nv 10.
    if (!(attr & 2))
        std::swap(count1, count2);
    const int nu = count1, nv = count2;
    const double du = nu > 1 ? (r[2] - r[0]) / (nu - 1) : 0.0;
    const double dv = nv > 1 ? (r[3] - r[1]) / (nv - 1) : 0.0;
    const int c[2] = {colours[0], colours[1]};
    int saved = stat_get_color();
    vec2 uv1{};
    vec3 P{}, Q{};
    if (nu >= 1 && nv >= 1) {
        vec2 uv{r[0], r[1]};
        surf_eval(s[0], SURF_Q_POINT, &uv, &P);
        surf_project_point(s[1], &P, nullptr, SURF_Q_POINT, &uv1, &Q, tol_world, nullptr);
    }
    int last = -2;
    for (int i = 0; i < nu; i++) {
        /* the last row and column land on the range end itself */
        double u = i + 1 == nu && nu > 1 ? r[2] : std::min(r[0] + i * du, r[2]);
        for (int j = 0; j < nv; j++) {
            analyze_progress(AD_MSG_PROGRESS, (int)(100LL * (i + 1) * (j + 1) / ((long long)nu * nv)),
                             &last);
            if (check_abort()) {
                stat_set_color(saved);
                return -1;
            }
            double v = j + 1 == nv && nv > 1 ? r[3] : std::min(r[1] + j * dv, r[3]);
            vec2   uv{u, v};
            surf_eval(s[0], SURF_Q_POINT, &uv, &P);
            // Each row jumps back to the low end of v, away from the foot that ended the row
            // before, so it begins with a fresh search. The other samples continue from uv1.
            if (j == 0)
                surf_project_point(s[1], &P, nullptr, SURF_Q_POINT, &uv1, &Q, tol_world, nullptr);
            else
                surf_project_point_tol(s[1], &P, nullptr, SURF_Q_POINT, &uv1, &Q);
            double d = v3_dist(&P, &Q);
            ad_update(out, P, Q, d);
            if (choice == 3 && d > tol)
                analyze_leave_pair(&P, &Q, c[0], c[1]);
        }
    }
    ad_leave_extreme(out, choice, c);
    stat_set_color(saved);
    return 0;
}
