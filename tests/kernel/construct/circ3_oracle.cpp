/* The oracle of circ3_oracle.h. */
#include "circ3_oracle.h"

#include <cmath>

/* q (x^2 + y^2 - r^2) + l . (x, y, r) + k = 0 */
struct oc_eq {
    // 1 for points and circles, 0 for lines and for the difference of two quadratics.
    int    q;
    double l[3];
    double k;
};

// The bilinear form behind x^2 + y^2 - r^2. It is not a dot product: the r term is subtracted, so
// a nonzero vector can give zero or a negative value.
static double oc_qf(const double u[3], const double w[3])
{
    return u[0] * w[0] + u[1] * w[1] - u[2] * w[2];
}

// How far c is from touching e, with no regard to sense. A line's (dx, dy) must have unit length,
// since the cross product is used as a distance.
double oc_residual(const oc_elem *e, const oc_circle *c)
{
    if (e->kind == 1)
        return std::fabs(std::hypot(c->x - e->x, c->y - e->y) - c->r);
    if (e->kind == 2) {
        double d = std::fabs((c->x - e->x) * e->dy - (c->y - e->y) * e->dx);
        return std::fabs(d - c->r);
    }
    double d = std::hypot(c->x - e->x, c->y - e->y);
    // Outside touch or one circle inside the other, whichever is nearer. For (3, 4.25) with r 4.25
    // against the circle at (0, 3) with r 1, d is 3.25 = 4.25 - 1, so the result is 0.
    return std::fmin(std::fabs(d - (c->r + e->r)), std::fabs(d - std::fabs(c->r - e->r)));
}

/* A few Newton steps on the three equations of one sense: the closed form
** loses digits where two solutions nearly coincide. A step is kept only
** while it lowers the largest residual. */
static void oc_polish(const oc_eq eqs[3], double c[3])
{
    // Fills f with the equations' values at v and J with their derivatives by x, y and r, and
    // returns the largest absolute value in f.
    auto resid = [&](const double *v, double f[3], double J[3][3]) {
        double w = 0;
        for (int i = 0; i < 3; i++) {
            const oc_eq &e = eqs[i];
            f[i] = e.q * (v[0] * v[0] + v[1] * v[1] - v[2] * v[2]) + e.l[0] * v[0] +
                   e.l[1] * v[1] + e.l[2] * v[2] + e.k;
            J[i][0] = 2 * e.q * v[0] + e.l[0];
            J[i][1] = 2 * e.q * v[1] + e.l[1];
            J[i][2] = -2 * e.q * v[2] + e.l[2];
            w = std::fmax(w, std::fabs(f[i]));
        }
        return w;
    };
    double f[3], J[3][3];
    double best = resid(c, f, J);
    for (int it = 0; it < 30 && best > 0; it++) {
        double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                     J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                     J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        // A singular matrix allows no step, so c keeps the best point reached so far.
        if (!std::isfinite(det) || det == 0)
            return;
        double n[3];
        for (int j = 0; j < 3; j++) {
            double m[3][3];
            // Cramer's rule: column j of J is replaced by f, which gives component j of the step
            // to subtract.
            for (int i = 0; i < 3; i++)
                for (int t = 0; t < 3; t++)
                    m[i][t] = t == j ? f[i] : J[i][t];
            n[j] = c[j] - (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                              det;
        }
        double f2[3], J2[3][3];
        double w = resid(n, f2, J2);
        // Written as a negation so that a NaN residual also stops the loop before c is touched.
        if (!(w < best))
            return;
        best = w;
        for (int i = 0; i < 3; i++) {
            c[i] = n[i];
            f[i] = f2[i];
            for (int t = 0; t < 3; t++)
                J[i][t] = J2[i][t];
        }
    }
}

// Solves one choice of senses and appends up to two solutions. They are raw: the radius may be
// negative, and oc_all_circles does the filtering.
static void oc_solve_case(const oc_eq eqs[3], std::vector<oc_circle> *out)
{
    oc_eq lin[3];
    int nl = 0, qi = -1;
    for (int i = 0; i < 3; i++) {
        // The first quadratic is kept whole. After the loop nl is 2 if there was one, else 3.
        if (eqs[i].q && qi < 0) {
            qi = i;
            continue;
        }
        lin[nl] = eqs[i];
        // All quadratics share the same second-order part, so subtracting cancels it. Circles of
        // radius 1 at (0, 3) and (6, 3), taken in the same sense, leave -12 x + 36 = 0, that is x
        // = 3.
        if (eqs[i].q) {   /* minus the first quadratic: linear */
            for (int j = 0; j < 3; j++)
                lin[nl].l[j] -= eqs[qi].l[j];
            lin[nl].k -= eqs[qi].k;
            lin[nl].q = 0;
        }
        nl++;
    }
    if (qi < 0) {
        /* three lines: Cramer */
        const double *a = lin[0].l, *b = lin[1].l, *c = lin[2].l;
        double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0]);
        // Three parallel lines end here, for example. The fixed bound suits rows made of a unit
        // normal and a coefficient of 1 or -1.
        if (std::fabs(det) < 1e-12)
            return;
        double k[3] = {-lin[0].k, -lin[1].k, -lin[2].k};
        double s[3];
        for (int j = 0; j < 3; j++) {
            double m[3][3];
            for (int i = 0; i < 3; i++)
                for (int t = 0; t < 3; t++)
                    m[i][t] = t == j ? k[i] : lin[i].l[t];
            s[j] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                    m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                   det;
        }
        oc_polish(eqs, s);
        out->push_back({s[0], s[1], s[2]});
        return;
    }
    /* two linear equations: X = X0 + t v with v across both normals */
    const double *a = lin[0].l, *b = lin[1].l;
    double v[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                   a[0] * b[1] - a[1] * b[0]};
    double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // This is the squared length of a x b. Measured against aa * bb it is the squared sine of the
    // angle between the normals, so the test below rejects nearly dependent equations at any
    // scale.
    double g = aa * bb - ab * ab;
    if (g < 1e-14 * aa * bb)
        return;   /* the linear equations do not fix a line */
    /* X0 = alpha a + beta b meeting both: the point of the line nearest 0 */
    double ka = -lin[0].k, kb = -lin[1].k;
    double alpha = (ka * bb - kb * ab) / g, beta = (kb * aa - ka * ab) / g;
    double x0[3];
    for (int j = 0; j < 3; j++)
        x0[j] = alpha * a[j] + beta * b[j];
    const oc_eq &q = eqs[qi];
    // Putting X0 + t v into the kept quadratic gives qa t^2 + qb t + qc = 0.
    double qa = oc_qf(v, v);
    double qb = 2 * oc_qf(x0, v) + q.l[0] * v[0] + q.l[1] * v[1] + q.l[2] * v[2];
    double qc = oc_qf(x0, x0) + q.l[0] * x0[0] + q.l[1] * x0[1] + q.l[2] * x0[2] + q.k;
    double ts[2];
    int nt = 0;
    double scale = std::fabs(qa) + std::fabs(qb);
    // The equation is then linear with a single root. With the line y = 0 and the two circles
    // above, v is (0, 12, 12), so qa is 0 and the one circle is (3, 2.125) with r 2.125.
    if (std::fabs(qa) < 1e-13 * scale) {
        if (std::fabs(qb) > 0)
            ts[nt++] = -qc / qb;
    } else {
        double disc = qb * qb - 4 * qa * qc;
        // A slightly negative discriminant counts as a double root blurred by rounding and is
        // clamped to 0 below.
        if (disc < -1e-12 * qb * qb)
            return;
        double s = std::sqrt(std::fmax(disc, 0.0));
        // Adding s with the sign of qb avoids cancellation between nearly equal numbers. The other
        // root follows from the product of the roots, qc / qa, as qc / w; w is 0 only when both
        // roots are 0.
        double w = -0.5 * (qb + (qb < 0 ? -s : s));
        ts[nt++] = w / qa;
        if (w != 0)
            ts[nt++] = qc / w;
    }
    for (int i = 0; i < nt; i++) {
        double c[3] = {x0[0] + ts[i] * v[0], x0[1] + ts[i] * v[1], x0[2] + ts[i] * v[2]};
        // Polished on the original equations rather than the differences, so that errors from the
        // subtraction do not remain.
        oc_polish(eqs, c);
        out->push_back({c[0], c[1], c[2]});
    }
}

std::vector<oc_circle> oc_all_circles(const oc_elem e[3], double tol)
{
    std::vector<oc_circle> raw, res;
    // Bit i of signs picks the sense for element i. A point's equation does not depend on it, so
    // its circles turn up more than once and are merged at the end.
    for (int signs = 0; signs < 8; signs++) {
        oc_eq eqs[3];
        for (int i = 0; i < 3; i++) {
            double sg = (signs >> i) & 1 ? -1.0 : 1.0;
            const oc_elem &m = e[i];
            oc_eq &q = eqs[i];
            if (m.kind == 2) {
                /* signed distance (left positive) = sg r */
                double na = -m.dy, nb = m.dx;
                q = {0, {na, nb, -sg}, -(na * m.x + nb * m.y)};
            } else {
                // A point is treated as a circle of radius 0.
                double rr = m.kind == 7 ? m.r : 0.0;
                /* |X - C|^2 - (r + sg R)^2 */
                q = {1, {-2 * m.x, -2 * m.y, -2 * sg * rr},
                     m.x * m.x + m.y * m.y - rr * rr};
            }
        }
        oc_solve_case(eqs, &raw);
    }
    for (const oc_circle &c : raw) {
        // Reversing all three signs turns a solution with radius -r into one with radius r, so
        // dropping the negative ones loses no circle. The negated comparison also drops a NaN
        // radius.
        if (!(c.r > 1e-9) || !std::isfinite(c.x) || !std::isfinite(c.y))
            continue;
        double worst = 0;
        for (int i = 0; i < 3; i++)
            worst = std::fmax(worst, oc_residual(&e[i], &c));
        // The bound grows with the radius: 1e-7 up to radius 1, and 5.1e-6 for radius 51.
        if (worst > 1e-7 * std::fmax(1.0, c.r))
            continue;
        // A circle about the centre of a given circle touches it at no single point; it can pass
        // the residual test only by coinciding with that circle.
        bool concentric = false;
        for (int i = 0; i < 3; i++)
            if (e[i].kind == 7 && std::hypot(c.x - e[i].x, c.y - e[i].y) < 1e-6)
                concentric = true;
        if (concentric)
            continue;
        bool dup = false;
        // Centre distance and radius difference are added and compared with tol, scaled up for
        // radii above 1. The first of several near-equal circles is the one kept.
        for (const oc_circle &d : res)
            if (std::hypot(d.x - c.x, d.y - c.y) + std::fabs(d.r - c.r) <
                tol * std::fmax(1.0, c.r))
                dup = true;
        if (!dup)
            res.push_back(c);
    }
    return res;
}
