/*
** ent_values.cpp -- the numbers inside stored records, checked before a
** record read from a file (a design, a merge, an autosave image, a tool
** shape) reaches the geometry code: a NaN there ends in a floating-point
** fault or an integer cast of no defined value far from the file.
**
** Invariants:
**  1. Only fields whose layout is fixed per type are read; the record's
**     size is known good (ent_size_in gave it).
**  2. Every coordinate, parameter and length is finite and at most
**     ENT_VALUE_MAX in magnitude; knots do not decrease, weights are
**     positive, an arc's radius is not negative and its sweep at most a
**     turn, a spline's range lies within its nodes.
**  3. The design's reader and the store's add and change apply these same
**     rules, so a design that saves opens whole.
*/
#include <cmath>
#include <cstring>

#include "curves/nurbs_rec.h"
#include "curves/spl.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/evt.h"
#include "framework/msg.h"

namespace {

double f64_at(const uint8_t *p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

float f32_at(const uint8_t *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t u16_at(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

/* The first fault found is kept with the value that shows it. */
struct checker {
    ent_fault *out;
    bool fail(int kind, double v)
    {
        if (out) {
            out->kind = kind;
            out->value = v;
        }
        return false;
    }
    bool value(double v)
    {
        if (ent_value_ok(v))
            return true;
        return fail(std::isfinite(v) ? ENT_FAULT_RANGE : ENT_FAULT_NAN, v);
    }
    /* n doubles from p */
    bool values(const uint8_t *p, uint64_t n)
    {
        for (uint64_t i = 0; i < n; i++)
            if (!value(f64_at(p + 8 * i)))
                return false;
        return true;
    }
    /* n knots from p, finite and not decreasing */
    bool knots(const uint8_t *p, uint64_t n)
    {
        double last = -ENT_VALUE_MAX;
        for (uint64_t i = 0; i < n; i++) {
            double k = f64_at(p + 8 * i);
            if (!value(k))
                return false;
            if (k < last)
                return fail(ENT_FAULT_KNOTS, k);
            last = k;
        }
        return true;
    }
    bool weights(const uint8_t *p, uint64_t n)
    {
        for (uint64_t i = 0; i < n; i++) {
            double w = f64_at(p + 8 * i);
            if (!value(w))
                return false;
            if (w <= 0)
                return fail(ENT_FAULT_WEIGHT, w);
        }
        return true;
    }

    bool spline(const uint8_t *d)
    {
        uint32_t n = u16_at(d);
        double t0 = f64_at(d + 4), t1 = f64_at(d + 20);
        /* the range is in node indices: segment i runs from i to i + 1 */
        double hi = n > 1 ? (double)(n - 1) : 0.0;
        if (!value(t0) || !value(t1))
            return false;
        for (double t : {t0, t1})
            if (t < -1 || t > hi + 1)
                return fail(ENT_FAULT_RANGE_PARAM, t);
        return values(d + SPL_HEADER_SIZE, 7ull * n);
    }

    bool ncurve(const uint8_t *d)
    {
        uint64_t k = u16_at(d), n = u16_at(d + 2);
        const uint8_t *kn = d + NREC_CURVE_HDR;
        return value(f64_at(d + 4)) && value(f64_at(d + 12)) && knots(kn, n + k) &&
               values(kn + 8 * (n + k), 3 * n) && weights(kn + 8 * (n + k + 3 * n), n);
    }

    bool nsurf(const uint8_t *d)
    {
        uint64_t ku = u16_at(d), kv = u16_at(d + 2), nu = u16_at(d + 4), nv = u16_at(d + 6);
        const uint8_t *p = d + NREC_SURF_HDR;
        if (!knots(p, ku + nu))
            return false;
        p += 8 * (ku + nu);
        if (!knots(p, kv + nv))
            return false;
        p += 8 * (kv + nv);
        return values(p, 3 * nu * nv) && weights(p + 24 * nu * nv, nu * nv);
    }

    bool gsurf(const uint8_t *d)
    {
        uint64_t nodes = (uint64_t)u16_at(d) * u16_at(d + 2);
        for (uint32_t at : {8u, 16u, 40u, 48u})
            if (!value(f64_at(d + at)))
                return false;
        return values(d + 80, 14 * nodes);
    }

    bool view(const uint8_t *d)
    {
        /* rotation, depth and translation; then the projection, centre,
           offsets and zoom in single precision */
        if (!values(d + 36, 13))
            return false;
        for (uint32_t at = 140; at < 232; at += 4)
            if (at != 224 && !value(f32_at(d + at)))
                return false;
        return true;
    }

    bool arc(const uint8_t *d)
    {
        if (!values(d, 11))
            return false;
        double sweep = f64_at(d + 72), r = f64_at(d + 80);
        if (r < 0)
            return fail(ENT_FAULT_RADIUS, r);
        if (std::fabs(sweep) > 2 * M_PI * (1 + 1e-9))
            return fail(ENT_FAULT_SWEEP, sweep);
        return true;
    }

    bool record(const uint8_t *rec)
    {
        const uint8_t *d = rec + ENT_HDR;
        switch (rec[0]) {
        case ENT_POINT: return values(d, 3);
        case ENT_LINE:
        case ENT_POINT_VECTOR: return values(d, 6);
        case ENT_POINT_LIST: return values(d + 2, 3ull * u16_at(d));
        case ENT_POINT_GRID: return values(d + 4, 3ull * u16_at(d) * u16_at(d + 2));
        case ENT_GRID_SURF: return gsurf(d);
        case ENT_ARC: return arc(d);
        case ENT_SPLINE: return spline(d);
        case ENT_VIEW: return view(d);
        case ENT_NURBS_CURVE: return ncurve(d);
        case ENT_NURBS_SURF: return nsurf(d);
        default: return true;
        }
    }
};

}  // namespace

int ent_value_ok(double v) { return std::isfinite(v) && std::fabs(v) <= ENT_VALUE_MAX; }

int ent_values_check(const uint8_t *rec, ent_fault *fault)
{
    if (fault)
        *fault = ent_fault{};
    checker c{fault};
    return c.record(rec) ? 0 : -1;
}

int ent_values_ok(const uint8_t *rec) { return ent_values_check(rec, nullptr) == 0; }

uint32_t ent_values_next_bad(const uint8_t *base, uint32_t offset, uint32_t end)
{
    while (offset < end) {
        uint32_t size = ent_size_in(base, offset, end);
        if (size == 0)
            return end;
        if (!(base[offset + 1] & ENT_DELETED) && !ent_values_ok(base + offset))
            return offset;
        offset += size;
    }
    return end;
}

namespace {

enum : int {
    MSG_NOT_STORED = 4620,
    MSG_NOT_CHANGED = 4621,
    MSG_WHY_FIRST = 4622,       /* by ENT_FAULT_KIND, from ENT_FAULT_NAN */
    MSG_TYPE_BASE = 4640,       /* + record type: its name */
};

void ent_fault_tell(uint8_t type, const ent_fault &f, int kind)
{
    char what[40], why[96];
    msg_format_n(what, sizeof what, type >= 1 && type <= ENT_BLOB ? MSG_TYPE_BASE + type : MSG_TYPE_BASE);
    double v = f.kind == ENT_FAULT_SWEEP ? f.value * 180 / M_PI : f.value;
    msg_format_n(why, sizeof why, MSG_WHY_FIRST + f.kind - ENT_FAULT_NAN, v);
    msg_error(0, kind == ENT_STORE_CHANGED ? MSG_NOT_CHANGED : MSG_NOT_STORED, what, why);
}

/* An importer guards its own lines and tells each refused one with its line:
** from its first guard until the command ends, the store's refusals of new
** records are counted for it instead of told one by one. */
int store_quiet;
int store_refused;
int store_hooked;

int store_quiet_end(event *)
{
    store_quiet = 0;
    store_refused = 0;
    hook_remove_mask(3, store_quiet_end);
    store_hooked = 0;
    return 0;
}

}  // namespace

static void store_hook()
{
    if (!store_hooked) {
        hook_add_mask(3, store_quiet_end);
        store_hooked = 1;
    }
}

int ent_store_refused_take()
{
    int n = store_refused;
    store_refused = 0;
    store_quiet = 1;
    store_hook();
    return n;
}

void ent_store_quiet_reset() { store_quiet_end(nullptr); }

int ent_values_tell(const uint8_t *record, int kind)
{
    ent_fault f;
    if (ent_values_check(record, &f) == 0)
        return 0;
    ent_fault_tell(record[0], f, kind);
    return -1;
}

int ent_store_refuse(uint32_t from, uint32_t to, int kind)
{
    const uint8_t *base = db_base();
    /* bytes that do not read as records ending at `to` (a trailer) are
    ** not judged as records */
    uint32_t off = from;
    while (off < to) {
        uint32_t size = ent_size_in(base, off, to);
        if (size == 0)
            return 0;
        off += size;
    }
    for (off = from; off < to; off += ent_size_in(base, off, to)) {
        if (base[off + 1] & ENT_DELETED)
            continue;
        if (ent_values_check(base + off, nullptr) == 0)
            continue;
        if (kind == ENT_STORE_NEW) {
            store_refused++;
            store_hook();
            if (store_quiet)
                return -1;
        }
        ent_values_tell(base + off, kind);
        return -1;
    }
    return 0;
}

int ent_store_replace(uint32_t offset, const uint8_t *before, uint32_t size)
{
    /* a record the change left as it was is no change to refuse */
    if (offset + size <= db_end() && std::memcmp(db_base() + offset, before, size) == 0)
        return 0;
    if (ent_store_refuse(offset, offset + ent_size_at(offset, db_end()), ENT_STORE_CHANGED) == 0)
        return 0;
    ent_put(offset, before, size);
    return -1;
}
