/*
** lvl_chain.cpp -- the ends of the chain of level-name records.
*/
#include "database/lvl.h"

static uint32_t lvl_first, lvl_last;

uint32_t lvl_chain_first() { return lvl_first; }
uint32_t lvl_chain_last() { return lvl_last; }

void lvl_chain_set(uint32_t first, uint32_t last)
{
    lvl_first = first;
    lvl_last = last;
}
