// Display opening with the real driver library on the headless framebuffer,
// the version test, shading ramps and palettes.
#include "framework/dd_int.h"
#include "framework/dd_pal.h"
#include "platform/plat.h"
#include "plat_headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gives each test its own 160 by 120 framebuffer with a viewport over the whole of it. The pixels
// are painted a colour that the tests never draw, so a cleared pixel can be told from an untouched
// one. TearDown closes the display before the platform beneath it is shut down.
class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(plat_headless_open(160, 120), 0);
        irect vp = {0, 0, 159, 119};
        dd_set_viewport(&vp);
        plat_surface s;
        ASSERT_EQ(plat_framebuffer(&s), 0);
        for (int i = 0; i < s.width * s.height; i++)
            s.pixels[i] = 0xABCDEF;           // not what a clear gives
        // The variable names the directory the driver library is looked for in. It starts unset,
        // so a value from the shell cannot decide a result, and a test that needs the library sets
        // it itself.
        unsetenv("quirmex");
    }
    void TearDown() override
    {
        dd_close();
        unsetenv("quirmex");
        plat_shutdown();
    }
    static uint32_t px(int x, int y)
    {
        plat_surface s;
        plat_framebuffer(&s);
        return s.pixels[y * s.stride + x];
    }
    static int count(uint32_t rgb)
    {
        plat_surface s;
        plat_framebuffer(&s);
        int n = 0;
        for (int i = 0; i < s.width * s.height; i++)
            n += s.pixels[i] == rgb;
        return n;
    }
};

TEST_F(Display, OpenLoadsTheLibraryAndClearsToSlotZero)
{
    // The run has to supply QX_BIN_DIR, the directory that holds the driver library.
    setenv("quirmex", getenv("QX_BIN_DIR"), 1);
    ASSERT_EQ(dd_open(), 0);
    uint16_t version = dd_block_get()->version;
    EXPECT_GE(version, DD_VERSION_MIN);
    EXPECT_EQ(dd_color_rgb(0), 0u);                 // the default palette: slot 0 black
    EXPECT_EQ(dd_color_rgb(1), 0x00FFFFFFu);        // slot 1 white
    EXPECT_EQ(dd_get_bkcolor(), 0);
    EXPECT_EQ(dd_get_color(), 1);
    EXPECT_EQ(dd_get_linestyle(), 0);
    EXPECT_EQ(count(0x000000), 160 * 120);          // the viewport cleared
    // drawing through the queue reaches the framebuffer
    dd_line(10, 10, 20, 10);
    dd_line(20, 10, 20, 30);
    irect r = {100, 100, 109, 104};
    // No dd_flush is needed before the pixels are read: a rectangle is sent at once, and the two
    // lines queued ahead of it go in the same block.
    dd_rect(&r);
    EXPECT_EQ(px(10, 10), 0xFFFFFFu);
    EXPECT_EQ(px(20, 30), 0xFFFFFFu);
    // Both ends of a line are drawn: 11 pixels across, then 21 down less the corner (20,10)
    // already counted. The rectangle includes its far corner, so it is 10 by 5.
    EXPECT_EQ(count(0xFFFFFF), 11 + 20 + 50);
    // text: drawn after a flush in the foreground on the background
    ipt at = {40, 40};
    dd_set_text_pos(&at);
    dd_draw_text("QX");
    ipt now;
    dd_get_text_pos(&now);
    // Drawing moves the text position on by one cell for each character, and the scan below uses
    // it as its right edge.
    EXPECT_EQ(now.x, 40 + 2 * dd_cell_width());
    int lit = 0;
    for (int y = 40; y < 40 + dd_char_height(); y++)
        for (int x = 40; x < now.x; x++)
            lit += px(x, y) != 0;
    EXPECT_GT(lit, 10);
}

TEST_F(Display, MissingOrOldLibraryFailsTheOpen)
{
    EXPECT_EQ(dd_open(), -1);                       // nowhere on the search path
    EXPECT_FALSE(dd_has_driver());
    std::string old = std::string(getenv("QX_BIN_DIR")) + "/../tests/old_driver";
    setenv("quirmex", old.c_str(), 1);
    EXPECT_EQ(dd_open(), -1);                       // answers version 100
    // A refused version must leave no driver installed, just as when no library is found.
    EXPECT_FALSE(dd_has_driver());
}

TEST(Shade, RampsSplitTheEntriesFrom20)
{
    // The 236 entries from 20 to 255 are divided evenly and the remainder is left unused. Three
    // ramps get 236 / 3 = 78 each and end at 20 + 234 - 1 = 253; seven get 33 each and end at 250.
    // A count of 9 is held to 7.
    struct { int n; int count; int len; int last; } cases[] = {
        {1, 1, 236, 255}, {2, 3, 78, 253}, {3, 7, 33, 250}, {4, 9, 33, 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dd_shade_ramps(c.count, nullptr);
        int k = c.count < 7 ? c.count : 7;
        EXPECT_EQ(dd_ramp_length(0), c.len);
        EXPECT_EQ(dd_ramp_first(0), 20);
        EXPECT_EQ(dd_ramp_first(k - 1) + dd_ramp_length(k - 1) - 1, c.last);
        EXPECT_EQ(dd_ramp_first(9), 20);            // beyond 6: ramp 0
    }
    // Colours find their ramp by group: 12 shares a group with 4 and so gets ramp 0, while 0, 7
    // and 15 are all in the grey group and get ramp 1.
    int codes[2] = {4, 20};                          // 20 is taken as 15, grey
    dd_shade_ramps(2, codes);
    EXPECT_EQ(dd_ramp_of_color(4), 0);
    EXPECT_EQ(dd_ramp_of_color(12), 0);
    EXPECT_EQ(dd_ramp_of_color(0), 1);
    EXPECT_EQ(dd_ramp_of_color(7), 1);
    EXPECT_EQ(dd_ramp_of_color(15), 1);
    EXPECT_EQ(dd_ramp_first(5), dd_ramp_first(0));  // copies of ramp 0
}

TEST(Shade, LightnessRunsFromDarkThroughTheHueToWhite)
{
    double l;
    for (int j = 0; j < 11; j++) {                  // L0 0, pivot 0.5: linear 0..1
        ASSERT_EQ(dd_ramp_lightness(j, 11, 0.0, 0.5, &l), 0);
        EXPECT_NEAR(l, j / 10.0, 1e-12);
    }
    // Entry 3 of 11 stands at 3 / 10 = 0.3, exactly the pivot, where the two halves of the curve
    // meet.
    ASSERT_EQ(dd_ramp_lightness(3, 11, 0.0, 0.3, &l), 0);
    EXPECT_NEAR(l, 0.5, 1e-12);                      // at L' = P the pure hue
    uint8_t rgb[3];
    dd_hls_to_rgb(0.0, 0.5, 1.0, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    dd_hls_to_rgb(240.0, 0.5, 1.0, rgb);
    EXPECT_EQ(rgb[2], 255);
    // With no saturation the hue does not matter: each channel is 0.5 * 255 = 127.5, cut to 127.
    dd_hls_to_rgb(0.0, 0.5, 0.0, rgb);
    EXPECT_EQ(rgb[1], 127);
    // a pivot of 0 or 1 would divide by zero: refused, nothing queued
    struct { int n; double pivot; } bad[] = {{1, 0.0}, {2, 1.0}, {3, -0.2}, {4, NAN}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.n);
        EXPECT_EQ(dd_ramp_lightness(1, 10, 0.0, b.pivot, &l), -1);
        // The queue is emptied first, so the count of 0 below can be put down to the refused call.
        dd_queue_drop();
        EXPECT_EQ(dd_shade_palette(0, 1, nullptr, 0.0, b.pivot), -1);
        EXPECT_EQ(dd_block_get()->count, 0u);
    }
    // A ramp count of 0 is refused even though the pivot is good.
    EXPECT_EQ(dd_shade_palette(0, 0, nullptr, 0.0, 0.5), -1);
}

TEST(Shade, ColourGroups)
{
    // The groups repeat every 8 colours, and running to 31 checks that codes past 15 wrap round.
    const int want[16] = {6, 4, 2, 3, 0, 5, 1, 6, 6, 4, 2, 3, 0, 5, 1, 6};
    for (int c = 0; c < 32; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(dd_color_group(c), want[c % 16]);
    }
}

TEST(Shade, RampColourClampsItsIndex)
{
    dd_set_driver(nullptr, nullptr);
    dd_block *b = dd_block_get();
    for (int i = 0; i < 256; i++)
        b->colors[i] = static_cast<uint32_t>(i) | static_cast<uint32_t>(255 - i) << 16;   // red up, blue down
    ASSERT_EQ(dd_dib_init(), 0);
    // A fractional value blends the two entries around it. At 10.5 red lies between 10 and 11 and
    // blue between 245 and 244, and both are cut down, giving 10 and 244. The output bytes run
    // blue, green, red, the reverse of the table's order.
    struct { int n; double v; uint8_t blue, green, red; } cases[] = {
        {1, 10.0, 245, 0, 10},
        {2, 10.5, 244, 0, 10},      // half way, truncated
        {3, -5.0, 255, 0, 0},       // below the table: its first entry
        {4, 1000.0, 0, 0, 255},     // above: its last
        {5, 255.9, 0, 0, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        uint8_t out[3];
        dd_ramp_rgb(c.v, out);
        EXPECT_EQ(out[0], c.blue);
        EXPECT_EQ(out[1], c.green);
        EXPECT_EQ(out[2], c.red);
    }
    dd_dib_free();
}

TEST(Shade, PaletteKeepsTheStaticColoursAtBothEnds)
{
    dd_set_driver(nullptr, nullptr);
    dd_shade_ramps(1, nullptr);
    ASSERT_EQ(dd_build_palette(1, 256, 0.0, 0.5), 0);
    const uint8_t *e = nullptr;
    // Each entry is four bytes, red, green, blue and flags, so e[255 * 4 + 1] is the green of the
    // last one. Ten static colours sit at each end, which makes 10 the first ramp entry and 246
    // the start of the upper ten.
    ASSERT_EQ(dd_palette_pending(&e), 256);
    EXPECT_EQ(e[0 * 4], 0);                    // first static colour: black
    EXPECT_EQ(e[1 * 4], 128);                  // dark red
    EXPECT_EQ(e[255 * 4 + 1], 255);            // last: white
    EXPECT_EQ(e[246 * 4 + 1], 251);            // position 246: the eleventh static colour
    EXPECT_EQ(e[10 * 4 + 3], 4);               // ramp entries do not collapse
    dd_release_palette(1);
    // After the release no entries are pending, so e must not be read again.
    EXPECT_EQ(dd_palette_pending(&e), 0);
}

TEST(Shade, SetPaletteOnlyBelowSlot20)
{
    dd_set_driver(nullptr, nullptr);
    dd_queue_drop();
    dd_set_palette(20, 2, 1, 2, 3);
    EXPECT_EQ(dd_block_get()->count, 0u);
    dd_set_palette(19, 2, 1, 2, 3);
    // One palette change takes three commands: the slot, then two that carry the colour values.
    EXPECT_EQ(dd_block_get()->count, 3u);
    dd_queue_drop();
}

}  // namespace
