/*
** arc_flag.cpp -- the arc menu's note of whether an arc or circle was made
** since the menu was last shown. Apart from the menu so that the entity
** store, which clears it, links without the commands.
*/
#include "construct/cons.h"

int arc_menu_flag;
