/*
** ent_eval.cpp -- point and tangent at a parameter or a distance along a
** stored curve entity, and along a measured chain.
*/
#include "kernel/ent_eval.h"

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/spl.h"
#include "database/ent.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "kernel/chain_int.h"
#include "kernel/ent_eval_int.h"


// Turns a distance along an entity or a chain into a position and a tangent in two steps. For a
// chain, the element holding the distance is found first from the cumulative lengths; edp then
// converts the distance into that entity's own parameter, and pepe evaluates the entity there. The
// parameter's unit depends on the entity type, so the two functions must agree on it type by type.
// Splines share edp_walk between calls, which makes results depend on a reset after a spline
// changes.
static vec3 v3_of(const double *p) { return vec3{p[0], p[1], p[2]}; }

double spl_chord_len_range(const spl_header *h)
{
    int32_t r[2];
    spl_node_range(&r[0], &r[1], h);
    double L = 0;
    for (int32_t i = r[0]; i < r[1]; i++)
        L += spl_seg_length(i, r, h);
    return L;
}

// The result is 0 when the curve can't be loaded, opened or measured. The length table is released
// before the curve is closed, even after a failed build.
double curve_len_of(uint32_t offset, int samples)
{
    curve_obj c{};
    double T = 0;
    if (curve_load_at(&c, offset) != 0 || curve_open(&c) != 0)
        return 0;
    if (curve_arclen_build(&c, samples, &T) != 0)
        T = 0;
    curve_arclen_free(&c);
    curve_close(&c);
    return T;
}

// t is a distance for lines and arcs, 0 to 1 for point lists, and the curve's own parameter for
// splines and NURBS. CHAIN_REV only turns the tangent round here; t must already count from the
// stored start, as edp delivers it. An unknown type returns -1 and leaves out untouched.
int pepe(ent_eval_rec *out, uint32_t ref, double scale, double t)
{
    int rev = (ref & CHAIN_REV) ? 1 : 0;
    uint32_t off = ref & CHAIN_OFF_MASK;
    vec3 pt{}, tan{};
    switch (ent_type_at(off)) {
    case ENT_LINE: {
        ent_line_rec l;
        ent_get(&l, off, sizeof l);
        vec3 p0 = v3_of(l.p0), p1 = v3_of(l.p1), d;
        v3_sub(&d, &p0, &p1);
        v3_unit(&d);
        pt = vec3{p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z};
        tan = d;
        break;
    }
    case ENT_POINT_LIST: {
        ent_plist_rec h;
        ent_get(&h, off, sizeof h);
        uint32_t pts = off + sizeof h;
        /* a list of fewer than two points has no direction: its one point
        ** (or the origin) and a zero tangent, nothing read outside it */
        if (h.n < 2) {
            if (h.n == 1) {
                double p[3];
                ent_get(p, pts, 24);
                pt = v3_of(p);
            }
            break;
        }
        // Just the two ends of a list are evaluated: with five points, t = 0.7 reads points 3 and
        // 4 and returns point 4.
        int far = t > 0.5;
        uint32_t i = far ? h.n - 2u : 0u;
        double q[6];
        ent_get(q, pts + 24 * i, 48);
        vec3 P = v3_of(q), Q = v3_of(q + 3);
        v3_sub(&tan, &P, &Q);
        v3_unit(&tan);
        pt = far ? Q : P;
        break;
    }
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, off, sizeof a);
        // Arc length becomes an angle in radians: t = 3 on radius 2 gives 1.5. A vanishing radius
        // would divide by zero, so t itself then serves as the angle.
        double ang = a.r > 1e-8 ? t / a.r : t;
        vec3 n = v3_of(a.n), s = v3_of(a.s), ns;
        v3_cross(&ns, &n, &s);
        double c = a.r * std::cos(ang), si = a.r * std::sin(ang);
        vec3 o{c * s.x + si * ns.x, c * s.y + si * ns.y, c * s.z + si * ns.z};
        pt = vec3{a.c[0] + o.x, a.c[1] + o.y, a.c[2] + o.z};
        v3_cross(&tan, &n, &o);
        v3_unit(&tan);
        break;
    }
    case ENT_SPLINE: {
        spl_header h;
        if (!spl_get_header(&h, off) || h.n < 2)
            break;
        spl_pos pos{t, 0, 0};
        spl_locate(&pos, &h);
        spl_seg_point(&pt, &h, &pos);
        spl_seg_deriv1(&tan, &h, &pos);
        double seg_h = std::fabs(spl_node(pos.seg, &h)->h);
        if (seg_h > 1e-12)
            v3_scale(&tan, 1.0 / seg_h);
        break;
    }
    case ENT_NURBS_CURVE: {
        curve_obj c{};
        if (curve_load_at(&c, off) == 0 && curve_open(&c) == 0) {
            // curve_eval takes the parameter by pointer, so it is set afresh from t before the
            // second call.
            double tt = t;
            curve_eval(&c, CURVE_Q_POINT, &tt, &pt);
            tt = t;
            curve_eval(&c, CURVE_Q_D1, &tt, &tan);
            curve_close(&c);
        }
        break;
    }
    default:
        msg_error_text(1, "pepe:it");
        return -1;
    }
    // A scale of 2 halves the tangent. At 1e-8 or below the scale itself is the factor, so 0 gives
    // a zero tangent and no division by zero.
    double k = scale > 1e-8 ? 1.0 / scale : scale;
    if (rev)
        k = -k;
    v3_scale(&tan, k);
    out->pt = pt;
    out->tan = tan;
    out->one[0] = out->one[1] = 1.0;
    return 0;
}

// Resumes from the segment of the previous call when same is set. With segment lengths 2, 3, 5 and
// f = 0.6, g is 6: the walk passes two segments, L0 becomes 5, and the result lies 1/5 into the
// third. A following f = 0.4 steps back one segment, to L0 = 2.
static double spl_walk_param(uint32_t off, double f, int same)
{
    spl_header h;
    if (!spl_get_header(&h, off) || h.n < 2)
        return 0;
    int32_t r[2];
    spl_node_range(&r[0], &r[1], &h);
    if (!same) {
        edp_walk.first = r[0];
        edp_walk.last = r[1] - 1;       /* the last segment of the range */
        edp_walk.T = spl_chord_len_range(&h);
        edp_walk.L0 = 0;
        edp_walk.k = edp_walk.first;
    }
    double g = f * edp_walk.T;
    double l = spl_seg_length(edp_walk.k, r, &h);
    // The slack keeps a distance lying on a joint in the segment the walk already stands on, and
    // the bound on k stops rounding from running past the last segment.
    while (edp_walk.L0 + l + 1e-8 < g && edp_walk.k < edp_walk.last) {
        edp_walk.L0 += l;
        edp_walk.k++;
        l = spl_seg_length(edp_walk.k, r, &h);
    }
    while (edp_walk.L0 - 1e-8 > g && edp_walk.k > edp_walk.first) {
        edp_walk.k--;
        l = spl_seg_length(edp_walk.k, r, &h);
        edp_walk.L0 -= l;
    }
    double t = spl_seg_start_param(edp_walk.k, r, &h);
    // A segment without length yields its start parameter, as the division would fail.
    if (l > 1e-8)
        t += spl_seg_fraction(edp_walk.k, r, &h) * (g - edp_walk.L0) / l;
    return t;
}

// s runs in the direction of ref and len is the whole length in the same measure; only their ratio
// counts, so len may differ from the entity's stored length. Reversed, s = 3 of 10 becomes 7,
// giving f = 0.7.
void edp(uint32_t ref, double s, double len, double *param_out)
{
    // Compared before the new reference is stored. The reverse bit takes part, so turning a spline
    // round starts a new walk.
    int same = ref == edp_walk.ref;
    edp_walk.ref = ref;
    uint32_t off = ref & CHAIN_OFF_MASK;
    if (ref & CHAIN_REV)
        s = len - s;
    if (len < 1e-8) {
        *param_out = 0;
        return;
    }
    double f = s / len;
    switch (ent_type_at(off)) {
    case ENT_LINE: {
        ent_line_rec l;
        ent_get(&l, off, sizeof l);
        vec3 a = v3_of(l.p0), b = v3_of(l.p1), d;
        *param_out = f * v3_len(v3_sub(&d, &a, &b));
        return;
    }
    case ENT_POINT_LIST:
        *param_out = f;
        return;
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, off, sizeof a);
        *param_out = f * a.sweep * a.r;
        return;
    }
    case ENT_SPLINE:
        *param_out = spl_walk_param(off, f, same);
        return;
    case ENT_NURBS_CURVE: {
        curve_obj c{};
        double T = 0, t = 0;
        if (curve_load_at(&c, off) == 0 && curve_open(&c) == 0) {
            // The length table is built and released within each call, unlike the spline walk; if
            // a step fails, the parameter stays 0.
            if (curve_arclen_build(&c, 0, &T) == 0)
                curve_param_at_arclen(&c, f * T, &t);
            curve_arclen_free(&c);
            curve_close(&c);
        }
        *param_out = t;
        return;
    }
    default:
        *param_out = 0;
        edp_walk.ref = 0;
        msg_error_text(1, "edp:it");
        return;
    }
}

int ent_pt_dir_at(ent_eval_rec *out, uint32_t ref, double scale, double s, double len)
{
    double t = 0;
    edp(ref, s, len, &t);
    return pepe(out, ref, scale, t);
}

void dbl_clamp(double *v, double lo, double hi)
{
    if (*v < lo)
        *v = lo;
    if (*v > hi)
        *v = hi;
}

static float cum_of(uint32_t i, uint32_t k)
{
    chain_elem16 e;
    chain_elem_get(&e, nullptr, i, k);
    return e.cum_len;
}

double chain_total_len(uint32_t i)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0 || chain_mode() != 1)
        return 0;
    return (double)cum_of(i, r->count - 1u);
}

// u is spread evenly over the elements, not over the length. With cumulative lengths 2 and 10, u =
// 0.75 is halfway through the second element, giving 6.
double chain_len_at(double u, uint32_t i)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0 || chain_mode() != 1)
        return 0;
    dbl_clamp(&u, 0.0, 1.0);
    uint32_t m = r->count;
    double x = m * u;
    uint32_t k = (uint32_t)x;
    // u = 1 would index past the end; the last element with f = 1 gives the total length instead.
    if (k >= m)
        k = m - 1;
    double f = x - k;
    double prev = k == 0 ? 0.0 : (double)cum_of(i, k - 1);
    double cur = (double)cum_of(i, k);
    return (cur - prev) * f + prev;
}

// t is measured against d, which must not be zero. Flag 1 spreads t / d evenly over the elements,
// otherwise over the length.
int chain_pt_dir_at(ent_eval_rec *out, uint32_t i, double t, double d, int flags)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0 || chain_mode() != 1)
        return 0;
    double L = (flags & 1) ? chain_len_at(t / d, i) : chain_total_len(i) / d * t;
    double prev = 0, c = 0;
    uint32_t k = 0;
    for (;; k++) {
        c = (double)cum_of(i, k);
        // A distance on a joint stays with the element ending there, and the last element takes
        // whatever lies beyond.
        if (c >= L || k + 1 >= r->count)
            break;
        prev = c;
    }
    chain_elem16 e;
    int rev = 0;
    chain_elem_get(&e, &rev, i, k);
    ent_pt_dir_at(out, e.ref | (rev ? CHAIN_REV : 0u), e.ratio, L - prev, c - prev);
    return 1;
}

double arc_elem_density(double) { return 1.75; }

// Counts the first point and each one farther than tol from its direct predecessor, so x = 0, 1,
// 1, 3 gives 3. The 16-bit point count is read from just before the points.
int32_t pl_count_long_segs(int32_t *count, uint32_t points_offset, double tol)
{
    uint16_t n;
    ent_get(&n, points_offset - 2, 2);
    if (n == 0) {
        *count = 0;
        return 0;
    }
    int32_t c = 1;
    double prev[3];
    ent_get(prev, points_offset, 24);
    for (uint32_t k = 1; k < n; k++) {
        double p[3];
        ent_get(p, points_offset + 24 * k, 24);
        vec3 a = v3_of(prev), b = v3_of(p), d;
        if (v3_len(v3_sub(&d, &a, &b)) > tol)
            c++;
        std::memcpy(prev, p, 24);
    }
    *count = c;
    return c;
}

// Pieces are segments for lists, repeated points aside, and for splines. An arc's number grows
// with its sweep: 1.5 radians gives 2.625, cut to 2, plus 1, so 3.
int32_t find_ppel(uint32_t offset)
{
    switch (ent_type_at(offset)) {
    case ENT_LINE:
        return 1;
    case ENT_POINT_LIST: {
        ent_plist_rec h;
        ent_get(&h, offset, sizeof h);
        /* an empty list has no pieces */
        if (h.n == 0)
            return 0;
        int32_t c = 0;
        pl_count_long_segs(&c, offset + sizeof h, 1e-8);
        return c - 1;
    }
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, offset, sizeof a);
        return (int32_t)(std::fabs(a.sweep) * arc_elem_density(a.r)) + 1;
    }
    case ENT_SPLINE: {
        spl_header h;
        if (!spl_get_header(&h, offset))
            return 0;
        int32_t i0, i1;
        spl_node_range(&i0, &i1, &h);
        return i1 - i0;
    }
    default:
        msg_error_text(1, "find_ppel:Ilegal type in file");
        return 0;
    }
}
