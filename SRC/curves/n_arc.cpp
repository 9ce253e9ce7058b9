/*
** n_arc.cpp -- exact NURBS of lines, point lists and arcs.
**
** An arc segment is the rational quadratic whose middle weight is the
** cosine of half its sweep; the cubic form is that quadratic raised one
** degree. Pieces are copies of the arc started at equal angles and joined
** end to end, so that each piece's own knots run over its arc length.
*/
#include "curves/n_arc.h"

#include <cmath>
#include <vector>

#include "curves/knot_rem.h"
#include "curves/n_chain.h"
#include "curves/n_join.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/help.h"
#include "kernel/arcline.h"
#include "surfaces/nurbs_ent.h"

/* Header cleared, arrays for n points of order k, all weights 1. */
static void arc_curve_new(nurbs_curve *c, uint32_t n, uint32_t k)
{
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, n, k);
    c->order = k;
    c->n = n;
}

/* Point and forward unit tangent at angle a of the arc. */
static void arc_pt_dir(const arc_rec *arc, double a, vec3 *p, vec3 *t)
{
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    double c = std::cos(a), s = std::sin(a);
    p->x = arc->c.x + arc->r * (c * arc->s.x + s * v.x);
    p->y = arc->c.y + arc->r * (c * arc->s.y + s * v.y);
    p->z = arc->c.z + arc->r * (c * arc->s.z + s * v.z);
    *t = {c * v.x - s * arc->s.x, c * v.y - s * arc->s.y, c * v.z - s * arc->s.z};
}

static nurbs_cp arc_cp(const vec3 *p, double w) { return {p->x, p->y, p->z, w}; }

/* The two-point polyline, written out: lines are the most converted. */
void nurbs_from_line(const vec3 *p0, const vec3 *p1, nurbs_curve *curve)
{
    arc_curve_new(curve, 2, 2);
    double L = v3_dist(p1, p0);
    double *K = curve->knots;
    K[0] = K[1] = 0.0;
    K[2] = K[3] = L;
    curve->cps[0] = arc_cp(p0, 1.0);
    curve->cps[1] = arc_cp(p1, 1.0);
    curve->t0 = 0.0;
    curve->t1 = L;
}

void nurbs_from_polyline(uint16_t n, const vec3 *points, nurbs_curve *curve)
{
    arc_curve_new(curve, n, 2);
    if (n == 0)
        return;
    curve->knots[0] = curve->knots[1] = 0.0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        curve->cps[i] = arc_cp(&points[i], 1.0);
        curve->knots[i + 2] = curve->knots[i + 1] + v3_dist(&points[i + 1], &points[i]);
    }
    curve->cps[n - 1] = arc_cp(&points[n - 1], 1.0);
    curve->knots[n + 1] = curve->knots[n];
    curve->t0 = 0.0;
    curve->t1 = curve->knots[n];
}

/* The unit vector of d; 0 when d has no direction. */
static int arc_unit(vec3 *out, const vec3 *d)
{
    double l = v3_len(d);
    if (!(l > 0.0) || !std::isfinite(l))
        return -1;
    *out = {d->x / l, d->y / l, d->z / l};
    return 0;
}

int nurbs_hermite_cubic(const vec3 *p0, const vec3 *t0, const vec3 *p1, const vec3 *t1,
                        nurbs_curve *curve)
{
    vec3 u[2];
    if (arc_unit(&u[0], t0) != 0 || arc_unit(&u[1], t1) != 0)
        return -1;
    /* T1 points back into the curve: the builder's end tangent is its reverse */
    v3_scale(&u[1], -1.0);
    double       L = v3_dist(p0, p1);
    const vec3   P[2] = {*p0, *p1};
    const double scales[2] = {L, L};
    return nurbs_cubic_from_hermite(P, u, curve, scales);
}

/* Knots 0 (k times) and L (k times), range 0 .. L, rational. */
static void arc_bezier_knots(nurbs_curve *c, double L)
{
    for (uint32_t i = 0; i < c->order; i++) {
        c->knots[i] = 0.0;
        c->knots[c->order + i] = L;
    }
    c->t0 = 0.0;
    c->t1 = L;
    c->flags = NURBS_RATIONAL;
}

int nurbs_arc_cubic(const arc_rec *arc, nurbs_curve *curve)
{
    double th = arc->sweep, r = arc->r;
    vec3   P0, T0, P3, T3;
    arc_pt_dir(arc, 0.0, &P0, &T0);
    arc_pt_dir(arc, th, &P3, &T3);
    double c = std::cos(0.5 * th), h = 2.0 * r * std::sin(0.5 * th) / (2.0 * c + 1.0);
    double w = (2.0 * c + 1.0) / 3.0;
    arc_curve_new(curve, 4, 4);
    curve->cps[0] = arc_cp(&P0, 1.0);
    curve->cps[1] = {P0.x + h * T0.x, P0.y + h * T0.y, P0.z + h * T0.z, w};
    curve->cps[2] = {P3.x - h * T3.x, P3.y - h * T3.y, P3.z - h * T3.z, w};
    curve->cps[3] = arc_cp(&P3, 1.0);
    arc_bezier_knots(curve, th * r);
    return 0;
}

/* Copy i of k equal parts of the arc (sweep th in all). */
static arc_rec arc_piece(const arc_rec *arc, double th, int k, int i)
{
    arc_rec p = *arc;
    p.sweep = th / k;
    if (i > 0) {
        vec3 P, T;
        arc_pt_dir(arc, i * th / k, &P, &T);
        vec3 d = {P.x - arc->c.x, P.y - arc->c.y, P.z - arc->c.z};
        if (arc_unit(&p.s, &d) != 0)
            p.s = arc->s;   /* a zero radius: every start direction is one */
    }
    return p;
}

typedef int (*arc_piece_fn)(const arc_rec *arc, nurbs_curve *curve);

/* k pieces of the arc, each made by make, joined in order. */
static int arc_pieces(const arc_rec *arc, double th, int k, arc_piece_fn make, int join_flags,
                      nurbs_curve *curve)
{
    nurbs_curve run;
    arc_rec     p = arc_piece(arc, th, k, 0);
    if (make(&p, &run) != 0)
        return -1;
    for (int i = 1; i < k; i++) {
        nurbs_curve next, joined;
        p = arc_piece(arc, th, k, i);
        if (make(&p, &next) != 0) {
            nurbs_curve_free(&run);
            return -1;
        }
        int rc = nurbs_curve_join(&run, &next, &joined, 0, join_flags);
        nurbs_curve_free(&next);
        nurbs_curve_free(&run);
        if (rc != 0)
            return -1;
        run = joined;
    }
    *curve = run;
    return 0;
}

static double arc_sweep_held(const arc_rec *arc)
{
    return arc->sweep > 2.0 * M_PI ? 2.0 * M_PI : arc->sweep;
}

int nurbs_arc_cubic_pieces(const arc_rec *arc, nurbs_curve *curve)
{
    double th = arc_sweep_held(arc);
    return arc_pieces(arc, th, th > 4.0 * M_PI / 3.0 ? 3 : 2, nurbs_arc_cubic, NURBS_JOIN_REMOVE,
                      curve);
}

int nurbs_from_arc(const arc_rec *arc, nurbs_curve *curve, int *kind)
{
    int one = arc->sweep < 2.0 * M_PI / 3.0;
    if (kind)
        *kind = one ? 1 : 2;
    return one ? nurbs_arc_cubic(arc, curve) : nurbs_arc_cubic_pieces(arc, curve);
}

/* The three points of the quadratic of an arc below a half turn. */
static void arc_quad_put(const arc_rec *arc, nurbs_cp out[3])
{
    double th = arc->sweep;
    vec3   P0, T0, P2, T2;
    arc_pt_dir(arc, 0.0, &P0, &T0);
    arc_pt_dir(arc, th, &P2, &T2);
    double c = std::cos(0.5 * th), d = v3_dist(&P2, &P0) / (2.0 * c);
    out[0] = arc_cp(&P0, 1.0);
    out[1] = {P0.x + d * T0.x, P0.y + d * T0.y, P0.z + d * T0.z, c};
    out[2] = arc_cp(&P2, 1.0);
}

int nurbs_arc_quad(const arc_rec *arc, nurbs_curve *curve)
{
    /* the middle weight cos(th / 2) must stay positive */
    if (!(arc->sweep < M_PI))
        return -1;
    arc_curve_new(curve, 3, 3);
    arc_quad_put(arc, curve->cps);
    arc_bezier_knots(curve, arc->sweep * arc->r);
    return 0;
}

/* The pieces are written side by side as the joins of the pieces would
** leave them: each next piece starts where the last one ended, in
** parameter and point, with a double knot between. The piece ends are
** the arc's points at equal angles. */
int nurbs_arc_quad_pieces(const arc_rec *arc, int k, nurbs_curve *curve)
{
    double d = arc->sweep / k;
    if (k < 1 || !(d < M_PI))
        return -1;
    uint32_t n = 2u * (uint32_t)k + 1;
    arc_curve_new(curve, n, 3);
    double l = d * arc->r, t = 0.0, c = std::cos(0.5 * d);
    vec3   P0, T0, P1, T1;
    arc_pt_dir(arc, 0.0, &P0, &T0);
    curve->cps[0] = arc_cp(&P0, 1.0);
    for (int i = 0; i < k; i++) {
        arc_pt_dir(arc, (i + 1) * d, &P1, &T1);
        double h = v3_dist(&P1, &P0) / (2.0 * c);
        curve->cps[2 * i + 1] = {P0.x + h * T0.x, P0.y + h * T0.y, P0.z + h * T0.z, c};
        curve->cps[2 * i + 2] = arc_cp(&P1, 1.0);
        t += l;
        curve->knots[2 * i + 3] = curve->knots[2 * i + 4] = t;
        P0 = P1;
        T0 = T1;
    }
    curve->knots[0] = curve->knots[1] = curve->knots[2] = 0.0;
    curve->knots[n] = curve->knots[n + 1] = curve->knots[n + 2] = t;
    curve->t0 = 0.0;
    curve->t1 = t;
    curve->flags = NURBS_RATIONAL;
    return 0;
}

int nurbs_from_arc_mode(const arc_rec *arc, nurbs_curve *curve, int *count)
{
    if (!rational_mode_get())
        return nurbs_arc_poly_cubic(arc, curve, 258);
    /* the sweep is held at a full turn in a copy: the caller's arc stays */
    arc_rec a = *arc;
    a.sweep = arc_sweep_held(arc);
    int k = a.sweep <= 0.5 * M_PI ? 1 : a.sweep <= M_PI ? 2 : a.sweep <= 1.5 * M_PI ? 3 : 4;
    if (count)
        *count = k;
    return k == 1 ? nurbs_arc_quad(&a, curve) : nurbs_arc_quad_pieces(&a, k, curve);
}

void nurbs_curve_of_simple(uint32_t data_offset, nurbs_curve *curve, uint8_t type)
{
    if (type == ENT_LINE) {
        vec3 p[2];
        ent_get(p, data_offset, sizeof p);
        nurbs_from_line(&p[0], &p[1], curve);
    } else if (type == ENT_POINT_LIST) {
        uint16_t n;
        ent_get(&n, data_offset, 2);
        std::vector<vec3> p(n);
        if (n)
            ent_get(p.data(), data_offset + 2, (uint32_t)n * sizeof(vec3));
        nurbs_from_polyline(n, p.data(), curve);
    } else if (type == ENT_ARC) {
        arc_rec a;
        ent_get(&a, data_offset, sizeof a);
        (void)nurbs_from_arc_mode(&a, curve, nullptr);
    }
}

void nurbs_curve_of_handle(int32_t handle, nurbs_curve *curve)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (off)
        nurbs_curve_of_simple(off + ENT_HDR, curve, type);
}

int nurbs_curve_from_record(uint32_t entity, nurbs_curve *curve, int options)
{
    uint8_t type = ent_type_checked(entity);
    if (type == 0)
        return -1;
    int rc = 0;
    switch (type) {
    case ENT_LINE:
    case ENT_POINT_LIST:
    case ENT_ARC:
        nurbs_curve_of_simple(entity + ENT_HDR, curve, type);
        break;
    case ENT_SPLINE:
        rc = nurbs_curve_from_spl_at(entity, curve, 1);
        break;
    case ENT_NURBS_CURVE:
        rc = nurbs_curve_from_nurbs_rec(entity, curve, nullptr, 0);
        break;
    default:
        return 0;
    }
    if (rc == 0 && (options & 2))
        rc = nurbs_remove_knots(curve, 0);
    return rc;
}

int arc_from_pts_tangent(const vec3 *p0, const vec3 *t, const vec3 *p1, arc_rec *arc)
{
    vec3 D, N, U;
    v3_sub(&D, p0, p1);
    v3_cross(&N, &D, t);
    /* a tangent along the chord (or none, or no chord) gives no circle */
    double dl = v3_len(&D), tl = v3_len(t), nl = v3_len(&N);
    if (!(dl > 0.0) || !(tl > 0.0) || !(nl > 1e-9 * dl * tl))
        return -1;
    v3_cross(&U, t, &N);   /* towards the centre from P0, in the plane */
    double ud = v3_dot(&U, &D);
    /* the centre on P0 + s U and on the chord's bisector */
    double s = 0.5 * v3_len2(&D) / ud;
    vec3   C = {p0->x + s * U.x, p0->y + s * U.y, p0->z + s * U.z};
    vec3   a, b, n, sd;
    v3_sub(&a, &C, p0);
    v3_sub(&b, &C, p1);
    v3_cross(&n, &a, &b);
    /* a half turn has no shorter way: it runs along T */
    if (arc_unit(&n, &n) != 0) {
        v3_cross(&n, &a, t);
        if (arc_unit(&n, &n) != 0)
            return -1;
    }
    if (arc_unit(&sd, &a) != 0)
        return -1;
    vec3 ab;
    v3_cross(&ab, &a, &b);
    arc->c = C;
    arc->n = n;
    arc->s = sd;
    arc->sweep = std::atan2(v3_len(&ab), v3_dot(&a, &b));
    arc->r = v3_len(&a);
    return 0;
}

int nurbs_arc_poly_cubic(const arc_rec *arc, nurbs_curve *curve, int flags)
{
    /* a sweep of whole 30-degree steps must not lose a piece to rounding */
    int    p = (int)std::floor(arc->sweep / (M_PI / 6.0) * (1.0 + 1e-12)) + 1;
    double a = arc->sweep / p, c = std::cos(0.5 * a), L = 4.0 * arc->r * c / (1.0 + c);
    double tn = std::tan(0.5 * a);
    const double scales[2] = {L, L};
    uint32_t     n = 3u * (uint32_t)p + 1;
    nurbs_curve  run;
    arc_curve_new(&run, n, 4);
    /* the pieces side by side, as their joins leave them: each span its
    ** chord, or with speeds matched, its start speed the last one's end */
    double t = 0.0, span = 0.0, end_handle = 0.0;
    vec3   P[2], T[2];
    arc_pt_dir(arc, 0.0, &P[1], &T[1]);
    v3_scale(&T[1], tn);
    for (int j = 0; j < p; j++) {
        /* each piece starts where the last one ended */
        P[0] = P[1];
        T[0] = T[1];
        arc_pt_dir(arc, (j + 1) * a, &P[1], &T[1]);
        v3_scale(&T[1], tn);
        nurbs_cp B[4];
        double   chord = nurbs_hermite_bezier_pts(P, T, scales, B);
        double   h0 = nurbs_pt_dist(&B[0], &B[1]);
        if (j == 0 || !(flags & NURBS_CHAIN_SCALE) || !(end_handle > 0.0) || !(h0 > 0.0))
            span = chord;
        else
            span *= h0 / end_handle;
        end_handle = nurbs_pt_dist(&B[2], &B[3]);
        for (int i = j ? 1 : 0; i < 4; i++)
            run.cps[3 * j + i] = B[i];
        t += span;
        for (int i = 0; i < 3; i++)
            run.knots[3 * j + 4 + i] = t;
    }
    run.knots[0] = run.knots[1] = run.knots[2] = run.knots[3] = 0.0;
    run.knots[n + 3] = t;
    run.t0 = 0.0;
    run.t1 = t;
    if ((flags & NURBS_CHAIN_REMOVE) && nurbs_remove_knots(&run, 0) != 0) {
        nurbs_curve_free(&run);
        return -1;
    }
    *curve = run;
    return 0;
}
