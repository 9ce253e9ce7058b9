// The entity store of the fuzz targets that read stored records: the
// headless layer, the pools and a store of 1 MB, brought up once.
#pragma once
#include <cstdlib>

#include "database/db_v.h"
#include "database/ent.h"
#include "drafting/vio_text.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "plat_headless.h"

inline int fuzz_store()
{
    static int up = -2;
    if (up == -2) {
        up = -1;
        if (plat_headless_open(640, 480) != 0)
            return up;
        mem_init();
        hook_init();
        cfg_defaults();
        cfg_settings()->data_kb = 1024;
        cfg_settings()->disp_kb = 256;
        cfg_settings()->disp_page_kb = 16;
        if (db_open() == 0 && ent_hooks_init() == 0)
            up = 0;
        /* measuring texts reads the font configuration: give it back, or
        ** the leak check counts its caches */
        std::atexit(ttf_release);
    }
    return up;
}
