// Display-driver command queue: the command streams handed to the library,
// checked word by word against the block's layout.
#include "framework/dd_int.h"
#include "framework/dd_pal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct cmd { uint16_t op, a, b; };
bool operator==(const cmd &x, const cmd &y) { return x.op == y.op && x.a == y.a && x.b == y.b; }
void PrintTo(const cmd &c, std::ostream *os) { *os << "{" << c.op << "," << c.a << "," << c.b << "}"; }

// Every block the library receives, as its command list up to and with the 0.
std::vector<std::vector<cmd>> sent;
std::vector<uint32_t> counts;

void recorder(dd_block *b, uint32_t)
{
    std::vector<cmd> list;
    for (int i = 0; i < DD_CMD_MAX; i++) {
        list.push_back({b->cmds[i].op, b->cmds[i].a, b->cmds[i].b});
        if (b->cmds[i].op == DD_OP_END)
            break;
    }
    sent.push_back(list);
    counts.push_back(b->count);
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override
    {
        dd_queue_drop();
        dd_set_driver(recorder, nullptr);
        dd_cache_reset();
        memset(dd_block_get()->cmds, 0xEE, sizeof dd_block_get()->cmds);
        sent.clear();
        counts.clear();
    }
    void TearDown() override
    {
        dd_queue_drop();
        dd_set_driver(nullptr, nullptr);
    }
    // The commands of the one block sent, without the terminating 0 (checked).
    static std::vector<cmd> stream()
    {
        dd_flush();
        std::vector<cmd> all;
        for (const auto &s : sent) {
            EXPECT_EQ(s.back().op, DD_OP_END);
            all.insert(all.end(), s.begin(), s.end() - 1);
        }
        sent.clear();
        return all;
    }
};

TEST(DdBlock, LayoutIsTheWireFormat)
{
    dd_block b = {};
    b.version = 0x0102;
    b.colors[1] = 0x00332211;
    b.dc = 0x44556677;
    b.cmd_addr = 1068;
    b.cmds[0] = {3, 0xFFFE, 7};
    b.count = 9;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&b);
    EXPECT_EQ(p[0], 0x02);
    EXPECT_EQ(p[1], 0x01);
    EXPECT_EQ(p[22], 0x11);   // colour 1 at 18 + 4, red first
    EXPECT_EQ(p[24], 0x33);
    EXPECT_EQ(p[1052], 0x77);
    EXPECT_EQ(p[1064], 1068 & 0xFF);
    EXPECT_EQ(p[1068], 3);
    EXPECT_EQ(p[1070], 0xFE);
    EXPECT_EQ(p[1071], 0xFF);
    EXPECT_EQ(p[1072], 7);
    EXPECT_EQ(p[2604], 9);
}

TEST_F(Queue, LinesJoinIntoPolylines)
{
    struct seg { int32_t x0, y0, x1, y1; };
    struct { int n; std::vector<seg> lines; int pen_off_before; std::vector<cmd> want; } cases[] = {
        {1, {{0, 0, 10, 0}, {10, 0, 10, 10}}, -1, {{2, 0, 0}, {3, 10, 0}, {3, 10, 10}}},
        {2, {{0, 0, 10, 0}, {10, 10, 10, 0}}, -1, {{2, 0, 0}, {3, 10, 0}, {3, 10, 10}}},   // drawn backwards
        {3, {{0, 0, 10, 0}, {10, 0, 10, 10}}, 1, {{2, 0, 0}, {3, 10, 0}, {2, 10, 0}, {3, 10, 10}}},
        {4, {{0, 0, 10, 0}, {5, 5, 6, 6}}, -1, {{2, 0, 0}, {3, 10, 0}, {2, 5, 5}, {3, 6, 6}}},
        // a joining end with a negative coordinate never matches its 16-bit operand
        {5, {{0, 0, -5, 0}, {-5, 0, -5, 10}}, -1,
         {{2, 0, 0}, {3, 0xFFFB, 0}, {2, 0xFFFB, 0}, {3, 0xFFFB, 10}}},
        // beyond 16 bits: clipped before queueing; wholly outside: nothing
        {6, {{0, 0, 100000, 0}}, -1, {{2, 0, 0}, {3, 32767, 0}}},
        {7, {{40000, 0, 50000, 0}}, -1, {}},
        {8, {{-100000, -100000, 100000, 100000}}, -1, {{2, 0x8000, 0x8000}, {3, 32767, 32767}}},
        {9, {{0, 5, 0, -70000}}, -1, {{2, 0, 5}, {3, 0, 0x8000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dd_set_pen_valid(0);
        for (size_t i = 0; i < c.lines.size(); i++) {
            if (static_cast<int>(i) == c.pen_off_before)
                dd_set_pen_valid(0);
            dd_line(c.lines[i].x0, c.lines[i].y0, c.lines[i].x1, c.lines[i].y1);
        }
        EXPECT_EQ(stream(), c.want);
    }
}

TEST_F(Queue, FirstLineAfterAFlushStartsWithAMove)
{
    dd_line(0, 0, 10, 0);
    dd_flush();
    sent.clear();
    dd_line(10, 0, 20, 0);
    std::vector<cmd> want = {{2, 10, 0}, {3, 20, 0}};
    EXPECT_EQ(stream(), want);
}

TEST_F(Queue, StateCommandsOnlyOnChange)
{
    dd_set_color(3);
    dd_set_color(3);                 // cached: nothing
    dd_set_bkcolor(0);
    dd_set_bkcolor(0);
    dd_set_linestyle(7);             // out of range: solid
    dd_set_linestyle(0);             // same as cached
    dd_set_linestyle(3);
    dd_set_drawmode(2);
    dd_set_drawmode(2);
    dd_set_color_frac(3.25);
    dd_set_color(3);                 // the shading colour forgot the cache
    dd_set_color_frac(300.0);
    dd_set_color_frac(255.5);
    dd_set_color_frac(-2.0);
    std::vector<cmd> want = {{8, 3, 0xEEEE}, {9, 0, 0xEEEE}, {10, 0, 0xEEEE}, {10, 3, 0xEEEE},
                             {16, 2, 0xEEEE}, {17, 3, 16383}, {8, 3, 0xEEEE}, {17, 255, 0},
                             {17, 255, 32767}, {17, 0, 0}};
    EXPECT_EQ(stream(), want);       // unused operands keep what the buffer held
    EXPECT_EQ(dd_get_color(), -1);
    EXPECT_EQ(dd_get_linestyle(), 3);
}

TEST_F(Queue, FlushesAt246AndAlwaysTerminates)
{
    for (int i = 0; i < 123; i++)    // 246 commands: unjoined lines of two each
        dd_line(0, 2 * i, 5, 2 * i);
    EXPECT_TRUE(sent.empty());
    dd_line(0, 500, 5, 500);         // full: sent before it is appended
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 247u);
    EXPECT_EQ(sent[0][246].op, DD_OP_END);
    EXPECT_EQ(counts[0], 246u);
    EXPECT_EQ(dd_block_get()->count, 2u);
}

TEST_F(Queue, WithoutALibraryTheQueueIsDropped)
{
    dd_set_driver(nullptr, nullptr);
    dd_line(0, 0, 1, 1);
    dd_flush();
    EXPECT_EQ(dd_block_get()->count, 0u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Queue, PolygonsNeverOverrunTheBuffer)
{
    struct { int n; int queued_before; int vertices; } cases[] = {
        {1, 0, 3},
        {2, 244, 3},      // begin at 244: would end past 246 but fits the buffer
        {3, 250, 10},     // no room for it: flushed first
        {4, 200, 100},
        {5, 0, 253},      // exactly one buffer
        {6, 0, 600},      // longer than a buffer: a fan of pieces
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        for (int i = 0; i < c.queued_before; i++)
            dd_queue_raw(DD_OP_COLOR, 1, static_cast<uint16_t>(i), 0);
        dd_poly_begin();
        for (int v = 0; v < c.vertices; v++)
            dd_poly_vertex(v, v * v % 97);
        dd_poly_end();
        dd_flush();
        int vertices = 0, polys = 0;
        for (size_t s = 0; s < sent.size(); s++) {
            SCOPED_TRACE(s);
            EXPECT_LE(sent[s].size(), static_cast<size_t>(DD_CMD_MAX));
            EXPECT_EQ(sent[s].back().op, DD_OP_END);
            int open = 0;
            for (const cmd &k : sent[s]) {
                if (k.op == DD_OP_POLY_BEGIN) { EXPECT_EQ(open, 0); open = 1; polys++; }
                if (k.op == DD_OP_POLY_VERTEX) { EXPECT_EQ(open, 1); vertices++; }
                if (k.op == DD_OP_POLY_END) { EXPECT_EQ(open, 1); open = 0; }
            }
            EXPECT_EQ(open, 0);       // no polygon is split across two blocks
        }
        if (c.vertices <= 253) {
            EXPECT_EQ(polys, 1);
            EXPECT_EQ(vertices, c.vertices);
        } else {
            EXPECT_GT(polys, 1);      // pieces share the first vertex
            EXPECT_EQ(vertices, c.vertices + 2 * (polys - 1));
        }
        sent.clear();
    }
}

TEST_F(Queue, PolygonBeyond16BitsIsClippedNotWrapped)
{
    dd_poly_begin();
    dd_poly_vertex(0, -10);
    dd_poly_vertex(100000, 0);
    dd_poly_vertex(0, 10);
    dd_poly_end();
    std::vector<cmd> s = stream();
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(s.front().op, DD_OP_POLY_BEGIN);
    EXPECT_EQ(s.back().op, DD_OP_POLY_END);
    for (size_t i = 1; i + 1 < s.size(); i++) {
        int x = static_cast<int16_t>(s[i].a), y = static_cast<int16_t>(s[i].b);
        EXPECT_GE(x, 0);              // a wrapped 100000 would be negative
        EXPECT_LE(x, 32767);
        EXPECT_LE(std::abs(y), 10);
    }
}

TEST_F(Queue, RectanglesAndClears)
{
    irect r = {1, 2, 30, 40};
    dd_set_color(5);
    dd_set_bkcolor(0);
    dd_rect(&r);
    ASSERT_EQ(sent.size(), 1u);       // a rectangle is flushed at once
    std::vector<cmd> want = {{8, 5, 0xEEEE}, {9, 0, 0xEEEE}, {14, 1, 2}, {1, 30, 40}, {0, 0xEEEE, 0xEEEE}};
    EXPECT_EQ(sent[0], want);
    sent.clear();
    memset(dd_block_get()->cmds, 0xEE, sizeof dd_block_get()->cmds);
    dd_set_linestyle(3);
    irect far = {-70000, 5, 70000, 6};
    dd_clear_rect(&far);
    want = {{10, 3, 0xEEEE}, {10, 0, 0xEEEE}, {8, 0, 0xEEEE}, {14, 0x8000, 5}, {1, 32767, 6},
            {8, 5, 0xEEEE}, {10, 3, 0xEEEE}};
    EXPECT_EQ(stream(), want);        // solid and background for the fill, then back
}

TEST_F(Queue, PaletteCommands)
{
    dd_palette_cmd(5, 2, 10, 20, 30);
    dd_set_palette(20, 2, 1, 2, 3);   // slots from 20 on belong to the shading ramps
    dd_set_palette(19, 2, 1, 2, 3);
    std::vector<cmd> want = {{7, 5, 2}, {1, 10, 20}, {1, 30, 0}, {7, 19, 2}, {1, 1, 2}, {1, 3, 0}};
    EXPECT_EQ(stream(), want);
}

TEST(DdText, LabelLength)
{
    struct { int n; const char *s; int want; } cases[] = {
        {1, "&abcd", 4}, {2, "a&&b", 3}, {3, "", 0}, {4, "\x02" "Box", 3}, {5, "a&", 1}, {6, "&&&x", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(dd_label_len(c.s), c.want);
    }
}

}  // namespace
