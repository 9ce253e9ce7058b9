/*
** surf_points_test.cpp -- NURBS surfaces on and through grids of points:
** the knots and control nets of the on-points examples, surfaces through
** the points passing through them at their parameters, the form's
** refusals and a short row refused with nothing stored, Esc and back,
** the surface menu's items, and surfaces from a polygon mesh read from a
** DXF file. Every geometric case at sizes 1e-3, 1 and 1e3.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "surfaces/surf_points/grids.h"
#include "curves/n_util.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "platform/plat.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_menu.h"

namespace {
struct step {
    int  result;
    vec3 at;
};
std::deque<step>             menu_script, point_script;
std::deque<surf_points_form> form_script;   /* interp -1: cancel */
std::vector<int>             errors, prompts, menus, form_titles;
std::vector<std::string>     error_texts;
/* The refresh callbacks the command sets, and the fields it disables. */
std::vector<int>             refresh_fields;
void                       (*refresh_fn)() = nullptr;
std::vector<int>             disabled;

const double sizes[] = {1e-3, 1.0, 1e3};

surf_points_form form(int interp, const char *rows, const char *per_row, int ku, int kv, const char *du,
                      const char *dv)
{
    surf_points_form f{(int8_t)interp, "", "", (int8_t)ku, (int8_t)kv, "", ""};
    std::snprintf(f.rows, sizeof f.rows, "%s", rows);
    std::snprintf(f.per_row, sizeof f.per_row, "%s", per_row);
    std::snprintf(f.degree_u, sizeof f.degree_u, "%s", du);
    std::snprintf(f.degree_v, sizeof f.degree_v, "%s", dv);
    return f;
}
const surf_points_form cancel{-1, "", "", 0, 0, "", ""};
}  // namespace

extern "C" int __wrap__Z4menuiiiz(int n, int, int, ...)
{
    menus.push_back(n);
    if (menu_script.empty())
        return 32;
    step s = menu_script.front();
    menu_script.pop_front();
    if (s.result != -1)
        return s.result;
    double px[2];
    view_oracle(s.at, px);
    pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
    return -1;
}

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    form_titles.push_back((int)items[0].record);
    if (items[0].record != 874 && items[0].record != 875)
        return FORM_CANCELLED;
    surf_points_form f = cancel;
    if (!form_script.empty()) {
        f = form_script.front();
        form_script.pop_front();
    }
    if (f.interp < 0)
        return FORM_CANCELLED;
    for (form_item *i = items; i->record; i++) {
        switch (i->record) {
        case 869:
        case 873: *(int8_t *)i->value = f.interp; break;
        case 360: *(int8_t *)i->value = f.knots_u; break;
        case 361: *(int8_t *)i->value = f.knots_v; break;
        case 876: std::snprintf((char *)i->value, i->size + 1, "%s", f.rows); break;
        case 877: std::snprintf((char *)i->value, i->size + 1, "%s", f.per_row); break;
        case 358: std::snprintf((char *)i->value, i->size + 1, "%s", f.degree_u); break;
        case 359: std::snprintf((char *)i->value, i->size + 1, "%s", f.degree_v); break;
        default: break;
        }
    }
    if (refresh_fn)
        refresh_fn();   /* as the form does on a change of a watched field */
    return FORM_ACCEPTED;
}

extern "C" int __real__Z19form_on_refresh_setiPFvvE(int i, void (*fn)());
extern "C" int __wrap__Z19form_on_refresh_setiPFvvE(int i, void (*fn)())
{
    refresh_fields.push_back(i);
    refresh_fn = fn;
    return __real__Z19form_on_refresh_setiPFvvE(i, fn);
}

extern "C" void __wrap__Z19form_disable_fieldsPKi(const int *list)
{
    disabled.clear();
    for (int k = 0; k < 5 && list[k] >= 0; k++)
        disabled.push_back(list[k]);
}

extern "C" int __wrap__Z10pt_in_get2ijP4vec3(int, uint32_t, vec3 *out)
{
    if (point_script.empty())
        return PT_BACK;
    step s = point_script.front();
    point_script.pop_front();
    *out = s.at;
    if (s.result == PT_GIVEN)
        mark_add(out);
    return s.result;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *args, int count)
{
    errors.push_back(n);
    char buf[400];
    msg_format(buf, sizeof buf, msg_get(n), args, count);
    error_texts.push_back(buf);
    return kind == 0 ? 1 : 0;
}

extern "C" void __real__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count);
extern "C" void __wrap__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count)
{
    if (n)
        prompts.push_back(n);
    __real__Z15msg_prompt_argsiPK7msg_argi(n, args, count);
}

namespace {
/* A bent grid of rows x per_row points at size s: point i of row j. */
vec3 grid_pt(int i, int j, double s)
{
    return {s * (i + 0.1 * j), s * 1.5 * j, s * (0.3 * (i - 1.5) * (i - 1.5) + 0.2 * j * j)};
}

std::vector<vec3> grid(int rows, int per_row, double s)
{
    std::vector<vec3> g;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < per_row; i++)
            g.push_back(grid_pt(i, j, s));
    return g;
}

nurbs_surf newest()
{
    nurbs_surf s{};
    std::vector<uint32_t> all = live(ENT_NURBS_SURF);
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
        EXPECT_EQ(nurbs_surf_from_rec(all.back(), &s), 0);
    }
    return s;
}

vec3 surf_at(const nurbs_surf &s, double u, double v)
{
    vec3 out[16];
    EXPECT_EQ(nurbs_surf_eval_derivs(&s, u, v, 0, out), 0);
    return out[0];
}

void expect_pt(const vec3 &a, const vec3 &b, double tol, const std::string &what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class SurfPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        menu_script.clear();
        point_script.clear();
        form_script.clear();
        errors.clear();
        error_texts.clear();
        prompts.clear();
        menus.clear();
        form_titles.clear();
        mark_clear();
    }
    /* The typed-points command with this form and these points, each row
    ** whole, ending with back. */
    int run(const surf_points_form &f, const std::vector<vec3> &pts)
    {
        form_script = {f};
        for (const vec3 &p : pts)
            point_script.push_back({PT_GIVEN, p});
        point_script.push_back({PT_BACK, {}});
        return surf_through_points_cmd();
    }
};
}  // namespace

/* On the points: the grid is the control net, row by row along u, and the
** knots are the examples' (uniform, Bezier with its degree from the count,
** uniform with inner knots). */
TEST_F(SurfPoints, OnPointsNetAndKnotsOfTheExamples)
{
    struct row {
        surf_points_form    f;
        int                 rows, per_row;
        uint32_t            ku, kv;
        std::vector<double> knots_u, knots_v;
    } rows[] = {
        {form(0, "3", "4", 0, 0, "3", "2"), 3, 4, 4, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        {form(0, "3", "4", 1, 0, "4", "2"), 3, 4, 4, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1}},
        {form(0, "3", "5", 0, 1, "2", "9"), 3, 5, 3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 0, 1, 1, 1}},
    };
    for (const row &r : rows) {
        for (double s : sizes) {
            SCOPED_TRACE(std::string(r.f.degree_u) + " at " + std::to_string(s));
            SetUp();
            std::vector<vec3> g = grid(r.rows, r.per_row, s);
            EXPECT_EQ(run(r.f, g), 0);
            EXPECT_TRUE(errors.empty());
            ASSERT_EQ(live(ENT_NURBS_SURF).size(), 1u);
            nurbs_surf n = newest();
            EXPECT_EQ(n.order_u, r.ku);
            EXPECT_EQ(n.order_v, r.kv);
            ASSERT_EQ(n.n_u, (uint32_t)r.per_row);
            ASSERT_EQ(n.n_v, (uint32_t)r.rows);
            EXPECT_EQ(std::vector<double>(n.knots_u, n.knots_u + r.knots_u.size()), r.knots_u);
            EXPECT_EQ(std::vector<double>(n.knots_v, n.knots_v + r.knots_v.size()), r.knots_v);
            for (size_t e = 0; e < g.size(); e++) {
                EXPECT_EQ(n.net[e].x, g[e].x);
                EXPECT_EQ(n.net[e].y, g[e].y);
                EXPECT_EQ(n.net[e].z, g[e].z);
                EXPECT_EQ(n.net[e].w, 1.0);
            }
            /* the corners of a clamped net are on the surface */
            double tol = 1e-9 * s;
            expect_pt(surf_at(n, n.u_range[0], n.v_range[0]), g[0], tol, "first corner");
            expect_pt(surf_at(n, n.u_range[1], n.v_range[1]), g.back(), tol, "last corner");
            nurbs_surf_free(&n);
        }
    }
}

/* Averaged knots are the net's leg lengths: clamped, rising, and scaling
** with the grid. */
TEST_F(SurfPoints, AveragedKnotsScaleWithTheGrid)
{
    std::vector<double> unit_u, unit_v;
    for (double s : {1.0, 1e-3, 1e3}) {
        SCOPED_TRACE(s);
        SetUp();
        EXPECT_EQ(run(form(0, "4", "5", 2, 2, "2", "2"), grid(4, 5, s)), 0);
        nurbs_surf n = newest();
        std::vector<double> ku(n.knots_u, n.knots_u + 8), kv(n.knots_v, n.knots_v + 7);
        for (size_t i = 1; i < ku.size(); i++)
            EXPECT_GE(ku[i], ku[i - 1]);
        EXPECT_EQ(ku[0], 0.0);
        EXPECT_GT(ku[3], 0.0);
        EXPECT_EQ(ku[5], ku[7]);
        if (s == 1.0) {
            unit_u = ku;
            unit_v = kv;
        } else {
            for (size_t i = 0; i < ku.size(); i++)
                EXPECT_NEAR(ku[i], unit_u[i] * s, 1e-12 * s * unit_u.back());
            for (size_t i = 0; i < kv.size(); i++)
                EXPECT_NEAR(kv[i], unit_v[i] * s, 1e-12 * s * unit_v.back());
        }
        nurbs_surf_free(&n);
    }
}

/* Through the points: a bicubic whose u runs across the rows, passing
** through point (i, j) at u knot 3 + j and v knot 3 + i; 2 x 2 points give
** the 4 x 4 surface through the corners. */
TEST_F(SurfPoints, ThroughPointsPassesThroughThemAtTheirParameters)
{
    struct row {
        const char *rows, *per_row;
        int         r, c;
    } rows[] = {{"2", "2", 2, 2}, {"3", "4", 3, 4}, {"5", "3", 5, 3}};
    for (const row &r : rows)
        for (double s : sizes) {
            SCOPED_TRACE(std::string(r.rows) + "x" + r.per_row + " at " + std::to_string(s));
            SetUp();
            std::vector<vec3> g = grid(r.r, r.c, s);
            /* the degrees and knots of the form play no part */
            EXPECT_EQ(run(form(1, r.rows, r.per_row, 1, 2, "9", "1"), g), 0);
            EXPECT_TRUE(errors.empty());
            ASSERT_EQ(live(ENT_NURBS_SURF).size(), 1u);
            nurbs_surf n = newest();
            EXPECT_EQ(n.order_u, 4u);
            EXPECT_EQ(n.order_v, 4u);
            expect_through_grid(n, g, r.r, r.c, 1e-9 * s);
            nurbs_surf_free(&n);
        }
}

/* Settings a grid cannot take bring the form back with the message; the
** second form cancelled ends the command with -1 and nothing stored. */
TEST_F(SurfPoints, FormRefusalsBringTheFormBack)
{
    struct row {
        surf_points_form f;
        int              message;
        const char      *text;
    } rows[] = {
        {form(0, "1", "4", 0, 0, "3", "2"), 3211, "A surface needs at least 2 rows of at least 2 points."},
        {form(0, "3", "1", 0, 0, "3", "2"), 3211, nullptr},
        {form(1, "1", "4", 0, 0, "3", "2"), 3211, nullptr},
        {form(1, "3", "-2", 0, 0, "3", "2"), 3211, nullptr},
        {form(0, "3", "30", 0, 0, "21", "2"), 1045, "The degree must be 20 or less."},
        {form(1, "3", "30", 0, 0, "3", "21"), 1045, nullptr},
        {form(0, "3", "4", 0, 0, "4", "2"), 1049, "The points per row must be more than the u degree."},
        {form(0, "3", "4", 0, 0, "3", "3"), 1050, "The rows must be more than the v degree."},
        {form(0, "3", "4", 0, 0, "0", "2"), 888, "The degree must be at least 1."},
        {form(0, "3", "4", 0, 0, "", "2"), 888, nullptr},
    };
    std::vector<uint8_t> before = store_bytes();
    for (const row &r : rows) {
        SCOPED_TRACE(r.message);
        SetUp();
        form_script = {r.f, cancel};
        EXPECT_EQ(surf_through_points_cmd(), -1);
        EXPECT_EQ(errors, std::vector<int>{r.message});
        if (r.text) {
            ASSERT_EQ(error_texts.size(), 1u);
            EXPECT_EQ(error_texts[0], r.text);
        }
        EXPECT_EQ(form_titles, (std::vector<int>{874, 874}));
        EXPECT_EQ(store_bytes(), before);
    }
    /* a negative degree counts as 1 */
    SetUp();
    EXPECT_EQ(run(form(0, "2", "3", 0, 0, "-3", "-1"), grid(2, 3, 1)), 0);
    nurbs_surf n = newest();
    EXPECT_EQ(n.order_u, 2u);
    EXPECT_EQ(n.order_v, 2u);
    nurbs_surf_free(&n);
}

/* More than 21 points in a Bezier span end the entry before a point is
** asked for; nothing is stored. */
TEST_F(SurfPoints, BezierLimitsEndTheEntry)
{
    std::vector<uint8_t> before = store_bytes();
    for (auto [f, message] : {std::pair{form(0, "2", "22", 1, 0, "3", "1"), 1042},
                              std::pair{form(0, "22", "2", 0, 1, "1", "3"), 1043}}) {
        SetUp();
        form_script = {f};
        EXPECT_EQ(surf_through_points_cmd(), 0);
        EXPECT_EQ(errors, std::vector<int>{message});
        EXPECT_TRUE(std::find(prompts.begin(), prompts.end(), 1040) == prompts.end());
        EXPECT_EQ(store_bytes(), before);
    }
}

/* A row ended before its last point is refused with the message and
** nothing stored; the next grid is asked for, and a whole one is made. */
TEST_F(SurfPoints, ShortRowIsRefusedNothingStored)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        std::vector<uint8_t> before = store_bytes();
        std::vector<vec3>    g = grid(3, 4, s);
        form_script = {form(0, "3", "4", 0, 0, "3", "2")};
        for (int e = 0; e < 5; e++)
            point_script.push_back({PT_GIVEN, g[e]});
        point_script.push_back({PT_ITEM10_CHOSEN, {}});
        point_script.push_back({PT_BACK, {}});
        EXPECT_EQ(surf_through_points_cmd(), 0);
        EXPECT_EQ(errors, std::vector<int>{3210});
        ASSERT_EQ(error_texts.size(), 1u);
        EXPECT_EQ(error_texts[0], "Row 2 ended after 1 of its 4 points: every point of the grid is needed, so no "
                                  "surface was made.");
        EXPECT_EQ(store_bytes(), before);
        EXPECT_EQ(mark_count(), 0u);

        /* refused, then a whole grid on the next round */
        SetUp();
        form_script = {form(0, "3", "4", 0, 0, "3", "2")};
        point_script = {{PT_GIVEN, g[0]}, {PT_ITEM10_CHOSEN, {}}};
        for (const vec3 &p : g)
            point_script.push_back({PT_GIVEN, p});
        point_script.push_back({PT_BACK, {}});
        EXPECT_EQ(surf_through_points_cmd(), 0);
        EXPECT_EQ(errors, std::vector<int>{3210});
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    }
}

/* The prompt names point and row; Esc and back at any point leave the
** store as it was and no markers; a cancelled form ends with -1. */
TEST_F(SurfPoints, EscapeAndBackLeaveTheStore)
{
    std::vector<vec3> g = grid(2, 3, 1);
    for (int stop : {PT_ESCAPE, PT_BACK})
        for (int at : {0, 4}) {
            SCOPED_TRACE(std::to_string(stop) + " at " + std::to_string(at));
            SetUp();
            std::vector<uint8_t> before = store_bytes();
            form_script = {form(1, "2", "3", 0, 0, "3", "3")};
            for (int e = 0; e < at; e++)
                point_script.push_back({PT_GIVEN, g[e]});
            point_script.push_back({stop, {}});
            point_script.push_back({PT_GIVEN, g[0]});   /* never asked for */
            EXPECT_EQ(surf_through_points_cmd(), 0);
            EXPECT_EQ(point_script.size(), 1u);
            EXPECT_EQ(store_bytes(), before);
            EXPECT_EQ(mark_count(), 0u);
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(std::count(prompts.begin(), prompts.end(), 1040), at + 1);
        }
    SetUp();
    std::vector<uint8_t> before = store_bytes();
    form_script = {cancel};
    EXPECT_EQ(surf_through_points_cmd(), -1);
    EXPECT_EQ(surf_through_grid_cmd(1), -1);
    EXPECT_EQ(form_titles, (std::vector<int>{874, 875}));
    EXPECT_EQ(store_bytes(), before);
}

/* The surface menu: item 11 is the surface settings form, item 0 the
** points menu whose items open the two forms; item 5 opens the group
** menu, whose Finish with no surface picked makes nothing; back leaves
** each menu. */
TEST_F(SurfPoints, SurfaceMenuItems)
{
    std::vector<uint8_t> before = store_bytes();
    menu_script = {{11, {}}, {5, {}}, {0, {}}, {0, {}}, {0, {}}, {1, {}}, {31, {}}, {31, {}}};
    EXPECT_EQ(surf_menu(), 1);
    EXPECT_EQ(menus, (std::vector<int>{371, 371, 6, 371, 868, 868, 868, 371}));
    EXPECT_EQ(form_titles, (std::vector<int>{518, 874, 875}));
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), 1156), 4);
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(menu_script.empty());
}

/* Item 4 runs the fillet between surfaces: its form first (cancelled
** here, so nothing is made), then the menu again. */
TEST_F(SurfPoints, SurfaceMenuItemFourIsTheFillet)
{
    std::vector<uint8_t> before = store_bytes();
    menu_script = {{4, {}}, {31, {}}};
    EXPECT_EQ(surf_menu(), 1);
    EXPECT_EQ(menus, (std::vector<int>{371, 371}));
    EXPECT_EQ(form_titles, (std::vector<int>{904}));
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(menu_script.empty());
}

/* Point grids read from a DXF polygon mesh: picked, on the points and
** through them; another item of the menu ends the picking with 100. */
TEST_F(SurfPoints, SurfacesFromADxfPolygonMesh)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        std::vector<vec3> g = grid(3, 4, s);
        ASSERT_EQ(read_mesh_dxf(g, 3, 4), 0);
        ASSERT_EQ(live(ENT_POINT_GRID).size(), 1u);
        view_extents(view_current());
        view_mark_stale();
        view_redraw(view_current(), 0);

        errors.clear();
        form_script = {form(0, "", "", 0, 0, "3", "2")};
        menu_script = {{-1, g[5]}, {-1, g[0]}, {0, {}}};
        EXPECT_EQ(surf_through_grid_cmd(1), 100);
        EXPECT_TRUE(errors.empty());
        ASSERT_EQ(live(ENT_NURBS_SURF).size(), 2u);
        nurbs_surf n = newest();
        ASSERT_EQ(n.n_u, 4u);
        ASSERT_EQ(n.n_v, 3u);
        for (size_t e = 0; e < g.size(); e++)
            expect_pt({n.net[e].x, n.net[e].y, n.net[e].z}, g[e], 1e-12 * s, "control point " + std::to_string(e));
        nurbs_surf_free(&n);

        form_script = {form(1, "", "", 0, 0, "3", "2")};
        menu_script = {{-1, g[5]}, {31, {}}};
        EXPECT_EQ(surf_through_grid_cmd(1), 31);
        n = newest();
        expect_through_grid(n, g, 3, 4, 1e-9 * s);
        nurbs_surf_free(&n);

        /* Esc at the pick: nothing made, the pick filter as it was */
        uint32_t mask = sel_get_type_mask();
        size_t   count = live(ENT_NURBS_SURF).size();
        form_script = {form(0, "", "", 0, 0, "3", "2")};
        menu_script = {{32, {}}};
        EXPECT_EQ(surf_through_grid_cmd(1), 0);
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), count);
        EXPECT_EQ(sel_get_type_mask(), mask);

        /* settings the grid cannot take: the form comes back */
        errors.clear();
        form_script = {form(0, "", "", 0, 0, "3", "3"), cancel};
        menu_script = {{-1, g[5]}};
        size_t made = live(ENT_NURBS_SURF).size();
        EXPECT_EQ(surf_through_grid_cmd(1), -1);
        EXPECT_EQ(errors, std::vector<int>{1050});
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), made);
    }
}

/* Two neighbouring points on one place leave no surface through them: the
** message, nothing stored; on the points the same grid is a surface. */
TEST_F(SurfPoints, CoincidentNeighboursNoSurfaceThrough)
{
    for (double sz : sizes) {
        SCOPED_TRACE(sz);
        SetUp();
        std::vector<vec3> g = grid(2, 3, sz);
        g[4] = g[3];
        std::vector<uint8_t> before = store_bytes();
        EXPECT_EQ(run(form(1, "2", "3", 0, 0, "3", "3"), g), 0);
        EXPECT_EQ(errors, std::vector<int>{3212});
        EXPECT_EQ(store_bytes(), before);
        SetUp();
        EXPECT_EQ(run(form(0, "2", "3", 0, 0, "2", "1"), g), 0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(live(ENT_NURBS_SURF).size(), 1u);
    }
}

/* The refresh disables both knot types and degrees while interpolating, and
** a degree whose knots are Bezier; on the typed form and the grid form. */
TEST_F(SurfPoints, RefreshDisablesWhatTheSettingsDoNotUse)
{
    struct row {
        int              grid, interp, ku, kv;
        std::vector<int> off;
    } rows[] = {
        {0, 1, 0, 0, {4, 5, 6, 7}}, {0, 0, 1, 0, {6}}, {0, 0, 1, 1, {6, 7}}, {0, 0, 2, 0, {}},
        {1, 1, 0, 0, {2, 3, 4, 5}}, {1, 0, 0, 1, {5}},  {1, 0, 2, 2, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.grid) + std::to_string(r.interp) + std::to_string(r.ku) + std::to_string(r.kv));
        SetUp();
        refresh_fields.clear();
        disabled = {-9};
        form_script = {form(r.interp, "3", "4", r.ku, r.kv, "3", "2"), cancel};
        menu_script = {{31, {}}};
        point_script = {{PT_BACK, {}}};
        if (r.grid)
            surf_through_grid_cmd(1);
        else
            surf_through_points_cmd();
        EXPECT_EQ(disabled, r.off);
        EXPECT_EQ(refresh_fields, r.grid ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 4, 5}));
        refresh_fn = nullptr;
    }
}
