/*
** cut_menu.h -- the NC menus per machine type.
*/
#pragma once

void lathe_form_defaults();
void cont_form_defaults();
void nc_cut_form_defaults();
int  nc_cut_menu_loop();
void nc_defmode_set(int mode);
