/*
** n_edge.cpp -- surface edges, edge matching and fitting curves to a
** surface direction.
*/
#include "curves/n_edge.h"

#include <cstring>
#include <utility>

#include <algorithm>

#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_compat.h"
#include "curves/n_join.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/mem.h"

// Takes the boundary lines of a surface net out as curves or pairs, and gives two surfaces, or a
// curve and a surface, the same order and knots along a direction. Direction 0 is u and 1 is v,
// and the net is held u fastest, (i, j) at j n_u + i, unless a cols flag says otherwise. Matching
// runs on copies: both sides go to [0, 1], their knots are cleaned and merged, and edge_line_fit
// rebuilds the lines with the knots their side lacks. The copies replace the caller's objects once
// every step has succeeded.
void nurbs_edge_code(uint32_t mask, uint32_t *code)
{
    switch (mask) {
    case 1: *code = NURBS_EDGE_U0; break;
    case 2: *code = NURBS_EDGE_U1; break;
    case 4: *code = NURBS_EDGE_V0; break;
    case 8: *code = NURBS_EDGE_V1; break;
    // A mask with no bit or several, such as 3, leaves *code as it was, so the caller must have
    // set it beforehand.
    default: break;
    }
}

/* Where the edge and the line next to it lie: dir is the net direction the
** edge runs along (0 a row, 1 a column), line its index, inner the index of
** the neighbouring line. */
struct nurbs_edge_at {
    int      dir;
    uint32_t line, inner;
};

// On a net one line deep the inner index of a far edge wraps round (1 - 2 unsigned), so inner may
// be read only after checking that there are two lines, as nurbs_edge_pair_of does.
static int nurbs_edge_locate(uint32_t edge, const nurbs_surf *s, nurbs_edge_at *at)
{
    switch (edge) {
    case NURBS_EDGE_U0: *at = {1, 0, 1}; break;
    case NURBS_EDGE_U1: *at = {1, s->n_u - 1, s->n_u - 2}; break;
    case NURBS_EDGE_V0: *at = {0, 0, 1}; break;
    case NURBS_EDGE_V1: *at = {0, s->n_v - 1, s->n_v - 2}; break;
    default: return -1;
    }
    // The count tested is the one across the edge: a row needs n_v of at least 1, a column n_u.
    return (at->dir == 0 ? s->n_v : s->n_u) >= 1 ? 0 : -1;
}

/* The header and knots of the direction an edge runs along; the range is
** that of the knots. */
static void nurbs_edge_hdr(const nurbs_surf *s, int dir, nurbs_curve *c)
{
    // The control points are left for the caller to allocate and fill; the state is copied because
    // they will be taken over in the form the net holds them.
    nurbs_curve_init(c);
    const double *U = dir == 0 ? s->knots_u : s->knots_v;
    c->order        = dir == 0 ? s->order_u : s->order_v;
    c->n            = dir == 0 ? s->n_u : s->n_v;
    c->flags        = s->flags;
    c->state        = s->state;
    size_t nk       = (size_t)c->order + c->n;
    c->knots        = (double *)emalloc((uint32_t)(nk * sizeof(double)));
    memcpy(c->knots, U, nk * sizeof(double));
    // With order 4 and 7 points there are 11 knots, and the range runs from U[3] to U[7].
    c->t0 = U[c->order - 1];
    c->t1 = U[c->n];
}

/* cols: the net is held v fastest ((i, j) at i n_v + j), else u fastest. */
static void nurbs_edge_line_of(const nurbs_surf *s, int dir, uint32_t line, nurbs_cp *out,
                               int cols)
{
    uint32_t n = dir == 0 ? s->n_u : s->n_v;
    size_t   first, step;
    // With n_u = 4 and n_v = 3, column 2 held u fastest is read at 2, 6, 10 (first 2, step 4);
    // held v fastest it lies together at 6, 7, 8 (first 2 * 3, step 1).
    if (cols) {
        first = dir == 0 ? line : (size_t)line * s->n_v;
        step  = dir == 0 ? s->n_v : 1;
    } else {
        first = dir == 0 ? (size_t)line * s->n_u : line;
        step  = dir == 0 ? 1 : s->n_u;
    }
    for (uint32_t k = 0; k < n; k++)
        out[k] = s->net[first + k * step];
}

static void nurbs_edge_line(const nurbs_surf *s, int dir, uint32_t line, nurbs_cp *out)
{
    nurbs_edge_line_of(s, dir, line, out, 0);
}

int nurbs_surf_edge_curve(uint32_t edge, nurbs_curve *curve, const nurbs_surf *surf)
{
    nurbs_edge_at at;
    // On failure nothing but the state is written, so a caller that frees the curve regardless has
    // to initialise it first.
    if (nurbs_edge_locate(edge, surf, &at) != 0) {
        curve->state = surf->state;
        return -1;
    }
    nurbs_edge_hdr(surf, at.dir, curve);
    curve->cps = (nurbs_cp *)emalloc((uint32_t)(curve->n * sizeof(nurbs_cp)));
    nurbs_edge_line(surf, at.dir, at.line, curve->cps);
    return 0;
}

static int nurbs_edge_pair_of(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf,
                              int cols)
{
    nurbs_edge_at at;
    /* a net one line deep has no row next to its edge */
    if (nurbs_edge_locate(edge, surf, &at) != 0 ||
        (at.dir == 0 ? surf->n_v : surf->n_u) < 2) {
        pair->state = surf->state;
        return -1;
    }
    nurbs_curve c[2];
    // Half 0 of the pair is the edge itself and half 1 the line next to it, both on the same
    // knots.
    for (int h = 0; h < 2; h++) {
        nurbs_edge_hdr(surf, at.dir, &c[h]);
        c[h].cps = (nurbs_cp *)emalloc((uint32_t)(c[h].n * sizeof(nurbs_cp)));
        nurbs_edge_line_of(surf, at.dir, h ? at.inner : at.line, c[h].cps, cols);
    }
    nurbs_curve_pair_set(pair, &c[0], &c[1], 0);
    nurbs_curve_free(&c[0]);
    nurbs_curve_free(&c[1]);
    return 0;
}

int nurbs_surf_edge_pair(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf)
{
    return nurbs_edge_pair_of(edge, pair, surf, 0);
}

int nurbs_surf_edge_pair_cols(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf)
{
    return nurbs_edge_pair_of(edge, pair, surf, 1);
}

int nurbs_surf_transpose(nurbs_surf *s)
{
    size_t    nu = s->n_u, nv = s->n_v;
    nurbs_cp *net = (nurbs_cp *)emalloc((uint32_t)(nu * nv * sizeof(nurbs_cp)));
    // The point (i, j) moves from j nu + i to i nv + j, which is u fastest again once the counts
    // are swapped. With nu = 3 and nv = 2, point (1, 0) goes from index 1 to index 2.
    for (size_t i = 0; i < nu; i++)
        for (size_t j = 0; j < nv; j++)
            net[i * nv + j] = s->net[j * nu + i];
    std::swap(s->n_u, s->n_v);
    std::swap(s->order_u, s->order_v);
    std::swap(s->u_range[0], s->v_range[0]);
    std::swap(s->u_range[1], s->v_range[1]);
    std::swap(s->knots_u, s->knots_v);
    efree_any(s->net);
    s->net = net;
    return 0;
}

int nurbs_surf_reverse_dir(nurbs_surf *s, int code)
{
    // Any other code is no error: the surface stays as it is and the result is still 0.
    if (code != 1 && code != 2)
        return 0;
    int       in_u  = code == 1;
    double   *U     = in_u ? s->knots_u : s->knots_v;
    uint32_t  n     = in_u ? s->n_u : s->n_v, k = in_u ? s->order_u : s->order_v;
    double   *range = in_u ? s->u_range : s->v_range;
    knot_reverse(U, (int)n, (int)k);
    // The range is read again from the reversed knots so that the two cannot disagree.
    range[0] = U[k - 1];
    range[1] = U[n];
    uint32_t lines = in_u ? s->n_v : s->n_u;
    size_t   step  = in_u ? 1 : s->n_u;
    // Every line across the direction is turned, since they all share the reversed knots. Half the
    // count is enough for the swaps: of 5 points, 0 and 4 then 1 and 3 change places and the
    // middle one stays.
    for (uint32_t l = 0; l < lines; l++) {
        size_t first = in_u ? (size_t)l * s->n_u : l;
        for (uint32_t i = 0; i < n / 2; i++)
            cp_swap(&s->net[first + i * step], &s->net[first + (n - 1 - i) * step]);
    }
    return 0;
}

int nurbs_merge_pair_knots(nurbs_curve *a, nurbs_curve *b, uint32_t *reversed, double **ins_a,
                           int *n_a, double **ins_b, int *n_b, double **merged, int *n_merged,
                           double tol)
{
    // The orders must agree before the merge, which takes a single order for both vectors. Both
    // curves are altered from here on, even if a later step fails, so callers pass scratch curves
    // or work copies.
    if (nurbs_match_orders(a, b) != 0 || a->order != b->order)
        return -1;
    *reversed = nurbs_curve_orient_like(a, b, tol_world) ? 1 : 0;
    /* the merge reads knots only: the points stay in the form they are held */
    if (nurbs_reparam(a, 0, 1) != 0 || nurbs_reparam(b, 0, 1) != 0)
        return -1;
    int e = (int)a->order;
    // If a has an inner knot at 0.3 and b one at 0.5, well apart for tol, ins_a receives 0.5 and
    // ins_b 0.3. The caller releases the three arrays.
    return knot_merge(a->knots, (int)(a->order + a->n), b->knots, (int)(b->order + b->n), e, tol,
                      merged, n_merged, ins_a, n_a, ins_b, n_b);
}

int nurbs_curve_refine01(nurbs_curve *curve, const double *values, int count, int reverse)
{
    // The values belong to the turned curve on [0, 1], so turning and rescaling come before the
    // insertion; a knot put in at 0.3 first would end up at 0.7.
    if (reverse)
        nurbs_curve_reverse(curve);
    if (nurbs_reparam(curve, 0, 1) != 0)
        return -1;
    return nurbs_curve_refine(curve, values, count, 0);
}

/* A line of a direction brought onto the merged structure: turned when its
** edge ran against the other, raised to the other edge's order, on [0, 1]
** with its side's missing knots. */
struct edge_line_arg {
    uint32_t      order;
    int           reverse;
    // Borrowed from an edge_merge, which must not be released until the rebuild is over.
    const double *values;
    int           count;
};

static int edge_line_fit(nurbs_curve *line, const void *arg)
{
    const edge_line_arg *a = (const edge_line_arg *)arg;
    // Raising the order comes first because the missing knots were worked out at the common order,
    // and elevation itself repeats the knots already there. A line of order 3 meeting 4 is raised
    // by 1; a line is never lowered.
    if (line->order < a->order && nurbs_elevate(line, (int)(a->order - line->order)) != 0)
        return -1;
    return nurbs_curve_refine01(line, a->values, a->count, a->reverse);
}

/* The merge's arrays, released together. */
struct edge_merge {
    double  *ins_a, *ins_b, *merged;
    int      n_a, n_b, n_merged;
    uint32_t rev;
};

static void edge_merge_free(edge_merge *m)
{
    efree_any(m->ins_a);
    efree_any(m->ins_b);
    efree_any(m->merged);
    m->ins_a = m->ins_b = m->merged = nullptr;
}

static void edge_surf_copy(nurbs_surf *dst, const nurbs_surf *src)
{
    nurbs_surf_copy(dst, src);
    dst->state = src->state;   /* the net is read as it is held */
}

// The arrays of w pass to dst, so w must not be freed or used afterwards.
static void edge_surf_install(nurbs_surf *dst, nurbs_surf *w)
{
    nurbs_surf_free(dst);
    *dst = *w;
}

/* The match on the work surfaces A and B. */
static int edge_match_work(nurbs_surf *A, int dirA, nurbs_surf *B, int dirB,
                           const uint32_t *edges)
{
    double LA = 0, LB = 0;
    // The longer of the two lengths sets one tolerance for both surfaces, so that their knots are
    // cleaned and compared by the same measure.
    nurbs_surf_max_row_arclen(A, &LA, dirA);
    nurbs_surf_max_row_arclen(B, &LB, dirB);
    double tol = nurbs_unit_merge_tol(std::max(LA, LB));
    /* the tolerance is one of [0, 1]: cleaning on a short range with it
    ** would take every knot for an end */
    if (nurbs_surf_reparam(A, dirA, 0, 1) != 0 || nurbs_surf_reparam(B, dirB, 0, 1) != 0 ||
        nurbs_surf_clean_dir(A, dirA, tol) != 0 || nurbs_surf_clean_dir(B, dirB, tol) != 0)
        return -1;
    nurbs_curve eA, eB;
    // Both are initialised before the chain of calls below, which can stop before eB is filled,
    // while the clean-up frees both in any case.
    nurbs_curve_init(&eA);
    nurbs_curve_init(&eB);
    edge_merge m{};
    int        rc = -1;
    if (nurbs_surf_edge_curve(edges[0], &eA, A) == 0 &&
        nurbs_surf_edge_curve(edges[1], &eB, B) == 0 && nurbs_match_orders(&eA, &eB) == 0)
        rc = nurbs_merge_pair_knots(&eA, &eB, &m.rev, &m.ins_a, &m.n_a, &m.ins_b, &m.n_b,
                                    &m.merged, &m.n_merged, tol);
    if (rc == 0) {
        // The orders are already equal here, so either edge gives the target. A's lines are never
        // turned; B's are when its edge ran against A's.
        edge_line_arg la = {eB.order, 0, m.ins_a, m.n_a};
        edge_line_arg lb = {eA.order, (int)m.rev, m.ins_b, m.n_b};
        if (nurbs_surf_rebuild_dir(A, dirA, 1, edge_line_fit, &la) != 0 ||
            nurbs_surf_rebuild_dir(B, dirB, 1, edge_line_fit, &lb) != 0)
            rc = -1;
    }
    // The edge curves served to find the missing knots; the surfaces' own edge lines were refitted
    // along with the others.
    nurbs_curve_free(&eA);
    nurbs_curve_free(&eB);
    edge_merge_free(&m);
    return rc;
}

// dirA and dirB must be the directions their edges run along: 1 for the U0 and U1 codes, 0 for V0
// and V1.
int nurbs_surf_match_edges(nurbs_surf *sA, int dirA, nurbs_surf *sB, int dirB,
                           const uint32_t *edges)
{
    /* both new nets are built before either surface is touched: an Esc
    ** between them must not leave one surface matched and the other not */
    nurbs_surf A, B;
    edge_surf_copy(&A, sA);
    edge_surf_copy(&B, sB);
    int rc = edge_match_work(&A, dirA, &B, dirB, edges);
    if (rc != 0) {
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
        return rc;
    }
    edge_surf_install(sA, &A);
    edge_surf_install(sB, &B);
    return 0;
}

int nurbs_surf_match_ends(nurbs_surf *sA, int dirA, nurbs_surf *sB, int dirB)
{
    // The first line along each direction stands for all of them, as they share one knot vector;
    // it also decides whether B is turned.
    uint32_t edges[2] = {dirA ? (uint32_t)NURBS_EDGE_U0 : (uint32_t)NURBS_EDGE_V0,
                         dirB ? (uint32_t)NURBS_EDGE_U0 : (uint32_t)NURBS_EDGE_V0};
    return nurbs_surf_match_edges(sA, dirA ? 1 : 0, sB, dirB ? 1 : 0, edges);
}

int nurbs_surf_match_both_ends(nurbs_surf *sA, nurbs_surf *sB)
{
    nurbs_surf A, B;
    edge_surf_copy(&A, sA);
    edge_surf_copy(&B, sB);
    // Each call is all or nothing by itself, but the second can fail after the first has
    // succeeded. This outer pair of copies keeps the caller's surfaces from being matched in one
    // direction alone.
    if (nurbs_surf_match_ends(&A, 0, &B, 0) != 0 || nurbs_surf_match_ends(&A, 1, &B, 1) != 0) {
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
        return -1;
    }
    edge_surf_install(sA, &A);
    edge_surf_install(sB, &B);
    return 0;
}

/* The fit on work copies C and S. */
static int edge_curve_surf_work(nurbs_curve *C, nurbs_surf *S, int dir)
{
    double Ls = 0, Lc = 0;
    nurbs_surf_max_row_arclen(S, &Ls, dir);
    if (nurbs_surf_reparam(S, dir, 0, 1) != 0)
        return -1;
    nurbs_max_arclen(C, 1, &Lc);
    if (nurbs_reparam(C, 0, 1) != 0)
        return -1;
    double tol = nurbs_unit_merge_tol(std::max(Lc, Ls));
    if (nurbs_surf_clean_dir(S, dir, tol) != 0)
        return -1;
    knot_avg_clean(C, tol);
    // Row 0 is taken after the rescaling and cleaning, so the merge sees the very knots that the
    // rebuild will add to.
    nurbs_curve ref;
    if (nurbs_surf_row_curve(S, 0, dir, &ref) != 0)
        return -1;
    edge_merge m{};
    int        rc = nurbs_match_orders(C, &ref);
    if (rc == 0)
        rc = nurbs_merge_pair_knots(C, &ref, &m.rev, &m.ins_a, &m.n_a, &m.ins_b, &m.n_b,
                                    &m.merged, &m.n_merged, tol);
    nurbs_curve_free(&ref);
    if (rc == 0) {
        // The curve leads: it is passed first to the merge and keeps its direction, while the
        // surface lines turn to follow it. C already has the common order from nurbs_match_orders,
        // so it needs the knots alone.
        edge_line_arg ls = {C->order, (int)m.rev, m.ins_b, m.n_b};
        if (nurbs_curve_refine01(C, m.ins_a, m.n_a, 0) != 0 ||
            nurbs_surf_rebuild_dir(S, dir, 0, edge_line_fit, &ls) != 0)
            rc = -1;
    }
    edge_merge_free(&m);
    return rc;
}

int nurbs_curve_surf_compat(nurbs_curve *curve, nurbs_surf *surf, int dir)
{
    nurbs_curve C;
    nurbs_surf  S;
    nurbs_curve_copy(&C, curve);
    edge_surf_copy(&S, surf);
    int rc = edge_curve_surf_work(&C, &S, dir ? 1 : 0);
    if (rc != 0) {
        nurbs_curve_free(&C);
        nurbs_surf_free(&S);
        return rc;
    }
    // The curve takes over C's arrays, which is why C is not freed on this path.
    nurbs_curve_free(curve);
    *curve = C;
    edge_surf_install(surf, &S);
    return 0;
}

int nurbs_curve_pair_compat(nurbs_curve_pair *pair, nurbs_surf *surf, int dir)
{
    nurbs_curve c[2];
    for (nurbs_curve &w : c) {
        nurbs_curve_init(&w);
        nurbs_curve_alloc(&w, pair->n, pair->order);
    }
    nurbs_curve_pair_split(pair, &c[0], &c[1]);
    nurbs_surf S;
    edge_surf_copy(&S, surf);
    // The first polygon alone is fitted to the surface. It works on the copy S because the
    // averaging below can still fail after this call has changed its surface.
    int rc = nurbs_curve_surf_compat(&c[0], &S, dir);
    if (rc == 0) {
        double L0 = 0, L1 = 0;
        nurbs_max_arclen(&c[0], 1, &L0);
        nurbs_max_arclen(&c[1], 1, &L1);
        /* the averaging replaces the set's arrays only when it succeeds */
        rc = knot_avg(c, 2, nurbs_unit_merge_tol(std::max(L0, L1)), 0, 1);
    }
    // Both polygons end on [0, 1], the range the fitted direction of S was given.
    if (rc == 0 && (nurbs_reparam(&c[0], 0, 1) != 0 || nurbs_reparam(&c[1], 0, 1) != 0))
        rc = -1;
    if (rc == 0) {
        // The pair is written here for the first time, so every earlier failure leaves it as it
        // came.
        nurbs_curve_pair_join(pair, &c[0], &c[1]);
        edge_surf_install(surf, &S);
    } else {
        nurbs_surf_free(&S);
    }
    nurbs_curve_free(&c[0]);
    nurbs_curve_free(&c[1]);
    return rc;
}
