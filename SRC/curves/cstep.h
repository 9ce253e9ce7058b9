/*
** cstep.h -- stepping along a curve object.
** A walk steps along one curve, or several curves sharing one parameter,
** in steps whose chord stays within a tolerance of the curve (or turns by
** at most an angle), stopping at or passing knots by the curve's
** continuity there. Span sampling walks a curve span by span with a fixed
** number of samples per span and reports where a span boundary is smooth
** and where it breaks; the display builders and the exports sample curves
** this way.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;
struct surf_obj;

/* A span of a stored cubic as polynomials in s = t - k0: x, y, z and the
** weight sum w of its homogeneous points, s^0 to s^3 (w is 1 on a span
** whose weights are all 1). */
struct cstep_poly {
    uint32_t span;          /* in the whole table */
    int      weighed;
    double   k0, k1;
    double   c[4][4];       /* [power][x, y, z, w] */
    double   cpmax, ratio;  /* its largest control point (|x| + |y| + |z|) and
                            ** its weights' spread, as the chord bounds read them */
};

/* The polynomials of a span (in the whole table) of a stored curve of
** degree 3 or less, from its control points and knots. 0, or -1 for
** another curve, an empty span or terms not finite. */
int cstep_span_poly(curve_obj *curve, uint32_t span, cstep_poly *out);

/* A point of a walk's curve with both derivatives, the weight sum and its
** derivatives, the speed and the curvature. */
struct cstep_ev {
    double t;
    vec3   P, D1, D2;
    double w[3];
    double speed, curvature;
};

/* What the chord bounds of a walk's steps read of its stored curve: its
** degree and, for the last two spans asked about, the size of their control
** points and the spread of their weights. A walk of one stored cubic also
** keeps the polynomials of the last two spans it evaluated in and its last
** evaluation. Kept from step to step; the curve is not edited during a
** walk. */
struct cstep_span_memo {
    const curve_obj *curve;     /* null when empty */
    uint32_t entity;
    int      deg, rational;
    uint32_t count;
    uint32_t n, next;           /* spans held, slot to fill next */
    uint32_t span[2];
    int      weighed[2];
    double   ratio[2], cpmax[2];
    uint32_t npoly, poly_next;
    cstep_poly poly[2];
    int      last_set;
    cstep_ev last;
    double   step_h;          /* the last step solved on a span: the length
                               ** that would have put its distance at the aim */
    double   step_ih;         /* 1 / step_h */
    double   step_islope;     /* 1 / the slope of log distance / 2 against log length */
    double   step_trend;      /* that length over the one before when both were
                               ** solved on spans in a row; -1 the first, 0 none */
    double   step_trend2;     /* the trend as the last solved step found it */
    double   step_itrend2;    /* 1 / step_trend2, 0 where that is 0 */
    const curve_obj *ready;   /* the curve this walk steps by its spans'
                               ** polynomials, once found so; null before */
};

/* State of a walk; the caller owns it. */
struct cstep_walk {
    uint32_t state;         /* 1 start pending, 2 stepping, 3 end given, 0 finished */
    double   t;
    double   t0, t1;        /* walk range, t0 <= t1 */
    uint32_t direction;     /* 0 towards t1, any other value towards t0 */
    uint32_t mode;          /* CSTEP_MODE */
    double   tol;           /* chord tolerance, or a turning angle with CSTEP_ANGULAR */
    cstep_span_memo spans;  /* set by cstep_begin_n */
};

enum CSTEP_MODE : uint32_t {
    CSTEP_C2 = 1,           /* knots tested up to the second derivative */
    CSTEP_CROSS_BREAKS = 2, /* step just across gaps and corners */
    CSTEP_PASS_G1 = 4,      /* pass tangent-continuous knots */
    CSTEP_ANGULAR = 8,      /* tol is a turning angle */
};

/* Knot codes of cstep_propose. */
enum CSTEP_KNOT : int {
    CSTEP_NO_KNOT = 0,
    CSTEP_KNOT_BELOW = 1,
    CSTEP_KNOT_ABOVE = 2,
    CSTEP_AT_END = 4,
};

/* An evaluated point of a curve. */
struct cstep_pt {
    double t;
    vec3   P, D1, D2;
    double speed;
    double curvature;
};

int cstep_begin_n(curve_obj **curves, int count, double tol, uint32_t direction, uint32_t mode,
                  const double *range, cstep_walk *walk);
int cstep_next_n(curve_obj **curves, int count, cstep_walk *walk, vec3 *point_out,
                 double *t_out);
int cstep_end_n(curve_obj **curves, int count, cstep_walk *walk);
int cstep_begin(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                const double *range, cstep_walk *walk);
int cstep_next(curve_obj *curve, cstep_walk *walk, vec3 *point_out, double *t_out);
int cstep_end(curve_obj *curve, cstep_walk *walk);

int    cstep_propose(curve_obj *curve, double tol, uint32_t direction, uint32_t mode, double t,
                     double *t_next_out, int *level_out);
int    cstep_propose_arclen(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                            double t, double *t_next_out, int *level_out, double *len_out);
double curve_step_length(curve_obj *curve, double t, double t2);

/* Building blocks. */
void   cstep_eval_pt(curve_obj *curve, double t, cstep_pt *pt);
int    cstep_propose_len(curve_obj *curve, double tol, uint32_t direction, uint32_t mode,
                         cstep_pt *pt, double t, const double *bound, double *t_next_out,
                         double base, double *len_out);
/* The largest distance from its chord of the step from t to t + h (h below
** 0 backwards) on a span's polynomials, solved on them. 0, or -1 where the
** chord is too short to tell or the foot of a point may leave it. */
int    cstep_poly_chord_dev(const cstep_poly *q, double t, double h, double *dev_out);
/* A bound above that distance in closed form, as a walk's steps inside a
** span are taken by: 0, or -1 where it does not apply (the foot of a point
** may leave the chord, or the bend changes too much along the step). */
int    cstep_poly_chord_bound(const cstep_poly *q, double t, double h, double *bound_out);
/* The same for a step from ta on the span qa to tb on the next span qb
** (either way), across their shared knot. */
int    cstep_poly_across_dev(const cstep_poly *qa, const cstep_poly *qb, double ta, double tb,
                             double *dev_out);
double cstep_chord_curvature(const vec3 *P0, const vec3 *T0, const vec3 *P1, const vec3 *T1);
void   cstep_sag_len(double k, double tol, double *out);
void   cstep_angle_len(double k, double tol, double *out);
void   cstep_dt(double len, double speed, double *out);

/* State of span sampling; the caller owns it. */
struct cstep_span {
    uint32_t state;
    uint32_t n;             /* span boundaries of the trimmed range */
    uint32_t i;             /* current boundary */
    uint32_t k;             /* samples per span */
    uint32_t m;             /* samples of the current span */
    uint32_t j;             /* current sample in the span */
    double   dt;
    double   t;
    uint32_t degree;
    double   tan_scale;
    double   step_len;
};

/* Sample kinds of cstep_span_next. */
enum CSTEP_KIND : int {
    CSTEP_NONE = 0,
    CSTEP_FIRST = 1,
    CSTEP_INNER = 2,
    CSTEP_SMOOTH = 3,
    CSTEP_AFTER_BREAK = 4,
    CSTEP_BREAK = 5,        /* flag 0x20 */
    CSTEP_END = 6,          /* flag 0x20 */
    CSTEP_DONE = 7,
};

constexpr uint32_t CSTEP_SPAN_END = 0x20;

int cstep_span_begin(cstep_span *st, curve_obj *curve, uint32_t k);
int cstep_span_next(cstep_span *st, curve_obj *curve, uint32_t *flags_out, double *t_out,
                    vec3 *point_out, vec3 *tangent_out, double *steplen_out);
int cstep_span_end(cstep_span *st);

/* A parameter pair (u, v): selector 1 is the first, any other the second. */
int  cstep_pick_param(const double pair[2], int selector, double *out);
int  cstep_put_param(double pair[2], int selector, double value);
void param_pair_sort(double pair[2]);      /* ascending */

/* The arc length of the longest iso-curve of direction dir (1 along u, 2
** along v) over the parameter box rect (u, v of one corner, u, v of the
** other), iso-curves taken at the turning-angle samples across. 0. */
int surf_iso_max_len(surf_obj *surf, const double rect[4], int dir, double *out);
