/*
** grid_fit.h -- completing a grid surface (entity type 5) whose node points
** are stored: its header, then the tangents of every row and column by the
** cubic spline engine and the twists of its patch kind.
*/
#pragma once
#include <cstdint>

struct grid_hdr;
struct grid_node;

/* Patch kind of the grid flags: how the twists are made. */
enum GRID_KIND : int { GRID_KIND_FITTED = 0, GRID_KIND_RULED = 1, GRID_KIND_ZERO = 2, GRID_KIND_ADINI = 3 };
int grid_kind(const grid_hdr *h);

/* Header of the grid record at offset: range, display settings, zeros; with
** ask, the patch kind and span options from the user. Write access to the
** header, or null when the options form was cancelled. */
grid_hdr *set_surf_h(uint32_t offset, int ask);
/* 0, 1 coincident neighbours in a row, 2 in a column (message 274; the
** nodes are then as they were), 3 cancelled or not a grid surface. */
int grid_surf_fit(uint32_t offset, int twist_only);
void grid_surf_fix_flags(uint32_t offset);
/* Tangents (unless twist_only) and twists of the grid behind the header
** copy; 0, 1 or 2 as above, the nodes written only on 0. */
int grid_surf_fit_tangents(const grid_hdr *h, int twist_only);
/* Node (r, c) with r and c clamped into the grid and |Lu|, |Lv|; 2 when r
** was clamped, plus 1 when c was. */
int grid_surf_node_clamped(int r, int c, const grid_hdr *h, grid_node *out);
/* Adini's twists from the neighbours; 0. */
int grid_surf_twist_adini(const grid_hdr *h);
