/*
** supfile.h -- the support files read by number (messages, menus): found by
** the start-up search, their header and index checked against the file the
** same way, every failure a fatal box that names the file.
*/
#pragma once
#include <cstdint>
#include <cstdio>

struct supfile_kind {
    const char *missing;     /* the box when the file is not found */
    const char *device;      /* when a character device is refused, its box */
    const char *format;      /* the box for a wrong type or an index that does not fit */
    uint16_t    version, type;
    int32_t     entry;       /* bytes of an index entry */
};

/* The open stream with its length and its record count N (at least 1, the
** index wholly inside the file), or null after the box. */
FILE    *supfile_open(const char *name, const supfile_kind *k, long *size, int *count);
unsigned supfile_u16(const unsigned char *p);
