/*
** patch.h -- the bicubic patches the tangent-match command tests store.
*/
#pragma once
#include "curves/n_util.h"

/* A bicubic Bezier patch of the points p(i, j), weight 1. */
template <class F> inline void patch(nurbs_surf *s, F p)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 4, 4, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 4;
    for (int i = 0; i < 8; i++)
        s->knots_u[i] = s->knots_v[i] = i < 4 ? 0.0 : 1.0;
    s->u_range[1] = s->v_range[1] = 1;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            vec3 q = p(i, j);
            s->net[j * 4 + i] = nurbs_cp{q.x, q.y, q.z, 1};
        }
}
