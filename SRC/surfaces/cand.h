/*
** cand.h -- the construction candidate ring.
** Constructions with several solutions show one at a time; the ring holds
** their number and the one shown, for the whole system.
*/
#pragma once
#include <cstdint>

extern int32_t cand_count;   /* candidates of the current construction, 0 none */
extern int32_t cand_index;   /* the one shown */
