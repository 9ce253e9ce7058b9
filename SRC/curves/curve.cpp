/*
** curve.cpp -- the curve object: opening, closing, the cached evaluation
** with its offset and extension, and the evaluators of every kind.
*/
#include "curves/curve.h"

#include <cmath>
#include <cstring>

#include "curves/curve_find.h"
#include "curves/curve_surf.h"
#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "framework/mem.h"

/* Per quantity 0..3: bit 0 composite (always through the offset code),
** bit 1 the same for the base and the offset curve. */
static const uint8_t curve_code[4] = {0, 3, 0, 0};

// The evaluators here share one contract: curve_eval first calls the evaluator with
// CURVE_Q_PREPARE and a null out whenever the cache key changes, and that call must set key_flags.
// Requests for a point or derivative follow and may rely on the prepared state. They return 0 on
// success and -1 for a code they don't serve.
static int curve_eval_line(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_polyline(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_arc(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_spline(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_nurbs_rec(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_nurbs(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_pieces(curve_obj *obj, int flags, double *t, vec3 *out);

// The result is kept in obj->eval for as long as the curve is open. A kind without an entry gives
// null, which makes curve_open fail before it has changed the object.
static curve_eval_fn curve_evaluator(uint32_t kind)
{
    switch (kind) {
    case CURVE_LINE: return curve_eval_line;
    case CURVE_POINT_LIST: return curve_eval_polyline;
    case CURVE_ARC: return curve_eval_arc;
    case CURVE_SPLINE: return curve_eval_spline;
    case CURVE_NURBS_REC: return curve_eval_nurbs_rec;
    case CURVE_MEM_NURBS: return curve_eval_nurbs;
    case CURVE_PIECEWISE: return curve_eval_pieces;
    case CURVE_ON_SURF: return curve_eval_iso;
    case CURVE_UV_ON_SURF: return curve_eval_uv_on_surf;
    default: return nullptr;    /* surface kinds come with the surface object */
    }
}

// Only the validity marks are wiped; the stored values, the key and the span hint stay. The caller
// has to set the new key itself, or old values would be marked valid again under the wrong
// parameter.
static void curve_cache_clear(curve_cache *c)
{
    std::memset(c->valid, 0, sizeof c->valid);
    std::memset(c->kvalid, 0, sizeof c->kvalid);
}

// Opening an open curve returns 0 and leaves it alone. Otherwise offset, extension and close
// callbacks are all reset here, so they have to be set after this call. A failure leaves
// CURVE_OPEN unset.
int curve_open(curve_obj *obj)
{
    if (obj->flags & CURVE_OPEN)
        return 0;
    curve_eval_fn fn = curve_evaluator(obj->kind);
    if (!fn)
        return -1;
    obj->eval = fn;
    // The surface is opened before anything is allocated, so a failure here has no buffers to give
    // back.
    if (obj->kind == CURVE_ON_SURF && surf_open(&obj->iso_surf) != 0)
        return -1;
    if (obj->kind == CURVE_SPLINE) {
        obj->spos = (spl_pos *)emalloc(sizeof(spl_pos));
        std::memset(obj->spos, 0, sizeof *obj->spos);
    }
    obj->cache = (curve_cache *)emalloc(sizeof(curve_cache));
    std::memset(obj->cache, 0, sizeof *obj->cache);
    // The zeroed cache would otherwise hold the key t = 0, and the first evaluation at 0 would be
    // taken for a repeat and skip its preparation.
    obj->cache->t = CURVE_KEY_EMPTY;
    std::memset(&obj->arclen, 0, sizeof obj->arclen);
    obj->arclen_n = 0;
    obj->ext = nullptr;
    obj->smp_use = 0;
    obj->smp_count = 0;
    obj->smp_params = nullptr;
    obj->smp_pts = nullptr;
    obj->smp_table = nullptr;
    obj->smp_mode = CURVE_SAMPLE_NONE;
    obj->flags = 0;
    obj->smp_angle = 0.17453292519943295;
    obj->spans = nullptr;
    obj->span_poly = nullptr;
    obj->span_poly_n = 0;
    // Only a piecewise curve starts without pieces; for other kinds the field keeps what the
    // caller put there.
    obj->pieces = obj->kind == CURVE_PIECEWISE ? nullptr : obj->pieces;
    // The table is built last, once the fields above have defined values. If it fails, the cache,
    // the spline position and the surface opened above are released again, in this function,
    // because curve_close refuses an object without CURVE_OPEN.
    if (curve_span_table_build(obj) != 0) {
        efree(obj->cache);
        obj->cache = nullptr;
        if (obj->spos)
            efree(obj->spos);
        obj->spos = nullptr;
        if (obj->kind == CURVE_ON_SURF)
            surf_close(&obj->iso_surf);
        return -1;
    }
    obj->flags |= CURVE_OPEN;
    for (curve_close_fn &f : obj->close_cb)
        f = nullptr;
    return 0;
}

static void curve_free_ptr(void **p)
{
    if (*p)
        efree(*p);
    *p = nullptr;
}

// Returns -1 for a curve that isn't open, so a second close frees nothing twice. Pointers are set
// to null as their buffers go, and curve_eval then refuses the object because its cache is null.
int curve_close(curve_obj *obj)
{
    if (!(obj->flags & CURVE_OPEN))
        return -1;
    obj->flags &= ~(uint32_t)CURVE_OPEN;
    if (obj->kind == CURVE_MEM_NURBS && obj->mem)
        nurbs_curve_free(obj->mem);
    if (obj->kind == CURVE_ON_SURF)
        surf_close(&obj->iso_surf);
    curve_free_ptr((void **)&obj->cache);
    curve_free_ptr((void **)&obj->spos);
    curve_arclen_free(obj);
    curve_free_ptr((void **)&obj->smp_params);
    curve_free_ptr((void **)&obj->smp_pts);
    obj->smp_count = 0;
    obj->smp_mode = CURVE_SAMPLE_NONE;
    curve_free_ptr((void **)&obj->ext);
    curve_free_ptr((void **)&obj->spans);
    curve_free_ptr((void **)&obj->span_poly);
    obj->span_poly_n = 0;
    if (obj->kind == CURVE_PIECEWISE)
        curve_free_ptr((void **)&obj->pieces);
    curve_free_ptr((void **)&obj->smp_table);
    obj->smp_use = 0;
    // The callbacks run after the buffers are gone: they can use the object's own fields but can't
    // evaluate the curve any more. Empty slots are passed over.
    for (curve_close_fn f : obj->close_cb)
        if (f)
            f(obj);
    return 0;
}

// Frees the NURBS structure held by an in-memory curve. Clearing obj->mem makes a repeated call do
// nothing, and other kinds are left as they are.
int curve_free_owned_nurbs(curve_obj *obj)
{
    if (obj->kind == CURVE_MEM_NURBS && obj->mem) {
        efree(obj->mem);
        obj->mem = nullptr;
    }
    return 0;
}

uint32_t curve_entity(curve_obj *obj) { return obj->entity; }

/* ---- cached evaluation ---- */

static int curve_eval_offset(curve_obj *obj, int flags, double *t, vec3 *out);
static int curve_eval_extension(curve_obj *obj, int flags, double t, vec3 *out);

// The cache holds one parameter at a time, and each quantity is evaluated on first demand. A hit
// returns the stored status along with the value, so a failed evaluation stays failed until the
// key changes.
int curve_eval(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q > 3 || !obj->cache)
        return -1;      /* unused codes and a closed object touch nothing */
    curve_cache *c = obj->cache;
    uint8_t code = curve_code[q];
    curve_ext_block *x = obj->ext;
    // The ends themselves count as inside: t equal to t0 or t1 still goes to the curve's own
    // evaluator, and only values strictly outside use the extension.
    int beyond = x && (*t < x->t0 || *t > x->t1);
    // Both t and the side must match, since at a span boundary the derivatives from the left and
    // right can differ. key_flags holds CURVE_Q_LEFT only where curve_prepare really stepped back
    // to the left-hand span.
    if (!(*t == c->t && ((c->key_flags ^ (uint32_t)flags) & CURVE_Q_LEFT) == 0)) {
        curve_cache_clear(c);
        c->t = *t;
        // An extension is computed from its stored end terms and needs no span, so preparation is
        // skipped; key_flags must then be set here instead.
        if (!beyond)
            obj->eval(obj, (flags & CURVE_Q_LEFT) | CURVE_Q_PREPARE, t, nullptr);
        else
            c->key_flags = 0;
    }
    // Base and offset results have separate slots and validity bits (1 and 2), so both can live
    // under one key. Code bit 1 sends a quantity that is the same for both curves to the base
    // slot, whichever was asked for.
    int use_off = (obj->flags & CURVE_OFFSET) && !(flags & CURVE_Q_BASE) && !(code & 2);
    uint8_t bit = use_off ? 2 : 1;
    vec3 *slot = use_off ? &c->off[q] : &c->base[q];
    if (c->valid[q] & bit) {
        *out = *slot;
        return c->status[q][use_off];
    }
    int rc;
    if (use_off || (code & 1))
        rc = curve_eval_offset(obj, flags, t, out);
    else if (!beyond)
        rc = obj->eval(obj, flags, t, out);
    else
        rc = curve_eval_extension(obj, flags, *t, out);
    c = obj->cache;
    // The mark is set whatever rc says, so asking again for a failed quantity under the same key
    // costs no second evaluation.
    c->valid[q] |= bit;
    c->status[q][use_off] = (int8_t)rc;
    *slot = *out;
    return rc;
}

// Builds offset quantities from base ones by calling back into curve_eval with CURVE_Q_BASE, which
// also leaves the base values in the cache for later requests.
static int curve_eval_offset(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    int left = flags & CURVE_Q_LEFT;
    switch (q) {
    case CURVE_Q_POINT: {
        vec3 P, N;
        curve_eval(obj, CURVE_Q_BASE | left | CURVE_Q_POINT, t, &P);
        int rc = curve_eval(obj, left | CURVE_Q_OFFSET_DIR, t, &N);
        v3_add_scaled(out, &P, &N, obj->off_d);
        return rc;      /* a degenerate direction fails the offset point too */
    }
    case CURVE_Q_OFFSET_DIR: {
        vec3 D;
        // This must ask for the base derivative. The offset derivative needs the curvature, and
        // the curvature needs this direction, so without CURVE_Q_BASE the calls would never end.
        curve_eval(obj, CURVE_Q_BASE | left | CURVE_Q_D1, t, &D);
        v3_cross(out, &D, &obj->off_axis);
        // The cross product vanishes when the tangent is zero or runs along the offset axis. No
        // direction exists then, and out is left short and not scaled to unit length.
        if (v3_len(out) < 1e-8)
            return -1;
        v3_unit(out);
        return 0;
    }
    case CURVE_Q_D1:
    case CURVE_Q_D2: {
        int rc = curve_eval(obj, CURVE_Q_BASE | left | q, t, out);
        double k = curve_curvature(obj, CURVE_Q_BASE | left, *t);
        // The speed of an offset curve is the base speed times 1 + d*k. With off_d = 2 and k = 0.5
        // the factor is 2; with k = -0.5 it is 0 and the derivative vanishes. For a nearly
        // straight curve the factor is taken as 1.
        if (std::fabs(k) > 1e-8)
            v3_scale(out, 1.0 + obj->off_d * k);
        return rc;
    }
    default: return 0;
    }
}

// A distance of 1e-8 or less in size turns the offset off. A null axis keeps the one set before.
int curve_set_offset(curve_obj *obj, double d, const vec3 *axis)
{
    obj->flags &= ~(uint32_t)CURVE_OFFSET;
    if (std::fabs(d) > 1e-8) {
        obj->off_d = d;
        obj->flags |= CURVE_OFFSET;
        // Offset values cached for the earlier distance carry the same key, so the key is emptied
        // to force them to be computed anew.
        if (obj->cache)
            obj->cache->t = CURVE_KEY_EMPTY;
    }
    if (axis)
        obj->off_axis = *axis;
    return 0;
}

// Returns a signed curvature, cached beside the values of curve_eval under the same key. Non-zero
// quantity bits in flags select index 1, which works on derivatives passed through v3_reject with
// the offset axis; zero selects index 0, which takes them as they are. A closed curve gives 0.
double curve_curvature(curve_obj *obj, int flags, double t)
{
    curve_cache *c = obj->cache;
    if (!c)
        return 0.0;
    int idx = flags & 15 ? 1 : 0;
    int left = flags & CURVE_Q_LEFT;
    // Curvatures of another parameter or side are dropped here, but the key isn't moved: the
    // evaluations below do that when they prepare the new parameter.
    if (t != c->t || ((c->key_flags ^ (uint32_t)flags) & CURVE_Q_LEFT)) {
        c->kvalid[0] = c->kvalid[1] = 0;
    }
    int use_off = (obj->flags & CURVE_OFFSET) && !(flags & CURVE_Q_BASE);
    uint8_t bit = use_off ? 2 : 1;
    if (c->kvalid[idx] & bit)
        return use_off ? c->koff[idx] : c->kbase[idx];
    double k;
    if (!use_off) {
        double tt = t;
        vec3 D, D2, N;
        curve_eval(obj, CURVE_Q_BASE | left | CURVE_Q_D1, &tt, &D);
        curve_eval(obj, CURVE_Q_BASE | left | CURVE_Q_D2, &tt, &D2);
        curve_eval(obj, left | CURVE_Q_OFFSET_DIR, &tt, &N);
        if (idx == 1) {
            v3_reject(&D, &obj->off_axis);
            v3_reject(&D2, &obj->off_axis);
        }
        // The formula is |D x D2| / |D|^3, with d2 * sqrt(d2) as the cube. If |D| = 2 and D2 is at
        // right angles with length 4, k is 8 / 8 = 1. A vanishing D gives 1e8 rather than a
        // division by zero.
        double d2 = v3_len2(&D);
        if (d2 < 1e-16)
            k = 1e8;
        else
            k = v3_cross_len(&D, &D2) / (d2 * std::sqrt(d2));
        // The cross length has no sign, so the side is taken from the offset direction: a curve
        // bending towards N gets a negative k. The factor 1 + d*k then shrinks when the offset
        // goes to the inside of the bend.
        if (v3_dot(&D2, &N) > 0)
            k = -k;
    } else {
        // idx is passed on as the quantity bits, so the base curvature is of the same index. With
        // kb = 0.5 and off_d = 2 the result is 0.5 / 2 = 0.25: a radius of 2 grows to 4. Where the
        // denominator vanishes, CURVE_KEY_EMPTY is returned as a marker.
        double kb = curve_curvature(obj, idx | left | CURVE_Q_BASE, t);
        double den = 1.0 + obj->off_d * kb;
        k = std::fabs(den) < 1e-8 ? CURVE_KEY_EMPTY : kb / den;
    }
    c = obj->cache;
    /* the evaluations above may have moved the key: value and key agree */
    if (t != c->t || ((c->key_flags ^ (uint32_t)flags) & CURVE_Q_LEFT))
        return k;
    c->kvalid[idx] |= bit;
    (use_off ? c->koff : c->kbase)[idx] = k;
    return k;
}

/* ---- extension beyond the ends ---- */

int curve_set_extension(curve_obj *obj, double dt0, double dt1, int level)
{
    // A level of 0 or less takes the extension away, and fails if there is none. The key is
    // emptied because values beyond the ends may still be cached.
    if (level <= 0) {
        if (!obj->ext)
            return -1;
        efree(obj->ext);
        obj->ext = nullptr;
        if (obj->cache)
            obj->cache->t = CURVE_KEY_EMPTY;
        curve_trim_spans(obj);
        return 0;
    }
    double r[2];
    if (curve_param_range(obj, r) != 0)
        return -1;
    /* the terms come from the curve itself, not from an older extension */
    curve_ext_block *old = obj->ext;
    // With ext null, curve_eval treats no parameter as beyond the ends, and the emptied key keeps
    // it from answering with values of the old extension. The old block itself is reused.
    obj->ext = nullptr;
    curve_ext_block *x = old ? old : (curve_ext_block *)emalloc(sizeof(curve_ext_block));
    if (obj->cache)
        obj->cache->t = CURVE_KEY_EMPTY;
    x->t0 = r[0];
    x->t1 = r[1];
    x->e0 = r[0] - dt0;
    x->e1 = r[1] + dt1;
    x->level = (uint32_t)(level > 3 ? 3 : level);
    for (int e = 0; e < 2; e++) {
        double t = r[e];
        // At the upper end the derivatives are taken from the left, from the span that really ends
        // there.
        int side = e ? CURVE_Q_LEFT : 0;
        curve_eval(obj, side | CURVE_Q_POINT, &t, &x->c[e][0]);
        curve_eval(obj, side | CURVE_Q_D1, &t, &x->c[e][1]);
        curve_eval(obj, side | CURVE_Q_D2, &t, &x->c[e][2]);
        // Halving the second derivative makes the three terms the coefficients of c0 + c1*dt +
        // c2*dt^2, which is how curve_eval_extension sums them.
        v3_scale(&x->c[e][2], 0.5);
    }
    obj->ext = x;
    // The terms were just evaluated at the ends and left a key behind; it is emptied again now
    // that the extension is in force.
    if (obj->cache)
        obj->cache->t = CURVE_KEY_EMPTY;
    curve_trim_spans(obj);
    return 0;
}

// Turns lengths into parameter steps by dividing by the speed at each end: a length of 6 at speed
// 3 gives a step of 2. This is exact only while the speed stays the same. An end with almost no
// speed isn't extended.
int curve_extend_by_length(curve_obj *obj, double d0, double d1, int level)
{
    double r[2];
    if (curve_param_range(obj, r) != 0)
        return -1;
    vec3 D;
    double dt[2] = {0.0, 0.0};
    double d[2] = {d0, d1};
    for (int e = 0; e < 2; e++) {
        double t = r[e];
        curve_eval(obj, (e ? CURVE_Q_LEFT : 0) | CURVE_Q_D1, &t, &D);
        double s = v3_len(&D);
        dt[e] = s < 1e-8 ? 0.0 : d[e] / s;
    }
    return curve_set_extension(obj, dt[0], dt[1], level);
}

// Sums the end terms at a distance dt from the nearer end, negative at the start and positive at
// the finish. Beyond e0 or e1 the parameter is held at that limit, so the point stays put there. A
// parameter strictly between t0 and t1 is refused.
static int curve_eval_extension(curve_obj *obj, int flags, double t, vec3 *out)
{
    const curve_ext_block *x = obj->ext;
    int e;
    double dt;
    if (t <= x->t0) {
        if (t < x->e0)
            t = x->e0;
        dt = t - x->t0;
        e = 0;
    } else {
        if (t < x->t1)
            return -1;
        if (t > x->e1)
            t = x->e1;
        dt = t - x->t1;
        e = 1;
    }
    // Only terms up to the second order are stored, so level 3 is evaluated like level 2.
    uint32_t L = x->level > 2 ? 2 : x->level;
    const vec3 *c = x->c[e];
    switch (flags & 15) {
    case CURVE_Q_POINT:
        *out = c[L];
        // Horner's scheme, from the highest term down. With terms 1, 2, 3 and dt = 0.5: 3 * 0.5 +
        // 2 = 3.5, then 3.5 * 0.5 + 1 = 2.75.
        for (int k = (int)L - 1; k >= 0; k--) {
            v3_scale(out, dt);
            v3_add(out, out, &c[k]);
        }
        return 0;
    case CURVE_Q_D1:
        // The stored term is half the second derivative, hence the factor 2 here and in the case
        // below. At level 1 the tangent is constant and the second derivative zero.
        if (L >= 2) {
            *out = c[2];
            v3_scale(out, 2.0 * dt);
            v3_add(out, out, &c[1]);
        } else {
            *out = c[1];
        }
        return 0;
    case CURVE_Q_D2:
        if (L >= 2) {
            *out = c[2];
            v3_scale(out, 2.0);
        } else {
            *out = vec3{0, 0, 0};
        }
        return 0;
    default: return -1;
    }
}

/* ---- evaluators ---- */

/* Span preparation shared by the span-based kinds: the span of t in the
** whole table, the left-hand span at a boundary when asked for. */
/* inline: every evaluation on a new parameter keys the cache with it */
[[gnu::always_inline]] static inline uint32_t curve_prepare(curve_obj *obj, int flags, double t)
{
    uint32_t i = 0;
    curve_find_span_fast(obj, t, 1, &i);
    curve_cache *c = obj->cache;
    c->key_flags = 0;
    // Stepping back needs a span before this one and t exactly on the knot. Elsewhere both sides
    // agree, and the key is marked as right-hand.
    if ((flags & CURVE_Q_LEFT) && i >= 1 && obj->spans[i].knot == t) {
        i--;
        c->key_flags = CURVE_Q_LEFT;
    }
    c->hint = obj->spans[i].index - 1;
    return i;
}

static int curve_eval_line(curve_obj *obj, int flags, double *t, vec3 *out)
{
    switch (flags & 15) {
    case CURVE_Q_PREPARE: obj->cache->key_flags = 0; return 0;
    case CURVE_Q_POINT: {
        // The parameter advances by length, starting at t0, which is why the first derivative is a
        // unit vector. A line of almost no length gives p1 for every t.
        double s = obj->length <= 1e-8 ? 0.0 : (*t - obj->t0) / obj->length;
        v3_lincomb(out, &obj->p1, 1.0 - s, &obj->p2, s);
        return 0;
    }
    case CURVE_Q_D1:
        v3_sub(out, &obj->p1, &obj->p2);
        v3_unit(out);
        return 0;
    case CURVE_Q_D2: *out = vec3{0, 0, 0}; return 0;
    default: return -1;
    }
}

static void curve_plist_pt(const curve_obj *obj, uint32_t i, vec3 *out)
{
    // An index past the end gives the last point. Points lie 24 bytes apart from byte 10 of the
    // record, so point 2 starts at byte 58; memcpy reads them without requiring alignment.
    if (i >= obj->npts)
        i = obj->npts ? obj->npts - 1 : 0;
    std::memcpy(out, db_base() + obj->entity + 10 + 24 * (size_t)i, sizeof *out);
}

static int curve_eval_polyline(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        curve_prepare(obj, flags, *t);
        return 0;
    }
    // Handled apart because npts - 2 below is unsigned and would wrap. A single point is returned
    // for every t with zero derivatives; an empty list gives zeros.
    if (obj->npts < 2) {
        if (q == CURVE_Q_POINT && obj->npts == 1) {
            curve_plist_pt(obj, 0, out);
            return 0;
        }
        *out = vec3{0, 0, 0};
        return q == CURVE_Q_POINT || q == CURVE_Q_D1 || q == CURVE_Q_D2 ? 0 : -1;
    }
    uint32_t i = 0;
    curve_find_span(obj, *t, 1, &i);
    // The last point starts no segment, so a parameter there is served by the segment that ends in
    // it.
    if (i > obj->npts - 2)
        i = obj->npts - 2;
    vec3 a, b;
    curve_plist_pt(obj, i, &a);
    curve_plist_pt(obj, i + 1, &b);
    switch (q) {
    case CURVE_Q_POINT: {
        double len = v3_dist(&a, &b);
        double s = len <= 1e-8 ? 0.0 : (*t - obj->spans[i].knot) / len;
        v3_lincomb(out, &a, 1.0 - s, &b, s);
        return 0;
    }
    case CURVE_Q_D1:
        // At a vertex the left-hand tangent belongs to the segment that arrives there, from point
        // i - 1 to point i.
        if ((flags & CURVE_Q_LEFT) && i >= 1 && *t == obj->spans[i].knot) {
            vec3 p;
            curve_plist_pt(obj, i - 1, &p);
            v3_sub(out, &p, &a);
        } else {
            v3_sub(out, &a, &b);
        }
        v3_unit(out);
        return 0;
    case CURVE_Q_D2: *out = vec3{0, 0, 0}; return 0;
    default: return -1;
    }
}

static int curve_eval_arc(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        obj->cache->key_flags = 0;
        return 0;
    }
    const arc_rec &a = obj->arc;
    vec3 v, r;
    v3_cross(&v, &a.n, &a.s);
    // r runs from the centre to the point: at t = 0 it is a.r * a.s, a quarter turn later a.r * v.
    // The first derivative is that vector crossed with the normal, the second is its negative.
    v3_lincomb(&r, &a.s, a.r * std::cos(*t), &v, a.r * std::sin(*t));
    switch (q) {
    case CURVE_Q_POINT: v3_add(out, &a.c, &r); return 0;
    case CURVE_Q_D1: v3_cross(out, &a.n, &r); return 0;
    case CURVE_Q_D2: *out = r; v3_scale(out, -1.0); return 0;
    default: return -1;
    }
}

static int curve_eval_spline(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        uint32_t i = curve_prepare(obj, flags, *t);
        // Replaces the hint set by curve_prepare, which is one lower. Each span is one unit of t
        // long: at t = 2 a left-hand request gives segment 1 with s = 1, a right-hand one segment
        // 2 with s = 0.
        obj->cache->hint = obj->spans[i].index;
        obj->spos->t = *t;
        obj->spos->s = *t - (double)i;
        obj->spos->seg = (int32_t)i;
        return 0;
    }
    switch (q) {
    case CURVE_Q_POINT: spl_seg_point(out, &obj->spl, obj->spos); return 0;
    case CURVE_Q_D1: spl_seg_deriv1(out, &obj->spl, obj->spos); return 0;
    case CURVE_Q_D2: spl_seg_deriv2(out, &obj->spl, obj->spos); return 0;
    default: return -1;
    }
}

/* Point and both derivatives of one NURBS evaluation into the base set. */
static int curve_nurbs_fill(curve_obj *obj, int q, const vec3 r[3], int rc, vec3 *out)
{
    curve_cache *c = obj->cache;
    const int qs[3] = {CURVE_Q_POINT, CURVE_Q_D1, CURVE_Q_D2};
    for (int k = 0; k < 3; k++) {
        c->base[qs[k]] = r[k];
        c->valid[qs[k]] |= 1;
        c->status[qs[k]][0] = (int8_t)rc;
    }
    *out = r[q == CURVE_Q_POINT ? 0 : q == CURVE_Q_D1 ? 1 : 2];
    return rc;
}

/* A stored record's point and both derivatives at t in the cached span,
** their weight sums kept in the cache. */
static inline int curve_rec_eval3(curve_obj *obj, double t, vec3 r[3])
{
    // The array has room for at least three entries, since a point and two derivatives are asked
    // for even if the highest order were lower.
    nurbs_cp d[NURBS_MAX_ORDER > 3 ? NURBS_MAX_ORDER : 3];
    int rc = nurbs_rec_curve_eval(db_store(), obj->entity, t, (int)obj->cache->hint, 2, d);
    for (int k = 0; k < 3; k++) {
        r[k] = vec3{d[k].x, d[k].y, d[k].z};
        obj->cache->w[k] = d[k].w;
    }
    return rc;
}

static int curve_eval_nurbs_rec(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        curve_prepare(obj, flags, *t);
        return 0;
    }
    if (q != CURVE_Q_POINT && q != CURVE_Q_D1 && q != CURVE_Q_D2)
        return -1;
    vec3 r[3];
    int rc = curve_rec_eval3(obj, *t, r);
    return curve_nurbs_fill(obj, q, r, rc, out);
}

// Gives right-hand values and reports no status. Each shortcut falls through to three curve_eval
// calls when it doesn't apply.
void curve_eval_d2(curve_obj *obj, double t, vec3 *P, vec3 *D1, vec3 *D2)
{
    /* the three quantities of the cached parameter copied at once */
    if (curve_cached_d2(obj, t, P, D1, D2))
        return;
    /* A NURBS curve evaluates all three at once: on a new parameter the
    ** cache is keyed and filled here as curve_eval would key and fill it. */
    curve_cache *m = obj->cache;
    // The shortcut stores base values only, so a curve with an offset or extension can't use it. A
    // cache already keyed to t from the right is left to curve_eval, which can reuse what it
    // holds.
    if (m && !obj->ext && !(obj->flags & CURVE_OFFSET) && !(m->t == t && !(m->key_flags & CURVE_Q_LEFT)) &&
        ((obj->kind == CURVE_NURBS_REC && obj->eval == curve_eval_nurbs_rec) ||
         (obj->kind == CURVE_MEM_NURBS && obj->eval == curve_eval_nurbs))) {
        curve_cache_clear(m);
        m->t = t;
        curve_prepare(obj, 0, t);
        vec3 r[3];
        int rc = obj->kind == CURVE_NURBS_REC ? curve_rec_eval3(obj, t, r)
                                              : nurbs_curve_eval_core(obj->mem, t, (int)m->hint, 2, r);
        curve_nurbs_fill(obj, CURVE_Q_POINT, r, rc, P);
        *D1 = r[1];
        *D2 = r[2];
        return;
    }
    if (obj->kind == CURVE_ON_SURF && curve_iso_d2(obj, t, P, D1, D2))
        return;
    curve_eval(obj, CURVE_Q_POINT, &t, P);
    curve_eval(obj, CURVE_Q_D1, &t, D1);
    curve_eval(obj, CURVE_Q_D2, &t, D2);
}

int curve_eval_point(curve_obj *obj, double t, vec3 *out)
{
    /* A stored NURBS record gives the same point whether its derivatives
    ** are asked for or not: samples that need the point alone skip them
    ** and leave the cache as it is. */
    int rc;
    if (obj->kind == CURVE_ON_SURF && curve_iso_point(obj, t, out, &rc))
        return rc;
    // If the cache already holds this parameter from the right, curve_eval may have the point
    // ready. The direct way also needs a span table and, as it reads base data, neither offset nor
    // extension.
    if (obj->kind != CURVE_NURBS_REC || !obj->cache || obj->ext || (obj->flags & CURVE_OFFSET) ||
        !obj->spans || obj->span_m < 2 || (obj->cache->t == t && obj->cache->key_flags == 0))
        return curve_eval(obj, CURVE_Q_POINT, &t, out);
    uint32_t i = 0;
    curve_find_span_fast(obj, t, 1, &i);
    nurbs_cp d[NURBS_MAX_ORDER];
    rc = nurbs_rec_curve_eval(db_store(), obj->entity, t, (int)obj->spans[i].index - 1, 0, d);
    *out = vec3{d[0].x, d[0].y, d[0].z};
    return rc;
}

static int curve_eval_nurbs(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        curve_prepare(obj, flags, *t);
        return 0;
    }
    if (q != CURVE_Q_POINT && q != CURVE_Q_D1 && q != CURVE_Q_D2)
        return -1;
    vec3 r[3];
    int rc = nurbs_curve_eval_core(obj->mem, *t, (int)obj->cache->hint, 2, r);
    return curve_nurbs_fill(obj, q, r, rc, out);
}

/* The piece holding outer parameter t. */
static uint32_t curve_piece_find(const curve_obj *obj, double t)
{
    uint32_t m = obj->npieces;
    if (m < 2 || t < obj->pieces[0].outer)
        return 0;
    if (t >= obj->pieces[m - 2].outer)
        return m - 2;
    uint32_t lo = 0, hi = m - 2;
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (obj->pieces[mid].outer <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

static int curve_eval_pieces(curve_obj *obj, int flags, double *t, vec3 *out)
{
    int q = flags & 15;
    if (q == CURVE_Q_PREPARE) {
        curve_prepare(obj, flags, *t);
        return 0;
    }
    if (q != CURVE_Q_POINT && q != CURVE_Q_D1 && q != CURVE_Q_D2)
        return -1;
    /* a left-hand request at a piece start belongs to the piece before it */
    uint32_t i = curve_piece_find(obj, *t);
    if ((obj->cache->key_flags & CURVE_Q_LEFT) && i > 0 && obj->pieces[i].outer == *t)
        i--;
    const curve_piece &p = obj->pieces[i];
    int bridge = p.flags & 1;
    // A bridge holds the inner curve at one parameter, so its point stands still while t advances
    // and its derivatives are zero. Otherwise the piece is shifted: with outer 3 and inner 10, t =
    // 3.5 becomes 10.5.
    double s = bridge ? p.inner : *t - p.outer + p.inner;
    int left = (obj->cache->key_flags & CURVE_Q_LEFT) && !bridge ? CURVE_Q_LEFT : 0;
    vec3 r[3];
    int rc = curve_eval(obj->inner, left | CURVE_Q_POINT, &s, &r[0]);
    if (bridge) {
        r[1] = r[2] = vec3{0, 0, 0};
    } else {
        // The inner curve has its own cache and must be open. Its statuses are combined, so one
        // failed quantity marks all three as failed.
        rc |= curve_eval(obj->inner, left | CURVE_Q_D1, &s, &r[1]);
        rc |= curve_eval(obj->inner, left | CURVE_Q_D2, &s, &r[2]);
    }
    return curve_nurbs_fill(obj, q, r, rc ? -1 : 0, out);
}
