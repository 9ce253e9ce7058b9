/*
** pick_prefer.cpp -- the preference a nearest pick asks of entities drawn
** equally near (a file of its own: a pick's doubles replace the rest).
*/
#include "database/pick.h"

static pick_filter pk_prefer;

void        pick_prefer_set(pick_filter fn) { pk_prefer = fn; }
pick_filter pick_prefer_get() { return pk_prefer; }
