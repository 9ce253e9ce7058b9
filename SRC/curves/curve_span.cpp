/*
** curve_span.cpp -- the span table of a curve object and its trimmed part,
** parameter ranges, per-span queries, the descriptor, and the cumulative
** arc-length table.
*/
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/curve_find.h"
#include "curves/curve_surf.h"
#include "curves/n_util.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "framework/msg.h"

/* Message 180 names what could not be made, then the paged array's reason. */
static void curve_arclen_error()
{
    char what[80];
    msg_copy(1114, what, sizeof what);
    msg_error_text(1, msg_get(180), what, parr_error_text());
}

/* ---- building ---- */

static curve_span_ent *span_alloc(uint32_t n)
{
    // Room for at least one entry is asked for, so a count of 0 does not request an empty block.
    // The block is released with efree.
    return (curve_span_ent *)emalloc((uint32_t)(sizeof(curve_span_ent) * (n ? n : 1)));
}

/* Knot groups t_(k-1) .. t_n: a group takes every following knot within
** CURVE_SPAN_SNAP of its first knot. */
uint32_t curve_span_from_knots(curve_span_ent *out, const double *knots, uint32_t order, uint32_t n)
{
    // Each entry holds the group's first knot and the number of knots up to its end. Order 4, n =
    // 5 and knots 0 0 0 0 1 2 2 2 2 give (0, 4), (1, 5) and (2, 6).
    uint32_t m = 0;
    uint32_t i = order - 1;
    while (i <= n) {
        double first = knots[i];
        uint32_t last = i;
        // The distance is taken from the group's first knot and not from the neighbour, so a chain
        // of close knots cannot stretch a group without limit.
        while (last + 1 <= n && knots[last + 1] - first <= CURVE_SPAN_SNAP)
            last++;
        out[m].knot = first;
        out[m].index = last + 1;
        m++;
        i = last + 1;
    }
    return m;
}

static int span_build_pieces(curve_obj *obj);

int curve_span_table_build(curve_obj *obj)
{
    // A rebuild drops the old table and clears the counts first, so a kind refused below leaves an
    // empty table, which the search answers with -1, and not a stale one.
    if (obj->spans)
        efree(obj->spans);
    obj->spans = nullptr;
    obj->span_m = obj->span_f = obj->span_mt = obj->span_last = 0;
    uint32_t m = 0;
    curve_span_ent *s = nullptr;
    switch (obj->kind) {
    case CURVE_LINE:
        s = span_alloc(2);
        s[0] = {0.0, 1};
        s[1] = {obj->length, 2};
        m = 2;
        break;
    case CURVE_POINT_LIST: {
        uint32_t n = obj->npts;
        // The boundaries are the running chord lengths. Points (0, 0, 0), (3, 0, 0) and (3, 4, 0)
        // give 0, 3 and 7.
        s = span_alloc(n < 2 ? 2 : n);
        s[0] = {0.0, 1};
        m = 1;
        double cum = 0.0;
        for (uint32_t i = 1; i < n; i++) {
            vec3 a, b;
            std::memcpy(&a, db_base() + obj->entity + 10 + 24 * (size_t)(i - 1), 24);
            std::memcpy(&b, db_base() + obj->entity + 10 + 24 * (size_t)i, 24);
            cum += v3_dist(&a, &b);
            s[m++] = {cum, i + 1};
        }
        // A list of fewer than two points still gets one span, of zero length, because the
        // searches need two boundaries.
        if (m < 2)
            s[m++] = {0.0, 2};
        break;
    }
    case CURVE_ARC:
        s = span_alloc(2);
        s[0] = {0.0, 1};
        s[1] = {2.0 * M_PI, 2};
        m = 2;
        break;
    case CURVE_SPLINE: {
        uint32_t n = obj->spl.n;
        s = span_alloc(n < 2 ? 2 : n);
        for (uint32_t i = 0; i < n; i++)
            s[i] = {(double)i, i + 1};
        m = n;
        // Too few nodes for a segment: a nominal span from 0 to 1 takes the table's place.
        if (m < 2) {
            m = 0;
            s[m++] = {0.0, 1};
            s[m++] = {1.0, 2};
        }
        break;
    }
    case CURVE_NURBS_REC: {
        uint32_t k = obj->nrec.order, n = obj->nrec.count;
        // Refusing n < k here also keeps the unsigned n - k + 2 below from wrapping.
        if (k < 1 || k > NURBS_MAX_ORDER || n < k)
            return -1;
        // Counted in 64 bits, so that huge counts in a record cannot wrap round and pass as lying
        // inside the database.
        if ((uint64_t)obj->entity + 44 + 8ull * (n + k) > db_end())
            return -1;
        /* the knots may lie on any even offset: copy them out */
        double *tmp = (double *)emalloc(8 * (n + k));
        std::memcpy(tmp, db_base() + obj->entity + 44, 8 * (size_t)(n + k));
        // Knots k - 1 to n are at most n - k + 2 groups, which is the most entries the table can
        // need.
        s = span_alloc(n - k + 2);
        m = curve_span_from_knots(s, tmp, k, n);
        efree(tmp);
        break;
    }
    case CURVE_MEM_NURBS: {
        const nurbs_curve *c = obj->mem;
        if (!c || c->order < 1 || c->order > NURBS_MAX_ORDER || c->n < c->order)
            return -1;
        s = span_alloc(c->n - c->order + 2);
        m = curve_span_from_knots(s, c->knots, c->order, c->n);
        break;
    }
    // The piecewise builder installs and trims its own table, so it returns directly instead of
    // joining the common end.
    case CURVE_PIECEWISE: return span_build_pieces(obj);
    case CURVE_ON_SURF:
    case CURVE_UV_ON_SURF: return curve_surf_spans(obj);
    default: return -1;
    }
    // All the knots fell into one group: the boundary is doubled to give one empty span. The
    // allocation has room, as n >= k asks for at least two entries.
    if (m < 2) {
        s[1] = {s[0].knot, s[0].index + 1};
        m = 2;
    }
    obj->spans = s;
    obj->span_m = m;
    // Trimming reads the table through the object, so spans and span_m must be in place first.
    curve_trim_spans(obj);
    return 0;
}

/* The outer table of a piecewise view from the inner object's trimmed
** boundaries; a bridge of CURVE_BRIDGE stands at every joint whose
** multiplicity reaches the inner degree. */
static int span_build_pieces(curve_obj *obj)
{
    curve_obj *in = obj->inner;
    // The inner object must already be open, because its trimmed table is what gets mapped.
    if (!in || !(in->flags & CURVE_OPEN))
        return -1;
    uint32_t M = 0;
    curve_span_count(in, 0, &M);
    curve_desc d{};
    curve_describe(in, &d);
    int g = (int)d.degree;
    if (obj->pieces)
        efree(obj->pieces);
    // Each inner joint adds at most two pieces and one extra boundary, so both sizes cover a
    // bridge at every joint.
    curve_piece *p = (curve_piece *)emalloc((uint32_t)(sizeof(curve_piece) * (2 * M + 2)));
    curve_span_ent *s = span_alloc(2 * M + 1);
    uint32_t np = 0, m = 0;
    double b0;
    curve_span_param(in, 0, 0, &b0);
    int mult = 0;
    curve_span_mult(in, 0, 0, &mult);
    // A piece holds its outer start, its inner start and a mark that is 1 for a bridge.
    p[np++] = {b0, b0, 0};
    s[m++] = {b0, (uint32_t)(mult > 0 ? mult : 1)};
    double T = b0;
    for (uint32_t k = 1; k < M; k++) {
        double bk;
        curve_span_param(in, k, 0, &bk);
        curve_span_mult(in, k, 0, &mult);
        int mk = mult > 0 ? mult : 1;
        const curve_piece &last = p[np - 1];
        // The outer parameter runs alongside the inner one from the last piece's start. After a
        // bridge of width B at inner 1, inner 2 maps to 2 - 1 + (1 + B) = 2 + B, so the shifts add
        // up.
        T = bk - last.inner + last.outer;
        s[m] = {T, s[m - 1].index + (uint32_t)mk};
        m++;
        // The last boundary ends the curve and joins nothing, so it gets no bridge.
        if (k == M - 1)
            break;
        // During the bridge the inner parameter stands at bk while the outer one moves on by
        // CURVE_BRIDGE; the second piece then resumes from the same inner value.
        if (mult >= g && g > 0) {
            p[np++] = {T, bk, 1};
            p[np++] = {T + CURVE_BRIDGE, bk, 0};
            // The joint's knots are shared between the two ends of the bridge. With a multiplicity
            // of 3 after index 4, the entries become 6 and 8, a multiplicity of 2 on each side.
            s[m - 1].index -= 1;
            s[m] = {T + CURVE_BRIDGE, s[m - 1].index + (uint32_t)mk - 1};
            m++;
        }
    }
    double blast;
    curve_span_param(in, M ? M - 1 : 0, 0, &blast);
    // Closes the list: T still holds the outer value of the last boundary reached.
    p[np++] = {T, blast, 0};
    obj->pieces = p;
    obj->npieces = np;
    obj->spans = s;
    obj->span_m = m;
    /* the inner range mapped through the pieces: their first and last boundary */
    obj->t0 = s[0].knot;
    obj->t1 = s[m - 1].knot;
    curve_trim_spans(obj);
    return 0;
}

/* ---- trimming and search ---- */

void curve_trim_spans(curve_obj *obj)
{
    // Finds the smallest run of boundaries that covers the current range. span_f is its first
    // index in the whole table and span_mt the number of boundaries in it, so there is one span
    // fewer.
    uint32_t m = obj->span_m;
    if (m < 2 || !obj->spans)
        return;
    double r[2];
    curve_param_range(obj, r);
    uint32_t i0 = 0, i1 = 0;
    // The search has to use the whole table, as the trimmed one is only being worked out here. Its
    // result is ignored, since the index it stores is usable even when it returns -1.
    curve_find_span(obj, r[0], 1, &i0);
    curve_find_span(obj, r[1], 1, &i1);
    // A range that starts just short of a knot begins at that knot, which avoids a sliver of a
    // span.
    if (i0 < m - 2 && obj->spans[i0 + 1].knot - r[0] < CURVE_SPAN_SNAP)
        i0++;
    // Turns the span index into that of its closing boundary. With knots 0, 1, 2, 3 and the range
    // 1 to 2, i1 is 2, then 3, and the next test brings it back to 2, so span_f is 1 and span_mt
    // is 2.
    i1++;
    if (i1 > 1 && r[1] - obj->spans[i1 - 1].knot < CURVE_SPAN_SNAP)
        i1--;
    // The corrections from here on keep at least one span and stay within the table, even for an
    // empty or reversed range.
    if (i1 <= i0)
        i1 = i0 + 1;
    if (i1 > m - 1)
        i1 = m - 1;
    if (i1 <= i0)
        i0 = i1 - 1;
    obj->span_f = i0;
    obj->span_mt = i1 - i0 + 1;
}

int curve_find_span(curve_obj *obj, double t, int full, uint32_t *out)
{
    // With full unset, the index handed back counts from the start of the trimmed part and not of
    // the whole table.
    const curve_span_ent *e = obj->spans;
    uint32_t m = full ? obj->span_m : obj->span_mt;
    if (!full)
        e += obj->span_f;
    if (!e || m < 2) {
        *out = 0;
        return -1;
    }
    if (t < e[0].knot) {
        *out = 0;
        return -1;
    }
    // Here -1 does not prove that t lies outside: a parameter inside the last span, past its first
    // knot, also gets -1, with the right index.
    if (t > e[m - 2].knot) {
        *out = m - 2;       /* inside the last span or beyond it */
        return -1;
    }
    if (m == 2) {
        *out = 0;
        return 0;
    }
    /* walks and searches ask for the span of the last parameter, the next
    ** one or (a step back from a knot) the one before: those are tried
    ** before the search. The span found is
    ** the one span with e[i] <= t < e[i + 1], as the search finds it. */
    uint32_t off = full ? 0 : obj->span_f;
    // This may wrap when the last span lies before the trimmed part; the test on the next line
    // discards h in that case.
    uint32_t h = obj->span_last - off;
    if (obj->span_last >= off && h < m - 2) {
        if (e[h].knot <= t && t < e[h + 1].knot) {
            *out = h;
            return 0;
        }
        if (h + 2 < m - 1 && e[h + 1].knot <= t && t < e[h + 2].knot) {
            *out = h + 1;
            obj->span_last = h + 1 + off;
            return 0;
        }
        /* a step that crossed a knot looks back at its start */
        if (h >= 1 && e[h - 1].knot <= t && t < e[h].knot) {
            *out = h - 1;
            obj->span_last = h - 1 + off;
            return 0;
        }
    }
    // The tests above ensure e[0] <= t <= e[m - 2], so hi = mid - 1 cannot drop below 0. For knots
    // 0 to 4 and t = 2.5, mid is 1, lo becomes 2, and mid 2 fits because 2 <= 2.5 < 3.
    uint32_t lo = 0, hi = m - 2;
    while (true) {
        uint32_t mid = (lo + hi) / 2;
        if (e[mid].knot > t) {
            hi = mid - 1;
        } else if (e[mid + 1].knot > t) {
            lo = mid;
            break;
        } else {
            lo = mid + 1;
        }
        if (hi <= lo)
            break;
    }
    *out = lo;
    obj->span_last = lo + off;
    return 0;
}

// Counts boundaries and not spans: a curve with one span reports 2.
int curve_span_count(curve_obj *obj, int full, uint32_t *out)
{
    *out = full ? obj->span_m : obj->span_mt;
    return 0;
}

int curve_span_param(curve_obj *obj, uint32_t i, int full, double *out)
{
    uint32_t m = full ? obj->span_m : obj->span_mt;
    int rc = 0;
    if (m == 0) {
        *out = 0.0;
        return -1;
    }
    // An index past the end gives the last boundary together with -1, so the value can still be
    // used.
    if (i >= m) {
        i = m - 1;
        rc = -1;
    }
    uint32_t idx = full ? i : i + obj->span_f;
    double v = obj->spans[idx].knot;
    // The trimmed part shows its ends as the range and not as knots. With knots 0, 1, 2 and the
    // range 0.5 to 2, the boundaries read 0.5, 1 and 2.
    if (!full) {
        double r[2];
        curve_param_range(obj, r);
        if (v < r[0])
            v = r[0];
        if (v > r[1])
            v = r[1];
        // After the clamping the first and last boundaries may still lie inside the range, for
        // instance when trimming skipped a sliver, so they are moved out to its ends.
        if (i == 0 && r[0] < v)
            v = r[0];
        if (i == m - 1 && r[1] > v)
            v = r[1];
    }
    *out = v;
    return rc;
}

int curve_span_mult(curve_obj *obj, uint32_t i, int full, int *out)
{
    uint32_t m = full ? obj->span_m : obj->span_mt;
    int rc = 0;
    if (m == 0) {
        *out = -1;
        return -1;
    }
    if (i >= m) {
        i = m - 1;
        rc = -1;
    }
    switch (obj->kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST:
    // These kinds have no knots, so -1 is both the value and the result.
    case CURVE_ARC: *out = -1; return -1;
    case CURVE_SPLINE: *out = 2; return rc;
    default: break;
    }
    // The multiplicity is the step in the knot count from the entry before, taken in the whole
    // table even for a trimmed query. Indices 4, 5 and 6 give 4, 1 and 1.
    uint32_t idx = full ? i : i + obj->span_f;
    uint32_t prev = idx ? obj->spans[idx - 1].index : 0;
    *out = (int)(obj->spans[idx].index - prev);
    return rc;
}

int curve_span_bounds(curve_obj *obj, double t, int flags, double *a, double *b)
{
    int full = flags & 1;
    uint32_t i = 0;
    // The search result is ignored on purpose: outside the table the index names the nearest end
    // span, whose bounds are then returned.
    curve_find_span(obj, t, full, &i);
    curve_span_param(obj, i, full, a);
    curve_span_param(obj, i + 1, full, b);
    const curve_ext_block *x = obj->ext;
    // Bit 1 splits an end span where an extension meets the curve. For t before x->t0 the span
    // stops at x->t0, and past x->t1 it begins there.
    if ((flags & 2) && x) {
        uint32_t m = full ? obj->span_m : obj->span_mt;
        if (i == 0 && t < x->t0)
            *b = x->t0;
        if (i + 2 >= m && t > x->t1)
            *a = x->t1;
    }
    return 0;
}

int curve_span_length(curve_obj *obj, uint32_t i, int full, double *scale, double *h)
{
    uint32_t m = full ? obj->span_m : obj->span_mt;
    int rc = 0;
    if (m < 2) {
        *h = *scale = 0.0;
        return -1;
    }
    // Past the last span the last one is measured, and -1 reports it.
    if (i > m - 2) {
        i = m - 2;
        rc = -1;
    }
    double a, b;
    if (full) {
        /* the whole table's knots as they stand, as curve_span_param gives them */
        a = obj->spans[i].knot;
        b = obj->spans[i + 1].knot;
    } else {
        curve_span_param(obj, i, full, &a);
        curve_span_param(obj, i + 1, full, &b);
    }
    *h = b - a;
    *scale = *h;
    // h is the width between the boundaries, while scale is the length that belongs to the span's
    // own parameter. For a spline that is the size of the node's stored h, looked up by its index
    // in the whole table.
    if (obj->kind == CURVE_SPLINE) {
        uint32_t node = full ? i : i + obj->span_f;
        *scale = std::fabs(spl_node((int32_t)node, &obj->spl)->h);
    }
    if (obj->kind == CURVE_ON_SURF)
        curve_surf_span_scale(obj, full ? i : i + obj->span_f, *h, scale);
    return rc;
}

/* ---- ranges ---- */

int curve_param_range(curve_obj *obj, double out[2])
{
    // An extended curve answers with its extended ends, whatever its kind stores.
    if (obj->ext) {
        out[0] = obj->ext->e0;
        out[1] = obj->ext->e1;
        return 0;
    }
    switch (obj->kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST:
    case CURVE_ARC:
    case CURVE_PIECEWISE:
        out[0] = obj->t0;
        out[1] = obj->t1;
        return 0;
    case CURVE_SPLINE:
        out[0] = obj->spl.t0;
        out[1] = obj->spl.t1;
        return 0;
    case CURVE_NURBS_REC:
        out[0] = obj->nrec.t0;
        out[1] = obj->nrec.t1;
        return 0;
    case CURVE_MEM_NURBS:
        if (!obj->mem)
            return -1;
        out[0] = obj->mem->t0;
        out[1] = obj->mem->t1;
        return 0;
    case CURVE_ON_SURF:
    case CURVE_UV_ON_SURF: return curve_surf_range(obj, out);
    default: return -1;
    }
}

int curve_set_param_range(curve_obj *obj, double range[2])
{
    // The range of an extended curve cannot be changed here.
    if (obj->ext)
        return -1;
    switch (obj->kind) {
    case CURVE_LINE: {
        vec3 a, b;
        // A line is moved and not just marked. With t0 = 0, length 10 and the range 2 to 7, the
        // fractions are 0.2 and 0.7 and the new length is 5. A line of no length uses 0, which
        // puts both ends on p1.
        double s0 = obj->length <= 1e-8 ? 0.0 : (range[0] - obj->t0) / obj->length;
        double s1 = obj->length <= 1e-8 ? 0.0 : (range[1] - obj->t0) / obj->length;
        // Both new ends are worked out from the old ones, so neither p1 nor p2 may be replaced
        // until b is done.
        v3_lincomb(&a, &obj->p1, 1.0 - s0, &obj->p2, s0);
        v3_lincomb(&b, &obj->p1, 1.0 - s1, &obj->p2, s1);
        obj->p1 = a;
        obj->p2 = b;
        obj->length = v3_dist(&a, &b);
        obj->t0 = range[0];
        obj->t1 = range[1];
        break;
    }
    case CURVE_POINT_LIST:
    case CURVE_ARC:
        obj->t0 = range[0];
        obj->t1 = range[1];
        break;
    case CURVE_SPLINE:
        obj->spl.t0 = range[0];
        obj->spl.t1 = range[1];
        break;
    case CURVE_NURBS_REC:
        obj->nrec.t0 = range[0];
        obj->nrec.t1 = range[1];
        break;
    case CURVE_MEM_NURBS:
        if (!obj->mem)
            return -1;
        obj->mem->t0 = range[0];
        obj->mem->t1 = range[1];
        break;
    case CURVE_PIECEWISE:
        // A piecewise view keeps its range: the caller gets the present one back in its array,
        // along with -1.
        range[0] = obj->t0;
        range[1] = obj->t1;
        return -1;
    case CURVE_ON_SURF:
    case CURVE_UV_ON_SURF:
        if (curve_surf_set_range(obj, range) != 0)
            return -1;
        break;
    default: return -1;
    }
    // The cached evaluation may belong to the old shape, so its key is emptied to force a new one.
    if (obj->cache)
        obj->cache->t = CURVE_KEY_EMPTY;
    // The trimmed part follows the range, so every successful change has to pass through here.
    curve_trim_spans(obj);
    return 0;
}

int curve_natural_range(curve_obj *obj, double out[2])
{
    switch (obj->kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST:
        out[0] = 0.0;
        out[1] = obj->length;
        return 0;
    case CURVE_ARC:
        out[0] = 0.0;
        out[1] = 2.0 * M_PI;
        return 0;
    case CURVE_SPLINE:
        out[0] = 0.0;
        // Node i stands at parameter i, so five nodes run from 0 to 4. An empty spline gives 0 and
        // not -1.
        out[1] = obj->spl.n ? obj->spl.n - 1.0 : 0.0;
        return 0;
    case CURVE_NURBS_REC: {
        uint32_t k = obj->nrec.order, n = obj->nrec.count;
        if (k < 1 || n < k)
            return -1;
        // The valid part of a knot vector runs from knot k - 1 to knot n. The values are copied
        // bytewise, since the record may lie on an address unfit for a double.
        std::memcpy(&out[0], db_base() + obj->entity + 44 + 8 * (size_t)(k - 1), 8);
        std::memcpy(&out[1], db_base() + obj->entity + 44 + 8 * (size_t)n, 8);
        return 0;
    }
    case CURVE_MEM_NURBS:
        if (!obj->mem)
            return -1;
        out[0] = obj->mem->knots[obj->mem->order - 1];
        out[1] = obj->mem->knots[obj->mem->n];
        return 0;
    case CURVE_ON_SURF:
    case CURVE_UV_ON_SURF: return curve_surf_natural_range(obj, out);
    default: return -1;
    }
}

int curve_range_reset(curve_obj *obj, int flags)
{
    if (obj->ext)
        return -1;
    if (obj->kind != CURVE_SPLINE && obj->kind != CURVE_NURBS_REC &&
        obj->kind != CURVE_MEM_NURBS && obj->kind != CURVE_UV_ON_SURF)
        return -1;
    double nat[2], cur[2];
    if (curve_natural_range(obj, nat) != 0)
        return -1;
    // Bit 0 keeps the present trim where it lies inside the natural range: natural 0 to 5 with
    // current 2 to 8 gives 2 to 5. Without it the trim is dropped.
    if (flags & 1) {
        curve_param_range(obj, cur);
        nat[0] = std::fmax(nat[0], cur[0]);
        nat[1] = std::fmin(nat[1], cur[1]);
    }
    return curve_set_param_range(obj, nat);
}

int curve_clamp_param(curve_obj *obj, double *t)
{
    double r[2];
    // With no range to hold t to, t is left alone and 0 says that nothing was clamped.
    if (curve_param_range(obj, r) != 0)
        return 0;
    return curve_clamp_in(r, t);
}

int curve_clamp_to_range(double *t, double a, double b)
{
    // A parameter exactly on an end counts as clamped too, so 1 means at or past an end. If a > b,
    // the test against b wins.
    if (*t >= b) {
        *t = b;
        return 1;
    }
    if (*t <= a) {
        *t = a;
        return 1;
    }
    return 0;
}

int curve_param_step(curve_obj *obj, double d, double t, double *out)
{
    vec3 D;
    curve_eval(obj, CURVE_Q_D1, &t, &D);
    double s = v3_len(&D);
    // Where the curve hardly moves, d / s would be huge or undefined; out is then left unset.
    if (s < 1e-8)
        return -1;
    *out = t + d / s;
    return 0;
}

int curve_step_clip(curve_obj *obj, double t, double *t_new)
{
    double a, b;
    // The spans of the whole table are used, so a step is cut at real knots and not at the trim;
    // the trim follows in the last test.
    curve_span_bounds(obj, t, 1, &a, &b);
    int rc = 0;
    if (*t_new < a - curve_span_snap(a)) {
        *t_new = a - curve_span_snap(a);
        rc = 1;
    } else if (*t_new > b + curve_span_snap(b)) {
        *t_new = b + curve_span_snap(b);
        rc = 2;
    }
    // The range has the last word: 4 replaces 1 or 2 when t_new reaches an end of it.
    if (curve_clamp_param(obj, t_new))
        rc = 4;
    return rc;
}

int curve_step_cross(curve_obj *obj, double t, double t_new, double *out_in, double *out_out)
{
    double a, b;
    // Bit 0 is left out, so this looks at the trimmed spans, and bit 1 makes the joint with an
    // extension count as a crossing.
    curve_span_bounds(obj, t, 2, &a, &b);
    int rc = curve_cross_ends(a, b, t_new, out_in, out_out);
    if (!rc)
        return 0;
    // The parameter beyond the knot may already lie at or past the end of the range, which 4 tells
    // apart from an ordinary crossing.
    if (curve_clamp_param(obj, out_out))
        rc = 4;
    return rc;
}

/* The level up to order a knot reaches between the point, derivatives and
** span's parameter length of each side: -1 apart, 0 a corner, 1 tangent,
** 2 curvature continuous. Each side's span is measured by its length along
** the curve (parameter length times speed at the knot) and the gaps its
** tangent and curvature differences open over the longer of them are set
** against tol, so the rule holds alike at every size and parametrisation. */
int curve_knot_level(const vec3 P[2], const vec3 D[2], const vec3 S[2], const double h[2],
                     double tol, int order)
{
    // The tests are written as negations so that a NaN counts as a failure and not as a match.
    if (!(v3_dist(&P[0], &P[1]) <= tol))
        return -1;
    // With points that meet, an order of 0 or -1 is answered by the order itself, without looking
    // at derivatives.
    if (order < 1)
        return order;
    double l[2], L = 0.0;
    for (int j = 0; j < 2; j++) {
        l[j] = v3_len(&D[j]);
        /* a speed lost in the rounding of the points has no direction */
        double lj = l[j] * std::fabs(h[j]);
        double size = std::fabs(P[j].x) + std::fabs(P[j].y) + std::fabs(P[j].z) + tol;
        if (!(lj > 1e-12 * size) || !std::isfinite(lj))
            return 0;
        L = lj > L ? lj : L;
    }
    /* the unit tangents' gap, times both speeds */
    vec3 g{D[0].x * l[1] - D[1].x * l[0], D[0].y * l[1] - D[1].y * l[0],
           D[0].z * l[1] - D[1].z * l[0]};
    // g is the gap between the unit tangents times both speeds, so the speeds stand on the right
    // and nothing is divided. Unit tangents 0.001 apart over L = 5 open a gap of 0.005, which is
    // what tol is held against.
    if (!(v3_len(&g) * L <= tol * l[0] * l[1]))
        return 0;
    if (order < 2)
        return 1;
    /* the curvature vectors: the second derivative across the tangent over
    ** the speed squared */
    vec3 K[2];
    for (int j = 0; j < 2; j++) {
        // st is the part of S along D in units of D. Taking it away leaves what bends the curve,
        // and a mere change of speed along the tangent does not count.
        double u = 1.0 / l[j], st = v3_dot(&S[j], &D[j]) * u * u;
        double k = u * u;
        K[j] = vec3{(S[j].x - st * D[j].x) * k, (S[j].y - st * D[j].y) * k,
                    (S[j].z - st * D[j].z) * k};
    }
    // Two curves that part with a curvature difference k are about k * L * L / 2 apart after a
    // length L. A difference of 0.02 over L = 3 gives 0.09.
    if (!(0.5 * v3_dist(&K[0], &K[1]) * L * L <= tol))
        return 1;
    return 2;
}

int curve_continuity(curve_obj *obj, double ta, double tb, double tol, int order, int *out)
{
    // An order outside -1 to 2 returns 0 and leaves out unset.
    if (order < -1 || order > 2)
        return 0;
    uint32_t ia = 0, ib = 0;
    curve_find_span_fast(obj, ta, 1, &ia);
    curve_find_span_fast(obj, tb, 1, &ib);
    // Only the widths in h are used further on; s takes the scale that curve_span_length also
    // hands back.
    double s, h[2];
    curve_span_length(obj, ia, 1, &s, &h[0]);
    curve_span_length(obj, ib, 1, &s, &h[1]);
    /* each side's quantities read together: the cache keeps one parameter,
    ** and the kinds that evaluate all of them at once do so once a side */
    vec3 P[2], D[2]{}, S[2]{};
    if (order >= 1 && (obj->kind == CURVE_ON_SURF || obj->kind == CURVE_NURBS_REC ||
                       obj->kind == CURVE_MEM_NURBS)) {
        /* an iso-line of a derived surface reads all three from the
        ** surface it wraps, one evaluation a side; a NURBS curve
        ** evaluates all three at once and keeps them alike */
        curve_eval_d2(obj, ta, &P[0], &D[0], &S[0]);
        curve_eval_d2(obj, tb, &P[1], &D[1], &S[1]);
    } else {
        const double t[2] = {ta, tb};
        for (int j = 0; j < 2; j++) {
            double tj = t[j];
            curve_eval(obj, CURVE_Q_POINT, &tj, &P[j]);
            if (order >= 1)
                curve_eval(obj, CURVE_Q_D1, &tj, &D[j]);
            if (order >= 2)
                curve_eval(obj, CURVE_Q_D2, &tj, &S[j]);
        }
    }
    int level = curve_knot_level(P, D, S, h, tol, order);
    if (out)
        *out = level;
    // The result is 1 only when the level asked for is reached; out tells how far a failing joint
    // got.
    return level == order;
}

/* ---- descriptor and record access ---- */

int curve_describe(curve_obj *obj, curve_desc *out)
{
    switch (obj->kind) {
    case CURVE_LINE: *out = {2, 0, 1, 1, 2}; return 0;
    case CURVE_POINT_LIST: *out = {3, 0, 1, 1, obj->npts}; return 0;
    case CURVE_ARC: *out = {7, 0, 0, 2, 2}; return 0;
    case CURVE_SPLINE: *out = {8, 0, 1, 3, obj->spl.n}; return 0;
    // For both NURBS kinds the last number counts knots and not points. Order 4 with 5 control
    // points gives degree 3 and 9 knots.
    case CURVE_NURBS_REC:
        *out = {12, (obj->nrec.flags & NURBS_RATIONAL) ? 1u : 0u, 1,
                obj->nrec.order ? obj->nrec.order - 1 : 0, obj->nrec.order + obj->nrec.count};
        return 0;
    case CURVE_MEM_NURBS:
        if (!obj->mem)
            return -1;
        *out = {CURVE_MEM_NURBS, (obj->mem->flags & NURBS_RATIONAL) ? 1u : 0u, 1,
                obj->mem->order ? obj->mem->order - 1 : 0, obj->mem->order + obj->mem->n};
        return 0;
    case CURVE_PIECEWISE:
        if (!obj->inner)
            return -1;
        // A piecewise view describes itself as the curve it wraps, since the bridges change
        // neither its degree nor its form.
        return curve_describe(obj->inner, out);
    case CURVE_ON_SURF:
    case CURVE_UV_ON_SURF: return curve_surf_describe(obj, out);
    default: return -1;
    }
}

int curve_is_closed(curve_obj *obj, double tol)
{
    // The ends are those of the current range, so a closed curve that has been trimmed no longer
    // counts as closed.
    double r[2];
    if (curve_param_range(obj, r) != 0)
        return 0;
    vec3 a, b;
    curve_eval(obj, CURVE_Q_POINT, &r[0], &a);
    curve_eval(obj, CURVE_Q_POINT, &r[1], &b);
    return v3_dist(&a, &b) < tol;
}

int curve_nurbs_knots(curve_obj *obj, uint32_t *offset, uint32_t *count)
{
    if (obj->kind != CURVE_NURBS_REC)
        return -1;
    *offset = obj->entity + 44;
    *count = obj->nrec.order + obj->nrec.count;
    return 0;
}

int curve_nurbs_cp(curve_obj *obj, uint32_t i, vec3 *out)
{
    if (obj->kind == CURVE_NURBS_REC) {
        if (i >= obj->nrec.count)
            return -1;
        // The control points follow the knots. With order 4 and 5 points they start 44 + 72 = 116
        // bytes into the entity, and point 2 lies at 164.
        uint32_t off = obj->entity + 44 + 8 * (obj->nrec.order + obj->nrec.count) + 24 * i;
        std::memcpy(out, db_base() + off, 24);
        return 0;
    }
    if (obj->kind == CURVE_MEM_NURBS && obj->mem && i < obj->mem->n) {
        // The stored coordinates are returned without dividing by the weight, so homogeneous
        // points come back still multiplied.
        const nurbs_cp &p = obj->mem->cps[i];
        *out = vec3{p.x, p.y, p.z};
        return 0;
    }
    return -1;
}

int curve_nurbs_count(curve_obj *obj, uint32_t *n)
{
    if (obj->kind == CURVE_NURBS_REC) {
        *n = obj->nrec.count;
        return 0;
    }
    if (obj->kind == CURVE_MEM_NURBS && obj->mem) {
        *n = obj->mem->n;
        return 0;
    }
    return -1;
}

/* Lines and point lists are parametrised by length already, arcs by angle;
** none of them is read as a spline. */
int curve_param_at_length(curve_obj *obj, double L, double *t)
{
    switch (obj->kind) {
    case CURVE_SPLINE: return spl_param_at_length_first(&obj->spl, L, t);
    case CURVE_LINE:
    case CURVE_POINT_LIST:
    case CURVE_NURBS_REC:
    case CURVE_MEM_NURBS:
    case CURVE_UV_ON_SURF: *t = L; return 0;
    case CURVE_ARC:
        // The angle is length over radius: a length of 3 on radius 2 gives 1.5 radians. A radius
        // near zero has no such angle.
        if (obj->arc.r < 1e-8)
            return -1;
        *t = L / obj->arc.r;
        return 0;
    default: return -1;
    }
}

/* ---- arc length ---- */

static double *arclen_at_index(curve_obj *obj, uint32_t j)
{
    return (double *)parr_elem(&obj->arclen, j);
}

int curve_seg_arclen(curve_obj *obj, double a, double b, double, double *out)
{
    // Five-point Gauss written as mirrored pairs. The middle point is evaluated twice, once as tp
    // and once as tm, so its weight here is half the usual one.
    static const double x[3] = {0.0, 0.53846931010568, 0.90617984593866};
    static const double w[3] = {0.28444444444444, 0.47862867049937, 0.23692688505618};
    double c = 0.5 * (a + b), r = 0.5 * (b - a);
    double sum = 0.0;
    for (int i = 0; i < 3; i++) {
        double tp = c + x[i] * r, tm = c - x[i] * r;
        vec3 D;
        curve_eval(obj, CURVE_Q_D1, &tp, &D);
        sum += w[i] * v3_len(&D);
        curve_eval(obj, CURVE_Q_D1, &tm, &D);
        sum += w[i] * v3_len(&D);
    }
    *out = r * sum;
    return 0;
}

int curve_arclen_build(curve_obj *obj, uint32_t n, double *total)
{
    // An existing table is not replaced; it has to be freed before another can be built, for
    // instance after the range has changed.
    if (obj->flags & CURVE_ARCLEN)
        return -1;
    if (n == 0)
        n = 1;
    uint32_t mt = obj->span_mt;
    if (mt < 2)
        return -1;
    // Each span gives n pieces, and one more entry holds the zero at the start. Three boundaries
    // with n = 4 make 2 * 4 + 1 = 9 entries.
    uint32_t entries = (mt - 1) * n + 1;
    double *p = nullptr;
    if (parr_create(&obj->arclen, entries, 512, sizeof(double), PARR_ELEMS, 0) == 0)
        p = arclen_at_index(obj, 0);
    if (!p) {
        curve_arclen_error();
        if (obj->arclen.base)
            parr_free(&obj->arclen);
        // Clearing the array after a failure leaves no stale base pointer for the next attempt to
        // trip over.
        std::memset(&obj->arclen, 0, sizeof obj->arclen);
        return -1;
    }
    *p = 0.0;
    double run = 0.0;
    uint32_t j = 1;
    for (uint32_t i = 0; i + 1 < mt; i++) {
        double a, b;
        curve_span_param(obj, i, 0, &a);
        curve_span_param(obj, i + 1, 0, &b);
        double h = (b - a) / n;
        for (uint32_t k = 0; k < n; k++) {
            double x0 = a + k * h;
            // The last piece ends on b itself, so rounding in a + k * h leaves no gap before the
            // next span.
            double x1 = k + 1 == n ? b : a + (k + 1) * h;
            double seg;
            curve_seg_arclen(obj, x0, x1, h, &seg);
            run += seg;
            double *e = arclen_at_index(obj, j++);
            // A failure halfway frees everything; CURVE_ARCLEN is not yet set, so the object
            // simply has no table.
            if (!e) {
                curve_arclen_error();
                parr_free(&obj->arclen);
                std::memset(&obj->arclen, 0, sizeof obj->arclen);
                return -1;
            }
            *e = run;
        }
    }
    obj->arclen_n = entries;
    obj->arclen_k = n;
    // Set last, since the lookups take this flag as proof that the table and its counts are
    // complete.
    obj->flags |= CURVE_ARCLEN;
    if (total)
        *total = run;
    return 0;
}

int curve_arclen_free(curve_obj *obj)
{
    // Calling this without a table does no harm and counts as success.
    if (!(obj->flags & CURVE_ARCLEN))
        return 0;
    parr_free(&obj->arclen);
    std::memset(&obj->arclen, 0, sizeof obj->arclen);
    obj->arclen_n = 0;
    obj->flags &= ~(uint32_t)CURVE_ARCLEN;
    return 0;
}

int curve_arclen_param(curve_obj *obj, uint32_t j, int full, double *t)
{
    uint32_t n = obj->arclen_k ? obj->arclen_k : 1;
    // Entry j lies in span j / n. With n = 4, entry 6 is in span 1, two quarters of the way along.
    // The last entry falls on the closing boundary, where j % n is 0 and no further span is
    // needed.
    uint32_t i = j / n;
    double a;
    if (curve_span_param(obj, i, full, &a) != 0) {
        *t = a;
        return -1;
    }
    if (j % n == 0) {
        *t = a;
        return 0;
    }
    double b;
    curve_span_param(obj, i + 1, full, &b);
    *t = a + (b - a) * (double)(j % n) / n;
    return 0;
}

int curve_arclen_at(curve_obj *obj, double t, double *s)
{
    if (!(obj->flags & CURVE_ARCLEN))
        return -1;
    uint32_t n = obj->arclen_k;
    double a, b;
    curve_span_bounds(obj, t, 0, &a, &b);
    uint32_t i = 0;
    // The bounds came without an index, so the span is looked up again from its own start a.
    curve_find_span(obj, a, 0, &i);
    double h = (b - a) / n;
    uint32_t j = 0;
    double x = a;
    // Stops at the first step whose start is within h of t. With a = 0, h = 0.25 and t = 0.6, x
    // goes 0, 0.25, 0.5 and j ends at 2. The limit on j keeps it inside the span.
    while (j + 1 < n && std::fabs(x - t) > h) {
        j++;
        x = a + j * h;
    }
    uint32_t e = n * i + j;
    double lo = *arclen_at_index(obj, e);
    // At the final entry there is no next one to read, and an empty span would divide by zero, so
    // the stored length is returned as it is.
    if (e + 1 >= obj->arclen_n || h == 0.0) {
        *s = lo;
        return 0;
    }
    double hi = *arclen_at_index(obj, e + 1);
    *s = lo + (hi - lo) * (t - x) / h;
    return 0;
}

int curve_param_at_arclen(curve_obj *obj, double s, double *t)
{
    if (!(obj->flags & CURVE_ARCLEN))
        return -1;
    uint32_t N = obj->arclen_n;
    uint32_t lo = 0, hi = N - 1;
    // Halves the table until lo and hi are neighbours. A length outside the table ends in the
    // first or last interval and is then extended in a straight line from there.
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (s > *arclen_at_index(obj, mid))
            lo = mid;
        else
            hi = mid;
    }
    double tl = *arclen_at_index(obj, lo);
    uint32_t j = lo + 1 < N ? lo + 1 : lo;
    // Entries that add almost no length are passed over, so that the division below has a real
    // difference to work with.
    while (*arclen_at_index(obj, j) - tl <= 1e-8 && j < N - 1)
        j++;
    double tj = *arclen_at_index(obj, j);
    double plo, pj;
    curve_arclen_param(obj, lo, 0, &plo);
    curve_arclen_param(obj, j, 0, &pj);
    // Nothing but standstill up to the end: the parameter at lo is the answer. Otherwise t is
    // shared out evenly, so for entries 2 and 5 the length 3 lies a third of the way between their
    // parameters.
    if (tj - tl < 1e-8)
        *t = plo;
    else
        *t = plo + (s - tl) / (tj - tl) * (pj - plo);
    return 0;
}
