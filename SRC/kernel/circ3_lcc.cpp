/*
** circ3_lcc.cpp -- circles tangent to a line and two circles (code 210).
**
** Invariants:
**  1. The frame has the line as its X axis and circle 0's centre at x = 0,
**     so a candidate tangent to the line has centre (X, k R) and each
**     tangency makes R a quadratic in X; equating the two gives X.
**  2. A point is a circle of radius 0, so codes 111 and 12 use the same
**     families (circ3_pt.cpp).
**  3. Which families are tried first follows from how each circle lies to
**     the line (clear, crossing, touching) and to the other circle (the flags
**     of circ3_lcc_classify); a family with no isolated solution offers
**     nothing.
**  4. Those tables miss circles where the relations are degenerate (circles
**     touching the line and each other, overlapping): every sense on every
**     side is tried after them. Each root is a true tangency, and the
**     candidate list keeps one of each circle, so the tables decide only the
**     order in which circles are offered.
*/
#include <cmath>

#include "kernel/circ3_int.h"

/* B(s0, s1, idx, flip) and T(i, s, side) of the tables below. */
static void c3_b(const circ3_pair *pr, int s0, int s1, int idx, int flip)
{
    circ3_lcc_both_sides(pr, s0, s1, idx, flip);
}

static void c3_t(const circ3_pair *pr, int i, int s, int side)
{
    (void)circ3_lcc_at_touch(pr, i, s, side);
}

void circ3_lcc_solve(const circ3_pair *pr, int s0, int s1, int idx, int flip)
{
    const circ2 *c0 = &pr->c[0], *c1 = &pr->c[1];
    double y = pr->c[idx].y;
    int k;
    if (std::fabs(y) < C3_EPS)
        k = flip ? -1 : 1;
    else
        k = flip ? -circ3_sign(y) : circ3_sign(y);
    double den0 = 2.0 * (k * c0->y + s0 * c0->r);
    double den1 = 2.0 * (k * c1->y + s1 * c1->r);
    /* a circle touching the line on the candidate's side with the inner
    ** sense: no isolated solution in this family */
    if (std::fabs(den0) < C3_EPS || std::fabs(den1) < C3_EPS)
        return;
    double a0 = 1.0 / den0, b0 = (c0->y * c0->y - c0->r * c0->r) * a0;
    double a1 = 1.0 / den1;
    double x1 = c1->x;
    double roots[2];
    if (circ3_quad(a1 - a0, -2.0 * x1 * a1,
                   (x1 * x1 + c1->y * c1->y - c1->r * c1->r) * a1 - b0, roots) < 0)
        return;
    int n = std::fabs(roots[0] - roots[1]) < C3_EPS ? 1 : 2;
    for (int i = 0; i < n; i++) {
        double x = roots[i], r = a0 * x * x + b0;
        if (r >= 0.0)
            circ3_solve(x, k * r, r, &circ3_normal, 0.0, 0);
    }
}

void circ3_lcc_both_sides(const circ3_pair *pr, int s0, int s1, int idx, int flip)
{
    circ3_lcc_solve(pr, s0, s1, idx, flip);
    if (flip == 0 && pr->c[0].r - std::fabs(pr->c[0].y) > C3_EPS &&
        pr->c[1].r - std::fabs(pr->c[1].y) > C3_EPS)
        circ3_lcc_solve(pr, s0, s1, idx, 1);
}

int circ3_lcc_at_touch(const circ3_pair *pr, int i, int s, int side)
{
    const circ2 *cj = &pr->c[1 - i];
    double den = s * cj->r + side * cj->y;
    if (std::fabs(den) < C3_EPS)
        return -1;
    double dx = pr->c[0].x - pr->c[1].x;
    double r = (dx * dx + cj->y * cj->y - cj->r * cj->r) / (2.0 * den);
    circ3_solve(pr->c[i].x, side * r, r, &circ3_normal, 0.0, 0);
    return 0;
}

int circ3_lcc_classify(const circ3_pair *pr)
{
    const circ2 *c0 = &pr->c[0], *c1 = &pr->c[1];
    double d = std::hypot(c1->x - c0->x, c1->y - c0->y);
    int f = 0;
    if (c0->r - std::fabs(c0->y) > C3_EPS)
        f |= 0x01;
    if (std::fabs(c0->r - std::fabs(c0->y)) < C3_EPS)
        f |= 0x04;
    if (c1->r - std::fabs(c1->y) > C3_EPS)
        f |= 0x10;
    if (std::fabs(c1->r - std::fabs(c1->y)) < C3_EPS)
        f |= 0x40;
    if (c0->r + c1->r - d > C3_EPS && d - (c1->r - c0->r) > C3_EPS)
        f |= 0x22;
    if (std::fabs(c0->r + c1->r - d) < C3_EPS || std::fabs(d - (c1->r - c0->r)) < C3_EPS)
        f |= 0x88;
    return f;
}

/* C0 lies within C1; q is the sense of circle 1 in the families below. */
static int c3_inside(const circ3_pair *pr)
{
    const circ2 *c0 = &pr->c[0], *c1 = &pr->c[1];
    double d = std::hypot(c1->x - c0->x, c1->y - c0->y);
    return (c1->r - c0->r) - d > -C3_EPS;
}

void circ3_lcc_crossing(const circ3_pair *pr)
{
    int q = c3_inside(pr) ? -1 : 1;
    switch (circ3_lcc_classify(pr)) {
    case 0x01:
        c3_b(pr, 1, 1, 1, 0);
        c3_b(pr, 1, -1, 1, 0);
        break;
    case 0x10:
        c3_b(pr, 1, q, 0, 0);
        c3_b(pr, -1, q, 0, 0);
        break;
    case 0x11:
        c3_b(pr, 1, q, 0, 0);
        c3_b(pr, 1, q, 0, 1);
        break;
    case 0x23:
        c3_b(pr, 1, 1, 1, 0);
        c3_b(pr, -1, 1, 1, 0);
        break;
    case 0x32:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        break;
    case 0x33: {
        int m = std::fabs(pr->c[1].y) >= C3_TAU ? 1 : 0;
        for (int i = 0; i < 8; i++)
            c3_b(pr, i < 4 ? 1 : -1, (i < 2 || i > 5) ? 1 : -1, m, i % 2 == 0 ? 1 : 0);
        break;
    }
    case 0x89:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        c3_b(pr, -1, 1, 0, 0);
        break;
    case 0x98:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        c3_b(pr, -1, q, 0, 0);
        break;
    case 0x99:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        c3_b(pr, 1, q, 0, 1);
        if (c3_inside(pr))
            c3_b(pr, -1, 1, 0, 0);
        else
            c3_b(pr, -1, -1, 0, 0);
        break;
    default:
        break;
    }
}

void circ3_lcc_touching(const circ3_pair *pr)
{
    double y0 = pr->c[0].y, y1 = pr->c[1].y;
    int opp = y0 * y1 < 0.0;
    int inside = c3_inside(pr);
    int q = inside ? -1 : 1;
    int e0 = circ3_sign(y0), e1 = circ3_sign(y1);
    int flags = circ3_lcc_classify(pr);
    switch (flags) {
    case 0x04:
        if (opp) {
            c3_t(pr, 0, 1, e1);
            c3_t(pr, 0, -1, e1);
        } else {
            c3_b(pr, 1, 1, 0, 0);
            c3_b(pr, 1, -1, 0, 0);
            c3_t(pr, 0, 1, e0);
            c3_t(pr, 0, -1, e0);
        }
        break;
    case 0x14:
        c3_b(pr, 1, q, 0, 0);
        c3_t(pr, 0, q, 1);
        c3_t(pr, 0, q, -1);
        break;
    case 0x26:
        /* The touching circle's side, not a fixed one: the frame's Y axis
        ** follows the plane normal, which may point either way, and a fixed
        ** side offered these circles or not by which way the picks' plane
        ** faced. Likewise for 0x8c below. */
        c3_b(pr, 1, 1, 0, 0);
        c3_t(pr, 0, -1, e0);
        c3_t(pr, 0, 1, e0);
        break;
    case 0x36:
    case 0x63:
        circ3_lcc_touch_cross(flags, pr);
        break;
    case 0x40:
        if (opp) {
            c3_t(pr, 1, 1, e0);
            c3_t(pr, 1, -1, e0);
        } else if (inside) {
            c3_t(pr, 1, 1, e1);
            c3_t(pr, 1, -1, e1);
        } else {
            c3_b(pr, 1, 1, 1, 0);
            c3_b(pr, -1, 1, 1, 0);
            c3_t(pr, 1, 1, e0);
            c3_t(pr, 1, -1, e0);
        }
        break;
    case 0x41:
        c3_b(pr, 1, 1, 1, 0);
        c3_t(pr, 1, 1, e1);
        c3_t(pr, 1, 1, -e1);
        break;
    case 0x44:
        /* Both circles touch the line, apart from each other: the circles
        ** clear of both, and on each circle's touch point the one that
        ** reaches the other circle from outside. */
        if (opp) {
            c3_t(pr, 0, 1, e1);
            c3_t(pr, 1, 1, e0);
        } else {
            c3_b(pr, 1, 1, 0, 0);
            c3_t(pr, 0, 1, e0);
            c3_t(pr, 1, 1, e1);
        }
        break;
    case 0x62:
        c3_b(pr, 1, 1, 1, 0);
        c3_t(pr, 1, 1, e1);
        c3_t(pr, 1, -1, e1);
        break;
    case 0x66:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        c3_b(pr, -1, 1, 0, 0);
        break;
    case 0x8c:
        c3_b(pr, 1, 1, 1, 0);
        c3_b(pr, 1, -1, 1, 0);
        c3_t(pr, 0, -1, -e0);
        break;
    case 0x9c:
        c3_b(pr, 1, 1, 0, 0);
        c3_b(pr, 1, -1, 0, 0);
        c3_t(pr, 0, 1, -e0);
        break;
    case 0xc8:
        c3_b(pr, 1, 1, 1, 0);
        if (inside) {
            c3_t(pr, 1, 1, e0);
            c3_t(pr, 1, -1, e0);
        } else {
            c3_b(pr, -1, 1, 1, 0);
            c3_b(pr, -1, -1, 1, 0);
        }
        break;
    case 0xc9:
        c3_b(pr, 1, 1, 1, 0);
        c3_b(pr, 1, 1, 1, 1);
        c3_b(pr, -1, 1, 1, 0);
        break;
    case 0xcc:
        c3_b(pr, 1, 1, 1, 0);
        break;
    default:
        break;
    }
}

void circ3_lcc_touch_cross(int flags, const circ3_pair *pr)
{
    int j = flags == 0x36 ? 0 : 1;   /* the touching circle */
    int m = j == 0 ? 1 : -1;
    int ej = circ3_sign(pr->c[j].y);
    int n = circ3_lcc_cross_sides(flags, pr);
    c3_b(pr, 1, 1, j, 0);
    if (n == 2) {
        c3_t(pr, j, 1, -ej);
        c3_t(pr, j, 1, ej);
        c3_b(pr, m, -m, j, 0);
    } else {
        c3_b(pr, m, -m, j, 0);
        c3_t(pr, j, -1, -ej);
        c3_t(pr, j, -1, ej);
    }
}

int circ3_lcc_cross_sides(int flags, const circ3_pair *pr)
{
    int j = flags == 0x36 ? 0 : 1;
    const circ2 *cross = &pr->c[1 - j];
    /* the crossings with the X axis, without the world tolerance of the
    ** general intersection: a circle crossing by a hair has two */
    double h = std::sqrt(std::fmax(0.0, cross->r * cross->r - cross->y * cross->y));
    double xj = pr->c[j].x;
    return (cross->x - h - xj) * (cross->x + h - xj) > 0.0 ? 2 : 1;
}

/* Circles touching each other at P: a circle tangent to both there has its
** centre P + t u on their centres' line, and the two tangency equations
** agree along that line, so its circles tangent to the line come from
** |P.y + t u.y| = |t| instead. */
static void c3_through_contact(const circ3_pair *pr)
{
    const circ2 *c0 = &pr->c[0], *c1 = &pr->c[1];
    double d = std::hypot(c1->x - c0->x, c1->y - c0->y);
    if (d < C3_EPS)
        return;
    double ux = (c1->x - c0->x) / d, uy = (c1->y - c0->y) / d, a;
    if (std::fabs(c0->r + c1->r - d) < C3_EPS)
        a = c0->r;
    else if (std::fabs(d - std::fabs(c1->r - c0->r)) < C3_EPS)
        a = c1->r >= c0->r ? -c0->r : c0->r;
    else
        return;
    double px = c0->x + a * ux, py = c0->y + a * uy;
    for (int side = 1; side >= -1; side -= 2) {
        double den = side - uy;
        if (std::fabs(den) < C3_EPS)
            continue;
        double t = py / den;
        circ3_solve(px + t * ux, py + t * uy, std::fabs(t), &circ3_normal, 0.0, 0);
    }
}

/* Every family: both sides, both senses for each circle, the circles
** through the point where a circle touches the line and through the point
** where the circles touch. */
void circ3_lcc_complete(const circ3_pair *pr)
{
    c3_through_contact(pr);
    for (int flip = 0; flip < 2; flip++)
        for (int s0 = 1; s0 >= -1; s0 -= 2)
            for (int s1 = 1; s1 >= -1; s1 -= 2)
                circ3_lcc_solve(pr, s0, s1, 0, flip);
    for (int i = 0; i < 2; i++) {
        if (std::fabs(pr->c[i].r - std::fabs(pr->c[i].y)) >= C3_EPS)
            continue;
        for (int s = 1; s >= -1; s -= 2)
            for (int side = 1; side >= -1; side -= 2)
                (void)circ3_lcc_at_touch(pr, i, s, side);
    }
}

static int c3_line_2arcs()
{
    const circ3_arg *ln = nullptr, *arcs[2] = {nullptr, nullptr};
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_LINE)
            ln = &a;
        else if (a.kind == ENT_ARC)
            arcs[arcs[0] ? 1 : 0] = &a;
    }
    if (!ln || !arcs[1])
        return -1;
    if (arcs[1]->arc.r < arcs[0]->arc.r) {   /* C0 is the smaller; ties keep order */
        const circ3_arg *t = arcs[0];
        arcs[0] = arcs[1];
        arcs[1] = t;
    }
    vec3 f0, f1, x;
    v3_foot_on_line(&f0, &arcs[0]->arc.c, ln->ln);
    v3_foot_on_line(&f1, &arcs[1]->arc.c, ln->ln);
    v3_sub(&x, &f0, &f1);
    if (v3_len(&x) < C3_DIR)
        v3_sub(&x, &ln->ln[0], &ln->ln[1]);
    if (view_from_x_normal(&x, &circ3_normal, &f0, &circ3_frame) < 0)
        return -1;
    circ3_pair pr;
    for (int i = 0; i < 2; i++) {
        vec3 c;
        circ3_to_plane(&c, &arcs[i]->arc.c);
        pr.c[i] = {c.x, c.y, arcs[i]->arc.r};
    }
    const circ2 *c0 = &pr.c[0], *c1 = &pr.c[1];
    double d = std::hypot(c1->x - c0->x, c1->y - c0->y);
    if (std::fabs(c0->r - std::fabs(c0->y)) < C3_EPS ||
        std::fabs(c1->r - std::fabs(c1->y)) < C3_EPS) {
        circ3_lcc_touching(&pr);
        circ3_lcc_complete(&pr);
        return 0;
    }
    if (c0->r - std::fabs(c0->y) > C3_EPS || c1->r - std::fabs(c1->y) > C3_EPS) {
        circ3_lcc_crossing(&pr);
        circ3_lcc_complete(&pr);
        return 0;
    }
    /* both arcs clear of the line */
    if (c0->y * c1->y < C3_EPS)
        return -1;   /* on opposite sides */
    if (std::fabs(c0->r - c1->r) - d > C3_EPS)
        return -1;   /* one strictly inside the other */
    c3_b(&pr, 1, 1, 0, 0);
    c3_b(&pr, -1, -1, 0, 0);
    /* circles inside one and outside the other: for circles apart, and
    ** for circles touching from outside or inside, where they pass by the
    ** touch point */
    if (d - (c0->r + c1->r) > -C3_EPS || std::fabs(std::fabs(c0->r - c1->r) - d) <= C3_EPS) {
        c3_b(&pr, 1, -1, 0, 0);
        c3_b(&pr, -1, 1, 0, 0);
    }
    circ3_lcc_complete(&pr);
    return 0;
}

int circ3_line_2arcs()
{
    circ3_run_begin();
    int rc = c3_line_2arcs();
    circ3_run_end();
    return rc;
}
