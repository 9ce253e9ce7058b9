/*
** isect_curve.h -- the intersection store's point list as a curve: its
** steps and lengths, the nodes a cubic through them needs to stay within
** SURFINTTOL of every point, and the NURBS curve entity (or in-memory
** curve) with the trailer that says where it lies on its surfaces.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"
#include "database/ent.h"

struct surf_obj;
struct spl_node_rec;
struct ssi_rec;
struct size_ary;

/* One link entry: where a curve point lies on both surfaces. */
#pragma pack(push, 1)
struct curve_link_entry {
    float uv1[2];
    float uv2[2];
    float t;
};
#pragma pack(pop)
static_assert(sizeof(curve_link_entry) == 20);

enum ISECT_REC_FLAG : uint32_t { ISECT_NODE = 1, ISECT_CORNER = 2 };
constexpr uint16_t CURVE_LINK_WIDE = 0x1000;   /* 20-byte entries */
constexpr uint16_t CURVE_LINK_V0 = 0x8000;     /* the first entry's v on surface 1 is 0 */

/* A curve with its links, in memory. */
struct curve_on_surf {
    nurbs_curve       curve;
    curve_link_head   link;
    curve_link_entry *entries;
};

int  curve_isect_mark_steps(uint32_t start);   /* steps longer than SURFINTTOL */
int  curve_isect_lengths(uint32_t start);
void curve_isect_reverse(uint32_t n);
void curve_isect_draw();
int  curve_isect_to_entities(surf_obj *s1, surf_obj *s2, curve_on_surf *out);
int  curve_isect_to_memory(surf_obj *s1, surf_obj *s2, size_ary *array, uint32_t index);
void curve_on_surf_free(curve_on_surf *c);

int    isect_nodes_select(uint32_t start, uint32_t n);
int    isect_nodes_mark(ssi_rec *recs, uint32_t n);
uint32_t isect_span_expand(uint32_t i, uint32_t *lo, uint32_t *hi, const ssi_rec *recs, uint32_t n);
uint32_t isect_span_bisect(uint32_t i, uint32_t lo, uint32_t hi, const ssi_rec *recs);
int    isect_span_fits(uint32_t i, uint32_t j, const ssi_rec *recs, double tol2);
double isect_hermite_dist2(const vec3 *p, const vec3 *t, const spl_node_rec *a,
                           const spl_node_rec *b, double s);
void   hermite_point(vec3 *out, const spl_node_rec *a, const spl_node_rec *b, double s);
void   hermite_deriv(vec3 *out, const spl_node_rec *a, const spl_node_rec *b, double s);
int    isect_nurbs_entity(uint32_t ent1, uint32_t ent2, uint32_t start, uint32_t nodes,
                          uint16_t options, curve_on_surf *out);
int    nurbs_from_hermite_nodes(const spl_node_rec *nodes, const double *params, uint32_t count,
                                nurbs_curve *curve);
/* type 8 (curve: an spl_header) or 12 (a nurbs_curve); others nothing. */
int    curve_link_write(const void *curve, int type, uint32_t ent1, uint32_t ent2,
                        uint32_t start, uint16_t options, curve_on_surf *out);
