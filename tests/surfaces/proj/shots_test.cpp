/*
** Pictures to look at until surfaces are drawn by the program: the sample
** grids of the test's surfaces, the offset of a creased surface through a
** derived object (the rolled strip over the crease), and points joined to
** the feet the projection finds. Written as PNG files under the test's
** temporary directory; the test checks only that the drawings were made.
*/
#include "fixture.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

namespace {

struct canvas {
    int                   w = 640, h = 480;
    std::vector<uint32_t> px;
    double                rot[3][3];
    double                scale = 1, cx = 0, cy = 0;
    canvas()
    {
        px.assign((size_t)w * h, 0xFF000000u);
        /* an isometric-like view: turned 30 degrees about z, tilted 55 about x */
        double a = 0.5236, b = 0.96;
        double rz[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
        double rx[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                rot[i][j] = 0;
                for (int k = 0; k < 3; k++)
                    rot[i][j] += rx[i][k] * rz[k][j];
            }
    }
    void to_screen(const vec3 &p, double *x, double *y) const
    {
        double v[3] = {p.x, p.y, p.z};
        double sx = 0, sy = 0;
        for (int k = 0; k < 3; k++) {
            sx += rot[0][k] * v[k];
            sy += rot[1][k] * v[k];
        }
        *x = w / 2 + scale * (sx - cx);
        *y = h / 2 - scale * (sy - cy);
    }
    void fit(const std::vector<vec3> &pts)
    {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        scale = 1;
        cx = cy = 0;
        for (const vec3 &p : pts) {
            double x, y;
            to_screen(p, &x, &y);
            x -= w / 2;
            y = h / 2 - y;
            lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        }
        cx = 0.5 * (lo[0] + hi[0]);
        cy = 0.5 * (lo[1] + hi[1]);
        scale = 0.9 * std::min(w / (hi[0] - lo[0] + 1e-30), h / (hi[1] - lo[1] + 1e-30));
    }
    int lit = 0;
    void line(const vec3 &a, const vec3 &b, uint32_t rgb)
    {
        double x0, y0, x1, y1;
        to_screen(a, &x0, &y0);
        to_screen(b, &x1, &y1);
        int n = (int)std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) + 1;
        for (int k = 0; k <= n; k++) {
            int x = (int)std::lround(x0 + (x1 - x0) * k / n), y = (int)std::lround(y0 + (y1 - y0) * k / n);
            if (x >= 0 && y >= 0 && x < w && y < h) {
                px[(size_t)y * w + x] = 0xFF000000u | rgb;
                lit++;
            }
        }
    }
    bool save(const std::string &path)
    {
        png_image im{};
        im.version = PNG_IMAGE_VERSION;
        im.width = (png_uint_32)w;
        im.height = (png_uint_32)h;
        im.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&im, path.c_str(), 0, px.data(), 0, nullptr) != 0;
    }
};

const uint32_t GREY = 0x808080, WHITE = 0xFFFFFF, RED = 0x3030FF, GREEN = 0x30FF30, YELLOW = 0x30FFFF;

/* The sample grid of an open object (cached as the projection shares it). */
void draw_grid(canvas *c, surf_obj *o, uint32_t rgb, bool fit)
{
    uint32_t nu = 0, nv = 0;
    ASSERT_EQ(surf_grid_acquire(o, 5, 0, 3, 1.0, &nu, &nv), 0);
    std::vector<vec3> pts;
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            vec3 p;
            surf_grid_point(o, i, j, &p);
            pts.push_back(p);
        }
    if (fit)
        c->fit(pts);
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            if (i + 1 < nu)
                c->line(pts[j * nu + i], pts[j * nu + i + 1], rgb);
            if (j + 1 < nv)
                c->line(pts[j * nu + i], pts[(j + 1) * nu + i], rgb);
        }
    surf_grid_release(o);
}

/* A fine iso-line grid, evaluated (not sampled): n lines each way. */
void draw_lines(canvas *c, surf_obj *o, int n, uint32_t rgb, std::vector<vec3> *all)
{
    double box[4];
    surf_param_range(o, box);
    for (int dir = 0; dir < 2; dir++)
        for (int k = 0; k <= n; k++) {
            vec3 prev{};
            for (int m = 0; m <= 200; m++) {
                double a = (double)k / n, b = m / 200.0;
                vec2   uv = dir ? vec2{box[0] + a * (box[2] - box[0]), box[1] + b * (box[3] - box[1])}
                                : vec2{box[0] + b * (box[2] - box[0]), box[1] + a * (box[3] - box[1])};
                vec3 p;
                surf_eval(o, SURF_Q_POINT, &uv, &p);
                if (all)
                    all->push_back(p);
                else if (m)
                    c->line(prev, p, rgb);
                prev = p;
            }
        }
}

std::string shot_path(const char *name)
{
    return testing::TempDir() + name;
}

}  // namespace

TEST(SurfShots, SampleGridsAndFeet)
{
    std::mt19937                           rng(9);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int kind : {FX_SPHERE, FX_TORUS, FX_WAVY, FX_CYLINDER}) {
        fx_surf f;
        fx_make(&f, kind, 1.0);
        canvas c;
        draw_grid(&c, &f.obj, GREY, true);
        /* points around the surface joined to their feet: green found, red -1 */
        uint32_t nu, nv;
        surf_grid_acquire(&f.obj, 5, 0, 3, 1.0, &nu, &nv);
        for (int k = 0; k < 40; k++) {
            vec2 uv{uni(rng), uni(rng)};
            vec3 d[6];
            fx_eval(&f, uv, d);
            vec3 n;
            v3_cross(&n, &d[1], &d[2]);
            if (!v3_unit(&n))
                continue;
            double h = (kind == FX_WAVY ? 0.15 : 0.5) * (2 * uni(rng) - 1);
            vec3   p = fx_add(d[0], fx_mul(n, h)), foot;
            vec2   got{};
            int    rc = surf_project_point(&f.obj, &p, nullptr, SURF_Q_POINT, &got, &foot, 1e-9, nullptr);
            c.line(p, foot, rc == 0 ? GREEN : RED);
            c.line(p, fx_add(p, vec3{0.01, 0, 0}), WHITE);
        }
        surf_grid_release(&f.obj);
        std::string path = shot_path((std::string("surf_grid_") + fx_name(kind) + ".png").c_str());
        EXPECT_TRUE(c.save(path)) << path;
        EXPECT_GT(c.lit, 1000);
        std::printf("wrote %s\n", path.c_str());
        fx_close(&f);
    }
}

/* A bicubic folded along a triple knot, its offset through a derived
** object: over the crease the offset rolls round a circle instead of
** tearing. */
TEST(SurfShots, OffsetCreaseStrip)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    const int nu = 7, nv = 4;
    nurbs_surf_alloc(&s, nu, nv, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = nu;
    s.n_v = nv;
    const double ku[11] = {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, kv[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    /* a roof: rising to the ridge at the crease, falling after it */
    const double xs[7] = {0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9}, zs[7] = {0, 0.1, 0.2, 0.3, 0.2, 0.1, 0};
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++)
            s.net[j * nu + i] = {xs[i], j / 3.0 * 0.6, zs[i], 1.0};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 10;
    surf_obj inner, der;
    std::memset(&inner, 0, sizeof inner);
    std::memset(&der, 0, sizeof der);
    ASSERT_EQ(surf_init_from_record(&inner, SURF_MEM, &s), 0);
    ASSERT_EQ(surf_open(&inner), 0);
    ASSERT_EQ(surf_init_from_record(&der, SURF_DERIVED, &inner), 0);
    ASSERT_EQ(surf_open(&der), 0);
    canvas            c;
    std::vector<vec3> all;
    draw_lines(&c, &inner, 12, GREY, &all);
    c.fit(all);
    draw_lines(&c, &inner, 12, GREY, nullptr);
    /* the offset (both sides), over the derived parameters: the strip over
    ** the crease is the arc the normal turns through */
    for (double d : {0.08, -0.08}) {
        surf_set_offset(&der, d, 0, 0);
        draw_lines(&c, &der, 12, d > 0 ? YELLOW : RED, nullptr);
    }
    std::string path = shot_path("surf_offset_crease.png");
    EXPECT_TRUE(c.save(path)) << path;
    EXPECT_GT(c.lit, 1000);
    std::printf("wrote %s\n", path.c_str());
    surf_close(&der);
    surf_close(&inner);
    nurbs_surf_free(&s);
}
