// The flowline tests' surfaces: plane, cylinder (normal out or in), sphere,
// saddle and a bicubic 4 x 4 as exact rational NURBS in memory and, where a
// bicubic Hermite grid holds them exactly, as stored grid surfaces, each
// with its closed form of the six-vector frame; a fresh design per test;
// recorded messages and lead-form doubles.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "kernel/vec.h"
#include "surfaces/surf.h"

constexpr double SIZES[3] = {1e-3, 1.0, 1e3};

class FlowDesign : public ::testing::Test {
protected:
    void SetUp() override;
};

/* Messages since the test began: "error <n>"; lines drawn: "line <colour>
** <from> <to>". */
extern std::vector<std::string> call_log;
/* the numbers each message said last, by its number */
extern std::map<int, std::vector<double>> msg_values;
int log_count(const std::string &entry);

/* The lead form as the doubles answer it. */
extern int    lead_test_options;      /* bit 0 tool plane */
extern double lead_test_angle;        /* radians */

/* Closed form of the frame at (u, v): P, N, Su, Sv, Suu, Svv. */
using frame_fn = std::function<void(double u, double v, vec3 out[6])>;

struct fixture {
    std::string name;
    double size = 1;
    double range[4] = {0, 0, 1, 1};   /* u min, v min, u max, v max */
    frame_fn exact;
    /* the across normal radius along u and along v where it is constant
    ** (0 where it is not), signed as the step-over reads it: straight is
    ** the cap of a job whose part size is the fixture's size */
    double rho_u = 0, rho_v = 0;
    surf_obj obj{};
    /* storage of an in-memory net */
    nurbs_surf net{};
    std::vector<double> ku, kv;
    std::vector<nurbs_cp> cps;
    ~fixture();
};
using fix_ptr = std::unique_ptr<fixture>;

enum FIX_KIND { FIX_PLANE, FIX_CYL_OUT, FIX_CYL_IN, FIX_SPHERE, FIX_SADDLE, FIX_BICUBIC };
/* An open surface object: the NURBS form, or the stored grid form (plane,
** saddle and bicubic only). */
fix_ptr make_nurbs(FIX_KIND kind, double size);
fix_ptr make_grid(FIX_KIND kind, double size);
/* The bicubic's 16 control points (x, y, z) at size 1: the benchmark's too. */
extern const double BICUBIC_NET[4][4][3];

inline vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double vdot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double vlen(const vec3 &a) { return std::sqrt(vdot(a, a)); }
inline vec3 vunit(const vec3 &a) { return vmul(a, 1.0 / vlen(a)); }
inline vec3 vcross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double vdist(const vec3 &a, const vec3 &b) { return vlen(vsub(a, b)); }

/* Signed distance from x to a bull-nose tool: reference point c on the
** plane of its tube centres, axis a, flat radius d, corner radius r; the
** shank above that plane of radius d + r. */
inline double tool_distance(const vec3 &x, const vec3 &c, const vec3 &a, double d, double r)
{
    vec3 X = vsub(x, c);
    double ax = vdot(X, a);
    double rad = vlen(vsub(X, vmul(a, ax)));
    if (ax > 0)
        return rad - (d + r);
    if (rad <= d)
        return -ax - r;
    return std::sqrt((rad - d) * (rad - d) + ax * ax) - r;
}
