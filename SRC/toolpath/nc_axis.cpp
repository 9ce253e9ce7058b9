/*
** nc_axis.cpp -- multi-axis kinds, rotary modes and rotary axes, and the two
** rules that bend a tool axis onto a rotary axis.
**
** Invariants:
** 1. Direction records are unit vectors; a zero direction is never stored.
** 2. The kind lives for one command (every cut-menu display resets it); the
**    rotary modes and axes live for the run.
*/
#include <cmath>
#include <cstring>

#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"

// Keeps the rotary axes and bends tool directions onto them. Setting an axis used for bending also
// derives its cone vector from the tool axis of that moment, and nc_rotary_axis_adjust later adds
// that stored vector, so the tool plane must be in place before the axes are set.
// nc_axis4_tool_axis builds a direction from a point and its normal, then passes it through the
// same adjustment.
int         nc_tilt_second_flag;
static int  ax_kind, ax_rotary;
static int  ax_rot4 = 4, ax_rot5;
static vec3 ax_p4, ax_a4 = {1, 0, 0}, ax_b4;
static vec3 ax_p1, ax_a1 = {1, 0, 0}, ax_b1;
static vec3 ax_p2, ax_a2 = {0, 1, 0};
static vec3 ax_tilt = {0, 1, 0};

static double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static vec3 scaled(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static double len(const vec3 &a) { return std::sqrt(dot(a, a)); }
static vec3 unit(const vec3 &a)
{
    double l = len(a);
    return l > 0.0 ? scaled(a, 1.0 / l) : vec3{0, 0, 0};
}

void nc_axis_mode_set(int kind, int rotary)
{
    ax_kind = kind;
    ax_rotary = rotary;
}

void nc_axis_mode_get(int *kind, int *rotary)
{
    *kind = ax_kind;
    *rotary = ax_rotary;
}

void nc_rot4_mode_set(int mode) { ax_rot4 = mode == 3 ? 3 : 4; }
int  nc_rot4_mode_get() { return ax_rot4; }
void nc_rot5_mode_set(int mode) { ax_rot5 = mode < 0 || mode > 2 ? 0 : mode; }
int  nc_rot5_mode_get() { return ax_rot5; }

// The result is dir scaled by the cotangent of its angle to the tool axis; added to a unit vector
// square to dir, it restores that angle. At 60 degrees the length is 0.5 / 0.866 = 0.577. A zero
// or parallel dir gives a zero cone and -1.
int nc_axis_cone_vec(const vec3 *dir, vec3 *cone)
{
    vec3 d = unit(*dir), t;
    mfile_tool_axis(&t);
    double c = dot(t, d), s = len(cross(t, d));
    if (s < 1e-8) {
        *cone = {0, 0, 0};
        return -1;
    }
    *cone = scaled(d, c / s);
    return 0;
}

int nc_axis_point_dir_set(const vec3 *point, const vec3 *dir)
{
    if (len(*dir) < 1e-12)
        return -1;
    // Stored before the cone is tried, so a direction parallel to the tool axis returns -1 but
    // still replaces the old axis.
    ax_p4 = *point;
    ax_a4 = unit(*dir);
    return nc_axis_cone_vec(&ax_a4, &ax_b4);
}

void nc_axis_point_dir_get(vec3 *point, vec3 *dir)
{
    if (point)
        *point = ax_p4;
    if (dir)
        *dir = ax_a4;
}

int nc_axis_pair_set(const vec3 *p1, const vec3 *d1, const vec3 *p2, const vec3 *d2)
{
    if (ax_rot5 == 0)
        return 0;
    // The second axis is kept even when the first is then refused.
    if (ax_rot5 == 2 && p2 && d2 && len(*d2) >= 1e-12) {
        ax_p2 = *p2;
        ax_a2 = unit(*d2);
    }
    if (!p1 || !d1 || len(*d1) < 1e-12)
        return -1;
    ax_p1 = *p1;
    ax_a1 = unit(*d1);
    return nc_axis_cone_vec(&ax_a1, &ax_b1);
}

void nc_axis_pair_get(int which, vec3 *point, vec3 *dir)
{
    const vec3 *p = which == 0 ? &ax_p1 : which == 1 ? &ax_p4 : &ax_p2;
    const vec3 *d = which == 0 ? &ax_a1 : which == 1 ? &ax_a4 : &ax_a2;
    if (point)
        *point = *p;
    if (dir)
        *dir = *d;
}

void nc_rotary_axis_adjust(vec3 *v, const vec3 *)
{
    if (ax_rotary == 0)
        return;
    const vec3 &a = ax_rotary <= 2 ? ax_a1 : ax_a4;
    const vec3 &b = ax_rotary <= 2 ? ax_b1 : ax_b4;
    // The double cross product strips from v its part along a, leaving the direction around the
    // axis.
    vec3 around = unit(cross(a, cross(*v, a)));
    vec3 r = unit(add(around, b));
    if (len(r) > 0.0)
        *v = r;
}

static vec3 foot_on_axis(const vec3 &p)
{
    return add(ax_p4, scaled(ax_a4, dot(sub(p, ax_p4), ax_a4)));
}

int nc_axis4_tool_axis(const vec3 *p, const vec3 *n, const tool_rec *t, vec3 *axis, vec3 *side)
{
    double b = t->radius - t->corner_radius, l = t->dim4;
    vec3 r = unit(sub(*p, foot_on_axis(*p)));
    vec3 q = add(*p, scaled(*n, l));
    vec3 g = sub(q, foot_on_axis(q));
    vec3 u = unit(g);
    vec3 sv = {0, 0, 0};
    vec3 out = u;
    if (b >= 1e-4) {
        vec3 t1 = sub(*n, scaled(r, dot(*n, r)));
        vec3 t2 = sub(*n, scaled(u, dot(*n, u)));
        double a = len(t2), c = len(g), d = c * c - b * b;
        // Without a usable lean the radial direction through p itself serves, and sv stays zero.
        if (len(t1) * b <= 1e-3 || d <= 1e-16 || a <= 1e-8) {
            out = r;
        } else {
            // Leans g so that the line through q passes the axis at distance b: with c = 5 and b =
            // 3, sv is 3 * 5 / 4 = 3.75 long, and the lean has sine 0.6 = b / c.
            sv = scaled(t2, b * c / (a * std::sqrt(d)));
            out = add(g, sv);
        }
    }
    nc_rotary_axis_adjust(&out, p);
    *axis = out;
    // Zero when there was no lean. out is normalised here because rotary mode 0 leaves it at its
    // built length.
    if (side)
        *side = unit(sub(sv, scaled(unit(out), dot(sv, unit(out)))));
    return 0;
}

void nc_tilt_set(double angle)
{
    // Measured from Y towards X: 0 gives (0, 1, 0), 30 gives (0.5, 0.866, 0).
    double a = (90.0 - angle) * M_PI / 180.0;
    ax_tilt = {std::cos(a), std::sin(a), 0.0};
}

void nc_tilt_get(vec3 *out) { *out = ax_tilt; }
int  nc_tilt_second() { return nc_tilt_second_flag; }


