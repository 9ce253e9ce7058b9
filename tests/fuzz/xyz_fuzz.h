// What the point-reader fuzz targets share: a fresh design in small stores
// for each input, the builder kind from the first byte (the kinds without
// an options form), the rest as the file, and the command loop's return
// point around the reader (a full store ends the import there).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "import_fuzz.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "exchange/xyz_import.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"

inline int xyz_fuzz_run(const uint8_t *data, size_t size, int (*reader)(FILE *, int))
{
    if (size < 1)
        return 0;
    static const int kinds[] = {PTS_POINTS, PTS_LINES, PTS_LIST, PTS_GRID, PTS_SPLINE, PTS_CURVE_INTERP,
                                PTS_SURF_INTERP};
    int kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    return import_fuzz_read(data + 1, size - 1, [reader, kind](FILE *f) {
        xyz_line_reset();
        reader(f, kind);
    });
}
