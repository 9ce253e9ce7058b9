/*
** shots_test.cpp -- sections of a hemisphere on a plate drawn into PNG
** pictures: the facets' pieces under each section line (grey, check
** facets red), the envelope the pass builder traces over them (blue,
** marked stretches orange) and the closed-form offset of the part (green).
** The passes are checked against that offset on the way.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "../../surfaces/object/env.h"
#include "fix.h"
#include "png_shot.h"
#include "machining/tess_query.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

nurbs_surf make_hemisphere(double R, const vec3 &c);

namespace {

struct canvas {
    int w, h;
    double x0, y0, scale;   /* world to pixels */
    std::vector<uint32_t> px;
    canvas(int w_, int h_, double x0_, double y0_, double s) : w(w_), h(h_), x0(x0_), y0(y0_), scale(s), px((size_t)w_ * h_, 0xffffffffu) {}
    void dot(int x, int y, uint32_t c, int r)
    {
        for (int i = -r; i <= r; i++)
            for (int j = -r; j <= r; j++)
                if (x + i >= 0 && x + i < w && y + j >= 0 && y + j < h)
                    px[(size_t)(y + j) * w + x + i] = c;
    }
    void line(double ax, double ay, double bx, double by, uint32_t c, int r = 0)
    {
        double pa = (ax - x0) * scale, qa = h - 1 - (ay - y0) * scale;
        double pb = (bx - x0) * scale, qb = h - 1 - (by - y0) * scale;
        int n = (int)std::max(std::fabs(pb - pa), std::fabs(qb - qa)) + 1;
        for (int k = 0; k <= n; k++)
            dot((int)std::lround(pa + (pb - pa) * k / n), (int)std::lround(qa + (qb - qa) * k / n), c, r);
    }
    bool save(const std::string &path) { return png_save(path, w, h, px); }
};

constexpr uint32_t rgba(int r, int g, int b) { return 0xff000000u | (uint32_t)b << 16 | (uint32_t)g << 8 | (uint32_t)r; }

struct section_ctx {
    bucket_ctx *grid;
    vec3 a, d;      /* the section line, unit direction in plan */
    std::vector<std::pair<seg2, uint32_t>> pieces;
};

void add_piece(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    section_ctx *s = static_cast<section_ctx *>(ctx);
    double sp = (p->x - s->a.x) * s->d.x + (p->y - s->a.y) * s->d.y;
    double sq = (q->x - s->a.x) * s->d.x + (q->y - s->a.y) * s->d.y;
    if (std::fabs(sp - sq) < 1e-12 && std::fabs(p->z - q->z) < 1e-12)
        return;
    seg2 g{sp, p->z, sq, q->z, data != 0};
    s->pieces.push_back({g, data});
}

}  // namespace

TEST(SectionShots, HemisphereOnAPlate)
{
    fresh_design();
    const double S = 1;
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    const vec3 c{0, 0, 0};
    const double Rs = S, r = 0.25 * S, tol = 2e-3 * S;
    nurbs_surf hs = make_hemisphere(Rs, c);
    nurbs_surf pl = make_plane({-1.8 * S, -1.8 * S, 0}, {3.6 * S, 0, 0}, {0, 3.6 * S, 0});
    uint32_t e1 = 0, e2 = 0;
    int32_t h = -1;
    ASSERT_EQ(nurbs_surf_store(&hs, 1, &e1, &h), 0);
    ASSERT_EQ(nurbs_surf_store(&pl, 1, &e2, &h), 0);
    tool_rec t{};
    t.corner_radius = t.radius = r;
    t.dim4 = r;
    view_rec top = top_view(), side = side_view();
    box3 box;
    box.xmin = box.ymin = -2.5 * S;
    box.xmax = box.ymax = 2.5 * S;
    box.zmin = -S;
    box.zmax = 2 * S;
    tess_mesh *m = nullptr;
    ASSERT_EQ(tess_mesh_new_indexed(&box, &m), 0);
    /* the hemisphere drives, the plate is a check surface: its pieces are marked */
    ASSERT_EQ(tess_selected_surfaces(&t, &top, tol, 0, &e1, 1, 0, 2, m), 0);
    ASSERT_EQ(tess_selected_surfaces(&t, &top, tol, 2, &e2, 1, 1, 2, m), 0);

    const double ys[3] = {0, 0.6 * S, 1.1 * S};
    for (int k = 0; k < 3; k++) {
        section_ctx sc{};
        sc.a = {-2.2 * S, ys[k], 0};
        sc.d = {1, 0, 0};
        vec3 b{2.2 * S, ys[k], 0};
        ASSERT_EQ(tess_mesh_section(m, &sc.a, &b, add_piece, &sc), 0);
        ASSERT_FALSE(sc.pieces.empty());
        bucket_ctx *in = bucket_create(1e-9 * S);
        pass2d_ctx *b2 = pass2d_open(in, &side, 1e-6 * S, 0.6 * tol, 2e-5 * S, 0.01 * S, 0, 90);
        std::vector<seg2> segs;
        for (auto &p : sc.pieces)
            segs.push_back(p.first);
        fill_grid(in, segs, 4.4 * S / 100);
        ASSERT_EQ(pass2d_build(b2, &top, 0), 0);
        auto P = passes_of(b2);

        canvas cv(1100, 500, -0.1 * S, -0.3 * S, 1100 / (4.6 * S));
        /* the closed-form offset: sphere of radius Rs + r over the plate at r */
        double prev_x = 0, prev_z = 0;
        for (int i = 0; i <= 2000; i++) {
            double s = -2.2 * S + 4.4 * S * i / 2000, d = std::hypot(s, ys[k]);
            double zz = r;
            if (d < Rs + r)
                zz = std::max(zz, std::sqrt((Rs + r) * (Rs + r) - d * d));
            if (i)
                cv.line(prev_x, prev_z, s + 2.2 * S, zz, rgba(0, 170, 0), 2);
            prev_x = s + 2.2 * S;
            prev_z = zz;
        }
        for (auto &p : sc.pieces)
            cv.line(p.first.x0, p.first.y0, p.first.x1, p.first.y1, p.second ? rgba(220, 0, 0) : rgba(150, 150, 150));
        double worst_below = 0;
        for (auto &pass : P)
            for (size_t i = 0; i + 1 < pass.size(); i++) {
                const vec3 &u = pass[i].p, &v = pass[i + 1].p;
                cv.line(u.x, u.y + 0.0 * S, v.x, v.y, pass[i].mark ? rgba(255, 140, 0) : rgba(0, 0, 230), 1);
                for (int j = 0; j <= 10; j++) {
                    double s = u.x + (v.x - u.x) * j / 10, zz = u.y + (v.y - u.y) * j / 10;
                    double x = s - 2.2 * S;
                    /* the tool's clearance from the part: sphere or plate */
                    double clear = std::max(std::sqrt(x * x + ys[k] * ys[k] + zz * zz) - Rs, zz);
                    /* over the plate, away from the tool rolling over its edges */
                    if (v.x - u.x > 1e-9 * S && std::fabs(x) < 1.8 * S)
                        worst_below = std::max(worst_below, r - clear);
                }
            }
        /* the envelope keeps the tool within the tolerance of its offset */
        EXPECT_LT(worst_below, tol) << "section " << k;
        EXPECT_TRUE(cv.save("surfcut_section_" + std::to_string(k) + ".png"));
        pass2d_close(b2);
        bucket_free(in);
    }
    tess_mesh_free(m);
}
