/*
** v2d.h -- small 2-D vector and segment routines, and a few 3-D extras.
** Used in the inner loops of region, scan and triangulation code; they use
** their own zero tolerance 2e-10, finer than the vector library's 1e-8,
** because they work on parameter-space coordinates.
*/
#pragma once
#include "kernel/vec.h"

int    v2_diff(vec2 *r, const vec2 *a, const vec2 *b);    /* b - a; 0 */
void   v2_minus(const vec2 *a, const vec2 *b, vec2 *r);   /* a - b (result last) */
int    v2_sum(vec2 *r, const vec2 *a, const vec2 *b);     /* 0 */
int    v2_mul(vec2 *v, double s);                         /* 0 */
int    v2_lerp(vec2 *r, const vec2 *a, const vec2 *b, double t);   /* 0 */
void   v2_perp(vec2 *r, const vec2 *v);                   /* turned by +90 degrees */
double v2_dot(const vec2 *a, const vec2 *b);
double v2_dot_b(const vec2 *a, const vec2 *b);
double v2_cross(const vec2 *a, const vec2 *b);
double v2_cross_b(const vec2 *a, const vec2 *b);
double v2_mag(const vec2 *v);
double v2_length(const vec2 *v);
double v2_dist(const vec2 *a, const vec2 *b);
int    v2_unit_chk(vec2 *v);                              /* 0, -1 too short */
double v2_angle(const vec2 *a, const vec2 *b);            /* (-pi, pi] */
double v2_angle_2pi(const vec2 *a, const vec2 *b);        /* [0, 2pi) */
int    v2_seg_param(double *t_out, const vec2 *p, const vec2 *a, const vec2 *b);   /* 0, -1 */

/* Class of the nearest point of a segment, written by v2_seg_dist. */
enum V2_SEG : int {
    V2_SEG_INSIDE = 1,   /* the foot of the perpendicular */
    V2_SEG_START = 2,    /* end a (also for a degenerate segment) */
    V2_SEG_END = 4,      /* end b */
};
double v2_seg_dist(int *code_out, const vec2 *p, const vec2 *a, const vec2 *b, double tol);

int    v3_normalize_chk(vec3 *v);    /* 0, -1 only for an exact zero vector */
double v3_dot_b(const vec3 *a, const vec3 *b);
void   v3_lerp(const vec3 *a, const vec3 *b, double t, vec3 *r);   /* result last */
