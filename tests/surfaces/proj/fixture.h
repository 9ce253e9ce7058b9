/*
** fixture.h -- surfaces written in the test (a rational sphere, cylinder
** and torus, a wavy bicubic of 20 x 20 spans) at a given size, opened as
** in-memory surface objects, and the test's own projection: dense samples
** refined by a bounded Newton search with second derivatives.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curves/n_util.h"
#include "database/ent.h"
#include "surfaces/surf.h"

/* The grid kinds are stored type-5 records of sampled surfaces: a cap of
** the sphere and the wavy height field, exact tangents and twists at the
** nodes. */
enum FX_KIND { FX_SPHERE, FX_CYLINDER, FX_TORUS, FX_WAVY, FX_PLANE, FX_GRID_CAP, FX_GRID_WAVY, FX_CREASE };
/* FX_CREASE: rational, orders 2 x 3, a double v knot (a ridge) at this value. */
constexpr double FX_CREASE_V = 0.094156;

struct fx_surf {
    int        kind;
    double     size;
    nurbs_surf ns;
    grid_hdr   grid;    /* the grid kinds */
    surf_obj   obj;
    /* the oracle's dense samples */
    int               nu, nv;
    std::vector<vec3> pts;
    std::vector<vec2> uvs;
};

/* Builds and opens the surface; lines is its display line count in both
** directions. Closed by fx_close. */
void fx_make(fx_surf *f, int kind, double size, int lines = 10);
void fx_close(fx_surf *f);
inline bool fx_is_grid(int kind) { return kind == FX_GRID_CAP || kind == FX_GRID_WAVY; }
const char *fx_name(int kind);

/* Point and partials of the test's own evaluation (second order). */
void fx_eval(const fx_surf *f, const vec2 &uv, vec3 d[6]);   /* S, Su, Sv, Suu, Suv, Svv */

/* The nearest distance of p (across w when given) and its foot and (u, v). */
double fx_oracle(fx_surf *f, const vec3 &p, const vec3 *w, vec2 *uv, vec3 *foot);

/* Distance of p from q, across w when given. */
double fx_dist(const vec3 &p, const vec3 &q, const vec3 *w);

inline vec3 fx_add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 fx_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 fx_mul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double fx_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double fx_len(const vec3 &a) { return std::sqrt(fx_dot(a, a)); }
