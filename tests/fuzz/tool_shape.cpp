/*
** tool_shape.cpp -- fuzz harness of the tool display's shape files: any
** bytes as the design file a tool's shape entry names, built into a cutter
** slot and drawn. A damaged file must fall back to the default cutter
** without reading past what it was given, and the design's own stores must
** come back as they were.
*/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "platform/plat.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"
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
    std::atexit(screen_layer_down);
    cfg_defaults();
    cfg_settings()->data_kb = 1024;
    cfg_settings()->disp_kb = 1024;
    cfg_settings()->cut_display = TDSP_CUTTER | TDSP_ALL_SLOTS;
    if (db_open() != 0 || ent_hooks_init() != 0)
        std::abort();
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, fuzz_answer);
    char t[] = "/tmp/qx_fuzz_shape_XXXXXX.dsn";
    int fd = mkstemps(t, 4);
    if (fd < 0)
        std::abort();
    close(fd);
    fuzz_path = t;
    std::atexit([] { unlink(fuzz_path.c_str()); });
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
    uint32_t end = db_end(), count = dl_count();
    tool_rec t = {};
    t.radius = 0.25;
    t.number = 1;
    t.shape_count = 2;
    for (auto &s : t.shapes)
        std::snprintf(s.file, sizeof s.file, "%s", fuzz_path.c_str());
    tool_dsp_set_nodelay(1);
    fuzz_menu_point([&t] {
        tool_dsp_begin(&t);
        vec3 p = {1, 1, 0};
        tool_dsp_tool_at(&p, 1);
    });
    tool_dsp_reset();
    tool_dsp_msg_reset();
    /* the design's stores are the design's again */
    if (db_end() != end || dl_count() < count)
        std::abort();
    return 0;
}
