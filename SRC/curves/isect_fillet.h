/*
** isect_fillet.h -- a rolling-ball spine as entities: the grid surface that
** sweeps the ball's cross-section from one contact curve to the other, and
** one spline per surface along its contact curve, linked to both.
** The spine is the intersection store's point list (records 0 .. N-1); the
** contact points go to records N .. 2N-1 and 2N .. 3N-1.
*/
#pragma once
#include <cstdint>

#include "kernel/arcline.h"
#include "kernel/vec.h"

struct surf_obj;

int      fillet_to_entities(surf_obj *s1, surf_obj *s2, double radius, int flag);
uint32_t fillet_grid_surface(surf_obj *s1, surf_obj *s2, uint32_t rows, const uint32_t starts[3],
                             double radius);
void     fillet_contact_set_side(uint32_t grid_ent, int side, uint32_t start, uint32_t n);
int      fillet_section_flipped(uint32_t i, uint32_t a, uint32_t b);
void     fillet_section_arcs(uint32_t i, uint32_t a, uint32_t b, double radius, arc_rec *arc1,
                             arc_rec *arc2);
void     arc_through_centre(const vec3 *c, const vec3 *a, const vec3 *b, int recentre,
                            arc_rec *arc);
double   fillet_max_angle(const uint32_t starts[3]);
int      grid_row_from_arcs(const arc_rec *arc1, const arc_rec *arc2, uint32_t n, int reverse,
                            uint32_t pool_offset);
void     grid_rows_h_fix(uint32_t data_offset, uint32_t rows, uint32_t n);
void     isect_tangents_spline(uint32_t start, int flag);
void     isect_tangents_perp(uint32_t spine_start, uint32_t section_start);
double   isect_step_near(uint32_t offset, uint32_t i);
uint32_t isect_nodes_common(uint32_t m, const uint32_t *starts, uint32_t n);
int      isect_spline_entity(uint32_t ent1, uint32_t ent2, uint32_t start, uint32_t nodes,
                             uint16_t options);
/* The records one section of the spine has (N); set by fillet_to_entities. */
void     fillet_section_len_set(uint32_t n);

/* Lookups of a fillet whose radius varies along a rail (ssi_var.h). */
int fillet_radius_at(const vec3 *point, double *t_start, double *radius);
int curve_isect_arclen(double t, double *length);
