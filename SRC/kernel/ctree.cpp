/*
** ctree.cpp -- the nesting tree of closed chains.
**
** Invariants:
**  1. Records are placed from the smallest box to the largest (equal areas
**     in the order the chains came), so a chain met later never lies inside
**     one placed before it unless the two overlap.
**  2. The roots are the outermost chains and every record of nonzero kind;
**     records of nonzero kind never hold children.
**  3. A point lies inside a closed chain exactly when its side code equals
**     the chain's orientation code.
*/
#include "kernel/ctree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/cci.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"

// Builds a forest that shows which closed chains of a contour selection lie inside which others.
// Each chain becomes a record holding its curve, its box in view coordinates and an orientation
// code; the records are sorted by box area and placed one at a time, with nearest-point searches
// deciding containment. Boxes and orientation must be filled in before any nesting test, because
// those tests read them. Each record owns an open curve and its sample table, so a forest must be
// given to ctree_free, also after an aborted build. Two separate tests count the crossings of a
// test line instead of using the nearest point.
static uint32_t ctree_last_tick;     /* of the last progress message, across builds */
static int ctree_ticked;

/* ---- coordinates ---- */

static void ctree_to_view(const vec3 *p, vec3 *out, const view_rec *view)
{
    if (view)
        view_world_to_local(p, out, view);
    else
        *out = *p;
}

// Unlike ctree_to_view, this reads the view directly, so the side and orientation tests that call
// it need a view that is not null.
static void ctree_view_z(const view_rec *view, vec3 *z)
{
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(z, rot, 2);
}

/* ---- records ---- */

int ctree_rec_bounds3(chain_rec *rec, double *xmax, double *xmin, double *ymax, double *ymin,
                      double *zmax, double *zmin, const view_rec *view)
{
    uint32_t n = 0;
    if (curve_nurbs_count(&rec->curve, &n) != 0 || n == 0)
        return -1;
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX}, lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    for (uint32_t i = 0; i < n; i++) {
        vec3 p, q;
        if (curve_nurbs_cp(&rec->curve, i, &p) != 0)
            return -1;
        ctree_to_view(&p, &q, view);
        double c[3] = {q.x, q.y, q.z};
        for (int k = 0; k < 3; k++) {
            hi[k] = std::max(hi[k], c[k]);
            lo[k] = std::min(lo[k], c[k]);
        }
    }
    double *outs[6] = {xmax, xmin, ymax, ymin, zmax, zmin};
    double vals[6] = {hi[0], lo[0], hi[1], lo[1], hi[2], lo[2]};
    for (int k = 0; k < 6; k++)
        if (outs[k])
            *outs[k] = vals[k];
    return 0;
}

int ctree_rec_bounds2(chain_rec *rec, double *xmax, double *xmin, double *ymax, double *ymin,
                      const view_rec *view)
{
    return ctree_rec_bounds3(rec, xmax, xmin, ymax, ymin, nullptr, nullptr, view);
}

/* A curve without control points to read gets the box of its samples,
** widened so that the chords between samples cannot leave it. */
int ctree_rec_view_box(chain_rec *rec, const view_rec *view, box2 *out)
{
    if (ctree_rec_bounds2(rec, &out->xmax, &out->xmin, &out->ymax, &out->ymin, view) == 0)
        return 0;
    box2 b = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    uint32_t n = rec->curve.smp_table ? rec->curve.smp_count : 0;
    for (uint32_t i = 0; i < n; i++) {
        vec3 q;
        ctree_to_view(&rec->curve.smp_table[i].p, &q, view);
        b.xmin = std::min(b.xmin, q.x);
        b.ymin = std::min(b.ymin, q.y);
        b.xmax = std::max(b.xmax, q.x);
        b.ymax = std::max(b.ymax, q.y);
    }
    // Without a sample table the curve is evaluated at 65 evenly spaced parameters, both range
    // ends included. A single failed evaluation gives -1 and leaves out unwritten by this
    // fallback.
    if (n == 0) {
        double r[2];
        if (curve_param_range(&rec->curve, r) != 0)
            return -1;
        for (int i = 0; i <= 64; i++) {
            double t = r[0] + (r[1] - r[0]) * i / 64.0;
            vec3 p, q;
            if (curve_eval(&rec->curve, CURVE_Q_POINT, &t, &p) != 0)
                return -1;
            ctree_to_view(&p, &q, view);
            b.xmin = std::min(b.xmin, q.x);
            b.ymin = std::min(b.ymin, q.y);
            b.xmax = std::max(b.xmax, q.x);
            b.ymax = std::max(b.ymax, q.y);
        }
    }
    // The margin is one percent of the box diagonal plus the tolerance: a box of 30 by 40 has
    // diagonal 50 and grows by 0.5 + tol_world on each side. The tolerance keeps a margin even
    // when all samples coincide.
    double m = 0.01 * std::hypot(b.xmax - b.xmin, b.ymax - b.ymin) + tol_world;
    *out = {b.xmin - m, b.ymin - m, b.xmax + m, b.ymax + m};
    return 0;
}

// Compares box areas only, so a straight chain parallel to a view axis can have area 0 and sort
// ahead of much shorter ones. Chains of different shape but equal area compare as 0, which is why
// ctree_build needs a stable sort.
int ctree_rec_cmp(const chain_rec *a, const chain_rec *b)
{
    double sa = (a->xmax - a->xmin) * (a->ymax - a->ymin);
    double sb = (b->xmax - b->xmin) * (b->ymax - b->ymin);
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}

void ctree_rec_box(box2 *out, const chain_rec *rec)
{
    *out = {rec->xmin, rec->ymin, rec->xmax, rec->ymax};
}

// Both evaluations must succeed before either output is written, so a failing tangent also fails a
// caller that wanted just the point. With left set, the derivative is taken from the side of
// smaller parameters.
static int ctree_rec_at(vec3 *pt_out, vec3 *dir_out, chain_rec *rec, double t, int left)
{
    vec3 p, d;
    if (curve_eval(&rec->curve, CURVE_Q_POINT, &t, &p) != 0)
        return -1;
    if (curve_eval(&rec->curve, CURVE_Q_D1 | (left ? CURVE_Q_LEFT : 0), &t, &d) != 0)
        return -1;
    if (pt_out)
        *pt_out = p;
    if (dir_out)
        *dir_out = d;
    return 0;
}

int ctree_rec_start(vec3 *pt_out, vec3 *dir_out, chain_rec *rec)
{
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return -1;
    return ctree_rec_at(pt_out, dir_out, rec, r[0], 0);
}

// The tangent is taken from the left because the range ends here: it is the direction in which the
// curve arrives.
int ctree_rec_end(vec3 *pt_out, vec3 *dir_out, chain_rec *rec)
{
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return -1;
    return ctree_rec_at(pt_out, dir_out, rec, r[1], 1);
}

// The fraction divides the parameter range, not the arc length: 0.25 on a range of 2 to 10
// evaluates at 4. It is not clamped to 0..1.
int ctree_rec_eval(vec3 *pt_out, vec3 *dir_out, chain_rec *rec, double fraction)
{
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return -1;
    return ctree_rec_at(pt_out, dir_out, rec, r[0] + (r[1] - r[0]) * fraction, 0);
}

// Packs the line's data as start point, end point, length, 0 and length again, at byte offsets 0,
// 24, 48, 56 and 64. The order and the 72 bytes must match what curve_init_from_data reads for
// CURVE_LINE.
int ctree_rec_line(chain_rec *rec, const vec3 *a, const vec3 *b)
{
    uint8_t data[72];
    double len = v3_dist(a, b), t0 = 0.0;
    std::memcpy(data, a, 24);
    std::memcpy(data + 24, b, 24);
    std::memcpy(data + 48, &len, 8);
    std::memcpy(data + 56, &t0, 8);
    std::memcpy(data + 64, &len, 8);
    return curve_init_from_data(&rec->curve, CURVE_LINE, data);
}

/* ---- nearest point and side ---- */

void ctree_closest_frame(chain_rec *rec, double t, const vec3 *z, const vec3 *to_point,
                         vec3 *tangent)
{
    vec3 n;
    v3_cross(&n, z, to_point);
    if (v3_unit(&n) == 0)
        return;
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return;
    vec3 d1, d2;
    double ta = t, tb = t;
    // The range ends are treated as one seam: the arriving tangent comes from the range end and
    // the leaving one from the range start, whichever of the two t equals.
    int at_end = t == r[0] || t == r[1];
    if (at_end) {
        ta = r[1];
        tb = r[0];
    }
    if (curve_eval(&rec->curve, CURVE_Q_D1 | CURVE_Q_LEFT, &ta, &d1) != 0 ||
        curve_eval(&rec->curve, CURVE_Q_D1, &tb, &d2) != 0)
        return;
    v3_unit(&d1);
    v3_unit(&d2);
    // The side more nearly along n decides the sign. With components 0.9 and -0.4 the first wins
    // and n is kept; with 0.4 and -0.9 the second wins and n is reversed. Components of equal size
    // give no decision.
    double a1 = v3_dot(&d1, &n), a2 = v3_dot(&d2, &n);
    if (std::fabs(std::fabs(a1) - std::fabs(a2)) < 1e-8)
        return;
    double a = std::fabs(a1) > std::fabs(a2) ? a1 : a2;
    if (a < 0)
        v3_scale(&n, -1.0);
    *tangent = n;
}

/* 1 when t sits on a corner of a NURBS curve: a range end, or a span start
** whose knot is repeated degree times. */
static int ctree_at_corner(chain_rec *rec, double t)
{
    curve_obj *c = &rec->curve;
    if (c->kind != CURVE_MEM_NURBS && c->kind != CURVE_NURBS_REC)
        return 0;
    double r[2];
    if (curve_param_range(c, r) != 0)
        return 0;
    // Both range ends count as corners even where a closed curve passes smoothly through its seam.
    // The comparison is exact, so t must be the stored range value and not one computed close to
    // it.
    if (t == r[0] || t == r[1])
        return 1;
    uint32_t i;
    double s;
    int mult;
    curve_desc desc;
    if (curve_find_span(c, t, 0, &i) != 0 || curve_span_param(c, i, 0, &s) != 0 || s != t)
        return 0;
    if (curve_span_mult(c, i, 0, &mult) != 0 || curve_describe(c, &desc) != 0)
        return 0;
    // A knot repeated as often as the degree holds the curve together in position only, so its
    // tangent may jump there. On a cubic, multiplicity 3 counts as a corner, while 2 still has a
    // continuous derivative.
    return mult == static_cast<int>(desc.degree);
}

/* The nearest-point search reports no foot at a corner or a range end (no
** perpendicular exists there) and may stop short of it: the nearest corner
** of the span it stopped in is kept when it is no farther from p, since the
** corner frame is made for it. */
static int ctree_snap_corner(chain_rec *rec, const vec3 *p, double *t)
{
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return 0;
    // The last two candidates start as the stopping parameter and are replaced by the start of its
    // span and of the next one. In the last span there may be no next start, so the own start is
    // used twice.
    double cand[4] = {r[0], r[1], *t, *t};
    uint32_t i;
    if (curve_find_span(&rec->curve, *t, 0, &i) == 0) {
        curve_span_param(&rec->curve, i, 0, &cand[2]);
        if (curve_span_param(&rec->curve, i + 1, 0, &cand[3]) != 0)
            cand[3] = cand[2];
    }
    vec3 q;
    double tt = *t;
    if (curve_eval(&rec->curve, CURVE_Q_POINT, &tt, &q) != 0)
        return 0;
    // The small allowance lets a corner at the same distance pass despite rounding: at distance 10
    // it is 1.1e-8.
    double limit = v3_dist(p, &q) + 1e-9 * (1 + v3_dist(p, &q)), best = DBL_MAX;
    int found = 0;
    for (double k : cand) {
        if (!ctree_at_corner(rec, k) || curve_eval(&rec->curve, CURVE_Q_POINT, &k, &q) != 0)
            continue;
        double d = v3_dist(p, &q);
        // The chosen t is the exact knot or range value, which the equality tests in
        // ctree_at_corner and ctree_closest_frame depend on. On equal distances the earlier
        // candidate stays, so the range start goes before the range end.
        if (d <= limit && d < best) {
            best = d;
            *t = k;
            found = 1;
        }
    }
    return found;
}

// The result in turn_out is the cross product of the direction between point and curve with the
// curve's tangent, both flattened into the view plane. Its sign along the view's Z tells the side;
// its length nears 0 when the two are parallel or either one vanishes in the view.
int ctree_closest(chain_rec *rec, const vec3 *p, const view_rec *view, vec3 *turn_out)
{
    double t = 0;
    vec3 c, d;
    double r[2];
    if (curve_param_range(&rec->curve, r) != 0)
        return -1;
    t = r[0];
    if (curve_nearest_point(&rec->curve, p, view, CURVE_Q_POINT, &t, &c, nullptr, tol_world) !=
        0) {
        if (!ctree_snap_corner(rec, p, &t) || curve_eval(&rec->curve, CURVE_Q_POINT, &t, &c) != 0)
            return -1;
    } else {
        double tr = t;
        vec3 cr;
        // The refined foot replaces the first one only if the refinement succeeds; parameter and
        // point are taken over together so that they stay a matching pair.
        if (curve_nearest_refine(&rec->curve, p, view, CURVE_Q_POINT, &tr, &cr) == 0) {
            t = tr;
            c = cr;
        }
    }
    if (curve_eval(&rec->curve, CURVE_Q_D1, &t, &d) != 0)
        return -1;
    vec3 z;
    ctree_view_z(view, &z);
    vec3 to;
    v3_sub(&to, p, &c);
    if (ctree_at_corner(rec, t))
        ctree_closest_frame(rec, t, &z, &to, &d);
    v3_unit(&to);
    v3_unit(&d);
    // Removing the Z components makes the test independent of the depth of point and curve. Both
    // vectors go through the same subtraction, so a sign change it brings to both cancels in the
    // cross product.
    vec3 tz = z;
    v3_scale(&tz, v3_dot(&to, &z));
    v3_sub(&to, &to, &tz);
    tz = z;
    v3_scale(&tz, v3_dot(&d, &z));
    v3_sub(&d, &d, &tz);
    v3_cross(turn_out, &to, &d);
    return 0;
}

int ctree_pt_side(chain_rec *rec, const vec3 *p, const view_rec *view)
{
    vec3 turn;
    if (ctree_closest(rec, p, view, &turn) != 0)
        return CTREE_ON;   /* no nearest point: inside no closed chain */
    if (v3_len(&turn) < 1e-8)
        return CTREE_ON;
    vec3 z;
    ctree_view_z(view, &z);
    // The sign rule is tied to the one at the end of ctree_rec_orient: there the probe is outside,
    // here equality with the chain's code is to mean inside. Changing one comparison without the
    // other would swap inside and outside.
    return v3_dot(&turn, &z) <= 0 ? CTREE_SIDE_A : CTREE_SIDE_B;
}

int ctree_pt_side_is(chain_rec *rec, int code, const vec3 *p, const view_rec *view)
{
    return ctree_pt_side(rec, p, view) == code ? 1 : 0;
}

/* The point at parameter s (0..4) of the rectangle through the corners hi
** and lo: hi, (lo.x, hi.y, hi.z), lo, (hi.x, lo.y, lo.z), back to hi. */
static void ctree_box_rect(const vec3 *hi, const vec3 *lo, double s, vec3 *out)
{
    vec3 c[5] = {*hi, {lo->x, hi->y, hi->z}, *lo, {hi->x, lo->y, lo->z}, *hi};
    // The clamp lets s = 4 use the last edge with f = 1, ending at hi, instead of reading past the
    // five corners. For s = 2.5, k is 2 and f is 0.5, the middle of the edge leaving lo.
    int k = std::min(3, static_cast<int>(s));
    double f = s - k;
    for (int i = 0; i < 3; i++)
        (&out->x)[i] = (&c[k].x)[i] + ((&c[k + 1].x)[i] - (&c[k].x)[i]) * f;
}

// Looks at the chain from a point outside its box, which is therefore outside the chain, and
// records which side that is. Returns 2 or 3 for the two directions and 1 for a chain that is open
// or cannot be decided.
int ctree_rec_orient(chain_rec *rec, const view_rec *view, double tol)
{
    if (!curve_is_closed(&rec->curve, tol))
        return 1;
    double b[6];
    if (ctree_rec_bounds3(rec, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], view) != 0) {
        box2 bx;
        if (ctree_rec_view_box(rec, view, &bx) != 0)
            return 1;
        b[0] = bx.xmax, b[1] = bx.xmin, b[2] = bx.ymax, b[3] = bx.ymin;
        vec3 s;
        ctree_rec_start(&s, nullptr, rec);
        vec3 sv;
        ctree_to_view(&s, &sv, view);
        b[4] = b[5] = sv.z;
    }
    /* the probe stands just off the box's corner, by a share of the part:
    ** a fixed distance put it far outside a small part, where the nearest
    ** point could fall on the wrong side of a thin or slanting chain */
    double off = 1e-5 * std::max(b[0] - b[1], b[2] - b[3]);
    vec3 tv = {b[0] + off, b[2] + off, b[4]};
    vec3 hv = {b[0], b[2], b[4]}, lv = {b[1], b[3], b[5]};
    vec3 tp;
    view_local_to_world(&tv, &tp, view);
    vec3 turn;
    int found = ctree_closest(rec, &tp, view, &turn) == 0;
    // If the corner probe finds no nearest point, the midpoints and corners of the box rectangle
    // are tried in turn, from s = 0.5 to 3, until one does.
    for (double s = 0.5; !found && s <= 3.0; s += 0.5) {
        vec3 q, qw;
        ctree_box_rect(&hv, &lv, s, &q);
        view_local_to_world(&q, &qw, view);
        found = ctree_closest(rec, &qw, view, &turn) == 0;
    }
    if (!found || v3_len(&turn) < 1e-8)
        return 1;   /* no side can be told: treated as not closed */
    vec3 z;
    ctree_view_z(view, &z);
    // An outside point sees the opposite turn from an inside one, so a positive turn here gives
    // the code that belongs to points with a negative turn in ctree_pt_side.
    return v3_dot(&turn, &z) > 0 ? 2 : 3;
}

int ctree_rec_fill(uint32_t chain, const view_rec *view, uint32_t flags, uint32_t kind,
                   chain_rec *rec)
{
    std::memset(rec, 0, sizeof *rec);
    if (curve_open_chain(chain, &rec->curve, (flags & CTREE_NEST_OPEN) ? 1 : 0) != 0)
        return -1;
    uint32_t cnt = 0;
    // The sample table is acquired before the box is computed, since ctree_rec_view_box turns to
    // it when there are no control points. Table and curve then belong to the record until
    // ctree_rec_release.
    curve_table_acquire(&rec->curve, 2, 0, 0, 3.0, &cnt);
    rec->chain = static_cast<uint16_t>(chain);
    // If no box can be made the zeros remain, so the record has area 0 and sorts among the first.
    box2 b = {0, 0, 0, 0};
    ctree_rec_view_box(rec, view, &b);
    rec->xmin = b.xmin;
    rec->ymin = b.ymin;
    rec->xmax = b.xmax;
    rec->ymax = b.ymax;
    // Orientation takes the low two bits and kind the next two: orientation 2 with kind 1 is
    // stored as 2 | 4 = 6.
    rec->flags = static_cast<uint16_t>(ctree_rec_orient(rec, view, chain_tol) | ((kind & 3u) << 2));
    return 0;
}

static void ctree_rec_release(chain_rec *rec)
{
    curve_table_release(&rec->curve);
    curve_close(&rec->curve);
}

/* ---- containment ---- */

int box2_has_pt(const vec2 *p, const box2 *b)
{
    // The comparisons are strict, so a point on the border does not count as inside.
    return b->xmin < p->x && p->x < b->xmax && b->ymin < p->y && p->y < b->ymax;
}

// Looks for a minimum or maximum corner of one box strictly inside the other. A box that lies
// strictly within another always passes, whichever order they are given in.
int box2_touch(const box2 *a, const box2 *b)
{
    vec2 a0 = {a->xmin, a->ymin}, a1 = {a->xmax, a->ymax};
    vec2 b0 = {b->xmin, b->ymin}, b1 = {b->xmax, b->ymax};
    return box2_has_pt(&a0, b) || box2_has_pt(&a1, b) || box2_has_pt(&b0, a) ||
           box2_has_pt(&b1, a);
}

int v3_depth_differs(const vec3 *p, const vec3 *q, const view_rec *view)
{
    vec3 a, b;
    ctree_to_view(p, &a, view);
    ctree_to_view(q, &b, view);
    return std::fabs(a.z - b.z) > 1e-4;
}

// Compares the start points only, which stands for the whole chain when each one is flat in the
// view. If a start point cannot be read the depths count as equal, so nesting is not ruled out.
int ctree_depth_differs(chain_rec *a, chain_rec *b, const view_rec *view)
{
    vec3 p, q;
    if (ctree_rec_start(&p, nullptr, a) != 0 || ctree_rec_start(&q, nullptr, b) != 0)
        return 0;
    return v3_depth_differs(&p, &q, view);
}

// Here a is the possible container and b the chain to go inside it. These cheap tests come before
// the nearest-point search, and 1 means that the search can be skipped.
int ctree_cannot_nest(chain_rec *a, chain_rec *b, const view_rec *view, uint32_t flags)
{
    if (ctree_rec_kind(a))
        return 1;
    if ((flags & CTREE_SAME_DEPTH) && ctree_depth_differs(a, b, view))
        return 1;
    box2 ba, bb;
    ctree_rec_box(&ba, a);
    ctree_rec_box(&bb, b);
    return box2_touch(&ba, &bb) ? 0 : 1;
}

int ctree_contains(chain_rec *a, chain_rec *b, const view_rec *view, uint32_t flags)
{
    if (ctree_cannot_nest(a, b, view, flags))
        return 0;
    vec3 p;
    // Only b's start point is tested, so for two chains that cross each other the answer depends
    // on where b starts.
    if (ctree_rec_start(&p, nullptr, b) != 0)
        return 0;
    return ctree_pt_side_is(a, static_cast<int>(ctree_rec_code(a)), &p, view);
}

// Draws a test line from p along the Y axis of the tool plane, not of the view passed in, and
// counts its crossings with the chain. An odd count means inside and returns 0; outside and
// failure both return -1, so the result must not be read as a truth value.
int ctree_pt_inside(const vec3 *p, const view_rec *, chain_rec *rec)
{
    view_rec *tool = mfile_tool_plane();
    double rot[9];
    std::memcpy(rot, tool->rot, sizeof rot);
    vec3 y;
    view_get_axis(&y, rot, 1);
    chain_rec line;
    // The record is cleared first because it is released even when making the test line fails.
    std::memset(&line, 0, sizeof line);
    if (tplane_test_line(&line, p, &y, rec, tool, 1) != 0) {
        ctree_rec_release(&line);
        return -1;
    }
    cci_rec *list = nullptr;
    int32_t count = 0;
    cci_intersect(&line.curve, &rec->curve, tool, &list, &count, 0, tol_world);
    cci_free(list);
    ctree_rec_release(&line);
    return count % 2 == 1 ? 0 : -1;
}

/* Orientation of a closed chain: a test line leaves the start point to the
** side the corner there opens to; an even number of crossings means that
** side is outside, so the chain runs clockwise seen along the view's Z. */
int chain_dir_test(chain_rec *rec, const view_rec *view)
{
    // Here a leaves the start point and e arrives at it. Zero is returned for a failure as well as
    // for a chain not found clockwise, so callers cannot tell the two apart.
    vec3 p, a, e;
    if (ctree_rec_start(&p, &a, rec) != 0 || ctree_rec_end(nullptr, &e, rec) != 0)
        return 0;
    vec3 z;
    ctree_view_z(view, &z);
    double la = v3_len(&a), le = v3_len(&e);
    if (la < 1e-12 || le < 1e-12)
        return 0;
    a = {a.x / la, a.y / la, a.z / la};
    // The arriving direction is reversed so that a and b both point away from the corner along its
    // two legs.
    vec3 b = {-e.x / le, -e.y / le, -e.z / le};
    double ang = v3_angle_axis(&a, &b, &z);
    vec3 d;
    // At a smooth start the legs are opposite and their sum nearly vanishes, giving no usable
    // direction; the perpendicular z x a replaces it.
    if (std::fabs(static_cast<float>(M_PI - std::fabs(ang))) < 1e-4f) {
        v3_cross(&d, &z, &a);
    } else {
        d = {a.x + b.x, a.y + b.y, a.z + b.z};
        // The flip keeps d on the same side of the chain as z x a. With z up, legs (1,0) and
        // (0,-1) sum to (1,-1), which becomes (-1,1), on the side of z x a = (0,1).
        if (ang < 1e-4)
            d = {-d.x, -d.y, -d.z};
    }
    double ld = v3_len(&d);
    if (ld < 1e-12)
        return 0;
    d = {d.x / ld, d.y / ld, d.z / ld};
    view_rec *tool = mfile_tool_plane();
    chain_rec line;
    std::memset(&line, 0, sizeof line);
    if (tplane_test_line(&line, &p, &d, rec, tool, 1) != 0) {
        ctree_rec_release(&line);
        return 0;
    }
    cci_rec *list = nullptr;
    int32_t count = 0;
    cci_intersect(&line.curve, &rec->curve, tool, &list, &count, 0, 5e-5);
    cci_free(list);
    ctree_rec_release(&line);
    return count % 2 == 0 ? 1 : 0;
}

/* ---- building ---- */

void ctree_progress(uint32_t done, uint32_t total)
{
    uint32_t now = plat_tick_ms();
    // At most one message appears per half second, apart from the very first. The unsigned
    // difference survives the counter's wrap: from 4294967290 to 10 it is 16.
    if (ctree_ticked && now - ctree_last_tick < 500)
        return;
    ctree_ticked = 1;
    ctree_last_tick = now;
    double pc = total ? static_cast<double>(done) / total * 100.0 : 100.0;
    msg_prompt(980, pc);
}

// Carries one search through the forest walk: the record to place and its start point go in, the
// closest container comes out. The flag contained is separate from best because containment can be
// known while the distance search fails.
struct ctree_best {
    chain_rec *rec;
    const view_rec *view;
    uint32_t flags;
    vec3 p;
    int contained;
    void *best;
    double dist;
};

static int ctree_visit(void *data, void *arg, uint32_t, uint32_t)
{
    auto *b = static_cast<ctree_best *>(arg);
    auto *n = static_cast<chain_rec *>(data);
    if (ctree_cannot_nest(n, b->rec, b->view, b->flags))
        return 0;
    if (!ctree_pt_side_is(n, static_cast<int>(ctree_rec_code(n)), &b->p, b->view))
        return 0;
    b->contained = 1;
    double r[2];
    vec3 c;
    if (curve_param_range(&n->curve, r) != 0)
        return 0;
    double t = r[0];
    if (curve_nearest_point(&n->curve, &b->p, b->view, CURVE_Q_POINT, &t, &c, nullptr,
                            tol_world) == 0) {
        double d = v3_dist(&b->p, &c);
        // Of several containers the one whose curve is nearest to the point wins, which picks the
        // inner of two nested ones: for circles of radius 10 and 5 about the origin and a point at
        // (3,0), the distances are 7 and 2.
        if (d < b->dist) {
            b->dist = d;
            b->best = data;
        }
    }
    return 0;
}

// New roots go to the front, so the roots placed earlier follow the new one as its next siblings,
// where ctree_build looks for chains to take in.
static void *ctree_new_first_root(tnode_forest *tree, const chain_rec *r)
{
    void *first = tnode_first_root(tree);
    if (!first)
        return tnode_push_root(tree, r, sizeof *r);
    return tnode_insert_before(tree, first, r, sizeof *r);
}

int ctree_build(view_rec *view, const uint32_t *chains, uint32_t n, uint32_t flags,
                tnode_forest *tree, uint32_t *open_out, uint32_t *pointed_out,
                uint32_t *nested_out)
{
    uint32_t opened = 0, pointed = 0, nested = 0;
    if (open_out)
        *open_out = 0;
    if (pointed_out)
        *pointed_out = 0;
    if (nested_out)
        *nested_out = 0;
    ctree_progress(0, n);
    std::vector<chain_rec> recs;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t c = chains[i], kind = 0;
        // The two kind bits are independent, and a chain with both is counted in both totals. The
        // counts are taken before the curve is opened, so a chain skipped below is still included.
        chain_tab_rec *t = chain_rec_at(c);
        if (t && (t->flags & CHAIN_FROM_POINT)) {
            kind |= 2;
            pointed++;
        }
        if ((flags & CTREE_ALL_OPEN) || (!chain_is_closed(c) && !(flags & CTREE_NEST_OPEN))) {
            kind |= 1;
            opened++;
        }
        chain_rec r;
        if (ctree_rec_fill(c, view, flags, kind, &r) != 0)
            continue;   /* a chain whose curve cannot be made has nothing to nest */
        recs.push_back(r);
    }
    if (open_out)
        *open_out = opened;
    if (pointed_out)
        *pointed_out = pointed;
    if (recs.empty())
        return 0;
    /* stable: chains of equal box area keep the order they were given in */
    std::stable_sort(recs.begin(), recs.end(), [](const chain_rec &a, const chain_rec &b) {
        return ctree_rec_cmp(&a, &b) < 0;
    });
    // Up to and including the first record of kind 0 there is nothing that could hold another
    // chain, so these become roots without any test.
    size_t k = 0;
    while (k < recs.size() && ctree_rec_kind(&recs[k]))
        ctree_new_first_root(tree, &recs[k++]);
    if (k < recs.size()) {
        ctree_new_first_root(tree, &recs[k++]);
        nested = 1;
    }
    // Each remaining record first looks for a container, then takes in the siblings it contains.
    // For concentric squares of side 1, 3 and 10, the second takes in the first, and the third
    // then finds only the second among its siblings.
    for (; k < recs.size(); k++) {
        chain_rec *r = &recs[k];
        if (ctree_rec_kind(r)) {
            ctree_new_first_root(tree, r);
        } else {
            nested++;
            ctree_best b = {r, view, flags, {0, 0, 0}, 0, nullptr, DBL_MAX};
            ctree_rec_start(&b.p, nullptr, r);
            tnode_walk_forest(tree, 0, &b, ctree_visit);
            // When containment was found but no distance could be computed, best is null and the
            // record goes under the first root.
            void *placed;
            if (b.contained)
                placed = tnode_add_child(tree, b.best ? b.best : tnode_first_root(tree), r,
                                         sizeof *r);
            else
                placed = ctree_new_first_root(tree, r);
            auto *pr = static_cast<chain_rec *>(placed);
            for (void *s = tnode_next(placed); s;) {
                // The next sibling is read before the move, since reparenting changes the links of
                // s.
                void *next = tnode_next(s);
                if (ctree_contains(pr, static_cast<chain_rec *>(s), view, flags))
                    tnode_reparent(tree, s, placed);
                s = next;
            }
        }
        // On an abort the records not yet placed are released here; those up to k are already in
        // the tree and stay there for the caller's ctree_free.
        if (check_abort()) {
            for (size_t j = k + 1; j < recs.size(); j++)
                ctree_rec_release(&recs[j]);
            if (nested_out)
                *nested_out = nested;
            msg_prompt(0);
            return -1;
        }
        ctree_progress(nested, n);
    }
    if (nested_out)
        *nested_out = nested;
    msg_prompt(0);
    return 0;
}

int ctree_build_simple(view_rec *view, const uint32_t *chains, uint32_t n, uint32_t flags,
                       tnode_forest *tree)
{
    return ctree_build(view, chains, n, flags, tree, nullptr, nullptr, nullptr);
}

static int ctree_release_cb(void *data, void *, uint32_t, uint32_t)
{
    ctree_rec_release(static_cast<chain_rec *>(data));
    return 0;
}

void ctree_free(tnode_forest *tree)
{
    if (!tree)
        return;
    // The curves must be released while the nodes still exist, because the walk reads each record
    // from its node.
    tnode_walk_forest(tree, 0, nullptr, ctree_release_cb);
    tnode_forest_free(tree);
}
