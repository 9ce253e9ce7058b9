/*
** stat.h -- the status record, the status panel and quick settings.
** The record holds the current drawing settings (colour, view shown,
** construction view, level, construction depth, view scale, coordinate mode,
** selection filter); every setter formats its field into a short text and
** the panel under the menu panel shows the texts, redrawing only rows whose
** text changed. A click on a row opens the quick setting of its field.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

struct event;
struct menu_buf;

constexpr int STAT_FIELDS = 8;       /* fields the record and the panel show */
constexpr int STAT_TEXT = 10;        /* characters of a field's text */

int  stat_init();
int  stat_exit(event *e);
/* Start-up of the quick settings: the click handler, the record, the
** configured colour. */
int  stat_qs_init();
int  stat_qs_exit(event *e);

/* Getters (the depth has none). */
int    stat_get_color();
int    stat_get_view();
int    stat_get_cview();
int    stat_get_level();
double stat_get_scale();
int    stat_get_viewcoords();     /* 1 while typed coordinates are in the construction view */
int    stat_get_filter();         /* the filter switch: 1 on */

/* Setters that format and queue a redraw. */
void stat_set_color(int colour);
void stat_set_view(int view);
void stat_set_cview(int view);
void stat_set_level(int level);
void stat_set_depth(double depth);
void stat_set_scale(double scale);
void stat_set_viewcoords(int on);
void stat_set_filter(int on);
/* Setters that only format; stat_request_redraw shows them. */
void stat_put_color(int colour);
void stat_put_view(int view);
void stat_put_cview(int view);
void stat_put_level(int level);
void stat_put_depth(double depth);
void stat_put_scale(double scale);
void stat_put_viewcoords(int on);
void stat_put_filter(int on);
void stat_request_redraw();
void stat_format(int i);
void stat_format_all();
const menu_buf *stat_texts();    /* the text block event 46 carries */

int  stat_on_main_menu(event *e);   /* 32 and 33: the filter goes off */
int  stat_on_step_back(event *e);

/* Applied settings, also reached from outside. */
void stat_apply_scale(double scale);
void stat_apply_depth(double depth);
void stat_apply_view(int n);
void stat_apply_cview(int n);
void stat_apply_color(int c);
void stat_apply_level(int l);

/* Quick settings: event 47 with the field index in word 1. */
int  stat_on_click(event *e);

/* The status panel at the bottom of the menu panel's column: it takes its
** part of the column (the column's bottom moves up) and repaints inside
** the area. */
int  stat_panel_init();
int  stat_panel_exit(event *e);
void stat_panel_layout(irect *column);
void stat_panel_repaint(const irect *area);
void stat_panel_draw();
void stat_panel_redraw_changed();
/* Text position of row i: 0, or -1 when the row does not fit. */
int  stat_panel_row(int i, ipt *pos);
int  stat_panel_on_update(event *e);   /* 46 */
int  stat_panel_on_click(event *e);    /* 13 and 16 */
void stat_panel_rect(irect *out);
int  stat_panel_rows();
int  stat_panel_page();
