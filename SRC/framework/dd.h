/*
** dd.h -- the display-driver command queue: every line, polygon and filled
** rectangle goes to the driver library as 6-byte commands in the shared block;
** the queue caches the driver's drawing state and joins lines into polylines.
** The module also owns the character cells and fonts of the screen, the
** graphics viewport, saved rectangles, clipping and the cursor.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

struct screen_font;

/* Queue. */
void dd_flush();
void dd_send(uint32_t dc);
void dd_flush_if_full();

/* Lines and areas. Coordinates are client pixels; those beyond the 16 bits of
** a command are clipped before they are queued. */
void dd_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void dd_set_pen_valid(int valid);
void dd_poly_begin();
void dd_poly_vertex(int32_t x, int32_t y);
void dd_poly_end();
void dd_rect(const irect *r);
void dd_fill_rect(const irect *r);
void dd_clear();
void dd_clear_rect(const irect *r);

/* Drawing state: a command is queued only when the value changes. */
void dd_set_color(int c);
void dd_set_bkcolor(int c);
void dd_set_linestyle(int s);       /* 1..5 as given, anything else 0 (solid) */
void dd_set_drawmode(int m);
int  dd_get_color();
int  dd_get_bkcolor();
int  dd_get_linestyle();
void dd_set_color_frac(double v);   /* shading colour at ramp position v */
uint32_t dd_color_rgb(int c);       /* colour table entry: bytes red, green, blue, 0 */
uint32_t dd_bkcolor_rgb();
/* The colours and line style as they are, to put back after drawing that
** changes them; values never sent are not put back. */
struct dd_attrs { int fg, bg, style; };
void dd_attrs_save(dd_attrs *a);
void dd_attrs_restore(const dd_attrs *a);

/* Text and cells. */
void dd_set_text_pos(const ipt *p);
void dd_get_text_pos(ipt *p);
void dd_set_text_cell(int column, int row);
void dd_cell_to_pixel(int column, int row, ipt *out);
void dd_pixel_to_cell(const ipt *p, int *column, int *row);
void dd_draw_text(const char *s);
void dd_text_out(const char *s);
void dd_advance_text(int n);
int  dd_label_len(const char *s);
int  dd_cell_width();
int  dd_cell_height();              /* the row pitch */
int  dd_char_width();
int  dd_char_height();
int  dd_text_rows();
void dd_font_metrics();
void dd_font_default();
void dd_font_set(const screen_font *f);
void dd_font_get(screen_font *out);
void dd_font_free();

/* Viewport and screen. */
void   dd_set_viewport(const irect *r);
void   dd_get_viewport(irect *r);
int    dd_viewport_width();
int    dd_viewport_height();
void   dd_screen_rect(irect *r);
void   dd_visible_viewport(irect *r);
void   dd_set_screen_width(double w);
void   dd_set_screen_height(double h);
double dd_aspect_x();
double dd_aspect_y();

/* Saved rectangles and clipping. The record is four 32-bit words: the
** layer's handle, 0, width and height. */
struct dd_saved { uint32_t handle, unused, width, height; };
static_assert(sizeof(dd_saved) == 16);
int  dd_save_size();
int  dd_save_rect(const irect *r, dd_saved *rec);
int  dd_restore_rect(const ipt *p, const dd_saved *rec);
void dd_free_save(dd_saved *rec);
void dd_clip_set(const irect *r);
void dd_clip_reset();
/* Rectangles that lie over the picture (popups): the marks drawn in
** exclusive-or through the two calls below leave them alone. The set is
** changed only while those marks are off, the cross-hair is seen to here. */
void dd_cover_set(const irect *r, int n);
void dd_line_uncovered(int x0, int y0, int x1, int y1);
void dd_fill_uncovered(const irect *r);

/* Cursor: shape 0 arrow, 1 software cross-hair, 2 hourglass, 3 the program's
** own. dd_cursor_ctl takes a record of 32-bit words, the command first. */
enum DD_CURSOR : int32_t { DD_CUR_ARROW = 0, DD_CUR_XHAIR = 1, DD_CUR_WAIT = 2, DD_CUR_OWN = 3 };
void dd_cursor_ctl(int32_t *rec);
void dd_cursor_move(int32_t x, int32_t y);
void dd_cursor_show();
void dd_cursor_hide();
void dd_xhair_draw();
void dd_xhair_move(int32_t x, int32_t y);
