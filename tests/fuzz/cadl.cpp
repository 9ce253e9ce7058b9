/*
** cadl.cpp -- fuzzing the CADL import: any bytes, read into a fresh design
** held in small stores, with the command loop's return point around it
** (a full store ends the import there). Seeds: tests/fuzz/corpus/cadl/.
*/
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz.h"
#include "screen_read.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/view.h"
#include "exchange/xchg.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"

/* A message box waits for a key: the next one is queued. */
static int cadl_fuzz_answer(event *)
{
    (void)!plat_script_text("key return\n");
    return 0;
}

static int cadl_fuzz_init()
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
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, cadl_fuzz_answer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = cadl_fuzz_init();
    if (ready)
        return 0;
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    view_init_standard();
    FILE *f = std::tmpfile();
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    fuzz_menu_point([f] { cadl_read(f); });
    std::fclose(f);
    qreset();
    return 0;
}
