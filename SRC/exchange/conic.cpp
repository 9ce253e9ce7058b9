/*
** conic.cpp -- rational quadratic arcs.
**
** 1. A piece spans at most 90 degrees (90.001 lets a quarter stay one
**    piece despite rounding), so the middle weight cos(delta/2) stays at
**    least cos 45 degrees and the control polygon well conditioned.
** 2. Elliptic arcs are circular arcs of radius a with y scaled by b/a: an
**    affine image of a rational arc is exact with the same weights, and
**    the knots run over the eccentric angle.
*/
#include "exchange/conic.h"

#include <cmath>
#include <cstring>

#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"

// The angle is in radians and its sign is dropped. 90 degrees gives floor(0.99999) + 1 = 1 piece,
// 360 gives floor(3.99996) + 1 = 4, and a zero angle still gives 1, so callers can divide by the
// result.
uint32_t arc_piece_count(double angle)
{
    return (uint32_t)std::floor(std::fabs(angle) * deg_per_rad / 90.001) + 1;
}

// Writes 2k + (n - 1)(k - 1) knots for order k and n equal spans; n must not be 0. Inner knots are
// repeated k - 1 times, so the curve passes through the control point where two pieces join. Order
// 3 with 4 spans gives 6 + 6 = 12 knots, which is CONIC_MAX_KNOTS.
void knots_clamped(double *knots, double t0, double t1, uint32_t k, uint32_t n)
{
    double h = (t1 - t0) / n;
    uint32_t j = 0;
    for (uint32_t r = 0; r < k; r++)
        knots[j++] = t0;
    for (uint32_t i = 1; i < n; i++)
        for (uint32_t r = 0; r + 1 < k; r++)
            knots[j++] = t0 + i * h;
    for (uint32_t r = 0; r < k; r++)
        knots[j++] = t1;
}

static void conic_put(conic_pt *out, const vec3 *o, double r, const vec3 *x, double w)
{
    out->x = o->x + r * x->x;
    out->y = o->y + r * x->y;
    out->z = o->z + r * x->z;
    out->w = w;
}

// Turns p about the axis through c along a, which must be of unit length for the foot of p to come
// out right. Even points of out lie on the arc, odd ones where the tangents of their neighbours
// meet.
int arc_revolve_points(const vec3 *p, double w, const vec3 *c, const vec3 *a, double theta0,
                       double theta1, conic_pt *out)
{
    vec3 cp, o, x, y, t;
    v3_sub(&cp, c, p);                       /* p - c */
    v3_add_scaled(&o, c, a, v3_dot(&cp, a)); /* the foot of p on the axis */
    v3_sub(&x, &o, p);
    double r = v3_len(&x);
    if (r > 1e-8)
        v3_scale(&x, 1.0 / r);
    v3_cross(&y, a, &x);
    vec3 xi;
    v3_lincomb(&xi, &x, std::cos(theta0), &y, std::sin(theta0));
    v3_unit(&xi);
    conic_put(&out[0], &o, r, &xi, w);
    uint32_t n = arc_piece_count(theta1 - theta0);
    double delta = (theta1 - theta0) / n;
    // The tangents at both ends of a piece meet this far from either end. With r = 2 and a quarter
    // turn, d = 2 and wm = 0.7071 w. A negative delta makes d negative and so runs the arc
    // backwards, while the weight stays the same.
    double d = r * std::tan(delta / 2);
    double wm = w * std::cos(delta / 2);
    for (uint32_t i = 0; i < n; i++) {
        v3_cross(&t, a, &xi);
        v3_unit(&t);
        const conic_pt &pi = out[2 * i];
        out[2 * i + 1] = {pi.x + d * t.x, pi.y + d * t.y, pi.z + d * t.z, wm};
        vec3 next;
        // xi and t are perpendicular unit vectors, so this turns xi by delta. Making each result a
        // unit vector again keeps rounding from building up over the pieces.
        v3_lincomb(&next, &xi, std::cos(delta), &t, std::sin(delta));
        v3_unit(&next);
        xi = next;
        conic_put(&out[2 * i + 2], &o, r, &xi, w);
    }
    return 0;
}

int ellipse_nurbs(const vec3 *centre, double a, double b, double t0, double t1, double phi,
                  uint32_t *count_out, conic_pt *points_out, uint32_t *knot_count_out,
                  double *knots_out, uint32_t *order_out)
{
    if (std::fabs(a) < 1e-8 || std::fabs(b) < 1e-8)
        return -1;
    /* the caller's buffers hold one turn */
    if (!std::isfinite(t0) || !std::isfinite(t1) || std::fabs(t1 - t0) > 2 * m_pi + 1e-9)
        return -1;
    uint32_t n = arc_piece_count(t1 - t0);
    uint32_t count = 2 * n + 1;
    static const vec3 origin = {0, 0, 0}, zaxis = {0, 0, 1};
    vec3 p = {a, 0, 0};
    (void)arc_revolve_points(&p, 1.0, &origin, &zaxis, t0, t1, points_out);
    double cphi = std::cos(phi), sphi = std::sin(phi);
    for (uint32_t i = 0; i < count; i++) {
        conic_pt &q = points_out[i];
        // The scaling by b / a has to come before the rotation by phi, since it acts along the
        // ellipse's own y axis.
        double x = q.x, y = q.y * (b / a);
        q.x = centre->x + x * cphi - y * sphi;
        q.y = centre->y + x * sphi + y * cphi;
        q.z = centre->z + q.z;
    }
    knots_clamped(knots_out, t0, t1, 3, n);
    *count_out = count;
    *order_out = 3;
    *knot_count_out = 3 + count;
    return 0;
}

static double conic_cross2(const vec3 *u, const vec3 *v)
{
    return u->x * v->y - u->y * v->x;
}

// Builds one piece from p0 to p2 with end tangents t0 and t2. The middle point comes from the
// tangents and its weight from s, a point the curve must pass through; a parabola has weight 1 and
// does not need s. The intersection is solved in x and y only, at the depth of p0.
int conic_segment(const vec3 *p0, const vec3 *p2, const vec3 *t0, const vec3 *t2,
                  const vec3 *s, int parabola, conic_pt out[3])
{
    out[0] = {p0->x, p0->y, p0->z, 1.0};
    out[2] = {p2->x, p2->y, p2->z, 1.0};
    double d = t0->x * t2->y - t2->x * t0->y;
    if (std::fabs(d) >= 1e-8) {
        /* p0 + s t0 = p2 + u t2, solved for s by Cramer's rule */
        double dx = p2->x - p0->x, dy = p2->y - p0->y;
        double k = (dx * t2->y - dy * t2->x) / d;
        vec3 q1 = {p0->x + k * t0->x, p0->y + k * t0->y, p0->z};
        out[1] = {q1.x, q1.y, q1.z, 1.0};
        if (parabola)
            return 0;
        /* barycentric coordinates of s in the triangle q0, q1, q2 */
        vec3 e1, e2, es;
        v3_sub(&e1, p0, &q1);
        v3_sub(&e2, p0, p2);
        double area = conic_cross2(&e1, &e2);
        if (std::fabs(area) < 1e-8)
            return -1;
        v3_sub(&es, p0, s);
        double a1 = conic_cross2(&es, &e2) / area;
        double a2 = conic_cross2(&e1, &es) / area;
        double a0 = 1.0 - a1 - a2;
        // The square root needs a0 and a2 of equal sign, and a zero product would divide by zero.
        // Written as a negated test, it turns away NaN as well.
        if (!(a0 * a2 >= 0 && a1 >= 0) || a0 * a2 == 0)
            return -1;
        // Solves the curve equation at s for the middle weight. For a unit quarter circle with s
        // at 45 degrees, a1 = 0.4142 and a0 = a2 = 0.2929, so w = 0.4142 / 0.5858 = 0.7071.
        double w = a1 / (2 * std::sqrt(a0 * a2));
        if (!(w >= 1e-8) || !std::isfinite(w))
            return -1;
        out[1].w = w;
        return 0;
    }
    vec3 d0, d2;
    v3_sub(&d0, p0, s);
    v3_sub(&d2, p2, s);
    // Parallel tangents have no single meeting point. The piece is accepted only as a straight
    // line, with s on the tangent line at both ends.
    if (std::fabs(conic_cross2(&d0, t0)) <= 1e-8 && std::fabs(conic_cross2(&d2, t2)) <= 1e-8) {
        out[1] = {s->x, s->y, s->z, 1.0};
        return 0;
    }
    return -1;
}

void conic_header(nurbs_curve_head *header, uint32_t order, uint32_t count, double t0,
                  double t1)
{
    // Clears flags too, so a caller sets the rational bit after this call.
    std::memset(header, 0, sizeof *header);
    header->order = (uint16_t)order;
    header->count = (uint16_t)count;
    header->t0 = t0;
    header->t1 = t1;
}

int nurbs_entity_write(uint32_t *entity_out, const ent_header *fields,
                       const nurbs_curve_head *header, const double *knots,
                       const conic_pt *points)
{
    uint32_t k = header->order, n = header->count;
    // There are k + n knots, 3n coordinates and n weights, hence k + 5n doubles: 48 of them, or
    // 384 bytes, for order 3 and 9 points. The room is checked before ent_new, so a failure stores
    // nothing.
    uint64_t size = ENT_HDR + sizeof *header + 8ull * (k + 5ull * n);
    if ((uint64_t)db_end() + size > db_capacity())
        return -1;
    uint32_t off = ent_new(ENT_NURBS_CURVE, fields->colour, fields->level, fields->flags, 0);
    uint32_t at = off + ENT_HDR;
    ent_put(at, header, sizeof *header);
    at += sizeof *header;
    ent_put(at, knots, 8 * (k + n));
    at += 8 * (k + n);
    for (uint32_t i = 0; i < n; i++, at += 24) {
        double xyz[3] = {points[i].x, points[i].y, points[i].z};
        ent_put(at, xyz, 24);
    }
    // The weights follow as an array of their own after all the coordinates, unlike conic_pt,
    // which keeps the four together.
    for (uint32_t i = 0; i < n; i++, at += 8)
        ent_put(at, &points[i].w, 8);
    db_set_end(at);
    *entity_out = off;
    return 0;
}
