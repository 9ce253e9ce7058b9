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
void     dim_style_first_set(uint32_t offset);
void     dim_style_last_set(uint32_t offset);
void     dim_style_chain_clear();
int      dim_style_exists(int number);        /* the number is chained */
void     dim_style_pick_fill(uint32_t offset, int index, void *arg);
void     dim_attr_reset(int flag);
int      dim_style_select(int number);         /* -1 when there is no such style */
/* Type-17 display builder; the offset past the record. */
uint32_t dl_build_drafting(uint32_t offset, int build, uint32_t first);
