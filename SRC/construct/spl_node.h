/*
** spl_node.h -- Edit item 4: the modify menu, and the editing of single
** nodes of a Hermite spline (points, tangent directions and lengths) with
** the node-view switch that shows a trimmed spline whole while it is
** edited; a trimmed spline or NURBS curve set back to its natural range.
*/
#pragma once
#include <cstdint>

/* The item spl_node_op and spl_node_view take when the menu is left. */
constexpr int SPL_NODE_LEAVE = 19;

/* Menu 22; 1. */
int spl_node_menu();
/* Item 0 to 6 on the node nearest the pick of the spline of handle (-1:
** the picked one): the spline's handle afterwards (changed when its
** picture was rebuilt), -1 when refused (not a spline, message 661 for a
** grouped one) or when nothing was given. SPL_NODE_LEAVE undoes the
** prompt swap of items 5 and 6. */
int32_t spl_node_op(int32_t handle, int item);
/* A pick with the node-view switch off: the picked spline shown whole
** (the one shown before gets its range back), or the item applied when
** it is the one shown (handle). SPL_NODE_LEAVE gives the shown spline its
** range back. The handle now shown, or -1. */
int32_t spl_node_view(int32_t handle, int item);
/* Pick action: the picked spline or NURBS curve over its natural range,
** written into its record and drawn again; the new handle, -1 when it is
** none or grouped (message 661). */
int spl_untrim();

