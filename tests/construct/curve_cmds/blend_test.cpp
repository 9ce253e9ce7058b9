/*
** blend_test.cpp -- the blend cubic against its closed form (ends, end
** derivatives, clamped weights, coinciding ends), and the command driven
** through picks made where the view shows the curves: the stored spline
** starts and ends on the picked ends with the weighted derivatives; the
** same end twice, a pick on no curve, Esc and cancel leave the store byte
** for byte, markers cleared, pick context and type mask as before. Esc in
** the iso-curve command's form the same.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "construct/blend.h"
#include "construct/nurbs_create.h"
#include "construct/surf_curves.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "script.h"
#include "store_view.h"

extern "C" int  __real__Z4menuiiiz(int n, int flags, int mask, ...);
extern "C" void __real__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count);

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }
}  // namespace

std::deque<step>                                 menu_script;
std::deque<std::pair<std::string, std::string>> form_script;
std::deque<spl_create_form>                      nurbs_form_script;
std::deque<step>                                 point_script;
std::vector<int>                                 errors, prompts;
std::vector<int>                                 menu_masks;
std::vector<uint32_t>                            form_records;
std::function<int(form_item *)>                  form_hook;

extern "C" int __wrap__Z4menuiiiz(int, int, int mask, ...)
{
    menu_masks.push_back(mask);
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
    if (form_hook)
        if (int r = form_hook(items))
            return r;
    if (items[0].record == 362) {
        form_records.clear();
        for (form_item *i = items; i->record; i++)
            form_records.push_back(i->record);
        spl_create_form f{-1, 0, "", 0};
        if (!nurbs_form_script.empty()) {
            f = nurbs_form_script.front();
            nurbs_form_script.pop_front();
        }
        if (f.method < 0)
            return FORM_CANCELLED;
        *(int8_t *)items[1].value = f.method;
        *(int8_t *)items[2].value = f.knots;
        std::strncpy((char *)items[3].value, f.degree, items[3].size);
        *(int8_t *)items[4].value = f.polygon;
        return FORM_ACCEPTED;
    }
    form_records.clear();
    for (form_item *i = items; i->record; i++)
        form_records.push_back(i->record);
    auto a = form_script.empty() ? std::pair<std::string, std::string>{} : form_script.front();
    if (!form_script.empty())
        form_script.pop_front();
    if (a.first.empty())
        return FORM_CANCELLED;
    if (items[0].record != 615)
        return FORM_ACCEPTED;
    std::strncpy((char *)items[2].value, a.first.c_str(), items[2].size);
    std::strncpy((char *)items[3].value, a.second.c_str(), items[3].size);
    return FORM_ACCEPTED;
}

extern "C" int __wrap__Z10pt_in_get2ijP4vec3(int, uint32_t, vec3 *out)
{
    if (point_script.empty())
        return PT_BACK;
    step s = point_script.front();
    point_script.pop_front();
    *out = s.at;
    return s.result;
}

extern "C" vec3 *__wrap__Z9pt_in_geti(int)
{
    static vec3 given;
    if (point_script.empty() || point_script.front().result != PT_GIVEN) {
        if (!point_script.empty())
            point_script.pop_front();
        return nullptr;
    }
    given = point_script.front().at;
    point_script.pop_front();
    return &given;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" void __wrap__Z15msg_prompt_argsiPK7msg_argi(int n, const msg_arg *args, int count)
{
    if (n)   /* 0 clears the line */
        prompts.push_back(n);
    __real__Z15msg_prompt_argsiPK7msg_argi(n, args, count);
}

namespace {

struct ends {
    vec3 p[2], d[2];   /* points and first derivatives at the range ends */
};

ends ends_of(curve_obj *obj)
{
    ends e{};
    EXPECT_EQ(curve_open(obj), 0);
    double r[2];
    EXPECT_EQ(curve_param_range(obj, r), 0);
    for (int j = 0; j < 2; j++) {
        double t = r[j];
        EXPECT_EQ(curve_eval(obj, CURVE_Q_POINT, &t, &e.p[j]), 0);
        t = r[j];
        EXPECT_EQ(curve_eval(obj, CURVE_Q_D1, &t, &e.d[j]), 0);
    }
    curve_close(obj);
    return e;
}

void expect_pt(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

vec3 scaled(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
vec3 unit(const vec3 &a) { return scaled(a, 1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

class Blend : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        menu_script.clear();
        nurbs_form_script.clear();
        point_script.clear();
        form_script.clear();
        errors.clear();
        prompts.clear();
        menu_masks.clear();
        mark_clear();
        sel_allow_all_types();
        std::strcpy(blend_weight_text[0], "100");
        std::strcpy(blend_weight_text[1], "100");
    }
    /* Runs the command from menu 370's item 10 and checks what it leaves. */
    int run()
    {
        pick_ctx *ctx = pick_ctx_top();
        const pick_buf *buf = pick_buf_top();
        uint32_t mask = sel_get_type_mask();
        prompts.clear();
        int r = blend_cmd(10);
        EXPECT_EQ(pick_ctx_top(), ctx);
        EXPECT_EQ(pick_buf_top(), buf);
        EXPECT_EQ(sel_get_type_mask(), mask);
        EXPECT_EQ(mark_count(), 0u);
        for (int m : menu_masks)
            EXPECT_EQ(m, 1 << 10);
        return r;
    }
};
}  // namespace

/* The cubic on [0, L], L a third of the chord: its ends, first derivatives
** 3 w0 D0 and -3 w1 D1, weights clamped to [-3, 3]; coinciding ends give the
** range [0, 1] with both handles on the point. */
TEST(BlendBuild, EndsDerivativesAndClampedWeights)
{
    struct row {
        double w[2], want[2];
    } rows[] = {
        {{1, 1}, {1, 1}}, {{1.5, 0.5}, {1.5, 0.5}}, {{5, -4}, {3, -3}}, {{0, 2}, {0, 2}}, {{-3, 3}, {-3, 3}},
    };
    for (double s : sizes) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << s << " " << r.w[0] << " " << r.w[1]);
            const vec3 P[2] = {v(s, 2 * s, -s), v(4 * s, -2 * s, 3 * s)};
            const vec3 D0 = unit(v(1, 1, 0)), D1 = unit(v(0, -1, 2));
            vec3   D[2] = {D0, D1};
            double w[2] = {r.w[0], r.w[1]};
            nurbs_curve c{};
            ASSERT_EQ(blend_build(P, D, &c, w), 0);
            EXPECT_EQ(w[0], r.want[0]);
            EXPECT_EQ(w[1], r.want[1]);
            double L = std::sqrt(9 + 16 + 16) * s / 3;
            EXPECT_NEAR(c.t1 - c.t0, L, 1e-12 * s);
            nurbs_curve *mem = &c;
            curve_obj    obj{};
            ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
            ends e = ends_of(&obj);
            double tol = 1e-12 * s;
            expect_pt(e.p[0], P[0], tol);
            expect_pt(e.p[1], P[1], tol);
            expect_pt(e.d[0], scaled(D0, 3 * r.want[0]), 1e-12);
            expect_pt(e.d[1], scaled(D1, -3 * r.want[1]), 1e-12);
            nurbs_curve_free(&c);
        }
        /* the ends coincide: the range is 1, the handles sit on the ends */
        const vec3 P[2] = {v(s, s, s), v(s, s, s)};
        vec3   D[2] = {v(1, 0, 0), v(0, 1, 0)};
        double w[2] = {1, 1};
        nurbs_curve c{};
        ASSERT_EQ(blend_build(P, D, &c, w), 0);
        EXPECT_EQ(c.t0, 0.0);
        EXPECT_EQ(c.t1, 1.0);
        for (uint32_t i = 0; i < c.n; i++)
            expect_pt(v(c.cps[i].x, c.cps[i].y, c.cps[i].z), P[0], 0);
        nurbs_curve_free(&c);
    }
}

/* A line's end and a line's start picked near them, then another pair with
** weights beyond the limits: each stored spline starts on the first end
** leaving along the line, ends on the second entering it, the derivatives
** 3 w L times the directions (the spline runs over [0, 1]). */
TEST_F(Blend, TwoLineEndsJoinedWithTheWeights)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3    a0 = v(-3 * s, 0), a1 = v(-s, 0), b0 = v(s, s), b1 = v(3 * s, 2 * s);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        ASSERT_GE(lb, 0);
        (void)la;
        zoom_fit_cmd();
        menu_script = {{-1, v(-1.3 * s, 0)}, {-1, v(1.4 * s, 1.2 * s)}, {-1, v(-1.3 * s, 0)},
                       {-1, v(1.4 * s, 1.2 * s)}, {32, {}}};
        form_script = {{"100", "150"}, {"500", "-400"}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(form_records, (std::vector<uint32_t>{615, 616, 617, 618}));
        EXPECT_EQ(prompts, (std::vector<int>{861, 862, 834, 861, 862, 834, 861}));
        std::vector<uint32_t> spl = live(ENT_SPLINE);
        ASSERT_EQ(spl.size(), 2u);
        const double L = v3_dist(&a1, &b0) / 3;
        const vec3   D0 = v(1, 0), D1 = unit(v(-2, -1));
        const double want[2][2] = {{1.0, 1.5}, {3.0, -3.0}};
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(k);
            curve_obj obj{};
            ASSERT_EQ(curve_load_at(&obj, spl[k]), 0);
            ends e = ends_of(&obj);
            double tol = 1e-9 * s;
            expect_pt(e.p[0], a1, tol);
            expect_pt(e.p[1], b0, tol);
            expect_pt(e.d[0], scaled(D0, 3 * want[k][0] * L), tol);
            expect_pt(e.d[1], scaled(D1, -3 * want[k][1] * L), tol);
        }
    }
}

/* Both ends of one arc: the blend closes it, leaving the end along the arc
** and entering the start so that the arc goes on. */
TEST_F(Blend, BothEndsOfOneArcCloseIt)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        arc_rec a{};
        a.c = v(0, 0);
        a.n = v(0, 0, 1);
        a.s = v(1, 0, 0);
        a.r = 3 * s;
        a.sweep = 1.5 * M_PI;   /* from (r, 0) round to (0, -r) */
        ASSERT_GE(ent_new_arc(&a), 0);
        zoom_fit_cmd();
        double e = 0.2;   /* radians in from each end */
        const double r = a.r;
        menu_script = {{-1, v(r * std::cos(1.5 * M_PI - e), r * std::sin(1.5 * M_PI - e))},
                       {-1, v(r * std::cos(e), r * std::sin(e))}, {31, {}}};
        form_script = {{"100", "100"}};
        EXPECT_EQ(run(), 31);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(prompts, (std::vector<int>{861, 862, 834, 861}));
        std::vector<uint32_t> spl = live(ENT_SPLINE);
        ASSERT_EQ(spl.size(), 1u);
        curve_obj obj{};
        ASSERT_EQ(curve_load_at(&obj, spl[0]), 0);
        ends got = ends_of(&obj);
        double tol = 1e-9 * s, L = r * std::sqrt(2.0) / 3;
        expect_pt(got.p[0], v(0, -r), tol);
        expect_pt(got.p[1], v(r, 0), tol);
        /* the arc runs counter-clockwise: at (0, -s) it heads +x, at (s, 0) +y */
        expect_pt(got.d[0], v(3 * L, 0), tol);
        expect_pt(got.d[1], v(0, 3 * L), tol);
    }
}

/* What stores nothing: each row's script and the messages it gives; the
** store byte for byte as before. */
TEST_F(Blend, RefusalsEscAndCancelKeepTheStore)
{
    struct row {
        const char              *name;
        std::vector<step>        script;   /* in units of the size */
        std::vector<std::pair<std::string, std::string>> forms;
        int                      result;
        std::vector<int>         errors, prompts;
    } rows[] = {
        {"same end twice", {{-1, v(-1.3, 0)}, {-1, v(-1.2, 0)}, {32, {}}}, {}, 32, {865}, {861, 862, 861}},
        {"cancel in the form", {{-1, v(-1.3, 0)}, {-1, v(1.4, 1.2)}}, {{"", ""}}, -1, {}, {861, 862, 834}},
        {"Esc after one pick", {{-1, v(-1.3, 0)}, {32, {}}}, {}, 32, {}, {861, 862}},
        {"back after one pick", {{-1, v(-1.3, 0)}, {31, {}}}, {}, 31, {}, {861, 862}},
        {"a point is not picked", {{-1, v(0, -2)}, {32, {}}}, {}, 32, {}, {861, 861}},
        {"another item", {{-1, v(-1.3, 0)}, {4, {}}}, {}, 4, {}, {861, 862}},
    };
    for (double s : sizes) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << s << " " << r.name);
            SetUp();
            vec3 a0 = v(-3 * s, 0), a1 = v(-s, 0), b0 = v(s, s), b1 = v(3 * s, 2 * s), pt = v(0, -2 * s);
            ent_new_line(&a0, &a1);
            ent_new_line(&b0, &b1);
            ent_new_point(&pt);
            zoom_fit_cmd();
            std::vector<uint8_t> before = store_bytes();
            for (step st : r.script)
                menu_script.push_back({st.result, scaled(st.at, s)});
            form_script.assign(r.forms.begin(), r.forms.end());
            EXPECT_EQ(run(), r.result);
            EXPECT_EQ(errors, r.errors);
            EXPECT_EQ(prompts, r.prompts);
            EXPECT_EQ(store_bytes(), before);
            EXPECT_TRUE(menu_script.empty());
        }
    }
}

/* The iso-curve command: Esc in its options form makes nothing and leaves
** the type mask; the form is the six fields of the options. */
TEST_F(Blend, IsoCurveFormEscMakesNothing)
{
    vec3 a0 = v(0, 0), a1 = v(1, 1);
    ent_new_line(&a0, &a1);
    std::vector<uint8_t> before = store_bytes();
    uint32_t mask = sel_get_type_mask();
    prompts.clear();
    form_script = {{"", ""}};
    EXPECT_EQ(surf_curves_cmd(), 0);
    EXPECT_EQ(form_records, (std::vector<uint32_t>{765, 439, 438, 766, 767, 440}));
    EXPECT_EQ(prompts, std::vector<int>{676});
    EXPECT_EQ(sel_get_type_mask(), mask);
    EXPECT_EQ(store_bytes(), before);
}
