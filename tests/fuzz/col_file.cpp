// Fuzz target: the compiled colour file, loaded into the palette and the
// table of logical colours.
#include <cstdint>
#include <cstdio>

#include "framework/cfg.h"
#include "framework/col.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    std::string path = fuzz_file("fuzz.col", data, size);
    snprintf(cfg_settings()->color_file, sizeof cfg_settings()->color_file, "%s", path.c_str());
    if (col_load() == 0)
        for (int i = 0; i < 64; i++)
            col_get(i);
    return 0;
}
