/*
** rline.h -- one text line from a stream, whatever the line-end convention.
** CR, LF, CR LF and LF CR each end one line; the line comes back ending in
** one LF unless the buffer or the end of the file cut it.
*/
#pragma once
#include <cstdio>

char *read_line(char *buf, int n, FILE *stream);
