// Framebuffer services: saved rectangles, clipping, bitmaps, text cells and a
// screenshot read back by libpng; and the system services of the layer.
#include "platform/plat.h"
#include "plat_headless.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <png.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives a test its own headless 96 x 64 surface filled with a known pattern, and shuts the layer
// down afterwards. s is fetched once in SetUp, and the tests read s.pixels straight after drawing
// calls, so it has to point at the live pixels and not at a copy.
class Frame : public ::testing::Test {
protected:
    plat_surface s = {};
    void SetUp() override
    {
        ASSERT_EQ(plat_headless_open(96, 64), 0);
        ASSERT_EQ(plat_framebuffer(&s), 0);
        // 40503 is odd, so the low 24 bits differ for all 6144 indexes and a pixel restored to the
        // wrong place shows up. Pixel 1 gets 40503; pixel 415 is the first to wrap, 16808745
        // becoming 31529.
        for (int i = 0; i < s.width * s.height; i++)
            s.pixels[i] = static_cast<uint32_t>(i * 40503u) & 0xFFFFFF;
    }
    void TearDown() override { plat_shutdown(); }
    // Takes width * height pixels in one run, which is the whole picture as long as stride equals
    // width. Index the result by width, not by stride.
    std::vector<uint32_t> copy() const { return std::vector<uint32_t>(s.pixels, s.pixels + s.width * s.height); }
};

TEST_F(Frame, SavedRectangleRestoresTheExactPixels)
{
    std::vector<uint32_t> before = copy();
    // Left, top, right, bottom with both ends included: this one is 31 pixels wide and 26 high.
    plat_rect r = {10, 5, 40, 30};
    int h = plat_save_rect(&r);
    ASSERT_GT(h, 0);
    plat_fill_rect(&r, 0xFFFFFF);
    plat_text_draw(12, 6, "pop", 3, 0x000000, 0xFFFFFF);   // inside the rectangle
    EXPECT_NE(copy(), before);
    // The position is the top left corner, here the one it was saved from, so the whole picture
    // must match again and not just the rectangle.
    ASSERT_EQ(plat_restore_rect(h, 10, 5), 0);
    EXPECT_EQ(copy(), before);
    plat_free_rect(h);
    // A freed handle is refused, and the screen is not asked to take stale pixels.
    EXPECT_EQ(plat_restore_rect(h, 10, 5), -1);
}

TEST_F(Frame, ClipLimitsFillsTextAndRestores)
{
    std::vector<uint32_t> before = copy();
    plat_rect clip = {20, 20, 29, 29};
    plat_clip_set(&clip);
    plat_rect all = {0, 0, 95, 63};
    plat_fill_rect(&all, 0x000001);
    // The text starts left of the clip and, in 8-pixel cells, would run from x 0 to 79, so it has
    // to be cut on both sides.
    plat_text_draw(0, 20, "WWWWWWWWWW", 10, 0xFFFFFF, 0x000002);
    // A null rectangle lifts the clip; drawing covers the full surface again.
    plat_clip_set(nullptr);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            int in = x >= 20 && x <= 29 && y >= 20 && y <= 29;
            // The clip's edges belong to it: 10 x 10 pixels may change, the other 6044 must keep
            // the pattern.
            if (!in) {
                ASSERT_EQ(s.pixels[y * s.stride + x], before[y * s.width + x]) << x << "," << y;
            }
        }
}

TEST_F(Frame, TextCellsOfTheFixedFace)
{
    plat_metrics m;
    ASSERT_EQ(plat_font_default(), 0);
    plat_text_metrics(&m);
    EXPECT_EQ(m.avg_width, 8);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    EXPECT_GE(m.height, 14);
    EXPECT_EQ(plat_text_width("abc", 3), 3 * m.avg_width);
    plat_rect all = {0, 0, 95, 63};
    // On black, with a transparent text background, a nonzero pixel can come from the glyph alone.
    plat_fill_rect(&all, 0);
    plat_text_draw(8, 0, "I", 1, 0xFFFFFF, PLAT_TRANSPARENT);
    int lit = 0, outside = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            if (s.pixels[y * s.stride + x]) {
                lit++;
                // Drawn at x 8 in an 8-pixel cell, the letter may light columns 8 to 15 and rows
                // above m.height.
                outside += x < 8 || x >= 16 || y >= m.height;
            }
    EXPECT_GT(lit, 8);
    EXPECT_EQ(outside, 0);                        // the glyph stays in its cell
    plat_font_req big = {-28, 0, 700, 0, "Courier"};
    int f = plat_font_create(&big);
    ASSERT_GT(f, 0);
    ASSERT_EQ(plat_font_select(f), 0);
    plat_text_metrics(&m);
    EXPECT_GT(m.avg_width, 14);
    plat_font_free(f);
    EXPECT_EQ(plat_font_current(), 0);            // freed while current: the system font again
}

/* A fixed-pitch face other than the system's, known to fontconfig; "" when none. */
std::string other_fixed_face()
{
    std::string face;
    FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>("Liberation Mono:spacing=mono"));
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // FcFontList returns installed fonts that match the pattern and, unlike FcFontMatch, offers no
    // substitute, so an empty set means the face is absent.
    FcFontSet *fs = FcFontList(nullptr, p, os);
    if (fs && fs->nfont > 0)
        face = "Liberation Mono";
    if (fs)
        FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return face;
}

/* Ink of a sample text drawn white on black in the font now selected. */
std::vector<uint32_t> ink(const plat_surface &s, plat_metrics *m)
{
    // Clearing first makes two results comparable: they differ by the selected font and not by
    // what was on the screen before. The rectangle includes its last column and row, hence the -
    // 1.
    plat_rect all = {0, 0, s.width - 1, s.height - 1};
    plat_fill_rect(&all, 0);
    plat_text_draw(2, 2, "Qag@1", 5, 0xFFFFFF, PLAT_TRANSPARENT);
    plat_text_metrics(m);
    return std::vector<uint32_t>(s.pixels, s.pixels + s.width * s.height);
}

TEST_F(Frame, ChosenFaceDrawsItsOwnGlyphsAndABadOneKeepsTheLast)
{
    std::string face = other_fixed_face();
    if (face.empty())
        GTEST_SKIP() << "no second fixed-pitch face installed";
    plat_metrics sys, m;
    ASSERT_EQ(plat_font_default(), 0);
    // Kept to the end of the test, to show that creating and freeing other fonts leaves the system
    // font as it was.
    std::vector<uint32_t> sys_ink = ink(s, &sys);

    struct { int32_t height; } sizes[] = {{0}, {-20}, {24}};
    for (const auto &z : sizes) {
        plat_font_req req = {z.height, 0, 400, 0, {}};
        // Copied before the face is filled in, so both requests ask for the same size and weight
        // and differ in face alone.
        plat_font_req dv = req;
        snprintf(req.face, sizeof req.face, "%s", face.c_str());
        snprintf(dv.face, sizeof dv.face, "DejaVu Sans Mono");
        int f = plat_font_create(&req), d = plat_font_create(&dv);
        ASSERT_GT(f, 0);
        ASSERT_GT(d, 0);
        plat_metrics fm, dm;
        ASSERT_EQ(plat_font_select(d), 0);
        std::vector<uint32_t> d_ink = ink(s, &dm);
        ASSERT_EQ(plat_font_select(f), 0);
        std::vector<uint32_t> f_ink = ink(s, &fm);
        EXPECT_NE(f_ink, d_ink) << z.height;                 // other glyphs on the screen
        EXPECT_NE(fm.ascent, dm.ascent) << z.height;          // and the cell follows the face
        EXPECT_EQ(fm.height, fm.ascent + fm.descent);
        // A positive height asks for a cell height, so both faces must come within 2 pixels of 24;
        // zero and negative heights are not held to the cell.
        if (z.height > 0) {
            EXPECT_LE(std::abs(fm.height - z.height), 2) << "a cell height is kept whatever the face";
            EXPECT_LE(std::abs(dm.height - z.height), 2);
        }
        EXPECT_EQ(plat_text_width("abcd", 4), 4 * fm.avg_width);
        plat_font_free(d);
        plat_font_free(f);
    }

    /* a face that is not there, or not fixed-pitch: the last face that
       loaded stays, with the same glyphs */
    plat_font_req good = {0, 0, 400, 0, {}};
    snprintf(good.face, sizeof good.face, "%s", face.c_str());
    // The loop above created DejaVu last. This create makes the other face the last one loaded,
    // which the bad requests below must fall back to.
    int f = plat_font_create(&good);
    ASSERT_GT(f, 0);
    ASSERT_EQ(plat_font_select(f), 0);
    std::vector<uint32_t> good_ink = ink(s, &m);
    for (const char *bad : {"No Such Face 68", "DejaVu Sans", ""}) {
        plat_font_req req = {0, 0, 400, 0, {}};
        snprintf(req.face, sizeof req.face, "%s", bad);
        int b = plat_font_create(&req);
        // A face that cannot be used still yields a valid handle; the fallback shows in the
        // glyphs, not in the return value.
        ASSERT_GT(b, 0) << bad;
        ASSERT_EQ(plat_font_select(b), 0);
        EXPECT_EQ(ink(s, &m), good_ink) << bad;
        plat_font_free(b);
    }
    /* a name filling all 32 bytes, unterminated, is read within them */
    plat_font_req full = {0, 0, 400, 0, {}};
    memset(full.face, 'M', sizeof full.face);
    int b = plat_font_create(&full);
    ASSERT_GT(b, 0);
    plat_font_free(b);
    plat_font_free(f);
    ASSERT_EQ(plat_font_default(), 0);
    EXPECT_EQ(ink(s, &m), sys_ink);                         // the system font is untouched
}

TEST_F(Frame, BitmapRowsComeBottomUp)
{
    // 2 x 2: bottom row blue, red; top row green, white (rows padded to 8 bytes)
    const uint8_t rows[16] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
    // The bytes run blue, green, red, and (3, 4) is the top left corner. The first 8 bytes
    // therefore land on y 5: 255, 0, 0 becomes 0x0000FF at x 3, and 0, 0, 255 becomes 0xFF0000 at
    // x 4.
    ASSERT_EQ(plat_blit_bgr24(3, 4, 2, 2, rows), 0);
    EXPECT_EQ(s.pixels[5 * s.stride + 3], 0x0000FFu);
    EXPECT_EQ(s.pixels[5 * s.stride + 4], 0xFF0000u);
    EXPECT_EQ(s.pixels[4 * s.stride + 3], 0x00FF00u);
    EXPECT_EQ(s.pixels[4 * s.stride + 4], 0xFFFFFFu);
}

TEST_F(Frame, ScreenshotReadsBackPixelForPixel)
{
    std::string path = ::testing::TempDir() + "plat_fb_shot.png";
    ASSERT_EQ(plat_screenshot(path.c_str()), 0);
    png_image img;
    memset(&img, 0, sizeof img);
    // libpng's simplified reader wants the structure zeroed and the version set before the begin
    // call.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    // Set after the header is read, since that call fills in the file's own format; libpng then
    // converts to 3 bytes a pixel, 18432 in all.
    img.format = PNG_FORMAT_RGB;
    ASSERT_EQ(img.width, 96u);
    ASSERT_EQ(img.height, 64u);
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    for (int i = 0; i < 96 * 64; i++) {
        uint32_t p = static_cast<uint32_t>(buf[3 * i]) << 16 | buf[3 * i + 1] << 8 | buf[3 * i + 2];
        ASSERT_EQ(p, s.pixels[i]) << i;
    }
    remove(path.c_str());
    EXPECT_EQ(plat_screenshot("/nonexistent-dir/x.png"), -1);
}

/* Runs shooting the same name at once (tests sharing a screenshot name run
** side by side) each get their shot written, and what stands is one whole
** image with no temporary left beside it. */
TEST_F(Frame, ScreenshotsOfOneNameAtOnceAllLand)
{
    std::string dir = ::testing::TempDir() + "plat_fb_race";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    std::string path = dir + "/same.png";
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; k++) {
        // The children inherit the open surface, so all four shoot the same picture at the same
        // path, 160 shots together.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int lost = 0;
            for (int i = 0; i < 40; i++)
                lost += plat_screenshot(path.c_str()) != 0;
            // _exit leaves without running the fixture's teardown or the rest of the test program
            // in the child. The count is folded to 0 or 1 to fit an exit status.
            _exit(lost ? 1 : 0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = -1;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a shot was lost";
    }
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_EQ(img.width, 96u);
    // The pixels are never read here, so the reader's state has to be released by hand; a finished
    // read does that itself.
    png_image_free(&img);
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    // Skips the "." and ".." entries; the directory was emptied at the start, so the shot alone
    // should count.
    while (dirent *e = readdir(d))
        files += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(files, 1);
    (void)!system(("rm -rf '" + dir + "'").c_str());
}

TEST(PlatSystem, FullPathFoldsDots)
{
    // In case 1 ".." takes b away and "." vanishes, leaving /a/c/d. A trailing slash is kept, and
    // ".." at the root stays at the root.
    struct { int n; const char *in; const char *want; } cases[] = {
        {1, "/a/b/../c/./d", "/a/c/d"}, {2, "/a//b/", "/a/b/"}, {3, "/..", "/"}, {4, "/a/b/..", "/a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        char out[64];
        ASSERT_EQ(plat_full_path(c.in, out, sizeof out), 0);
        EXPECT_STREQ(out, c.want);
    }
    char small[4];
    // The path needs 8 bytes with its terminator and has 4: the call fails instead of returning a
    // cut path.
    EXPECT_EQ(plat_full_path("/abcdef", small, sizeof small), -1);
    char out[4096];
    ASSERT_EQ(plat_full_path("x.cfg", out, sizeof out), 0);
    EXPECT_EQ(out[0], '/');
}

TEST(PlatSystem, VirtualMemoryCommitsAndDrops)
{
    size_t page = plat_vm_page_size(), size = 16 * page;
    auto *p = static_cast<uint8_t *>(plat_vm_reserve(size));
    ASSERT_NE(p, nullptr);
    // Commits the second and third pages of the 16, so the committed bytes run from p[page] to p[3
    // * page - 1], the two written below.
    ASSERT_EQ(plat_vm_commit(p + page, 2 * page), 0);
    EXPECT_EQ(p[page], 0);                         // zero on first touch
    p[page] = 7;
    p[3 * page - 1] = 9;
    ASSERT_EQ(plat_vm_decommit(p + page, 2 * page), 0);
    // The range must be committed again before it is read; touching it while decommitted is not
    // allowed.
    ASSERT_EQ(plat_vm_commit(p + page, 2 * page), 0);
    EXPECT_EQ(p[page], 0);                         // contents dropped
    EXPECT_EQ(plat_vm_release(p, size), 0);
}

TEST(PlatSystem, RunWaitsAndPumps)
{
    // Static, because a lambda passed as a plain function pointer cannot capture a local. It is
    // reset below since it outlives one run of the test.
    static int pumps;
    pumps = 0;
    int err = 0;
    std::string mark = ::testing::TempDir() + "plat_run_mark";
    // A mark left by an earlier run would pass for this command's output.
    remove(mark.c_str());
    std::string cmd = "sh -c 'sleep 0.25; echo done > " + mark + "'";      // a shell only when named
    ASSERT_EQ(plat_run(cmd.c_str(), 1, [] { pumps++; }, &err), 0);
    FILE *f = fopen(mark.c_str(), "r");
    ASSERT_NE(f, nullptr);                         // it had ended when plat_run returned
    fclose(f);
    remove(mark.c_str());
    EXPECT_GE(pumps, 1);
}

TEST(PlatSystem, ErrorTextAndLocalTime)
{
    char buf[64];
    EXPECT_EQ(plat_error_text(2, buf, sizeof buf), 0);
    EXPECT_STRNE(buf, "");
    char tiny[4];
    EXPECT_EQ(plat_error_text(2, tiny, sizeof tiny), -1);
    // Three characters and the terminator fill the 4 bytes, although the call reports failure.
    EXPECT_EQ(strlen(tiny), 3u);                   // cut, and terminated
    char t[32];
    ASSERT_EQ(plat_local_time_text(t, sizeof t), 0);
    // 24 characters and the newline, so a buffer needs 26 bytes with the terminator; 10 is refused
    // below.
    EXPECT_EQ(strlen(t), 25u);                     // "Wed Jan  2 03:04:05 1991\n"
    EXPECT_EQ(t[24], '\n');
    EXPECT_EQ(plat_local_time_text(t, 10), -1);
}

}  // namespace
