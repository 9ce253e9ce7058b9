/*
** conic_rec.cpp -- implicit conics to NURBS curves.
**
** 1. The canonical frame removes the xy term by a rotation and the linear
**    terms by a translation where the quadratic term allows it; the end
**    points move with the conic.
** 2. Ellipses are elliptic arcs over the eccentric angle (up to four
**    pieces); a parabola or a hyperbola is one piece between the given end
**    points, its middle control point where the end tangents meet.
*/
#include "exchange/conic_rec.h"

#include <cmath>
#include <numbers>

#include "database/ent.h"
#include "framework/stat.h"

int conic_canonical(conic_rec *out, xform *placement, const conic_rec *in)
{
    conic_rec c = *in;
    double theta = 0, cs = 1, sn = 0;
    if (std::fabs(c.B) > 1e-8) {
        // The angle that cancels the xy term. With A = C the quotient would divide by zero and the
        // angle is 45 degrees: xy - 1 = 0 becomes A = 0.5, C = -0.5.
        theta = std::fabs(c.A - c.C) < 1e-8 ? std::numbers::pi / 4 : std::atan(c.B / (c.A - c.C)) / 2;
        cs = std::cos(theta);
        sn = std::sin(theta);
        // The new coefficients go into locals because each formula still needs the old ones.
        double A = c.A * cs * cs + c.B * cs * sn + c.C * sn * sn;
        double C = c.A * sn * sn - c.B * cs * sn + c.C * cs * cs;
        double D = c.D * cs + c.E * sn, E = c.E * cs - c.D * sn;
        // For a parabola one rotated square term should cancel, as C does in x² + 2xy + y². What
        // rounding leaves of it is set to zero, since the translation below would otherwise divide
        // by it.
        if (std::fabs(c.A) > 1e-8 && std::fabs(A / c.A) < 1e-10 && std::fabs(A) < 0.0001f)
            A = 0;
        if (std::fabs(c.C) > 1e-8 && std::fabs(C / c.C) < 1e-10 && std::fabs(C) < 0.0001f)
            C = 0;
        c.A = A;
        c.C = C;
        c.D = D;
        c.E = E;
        c.B = 0;
        double x = c.x0, y = c.y0;
        // The end points turn by -theta, the inverse of the rotation in placement.
        c.x0 = cs * x + sn * y;
        c.y0 = -sn * x + cs * y;
        x = c.x1;
        y = c.y1;
        c.x1 = cs * x + sn * y;
        c.y1 = -sn * x + cs * y;
    }
    double h = 0, k = 0;
    if (std::fabs(c.A) <= 1e-8) {
        c.A = 0;
    } else if (std::fabs(c.D) > 1e-8) {
        // Completes the square: A x² + D x = A (x + h)² - A h². With A = 1 and D = -4, h = -2, F
        // drops by 4 and x becomes x - 2. Where A is zero, D is kept, because a parabola needs its
        // linear term.
        h = c.D / (2 * c.A);
        c.F -= h * h * c.A;
        c.D = 0;
    } else {
        c.D = 0;
    }
    if (std::fabs(c.C) <= 1e-8) {
        c.C = 0;
    } else if (std::fabs(c.E) > 1e-8) {
        k = c.E / (2 * c.C);
        c.F -= k * k * c.C;
        c.E = 0;
    } else {
        c.E = 0;
    }
    c.x0 += h;
    c.x1 += h;
    c.y0 += k;
    c.y1 += k;
    *out = c;
    placement->x = {cs, sn, 0};
    placement->y = {-sn, cs, 0};
    placement->z = {0, 0, 1};
    // The inverse of the steps above: the shift by (h, k) is undone first and then the rotation,
    // so the translation is (-h, -k) rotated by theta.
    placement->t = {-(cs * h - sn * k), -(sn * h + cs * k), 0};
    return 0;
}

/* One piece over [u0, u1]; an arc of no length has no knot span. */
static int conic_one_piece(conic_curve *out, const vec3 *p0, const vec3 *p2, vec3 t0, vec3 t2, const vec3 *s,
                           int parabola, double u0, double u1)
{
    if (!(u1 > u0) || conic_segment(p0, p2, &t0, &t2, s, parabola, out->pts) != 0)
        return -1;
    out->count = 3;
    out->rational = !parabola;
    out->t0 = u0;
    out->t1 = u1;
    knots_clamped(out->knots, u0, u1, 3, 1);
    return 0;
}

// Expects the result of conic_canonical. The sign of A C separates the cases: positive for an
// ellipse, near zero for a parabola, negative for a hyperbola. A near-zero determinant Delta means
// a degenerate conic and is turned away.
int conic_curve_build(const conic_rec *c, conic_curve *out)
{
    const double A = c->A, C = c->C, D = c->D, E = c->E, F = c->F;
    double delta = A * C;                       /* B = 0 in the canonical frame */
    /* det [[A, 0, D/2], [0, C, E/2], [D/2, E/2, F]] */
    double Delta = A * (C * F - E * E / 4) - C * D * D / 4;
    if (!std::isfinite(Delta) || !std::isfinite(delta))
        return -1;
    vec3 p0 = {c->x0, c->y0, c->z}, p2 = {c->x1, c->y1, c->z};
    // The sign test leaves out ellipses with no real points. With D = E = 0 it means that F is
    // opposite in sign to A and C, so both roots below are real: x² + 4y² - 4 = 0 gives a = 2, b =
    // 1.
    if (delta > 1e-8 && Delta * (A + C) < 0 && std::fabs(Delta * (A + C)) > 1e-24) {
        double a = std::sqrt(-F / A), b = std::sqrt(-F / C);
        double t0 = std::atan2(c->y0 / b, c->x0 / a), t1 = std::atan2(c->y1 / b, c->x1 / a);
        // The arc runs counterclockwise from the first point to the second. End points that
        // coincide give a whole ellipse.
        if (t1 <= t0)
            t1 += 2 * std::numbers::pi;
        if (t1 - t0 < 1e-5)
            t1 = t0 + 2 * std::numbers::pi;
        vec3 centre = {0, 0, c->z};
        uint32_t count, nk, order;
        if (ellipse_nurbs(&centre, a, b, t0, t1, 0, &count, out->pts, &nk, out->knots, &order) != 0)
            return -1;
        out->count = count;
        out->rational = 1;
        out->t0 = t0;
        out->t1 = t1;
        return 0;
    }
    if (delta >= 0 || std::fabs(delta) <= 1e-8 || std::fabs(Delta) <= 1e-16) {
        if (!(std::fabs(delta) < 1e-8 && std::fabs(Delta) > 1e-16))
            return -1;
        if (std::fabs(A) <= 1e-8 || std::fabs(E) <= 1e-8) {
            /* C y² + D x + F = 0: x a function of y */
            if (std::fabs(C) <= 1e-8 || std::fabs(D) <= 1e-8)
                return -1;
            double u0 = c->y0, u1 = c->y1;
            // From x = -(C y² + F) / D follows dx/dy = -2 C y / D, the tangent with y as the
            // parameter.
            vec3 t0 = {-2 * C * c->y0 / D, 1, 0}, t2 = {-2 * C * c->y1 / D, 1, 0};
            // Knots have to increase, so a falling range is negated: y from 2 to -1 runs over [-2,
            // 1]. Equal ends stay equal and are refused by conic_one_piece.
            if (u1 <= u0) {
                u0 = -u0;
                u1 = -u1;
            }
            // With the parabola flag set the middle weight stays 1, so p0 only fills the place of
            // s.
            return conic_one_piece(out, &p0, &p2, t0, t2, &p0, 1, u0, u1);
        }
        /* A x² + E y + F = 0: y a function of x */
        double u0 = c->x0, u1 = c->x1;
        vec3 t0 = {1, -2 * A * c->x0 / E, 0}, t2 = {1, -2 * A * c->x1 / E, 0};
        if (u1 <= u0) {
            u0 = -u0;
            u1 = -u1;
        }
        return conic_one_piece(out, &p0, &p2, t0, t2, &p0, 1, u0, u1);
    }
    /* a hyperbola */
    double t0, t1, sgn;
    int xaxis;
    double a, b;
    // The sign of F against A and C tells which axis the branches open along. x² - y² - 1 = 0 has
    // F A = -1 and F C = 1, so they open along x with a = b = 1.
    if (F * A < -1e-8 && F * C > 1e-8) {
        xaxis = 1;
        a = std::sqrt(-F / A);
        b = std::sqrt(F / C);
        // Both branches share the same range of t, which lies within 90 degrees of zero, so the
        // sign is taken from the start point.
        sgn = c->x0 < 0 ? -1 : 1;
        t0 = std::atan(c->y0 / b);
        t1 = std::atan(c->y1 / b);
    } else if (F * A > 1e-8 && F * C < -1e-8) {
        xaxis = 0;
        a = std::sqrt(F / A);
        b = std::sqrt(-F / C);
        sgn = c->y0 < 0 ? -1 : 1;
        t0 = std::atan(c->x0 / a);
        t1 = std::atan(c->x1 / a);
    } else {
        return -1;
    }
    auto point = [&](double t) {
        return xaxis ? vec3{sgn * a / std::cos(t), b * std::tan(t), c->z}
                     : vec3{a * std::tan(t), sgn * b / std::cos(t), c->z};
    };
    auto tangent = [&](double t) {
        double sc = 1 / std::cos(t);
        vec3 d = xaxis ? vec3{sgn * a * sc * std::tan(t), b * sc * sc, 0} : vec3{a * sc * sc, sgn * b * sc * std::tan(t), 0};
        double l = std::hypot(d.x, d.y);
        // With unit tangents the cross product in conic_segment is the sine of the angle between
        // them, so its limit for parallel tangents does not depend on the size of the conic.
        return vec3{d.x / l, d.y / l, 0};
    };
    // Any inner point of the arc would fix the weight; the middle of the parameter range lies
    // strictly between the ends.
    vec3 s = point((t0 + t1) / 2);
    double u0 = t0, u1 = t1;
    if (u1 <= u0) {
        u0 = -u0;
        u1 = -u1;
    }
    return conic_one_piece(out, &p0, &p2, tangent(t0), tangent(t1), &s, 0, u0, u1);
}

// Takes a conic already in canonical form, with the placement that conic_canonical gave for it.
int conic_to_nurbs(const conic_rec *c, const xform *placement)
{
    conic_curve cv;
    if (conic_curve_build(c, &cv) != 0)
        return -1;
    for (uint32_t i = 0; i < cv.count; i++) {
        conic_pt &q = cv.pts[i];
        if (placement) {
            vec3 p = {q.x, q.y, q.z}, r;
            // An affine map of the control points maps the whole curve, so the weights and knots
            // stay as they are.
            mx_apply(&p, &r, placement, 0);
            q.x = r.x;
            q.y = r.y;
            q.z = r.z;
        }
        // Checked for each point before anything is written, so a bad value leaves no entity
        // behind.
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
            return -1;
    }
    nurbs_curve_head head;
    conic_header(&head, 3, cv.count, cv.t0, cv.t1);
    if (cv.rational)
        head.flags |= CONIC_RATIONAL;
    ent_header fields = {ENT_NURBS_CURVE, 0, (uint8_t)stat_get_level(), (uint8_t)stat_get_color(), 0};
    uint32_t off;
    if (nurbs_entity_write(&off, &fields, &head, cv.knots, cv.pts) != 0)
        return -1;
    return (int)off;
}
