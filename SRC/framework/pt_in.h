/*
** pt_in.h -- the last-point buffer of point entry and the characteristic
** points of entities that fill it.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

extern vec3 pt_in_last;
extern int  pt_in_valid;        /* 1 while pt_in_last holds a given point */

/* Characteristic point `which` of the record at offset into pt_in_last;
** the point-entry state. */
int dsn_point(uint32_t offset, int which);
