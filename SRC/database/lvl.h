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
void     lvl_chain_set(uint32_t first, uint32_t last);

/* The type-6 loader of the display builder; the next record's offset. */
uint32_t lvl_name_rec_load(uint32_t offset, int chain);
/* A new design: no named level, every level's flags 0. */
void     lvl_clear_all();

/* ---- the Levels command group and the lists ---- */
int  lvl_menu();                 /* main-menu item: loops until back or escape */
int  lvl_name_cmd();
/* 1 when a name record was made, 0 when the level is already named,
** -1 for a level outside 0..255. */
int  lvl_name_add(int level, const char *name);
int  lvl_pick_current();
int  lvl_list_cmd();
int  lvl_move_cmd();
int  lvl_delete_cmd();

/* Pending changes of a list: applied in one pass, or reverted; the marks
** are cleared when the list closes. */
void lvl_apply_changes();
void lvl_marks_revert();
void lvl_marks_clear();
/* Range form: set mode acts on levels whose bit is set, clear mode on those
** whose bit is clear; each level acted on has bit and mark toggled. 0, or
** -1 when cancelled. */
int  lvl_range_form(int prompt, uint8_t bit, uint8_t mark, int set);
/* The same on the named levels of [lo, hi] without a form. */
void lvl_range_toggle(int lo, int hi, uint8_t bit, uint8_t mark, int set);
void lvl_delete_marked();
/* Writes the level's hidden and locked bits into its name record; -1 when
** the level has no record. */
int  lvl_name_rec_sync(int level);
/* The name record of a level, 0 when none. */
uint32_t lvl_name_rec(int level);
