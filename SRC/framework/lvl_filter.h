/*
** lvl_filter.h -- the level display filter the display builders consult.
** While it is on, entities on hidden levels get no display records, and
** neither do entities on levels other than 0 that have no name.
*/
#pragma once

int  level_filter_arm();
void level_filter_on();
void level_filter_off();
int  level_filter_is_on();
int  level_visible(int level);   /* 0 or 1 */
