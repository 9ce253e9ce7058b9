// The main-menu jump the command loop would make, for code run outside it.
#pragma once
#include "framework/app.h"
#include "framework/evt.h"

inline int test_jump_main_menu(event *) { throw app_jump{CMD_MENU_POINT, 1}; }
