/*
** prim_surf.cpp -- the primitive builders. Each shape is a generator (a
** line, a polyline or a rational circle arc) turned by nurbs_surf_revolve,
** or a bilinear net, so every point lies exactly on its implicit surface up
** to rounding.
*/
#include "surfaces/prim_surf.h"

#include <cmath>

void value_min_magnitude(double *x)
{
    if (std::fabs(*x) < 1e-8)
        *x = *x > 0.0 ? 1e-8 : -1e-8;
}

int nurbs_surf_plane(const vec3 *P, const vec3 *U, const vec3 *V, double a, double b,
                     nurbs_surf *surf)
{
    value_min_magnitude(&a);
    value_min_magnitude(&b);
    vec3 u = *U, w, v;
    v3_cross(&w, U, V);
    v3_cross(&v, &w, U);   /* V made perpendicular to U, on V's side */
    if (!v3_unit(&u) || !v3_unit(&v))
        return -1;
    v3_scale(&u, a);
    v3_scale(&v, b);
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.order_u = s.order_v = 2;
    s.n_u = s.n_v = 2;
    if (!nurbs_surf_alloc(&s, 2, 2, 2, 2) || !s.knots_u || !s.knots_v) {
        nurbs_surf_free(&s);
        return -1;
    }
    vec3 corner[4];
    corner[0] = *P;
    v3_add(&corner[1], P, &u);
    v3_add(&corner[2], P, &v);
    v3_add(&corner[3], &corner[2], &u);
    for (int k = 0; k < 4; k++)
        s.net[k] = {corner[k].x, corner[k].y, corner[k].z, 1.0};
    double la = std::fabs(a), lb = std::fabs(b);
    const double ku[4] = {0.0, 0.0, la, la}, kv[4] = {0.0, 0.0, lb, lb};
    for (int k = 0; k < 4; k++)
        s.knots_u[k] = ku[k], s.knots_v[k] = kv[k];
    s.u_range[0] = 0.0, s.u_range[1] = la;
    s.v_range[0] = 0.0, s.v_range[1] = lb;
    *surf = s;
    return 0;
}
