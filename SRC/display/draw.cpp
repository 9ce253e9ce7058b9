/*
** draw.cpp -- one display record into screen segments: points, lines, arc
** chords, segment records, curve spans, surface markers and direction
** arrows, each projected through a view and handed to a primitive
** callback; the screen callback clips and queues driver lines.
**
** Invariants:
**  1. Screen arithmetic is single precision; the view's projection is
**     copied out of the packed record before use.
**  2. The colour override flag is put back by every routine that sets it.
**  3. The pen carries the end of the last curve span only within one walk
**     (draw_reset_pen at each walk's start).
*/
#include <cmath>
#include <cstring>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/draw_int.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/svc.h"
#include "kernel/arcline.h"


// Turns display records into screen segments by projecting their world points to pixels and
// passing the resulting pieces to a callback. The draw_rec_ routines get a matrix from dr_mat,
// fill a draw_seg and send it through dr_emit, then return the OR of the callback's answers. With
// draw_vector_cb as the callback, a segment goes on to clip_draw, which cuts it to the current
// rectangle and draws it. Text and drafting primitives enter through draw_prim_dispatch, which
// builds temporary records for curves and arcs and reuses the same routines. The pen and the
// primitive sink live in draw_st, so spans and primitives must arrive in drawing order.
void draw_reset_pen()
{
    draw_st.pen_next = 0xFFFFFFFFu;
    draw_st.pen_tan_ok = 0;
}

/* The view's projection: the walk's copy, or copied into buf. */
static const float *dr_mat(const view_rec *view, float buf[16])
{
    // The view is matched by address, so the walk's copy must be current while draw_walk_view
    // points at it. Otherwise the result points into buf, which must outlive its use.
    if (view == draw_walk_view)
        return draw_walk_m;
    std::memcpy(buf, view->proj, sizeof(float) * 16);
    return buf;
}

/* ---- clipping and the screen callback ---------------------------------- */

static int dr_outcode(float x, float y, const frect *r)
{
    // Screen y grows downwards, so bit 4 means past the bottom and bit 8 past the top. A point
    // exactly on an edge gets 0 and counts as inside.
    int c = 0;
    if (x < r->left)
        c |= 1;
    else if (x > r->right)
        c |= 2;
    if (y > r->bottom)
        c |= 4;
    else if (y < r->top)
        c |= 8;
    return c;
}

// Cohen-Sutherland clipping: an outside end is moved to an edge until both ends are inside or both
// lie beyond the same edge. The return value tells whether something is visible, even with draw 0.
// The driver's colour is set in that case too.
int clip_draw(const float p0[2], const float p1[2], int colour, int draw)
{
    const frect *r = frect_current();
    float x0 = p0[0], y0 = p0[1], x1 = p1[0], y1 = p1[1];
    // A NaN fails every comparison in dr_outcode and would get code 0, as if inside, so it must be
    // caught before the codes are taken.
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
        return 0;       /* a damaged view or record: nothing to draw */
    int c0 = dr_outcode(x0, y0, r), c1 = dr_outcode(x1, y1, r);
    // Four edge cuts are normally enough; the limit ends the loop if rounding keeps leaving an end
    // just outside an edge.
    for (int guard = 0; guard < 8; guard++) {
        if (!(c0 | c1)) {
            // Infinite ends pass the first NaN test, but cutting them can compute infinity minus
            // infinity. The resulting NaN has code 0 and must not reach the integer casts below.
            if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
                return 0;
            dd_set_color(colour);
            if (draw)
                dd_line((int32_t)x0, (int32_t)y0, (int32_t)x1, (int32_t)y1);
            return 1;
        }
        if (c0 & c1)
            return 0;
        int c = c0 ? c0 : c1;
        float x, y;
        // The other end lacks this bit, or the shared-edge test would have returned, so the
        // divisor is not zero. With left = 0, the line (-10, 0) to (10, 20) gives y = 0 + 20 * 10
        // / 20 = 10, so its first end becomes (0, 10).
        if (c & 1) {
            y = y0 + (y1 - y0) * (r->left - x0) / (x1 - x0);
            x = r->left;
        } else if (c & 2) {
            y = y0 + (y1 - y0) * (r->right - x0) / (x1 - x0);
            x = r->right;
        } else if (c & 4) {
            x = x0 + (x1 - x0) * (r->bottom - y0) / (y1 - y0);
            y = r->bottom;
        } else {
            x = x0 + (x1 - x0) * (r->top - y0) / (y1 - y0);
            y = r->top;
        }
        if (c == c0) {
            x0 = x;
            y0 = y;
            c0 = dr_outcode(x0, y0, r);
        } else {
            x1 = x;
            y1 = y;
            c1 = dr_outcode(x1, y1, r);
        }
    }
    return 0;
}

int draw_vector_cb(draw_seg *seg)
{
    // With the override on, the colour a caller has just set in the driver is read back and kept;
    // otherwise the low four bits of the record's colour are used.
    int colour = draw_colour_override ? dd_get_color() : (seg->record->colour & 15);
    float p0[2] = {seg->x0, seg->y0}, p1[2] = {seg->x1, seg->y1};
    return clip_draw(p0, p1, colour, seg->part != -1);
}

// Routines that change the driver's colour ask this first, so that other callbacks receive the
// same geometry without that side effect.
int draw_cb_paints(draw_cb cb) { return cb == draw_vector_cb || cb == draw_repair_cb; }

// Coordinates and part are overwritten on each call, while index and record stay as the caller set
// them, so one draw_seg serves a whole record.
static int dr_emit(draw_cb cb, draw_seg *seg, const float a[2], const float b[2], int part)
{
    seg->x0 = a[0];
    seg->y0 = a[1];
    seg->x1 = b[0];
    seg->y1 = b[1];
    seg->part = part;
    return cb(seg);
}

/* ---- points and lines -------------------------------------------------- */

int draw_rec_point(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb)
{
    float mb[16], p[2];
    const float *m = dr_mat(view, mb);
    // The arms are added after projection, so the cross keeps its pixel size at any zoom.
    view_project_f2d(rec->a, p, m);
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    float v0[2] = {p[0], p[1] + (float)draw_st.ap_x}, v1[2] = {p[0], p[1] - (float)draw_st.ap_x};
    float h0[2] = {p[0] + (float)draw_st.ap_y, p[1]}, h1[2] = {p[0] - (float)draw_st.ap_y, p[1]};
    int r = dr_emit(cb, &seg, v0, v1, 0);
    r |= dr_emit(cb, &seg, h0, h1, 0);
    return r;
}

int draw_rec_line(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb)
{
    float mb[16], a[2], b[2];
    const float *m = dr_mat(view, mb);
    view_project_f2d(rec->a, a, m);
    view_project_f2d(rec->b, b, m);
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    return dr_emit(cb, &seg, a, b, 0);
}

/* ---- arcs -------------------------------------------------------------- */

int draw_rec_arc(view_rec *view, disp_rec *rec, disp_rec *next, uint32_t index, draw_cb cb)
{
    // The arc is split over two records: rec holds the in-plane axes in a and b, next holds
    // centre, radius, sweep and rise.
    vec3f c;
    float radius, sweep, rise;
    dl_arc_second_get(next, &c, &radius, &sweep, &rise);
    // Written as negated comparisons so that a NaN is rejected along with a bad sign. A zero sweep
    // passes and yields one chord of no length.
    if (!(radius > 0.0f) || !(sweep >= 0.0f))
        return 0;
    // R is the radius in pixels. Arcs too small on screen, or below the world tolerance, take the
    // coarsest step.
    double R = (double)view->zoom * radius * draw_st.aspect;
    double s = smoothness;
    double step_max;
    if (draw_st.chord / 4.0 > R || R < 2.0 * s || radius < tol_world)
        step_max = m_2pi;
    else {
        // A chord spanning angle t departs from its arc by R * (1 - cos(t / 2)), here allowed to
        // reach 2 * smoothness pixels or tol_world in world units. The smaller cosine gives the
        // larger step, so the looser limit wins. With R = 100, smoothness 0.25 and the pixel limit
        // deciding, x = 0.995 and the step is about 0.2 radians.
        double x = std::fmin(1.0 - 2.0 * s / R, 1.0 - tol_world / radius);
        step_max = 2.0 * std::acos(std::fmax(-1.0, std::fmin(1.0, x)));
    }
    // When x rounds to 1 the step is zero, and the division below would have no usable result.
    if (!(step_max > 0.0))
        step_max = m_2pi;
    double q = sweep / step_max;
    // The extra chord keeps the real step within step_max: a quarter turn at 0.2 gives q = 7.85
    // and n = 8. The limit is tested before the cast, since a huge or NaN q cannot be converted.
    uint32_t n = q < 1e6 ? (uint32_t)q + 1 : 1000000u;
    double step = sweep / n;
    double cs = std::cos(step), sn = std::sin(step);
    float mb[16];
    const float *m = dr_mat(view, mb);
    const float *u = rec->a, *v = rec->b;
    float lift[3] = {0, 0, 0};
    int helix = std::fabs(rise) >= 1e-8f;
    if (helix) {
        // The cross product of the two axes gives the direction in which a helix climbs.
        vec3 w = {(double)u[1] * v[2] - (double)u[2] * v[1], (double)u[2] * v[0] - (double)u[0] * v[2],
                  (double)u[0] * v[1] - (double)u[1] * v[0]};
        v3_unit(&w);
        lift[0] = (float)w.x;
        lift[1] = (float)w.y;
        lift[2] = (float)w.z;
    }
    float prev[2], cur[2], w[3];
    float cf[3] = {c.x, c.y, c.z};
    for (int i = 0; i < 3; i++)
        w[i] = cf[i] + radius * u[i];
    view_project_f2d(w, prev, m);
    double ca = 1.0, sa = 0.0;
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    int result = 0;
    for (uint32_t k = 1; k <= n; k++) {
        // The angle advances by the addition formulas, which saves a sine and cosine call per
        // chord. The new cosine waits in nc because the sine still needs the old one.
        double nc = ca * cs - sa * sn;
        sa = sa * cs + ca * sn;
        ca = nc;
        // The rise is spread evenly over the chords: with n = 8 and a rise of 2, point 4 is lifted
        // by 1.
        float h = helix ? (float)(rise * (double)k / n) : 0.0f;
        for (int i = 0; i < 3; i++)
            w[i] = cf[i] + radius * (float)(ca * u[i] + sa * v[i]) + h * lift[i];
        view_project_f2d(w, cur, m);
        result |= dr_emit(cb, &seg, cur, prev, 0);
        prev[0] = cur[0];
        prev[1] = cur[1];
    }
    return result;
}

/* ---- segment records --------------------------------------------------- */

int draw_rec_segment(uint32_t flags, view_rec *view, disp_rec *rec, disp_rec *next,
                     uint32_t index, draw_cb cb)
{
    // DL_SEG_A draws this record's own line from a to b; DL_SEG_B joins the next record's a to
    // this b and is reported as part 1. A record may have both.
    if (!(rec->flags & (DL_SEG_A | DL_SEG_B)))
        return 0;
    float mb[16], a[2], b[2];
    const float *m = dr_mat(view, mb);
    view_project_f2d(rec->a, a, m);
    view_project_f2d(rec->b, b, m);
    // An override already in force means the caller chose the colour, so the variants must not
    // replace it. It also means that setting the flag back to 0 afterwards restores its earlier
    // value.
    int variants = !(flags & DL_NO_VARIANT) && draw_cb_paints(cb) && !draw_colour_override;
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    int result = 0;
    if (rec->flags & DL_SEG_A) {
        int r;
        if (variants) {
            draw_colour_override = 1;
            // Two flag bits shift the colour by 0 to 3, wrapping within 16: colour 14 with shift 3
            // gives 17 & 15 = 1. The override must be on, or draw_vector_cb would return to the
            // record's plain colour.
            dd_set_color((rec->colour + ((rec->flags >> 3) & 3)) & 15);
            r = dr_emit(cb, &seg, a, b, 0);
            draw_colour_override = 0;
            // A segment painted in a variant colour counts as drawn even if clipping rejected it.
            r = r ? r : 1;
        } else {
            r = dr_emit(cb, &seg, a, b, 0);
        }
        result |= r;
    }
    if ((rec->flags & DL_SEG_B) && next) {
        float n[2];
        view_project_f2d(next->a, n, m);
        int r;
        if (variants) {
            draw_colour_override = 1;
            dd_set_color((rec->colour + ((rec->flags >> 5) & 3)) & 15);
            r = dr_emit(cb, &seg, n, b, 1);
            draw_colour_override = 0;
            r = r ? r : 1;
        } else {
            r = dr_emit(cb, &seg, n, b, 1);
        }
        result |= r;
    }
    return result;
}

/* ---- curve spans ------------------------------------------------------- */

static float dr_herm[77][4];
static int   dr_herm_ok;

// The table is filled on the first call. It omits t = 0 and t = 1 because the curve code emits the
// span's ends directly. Out-of-range k is clamped: -1 gives row 0 and 100 gives row 76.
const float *draw_hermite(int k)
{
    if (!dr_herm_ok) {
        for (int i = 0; i < 77; i++) {
            double t = (i + 1) / 78.0, t2 = t * t, t3 = t2 * t;
            dr_herm[i][0] = (float)(2 * t3 - 3 * t2 + 1);
            dr_herm[i][1] = (float)(-2 * t3 + 3 * t2);
            dr_herm[i][2] = (float)(t3 - 2 * t2 + t);
            dr_herm[i][3] = (float)(t3 - t2);
        }
        dr_herm_ok = 1;
    }
    return dr_herm[k < 0 ? 0 : k > 76 ? 76 : k];
}

/* The stored derivative (three 24-bit floats at byte 20) projected
** without the translation. */
static void dr_tangent(const disp_rec *r, const float m[16], float out[2])
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(r);
    vec3 d;
    f24_unpack3(b + 20, &d);
    out[0] = (float)(m[0] * d.x + m[4] * d.y + m[8] * d.z);
    out[1] = (float)(m[1] * d.x + m[5] * d.y + m[9] * d.z);
}

// The factor follows the nine derivative bytes that start at byte 20. It scales both end tangents
// of the span that begins at this record.
static double dr_span_factor(const disp_rec *r)
{
    double f;
    f24_unpack(reinterpret_cast<const uint8_t *>(r) + 29, &f);
    return f;
}

/* Radius of the circle tangent to t at one end and through the other end,
** squared; a tangent along the chord counts as 1e8. */
static double dr_tan_radius2(const float t[2], const float d[2])
{
    double tl = std::hypot(t[0], t[1]), dl = std::hypot(d[0], d[1]);
    if (tl <= 0.0 || dl <= 0.0)
        return 1e8;
    // The cross product over both lengths is the sine of the angle between tangent and chord, and
    // the radius is the chord over twice that sine. A chord of 10 at 30 degrees gives 10 / (2 *
    // 0.5) = 10, so 100 is returned.
    double cr = std::fabs((double)t[0] * d[1] - (double)t[1] * d[0]) / (tl * dl);
    if (cr < 1e-4)
        return 1e8;
    double r = dl / (2.0 * cr);
    return r * r;
}

// Draws the span from rec to next as a cubic Hermite curve cut into at most 16 chords. It updates
// the pen, and may store the number of inner points in rec->flags.
int draw_rec_curve(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb)
{
    if (!next)
        return 0;
    float mb[16];
    const float *m = dr_mat(view, mb);
    uint32_t index = seg->index;
    float p0[2], p1[2], t0[2] = {0, 0}, t1[2] = {0, 0};
    int have_t0 = 0;
    // If the previous span ended at this record, its projected end and tangent are reused instead
    // of being computed again.
    if (index == draw_st.pen_next) {
        p0[0] = draw_st.pen_end[0];
        p0[1] = draw_st.pen_end[1];
        if (draw_st.pen_tan_ok) {
            t0[0] = draw_st.pen_tan[0];
            t0[1] = draw_st.pen_tan[1];
            have_t0 = 1;
        }
    } else {
        view_project_f2d(rec->a, p0, m);
    }
    view_project_f2d(next->a, p1, m);
    draw_st.pen_next = index + 1;
    draw_st.pen_end[0] = p1[0];
    draw_st.pen_end[1] = p1[1];
    // Cleared first, because a span drawn from a cached count of zero computes no tangent, and the
    // next span must not pick up an older one.
    draw_st.pen_tan_ok = 0;

    // Bit 16 marks the low four bits as a stored count of inner points, trusted only while the
    // view state says the counts are valid. A stored zero means one straight chord, so the
    // tangents can be skipped.
    int cached = (view_draw_state() & VIEW_COUNTS_VALID) && (rec->flags & 16);
    uint32_t count = rec->flags & 15;
    if (!(cached && count == 0)) {
        if (!have_t0)
            dr_tangent(rec, m, t0);
        dr_tangent(next, m, t1);
        // The end tangent is saved before scaling, since the next span applies its own factor to
        // it.
        draw_st.pen_tan[0] = t1[0];
        draw_st.pen_tan[1] = t1[1];
        draw_st.pen_tan_ok = 1;
        double f = dr_span_factor(rec);
        for (int i = 0; i < 2; i++) {
            t0[i] = (float)(t0[i] * f);
            t1[i] = (float)(t1[i] * f);
        }
        if (!cached) {
            float d[2] = {p1[0] - p0[0], p1[1] - p0[1]};
            // The far tangent is measured against the reversed chord; the tighter of the two end
            // circles decides how finely the span is cut.
            float nd[2] = {-d[0], -d[1]};
            double r2 = std::fmin(dr_tan_radius2(t0, d), dr_tan_radius2(t1, nd));
            double s = smoothness;
            count = 0;
            if (!(r2 < draw_st.chord2) && r2 > s * s) {
                double r = std::sqrt(r2);
                // L is the chord that departs from a circle of radius r by about smoothness
                // pixels. With r = 100 and smoothness 0.5, L = 200 * sqrt(0.01) = 20; a span 70
                // pixels long then has q = 3.5 and gets 3 inner points, hence 4 chords.
                double L = 2.0 * r * std::sqrt(2.0 * s / r);
                if (L >= 1e-4) {
                    double q = std::hypot(d[0], d[1]) / L;
                    // The count has to fit the four bits it is stored in.
                    count = q >= 15.0 ? 15u : (uint32_t)q;
                }
            }
            // The upper three flag bits are kept; the marker and count are replaced.
            rec->flags = (uint8_t)((rec->flags & 0xE0) | 16 | count);
        }
    }
    int result = 0;
    float prev[2] = {p0[0], p0[1]};
    for (uint32_t i = 1; i <= count; i++) {
        // Inner points are spread evenly over the table: a count of 3 picks rows 19, 38 and 57,
        // that is t = 20/78, 39/78 and 58/78.
        const float *h = draw_hermite((int)((77 * i) / (count + 1)));
        float q[2];
        for (int j = 0; j < 2; j++)
            q[j] = h[0] * p0[j] + h[1] * p1[j] + h[2] * t0[j] + h[3] * t1[j];
        result |= dr_emit(cb, seg, prev, q, 0);
        prev[0] = q[0];
        prev[1] = q[1];
    }
    // The last chord ends on the projected point itself, so neighbouring spans meet exactly. With
    // a count of zero it is the whole span.
    result |= dr_emit(cb, seg, prev, p1, 0);
    return result;
}

/* ---- arrows ------------------------------------------------------------ */

static int dr_arrow(draw_cb cb, draw_seg *seg, const float q0[2], const float q1[2], int closed)
{
    double dx = q0[0] - q1[0], dy = q0[1] - q1[1];
    double l2 = dx * dx + dy * dy;
    // Without a direction there is no head to build and the divisions below would fail, so the
    // shaft is dropped as well.
    if (l2 < 1e-8)
        return 0;
    int r = dr_emit(cb, seg, q0, q1, 0);
    double h = draw_st.aspect * cfg_settings()->arrow_size[1];
    double l = std::sqrt(l2);
    // The base of the head lies h pixels back from the tip, with corners 0.35 * h to either side.
    // For a shaft from (0, 0) to (10, 0) and h = 4, the base centre is (6, 0) and the corners are
    // (6, 1.4) and (6, -1.4).
    double mx = q1[0] + h * dx / l, my = q1[1] + h * dy / l;
    double bx = 0.35 * h * dy / l, by = 0.35 * h * -dx / l;
    float b0[2] = {(float)(mx + bx), (float)(my + by)}, b1[2] = {(float)(mx - bx), (float)(my - by)};
    r |= dr_emit(cb, seg, b0, q1, 0);
    r |= dr_emit(cb, seg, b1, q1, 0);
    if (closed)
        r |= dr_emit(cb, seg, b0, b1, 0);
    return r;
}

// Draws a line from rec->a along rec->b, then an arrow from its tip along next->a. The caller's
// override value is saved and put back, and an override already on leaves the colour untouched.
static int dr_surf_marker(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb,
                          int closed)
{
    if (!next)
        return 0;
    uint32_t keep = draw_colour_override;
    if (draw_cb_paints(cb) && cfg_settings()->arrow_count != 0 && !draw_colour_override) {
        draw_colour_override = 1;
        int c = col_get(4);
        dd_set_color(rec->colour >= col_get(26) ? hilite_partner(c) : c);
    }
    float mb[16];
    const float *m = dr_mat(view, mb);
    // Dividing by the zoom turns a pixel length into world units, so the marker keeps its screen
    // size: 40 at zoom 2 becomes 20 world units.
    double L = cfg_settings()->arrow_size[0] / (double)view->zoom;
    float tip[3], end[3];
    for (int i = 0; i < 3; i++) {
        tip[i] = (float)(rec->a[i] + L * rec->b[i]);
        end[i] = (float)(tip[i] + L * next->a[i]);
    }
    float s0[2], s1[2], s2[2];
    view_project_f2d(rec->a, s0, m);
    view_project_f2d(tip, s1, m);
    view_project_f2d(end, s2, m);
    int r = dr_emit(cb, seg, s0, s1, 0);
    r |= dr_arrow(cb, seg, s1, s2, closed);
    draw_colour_override = keep;
    return r;
}

// Closes the arrowhead with a base line; draw_rec_nsurf leaves it open, which is their sole
// difference.
int draw_rec_gsurf(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb)
{
    return dr_surf_marker(view, rec, next, seg, cb, 1);
}

int draw_rec_nsurf(view_rec *view, disp_rec *rec, disp_rec *next, draw_seg *seg, draw_cb cb)
{
    return dr_surf_marker(view, rec, next, seg, cb, 0);
}

int draw_rec_pvec(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb)
{
    float mb[16];
    const float *m = dr_mat(view, mb);
    double L = cfg_settings()->arrow_size[0] / (double)view->zoom;
    float end[3];
    for (int i = 0; i < 3; i++)
        end[i] = (float)(rec->a[i] + L * rec->b[i]);
    float s0[2], s1[2];
    view_project_f2d(rec->a, s0, m);
    view_project_f2d(end, s1, m);
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    return dr_arrow(cb, &seg, s0, s1, 0);
}

/* ---- primitives of laid-out text and drafting -------------------------- */

static void dr_proj_pt(view_rec *view, const double p[3], float out[2])
{
    float mb[16];
    const float *m = dr_mat(view, mb);
    vec3 v = {p[0], p[1], p[2]};
    view_project_2d(&v, out, m);
}

static void dr_curve_rec(disp_rec *r, const disp_rec *like, const double p[3], const double d[3])
{
    // Clearing the record also clears the cached-count bit, so draw_rec_curve works out a fresh
    // count for it.
    std::memset(r, 0, sizeof *r);
    r->type = ENT_SPLINE;
    r->level = like ? like->level : 0;
    r->colour = like ? like->colour : 0;
    for (int i = 0; i < 3; i++)
        r->a[i] = (float)p[i];
    uint8_t *b = reinterpret_cast<uint8_t *>(r);
    vec3 dv = {d[0], d[1], d[2]};
    f24_pack3(b + 20, &dv);
    // A factor of 1 leaves the derivatives passed in unscaled.
    f24_pack(b + 29, 1.0);
}

// Keeps the current position twice: on screen in seg->x0 and y0, and in world space in
// draw_st.last. A line or curve starts where the previous primitive ended, so a move comes first,
// and kind 3 must precede kind 4. The callback results are ORed into *result.
void draw_prim_dispatch(int kind, const double point[3], view_rec *view, draw_seg *seg,
                        int *result, draw_cb cb, disp_rec *rec, const void *p0, const void *,
                        const void *)
{
    float s[2];
    switch (kind) {
    case 1:
        dr_proj_pt(view, point, s);
        seg->x0 = s[0];
        seg->y0 = s[1];
        break;
    case 2:
        dr_proj_pt(view, point, s);
        seg->x1 = s[0];
        seg->y1 = s[1];
        seg->part = 0;
        *result |= cb(seg);
        seg->x0 = s[0];
        seg->y0 = s[1];
        break;
    case 3:
        std::memcpy(draw_st.curve_start, draw_st.last, sizeof draw_st.last);
        std::memcpy(draw_st.curve_ctrl, point, sizeof draw_st.curve_ctrl);
        break;
    case 4: {
        disp_rec a, b;
        double d0[3], d1[3];
        for (int i = 0; i < 3; i++) {
            // These are the end derivatives of a quadratic Bezier curve, which the cubic Hermite
            // form reproduces exactly. On one axis, start 0, control 1 and end 4 give derivatives
            // 2 and 6, and both forms pass through 1.5 at the middle.
            d0[i] = 2.0 * (draw_st.curve_ctrl[i] - draw_st.curve_start[i]);
            d1[i] = 2.0 * (point[i] - draw_st.curve_ctrl[i]);
        }
        dr_curve_rec(&a, rec, draw_st.curve_start, d0);
        dr_curve_rec(&b, rec, point, d1);
        uint32_t keep = seg->index;
        // Without this, a pen left expecting this index would supply the wrong start point. The
        // second reset stops this curve's end from leaking into the next record.
        draw_reset_pen();
        *result |= draw_rec_curve(view, &a, &b, seg, cb);
        draw_reset_pen();
        seg->index = keep;
        dr_proj_pt(view, point, s);
        seg->x0 = s[0];
        seg->y0 = s[1];
        break;
    }
    case 5: {
        const arc_rec *arc = static_cast<const arc_rec *>(p0);
        if (!arc)
            break;
        disp_rec h, sec;
        dl_arc_recs(&arc->c, &arc->s, &arc->n, arc->sweep, arc->r, rec ? rec->colour : 0, &h, &sec);
        *result |= draw_rec_arc(view, &h, &sec, seg->index, cb);
        vec3 e;
        arc_end_point(&e, arc, 1);
        // The position moves to the arc's computed end. The return then skips the final copy,
        // which would overwrite it with point.
        draw_st.last[0] = e.x;
        draw_st.last[1] = e.y;
        draw_st.last[2] = e.z;
        dr_proj_pt(view, draw_st.last, s);
        seg->x0 = s[0];
        seg->y0 = s[1];
        return;
    }
    default:
        break;
    }
    if (point)
        std::memcpy(draw_st.last, point, sizeof draw_st.last);
}

int draw_text_frame(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb, const float corner[3],
                    double width, double height)
{
    if (!view)
        return 0;
    // For drafting records the frame extends from the corner along rec->b; for other types it
    // extends the opposite way.
    double hv = rec->type == ENT_DRAFTING ? height : -height;
    float c[4][3];
    for (int i = 0; i < 3; i++) {
        float u = (float)(rec->a[i] * width), v = (float)(rec->b[i] * hv);
        c[0][i] = corner[i];
        c[1][i] = corner[i] + u;
        c[2][i] = corner[i] + u + v;
        c[3][i] = corner[i] + v;
    }
    float mb[16], s[4][2];
    const float *m = dr_mat(view, mb);
    for (int k = 0; k < 4; k++)
        view_project_f2d(c[k], s[k], m);
    draw_seg seg = {0, 0, 0, 0, index, rec, 0};
    int r = 0;
    // The mask wraps corner 3 back to corner 0, closing the frame.
    for (int k = 0; k < 4; k++)
        r |= dr_emit(cb, &seg, s[k], s[(k + 1) & 3], 0);
    return r;
}

/* ---- temporary drawing ------------------------------------------------- */

int draw_line_3d(const vec3 *p0, const vec3 *p1, int colour)
{
    // Goes straight to clip_draw without a record, so neither the override nor the four-bit colour
    // mask applies.
    float mb[16], a[2], b[2];
    const float *m = dr_mat(view_current(), mb);
    view_project_2d(p0, a, m);
    view_project_2d(p1, b, m);
    return clip_draw(a, b, colour, 1);
}

// Here the colour travels in a temporary record, so draw_vector_cb keeps its low four bits and
// lets an active override win.
int draw_arc_temp(const arc_rec *arc, int colour)
{
    disp_rec h, s;
    dl_arc_recs(&arc->c, &arc->s, &arc->n, arc->sweep, arc->r, (uint8_t)colour, &h, &s);
    return draw_rec_arc(view_current(), &h, &s, 0, draw_vector_cb);
}
