/*
** pictures_test.cpp -- one profile of each family the offset tests draw
** from, offset inward and outward at two distances each (one of them past
** where its narrowest gap closes) and cleaned, drawn with its pieces into
** the framebuffer and written as a PNG per family, to be looked at. The
** test itself checks what a picture needs: every offset gave closed pieces
** at their distance, each was drawn, and the file reads back as drawn.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "png_shot.h"

#include "offset_shapes.h"

using namespace ofx;

namespace {

/* The profile in black, the four offsets' pieces in these, on white. */
constexpr uint32_t PIC_BACK = 0xFFFFFF, PIC_PROFILE = 0x000000;
constexpr uint32_t PIC_COLOUR[4] = {0x1F5FD0, 0xD02020, 0x109010, 0xE07800};
constexpr const char *PIC_COLOUR_NAME[4] = {"blue", "red", "green", "orange"};

struct pic_family {
    int n;
    const char *name;   /* of the file */
    std::string what;   /* the caption */
    shape s;
    double d[4];        /* two inward (> 0), two outward */
};

/* A fixture of each family, from the generators with a fixed seed; where a
** family has a narrowest gap w, the distances are fractions of it so that
** the wider inward one (past w / 2) closes that gap. */
std::vector<pic_family> pic_families()
{
    std::vector<pic_family> v;
    auto add = [&](const char *name, const std::string &what, const shape &s, double a, double b, double c, double d) {
        v.push_back({(int)v.size() + 1, name, what, s, {a, b, c, d}});
    };
    double w = 0;
    char buf[120];
    {
        std::mt19937 rng(3);
        add("convex", "near convex star", {{star(rng, 6, 4, 6)}}, 0.5, 2, -0.5, -2);
    }
    {
        std::mt19937 rng(11);
        add("concave", "concave star", {{star(rng, 18, 1.5, 9)}}, 0.3, 1, -0.3, -1);
    }
    {
        std::mt19937 rng(3);
        add("slots", "bar with slots 0.15 to 1.05 wide", {{comb(rng)}}, 0.2, 0.5, -0.1, -0.35);
    }
    {
        std::mt19937 rng(4);
        shape s = necks(rng, &w);
        std::snprintf(buf, sizeof buf, "blocks joined by necks, narrowest %.3g", w);
        add("neck", buf, s, 0.35 * w, 0.7 * w, -0.35 * w, -w);
    }
    {
        std::mt19937 rng(5);
        shape s = dumbbell(rng, &w);
        std::snprintf(buf, sizeof buf, "round lobes and a neck %.3g wide", w);
        add("lobes", buf, s, 0.35 * w, 0.7 * w, -0.35 * w, -w);
    }
    {
        std::mt19937 rng(36);
        std::vector<prof_elem> base = star(rng, 10, 3, 7);
        add("arcs", "star with arcs, near-tangent ones, tiny elements", {{dress(rng, base, 0.6, true)}}, 0.3, 1, -0.3,
            -1);
    }
    {
        std::mt19937 rng(13);
        shape s = rect_islands(rng, &w);
        std::snprintf(buf, sizeof buf, "rectangle with islands, narrowest gap %.3g", w);
        add("islands", buf, s, 0.35 * w, 0.7 * w, -0.35 * w, -0.7 * w);
    }
    {
        std::mt19937 rng(2);
        shape s = ring_bar(rng, &w);
        std::snprintf(buf, sizeof buf, "round pocket with a bar, gap %.3g", w);
        add("bar", buf, s, 0.35 * w, 0.7 * w, -0.35 * w, -0.7 * w);
    }
    return v;
}

/* World to pixels: the box of everything drawn fitted below the caption. */
struct pic_view {
    double x0, y0, scale;
    int left, bottom;   /* the pixel of (x0, y0) */
};

pic_view pic_fit(const std::vector<std::vector<elem_view>> &all, int w, int h, int top)
{
    double b[4] = {1e300, -1e300, 1e300, -1e300};
    for (const auto &pc : all)
        for (const elem_view &e : pc)
            for (const vec3 &p : samples(e, 32)) {
                b[0] = std::min(b[0], p.x), b[1] = std::max(b[1], p.x);
                b[2] = std::min(b[2], p.y), b[3] = std::max(b[3], p.y);
            }
    const int m = 12;
    double sx = (w - 2 * m) / std::max(b[1] - b[0], 1e-9), sy = (h - top - 2 * m) / std::max(b[3] - b[2], 1e-9);
    pic_view v{b[0], b[2], std::min(sx, sy), 0, 0};
    /* centred in the space left */
    v.left = m + (int)((w - 2 * m - (b[1] - b[0]) * v.scale) / 2);
    v.bottom = h - m - (int)((h - top - 2 * m - (b[3] - b[2]) * v.scale) / 2);
    return v;
}

void pic_dot(const plat_surface &fb, int x, int y, uint32_t rgb)
{
    if (x >= 0 && y >= 0 && x < fb.width && y < fb.height)
        fb.pixels[(size_t)y * (size_t)fb.stride + (size_t)x] = rgb;
}

void pic_line(const plat_surface &fb, const pic_view &v, const vec3 &p, const vec3 &q, uint32_t rgb)
{
    double x0 = v.left + (p.x - v.x0) * v.scale, y0 = v.bottom - (p.y - v.y0) * v.scale;
    double x1 = v.left + (q.x - v.x0) * v.scale, y1 = v.bottom - (q.y - v.y0) * v.scale;
    int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= n; i++) {
        double t = (double)i / n;
        pic_dot(fb, (int)std::lround(x0 + t * (x1 - x0)), (int)std::lround(y0 + t * (y1 - y0)), rgb);
    }
}

/* A loop's elements, arcs as true arcs sampled every half pixel; each
** sample's distance to the profile widens [*near, *far]. */
void pic_elems(const plat_surface &fb, const pic_view &v, const std::vector<elem_view> &pc, uint32_t rgb,
               const shape *s, double *near, double *far)
{
    for (const elem_view &e : pc) {
        std::vector<vec3> sm = samples_by(e, 0.5 / v.scale);
        for (size_t i = 0; i + 1 < sm.size(); i++)
            pic_line(fb, v, sm[i], sm[i + 1], rgb);
        if (s)
            for (const vec3 &p : sm) {
                double m = shape_dist(p, *s);
                *near = std::min(*near, m);
                *far = std::max(*far, m);
            }
    }
}

/* A square about a point: a profile's element ends, an open piece's ends. */
void pic_mark(const plat_surface &fb, const pic_view &v, const vec3 &p, int r, uint32_t rgb)
{
    int x = (int)std::lround(v.left + (p.x - v.x0) * v.scale), y = (int)std::lround(v.bottom - (p.y - v.y0) * v.scale);
    for (int i = -r; i <= r; i++) {
        pic_dot(fb, x + i, y - r, rgb), pic_dot(fb, x + i, y + r, rgb);
        pic_dot(fb, x - r, y + i, rgb), pic_dot(fb, x + r, y + i, rgb);
    }
}

/* Pixels of a colour from row y0 down: below the captions. */
int pic_count(const plat_surface &fb, int y0, uint32_t rgb)
{
    int n = 0;
    for (int y = y0; y < fb.height; y++)
        for (int x = 0; x < fb.width; x++)
            n += fb.pixels[(size_t)y * (size_t)fb.stride + (size_t)x] == rgb;
    return n;
}

std::string pic_dir()
{
    const char *d = std::getenv("QX_PICTURE_DIR");
    std::filesystem::path p = d && *d ? std::filesystem::path(d) : std::filesystem::current_path();
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return std::filesystem::absolute(p).string();
}

}  // namespace

/* Every family's picture: the profile (its element ends marked), and the
** pieces of each offset in its colour, open pieces' ends marked. */
TEST(OffsetPictures, OneOfEachFamily)
{
    plat_surface fb;
    ASSERT_EQ(plat_framebuffer(&fb), 0);
    plat_rect whole = {0, 0, fb.width - 1, fb.height - 1};
    int saved = plat_save_rect(&whole);
    ASSERT_GT(saved, 0);
    const std::string dir = pic_dir();
    std::printf("offset pictures in %s\n", dir.c_str());
    for (const pic_family &f : pic_families()) {
        SCOPED_TRACE(std::to_string(f.n) + " " + f.name);
        ASSERT_EQ(plat_framebuffer(&fb), 0);
        plat_fill_rect(&whole, PIC_BACK);
        std::vector<std::vector<elem_view>> all;
        for (const auto &L : f.s.loops)
            all.push_back(views(L));
        const size_t profile_loops = all.size();
        pass_result r[4];
        for (int k = 0; k < 4; k++) {
            r[k] = offset_pass(f.s, f.d[k]);
            all.insert(all.end(), r[k].pieces.begin(), r[k].pieces.end());
        }
        plat_metrics tm;
        plat_text_metrics(&tm);
        const int line = std::max(tm.height, 12) + 2;
        const int top = 2 * line + 4;
        pic_view v = pic_fit(all, fb.width, fb.height, top);
        for (size_t i = 0; i < profile_loops; i++) {
            pic_elems(fb, v, all[i], PIC_PROFILE, nullptr, nullptr, nullptr);
            for (const elem_view &e : all[i])
                pic_mark(fb, v, e.p, 1, PIC_PROFILE);
        }
        std::string caption = std::to_string(f.n) + " " + f.name + ": " + f.what;
        plat_text_draw(6, 2, caption.data(), caption.size(), PIC_PROFILE, PLAT_TRANSPARENT);
        int x = 6;
        for (int k = 0; k < 4; k++) {
            double near = 1e300, far = 0;
            int open = 0;
            for (size_t i = 0; i < r[k].pieces.size(); i++) {
                pic_elems(fb, v, r[k].pieces[i], PIC_COLOUR[k], &f.s, &near, &far);
                if (!r[k].closed[i]) {
                    open++;
                    pic_mark(fb, v, r[k].pieces[i].front().p, 4, PIC_COLOUR[k]);
                    pic_mark(fb, v, r[k].pieces[i].back().q, 4, PIC_COLOUR[k]);
                }
            }
            char item[80];
            std::snprintf(item, sizeof item, "d %.3g: %zu piece%s%s", f.d[k], r[k].pieces.size(),
                          r[k].pieces.size() == 1 ? "" : "s", open ? ", open" : "");
            plat_text_draw(x, 2 + line, item, std::strlen(item), PIC_COLOUR[k], PLAT_TRANSPARENT);
            x += plat_text_width(item, std::strlen(item)) + 18;
            SCOPED_TRACE(std::string("d ") + std::to_string(f.d[k]) + " " + PIC_COLOUR_NAME[k]);
            EXPECT_FALSE(r[k].pieces.empty());
            EXPECT_EQ(open, 0);
            EXPECT_FALSE(r[k].endless);
            /* at |d| within the stream's tolerance */
            EXPECT_GE(near, std::fabs(f.d[k]) - 1e-4);
            EXPECT_LE(far, std::fabs(f.d[k]) + 1e-4);
            EXPECT_GT(pic_count(fb, top, PIC_COLOUR[k]), 0);
        }
        std::string path = dir + "/offset_" + std::to_string(f.n) + "_" + f.name + ".png";
        ASSERT_EQ(plat_screenshot(path.c_str()), 0) << path;
        /* the file holds what the framebuffer shows */
        shot got;
        ASSERT_TRUE(png_load(path, &got)) << path;
        ASSERT_EQ(got.w, fb.width);
        ASSERT_EQ(got.h, fb.height);
        int differ = 0;
        for (int y = 0; y < fb.height; y++)
            for (int x2 = 0; x2 < fb.width; x2++) {
                uint32_t q = got.px[(size_t)y * (size_t)got.w + (size_t)x2];
                uint32_t rgb = (q & 0xFF) << 16 | (q & 0xFF00) | (q >> 16 & 0xFF);
                differ += rgb != (fb.pixels[(size_t)y * (size_t)fb.stride + (size_t)x2] & 0xFFFFFF);
            }
        EXPECT_EQ(differ, 0) << path;
        std::printf("  %s\n", path.c_str());
    }
    ASSERT_EQ(plat_restore_rect(saved, 0, 0), 0);
    plat_free_rect(saved);
}
