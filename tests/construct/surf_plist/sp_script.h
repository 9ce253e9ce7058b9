/*
** sp_script.h -- what the surface-attribute, point-list and group tests
** answer the menus, forms, points and the boundary picker, and what the
** commands showed.
*/
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "kernel/vec.h"

/* A menu answer: a result, or (-1) a click at a world point; a point
** request's answer: its result and the point. */
struct sp_step {
    int  result;
    vec3 at;
};
/* A form answer: -1 cancels, else the value of its first one-byte field
** (and of the second when given). */
struct sp_form {
    int v0, v1;
};
extern std::deque<sp_step> sp_menus, sp_points;
extern std::deque<sp_form> sp_forms;
extern std::deque<int>     sp_bnd_results;   /* the picker's result, -1 done */
extern std::vector<int>    sp_errors, sp_menu_numbers;
extern std::vector<uint32_t> sp_form_records;
/* The boundary curve the picker chains on each surface (entity offsets). */
extern std::map<uint32_t, uint32_t> sp_bnd_curve;

void sp_reset();
