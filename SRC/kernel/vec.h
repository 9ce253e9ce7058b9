/*
** vec.h -- vector arithmetic on points and directions.
** Every geometric computation goes through this one family, so the
** argument order (destination first, v3_sub gives b - a) and the
** degenerate result of each member are decided here once. Plain functions
** over caller-owned storage: no allocation, no state, no messages.
** Tolerances are fixed (1e-8 lengths, 1e-16 squared lengths, 1e-4 floats),
** independent of the configured ones.
*/
#pragma once
#include <cmath>

struct vec3 {
    double x, y, z;
};
struct vec3f {
    float x, y, z;
};
/* The 2-D members touch only x and y, so a vec3 may stand in for a vec2. */
struct vec2 {
    double x, y;
};

static_assert(sizeof(vec3) == 24 && sizeof(vec3f) == 12 && sizeof(vec2) == 16);

/* Arithmetic and construction. */
void   v3_copy(vec3 *dst, const vec3 *src);
vec3  *v3_scale(vec3 *v, double s);
void   v3f_scale(vec3f *v, float s);
void   v3_lincomb(vec3 *r, const vec3 *a, double s, const vec3 *b, double t);
void   v3_axis(vec3 *v, int i);
void   v3_polar(vec3 *r, double t);
void   v3_polar_deg(vec3 *r, double t);
int    v3_arbitrary_axis(vec3 *r, const vec3 *n);           /* 1, or 0 for a zero n */
void   v2_add(vec2 *r, const vec2 *a, const vec2 *b);
void   v2_sub(vec2 *r, const vec2 *a, const vec2 *b);      /* b - a */
void   v2_scale(vec2 *v, double s);

/* Lengths and distances. */
double v3_cross_len(const vec3 *a, const vec3 *b);
double v3f_len(const vec3f *v);
double v2_len(const vec2 *v);
double v2_len2(const vec2 *v);
double v3f_dist(const vec3f *a, const vec3f *b);
double v2f_dist(const vec3f *a, const vec3f *b);            /* x and y only */
double v2_dist2(const vec2 *a, const vec2 *b);

/* The members of every inner loop, inline. */
inline vec3 *v3_add(vec3 *r, const vec3 *a, const vec3 *b)     /* a + b */
{
    r->x = a->x + b->x;
    r->y = a->y + b->y;
    r->z = a->z + b->z;
    return r;
}

inline vec3 *v3_sub(vec3 *r, const vec3 *a, const vec3 *b)     /* b - a */
{
    r->x = b->x - a->x;
    r->y = b->y - a->y;
    r->z = b->z - a->z;
    return r;
}

inline double v3_dot(const vec3 *a, const vec3 *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline double v3_len2(const vec3 *v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
inline double v3_len(const vec3 *v) { return std::sqrt(v3_len2(v)); }

inline double v3_dist2(const vec3 *a, const vec3 *b)
{
    vec3 d;
    return v3_len2(v3_sub(&d, a, b));
}

inline double v3_dist(const vec3 *a, const vec3 *b) { return std::sqrt(v3_dist2(a, b)); }

/* Inline, these four: the offset clean-up, the sweep tests, the spatial
** hash's arc boxes and the shading's pixels use them per element. */
static constexpr double V3_TOL = 1e-8;     /* lengths, dot products */

inline vec3 *v3_add_scaled(vec3 *r, const vec3 *p, const vec3 *d, double t)
{
    r->x = p->x + t * d->x;
    r->y = p->y + t * d->y;
    r->z = p->z + t * d->z;
    return r;
}

inline void v3_cross(vec3 *r, const vec3 *a, const vec3 *b)
{
    vec3 c = {a->y * b->z - b->y * a->z, b->x * a->z - a->x * b->z, a->x * b->y - b->x * a->y};
    *r = c;
}

/* Normalising: 1 when normalised, 0 when too short (left unchanged). */
inline int v3_unit(vec3 *v)
{
    double l = v3_len(v);
    if (l < V3_TOL)
        return 0;
    double k = 1.0 / l;
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return 1;
}
int  v3f_unit(vec3f *v);
int  v3_unit_xy(vec3 *v);
void v2_normalize(vec2 *v);

/* Angles (radians) and directions. */
double v3_angle(const vec3 *a, const vec3 *b);
double v3_sin_angle(const vec3 *a, const vec3 *b);
double v3_line_angle(const vec3 *a, const vec3 *b);
double v3_angle_axis(const vec3 *a, const vec3 *b, const vec3 *n);
double v3_angle_axis_2pi(const vec3 *a, const vec3 *b, const vec3 *n);
double v3_angle_ccw(const vec3 *a, const vec3 *b, double *cos_out, vec3 *cross_out,
                    double tol, int full_turn);
int    v3_dir_in_sweep(const vec3 *d, const vec3 *s, const vec3 *e, double tol, int full_turn);
int    v3_in_sector(const vec3 *p, const vec3 *a, const vec3 *b, const vec3 *n);
int    v3_parallel(const vec3 *a, const vec3 *b, double tol);

/* Projections, feet and sides. A line is two vec3 in a row: two points
** (start, end) or a point and a direction. */
inline void v3_reject(vec3 *v, const vec3 *n)
{
    double d = v3_dot(v, n);
    v->x -= d * n->x;
    v->y -= d * n->y;
    v->z -= d * n->z;
}
int    v3_project_along(vec3 *v, const vec3 *d, const vec3 *n);
int    v3_foot_on_ray(vec3 *r, const vec3 *p, const vec3 *o, const vec3 *d);  /* 0, -1 */
void   v3_foot_on_line(vec3 *r, const vec3 *p, const vec3 line[2]);
double v3_dist_pt_line(const vec3 *o, const vec3 *p, const vec3 *d);
int    v3_opp_sides_line(const vec3 *a, const vec3 *b, const vec3 line[2]);
int    v3_opp_sides_ray(const vec3 *a, const vec3 *b, const vec3 line[2]);

/* Curvature from first and second derivatives. */
double v3_curv_radius(vec3 *n_out, const vec3 *d1, const vec3 *d2);
double v3_curvature(const vec3 *d1, const vec3 *d2);
