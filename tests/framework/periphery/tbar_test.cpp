/*
** The tool bar: the strip and its buttons where the layout rule puts them,
** transparent pictures, the tip on a press, a click running its command
** with the button drawn pressed, no reaction while locked or while a form
** waits for tool-bar events, a missing or broken library, and the library
** file byte for byte.
*/
#include <cstring>

#include "display/view_cmd.h"
#include "env.h"
#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/tbar.h"
#include "framework/timer.h"
#include "platform/plat.h"
#include "platform/plat_bmlib.h"

namespace {

// Mouse events are queued at a button's centre and drained through the running program, after
// which button flags, recorded prompts and calls, and framebuffer pixels are compared. The fixture
// counts tool-bar events in hits49, which tells a click that fired from one that was swallowed.
// The library tests assemble files with a little-endian writer of their own, hold the resource
// compiler's output against them, and start the program with whole or damaged ones.
uint32_t rgb_of(int logical)
{
    // The first and third bytes change places to match the red-high order of the framebuffer
    // values: 0x112233 becomes 0x332211, while the middle byte stays.
    uint32_t e = dd_color_rgb(col_get(logical));
    return (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
}

// Integer midpoint of the button's rectangle; button 8 spans x 182 to 204 and y 3 to 24, which
// gives 193, 13.
void centre(int k, int *x, int *y)
{
    const tbar_button *b = tbar_button_at(k);
    *x = (b->r.x0 + b->r.x1) / 2;
    *y = (b->r.y0 + b->r.y1) / 2;
}

int hits49;
int count49(event *)
{
    hits49++;
    return 0;
}

// The hook goes in after the program is up and comes out before it goes down. The counter is a
// global shared by the tests, hence the reset in SetUp.
struct Tbar : Program {
    void SetUp() override
    {
        Program::SetUp();
        hits49 = 0;
        hook_add(EVT_TOOLBAR, HOOK_FIRST | HOOK_ALWAYS, count49);
    }
    void TearDown() override
    {
        hook_remove(EVT_TOOLBAR, HOOK_FIRST | HOOK_ALWAYS, count49);
        Program::TearDown();
    }
};

/* The shipped library: template 6 x 3, nine pictures of 16 x 16; bevel
** margin 1 and width 2. */
TEST_F(Tbar, StripAndButtonsWhereTheLayoutPutsThem)
{
    // The coordinates below are worked out from these values, so a different library or bevel
    // stops the test here instead of failing in every sum.
    ASSERT_EQ(tbar_loaded(), 1);
    ASSERT_EQ(bevel_margin(), 1);
    ASSERT_EQ(bevel_width(), 2);
    irect s;
    tbar_strip(&s);
    EXPECT_EQ(s.x0, 0);
    EXPECT_EQ(s.y0, 0);
    EXPECT_EQ(s.x1, PW - 1);
    // A bevel takes margin 1 plus width 2, so 3. The strip's and the button's bevels lie above and
    // below the 16-row picture: 2 * 6 + 16 = 28, the last row of the strip.
    EXPECT_EQ(s.y1, 2 * (3 + 3) + 16);
    ASSERT_EQ(tbar_button_count(), 9);
    for (int k = 0; k < 9; k++) {
        SCOPED_TRACE(k);
        const tbar_button *b = tbar_button_at(k);
        // The step of 22 is the 16-pixel picture with a bevel of 3 on both sides. A button's x1
        // equals the x0 of the next one: button 0 runs from 6 to 28 and button 1 starts at 28.
        EXPECT_EQ(b->r.x0, 6 + 22 * k);
        EXPECT_EQ(b->r.x1, 6 + 22 * (k + 1));
        EXPECT_EQ(b->r.y0, 3);
        EXPECT_EQ(b->r.y1, 28 - 3 - 1);
        EXPECT_EQ(b->flags & TBAR_TOGGLE, (k == 1 || k == 2 || k == 4) ? (uint32_t)TBAR_TOGGLE : 0u);
    }
    /* the graphics area was laid out below the strip */
    int r[4];
    view_get_rect(r);
    EXPECT_GE(r[1], s.y1 + 1);
    /* drawn: a transparent pixel of button 0 shows the face, an opaque one
       the picture (row 0 of its picture: "KKKK........KKKK") */
    queue(EVT_REPAINT, 0, 0);
    // The event carries the whole screen as its rectangle and is dispatched directly, so the
    // handlers have run before the pixels are read.
    event e = {EVT_REPAINT, {0, 0, (uint32_t)PW - 1, (uint32_t)PH - 1, 0, 0}};
    evt_dispatch(&e);
    // Button left 6 plus bevel 3 puts picture column 0 at x 9, and top 3 plus bevel 3 puts row 0
    // at y 6. Column 0 is a K and column 5 a dot.
    EXPECT_EQ(fb_at(6 + 3 + 0, 3 + 3), 0x000000u);
    EXPECT_EQ(fb_at(6 + 3 + 5, 3 + 3), rgb_of(COL_PANEL_FACE));
    EXPECT_EQ(fb_at(100, s.y1 - 1), rgb_of(COL_PANEL_FACE));
    // Row 28 is the dividing line, while row 27 just above it still has the face colour.
    EXPECT_EQ(fb_at(500, s.y1), rgb_of(COL_PANEL_LINE));
    EXPECT_EQ(plat_screenshot((testing::TempDir() + "quirmex_toolbar.png").c_str()), 0);
}

TEST_F(Tbar, PressShowsTheTipAndReleaseRunsTheCommand)
{
    int x, y;
    centre(8, &x, &y);
    queue(EVT_LBUTTON_DOWN, x, y);
    drain();
    EXPECT_STREQ(tbar_tip(), "Entity filter: which types and colours can be picked");
    ASSERT_FALSE(seen().prompts.empty());
    EXPECT_EQ(seen().prompts.back(), tbar_tip());
    EXPECT_EQ(tbar_button_at(8)->flags & TBAR_PRESSED, (uint32_t)TBAR_PRESSED);
    queue(EVT_LBUTTON_UP, x, y);
    drain();
    EXPECT_EQ(hits49, 1);
    EXPECT_EQ(seen().filter_calls, 1);
    // The whole flag word is compared: button 8 is no toggle, so nothing may remain once the press
    // is over.
    EXPECT_EQ(tbar_button_at(8)->flags, 0u);
}

TEST_F(Tbar, AToggleButtonStaysPressedWhileItsCommandRuns)
{
    int x, y;
    centre(2, &x, &y);
    queue(EVT_LBUTTON_DOWN, x, y);
    queue(EVT_LBUTTON_UP, x, y);
    drain();
    EXPECT_EQ(seen().window_calls, 1);
    // These flags were recorded while the command ran, when all three bits are set together. After
    // the drain only TBAR_TOGGLE, which marks the kind of button, is left.
    EXPECT_EQ(seen().window_flags, (uint32_t)(TBAR_PRESSED | TBAR_TOGGLE | TBAR_ON));
    EXPECT_NE(seen().window_pixel, rgb_of(COL_PANEL_FACE)) << "the pressed face is dithered";
    EXPECT_EQ(tbar_button_at(2)->flags, (uint32_t)TBAR_TOGGLE);
    EXPECT_EQ(fb_at(tbar_button_at(2)->r.x0 + 3, tbar_button_at(2)->r.y0 + 3), rgb_of(COL_PANEL_FACE));
}

TEST_F(Tbar, MovingOffAndReleasingElsewhereRunsNothing)
{
    int x, y;
    centre(0, &x, &y);
    queue(EVT_LBUTTON_DOWN, x, y);
    drain();
    // Counted after the press has shown its tip, so any growth later comes from leaving the
    // button.
    size_t prompts = seen().prompts.size();
    queue(EVT_MOUSE_MOVE, 500, 400);
    queue(EVT_LBUTTON_UP, 500, 400);
    drain();
    EXPECT_EQ(hits49, 0);
    EXPECT_EQ(tbar_button_at(0)->flags, 0u);
    EXPECT_GT(seen().prompts.size(), prompts) << "the prompt was put back";
}

TEST_F(Tbar, NoReactionWhileLockedOrWhileAFormWaitsForToolBarEvents)
{
    int x, y;
    centre(5, &x, &y);
    // The exclusive hook on the tool-bar event plays the part of a form that is waiting for such
    // events.
    struct { int n; bool lock, exclusive; } cases[] = {{1, true, false}, {2, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        if (c.lock)
            tbar_lock();
        if (c.exclusive)
            hook_add(EVT_TOOLBAR, HOOK_EXCLUSIVE, hook_null);
        tbar_tip();
        size_t prompts = seen().prompts.size();
        queue(EVT_LBUTTON_DOWN, x, y);
        queue(EVT_LBUTTON_UP, x, y);
        drain();
        EXPECT_EQ(tbar_button_at(5)->flags, 0u);
        EXPECT_EQ(seen().prompts.size(), prompts);
        EXPECT_EQ(hits49, 0);
        tbar_unlock();
        if (c.exclusive) {
            hook_remove(EVT_TOOLBAR, HOOK_EXCLUSIVE, hook_null);
            drain();
        }
    }
    /* free again: the click works */
    queue(EVT_LBUTTON_DOWN, x, y);
    queue(EVT_LBUTTON_UP, x, y);
    drain();
    // hits49 is not reset after the refused clicks, so exactly 1 also shows that neither of them
    // was kept and run late.
    EXPECT_EQ(hits49, 1);
}

/* ---- the library file ---- */

void le16(std::string *b, uint32_t v) { b->push_back((char)(v & 0xFF)); b->push_back((char)(v >> 8 & 0xFF)); }
// Low half first: 0x00FF0000 is written as the bytes 00 00 FF 00.
void le32(std::string *b, uint32_t v) { le16(b, v & 0xFFFF); le16(b, v >> 16); }

struct pic { uint32_t id, w, h; std::vector<uint32_t> px; };

/* The layout table of the library, written out independently. */
std::string library(const std::vector<pic> &pics, const std::vector<std::string> &tips)
{
    // Data begins after the 16-byte header, 12 bytes per picture entry and 8 per tip entry. Five
    // pictures and two tips give 16 + 60 + 16 = 92. Stored offsets count from the start of the
    // file, so this base is added to each position in data.
    uint32_t off = 16 + 12 * (uint32_t)pics.size() + 8 * (uint32_t)tips.size();
    std::string dir, data;
    for (const pic &p : pics) {
        le16(&dir, p.id); le16(&dir, p.w); le16(&dir, p.h); le16(&dir, 0);
        le32(&dir, off + (uint32_t)data.size());
        for (uint32_t v : p.px)
            le32(&data, v);
    }
    // Tip ids start at 1, and the length counts the characters without a terminator, as none is
    // stored.
    for (size_t i = 0; i < tips.size(); i++) {
        le16(&dir, (uint32_t)i + 1); le16(&dir, (uint32_t)tips[i].size());
        le32(&dir, off + (uint32_t)data.size());
        data += tips[i];
    }
    // The header is put together last because it ends with the total file length, known only once
    // all the data is collected.
    std::string b = "QXBM";
    le16(&b, 1); le16(&b, (uint32_t)pics.size()); le16(&b, (uint32_t)tips.size()); le16(&b, 0);
    le32(&b, off + (uint32_t)data.size());
    return b + dir + data;
}

TEST(Library, CompiledByteForByteAndReadBack)
{
    const char *src =
        "colour . transparent\ncolour R FF0000\ncolour g 00FF00\n"
        "template 2 1\n"
        "button 0 \"First\"\n    R.R\n    .g.\n"
        "button 1 \"Second tip\"\n    gg\n";
    std::string bytes, err;
    ASSERT_EQ(run_rescomp("bmp", src, &bytes, &err), "ok") << err;
    const uint32_t W = 0xFFFFFF, R = 0xFF0000, G = 0x00FF00, C = 0xC0C0C0;
    // Picture 1 is the template in plain C0C0C0. Button k then owns pictures 2k + 2 and 2k + 3, a
    // mask and its image. The mask is white where the source has a transparent dot and 0
    // elsewhere; the image has 0 at those dots. Row "R.R" thus becomes 0, W, 0 and R, 0, R.
    std::string want = library({{1, 2, 1, {C, C}},
                                {2, 3, 2, {0, W, 0, W, 0, W}}, {3, 3, 2, {R, 0, R, 0, G, 0}},
                                {4, 2, 1, {0, 0}}, {5, 2, 1, {G, G}}},
                               {"First", "Second tip"});
    EXPECT_EQ(bytes, want);
    plat_bmlib *lib = plat_bmlib_parse((const uint8_t *)bytes.data(), bytes.size());
    ASSERT_NE(lib, nullptr);
    plat_bitmap b;
    ASSERT_EQ(plat_bmlib_image(lib, 3, &b), 0);
    EXPECT_EQ(b.w, 3);
    EXPECT_EQ(b.h, 2);
    // Pixels run row by row, so in a picture 3 wide index 4 is row 1, column 1: the single g.
    EXPECT_EQ(b.px[4], G);
    EXPECT_EQ(plat_bmlib_image(lib, 6, &b), -1);
    char tip[8];
    // The 8-byte buffer takes 7 characters and the terminator, so the ten-character tip is cut and
    // the count copied is returned.
    EXPECT_EQ(plat_bmlib_string(lib, 2, tip, sizeof tip), 7);
    EXPECT_STREQ(tip, "Second ");
    EXPECT_EQ(plat_bmlib_string(lib, 3, tip, sizeof tip), -1);
    plat_bmlib_close(lib);
    /* every cut of the file, and a byte more, fails the checks */
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_EQ(plat_bmlib_parse((const uint8_t *)bytes.data(), n), nullptr) << n;
    std::string longer = bytes + "x";
    EXPECT_EQ(plat_bmlib_parse((const uint8_t *)longer.data(), longer.size()), nullptr);
    /* an offset or a size pointing past the end */
    struct { int n; size_t at; uint8_t v; } bad[] = {{1, 16 + 8, 0xFF}, {2, 16 + 2, 0xFF}, {3, 16 + 12 * 5 + 2, 0xFF}, {4, 6, 9}, {5, 0, 'X'}};
    // In order, the changed bytes are the first picture's data offset, its width, the first tip's
    // length, the picture count and the first letter of the signature. The offset goes from 92 to
    // 255, beyond this file's 179 bytes.
    for (const auto &c : bad) {
        SCOPED_TRACE(c.n);
        std::string t = bytes;
        t[c.at] = (char)c.v;
        EXPECT_EQ(plat_bmlib_parse((const uint8_t *)t.data(), t.size()), nullptr);
    }
}

TEST(Library, SourceErrorsStopTheBuild)
{
    struct { int n; const char *src; const char *says; } cases[] = {
        {1, "colour . transparent\ntemplate 1 1\nbutton 0 \"a\"\n    ..\n    ...\n", ":5: ragged row"},
        {2, "colour . transparent\ntemplate 1 1\nbutton 0 \"a\"\n    .x\n", ":4: unknown colour character 'x'"},
        {3, "colour . transparent\ntemplate 1 1\nbutton 1 \"a\"\n    .\n", ":3: button 1 out of order"},
        {4, "colour . transparent\ntemplate 1 1\nbutton 0 \"a\"\nbutton 1 \"b\"\n    .\n", "button 0 has no picture"},
        {5, "colour . transparent\nbutton 0 \"a\"\n    .\n", "template comes before"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string bytes, err;
        EXPECT_EQ(run_rescomp("bmp", c.src, &bytes, &err), "failed");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // A failed compile must leave no partial library behind for the program to load.
        EXPECT_TRUE(bytes.empty());
    }
}

/* Bitmaps 1 to 8: buttons from 2/3, 4/5 and 6/7; 8 without 9 adds none. */
TEST(Library, ButtonsUntilABitmapIsMissing)
{
    std::vector<pic> p;
    // Only the template is filled with 0; the other seven pictures are plain white, since this
    // test looks at the number of buttons and not at their drawing.
    for (uint32_t id = 1; id <= 8; id++)
        p.push_back({id, 4, 4, std::vector<uint32_t>(16, id == 1 ? 0 : 0xFFFFFF)});
    ASSERT_EQ(program_up({{"quirmex.bmp", library(p, {"a", "b", "c"})}}), 0);
    EXPECT_EQ(tbar_loaded(), 1);
    EXPECT_EQ(tbar_button_count(), 3);
    program_down();
}

TEST(Library, MissingOrBrokenLibraryLeavesNoStrip)
{
    std::string real = read_file(std::string(getenv("QX_BIN_DIR")) + "/quirmex.bmp");
    ASSERT_GT(real.size(), 100u);
    struct { int n; bool present; std::string bytes; } cases[] = {
        {1, false, ""},
        {2, true, real.substr(0, real.size() - 1)},
        {3, true, "QXBM"},
        {4, true, library({{2, 4, 4, std::vector<uint32_t>(16, 0)}}, {})},    // no template
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Capture starts before the program does, because a missing library is reported during
        // start-up.
        testing::internal::CaptureStderr();
        if (c.present)
            ASSERT_EQ(program_up({{"quirmex.bmp", c.bytes}}), 0);
        else
            ASSERT_EQ(program_up({}, true), 0);
        std::string err = testing::internal::GetCapturedStderr();
        if (!c.present) {
            EXPECT_NE(err.find("quirmex.bmp file not found"), std::string::npos) << err;
        }
        EXPECT_EQ(tbar_loaded(), 0);
        EXPECT_EQ(tbar_button_count(), 0);
        int r[4];
        view_get_rect(r);
        // 29 is the first row below a strip with the shipped library, so a smaller top edge shows
        // that the graphics area has taken over that space.
        EXPECT_LT(r[1], 2 * (3 + 3) + 16 + 1) << "no room is kept for a strip";
        program_down();
    }
}

}  // namespace
