/*
** supfile.cpp -- opening a support file and checking its header.
** Header: u16 version, u16 type, i16 record count N, then N index entries.
*/
#include "framework/supfile.h"

#include <sys/stat.h>

#include "framework/app.h"
#include "framework/file.h"

unsigned supfile_u16(const unsigned char *p) { return p[0] | p[1] << 8; }

static FILE *supfile_refuse(FILE *f, const char *box, const char *name)
{
    fclose_tracked(f);
    error_box(0, box, name);
    return nullptr;
}

FILE *supfile_open(const char *name, const supfile_kind *k, long *size, int *count)
{
    char full[4096];
    FILE *f = file_find(name, "rb", full, sizeof full, 0);
    if (!f) {
        error_box(0, k->missing, name);
        return nullptr;
    }
    struct stat st;
    if (k->device && fstat(fileno(f), &st) == 0 && S_ISCHR(st.st_mode))
        return supfile_refuse(f, k->device, name);
    unsigned char h[6];
    *size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        *size = ftell(f);
    int got = *size >= 6 && fseek(f, 0, SEEK_SET) == 0 && fread(h, 1, 6, f) == 6;
    if (got && supfile_u16(h) != k->version)
        return supfile_refuse(f, "FATAL: Wrong version number in %s", name);
    /* the index must fit the file, and a file without records is none */
    int n = got ? static_cast<int16_t>(supfile_u16(h + 4)) : 0;
    if (!got || supfile_u16(h + 2) != k->type || n < 1 || 6 + static_cast<long>(k->entry) * n > *size)
        return supfile_refuse(f, k->format, name);
    *count = n;
    return f;
}
