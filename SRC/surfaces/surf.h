/*
** surf.h -- the surface evaluator object.
** Every surface is evaluated through one object whatever its storage;
** callers open it, ask for points and partials at (u, v) and close it.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;

enum SURF_QTY : int {
    SURF_Q_POINT = 0,
    SURF_Q_NORMAL = 1,
    SURF_Q_DU = 2,
    SURF_Q_DUU = 3,
    SURF_Q_DV = 4,
    SURF_Q_DVV = 5,
    SURF_Q_CROSS = 6,
};

int surf_eval(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);   /* 0, -1 */
/* Clips the step a -> b in place to the parameter range widened by 1e-8;
** non-zero when some of it lies inside. */
int surf_clip_uv_seg(surf_obj *obj, vec2 *a, vec2 *b);
/* (du, dv) with du Su + dv Sv the tangent-plane part of d; n = Su x Sv.
** 0, or -1 with (0, 0) when |n|^2 < 1e-16. */
int surf_uv_step(const vec3 *su, const vec3 *sv, const vec3 *n, const vec3 *d, vec2 *duv);

/* Loading, opening and closing; the parameter box is umin, vmin, umax, vmax. */
int  surf_load_at(surf_obj *obj, uint32_t offset);   /* 0, -1 */
int  surf_open(surf_obj *obj);
int  surf_close(surf_obj *obj);
void surf_param_range(surf_obj *obj, double box[4]);
/* A surface object of its own block for records that keep one by pointer. */
surf_obj *surf_obj_new();
void      surf_obj_free(surf_obj *obj);
/* Triangulates an open surface into the shading mesh; 0 when it works. The
** progress callback is called once per row. */
int  surf_triangulate(surf_obj *obj, int mesh, double tol, int (*progress)(int));
