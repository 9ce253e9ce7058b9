/*
** fix.h -- shared measures of the primitive and revolution tests: the three
** sizes every shape is built at, the configured tolerance scaled with them,
** the axis options' frames, and dense sampling of a surface's range.
*/
#pragma once
#include <cmath>
#include <functional>

#include "curves/n_util.h"
#include "display/math_consts.h"

static constexpr double PRIM_SIZES[3] = {1e-3, 1.0, 1e3};
static constexpr double PRIM_DEG = M_PI / 180.0;

/* TOLERANCE scaled with the size of a fixture for one scope. */
struct prim_tol_scope {
    double old = tol_world;
    explicit prim_tol_scope(double size) { tol_world = 5e-5 * size; }
    ~prim_tol_scope() { tol_world = old; }
    prim_tol_scope(const prim_tol_scope &) = delete;
    prim_tol_scope &operator=(const prim_tol_scope &) = delete;
};

/* Axis pairs as the options give them on the top view (X and Y, Y and Z,
** Z and X), and a pair of entered vectors neither unit nor perpendicular. */
static const vec3 PRIM_AXES[4][2] = {
    {{1, 0, 0}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}},
    {{0.3, -1.2, 2.0}, {1.5, 0.4, 0.7}},
};

/* Calls f at an (n + 1) x (n + 1) grid over the surface's ranges, ends
** included. */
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

inline vec3 prim_at(const nurbs_surf *s, double u, double v)
{
    vec3 d[1];
    nurbs_surf_eval_derivs(s, u, v, 0, d);
    return d[0];
}

/* Axial height and distance from the axis through P along unit a. */
inline void prim_cyl_coords(const vec3 &p, const vec3 &P, const vec3 &a, double *height,
                            double *radius)
{
    vec3 d = {p.x - P.x, p.y - P.y, p.z - P.z};
    *height = v3_dot(&d, &a);
    *radius = v3_cross_len(&d, &a);
}

/* The vector menu's "Two points" item clicked on its row of the menu panel
** (the key T reaches the item above it, which starts with T too). */
inline const char *prim_two_points_click() { return "click 40 87\nwait 20\n"; }
