/*
** n_chain.cpp -- a chain of curve entities joined into one NURBS curve,
** and the cubic builders that go with it.
*/
#include "curves/n_chain.h"

#include "curves/knot_rem.h"
#include "curves/n_arc.h"
#include "curves/n_interp.h"
#include "curves/n_join.h"
#include "curves/n_derat.h"
#include "database/ent.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "kernel/chain.h"

// Turns a chain's elements into one curve: each is read as a NURBS curve, made non-rational or
// reversed where needed, and joined to the run built so far. The run owns its arrays until it is
// handed to the caller, and a failure releases it instead. The two point-based builders stand
// apart from that path.
int nurbs_cubic_from_hermite(const vec3 points[2], const vec3 tangents[2], nurbs_curve *curve,
                             const double *scales)
{
    double s0 = scales ? scales[0] / 3.0 : 1.0 / 3.0, s1 = scales ? scales[1] / 3.0 : 1.0 / 3.0;
    const vec3 &P0 = points[0], &P1 = points[1], &T0 = tangents[0], &T1 = tangents[1];
    double      c = v3_dist(&P0, &P1);
    nurbs_curve_init(curve);
    nurbs_curve_alloc(curve, 4, 4);
    curve->order = 4;
    curve->n = 4;
    curve->cps[0] = {P0.x, P0.y, P0.z, 1.0};
    curve->cps[1] = {P0.x + s0 * T0.x, P0.y + s0 * T0.y, P0.z + s0 * T0.z, 1.0};
    curve->cps[2] = {P1.x - s1 * T1.x, P1.y - s1 * T1.y, P1.z - s1 * T1.z, 1.0};
    curve->cps[3] = {P1.x, P1.y, P1.z, 1.0};
    // Over 0..c the start derivative is 3 (B1 - B0) / c, so T0 is divided by the chord: T0 =
    // (6,0,0) without scales and c = 3 gives (2,0,0).
    for (int i = 0; i < 4; i++) {
        curve->knots[i] = 0.0;
        curve->knots[4 + i] = c;
    }
    curve->t0 = 0.0;
    curve->t1 = c;
    return 0;
}

int nurbs_interp_points(const vec3 *points, int n, int code, nurbs_curve *curve)
{
    const vec3 zero{0, 0, 0};
    /* codes 0 to 2 fix handles the caller has none of: zero ones */
    const vec3 *start = (code == 0 || code == 2) ? &zero : nullptr;
    // Code 0 fixes both ends, 2 only the start, 1 only the end; other codes pass null for both.
    const vec3 *end = (code == 0 || code == 1) ? &zero : nullptr;
    nurbs_curve_init(curve);
    return interp_curve_points(points, n, start, end, curve);
}

int nurbs_chain_member(uint32_t element, int reversed, nurbs_curve *curve)
{
    nurbs_curve_init(curve);
    int rc = nurbs_curve_from_record(element, curve, 0);
    /* a record of no curve type leaves the curve empty: nothing to join */
    if (rc == 0 && curve->n == 0)
        rc = -1;
    // Applies only to stored NURBS curves while rational mode is off; other entity types keep the
    // form they were read in.
    if (rc == 0 && ent_type_checked(element) == ENT_NURBS_CURVE && !rational_mode_get())
        rc = nurbs_curve_derationalise(curve);
    if (rc == 0 && reversed)
        rc = nurbs_curve_reverse(curve);
    // Freed here on failure, so the chain loop can stop without releasing the member.
    if (rc != 0)
        nurbs_curve_free(curve);
    return rc;
}

int nurbs_from_chain(uint32_t chain, nurbs_curve *curve, uint32_t *out_count, double **out_params,
                     int flags)
{
    const chain_tab_rec *r = chain_rec_at(chain);
    uint32_t             count = r ? r->count : 0;
    if (out_count)
        *out_count = count;
    if (count == 0)
        return 1;
    double *params = nullptr;
    if ((flags & NURBS_CHAIN_PARAMS) && out_params)
        params = (double *)emalloc((uint32_t)((count + 1) * sizeof(double)));
    nurbs_curve run;
    nurbs_curve_init(&run);
    int rc = 0;
    for (uint32_t k = 0; k < count && rc == 0; k++) {
        uint32_t    ref = chain_elem_ref(chain, k);
        nurbs_curve member;
        rc = nurbs_chain_member(ref & CHAIN_OFF_MASK, (ref & CHAIN_REV) ? 1 : 0, &member);
        if (rc != 0)
            break;
        if (k == 0) {
            // The run takes over the member's arrays, so the member must not be freed on this
            // path.
            run = member;
            if (params) {
                params[0] = run.t0;
                params[1] = run.t1;
            }
            continue;
        }
        nurbs_curve joined;
        rc = nurbs_curve_join_core(&run, &member, &joined, (flags & NURBS_CHAIN_SCALE) ? 1 : 0, 0);
        nurbs_curve_free(&member);
        if (rc != 0)
            break;
        // The old run goes only after the join has succeeded; until then the cleanup below still
        // has to free it.
        nurbs_curve_free(&run);
        run = joined;
        // Earlier entries are not revisited: three members give t0 and then three ends, params[0]
        // to params[3].
        if (params)
            params[k + 1] = run.t1;
    }
    if (rc == 0 && (flags & NURBS_CHAIN_REMOVE))
        rc = nurbs_remove_knots(&run, 0);
    if (rc != 0) {
        nurbs_curve_free(&run);
        if (params)
            efree(params);
        return -1;
    }
    *curve = run;
    if (params)
        *out_params = params;
    return 0;
}
