// The real program on a private X server: its window is titled QUIRMEX, the
// start-up clears it to the background of the colour file (black) below the
// prompt line and right of the menu panel, and the close box ends the
// program cleanly.
#include <gtest/gtest.h>

#include "xvfb.h"       // after gtest: Xlib's macros clash with its names

#include <string>
#include <vector>

namespace {

TEST(Program, OpensItsWindowClearedToSlotZeroAndClosesOnRequest)
{
    std::string dir = xvfb_scratch_dir();
    ASSERT_FALSE(dir.empty());
    xvfb x;
    ASSERT_EQ(xvfb_start(&x, "1024x768x24"), 0) << "Xvfb cannot be started";
    pid_t pid = xvfb_spawn_program(&x, dir.c_str());
    ASSERT_GT(pid, 0);

    // the window appears and, once painted, the graphics area is black:
    // all of it but the axis triad in its corner and the crosshair the
    // pointer draws across it when it rests in the window
    const uint32_t face = 0xD0D0C8;
    Window w = 0;
    std::vector<uint32_t> img;
    int iw = 0, ih = 0, black = 0;
    for (int tries = 0; tries < 300 && !black; tries++) {
        usleep(50000);
        /* start-up titles the window for a new design (message 813) */
        w = xvfb_find(x.dpy, DefaultRootWindow(x.dpy), "QUIRMEX - untitled");
        if (!w)
            continue;
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        if (img.empty() || iw < 300 || ih < 300)
            continue;
        /* painted: the menu panel at the left shows its face colour; the
           prompt line takes the top rows, the panel the left columns */
        size_t panel = 0, dark = 0, area = 0;
        for (int y = 60; y < 300; y++)
            panel += img[static_cast<size_t>(y) * iw + 40] == face;
        for (int y = 60; y < ih; y++)
            for (int x0 = 150; x0 < iw; x0++, area++)
                dark += img[static_cast<size_t>(y) * iw + x0] == 0x000000;
        black = panel > 120 && dark * 100 > area * 97;
    }
    ASSERT_NE(w, 0u) << "no window titled for a new design";
    EXPECT_TRUE(black) << "the window is not cleared to black";
    EXPECT_GE(iw, 640);
    EXPECT_GE(ih, 480);

    // the close box: with nothing modified the program ends without a
    // question; a request that comes while start-up still runs has nobody to
    // take it yet, so the user's click is repeated once a second
    int status;
    pid_t done = xvfb_await_exit(pid, 400, 20, [&] { xvfb_send_close(x.dpy, w); }, &status);
    EXPECT_EQ(done, pid) << "the program did not end on the close request";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    xvfb_stop(&x);
    xvfb_remove_dir(dir);
}

}  // namespace
