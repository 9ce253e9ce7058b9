/*
** mat_int.h -- the current and default material, shared by the library
** reader and the tool library (which forgets the material with the tool).
*/
#pragma once

extern int mat_cur;        /* -1 none chosen yet, 0 none, n material n */
extern int mat_default;    /* taken when mat_cur is -1 */
extern char mat_name[4096];  /* the library file */
