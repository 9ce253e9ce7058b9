/*
** cur.h -- mouse cursor modes, software cursors and carets.
** The mouse cursor belongs to the display layer and is steered here by a
** mode; hide requests nest. Software cursor objects (an arrow, a cross-hair
** and the two carets of the line editor) are drawn by the system itself in
** exclusive-or, so drawing twice erases; the newest caret blinks.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

struct event;

enum CUR_MODE : int { CUR_ARROW = 1, CUR_CROSS = 2, CUR_WAIT = 3, CUR_OWN = 4 };

int  cur_init();
int  cur_exit(event *e);
void cur_set_mode(int m);
void cur_get_mode(int *out);
int  cur_mode_is_cross(int m);
int  cur_add_hot_rect(const irect *r);      /* 0, or -1 when 10 are registered */
void cur_hide();
void cur_show();
void cur_show_now();
void cur_hide_now();
int  cur_hide_count();
/* Every mark of this module off the screen for a copy of it, and back. */
void cur_marks_hide();
void cur_marks_show();

/* The line editor's state a caret is drawn from: the edit buffer, the edit
** index and the scroll offset into it, and the value rectangle. */
struct cur_edit {
    const char *buf;
    int32_t     index;
    int32_t     scroll;
    irect       value;
};

enum CUR_KIND : int32_t { CUR_OBJ_ARROW = 1, CUR_OBJ_CROSS = 2, CUR_OBJ_BLOCK = 3, CUR_OBJ_UNDERLINE = 4 };
enum CUR_OBJ_FLAG : uint32_t { CUR_BLINK_OFF = 1, CUR_WHOLE_TEXT = 2 };

/* A software cursor object; caller-owned, kept open between cur_obj_open
** and cur_obj_close. */
struct cur_obj {
    int32_t         kind;       /* CUR_KIND */
    int32_t         colour;     /* palette index */
    int32_t         hide;       /* 1 after opening */
    int32_t         inside;     /* the last position asked for lay inside clip */
    uint32_t        flags;      /* CUR_OBJ_FLAG */
    int32_t         width;      /* caret width in characters */
    irect           clip;
    ipt             pos;        /* always inside clip */
    const cur_edit *edit;       /* carets: the editor they belong to */
};

int  cur_obj_open(cur_obj *o, int kind, int colour, const irect *clip);
void cur_obj_move(cur_obj *o, const ipt *p);
void cur_obj_show(cur_obj *o);
void cur_obj_hide(cur_obj *o);
void cur_obj_set_kind(cur_obj *o, int kind);
void cur_obj_redraw(cur_obj *o);
void cur_obj_close(cur_obj *o);
int  cur_obj_visible(const cur_obj *o);
int  cur_obj_count();
