/*
** surf_uvstep.cpp -- the parameter step that realises a displacement in the
** tangent plane. A unit of its own: the stepping code of the kernel takes it
** without the rest of the surface object.
*/
#include "surfaces/surf.h"

int surf_uv_step(const vec3 *su, const vec3 *sv, const vec3 *n, const vec3 *d, vec2 *duv)
{
    double nn = v3_dot(n, n);
    if (nn < 1e-16) {
        *duv = vec2{0, 0};
        return -1;
    }
    vec3 a, b;
    v3_cross(&a, d, sv);
    v3_cross(&b, d, su);
    *duv = vec2{v3_dot(&a, n) / nn, -v3_dot(&b, n) / nn};
    return 0;
}
