/*
** cadl.cpp -- fuzzing the CADL import: any bytes, read into a fresh design
** held in small stores, with the command loop's return point around it
** (a full store ends the import there), set up as the point readers' are.
** Seeds: tests/fuzz/corpus/cadl/.
*/
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz.h"
#include "screen_read.h"
#include "xyz_fuzz.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/view.h"
#include "exchange/xchg.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = xyz_fuzz_init();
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
