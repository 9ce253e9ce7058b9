/*
** n_joint.cpp -- joint smoothing. The control point at joint j of a row
** of order k is (k-1)*j: rows in piecewise Bezier form have every interior
** knot k - 1 times. Only rows of order 4 and more are smoothed: with order
** 2 the neighbours of a joint are other joints, and with order 3 two
** joints share the handle between them, so smoothing one joint would undo
** the other (F20).
*/
#include "curves/n_joint.h"

#include <cmath>

#include "curves/knot_util.h"
#include "curves/n_edge.h"
#include "display/math_consts.h"
#include "framework/mem.h"

static vec3 joint_xyz(const nurbs_cp *p)
{
    return {p->x, p->y, p->z};
}

void joint_smooth(const nurbs_cp *Pm2, nurbs_cp *Pm1, const nurbs_cp *P, nurbs_cp *Pp1,
                  const nurbs_cp *Pp2, double h0, double h1, int mode, double angle_tol)
{
    vec3 m2 = joint_xyz(Pm2), m1 = joint_xyz(Pm1), p = joint_xyz(P), p1 = joint_xyz(Pp1),
         p2 = joint_xyz(Pp2);
    vec3 a, b, c;
    v3_sub(&a, &m1, &p);     /* P - Pm1 */
    v3_sub(&b, &p, &p1);     /* Pp1 - P */
    v3_add(&c, &a, &b);
    double d_in = v3_dist(&m1, &p), d_out = v3_dist(&p1, &p);
    double d_m2 = v3_dist(&m1, &m2), d_p2 = v3_dist(&p1, &p2);
    if (mode & JOINT_KEEP_STRAIGHT) {
        double tol = tol_world;
        int    all = d_in > tol && d_out > tol && d_m2 > tol && d_p2 > tol;
        vec3   e, g;
        v3_sub(&e, &m2, &m1);    /* Pm1 - Pm2 */
        v3_sub(&g, &p1, &p2);    /* Pp2 - Pp1 */
        int marked = v3_angle(&e, &a) <= angle_tol;
        if (marked) {
            if (all)
                c = a;
        } else if (v3_angle(&g, &b) <= angle_tol && all) {
            c = b;
        }
    }
    v3_unit(&c);
    if (mode & JOINT_C1) {
        double s = (d_out / h1 + d_in / h0) / 2;
        d_in = h0 * s;
        d_out = h1 * s;
    }
    Pp1->x = p.x + d_out * c.x, Pp1->y = p.y + d_out * c.y, Pp1->z = p.z + d_out * c.z;
    Pm1->x = p.x - d_in * c.x, Pm1->y = p.y - d_in * c.y, Pm1->z = p.z - d_in * c.z;
}

static const double JOINT_ANGLE = 2.0 * M_PI / 180.0;

/* Joint at control point i, if the row has two points on each side of it. */
static void joint_at(nurbs_curve *row, int i, double h0, double h1, int mode)
{
    if (i < 2 || i + 2 > (int)row->n - 1)
        return;
    nurbs_cp *q = row->cps;
    joint_smooth(&q[i - 2], &q[i - 1], &q[i], &q[i + 1], &q[i + 2], h0, h1, mode, JOINT_ANGLE);
}

int row_smooth_all_joints(nurbs_curve *row, const double *distinct, int count, int mode)
{
    int k = (int)row->order;
    if (count < 3 || k < 4)
        return 0;
    for (int j = 1; j <= count - 2; j++)
        joint_at(row, (k - 1) * j, std::fabs(distinct[j] - distinct[j - 1]),
                 std::fabs(distinct[j + 1] - distinct[j]), mode);
    return 0;
}

int row_smooth_listed_joints(nurbs_curve *row, const joint_list *list, int mode)
{
    int k = (int)row->order;
    if (k < 4)
        return 0;
    for (uint32_t r = 0; r < list->count; r++) {
        const joint_rec &j = list->recs[r];
        /* a listed joint beyond the row is skipped (F20) */
        uint64_t i = (uint64_t)(k - 1) * j.index;
        if (i > (uint64_t)row->n)
            continue;
        joint_at(row, (int)i, std::fabs(j.t - j.t_prev), std::fabs(j.t_next - j.t), mode);
    }
    return 0;
}

int nurbs_surf_smooth_joints(nurbs_surf *surf, int dir, const joint_list *list, int mode)
{
    if (dir == 1 && nurbs_surf_transpose(surf) != 0)
        return -1;
    int rc = 0;
    if (surf->n_u != surf->order_u) {
        double *distinct = nullptr;
        int     count = 0;
        if (!list && knot_distinct(surf->knots_u, (int)(surf->order_u + surf->n_u), &distinct,
                                   &count) != 0) {
            rc = -1;
        } else {
            nurbs_curve row;
            nurbs_curve_init(&row);
            row.order = surf->order_u;
            row.n = surf->n_u;
            row.t0 = surf->u_range[0], row.t1 = surf->u_range[1];
            row.knots = surf->knots_u;
            for (uint32_t j = 0; j < surf->n_v; j++) {
                row.cps = surf->net + (size_t)j * surf->n_u;
                if (list)
                    row_smooth_listed_joints(&row, list, mode);
                else
                    row_smooth_all_joints(&row, distinct, count, mode);
            }
            if (distinct)
                efree(distinct);
        }
    }
    if (dir == 1 && nurbs_surf_transpose(surf) != 0)
        return -1;
    return rc;
}

void joint_list_fill(const double *knots, int total, const double *distinct, int count,
                     int max_mult, joint_list *list)
{
    list->count = 0;
    for (int i = 1; i <= count - 2; i++) {
        int mult = 0;
        for (int k = 0; k < total; k++)
            mult += knots[k] == distinct[i];
        if (mult <= max_mult)
            list->recs[list->count++] = {(uint32_t)i, distinct[i], distinct[i - 1], distinct[i + 1]};
    }
}

int joint_list_build(const double *knots, int total, int order, int max_mult, joint_list *list,
                     double)
{
    (void)order;
    double *distinct = nullptr;
    int     count = 0;
    list->recs = nullptr, list->count = 0;
    int rc = knot_distinct(knots, total, &distinct, &count);
    if (rc != 0)
        return rc;
    list->recs = (joint_rec *)emalloc((uint32_t)(sizeof(joint_rec) * (size_t)(count > 2 ? count - 2 : 1)));
    joint_list_fill(knots, total, distinct, count, max_mult, list);
    efree(distinct);
    return 0;
}
