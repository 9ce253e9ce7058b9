/*
** mscut_test.cpp -- sections of exact rational cylinders and spheres, a
** cylinder in four patches, by families of parallel planes: every point on
** its plane and on its surface, the chord sag within 0.75 of the
** tolerance, the pieces over neighbours meeting end to start, at three
** sizes with the tolerances scaled alike; the planes' edge cases.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "mscut_fix.h"
#include "toolpath/toolinfo.h"

/* The design store comes from the program's environment (the
** intersection tests set it up). */

namespace {

typedef std::function<double(const vec3 &)> sdist;

/* Every point on a plane of the family (normal nrm) and on the surface;
** the chord sag against the local radius given by the closed form. */
void check_pieces(const vec3 &nrm, const vec3 &pt0, double stepl, const sdist &on_surf,
                  const std::function<double(const vec3 &, const vec3 &)> &sag, double s, double tol)
{
    double wp = 0, ws = 0, wg = 0;
    for (const auto &c : got) {
        ASSERT_GE(c.size(), 2u);
        vec3 d0 = {c[0].x - pt0.x, c[0].y - pt0.y, c[0].z - pt0.z};
        double k = std::round(v3_dot(&d0, &nrm) / stepl);
        for (size_t i = 0; i < c.size(); i++) {
            vec3 d = {c[i].x - pt0.x, c[i].y - pt0.y, c[i].z - pt0.z};
            wp = std::max(wp, std::fabs(v3_dot(&d, &nrm) - k * stepl));
            ws = std::max(ws, std::fabs(on_surf(c[i])));
            if (i > 0)
                wg = std::max(wg, sag(c[i - 1], c[i]));
        }
    }
    EXPECT_LE(wp, 2e-5 * s) << "off the plane, size " << s;
    EXPECT_LE(ws, tol) << "off the surface, size " << s;
    EXPECT_LE(wg, 0.75 * tol * 1.0001) << "chord sag, size " << s;
}

double total_len()
{
    double L = 0;
    for (const auto &c : got)
        for (size_t i = 1; i < c.size(); i++) {
            vec3 d = {c[i].x - c[i - 1].x, c[i].y - c[i - 1].y, c[i].z - c[i - 1].z};
            L += v3_len(&d);
        }
    return L;
}

/* Sag of a chord of a circle of radius r. */
double circle_sag(double r, const vec3 &a, const vec3 &b)
{
    vec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
    double c = v3_len(&d);
    return r - std::sqrt(std::max(0.0, r * r - c * c / 4));
}

}  // namespace

/* A cylinder along x cut by planes x = const: circles of its radius; the
** pieces over the seam close the full circle. */
TEST(MscutSections, CylinderAcrossItsAxisGivesCircles)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope b(s);
        const double tol = 5e-5 * s, r = s;
        tsurf t;
        ts_cylinder(&t, r, -2 * s, 2 * s, [](const vec3 &p) { return vec3{p.z, p.x, p.y}; });
        uint32_t e = ts_store(&t);
        /* planes x = -1.5 s, -1 s, ... towards +x */
        mscut_result res = cut({e}, {-1.5 * s, 0.3 * s, 0}, {0, 1, 0}, {0.5 * s, 0, 0}, tol);
        EXPECT_EQ(res.planes, 7) << s;
        EXPECT_FALSE(res.passed);
        auto on = [&](const vec3 &p) { return std::hypot(p.y, p.z) - r; };
        auto sag = [&](const vec3 &a, const vec3 &q) { return circle_sag(r, a, q); };
        check_pieces({1, 0, 0}, {-1.5 * s, 0, 0}, 0.5 * s, on, sag, s, tol);
        EXPECT_NEAR(total_len(), 7 * 2 * M_PI * r, 7 * 2 * M_PI * r * 1e-3) << s;
        ts_close(&t);
    }
}

/* An oblique plane family: ellipses; a family along the axis: lines. */
TEST(MscutSections, CylinderObliqueEllipsesAndLines)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope b(s);
        const double tol = 5e-5 * s, r = s;
        tsurf t;
        ts_cylinder(&t, r, -2 * s, 2 * s, [](const vec3 &p) { return vec3{p.z, p.x, p.y}; });
        uint32_t e = ts_store(&t);
        const double c = std::cos(0.5), sn = std::sin(0.5);
        /* plane normal (c, sn, 0): ellipse with semi axes r and r / c */
        mscut_result res = cut({e}, {0, 0, 0}, {-sn, c, 0}, {c * 0.2 * s, sn * 0.2 * s, 0}, tol);
        EXPECT_GE(res.planes, 1);
        auto on = [&](const vec3 &p) { return std::hypot(p.y, p.z) - r; };
        /* the chord's middle against the ellipse of its plane */
        auto sag = [&](const vec3 &a, const vec3 &q) {
            vec3 m = {(a.x + q.x) / 2, (a.y + q.y) / 2, (a.z + q.z) / 2};
            const double k = c * m.x + sn * m.y;   /* this plane's offset */
            auto d = [&](double th) {
                vec3 p{(k - sn * r * std::cos(th)) / c, r * std::cos(th), r * std::sin(th)};
                return std::hypot(std::hypot(p.x - m.x, p.y - m.y), p.z - m.z);
            };
            double lo = std::atan2(m.z, m.y) - 0.2, hi = lo + 0.4;
            for (int k = 0; k < 100; k++) {
                double t1 = lo + (hi - lo) / 3, t2 = hi - (hi - lo) / 3;
                (d(t1) < d(t2) ? hi : lo) = d(t1) < d(t2) ? t2 : t1;
            }
            return d(0.5 * (lo + hi));
        };
        check_pieces({c, sn, 0}, {0, 0, 0}, 0.2 * s, on, sag, s, tol);
        /* lines: planes y = const containing the axis direction */
        res = cut({e}, {0, -0.5 * s, 0}, {1, 0, 0}, {0, 0.6 * s, 0}, tol);
        EXPECT_EQ(res.planes, 3);
        EXPECT_EQ(got.size(), 6u);
        check_pieces({0, 1, 0}, {0, -0.5 * s, 0}, 0.6 * s, on,
                     [](const vec3 &, const vec3 &) { return 0.0; }, s, tol);
        /* each plane y = c meets the cylinder in two lines of length 4 s */
        EXPECT_NEAR(total_len(), 3 * 2 * 4 * s, 6 * tol);
        ts_close(&t);
    }
}

TEST(MscutSections, SphereGivesCirclesOfTheClosedFormRadius)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope b(s);
        const double tol = 5e-5 * s, R = s;
        tsurf t;
        /* poles on the x axis: every plane x = c crosses the seam */
        ts_sphere(&t, R, [](const vec3 &p) { return vec3{p.z, p.x, p.y}; });
        uint32_t e = ts_store(&t);
        mscut_result res = cut({e}, {-0.75 * s, 0.1 * s, 0}, {0, 1, 0}, {0.5 * s, 0, 0}, tol);
        EXPECT_EQ(res.planes, 4);
        double want = 0;
        for (double x : {-0.75, -0.25, 0.25, 0.75})
            want += 2 * M_PI * std::sqrt(1 - x * x) * R;
        auto on = [&](const vec3 &p) { return v3_len(&p) - R; };
        auto sag = [&](const vec3 &a, const vec3 &q) {
            double rr = std::sqrt(std::max(0.0, R * R - a.x * a.x));
            return circle_sag(rr, a, q);
        };
        check_pieces({1, 0, 0}, {-0.75 * s, 0, 0}, 0.5 * s, on, sag, s, tol);
        EXPECT_NEAR(total_len(), want, want * 1e-3) << s;
        ts_close(&t);
    }
}

/* Four quarter cylinders sharing edges: each plane's circle comes in
** pieces, each starting where the one before it ended. */
TEST(MscutSections, CylinderInFourPatchesPiecesMeet)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope b(s);
        const double tol = 5e-5 * s, r = s;
        std::vector<tsurf> q(4);
        std::vector<uint32_t> ents;
        for (int k = 0; k < 4; k++) {
            const double a0 = k * M_PI / 2;
            ts_alloc(&q[k].ns, 3, 2, 3, 2);
            const double ku[6] = {0, 0, 0, 1, 1, 1}, kv[4] = {0, 0, 1, 1};
            std::memcpy(q[k].ns.knots_u, ku, sizeof ku);
            std::memcpy(q[k].ns.knots_v, kv, sizeof kv);
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 3; i++) {
                    double ang = a0 + i * M_PI / 4, rad = i == 1 ? r * std::sqrt(2.0) : r;
                    vec3 p{j ? 2 * s : -2 * s, rad * std::cos(ang), rad * std::sin(ang)};
                    ts_cp(&q[k].ns.net[j * 3 + i], p, i == 1 ? H : 1.0);
                }
            q[k].ns.flags = NURBS_RATIONAL;
            ts_open(&q[k]);
            ents.push_back(ts_store(&q[k]));
        }
        mscut_result res = cut(ents, {-1.0 * s, 0.2 * s, 0}, {0, 1, 0}, {1.0 * s, 0, 0}, tol);
        EXPECT_EQ(res.planes, 3);
        EXPECT_EQ(got.size(), 12u) << s;
        auto on = [&](const vec3 &p) { return std::hypot(p.y, p.z) - r; };
        auto sag = [&](const vec3 &a, const vec3 &b2) { return circle_sag(r, a, b2); };
        check_pieces({1, 0, 0}, {-1.0 * s, 0, 0}, 1.0 * s, on, sag, s, tol);
        /* every piece's start is another piece's end */
        for (size_t i = 0; i < got.size(); i++) {
            double best = HUGE_VAL;
            for (size_t j = 0; j < got.size(); j++) {
                if (i == j)
                    continue;
                vec3 d = {got[i].front().x - got[j].back().x,
                          got[i].front().y - got[j].back().y,
                          got[i].front().z - got[j].back().z};
                best = std::min(best, v3_len(&d));
            }
            EXPECT_LE(best, tol) << "piece " << i << " size " << s;
        }
        EXPECT_NEAR(total_len(), 3 * 2 * M_PI * r, 3 * 2 * M_PI * r * 1e-3);
        for (auto &t : q)
            ts_close(&t);
    }
}

/* Planes moving away from the surfaces stop once past them, saying so;
** planes that first miss keep going until they meet the surface and stop
** at the first miss after it; the clicked side sets the direction. */
TEST(MscutPlanes, EdgeCases)
{
    ts_detect();
    for (double s : SIZES) {
        scale_scope b(s);
        const double tol = 5e-5 * s;
        tsurf t;
        ts_sphere(&t, s, [](const vec3 &p) { return vec3{p.z, p.x, p.y}; });
        uint32_t e = ts_store(&t);
        struct row {
            double x0, step;
            int planes, passed;
        } rows[] = {
            {-5.1, 0.5, 4, 0},    /* the first planes miss, four meet */
            {5.1, -0.5, 4, 0},    /* from the other side, the other way */
            {-1.5, -0.5, 0, 1},   /* moving away: ends past the box */
            {1.5, 0.5, 0, 1},
        };
        /* the user's tool stays as it is; the run's own tool is a zero one */
        tool_cur.radius = 0.25 * s;
        tool_cur.corner_radius = 0.125 * s;
        tool_rec before = tool_cur;
        for (const row &w : rows) {
            mscut_result res = cut({e}, {w.x0 * s, 0, 0}, {0, 1, 0}, {w.step * s, 0, 0}, tol);
            EXPECT_EQ(res.planes, w.planes) << w.x0 << " size " << s;
            EXPECT_EQ(res.passed, w.passed) << w.x0;
            EXPECT_EQ(res.escaped, 0);
            if (w.planes) {
                EXPECT_NEAR(res.pair_width, 0.01 * s, 1e-9 * s);
            }
        }
        EXPECT_EQ(std::memcmp(&before, &tool_cur, sizeof before), 0);
        ts_close(&t);
    }
}

TEST(MscutPlanes, StepLengthFollowsCurvatureWithinBounds)
{
    for (double s : SIZES) {
        const double sag = 0.75 * 5e-5 * s, lo = 1e-4 * s, hi = 0.1 * s;
        struct row {
            double k, want;
        } rows[] = {
            {1.0 / s, 2 * std::sqrt((2 * s - sag) * sag)},   /* the sagitta chord */
            {0.0, hi},                                       /* flat: capped */
            {1e8 / s, lo},                                   /* sharp: at least the smallest */
            {-1.0 / s, 2 * std::sqrt((2 * s - sag) * sag)},
        };
        for (const row &w : rows)
            EXPECT_NEAR(mscut_step_len(0, w.k, sag, lo, hi), w.want, 1e-12 * s) << w.k;
    }
}

/* The crossing list grows past its first 800 records. */
TEST(MscutPlanes, ListGrowsPastItsFirstCapacity)
{
    mscut_list l{};
    ASSERT_EQ(mscut_list_reserve(&l, 1), 0);
    EXPECT_EQ(l.capacity, MSCUT_CAPACITY);
    ASSERT_EQ(mscut_list_reserve(&l, 801), 0);
    EXPECT_GE(l.capacity, 801);
    for (int i = 0; i < 801; i++)
        l.recs[i].partner = i;
    EXPECT_EQ(l.recs[800].partner, 800);
    mscut_list_free(&l);
    EXPECT_EQ(l.recs, nullptr);
}

namespace {

/* A torus about the local z axis (R, a) whose tube starts on its inner
** equator, placed by f: its seams are the inner equator and the meridian
** through local +x. */
void ts_torus(tsurf *t, double R, double a, const xform &f)
{
    ts_alloc(&t->ns, 9, 9, 3, 3);
    std::memcpy(t->ns.knots_u, CK, sizeof CK);
    std::memcpy(t->ns.knots_v, CK, sizeof CK);
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++) {
            double rho = R - a * CX[j];
            ts_cp(&t->ns.net[j * 9 + i], f({CX[i] * rho, CY[i] * rho, -a * CY[j]}), CW[i] * CW[j]);
        }
    t->ns.flags = NURBS_RATIONAL;
    ts_open(t);
}

/* The biquadratic bump x = 4 h u (1 - u) v (1 - v) over y = L u, z = L v. */
void ts_bump(tsurf *t, double h, double L)
{
    ts_alloc(&t->ns, 3, 3, 3, 3);
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(t->ns.knots_u, k, sizeof k);
    std::memcpy(t->ns.knots_v, k, sizeof k);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            ts_cp(&t->ns.net[j * 3 + i], {i == 1 && j == 1 ? h : 0.0, 0.5 * L * i, 0.5 * L * j}, 1.0);
    t->ns.flags = 0;
    ts_open(t);
}

}  // namespace

/* Loops that lie wholly inside a surface, crossing none of its outlines,
** are found and come back closed: a sphere cut away from its seam and
** poles, a torus cut beside its axis away from both seams, a bump cut
** across its top; the torus cut across its axis (two circles through the
** seam) is not traced twice. Each piece on its plane and its surface, the
** lengths those of the closed forms. */
TEST(MscutSections, LoopsInsideASurfaceAreFound)
{
    ts_detect();
    struct row {
        const char *name;
        int kind;                 /* 0 sphere, 1 torus beside its axis, 2 torus across it, 3 bump */
        vec3 pt, dir, step;       /* the first plane and the family, in units of the size */
        vec3 nrm;
        int planes, pieces, closed;
    } rows[] = {
        {"sphere", 0, {-0.5, 0.1, 0}, {0, 1, 0}, {-0.3, 0, 0}, {1, 0, 0}, 2, 2, 1},
        {"torus beside", 1, {-0.9, 0, 0}, {0, 1, 0}, {-0.5, 0, 0}, {1, 0, 0}, 1, 1, 1},
        {"torus across", 2, {0, 0.15, 0}, {1, 0, 0}, {0, 0.5, 0}, {0, 1, 0}, 1, -1, 0},
        {"bump", 3, {0.3, 0, 0}, {0, 1, 0}, {0.3, 0, 0}, {1, 0, 0}, 1, 1, 1},
    };
    const double R = 1, a = 0.3, h = 2;
    for (double s : SIZES)
        for (const row &w : rows) {
            scale_scope b(s);
            const double tol = 5e-5 * s;
            tsurf t;
            auto across = [](const vec3 &p) { return vec3{p.x, p.z, -p.y}; };
            auto same = [](const vec3 &p) { return p; };
            if (w.kind == 0)
                ts_sphere(&t, R * s, same);
            else if (w.kind == 1)
                ts_torus(&t, R * s, a * s, same);
            else if (w.kind == 2)
                ts_torus(&t, R * s, a * s, across);
            else
                ts_bump(&t, h * s, s);
            uint32_t e = ts_store(&t);
            vec3 pt = {w.pt.x * s, w.pt.y * s, w.pt.z * s}, st = {w.step.x * s, w.step.y * s, w.step.z * s};
            mscut_result res = cut({e}, pt, w.dir, st, tol);
            EXPECT_EQ(res.planes, w.planes) << w.name << " size " << s;
            if (w.pieces >= 0) {
                EXPECT_EQ(got.size(), (size_t)w.pieces) << w.name << " size " << s;
            }
            /* the implicit form of each surface, in units of the size */
            auto on = [&](const vec3 &q) {
                vec3 p = {q.x / s, q.y / s, q.z / s};
                switch (w.kind) {
                case 0: return (v3_len(&p) - R) * s;
                case 1: return (std::hypot(std::hypot(p.x, p.y) - R, p.z) - a) * s;
                case 2: return (std::hypot(std::hypot(p.x, p.z) - R, p.y) - a) * s;
                default: {
                    /* the height's miss over the gradient: the distance */
                    double gy = 4 * h * (1 - 2 * p.y) * p.z * (1 - p.z), gz = 4 * h * (1 - 2 * p.z) * p.y * (1 - p.y);
                    return (p.x - 4 * h * p.y * (1 - p.y) * p.z * (1 - p.z)) * s / std::sqrt(1 + gy * gy + gz * gz);
                }
                }
            };
            /* the chord's middle against the surface: the sag bound */
            auto sag = [&](const vec3 &p, const vec3 &q) {
                vec3 m = {(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
                return std::fabs(on(m));
            };
            check_pieces(w.nrm, pt, v3_len(&st), on, sag, s, tol);
            for (const auto &c : got)
                if (w.closed) {
                    vec3 d = {c.front().x - c.back().x, c.front().y - c.back().y, c.front().z - c.back().z};
                    EXPECT_LE(v3_len(&d), tol) << w.name << " not closed, size " << s;
                }
            /* the lengths of the closed forms, by dense sampling */
            double want = 0;
            const int N = 200000;
            if (w.kind == 0) {
                for (double c : {0.5, 0.8})
                    want += 2 * M_PI * std::sqrt(1 - c * c) * R;
            } else if (w.kind == 1) {
                const double d = 0.9, v0 = std::acos((d - R) / a);
                vec3 prev{};
                for (int k = 0; k <= N; k++) {
                    double v = -v0 + 2 * v0 * k / N, rho = R + a * std::cos(v);
                    vec3 p{0, std::sqrt(std::max(0.0, rho * rho - d * d)), a * std::sin(v)};
                    if (k)
                        want += 2 * std::hypot(p.y - prev.y, p.z - prev.z);
                    prev = p;
                }
            } else if (w.kind == 2) {
                const double c = 0.15, r = std::sqrt(a * a - c * c);
                want = 2 * M_PI * ((R + r) + (R - r));
            } else {
                /* u (1 - u) v (1 - v) = x / 4h along rays from the top */
                const double k = 0.3 / (4 * h);
                vec3 prev{};
                for (int j = 0; j <= N / 10; j++) {
                    double th = 2 * M_PI * j / (N / 10), lo = 0, hi = 0.5;
                    for (int it = 0; it < 60; it++) {
                        double m = 0.5 * (lo + hi), u = 0.5 + m * std::cos(th), v = 0.5 + m * std::sin(th);
                        (u * (1 - u) * v * (1 - v) > k ? lo : hi) = m;
                    }
                    vec3 p{0, 0.5 + lo * std::cos(th), 0.5 + lo * std::sin(th)};
                    if (j)
                        want += std::hypot(p.y - prev.y, p.z - prev.z);
                    prev = p;
                }
            }
            want *= s;
            EXPECT_NEAR(total_len(), want, want * 1e-3) << w.name << " size " << s;
            ts_close(&t);
        }
}
