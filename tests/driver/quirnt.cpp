// The display-driver library, loaded as the program loads it, executing
// command blocks into a framebuffer of the test's own.
#include "framework/dd_block.h"
#include "platform/plat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Driver : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;
    static constexpr uint32_t BG = 0x123456;
    std::vector<uint32_t> fb;
    dd_block blk = {};
    int n = 0;
    static void *lib;
    static dd_entry_fn entry;
    static dd_attach_fn attach;

    static void SetUpTestSuite()
    {
        const char *dir = getenv("QX_BIN_DIR");
        std::string path = std::string(dir ? dir : ".") + "/quirnt.so";
        lib = plat_lib_open(path.c_str());
        ASSERT_NE(lib, nullptr) << plat_lib_error();
        entry = reinterpret_cast<dd_entry_fn>(plat_lib_symbol(lib, DD_ENTRY_NAME));
        attach = reinterpret_cast<dd_attach_fn>(plat_lib_symbol(lib, DD_ATTACH_NAME));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(attach, nullptr);
    }
    static void TearDownTestSuite() { plat_lib_close(lib); }

    void SetUp() override
    {
        fb.assign(W * H, BG);
        dd_surface s = {fb.data(), W, H, W};
        attach(&s);
        put(DD_OP_QUERY, 0, 0);
        send();
        ASSERT_GE(blk.version, 101);
        // slot 1 white, slot 2 red, foreground 1
        palette(1, 255, 255, 255);
        palette(2, 255, 0, 0);
        put(DD_OP_COLOR, 1, 0);
        send();
    }
    void TearDown() override { attach(nullptr); }

    void put(uint16_t op, uint16_t a, uint16_t b) { blk.cmds[n++] = {op, a, b}; }
    void palette(uint16_t slot, uint16_t r, uint16_t g, uint16_t b)
    {
        put(DD_OP_PALETTE, slot, DD_PAL_RGB);
        put(DD_OP_CONT, r, g);
        put(DD_OP_CONT, b, 0);
    }
    void line(int x0, int y0, int x1, int y1)
    {
        put(DD_OP_MOVE, static_cast<uint16_t>(x0), static_cast<uint16_t>(y0));
        put(DD_OP_LINE, static_cast<uint16_t>(x1), static_cast<uint16_t>(y1));
    }
    void send()
    {
        put(DD_OP_END, 0, 0);
        blk.count = static_cast<uint32_t>(n - 1);
        entry(&blk, 0);
        n = 0;
    }
    uint32_t entry_of(int i) const { uint32_t v = blk.colors[i]; return v; }   // packed: copy out
    uint32_t px(int x, int y) const { return fb[y * W + x]; }
    int count(uint32_t rgb) const
    {
        int c = 0;
        for (uint32_t p : fb)
            c += p == rgb;
        return c;
    }
};

void *Driver::lib;
dd_entry_fn Driver::entry;
dd_attach_fn Driver::attach;

TEST_F(Driver, QueryAnswersVersionAndFillsTheTable)
{
    EXPECT_GE(blk.version, DD_VERSION_MIN);
    EXPECT_EQ(entry_of(1), 0x00FFFFFFu);      // red, green, blue, 0 from low to high
    EXPECT_EQ(entry_of(2), 0x000000FFu);
    EXPECT_EQ(count(BG), W * H);                // nothing drawn yet
}

TEST_F(Driver, LinesIncludeBothEndPixels)
{
    struct { int n; int x0, y0, x1, y1; std::vector<std::pair<int, int>> on, off; } cases[] = {
        {1, 2, 3, 12, 3, {{2, 3}, {7, 3}, {12, 3}}, {{1, 3}, {13, 3}, {7, 2}}},
        {2, 12, 5, 2, 5, {{2, 5}, {12, 5}}, {{1, 5}, {13, 5}}},
        {3, 5, 5, 9, 9, {{5, 5}, {7, 7}, {9, 9}}, {{10, 10}, {4, 4}, {6, 5}}},
        {4, 20, 20, 20, 20, {{20, 20}}, {{21, 20}, {20, 21}}},                       // a point
        {5, -10, 1, 10, 1, {{0, 1}, {10, 1}}, {{11, 1}}},                            // clipped at the edge
        {6, 60, 40, 100, 40, {{60, 40}, {63, 40}}, {{59, 40}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fb.assign(W * H, BG);
        line(c.x0, c.y0, c.x1, c.y1);
        send();
        for (auto p : c.on)
            EXPECT_EQ(px(p.first, p.second), 0xFFFFFFu) << p.first << "," << p.second;
        for (auto p : c.off)
            EXPECT_EQ(px(p.first, p.second), BG) << p.first << "," << p.second;
    }
    fb.assign(W * H, BG);
    line(0, 0, 63, 0);
    send();
    EXPECT_EQ(count(0xFFFFFF), 64);             // exactly its pixels
}

/* A solid line takes the same pixels whichever end it is drawn from, on the
** fast path and clipped, plain and exclusive-or: a path traced a move at a
** time must match the same path redrawn whole. */
TEST_F(Driver, SolidLinesAreTheSameFromEitherEnd)
{
    struct { int n; uint16_t style; int x0, y0, x1, y1; } cases[] = {
        {1, 0, 3, 4, 40, 17},     // shallow: ties between two rows
        {2, 0, 5, 2, 14, 45},     // steep
        {3, 0, 2, 30, 61, 1},     // rising
        {4, 0, 7, 9, 27, 29},     // 45 degrees
        {5, 0, -20, 5, 50, 44},   // clipped: the slow path
        {6, 3, 3, 4, 40, 17},     // exclusive-or
        {7, 4, 60, 2, 1, 23},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<uint32_t> one, other;
        for (int way = 0; way < 2; way++) {
            fb.assign(W * H, BG);
            put(DD_OP_LINESTYLE, c.style, 0);
            if (way == 0)
                line(c.x0, c.y0, c.x1, c.y1);
            else
                line(c.x1, c.y1, c.x0, c.y0);
            put(DD_OP_LINESTYLE, 0, 0);
            send();
            (way == 0 ? one : other) = fb;
        }
        EXPECT_EQ(one, other);
        EXPECT_GT(std::count(one.begin(), one.end(), BG), 0);
    }
}

TEST_F(Driver, FilledRectangleCoversItsCorners)
{
    put(DD_OP_COLOR, 2, 0);
    put(DD_OP_RECT, 30, 20);                    // corners given the wrong way round
    put(DD_OP_CONT, 10, 5);
    send();
    EXPECT_EQ(count(0xFF0000), 21 * 16);
    EXPECT_EQ(px(10, 5), 0xFF0000u);
    EXPECT_EQ(px(30, 20), 0xFF0000u);
    EXPECT_EQ(px(9, 5), BG);
    EXPECT_EQ(px(31, 20), BG);
    EXPECT_EQ(px(10, 21), BG);
}

TEST_F(Driver, TriangleFillsItsInsideOnly)
{
    put(DD_OP_POLY_BEGIN, 0, 0);
    put(DD_OP_POLY_VERTEX, 10, 10);
    put(DD_OP_POLY_VERTEX, 40, 10);
    put(DD_OP_POLY_VERTEX, 10, 40);
    put(DD_OP_POLY_END, 0, 0);
    send();
    struct { int x, y, in; } probes[] = {
        {12, 12, 1}, {20, 20, 1}, {11, 37, 1}, {37, 11, 1}, {10, 10, 1},
        {30, 30, 0}, {9, 20, 0}, {20, 9, 0}, {41, 10, 0}, {26, 26, 0},
    };
    for (const auto &p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(px(p.x, p.y), p.in ? 0xFFFFFFu : BG);
    }
    // about half of the 30 x 30 square
    int filled = count(0xFFFFFF);
    EXPECT_GT(filled, 420);
    EXPECT_LT(filled, 500);
}

TEST_F(Driver, ExclusiveOrDrawnTwiceRestores)
{
    for (int i = 0; i < W * H; i++)              // a background with every bit pattern
        fb[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    std::vector<uint32_t> before = fb;
    struct { uint16_t mode; } modes[] = {{1}, {2}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        for (int pass = 0; pass < 2; pass++) {
            put(DD_OP_LINESTYLE, 3, 0);
            put(DD_OP_DRAWMODE, m.mode, 0);
            line(3, 3, 50, 30);                   // a polyline: joints drawn once
            put(DD_OP_LINE, 50, 3);
            put(DD_OP_LINE, 3, 3);
            line(0, 20, 63, 20);                  // crossing the others
            put(DD_OP_RECT, 5, 5);
            put(DD_OP_CONT, 9, 9);
            send();
            if (pass == 0) {
                EXPECT_NE(fb, before);
                EXPECT_NE(px(50, 30), before[30 * W + 50]);   // the joint pixel is drawn
            }
        }
        EXPECT_EQ(fb, before);
    }
}

TEST_F(Driver, PaletteChangeShowsInTheNextDrawing)
{
    palette(1, 0, 0, 255);
    line(0, 0, 5, 0);
    send();
    EXPECT_EQ(entry_of(1), 0x00FF0000u);
    EXPECT_EQ(px(0, 0), 0x0000FFu);
    put(DD_OP_PALETTE, 300, DD_PAL_RGB);          // slot past the table: ignored
    put(DD_OP_CONT, 1, 2);
    put(DD_OP_CONT, 3, 0);
    send();
    EXPECT_EQ(entry_of(255) & 0xFF000000u, 0u);
}

TEST_F(Driver, ShadingColourInterpolatesBetweenEntries)
{
    palette(20, 0, 0, 0);
    palette(21, 200, 100, 50);
    struct { int n; uint16_t p, f; uint32_t want; } cases[] = {
        {1, 20, 0, 0x000000},
        {2, 20, 32768, 0x643219},       // half way: 100, 50, 25
        {3, 20, 65535, 0xC76331},       // just short of the next entry: truncated
        {4, 255, 40000, 0xFFFFFF},      // the last entry has no next: itself
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        put(DD_OP_SHADE, c.p, c.f);
        line(0, 0, 0, 0);
        send();
        EXPECT_EQ(px(0, 0), c.want);
    }
    put(DD_OP_COLOR, 2, 0);             // a colour command ends the shading colour
    line(0, 0, 0, 0);
    send();
    EXPECT_EQ(px(0, 0), 0xFF0000u);
}

TEST_F(Driver, StylesPatternTheLine)
{
    struct { int n; uint16_t style; int lit; } cases[] = {
        {1, 0, 64}, {2, 4, 64}, {3, 1, 40}, {4, 2, 32}, {5, 5, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fb.assign(W * H, BG);
        put(DD_OP_LINESTYLE, c.style, 0);
        line(0, 0, 63, 0);
        send();
        EXPECT_EQ(count(0xFFFFFF), c.lit);
    }
}

}  // namespace

/* Joined runs of solid lines in every direction, colours changed between
** lines, on and off the surface: the screen pinned by a hash, so that a
** faster line loop paints exactly the pixels it painted before. */
TEST_F(Driver, JoinedRunsArePinned)
{
    std::srand(7);
    uint64_t h = 1469598103934665603ull;
    for (int run = 0; run < 40; run++) {
        fb.assign(W * H, BG);
        put(DD_OP_LINESTYLE, run % 5 == 4 ? 4 : 0, 0);
        int x = std::rand() % W, y = std::rand() % H;
        put(DD_OP_MOVE, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        for (int k = 0; k < 12; k++) {
            put(DD_OP_COLOR, static_cast<uint16_t>(1 + k % 2), 0);
            /* now and then a point, now and then off the surface */
            int nx = k % 5 == 3 ? x : std::rand() % (W + 8) - 4;
            int ny = k % 5 == 3 ? y : std::rand() % (H + 8) - 4;
            put(DD_OP_LINE, static_cast<uint16_t>(nx), static_cast<uint16_t>(ny));
            x = nx, y = ny;
        }
        put(DD_OP_LINESTYLE, 0, 0);
        send();
        for (uint32_t p : fb)
            h = (h ^ p) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0x44625d55e5deac54ull) << std::hex << h;
}

/* Every line from a few starting pixels to every pixel of the surface, alone
** and joined to a line of another colour, against the step walk from the
** upper (then left) end: the joint keeps the colour of the line before. */
TEST_F(Driver, SolidLinesMatchTheStepWalk)
{
    auto walk = [](std::vector<uint32_t> &img, int x0, int y0, int x1, int y1, uint32_t rgb, int skip_x, int skip_y) {
        if (y0 > y1 || (y0 == y1 && x0 > x1)) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy, x = x0, y = y0;
        for (;;) {
            if (x != skip_x || y != skip_y)
                img[y * W + x] = rgb;
            if (x == x1 && y == y1)
                break;
            int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    };
    const int starts[][2] = {{0, 0}, {W - 1, H - 1}, {31, 20}, {5, 40}};
    int bad = 0;
    for (const auto &s : starts)
        for (int y = 0; y < H && bad < 5; y++)
            for (int x = 0; x < W && bad < 5; x++) {
                int mx = (s[0] + x) / 2, my = (s[1] + y) / 2;
                std::vector<uint32_t> want(W * H, BG);
                walk(want, s[0], s[1], x, y, 0xFFFFFF, -1, -1);
                walk(want, x, y, mx, my, 0xFF0000, x, y);
                fb.assign(W * H, BG);
                put(DD_OP_COLOR, 1, 0);
                line(s[0], s[1], x, y);
                put(DD_OP_COLOR, 2, 0);
                put(DD_OP_LINE, static_cast<uint16_t>(mx), static_cast<uint16_t>(my));
                send();
                if (fb != want) {
                    ADD_FAILURE() << "from " << s[0] << "," << s[1] << " to " << x << "," << y << " then " << mx << ","
                                  << my;
                    bad++;
                }
            }
}
