/*
** lvl.h -- levels: names, hidden and locked states, the current level.
** Every entity lies on one of 256 levels; hidden levels have no display
** records, locked levels cannot be picked.
*/
#pragma once
#include <cstdint>

/* Per level: LVL_NAMED, LVL_HIDDEN, LVL_LOCKED and pending marks. */
extern uint8_t level_flags[256];

enum LVL_FLAG : uint8_t {
    LVL_NAMED = 1,
    LVL_HIDDEN = 2,
    LVL_LOCKED = 4,
    LVL_NAME_MARK = 32,     /* pending change of LVL_NAMED */
    LVL_LOCK_MARK = 64,     /* pending change of LVL_LOCKED */
    LVL_HIDE_MARK = 128,    /* pending change of LVL_HIDDEN */
};

/* The chain of level-name records: offsets of its first and last record,
** 0 when no level is named. */
uint32_t lvl_chain_first();
uint32_t lvl_chain_last();

/* The type-6 loader of the display builder; the next record's offset. */
uint32_t lvl_name_rec_load(uint32_t offset, int chain);
/* A new design: no named level, every level's flags 0. */
void     lvl_clear_all();

/* Names a level (a type-6 record, the first 33 characters of name); 0 when
** it is named already, 1 when named now. */
int      lvl_name_add(int level, const char *name);
int      lvl_delete_cmd();         /* the level deletion list */
