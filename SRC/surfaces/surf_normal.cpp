/*
** surf_normal.cpp -- unit normals and unit partials where the plain route
** fails: at a pole, an apex, a collapsed edge or where the partials are
** parallel, the value is taken as the limit from inside the knot span, at
** a nearby point where the quantity is just defined.
**
** "Just defined" is measured against the surface's own size -- a vanishing
** partial against the other partial, parallel partials by the sine of their
** angle -- so the answer scales with the part: an absolute length would
** search far from a small surface's pole and, on a large one, accept a
** partial made of rounding noise.
**
** Both searches leave the object as they found it: the caller restores the
** evaluation cache, and the searches prepare the evaluator again for the
** caller's (u, v), whose work area the evaluations elsewhere moved.
*/
#include <cmath>

#include "surfaces/surf.h"

namespace {

constexpr double ZERO = 1e-8;       /* relative: the window is [ZERO, 2 ZERO] */
constexpr int ITERATIONS = 16;

/* The span around t in direction dir (1 u, 2 v) and the way to its middle. */
struct span_walk {
    double lo, hi;
    int up;                         /* 1 toward larger parameters */
    bool beyond(double t) const { return up ? t >= hi : t <= lo; }
};

span_walk span_around(surf_obj *obj, const vec2 *uv, int dir)
{
    span_walk w{};
    surf_span_range_at(obj, uv, 1, dir, &w.lo, &w.hi);
    double t = dir == 1 ? uv->x : uv->y;
    w.up = t < 0.5 * (w.lo + w.hi);
    return w;
}

void prepare_again(surf_obj *obj, const vec2 *uv)
{
    if (obj->cache)
        obj->eval(obj, (int)(obj->cache->key_flags & 0xC0) | SURF_Q_PREPARE, uv, nullptr);
}

double len_at(surf_obj *obj, int q, const vec2 *uv, vec3 *out)
{
    if (surf_eval(obj, q, uv, out) != 0)
        return -1;
    return v3_len(out);
}

}  // namespace

int surf_tangent_near_degenerate(surf_obj *obj, int q, const vec2 *uv, vec3 *out)
{
    int rc = -1;
    double L = len_at(obj, q, uv, out);
    const int dir = surf_qty_dir(q & 15) == 1 ? 2 : 1;
    const int q2 = (dir == 2 ? SURF_Q_DV : SURF_Q_DU) | (q & 0xF0);
    vec3 d2;
    /* the size the vanishing partial is measured against: the other one */
    const double ref = len_at(obj, q2, uv, &d2);
    if (L >= 0 && L > (ref > 0 ? ZERO * ref : ZERO)) {
        v3_scale(out, 1 / L);
        prepare_again(obj, uv);
        return 0;
    }
    span_walk w = span_around(obj, uv, dir);
    vec2 p = *uv, near = *uv, far = *uv;
    double &t = dir == 1 ? p.x : p.y;
    double step = ZERO;
    bool found = false;
    for (int it = 0; ref > 0 && it < ITERATIONS; it++) {
        L = len_at(obj, q, &p, out);
        if (L < 0)
            break;
        if (L >= ZERO * ref && L <= 2 * ZERO * ref) {
            v3_scale(out, 1 / L);       /* shorter than v3_unit takes */
            rc = 0;
            break;
        }
        if (L > 2 * ZERO * ref) {
            far = p;
            found = true;
        } else {
            if (w.beyond(t))
                break;
            near = p;
        }
        if (found) {
            p = {0.5 * (near.x + far.x), 0.5 * (near.y + far.y)};
        } else {
            step *= 2;
            double l2 = len_at(obj, q2, &p, &d2);
            if (l2 < ZERO * ref)
                break;
            t += (w.up ? 1 : -1) * step * ref / l2;
        }
    }
    prepare_again(obj, uv);
    return rc;
}

int surf_normal_near_degenerate(surf_obj *obj, int q, const vec2 *uv, vec3 *out)
{
    (void)q;
    *out = vec3{0, 0, 0};
    span_walk wu = span_around(obj, uv, 1), wv = span_around(obj, uv, 2);
    vec3 du, dv;
    double lu = len_at(obj, SURF_Q_BASE | SURF_Q_DU, uv, &du);
    double lv = len_at(obj, SURF_Q_BASE | SURF_Q_DV, uv, &dv);
    /* lengths are measured against the larger partial where the search starts */
    const double ref = std::fmax(lu, lv);
    int rc = -1;
    vec2 p = *uv, near = *uv, far = *uv;
    double step = ZERO;
    bool found = false;
    for (int it = 0; ref > 0 && it < ITERATIONS; it++) {
        lu = len_at(obj, SURF_Q_BASE | SURF_Q_DU, &p, &du);
        lv = len_at(obj, SURF_Q_BASE | SURF_Q_DV, &p, &dv);
        double m = 0;
        vec3 n{};
        if (lu > ZERO * ref && lv > ZERO * ref) {
            v3_scale(&du, 1 / lu);
            v3_scale(&dv, 1 / lv);
            v3_cross(&n, &du, &dv);
            m = v3_len(&n);
        }
        if (m >= ZERO && m <= 2 * ZERO) {
            *out = n;
            v3_scale(out, 1 / m);
            rc = 0;
            break;
        }
        if (m > 2 * ZERO) {
            far = p;
            found = true;
        } else {
            if (wu.beyond(p.x) || wv.beyond(p.y))
                break;
            near = p;
        }
        if (found) {
            p = {0.5 * (near.x + far.x), 0.5 * (near.y + far.y)};
        } else {
            step *= 2;
            if (lu > ZERO * ref)
                p.x += (wu.up ? 1 : -1) * step * ref / lu;
            if (lv > ZERO * ref)
                p.y += (wv.up ? 1 : -1) * step * ref / lv;
        }
    }
    prepare_again(obj, uv);
    return rc;
}
