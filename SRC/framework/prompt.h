/*
** prompt.h -- the prompt panel.
*/
#pragma once

int prompt_panel_init();
