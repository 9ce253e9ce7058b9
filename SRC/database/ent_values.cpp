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
*/
#include <cmath>
#include <cstring>

#include "curves/nurbs_rec.h"
#include "curves/spl.h"
#include "database/ent.h"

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

bool in_range(double v) { return ent_value_ok(v) != 0; }

/* n doubles from p. */
bool all_in_range(const uint8_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++)
        if (!in_range(f64_at(p + 8 * i)))
            return false;
    return true;
}

/* n knots from p, finite and not decreasing. */
bool knots_ok(const uint8_t *p, uint64_t n)
{
    double last = -ENT_VALUE_MAX;
    for (uint64_t i = 0; i < n; i++) {
        double k = f64_at(p + 8 * i);
        if (!in_range(k) || k < last)
            return false;
        last = k;
    }
    return true;
}

bool weights_ok(const uint8_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) {
        double w = f64_at(p + 8 * i);
        if (!in_range(w) || w <= 0)
            return false;
    }
    return true;
}

bool spline_ok(const uint8_t *d)
{
    uint32_t n = u16_at(d);
    double t0 = f64_at(d + 4), t1 = f64_at(d + 20);
    /* the range is in node indices: segment i runs from i to i + 1 */
    double hi = n > 1 ? (double)(n - 1) : 0.0;
    if (!in_range(t0) || !in_range(t1) || t0 < -1 || t1 < -1 || t0 > hi + 1 || t1 > hi + 1)
        return false;
    return all_in_range(d + SPL_HEADER_SIZE, 7ull * n);
}

bool ncurve_ok(const uint8_t *d)
{
    uint64_t k = u16_at(d), n = u16_at(d + 2);
    const uint8_t *knots = d + NREC_CURVE_HDR;
    return in_range(f64_at(d + 4)) && in_range(f64_at(d + 12)) && knots_ok(knots, n + k) &&
           all_in_range(knots + 8 * (n + k), 3 * n) && weights_ok(knots + 8 * (n + k + 3 * n), n);
}

bool nsurf_ok(const uint8_t *d)
{
    uint64_t ku = u16_at(d), kv = u16_at(d + 2), nu = u16_at(d + 4), nv = u16_at(d + 6);
    const uint8_t *p = d + NREC_SURF_HDR;
    if (!knots_ok(p, ku + nu))
        return false;
    p += 8 * (ku + nu);
    if (!knots_ok(p, kv + nv))
        return false;
    p += 8 * (kv + nv);
    return all_in_range(p, 3 * nu * nv) && weights_ok(p + 24 * nu * nv, nu * nv);
}

bool gsurf_ok(const uint8_t *d)
{
    uint64_t nodes = (uint64_t)u16_at(d) * u16_at(d + 2);
    for (uint32_t at : {8u, 16u, 40u, 48u})
        if (!in_range(f64_at(d + at)))
            return false;
    return all_in_range(d + 80, 14 * nodes);
}

bool view_ok(const uint8_t *d)
{
    /* rotation, depth and translation; then the projection, centre, offsets
       and zoom in single precision */
    if (!all_in_range(d + 36, 13))
        return false;
    for (uint32_t at = 140; at < 232; at += 4)
        if (at != 224 && !in_range(f32_at(d + at)))
            return false;
    return true;
}

bool arc_ok(const uint8_t *d)
{
    if (!all_in_range(d, 11))
        return false;
    double sweep = f64_at(d + 72), r = f64_at(d + 80);
    return r >= 0 && std::fabs(sweep) <= 2 * M_PI * (1 + 1e-9);
}

}  // namespace

int ent_value_ok(double v) { return std::isfinite(v) && std::fabs(v) <= ENT_VALUE_MAX; }

int ent_values_ok(const uint8_t *rec)
{
    const uint8_t *d = rec + ENT_HDR;
    switch (rec[0]) {
    case ENT_POINT: return all_in_range(d, 3);
    case ENT_LINE:
    case ENT_POINT_VECTOR: return all_in_range(d, 6);
    case ENT_POINT_LIST: return all_in_range(d + 2, 3ull * u16_at(d));
    case ENT_POINT_GRID: return all_in_range(d + 4, 3ull * u16_at(d) * u16_at(d + 2));
    case ENT_GRID_SURF: return gsurf_ok(d);
    case ENT_ARC: return arc_ok(d);
    case ENT_SPLINE: return spline_ok(d);
    case ENT_VIEW: return view_ok(d);
    case ENT_NURBS_CURVE: return ncurve_ok(d);
    case ENT_NURBS_SURF: return nsurf_ok(d);
    default: return 1;
    }
}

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
