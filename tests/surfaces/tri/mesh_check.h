/*
** mesh_check.h -- the tests' own reading of a mesh store and of the
** shading arrays: rings, areas, point in polygon, edge use and deviation.
*/
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "curves/n_util.h"
#include "kernel/vec.h"
#include "surfaces/psolid.h"

using ring = std::vector<vec2>;

double ring_area(const ring &r);
/* The vertex points of a container's ring, in order. */
ring container_ring(const psolid_face *f);
/* Checks every invariant of the store; returns the signed area of the
** faces (face store and temporary faces). */
double check_store(psolid_mesh *m);

/* The shading arrays as they stand. */
struct shade_mesh {
    std::vector<vec3> P, N;
    std::vector<std::array<uint32_t, 3>> T;
};
shade_mesh shade_read();

/* Edge use after merging vertices closer than merge: interior edges used
** once each way, boundary edges once; bad counts the rest. T-junctions:
** vertices strictly inside another edge (checked when asked). */
struct edge_use {
    size_t interior = 0, boundary = 0, bad = 0, t_junctions = 0;
    std::vector<std::array<vec3, 2>> boundary_edges;
};
edge_use shade_edges(const shade_mesh &m, double merge, bool t_junctions);

/* The largest of dist(point) over points spread densely over every triangle. */
double shade_max_dev(const shade_mesh &m, const std::function<double(const vec3 &)> &dist, int k = 6);

