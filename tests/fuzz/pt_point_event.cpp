// Fuzz target: the point another program sends while a point is asked for.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/evt.h"
#include "framework/pt_in.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    event e{};
    e.type = EVT_POINT;
    std::memcpy(e.p, data, size < sizeof e.p ? size : sizeof e.p);
    pt_in_valid = 0;
    pt_in_on_point(&e);
    if (pt_in_valid && !(std::isfinite(pt_in_last.x) && std::isfinite(pt_in_last.y) && std::isfinite(pt_in_last.z)))
        __builtin_trap();
    qreset();
    return 0;
}
