/*
** ent_eval_walk.cpp -- forgetting the spline walk of edp; apart from the
** evaluation so that the reset hook needs nothing of the entity store.
*/
#include "kernel/ent_eval.h"
#include "kernel/ent_eval_int.h"

edp_walk_state edp_walk;

void edp_reset() { edp_walk.ref = 0; }

/* A changed spline or a new design must not meet a stale walk. */
int edp_on_reset(event *)
{
    edp_walk.ref = 0;
    return 0;
}
