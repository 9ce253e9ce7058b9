/*
** loft_test.cpp -- the surface menu's loft through one family of curves:
** curves of one knot structure aligned at their knots without a question,
** two curves making the two-curve surface, reversed curves turned, circles
** lofted into a cylinder and a cone, every curve on the stored surface,
** section parameters matched by arc length, and a cancelled alignment
** form leaving the store as it was. Geometric cases at sizes 1e-3, 1, 1e3.
*/
#include "surfaces/network/fix.h"

#include <cmath>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "curves/n_util.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/interp.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_menu.h"

namespace {
std::vector<uint32_t> forms_seen;
std::vector<int>      shown, prompted, values_seen;
int                   form_answer = 1;   /* -1 cancels */
} // namespace

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    forms_seen.push_back(items[0].record);
    values_seen.push_back(*(int8_t *)items[0].value);
    if (form_answer < 0)
        return FORM_CANCELLED;
    *(int8_t *)items[0].value = (int8_t)form_answer;
    return FORM_ACCEPTED;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    shown.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" void __real__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count);
extern "C" void __wrap__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count)
{
    if (n)
        prompted.push_back(n);
    __real__Z15msg_prompt_argsiPK7msg_argi(n, args, count);
}

namespace {

nurbs_curve polyline(const std::vector<vec3> &p, double s)
{
    std::vector<double>   k{0};
    std::vector<nurbs_cp> cp;
    for (size_t i = 0; i < p.size(); i++) {
        k.push_back((double)i);
        cp.push_back({p[i].x * s, p[i].y * s, p[i].z * s, 1});
    }
    k.push_back((double)p.size() - 1);
    return make_curve(2, k, cp, 0);
}

/* A cubic with the knots given (uniform from 0 to 1 when empty) through
** a wave at height z. */
nurbs_curve wave(double z, double amp, double s, std::vector<double> inner = {})
{
    std::vector<double> k{0, 0, 0, 0};
    k.insert(k.end(), inner.begin(), inner.end());
    k.insert(k.end(), {1, 1, 1, 1});
    std::vector<nurbs_cp> cp;
    size_t                n = k.size() - 4;
    for (size_t i = 0; i < n; i++) {
        double x = (double)i / (double)(n - 1);
        cp.push_back({x * s, amp * std::sin(6.0 * x + z) * s, z * s, 1});
    }
    return make_curve(4, k, cp, 0);
}

/* The rational quadratic circle of radius r about the z axis at height z. */
nurbs_curve circle(double r, double z)
{
    const double w = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<nurbs_cp> cp;
    for (int i = 0; i < 9; i++)
        cp.push_back({r * xy[i][0], r * xy[i][1], z, i % 2 ? w : 1.0});
    return make_curve(3, {0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1}, cp, 1);
}

struct family {
    std::vector<pick_rec>    recs;
    std::vector<nurbs_curve> kept;   /* copies as given */

    void add(nurbs_curve c, std::vector<double> joints = {})
    {
        pick_rec r{};
        r.curve   = c;
        r.word    = 1;
        r.members = joints.empty() ? 1 : (uint32_t)joints.size() - 1;
        if (!joints.empty()) {
            r.joints = (double *)emalloc((uint32_t)(joints.size() * sizeof(double)));
            std::copy(joints.begin(), joints.end(), r.joints);
        }
        recs.push_back(r);
        nurbs_curve k;
        nurbs_curve_copy(&k, &c);
        kept.push_back(k);
    }
    void loft(uint32_t has_params, uint32_t m, uint32_t mode = 0)
    {
        std::vector<nurbs_curve> c;
        for (pick_rec &r : recs)
            c.push_back(r.curve);
        EXPECT_EQ(nurbs_surf_skin(recs.data(), c.data(), (uint32_t)c.size(), has_params, 0, m, mode), 0);
    }
    ~family()
    {
        for (pick_rec &r : recs) {
            nurbs_curve_free(&r.curve);
            efree_any(r.joints);
        }
        for (nurbs_curve &k : kept)
            nurbs_curve_free(&k);
    }
};

class Loft : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        forms_seen.clear();
        shown.clear();
        prompted.clear();
        form_answer = 1;
    }
    void TearDown() override { fresh_store(); }
    static nurbs_surf newest(size_t expect_count)
    {
        nurbs_surf            s{};
        std::vector<uint32_t> all = live(ENT_NURBS_SURF);
        EXPECT_EQ(all.size(), expect_count);
        if (!all.empty()) {
            EXPECT_EQ(nurbs_surf_from_rec(all.back(), &s), 0);
        }
        return s;
    }
    static void expect_on_surface(const family &f, const nurbs_surf &s, double tol)
    {
        for (size_t k = 0; k < f.kept.size(); k++)
            EXPECT_LT(curve_surf_dev(&f.kept[k], &s, 24), tol) << "curve " << k;
    }
    /* One surface stored, every curve of f on it. */
    static void expect_stored_through(const family &f, double tol)
    {
        nurbs_surf r = newest(1);
        expect_on_surface(f, r, tol);
        nurbs_surf_free(&r);
    }
};

} // namespace

/* One knot structure, no section parameters: aligned by arc length at
** the knots straight away. Each curve passes its old knot points at the
** mean arc lengths there, every curve at the same parameters. */
TEST_F(Loft, OneKnotStructureIsAlignedAtItsKnotsWithoutAForm)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope tol(s);
        fresh_store();
        forms_seen.clear();
        /* straight polylines: lengths in closed form */
        family f;
        f.add(polyline({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, s));
        f.add(polyline({{0, 1, 0}, {2, 1, 0}, {3, 1, 0}}, s));
        f.add(polyline({{0, 2, 1}, {3, 2, 1}, {6, 2, 1}}, s));
        double      *table   = nullptr;
        int          per_row = 0;
        std::vector<nurbs_curve> c;
        for (pick_rec &r : f.recs)
            c.push_back(r.curve);
        ASSERT_EQ(skin_knot_table(c.data(), 3, &table, &per_row), 0);
        ASSERT_EQ(per_row, 3);
        EXPECT_EQ(skin_knots_match(f.recs.data(), c.data(), 3, 0, table, per_row), 1);
        ASSERT_EQ(skin_align_knots(c.data(), 3, table, per_row), 0);
        efree_any(table);
        const double mid = (1 + 2 + 3) / 3.0 * s, end = (3 + 3 + 6) / 3.0 * s;
        const vec3   old_mid[3] = {{1 * s, 0, 0}, {2 * s, 1 * s, 0}, {3 * s, 2 * s, 1 * s}};
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(c[k].t0, 0.0, 1e-12 * s);
            EXPECT_NEAR(c[k].t1, end, 1e-9 * s);
            EXPECT_LT(pt_dist(curve_pt(&c[k], mid), old_mid[k]), 1e-9 * s) << k;
        }
        for (int k = 0; k < 3; k++)
            f.recs[k].curve = c[k];

        /* the whole loft: no form, one surface through the curves */
        family g;
        g.add(wave(0.0, 0.2, s, {0.3, 0.6}));
        g.add(wave(0.5, 0.3, s, {0.3, 0.6}));
        g.add(wave(1.0, 0.1, s, {0.3, 0.6}));
        g.loft(0, 1);
        EXPECT_TRUE(forms_seen.empty());
        EXPECT_NE(std::find(prompted.begin(), prompted.end(), 1086), prompted.end());
        expect_stored_through(g, 1e-6 * s);
    }
}

/* Two curves: the two-curve (ruled) surface, whose across range is the
** mean distance of the paired control points; the fitting would not be. */
TEST_F(Loft, TwoCurvesMakeTheTwoCurveSurface)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope tol(s);
        fresh_store();
        family f;
        f.add(polyline({{0, 0, 0}, {4, 0, 0}}, s));
        f.add(polyline({{0, 2, 1}, {4, 2, 1}}, s));
        f.loft(0, 1);
        nurbs_surf r = newest(1);
        EXPECT_EQ(r.order_v, 2u);
        EXPECT_NEAR(r.v_range[1] - r.v_range[0], std::sqrt(5.0) * s, 1e-9 * s);
        expect_on_surface(f, r, 1e-9 * s);
        /* a straight surface: its middle between the lines */
        vec3 m = surf_pt(&r, 0.5 * (r.u_range[0] + r.u_range[1]), 0.5 * (r.v_range[0] + r.v_range[1]));
        EXPECT_LT(pt_dist(m, vec3{2 * s, 1 * s, 0.5 * s}), 1e-9 * s);
        nurbs_surf_free(&r);
    }
}

/* A curve running against the first is turned, its section parameters
** with it: the surface runs along +x everywhere. */
TEST_F(Loft, ReversedCurvesAreOriented)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope tol(s);
        fresh_store();
        family f;
        f.add(polyline({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, s));
        f.add(polyline({{4, 1, 1}, {3, 1, 1}, {0, 1, 1}}, s));
        f.add(polyline({{0, 2, 4}, {1, 2, 4}, {4, 2, 4}}, s));
        f.loft(0, 1);
        const nurbs_curve &turned = f.recs[1].curve;
        EXPECT_LT(pt_dist(curve_pt(&turned, turned.t0), vec3{0, 1 * s, 1 * s}), 1e-9 * s);
        nurbs_surf r = newest(1);
        expect_on_surface(f, r, 1e-6 * s);
        for (int i = 0; i <= 8; i++)
            for (int j = 0; j <= 8; j++) {
                double u = r.u_range[0] + (r.u_range[1] - r.u_range[0]) * i / 8;
                double v = r.v_range[0] + (r.v_range[1] - r.v_range[0]) * j / 8;
                vec3   d[4];
                nurbs_surf_eval_derivs(&r, u, v, 1, d);
                EXPECT_GT(d[2].x, 0.0) << u << " " << v;
            }
        nurbs_surf_free(&r);
    }
    /* section parameters are mirrored within their range */
    family g;
    g.add(polyline({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, 1.0), {0, 0.25, 2});
    g.add(polyline({{4, 1, 0}, {3, 1, 0}, {0, 1, 0}}, 1.0), {0, 0.25, 2});
    std::vector<nurbs_curve> c{g.recs[0].curve, g.recs[1].curve};
    skin_orient_curves(g.recs.data(), c.data(), 2);
    EXPECT_LT(pt_dist(curve_pt(&c[1], c[1].t0), vec3{0, 1, 0}), 1e-12);
    EXPECT_LT(pt_dist(curve_pt(&c[0], c[0].t0), vec3{0, 0, 0}), 1e-12);
    EXPECT_DOUBLE_EQ(g.recs[1].joints[0], 0.0);
    EXPECT_DOUBLE_EQ(g.recs[1].joints[1], 1.75);
    EXPECT_DOUBLE_EQ(g.recs[1].joints[2], 2.0);
    EXPECT_DOUBLE_EQ(g.recs[0].joints[1], 0.25);
    for (int k = 0; k < 2; k++)
        g.recs[k].curve = c[k];
}

/* Circles one above the other: a cylinder for equal radii, a cone for
** radii growing with the height (every point at the radius there). An arc
** length above 10000 is reported and the surface still made. */
TEST_F(Loft, CirclesGiveACylinderAndACone)
{
    for (double s : SIZES) {
        for (int cone = 0; cone < 2; cone++) {
            SCOPED_TRACE(testing::Message() << s << (cone ? " cone" : " cylinder"));
            tol_scope tol(s);
            fresh_store();
            shown.clear();
            family f;
            auto   radius = [&](double z) { return (1.0 + (cone ? 0.5 * z / s : 0.0)) * s; };
            for (int k = 0; k < 3; k++)
                f.add(circle(radius(k * s), k * s));
            f.loft(0, 1, 1);
            EXPECT_TRUE(forms_seen.empty());
            nurbs_surf r = newest(1);
            double     worst = 0;
            for (int i = 0; i <= 20; i++)
                for (int j = 0; j <= 20; j++) {
                    double u = r.u_range[0] + (r.u_range[1] - r.u_range[0]) * i / 20;
                    double v = r.v_range[0] + (r.v_range[1] - r.v_range[0]) * j / 20;
                    vec3   p = surf_pt(&r, u, v);
                    worst = std::max(worst, std::fabs(std::hypot(p.x, p.y) - radius(p.z)));
                    EXPECT_GE(p.z, -1e-9 * s);
                    EXPECT_LE(p.z, 2 * s + 1e-9 * s);
                }
            EXPECT_LT(worst, 1e-7 * s);
            expect_on_surface(f, r, 1e-7 * s);
            /* 2 pi times 2000 is longer than 10000 */
            bool long_arc = cone && s > 100;
            EXPECT_EQ(std::count(shown.begin(), shown.end(), 3820), long_arc ? 1 : 0);
            nurbs_surf_free(&r);
        }
    }
}

/* Different knot structures and no section parameters: nothing to align
** and nothing asked; the fitting goes through every curve. */
TEST_F(Loft, EveryCurveLiesOnTheStoredSurface)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope tol(s);
        fresh_store();
        family f;
        f.add(wave(0.0, 0.2, s));
        f.add(wave(0.6, 0.3, s, {0.5}));
        f.add(wave(1.1, 0.1, s, {0.2, 0.7}));
        f.add(wave(1.5, 0.2, s, {0.4}));
        f.loft(0, 1);
        EXPECT_TRUE(forms_seen.empty());
        expect_stored_through(f, 1e-6 * s);
    }
}

/* Section parameters chosen: each curve passes its section points at the
** same share of its range, the mean arc lengths there (closed form for
** polylines broken at their sections). */
TEST_F(Loft, SectionsAreMatchedByArcLength)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope tol(s);
        fresh_store();
        forms_seen.clear();
        family f;
        f.add(polyline({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, s), {0, 1, 2});
        /* picked the other way round: turned with its parameters */
        f.add(polyline({{3, 1, 1}, {2, 1, 1}, {0, 1, 1}}, s), {0, 1, 2});
        f.add(polyline({{0, 2, 0}, {1.5, 2, 0}, {5, 2, 0}}, s), {0, 1, 2});
        form_answer = 2;
        f.loft(1, 2);
        /* one knot structure, parameters too: the form with both choices */
        ASSERT_EQ(forms_seen.size(), 1u);
        EXPECT_EQ(forms_seen[0], 881u);
        expect_stored_through(f, 1e-6 * s);
        double share = (1 + 2 + 1.5) / 3.0 / ((4 + 3 + 5) / 3.0);
        for (int k = 0; k < 3; k++) {
            const nurbs_curve &c = f.recs[k].curve;
            vec3 at = curve_pt(&c, c.t0 + share * (c.t1 - c.t0));
            EXPECT_LT(pt_dist(at, curve_pt(&f.kept[k], 1.0)), 1e-9 * s) << k;
        }
        const nurbs_curve &turned = f.recs[1].curve;
        EXPECT_LT(pt_dist(curve_pt(&turned, turned.t0), vec3{0, 1 * s, 1 * s}), 1e-9 * s);
    }
}

/* The form offered fits what can be aligned; its one choice is shared (a
** 2 left by the three-way form counts as 1 in a two-way form), and a
** cancel leaves the store byte for byte. */
TEST_F(Loft, AlignmentFormsAndCancel)
{
    struct row {
        int      same_knots;
        uint32_t has_params;
        uint32_t form;
    } rows[] = {{1, 1, 881}, {0, 1, 880}};
    for (const row &w : rows) {
        SCOPED_TRACE(w.form);
        fresh_store();
        std::vector<uint8_t> before = store_bytes();
        forms_seen.clear();
        form_answer = -1;
        family f;
        f.add(wave(0.0, 0.2, 1.0, {0.5}), {0, 0.5, 1});
        f.add(wave(0.5, 0.2, 1.0, {w.same_knots ? 0.5 : 0.3}), {0, 0.5, 1});
        f.add(wave(1.0, 0.2, 1.0, w.same_knots ? std::vector<double>{0.5} : std::vector<double>{0.2, 0.6}),
              {0, 0.5, 1});
        f.loft(w.has_params, 2);
        ASSERT_EQ(forms_seen.size(), 1u);
        EXPECT_EQ(forms_seen[0], w.form);
        EXPECT_EQ(store_bytes(), before);
        EXPECT_TRUE(live(ENT_NURBS_SURF).empty());
    }
    /* knots that do not line up, no parameters: the knots-only form */
    fresh_store();
    forms_seen.clear();
    form_answer = 1;
    family g;
    g.add(wave(0.0, 0.2, 1.0, {0.5}));
    g.add(wave(0.5, 0.2, 1.0, {0.3}));
    g.add(wave(1.0, 0.2, 1.0, {0.6}));
    g.loft(0, 1);
    ASSERT_EQ(forms_seen.size(), 1u);
    EXPECT_EQ(forms_seen[0], 882u);
    EXPECT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    /* the choice 2 of the three-way form is clipped for a two-way form */
    form_answer = 2;
    family h;
    h.add(wave(0.0, 0.2, 1.0, {0.5}), {0, 0.5, 1});
    h.add(wave(0.5, 0.2, 1.0, {0.5}), {0, 0.5, 1});
    h.add(wave(1.0, 0.2, 1.0, {0.5}), {0, 0.5, 1});
    h.loft(1, 2);
    form_answer = -1;
    forms_seen.clear();
    values_seen.clear();
    EXPECT_EQ(skin_method_form(1, 0), -1);
    ASSERT_EQ(forms_seen.size(), 1u);
    EXPECT_EQ(forms_seen[0], 882u);
    EXPECT_EQ(values_seen[0], 1);
}
