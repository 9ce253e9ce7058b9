/*
** popup.h -- saved screen rectangles, popups and the framed text panel.
** Screen pieces that lie over the graphics area save the screen under
** themselves and put it back when they close; popups are framed blocks of
** text shown on one event and removed on another (messages and error texts
** use them). Text windows are in twin.h.
*/
#pragma once
#include <cstdint>

#include "framework/dd.h"
#include "kernel/box.h"

struct event;

/* A saved screen rectangle: the rectangle and the display layer's copy of
** the pixels under it (none when nothing is saved). */
struct scr_rec {
    irect    rect;
    dd_saved saved;
};

[[nodiscard]] int scr_save(scr_rec *rec, const irect *r);
void scr_restore(const scr_rec *rec);
void scr_free(scr_rec *rec);

/* Framed text panel: text in columns and rows inside a bevel frame. A line
** may start with a style byte below 32: 1 sunken or 2 raised box around the
** line, 4 centred, 8 highlight colour, 16 dimmed colour. */
enum TPANEL_FLAG : uint32_t { TPANEL_NO_CURSOR = 1 };
struct tpanel {
    int32_t  fg, bg;             /* palette indexes */
    uint32_t flags;              /* TPANEL_FLAG */
    int32_t  cols, rows;
    int32_t  ccol, crow;         /* cursor, relative */
    irect    frame;
};

void tpanel_setup(tpanel *p, const irect *r, uint32_t flags);
void tpanel_print(tpanel *p, const char *text);

/* Size in cells of a popup's text: the widest line and the number of lines
** (newlines + 1); tabs count 8, a style byte at a line's start nothing. */
void popup_text_size(const char *text, int *cols, int *lines);
/* The frame of a popup at text cell (column, row), moved or cut to fit the
** viewport. */
void popup_frame(int column, int row, const char *text, irect *out);

/* Popups: a stack, newest first, in the long-lived pool. */
struct popup_req {
    int32_t     column, row;
    const char *text;
};
int popup_init();
int popup_exit(event *e);
int popup_push(int row, int column, const char *text);
int popup_pop();
int popup_pop_all();
int popup_count();            /* popups open */
