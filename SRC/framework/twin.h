/*
** twin.h -- text windows: framed rectangles of text cells over the graphics
** area into which commands print their reports line by line, with word
** wrap and a pause when a page is full. A window puts back the screen under
** it when it closes.
*/
#pragma once
#include <cstdint>

#include "framework/popup.h"

struct event;

enum TWIN_FLAG : uint32_t {
    TWIN_PAUSE = 1,     /* wait for a key or click when a page is full */
    TWIN_CUT = 2,       /* cut long lines instead of continuing them */
};

struct twin {
    int32_t  col0, row0, col1, row1;     /* text cells, both ends included */
    scr_rec  save;                        /* its rectangle is the frame */
    int32_t  col, row;                    /* output position, absolute cells */
    uint32_t flags;                       /* TWIN_FLAG */
    int32_t  pitch;                       /* bytes of a kept row */
    char    *kept;                        /* one row of text per window row */
};

twin *twin_open(int col0, int row0, int col1, int row1, uint32_t flags);
int   twin_close(twin *w);
int   twin_close_all(event *e);
int   twin_goto(twin *w, int dx, int dy);
int   twin_clear(twin *w);
int   twin_text_empty(const twin *w);
int   twin_wait_key(twin *w);
int   twin_next_line(twin *w);
int   twin_newline(twin *w);
int   twin_put(twin *w, const char *text);
int   twin_puts(twin *w, const char *text);
int   twin_printf(twin *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
int   twin_printf_center(twin *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
int   twin_printf_wrap(twin *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void  twin_redraw(twin *w, int resave);
int   twin_on_repaint(event *e);
int   twin_on_font(event *e);
int   twin_count();
