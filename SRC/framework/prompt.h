/*
** prompt.h -- the prompt panel: the one-line panel at the top of the window,
** right of the menu panel, that shows the text of event 29.
*/
#pragma once

#include "kernel/box.h"

struct event;

int  prompt_panel_init();
int  prompt_panel_exit(event *e);
void prompt_panel_rect(irect *out);
const char *prompt_panel_text();      /* the text shown last */
