// Fuzz target: the records of the entity store as a design brings them in:
// the bytes after the header walked record by record by their own sizes.
#include <cstdint>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "plat_headless.h"

static int fuzz_store()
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
    }
    return up;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_store() != 0 || size > 512 * 1024)
        return 0;
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    ent_put(DSN_HEADER_SIZE, data, static_cast<uint32_t>(size));
    db_set_end(DSN_HEADER_SIZE + static_cast<uint32_t>(size));
    uint32_t end = db_end();
    for (uint32_t at = DSN_HEADER_SIZE; at < end;) {
        uint32_t n = ent_size_at(at, end);
        if (n == 0 || n > end - at)
            break;
        ent_rec_size(at);
        at += n;
    }
    return 0;
}
