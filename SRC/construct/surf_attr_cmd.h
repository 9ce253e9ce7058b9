/*
** surf_attr_cmd.h -- the Edit group's surface attributes: bits of a
** surface's attribute word with their display follow-ups, normals turned
** towards or away from a point, the closure of a grid surface, group
** membership and the shown range.
*/
#pragma once
#include <cstdint>

/* Items of the attribute menu that change the attribute word. */
enum SURF_ATTR_ITEM : int {
    SURF_ATTR_NORMAL = 0,    /* bit 0: normal reversed */
    SURF_ATTR_BIT1 = 1,      /* bit 1 */
    SURF_ATTR_CORNER = 2,    /* bits 2 and 3 */
    SURF_ATTR_BIT4 = 3,      /* bit 4 */
};

/* The item's change on one surface by display handle, its display
** following: 0, or -1 when the surface cannot be opened. from_menu 1: item
** 2 turns bit 3 and bit 2 in turn instead of taking the cursor's quadrant. */
int surf_attr_apply(int32_t handle, int item, int from_menu);
/* The normals of selected surfaces turned towards (or away from) a point
** or along a direction. 0, 32 when the selection was escaped. */
int surf_orient_cmd();
/* The closure form of a picked grid surface and its refit: 0, -1 when it
** is no grid surface or the form was left. */
int surf_closure_cmd(int32_t handle);
/* A picked surface's shown range back to its whole span, or the surface
** taken out of its group: 0, 1 when nothing changed, -1 when it is no
** surface. */
int surf_range_cmd(int32_t handle);
