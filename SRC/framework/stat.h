/*
** stat.h -- the status panel and quick settings.
*/
#pragma once

#include "kernel/box.h"

int  stat_init();

/* The status panel at the bottom of the menu panel's column: it takes its
** part of the column (the column's bottom moves up) and repaints inside
** the area. */
int  stat_panel_init();
void stat_panel_layout(irect *column);
void stat_panel_repaint(const irect *area);
void stat_set_color(int colour);
double stat_get_scale();
void stat_set_scale(double scale);
int  stat_get_color();
int  stat_get_level();
void stat_put_color(int colour);
void stat_put_view(int view);
int  stat_get_view();
void stat_set_view(int view);
int  stat_get_cview();
void stat_set_depth(double depth);
void stat_put_cview(int view);
void stat_put_level(int level);
void stat_put_scale(double scale);
void stat_request_redraw();
int  stat_get_viewcoords();      /* 1 while coordinates are shown in the construction view */
void stat_set_level(int level);
int  stat_get_filter();          /* the filter switch: 1 on */
void stat_set_filter(int on);
