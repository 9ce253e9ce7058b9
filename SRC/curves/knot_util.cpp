/*
** knot_util.cpp -- knot-vector and control-point helpers of surface
** construction. They hold no state; arrays they return come from the
** per-command pool.
*/
#include "curves/knot_util.h"

#include <cmath>
#include <cstring>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/surf_disp.h"

// Works in place on raw knot arrays and four-double points: knot vectors are stripped of repeats,
// mirrored or mapped, and control points are blended, swapped or measured. For order k and n
// points, the mirroring and mapping take knots[k - 1] and knots[n] as the ends of the parameter
// range. The weighted sums are built in a local before they are stored, so the destination may be
// one of the inputs. The curve check reports through messages and leaves the curve as it is.
int knot_distinct(const double *values, int count, double **out, int *out_count)
{
    // The last entry of each run is the one listed. The filling loop below repeats this test, and
    // the two must stay alike or the array gets the wrong size.
    int listed = 0;
    for (int k = 0; k < count - 1; k++) {
        if (values[k + 1] - values[k] > 0)
            listed++;
    }
    /* the last value closes the list unless it repeats the last one listed */
    int last_k = -1;
    for (int k = count - 2; k >= 0; k--) {
        if (values[k + 1] - values[k] > 0) {
            last_k = k;
            break;
        }
    }
    // For 0, 0, 1, 2, 2 the loops list 0 and 1; the closing 2 differs from that 1 and is added,
    // three in all. Without any rise last_k stays -1, so a constant vector still yields its one
    // value.
    int add_last = count > 0 && (last_k < 0 || values[count - 1] != values[last_k]);
    int total    = listed + add_last;

    double *v = (double *)emalloc((uint32_t)(total * sizeof(double)));
    if (!v)
        return -1;
    int x = 0;
    for (int k = 0; k < count - 1; k++) {
        if (values[k + 1] - values[k] > 0)
            v[x++] = values[k];
    }
    if (add_last)
        v[x++] = values[count - 1];
    *out       = v;
    *out_count = x;
    return 0;
}

int knot_distinct_range(const double *knots, int k, int total, double **out, int *out_count)
{
    // Reads entries k - 1 to total - 2: with k = 4 and total = 8, the knots 0, 0, 0, 0, 1, 1, 1, 1
    // give 0 and 1.
    return knot_distinct(knots + (k - 1), total - k, out, out_count);
}

void knot_reverse(double *knots, int n, int k)
{
    int    K = n + k;
    // Both ends are read before the loop overwrites them. With k = 2 and n = 3, the knots 0, 0, 1,
    // 3, 3 become 0, 0, 2, 3, 3. Control points are not touched, so reversing a curve needs their
    // order turned as well.
    double a = knots[n], b = knots[k - 1];
    for (int i = 0; i < K / 2; i++) {
        double lo        = knots[i];
        knots[i]         = knot_mirror(knots[K - 1 - i], a, b);
        knots[K - 1 - i] = knot_mirror(lo, a, b);
    }
    // In an odd count the middle knot has no partner and is mirrored in its own place.
    if (K % 2)
        knots[K / 2] = knot_mirror(knots[K / 2], a, b);
}

/* The range ends land exactly on a and b, so that clamped ends stay equal
** to the mapped range. */
static double knot_map(double x, double k0, double k1, double a, double b)
{
    if (x == k0)
        return a;
    if (x == k1)
        return b;
    return (x - k0) / (k1 - k0) * (b - a) + a;
}

int knot_reparam(double *knots, int k, int n, double *r0, double *r1, double a, double b)
{
    double k0 = knots[k - 1], k1 = knots[n];
    // Refused before anything is written; this also rejects b below a and keeps the division in
    // knot_map away from zero.
    if (k1 - k0 < 1e-8 || b - a < 1e-8)
        return -1;
    if (k0 == a && k1 == b)
        return 0;
    // Mapping 0 .. 2 to 10 .. 14 takes 1 to 12. Knots outside the range follow the same straight
    // line.
    for (int i = 0; i < n + k; i++)
        knots[i] = knot_map(knots[i], k0, k1, a, b);
    if (r0)
        *r0 = knot_map(*r0, k0, k1, a, b);
    if (r1)
        *r1 = knot_map(*r1, k0, k1, a, b);
    return 0;
}

int nurbs_pt_combine2(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb)
{
    nurbs_cp s = {a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb,
                  a->w * wa + b->w * wb};
    *r = s;
    return 0;
}

/* With rational set the homogeneous points are combined; the inputs are
** read through copies, so they stay exactly as they were. */
int nurbs_pt_combine3(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                      const nurbs_cp *c, double wc, int rational)
{
    nurbs_cp p[3] = {*a, *b, *c};
    if (rational) {
        for (nurbs_cp &q : p) {
            q.x *= q.w;
            q.y *= q.w;
            q.z *= q.w;
        }
    }
    // The sum stays homogeneous: a point with x = 2 and w = 0.5 enters as 1, and nothing divides
    // by the summed weight afterwards.
    nurbs_cp s = {p[2].x * wc + p[1].x * wb + p[0].x * wa, p[2].y * wc + p[1].y * wb + p[0].y * wa,
                  p[2].z * wc + p[1].z * wb + p[0].z * wa, p[2].w * wc + p[1].w * wb + p[0].w * wa};
    *r = s;
    return 0;
}

int nurbs_pt_combine4(nurbs_cp *r, const nurbs_cp *a, double wa, const nurbs_cp *b, double wb,
                      const nurbs_cp *c, double wc, const nurbs_cp *d, double wd)
{
    // There is no rational switch here: for a rational blend the points must already be multiplied
    // by their weights.
    nurbs_cp s = {a->x * wa + b->x * wb + c->x * wc + d->x * wd,
                  a->y * wa + b->y * wb + c->y * wc + d->y * wd,
                  a->z * wa + b->z * wb + c->z * wc + d->z * wd,
                  a->w * wa + b->w * wb + c->w * wc + d->w * wd};
    *r = s;
    return 0;
}

double nurbs_cp_dist(const nurbs_cp *a, const nurbs_cp *b)
{
    return nurbs_pt_dist(a, b);
}

/* Rational when either weight differs from 1: a second weight alone still
** changes the parametrisation of the segment. */
int nurbs_line_from_cps(const nurbs_cp *points, nurbs_curve *curve)
{
    nurbs_curve_init(curve);
    nurbs_curve_alloc(curve, 2, 2);
    curve->order    = 2;
    curve->n        = 2;
    // The range is 0 .. 1 whatever the length. With weights 1 and 3, parameter 0.5 lies three
    // quarters of the way to the second point.
    curve->t0       = 0.0;
    curve->t1       = 1.0;
    curve->knots[0] = curve->knots[1] = 0.0;
    curve->knots[2] = curve->knots[3] = 1.0;
    curve->cps[0]   = points[0];
    curve->cps[1]   = points[1];
    if (points[0].w != 1.0 || points[1].w != 1.0)
        curve->flags |= NURBS_RATIONAL;
    return 0;
}

nurbs_cp *nurbs_surf_net_copy(const nurbs_surf *s, nurbs_cp **out)
{
    size_t    cnt = (size_t)s->n_u * s->n_v;
    nurbs_cp *net = (nurbs_cp *)emalloc((uint32_t)(cnt * sizeof(nurbs_cp)));
    if (cnt)
        memcpy(net, s->net, cnt * sizeof(nurbs_cp));
    // Both ways of returning give the same block, not two copies.
    if (out)
        *out = net;
    return net;
}

void cp_swap(nurbs_cp *a, nurbs_cp *b)
{
    nurbs_cp t = *a;
    *a         = *b;
    *b         = t;
}

void f64_swap(double *a, double *b)
{
    double t = *a;
    *a       = *b;
    *b       = t;
}

/* A surface without rows or columns has no mean: 0 and -1 instead of a
** division by zero. */
int nurbs_surf_avg_poly_len(const nurbs_surf *s, int dir, double *out)
{
    *out = 0.0;
    if (dir != 0 && dir != 1)
        return -1;
    uint32_t lines = dir == 0 ? s->n_v : s->n_u;
    uint32_t pts   = dir == 0 ? s->n_u : s->n_v;
    if (lines == 0)
        return -1;
    double sum = 0.0;
    for (uint32_t l = 0; l < lines; l++) {
        for (uint32_t i = 1; i < pts; i++) {
            // The net holds n_u points per v row. With n_u = 4, dir = 1, l = 2 and i = 1 the
            // entries 2 and 6 are compared.
            size_t a = dir == 0 ? (size_t)l * s->n_u + i - 1 : (size_t)(i - 1) * s->n_u + l;
            size_t b = dir == 0 ? (size_t)l * s->n_u + i : (size_t)i * s->n_u + l;
            sum += nurbs_pt_dist(&s->net[a], &s->net[b]);
        }
    }
    *out = sum / lines;
    return 0;
}

/* The span-line marks pair with the directions as everywhere else: 8 for
** the v lines, 16 for the u lines. */
void nurbs_surf_set_disp_counts(nurbs_surf *s)
{
    s->u_lines = (uint16_t)surf_disp_lines_u();
    s->v_lines = (uint16_t)surf_disp_lines_v();
    s->flags |= (uint16_t)surf_disp_lines_flags();
}

int nurbs_curve_check(const nurbs_curve *c)
{
    int           k  = (int)c->order, n = (int)c->n, nk = k + n;
    const double *U  = c->knots;
    // Starting at k - 1 means that only the last of the k equal knots of a clamped start is seen,
    // so that start is not reported.
    for (int i = k - 1; i < n; i++) {
        if (check_abort())
            return -1;
        if (U[i + 1] == U[i]) {
            int r = 1;
            while (i + 1 < nk && U[i + 1] == U[i]) {
                r++;
                i++;
            }
            // Inside the range k equal knots let the curve come apart; at t1 they are the normal
            // clamped end. Four equal knots at indices 5 to 8 of an order 4 curve report the count
            // 4 and the index 5.
            if (r >= k && U[i] != c->t1)
                msg_error(0, 912, r, i - r + 1, U[i]);
        }
        // The run loop may have moved i to the last knot, hence the bound before U[i + 1] is read.
        if (i + 1 < nk && U[i + 1] - U[i] < 0)
            msg_error(0, 914, i, i + 1, U[i]);
    }
    if (c->flags & NURBS_RATIONAL) {
        for (int i = 0; i < n; i++) {
            if (check_abort())
                return -1;
            if (c->cps[i].w == 0.0)
                msg_error(0, 916, i);
        }
    }
    // Zero means the walk was completed, even if messages were issued.
    return 0;
}
