/*
** interp.cpp -- the network surface: S1 + S2 - T over two crossing families.
**
** 1. Each family curve is cut at its crossings into pieces that start and
**    end at a knot of multiplicity order - 1; mapping each piece linearly
**    onto its common interval moves the crossing knots to the common
**    parameters without changing the shape.
** 2. The families work in std::vector copies of the caller's records (a
**    closed family makes the other gain a curve); the records own their
**    arrays, released on every path but the empty family.
** 3. Length thresholds are TOLERANCE (tol_world) so that the build scales
**    with the part; parameter thresholds are on [0, 1].
*/
#include "surfaces/interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/knot_avg.h"
#include "curves/knot_util.h"
#include "curves/n_compat.h"
#include "curves/n_derat.h"
#include "curves/n_knots.h"
#include "curves/n_surf_rem.h"
#include "curves/n_surfdir.h"
#include "curves/n_edge.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/scblend.h"
#include "surfaces/skin.h"
#include "surfaces/surf_disp.h"

namespace {

// The vector copies records, not the arrays they point to, so two copies of one record share its
// arrays and only one of them may be freed.
typedef std::vector<nurbs_curve> family_t;

/* The build's working state: released by netsurf_free_work. */
struct netsurf_work {
    family_t               f1, f2;
    uint32_t               n1 = 0, n2 = 0;
    std::vector<nurbs_cp>  grid;        /* grid[i * n2 + j] */
    // Both tables hold curve parameters, not lengths. Row i of A lists where family 1 curve i
    // meets each family 2 curve, and row j of B where family 2 curve j meets each family 1 curve.
    // The strides differ, so whatever reorders or grows a family must rewrite both tables and the
    // grid together.
    std::vector<double>    A, B;        /* A[i * n2 + j], B[j * n1 + i] */
    std::vector<curve_obj> o1, o2;
    // How many leading entries of o1 and o2 netsurf_close_objs still has to close.
    int                    open1 = 0, open2 = 0;
    tangent_break         *brk1 = nullptr, *brk2 = nullptr;
    uint32_t               nb1 = 0, nb2 = 0;
};

// Crossings nearer than this to a curve's end are taken to lie at that end. It is a parameter
// distance and relies on the curves having been brought to [0, 1].
constexpr double NETSURF_PARAM_SNAP = 0.001;

} // namespace

/* The objects are made over the family records and do not own them. */
static void netsurf_close_objs(std::vector<curve_obj> &objs, int &open)
{
    for (int k = 0; k < open; k++) {
        // An object still marked CURVE_MEM_NURBS would free its record on closing, as
        // netsurf_lengths relies on. The changed kind leaves the record to the family.
        objs[(size_t)k].kind = CURVE_NURBS_REC;
        curve_close(&objs[(size_t)k]);
    }
    // netsurf_build closes the objects early and netsurf_free_work comes through here again, so
    // the zero count turns the second call into a no-op.
    open = 0;
}

// Objects are closed before the curves are freed because they point into the family records.
// Everything is emptied or set to null behind it, so a second call does nothing.
static void netsurf_free_work(netsurf_work *w)
{
    netsurf_close_objs(w->o1, w->open1);
    netsurf_close_objs(w->o2, w->open2);
    for (nurbs_curve &c : w->f1)
        nurbs_curve_free(&c);
    for (nurbs_curve &c : w->f2)
        nurbs_curve_free(&c);
    w->f1.clear();
    w->f2.clear();
    efree_any(w->brk1);
    efree_any(w->brk2);
    w->brk1 = w->brk2 = nullptr;
}

// Returns -1 in every case so that a caller can release, report and leave in one statement.
// Message 0 stays silent, for Esc or when the reason has already been shown.
static int netsurf_fail(netsurf_work *w, int message)
{
    netsurf_free_work(w);
    mark_clear();
    if (message)
        msg_error(0, message);
    return -1;
}

// Each curve is turned to match its predecessor, which has already been turned, so the first curve
// sets the direction of the whole family.
void netsurf_orient_family(nurbs_curve *family, uint32_t n)
{
    for (uint32_t k = 1; k < n; k++)
        nurbs_curve_orient_like(&family[k - 1], &family[k], tol_world);
}

// Besides the answer for the family, this leaves a mark per curve in attr_w[0], which
// netsurf_trim_family reads later. The search ends at the first open curve.
int netsurf_family_closed(nurbs_curve *family, double tol, uint32_t n)
{
    for (uint32_t k = 0; k < n; k++) {
        nurbs_curve *c = &family[k];
        if (c->n < 1 || nurbs_pt_dist(&c->cps[0], &c->cps[c->n - 1]) > tol) {
            c->attr_w[0] = 0;
            return 0;
        }
        c->attr_w[0] = 1;
    }
    return 1;
}

// Each curve is brought to [0, 1] before its object is made, so the crossing parameters of all
// curves are comparable. A failure returns with some objects open. The caller must have set its
// open counts beforehand so that its cleanup reaches them.
int netsurf_open_curves(nurbs_curve *family, uint32_t n, curve_obj *objs, int closed)
{
    for (uint32_t k = 0; k < n; k++) {
        if (nurbs_reparam(&family[k], 0.0, 1.0) != 0)
            return -1;
        nurbs_curve *mem = &family[k];
        objs[k]          = curve_obj{};
        if (curve_init_from_data(&objs[k], CURVE_MEM_NURBS, &mem) != 0 ||
            curve_open(&objs[k]) != 0)
            return -1;
        double   range[2];
        uint32_t count = 0;
        /* widened so that crossings at the very ends are found */
        if (curve_extend_range(&objs[k], 1, 5.0 * tol_world, range) != 0 ||
            curve_table_acquire(&objs[k], 2, 0, 0, 3.0, &count) != 0)
            return -1;
        double total = 0.0;
        if (closed && curve_arclen_build(&objs[k], 3, &total) != 0)
            return -1;
    }
    return 0;
}

/* The crossing grid: 0, or -1 (992 shown unless Esc). */
static int netsurf_cross_grid(netsurf_work *w, double tol)
{
    uint32_t n1 = w->n1, n2 = w->n2;
    msg_prompt(NETSURF_PROMPT_GRID);
    for (uint32_t i = 0; i < n1; i++) {
        for (uint32_t j = 0; j < n2; j++) {
            int marked = i + j > 0;
            if (marked) {
                // The crossing found just before this one, stepping back a row when j is 0. With
                // n2 = 3, i = 1 and j = 0 it is entry 0 * 3 + 2 = 2, the end of the first row.
                size_t   last = j > 0 ? (size_t)i * n2 + j - 1 : (size_t)(i - 1) * n2 + n2 - 1;
                vec3     p    = {w->grid[last].x, w->grid[last].y, w->grid[last].z};
                mark_add(&p);
            }
            cci_rec *list  = nullptr;
            int32_t  count = 0;
            int      rc    = cci_intersect(&w->o1[i], &w->o2[j], nullptr, &list, &count, 4, tol);
            if (marked)
                mark_remove_last();
            // Asked before the result is judged, so that an Esc during the intersection ends
            // quietly instead of being reported as a missing crossing.
            if (check_abort()) {
                cci_free(list);
                return -1;
            }
            if (rc != 0 || count < 1) {
                cci_free(list);
                msg_error(0, NETSURF_NO_CROSSING, (int)(i + 1), (int)(j + 1));
                return -1;
            }
            // Two curves may meet more than once within the tolerance. The crossing with the
            // smallest gap between its two points is kept, and the first of equals wins.
            int    best = 0;
            double bd   = v3_dist(&list[0].p1, &list[0].p2);
            for (int k = 1; k < count; k++) {
                double d = v3_dist(&list[k].p1, &list[k].p2);
                if (d < bd) {
                    bd   = d;
                    best = k;
                }
            }
            const cci_rec &r            = list[best];
            // The curves need not touch exactly, so the grid takes the midpoint of the two near
            // points. Points at z = 0 and z = 0.002 give a node at z = 0.001.
            w->grid[(size_t)i * n2 + j] = nurbs_cp{0.5 * (r.p1.x + r.p2.x), 0.5 * (r.p1.y + r.p2.y),
                                                   0.5 * (r.p1.z + r.p2.z), 1.0};
            w->A[(size_t)i * n2 + j]    = r.t1;
            w->B[(size_t)j * n1 + i]    = r.t2;
            cci_free(list);
        }
    }
    return 0;
}

/* Sorts family 2 (by row 0 of A), then family 1 (by row 0 of B). */
static void netsurf_sort_family(netsurf_work *w, int second)
{
    uint32_t              n1 = w->n1, n2 = w->n2;
    uint32_t              n  = second ? n2 : n1;
    // The first n entries are row 0 of the table, the crossings along the other family's first
    // curve, so the family is ordered as that curve meets it.
    const double         *key = second ? &w->A[0] : &w->B[0];
    std::vector<uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::stable_sort(perm.begin(), perm.end(),
                     [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
    // Sorting goes through full copies because the key points into the live table, and because a
    // permutation cannot be written in place without overwriting entries still to be read.
    family_t              f(n);
    std::vector<nurbs_cp> g(w->grid.size());
    std::vector<double>   A(w->A.size()), B(w->B.size());
    family_t             &fam = second ? w->f2 : w->f1;
    for (uint32_t k = 0; k < n; k++)
        f[k] = fam[perm[k]];
    for (uint32_t i = 0; i < n1; i++)
        for (uint32_t j = 0; j < n2; j++) {
            // perm[k] is the old place of the curve that now stands at k. Keys {0.7, 0.1, 0.4}
            // give perm {1, 2, 0}, so new curve 0 is old curve 1.
            uint32_t si = second ? i : perm[i], sj = second ? perm[j] : j;
            g[(size_t)i * n2 + j] = w->grid[(size_t)si * n2 + sj];
            A[(size_t)i * n2 + j] = w->A[(size_t)si * n2 + sj];
            B[(size_t)j * n1 + i] = w->B[(size_t)sj * n1 + si];
        }
    // Each record appears once in the permutation, so copying the records back moves array
    // ownership along with them and duplicates none.
    std::copy(f.begin(), f.end(), fam.begin());
    w->grid.swap(g);
    w->A.swap(A);
    w->B.swap(B);
}

/* Arc lengths from the start of curve c to a and to b, and its length. */
static int netsurf_lengths(const nurbs_curve *c, double a, double b, double *sa, double *sb,
                           double *total)
{
    nurbs_curve copy;
    // Works on a deep copy because closing a CURVE_MEM_NURBS object frees the curve it was made
    // over, and the family must keep its own.
    nurbs_curve_copy(&copy, c);
    nurbs_curve *mem = &copy;
    curve_obj    obj{};
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem) != 0 || curve_open(&obj) != 0) {
        nurbs_curve_free(&copy);
        return -1;
    }
    /* the object frees the copy when closed */
    int rc = curve_arclen_build(&obj, 3, total);
    if (rc == 0)
        rc = curve_arclen_at(&obj, std::clamp(a, c->t0, c->t1), sa);
    if (rc == 0)
        rc = curve_arclen_at(&obj, std::clamp(b, c->t0, c->t1), sb);
    curve_close(&obj);
    return rc == 0 ? 0 : -1;
}

/* Closes the network around family 1 (second 0) or family 2 (second 1):
** the other family gains a copy of its seam curve at its other end. -1 when
** no curve crosses at the seam. */
static int netsurf_close_family(netsurf_work *w, int second)
{
    uint32_t  n1 = w->n1, n2 = w->n2;
    family_t &F  = second ? w->f2 : w->f1;
    // F is the closed family with nf curves, and m counts the curves crossing it. The family that
    // grows is the other one, g below.
    uint32_t  nf = second ? n2 : n1, m = second ? n1 : n2;
    /* P(f, k): crossing of closed curve f with other curve k */
    auto P = [&](uint32_t f, uint32_t k) -> double & {
        return second ? w->B[(size_t)f * n1 + k] : w->A[(size_t)f * n2 + k];
    };
    double s0 = 0, s1 = 0, total = 0;
    if (netsurf_lengths(&F[0], P(0, 0), P(0, m - 1), &s0, &s1, &total) != 0)
        return -1;
    int side;
    // Only the first closed curve decides the side. Side 0 means the first crossing curve sits at
    // its start and is repeated at the far end. Side 1 means the last one sits at its end and is
    // repeated in front. The test uses arc length, so tol_world applies to a real distance rather
    // than to a parameter step.
    if (s0 < tol_world)
        side = 0;
    else if (total - s1 < tol_world)
        side = 1;
    else
        return -1;
    for (uint32_t f = 0; f < nf; f++) {
        // On a closed curve both ends are the same point, so the intersection may have reported
        // the seam at either one. With side 0, a seam found at parameter 1 is moved to 0.
        // Otherwise that row of crossings would not increase along the curve.
        double &seam = side == 0 ? P(f, 0) : P(f, m - 1);
        double  at = 0, len = 0;
        if (netsurf_lengths(&F[f], seam, seam, &at, &at, &len) != 0)
            return -1;
        /* the seam crossing found at the far end of the curve */
        if (side == 0 && at > tol_world && len - at < tol_world)
            seam = F[f].t0;
        else if (side == 1 && len - at > tol_world && at < tol_world)
            seam = F[f].t1;
    }
    /* the other family and the tables grow by the seam curve */
    family_t   &g    = second ? w->f1 : w->f2;
    nurbs_curve copy;
    // A deep copy, since the seam curve and its repeat are trimmed, refined and freed as separate
    // records.
    nurbs_curve_copy(&copy, side == 0 ? &g.front() : &g.back());
    if (side == 0)
        g.push_back(copy);
    else
        g.insert(g.begin(), copy);
    uint32_t              N1 = second ? n1 + 1 : n1, N2 = second ? n2 : n2 + 1;
    std::vector<nurbs_cp> grid((size_t)N1 * N2);
    std::vector<double>   A((size_t)N1 * N2), B((size_t)N1 * N2);
    for (uint32_t i = 0; i < N1; i++)
        for (uint32_t j = 0; j < N2; j++) {
            /* the source index in the old tables, and whether this is the
            ** seam curve's new place */
            uint32_t si = i, sj = j;
            // With n2 = 3, side 0 gives old columns 0, 1, 2, 0 and side 1 gives 2, 0, 1, 2, the
            // repeated column being the fresh one.
            int      fresh = 0;
            if (second) {
                fresh = side == 0 ? i == n1 : i == 0;
                si    = side == 0 ? (fresh ? 0 : i) : (fresh ? n1 - 1 : i - 1);
            } else {
                fresh = side == 0 ? j == n2 : j == 0;
                sj    = side == 0 ? (fresh ? 0 : j) : (fresh ? n2 - 1 : j - 1);
            }
            grid[(size_t)i * N2 + j] = w->grid[(size_t)si * n2 + sj];
            A[(size_t)i * N2 + j]    = w->A[(size_t)si * n2 + sj];
            B[(size_t)j * N1 + i]    = w->B[(size_t)sj * n1 + si];
            // The repeated curve meets the closed curves at the same points and at the same
            // parameters of its own, so those entries are plain copies. Only the parameter on the
            // closed curve changes, to the end opposite the seam entry: t1 for side 0, t0 for side
            // 1.
            if (fresh) {
                if (second)
                    B[(size_t)j * N1 + i] = side == 0 ? w->f2[j].t1 : w->f2[j].t0;
                else
                    A[(size_t)i * N2 + j] = side == 0 ? w->f1[i].t1 : w->f1[i].t0;
            }
        }
    w->grid.swap(grid);
    w->A.swap(A);
    w->B.swap(B);
    // The counts change last because the loops above still index the old tables with the old
    // strides. A later call for the other family then works on the grown network.
    w->n1 = N1;
    w->n2 = N2;
    return 0;
}

/* Message 1074 for each pair of consecutive control points that coincide. */
static void nurbs_check_repeated_points(const nurbs_curve *c)
{
    // Written as k + 1 < n because n is unsigned and n - 1 would wrap for an empty curve. A
    // repeated point is only reported, and the build goes on.
    for (uint32_t k = 0; k + 1 < c->n; k++)
        if (nurbs_pt_dist(&c->cps[k], &c->cps[k + 1]) == 0.0)
            msg_error(0, NETSURF_REPEATED_PT, (int)k, (int)(k + 1));
}

// Cuts every curve to the stretch between its first and last crossing and writes the snapped ends
// back into the table. It needs at least two crossing curves: with one, first and last are the
// same entry and the strict comparison below refuses it.
int netsurf_trim_family(nurbs_curve *family, uint32_t n_this, uint32_t n_other, double *params)
{
    uint32_t m = n_other;
    for (uint32_t i = 0; i < n_this; i++) {
        nurbs_curve *c = &family[i];
        nurbs_check_repeated_points(c);
        double &pf = params[(size_t)i * m], &pl = params[(size_t)i * m + m - 1];
        int     closed = c->attr_w[0] == 1;
        // An end crossing within the snap distance is moved onto the curve's end, so no sliver is
        // trimmed off. On [0, 1], 0.0004 becomes 0. A closed curve may also have its first
        // crossing recorded at t1 or its last at t0, and these are swapped to the matching end.
        if (std::fabs(c->t0 - pf) < NETSURF_PARAM_SNAP ||
            (closed && std::fabs(c->t1 - pf) < NETSURF_PARAM_SNAP))
            pf = c->t0;
        if (std::fabs(c->t1 - pl) < NETSURF_PARAM_SNAP ||
            (closed && std::fabs(c->t0 - pl) < NETSURF_PARAM_SNAP))
            pl = c->t1;
        if (!(pf < pl))
            return -1;
        if ((pf > c->t0 || pl < c->t1) && nurbs_curve_trim(c, pf, pl, 0.0) != 0)
            return -1;
    }
    return 0;
}

/* One curve onto the common parameters (see the head of the file). */
static int netsurf_align_curve(nurbs_curve *c, uint32_t m, const double *C, double *P)
{
    if (std::fabs(P[0] - c->t0) > NETSURF_PARAM_SNAP || P[0] < c->t0)
        P[0] = c->t0;
    if (std::fabs(c->t1 - P[m - 1]) > NETSURF_PARAM_SNAP || P[m - 1] > c->t1)
        P[m - 1] = c->t1;
    // The multiplicity each interior crossing knot must reach. At order - 1 the pieces on either
    // side can be stretched by different amounts without changing the shape, which a lower
    // multiplicity would not allow.
    int r = (int)c->order - 1;
    for (uint32_t k = 1; k + 1 < m; k++) {
        if (!(P[k] > P[k - 1]) || !(P[k] < P[m - 1]))
            return -1;
        int    mult = 0;
        double at   = P[k];
        // Existing knots close to the crossing count towards the multiplicity, and the crossing
        // adopts their value through at. In a cubic, order 4, a crossing on a simple knot has mult
        // 1 and gets 2 more copies.
        nurbs_knot_mult_snap(&mult, c, P[k], &at, nurbs_knot_tol(c->t0, c->t1, 1e-8));
        if (mult > r)
            return -1;
        std::vector<double> run((size_t)(r - mult), at);
        if (!run.empty() && nurbs_curve_refine(c, run.data(), (int)run.size(), 0.0) != 0)
            return -1;
        // The table follows the snapped value, because the mapping below finds crossing knots by
        // exact comparison with P[k].
        P[k] = at;
    }
    // Taken before the curve is brought to [0, 1], since the crossings must then go through the
    // same linear change. P = {2, 3, 6} becomes {0, 0.25, 1}, with the two ends set exactly rather
    // than computed.
    double a = P[0], b = P[m - 1];
    if (!(b > a) || nurbs_reparam(c, 0.0, 1.0) != 0)
        return -1;
    double span = c->t1 - c->t0;
    for (uint32_t k = 0; k < m; k++)
        P[k] = k == 0 ? 0.0 : k + 1 == m ? 1.0 : (P[k] - a) / (b - a) * span + c->t0;
    // Both sequences must increase strictly: a zero step in P would divide by zero below, and one
    // in C would collapse a piece.
    for (uint32_t k = 1; k < m; k++)
        if (!(P[k] > P[k - 1]) || !(C[k] > C[k - 1]))
            return -1;
    uint32_t nk = c->n + c->order;
    uint32_t s  = 0;
    // Walks the knots once, piece by piece. Piece k takes those up to P[k], and the last piece
    // takes all that remain, so rounding at the end leaves no knot unmapped.
    for (uint32_t k = 1; k < m && s < nk; k++) {
        uint32_t e = s;
        while (e < nk && (c->knots[e] <= P[k] || k + 1 == m))
            e++;
        for (uint32_t q = s; q < e; q++) {
            double x    = c->knots[q];
            // With P = {0, 0.25, 1} and C = {0, 0.5, 1}, knot 0.1 becomes 0.2, 0.25 becomes 0.5
            // and 0.625 becomes 0.75. A crossing knot is given C[k] itself, so rounding cannot
            // make it differ from one curve to the next.
            c->knots[q] = x == P[k] ? C[k]
                                    : std::fabs(x - P[k - 1]) / (P[k] - P[k - 1]) *
                                              (C[k] - C[k - 1]) +
                                          C[k - 1];
        }
        s = e;
    }
    c->t0 = c->knots[c->order - 1];
    c->t1 = c->knots[c->n];
    // Rounding at the piece borders could leave a knot below its predecessor, and such a curve is
    // refused here.
    for (uint32_t q = 0; q + 1 < nk; q++)
        if (c->knots[q + 1] < c->knots[q])
            return -1;
    return 0;
}

// Changes the curves and their crossing rows in place and stops at the first failure, leaving
// earlier curves already mapped. The caller is expected to discard the family then.
int netsurf_align_family(uint32_t n_other, uint32_t n_this, nurbs_curve *family,
                         const double *common, double *crossings)
{
    if (n_other < 2)
        return -1;
    for (uint32_t i = 0; i < n_this; i++)
        if (netsurf_align_curve(&family[i], n_other, common, crossings + (size_t)i * n_other) != 0)
            return -1;
    return 0;
}

// Raises every listed knot of one direction to multiplicity order - 1. A knot of multiplicity 1 in
// a cubic direction is queued twice. All insertions go into one refinement call, and none is made
// when nothing is lacking.
int nurbs_surf_bezier_dir(nurbs_surf *surf, int dir)
{
    knot_list list{};
    if (knot_list_of_surf(surf, &list, dir) != 0)
        return -1;
    int                 full = (int)(dir ? surf->order_v : surf->order_u) - 1;
    std::vector<double> values;
    int                 rc = 0;
    for (uint32_t k = 0; k < list.count && rc == 0; k++) {
        int mult = (int)list.mults[k];
        if (mult > full)
            rc = -1;
        else
            values.insert(values.end(), (size_t)(full - mult), list.values[k]);
    }
    knot_list_free(&list);
    if (rc == 0 && !values.empty())
        rc = nurbs_surf_refine_dir(values.data(), (int)values.size(), surf, dir) != 0 ? -1 : 0;
    return rc;
}

double netsurf_share_u(uint32_t nu, uint32_t nv)
{
    // Splits the progress display by knot count: 30 knots in u and 10 in v give u 0.75 of it. With
    // no knots at all the answer is 1, which avoids 0 / 0.
    return nu + nv == 0 ? 1.0 : (double)nu / (double)(nu + nv);
}

namespace {
struct netsurf_progress_arg {
    double offset, scale;
};
} // namespace

static void netsurf_progress(double percent, void *arg)
{
    const netsurf_progress_arg *a = (const netsurf_progress_arg *)arg;
    // Maps one direction's percentage into its part of the whole. With offset 75 and scale 25, 50
    // percent shows as 87, the fraction being cut off.
    msg_prompt(NETSURF_PROMPT_REMOVE, 4, (int)(a->offset + a->scale * percent * 0.01));
}

int netsurf_remove_knots(nurbs_surf *surf)
{
    knot_list lu{}, lv{};
    if (knot_list_of_surf(surf, &lu, 0) != 0)
        return -1;
    if (knot_list_of_surf(surf, &lv, 1) != 0) {
        knot_list_free(&lu);
        return -1;
    }
    double               r  = netsurf_share_u(lu.count, lv.count);
    netsurf_progress_arg pu = {0.0, 100.0 * r}, pv = {100.0 * r, 100.0 - 100.0 * r};
    int rc_u = lu.count ? nurbs_surf_remove_knot_list(surf, 0, &lu, netsurf_progress, &pu) : 0;
    int rc_v = lv.count ? nurbs_surf_remove_knot_list(surf, 1, &lv, netsurf_progress, &pv) : 0;
    knot_list_free(&lu);
    knot_list_free(&lv);
    // The v direction is run even when u has failed, and the u result is the one reported first.
    return rc_u != 0 ? rc_u : rc_v;
}

/* Tangent breaks of a compatible family when the option is on. */
static int netsurf_breaks(const family_t &f, tangent_break **brk, uint32_t *nb)
{
    *brk = nullptr;
    *nb  = 0;
    // With the option off the family has no breaks, and the null list with count 0 goes to the
    // skinning as it is.
    if (settings_surf_choice(941) != 1)
        return 0;
    return skin_tangent_breaks(f.data(), (uint32_t)f.size(), brk, nb);
}

/* The common parameters of the grid's columns (U) and rows (V): -1 when
** crossings coincide along a direction and leave no parameter step. */
static int netsurf_grid_params(const netsurf_work *w, std::vector<double> &Uv,
                               std::vector<double> &Vv)
{
    uint32_t n1 = w->n1, n2 = w->n2;
    double  *U = nullptr, *V = nullptr;
    int      rc = grid_params(w->grid.data(), n2, n1, 1, 0, &U) != 0 ||
                          grid_params(w->grid.data(), n2, n1, 2, 0, &V) != 0
                      ? -1
                      : 0;
    if (rc == 0) {
        Uv.assign(U, U + n2);
        Vv.assign(V, V + n1);
    }
    // The parameter arrays belong to this function once returned. Both are released whether or not
    // the second call succeeded, which is why they start as null.
    efree_any(U);
    efree_any(V);
    // Written as a negated comparison, so a parameter that is not a number is refused along with
    // an equal or falling one.
    for (size_t k = 1; rc == 0 && k < Uv.size(); k++)
        if (!(Uv[k] > Uv[k - 1]))
            rc = -1;
    for (size_t k = 1; rc == 0 && k < Vv.size(); k++)
        if (!(Vv[k] > Vv[k - 1]))
            rc = -1;
    return rc;
}

/* Steps from the alignment on: the three surfaces and their sum into *out. */
static int netsurf_sum(netsurf_work *w, std::vector<double> &Uv, std::vector<double> &Vv,
                       nurbs_surf *out)
{
    uint32_t n1 = w->n1, n2 = w->n2;
    // Family 1 runs along u, so its crossings go to the column parameters Uv. Family 2 runs along
    // v and takes Vv.
    if (netsurf_align_family(n2, n1, w->f1.data(), Uv.data(), w->A.data()) != 0 ||
        netsurf_align_family(n1, n2, w->f2.data(), Vv.data(), w->B.data()) != 0)
        return netsurf_fail(w, NETSURF_PREPARE);
    uint8_t rflags = 0;
    if (nurbs_make_compatible(w->f1.data(), (int)n1, &rflags) != 0 ||
        nurbs_make_compatible(w->f2.data(), (int)n2, &rflags) != 0)
        return netsurf_fail(w, check_abort() ? 0 : NETSURF_COMPAT);
    double L1 = w->f1[0].t1, L2 = w->f2[0].t1;
    if (netsurf_breaks(w->f1, &w->brk1, &w->nb1) != 0 ||
        netsurf_breaks(w->f2, &w->brk2, &w->nb2) != 0)
        return netsurf_fail(w, NETSURF_SKIN);
    // All three are initialised before the first can fail, so that release may free them at any
    // stage, built or not.
    nurbs_surf S[3];
    for (nurbs_surf &s : S)
        nurbs_surf_init(&s);
    auto release = [&](int message) {
        for (nurbs_surf &s : S)
            nurbs_surf_free(&s);
        return netsurf_fail(w, message);
    };
    if (skin_curves(w->f1.data(), n1, w->brk1, w->nb1, &S[0], Vv.data(), 0, 0) != 0 ||
        skin_curves(w->f2.data(), n2, w->brk2, w->nb2, &S[1], Uv.data(), 0, 0) != 0)
        return release(check_abort() ? 0 : NETSURF_SKIN);
    // Direction 1 is the skinning direction of both surfaces only while S[1] is untransposed. Its
    // own curves run along u until nurbs_surf_transpose below lines it up with the other two.
    if (nurbs_surf_bezier_dir(&S[0], 1) != 0 || nurbs_surf_bezier_dir(&S[1], 1) != 0)
        return release(check_abort() ? 0 : NETSURF_ORDER);
    if (skin_grid(w->grid.data(), n2, n1, Uv.data(), Vv.data(), w->brk2, w->nb2, w->brk1, w->nb1,
                  &S[2], 0) != 0 ||
        nurbs_surf_transpose(&S[1]) != 0)
        return release(check_abort() ? 0 : NETSURF_SKIN);
    msg_prompt(NETSURF_PROMPT_SUM);
    // Control points can be added one to one only when the surfaces share degrees and knots. The
    // check below confirms that the nets really came out the same size.
    if (knot_avg_surfs_uv(S, 3, L1, L2) != 0)
        return release(check_abort() ? 0 : NETSURF_COMPAT);
    nurbs_surf &T = S[2];
    for (int k = 0; k < 2; k++)
        if (S[k].n_u != T.n_u || S[k].n_v != T.n_v)
            return release(NETSURF_COMPAT);
    int rational = ((S[0].flags | S[1].flags) & NURBS_RATIONAL) != 0;
    for (nurbs_surf &s : S)
        if (rational && (s.flags & NURBS_RATIONAL))
            nurbs_surf_homogenise(&s);
    // Forms S1 + S2 - T in T's own net. At a crossing where all three surfaces pass through the
    // same point, the subtraction leaves that point counted once.
    for (size_t k = 0; k < (size_t)T.n_u * T.n_v; k++) {
        nurbs_cp r;
        nurbs_pt_combine3(&r, &S[0].net[k], 1.0, &S[1].net[k], 1.0, &T.net[k], -1.0, rational);
        T.net[k] = r;
    }
    if (rational) {
        // The net now holds homogeneous sums even if T was not rational before, so it is marked
        // that way ahead of the division by the weights.
        T.flags |= NURBS_RATIONAL;
        T.state |= NURBS_HOMOGENEOUS;
        if (nurbs_surf_dehomogenise(&T) != 0)
            return release(NETSURF_PREPARE);
    }
    nurbs_surf_free(&S[0]);
    nurbs_surf_free(&S[1]);
    // Everything but T is given up before the knot removal, so a failure there has only T left to
    // free.
    netsurf_free_work(w);
    /* Esc is the only way the removal fails */
    if (netsurf_remove_knots(&T) != 0) {
        nurbs_surf_free(&T);
        return -1;
    }
    T.u_lines = (uint16_t)surf_disp_lines_u();
    T.v_lines = (uint16_t)surf_disp_lines_v();
    *out      = T;
    return 0;
}

namespace {
/* The drawing colour and style as the build found them, put back on return. */
struct netsurf_attr_keep {
    // Saving in the constructor and restoring in the destructor covers each return of
    // netsurf_build without a call at every one.
    uint32_t keep[3];
    netsurf_attr_keep() { draw_attr_save(keep); }
    ~netsurf_attr_keep() { draw_attr_restore(keep); }
};
} // namespace

int netsurf_build(nurbs_curve *family1, uint32_t n1, nurbs_curve *family2, uint32_t n2,
                  nurbs_surf *out, double tol)
{
    if (n1 < 1 || n2 < 1)
        return -1;
    netsurf_attr_keep attrs;
    netsurf_work      w;
    /* room for the seam copy: the objects point into these arrays */
    w.f1.reserve(n1 + 1);
    w.f2.reserve(n2 + 1);
    w.f1.assign(family1, family1 + n1);
    w.f2.assign(family2, family2 + n2);
    // The working copies now own the arrays. Blanking the caller's records keeps the same arrays
    // from being freed again through them.
    for (uint32_t k = 0; k < n1; k++)
        nurbs_curve_init(&family1[k]);
    for (uint32_t k = 0; k < n2; k++)
        nurbs_curve_init(&family2[k]);
    w.n1 = n1;
    w.n2 = n2;
    for (nurbs_curve &c : w.f1)
        if (nurbs_curve_derationalise(&c) != 0)
            return netsurf_fail(&w, NETSURF_PREPARE);
    for (nurbs_curve &c : w.f2)
        if (nurbs_curve_derationalise(&c) != 0)
            return netsurf_fail(&w, NETSURF_PREPARE);
    if (n1 == 2 && n2 == 2) {
        /* two curves each way bound a four-sided blend, not a network */
        nurbs_curve four[4] = {w.f1[0], w.f1[1], w.f2[0], w.f2[1]};
        int         rc      = blend4_from_curves(four, out);
        // The blend may have altered the four local records, so the arrays are freed through
        // these. The family records still hold the old pointers and are only blanked. No objects
        // or breaks exist yet, so nothing else needs releasing.
        for (nurbs_curve &c : four)
            nurbs_curve_free(&c);
        for (nurbs_curve &c : w.f1)
            nurbs_curve_init(&c);
        for (nurbs_curve &c : w.f2)
            nurbs_curve_init(&c);
        return rc == 0 ? 0 : -1;
    }
    // Directions must agree before the crossings are computed, because reversing a curve
    // afterwards would invalidate its parameters in A or B.
    netsurf_orient_family(w.f1.data(), n1);
    netsurf_orient_family(w.f2.data(), n2);
    int c1 = netsurf_family_closed(w.f1.data(), tol_zero, n1);
    int c2 = netsurf_family_closed(w.f2.data(), tol_zero, n2);
    w.grid.assign((size_t)n1 * n2, nurbs_cp{0, 0, 0, 1});
    w.A.assign((size_t)n1 * n2, 0.0);
    w.B.assign((size_t)n1 * n2, 0.0);
    w.o1.resize(n1);
    w.o2.resize(n2);
    /* closing an object that did not open does nothing */
    w.open1 = (int)n1;
    w.open2 = (int)n2;
    if (netsurf_open_curves(w.f1.data(), n1, w.o1.data(), 0) != 0 ||
        netsurf_open_curves(w.f2.data(), n2, w.o2.data(), 0) != 0)
        return netsurf_fail(&w, NETSURF_PREPARE);
    if (netsurf_cross_grid(&w, tol) != 0)
        return netsurf_fail(&w, 0);
    mark_clear();
    /* the objects are done with: the records move from here on */
    netsurf_close_objs(w.o1, w.open1);
    netsurf_close_objs(w.o2, w.open2);
    msg_prompt(NETSURF_PROMPT_ALIGN);
    // The ranges were widened for the crossing search. This returns them to the [0, 1] that
    // netsurf_open_curves had given them.
    for (nurbs_curve &c : w.f1) {
        c.t0 = 0.0;
        c.t1 = 1.0;
    }
    for (nurbs_curve &c : w.f2) {
        c.t0 = 0.0;
        c.t1 = 1.0;
    }
    // Family 2 goes first. That settles which curve supplies row 0 of B, the key by which family 1
    // is then ordered.
    if (n2 > 1)
        netsurf_sort_family(&w, 1);
    if (n1 > 1)
        netsurf_sort_family(&w, 0);
    // Closing family 1 adds a curve to family 2, and closing family 2 then covers that curve as
    // well. A 3 by 4 network closed both ways becomes 3 by 5 and then 4 by 5.
    if ((c1 && netsurf_close_family(&w, 0) != 0) || (c2 && netsurf_close_family(&w, 1) != 0))
        return netsurf_fail(&w, NETSURF_NO_SEAM);
    std::vector<double> U, V;
    // Computed after the closing, so that the repeated seam has a parameter of its own at the far
    // end.
    if (netsurf_grid_params(&w, U, V) != 0)
        return netsurf_fail(&w, NETSURF_DEGENERATE);
    if (netsurf_trim_family(w.f1.data(), w.n1, w.n2, w.A.data()) != 0 ||
        netsurf_trim_family(w.f2.data(), w.n2, w.n1, w.B.data()) != 0)
        return netsurf_fail(&w, NETSURF_PREPARE);
    // netsurf_sum releases the working state on all its paths and writes the result only on
    // success, so nothing is left to free here.
    return netsurf_sum(&w, U, V, out);
}
