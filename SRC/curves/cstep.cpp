/*
** cstep.cpp -- walking along curve objects in steps that follow the
** curvature: the chord of a step stays within the tolerance of the curve,
** or the curve turns by at most the angle; knots are stopped at or passed
** by the continuity found there.
*/
#include <cmath>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/curve_find.h"
#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "display/math_consts.h"
#include "framework/mem.h"

/* The vector steps of the per-sample work, inline: the same arithmetic
** as the vector module's, in the same order, so results keep every bit. */
static inline double cs_len(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

static inline double cs_cross_len(const vec3 &a, const vec3 &b)
{
    return cs_len(a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y);
}

/* fmax and fmin as the library gives them (NaN loses), inline: the values
** here are lengths, curvatures and parameters of one sign, so which zero
** of two equal ones is kept does not matter */
static inline double cs_fmax(double a, double b) { return a >= b || b != b ? a : b; }
static inline double cs_fmin(double a, double b) { return a <= b || b != b ? a : b; }

/* a scaled to unit length unless shorter than the vector module's 1e-8 */
static inline void cs_unit(vec3 &a)
{
    double l = cs_len(a.x, a.y, a.z);
    if (l < 1e-8)
        return;
    double s = 1.0 / l;
    a.x *= s;
    a.y *= s;
    a.z *= s;
}

/* The derivatives last turned into a speed and a curvature: a step's end,
** evaluated as the bound of its proposal, starts the next. Only the
** bounds are kept (keep): a start is never the next one's bound. */
struct cs_pt_memo {
    vec3   D1, D2;
    double speed, curvature;
};
static thread_local cs_pt_memo cs_last_pt = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0, 1e8};

/* Curvature from the first two derivatives and the speed; a point that
** does not move reads as a sharp turn. A slow one is no turn of itself: a
** small curve on a long parameter range moves slowly everywhere, with the
** curvature it has on a unit range. */
static inline double cs_curvature(const vec3 &D1, const vec3 &D2, double speed)
{
    double s2 = speed * speed;
    if (s2 < 1e-16) {
        /* (tested before the quotient, which must not overflow) */
        double c = cs_cross_len(D1, D2), d = s2 * speed;
        return d > 0.0 && c < d * 1e300 ? c / d : 1e8;
    }
    return cs_cross_len(D1, D2) / (s2 * speed);
}

static inline void cs_eval_pt(curve_obj *curve, double t, cstep_pt *pt, int keep = 0)
{
    pt->t = t;
    /* the cached parameter's three read inline */
    if (!curve_cached_d2(curve, t, &pt->P, &pt->D1, &pt->D2))
        curve_eval_d2(curve, t, &pt->P, &pt->D1, &pt->D2);
    cs_pt_memo &m = cs_last_pt;
    if (m.D1.x == pt->D1.x && m.D1.y == pt->D1.y && m.D1.z == pt->D1.z && m.D2.x == pt->D2.x &&
        m.D2.y == pt->D2.y && m.D2.z == pt->D2.z) {
        pt->speed = m.speed;
        pt->curvature = m.curvature;
        return;
    }
    pt->speed = cs_len(pt->D1.x, pt->D1.y, pt->D1.z);
    pt->curvature = cs_curvature(pt->D1, pt->D2, pt->speed);
    if (keep)
        m = cs_pt_memo{pt->D1, pt->D2, pt->speed, pt->curvature};
}

void cstep_eval_pt(curve_obj *curve, double t, cstep_pt *pt) { cs_eval_pt(curve, t, pt); }

static inline double cs_chord_curvature(const vec3 *P0, const vec3 *T0, const vec3 *P1,
                                        const vec3 *T1)
{
    vec3 c{P1->x - P0->x, P1->y - P0->y, P1->z - P0->z};
    double len = cs_len(c.x, c.y, c.z);
    if (len < 1e-8)
        return 0.0;
    double inv = 1.0 / len;
    c.x *= inv;
    c.y *= inv;
    c.z *= inv;
    vec3 a = *T0, b = *T1;
    cs_unit(a);
    cs_unit(b);
    double s = cs_fmax(cs_cross_len(a, c), cs_cross_len(b, c));
    return s / (0.5 * len);
}

double cstep_chord_curvature(const vec3 *P0, const vec3 *T0, const vec3 *P1, const vec3 *T1)
{
    return cs_chord_curvature(P0, T0, P1, T1);
}

/* The length of a chord within tol of an arc of curvature k. A straight
** piece has no length of its own (a fixed one set a least step count on a
** long straight curve): the knots and the range's ends bound its step; a
** nearly straight one steps at least as far as a straight one once did. */
static inline void cs_sag_len(double k, double tol, double *out)
{
    if (k < 1e-8) {
        *out = k > tol * 1e-300 ? cs_fmax(2.0 * std::sqrt(2.0 * tol / k), 1e8) : 1e300;
        return;
    }
    *out = 2.0 * std::acos(cs_fmax(1.0 - tol * k, -1.0)) / k;
}

void cstep_sag_len(double k, double tol, double *out) { cs_sag_len(k, tol, out); }

/* cs_sag_len where tol k is small, by the series of acos(1 - x), sqrt(2x)
** (1 + x / 12 + 3 x^2 / 160 + 5 x^3 / 896): below 0.02 it is off by less
** than 1e-9 of itself, which a first guess that the exact measure checks
** does not see, and costs a square root in place of the arc cosine. */
static inline void cs_sag_len_guess(double k, double tol, double *out)
{
    const double x = tol * k;
    if (!(k >= 1e-8 && x < 0.02)) {
        cs_sag_len(k, tol, out);
        return;
    }
    *out = 2.0 * std::sqrt(2.0 * x) * (1.0 + x * (1.0 / 12.0 + x * (3.0 / 160.0 + x * (5.0 / 896.0)))) / k;
}

static inline void cs_angle_len(double k, double tol, double *out)
{
    *out = k < 1e-8 ? (k > tol * 1e-300 ? cs_fmax(tol / k, 1e8) : 1e300) : tol / k;
}

void cstep_angle_len(double k, double tol, double *out) { cs_angle_len(k, tol, out); }

/* The parameter step of a length at a speed. A point that does not move
** steps to the knot ahead; no least or largest step of its own beyond the
** parameter's rounding: a small curve on a long parameter range moves
** slowly and a large one on a short range fast, and both take the same
** steps (a walk bounds the least step by its span's share). */
static inline void cs_dt(double len, double speed, double *out)
{
    if (!(speed > 0.0)) {
        *out = 1e300;
        return;
    }
    /* (the quotient is not taken where it would overflow) */
    double dt = len / 1e300 >= speed ? 1e300 : len / speed;
    *out = dt < 1e-8 ? 1e-8 : dt;
}

void cstep_dt(double len, double speed, double *out) { cs_dt(len, speed, out); }

/* The last curvature a proposal turned into a length, and that length: the
** bounded proposal often keeps the start's curvature. */
struct cs_len_memo {
    double k, tol, L;
    uint32_t mode;
    int set;
};

struct cs_rec_ctx;
[[gnu::always_inline]] static inline int cs_poly_pt(cs_rec_ctx *x, curve_obj *curve, double t,
                                                    cstep_pt *pt, double *w);

/* inline in every proposal: it runs up to three times a step; poly, when
** given, evaluates the bound by its span's polynomials */
[[gnu::always_inline]] static inline int
cs_propose_len(curve_obj *curve, double tol, uint32_t direction, uint32_t mode, cstep_pt *pt,
               double t, const double *bound, double *t_next_out, double base, double *len_out,
               cs_len_memo *memo = nullptr, cs_rec_ctx *poly = nullptr)
{
    double k = pt->curvature;
    double speed = pt->speed;
    if (bound) {
        cstep_pt b;
        if (!poly || !cs_poly_pt(poly, curve, *bound, &b, nullptr))
            cs_eval_pt(curve, *bound, &b, 1);
        k = cs_fmax(k, b.curvature);
        k = cs_fmax(k, cs_chord_curvature(&pt->P, &pt->D1, &b.P, &b.D1));
        pt->curvature = k;
        speed = b.speed;
    }
    double L;
    if (memo && memo->set && memo->k == k && memo->tol == tol && memo->mode == mode) {
        L = memo->L;
    } else {
        if (mode & CSTEP_ANGULAR) {
            /* no length floor: an angle has no length to set one by, and a
            ** fixed one let steps of a small curve turn far beyond the
            ** angle; the parameter floor of cs_dt bounds the count */
            cs_angle_len(k, tol, &L);
        } else {
            cs_sag_len(k, tol, &L);
            L = cs_fmax(L, tol);
        }
        if (memo)
            *memo = cs_len_memo{k, tol, L, mode, 1};
    }
    double dt;
    cs_dt(L - base, speed, &dt);
    double tn = direction == 0 ? t + dt : t - dt;
    int free_step = 1;
    if (bound && (direction == 0 ? *bound < tn : *bound > tn)) {
        tn = *bound;
        L = std::fabs(*bound - t) * speed + base;
        free_step = 0;
    }
    if (len_out)
        *len_out = L;
    *t_next_out = tn;
    return free_step;
}

int cstep_propose_len(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                      cstep_pt *pt, double t, const double *bound, double *t_next_out,
                      double base, double *len_out)
{
    return cs_propose_len(curve, tol, direction, mode, pt, t, bound, t_next_out, base, len_out);
}

/* Distance of the point C from the chord A + u e, u in [0, 1]. */
static inline double cstep_chord_dist(const vec3 &C, const vec3 *A, const vec3 *e, double e2)
{
    /* the sample loop's hottest lines: the vector steps written out */
    double vx = C.x - A->x, vy = C.y - A->y, vz = C.z - A->z;
    double u = e2 < 1e-16 ? 0.0 : (vx * e->x + vy * e->y + vz * e->z) / e2;
    u = u < 0.0 ? 0.0 : u > 1.0 ? 1.0 : u;
    double rx = vx - u * e->x, ry = vy - u * e->y, rz = vz - u * e->z;
    return std::sqrt(rx * rx + ry * ry + rz * rz);
}

/* Points of one step's samples, each exactly as curve_eval_point gives it.
** A stored NURBS record is read directly, the span of the samples kept
** from one to the next (they are found the same way, so the points are the
** same bits). */
struct cstep_sampler {
    curve_obj *curve;
    int        direct;
    uint32_t   i;           /* span of [lo, hi) in the whole table */
    double     lo, hi;
};

static void cstep_sampler_init(cstep_sampler *s, curve_obj *curve)
{
    s->curve = curve;
    s->direct = curve->kind == CURVE_NURBS_REC && curve->cache && !curve->ext &&
                !(curve->flags & CURVE_OFFSET) && curve->spans && curve->span_m >= 2;
    s->i = 0;
    s->lo = 1.0;
    s->hi = 0.0;
}

static void cstep_sample_points(cstep_sampler *s, int n, const double *t, vec3 *out)
{
    curve_obj *c = s->curve;
    if (!s->direct) {
        for (int k = 0; k < n; k++)
            curve_eval_point(c, t[k], &out[k]);
        return;
    }
    int span[8];
    for (int k = 0; k < n; k++) {
        /* e[i] <= t < e[i + 1] is the span the search gives */
        if (!(s->lo <= t[k] && t[k] < s->hi)) {
            curve_find_span_fast(c, t[k], 1, &s->i);
            s->lo = c->spans[s->i].knot;
            s->hi = c->spans[s->i + 1].knot;
        }
        span[k] = (int)c->spans[s->i].index - 1;
    }
    nurbs_rec_curve_points(db_store(), c->entity, n, t, span, out);
}

/* Distance of the curve at t from the chord. */
static double cstep_off_chord(cstep_sampler *s, const vec3 *A, const vec3 *e, double e2, double t)
{
    vec3 C;
    cstep_sample_points(s, 1, &t, &C);
    return cstep_chord_dist(C, A, e, e2);
}

/* Largest distance of the curve over [ta, tb] from the chord between its
** ends: five inner samples, then the curve at the tops of parabolas
** through the largest sample and its neighbours. A and B are the curve at
** ta and tb, known to the caller, which evaluated tb last. */
static double cstep_chord_dev(curve_obj *curve, double ta, double tb, const vec3 &A,
                              const vec3 &B)
{
    /* The object remembers the one parameter it evaluated last; for the
    ** kinds whose memory is that record alone, it is handed back at tb
    ** after the samples, where the next step starts. */
    cstep_sampler smp;
    cstep_sampler_init(&smp, curve);
    /* (a stored record sampled directly leaves it as it is) */
    curve_cache *memo = curve->cache, at_tb;
    int keep = memo && !smp.direct &&
               (curve->kind == CURVE_NURBS_REC || curve->kind == CURVE_MEM_NURBS) &&
               !(curve->flags & CURVE_OFFSET) && !curve->ext;
    if (keep)
        at_tb = *memo;
    vec3 e;
    v3_sub(&e, &A, &B);
    double e2 = v3_len2(&e);
    const double x[7] = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0};
    double d[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    /* the five inner samples side by side: none waits for another */
    double ts[5];
    vec3 C[5];
    for (int i = 1; i < 6; i++)
        ts[i - 1] = ta + x[i] * (tb - ta);
    cstep_sample_points(&smp, 5, ts, C);
    for (int i = 1; i < 6; i++)
        d[i] = cstep_chord_dist(C[i - 1], &A, &e, e2);
    int top = 1;
    for (int i = 2; i < 6; i++)
        if (d[i] > d[top])
            top = i;
    double worst = d[top];
    /* successive parabolas through every local top and its neighbours */
    for (int i = 1; i < 6; i++) {
        if (d[i] < d[i - 1] || d[i] < d[i + 1])
            continue;
        double x0 = x[i - 1], x1 = x[i], x2 = x[i + 1];
        double y0 = d[i - 1], y1 = d[i], y2 = d[i + 1];
        for (int it = 0; it < 3; it++) {
            double den = (x0 - x1) * (y1 - y2) - (x1 - x2) * (y0 - y1);
            if (std::fabs(den) < 1e-300)
                break;
            double num = (x0 * x0 - x1 * x1) * (y1 - y2) - (x1 * x1 - x2 * x2) * (y0 - y1);
            double xv = 0.5 * num / den;
            if (!(xv > x0 && xv < x2) || std::fabs(xv - x1) < 1e-12)
                break;
            double yv = cstep_off_chord(&smp, &A, &e, e2, ta + xv * (tb - ta));
            worst = cs_fmax(worst, yv);
            if (yv >= y1) {
                if (xv < x1)
                    x2 = x1, y2 = y1;
                else
                    x0 = x1, y0 = y1;
                x1 = xv, y1 = yv;
            } else if (xv < x1) {
                x0 = xv, y0 = yv;
            } else {
                x2 = xv, y2 = yv;
            }
        }
    }
    /* knots passed inside the step: the deviation may peak at their kink */
    uint32_t ia = 0, ib = 0;
    curve_find_span_fast(curve, cs_fmin(ta, tb), 1, &ia);
    curve_find_span_fast(curve, cs_fmax(ta, tb), 1, &ib);
    for (uint32_t i = ia + 1; i <= ib && i <= ia + 4; i++) {
        double k;
        curve_span_param(curve, i, 1, &k);
        worst = cs_fmax(worst, cstep_off_chord(&smp, &A, &e, e2, k));
    }
    if (keep && curve->cache == memo)
        *memo = at_tb;
    return worst;
}

/* Distance of a cubic step from its chord, x in [0, 1]: x (1 - x) |a + b x|
** over the weight sum w(x) = w0 (1 - x) + w1 x - x (1 - x) (g + d x), which
** is 1 for a polynomial span. */
struct cs_bump {
    vec3   a, b;
    double w0, w1, g, d;
};

/* 1 when the distance stays at or below thr over [xl, xr], by intervals: on
** each the factor x (1 - x) is at most its largest value, |a + b x| and
** |g + d x| at most their larger end (they are convex); undecided intervals
** are split. 0 when some point exceeds thr or the intervals grow too fine
** to tell. */
static int cs_bump_within(const cs_bump &f, double thr, double xl, double xr, int depth)
{
    const int n = 8;
    double thr2 = thr * thr;
    if (depth == 0) {
        /* the bound over the whole range first: when it holds, it holds on
        ** every piece the intervals below would take */
        double g0 = f.a.x * f.a.x + f.a.y * f.a.y + f.a.z * f.a.z;
        double ex = f.a.x + f.b.x, ey = f.a.y + f.b.y, ez = f.a.z + f.b.z;
        double q = cs_fmax(g0, ex * ex + ey * ey + ez * ez);
        double wl = cs_fmin(f.w0, f.w1) - 0.25 * cs_fmax(std::fabs(f.g), std::fabs(f.g + f.d));
        if (xl == 0.0 && xr == 1.0 && wl > 0.0 && 0.0625 * q <= thr2 * wl * wl)
            return 1;
    }
    double h = (xr - xl) / n;
    auto g2 = [&](double x) {
        double gx = f.a.x + f.b.x * x, gy = f.a.y + f.b.y * x, gz = f.a.z + f.b.z * x;
        return gx * gx + gy * gy + gz * gz;
    };
    double x0 = xl, q0 = g2(x0);
    for (int k = 1; k <= n; k++) {
        double x1 = k == n ? xr : xl + k * h, q1 = g2(x1);
        double m = x0 <= 0.5 && 0.5 <= x1 ? 0.25 : cs_fmax(x0 * (1 - x0), x1 * (1 - x1));
        double lin = cs_fmin(f.w0 * (1 - x0) + f.w1 * x0, f.w0 * (1 - x1) + f.w1 * x1);
        double wl = lin - m * cs_fmax(std::fabs(f.g + f.d * x0), std::fabs(f.g + f.d * x1));
        if (!(wl > 0.0) || m * m * cs_fmax(q0, q1) > thr2 * wl * wl) {
            double f0 = x0 * (1 - x0);
            double w = f.w0 * (1 - x0) + f.w1 * x0 - f0 * (f.g + f.d * x0);
            if (f0 * f0 * q0 > thr2 * w * w || depth >= 4 ||
                !cs_bump_within(f, thr, x0, x1, depth + 1))
                return 0;
        }
        x0 = x1;
        q0 = q1;
    }
    return 1;
}

/* What the sample-free chord bounds read of a NURBS curve: its degree, the
** span of the step's start and, per span, the size of its control points
** and the spread of its weights; the latter two kept for a walk of a stored
** record, else for one proposal. */
struct cs_rec_ctx {
    int      deg;           /* -1 when the bounds do not apply */
    int      rational;
    uint32_t count;         /* control points */
    int      ia_ok;
    uint32_t ia;            /* span of the start */
    cstep_span_memo *memo;
    cstep_span_memo own;
    /* the knot a step crosses, evaluated by the spans on both sides: the
    ** rounds of one proposal cross the same knot */
    int      knot_n;
    double   knot_t;
    int      knot_sp[2];
    nurbs_cp knot_pt[2];
    int      poly;          /* the walk evaluates by the spans' polynomials */
    /* the start's Taylor terms on its span, left by an in-span step that
    ** did not apply: the step across the knot goes on from them */
    int      start_set;
    double   start_n[4][4];
};

/* |x| + |y| + |z|: above the length, for rounding room without a root */
static inline double cs_len1(const vec3 &a) { return std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z); }

static void cs_rec_ctx_init(cs_rec_ctx *x, curve_obj *curve, double ta, cstep_span_memo *shared,
                            int find = 1)
{
    x->deg = -1;
    x->rational = 0;
    x->count = 0;
    x->ia_ok = 0;
    x->ia = 0;
    x->own.curve = nullptr;
    x->own.n = x->own.next = 0;
    x->memo = &x->own;
    x->knot_n = 0;
    x->poly = 0;
    x->start_set = 0;
    if ((curve->flags & CURVE_OFFSET) || curve->ext || !curve->spans)
        return;
    int deg;
    if (curve->kind == CURVE_NURBS_REC) {
        cstep_span_memo *m = shared ? shared : &x->own;
        if (m->curve != curve || m->entity != curve->entity) {
            m->curve = curve;
            m->entity = curve->entity;
            m->n = m->next = 0;
            m->npoly = m->poly_next = 0;
            m->last_set = 0;
            m->ready = nullptr;
            m->rational = 0;
            m->deg = nurbs_rec_curve_degree(db_store(), curve->entity, &m->rational);
            if (curve_nurbs_count(curve, &m->count) != 0)
                m->deg = -1;
        }
        x->memo = m;
        deg = m->deg;
        x->rational = m->rational;
        x->count = m->count;
    } else if (curve->kind == CURVE_MEM_NURBS && curve->mem) {
        deg = (curve->mem->flags & NURBS_RATIONAL) ? -1 : (int)curve->mem->order - 1;
        if (curve_nurbs_count(curve, &x->count) != 0)
            return;
    } else {
        return;
    }
    if (deg < 0 || deg > 3)
        return;
    x->deg = deg;
    if (find)
        x->ia_ok = curve_find_span_fast(curve, ta, 1, &x->ia) == 0;
}

/* Of span s (in the whole table): its record span clamped to the control
** points (*cl), whether its weights differ, their spread and the largest of
** its control points (as |x| + |y| + |z|). -1 on a record that cannot
** tell. */
static int cs_rec_span_fill(cs_rec_ctx *x, curve_obj *curve, uint32_t s, int sp, int *weighed,
                            double *ratio, double *cpmax);

static inline int cs_rec_span(cs_rec_ctx *x, curve_obj *curve, uint32_t s, int *cl, int *weighed,
                              double *ratio, double *cpmax)
{
    int sp = (int)curve->spans[s].index - 1;
    sp = sp > (int)x->count - 1 ? (int)x->count - 1 : sp;
    sp = sp < x->deg ? x->deg : sp;
    *cl = sp;
    const cstep_span_memo *mm = x->memo;
    for (uint32_t k = 0; k < mm->n; k++)
        if (mm->span[k] == s) {
            *weighed = mm->weighed[k];
            *ratio = mm->ratio[k];
            *cpmax = mm->cpmax[k];
            return 0;
        }
    return cs_rec_span_fill(x, curve, s, sp, weighed, ratio, cpmax);
}

/* A span's sizes kept in the walk's memo: a walk moves on from span to
** span, so the older of the two held goes. */
static void cs_rec_span_keep(cstep_span_memo *mm, uint32_t s, int w, double r, double m)
{
    uint32_t k = mm->next;
    mm->next ^= 1u;
    mm->n = mm->n < 2 ? mm->n + 1 : 2;
    mm->span[k] = s;
    mm->weighed[k] = w;
    mm->ratio[k] = r;
    mm->cpmax[k] = m;
}

/* cs_rec_span for a span not held: read from the record and kept. */
[[gnu::noinline]] static int cs_rec_span_fill(cs_rec_ctx *x, curve_obj *curve, uint32_t s, int sp,
                                              int *weighed, double *ratio, double *cpmax)
{
    double r = 1.0;
    int w = x->rational ? nurbs_rec_span_weighed(db_store(), curve->entity, sp, &r) : 0;
    if (w < 0)
        return -1;
    double m = 0.0;
    for (int i = sp - x->deg; i <= sp; i++) {
        vec3 q;
        if (i < 0 || curve_nurbs_cp(curve, (uint32_t)i, &q) != 0)
            return -1;
        m = cs_fmax(m, cs_len1(q));
    }
    cs_rec_span_keep(x->memo, s, w, r, m);
    *weighed = w;
    *ratio = r;
    *cpmax = m;
    return 0;
}

/* The Bezier points bz (x, y, z, w each) over [k0, k1] of a span of degree P
** with points d and knots u (nurbs_rec_curve_span_cps's): the blossom at
** k0 (p - j times) and k1 (j times), by de Boor's scheme with k0 or k1 at
** each level; the levels at k0 are shared. inv[r][i] is one over the
** knots' gap of level r, point i. */
template <int P>
static inline void cs_poly_bezier(const double d[4][4], const double u[6], const double inv[4][4],
                                  double k0, double k1, double bz[4][4])
{
    double A[P + 1][P + 1][4];
    for (int i = 0; i <= P; i++)
        for (int c = 0; c < 4; c++)
            A[0][i][c] = d[i][c];
    for (int r = 1; r <= P; r++)
        for (int i = r; i <= P; i++) {
            double al = (k0 - u[i - 1]) * inv[r][i];
            for (int c = 0; c < 4; c++)
                A[r][i][c] = A[r - 1][i - 1][c] + al * (A[r - 1][i][c] - A[r - 1][i - 1][c]);
        }
    for (int c = 0; c < 4; c++)
        bz[0][c] = A[P][P][c];
    for (int j = 1; j <= P; j++) {
        double C[P + 1][4];
        for (int i = P - j; i <= P; i++)
            for (int c = 0; c < 4; c++)
                C[i][c] = A[P - j][i][c];
        for (int r = P - j + 1; r <= P; r++)
            for (int i = P; i >= r; i--) {
                double al = (k1 - u[i - 1]) * inv[r][i];
                for (int c = 0; c < 4; c++)
                    C[i][c] = C[i - 1][c] + al * (C[i][c] - C[i - 1][c]);
            }
        for (int c = 0; c < 4; c++)
            bz[j][c] = C[P][c];
    }
}

/* The polynomials of span s (in the whole table) of a stored record of
** degree 3 or less, from its control points and knots: the span's Bezier
** points over [k0, k1], then their power terms. Its sizes as
** cs_rec_span_fill reads them come from the same points: whether its
** weights differ, their spread and its largest control point. -1 where the
** record cannot tell, the span is empty or a term is not finite. */
static int cs_poly_build(curve_obj *curve, uint32_t s, cstep_poly *q)
{
    double k0 = curve->spans[s].knot, k1 = curve->spans[s + 1].knot, h = k1 - k0;
    if (!(h > 0.0))
        return -1;
    nurbs_cp cp[4];
    double u[6];
    const int p = nurbs_rec_curve_span_cps(db_store(), curve->entity,
                                           (int)curve->spans[s].index - 1, cp, u);
    if (p < 1)
        return -1;
    /* the sizes, as the record's span test and the control points give them */
    int ones = 1;
    double lo = cp[0].w, hi = cp[0].w, m = 0.0;
    for (int i = 0; i <= p; i++) {
        double v = cp[i].w;
        ones &= v == 1.0;
        lo = cs_fmin(lo, v);
        hi = cs_fmax(hi, v);
        m = cs_fmax(m, std::fabs(cp[i].x) + std::fabs(cp[i].y) + std::fabs(cp[i].z));
    }
    if (!ones && !(lo > 0.0))
        return -1;
    const int w = !ones;
    double d[4][4];
    for (int i = 0; i <= p; i++) {
        double f = w ? cp[i].w : 1.0;
        d[i][0] = f * cp[i].x;
        d[i][1] = f * cp[i].y;
        d[i][2] = f * cp[i].z;
        d[i][3] = f;
    }
    /* level r joins points i - 1 and i over the knots u[i - 1], u[p + i - r],
    ** which hold the span: apart when it is not empty */
    double inv[4][4];
    for (int r = 1; r <= p; r++)
        for (int i = r; i <= p; i++) {
            double g = u[p + i - r] - u[i - 1];
            if (!(g > 0.0))
                return -1;
            inv[r][i] = 1.0 / g;
        }
    double bz[4][4];
    const double ih = 1.0 / h, ih2 = ih * ih;
    if (p == 3 && k0 == u[2] && k1 == u[3]) {
        /* the span's ends are its own knots: of the blossom's steps only
        ** six are not copies (Boehm's conversion) */
        const double a0 = (u[2] - u[0]) * inv[1][1], a1 = (u[2] - u[1]) * inv[1][2];
        const double a2 = (u[3] - u[1]) * inv[1][2], a3 = (u[3] - u[2]) * inv[1][3];
        const double a4 = (u[2] - u[1]) * inv[2][2], a5 = (u[3] - u[2]) * inv[2][3];
        for (int c = 0; c < 4; c++) {
            double e0 = d[0][c] + a0 * (d[1][c] - d[0][c]);
            double b1 = d[1][c] + a1 * (d[2][c] - d[1][c]);
            double b2 = d[1][c] + a2 * (d[2][c] - d[1][c]);
            double e3 = d[2][c] + a3 * (d[3][c] - d[2][c]);
            double b0 = e0 + a4 * (b1 - e0), b3 = b2 + a5 * (e3 - b2);
            bz[0][c] = b0;
            bz[3][c] = b3;
            q->c[0][c] = b0;
            q->c[1][c] = 3.0 * (b1 - b0) * ih;
            q->c[2][c] = 3.0 * (b2 - 2.0 * b1 + b0) * ih2;
            q->c[3][c] = (b3 - b0 + 3.0 * (b1 - b2)) * ih2 * ih;
        }
    } else if (p == 3) {
        cs_poly_bezier<3>(d, u, inv, k0, k1, bz);
        for (int c = 0; c < 4; c++) {
            q->c[0][c] = bz[0][c];
            q->c[1][c] = 3.0 * (bz[1][c] - bz[0][c]) * ih;
            q->c[2][c] = 3.0 * (bz[2][c] - 2.0 * bz[1][c] + bz[0][c]) * ih2;
            q->c[3][c] = (bz[3][c] - bz[0][c] + 3.0 * (bz[1][c] - bz[2][c])) * ih2 * ih;
        }
    } else if (p == 2) {
        cs_poly_bezier<2>(d, u, inv, k0, k1, bz);
        for (int c = 0; c < 4; c++) {
            q->c[0][c] = bz[0][c];
            q->c[1][c] = 2.0 * (bz[1][c] - bz[0][c]) * ih;
            q->c[2][c] = (bz[2][c] - 2.0 * bz[1][c] + bz[0][c]) * ih2;
            q->c[3][c] = 0.0;
        }
    } else {
        cs_poly_bezier<1>(d, u, inv, k0, k1, bz);
        for (int c = 0; c < 4; c++) {
            q->c[0][c] = bz[0][c];
            q->c[1][c] = (bz[1][c] - bz[0][c]) * ih;
            q->c[2][c] = q->c[3][c] = 0.0;
        }
    }
    if (w && (!(bz[0][3] > 0.0) || !(bz[p][3] > 0.0)))
        return -1;
    if (!w) {
        q->c[0][3] = 1.0;
        q->c[1][3] = q->c[2][3] = q->c[3][3] = 0.0;
    }
    /* (an infinity or NaN among the terms leaves their sum one) */
    double sum = 0.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            sum += q->c[i][j];
    if (!std::isfinite(sum))
        return -1;
    q->span = s;
    q->weighed = w;
    q->k0 = k0;
    q->k1 = k1;
    q->cpmax = m;
    q->ratio = w ? hi / lo : 1.0;
    return 0;
}

int cstep_span_poly(curve_obj *curve, uint32_t span, cstep_poly *out)
{
    if (curve->kind != CURVE_NURBS_REC || (curve->flags & CURVE_OFFSET) || curve->ext ||
        !curve->spans || curve->span_m < 2 || span > curve->span_m - 2)
        return -1;
    return cs_poly_build(curve, span, out);
}

/* The knot rule's last answer for a step leaving a kept span over one of
** its ends: the same crossing at the same tolerance and order is answered
** alike, so a walk like one before does not ask again. */
struct cs_knot_rule {
    double tol, ta, tb;
    int    order, level;        /* order 0: none kept */
    /* where the knot passes: the point at tb, the speed there and the first
    ** guess of the length beyond (at tol), which every crossing of it reads
    ** alike; set 0 until known */
    int    beyond_set;
    vec3   P;
    double speed, L;
};

/* The kept answers follow the curve's polynomials in their block: two a
** span, for its ends k0 and k1. */
static inline cs_knot_rule *cs_rules_kept(curve_obj *curve)
{
    return (cs_knot_rule *)(void *)(curve->span_poly + curve->span_poly_n);
}

/* The polynomials of span s as the open curve keeps them where already
** made, else null. */
static inline const cstep_poly *cs_poly_made(const curve_obj *curve, uint32_t s)
{
    if (!curve->span_poly || s >= curve->span_poly_n || curve->span_poly[s].span != s)
        return nullptr;
    return &curve->span_poly[s];
}

/* The polynomials of span s (in the whole table) as the open curve keeps
** them, made the first time asked: the next walk over the curve, and the
** next round of the same walk, find them made. Null where they cannot be
** made. */
static const cstep_poly *cs_poly_kept(curve_obj *curve, uint32_t s)
{
    if (!curve->span_poly) {
        if (curve->span_m < 2)
            return nullptr;
        const uint32_t n = curve->span_m - 1;
        const uint32_t each = (uint32_t)(sizeof(cstep_poly) + 2 * sizeof(cs_knot_rule));
        if (n > UINT32_MAX / each)
            return nullptr;
        curve->span_poly = (cstep_poly *)emalloc(n * each);
        if (!curve->span_poly)
            return nullptr;
        curve->span_poly_n = n;
        /* (a span number no entry holds marks it not made) */
        cs_knot_rule *r = cs_rules_kept(curve);
        for (uint32_t i = 0; i < n; i++) {
            curve->span_poly[i].span = UINT32_MAX;
            r[2 * i].order = r[2 * i + 1].order = 0;
        }
    }
    if (s >= curve->span_poly_n)
        return nullptr;
    cstep_poly *q = &curve->span_poly[s];
    if (q->span != s && cs_poly_build(curve, s, q) != 0) {
        q->span = UINT32_MAX;
        return nullptr;
    }
    return q;
}

/* The polynomials of span s (in the whole table), as the curve keeps them,
** held in the walk's memo, the older of the two held going; its sizes kept
** too where not held. */
[[gnu::noinline]] static const cstep_poly *cs_poly_make(cs_rec_ctx *x, curve_obj *curve,
                                                        uint32_t s)
{
    cstep_span_memo *m = x->memo;
    /* a failure leaves both held as they were; a curve too long to keep
    ** its spans has each built aside */
    const cstep_poly *b = cs_poly_kept(curve, s);
    cstep_poly aside;
    if (!b) {
        if (cs_poly_build(curve, s, &aside) != 0)
            return nullptr;
        b = &aside;
    }
    cstep_poly &q = m->poly[m->poly_next];
    q = *b;
    int held = 0;
    for (uint32_t k = 0; k < m->n; k++)
        held |= m->span[k] == s;
    if (!held)
        cs_rec_span_keep(m, s, b->weighed, b->ratio, b->cpmax);
    m->poly_next ^= 1u;
    m->npoly = m->npoly < 2 ? m->npoly + 1 : 2;
    return &q;
}

/* The polynomials of span s, held or made. */
static inline const cstep_poly *cs_poly_span(cs_rec_ctx *x, curve_obj *curve, uint32_t s)
{
    const cstep_span_memo *m = x->memo;
    for (uint32_t k = 0; k < m->npoly; k++)
        if (m->poly[k].span == s)
            return &m->poly[k];
    return cs_poly_make(x, curve, s);
}

/* The polynomials of the span holding t, as the curve's span search finds
** it; null where t lies outside the table. */
static inline const cstep_poly *cs_poly_at(cs_rec_ctx *x, curve_obj *curve, double t)
{
    const cstep_span_memo *m = x->memo;
    for (uint32_t k = 0; k < m->npoly; k++)
        if (m->poly[k].k0 <= t && t < m->poly[k].k1)
            return &m->poly[k];
    uint32_t s = 0;
    if (curve_find_span_fast(curve, t, 1, &s) != 0 &&
        !(curve->span_m >= 2 && s == curve->span_m - 2 && curve->spans[s].knot <= t &&
          t <= curve->spans[s + 1].knot))
        return nullptr;
    return cs_poly_span(x, curve, s);
}

/* The polynomials of the span a step from t starts on: walking down, the
** span below a knot at t. */
static inline const cstep_poly *cs_poly_from(cs_rec_ctx *x, curve_obj *curve, uint32_t direction,
                                             double t)
{
    const cstep_poly *q = cs_poly_at(x, curve, t);
    if (q && direction != 0 && !(q->k0 < t))
        q = q->span > 0 ? cs_poly_span(x, curve, q->span - 1) : nullptr;
    return q;
}

/* The walk's last evaluation made at t from the span's polynomials q by
** Horner's rule; W 1 for a span whose weights differ; K 0 leaves out the
** speed and curvature. 0 where the weight sum is not above 0. */
template <int W, int K = 1>
static int cs_poly_eval(cstep_ev &e, const cstep_poly &q, double t)
{
    double s = t - q.k0;
    double v[3][4];
    for (int j = 0; j < 3 + W; j++) {
        double a1 = q.c[1][j], a2 = q.c[2][j], a3 = q.c[3][j];
        v[0][j] = q.c[0][j] + s * (a1 + s * (a2 + s * a3));
        v[1][j] = a1 + s * (2.0 * a2 + 3.0 * s * a3);
        v[2][j] = 2.0 * a2 + 6.0 * s * a3;
    }
    if (W) {
        double w0 = v[0][3], w1 = v[1][3], w2 = v[2][3];
        if (!(w0 > 0.0))
            return 0;
        double r = 1.0 / w0;
        vec3 P{v[0][0] * r, v[0][1] * r, v[0][2] * r};
        vec3 D1{(v[1][0] - w1 * P.x) * r, (v[1][1] - w1 * P.y) * r, (v[1][2] - w1 * P.z) * r};
        e.P = P;
        e.D1 = D1;
        e.D2 = vec3{(v[2][0] - 2.0 * w1 * D1.x - w2 * P.x) * r,
                    (v[2][1] - 2.0 * w1 * D1.y - w2 * P.y) * r,
                    (v[2][2] - 2.0 * w1 * D1.z - w2 * P.z) * r};
        e.w[0] = w0;
        e.w[1] = w1;
        e.w[2] = w2;
    } else {
        e.P = vec3{v[0][0], v[0][1], v[0][2]};
        e.D1 = vec3{v[1][0], v[1][1], v[1][2]};
        e.D2 = vec3{v[2][0], v[2][1], v[2][2]};
        e.w[0] = 1.0;
        e.w[1] = e.w[2] = 0.0;
    }
    e.t = t;
    if (K) {
        e.speed = cs_len(e.D1.x, e.D1.y, e.D1.z);
        e.curvature = cs_curvature(e.D1, e.D2, e.speed);
    }
    return 1;
}

/* cs_poly_pt's evaluation on a parameter other than the last. */
[[gnu::noinline]] static int cs_poly_fill(cs_rec_ctx *x, curve_obj *curve, double t)
{
    const cstep_poly *q = t == t ? cs_poly_at(x, curve, t) : nullptr;
    if (!q)
        return 0;
    cstep_span_memo *m = x->memo;
    if (!(q->weighed ? cs_poly_eval<1>(m->last, *q, t) : cs_poly_eval<0>(m->last, *q, t)))
        return 0;
    m->last_set = 1;
    return 1;
}

/* The point, derivatives, speed and curvature at t of a walk of a stored
** cubic, from its span's polynomials, kept as the walk's last evaluation;
** w, when given, gets the weight sum and its derivatives. 0 when they do
** not apply: the caller evaluates the curve. */
[[gnu::always_inline]] static inline int cs_poly_pt(cs_rec_ctx *x, curve_obj *curve, double t,
                                                    cstep_pt *pt, double *w)
{
    cstep_span_memo *m = x->memo;
    const cstep_ev &e = m->last;
    if (!(m->last_set && e.t == t) && !cs_poly_fill(x, curve, t))
        return 0;
    pt->t = t;
    pt->P = e.P;
    pt->D1 = e.D1;
    pt->D2 = e.D2;
    pt->speed = e.speed;
    pt->curvature = e.curvature;
    if (w)
        for (int k = 0; k < 3; k++)
            w[k] = e.w[k];
    return 1;
}

/* ---- a step solved on its span's cubic ---- */

/* The Taylor terms at t of the span's polynomials q: n[i] is the i-th
** derivative over i!, x, y, z and the weight sum. */
static inline void cs_poly_shift(const cstep_poly &q, double t, double n[4][4])
{
    double s = t - q.k0;
    for (int j = 0; j < 4; j++) {
        double c1 = q.c[1][j], c2 = q.c[2][j], c3 = q.c[3][j];
        n[0][j] = q.c[0][j] + s * (c1 + s * (c2 + s * c3));
        n[1][j] = c1 + s * (2.0 * c2 + 3.0 * s * c3);
        n[2][j] = c2 + 3.0 * s * c3;
        n[3][j] = c3;
    }
}

/* The one root in (lo, hi) of the polynomial of power terms fp[0..n] over
** [0, 1], fa and fc of the signs it has just inside lo and hi: Newton's
** steps kept inside the bracket, from hint when it lies there. */
template <int n>
static inline double cs_root_refine(const double *fp, double lo, double hi, double fa, double fc,
                                    double hint)
{
    double a = lo, c = hi;
    double y = hint > a && hint < c ? hint : (a * fc - c * fa) / (fc - fa);
    if (!(y > a && y < c))
        y = 0.5 * (a + c);
    for (int it = 0; it < 40; it++) {
        double v = fp[n], dv = 0.0;
        for (int i = n - 1; i >= 0; i--) {
            dv = v + y * dv;
            v = fp[i] + y * v;
        }
        if (v == 0.0)
            break;
        if ((v > 0.0) == (fa > 0.0))
            a = y;
        else
            c = y;
        double yn = dv != 0.0 ? y - v / dv : 0.5 * (a + c);
        int newton = yn > a && yn < c;
        if (!newton)
            yn = 0.5 * (a + c);
        /* the distance is flat at its top: a place 1e-5 off changes
        ** it by far less than the rounding room; after a Newton step
        ** below 3e-4 the place is off by about its square */
        double step = std::fabs(yn - y);
        y = yn;
        if (step < (newton ? 3e-4 : 1e-5) || c - a < 1e-7)
            break;
    }
    return y;
}

/* The roots in (lo, hi) of the polynomial of Bernstein coefficients b[0..n]
** over [lo, hi], fp[0..n] its power terms over [0, 1]. Where the
** coefficients change sign once there is exactly one root, refined by
** cs_root_refine; elsewhere the interval is halved. -1 when too many
** halvings leave it undecided. */
template <int n>
static int cs_bern_roots(const double *b, const double *fp, double lo, double hi, int depth,
                         double hint, double *roots, int *nr)
{
    int changes = 0, first = 0, last = 0;
    double sg = 0.0;
    for (int i = 0; i <= n; i++) {
        if (b[i] == 0.0)
            continue;
        if (sg != 0.0 && (b[i] > 0.0) != (sg > 0.0))
            changes++;
        if (sg == 0.0)
            first = i;
        last = i;
        sg = b[i];
    }
    if (changes == 0)
        return 0;
    if (changes == 1) {
        /* the signs just inside the ends are those of the first and last
        ** coefficients not 0 */
        double fa = b[0] != 0.0 ? b[0] : 1e-300 * b[first];
        double fc = b[n] != 0.0 ? b[n] : 1e-300 * b[last];
        if (*nr >= 8)
            return -1;
        roots[(*nr)++] = cs_root_refine<n>(fp, lo, hi, fa, fc, hint);
        return 0;
    }
    if (depth >= 12)
        return -1;
    /* de Casteljau at the middle */
    double l[n + 1], r[n + 1], w[n + 1];
    for (int i = 0; i <= n; i++)
        w[i] = b[i];
    for (int k = 0; k <= n; k++) {
        l[k] = w[0];
        r[n - k] = w[n - k];
        for (int i = 0; i < n - k; i++)
            w[i] = 0.5 * (w[i] + w[i + 1]);
    }
    double mid = 0.5 * (lo + hi);
    if (cs_bern_roots<n>(l, fp, lo, mid, depth + 1, hint, roots, nr) != 0)
        return -1;
    return cs_bern_roots<n>(r, fp, mid, hi, depth + 1, hint, roots, nr);
}

/* A step from a point of a span's cubic: with A the point and n its Taylor
** terms, m_i = n_i - w_i A are the terms of N - w A, the offset from A
** scaled by the weight sum w (1 on a span without weights). */
struct cs_step_terms {
    double m[4][3];
    double wn[4];       /* the weight sum's terms */
    int    weighed;
    double scale;       /* size of the point and the speed, for rounding room */
    double m11;         /* |m1|^2 */
};

static inline int cs_step_terms_make(const double n[4][4], int weighed, cs_step_terms *s)
{
    double w0 = weighed ? n[0][3] : 1.0;
    if (!(w0 > 0.0))
        return -1;
    double iw = weighed ? 1.0 / w0 : 1.0, sa = 0.0, sd = 0.0, m11 = 0.0;
    for (int j = 0; j < 3; j++) {
        double A = n[0][j] * iw;
        for (int i = 1; i < 4; i++)
            s->m[i][j] = weighed ? n[i][j] - n[i][3] * A : n[i][j];
        sa += std::fabs(A);
        sd += std::fabs(s->m[1][j]);
        m11 += s->m[1][j] * s->m[1][j];
    }
    s->m11 = m11;
    for (int i = 0; i < 4; i++)
        s->wn[i] = weighed ? n[i][3] : (i == 0 ? 1.0 : 0.0);
    s->weighed = weighed;
    s->scale = sa + sd * iw;
    return 0;
}

/* The distance of a step of length h (below 0 backwards) from its chord
** over y in [0, 1]: N - w A is y w(1) E + y (1 - y) (al + be y), E the
** chord, al + be y = -h^2 (V0 + y V1) with V0 = m2 + h m3, V1 = h m3, and
** E along T = m1 + h m2 + h^2 m3. Across T, V tt - (V.T) T is a + b y, so
** the distance is y (1 - y) h^2 |a + b y| / (tt w(y)); q holds |a + b y|^2
** by powers of y, wd the powers of w(y). */
struct cs_step_at {
    double h, tt;
    double hh_tt;       /* h^2 / tt, divided once, off the distance's chain */
    int    unit;        /* w(y) is 1 */
    double q[3];
    double wd[4];
};

/* -1 where the chord is too short against the speed, or the foot of a
** point on the chord's line may leave the chord (then the distance from the
** chord is not the distance across it); the caller measures. */
template <int W>
static inline int cs_step_at_make(const cs_step_terms &s, double h, cs_step_at *o)
{
    double T[3], V0[3], V1[3], tt = 0.0, v0t = 0.0, v1t = 0.0;
    for (int j = 0; j < 3; j++) {
        T[j] = s.m[1][j] + h * (s.m[2][j] + h * s.m[3][j]);
        V1[j] = h * s.m[3][j];
        V0[j] = s.m[2][j] + V1[j];
        tt += T[j] * T[j];
        v0t += V0[j] * T[j];
        v1t += V1[j] * T[j];
    }
    if (!(tt > 1e-16 * s.m11))
        return -1;
    /* the foot's place on the chord is (y W1 + y (1 - y) (ae + bq y)) / w(y)
    ** with w(y) = w0 (1 - y) + W1 y - y (1 - y) (g + d y): it stays in [0, 1]
    ** when 2 (|ae| + |bq|) <= W1 and 2 (|ae| + |bq| + |g| + |d|) <= w0, and
    ** (|ae| + |bq|) / W1 is |h| (|V0.T| + |V1.T|) / tt */
    double along = std::fabs(h) * (std::fabs(v0t) + std::fabs(v1t));
    if (!(2.0 * along <= tt))
        return -1;
    if (W) {
        double wd[4] = {s.wn[0], s.wn[1] * h, s.wn[2] * h * h, s.wn[3] * h * h * h};
        double W1 = wd[0] + wd[1] + wd[2] + wd[3];
        double g = wd[2] + wd[3], d = wd[3];
        if (!(W1 > 0.0) || !(2.0 * (along * W1 + (std::fabs(g) + std::fabs(d)) * tt) <= wd[0] * tt))
            return -1;
        for (int i = 0; i < 4; i++)
            o->wd[i] = wd[i];
    } else {
        o->wd[0] = 1.0;
        o->wd[1] = o->wd[2] = o->wd[3] = 0.0;
    }
    double a[3], b[3];
    for (int j = 0; j < 3; j++) {
        a[j] = V0[j] * tt - v0t * T[j];
        b[j] = V1[j] * tt - v1t * T[j];
    }
    o->h = h;
    o->tt = tt;
    o->hh_tt = h * h / tt;
    o->unit = !W;
    o->q[0] = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    o->q[1] = 2.0 * (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    o->q[2] = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    return std::isfinite(o->q[0] + o->q[1] + o->q[2]) ? 0 : -1;
}

/* The distance at y. (The weight sum divides y (1 - y), which does not
** wait for tt, so the division runs beside the square root's chain.) */
static inline double cs_step_dev_at(const cs_step_at &o, double y)
{
    double Q = o.q[0] + y * (o.q[1] + y * o.q[2]);
    double f = y * (1.0 - y);
    if (!o.unit)
        f = f / (o.wd[0] + y * (o.wd[1] + y * (o.wd[2] + y * o.wd[3])));
    return f * o.hh_tt * std::sqrt(Q > 0.0 ? Q : 0.0);
}

/* The Bernstein coefficients over [0, 1] of the polynomial of power terms
** p[0..n]: b_k = sum over i <= k of C(k, i) / C(n, i) p_i. */
template <int n>
struct cs_bern_table {
    double r[n + 1][n + 1];
    constexpr cs_bern_table() : r{}
    {
        for (int k = 0; k <= n; k++)
            for (int i = 0; i <= k; i++) {
                double ck = 1.0, cn = 1.0;
                for (int m = 0; m < i; m++) {
                    ck = ck * (k - m) / (m + 1);
                    cn = cn * (n - m) / (m + 1);
                }
                r[k][i] = ck / cn;
            }
    }
};

template <int n>
static inline void cs_bern_from_power(const double *p, double *b)
{
    static constexpr cs_bern_table<n> t;
    for (int k = 0; k <= n; k++) {
        double v = 0.0;
        for (int i = 0; i <= k; i++)
            v += t.r[k][i] * p[i];
        b[k] = v;
    }
}

/* The largest distance over [0, 1] and its place: where the derivative of
** y^2 (1 - y)^2 Q / w^2 vanishes, over y (1 - y) / w^3 the polynomial
** (2 (1 - 2y) Q + y (1 - y) Q') w - 2 y (1 - y) Q w' of degree 3 (6 with
** weights), whose roots in (0, 1) its Bernstein coefficients find apart.
** -1 when they cannot be told apart (the caller measures). */
[[gnu::always_inline]] static inline int cs_step_dev_max(const cs_step_at &o, double hint,
                                                        double *dev, double *at)
{
    const double q0 = o.q[0], q1 = o.q[1], q2 = o.q[2];
    if (q0 == 0.0 && q2 == 0.0) {
        /* straight */
        *dev = 0.0;
        *at = 0.5;
        return 0;
    }
    const double f3[4] = {2.0 * q0, 3.0 * q1 - 4.0 * q0, 4.0 * q2 - 5.0 * q1, -6.0 * q2};
    double roots[8];
    int nr = 0, rc;
    if (o.wd[1] == 0.0 && o.wd[2] == 0.0 && o.wd[3] == 0.0) {
        /* the Bernstein terms as cs_bern_from_power<3> sums them */
        static constexpr cs_bern_table<3> tb;
        const double bc[4] = {f3[0], f3[0] + tb.r[1][1] * f3[1],
                              f3[0] + tb.r[2][1] * f3[1] + tb.r[2][2] * f3[2],
                              f3[0] + f3[1] + f3[2] + f3[3]};
        /* the ends' signs + and - (q0 and Q(1) above 0): one change unless
        ** the inner two go - + */
        if (bc[0] > 0.0 && bc[3] < 0.0 && !(bc[1] < 0.0 && bc[2] > 0.0)) {
            double y = cs_root_refine<3>(f3, 0.0, 1.0, bc[0], bc[3], hint);
            *dev = cs_step_dev_at(o, y);
            *at = y;
            return *dev >= 0.0 ? 0 : -1;
        }
        rc = cs_bern_roots<3>(bc, f3, 0.0, 1.0, 0, hint, roots, &nr);
    } else {
        /* f3 w less 2 y (1 - y) Q w', by powers: the products of each
        ** power summed in the order of the first factor's */
        const double *w = o.wd, *f = f3;
        const double Y1 = 2.0 * q0, Y2 = 2.0 * (q1 - q0), Y3 = 2.0 * (q2 - q1), Y4 = 2.0 * -q2;
        const double D0 = w[1], D1 = 2.0 * w[2], D2 = 3.0 * w[3];
        double fp[7] = {f[0] * w[0],
                        f[0] * w[1] + f[1] * w[0] - Y1 * D0,
                        f[0] * w[2] + f[1] * w[1] + f[2] * w[0] - Y1 * D1 - Y2 * D0,
                        f[0] * w[3] + f[1] * w[2] + f[2] * w[1] + f[3] * w[0] - Y1 * D2 - Y2 * D1 -
                            Y3 * D0,
                        f[1] * w[3] + f[2] * w[2] + f[3] * w[1] - Y2 * D2 - Y3 * D1 - Y4 * D0,
                        f[2] * w[3] + f[3] * w[2] - Y3 * D2 - Y4 * D1,
                        f[3] * w[3] - Y4 * D2};
        double bc[7];
        /* one top without the Bernstein signs where the log of the distance
        ** is concave: log y (1 - y) bends by -8 or less, half the log of Q by
        ** at most q2 / Q, which |b| <= |a| / 2 keeps at 1, and the log of 1 / w
        ** by at most (w' / w)^2 + |w''| / w, kept under 6 by the weight sum's
        ** least and its derivatives' largest */
        const double e1 = std::fabs(o.wd[1]), e2 = std::fabs(o.wd[2]), e3 = std::fabs(o.wd[3]);
        const double wlo = o.wd[0] - (e1 + e2 + e3), d1 = e1 + 2.0 * e2 + 3.0 * e3;
        const double d2 = 2.0 * e2 + 6.0 * e3;
        const double fc = fp[0] + fp[1] + fp[2] + fp[3] + fp[4] + fp[5] + fp[6];
        if (q0 > 0.0 && 4.0 * q2 <= q0 && wlo > 0.0 && d1 * d1 + d2 * wlo <= 6.0 * wlo * wlo &&
            fp[0] > 0.0 && fc < 0.0) {
            double y = cs_root_refine<6>(fp, 0.0, 1.0, fp[0], fc, hint);
            *dev = cs_step_dev_at(o, y);
            *at = y;
            return *dev >= 0.0 ? 0 : -1;
        }
        cs_bern_from_power<6>(fp, bc);
        rc = cs_bern_roots<6>(bc, fp, 0.0, 1.0, 0, hint, roots, &nr);
    }
    if (rc != 0 || nr == 0)
        return -1;
    double best = -1.0, where = 0.5;
    for (int r = 0; r < nr; r++) {
        double v = cs_step_dev_at(o, roots[r]);
        if (!(v >= 0.0))
            return -1;
        if (v > best)
            best = v, where = roots[r];
    }
    *dev = best;
    *at = where;
    return 0;
}

/* The step terms at t of a span's cubic, for the one-off answers. */
static int cs_step_terms_at(const cstep_poly *q, double t, cs_step_terms *s)
{
    double n[4][4];
    cs_poly_shift(*q, t, n);
    return cs_step_terms_make(n, q->weighed, s);
}

int cstep_poly_chord_dev(const cstep_poly *q, double t, double h, double *dev_out)
{
    cs_step_terms s;
    cs_step_at o;
    double at = 0.5;
    if (cs_step_terms_at(q, t, &s) != 0 ||
        (q->weighed ? cs_step_at_make<1>(s, h, &o) : cs_step_at_make<0>(s, h, &o)) != 0)
        return -1;
    return cs_step_dev_max(o, -1.0, dev_out, &at);
}

/* What a bound of a step's distance reads of its start's terms, found
** once a step: the dot products of m2 and m3 and their sizes (|x| + |y| +
** |z|, for the rounding room of differences of products). */
struct cs_step_dots {
    double m22, m23, m33;
    double s2, s3;
};

static inline void cs_step_dots_make(const cs_step_terms &s, cs_step_dots *d)
{
    const double *m2 = s.m[2], *m3 = s.m[3];
    d->m22 = m2[0] * m2[0] + m2[1] * m2[1] + m2[2] * m2[2];
    d->m23 = m2[0] * m3[0] + m2[1] * m3[1] + m2[2] * m3[2];
    d->m33 = m3[0] * m3[0] + m3[1] * m3[1] + m3[2] * m3[2];
    d->s2 = std::fabs(m2[0]) + std::fabs(m2[1]) + std::fabs(m2[2]);
    d->s3 = std::fabs(m3[0]) + std::fabs(m3[1]) + std::fabs(m3[2]);
}

/* A bound above the largest distance from its chord of the step of length
** h, in closed form: no top is searched. With z = y - 1/2 the distance is
** (1/4 - z^2) h^2 |c + z u| / w, c = m2 + 1.5 h m3 and u = h m3 across T,
** P = |c|, k = c.u / P^2, R = |u|^2. Since sqrt(P^2 + x) <= P + x / 2P,
** |c + z u| <= P (1 + k z) + z^2 R / 2P; (1/4 - z^2)(1 + k z) peaks below
** 1/4 + k^2 / (64 - 32 |k|) (|k| z^3 <= |k| z^2 / 2), (1/4 - z^2) z^2 below
** 1/64. The weight sum, w_m (1 + ka z + ...) at y = 1/2, is bounded below by
** w_m (1 + ka z - mu z^2), whose quotient leaves k - ka in k and adds a
** like z^2 term. A small |k| keeps the bound within a fraction of a
** percent of the top. -1 where it does not apply (the foot of a point may
** leave the chord, as for cs_step_at_make, or |k - ka| is not small): the
** caller solves the top. */
/* A slope's reciprocal as a step's length follows it, where it is
** believable; f otherwise. */
static inline double cs_slope_or(double s, double f) { return s > 0.5 && s < 2.0 ? s : f; }

template <int W>
static inline int cs_step_dev_bound(const cs_step_terms &s, const cs_step_dots &d, double h,
                                    double *out, double *islope_out = nullptr)
{
    double tt = 0.0, m2t = 0.0, m3t = 0.0;
    for (int j = 0; j < 3; j++) {
        double T = s.m[1][j] + h * (s.m[2][j] + h * s.m[3][j]);
        tt += T * T;
        m2t += s.m[2][j] * T;
        m3t += s.m[3][j] * T;
    }
    if (!(tt > 1e-16 * s.m11))
        return -1;
    const double v1t = h * m3t, v0t = m2t + v1t;
    const double along = std::fabs(h) * (std::fabs(v0t) + std::fabs(v1t));
    if (!(2.0 * along <= tt))
        return -1;
    double iw = 1.0, ka = 0.0, mu = 0.0, i64d = 1.0 / 64.0, wgrow = 0.0;
    if (W) {
        const double wd0 = s.wn[0], wd1 = s.wn[1] * h, wd2 = s.wn[2] * h * h;
        const double wd3 = s.wn[3] * h * h * h;
        const double W1 = wd0 + wd1 + wd2 + wd3;
        if (!(W1 > 0.0) ||
            !(2.0 * (along * W1 + (std::fabs(wd2 + wd3) + std::fabs(wd3)) * tt) <= wd0 * tt))
            return -1;
        /* the weight sum's Taylor terms at y = 1/2 */
        const double wm = wd0 + 0.5 * wd1 + 0.25 * wd2 + 0.125 * wd3;
        const double w1 = wd1 + wd2 + 0.75 * wd3, w2 = wd2 + 1.5 * wd3;
        if (!(wm > 0.0))
            return -1;
        iw = 1.0 / wm;
        ka = w1 * iw;
        mu = (std::fabs(w2) + 0.5 * std::fabs(wd3)) * iw;
        wgrow = (0.5 * (wd1 + wd2) + 0.375 * wd3) * iw;
        const double delta = 1.0 - 0.5 * std::fabs(ka) - 0.25 * mu;
        if (!(delta > 0.5))
            return -1;
        /* (divided before kk is known, off the bound's chain) */
        i64d = 1.0 / (64.0 * delta);
    }
    /* P2, pP and R times tt: the one division on the bound's chain is that
    ** of P2 tt; 1 / tt runs beside it, for the square root of P2 alone */
    const double itt = 1.0 / tt;
    const double cT = v0t + 0.5 * v1t;
    const double sc = d.s2 + 1.5 * std::fabs(h) * d.s3, su = std::fabs(h) * d.s3;
    /* (each difference with room for the rounding of its products) */
    const double P2t = (d.m22 + h * (3.0 * d.m23 + 2.25 * h * d.m33) + 1e-14 * sc * sc) * tt - cT * cT;
    const double pPt = h * (d.m23 + 1.5 * h * d.m33) * tt - cT * v1t;
    const double Rt = (h * h * d.m33 + 1e-14 * su * su) * tt - v1t * v1t;
    if (!(P2t > 0.0))
        return -1;
    const double iP2 = 1.0 / P2t;
    const double kc = pPt * iP2;
    const double kk = std::fabs(kc - ka) + 1e-14 * sc * su * tt * iP2;
    if (islope_out) {
        /* the bound grows about as h^2 |c| / w_m, and |c| by 1.5 k per unit
        ** of log h: 1 over the slope of log B / 2 against log h, for the
        ** next try's length (divided beside the bound's own chain) */
        *islope_out = 1.0 / (1.0 + 0.75 * kc - 0.5 * wgrow);
    }
    if (!(kk < 1.0))
        return -1;
    const double rho = 0.5 * (Rt > 0.0 ? Rt : 0.0) * iP2;
    /* kk^2 / (64 - 32 kk) is kk^2 / 64 over 1 - kk / 2, which is at most
    ** 1 + kk / 2 + kk^2 / 2 for kk below 1: no division waits for kk */
    double F = 0.25 + kk * kk * (1.0 / 64.0) * (1.0 + kk * (0.5 + 0.5 * kk));
    F += W ? (rho + kk * std::fabs(ka) + mu + 0.5 * kk * mu) * i64d : rho * (1.0 / 64.0);
    const double B = h * h * std::sqrt(P2t * itt) * F * iw;
    if (!std::isfinite(B))
        return -1;
    *out = B;
    return 0;
}

int cstep_poly_chord_bound(const cstep_poly *q, double t, double h, double *bound_out)
{
    cs_step_terms s;
    cs_step_dots d;
    if (cs_step_terms_at(q, t, &s) != 0)
        return -1;
    cs_step_dots_make(s, &d);
    return q->weighed ? cs_step_dev_bound<1>(s, d, h, bound_out)
                      : cs_step_dev_bound<0>(s, d, h, bound_out);
}

/* ---- a step across one knot, on both spans' cubics ---- */

/* The largest (top) and least (low) Bernstein terms of the halves over
** [0, 1/2] (l) and [1/2, 1] (r) of the polynomial of Bernstein terms
** b[0..n], by de Casteljau at 1/2: each half's bound its own values and
** lies nearer them than the whole's. */
template <int n>
static inline void cs_bern_halves(const double *b, double *top_l, double *top_r, double *low_l,
                                  double *low_r)
{
    double w[n + 1];
    for (int i = 0; i <= n; i++)
        w[i] = b[i];
    double tl = b[0], tr = b[n], ll = b[0], lr = b[n];
    for (int k = 1; k <= n; k++) {
        for (int i = 0; i <= n - k; i++)
            w[i] = 0.5 * (w[i] + w[i + 1]);
        /* the left half's k-th term and the right half's (n - k)-th */
        tl = cs_fmax(tl, w[0]);
        ll = cs_fmin(ll, w[0]);
        tr = cs_fmax(tr, w[n - k]);
        lr = cs_fmin(lr, w[n - k]);
    }
    *top_l = tl;
    *top_r = tr;
    *low_l = ll;
    *low_r = lr;
}

/* The largest distance from the chord E F of a span's piece from E to the
** knot (x in [0, 1] over it; nE the span's Taylor terms at E, h the
** parameter length to the knot, signed): with N the span's homogeneous
** point, w its weight sum and e = F - E, (N - w E) x e is x G(x), G
** quadratic, so the distance is x |G| / (w |e|); its top lies where
** (2 |G|^2 + x (|G|^2)') w - 2 x |G|^2 w' vanishes (degree 4, 7 with
** weights), found by the Bernstein signs. -1 where the foot of a point on
** the chord's line may leave the chord (the Bernstein terms of
** (N - w E).e or of w e.e - (N - w E).e not all at or above 0), or the
** roots cannot be told apart. Where cut is above 0 and a bound by the
** Bernstein terms of x^2 |G|^2 and of w keeps under it, the bound is given,
** not the top: the caller's test keeps the chord either way. */
template <int W>
static int cs_piece_dev(const double nE[4][4], double h, const double E[3], const double F[3],
                        double *dev, double cut)
{
    const double e[3] = {F[0] - E[0], F[1] - E[1], F[2] - E[2]};
    const double e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (!(e2 > 0.0))
        return -1;
    double M[4][3], w[4] = {W ? nE[0][3] : 1.0, 0.0, 0.0, 0.0}, hp = 1.0;
    double a[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 1; i < 4; i++) {
        hp *= h;
        for (int j = 0; j < 3; j++)
            M[i][j] = (W ? nE[i][j] - nE[i][3] * E[j] : nE[i][j]) * hp;
        if (W)
            w[i] = nE[i][3] * hp;
        a[i] = M[i][0] * e[0] + M[i][1] * e[1] + M[i][2] * e[2];
    }
    /* the foot stays on the chord */
    const double f2[4] = {w[0] * e2, w[1] * e2 - a[1], w[2] * e2 - a[2], w[3] * e2 - a[3]};
    if (!(a[1] >= 0.0) || !(2.0 * a[1] + a[2] >= 0.0) || !(a[1] + a[2] + a[3] >= 0.0) ||
        !(f2[0] >= 0.0) || !(3.0 * f2[0] + f2[1] >= 0.0) ||
        !(3.0 * f2[0] + 2.0 * f2[1] + f2[2] >= 0.0) || !(f2[0] + f2[1] + f2[2] + f2[3] >= 0.0))
        return -1;
    double g[4][3];
    for (int i = 1; i < 4; i++) {
        g[i][0] = M[i][1] * e[2] - M[i][2] * e[1];
        g[i][1] = M[i][2] * e[0] - M[i][0] * e[2];
        g[i][2] = M[i][0] * e[1] - M[i][1] * e[0];
    }
    auto dot = [&](int i, int j) {
        return g[i][0] * g[j][0] + g[i][1] * g[j][1] + g[i][2] * g[j][2];
    };
    const double Q[5] = {dot(1, 1), 2.0 * dot(1, 2), dot(2, 2) + 2.0 * dot(1, 3), 2.0 * dot(2, 3),
                         dot(3, 3)};
    auto dist2 = [&](double x) {
        double v = Q[0] + x * (Q[1] + x * (Q[2] + x * (Q[3] + x * Q[4])));
        double wx = W ? w[0] + x * (w[1] + x * (w[2] + x * w[3])) : 1.0;
        return x * x * (v > 0.0 ? v : 0.0) / (wx * wx);
    };
    if (cut > 0.0) {
        /* the Bernstein terms of x^2 |G|^2: its terms of x^0 and x^1 are 0,
        ** and add nothing */
        static constexpr cs_bern_table<6> tb;
        double top = 0.0, bz[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int k = 2; k < 7; k++) {
            double v = 0.0;
            for (int i = 2; i <= k; i++)
                v += tb.r[k][i] * Q[i - 2];
            bz[k] = v;
            top = cs_fmax(top, v);
        }
        double wmin = 1.0;
        const double wb[4] = {w[0], w[0] + w[1] * (1.0 / 3.0),
                              w[0] + w[1] * (2.0 / 3.0) + w[2] * (1.0 / 3.0),
                              w[0] + w[1] + w[2] + w[3]};
        if (W)
            wmin = cs_fmin(cs_fmin(wb[0], wb[1]), cs_fmin(wb[2], wb[3]));
        if (wmin > 0.0) {
            double b = std::sqrt(cs_fmax(top, 0.0) / e2) / wmin;
            if (b <= cut) {
                *dev = b;
                return 0;
            }
            /* the top mostly lies inside, where the whole piece's terms
            ** run 10-20% above it; its halves' terms (the weight sum's
            ** too) mostly keep the chord without solving for the top */
            if (b <= 1.5 * cut) {
                double tl, tr, bl, br, wtl, wtr, wl = 1.0, wr = 1.0;
                cs_bern_halves<6>(bz, &tl, &tr, &bl, &br);
                if (W)
                    cs_bern_halves<3>(wb, &wtl, &wtr, &wl, &wr);
                if (wl > 0.0 && wr > 0.0) {
                    const double b2 = cs_fmax(cs_fmax(tl, 0.0) / (wl * wl), cs_fmax(tr, 0.0) / (wr * wr));
                    b = std::sqrt(b2 / e2);
                    if (b <= cut) {
                        *dev = b;
                        return 0;
                    }
                }
            }
        }
    }
    double roots[8];
    int nr = 0, rc;
    if (!W) {
        double fp[5], bc[5];
        for (int i = 0; i < 5; i++)
            fp[i] = (2.0 + i) * Q[i];
        cs_bern_from_power<4>(fp, bc);
        rc = cs_bern_roots<4>(bc, fp, 0.0, 1.0, 0, -1.0, roots, &nr);
    } else {
        double fp[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, bc[8];
        const double dw[3] = {w[1], 2.0 * w[2], 3.0 * w[3]};
        for (int i = 0; i < 5; i++) {
            double pq = (2.0 + i) * Q[i], q2 = 2.0 * Q[i];
            for (int j = 0; j < 4; j++)
                fp[i + j] += pq * w[j];
            for (int j = 0; j < 3; j++)
                fp[i + 1 + j] -= q2 * dw[j];
        }
        cs_bern_from_power<7>(fp, bc);
        rc = cs_bern_roots<7>(bc, fp, 0.0, 1.0, 0, -1.0, roots, &nr);
    }
    if (rc != 0)
        return -1;
    double best = dist2(1.0);
    for (int r = 0; r < nr; r++)
        best = cs_fmax(best, dist2(roots[r]));
    best = std::sqrt(best / e2);
    if (!std::isfinite(best))
        return -1;
    *dev = best;
    return 0;
}

/* The largest distance from the chord from ta (on qa) to tb (on qb) across
** their shared knot, each side's piece measured from the chord's end on
** it; the ends in *A and *B when given. With accept above 0, a bound is
** given in its place where it keeps under accept less the rounding room
** 1e-11 (|A| + |B| + rc) rr: a chord kept by the bound is kept by the top.
** na, when given, holds qa's Taylor terms at ta. */
static int cs_across_dev(const cstep_poly &qa, const cstep_poly &qb, double ta, double tb,
                         double *dev, vec3 *A = nullptr, vec3 *B = nullptr,
                         double accept = 0.0, double rc = 0.0, double rr = 1.0,
                         const double (*na_in)[4] = nullptr)
{
    double k = qa.k1 == qb.k0 && qb.span == qa.span + 1   ? qa.k1
               : qb.k1 == qa.k0 && qa.span == qb.span + 1 ? qa.k0
                                                          : NAN;
    if (!(k == k) || !((ta - k) * (tb - k) < 0.0))
        return -1;
    double na_own[4][4], nb[4][4];
    const double (*na)[4] = na_in;
    if (!na) {
        cs_poly_shift(qa, ta, na_own);
        na = na_own;
    }
    cs_poly_shift(qb, tb, nb);
    if (qa.weighed && !(na[0][3] > 0.0))
        return -1;
    if (qb.weighed && !(nb[0][3] > 0.0))
        return -1;
    double ra = qa.weighed ? 1.0 / na[0][3] : 1.0, rb = qb.weighed ? 1.0 / nb[0][3] : 1.0;
    const double Pa[3] = {na[0][0] * ra, na[0][1] * ra, na[0][2] * ra};
    const double Pb[3] = {nb[0][0] * rb, nb[0][1] * rb, nb[0][2] * rb};
    double da = 0.0, db = 0.0, cut = 0.0;
    if (accept > 0.0) {
        double l1 = 0.0;
        for (int j = 0; j < 3; j++)
            l1 += std::fabs(Pa[j]) + std::fabs(Pb[j]);
        /* (the margin keeps the caller's sum of the bound and the room,
        ** rounded, under accept) */
        cut = (accept - 1e-11 * (l1 + rc) * rr) * (1.0 - 1e-9);
    }
    auto piece = [cut](const cstep_poly &q, const double n[4][4], double h, const double *E,
                       const double *F, double *d) {
        return q.weighed ? cs_piece_dev<1>(n, h, E, F, d, cut)
                         : cs_piece_dev<0>(n, h, E, F, d, cut);
    };
    if (piece(qa, na, k - ta, Pa, Pb, &da) != 0 || piece(qb, nb, k - tb, Pb, Pa, &db) != 0)
        return -1;
    *dev = cs_fmax(da, db);
    if (A)
        *A = vec3{Pa[0], Pa[1], Pa[2]};
    if (B)
        *B = vec3{Pb[0], Pb[1], Pb[2]};
    return 0;
}

int cstep_poly_across_dev(const cstep_poly *qa, const cstep_poly *qb, double ta, double tb,
                          double *dev_out)
{
    return cs_across_dev(*qa, *qb, ta, tb, dev_out);
}

/* A step inside one span of a walk by the spans' polynomials: a long one
** whose chord keeps within tol, solved on the span's cubic. The bound of
** its distance in closed form decides (the top is solved only where the
** bound does not apply): secants on its square root (about linear in the
** step), from the last step's length grown as it grew over the one before,
** bring it near 0.96 of tol; a step is taken when its bound lies between
** 0.85 and 1 of tol (with room for the rounding of the evaluations). The
** window is wide so that one try mostly decides: steps about 2% shorter
** than the longest, for fewer tries (a try's chain of divisions and roots
** costs more than the 0.2 to 0.7% more steps). 1 with the step's end in
** *t_next; 0 where the step reaches the span's end (the knot rule decides)
** or the solution does not apply. */
template <int W>
static int cs_poly_step_w(cs_rec_ctx *x, const cstep_poly *q, curve_obj *curve, double tol,
                          uint32_t direction, double t, double *t_next);

/* The start's Taylor terms left in x by a step that does not apply (only
** then: the search keeps its own out of memory). 0. */
[[gnu::noinline]] static int cs_keep_terms(cs_rec_ctx *x, const double n[4][4])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            x->start_n[i][j] = n[i][j];
    x->start_set = 1;
    return 0;
}

[[gnu::always_inline]] static inline int cs_poly_step(cs_rec_ctx *x, curve_obj *curve, double tol,
                                                      uint32_t direction, double t, double *t_next)
{
    const cstep_poly *q = cs_poly_from(x, curve, direction, t);
    if (!q || !(q->k0 <= t && t <= q->k1))
        return 0;
    return q->weighed ? cs_poly_step_w<1>(x, q, curve, tol, direction, t, t_next)
                      : cs_poly_step_w<0>(x, q, curve, tol, direction, t, t_next);
}

template <int W>
static int cs_poly_step_w(cs_rec_ctx *x, const cstep_poly *q, curve_obj *curve, double tol,
                          uint32_t direction, double t, double *t_next)
{
    int back = direction != 0;
    double end = back ? cs_fmax(q->k0, curve->nrec.t0) : cs_fmin(q->k1, curve->nrec.t1);
    double room_len = back ? t - end : end - t;
    if (!(room_len > 0.0))
        return 0;
    double n[4][4];
    cs_poly_shift(*q, t, n);
    cstep_span_memo *mm = x->memo;
    cs_step_terms s;
    if (cs_step_terms_make(n, W, &s) != 0)
        return cs_keep_terms(x, n);
    /* the first try goes on the way the lengths went, and on the way
    ** their ratio went (the lengths that would have put each top at the
    ** aim, so that the window a top is taken in adds no noise) */
    const double trend = mm->step_trend, trend2 = mm->step_trend2;
    mm->step_trend = 0.0;
    /* (the reciprocals were divided a step ahead: the way from one step's
    ** end to the next one's first try runs through multiplications alone) */
    double grow = 1.0;
    if (trend > 0.8 && trend < 1.25) {
        grow = trend;
        if (trend2 > 0.8 && trend2 < 1.25)
            grow = trend * trend * mm->step_itrend2;
    }
    /* divided here for the next step, off this one's chain */
    const double itrend = trend != 0.0 ? 1.0 / trend : 0.0;
    /* a first try far beyond the span's end: the way to the knot keeps
    ** within, and the step across it, measured exactly, decides (were it
    ** not within, the step across is shortened back over the knot and the
    ** general proposal takes it) */
    if (mm->step_h * grow > 1.6 * room_len)
        return cs_keep_terms(x, n);
    double h = mm->step_h > 0.0 ? cs_fmin(mm->step_h * grow, room_len) : room_len;
    const double sgn = back ? -1.0 : 1.0;
    const double lim = tol - 1e-11 * s.scale - 1e-9 * tol;
    if (!(lim > 0.5 * tol))
        return cs_keep_terms(x, n);
    const double rt = std::sqrt(0.96 * lim);
    cs_step_dots dots;
    cs_step_dots_make(s, &dots);
    double hp = 0.0, rp = 0.0, best = 0.0;
    double sl_r = 0.0, sl_rp = 0.0, sl_h = 0.0, sl_hp = 0.0, best_r = 0.0, best_isl = 0.0;
    /* (divided before the search, off its chain) */
    const double inv_slope =
        cs_slope_or(mm->step_islope, 1.0);
    int have_prev = 0;
    for (int it = 0; it < 12; it++) {
        /* the bound decides; where it does not apply, the top solved */
        double dev = 0.0, isl = 0.0;
        if (cs_step_dev_bound<W>(s, dots, sgn * h, &dev, &isl) != 0) {
            isl = 0.0;
            cs_step_at o;
            double at = 0.5;
            if (cs_step_at_make<W>(s, sgn * h, &o) != 0 || cs_step_dev_max(o, 0.5, &dev, &at) != 0)
                return cs_keep_terms(x, n);
        }
        const double r = std::sqrt(dev);
        if (dev <= lim) {
            if (h >= room_len)
                return cs_keep_terms(x, n);
            if (h > best)
                best = h, best_r = r, best_isl = isl;
            if (dev >= 0.85 * lim || it >= 6)
                break;
        }
        /* the first from the last step's slope of log r against log h */
        double hn;
        if (have_prev && r != rp) {
            hn = h + (rt - r) * (h - hp) / (r - rp);
            /* the slope is kept for the next step alone: its divisions
            ** wait for the end, off the search's chain */
            if (r > 0.0)
                sl_r = r, sl_rp = rp, sl_h = h, sl_hp = hp;
        } else if (r > 0.0) {
            const double a = cs_slope_or(isl, inv_slope), e = rt / r - 1.0;
            hn = h * (1.0 + a * e * (1.0 + 0.5 * (a - 1.0) * e));
        } else {
            hn = 2.0 * h;
        }
        hp = h, rp = r, have_prev = 1;
        if (!(hn > 0.0))
            hn = 0.5 * h;
        h = cs_fmin(hn, room_len);
    }
    if (!(best > 0.0))
        return cs_keep_terms(x, n);
    double tn = t + sgn * best;
    if (back ? !(tn > end) : !(tn < end))
        return cs_keep_terms(x, n);
    /* the length whose top would lie at the aim, by the slope the search
    ** went with (the next one's guess, off this step's chain) */
    const double a = cs_slope_or(best_isl, inv_slope);
    double aim = best_r > 0.0 ? best * (1.0 + (rt / best_r - 1.0) * a) : best;
    mm->step_trend = trend != 0.0 && mm->step_h > 0.0 ? aim * mm->step_ih : -1.0;
    mm->step_trend2 = trend;
    mm->step_itrend2 = itrend;
    mm->step_h = aim;
    mm->step_ih = 1.0 / aim;
    double islope = sl_r > 0.0 ? (sl_h - sl_hp) * sl_r / ((sl_r - sl_rp) * sl_h) : 0.0;
    if (islope > 0.0)
        mm->step_islope = islope;
    *t_next = tn;
    return 1;
}

/* curve_continuity's rule for a knot between ta on the span qa and tb on
** qb, on their polynomials: the level reached, up to order, in *level; tb's
** evaluation kept as the walk's last (the step beyond starts there). 0
** when they do not apply. */
static int cs_poly_continuity_on(cs_rec_ctx *x, const cstep_poly &qa, const cstep_poly &qb,
                                 double ta, double tb, double tol, int order, int *level)
{
    cstep_ev a;
    cstep_span_memo *m = x->memo;
    /* (the rule reads the first side's derivatives alone) */
    if (!(qa.weighed ? cs_poly_eval<1, 0>(a, qa, ta) : cs_poly_eval<0, 0>(a, qa, ta)))
        return 0;
    if (!(m->last_set && m->last.t == tb)) {
        if (!(qb.weighed ? cs_poly_eval<1>(m->last, qb, tb) : cs_poly_eval<0>(m->last, qb, tb)))
            return 0;
        m->last_set = 1;
    }
    const cstep_ev &b = m->last;
    const double h[2] = {qa.k1 - qa.k0, qb.k1 - qb.k0};
    const vec3 P[2] = {a.P, b.P}, D[2] = {a.D1, b.D1}, S[2] = {a.D2, b.D2};
    *level = curve_knot_level(P, D, S, h, tol, order);
    return 1;
}

/* The same with each side's span the one holding it; 0 when they do not
** apply: the caller asks the curve. */
static int cs_poly_continuity(cs_rec_ctx *x, curve_obj *curve, double ta, double tb, double tol,
                              int order, int *level)
{
    if (order < 1 || order > 2)
        return 0;
    /* (the second side's span may take the first's slot) */
    const cstep_poly *q = cs_poly_at(x, curve, ta);
    if (!q)
        return 0;
    const cstep_poly qa = *q;
    const cstep_poly *qb = cs_poly_at(x, curve, tb);
    if (!qb)
        return 0;
    return cs_poly_continuity_on(x, qa, *qb, ta, tb, tol, order, level);
}

/* 1 when the chord of a step surely keeps within tol, decided without
** sampling. One span of degree 3 or less holds the whole step: over it
** (x in [0, 1]) the curve is N(x) / w(x), both cubic, from the point and
** derivatives at the start, the end point B and the weight sum; N(x) - w(x)
** A, the curve's offset from the start scaled by w, is then x (1 - x)
** (alpha + beta x) off the chord's direction. The samples the chord test
** takes are points of that distance, so a bound under tol with room for
** the rounding of both passes them all: the test would keep the step. wa
** and wb are the weight sums at the start and end when known. */
static int cs_chord_surely_within(cs_rec_ctx *x, curve_obj *curve, uint32_t ib, double ta,
                                  double tb, const vec3 &P0, const vec3 &D1, const vec3 &D2,
                                  const double *wa, const double *wb, const vec3 &B, double tol)
{
    if (x->deg < 0 || !x->ia_ok || x->ia != ib)
        return 0;
    /* the span's points bound the rounding of every evaluation in it */
    int sp = 0, weighed = 0;
    double ratio = 1.0, cpmax = 0.0;
    if (cs_rec_span(x, curve, ib, &sp, &weighed, &ratio, &cpmax) != 0)
        return 0;
    /* the weight sum and its derivatives at the start, its value at the end:
    ** kept by the evaluations of both, else evaluated */
    double w[4] = {1.0, 0.0, 0.0, 1.0};
    if (weighed) {
        if (wa && wb) {
            w[0] = wa[0];
            w[1] = wa[1];
            w[2] = wa[2];
            w[3] = wb[0];
        } else {
            nurbs_cp d[NURBS_MAX_ORDER];
            if (nurbs_rec_curve_eval(db_store(), curve->entity, ta, sp, 2, d) != 0)
                return 0;
            w[0] = d[0].w;
            w[1] = d[1].w;
            w[2] = d[2].w;
            if (nurbs_rec_curve_eval(db_store(), curve->entity, tb, sp, 0, d) != 0)
                return 0;
            w[3] = d[0].w;
        }
    }
    double h = tb - ta, h2 = 0.5 * h * h;
    /* N and its derivatives at the start, N at the end */
    vec3 N0{w[0] * P0.x, w[0] * P0.y, w[0] * P0.z};
    vec3 N1{w[1] * P0.x + w[0] * D1.x, w[1] * P0.y + w[0] * D1.y, w[1] * P0.z + w[0] * D1.z};
    vec3 N2{w[2] * P0.x + 2 * w[1] * D1.x + w[0] * D2.x, w[2] * P0.y + 2 * w[1] * D1.y + w[0] * D2.y,
            w[2] * P0.z + 2 * w[1] * D1.z + w[0] * D2.z};
    vec3 c2{h2 * N2.x, h2 * N2.y, h2 * N2.z};
    vec3 c3{w[3] * B.x - N0.x - h * N1.x - c2.x, w[3] * B.y - N0.y - h * N1.y - c2.y,
            w[3] * B.z - N0.z - h * N1.z - c2.z};
    double v1 = h * w[1], v2 = h2 * w[2], v3 = w[3] - w[0] - v1 - v2;
    /* H = N - w A: its terms of x^2 and x^3 */
    vec3 k2{c2.x - v2 * P0.x, c2.y - v2 * P0.y, c2.z - v2 * P0.z};
    vec3 k3{c3.x - v3 * P0.x, c3.y - v3 * P0.y, c3.z - v3 * P0.z};
    vec3 e{B.x - P0.x, B.y - P0.y, B.z - P0.z};
    double e2 = e.x * e.x + e.y * e.y + e.z * e.z;
    double scale = cs_len1(P0) + cs_len1(B) + std::fabs(h) * cs_len1(D1) + h * h * cs_len1(D2);
    double room = 1e-11 * (scale + 8.0 * cpmax) * ratio * ratio + 1e-9 * tol;
    /* the chord test measures from the start point on a chord this short */
    if (!std::isfinite(room) || !(tol > 2.0 * room) || !(e2 >= 1e-15) ||
        !(e2 > room * room * 1e6))
        return 0;
    vec3 al{-(k2.x + k3.x), -(k2.y + k3.y), -(k2.z + k3.z)}, be{-k3.x, -k3.y, -k3.z};
    double ae = (al.x * e.x + al.y * e.y + al.z * e.z) / e2;
    double bq = (be.x * e.x + be.y * e.y + be.z * e.z) / e2;
    cs_bump f;
    f.a = vec3{al.x - ae * e.x, al.y - ae * e.y, al.z - ae * e.z};
    f.b = vec3{be.x - bq * e.x, be.y - bq * e.y, be.z - bq * e.z};
    f.w0 = w[0];
    f.w1 = w[3];
    f.g = v2 + v3;
    f.d = v3;
    /* along the chord the curve stays between its ends, so the nearest point
    ** of the chord is the nearest of its line: with w u(x) = x w1 + x (1 - x)
    ** (ae + bq x), 0 <= u <= 1 holds when these do */
    double along = std::fabs(ae) + std::fabs(bq);
    if (!(2.0 * along <= f.w1) || !(2.0 * (along + std::fabs(f.g) + std::fabs(f.d)) <= f.w0))
        return 0;
    if (!std::isfinite(f.a.x + f.a.y + f.a.z + f.b.x + f.b.y + f.b.z + f.g + f.d))
        return 0;
    return cs_bump_within(f, tol - room, 0.0, 1.0, 0);
}

/* 1 when the homogeneous point p lies within thr of the segment A + u e. */
static inline int cs_cp_within(const nurbs_cp &p, const vec3 &A, const vec3 &e, double e2,
                               double thr)
{
    if (!(p.w > 0.0))
        return 0;
    /* unit weights (every polynomial record) need no division */
    vec3 q{p.x, p.y, p.z};
    if (p.w != 1.0) {
        double s = 1.0 / p.w;
        q = vec3{p.x * s, p.y * s, p.z * s};
    }
    return cstep_chord_dist(q, &A, &e, e2) <= thr;
}

/* cs_bezier_within below with both ends known within thr: they lie on the
** curve, so the halves share them and their middle, and an end beyond thr
** fails at every depth. */
static int cs_bezier_inner_within(const nurbs_cp b[4], const vec3 &A, const vec3 &e, double e2,
                                  double thr, int depth)
{
    if (cs_cp_within(b[1], A, e, e2, thr) && cs_cp_within(b[2], A, e, e2, thr))
        return 1;
    if (depth >= 3)
        return 0;
    auto mid = [](const nurbs_cp &p, const nurbs_cp &q) {
        return nurbs_cp{0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0.5 * (p.z + q.z), 0.5 * (p.w + q.w)};
    };
    nurbs_cp p01 = mid(b[0], b[1]), p12 = mid(b[1], b[2]), p23 = mid(b[2], b[3]);
    nurbs_cp p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    if (!cs_cp_within(m, A, e, e2, thr))
        return 0;
    const nurbs_cp l[4] = {b[0], p01, p012, m}, r[4] = {m, p123, p23, b[3]};
    return cs_bezier_inner_within(l, A, e, e2, thr, depth + 1) &&
           cs_bezier_inner_within(r, A, e, e2, thr, depth + 1);
}

/* 1 when the cubic Bezier b (homogeneous: x, y, z scaled by w) keeps within
** thr of the segment A + u e, u in [0, 1]: with positive weights the curve
** lies in the hull of the control points, and the distance from a segment is
** convex, so the largest at the control points bounds it; halved where that
** is not enough. */
static int cs_bezier_within(const nurbs_cp b[4], const vec3 &A, const vec3 &e, double e2,
                            double thr)
{
    return cs_cp_within(b[0], A, e, e2, thr) && cs_cp_within(b[3], A, e, e2, thr) &&
           cs_bezier_inner_within(b, A, e, e2, thr, 0);
}

/* The homogeneous cubic Bezier over a step of h from the point P, its
** derivatives D1, D2 and the weight sum w[0..2] there, to the point Q of
** weight sum wq; backwards when h is below 0. */
static void cs_bezier_from(const vec3 &P, const vec3 &D1, const vec3 &D2, const double w[3],
                           const vec3 &Q, double wq, double h, int backwards, nurbs_cp out[4])
{
    /* N = w C and its derivatives */
    vec3 N0{w[0] * P.x, w[0] * P.y, w[0] * P.z};
    vec3 N1{w[1] * P.x + w[0] * D1.x, w[1] * P.y + w[0] * D1.y, w[1] * P.z + w[0] * D1.z};
    vec3 N2{w[2] * P.x + 2 * w[1] * D1.x + w[0] * D2.x, w[2] * P.y + 2 * w[1] * D1.y + w[0] * D2.y,
            w[2] * P.z + 2 * w[1] * D1.z + w[0] * D2.z};
    double a = h / 3, c = h * h / 6;
    nurbs_cp q0{N0.x, N0.y, N0.z, w[0]};
    nurbs_cp q1{N0.x + a * N1.x, N0.y + a * N1.y, N0.z + a * N1.z, w[0] + a * w[1]};
    nurbs_cp q2{N0.x + 2 * a * N1.x + c * N2.x, N0.y + 2 * a * N1.y + c * N2.y,
                N0.z + 2 * a * N1.z + c * N2.z, w[0] + 2 * a * w[1] + c * w[2]};
    nurbs_cp q3{wq * Q.x, wq * Q.y, wq * Q.z, wq};
    const nurbs_cp *q[4] = {&q0, &q1, &q2, &q3};
    for (int i = 0; i < 4; i++)
        out[backwards ? 3 - i : i] = *q[i];
}

/* 1 when the chord of a step across one knot of a record of degree 3 or
** less surely keeps within tol, decided without sampling. Each side of the
** knot is a cubic over its weight sum: from the start's point, derivatives
** and weight sum and the knot's point by the start's span, and from the
** end's (kept by its evaluation) and the knot's point by the end's span;
** their hulls hold every point the chord test samples. wa is the weight sum
** at the start when kept; the end's derivatives and weight sum are E1, E2
** and wb, when known. */
static int cs_chord_across_within(cs_rec_ctx *x, curve_obj *curve, uint32_t sb, double ta,
                                  double tb, const vec3 &P0, const vec3 &D1, const vec3 &D2,
                                  const double *wa, const vec3 *E1p, const vec3 *E2p,
                                  const double *wb, const vec3 &B, double tol)
{
    if (curve->kind != CURVE_NURBS_REC || x->deg < 1 || !x->ia_ok)
        return 0;
    uint32_t sa = x->ia;
    if (sa + 1 != sb && sb + 1 != sa)
        return 0;
    if (!E1p || !E2p || !wb)
        return 0;
    const vec3 E1 = *E1p, E2 = *E2p;
    double k = curve->spans[sa > sb ? sa : sb].knot;
    vec3 K[2];
    double wk[2], ws[2][3] = {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    double cpmax = 0.0, ratio = 1.0;
    const uint32_t side[2] = {sa, sb};
    for (int j = 0; j < 2; j++) {
        int sp = (int)curve->spans[side[j]].index - 1;
        int cl = 0, weighed = 0;
        double rs = 1.0, cm = 0.0;
        if (cs_rec_span(x, curve, side[j], &cl, &weighed, &rs, &cm) != 0 ||
            (weighed && j == 0 && !wa))
            return 0;
        ratio = cs_fmax(ratio, rs);
        cpmax = cs_fmax(cpmax, cm);
        if (x->poly) {
            /* a walk by the spans' polynomials: the knot by each side's */
            const cstep_poly *q = cs_poly_span(x, curve, side[j]);
            if (!q)
                return 0;
            double s = k - q->k0, v[4];
            for (int c = 0; c < 4; c++)
                v[c] = q->c[0][c] + s * (q->c[1][c] + s * (q->c[2][c] + s * q->c[3][c]));
            double r = 1.0;
            wk[j] = 1.0;
            if (q->weighed) {
                if (!(v[3] > 0.0))
                    return 0;
                r = 1.0 / v[3];
                wk[j] = v[3];
            }
            K[j] = vec3{v[0] * r, v[1] * r, v[2] * r};
        } else if (!(x->knot_n == 2 && x->knot_t == k && x->knot_sp[j] == sp)) {
            nurbs_cp d[NURBS_MAX_ORDER];
            int rc = nurbs_rec_curve_eval(db_store(), curve->entity, k, sp, 0, d);
            if (rc != 0) {
                x->knot_n = 0;
                return 0;
            }
            if (j == 0) {
                x->knot_n = 1;
                x->knot_t = k;
            } else {
                x->knot_n = x->knot_n >= 1 && x->knot_t == k ? 2 : 0;
            }
            x->knot_sp[j] = sp;
            x->knot_pt[j] = d[0];
        }
        if (!x->poly) {
            const nurbs_cp &d0 = x->knot_pt[j];
            K[j] = vec3{d0.x, d0.y, d0.z};
            wk[j] = weighed ? d0.w : 1.0;
        }
        if (weighed)
            for (int q = 0; q < 3; q++)
                ws[j][q] = j == 0 ? wa[q] : wb[q];
    }
    double h1 = k - ta, h2 = tb - k;
    vec3 e{B.x - P0.x, B.y - P0.y, B.z - P0.z};
    double e2 = e.x * e.x + e.y * e.y + e.z * e.z;
    /* room for the rounding of both passes, as for a step within one span */
    double scale = cs_len1(P0) + cs_len1(B) + std::fabs(h1) * cs_len1(D1) + h1 * h1 * cs_len1(D2) +
                   std::fabs(h2) * cs_len1(E1) + h2 * h2 * cs_len1(E2);
    double room = 1e-11 * (scale + 8.0 * cpmax) * ratio * ratio + 1e-9 * tol;
    if (!std::isfinite(room) || !(tol > 2.0 * room) || !(e2 >= 1e-15) ||
        !(e2 > room * room * 1e6))
        return 0;
    /* the end's side is built only when the start's keeps within */
    nurbs_cp b[4];
    cs_bezier_from(P0, D1, D2, ws[0], K[0], wk[0], h1, 0, b);
    if (!cs_bezier_within(b, P0, e, e2, tol - room))
        return 0;
    cs_bezier_from(B, E1, E2, ws[1], K[1], wk[1], -h2, 1, b);
    return cs_bezier_within(b, P0, e, e2, tol - room);
}

/* The exact distance of a walk's step from ta to tb across one knot (the
** start's span by the walk's direction), with room for the rounding of
** both spans' evaluations added; a bound in its place where that keeps
** under accept. -1 where the step does not cross exactly one knot or the
** solution does not apply. */
static int cs_poly_across(cs_rec_ctx *x, curve_obj *curve, uint32_t direction, double ta,
                          double tb, double *dev, double accept);

/* The larger of the sizes of the spans qa and qb: the points' in *cpmax,
** the weights' spread in *ratio. */
static inline void cs_poly_sizes(const cstep_poly &qa, const cstep_poly &qb, double *cpmax,
                                 double *ratio)
{
    *ratio = cs_fmax(cs_fmax(1.0, qa.ratio), qb.ratio);
    *cpmax = cs_fmax(cs_fmax(0.0, qa.cpmax), qb.cpmax);
}

/* cs_poly_across on the spans' polynomials and sizes, known; na, when
** given, holds qa's Taylor terms at ta. */
static int cs_poly_across_on(const cstep_poly &qa, const cstep_poly &qb, double ta, double tb,
                             double cpmax, double ratio, double *dev, double accept,
                             const double (*na)[4] = nullptr)
{
    double d = 0.0;
    vec3 A, B;
    if (cs_across_dev(qa, qb, ta, tb, &d, &A, &B, accept, 8.0 * cpmax, ratio * ratio, na) != 0)
        return -1;
    double room = 1e-11 * (cs_len1(A) + cs_len1(B) + 8.0 * cpmax) * ratio * ratio;
    if (!std::isfinite(room) || !(d + room < 1e300))
        return -1;
    *dev = d + room;
    return 0;
}

static int cs_poly_across(cs_rec_ctx *x, curve_obj *curve, uint32_t direction, double ta,
                          double tb, double *dev, double accept)
{
    const cstep_poly *q = cs_poly_from(x, curve, direction, ta);
    if (!q)
        return -1;
    /* (making the other side's may take this one's slot) */
    const cstep_poly qa = *q;
    const cstep_poly *qb = cs_poly_at(x, curve, tb);
    if (!qb)
        return -1;
    double cpmax, ratio;
    cs_poly_sizes(qa, *qb, &cpmax, &ratio);
    return cs_poly_across_on(qa, *qb, ta, tb, cpmax, ratio, dev, accept);
}

/* curve_step_cross read here for a curve without extension: the span's
** ends as curve_span_bounds gives them for the trimmed range, where its
** search, two reads and two range lookups cost as much as the rest of a
** step's bookkeeping. Anything else is asked of it. */
static inline int cs_step_cross(curve_obj *curve, double t, double t_new, double *in, double *out,
                                const uint32_t *held = nullptr)
{
    uint32_t m = curve->span_mt;
    double r[2];
    if (curve->ext || !curve->spans || m < 2)
        return curve_step_cross(curve, t, t_new, in, out);
    /* a stored record's range read here, as curve_param_range reads it */
    if (curve->kind == CURVE_NURBS_REC) {
        r[0] = curve->nrec.t0;
        r[1] = curve->nrec.t1;
    } else if (curve_param_range(curve, r) != 0) {
        return curve_step_cross(curve, t, t_new, in, out);
    }
    /* the span held (in the whole table) where it holds t, as the search's
    ** first test would take it; else the search */
    uint32_t i = held ? *held - curve->span_f : 0;
    if (!(held && *held >= curve->span_f && m > 2 && i < m - 2 &&
          curve->spans[*held].knot <= t && t < curve->spans[*held + 1].knot))
        curve_find_span_fast(curve, t, 0, &i);
    /* as curve_span_param for i and i + 1, both below m */
    auto end = [&](uint32_t j) {
        double v = curve->spans[j + curve->span_f].knot;
        v = v < r[0] ? r[0] : v;
        v = v > r[1] ? r[1] : v;
        if (j == 0 && r[0] < v)
            v = r[0];
        if (j == m - 1 && r[1] > v)
            v = r[1];
        return v;
    };
    /* and the crossing as curve_step_cross gives it from those ends */
    int rc = curve_cross_ends(end(i), end(i + 1), t_new, in, out);
    if (rc == CSTEP_NO_KNOT)
        return rc;
    return curve_clamp_in(r, out) ? CSTEP_AT_END : rc;
}

/* The factor a step whose chord measured dev over tol is shortened by, at
** its it-th shortening; where the deviation does not fall with the step (a
** corner inside it) the step is halved. */
static inline double cs_shrink(int it, double tol, double dev)
{
    return it < 11 ? cs_fmax(0.25, 0.9 * std::sqrt(tol / dev)) : 0.5;
}

/* A step of a walk by the spans' polynomials whose way to its span's end
** keeps within tol: the knot's level decides, by the same rule as the
** curve's, whether it passes; passing, the step beyond takes the length
** the curvature there gives, less the way to the knot, and is shortened
** until its chord, measured exactly on both sides' cubics, keeps within.
** 1 with the step's end, knot code and level; 0 where anything else
** (a break, an end of the range, a second knot, a chord the solution does
** not measure) leaves the step to the general proposal. */
static int cs_poly_cross(cs_rec_ctx *x, curve_obj *curve, double tol, uint32_t direction,
                         uint32_t mode, double t, double *t_next_out, int *code_out,
                         int *level_out)
{
    const cstep_poly *q = cs_poly_from(x, curve, direction, t);
    if (!q)
        return 0;
    const int back = direction != 0;
    /* (making the span beyond may take q's slot: the curve's kept copy is
    ** read where it keeps one, else q copied) */
    cstep_poly q_own;
    const cstep_poly *qk = cs_poly_made(curve, q->span);
    if (!qk) {
        q_own = *q;
        qk = &q_own;
    }
    const cstep_poly &qa = *qk;
    const double k = back ? qa.k0 : qa.k1;
    double t_in = 0.0, t_out = 0.0;
    int code = cs_step_cross(curve, t, k + (k - t), &t_in, &t_out, &qa.span);
    if (code != (back ? CSTEP_KNOT_BELOW : CSTEP_KNOT_ABOVE) || !(back ? t_in > k : t_in < k) ||
        !(back ? t_out < k : t_out > k))
        return 0;
    const int requested = (mode & CSTEP_C2) ? 2 : 1;
    int level = requested;
    /* the span beyond the knot is the next one: taken without the search
    ** where it holds t_out (and qa t_in), as the search would find them */
    const uint32_t sb = back ? qa.span - 1 : qa.span + 1;
    const cstep_poly *qb = nullptr;
    if ((back ? qa.span > 0 : qa.span + 2 < curve->span_m) && qa.k0 <= t_in && t_in < qa.k1) {
        qb = cs_poly_span(x, curve, sb);
        if (qb && !(qb->k0 <= t_out && t_out < qb->k1))
            qb = nullptr;
    }
    cs_knot_rule *kr = nullptr;
    if (qb) {
        /* the answer kept for this end of qa where the crossing is the same */
        if (curve->span_poly && qa.span < curve->span_poly_n &&
            curve->span_poly[qa.span].span == qa.span)
            kr = &cs_rules_kept(curve)[2 * qa.span + (back ? 0 : 1)];
        if (kr && kr->order == requested && kr->tol == tol && kr->ta == t_in && kr->tb == t_out) {
            level = kr->level;
        } else {
            if (!cs_poly_continuity_on(x, qa, *qb, t_in, t_out, tol, requested, &level))
                return 0;
            if (kr)
                *kr = cs_knot_rule{tol, t_in, t_out, requested, level, 0, {0.0, 0.0, 0.0}, 0.0, 0.0};
        }
    } else if (!cs_poly_continuity(x, curve, t_in, t_out, tol, requested, &level)) {
        return 0;
    }
    if (!(level == 2 || (level == 1 && (mode & CSTEP_PASS_G1))))
        return 0;
    if (!qb)
        qb = cs_poly_at(x, curve, t_out);
    if (!qb || qb->span != sb)
        return 0;
    /* the point beyond the knot and the length from it, as the knot's kept
    ** rule has them: its evaluation and root wait on nothing of the step,
    ** yet cost as much as a try of the chord */
    vec3 P_out;
    double speed_out, L;
    if (kr && kr->beyond_set) {
        P_out = kr->P;
        speed_out = kr->speed;
        L = kr->L;
    } else {
        cstep_pt pt;
        if (!cs_poly_pt(x, curve, t_out, &pt, nullptr))
            return 0;
        /* aimed below tol: a chord the circle's length puts near tol mostly
        ** fails the pieces' closed-form bound and is solved, and a sixth of
        ** them exceed it and are measured again; 3.5% shorter, the steps
        ** after it make up the length (no more points on the bench's curves) */
        cs_sag_len_guess(pt.curvature, 0.93 * tol, &L);
        L = cs_fmax(L, tol);
        P_out = pt.P;
        speed_out = pt.speed;
        if (kr) {
            kr->beyond_set = 1;
            kr->P = P_out;
            kr->speed = speed_out;
            kr->L = L;
        }
    }
    double cpmax, ratio;
    cs_poly_sizes(qa, *qb, &cpmax, &ratio);
    const double far = back ? qb->k0 : qb->k1;
    /* the start, from its span's terms (the in-span try's where it made them) */
    double n_own[4][4];
    const double (*n)[4] = x->start_set ? x->start_n : nullptr;
    if (!n) {
        cs_poly_shift(qa, t, n_own);
        n = n_own;
    }
    double r = qa.weighed ? 1.0 / n[0][3] : 1.0;
    double base = cs_len(P_out.x - n[0][0] * r, P_out.y - n[0][1] * r, P_out.z - n[0][2] * r);
    double t_next;
    if (base > 0.0 && !(L > base)) {
        /* nothing left beyond the knot: the step ends at it */
        t_next = t_out;
    } else {
        double dt;
        cs_dt(L - base, speed_out, &dt);
        t_next = back ? t_out - dt : t_out + dt;
        code = CSTEP_NO_KNOT;
        level = requested;
        if (back ? !(t_next > far) : !(t_next < far))
            return 0;
    }
    const double sgn = back ? -1.0 : 1.0;
    for (int it = 0;; it++) {
        double limit = tol * (it == 0 ? 1.0 + 1e-9 : 0.98), dev = 0.0;
        /* (t_next stays on qb: beyond t_out, short of its far end) */
        if (cs_poly_across_on(qa, *qb, t, t_next, cpmax, ratio, &dev, limit - 2e-9 * tol, n) != 0)
            return 0;
        if (dev <= limit - 2e-9 * tol)
            break;
        t_next = t + (t_next - t) * cs_shrink(it, tol, dev);
        code = CSTEP_NO_KNOT;
        level = requested;
        if (!(sgn * (t_next - t_out) > 0.0))
            return 0;
    }
    *t_next_out = t_next;
    *code_out = code;
    *level_out = level;
    return 1;
}

/* The longer of the two spans at a knot, by its length along the curve
** (parameter length times speed at the knot), as the knot level measures
** them: an angle walk has no length tolerance, and judges the knot's gaps
** against this length times the world tolerance, so that it passes the
** same knots at every size. */
static double cs_knot_span_len(curve_obj *curve, double ta, double tb)
{
    const double t[2] = {ta, tb};
    double L = 0.0;
    for (int j = 0; j < 2; j++) {
        uint32_t i = 0;
        curve_find_span_fast(curve, t[j], 1, &i);
        double s, h;
        curve_span_length(curve, i, 1, &s, &h);
        double tj = t[j];
        vec3 D;
        curve_eval(curve, CURVE_Q_D1, &tj, &D);
        L = cs_fmax(L, cs_len(D.x, D.y, D.z) * std::fabs(h));
    }
    return L;
}

/* The step of a walk of one stored cubic whose spans' polynomials the
** walk's memo already reads, inside one span or across the knot it passes,
** without the proposal's set-up: most steps of such a walk are these. 1
** with the step's end; 0 where both were tried and neither applies; -1
** where they do not apply. Either way but 1 the proposal decides, told
** whether they were tried (a try leaves the memo as the proposal's own
** would). Inline in the walk: it runs every step. */
[[gnu::always_inline]] static inline int cs_propose_span(curve_obj *curve, double tol,
                                                         uint32_t direction, uint32_t mode,
                                                         double t, double *t_next_out,
                                                         cstep_span_memo *spans)
{
    /* the walk's mode and curve and the memo's curve stay as they are for
    ** the walk (a memo set for another curve is set again, which forgets
    ** this): once found to apply they are not asked again */
    if (spans->ready != curve) {
        if ((mode & CSTEP_ANGULAR) || (curve->flags & CURVE_OFFSET) || curve->ext ||
            !curve->spans || curve->kind != CURVE_NURBS_REC || spans->curve != curve ||
            spans->entity != curve->entity || spans->deg < 1 || spans->deg > 3)
            return -1;
        spans->ready = curve;
    }
    /* as cs_rec_ctx_init leaves it for the memo, less the start's span,
    ** which the steps solved on the spans' cubics do not read */
    cs_rec_ctx x;
    x.deg = spans->deg;
    x.rational = spans->rational;
    x.count = spans->count;
    x.ia_ok = 0;
    x.ia = 0;
    x.memo = spans;
    x.knot_n = 0;
    x.poly = 1;
    x.start_set = 0;
    if (cs_poly_step(&x, curve, tol, direction, t, t_next_out))
        return 1;
    int code = 0, level = 0;
    return cs_poly_cross(&x, curve, tol, direction, mode, t, t_next_out, &code, &level);
}

/* A walk of one stored curve of degree 3 or less (solo) evaluates it by
** its spans' polynomials, kept in spans; tried, when set, tells that
** cs_propose_span has tried the steps solved on them. */
static int cs_propose(curve_obj *curve, double tol, uint32_t direction, uint32_t mode, double t,
                      double *t_next_out, int *level_out, cstep_span_memo *spans, int solo = 0,
                      int tried = 0)
{
    const double t_start = t;
    double tol_c = tol;
    /* what the chord bounds read of the start, while its span is the one
    ** the curve found last */
    cs_rec_ctx rx;
    if (!(mode & CSTEP_ANGULAR))
        cs_rec_ctx_init(&rx, curve, t_start, spans, !solo);
    cs_rec_ctx *poly = !(mode & CSTEP_ANGULAR) && solo && spans && rx.deg >= 1 &&
                               curve->kind == CURVE_NURBS_REC && rx.memo == spans
                           ? &rx
                           : nullptr;
    if (poly)
        rx.poly = 1;
    if (poly && !tried) {
        /* inside one span the step is solved on its cubic */
        if (cs_poly_step(poly, curve, tol, direction, t, t_next_out)) {
            if (level_out)
                *level_out = (mode & CSTEP_C2) ? 2 : 1;
            return CSTEP_NO_KNOT;
        }
        /* and across a knot it passes, on both spans' cubics */
        int code = 0, level = 0;
        if (cs_poly_cross(poly, curve, tol, direction, mode, t, t_next_out, &code, &level)) {
            if (level_out)
                *level_out = level;
            return code;
        }
    }
    /* the start's span, which the steps solved on the spans' cubics do not
    ** read, found for the bounds below */
    if (solo && !(mode & CSTEP_ANGULAR) && rx.deg >= 0)
        rx.ia_ok = curve_find_span_fast(curve, t_start, 1, &rx.ia) == 0;
    cstep_pt pt;
    /* a stored record's weight sum at the start, as its evaluation kept it */
    double w_start[3];
    int w_kept = 0;
    if (poly && cs_poly_pt(poly, curve, t, &pt, w_start)) {
        w_kept = 1;
    } else {
        cs_eval_pt(curve, t, &pt);
        const curve_cache *c0 = curve->cache;
        w_kept = curve->kind == CURVE_NURBS_REC && c0 && c0->t == t && c0->key_flags == 0 &&
                 (c0->valid[CURVE_Q_POINT] & 1) && !curve->ext && !(curve->flags & CURVE_OFFSET);
        if (w_kept)
            for (int k = 0; k < 3; k++)
                w_start[k] = c0->w[k];
    }
    const vec3 p_start = pt.P, d1_start = pt.D1, d2_start = pt.D2;
    double t_next;
    cs_len_memo memo{0.0, 0.0, 0.0, 0, 0};
    cs_propose_len(curve, tol, direction, mode, &pt, t, nullptr, &t_next, 0.0, nullptr, &memo, poly);
    int requested = (mode & CSTEP_C2) ? 2 : 1;
    int level = requested;
    int code = CSTEP_NO_KNOT;
    int decided = 0;
    double base = 0.0;      /* length already covered when a knot was passed */
    double t_out = t_next;
    for (;;) {
        level = requested;
        double t_in = 0.0;
        code = cs_step_cross(curve, t, t_next, &t_in, &t_out);
        if (code != CSTEP_KNOT_BELOW && code != CSTEP_KNOT_ABOVE)
            break;
        double tb = t_in;
        int r = cs_propose_len(curve, tol, direction, mode, &pt, t, &tb, &t_next, 0.0,
                               nullptr, &memo, poly);
        if (r == 1) {
            code = CSTEP_NO_KNOT;
            break;
        }
        if (mode & CSTEP_ANGULAR)
            tol_c = tol_world * cs_knot_span_len(curve, t_in, t_out);
        if (!poly || !cs_poly_continuity(poly, curve, t_in, t_out, tol_c, requested, &level))
            curve_continuity(curve, t_in, t_out, tol_c, requested, &level);
        if (level == -1 || level == 0) {
            if (mode & CSTEP_CROSS_BREAKS) {
                t_next = t_out;
            } else if (std::fabs(t_in - t) < 1e-8) {
                t_next = t_out;
                code = CSTEP_NO_KNOT;
            } else {
                t_next = t_in;
            }
            decided = 1;
            break;
        }
        if (level == 1 && !(mode & CSTEP_PASS_G1)) {
            t_next = t_out;
            decided = 1;
            break;
        }
        if (level == 2 || level == 1) {
            /* a knot passed must move the start beyond it: one that does
            ** not (an end of the range) ends the step there */
            if (!(direction == 0 ? t_out > t : t_out < t)) {
                t_next = t_out;
                code = CSTEP_AT_END;
                decided = 1;
                break;
            }
            t = t_out;
            if (!poly || !cs_poly_pt(poly, curve, t, &pt, nullptr))
                cs_eval_pt(curve, t, &pt);
            /* the chord's way to the knot is part of the step: counted, the
            ** step beyond the knot rarely needs shortening by the chord test */
            if (!(mode & CSTEP_ANGULAR))
                base = cs_len(pt.P.x - p_start.x, pt.P.y - p_start.y, pt.P.z - p_start.z);
            double run = 0.0;
            cs_propose_len(curve, tol, direction, mode, &pt, t, nullptr, &t_next, base,
                           &run, &memo, poly);
            /* nothing left beyond the knot: the step ends at it */
            if (base > 0.0 && !(run > base)) {
                t_next = t_out;
                decided = 1;
                break;
            }
            continue;
        }
        break;
    }
    if (code == CSTEP_AT_END)
        t_next = t_out;
    if (!decided) {
        double tb = t_next;
        cs_propose_len(curve, tol, direction, mode, &pt, t, &tb, &t_next, base, nullptr, &memo,
                       poly);
    }
    /* The length rule takes the curvature at the ends of a step and of the
    ** circle through them; where the curvature peaks inside the step, or
    ** the speed changes along it, the chord can stray beyond the tolerance.
    ** The chord is measured and the step shortened until it keeps within. */
    if (!(mode & CSTEP_ANGULAR) && std::fabs(t_next - t_start) > 1e-8) {
        for (int it = 0;; it++) {
            /* a step that had to be shortened lies where the deviation is
            ** hard to sample (a sharp turn): it keeps a margin */
            double limit = tol * (it == 0 ? 1.0 + 1e-9 : 0.98);
            vec3 B;
            double tb = t_next;
            /* the end's derivatives and weight sum where known: for each
            ** bound as its cached evaluation held them */
            cstep_pt eb;
            double wb[3];
            const vec3 *E1 = nullptr, *E2 = nullptr;
            const double *wb_in = nullptr, *wb_across = nullptr;
            if (poly && cs_poly_pt(poly, curve, tb, &eb, wb)) {
                B = eb.P;
                E1 = &eb.D1;
                E2 = &eb.D2;
                wb_in = wb_across = wb;
            } else if (curve->kind == CURVE_ON_SURF) {
                /* an iso-line's point alone: nothing below reads its cache */
                curve_eval_point(curve, tb, &B);
            } else if ((curve->kind == CURVE_NURBS_REC || curve->kind == CURVE_MEM_NURBS) &&
                       !curve->ext && !(curve->flags & CURVE_OFFSET)) {
                /* a NURBS curve's point comes with both derivatives (the next
                ** start's), keyed and kept as the cached evaluation keeps them */
                vec3 F1, F2;
                curve_eval_d2(curve, tb, &B, &F1, &F2);
            } else {
                curve_eval(curve, CURVE_Q_POINT, &tb, &B);
            }
            if (!E1) {
                const curve_cache *c = curve->cache;
                if (c && c->t == tb && c->key_flags == 0) {
                    if (c->valid[CURVE_Q_POINT] & 1)
                        wb_in = c->w;
                    if (c->valid[CURVE_Q_D1] & c->valid[CURVE_Q_D2] & 1) {
                        E1 = &c->base[CURVE_Q_D1];
                        E2 = &c->base[CURVE_Q_D2];
                        wb_across = c->w;
                    }
                }
            }
            /* across one knot of a walk by the spans' polynomials: measured
            ** exactly on both sides' cubics */
            double dev = -1.0;
            if (poly && E1 == &eb.D1 &&
                cs_poly_across(poly, curve, direction, t_start, t_next, &dev,
                               limit - 2e-9 * tol) == 0 &&
                dev <= limit - 2e-9 * tol)
                break;
            uint32_t ib = 0;
            if (dev < 0.0 && rx.deg >= 0 && rx.ia_ok &&
                curve_find_span_fast(curve, t_next, 1, &ib) == 0 &&
                (cs_chord_surely_within(&rx, curve, ib, t_start, t_next, p_start, d1_start,
                                        d2_start, w_kept ? w_start : nullptr, wb_in, B, limit) ||
                 cs_chord_across_within(&rx, curve, ib, t_start, t_next, p_start, d1_start,
                                        d2_start, w_kept ? w_start : nullptr, E1, E2,
                                        wb_across, B, limit)))
                break;
            if (dev < 0.0) {
                dev = cstep_chord_dev(curve, t_start, t_next, p_start, B);
                if (dev <= limit)
                    break;
            }
            /* only a measured chord is kept */
            t_next = t_start + (t_next - t_start) * cs_shrink(it, tol, dev);
            code = CSTEP_NO_KNOT;
            if (!(std::fabs(t_next - t_start) > 1e-8))
                break;
        }
    }
    *t_next_out = t_next;
    if (level_out)
        *level_out = (code == CSTEP_NO_KNOT || code == CSTEP_AT_END) ? requested : level;
    return code;
}

int cstep_propose(curve_obj *curve, double tol, uint32_t direction, uint32_t mode, double t,
                  double *t_next_out, int *level_out)
{
    return cs_propose(curve, tol, direction, mode, t, t_next_out, level_out, nullptr);
}

double curve_step_length(curve_obj *curve, double t, double t2)
{
    vec3 D;
    curve_eval(curve, CURVE_Q_D1, &t, &D);
    return v3_len(&D) * std::fabs(t2 - t);
}

int cstep_propose_arclen(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                         double t, double *t_next_out, int *level_out, double *len_out)
{
    int code = cstep_propose(curve, tol, direction, mode, t, t_next_out, level_out);
    if (len_out)
        *len_out = curve_step_length(curve, t, *t_next_out);
    return code;
}

/* ---- walks ---- */

int cstep_begin_n(curve_obj **curves, int count, double tol, uint32_t direction, uint32_t mode,
                  const double *range, cstep_walk *walk)
{
    if (count < 1)
        return -1;
    double r[2];
    curve_param_range(curves[0], r);
    walk->t0 = r[0];
    walk->t1 = r[1];
    if (range) {
        double a = std::fmin(range[0], range[1]), b = std::fmax(range[0], range[1]);
        curve_clamp_to_range(&a, r[0], r[1]);
        curve_clamp_to_range(&b, r[0], r[1]);
        walk->t0 = a;
        walk->t1 = b;
    }
    walk->direction = direction;
    walk->mode = mode;
    walk->tol = tol;
    /* every non-zero direction walks backwards, here as in the proposals */
    walk->t = direction ? walk->t1 : walk->t0;
    walk->state = 1;
    walk->spans.curve = nullptr;
    walk->spans.n = walk->spans.next = 0;
    walk->spans.step_h = walk->spans.step_ih = walk->spans.step_islope = 0.0;
    walk->spans.step_trend = walk->spans.step_trend2 = walk->spans.step_itrend2 = 0.0;
    walk->spans.ready = nullptr;
    return 0;
}

/* The least step of a walk, as a share of the span it lies in: a walk takes
** at most this many steps a span, besides the knots it stops at or passes,
** whatever the curve's parameter range or size. A step shorter than that
** (a point that barely moves, a turn sharper than the tolerance can follow,
** a parameter so large that a step is lost in its rounding) is lengthened
** to it, never up to the span's end, where the proposals stop and pass. */
constexpr double CS_SPAN_SHARE = 1.0 / (1 << 20);

static double cs_step_floor(curve_obj **curves, int count, int back, double t, double best)
{
    double least = 0.0, limit = back ? -HUGE_VAL : HUGE_VAL;
    for (int i = 0; i < count; i++) {
        double a, b;
        if (!curves[i]->spans || curves[i]->span_mt < 2 ||
            curve_span_bounds(curves[i], t, 0, &a, &b) != 0 || !(b > a))
            return best;
        if (back && !(a < t) && curve_span_bounds(curves[i], a - curve_span_snap(a), 0, &a, &b) != 0)
            return best;
        double edge = back ? a + curve_span_snap(a) : b - curve_span_snap(b);
        if (!(back ? edge < t : edge > t))
            return best;        /* at a knot: the proposal passes or stops there */
        least = cs_fmax(least, CS_SPAN_SHARE * (b - a));
        limit = back ? cs_fmax(limit, edge) : cs_fmin(limit, edge);
    }
    least = cs_fmax(least, curve_span_snap(t));
    double step = back ? t - best : best - t;
    if (step >= least || !(back ? best > limit : best < limit))
        return best;
    return back ? cs_fmax(t - least, limit) : cs_fmin(t + least, limit);
}

int cstep_next_n(curve_obj **curves, int count, cstep_walk *walk, vec3 *point_out,
                 double *t_out)
{
    if (count < 1)
        return -1;
    int back = walk->direction != 0;
    switch (walk->state) {
    case 1: walk->state = 2; break;
    case 2: {
        double best = back ? walk->t0 : walk->t1;
        for (int i = 0; i < count; i++) {
            double tc;
            int rc = count == 1 ? cs_propose_span(curves[i], walk->tol, walk->direction,
                                                  walk->mode, walk->t, &tc, &walk->spans)
                                : -1;
            if (rc != 1)
                cs_propose(curves[i], walk->tol, walk->direction, walk->mode, walk->t, &tc,
                           nullptr, &walk->spans, count == 1, rc == 0);
            /* the nearer proposal; ties and NaNs as fmax / fmin decide them */
            if (back)
                best = tc > best ? tc : tc < best ? best : std::fmax(best, tc);
            else
                best = tc < best ? tc : tc > best ? best : std::fmin(best, tc);
        }
        best = cs_step_floor(curves, count, back, walk->t, best);
        walk->t = best;
        /* at or beyond an end of the range, as curve_clamp_to_range finds it */
        if (best >= walk->t1 || best <= walk->t0) {
            walk->state = 3;
            walk->t = back ? walk->t0 : walk->t1;
        }
        break;
    }
    case 3: walk->state = 0; return -1;
    default: return -1;
    }
    if (point_out) {
        double t = walk->t;
        curve_eval(curves[0], CURVE_Q_POINT, &t, point_out);
    }
    if (t_out)
        *t_out = walk->t;
    return 0;
}

int cstep_end_n(curve_obj **, int, cstep_walk *walk)
{
    walk->state = 0;
    return 0;
}

int cstep_begin(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                const double *range, cstep_walk *walk)
{
    return cstep_begin_n(&curve, 1, tol, direction, mode, range, walk);
}

int cstep_next(curve_obj *curve, cstep_walk *walk, vec3 *point_out, double *t_out)
{
    return cstep_next_n(&curve, 1, walk, point_out, t_out);
}

int cstep_end(curve_obj *curve, cstep_walk *walk) { return cstep_end_n(&curve, 1, walk); }
