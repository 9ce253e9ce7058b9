/*
** analyze_curv.cpp -- the smallest and largest radius of curvature of a
** picked curve (seen along the tool axis) or surface (its principal
** curvatures, inside its trimming boundaries): whether a tool fits.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "construct/analyze_geo.h"
#include "curves/curve.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "database/ent.h"
#include "database/grp.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/surfstep.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/mfile.h"

namespace {
// Samples the curvature of a picked curve or surface and reports the smallest and largest radius
// found. The form supplies sample counts, a radius limit and what to mark, and its values are
// copied into a parameter block that also gathers the extremes. Curves are walked span by span;
// surfaces are walked the same way along two isoparametric curves, whose samples form a grid that
// is tested against the trimming boundaries. Extremes are kept as curvatures and turned into radii
// only for the report, so the largest curvature gives the smallest radius.
constexpr int AK_MSG_PROGRESS = 921, AK_MSG_RESULT = 922, AK_MSG_VALUE = 3782,
              AK_MSG_NO_LIMIT = 3781;
constexpr uint32_t AK_F_TITLE = 702, AK_F_CHOICE = 706, AK_F_LABEL = 703, AK_F_COUNT1 = 704,
                   AK_F_COUNT2 = 705, AK_F_TOL = 707;
constexpr double AK_KMIN = 1e-4, AK_RMAX = 10000;

// Carries the form's surface flag to ak_disable, a callback without arguments; it has to be set
// before the form runs.
int ak_surface;

void ak_disable()
{
    analyze_disable_count_tol(ak_surface != 0, analyze_curv_form_vals.choice == 3);
}

/* One sample of a walk: the parameter and the span-boundary index it belongs to. */
struct ak_sample {
    double   t;
    uint32_t span;
};

/* The samples of one parameter direction: every span cut into count /
** spans equal steps (at least one), its start and end both sampled. */
void ak_walk(curve_obj *c, uint32_t count, std::vector<ak_sample> &out, uint32_t *nb)
{
    out.clear();
    uint32_t m = 0;
    curve_span_count(c, 0, &m);
    double r[2];
    curve_param_range(c, r);
    // Span boundaries outnumber spans by one. With 5 boundaries and a count of 10 there are 4
    // spans of 10 / 4 = 2 steps, so 3 samples each and 12 in all. Fewer than 2 boundaries means
    // one span over the whole range.
    uint32_t spans = m >= 2 ? m - 1 : 1;
    uint32_t per = count / spans;
    if (per < 1)
        per = 1;
    for (uint32_t k = 0; k < spans; k++) {
        double a = r[0], b = r[1];
        if (m >= 2) {
            curve_span_param(c, k, 0, &a);
            curve_span_param(c, k + 1, 0, &b);
        }
        for (uint32_t j = 0; j <= per; j++) {
            // The last sample takes the boundary itself rather than a computed value, so rounding
            // cannot miss it; the line below also caps it at the end of the range.
            double t = j == per ? b : a + (b - a) * j / per;
            out.push_back({t < r[1] ? t : r[1], k + 1});
        }
    }
    *nb = spans;
}

// Needs kmax and kmin preset by the caller. Strict comparisons keep the first point when several
// samples tie.
void ak_keep(analyze_curv_params *p, double kmax, double kmin, const vec3 &P)
{
    p->samples++;
    if (kmax > p->kmax) {
        p->kmax = kmax;
        p->pmax = P;
    }
    if (kmin < p->kmin) {
        p->kmin = kmin;
        p->pmin = P;
    }
}

void ak_leave_extreme(const analyze_curv_params *p)
{
    if (!p->samples)
        return;
    // Choice 1 marks the smallest curvature, thus the largest radius; choice 2 marks the opposite.
    // Without samples the points were never set, so nothing is made.
    if (p->choice == 1)
        ent_new_point(&p->pmin);
    else if (p->choice == 2)
        ent_new_point(&p->pmax);
}

void ak_radius_text(double k, char *out, size_t size)
{
    // A curvature of 0.05 gives radius 20. The floor 1e-4 gives 10000, which is not below the
    // limit, and a negative curvature gives a negative radius; both use the no-limit message.
    double r = 1.0 / k;
    /* a curvature at its floor is flat: no limit either */
    bool none = !(r < AK_RMAX) || r < 0;
    const msg_arg v[] = {msg_arg_of(none ? AK_RMAX : r)};
    msg_format(out, size, msg_get(none ? AK_MSG_NO_LIMIT : AK_MSG_VALUE), v, 1);
}
}  // namespace

analyze_curv_opts analyze_curv_form_vals = {0, "10", "10", "0.25"};

int analyze_curv_form(int surface)
{
    // The form edits the shared option texts in place, so the entries are still there the next
    // time it opens.
    analyze_curv_opts *o = &analyze_curv_form_vals;
    ak_surface = surface;
    form_item form[] = {
        {AK_F_TITLE, nullptr, nullptr, 0},
        {AK_F_CHOICE, nullptr, &o->choice, 1},
        {AK_F_LABEL, nullptr, nullptr, 0},
        {AK_F_COUNT1, nullptr, o->count1, sizeof o->count1 - 1},
        {AK_F_COUNT2, nullptr, o->count2, sizeof o->count2 - 1},
        {AK_F_TOL, nullptr, o->tol, sizeof o->tol - 1},
        {0, nullptr, nullptr, 0},
    };
    return analyze_form_run(form, ak_disable);
}

void analyze_curv_report(const analyze_curv_params *p)
{
    // Happens when no grid point lies inside the boundaries or yields a curvature.
    if (!p->samples) {
        analyze_report(3783, nullptr, 0);
        return;
    }
    char r1[96], r2[96];
    ak_radius_text(p->kmax, r1, sizeof r1);
    ak_radius_text(p->kmin, r2, sizeof r2);
    const msg_arg v[] = {msg_arg_of((const char *)r1), msg_arg_of((const char *)r2)};
    analyze_report(AK_MSG_RESULT, v, 2);
}

int analyze_curvature(int32_t handle)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (!off)
        return -1;
    int is_curve = curve_type_ok(type), is_surf = surf_is_type(type);
    // The form opens before the type is known to be usable; an entity that is neither curve nor
    // surface then returns -1.
    if (analyze_curv_form(!is_curve) != 0)
        return -1;
    const analyze_curv_opts *o = &analyze_curv_form_vals;
    analyze_curv_params p{};
    p.choice = o->choice;
    // Signs typed into the form are dropped, so -10 counts as 10.
    p.tol = std::fabs(std::strtod(o->tol, nullptr));
    p.count1 = (uint32_t)std::abs(std::atoi(o->count1));
    p.count2 = (uint32_t)std::abs(std::atoi(o->count2));
    int saved = stat_get_color();
    // Marked points are created in the entity's colour, so the current one is put back afterwards.
    stat_set_color(analyze_ent_colour(off));
    int rc = -1;
    if (is_curve)
        rc = analyze_curve_curvature(handle, &p);
    else if (is_surf)
        rc = analyze_surf_curvature(handle, &p);
    stat_set_color(saved);
    return rc;
}

int analyze_curve_curvature(int32_t handle, analyze_curv_params *p)
{
    curve_obj c{};
    if (curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0)
        return -1;
    if (p->tol < 1e-8)
        p->tol = 1e-8;
    // DBL_MIN is the smallest normal positive number, not the most negative one, so kmax only ever
    // takes positive curvatures.
    p->kmax = DBL_MIN;
    p->kmin = DBL_MAX;
    p->samples = 0;
    vec3 axis{};
    mfile_tool_axis(&axis);
    // A zero offset moves nothing; the call is there to hand the tool axis to the curve.
    curve_set_offset(&c, 0, &axis);
    std::vector<ak_sample> walk;
    uint32_t nb = 1;
    ak_walk(&c, p->count1, walk, &nb);
    int last = -2;
    msg_prompt(AK_MSG_PROGRESS, 0);
    for (const ak_sample &s : walk) {
        if (check_abort()) {
            curve_close(&c);
            return -1;
        }
        analyze_progress(AK_MSG_PROGRESS, (int)(100ULL * s.span / nb), &last);
        double t = s.t;
        // The sign is dropped, so bends to either side count alike. The floor that follows keeps 1
        // / k finite and, as a negated test, also catches a NaN.
        double k = std::fabs(curve_curvature(&c, 1 | CURVE_Q_BASE, t));
        if (!(k >= AK_KMIN))
            k = AK_KMIN;
        vec3 P{};
        curve_eval(&c, CURVE_Q_POINT, &t, &P);
        ak_keep(p, k, k, P);
        // With a limit of 0.25, points with curvature above 4 are marked.
        if (p->choice == 3 && 1.0 / k < p->tol)
            ent_new_point(&P);
    }
    ak_leave_extreme(p);
    analyze_curv_report(p);
    curve_close(&c);
    return 0;
}

// Solves the quadratic for the principal curvatures from the first and second fundamental forms.
// Returns -1 where no normal or root exists, in which case the outputs are not set.
int surf_principal_curvatures(const nurbs_surf *ns, const vec2 *uv, double *kmin, double *kmax)
{
    vec3 d[9];
    if (nurbs_surf_eval_derivs(ns, uv->x, uv->y, 2, d) != 0)
        return -1;
    // The derivatives are laid out three per u order: index 3 * u order + v order, so d[4] is the
    // mixed one.
    const vec3 &Su = d[3], &Sv = d[1], &Suu = d[6], &Suv = d[4], &Svv = d[2];
    vec3 N;
    v3_cross(&N, &Su, &Sv);
    // The normal vanishes where the partials are parallel or one is zero, as at a pole.
    if (v3_unit(&N) == 0)
        return -1;
    double E = v3_dot(&Su, &Su), F = v3_dot(&Su, &Sv), G = v3_dot(&Sv, &Sv);
    double L = v3_dot(&Suu, &N), M = v3_dot(&Suv, &N), Nn = v3_dot(&Svv, &N);
    /* divided by E G, so that the test of the leading coefficient (the
    ** squared sine of the angle between the partials) holds at any size */
    double eg = E * G;
    if (!(eg > 0))
        return -1;
    // Coefficients run from the constant term up. A sphere of radius 5 with E = G = 1, F = 0 and L
    // = Nn = 0.2 gives 0.04, -0.4, 1 and the double root 0.2.
    const double coef[3] = {(L * Nn - M * M) / eg, -(E * Nn + G * L - 2 * F * M) / eg,
                            (E * G - F * F) / eg};
    double roots[2];
    int    n = 0;
    // This is the number of coefficients, so 2 drops the leading one and solves a linear equation.
    int    deg = std::fabs(coef[2]) < 1e-8 ? 2 : 3;
    if (solve_poly2(coef, deg, roots, &n) != 0)
        return -1;
    if (n < 1 && deg == 3) {
        /* at an umbilic (a sphere) the discriminant is 0 up to rounding and
        ** may come out just below it: the double root is meant */
        double disc = coef[1] * coef[1] - 4 * coef[0] * coef[2];
        if (disc < 0 && -disc <= 1e-10 * coef[1] * coef[1]) {
            roots[0] = -coef[1] / (2 * coef[2]);
            n = 1;
        }
    }
    if (n < 1)
        return -1;
    // A single root stands for both curvatures.
    if (n == 1)
        roots[1] = roots[0];
    for (double &k : roots) {
        // The sign must be turned before sorting: 0.2 and 0.5 become -0.2 and -0.5, so the larger
        // is then -0.2.
        if (ns->attr_w[2] & 1)
            k = -k;
        // Flat spots are lifted to the floor with their sign kept, which avoids a division by zero
        // in the radius.
        if (std::fabs(k) < AK_KMIN)
            k = std::copysign(AK_KMIN, k);
    }
    *kmax = std::max(roots[0], roots[1]);
    *kmin = std::min(roots[0], roots[1]);
    return 0;
}

int analyze_surf_curvature(int32_t handle, analyze_curv_params *p)
{
    if (p->tol < 1e-8)
        p->tol = 1e-8;
    p->kmax = DBL_MIN;
    p->kmin = DBL_MAX;
    p->samples = 0;
    nurbs_surf ns;
    nurbs_surf_init(&ns);
    uint32_t off = 0;
    if (nurbs_surf_from_entity(&ns, &off, nullptr, handle) != 0) {
        nurbs_surf_free(&ns);
        return -1;
    }
    // The boundary test applies only to a surface that has an owner.
    int      trimmed = grp_has_owner(off) ? 1 : 0;
    surf_obj picked{}, mem{};
    if (surf_load_by_index(&picked, handle) != 0 || surf_open(&picked) != 0) {
        nurbs_surf_free(&ns);
        return -1;
    }
    uint32_t attr = 0;
    surf_flags(&picked, &attr);
    /* the caller's boundary list is kept aside while the surface's is used */
    int      had = bnd_is_allocated();
    // The boundary list is shared state: it is saved here, replaced by the surface's own and put
    // back before returning.
    bnd_copy keep;
    bnd_save(&keep);
    bnd_from_surface(off);
    int rc = -1;
    curve_obj iso[2] = {};
    if (surf_init_from_record(&mem, SURF_MEM, &ns) == 0 && surf_open(&mem) == 0) {
        double r[4];
        surf_param_range(&mem, r);
        // The two isoparametric curves serve only to find the spans: the first runs in u at the
        // lowest v, the second in v at the lowest u.
        curve_init_iso(&iso[0], &mem);
        curve_init_iso(&iso[1], &mem);
        double v0 = r[1], u0 = r[0];
        if (curve_set_iso(&iso[0], &v0, 1) == 0 && curve_set_iso(&iso[1], &u0, 2) == 0 &&
            (iso[0].flags & CURVE_OPEN || curve_open(&iso[0]) == 0) &&
            (iso[1].flags & CURVE_OPEN || curve_open(&iso[1]) == 0)) {
            uint32_t c1 = p->count1, c2 = p->count2;
            // Without this flag the two counts change places, so that each applies to the intended
            // direction.
            if (!(attr & 2))
                std::swap(c1, c2);
            std::vector<ak_sample> wu, wv;
            uint32_t nbu = 1, nbv = 1;
            ak_walk(&iso[0], c1, wu, &nbu);
            ak_walk(&iso[1], c2, wv, &nbv);
            vec2 foot{};
            vec3 P{}, Q{};
            // Finds a first foot at the corner of the range, for the projections in the loop to
            // carry on from.
            if (trimmed) {
                vec2 uv{r[0], r[1]};
                surf_eval(&mem, SURF_Q_POINT, &uv, &P);
                surf_project_point(&picked, &P, nullptr, SURF_Q_POINT, &foot, &Q, tol_world, nullptr);
            }
            msg_prompt(AK_MSG_PROGRESS, 0);
            int last = -2;
            rc = 0;
            for (const ak_sample &su : wu) {
                for (const ak_sample &sv : wv) {
                    if (check_abort()) {
                        rc = -1;
                        break;
                    }
                    // Spans are numbered from 1, so the last pair gives 100: with 4 by 2 spans,
                    // pair 2 and 1 gives 100 * 2 / 8 = 25.
                    analyze_progress(AK_MSG_PROGRESS,
                                     (int)(100ULL * su.span * sv.span / ((uint64_t)nbu * nbv)), &last);
                    vec2 uv{su.t < r[2] ? su.t : r[2], sv.t < r[3] ? sv.t : r[3]};
                    if (trimmed) {
                        surf_eval(&mem, SURF_Q_POINT, &uv, &P);
                        vec2 at = uv;
                        // For this kind the parameters of the NURBS form are not used for the
                        // test; the point is projected back to get the picked surface's own.
                        if (picked.kind == SURF_GRID) {
                            surf_project_point_tol(&picked, &P, nullptr, SURF_Q_POINT, &foot, &Q);
                            at = foot;
                        }
                        if (bnd_point_inside(&at) != 1)
                            continue;
                    }
                    double kmin, kmax;
                    if (surf_principal_curvatures(&ns, &uv, &kmin, &kmax) != 0)
                        continue;
                    if (!trimmed)
                        surf_eval(&mem, SURF_Q_POINT, &uv, &P);
                    ak_keep(p, kmax, kmin, P);
                    // Without the sign test a negative curvature would give a negative radius,
                    // which is below any limit.
                    if (p->choice == 3 && kmax > 0 && 1.0 / kmax < p->tol)
                        ent_new_point(&P);
                }
                // The abort only left the inner loop; this ends the outer one too.
                if (rc != 0)
                    break;
            }
            if (rc == 0) {
                ak_leave_extreme(p);
                analyze_curv_report(p);
            }
        }
    }
    // All objects start zeroed, so these closes also run after a failed setup. The curves go
    // before the surface they lie on, and ns, from which that surface was built, is freed last.
    curve_close(&iso[1]);
    curve_close(&iso[0]);
    surf_close(&mem);
    surf_close(&picked);
    if (had)
        bnd_restore(&keep, 1);
    else
        bnd_free();
    nurbs_surf_free(&ns);
    return rc;
}
