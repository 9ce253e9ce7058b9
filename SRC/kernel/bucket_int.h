/*
** bucket_int.h -- what the cells and the loops of the spatial hash share
** and no caller needs: the loops hand a deferring grid's elements to the
** list that waits for their cells.
*/
#pragma once
#include "kernel/bucket.h"

/* 1 when the node's element was put to wait (the grid defers its cells),
** 0 when it is to be entered now. */
int bucket_node_defer(bucket_ctx *ctx, bucket_node *node);
/* Enters the node's element into its cells, from its point to the next
** node's point; one not to be entered, or put to wait, is left. */
void bucket_node_enter(bucket_ctx *ctx, bucket_node *node);
