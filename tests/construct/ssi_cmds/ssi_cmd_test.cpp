/*
** ssi_cmd_test.cpp -- the commands on two picked surfaces, a sphere and a
** plane cutting it: the intersection curves lie on both; the tool-centre
** curves at the tool's distance from both; the constant fillet is a grid
** surface and two contact splines whose plane contacts sit under a ball of
** the radius touching the sphere; the varying fillet with three radius
** points has the given radii at them. Bad picks, Esc, back and cancelled
** forms leave the store byte for byte, markers cleared, pick context and
** type mask as before.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "construct/curve_cmds/curve_samples.h"
#include "construct/curve_cmds/store_view.h"
#include "construct/create.h"
#include "construct/ssi_cmd.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/mark.h"
#include "framework/cfg.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "program_view.h"
#include "surfaces/ssi.h"
#include "surfaces/surf_attr.h"
#include "surfaces/ssi/ssi_fix.h"
#include "surfaces/ssi_var.h"

int zoom_fit_cmd();   /* display/view_cmd.h names another xform */
extern "C" void __real__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count);

namespace {
struct step {
    int  result;   /* -1: a click at the world point */
    vec3 at;
};
/* One form's answer: cancelled, or texts (choices as numbers) by record. */
struct answer {
    bool                            cancel;
    std::map<uint32_t, std::string> set;
};
std::deque<step>   menu_script, point_script;
std::deque<answer> form_script;
std::vector<int>   errors, prompts;
std::vector<uint32_t> forms_run;   /* the first record of each form shown */
std::vector<std::string> radius_shown;   /* the radius texts the forms start from */
std::vector<int>      disabled;      /* the last field list greyed out, -1 ended */

bool is_choice(uint32_t rec) { return rec == 903 || rec == 393 || rec == 394; }
}  // namespace

extern "C" int __wrap__Z4menuiiiz(int, int, int, ...)
{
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
    forms_run.push_back(items[0].record);
    for (form_item *i = items; i->record; i++)
        if (i->record == 141 || i->record == 392)
            radius_shown.push_back((const char *)i->value);
    answer a = form_script.empty() ? answer{true, {}} : form_script.front();
    if (!form_script.empty())
        form_script.pop_front();
    if (a.cancel)
        return FORM_CANCELLED;
    for (form_item *i = items; i->record; i++) {
        auto f = a.set.find(i->record);
        if (f == a.set.end())
            continue;
        if (is_choice(i->record))
            *(int8_t *)i->value = (int8_t)std::atoi(f->second.c_str());
        else
            std::snprintf((char *)i->value, (size_t)i->size + 1, "%s", f->second.c_str());
    }
    return FORM_ACCEPTED;
}

extern "C" void __wrap__Z19form_disable_fieldsPKi(const int *list)
{
    disabled.clear();
    for (; *list != -1; list++)
        disabled.push_back(*list);
}

extern "C" int __wrap__Z10pt_in_get2ijP4vec3(int, uint32_t, vec3 *out)
{
    if (point_script.empty())
        return PT_BACK;
    step s = point_script.front();
    point_script.pop_front();
    *out = s.at;
    if (s.result == PT_GIVEN)
        mark_add(out);   /* the given point is marked */
    return s.result;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" void __wrap__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count)
{
    if (n)
        prompts.push_back(n);
    __real__Z15msg_prompt_argsiPK7msg_argi(n, args, count);
}

namespace {
/* The sphere of radius R about the origin and the plane z = R/2 over
** x in [-2R, 2R], y in [-2R, R/5]: they meet in an arc of the circle of
** radius R sqrt(3)/2; the sphere is picked on its equator where the plane
** is not, the plane at its far corner. */
struct scene {
    double   R;
    uint32_t sphere, plane;
    vec3     at_sphere, at_plane;
};

uint32_t store_shown(tsurf *t)
{
    uint32_t off = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(&t->ns, 1, &off, &h), 0);
    EXPECT_GE(h, 0);
    ts_close(t);
    return off;
}

scene make_scene(double R, double plane_z = 0.5)
{
    fresh_store();
    ts_detect();
    scene sc{R, 0, 0, {0, R, 0}, {2 * R, -2 * R, plane_z * R}};
    tsurf s, p;
    ts_sphere(&s, R, [](const vec3 &q) { return q; });
    sc.sphere = store_shown(&s);
    ts_plane(&p, {-2 * R, -2 * R, plane_z * R}, {4 * R, 0, 0}, {0, 2.2 * R, 0});
    sc.plane = store_shown(&p);
    zoom_fit_cmd();
    return sc;
}

double len(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

/* Records of a type made since the store ended at from. */
std::vector<uint32_t> made(uint8_t type, uint32_t from)
{
    std::vector<uint32_t> out;
    for (uint32_t off : live(type))
        if (off >= from)
            out.push_back(off);
    return out;
}

/* The ball radius that puts a plane contact point under a ball touching
** the sphere from outside: |p + rho z| = R + rho. */
double ball_over(const vec3 &p, double R)
{
    return (p.x * p.x + p.y * p.y + p.z * p.z - R * R) / (2 * (R - p.z));
}

class SsiCmd : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu_script.clear();
        point_script.clear();
        form_script.clear();
        errors.clear();
        prompts.clear();
        forms_run.clear();
        mark_clear();
        sel_allow_all_types();
        ctx = pick_ctx_top();
        buf = pick_buf_top();
        mask = sel_get_type_mask();
    }
    void TearDown() override
    {
        EXPECT_EQ(pick_ctx_top(), ctx);
        EXPECT_EQ(pick_buf_top(), buf);
        EXPECT_EQ(sel_get_type_mask(), mask);
        EXPECT_EQ(mark_count(), 0u);
        EXPECT_EQ(ssi_var_ctx, nullptr);
        EXPECT_TRUE(menu_script.empty());
        EXPECT_TRUE(point_script.empty());
        EXPECT_TRUE(form_script.empty());
    }
    pick_ctx       *ctx = nullptr;
    const pick_buf *buf = nullptr;
    uint32_t        mask = 0;
};

/* The pieces of the fillet made since from: per grid surface a contact
** spline on the plane and one on the sphere; the plane contacts' points. */
void fillet_made(const scene &sc, uint32_t from, std::vector<vec3> *on_plane)
{
    size_t n = made(ENT_GRID_SURF, from).size();
    ASSERT_GE(n, 1u);
    std::vector<uint32_t> spl = made(ENT_SPLINE, from);
    ASSERT_EQ(spl.size(), 2 * n);
    const double tol = 2 * ssi_tol_get();
    size_t plane = 0, sphere = 0;
    for (uint32_t off : spl) {
        std::vector<vec3> pts = samples(off, 24);
        bool flat = true, round = true;
        for (const vec3 &q : pts) {
            flat = flat && std::fabs(q.z - 0.5 * sc.R) < tol;
            round = round && std::fabs(len(q) - sc.R) < tol;
        }
        plane += flat;
        sphere += round;
        if (flat)
            on_plane->insert(on_plane->end(), pts.begin(), pts.end());
    }
    EXPECT_EQ(plane, n);
    EXPECT_EQ(sphere, n);
}
}  // namespace

/* Item 7: the picked pair meets in curves on both; the loop takes a new
** pair until a menu answer ends it. */
TEST_F(SsiCmd, IntersectionCurvesLieOnBoth)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene sc = make_scene(s);
        uint32_t from = db_end();
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {31, {}}};
        prompts.clear();
        EXPECT_EQ(ssi_cmd_plain(7), 31);
        ASSERT_GE(prompts.size(), 4u);
        EXPECT_EQ(std::vector<int>(prompts.begin(), prompts.begin() + 3), (std::vector<int>{221, 222, 225}));
        EXPECT_EQ(prompts.back(), 221);
        EXPECT_TRUE(errors.empty());
        std::vector<uint32_t> c = made(ENT_NURBS_CURVE, from);
        ASSERT_GE(c.size(), 1u);
        double tol = 2 * ssi_tol_get(), length = 0;
        for (uint32_t off : c) {
            std::vector<vec3> pts = samples(off, 400);
            for (size_t i = 1; i < pts.size(); i++)
                length += len({pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y, pts[i].z - pts[i - 1].z});
        }
        /* the whole arc, once: the pieces meet at the sphere's seam */
        const double rho = s * std::sqrt(0.75);
        EXPECT_NEAR(length, rho * (M_PI + 2 * std::asin(0.2 * s / rho)), 1e-3 * s);
        for (uint32_t off : c)
            for (const vec3 &q : samples(off, 24)) {
                EXPECT_NEAR(len(q), s, tol);
                EXPECT_NEAR(q.z, 0.5 * s, tol);
                EXPECT_LE(q.y, 0.2 * s + tol);
            }
        EXPECT_EQ(ssi_par.mode, (uint32_t)SSI_PLAIN);
    }
}

/* Item 8: a ball tool of radius r (corner radius r, no added distance):
** the curves of its centre are r from both surfaces. */
TEST_F(SsiCmd, ToolCentreCurvesAtTheToolRadius)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene sc = make_scene(s);
        char r_text[16];
        std::snprintf(r_text, sizeof r_text, "%.6g", 0.2 * s);
        form_script = {{false, {{60, r_text}, {61, r_text}, {117, "0"}}}};
        uint32_t from = db_end();
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
        EXPECT_EQ(ssi_cmd_tool(8), 32);
        EXPECT_EQ(forms_run, (std::vector<uint32_t>{59}));
        EXPECT_TRUE(errors.empty());
        const double r = 0.2 * s, tol = 2 * ssi_tol_get();
        EXPECT_NEAR(ssi_par.d, r, 1e-9 * s);
        std::vector<uint32_t> c = made(ENT_NURBS_CURVE, from);
        ASSERT_GE(c.size(), 1u);
        for (uint32_t off : c)
            for (const vec3 &q : samples(off, 24)) {
                EXPECT_NEAR(std::fabs(len(q) - s), r, tol);
                EXPECT_NEAR(std::fabs(q.z - 0.5 * s), r, tol);
            }
        forms_run.clear();
    }
}

/* Bad picks: a line is not picked as a surface; the same surface twice is
** message 223 and the loop waits for a new pair; nothing is stored. A
** cancelled tool form runs nothing. */
TEST_F(SsiCmd, BadPicksAndCancelledToolFormStoreNothing)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene sc = make_scene(s);
        vec3 a{3 * s, 2 * s, 0}, b{4 * s, 3 * s, 0};
        ASSERT_GE(ent_new_line(&a, &b), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        menu_script = {{-1, {3.5 * s, 2.5 * s, 0}}, {-1, sc.at_sphere}, {-1, sc.at_sphere}, {32, {}}};
        prompts.clear();
        EXPECT_EQ(ssi_cmd_plain(7), 32);
        EXPECT_EQ(errors, (std::vector<int>{223}));
        EXPECT_EQ(prompts, (std::vector<int>{221, 221, 222, 221}));
        EXPECT_EQ(store_bytes(), before);

        form_script = {{true, {}}};
        prompts.clear();
        EXPECT_EQ(ssi_cmd_tool(8), 0);
        EXPECT_TRUE(prompts.empty());
        EXPECT_EQ(store_bytes(), before);
        errors.clear();
    }
}

/* The constant fillet: its form's radius becomes the configured one; a
** grid surface and two contact splines; under each plane contact a ball
** of the radius touches the sphere. A radius below 0.002 runs with 0.002. */
TEST_F(SsiCmd, ConstantFilletStored)
{
    double keep = cfg_settings()->fillet;
    for (double s : {1.0, 1e3}) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene sc = make_scene(s);
        char r_text[16];
        std::snprintf(r_text, sizeof r_text, "%.6g", 0.15 * s);
        form_script = {{false, {{903, "0"}, {141, r_text}}}};
        uint32_t from = db_end();
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
        ssi_cmd_fillet(4);
        EXPECT_TRUE(errors.empty());
        EXPECT_DOUBLE_EQ(cfg_settings()->fillet, 0.15 * s);
        EXPECT_EQ(ssi_fillet_choice, 0);
        std::vector<vec3> flat;
        fillet_made(sc, from, &flat);
        ASSERT_FALSE(flat.empty());
        for (const vec3 &q : flat)
            EXPECT_NEAR(ball_over(q, s), 0.15 * s, 4 * ssi_tol_get());
    }
    for (const char *small : {"0", "0.001"}) {
        SCOPED_TRACE(small);
        scene sc = make_scene(1.0);
        form_script = {{false, {{903, "0"}, {141, small}}}};
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
        uint32_t from = db_end();
        ssi_cmd_fillet(4);
        EXPECT_EQ(ssi_par.r1, 0.002);
        std::vector<vec3> flat;
        fillet_made(sc, from, &flat);
        for (const vec3 &q : flat)
            EXPECT_NEAR(ball_over(q, 1.0), 0.002, 4 * ssi_tol_get());
    }
    cfg_settings()->fillet = keep;
}

namespace {
/* The first intersection curve of the scene (the rail) and points on it
** at fractions of its range. */
uint32_t rail_of(const scene &sc)
{
    uint32_t from = db_end();
    menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
    EXPECT_EQ(ssi_cmd_plain(7), 32);
    std::vector<uint32_t> c = made(ENT_NURBS_CURVE, from);
    return c.empty() ? 0 : c[0];
}

vec3 rail_at(uint32_t rail, double f)
{
    curve_obj obj{};
    EXPECT_EQ(curve_load_at(&obj, rail), 0);
    EXPECT_EQ(curve_open(&obj), 0);
    double r[2];
    curve_param_range(&obj, r);
    double t = r[0] + f * (r[1] - r[0]);
    vec3   q{};
    curve_eval(&obj, CURVE_Q_POINT, &t, &q);
    curve_close(&obj);
    return q;
}

std::string text_of(double v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%.6g", v);
    return t;
}
}  // namespace

/* The varying fillet along the intersection arc with three radius points:
** the radius-point form starts from the configured radius and keeps the
** last entry; message 619 counts from 1; the plane contacts are under
** balls of the given radii at the points and between them elsewhere. */
TEST_F(SsiCmd, VaryingFilletWithThreeRadiusPoints)
{
    for (double s : {1.0, 1e3}) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene    sc = make_scene(s);
        uint32_t rail = rail_of(sc);
        ASSERT_NE(rail, 0u);
        const double f[3] = {0.2, 0.5, 0.8}, r[3] = {0.1 * s, 0.2 * s, 0.15 * s};
        vec3 P[3];
        for (int i = 0; i < 3; i++)
            P[i] = rail_at(rail, f[i]);
        form_script = {{false, {{903, "1"}}},
                       {false, {{392, text_of(r[0])}}},
                       {false, {{392, text_of(r[1])}}},
                       {false, {{392, text_of(r[2])}}},
                       {false, {}}};
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, rail_at(rail, 0.35)}};
        point_script = {{PT_GIVEN, P[0]}, {PT_GIVEN, P[1]}, {PT_GIVEN, P[2]}, {PT_ITEM10_CHOSEN, {}}};
        prompts.clear();
        forms_run.clear();
        errors.clear();
        radius_shown.clear();
        uint32_t from = db_end();
        ssi_cmd_fillet(4);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(forms_run, (std::vector<uint32_t>{904, 392, 392, 392, 403}));
        std::vector<int> want{221, 222, 618, 619, 619, 619, 619};
        ASSERT_GE(prompts.size(), want.size());
        EXPECT_EQ(std::vector<int>(prompts.begin(), prompts.begin() + (long)want.size()), want);
        std::vector<vec3> flat;
        fillet_made(sc, from, &flat);
        ASSERT_FALSE(flat.empty());
        const double tol = 0.05 * 0.1 * s;
        for (const vec3 &q : flat) {
            double rho = ball_over(q, s);
            EXPECT_GT(rho, r[0] - tol);
            EXPECT_LT(rho, r[1] + tol);
        }
        /* at each radius point, the plane contact nearest in angle */
        for (int i = 0; i < 3; i++) {
            double a = std::atan2(P[i].y, P[i].x), best = 1e9, rho = 0;
            for (const vec3 &q : flat) {
                double d = std::fabs(std::remainder(std::atan2(q.y, q.x) - a, 2 * M_PI));
                if (d < best) {
                    best = d;
                    rho = ball_over(q, s);
                }
            }
            EXPECT_NEAR(rho, r[i], 0.05 * r[i]);
        }
        EXPECT_EQ(std::string(ssi_radius_text), text_of(r[2]));
        /* the points' form starts from the fillet radius, then the last entry */
        char cfg_text[16];
        std::snprintf(cfg_text, sizeof cfg_text, "%.5f", cfg_settings()->fillet);
        EXPECT_EQ(radius_shown, (std::vector<std::string>{cfg_text, cfg_text, text_of(r[0]), text_of(r[1])}));
        radius_shown.clear();
    }
}

/* Every way out of the varying fillet before it runs: the store as it
** was, markers cleared, the fillet context released. */
TEST_F(SsiCmd, VaryingFilletWaysOutLeaveTheStore)
{
    scene    sc = make_scene(1.0);
    uint32_t rail = rail_of(sc);
    ASSERT_NE(rail, 0u);
    const vec3 P0 = rail_at(rail, 0.3), on_rail = rail_at(rail, 0.6);
    const answer var{false, {{903, "1"}}}, ok{false, {}}, no{true, {}};
    const answer radius{false, {{392, "0.1"}}};
    struct way {
        const char        *name;
        std::deque<answer> forms;
        std::deque<step>   menus, points;
        std::vector<int>   errors;
    } ways[] = {
        {"fillet form cancelled", {no}, {}, {}, {}},
        {"a menu item at the second surface", {var}, {{-1, sc.at_plane}, {31, {}}}, {}, {}},
        {"the same surface twice, then Esc", {var}, {{-1, sc.at_sphere}, {-1, sc.at_sphere}, {32, {}}}, {}, {223}},
        {"Esc at the rail", {var}, {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}}, {}, {}},
        {"Esc at the first radius point", {var}, {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, on_rail}},
         {{PT_ESCAPE, {}}}, {}},
        {"back after one radius point", {var, radius}, {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, on_rail}},
         {{PT_GIVEN, P0}, {PT_BACK, {}}}, {}},
        {"radius form cancelled, then done", {var, no}, {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, on_rail}},
         {{PT_GIVEN, P0}, {PT_ITEM10_CHOSEN, {}}}, {620}},
        {"law-end form cancelled", {var, radius, no}, {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, on_rail}},
         {{PT_GIVEN, P0}, {PT_ITEM10_CHOSEN, {}}}, {}},
    };
    double keep = cfg_settings()->fillet = 0.25;
    for (way &w : ways) {
        SCOPED_TRACE(w.name);
        std::vector<uint8_t> before = store_bytes();
        form_script = w.forms;
        menu_script = w.menus;
        point_script = w.points;
        errors.clear();
        ssi_cmd_fillet(4);
        EXPECT_EQ(errors, w.errors);
        EXPECT_EQ(store_bytes(), before);
        EXPECT_EQ(mark_count(), 0u);
        EXPECT_EQ(ssi_var_ctx, nullptr);
        EXPECT_DOUBLE_EQ(cfg_settings()->fillet, keep);
    }
}

/* Esc and back at both picks of item 7 come back as the menu's answer and
** leave the store. */
TEST_F(SsiCmd, IntersectionEscAndBackAtEitherPick)
{
    scene sc = make_scene(1.0);
    std::vector<uint8_t> before = store_bytes();
    for (int answer_ : {31, 32})
        for (int at : {0, 1}) {
            SCOPED_TRACE(answer_ * 10 + at);
            menu_script.clear();
            if (at)
                menu_script.push_back({-1, sc.at_sphere});
            menu_script.push_back({answer_, {}});
            EXPECT_EQ(ssi_cmd_plain(7), answer_);
            EXPECT_EQ(store_bytes(), before);
        }
}

/* The curve menu's items 7 and 8 run the commands: a pair picked after
** item 7 makes the curves; item 8 asks for the tool first. */
TEST_F(SsiCmd, CurveMenuItemsSevenAndEight)
{
    scene    sc = make_scene(1.0);
    uint32_t from = db_end();
    menu_script = {{7, {}}, {-1, sc.at_plane}, {-1, sc.at_sphere}, {31, {}}, {31, {}}};
    EXPECT_EQ(curve_menu(), 1);
    EXPECT_EQ(made(ENT_NURBS_CURVE, from).size(), 1u);   /* one arc: it goes on across the sphere's seam */
    std::vector<uint8_t> before = store_bytes();
    forms_run.clear();
    prompts.clear();
    form_script = {{true, {}}};
    menu_script = {{8, {}}, {31, {}}};
    EXPECT_EQ(curve_menu(), 1);
    EXPECT_EQ(forms_run, (std::vector<uint32_t>{59}));
    EXPECT_EQ(store_bytes(), before);
}

/* Surfaces too far apart for the radius give the varying fillet no start
** point: message 226, nothing stored, the context released. */
TEST_F(SsiCmd, VaryingFilletWithoutAStartSaysSo)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        scene sc = make_scene(s, -10);   /* beyond 0.002 too */
        vec3  a{3 * s, 3 * s, 5 * s}, b{4 * s, 3 * s, 5 * s};
        ASSERT_GE(ent_new_line(&a, &b), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        form_script = {{false, {{903, "1"}}}, {false, {{392, text_of(0.1 * s)}}}, {false, {}}};
        menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, {3.5 * s, 3 * s, 5 * s}}};
        point_script = {{PT_GIVEN, {3.5 * s, 3 * s, 5 * s}}, {PT_ITEM10_CHOSEN, {}}};
        errors.clear();
        ssi_cmd_fillet(4);
        EXPECT_EQ(errors, (std::vector<int>{226}));
        EXPECT_EQ(store_bytes(), before);
    }
}

namespace {
/* The scene's plane put in a group with its lower edge as the boundary
** curve naming it; the group's offset. */
uint32_t group_plane(const scene &sc)
{
    const double R = sc.R, z = sc.at_plane.z;
    nurbs_curve  nc{};
    nurbs_curve_alloc(&nc, 2, 2);
    nc.order = nc.n = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(nc.knots, k, sizeof k);
    nc.cps[0] = {-2 * R, -2 * R, z, 1};
    nc.cps[1] = {2 * R, -2 * R, z, 1};
    nc.t0 = 0;
    nc.t1 = 1;
    uint32_t curve = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_curve_store(&nc, 1, &curve, &h), 0);
    nurbs_curve_free(&nc);
    curve_link_head hd{};
    hd.n = 2;
    hd.owner[0] = sc.plane;
    hd.f1 = 1.0f;
    std::vector<uint8_t> b((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
    const float uv[2][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}};
    b.insert(b.end(), (const uint8_t *)uv, (const uint8_t *)uv + sizeof uv);
    uint32_t t = db_end();
    ent_put(t, b.data(), (uint32_t)b.size());
    db_set_end(t + (uint32_t)b.size());
    ent_header eh;
    ent_header_get(&eh, curve);
    eh.flags |= ENT_HAS_LINK;
    ent_header_put(curve, &eh);
    EXPECT_EQ(surf_attr_set(sc.plane, curve), 0);
    ent_group_rec g{};
    g.h = ent_header{ENT_GROUP, 0, (uint8_t)stat_get_level(), 5, 0};
    g.count = g.capacity = 1;
    uint32_t slot[2] = {sc.plane, curve}, at = db_end();
    ent_put(at, &g, sizeof g);
    ent_put(at + sizeof g, slot, sizeof slot);
    db_set_end(at + sizeof g + sizeof slot);
    ent_put(t + offsetof(curve_link_head, group), &at, 4);
    return at;
}
}  // namespace

/* A surface held in a group is picked as that surface: the curves are made
** and the group, its surface and boundary stay as they were. */
TEST_F(SsiCmd, GroupedSurfaceIntersectedGroupKept)
{
    scene    sc = make_scene(1.0);
    uint32_t at = group_plane(sc), owner = 0;
    ASSERT_EQ(grp_find_owner(sc.plane, &owner), 0);
    ASSERT_EQ(owner, at);
    zoom_fit_cmd();
    std::vector<uint8_t> before = store_bytes();
    uint32_t from = db_end();
    menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
    EXPECT_EQ(ssi_cmd_plain(7), 32);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(made(ENT_NURBS_CURVE, from).size(), 1u);   /* one arc: it goes on across the sphere's seam */
    std::vector<uint8_t> after = store_bytes();
    after.resize(before.size());
    EXPECT_EQ(after, before);
}

/* The fillet form greys out its radius while the varying choice is set. */
TEST_F(SsiCmd, FilletFormGreysTheRadiusWhenVarying)
{
    int8_t keep = ssi_fillet_choice;
    for (int8_t c : {0, 1, 0}) {
        ssi_fillet_choice = c;
        disabled = {99};
        ssi_fillet_form_refresh();
        EXPECT_EQ(disabled, c == 1 ? std::vector<int>{2} : std::vector<int>{});
    }
    ssi_fillet_choice = keep;
}

/* What the commands made, saved and opened again: the same records. */
TEST_F(SsiCmd, MadeEntitiesSavedAndOpenedAgain)
{
    scene sc = make_scene(1.0);
    menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
    EXPECT_EQ(ssi_cmd_plain(7), 32);
    form_script = {{false, {{903, "0"}, {141, "0.15"}}}};
    menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {32, {}}};
    ssi_cmd_fillet(4);
    auto records = [] { return records_of({ENT_NURBS_SURF, ENT_NURBS_CURVE, ENT_GRID_SURF, ENT_SPLINE}); };
    std::vector<std::vector<uint8_t>> before = records();
    /* the surfaces, the curve, the fillet's grid and its two rails: each one
       piece, the marches going on across the sphere's seam */
    ASSERT_EQ(before.size(), 2u + 1u + 1u + 2u);
    std::string design = testing::TempDir() + "ssi_cmds_saved.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    db_clear();
    ASSERT_EQ(dsn_read(design.c_str(), 1, 0), 0);
    EXPECT_EQ(records(), before);
    std::remove(design.c_str());
    db_clear_modified();
}

/* A rail away from the fillet. Along x beside the sphere, its end planes
** x = 3 and 4 hold none of the fillet: message 226 and the store as it
** was (the spine's first steps beyond the rail were stored as a sliver
** and the command said nothing). High over the sphere along x from -1 to
** 1: the fillet is made, every plane contact under a ball of the radius,
** cut in both end planes x = -1 and 1 (the spine starts beyond x = -1, so
** no march headed out there, and the end solve slid back along the spine:
** both ends were left as traced). */
TEST_F(SsiCmd, VaryingFilletAlongAFarRail)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        const double r = 2 * s;   /* the radius floor at size 1e-3, the same shape at every size */
        for (int beside = 1; beside >= 0; beside--) {
            SCOPED_TRACE(beside);
            scene sc = make_scene(s);
            vec3  a = beside ? vec3{3 * s, 3 * s, 5 * s} : vec3{-s, 0, 2 * s};
            vec3  b = beside ? vec3{4 * s, 3 * s, 5 * s} : vec3{s, 0, 2 * s};
            vec3  m{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            ASSERT_GE(ent_new_line(&a, &b), 0);
            zoom_fit_cmd();
            std::vector<uint8_t> before = store_bytes();
            uint32_t             from = db_end();
            form_script = {{false, {{903, "1"}}}, {false, {{392, text_of(r)}}}, {false, {}}};
            menu_script = {{-1, sc.at_plane}, {-1, sc.at_sphere}, {-1, m}};
            point_script = {{PT_GIVEN, m}, {PT_ITEM10_CHOSEN, {}}};
            errors.clear();
            ssi_cmd_fillet(4);
            if (beside) {
                EXPECT_EQ(errors, (std::vector<int>{226}));
                EXPECT_EQ(store_bytes(), before);
                continue;
            }
            EXPECT_TRUE(errors.empty());
            std::vector<vec3> flat;
            fillet_made(sc, from, &flat);
            ASSERT_FALSE(flat.empty());
            double lo = 1e300, hi = -1e300;
            for (const vec3 &q : flat) {
                EXPECT_NEAR(ball_over(q, s), r, 4 * ssi_tol_get());
                lo = std::min(lo, q.x);
                hi = std::max(hi, q.x);
            }
            EXPECT_NEAR(lo, -s, 2 * ssi_tol_get());
            EXPECT_NEAR(hi, s, 2 * ssi_tol_get());
        }
    }
}

/* Two flat faces sharing an edge along Y, a valley 135 degrees open: the
** floor z = 0 over x from 0 to 2 and the slope rising to x = -2. With both
** normals into the valley the fillet is made; with one turned away the
** surfaces still meet, and the message says the normals disagree and which
** surface to turn (the one that points out of the valley) instead of that
** they do not meet. At size 1e-3 the fillet runs with the radius floor,
** which the valley still takes. */
TEST_F(SsiCmd, FilletOfFacesWhoseNormalsDisagreeNamesTheOneToTurn)
{
    const struct {
        const char *name;
        bool floor_down, slope_out;
        int error;       /* 0: the fillet is made */
    } rows[] = {
        {"both into the valley", false, false, 0},
        {"the slope turned out", false, true, 4784},
        {"the floor turned down", true, false, 4785},
    };
    for (double s : SIZES)
        for (const auto &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " size " << s);
            tol_scope ts(s);
            fresh_store();
            ts_detect();
            tsurf floor, slope;
            vec3 o{0, 0, 0}, ex{2 * s, 0, 0}, ey{0, 2 * s, 0}, up{-2 * s, 0, 2 * s};
            if (r.floor_down)
                ts_plane(&floor, o, ey, ex);
            else
                ts_plane(&floor, o, ex, ey);
            if (r.slope_out)
                ts_plane(&slope, o, up, ey);
            else
                ts_plane(&slope, o, ey, up);
            uint32_t a = store_shown(&slope);
            uint32_t b = store_shown(&floor);
            ASSERT_NE(a, 0u);
            ASSERT_NE(b, 0u);
            zoom_fit_cmd();
            char r_text[16];
            std::snprintf(r_text, sizeof r_text, "%.6g", 0.3 * s);
            form_script = {{false, {{903, "0"}, {141, r_text}}}};
            /* the slope picked first, the floor second */
            menu_script = {{-1, {-1.5 * s, s, 1.5 * s}}, {-1, {1.5 * s, s, 0}}, {32, {}}};
            uint32_t from = db_end();
            errors.clear();
            ssi_cmd_fillet(4);
            if (r.error) {
                EXPECT_EQ(errors, (std::vector<int>{r.error}));
                EXPECT_TRUE(made(ENT_GRID_SURF, from).empty());
            } else {
                EXPECT_TRUE(errors.empty());
                EXPECT_FALSE(made(ENT_GRID_SURF, from).empty());
            }
        }
}
