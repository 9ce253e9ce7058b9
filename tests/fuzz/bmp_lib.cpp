/*
** bmp_lib.cpp -- fuzz harness: any bytes as the tool bar's picture library;
** what the checks let through is read whole, every picture and string.
*/
#include <cstddef>
#include <cstdint>

#include "platform/plat_bmlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    plat_bmlib *lib = plat_bmlib_parse(data, size);
    if (!lib)
        return 0;
    uint32_t sum = 0;
    for (uint32_t id = 0; id < 100; id++) {
        plat_bitmap b;
        if (plat_bmlib_image(lib, id, &b) == 0)
            for (int32_t i = 0; i < b.w * b.h; i++)
                sum += b.px[i];
        char buf[300];
        plat_bmlib_string(lib, id, buf, sizeof buf);
    }
    plat_bmlib_close(lib);
    return (int)(sum & 0);
}
