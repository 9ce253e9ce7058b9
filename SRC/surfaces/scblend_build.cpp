/*
** scblend_build.cpp -- blends over four boundaries: the loop's orientation
** and corners, the Coons and Gordon blends over four curves, and the blends
** made tangent to neighbour strips along two or four sides.
**
** Invariants:
** 1. A loop leaves blend_orient_loop with curves 0 and 2 on one order and
**    knot vector, 1 and 3 likewise, 1 starting at 0's start.
** 2. Every surface built here holds its net in rows (u fastest).
** 3. A blend tangent to a neighbour keeps its own handle length across the
**    edge and takes the neighbour's cross direction: the second row point
**    lies on the line through the neighbour's P and Q, beyond P.
** 4. Nothing is stored after an Esc in a form; a blend whose refinement
**    was stopped is stored as it stood and the user is told so.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "curves/cci.h"
#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_edge.h"
#include "curves/n_pair.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/scblend.h"
#include "surfaces/skin.h"

namespace {
constexpr uint32_t BL_F_MODE = 866, BL_F_OPEN = 624;
constexpr uint32_t BL_F_TITLE = 598, BL_F_METHOD = 599, BL_F_ANGLE = 600, BL_F_WEIGHTS = 610,
                   BL_F_W1 = 601, BL_F_W2 = 602;
// Position of the angle item in blend_opts_form's list, counted from 0 with the title first. It
// has to be changed when an item is put in front of the angle.
constexpr int BL_FIELD_ANGLE = 2;
constexpr int BL_MSG_STOPPED = 3600, BL_MSG_FAILED = 3601;
/* Corner gaps, polygon lengths and edge-point distances below this count
** as none (the loop's own rounding is far below it). */
constexpr double BL_GAP = 1e-8;
constexpr int    BL_DISP_LINES = 5;

// Answers the forms write into. bl_mode 0 selects the Coons blend and any other value the Gordon
// blend; bl_open has to be 1 for open corners to be accepted.
uint8_t bl_mode = 255, bl_choice = 255, bl_open = 255;
// Form texts, kept as typed. The forms are given one byte less than each array, which leaves room
// for the terminating zero.
char    bl_angle[7], bl_w1[8], bl_w2[8];

vec3 bl_v(const nurbs_cp &p) { return vec3{p.x, p.y, p.z}; }

double bl_dist(const nurbs_cp &a, const nurbs_cp &b) { return nurbs_pt_dist(&a, &b); }

/* Cumulative control-polygon lengths over the total, or the integer
** quotient i / (n - 1) for a polygon below BL_GAP. */
void bl_chord_params(const nurbs_cp *p, uint32_t n, double *out)
{
    // Needs n of at least 2, since n - 1 is the divisor for a collapsed polygon. Segments of
    // length 1, 3 and 4 give 0, 0.125, 0.5, 1; four coincident points give 0, 0, 0, 1, so the ends
    // still map to 0 and 1 without dividing by a zero length.
    double total = 0.0;
    out[0]       = 0.0;
    for (uint32_t i = 1; i < n; i++)
        out[i] = total += bl_dist(p[i - 1], p[i]);
    for (uint32_t i = 0; i < n; i++)
        out[i] = total < BL_GAP ? (double)(i / (n - 1)) : out[i] / total;
}

void bl_free_pairs(nurbs_curve_pair *s, int n)
{
    // Frees what the n pairs hold, not the array they stand in, which stays with the caller.
    for (int k = 0; k < n; k++)
        nurbs_curve_pair_free(&s[k]);
}

nurbs_cp &bl_at(nurbs_surf *s, uint32_t row, uint32_t col) { return s->net[(size_t)row * s->n_u + col]; }

/* End point of a curve: 0 first, 1 last. */
const nurbs_cp &bl_end(const nurbs_curve *c, int last) { return c->cps[last ? c->n - 1 : 0]; }
const nurbs_cp &bl_pend(const nurbs_curve_pair *c, int last) { return c->cps[last ? c->n - 1 : 0]; }


/* The nearest end of each candidate to p: slot of the winner among 1..3. */
template <class C, class E>
int bl_nearest(const C *c, const nurbs_cp &p, bool later_on_tie, E end)
{
    // The tie rule matters when side 0 is collapsed to a point: two neighbours then touch p at the
    // same distance. The search for slot 1 takes the lowest slot and the one for slot 3 the
    // highest, so with the touching curves in slots 1 and 2 the first call returns 1 and the
    // second 2.
    int    best = 1;
    double bd   = HUGE_VAL;
    for (int k = 1; k < 4; k++) {
        double d = std::min(bl_dist(end(&c[k], 0), p), bl_dist(end(&c[k], 1), p));
        if (d < bd || (later_on_tie && d == bd)) {
            bd   = d;
            best = k;
        }
    }
    return best;
}
}  // namespace

// Both are read as switches: blend4_from_pairs skips its corner check while blend_ask_open is 0,
// and blend_orient_guarded skips its own while blend_no_corner_check is set.
int blend_ask_open = 1, blend_no_corner_check = 0;

/* ---- forms ---------------------------------------------------------------- */

int blend_mode_ask()
{
    // The entry with id 0 ends the list. Anything but FORM_ACCEPTED counts as a refusal, and
    // bl_mode is then not to be used.
    form_item list[] = {{BL_F_MODE, nullptr, &bl_mode, 1}, {0, nullptr, nullptr, 0}};
    fld_defaults(list);
    return form_run(list, 0) == FORM_ACCEPTED ? 0 : -1;
}

static void bl_opts_refresh()
{
    // Indices into blend_opts_form's list, ended by -1: method, weights heading and both weights.
    // The angle, item 2, is left open for input.
    const int off[] = {1, 3, 4, 5, -1};
    form_disable_fields(off);
}

int blend_opts_form()
{
    form_item list[] = {
        {BL_F_TITLE, nullptr, nullptr, 0},
        {BL_F_METHOD, nullptr, &bl_choice, 1},
        {BL_F_ANGLE, nullptr, bl_angle, sizeof bl_angle - 1},
        {BL_F_WEIGHTS, nullptr, nullptr, 0},
        {BL_F_W1, nullptr, bl_w1, sizeof bl_w1 - 1},
        {BL_F_W2, nullptr, bl_w2, sizeof bl_w2 - 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    // The hook is set for this one form and taken off right after it, before the result is looked
    // at, so that a later form does not run it on fields of its own.
    form_on_refresh_set(BL_FIELD_ANGLE, bl_opts_refresh);
    int r = form_run(list, 1);
    form_on_refresh_reset();
    // Only a cancel is reported as -1; any other way of leaving the form goes on with the angle as
    // it stands in bl_angle.
    return r == FORM_CANCELLED ? -1 : 0;
}

// The angle is typed in degrees and handed on in radians: "15" gives about 0.2618. Text that does
// not begin with a number gives 0, as atof reports no error.
double blend_opt_angle() { return std::atof(bl_angle) * std::numbers::pi / 180.0; }

int blend_gap_ask()
{
    form_item list[] = {{BL_F_OPEN, nullptr, &bl_open, 1}, {0, nullptr, nullptr, 0}};
    fld_defaults(list);
    if (form_run(list, 0) != FORM_ACCEPTED)
        return -1;
    // Leaving the form is not enough: the answer itself must be 1, otherwise the corners count as
    // refused.
    return bl_open == 1 ? 0 : -1;
}

/* ---- loop ------------------------------------------------------------------- */

int blend_orient_loop(nurbs_curve *c)
{
    // Curve 0 is the reference and keeps its slot. The curve nearest its start goes to slot 1,
    // then the one nearest its end to slot 3, which leaves the opposite curve in slot 2. Callers
    // that hold data beside curves 1 to 3 must allow for this reordering.
    auto end = [](const nurbs_curve *x, int l) -> const nurbs_cp & { return bl_end(x, l); };
    int  k   = bl_nearest(c, bl_end(&c[0], 0), false, end);
    std::swap(c[1], c[k]);
    k = bl_nearest(c, bl_end(&c[0], 1), true, end);
    std::swap(c[3], c[k]);
    // Curve 1 has to leave the start of curve 0, so it is turned when its far end is the nearer
    // one.
    if (bl_dist(bl_end(&c[1], 1), bl_end(&c[0], 0)) < bl_dist(bl_end(&c[1], 0), bl_end(&c[0], 0)))
        nurbs_curve_reverse(&c[1]);
    /* the curves meeting at a corner share its net point, weight included:
    ** every end weight is brought to 1 before the knots are merged */
    for (int k = 0; k < 4; k++)
        (void)nurbs_unit_end_weights(&c[k]);
    // Opposite curves need equal counts and knots because bl_surf_from takes the surface's u basis
    // from curve 0 and its v basis from curve 1 alone. On -1 the curves may already be reordered,
    // turned or refined.
    if (nurbs_make_compatible2(&c[0], &c[2], 0) != 0 || nurbs_make_compatible2(&c[1], &c[3], 0) != 0)
        return -1;
    return 0;
}

int blend_orient_pair_loop(nurbs_curve_pair *s)
{
    // The same slot search as for curves, measured on the strips' edge rows; the next rows follow
    // because whole pairs are swapped and reversed.
    auto end = [](const nurbs_curve_pair *x, int l) -> const nurbs_cp & { return bl_pend(x, l); };
    int  k   = bl_nearest(s, bl_pend(&s[0], 0), false, end);
    std::swap(s[1], s[k]);
    k = bl_nearest(s, bl_pend(&s[0], 1), true, end);
    std::swap(s[3], s[k]);
    // The order of the three turns matters: strip 1 is set by strip 0, and only then does the end
    // of strip 1 tell which way strip 2 runs. Strip 3 depends on strip 0 alone.
    if (bl_dist(bl_pend(&s[1], 1), bl_pend(&s[0], 0)) < bl_dist(bl_pend(&s[1], 0), bl_pend(&s[0], 0)))
        nurbs_curve_pair_reverse(&s[1]);
    /* 2 from the end of 1, 3 from the end of 0, turned by their ends: a
    ** strip collapsed to a point has no direction to turn the other by */
    if (bl_dist(bl_pend(&s[2], 1), bl_pend(&s[1], 1)) < bl_dist(bl_pend(&s[2], 0), bl_pend(&s[1], 1)))
        nurbs_curve_pair_reverse(&s[2]);
    if (bl_dist(bl_pend(&s[3], 1), bl_pend(&s[0], 1)) < bl_dist(bl_pend(&s[3], 0), bl_pend(&s[0], 1)))
        nurbs_curve_pair_reverse(&s[3]);
    // Done after the turning, since merging knots of strips that run opposite ways would pair the
    // wrong points.
    if (nurbs_curve_pair_compat2(&s[0], &s[2], 0, 0) != 0 ||
        nurbs_curve_pair_compat2(&s[1], &s[3], 0, 0) != 0)
        return -1;
    return 0;
}

int blend_check_corners(const nurbs_curve *c, const nurbs_curve_pair *s, int *closed)
{
    // The input must be oriented already: the corners compared are start 0 with start 1, end 1
    // with start 2, end 2 with end 3, and end 0 with start 3. A loop in another order would show
    // gaps that are not there.
    const nurbs_cp *f[4], *l[4];
    for (int k = 0; k < 4; k++) {
        f[k] = s ? &bl_pend(&s[k], 0) : &bl_end(&c[k], 0);
        l[k] = s ? &bl_pend(&s[k], 1) : &bl_end(&c[k], 1);
    }
    double gap = std::max({bl_dist(*f[0], *f[1]), bl_dist(*l[1], *f[2]), bl_dist(*l[2], *l[3]),
                           bl_dist(*l[0], *f[3])});
    // Written before the question is put, so the caller learns of a gap whether or not the user
    // accepts it. The pointer may be null.
    if (closed)
        *closed = gap <= BL_GAP;
    // The largest of the four gaps decides, so the user is asked once however many corners are
    // open.
    if (gap > BL_GAP)
        return blend_gap_ask();
    return 0;
}

int blend_orient_guarded(nurbs_curve *c)
{
    // Orientation comes first because the corner check relies on the slots and directions it sets.
    // Its -1 can thus mean failed knots or refused corners.
    if (blend_orient_loop(c) != 0)
        return -1;
    return blend_no_corner_check ? 0 : blend_check_corners(c, nullptr, nullptr);
}

/* ---- Coons and Gordon blends ------------------------------------------------ */

static void bl_surf_from(nurbs_surf *out, const nurbs_curve *cu, const nurbs_curve *cv)
{
    // Sets up bases, ranges and display lines; the net is allocated but left for the caller to
    // fill. The domain runs from knot order - 1 to knot n: with order 4 and 6 points there are 10
    // knots and the range is knots[3] to knots[6].
    nurbs_surf_init(out);
    nurbs_surf_alloc(out, cu->n, cv->n, cu->order, cv->order);
    out->order_u = cu->order;
    out->order_v = cv->order;
    out->n_u     = cu->n;
    out->n_v     = cv->n;
    std::memcpy(out->knots_u, cu->knots, ((size_t)cu->order + cu->n) * sizeof(double));
    std::memcpy(out->knots_v, cv->knots, ((size_t)cv->order + cv->n) * sizeof(double));
    out->u_range[0] = cu->knots[cu->order - 1];
    out->u_range[1] = cu->knots[cu->n];
    out->v_range[0] = cv->knots[cv->order - 1];
    out->v_range[1] = cv->knots[cv->n];
    out->u_lines = out->v_lines = BL_DISP_LINES;
}

int blend_coons(const nurbs_curve *c, nurbs_surf *out)
{
    // Expects an oriented loop with matched opposite curves: row i follows curves 1 and 3, column
    // j curves 0 and 2. Each net point is the sum of the two ruled blends less the bilinear patch
    // of the corners.
    bl_surf_from(out, &c[0], &c[1]);
    uint32_t M = c[1].n - 1, N = c[0].n - 1;
    // One block holds the four parameter arrays one after another, so freeing a releases b, l and
    // r too.
    double  *a = (double *)emalloc((uint32_t)(sizeof(double) * (2 * (N + 1) + 2 * (M + 1))));
    double  *b = a + N + 1, *l = b + N + 1, *r = l + M + 1;
    bl_chord_params(c[0].cps, N + 1, a);
    bl_chord_params(c[2].cps, N + 1, b);
    bl_chord_params(c[1].cps, M + 1, l);
    bl_chord_params(c[3].cps, M + 1, r);
    auto mean = [](const nurbs_cp &p, const nurbs_cp &q) {
        return nurbs_cp{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2, (p.w + q.w) / 2};
    };
    // Where two curves do not quite meet, the corner patch uses the middle of their ends. The
    // net's corner then falls on that middle too, as C0 + C1 - (C0 + C1) / 2 shows.
    nurbs_cp P00 = mean(bl_end(&c[0], 0), bl_end(&c[1], 0));
    nurbs_cp PM0 = mean(bl_end(&c[2], 0), bl_end(&c[1], 1));
    nurbs_cp PMN = mean(bl_end(&c[2], 1), bl_end(&c[3], 1));
    nurbs_cp P0N = mean(bl_end(&c[0], 1), bl_end(&c[3], 0));
    for (uint32_t i = 0; i <= M; i++)
        for (uint32_t j = 0; j <= N; j++) {
            // The parameters come from the boundary polygons and pass linearly from one side to
            // the other. With M = 4, i = 1, a[j] = 0.2 and b[j] = 0.4, u is (3 * 0.2 + 0.4) / 4 =
            // 0.25.
            double u = ((M - i) * a[j] + i * b[j]) / M, v = ((N - j) * l[i] + j * r[i]) / N;
            const nurbs_cp &C0 = c[0].cps[j], &C2 = c[2].cps[j], &C1 = c[1].cps[i],
                           &C3 = c[3].cps[i];
            double w00 = (1 - u) * (1 - v), w0N = u * (1 - v), wM0 = (1 - u) * v, wMN = u * v;
            nurbs_cp &p = bl_at(out, i, j);
            // On row 0 v is 0, so the terms of C1 and C3 cancel against the corner terms when the
            // corners meet and C0 is left unchanged. The other three sides work the same way.
            p.x = (1 - v) * C0.x + v * C2.x + (1 - u) * C1.x + u * C3.x -
                  (w00 * P00.x + w0N * P0N.x + wM0 * PM0.x + wMN * PMN.x);
            p.y = (1 - v) * C0.y + v * C2.y + (1 - u) * C1.y + u * C3.y -
                  (w00 * P00.y + w0N * P0N.y + wM0 * PM0.y + wMN * PMN.y);
            p.z = (1 - v) * C0.z + v * C2.z + (1 - u) * C1.z + u * C3.z -
                  (w00 * P00.z + w0N * P0N.z + wM0 * PM0.z + wMN * PMN.z);
            /* weights blend as their logarithms: the border rows keep
            ** theirs and none inside falls to zero or below */
            p.w = std::exp((1 - v) * std::log(C0.w) + v * std::log(C2.w) + (1 - u) * std::log(C1.w) +
                           u * std::log(C3.w) -
                           (w00 * std::log(P00.w) + w0N * std::log(P0N.w) + wM0 * std::log(PM0.w) +
                            wMN * std::log(PMN.w)));
        }
    efree_any(a);
    return 0;
}

nurbs_cp *blend_move_ends(const nurbs_curve *c, const nurbs_cp *start, const nurbs_cp *end)
{
    // Shifts the curve so that its ends land on start and end, spreading the two shifts by chord
    // parameter. A start shift of 2 and an end shift of 0 move a point at t = 0.25 by 1.5. The
    // curve itself is not changed, and the caller frees the result.
    uint32_t  n  = c->n;
    nurbs_cp *p  = (nurbs_cp *)emalloc((uint32_t)(n * sizeof(nurbs_cp)));
    double   *s  = (double *)emalloc((uint32_t)(n * sizeof(double)));
    // The w here is the target weight, not a difference as x, y and z are: the result's weights
    // run linearly from start's to end's and the curve's own are dropped.
    nurbs_cp  d0 = {start->x - c->cps[0].x, start->y - c->cps[0].y, start->z - c->cps[0].z, start->w};
    nurbs_cp  d1 = {end->x - c->cps[n - 1].x, end->y - c->cps[n - 1].y, end->z - c->cps[n - 1].z,
                    end->w};
    bl_chord_params(c->cps, n, s);
    for (uint32_t i = 0; i < n; i++) {
        double t = s[i];
        p[i]     = nurbs_cp{(1 - t) * d0.x + t * d1.x + c->cps[i].x,
                            (1 - t) * d0.y + t * d1.y + c->cps[i].y,
                            (1 - t) * d0.z + t * d1.z + c->cps[i].z, (1 - t) * d0.w + t * d1.w};
    }
    efree_any(s);
    return p;
}

void nurbs_surf_net_reorder(nurbs_surf *s)
{
    // Turns a net stored with v fastest into rows; n_u and n_v stay as they are. With 3 by 2
    // points the one at u 1, v 1 moves from index 3 to index 4. Running it twice would scramble
    // the net, and pointers into the old net are dead afterwards.
    size_t    nu = s->n_u, nv = s->n_v;
    nurbs_cp *net = (nurbs_cp *)emalloc((uint32_t)(nu * nv * sizeof(nurbs_cp)));
    for (size_t i = 0; i < nu; i++)
        for (size_t j = 0; j < nv; j++)
            net[j * nu + i] = s->net[i * nv + j];
    efree_any(s->net);
    s->net = net;
}

/* The loft through a and b with handle rows moved onto the cross curves'
** second points; rows in the result. */
static int bl_loft(const nurbs_curve *a, const nurbs_curve *b, const nurbs_curve *x,
                   const nurbs_curve *y, nurbs_surf **out)
{
    // x must run from a's start to b's start and y from a's end to b's end. The second points of x
    // and y then place the handle row next to a, and their last but one points the row next to b.
    nurbs_cp   *A = blend_move_ends(a, &x->cps[1], &y->cps[1]);
    nurbs_cp   *B = blend_move_ends(b, &x->cps[x->n - 2], &y->cps[y->n - 2]);
    // Shallow copies: the knots and points still belong to a and b, so these two are not freed
    // here.
    nurbs_curve two[2] = {*a, *b};
    int         rc     = surf_loft(two, 2, A, B, out);
    efree_any(A);
    efree_any(B);
    if (rc == 0)
        nurbs_surf_net_reorder(*out);
    return rc;
}

/* S_a + S_b - T over the corner patch T of both; the result in out. */
static int bl_gordon_sum(nurbs_surf *Sa, nurbs_surf *Sb, nurbs_surf *out)
{
    // S_b was lofted from curves 1 and 3, so its u runs along the blend's v. Transposing it lets
    // both lofts share rows and columns before anything is added.
    if (nurbs_surf_transpose(Sb) != 0)
        return -1;
    nurbs_surf T;
    nurbs_surf_init(&T);
    nurbs_surf_alloc(&T, 4, 4, 4, 4);
    T.order_u = T.order_v = 4;
    T.n_u = T.n_v = 4;
    // Knots 0 0 0 0 1 1 1 1 make the patch a single cubic span each way, the basis that four
    // points at order 4 need.
    for (int k = 0; k < 8; k++)
        T.knots_u[k] = T.knots_v[k] = k < 4 ? 0.0 : 1.0;
    T.u_range[0] = T.v_range[0] = 0.0;
    T.u_range[1] = T.v_range[1] = 1.0;
    T.u_lines = T.v_lines = BL_DISP_LINES;
    // The patch's border comes from the lofts: outer rows from S_b, outer columns from S_a. The
    // columns are written second, so the four corner points are S_a's.
    for (uint32_t j = 0; j < 4; j++) {
        bl_at(&T, 0, j) = Sb->net[j];
        bl_at(&T, 3, j) = Sb->net[(size_t)(Sb->n_v - 1) * Sb->n_u + j];
    }
    for (uint32_t i = 0; i < 4; i++) {
        bl_at(&T, i, 0) = bl_at(Sa, i, 0);
        bl_at(&T, i, 3) = bl_at(Sa, i, Sa->n_u - 1);
    }
    // An inner point completes the parallelogram of its corner: p = p1 + p2 - p0. With (0,1) at x
    // = 1, (1,0) at y = 1 and (0,0) at the origin, (1,1) lands at x = 1, y = 1.
    auto par = [&](uint32_t r, uint32_t c, uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2,
                   uint32_t r0, uint32_t c0) {
        nurbs_cp &p = bl_at(&T, r, c);
        (void)nurbs_pt_combine3(&p, &bl_at(&T, r1, c1), 1, &bl_at(&T, r2, c2), 1, &bl_at(&T, r0, c0),
                                -1, 0);
        p.w = 1.0;
    };
    par(1, 1, 0, 1, 1, 0, 0, 0);
    par(1, 2, 0, 2, 1, 3, 0, 3);
    par(2, 1, 3, 1, 2, 0, 3, 0);
    par(2, 2, 3, 2, 2, 3, 3, 3);
    /* T's rows are S_b's and its columns S_a's: refined as they are */
    T.flags = (uint16_t)((Sa->flags | Sb->flags) & NURBS_RATIONAL);
    // S_a and S_b are matched again at the end because matching S_a with T can give S_a knots that
    // S_b does not have yet.
    int rc = nurbs_surf_match_both_ends(Sa, Sb) != 0 || nurbs_surf_match_both_ends(Sa, &T) != 0 ||
                     nurbs_surf_match_both_ends(Sa, Sb) != 0
                 ? -1
                 : 0;
    // The sum below runs by one index through all three nets, so equal counts are checked before
    // it.
    if (rc == 0 && (Sa->n_u != Sb->n_u || Sa->n_v != Sb->n_v || T.n_u != Sa->n_u || T.n_v != Sa->n_v))
        rc = -1;
    if (rc != 0) {
        nurbs_surf_free(&T);
        return -1;
    }
    /* places add; weights multiply (S_a S_b / T), so a border row where
    ** S_b and T agree is S_a's own, weight and all, and no weight turns
    ** zero or negative */
    for (size_t k = 0; k < (size_t)T.n_u * T.n_v; k++) {
        // Worked out before the points are combined, because the combination writes into the same
        // T point whose old weight is the divisor here.
        double w = Sa->net[k].w * Sb->net[k].w / T.net[k].w;
        (void)nurbs_pt_combine3(&T.net[k], &Sa->net[k], 1, &Sb->net[k], 1, &T.net[k], -1, 0);
        T.net[k].w = w;
    }
    // T's arrays pass to out by the plain struct copy below, so T is not freed on this path as it
    // is on the failing one.
    T.flags = 0;
    T.u_lines = T.v_lines = BL_DISP_LINES;
    *out = T;
    return 0;
}

int blend_gordon(nurbs_curve *c, nurbs_surf *out)
{
    // Lower orders are raised to 4 because the corner patch is cubic and the lofts read second and
    // last but one points. An order 2 line is raised by 2. The caller's curves are changed by
    // this.
    for (int k = 0; k < 4; k++)
        if (c[k].order < 4 && nurbs_elevate(&c[k], (int)(4 - c[k].order)) != 0)
            return -1;
    nurbs_surf *Sa = nullptr, *Sb = nullptr;
    int         rc = -1;
    // The second loft swaps the roles: curves 1 and 3 are lofted while 0 and 2 supply the handles.
    // The loop's orientation makes the same arguments fit both ways round.
    if (bl_loft(&c[0], &c[2], &c[1], &c[3], &Sa) == 0 && bl_loft(&c[1], &c[3], &c[0], &c[2], &Sb) == 0)
        rc = bl_gordon_sum(Sa, Sb, out);
    // The lofts are freed whether or not the sum succeeded; the result stands on its own arrays,
    // and either pointer may still be null.
    if (Sa)
        nurbs_surf_free_rec(Sa);
    if (Sb)
        nurbs_surf_free_rec(Sb);
    return rc;
}

int blend4_from_curves(nurbs_curve *c, nurbs_surf *out)
{
    // The method is asked for before the curves are touched, so a cancel here leaves the loop as
    // it was given.
    if (blend_mode_ask() != 0)
        return -1;
    if (blend_orient_loop(c) != 0 || blend_check_corners(c, nullptr, nullptr) != 0)
        return -1;
    int rc = bl_mode != 0 ? blend_gordon(c, out) : blend_coons(c, out);
    if (rc != 0)
        return -1;
    // The Gordon sum hands back cleared flags, so the rational mark is set again from the
    // boundaries: one rational curve is enough.
    out->flags = 0;
    for (int k = 0; k < 4; k++)
        if (c[k].flags & NURBS_RATIONAL)
            out->flags |= NURBS_RATIONAL;
    return 0;
}

int blend4_build(nurbs_curve *c, int orient, nurbs_surf *out)
{
    // With orient 0 the loop must already be oriented and matched, as nothing below checks it.
    if (orient && blend_orient_guarded(c) != 0)
        return -1;
    return blend_gordon(c, out) != 0 ? -1 : 0;
}

/* ---- tangency rules --------------------------------------------------------- */

/* Edge point and second-row point of surface s at index i next to edge. */
static void bl_edge_pts(nurbs_surf *s, uint32_t edge, uint32_t i, nurbs_cp **e, nurbs_cp **r)
{
    // Along a V edge i counts columns and the second point lies one row inward; along a U edge i
    // counts rows and it lies one column inward. Codes other than the first three are treated as
    // U1.
    uint32_t nu = s->n_u, nv = s->n_v;
    switch (edge) {
    case NURBS_EDGE_V0: *e = &bl_at(s, 0, i), *r = &bl_at(s, 1, i); break;
    case NURBS_EDGE_V1: *e = &bl_at(s, nv - 1, i), *r = &bl_at(s, nv - 2, i); break;
    case NURBS_EDGE_U0: *e = &bl_at(s, i, 0), *r = &bl_at(s, i, 1); break;
    default: *e = &bl_at(s, i, nu - 1), *r = &bl_at(s, i, nu - 2); break;
    }
}

static uint32_t bl_edge_count(const nurbs_surf *s, uint32_t edge)
{
    return edge == NURBS_EDGE_V0 || edge == NURBS_EDGE_V1 ? s->n_u : s->n_v;
}

void blend_reflect_rows(const nurbs_curve_pair *strips, nurbs_surf *s, int dir)
{
    // strips[0] belongs to edge V0 or U0 and strips[1] to the opposite one, on the blend's knots
    // so that index i means the same place in both. The row point is set from the strip's own P,
    // which must therefore lie on the blend's edge.
    uint32_t n = strips[0].n;
    for (int k = 0; k < 2; k++) {
        uint32_t edge = dir == 0 ? (k ? NURBS_EDGE_V1 : NURBS_EDGE_V0) : (k ? NURBS_EDGE_U1 : NURBS_EDGE_U0);
        const nurbs_curve_pair *p = &strips[k];
        uint32_t lim = std::min({n, p->n, bl_edge_count(s, edge)});
        // First and last points are left out since they lie on the blend's other two borders;
        // moving them would change those boundary curves.
        for (uint32_t i = 1; i + 1 < lim; i++) {
            nurbs_cp *e, *r;
            bl_edge_pts(s, edge, i, &e, &r);
            double h = bl_dist(*r, *e), L = bl_dist(p->cps[i], p->cps2[i]);
            if (L < BL_GAP)
                L = 1.0;
            // Keeps the blend's handle length and takes the neighbour's direction. With P at 0, Q
            // at -2 and a handle of 3, f is 1.5 and the point goes to 3. Where P and Q coincide, L
            // = 1 avoids the division and the point falls practically on P.
            double f = h / L;
            r->x     = p->cps[i].x + (p->cps[i].x - p->cps2[i].x) * f;
            r->y     = p->cps[i].y + (p->cps[i].y - p->cps2[i].y) * f;
            r->z     = p->cps[i].z + (p->cps[i].z - p->cps2[i].z) * f;
        }
    }
}

void blend_align_row(const nurbs_curve_pair *p, nurbs_surf *s, uint32_t edge)
{
    // Unlike blend_reflect_rows this serves a single edge and starts from the blend's own edge
    // point, so the strip supplies a direction and need not lie on the edge. Codes outside the
    // four edges change nothing.
    if (edge < NURBS_EDGE_U0 || edge > NURBS_EDGE_V1)
        return;
    uint32_t lim = std::min(p->n, bl_edge_count(s, edge));
    for (uint32_t i = 1; i + 1 < lim; i++) {
        nurbs_cp *e, *r;
        bl_edge_pts(s, edge, i, &e, &r);
        double L = bl_dist(p->cps[i], p->cps2[i]);
        if (L < BL_GAP)
            L = 1.0;
        double f = bl_dist(*r, *e) / L;
        r->x     = e->x + (p->cps[i].x - p->cps2[i].x) * f;
        r->y     = e->y + (p->cps[i].y - p->cps2[i].y) * f;
        r->z     = e->z + (p->cps[i].z - p->cps2[i].z) * f;
    }
}

void grid_coons_fill(vec3 *g, int M, int N)
{
    // The grid has M + 1 rows of N + 1 points and its border must be filled in. The border is only
    // read and the inside only written, so the order of the loops does not matter. With M or N
    // below 2 there is no inside.
    if (M < 2 || N < 2)
        return;
    int W = N + 1;
    for (int i = 1; i < M; i++)
        for (int j = 1; j < N; j++) {
            double s = (double)i / M, t = (double)j / N;
            const vec3 &a = g[j], &b = g[M * W + j], &l = g[i * W], &r = g[i * W + N];
            const vec3 &c00 = g[0], &c0N = g[N], &cM0 = g[M * W], &cMN = g[M * W + N];
            // One formula for x, y and z through a member pointer. On a 2 by 2 grid with a border
            // of ones the middle gets 4 * 0.5 - 4 * 0.25 = 1, so a constant border is reproduced.
            auto f = [&](double vec3::*m) {
                return (1 - s) * a.*m + s * b.*m + (1 - t) * l.*m + t * r.*m -
                       ((1 - s) * (1 - t) * c00.*m + (1 - s) * t * c0N.*m + s * (1 - t) * cM0.*m +
                        s * t * cMN.*m);
            };
            g[i * W + j] = vec3{f(&vec3::x), f(&vec3::y), f(&vec3::z)};
        }
}

void blend_spread(nurbs_surf *s, const nurbs_cp *saved)
{
    // Carries the change of the ring next to the border into the rest of the net. saved must be
    // the net before the change, with the same counts. The border itself is not touched, and below
    // 4 points a way there is no full ring.
    if (s->n_u < 4 || s->n_v < 4)
        return;
    // D covers the net without its border, so D's row r and column c are net row r + 1 and column
    // c + 1. With n_v = 6, R is 4 and net rows 1 to 4 are covered.
    int   R = (int)s->n_v - 2, C = (int)s->n_u - 2;
    vec3 *D = (vec3 *)emalloc((uint32_t)((size_t)R * C * sizeof(vec3)));
    std::memset(D, 0, (size_t)R * C * sizeof(vec3));
    auto change = [&](int r, int c) {
        size_t k = (size_t)r * s->n_u + c;
        return vec3{s->net[k].x - saved[k].x, s->net[k].y - saved[k].y, s->net[k].z - saved[k].z};
    };
    // These two loops fill D's border from the actual changes; the four corners are written twice
    // with the same value.
    for (int c = 0; c < C; c++) {
        D[c]                   = change(1, c + 1);
        D[(size_t)(R - 1) * C + c] = change(R, c + 1);
    }
    for (int r = 0; r < R; r++) {
        D[(size_t)r * C]         = change(r + 1, 1);
        D[(size_t)r * C + C - 1] = change(r + 1, C);
    }
    grid_coons_fill(D, R - 1, C - 1);
    for (int r = 0; r < R; r++)
        for (int c = 0; c < C; c++) {
            size_t k = (size_t)(r + 1) * s->n_u + c + 1;
            const vec3 &d = D[(size_t)r * C + c];
            // Built on the saved place, not the current one: ring points come out where they
            // already were, and points further in get the interpolated change alone.
            s->net[k].x = saved[k].x + d.x;
            s->net[k].y = saved[k].y + d.y;
            s->net[k].z = saved[k].z + d.z;
        }
    efree_any(D);
}

int blend_edge_offsets(const nurbs_curve *c, const nurbs_surf *s, vec3 **out)
{
    // Edge codes in loop order, so codes[k] is the side that curve k bounds.
    static const uint32_t codes[4] = {NURBS_EDGE_V0, NURBS_EDGE_U0, NURBS_EDGE_V1, NURBS_EDGE_U1};
    for (int k = 0; k < 4; k++) {
        nurbs_curve e;
        nurbs_curve_init(&e);
        // Zeroed first, so a curve whose edge cannot be read, or points beyond the edge's count,
        // report no offset. The four arrays go to the caller, who frees them.
        out[k] = (vec3 *)emalloc((uint32_t)(c[k].n * sizeof(vec3)));
        std::memset(out[k], 0, c[k].n * sizeof(vec3));
        if (nurbs_surf_edge_curve(codes[k], &e, s) == 0)
            for (uint32_t i = 0; i < std::min(c[k].n, e.n); i++)
                out[k][i] = vec3{e.cps[i].x - c[k].cps[i].x, e.cps[i].y - c[k].cps[i].y,
                                 e.cps[i].z - c[k].cps[i].z};
        nurbs_curve_free(&e);
    }
    return 0;
}

void nurbs_curve_pair_translate(nurbs_curve_pair *p, const vec3 *off)
{
    // Both rows move by the same offset, so P - Q, and with it the cross direction, stays as it
    // was. off needs p->n entries.
    for (uint32_t i = 0; i < p->n; i++) {
        p->cps[i].x += off[i].x, p->cps[i].y += off[i].y, p->cps[i].z += off[i].z;
        p->cps2[i].x += off[i].x, p->cps2[i].y += off[i].y, p->cps2[i].z += off[i].z;
    }
}

/* The strip onto the blend's actual edge: every pair point moved by the
** edge point minus its first polygon's (counts equal after the strip's
** compatibility with the blend). */
static void bl_strip_onto_edge(nurbs_curve_pair *p, const nurbs_surf *s, uint32_t edge)
{
    nurbs_curve e;
    nurbs_curve_init(&e);
    // With differing counts there is no point to point match and the strip is left where it is,
    // without a message.
    if (nurbs_surf_edge_curve(edge, &e, s) == 0 && e.n == p->n) {
        vec3 *off = (vec3 *)emalloc((uint32_t)(p->n * sizeof(vec3)));
        for (uint32_t i = 0; i < p->n; i++)
            off[i] = vec3{e.cps[i].x - p->cps[i].x, e.cps[i].y - p->cps[i].y, e.cps[i].z - p->cps[i].z};
        nurbs_curve_pair_translate(p, off);
        efree_any(off);
    }
    nurbs_curve_free(&e);
}

int blend_store(const nurbs_surf *s)
{
    uint32_t ent = 0;
    int32_t  h   = -1;
    if (nurbs_surf_store(s, 1, &ent, &h) != 0) {
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    // Reads the flag left by the last refinement, so the refinement has to come before the store.
    // The blend is stored either way and the result is still 0.
    if (blend_refine_stopped)
        msg_error(0, BL_MSG_STOPPED);
    return 0;
}

/* ---- tangent along two opposite sides -------------------------------------- */

int blend_two_edges(nurbs_curve *c, nurbs_curve_pair *strips, int count)
{
    (void)count;
    // The strips are consumed on every way out, while the curves stay with the caller. Refused
    // corners end without a message, as the user has just given that answer.
    if (blend_orient_loop(c) != 0) {
        bl_free_pairs(strips, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    if (blend_check_corners(c, nullptr, nullptr) != 0) {
        bl_free_pairs(strips, 2);
        return -1;
    }
    nurbs_surf S;
    nurbs_surf_init(&S);
    if (blend_gordon(c, &S) != 0) {
        bl_free_pairs(strips, 2);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    // Strip 0 lies along curve 0, which orientation leaves in its slot. If their starts differ,
    // both strips are turned, so the two must come in running the same way.
    if (bl_dist(strips[0].cps[0], c[0].cps[0]) > BL_GAP) {
        nurbs_curve_pair_reverse(&strips[0]);
        nurbs_curve_pair_reverse(&strips[1]);
    }
    /* the strips on the blend's knots, so that index i is the same point */
    int rc = nurbs_curve_pair_compat(&strips[0], &S, 0) != 0 || nurbs_curve_pair_compat(&strips[1], &S, 0) != 0
                 ? -1
                 : 0;
    if (rc == 0) {
        // The copy is taken after the strips were fitted, which may refine S, and before the rows
        // move, because blend_spread needs the old net at the same counts.
        nurbs_cp *saved = nurbs_surf_net_copy(&S, nullptr);
        blend_reflect_rows(strips, &S, 0);
        blend_spread(&S, saved);
        efree_any(saved);
        // The strips follow onto the blend's edges before the refinement compares the two sides.
        bl_strip_onto_edge(&strips[0], &S, NURBS_EDGE_V0);
        bl_strip_onto_edge(&strips[1], &S, NURBS_EDGE_V1);
        // A cancelled form leaves rc at 0 and stores nothing. The refinement's own result is
        // dropped because a stopped blend is stored as well; blend_store reports the stop from the
        // flag.
        if (blend_opts_form() == 0) {
            (void)blend_refine_tangency(&S, strips, 0, blend_opt_angle(), 2, 0);
            rc = blend_store(&S);
        }
    } else {
        msg_error(0, BL_MSG_FAILED);
    }
    nurbs_surf_free(&S);
    bl_free_pairs(strips, 2);
    return rc;
}

/* ---- tangent along four sides ----------------------------------------------- */

int blend_strip(nurbs_curve_pair *A, nurbs_curve_pair *B, nurbs_surf *out)
{
    // Builds a cubic strip between two neighbours: the edge rows outside and a handle row next to
    // each. A and B need one basis because point i of one is joined to point i of the other.
    if (nurbs_curve_pair_compat2(A, B, 0, 1) != 0)
        return -1;
    uint32_t n = A->n;
    nurbs_surf_init(out);
    nurbs_surf_alloc(out, n, 4, A->order, 4);
    out->order_u = A->order;
    out->order_v = 4;
    out->n_u     = n;
    out->n_v     = 4;
    std::memcpy(out->knots_u, A->knots, ((size_t)A->order + n) * sizeof(double));
    out->u_range[0] = A->knots[A->order - 1];
    out->u_range[1] = A->knots[n];
    /* rows 1 and 2 leave each edge into the gap along the neighbour's
    ** cross direction P - Q */
    auto handle = [](const nurbs_cp &P, const nurbs_cp &Q, double d) {
        // The handle is a sixth of the gap long: with d = 12 and L = 3, f is 2/3 and the handle 2.
        // Where P and Q coincide there is no direction and the handle point stays on P.
        double L = nurbs_pt_dist(&P, &Q);
        double f = L < BL_GAP ? 0.0 : d / (6.0 * L);
        return nurbs_cp{P.x + (P.x - Q.x) * f, P.y + (P.y - Q.y) * f, P.z + (P.z - Q.z) * f, 1.0};
    };
    for (uint32_t i = 0; i < n; i++) {
        double d = bl_dist(A->cps[i], B->cps[i]);
        bl_at(out, 0, i) = A->cps[i];
        bl_at(out, 1, i) = handle(A->cps[i], A->cps2[i], d);
        bl_at(out, 2, i) = handle(B->cps[i], B->cps2[i], d);
        bl_at(out, 3, i) = B->cps[i];
    }
    // The v knots wait until the net is filled, since their span is the net's average polygon
    // length. A strip without width gets the span 1 so that its domain is not empty.
    double L = 0.0;
    (void)nurbs_surf_avg_poly_len(out, 1, &L);
    if (L < BL_GAP)
        L = 1.0;
    for (int k = 0; k < 8; k++)
        out->knots_v[k] = k < 4 ? 0.0 : L;
    out->v_range[0] = 0.0;
    out->v_range[1] = L;
    return 0;
}

void blend_corner_meet(vec3 *p1, const vec3 *d1, vec3 *p2, const vec3 *d2)
{
    // Each point slides along its own line, so on skew lines the two still differ afterwards and
    // the caller has to take their middle.
    double s1 = 0.0, s2 = 0.0;
    if (cci_line_line(p1, d1, p2, d2, nullptr, &s1, &s2) != 0)
        return;   /* parallel: the points stay */
    v3_add_scaled(p1, p1, d1, s1);
    v3_add_scaled(p2, p2, d2, s2);
}

/* Inner corner points of T from the strips of S_a (edges 10, 11) and of
** the transposed S_b (edges 12, 13). */
static void bl_strip_corner_lines(const nurbs_surf *Sa, const nurbs_surf *SbT, nurbs_surf *T)
{
    nurbs_curve_pair e[4];
    const uint32_t   codes[4] = {NURBS_EDGE_U0, NURBS_EDGE_U1, NURBS_EDGE_V0, NURBS_EDGE_V1};
    int              ok       = 1;
    for (int k = 0; k < 4; k++) {
        // Each pair is zeroed even after an earlier one failed, because all four are freed at the
        // end whether they were read or not.
        std::memset(&e[k], 0, sizeof e[k]);
        ok = ok && nurbs_surf_edge_pair(codes[k], &e[k], k < 2 ? Sa : SbT) == 0 && e[k].n >= 4;
    }
    if (ok && T->n_u >= 4 && T->n_v >= 4) {
        auto pt = [](const nurbs_curve_pair &p, uint32_t i, vec3 *P, vec3 *D) {
            *P = bl_v(p.cps[i]);
            *D = vec3{p.cps2[i].x - p.cps[i].x, p.cps2[i].y - p.cps[i].y, p.cps2[i].z - p.cps[i].z};
        };
        /* corner: index on the S_a edge, on the S_b edge, T row, T col */
        struct corner { int a, ai, b, bi; uint32_t r, c; };
        // For the first corner, point 1 of S_a's U0 edge and point 1 of S_b's V0 edge, each with
        // its direction inward, give T's point at row 1, column 1.
        const corner cs[4] = {{0, 1, 2, 1, 1, 1},
                              {1, 1, 2, 2, 1, T->n_u - 2},
                              {0, 2, 3, 1, T->n_v - 2, 1},
                              {1, 2, 3, 2, T->n_v - 2, T->n_u - 2}};
        for (const corner &k : cs) {
            vec3 P1, D1, P2, D2;
            // The index is the second or the last but one point; with 4 points these are 1 and 2.
            pt(e[k.a], e[k.a].n == 4 ? (uint32_t)k.ai : (k.ai == 1 ? 1 : e[k.a].n - 2), &P1, &D1);
            pt(e[k.b], e[k.b].n == 4 ? (uint32_t)k.bi : (k.bi == 1 ? 1 : e[k.b].n - 2), &P2, &D2);
            blend_corner_meet(&P1, &D1, &P2, &D2);
            nurbs_cp &q = bl_at(T, k.r, k.c);
            q = nurbs_cp{(P1.x + P2.x) / 2, (P1.y + P2.y) / 2, (P1.z + P2.z) / 2, 1.0};
        }
    }
    bl_free_pairs(e, 4);
}

static void bl_inner_corners(nurbs_surf *s, nurbs_cp *out, int put)
{
    // put 0 reads the four points next to the corners into out, put 1 writes them back in the same
    // order.
    uint32_t rs[4] = {1, 1, s->n_v - 2, s->n_v - 2}, cs[4] = {1, s->n_u - 2, 1, s->n_u - 2};
    for (int k = 0; k < 4; k++) {
        if (put)
            bl_at(s, rs[k], cs[k]) = out[k];
        else
            out[k] = bl_at(s, rs[k], cs[k]);
    }
}

int blend_pairs_prepare(nurbs_surf *S, const nurbs_curve_pair *in, nurbs_curve_pair *cp)
{
    static const uint32_t edges[4] = {NURBS_EDGE_V0, NURBS_EDGE_U0, NURBS_EDGE_V1, NURBS_EDGE_U1};
    int                   rc       = 0;
    for (int k = 0; k < 4; k++) {
        // Copied even after a failure, so the caller can free all four. Odd strips lie along v,
        // hence k & 1 as the direction.
        nurbs_curve_pair_copy(&cp[k], &in[k]);
        if (rc == 0 && nurbs_curve_pair_compat(&cp[k], S, k & 1) != 0)
            rc = -1;
    }
    // A separate loop, because S is handed to the fits as writable: its edges are read only after
    // the last of them.
    if (rc == 0)
        for (int k = 0; k < 4; k++)
            bl_strip_onto_edge(&cp[k], S, edges[k]);
    return rc;
}

void blend_pairs_refine(nurbs_surf *S, nurbs_curve_pair *cp, double angle)
{
    // Shallow copies regrouped by direction. The refinement rebuilds the strips, so cp's own
    // pointers must not be used until the results are put back below; otherwise they could be
    // freed twice or lost.
    nurbs_curve_pair u[2] = {cp[0], cp[2]}, v[2] = {cp[1], cp[3]};
    (void)blend_refine_tangency(S, u, 0, angle, 2, 0);
    // The second run sets the flag anew, so the first run's stop is kept aside and joined in
    // afterwards.
    int stopped = blend_refine_stopped;
    (void)blend_refine_tangency(S, v, 1, angle, 2, 0);
    blend_refine_stopped |= stopped;
    cp[0] = u[0], cp[2] = u[1], cp[1] = v[0], cp[3] = v[1];
    /* the inner corner points take the mean of both directions' rules */
    nurbs_cp a[4], b[4];
    // Both directions write the points next to the corners, and the later would win. Each result
    // is therefore read right after its own pass and their mean written last.
    blend_reflect_rows(u, S, 0);
    bl_inner_corners(S, a, 0);
    blend_reflect_rows(v, S, 1);
    bl_inner_corners(S, b, 0);
    for (int k = 0; k < 4; k++)
        a[k] = nurbs_cp{(a[k].x + b[k].x) / 2, (a[k].y + b[k].y) / 2, (a[k].z + b[k].z) / 2,
                        (a[k].w + b[k].w) / 2};
    bl_inner_corners(S, a, 1);
}

int blend4_pairs_net(nurbs_curve_pair *s, nurbs_surf *S)
{
    nurbs_surf Sa, Sb, T;
    nurbs_surf_init(&Sa);
    nurbs_surf_init(&Sb);
    nurbs_surf_init(&T);
    nurbs_surf_init(S);
    nurbs_curve c[4];
    for (nurbs_curve &x : c)
        nurbs_curve_init(&x);
    // S_a spans the gap between strips 0 and 2, S_b the one between 1 and 3. The result is S_a +
    // S_b - T, where T stands for what both contain.
    int rc = blend_strip(&s[0], &s[2], &Sa) != 0 || blend_strip(&s[1], &s[3], &Sb) != 0 ? -1 : 0;
    // S_b's u still runs along strip 1 here, so its U0 edge crosses from strip 1 to strip 3 and
    // serves as loop curve 0. The edges must be read before S_b is transposed; taken this way they
    // already form an oriented loop.
    if (rc == 0 && (nurbs_surf_edge_curve(NURBS_EDGE_U0, &c[0], &Sb) != 0 ||
                    nurbs_surf_edge_curve(NURBS_EDGE_U0, &c[1], &Sa) != 0 ||
                    nurbs_surf_edge_curve(NURBS_EDGE_U1, &c[2], &Sb) != 0 ||
                    nurbs_surf_edge_curve(NURBS_EDGE_U1, &c[3], &Sa) != 0 || blend_gordon(c, &T) != 0))
        rc = -1;
    if (rc == 0 && nurbs_surf_transpose(&Sb) != 0)
        rc = -1;
    if (rc == 0) {
        bl_strip_corner_lines(&Sa, &Sb, &T);
        // The second pass gives S_b the knots that S_a gained from T in the first.
        for (int pass = 0; pass < 2 && rc == 0; pass++)
            if (nurbs_surf_match_both_ends(&Sa, &Sb) != 0 || nurbs_surf_match_both_ends(&Sa, &T) != 0)
                rc = -1;
    }
    if (rc == 0 && (Sb.n_u != Sa.n_u || Sb.n_v != Sa.n_v || T.n_u != Sa.n_u || T.n_v != Sa.n_v))
        rc = -1;
    if (rc == 0) {
        nurbs_surf_copy(S, &Sa);
        for (size_t k = 0; k < (size_t)S->n_u * S->n_v; k++)
            (void)nurbs_pt_combine3(&S->net[k], &Sa.net[k], 1, &Sb.net[k], 1, &T.net[k], -1, 0);
        S->u_lines = S->v_lines = BL_DISP_LINES;
    }
    // Everything was initialised at the top, so this clean-up serves the failing ways as well.
    for (nurbs_curve &x : c)
        nurbs_curve_free(&x);
    nurbs_surf_free(&Sa);
    nurbs_surf_free(&Sb);
    nurbs_surf_free(&T);
    return rc;
}

int blend4_from_pairs(nurbs_curve_pair *s)
{
    // The four strips are consumed on every way out. Orientation comes before the corner check,
    // which compares ends by slot.
    if (blend_orient_pair_loop(s) != 0) {
        bl_free_pairs(s, 4);
        msg_error(0, BL_MSG_FAILED);
        return -1;
    }
    if (blend_ask_open && blend_check_corners(nullptr, s, nullptr) != 0) {
        bl_free_pairs(s, 4);
        return -1;
    }
    nurbs_surf       S;
    nurbs_curve_pair cp[4];
    // Zeroed so that the free at the end is valid when the net fails and the copies are not made.
    std::memset(cp, 0, sizeof cp);
    int rc = blend4_pairs_net(s, &S);
    if (rc == 0)
        rc = blend_pairs_prepare(&S, s, cp);
    if (rc != 0)
        msg_error(0, BL_MSG_FAILED);
    else if (blend_opts_form() == 0) {
        blend_pairs_refine(&S, cp, blend_opt_angle());
        rc = blend_store(&S);
    }
    bl_free_pairs(cp, 4);
    nurbs_surf_free(&S);
    bl_free_pairs(s, 4);
    return rc;
}

/* ---- edges of a surface ------------------------------------------------------ */

uint32_t nurbs_edge_opposite(uint32_t code)
{
    // A code that names no edge comes back unchanged.
    switch (code) {
    case NURBS_EDGE_U0: return NURBS_EDGE_U1;
    case NURBS_EDGE_U1: return NURBS_EDGE_U0;
    case NURBS_EDGE_V0: return NURBS_EDGE_V1;
    case NURBS_EDGE_V1: return NURBS_EDGE_V0;
    default: return code;
    }
}

uint32_t nurbs_surf_edge_of_curve(const nurbs_curve *c, const nurbs_curve_pair *p, const nurbs_surf *s)
{
    // Without a curve, the strip's edge row is looked at through a view that borrows its knots and
    // points; it must not be freed. If c is given, p is not read.
    nurbs_curve view;
    if (!c) {
        view = nurbs_curve{p->order, p->n, p->t0, p->t1, p->flags, {0, 0, 0}, {0, 0}, p->state,
                           p->knots, p->cps};
        c    = &view;
    }
    vec3 m;
    (void)nurbs_curve_eval(c, (c->knots[c->order - 1] + c->knots[c->n]) / 2, 0, &m);
    // The curve's point at mid-parameter is compared with the middle of each edge. The nearest
    // edge is returned however far off it is, so the caller must know that the curve lies on the
    // surface.
    double u0 = s->knots_u[s->order_u - 1], u1 = s->knots_u[s->n_u];
    double v0 = s->knots_v[s->order_v - 1], v1 = s->knots_v[s->n_v];
    double uv[4][2] = {{u0, (v0 + v1) / 2}, {u1, (v0 + v1) / 2}, {(u0 + u1) / 2, v1}, {(u0 + u1) / 2, v0}};
    const uint32_t codes[4] = {NURBS_EDGE_U0, NURBS_EDGE_U1, NURBS_EDGE_V1, NURBS_EDGE_V0};
    double d[4], lo = HUGE_VAL;
    for (int k = 0; k < 4; k++) {
        vec3 q[1];
        (void)nurbs_surf_eval_derivs(s, uv[k][0], uv[k][1], 0, q);
        d[k] = v3_dist(&m, &q[0]);
        lo   = std::min(lo, d[k]);
    }
    // Distances within BL_GAP of the smallest count as equal and the first in the order U0, U1,
    // V1, V0 is taken, so rounding does not decide between edges that coincide.
    for (int k = 0; k < 4; k++)
        if (d[k] <= lo + BL_GAP)
            return codes[k];
    // Reached only when no distance compares, as when they are not numbers.
    return NURBS_EDGE_V0;
}
