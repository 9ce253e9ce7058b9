/*
** design_env.h -- chains and answers the design-file tests set.
*/
#pragma once
#include <cstdint>
#include <vector>

extern uint32_t dbl_lvl_first, dbl_view_first;
extern int dbl_yes_no_answer;
extern std::vector<int> dbl_questions;
void dbl_style_first_put(uint32_t off);
void design_reset();

/* The Delete menu's stand-ins: menu items to give, menus shown, the pick
** context depth and the group-pick flag. */
#include <deque>
extern std::deque<int> dbl_menu_items;
extern std::vector<int> dbl_menus_shown;
extern int dbl_ctx_depth, dbl_group_pick;
