/*
** view_cmd.h -- the graphics area, view axes and the view commands.
*/
#pragma once

int  view_axes_init();
int  view_init_graphics();
void view_get_rect(int rect[4]);
int  view_dyn_cmd();
