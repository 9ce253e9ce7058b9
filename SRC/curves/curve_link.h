/*
** curve_link.h -- moving a curve's surface links to the record that
** replaces it: the trailer is copied behind the new record and every word
** that named the old curve (its surfaces' attribute words, the next words
** of their boundary chains, its group's slots) names the new one.
*/
#pragma once
#include <cstdint>

struct nurbs_curve;

/* The new record must be the last in the store, with no trailer yet; curve,
** when given, is the NURBS form it was stored from (its size is checked).
** 0; also 0 when the old curve has no trailer; -1 when the trailer cannot
** follow the new record or the store is full. */
[[nodiscard]] int curve_link_transfer(uint32_t old_entity, uint32_t new_entity, const nurbs_curve *curve);
