/*
** env.h -- a fresh, empty design per test, surfaces made from plain data
** (random NURBS nets, rational sphere, cylinder and torus written out here),
** stored or kept in memory, open surface objects on them, and recording
** stand-ins for the message module.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "surfaces/surf.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* Messages shown since the design was made fresh: "error-text <text>". */
extern std::vector<std::string> call_log;
int log_count(const std::string &entry);

/* The three sizes every geometric case runs at. */
constexpr double SCALES[3] = {1e-3, 1.0, 1e3};

/* A stored copy of s; the record offset. */
uint32_t store_surf(const nurbs_surf *s);

/* Surfaces in memory, arrays from the per-command pool. The sphere has
** radius R about c, u the longitude (0..4 over the full turn, rational
** quadratic quarters), v the latitude from the south pole to the north
** (0..2); the cylinder radius R, height h along z; the torus radii
** R (tube centre) and r (tube). */
nurbs_surf make_sphere(double R, const vec3 &c);
nurbs_surf make_cylinder(double R, double h);
nurbs_surf make_torus(double R, double r);
/* A plane patch a + u X + v Y, bilinear, over [0, 1]^2. */
nurbs_surf make_plane(const vec3 &a, const vec3 &X, const vec3 &Y);
/* The bilinear patch over [0, 1]^2 through four corners, u from a to b (and
** c to d), v from a to c: a twisted ruled surface when they share no plane. */
nurbs_surf make_bilinear_patch(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d);

/* An object loaded from a record and opened, or opened on memory. */
void open_at(surf_obj *obj, uint32_t offset);
void open_mem(surf_obj *obj, nurbs_surf *s);

/* surf_eval's result at (u, v), flags as given; out written to *rc. */
vec3 ev(surf_obj *o, int flags, double u, double v, int *rc = nullptr);

/* Counts the calls of an object's evaluator (the preparation included). */
struct eval_counter {
    surf_obj *obj;
    surf_eval_fn inner;
    int calls;
};
void count_evals(eval_counter *c, surf_obj *obj);

inline double vdist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}
inline double vlen(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double vdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 vcross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline vec3 vunit(const vec3 &a) { return vmul(a, 1.0 / vlen(a)); }
