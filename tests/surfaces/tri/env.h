/*
** env.h -- what the mesh and triangulation tests share: the messages shown,
** the test's own reading of a mesh store, and small geometry oracles.
*/
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/vec.h"
#include "surfaces/psolid.h"

extern std::vector<int> errors_shown;          /* error message numbers, in order */
extern std::vector<std::string> error_texts;   /* errors shown from a format text */
extern std::vector<int> prompts_shown;

inline const double SCALES[] = {1e-3, 1.0, 1e3};

using ring = std::vector<vec2>;

double ring_area(const ring &r);
/* Even-odd point in polygon over several rings. */
bool in_rings(const std::vector<ring> &rings, vec2 p);
/* The vertex points of a container's ring, in order. */
ring container_ring(const psolid_face *f);
/* Checks every invariant of the store; returns the signed area of the
** faces (face store and temporary faces). */
double check_store(psolid_mesh *m);
