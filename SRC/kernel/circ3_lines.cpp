/*
** circ3_lines.cpp -- circles tangent to three lines (code 30) and through
** three points (code 3).
**
** Invariants:
**  1. Three lines of a triangle have four tangent circles: the excircles
**     centred where two external bisectors meet, the incircle where two
**     internal ones meet.
**  2. With exactly one pair parallel, the circles fit between the parallels
**     (radius half their distance) and are centred on the mid-parallel at
**     r / sin(angle) either side of where it meets the transversal.
*/
#include <cmath>

#include "construct/circ3cmd.h"
#include "kernel/circ3_int.h"

/* Crossing of two lines (point, direction) in plane coordinates. */
static int c3_cross(vec3 *out, const vec3 a[2], const vec3 b[2])
{
    double det = a[1].x * b[1].y - a[1].y * b[1].x;
    if (std::fabs(det) < C3_EPS)
        return 0;
    double dx = b[0].x - a[0].x, dy = b[0].y - a[0].y;
    double t = (dx * b[1].y - dy * b[1].x) / det;
    *out = {a[0].x + t * a[1].x, a[0].y + t * a[1].y, 0.0};
    return 1;
}

void circ3_2par_line(const vec3 a[2], const vec3 b[2], const vec3 t[2])
{
    ray la = {a[0], a[1]};
    double r = 0.5 * line_dist_pt_b(&b[0], &la);
    vec3 mid[2] = {{0.5 * (a[0].x + b[0].x), 0.5 * (a[0].y + b[0].y), 0.0}, a[1]};
    vec3 x0;
    if (!c3_cross(&x0, mid, t))
        return;
    /* The sine of the transversal's angle from the parallels. Taken through
    ** the square-root band, a transversal within about 0.57 degrees of the
    ** parallels would give 0 and divide by it; the cross product gives the
    ** exact sine, and those far circles are real solutions. */
    double s = std::fabs(a[1].x * t[1].y - a[1].y * t[1].x);
    if (s < C3_EPS)
        return;
    double k = r / s;
    circ3_solve(x0.x + k * a[1].x, x0.y + k * a[1].y, r, &circ3_normal, 0.0, 0);
    circ3_solve(x0.x - k * a[1].x, x0.y - k * a[1].y, r, &circ3_normal, 0.0, 0);
}

static int c3_3lines()
{
    vec3 pts[3][2], l[3][2];
    vec3 x;
    v3_sub(&x, &circ3_args[0].ln[0], &circ3_args[0].ln[1]);
    v3_unit(&x);
    if (view_from_x_normal(&x, &circ3_normal, &circ3_args[0].ln[0], &circ3_frame) < 0)
        return -1;
    for (int i = 0; i < 3; i++) {
        circ3_line_to_plane(pts[i], circ3_args[i].ln, &circ3_frame);
        l[i][0] = pts[i][0];
        v3_sub(&l[i][1], &pts[i][0], &pts[i][1]);
        v3_unit(&l[i][1]);
    }
    int n = circ3_odd_one(pts);
    if (n < 0)
        return circ3_fail(725);   /* more than one parallel pair */
    if (n < 3) {
        static constexpr int order[3][3] = {{1, 2, 0}, {0, 2, 1}, {1, 0, 2}};
        circ3_2par_line(l[order[n][0]], l[order[n][1]], l[order[n][2]]);
        return 0;
    }
    vec3 v[3];   /* v[i] = line i x line i + 1 */
    for (int i = 0; i < 3; i++) {
        ray a = {l[i][0], l[i][1]}, b = {l[(i + 1) % 3][0], l[(i + 1) % 3][1]};
        (void)cplane_xsect_lines_q(&v[i], &a, &b, 0);
        v[i].z = 0.0;
    }
    /* edge i runs from v[i] to v[i + 1] on line i + 1; at v[i + 1] edge i
    ** arrives and edge i + 1 leaves, and the sum of their directions is the
    ** external bisector there */
    vec3 e[3][2], bis[3][2];
    for (int i = 0; i < 3; i++) {
        e[i][0] = v[i];
        v3_sub(&e[i][1], &v[i], &v[(i + 1) % 3]);
        v3_unit(&e[i][1]);
    }
    for (int i = 0; i < 3; i++) {
        bis[i][0] = v[(i + 1) % 3];
        v3_add(&bis[i][1], &e[i][1], &e[(i + 1) % 3][1]);
        v3_unit(&bis[i][1]);
    }
    for (int i = 0; i < 3; i++) {
        int j = (i + 1) % 3;
        vec3 c;
        if (!c3_cross(&c, bis[i], bis[j]))
            continue;
        ray ej = {e[j][0], e[j][1]};
        circ3_solve(c.x, c.y, line_dist_pt_b(&c, &ej), &circ3_normal, 0.0, 0);
    }
    vec3 nz, in[2][2];
    view_dir_world_to_local(&circ3_normal, &nz, &circ3_frame);
    for (int i = 0; i < 2; i++) {
        in[i][0] = bis[i][0];
        v3_cross(&in[i][1], &nz, &bis[i][1]);   /* turned to the internal bisector */
    }
    vec3 c;
    if (c3_cross(&c, in[0], in[1])) {
        ray e0 = {e[0][0], e[0][1]};
        circ3_solve(c.x, c.y, line_dist_pt_b(&c, &e0), &circ3_normal, 0.0, 0);
    }
    return 0;
}

int circ3_3pts()
{
    vec3 pts[3];
    for (int i = 0; i < 3; i++)
        pts[i] = circ3_args[i].pt;
    (void)arc_thru_3pts(pts);   /* makes the circle and shows its own messages */
    return 0;
}

int circ3_3lines()
{
    circ3_run_begin();
    int rc = c3_3lines();
    circ3_run_end();
    return rc;
}
