/*
** offset_core_test.cpp -- the offset generator's joins and walk as tables of
** worked cases; the clean-up's fixtures where a region was lost, a piece
** gouged or came out open; Esc seen by the callers; and the offset property
** on random profiles of lines and arcs (convex, star-shaped, slotted,
** necked, dumbbells, bars and islands, with near-tangent arcs and tiny
** elements) measured with this suite's own distance code and, where the
** polygon clipping library is installed, against its round offset.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "toolpath/c2d.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/toolinfo.h"

#include "framework/evt.h"
#include "offset_shapes.h"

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

/* A profile whose arcs collapse is written through the queue that keeps
** the last few offset arcs open to be met again: a 12-gon with fillets at
** its corners, of half the offset at the even ones (they collapse) and
** twice it at the odd ones (offset arcs, which the queue counts), side i
** cut into 1 + step i lines so that more points wait between arcs as the
** loop goes on (the queue grows after it has wrapped). Offset inward, the
** lines are those of the 12-gon of the offset sides, in their order round
** it, the collapsed fillets chords and the others arcs of radius d. With
** every fillet collapsing no offset arc is queued, and the loop is written
** as it goes. */
TEST(OffsetLoop, CollapsedFilletsComeOutInOrder)
{
    const int n = 12;
    const double turn = 2 * PI / n;
    for (double odd : {2.0, 0.5}) {
        for (int step : {0, 2, 9}) {
            for (double k : {1e-3, 1.0, 1e3}) {
                SCOPED_TRACE(testing::Message() << "odd fillets " << odd << ", step " << step << ", size " << k);
                const double eps_was = c2d_eps;
                c2d_eps = c2d_eps_for(20 * k, 1e-4 * k);
                const double A = 10 * k, d = 1 * k;
                const double Rv = A / std::cos(turn / 2), side = 2 * A * std::tan(turn / 2);
                auto vertex = [&](int i) { return vec3{Rv * std::cos(i * turn), Rv * std::sin(i * turn), 0}; };
                auto fillet = [&](int i) { return (i % 2 ? odd : 0.5) * d; };
                auto tangent = [&](int i) { return fillet(i) * std::tan(turn / 2); };   /* from the vertex */
                std::vector<prof_elem> pr;
                int want_lines = 0;
                for (int i = 0; i < n; i++) {
                    const int cuts = 1 + step * i;
                    want_lines += cuts;
                    vec3 v0 = vertex(i), v1 = vertex(i + 1), v2 = vertex(i + 2);
                    vec3 u = {(v1.x - v0.x) / side, (v1.y - v0.y) / side, 0};
                    vec3 w = {(v2.x - v1.x) / side, (v2.y - v1.y) / side, 0};
                    const double t0 = tangent(i), t1 = tangent((i + 1) % n);
                    vec3 a = {v0.x + t0 * u.x, v0.y + t0 * u.y, 0}, b = {v1.x - t1 * u.x, v1.y - t1 * u.y, 0};
                    for (int j = 0; j < cuts; j++) {
                        double f0 = (double)j / cuts, f1 = (double)(j + 1) / cuts;
                        pr.push_back(pe({a.x + f0 * (b.x - a.x), a.y + f0 * (b.y - a.y), 0},
                                        {a.x + f1 * (b.x - a.x), a.y + f1 * (b.y - a.y), 0}));
                    }
                    /* the fillet at v1 to the next side, bulging out (to the right) */
                    pr.push_back(pe(b, {v1.x + t1 * w.x, v1.y + t1 * w.y, 0},
                                    -fillet((i + 1) % n) * (1 - std::cos(turn / 2))));
                }
                pr.back().q = pr.front().p;
                out_loop o = offset_of(pr, d, 0, 0, 0, -1, 0);
                /* the side line a point lies on, or -1 */
                auto side_of = [&](const vec3 &p) {
                    for (int i = 0; i < n; i++) {
                        double a = (i + 0.5) * turn;
                        if (std::fabs(p.x * std::cos(a) + p.y * std::sin(a) - (A - d)) <= 1e-9 * k)
                            return i;
                    }
                    return -1;
                };
                int arcs = 0, lines = 0, joins = 0, last_side = 0;
                for (const elem_view &e : o.all) {
                    if (e.arc) {
                        arcs++;
                        EXPECT_NEAR(e.a.r, d, 1e-9 * k);
                        continue;
                    }
                    if (e.flags & 0x40) {
                        joins++;   /* a collapsed fillet's chord, or the join back to the source */
                        continue;
                    }
                    lines++;
                    /* in order: along a side, counter-clockwise, the sides in turn */
                    const int sp = side_of(e.p), sq = side_of(e.q);
                    EXPECT_GE(sp, 0);
                    EXPECT_EQ(sp, sq);
                    EXPECT_GT(e.p.x * e.q.y - e.p.y * e.q.x, 0);
                    EXPECT_TRUE(sp == last_side || sp == (last_side + 1) % n) << sp << " after " << last_side;
                    last_side = sp;
                }
                const int offset_arcs = odd > 1 ? n / 2 : 0;
                EXPECT_EQ(arcs, offset_arcs);
                EXPECT_EQ(lines, want_lines);
                EXPECT_EQ(joins, n - offset_arcs + 1);
                c2d_eps = eps_was;
            }
        }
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

/* ---- profiles ---- */

namespace {

/* A line, or an arc about (cx, cy) of radius r and signed sweep from p to q,
** as written by a record of the profile (full precision). */
prof_elem L(double px, double py, double qx, double qy) { return pe({px, py, 0}, {qx, qy, 0}); }
prof_elem A(double px, double py, double qx, double qy, double cx, double cy, double r, double sw)
{
    prof_elem e{{px, py, 0}, {qx, qy, 0}, true, {}};
    e.a = {{cx, cy, 0}, {0, 0, sw > 0 ? 1.0 : -1.0}, {(px - cx) / r, (py - cy) / r, 0}, std::fabs(sw), r};
    return e;
}

/* Everything wrong with one pass, in one message; empty when sound. The
** pieces keep their distance within `allow` (the stream's chords). */
std::string faults(double d, const pass_result &r, const pass_verdict &v, double allow = 1e-4)
{
    const double tol = allow + 1e-7;
    char buf[400];
    std::string f;
    auto add = [&](bool bad, const char *what) {
        if (bad)
            f += std::string(f.empty() ? "" : ", ") + what;
    };
    add(v.open != 0, "open piece");
    add(v.crossings != 0, "pieces cross");
    add(v.wrong_sense != 0, "piece against the profile's sense");
    add(v.near < std::fabs(d) - tol, "gouge");
    add(v.far > std::fabs(d) + tol, "too far");
    add(v.endless, "clean-up did not end");
    add((v.regions.lost || v.regions.extra) && !v.pinch_within_tol, "regions differ");
    add(v.regions.area_err > 1, "area differs");
    if (f.empty())
        return f;
    std::snprintf(buf, sizeof buf, " (d %.17g: %zu pieces, %d library loops, %d lost, %d extra, near %.3g far %.3g)", d,
                  r.pieces.size(), v.regions.rings, v.regions.lost, v.regions.extra, v.near - std::fabs(d),
                  v.far - std::fabs(d));
    return f + buf;
}

}  // namespace

/* Where the clean-up lost a region, gouged or stopped short, one fixture
** each: the pieces are measured as in the random tests below, and the
** number of pieces is the one the geometry has. */
TEST(OffsetClean, FixturesKeepEveryRegion)
{
    /* two blocks whose neck is narrowed by an arc: pinched in two lobes */
    const double a = 1.675, b = 2.325;
    const shape arc_neck{{{L(0, 0, 4, 0), L(4, 0, 4, a), pe({4, a, 0}, {6, a, 0}, 0.29), L(6, a, 6, 0), L(6, 0, 10, 0),
                           L(10, 0, 10, 4), L(10, 4, 6, 4), L(6, 4, 6, b), L(6, b, 4, b), L(4, b, 4, 4), L(4, 4, 0, 4),
                           L(0, 4, 0, 0)}}};
    /* two lobes joined by a neck of flat arcs, one of a radius near 20,000 */
    const double h = 1.344, x1 = std::sqrt(1.6 * 1.6 - h * h), x2 = std::sqrt(2.3 * 2.3 - h * h);
    const shape flat_neck{{{pe({x1, -h, 0}, {7.05 - x2, -h, 0}, 0.012), arc_at(7.05, 0, 2.3, PI + std::atan2(h, x2), 2 * PI - 2 * std::atan2(h, x2)),
                            pe({7.05 - x2, h, 0}, {x1, h, 0}, 1.2e-4), arc_at(0, 0, 1.6, std::atan2(h, x1), 2 * PI - 2 * std::atan2(h, x1))}}};
    /* a step whose inner corner is followed by a line of 1e-3 and an arc
    ** turning off it by less than a degree: the offset runs back on itself */
    const shape step_tiny{{{L(0, 0, 2, 0), L(2, 0, 3.5, 2), L(3.5, 2, 3.501, 2), pe({3.501, 2, 0}, {9, 2, 0}, 0.017),
                            L(9, 2, 9, 0), L(9, 0, 12, 0), L(12, 0, 12, 8), L(12, 8, 0, 8), L(0, 8, 0, 0)}}};
    /* a loop whose first element is 2e-5 long, offset outward */
    const shape tiny_first{{{
        L(2.3649183749189859, 4.7934375134126883, 2.3648986918808168, 4.7934339668638817),
        L(2.3648986918808168, 4.7934339668638817, -1.0231451988662579, 4.1829660647850107),
        A(-1.0231451988662579, 4.1829660647850107, -4.1258881324052092, 0.69122529551049894, 2743.3208350363889,
          -2437.5514262916859, 3673.3487071975492, 0.0012716217668643931),
        A(-4.1258881324052092, 0.69122529551049894, 5.3403561674446873, -0.23554647607395673, 134.24065949084709,
          1365.1881143580824, 1371.4944628989992, 0.0069351515444011887),
        L(5.3403561674446873, -0.23554647607395673, 5.3403459833074303, -0.23552926319074904),
        A(5.3403459833074303, -0.23552926319074904, 2.3649183749189859, 4.7934375134126883, -13.88189854241649,
          -8.213819972373102, 20.812203325139524, 0.28169161511785568)}}};
    /* a star dressed with arcs and tiny lines; at one corner an arc meets a
    ** line at about a half turn, turning past it, and their offsets leave a
    ** gap there that the corner arc closes */
    const shape half_turn{{{
        L(4.9112851666365724, 0.28757580794929177, 4.470929664856512, 1.4773222586099124),
        L(4.470929664856512, 1.4773222586099124, 1.8941406481385228, 1.7536254307654078),
        L(1.8941406481385228, 1.7536254307654078, 3.3797535847839373, 5.8229352205970404),
        A(3.3797535847839373, 5.8229352205970404, 0.99603518881100006, 6.4487363311418822, -3.2321556957763011,
          -14.509498454485756, 21.380486511910796, 0.11533238064362995),
        L(0.99603518881100006, 6.4487363311418822, 0.70204374155886129, 8.3773744652308757),
        L(0.70204374155886129, 8.3773744652308757, 0.70203478696587573, 8.3773565818513163),
        L(0.70203478696587573, 8.3773565818513163, -0.78650496496763844, 5.4045669289965863),
        A(-0.78650496496763844, 5.4045669289965863, -2.4701219126562086, 2.5986417186021118, -4.5400716650443256,
          5.7487234127530016, 3.7693111648199289, -0.8980069713807205),
        A(-2.4701219126562086, 2.5986417186021118, -3.6218231385513944, 3.090336430288406, -3.5608262345904986,
          1.6385423076738992, 1.4530749453317406, 0.89098716826474034),
        L(-3.6218231385513944, 3.090336430288406, -7.9216702271002868, 3.2794578484576808),
        A(-7.9216702271002868, 3.2794578484576808, -6.6956326263668142, 2.4750479291412359, -27.76853976268356,
          -28.306589831587164, 37.303842140033375, -0.039311374036585182),
        L(-6.6956326263668142, 2.4750479291412359, -3.2941876724810961, 0.85431791706772586),
        L(-3.2941876724810961, 0.85431791706772586, -3.2942074458631589, 0.85431491484158695),
        A(-3.2942074458631589, 0.85431491484158695, -3.7450434182040127, 0.78586372443712926, -3.4693705730020263,
          0.48909875391692065, 0.40504933688332179, 1.1957756550050747),
        L(-3.7450434182040127, 0.78586372443712926, -6.1498126278835041, 0.48305204001692964),
        L(-6.1498126278835041, 0.48305204001692964, -3.2566713334078949, -0.9716967768724164),
        L(-3.2566713334078949, -0.9716967768724164, -3.328093617887653, -2.6637889602736049),
        L(-3.328093617887653, -2.6637889602736049, -3.3530282141815229, -5.8239942145014831),
        L(-3.3530282141815229, -5.8239942145014831, 0.35782216629880625, -3.9365023386269282),
        A(0.35782216629880625, -3.9365023386269282, 3.8523014784211251, -7.9812598434939801, -2.0215713834480886,
          -9.5240971390092266, 6.0731152893582072, -0.91135967974764265),
        A(3.8523014784211251, -7.9812598434939801, 4.5441765818615369, -5.048214777963496, -95.747854749244993,
          17.061516182523061, 102.70020326983173, 0.029344164299726076),
        L(4.5441765818615369, -5.048214777963496, 4.9112851666365724, 0.28757580794929177)}}};
    /* islands whose offsets close the walls' offset: nothing is left; they
    ** lie wholly inside the gouge test's circle about the offset's start */
    const shape shut{{closed_poly({{0, 0, 0}, {11.472896, 0, 0}, {11.472896, 5.982469, 0}, {0, 5.982469, 0}}),
                      closed_poly({{1.769594, 3.019466, 0}, {2.554457, 3.754130, 0}, {3.618193, 3.598554, 0},
                                   {4.159789, 2.669892, 0}, {3.771411, 1.667444, 0}, {2.745515, 1.346074, 0},
                                   {1.854623, 1.947781, 0}}),
                      closed_poly({{9.247884, 1.198974, 0}, {8.188965, 1.207479, 0}, {7.535388, 2.040679, 0},
                                   {7.779312, 3.071157, 0}, {8.737056, 3.522942, 0}, {9.687419, 3.055831, 0},
                                   {9.914760, 2.021568, 0}})}};
    /* the round pocket with a bar across it: one region around the bar, then
    ** two once the gaps at the bar's ends close */
    const shape bar{{circle(5, 5, 4.5, true, 2, 0), closed_poly({{2, 4.6, 0}, {2, 5.4, 0}, {8, 5.4, 0}, {8, 4.6, 0}})}};
    /* a rectangle with a round island given as two half arcs */
    const shape halves{{closed_poly({{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}}), circle(4, 3, 1, false, 2, 0)}};
    /* a plate with a round island as one whole circle and as two halves */
    const shape plate_whole{{closed_poly({{20, 15, 0}, {80, 15, 0}, {80, 45, 0}, {20, 45, 0}}), circle(50, 30, 6, false, 1, 0)}};
    const shape plate_halves{{closed_poly({{20, 15, 0}, {80, 15, 0}, {80, 45, 0}, {20, 45, 0}}), circle(50, 30, 6, false, 2, PI / 2)}};
    const shape big_whole{{closed_poly({{0, 0, 0}, {100, 0, 0}, {100, 60, 0}, {0, 60, 0}}), circle(50, 30, 6, false, 1, PI / 2)}};
    struct C {
        int n;
        const char *what;
        const shape *s;
        double d;
        int pieces;
    };
    const C cases[] = {
        {1, "arc neck pinched", &arc_neck, 0.3, 2},
        {2, "neck of flat arcs", &flat_neck, 1.229, 1},
        {3, "tiny line before a nearly tangent arc", &step_tiny, 0.55, 1},
        {4, "first element of 2e-5", &tiny_first, -0.43134452280506747, 1},
        {5, "arcs at a half turn", &half_turn, 0.40496744400690987, 1},
        {6, "islands shut the walls' offset", &shut, 2.55654, 0},
        {7, "bar, one region around it", &bar, 0.5, 2},
        {8, "bar, gaps just shut", &bar, 0.76, 2},
        {9, "bar, two regions", &bar, 1.1, 2},
        {10, "island of two half arcs, near", &halves, 0.25, 2},
        {11, "island of two half arcs, further", &halves, 0.55, 2},
        {12, "plate, island one whole circle", &plate_whole, 8.243, 2},
        {13, "plate, island one whole circle, ring apart", &plate_whole, 4.063, 2},
        {14, "plate, island two halves", &plate_halves, 8.243, 2},
        {15, "large plate, island one whole circle", &big_whole, 8.243, 2},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        ASSERT_TRUE(well_formed(*c.s));
        pass_result r = offset_pass(*c.s, c.d);
        pass_verdict v = check_pass(*c.s, c.d, r);
        EXPECT_EQ(faults(c.d, r, v), "");
        EXPECT_EQ((int)r.pieces.size(), c.pieces);
    }
}

/* Esc: the generator and the clean-up end at the poll that sees it, and say
** so; a finished run says it was not stopped. Esc stays pending, and the
** events queued before it are taken one per poll. */
TEST(OffsetClean, EscIsSeenByTheCaller)
{
    const shape sq{{closed_poly({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})}};
    struct C {
        int n;
        int polls_before;   /* events ahead of the Esc; -1 none at all */
        bool gen_stopped, clean_stopped;
    };
    const C cases[] = {{1, -1, false, false}, {2, 0, true, true}, {3, 2, true, true}};
    for (const C &c : cases) {
        SCOPED_TRACE(c.n);
        qreset();
        auto queue_esc = [&] {
            event mv = {EVT_MOUSE_MOVE, {0, 0, 0, 0, 0, 0}};
            for (int i = 0; i < c.polls_before; i++)
                qenter(&mv);
            event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
            if (c.polls_before >= 0)
                qenter(&esc);
        };
        bucket_ctx *src = grid(), *out = grid();
        /* outward: four sides and four corner arcs */
        bucket_loop *S = make_prof_loop(src, sq.loops[0], -1);
        bucket_loop *R = bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        queue_esc();
        ASSERT_EQ(o2d_offset_loop(out, nullptr, S, 0, 1, 0, -1, 0), 0);
        EXPECT_EQ(o2d_stopped() != 0, c.gen_stopped);
        int n = (int)elems(R).size();
        if (c.gen_stopped) {
            EXPECT_LT(n, 8);
        } else {
            EXPECT_EQ(n, 9);   /* and the join back to the profile */
        }
        qreset();
        /* the clean-up of the whole raw loop, stopped the same way */
        bucket_ctx *full = grid();
        bucket_loop *F = bucket_begin_loop(full, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        bucket_loop *S2 = make_prof_loop(src, sq.loops[0], -1);
        ASSERT_EQ(o2d_offset_loop(full, nullptr, S2, 0, 1, 0, -1, 0), 0);
        EXPECT_EQ(o2d_stopped(), 0);
        queue_esc();
        result cr = clean_pieces(full, F, nullptr, 0);
        EXPECT_EQ(ofs_stopped() != 0, c.clean_stopped);
        if (!c.clean_stopped) {
            ASSERT_EQ(cr.pieces.size(), 1u);
            EXPECT_TRUE(cr.closed[0]);
        }
        qreset();
        bucket_free(src);
        bucket_free(out);
        bucket_free(full);
    }
}

/* ---- the offset property on random profiles ---- */

/* Random counter-clockwise profiles offset inward (d > 0) and outward with
** corner arcs and cleaned with the profile as check geometry, at six fixed
** distances and at one drawn up to 3: every piece closed, at |d| from the
** profile within the tolerance, crossing neither itself nor another, with
** the profile on its own side; region by region the clipping library's
** round offset, with its loop count unless a pinch lies within the
** tolerances (see offset_check.h). */
TEST(OffsetClean, RandomProfilesKeepTheirDistance)
{
    std::mt19937 rng(25133);
    std::uniform_real_distribution<double> U(0, 1);
    const double dists[] = {0.001, 0.05, 0.3, 0.8, 1.6, 3};
    int checked = 0, pinched = 0;
    for (int k = 0; k < 90; k++) {
        std::vector<prof_elem> base;
        switch (k % 5) {
        case 0: base = star(rng, 3 + (int)(U(rng) * 5), 4, 6); break;      /* near convex */
        case 1: base = star(rng, 6 + (int)(U(rng) * 20), 1.5, 9); break;   /* concave */
        case 2: base = comb(rng); break;
        case 3: base = neck(0.2 + 1.5 * U(rng)); break;
        default: base = star(rng, 5 + (int)(U(rng) * 10), 3, 7); break;
        }
        shape s{{dress(rng, base, k % 5 == 2 ? 0.2 : 0.5, k % 3 == 0)}};
        ASSERT_TRUE(well_formed(s)) << k;
        double d_any = (2 * U(rng) - 1) * 3;
        for (double d : {dists[k % 6] * (k % 2 ? -1 : 1), d_any}) {
            SCOPED_TRACE("profile " + std::to_string(k) + " d " + std::to_string(d));
            pass_result r = offset_pass(s, d);
            pass_verdict v = check_pass(s, d, r);
            EXPECT_EQ(faults(d, r, v), "");
            /* outward, one piece runs the profile's way; any other is a hole */
            if (d < 0) {
                int outer = 0;
                for (const auto &pc : r.pieces)
                    outer += elems_area(pc) > 0;
                EXPECT_EQ(outer, 1);
            }
            pinched += v.pinch_within_tol;
            checked++;
        }
    }
    std::printf("%d passes, %d with a pinch within the tolerances\n", checked, pinched);
    EXPECT_EQ(checked, 180);
}

/* Necks (with bulging sides), dumbbells, round pockets with a bar and
** rectangles with islands, each offset to about where its narrowest gap
** pinches (0.6 to 1.5 times half of it, a quarter of them outward): the
** regions that part or close there are where the clean-up lost lobes. */
TEST(OffsetClean, RandomNecksBarsAndIslandsKeepEveryRegion)
{
    int checked = 0, pinched = 0;
    for (unsigned seed = 1; seed <= 240; seed++) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> U(0, 1);
        double w = 1;
        shape s;
        switch (seed % 4) {
        case 0: s = necks(rng, &w); break;
        case 1: s = dumbbell(rng, &w); break;
        case 2: s = ring_bar(rng, &w); break;
        default: s = rect_islands(rng, &w); break;
        }
        double d = w / 2 * (0.6 + 0.9 * U(rng));
        if (U(rng) < 0.25)
            d = -d;
        if (!well_formed(s))
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(seed % 4));
        pass_result r = offset_pass(s, d);
        pass_verdict v = check_pass(s, d, r);
        EXPECT_EQ(faults(d, r, v), "");
        pinched += v.pinch_within_tol;
        checked++;
    }
    std::printf("%d passes, %d with a pinch within the tolerances\n", checked, pinched);
    EXPECT_GT(checked, 200);
}

/* Raw loops as the turning passes hand them over, cleaned without check
** geometry: two flats along one line that overlap hold a small loop turned
** inside out between them, and the walk goes on along the second flat; an
** element's kind bit (does not cut) reaches the writer with the element,
** arcs as well as lines. */
TEST(OffsetClean, OverlappingFlatsAndKinds)
{
    constexpr uint32_t NO_CUT = 0x40000;
    struct el {
        double x, y;          /* the end */
        bool arc;
        double cx, cy, sw;    /* the arc's centre and signed sweep */
        uint32_t kind;
    };
    struct C {
        int n;
        const char *what;
        uint32_t options;
        vec3 start;
        std::vector<el> e;
        double area;          /* of the one closed piece */
        double ymin;          /* lowest point on it */
    };
    const C cases[] = {
        {1, "flats overlapping over 2", 0, {0, 0, 0},
         {{6, 0, false, 0, 0, 0, 0}, {6, -2, false, 0, 0, 0, 0}, {4, -2, false, 0, 0, 0, 0}, {4, 0, false, 0, 0, 0, 0},
          {10, 0, false, 0, 0, 0, 0}, {10, 5, false, 0, 0, 0, NO_CUT}, {0, 5, false, 0, 0, 0, NO_CUT},
          {0, 0, false, 0, 0, 0, NO_CUT}},
         50, 0},
        {2, "flats overlapping over 2, turning options", OFS_TURNING, {0, 0, 0},
         {{6, 0, false, 0, 0, 0, 0}, {6, -2, false, 0, 0, 0, 0}, {4, -2, false, 0, 0, 0, 0}, {4, 0, false, 0, 0, 0, 0},
          {10, 0, false, 0, 0, 0, 0}, {10, 5, false, 0, 0, 0, NO_CUT}, {0, 5, false, 0, 0, 0, NO_CUT},
          {0, 0, false, 0, 0, 0, NO_CUT}},
         50, 0},
        {3, "a half circle that does not cut", 0, {0, 0, 0},
         {{10, 0, false, 0, 0, 0, 0}, {0, 0, true, 5, 0, PI, NO_CUT}},
         PI * 25 / 2, 0},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        bucket_ctx *raw = grid();
        bucket_loop *R = bucket_begin_loop(raw, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        bucket_add_point(raw, &c.start, c.e[0].kind);
        vec3 at = c.start;
        std::vector<uint32_t> kinds;
        for (const el &e : c.e) {
            vec3 q = {e.x, e.y, 0};
            if (e.arc) {
                double r = std::hypot(at.x - e.cx, at.y - e.cy);
                arc_rec a = {{e.cx, e.cy, 0}, {0, 0, e.sw > 0 ? 1.0 : -1.0}, {(at.x - e.cx) / r, (at.y - e.cy) / r, 0},
                             std::fabs(e.sw), r};
                bucket_add_arc(raw, &a, &at, &q, e.kind);
            } else {
                bucket_add_point(raw, &q, e.kind);
            }
            at = q;
        }
        bucket_loop_mark_closed(raw);
        /* a node's kind is what the element from it carries */
        size_t k = 0;
        for (bucket_node *n = R->first; n && n->next; n = n->next, k++)
            n->flags = (n->flags & ~NO_CUT) | c.e[k].kind;
        /* the clean-up reads the side the generator last ran on; these
        ** loops run counter-clockwise with their offset to the left */
        o2d_side = 0;
        result r = clean_pieces(raw, R, nullptr, 0, c.options);
        ASSERT_EQ(r.pieces.size(), 1u);
        EXPECT_TRUE(r.closed[0]);
        std::vector<vec3> flat = flatten(r.pieces[0], 1e-6);
        EXPECT_NEAR(poly_area(flat), c.area, 1e-4);
        double ymin = 1e300;
        for (const vec3 &p : flat)
            ymin = std::min(ymin, p.y);
        EXPECT_NEAR(ymin, c.ymin, 1e-9);
        /* every element keeps the kind of the raw element it lies on: here
        ** those above the bottom do not cut */
        for (const elem_view &e : r.pieces[0]) {
            vec3 m = samples(e, 2)[1];
            EXPECT_EQ((e.flags & NO_CUT) != 0, m.y > 1e-9) << "element at " << m.x << "," << m.y;
        }
        bucket_free(raw);
    }
}

/* ---- scale ---- */

namespace {

/* Elements (of a profile or of a piece) scaled about the origin by k. */
template <class E> void scale_elems(std::vector<E> *v, double k)
{
    for (E &e : *v) {
        for (vec3 *p : {&e.p, &e.q, &e.a.c})
            *p = {p->x * k, p->y * k, p->z * k};
        e.a.r *= k;
    }
}

shape scaled(shape s, double k)
{
    for (auto &L : s.loops)
        scale_elems(&L, k);
    return s;
}

pass_result scaled(pass_result r, double k)
{
    for (auto &pc : r.pieces)
        scale_elems(&pc, k);
    return r;
}

std::vector<double> perimeters(const pass_result &r)
{
    std::vector<double> v;
    for (const auto &pc : r.pieces)
        v.push_back(loop_perimeter(pc));
    std::sort(v.begin(), v.end());
    return v;
}

/* The families of fixtures the scale tests draw, from one seed. */
struct scale_families {
    std::mt19937 rng{4711};
    double w = 1;
    const shape square{{closed_poly({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})}};
    const shape stars{{star(rng, 9, 1.5, 9)}};
    const shape combs{{comb(rng)}};
    const shape dressed{{dress(rng, star(rng, 8, 3, 7), 0.6, true)}};
    const shape necked = necks(rng, &w);
    const shape bells = dumbbell(rng, &w);
    const shape bar{{circle(5, 5, 4.5, true, 2, 0), closed_poly({{2, 4.6, 0}, {2, 5.4, 0}, {8, 5.4, 0}, {8, 4.6, 0}})}};
    const shape islands{{closed_poly({{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}}), circle(3, 3, 1, false, 2, 0),
                         closed_poly({{6, 2, 0}, {6, 4, 0}, {8, 4, 0}, {8, 2, 0}})}};
    const shape round{{circle(5, 5, 4.5, true, 4, 0.3)}};
    const shape slot{{{pe({1, 0, 0}, {9, 0, 0}), arc_at(9, 2, 2, -PI / 2, PI), pe({9, 4, 0}, {1, 4, 0}),
                       arc_at(1, 2, 2, PI / 2, PI)}}};
};

}  // namespace

/* Each family of fixtures (convex, stars, slotted combs, necks, dumbbells,
** round pockets with a bar, rectangles with islands, near-tangent arcs and
** tiny elements) offset at sizes 1e-3, 1 and 1e3 with the tolerance scaled
** alike: read back at size 1, the pieces keep their distance and every
** region, and are the pieces of size 1. A convex square offset inward by
** 1e-3 and 1e-4 keeps its pass. */
TEST(OffsetClean, EveryScaleGivesTheSamePieces)
{
    const scale_families fam;
    const shape &square = fam.square, &stars = fam.stars, &combs = fam.combs, &dressed = fam.dressed,
                &necked = fam.necked, &bells = fam.bells, &bar = fam.bar, &islands = fam.islands,
                &round = fam.round, &slot = fam.slot;
    struct C {
        const char *what;
        const shape *s;
        double d;
        int pieces;   /* -1: as many as the library's regions */
    };
    const C cases[] = {
        {"convex, inward 1", &square, 1, 1},
        {"convex, inward 1e-3", &square, 1e-3, 1},
        {"convex, inward 1e-4", &square, 1e-4, 1},
        {"convex, outward 0.5", &square, -0.5, 1},
        {"star", &stars, 0.4, -1},
        {"comb", &combs, 0.3, -1},
        {"tiny elements and near-tangent arcs", &dressed, 0.35, -1},
        {"tiny elements, outward", &dressed, -0.2, -1},
        {"necks", &necked, 0.45, -1},
        {"dumbbell", &bells, 0.5, -1},
        {"bar, one region around it", &bar, 0.5, 2},
        {"bar, two regions", &bar, 1.1, 2},
        {"rectangle with islands", &islands, 0.6, -1},
        /* passes a thousandth and a ten-thousandth of the size off */
        {"convex, outward 1e-2", &square, -1e-2, 1},
        {"convex, outward 1e-3", &square, -1e-3, 1},
        {"tangent arcs, inward 1e-2", &round, 1e-2, 1},
        {"tangent arcs, outward 1e-2", &round, -1e-2, 1},
        {"tangent arcs, outward 1e-3", &round, -1e-3, 1},
        {"slot, inward 1e-2", &slot, 1e-2, 1},
        {"slot, outward 1e-2", &slot, -1e-2, 1},
        {"slot, outward 1e-3", &slot, -1e-3, 1},
        {"star, inward 1e-2", &stars, 1e-2, 1},
        {"star, outward 1e-2", &stars, -1e-2, 1},
        {"star, outward 1e-3", &stars, -1e-3, 1},
        {"tiny elements, inward 1e-2", &dressed, 1e-2, 1},
        {"tiny elements, outward 1e-2", &dressed, -1e-2, 1},
        {"tiny elements, outward 1e-3", &dressed, -1e-3, 1},
    };
    for (const C &c : cases) {
        ASSERT_TRUE(well_formed(*c.s)) << c.what;
        std::vector<double> base;
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(k));
            pass_result r = scaled(offset_pass(scaled(*c.s, k), c.d * k, 0, k), 1 / k);
            pass_verdict v = check_pass(*c.s, c.d, r);
            EXPECT_EQ(faults(c.d, r, v), "");
            if (c.pieces >= 0) {
                EXPECT_EQ((int)r.pieces.size(), c.pieces);
            }
            std::vector<double> per = perimeters(r);
            if (k == 1.0) {
                base = per;
                continue;
            }
            ASSERT_EQ(per.size(), base.size());
            for (size_t i = 0; i < per.size(); i++)
                EXPECT_NEAR(per[i], base[i], 1e-6 * base[i]) << "piece " << i;
        }
    }
}

/* A wavy profile of n elements about (cx, cy), every other one an arc
** bulging by a twentieth of its chord; clockwise for an island. */
std::vector<prof_elem> pin_wavy(int n, double cx, double cy, double R, double amp, int waves, bool cw)
{
    std::vector<vec3> p;
    for (int i = 0; i <= n; i++) {
        double t = 2 * PI * (i % n) / n * (cw ? -1 : 1), r = R + amp * std::sin(waves * t);
        p.push_back({cx + r * std::cos(t), cy + r * std::sin(t), 0});
    }
    std::vector<prof_elem> v;
    for (int i = 0; i < n; i++) {
        double c = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        v.push_back(pe(p[i], p[i + 1], i % 2 ? 0.05 * c * (cw ? -1 : 1) : 0));
    }
    return v;
}

/* The walk's searches take their candidates from the grid or, once the
** walks split often, from the table of where the raw elements meet and
** the crossings it found: both must give the same pieces to rounding, the
** table's candidates holding every one that decides a crossing. Fixtures
** of every family, a whole circle and wavy loops whose wide offsets cross
** themselves hundreds of times, at sizes 1e-3, 1 and 1e3; the table from
** the first search and as the walk takes it up by itself. */
/* The cells a node is entered in, in order. */
static std::vector<bucket_cell *> cells_of(const bucket_node *n)
{
    std::vector<bucket_cell *> out;
    for (const bucket_refs *r = n->refs; r; r = r->next)
        for (bucket_cell *c : r->c)
            if (c)
                out.push_back(c);
    std::sort(out.begin(), out.end());
    return out;
}

/* Every element of the grid is in the cells entering it again gives. */
static void expect_cells_true(bucket_ctx *g)
{
    long bad = 0, seen = 0;
    for (bucket_loop *L = g->first; L; L = L->next)
        for (bucket_node *n = L->first; n && n->next; n = n->next) {
            if (n->flags & BKN_NOT_ENTERED)
                continue;
            std::vector<bucket_cell *> had = cells_of(n);
            bucket_node_reinsert(g, n);
            bad += had != cells_of(n);
            seen++;
        }
    EXPECT_GT(seen, 0);
    EXPECT_EQ(bad, 0);
}

/* A wavy profile of 400 elements, with a 3 by 3 grid of wavy islands or
** without: the crossing table's and the held pieces' fixture. */
static shape wavy_plate(bool islands)
{
    shape s{{pin_wavy(400, 0, 0, 10, 1, 12, false)}};
    for (int i = 0; islands && i < 3; i++)
        for (int j = 0; j < 3; j++)
            s.loops.push_back(pin_wavy(10, -4 + 4 * i, -4 + 4 * j, 0.8, 0.1, 3, true));
    return s;
}

TEST(OffsetClean, CrossingTableGivesTheGridsPieces)
{
    const scale_families fam;
    const shape wavy_alone = wavy_plate(false), wavy_islands = wavy_plate(true);
    const shape plate_whole{{closed_poly({{20, 15, 0}, {80, 15, 0}, {80, 45, 0}, {20, 45, 0}}), circle(50, 30, 6, false, 1, 0)}};
    struct C {
        int n;
        const shape *s;
        double d;
    };
    const C cases[] = {
        {1, &fam.stars, 0.4},     {2, &fam.combs, 0.3},      {3, &fam.dressed, 0.35}, {4, &fam.dressed, -0.2},
        {5, &fam.necked, 0.45},   {6, &fam.bells, 0.5},      {7, &fam.bar, 1.1},      {8, &fam.islands, 0.6},
        {9, &plate_whole, 8.243}, {10, &wavy_alone, 0.5},    {11, &wavy_alone, -0.5}, {12, &wavy_alone, 2},
        {13, &wavy_islands, 0.5}, {14, &wavy_islands, -0.5}, {15, &wavy_islands, 2},
    };
    const long was = ofs_table_splits;
    for (const C &c : cases) {
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE("case " + std::to_string(c.n) + ", size " + std::to_string(k));
            const shape s = scaled(*c.s, k);
            ofs_table_splits = -1;
            const pass_result grid_only = offset_pass(s, c.d * k, 0, k);
            ASSERT_FALSE(grid_only.pieces.empty());
            /* The table's crossings are its elements' own, found once, where
            ** the grid's are found again for every piece: the two differ in
            ** rounding only, far below the core's length (the same pieces,
            ** their ends within a millionth of it: rounding moves them by
            ** about a hundredth of that). */
            const double eps = c2d_eps_for(shape_size(s), 1e-4 * k);
            for (long from : {0L, was}) {
                ofs_table_splits = from;
                /* the splits made while the table is in use keep out of
                ** the grid until the clean-up ends: then every piece is in
                ** the cells it runs through, as entered afresh */
                const pass_result r = offset_pass(s, c.d * k, 0, k, expect_cells_true);
                EXPECT_EQ(pieces_apart(r, grid_only, 1e-6 * eps), "") << "table from " << from;
            }
        }
    }
    ofs_table_splits = was;
}

/* Every cell's entries in order (-1 an empty slot), by the nodes' serials. */
static std::vector<std::vector<long>> cell_entries(const bucket_ctx *g)
{
    std::vector<std::vector<long>> out;
    for (uint32_t k = 0; g->tab && k <= g->tab_mask; k++)
        for (const bucket_cell *c = g->tab[k]; c; c = c->next) {
            std::vector<long> e = {c->ix, c->iy};
            for (const bucket_node *n : c->e)
                e.push_back(n ? (long)n->serial : -1);
            for (const bucket_ovf *o = c->ovf; o; o = o->next)
                for (const bucket_node *n : o->e)
                    e.push_back(n ? (long)n->serial : -1);
            out.push_back(std::move(e));
        }
    std::sort(out.begin(), out.end());
    return out;
}

static std::vector<std::vector<long>> held_cells;
static void keep_cells(bucket_ctx *g) { held_cells = cell_entries(g); }
/* a gouge test over the raw grid, asking nothing: its pieces are entered */
static void enter_held(bucket_ctx *g)
{
    const vec3 p = {0, 0, 0};
    ofs_gouge_test(g, &p, 0);
}

/* The pieces a clean-up splits while the table is in use wait to be entered
** into the grid's cells until the grid is asked or the session ends, also
** where a later clean-up splits them again: the cells must come out entry
** for entry as where each clean-up's pieces are entered as it returns. */
TEST(OffsetClean, HeldPiecesEnterTheCellsAsOnReturn)
{
    const scale_families fam;
    const shape wavy_alone = wavy_plate(false), wavy_islands = wavy_plate(true);
    struct C {
        int n;
        const shape *s;
        double d;
    };
    const C cases[] = {
        {1, &fam.stars, 0.4},  {2, &fam.dressed, -0.2},  {3, &fam.islands, 0.6},     {4, &wavy_alone, -0.5},
        {5, &wavy_alone, 2},   {6, &wavy_islands, -0.5}, {7, &wavy_islands, 0.5},
    };
    const long was = ofs_table_splits;
    ofs_table_splits = 0;
    for (const C &c : cases) {
        for (double k : {1.0, 1e-3, 1e3}) {
            SCOPED_TRACE("case " + std::to_string(c.n) + ", size " + std::to_string(k));
            const shape s = scaled(*c.s, k);
            const pass_result r_return = offset_pass(s, c.d * k, 0, k, keep_cells, enter_held);
            const std::vector<std::vector<long>> on_return = held_cells;
            const pass_result r_held = offset_pass(s, c.d * k, 0, k, keep_cells);
            ASSERT_FALSE(on_return.empty());
            EXPECT_EQ(r_held.pieces.size(), r_return.pieces.size());
            EXPECT_TRUE(held_cells == on_return);
        }
    }
    ofs_table_splits = was;
}

/* The gouge test inside a clean-up session reads the check geometry through
** a tree of boxes; outside one, through the grid's disc query. Both must
** answer alike for every point: a lattice over the fixtures (inside, on and
** beyond the offset's reach) and the points at the offset straight out
** from every corner, where two elements of a loop lie exactly as near. At
** three sizes, for a narrow and a wide offset (the disc many cells across). */
TEST(OffsetClean, GougeTestAnswersAlikeThroughTheTreeAndTheDisc)
{
    std::mt19937 rng(90210);
    const shape stars{{star(rng, 9, 1.5, 9)}};
    const shape combs{{comb(rng)}};
    const shape dressed{{dress(rng, star(rng, 8, 3, 7), 0.6, true)}};
    const shape bar{{circle(5, 5, 4.5, true, 2, 0), closed_poly({{2, 4.6, 0}, {2, 5.4, 0}, {8, 5.4, 0}, {8, 4.6, 0}})}};
    const shape islands{{closed_poly({{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}}), circle(3, 3, 1, false, 2, 0),
                         closed_poly({{6, 2, 0}, {6, 4, 0}, {8, 4, 0}, {8, 2, 0}})}};
    const shape *fixtures[] = {&stars, &combs, &dressed, &bar, &islands};
    const double eps_was = c2d_eps;
    for (double k : {1e-3, 1.0, 1e3}) {
        c2d_eps = 2e-5 * k;
        for (const shape *s0 : fixtures) {
            shape s = scaled(*s0, k);
            for (double d : {0.3 * k, 2.5 * k}) {
                SCOPED_TRACE("size " + std::to_string(k) + " offset " + std::to_string(d));
                bucket_ctx *chk = grid(0.05 * k, 1e-8 * k);
                for (const auto &L : s.loops)
                    make_prof_loop(chk, L, d, 0);
                std::vector<vec3> pts;
                double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
                for (const auto &L : s.loops)
                    for (const prof_elem &e : L) {
                        lo[0] = std::min(lo[0], e.p.x), hi[0] = std::max(hi[0], e.p.x);
                        lo[1] = std::min(lo[1], e.p.y), hi[1] = std::max(hi[1], e.p.y);
                    }
                for (int i = 0; i <= 20; i++)
                    for (int j = 0; j <= 20; j++)
                        pts.push_back({lo[0] - d + (hi[0] - lo[0] + 2 * d) * i / 20,
                                       lo[1] - d + (hi[1] - lo[1] + 2 * d) * j / 20, 0});
                for (const auto &L : s.loops)
                    for (size_t i = 0; i < L.size(); i++) {
                        const prof_elem &a = L[i], &b = L[(i + 1) % L.size()];
                        if (a.arc || b.arc)
                            continue;
                        /* the corner's outer and inner normals, at the offset */
                        double ux = a.q.x - a.p.x, uy = a.q.y - a.p.y, vx = b.q.x - b.p.x, vy = b.q.y - b.p.y;
                        double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
                        double nx = -uy / lu - vy / lv, ny = ux / lu + vx / lv, ln = std::hypot(nx, ny);
                        if (ln < 1e-9)
                            continue;
                        for (double sg : {1.0, -1.0})
                            pts.push_back({a.q.x + sg * d * nx / ln, a.q.y + sg * d * ny / ln, 0});
                    }
                std::vector<int> disc, tree;
                for (const vec3 &p : pts)
                    disc.push_back(ofs_gouge_test(chk, &p, d));
                ofs_clean_begin();
                for (const vec3 &p : pts)
                    tree.push_back(ofs_gouge_test(chk, &p, d));
                ofs_clean_end(1);
                size_t differ = 0, ones = 0;
                for (size_t i = 0; i < pts.size(); i++) {
                    differ += disc[i] != tree[i];
                    ones += disc[i] == 1;
                }
                EXPECT_EQ(differ, 0u) << "of " << pts.size() << " points";
                EXPECT_GT(ones, 0u);
                EXPECT_LT(ones, pts.size());
                bucket_free(chk);
            }
        }
    }
    c2d_eps = eps_was;
}

/* ---- the pieces pinned ---- */

namespace {

/* FNV-1a over the bits of every piece's elements, in the order made. */
struct pin_hash {
    uint64_t h = 1469598103934665603ull;
    void add(const void *p, size_t n)
    {
        const unsigned char *b = (const unsigned char *)p;
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(double v) { add(&v, sizeof v); }
    void add(const vec3 &v)
    {
        add(v.x), add(v.y), add(v.z);
    }
};

uint64_t pin_of(const pass_result &r)
{
    pin_hash ph;
    for (size_t i = 0; i < r.pieces.size(); i++) {
        unsigned char c = r.closed[i];
        ph.add(&c, 1);
        for (const elem_view &e : r.pieces[i]) {
            unsigned char a = e.arc;
            ph.add(&a, 1);
            ph.add(e.p), ph.add(e.q);
            if (e.arc) {
                ph.add(e.a.c), ph.add(e.a.n), ph.add(e.a.s);
                ph.add(e.a.sweep), ph.add(e.a.r);
            }
        }
    }
    return ph.h;
}


}  // namespace

/* Every family of fixtures and a wavy profile of lines and arcs with and
** without islands, offset in and out at sizes 1e-3, 1 and 1e3: the bits of
** the pieces are those recorded, so that work on the core's speed leaves
** what it computes as it was. A change that moves them must say why the
** new pieces are better and record them anew. */
TEST(OffsetClean, PiecesStayAsRecorded)
{
    const scale_families fam;
    const shape &square = fam.square, &stars = fam.stars, &combs = fam.combs, &dressed = fam.dressed,
                &necked = fam.necked, &bells = fam.bells, &bar = fam.bar, &islands = fam.islands;
    shape wavy{{pin_wavy(600, 0, 0, 5, 0.3, 12, false)}};
    shape wavy_isl = wavy;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            wavy_isl.loops.push_back(pin_wavy(10, -2.4 + 2.4 * i, -2.4 + 2.4 * j, 0.6, 0.1, 3, true));
    struct C {
        const char *what;
        const shape *s;
        double d;
        uint64_t pin[3];   /* at sizes 1e-3, 1, 1e3 */
    };
    const C cases[] = {
        {"convex, inward 1", &square, 1, {0x52fbf7d60282e3c2ull, 0x2c03aa3c996c663aull, 0x82fa523cef1b9476ull}},
        {"convex, inward 1e-4", &square, 1e-4, {0xa1b20dfcdfb0060aull, 0xb15c6482b9bb6226ull, 0x87c35f7c94df7316ull}},
        {"convex, outward 0.5", &square, -0.5, {0xede07466a19996eaull, 0xc3f8646497a974dbull, 0xfd4e02564cc75f01ull}},
        {"star", &stars, 0.4, {0x92477112f5a19f32ull, 0x5f93e52cb68a3802ull, 0x00c2fe4143bfca31ull}},
        {"comb", &combs, 0.3, {0xa516ec409aaa4e26ull, 0x81a65d8082dfd9d1ull, 0x0af4be002a8c20b2ull}},
        /* size 1e-3 moved: the stream moved the last arc onto the end of a
        ** hair-long line (any gap under a fixed 2e-5, twenty times the
        ** tolerance at this size), and the arc then missed the loop's start
        ** by that gap; it now keeps its place, as at the other sizes */
        /* sizes 1e-3 and 1e3 moved when elements under 2 eps were left out
        ** of the offset: a line of 2e-5, eps at this tolerance, was left
        ** out at size 1 only, where it rounds below eps; now at every size */
        {"tiny elements and near-tangent arcs", &dressed, 0.35, {0x3d285ebdc2fa85edull, 0x4d1e534ca69458c2ull, 0x1ef2e25d7d9be41full}},
        {"tiny elements, outward", &dressed, -0.2, {0xd36a79c35a66baeeull, 0x01d9ea6a48504ee2ull, 0x7f0539d49195187bull}},
        {"necks", &necked, 0.45, {0xde70e769fe6ac6dcull, 0x0363c1a6f19245b7ull, 0x92603c99591ec3efull}},
        {"dumbbell", &bells, 0.5, {0x5422d1b71c03982cull, 0x49f2a816c9b51367ull, 0xad4fcc2d73b85793ull}},
        /* sizes 1e-3 and 1e3 moved in rounding when a skipping walk stopped
        ** splitting at crossings into pieces already skipped: the same two
        ** pieces, ends within 1e-15 of the part's size of the old */
        {"bar", &bar, 1.1, {0xd71ba1fbc7308caeull, 0x86084a4ec1982858ull, 0x9ec1cff48e8c5de9ull}},
        {"rectangle with islands", &islands, 0.6, {0xe4c3662384af6ecfull, 0x4844dad7dd97d43full, 0x8cdd9686a2cfc021ull}},
        {"wavy, inward", &wavy, 0.15, {0xf288771c2c40fa07ull, 0x66c123db5f6a68ecull, 0xa5d1fb3cab26ffdaull}},
        {"wavy, outward", &wavy, -0.15, {0x6bdc475b9ef6fbedull, 0x4aa29d03b8af853bull, 0x558099d935181b10ull}},
        {"wavy, inward past the waves", &wavy, 0.6, {0x6661c90b44cf3688ull, 0x85f253d796c420b3ull, 0x85d5f9b6cac70e3aull}},
        {"wavy with islands", &wavy_isl, 0.15, {0x39fe0ae54011661full, 0x0d22b4238552ae19ull, 0x4ae675604d58e22cull}},
        {"wavy with islands, wide", &wavy_isl, 0.6, {0xf79b406e92b7e0baull, 0x27999476ed5f421eull, 0x78d754eb41fb31b3ull}},
    };
    const double sizes[] = {1e-3, 1, 1e3};
    for (const C &c : cases)
        for (int k = 0; k < 3; k++) {
            pass_result r = offset_pass(scaled(*c.s, sizes[k]), c.d * sizes[k], 0, sizes[k]);
            char got[32];
            std::snprintf(got, sizeof got, "0x%016llxull", (unsigned long long)pin_of(r));
            EXPECT_EQ(pin_of(r), c.pin[k]) << c.what << ", size " << sizes[k] << ": " << got << " (" << r.pieces.size()
                                            << " pieces)";
        }
}

namespace {

/* The side passes of one level the way the contour (pocket 0) and pocket
** commands make them, offset to the left of every loop by the steps of b,
** the stream at tolerance tol: each pass's pieces and its summed offset. */
std::vector<std::pair<double, pass_result>> side_passes(const shape &s, const cont_step_block &b, double tol, int pocket,
                                                        bool *endless)
{
    std::vector<cont_pass_loop> walls;
    for (size_t i = 0; i < s.loops.size(); i++) {
        cont_pass_loop w{};
        w.pass = -1;
        w.closed = 1;
        w.island = i > 0;
        w.owner = (int)i;
        for (const prof_elem &e : s.loops[i])
            w.e.push_back({e.p, e.q, e.arc, e.a});
        walls.push_back(w);
    }
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%.3g", tol);
    const double radius_was = tool_cur.radius;
    tool_cur.radius = 0;
    std::vector<cont_pass_loop> out;
    *endless = cont_offset_level(&walls, &b, pocket, &out) < 0;
    tool_cur.radius = radius_was;
    std::vector<std::pair<double, pass_result>> r;
    for (int k = 0, n = b.n_finish + std::max(b.n_rough, 1); k < n; k++) {
        double D = 0;
        for (int j = 0; j <= k; j++) {
            double step;
            cont_pass_offset(&step, j, &b);
            D += step;
        }
        r.push_back({D, {}});
    }
    for (const cont_pass_loop &L : out) {
        std::vector<elem_view> v;
        for (const cont_elem &e : L.e)
            v.push_back({e.arc != 0, e.p, e.q, e.a, 0});
        pass_result &to = r[(size_t)L.pass].second;
        to.pieces.push_back(v);
        to.closed.push_back(L.closed != 0);
    }
    for (auto &x : r)
        x.second.endless = *endless;
    return r;
}

/* One side pass at offset d. */
pass_result side_pass(const shape &s, double d, double tol, int pocket)
{
    bool endless;
    return side_passes(s, {0, 1, d, 0, 0, 0, DBL_MAX}, tol, pocket, &endless)[0].second;
}

}  // namespace

/* Side passes of parts of size 1e-3, 1e-2, 1 and 1e3, through the passes
** the commands make: convex, tangent arcs, a slot, a star, tiny elements and
** islands, 1e-2, 1e-3 and 1e-4 of their size off, inward (contour and
** pocket) and outward, at the tolerance scaled with the part (1e-4 of its
** size) and at the absolute default of 1e-4, which on the smallest part is
** a tenth of it. Read back at one size, every pass keeps its distance
** and every region of the clipping library's offset. A tolerance that large
** lost whole passes (no piece, no message); a nearly straight arc took its
** whole circle into the part's size, and with it the offset's point
** tolerance, and stopped the walk on an element of no length. */
TEST(OffsetClean, SmallPartsKeepEverySidePass)
{
    const scale_families fam;
    struct F {
        const char *what;
        const shape *s;
    };
    const F families[] = {{"convex", &fam.square}, {"tangent arcs", &fam.round}, {"slot", &fam.slot},
                          {"star", &fam.stars},    {"tiny elements", &fam.dressed}, {"islands", &fam.islands}};
    int passes = 0;
    for (const F &f : families)
        for (double d : {0.1, -0.1, 0.01, -0.01, 0.001, -0.001})
            for (double k : {1e-4, 1e-3, 0.1, 100.0})   /* the fixtures are some 10 across */
                for (double tol : {1e-3 * k, 1e-4})
                    for (int pocket : {0, 1}) {
                        if (pocket && d < 0)
                            continue;
                        char what[160];
                        std::snprintf(what, sizeof what, "%s, offset %g, size %g, tolerance %g%s", f.what, d * k,
                                      10 * k, tol, pocket ? ", pocket" : "");
                        SCOPED_TRACE(what);
                        pass_result r = scaled(side_pass(scaled(*f.s, k), d * k, tol, pocket), 1 / k);
                        pass_verdict v = check_pass(*f.s, d, r);
                        EXPECT_FALSE(r.pieces.empty());
                        EXPECT_EQ(faults(d, r, v), "");
                        passes++;
                    }
    EXPECT_EQ(passes, 432);
}

namespace {
const shape &tiny_profile()
{
    static const shape s{{{
        A(6.2601413302378788, -0.44212277411716078, 2.3800452658631164, 2.9463622419970861, 10.688065496326145,
          8.5439754591606665, 10.017807837982687, -0.52006591489671417),
        L(2.3800452658631164, 2.9463622419970861, 2.3800357393137697, 2.9463841051884692),
        L(2.3800357393137697, 2.9463841051884692, 0.72550915281734618, 6.7434810488728889),
        A(0.72550915281734618, 6.7434810488728889, -0.87521009807780847, 1.8255261736394903, 4.7884920238379118,
          2.7015598561198431, 5.7310519748675048, 0.93625854083135029),
        A(-0.87521009807780847, 1.8255261736394903, -5.0164125478619974, 2.9664039896681564, 45.031952878534881,
          176.54751036987204, 180.65226091590944, -0.023778183080430226),
        L(-5.0164125478619974, 2.9664039896681564, -5.0163986440540587, 2.9663712062568113),
        L(-5.0163986440540587, 2.9663712062568113, -3.3713577821178511, -0.9124259905454406),
        L(-3.3713577821178511, -0.9124259905454406, -1.9035895222325177, -3.865171707838944),
        L(-1.9035895222325177, -3.865171707838944, 0.40698786337266285, -3.858728104988066),
        L(0.40698786337266285, -3.858728104988066, 0.40777582885088992, -3.8587965255180823),
        L(0.40777582885088992, -3.8587965255180823, 4.1537297459697138, -4.1840647758519074),
        A(4.1537297459697138, -4.1840647758519074, 6.2601413302378788, -0.44212277411716078, -328.83822101291787,
          185.72739084544571, 383.34057996305256, 0.011201787542839034)}}};
    return s;
}
const shape &tangent_profile()
{
    static const shape s{{{
        L(0.018626565931446546, 0, 6.700820883236358, -0.0053072964735108958),
        L(6.700820883236358, -0.0053072964735108958, 13.313425854818336, 0),
        A(13.313425854818336, 0, 13.401641766472716, 0.0882159116543801, 13.313425854818336, 0.0882159116543801,
          0.0882159116543801, 1.5707963267948966),
        L(13.401641766472716, 0.0882159116543801, 13.401641766472716, 5.2077825891282217),
        A(13.401641766472716, 5.2077825891282217, 11.208916665282775, 7.4005076903181628, 11.208916665282775,
          5.2077825891282217, 2.1927251011899411, 1.5707963267948966),
        A(11.208916665282775, 7.4005076903181628, 9.8184304786431369, 7.6044135908219159, 11.208916665282775,
          12.243500086851419, 4.8429923965332575, -0.29121159962564236),
        A(9.8184304786431369, 7.6044135908219159, 8.427944292003497, 7.8083194913256699, 8.4279442920034988,
          2.9653270947924124, 4.8429923965332575, 0.2912115996256428),
        A(8.427944292003497, 7.8083194913256699, 7.0374581053638581, 7.6044135908219168, 8.427944292003497,
          2.9653270947924124, 4.8429923965332575, 0.29121159962564258),
        A(7.0374581053638581, 7.6044135908219168, 5.6469719187242191, 7.4005076903181628, 5.6469719187242191,
          12.243500086851421, 4.8429923965332575, -0.29121159962564236),
        A(5.6469719187242191, 7.4005076903181628, 4.2564857320845801, 7.6044135908219159, 5.6469719187242191,
          12.243500086851419, 4.8429923965332575, -0.29121159962564258),
        A(4.2564857320845801, 7.6044135908219159, 2.8659995454449416, 7.8083194913256699, 2.8659995454449412,
          2.9653270947924124, 4.8429923965332575, 0.29121159962564236),
        A(2.8659995454449416, 7.8083194913256699, 1.4755133588053029, 7.6044135908219168, 2.8659995454449416,
          2.9653270947924124, 4.8429923965332575, 0.29121159962564258),
        A(1.4755133588053029, 7.6044135908219168, 0.08502717216566584, 7.4005076903181628, 0.085027172165664133,
          12.243500086851421, 4.8429923965332575, -0.29121159962564236),
        A(0.08502717216566584, 7.4005076903181628, 0, 7.3154805181524969, 0.08502717216566584, 7.3154805181524969,
          0.08502717216566584, 1.5707963267948966),
        L(0, 7.3154805181524969, 0, 0.018626565931446546),
        A(0, 0.018626565931446546, 0.018626565931446546, 0, 0.018626565931446546, 0.018626565931446546,
          0.018626565931446546, 1.5707963267948966)}}};
    return s;
}
}  // namespace


namespace {

/* A plate some 10 across: its bottom a dent (an arc bulging in), its
** right side a bulge, a dent in the middle of its top. Beside every end of
** an arc lies a tiny element of length t, the next side starting after
** it: kind 0 a line on along the next side, 1 and 2 a line kinked 25
** degrees off it either way, 3 and 4 a tiny arc bulging either way. So arcs
** meet tiny elements before and after them, concave and convex, and
** an arc meets an arc across one. */
shape dented_plate(double t, int kind)
{
    struct side {
        vec3 p, q;
        double h;
    };
    std::vector<side> sides = {{{0, 0, 0}, {10, 0, 0}, 0.8},  {{10, 0, 0}, {10, 6, 0}, -0.5}, {{10, 6, 0}, {7, 6, 0}, 0},
                               {{7, 6, 0}, {3, 6, 0}, 1.2},   {{3, 6, 0}, {0, 6, 0}, 0},     {{0, 6, 0}, {0, 0, 0}, 0}};
    const size_t n = sides.size();
    const double turn = (kind == 1 ? 25 : kind == 2 ? -25 : 0) * PI / 180;
    std::vector<prof_elem> out;
    for (size_t i = 0; i < n; i++) {
        side &a = sides[i], &b = sides[(i + 1) % n];
        if (a.h == 0 && b.h == 0)
            continue;
        double ux = b.q.x - b.p.x, uy = b.q.y - b.p.y, ul = std::hypot(ux, uy);
        ux /= ul, uy /= ul;
        const vec3 J = b.p;
        b.p = {J.x + t * (ux * std::cos(turn) - uy * std::sin(turn)), J.y + t * (ux * std::sin(turn) + uy * std::cos(turn)), 0};
        a.q = J;
    }
    /* the tiny elements, each after the junction it was made at */
    for (size_t i = 0; i < n; i++) {
        const side &a = sides[i], &prev = sides[(i + n - 1) % n];
        if (std::hypot(a.p.x - prev.q.x, a.p.y - prev.q.y) > 0)
            out.push_back(pe(prev.q, a.p, kind == 3 ? 0.3 * t : kind == 4 ? -0.3 * t : 0));
        out.push_back(pe(a.p, a.q, a.h));
    }
    return {{out}};
}

/* Where a pass's pieces fail the offset property at tolerance tol
** (their distance within it, the regions of the clipping library's round
** offset), each pass read back at the fixture's own size. */
std::string level_faults(const shape &s, double k, const cont_step_block &b, double tol, int pocket)
{
    bool endless = false;
    cont_step_block bk = b;
    bk.stock *= k, bk.finish_step *= k, bk.rough_step *= k;
    std::string f;
    for (auto &[D, r] : side_passes(scaled(s, k), bk, tol * k, pocket, &endless)) {
        pass_result back = scaled(r, 1 / k);
        pass_verdict v = check_pass(s, D / k, back);
        std::string one = back.pieces.empty() ? std::string("no piece") : faults(D / k, back, v, tol);
        if (!one.empty())
            f += "offset " + std::to_string(D / k) + ": " + one + "; ";
    }
    return f;
}

/* Four passes of a side pass, to the left (sign 1) or right: 1e-3, 1e-2,
** 0.2 and 0.39 from the walls. */
cont_step_block level_steps(double sign)
{
    return {1, 3, sign * 1e-3, 0, sign * 9e-3, sign * 0.19, DBL_MAX};
}

}  // namespace

/* Profiles with elements of an eps or so beside arcs: the two found
** (a line of 2.4e-5 after a concave arc of radius 10, lines of 2e-5 and a
** corner's 1.6e-6 arc beside near tangent arcs) and a plate with tiny
** lines and arcs at every end of a dent, a bulge and a dent between
** lines, offset in (contour and pocket) and out over four levels of a
** side pass at sizes 1e-3, 1 and 1e3, the tolerance scaled alike. Every
** level keeps its distance and every region of the clipping library's
** round offset. The arc before the tiny line was lost (its offset ran to
** the line's start within eps and the clean-up branched there), leaving
** one open piece across the dent; a corner arc a hair long at size 1e-3
** read as going the whole circle round, and the pass came out empty; on
** the plate, lines of an eps or two after its corners lost every outward
** pass. The distances are held to the tolerance: the stream writes a
** corner arc whose sagitta is within it as its chord. */
TEST(OffsetClean, TinyElementsBesideArcsKeepEveryLevel)
{
    struct F {
        std::string what;
        shape s;
    };
    std::vector<F> fix = {{"tiny line after a dent", tiny_profile()}, {"near tangent arcs", tangent_profile()}};
    const char *kinds[] = {"line on", "line kinked left", "line kinked right", "arc bulging in", "arc bulging out"};
    for (int kind = 0; kind < 5; kind++)
        for (double t : {1.2e-5, 2.4e-5, 3.6e-5, 8e-4}) {
            /* (a notch the outward offset collapses, longer than 2 eps: below) */
            if (kind == 3 && t > 1e-4)
                continue;
            fix.push_back({std::string("plate, ") + kinds[kind] + " of " + std::to_string(t), dented_plate(t, kind)});
        }
    int levels = 0;
    for (const F &f : fix) {
        ASSERT_TRUE(well_formed(f.s)) << f.what;
        for (double k : {1e-3, 1.0, 1e3})
            for (double tol : {1e-3, 1e-4}) {
                char what[200];
                std::snprintf(what, sizeof what, "%s, size %g, tolerance %g", f.what.c_str(), k, tol * k);
                SCOPED_TRACE(what);
                EXPECT_EQ(level_faults(f.s, k, level_steps(-1), tol, 0), "") << "outward";
                EXPECT_EQ(level_faults(f.s, k, level_steps(1), tol, 0), "") << "inward";
                EXPECT_EQ(level_faults(f.s, k, level_steps(1), tol, 1), "") << "pocket";
                levels += 12;
            }
    }
    EXPECT_EQ(levels, 21 * 3 * 2 * 12);
}

/* A tiny arc bulging into the plate (a notch, radius some 0.57 of its
** length, 2, 10 and 40 eps long) beside the plate's arcs, offset out (the
** notch collapses) and in (contour and pocket) over four levels at sizes 1e-3, 1 and 1e3: every
** level keeps its distance and every region of the clipping library's
** round offset. Out, the collapsed notch's two corner arcs cross at a sine
** of a thousandth or so an eps or two from the top line's end, which lies
** within eps of both: the walk took the far arc there, met the near one's
** start and stopped, one open piece a level. In, the dent's end lay within
** eps of the bulge only because the notch's arc on from it crosses the
** bulge just beyond: branching there, the walk met that crossing as a
** restart and dropped the dent. At 2 eps the crossing lies an eps from the
** ends, where rounding decided differently from either arc, and a walk
** restarted there closed a piece an eps long. */
TEST(OffsetClean, CollapsedNotchesBesideArcsKeepEveryLevel)
{
    for (double t : {4e-5, 2e-4, 8e-4})
        for (double k : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE("notch of " + std::to_string(t) + ", size " + std::to_string(k));
            const shape s = dented_plate(t, 3);
            EXPECT_EQ(level_faults(s, k, level_steps(-1), 1e-4, 0), "") << "outward";
            EXPECT_EQ(level_faults(s, k, level_steps(1), 1e-4, 0), "") << "inward";
            EXPECT_EQ(level_faults(s, k, level_steps(1), 1e-4, 1), "") << "pocket";
        }
}

#ifdef QX_HAVE_CLIPPER
namespace {

/* The clipping library's round offset of a profile s by d, flattened to
** `chord`, and the exact profile, each in cells for the distance from a
** point within reach of the bounds a pass is held to. */
struct wavy_oracle {
    double d, tol, chord, apart;
    std::vector<std::vector<vec3>> rings;
    near_cells prof, peer;

    wavy_oracle(const shape &s, double dd, double t, double c)
        : d(dd), tol(t), chord(c), apart(t + 2 * c + 1e-6), rings(clipper_rings(s, dd, c)),
          prof(views(s.loops[0]), std::fabs(dd) + 10 * t), peer(near_cells::ring_lines(rings), 10 * apart)
    {
    }
};

/* What is wrong with the pieces r of a pass (read back at size 1, the
** stream at the oracle's tolerance) beside the library's offset: loops of
** both sides one to one, areas within the flattenings' error, no point of
** either farther than the tolerance and the two flattenings from the
** other, every piece closed and within the tolerance of |d| from the exact
** profile. "" when sound. */
std::string wavy_faults(const wavy_oracle &o, const pass_result &r)
{
    std::string f;
    auto add = [&f](const std::string &what) { f += (f.empty() ? "" : ", ") + what; };
    if (r.endless)
        add("clean-up did not end");
    if (std::find(r.closed.begin(), r.closed.end(), false) != r.closed.end())
        add("open piece");
    if (r.pieces.size() != o.rings.size())
        add(std::to_string(r.pieces.size()) + " pieces, " + std::to_string(o.rings.size()) + " library loops");
    std::vector<std::vector<vec3>> flat;
    for (const auto &pc : r.pieces)
        flat.push_back(flatten(pc, o.chord));
    const region_verdict rv = match_regions(flat, o.rings, o.tol + 2 * o.chord);
    if (rv.lost || rv.extra || rv.area_err > 1)
        add("regions: " + std::to_string(rv.lost) + " lost, " + std::to_string(rv.extra) + " extra, area " +
            std::to_string(rv.area_err) + " of its allowance");
    const double ad = std::fabs(o.d);
    std::vector<elem_view> all;
    for (const auto &pc : r.pieces)
        all.insert(all.end(), pc.begin(), pc.end());
    const near_cells ours(all, 10 * o.apart);
    double near = 1e300, far = 0, dev = 0;
    for (const auto &pc : r.pieces)
        for (const elem_view &e : pc) {
            for (const vec3 &q : samples_by(e, 0.02)) {
                const double m = o.prof.dist(q);
                near = std::min(near, m), far = std::max(far, m);
                dev = std::max(dev, o.peer.dist(q));
            }
        }
    for (const auto &ring : o.rings)
        for (size_t i = 0; i + 1 < ring.size(); i++)
            for (double t : {0.0, 0.5})
                dev = std::max(dev, ours.dist({ring[i].x + t * (ring[i + 1].x - ring[i].x),
                                               ring[i].y + t * (ring[i + 1].y - ring[i].y), 0}));
    char b[200];
    if (!r.pieces.empty() && (near < ad - o.tol - 1e-7 || far > ad + o.tol + 1e-7)) {
        std::snprintf(b, sizeof b, "from the profile %.3g to %.3g off |d|", near - ad, far - ad);
        add(b);
    }
    if (dev > o.apart) {
        std::snprintf(b, sizeof b, "%s%.3g from the library's offset", dev >= 10 * o.apart ? "at least " : "", dev);
        add(b);
    }
    return f;
}

}  // namespace

/* The profiles of the offset benchmark's "many small" rows: 100 elements
** round radius 5 to 11, waving 0.3 to 0.7 deep 5 to 13 times, every other
** one an arc bulging by a twentieth of its chord (its 1000 profiles are
** these 315, again and again), offset in and out by 0.05, 0.5 and 2 at
** sizes 1e-3, 1 and 1e3 with the tolerance scaled alike. Read back at size
** 1, every offset is the clipping library's round offset of the profile
** flattened, loop for loop, and keeps its distance from the exact profile.
** Outward, where an arc and a line a hair off tangent meet in a trough, the
** generator keeps the arc whole and a join steps back along the line to its
** start; the arc's end lay on the line only beside the join's end, which the
** clean-up took for a crossing just on from it: the walk went on into the
** join and dropped the pass, a tenth of the profiles lost at 0.05 and 0.5. */
class WavyProfiles : public testing::TestWithParam<double> {};

TEST_P(WavyProfiles, KeepEveryPiece)
{
    const double d = GetParam();
    int checked = 0, bad = 0;
    for (int i = 0; i < 315; i++) {
        const shape s{{pin_wavy(100, 0, 0, 5 + i % 7, 0.3 + 0.1 * (i % 5), 5 + i % 9, false)}};
        const wavy_oracle o(s, d, 1e-4, 2e-5);
        for (double k : {1e-3, 1.0, 1e3}) {
            const std::string f = wavy_faults(o, scaled(offset_pass(scaled(s, k), d * k, 0, k), 1 / k));
            checked++;
            if (!f.empty() && ++bad <= 10)
                ADD_FAILURE() << "profile " << i << ", size " << k << ": " << f;
        }
    }
    EXPECT_EQ(bad, 0) << "of " << checked;
    EXPECT_EQ(checked, 315 * 3);
}

INSTANTIATE_TEST_SUITE_P(OffsetClean, WavyProfiles, testing::Values(0.05, -0.05, 0.5, -0.5, 2.0, -2.0),
                         [](const testing::TestParamInfo<double> &p) {
                             return std::string(p.param < 0 ? "Outward" : "Inward") +
                                    (std::fabs(p.param) == 0.05 ? "0_05" : std::fabs(p.param) == 0.5 ? "0_5" : "2");
                         });
#endif
