/*
** helix_test.cpp -- helices, spirals and ellipses from their forms and the
** points given: node counts, every node and segment midpoint on the true
** curve, mirrored curves starting at the same point and turning the other
** way; refused values by number with the store unchanged and the form shown
** again. Ellipses against their closed form, the three-point cases; curves
** laid onto a plane along the view and along its normal.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "construct/curve_free.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "kernel/arcline.h"
#include "framework/form.h"
#include "framework/pt_in.h"
#include "program_view.h"
#include "keep_plain.h"
#include "script.h"
#include "store_view.h"
#include "curve_samples.h"

namespace {
const double hx_sizes[] = {1e-3, 1.0, 1e3};
const double hx_pi = std::numbers::pi;

/* Answers for the forms whose first record is given, one map per showing;
** a choice takes the number, a text the string. */
std::map<uint32_t, std::deque<std::map<uint32_t, std::string>>> hx_forms;
int hx_form_shown = 0;

int hx_answer(form_item *items)
{
    auto f = hx_forms.find(items[0].record);
    if (f == hx_forms.end())
        return 0;
    hx_form_shown++;
    if (f->second.empty())
        return FORM_CANCELLED;
    std::map<uint32_t, std::string> a = f->second.front();
    f->second.pop_front();
    for (form_item *i = items; i->record; i++) {
        auto v = a.find(i->record);
        if (v == a.end() || !i->value)
            continue;
        if (i->size == 1)
            *(int8_t *)i->value = (int8_t)std::stoi(v->second);
        else
            std::snprintf((char *)i->value, i->size + 1, "%s", v->second.c_str());
    }
    return FORM_ACCEPTED;
}

std::string hx_num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

/* The configured tolerances as for a part of the size. */
struct tol_world_scope {
    double tw = tol_world, t4 = tol_1e4, t6 = tol_1e6, t6s = tol_1e6_sq, st = ssi_tol_get(),
           ms = surf_max_step;
    explicit tol_world_scope(double s)
    {
        tol_world = 5e-5 * s;
        tol_1e4 = 1e-4 * s;
        tol_1e6 = 1e-6 * s;
        tol_1e6_sq = tol_1e6 * tol_1e6;
        ssi_tol_set(4e-4 * s);
        surf_max_step = 0.1 * s;
    }
    ~tol_world_scope()
    {
        tol_world = tw;
        tol_1e4 = t4;
        tol_1e6 = t6;
        tol_1e6_sq = t6s;
        ssi_tol_set(st);
        surf_max_step = ms;
    }
};

/* World points of view coordinates of the construction view. */
vec3 hx_world(const vec3 &v)
{
    vec3 w;
    view_local_to_world(&v, &w, view_active());
    return w;
}

vec3 hx_local(const vec3 &w)
{
    vec3 v;
    view_world_to_local(&w, &v, view_active());
    return v;
}


/* The true curve in view coordinates: angle th0 + phi, radius r0 + rho phi,
** height rise phi, about c; mirrored in the line at th0 when asked. */
struct hx_truth {
    double th0, r0, rho, rise;
    vec3   c;
    bool   mirror;
    vec3 at(double phi) const
    {
        double a = mirror ? th0 - phi : th0 + phi, r = r0 + rho * phi;
        return {c.x + r * std::cos(a), c.y + r * std::sin(a), c.z + rise * phi};
    }
};

class Freeform : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        script_reset();
        hx_forms.clear();
        hx_form_shown = 0;
        mark_clear();
        sel_allow_all_types();
        form_hook = hx_answer;
    }
    void TearDown() override { form_hook = nullptr; }
};
}  // namespace

/* The node counts of the examples, and every node and segment midpoint of
** each curve on the true one. */
TEST_F(Freeform, HelicesAndSpiralsLieOnTheirTrueCurves)
{
    struct row {
        const char *name;
        int         kind;
        double      r0, a0, r1, dr, p, H;   /* lengths relative to the size */
        int         down, mirror;
        int         nodes;
        double      turns;                  /* the total angle in turns */
    } rows[] = {
        {"cylindrical, 3 turns", 2, 2, 0, 0, 0, 1, 3, 0, 0, 73, 3},
        {"cylindrical, downwards, mirrored", 2, 2, 40, 0, 0, 1, 3, 1, 1, 73, 3},
        {"tapered, 2.5 turns", 0, 2, 30, 1, 0.2, 1, 2.5, 0, 0, 61, 2.5},
        {"tapered, 2.51 turns", 0, 2, 30, 1, 0.2, 1, 2.51, 0, 0, 62, 2.51},
        {"spiral inwards", 1, 10, 0, 5, 1, 0, 0, 0, 0, 121, 5},
        {"spiral outwards, mirrored", 1, 1, 200, 3, 0.5, 0, 0, 0, 1, 97, 4},
    };
    for (double s : hx_sizes)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " at " << s);
            SetUp();
            tol_world_scope tw(s);
            hx_forms[486] = {{{486, std::to_string(r.kind)},
                              {512, hx_num(r.r0 * s)},
                              {513, hx_num(r.a0)},
                              {514, hx_num(r.r1 * s)},
                              {483, hx_num(r.dr * s)},
                              {484, hx_num(r.p * s)},
                              {485, hx_num(r.H * s)},
                              {487, std::to_string(r.down)},
                              {488, std::to_string(r.mirror)}}};
            vec3 c{0.3 * s, -0.2 * s, 0.1 * s};
            point_script = {{PT_GIVEN, hx_world(c)}, {PT_BACK, {}}};
            EXPECT_EQ(helix_cmd(), -1);
            EXPECT_TRUE(errors.empty());
            std::vector<uint32_t> sp = live(ENT_SPLINE);
            ASSERT_EQ(sp.size(), 1u);
            spl_header h;
            ASSERT_EQ(spl_get_header(&h, sp[0]), 1);
            ASSERT_EQ(h.n, r.nodes);
            double total = 2 * hx_pi * r.turns, dphi = total / (h.n - 1);
            hx_truth t{r.a0 * hx_pi / 180, r.r0 * s, 0, 0, c, r.mirror != 0};
            if (r.kind == 1)
                t.rho = (r.r1 < r.r0 ? -1 : 1) * r.dr * s / (2 * hx_pi);
            if (r.kind == 0)
                t.rho = (r.r1 < r.r0 ? -1 : 1) * r.dr * s / (2 * hx_pi);
            if (r.kind != 1)
                t.rise = (r.down ? -1 : 1) * r.p * s / (2 * hx_pi);
            double worst = 0;
            for (int i = 0; i < h.n; i++) {
                spl_node_rec n = keep_plain_node(&h, i);
                vec3 p = hx_local({n.p[0], n.p[1], n.p[2]}), q = t.at(i * dphi);
                worst = std::fmax(worst, v3_dist(&p, &q));
                if (i + 1 < h.n) {
                    vec3 m = hx_local(spl_point_at(&h, i + 0.5)), qm = t.at((i + 0.5) * dphi);
                    worst = std::fmax(worst, v3_dist(&m, &qm));
                }
            }
            EXPECT_LT(worst, 1e-9 * s * r.r0);
            /* between them the curve stays within a thousandth of the radius */
            double dense = 0;
            for (int k = 0; k <= 8 * (h.n - 1); k++) {
                double phi = k * dphi / 8;
                vec3 p = hx_local(spl_point_at(&h, k / 8.0)), q = t.at(phi);
                dense = std::fmax(dense, v3_dist(&p, &q));
            }
            EXPECT_LT(dense, 1e-3 * std::fmin(r.r0, r.kind == 2 ? r.r0 : r.r1) * s);
        }
}

/* Mirrored: the same start point, the other turning sense. */
TEST_F(Freeform, MirrorKeepsTheStartAndReversesTheTurn)
{
    for (double s : hx_sizes) {
        SCOPED_TRACE(s);
        double turn[2];
        vec3   start[2];
        for (int mirror = 0; mirror < 2; mirror++) {
            SetUp();
            tol_world_scope tw(s);
            hx_forms[486] = {{{486, "0"}, {512, hx_num(3 * s)}, {513, "75"}, {514, hx_num(1 * s)},
                              {483, hx_num(0.5 * s)}, {484, hx_num(s)}, {485, hx_num(2 * s)},
                              {487, "0"}, {488, std::to_string(mirror)}}};
            vec3 c{s, s, 0};
            point_script = {{PT_GIVEN, hx_world(c)}, {PT_BACK, {}}};
            helix_cmd();
            std::vector<uint32_t> sp = live(ENT_SPLINE);
            ASSERT_EQ(sp.size(), 1u);
            spl_header h;
            ASSERT_EQ(spl_get_header(&h, sp[0]), 1);
            spl_node_rec a = keep_plain_node(&h, 0), b = keep_plain_node(&h, 1);
            vec3 p0 = hx_local({a.p[0], a.p[1], a.p[2]}), p1 = hx_local({b.p[0], b.p[1], b.p[2]});
            start[mirror] = p0;
            turn[mirror] = (p0.x - c.x) * (p1.y - c.y) - (p0.y - c.y) * (p1.x - c.x);
        }
        EXPECT_LT(v3_dist(&start[0], &start[1]), 1e-12 * s);
        EXPECT_GT(turn[0], 0);
        EXPECT_LT(turn[1], 0);
    }
}

/* Values that make no curve: the message, the form again, nothing stored. */
TEST_F(Freeform, RefusedHelixValuesShowTheFormAgain)
{
    struct row {
        const char *name;
        int         kind;
        double      r0, r1, dr, p, H;
        int         message;
    } rows[] = {
        {"spiral without radius change", 1, 2, 2, 1, 0, 0, 704},
        {"spiral with no change per turn", 1, 2, 1, 0, 0, 0, 704},
        {"spiral with a negative change", 1, 2, 1, -1, 0, 0, 704},
        {"helix of pitch 0", 2, 2, 0, 0, 0, 3, 705},
        {"helix of height 0", 0, 2, 1, 0.1, 1, 0, 705},
        {"helix of negative height", 2, 2, 0, 0, 1, -3, 705},
    };
    for (double s : hx_sizes)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " at " << s);
            SetUp();
            tol_world_scope tw(s);
            std::vector<uint8_t> before = store_bytes();
            hx_forms[486] = {{{486, std::to_string(r.kind)}, {512, hx_num(r.r0 * s)}, {513, "0"},
                              {514, hx_num(r.r1 * s)}, {483, hx_num(r.dr * s)}, {484, hx_num(r.p * s)},
                              {485, hx_num(r.H * s)}, {487, "0"}, {488, "0"}}};
            point_script = {{PT_GIVEN, {0, 0, 0}}, {PT_BACK, {}}};
            EXPECT_EQ(helix_cmd(), -1);
            EXPECT_EQ(errors, std::vector<int>{r.message});
            EXPECT_EQ(hx_form_shown, 2);
            EXPECT_EQ(store_bytes(), before);
        }
}

namespace {
/* The largest |q - 1| of the ellipse's dense samples, q the ellipse's
** normalised radius (1 on the true ellipse) in view coordinates. */
double el_dev(uint32_t off, const vec3 &c, double a, double b, double phi, double *depth_dev)
{
    std::vector<vec3> pts = samples(off, 480);
    double worst = 0;
    *depth_dev = 0;
    for (const vec3 &w : pts) {
        vec3   p = hx_local(w);
        double dx = p.x - c.x, dy = p.y - c.y;
        double x = dx * std::cos(phi) + dy * std::sin(phi), y = -dx * std::sin(phi) + dy * std::cos(phi);
        double q = std::sqrt((x / (a / 2)) * (x / (a / 2)) + (y / (b / 2)) * (y / (b / 2)));
        worst = std::fmax(worst, std::fabs(q - 1));
        *depth_dev = std::fmax(*depth_dev, std::fabs(p.z - c.z));
    }
    return worst;
}
}  // namespace

/* Ellipses from typed axes: within the arc-to-spline error of the true one
** in the construction plane at the centre's depth; a circle when a = b;
** an axis too short refused with 742 and nothing stored. */
TEST_F(Freeform, EllipsesFromAxesFollowTheirClosedForm)
{
    struct row {
        double a, b, angle;
    } rows[] = {{4, 1.5, 0}, {1.5, 4, 30}, {3, 3, -70}};
    double worst_all = 0;
    for (double s : hx_sizes)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.a << " x " << r.b << " at " << r.angle << ", size " << s);
            SetUp();
            tol_world_scope tw(s);
            hx_forms[509] = {{{509, hx_num(r.a * s)}, {510, hx_num(r.b * s)}, {511, hx_num(r.angle)}}};
            vec3 c{s, -2 * s, 0.5 * s};
            point_script = {{PT_GIVEN, hx_world(c)}, {PT_BACK, {}}};
            EXPECT_EQ(ellipse_axes_cmd(), -1);
            EXPECT_TRUE(errors.empty());
            std::vector<uint32_t> sp = live(ENT_SPLINE);
            ASSERT_EQ(sp.size(), 1u);
            EXPECT_TRUE(live(ENT_ARC).empty());
            double depth, dev = el_dev(sp[0], c, r.a * s, r.b * s, r.angle * hx_pi / 180, &depth);
            EXPECT_LT(dev, 1e-5);
            EXPECT_LT(depth, 1e-12 * s);
            worst_all = std::fmax(worst_all, dev);
        }
    std::printf("ellipse: largest relative deviation from the true ellipse %.3g\n", worst_all);

    for (double s : hx_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        tol_world_scope tw(s);
        std::vector<uint8_t> before = store_bytes();
        hx_forms[509] = {{{509, hx_num(2 * s)}, {510, hx_num(1e-6 * s)}, {511, "0"}}};
        point_script = {{PT_GIVEN, {0, 0, 0}}, {PT_BACK, {}}};
        EXPECT_EQ(ellipse_axes_cmd(), -1);
        EXPECT_EQ(errors, std::vector<int>{742});
        EXPECT_EQ(store_bytes(), before);
    }
}

/* Ellipses from three points: the first axis through the second point
** (straight up, or down and to the right), the second axis through the
** third point's distance; a third point on the first axis, or a second on
** the first, refused by number with nothing stored. */
TEST_F(Freeform, EllipsesFromThreePoints)
{
    struct row {
        const char *name;
        vec3        p2, p3;     /* relative to the centre, view coordinates */
        int         message;
    } rows[] = {
        {"second point straight up", {0, 2, 0}, {0.7, 5, 0}, 0},
        {"second point straight down", {0, -2, 0}, {-0.7, 0, 0}, 0},
        {"second point down and right", {2, -1, 0}, {0.3, 0.9, 0}, 0},
        {"third point on the first axis", {2, -1, 0}, {-4, 2, 0}, 742},
        {"third point on an upright first axis", {0, 2, 0}, {0, -3, 0}, 742},
        {"second point on the centre", {0, 0, 0}, {1, 1, 0}, 741},
    };
    for (double s : hx_sizes)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << " at " << s);
            SetUp();
            tol_world_scope tw(s);
            vec3 c{-s, s, 0.25 * s}, p2{c.x + r.p2.x * s, c.y + r.p2.y * s, c.z},
                p3{c.x + r.p3.x * s, c.y + r.p3.y * s, c.z};
            std::vector<uint8_t> before = store_bytes();
            point_script = {{PT_GIVEN, hx_world(c)}, {PT_GIVEN, hx_world(p2)}, {PT_GIVEN, hx_world(p3)},
                            {PT_BACK, {}}};
            EXPECT_EQ(ellipse_3pt_cmd(), -1);
            if (r.message) {
                EXPECT_EQ(errors, std::vector<int>{r.message});
                EXPECT_EQ(store_bytes(), before);
                continue;
            }
            EXPECT_TRUE(errors.empty());
            std::vector<uint32_t> sp = live(ENT_SPLINE);
            ASSERT_EQ(sp.size(), 1u);
            double dx = p2.x - c.x, dy = p2.y - c.y, a = 2 * std::hypot(dx, dy);
            double phi = dx == 0 ? hx_pi / 2 : std::atan2(dy, dx);
            double ux = std::cos(phi), uy = std::sin(phi);
            double b = 2 * std::fabs(-(p3.x - c.x) * uy + (p3.y - c.y) * ux);
            double depth, dev = el_dev(sp[0], c, a, b, phi, &depth);
            EXPECT_LT(dev, 1e-5);
            /* the first axis's end lies on the ellipse */
            double best = 1e300;
            std::vector<vec3> pts = samples(sp[0], 2000);
            for (const vec3 &w : pts) {
                vec3 p = hx_local(w);
                best = std::fmin(best, v3_dist(&p, &p2));
            }
            EXPECT_LT(best, 1e-2 * s);
        }
}

namespace {
/* The plane z = x/2 + y/4 of the grid fixture: the distance of p from it. */
double on_plane_dist(const vec3 &p) { return std::fabs(p.z - p.x / 2 - p.y / 4) / std::sqrt(1 + 0.25 + 0.0625); }

/* Curve records stored at or after from, oldest first. */
std::vector<uint32_t> on_new_curves(uint32_t from)
{
    std::vector<uint32_t> out;
    for (uint8_t t : {ENT_SPLINE, ENT_NURBS_CURVE})
        for (uint32_t off : live(t))
            if (off >= from)
                out.push_back(off);
    return out;
}
}  // namespace

/* A line and an arc above the plane laid onto it along the view and along
** its normal: every result point on the plane; along the view also on the
** view line of a point of the given curve. A curve or a surface that
** cannot be opened is skipped with the store unchanged; Esc in the form
** makes nothing. */
TEST_F(Freeform, CurvesLaidOntoAPlane)
{
    for (double s : hx_sizes)
        for (int normal = 0; normal < 2; normal++) {
            SCOPED_TRACE(testing::Message() << (normal ? "along the normal" : "along the view") << " at " << s);
            SetUp();
            tol_world_scope tw(s);
            int32_t surf = ent_show(plane_grid_store(s, 4, 5));
            ASSERT_GE(surf, 0);
            vec3 a{0.6 * s, 0.5 * s, 5 * s}, b{4 * s, 2.2 * s, 5 * s};
            int32_t line = ent_new_line(&a, &b);
            arc_rec arc{};
            arc.c = {2.4 * s, 1.3 * s, 4 * s};
            arc.n = {0, 0, 1};
            arc.s = {1, 0, 0};
            arc.sweep = 2.5;
            arc.r = 0.8 * s;
            ASSERT_GE(ent_new_arc(&arc), 0);
            zoom_fit_cmd();

            std::vector<uint8_t> before = store_bytes();
            EXPECT_EQ(curve_onto_surf(-7, surf, 1e-3 * s, nullptr), -1);
            EXPECT_EQ(curve_onto_surf(line, -7, 1e-3 * s, view_active()), -1);
            int32_t bad = -7;
            EXPECT_EQ(curves_on_surf_cb(line, &bad), 0);
            EXPECT_EQ(store_bytes(), before);
            hx_forms[470] = {};
            EXPECT_EQ(curves_on_surf_cmd(9), -1);
            EXPECT_EQ(store_bytes(), before);

            uint32_t from = db_end();
            pick_ctx *ctx = pick_ctx_top();
            uint32_t  mask = sel_get_type_mask();
            hx_forms[470] = {{{471, hx_num(1e-4 * s)}, {472, std::to_string(normal)}}};
            menu_script = {{-1, {0, 0, 0}}, {3, {}}, {31, {}}};
            EXPECT_EQ(curves_on_surf_cmd(9), 1);
            std::vector<uint32_t> made = on_new_curves(from);
            EXPECT_GE(made.size(), 2u);
            double off_plane = 0, off_line = 0;
            for (uint32_t off : made)
                for (const vec3 &p : samples(off, 64)) {
                    off_plane = std::fmax(off_plane, on_plane_dist(p));
                    if (normal)
                        continue;
                    /* along the view: over the line or the arc seen from above */
                    vec3 v = hx_local(p), va = hx_local(a), vb = hx_local(b), vc = hx_local(arc.c);
                    double lx = vb.x - va.x, ly = vb.y - va.y;
                    double dl = std::fabs((v.x - va.x) * ly - (v.y - va.y) * lx) / std::hypot(lx, ly);
                    double da = std::fabs(std::hypot(v.x - vc.x, v.y - vc.y) - arc.r);
                    off_line = std::fmax(off_line, std::fmin(dl, da));
                }
            EXPECT_LT(off_plane, 2 * ssi_tol_get());
            EXPECT_LT(off_line, 2 * ssi_tol_get());
            EXPECT_EQ(pick_ctx_top(), ctx);
            EXPECT_EQ(sel_get_type_mask(), mask);
        }
}
