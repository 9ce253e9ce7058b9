/*
** n_knots.cpp -- knot lists, direction curves of surfaces and parameter
** subdivision. Arrays come from the per-command pool.
*/
#include "curves/n_knots.h"

#include <cstring>

#include "curves/knot_util.h"
#include "framework/mem.h"

// The caller sets min_mult before the call, and it is only read here. Arrays the list already
// holds are overwritten without being released, so a list in use goes through knot_list_free
// first. An order or point count below 1 gives an empty list and 0.
int knot_list_build(const nurbs_curve *curve, knot_list *list)
{
    int k = (int)curve->order, n = (int)curve->n;
    list->values = nullptr;
    list->mults  = nullptr;
    list->spans  = nullptr;
    list->count  = 0;
    if (k < 1 || n < 1)
        return 0;
    /* the knots of the parameter range, k-1 .. n+k-2 */
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct(curve->knots + (k - 1), n, &dist, &nd) != 0)
        return -1;
    if (nd == 0) {
        efree_any(dist);
        return 0;
    }
    double   *values = (double *)emalloc((uint32_t)(nd * sizeof(double)));
    uint32_t *mults  = (uint32_t *)emalloc((uint32_t)(nd * sizeof(uint32_t)));
    uint32_t *spans  = (uint32_t *)emalloc((uint32_t)(nd * sizeof(uint32_t)));
    uint32_t  count  = 0;
    int       nk     = n + k;
    // The first and last distinct values are the ends of the range and are left out. With order 4,
    // n = 6 and knots 0 0 0 0 1 2 3 3 3 3, the six knots read from index 3 give 0 1 2 3, so 1 and
    // 2 are visited.
    for (int i = 1; i < nd - 1; i++) {
        double v    = dist[i];
        int    span = nurbs_find_span(n - 1, k - 1, v, curve->knots);
        int    m    = 0;
        // Multiplicity is counted outwards from the span index in both directions, over the whole
        // knot vector and by exact equality.
        for (int j = span; j >= 0 && curve->knots[j] == v; j--)
            m++;
        for (int j = span + 1; j < nk && curve->knots[j] == v; j++)
            m++;
        // The test is strict: min_mult 0 lists every interior value found, 1 only the repeated
        // ones.
        if ((uint32_t)m > list->min_mult) {
            values[count] = v;
            mults[count]  = (uint32_t)m;
            spans[count]  = (uint32_t)span;
            count++;
        }
    }
    efree_any(dist);
    // The list takes the arrays before the empty test, because knot_list_free releases them
    // through it.
    list->values = values;
    list->mults  = mults;
    list->spans  = spans;
    list->count  = count;
    if (count == 0) {   /* an empty list holds no arrays */
        knot_list_free(list);
        return 0;
    }
    // Each array shrinks from nd to count entries. A failed step skips the later ones, and each
    // moved block is stored at once, so after -1 the list still holds its arrays for
    // knot_list_free.
    double   *v2 = (double *)erealloc_any(values, (uint32_t)(count * sizeof(double)));
    uint32_t *m2 = v2 ? (uint32_t *)erealloc_any(mults, (uint32_t)(count * sizeof(uint32_t)))
                      : nullptr;
    uint32_t *s2 = m2 ? (uint32_t *)erealloc_any(spans, (uint32_t)(count * sizeof(uint32_t)))
                      : nullptr;
    if (v2)
        list->values = v2;
    if (m2)
        list->mults = m2;
    if (s2)
        list->spans = s2;
    return s2 ? 0 : -1;
}

// min_mult is kept, so the list can be built again with the same threshold.
void knot_list_free(knot_list *list)
{
    efree_any(list->values);
    efree_any(list->mults);
    efree_any(list->spans);
    list->values = nullptr;
    list->mults  = nullptr;
    list->spans  = nullptr;
    list->count  = 0;
}

int knot_list_of_surf(const nurbs_surf *surf, knot_list *list, int dir)
{
    // A borrowed view: the knots stay the surface's, so c is not freed. Any dir other than 0 reads
    // v.
    nurbs_curve c;
    nurbs_curve_init(&c);
    if (dir == 0) {
        c.order = surf->order_u;
        c.n     = surf->n_u;
        c.knots = surf->knots_u;
    } else {
        c.order = surf->order_v;
        c.n     = surf->n_v;
        c.knots = surf->knots_v;
    }
    return knot_list_build(&c, list);
}

int nurbs_surf_dir_curve(const nurbs_surf *surf, uint32_t index, int dir, nurbs_curve *curve,
                         int what)
{
    if (dir != 0 && dir != 1)
        return -1;
    /* rows (direction 0) are indexed along v, columns along u */
    if (index >= (dir == 0 ? surf->n_v : surf->n_u))
        return -1;
    // Reached only after both checks, so a refused call leaves the curve untouched.
    nurbs_curve_init(curve);
    const double *knots = dir == 0 ? surf->knots_u : surf->knots_v;
    curve->order        = dir == 0 ? surf->order_u : surf->order_v;
    curve->n            = dir == 0 ? surf->n_u : surf->n_v;
    curve->t0           = dir == 0 ? surf->u_range[0] : surf->v_range[0];
    curve->t1           = dir == 0 ? surf->u_range[1] : surf->v_range[1];
    curve->flags        = surf->flags;
    curve->state        = 0;
    curve->knots        = nullptr;
    curve->cps          = nullptr;
    if (what == 1 || what == 3) {
        uint32_t nk  = curve->order + curve->n;
        // The knots are copied, so changing the curve's knots does not alter the surface.
        curve->knots = (double *)emalloc(nk * (uint32_t)sizeof(double));
        memcpy(curve->knots, knots, nk * sizeof(double));
    }
    if (what == 2 || what == 3) {
        if (dir == 0)
            nurbs_surf_get_row(surf, index, curve);
        else
            nurbs_surf_get_col(surf, index, curve);
    }
    return 0;
}

/* A single value gives itself; k below 1 counts as 1 (the values unchanged). */
void knot_subdivide(const double *values, int n, int k, double **out_values, int *out_count)
{
    if (n < 1) {
        *out_values = nullptr;
        *out_count  = 0;
        return;
    }
    if (k < 1)
        k = 1;
    // Each of the n - 1 intervals gives its start and k - 1 inner values, and the last value
    // closes the list: 0 1 3 with k = 2 gives 0 0.5 1 2 3.
    int     total = (n - 1) * k + 1;
    double *out   = (double *)emalloc((uint32_t)(total * sizeof(double)));
    int     x     = 0;
    for (int i = 0; i < n - 1; i++) {
        double a = values[i], step = (values[i + 1] - a) / k;
        out[x++] = a;
        // Each value is computed from a, so rounding does not build up along the interval.
        for (int j = 1; j < k; j++)
            out[x++] = a + j * step;
    }
    out[x++]    = values[n - 1];
    *out_values = out;
    *out_count  = x;
}

// Repeated knots are merged first, since an interval of zero length would give k equal values: 0 0
// 1 1 with k = 2 becomes 0 0.5 1. On -1 the outputs are not written.
int knot_subdivide_distinct(const double *knots, int count, int k, double **out_values,
                            int *out_count)
{
    double *dist = nullptr;
    int     nd   = 0;
    if (knot_distinct(knots, count, &dist, &nd) != 0)
        return -1;
    knot_subdivide(dist, nd, k, out_values, out_count);
    efree_any(dist);
    return 0;
}
