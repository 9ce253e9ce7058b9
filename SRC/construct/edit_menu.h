/*
** edit_menu.h -- the Edit group's own commands: the colour change and the
** arc modify form of its pick mode.
*/
#pragma once
#include <cstdint>

/* The colour change: the menu result that ended it. */
int edit_colour_cmd();
/* Selection action: every selected entity takes the chosen colour. */
int edit_colour_apply();
/* The colour the change gives (the current colour until one is chosen). */
void edit_colour_set(int c);
int  edit_colour_get();
/* A picked arc changed through the centre-and-angles form, filled from it
** and rebuilt at its handle: 0, or -1 when the form was left or the arc
** would be too small. */
int edit_arc_modify(int32_t handle);

/* Doors of the Edit menu to commands of other groups; they return the
** menu answer they ended on. */
int divide_pick();
int modify_menu(int item, int menu);
int surf_attr_menu(int item, int menu);
int plist_edit_menu(int item, int menu);
