// What the screen tests share: the framebuffer read back, palette entries
// as pixels, the screen modules brought up, scratch files and the bytes of
// files written by hand, and the take-down of a headless layer with the
// screen modules.
#pragma once
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "kernel/box.h"
#include "platform/plat.h"

inline std::vector<uint32_t> fb_copy()
{
    dd_flush();
    plat_surface s;
    std::vector<uint32_t> v;
    if (plat_framebuffer(&s) != 0)
        return v;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            v.push_back(s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.stride) + static_cast<size_t>(x)] &
                        0xFFFFFF);
    return v;
}

inline uint32_t fb_pixel(int x, int y)
{
    dd_flush();
    plat_surface s;
    if (plat_framebuffer(&s) != 0 || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return 0xFFFFFFFF;
    return s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.stride) + static_cast<size_t>(x)] & 0xFFFFFF;
}

// Pixels of rgb inside r.
inline int fb_count(const irect &r, uint32_t rgb)
{
    int n = 0;
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++)
            n += fb_pixel(x, y) == rgb;
    return n;
}

inline int fb_diff(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

// The pixel value of palette entry i as the driver draws it.
inline uint32_t pal_rgb(int i)
{
    uint32_t e = dd_color_rgb(i);
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

// A headless layer of w x h (with a script, when given) and the main window
// with the display driver, as the start-up leaves them before the modules
// and the shell's repaint handlers: 0 or -1.
inline int screen_layer_open(int32_t w, int32_t h, const char *script)
{
    plat_shutdown();
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    opt.width = w;
    opt.height = h;
    if (plat_init(&opt) != 0)
        return -1;
    if (script && plat_script_text(script) != 0)
        return -1;
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    mem_init();
    wnd_register_class();
    evt_set_immediate(0);
    return wnd_create_main() == 1 && dd_open() == 0 ? 0 : -1;
}

// The same with the shell's own repaint handlers: 0 or -1.
inline int screen_layer_up(int32_t w, int32_t h, const char *script)
{
    if (screen_layer_open(w, h, script) != 0)
        return -1;
    /* the clearing first, the notice of the finished repaint last */
    hook_add(EVT_REPAINT, HOOK_FIRST, app_on_repaint);
    hook_add(EVT_REPAINT, HOOK_LAST, app_post_repaint_done);
    return 0;
}

// The colour file, cursors, prompt line, popups and the message file on a
// layer that is up, in the order of the start-up, then the layout and the
// first repaint the window asked for: 0 or -1.
inline int screen_modules_up()
{
    if (col_load() != 0 || cur_init() != 0 || prompt_panel_init() != 0 || popup_init() != 0 || msg_init() != 0 ||
        msg_prompt_init() != 0)
        return -1;
    evt_drain();
    return 0;
}

// A file in the directory dir (made when missing), written with the bytes:
// its full name, or "" when it cannot be written.
inline std::string scratch_write(const std::string &dir, const std::string &name, const std::string &bytes)
{
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    char full[4096];
    return realpath(path.c_str(), full) ? std::string(full) : path;
}

// Little-endian words appended to the bytes of a file written by hand.
inline void put16(std::string *b, uint32_t v)
{
    b->push_back(static_cast<char>(v & 0xFF));
    b->push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(std::string *b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The bytes of the file at path; empty when it cannot be read.
inline std::string scratch_read(const std::string &path)
{
    std::string b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back(static_cast<char>(c));
    fclose(f);
    return b;
}

// The exit event, then everything down again.
inline void screen_layer_down()
{
    event e = {EVT_EXIT, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
    qreset();
    hook_free_all();
    timer_free_all();
    dd_close();
    plat_shutdown();
}
