/*
** plat_bmlib.h -- the picture library of the tool bar: numbered bitmaps and
** numbered strings in one file of the system's own layout (written by the
** resource tool, which documents it). Every count, offset and size is
** checked against the file's length when it is opened; a file that fails a
** check is treated as one that cannot be loaded.
*/
#pragma once
#include <cstddef>
#include <cstdint>

struct plat_bmlib;

struct plat_bitmap {
    int32_t         w, h;
    const uint32_t *px;       /* w x h pixels 0x00RRGGBB, rows from the top */
};

plat_bmlib *plat_bmlib_open(const char *path);                 /* null: missing or bad */
plat_bmlib *plat_bmlib_parse(const uint8_t *bytes, size_t n);  /* null: bad */
void        plat_bmlib_close(plat_bmlib *lib);
/* 0 with the bitmap, -1 when there is none of that number. */
int         plat_bmlib_image(const plat_bmlib *lib, uint32_t id, plat_bitmap *out);
/* The string's length (copied with a terminator, cut to size - 1), or -1. */
int         plat_bmlib_string(const plat_bmlib *lib, uint32_t id, char *buf, size_t size);
