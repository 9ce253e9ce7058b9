/*
** screen.cpp -- the screen tests' fixture.
*/
#include "screen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/app.h"
#include "framework/bevel.h"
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
#include "platform/plat.h"

int screen_up(const char *script)
{
    plat_shutdown();
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    opt.width = SCR_W;
    opt.height = SCR_H;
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
    if (wnd_create_main() != 1 || dd_open() != 0)
        return -1;
    /* the shell's own repaint handlers: the clearing first, the notice of
       the finished repaint last */
    hook_add(EVT_REPAINT, HOOK_FIRST, app_on_repaint);
    hook_add(EVT_REPAINT, HOOK_LAST, app_post_repaint_done);
    if (col_load() != 0 || cur_init() != 0 || prompt_panel_init() != 0 || popup_init() != 0 || msg_init() != 0 ||
        msg_prompt_init() != 0)
        return -1;
    /* the layout and the first repaint the window asked for */
    evt_drain();
    return 0;
}

void screen_down()
{
    event e = {EVT_EXIT, {0, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
    qreset();
    hook_free_all();
    timer_free_all();
    dd_close();
    plat_shutdown();
}

std::vector<uint32_t> fb_copy()
{
    dd_flush();
    plat_surface s;
    std::vector<uint32_t> v;
    if (plat_framebuffer(&s) != 0)
        return v;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            v.push_back(s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.stride) + static_cast<size_t>(x)] & 0xFFFFFF);
    return v;
}

uint32_t fb_pixel(int x, int y)
{
    dd_flush();
    plat_surface s;
    if (plat_framebuffer(&s) != 0 || x < 0 || y < 0 || x >= s.width || y >= s.height)
        return 0xFFFFFFFF;
    return s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.stride) + static_cast<size_t>(x)] & 0xFFFFFF;
}

int fb_count(const irect &r, uint32_t rgb)
{
    int n = 0;
    for (int y = r.y0; y <= r.y1; y++)
        for (int x = r.x0; x <= r.x1; x++)
            n += fb_pixel(x, y) == rgb;
    return n;
}

int fb_diff(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

uint32_t pal_rgb(int i)
{
    uint32_t e = dd_color_rgb(i);
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

void draw_scene()
{
    for (int i = 0; i < 60; i++) {
        dd_set_color(i % 16);
        dd_line((i * 37) % SCR_W, (i * 53) % SCR_H, (i * 91) % SCR_W, (i * 29 + 7) % SCR_H);
        irect r = {(i * 61) % (SCR_W - 40), (i * 17) % (SCR_H - 30), 0, 0};
        r.x1 = r.x0 + 10 + i % 30;
        r.y1 = r.y0 + 5 + i % 20;
        dd_set_color((i * 7) % 16);
        dd_fill_rect(&r);
    }
    dd_flush();
}

void send_event(uint32_t type, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    event e = {type, {p0, p1, p2, p3, 0, 0}};
    evt_dispatch(&e);
}

std::string scratch_file(const std::string &name, const std::string &bytes)
{
    /* a directory of the test's own: ctest runs the tests side by side */
    std::string dir = std::string("screen_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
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

std::string capture_stderr(void (*fn)())
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}
