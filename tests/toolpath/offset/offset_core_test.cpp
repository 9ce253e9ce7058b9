/*
** offset_core_test.cpp -- the offset generator's joins and walk as tables of
** worked cases, and the offset property on random profiles of lines and
** arcs (convex, star-shaped, slotted, necked, with near-tangent arcs and
** tiny elements) measured with this suite's own distance code and, where
** the polygon clipping library is installed, against its round offset.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "toolpath/o2d.h"
#include "toolpath/ofs.h"

#include "offset_fix.h"

#ifdef QX_HAVE_CLIPPER
#include <clipper.hpp>
#endif

using namespace ofx;

namespace {

constexpr double PI = std::numbers::pi;

struct out_loop {
    std::vector<elem_view> all;
    bool closed;
};

/* Offsets the chain (open when its ends differ) into a fresh grid. */
out_loop offset_of(const std::vector<prof_elem> &pr, double d, uint32_t src_flags, uint32_t word, int mode,
                   double a, double b)
{
    bucket_ctx *src = grid(), *out = grid();
    bucket_loop *L = bucket_begin_loop(src, src_flags, word, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, d);
    bucket_add_point(src, &pr[0].p, 0);
    for (const prof_elem &e : pr) {
        if (e.arc)
            bucket_add_arc(src, &e.a, &e.p, &e.q, 0);
        else
            bucket_add_point(src, &e.q, 0);
    }
    bucket_loop_mark_closed(src);
    bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(o2d_offset_loop(out, nullptr, L, 0, d < 0, mode, a, b), 0);
    out_loop r{elems(out->open_cur), (out->open_cur->flags & BKL_CLOSED) != 0};
    bucket_free(src);
    bucket_free(out);
    return r;
}

bool near(const vec3 &p, double x, double y, double tol = 1e-9) { return std::hypot(p.x - x, p.y - y) <= tol; }

}  // namespace

/* Joins, open chains, turns and no offset. */
TEST(OffsetLoop, JoinsAndSpecialCorners)
{
    /* clockwise square of side 10: left is outside */
    const std::vector<prof_elem> sq = pe_poly({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}});

    /* offset 0: the elements as they are */
    out_loop z = offset_of(sq, 0, 0, 0, 0, -1, 0);
    std::vector<vec3> pts;
    for (const elem_view &e : z.all)
        if (!(e.flags & 0x40))
            pts.push_back(e.q);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_TRUE(near(pts[0], 0, 10) && near(pts[1], 10, 10) && near(pts[2], 10, 0) && near(pts[3], 0, 0));
    for (const elem_view &e : z.all)
        EXPECT_FALSE(e.arc);

    /* corner arcs grown by b: lines moved out by d, arcs of radius d + b
    ** about the corners, joined where the lines end h = sqrt((d+b)^2 - d^2)
    ** along; a chamfer lies d + b from the corner, square to the bisector */
    struct C {
        int n;
        int mode;
        double b;
        int arcs;
        double arc_r, arc_sweep;
        int chamfers;
    };
    const double h = std::sqrt(1.2 * 1.2 - 1);
    const C cases[] = {
        {1, 0, 0, 4, 1, PI / 2, 0},
        {2, 0, 0.2, 4, 1.2, PI / 2 - 2 * std::atan(h), 0},
        {3, 0, 0.5, 0, 0, 0, 0},          /* h beyond the corner: sharp */
        {4, 1, 0.2, 0, 0, 0, 4},
        {5, 1, 0, 0, 0, 0, 4},
    };
    for (const C &c : cases) {
        out_loop o = offset_of(sq, 1, 0, 0, c.mode, -1, c.b);
        int arcs = 0, chamfers = 0;
        for (const elem_view &e : o.all) {
            if (e.flags & 0x40)
                continue;
            if (e.arc) {
                arcs++;
                EXPECT_NEAR(e.a.r, c.arc_r, 1e-9) << c.n;
                EXPECT_NEAR(e.a.sweep, c.arc_sweep, 1e-9) << c.n;
                continue;
            }
            double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y;
            if (std::fabs(dx) > 1e-9 && std::fabs(dy) > 1e-9) {
                chamfers++;
                EXPECT_NEAR(std::fabs(dx), std::fabs(dy), 1e-9) << c.n;
                double best = 1e300;
                for (const vec3 &k : {vec3{0, 0, 0}, vec3{0, 10, 0}, vec3{10, 10, 0}, vec3{10, 0, 0}}) {
                    double L = std::hypot(dx, dy);
                    best = std::min(best, std::fabs((k.x - e.p.x) * dy - (k.y - e.p.y) * dx) / L);
                }
                EXPECT_NEAR(best, 1 + c.b, 1e-9) << c.n;
            } else {
                /* every straight side lies 1 outside the square */
                double w = std::fabs(dx) < 1e-9 ? e.p.x : e.p.y;
                EXPECT_TRUE(std::fabs(w + 1) < 1e-9 || std::fabs(w - 11) < 1e-9) << c.n << " side at " << w;
            }
        }
        EXPECT_EQ(arcs, c.arcs) << c.n;
        EXPECT_EQ(chamfers, c.chamfers) << c.n;
    }

    /* an open chain turning left by 90 degrees, offset to the left: trimmed,
    ** and nothing joins its end back to its start */
    out_loop op = offset_of(pe_poly({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), 1, 0, 0, 0, -1, 0);
    EXPECT_FALSE(op.closed);
    ASSERT_EQ(op.all.size(), 2u);
    EXPECT_TRUE(near(op.all[0].p, 0, 1) && near(op.all[0].q, 9, 1) && near(op.all[1].q, 9, 10));

    /* a U-turn: with the reversal flag a half circle about the turn, without
    ** it the two offsets joined by a marked point */
    const std::vector<prof_elem> u = pe_poly({{0, 0, 0}, {10, 0, 0}, {2, 0, 0}});
    for (uint32_t f : {0u, (uint32_t)O2D_SRC_UTURN}) {
        out_loop o = offset_of(u, 1, f, 0, 0, -1, 0);
        int half = 0, marked = 0;
        for (const elem_view &e : o.all) {
            half += e.arc && std::fabs(e.a.sweep - PI) < 1e-9 && near(e.a.c, 10, 0) && std::fabs(e.a.r - 1) < 1e-9;
            marked += (e.flags & 0x40) != 0;
        }
        EXPECT_EQ(half, f ? 1 : 0) << f;
        EXPECT_EQ(marked, f ? 0 : 1) << f;
        EXPECT_TRUE(near(o.all.back().q, 2, -1)) << f;
    }

    /* nearly straight corners (179 and 178 degrees) of a loop that asks for
    ** plain joins: a marked join point, or a corner arc when a plain join is
    ** not asked for or the corner turns more */
    struct P {
        int n;
        double turn_deg;
        uint32_t word;
        int marked, arcs;
    };
    const P plain[] = {{1, 1, 1, 1, 0}, {2, 1, 0, 0, 1}, {3, 2, 1, 0, 1}};
    for (const P &c : plain) {
        double t = c.turn_deg * PI / 180;
        out_loop o = offset_of(pe_poly({{0, 0, 0}, {10, 0, 0}, {10 + 10 * std::cos(t), -10 * std::sin(t), 0}}), 1, 0,
                               c.word, 0, -1, 0);
        int marked = 0, arcs = 0;
        for (const elem_view &e : o.all) {
            marked += (e.flags & 0x40) != 0;
            arcs += e.arc;
        }
        EXPECT_EQ(marked, c.marked) << c.n;
        EXPECT_EQ(arcs, c.arcs) << c.n;
    }
}

/* The walk: short elements are skipped without a gap, and a last node
** without a successor ends the loop. */
TEST(OffsetElem, WalkSkipsShortElements)
{
    const double e5 = 1e-5;
    /* two quarter arcs joined by a line of 1e-5, then a closing line */
    std::vector<prof_elem> pr = {pe({0, 0, 0}, {1, 1, 0}, -(1 - std::sqrt(0.5))),
                                 pe({1, 1, 0}, {1, 1 + e5, 0}),
                                 pe({1, 1 + e5, 0}, {2, 2 + e5, 0}, 1 - std::sqrt(0.5)),
                                 pe({2, 2 + e5, 0}, {5, 0, 0})};
    bucket_ctx *g = grid();
    bucket_loop *L = make_prof_loop(g, pr, 0.25);
    o2d_elem e;
    std::memset(&e, 0, sizeof e);
    std::vector<o2d_elem> got;
    for (int rc = o2d_first(L, &e, 0); rc == 0; rc = o2d_next(&e, 0.25, 0))
        got.push_back(e);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE((got[0].flags & O2D_FIRST) && (got[1].flags & O2D_ARC));
    EXPECT_TRUE(near(got[1].src_start, 1, 1));
    EXPECT_TRUE(near(got[2].src_start, 2, 2 + e5));
    /* the loop's nodes: one more than its elements, the last without successor */
    int nodes = 0;
    for (bucket_node *n = L->first; n; n = n->next)
        nodes++;
    EXPECT_EQ(nodes, 5);
    bucket_free(g);

    /* a loop whose first element is too short: the first usable element
    ** starts at the loop's first point, not at a stale end */
    std::vector<prof_elem> sh = pe_poly({{3, 2, 0}, {3 + e5, 2, 0}, {8, 2, 0}, {8, 6, 0}, {3, 2, 0}});
    bucket_ctx *g2 = grid();
    bucket_loop *L2 = make_prof_loop(g2, sh, 0.5);
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(o2d_first(L2, &e, 0), 0);
    EXPECT_TRUE(near(e.src_start, 3, 2) && near(e.src_end, 8, 2));
    EXPECT_TRUE(near(e.start, 3, 2.5));
    bucket_free(g2);
}

/* ---- the offset property on random profiles ---- */

namespace {

std::vector<prof_elem> closed_poly(std::vector<vec3> p)
{
    p.push_back(p[0]);
    return pe_poly(p);
}

std::vector<prof_elem> star(std::mt19937 &rng, int n, double rmin, double rmax)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<double> ang;
    for (int i = 0; i < n; i++)
        ang.push_back(U(rng) * 2 * PI);
    std::sort(ang.begin(), ang.end());
    std::vector<vec3> p;
    for (double t : ang) {
        double r = rmin + (rmax - rmin) * U(rng);
        if (p.empty() || std::hypot(r * std::cos(t) - p.back().x, r * std::sin(t) - p.back().y) > 0.05)
            p.push_back({r * std::cos(t), r * std::sin(t), 0});
    }
    return closed_poly(p);
}

/* A bar with slots of random width cut into its top. */
std::vector<prof_elem> comb(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<vec3> p = {{0, 0, 0}, {12, 0, 0}, {12, 5, 0}};
    double x = 11;
    while (x > 2) {
        double w = 0.15 + 0.9 * U(rng), depth = 1 + 3 * U(rng);
        p.push_back({x, 5, 0});
        p.push_back({x, 5 - depth, 0});
        p.push_back({x - w, 5 - depth, 0});
        p.push_back({x - w, 5, 0});
        x -= w + 0.5 + 1.5 * U(rng);
    }
    p.push_back({0, 5, 0});
    return closed_poly(p);
}

/* Two blocks joined by a neck of width w. */
std::vector<prof_elem> neck(double w)
{
    double a = 2 - w / 2, b = 2 + w / 2;
    return closed_poly({{0, 0, 0}, {4, 0, 0}, {4, a, 0}, {6, a, 0}, {6, 0, 0}, {10, 0, 0}, {10, 4, 0}, {6, 4, 0},
                        {6, b, 0}, {4, b, 0}, {4, 4, 0}, {0, 4, 0}});
}

/* Bulges some lines into arcs (some nearly tangent), splits off tiny
** elements; keeps the profile only when it still does not cross itself. */
std::vector<prof_elem> dress(std::mt19937 &rng, const std::vector<prof_elem> &in, double p_arc, bool tiny)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<prof_elem> out;
    for (const prof_elem &e : in) {
        vec3 p = e.p, q = e.q;
        double c = std::hypot(q.x - p.x, q.y - p.y);
        if (tiny && U(rng) < 0.15 && c > 0.01) {
            double t = (U(rng) < 0.5 ? 2e-5 : 1e-3) / c;
            vec3 m = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), 0};
            out.push_back(pe(p, m));
            p = m;
        }
        double h = 0;
        if (U(rng) < p_arc) {
            double f = U(rng) < 0.3 ? 0.01 * U(rng) : 0.35 * U(rng);   /* nearly tangent, or a real bulge */
            h = (U(rng) < 0.5 ? -1 : 1) * f * c / 2;
        }
        out.push_back(pe(p, q, h));
    }
    std::vector<std::vector<elem_view>> one(1);
    for (const prof_elem &e : out)
        one[0].push_back(view_of(e));
    if (count_crossings({flatten(one[0], 1e-4)}) != 0)
        return in;
    return out;
}

double perimeter(const std::vector<elem_view> &v)
{
    double P = 0;
    for (const elem_view &e : v)
        P += e.arc ? e.a.sweep * e.a.r : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
    return P;
}

#ifdef QX_HAVE_CLIPPER
/* The round offset by the clipping library of the profile flattened to
** `chord`; its area and loop count. */
double clipper_area(const std::vector<prof_elem> &pr, double d, double chord, int *loops)
{
    const double S = 1e6;
    std::vector<elem_view> v;
    for (const prof_elem &e : pr)
        v.push_back(view_of(e));
    ClipperLib::Path path;
    for (const vec3 &p : flatten(v, chord))
        path.push_back(ClipperLib::IntPoint((ClipperLib::cInt)std::llround(p.x * S), (ClipperLib::cInt)std::llround(p.y * S)));
    ClipperLib::ClipperOffset co(2.0, chord * S);
    co.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths sol;
    co.Execute(sol, -d * S);
    double A = 0;
    for (const ClipperLib::Path &q : sol)
        A += ClipperLib::Area(q) / (S * S);
    *loops = (int)sol.size();
    return A;
}
#endif

}  // namespace

/* Random counter-clockwise profiles offset inward (d > 0) and outward with
** corner arcs and cleaned with the profile as check geometry: every piece
** closed, at |d| from the profile within the tolerance, crossing neither
** itself nor another, with the profile on its own side; the area against
** the clipping library's round offset. */
TEST(OffsetClean, RandomProfilesKeepTheirDistance)
{
    std::mt19937 rng(25133);
    std::uniform_real_distribution<double> U(0, 1);
    const double tol = 1e-4 + 1e-7;
    const double dists[] = {0.001, 0.05, 0.3, 0.8, 1.6, 3};
    int checked = 0, count_diff = 0;
    for (int k = 0; k < 90; k++) {
        std::vector<prof_elem> base;
        switch (k % 5) {
        case 0: base = star(rng, 3 + (int)(U(rng) * 5), 4, 6); break;      /* near convex */
        case 1: base = star(rng, 6 + (int)(U(rng) * 20), 1.5, 9); break;   /* concave */
        case 2: base = comb(rng); break;
        case 3: base = neck(0.2 + 1.5 * U(rng)); break;
        default: base = star(rng, 5 + (int)(U(rng) * 10), 3, 7); break;
        }
        std::vector<prof_elem> pr = dress(rng, base, k % 5 == 2 ? 0.2 : 0.5, k % 3 == 0);
        std::vector<elem_view> pv;
        for (const prof_elem &e : pr)
            pv.push_back(view_of(e));
        ASSERT_GT(elems_area(pv), 0) << k;
        double d = dists[k % 6] * (k % 2 ? -1 : 1);
        bucket_ctx *src = grid(), *out = grid(), *chk = grid();
        bucket_loop *L = make_prof_loop(src, pr, d);
        make_prof_loop(chk, pr, d, d < 0);
        bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(o2d_offset_loop(out, nullptr, L, 0, d < 0, 0, -1, 0), 0) << k;
        result r = clean_pieces(out, out->open_cur, chk, std::fabs(d));
        bucket_free(src);
        bucket_free(out);
        bucket_free(chk);
        double area = 0, per = 0;
        std::vector<std::vector<vec3>> flat;
        for (size_t i = 0; i < r.pieces.size(); i++) {
            const std::vector<elem_view> &pc = r.pieces[i];
            EXPECT_TRUE(r.closed[i]) << "profile " << k << " piece " << i << " open";
            for (const elem_view &e : pc) {
                double lo = 1e300, hi = 0;
                for (const vec3 &q : samples_by(e, 0.005)) {
                    double m = prof_dist(q, pr);
                    lo = std::min(lo, m);
                    hi = std::max(hi, m);
                }
                ASSERT_GE(lo, std::fabs(d) - tol) << "gouge, profile " << k << " d " << d;
                ASSERT_LE(hi, std::fabs(d) + tol) << "too far, profile " << k << " d " << d;
                /* the profile lies on the side away from the offset */
                double L2 = e.arc ? e.a.sweep * e.a.r : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
                if (L2 > 0.01) {
                    std::vector<vec3> s3 = samples(e, 2);
                    vec3 m = s3[1], t = {s3[2].x - s3[0].x, s3[2].y - s3[0].y, 0};
                    double tl = std::hypot(t.x, t.y), eps = 1e-3 * (d > 0 ? 1 : -1);
                    vec3 n = {-t.y / tl * eps, t.x / tl * eps, 0};
                    EXPECT_GT(prof_dist({m.x + n.x, m.y + n.y, 0}, pr), prof_dist({m.x - n.x, m.y - n.y, 0}, pr))
                        << "piece against the profile's sense, profile " << k;
                }
            }
            area += elems_area(pc);
            per += perimeter(pc);
            flat.push_back(flatten(pc, 1e-5));
        }
        EXPECT_EQ(count_crossings(flat), 0) << "profile " << k << " d " << d;
        if (d < 0 && std::fabs(d) > 0.01) {
            EXPECT_EQ(r.pieces.size(), 1u) << "outward offset in pieces, profile " << k;
        }
#ifdef QX_HAVE_CLIPPER
        int loops = 0;
        double ca = clipper_area(pr, d, 1e-4, &loops);
        if (loops != (int)r.pieces.size()) {
            /* reported, not failed: the library keeps regions the clean-up drops */
            count_diff++;
            std::printf("profile %d d %g: %zu pieces, the clipping library %d loops, areas %.6f and %.6f\n", k, d,
                        r.pieces.size(), loops, area, ca);
        } else {
            /* flattening, the library's arc tolerance and the stream's
            ** tolerance, each at most 1e-4 off along the perimeter */
            EXPECT_NEAR(area, ca, 3e-4 * std::max(per, 1.0) + 1e-6) << "profile " << k << " d " << d;
        }
#endif
        checked++;
    }
    std::printf("%d profiles, %d with differing loop counts\n", checked, count_diff);
    EXPECT_EQ(checked, 90);
}
