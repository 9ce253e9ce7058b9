// The screen pieces in the real window on a private X server: the prompt
// line and a popup drawn with the authored colours are what the window
// shows. The screenshot is kept as the test's output.
#include <gtest/gtest.h>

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
#include "platform/plat.h"
#include "screen_read.h"
#include "xvfb.h"       // after gtest: Xlib's macros clash with its names

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(ScreenWindow, ShowsThePromptLineAndAPopup)
{
    xvfb x;
    ASSERT_EQ(xvfb_start(&x, "1024x768x24"), 0) << "Xvfb cannot be started";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("quirmex", getenv("QX_BIN_DIR"), 1);
    plat_options o = {};
    o.backend = PLAT_WINDOW;
    o.width = 800;
    o.height = 600;
    ASSERT_EQ(plat_init(&o), 0);
    ASSERT_EQ(plat_backend(), PLAT_WINDOW);
    timer_init();
    hook_init();
    mem_init();
    wnd_register_class();
    evt_set_immediate(0);
    ASSERT_EQ(wnd_create_main(), 1);
    ASSERT_EQ(dd_open(), 0);
    hook_add(EVT_REPAINT, HOOK_FIRST, app_on_repaint);
    hook_add(EVT_REPAINT, HOOK_LAST, app_post_repaint_done);
    ASSERT_EQ(screen_modules_up(), 0);

    msg_prompt(830, "QUIRMEX");
    const char *text = "Cannot open the file part.dsn:\nNo such file or directory\n\n\x08Press a key or click";
    ASSERT_EQ(popup_push(6, 24, text), 0);
    irect frame, line;
    popup_frame(24, 6, text, &frame);
    prompt_panel_rect(&line);
    plat_present(nullptr);

    /* what the X server shows, once the window has shown the popup */
    Window w = 0;
    std::vector<uint32_t> img;
    int iw = 0, ih = 0;
    uint32_t face = pal_rgb(col_get(COL_DLG_BG)), panel = pal_rgb(col_get(COL_PANEL_FACE));
    for (int tries = 0; tries < 200; tries++) {
        evt_drain();
        plat_present(nullptr);
        usleep(50000);
        w = xvfb_find(x.dpy, DefaultRootWindow(x.dpy), "QUIRMEX");
        if (!w)
            continue;
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        if (!img.empty() && iw > frame.x1 && ih > frame.y1 &&
            img[static_cast<size_t>(frame.y0 + 4) * iw + frame.x0 + 4] == face)
            break;
    }
    ASSERT_NE(w, 0u);
    ASSERT_FALSE(img.empty());
    auto at = [&](int px, int py) { return img[static_cast<size_t>(py) * iw + px]; };
    auto count = [&](const irect &r, uint32_t rgb) {
        int n = 0;
        for (int py = r.y0; py <= r.y1; py++)
            for (int px = r.x0; px <= r.x1; px++)
                n += at(px, py) == rgb;
        return n;
    };
    /* the prompt line: panel face, its sunken frame, the title in panel text */
    EXPECT_EQ(at(line.x0 + 1, line.y0 + 1), panel);
    EXPECT_EQ(at(line.x0 + 2, line.y0 + 5), pal_rgb(col_get(COL_PANEL_DARK)));
    EXPECT_GT(count(irect{line.x0 + 3, line.y0 + 3, line.x0 + 300, line.y1 - 4}, pal_rgb(col_get(COL_PANEL_TEXT))), 80);
    /* the popup: outline, light and dark bevel edges, the face, the text
       and the highlighted line */
    EXPECT_EQ(at(frame.x0, frame.y0), pal_rgb(col_get(COL_DLG_LINE)));
    EXPECT_EQ(at(frame.x0 + 1, frame.y0 + 5), pal_rgb(col_get(COL_DLG_LIGHT)));
    EXPECT_EQ(at(frame.x1 - 1, frame.y0 + 5), pal_rgb(col_get(COL_DLG_DIM)));
    EXPECT_GT(count(frame, face), (frame.x1 - frame.x0) * (frame.y1 - frame.y0) / 2);
    EXPECT_GT(count(frame, pal_rgb(col_get(COL_DLG_TEXT))), 200);
    EXPECT_GT(count(frame, pal_rgb(col_get(COL_HILITE))), 20);
    /* and below them the black background the colour file sets */
    EXPECT_EQ(at(iw - 5, ih - 5), pal_rgb(col_get(COL_BG)));

    /* the window shows the framebuffer as it is */
    plat_surface s;
    ASSERT_EQ(plat_framebuffer(&s), 0);
    int differ = 0;
    for (int py = 0; py < std::min(ih, s.height); py++)
        for (int px = 0; px < std::min(iw, s.width); px++)
            differ += (s.pixels[static_cast<size_t>(py) * s.stride + px] & 0xFFFFFF) != at(px, py);
    EXPECT_EQ(differ, 0);
    std::string shot = "screen_window.png";
    ASSERT_EQ(plat_screenshot(shot.c_str()), 0);
    char cwd[4096];
    printf("screenshot: %s/%s\n", getcwd(cwd, sizeof cwd) ? cwd : ".", shot.c_str());

    popup_pop();
    screen_layer_down();
    unsetenv("DISPLAY");
    xvfb_stop(&x);
}

}  // namespace
