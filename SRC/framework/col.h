/*
** col.h -- the colour file and the logical colours, and the colour chooser.
** Nothing in the user interface names a palette entry: panels, frames, texts
** and cursors ask for a logical colour, which the colour file maps to an
** entry of the driver's palette. The chooser is the modal swatch window from
** which the user picks a drawing colour.
*/
#pragma once

/* Logical colours of the user interface. */
enum COL_ROLE : int {
    COL_FG = 1,              /* default drawing colour */
    COL_BG = 2,              /* background: clearing and erasing */
    COL_RBAND = 3,
    COL_ARROW = 5,           /* choice arrow; chooser mark on */
    COL_BTN_FACE = 6,        /* button face; chooser mark off */
    COL_BTN_DARK = 7,        /* right and bottom button edges, disabled arrow */
    COL_BTN_LIGHT = 8,       /* left and top button edges */
    COL_LIST_TEXT = 12,
    COL_LIST_BG = 13,
    COL_LIST_DARK = 14,
    COL_LIST_LIGHT = 15,     /* also the list highlight */
    COL_PANEL_TEXT = 16,
    COL_PANEL_FACE = 17,
    COL_PANEL_DARK = 18,
    COL_PANEL_LIGHT = 19,
    COL_HILITE = 20,         /* highlighted menu item and dialog label */
    COL_DLG_TEXT = 21,
    COL_DLG_BG = 22,
    COL_DLG_DIM = 23,        /* disabled text, dark dialog frame edge */
    COL_DLG_LIGHT = 24,      /* light dialog frame edge, caret */
    COL_CURSOR = 25,
    COL_CHOOSER_N = 26,      /* its palette index is the chooser's colour count */
    COL_PANEL_LINE = 27,
    COL_DLG_LINE = 28,
    COL_LIST_LINE = 29,
};

[[nodiscard]] int col_load();
int col_get(int i);
int col_next(int c);

/* Chooser flags: 1 two rows of swatches with a cancel button, 2 the grid one
** character width in. */
int  col_chooser_open(int column, int row, int flags);
int  col_chooser_open_std();
void col_chooser_draw(int column, int row, int flags);
int  col_chooser_hit(int x, int y, int flags);
int  col_chooser_chosen();      /* the swatch of the last hit, -1 none */
void col_chooser_mark(int c, int on);
void col_chooser_close();
int  col_chooser_run(int *out, int column, int row, int flags);
