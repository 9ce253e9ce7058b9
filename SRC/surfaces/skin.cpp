/*
** skin.cpp -- skins, grid interpolants and lofts through curve families.
**
** 1. A skin fits one cubic across the family for every control-point index
**    (fit_breaks.cpp), all with the same parameters and breaks, so every
**    fitted row has one knot vector: the rows become the columns of v.
** 2. A family holding any rational curve is fitted in homogeneous form
**    throughout, also when its preparation had to leave it rational (order
**    too high to raise): reading it as plain would lose the weights.
** 3. Dropping a repeated curve leaves given breaks and given parameters
**    without their curves: both are discarded and made anew.
** 4. Lengths compared across a family (congruence, extent) are taken at the
**    family's size; repeats are TOLERANCE apart.
*/
#include "surfaces/skin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_avg.h"
#include "curves/n_coincide.h"
#include "curves/n_compat.h"
#include "curves/n_surf_rem.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "surfaces/rat_prep.h"
#include "surfaces/twocurve_nurbs.h"

// Scaled by skin_extent before use, so a family whose box has a diagonal of 100 compares lengths
// at 1e-6.
static constexpr double SKIN_ZERO       = 1e-8;   /* relative zero of lengths */
static constexpr int    SKIN_DISP_LINES = 9;

/* The diagonal of the box of every control point of the family. */
static double skin_extent(const nurbs_curve *curves, uint32_t n)
{
    vec3 lo = {0, 0, 0}, hi = lo;
    int  first = 1;
    for (uint32_t k = 0; k < n; k++)
        for (uint32_t i = 0; i < curves[k].n; i++) {
            const nurbs_cp &p = curves[k].cps[i];
            // The first point replaces the zero start values; otherwise the origin would count as
            // part of the box. A family without points gives 0.
            if (first) {
                lo = hi = vec3{p.x, p.y, p.z};
                first   = 0;
            }
            lo = vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    return v3_dist(&lo, &hi);
}

static void *skin_alloc(size_t bytes)
{
    return emalloc((uint32_t)bytes);
}

// Each step is the mean distance between control points of equal index on neighbouring curves:
// distances of 3 and 5 on two-point curves give a step of 4. The count is read from curves[0]
// alone, so the other curves must have at least as many points. The caller releases the array.
int skin_params(const nurbs_curve *curves, uint32_t n, double **out)
{
    *out = nullptr;
    if (n == 0)
        return -1;
    double *t = (double *)skin_alloc(n * sizeof(double));
    uint32_t N = curves[0].n;
    t[0] = 0.0;
    for (uint32_t k = 1; k < n; k++) {
        double s = 0.0;
        for (uint32_t i = 0; i < N; i++)
            s += nurbs_pt_dist(&curves[k - 1].cps[i], &curves[k].cps[i]);
        t[k] = t[k - 1] + (N ? s / N : 0.0);
    }
    *out = t;
    return 0;
}

// Every congruent pair k, k + 1 asks for a break at both its ends, directed along the move of the
// first control point. The list comes out with rising indices, each at most once, and without any
// congruent pair it stays null with count 0.
int skin_tangent_breaks(const nurbs_curve *curves, uint32_t n, tangent_break **out,
                        uint32_t *count)
{
    *out   = nullptr;
    *count = 0;
    std::vector<tangent_break> b;
    try {
        double tol = SKIN_ZERO * skin_extent(curves, n);
        for (uint32_t k = 0; k + 1 < n; k++) {
            if (nurbs_curve_congruent(&curves[k], &curves[k + 1], tol, 0) != 1)
                continue;
            const nurbs_cp &p = curves[k].cps[0], &q = curves[k + 1].cps[0];
            vec3            d = {q.x - p.x, q.y - p.y, q.z - p.z};
            // In a run of congruent curves the previous pair has already put a break at k. With
            // curves 0, 1 and 2 congruent, the pair 0-1 adds indices 0 and 1, and the pair 1-2
            // adds only 2, so index 1 keeps the direction of the first pair.
            if (b.empty() || b.back().index != k)
                b.push_back(tangent_break{d, k, TANGENT_BREAK_DIR});
            b.push_back(tangent_break{d, k + 1, TANGENT_BREAK_DIR});
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (!b.empty()) {
        *out = (tangent_break *)skin_alloc(b.size() * sizeof(tangent_break));
        memcpy(*out, b.data(), b.size() * sizeof(tangent_break));
        *count = (uint32_t)b.size();
    }
    return 0;
}

// The array ends as a permutation of what came in: no record is lost or doubled, so the caller can
// still release each one. Both groups keep their relative order, and curve 0 always stays first.
int nurbs_curves_drop_repeats(nurbs_curve *curves, uint32_t *n)
{
    if (*n < 2)
        return 0;
    std::vector<nurbs_curve> kept, dropped;
    kept.push_back(curves[0]);
    for (uint32_t k = 1; k < *n; k++) {
        // The comparison is with the last kept curve, not the one just before, so a slow drift
        // still yields sections: once a curve has moved far enough from the kept one it is kept
        // too, even if its dropped neighbour lies close to it.
        if (nurbs_curves_coincide(&kept.back(), &curves[k], tol_world))
            dropped.push_back(curves[k]);
        else
            kept.push_back(curves[k]);
    }
    if (dropped.empty())
        return 0;
    std::copy(kept.begin(), kept.end(), curves);
    std::copy(dropped.begin(), dropped.end(), curves + kept.size());
    *n = (uint32_t)kept.size();
    return 1;
}

/* The point at half the curve's arc length. */
static int skin_mid_point(const nurbs_curve *c, vec3 *out)
{
    /* the object owns the curve it is made on and frees it when closed */
    nurbs_curve  copy;
    nurbs_curve_copy(&copy, c);
    curve_obj    obj{};
    nurbs_curve *mem = &copy;
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem) != 0 || curve_open(&obj) != 0) {
        nurbs_curve_free(&copy);
        return -1;
    }
    double L = 0.0, t = 0.0;
    int    rc = curve_arclen_build(&obj, 3, &L);
    // Half the length, not the middle parameter: curves of one shape but uneven parametrisation
    // then give the same point, and the ordering compares places only.
    if (rc == 0)
        rc = curve_param_at_arclen(&obj, 0.5 * L, &t);
    if (rc == 0)
        rc = curve_eval_point(&obj, t, out);
    curve_close(&obj);
    nurbs_curve_free(&copy);
    return rc == 0 ? 0 : -1;
}

// A greedy chain that grows at both ends, starting from curve 0 and its nearest neighbour. Mid
// points at x = 0, 5, -3, 6 start as 0, -3; then 5 joins at the front (5 away, against 8 from the
// back), then 6, giving 6, 5, 0, -3. Curve 0 can therefore end up inside the sequence. The array
// is written only at the end, so a failed mid point leaves it as it was.
int skin_order_curves(nurbs_curve *curves, uint32_t n)
{
    if (n < 3)
        return 0;
    std::vector<vec3> mid(n);
    for (uint32_t k = 0; k < n; k++)
        if (skin_mid_point(&curves[k], &mid[k]) != 0)
            return -1;
    std::vector<int>      used(n, 0);
    std::vector<uint32_t> seq;
    /* the curve not yet used nearest to p, or n */
    auto nearest = [&](const vec3 &p, double *d) {
        uint32_t best = n;
        for (uint32_t k = 0; k < n; k++) {
            if (used[k])
                continue;
            double e = v3_dist(&p, &mid[k]);
            // The test on best accepts the first unused curve whatever *d holds; the callers start
            // it at 0, which no distance could beat.
            if (best == n || e < *d) {
                best = k;
                *d   = e;
            }
        }
        return best;
    };
    double d = 0.0;
    seq.push_back(0);
    used[0] = 1;
    uint32_t k = nearest(mid[0], &d);
    seq.push_back(k);
    used[k] = 1;
    // Two curves are placed already, so n - 2 steps remain and each finds at least one unused
    // curve. On equal distances the back end wins.
    for (uint32_t step = 0; step + 2 < n; step++) {
        double   df = 0.0, dl = 0.0;
        uint32_t f = nearest(mid[seq.front()], &df), l = nearest(mid[seq.back()], &dl);
        if (f == n || dl <= df) {
            seq.push_back(l);
            used[l] = 1;
        } else {
            seq.insert(seq.begin(), f);
            used[f] = 1;
        }
    }
    // The records are read from a copy because the permutation would otherwise overwrite entries
    // still to be moved.
    std::vector<nurbs_curve> copy(curves, curves + n);
    for (uint32_t i = 0; i < n; i++)
        curves[i] = copy[seq[i]];
    return 0;
}

/* 1 when the weights of a run, fitted alone as the run's homogeneous fit
** would fit them, fall to zero or below somewhere: no rational row exists
** there, however the points lie. */
static int skin_weights_dip(const nurbs_cp *run, uint32_t n, const tangent_break *breaks,
                            uint32_t nbreaks, const double *params)
{
    std::vector<nurbs_cp> w(n);
    /* the weights as x over the run's place as y: a run along one line
    ** only is refused by the fit */
    for (uint32_t k = 0; k < n; k++)
        w[k] = nurbs_cp{run[k].w, params ? params[k] : (double)k, 0, 1};
    nurbs_curve fit;
    // No FIT_RATIONAL here: the weight is fitted as a plain coordinate, with the same breaks and
    // parameters as the row. If this fit fails too, the weights are not blamed and the caller
    // reports -1.
    if (fit_curve_breaks(w.data(), n, breaks, nbreaks, params, &fit, FIT_ALLOC) != 0)
        return 0;
    int dip = 0;
    // The control values are tested, not points of the curve: a spline stays within the range of
    // its control values, so if all exceed 1e-8 the weight does so everywhere. The negated
    // comparison also catches NaN.
    for (uint32_t i = 0; i < fit.n; i++)
        dip |= !(fit.cps[i].x > 1e-8);
    nurbs_curve_free(&fit);
    return dip;
}

/* Fits every control-point row of the family; rows receive the curves. */
static int skin_fit_rows(const nurbs_curve *curves, uint32_t n, const tangent_break *breaks,
                         uint32_t nbreaks, const double *params, uint32_t fit_flags,
                         std::vector<nurbs_curve> *rows)
{
    uint32_t              N = curves[0].n;
    std::vector<nurbs_cp> run(n);
    for (uint32_t r = 0; r < N; r++) {
        if (check_abort())
            return -1;
        // Row r runs through control point r of every curve, which is why the family must be
        // compatible before this is called.
        for (uint32_t k = 0; k < n; k++)
            run[k] = curves[k].cps[r];
        nurbs_curve row;
        // The weights are examined only after a rational fit has failed; a row that fits costs
        // nothing extra.
        if (fit_curve_breaks(run.data(), n, breaks, nbreaks, params, &row, fit_flags) != 0)
            return (fit_flags & FIT_RATIONAL) && skin_weights_dip(run.data(), n, breaks, nbreaks, params)
                       ? SKIN_WEIGHTS_DIP
                       : -1;
        // Stored before the count is checked, so that the caller, which frees all of rows even on
        // failure, frees this one as well.
        rows->push_back(row);
        if (row.n != (*rows)[0].n)
            return -1;   /* the rows share their breaks and parameters: cannot happen */
    }
    return 0;
}

// Settles whether the family is rational, drops repeats, fills in missing breaks and parameters,
// fits one cubic per control-point index and copies those rows into the net. *out is assigned only
// after every row has been fitted. n is a local copy: the caller's own count still covers the
// repeats moved to the end, which it must still release.
int skin_curves_core(nurbs_curve *curves, uint32_t n, const tangent_break *breaks,
                     uint32_t nbreaks, nurbs_surf *out, const double *params, uint32_t flags)
{
    if (n < 2)
        return -1;
    for (uint32_t k = 0; k < n; k++)
        if (curves[k].flags & NURBS_RATIONAL)
            flags |= SKIN_RATIONAL;
    if (flags & SKIN_RATIONAL) {
        // The result may be ignored because SKIN_RATIONAL is already set: a curve that could not
        // be prepared is still fitted in homogeneous form.
        for (uint32_t k = 0; k < n; k++)
            (void)nurbs_rational_prep(&curves[k]);
        uint8_t f = 0;
        // Preparation can raise the order of single curves, so the family has to be made
        // compatible again before rows are read across it by index.
        int     rc = nurbs_make_compatible(curves, (int)n, &f);
        if (rc != 0)
            return rc;
    }
    // Must come before breaks and parameters are made, as both go by curve index. If curve 2 of
    // four is dropped, curve 3 moves to index 2 and would be paired with the parameter of the
    // curve that left.
    if (nurbs_curves_drop_repeats(curves, &n)) {
        breaks  = nullptr;
        nbreaks = 0;
        params  = nullptr;
    }
    // Tested again because a family of coinciding curves shrinks to one.
    if (n < 2)
        return -1;
    tangent_break *own_breaks = nullptr;
    double        *own_params = nullptr;
    // Breaks from the caller take precedence; the search for congruent neighbours runs only
    // without them and with this setting at 1.
    if (!breaks && settings_surf_choice(941) == 1) {
        if (skin_tangent_breaks(curves, n, &own_breaks, &nbreaks) != 0)
            return -1;
        breaks = own_breaks;
    }
    // Built from the family after the drop, since coinciding neighbours would add next to nothing
    // to the parameter and leave two sections at almost the same place.
    if (!params) {
        if (skin_params(curves, n, &own_params) != 0) {
            efree_any(own_breaks);
            return -1;
        }
        params = own_params;
    }
    std::vector<nurbs_curve> rows;
    int                      rc = -1;
    // Running out of memory in the vectors becomes an ordinary failure here, so the releases below
    // still happen.
    try {
        uint32_t fit_flags = FIT_ALLOC | ((flags & SKIN_RATIONAL) ? FIT_RATIONAL : 0);
        rc = skin_fit_rows(curves, n, breaks, nbreaks, params, fit_flags, &rows);
    } catch (const std::bad_alloc &) {
        rc = -1;
    }
    // Only arrays made in this function are released; breaks and params passed in remain the
    // caller's.
    efree_any(own_breaks);
    efree_any(own_params);
    if (rc == 0) {
        // The u direction takes order, knots and range from the first curve, the v direction from
        // a fitted row. Any row would do, as they share one knot vector.
        const nurbs_curve &c0 = curves[0], &last = rows.back();
        uint32_t           N = c0.n, M = last.n;
        nurbs_surf         s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, N, M, c0.order, 4);
        s.order_u = c0.order;
        s.order_v = 4;
        s.n_u     = N;
        s.n_v     = M;
        // A knot vector holds order + count values: a cubic with 6 control points has 10.
        memcpy(s.knots_u, c0.knots, ((size_t)c0.order + N) * sizeof(double));
        memcpy(s.knots_v, last.knots, ((size_t)4 + M) * sizeof(double));
        s.u_range[0] = c0.t0;
        s.u_range[1] = c0.t1;
        s.v_range[0] = last.t0;
        s.v_range[1] = last.t1;
        // Row r is column r of the net, and u runs fastest: with N = 5, row 2 and point 3 go to
        // index 3 * 5 + 2 = 17.
        for (uint32_t r = 0; r < N; r++)
            for (uint32_t j = 0; j < M; j++)
                s.net[(size_t)j * N + r] = rows[r].cps[j];
        if (flags & SKIN_RATIONAL)
            s.flags |= NURBS_RATIONAL;
        // Knot removal is optional, so its result does not decide whether the skin succeeds.
        if (flags & SKIN_REMOVE_KNOTS)
            (void)nurbs_surf_remove_knots(&s);
        *out = s;
    }
    // The net holds copies of the control points, so the rows can go on success as well as on
    // failure.
    for (nurbs_curve &c : rows)
        nurbs_curve_free(&c);
    return rc;
}

// Given breaks and parameters are passed on unchanged after the ordering, so with order_first
// their indices refer to the ordered sequence, not to the order in which the curves were passed.
int skin_curves(nurbs_curve *curves, uint32_t n, const tangent_break *breaks, uint32_t nbreaks,
                nurbs_surf *out, const double *params, uint32_t flags, uint32_t order_first)
{
    if (n < 2)
        return -1;
    if (order_first && skin_order_curves(curves, n) != 0)
        return -1;
    uint8_t f = 0;
    if (nurbs_make_compatible(curves, (int)n, &f) != 0)
        return -1;
    // The flag is taken over from the result of the compatibility step, so the core treats the
    // family as rational even if the caller did not ask for it.
    if (f & NURBS_RATIONAL)
        flags |= SKIN_RATIONAL;
    int rc = skin_curves_core(curves, n, breaks, nbreaks, out, params, flags);
    if (rc == 0)
        out->u_lines = out->v_lines = SKIN_DISP_LINES;
    return rc;
}

// Divides by the last entry: 0, 2, 5 becomes 0, 0.4, 1. The list must start at 0 and rise for the
// result to span 0 to 1. A last entry that is zero, negative or NaN leaves the list unchanged,
// which avoids a division by zero when all points coincide.
void params_normalise(uint32_t n, double *list)
{
    if (n == 0 || !(list[n - 1] > 0.0))
        return;
    double last = list[n - 1];
    for (uint32_t i = 0; i < n; i++)
        list[i] /= last;
}

// One list has to serve every line of the grid, so each step is the mean chord over all lines
// across. With 3 columns and 2 rows, chords of 1 and 3, then 4 and 2, give 0, 2, 5 and after
// normalising 0, 0.4, 1.
int grid_params(const nurbs_cp *grid, uint32_t ncols, uint32_t nrows, int direction,
                uint32_t flags, double **out)
{
    *out = nullptr;
    if (ncols == 0 || nrows == 0 || (direction != 1 && direction != 2))
        return -1;
    uint32_t along = direction == 1 ? ncols : nrows, across = direction == 1 ? nrows : ncols;
    int      plain = (flags & FIT_RATIONAL) && (flags & FIT_HOMOGENEOUS);
    auto     at = [&](uint32_t k, uint32_t o) {
        const nurbs_cp &p = direction == 1 ? grid[(size_t)o * ncols + k]
                                           : grid[(size_t)k * ncols + o];
        // A point of weight zero has no finite position to divide out, so it is measured by its
        // stored coordinates.
        double w = (plain && p.w != 0.0) ? p.w : 1.0;
        return vec3{p.x / w, p.y / w, p.z / w};
    };
    double *t = (double *)skin_alloc(along * sizeof(double));
    t[0]      = 0.0;
    for (uint32_t k = 1; k < along; k++) {
        double s = 0.0;
        for (uint32_t o = 0; o < across; o++) {
            vec3 a = at(k - 1, o), b = at(k, o);
            s += v3_dist(&a, &b);
        }
        t[k] = t[k - 1] + s / across;
    }
    params_normalise(along, t);
    *out = t;
    return 0;
}

// Works in two passes: each grid row is fitted along the columns, then skin_curves_core takes
// these curves as a family. They share U and col_breaks, so they need no compatibility step of
// their own first. V goes with the rows and is discarded by the core if it drops a repeated row.
int skin_grid(const nurbs_cp *grid, uint32_t ncols, uint32_t nrows, const double *U,
              const double *V, const tangent_break *col_breaks, uint32_t ncol_breaks,
              const tangent_break *row_breaks, uint32_t nrow_breaks, nurbs_surf *out,
              uint32_t flags)
{
    if (ncols < 2 || nrows < 2)
        return -1;
    double *own_u = nullptr, *own_v = nullptr;
    if (!U && grid_params(grid, ncols, nrows, 1, flags, &own_u) != 0)
        return -1;
    if (!V && grid_params(grid, ncols, nrows, 2, flags, &own_v) != 0) {
        efree_any(own_u);
        return -1;
    }
    std::vector<nurbs_curve> rows;
    int                      rc = 0;
    try {
        for (uint32_t r = 0; r < nrows && rc == 0; r++) {
            nurbs_curve row;
            rc = fit_curve_breaks(grid + (size_t)r * ncols, ncols, col_breaks, ncol_breaks,
                                  U ? U : own_u, &row, flags | FIT_ALLOC);
            if (rc == 0)
                rows.push_back(row);
        }
        // Only the two skin flags go on; the remaining bits concern the row fits above. The core
        // may reorder rows but keeps every record in the vector, so the loop below frees each of
        // them.
        if (rc == 0)
            rc = skin_curves_core(rows.data(), nrows, row_breaks, nrow_breaks, out, V ? V : own_v,
                                  flags & (SKIN_REMOVE_KNOTS | SKIN_RATIONAL));
    } catch (const std::bad_alloc &) {
        rc = -1;
    }
    if (rc == 0)
        out->u_lines = out->v_lines = SKIN_DISP_LINES;
    for (nurbs_curve &c : rows)
        nurbs_curve_free(&c);
    efree_any(own_u);
    efree_any(own_v);
    return rc;
}

/* ---- loft ---- */

int surf_loft(const nurbs_curve *curves, uint32_t m, const nurbs_cp *start_handles,
              const nurbs_cp *end_handles, nurbs_surf **out)
{
    *out = nullptr;
    if (m < 2)
        return -1;
    uint32_t n = curves[0].n, order = curves[0].order;
    int      rational = 0;
    for (uint32_t k = 0; k < m; k++) {
        // Only count and order are compared. The knots of curve 0 are used for the whole surface,
        // so the caller must make sure that the others have the same ones.
        if (curves[k].n != n || curves[k].order != order)
            return -1;
        rational |= (curves[k].flags & NURBS_RATIONAL) != 0;
    }
    uint32_t mv = m + 2;
    try {
        /* the input net: one column of m + 2 slots per control point,
        ** curve 0, start handle, curves 1 .. m-2, end handle, curve m-1;
        ** rational points (handles too) in homogeneous form */
        std::vector<nurbs_cp> cols((size_t)n * mv, nurbs_cp{0, 0, 0, 1});
        std::vector<nurbs_cp> hs, he;
        for (uint32_t i = 0; i < n; i++) {
            nurbs_cp *c = &cols[(size_t)i * mv];
            c[0]        = curves[0].cps[i];
            // Interior curves shift up by one to leave slot 1 for the start handle, and slot m
            // stays for the end handle. For m = 4 the column reads curve 0, handle, curve 1, curve
            // 2, handle, curve 3. The handle slots keep their zero points here, since the handles
            // are passed to the fit separately.
            for (uint32_t k = 1; k + 1 < m; k++)
                c[k + 1] = curves[k].cps[i];
            c[m + 1] = curves[m - 1].cps[i];
        }
        // A point (2, 0, 0) of weight 3 becomes (6, 0, 0) with weight 3. In a plain family the
        // weight is set to 1 first, so the products change nothing and stray weights have no
        // effect.
        auto homog = [rational](nurbs_cp *p, size_t count) {
            for (size_t j = 0; j < count; j++) {
                if (!rational)
                    p[j].w = 1.0;
                p[j].x *= p[j].w;
                p[j].y *= p[j].w;
                p[j].z *= p[j].w;
            }
        };
        homog(cols.data(), cols.size());
        if (start_handles) {
            // Handles are converted in a copy, as the caller's arrays are const. A missing row
            // reaches the fit as null, not as zero points.
            hs.assign(start_handles, start_handles + n);
            homog(hs.data(), n);
        }
        if (end_handles) {
            he.assign(end_handles, end_handles + n);
            homog(he.data(), n);
        }
        nurbs_surf *s = (nurbs_surf *)skin_alloc(sizeof(nurbs_surf));
        nurbs_surf_init(s);
        if (surf_rows_fit(cols.data(), n, mv, order - 1, s, curves[0].knots,
                          start_handles ? hs.data() : nullptr,
                          end_handles ? he.data() : nullptr) != 0) {
            efree_any(s);
            return -1;
        }
        if (rational) {
            // The fitted net still holds coordinates multiplied by their weights, so it is marked
            // as such before being converted back to plain points.
            s->state = NURBS_HOMOGENEOUS;
            if (nurbs_surf_dehomogenise(s) != 0) {
                nurbs_surf_free_rec(s);
                return -1;
            }
            s->flags |= NURBS_RATIONAL;
        }
        *out = s;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}
