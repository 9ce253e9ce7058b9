/*
** surf_int.h -- what the surface object's sources share: the cache writer
** of the evaluators, span preparation, the derived evaluator and the
** freeing of owned tables.
*/
#pragma once
#include "surfaces/surf.h"

void surf_free_ptr(void **p);
/* Stores a base result an evaluator computed on the way, with its code. */
void surf_cache_put(surf_obj *obj, int q, const vec3 *v, int rc);
/* Finds the spans of uv (left-hand ones on request) into the cache; ij
** receives the entries' positions in the whole tables. */
void surf_prepare(surf_obj *obj, int flags, const vec2 *uv, uint32_t ij[2]);
int  surf_eval_derived(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);
