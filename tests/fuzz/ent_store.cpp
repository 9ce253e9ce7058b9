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

#include "fuzz_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_store() != 0 || size > 512 * 1024)
        return 0;
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    ent_put(DSN_HEADER_SIZE, data, static_cast<uint32_t>(size));
    db_set_end_raw(DSN_HEADER_SIZE + static_cast<uint32_t>(size));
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
