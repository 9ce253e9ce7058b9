/*
** surf_fix.h -- random surfaces for the edge and direction tests: sized
** nets on given knot ranges, a dense comparison of two surfaces at mapped
** parameters, and record equality.
*/
#pragma once
#include <cfloat>

#include "compat_fix.h"

/* A random surface of the orders on [u0, u1] x [v0, v1], net of the size. */
inline void gen_surf_sized(std::mt19937 &rng, int ou, int nu, int ov, int nv, int rational,
                           const range_case &ru, const range_case &rv, double size,
                           nurbs_surf *s)
{
    gen_opts a{ou, nu, 0, 1, ru.t0, ru.t1}, b{ov, nv, 0, 1, rv.t0, rv.t1};
    gen_surf(rng, a, b, rational, s);
    for (uint32_t i = 0; i < s->n_u * s->n_v; i++) {
        s->net[i].x *= size / 10;
        s->net[i].y *= size / 10;
        s->net[i].z *= size / 10;
    }
}

inline double surf_size(const nurbs_surf *s)
{
    double m = 0;
    for (uint32_t i = 0; i < s->n_u * s->n_v; i++)
        m = std::max({m, std::fabs(s->net[i].x), std::fabs(s->net[i].y), std::fabs(s->net[i].z)});
    return m;
}

/* Largest distance of b from a over a grid of a's range, b evaluated at
** parameters mapped linearly (and mirrored when flip_u / flip_v) onto its
** own range; swap reads b with u and v exchanged. */
inline double surf_dev(const nurbs_surf *a, const nurbs_surf *b, int flip_u = 0, int flip_v = 0,
                       int swap = 0)
{
    double dev = 0;
    const int N = 24;
    for (int i = 0; i <= N; i++) {
        for (int j = 0; j <= N; j++) {
            double fu = (double)i / N, fv = (double)j / N;
            double u = a->u_range[0] + fu * (a->u_range[1] - a->u_range[0]);
            double v = a->v_range[0] + fv * (a->v_range[1] - a->v_range[0]);
            if (i == N)
                u = a->u_range[1];
            if (j == N)
                v = a->v_range[1];
            double gu = flip_u ? 1 - fu : fu, gv = flip_v ? 1 - fv : fv;
            if (swap)
                std::swap(gu, gv);
            double bu = b->u_range[0] + gu * (b->u_range[1] - b->u_range[0]);
            double bv = b->v_range[0] + gv * (b->v_range[1] - b->v_range[0]);
            if (gu == 1)
                bu = b->u_range[1];
            if (gv == 1)
                bv = b->v_range[1];
            dev = std::max(dev, pt_dist(surf_pt(a, u, v), surf_pt(b, bu, bv)));
        }
    }
    return dev;
}

inline bool same_surf(const nurbs_surf *a, const nurbs_surf *b)
{
    return a->n_u == b->n_u && a->n_v == b->n_v && a->order_u == b->order_u &&
           a->order_v == b->order_v && a->u_range[0] == b->u_range[0] &&
           a->u_range[1] == b->u_range[1] && a->v_range[0] == b->v_range[0] &&
           a->v_range[1] == b->v_range[1] &&
           memcmp(a->knots_u, b->knots_u, (a->order_u + a->n_u) * sizeof(double)) == 0 &&
           memcmp(a->knots_v, b->knots_v, (a->order_v + a->n_v) * sizeof(double)) == 0 &&
           memcmp(a->net, b->net, (size_t)a->n_u * a->n_v * sizeof(nurbs_cp)) == 0;
}

/* The distance bound of a shape kept across a map of the range: 1e-12, or
** what the rounding of parameters far from 0 allows. */
inline double map_bound(const range_case &r)
{
    double ulp = 4 * DBL_EPSILON * std::max(1.0, std::fabs(r.t1) / (r.t1 - r.t0));
    return std::max(1e-12, 1e3 * ulp);
}

/* A surface of the orders on [0, 1]^2 mapped onto the ranges with interior
** knots given on [0, 1], its net a gently curved sheet of the size. */
inline nurbs_surf sheet(int ou, const std::vector<double> &iu, int ov, const std::vector<double> &iv,
                        const range_case &ru, const range_case &rv, double size)
{
    std::vector<double> U((size_t)ou, 0.0), V((size_t)ov, 0.0);
    U.insert(U.end(), iu.begin(), iu.end());
    U.insert(U.end(), (size_t)ou, 1.0);
    V.insert(V.end(), iv.begin(), iv.end());
    V.insert(V.end(), (size_t)ov, 1.0);
    U = map_knots(U, ru.t0, ru.t1);
    V = map_knots(V, rv.t0, rv.t1);
    uint32_t   nu = (uint32_t)(U.size() - ou), nv = (uint32_t)(V.size() - ov);
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, nu, nv, (uint32_t)ou, (uint32_t)ov);
    s.order_u = (uint32_t)ou;
    s.order_v = (uint32_t)ov;
    s.n_u     = nu;
    s.n_v     = nv;
    memcpy(s.knots_u, U.data(), U.size() * sizeof(double));
    memcpy(s.knots_v, V.data(), V.size() * sizeof(double));
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            double x = (double)i / std::max(1u, nu - 1), y = (double)j / std::max(1u, nv - 1);
            s.net[j * nu + i] = {size * x, size * y, 0.2 * size * (x * x - y * y + x * y), 1};
        }
    s.u_range[0] = U[(size_t)ou - 1];
    s.u_range[1] = U[nu];
    s.v_range[0] = V[(size_t)ov - 1];
    s.v_range[1] = V[nv];
    return s;
}

inline std::vector<double> dir_knots(const nurbs_surf *s, int dir)
{
    return dir == 0 ? std::vector<double>(s->knots_u, s->knots_u + s->order_u + s->n_u)
                    : std::vector<double>(s->knots_v, s->knots_v + s->order_v + s->n_v);
}
