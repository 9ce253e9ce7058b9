/*
** col.cpp -- loading the colour file and the logical colour table.
**
** The file is checked whole before anything reaches the driver: counts that
** are negative or promise more records than the file holds, and a chooser
** count the swatch layouts cannot hold, fail start-up with the fatal texts;
** a half-applied palette never remains.
*/
#include "framework/col.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/file.h"

constexpr int COL_COUNT = 255;
constexpr int COL_CHOOSER_MAX = 16;      /* the one-column frame holds 16 swatches */

static uint8_t col_table[COL_COUNT];

static unsigned col_u16(const unsigned char *p) { return p[0] | p[1] << 8; }
static int      col_i16(const unsigned char *p) { return static_cast<int16_t>(col_u16(p)); }

/* The file's bytes, read whole; -1 on a read error. */
static int col_read_all(FILE *f, std::vector<unsigned char> *buf)
{
    unsigned char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        buf->insert(buf->end(), chunk, chunk + n);
    return ferror(f) ? -1 : 0;
}

/* 0, or the fatal text that fits the fault. */
static const char *col_check(const std::vector<unsigned char> &b, uint8_t table[COL_COUNT])
{
    if (b.size() < 8)
        return "FATAL: Read error in color file %s";
    if (col_u16(&b[0]) != 100)
        return "FATAL: Wrong version number in %s";
    int np = col_i16(&b[4]), nm = col_i16(&b[6]);
    if (col_u16(&b[2]) != 3 || np < 0 || nm < 0)
        return "FATAL: %s is not in the correct .COL format";
    if (b.size() < 8 + 10 * static_cast<size_t>(np) + 4 * static_cast<size_t>(nm))
        return "FATAL: Read error in color file %s";
    const unsigned char *m = &b[8 + 10 * static_cast<size_t>(np)];
    for (int i = 0; i < nm; i++, m += 4)
        if (col_u16(m) < COL_COUNT)
            table[col_u16(m)] = static_cast<uint8_t>(col_u16(m + 2));
    /* the chooser lays out its count as one column or two equal rows */
    int n = table[COL_CHOOSER_N];
    if (n < 2 || n > COL_CHOOSER_MAX || n % 2 != 0)
        return "FATAL: %s is not in the correct .COL format";
    return nullptr;
}

int col_load()
{
    const char *name = cfg_settings()->color_file;
    char full[4096];
    FILE *f = file_find(name, "rb", full, sizeof full, 0);
    if (!f) {
        error_box(0, "FATAL: Can not open color file %s", name);
        return -1;
    }
    std::vector<unsigned char> b;
    int bad = col_read_all(f, &b);
    fclose_tracked(f);
    uint8_t table[COL_COUNT] = {};
    const char *fault = bad ? "FATAL: Read error in color file %s" : col_check(b, table);
    if (fault) {
        error_box(0, fault, name);
        return -1;
    }
    int np = col_i16(&b[4]);
    for (int i = 0; i < np; i++) {
        const unsigned char *p = &b[8 + 10 * static_cast<size_t>(i)];
        dd_set_palette(static_cast<int>(col_u16(p)), static_cast<int>(col_u16(p + 2)), static_cast<int>(col_u16(p + 4)),
                       static_cast<int>(col_u16(p + 6)), static_cast<int>(col_u16(p + 8)));
    }
    for (int i = 0; i < COL_COUNT; i++)
        col_table[i] = table[i];
    dd_flush();
    dd_set_bkcolor(col_get(COL_BG));
    dd_set_color(col_get(COL_FG));
    dd_clear();
    return 0;
}

int col_get(int i)
{
    return i >= 0 && i < COL_COUNT ? col_table[i] : 0;
}

int col_next(int c)
{
    int n = c + 1 > 15 ? 0 : c + 1;
    if (n == col_get(COL_BG))
        n = n + 1 > 15 ? 0 : n + 1;
    return n;
}
