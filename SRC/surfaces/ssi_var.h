/*
** ssi_var.h -- the spine of a fillet whose radius varies along a rail.
** The radius points become a law curve (the radius over the length along
** the rail); both surfaces are offset at each (u, v) by the law's radius at
** the rail position nearest to the offset point, and the intersection
** engine traces the spine, which is then cut off exactly in the planes
** normal to the rail at its ends.
*/
#pragma once
#include <cstdint>

#include "curves/curve.h"
#include "kernel/vec.h"
#include "surfaces/surf.h"

struct lst;
struct spl_header;

struct ssi_surf_slot {
    uint32_t in_range;          /* the last lookup's rail parameter lies in [t0, t1] */
    double   t;                 /* that parameter, the start of the next lookup */
    surf_obj obj;
};

struct ssi_fillet_ctx {
    spl_header   *law_spl;
    curve_obj     law;
    curve_obj     rail;
    double        t0, t1;       /* the rail's range as picked */
    double        s0;           /* rail length before t0 */
    double        L;            /* rail length from t0 to t1 */
    uint32_t      start_reached, end_reached;
    ssi_surf_slot slot[2];
};

/* One radius point: length along the rail from t0, radius, zero slope. */
struct ssi_law_pair {
    double   s;
    double   r;
    uint32_t flat;
};

/* The context of the fillet in hand (one at a time). */
extern ssi_fillet_ctx *ssi_var_ctx;

int  ssi_law_prepare(ssi_fillet_ctx *ctx, lst *list);
void ssi_law_dedupe(lst *list);
int  ssi_law_cmp(const void *a, const void *b);
ssi_law_pair *ssi_law_copy_end(lst *list, ssi_law_pair *pair, double s, int at_tail);
int  ssi_law_build(ssi_fillet_ctx *ctx, lst *list);
void ssi_law_extend(curve_obj *law, double L, double e);

int  ssi_var_run(ssi_fillet_ctx *ctx);
int  ssi_var_start_uv(curve_obj *rail, double *t0, surf_obj *a, surf_obj *b, vec2 *uva,
                      vec2 *uvb);
int  ssi_var_hook(surf_obj *obj, const vec2 *uv);
int  ssi_var_radius(surf_obj *obj, const vec2 *uv, double *t, double *r);
void ssi_var_reset(ssi_fillet_ctx *ctx, const vec2 *uva, const vec2 *uvb);
int  ssi_var_end_test();
void ssi_var_trim();
int  ssi_var_list_dir(curve_obj *rail, double *t0);
int  ssi_var_end_cross(uint32_t k0, int step, double *te, vec2 *uva, vec2 *uvb, uint32_t *k);
int  ssi_var_end_point(const vec3 *p0, const vec3 *d0, surf_obj *a, surf_obj *b, vec3 *pe,
                       vec3 *te, vec2 *uva, vec2 *uvb);
void ssi_rec_fill_end(uint32_t k, int step, const vec3 *pe, const vec3 *te, const vec2 *uva,
                      const vec2 *uvb, double r);
struct ssi_rec;
void ssi_rec_unpack(const ssi_rec *rec, vec3 *p, vec2 *uva, vec2 *uvb);
