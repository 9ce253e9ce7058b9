/*
** stat.h -- the status panel and quick settings.
*/
#pragma once

int  stat_init();
void stat_set_color(int colour);
