/*
** circ3_2l.cpp -- circles through a point and tangent to two lines (code
** 21), and the pieces code 120 shares with it.
**
** Invariants:
**  1. For lines that meet, the circles through a point inside one of their
**     four sectors are centred on that sector's bisector; with the point in
**     polar form about the vertex the radius solves a quadratic.
**  2. Code 120 reaches circ3_cmd_21 with moved lines and an arc's centre as
**     the point, and the radius offset k d of circ3_solve takes the arc's
**     radius off again (or adds it); parallel lines never reach it from there.
*/
#include <cmath>
#include <numbers>

#include "display/math_consts.h"
#include "framework/safe.h"
#include "kernel/circ3_int.h"
#include "kernel/tan2.h"

static void c3_dir_to_plane(vec3 *out, const vec3 *d)
{
    view_dir_world_to_local(d, out, &circ3_frame);
    out->z = 0.0;
    v3_unit(out);
}

static int c3_vertex(vec3 *v, const vec3 lines[2][2])
{
    ray a = {lines[0][0], lines[0][1]}, b = {lines[1][0], lines[1][1]};
    return cplane_xsect_lines_q(v, &a, &b, 0);
}

static int c3_cmd_21(int k, double d)
{
    vec3 lines[2][2], lines2[2][2];
    int oi;
    circ3_read_lines(lines, lines2, &oi);
    if (oi < 0)
        return -1;
    vec3 p = circ3_args[oi].pt;
    if (v3_line_angle(&lines[0][1], &lines[1][1]) < tol_angle) {
        /* Parallel lines come only from the command itself, with no radius
        ** offset (code 120 treats them on its own). A point strictly between
        ** them lies on two circles of half their distance; both are offered,
        ** where a counter left over from another command used to pick one. */
        vec3 x = lines[0][1];
        if (view_from_x_normal(&x, &circ3_normal, &lines2[0][0], &circ3_frame) < 0)
            return -1;
        vec3 pp, a1[2];
        circ3_to_plane(&pp, &p);
        circ3_line_to_plane(a1, lines2[1], &circ3_frame);
        double y1 = a1[0].y, dist = std::fabs(y1), h = 0.5 * dist;
        double u = pp.y * circ3_sign(y1);
        if (u < -C3_EPS || u > dist + C3_EPS)
            return circ3_fail(712);   /* outside the strip */
        if (std::fabs(pp.y) < C3_EPS || std::fabs(pp.y - y1) < C3_EPS) {
            circ3_solve(pp.x, 0.5 * y1, h, &circ3_normal, d, k);
            return 0;
        }
        line2 l1;
        vec2 s = {a1[0].x, a1[0].y}, e = {a1[1].x, a1[1].y}, q = {pp.x, pp.y};
        line2_from_2pts(&l1, &s, &e);
        for (int idx = 0; idx < 2; idx++) {
            circ2 c;
            if (circ2_tan_line_pt_r(&c, &l1, &q, h, idx) == 1)
                circ3_solve(c.x, c.y, h, &circ3_normal, d, k);
        }
        return 0;
    }
    ray l0 = {lines[0][0], lines[0][1]}, l1 = {lines[1][0], lines[1][1]};
    double h0 = line_dist_pt_b(&p, &l0), h1 = line_dist_pt_b(&p, &l1);
    if (h0 < C3_EPS || h1 < C3_EPS) {
        circ3_2l_touch_at(&p, lines, 1, 0, h0 < C3_EPS ? 0 : 1, lines2, d, k);
        return 0;
    }
    vec3 v;
    c3_vertex(&v, lines);
    vec3 x = lines[0][1];
    if (view_from_x_normal(&x, &circ3_normal, &v, &circ3_frame) < 0)
        return -1;
    vec3 pp, pl[2][2], f[2];
    circ3_to_plane(&pp, &p);
    for (int q = 0; q < 2; q++) {
        circ3_line_to_plane(pl[q], lines2[q], &circ3_frame);
        v3_foot_on_line(&f[q], &pp, pl[q]);
    }
    if (std::fabs(pp.x) < C3_UNIT || v3_len(&f[1]) < C3_UNIT)
        return -1;   /* a foot on the vertex: no circle is formed */
    vec3 h[2];
    int rev0 = 0;
    for (int q = 0; q < 2; q++) {
        h[q] = f[q];
        v3_unit(&h[q]);
        if (circ3_opp_sides(&f[q], &pp, pl[1 - q])) {
            v3_scale(&h[q], -1.0);
            rev0 |= q == 0;
        }
    }
    vec3 b, hb;
    v3_add(&b, &h[0], &h[1]);
    v3_unit(&b);
    v3_cross(&hb, &h[0], &b);
    double alpha = std::atan2(v3_len(&hb), v3_dot(&h[0], &b));
    double rho = v3_len(&pp);
    double beta = std::asin(std::fmin(1.0, std::fabs(pp.y) / rho));
    double phi = rev0 ? (std::numbers::pi - beta) - alpha : alpha - beta;
    vec3 bis[2] = {{0.0, 0.0, 0.0}, b};
    return circ3_bisector_circles(phi, alpha, d, k, bis, 2, rho);
}

int circ3_bisector_circles(double phi, double alpha, double d, int k, const vec3 bis[2],
                           int n, double rho)
{
    double t = std::tan(alpha);
    double roots[2];
    if (circ3_quad(1.0 / (t * t), -2.0 * rho * std::cos(phi) / std::sin(alpha),
                   rho * rho, roots) < 0)
        return -1;
    for (int i = 0; i < n && i < 2; i++) {
        double r = roots[i];
        circ3_solve(circ3_sign(bis[1].x) * r / t, circ3_sign(bis[1].y) * r, r,
                    &circ3_normal, d, k);
    }
    return 0;
}

void circ3_2l_touch_at(const vec3 *p, const vec3 lines[2][2], int i, int s, int m,
                       const vec3 lines2[2][2], double d, int k)
{
    vec3 v;
    c3_vertex(&v, lines);
    int mm = m == 2 ? 0 : m;
    vec3 x = lines[mm][1];
    if (view_from_x_normal(&x, &circ3_normal, &v, &circ3_frame) < 0)
        return;
    vec3 pp, pl[2][2], pl2[2][2];
    circ3_to_plane(&pp, p);
    for (int q = 0; q < 2; q++) {
        circ3_to_plane(&pl[q][0], &lines[q][0]);
        c3_dir_to_plane(&pl[q][1], &lines[q][1]);
        circ3_line_to_plane(pl2[q], lines2[q], &circ3_frame);
    }
    vec3 pair[2];
    if (s == 0) {
        /* p on line mm: the circles touching it at p, one each side */
        pair[0] = pp;
        v3_unit(&pair[0]);
        pair[1] = pl[1 - mm][1];
        circ3_2l_tangent_at(pair, &pp, d, k);
        v3_scale(&pair[1], -1.0);
        circ3_2l_tangent_at(pair, &pp, d, k);
        return;
    }
    vec3 vv;
    circ3_2l_sector(pair, &pp, pl, pl2, &vv);
    /* The circle touches line mm at p's foot, so its half-line is the one
    ** from the vertex towards that foot; the sector rule would reverse it
    ** when the other line passes between p and its foot. */
    pair[mm] = {pp.x < 0.0 ? -1.0 : 1.0, 0.0, 0.0};
    v3_scale(&pair[i], (double)s);
    circ3_2l_tangent_at(pair, &pp, d, k);
}

void circ3_2l_tangent_at(const vec3 pair[2], const vec3 *p, double d, int k)
{
    double c = v3_dot(&pair[0], &pair[1]);
    if (1.0 - c < C3_EPS || 1.0 + c < C3_EPS)
        return;   /* a sector of no width, or a straight one */
    vec3 m;
    v3_add(&m, &pair[0], &pair[1]);
    v3_unit(&m);
    double sin_h = safe_sqrt(0.5 * (1.0 - c));
    double tan_h = safe_sqrt(2.0 / (1.0 + c) - 1.0);
    double r = std::fabs(tan_h * p->x);
    circ3_solve(r / sin_h * m.x, r / sin_h * m.y, r, &circ3_normal, d, k);
}

void circ3_2l_sector(vec3 pair_out[2], const vec3 *p, const vec3 lines[2][2],
                     const vec3 lines2[2][2], vec3 *vertex_out)
{
    c3_vertex(vertex_out, lines);
    for (int q = 0; q < 2; q++) {
        vec3 f;
        v3_foot_on_line(&f, p, lines2[q]);
        v3_sub(&pair_out[q], vertex_out, &f);
        v3_unit(&pair_out[q]);
        if (circ3_opp_sides(&f, p, lines2[1 - q]))
            v3_scale(&pair_out[q], -1.0);
    }
}

/* The radius offset comes in the caller's lengths: the command's, or those
** of the scaled table when code 120 reduces to this one. */
int circ3_cmd_21(int k, double d)
{
    if (circ3_run_begin())
        d /= circ3_size();
    int rc = c3_cmd_21(k, d);
    circ3_run_end();
    return rc;
}
