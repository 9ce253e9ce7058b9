/*
** env.h -- what the mesh and triangulation tests share: the surface
** object tests' design and surfaces, the test's own reading of a mesh
** store, and small geometry oracles.
*/
#pragma once
#include <gtest/gtest.h>

#include "mesh_check.h"

#include "../object/env.h"

