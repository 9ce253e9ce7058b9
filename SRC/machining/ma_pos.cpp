/*
** ma_pos.cpp -- the tool-position buffer of the check-surface projection.
**
** Invariants:
** 1. Nothing is written past a list's reservation: a full list refuses the
**    append, says so once (message 180) and the run ends on ma_pos_failed.
** 2. Where the move passes through the envelope between two positions of
**    different class, the exact crossing is buffered between them, so a
**    cut breaks where the tool meets the check surface, not a step later.
*/
#include "machining/ma_pos.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/evt.h"
#include "framework/msg.h"
#include "toolpath/tp.h"

namespace {

// Collects the positions of one tool move against an envelope and gathers moves into a pass.
// ma_pos_set_frames must run first: it empties the pending list and fills the shared frame `fr`,
// which the parameter, crossing and end-of-move code reads. ma_pos_writer then takes envelope
// points, drops each onto the move, classifies it and appends it through ma_pos_add;
// ma_pos_end_move completes the tail. ma_check_ranges and ma_check_split can rework the pending
// list before ma_pos_commit copies it to the committed one. Appends go through push, which latches
// the first failure for ma_pos_fail_report.
constexpr int MA_POS_MSG_CANNOT = 180;

ma_pos_buf *pending = nullptr, *committed = nullptr;
// 0 is no failure, 1 a failure not yet reported, 2 one already shown; both nonzero values count as
// failed to callers.
int         failed = 0;
const char *failed_name = "";
uint32_t    failed_error = 0;

/* The current move. */
struct frames {
    uint32_t mode;
    vec3     start, end;        /* world */
    // Cached by ma_pos_set_frames so that ma_pos_reproject needs to transform just the point it is
    // given.
    vec3     s, e;              /* in the combined frame: x along, y up */
    double   uv0[2], uv1[2];
    vec3     axis;
    view_rec tool, section, combined;
    double   tol, gap;
    // Set at the start of a stretch; the next ma_pos_writer call then checks for a hole behind it
    // and clears the flag.
    int      first;
} fr;

void fail(const char *name)
{
    // The first failure keeps its name and error, since later ones are mostly consequences of it.
    if (!failed) {
        failed_name = name;
        failed_error = parr_last_error;
    }
    failed = 1;
}

int push(ma_pos_buf *list, const ma_pos_rec &r, const char *name)
{
    // A full list makes no array call that could set an error, so one is put in place here for
    // fail to record.
    if (!list || list->count >= list->cap) {
        parr_last_error = PARR_ERR_PAGE_INDEX;
        fail(name);
        return -1;
    }
    auto *slot = static_cast<ma_pos_rec *>(parr_elem(&list->arr, list->count));
    if (!slot) {
        fail(name);
        return -1;
    }
    *slot = r;
    return (int)++list->count;
}

double plan_dist(const vec3 &a, const vec3 &b)
{
    // Removing the part along the axis leaves the distance seen down the tool: with axis z, (3, 4,
    // 10) and the origin are 5 apart.
    vec3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
    double along = v3_dot(&d, &fr.axis);
    vec3 h = {d.x - along * fr.axis.x, d.y - along * fr.axis.y, d.z - along * fr.axis.z};
    return v3_len(&h);
}

void uv_at(double t, double out[2])
{
    out[0] = fr.uv0[0] + t * (fr.uv1[0] - fr.uv0[0]);
    out[1] = fr.uv0[1] + t * (fr.uv1[1] - fr.uv0[1]);
}

/* Closest points of the segments a0 a1 and b0 b1: 1 with their parameters
** when they meet within eps, 0 for parallel or apart segments. */
int seg_meet(const vec3 &a0, const vec3 &a1, const vec3 &b0, const vec3 &b1, double eps, double *s,
             double *t)
{
    vec3 d1, d2, r;
    v3_sub(&d1, &a0, &a1);
    v3_sub(&d2, &b0, &b1);
    v3_sub(&r, &b0, &a0);
    // Solves for the closest points of the two infinite lines; the parameters are not clamped, so
    // the caller must test that they lie in 0..1.
    double a = v3_dot(&d1, &d1), e = v3_dot(&d2, &d2), b = v3_dot(&d1, &d2);
    double c = v3_dot(&d1, &r), f = v3_dot(&d2, &r);
    double den = a * e - b * b;
    // den / (a * e) is the squared sine of the angle, so the test does not depend on length.
    // Zero-length segments give 0 > 0 and are refused too, and the negated form also refuses NaN.
    if (!(den > 1e-12 * a * e))
        return 0;
    *s = (b * f - c * e) / den;
    *t = (a * f - b * c) / den;
    vec3 p, q, g;
    v3_add_scaled(&p, &a0, &d1, *s);
    v3_add_scaled(&q, &b0, &d2, *t);
    v3_sub(&g, &q, &p);
    return v3_len(&g) <= eps;
}

}  // namespace

int ma_pos_buf_open(ma_pos_buf **handle, uint32_t per_page, const char *name)
{
    auto *b = new ma_pos_buf{};
    // 1048576 bytes at 80 per record give 13107 whole records; push compares count with this cap.
    b->cap = MA_POS_RESERVE / sizeof(ma_pos_rec);
    if (parr_create(&b->arr, b->cap, per_page, sizeof(ma_pos_rec), PARR_ELEMS, PARR_TEMP) != 0) {
        msg_error(0, MA_POS_MSG_CANNOT, name, parr_error_text());
        delete b;
        *handle = nullptr;
        return -1;
    }
    *handle = b;
    return 0;
}

void ma_pos_buf_close(ma_pos_buf **handle)
{
    ma_pos_buf *b = *handle;
    if (!b)
        return;
    // The array is freed only if it has storage; clearing the handle afterwards makes a second
    // close harmless.
    if (b->arr.base)
        parr_free(&b->arr);
    delete b;
    *handle = nullptr;
}

ma_pos_rec *ma_pos_at(ma_pos_buf *list, uint32_t i)
{
    return static_cast<ma_pos_rec *>(parr_elem(&list->arr, i));
}

int ma_pos_open_lists(uint32_t committed_per_page)
{
    // Lists left from an earlier pass are closed first, so reopening does not leak them. If either
    // open fails both are closed, and later appends fail on the null list.
    failed = 0;
    ma_pos_close_lists();
    if (ma_pos_buf_open(&committed, committed_per_page, "the tool positions of a pass") != 0 ||
        ma_pos_buf_open(&pending, MA_POS_PENDING_PAGE, "the tool positions of a move") != 0) {
        ma_pos_close_lists();
        failed = 1;
        return -1;
    }
    return 0;
}

void ma_pos_close_lists()
{
    ma_pos_buf_close(&pending);
    ma_pos_buf_close(&committed);
}

ma_pos_buf *ma_pos_pending() { return pending; }
ma_pos_buf *ma_pos_committed() { return committed; }
int ma_pos_failed() { return failed; }

void ma_pos_fail_report()
{
    if (failed != 1)
        return;
    // Other array calls may have changed the global error since the failure, so the recorded one
    // is put back before its text is fetched.
    parr_last_error = failed_error;
    msg_error(0, MA_POS_MSG_CANNOT, failed_name, parr_error_text());
    failed = 2;
}

void ma_pos_set_frames(uint32_t mode, const vec3 *start, const vec3 *end, const double uv_start[2],
                       const double uv_end[2], const vec3 *axis, const view_rec *tool_frame,
                       const view_rec *section_frame, const view_rec *combined_frame, double tolerance,
                       double gap)
{
    // Records of the previous move would be measured against the new frame, so the pending list is
    // emptied before the frame changes.
    ma_pos_reset();
    fr.mode = mode;
    fr.start = *start;
    fr.end = *end;
    fr.tool = *tool_frame;
    fr.section = *section_frame;
    fr.combined = *combined_frame;
    view_world_to_local(start, &fr.s, &fr.combined);
    view_world_to_local(end, &fr.e, &fr.combined);
    fr.axis = *axis;
    // plan_dist and the classification need a unit axis; one that cannot be normalised is replaced
    // by world z.
    if (!v3_unit(&fr.axis))
        fr.axis = vec3{0, 0, 1};
    for (int k = 0; k < 2; k++) {
        // Outside mode 0, or without parameters from the caller, u and v stay 0 along the whole
        // move.
        fr.uv0[k] = mode == 0 && uv_start ? uv_start[k] : 0.0;
        fr.uv1[k] = mode == 0 && uv_end ? uv_end[k] : 0.0;
    }
    fr.tol = tolerance;
    fr.gap = gap;
    fr.first = 1;
}

void ma_pos_mark_start() { fr.first = 1; }

void ma_pos_reset()
{
    if (pending)
        pending->count = 0;
}

void ma_pos_classify(ma_pos_rec *rec, const vec3 *direction, double tolerance)
{
    vec3 d;
    v3_sub(&d, &rec->placed, &rec->tool);
    // Height of the tool over the envelope along the direction. With tolerance 0.01, +0.02 is
    // clear, -0.005 is on and -0.1 is under; a height of exactly plus or minus the tolerance
    // counts as on.
    double h = v3_dot(&d, direction);
    rec->cls = h > tolerance ? MA_POS_CLEAR : h >= -tolerance ? MA_POS_ON : MA_POS_UNDER;
}

int ma_pos_append(const vec3 *tool, const vec3 *placed, uint32_t cls, uint32_t mode, const double *uv)
{
    // Zeroed first, so a null tool, placed or uv leaves zeros in the record; END records rely on
    // this for their absent placed point.
    ma_pos_rec r{};
    r.mode = mode;
    if (tool)
        r.tool = *tool;
    if (placed)
        r.placed = *placed;
    r.cls = cls;
    if (uv) {
        r.u = uv[0];
        r.v = uv[1];
    }
    return push(pending, r, "the tool positions of a move");
}

void ma_pos_reproject(vec3 *point, double *t_out)
{
    double dx = fr.e.x - fr.s.x;
    double span = std::fabs(fr.s.x) + std::fabs(fr.e.x) + std::fabs(fr.s.y) + std::fabs(fr.e.y);
    // A move with no extent along x cannot be divided by dx; each point then maps to the end with
    // parameter 1.
    if (std::fabs(dx) <= 1e-12 * span || dx == 0.0) {
        *point = fr.end;
        if (t_out)
            *t_out = 1.0;
        return;
    }
    vec3 q;
    view_world_to_local(point, &q, &fr.combined);
    // From s = (0, 10) to e = (100, 20), a point at x = 25 gets t = 0.25 and y = 12.5. t is not
    // clamped, so points beyond the ends give values outside 0..1.
    double t = (q.x - fr.s.x) / dx;
    q.y = fr.s.y + t * (fr.e.y - fr.s.y);
    view_local_to_world(&q, point, &fr.combined);
    if (t_out)
        *t_out = t;
}

double ma_pos_param(const ma_pos_rec *rec)
{
    vec3 p = rec->tool;
    double t = 1.0;
    ma_pos_reproject(&p, &t);
    return t;
}

void ma_pos_at_param(ma_pos_rec *out, double t)
{
    std::memset(out, 0, sizeof *out);
    out->mode = fr.mode;
    // v3_sub here yields end minus start, second argument to third, so t = 0 gives the start and t
    // = 1 the end.
    vec3 d;
    v3_sub(&d, &fr.start, &fr.end);
    v3_add_scaled(&out->tool, &fr.start, &d, t);
    out->placed = out->tool;
    out->cls = MA_POS_ON;
    if (fr.mode == 0) {
        double uv[2];
        uv_at(t, uv);
        out->u = uv[0];
        out->v = uv[1];
    }
}

int ma_pos_add(const vec3 *tool, const vec3 *placed, uint32_t cls, uint32_t mode, const double *uv)
{
    // Crossings make sense only between two records that both have a placed point, so END and
    // SEPARATOR are excluded on either side.
    if (pending && pending->count > 0 && cls <= MA_POS_CLEAR && tool && placed) {
        const ma_pos_rec last = *ma_pos_at(pending, pending->count - 1);
        double s, t;
        /* the move is within tol of the envelope where the two meet */
        if (last.cls != cls && last.cls <= MA_POS_CLEAR &&
            seg_meet(last.tool, *tool, last.placed, *placed, 1e-3 * fr.tol, &s, &t) && s >= -1e-8 &&
            s <= 1.0 + 1e-8 && t >= -1e-8 && t <= 1.0 + 1e-8) {
            vec3 x, d;
            // s runs along the tool segment: a tool level at 10 over an envelope rising from 9 to
            // 12 meets it at s = 1/3. The point found is then reprojected to get its exact place
            // and u, v on the move.
            v3_sub(&d, &last.tool, tool);
            v3_add_scaled(&x, &last.tool, &d, s);
            double tm = 1.0;
            ma_pos_reproject(&x, &tm);
            double xuv[2] = {0, 0};
            if (mode == 0)
                uv_at(tm, xuv);
            // The crossing goes in before the new position, keeping the list ordered along the
            // move; if it does not fit, the new position is not added either.
            if (ma_pos_append(&x, &x, MA_POS_ON, mode, xuv) < 0)
                return -1;
        }
    }
    return ma_pos_append(tool, placed, cls, mode, uv);
}

void ma_pos_end_move(int count_hint)
{
    if (!pending)
        return;
    if (pending->count > 0) {
        const ma_pos_rec last = *ma_pos_at(pending, pending->count - 1);
        // The envelope stopped short of the move's end, so the rest is free and is closed with an
        // END record that keeps the last u, v.
        if (plan_dist(last.tool, fr.end) > fr.gap) {
            double uv[2] = {last.u, last.v};
            ma_pos_append(&fr.end, nullptr, MA_POS_END, fr.mode, uv);
        }
    } else if (count_hint <= 0) {
        ma_pos_append(&fr.start, nullptr, MA_POS_END, fr.mode, fr.uv0);
        ma_pos_append(&fr.end, nullptr, MA_POS_END, fr.mode, fr.uv1);
    }
}

void ma_pos_writer(int, const vec3 *p, uint32_t)
{
    if (!p || !pending)
        return;
    vec3 tool = *p;
    double t = 1.0, uv[2] = {0, 0};
    ma_pos_reproject(&tool, &t);
    if (fr.mode == 0)
        uv_at(t, uv);
    // A new stretch that begins more than the gap away from the last record leaves a hole without
    // envelope; an END pair at its two edges marks it as free.
    if (fr.first && pending->count > 0) {
        const ma_pos_rec last = *ma_pos_at(pending, pending->count - 1);
        if (plan_dist(last.tool, tool) > fr.gap) {
            double luv[2] = {last.u, last.v};
            ma_pos_append(&last.tool, nullptr, MA_POS_END, fr.mode, luv);
            ma_pos_append(&tool, nullptr, MA_POS_END, fr.mode, uv);
        }
    }
    ma_pos_rec r{};
    r.tool = tool;
    r.placed = *p;
    ma_pos_classify(&r, &fr.axis, fr.tol);
    ma_pos_add(&tool, p, r.cls, fr.mode, uv);
    fr.first = 0;
}

int ma_pos_commit()
{
    if (!pending)
        return -1;
    // The pending list is copied, not emptied. On failure the records already copied stay in the
    // committed list.
    for (uint32_t i = 0; i < pending->count; i++)
        if (push(committed, *ma_pos_at(pending, i), "the tool positions of a pass") < 0)
            return -1;
    return 0;
}

void ma_pos_commit_reset()
{
    if (committed)
        committed->count = 0;
}

int ma_pos_clear_range(uint32_t *first, uint32_t *last)
{
    if (!committed)
        return 0;
    int found = 0;
    for (uint32_t i = 0; i < committed->count; i++) {
        uint32_t c = ma_pos_at(committed, i)->cls;
        // ON, CLEAR and END all count as passable. UNDER records may still lie between first and
        // last, and a single passable record is not a range.
        if (c >= MA_POS_ON && c <= MA_POS_END) {
            if (!found)
                *first = i;
            *last = i;
            found = 1;
        }
    }
    return found && *first != *last;
}

uint32_t ma_pos_point_at(vec3 *out, uint32_t i, ma_pos_buf *list)
{
    // UNDER yields the envelope point, lifting the tool out of the surface: tool at 4 and envelope
    // at 5 give 5. Other classes use the tool point, the only one an END record has.
    const ma_pos_rec *r = ma_pos_at(list, i);
    if (r->cls == MA_POS_SEPARATOR) {
        *out = vec3{0, 0, 0};
        return MA_POS_UNDER;
    }
    *out = r->cls == MA_POS_UNDER ? r->placed : r->tool;
    return r->cls;
}

void ma_pos_uv_at(double out[2], uint32_t i, ma_pos_buf *list)
{
    const ma_pos_rec *r = ma_pos_at(list, i);
    out[0] = r->u;
    out[1] = r->v;
}

int ma_pos_dir_at_dist(vec3 *out, double distance, uint32_t i, ma_pos_buf *list, uint32_t count, int step)
{
    vec3 p0, prev, q;
    ma_pos_point_at(&p0, i, list);
    prev = p0;
    double sum = 0.0;
    // Signed and wider than the index, so stepping below 0 is seen as the end instead of wrapping
    // around.
    int64_t k = (int64_t)i;
    for (;;) {
        k += step;
        if (k < 0 || k >= (int64_t)count)
            break;
        if (ma_pos_at(list, (uint32_t)k)->cls == MA_POS_SEPARATOR)
            continue;
        ma_pos_point_at(&q, (uint32_t)k, list);
        vec3 d;
        v3_sub(&d, &prev, &q);
        sum += v3_len(&d);
        prev = q;
        if (sum >= distance)
            break;
    }
    vec3 d;
    v3_sub(&d, &p0, &prev);
    // Reaching the list's end before the full distance is accepted, but almost no travel or
    // coincident ends give no usable direction.
    if (!(sum > 0.0) || sum < distance * 1e-6 || !v3_unit(&d))
        return -1;
    *out = d;
    // step must be +1 or -1: walking backward, the factor turns the vector so that it still points
    // toward increasing index and stays of unit length.
    v3_scale(out, (double)step);
    return 0;
}

int ma_pos_emit_range(tp_stream *stream, const vec3 *axis, uint32_t kind, uint32_t i, uint32_t j,
                      ma_pos_buf *list)
{
    for (uint32_t k = i; k <= j && k < list->count; k++) {
        vec3 p;
        ma_pos_point_at(&p, k, list);
        tp_move_to_axis(stream, &p, kind, axis);
        // Checked after the move is issued, so on an abort the points up to k are already in the
        // stream.
        if (check_abort())
            return 1;
    }
    return 0;
}

int ma_check_ranges(ma_pos_buf *list, ma_check_range *out, int max)
{
    int n = 0, open = 0;
    double t0 = 0.0, prev_t = 0.0;
    auto close = [&](double t1) {
        // Stretches of no real length are dropped, and once max are stored later ones are ignored.
        if (t1 - t0 > 1e-8 && n < max)
            out[n++] = ma_check_range{t0, t1};
        open = 0;
    };
    for (uint32_t i = 0; i < list->count; i++) {
        const ma_pos_rec *r = ma_pos_at(list, i);
        double t = ma_pos_param(r);
        if (r->cls >= MA_POS_ON && r->cls <= MA_POS_END) {
            if (!open) {
                // A passable first record extends the stretch back to the move's start, even when
                // it was sampled a little later.
                t0 = i == 0 ? 0.0 : t;
                open = 1;
            }
        } else if (r->cls == MA_POS_UNDER && open) {
            // Ends at the record before the UNDER one, normally the buffered crossing. CLEAR 0, ON
            // 0.4, UNDER 0.5, ON 0.8, CLEAR 1 gives 0..0.4 and 0.8..1.
            close(prev_t);
        }
        prev_t = t;
    }
    if (open)
        close(prev_t);
    return n;
}

int ma_check_single(const ma_pos_rec *rec, const vec3 *a, const vec3 *b, const vec3 *axis,
                    ma_check_range *out)
{
    double ha = v3_dot(a, axis), hb = v3_dot(b, axis);
    double lo = ha < hb ? ha : hb, hi = ha < hb ? hb : ha;
    // An END record has no placed point, so the lower end stands in for its height and the whole
    // move passes.
    double h = rec->cls == MA_POS_END ? lo : v3_dot(&rec->placed, axis);
    if (h <= lo) {
        *out = ma_check_range{0.0, 1.0};
        return 1;
    }
    if (h > hi)
        return 0;
    // Past the two tests above, lo < h <= hi, so the divisor is not zero. With h = 4, a rise from
    // 0 to 10 gives 0.4..1 and a fall from 10 to 0 gives 0..0.6.
    double t = (h - ha) / (hb - ha);
    *out = hb > ha ? ma_check_range{t, 1.0} : ma_check_range{0.0, t};
    return 1;
}

int ma_check_split(const ma_check_range *ranges, int n)
{
    if (!pending)
        return -1;
    // Works on a copy, because the pending list is refilled at the end. The frame must still be
    // that of the move these records came from.
    std::vector<ma_pos_rec> in(pending->count), res;
    std::vector<double> ts(pending->count);
    for (uint32_t i = 0; i < pending->count; i++) {
        in[i] = *ma_pos_at(pending, i);
        ts[i] = ma_pos_param(&in[i]);
    }
    /* the buffered record interpolated at t between records k - 1 and k */
    auto interp = [&](size_t k, double t) {
        ma_pos_rec r = in[k - 1];
        // Records at t = 0.4 and 0.6 give f = 0.5 at t = 0.5; equal parameters, as on a move
        // without plan length, take the earlier record.
        double span = ts[k] - ts[k - 1], f = span > 0.0 ? (t - ts[k - 1]) / span : 0.0;
        for (int c = 0; c < 3; c++) {
            (&r.placed.x)[c] += f * ((&in[k].placed.x)[c] - (&in[k - 1].placed.x)[c]);
            (&r.tool.x)[c] += f * ((&in[k].tool.x)[c] - (&in[k - 1].tool.x)[c]);
        }
        r.u += f * (in[k].u - in[k - 1].u);
        r.v += f * (in[k].v - in[k - 1].v);
        return r;
    };
    // After an UNDER record the envelope point at t goes in before the move's own point, so the
    // tool follows the envelope up to the boundary and changes over there.
    auto boundary = [&](size_t k, double t) {
        if (k > 0 && k < in.size() && in[k - 1].cls == MA_POS_UNDER)
            res.push_back(interp(k, t));
        ma_pos_rec r;
        ma_pos_at_param(&r, t);
        res.push_back(r);
    };
    size_t k = 0;
    double last_end = 0.0;
    // k only moves forward, so the ranges must be ascending and disjoint, as ma_check_ranges
    // delivers them. Records inside a range are skipped and its two boundary points stand for
    // them.
    for (int j = 0; j < n; j++) {
        while (k < in.size() && ts[k] < ranges[j].t0)
            res.push_back(in[k++]);
        boundary(k, ranges[j].t0);
        while (k < in.size() && ts[k] <= ranges[j].t1)
            k++;
        boundary(k, ranges[j].t1);
        last_end = ranges[j].t1;
    }
    // When the last range reaches the move's end, leftover records at or past it are dropped,
    // since the boundary point already ends the move.
    if (n == 0 || last_end < 1.0 - 1e-8)
        while (k < in.size())
            res.push_back(in[k++]);
    pending->count = 0;
    for (const ma_pos_rec &r : res)
        if (push(pending, r, "the tool positions of a move") < 0)
            return -1;
    return 0;
}
