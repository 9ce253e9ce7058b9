/*
** fix.h -- shared measures of the primitive and revolution tests: the three
** sizes every shape is built at, and dense sampling of a surface's range.
*/
#pragma once
#include <functional>

#include "curves/n_util.h"

static constexpr double PRIM_SIZES[3] = {1e-3, 1.0, 1e3};

/* Calls f at an n x n grid over the surface's ranges, ends included. */
inline void prim_sample(const nurbs_surf *s, int n,
                        const std::function<void(double u, double v, const vec3 &p)> &f)
{
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double u = s->u_range[0] + (s->u_range[1] - s->u_range[0]) * i / n;
            double v = s->v_range[0] + (s->v_range[1] - s->v_range[0]) * j / n;
            vec3   d[1];
            nurbs_surf_eval_derivs(s, u, v, 0, d);
            f(u, v, d[0]);
        }
}
