/*
** print_test.cpp -- printing: the page rectangle's arithmetic, the clip of
** lines, pens and the gray conversion, and pages printed into PDF and
** PostScript files read back by poppler (pdfinfo for the paper, pdftoppm
** rendering the page to pixels that are checked where the picture must
** be). Esc while printing leaves no file and an old file as it was.
** Rendered pages go to exchange_print/.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "exchange/clip.h"
#include "exchange/dde.h"
#include "display/view_cmd.h"
#include "exchange/prn.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/units.h"
#include "exchange/hardcopy.h"
#include "png_shot.h"
#include "program_view.h"

/* The messages shown, by number, instead of boxes that wait for a key. */
int msg_error_args(int, int n, const msg_arg *, int) { return hardcopy_record(n); }

namespace {

constexpr const char *DIR = "exchange_print/";

/* The page rendered by a second reader at dpi, RGB pixels 0xRRGGBB. */
bool render(const std::string &pdf, int dpi, shot *out, const std::string &crop = "", bool smooth = false)
{
    std::string png = pdf + ".r" + std::to_string(dpi) + (smooth ? "s" : "");
    std::string cmd = std::string("pdftoppm -png -singlefile ") + (smooth ? "" : "-aa no -aaVector no ") + "-r " +
                      std::to_string(dpi) + " " + crop + " '" + pdf + "' '" + png + "'";
    if (system(cmd.c_str()) != 0 || !png_load(png + ".png", out))
        return false;
    for (uint32_t &p : out->px)
        p = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    return true;
}

bool near_rgb(uint32_t a, uint32_t b)
{
    for (int sh = 0; sh < 24; sh += 8)
        if (std::abs((int)(a >> sh & 255) - (int)(b >> sh & 255)) > 2)
            return false;
    return true;
}

uint32_t at(const shot &s, double fx, double fy)
{
    int x = (int)(fx * s.w), y = (int)(fy * s.h);
    return s.px[(size_t)y * (size_t)s.w + (size_t)x];
}

/* Options with the plain paper-to-model ratio given. */
prn_options opts(double ratio, int fit, PRN_DEST dest, const std::string &name)
{
    prn_options o = {};
    o.fit = fit;
    o.scale = units_is_metric() ? ratio : ratio / UNITS_MM_PER_INCH;
    o.dest = dest;
    o.paper = 0;        /* A4 */
    std::snprintf(o.name, sizeof o.name, "%s", name.c_str());
    return o;
}

/* A DIB of w x h whose pixel colour is f(x, y) (y from the top). */
template <class F> std::vector<uint8_t> dib_of(int w, int h, int bits, F f, const std::vector<uint32_t> &pal = {})
{
    clip_ddb b{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            b.px.push_back(f(x, y));
    std::vector<uint8_t> d;
    EXPECT_EQ(dib_from_ddb(&b, bits, pal.empty() ? nullptr : pal.data(), (int)pal.size(), &d), 0);
    return d;
}

class Print : public hardcopy_program {
protected:
    const char *out_dir() const override { return DIR; }
    void SetUp() override
    {
        hardcopy_program::SetUp();
        if (!have("pdftoppm") || !have("pdfinfo"))
            GTEST_SKIP() << "poppler-utils are not installed (tools/install-deps.sh --test)";
    }
};

}  // namespace

/* The page rectangle on a 200 x 280 mm device at 600 dpi: fitted, a
** picture of 200 x 100 mm prints at 1.0, centred; at 2.0 it is cut to the
** paper; at 0.5 it is centred whole. */
TEST(PrintPage, RectangleFittedScaledAndCut)
{
    prn_page page = {200, 280, 600};
    prn_caps c;
    prn_page_caps(&page, &c);
    ASSERT_EQ(c.horzres, 4724);
    ASSERT_EQ(c.vertres, 6614);
    ASSERT_EQ(c.horzsize, 200);
    ASSERT_EQ(c.vertsize, 280);
    struct {
        int fit;
        double ratio;
        int32_t page[4], cut[4];
    } cases[] = {
        /* half sizes 600 x 200 / 50.8 = 2362 and 1181 */
        {1, 7.0, {0, 3307 - 1181, 4724, 3307 + 1181}, {0, 2126, 4723, 4488}},
        {0, 2.0, {2362 - 4724, 3307 - 2362, 2362 + 4724, 3307 + 2362}, {0, 945, 4723, 5669}},
        {0, 0.5, {2362 - 1181, 3307 - 590, 2362 + 1181, 3307 + 590}, {1181, 2717, 3543, 3897}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.ratio);
        prn_options o = {};
        o.fit = k.fit;
        o.scale = units_is_metric() ? k.ratio : k.ratio / UNITS_MM_PER_INCH;
        int32_t p[4], cut[4];
        ASSERT_EQ(prn_page_rect(&c, &o, 200, 100, p, cut), 0);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(p[i], k.page[i]) << i;
            EXPECT_EQ(cut[i], k.cut[i]) << i;
        }
    }
    /* a picture that is nothing on paper prints nothing */
    prn_options o = {};
    o.scale = 1e-9;
    int32_t p[4], cut[4];
    EXPECT_EQ(prn_page_rect(&c, &o, 200, 100, p, cut), -1);
}

/* Lines against the clip rectangle, at three sizes: inside kept, outside
** dropped, crossing cut onto the edges. */
TEST(PrintPage, LinesClippedToTheRectangle)
{
    for (float s : {1e-3f, 1.0f, 1e3f}) {
        SCOPED_TRACE(s);
        const float c[4] = {0, 10 * s, 10 * s, 0};     /* left right bottom top */
        struct {
            float in[4];
            int kept;
            float out[4];
        } cases[] = {
            {{1, 1, 9, 9}, 1, {1, 1, 9, 9}},
            {{-5, 5, 15, 5}, 1, {0, 5, 10, 5}},
            {{5, -5, 5, 15}, 1, {5, 0, 5, 10}},
            {{-5, -5, 15, 15}, 1, {0, 0, 10, 10}},
            {{11, 0, 20, 5}, 0, {}},
            {{-1, 12, 12, 12}, 0, {}},
            {{-4, 5, 5, -4}, 1, {0, 1, 1, 0}},
        };
        for (auto &k : cases) {
            float p[4];
            for (int i = 0; i < 4; i++)
                p[i] = k.in[i] * s;
            ASSERT_EQ(prn_clip_line(p, c), k.kept);
            for (int i = 0; k.kept && i < 4; i++)
                EXPECT_NEAR(p[i], k.out[i] * s, 1e-5 * 10 * s) << i;
        }
    }
}

/* The unit switch there and back gives the scale and the pen width again;
** pen width 0 is one pixel; a width of 1 mm at 600 dpi is 24 pixels. */
TEST(PrintPage, UnitSwitchAndPens)
{
    prn_opts.scale = 2.5;
    prn_opts.pen_width = 0.7;
    prn_settings_to_inch();
    EXPECT_NEAR(prn_opts.scale, 2.5 / 25.4, 1e-15);
    EXPECT_NEAR(prn_opts.pen_width, 0.7 / 25.4, 1e-15);
    prn_settings_to_mm();
    EXPECT_NEAR(prn_opts.scale, 2.5, 2.5e-14);
    EXPECT_NEAR(prn_opts.pen_width, 0.7, 0.7e-14);
    prn_init(0);
    EXPECT_NEAR(prn_scale_ratio(&prn_opts), 1.0, 1e-15) << "1:1 whatever the units";
    EXPECT_EQ(prn_opts.fit, 1);
    EXPECT_EQ(prn_opts.vector, 0);
    EXPECT_EQ(prn_opts.pen_width, 0.0);

    prn_page page = {210, 297, 600};
    prn_caps c;
    prn_page_caps(&page, &c);
    prn_options o = {};
    EXPECT_EQ(prn_pen_pixels(&o, &c), 1);
    o.pen_width = units_is_metric() ? 1.0 : 1.0 / 25.4;
    EXPECT_EQ(prn_pen_pixels(&o, &c), 24);
}

/* Gray and white background in every depth: the background colour prints
** white, pure red gray 70, and the rest gray by the weights. */
TEST(PrintPage, GrayAndWhiteInEveryDepth)
{
    EXPECT_EQ(prn_gray_rgb(0xFF0000), 0x464646u);
    EXPECT_EQ(prn_gray_rgb(0x00FF00), 0x797979u);      /* 0.475 x 255 = 121.1 */
    EXPECT_EQ(prn_gray_rgb(0x0000FF), 0x3F3F3Fu);      /* 63.75 */
    const uint32_t bk = 0x000080;
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> d = dib_of(4, 2, bits, [&](int x, int) { return x < 2 ? bk : 0xFF0000u; }, {bk, 0xFF0000u});
        prn_dib_colours(&d, bk, 1, 1);
        EXPECT_EQ(dib_pixel(d.data(), 0, 0), 0xFFFFFFu);
        EXPECT_EQ(dib_pixel(d.data(), 1, 1), 0xFFFFFFu);
        uint32_t g = dib_pixel(d.data(), 3, 1);
        /* in five bits 0.275 x 31 = 8, widened to 0x42 */
        EXPECT_EQ(g, bits == 16 ? 0x424242u : 0x464646u);
        /* white background alone leaves the colours */
        std::vector<uint8_t> e = dib_of(4, 2, bits, [&](int x, int) { return x < 2 ? bk : 0xFF0000u; }, {bk, 0xFF0000u});
        prn_dib_colours(&e, bk, 0, 1);
        EXPECT_EQ(dib_pixel(e.data(), 0, 0), 0xFFFFFFu);
        EXPECT_EQ(dib_pixel(e.data(), 3, 0), 0xFF0000u);
    }
}

/* A 200 x 100 mm picture (a DIB whose left half is the background and
** right half red) fitted on A4 in gray with a white background: the page
** is 4 x 4 pixels of red ... rendered, the picture fills the paper's width,
** is centred in its height, and its red half is gray 70. */
TEST_F(Print, BitmapPageFittedCentredInGray)
{
    std::string out = std::string(DIR) + "bitmap_fit.pdf";
    unlink(out.c_str());
    const uint32_t bk = pal_rgb(dd_get_bkcolor());
    std::vector<uint8_t> d = dib_of(200, 100, 32, [&](int x, int) { return x < 100 ? bk : 0xFF0000u; });
    prn_options o = opts(1, 1, PRN_DEST_PDF, out);
    o.gray = o.white_bg = 1;
    ASSERT_EQ(prn_print(&o, &d, 200, 100), 0);
    std::string info = run_out("pdfinfo '" + out + "'");
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
    shot s;
    ASSERT_TRUE(render(out, 50, &s));
    /* scale 1.05: 210 x 105 mm, rows 96 to 201 of 297 mm */
    double top = (297 - 105) / 2.0 / 297, bottom = 1 - top;
    EXPECT_EQ(at(s, 0.75, (top + bottom) / 2), 0x464646u);
    EXPECT_EQ(at(s, 0.25, (top + bottom) / 2), 0xFFFFFFu);
    EXPECT_EQ(at(s, 0.75, top + 0.01), 0x464646u);
    EXPECT_EQ(at(s, 0.75, bottom - 0.01), 0x464646u);
    EXPECT_EQ(at(s, 0.75, top - 0.01), 0xFFFFFFu);
    EXPECT_EQ(at(s, 0.75, bottom + 0.01), 0xFFFFFFu);
}

/* At scale 2 the 200 mm picture is 400 mm wide: the page shows its middle
** 210 mm, the DIB's columns 190 to 610 of 800, in proportion. Eight bands
** of colours tell which columns reached the paper. */
TEST_F(Print, ScaleTwoCutsTheSourceInProportion)
{
    std::string out = std::string(DIR) + "bitmap_cut.pdf";
    unlink(out.c_str());
    static const uint32_t band[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};
    std::vector<uint8_t> d = dib_of(800, 100, 32, [&](int x, int) { return band[x / 100]; });
    prn_options o = opts(2, 0, PRN_DEST_PDF, out);
    ASSERT_EQ(prn_print(&o, &d, 200, 100), 0);
    shot s;
    ASSERT_TRUE(render(out, 50, &s));
    for (double f : {0.02, 0.1, 0.2, 0.3, 0.45, 0.55, 0.7, 0.8, 0.9, 0.98}) {
        int col = (int)(190 + f * 420);
        if (col % 100 < 4 || col % 100 > 96)
            continue;      /* a band's edge */
        EXPECT_EQ(at(s, f, 0.5), band[col / 100]) << f;
    }
    /* no seam: a black picture fitted to the paper's width is black all
       across, also where a viewer smooths the edges */
    std::string black = std::string(DIR) + "bitmap_black.pdf";
    std::vector<uint8_t> k = dib_of(800, 100, 32, [](int, int) { return 0u; });
    prn_options ob = opts(1, 1, PRN_DEST_PDF, black);
    ASSERT_EQ(prn_print(&ob, &k, 200, 100), 0);
    shot sm;
    ASSERT_TRUE(render(black, 25, &sm, "", true));
    int seams = 0;
    for (int x = 2; x + 2 < sm.w; x++)
        seams += sm.px[(size_t)(sm.h / 2) * (size_t)sm.w + (size_t)x] != 0;
    EXPECT_EQ(seams, 0);
    /* height 200 mm centred */
    EXPECT_EQ(at(s, 0.5, (297 - 200) / 2.0 / 297 - 0.01), 0xFFFFFFu);
    EXPECT_NE(at(s, 0.5, (297 - 200) / 2.0 / 297 + 0.01), 0xFFFFFFu);
}

/* The vector page: a line of the design printed where the view puts it on
** the fitted page, one pixel wide at 600 dpi with pen width 0, wider with a
** pen; the same into PostScript. */
TEST_F(Print, VectorPageDrawsTheViewsLines)
{
    db_clear_modified();
    ASSERT_EQ(dsn_new_cmd(), 0);
    stat_set_color(4);
    int r[4];
    view_get_rect(r);
    /* a horizontal line across the middle of the graphics area */
    vec3 p0, p1;
    {
        float a[3] = {(float)(r[0] + (r[2] - r[0]) / 4), (float)((r[1] + r[3]) / 2), 0}, w[3];
        view_project_f(a, w, view_inverse_ensure());
        p0 = {w[0], w[1], 0};
        a[0] = (float)(r[0] + 3 * (r[2] - r[0]) / 4);
        view_project_f(a, w, view_inverse_ensure());
        p1 = {w[0], w[1], 0};
    }
    ASSERT_GE(ent_new_line(&p0, &p1), 0);
    double w_mm, h_mm;
    prn_picture_size(&w_mm, &h_mm);
    ASSERT_GT(w_mm, 0);
    double ps0[2], ps1[2];
    view_oracle(p0, ps0);
    view_oracle(p1, ps1);
    double fx0 = (ps0[0] - r[0]) / (r[2] - r[0]), fx1 = (ps1[0] - r[0]) / (r[2] - r[0]);
    double fy = (ps0[1] - r[1]) / (r[3] - r[1]);
    /* fitted on A4: the picture's width or height fills the paper */
    double s = std::min(210 / w_mm, 297 / h_mm), pw = s * w_mm / 210, ph = s * h_mm / 297;
    auto page_x = [&](double f) { return 0.5 - pw / 2 + f * pw; };
    double page_y = 0.5 - ph / 2 + fy * ph;
    const uint32_t ink = pal_rgb(4);

    for (double pen : {0.0, 0.5}) {
        SCOPED_TRACE(pen);
        std::string out = std::string(DIR) + "vector_" + std::to_string((int)(pen * 10)) + ".pdf";
        unlink(out.c_str());
        prn_options o = opts(1, 1, PRN_DEST_PDF, out);
        o.vector = 1;
        o.pen_width = units_is_metric() ? pen : pen / 25.4;
        ASSERT_EQ(prn_print(&o, nullptr, w_mm, h_mm), 0);
        /* a strip 40 pixels high across the line's middle at 600 dpi */
        int cx = (int)(page_x((fx0 + fx1) / 2) * 4961), cy = (int)(page_y * 7016);
        shot s6;
        ASSERT_TRUE(render(out, 600, &s6, "-x " + std::to_string(cx) + " -y " + std::to_string(cy - 20) +
                                              " -W 4 -H 40"));
        int rows = 0;
        for (int y = 0; y < s6.h; y++)
            rows += near_rgb(s6.px[(size_t)y * (size_t)s6.w + 1], ink);
        EXPECT_NEAR(rows, pen == 0 ? 1 : 12, pen == 0 ? 0 : 1);
        /* the line's ends where the view puts them */
        shot s;
        ASSERT_TRUE(render(out, 100, &s));
        auto inked = [&](double fx) {
            int x = (int)(fx * s.w), y = (int)(page_y * s.h);
            for (int dy = -1; dy <= 1; dy++)
                if (near_rgb(s.px[(size_t)(y + dy) * (size_t)s.w + (size_t)x], ink))
                    return true;
            return false;
        };
        EXPECT_TRUE(inked(page_x(fx0) + 0.01));
        EXPECT_TRUE(inked(page_x(fx1) - 0.01));
        EXPECT_FALSE(inked(page_x(fx0) - 0.01));
        EXPECT_FALSE(inked(page_x(fx1) + 0.01));
    }

    std::string ps = std::string(DIR) + "vector.ps";
    unlink(ps.c_str());
    prn_options o = opts(1, 1, PRN_DEST_PS, ps);
    o.vector = 1;
    ASSERT_EQ(prn_print(&o, nullptr, w_mm, h_mm), 0);
    std::string text = program_file(ps);
    EXPECT_EQ(text.rfind("%!PS-Adobe-3.0", 0), 0u);
    EXPECT_NE(text.find("%%Pages: 1"), std::string::npos);
    EXPECT_NE(text.find("%%EOF"), std::string::npos);
}

/* Esc while printing: nothing is written, an old file of the name stays as
** it was, no temporary is left, and the next print works. */
TEST_F(Print, EscLeavesNoFileAndTheOldOne)
{
    std::string out = std::string(DIR) + "cancelled.pdf";
    std::vector<uint8_t> d = dib_of(64, 32, 32, [](int x, int y) { return (uint32_t)(x * 4 << 8 | y * 8); });
    for (const char *old : {(const char *)nullptr, "old page\n"}) {
        SCOPED_TRACE(old ? "over a file" : "no file");
        unlink(out.c_str());
        if (old)
            scratch_write(DIR, "cancelled.pdf", old);
        evt_drain();
        event e = {};
        e.type = EVT_KEY;
        evt_key_set(&e, 27, 0, 27, 0);
        qenter(&e);
        prn_options o = opts(1, 1, PRN_DEST_PDF, out);
        std::vector<uint8_t> copy = d;
        EXPECT_EQ(prn_print(&o, &copy, 100, 50), 1);
        struct stat st;
        if (old)
            EXPECT_TRUE(program_file(out) == old) << "the old file changed";
        else
            EXPECT_NE(stat(out.c_str(), &st), 0);
        EXPECT_EQ(system("ls exchange_print | grep -q '^cancelled\\.pdf\\..*~$'"), 256) << "a temporary left";
        event head = {};
        EXPECT_FALSE(qpeek(&head) && evt_is_esc(&head)) << "the Esc was left for the next wait";
        EXPECT_EQ(shown, std::vector<int>{2994});
        shown.clear();
    }
    prn_options o = opts(1, 1, PRN_DEST_PDF, out);
    std::vector<uint8_t> copy = d;
    EXPECT_EQ(prn_print(&o, &copy, 100, 50), 0);
    EXPECT_EQ(program_file(out).rfind("%PDF-", 0), 0u);
}
