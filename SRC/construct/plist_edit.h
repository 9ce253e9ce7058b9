/*
** plist_edit.h -- the Edit group's point-list commands: chosen points
** moved, the points between two chosen ones replaced, chosen points
** deleted, a list turned into lines.
*/
#pragma once
#include <cstdint>

/* The current item of the point-list menu (0 move, 1 replace, 2 delete,
** 3 to lines), kept for the run. */
extern uint32_t plist_edit_item;

/* Item actions on the picked point list: 1 when a list was picked, 0
** otherwise. */
int plist_move_cmd();
int plist_replace_cmd();
int plist_delete_cmd();
int plist_to_lines_cmd();

/* Points of the list at handle picked one by one on menu menu_no, at most
** maximum of them, into indices: 1 when the user went back (count 0), 0
** otherwise. */
int plist_choose_points(int menu_no, int32_t handle, uint32_t maximum, uint32_t *count, uint32_t *indices);
