/*
** nurbs_create_test.cpp -- NURBS curves through and on typed points: the
** form's degree limits and settings, the knots of the single-span and
** uniform examples, the control points at the thirds of two points, a curve
** through points passing through them, the 21-point single span, too few
** points, Esc and a cancelled form leaving the store as it was; curves
** from a picked point list and from a chain of one line.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "construct/nurbs_create.h"
#include "curves/knot_place.h"
#include "curves/n_util.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/pt_in.h"
#include "script.h"
#include "store_view.h"
#include "surfaces/nurbs_ent.h"

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

spl_create_form form(int method, int knots, const char *degree, int polygon = 0)
{
    spl_create_form f{(int8_t)method, (int8_t)knots, "", (int8_t)polygon};
    /* the field is zeroed above, so its last byte stays the terminator */
    const size_t len = std::strlen(degree);
    EXPECT_LT(len, sizeof f.degree) << degree;
    std::memcpy(f.degree, degree, std::min(len, sizeof f.degree - 1));
    return f;
}

/* The newest stored NURBS curve. */
nurbs_curve newest()
{
    nurbs_curve c{};
    std::vector<uint32_t> all = live(ENT_NURBS_CURVE);
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
        EXPECT_EQ(nurbs_curve_from_rec(all.back(), &c), 0);
    }
    return c;
}

vec3 point_at(const nurbs_curve &c, double t)
{
    nurbs_cp out[NURBS_MAX_ORDER];
    nurbs_curve_derivs4_arrays((int)c.n - 1, (int)c.order - 1, c.knots, c.cps, t, 0, out, 0);
    return {out[0].x, out[0].y, out[0].z};
}

/* The cubic through the points: two more control points than points, and
** point i at the knot of its parameter. */
void expect_through(const nurbs_curve &c, const std::vector<vec3> &pts, double tol)
{
    ASSERT_EQ(c.n, pts.size() + 2);
    for (size_t i = 0; i < pts.size(); i++) {
        vec3 p = point_at(c, c.knots[3 + i]);
        EXPECT_NEAR(p.x, pts[i].x, tol) << i;
        EXPECT_NEAR(p.y, pts[i].y, tol) << i;
        EXPECT_NEAR(p.z, pts[i].z, tol) << i;
    }
}

class NurbsCreate : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        nurbs_form_script.clear();
        point_script.clear();
        menu_script.clear();
        errors.clear();
        spl_order = 4;
        spl_knot_method = 1;
        spl_show_polygon = 0;
        spl_create_on_points = 0;
    }
    /* The command with these form answers and typed points (each then
    ** Done), ending with back. */
    int run(const spl_create_form &f, const std::vector<vec3> &pts, int last = PT_ITEM10_CHOSEN)
    {
        nurbs_form_script = {f};
        for (const vec3 &p : pts)
            point_script.push_back({PT_GIVEN, p});
        point_script.push_back({last, {}});
        point_script.push_back({PT_BACK, {}});
        return nurbs_create_points_cmd();
    }
};
}  // namespace

/* Degree 3 is order 4; 0 and 21 are refused by number and change nothing. */
TEST_F(NurbsCreate, FormDegreeLimitsAndSettings)
{
    struct row {
        spl_create_form f;
        int             result, order, method, on_points, polygon;
        std::vector<int> errors;
    } rows[] = {
        {form(1, 0, "3", 1), 0, 4, 0, 1, 1, {}},
        {form(1, 1, "5"), 0, 6, 2, 1, 0, {}},
        {form(0, 2, "20"), 0, 21, 1, 0, 0, {}},
        {form(1, 0, "0"), -1, 4, 1, 0, 0, {888}},
        {form(1, 0, "21"), -1, 4, 1, 0, 0, {364}},
        {form(1, 0, ""), -1, 4, 1, 0, 0, {888}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.f.degree);
        SetUp();
        EXPECT_EQ(spl_create_form_read(&r.f), r.result);
        EXPECT_EQ(spl_order, r.order);
        EXPECT_EQ(spl_knot_method, r.method);
        EXPECT_EQ(spl_create_on_points, r.on_points);
        EXPECT_EQ(spl_show_polygon, r.polygon);
        EXPECT_EQ(errors, r.errors);
    }
}

/* The Parts' examples on the points: four points single span, six points
** uniform at order 4; the control points are the points typed. */
TEST_F(NurbsCreate, OnPointsKnotsOfTheExamples)
{
    for (double s : sizes) {
        struct row {
            int                 knots, n;
            std::vector<double> want, range;
        } rows[] = {
            {1, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1}},
            {0, 6, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 3}},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << s << " " << r.knots);
            SetUp();
            std::vector<vec3> pts;
            for (int i = 0; i < r.n; i++)
                pts.push_back({s * i, s * (i % 2), s * 0.5 * i * i});
            EXPECT_EQ(run(form(1, r.knots, "3"), pts), 0);
            EXPECT_EQ(form_records, (std::vector<uint32_t>{362, 1021, 365, 364, 363}));
            ASSERT_EQ(live(ENT_NURBS_CURVE).size(), 1u);
            nurbs_curve c = newest();
            ASSERT_EQ(c.n, (uint32_t)r.n);
            EXPECT_EQ(c.order, 4u);
            for (size_t i = 0; i < r.want.size(); i++)
                EXPECT_EQ(c.knots[i], r.want[i]) << i;
            EXPECT_EQ(c.t0, r.range[0]);
            EXPECT_EQ(c.t1, r.range[1]);
            for (int i = 0; i < r.n; i++) {
                EXPECT_EQ(c.cps[i].x, pts[i].x);
                EXPECT_EQ(c.cps[i].y, pts[i].y);
                EXPECT_EQ(c.cps[i].z, pts[i].z);
                EXPECT_EQ(c.cps[i].w, 1.0);
            }
            nurbs_curve_free(&c);
        }
    }
}

/* Through two points: the straight cubic with its control points at the
** thirds; through five: the curve passes through each at its knot. */
TEST_F(NurbsCreate, ThroughPointsPassesThroughThem)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 a{s, 2 * s, 0}, b{4 * s, -s, 3 * s};
        EXPECT_EQ(run(form(0, 2, "3"), {a, b}), 0);
        nurbs_curve c = newest();
        ASSERT_EQ(c.n, 4u);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(c.cps[i].x, a.x + (b.x - a.x) * i / 3, 1e-12 * s);
            EXPECT_NEAR(c.cps[i].y, a.y + (b.y - a.y) * i / 3, 1e-12 * s);
            EXPECT_NEAR(c.cps[i].z, a.z + (b.z - a.z) * i / 3, 1e-12 * s);
        }
        nurbs_curve_free(&c);

        fresh_store();
        std::vector<vec3> pts = {{0, 0, 0}, {s, s, 0}, {2.5 * s, 0.5 * s, s}, {3 * s, -s, 0}, {5 * s, 0, 0}};
        EXPECT_EQ(run(form(0, 2, "3"), pts), 0);
        c = newest();
        expect_through(c, pts, 1e-9 * s);
        nurbs_curve_free(&c);
    }
}

/* Single span: the 21st point ends the entry and builds order 21, the next
** point starts another curve; too few points for the order: 373, nothing
** stored; Esc at a point and a cancelled form store nothing. */
TEST_F(NurbsCreate, EntryLimitsAndRefusals)
{
    std::vector<vec3> pts;
    for (int i = 0; i < 21; i++)
        pts.push_back({(double)i, std::sin(i), 0});
    nurbs_form_script = {form(1, 1, "3")};
    for (const vec3 &p : pts)
        point_script.push_back({PT_GIVEN, p});
    point_script.push_back({PT_BACK, {}});
    EXPECT_EQ(nurbs_create_points_cmd(), 0);
    EXPECT_TRUE(point_script.empty());
    nurbs_curve c = newest();
    EXPECT_EQ(c.order, 21u);
    EXPECT_EQ(c.n, 21u);
    nurbs_curve_free(&c);

    struct row {
        const char            *name;
        std::vector<spl_create_form> forms;
        std::vector<step>      points;
        int                    result;
        std::vector<int>       errors;
    } rows[] = {
        {"three points at order 4", {form(1, 0, "3")},
         {{PT_GIVEN, {0, 0, 0}}, {PT_GIVEN, {1, 0, 0}}, {PT_GIVEN, {2, 1, 0}}, {PT_ITEM10_CHOSEN, {}}, {PT_BACK, {}}},
         0, {373}},
        {"Esc at the second point", {form(0, 2, "3")}, {{PT_GIVEN, {0, 0, 0}}, {PT_ESCAPE, {}}}, 32, {}},
        {"back at once", {form(0, 2, "3")}, {{PT_BACK, {}}}, 0, {}},
        {"done at once", {form(0, 2, "3")}, {{PT_ITEM10_CHOSEN, {}}}, 0, {}},
        {"form cancelled", {form(-1, 0, "")}, {}, 0, {}},
        {"degree 21", {form(1, 0, "21")}, {}, 0, {364}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        std::vector<uint8_t> before = store_bytes();
        nurbs_form_script.assign(r.forms.begin(), r.forms.end());
        point_script.assign(r.points.begin(), r.points.end());
        EXPECT_EQ(nurbs_create_points_cmd(), r.result);
        EXPECT_EQ(errors, r.errors);
        EXPECT_EQ(store_bytes(), before);
        EXPECT_TRUE(point_script.empty());
    }
}

namespace {
/* Where a world point is on screen, for a scripted click. */
step click(const vec3 &p) { return {-1, p}; }
}  // namespace

/* A point list picked in the Point lists command gives the curve through
** its points, or with them as its control points at the set order; back
** ends the command with the type mask as before. */
TEST_F(NurbsCreate, FromPointListsThroughAndOn)
{
    for (double s : sizes) {
        for (int on = 0; on < 2; on++) {
            SCOPED_TRACE(testing::Message() << s << " on " << on);
            SetUp();
            std::vector<vec3> pts = {{0, 0, 0}, {s, s, 0}, {2.5 * s, 0.5 * s, s}, {3 * s, -s, 0}, {5 * s, 0, 0}};
            ASSERT_GE(ent_new_polyline(pts, 3), 0);
            zoom_fit_cmd();
            uint32_t mask = sel_get_type_mask();
            nurbs_form_script = {form(on, 0, "2")};
            menu_script = {{0, {}}, click({0.5 * s, 0.5 * s, 0}), {31, {}}};
            errors.clear();
            EXPECT_EQ(nurbs_from_ptlist_cmd(), 0);
            EXPECT_EQ(sel_get_type_mask(), mask);
            EXPECT_EQ(errors, std::vector<int>{});
            ASSERT_EQ(live(ENT_NURBS_CURVE).size(), 1u);
            nurbs_curve c = newest();
            if (on) {
                ASSERT_EQ(c.n, 5u);
                EXPECT_EQ(c.order, 3u);
                for (int i = 0; i < 5; i++) {
                    EXPECT_EQ(c.cps[i].x, pts[i].x);
                    EXPECT_EQ(c.cps[i].y, pts[i].y);
                    EXPECT_EQ(c.cps[i].z, pts[i].z);
                }
            } else {
                expect_through(c, pts, 1e-9 * s);
            }
            nurbs_curve_free(&c);
        }
    }
}

/* Esc or back in the point-list chaining, and a cancelled form followed by
** back: nothing made, the store as it was, the type mask as before. */
TEST_F(NurbsCreate, FromPointListsEscAndBack)
{
    struct row {
        const char     *name;
        spl_create_form f;
        int             answer, result;
    } rows[] = {
        {"Esc", form(0, 0, "3"), 32, 32},
        {"back", form(1, 0, "3"), 31, 0},
        {"cancelled form, back", form(-1, 0, ""), 31, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        std::vector<vec3> pts = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
        ASSERT_GE(ent_new_polyline(pts, 3), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        uint32_t mask = sel_get_type_mask();
        nurbs_form_script = {r.f};
        menu_script = {{r.answer, {}}};
        EXPECT_EQ(nurbs_from_ptlist_cmd(), r.result);
        EXPECT_EQ(sel_get_type_mask(), mask);
        EXPECT_EQ(store_bytes(), before);
        EXPECT_TRUE(menu_script.empty());
    }
}

/* One line chained: its curve, from end to end; Esc gives 31 and leaves the
** curve empty and the store as it was. */
TEST_F(NurbsCreate, FromChainOfOneLine)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 a{s, 0, 0}, b{4 * s, 2 * s, 0};
        ASSERT_GE(ent_new_line(&a, &b), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        nurbs_curve c{};
        menu_script = {{0, {}}, click({3.4 * s, 1.6 * s, 0})};
        EXPECT_EQ(nurbs_from_chain_cmd(43, &c, nullptr, 258), 0);
        ASSERT_GE(c.n, 2u);
        vec3 p0 = point_at(c, c.t0), p1 = point_at(c, c.t1);
        bool fwd = v3_dist(&p0, &a) < 1e-9 * s && v3_dist(&p1, &b) < 1e-9 * s;
        bool back = v3_dist(&p0, &b) < 1e-9 * s && v3_dist(&p1, &a) < 1e-9 * s;
        EXPECT_TRUE(fwd || back);
        nurbs_curve_free(&c);
        EXPECT_EQ(store_bytes(), before);

        nurbs_curve e{};
        menu_script = {{32, {}}};
        EXPECT_EQ(nurbs_from_chain_cmd(43, &e, nullptr, 258), 31);
        EXPECT_EQ(e.n, 0u);
        EXPECT_EQ(e.knots, nullptr);
        EXPECT_EQ(store_bytes(), before);
    }
}
