// Tests that draw or pump start the headless layer with a window of a size.
#pragma once
#include "platform/plat.h"

// 0 with the layer running and its window shown maximised at w x h.
inline int plat_headless_open(int32_t w, int32_t h)
{
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = w;
    o.height = h;
    if (plat_init(&o) != 0)
        return -1;
    if (plat_window_create("QUIRMEX", PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, PLAT_DEFAULT_POS) != 0)
        return -1;
    return plat_window_show_maximized();
}
