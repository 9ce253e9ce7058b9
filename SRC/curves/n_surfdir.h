/*
** n_surfdir.h -- one parameter direction of a surface treated as its rows
** or columns: the lines cleaned, refined, raised or mapped together and put
** back as one net, and the knot averaging of a set of surfaces built on
** them. Direction 0 is u (the n_v rows), 1 is v (the n_u columns).
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

/* The curve's n points into row i (dir 0: from entry stride * i) or column
** i (dir 1: entries i, i + stride, ...) of a net. */
void nurbs_net_put_curve(const nurbs_curve *curve, uint32_t i, int dir, uint32_t stride,
                         nurbs_cp *net);
