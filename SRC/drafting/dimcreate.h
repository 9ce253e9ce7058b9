/*
** dimcreate.h -- making dimensions: the rebuild of a body from the points
** the user gave, per family, and the placement point brought onto the
** plane of the view through the first point.
*/
#pragma once
#include <cstdint>
#include <vector>

#include "kernel/vec.h"

int  dim_rebuild_linear(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                        uint32_t text_length);
int  dim_rebuild_radial(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                        uint32_t text_length);
int  dim_rebuild_angular(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                         uint32_t text_length);
int  dim_rebuild_leader(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                        uint32_t text_length);
/* The orientation the last horizontal-or-vertical dimension took: 1
** horizontal (the start), 0 vertical. */
void dim_linear_choice_set(int horizontal);
void dim_place_on_plane(const std::vector<vec3> &points, vec3 *p);
/* The point-entry mode word the dimension commands share. */
int *dim_entry_mode();
