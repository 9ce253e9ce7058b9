// The main menu in the real window on a private X server: menu 45 stands in
// the menu panel at the left, a key chooses Quit, the question comes up as
// a dialog over the graphics area, and Return (its default answer, yes)
// ends the program.
#include <gtest/gtest.h>

#include "xvfb.h"       // after gtest: Xlib's macros clash with its names

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace {

/* Pixels of colour rgb in a rectangle of the image. */
int count(const std::vector<uint32_t> &img, int iw, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            n += img[static_cast<size_t>(y) * iw + x] == rgb;
    return n;
}

TEST(MenuWindow, MainMenuThenQuitByKeyAndReturn)
{
    std::string dir = xvfb_scratch_dir();
    ASSERT_FALSE(dir.empty());
    xvfb x;
    ASSERT_EQ(xvfb_start(&x, "1024x768x24"), 0) << "Xvfb cannot be started";
    pid_t pid = xvfb_spawn_program(&x, dir.c_str());
    ASSERT_GT(pid, 0);

    /* the panel face of the shipped colour file, and its text */
    const uint32_t face = 0xD0D0C8, text = 0x000000;
    Window w = 0;
    std::vector<uint32_t> img;
    int iw = 0, ih = 0;
    bool menu = false;
    for (int tries = 0; tries < 300 && !menu; tries++) {
        usleep(50000);
        /* start-up titles the window for a new design (message 813) */
        w = xvfb_find(x.dpy, DefaultRootWindow(x.dpy), "QUIRMEX - untitled");
        if (!w)
            continue;
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        /* the panel column: mostly face, with the item captions in it */
        menu = !img.empty() && iw > 200 && ih > 400 && count(img, iw, 0, 30, 80, 300, face) > 80 * 270 / 2 &&
               count(img, iw, 0, 30, 80, 300, text) > 300;
    }
    ASSERT_NE(w, 0u) << "no window titled for a new design";
    EXPECT_TRUE(menu) << "the menu panel is not shown";

    /* Quit by its hot key: the question appears over the graphics area */
    bool asked = false;
    for (int tries = 0; tries < 200 && !asked; tries++) {
        if (tries % 40 == 0)
            xvfb_send_key(x.dpy, w, XK_q);
        usleep(50000);
        img = xvfb_grab(x.dpy, w, &iw, &ih);
        asked = !img.empty() && count(img, iw, 100, 40, 400, 140, face) > 2000;
    }
    EXPECT_TRUE(asked) << "no question after Quit";

    /* Return takes the default answer, yes: the program ends */
    int status;
    pid_t done = xvfb_await_exit(pid, 200, 40, [&] { xvfb_send_key(x.dpy, w, XK_Return); }, &status);
    EXPECT_EQ(done, pid) << "the program did not end after yes";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    xvfb_stop(&x);
    xvfb_remove_dir(dir);
}

}  // namespace
