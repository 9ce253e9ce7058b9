/*
** units.h -- the inch/metric switch.
*/
#pragma once

void units_set_metric(int rescale);
void units_set_inch(int rescale);
int  units_is_metric();
