/*
** conic_rec.h -- a conic given by its implicit equation and two points on
** it, as CADL files give one, turned into an order-3 NURBS curve: brought
** to its canonical frame, classified, and its arc between the points built
** from rational quadratic pieces.
*/
#pragma once
#include <cstdint>

#include "exchange/conic.h"
#include "kernel/mx.h"

/* A x² + B xy + C y² + D x + E y + F = 0 at depth z, from (x0, y0) to
** (x1, y1). */
struct conic_rec {
    double A, B, C, D, E, F;
    double z;
    double x0, y0, x1, y1;
};
static_assert(sizeof(conic_rec) == 88);

/* The curve of a canonical conic in its own frame. */
struct conic_curve {
    uint32_t count;                         /* control points */
    conic_pt pts[CONIC_MAX_POINTS];
    double   knots[CONIC_MAX_KNOTS];
    double   t0, t1;
    int      rational;
};

/* Rotated and translated to canonical form; placement maps the canonical
** frame back. 0. */
int conic_canonical(conic_rec *out, xform *placement, const conic_rec *in);
/* The arc of a canonical conic (B = 0) as control points and knots; -1
** when the conic has no such arc (imaginary, degenerate, or not one the
** parametrisations take). */
int conic_curve_build(const conic_rec *c, conic_curve *out);
/* Stored as a type-12 entity in the current colour and level, every
** control point mapped by placement (null: none); its offset, -1 when it
** fails (nothing stored). */
int conic_to_nurbs(const conic_rec *c, const xform *placement);
