/*
** surf_attr.h -- display attributes of grid and NURBS surface records
** changed through an open surface object: the attribute word, the
** display-line counts, the record flags and the shown parameter range,
** written back into the stored header; the owner key of a record; the
** modification commands; moving an edge of the shown range; the edge
** nearest to a point of the surface.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;

/* The owner key of a record: the record offset of the first curve of its
** trimming boundary (0 none). */
uint32_t surf_attr_of_entity(uint32_t offset);      /* 0 for other types */
int      surf_attr_set(uint32_t offset, uint32_t value);   /* 0, -1 for other types */

/* The object's header copy back into its stored record: 0, -1 for kinds
** other than grid and NURBS records. */
int surf_obj_write_back(surf_obj *obj);
/* Set a field of the header copy; bit 0 of write writes it back too. 0,
** -1 for other kinds. The range is u min, v min, u max, v max. */
int surf_set_attr_word(surf_obj *obj, int write, uint32_t value);
int surf_set_disp_lines(surf_obj *obj, int write, int u, int v);
int surf_set_rec_flags(surf_obj *obj, int write, uint32_t value);
int surf_set_param_range(surf_obj *obj, int write, const double range[4]);
/* The range back to the surface's corner parameters; *out_changed 0 when
** it already was. */
int surf_range_reset(surf_obj *obj, int write, int *out_changed);

/* The counts the modification commands apply, 3 and 3 at start. */
int  surf_lines_form();                    /* 0, -1 when cancelled */
void surf_mod_lines(int *u, int *v);

/* Loads and opens the surface at a display handle, runs the change on it,
** closes it and on success draws the surface anew: 0, -1 when it cannot be
** loaded, or the change's failure. */
typedef int (*surf_change_fn)(surf_obj *obj);
int surf_modify_apply(int32_t handle, surf_change_fn change);
int surf_toggle_net(surf_obj *obj);
int surf_toggle_net_cmd(int32_t handle);
int surf_apply_lines(surf_obj *obj);
int surf_apply_lines_cmd(int32_t handle);

/* The single-precision 1e-4 the shown range is never narrower than. */
constexpr double SURF_MIN_WIDTH = (double)1e-4f;

/* The surface's display records built anew and drawn. */
void surf_redraw(int32_t handle, uint32_t entity);

/* Moves one edge (1 u min, 2 u max, 4 v min, 8 v max) of the shown range
** by a distance along the surface, outwards when positive, held within the
** surface and at least 1e-4 wide; written back and drawn anew. 0. */
int surf_move_edge(int32_t handle, int code, double distance, surf_obj *obj);

/* The edge nearest, along the surface, to a parameter pair, to the surface
** point under a pixel, and under the cursor; ties go to the first of 1, 2,
** 4, 8. 0 when no point of the surface is under the pixel. */
int surf_nearest_edge(surf_obj *obj, const vec2 *uv);
int surf_pick_edge(surf_obj *obj, const int32_t screen_point[2]);
int surf_edge_at_cursor(surf_obj *obj);
