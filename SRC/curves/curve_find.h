/*
** curve_find.h -- curve_find_span with its common answer inline, for the
** evaluation and stepping paths that ask for a span on every step: t in
** the span found last. The same answer as curve_find_span, which is asked
** for anything else.
*/
#pragma once
#include "curves/curve.h"

/* Knots closer than this are one span boundary; a step across one stops
** this far before it and restarts this far beyond it. */
constexpr double CURVE_SPAN_SNAP = 2e-10;

static inline int curve_find_span_fast(curve_obj *obj, double t, int full, uint32_t *out)
{
    uint32_t m = full ? obj->span_m : obj->span_mt;
    uint32_t off = full ? 0 : obj->span_f;
    uint32_t h = obj->span_last - off;
    if (obj->spans && m > 2 && obj->span_last >= off && h < m - 2) {
        const curve_span_ent *e = obj->spans + off;
        if (!(t < e[0].knot) && !(t > e[m - 2].knot) && e[h].knot <= t && t < e[h + 1].knot) {
            *out = h;
            return 0;
        }
    }
    return curve_find_span(obj, t, full, out);
}
