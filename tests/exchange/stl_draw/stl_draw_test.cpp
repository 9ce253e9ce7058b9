/*
** stl_draw_test.cpp -- the picture the STL writer draws while it writes:
** in the real program brought up headless, a mesh of facets far below a
** pixel, facets tens of pixels wide, facets across the graphics area's
** edge and changing colours is written through the writer, and the
** graphics area must equal the one left by drawing every edge of every
** written facet on its own through the clipper (the solid line styles;
** sizes 1e-3, 1 and 1e3 with the view zoomed alike). Lines drawn by
** exclusive-or are drawn every time.
*/
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/stl.h"
#include "framework/app.h"
#include "framework/dd.h"
#include "program_view.h"

namespace {

struct alignas(8) tri {      /* the corners are read as doubles */
    mesh_vertex v[3];
    int colour;
};

mesh_vertex corner(double x, double y, double s)
{
    double z = 0.3 * std::sin(x / 7) * std::cos(y / 5);
    return mesh_vertex{{x * s, y * s, z * s}, {0, 0, 1}};
}

/* A grid of nx x ny squares of side h from (x0, y0), two facets a square,
** the colour changing every few rows; in pixels at size 1. */
void grid(std::vector<tri> *out, double x0, double y0, double h, int nx, int ny, double s)
{
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            mesh_vertex a = corner(x0 + i * h, y0 + j * h, s), b = corner(x0 + (i + 1) * h, y0 + j * h, s),
                        c = corner(x0 + (i + 1) * h, y0 + (j + 1) * h, s), d = corner(x0 + i * h, y0 + (j + 1) * h, s);
            int colour = 2 + (j / 7) % 3;
            out->push_back({{a, b, c}, colour});
            out->push_back({{a, c, d}, colour});
        }
}

/* The view: world x, y to pixels one to one at size 1, world (0, 0) at the
** graphics area's corner (y up), scaled by 1/s. */
void view_for(double s, const int area[4])
{
    view_rec *v = view_current();
    const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float centre[3] = {0, 0, 0};
    std::memcpy(v->rot, rot, sizeof rot);
    std::memcpy(v->centre, centre, sizeof centre);
    v->zoom = (float)(1.0 / (s * dd_aspect_x()));
    v->off_x = (float)area[0];
    v->off_y = (float)area[3];
    view_update(v);
}

std::vector<uint32_t> area_pixels(const int area[4])
{
    std::vector<uint32_t> v;
    for (int y = area[1]; y <= area[3]; y++)
        for (int x = area[0]; x <= area[2]; x++)
            v.push_back(fb_pixel(x, y));
    return v;
}

void area_clear(const int area[4])
{
    irect r = {area[0], area[1], area[2], area[3]};
    dd_clear_rect(&r);
    dd_flush();
}

class StlDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(program_up(1024, 768), 0); }
    static void TearDownTestSuite()
    {
        app_shutdown();
        plat_shutdown();
    }
};

}  // namespace

TEST_F(StlDraw, WrittenFacetsLeaveThePictureOfEveryEdgeDrawnAlone)
{
    int area[4];
    view_get_rect(area);
    const double w = area[2] - area[0], h = area[3] - area[1];
    ASSERT_GT(w, 400);
    ASSERT_GT(h, 300);
    char path[] = "/tmp/qx_stl_draw_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (double s : {1e-3, 1.0, 1e3})
        for (int style : {0, 4}) {
            SCOPED_TRACE("size " + std::to_string(s) + " line style " + std::to_string(style));
            view_for(s, area);
            std::vector<tri> t;
            grid(&t, 20, 20, 0.25, 240, 120, s);                       /* 16 facets a pixel */
            grid(&t, 20, 20, 0.9, 60, 40, s);                          /* over the fine one */
            grid(&t, 100, 60, 23.5, 12, 8, s);                         /* large */
            grid(&t, -30.3, h - 40.7, 3.3, 30, 30, s);                 /* across two edges */
            grid(&t, w - 15.2, 10.1, 1.7, 20, 15, s);                  /* across the right edge */
            mesh_vertex one = corner(300.2, 300.2, s);
            t.push_back({{one, corner(300.3, 300.25, s), corner(300.25, 300.4, s)}, 6});   /* in one pixel */

            dd_set_linestyle(style);
            area_clear(area);
            stl_set_params(4, 0.01, 6);
            ASSERT_EQ(stl_open(path, 0, "draw"), 0);
            std::vector<int> written;
            for (const tri &f : t)
                written.push_back(stl_triangle(0, 1, 2, &f.v[0], &f.v[1], &f.v[2], f.colour));
            ASSERT_EQ(stl_end(), 0);
            dd_set_linestyle(style);
            std::vector<uint32_t> ours = area_pixels(area);

            /* every edge of every written facet through the clipper */
            area_clear(area);
            const float *m = view_current()->proj;
            for (size_t i = 0; i < t.size(); i++) {
                if (written[i] != 0)
                    continue;
                float q[3][2];
                for (int k = 0; k < 3; k++) {
                    vec3 p = {t[i].v[k].pt[0], t[i].v[k].pt[1], t[i].v[k].pt[2]};
                    view_project_2d(&p, q[k], m);
                }
                for (int k = 0; k < 3; k++)
                    clip_draw(q[k], q[(k + 1) % 3], t[i].colour, 1);
            }
            std::vector<uint32_t> every = area_pixels(area);

            EXPECT_EQ(fb_diff(ours, every), 0);
            long drawn = 0;
            for (uint32_t p : every)
                drawn += p != every.front();
            EXPECT_GT(drawn, 20000) << "the fixture draws next to nothing";
        }
    dd_set_linestyle(0);
    std::remove(path);
}

/* Drawn twice by exclusive-or, a facet is gone again: nothing of the
** second drawing may be left out. */
TEST_F(StlDraw, ExclusiveOrFacetDrawnTwiceIsGone)
{
    int area[4];
    view_get_rect(area);
    char path[] = "/tmp/qx_stl_xor_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(s));
        view_for(s, area);
        area_clear(area);
        const std::vector<uint32_t> blank = area_pixels(area);
        tri f = {{corner(50.5, 40.5, s), corner(180.5, 60.5, s), corner(90.5, 170.5, s)}, 5};
        dd_set_linestyle(3);
        ASSERT_EQ(stl_open(path, 0, "xor"), 0);
        ASSERT_EQ(stl_triangle(0, 1, 2, &f.v[0], &f.v[1], &f.v[2], f.colour), 0);
        dd_flush();
        EXPECT_GT(fb_diff(area_pixels(area), blank), 300);
        ASSERT_EQ(stl_triangle(0, 1, 2, &f.v[0], &f.v[1], &f.v[2], f.colour), 0);
        dd_flush();
        EXPECT_EQ(fb_diff(area_pixels(area), blank), 0);
        stl_close();
        dd_set_linestyle(0);
    }
    std::remove(path);
}
