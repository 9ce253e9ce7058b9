/*
** trim_cmd.h -- the trim menu of the Edit group: two picked elements trimmed
** or broken at their crossing, a picked curve cut back or extended to
** boundary curves.
*/
#pragma once
#include <cstdint>

/* The last of trim (0) and break (1) chosen; the menu comes back to it. */
extern uint32_t trim_last_item;

/* Edit item 2; 1 when the user goes back. */
int trim_menu();
/* Picks of items 0 and 1; the next menu result, -1 after a trim. */
int trim_pick_loop(int menu, int mode, int prompt);
/* The two stored picks trimmed at their crossing (also the constructor the
** next-solution item steps); nonzero on success. */
int trim_build();
/* Mode 9's click: a picked trimmed element keeps its other side instead. */
int trim_side_pick_cb();
/* Items 3 (keep the picked piece) and 4 (remove it); the next menu result. */
int trim_boundary_cmd(int menu, int mode);

/* The boundary list: curves by handle, each once; the count, or -1 when a
** curve cannot be loaded. */
int  trim_boundary_add(int32_t handle);
void trim_boundary_free();
uint32_t trim_boundary_count();
/* One pick of a curve at a screen position against the boundaries, mode 3
** or 4: 0 when it was cut, -1 when refused (the message said why). */
int trim_boundary_pick(int32_t handle, const int32_t screen[2], int mode);
