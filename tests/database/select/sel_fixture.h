/*
** sel_fixture.h -- what the selection tests share: the headless screen
** with the design database (the drawing tests' fixture), group and delete
** doubles, scene building and the oracle's own double-precision distances.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/views/views.h"

extern std::vector<std::vector<uint32_t>> dbl_groups;
extern std::vector<uint32_t>              dbl_deleted;
extern std::vector<uint32_t>              dbl_groups_deleted;
