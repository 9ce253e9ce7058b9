/*
** mat_cur.cpp -- the current material number, kept apart from the library
** reader so that choosing a tool can forget it without the reader.
*/
#include <cstdio>

#include "toolpath/mat.h"
#include "toolpath/mat_int.h"
#include "toolpath/toolinfo.h"

int mat_cur = -1;
int mat_default = 1;
char mat_name[4096] = "quirmex.mat";

void mat_file_set(const char *name) { std::snprintf(mat_name, sizeof mat_name, "%s", name); }

void mat_default_set(int n) { mat_default = n; }
int  mat_default_get() { return mat_default; }
int  mat_num() { return mat_cur; }
void mat_clear() { mat_cur = -1; }
void mat_choice_clear() { mat_cur = -1; }
