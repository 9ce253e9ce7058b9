/*
** env.h -- the interpolation tests' shared fixtures: an open design store
** on the headless layer, seeded random rows and grids whose spacing
** varies by 1e4 at a given size, and a fresh design per stored test.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "curves/n_util.h"

struct view_rec;
void fresh_design();
/* The current view (one world unit per pixel, origin at the graphics area's
** lower-left corner) and the area's rectangle. */
extern view_rec *view;
extern int       area[4];

/* n points of a wandering row at the size; neighbours lie between 1e-4 and
** 1 times size apart. */
std::vector<vec3> random_row(std::mt19937 &rng, int n, double size);

/* The largest coordinate extent of the points. */
double extent(const std::vector<vec3> &p);

/* The test's own centripetal parameters of a row. */
std::vector<double> centripetal(const std::vector<vec3> &p);

inline double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

/* The three sizes every geometric case runs at. */
constexpr double SIZES[] = {1e-3, 1.0, 1e3};
