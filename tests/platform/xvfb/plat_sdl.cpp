// The window backend on a private X server: the window carries its title,
// shows the framebuffer, and the close box becomes a close request.
#include <gtest/gtest.h>

#include "platform/plat.h"
#include "xvfb.h"       // after gtest: Xlib's macros clash with its names

#include <vector>

namespace {

// Runs the window backend against a private X server and looks at the result from outside, through
// the test's own X connection. The handler keeps just the message types in got, while the fixture
// ties the life of the layer to that of the server. One test compares a grabbed window image with
// the framebuffer and sends a close request, the other lets a timer tick in real time.
std::vector<PLAT_MSG> got;
int record(const plat_msg *m)
{
    got.push_back(m->type);
    return 1;
}

class WindowBackend : public ::testing::Test {
protected:
    xvfb x;
    void SetUp() override
    {
        ASSERT_EQ(xvfb_start(&x, "800x600x24"), 0) << "Xvfb cannot be started";
        // Must come after the server start, which supplies the name, and before plat_init, which
        // has to open its window on this server.
        setenv("DISPLAY", x.display.c_str(), 1);
        plat_options o = {};
        o.backend = PLAT_WINDOW;
        o.width = 320;
        o.height = 240;
        ASSERT_EQ(plat_init(&o), 0);
        // Makes sure the layer did not settle for another backend.
        ASSERT_EQ(plat_backend(), PLAT_WINDOW);
        plat_set_handler(record);
    }
    void TearDown() override
    {
        // The layer closes its window while the server still runs; stopping the server first would
        // cut its connection.
        plat_shutdown();
        plat_set_handler(nullptr);
        unsetenv("DISPLAY");
        xvfb_stop(&x);
    }
};

TEST_F(WindowBackend, ShowsTheFramebufferUnderItsTitle)
{
    ASSERT_EQ(plat_window_create("QUIRMEX", PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, PLAT_DEFAULT_POS, PLAT_DEFAULT_POS), 0);
    ASSERT_EQ(plat_window_show_maximized(), 0);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], PLAT_MSG_CREATE);
    EXPECT_EQ(got[1], PLAT_MSG_SIZE);
    plat_surface s;
    ASSERT_EQ(plat_framebuffer(&s), 0);
    ASSERT_EQ(s.width, 320);
    ASSERT_EQ(s.height, 240);
    for (int i = 0; i < s.width * s.height; i++)
        s.pixels[i] = 0x336699;
    // One odd pixel off both diagonals shows that rows and columns arrive in place: a flip, a
    // shift or a wrong stride would move it.
    s.pixels[5 * s.stride + 7] = 0xFF0000;
    Window w = 0;
    std::vector<uint32_t> img;
    int iw = 0, ih = 0;
    // The window may take a while to appear, so pumping, presenting and grabbing are repeated for
    // up to 200 rounds with a 20 ms sleep in each.
    for (int tries = 0; tries < 200 && (img.empty() || img[0] != 0x336699); tries++) {
        plat_pump_all();
        plat_present(nullptr);
        XSync(x.dpy, False);
        if (!w)
            w = xvfb_find(x.dpy, DefaultRootWindow(x.dpy), "QUIRMEX");
        if (w)
            img = xvfb_grab(x.dpy, w, &iw, &ih);
        usleep(20000);
    }
    ASSERT_NE(w, 0u) << "no window titled QUIRMEX";
    ASSERT_EQ(iw, 320);
    ASSERT_EQ(ih, 240);
    EXPECT_EQ(img[5 * iw + 7], 0xFF0000u);
    // Once checked, the odd pixel is painted over in the copy, so the loop can ask for one colour
    // everywhere.
    img[5 * iw + 7] = 0x336699;
    for (uint32_t p : img)
        ASSERT_EQ(p, 0x336699u);

    // the close box: the window manager's delete request
    xvfb_send_close(x.dpy, w);
    XSync(x.dpy, False);
    got.clear();
    for (int tries = 0; tries < 100 && (got.empty() || got.back() != PLAT_MSG_CLOSE); tries++)
        ASSERT_EQ(plat_wait_message(), 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), PLAT_MSG_CLOSE);
    EXPECT_TRUE(plat_window_exists());      // the window stays until the program decides
}

TEST_F(WindowBackend, TimersTickWhileWaiting)
{
    ASSERT_EQ(plat_window_create("QUIRMEX", 0, 0, 200, 100), 0);
    ASSERT_EQ(plat_timer_start(9, 30), 0);
    uint32_t t0 = plat_tick_ms();
    got.clear();
    int ticks = 0;
    while (ticks < 3) {
        ASSERT_EQ(plat_wait_message(), 0);
        // Counted from zero each time, because the list keeps growing and earlier ticks would be
        // added again.
        ticks = 0;
        for (PLAT_MSG m : got)
            ticks += m == PLAT_MSG_TIMER;
    }
    // The bound is 80 and not 90 because the clock is read after the timer has started.
    EXPECT_GE(plat_tick_ms() - t0, 80u);     // three ticks of 30 ms, real time
    EXPECT_EQ(plat_timer_stop(9), 0);
}

}  // namespace
