/*
** n_surfdir.cpp -- per-direction surface operations and the knot averaging
** of surface sets.
*/
#include "curves/n_surfdir.h"

void nurbs_net_put_curve(const nurbs_curve *curve, uint32_t i, int dir, uint32_t stride,
                         nurbs_cp *net)
{
    size_t first = dir == 0 ? (size_t)stride * i : i;
    size_t step  = dir == 0 ? 1 : stride;
    for (uint32_t k = 0; k < curve->n; k++)
        net[first + k * step] = curve->cps[k];
}
