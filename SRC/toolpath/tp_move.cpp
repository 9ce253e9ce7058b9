/*
** tp_move.cpp -- what the stream does with each point and arc of a pass:
** the floor clamp with a vertex where a move crosses the floor, the merge
** of runs that stay within the tolerance of one chord, flat arcs written as
** lines, and the direct moves that bypass the filter.
*/
#include <cfloat>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/math_consts.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tp.h"

static int tp_split_guard;   /* the crossing split recurses exactly once */



void tp_write_move(tp_stream *s, uint32_t kind, const vec3 *p, const vec3 *a, int feed)
{
    if (feed) {
        vec3 second = (s->flags & TP_WIRE) ? s->axis_prev : s->axis;
        mfile_put_point_axis2(kind, p, a, &second);
    } else {
        mfile_put_point_axis(kind, p, a);
    }
}

static void tp_lift_dir(tp_stream *s, const vec3 *p, const vec3 *a, vec3 *out)
{
    if (s->flags & TP_ROTARY) {
        *out = *a;
        if (s->flags & TP_ROT_ADJUST)
            nc_rotary_axis_adjust(out, p);
        v3_unit(out);
    } else {
        *out = s->up;
    }
}

/* 1 with the crossing point and axis when the move from raw_last to p
** crosses the floor inside a pass. */
static int tp_floor_clamp(tp_stream *s, vec3 *p, const vec3 *a, int want, vec3 *cp, vec3 *ca)
{
    vec3 given = *p;
    double h = tp_height(s, p, a);
    double d = h - s->floor;
    uint32_t prev = s->flags & (TP_ABOVE_FLOOR | TP_BELOW_FLOOR);
    uint32_t side = 0;
    const double eps = tp_len(s, 2e-5);
    if (d < -eps)
        side = TP_BELOW_FLOOR;
    else if (d > eps)
        side = TP_ABOVE_FLOOR;
    if (want)
        s->flags = (s->flags & ~(TP_ABOVE_FLOOR | TP_BELOW_FLOOR)) | side;
    if (side == TP_BELOW_FLOOR) {
        vec3 lift;
        tp_lift_dir(s, p, a, &lift);
        v3_add_scaled(p, p, &lift, -d);
    }
    int r = 0;
    if (want && !(s->state & 2) && !(s->flags & TP_ROTARY) && prev && side && prev != side) {
        const vec3 &ra = s->run_axis[s->run_count];
        double hp = tp_height(s, &s->raw_last, &ra);
        if (std::fabs(h - hp) > 1e-12) {
            double f = 1.0 - d / (h - hp);
            vec3 dv, da;
            v3_sub(&dv, &s->raw_last, &given);
            v3_add_scaled(cp, &s->raw_last, &dv, f);
            v3_sub(&da, &ra, a);
            v3_add_scaled(ca, &ra, &da, f);
            r = 1;
        }
    }
    s->raw_last = given;
    return r;
}

void tp_emit_run(tp_stream *s)
{
    if (s->run_count == 0)
        std::abort();
    uint32_t n = s->run_count;
    s->dir_prev = s->dir;
    if (!(s->flags & TP_AXIS_SET)) {
        vec3 d;
        v3_sub(&d, &s->run_pt[0], &s->run_pt[n]);
        if (v3_unit(&d))
            s->dir = d;
    }
    if (s->pass_start_dir.x == DBL_MAX)
        s->pass_start_dir = s->dir;
    if (s->flags & TP_CALLER_WRITERS)
        s->write_point(1, &s->run_pt[n], s->run_kind);
    else
        tp_write_move(s, s->kind_cut, &s->run_pt[n], &s->run_axis[n], (s->flags & TP_WIRE) != 0);
    s->pass_len += s->run_chord;
    s->moves++;
    s->run_pt[0] = s->run_pt[n];
    s->run_axis[0] = s->run_axis[n];
    s->run_count = 0;
}

/* The point the stream's axis reach up the axis a from p. */
static void tp_top(const tp_stream *s, const vec3 *p, const vec3 *a, vec3 *out)
{
    vec3 u = *a;
    if (!v3_unit(&u))
        u = {0, 0, 0};
    v3_add_scaled(out, p, &u, s->axis_reach);
}

/* The distance of q from the segment a b. */
static double tp_seg_dist(const vec3 *a, const vec3 *b, const vec3 *q)
{
    vec3 d, w;
    v3_sub(&d, a, b);
    v3_sub(&w, a, q);
    const double dd = v3_dot(&d, &d), k = dd > 0.0 ? std::fmin(1.0, std::fmax(0.0, v3_dot(&w, &d) / dd)) : 0.0;
    v3_add_scaled(&w, a, &d, k);
    return v3_dist(&w, q);
}

/* How far apart the tops of two points lie. */
static double tp_top_dist(const tp_stream *s, const vec3 *p0, const vec3 *a0, const vec3 *p1, const vec3 *a1)
{
    vec3 t0, t1;
    tp_top(s, p0, a0, &t0);
    tp_top(s, p1, a1, &t1);
    return v3_dist(&t0, &t1);
}

/* Foot parameter of p on the line a->b and its distance from the line. */
static void tp_foot(const vec3 *a, const vec3 *b, const vec3 *p, double *t, double *e)
{
    vec3 ab, ap;
    v3_sub(&ab, a, b);
    v3_sub(&ap, a, p);
    double l2 = v3_len2(&ab);
    if (l2 < 1e-32)
        std::abort();   /* a zero chord cannot reach the merge test */
    *t = v3_dot(&ap, &ab) / l2;
    vec3 f;
    v3_add_scaled(&f, a, &ab, *t);
    *e = v3_dist(&f, p);
}

static bool tp_inside_seg(const vec3 *a, const vec3 *b, const vec3 *p, double tol, vec3 *foot)
{
    vec3 ab;
    v3_sub(&ab, a, b);
    if (v3_len2(&ab) < 1e-32)
        return v3_dist(a, p) <= tol;
    double t, e;
    tp_foot(a, b, p, &t, &e);
    if (foot)
        v3_add_scaled(foot, a, &ab, t);
    return t >= 0.0 && t <= 1.0 && e <= tol;
}

static void tp_run_remove(tp_stream *s, uint32_t j)
{
    if (s->run_count == 0)
        std::abort();
    for (uint32_t k = j; k < s->run_count; k++) {
        s->run_pt[k] = s->run_pt[k + 1];
        s->run_axis[k] = s->run_axis[k + 1];
    }
    s->run_count--;
}

void tp_line(tp_stream *s, const vec3 *q_in, uint32_t kind, const vec3 *axis)
{
    if (!s)
        std::abort();
    vec3 q = *q_in;
    vec3 a = axis ? *axis : s->axis;
    vec3 cp, ca;
    int cross = tp_floor_clamp(s, &q, &a, !tp_split_guard, &cp, &ca);
    tp_track(s, &q, &a);
    if (s->state & 2) {
        s->run_count = 0;
        s->moves = 0;
        s->pass_len = 0;
        tp_pass_begin(s, &q, &a, kind);
        return;
    }
    if (cross && v3_dist(&cp, &s->run_pt[s->run_count]) > 1e-8) {
        vec3 raw = s->raw_last;
        tp_split_guard = 1;
        tp_line(s, &cp, kind, &ca);
        tp_split_guard = 0;
        s->raw_last = raw;
    }
    /* a point on the last within a hundredth of the tolerance (at most
    ** 1e-8: on a small part's fine tolerance a fixed 1e-8 is a good share
    ** of it) */
    const double tiny = std::min(1e-8, s->tol * 1e-2);
    double dL = v3_dist(&s->run_pt[s->run_count], &q);
    const bool turns = (s->flags & TP_MULTI_AXIS) && s->axis_reach > 0.0;
    if (dL < tiny) {
        if (!turns || tp_top_dist(s, &s->run_pt[s->run_count], &s->run_axis[s->run_count], &q, &a) < tiny)
            return;
        /* the axis turns on the spot: on the very point, a move no program
        ** needs decimals for */
        q = s->run_pt[s->run_count];
        dL = 0.0;
    }
    double dS = v3_dist(&s->run_pt[0], &q);
    double chord = dS;
    const bool fold = (s->flags & TP_FOLD) != 0;
    if (dS < s->tol && s->run_count > 0) {
        if (fold) {
            s->run_count = 0;
            if (dS < tp_len(s, 2e-5))
                return;
        } else {
            tp_emit_run(s);
            chord = dL;
        }
    } else if (s->run_count == 0) {
        /* nothing pending: q starts a run */
    } else if ((s->flags & TP_NO_MERGE) || s->run_count >= 39) {
        tp_emit_run(s);
        chord = dL;
    } else {
        /* The chord once per point; squared distances in the loop (this is
        ** the stream's inner loop, up to 39 tests a point). The tests read
        ** only o, q and the untouched run points below the one tested, so
        ** they are made first without branches, then the points found on
        ** the chord are dropped from the top down and the highest point off
        ** it is dealt with: the same steps in the same order as one
        ** descending walk that stops there. */
        const vec3 &o = s->run_pt[0];
        const double cx = q.x - o.x, cy = q.y - o.y, cz = q.z - o.z;
        const double l2 = cx * cx + cy * cy + cz * cz;
        if (l2 < 1e-32)
            std::abort();   /* a zero chord cannot reach the merge test */
        const double inv = 1.0 / l2;
        const double tol_sq = s->tol_sq;
        const uint32_t n = s->run_count;
        uint64_t off_bits = 0, on_tiny = 0;   /* bit j: point j off the chord; on it within tiny */
        /* dropped for good: chords to come do not see them again, and the
        ** drift they add up to must stay a small share of the tolerance */
        const double tiny_sq = tiny * tiny;
        uint32_t j = 1;
#if defined(__SSE2__)
        /* Two points a step in vector lanes: the same operations in the
        ** same order as one at a time, so the same bits. */
        const __m128d vox = _mm_set1_pd(o.x), voy = _mm_set1_pd(o.y), voz = _mm_set1_pd(o.z);
        const __m128d vcx = _mm_set1_pd(cx), vcy = _mm_set1_pd(cy), vcz = _mm_set1_pd(cz);
        const __m128d vinv = _mm_set1_pd(inv), vtol = _mm_set1_pd(tol_sq);
        const __m128d vzero = _mm_setzero_pd(), vone = _mm_set1_pd(1.0), vtiny = _mm_set1_pd(tiny_sq);
        for (; j + 1 <= n; j += 2) {
            const vec3 &p0 = s->run_pt[j], &p1 = s->run_pt[j + 1];
            const __m128d px = _mm_sub_pd(_mm_set_pd(p1.x, p0.x), vox);
            const __m128d py = _mm_sub_pd(_mm_set_pd(p1.y, p0.y), voy);
            const __m128d pz = _mm_sub_pd(_mm_set_pd(p1.z, p0.z), voz);
            const __m128d t = _mm_mul_pd(
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(px, vcx), _mm_mul_pd(py, vcy)), _mm_mul_pd(pz, vcz)), vinv);
            const __m128d ex = _mm_sub_pd(px, _mm_mul_pd(t, vcx));
            const __m128d ey = _mm_sub_pd(py, _mm_mul_pd(t, vcy));
            const __m128d ez = _mm_sub_pd(pz, _mm_mul_pd(t, vcz));
            const __m128d e2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)), _mm_mul_pd(ez, ez));
            const __m128d on = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(t, vzero), _mm_cmple_pd(t, vone)),
                                          _mm_cmple_pd(e2, vtol));
            off_bits |= (uint64_t)(~_mm_movemask_pd(on) & 3) << j;
            on_tiny |= (uint64_t)_mm_movemask_pd(_mm_and_pd(on, _mm_cmplt_pd(e2, vtiny))) << j;
        }
#endif
        for (; j <= n; j++) {
            const vec3 &pj = s->run_pt[j];
            const double px = pj.x - o.x, py = pj.y - o.y, pz = pj.z - o.z;
            const double t = (px * cx + py * cy + pz * cz) * inv;
            const double ex = px - t * cx, ey = py - t * cy, ez = pz - t * cz;
            const double e2 = ex * ex + ey * ey + ez * ez;
            const bool on = (t >= 0.0) & (t <= 1.0) & (e2 <= tol_sq);
            off_bits |= (uint64_t)!on << j;
            on_tiny |= (uint64_t)(on & (e2 < tiny_sq)) << j;
        }
        if (turns) {
            /* the tool's top along the chord of the tops: a straight run of
            ** points whose axis turns (a ball's tip along a straight free
            ** edge) is no straight move of the tool */
            vec3 to, tq;
            tp_top(s, &o, &s->run_axis[0], &to);
            tp_top(s, &q, &a, &tq);
            for (uint32_t k = 1; k <= n; k++) {
                vec3 tk;
                tp_top(s, &s->run_pt[k], &s->run_axis[k], &tk);
                const double e = tp_seg_dist(&to, &tq, &tk);
                if (e > s->tol)
                    off_bits |= 1ull << k;
                if (!(e < tiny))
                    on_tiny &= ~(1ull << k);
            }
        }
        /* the highest point off the chord, 0 none */
        const uint32_t off = off_bits ? 63u - (uint32_t)__builtin_clzll(off_bits) : 0u;
        for (uint64_t drop = off < 63 ? on_tiny & (~0ull << (off + 1)) : 0; drop;) {
            const uint32_t k = 63u - (uint32_t)__builtin_clzll(drop);
            tp_run_remove(s, k);
            drop &= ~(1ull << k);
        }
        if (const uint32_t j = off) {
            const vec3 &pj = s->run_pt[j];
            const double px = pj.x - o.x, py = pj.y - o.y, pz = pj.z - o.z;
            const double t = (px * cx + py * cy + pz * cz) * inv;
            if (t >= 0.0 && t <= 1.0) {
                /* on the chord's span but too far from it */
                tp_emit_run(s);
                chord = dL;
            } else if (t < 0.0) {
                if (fold && tp_inside_seg(&s->run_pt[s->run_count], &q, &s->run_pt[0], s->tol, nullptr)) {
                    s->run_count = 0;
                    chord = dS;
                } else {
                    tp_emit_run(s);
                    chord = dL;
                }
            } else {
                /* t > 1: the path went past q and came back */
                vec3 Q;
                if (fold && tp_inside_seg(&s->run_pt[0], &s->run_pt[s->run_count], &q, s->tol, &Q)) {
                    s->run_pt[j] = Q;
                    bool emitted = false;
                    for (uint32_t k = j - 1; k >= 1; k--) {
                        double tk, ek;
                        tp_foot(&s->run_pt[0], &Q, &s->run_pt[k], &tk, &ek);
                        if (ek > s->tol) {
                            tp_emit_run(s);
                            emitted = true;
                            break;
                        }
                        if (tk > 1.0)
                            tp_run_remove(s, k);
                    }
                    chord = emitted ? dL : dS;
                } else {
                    tp_emit_run(s);
                    chord = dL;
                }
            }
        }
    }
    s->run_count++;
    s->run_pt[s->run_count] = q;
    s->run_axis[s->run_count] = a;
    s->run_chord = chord;
    if (s->flags & TP_NO_RECORDS)
        s->run_kind = kind;
}

/* The tool axis that goes with a caller's point (frame rules of the stream). */
static void tp_point_axis(tp_stream *s, const vec3 *axis, vec3 *out)
{
    if (s->flags & TP_MULTI_AXIS) {
        if (!axis)
            std::abort();
        if (s->flags & TP_OUTPUT_FRAME)
            *out = *axis;
        else
            mfile_vec_to_out(axis, out);
        return;
    }
    if (s->flags & TP_OUTPUT_FRAME) {
        *out = s->axis;
    } else {
        vec3 d;
        mfile_tool_dir_get(&d);
        mfile_vec_to_out(&d, out);
    }
}

static void tp_point_out(tp_stream *s, const vec3 *p, vec3 *out)
{
    if (s->flags & TP_OUTPUT_FRAME)
        *out = *p;
    else
        mfile_pt_to_out(p, out);
}

void tp_move_to(tp_stream *s, const vec3 *p) { tp_move_to_kind(s, p, 0); }

void tp_move_to_kind(tp_stream *s, const vec3 *p, uint32_t kind)
{
    if (!s)
        std::abort();
    vec3 q, a;
    tp_point_out(s, p, &q);
    tp_point_axis(s, nullptr, &a);
    tp_line(s, &q, kind, &a);
}

/* A multi-axis point to the output frame: its depth offset (a tool
** programmed at its tip) goes down its own axis, not down the axis of the
** point written last, which the stream may still hold back. */
static void tp_point_out_along(tp_stream *s, const vec3 *p, const vec3 *axis, vec3 *out)
{
    vec3 d = axis ? *axis : vec3{0, 0, 0};
    if (!(s->flags & TP_MULTI_AXIS) || (s->flags & TP_OUTPUT_FRAME) || !v3_unit(&d))
        tp_point_out(s, p, out);
    else
        mfile_pt_to_out_along(p, &d, out);
}

void tp_move_to_axis(tp_stream *s, const vec3 *p, uint32_t kind, const vec3 *axis)
{
    if (!s)
        std::abort();
    vec3 q, a;
    tp_point_out_along(s, p, axis, &q);
    tp_point_axis(s, axis, &a);
    tp_line(s, &q, kind, &a);
}

static void tp_arc_point(const arc_rec *arc, double ang, vec3 *p, vec3 *tan)
{
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    double c = std::cos(ang), sn = std::sin(ang);
    *p = arc->c;
    v3_add_scaled(p, p, &arc->s, arc->r * c);
    v3_add_scaled(p, p, &v, arc->r * sn);
    if (tan) {
        /* the direction of travel: negative sweeps run clockwise */
        double k = arc->sweep < 0.0 ? -1.0 : 1.0;
        *tan = {0, 0, 0};
        v3_add_scaled(tan, tan, &arc->s, -sn * k);
        v3_add_scaled(tan, tan, &v, c * k);
    }
}

void tp_arc(tp_stream *s, const arc_rec *arc_in, const vec3 *start, const vec3 *start_tan, const vec3 *end,
            const vec3 *end_tan, uint32_t extra)
{
    if (!s || (s->flags & TP_MULTI_AXIS))
        std::abort();
    arc_rec arc = *arc_in;
    vec3 ax = {0, 0, 1};
    vec3 ps, ts, pe, te;
    bool conv = !(s->flags & TP_OUTPUT_FRAME);
    if (conv) {
        mfile_pt_to_out(&arc_in->c, &arc.c);
        mfile_vec_to_out(&arc_in->n, &arc.n);
        mfile_vec_to_out(&arc_in->s, &arc.s);
        vec3 d;
        mfile_tool_dir_get(&d);
        mfile_vec_to_out(&d, &ax);
    }
    if (start && start_tan) {
        ps = *start;
        ts = *start_tan;
        if (conv) {
            mfile_pt_to_out(start, &ps);
            mfile_vec_to_out(start_tan, &ts);
        }
    } else {
        tp_arc_point(&arc, 0.0, &ps, &ts);
    }
    if (end && end_tan) {
        pe = *end;
        te = *end_tan;
        if (conv) {
            mfile_pt_to_out(end, &pe);
            mfile_vec_to_out(end_tan, &te);
        }
    } else {
        tp_arc_point(&arc, arc.sweep, &pe, &te);
    }
    /* The centre on the floor: a centre below it is lifted. */
    vec3 dummy_p, dummy_a;
    vec3 c = arc.c;
    tp_floor_clamp(s, &c, &ax, 0, &dummy_p, &dummy_a);
    if (v3_dist2(&c, &arc.c) > 0.0) {
        vec3 shift;
        v3_sub(&shift, &arc.c, &c);
        arc.c = c;
        v3_add(&ps, &ps, &shift);
        v3_add(&pe, &pe, &shift);
    }
    /* A start a hair off the newest point moves the arc onto it. The hair is
    ** the stream's own (2e-5 at a tolerance of 0.001): a fixed one at a part a
    ** thousandth the size moved arcs, and the passes after them, by many
    ** times the tolerance. */
    if (!(s->state & 2)) {
        double g2 = v3_dist2(&s->run_pt[s->run_count], &ps);
        const double hair = tp_len(s, 2e-5), fine = tp_len(s, 1e-8);
        if (g2 < hair * hair && g2 > fine * fine) {
            vec3 shift;
            v3_sub(&shift, &ps, &s->run_pt[s->run_count]);
            v3_add(&arc.c, &arc.c, &shift);
            v3_add(&pe, &pe, &shift);
            ps = s->run_pt[s->run_count];
        }
    }
    tp_line(s, &ps, 0, &ax);
    double L = std::fabs(arc.sweep * arc.r);
    if (L < tp_len(s, 2e-5) || arc.r < tp_len(s, 2e-5)) {
        tp_line(s, &pe, 0, &ax);
        return;
    }
    if (std::fabs(arc.sweep) < M_PI / 6.0) {
        double c2 = v3_dist2(&ps, &pe) / 4.0;
        double w = arc.r * arc.r - c2;
        double sag = arc.r - std::sqrt(w > 0.0 ? w : 0.0);
        if (sag < s->tol / 2.0) {
            if (s->run_count > 0)
                tp_emit_run(s);
            tp_line(s, &pe, 0, &ax);
            if (s->run_count > 0)
                tp_emit_run(s);
            return;
        }
    }
    tp_track(s, &ps, &ax);
    tp_track(s, &pe, &ax);
    if (s->run_count > 0)
        tp_emit_run(s);
    if (s->pass_start_dir.x == DBL_MAX)
        s->pass_start_dir = ts;
    if (s->write_arc)
        s->write_arc(&arc, &ps, &pe, extra);
    else
        mfile_put_arc(&arc, 0, 0);
    s->run_pt[0] = pe;
    s->run_axis[0] = ax;
    s->dir_prev = s->dir;
    s->dir = te;
    s->moves++;
    s->pass_len += L;
}

void tp_arc_rec(tp_stream *s, const arc_rec *arc, uint32_t extra)
{
    tp_arc(s, arc, nullptr, nullptr, nullptr, nullptr, extra);
}

int tp_flush(tp_stream *s)
{
    if (!s)
        std::abort();
    if (s->state & 1)
        return -1;
    if (s->run_count > 0)
        tp_emit_run(s);
    return 0;
}

void tp_move_direct(tp_stream *s, const vec3 *p, uint32_t kind)
{
    if (!s || (s->flags & TP_MULTI_AXIS))
        std::abort();
    if (s->run_count > 0)
        tp_emit_run(s);
    vec3 q;
    tp_point_out(s, p, &q);
    mfile_put_point(kind, &q);
    s->moves++;
    s->pass_len += v3_dist(&s->run_pt[0], &q);
    s->run_pt[0] = q;
}

void tp_put_direct(tp_stream *s, uint32_t kind, const vec3 *p)
{
    if (!s)
        std::abort();
    if (s->run_count > 0)
        tp_emit_run(s);
    if (!p)
        return;
    vec3 q;
    tp_point_out(s, p, &q);
    mfile_put_point(kind, &q);
    s->run_pt[0] = q;
}

void tp_rapid_direct(tp_stream *s, const vec3 *p) { tp_put_direct(s, 0, p); }

void tp_put_record(tp_stream *s, uint8_t code, const void *data, int nbytes)
{
    if (!s || (s->flags & TP_NO_RECORDS))
        return;
    if (s->run_count > 0)
        tp_emit_run(s);
    mfile_put_rec(code, data, nbytes);
}

void tp_close_loop(tp_stream *s)
{
    if (!s || (s->flags & TP_MULTI_AXIS))
        std::abort();
    /* the gap a chain closes across: a fixed length would close an open
    ** chain of a small part across its gap, and leave one of a large part
    ** open */
    if (v3_dist(&s->run_pt[s->run_count], &s->pass_start) < static_cast<double>(chain_tol)) {
        vec3 a = s->run_axis[s->run_count];
        tp_line(s, &s->pass_start, 0, &a);
    }
}
