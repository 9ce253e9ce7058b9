/*
** pnorm.h -- unit normals packed into one 32-bit word.
** Shaded meshes keep a normal per vertex; packing them saves two thirds of
** the memory at an angular error below 0.0025 radian.
**
** Bits 0-9: x*511, bits 10-20: y*1023, bits 21-31: z*1023, each truncated
** toward zero and stored as a two's complement field.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

using packed_normal = uint32_t;

void v3_pack_unit(const vec3 *v, packed_normal *word_out);
void v3_unpack_unit(packed_normal word, vec3 *v_out);
