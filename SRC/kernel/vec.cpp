/*
** vec.cpp -- vector arithmetic on points and directions.
**
** Invariants:
**  1. Destination first; subtraction goes from the first point to the second.
**  2. Members that allow the destination to alias an operand read all
**     operands into locals before writing.
**  3. "Below a tolerance" is strictly less: a length of exactly 1e-8 counts.
*/
#include "kernel/vec.h"

#include <cmath>
#include <numbers>

#include "framework/safe.h"

static constexpr double V3_TOL2 = 1e-16;   /* squared lengths */
static constexpr float V3F_TOL = 1e-4f;    /* single-precision vectors */

/* ---- arithmetic and construction ---- */

void v3_copy(vec3 *dst, const vec3 *src)
{
    *dst = *src;
}

vec3 *v3_scale(vec3 *v, double s)
{
    v->x *= s;
    v->y *= s;
    v->z *= s;
    return v;
}

void v3f_scale(vec3f *v, float s)
{
    v->x *= s;
    v->y *= s;
    v->z *= s;
}

void v3_lincomb(vec3 *r, const vec3 *a, double s, const vec3 *b, double t)
{
    r->x = s * a->x + t * b->x;
    r->y = s * a->y + t * b->y;
    r->z = s * a->z + t * b->z;
}

void v3_axis(vec3 *v, int i)
{
    if (i < 0)
        i = 0;
    if (i > 2)
        i = 2;
    v->x = i == 0 ? 1.0 : 0.0;
    v->y = i == 1 ? 1.0 : 0.0;
    v->z = i == 2 ? 1.0 : 0.0;
}

void v3_polar(vec3 *r, double t)
{
    r->x = std::cos(t);
    r->y = std::sin(t);
    r->z = 0.0;
}

void v3_polar_deg(vec3 *r, double t)
{
    v3_polar(r, t * (std::numbers::pi / 180.0));
}

int v3_arbitrary_axis(vec3 *r, const vec3 *n)
{
    /* The 1/64 threshold is the exchange format's arbitrary-axis rule;
    ** files written elsewhere depend on the same choice of X axis. */
    static constexpr vec3 wy = {0.0, 1.0, 0.0};
    static constexpr vec3 wz = {0.0, 0.0, 1.0};
    const double lim = 1.0 / 64.0;
    if (std::fabs(n->x) < lim && std::fabs(n->y) < lim)
        v3_cross(r, &wy, n);
    else
        v3_cross(r, &wz, n);
    return v3_unit(r);
}

void v2_add(vec2 *r, const vec2 *a, const vec2 *b)
{
    r->x = a->x + b->x;
    r->y = a->y + b->y;
}

void v2_sub(vec2 *r, const vec2 *a, const vec2 *b)
{
    r->x = b->x - a->x;
    r->y = b->y - a->y;
}

void v2_scale(vec2 *v, double s)
{
    v->x *= s;
    v->y *= s;
}

/* ---- lengths and distances ---- */

double v3_cross_len(const vec3 *a, const vec3 *b)
{
    vec3 c;
    v3_cross(&c, a, b);
    return v3_len(&c);
}

double v3f_len(const vec3f *v)
{
    return std::sqrt((double)v->x * v->x + (double)v->y * v->y + (double)v->z * v->z);
}

double v2_len(const vec2 *v)
{
    return std::sqrt(v2_len2(v));
}

double v2_len2(const vec2 *v)
{
    return v->x * v->x + v->y * v->y;
}

double v3f_dist(const vec3f *a, const vec3f *b)
{
    vec3f d = {b->x - a->x, b->y - a->y, b->z - a->z};
    return v3f_len(&d);
}

double v2f_dist(const vec3f *a, const vec3f *b)
{
    double dx = (double)b->x - a->x, dy = (double)b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

double v2_dist2(const vec2 *a, const vec2 *b)
{
    vec2 d;
    v2_sub(&d, a, b);
    return v2_len2(&d);
}

/* ---- normalising ---- */

int v3f_unit(vec3f *v)
{
    float l = (float)v3f_len(v);
    if (l < V3F_TOL)
        return 0;
    v3f_scale(v, 1.0f / l);
    return 1;
}

int v3_unit_xy(vec3 *v)
{
    double l = std::sqrt(v->x * v->x + v->y * v->y);
    if (l < V3_TOL)
        return 0;
    v3_scale(v, 1.0 / l);   /* z too: the 3-D direction is kept */
    return 1;
}

void v2_normalize(vec2 *v)
{
    double l = v2_len(v);
    if (l < V3_TOL)
        return;
    v2_scale(v, 1.0 / l);
}

/* ---- angles and directions ---- */

double v3_angle(const vec3 *a, const vec3 *b)
{
    double ll = v3_len2(a) * v3_len2(b);
    if (ll < V3_TOL2)
        return 0.0;
    return safe_acos(v3_dot(a, b) / std::sqrt(ll));
}

double v3_sin_angle(const vec3 *a, const vec3 *b)
{
    double ll = v3_len2(a) * v3_len2(b);
    if (ll < V3_TOL2)
        return 0.0;
    return v3_cross_len(a, b) / std::sqrt(ll);
}

double v3_line_angle(const vec3 *a, const vec3 *b)
{
    double t = v3_angle(a, b);
    if (t > std::numbers::pi / 2.0)
        t = std::numbers::pi - t;
    return t;
}

double v3_angle_axis(const vec3 *a, const vec3 *b, const vec3 *n)
{
    double la = v3_len(a), lb = v3_len(b);
    if (la < V3_TOL || lb < V3_TOL)
        return 0.0;
    vec3 c;
    v3_cross(&c, a, b);
    double c_ = v3_dot(a, b) / (la * lb);
    double s_ = v3_len(&c) / (la * lb);
    if (v3_dot(&c, n) < 0.0)
        s_ = -s_;
    return std::atan2(s_, c_);
}

double v3_angle_axis_2pi(const vec3 *a, const vec3 *b, const vec3 *n)
{
    double t = v3_angle_axis(a, b, n);
    if (t < 0.0)
        t += 2.0 * std::numbers::pi;
    return t;
}

double v3_angle_ccw(const vec3 *a, const vec3 *b, double *cos_out, vec3 *cross_out,
                    double tol, int full_turn)
{
    double d = v3_dot(a, b);
    vec3 c;
    v3_cross(&c, a, b);
    double t = safe_acos(d);
    if (c.z < 0.0)
        t = 2.0 * std::numbers::pi - t;
    /* A closed sweep (end on its start) must read as a whole turn. */
    if (full_turn && c.z >= 0.0 && c.z < tol && d > 0.0)
        t = 2.0 * std::numbers::pi;
    if (cos_out)
        *cos_out = d;
    if (cross_out)
        *cross_out = c;
    return t;
}

int v3_dir_in_sweep(const vec3 *d, const vec3 *s, const vec3 *e, double tol, int full_turn)
{
    double sweep = v3_angle_ccw(s, e, nullptr, nullptr, tol, full_turn);
    double sd;
    vec3 sxd;
    double at = v3_angle_ccw(s, d, &sd, &sxd, tol, 0);
    if (at <= sweep)
        return 1;
    if (sd > 0.0 && std::fabs(sxd.z) < tol)
        return 1;   /* on the start direction within tol */
    double ed = v3_dot(e, d);
    if (ed <= 0.0)
        return 0;
    vec3 exd;
    v3_cross(&exd, e, d);
    return std::fabs(exd.z) < tol ? 1 : 0;
}

/* Convex sector from a to b whose orientation c = a x b agrees with the axis:
** both boundary directions count as inside. */
static int v3_in_convex_sector(const vec3 *p, const vec3 *a, const vec3 *b, const vec3 *c)
{
    vec3 t;
    v3_cross(&t, a, p);
    if (v3_dot(&t, c) < 0.0)
        return 0;
    v3_cross(&t, p, b);
    if (v3_dot(&t, c) < 0.0)
        return 0;
    return 1;
}

int v3_in_sector(const vec3 *p, const vec3 *a, const vec3 *b, const vec3 *n)
{
    vec3 c;
    v3_cross(&c, a, b);
    double cn = v3_dot(&c, n);
    if (v3_len(&c) >= V3_TOL) {
        if (cn > V3_TOL)
            return v3_in_convex_sector(p, a, b, &c);
        if (cn < -V3_TOL) {
            /* Reflex sector from a to b: the complement of the convex one
            ** from b to a, whose orientation b x a = -c agrees with n. */
            vec3 nc = {-c.x, -c.y, -c.z};
            return v3_in_convex_sector(p, b, a, &nc) ? 0 : 1;
        }
        /* |c.n| within 1e-8 although a x b is not short: the axis is not
        ** normal to the plane of a and b (or the sector is at the edge of
        ** the tolerance band). Swapping a and b would meet the same band
        ** again for ever, so decide by angles about n as for parallel ends. */
    }
    return v3_angle_axis_2pi(a, p, n) < v3_angle_axis_2pi(a, b, n) ? 1 : 0;
}

int v3_parallel(const vec3 *a, const vec3 *b, double tol)
{
    return std::fabs(1.0 - std::fabs(v3_dot(a, b))) < tol ? 1 : 0;
}

/* ---- projections, feet and sides ---- */

int v3_project_along(vec3 *v, const vec3 *d, const vec3 *n)
{
    double dn = v3_dot(d, n);
    if (std::fabs(dn) < V3_TOL)
        return 0;
    double k = v3_dot(v, n) / dn;
    v->x -= k * d->x;
    v->y -= k * d->y;
    v->z -= k * d->z;
    return 1;
}

int v3_foot_on_ray(vec3 *r, const vec3 *p, const vec3 *o, const vec3 *d)
{
    double dd = v3_len2(d);
    if (dd < V3_TOL2) {
        *r = *o;
        return -1;
    }
    vec3 op;
    v3_sub(&op, o, p);
    double k = v3_dot(&op, d) / dd;
    vec3 oo = *o, dc = *d;   /* r may alias o, p or d */
    v3_add_scaled(r, &oo, &dc, k);
    return 0;
}

void v3_foot_on_line(vec3 *r, const vec3 *p, const vec3 line[2])
{
    vec3 s = line[0], u;
    v3_sub(&u, &line[0], &line[1]);
    if (!v3_unit(&u)) {
        *r = s;
        return;
    }
    vec3 sp;
    v3_sub(&sp, &s, p);
    v3_add_scaled(r, &s, &u, v3_dot(&sp, &u));
}

double v3_dist_pt_line(const vec3 *o, const vec3 *p, const vec3 *d)
{
    vec3 w;
    v3_sub(&w, o, p);
    v3_reject(&w, d);
    return v3_len(&w);
}

int v3_opp_sides_line(const vec3 *a, const vec3 *b, const vec3 line[2])
{
    vec3 fa, fb, pa, pb;
    v3_foot_on_line(&fa, a, line);
    v3_foot_on_line(&fb, b, line);
    v3_sub(&pa, &fa, a);
    v3_sub(&pb, &fb, b);
    if (!v3_unit(&pa) || !v3_unit(&pb))
        return 0;
    return v3_dot(&pa, &pb) < 0.0 ? 1 : 0;
}

int v3_opp_sides_ray(const vec3 *a, const vec3 *b, const vec3 line[2])
{
    vec3 oa, ob, ca, cb;
    v3_cross(&ca, &line[1], v3_sub(&oa, &line[0], a));
    v3_cross(&cb, &line[1], v3_sub(&ob, &line[0], b));
    if (v3_len(&ca) < V3_TOL || v3_len(&cb) < V3_TOL)
        return 0;
    return v3_dot(&ca, &cb) < 0.0 ? 1 : 0;
}

/* ---- curvature ---- */

double v3_curv_radius(vec3 *n_out, const vec3 *d1, const vec3 *d2)
{
    static constexpr double RMAX = 1000.0;   /* "straight" for every caller */
    double l = v3_len(d1);
    if (l < V3_TOL) {
        *n_out = vec3{0.0, 0.0, 0.0};
        return RMAX;
    }
    vec3 a = *d1, b = *d2;   /* n_out may alias an input */
    v3_add_scaled(n_out, &b, &a, -v3_dot(&a, &b) / (l * l));
    v3_unit(n_out);
    double k = v3_cross_len(&a, &b);
    if (k < V3_TOL)
        return RMAX;
    double r = l * l * l / k;
    return r > RMAX ? RMAX : r;
}

double v3_curvature(const vec3 *d1, const vec3 *d2)
{
    double l2 = v3_len2(d1);
    if (l2 < V3_TOL2)
        return 1e8;
    vec3 u = *d1, w = *d2;
    v3_unit(&u);
    v3_scale(&w, 1.0 / l2);
    return v3_cross_len(&u, &w);
}
