/*
** help.h -- help and the system settings.
*/
#pragma once

int  help_init();
void settings_form_defaults();
int  settings_menu();

/* Help viewer commands. */
enum HELP_CMD : int { HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_CONTENTS = 3, HELP_HELPONHELP = 4 };
int  help_show(int command, int data);
void help_quit();
