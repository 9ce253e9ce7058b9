// What the fuzz targets share: a scratch directory of the process for the
// files a reader takes by name, and the headless layer brought up once (the
// readers report through its boxes, written to standard error).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "screen_read.h"

// The bytes as the file name in the scratch directory: its full path.
inline std::string fuzz_file(const char *name, const uint8_t *data, size_t size)
{
    static std::string dir = "/tmp/qx_fuzz_" + std::to_string(getpid());
    return scratch_write(dir, name, std::string(reinterpret_cast<const char *>(data), size));
}

// The headless layer with the window and the display driver, once, and
// down again when the process ends (so that a leak report names only what
// the readers lost).
inline int fuzz_screen()
{
    static int up = -2;
    if (up == -2) {
        if (const char *bin = getenv("QX_BIN_DIR"))
            setenv("quirmex", bin, 1);
        up = screen_layer_open(640, 480, nullptr);
        atexit(screen_layer_down);
    }
    return up;
}

#include "framework/app.h"
#include "framework/evt.h"

// The command loop's return point to the main menu, around one run of a
// reader: a failure that ends its command (a table or the store full)
// returns here through event 32, the modules reset by their hooks, as in
// the program; without it the reader would go on past its own end.
inline int fuzz_jump_main_menu(event *) { throw app_jump{CMD_MENU_POINT, 1}; }

// 1 when the run left for the main menu, 0 when it ended by itself.
template <typename F>
inline int fuzz_menu_point(F run)
{
    static const int hooked = hook_add(EVT_MAIN_MENU, HOOK_LAST, fuzz_jump_main_menu);
    (void)hooked;
    try {
        run();
    } catch (const app_jump &j) {
        if (j.point != CMD_MENU_POINT)
            throw;
        return 1;
    }
    return 0;
}
