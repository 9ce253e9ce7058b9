/*
** spl_reduce.h -- a Hermite spline rebuilt from as few of its nodes as stay
** within a tolerance of its shape, as a copy from the curve menu or in place
** of the selected splines from the modify menu.
*/
#pragma once
#include <cstdint>

struct bset;
struct spl_header;

/* The tolerance, from the 9-character length field of the menus. */
extern double spl_reduce_tol;
/* The tolerance form of the curve and modify menus (the last entry stays):
** 0 accepted (a positive number becomes the tolerance), -1 Esc. */
int spl_reduce_tol_form();

/* Marks in keep (m bits, cleared here) the nodes the rebuilt spline keeps:
** the first, the last, and each node before the first one a cubic from the
** last kept node could not reach within tol at every half-segment sample;
** 1. */
int spl_keep_nodes(const spl_header *header, bset *keep, double tol);
/* The spline of handle rebuilt from its kept nodes, in the current colour
** and level, and drawn; with replace the given one is deleted (undeletable).
** 1, or 0 when the handle is no readable spline or (replace) it is grouped,
** with message 661. */
int spl_reduce(int32_t handle, int replace);
/* The curve menu's pick action: a reduced copy of the picked spline; 0. */
int spl_reduce_pick();
/* The modify menu's selection action: the spline replaced; 0. */
int spl_reduce_replace(int32_t handle);
