/*
** cand.h -- the construction candidate ring.
** Constructions with several solutions show one at a time; the ring holds
** their number and the one shown, for the whole system.
*/
#pragma once
#include <cstdint>

extern int32_t cand_count;   /* candidates of the current construction, 0 none */
extern int32_t cand_index;   /* the one shown */
/* Preview entities at the store end that a clear takes back first, before
** the cand_shown ones. */
extern int32_t cand_tail_count;
/* Nonzero: the cand_shown preview entities are deleted by the handles their
** change records hold (the entities may not be the newest ones). */
extern int32_t cand_delete_flag;

/* A candidate test that never objects. */
int cand_none();
/* Takes back the cand_tail_count newest entities, then the cand_shown
** preview entities (by handle with cand_delete_flag), and puts back what
** the preview changed; forget also ends the ring. */
int cand_clear(int forget);
/* Shows the next candidate the builder accepts (nonzero), stepping
** cand_index round the ring; message 207 after a full turn. */
int cand_next(int (*build)());
