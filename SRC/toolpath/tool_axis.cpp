/*
** tool_axis.cpp -- the current tool axis with an optional second (side)
** direction, and the offsets built on them.
**
** Invariants:
** 1. The axis is a unit vector; the second direction is a unit vector or
**    zero, and a zero one makes every side offset fail.
** 2. A side offset never has a component along the tool axis.
*/
#include <cmath>

#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"

static vec3 ta_axis = {0, 0, 1};
static vec3 ta_second = {0, 0, 1};
static int  ta_second_on;

static double ta_len(const vec3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void tool_axis_set(const vec3 *axis, const vec3 *second)
{
    if (!axis) {
        mfile_tool_axis(&ta_axis);
    } else {
        double l = ta_len(*axis);
        if (l > 0.0)
            ta_axis = {axis->x / l, axis->y / l, axis->z / l};
    }
    if (!second) {
        ta_second_on = 0;
        return;
    }
    double l = ta_len(*second);
    ta_second = l >= 1e-4 ? vec3{second->x / l, second->y / l, second->z / l} : vec3{0, 0, 0};
    ta_second_on = 1;
}

void tool_axis_get(vec3 *axis_out, vec3 *second_out)
{
    if (axis_out)
        *axis_out = ta_axis;
    if (second_out)
        *second_out = ta_second_on ? ta_second : vec3{0, 0, 0};
}

int tool_offset_dir(vec3 *v, double d)
{
    if (ta_second_on)
        *v = ta_second;
    double along = v->x * ta_axis.x + v->y * ta_axis.y + v->z * ta_axis.z;
    vec3 w = {v->x - along * ta_axis.x, v->y - along * ta_axis.y, v->z - along * ta_axis.z};
    double len = ta_len(w);
    /* no side when v runs along the axis: an angle, so a small tool keeps
    ** its side offset like a large one */
    if (!(d > 0.0) || !(len > 1e-4 * ta_len(*v))) {
        *v = {0, 0, 0};
        return -1;
    }
    *v = {w.x * d / len, w.y * d / len, w.z * d / len};
    return 0;
}

int tool_offset_point(vec3 *out, vec3 p, vec3 dir, int reverse, double d1, double d2)
{
    *out = p;
    vec3 u = reverse ? vec3{-dir.x, -dir.y, -dir.z} : dir;
    if (d1 != 0.0)
        *out = {out->x + u.x * d1, out->y + u.y * d1, out->z + u.z * d1};
    if (d2 > 0.0 && tool_offset_dir(&u, d2) == 0)
        *out = {out->x + u.x, out->y + u.y, out->z + u.z};
    return 0;
}

void offset_quad(double out[4], double a, double b, double c)
{
    double m = a > b ? a : b;
    out[0] = a;
    out[1] = m;
    out[2] = m - a;
    out[3] = a + c;
}

int tool_offset_apply(vec3 *p, vec3 *dir, int reverse, double d1, double d2)
{
    if (reverse)
        *dir = {-dir->x, -dir->y, -dir->z};
    vec3 side = *dir;
    if (d1 != 0.0) {
        *dir = {dir->x * d1, dir->y * d1, dir->z * d1};
        *p = {p->x + dir->x, p->y + dir->y, p->z + dir->z};
    }
    if (d2 > 0.0 && tool_offset_dir(&side, d2) == 0)
        *p = {p->x + side.x, p->y + side.y, p->z + side.z};
    return 0;
}
