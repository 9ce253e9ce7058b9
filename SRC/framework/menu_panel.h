/*
** menu_panel.h -- the on-screen menu panel.
*/
#pragma once

int menu_panel_init();
