/*
** tess_vec.h -- the few vector sums by value, for code that reads better
** with expressions than with the kernel's out-parameter forms.
*/
#pragma once
#include <cmath>

#include "kernel/vec.h"

inline vec3 tv_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 tv_add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 tv_mul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double tv_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 tv_cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double tv_len(const vec3 &a) { return std::sqrt(tv_dot(a, a)); }
