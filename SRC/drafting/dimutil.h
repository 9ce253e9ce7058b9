/*
** dimutil.h -- dimensions, their text and styles.
*/
#pragma once
#include <cstdint>

void dim_form_defaults();

/* The chain of drafting styles: offsets of its first and last record (0
** when none), and the fill callback of the style pick list, which gives the
** entry of index in the table arg the record's offset and style number. */
uint32_t dim_style_first();
uint32_t dim_style_last();
void     dim_style_pick_fill(uint32_t offset, int index, void *arg);
