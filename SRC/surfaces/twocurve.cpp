/*
** twocurve.cpp -- the surfaces between two boundaries.
**
** 1. Both boundaries arrive as pairs on one order and one knot vector: two
**    edges by the pair compatibility, an edge and a free curve by
**    surf2c_match_pair_curve, which also gives the curve a second polygon
**    continuing the edge's handles. Everything after that reads the first
**    pair's count for both, so boundaries that could not be brought onto
**    one structure are refused, never read past.
** 2. Handles are control points: P + (P - Q) d / |P - Q| leaves the edge P
**    along its own surface's direction across the edge, away from it, at
**    d; it keeps P's weight. A spacing below 1e-8 counts as 1, so a row
**    that coincides with its edge keeps its handles at the edge.
** 3. Blend nets are held column by column (v fastest) and stored so.
** 4. The entries consume their inputs whatever the outcome; a surface is
**    stored only whole, and nothing when the form or the refinement is
**    left with Esc.
*/
#include "surfaces/twocurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "curves/knot_util.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "curves/n_surfdir.h"
#include "curves/knot_avg.h"
#include "display/math_consts.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ruled.h"
#include "surfaces/twocurve_nurbs.h"

/* Form field records. */
constexpr uint32_t S2C_F_TITLE = 598, S2C_F_METHOD = 599, S2C_F_ANGLE = 600, S2C_F_WEIGHTS = 610,
                   S2C_F_W1 = 601, S2C_F_W2 = 602;
constexpr int S2C_FIELD_METHOD = 1, S2C_FIELD_ANGLE = 2;
/* Messages. */
constexpr int S2C_SAME_BOUNDARY = 835, S2C_GAP_WARNING = 892;
constexpr int S2C_NO_SURFACE = 3441, S2C_NOT_COMPATIBLE = 3442;
/* Form choices: their own numbering against SURF2C_METHOD. */
constexpr int8_t S2C_CHOICE_HANDLE = 0, S2C_CHOICE_INTERP = 1, S2C_CHOICE_RULED = 2;
/* The largest weight factor (300 percent) and the gap ratio of uneven
** boundaries. */
constexpr double S2C_MAX_FACTOR = 3.0, S2C_GAP_RATIO = 3.5;
constexpr int    S2C_INTERP_ROWS = 7;

/* The form's values live for the whole run; the choice is preset before
** every form, the texts keep the last entries. */
static int8_t s2c_choice = -1;
static char   s2c_angle[7], s2c_w1[8], s2c_w2[8];
/* The boundaries the refresh callback tests: two pairs (source 0) or a
** pair and a curve (source 1). */
static const nurbs_curve_pair *s2c_cur_pairs;
static const nurbs_curve      *s2c_cur_curve;
static int                     s2c_source;

static double s2c_factor(double w)
{
    return std::min(w / 100.0, S2C_MAX_FACTOR);
}

/* Invariant 2: the handle at distance d from P along P - Q. */
static nurbs_cp s2c_handle(const nurbs_cp &P, const nurbs_cp &Q, double d)
{
    double e = nurbs_pt_dist(&P, &Q);
    if (e < tol_zero)
        e = 1.0;
    double f = d / e;
    return nurbs_cp{P.x + (P.x - Q.x) * f, P.y + (P.y - Q.y) * f, P.z + (P.z - Q.z) * f, P.w};
}

static vec3 s2c_xyz(const nurbs_cp &p)
{
    return vec3{p.x, p.y, p.z};
}

static void s2c_pairs_free(nurbs_curve_pair *pairs)
{
    nurbs_curve_pair_free(&pairs[0]);
    nurbs_curve_pair_free(&pairs[1]);
}

/* Invariant 1: one order, count and knot vector. */
static int s2c_pairs_compatible(const nurbs_curve_pair *a, const nurbs_curve_pair *b)
{
    return a->order == b->order && a->n == b->n && a->n >= 2 &&
           memcmp(a->knots, b->knots, ((size_t)a->order + a->n) * sizeof(double)) == 0;
}

/* ---- gap test, form ---- */

/* Smallest and largest gap against the limits; second holds the other
** boundary's control points. */
static int s2c_gap_rule(const nurbs_cp *first, const nurbs_cp *second, uint32_t n)
{
    double lo = HUGE_VAL, hi = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        double g = nurbs_pt_dist(&first[i], &second[i]);
        lo       = std::min(lo, g);
        hi       = std::max(hi, g);
    }
    if (lo < tol_world)
        return 1;
    return hi / lo > S2C_GAP_RATIO ? 1 : 0;
}

int surf2c_gap_test(const nurbs_curve_pair *pairs)
{
    return s2c_gap_rule(pairs[0].cps, pairs[1].cps, pairs[0].n);
}

int surf2c_gap_test_pc(const nurbs_curve_pair *pair, const nurbs_curve *curve)
{
    return s2c_gap_rule(pair->cps, curve->cps, pair->n);
}

void surf2c_default_method(const nurbs_curve_pair *pairs)
{
    s2c_choice = surf2c_gap_test(pairs) ? S2C_CHOICE_HANDLE : S2C_CHOICE_INTERP;
}

void surf2c_default_method_pc(const nurbs_curve_pair *pair, const nurbs_curve *curve)
{
    s2c_choice = surf2c_gap_test_pc(pair, curve) ? S2C_CHOICE_HANDLE : S2C_CHOICE_INTERP;
}

void surf2c_form_refresh()
{
    if (s2c_choice == S2C_CHOICE_HANDLE) {
        const int none[] = {-1};
        form_disable_fields(none);
        return;
    }
    const int angle[] = {S2C_FIELD_ANGLE, -1};
    form_disable_fields(angle);
    int uneven = 0;
    if (s2c_source == 0 && s2c_cur_pairs)
        uneven = surf2c_gap_test(s2c_cur_pairs);
    else if (s2c_source == 1 && s2c_cur_pairs && s2c_cur_curve)
        uneven = surf2c_gap_test_pc(s2c_cur_pairs, s2c_cur_curve);
    if (uneven && s2c_choice == S2C_CHOICE_INTERP)
        msg_error(0, S2C_GAP_WARNING);
}

int surf2c_form()
{
    form_item list[] = {
        {S2C_F_TITLE, nullptr, nullptr, 0},
        {S2C_F_METHOD, nullptr, &s2c_choice, 1},
        {S2C_F_ANGLE, nullptr, s2c_angle, sizeof s2c_angle - 1},
        {S2C_F_WEIGHTS, nullptr, nullptr, 0},
        {S2C_F_W1, nullptr, s2c_w1, sizeof s2c_w1 - 1},
        {S2C_F_W2, nullptr, s2c_w2, sizeof s2c_w2 - 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    form_on_refresh_set(S2C_FIELD_METHOD, surf2c_form_refresh);
    int r = form_run(list, 1);
    form_on_refresh_reset();
    return r == FORM_CANCELLED ? 2 : 1;
}

void surf2c_form_read(surf2c_params *p)
{
    p->method = s2c_choice == S2C_CHOICE_HANDLE   ? SURF2C_HANDLE
                : s2c_choice == S2C_CHOICE_RULED ? SURF2C_RULED
                                                 : SURF2C_INTERP;
    p->w1    = std::atof(s2c_w1);
    p->w2    = std::atof(s2c_w2);
    p->angle = std::atof(s2c_angle);
    /* both tangents switched off leave nothing to blend */
    if (p->w1 < 1.0 && p->w2 < 1.0)
        p->method = SURF2C_RULED;
    else if (p->w1 < 1.0)
        p->w1 = 1.0;
    else if (p->w2 < 1.0)
        p->w2 = 1.0;
}

int surf2c_same_boundary_check(const uint32_t entities[2], const uint32_t edges[2])
{
    if (entities[0] == entities[1] && edges[0] == edges[1]) {
        msg_error(0, S2C_SAME_BOUNDARY);
        return -1;
    }
    return 0;
}

/* ---- nets ---- */

void surf2c_handles(nurbs_curve_pair *pairs, const surf2c_params *p)
{
    for (int k = 0; k < 2; k++) {
        double s = s2c_factor(k ? p->w2 : p->w1);
        for (uint32_t i = 0; i < pairs[0].n; i++) {
            double g          = nurbs_pt_dist(&pairs[0].cps[i], &pairs[1].cps[i]);
            pairs[k].cps2[i] = s2c_handle(pairs[k].cps[i], pairs[k].cps2[i], g * s / 3.0);
        }
    }
}

/* The quarter points of the cubic Bezier P0 T0 T1 P1 (rational by the end
** weights) into slots 2, 3 and 4 of the column. */
static void s2c_quarter_points(nurbs_cp *col, const nurbs_cp &T0, const nurbs_cp &T1)
{
    double      knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_cp    cps[4]   = {col[0], T0, T1, col[6]};
    nurbs_curve bez;
    nurbs_curve_init(&bez);
    bez.order = bez.n = 4;
    bez.t0            = 0.0;
    bez.t1            = 1.0;
    bez.flags         = NURBS_RATIONAL;
    bez.knots         = knots;
    bez.cps           = cps;
    for (int q = 1; q <= 3; q++)
        (void)nurbs_curve_eval4(&bez, 0.25 * q, 0, &col[1 + q]);
}

/* The seven slots of every column: edges, short handles, quarter points. */
static void surf2c_net7(const nurbs_curve_pair *pairs, nurbs_cp *slots, const surf2c_params *p)
{
    const nurbs_curve_pair &A = pairs[0], &B = pairs[1];
    double                  s1 = s2c_factor(p->w1), s2 = s2c_factor(p->w2);
    uint32_t                n = A.n, jmin = 0;
    double                  gmin = HUGE_VAL;
    for (uint32_t i = 0; i < n; i++) {
        double g = nurbs_pt_dist(&A.cps[i], &B.cps[i]);
        if (g < gmin) {
            gmin = g;
            jmin = i;
        }
    }
    double h0 = nurbs_pt_dist(&A.cps[jmin], &A.cps2[jmin]);
    double h1 = nurbs_pt_dist(&B.cps[jmin], &B.cps2[jmin]);
    if (h0 < tol_zero)
        h0 = 1.0;
    if (h1 < tol_zero)
        h1 = 1.0;
    double r0 = gmin * s1 / (12.0 * h0), r1 = gmin * s2 / (12.0 * h1);
    for (uint32_t i = 0; i < n; i++) {
        nurbs_cp *col = slots + (size_t)i * S2C_INTERP_ROWS;
        const nurbs_cp &P0 = A.cps[i], &Q0 = A.cps2[i], &P1 = B.cps[i], &Q1 = B.cps2[i];
        double          g  = nurbs_pt_dist(&P0, &P1);
        col[0]             = P0;
        col[6]             = P1;
        /* short handles scale with the column's own spacing */
        col[1] = nurbs_cp{P0.x + (P0.x - Q0.x) * r0, P0.y + (P0.y - Q0.y) * r0,
                          P0.z + (P0.z - Q0.z) * r0, P0.w};
        col[5] = nurbs_cp{P1.x + (P1.x - Q1.x) * r1, P1.y + (P1.y - Q1.y) * r1,
                          P1.z + (P1.z - Q1.z) * r1, P1.w};
        s2c_quarter_points(col, s2c_handle(P0, Q0, g * s1 / 3.0), s2c_handle(P1, Q1, g * s2 / 3.0));
    }
}

/* The interpolated blend: the columns through their quarter points at the
** mean chord parameters, the short handles kept as second and second-last
** control points. */
static int surf2c_net_interp(const nurbs_curve_pair *pairs, nurbs_surf *out,
                             const surf2c_params *p)
{
    uint32_t  n     = pairs[0].n;
    nurbs_cp *slots = (nurbs_cp *)emalloc((uint32_t)((size_t)n * S2C_INTERP_ROWS * sizeof(nurbs_cp)));
    nurbs_cp *rows  = (nurbs_cp *)emalloc((uint32_t)((size_t)2 * n * sizeof(nurbs_cp)));
    surf2c_net7(pairs, slots, p);
    for (uint32_t i = 0; i < n; i++) {
        rows[i]     = slots[(size_t)i * S2C_INTERP_ROWS + 1];
        rows[n + i] = slots[(size_t)i * S2C_INTERP_ROWS + 5];
    }
    int rc = surf_rows_fit(slots, n, S2C_INTERP_ROWS, pairs[0].order - 1, out, pairs[0].knots,
                           rows, rows + n);
    efree(slots);
    efree(rows);
    return rc;
}

/* The handle blend: every column the cubic Bezier P0 H0 H1 P1. */
static int surf2c_net_handle(nurbs_curve_pair *pairs, nurbs_surf *out, const surf2c_params *p)
{
    surf2c_handles(pairs, p);
    uint32_t  n     = pairs[0].n;
    nurbs_cp *slots = (nurbs_cp *)emalloc((uint32_t)((size_t)n * 4 * sizeof(nurbs_cp)));
    for (uint32_t i = 0; i < n; i++) {
        slots[(size_t)i * 4]     = pairs[0].cps[i];
        slots[(size_t)i * 4 + 3] = pairs[1].cps[i];
    }
    int rc = surf_rows_fit(slots, n, 4, pairs[0].order - 1, out, pairs[0].knots, pairs[0].cps2,
                           pairs[1].cps2);
    efree(slots);
    return rc;
}

int surf2c_net(nurbs_curve_pair *pairs, nurbs_surf *out, const surf2c_params *p)
{
    int rc = p->method == SURF2C_HANDLE ? surf2c_net_handle(pairs, out, p)
                                        : surf2c_net_interp(pairs, out, p);
    if (rc == 0 && ((pairs[0].flags | pairs[1].flags) & NURBS_RATIONAL))
        out->flags |= NURBS_RATIONAL;
    return rc;
}

/* ---- build and entries ---- */

int surf2c_build(uint32_t, nurbs_curve_pair *pairs, const surf2c_params *p)
{
    if (p->method == SURF2C_RULED) {
        nurbs_curve c[2];
        (void)nurbs_alloc_from_pair(&c[0], &pairs[0], 0);
        (void)nurbs_alloc_from_pair(&c[1], &pairs[1], 0);
        s2c_pairs_free(pairs);
        return ruled_store(c);
    }
    if (!s2c_pairs_compatible(&pairs[0], &pairs[1])) {
        msg_error(0, S2C_NOT_COMPATIBLE);
        s2c_pairs_free(pairs);
        return -1;
    }
    nurbs_curve_pair copy[2];
    nurbs_curve_pair_copy(&copy[0], &pairs[0]);
    nurbs_curve_pair_copy(&copy[1], &pairs[1]);
    nurbs_surf s;
    nurbs_surf_init(&s);
    int rc = surf2c_net(pairs, &s, p), esc = 0;
    if (rc == 0 && p->method == SURF2C_HANDLE) {
        nurbs_curve_pair edges[2];
        memset(edges, 0, sizeof edges);
        if (nurbs_surf_edge_pair_cols(NURBS_EDGE_V0, &edges[0], &s) != 0 ||
            nurbs_surf_edge_pair_cols(NURBS_EDGE_V1, &edges[1], &s) != 0)
            rc = -1;
        nurbs_surf_free(&s);
        nurbs_surf_init(&s);
        if (rc == 0) {
            int r = surf2c_refine(copy, edges, p);
            esc   = r == 2;
            /* a side stopped at the knot bound keeps the knots it got */
            rc = (r == 0 || r == 1) ? surf2c_net(copy, &s, p) : -1;
        }
        nurbs_curve_pair_free(&edges[0]);
        nurbs_curve_pair_free(&edges[1]);
    }
    if (rc == 0)
        rc = nurbs_surf_store_vrows(&s, 1, nullptr, nullptr) == 0 ? 0 : -1;
    else if (!esc)
        msg_error(0, S2C_NO_SURFACE);
    if (s.net)
        nurbs_surf_free(&s);
    s2c_pairs_free(pairs);
    s2c_pairs_free(copy);
    return rc;
}

int surf2c_from_pairs_ex(uint32_t, nurbs_curve_pair *pairs, const surf2c_params *p)
{
    /* a failure leaves the pairs as they came: the build refuses them
    ** when they still differ (invariant 1) */
    (void)nurbs_curve_pair_compat2(&pairs[0], &pairs[1], 1, 1);
    s2c_cur_pairs = pairs;
    s2c_cur_curve = nullptr;
    s2c_source    = 0;
    surf2c_params local{};
    if (!p) {
        surf2c_default_method(pairs);
        int r = surf2c_form();
        s2c_cur_pairs = nullptr;
        if (r == 2) {
            s2c_pairs_free(pairs);
            return -1;
        }
        surf2c_form_read(&local);
        p = &local;
    }
    s2c_cur_pairs = nullptr;
    return surf2c_build(0, pairs, p);
}

int surf2c_from_pairs(uint32_t unused, nurbs_curve_pair *pairs)
{
    return surf2c_from_pairs_ex(unused, pairs, nullptr);
}

void surf2c_handles_pc(nurbs_curve_pair *pair, const nurbs_curve *curve, const surf2c_params *p)
{
    double s = s2c_factor(p->w1);
    for (uint32_t i = 0; i < pair->n; i++) {
        double d      = nurbs_pt_dist(&pair->cps[i], &curve->cps[i]) * s / 3.0;
        pair->cps2[i] = s2c_handle(pair->cps[i], pair->cps2[i], d);
    }
}

/* The circle that leaves P along its handle and passes through C is
** symmetric about the mid-plane of P and C: its tangent at C, taken back
** into the gap, is the handle mirrored in that plane, of the handle's own
** length. That is the arc's centre construction without its division: a
** handle along the gap comes back reversed (the straight row), one square
** to it gives the half circle's tangent, and no case is degenerate. */
void surf2c_curve_tangent_row(const nurbs_curve_pair *pair, const nurbs_curve *curve,
                              nurbs_cp **slot)
{
    uint32_t  n   = curve->n;
    nurbs_cp *row = (nurbs_cp *)emalloc((uint32_t)(n * sizeof(nurbs_cp)));
    for (uint32_t i = 0; i < n; i++) {
        vec3 P = s2c_xyz(pair->cps[i]), H = s2c_xyz(pair->cps2[i]), C = s2c_xyz(curve->cps[i]);
        vec3 b, u, Y;
        v3_sub(&b, &P, &H);
        v3_sub(&u, &P, &C);
        Y = b;
        if (v3_unit(&u))
            v3_add_scaled(&Y, &b, &u, -2.0 * v3_dot(&b, &u));
        else
            v3_scale(&Y, -1.0);   /* touching: the row continues the edge's */
        row[i] = nurbs_cp{C.x - Y.x, C.y - Y.y, C.z - Y.z, curve->cps[i].w};
    }
    *slot = row;
}

static int s2c_same_knots(const nurbs_curve *a, const nurbs_curve *b)
{
    return a->order == b->order && a->n == b->n &&
           memcmp(a->knots, b->knots, ((size_t)a->order + a->n) * sizeof(double)) == 0;
}

/* E, R and C in homogeneous form onto one order and one knot vector on
** [0, 1]; every failing step -1 (F13: a refused refinement included). */
static int s2c_match_work(nurbs_curve *E, nurbs_curve *R, nurbs_curve *C)
{
    /* the merge tolerance at the size of the curves as they are */
    double      L      = 0.0;
    nurbs_curve two[2] = {*E, *C};
    nurbs_max_arclen(two, 2, &L);
    nurbs_homogenise(E);
    nurbs_homogenise(R);
    nurbs_homogenise(C);
    while (C->order < E->order)
        if (nurbs_elevate1(C) != 0)
            return -1;
    while (E->order < C->order)
        if (nurbs_elevate1(E) != 0 || nurbs_elevate1(R) != 0)
            return -1;
    if (nurbs_reparam(E, 0, 1) != 0 || nurbs_reparam(R, 0, 1) != 0 || nurbs_reparam(C, 0, 1) != 0)
        return -1;
    double *merged = nullptr, *la = nullptr, *lc = nullptr;
    int     nm = 0, na = 0, nc = 0, e = (int)E->order;
    int     rc = knot_merge(E->knots, (int)(E->order + E->n), C->knots, (int)(C->order + C->n), e,
                            nurbs_unit_merge_tol(L), &merged, &nm, &la, &na, &lc, &nc);
    if (rc == 0 && (nurbs_curve_refine(E, la, na, 0) != 0 || nurbs_curve_refine(R, la, na, 0) != 0 ||
                    nurbs_curve_refine(C, lc, nc, 0) != 0))
        rc = -1;
    efree_any(merged);
    efree_any(la);
    efree_any(lc);
    if (rc != 0 || !s2c_same_knots(E, C) || !s2c_same_knots(E, R))
        return -1;
    if (nurbs_reparam(E, 0, 1) != 0 || nurbs_reparam(R, 0, 1) != 0 || nurbs_reparam(C, 0, 1) != 0)
        return -1;
    if (nurbs_dehomogenise(E) != 0 || nurbs_dehomogenise(R) != 0 || nurbs_dehomogenise(C) != 0)
        return -1;
    return 0;
}

int surf2c_match_pair_curve(nurbs_curve_pair *pair, nurbs_curve *curve, const surf2c_params *p)
{
    nurbs_curve er[2];   /* the edge and its neighbour row */
    nurbs_curve_pair_split_new(pair, er);
    nurbs_curve &E = er[0], &R = er[1];
    (void)nurbs_orient_flag(&E, curve);
    int start = nurbs_pt_dist(&E.cps[0], &curve->cps[0]) <= tol_world;
    int end   = nurbs_pt_dist(&E.cps[E.n - 1], &curve->cps[curve->n - 1]) <= tol_world;
    int rc    = 0;
    if (start || end) {
        rc = nurbs_pair_curve_trim_ends(pair, curve, start, end);
        nurbs_curve_free(&E);
        nurbs_curve_free(&R);
        nurbs_curve_pair_split_new(pair, er);
    }
    if (rc == 0)
        rc = s2c_match_work(&E, &R, curve);
    if (rc == 0)
        nurbs_curve_pair_join(pair, &E, &R);
    nurbs_curve_free(&E);
    nurbs_curve_free(&R);
    if (rc != 0) {
        msg_error(0, S2C_NOT_COMPATIBLE);
        return -1;
    }
    s2c_cur_pairs = pair;
    s2c_cur_curve = curve;
    s2c_source    = 1;
    int r         = 1;
    if (!p) {
        surf2c_default_method_pc(pair, curve);
        r = surf2c_form();
    }
    s2c_cur_pairs = nullptr;
    s2c_cur_curve = nullptr;
    return r == 2 ? -1 : 0;
}

int surf2c_from_pair_curve_ex(uint32_t, nurbs_curve_pair *pairs, nurbs_curve *curve,
                              uint32_t which, const surf2c_params *p)
{
    nurbs_curve_pair *edge = which == 1 ? &pairs[0] : &pairs[1];
    nurbs_curve_pair *other = which == 1 ? &pairs[1] : &pairs[0];
    if (surf2c_match_pair_curve(edge, curve, p) != 0) {
        nurbs_curve_pair_free(edge);
        nurbs_curve_free(curve);
        return -1;
    }
    surf2c_params local{};
    if (!p) {
        surf2c_form_read(&local);
        p = &local;
    }
    if (p->method == SURF2C_RULED) {
        nurbs_curve c[2];
        (void)nurbs_alloc_from_pair(&c[which == 1 ? 0 : 1], edge, 0);
        c[which == 1 ? 1 : 0] = *curve;
        nurbs_curve_pair_free(edge);
        curve->knots = nullptr;
        curve->cps   = nullptr;
        return ruled_store(c);
    }
    nurbs_curve_pair copy;
    nurbs_curve_pair_copy(&copy, edge);
    surf2c_handles_pc(&copy, curve, p);
    surf2c_curve_tangent_row(&copy, curve, &other->cps2);
    nurbs_curve_into_pair(other, curve);
    nurbs_curve_free(curve);
    nurbs_curve_pair_free(&copy);
    return surf2c_build(0, pairs, p);
}

int surf2c_from_pair_curve(uint32_t unused, nurbs_curve_pair *pairs, nurbs_curve *curve,
                           uint32_t which)
{
    return surf2c_from_pair_curve_ex(unused, pairs, curve, which, nullptr);
}
