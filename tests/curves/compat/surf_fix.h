/*
** surf_fix.h -- random surfaces for the edge and direction tests: sized
** nets on given knot ranges, a dense comparison of two surfaces at mapped
** parameters, and record equality.
*/
#pragma once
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
