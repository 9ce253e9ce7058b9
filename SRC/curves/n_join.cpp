/*
** n_join.cpp -- joins and extensions of in-memory NURBS curves.
**
** A join appends b's polygon to a's, dropping b's first point: the ends are
** taken to meet. The joint value stays order - 1 times in the knots (a C0
** joint) unless the caller asks for the removable copies to go; with
** tangency asked on the join form, b is first made to leave a's end along
** a's direction (the core join skips that step). An
** extension is a one-span Bezier piece built from the Taylor terms at an
** end and joined there, so that it continues the curve's derivatives.
** Also the services surface construction cuts and lines up its curves
** with: refinement by a knot list, the parameter at a chord from an end,
** the trim of two pairs at shared ends, and a net's row as a curve.
*/
#include "curves/n_join.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/knot_rem.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "kernel/mxn.h"
#include "surfaces/surf_join.h"
#include "surfaces/tmatch.h"

/* A bound on the chord iteration. Where a point at the distance exists,
** Newton inside its shrinking bracket needs a few dozen steps at most;
** where none does, the bracket closes on the far end instead. */
static constexpr int CHORD_MAX_STEPS = 200;

int nurbs_chord_param(double *out, int end, const nurbs_curve *c, double d)
{
    double lo = c->t0, hi = c->t1;
    double t = end ? hi : lo, sign = end ? -1.0 : 1.0;
    vec3   E;
    nurbs_curve_eval(c, t, 0, &E);
    /* the distance is known no better than the coordinates' rounding */
    double size = std::max({std::fabs(E.x), std::fabs(E.y), std::fabs(E.z)}) + d;
    double etol = std::max(1e-8 * d, 64.0 * DBL_EPSILON * size);
    double ttol = 4.0 * DBL_EPSILON * std::max(std::fabs(lo), std::fabs(hi));
    for (int it = 0; it < CHORD_MAX_STEPS; it++) {
        vec3 D[2];
        nurbs_curve_eval(c, t, 1, D);
        double dx = D[0].x - E.x, dy = D[0].y - E.y, dz = D[0].z - E.z;
        double e = d - std::sqrt(dx * dx + dy * dy + dz * dz);
        double g = std::sqrt(D[1].x * D[1].x + D[1].y * D[1].y + D[1].z * D[1].z);
        /* nor better than the parameter's own rounding far from 0 */
        if (std::fabs(e) < std::max(etol, 4.0 * DBL_EPSILON * std::fabs(t) * g)) {
            *out = end ? c->t1 - t : t - c->t0;
            return 0;
        }
        double step = g > 0.0 ? sign * e / g : 0.0;
        if (sign * e > 0.0)
            lo = t;
        else
            hi = t;
        if (hi - lo <= ttol)
            break;   /* no point of the curve lies at that distance */
        if (!(g > 0.0) || t + step > hi || t + step < lo)
            step = 0.5 * (lo + hi) - t;
        t += step;
    }
    return -1;
}

int nurbs_surf_row_curve(const nurbs_surf *s, uint32_t i, int dir, nurbs_curve *c)
{
    if (dir != 0 && dir != 1)
        return -1;
    if (i >= (dir == 0 ? s->n_v : s->n_u))
        return -1;   /* no such line: nothing read past the net */
    uint32_t order = dir == 0 ? s->order_u : s->order_v, n = dir == 0 ? s->n_u : s->n_v;
    nurbs_curve_init(c);
    c->knots = (double *)emalloc((uint32_t)(((size_t)order + n) * sizeof(double)));
    if (dir == 0) {
        nurbs_surf_u_curve_hdr(s, c);
        nurbs_surf_get_row(s, i, c);
    } else {
        nurbs_surf_v_curve_hdr(s, c);
        nurbs_surf_get_col(s, i, c);
    }
    return 0;
}

int nurbs_bezier_from_derivs(const vec3 *coef, int k, nurbs_curve *ext, double L, double w)
{
    double *B = nullptr;
    if (k > NURBS_MAX_ORDER || bernstein_inverse_matrix(&B, k) != 0)
        return -1;
    nurbs_curve_init(ext);
    nurbs_curve_alloc(ext, (uint32_t)k, (uint32_t)k);
    ext->order = ext->n = (uint32_t)k;
    for (int i = 0; i < k; i++) {
        nurbs_cp q = {0.0, 0.0, 0.0, w};
        for (int j = 0; j < k; j++) {
            double m = B[i * k + j];
            q.x += m * coef[j].x;
            q.y += m * coef[j].y;
            q.z += m * coef[j].z;
        }
        ext->cps[i]       = q;
        ext->knots[i]     = 0.0;
        ext->knots[k + i] = L;
    }
    ext->t0 = 0.0;
    ext->t1 = L;
    efree(B);
    return 0;
}

static double join_speed(const nurbs_curve *c, double t)
{
    vec3 D[2];
    nurbs_curve_eval(c, t, 1, D);
    return std::sqrt(D[1].x * D[1].x + D[1].y * D[1].y + D[1].z * D[1].z);
}

static void join_scale_weights(nurbs_curve *c, double f)
{
    int homog = c->state & NURBS_HOMOGENEOUS;
    for (uint32_t i = 0; i < c->n; i++) {
        c->cps[i].w *= f;
        if (homog) {
            c->cps[i].x *= f;
            c->cps[i].y *= f;
            c->cps[i].z *= f;
        }
    }
}

int nurbs_curve_join_core(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out, int scale, int flags)
{
    if (a->n < 1 || b->n < 1)
        return -1;
    double      wa = a->cps[a->n - 1].w, wb = b->cps[0].w;
    nurbs_curve ca, cb, *A = a, *B = b;
    int copies = a->order != b->order || wa != wb || a->state != b->state;
    if (copies) {
        nurbs_curve_copy(&ca, a);
        nurbs_curve_copy(&cb, b);
        A = &ca;
        B = &cb;
        if (wa != wb && wb != 0.0)
            join_scale_weights(B, wa / wb);
        if ((A->state & NURBS_HOMOGENEOUS) && !(B->state & NURBS_HOMOGENEOUS))
            nurbs_homogenise(B);
        else if (!(A->state & NURBS_HOMOGENEOUS) && (B->state & NURBS_HOMOGENEOUS))
            nurbs_dehomogenise(B);
    }
    int rc = -1;
    /* a failed order raise or a range too short to map leaves nothing to
    ** join; the inputs stand as they were */
    if (nurbs_match_orders(A, B) == 0 && A->order == B->order) {
        double r = 1.0;
        if (scale) {
            double s1 = join_speed(A, A->t1), s2 = join_speed(B, B->t0);
            if (s1 > 0.0 && s2 > 0.0)
                r = s2 / s1;
        }
        double b0 = B->t0, b1 = B->t1;
        if (nurbs_reparam(B, A->t1, A->t1 + (b1 - b0) * r) == 0)
            rc = 0;
    }
    if (rc == 0) {
        uint32_t k = A->order, n = A->n + B->n - 1;
        nurbs_curve_init(out);
        nurbs_curve_alloc(out, n, k);
        out->order = k;
        out->n     = n;
        out->t0    = A->t0;
        out->t1    = B->t1;
        out->flags = (uint16_t)(a->flags | ((a->flags | b->flags) & NURBS_RATIONAL));
        out->state = A->state;
        memcpy(out->knots, A->knots, ((size_t)k + A->n - 1) * sizeof(double));
        memcpy(out->knots + k + A->n - 1, B->knots + k, (size_t)B->n * sizeof(double));
        memcpy(out->cps, A->cps, (size_t)A->n * sizeof(nurbs_cp));
        memcpy(out->cps + A->n, B->cps + 1, ((size_t)B->n - 1) * sizeof(nurbs_cp));
        if (flags & NURBS_JOIN_REMOVE)
            (void)nurbs_remove_knots(out, 0);   /* a knot that will not go stays */
    }
    if (copies) {
        nurbs_curve_free(&ca);
        nurbs_curve_free(&cb);
    }
    return rc;
}

/* c replaced by its part after (or before) t. */
static int pair_keep_part(nurbs_curve *c, double t, int after)
{
    nurbs_curve l, r;
    nurbs_curve_init(&l);
    nurbs_curve_init(&r);
    if (nurbs_curve_split(t, c, &l, &r, 0.0) != 0)
        return -1;
    nurbs_curve_free(c);
    *c = after ? r : l;
    nurbs_curve_free(after ? &l : &r);
    return 0;
}

/* Both parameters are measured on the edge curve before either cut; the
** row is cut where its edge is, so that the pair keeps one knot vector. */
int nurbs_curves_trim_chord(nurbs_curve *E, nurbs_curve *R, int start, int end)
{
    double a = 0.0, b = 0.0;
    if (start && nurbs_chord_param(&a, 0, E, NURBS_PAIR_END_CHORD) != 0)
        return -1;
    if (end && nurbs_chord_param(&b, 1, E, NURBS_PAIR_END_CHORD) != 0)
        return -1;
    if (start && (pair_keep_part(E, a, 1) != 0 || (R && pair_keep_part(R, a, 1) != 0)))
        return -1;
    if (end && (pair_keep_part(E, 1.0 - b, 0) != 0 || (R && pair_keep_part(R, 1.0 - b, 0) != 0)))
        return -1;
    if (nurbs_reparam(E, 0.0, 1.0) != 0 || (R && nurbs_reparam(R, 0.0, 1.0) != 0))
        return -1;
    return 0;
}

int nurbs_pairs_trim_ends(nurbs_curve_pair *pairs, int start_shared, int end_shared)
{
    if (!start_shared && !end_shared)
        return 0;
    nurbs_curve w[4];
    for (int k = 0; k < 2; k++) {
        for (int h = 0; h < 2; h++) {
            nurbs_curve_init(&w[2 * k + h]);
            nurbs_curve_alloc(&w[2 * k + h], pairs[k].n, pairs[k].order);
        }
        nurbs_curve_pair_split(&pairs[k], &w[2 * k], &w[2 * k + 1]);
    }
    int rc = 0;
    for (int i = 0; i < 4 && rc == 0; i++)
        rc = nurbs_reparam(&w[i], 0.0, 1.0);
    for (int k = 0; k < 2 && rc == 0; k++)
        rc = nurbs_curves_trim_chord(&w[2 * k], &w[2 * k + 1], start_shared, end_shared);
    /* the pairs change only when all four curves were cut */
    for (int k = 0; k < 2 && rc == 0; k++)
        nurbs_curve_pair_join(&pairs[k], &w[2 * k], &w[2 * k + 1]);
    for (nurbs_curve &c : w)
        nurbs_curve_free(&c);
    return rc == 0 ? 0 : -1;
}

int nurbs_curve_join(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out, int scale, int flags)
{
    /* with tangency asked on the join form, b first leaves a's end along
    ** a's end direction (both: both legs turned onto the bisector) */
    join_tangency t;
    if (join_tangency_options(&t) && nurbs_curve_make_tangent(1, 0, a, b, t.both, 0) != 0)
        return -1;
    return nurbs_curve_join_core(a, b, out, scale, flags);
}

int nurbs_curve_join_c1(nurbs_curve *a, nurbs_curve *b, nurbs_curve *out)
{
    return nurbs_curve_join(a, b, out, 1, NURBS_JOIN_REMOVE);
}

void nurbs_curve_take_geometry(nurbs_curve *c, const nurbs_curve *g)
{
    nurbs_curve_free(c);
    c->knots = g->knots;
    c->cps   = g->cps;
    c->order = g->order;
    c->n     = g->n;
    c->t0    = g->t0;
    c->t1    = g->t1;
    c->state = g->state;
    c->flags = (uint16_t)(c->flags | (g->flags & NURBS_RATIONAL));
}

int nurbs_curve_extend_by(nurbs_curve *c, double d, const vec3 *terms, int count, int at_end)
{
    double k0 = c->knots[c->order - 1], k1 = c->knots[c->n];
    if (d <= nurbs_knot_tol(k0, k1, surf_param_tol))
        return 0;
    if (count < 2 || count > NURBS_MAX_ORDER)
        return -1;
    double w = at_end ? c->cps[c->n - 1].w : c->cps[0].w;
    std::vector<vec3> C((size_t)count);
    double            f = 1.0;
    for (int i = 0; i < count; i++) {
        double g = (!at_end && (i & 1)) ? -f : f;
        C[(size_t)i] = vec3{terms[i].x * g, terms[i].y * g, terms[i].z * g};
        f *= d;
    }
    nurbs_curve piece, joined;
    if (nurbs_bezier_from_derivs(C.data(), count, &piece, d, w) != 0)
        return -1;
    if (!at_end)
        nurbs_curve_reverse(c);
    int rc = nurbs_curve_join_c1(c, &piece, &joined);
    nurbs_curve_free(&piece);
    if (rc == 0)
        nurbs_curve_take_geometry(c, &joined);
    if (!at_end) {
        nurbs_curve_reverse(c);
        /* the old part keeps its parameter values: the piece lies before it */
        if (rc == 0)
            (void)nurbs_reparam(c, k0 - (c->t1 - c->t0 - (k1 - k0)), k1);
    }
    return rc;
}
