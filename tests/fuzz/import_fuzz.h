// What the import fuzz targets share: the screen layer and small stores
// brought up once, the error boxes answered, and per input a fresh design,
// the bytes as a file and the command loop's return point around the
// reader (a full store ends the import there).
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
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"

/* The error boxes and reports wait for a key: the next one is queued. */
inline int import_fuzz_answer(event *)
{
    (void)!plat_script_text("key return\n");
    return 0;
}

inline int import_fuzz_init()
{
    setenv("quirmex", QX_BIN_DIR "/", 1);
    if (screen_layer_up(640, 480, nullptr) != 0 || screen_modules_up() != 0)
        return -1;
    /* down again at the end, so that a leak report names only the reader's */
    std::atexit(screen_layer_down);
    cfg_defaults();
    cfg_settings()->data_kb = 8192;
    cfg_settings()->disp_kb = 4096;
    cfg_settings()->disp_page_kb = 16;
    if (db_open() || ent_hooks_init())
        return -1;
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, import_fuzz_answer);
    return 0;
}

/* The bytes read by read(FILE *) into a fresh design; 0 always. */
template <class F>
int import_fuzz_read(const uint8_t *data, size_t size, F read)
{
    static int ready = import_fuzz_init();
    if (ready)
        return 0;
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    FILE *f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    fuzz_menu_point([f, &read] { read(f); });
    std::fclose(f);
    qreset();
    return 0;
}
