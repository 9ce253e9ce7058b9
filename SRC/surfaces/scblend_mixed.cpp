/*
** scblend_mixed.cpp -- blends from three or four boundaries of any kind:
** curve entities and edges of surface entities become the loop and the
** neighbour strips of the blend engine, and a three-sided region gets its
** fourth side at one of its corners.
**
** Every entry consumes what it loads: the loop curves and strips are freed
** on every path, whatever the engine returned.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/knot_avg.h"
#include "curves/knot_util.h"
#include "curves/n_blend.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "database/ent.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/rat_prep.h"
#include "surfaces/scblend.h"

namespace {
constexpr int BL_MSG_FAILED = 3601, BL_MSG_NOT_STORED = 3602, BL_MSG_UNREADABLE = 3603;

double bl_d(const nurbs_cp &a, const nurbs_cp &b) { return nurbs_pt_dist(&a, &b); }
vec3   bl_v(const nurbs_cp &p) { return vec3{p.x, p.y, p.z}; }

// Unit vector at point i from the second row (cps2) towards the first (cps); negate turns it the
// other way, from the first row back over the second. Where the two rows coincide the length is 0,
// and the zero vector comes back instead of a division by zero.
vec3 bl_unit_cross(const nurbs_curve_pair *p, uint32_t i, int negate)
{
    vec3   d = {p->cps[i].x - p->cps2[i].x, p->cps[i].y - p->cps2[i].y, p->cps[i].z - p->cps2[i].z};
    double l = v3_len(&d);
    double f = l > 0.0 ? (negate ? -1.0 : 1.0) / l : 0.0;
    return vec3{d.x * f, d.y * f, d.z * f};
}

void bl_free_curves(nurbs_curve *c, int n)
{
    for (int k = 0; k < n; k++)
        nurbs_curve_free(&c[k]);
}

void bl_free_pairs(nurbs_curve_pair *s, int n)
{
    for (int k = 0; k < n; k++)
        nurbs_curve_pair_free(&s[k]);
}

// Puts every slot into the empty state, so that a load that stops halfway can still free the whole
// array. Strips are emptied by zeroing their bytes. Either pointer may be null when its count is
// 0.
void bl_init(nurbs_curve *c, int n, nurbs_curve_pair *s, int m)
{
    for (int k = 0; k < n; k++)
        nurbs_curve_init(&c[k]);
    for (int k = 0; k < m; k++)
        std::memset(&s[k], 0, sizeof s[k]);
}

// The entity's type picks the reader; any other type, or a handle without an offset, gives -1.
// Nothing is freed here on failure, since bl_load frees the whole array.
int bl_load_curve(int32_t h, nurbs_curve *c)
{
    uint8_t  t   = 0;
    uint32_t off = 0;
    if (!ent_offset(h, 0, &t))
        return -1;
    int rc = -1;
    if (t == ENT_NURBS_CURVE)
        rc = nurbs_curve_from_nurbs_ent(h, &off, c);
    else if (t == ENT_LINE || t == ENT_POINT_LIST || t == ENT_ARC || t == ENT_SPLINE)
        rc = nurbs_curve_from_geom_ent(h, &off, c);
    if (rc != 0)
        return -1;
    (void)nurbs_rational_prep(c);
    // Slot 0 of attr_d tells the sides of a loop apart: 0 for a plain curve, 1 for the curve of a
    // surface edge. blend4_pairs_curves reads it after the loop has been reordered.
    c->attr_d[0] = 0;
    return 0;
}

// Only grid and NURBS surfaces have edges to offer; pick selects the edge. Any other entity type
// is refused with -1.
int bl_load_strip(int32_t h, const int32_t pick[2], nurbs_curve_pair *p)
{
    uint8_t  t    = 0;
    uint32_t ent  = 0;
    int      code = 0;
    if (!ent_offset(h, 0, &t))
        return -1;
    if (t == ENT_GRID_SURF)
        return nurbs_edge_pair_of_entity(h, &code, pick, &ent, p) == 0 ? 0 : -1;
    if (t == ENT_NURBS_SURF)
        return nurbs_edge_pair_pick(h, &code, pick, &ent, p, 1) == 0 ? 0 : -1;
    return -1;
}

/* The curves h[0..n) into c, the edges g[0..m) into s; -1 (message,
** everything freed) when one cannot be read. */
int bl_load(const int32_t *h, int n, nurbs_curve *c, const int32_t *g, const int32_t (*pick)[2],
            int m, nurbs_curve_pair *s)
{
    // Loading stops at the first failure and the slots after it stay as bl_init left them. Both
    // arrays must therefore be initialised before the call, or the frees below would run on
    // garbage.
    int ok = 1;
    for (int k = 0; k < n && ok; k++)
        ok = bl_load_curve(h[k], &c[k]) == 0;
    for (int k = 0; k < m && ok; k++)
        ok = bl_load_strip(g[k], pick[k], &s[k]) == 0;
    if (ok)
        return 0;
    bl_free_curves(c, n);
    bl_free_pairs(s, m);
    msg_error(0, BL_MSG_UNREADABLE);
    return -1;
}

// Makes a loop curve from row 0 of a strip and marks it as a surface edge. The slot is initialised
// without being freed, so it must own nothing on entry; the strip stays with the caller.
void bl_edge_curve(nurbs_curve *c, const nurbs_curve_pair *p)
{
    nurbs_curve_init(c);
    (void)nurbs_alloc_from_pair(c, p, 0);
    c->attr_d[0] = 1;
}

/* The loop oriented, then 2 turned to start at the end of 1 and 3 at the
** end of 0 when their ends say so: loops holding surface edges take the
** edges' own directions, which mean nothing for the loop. */
int bl_orient_chain(nurbs_curve *c)
{
    if (blend_orient_loop(c) != 0)
        return -1;
    int turned = 0;
    // Slot 2 is measured against the end of 1, slot 3 against the end of 0. If 1 ends at (0,1,0)
    // and 2 runs from (1,1,0) to (0,1,0), the distances are 1 at its start and 0 at its end, so 2
    // is reversed. On a tie the curve stays as it is.
    for (int k : {2, 3}) {
        const nurbs_cp &from = k == 2 ? c[1].cps[c[1].n - 1] : c[0].cps[c[0].n - 1];
        if (bl_d(c[k].cps[c[k].n - 1], from) < bl_d(c[k].cps[0], from)) {
            nurbs_curve_reverse(&c[k]);
            turned = 1;
        }
    }
    // Reversing a curve also mirrors its knots, so the opposite sides, 0 with 2 and 1 with 3, have
    // to be matched again before a surface is built on them.
    if (turned && (nurbs_make_compatible2(&c[0], &c[2], 0) != 0 ||
                   nurbs_make_compatible2(&c[1], &c[3], 0) != 0))
        return -1;
    return 0;
}

/* 8.2 of three curves: the curve of slots 0 and 1 with an end nearest R
** into slot 0, starting there; both on one order. */
int bl_order_two(nurbs_curve *c, const nurbs_cp &R)
{
    auto near = [&](const nurbs_curve &x) {
        return std::min(bl_d(x.cps[0], R), bl_d(x.cps[x.n - 1], R));
    };
    // A curve counts by its nearer end, whichever way it runs; its direction is settled only in
    // the next step.
    if (near(c[1]) < near(c[0]))
        std::swap(c[0], c[1]);
    if (bl_d(c[0].cps[c[0].n - 1], R) < bl_d(c[0].cps[0], R))
        nurbs_curve_reverse(&c[0]);
    if (nurbs_make_compatible2(&c[0], &c[1], 0) != 0)
        return -1;
    if (bl_d(c[1].cps[0], R) < bl_d(c[0].cps[0], R))
        std::swap(c[0], c[1]);
    return 0;
}
}  // namespace

/* ---- engine forms ----------------------------------------------------------- */

int blend_corner_curve(nurbs_curve_pair *s, const nurbs_cp *Pa, const nurbs_cp *Pb, int negate,
                       nurbs_curve *out)
{
    // Both strips must have the same number of points, because one index taken from s[0] is used
    // in both. On failure the strips remain the caller's to free.
    if (nurbs_curve_pair_compat2(&s[0], &s[1], 1, 1) != 0)
        return -1;
    uint32_t last = s[0].n - 1;
    // Pa and Pb are the ends of the side facing the corner. With Pa (0,0,0), Pb (6,0,0) and a
    // strip from (0,0,0) to (3,4,0), S is 0 + 6 = 6 and E is 5 + 5 = 10, so the last points, those
    // at the corner, carry the new curve.
    double   S    = bl_d(s[0].cps[0], *Pb) + bl_d(s[0].cps[0], *Pa);
    double   E    = bl_d(s[0].cps[last], *Pb) + bl_d(s[0].cps[last], *Pa);
    /* the curve lies at the nearer ends; on a tie the first points are free */
    uint32_t i = E > S ? last : 0;
    vec3     A = bl_v(s[0].cps[i]), B = bl_v(s[1].cps[i]);
    // With negate 0 the curve leaves each strip from its second row outwards over the first. With
    // negate 1 it heads back over the second row, which blend3_close needs for strips cut from its
    // own surface.
    vec3     tA = bl_unit_cross(&s[0], i, negate), tB = bl_unit_cross(&s[1], i, negate);
    nurbs_blend_curve(&A, &B, &tA, &tB, out, 1.0, 1.0);
    return 0;
}

// Turns a loop with two neighbouring surface edges into the four-strip case. A provisional surface
// is built on the loop, and its edges opposite the two real strips supply strips for the two plain
// curves. The strips are consumed on every path; the curves in c stay with the caller.
int blend4_adjacent_edges(nurbs_curve *c, nurbs_curve_pair *strips)
{
    nurbs_surf G;
    nurbs_surf_init(&G);
    if (bl_orient_chain(c) != 0 || blend_gordon(c, &G) != 0) {
        nurbs_surf_free(&G);
        bl_free_pairs(strips, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    nurbs_curve_pair four[4];
    // All four are zeroed first, so the failure path can free them even when only some have been
    // filled.
    bl_init(nullptr, 0, four, 4);
    int ok = 1;
    for (int k = 0; k < 2 && ok; k++) {
        uint32_t e = nurbs_surf_edge_of_curve(nullptr, &strips[k], &G);
        ok         = nurbs_surf_edge_pair(nurbs_edge_opposite(e), &four[2 + k], &G) == 0;
        // The strip was cut from G, so its second row lies on G's side of the edge. Mirroring puts
        // it across the edge, where a neighbouring surface would have it.
        if (ok)
            nurbs_curve_pair_mirror_row(&four[2 + k]);
    }
    nurbs_surf_free(&G);
    if (!ok) {
        bl_free_pairs(four, 4);
        bl_free_pairs(strips, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    nurbs_curve_pair_copy(&four[0], &strips[0]);
    nurbs_curve_pair_copy(&four[1], &strips[1]);
    bl_free_pairs(strips, 2);
    // The array passes to blend4_from_pairs here and is not freed afterwards.
    return blend4_from_pairs(four);
}

// One curve and three strips: the curve gets a strip of its own from a provisional surface, then
// all four go to the engine. With flag set the strips lie in strips[1..3] and strips[0] must be
// empty, as it is overwritten. Without it they lie in strips[0..2]. The curve is only copied and
// remains the caller's; the strips are consumed.
int blend_curve_to_pair(const nurbs_curve *curve, nurbs_curve_pair *strips, int flag)
{
    nurbs_curve_pair *three = flag ? strips + 1 : strips;
    nurbs_curve       loop[4];
    nurbs_curve_copy(&loop[0], curve);
    loop[0].attr_d[0] = 0;
    for (int k = 0; k < 3; k++)
        bl_edge_curve(&loop[k + 1], &three[k]);
    int closed = 1;
    if (bl_orient_chain(loop) != 0 || blend_check_corners(loop, nullptr, &closed) != 0) {
        bl_free_curves(loop, 4);
        bl_free_pairs(three, 3);
        return -1;
    }
    // An open loop clears this global for the rest of the blend. Both exits below set it back to
    // 1, and a new exit must do the same, or the next blend inherits the 0.
    if (!closed)
        blend_ask_open = 0;
    nurbs_surf G;
    nurbs_surf_init(&G);
    nurbs_curve_pair V;
    std::memset(&V, 0, sizeof V);
    int rc = blend_gordon(loop, &G) == 0 && nurbs_surf_edge_pair(NURBS_EDGE_V0, &V, &G) == 0 ? 0 : -1;
    bl_free_curves(loop, 4);
    nurbs_surf_free(&G);
    if (rc != 0) {
        nurbs_curve_pair_free(&V);
        bl_free_pairs(three, 3);
        blend_ask_open = 1;
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    nurbs_curve_pair_mirror_row(&V);
    if (flag) {
        // V is handed over by plain assignment, so strips[0] now owns its memory and V must not be
        // freed.
        strips[0] = V;
        rc        = blend4_from_pairs(strips);
    } else {
        // Here the caller's array may have room for three strips only, as in blend3_edges, so the
        // four are gathered in a local one.
        nurbs_curve_pair four[4];
        four[0] = V;
        for (int k = 0; k < 3; k++)
            nurbs_curve_pair_copy(&four[k + 1], &three[k]);
        bl_free_pairs(three, 3);
        rc = blend4_from_pairs(four);
    }
    blend_ask_open = 1;
    return rc;
}

// Three curves in c[0..2] and one strip. c[3] must be empty, since the edge's curve is made there.
// Both the loop and the strip are freed here on every path.
int blend_curves_edge(nurbs_curve *c, nurbs_curve_pair *strip)
{
    bl_edge_curve(&c[3], strip);
    // The edge goes to slot 0 because the strip is later fitted to G along NURBS_EDGE_V0.
    std::swap(c[0], c[3]);
    if (bl_orient_chain(c) != 0 || blend_check_corners(c, nullptr, nullptr) != 0) {
        bl_free_curves(c, 4);
        nurbs_curve_pair_free(strip);
        return -1;
    }
    nurbs_surf G;
    nurbs_surf_init(&G);
    int rc = blend_gordon(c, &G);
    if (rc == 0) {
        /* the strip turned like row 12 and onto the blend's knots */
        const nurbs_cp &g0 = G.net[0];
        if (bl_d(strip->cps[strip->n - 1], g0) < bl_d(strip->cps[0], g0))
            nurbs_curve_pair_reverse(strip);
        rc = nurbs_curve_pair_compat(strip, &G, 0);
    }
    if (rc == 0) {
        nurbs_curve e;
        nurbs_curve_init(&e);
        // The shift below pairs points by index, so it is skipped when the counts differ.
        if (nurbs_surf_edge_curve(NURBS_EDGE_V0, &e, &G) == 0 && e.n == strip->n)
            for (uint32_t i = 0; i < e.n; i++) {
                // Both rows move by the same amount: the first lands exactly on G's edge while the
                // vector between the rows, and so the tangent direction, is kept. With the edge at
                // x 1.01 and rows at 1.00 and 0.50, dx is 0.01 and the rows become 1.01 and 0.51,
                // still 0.50 apart.
                double dx = e.cps[i].x - strip->cps[i].x, dy = e.cps[i].y - strip->cps[i].y,
                       dz = e.cps[i].z - strip->cps[i].z;
                strip->cps[i].x += dx, strip->cps[i].y += dy, strip->cps[i].z += dz;
                strip->cps2[i].x += dx, strip->cps2[i].y += dy, strip->cps2[i].z += dz;
            }
        nurbs_curve_free(&e);
        blend_align_row(strip, &G, NURBS_EDGE_V0);
        if (blend_opts_form() == 0) {
            /* at its cap the refinement has said why already */
            if (blend_refine_tangency(&G, strip, 0, blend_opt_angle(), 1, NURBS_EDGE_V0) == 0)
                rc = blend_store(&G);
            else if (blend_refine_stopped)
                msg_error(0, BL_MSG_NOT_STORED);
        }
    } else {
        msg_error(0, BL_MSG_FAILED);
    }
    nurbs_surf_free(&G);
    nurbs_curve_pair_free(strip);
    bl_free_curves(c, 4);
    return rc;
}

// Three strips, with the corner sought between s[0] and s[1]. A curve across that corner becomes
// the fourth side, and the rest is the case of one curve and three strips.
int blend3_edges_pairs(nurbs_curve_pair *s)
{
    /* no end treatment: edges meeting at the corner must keep their common
    ** point, so that the fourth side collapses onto it */
    if (nurbs_curve_pair_compat2(&s[0], &s[1], 0, 1) != 0) {
        bl_free_pairs(s, 3);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    uint32_t    last = s[0].n - 1;
    // The corner is at the end where the two edges are closer. For edges from (0,0,0) to (4,0,0)
    // and from (0,0,0) to (0,3,0), ds is 0 and de is 5, so the first points are joined.
    double      ds = bl_d(s[0].cps[0], s[1].cps[0]), de = bl_d(s[0].cps[last], s[1].cps[last]);
    uint32_t    i  = de < ds ? last : 0;
    vec3        A = bl_v(s[0].cps[i]), B = bl_v(s[1].cps[i]);
    vec3        tA = bl_unit_cross(&s[0], i, 0), tB = bl_unit_cross(&s[1], i, 0);
    nurbs_curve cc;
    nurbs_blend_curve(&A, &B, &tA, &tB, &cc, 1.0, 1.0);
    int rc = blend_curve_to_pair(&cc, s, 0);
    nurbs_curve_free(&cc);
    return rc;
}

// The curve comes in c[1] and the other slots must be empty. The corner curve goes opposite it
// into c[3], which leaves the two edges facing each other in 0 and 2.
int blend3_curve_pairs(nurbs_curve *c, nurbs_curve_pair *s)
{
    nurbs_cp Pa = c[1].cps[0], Pb = c[1].cps[c[1].n - 1];
    if (blend_corner_curve(s, &Pa, &Pb, 0, &c[3]) != 0) {
        bl_free_curves(c, 4);
        bl_free_pairs(s, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    // Taken only after blend_corner_curve, which may have changed the strips while matching them.
    bl_edge_curve(&c[0], &s[0]);
    bl_edge_curve(&c[2], &s[1]);
    // The strips go to blend_two_edges and are not freed here; the loop curves still are.
    int rc = blend_two_edges(c, s, 2);
    bl_free_curves(c, 4);
    return rc;
}

// Closes a three-sided loop in two passes. A straight line across the corner of c[0] and c[1]
// gives a provisional surface, whose edges then replace the loop and whose tangents shape the real
// corner curve in out. On success c[0..2] hold the new sides and c[3] is empty unless out points
// to it. On failure c keeps its curves for the caller to free and out is not written.
int blend3_close(nurbs_curve *c, nurbs_curve *out, int check)
{
    // Copied as values because c[2] may be turned or moved by the orientation and is freed before
    // the end.
    nurbs_cp Pa = c[2].cps[0], Pb = c[2].cps[c[2].n - 1];
    double   S = bl_d(c[0].cps[0], Pb) + bl_d(c[0].cps[0], Pa);
    double   E = bl_d(c[0].cps[c[0].n - 1], Pb) + bl_d(c[0].cps[c[0].n - 1], Pa);
    if (nurbs_make_compatible2(&c[0], &c[1], 0) != 0)
        return -1;
    // The ends farther from the third side are joined, the last ones on a tie. One test on c[0]
    // decides for both curves, so they must run the same way. If they meet in one point, the line
    // has zero length.
    nurbs_cp Q[2] = {E < S ? c[0].cps[0] : c[0].cps[c[0].n - 1],
                     E < S ? c[1].cps[0] : c[1].cps[c[1].n - 1]};
    (void)nurbs_line_from_cps(Q, &c[3]);
    if (bl_orient_chain(c) != 0)
        return -1;
    if (check && blend_check_corners(c, nullptr, nullptr) != 0)
        return -1;
    nurbs_surf G;
    nurbs_surf_init(&G);
    nurbs_curve_pair W[2];
    bl_init(nullptr, 0, W, 2);
    nurbs_curve side, corner;
    nurbs_curve_init(&side);
    nurbs_curve_init(&corner);
    int rc = blend_gordon(c, &G) == 0 && nurbs_surf_edge_pair(NURBS_EDGE_V0, &W[0], &G) == 0 &&
                     nurbs_surf_edge_pair(NURBS_EDGE_V1, &W[1], &G) == 0
                 ? 0
                 : -1;
    if (rc == 0) {
        // Chooses which U edge of G stands for the third side. When W[0] starts exactly on Pa the
        // right-hand distance is 0, nothing can be below it, and U0 is taken.
        uint32_t code = bl_d(W[0].cps[W[0].n - 1], Pb) < bl_d(W[0].cps[0], Pa) ? NURBS_EDGE_U1
                                                                               : NURBS_EDGE_U0;
        rc = nurbs_surf_edge_curve(code, &side, &G) == 0 &&
                     blend_corner_curve(W, &Pa, &Pb, 1, &corner) == 0
                 ? 0
                 : -1;
    }
    if (rc == 0) {
        // The old curves go first, because bl_edge_curve and the assignments below overwrite the
        // slots without freeing them.
        bl_free_curves(c, 4);
        bl_edge_curve(&c[0], &W[0]);
        bl_edge_curve(&c[1], &W[1]);
        // bl_edge_curve marked these as surface edges, but they come from the provisional surface
        // and count as plain curves.
        c[0].attr_d[0] = c[1].attr_d[0] = 0;
        c[2] = side;
        *out = corner;
    } else {
        nurbs_curve_free(&side);
        nurbs_curve_free(&corner);
    }
    bl_free_pairs(W, 2);
    nurbs_surf_free(&G);
    return rc;
}

int blend3_curves_loop(nurbs_curve *c)
{
    int rc = bl_order_two(c, c[2].cps[0]) == 0 ? blend3_close(c, &c[3], 1) : -1;
    if (rc == 0) {
        nurbs_surf G;
        nurbs_surf_init(&G);
        // blend3_close has already checked the corners of this loop, so the check is held off for
        // the build alone and switched on again whatever the result.
        blend_no_corner_check = 1;
        rc                    = blend4_build(c, 1, &G);
        blend_no_corner_check = 0;
        if (rc == 0)
            rc = blend_store(&G);
        nurbs_surf_free(&G);
    }
    bl_free_curves(c, 4);
    return rc;
}

/* ---- entries from entities --------------------------------------------------- */

int blend4_curves(const int32_t *h)
{
    nurbs_curve c[4];
    bl_init(c, 4, nullptr, 0);
    if (bl_load(h, 4, c, nullptr, nullptr, 0, nullptr) != 0)
        return -1;
    nurbs_surf S;
    nurbs_surf_init(&S);
    int rc = blend4_from_curves(c, &S);
    if (rc == 0)
        rc = blend_store(&S);
    nurbs_surf_free(&S);
    bl_free_curves(c, 4);
    return rc;
}

int blend4_edges(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve_pair s[4];
    bl_init(nullptr, 0, s, 4);
    if (bl_load(nullptr, 0, nullptr, h, pick, 4, s) != 0)
        return -1;
    return blend4_from_pairs(s);
}

// Two strips with two curves in c[1] and c[3]; slots 0 and 2 must be empty for the edges' curves.
// Strips and curves are both consumed.
int blend4_pairs_curves(nurbs_curve *c, nurbs_curve_pair *s)
{
    if (nurbs_curve_pair_compat2(&s[0], &s[1], 0, 1) != 0) {
        bl_free_curves(c, 4);
        bl_free_pairs(s, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    bl_edge_curve(&c[0], &s[0]);
    bl_edge_curve(&c[2], &s[1]);
    /* the layout: the loop oriented only */
    blend_no_corner_check = 1;
    int rc                = blend_orient_guarded(c);
    blend_no_corner_check = 0;
    if (rc == 0)
        rc = bl_orient_chain(c);
    if (rc != 0) {
        bl_free_curves(c, 4);
        bl_free_pairs(s, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    // Orientation may have moved the sides, so the marks are read again. Exactly two of the four
    // are edges: a mark on 0 without 1 and 3 means 0 and 2, while 1 and 3 without 0 is the other
    // facing pair. Marks on 0 and 1, for example, fail both tests and go to the adjacent case.
    int e0 = c[0].attr_d[0] == 1, e1 = c[1].attr_d[0] == 1, e3 = c[3].attr_d[0] == 1;
    int opposite = (e0 && !e1 && !e3) || (!e0 && e1 && e3);
    rc           = opposite ? blend_two_edges(c, s, 2) : blend4_adjacent_edges(c, s);
    bl_free_curves(c, 4);
    return rc;
}

int blend4_two_curves_two_edges(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve      c[4];
    nurbs_curve_pair s[2];
    bl_init(c, 4, s, 2);
    /* the two edges first, taken in reverse order */
    int32_t curves[2] = {h[1], h[0]}, edges[2] = {h[3], h[2]};
    int32_t picks[2][2] = {{pick[3][0], pick[3][1]}, {pick[2][0], pick[2][1]}};
    nurbs_curve two[2];
    bl_init(two, 2, nullptr, 0);
    if (bl_load(curves, 2, two, edges, picks, 2, s) != 0)
        return -1;
    // The curves move into the loop by assignment; c owns them now and two must not be freed.
    c[1] = two[0];
    c[3] = two[1];
    return blend4_pairs_curves(c, s);
}

int blend4_three_curves_edge(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve      c[4];
    nurbs_curve_pair s[1];
    bl_init(c, 4, s, 1);
    if (bl_load(h, 3, c, h + 3, pick + 3, 1, s) != 0)
        return -1;
    return blend_curves_edge(c, s);
}

int blend4_curve_three_edges(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve      c[1];
    nurbs_curve_pair s[4];
    bl_init(c, 1, s, 4);
    // Loading starts at s + 1, leaving s[0] empty for the strip that blend_curve_to_pair makes.
    if (bl_load(h, 1, c, h + 1, pick + 1, 3, s + 1) != 0)
        return -1;
    int rc = blend_curve_to_pair(&c[0], s, 1);
    // Freed here because blend_curve_to_pair works on a copy.
    nurbs_curve_free(&c[0]);
    return rc;
}

int blend3_edges(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve_pair s[3];
    bl_init(nullptr, 0, s, 3);
    if (bl_load(nullptr, 0, nullptr, h, pick, 3, s) != 0)
        return -1;
    return blend3_edges_pairs(s);
}

int blend3_curves(const int32_t *h)
{
    nurbs_curve c[4];
    bl_init(c, 4, nullptr, 0);
    if (bl_load(h, 3, c, nullptr, nullptr, 0, nullptr) != 0)
        return -1;
    return blend3_curves_loop(c);
}

int blend3_curve_two_edges(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve      c[4];
    nurbs_curve_pair s[2];
    bl_init(c, 4, s, 2);
    // The curve goes to slot 1, where blend3_curve_pairs expects the side facing the corner.
    if (bl_load(h, 1, &c[1], h + 1, pick + 1, 2, s) != 0)
        return -1;
    return blend3_curve_pairs(c, s);
}

// Two curves in c[0] and c[1] and one strip. The edge's curve serves as the third side while the
// corner is closed, after which the loop continues as three curves and an edge.
int blend3_two_curves_edge_loop(nurbs_curve *c, nurbs_curve_pair *s)
{
    bl_edge_curve(&c[2], s);
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    // The corner check is left out here because blend_curves_edge checks the finished loop.
    if (bl_order_two(c, c[2].cps[0]) != 0 || blend3_close(c, &nc, 0) != 0) {
        bl_free_curves(c, 4);
        nurbs_curve_pair_free(s);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    // The side taken from the provisional surface is dropped, since blend_curves_edge makes that
    // side again from the strip itself. The corner curve takes its slot.
    nurbs_curve_free(&c[2]);
    c[2] = nc;
    nurbs_curve_free(&c[3]);
    return blend_curves_edge(c, s);
}

int blend3_two_curves_edge(const int32_t *h, const int32_t (*pick)[2])
{
    nurbs_curve      c[4];
    nurbs_curve_pair s[1];
    bl_init(c, 4, s, 1);
    if (bl_load(h, 2, c, h + 2, pick + 2, 1, s) != 0)
        return -1;
    return blend3_two_curves_edge_loop(c, s);
}
