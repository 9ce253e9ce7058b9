/*
** bench_env.h -- the headless program the drawing benchmarks run in: the
** design store, the graphics area and a view of one world unit per pixel
** with the world origin at the area's lower-left corner.
*/
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

/* The headless platform in a 640 x 480 window, the pools and the default
** settings; with data_kb, also a design store of that size (disp_kb of
** display records when not 0) and, with hooks, the entity hooks. Aborts when
** a step fails. */
inline void bench_headless_up(uint32_t data_kb = 0, uint32_t disp_kb = 0, bool hooks = false)
{
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    if (plat_init(&opt) != 0 || plat_window_create("QUIRMEX", 0, 0, 640, 480) != 0)
        std::abort();
    mem_init();
    hook_init();
    cfg_defaults();
    if (!data_kb)
        return;
    cfg_settings()->data_kb = data_kb;
    if (disp_kb)
        cfg_settings()->disp_kb = disp_kb;
    if (db_open() != 0 || (hooks && ent_hooks_init() != 0))
        std::abort();
}

/* An empty design in the open store: the new design's header, no records,
** nothing shown or selected. */
inline void bench_new_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
}

/* tune, when given, changes the settings before the platform starts; the
** graphics area's rectangle goes to area. Aborts naming the step that fails. */
inline view_rec *bench_design_up(int w, int h, uint32_t data_kb, uint32_t disp_kb, void (*tune)(cfg_rec *),
                                 int area[4])
{
    setenv("quirmex", QX_BIN_DIR, 1);
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = w;
    o.height = h;
    cfg_defaults();
    cfg_settings()->data_kb = data_kb;
    cfg_settings()->disp_kb = disp_kb;
    if (tune)
        tune(cfg_settings());
    if (plat_init(&o) != 0)
        std::abort();
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    mem_init();
    wnd_register_class();
    int step = 0;
    if (wnd_create_main() != 1 || (++step, dd_open() != 0) || (++step, col_load() != 0) || (++step, db_open() != 0) ||
        (++step, ent_hooks_init() != 0) || (++step, view_init_graphics() != 0) || (++step, draw_attr_keep() != 0) ||
        (++step, plat_window_show_maximized() != 0)) {
        std::fprintf(stderr, "start-up step %d failed\n", step);
        std::abort();
    }
    evt_drain();
    view_set_aspect(dd_aspect_x());
    view_get_rect(area);
    view_rec *v = view_current();
    v->zoom = (float)(1.0 / dd_aspect_x());
    v->off_x = (float)area[0];
    v->off_y = (float)area[3];
    view_update(v);
    return v;
}

/* The screen hashed pixel by pixel (FNV-1a over the pixel words), so that
** a faster drawing can be seen to paint the same. */
inline uint32_t bench_screen_hash()
{
    plat_surface s;
    uint32_t h = 2166136261u;
    if (plat_framebuffer(&s) == 0)
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++)
                h = (h ^ s.pixels[(size_t)y * (size_t)s.stride + (size_t)x]) * 16777619u;
    return h;
}
