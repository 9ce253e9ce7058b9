/*
** menu_panel.h -- the on-screen menu panel: the column of buttons at the
** left edge of the window that shows the menu the engine waits on. It turns
** clicks and hot keys into menu-item events (28), pages through long menus
** and redraws only what changed.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

struct event;
struct menu_buf;

int      menu_panel_init();
int      menu_panel_exit(event *e);
void     menu_panel_show(const menu_buf *m);
void     menu_panel_highlight(int i);
uint32_t menu_panel_checksum(const menu_buf *m);

int menu_panel_on_layout(event *e);     /* events 2 and 19 */
int menu_panel_on_move(event *e);       /* 10 */
int menu_panel_on_down(event *e);       /* 13 */
int menu_panel_on_click(event *e);      /* 16 */
int menu_panel_on_key(event *e);        /* 17 */

/* For tests and neighbours: the panel rectangle, rows that fit, the page
** offset, the highlighted item and the button rectangle of row r. */
const menu_buf *menu_panel_menu();       /* the menu shown */
void     menu_panel_rect(irect *out);
int      menu_panel_rows();
int      menu_panel_first();
int      menu_panel_hi();
void     menu_panel_row_rect(int r, irect *out);
uint32_t menu_panel_hot_key(int i);
