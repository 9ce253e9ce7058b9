/*
** dsn_read.cpp -- fuzz harness of the design-file reader: any bytes as a
** design file, opened and merged into a design that already holds records.
** The reader must refuse or load them without reading past what it was
** given, looping or failing a check of the store afterwards; every surface
** it keeps is evaluated over its range and beyond.
*/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "../screen_read.h"
#include "fuzz.h"

static std::string fuzz_path;

/* A message waits for a key: each popup that opens gets one. */
static int fuzz_answer(event *)
{
    (void)!plat_script_text("key return\n");
    return 0;
}

static void fuzz_open()
{
    setenv("quirmex", QX_BIN_DIR "/", 1);
    if (screen_layer_up(640, 480, nullptr) != 0 || screen_modules_up() != 0)
        std::abort();
    /* down again at the end, so that a leak report names only the reader's */
    std::atexit(screen_layer_down);
    cfg_defaults();
    cfg_settings()->data_kb = 4096;
    cfg_settings()->disp_kb = 1024;
    cfg_settings()->disp_page_kb = 16;
    if (db_open() != 0 || ent_hooks_init() != 0)
        std::abort();
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, fuzz_answer);
    char t[] = "/tmp/qx_fuzz_dsn_XXXXXX";
    int fd = mkstemp(t);
    if (fd < 0)
        std::abort();
    close(fd);
    fuzz_path = t;
    std::atexit([] { unlink(fuzz_path.c_str()); });
}

/* Every record from 94 to the end must have a size that lands on the end. */
static void fuzz_check_store()
{
    uint32_t off = DSN_HEADER_SIZE, end = db_end();
    while (off < end) {
        uint32_t s = ent_size_at(off, end);
        if (s == 0)
            std::abort();
        off += s;
    }
    if (off != end)
        std::abort();
}

/* Every surface the reader kept, evaluated through the surface object over
** its range and beyond; a grid too small to hold a patch does not load. */
static void fuzz_eval_surfaces()
{
    uint32_t off = DSN_HEADER_SIZE, end = db_end();
    while (off < end) {
        surf_obj o{};
        if (surf_load_at(&o, off) == 0 && surf_open(&o) == 0) {
            double r[4];
            surf_param_range(&o, r);
            for (double u : {r[0], r[2], r[0] - 0.5, r[2] + 0.5})
                for (double v : {r[1], r[3], r[1] - 0.5, r[3] + 0.5}) {
                    vec2 uv = {u, v};
                    vec3 q;
                    for (int k : {SURF_Q_POINT, SURF_Q_NORMAL, SURF_Q_DU, SURF_Q_DVV})
                        surf_eval(&o, k, &uv, &q);
                }
            surf_close(&o);
        }
        off += ent_size_at(off, end);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool up;
    if (!up) {
        fuzz_open();
        up = true;
    }
    FILE *f = std::fopen(fuzz_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    /* with the command loop's return point: what it leaves must hold too */
    fuzz_menu_point([] { dsn_read(fuzz_path.c_str(), 0, 0); });
    fuzz_check_store();
    fuzz_eval_surfaces();
    fuzz_menu_point([] { dsn_read(fuzz_path.c_str(), 0, 1); });
    fuzz_check_store();
    fuzz_eval_surfaces();
    return 0;
}
