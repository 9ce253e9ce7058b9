/*
** circ3_120.cpp -- circles tangent to two lines and an arc (code 120).
**
** Invariants:
**  1. The arc's circle (centre C, radius R) against the two lines fixes a
**     family kind and a number of iterations; each iteration runs one family
**     with circ3_iter set to it, and the families read the counter to choose
**     a root, a side or a sector.
**  2. While a family runs, the arc record of the table is a point at C, so
**     the reduction to code 21 reads C as its point; every iteration ends by
**     restoring the table (and undoing moved lines) from circ3_arg_copy.
**  3. A circle of radius r touching a line and the arc's circle from outside
**     is the circle of radius r + R through C touching the line moved R away
**     from C; the radius offset of circ3_solve takes R off again.
*/
#include <cmath>
#include <cstring>

#include "display/math_consts.h"
#include "framework/safe.h"
#include "kernel/circ3_int.h"
#include "kernel/tan2.h"

static int c3_vertex(vec3 *v, const vec3 lines[2][2])
{
    ray a = {lines[0][0], lines[0][1]}, b = {lines[1][0], lines[1][1]};
    return cplane_xsect_lines_q(v, &a, &b, 0);
}

/* Gap of each line: its distance from c minus r, negative when it crosses. */
static void c3_gaps(double g[2], const vec3 lines[2][2], const vec3 *c, double r)
{
    for (int q = 0; q < 2; q++) {
        ray l = {lines[q][0], lines[q][1]};
        g[q] = line_dist_pt_b(c, &l) - r;
    }
}

/* Moves every line record of the table by d away from the world point w. */
static void c3_move_lines(const vec3 *w, double d)
{
    for (circ3_arg &a : circ3_args)
        if (a.kind == ENT_LINE)
            circ3_offset_line(a.ln, w, d);
}

void circ3_120_reduce(const vec3 *p, int s, double r)
{
    c3_move_lines(p, s * r);
    (void)circ3_cmd_21(-s, r);
}

int circ3_120_classify(int *kind_out)
{
    vec3 lines[2][2], lines2[2][2], c;
    int other, ai;
    circ3_read_lines(lines, lines2, &other);
    double r = circ3_pick_ref(&ai, &c);
    double g[2];
    c3_gaps(g, lines, &c, r);
    int par = v3_line_angle(&lines[0][1], &lines[1][1]) <= tol_angle;
    *kind_out = 0;
    if (g[0] > C3_EPS && g[1] > C3_EPS) {
        if (!par)
            return 4;
        vec3 f0, f1;
        v3_foot_on_line(&f0, &c, lines2[0]);
        v3_foot_on_line(&f1, &c, lines2[1]);
        v3_sub(&f0, &c, &f0);
        v3_sub(&f1, &c, &f1);
        v3_unit(&f0);
        v3_unit(&f1);
        if (v3_dot(&f0, &f1) <= -C3_EPS)
            return 4;   /* C lies between the parallels */
        circ3_fail(712);
        return 0;
    }
    int touch_r = std::fabs(r - g[0]) < C3_EPS || std::fabs(r - g[1]) < C3_EPS;
    if (std::fabs(g[0]) > C3_EPS && g[0] < C3_EPS && g[1] > C3_EPS) {
        if (par)
            return std::fabs(r - g[1]) < C3_EPS ? 3 : 2;
        *kind_out = 1;
        return touch_r ? 5 : 4;
    }
    if (std::fabs(g[1]) > C3_EPS && g[0] > C3_EPS && g[1] < C3_EPS) {
        if (par)
            return std::fabs(r - g[0]) < C3_EPS ? 3 : 2;
        *kind_out = 2;
        return touch_r ? 5 : 4;
    }
    if (std::fabs(g[0]) >= C3_EPS && std::fabs(g[1]) >= C3_EPS) {
        if (par)
            return 4;
        *kind_out = 3;
        return 8;
    }
    if (par)
        return 4;
    *kind_out = 4;
    return g[0] < -C3_EPS || g[1] < -C3_EPS ? 6 : 4;
}

/* Parallel lines: circles of half their distance between them touching the
** arc's circle from outside (iterations 0, 1) or inside (2, 3). */
static void c3_120_parallel(const vec3 lines[2][2], const vec3 lines2[2][2], const vec3 *c,
                            double r)
{
    vec3 x = lines[0][1];
    if (view_from_x_normal(&x, &circ3_normal, &lines2[0][0], &circ3_frame) < 0)
        return;
    vec3 a1[2], cp;
    circ3_line_to_plane(a1, lines2[1], &circ3_frame);
    circ3_to_plane(&cp, c);
    double y1 = a1[0].y, h = 0.5 * std::fabs(y1);
    int outside = circ3_iter < 2;
    int side = y1 * (a1[1].x - a1[0].x) >= 0.0 ? 1 : 0;   /* towards line 0 */
    line2 l1;
    vec2 s = {a1[0].x, a1[0].y}, e = {a1[1].x, a1[1].y};
    line2_from_2pts(&l1, &s, &e);
    circ2 cc = {cp.x, cp.y, r}, out;
    if (circ2_tan_line_circ_r(&out, outside, &cc, side, &l1, h, circ3_iter % 2) < 0)
        return;
    circ3_solve(out.x, out.y, h, &circ3_normal, 0.0, 0);
}

static int c3_cmd_120()
{
    int ai;
    vec3 c;
    double r = circ3_pick_ref(&ai, &c);
    int kind;
    int n = circ3_120_classify(&kind);
    if (n == 0)
        return -1;
    for (circ3_iter = 0; circ3_iter < n; circ3_iter++) {
        vec3 lines[2][2], lines2[2][2];
        int other;
        circ3_read_lines(lines, lines2, &other);
        circ3_args[ai].kind = ENT_POINT;   /* the reduction reads C as its point */
        circ3_args[ai].pt = c;
        switch (kind) {
        case 0:
            if (v3_line_angle(&lines[0][1], &lines[1][1]) >= tol_angle)
                circ3_120_reduce(&c, circ3_iter < 2 ? 1 : -1, r);
            else
                c3_120_parallel(lines, lines2, &c, r);
            break;
        case 1:
        case 2:
            (void)circ3_120_one_cross(lines2, lines, &c, &circ3_normal, r, kind - 1);
            break;
        case 3:
            (void)circ3_120_both_cross(lines2, lines, &c, &circ3_normal, r);
            break;
        default:
            circ3_120_touching(lines, &c, r, lines2);
            break;
        }
        std::memcpy(circ3_args, circ3_arg_copy, sizeof circ3_args);
    }
    return 0;
}

int circ3_120_one_cross(const vec3 lines2[2][2], const vec3 lines[2][2], const vec3 *c,
                        const vec3 *axis, double r, int cross)
{
    int o = 1 - cross;
    vec3 v, f, x;
    c3_vertex(&v, lines);
    v3_foot_on_line(&f, c, lines2[cross]);
    v3_sub(&x, &v, &f);
    if (v3_len(&x) < C3_DIR)
        x = lines[cross][1];   /* C's foot on the vertex: any sense of the line */
    if (view_from_x_normal(&x, &circ3_normal, &v, &circ3_frame) < 0)
        return -1;
    vec3 cp, dov;
    circ3_to_plane(&cp, c);
    view_dir_world_to_local(&lines[o][1], &dov, &circ3_frame);
    dov.z = 0.0;
    v3_unit(&dov);
    int s = circ3_iter < 2 ? 1 : -1;
    double sigma = std::fabs(cp.y) <= C3_EPS ? s : s * circ3_sign(cp.y);
    /* line o's half-line on C's side of line c (s = 1) or on the other. With
    ** C on line c neither side is C's: the half-line is taken on the side the
    ** centre goes to (sigma), or the circle would touch line c but not o. */
    if (std::fabs(cp.y) <= C3_EPS) {
        if (dov.y * sigma < 0.0)
            v3_scale(&dov, -1.0);
    } else if ((s == 1 && dov.y * cp.y < -C3_EPS) || (s == -1 && dov.y * cp.y > -C3_EPS)) {
        v3_scale(&dov, -1.0);
    }
    double theta = safe_acos(dov.x);
    double t = std::tan(0.5 * theta);
    double roots[2];
    if (circ3_quad(1.0, -2.0 * (cp.x + t * (s * std::fabs(cp.y) + r)),
                   cp.x * cp.x + cp.y * cp.y - r * r, roots) < 0)
        return -1;
    double xi = roots[circ3_iter % 2];
    circ3_solve(xi, sigma * xi * t, xi * t, axis, 0.0, 0);
    return 0;
}

int circ3_2l_circ_inner(const vec3 pair[2], const vec3 *c, vec3 *w, double roots[2],
                        double r, int flag)
{
    double beta = 0.5 * safe_acos(v3_dot(&pair[0], &pair[1]));
    double sb = std::sin(beta);
    if (sb < C3_EPS || !v3_unit(w))
        return -1;
    v3_scale(w, 1.0 / sb);   /* t w is the centre of the circle of radius t */
    double ww = w->x * w->x + w->y * w->y, wc = w->x * c->x + w->y * c->y;
    double cc = c->x * c->x + c->y * c->y;
    if (circ3_quad(ww - 1.0, 2.0 * (r - wc), cc - r * r, roots) < 0)
        return -1;
    double t;
    if (flag == 0)
        t = roots[circ3_iter % 2];
    else
        t = roots[0] < 0.0 ? roots[1] : roots[0];
    v3_scale(w, t);
    return 0;
}

int circ3_120_both_cross(const vec3 lines2[2][2], const vec3 lines[2][2], const vec3 *c,
                         const vec3 *axis, double r)
{
    vec3 v;
    c3_vertex(&v, lines);
    int inside = v3_dist(c, &v) < r;
    vec3 x = lines[0][1];
    if (view_from_x_normal(&x, &circ3_normal, &v, &circ3_frame) < 0)
        return -1;
    vec3 cp, pl2[2][2], pd[2], h[2];
    circ3_to_plane(&cp, c);
    for (int q = 0; q < 2; q++) {
        circ3_line_to_plane(pl2[q], lines2[q], &circ3_frame);
        v3_sub(&pd[q], &pl2[q][0], &pl2[q][1]);
        v3_unit(&pd[q]);
    }
    for (int q = 0; q < 2; q++) {
        if (!inside) {
            /* the half-line from V towards the circle: both crossings lie on it */
            line2 lq;
            vec2 s = {pl2[q][0].x, pl2[q][0].y}, e = {pl2[q][1].x, pl2[q][1].y}, p2;
            line2_from_2pts(&lq, &s, &e);
            circ2 cc = {cp.x, cp.y, r};
            circ2_x_line_pt(&p2, &cc, &lq, 1);
            h[q] = {p2.x, p2.y, 0.0};
            v3_unit(&h[q]);
            continue;
        }
        vec3 f;
        v3_foot_on_line(&f, &cp, pl2[q]);
        if (v3_len(&f) < C3_UNIT)
            v3_add(&f, &pl2[q][0], &pd[q]);
        h[q] = f;
        v3_unit(&h[q]);
        if (circ3_opp_sides(&f, &cp, pl2[1 - q]))
            v3_scale(&h[q], -1.0);
    }
    int i = circ3_iter;
    vec3 hh[2] = {h[0], h[1]};
    if (!inside) {
        if (i < 2)
            v3_scale(&hh[0], -1.0);
        else if (i < 4)
            v3_scale(&hh[1], -1.0);
    } else {
        if (i & 2)
            v3_scale(&hh[0], -1.0);
        if (i & 1)
            v3_scale(&hh[1], -1.0);
    }
    int reduce = inside ? i < 4 : i < 6;
    vec3 w;
    v3_add(&w, &hh[0], &hh[1]);
    if (reduce) {
        vec3 ww;
        view_local_to_world(&w, &ww, &circ3_frame);   /* a point inside the sector */
        c3_move_lines(&ww, r);
        (void)circ3_cmd_21(-1, r);
        return 0;
    }
    double roots[2];
    if (circ3_2l_circ_inner(hh, &cp, &w, roots, r, inside ? 1 : 0) < 0)
        return -1;
    double t = inside ? (roots[0] < 0.0 ? roots[1] : roots[0]) : roots[i % 2];
    circ3_solve(w.x, w.y, t, axis, 0.0, 0);
    return 0;
}

int circ3_120_touch_line(const vec3 lines[2][2], const vec3 *c, double r)
{
    double g[2];
    c3_gaps(g, lines, c, r);
    int t0 = std::fabs(g[0]) <= C3_EPS, t1 = std::fabs(g[1]) <= C3_EPS;
    if (t0 && t1)
        return 2;
    return t1 && !t0 ? 1 : 0;
}

void circ3_sector_across(const vec3 lines[2][2], int j, vec3 *p, const vec3 lines2[2][2])
{
    vec3 pair[2], v;
    circ3_2l_sector(pair, p, lines, lines2, &v);
    v3_scale(&pair[j == 0 ? 1 : 0], -1.0);
    v3_add(p, &v, &pair[0]);
    v3_add(p, p, &pair[1]);
}

void circ3_120_touching(const vec3 lines[2][2], const vec3 *c, double r,
                        const vec3 lines2[2][2])
{
    int m = circ3_120_touch_line(lines, c, r);
    int i = m == 0 ? 1 : 0;
    switch (circ3_iter) {
    case 0:
    case 1:
        circ3_120_reduce(c, 1, r);
        break;
    case 2:
        circ3_2l_touch_at(c, lines, i, -1, m, lines2, 0.0, 0);   /* far side of line m */
        break;
    case 3:
        if (m == 2)
            circ3_2l_touch_at(c, lines, 1, -1, m, lines2, 0.0, 0);
        else
            circ3_2l_touch_at(c, lines, i, 1, m, lines2, 0.0, 0);
        break;
    default: {
        vec3 p = *c;
        circ3_sector_across(lines, m == 2 ? 1 : 1 - m, &p, lines2);
        circ3_120_reduce(&p, 1, r);
        break;
    }
    }
}

int circ3_cmd_120()
{
    circ3_run_begin();
    int rc = c3_cmd_120();
    circ3_run_end();
    return rc;
}
