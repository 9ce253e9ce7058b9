/*
** arc_spl.h -- an arc as a Hermite spline.
** Transformations that do not keep circles circular (non-uniform scales of
** imports, transforms and ellipses) work on a spline copy of the arc.
*/
#pragma once
#include <cstdint>

/* A type-8 record after the store end with the colour and level of the arc
** at arc_offset, its nodes following the arc (from its end to its start
** when reverse is set); the new record's offset, 0 when the record is no
** arc or the store has no room. The arc itself is left as it is. */
uint32_t arc_to_spline(uint32_t arc_offset, int reverse);
