/*
** ui_shared.cpp -- the menu tests' fixture, compiled into this program too.
*/
#include "framework/menu/ui.cpp"
