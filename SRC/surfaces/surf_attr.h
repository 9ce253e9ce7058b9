/*
** surf_attr.h -- the attribute word of a surface record: the record offset
** of the first curve of its trimming boundary (0 none).
*/
#pragma once
#include <cstdint>

uint32_t surf_attr_of_entity(uint32_t offset);      /* 0 for other types */
int      surf_attr_set(uint32_t offset, uint32_t value);   /* 0, -1 for other types */
