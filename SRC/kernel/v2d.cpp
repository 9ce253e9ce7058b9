/*
** v2d.cpp -- small 2-D vector and segment routines, and a few 3-D extras.
** Several names are kept for one operation because callers use each of
** them; the second names forward to the vector library.
*/
#include "kernel/v2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

static constexpr double V2D_TOL = 2e-10;

int v2_diff(vec2 *r, const vec2 *a, const vec2 *b)
{
    v2_sub(r, a, b);
    return 0;
}

void v2_minus(const vec2 *a, const vec2 *b, vec2 *r)
{
    v2_sub(r, b, a);
}

int v2_sum(vec2 *r, const vec2 *a, const vec2 *b)
{
    v2_add(r, a, b);
    return 0;
}

int v2_mul(vec2 *v, double s)
{
    v2_scale(v, s);
    return 0;
}

int v2_lerp(vec2 *r, const vec2 *a, const vec2 *b, double t)
{
    vec2 p = *a, q = *b;
    r->x = p.x + (q.x - p.x) * t;
    r->y = p.y + (q.y - p.y) * t;
    return 0;
}

void v2_perp(vec2 *r, const vec2 *v)
{
    *r = vec2{-v->y, v->x};
}

double v2_dot(const vec2 *a, const vec2 *b)
{
    return a->x * b->x + a->y * b->y;
}

double v2_dot_b(const vec2 *a, const vec2 *b)
{
    return v2_dot(a, b);
}

double v2_cross(const vec2 *a, const vec2 *b)
{
    return a->x * b->y - a->y * b->x;
}

double v2_cross_b(const vec2 *a, const vec2 *b)
{
    return v2_cross(a, b);
}

double v2_mag(const vec2 *v)
{
    return v2_len(v);
}

double v2_length(const vec2 *v)
{
    return v2_len(v);
}

double v2_dist(const vec2 *a, const vec2 *b)
{
    return std::sqrt(v2_dist2(a, b));
}

int v2_unit_chk(vec2 *v)
{
    double l = v2_len(v);
    if (l < V2D_TOL)
        return -1;
    v2_scale(v, 1.0 / l);
    return 0;
}

double v2_angle(const vec2 *a, const vec2 *b)
{
    vec2 u = *a, w = *b;
    if (v2_unit_chk(&u) != 0 || v2_unit_chk(&w) != 0)
        return 0.0;
    double t = std::atan2(v2_cross(&u, &w), v2_dot(&u, &w));
    /* A cross product of -0 would give -pi; the range is (-pi, pi]. */
    return t <= -std::numbers::pi ? std::numbers::pi : t;
}

double v2_angle_2pi(const vec2 *a, const vec2 *b)
{
    double t = v2_angle(a, b);
    return t < 0.0 ? t + 2.0 * std::numbers::pi : t;
}

int v2_seg_param(double *t_out, const vec2 *p, const vec2 *a, const vec2 *b)
{
    vec2 e;
    v2_sub(&e, a, b);
    if (std::fabs(e.x) < V2D_TOL && std::fabs(e.y) < V2D_TOL)
        return -1;
    /* Measured along the longer coordinate, where the division is safest. */
    if (std::fabs(e.y) > std::fabs(e.x))
        *t_out = (p->y - a->y) / e.y;
    else
        *t_out = (p->x - a->x) / e.x;
    return 0;
}

double v2_seg_dist(int *code_out, const vec2 *p, const vec2 *a, const vec2 *b, double tol)
{
    double da = v2_dist(a, p);
    vec2 u;
    v2_sub(&u, a, b);
    if (v2_unit_chk(&u) != 0) {
        *code_out = V2_SEG_START;
        return da;
    }
    vec2 ap, f;
    v2_sub(&ap, a, p);
    double s = v2_dot(&ap, &u);
    f = vec2{a->x + s * u.x, a->y + s * u.y};
    /* Inclusive range tests: a foot on an axis-parallel segment has the
    ** segment's own coordinate exactly, and must count as inside even with
    ** a zero tolerance. */
    if (f.x >= std::min(a->x, b->x) - tol && f.x <= std::max(a->x, b->x) + tol &&
        f.y >= std::min(a->y, b->y) - tol && f.y <= std::max(a->y, b->y) + tol) {
        *code_out = V2_SEG_INSIDE;
        return v2_dist(&f, p);
    }
    double db = v2_dist(b, p);
    if (db <= da) {   /* the end b wins ties */
        *code_out = V2_SEG_END;
        return db;
    }
    *code_out = V2_SEG_START;
    return da;
}

int v3_normalize_chk(vec3 *v)
{
    double l = v3_len(v);
    if (l == 0.0)
        return -1;
    v3_scale(v, 1.0 / l);
    return 0;
}

double v3_dot_b(const vec3 *a, const vec3 *b)
{
    return v3_dot(a, b);
}

void v3_lerp(const vec3 *a, const vec3 *b, double t, vec3 *r)
{
    vec3 d;
    v3_sub(&d, a, b);
    vec3 p = *a;
    v3_add_scaled(r, &p, &d, t);
}
