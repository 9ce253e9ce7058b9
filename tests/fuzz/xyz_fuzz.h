// What the point-reader fuzz targets share: a fresh design in small stores
// for each input, the builder kind from the first byte (the kinds without
// an options form), the rest as the file, and the command loop's return
// point around the reader (a full store ends the import there).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz.h"
#include "screen_read.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "exchange/xyz_import.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"

/* The error boxes wait for a key: the next one is queued. */
inline int xyz_fuzz_answer(event *)
{
    (void)!plat_script_text("key return\n");
    return 0;
}

inline int xyz_fuzz_init()
{
    setenv("quirmex", QX_BIN_DIR "/", 1);
    if (screen_layer_up(640, 480, nullptr) != 0 || screen_modules_up() != 0)
        return -1;
    std::atexit(screen_layer_down);
    cfg_defaults();
    cfg_settings()->data_kb = 8192;
    cfg_settings()->disp_kb = 4096;
    cfg_settings()->disp_page_kb = 16;
    if (db_open() || ent_hooks_init())
        return -1;
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, xyz_fuzz_answer);
    return 0;
}

inline int xyz_fuzz_run(const uint8_t *data, size_t size, int (*reader)(FILE *, int))
{
    static int ready = xyz_fuzz_init();
    if (ready || size < 1)
        return 0;
    static const int kinds[] = {PTS_POINTS, PTS_LINES, PTS_LIST, PTS_GRID, PTS_SPLINE, PTS_CURVE_INTERP,
                                PTS_SURF_INTERP};
    int kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    FILE *f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::rewind(f);
    xyz_line_reset();
    fuzz_menu_point([f, reader, kind] { reader(f, kind); });
    std::fclose(f);
    qreset();
    return 0;
}
