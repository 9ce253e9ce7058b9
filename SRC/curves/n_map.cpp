/*
** n_map.cpp -- conversions between entities, objects, splines and NURBS
** records, and the parameter mapping between an object and a record with
** the same spans: span boundaries go to span boundaries, linearly between.
*/
#include "curves/n_map.h"

#include <cstring>

#include "curves/curve.h"
#include "curves/spl.h"
#include "framework/mem.h"
#include "surfaces/surf.h"

int nurbs_curve_to_bezier(nurbs_curve *curve)
{
    int k = (int)curve->order;
    if ((int)curve->n + k == 2 || k < 2)
        return 0;
    double run[NURBS_MAX_ORDER];
    /* n grows as knots go in; the ends are not interior knots */
    for (int i = 0; i < (int)curve->n + k - 2; i++) {
        double u = curve->knots[i + 1];
        if (!(u > curve->knots[k - 1] && u < curve->knots[curve->n]))
            continue;
        for (int j = 0; j < k; j++)
            run[j] = u;
        int inserted = 0;
        if (nurbs_insert_knot_tol(run, k - 1, &inserted, curve, 0.0) != 0)
            return -1;
    }
    return 0;
}

int nurbs_bezier_to_spline(const nurbs_curve *curve, spl_header **header_out,
                           spl_node_rec **nodes_out)
{
    if (curve->order != 4 || curve->n != 4)
        return -1;
    auto *hdr   = (spl_header *)emalloc((uint32_t)sizeof(spl_header));
    auto *nodes = (spl_node_rec *)emalloc(2 * (uint32_t)sizeof(spl_node_rec));
    memset(hdr, 0, sizeof *hdr);
    hdr->n   = 2;
    hdr->t0  = 0.0;
    hdr->t1  = 1.0;
    hdr->mem = nodes;
    const nurbs_cp *P = curve->cps;
    double          p[4][3];
    for (int i = 0; i < 4; i++) {
        /* a homogeneous record's points are divided back; weights play no part */
        double w = (curve->state & NURBS_HOMOGENEOUS) && P[i].w != 0 ? P[i].w : 1.0;
        p[i][0]  = P[i].x / w;
        p[i][1]  = P[i].y / w;
        p[i][2]  = P[i].z / w;
    }
    for (int c = 0; c < 3; c++) {
        nodes[0].p[c] = p[0][c];
        nodes[0].t[c] = 3.0 * (p[1][c] - p[0][c]);
        nodes[1].p[c] = p[3][c];
        nodes[1].t[c] = 3.0 * (p[3][c] - p[2][c]);
    }
    nodes[0].h  = 1.0;
    nodes[1].h  = 1.0;
    *header_out = hdr;
    *nodes_out  = nodes;
    return 0;
}

/* (t - a0) / (a1 - a0) * (b1 - b0) + b0; an empty span maps to its start. */
static double nurbs_map_lin(double t, double a0, double a1, double b0, double b1)
{
    if (a1 == a0)
        return b0;
    return (t - a0) / (a1 - a0) * (b1 - b0) + b0;
}

/* The record's span boundaries as its curve object's span table groups
** them, read without opening an object for a few look-ups. */
static uint32_t nurbs_map_spans(const nurbs_curve *c, curve_span_ent *out)
{
    uint32_t m = curve_span_from_knots(out, c->knots, c->order, c->n);
    if (m < 2)
        out[m++] = out[0];
    return m;
}

int nurbs_curve_map_params(curve_obj *obj, nurbs_curve *curve, double *t, int count)
{
    if (!curve || curve->order < 1 || curve->order > NURBS_MAX_ORDER || curve->n < curve->order)
        return -1;
    curve_span_ent small[32];
    uint32_t cap = curve->n - curve->order + 2;
    curve_span_ent *b = cap <= 32 ? small : (curve_span_ent *)emalloc((uint32_t)(sizeof(curve_span_ent) * cap));
    uint32_t m   = nurbs_map_spans(curve, b);
    int      rc  = 0;
    for (int k = 0; k < count && rc == 0; k++) {
        /* a parameter before or past the table takes the end span's mapping */
        uint32_t i = 0;
        (void)curve_find_span(obj, t[k], 1, &i);
        double a0, a1;
        rc = curve_span_param(obj, i, 1, &a0) | curve_span_param(obj, i + 1, 1, &a1);
        if (i + 1 >= m)
            rc = -1;
        if (rc == 0)
            t[k] = nurbs_map_lin(t[k], a0, a1, b[i].knot, b[i + 1].knot);
    }
    if (b != small)
        efree(b);
    return rc == 0 ? 0 : -1;
}

int nurbs_curve_map_param(curve_obj *obj, nurbs_curve *curve, double t, double *out)
{
    *out = t;
    return nurbs_curve_map_params(obj, curve, out, 1);
}

int nurbs_surf_map_param(surf_obj *sobj, nurbs_surf *surf, double t, int dir, double *out)
{
    surf_obj nobj;
    int      sd = dir == 1 ? 2 : 1;     /* span tables: 1 u, 2 v */
    *out = t;
    surf_clear(&nobj);
    if (surf_init_from_record(&nobj, SURF_MEM, surf) != 0 || surf_open(&nobj) != 0)
        return -1;
    uint32_t k = 0;
    (void)surf_span_find(sobj, t, 1, sd, &k);
    double a0, a1, b0, b1;
    int    rc = surf_span_param(sobj, k, 1, sd, &a0) | surf_span_param(sobj, k + 1, 1, sd, &a1) |
             surf_span_param(&nobj, k, 1, sd, &b0) | surf_span_param(&nobj, k + 1, 1, sd, &b1);
    if (rc == 0)
        *out = nurbs_map_lin(t, a0, a1, b0, b1);
    surf_close(&nobj);
    return rc == 0 ? 0 : -1;
}
