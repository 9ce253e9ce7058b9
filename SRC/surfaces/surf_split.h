/*
** surf_split.h -- a surface broken in two, or its shown range cut back, at
** the iso-parameter line through a point the user enters. The cut runs
** across the surface's natural direction unless the form turns it; the
** point is projected along the construction view unless the form says not.
*/
#pragma once
#include <cstdint>

struct nurbs_surf;
struct pick_buf;

/* The Edit command's entry for a picked surface (types 5 and 13): mode 1
** breaks it, any other mode trims it to the picked side. 0 always; a
** refusal says why and changes nothing. */
int surf_break_or_trim(int32_t handle, const pick_buf *pick, int mode);

/* source: the surface at handle in NURBS form; the two pieces get arrays
** of their own. 0, or -1 (pieces empty) on no point, Esc or a cut at an
** edge. */
int surf_split_at_point(int32_t handle, nurbs_surf *source, nurbs_surf *piece1, nurbs_surf *piece2);
/* The range cut back to the entered point's line, keeping the side of the
** pick that chose the surface; 0, or -1 with nothing changed. */
int surf_trim_at_point(const pick_buf *pick, int32_t handle);

/* The options form: 0, or -1 on Esc; then the other-direction toggle and
** the no-view choice (0 or 1 each). */
int  split_form();
void split_options_read(int *toggle, int *no_view);
