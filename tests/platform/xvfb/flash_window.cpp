// A flashed message in the real window: a refused grid of points says so
// for the configured WAIT, and the window shows it while it waits (the wait
// only yields, it takes no input), then takes it away again.
#include <gtest/gtest.h>

#include "xvfb.h"       // after gtest: Xlib's macros clash with its names

#include <X11/keysym.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

int count_in(const std::vector<uint32_t> &img, int iw, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            n += img[static_cast<size_t>(y) * iw + x] == rgb;
    return n;
}

TEST(FlashWindow, FlashedMessageIsShownDuringItsWait)
{
    /* the flash held for three seconds */
    std::string dir = xvfb_scratch_dir("WAIT ", "WAIT 3");
    ASSERT_FALSE(dir.empty());
    xvfb x;
    ASSERT_EQ(xvfb_start(&x, "1024x768x24"), 0) << "Xvfb cannot be started";
    pid_t pid = xvfb_spawn_program(&x, dir.c_str());
    ASSERT_GT(pid, 0);

    /* the panel face and text of the shipped colour file */
    const uint32_t face = 0xD0D0C8, text = 0x000000;
    Window w = 0;
    std::vector<uint32_t> img;
    int iw = 0, ih = 0;
    bool menu = false;
    for (int tries = 0; tries < 300 && !menu; tries++) {
        usleep(50000);
        w = xvfb_find(x.dpy, DefaultRootWindow(x.dpy), "QUIRMEX - untitled");
        if (!w)
            continue;
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        menu = !img.empty() && iw > 800 && ih > 400 && count_in(img, iw, 0, 30, 80, 300, face) > 80 * 270 / 2;
    }
    ASSERT_TRUE(menu) << "the main menu is not shown";

    /* the graphics area where the flash comes (row 12, column 35 of the
       screen font) is background before the key */
    const int x0 = 200, y0 = 120, x1 = 800, y1 = 330;
    ASSERT_EQ(count_in(img, iw, x0, y0, x1, y1, face), 0);

    /* Create, On entity, Grid by their hot keys and a grid of 0 columns:
       the program flashes its refusal and holds it for 3 s without taking
       input; a capture during it shows the popup's face and its text */
    for (KeySym k : {XK_c, XK_e, XK_g, XK_0, XK_Return}) {
        xvfb_send_key(x.dpy, w, k);
        usleep(300000);
    }
    bool shown = false;
    for (int tries = 0; tries < 60 && !shown; tries++) {
        usleep(50000);
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        shown = !img.empty() && count_in(img, iw, x0, y0, x1, y1, face) > 2000 &&
                count_in(img, iw, x0, y0, x1, y1, text) > 100;
    }
    EXPECT_TRUE(shown) << "the flashed message never reached the window";

    /* and it goes again when its time is up */
    bool gone = false;
    for (int tries = 0; tries < 200 && !gone; tries++) {
        usleep(50000);
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        gone = !img.empty() && count_in(img, iw, x0, y0, x1, y1, face) == 0;
    }
    EXPECT_TRUE(gone) << "the flashed message stays";

    int status;
    pid_t done = xvfb_await_exit(pid, 400, 20, [&] { xvfb_send_close(x.dpy, w); }, &status);
    EXPECT_EQ(done, pid) << "the program did not end on the close request";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    xvfb_stop(&x);
    xvfb_remove_dir(dir);
}

}  // namespace
