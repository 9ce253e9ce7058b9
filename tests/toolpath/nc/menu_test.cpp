/*
** menu_test.cpp -- the NC cut menus driven by a scripted menu: the menu of
** each machine type, mode items that only select and then run once per
** click that picked something, the multi-axis kind reset at every display,
** the machine-type menu, the parameter forms and the rotary-axis rule.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "database/pick.h"
#include "framework/msg.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/mem.h"
#include "framework/evt.h"

/* ---- the scripted menu and the doubles of the calls behind the slots ---- */

struct shown_menu {
    int n, flags, mask, prompt, kind;
};
static std::deque<std::pair<int, int>> script;   /* result, picked handle */
static std::vector<shown_menu> shown;
static std::vector<std::string> ran;
static std::vector<int> errors;
static int prompt_now, form_result = 13, form_choice = -1, form_text_at = -1;
static const char *form_text;
static std::vector<int> disabled;

static int32_t dbl_head = -1;

extern "C++" {
int dbl_menu(int n, int flags, int mask, ...) asm("__wrap__Z4menuiiiz");
void dbl_prompt(int n, const msg_arg *, int) asm("__wrap__Z15msg_prompt_argsiPK7msg_argi");
void dbl_prompt2(int n, const msg_arg *, int) asm("__wrap__Z16msg_prompt2_argsiPK7msg_argi");
void dbl_push() asm("__wrap__Z15msg_prompt_pushv");
void dbl_pop() asm("__wrap__Z14msg_prompt_popv");
void dbl_text_msg(int, int) asm("__wrap__Z17menu_set_text_msgii");
void dbl_back() asm("__wrap__Z9menu_backv");
int dbl_form_run(form_item *, int) asm("__wrap__Z8form_runP9form_itemi");
int dbl_refresh_set(int, form_cb) asm("__wrap__Z19form_on_refresh_setiPFvvE");
void dbl_refresh_reset() asm("__wrap__Z21form_on_refresh_resetv");
void dbl_disable(const int *) asm("__wrap__Z19form_disable_fieldsPKi");
int dbl_error(int, int, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
}

int dbl_menu(int n, int flags, int mask, ...)
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    shown.push_back({n, flags, mask, prompt_now, kind});
    if (script.empty())
        return 31;
    auto [r, handle] = script.front();
    script.pop_front();
    dbl_head = handle;
    return r;
}
void dbl_prompt(int n, const msg_arg *, int) { prompt_now = n; }
void dbl_prompt2(int, const msg_arg *, int) {}
void dbl_push() {}
void dbl_pop() {}
void dbl_text_msg(int, int) {}
void dbl_back() {}
int dbl_form_run(form_item *list, int)
{
    ran.push_back("form " + std::to_string(list[0].record));
    if (form_choice >= 0)
        *static_cast<int8_t *>(list[0].value) = static_cast<int8_t>(form_choice);
    if (form_text_at >= 0)
        std::snprintf(static_cast<char *>(list[form_text_at].value), list[form_text_at].size + 1, "%s", form_text);
    return form_result;
}
int dbl_refresh_set(int, form_cb) { return 0; }
void dbl_refresh_reset() {}
void dbl_disable(const int *list)
{
    disabled.clear();
    for (const int *p = list; *p != -1; p++)
        disabled.push_back(*p);
}
int dbl_error(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 1;
}

static std::string mode_text()
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    return std::to_string(kind) + "/" + std::to_string(rotary);
}
int nc_flow_on_picked(const void *) { ran.push_back("flow " + mode_text()); return 0; }
int hog_cmd() { ran.push_back("hog"); return 0; }
int ax3_cmd() { ran.push_back("ax3"); return 0; }
int drill_cmd() { ran.push_back("drill " + mode_text()); return 0; }
int cont_cmd() { ran.push_back("chain"); return 0; }
int pst_menu() { ran.push_back("post"); return 0; }
int pick_ctx_push(pick_ctx *, uint32_t, pick_action) { return 0; }
int32_t pick_head_index() { return dbl_head; }
int pick_ctx_pop() { return 0; }
int pick_entity_cb(int, int) { return 1; }
void sel_set_type_mask(uint32_t) {}

namespace {

void reset(std::initializer_list<std::pair<int, int>> s)
{
    script.assign(s.begin(), s.end());
    shown.clear();
    ran.clear();
    errors.clear();
    form_result = 13;
    form_choice = -1;
    form_text_at = -1;
}

TEST(CutMenu, MenusModesAndClicks)
{
    struct {
        int n, type;
        std::vector<std::pair<int, int>> script;
        std::vector<std::string> ran;
        std::vector<int> menus, masks, prompts;
    } cases[] = {
        /* slot 0, a mode item, is selected from the start; a plain item
        ** runs; a mode item only selects; clicks run it when something was
        ** picked; another mode item switches */
        {1, 3, {{5, -1}, {0, -1}, {-1, 7}, {-1, -1}, {-1, 9}, {2, -1}, {-1, 3}, {0, -1}, {31, -1}},
         {"drill 0/0", "flow 0/0", "flow 0/0", "hog"},
         {268, 268, 268, 268, 268, 268, 268, 268, 268},
         {1, 1, 1, 1, 1, 1, 4, 4, 1},
         {270, 270, 270, 270, 270, 270, 270, 270, 270}},
        /* the selected slot outlives the loop and the machine type: slot 0
        ** of the 4-axis menu is a mode item too */
        {2, 4, {{4, -1}, {8, -1}, {31, -1}},
         {"drill 1/4", "post"},
         {282, 282, 282},
         {1, 1, 1},
         {270, 270, 270}},
        /* item 10 changes the machine type: the 2-axis menu's slot 0 is no
        ** mode item, so the menu shows plainly */
        {3, 4, {{10, -1}, {2, -1}, {3, -1}, {-1, 5}, {11, -1}, {31, -1}},
         {"drill 0/0"},
         {282, 396, 337, 337, 337, 337},
         {1, 0, 0, 0, 0, 0},
         {270, 626, 853, 853, 853, 853}},
        /* back from the machine-type menu keeps the type */
        {4, 0, {{10, -1}, {31, -1}, {8, -1}, {31, -1}},
         {"post"},
         {909, 396, 909, 909},
         {0, 0, 0, 0},
         {853, 626, 853, 853}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        nc_cut_menu_set(c.type);
        script.assign(c.script.begin(), c.script.end());
        shown.clear();
        ran.clear();
        EXPECT_EQ(nc_cut_menu_loop(), 1);
        EXPECT_EQ(ran, c.ran);
        std::vector<int> menus, masks, prompts;
        for (const shown_menu &m : shown) {
            menus.push_back(m.n);
            masks.push_back(m.mask);
            prompts.push_back(m.prompt);
            if (m.n != 396) {
                EXPECT_EQ(m.kind, 0);   /* the kind is reset at every display */
            }
            if (m.mask) {
                EXPECT_EQ(m.flags, MENU_GRAPHICS_CLICK | MENU_CLICK_FN);
            }
        }
        EXPECT_EQ(menus, c.menus);
        EXPECT_EQ(masks, c.masks);
        EXPECT_EQ(prompts, c.prompts);
    }
}

/* The machine type is always one of the six. */
TEST(CutMenu, MachineTypeClamped)
{
    const int in[] = {-3, -1, 0, 1, 5, 6, 99};
    const int out[] = {1, 1, 0, 1, 5, 5, 5};
    for (size_t i = 0; i < std::size(in); i++) {
        nc_cut_menu_set(in[i]);
        EXPECT_EQ(nc_cut_menu_index(), out[i]) << in[i];
    }
}

/* The rotary modes change only when their form is accepted. */
TEST(CutMenu, RotaryModeForms)
{
    struct {
        int n, which, before, choice, result, after;
    } cases[] = {
        {1, 4, 4, 0, 13, 3}, {2, 4, 3, 1, 13, 4}, {3, 4, 4, 0, 27, 4},
        {4, 5, 0, 2, 13, 2}, {5, 5, 1, 0, 13, 0}, {6, 5, 2, 0, 27, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        reset({});
        if (c.which == 4)
            nc_rot4_mode_set(c.before);
        else
            nc_rot5_mode_set(c.before);
        form_choice = c.choice;
        form_result = c.result;
        int r = c.which == 4 ? nc_params4_form() : nc_params5_form();
        EXPECT_EQ(r, c.result == 27 ? -1 : 0);
        EXPECT_EQ(c.which == 4 ? nc_rot4_mode_get() : nc_rot5_mode_get(), c.after);
    }
    nc_rot5_mode_set(0);
}

/* Option B's field is enabled only with option A on and no leads on links. */
TEST(CutMenu, FormRefreshDisablesOptionB)
{
    struct {
        int n;
        int8_t a, lead;
        bool enabled;
    } cases[] = {{1, 0, 0, false}, {2, 1, 0, true}, {3, 1, 1, false}, {4, -1, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        cut_params.lead_choice = c.lead;
        cut_params.opt_a3 = cut_params.opt_a4 = cut_params.opt_a5 = c.a;
        nc_form3_refresh();
        EXPECT_EQ(disabled, c.enabled ? std::vector<int>{} : std::vector<int>{6});
        nc_form4_refresh();
        EXPECT_EQ(disabled, c.enabled ? std::vector<int>{} : std::vector<int>{9});
        nc_form5_refresh();
        EXPECT_EQ(disabled, c.enabled ? std::vector<int>{} : std::vector<int>{9});
    }
}

/* The 5-axis axes cannot be defined in rotary mode 0. */
TEST(CutMenu, FiveAxisDefineNeedsAMode)
{
    reset({{5, -1}, {31, -1}});
    nc_rot5_mode_set(0);
    nc_cut_menu_set(5);
    nc_cut_menu_loop();
    EXPECT_EQ(errors, std::vector<int>{856});
}

/* The bent axis keeps its direction around the rotary axis and takes the
** tool plane's angle to it (the tool plane's axis is Z here). */
TEST(RotaryAxis, AdjustKeepsAroundAndTakesTheAngle)
{
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto rnd = [&] { return vec3{u(rng), u(rng), u(rng)}; };
    auto dot = [](const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto norm = [&](vec3 a) {
        double l = std::sqrt(dot(a, a));
        return vec3{a.x / l, a.y / l, a.z / l};
    };
    int tried = 0;
    for (int i = 0; i < 400; i++) {
        vec3 a = norm(rnd()), p = rnd(), v = norm(rnd());
        if (std::fabs(a.z) > 0.99 || std::fabs(dot(v, a)) > 0.99)
            continue;
        tried++;
        ASSERT_EQ(nc_axis_point_dir_set(&p, &a), 0);
        nc_axis_mode_set(1, 3 + i % 2);
        vec3 w = v;
        nc_rotary_axis_adjust(&w, nullptr);
        EXPECT_NEAR(dot(w, w), 1.0, 1e-12);
        EXPECT_NEAR(dot(w, a), a.z, 1e-9);          /* the angle of Z to the axis */
        vec3 vp = {v.x - a.x * dot(v, a), v.y - a.y * dot(v, a), v.z - a.z * dot(v, a)};
        vec3 wp = {w.x - a.x * dot(w, a), w.y - a.y * dot(w, a), w.z - a.z * dot(w, a)};
        double c = dot(vp, wp) / std::sqrt(dot(vp, vp) * dot(wp, wp));
        EXPECT_NEAR(c, 1.0, 1e-9);                   /* the same way around */
    }
    EXPECT_GT(tried, 200);
    /* mode 0 leaves it; an axis along Z has no cone vector */
    nc_axis_mode_set(0, 0);
    vec3 w = {0.3, 0.4, 0.5};
    nc_rotary_axis_adjust(&w, nullptr);
    EXPECT_EQ(w.x, 0.3);
    const vec3 o = {0, 0, 0}, z = {0, 0, 2};
    EXPECT_EQ(nc_axis_point_dir_set(&o, &z), -1);
}

TEST(RotaryAxis, TiltVector)
{
    const double angles[] = {0, 30, -45, 90};
    for (double a : angles) {
        nc_tilt_set(a);
        vec3 t;
        nc_tilt_get(&t);
        EXPECT_NEAR(t.x, std::sin(a * M_PI / 180), 1e-12) << a;
        EXPECT_NEAR(t.y, std::cos(a * M_PI / 180), 1e-12) << a;
        EXPECT_EQ(t.z, 0.0);
    }
}

}  // namespace

#include "framework/cfg.h"
#include "toolpath/mat.h"

namespace {

/* The NC lines kept from the configuration reach their owners at start-up. */
TEST(NcSettings, ConfigurationReachesTheSetters)
{
    cfg_rec *c = cfg_settings();
    c->axis4_kind = 3;
    c->axis4_set = 1;
    const double a4[6] = {1, 2, 3, 0, 1, 0};
    std::copy(a4, a4 + 6, c->axis4);
    c->axis5_count = 1;
    const double a5[6] = {4, 5, 6, 1, 0, 0};
    std::copy(a5, a5 + 6, c->axis5[0]);
    c->material_num = 4;
    c->tool_file[0] = '\0';
    nc_form_defaults();
    EXPECT_EQ(nc_rot4_mode_get(), 3);
    EXPECT_EQ(nc_rot5_mode_get(), 1);
    EXPECT_EQ(mat_default_get(), 4);
    vec3 p, d;
    nc_axis_pair_get(1, &p, &d);
    EXPECT_EQ(p.y, 2.0);
    EXPECT_EQ(d.y, 1.0);
    nc_axis_pair_get(0, &p, &d);
    EXPECT_EQ(p.z, 6.0);
    EXPECT_EQ(d.x, 1.0);
    nc_rot5_mode_set(0);
    nc_rot4_mode_set(4);
}

}  // namespace

namespace {

/* The flow cuts' forms choose the kind; a tool axis towards a curve that
** cannot be chained runs nothing. */
TEST(FlowForms, KindsFromTheForms)
{
    struct {
        int n;
        int (*cmd)();
        int choice, text_at;
        const char *angle;
        int result;
        std::vector<std::string> ran;
    } cases[] = {
        {1, nc_flow_tilt_4axis, 0, 2, "0", 13, {"flow 3/4"}},
        {2, nc_flow_tilt_4axis, 0, 2, "0.005", 13, {"flow 3/4"}},   /* below 0.01 degree: none */
        {3, nc_flow_tilt_4axis, 1, 2, "15", 13, {"flow 6/4"}},
        {4, nc_flow_tilt_4axis, 1, 2, "15", 27, {}},                /* cancel changes nothing */
        {5, nc_flow_axis_4axis, 0, 1, "0", 13, {"flow 1/4"}},
        {6, nc_flow_axis_4axis, 0, 1, "10", 13, {"flow 2/4"}},
        {7, nc_flow_axis_4axis, 2, 1, "0", 13, {}},                 /* back from the chaining: nothing runs */
        {8, nc_flow3_cmd, -1, -1, "", 13, {"flow 0/0"}},
    };
    nc_rot4_mode_set(4);
    mem_init();   /* choice 2 chains, and the chaining takes its tables from the pool */
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        reset({});
        form_choice = c.choice;
        form_text_at = c.text_at;
        form_text = c.angle;
        form_result = c.result;
        nc_axis_mode_set(0, 0);
        c.cmd();
        std::vector<std::string> flows;
        for (const std::string &r : ran)
            if (r.rfind("flow", 0) == 0)
                flows.push_back(r);
        EXPECT_EQ(flows, c.ran);
        /* choice 2 asks for the curve through the chaining menu */
        bool chained = false;
        for (const shown_menu &m : shown)
            chained |= m.n == 1107;
        EXPECT_EQ(chained, c.choice == 2 && c.cmd == nc_flow_axis_4axis);
    }
}

}  // namespace
