/*
** divide_test.cpp -- curves divided into equal parts at sizes 1e-3, 1 and
** 1e3: a line into points and lines that cover it exactly, a quarter arc
** into three 30-degree arcs, splines into splines and NURBS curves into
** NURBS curves that are the curve itself over their parts (1e-12 of the
** size) and equally long within the arc-length table's accuracy, points
** on a trimmed spline from end to end; the form's refusals by number with
** the store unchanged, a point list and a grouped curve left alone, the
** replaced curve brought back by undelete.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "construct/divide.h"
#include "construct/edit_menu.h"
#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "dn_script.h"
#include "display/view_cmd.h"
#include "kernel/arcline.h"
#include "surface_group.h"
#include "surfaces/nurbs_ent.h"

namespace {

vec3 dv_pt(uint32_t off)
{
    vec3 p;
    ent_get(&p, off + ENT_HDR, sizeof p);
    return p;
}

struct dv_seg {
    vec3 a, b;
};
dv_seg dv_line_of(uint32_t off)
{
    dv_seg s;
    ent_get(&s, off + ENT_HDR, sizeof s);
    return s;
}

bool dv_same(const vec3 &a, const vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

/* Arc length of a NURBS curve over [a, b] by 16-point Gauss on 64 pieces:
** far finer than the division's table. */
double dv_len(const nurbs_curve *c, double a, double b)
{
    static const double x[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274, 0.6178762444026438,
                                0.7554044083550030, 0.8656312023878318, 0.9445750230732326, 0.9894009349916499};
    static const double w[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                                0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};
    double sum = 0;
    const int pieces = 64;
    for (int p = 0; p < pieces; p++) {
        double lo = a + (b - a) * p / pieces, hi = a + (b - a) * (p + 1) / pieces;
        double m = 0.5 * (lo + hi), r = 0.5 * (hi - lo);
        for (int i = 0; i < 8; i++)
            for (double sg : {-1.0, 1.0}) {
                vec3 d[2];
                nurbs_curve_eval(c, m + sg * r * x[i], 1, d);
                sum += r * w[i] * v3_len(&d[1]);
            }
    }
    return sum;
}

/* The accuracy of an arc-length table of 3 samples a span read linearly:
** the largest gap between the length and its straight-line reading inside
** a table cell. */
double dv_table_error(const nurbs_curve *c)
{
    double worst = 0;
    for (uint32_t k = c->order - 1; k < c->n; k++) {
        double a = c->knots[k], b = c->knots[k + 1];
        if (!(b > a))
            continue;
        for (int j = 0; j < 3; j++) {
            double lo = a + (b - a) * j / 3, hi = a + (b - a) * (j + 1) / 3;
            double L = dv_len(c, lo, hi);
            for (int q = 1; q < 8; q++) {
                double t = lo + (hi - lo) * q / 8;
                worst = std::fmax(worst, std::fabs(dv_len(c, lo, t) - L * q / 8));
            }
        }
    }
    return worst;
}

/* The parameter of the curve's point nearest p, by dense samples and
** Newton steps. */
double dv_param_of(const nurbs_curve *c, const vec3 &p)
{
    double a = c->t0, b = c->t1, best = a, bd = 1e300;
    for (int i = 0; i <= 4000; i++) {
        double t = a + (b - a) * i / 4000;
        vec3   q[1];
        nurbs_curve_eval(c, t, 0, q);
        double d = v3_dist(&q[0], &p);
        if (d < bd) {
            bd = d;
            best = t;
        }
    }
    for (int it = 0; it < 40; it++) {
        vec3 d[3];
        nurbs_curve_eval(c, best, 2, d);
        vec3 e;
        v3_sub(&e, &p, &d[0]);    /* C - p */
        double f = v3_dot(&e, &d[1]), g = v3_dot(&d[1], &d[1]) + v3_dot(&e, &d[2]);
        if (!(g > 0))
            break;
        best = std::clamp(best - f / g, a, b);
    }
    return best;
}

class Divide : public ::testing::Test {
protected:
    void SetUp() override { dn_reset(); }
    /* divide_pick on what the view shows at at, the form answered. */
    void run(const vec3 &at, std::vector<std::vector<std::string>> forms)
    {
        dn_pick(at);
        dn_forms.assign(forms.begin(), forms.end());
        EXPECT_EQ(divide_pick(), 1);
        EXPECT_TRUE(dn_forms.empty());
    }
};

}  // namespace

/* A line into N: points at i / N along it, both ends exactly; lines from
** each to the next that cover it exactly; with replace the line itself
** goes to the deleted chain. */
TEST_F(Divide, LineIntoPointsAndLines)
{
    struct {
        int n;
        const char *replace, *points, *lines;
        size_t want_points, want_lines;
        bool gone;
    } cases[] = {
        {4, "1", "0", "1", 5, 1, false},
        {4, "1", "1", "0", 0, 5, false},
        {3, "0", "0", "1", 4, 3, true},
        {10, "0", "1", "0", 0, 10, true},
        {7, "0", "0", "0", 8, 7, true},
    };
    for (double s : dn_sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << s << " n " << c.n);
            SetUp();
            vec3 a{s, 2 * s, 0}, b{5 * s, -s, 3 * s};
            ASSERT_GE(ent_new_line(&a, &b), 0);
            zoom_fit_cmd();
            uint32_t line = live(ENT_LINE)[0];
            run(dn_curve_at(line, 0.5), {{std::to_string(c.n), c.replace, c.points, c.lines}});
            EXPECT_TRUE(dn_errors.empty());
            std::vector<uint32_t> pts = live(ENT_POINT), lines = live(ENT_LINE);
            ASSERT_EQ(pts.size(), c.want_points);
            ASSERT_EQ(lines.size(), c.want_lines);
            for (size_t i = 0; i < pts.size(); i++) {
                vec3 q = dv_pt(pts[i]);
                double f = (double)i / c.n;
                EXPECT_NEAR(q.x, a.x + f * (b.x - a.x), 1e-14 * s);
                EXPECT_NEAR(q.y, a.y + f * (b.y - a.y), 1e-14 * s);
                EXPECT_NEAR(q.z, a.z + f * (b.z - a.z), 1e-14 * s);
            }
            if (!pts.empty()) {
                EXPECT_TRUE(dv_same(dv_pt(pts.front()), a));
                EXPECT_TRUE(dv_same(dv_pt(pts.back()), b));
            }
            /* the new lines follow the original (first, when kept) */
            size_t first = c.gone ? 0 : 1;
            if (!c.gone) {
                dv_seg o = dv_line_of(lines[0]);
                EXPECT_TRUE(dv_same(o.a, a) && dv_same(o.b, b));
            }
            if (lines.size() > first) {
                EXPECT_TRUE(dv_same(dv_line_of(lines[first]).a, a));
                EXPECT_TRUE(dv_same(dv_line_of(lines.back()).b, b));
                for (size_t i = first + 1; i < lines.size(); i++)
                    EXPECT_TRUE(dv_same(dv_line_of(lines[i - 1]).b, dv_line_of(lines[i]).a));
                double want = v3_dist(&a, &b) / c.n;
                for (size_t i = first; i < lines.size(); i++) {
                    dv_seg l = dv_line_of(lines[i]);
                    EXPECT_NEAR(v3_dist(&l.a, &l.b), want, 1e-13 * s);
                }
            }
            if (c.gone) {
                /* undelete brings the line back */
                EXPECT_NE(ent_undelete_last(1), 0);
                EXPECT_EQ(live(ENT_LINE).size(), c.want_lines + 1);
            }
        }
}

/* A quarter arc into 3: three 30-degree arcs on the same centre, normal
** and radius, one after another; chords and points at 0, 30, 60, 90. */
TEST_F(Divide, QuarterArcIntoThirtyDegreeArcs)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 n{0.48, -0.64, 0.6};    /* unit, tilted */
        vec3 u{0.8, 0.6, 0};         /* across it */
        arc_rec a{{s, -2 * s, 0.5 * s}, n, u, M_PI / 2, 2 * s};
        ASSERT_GE(ent_new_arc(&a), 0);
        zoom_fit_cmd();
        uint32_t arc = live(ENT_ARC)[0];
        run(dn_curve_at(arc, 0.4), {{"3", "0", "0", "0"}});
        std::vector<uint32_t> arcs = live(ENT_ARC), pts = live(ENT_POINT), lines = live(ENT_LINE);
        ASSERT_EQ(arcs.size(), 3u);
        ASSERT_EQ(pts.size(), 4u);
        ASSERT_EQ(lines.size(), 3u);
        vec3 w;
        v3_cross(&w, &n, &u);
        for (int i = 0; i < 4; i++) {
            double ang = i * M_PI / 6;
            vec3 d{std::cos(ang) * u.x + std::sin(ang) * w.x, std::cos(ang) * u.y + std::sin(ang) * w.y,
                   std::cos(ang) * u.z + std::sin(ang) * w.z};
            vec3 p{a.c.x + 2 * s * d.x, a.c.y + 2 * s * d.y, a.c.z + 2 * s * d.z};
            vec3 q = dv_pt(pts[(size_t)i]);
            EXPECT_LT(v3_dist(&q, &p), 1e-14 * s * 8);
            if (i < 3) {
                arc_rec k;
                ent_get(&k, arcs[(size_t)i] + ENT_HDR, sizeof k);
                EXPECT_NEAR(k.sweep, M_PI / 6, 1e-15);
                EXPECT_NEAR(k.r, a.r, 1e-15 * s);
                EXPECT_TRUE(dv_same(k.c, a.c) && dv_same(k.n, a.n));
                EXPECT_LT(v3_dist(&k.s, &d), 1e-15 * 4);
                dv_seg l = dv_line_of(lines[(size_t)i]);
                EXPECT_LT(v3_dist(&l.a, &p), 1e-14 * s * 8);
            }
        }
        /* undelete brings the quarter arc back */
        EXPECT_NE(ent_undelete_last(1), 0);
        EXPECT_EQ(live(ENT_ARC).size(), 4u);
    }
}

/* Splines replaced by spline pieces and NURBS curves by NURBS pieces: each
** piece is the curve over its part (every segment against the curve's own
** span, 1e-12 of the size), the parts meet end to end and are equally long
** within the table's accuracy; a trimmed spline divides what is shown. */
TEST_F(Divide, CurvesReplacedByTheirOwnPieces)
{
    struct {
        bool spline;
        int  n;
        double t0, t1;     /* a spline's shown range, -1: whole */
    } cases[] = {
        {true, 3, -1, -1},
        {true, 7, 0.4, 4.6},
        {false, 4, -1, -1},
        {false, 5, -1, -1},
    };
    for (double s : dn_sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << s << (c.spline ? " spline " : " nurbs ") << c.n);
            SetUp();
            uint32_t off = c.spline ? dn_spline(s, 6, 0, c.t0, c.t1) : dn_nurbs(s);
            nurbs_curve orig;
            nurbs_curve_init(&orig);
            ASSERT_EQ(nurbs_curve_from_record(off, &orig, 0), 0);
            double L = dv_len(&orig, orig.t0, orig.t1), acc = dv_table_error(&orig);
            run(dn_curve_at(off, 0.37), {{std::to_string(c.n), "0", "1", "1"}});
            EXPECT_TRUE(dn_errors.empty());
            uint8_t type = c.spline ? ENT_SPLINE : ENT_NURBS_CURVE;
            std::vector<uint32_t> pieces = live(type);
            ASSERT_EQ(pieces.size(), (size_t)c.n);
            EXPECT_EQ(live(c.spline ? ENT_NURBS_CURVE : ENT_SPLINE).size(), 0u);
            const double tol = 1e-12 * 5 * s;
            double at = orig.t0, worst = 0;
            for (uint32_t p : pieces) {
                double a = 0, b = 0;
                if (c.spline) {
                    /* every segment: the curve over the span between its nodes */
                    std::vector<spl_node_rec> nd = dn_nodes(p);
                    curve_obj obj{};
                    ASSERT_EQ(curve_load_at(&obj, p), 0);
                    ASSERT_EQ(curve_open(&obj), 0);
                    std::vector<double> k(nd.size());
                    for (size_t j = 0; j < nd.size(); j++)
                        k[j] = dv_param_of(&orig, {nd[j].p[0], nd[j].p[1], nd[j].p[2]});
                    for (size_t j = 0; j + 1 < nd.size(); j++)
                        for (double f : {0.0, 0.2, 0.5, 0.8, 1.0}) {
                            double t = (double)j + f;
                            vec3 got, want[1];
                            curve_eval(&obj, CURVE_Q_POINT, &t, &got);
                            nurbs_curve_eval(&orig, k[j] + f * (k[j + 1] - k[j]), 0, want);
                            EXPECT_LT(v3_dist(&got, &want[0]), tol) << j << " " << f;
                        }
                    curve_close(&obj);
                    a = k.front();
                    b = k.back();
                } else {
                    nurbs_curve pc;
                    nurbs_curve_init(&pc);
                    ASSERT_EQ(nurbs_curve_from_rec(p, &pc), 0);
                    a = pc.t0;
                    b = pc.t1;
                    for (int q = 0; q <= 16; q++) {
                        double t = a + (b - a) * q / 16;
                        vec3 got[1], want[1];
                        nurbs_curve_eval(&pc, t, 0, got);
                        nurbs_curve_eval(&orig, t, 0, want);
                        EXPECT_LT(v3_dist(&got[0], &want[0]), tol) << q;
                    }
                    nurbs_curve_free(&pc);
                }
                EXPECT_NEAR(a, at, 1e-9 * (orig.t1 - orig.t0));
                at = b;
                EXPECT_NEAR(dv_len(&orig, a, b), L / c.n, 2 * acc + 1e-12 * L);
                worst = std::fmax(worst, std::fabs(dv_len(&orig, a, b) - L / c.n));
            }
            EXPECT_NEAR(at, orig.t1, 1e-9 * (orig.t1 - orig.t0));
            std::printf("divide size %g %s into %d: pieces' lengths within %.2e of L/N, table accuracy %.2e (of L/N)\n",
                        s, c.spline ? "spline" : "NURBS curve", c.n, worst / (L / c.n), acc / (L / c.n));
            nurbs_curve_free(&orig);
            /* undelete brings the curve back beside its pieces */
            EXPECT_NE(ent_undelete_last(1), 0);
            EXPECT_EQ(live(type).size(), (size_t)c.n + 1);
        }
}

/* Points and lines along a trimmed spline and a NURBS curve: the first and
** last points at the ends of the shown range, equal lengths between. */
TEST_F(Divide, PointsAlongTheShownRange)
{
    for (double s : dn_sizes)
        for (bool spline : {true, false}) {
            SCOPED_TRACE(testing::Message() << s << spline);
            SetUp();
            uint32_t off = spline ? dn_spline(s, 6, 0, 0.6, 4.2) : dn_nurbs(s);
            nurbs_curve orig;
            nurbs_curve_init(&orig);
            ASSERT_EQ(nurbs_curve_from_record(off, &orig, 0), 0);
            double L = dv_len(&orig, orig.t0, orig.t1), acc = dv_table_error(&orig);
            std::vector<uint8_t> curve(ent_rec_size(off));
            ent_get(curve.data(), off, (uint32_t)curve.size());
            run(dn_curve_at(off, 0.5), {{"6", "1", "0", "0"}});
            std::vector<uint32_t> pts = live(ENT_POINT), lines = live(ENT_LINE);
            ASSERT_EQ(pts.size(), 7u);
            ASSERT_EQ(lines.size(), 6u);
            vec3 e0 = dn_curve_at(off, 0), e1 = dn_curve_at(off, 1);
            vec3 f0 = dv_pt(pts.front()), f1 = dv_pt(pts.back());
            EXPECT_LT(v3_dist(&e0, &f0), 1e-13 * s);
            EXPECT_LT(v3_dist(&e1, &f1), 1e-13 * s);
            double prev = orig.t0;
            for (size_t i = 1; i < pts.size(); i++) {
                double t = dv_param_of(&orig, dv_pt(pts[i]));
                EXPECT_NEAR(dv_len(&orig, prev, t), L / 6, 2 * acc + 1e-12 * L) << i;
                prev = t;
                dv_seg l = dv_line_of(lines[i - 1]);
                EXPECT_TRUE(dv_same(l.a, dv_pt(pts[i - 1])) && dv_same(l.b, dv_pt(pts[i])));
            }
            /* the curve itself untouched */
            std::vector<uint8_t> now(curve.size());
            ent_get(now.data(), off, (uint32_t)now.size());
            EXPECT_EQ(now, curve);
            nurbs_curve_free(&orig);
        }
}

/* The form's refusals: fewer than 2 parts (144), nothing chosen (1133),
** each with the form again and the store unchanged; Esc makes nothing; a
** point list and a grouped curve to replace are left as they are. */
TEST_F(Divide, RefusalsLeaveTheStore)
{
    struct {
        const char *name;
        std::vector<std::vector<std::string>> forms;
        std::vector<int> errors;
    } cases[] = {
        {"one part", {{"1", "0", "1", "1"}, {}}, {144}},
        {"no number", {{"x", "0", "1", "1"}, {}}, {144}},
        {"zero then negative", {{"0", "1", "0", "1"}, {"-3", "1", "0", "1"}, {}}, {144, 144}},
        {"nothing chosen", {{"3", "1", "1", "1"}, {}}, {1133}},
        {"both", {{"1", "1", "1", "1"}, {"2", "1", "1", "1"}, {}}, {144, 1133}},
        {"cancelled", {{}}, {}},
    };
    for (double s : dn_sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << s << " " << c.name);
            SetUp();
            uint32_t off = dn_spline(s, 5);
            std::vector<uint8_t> before = store_bytes();
            run(dn_curve_at(off, 0.5), c.forms);
            EXPECT_EQ(dn_errors, c.errors);
            EXPECT_EQ(dn_form_records, (std::vector<uint32_t>{119, 120, 121, 122}));
            EXPECT_EQ(store_bytes(), before);
        }
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        /* a point list: nothing changes */
        std::vector<vec3> pl = {{0, 0, 0}, {s, s, 0}, {2 * s, 0, 0}};
        ASSERT_GE(ent_new_polyline(pl, 3), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        run({0.5 * s, 0.5 * s, 0}, {{"3", "0", "0", "0"}});
        EXPECT_EQ(store_bytes(), before);
        /* a NURBS curve that bounds a surface of a group: 661, nothing made */
        SetUp();
        group_fix g = surface_group(0, 0, 4 * s);
        zoom_fit_cmd();
        before = store_bytes();
        EXPECT_EQ(divide_entity(g.curve, 3, 1, 1, 1), -1);
        EXPECT_EQ(dn_errors, std::vector<int>{661});
        EXPECT_EQ(store_bytes(), before);
        /* its points and lines are made */
        dn_errors.clear();
        EXPECT_EQ(divide_entity(g.curve, 3, 1, 0, 0), 0);
        EXPECT_TRUE(dn_errors.empty());
        EXPECT_EQ(live(ENT_POINT).size(), 4u);
    }
}

/* Splitting at several parameters: count + 1 pieces that meet where the
** parameters are, each the curve itself; a cut beside a knot (within a
** thousandth of the span) is made at the knot. */
TEST(DivideSplit, PiecesMeetAtTheParameters)
{
    for (double s : dn_sizes) {
        SCOPED_TRACE(s);
        dn_reset();
        uint32_t off = dn_nurbs(s);
        nurbs_curve c;
        nurbs_curve_init(&c);
        ASSERT_EQ(nurbs_curve_from_rec(off, &c), 0);
        const double t[] = {0.3, 1.0004, 1.7, 2.9};
        nurbs_curve p[5];
        ASSERT_EQ(nurbs_split_at(&c, t, 4, p), 0);
        const double want[6] = {0, 0.3, 1.0, 1.7, 2.9, 3};
        for (int i = 0; i < 5; i++) {
            EXPECT_DOUBLE_EQ(p[i].t0, want[i]);
            EXPECT_DOUBLE_EQ(p[i].t1, want[i + 1]);
            for (int q = 0; q <= 8; q++) {
                double u = p[i].t0 + (p[i].t1 - p[i].t0) * q / 8;
                vec3 a[1], b[1];
                nurbs_curve_eval(&p[i], u, 0, a);
                nurbs_curve_eval(&c, u, 0, b);
                EXPECT_LT(v3_dist(&a[0], &b[0]), 5e-12 * s);
            }
            nurbs_curve_free(&p[i]);
        }
        /* a cut at the curve's end cannot be made: nothing is left */
        const double bad[] = {1.5, 3.0};
        EXPECT_EQ(nurbs_split_at(&c, bad, 2, p), -1);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p[i].knots, nullptr);
        nurbs_curve_free(&c);
    }
}
