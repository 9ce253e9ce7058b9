/*
** spl_nurbs.cpp -- a NURBS curve as a Hermite spline: one node per distinct
** knot, each segment starting and ending with the curve's points and
** derivatives at its knots (a spline that was changed as a NURBS curve is
** stored as a spline again).
*/
#include <cmath>
#include <cstring>

#include "curves/knot_util.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "framework/mem.h"

int spl_from_nurbs(const nurbs_curve *curve, spl_header *header, spl_node_rec **nodes)
{
    double *k = nullptr;
    int     m = 0;
    int     rc =
        knot_distinct_range(curve->knots, (int)curve->order, (int)(curve->order + curve->n), &k, &m);
    if (rc != 0)
        return rc;
    /* a node count the header cannot hold, or no segment at all */
    if (m < 2 || m > 65535) {
        efree_any(k);
        return -1;
    }
    spl_node_rec *out = (spl_node_rec *)emalloc((uint32_t)((size_t)m * sizeof(spl_node_rec)));
    /* The one-sided derivatives at a knot are those of the spans on either
    ** side evaluated at their common end: exact, where a parameter a little
    ** off the knot would put the derivative's change over that distance
    ** into every segment. */
    const int n1 = (int)curve->n - 1, p = (int)curve->order - 1;
    vec3      d[2];
    for (int i = 0; i < m; i++) {
        spl_node_rec &nd = out[i];
        (void)nurbs_curve_eval(curve, k[i], 0, d);
        memcpy(nd.p, &d[0], sizeof nd.p);
        if (i == 0) {
            (void)nurbs_curve_eval(curve, k[0], 1, d);
            nd.t[0] = d[1].x;
            nd.t[1] = d[1].y;
            nd.t[2] = d[1].z;
            nd.h    = k[1] - k[0];
            continue;
        }
        double span = k[i] - k[i - 1];
        double next = i == m - 1 ? 1.0 : k[i + 1] - k[i];
        /* the left derivative per unit of the previous segment's parameter */
        (void)nurbs_curve_eval_core(curve, k[i], nurbs_find_span(n1, p, k[i - 1], curve->knots), 1, d);
        double f = span / out[i - 1].h;
        vec3   T = {d[1].x * f, d[1].y * f, d[1].z * f};
        nd.t[0]  = T.x;
        nd.t[1]  = T.y;
        nd.t[2]  = T.z;
        /* the next segment starts in the left direction with the right
        ** derivative's length */
        (void)nurbs_curve_eval(curve, k[i], 1, d);
        double lt = v3_len(&T);
        nd.h      = lt > 0.0 ? v3_len(&d[1]) / lt * next : next;
    }
    efree_any(k);
    memset(header, 0, sizeof *header);
    header->n  = (uint16_t)m;
    header->t1 = (double)(m - 1);
    *nodes     = out;
    return 0;
}
