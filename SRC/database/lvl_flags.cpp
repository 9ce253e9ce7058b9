/*
** lvl_flags.cpp -- the level flags every walker and builder reads, kept
** apart from the commands that change them.
*/
#include "database/lvl.h"

uint8_t level_flags[256];
