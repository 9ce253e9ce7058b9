/*
** fix.h -- fixtures of the tangency tests: the sizes every check runs at,
** bicubic nets built from point functions, a quarter cylinder, normals and
** the messages and Esc polls the routines ask for.
*/
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "curves/n_util.h"

static const double SIZES[] = {1e-3, 1.0, 1e3};

extern std::vector<int> msg_log;   /* error numbers shown */
extern int              esc_at;    /* Esc at this poll (from 1); never when 0 */
extern int              esc_polls;

inline void fix_reset()
{
    msg_log.clear();
    esc_at    = 0;
    esc_polls = 0;
}

/* A clamped uniform knot vector of n points on [0, 1]. */
inline void fix_knots(double *k, uint32_t n, uint32_t order)
{
    for (uint32_t i = 0; i < n + order; i++) {
        if (i < order)
            k[i] = 0.0;
        else if (i >= n)
            k[i] = 1.0;
        else
            k[i] = (double)(i - order + 1) / (double)(n - order + 1);
    }
}

/* An order 4 x 4 net of nu x nv points p(i, j), weight 1. */
inline void fix_net(nurbs_surf *s, uint32_t nu, uint32_t nv,
                    const std::function<vec3(int, int)> &p, uint32_t ou = 4, uint32_t ov = 4)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, nu, nv, ou, ov);
    s->order_u = ou;
    s->order_v = ov;
    s->n_u     = nu;
    s->n_v     = nv;
    fix_knots(s->knots_u, nu, ou);
    fix_knots(s->knots_v, nv, ov);
    s->u_range[0] = s->v_range[0] = 0.0;
    s->u_range[1] = s->v_range[1] = 1.0;
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            vec3 q = p((int)i, (int)j);
            s->net[(size_t)j * nu + i] = nurbs_cp{q.x, q.y, q.z, 1.0};
        }
}

/* The wavy neighbour: nu x 4 points, rows along x, v along y. */
inline vec3 fix_wavy(int i, int j, double size)
{
    double z = 0.5 * std::sin(1.7 * i + 0.9 * j) + 0.3 * j * std::cos(0.8 * i);
    return vec3{size * i, size * j, size * z};
}

/* Unit normal Su x Sv of a surface at (u, v). */
inline vec3 fix_normal(const nurbs_surf *s, double u, double v)
{
    vec3 d[4];
    (void)nurbs_surf_eval_derivs(s, u, v, 1, d);
    vec3 n;
    v3_cross(&n, &d[2], &d[1]);
    v3_scale(&n, 1.0 / v3_len(&n));
    return n;
}

inline vec3 fix_point(const nurbs_surf *s, double u, double v)
{
    vec3 d[1];
    (void)nurbs_surf_eval_derivs(s, u, v, 0, d);
    return d[0];
}

inline double fix_lo(const double *k, uint32_t order) { return k[order - 1]; }
inline double fix_hi(const double *k, uint32_t n) { return k[n]; }

/* The largest angle between the two normals along the common edge, at n
** stations; B's edge 12 against N's edge 13 (or 12 when top is 0). */
inline double edge_angle(const nurbs_surf *N, int n_edge_top, const nurbs_surf *B, int b_edge_top, int n)
{
    double worst = 0.0;
    for (int k = 0; k < n; k++) {
        double s  = (double)k / (n - 1);
        double ub = fix_lo(B->knots_u, B->order_u) + s * (fix_hi(B->knots_u, B->n_u) - fix_lo(B->knots_u, B->order_u));
        double un = fix_lo(N->knots_u, N->order_u) + s * (fix_hi(N->knots_u, N->n_u) - fix_lo(N->knots_u, N->order_u));
        double vb = b_edge_top ? fix_hi(B->knots_v, B->n_v) : fix_lo(B->knots_v, B->order_v);
        double vn = n_edge_top ? fix_hi(N->knots_v, N->n_v) : fix_lo(N->knots_v, N->order_v);
        vec3   a = fix_normal(B, ub, vb), b = fix_normal(N, un, vn);
        worst    = std::max(worst, v3_line_angle(&a, &b));
    }
    return worst;
}
