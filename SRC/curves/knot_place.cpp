/*
** knot_place.cpp -- knot placement for curves and nets on control points.
** The averaged placement spaces the knots by the mean length of the k - 1
** polygon legs before each span, scaled near the clamped ends by the span
** lengths a uniform clamped spline has there, so that evenly spaced points
** give evenly moving curves.
*/
#include "curves/knot_place.h"

#include <algorithm>
#include <vector>

#include "framework/mem.h"
#include "surfaces/surf_disp.h"

// Chooses order, clamped knots and parameter range for control points that are themselves left
// unmoved. The curve and surface builders read the globals below and pick a placement from them.
// The averaged placement leads back into the curve builder: knot_end_weights makes a small uniform
// curve to measure its spans, switching spl_knot_method meanwhile, so threads must not run these
// concurrently. Knot arrays belong to the caller and hold n + k values.
int spl_order = 4;
int spl_knot_method = 1;
int spl_show_polygon = 0;
int srf_order_u = 4, srf_order_v = 4;
int srf_knot_method_u = 0, srf_knot_method_v = 0;

int knot_method_get()
{
    return spl_knot_method;
}

void knot_method_set(int m)
{
    spl_knot_method = m;
}

// Order 4 on 7 points gives 0 0 0 0 1 2 3 4 4 4 4: k equal knots at each end and unit steps
// between.
void knot_uniform(double *knots, int k, int n)
{
    for (int i = 0; i < k; i++)
        knots[i] = 0.0;
    for (int i = k; i <= n; i++)
        knots[i] = i - k + 1;
    for (int i = n + 1; i < n + k; i++)
        knots[i] = knots[n];
}

void knot_bezier_span(double *knots, int k, int n)
{
    for (int i = 0; i < k; i++)
        knots[i] = 0.0;
    for (int i = k; i < k + n; i++)
        knots[i] = 1.0;
}

double knot_leg_average(int i, int k, const vec3 *pts)
{
    double s = 0.0;
    // For i = k .. n the legs lie between points i - k and i - 1, so the last span ends on point n
    // - 1 and nothing past the array is read.
    for (int j = i - 1; j > i - k; j--)
        s += v3_dist(&pts[j], &pts[j - 1]);
    return s / (k - 1);
}

double knot_leg_average_net(int i, int k, const vec3 *net, int dir, int n_v, int n_u)
{
    /* dir 1: the n_v lines along u, point a of line l at a*n_v + l;
    ** dir 0: the n_u lines along v, point a of line l at l*n_v + a */
    int    lines = dir == 1 ? n_v : n_u;
    double s = 0.0;
    // One knot vector has to serve all the lines, so the legs are averaged across them too.
    for (int l = 0; l < lines; l++)
        for (int j = i - 1; j > i - k; j--) {
            size_t a = dir == 1 ? (size_t)j * n_v + l : (size_t)l * n_v + j;
            size_t b = dir == 1 ? (size_t)(j - 1) * n_v + l : (size_t)l * n_v + j - 1;
            s += v3_dist(&net[a], &net[b]);
        }
    return s / lines / (k - 1);
}

double *knot_end_weights(int c1)
{
    int               np = 2 * c1 - 1;
    std::vector<vec3> pts((size_t)np);
    for (int i = 0; i < np; i++)
        pts[i] = {(double)i, 0.0, 0.0};
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, (uint32_t)np, (uint32_t)spl_order);
    // Uniform knots are forced because the averaged method would call this function again without
    // end; they also put the span ends at whole parameters, where the loop below samples.
    int saved = spl_knot_method;
    spl_knot_method = 0;
    nurbs_curve_on_points(&c, np, pts.data());
    spl_knot_method = saved;
    double *w = (double *)emalloc((uint32_t)(sizeof(double) * (size_t)std::max(c1 - 1, 1)));
    vec3    a, b;
    for (int i = 0; i + 1 < c1; i++) {
        // With spl_order 4 and c1 = 4, seven points at 0 .. 6 give positions 0, 23/12, 3 and
        // 49/12, hence weights 23/12, 13/12 and 13/12.
        nurbs_curve_eval(&c, (double)i, 0, &a);
        nurbs_curve_eval(&c, (double)(i + 1), 0, &b);
        w[i] = v3_dist(&a, &b);
    }
    nurbs_curve_free(&c);
    return w;
}

/* The averaged placement over a leg-average source. */
template <class Leg>
static void knot_averaged_by(double *knots, int k, int n, Leg leg)
{
    /* degree 0 has no legs to average over (each knot would be 0 / 0) */
    if (k < 2) {
        knot_uniform(knots, k, n);
        return;
    }
    // m is the number of spans; a short curve has fewer than k - 1 of them and needs only that
    // many weights.
    int     m = n - k + 1;
    int     c = std::min(k - 1, m);
    double *w = knot_end_weights(c + 1);
    for (int i = 0; i < k; i++)
        knots[i] = 0.0;
    int j = 0, q = k - 2;
    for (int i = k; i <= n; i++) {
        double d = leg(i);
        // For k = 4 and n = 12, spans 4 to 6 take w[0] to w[2], 7 to 9 stay plain, and 10 to 12
        // take w[2] down to w[0].
        if (i < 2 * k - 1)
            d *= w[j++];
        else if (i > m)
            d *= w[q--];
        // If all the legs of a span have zero length, d is 0 and the knot repeats the one before.
        knots[i] = knots[i - 1] + d;
    }
    for (int i = n + 1; i < n + k; i++)
        knots[i] = knots[n];
    efree(w);
}

void knot_averaged(double *knots, int k, int n, const vec3 *pts)
{
    knot_averaged_by(knots, k, n, [&](int i) { return knot_leg_average(i, k, pts); });
}

void knot_averaged_net(double *knots, int k, int n, const vec3 *net, int dir, int n_v, int n_u)
{
    knot_averaged_by(knots, k, n,
                     [&](int i) { return knot_leg_average_net(i, k, net, dir, n_v, n_u); });
}

void nurbs_curve_on_points(nurbs_curve *curve, int n, const vec3 *pts)
{
    curve->flags = spl_show_polygon ? NURBS_SHOW_NET : 0;
    curve->attr_w[0] = curve->attr_w[1] = curve->attr_w[2] = 0;
    curve->attr_d[0] = 0;
    curve->state = 0;
    // An order above the point count has no clamped knot vector, so three points at spl_order 4
    // make an order 3 curve of one span.
    int k = std::min(spl_order, n);
    curve->order = (uint32_t)k;
    curve->n = (uint32_t)n;
    if (spl_knot_method == 0)
        knot_uniform(curve->knots, k, n);
    else if (spl_knot_method == 2)
        knot_bezier_span(curve->knots, k, n);
    else
        knot_averaged(curve->knots, k, n, pts);
    curve->t0 = curve->knots[k - 1];
    curve->t1 = curve->knots[n];
    for (int i = 0; i < n; i++)
        curve->cps[i] = {pts[i].x, pts[i].y, pts[i].z, 1.0};
}

void nurbs_surf_on_net(nurbs_surf *surf)
{
    int nu = (int)surf->n_u, nv = (int)surf->n_v;
    int ku = std::min(srf_order_u, nu), kv = std::min(srf_order_v, nv);
    surf->order_u = (uint32_t)ku;
    surf->order_v = (uint32_t)kv;
    // The leg averages take plain points, so the coordinates are copied as stored, without
    // division by the weight.
    std::vector<vec3> work((size_t)nu * nv);
    for (size_t i = 0; i < work.size(); i++)
        work[i] = {surf->net[i].x, surf->net[i].y, surf->net[i].z};
    if (srf_knot_method_u == 1)
        knot_averaged_net(surf->knots_u, ku, nu, work.data(), 1, nv, nu);
    else
        knot_uniform(surf->knots_u, ku, nu);
    if (srf_knot_method_v == 1)
        knot_averaged_net(surf->knots_v, kv, nv, work.data(), 0, nv, nu);
    else
        knot_uniform(surf->knots_v, kv, nv);
    surf->state = 0;
    surf->flags = (uint16_t)((spl_show_polygon ? NURBS_SHOW_NET : 0) | surf_disp_lines_flags());
    surf->attr_w[0] = surf->attr_w[1] = 0;
    surf->attr_w[2] = 16;
    surf->attr_d[0] = surf->attr_d[1] = 0;
    surf->u_range[0] = surf->knots_u[ku - 1], surf->u_range[1] = surf->knots_u[nu];
    surf->v_range[0] = surf->knots_v[kv - 1], surf->v_range[1] = surf->knots_v[nv];
}
