/*
** units.h -- the inch/metric switch.
** One global switch: changing it scales the shared tolerance block by 25.4
** (and, when asked, every length setting that lives outside it), so that
** tolerances keep their meaning in the new unit.
*/
#pragma once

constexpr double UNITS_MM_PER_INCH = 25.4;

/* A module that keeps lengths of its own (outside the forms and the
** tolerance block) has them converted by a switch with rescaling: fn gets
** the factor, 25.4 or its reciprocal. */
void units_follow_add(void (*fn)(double factor));

void units_set_metric(int rescale);
void units_set_inch(int rescale);
int  units_is_metric();
