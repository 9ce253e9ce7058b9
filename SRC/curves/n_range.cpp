/*
** n_range.cpp -- records cut down or extended to the range their object
** shows.
**
** 1. Cuts are exact: a bound is never snapped to a nearby knot, so the cut
**    record evaluates like its object over the whole cut.
** 2. An extension carries the polynomial of the end span on, rational
**    records in homogeneous form: the record's own part keeps its shape and
**    its parameters, and beyond the end it gives what evaluating the old
**    record there gives. The old end stays as a knot of multiplicity
**    degree (the joint is a knot, not a corner).
** 3. A surface is extended row by row (column by column): all rows share
**    one knot vector, so they all come out on one knot vector again.
*/
#include "curves/n_range.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_edge.h"
#include "curves/n_map.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/surf.h"
#include "surfaces/surf_join.h"

/* Bounds closer than this (at the range's size) are taken as equal. */
static double nurbs_range_eps(double lo, double hi)
{
    return nurbs_knot_tol(lo, hi, 1e-8);
}

/* The blossom of the polynomial on span J of order k at the arguments
** a[0 .. k-2] (de Boor's triangle with a new argument on every level). */
static nurbs_cp nurbs_range_blossom(const nurbs_cp *P, const double *U, int k, int J,
                                    const double *a)
{
    int      p = k - 1;
    nurbs_cp d[NURBS_MAX_ORDER];
    for (int i = 0; i <= p; i++)
        d[i] = P[J - p + i];
    for (int r = 1; r <= p; r++) {
        for (int i = p; i >= r; i--) {
            int    idx = J - p + i;
            double al  = (a[r - 1] - U[idx]) / (U[idx + p + 1 - r] - U[idx]);
            d[i].x = (1.0 - al) * d[i - 1].x + al * d[i].x;
            d[i].y = (1.0 - al) * d[i - 1].y + al * d[i].y;
            d[i].z = (1.0 - al) * d[i - 1].z + al * d[i].z;
            d[i].w = (1.0 - al) * d[i - 1].w + al * d[i].w;
        }
    }
    return d[p];
}

/* Invariant 2 on a homogeneous (or polynomial) polygon P of n points on
** knots U, clamped at the end extended: new arrays of n + k - 1 points
** and n + 2k - 1 knots. */
static void nurbs_range_extend_arrays(const nurbs_cp *P, const double *U, int n, int k, int end,
                                      double len, nurbs_cp **Q_out, double **V_out)
{
    int       p = k - 1;
    auto     *Q = (nurbs_cp *)emalloc((uint32_t)((n + p) * sizeof(nurbs_cp)));
    auto     *V = (double *)emalloc((uint32_t)((n + p + k) * sizeof(double)));
    double    a[NURBS_MAX_ORDER];
    if (end == 1) {
        double b = U[n], e = b + len;
        memcpy(Q, P, (size_t)n * sizeof(nurbs_cp));
        for (int m = 1; m <= p; m++) {
            for (int j = 0; j < p; j++)
                a[j] = j < p - m ? b : e;
            Q[n - 1 + m] = nurbs_range_blossom(P, U, k, n - 1, a);
        }
        memcpy(V, U, (size_t)(n + p) * sizeof(double));
        for (int j = 0; j < k; j++)
            V[n + p + j] = e;
    } else {
        double b = U[p], e = b - len;
        for (int m = 1; m <= p; m++) {
            for (int j = 0; j < p; j++)
                a[j] = j < p - m ? b : e;
            Q[p - m] = nurbs_range_blossom(P, U, k, p, a);
        }
        memcpy(Q + p, P, (size_t)n * sizeof(nurbs_cp));
        for (int j = 0; j < k; j++)
            V[j] = e;
        memcpy(V + k, U + 1, (size_t)(n + p) * sizeof(double));
    }
    *Q_out = Q;
    *V_out = V;
}

/* 1 when the end (0 start, 1 end) of n points on U of order k is clamped
** and its end span is not empty. */
static int nurbs_range_end_clamped(const double *U, int n, int k, int end)
{
    if (n < k || k < 2)
        return 0;
    int i0 = end ? n : 0;
    for (int j = 1; j < k; j++)
        if (U[i0 + j] != U[i0])
            return 0;
    return end ? U[n - 1] < U[n] : U[k - 1] < U[k];
}

/* Extends the curve at end by len (invariant 2); -1 with the curve
** unchanged for a length not above the parameter tolerance, an end that
** is not clamped or weights that would not stay positive. */
static int nurbs_range_extend_curve(nurbs_curve *c, int end, double len)
{
    int n = (int)c->n, k = (int)c->order;
    if (!(len > nurbs_knot_tol(c->knots[k - 1], c->knots[n], surf_param_tol)) ||
        !nurbs_range_end_clamped(c->knots, n, k, end))
        return -1;
    int homog = (c->flags & NURBS_RATIONAL) && !(c->state & NURBS_HOMOGENEOUS);
    if (homog)
        nurbs_homogenise(c);
    nurbs_cp *Q;
    double   *V;
    nurbs_range_extend_arrays(c->cps, c->knots, n, k, end, len, &Q, &V);
    if (c->flags & NURBS_RATIONAL) {
        /* weights carried on may fall to zero and below: the record would
        ** run through a pole, so its natural end is kept */
        for (int i = 0; i < n + k - 1; i++)
            if (!(Q[i].w > 1e-8)) {
                efree_any(Q);
                efree_any(V);
                if (homog)
                    nurbs_dehomogenise(c);
                return -1;
            }
    }
    efree_any(c->cps);
    efree_any(c->knots);
    c->cps   = Q;
    c->knots = V;
    c->n     = (uint32_t)(n + k - 1);
    if (end)
        c->t1 = V[c->n];
    else
        c->t0 = V[k - 1];
    if (homog)
        nurbs_dehomogenise(c);
    return 0;
}

/* The curve becomes the part after (side 1) or before (side 0) t; a failed
** cut leaves it as it was (invariant 1). */
static void nurbs_range_cut_curve(nurbs_curve *c, double t, int side)
{
    nurbs_curve part;
    nurbs_curve_init(&part);
    /* the part cut away is never built */
    if (nurbs_curve_split(t, c, side ? nullptr : &part, side ? &part : nullptr, 0.0) != 0)
        return;
    nurbs_curve_free(c);
    *c = part;
}

/* First index of the value t in the sorted knots K[from .. nk), nk if none. */
static int nurbs_range_first(const double *K, int from, int nk, double t)
{
    while (from < nk && K[from] != t)
        from++;
    return from;
}

/* A polynomial curve cut at lo and at hi by one refinement that puts in
** the knots of both cuts, the part between kept. It gives the cut at lo
** followed by the cut at hi bit for bit where the two insertions read no
** point or knot the other writes. 0 done; 1 nothing changed, the cuts one
** by one decide. */
static int nurbs_range_cut_both(nurbs_curve *c, double lo, double hi)
{
    int k = (int)c->order, n = (int)c->n, p = k - 1;
    /* spans p .. n - 1: too few for two cuts that far apart */
    if ((c->flags & NURBS_RATIONAL) || k < 2 || n < 3 * k || k > NURBS_MAX_ORDER)
        return 1;
    const double *U = c->knots;
    if (!(lo - U[p] > 0.0 && U[n] - hi > 0.0 && lo < hi))
        return 1;
    /* the span of hi (before its copies) at least twice the order past
    ** that of lo: neither insertion reads what the other writes */
    int a0 = nurbs_find_span(n - 1, p, lo, U), a1 = nurbs_find_span(n - 1, p, hi, U);
    if (a1 < a0 + 2 * k)
        return 1;
    int s0 = 0, s1 = 0;
    nurbs_knot_mult_at(&s0, a0, k, lo, U, n + k);
    nurbs_knot_mult_at(&s1, a1, k, hi, U, n + k);
    int r0 = std::max(k - s0, 0), r1 = std::max(k - s1, 0);
    if (a1 - s1 < a0 + 2 * k || r0 + r1 == 0)
        return 1;
    double X[2 * NURBS_MAX_ORDER];
    std::fill(X, X + r0, lo);
    std::fill(X + r0, X + r0 + r1, hi);
    nurbs_cp *Q = nullptr;
    double   *V = nullptr;
    if (nurbs_refine(c->cps, n - 1, U, n + p, X, r0 + r1 - 1, p, &Q, &V, 0.0) != 0)
        return 1;
    /* the pieces as the splits take them: from the first copy of lo, up
    ** to the first copy of hi, each cut refused as they refuse it */
    int n2 = n + r0 + r1, nk = k + n2;
    int k0 = nurbs_range_first(V, 0, nk, lo);
    int k1 = nurbs_range_first(V, k0, nk, hi);
    if (k0 + k > nk - r1 || V[k0 + k - 1] != lo || k0 < 1 || k0 >= n + r0 || k1 + k > nk ||
        V[k1 + k - 1] != hi || k1 - k0 < 1 || k1 >= n2) {
        efree_any(Q);
        efree_any(V);
        return 1;
    }
    int np = k1 - k0;
    memmove(V, V + k0, (size_t)(np + k) * sizeof(double));
    memmove(Q, Q + k0, (size_t)np * sizeof(nurbs_cp));
    nurbs_curve_free(c);
    c->knots = V;
    c->cps = Q;
    c->n = (uint32_t)np;
    c->t0 = V[k - 1];
    c->t1 = V[np];
    return 0;
}

int nurbs_curve_fit_range(curve_obj *obj, nurbs_curve *curve, int extend)
{
    double c[2], a[2];
    if (curve_param_range(obj, c) != 0 || curve_natural_range(obj, a) != 0)
        return -1;
    if (obj->kind == CURVE_SPLINE) {
        double v[4] = {c[0], c[1], a[0], a[1]};
        if (nurbs_curve_map_params(obj, curve, v, 4) != 0)
            return -1;
        c[0] = v[0], c[1] = v[1], a[0] = v[2], a[1] = v[3];
    }
    curve->t0  = a[0];
    curve->t1  = a[1];
    double eps = nurbs_range_eps(a[0], a[1]);
    if (a[0] < c[0] - eps && a[1] > c[1] + eps && nurbs_range_cut_both(curve, c[0], c[1]) == 0)
        return 0;
    if (a[0] < c[0] - eps)
        nurbs_range_cut_curve(curve, c[0], 1);
    else if (extend && a[0] > c[0] + eps)
        (void)nurbs_range_extend_curve(curve, 0, a[0] - c[0]);
    if (a[1] > c[1] + eps)
        nurbs_range_cut_curve(curve, c[1], 0);
    else if (extend && a[1] < c[1] - eps)
        (void)nurbs_range_extend_curve(curve, 1, c[1] - a[1]);
    return 0;
}

int surf_range_differs(const double range[4], const double corners[4])
{
    for (int i = 0; i < 4; i++)
        if (range[i] != corners[i])
            return 1;
    return 0;
}

int nurbs_surf_join_at_edge(nurbs_surf *pieces, const uint32_t *codes, nurbs_surf *out,
                            int flags)
{
    /* the join runs across the joint in u from the first surface on, along
    ** it in v as the first's edge runs */
    int rc = nurbs_surf_join(pieces, codes, out, flags);
    if (rc != 0)
        return rc;
    if (codes[0] == 1 || codes[0] == 4)
        nurbs_surf_reverse_dir(out, 1);
    if (codes[0] == 4 || codes[0] == 8)
        nurbs_surf_transpose(out);
    return rc;
}

void nurbs_surf_range_from_knots(nurbs_surf *surf)
{
    surf->u_range[0] = surf->knots_u[surf->order_u - 1];
    surf->u_range[1] = surf->knots_u[surf->n_u];
    surf->v_range[0] = surf->knots_v[surf->order_v - 1];
    surf->v_range[1] = surf->knots_v[surf->n_v];
}

/* The surface becomes its part after (side 1) or before (side 0) t in dir
** (0 u, 1 v); a failed cut leaves it as it was. */
static void nurbs_range_cut_surf(nurbs_surf *s, double t, int dir, int side)
{
    nurbs_surf part;
    nurbs_surf_init(&part);
    /* the part cut away is never built */
    if (nurbs_surf_split(t, dir, s, side ? nullptr : &part, side ? &part : nullptr, 0.0) != 0)
        return;
    nurbs_surf_free(s);
    *s = part;
}

/* Spans of the record in dir (0 u, 1 v): distinct knot intervals. */
static uint32_t nurbs_range_span_count(const nurbs_surf *s, int dir)
{
    const double *U = dir ? s->knots_v : s->knots_u;
    uint32_t      k = dir ? s->order_v : s->order_u, n = dir ? s->n_v : s->n_u, m = 0;
    for (uint32_t i = k - 1; i < n; i++)
        m += U[i] < U[i + 1];
    return m;
}

/* A grid's record extended beyond its nodes has a span more on that side
** than the grid has patches: the copy that maps node parameters loses it,
** so that span i of the grid is span i of the copy again. */
static void nurbs_range_grid_spans(surf_obj *obj, const double range[4], const double corners[4],
                                   nurbs_surf *map)
{
    for (int dir = 0; dir < 2; dir++) {
        uint32_t entries = 0;
        surf_span_count(obj, 1, dir ? 2 : 1, &entries);
        if (entries < 2)
            continue;
        uint32_t have = nurbs_range_span_count(map, dir);
        uint32_t extra = have - std::min(have, entries - 1);
        int      lo = range[dir] < corners[dir], hi = range[dir + 2] > corners[dir + 2];
        const double *U = dir ? map->knots_v : map->knots_u;
        uint32_t      k = dir ? map->order_v : map->order_u, n = dir ? map->n_v : map->n_u;
        /* the one extra span is on the side that was passed, the low one
        ** when both were */
        if (extra >= 1 && (lo || extra == 2)) {
            uint32_t i = k - 1;
            while (i < n && U[i + 1] == U[k - 1])
                i++;
            nurbs_range_cut_surf(map, U[i + 1], dir, 1);
        }
        if (extra == 2 || (extra == 1 && !lo && hi)) {
            U = dir ? map->knots_v : map->knots_u;
            n = dir ? map->n_v : map->n_u;
            uint32_t i = n;
            while (i > k - 1 && U[i - 1] == U[n])
                i--;
            nurbs_range_cut_surf(map, U[i - 1], dir, 0);
        }
    }
}

int nurbs_surf_trim_to_range(surf_obj *obj, const double range[4], const double corners[4],
                             nurbs_surf *surf)
{
    int        grid = surf_kind(obj) == SURF_GRID;
    nurbs_surf map;
    if (grid) {
        nurbs_surf_copy(&map, surf);
        nurbs_range_grid_spans(obj, range, corners, &map);
    }
    /* 1e-8 at the size of each direction's range */
    double eps[4];
    eps[0] = eps[2] = nurbs_range_eps(corners[0], corners[2]);
    eps[1] = eps[3] = nurbs_range_eps(corners[1], corners[3]);
    int mark = range[3] > corners[3] + eps[3] || range[2] > corners[2] + eps[2] ||
               corners[0] > range[0] + eps[0] || corners[1] > range[1] + eps[1];
    /* u min, v min, v max, u max: the bound's index, its direction, the
    ** part kept, and which way "inside" lies */
    static const struct {
        int i, dir, side, sign;
    } order[4] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {3, 1, 0, -1}, {2, 0, 0, -1}};
    for (const auto &o : order) {
        if (!((range[o.i] - corners[o.i]) * o.sign > eps[o.i]))
            continue;
        double t = range[o.i];
        if (grid && nurbs_surf_map_param(obj, &map, t, o.dir, &t) != 0)
            continue;
        nurbs_range_cut_surf(surf, t, o.dir, o.side);
    }
    surf->attr_d[0] = (uint32_t)mark;
    if (grid)
        nurbs_surf_free(&map);
    return 0;
}

struct nurbs_range_ext_arg {
    int    end;
    double len;
};

static int nurbs_range_extend_line(nurbs_curve *line, const void *arg)
{
    const auto *a = (const nurbs_range_ext_arg *)arg;
    return nurbs_range_extend_curve(line, a->end, a->len);
}

/* Every row (dir 0) or column (dir 1) extended at end by len (invariant 3). */
static int nurbs_range_extend_surf(nurbs_surf *s, int dir, int end, double len)
{
    nurbs_range_ext_arg a = {end, len};
    return nurbs_surf_rebuild_dir(s, dir, 0, nurbs_range_extend_line, &a);
}

int nurbs_surf_extend_to_range(uint32_t entity, nurbs_surf *surf)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_at(&obj, entity) != 0 || surf_open(&obj) != 0)
        return -1;
    double range[4], corners[4];
    surf_param_range(&obj, range);
    surf_corner_params(&obj, corners);
    if (range[0] >= corners[0] && range[1] >= corners[1] && range[2] <= corners[2] &&
        range[3] <= corners[3]) {
        surf_close(&obj);
        return 0;
    }
    uint16_t keep = surf->attr_w[2];
    nurbs_surf_range_from_knots(surf);
    if (surf_kind(&obj) == SURF_GRID) {
        /* node counts are not the record's parameters: bounds and corners
        ** are carried over span by span */
        nurbs_surf map;
        nurbs_surf_copy(&map, surf);
        for (int i = 0; i < 4; i++) {
            (void)nurbs_surf_map_param(&obj, &map, range[i], i & 1, &range[i]);
            (void)nurbs_surf_map_param(&obj, &map, corners[i], i & 1, &corners[i]);
        }
        nurbs_surf_free(&map);
    } else {
        (void)nurbs_surf_reparam(surf, 0, corners[0], corners[2]);
        (void)nurbs_surf_reparam(surf, 1, corners[1], corners[3]);
    }
    /* u min, u max, v min, v max: each extension leaves the next side's
    ** corner where it was (the own part keeps its parameters) */
    static const struct {
        int i, dir, end, sign;
    } side[4] = {{0, 0, 0, -1}, {2, 0, 1, 1}, {1, 1, 0, -1}, {3, 1, 1, 1}};
    for (const auto &sd : side) {
        double d = (range[sd.i] - corners[sd.i]) * sd.sign;
        if (d > 0)
            (void)nurbs_range_extend_surf(surf, sd.dir, sd.end, d);
    }
    surf->attr_w[2] = keep;
    surf_close(&obj);
    return 0;
}
