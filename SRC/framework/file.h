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
