// Scripts standing in for the user (forms, points, Esc, the pick's part
// flag, the errors shown) and the surfaces the tests store: a wavy bicubic
// NURBS patch and a wavy grid surface over a square of side S.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include <functional>

#include "curves/n_util.h"
#include "database/ent.h"
#include "database/pick.h"
#include "kernel/vec.h"
#include "surfaces/surf.h"

namespace fx {
extern std::deque<std::vector<int>> forms;   // choice bytes of each form run, in order
extern std::deque<vec3>             points;  // entered points; empty: the user backs out
extern std::vector<int>             errors;  // message numbers shown as errors
extern int                          second_seg;
extern int                          esc;     // Esc pending for check_abort

constexpr double SIZES[3] = {1e-3, 1, 1e3};

// An empty design, the scripts emptied and tolerances set for the size S.
void reset(double S);

// The wavy patch: 6 x 6 control points over [0, S]^2, clamped cubic knots.
void wavy(nurbs_surf *s, double S);
// A NURBS surface stored and drawn: its offset and handle.
uint32_t store(const nurbs_surf *s, int32_t *handle);
// An empty design holding the wavy patch of side S, stored and drawn; src
// and its in-memory object are the tests' reference.
struct wavy_case {
    nurbs_surf src;
    surf_obj   mem;
    int32_t    h = -1;
    uint32_t   off = 0;
    explicit wavy_case(double S);
    ~wavy_case();
};

// A grid surface of rows x cols nodes from node(row, col), u 0..cols-1 and
// v 0..rows-1, drawn: its offset and handle.
uint32_t store_grid_nodes(int rows, int cols, const std::function<grid_node(int, int)> &node,
                          int32_t *handle);
// A 4 x 5 node grid surface of the wavy height over [0, S]^2 (u 0..4,
// v 0..3), drawn: its offset and handle.
uint32_t store_grid(double S, int32_t *handle);

// The store's bytes.
std::vector<uint8_t> snapshot();
// Offsets of the records of a type from an offset on.
std::vector<uint32_t> records_from(uint32_t from, uint8_t type);

// A pick buffer holding the screen pixel of a world point in the current view.
pick_buf pick_at(const vec3 &p);

vec3   eval(surf_obj *obj, double u, double v);
double dist(const vec3 &a, const vec3 &b);
}  // namespace fx
