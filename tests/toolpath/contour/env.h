/*
** env.h -- a fresh design per test with stored lines, arcs, splines, point
** lists and NURBS curves read by the real curve objects, and random
** profiles of them.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel/arcline.h"
#include "kernel/vec.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

int32_t  add_line(vec3 a, vec3 b);
int32_t  add_arc(const arc_rec &a);
/* A planar arc from a to b turning counter-clockwise about +z by sweep. */
arc_rec  arc_between(vec3 a, vec3 b, double sweep);
int32_t  add_spline(const std::vector<vec3> &p, const std::vector<vec3> &t);
int32_t  add_plist(const std::vector<vec3> &p);
/* A clamped cubic NURBS curve on control points p with weights w (rational
** unless all are 1), its knots spread evenly. */
int32_t  add_nurbs(const std::vector<vec3> &p, const std::vector<double> &w);
uint32_t offset_of(int32_t handle);

/* Pieces between the vertices of a star polygon, each a line, an arc, a
** two-node spline, a bent point list or a rational cubic NURBS curve (the
** first 1 to 5 of these kinds), stored shuffled and each forwards or
** reversed. */
struct piece {
    int     kind;           /* its entity type */
    vec3    a, b;
    int     stored_reversed;
    int32_t handle;
};
std::vector<piece> make_profile(std::mt19937 &rng, int n, int closed, vec3 centre, double radius, int kinds);
