// Grid fixtures drawn as iso-lines with normal whiskers into PNG files for
// the developer to look at (a hemisphere with its pole, a wall, a ruled
// 2 x 2 grid), until surfaces are drawn by the program itself. The files go
// to the tests' temporary directory (quirmex_grid_pictures/). Checked here:
// every whisker has a unit normal, the pole's included, and each picture
// holds its lines.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "grid_fix.h"
#include "surfaces/surf.h"

namespace {

constexpr int W = 480, HGT = 480;

struct canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)W * HGT, 0xFF202020u);
    size_t lit = 0;
    void dot(int x, int y, uint32_t c)
    {
        if (x >= 0 && x < W && y >= 0 && y < HGT) {
            px[(size_t)y * W + x] = c;
            lit++;
        }
    }
    void line(double x0, double y0, double x1, double y1, uint32_t c)
    {
        int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int k = 0; k <= n; k++)
            dot((int)std::lround(x0 + (x1 - x0) * k / n), (int)std::lround(y0 + (y1 - y0) * k / n), c);
    }
    bool save(const std::string &path)
    {
        png_image im{};
        im.version = PNG_IMAGE_VERSION;
        im.width = W;
        im.height = HGT;
        im.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&im, path.c_str(), 0, px.data(), 0, nullptr) != 0;
    }
};

/* An oblique view: x to the right, z up, y receding up and to the right. */
struct view {
    double cx, cy, cz, scale;
    void at(const vec3 &p, double *x, double *y) const
    {
        double a = 0.5, b = 0.35;
        *x = W / 2 + scale * ((p.x - cx) + a * (p.y - cy));
        *y = HGT / 2 - scale * ((p.z - cz) + b * (p.y - cy));
    }
};

/* Iso-lines (blue along u, green along v) and normal whiskers (red) of a
** surface over its range; the number of whiskers without a normal. */
int draw(surf_obj *o, double size, canvas *cv)
{
    double r[4];
    surf_param_range(o, r);
    /* fit the view to the points */
    vec3 lo = {1e300, 1e300, 1e300}, hi = {-1e300, -1e300, -1e300};
    const int N = 8, S = 40;
    auto point = [&](double u, double v) {
        vec2 uv = {u, v};
        vec3 p;
        surf_eval(o, SURF_Q_POINT, &uv, &p);
        return p;
    };
    for (int i = 0; i <= S; i++)
        for (int j = 0; j <= S; j++) {
            vec3 p = point(r[0] + (r[2] - r[0]) * i / S, r[1] + (r[3] - r[1]) * j / S);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    double ext = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-300});
    view vw = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2, 0.55 * W / ext};
    for (int k = 0; k <= N; k++)
        for (int dir = 0; dir < 2; dir++) {
            double x0 = 0, y0 = 0;
            for (int i = 0; i <= S; i++) {
                double a = r[0] + (r[2] - r[0]) * (dir ? (double)k / N : (double)i / S);
                double b = r[1] + (r[3] - r[1]) * (dir ? (double)i / S : (double)k / N);
                double x, y;
                vw.at(point(a, b), &x, &y);
                if (i)
                    cv->line(x0, y0, x, y, dir ? 0xFF60C060u : 0xFFE0A040u);
                x0 = x, y0 = y;
            }
        }
    int missing = 0;
    for (int i = 0; i <= N; i += 2)
        for (int j = 0; j <= N; j += 2) {
            vec2 uv = {r[0] + (r[2] - r[0]) * i / N, r[1] + (r[3] - r[1]) * j / N};
            vec3 p = point(uv.x, uv.y), n;
            if (surf_eval(o, SURF_Q_NORMAL, &uv, &n) != 0 || std::fabs(len(n) - 1) > 1e-9) {
                missing++;
                continue;
            }
            vec3 q = {p.x + 0.15 * ext * n.x, p.y + 0.15 * ext * n.y, p.z + 0.15 * ext * n.z};
            double x0, y0, x1, y1;
            vw.at(p, &x0, &y0);
            vw.at(q, &x1, &y1);
            cv->line(x0, y0, x1, y1, 0xFF4040F0u);
        }
    (void)size;
    return missing;
}

}  // namespace

TEST(GridPicture, IsoLinesAndNormalWhiskers)
{
    std::string dir = testing::TempDir() + "quirmex_grid_pictures/";
    mkdir(dir.c_str(), 0755);
    for (double size : SIZES) {
        grid_fresh();
        /* a hemisphere up to its pole, a wall (a quarter cylinder about z)
           and a ruled 2 x 2 grid with twisted rows */
        analytic hemi = sphere_fix(size), wall = cylinder_fix(size);
        hemi.a0 = 0, hemi.a1 = 2 * M_PI, hemi.b0 = 0, hemi.b1 = M_PI / 2;
        wall.a0 = 0, wall.a1 = M_PI / 2, wall.b0 = 0, wall.b1 = 1.5;
        uint32_t ruled = grid_store(2, 2, [&](int i, int j) {
            grid_node n{};
            n.P = {size * j, size * (i ? 1.0 : 0.0), size * (i ? 0.6 * j : 0.3 * (1 - j))};
            n.Pu = {size, 0, i ? 0.6 * size : -0.3 * size};
            n.Pv = {0, size, 0};
            n.su = n.sv = 1;
            return n;
        }, GRID_RULED_V);
        const struct {
            const char *name;
            uint32_t off;
        } pics[] = {{"hemisphere", grid_sample(hemi, 5, 9)}, {"wall", grid_sample(wall, 4, 5)}, {"ruled", ruled}};
        for (const auto &p : pics) {
            SCOPED_TRACE(testing::Message() << p.name << " " << size);
            surf_obj o{};
            ASSERT_EQ(surf_load_at(&o, p.off), 0);
            ASSERT_EQ(surf_open(&o), 0);
            canvas cv;
            EXPECT_EQ(draw(&o, size, &cv), 0);
            EXPECT_GT(cv.lit, 3000u);
            char name[128];
            std::snprintf(name, sizeof name, "%s_%g.png", p.name, size);
            EXPECT_TRUE(cv.save(dir + name));
            surf_close(&o);
        }
    }
}
