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

/* Readers. The curve reader keeps all but the first two attribute words;
** obj and remove_knots serve the conversions that follow the reading. */
int nurbs_curve_from_nurbs_rec(uint32_t entity, nurbs_curve *curve, curve_obj *obj,
                               int remove_knots);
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

/* Address of control point i's x, y, z in a stored type-12 or type-13
** record; null for other types. */
const void *nurbs_rec_ctrl_point(uint32_t entity, uint32_t i, uint8_t type);
