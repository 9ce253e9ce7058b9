/*
** c2d_sweep.cpp -- the arc sweep test, alone so that the spatial hash links
** it without the rest of the contour utilities.
*/
#include <cmath>
#include <numbers>

#include "toolpath/c2d.h"

namespace {
constexpr double C2D_TOL = 2e-5;

double c2d_d2(const vec3 *a, const vec3 *b)
{
    double dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}
}  // namespace

int c2d_in_sweep(const arc_rec *arc, const vec3 *a, const vec3 *e, const vec3 *p)
{
    const double t2 = C2D_TOL * C2D_TOL;
    if (a && (c2d_d2(p, a) <= t2 || c2d_d2(p, e) <= t2))
        return 1;
    vec3 u = {e->x - arc->c.x, e->y - arc->c.y, 0};
    vec3 w = {p->x - arc->c.x, p->y - arc->c.y, 0};
    if (!v3_unit(&w) || !v3_unit(&u))
        return 0;
    vec3 s = {arc->s.x, arc->s.y, 0};
    v3_unit(&s);
    double tol = arc->r > 0 ? C2D_TOL / arc->r : C2D_TOL;
    /* A sweep that ends on its start is a whole turn. */
    int full = arc->sweep > std::numbers::pi;
    if (arc->n.z >= 0)
        return v3_dir_in_sweep(&w, &s, &u, tol, full);
    return v3_dir_in_sweep(&w, &u, &s, tol, full);
}

