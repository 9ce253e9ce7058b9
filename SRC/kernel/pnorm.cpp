/*
** pnorm.cpp -- unit normals packed into one 32-bit word.
*/
#include "kernel/pnorm.h"

#include <cmath>

/* One component scaled by lim and truncated toward zero. Rounding may leave
** a "unit" component a little above 1; it is clamped so that it cannot wrap
** into the sign of its field. */
static uint32_t pnorm_field(double c, int lim, int bits)
{
    double s = c * lim;
    int32_t q = std::isnan(s) ? 0 : s >= lim ? lim : s <= -lim ? -lim : (int32_t)s;
    return (uint32_t)q & ((1u << bits) - 1u);
}

static int32_t pnorm_sext(uint32_t word, int shift, int bits)
{
    uint32_t f = (word >> shift) & ((1u << bits) - 1u);
    uint32_t sign = 1u << (bits - 1);
    return (int32_t)(f ^ sign) - (int32_t)sign;
}

void v3_pack_unit(const vec3 *v, packed_normal *word_out)
{
    *word_out = pnorm_field(v->x, 511, 10) | pnorm_field(v->y, 1023, 11) << 10 |
                pnorm_field(v->z, 1023, 11) << 21;
}

void v3_unpack_unit(packed_normal word, vec3 *v_out)
{
    vec3 v = {pnorm_sext(word, 0, 10) / 511.0, pnorm_sext(word, 10, 11) / 1023.0,
              pnorm_sext(word, 21, 11) / 1023.0};
    v3_unit(&v);
    *v_out = v;
}
