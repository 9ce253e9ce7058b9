/*
** lvl_filter.cpp -- the level display filter.
**
** One rule decides the switch: it is off until the design database arms it
** at start-up and on from then on, except while a walk over a separate
** record store (a tool-shape file) builds display records, which switches it
** off for the walk's duration. Nothing else -- in particular not the order in
** which the user left menus -- changes it, so whether a hidden level shows
** never depends on what happened earlier in the session.
*/
#include "framework/lvl_filter.h"

#include <cstdint>

#include "database/lvl.h"

static uint32_t lvl_filter;

int level_filter_arm()
{
    level_filter_on();
    return 0;
}

void level_filter_on()    { lvl_filter = 1; }
void level_filter_off()   { lvl_filter = 0; }
int  level_filter_is_on() { return lvl_filter != 0; }

int level_visible(int level)
{
    if (!lvl_filter)
        return 1;
    level &= 255;
    uint8_t f = level_flags[level];
    if ((f & LVL_NAMED) && !(f & LVL_HIDDEN))
        return 1;
    return level == 0 && !(f & LVL_NAMED);
}
