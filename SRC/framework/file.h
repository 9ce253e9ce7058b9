/*
** file.h -- file plumbing: the start-up file search, the log file and the
** remembered window placement.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void file_set_exe_dir(const char *dir);
int  winpos_save();
void log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Start-up file search: current directory, the "quirmex" variable's
** directory, the program's directory. */
FILE *file_find(const char *name, const char *mode, char *full, size_t size, int warn);
int   fclose_tracked(FILE *f);
