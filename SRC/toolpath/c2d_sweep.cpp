/*
** c2d_sweep.cpp -- the arc sweep test, alone so that the spatial hash links
** it without the rest of the contour utilities.
*/
#include <cmath>
#include <numbers>

#include "toolpath/c2d.h"

namespace {

double c2d_d2(const vec3 *a, const vec3 *b)
{
    double dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}

/* A measure that orders the counter-clockwise angles from s in [0, 2 pi)
** as the angles themselves do, from the cosine and the sign of the sine
** alone: 1 - cos on the left of s, 3 + cos on the right. */
double c2d_pseudo_angle(double cross, double dot) { return cross < 0.0 ? 3.0 + dot : 1.0 - dot; }

/* The measure of the sweep from s to e; a whole turn, one that ends on its
** start within tol, is 4. */
double c2d_sweep_span(const vec3 *s, const vec3 *e, double tol, int full_turn)
{
    double se_c = s->x * e->y - s->y * e->x, se_d = s->x * e->x + s->y * e->y;
    if (full_turn && se_c >= 0.0 && se_c < tol && se_d > 0.0)
        return 4.0;
    return c2d_pseudo_angle(se_c, se_d);
}

/* v3_dir_in_sweep for unit vectors in the plane, without arc cosines: the
** same order of angles, the same closed sweep and the same tolerance at
** either end direction; sweep is the span from s to e. */
int c2d_dir_in_sweep(const vec3 *d, const vec3 *s, const vec3 *e, double sweep, double tol)
{
    double sd_c = s->x * d->y - s->y * d->x, sd_d = s->x * d->x + s->y * d->y;
    if (c2d_pseudo_angle(sd_c, sd_d) <= sweep)
        return 1;
    if (sd_d > 0.0 && std::fabs(sd_c) < tol)
        return 1;   /* on the start direction within tol */
    if (e->x * d->x + e->y * d->y <= 0.0)
        return 0;
    return std::fabs(e->x * d->y - e->y * d->x) < tol ? 1 : 0;
}
}  // namespace

int c2d_in_sweep(const arc_rec *arc, const vec3 *a, const vec3 *e, const vec3 *p)
{
    const double t2 = c2d_eps * c2d_eps;
    if (a && (c2d_d2(p, a) <= t2 || c2d_d2(p, e) <= t2))
        return 1;
    c2d_sweep sw;
    c2d_sweep_make(&sw, arc, e);
    return c2d_sweep_has(&sw, arc, p);
}

void c2d_sweep_make(c2d_sweep *out, const arc_rec *arc, const vec3 *e)
{
    vec3 u = {e->x - arc->c.x, e->y - arc->c.y, 0};
    vec3 s = {arc->s.x, arc->s.y, 0};
    out->ok = v3_unit(&u);
    v3_unit(&s);
    out->from = arc->n.z >= 0 ? s : u;
    out->to = arc->n.z >= 0 ? u : s;
    out->tol = arc->r > 0 ? c2d_eps / arc->r : c2d_eps;
    /* a sweep that ends on its start is a whole turn */
    out->full = arc->sweep > std::numbers::pi;
    out->span = c2d_sweep_span(&out->from, &out->to, out->tol, out->full);
}

int c2d_sweep_has(const c2d_sweep *sw, const arc_rec *arc, const vec3 *p)
{
    vec3 w = {p->x - arc->c.x, p->y - arc->c.y, 0};
    if (!v3_unit(&w) || !sw->ok)
        return 0;
    return c2d_dir_in_sweep(&w, &sw->from, &sw->to, sw->span, sw->tol);
}
