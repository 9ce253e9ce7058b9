/*
** cut_type.cpp -- the current machine type, read by the stream, the motion
** writer and the post tasks without the menus that change it.
*/
#include "toolpath/cut_menu.h"

static int cm_type = 2;

/* Always 0..5: the menu table has six entries. */
void nc_cut_menu_set(int type) { cm_type = type < 0 ? 1 : type > 5 ? 5 : type; }
int  nc_cut_menu_index() { return cm_type; }
