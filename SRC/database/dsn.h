/*
** dsn.h -- the design database, design files and autosave.
** A design file is the 94-byte header and the live records in the store's
** layout: level names, stored views and drafting styles first in their chain
** order, then every other live record in store order, with the offsets
** stored inside records translated to the file's positions. Loading reads
** the body behind the store end, checks it and only then makes it the design.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "database/db_v.h"
#include "database/dl.h"

struct event;
struct plat_afile;

int  sel_init();
int  lvl_menu();

/* ---- the 32 KB write buffer ----
** Shared with the tool-motion file. Open it on a whole-or-nothing output
** (or a C stream), write through dsn_write, finish with the flush of the
** same kind. A failed write shows error 591 (the kind that returns to the
** main menu) and gives -1; the output is then marked failed, so a later
** commit refuses it. */
int dsn_wbuf_open(plat_afile *out);
int dsn_wbuf_open_fp(FILE *out);
int dsn_write(const void *buf, size_t n);
int dsn_wbuf_flush(plat_afile *out);            /* the rest, then the block is free */
int dsn_wbuf_flush_fp(FILE *out);
/* n bytes from an input descriptor (stream) through the block to the
** output; a short read shows error 193 and gives -1. */
int dsn_rbuf_read(int in, plat_afile *out, uint64_t n);
int dsn_rbuf_read_fp(FILE *in, FILE *out, uint64_t n);
/* Raw writes past the block (flush it first). */
int dsn_write_fd(plat_afile *out, const void *buf, size_t n);
int dsn_write_fp(FILE *out, const void *buf, size_t n);

/* ---- design files ---- */
int  dsn_read(const char *name, int report, int merge);   /* 0 or -1 */
/* Records the last successful read left out: those holding a value that is
** not a finite number in range (message 2101, also when not reporting:
** an autosave image is restored without them), and one more
** when the body was cut at a record of no valid type. */
uint32_t dsn_read_dropped();
/* The note the last read leaves for the prompt line, 0 none: the session
** took the opened design's units, or a merged design was made in others. */
int dsn_read_units_note();
enum DSN_MSG : int {
    DSN_MSG_OPENED_MM = 4410, DSN_MSG_OPENED_INCH = 4411, DSN_MSG_MERGED_MM = 4412,
    DSN_MSG_MERGED_INCH = 4413, DSN_MSG_SAVED = 4414,
};
/* The session's units and current view into the store's header words. */
void dsn_header_session_put();
/* Every length of the open design multiplied by f (25.4 or its reciprocal),
** its drafting styles' sizes too; 0, or -1 with the store as it was when a
** record would break the design file's value rules (told). */
int  dsn_units_convert(double f);
/* The display records of every shown entity built again from the store. */
void dsn_units_rebuild();
int  dsn_save();                    /* to the design path slot's name */
int  dsn_open_named(const char *name, int direct, int report, int merge);
void dsn_hdr_build(uint8_t out[94], const uint8_t *file_header, uint16_t version);

/* The File menu and its commands. */
int dsn_file_menu();
int dsn_open_cmd();
int dsn_merge_cmd();
int dsn_save_as_cmd();
int dsn_new_cmd();
int dsn_confirm_discard();          /* 1: go on */
void dsn_title(const char *path);   /* the window title: message 812 with the file's name */
int dsn_modified_note();            /* 1 when the note was shown */
void dsn_modified_note_end();

/* The save's offset map. pack_map_apply gives the record's new offset, or
** 0 for anything that is not the start of a written record. */
int      pack_map_build();
void     pack_map_add(uint32_t from, int32_t delta);
uint32_t pack_map_apply(uint32_t k);
void     pack_map_free();

/* Reference fixers: with a file, write the record (header, fixed part and
** references translated) and give the bytes written, else 0 on failure;
** without one, shift the record's references in the store in place by the
** current map. */
uint32_t pack_fix_grid_surf(uint32_t record, int file);
uint32_t pack_fix_nurbs_surf(uint32_t record, int file);
uint32_t pack_fix_group(uint32_t record, int file);
uint32_t pack_fix_curve(uint32_t record, int file);

/* The file last read or written: a save as onto it after it changed on
** disk asks first. */
int dsn_file_changed(const char *name);     /* 1 changed since, 0 not or unknown */

/* ---- autosave ---- */
int  autosave_open();               /* 1 restored, 0 not, -1 off for the run */
int  autosave_tick(event *e);
int  autosave_write(int keep);      /* 0, or -1 on a disk error */
int  autosave_flush_pages();        /* pages written, -1 on error */
int  autosave_follow();             /* the image follows a load, new design or save */
int  autosave_close(event *e);
const char *autosave_name();        /* the open file's name, "" when none */
/* A save's target, recorded beside the autosave file until the save has
** ended (committed or dropped), so that a start after a kill removes the
** save's temporary whatever the design's name or the autosave setting. */
void autosave_save_begin(const char *target);
void autosave_save_end();

/* ---- delete and undelete ---- */
int      ent_delete(uint32_t offset);
int      ent_mark_deleted(uint32_t offset, int push);
int      ent_delete_handle(int32_t handle);
int      ent_delete_grouped(int32_t handle);
int      grp_delete_whole(uint32_t offset);
int      ent_delete_selected();
int      ent_remove(int32_t handle, int options);
int      ent_undo_last();
/* The handle of the newest entity shown, -1 when none. */
int32_t  ent_last_handle();
int      ent_undelete_last(int flush);
int      ent_undelete_group(int flush);
int      ent_undelete_one_cmd();
int      ent_undelete_all_cmd();
int      ent_delete_menu();
