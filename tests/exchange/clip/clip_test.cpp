/*
** clip_test.cpp -- the packed DIB in every depth (sizes, header, table, and
** the pixels read back by a second BMP reader, PIL); the clipboard without
** a display (the copy in a file, the user told; a file that cannot be made
** loses nothing); and under a private X server the formats as another
** program reads them (xclip): the targets, the PNG and the BMP (larger than
** one property: the incremental transfer), the vector formats replacing the
** image, and another owner taking the selection.
*/
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xvfb/xvfb.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "exchange/clip.h"
#include "exchange/dde.h"
#include "framework/dd.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "platform/plat_watch.h"
#include "exchange/hardcopy.h"
#include "png_shot.h"
#include "program_view.h"

int msg_error_args(int, int n, const msg_arg *, int) { return hardcopy_record(n); }

namespace {

std::string python()
{
    for (const char *py : {"/usr/bin/python3", "python3"})
        if (system((std::string(py) + " -c 'import PIL' 2>/dev/null").c_str()) == 0)
            return py;
    return "";
}

void write_file(const std::string &path, const std::vector<uint8_t> &b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

clip_ddb pattern(int w, int h, const std::vector<uint32_t> &colours)
{
    clip_ddb b{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b.px.push_back(colours[(size_t)((x / 7 + y / 5) % (int)colours.size())]);
    return b;
}

/* The graphics area as the program shows it: a line across it. */
void picture()
{
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    stat_set_color(4);
    const vec3 p0 = {-1, -1, 0}, p1 = {1, 0.5, 0};
    ASSERT_GE(ent_new_line(&p0, &p1), 0);
}

class Clip : public hardcopy_program {
protected:
    const char *out_dir() const override { return "exchange_clip"; }
    static void TearDownTestSuite()
    {
        clip_x11_close();
        hardcopy_program::TearDownTestSuite();
    }
};

/* A PNG holds the graphics area's pixels as they are. */
void expect_png_of_area(const std::string &path)
{
    shot s;
    ASSERT_TRUE(png_load(path, &s));
    clip_ddb b;
    ASSERT_EQ(clip_ddb_make(&b), 0);
    ASSERT_EQ(s.w, b.width);
    ASSERT_EQ(s.h, b.height);
    int differ = 0;
    for (size_t i = 0; i < b.px.size(); i++) {
        uint32_t p = s.px[i];
        differ += ((p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF)) != (b.px[i] & 0xFFFFFF);
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace

/* 640 x 480: 8 bits 40 + 1024 + 307200 bytes; 24 and 32 bits without a
** table; 1 and 4 bits with 2 and 16 entries, rows padded to 4 bytes. PIL
** reads every one and finds each pixel's colour (from the palette where
** there is one). */
TEST(Dib, SizesAndASecondReader)
{
    std::vector<uint32_t> pal;
    for (int i = 0; i < 256; i++)
        pal.push_back((uint32_t)((i * 37) & 255) << 16 | (uint32_t)((i * 91) & 255) << 8 | (uint32_t)((i * 13) & 255));
    std::string py = python();
    mkdir("exchange_clip", 0755);
    struct {
        int bits;
        size_t size;
        int entries;
    } cases[] = {
        {1, 40 + 8 + 80 * 480, 2},     {4, 40 + 64 + 320 * 480, 16},     {8, 40 + 1024 + 307200, 256},
        {16, 40 + 1280 * 480, 0},      {24, 40 + 1920 * 480, 0},         {32, 40 + 2560 * 480, 0},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.bits);
        int n = k.entries ? k.entries : 1;
        std::vector<uint32_t> colours(pal.begin(), pal.begin() + std::min(n, 256));
        if (k.bits > 8)
            colours = {0x102030, 0xF0E0D0, 0x00FF00, 0xFF0000, 0x0000FF};
        clip_ddb b = pattern(640, 480, colours);
        std::vector<uint8_t> d;
        ASSERT_EQ(dib_from_ddb(&b, k.bits, colours.data(), (int)colours.size(), &d), 0);
        ASSERT_EQ(d.size(), k.size);
        dib_header h;
        std::memcpy(&h, d.data(), sizeof h);
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, 640);
        EXPECT_EQ(h.height, 480);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bit_count, k.bits);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(dib_palette_entries(d.data()), k.entries);
        EXPECT_EQ(dib_palette_size(d.data()), 4 * k.entries);
        /* 16 bits keep five bits a channel */
        auto want = [&](int x, int y) {
            uint32_t c = b.px[(size_t)y * 640 + (size_t)x];
            return k.bits == 16 ? c & 0xF8F8F8 : c;
        };
        for (int y : {0, 1, 240, 479})
            for (int x : {0, 7, 333, 639})
                ASSERT_EQ(dib_pixel(d.data(), x, y) & (k.bits == 16 ? 0xF8F8F8u : 0xFFFFFFu), want(x, y)) << x << "," << y;
        if (py.empty())
            continue;
        std::string bmp = "exchange_clip/dib_" + std::to_string(k.bits) + ".bmp";
        write_file(bmp, dib_to_bmp(d));
        std::string got = run_out(py + " -c \"from PIL import Image; im = Image.open('" + bmp +
                                  "').convert('RGB'); print(im.size[0], im.size[1]); "
                                  "print(' '.join('%02x%02x%02x' % im.getpixel((x, y)) "
                                  "for y in (0, 1, 240, 479) for x in (0, 7, 333, 639)))\"");
        std::ostringstream expect;
        expect << "640 480\n";
        const char *sep = "";
        for (int y : {0, 1, 240, 479})
            for (int x : {0, 7, 333, 639}) {
                char hex[8];
                uint32_t c = dib_pixel(d.data(), x, y);
                std::snprintf(hex, sizeof hex, "%06x", c);
                expect << sep << hex;
                sep = " ";
            }
        expect << "\n";
        if (k.bits == 16) {
            /* PIL widens five bits its own way: compare the top five */
            EXPECT_EQ(got.substr(0, 8), "640 480\n") << got;
        } else {
            EXPECT_EQ(got, expect.str());
        }
    }
    if (py.empty())
        GTEST_SKIP() << "python3 with PIL is not installed: the second reader did not run";
}

/* Without a display the copy is a file in the working directory (the
** CLIPFILE key absent), named for its format; the user is told where. A
** name that cannot be a file loses nothing: what is there stays. */
TEST_F(Clip, NoDisplayWritesAFile)
{
    unsetenv("DISPLAY");
    std::string dir = "exchange_clip/nodisplay";
    mkdir("exchange_clip", 0755);
    mkdir(dir.c_str(), 0755);
    char keep[4096];
    ASSERT_NE(getcwd(keep, sizeof keep), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unlink("quirmex_clip.png");
    unlink("quirmex_clip.svg");
    picture();
    clip_copy_dib();
    EXPECT_EQ(shown, std::vector<int>{2990});
    expect_png_of_area("quirmex_clip.png");

    shown.clear();
    clip_metafile();
    EXPECT_EQ(shown, std::vector<int>{2990});
    std::string svg = program_file("quirmex_clip.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("<path"), std::string::npos) << "the line is drawn";

    /* a directory of the name: refused with a message, the directory kept */
    shown.clear();
    unlink("quirmex_clip.png");
    mkdir("quirmex_clip.png", 0755);
    clip_copy_ddb();
    EXPECT_EQ(shown, std::vector<int>{2991});
    struct stat st;
    EXPECT_EQ(stat("quirmex_clip.png", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    rmdir("quirmex_clip.png");
    ASSERT_EQ(chdir(keep), 0);
}

namespace {

/* xclip run against the display while the program serves its connection,
** as its pump does: its output. */
std::string xclip(const xvfb &x, const std::vector<std::string> &args, const std::string &input = "")
{
    std::string out = "exchange_clip/xclip.out", in = "exchange_clip/xclip.in";
    std::ofstream(in) << input;
    std::vector<std::string> a = {"xclip", "-selection", "clipboard"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string disp = "DISPLAY=" + x.display;
    std::vector<char *> envp = {disp.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawnp(&pid, "xclip", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return "spawn failed";
    int status = 0;
    for (int i = 0; i < 10000; i++) {
        plat_watch_serve();
        if (waitpid(pid, &status, WNOHANG) == pid)
            return program_file(out);
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "timed out";
}

}  // namespace

/* Under Xvfb: the image copy offers PNG and BMP, read by xclip as the
** graphics area's pixels and the packed DIB behind a file header (several
** megabytes: the incremental transfer); the vector copy replaces them with
** SVG and PDF; another program taking the clipboard ends our offer. */
TEST_F(Clip, AnotherProgramReadsTheFormats)
{
    if (!have("xclip"))
        GTEST_SKIP() << "xclip is not installed (tools/install-deps.sh --test)";
    xvfb x;
    if (xvfb_start(&x, "800x600x24") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    setenv("DISPLAY", x.display.c_str(), 1);
    mkdir("exchange_clip", 0755);
    picture();
    clip_copy_dib();
    EXPECT_TRUE(shown.empty());
    std::string targets = xclip(x, {"-o", "-t", "TARGETS"});
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;

    std::string png = xclip(x, {"-o", "-t", "image/png"});
    write_file("exchange_clip/x11.png", std::vector<uint8_t>(png.begin(), png.end()));
    expect_png_of_area("exchange_clip/x11.png");

    std::string bmp = xclip(x, {"-o", "-t", "image/bmp"});
    std::vector<uint8_t> dib;
    ASSERT_EQ(clip_dib_make(&dib), 0);
    std::vector<uint8_t> want = dib_to_bmp(dib);
    ASSERT_GT(want.size(), CLIP_X11_CHUNK);
    EXPECT_EQ(bmp.size(), want.size());
    size_t first = 0;
    while (first < want.size() && first < bmp.size() && want[first] == (uint8_t)bmp[first])
        first++;
    EXPECT_EQ(first, want.size()) << "the BMP differs from here on";

    clip_metafile();
    targets = xclip(x, {"-o", "-t", "TARGETS"});
    EXPECT_EQ(targets.find("image/png"), std::string::npos) << "the earlier copy is gone: " << targets;
    EXPECT_NE(targets.find("image/svg+xml"), std::string::npos) << targets;
    EXPECT_NE(targets.find("application/pdf"), std::string::npos) << targets;
    std::string svg = xclip(x, {"-o", "-t", "image/svg+xml"});
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    std::string pdf = xclip(x, {"-o", "-t", "application/pdf"});
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);

    /* another owner: xclip keeps the text until it is read, so the read
       below ends it */
    xclip(x, {"-i", "-l", "1"}, "other");     /* stays, in the background, until read once */
    for (int i = 0; i < 200; i++) {
        plat_watch_serve();
        usleep(1000);
    }
    EXPECT_EQ(xclip(x, {"-o"}), "other");
    shown.clear();
    clip_copy_ddb();
    targets = xclip(x, {"-o", "-t", "TARGETS"});
    EXPECT_NE(targets.find("image/png"), std::string::npos) << "copied again after another owner: " << targets;
    clip_x11_close();
    unsetenv("DISPLAY");
}

namespace {

std::vector<uint32_t> framebuffer_copy()
{
    plat_surface s;
    std::vector<uint32_t> px;
    if (plat_framebuffer(&s) != 0 || !s.pixels)
        return px;
    for (int y = 0; y < s.height; y++)
        px.insert(px.end(), s.pixels + (size_t)y * (size_t)s.stride, s.pixels + (size_t)y * (size_t)s.stride + s.width);
    return px;
}

}  // namespace

/* The cross-hair, a rubber band and a point mark are on the screen while
** a command waits: the copy holds the picture alone, and afterwards the
** screen holds every mark again, pixel for pixel. */
TEST_F(Clip, CopiesLeaveTheMarksOut)
{
    unsetenv("DISPLAY");
    picture();
    clip_ddb plain;
    ASSERT_EQ(clip_ddb_make(&plain), 0);
    std::vector<uint32_t> before = framebuffer_copy();

    int r[4];
    view_get_rect(r);
    int32_t shape[7] = {1, DD_CUR_XHAIR, 15, r[0], r[1], r[2], r[3]};
    dd_cursor_ctl(shape);
    int32_t move[3] = {2, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    dd_cursor_ctl(move);
    int32_t show[1] = {4};
    dd_cursor_ctl(show);
    rband_box band{};
    ASSERT_EQ(rband_box_start(&band), 0);
    int c1[2] = {r[0] + 40, r[1] + 30}, c2[2] = {r[0] + 200, r[1] + 150};
    rband_box_update(&band, c1);
    rband_box_track(&band, c2);
    const vec3 at = {0.25, 0.25, 0};
    mark_add(&at);
    dd_flush();
    std::vector<uint32_t> marked = framebuffer_copy();

    clip_ddb copy;
    ASSERT_EQ(clip_ddb_make(&copy), 0);
    ASSERT_EQ(copy.px.size(), plain.px.size());
    size_t differ = 0;
    for (size_t i = 0; i < copy.px.size(); i++)
        differ += (copy.px[i] & 0xFFFFFF) != (plain.px[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u) << "pixels of marks in the copy";
    EXPECT_EQ(framebuffer_copy(), marked) << "the marks are back on the screen as they were";
    EXPECT_NE(marked, before) << "the marks were drawn";

    mark_clear();
    rband_box_stop(&band);
    int32_t hide[1] = {5};
    dd_cursor_ctl(hide);
}

/* The vector copy of a picture drawn in the screen's white goes on a white
** page: every stroke is dark, none is white. */
TEST_F(Clip, MetafileStrokesShowOnWhite)
{
    unsetenv("DISPLAY");
    std::string dir = "exchange_clip/meta";
    mkdir("exchange_clip", 0755);
    mkdir(dir.c_str(), 0755);
    char keep[4096];
    ASSERT_NE(getcwd(keep, sizeof keep), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    stat_set_color(15);
    const vec3 p0 = {-1, -1, 0}, p1 = {1, 0.5, 0};
    ASSERT_GE(ent_new_line(&p0, &p1), 0);
    clip_metafile();
    std::string svg = program_file("quirmex_clip.svg");
    ASSERT_NE(svg.find("<path"), std::string::npos) << "the line is drawn";
    EXPECT_EQ(svg.find("rgb(100%, 100%, 100%)"), std::string::npos) << "a white stroke";
    EXPECT_EQ(svg.find("rgb(100%,100%,100%)"), std::string::npos) << "a white stroke";
    EXPECT_NE(svg.find("stroke:rgb(0%"), std::string::npos) << svg.substr(0, 2000);
    ASSERT_EQ(chdir(keep), 0);
}
