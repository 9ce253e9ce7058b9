/*
** curve.h -- the curve object: one evaluator for every kind of curve.
** Callers fill an object with a loader, open it, evaluate and close it.
** The curve-object module completes this record; its leading fields are
** fixed here so that callers can hold an object on the stack meanwhile.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj {
    uint32_t kind;          /* CURVE_KIND; kinds 2, 3, 7, 8, 12 are entity types */
    uint32_t flags;
    uint32_t entity;        /* record offset of a stored curve, 0 in memory */
};

/* What curve_describe reports, five u32 in order. */
struct curve_desc {
    uint32_t kind;
    uint32_t rational;
    uint32_t continuity;
    uint32_t degree;
    uint32_t count;
};

enum CURVE_QTY : int {
    CURVE_Q_POINT = 0,
    CURVE_Q_D1 = 2,
};

int      curve_load_at(curve_obj *obj, uint32_t offset);
int      curve_open(curve_obj *obj);
int      curve_close(curve_obj *obj);
int      curve_describe(curve_obj *obj, curve_desc *out);
uint32_t curve_entity(curve_obj *obj);
int      curve_eval(curve_obj *obj, int flags, double *t, vec3 *out);
int      curve_span_count(curve_obj *obj, int full, uint32_t *out);
int      curve_span_param(curve_obj *obj, uint32_t i, int full, double *out);
int      curve_load_by_index(curve_obj *obj, uint32_t handle);
int      curve_param_range(curve_obj *obj, double out[2]);
int      curve_arclen_build(curve_obj *obj, int samples, double *total);
int      curve_param_at_arclen(curve_obj *obj, double length, double *t);
void     curve_arclen_free(curve_obj *obj);
int      curve_plane_normal(curve_obj *obj, double tol, vec3 *out);
