/*
** dxf.cpp -- fuzzing the DXF import: any bytes, read into a fresh design
** held in small stores. Seeds: tests/fuzz/corpus/dxf/.
*/
#include <cstdint>
#include <cstdio>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "exchange/dxf.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"

static int dxf_fuzz_init()
{
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    if (plat_init(&opt) || plat_window_create("QUIRMEX", 0, 0, 640, 480))
        return -1;
    mem_init();
    hook_init();
    cfg_defaults();
    cfg_settings()->data_kb = 8192;
    cfg_settings()->disp_kb = 4096;
    cfg_settings()->disp_page_kb = 16;
    if (db_open() || ent_hooks_init())
        return -1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = dxf_fuzz_init();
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
    dxf_read(f);
    std::fclose(f);
    qreset();
    return 0;
}
