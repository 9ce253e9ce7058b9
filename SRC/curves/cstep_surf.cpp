/*
** cstep_surf.cpp -- a 3-D curve laid onto a surface along its normal.
**
** Invariants:
**  1. SURFINTTOL is the caller's tolerance only while a projection runs:
**     it is given back on every way out, a thrown return to the main menu
**     and an abandoned command included.
**  2. A list never grows past the record store: a full store finishes the
**     list and the walk goes on in a new one.
**  3. The curves made lie on the surface: their links carry no offsets,
**     whatever intersection mode ran before.
*/
#include "curves/cstep_surf.h"

#include <cmath>
#include <cstring>

#include "curves/cci.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "framework/size_ary.h"
#include "framework/stat.h"
#include "kernel/surfstep.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

// Follows a 3-D curve and records points of its projection on a surface, turning runs of records
// into intersection curves. The walk takes a step proposed from the curve, shortens it where the
// surface bends more, then settles the new (u, v) by projection or, at a border, by solving for
// the crossing with an iso-curve. Records gather in the shared store until the curve leaves the
// surface, the store fills or the walk ends, when the list is finished into the caller's array or
// into entities. The list count, the saved tolerance and the result pointers are file statics, so
// one walk runs at a time.
static constexpr double CS_COS75 = 0.258819;
// The starting value of a best distance: it is the largest finite float, so the first real
// distance is below it.
static constexpr double CS_FAR = 3.4028234663852886e38;

/* ---- the tolerance while a projection runs ---- */

static int        cs_active;
// One slot for all scopes: a cs_scope opened inside another would save the already changed
// tolerance and lose the caller's.
static double     cs_saved_tol;
static ssi_params cs_saved_par;

// Does its work once per scope: cs_active is cleared first, so the destructor and the reset hook
// may both call it, in either order, and the later call changes nothing.
static void cs_restore()
{
    if (!cs_active)
        return;
    cs_active = 0;
    ssi_tol_set(cs_saved_tol);
    ssi_par = cs_saved_par;
}

// Runs when the stack may not unwind, so ~cs_scope cannot be relied on. It also takes its own hook
// out, which would otherwise stay behind after the walk.
static int cs_on_reset(event *)
{
    cs_restore();
    hook_remove_mask(6, cs_on_reset);
    return 0;
}

/* Sets the tolerance for one projection; the destructor and the reset
** hook of events 32 and 3 give it back, whichever comes first. */
struct cs_scope {
    // Both old values are saved and the hook is in place before the tolerance changes, so a reset
    // from here on finds something valid to restore.
    explicit cs_scope(double tol)
    {
        cs_saved_tol = ssi_tol_get();
        cs_saved_par = ssi_par;
        cs_active = 1;
        hook_add_mask(6, cs_on_reset);
        ssi_tol_set(tol);
        /* the curves lie on the surface: the links carry no offsets */
        ssi_par.mode = SSI_PLAIN;
    }
    ~cs_scope()
    {
        cs_restore();
        hook_remove_mask(6, cs_on_reset);
    }
    cs_scope(const cs_scope &) = delete;
    cs_scope &operator=(const cs_scope &) = delete;
};

/* ---- building blocks ---- */

/* A radius beyond this many tolerances reads as flat (1e8 at the default
** 4e-4): a fixed radius would give a large part a shorter flat step, in
** units of its size, than a small one. */
static constexpr double CS_FLAT_RADIUS = 2.5e11;

// The chord of a circle of radius R = 1 / |k| whose sagitta is t: L = 2 sqrt((2R - t) t). With k =
// 0.1 and tol = 0.001, R is 10 and L is about 0.283. With k = 0 the flat radius is used and L is
// about 1.41e6 tolerances, so the result stays finite.
double surf_chord_step(double k, double tol)
{
    const double flat = CS_FLAT_RADIUS * tol;
    // Multiplying before dividing keeps a zero curvature out of the division: it fails the test
    // and takes the flat radius.
    double R = std::fabs(k) * flat > 1.0 ? 1.0 / std::fabs(k) : flat;
    // The sagitta is held to a fifth of the radius, since a tolerance above 2R would make the
    // root's argument negative. With R = 0.001 and tol = 0.01, t is 0.0002 and L is 0.0012, or 1.2
    // R.
    double t = std::fmin(tol, 0.2 * R);
    double L = 2 * std::sqrt((2 * R - t) * t);
    return L < t ? t : L;
}

// Turns the view so that it looks along n: z is n made unit, x is an axis chosen from z alone, and
// y = z cross x completes a right-handed frame. Only the rotation of the view is written; n is
// copied and stays as it was.
void view_set_dir(const vec3 *n, view_rec *view)
{
    vec3 z = *n, x, y;
    v3_unit(&z);
    v3_arbitrary_axis(&x, &z);
    v3_unit(&x);
    v3_cross(&y, &z, &x);
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_set_axis(&x, rot, 0);
    view_set_axis(&y, rot, 1);
    view_set_axis(&z, rot, 2);
    std::memcpy(view->rot, rot, sizeof rot);
}

// The tangent as a difference quotient: the curve point and a point h along the unit curve tangent
// are both projected, and the move of the foot is divided by h. The result is therefore per unit
// of length along the curve, not per unit of t, and is not unit length. point_out receives the
// projected foot.
int cstep_surf_tangent_fd(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t,
                          vec3 *point_out, vec3 *tangent_out)
{
    vec3 C, T, S, N, x;
    curve_eval(curve, CURVE_Q_POINT, &t, &C);
    curve_eval(curve, CURVE_Q_D1, &t, &T);
    v3_unit(&T);
    vec2 u1 = *uv;
    int  rc = surf_project_refine(surf, &C, nullptr, 0, &u1, &S, tol_1e6);
    *point_out = S;
    surf_eval(surf, SURF_Q_NORMAL, &u1, &N);
    v3_cross(&x, &N, &T);
    // s is the sine of the angle between normal and curve, the share of a move along T that shows
    // on the surface. Dividing by it keeps the foot's move near 4 tolerances: at s = 0.5, h is 8
    // tolerances. The floor of 0.001 limits h to 4000 tolerances when the curve runs along the
    // normal.
    double s = std::fmax(v3_len(&x), 0.001), h = 4 * ssi_tol / s;
    vec3   Q, S2;
    vec2   u2 = u1;
    v3_add_scaled(&Q, &C, &T, h);
    rc = surf_project_refine(surf, &Q, nullptr, 0, &u2, &S2, tol_1e6);
    // The point ahead may have no foot, as near a border, so the point behind is tried from the
    // same seed. h is negative then, and dividing by it keeps the tangent pointing forwards.
    if (rc != 0) {
        h = -h;
        u2 = u1;
        v3_add_scaled(&Q, &C, &T, h);
        rc = surf_project_refine(surf, &Q, nullptr, 0, &u2, &S2, tol_1e6);
    }
    *tangent_out = {(S2.x - S.x) / h, (S2.y - S.y) / h, (S2.z - S.z) / h};
    return rc;
}

// Bit 0 of flags picks the tangent: set, the curve's derivative with its part along the normal
// removed; clear, the difference quotient of projected points. Neither is made unit here. The view
// is not used.
int cstep_surf_point(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t, const view_rec *,
                     vec3 *point_out, vec3 *tangent_out, uint32_t flags)
{
    surf_eval(surf, SURF_Q_POINT, uv, point_out);
    if (!(flags & 1)) {
        // The difference method overwrites point_out with its own projection; the point at the
        // given uv is put back, so the record agrees with its parameters.
        vec3 keep = *point_out;
        int  rc = cstep_surf_tangent_fd(surf, uv, curve, t, point_out, tangent_out);
        *point_out = keep;
        return rc;
    }
    vec3 D, N;
    curve_eval(curve, CURVE_Q_D1, &t, &D);
    surf_eval(surf, SURF_Q_NORMAL, uv, &N);
    v3_reject(&D, &N);
    *tangent_out = D;
    return 0;
}

// Clips the step from uv_a to uv_b against the parameter borders and returns the SURF_ bits of
// those it crosses, 0 for none. uv_b is moved to the clipped end; uv_a is not changed.
int cstep_uv_boundary(surf_obj *surf, const vec2 *uv_a, vec2 *uv_b, double eps)
{
    vec2 a = *uv_a, unclipped = *uv_b;
    int  r = surf_clip_uv_seg(surf, &a, uv_b);
    if (r <= 0)
        return 0;
    // The derivatives turn parameter differences into lengths in space, so eps means the same
    // distance whatever the surface's parameter scale.
    vec3 su, sv;
    surf_eval(surf, SURF_Q_DU, uv_a, &su);
    surf_eval(surf, SURF_Q_DV, uv_a, &sv);
    if ((r & (SURF_U_MIN | SURF_U_MAX)) && v3_len(&su) * std::fabs(uv_b->x - uv_a->x) < eps) {
        /* the step starts on that border: no crossing, 1e-8 inside */
        uv_b->x += r & SURF_U_MIN ? 2e-8 : -2e-8;
        // Clipping also cut the other parameter short; its full value is put back so that a step
        // along the border still advances.
        uv_b->y = unclipped.y;
        r &= ~(SURF_U_MIN | SURF_U_MAX);
    }
    if ((r & (SURF_V_MIN | SURF_V_MAX)) && v3_len(&sv) * std::fabs(uv_b->y - uv_a->y) < eps) {
        uv_b->y += r & SURF_V_MIN ? 2e-8 : -2e-8;
        uv_b->x = unclipped.x;
        r &= ~(SURF_V_MIN | SURF_V_MAX);
    }
    return r;
}

// Finds where the curve, seen along the surface normal, meets the border iso-curve: dir 2 holds u
// and runs along v, any other dir holds v. It alternates between the nearest curve point and the
// meeting of the two tangent lines. It returns 0 with t_io and uv_io set, or -1 with both left as
// they were.
int cstep_boundary_cross(curve_obj *curve, surf_obj *surf, const view_rec *, int dir, double eps,
                         double tol, const double *t_range, const vec2 *uv_pair, double *t_io,
                         vec2 *uv_io)
{
    curve_obj iso;
    std::memset(&iso, 0, sizeof iso);
    curve_init_iso(&iso, surf);
    double fixed = dir == 2 ? uv_io->x : uv_io->y;
    curve_set_iso(&iso, &fixed, dir == 2 ? 2 : 1);
    if (curve_open(&iso) != 0)
        return -1;
    double cr[2], ir[2];
    curve_param_range(curve, cr);
    // The range may come in either order; the clamping below needs it ascending.
    if (t_range) {
        cr[0] = std::fmin(t_range[0], t_range[1]);
        cr[1] = std::fmax(t_range[0], t_range[1]);
    }
    curve_param_range(&iso, ir);
    double s = dir == 2 ? uv_io->y : uv_io->x;
    // Limits the search on the border to the stretch the step covers, widened by 2 tol at both
    // ends. Dividing by the iso-curve's speed turns that length into a parameter: tol = 0.001 at
    // speed 5 gives 0.0004. A speed near zero leaves the full range.
    if (uv_pair) {
        double a = dir == 2 ? uv_pair[0].y : uv_pair[0].x, b = dir == 2 ? uv_pair[1].y : uv_pair[1].x;
        vec3   B1;
        curve_eval(&iso, CURVE_Q_D1, &s, &B1);
        double l = v3_len(&B1);
        if (l >= 1e-8) {
            double w = 2 * tol / l, lo = std::fmin(a, b) - w, hi = std::fmax(a, b) + w;
            ir[0] = std::fmax(ir[0], lo);
            ir[1] = std::fmin(ir[1], hi);
        }
    }
    double t = *t_io, best = CS_FAR;
    int    rc = -1;
    view_rec view;
    std::memset(&view, 0, sizeof view);
    for (int r = 0;; r++) {
        vec3 B, N, C, foot;
        curve_eval(&iso, CURVE_Q_POINT, &s, &B);
        vec2 uv = dir == 2 ? vec2{fixed, s} : vec2{s, fixed};
        surf_eval(surf, SURF_Q_NORMAL, &uv, &N);
        view_set_dir(&N, &view);
        curve_nearest_refine(curve, &B, &view, CURVE_Q_POINT, &t, &foot);
        curve_clamp_to_range(&t, cr[0], cr[1]);
        curve_eval(curve, CURVE_Q_POINT, &t, &C);
        vec3 d{C.x - B.x, C.y - B.y, C.z - B.z};
        // Height over the surface must not count, since a curve above the border still crosses it
        // in projection; only the gap in the tangent plane is compared with eps.
        v3_reject(&d, &N);
        double dl = v3_len(&d);
        if (dl <= eps) {
            *t_io = t;
            (dir == 2 ? uv_io->y : uv_io->x) = s;
            rc = 0;
            break;
        }
        // Gives up as soon as a pass brings no gain, which ends a diverging search, and after 18
        // passes at the latest.
        if (dl >= best || r > 16)
            break;
        best = dl;
        vec3   Ct, Bs;
        double s1, s2;
        curve_eval(curve, CURVE_Q_D1, &t, &Ct);
        curve_eval(&iso, CURVE_Q_D1, &s, &Bs);
        if (cci_line_line(&C, &Ct, &B, &Bs, &N, &s1, &s2) == 0) {
            double tn = t + s1, sn = s + s2;
            curve_clamp_to_range(&tn, cr[0], cr[1]);
            curve_clamp_to_range(&sn, ir[0], ir[1]);
            curve_step_clip(curve, t, &tn);
            curve_step_clip(&iso, s, &sn);
            t = tn;
            s = sn;
        }
    }
    curve_close(&iso);
    return rc;
}

/* ---- the list ---- */

static uint32_t cs_count;

// The local count and the store's own count are always set together here, since
// curve_isect_mark_steps and the builders get no count passed to them.
void cstep_list_reset()
{
    cs_count = 0;
    ssi_rec_count_set(0);
}

// Closes the current list into one curve and empties it on every way out. A list of fewer than two
// records, or one with no steps marked, makes nothing and returns 0. With results given,
// result_count must be given too; without them the curve becomes entities.
int cstep_list_finish(surf_obj *surf, size_ary *results, uint32_t *result_count)
{
    ssi_rec_count_set(cs_count);
    int rc = 0;
    if (cs_count >= 2 && curve_isect_mark_steps(0) > 0) {
        if (results) {
            /* a list of fewer than two nodes makes no curve: the element is
               cleared first and counted only when it holds one */
            uint32_t i = *result_count;
            if (sary_reserve(results, i + 1) != 0) {
                cstep_list_reset();
                return -1;
            }
            std::memset(static_cast<curve_on_surf *>(results->data) + i, 0, sizeof(curve_on_surf));
            rc = curve_isect_to_memory(surf, nullptr, results, i);
            // The slot is counted only now that its curve holds nodes; otherwise the array's count
            // drops back to i and the next list uses the same slot.
            if (static_cast<curve_on_surf *>(results->data)[i].curve.n > 0)
                (*result_count)++;
            else
                results->count = i;
        } else
            rc = curve_isect_to_entities(surf, nullptr, nullptr);
    }
    cstep_list_reset();
    return rc;
}

/* The results the list is finished into while a walk runs. */
static size_ary *cs_results;
// Set for the length of a walk, so that cstep_list_add can finish a full list without having the
// array passed to it. Null means the list goes to entities.
static uint32_t *cs_result_count;

// Appends one record at uv and draws the segment from the record before it. When no record is free
// it finishes the list and starts again at record 0; -1 comes back only if that one is missing
// too.
int cstep_list_add(surf_obj *surf, const vec2 *uv, curve_obj *curve, double t,
                   const view_rec *view, int first, uint32_t flags)
{
    vec3 S, V;
    cstep_surf_point(surf, uv, curve, t, view, &S, &V, flags);
    v3_unit(&V);
    ssi_rec *r = ssi_rec_at(cs_count);
    if (!r) {
        /* the store is full: what is there becomes a curve, a new one starts */
        ssi_store_warn_full();
        cstep_list_finish(surf, cs_results, cs_result_count);
        r = ssi_rec_at(0);
        if (!r)
            return -1;
        // A new list cannot open with a corner, which refers to the record before it.
        first = 1;
    }
    if (cs_count > 0) {
        int c = stat_get_color();
        // Odd and even segments take different colours, so the steps can be told apart on the
        // screen.
        draw_line_3d(&ssi_rec_at(cs_count - 1)->point, &S, cs_count & 1 ? col_next(c) : c);
    }
    std::memset(r, 0, sizeof *r);
    r->point = S;
    r->tangent[0] = (float)V.x;
    r->tangent[1] = (float)V.y;
    r->tangent[2] = (float)V.z;
    r->uv1[0] = (float)uv->x;
    r->uv1[1] = (float)uv->y;
    // The walk passes first = 1 for ordinary points as well; 0 is kept for the second record at a
    // knot, which is then marked as a corner.
    r->flags = first ? 0u : (uint32_t)ISECT_CORNER;
    cs_count++;
    ssi_rec_count_set(cs_count);
    return 0;
}

/* ---- the walk ---- */

static double cs_end(curve_obj *curve)
{
    double r[2];
    curve_param_range(curve, r);
    return r[1];
}

/* Where the walk leaves the surface across a u border (dir 2) or a v
** border (dir 1); on a surface closed that way the point is kept for the
** list and the walk goes on from the opposite border. */
static int cs_leave(curve_obj *curve, surf_obj *surf, const view_rec *view, int dir, double eps,
                    double tol, double t, int closed, const double rg[4], int *bits, double *tn,
                    vec2 *uv2, vec2 *wrap, int *pending)
{
    // The range is copied before the search, because tn is both its upper end and the place the
    // result is written to.
    double trange[2] = {t, *tn};
    int    found = cstep_boundary_cross(curve, surf, view, dir, eps, tol, trange, nullptr, tn, uv2);
    if (closed) {
        int lo = dir == 2 ? SURF_U_MIN : SURF_V_MIN, hi = dir == 2 ? SURF_U_MAX : SURF_V_MAX;
        int b = *bits & (lo | hi);
        *pending = 1;
        *wrap = *uv2;
        // The crossing is already kept in wrap, so uv2 can jump to the other side: on a u range of
        // 0 to 1, leaving at u = 0 continues from u = 1, and the border bit is swapped to match.
        double &p = dir == 2 ? uv2->x : uv2->y;
        p = b & lo ? rg[dir == 2 ? 2 : 3] : rg[dir == 2 ? 0 : 1];
        *bits = (*bits & ~(lo | hi)) | (b == lo ? hi : b == hi ? lo : 0);
    }
    return found;
}

// Optional: when set, it is called on every 256th step with the walked share of the parameter
// range.
void (*cstep_surf_progress)(double share) = nullptr;

// Alternates between two states: on the surface, where steps add records, and off it, where steps
// only watch for a border to come in by. It returns -1 when the store cannot be opened and 0
// otherwise; after an abort the records made so far still become a curve.
int cstep_curve_on_surf(curve_obj *curve, surf_obj *surf, double tol, const view_rec *view,
                        size_ary *results, uint32_t *result_count, uint32_t flags)
{
    // Comes before the scope, so a failure here returns with the tolerance untouched.
    if (ssi_store_open() != 0)
        return -1;
    cs_scope scope(tol);
    cs_results = results;
    cs_result_count = result_count;
    double   eps = 0.01 * tol;
    uint32_t gnu = 0, gnv = 0;
    surf_grid_acquire(surf, 0, 0, 3, 1.0, &gnu, &gnv);
    cstep_list_reset();
    double r[2], rg[4];
    curve_param_range(curve, r);
    surf_param_range(surf, rg);
    double t = r[0], tend = cs_end(curve);
    vec2   uv{0, 0};
    vec3   C, out;
    curve_eval(curve, CURVE_Q_POINT, &t, &C);
    int on = 0, bits = 0;
    // Decides the starting state. If the first point has no foot, bits keeps the borders the
    // clamped uv lies beyond, and a later change in them shows that the curve has moved to another
    // side.
    if (surf_project_point(surf, &C, nullptr, 0, &uv, &out, eps, nullptr) == 0) {
        on = 1;
        cstep_list_add(surf, &uv, curve, t, view, 1, flags);
    } else
        bits = surf_clamp_uv(surf, &uv);
    int stall = 0;   /* steps that did not move t: the walk ends after a run of them */
    uint32_t steps = 0;
    while (!check_abort() && t < tend && stall < 100) {
        if (cstep_surf_progress && (++steps & 255) == 0 && tend > r[0])
            cstep_surf_progress((t - r[0]) / (tend - r[0]));
        double t_before = t;
        int    pending = 0, level = 0;
        double tn = t, len = 0.0;
        vec2   wrap{0, 0};
        int    code = cstep_propose_arclen(curve, tol, 0, CSTEP_PASS_G1, t, &tn, &level, &len);
        if (on) {
            vec3 S, V, T;
            cstep_surf_point(surf, &uv, curve, t, view, &S, &V, flags);
            vec3 V1 = V;
            v3_unit(&V1);
            curve_eval(curve, CURVE_Q_D1, &t, &T);
            v3_unit(&T);
            // The cosine of the angle between the curve and its direction on the surface; near 0
            // the curve runs along the normal and its foot hardly moves.
            double c = std::fabs(v3_dot(&V1, &T));
            if (c < tol_angle) {
                /* along the normal: no point here. An angle: compared with
                ** the tolerance, a large part's steep curve would be lost */
                t = tn;
                // The continue skips the count at the loop's end, so it is kept here too.
                stall = t > t_before ? 0 : stall + 1;
                continue;
            }
            // With the floor, L is at most about 3.86 times len: a cosine of 0.1 would otherwise
            // give 10 times.
            c = std::fmax(c, CS_COS75);
            double L = len / c;
            double Ls = surf_chord_step(surf_dir_curvature(surf, 0, &uv, &V1), tol);
            if (Ls < L) {
                // A shortened step no longer ends at the knot, so its code must go, or a corner
                // would be recorded there. With code left set, tn stays exactly on the knot.
                code = 0;
                len = c * Ls;
                L = Ls;
            }
            if (code == 0)
                curve_param_step(curve, len, t, &tn);
            vec2 uv2 = uv;
            vec3 d = V1;
            v3_scale(&d, L);
            surf_uv_step_lim(surf, &d, 1000.0, nullptr, &uv2);
            surf_clamp_uv(surf, &uv2);
            vec2   pair[2] = {uv, uv2};
            vec2   unclipped = uv2;
            double tn_keep = tn;
            int    rb = cstep_uv_boundary(surf, &uv, &uv2, 2 * eps);
            if (rb != 0) {
                // The share of the uv step left after clipping gives the first guess for the
                // crossing: a step 0.4 long cut to 0.1 takes a quarter of the step in t. A step of
                // no length keeps tn.
                double lu = std::hypot(unclipped.x - uv.x, unclipped.y - uv.y);
                if (lu > 1e-8)
                    tn = t + std::hypot(uv2.x - uv.x, uv2.y - uv.y) / lu * (tn - t);
                double trange[2] = {t, tn_keep};
                int    found = -1;
                if (rb & (SURF_U_MIN | SURF_U_MAX))
                    found = cstep_boundary_cross(curve, surf, view, 2, eps, tol, trange, pair, &tn, &uv2);
                if (found != 0 && (rb & (SURF_V_MIN | SURF_V_MAX)))
                    found = cstep_boundary_cross(curve, surf, view, 1, eps, tol, trange, pair, &tn, &uv2);
                if (found == 0) {
                    len = curve_step_length(curve, t, tn);
                    code = 0;
                    L = len / c;
                } else {
                    // No crossing was found, so the full step is taken again and left to the
                    // projection below to judge.
                    rb = 0;
                    tn = tn_keep;
                }
            }
            vec3 S2, V2;
            cstep_surf_point(surf, &uv2, curve, tn, view, &S2, &V2, flags);
            // The first limit used the curvature at the start alone; this one reads the bend
            // between both ends and catches a surface that curves more further on.
            double Lc = surf_chord_step(cstep_chord_curvature(&S, &V, &S2, &V2), tol);
            if (Lc < L) {
                len = c * Lc;
                curve_param_step(curve, len, t, &tn);
                // The shorter step starts afresh from uv. rb is cleared below because it may no
                // longer reach the border.
                uv2 = uv;
                d = V1;
                v3_scale(&d, Lc);
                surf_uv_step_lim(surf, &d, 1000.0, nullptr, &uv2);
                surf_clamp_uv(surf, &uv2);
                rb = 0;
                code = 0;
            }
            // Without a crossing, uv2 is a prediction along the tangent and must be corrected by
            // projection. After a crossing, uv2 and tn are already solved and the walk stays on;
            // the next step, starting on the border, finds whether the curve goes on outside.
            if (rb == 0) {
                vec3 Cn, Sn;
                curve_eval(curve, CURVE_Q_POINT, &tn, &Cn);
                if (surf_project_refine(surf, &Cn, nullptr, 0, &uv2, &Sn, eps) != 0) {
                    /* the curve leaves the surface */
                    bits = surf_clamp_uv(surf, &uv2);
                    int closed = surf_closed_flags(surf);
                    int found = -1;
                    if (bits & (SURF_U_MIN | SURF_U_MAX))
                        found = cs_leave(curve, surf, view, 2, eps, tol, t, closed & 1, rg, &bits, &tn,
                                         &uv2, &wrap, &pending);
                    if (found != 0 && (bits & (SURF_V_MIN | SURF_V_MAX)))
                        found = cs_leave(curve, surf, view, 1, eps, tol, t, closed & 2, rg, &bits, &tn,
                                         &uv2, &wrap, &pending);
                    on = 0;
                }
            }
            uv = uv2;
            t = tn;
            cstep_list_add(surf, pending ? &wrap : &uv, curve, t, view, 1, flags);
            if (!on)
                cstep_list_finish(surf, results, result_count);
            else if ((code == CSTEP_KNOT_BELOW || code == CSTEP_KNOT_ABOVE) && level < 1) {
                // A knot of level below 1 gets two records at the same uv, hence the same point:
                // the first with the tangent before it, the second with the tangent at the
                // parameter proposed next.
                double tk = t;
                cstep_propose(curve, tol, 0, CSTEP_PASS_G1, t, &tk, &level);
                t = tk;
                cstep_list_add(surf, &uv, curve, t, view, 0, flags);
            }
        } else {
            vec3 Cn;
            vec2 uv2 = uv;
            curve_eval(curve, CURVE_Q_POINT, &tn, &Cn);
            surf_project_point(surf, &Cn, nullptr, 0, &uv2, &out, eps, nullptr);
            // The same borders exceeded as before means the curve is still on the same side, and
            // the step is simply taken.
            int nb = surf_clamp_uv(surf, &uv2);
            if (nb == bits) {
                uv = uv2;
                t = tn;
            } else {
                double trange[2] = {t, tn};
                double tc = t;
                vec2   uc = uv;
                int    found = -1;
                if (bits & (SURF_U_MIN | SURF_U_MAX))
                    found = cstep_boundary_cross(curve, surf, view, 2, eps, tol, trange, nullptr, &tc, &uc);
                if (found != 0 && (bits & (SURF_V_MIN | SURF_V_MAX))) {
                    tc = t;
                    uc = uv;
                    found = cstep_boundary_cross(curve, surf, view, 1, eps, tol, trange, nullptr, &tc, &uc);
                }
                if (found == 0) {
                    // Coming in from outside, the new list opens exactly on the border at the
                    // crossing, not at the end of the step.
                    cstep_list_reset();
                    uv = uc;
                    t = tc;
                    cstep_list_add(surf, &uv, curve, t, view, 1, flags);
                    on = 1;
                } else {
                    uv = uv2;
                    t = tn;
                }
                bits = nb;
            }
        }
        stall = t > t_before ? 0 : stall + 1;
        // Tested on a copy, so the clamp cannot move t; it only tells whether t has left the
        // curve's range.
        double tc = t;
        if (curve_clamp_param(curve, &tc) || t >= tend)
            break;
    }
    // A curve that ends on the surface still has an open list; one that left it was finished at
    // the border.
    if (on)
        cstep_list_finish(surf, results, result_count);
    surf_grid_release(surf);
    ssi_store_close();
    // The caller's array may go away after the return, so the list must not keep pointing at it.
    cs_results = nullptr;
    cs_result_count = nullptr;
    return 0;
}
