/*
** tan2.cpp -- tangent lines and circles of a given radius.
**
** Invariants:
**  1. A circle of radius r touching circle (c, rc) from outside has its
**     centre on (c, rc + r); from inside on (c, |rc - r|); touching a line,
**     on the line offset by r to the chosen side.
**  2. The order of two solutions is that of the underlying intersection
**     (prim2 invariant 2), so an index means the same for every caller.
*/
#include "kernel/tan2.h"

#include <cmath>

#include "display/math_consts.h"
#include "framework/safe.h"

static constexpr double T2_ZERO = 1e-8;
static constexpr double T2_ZERO2 = 1e-16;

static void tan2_put_centre(circ2 *out, const vec2 *p)
{
    out->x = p->x;
    out->y = p->y;
}

int circ2_tan_2circ_r(circ2 *out, int outside1, const circ2 *c1, int outside2,
                      const circ2 *c2, double r, int index)
{
    double d = std::hypot(c2->x - c1->x, c2->y - c1->y);
    if (d < tol_world)
        return -1;
    if (2.0 * r + c1->r + c2->r < d)
        return -2;
    circ2 a = {c1->x, c1->y, outside1 ? c1->r + r : std::fabs(c1->r - r)};
    circ2 b = {c2->x, c2->y, outside2 ? c2->r + r : std::fabs(c2->r - r)};
    if (!outside1 && !outside2 && c1->r + c2->r < d && c1->r + c2->r + d > 2.0 * r)
        return -4;   /* apart, and a circle of radius r cannot hold both */
    out->r = r;
    vec2 ctr;
    int n = circ2_x_circ_pick(&ctr, &a, &b, index);
    tan2_put_centre(out, &ctr);
    return n < 0 ? -3 : n;
}

int circ2_tan_circ_thru_pt(circ2 *out, int outside, const circ2 *c, const vec2 *p,
                           double r, int index)
{
    circ2 pt = {p->x, p->y, 0.0};
    return circ2_tan_2circ_r(out, outside, c, 1, &pt, r, index);
}

int circ2_tan_line_circ_r(circ2 *out, int outside, const circ2 *c, int side,
                          const line2 *l, double r, int index)
{
    circ2 a = {c->x, c->y, outside ? c->r + r : std::fabs(c->r - r)};
    if (a.r < tol_world)
        return -3;
    line2 off;
    line2_offset(&off, l, r, side);
    out->r = r;
    vec2 ctr;
    int n = circ2_x_line_pt(&ctr, &a, &off, index);
    tan2_put_centre(out, &ctr);   /* on a miss the foot, as the nearest centre */
    if (n < 0)
        return outside ? -2 : -3;
    return n;
}

int circ2_tan_2line_r(circ2 *out, int side1, const line2 *l1, int side2, const line2 *l2,
                      double r)
{
    line2 o1, o2;
    line2_offset(&o1, l1, r, side1);
    line2_offset(&o2, l2, r, side2);
    out->r = r;
    vec2 ctr;
    int n = line2_x_line2(&ctr, &o1, &o2);
    tan2_put_centre(out, &ctr);
    return n ? 1 : -4;
}

int circ2_tan_line_thru_pt(circ2 out[2], const line2 *l, const vec2 *p, double r)
{
    double s = line2_side(l, p);
    if (std::fabs(s) < T2_ZERO) {
        /* the point on the line: the two circles mirrored across it */
        out[0] = {p->x - r * l->dy, p->y + r * l->dx, r};
        out[1] = {p->x + r * l->dy, p->y - r * l->dx, r};
        return 2;
    }
    line2 moved = *l;
    moved.c = s > 0.0 ? l->c - r : l->c + r;
    line2_complete(&moved);
    circ2 about = {p->x, p->y, r};
    vec2 pts[2];
    int n = circ2_x_line_tol(pts, &about, &moved, tol_world);
    for (int i = 0; i < n; i++)
        out[i] = {pts[i].x, pts[i].y, r};
    return n;
}

int circ2_tan_line_pt_r(circ2 *out, const line2 *l, const vec2 *p, double r, int index)
{
    circ2 all[2];
    int n = circ2_tan_line_thru_pt(all, l, p, r);
    if (n == 0)
        return -2;
    circ2_pick(out, all, n, index);
    return 1;
}

int circ2_thru_2pt_r_tol(circ2 *out, const vec2 *p1, const vec2 *p2, double r, int index,
                         double tol, int exact)
{
    circ2 a = {p1->x, p1->y, r}, b = {p2->x, p2->y, r};
    out->r = r;
    vec2 ctr;
    int n = circ2_x_circ_pt(&ctr, &a, &b, index, tol, exact);
    tan2_put_centre(out, &ctr);
    return n < 1 ? -2 : n;
}

int circ2_thru_2pt_r(circ2 *out, const vec2 *p1, const vec2 *p2, double r, int index)
{
    return circ2_thru_2pt_r_tol(out, p1, p2, r, index, tol_world, 0);
}

int line2_tan_2circ(line2 *out, int flag1, const circ2 *c1, int flag2, const circ2 *c2)
{
    double dx = c2->x - c1->x, dy = c2->y - c1->y;
    double q = dx * dx + dy * dy;
    if (q < T2_ZERO2)
        return -1;
    double s1 = flag1 == 1 ? -1.0 : 1.0, s2 = flag2 == 1 ? -1.0 : 1.0;
    double dr = s2 * c2->r - s1 * c1->r;
    if (q - dr * dr < -T2_ZERO2)
        return -7;
    double h = safe_sqrt(q - dr * dr);
    out->a = -(dy * h + dx * dr) / q;
    out->b = (dx * h - dy * dr) / q;
    out->c = -(out->a * c1->x + out->b * c1->y + s1 * c1->r);
    line2_complete(out);
    return 1;
}

int line2_tan_circ_pt(line2 out[2], const circ2 *c, const vec2 *p)
{
    double dx = c->x - p->x, dy = c->y - p->y;
    double q = dx * dx + dy * dy, w = q - c->r * c->r;
    double t2 = tol_world * tol_world;
    if (w < -t2)
        return -7;   /* the point lies inside the circle */
    if (w < t2) {
        /* on the circle: the one tangent, normal along the radius */
        out[0].a = -c->r * dx / q;
        out[0].b = -c->r * dy / q;
        out[0].c = -(out[0].a * p->x + out[0].b * p->y);
        line2_complete(&out[0]);
        return 1;
    }
    double h = std::sqrt(w);
    for (int i = 0; i < 2; i++) {
        double k = i == 0 ? c->r : -c->r;
        out[i].a = -(k * dx + h * dy) / q;
        out[i].b = (h * dx - k * dy) / q;
        out[i].c = -(out[i].a * p->x + out[i].b * p->y);
        line2_complete(&out[i]);
    }
    return 2;
}

int line2_tan_circ_pt_pick(line2 *out, const circ2 *c, const vec2 *p, int which)
{
    line2 both[2];
    int n = line2_tan_circ_pt(both, c, p);
    if (n < 0)
        return n;
    *out = both[n == 2 && which != 1 ? 1 : 0];
    return 1;
}
