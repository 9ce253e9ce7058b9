/*
** cand.h -- the construction candidate ring.
** Constructions with several solutions show one at a time; the ring holds
** their number and the one shown, for the whole system.
*/
#pragma once
#include <cstdint>

extern int32_t cand_count;   /* candidates of the current construction, 0 none */
extern int32_t cand_index;   /* the one shown */

/* A candidate test that never objects. */
int cand_none();
/* Takes back the cand_shown newest entities; forget also ends the ring. */
int cand_clear(int forget);
/* Shows the next candidate the builder accepts (nonzero), stepping
** cand_index round the ring; message 207 after a full turn. */
int cand_next(int (*build)());
