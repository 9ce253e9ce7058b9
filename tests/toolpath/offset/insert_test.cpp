/*
** insert_test.cpp -- the path of a turning insert's reference point.
** A stepped profile with a groove is offset by the corner radius, cleaned,
** rebuilt for the insert and cleaned again, as the turning passes do. The
** insert is then modelled here from its own description (corners, flanks
** leaving at the edge angles, corner radius) and placed densely along the
** path: it never comes nearer the profile than its corner radius and, on
** the path, touches it.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "toolpath/lathe.h"
#include "toolpath/lathe_rec.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/toolinfo.h"

#include "offset_fix.h"

using namespace ofx;

namespace {

constexpr double PI = std::numbers::pi;

vec3 pol(double deg) { return {std::cos(deg * PI / 180), std::sin(deg * PI / 180), 0}; }

/* The upper outline of a shaft with a groove 2 wide and 2 deep and a step
** down, from left to right: the tool works on the left of it (above), as
** the turning passes run it. */
std::vector<vec3> stepped()
{
    return {{-5, 7, 0}, {7, 7, 0}, {7, 5, 0}, {9, 5, 0}, {9, 7, 0}, {14, 7, 0}, {14, 4, 0}, {25, 4, 0}};
}

/* ---- the insert as this test sees it ---- */

struct insert_model {
    std::vector<vec3> hull;     /* corner centres and far flank points, relative to the reference */
    double cr;
};

bool inside_convex(const std::vector<vec3> &h, const vec3 &p)
{
    int pos = 0, neg = 0;
    for (size_t i = 0; i < h.size(); i++) {
        const vec3 &a = h[i], &b = h[(i + 1) % h.size()];
        double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        pos += c > 0;
        neg += c < 0;
    }
    return pos == 0 || neg == 0;
}

bool seg_cross(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d)
{
    auto orient = [](const vec3 &p, const vec3 &q, const vec3 &r) {
        double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return (v > 0) - (v < 0);
    };
    return orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0;
}

/* Exact distance between a convex polygon (vertices in order) and a segment. */
double poly_seg_dist(const std::vector<vec3> &h, const vec3 &p, const vec3 &q)
{
    if (inside_convex(h, p) || inside_convex(h, q))
        return 0;
    double m = 1e300;
    for (size_t i = 0; i < h.size(); i++) {
        const vec3 &a = h[i], &b = h[(i + 1) % h.size()];
        if (seg_cross(a, b, p, q))
            return 0;
        m = std::min({m, seg_dist(p, a, b), seg_dist(q, a, b), seg_dist(a, p, q)});
    }
    return m;
}

/* Clearance of the insert placed with its reference at R: distance from
** its corner-centre hull to the profile, less the corner radius. */
double clearance(const insert_model &m, const vec3 &R, const std::vector<vec3> &prof)
{
    std::vector<vec3> h;
    for (const vec3 &v : m.hull)
        h.push_back({R.x + v.x, R.y + v.y, 0});
    double d = 1e300;
    for (size_t i = 0; i + 1 < prof.size(); i++)
        d = std::min(d, poly_seg_dist(h, prof[i], prof[i + 1]));
    return d - m.cr;
}

struct tool_case {
    int n;
    const char *what;
    bool four;
    double dim3, dim4, dim5, cr, width;
    int orient, cut_choice;
    double A, B;            /* the flank angles the insert cuts with */
    bool second_ref;        /* the reference is the second corner */
};

/* The rebuilt and cleaned path of the case's insert along the profile. */
result insert_path(const tool_case &c, const std::vector<vec3> &prof, lathe_op *op, bucket_ctx **keep)
{
    std::memset(&tool_cur, 0, sizeof tool_cur);
    tool_cur.flags = c.four ? 1 : 0;
    tool_cur.dim3 = c.dim3;
    tool_cur.dim4 = c.dim4;
    tool_cur.dim5 = c.dim5;
    tool_cur.corner_radius = c.cr;
    tool_cur.radius = c.width;
    tool_cur.orient_code = c.orient;
    lathe_vals.cut_choice = (int8_t)c.cut_choice;
    std::snprintf(lathe_vals.pass_angle, sizeof lathe_vals.pass_angle, "%s", "330");
    std::memset(op, 0, sizeof *op);
    op->box_min = {-6, 3, 0};
    op->box_max = {26, 8, 0};
    op->pass_dir = pol(330);   /* along the profile, as the operation orients it */
    op->step = {0, -0.5, 0};
    lathe_cur = op;
    bucket_ctx *src = grid(), *out = grid(), *mid = grid(), *reb = grid();
    bucket_loop *L = make_loop(src, prof, c.cr);
    bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(o2d_offset_loop(out, nullptr, L, 0, 0, 0, -1, 0), 0);
    result off = clean_pieces(out, out->open_cur, nullptr, 0, 0, mid);
    EXPECT_EQ(off.loops.size(), 1u) << c.n;
    result r;
    if (!off.loops.empty()) {
        bucket_begin_loop(reb, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(o2d_tool_rebuild(reb, off.loops[0], 0), 0) << c.n;
        r = clean_pieces(reb, reb->open_cur, nullptr, 0, OFS_BRANCH_SKIP, *keep = grid());
    }
    lathe_cur = nullptr;
    bucket_free(src);
    bucket_free(out);
    bucket_free(mid);
    bucket_free(reb);
    return r;
}

insert_model model_of(const tool_case &c, const lathe_op &op)
{
    double L = 1.5 * std::hypot(op.box_max.x - op.box_min.x, op.box_max.y - op.box_min.y);
    insert_model m{{}, c.cr};
    if (!c.four) {
        vec3 a = pol(c.A), b = pol(c.B);
        m.hull = {{0, 0, 0}, {L * a.x, L * a.y, 0}, {L * b.x, L * b.y, 0}};
    } else {
        /* the second corner a quarter turn counter-clockwise from the flank */
        double w = c.width - 2 * c.cr;
        vec3 f = pol(c.A), s = pol(c.A + 90);
        vec3 c1 = {0, 0, 0}, c2 = {w * s.x, w * s.y, 0};
        if (c.second_ref) {
            c1 = {-c2.x, -c2.y, 0};
            c2 = {0, 0, 0};
        }
        m.hull = {c1, {c1.x + L * f.x, c1.y + L * f.y, 0}, {c2.x + L * f.x, c2.y + L * f.y, 0}, c2};
    }
    /* counter-clockwise for the inside test */
    std::vector<vec3> h = m.hull;
    h.push_back(h[0]);
    if (poly_area(h) < 0)
        std::reverse(m.hull.begin(), m.hull.end());
    return m;
}

}  // namespace

/* The insert never cuts into the profile and touches it along the path. */
TEST(Insert, OutlineTouchesAndNeverCuts)
{
    const tool_case cases[] = {
        {1, "three vertices, 75 degrees", false, 60, 135, 0, 0.4, 0, -1, 1, 60, 135, false},
        {2, "clearance widens both flanks", false, 70, 120, 5, 0.4, 0, -1, 1, 65, 125, false},
        {3, "edge angles given the other way", false, 135, 60, 0, 0.4, 0, -1, 1, 60, 135, false},
        {4, "edge angles past a full turn", false, 420, -225, 0, 0.3, 0, -1, 1, 60, 135, false},
        {5, "rough cut: the trailing flank along the pass", false, 60, 135, 0, 0.4, 0, -1, 0, 60, 150, false},
        {6, "grooving insert narrower than the groove", true, 90, 90, 0, 0.2, 1.5, -1, 1, 90, 90, false},
        {7, "grooving insert programmed at its second corner", true, 90, 90, 0, 0.2, 1.5, 1, 1, 90, 90, true},
    };
    const std::vector<vec3> prof = stepped();
    for (const tool_case &c : cases) {
        lathe_op op;
        bucket_ctx *g = nullptr;
        result r = insert_path(c, prof, &op, &g);
        ASSERT_FALSE(r.pieces.empty()) << c.n << " " << c.what;
        insert_model m = model_of(c, op);
        double lo = 1e300, hi = -1e300, deep = 1e300, xlo = 1e300, xhi = -1e300;
        for (size_t k = 0; k < r.pieces.size(); k++) {
            for (const elem_view &e : r.pieces[k])
                for (const vec3 &R : samples_by(e, 0.05)) {
                    double cl = clearance(m, R, prof);
                    lo = std::min(lo, cl);
                    hi = std::max(hi, cl);
                    if (R.x > 7.3 && R.x < 8.7 && R.y > 0)
                        deep = std::min(deep, R.y);
                    for (const vec3 &v : m.hull)
                        if (std::hypot(v.x, v.y) < 10) {   /* a corner, not a far flank point */
                            xlo = std::min(xlo, R.x + v.x);
                            xhi = std::max(xhi, R.x + v.x);
                        }
                }
        }
        EXPECT_GE(lo, -1e-4) << c.n << " " << c.what << ": the insert cuts into the profile";
        EXPECT_LE(hi, 1e-3) << c.n << " " << c.what << ": the path leaves the profile";
        /* the corners run the profile's whole length */
        EXPECT_LE(xlo, -5 + 1e-6) << c.n;
        EXPECT_GE(xhi, 25 - 1e-6) << c.n;
        if (c.four) {
            /* the corners reach the groove's bottom at y 5 */
            EXPECT_NEAR(deep, 5 + c.cr, 1e-6) << c.n;
        }
        bucket_free(g);
    }
}

/* The second allowance: the path moves across by the difference of the two
** allowances, so the stepped profile's walls stand off by it and its flats
** stay where they are. */
TEST(Insert, SecondAllowanceMovesTheWallsAcross)
{
    struct C {
        int n;
        double a1, a2;
        double wall_dx, flat_dy;     /* how far walls and flats move */
    };
    const C cases[] = {{1, 0.5, 0.2, 0.3, 0}, {2, -0.2, 0.45, 0, 0.25}};
    const std::vector<vec3> prof = stepped();
    for (const C &c : cases) {
        lathe_op op;
        std::memset(&op, 0, sizeof op);
        op.box_min = {-6, 3, 0};
        op.box_max = {26, 8, 0};
        op.flags = LATHE_ALLOWANCE2;
        op.allow1 = c.a1;
        op.allow2 = c.a2;
        lathe_cur = &op;
        bucket_ctx *src = grid(), *reb = grid(), *g = grid();
        bucket_loop *L = make_loop(src, prof, 0);
        bucket_begin_loop(reb, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(o2d_tool_rebuild(reb, L, 0), 0) << c.n;
        result r = clean_pieces(reb, reb->open_cur, nullptr, 0, OFS_BRANCH_SKIP, g);
        lathe_cur = nullptr;
        ASSERT_EQ(r.pieces.size(), 1u) << c.n;
        /* the walls at x 7, 9 and 14 face right, left and right; the flats at
        ** y 7, 5 and 4 face up */
        std::vector<double> xs, ys;
        for (const elem_view &e : r.pieces[0]) {
            if (std::fabs(e.q.x - e.p.x) < 1e-9 && std::fabs(e.q.y - e.p.y) > 1e-6)
                xs.push_back(e.p.x);
            if (std::fabs(e.q.y - e.p.y) < 1e-9 && std::fabs(e.q.x - e.p.x) > 1e-6)
                ys.push_back(e.p.y);
        }
        std::vector<double> want_x = {7 + c.wall_dx, 9 - c.wall_dx, 14 + c.wall_dx};
        std::vector<double> want_y = {7 + c.flat_dy, 5 + c.flat_dy, 7 + c.flat_dy, 4 + c.flat_dy};
        ASSERT_EQ(xs.size(), want_x.size()) << c.n;
        ASSERT_EQ(ys.size(), want_y.size()) << c.n;
        for (size_t i = 0; i < xs.size(); i++)
            EXPECT_NEAR(xs[i], want_x[i], 1e-9) << c.n << " wall " << i;
        for (size_t i = 0; i < ys.size(); i++)
            EXPECT_NEAR(ys[i], want_y[i], 1e-9) << c.n << " flat " << i;
        bucket_free(src);
        bucket_free(reb);
        bucket_free(g);
    }
}
