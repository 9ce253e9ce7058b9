/*
** prim2.cpp -- 2-D lines and circles.
**
** Invariants:
**  1. Every line record a builder returns is completed: (x0, y0) is the foot
**     from the origin and (dx, dy) = (b, -a), so parameters along a line start
**     at that foot whatever points the line was built from.
**  2. Two intersection points come in a fixed order: along the line's
**     direction for circle/line, left of c1 -> c2 first for circle/circle.
**  3. Near-misses within tol count as one touching point; shallow crossings
**     snap to that point unless the caller asks for the exact count.
*/
#include "kernel/prim2.h"

#include <algorithm>
#include <cmath>

#include "display/math_consts.h"

static constexpr double P2_DET = 1e-8;     /* parallel lines */
static constexpr double P2_LEN2 = 1e-16;   /* coincident points, squared */

/* ---- builders ---- */

void line2_complete(line2 *l)
{
    l->x0 = -l->a * l->c;
    l->y0 = -l->b * l->c;
    l->dx = l->b;
    l->dy = -l->a;
}

void line2_from_pt_dir_fill(line2 *l)
{
    l->a = -l->dy;
    l->b = l->dx;
    l->c = l->x0 * l->dy - l->y0 * l->dx;
}

int line2_from_2pts(line2 *out, const vec2 *p1, const vec2 *p2)
{
    double ux = p2->x - p1->x, uy = p2->y - p1->y;
    double d2 = ux * ux + uy * uy;
    if (d2 < P2_LEN2) {
        *out = line2{};
        return 0;
    }
    double d = std::sqrt(d2);
    out->a = -uy / d;
    out->b = ux / d;
    out->c = (p2->y * p1->x - p1->y * p2->x) / d;
    line2_complete(out);
    return 1;
}

void line2_from_pt_dir(line2 *out, const vec2 *dir, const vec2 *p)
{
    out->a = dir->y;
    out->b = -dir->x;
    out->c = p->y * dir->x - p->x * dir->y;
    line2_complete(out);
}

void line2_from_pt_angle(line2 *out, const vec2 *p, double t)
{
    out->x0 = p->x;
    out->y0 = p->y;
    out->dx = std::cos(t);
    out->dy = std::sin(t);
    line2_from_pt_dir_fill(out);
    line2_complete(out);
}

int line2_offset(line2 *out, const line2 *l, double d, int side)
{
    out->a = l->a;
    out->b = l->b;
    out->c = side ? l->c + d : l->c - d;
    line2_complete(out);
    return 1;
}

int circ2_make(circ2 *out, const vec2 *centre, double r)
{
    out->x = centre->x;
    out->y = centre->y;
    out->r = r;
    return 1;
}

/* ---- measures ---- */

double line2_side(const line2 *l, const vec2 *p)
{
    return l->a * p->x + l->b * p->y + l->c;
}

int line2_side_le(const vec2 *p, const line2 *l)
{
    return line2_side(l, p) <= 0.0 ? 1 : 0;
}

double line2_angle(const line2 *l)
{
    return std::atan2(l->dy, l->dx);
}

double circ2_side(const circ2 *c, const vec2 *p)
{
    return std::hypot(p->x - c->x, p->y - c->y) - c->r;
}

double v2_pt_dist(const vec2 *a, const vec2 *b)
{
    double dx = b->x - a->x, dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

/* ---- intersections ---- */

int line2_x_line2(vec2 *out, const line2 *l1, const line2 *l2)
{
    double det = l1->a * l2->b - l2->a * l1->b;
    if (std::fabs(det) < P2_DET) {
        out->x = out->y = 0.0;
        return 0;
    }
    out->x = (l1->b * l2->c - l1->c * l2->b) / det;
    out->y = (l2->a * l1->c - l1->a * l2->c) / det;
    return 1;
}

int circ2_x_line(vec2 out[2], const circ2 *c, const line2 *l, double tol, int exact)
{
    double ex = c->x - l->x0, ey = c->y - l->y0;
    double s = l->dx * ey - l->dy * ex;   /* centre's signed distance */
    double g = c->r - std::fabs(s);
    if (g < -tol)
        return 0;
    double t = l->dx * ex + l->dy * ey;   /* foot of the centre */
    double h = g > 0.0 ? std::sqrt(c->r * c->r - s * s) : 0.0;
    if (g <= 0.0 || (!exact && g < tol) || h < tol) {
        out[0].x = l->x0 + t * l->dx;
        out[0].y = l->y0 + t * l->dy;
        return 1;
    }
    out[0].x = l->x0 + (t - h) * l->dx;
    out[0].y = l->y0 + (t - h) * l->dy;
    out[1].x = l->x0 + (t + h) * l->dx;
    out[1].y = l->y0 + (t + h) * l->dy;
    return 2;
}

int circ2_x_line_tol(vec2 out[2], const circ2 *c, const line2 *l, double tol)
{
    return circ2_x_line(out, c, l, tol, 0);
}

int circ2_x_line_pt(vec2 *out, const circ2 *c, const line2 *l, int index)
{
    vec2 pts[2];
    int n = circ2_x_line(pts, c, l, tol_world, 0);
    if (n == 0) {
        /* the perpendicular through the centre meets the line at the foot */
        line2 perp;
        vec2 dir = {l->a, l->b}, ctr = {c->x, c->y};
        line2_from_pt_dir(&perp, &dir, &ctr);
        line2_x_line2(out, &perp, l);
        return -2;
    }
    v2_pick(out, pts, n, index);
    return n;
}

int circ2_x_circ(vec2 out[2], const circ2 *c1, const circ2 *c2, double tol, int exact)
{
    double ux = c2->x - c1->x, uy = c2->y - c1->y;
    double d = std::sqrt(ux * ux + uy * uy);
    if (d < tol)
        return 0;   /* concentric */
    double r1 = c1->r, r2 = c2->r;
    double gap = std::max(r1, r2) < d ? d - r1 - r2 : std::fabs(r1 - r2) - d;
    if (gap > tol)
        return 0;
    double a = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    double h2 = r1 * r1 - a * a;
    double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
    ux /= d;
    uy /= d;
    if (gap < 0.0 && (exact || gap <= -tol) && h >= tol) {
        double mx = c1->x + a * ux, my = c1->y + a * uy;
        out[0].x = mx - h * uy;
        out[0].y = my + h * ux;
        out[1].x = mx + h * uy;
        out[1].y = my - h * ux;
        return 2;
    }
    /* touching: one point on the centre line; a < 0 is an inside touch
    ** whose point lies on the side of c1 away from c2 */
    double s = a >= 0.0 ? r1 : -r1;
    out[0].x = c1->x + s * ux;
    out[0].y = c1->y + s * uy;
    return 1;
}

int circ2_x_circ_pt(vec2 *out, const circ2 *c1, const circ2 *c2, int index, double tol,
                    int exact)
{
    vec2 pts[2];
    int n = circ2_x_circ(pts, c1, c2, tol, exact);
    if (n > 0) {
        v2_pick(out, pts, n, index);
        return n;
    }
    double dx = c2->x - c1->x, dy = c2->y - c1->y;
    if (std::sqrt(dx * dx + dy * dy) < tol) {
        out->x = c1->x;
        out->y = c1->y;
        return -1;
    }
    out->x = 0.5 * (c1->x + c2->x);
    out->y = 0.5 * (c1->y + c2->y);
    return -4;
}

int circ2_x_circ_pick(vec2 *out, const circ2 *c1, const circ2 *c2, int index)
{
    return circ2_x_circ_pt(out, c1, c2, index, tol_world, 0);
}

int v2_pick(vec2 *out, const vec2 *list, int count, int index)
{
    if (count <= 0)
        return 0;
    *out = list[std::min(index, count - 1)];
    return 1;
}

int circ2_pick(circ2 *out, const circ2 *list, int count, int index)
{
    if (count <= 0)
        return 0;
    *out = list[std::min(index, count - 1)];
    return 1;
}
