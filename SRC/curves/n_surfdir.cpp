/*
** n_surfdir.cpp -- per-direction surface operations and the knot averaging
** of surface sets.
**
** Invariants:
** 1. A direction is rebuilt from its lines into a new net and one new
**    knot vector; the surface's arrays are replaced only after the last
**    line, so an Esc or a failing line leaves it whole.
** 2. Every line operation decides from the knot values alone, so all lines
**    come out with one knot vector; a line that does not is a failure, not
**    a surface whose rows disagree.
** 3. The set averaging runs on copies of the surfaces and installs them
**    all at the end.
*/
#include "curves/n_surfdir.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_join.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/size_ary.h"

// Changes a surface one parameter direction at a time and brings sets of surfaces onto common
// knots. Cleaning, refining and elevating are small callbacks handed to nurbs_surf_rebuild_dir,
// which takes out each row or column as a curve, runs the callback on it and gathers the results
// in a new net. The set averaging builds on these in a fixed order: raise the orders, map to [0,
// 1], clean, collect and group the knots through one row per surface, then insert into each
// surface the values it lacks. The later steps rely on the earlier ones, since knots are only
// comparable at equal order and range.
void nurbs_net_put_curve(const nurbs_curve *curve, uint32_t i, int dir, uint32_t stride,
                         nurbs_cp *net)
{
    // With stride 5, row 2 fills entries 10, 11, 12 and so on, while column 2 fills 2, 7, 12 and
    // so on.
    size_t first = dir == 0 ? (size_t)stride * i : i;
    size_t step  = dir == 0 ? 1 : stride;
    for (uint32_t k = 0; k < curve->n; k++)
        net[first + k * step] = curve->cps[k];
}

double nurbs_unit_merge_tol(double L)
{
    // L = 50 gives 0.00002, which is 0.001 once scaled back to the length; L = 0.2 is held at 1
    // and gives 0.001.
    return 0.001 / std::max(L, 1.0);
}

/* The fields of one direction. */
struct nurbs_dir_ref {
    uint32_t *order, *n;
    double   *range;
    double  **knots;
};

// The result points into the surface record, so a write through it changes the surface itself.
static nurbs_dir_ref nurbs_dir_of(nurbs_surf *s, int dir)
{
    if (dir == 0)
        return {&s->order_u, &s->n_u, s->u_range, &s->knots_u};
    return {&s->order_v, &s->n_v, s->v_range, &s->knots_v};
}

/* Invariants 1 and 2. */
int nurbs_surf_rebuild_dir(nurbs_surf *s, int dir, int poll, nurbs_line_op op,
                                  const void *arg)
{
    if (dir != 0 && dir != 1)
        return -1;
    uint32_t    lines = dir == 0 ? s->n_v : s->n_u;
    nurbs_cp   *net   = nullptr;
    nurbs_curve line, first;
    nurbs_curve_init(&line);
    nurbs_curve_init(&first);
    // A surface without lines has no first line to take the new knots from, so it fails here.
    int rc = lines > 0 ? 0 : -1;
    for (uint32_t i = 0; i < lines && rc == 0; i++) {
        nurbs_curve_free(&line);
        if ((poll && check_abort()) || nurbs_surf_row_curve(s, i, dir, &line) != 0 ||
            op(&line, arg) != 0) {
            rc = -1;
            break;
        }
        // The point count after op is known only once the first line has gone through it, so the
        // net is allocated here and not before the loop. The knots are duplicated because line is
        // freed at the start of the next round.
        if (i == 0) {
            first = line;   /* the header and knots of every line */
            first.cps = nullptr;
            first.knots = (double *)emalloc((uint32_t)(((size_t)line.order + line.n) * sizeof(double)));
            memcpy(first.knots, line.knots, ((size_t)line.order + line.n) * sizeof(double));
            net = (nurbs_cp *)emalloc((uint32_t)((size_t)lines * line.n * sizeof(nurbs_cp)));
        } else if (line.n != first.n || line.order != first.order ||
                   memcmp(line.knots, first.knots,
                          ((size_t)line.order + line.n) * sizeof(double)) != 0) {
            // The knots are compared bit for bit, without a tolerance: one shared vector must
            // describe every line exactly.
            rc = -1;
            break;
        }
        // The stride is the row length of the new net. Rows take the new count; columns keep n_u,
        // as only their length changes. With n_u = 7 and n_v growing from 5 to 7, column 2 goes to
        // entries 2, 9, 16 and so on.
        nurbs_net_put_curve(&line, i, dir, dir == 0 ? first.n : s->n_u, net);
    }
    nurbs_curve_free(&line);
    if (rc != 0) {
        efree_any(net);
        nurbs_curve_free(&first);
        return -1;
    }
    nurbs_dir_ref d = nurbs_dir_of(s, dir);
    // Nothing can fail from here on, so the old arrays may go; the new ones pass to the surface
    // without a copy.
    efree_any(s->net);
    efree_any(*d.knots);
    s->net     = net;
    *d.knots   = first.knots;
    *d.n       = first.n;
    *d.order   = first.order;
    d.range[0] = first.t0;
    d.range[1] = first.t1;
    return 0;
}

static int nurbs_line_clean(nurbs_curve *line, const void *arg)
{
    knot_avg_clean(line, *(const double *)arg);
    return 0;
}

int nurbs_surf_clean_dir(nurbs_surf *surf, int dir, double tol)
{
    return nurbs_surf_rebuild_dir(surf, dir, 1, nurbs_line_clean, &tol);
}

struct nurbs_refine_arg {
    const double *values;
    int           count;
};

// Tolerance 0 keeps the refinement from snapping a value to a nearby knot, so the values go in
// exactly as given. They must be ascending and lie strictly inside the knot range, or the line is
// refused.
static int nurbs_line_refine(nurbs_curve *line, const void *arg)
{
    const nurbs_refine_arg *a = (const nurbs_refine_arg *)arg;
    return nurbs_curve_refine(line, a->values, a->count, 0);
}

int nurbs_surf_refine_dir(const double *values, int count, nurbs_surf *surf, int dir)
{
    if (count < 1)
        return 0;
    nurbs_refine_arg a = {values, count};
    return nurbs_surf_rebuild_dir(surf, dir, 1, nurbs_line_refine, &a);
}

static int nurbs_line_elevate(nurbs_curve *line, const void *arg)
{
    return nurbs_elevate(line, *(const int *)arg);
}

int nurbs_surf_elevate_dir(nurbs_surf *surf, int k, int dir)
{
    return nurbs_surf_rebuild_dir(surf, dir, 0, nurbs_line_elevate, &k);
}

// Only the surface of lower order changes: orders 3 and 4 raise the first by 1.
int nurbs_surf_match_orders(nurbs_surf *a, nurbs_surf *b, int dir_a, int dir_b)
{
    int oa = (int)(dir_a ? a->order_v : a->order_u), ob = (int)(dir_b ? b->order_v : b->order_u);
    if (oa < ob)
        return nurbs_surf_elevate_dir(a, ob - oa, dir_a ? 1 : 0);
    if (ob < oa)
        return nurbs_surf_elevate_dir(b, oa - ob, dir_b ? 1 : 0);
    return 0;
}

// Works in place on the knots and range; the net is not passed on, so no rebuild is needed.
int nurbs_surf_reparam(nurbs_surf *surf, int dir, double a, double b)
{
    nurbs_dir_ref d = nurbs_dir_of(surf, dir ? 1 : 0);
    return knot_reparam(*d.knots, (int)*d.order, (int)*d.n, &d.range[0], &d.range[1], a, b);
}

int nurbs_surf_max_row_arclen(const nurbs_surf *surf, double *out, int dir)
{
    // Starting from the smallest positive double keeps the result above zero even when no line
    // could be measured. Lines that cannot be taken out are skipped.
    double   best  = DBL_MIN;
    uint32_t lines = dir == 0 ? surf->n_v : surf->n_u;
    for (uint32_t i = 0; i < lines; i++) {
        nurbs_curve line;
        double      len = 0;
        if (nurbs_surf_row_curve(surf, i, dir ? 1 : 0, &line) != 0)
            continue;
        nurbs_max_arclen(&line, 1, &len);
        best = std::max(best, len);
        nurbs_curve_free(&line);
    }
    *out = best;
    return 0;
}

static int surfs_dir_order(const nurbs_surf *s, uint32_t dir)
{
    return (int)(dir ? s->order_v : s->order_u);
}

// Raises in place, one surface after the other, so a failure leaves the earlier ones already
// raised. knot_avg_surfs_work can accept that because it runs on copies.
int knot_avg_surfs_raise_orders(nurbs_surf *surfs, const uint32_t *dirs, int n)
{
    int top = 0;
    for (int i = 0; i < n; i++)
        top = std::max(top, surfs_dir_order(&surfs[i], dirs[i]));
    for (int i = 0; i < n; i++)
        if (nurbs_surf_elevate_dir(&surfs[i], top - surfs_dir_order(&surfs[i], dirs[i]),
                                   dirs[i] ? 1 : 0) != 0)
            return -1;
    return 0;
}

static nurbs_surf *surfs_copy(const nurbs_surf *surfs, int n)
{
    nurbs_surf *w = (nurbs_surf *)emalloc((uint32_t)((size_t)n * sizeof(nurbs_surf)));
    for (int i = 0; i < n; i++) {
        nurbs_surf_copy(&w[i], &surfs[i]);
        // nurbs_surf_copy leaves the state at 0, which would pass a homogeneous net off as a plain
        // one.
        w[i].state = surfs[i].state;   /* the points are read as they are held */
    }
    return w;
}

static void surfs_free(nurbs_surf *w, int n)
{
    for (int i = 0; i < n; i++)
        nurbs_surf_free(&w[i]);
    efree(w);
}

static void surfs_install(nurbs_surf *surfs, nurbs_surf *w, int n)
{
    for (int i = 0; i < n; i++) {
        nurbs_surf_free(&surfs[i]);
        // The record takes over the arrays of the copy, so afterwards only the block of records is
        // freed, not what they point to.
        surfs[i] = w[i];
    }
    efree(w);
}

/* The averaging on the work set w (invariant 3). */
static int knot_avg_surfs_work(nurbs_surf *w, const uint32_t *dirs, int n, double tol)
{
    if (knot_avg_surfs_raise_orders(w, dirs, n) != 0)
        return -1;
    for (int i = 0; i < n; i++) {
        int d = dirs[i] ? 1 : 0;
        // The merge tolerance is measured on [0, 1], so the mapping has to come before the
        // cleaning.
        if (nurbs_surf_reparam(&w[i], d, 0, 1) != 0 || nurbs_surf_clean_dir(&w[i], d, tol) != 0)
            return -1;
    }
    /* one row per surface whose knots are the surface's own, so that the
    ** values written into the row land in the surface */
    std::vector<nurbs_curve> rows((size_t)n);
    size_ary                 a;
    if (sary_init(&a, sizeof(knot_avg_rec), 100, 50) != 0)
        return -1;
    int      rc    = 0;
    uint32_t count = 0;
    for (int i = 0; i < n; i++) {
        int d = dirs[i] ? 1 : 0;
        // Every row is initialised and given its surface's knots even after a failure, so that the
        // clean-up loop below can treat all rows alike.
        nurbs_curve_init(&rows[(size_t)i]);
        if (rc == 0 && nurbs_surf_row_curve(&w[i], 0, d, &rows[(size_t)i]) != 0)
            rc = -1;
        efree_any(rows[(size_t)i].knots);
        rows[(size_t)i].knots = d ? w[i].knots_v : w[i].knots_u;
    }
    if (rc == 0)
        rc = knot_avg_reserve(&a, rows.data(), n);
    for (int i = 0; i < n && rc == 0; i++)
        rc = knot_avg_collect(&rows[(size_t)i], (uint32_t)i, &a, &count) != 0 ? -1 : 0;
    knot_avg_rec *rec = (knot_avg_rec *)a.data;
    if (rc == 0 && count > 0) {
        knot_avg_sort(rec, count);
        if (knot_avg_group(rec, count, tol) != 0 || knot_avg_apply(rec, count) != 0)
            rc = -1;
    }
    if (rc == 0 && count > 0) {
        double       *vals  = (double *)emalloc((knot_avg_insert_room(rec, count) + 1) * sizeof(double));
        uint32_t      heads = 0;
        knot_avg_rec *head  = knot_avg_group_heads(rec, count, &heads);
        for (int i = 0; i < n && rc == 0; i++) {
            uint32_t got = 0;
            // The missing values are worked out before the refinement, which frees the surface's
            // old knots and leaves the row's pointer to them dangling. A surface that lacks
            // nothing gets a count of 0 and stays as it is.
            if (knot_avg_curve_inserts(&rows[(size_t)i], head, heads, vals, &got) != 0 ||
                nurbs_surf_refine_dir(vals, (int)got, &w[i], dirs[i] ? 1 : 0) != 0)
                rc = -1;
        }
        efree(head);
        efree(vals);
    }
    for (nurbs_curve &r : rows) {
        // Cleared first so that freeing the row releases only its points; the knots belong to the
        // surface.
        r.knots = nullptr;   /* the surface's */
        nurbs_curve_free(&r);
    }
    sary_free(&a, 1);
    return rc;
}

int knot_avg_surfs(nurbs_surf *surfs, const uint32_t *dirs, int n, double length)
{
    if (n < 1)
        return 0;
    nurbs_surf *w  = surfs_copy(surfs, n);
    int         rc = knot_avg_surfs_work(w, dirs, n, nurbs_unit_merge_tol(length));
    if (rc != 0) {
        surfs_free(w, n);
        return rc;
    }
    surfs_install(surfs, w, n);
    return 0;
}

// Both passes run on the same copies, so a failure or Esc in v also discards the finished u pass.
// Each direction has its own tolerance, taken from its own length.
int knot_avg_surfs_uv(nurbs_surf *surfs, int n, double length_u, double length_v)
{
    if (n < 1)
        return 0;
    std::vector<uint32_t> dirs((size_t)n, 0);
    nurbs_surf           *w  = surfs_copy(surfs, n);
    int                   rc = knot_avg_surfs_work(w, dirs.data(), n, nurbs_unit_merge_tol(length_u));
    if (rc == 0) {
        std::fill(dirs.begin(), dirs.end(), 1u);
        rc = knot_avg_surfs_work(w, dirs.data(), n, nurbs_unit_merge_tol(length_v));
    }
    if (rc != 0) {
        surfs_free(w, n);
        return rc;
    }
    surfs_install(surfs, w, n);
    return 0;
}
