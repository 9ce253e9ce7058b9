/*
** tmatch.cpp -- tangent continuity of two curves or two surfaces.
**
** Invariants:
** 1. Only x, y, z of the moved points change, except for the edge copy,
**    which carries the first surface's weights onto the second's edge.
** 2. A routine that refuses leaves both records as they were: the surface
**    work runs on copies installed at the end.
** 3. After nurbs_surf_match_edges the two edges have one knot structure but
**    may run against each other: point i of the first edge is point
**    surf_edge_index(i) of the second.
*/
#include "surfaces/tmatch.h"

#include <algorithm>
#include <cmath>

#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "curves/n_surfdir.h"
#include "framework/msg.h"
#include "surfaces/scblend.h"

/* Two unit vectors closer than this count as one direction. */
static constexpr double MATCH_SAME_DIR = 1e-12;

void edge_codes_from_masks(const uint32_t *masks, uint32_t *codes)
{
    for (int k = 0; k < 2; k++)
        nurbs_edge_code(masks[k], &codes[k]);
}

int edge_is_u_end(uint32_t code) { return code == NURBS_EDGE_U0 || code == NURBS_EDGE_U1; }

uint32_t edge_opposite(uint32_t code)
{
    switch (code) {
    case NURBS_EDGE_U0: return NURBS_EDGE_U1;
    case NURBS_EDGE_U1: return NURBS_EDGE_U0;
    case NURBS_EDGE_V0: return NURBS_EDGE_V1;
    case NURBS_EDGE_V1: return NURBS_EDGE_V0;
    default: return code;
    }
}

static vec3 match_pt(const nurbs_cp &c) { return vec3{c.x, c.y, c.z}; }

static void match_set(nurbs_cp *c, const vec3 &p)
{
    c->x = p.x;
    c->y = p.y;
    c->z = p.z;
}

/* a - b */
static vec3 match_diff(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

/* p + d * s */
static vec3 match_along(const vec3 &p, const vec3 &d, double s)
{
    return vec3{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s};
}

/* The unit vector of d; 0 when d has no length (no relative threshold:
** any nonzero leg has a direction). */
static int match_unit(vec3 *d)
{
    double l = v3_len(d);
    if (!(l > 0.0) || !std::isfinite(l))
        return 0;
    v3_scale(d, 1.0 / l);
    return 1;
}

/* ---- two curves ---- */

int nurbs_curve_make_tangent(uint32_t end_a, uint32_t end_b, nurbs_curve *a, nurbs_curve *b,
                             uint32_t both, uint32_t same)
{
    if (a->n < 2 || b->n < 2) {
        msg_error(0, 3362);
        return -1;
    }
    uint32_t ia = end_a ? a->n - 1 : 0, ja = end_a ? a->n - 2 : 1;
    uint32_t ib = end_b ? b->n - 1 : 0, jb = end_b ? b->n - 2 : 1;
    vec3     PA = match_pt(a->cps[ia]);
    vec3     dA = match_diff(PA, match_pt(a->cps[ja]));
    vec3     dB = match_diff(match_pt(b->cps[ib]), match_pt(b->cps[jb]));
    double   lA = v3_len(&dA), lB = v3_len(&dB);
    vec3     uA = dA, uB = dB;
    if (!match_unit(&uA) || !match_unit(&uB)) {
        msg_error(0, 3362);
        return -1;
    }
    if (!both) {
        match_set(&b->cps[ib], PA);
        match_set(&b->cps[jb], match_along(PA, uA, lB));
    } else {
        vec3 V = match_diff(uA, uB);
        if (v3_len(&V) < MATCH_SAME_DIR || !match_unit(&V)) {
            msg_error(0, 3363);
            return -1;
        }
        match_set(&b->cps[ib], PA);
        match_set(&b->cps[jb], match_along(PA, V, lB));
        match_set(&a->cps[ja], match_along(PA, V, -lA));
    }
    if (same && a != b) {
        /* a takes b's changed end: its last two points when its own picked
        ** end is its start, its first two otherwise */
        uint32_t ka = end_a ? 0 : a->n - 1, kb = end_a ? 1 : a->n - 2;
        match_set(&a->cps[ka], match_pt(b->cps[ib]));
        match_set(&a->cps[kb], match_pt(b->cps[jb]));
    }
    return 0;
}

/* ---- two surfaces ---- */

static uint32_t surf_edge_count(const nurbs_surf *s, uint32_t code)
{
    return edge_is_u_end(code) ? s->n_v : s->n_u;
}

/* Net index of point i of the edge (row 0) or of the row next to it (1). */
static size_t surf_edge_at(const nurbs_surf *s, uint32_t code, uint32_t i, int row)
{
    size_t nu = s->n_u, nv = s->n_v;
    switch (code) {
    case NURBS_EDGE_V0: return (size_t)row * nu + i;
    case NURBS_EDGE_V1: return (nv - 1 - row) * nu + i;
    case NURBS_EDGE_U0: return nu * i + row;
    default: return nu * (i + 1) - 1 - row;   /* NURBS_EDGE_U1 */
    }
}

void surf_set_edge_rows(uint32_t i, uint32_t code, nurbs_surf *surf, const nurbs_cp *edge,
                        const nurbs_cp *next)
{
    if (edge)
        match_set(&surf->net[surf_edge_at(surf, code, i, 0)], match_pt(*edge));
    match_set(&surf->net[surf_edge_at(surf, code, i, 1)], match_pt(*next));
}

/* 1 when the second edge runs against the first (invariant 3). */
static int surf_edges_reversed(const nurbs_surf *surfs, const uint32_t *codes)
{
    uint32_t na = surf_edge_count(&surfs[0], codes[0]), nb = surf_edge_count(&surfs[1], codes[1]);
    vec3     a0 = match_pt(surfs[0].net[surf_edge_at(&surfs[0], codes[0], 0, 0)]);
    vec3     a1 = match_pt(surfs[0].net[surf_edge_at(&surfs[0], codes[0], na - 1, 0)]);
    vec3     b0 = match_pt(surfs[1].net[surf_edge_at(&surfs[1], codes[1], 0, 0)]);
    vec3     b1 = match_pt(surfs[1].net[surf_edge_at(&surfs[1], codes[1], nb - 1, 0)]);
    return v3_dist(&a0, &b1) + v3_dist(&a1, &b0) < v3_dist(&a0, &b0) + v3_dist(&a1, &b1);
}

void surf_copy_edge(nurbs_surf *surfs, const uint32_t *codes)
{
    uint32_t n   = surf_edge_count(&surfs[0], codes[0]);
    int      rev = surf_edges_reversed(surfs, codes);
    for (uint32_t i = 0; i < n; i++)
        surfs[1].net[surf_edge_at(&surfs[1], codes[1], rev ? n - 1 - i : i, 0)] =
            surfs[0].net[surf_edge_at(&surfs[0], codes[0], i, 0)];
}

/* Mean distance between a pair's two polygons. */
static double surf_pair_mean(const nurbs_curve_pair *p)
{
    double m = 0.0;
    for (uint32_t i = 0; i < p->n; i++)
        m += nurbs_pt_dist(&p->cps[i], &p->cps2[i]);
    return p->n ? m / p->n : 0.0;
}

int surf_match_rows(const nurbs_curve_pair *pairs, nurbs_surf *surfs, const uint32_t *codes,
                    uint32_t own_spacing, uint32_t both, const int32_t *handles)
{
    const nurbs_curve_pair *A = &pairs[0], *B = &pairs[1];
    uint32_t                n = A->n;
    if (B->n != n || surf_edge_count(&surfs[0], codes[0]) != n ||
        surf_edge_count(&surfs[1], codes[1]) != n)
        return -1;
    double mA = surf_pair_mean(A), mB = surf_pair_mean(B);
    if (!(mA > 0.0) || !(mB > 0.0)) {
        msg_error(0, 3362);
        return -1;
    }
    int  rev  = surf_edges_reversed(surfs, codes);
    bool self = handles && handles[0] == handles[1] && edge_opposite(codes[0]) == codes[1] &&
                surfs[0].n_u == surfs[1].n_u && surfs[0].n_v == surfs[1].n_v;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j  = rev ? n - 1 - i : i;
        vec3     P  = match_pt(A->cps[i]);
        vec3     dA = match_diff(P, match_pt(A->cps2[i]));
        vec3     dB = match_diff(match_pt(B->cps[j]), match_pt(B->cps2[j]));
        double   lA = v3_len(&dA), lB = v3_len(&dB);
        vec3     uA = dA, uB = dB;
        if (!match_unit(&uA) || !match_unit(&uB))
            continue;   /* a collapsed point of the edge has no cross direction */
        double   rA = lA / mA, m = (lB / mB + rA) / 2;
        nurbs_cp nb{}, na{};
        if (!both) {
            match_set(&nb, match_along(P, uA, own_spacing ? lB : mB * rA));
        } else {
            vec3 V = match_diff(uA, uB);
            if (!match_unit(&V))
                continue;
            match_set(&nb, match_along(P, V, own_spacing ? lB : m * mB));
            match_set(&na, match_along(P, V, -(own_spacing ? lA : m * mA)));
            surf_set_edge_rows(i, codes[0], &surfs[0], nullptr, &na);
        }
        surf_set_edge_rows(j, codes[1], &surfs[1], nullptr, &nb);
        if (self) {
            /* one surface matched to itself: the first copy carries the
            ** second's change too, and closes with one tangent */
            nurbs_cp e{};
            match_set(&e, P);
            surf_set_edge_rows(j, codes[1], &surfs[0], &e, &nb);
        }
    }
    return 0;
}

int surf_match_refine(const nurbs_curve_pair *pairs, uint32_t, nurbs_surf *surfs,
                      const uint32_t *codes, uint32_t both, double angle, const int32_t *handles)
{
    if (surf_match_rows(pairs, surfs, codes, 1, both, handles) != 0)
        return -1;
    nurbs_curve_pair a;
    if (nurbs_surf_edge_pair(codes[0], &a, &surfs[0]) != 0)
        return -1;
    int rc = blend_refine_tangency(&surfs[1], &a, edge_is_u_end(codes[1]) ? 1 : 0, angle, 1,
                                   codes[1]);
    nurbs_curve_pair_free(&a);
    return rc;
}

int surf_edge_spacing_test(const nurbs_surf *surfs, const uint32_t *codes)
{
    nurbs_curve_pair A, B;
    if (nurbs_surf_edge_pair(codes[0], &A, &surfs[0]) != 0)
        return 0;
    if (nurbs_surf_edge_pair(codes[1], &B, &surfs[1]) != 0) {
        nurbs_curve_pair_free(&A);
        return 0;
    }
    int rc = 0;
    if (nurbs_curve_pair_compat2(&A, &B, 0, 1) == 0) {
        double lo = HUGE_VAL, hi = 0.0;
        for (uint32_t i = 0; i < A.n; i++) {
            double b = nurbs_pt_dist(&B.cps[i], &B.cps2[i]);
            double r = b > 0.0 ? nurbs_pt_dist(&A.cps[i], &A.cps2[i]) / b : HUGE_VAL;
            lo       = std::min(lo, r);
            hi       = std::max(hi, r);
        }
        /* the ratio of two lengths: a pure number */
        rc = lo < 5e-5 || hi / lo > 5.0;
    }
    nurbs_curve_pair_free(&A);
    nurbs_curve_pair_free(&B);
    return rc;
}

/* The cross degree (the degree across the edge) raised to 3 when lower. */
static int surf_cross_cubic(nurbs_surf *s, uint32_t code)
{
    int      dir   = edge_is_u_end(code) ? 0 : 1;
    uint32_t order = dir == 0 ? s->order_u : s->order_v;
    return order < 4 ? nurbs_surf_elevate_dir(s, (int)(4 - order), dir) : 0;
}

static int surf_make_tangent_work(nurbs_surf *w, const uint32_t *codes, uint32_t both,
                                  uint32_t method, double angle, const int32_t *handles)
{
    if (surf_cross_cubic(&w[1], codes[1]) != 0 || (both && surf_cross_cubic(&w[0], codes[0]) != 0))
        return -1;
    if (nurbs_surf_match_edges(&w[0], edge_is_u_end(codes[0]) ? 1 : 0, &w[1],
                               edge_is_u_end(codes[1]) ? 1 : 0, codes) != 0)
        return -1;
    if (surf_edge_count(&w[0], codes[0]) != surf_edge_count(&w[1], codes[1]))
        return -1;
    surf_copy_edge(w, codes);
    nurbs_curve_pair p[2];
    if (nurbs_surf_edge_pair(codes[0], &p[0], &w[0]) != 0)
        return -1;
    if (nurbs_surf_edge_pair(codes[1], &p[1], &w[1]) != 0) {
        nurbs_curve_pair_free(&p[0]);
        return -1;
    }
    int rc = method == 0 ? surf_match_rows(p, w, codes, 0, both, handles)
                         : surf_match_refine(p, 0, w, codes, both, angle, handles);
    nurbs_curve_pair_free(&p[0]);
    nurbs_curve_pair_free(&p[1]);
    return rc;
}

int nurbs_surf_make_tangent(uint32_t, nurbs_surf *surfs, const uint32_t *codes, uint32_t both,
                            uint32_t method, double angle, const int32_t *handles)
{
    nurbs_surf w[2];
    for (int k = 0; k < 2; k++) {
        nurbs_surf_copy(&w[k], &surfs[k]);
        w[k].state = surfs[k].state;
    }
    int rc = surf_make_tangent_work(w, codes, both, method, angle, handles);
    for (int k = 0; k < 2; k++) {
        if (rc == 0) {
            nurbs_surf_free(&surfs[k]);
            surfs[k] = w[k];
        } else {
            nurbs_surf_free(&w[k]);
        }
    }
    return rc;
}
