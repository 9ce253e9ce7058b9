/*
** ui_shared.cpp -- the headless window fixture of the menu and form tests.
*/
#include "framework/menu/ui.cpp"
