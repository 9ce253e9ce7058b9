/*
** wire_test.cpp -- surface wireframes: a wavy bicubic surface over the
** square whose (x, y) are its (u, v), with a trimmed hole. Every iso-line
** point lies on the surface at its parameter, on its line and outside the
** hole; every inside stretch is drawn; the marker pair matches the surface
** object; the size alone touches nothing.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "curves/n_util.h"
#include "database/dl.h"
#include "display/draw.h"
#include "display/view.h"
#include "png_shot.h"
#include "display/surf_wire.h"
#include "surfaces/surf.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf_attr.h"

#include "fixture.h"
#include "height_patch.h"

namespace {

/* Bicubic Bezier patch on [0, S]^2 with x = u, y = v exactly and random
** heights; lines: constant-v count, constant-u count. */
nurbs_surf wavy(double S, int v_lines, int u_lines, uint16_t flags)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> h(-0.2 * S, 0.2 * S);
    nurbs_surf s = height_patch(S, [&](int, int) { return h(rng); });
    s.u_lines = (uint16_t)u_lines;
    s.v_lines = (uint16_t)v_lines;
    s.flags = flags;
    return s;
}

uint32_t wavy_surface(double S, int v_lines, int u_lines, uint16_t flags = 0)
{
    nurbs_surf s = wavy(S, v_lines, u_lines, flags);
    uint32_t e = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &e, nullptr), 0);
    nurbs_surf_free(&s);
    return e;
}

/* A clockwise hole through stored curves, in two pieces. */
void add_loop(uint32_t surf, const std::vector<vec2> &hole)
{
    int n = (int)hole.size(), half = n / 2;
    auto table = [&](int a, int b) {
        std::vector<entry> e;
        for (int i = a; i <= b; i++)
            e.push_back({(float)hole[i % n].x, (float)hole[i % n].y, 0, 0, 0});
        return e;
    };
    uint32_t t1, t2;
    uint32_t c1 = link_curve(link_spec{table(0, half), {surf, 0}, BND_CLOSED, false}, &t1);
    uint32_t c2 = link_curve(link_spec{table(half, n), {surf, 0}, BND_CLOSED | BND_CHAIN_END, false}, &t2);
    ent_put(t1 + 10, &c2, 4);
    surf_attr_set(surf, c1);
}

std::vector<vec2> add_hole(uint32_t surf, double S)
{
    std::vector<vec2> hole;
    for (int i = 0; i < 24; i++) {
        double a = -2 * std::acos(-1.0) * i / 24;
        hole.push_back({(double)(float)(S * (0.5 + 0.2 * std::cos(a))), (double)(float)(S * (0.45 + 0.25 * std::sin(a)))});
    }
    add_loop(surf, hole);
    return hole;
}

double dist_to_polygon(const std::vector<vec2> &L, vec2 p)
{
    double best = 1e300;
    for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++) {
        vec2 a = L[j], b = L[i];
        double dx = b.x - a.x, dy = b.y - a.y, t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
    }
    return best;
}

struct built {
    uint32_t first, next;
    std::vector<vec3> pts;     /* every stored iso-line point */
};

built build(uint32_t surf)
{
    built b;
    b.first = dl_count();
    uint32_t size = ent_size_at(surf, db_end());
    EXPECT_EQ(dl_build_surface(surf, 1, b.first), surf + size);
    b.next = dl_count();
    for (uint32_t i = b.first + 2; i < b.next; i++) {
        const disp_rec *r = dl_rec(i);
        b.pts.push_back({r->a[0], r->a[1], r->a[2]});
        /* B is a point of the wire when a segment leaves or reaches it */
        if (r->flags & (DL_SEG_A | DL_SEG_B))
            b.pts.push_back({r->b[0], r->b[1], r->b[2]});
    }
    return b;
}

class Wire : public ::testing::Test {
protected:
    void TearDown() override { bnd_free(); }
};

TEST_F(Wire, IsoLinesOnTheSurfaceAndOutsideTheHole)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double tol = 2e-6 * S;   /* f32 storage */
        uint32_t surf = wavy_surface(S, 9, 7);
        std::vector<vec2> hole = add_hole(surf, S);
        built b = build(surf);
        ASSERT_GT(b.pts.size(), 16u);
        surf_obj s{};
        ASSERT_EQ(surf_load_at(&s, surf), 0);
        ASSERT_EQ(surf_open(&s), 0);
        for (const vec3 &p : b.pts) {
            vec2 uv{p.x, p.y};
            vec3 q;
            ASSERT_EQ(surf_eval(&s, SURF_Q_POINT, &uv, &q), 0);
            EXPECT_NEAR(p.z, q.z, tol);
            /* on a line of constant v (9 of them) or of constant u (7) */
            double fv = p.y / S * 8, fu = p.x / S * 6;
            EXPECT_TRUE(std::fabs(fv - std::round(fv)) * S / 8 < tol || std::fabs(fu - std::round(fu)) * S / 6 < tol)
                << p.x << " " << p.y;
            EXPECT_TRUE(!ray_inside({hole}, uv) || dist_to_polygon(hole, uv) < 1e-4 * S) << p.x << " " << p.y;
        }
        /* every stretch end of every line of both families is drawn, the
        ** lines on the domain's edges with them */
        for (int fam = 0; fam < 2; fam++) {
            int n = fam ? 7 : 9;
            for (int i = 0; i < n; i++) {
                double c = S * i / (n - 1);
                auto fx = [&](const vec2 &q) { return fam ? q.y : q.x; };   /* along the line */
                auto fy = [&](const vec2 &q) { return fam ? q.x : q.y; };   /* across it */
                std::vector<double> ends{0, S};
                for (size_t k = 0, j = hole.size() - 1; k < hole.size(); j = k++)
                    if ((fy(hole[k]) > c) != (fy(hole[j]) > c))
                        ends.push_back((fx(hole[j]) - fx(hole[k])) * (c - fy(hole[k])) / (fy(hole[j]) - fy(hole[k])) +
                                       fx(hole[k]));
                for (double e : ends) {
                    bool found = false;
                    for (const vec3 &p : b.pts) {
                        vec2 q{p.x, p.y};
                        found |= std::fabs(fy(q) - c) < tol && std::fabs(fx(q) - e) < 1e-4 * S;
                    }
                    EXPECT_TRUE(found) << fam << " " << c << " " << e;
                }
            }
        }
        /* the marker pair: point and normal at the start corner */
        const disp_rec *head = dl_rec(b.first), *second = dl_rec(b.first + 1);
        EXPECT_EQ(head->flags, 128);
        EXPECT_EQ(head->off, surf);
        EXPECT_EQ(second->type, DL_CONT);
        EXPECT_EQ(second->off, b.first);
        vec2 corner{0, 0};
        vec3 p, n;
        surf_eval(&s, SURF_Q_POINT, &corner, &p);
        surf_eval(&s, SURF_Q_NORMAL, &corner, &n);
        EXPECT_NEAR(head->a[0], p.x, tol);
        EXPECT_NEAR(head->a[2], p.z, tol);
        EXPECT_NEAR(head->b[0], n.x, 1e-6);
        EXPECT_NEAR(head->b[2], n.z, 1e-6);
        double len = std::hypot(second->a[0], second->a[1], second->a[2]);
        EXPECT_NEAR(len, 1.0, 1e-6);
        surf_close(&s);
    }
}

/* A hole that leaves a strip a twentieth of the side wide at the domain's
** edge: the strip's stretch is drawn on the smallest surface as on the
** largest, never taken for a line touching the boundary. */
TEST_F(Wire, NarrowStripAtEveryScale)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double tol = 2e-6 * S;
        uint32_t surf = wavy_surface(S, 9, 0);
        auto at = [&](double x, double y) { return vec2{(double)(float)(S * x), (double)(float)(S * y)}; };
        std::vector<vec2> hole = {at(0.2, 0.2), at(0.2, 0.8), at(0.95, 0.8), at(0.95, 0.2)};
        add_loop(surf, hole);
        built b = build(surf);
        /* lines v = 3/8 .. 5/8 S cross it: stretch ends at both its sides and
        ** at the domain's edge, nothing inside it */
        for (int i = 3; i <= 5; i++) {
            double v = S * i / 8;
            int ends[3] = {};
            for (const vec3 &p : b.pts) {
                if (std::fabs(p.y - v) > tol)
                    continue;
                EXPECT_FALSE(p.x > hole[0].x + tol && p.x < hole[2].x - tol) << p.x << " " << p.y;
                ends[0] += std::fabs(p.x - hole[0].x) < tol;
                ends[1] += std::fabs(p.x - hole[2].x) < tol;
                ends[2] += std::fabs(p.x - S) < tol;
            }
            for (int e = 0; e < 3; e++)
                EXPECT_GT(ends[e], 0) << v << " end " << e;
        }
    }
}

/* What the walk draws of a surface's records: the world segments of
** every record it hands to the pen, the marker arrows left out. */
std::vector<std::pair<vec3, vec3>> walked;

int walk_collect(draw_seg *seg)
{
    const disp_rec *r = seg->record;
    if (!r || (r->flags & DL_HEAD && !(r->flags & (DL_SEG_A | DL_SEG_B))))
        return 1;
    if (seg->part == -1)
        return 1;
    const disp_rec *n = dl_rec(seg->index + 1);
    if (r->flags & DL_SEG_A)
        walked.push_back({{r->a[0], r->a[1], r->a[2]}, {r->b[0], r->b[1], r->b[2]}});
    if ((r->flags & DL_SEG_B) && n)
        walked.push_back({{r->b[0], r->b[1], r->b[2]}, {n->a[0], n->a[1], n->a[2]}});
    return 1;
}

/* The plane primitive over domains of every shape and size, drawn by the
** display walk: all four edges and every line between are drawn whole, the
** edges through the placement point with them. */
TEST_F(Wire, PlaneEdgesAreDrawnAtEveryShape)
{
    const struct { double a, b; } shapes[] = {{1, 1}, {2, 1}, {1, 2}, {100, 80}, {80, 100}};
    for (double S : SCALES)
        for (const auto &sh : shapes) {
            double a = sh.a * S, b = sh.b * S;
            SCOPED_TRACE(testing::Message() << S << " " << sh.a << " x " << sh.b);
            const vec3 P{0, 0, 0}, U{1, 0, 0}, V{0, 1, 0};
            nurbs_surf ns;
            ASSERT_EQ(nurbs_surf_plane(&P, &U, &V, a, b, &ns), 0);
            ns.u_lines = ns.v_lines = 5;
            ns.flags = 0;
            uint32_t surf = 0;
            ASSERT_EQ(nurbs_surf_store(&ns, 0, &surf, nullptr), 0);
            nurbs_surf_free(&ns);
            built w = build(surf);
            walked.clear();
            for (uint32_t i = w.first; i < w.next; i++) {
                dl_set_single((int32_t)i);
                dl_traverse(view_current(), DL_SRC_ONE, 0, walk_collect);
            }
            /* lines of constant y at 0, b/4 .. b, of constant x at 0, a/4 .. a:
            ** each drawn from end to end without a gap */
            double tol = 2e-6 * std::max(a, b);
            for (int fam = 0; fam < 2; fam++)
                for (int i = 0; i < 5; i++) {
                    double across = (fam ? a : b) * i / 4, len = fam ? b : a;
                    std::vector<std::pair<double, double>> cover;
                    for (const auto &sg : walked) {
                        double at0 = fam ? sg.first.x : sg.first.y, at1 = fam ? sg.second.x : sg.second.y;
                        double t0 = fam ? sg.first.y : sg.first.x, t1 = fam ? sg.second.y : sg.second.x;
                        if (std::fabs(at0 - across) < tol && std::fabs(at1 - across) < tol)
                            cover.push_back({std::min(t0, t1), std::max(t0, t1)});
                    }
                    std::sort(cover.begin(), cover.end());
                    double reach = 0;
                    for (const auto &c : cover)
                        if (c.first <= reach + tol)
                            reach = std::max(reach, c.second);
                    EXPECT_GT(reach, len - tol) << (fam ? "x = " : "y = ") << across << " drawn to " << reach;
                }
        }
}

/* Counts: none gives the marker pair only; one gives a line at mid-range.
** The size alone writes nothing. */
TEST_F(Wire, CountsAndSize)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        uint32_t none = wavy_surface(S, 0, 0, 0);
        uint32_t count = dl_count();
        uint32_t size = ent_size_at(none, db_end());
        EXPECT_EQ(dl_build_surface(none, 0, count), none + size);
        EXPECT_EQ(dl_count(), count);
        /* stored counts below 2 ask for span lines: clear them for no lines */
        uint16_t fl = 0;
        ent_put(none + ENT_HDR + 40, &fl, 2);
        built b = build(none);
        EXPECT_EQ(b.next - b.first, 2u);

        uint32_t one = wavy_surface(S, 1, 0, 0);
        ent_put(one + ENT_HDR + 40, &fl, 2);
        b = build(one);
        ASSERT_FALSE(b.pts.empty());
        for (const vec3 &p : b.pts)
            EXPECT_NEAR(p.y, 0.5 * S, 1e-6 * S);
    }
}

/* The control net on request: rows and columns through the stored points
** and nothing else; for a surface held in memory, through its own points. */
TEST_F(Wire, ControlNet)
{
    auto check = [](const built &b, const std::vector<vec3> &cps, double S) {
        /* 4 rows and 4 columns of 4 points each: every control point is one */
        ASSERT_EQ(b.pts.size(), 32u);
        for (const vec3 &p : b.pts) {
            bool found = false;
            for (const vec3 &q : cps)
                found |= std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) < 1e-6 * S;
            EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
        }
    };
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        uint32_t surf = wavy_surface(S, 0, 0);
        uint16_t fl = NURBS_SHOW_NET;
        ent_put(surf + ENT_HDR + 40, &fl, 2);
        built b = build(surf);
        ent_nsurf_rec r;
        ent_get(&r, surf, sizeof r);
        uint32_t at = surf + sizeof r + 8 * (r.ku + r.kv + r.nu + r.nv);
        std::vector<vec3> cps(16);
        ent_get(cps.data(), at, 16 * sizeof(vec3));
        check(b, cps, S);

        /* in memory, its net moved off the stored one: drawn where it is now */
        nurbs_surf m = wavy(S, 0, 0, NURBS_SHOW_NET);
        std::vector<vec3> mem;
        for (int i = 0; i < 16; i++) {
            m.net[i].z += 0.5 * S;
            mem.push_back({m.net[i].x, m.net[i].y, m.net[i].z});
        }
        surf_obj s{};
        ASSERT_EQ(surf_init_from_record(&s, SURF_MEM, &m), 0);
        ASSERT_EQ(surf_open(&s), 0);
        ent_header h{13, 0, 1, 1, 0};
        built bm;
        bm.first = dl_count();
        bm.next = dl_build_surface_trim(&s, &h, bm.first);
        for (uint32_t i = bm.first + 2; i < bm.next; i++) {
            const disp_rec *rec = dl_rec(i);
            bm.pts.push_back({rec->a[0], rec->a[1], rec->a[2]});
            if (rec->flags & (DL_SEG_A | DL_SEG_B))
                bm.pts.push_back({rec->b[0], rec->b[1], rec->b[2]});
        }
        check(bm, mem, S);
        surf_close(&s);
        nurbs_surf_free(&m);
    }
}

/* The marker pair kept up: its arrow hidden and shown again, its normal
** turned over, rebuilt from the object as it was built; head flags 160 for
** a surface whose flags hide the arrow. */
TEST_F(Wire, MarkerMaintenance)
{
    uint32_t surf = wavy_surface(1, 3, 3);
    built b = build(surf);
    disp_rec before = *dl_rec(b.first), second = *dl_rec(b.first + 1);
    surf_obj s{};
    ASSERT_EQ(surf_load_at(&s, surf), 0);
    ASSERT_EQ(surf_open(&s), 0);
    ASSERT_EQ(surf_marker_toggle(&s, b.first), 0);
    EXPECT_EQ(dl_rec(b.first)->flags, 160);
    ASSERT_EQ(surf_marker_toggle(&s, b.first), 0);
    EXPECT_EQ(dl_rec(b.first)->flags, 128);
    ASSERT_EQ(surf_marker_flip(&s, b.first), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(dl_rec(b.first)->b[i], -before.b[i]);
    ASSERT_EQ(surf_marker_rebuild(&s, b.first), 0);
    EXPECT_EQ(std::memcmp(dl_rec(b.first), &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(dl_rec(b.first + 1), &second, sizeof second), 0);
    EXPECT_EQ(surf_marker_flip(&s, dl_count()), -1);

    uint32_t w = 0;
    surf_flags(&s, &w);
    ASSERT_EQ(surf_set_flags(&s, w | 16), 0);
    ASSERT_EQ(surf_marker_rebuild(&s, b.first), 0);
    EXPECT_EQ(dl_rec(b.first)->flags, 160);
    surf_close(&s);
}

/* The display records of the trimmed wavy surface, drawn segment by
** segment as the walker joins them (A to B, B to the next A) in the
** isometric view, written as a PNG to be looked at; the marker arrow in red.
** Checked: the picture holds the wire and reads back as drawn. */
TEST_F(Wire, Picture)
{
    constexpr int W = 640, H = 480;
    std::vector<uint32_t> px((size_t)W * H, 0xFFFFFFFFu);
    double rot[9];
    view_standard_rot(7, rot);
    const double S = 10;
    auto at = [&](const float q[3], double *x, double *y) {
        double p[3] = {q[0] - S / 2, q[1] - S / 2, q[2]};
        double sx = rot[0] * p[0] + rot[3] * p[1] + rot[6] * p[2];
        double sy = rot[1] * p[0] + rot[4] * p[1] + rot[7] * p[2];
        *x = W / 2 + 36 * sx;
        *y = H / 2 - 36 * sy;
    };
    auto line = [&](const float a[3], const float b[3], uint32_t c) {
        double x0, y0, x1, y1;
        at(a, &x0, &y0);
        at(b, &x1, &y1);
        int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int k = 0; k <= n; k++) {
            int x = (int)std::lround(x0 + (x1 - x0) * k / n), y = (int)std::lround(y0 + (y1 - y0) * k / n);
            if (x >= 0 && x < W && y >= 0 && y < H)
                px[(size_t)y * W + x] = c;
        }
    };
    uint32_t surf = wavy_surface(S, 11, 11);
    add_hole(surf, S);
    built b = build(surf);
    for (uint32_t i = b.first + 2; i < b.next; i++) {
        const disp_rec *r = dl_rec(i);
        if (r->flags & DL_SEG_A)
            line(r->a, r->b, 0xFF000000u);
        if ((r->flags & DL_SEG_B) && i + 1 < b.next)
            line(r->b, dl_rec(i + 1)->a, 0xFF000000u);
    }
    const disp_rec *head = dl_rec(b.first), *second = dl_rec(b.first + 1);
    const float k = (float)(S / 5);
    float tip[3], up[3];
    for (int i = 0; i < 3; i++) {
        tip[i] = head->a[i] + k * second->a[i];
        up[i] = head->a[i] + k * head->b[i];
    }
    line(head->a, tip, 0xFF0000FFu);
    line(head->a, up, 0xFF00A000u);
    std::string path = testing::TempDir() + "quirmex_surface_wire.png";
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = W;
    im.height = H;
    im.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&im, path.c_str(), 0, px.data(), 0, nullptr), 0);
    shot got;
    ASSERT_TRUE(png_load(path, &got));
    EXPECT_EQ(got.px, px);
    size_t lit = 0;
    for (uint32_t c : px)
        lit += c != 0xFFFFFFFFu;
    EXPECT_GT(lit, 2000u) << path;
    std::printf("picture: %s (%zu pixels drawn)\n", path.c_str(), lit);
}

}  // namespace
