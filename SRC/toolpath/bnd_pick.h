/*
** bnd_pick.h -- a surface's machining boundary made of picked chains of
** the curves lying on it: each curve added under the list's rules, each
** finished chain turned so that the clicked side is its inside, then
** closed or extended to the parameter box.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;

/* Mode 0: keys are trailers; mode 1: curve entities, not of another group.
** 0 appended, -1 refused (118, 119, 120, 567; a curve already in the list
** silently). */
int bnd_add_curve(int mode, surf_obj *s, uint32_t curve, int reversed, int join, int last,
                  uint32_t group);
/* 1 when uv lies on the left of chain c, 0 on its right, -1 on failure;
** the chain's end flags are cleared. */
int bnd_chain_orient_at(uint32_t c, const vec2 *uv);
/* The same at the surface point under the cursor. */
int bnd_chain_orient(surf_obj *s, uint32_t c);
/* Extended to the box when its ends reach the box no farther than they lie
** apart, else closed; -1 when the chain cannot be walked. */
int bnd_chain_close_or_extend(surf_obj *s, uint32_t c);
