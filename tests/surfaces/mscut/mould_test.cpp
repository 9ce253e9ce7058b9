/*
** mould_test.cpp -- sections over tori, a grid surface, 3 x 3 wavy bicubic
** patches sharing edges and a trimmed surface beside an untrimmed one:
** points on plane and surface by the test's own projection, chord sag,
** one piece per patch a plane crosses, pieces meeting at shared edges and
** ending on the trim; Esc during the planes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/evt.h"
#include "mscut_fix.h"

/* The grid surface writer of the grid tests (tests/surfaces/grid). */
using node_fn = std::function<grid_node(int i, int j)>;
uint32_t grid_store(int rows, int cols, const node_fn &f, uint16_t fit = 0, int16_t surf_flags = 0);

namespace {

vec3 mid(const vec3 &a, const vec3 &b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }
double d3(const vec3 &a, const vec3 &b) { return std::hypot(std::hypot(a.x - b.x, a.y - b.y), a.z - b.z); }

/* Worst offsets from the plane family (normal n through p0, spacing h),
** from the surface (f) and of the chord middles (sag). */
struct worst {
    double plane = 0, surf = 0, sag = 0;
};
worst measure(const vec3 &n, const vec3 &p0, double h, const std::function<double(const vec3 &)> &f,
              const std::function<double(const vec3 &, const vec3 &)> &sag)
{
    worst w;
    for (auto &c : got) {
        vec3 q = {c[0].x - p0.x, c[0].y - p0.y, c[0].z - p0.z};
        double k = std::round(v3_dot(&q, &n) / h) * h;
        for (size_t i = 0; i < c.size(); i++) {
            vec3 d = {c[i].x - p0.x, c[i].y - p0.y, c[i].z - p0.z};
            w.plane = std::max(w.plane, std::fabs(v3_dot(&d, &n) - k));
            w.surf = std::max(w.surf, std::fabs(f(c[i])));
            if (i)
                w.sag = std::max(w.sag, sag(c[i - 1], c[i]));
        }
    }
    return w;
}

/* 3 x 3 bicubic patches over a 10 x 10 lattice of spacing s / 3 (each
** patch s square), edges shared control point for control point. */
double wavy_z(int i, int j, double s)
{
    return s * (0.25 * std::sin(1.3 * i + 0.4) * std::cos(0.9 * j) + 0.1 * std::cos(2.1 * j + i));
}

struct wavy {
    std::vector<tsurf> p{9};
    std::vector<uint32_t> ents;
    double s;
    explicit wavy(double s_) : s(s_)
    {
        for (int b = 0; b < 3; b++)
            for (int a = 0; a < 3; a++) {
                tsurf &t = p[(size_t)(b * 3 + a)];
                ts_alloc(&t.ns, 4, 4, 4, 4);
                const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
                std::memcpy(t.ns.knots_u, k, sizeof k);
                std::memcpy(t.ns.knots_v, k, sizeof k);
                for (int j = 0; j < 4; j++)
                    for (int i = 0; i < 4; i++) {
                        int I = 3 * a + i, J = 3 * b + j;
                        t.ns.net[j * 4 + i] = {I * s / 3, J * s / 3, wavy_z(I, J, s), 1};
                    }
                t.ns.flags = 0;
                ts_open(&t);
                ents.push_back(ts_store(&t));
            }
    }
    ~wavy()
    {
        for (auto &t : p)
            ts_close(&t);
    }
    /* height of the surface over (x, y): x and y are linear in u and v */
    double z_at(double x, double y)
    {
        int a = std::clamp((int)std::floor(x / s), 0, 2), b = std::clamp((int)std::floor(y / s), 0, 2);
        vec2 uv{std::clamp(x / s - a, 0.0, 1.0), std::clamp(y / s - b, 0.0, 1.0)};
        vec3 q;
        surf_eval(&p[(size_t)(b * 3 + a)].obj, SURF_Q_POINT, &uv, &q);
        return q.z;
    }
};

}  // namespace

TEST(MscutMould, TorusSectionsOnPlaneSurfaceAndWithinTheSag)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope sc(s);
        const double tol = 5e-5 * s, R = 2 * s, r = 0.5 * s;
        tsurf t;
        ts_alloc(&t.ns, 9, 9, 3, 3);
        std::memcpy(t.ns.knots_u, CK, sizeof CK);
        std::memcpy(t.ns.knots_v, CK, sizeof CK);
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++) {
                double rho = R + r * CX[j], z = r * CY[j];
                ts_cp(&t.ns.net[j * 9 + i], {rho * CX[i], rho * CY[i], z}, CW[i] * CW[j]);
            }
        t.ns.flags = NURBS_RATIONAL;
        ts_open(&t);
        uint32_t e = ts_store(&t);
        /* planes x = c: two loops through the hole, one outside it */
        mscut_result res = cut({e}, {-2.3 * s, 0.05 * s, 0}, {0, 1, 0}, {0.41 * s, 0, 0}, tol);
        EXPECT_EQ(res.planes, 12) << s;
        EXPECT_GE(got.size(), 12u);
        auto F = [&](const vec3 &p) {
            double rho = std::hypot(p.x, p.y);
            return (rho - R) * (rho - R) + p.z * p.z - r * r;
        };
        auto dist = [&](const vec3 &p) {
            double rho = std::hypot(p.x, p.y);
            return std::hypot(rho - R, p.z) - r;
        };
        auto sag = [&](const vec3 &a, const vec3 &b) {
            vec3 m = mid(a, b);
            double rho = std::hypot(m.x, m.y);
            double gy = 2 * (rho - R) * m.y / rho, gz = 2 * m.z;
            return std::fabs(F(m)) / std::hypot(gy, gz);
        };
        worst w = measure({1, 0, 0}, {-2.3 * s, 0, 0}, 0.41 * s, dist, sag);
        EXPECT_LE(w.plane, 2e-5 * s);
        EXPECT_LE(w.surf, tol);
        EXPECT_LE(w.sag, 0.75 * tol * 1.01);
        ts_close(&t);
    }
}

TEST(MscutMould, GridCylinderArcs)
{
    for (double s : SIZES) {
        scale_scope sc(s);
        const double tol = 5e-5 * s, r = s, a0 = 0.2, a1 = 2.9;
        const int cols = 28, rows = 5;
        const double ha = (a1 - a0) / (cols - 1), hb = 1.0 / (rows - 1);
        uint32_t e = grid_store(rows, cols, [&](int i, int j) {
            double a = a0 + j * ha;
            grid_node n{};
            n.P = {r * std::cos(a), 2 * r * (i * hb) - r, r * std::sin(a)};
            n.Pu = {-r * std::sin(a), 0, r * std::cos(a)};
            n.Pv = {0, 2 * r, 0};
            n.su = ha;
            n.sv = hb;
            return n;
        });
        mscut_result res = cut({e}, {0, -0.75 * s, 0}, {1, 0, 0}, {0, 0.5 * s, 0}, tol);
        EXPECT_EQ(res.planes, 4) << s;
        ASSERT_EQ(got.size(), 4u) << s;
        worst w = measure({0, 1, 0}, {0, -0.75 * s, 0}, 0.5 * s,
                          [&](const vec3 &p) { return std::hypot(p.x, p.z) - r; },
                          [&](const vec3 &a, const vec3 &b) {
                              vec3 m = mid(a, b);
                              return r - std::hypot(m.x, m.z);
                          });
        EXPECT_LE(w.plane, 2e-5 * s);
        EXPECT_LE(w.surf, tol);
        EXPECT_LE(w.sag, 0.75 * tol * 1.01);
        for (auto &c : got) {
            /* each arc runs from one end of the range to the other */
            double lo = std::atan2(c.front().z, c.front().x), hi = std::atan2(c.back().z, c.back().x);
            EXPECT_NEAR(std::min(lo, hi), a0, tol / r);
            EXPECT_NEAR(std::max(lo, hi), a1, tol / r);
        }
    }
}

/* Oblique vertical planes over the 3 x 3 patches: per plane one piece for
** every patch whose square the plane crosses; the pieces meet at the
** shared edges; a plane through a shared vertex crosses it once. */
TEST(MscutMould, WavyPatchesOnePiecePerPatchCrossed)
{
    for (double s : SIZES) {
        scale_scope sc(s);
        const double tol = 5e-5 * s;
        wavy m(s);
        const double th = 0.3;
        vec3 d{std::cos(th), std::sin(th), 0}, n{std::sin(th), -std::cos(th), 0};
        vec3 p0{0.013 * s, 1.5 * s, 0}, step{n.x * 0.37 * s, n.y * 0.37 * s, 0};
        /* the planes start outside, step towards and through the patches */
        vec3 start{p0.x - 12 * step.x, p0.y - 12 * step.y, 0};
        mscut_result res = cut(m.ents, start, d, step, tol);
        size_t want = 0;
        int planes = 0;
        for (int k = 0; k < 40; k++) {
            double c = n.x * (start.x + k * step.x) + n.y * (start.y + k * step.y);
            size_t here = 0;
            for (int b = 0; b < 3; b++)
                for (int a = 0; a < 3; a++) {
                    double lo = HUGE_VAL, hi = -HUGE_VAL;
                    for (int q = 0; q < 4; q++) {
                        double x = (a + (q & 1)) * s, y = (b + (q >> 1)) * s, v = n.x * x + n.y * y;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                    here += lo < c && c < hi;
                }
            if (here)
                planes++;
            want += here;
        }
        EXPECT_EQ(res.planes, planes) << s;
        EXPECT_EQ(got.size(), want) << s;
        worst w = measure(n, start, 0.37 * s, [&](const vec3 &p) { return p.z - m.z_at(p.x, p.y); },
                          [&](const vec3 &a, const vec3 &b) {
                              vec3 c = mid(a, b);
                              double run = std::hypot(b.x - a.x, b.y - a.y), slope = run > 0 ? (b.z - a.z) / run : 0;
                              return std::fabs(c.z - m.z_at(c.x, c.y)) / std::sqrt(1 + slope * slope);
                          });
        EXPECT_LE(w.plane, 2e-5 * s);
        EXPECT_LE(w.surf, tol);
        EXPECT_LE(w.sag, 0.75 * tol * 1.05);
        /* an end inside the outline is another piece's start or end */
        for (size_t i = 0; i < got.size(); i++)
            for (const vec3 *e : {&got[i].front(), &got[i].back()}) {
                if (e->x < 1e-6 * s || e->x > 3 * s - 1e-6 * s || e->y < 1e-6 * s || e->y > 3 * s - 1e-6 * s)
                    continue;
                double best = HUGE_VAL;
                for (size_t j = 0; j < got.size(); j++)
                    if (j != i)
                        best = std::min({best, d3(*e, got[j].front()), d3(*e, got[j].back())});
                EXPECT_LE(best, tol) << "piece " << i << " size " << s;
            }
        /* a plane along the diagonal through the shared vertices */
        vec3 dg{M_SQRT1_2, M_SQRT1_2, 0};
        res = cut(m.ents, {0, 0, 0}, dg, {5 * s * M_SQRT1_2, -5 * s * M_SQRT1_2, 0}, tol);
        EXPECT_EQ(res.planes, 1);
        EXPECT_EQ(got.size(), 3u) << s;
        for (auto &c : got)
            EXPECT_GT(d3(c.front(), c.back()), 1.4 * s);
        /* the middle patch with a round hole: planes over it in one more piece */
        trim_hole(m.ents[4], s);
        res = cut(m.ents, start, d, step, tol);
        size_t more = 0;
        for (int k = 0; k < 40; k++) {
            double c = n.x * (start.x + k * step.x) + n.y * (start.y + k * step.y);
            more += std::fabs(c - (n.x * 1.5 * s + n.y * 1.5 * s)) < 0.25 * s * std::cos(M_PI / 64);
        }
        EXPECT_EQ(got.size(), want + more) << s;
        /* planes across the patches' u edges, as the user gives them */
        res = cut(m.ents, {-0.22 * s, 0, 0}, {0, 1, 0}, {0.1 * s, 0, 0}, 20 * tol);
        size_t across = 0;
        for (int k = 3; k < 33; k++) {
            double c = -0.22 * s + k * 0.1 * s;
            across += 3 + (std::fabs(c - 1.5 * s) < 0.25 * s * std::cos(M_PI / 64));
        }
        EXPECT_EQ(res.planes, 30) << s;
        EXPECT_EQ(got.size(), across) << s;
        w = measure(n, start, 0.37 * s, [&](const vec3 &p) { return p.z - m.z_at(p.x, p.y); },
                    [](const vec3 &, const vec3 &) { return 0.0; });
        EXPECT_LE(w.surf, tol);
        for (auto &c : got)
            for (const vec3 &p : c)
                EXPECT_GE(std::hypot(p.x - 1.5 * s, p.y - 1.5 * s), 0.25 * s * std::cos(M_PI / 64) - tol);
    }
}

/* A flat patch beside one with a round hole: the planes' pieces stop on
** the hole and go on beyond it; the boundary curves' offsets widen the
** pairing; Esc stops after the plane being traced. */
TEST(MscutMould, TrimmedNeighbourHoleAndEsc)
{
    for (double s : SIZES) {
        scale_scope sc(s);
        const double tol = 5e-5 * s;
        tsurf a, b;
        ts_plane(&a, {0, 0, 0}, {s, 0, 0}, {0, s, 0});
        ts_plane(&b, {s, 0, 0}, {s, 0, 0}, {0, s, 0});
        uint32_t ea = ts_store(&a), eb = ts_store(&b);
        const int N = 64;
        trim_hole(eb, s);
        /* the 64-gon lies inside the circle by up to its chords' sag */
        const double poly = 0.25 * s * (1 - std::cos(M_PI / N)) + tol;
        /* planes y = c, lines along x over both patches */
        mscut_result res = cut({ea, eb}, {0, 0.1 * s, 0}, {1, 0, 0}, {0, 0.2 * s, 0}, tol);
        EXPECT_EQ(res.planes, 5) << s;
        EXPECT_NEAR(res.pair_width, 2 * 0.125 * s + 0.01 * s, 1e-6 * s);
        /* y = 0.1, 0.9: a and b whole; 0.3, 0.5, 0.7 cross the hole: b in two */
        EXPECT_EQ(got.size(), 2u + 2u + 3u * 3u) << s;
        for (auto &c : got)
            for (const vec3 &p : c) {
                EXPECT_NEAR(p.z, 0, 2e-5 * s);
                /* nothing inside the hole (x = 1 + u s, y = v s) */
                EXPECT_GE(std::hypot(p.x - 1.5 * s, p.y - 0.5 * s), 0.25 * s - poly);
            }
        for (auto &c : got)
            for (const vec3 *e : {&c.front(), &c.back()}) {
                double rr = std::hypot(e->x - 1.5 * s, e->y - 0.5 * s);
                bool on_edge = std::fabs(e->x) < tol || std::fabs(e->x - s) < tol || std::fabs(e->x - 2 * s) < tol;
                EXPECT_TRUE(on_edge || std::fabs(rr - 0.25 * s) < poly) << e->x << " " << e->y;
            }
        /* Esc pending: the first plane with crossings is the last one, its
        ** unfinished region not stored */
        event esc{};
        esc.type = EVT_KEY;
        evt_key_set(&esc, 27, 0, 0, 0);
        qenter(&esc);
        res = cut({ea, eb}, {0, 0.1 * s, 0}, {1, 0, 0}, {0, 0.2 * s, 0}, tol);
        event out;
        qread(&out);
        EXPECT_EQ(res.escaped, 1);
        EXPECT_EQ(res.planes, 1);
        EXPECT_EQ(got.size(), 0u);
        ts_close(&a);
        ts_close(&b);
    }
}
