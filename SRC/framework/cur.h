/*
** cur.h -- mouse cursor modes, software cursors and carets.
*/
#pragma once

int  cur_init();
void cur_set_mode(int m);
void cur_get_mode(int *out);
