/*
** nurbs_ent.h -- NURBS curves (type 12), NURBS surfaces (type 13) and
** Hermite splines (type 8) as entities: the writers that turn an in-memory
** record into a new entity, byte for byte the design file's layout, and
** the readers that copy a stored record back into memory. Every command
** that makes such geometry ends in one of these writers.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct curve_obj;
struct ipt;
struct surf_obj;
struct ent_header;
struct spl_header;
struct spl_node_rec;

/* Writers: 0, or -1 with nothing stored (a count above 65535, with message
** 1113; a store that cannot take the record, with the paged-array error).
** attr, when given, is an attribute block laid out as an ent_header (an
** existing entity's, see ent_header_ptr): the new entity takes its colour,
** level, flags and link, never its trailer bit. With display the entity's
** display records are built and drawn. out_entity receives the new entity
** offset, out_handle its first handle (-1 without display records; the
** spline writers put the entity offset there when not displaying). */
int nurbs_curve_store(const nurbs_curve *curve, int display, uint32_t *out_entity,
                      int32_t *out_handle);
int nurbs_curve_store_attr(const nurbs_curve *curve, const ent_header *attr, int display,
                           uint32_t *out_entity, int32_t *out_handle);
int nurbs_surf_store(const nurbs_surf *surf, int display, uint32_t *out_entity,
                     int32_t *out_handle);
int nurbs_surf_store_attr(const nurbs_surf *surf, const ent_header *attr, int display,
                          uint32_t *out_entity, int32_t *out_handle);
/* A net filled v fastest ((i, j) at i * n_v + j), stored u fastest with the
** global display-line counts. */
int nurbs_surf_store_vrows(const nurbs_surf *surf, int display, uint32_t *out_entity,
                           int32_t *out_handle);
/* The header is stored with flags 0 and node word 0 whatever it holds. */
int spl_store(const spl_header *header, const spl_node_rec *nodes, int display,
              uint32_t *out_entity, int32_t *out_handle);
int spl_store_attr(const spl_header *header, const spl_node_rec *nodes, const ent_header *attr,
                   int display, uint32_t *out_entity, int32_t *out_handle);

/* Address of an entity's 8-byte header; null for an invalid handle. */
const ent_header *ent_header_ptr(int32_t handle);

/* Readers. The curve reader keeps all but the first two attribute words:
** the record as stored, -1 for no whole type-12 record there. */
int nurbs_curve_from_rec(uint32_t entity, nurbs_curve *curve);
/* Every header field of a stored surface and its arrays into surf. */
int nurbs_surf_from_rec(uint32_t entity, nurbs_surf *surf);
/* The stored record of a type-13 surface object, whole, both directions
** clamped; the second and third load and open an object first. -1 when no
** surface object can be loaded there. */
int nurbs_surf_from_surf_obj(surf_obj *obj, nurbs_surf *surf);
int nurbs_surf_from_nurbs_index(int32_t index, uint32_t *out_entity, nurbs_surf *surf);
int nurbs_surf_from_nurbs_at(uint32_t entity, nurbs_surf *surf);
/* The edge code (1, 2, 4, 8) of the stored surface of a handle nearest a
** screen point; -1 when it cannot be loaded or no edge was found. */
int surf_edge_at_point(int32_t index, const ipt *screen, int *out_code);

/* ---- entities as in-memory records of the part their object shows ----
** Curves get new arrays; out_entity may be null everywhere. */

/* A stored curve: read, fitted to the range of obj (an open object of the
** entity, or null: one is loaded and opened), obj closed; remove_knots 1
** removes the removable multiple knots; with the rational mode off its
** weights go (that failure is returned, the curve then neither clamped nor
** checked); clamped and its knot order checked. -1, curve untouched, when
** no object or record is there. */
int nurbs_curve_from_nurbs_rec(uint32_t entity, nurbs_curve *curve, curve_obj *obj,
                               int remove_knots);
int nurbs_curve_from_nurbs_ent(int32_t index, uint32_t *out_entity, nurbs_curve *curve);
/* Lines, point lists, arcs and splines (types 2, 3, 7, 8); out_offset gets
** the entity offset. remove runs the multiple-knot removal afterwards. -1,
** curve untouched, for an index of another type or without an object. */
int nurbs_curve_from_geom_ent(int32_t index, uint32_t *out_offset, nurbs_curve *curve);
int nurbs_curve_from_geom_ent_ex(int32_t index, uint32_t *out_offset, nurbs_curve *curve,
                                 int remove);
/* A spline at an entity offset as piecewise Bezier; flags bit 0 puts the
** curve on the spline's natural range and fits it to the shown range. */
int nurbs_curve_from_spl_at(uint32_t entity, nurbs_curve *curve, int flags);

/* Spline nodes as Bezier pieces: order 4, 3m - 2 points, knots from the
** chords between node points (mode 1; other modes their square roots),
** every inner node's parameter three times. */
void nurbs_bezier_alloc(uint32_t m, const spl_node_rec *nodes, nurbs_curve *curve);
void nurbs_bezier_from_nodes(const spl_node_rec *nodes, nurbs_curve *curve);
void spl_seg_to_bezier(const spl_node_rec two_nodes[2], vec3 out[4]);
void nurbs_knots_from_nodes(const spl_node_rec *nodes, nurbs_curve *curve);
void nurbs_knots_from_nodes_ex(const spl_node_rec *nodes, nurbs_curve *curve, int mode);
/* The same skipping segments whose first node's scale is 0, knots from the
** given node parameters; only the first m - 1 scales count, so a last node
** of any scale adds no segment. The caller removes knots afterwards. */
void nurbs_bezier_alloc_skip(uint32_t m, const double *params, const spl_node_rec *nodes,
                             nurbs_curve *curve);
void nurbs_bezier_from_nodes_skip(const spl_node_rec *nodes, uint32_t m, nurbs_curve *curve);
void nurbs_knots_from_params(const spl_node_rec *nodes, const double *params, uint32_t m,
                             nurbs_curve *curve);
void nurbs_knots_from_params_ex(const spl_node_rec *nodes, const double *params, uint32_t m,
                                nurbs_curve *curve, int mode);

/* Grid surfaces in their bicubic form (a ruled grid as the ruled surface
** of its two rows): cut to the object's range (_ent), or whole; remove
** (flags bit 1 of _at) removes the multiple knots of both directions.
** out_edge receives the edge under the cursor. -1 when no surface object
** can be loaded, else 0 or the ruled construction's failure. */
int nurbs_surf_from_grid_ent(int32_t index, int *out_edge, uint32_t *out_entity, nurbs_surf *surf);
int nurbs_surf_from_grid_index(int32_t index, int *out_edge, uint32_t *out_entity,
                               nurbs_surf *surf, int remove);
int nurbs_surf_from_grid_at(uint32_t entity, nurbs_surf *surf, int flags);
/* A stored NURBS surface cut to its object's range; 0 or -1. */
int nurbs_surf_from_nurbs_ent(int32_t index, uint32_t *out_entity, nurbs_surf *surf);

/* Address of control point i's x, y, z in a stored type-12 or type-13
** record; null for other types. */
const void *nurbs_rec_ctrl_point(uint32_t entity, uint32_t i, uint8_t type);
