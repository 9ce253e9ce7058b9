/*
** c2d.cpp -- point-to-element distances and the arc sweep test.
*/
#include "toolpath/c2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "display/view.h"
#include "framework/cmd.h"
#include "kernel/bucket.h"

double c2d_eps = 2e-5;

double c2d_eps_for(double size, double tol)
{
    double e = DBL_MAX;
    if (size > 0)
        e = 2e-6 * size;
    if (tol > 0)
        e = std::min(e, 0.2 * tol);
    return e < DBL_MAX ? e : 2e-5;
}

void c2d_mark_closed(bucket_ctx *g)
{
    bucket_set_close(g, c2d_eps * (1 + 1e-6));
    bucket_loop_mark_closed(g);
}

namespace {

double c2d_d2(const vec3 *a, const vec3 *b)
{
    double dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}

/* The in-plane unit direction from the centre towards p; 0 on the axis. */
int c2d_radial(vec3 *u, const arc_rec *arc, const vec3 *p)
{
    v3_sub(u, &arc->c, p);
    v3_reject(u, &arc->n);
    return v3_unit(u);
}

double c2d_angle_vec(const arc_rec *arc, const vec3 *u, const vec3 *v, double tol)
{
    vec3 nu;
    v3_cross(&nu, &arc->n, u);
    double s = v3_dot(&nu, v);
    double c = v3_dot(u, v);
    /* a point on the start direction, as an arc's own start mostly is:
    ** atan2 of a zero sine over a positive cosine is a zero */
    double alpha = s == 0 && c > 0 ? 0.0 : std::fabs(std::atan2(s, c));
    /* signed distance of v's point from the start line, positive ahead */
    if (s * arc->r < tol)
        return 2 * std::numbers::pi - alpha;
    return alpha;
}
}  // namespace

double c2d_arc_angle(const arc_rec *arc, const vec3 *p, double tol)
{
    vec3 u;
    if (!c2d_radial(&u, arc, p))
        return tol < 0.0 ? 0.0 : 2 * std::numbers::pi;
    return c2d_angle_vec(arc, &arc->s, &u, tol);
}

double c2d_arc_angle_between(const arc_rec *arc, const vec3 *p1, const vec3 *p2, double tol)
{
    vec3 u1, u2;
    if (!c2d_radial(&u1, arc, p1) || !c2d_radial(&u2, arc, p2))
        return 2 * std::numbers::pi;
    return c2d_angle_vec(arc, &u1, &u2, tol);
}

int c2d_pt_seg_dist(double *d2, double *frac, vec3 *nearest, const vec3 *p, const ray *l,
                    const vec3 *start, const vec3 *end, double tol)
{
    const vec3 &o = l->p, &D = l->d;
    double dx = p->x - o.x, dy = p->y - o.y;
    double dd = D.x * D.x + D.y * D.y;
    double t = dd > 0 ? (dx * D.x + dy * D.y) / dd : 0;
    double q;
    if (t < 0) {
        t = 0;
        q = c2d_d2(p, start);
    } else if (t > 1) {
        t = 1;
        q = c2d_d2(p, end);
    } else {
        double c = dx * D.y - dy * D.x;
        q = dd > 0 ? c * c / dd : dx * dx + dy * dy;
    }
    if (d2)
        *d2 = q;
    if (frac)
        *frac = t;
    if (nearest)
        v3_add_scaled(nearest, &o, &D, t);
    return q <= tol * tol;
}

double c2d_arc_frac(const arc_rec *arc, const vec3 *p, const vec3 *start, const vec3 *end)
{
    double ang = c2d_arc_angle(arc, p, -c2d_eps);
    /* a point at the end may read as a small angle past the start */
    if (c2d_d2(p, end) < c2d_d2(p, start) && ang < arc->sweep * 0.5)
        ang += 2 * std::numbers::pi;
    double f = arc->sweep > 0 ? ang / arc->sweep : 0;
    if (f < 0 && arc->sweep * arc->r * f <= -5 * c2d_eps)
        assert_fail(nullptr, "2dc", 158);
    if (f > 1 && arc->sweep * arc->r * (f - 1) >= 5 * c2d_eps) {
        /* just past the end within the angular tolerance: the end */
        if (c2d_d2(p, end) <= c2d_d2(p, start))
            f = 1;
        else
            f = 0;
    }
    return std::clamp(f, 0.0, 1.0);
}

int c2d_pt_arc_dist(double *d2, double *frac, vec3 *nearest, const vec3 *p, const arc_rec *arc,
                    const vec3 *start, const vec3 *end, double tol)
{
    double g = std::fabs(std::hypot(p->x - arc->c.x, p->y - arc->c.y) - arc->r);
    double q, f;
    vec3 x = {};
    if (c2d_in_sweep(arc, nullptr, end, p)) {
        f = c2d_arc_frac(arc, p, start, end);
        /* the foot's cosine and sine are most of the cost: only when asked */
        if (nearest) {
            double a = f * arc->sweep;
            vec3 y;
            v3_cross(&y, &arc->n, &arc->s);
            x = arc->c;
            v3_add_scaled(&x, &x, &arc->s, arc->r * std::cos(a));
            v3_add_scaled(&x, &x, &y, arc->r * std::sin(a));
        }
        q = g * g;
    } else if (c2d_d2(p, end) < c2d_d2(p, start)) {
        f = 1;
        x = *end;
        q = c2d_d2(p, end);
    } else {
        f = 0;
        x = *start;
        q = c2d_d2(p, start);
    }
    if (d2)
        *d2 = q;
    if (frac)
        *frac = f;
    if (nearest)
        *nearest = x;
    return q <= tol * tol;
}

int c2d_arc_piece_ok(const arc_rec *arc, const vec3 *a, const vec3 *b, const vec3 *p, int which)
{
    if (!c2d_in_sweep(arc, a, b, p))
        return 0;
    double ang = which ? c2d_arc_angle_between(arc, a, p, -c2d_eps)
                       : c2d_arc_angle_between(arc, p, b, -c2d_eps);
    return ang * arc->r > 5 * c2d_eps;
}

void c2d_map_point(vec3 *out, const vec3 *in, const view_rec *view, double z)
{
    vec3 p = *in;
    if (view)
        view_world_to_local(in, &p, view);
    if (z != DBL_MAX)
        p.z = z;
    *out = p;
}

int c2d_arc_steps(double r, double sweep, double tol)
{
    double s = std::fabs(sweep);
    if (!(r > 0) || !(tol > 0))
        return 1;
    double c = (r - tol) / r;
    if (c <= -1)
        return 1;   /* the chord error is below tol for any step: the two ends */
    double step = 2 * std::acos(std::min(c, 1.0));
    if (!(step > 1e-9))
        return (int)std::min(s / 1e-9, 1e6) + 1;
    double n = std::floor(s / step) + 1;
    return (int)std::min(n, 1e6);
}
