/*
** mx.cpp -- 3x4 transformations.
**
** Invariants:
**  1. Every member computes into locals before writing its result, so a
**     result may alias any argument (the interface promises less).
**  2. mx_invert is exact only for rigid transformations; anything that may
**     scale or shear goes through mx_invert_general.
*/
#include "kernel/mx.h"

#include <cmath>
#include <utility>

#include "display/view.h"

static constexpr double MX_TOL = 1e-8;

void mx_identity(xform *m)
{
    *m = xform{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}};
}

void mx4_identity(mx4 *m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            m->m[r][c] = r == c ? 1.0 : 0.0;
}

void mx_apply(const vec3 *src, vec3 *dst, const xform *m, int flags)
{
    if (!m) {
        *dst = *src;
        return;
    }
    vec3 p = *src, r;
    r.x = p.x * m->x.x + p.y * m->y.x + p.z * m->z.x;
    r.y = p.x * m->x.y + p.y * m->y.y + p.z * m->z.y;
    r.z = p.x * m->x.z + p.y * m->y.z + p.z * m->z.z;
    if (!(flags & MX_DIR))
        v3_add(&r, &r, &m->t);
    *dst = r;
}

void mx_apply_inv(const vec3 *src, vec3 *dst, const xform *m, int flags)
{
    if (!m) {
        *dst = *src;
        return;
    }
    vec3 q = *src;
    if (!(flags & MX_DIR))
        v3_sub(&q, &m->t, &q);
    *dst = vec3{v3_dot(&m->x, &q), v3_dot(&m->y, &q), v3_dot(&m->z, &q)};
}

void mx_apply_inv_xy(const vec2 *src, vec2 *dst, const xform *m, int flags)
{
    vec3 p = {src->x, src->y, 0.0};
    mx_apply_inv(&p, &p, m, flags);
    dst->x = p.x;
    dst->y = p.y;
}

void mx_transpose(const xform *src, xform *dst)
{
    xform s = *src;
    dst->x = vec3{s.x.x, s.y.x, s.z.x};
    dst->y = vec3{s.x.y, s.y.y, s.z.y};
    dst->z = vec3{s.x.z, s.y.z, s.z.z};
    dst->t = vec3{0.0, 0.0, 0.0};
}

void mx_invert(const xform *src, xform *dst)
{
    xform r;
    mx_transpose(src, &r);
    mx_apply(&src->t, &r.t, &r, MX_DIR);
    v3_scale(&r.t, -1.0);
    *dst = r;
}

void mx_to_mx4(const xform *src, mx4 *dst)
{
    const vec3 *row[4] = {&src->x, &src->y, &src->z, &src->t};
    for (int g = 0; g < 4; g++) {
        dst->m[g][0] = row[g]->x;
        dst->m[g][1] = row[g]->y;
        dst->m[g][2] = row[g]->z;
        dst->m[g][3] = g == 3 ? 1.0 : 0.0;
    }
}

void mx4_to_mx(const mx4 *src, xform *dst)
{
    vec3 *row[4] = {&dst->x, &dst->y, &dst->z, &dst->t};
    for (int g = 0; g < 4; g++)
        *row[g] = vec3{src->m[g][0], src->m[g][1], src->m[g][2]};
}

int mx_invert_general(const xform *src, xform *dst)
{
    /* Invertibility is decided by the 3x3 part alone (the widened matrix has
    ** the same determinant). Comparing the determinant with the product of
    ** the axis lengths makes the test independent of scale: it measures how
    ** far the three axis images are from lying in one plane. An absolute
    ** pivot test would refuse a large translation, whose row may become a
    ** pivot row and leave a tiny, but exact, last pivot. */
    vec3 yz;
    v3_cross(&yz, &src->y, &src->z);
    double det = v3_dot(&src->x, &yz);
    double scale = v3_len(&src->x) * v3_len(&src->y) * v3_len(&src->z);
    if (!(std::fabs(det) > MX_TOL * scale))
        return -1;

    mx4 w, inv;
    mx_to_mx4(src, &w);
    mx4_identity(&inv);
    for (int i = 0; i < 4; i++) {
        int piv = i;
        for (int j = i + 1; j < 4; j++)
            if (std::fabs(w.m[j][i]) > std::fabs(w.m[piv][i]))
                piv = j;   /* only a strictly larger value displaces row i */
        if (piv != i) {
            std::swap(w.m[piv], w.m[i]);
            std::swap(inv.m[piv], inv.m[i]);
        }
        if (w.m[i][i] == 0.0)
            return -1;   /* rounding defeated the test above */
        for (int j = 0; j < 4; j++) {
            if (j == i)
                continue;
            double f = -w.m[j][i] / w.m[i][i];
            for (int k = 0; k < 4; k++) {
                w.m[j][k] += f * w.m[i][k];
                inv.m[j][k] += f * inv.m[i][k];
            }
        }
    }
    for (int i = 0; i < 4; i++) {
        double s = 1.0 / w.m[i][i];
        for (int k = 0; k < 4; k++)
            inv.m[i][k] *= s;
    }
    mx4_to_mx(&inv, dst);
    return 0;
}

int mx_mul(const xform *a, const xform *b, xform *c)
{
    xform r;
    mx_apply(&a->x, &r.x, b, MX_DIR);
    mx_apply(&a->y, &r.y, b, MX_DIR);
    mx_apply(&a->z, &r.z, b, MX_DIR);
    mx_apply(&a->t, &r.t, b, 0);
    *c = r;
    return 0;
}

int mx_rot_z_between(const xform *a, const xform *b, double angle, xform *c)
{
    double ca = std::cos(angle), sa = std::sin(angle);
    xform rz = {{ca, sa, 0.0}, {-sa, ca, 0.0}, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}};
    xform r;
    mx_mul(a, &rz, &r);
    mx_mul(&r, b, c);
    return 0;
}

int mx_axis_to_z(const vec3 *dir, const vec3 *point, xform *to_z, xform *from_z)
{
    vec3 d = *dir;
    if (!v3_unit(&d))
        return -1;
    vec3 o = point ? *point : vec3{0.0, 0.0, 0.0};
    double r = std::sqrt(d.y * d.y + d.z * d.z);
    bool turn_x = r > MX_TOL;   /* along X the turn about X is left out */
    double c = turn_x ? d.z / r : 1.0, s = turn_x ? d.y / r : 0.0;

    xform to, from;
    mx_identity(&to);
    to.t = vec3{-o.x, -o.y, -o.z};
    if (turn_x) {
        xform rx = {{1.0, 0.0, 0.0}, {0.0, c, s}, {0.0, -s, c}, {0.0, 0.0, 0.0}};
        mx_mul(&to, &rx, &to);
    }
    xform ry = {{r, 0.0, d.x}, {0.0, 1.0, 0.0}, {-d.x, 0.0, r}, {0.0, 0.0, 0.0}};
    mx_mul(&to, &ry, &to);

    from = xform{{r, 0.0, -d.x}, {0.0, 1.0, 0.0}, {d.x, 0.0, r}, {0.0, 0.0, 0.0}};
    if (turn_x) {
        xform rxi = {{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}, {0.0, 0.0, 0.0}};
        mx_mul(&from, &rxi, &from);
    }
    v3_add(&from.t, &from.t, &o);
    *to_z = to;
    *from_z = from;
    return 0;
}

int mx_rotate_axis(const vec3 *dir, const vec3 *point, double angle, xform *m)
{
    xform to, from;
    if (mx_axis_to_z(dir, point, &to, &from) != 0)
        return -1;
    return mx_rot_z_between(&to, &from, angle, m);
}

int mx_frame_3pts(xform *m, const vec3 *px, const vec3 *origin, const vec3 *py)
{
    vec3 ex, ey, ez;
    v3_sub(&ex, origin, px);
    v3_sub(&ey, origin, py);
    v3_cross(&ez, &ex, &ey);
    if (v3_len(&ez) < MX_TOL)
        return -1;
    v3_unit(&ex);
    v3_unit(&ez);
    v3_cross(&ey, &ez, &ex);
    v3_unit(&ey);
    *m = xform{ex, ey, ez, {0.0, 0.0, 0.0}};
    return 0;
}

void mx_from_view(const view_rec *view, xform *m)
{
    /* Column i of the row-major rotation is the view's axis i in world. */
    xform r;
    r.x = vec3{view->rot[0], view->rot[3], view->rot[6]};
    r.y = vec3{view->rot[1], view->rot[4], view->rot[7]};
    r.z = vec3{view->rot[2], view->rot[5], view->rot[8]};
    r.t = vec3{0.0, 0.0, 0.0};
    vec3 t = {view->trans[0], view->trans[1], view->trans[2]};
    mx_apply(&t, &r.t, &r, MX_DIR);   /* R t */
    *m = r;
}

void mx_to_view(const xform *m, view_rec *view)
{
    const vec3 *col[3] = {&m->x, &m->y, &m->z};
    for (int i = 0; i < 3; i++) {
        view->rot[0 + i] = col[i]->x;
        view->rot[3 + i] = col[i]->y;
        view->rot[6 + i] = col[i]->z;
    }
    vec3 t;
    mx_apply_inv(&m->t, &t, m, MX_DIR);   /* R^T T */
    view->trans[0] = t.x;
    view->trans[1] = t.y;
    view->trans[2] = t.z;
}
