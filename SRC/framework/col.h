/*
** col.h -- the colour file and the logical colours.
*/
#pragma once

int col_load();
int col_get(int i);
