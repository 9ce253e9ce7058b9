/*
** join_cmd.cpp -- the join command of the Edit menu: two picked curves
** glued end to start, or two picked surfaces along an edge of each, into
** one new entity that takes the first one's level and colour and replaces
** both.
**
** Invariants:
** 1. The store changes only after the form was accepted, the gap (if any)
**    accepted and the join made: the new entity is stored before the
**    picked ones are deleted, so a store that cannot take it loses nothing.
** 2. A pair of picks is handled whole before the next is taken; the pick
**    buffer is empty again afterwards.
*/
#include "surfaces/join_cmd.h"

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_compat.h"
#include "curves/n_edge.h"
#include "curves/n_join.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/scblend.h"
#include "surfaces/surf.h"
#include "surfaces/surf_join.h"
#include "surfaces/surf_proj.h"
#include "surfaces/tmatch.h"

namespace {
// Message numbers. join_entities_cmd picks among FIRST, SURF and CURVE by jn_state, so the order
// of its prompts table must follow the states 0, 1 and 2.
constexpr int JN_PROMPT_FIRST = 872, JN_PROMPT_SURF = 873, JN_PROMPT_CURVE = 877,
              JN_PROMPT_BUSY = 874;
constexpr int JN_SAME = 875, JN_GROUPED = 894, JN_UNEVEN = 892, JN_NOT_LOADED = 3361;
constexpr uint32_t JN_TITLE = 619, JN_TANGENCY = 620, JN_BOTH = 622, JN_METHOD = 625,
                   JN_ANGLE = 626;
constexpr int JN_MENU_FLAGS = 35;
/* corners 0 (u min, v min), 1 (u max, v min), 2 (u max, v max), 3 (u min,
** v max); edge k runs from corner k to corner k + 1 */
constexpr uint32_t JN_EDGE_MASK[4] = {4, 2, 8, 1};
}  // namespace

/* prompt state: 0 first pick, 1 second of a surface, 2 second of a curve */
static int               jn_state;
// Borrowed pointers to the locals of jn_surfaces, set just before join_surf_form runs and cleared
// right after it. At other times they are null, and join_surf_refresh then leaves out the spacing
// check.
static const nurbs_surf *jn_pair;    /* for the refresh of the surface form */
static const uint32_t   *jn_masks;

/* ---- picks -------------------------------------------------------------- */

static int jn_is_curve(uint8_t t)
{
    return t == ENT_LINE || t == ENT_POINT_LIST || t == ENT_ARC || t == ENT_SPLINE ||
           t == ENT_NURBS_CURVE;
}

static int jn_is_surf(uint8_t t) { return t == ENT_GRID_SURF || t == ENT_NURBS_SURF; }

// An offset of 0 means that the handle names no entity, which counts as not grouped.
static int jn_grouped(int32_t handle)
{
    uint32_t off = ent_offset(handle, 0, nullptr);
    return off && grp_has_owner(off);
}

// Each kind of curve ends up in the same NURBS form, so the rest of the command handles one
// representation. The caller initialises c beforehand and frees it whether or not the load worked.
static int jn_load_curve(int32_t handle, uint8_t type, nurbs_curve *c)
{
    uint32_t ent = 0;
    if (type == ENT_NURBS_CURVE)
        return nurbs_curve_from_nurbs_ent(handle, &ent, c);
    return nurbs_curve_from_geom_ent(handle, &ent, c);
}

static int jn_load_surf(int32_t handle, uint8_t type, nurbs_surf *s)
{
    uint32_t ent = 0;
    if (type == ENT_GRID_SURF) {
        // The grid reader reports through this argument, but the join has no use for the value.
        int edge = 0;
        return nurbs_surf_from_grid_ent(handle, &edge, &ent, s);
    }
    return nurbs_surf_from_nurbs_ent(handle, &ent, s);
}

/* ---- choosing the ends of two curves ------------------------------------ */

static vec3 jn_cp(const nurbs_cp &p) { return vec3{p.x, p.y, p.z}; }

// End 0 is the point at t0, end 1 the point at t1; join_curve_ends_choose loops over these numbers
// and later reverses curves by them.
static vec3 jn_curve_end(const nurbs_curve &c, int end)
{
    vec3 p{};
    (void)nurbs_curve_eval(&c, end ? c.t1 : c.t0, 0, &p);
    return p;
}

/* The point of curve c nearest to the pick at a screen point, along the
** view. */
static int jn_curve_pick_point(const nurbs_curve &c, const int32_t screen[2], vec3 *P)
{
    nurbs_curve  work;
    nurbs_curve_copy(&work, &c);   /* the object frees its curve when closed */
    nurbs_curve *wp = &work;
    curve_obj    obj{};
    // Until the object is open the copy still belongs to this function, so the failing path frees
    // it by hand. After a successful open, curve_close does it, and a second free here would
    // release the same memory twice.
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &wp) != 0 || curve_open(&obj) != 0) {
        nurbs_curve_free(&work);
        return -1;
    }
    // The screen point gives a place in space that need not lie on the curve. Passing the view
    // makes the search measure along the line of sight, so the point found is the one that appears
    // under the cursor.
    vec3   at = view_screen_world(screen);
    double t  = c.t0;
    int    rc = curve_nearest_point(&obj, &at, view_current(), CURVE_Q_POINT, &t, P, nullptr,
                                    tol_world);
    curve_close(&obj);
    return rc == 0 ? 0 : -1;
}

int join_curve_ends_choose(nurbs_curve *pair, const pick_buf *buf)
{
    vec3 P;
    if (jn_curve_pick_point(pair[0], buf->screen[0], &P) != 0)
        return -1;
    double best = HUGE_VAL, best_p = HUGE_VAL;
    int    e1 = 0, e2 = 0;
    for (int a = 0; a < 2; a++) {
        vec3   A  = jn_curve_end(pair[0], a);
        double dp = v3_dist(&A, &P);
        for (int b = 0; b < 2; b++) {
            vec3   B = jn_curve_end(pair[1], b);
            double d = v3_dist(&A, &B);
            // Both tests must hold. For one end a, dp does not change, so the <= lets the smaller
            // of its two gaps win. End 1 displaces end 0 only with a smaller gap and when it is no
            // farther from the pick. Example on a line: first curve 0 to 10, second 10 to 20, pick
            // at 9. End 0 gives dp 9 and gap 10; end 1 gives dp 1 and gap 0, so e1 = 1 and e2 = 0.
            if (d < best && dp <= best_p) {
                best   = d;
                best_p = dp;
                e1     = a;
                e2     = b;
            }
        }
    }
    // Curves that touch within the tolerance are joined without a question. A non-zero answer
    // means the user declined, and neither curve has been turned yet.
    if (best > tol_world && blend_gap_ask() != 0)
        return -1;
    // nurbs_curve_join_c1 is later given the pair in this order, so the meeting point must be the
    // first curve's end and the second one's start. Meeting at the first's start (e1 = 0) or at
    // the second's end (e2 = 1) each calls for a reversal.
    if (e1 == 0)
        nurbs_curve_reverse(&pair[0]);
    if (e2 == 1)
        nurbs_curve_reverse(&pair[1]);
    return 0;
}

/* ---- choosing the edges of two surfaces --------------------------------- */

static uint32_t jn_corner_index(const nurbs_surf &s, int k)
{
    // The net is stored with u fastest, so point (i, j) is at j * n_u + i. With n_u = 4 and n_v =
    // 3 the last row starts at 8, and corners 0 to 3 are at 0, 3, 11 and 8.
    uint32_t last_row = (s.n_v - 1) * s.n_u;
    // The mask wraps the corner number, so callers can ask for corner i + 1 with i = 3 and get
    // corner 0.
    switch (k & 3) {
    case 0: return 0;
    case 1: return s.n_u - 1;
    case 2: return last_row + s.n_u - 1;
    default: return last_row;
    }
}

/* The control point next to corner k along edge k (forward) or along edge
** k - 1 (backward), less the corner. */
static vec3 jn_leg(const nurbs_surf &s, int k, int backward)
{
    uint32_t c = jn_corner_index(s, k), n = s.n_u;
    /* the step from the corner along edges 0..3 and back along them */
    int64_t fwd[4] = {1, (int64_t)n, -1, -(int64_t)n};
    // Edge k - 1 is written as k + 3 to stay non-negative before masking. At corner 1 backward
    // this takes edge 0 and steps -1, towards corner 0. The arithmetic is signed 64-bit because
    // half of the steps are negative while the indices are unsigned.
    int64_t step   = backward ? -fwd[(k + 3) & 3] : fwd[k & 3];
    vec3    a = jn_cp(s.net[c]), b = jn_cp(s.net[(int64_t)c + step]);
    vec3    d;
    v3_sub(&d, &a, &b);
    return d;
}

static vec3 jn_corner(const nurbs_surf &s, int k) { return jn_cp(s.net[jn_corner_index(s, k)]); }

/* The derivative across an edge (code 10..13) pointing out of the surface,
** at the parameter along the edge where its edge curve starts (at_end: where
** it ends). */
static vec3 surf_cross_deriv_out(const nurbs_surf &s, uint32_t code, int at_end)
{
    // On a u edge u is fixed and v runs along it, so at_end selects v; on a v edge the roles are
    // swapped.
    int    u_edge = code == NURBS_EDGE_U0 || code == NURBS_EDGE_U1;
    double u = code == NURBS_EDGE_U1 ? s.u_range[1] : s.u_range[0];
    double v = code == NURBS_EDGE_V1 ? s.v_range[1] : s.v_range[0];
    if (u_edge)
        v = at_end ? s.v_range[1] : s.v_range[0];
    else
        u = at_end ? s.u_range[1] : s.u_range[0];
    vec3 d[4];
    (void)nurbs_surf_eval_derivs(&s, u, v, 1, d);   /* S, Sv, Su, Suv */
    // The derivative across a u edge is Su, across a v edge Sv. Both point towards a growing
    // parameter, which leads out of the surface at a maximum edge but into it at a minimum edge,
    // hence the sign.
    vec3   D    = u_edge ? d[2] : d[1];
    double sign = code == NURBS_EDGE_U0 || code == NURBS_EDGE_V0 ? -1.0 : 1.0;
    v3_scale(&D, sign);
    return D;
}

// Start is compared with start and end with end, so the sum means something only when both curves
// run the same way. jn_opposite_nearer orients them first.
static double jn_end_gap(const nurbs_curve &a, const nurbs_curve &b)
{
    return nurbs_pt_dist(&a.cps[0], &b.cps[0]) + nurbs_pt_dist(&a.cps[a.n - 1], &b.cps[b.n - 1]);
}

/* Distance from P to an in-memory curve. */
static double jn_dist_to_curve(const nurbs_curve &c, const vec3 &P)
{
    nurbs_curve  work;
    nurbs_curve_copy(&work, &c);
    nurbs_curve *wp = &work;
    curve_obj    obj{};
    // Same ownership as in jn_curve_pick_point: the copy is freed here only if the object never
    // opened. The infinite distance makes a curve that cannot be measured lose the comparison.
    if (curve_init_from_data(&obj, CURVE_MEM_NURBS, &wp) != 0 || curve_open(&obj) != 0) {
        nurbs_curve_free(&work);
        return HUGE_VAL;
    }
    double t = c.t0;
    vec3   F{};
    // No view is passed, since P is already a point in space and the plain distance to it is
    // wanted.
    int    rc = curve_nearest_point(&obj, &P, nullptr, CURVE_Q_POINT, &t, &F, nullptr, tol_world);
    curve_close(&obj);
    return rc == 0 ? v3_dist(&F, &P) : HUGE_VAL;
}

/* Two surfaces that meet along their opposite edges too (the halves of a
** tube): 1 when the opposite pair lies nearer to the pick point P. */
static int jn_opposite_nearer(const nurbs_surf *pair, const uint32_t *codes, const vec3 &P)
{
    // All four curves are initialised before the chain of extractions, which may stop part way, so
    // that the frees at the end can run on each of them.
    uint32_t    opp[2] = {nurbs_edge_opposite(codes[0]), nurbs_edge_opposite(codes[1])};
    nurbs_curve E1, E2, O1, O2;
    nurbs_curve_init(&E1);
    nurbs_curve_init(&E2);
    nurbs_curve_init(&O1);
    nurbs_curve_init(&O2);
    int result = 0;
    if (nurbs_surf_edge_curve(codes[0], &E1, &pair[0]) == 0 &&
        nurbs_surf_edge_curve(codes[1], &E2, &pair[1]) == 0 &&
        nurbs_surf_edge_curve(opp[0], &O1, &pair[0]) == 0 &&
        nurbs_surf_edge_curve(opp[1], &O2, &pair[1]) == 0) {
        (void)nurbs_curve_orient_like(&O1, &E1, tol_world);
        (void)nurbs_curve_orient_like(&O1, &E2, tol_world);
        // The result tells whether the second edge runs against the first. It then selects the end
        // at which the second derivative is taken, so that both derivatives belong to the same
        // corner of the seam.
        int    rev2 = nurbs_curve_orient_like(&O1, &O2, tol_world) == 1;
        double s1 = jn_end_gap(E1, O1), s2 = jn_end_gap(O1, O2);
        vec3   d1 = surf_cross_deriv_out(pair[0], opp[0], 0);
        vec3   d2 = surf_cross_deriv_out(pair[1], opp[1], rev2);
        // The opposite edges count as a second seam only if the surfaces leave through them in
        // opposing directions and they lie closer together than the first surface's own two edges.
        // For tube halves of radius 1, s1 is 2 + 2 = 4 and s2 is 0. Only then does the pick
        // decide.
        if (v3_dot(&d1, &d2) < 0.0 && s2 < s1)
            result = jn_dist_to_curve(O2, P) < jn_dist_to_curve(E1, P);
    }
    nurbs_curve_free(&E1);
    nurbs_curve_free(&E2);
    nurbs_curve_free(&O1);
    nurbs_curve_free(&O2);
    return result;
}

int join_pick_uv(surf_obj *so, const int32_t screen[2], vec2 *uv)
{
    if (surf_pick_uv(so, screen, uv) == 0)
        return 0;
    vec3 at = view_screen_world(screen), foot;
    // NaN marks the result as unset. The return code of the projection is ignored on purpose: a
    // point held at the boundary is still wanted, so finite values are the test.
    vec2 held = {NAN, NAN};
    (void)surf_project_point(so, &at, view_current(), SURF_Q_POINT, &held, &foot, tol_world,
                             nullptr);
    if (!std::isfinite(held.x) || !std::isfinite(held.y))
        return -1;
    *uv = held;
    return 0;
}

/* The 3-D point of the first surface under its pick. */
static int jn_surf_pick_point(const nurbs_surf &s, const int32_t screen[2], vec3 *P)
{
    surf_obj so;
    // Cleared first because surf_close runs at the end whichever step of the chain failed.
    surf_clear(&so);
    nurbs_surf *sp = const_cast<nurbs_surf *>(&s);   /* read only */
    vec2        uv{};
    int         rc = surf_init_from_record(&so, SURF_MEM, sp) == 0 && surf_open(&so) == 0 &&
                     join_pick_uv(&so, screen, &uv) == 0 &&
                     surf_eval(&so, SURF_Q_POINT, &uv, P) == 0
                         ? 0
                         : -1;
    surf_close(&so);
    return rc;
}

// All 16 pairs of edges are tried, each in both directions, and the pair with the smallest sum of
// corner distances wins. The masks are written only after the gap has been accepted.
int join_surf_edges_choose(nurbs_surf *pair, uint32_t *masks, const pick_buf *buf)
{
    vec3 P;
    if (jn_surf_pick_point(pair[0], buf->screen[0], &P) != 0)
        return -1;
    const nurbs_surf &A = pair[0], &B = pair[1];
    double            best = HUGE_VAL;
    int               bi = 0, bj = 0;
    for (int i = 0; i < 4; i++) {
        vec3 a0 = jn_corner(A, i), a1 = jn_corner(A, i + 1), la = jn_leg(A, i, 0);
        for (int j = 0; j < 4; j++) {
            vec3   b0 = jn_corner(B, j), b1 = jn_corner(B, j + 1);
            vec3   lb = jn_leg(B, j, 0), back = jn_leg(B, j + 1, 1);
            double same = v3_dist(&a1, &b1) + v3_dist(&a0, &b0);
            // The legs start at the matching corners a0 and b0 and must head the same way, so
            // edges whose corners are near but which set off in opposing directions are passed
            // over. The strict comparison keeps the first of equal pairs; a tube's second seam is
            // left to jn_opposite_nearer.
            if (same < best && v3_dot(&la, &lb) > 0.0) {
                best = same;
                bi   = i;
                bj   = j;
            }
            // The edges run against each other here, so a0 faces b1 and B's leg starts at corner j
            // + 1, going back along edge j. Example: unit squares side by side in x, with u along
            // x. A's edge 1 goes up, B's edge 3 comes down, the sum is 0, and the masks become 2
            // and 1.
            double opposite = v3_dist(&a0, &b1) + v3_dist(&a1, &b0);
            if (opposite < best && v3_dot(&back, &la) > 0.0) {
                best = opposite;
                bi   = i;
                bj   = j;
            }
        }
    }
    // best adds two corner distances, hence twice the tolerance.
    if (best >= 2.0 * tol_world && blend_gap_ask() != 0)
        return -1;
    masks[0] = JN_EDGE_MASK[bi];
    masks[1] = JN_EDGE_MASK[bj];
    uint32_t codes[2];
    nurbs_edge_code(masks[0], &codes[0]);
    nurbs_edge_code(masks[1], &codes[1]);
    if (jn_opposite_nearer(pair, codes, P)) {
        // Opposite edges are two apart in the numbering: edge 3 gives 5 & 3 = 1.
        masks[0] = JN_EDGE_MASK[(bi + 2) & 3];
        masks[1] = JN_EDGE_MASK[(bj + 2) & 3];
    }
    return 0;
}

/* ---- forms -------------------------------------------------------------- */

int join_legs_check(const nurbs_surf *pair, const uint32_t *masks)
{
    uint32_t codes[2];
    nurbs_edge_code(masks[0], &codes[0]);
    nurbs_edge_code(masks[1], &codes[1]);
    return surf_edge_spacing_test(pair, codes);
}

void join_method_default(const nurbs_surf *pair, const uint32_t *masks)
{
    // Any choice left from an earlier join is overwritten. Method 1 is preset only when the check
    // passes, so the form does not open on a choice that join_surf_refresh would object to.
    join_form.method = join_legs_check(pair, masks) == 0 ? 1 : 0;
}

static void join_surf_refresh()
{
    // Field numbers count the entries of the form's list with the title as 0, and -1 ends each
    // list. Reordering the list in join_surf_form means changing these too.
    static const int tangency_off[] = {2, 3, 4, -1}, mean[] = {4, -1};
    if (join_form.tangency == 0) {
        form_disable_fields(tangency_off);
    } else if (join_form.method == 1) {
        form_disable_fields(mean);
        // This only tells the user; the method chosen stays as it is.
        if (jn_pair && join_legs_check(jn_pair, jn_masks) == 1)
            msg_error(0, JN_UNEVEN);
    } else {
        form_disable_fields(nullptr);
    }
}

static void join_curve_refresh()
{
    // Field 2 is JN_BOTH in the shorter list of join_curve_form.
    static const int tangency_off[] = {2, -1};
    form_disable_fields(join_form.tangency == 0 ? tangency_off : nullptr);
}

int join_surf_form()
{
    form_item list[] = {
        {JN_TITLE, nullptr, nullptr, 0},
        {JN_TANGENCY, nullptr, &join_form.tangency, 1},
        {JN_BOTH, nullptr, &join_form.both, 1},
        {JN_METHOD, nullptr, &join_form.method, 1},
        {JN_ANGLE, nullptr, join_form.angle, JOIN_ANGLE_TEXT},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    form_on_refresh_reset();
    // Fields 1 to 3 can change which others are enabled or whether the spacing message is due; the
    // angle cannot, so it gets no callback.
    for (int f = 1; f <= 3; f++)
        form_on_refresh_set(f, join_surf_refresh);
    int r = form_run(list, 1);
    // The callbacks are taken off again so that the next form does not run this one's refresh.
    form_on_refresh_reset();
    return r == FORM_ACCEPTED ? 0 : -1;
}

int join_curve_form()
{
    // Tangency and both are the same variables as in the surface form, so a choice made in one
    // form shows up in the other.
    form_item list[] = {
        {JN_TITLE, nullptr, nullptr, 0},
        {JN_TANGENCY, nullptr, &join_form.tangency, 1},
        {JN_BOTH, nullptr, &join_form.both, 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    form_on_refresh_reset();
    form_on_refresh_set(1, join_curve_refresh);
    int r = form_run(list, 1);
    form_on_refresh_reset();
    return r == FORM_ACCEPTED ? 0 : -1;
}

/* ---- the joins ---------------------------------------------------------- */

void join_replace(const int32_t *old, int n, int32_t stored)
{
    // A deletion that fails does not stop the remaining ones.
    for (int k = 0; k < n; k++)
        (void)ent_delete_grouped(old[k]);
    if (stored >= 0)
        draw_entity(stored);
}

static void jn_surfaces(const int32_t *handles, const uint8_t *types, const pick_buf *buf,
                        const ent_header &attr)
{
    nurbs_surf pair[2];
    // Both are initialised before loading, because a failed first load skips the second while the
    // frees at the end still run on both.
    nurbs_surf_init(&pair[0]);
    nurbs_surf_init(&pair[1]);
    uint32_t masks[2] = {0, 0};
    if (jn_load_surf(handles[0], types[0], &pair[0]) != 0 ||
        jn_load_surf(handles[1], types[1], &pair[1]) != 0) {
        msg_error(0, JN_NOT_LOADED);
    } else if (join_surf_edges_choose(pair, masks, buf) == 0) {
        join_method_default(pair, masks);
        // The refresh callback takes no arguments, so the pair reaches it through these statics.
        // They must be cleared before pair and masks go out of scope.
        jn_pair  = pair;
        jn_masks = masks;
        int r    = join_surf_form();
        jn_pair  = nullptr;
        jn_masks = nullptr;
        if (r == 0) {
            int mode = CUR_ARROW;
            cur_get_mode(&mode);
            cur_set_mode(CUR_WAIT);
            msg_prompt(JN_PROMPT_BUSY);
            nurbs_surf out;
            nurbs_surf_init(&out);
            // If the join or the store fails, the picked surfaces stay as they were; only the
            // temporary result is freed and the cursor restored.
            if (nurbs_surf_join(pair, masks, &out, SURF_JOIN_SCALE) == 0) {
                uint32_t e = 0;
                // The handle can remain -1 after a successful store, when the new record got no
                // display records. join_replace then deletes the old entities and draws nothing.
                int32_t  h = -1;
                if (nurbs_surf_store_attr(&out, &attr, 1, &e, &h) == 0)
                    join_replace(handles, 2, h);
            }
            nurbs_surf_free(&out);
            cur_set_mode(mode);
        }
    }
    nurbs_surf_free(&pair[0]);
    nurbs_surf_free(&pair[1]);
}

static void jn_curves(const int32_t *handles, const uint8_t *types, const pick_buf *buf,
                      const ent_header &attr)
{
    nurbs_curve pair[2];
    nurbs_curve_init(&pair[0]);
    nurbs_curve_init(&pair[1]);
    if (jn_load_curve(handles[0], types[0], &pair[0]) != 0 ||
        jn_load_curve(handles[1], types[1], &pair[1]) != 0) {
        // The order matters: the ends are settled, with any gap question, before the form opens,
        // so declining the gap also skips the form.
        msg_error(0, JN_NOT_LOADED);
    } else if (join_curve_ends_choose(pair, buf) == 0 && join_curve_form() == 0) {
        int mode = CUR_ARROW;
        cur_get_mode(&mode);
        cur_set_mode(CUR_WAIT);
        msg_prompt(JN_PROMPT_BUSY);
        nurbs_curve out;
        nurbs_curve_init(&out);
        if (nurbs_curve_join_c1(&pair[0], &pair[1], &out) == 0) {
            // A copy, so that the flags can be cleared: the new curve takes colour, level and link
            // from the first pick but none of its flags. jn_surfaces passes the header on
            // unchanged.
            ent_header a = attr;
            a.flags      = 0;
            uint32_t e   = 0;
            int32_t  h   = -1;
            if (nurbs_curve_store_attr(&out, &a, 1, &e, &h) == 0)
                join_replace(handles, 2, h);
        }
        nurbs_curve_free(&out);
        cur_set_mode(mode);
    }
    nurbs_curve_free(&pair[0]);
    nurbs_curve_free(&pair[1]);
}

/* The two picks of the buffer joined (or refused). */
static void jn_pair_picked(const pick_buf *buf)
{
    int32_t handles[2] = {(int32_t)buf->handle[0], (int32_t)buf->handle[1]};
    uint8_t types[2]   = {ent_type(handles[0]), ent_type(handles[1])};
    const ent_header *h = ent_header_ptr(handles[0]);
    if (!h)
        return;
    // The header is copied because h points into the store itself, which is about to receive a new
    // record and lose the picked ones.
    ent_header attr = *h;
    // Offsets are compared, not handles, so two different handles that lead to one record are
    // still recognised as the same entity.
    if (ent_offset(handles[0], 0, nullptr) == ent_offset(handles[1], 0, nullptr)) {
        msg_error(0, JN_SAME);
        return;
    }
    // A mixed pair falls through without a message; the type mask set by jn_restrict after the
    // first pick is what keeps the second to the same kind.
    if (jn_is_surf(types[0]) && jn_is_surf(types[1]))
        jn_surfaces(handles, types, buf, attr);
    else if (jn_is_curve(types[0]) && jn_is_curve(types[1]))
        jn_curves(handles, types, buf, attr);
}

/* After a pick is added or dropped: the prompt and the types allowed. */
static void jn_restrict(const pick_buf *buf)
{
    // A count of 2 changes neither state nor mask, since the pair is handled at once and the
    // buffer emptied before the next prompt.
    if (buf->count == 0) {
        jn_state = 0;
        sel_set_type_mask(curve_pick_mask() | surf_pick_mask());
    } else if (buf->count == 1) {
        int curve = jn_is_curve(ent_type((int32_t)buf->handle[0]));
        jn_state  = curve ? 2 : 1;
        sel_set_type_mask(curve ? curve_pick_mask() : surf_pick_mask());
    }
}

int join_entities_cmd(int item, int menu_n)
{
    static const int prompts[3] = {JN_PROMPT_FIRST, JN_PROMPT_SURF, JN_PROMPT_CURVE};
    pick_ctx ctx;
    pick_buf buf{};
    pick_ctx_push(&ctx, 2, pick_buf_store_cb);
    pick_buf_push(&buf, 0);
    // The caller's mask is saved before jn_restrict replaces it, and put back on leaving.
    uint32_t mask_before = sel_get_type_mask();
    jn_restrict(&buf);
    uint32_t seen = 0;
    int      result;
    for (;;) {
        msg_prompt(prompts[jn_state]);
        int r = menu(menu_n, JN_MENU_FLAGS, 1 << item, pick_entity_cb);
        // A result of 0 or more, or -2, ends the command and is handed to the caller. Other values
        // mean that a pick may have been made, which the buffer count shows.
        if (r >= 0 || r == -2) {
            result = r;
            break;
        }
        if (buf.count == seen)
            continue;   /* nothing hit */
        // Only the newest pick is dropped. If a curve is held and a grouped one follows, the count
        // goes from 2 back to 1, seen stays 1, and the second curve is asked for again.
        if (jn_grouped((int32_t)buf.handle[buf.count - 1])) {
            msg_error(0, JN_GROUPED);
            buf.count--;
        }
        seen = buf.count;
        jn_restrict(&buf);
        if (buf.count < 2)
            continue;
        jn_pair_picked(&buf);
        // Both counts go to zero together; a stale seen would make the next first pick be judged
        // against the old count.
        buf.count = seen = 0;
        jn_restrict(&buf);
    }
    // Popped in the reverse order of the pushes.
    pick_buf_pop();
    pick_ctx_pop();
    sel_set_type_mask(mask_before);
    jn_state = 0;
    msg_prompt_text("%s", "");
    return result;
}
