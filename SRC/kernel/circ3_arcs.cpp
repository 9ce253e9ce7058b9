/*
** circ3_arcs.cpp -- circles tangent to arcs and through points: three arcs
** (code 300), a point and two arcs (201), an arc and two points (102).
**
** Invariants:
**  1. The reference (the point, else the smallest arc) sits at the frame's
**     origin; the other two are circles there, a point one of radius 0.
**  2. A sense of tangency with the reference fixes R = |c| (the real radius
**     R + s0 r0, the other radii reduced by r0), or, for a circle inside the
**     reference, |c| = r0 - R. Either way the other two tangencies less the
**     reference's are two linear equations in (x, y, R): their line meets
**     the cone of the reference in at most two circles. No frame makes the
**     equations singular, so concentric and collinear centres need no case
**     of their own; parallel equations are a family without end or none.
**  3. Every sense is tried; what decides is circ3_solve, which polishes each
**     circle against the elements and drops the ones that do not meet them.
**  4. Tests are relative to the configuration's size (the run scales it).
*/
#include <cmath>
#include <utility>

#include "kernel/circ3_int.h"

namespace {

/* The two other circles in the frame. */
struct c3a_conf {
    circ2 c[2];
};

/* a . (x, y, R) = e */
struct c3a_eq {
    double a[3];
    double e;
};

/* The line of two equations met with the cone x^2 + y^2 = (al + be R)^2;
** the roots (x, y, R) in out, their number returned. */
int c3a_line_cone(const c3a_eq *p, const c3a_eq *q, double al, double be, double out[2][3])
{
    double n[3] = {p->a[1] * q->a[2] - p->a[2] * q->a[1], p->a[2] * q->a[0] - p->a[0] * q->a[2],
                   p->a[0] * q->a[1] - p->a[1] * q->a[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    double pp = p->a[0] * p->a[0] + p->a[1] * p->a[1] + p->a[2] * p->a[2];
    double qq = q->a[0] * q->a[0] + q->a[1] * q->a[1] + q->a[2] * q->a[2];
    if (!(nn > 1e-20 * pp * qq))
        return 0;   /* parallel relations: a family without end, or nothing */
    /* the point of the line nearest the origin: (e_p (q x n) + e_q (n x p)) / |n|^2 */
    double u[3];
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        double qxn = q->a[j] * n[k] - q->a[k] * n[j], nxp = n[j] * p->a[k] - n[k] * p->a[j];
        u[i] = (p->e * qxn + q->e * nxp) / nn;
    }
    double len = std::sqrt(nn);
    for (double &v : n)
        v /= len;
    double h0 = al + be * u[2], hn = be * n[2];
    double a = n[0] * n[0] + n[1] * n[1] - hn * hn;
    double b = 2.0 * (u[0] * n[0] + u[1] * n[1] - h0 * hn);
    double c = u[0] * u[0] + u[1] * u[1] - h0 * h0;
    /* both roots however close: two circles a hair apart are two circles,
    ** and each is polished on its own; a discriminant below zero by
    ** rounding is the double root */
    double t[2];
    int nt = 0;
    double big = std::fmax(std::fabs(b), std::sqrt(std::fabs(a * c)));
    if (std::fabs(a) <= 1e-13 * big || a == 0.0) {
        if (b == 0.0)
            return 0;
        t[nt++] = -c / b;   /* the far root would be no circle */
    } else {
        double disc = b * b - 4.0 * a * c, ref = std::fmax(b * b, std::fabs(4.0 * a * c));
        if (disc < -1e-10 * ref)
            return 0;
        double sq = std::sqrt(std::fmax(disc, 0.0));
        double q = -0.5 * (b + (b < 0.0 ? -sq : sq));
        if (q == 0.0) {
            t[nt++] = 0.0;
        } else {
            t[nt++] = q / a;
            if (disc > 0.0)
                t[nt++] = c / q;
        }
    }
    int m = 0;
    for (int i = 0; i < nt; i++) {
        for (int j = 0; j < 3; j++)
            out[m][j] = u[j] + t[i] * n[j];
        m++;
    }
    return m;
}

/* Tangency with circle k in sense sk less the reference's cone
** |c| = al + be R (be is +1 or -1). */
c3a_eq c3a_rel(const circ2 *k, int sk, double al, double be)
{
    /* |c - ck|^2 = (R + sk rk)^2 minus x^2 + y^2 = (al + be R)^2 */
    double rk = k->r;
    c3a_eq q;
    q.a[0] = 2.0 * k->x;
    q.a[1] = 2.0 * k->y;
    q.a[2] = 2.0 * (sk * rk - al * be);
    q.e = k->x * k->x + k->y * k->y - rk * rk + al * al;
    return q;
}

}  // namespace

/* The core step: a circle whose centre lies R from the origin, touching the
** two circles (their radii already reduced by r0 to match s0) in senses sa
** and sb, offered with the real radius R + s0 r0. */
void circ3_pt_2circ(int s0, double r0, int sa, int sb, const circ2 *c1, const circ2 *c2)
{
    c3a_eq p = c3a_rel(c1, sa, 0.0, 1.0), q = c3a_rel(c2, sb, 0.0, 1.0);
    double roots[2][3];
    int m = c3a_line_cone(&p, &q, 0.0, 1.0, roots);
    for (int i = 0; i < m; i++)
        if (roots[i][2] >= -C3_TAU)
            circ3_solve(roots[i][0], roots[i][1], roots[i][2], &circ3_normal, r0, s0);
}

/* Circles inside the reference touching it from inside: |c| = r0 - R. */
void circ3_small(double r0, int sa, int sb, const circ2 *c1, const circ2 *c2)
{
    c3a_eq p = c3a_rel(c1, sa, r0, -1.0), q = c3a_rel(c2, sb, r0, -1.0);
    double roots[2][3];
    int m = c3a_line_cone(&p, &q, r0, -1.0, roots);
    for (int i = 0; i < m; i++)
        if (roots[i][2] >= 0.0 && roots[i][2] - r0 <= C3_TAU)
            circ3_solve(roots[i][0], roots[i][1], roots[i][2], &circ3_normal, 0.0, 0);
}

/* 0 when no circle can touch a reference of radius r0 at the origin and the
** two circles (a point is the reference of radius 0), else 8. */
int circ3_count_3arcs(double r0, const circ2 *c1, const circ2 *c2)
{
    double d1 = std::hypot(c1->x, c1->y), d2 = std::hypot(c2->x, c2->y);
    double d12 = std::hypot(c1->x - c2->x, c1->y - c2->y);
    double r1 = c1->r, r2 = c2->r;
    if (d12 - r1 - r2 > C3_TAU && (d1 - (r1 - r0) < -C3_TAU || d2 - (r2 - r0) < -C3_TAU))
        return 0;   /* apart, the reference inside one of them */
    if (std::fabs(r1 - r2) - d12 <= C3_TAU)
        return 8;
    /* one contains the other */
    int outer = r1 > r2 ? 0 : 1;
    double ro = outer ? r2 : r1, ri = outer ? r1 : r2, dout = outer ? d2 : d1,
           din = outer ? d1 : d2;
    if (dout - (ro + r0) > C3_TAU || ri - din - r0 > C3_TAU)
        return 0;
    return 8;
}

/* 0 when the reduced circles lie apart and the origin strictly inside one:
** a circle through it touching that one lies within it and cannot reach
** the other. */
int circ3_feasible(const circ2 *c1, const circ2 *c2)
{
    double g = std::hypot(c1->x - c2->x, c1->y - c2->y) - c1->r - c2->r;
    double sd1 = std::hypot(c1->x, c1->y) - c1->r, sd2 = std::hypot(c2->x, c2->y) - c2->r;
    return !(g > C3_TAU && (sd1 < -C3_TAU || sd2 < -C3_TAU));
}

/* The senses of the reference (outside it: s0 -1, around it: +1) and of
** the two others, each with the other radii reduced to match. */
static void c3a_all_senses(double r0, const circ2 *c1, const circ2 *c2)
{
    for (int i = 0; i < 8; i++) {
        int s0 = (i & 1) ? 1 : -1, sa = (i & 2) ? 1 : -1, sb = (i & 4) ? 1 : -1;
        /* |c - ck| = |rho + sk rk| with rho = R + s0 r0: rk reduced by tk r0 */
        int t1 = -sa * s0, t2 = -sb * s0;
        circ2 a = *c1, b = *c2;
        a.r = c1->r - t1 * r0;
        b.r = c2->r - t2 * r0;
        if (circ3_feasible(&a, &b))
            circ3_pt_2circ(s0, r0, sa, sb, &a, &b);
    }
}

/* The reference at the origin and the other two in order, in the frame
** whose X axis points at the first other centre (at the second when the
** first is the reference's). */
static int c3a_frame(const vec3 *ref, const vec3 *o1, const vec3 *o2, double r1, double r2,
                     c3a_conf *cf)
{
    vec3 x;
    v3_sub(&x, ref, o1);
    if (v3_len(&x) < C3_TAU)
        v3_sub(&x, ref, o2);
    if (v3_len(&x) < C3_UNIT)
        v3_arbitrary_axis(&x, &circ3_normal);   /* all concentric: any axis in the plane */
    if (view_from_x_normal(&x, &circ3_normal, ref, &circ3_frame) < 0)
        return -1;
    vec3 a, b;
    circ3_to_plane(&a, o1);
    circ3_to_plane(&b, o2);
    cf->c[0] = {a.x, a.y, r1};
    cf->c[1] = {b.x, b.y, r2};
    return 0;
}

/* One element as a centre and a radius (a point has radius 0). */
static void c3a_circle(const circ3_arg *a, vec3 *c, double *r)
{
    if (a->kind == ENT_ARC) {
        *c = a->arc.c;
        *r = a->arc.r;
    } else {
        *c = a->pt;
        *r = 0.0;
    }
}

static int c3a_3arcs()
{
    vec3 ref;
    int iref = 0;
    double r0 = circ3_pick_ref(&iref, &ref);
    int o[2], n = 0;
    for (int i = 0; i < 3; i++)
        if (i != iref)
            o[n++] = i;
    if (circ3_args[o[0]].arc.r - circ3_args[o[1]].arc.r > C3_TAU)
        std::swap(o[0], o[1]);
    c3a_conf cf;
    if (c3a_frame(&ref, &circ3_args[o[0]].arc.c, &circ3_args[o[1]].arc.c,
                  circ3_args[o[0]].arc.r, circ3_args[o[1]].arc.r, &cf) < 0)
        return -1;
    if (circ3_count_3arcs(r0, &cf.c[0], &cf.c[1]) == 0)
        return -1;
    c3a_all_senses(r0, &cf.c[0], &cf.c[1]);
    for (int j = 8; j < 12; j++)
        circ3_small(r0, (j & 1) ? 1 : -1, (j & 2) ? 1 : -1, &cf.c[0], &cf.c[1]);
    return 0;
}

/* A point at the point where the two circles touch: every circle that
** touches both there passes through it. */
int circ3_pt_2touching(const circ2 *c1, const circ2 *c2)
{
    double d12 = std::hypot(c1->x - c2->x, c1->y - c2->y);
    double g = d12 - c1->r - c2->r, e = d12 - std::fabs(c1->r - c2->r);
    if (std::fabs(g) >= C3_TAU && std::fabs(e) >= C3_TAU)
        return 0;
    double sd1 = std::hypot(c1->x, c1->y) - c1->r, sd2 = std::hypot(c2->x, c2->y) - c2->r;
    return std::fabs(sd1) < C3_TAU && std::fabs(sd2) < C3_TAU;
}

/* The point (record ip) and two circles (records a, b) of radius 0 or more. */
static int c3a_pt_2circles(int ip, int ia, int ib)
{
    vec3 ca, cb;
    double ra, rb;
    c3a_circle(&circ3_args[ia], &ca, &ra);
    c3a_circle(&circ3_args[ib], &cb, &rb);
    if (ra - rb > C3_TAU) {
        std::swap(ca, cb);
        std::swap(ra, rb);
    }
    c3a_conf cf;
    if (c3a_frame(&circ3_args[ip].pt, &ca, &cb, ra, rb, &cf) < 0)
        return -1;
    if (circ3_count_3arcs(0.0, &cf.c[0], &cf.c[1]) == 0)
        return -1;
    if (circ3_pt_2touching(&cf.c[0], &cf.c[1]))
        return circ3_fail(714);
    for (int i = 0; i < 4; i++)
        circ3_pt_2circ(0, 0.0, (i & 1) ? 1 : -1, (i & 2) ? 1 : -1, &cf.c[0], &cf.c[1]);
    return 0;
}

static int c3a_pt_2arcs()
{
    int ip = -1, ia[2], n = 0;
    for (int i = 0; i < 3; i++) {
        if (circ3_args[i].kind == ENT_POINT && ip < 0)
            ip = i;
        else
            ia[n++] = i;
    }
    if (ip < 0 || n != 2)
        return -1;
    return c3a_pt_2circles(ip, ia[0], ia[1]);
}

int circ3_3arcs()
{
    circ3_run_begin();
    int rc = c3a_3arcs();
    circ3_run_end();
    return rc;
}

int circ3_pt_2arcs()
{
    circ3_run_begin();
    int rc = c3a_pt_2arcs();
    circ3_run_end();
    return rc;
}

/* The first point is the reference, the other a circle of radius 0. */
int circ3_2pt_arc()
{
    return circ3_pt_2arcs();
}
