// Grid surfaces written into the store as their creators will write them
// (ent_new, the header, the nodes through grid_surf_node_w), and the
// analytic fixtures sampled into them, at three sizes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "database/ent.h"
#include "kernel/vec.h"
#include "surfaces/grid_surf.h"
#include "grid_record.h"

constexpr double SIZES[3] = {1e-3, 1, 1e3};

/* Empty design; then pad bytes of filler so that the next record starts
** at that many bytes past a multiple of 8. */
void grid_fresh(uint32_t pad = 2);

using node_fn = std::function<grid_node(int i, int j)>;

/* A new type-5 record of rows x cols nodes, range 0..cols-1 by 0..rows-1;
** its offset. */
uint32_t grid_store(int rows, int cols, const node_fn &f, uint16_t fit = 0, int16_t surf_flags = 0);

/* The program copy of the record's header (asserted to load). */
grid_hdr grid_header(uint32_t offset);

/* Position prepared by the locate rule, or on patch (iu, iv) at (s, t). */
grid_eval_pos grid_on_patch(const grid_hdr &h, int iu, int iv, double s, double t);

/* The five quantities at a position: point, Su, Sv, Suu, Svv. */
struct grid_q {
    vec3 q[5];
};
grid_q grid_eval_all(const grid_hdr &h, const grid_eval_pos &p);

/* An analytic surface f(a, b) with its partials up to the twist. */
struct analytic {
    std::function<vec3(double, double, int, int)> f;     /* (a, b, da, db) */
    double a0, a1, b0, b1;
};
analytic plane_fix(double size);
analytic cylinder_fix(double r);
analytic sphere_fix(double r);          /* b latitude, short of the poles */

/* Sampled at n x m nodes of uniform spacing, exact tangents and twists. */
uint32_t grid_sample(const analytic &s, int rows, int cols);

/* Rotation about x by a, then about z by b. */
struct rot {
    double m[9];
    rot(double a, double b);
    vec3 operator()(const vec3 &v) const;
};
analytic turned(analytic a, rot r);

/* Exact NURBS surfaces stored as type-13 records (rotated by r). */
struct cp {
    double x, y, z, w;
};
uint32_t nurbs_store(int ou, int ov, std::vector<double> ku, std::vector<double> kv, int nu, int nv,
                     const std::function<cp(int i, int j)> &at, const rot &r);
uint32_t nurbs_plane(double size, const rot &r);        /* the square of +-size in xy */
uint32_t nurbs_cylinder(double size, const rot &r);     /* radius size about z, height 2 size */
uint32_t nurbs_sphere(double size, const rot &r);       /* u around z, v from the south pole up */
uint32_t nurbs_cone(double size, const rot &r);         /* apex at v = 0, radius size at height 2 size */

inline double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
inline double len(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
