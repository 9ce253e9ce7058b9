/*
** mark.h -- temporary point markers.
** Points already given in a command are marked with small XOR squares that
** survive repaints and disappear when the command ends.
*/
#pragma once
#include "kernel/vec.h"

void mark_add(const vec3 *p);
void mark_remove_last();
void mark_clear();
