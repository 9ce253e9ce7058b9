/*
** menu.h -- the menu file and the menu engine.
*/
#pragma once

int mnu_open();
int menu(int n, int flags, int mask, ...);
