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
    xvfb x;
    ASSERT_EQ(xvfb_start(&x, "1024x768x24"), 0) << "Xvfb cannot be started";
    pid_t pid = xvfb_spawn_program(&x);
    ASSERT_GT(pid, 0);

    // the window appears and, once painted, is black all over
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
        /* the prompt line takes the top row of the window and the menu panel
           its left column; the rest is the background, black in the shipped
           colour file */
        black = !img.empty() && img.size() > static_cast<size_t>(40 * iw) && iw > 150;
        for (size_t i = static_cast<size_t>(40 * iw); black && i < img.size(); i++)
            black &= static_cast<int>(i % static_cast<size_t>(iw)) < 150 || img[i] == 0x000000;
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
}

}  // namespace
