/*
** db_v.h -- the design database: the entity store, its extent and counters.
*/
#pragma once
#include <cstdint>

uint32_t db_end();              /* the store end: records lie below it */
uint32_t db_rec_count();        /* records the design holds */
