// Fuzz target: the compiled message file: opened, every message read through
// the cache and filled in as its callers do, closed again.
#include <cstdint>
#include <cstdio>

#include "framework/cfg.h"
#include "framework/msg.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    std::string path = fuzz_file("fuzz.msg", data, size);
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", path.c_str());
    if (msg_init() != 0)
        return 0;
    int n = msg_count() < 4096 ? msg_count() : 4096;
    char buf[256];
    for (int i = -1; i <= n; i++) {
        msg_get(i);
        msg_format_n(buf, sizeof buf, i, "name", 3);
    }
    msg_get(1);           /* a second look-up is a cache hit */
    msg_close(nullptr);
    return 0;
}
