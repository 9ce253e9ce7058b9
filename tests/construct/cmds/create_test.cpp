/*
** create_test.cpp -- the Create group's loops and its point and line
** commands in the running program: menus, forms and point entry answered
** from scripts, picks made by clicking where the view puts an entity, the
** messages logged. Every entity made is read back from the store and
** checked against geometry worked out here.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/create.h"
#include "construct/menus.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/cmd.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "framework/units.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "surfaces/cand.h"

/* ---- scripts standing in for the user ---------------------------------- */

namespace {
struct menu_step {
    int                   result;
    std::function<void()> before;   /* e.g. a click that runs the pick action */
};
struct menu_call {
    int n, flags, mask;
};
std::deque<menu_step>                 menus;
std::vector<menu_call>                menu_calls;
std::deque<std::vector<std::string>>  forms;        /* "27": cancel */
std::deque<vec3>                      points;
std::vector<int>                      errors, flashes, prompts;
std::vector<std::string>              flash_texts;
std::vector<std::pair<int, std::string>> item_texts;
int                                   backs, escapes;
/* point entry with callbacks: points, then the result */
std::deque<vec3>                      ex_points;
std::deque<int>                       ex_items;     /* 9 or 11 after the points */
int                                   ex_result = PT_BACK;
}  // namespace

int menu(int n, int flags, int mask, ...)
{
    menu_calls.push_back({n, flags, mask});
    if (menus.empty())
        return 31;
    menu_step s = menus.front();
    menus.pop_front();
    if (s.before)
        s.before();
    return s.result;
}

void menu_back() { backs++; }
void menu_escape() { escapes++; }
void menu_set_text_msg(int i, int m) { item_texts.push_back({i, std::to_string(m)}); }
void menu_set_text(int i, const char *t) { item_texts.push_back({i, t ? t : ""}); }

int form_run(form_item *list, int)
{
    if (forms.empty())
        return FORM_CANCELLED;
    std::vector<std::string> a = forms.front();
    forms.pop_front();
    if (!a.empty() && a[0] == "27")
        return FORM_CANCELLED;
    size_t k = 0;
    for (form_item *f = list; f->record && k < a.size(); f++) {
        if (!f->value)
            continue;
        /* "=" accepts what the form offers */
        if (a[k] == "=")
            ;
        else if (f->size == 1)
            *static_cast<int8_t *>(f->value) = (int8_t)std::atoi(a[k].c_str());
        else
            std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", a[k].c_str());
        k++;
    }
    return FORM_ACCEPTED;
}

vec3 *pt_in_get(int)
{
    if (points.empty()) {
        pt_in_valid = 0;
        return nullptr;
    }
    pt_in_last = points.front();
    pt_in_valid = 1;
    points.pop_front();
    return &pt_in_last;
}

int pt_in_get2(int, uint32_t, vec3 *out)
{
    vec3 *p = pt_in_get(0);
    if (!p)
        return PT_BACK;
    *out = *p;
    return PT_GIVEN;
}

int pt_in_get_ex(int, uint32_t flags, vec3 *, pt_accept_fn accept, pt_item_fn item9, pt_item_fn item11, int *,
                 int *)
{
    while (!ex_points.empty()) {
        pt_in_last = ex_points.front();
        ex_points.pop_front();
        mark_add(&pt_in_last);
        if (accept && accept(&flags, &pt_in_last))
            return PT_GIVEN;
        while (!ex_items.empty() && ex_items.front() > 0) {
            int it = ex_items.front();
            ex_items.pop_front();
            if (it == 9 && item9)
                item9(&flags);
            if (it == 11 && item11)
                item11(&flags);
        }
        if (!ex_items.empty())
            ex_items.pop_front();   /* 0: the next point */
    }
    return ex_result;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 0;
}
void msg_flash(int n) { flashes.push_back(n); }
void msg_flash_text(int, int, const char *t, unsigned) { flash_texts.push_back(t ? t : ""); }
void msg_prompt_args(int n, const msg_arg *, int) { prompts.push_back(n); }

/* ---- helpers ----------------------------------------------------------- */

namespace {

struct ent {
    uint8_t           type;
    std::vector<vec3> p;   /* point: 1, line: 2, point list: n */
    arc_rec           arc;
};

/* The live entities stored at or after offset from. */
std::vector<ent> ents_from(uint32_t from)
{
    std::vector<ent> out;
    for (uint32_t off = from; off < db_end();) {
        ent_header h;
        ent_header_get(&h, off);
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        if (!(h.flags & 0x80)) {
            ent e{h.type, {}, {}};
            if (h.type == 1 || h.type == 2) {
                e.p.resize(h.type);
                ent_get(e.p.data(), off + ENT_HDR, 24 * h.type);
            } else if (h.type == 3) {
                uint16_t n;
                ent_get(&n, off + ENT_HDR, 2);
                e.p.resize(n);
                ent_get(e.p.data(), off + 10, 24u * n);
            } else if (h.type == 7) {
                ent_get(&e.arc, off + ENT_HDR, sizeof e.arc);
            }
            out.push_back(e);
        }
        off += size;
    }
    return out;
}

void reset_scripts()
{
    menus.clear();
    menu_calls.clear();
    forms.clear();
    points.clear();
    errors.clear();
    flashes.clear();
    prompts.clear();
    flash_texts.clear();
    item_texts.clear();
    ex_points.clear();
    ex_items.clear();
    ex_result = PT_BACK;
    backs = escapes = 0;
    cand_count = cand_index = 0;
    cand_shown = created_count = 0;
    mark_clear();
}

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }
vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(const vec3 &a) { return std::sqrt(dot(a, a)); }
double dist(const vec3 &a, const vec3 &b) { return len(sub(a, b)); }

/* Distance of a point from the infinite line through a and b. */
double dist_line(const vec3 &p, const vec3 &a, const vec3 &b)
{
    vec3 d = sub(b, a);
    return len(cross(d, sub(p, a))) / len(d);
}

void expect_pt(const vec3 &a, const vec3 &b, double tol = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

/* Clicks on the screen where the current view shows p. */
void click(const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    pick_entity_cb((int)std::lround(s[0]), (int)std::lround(s[1]));
}

arc_rec circle(const vec3 &c, double r, const vec3 &n = {0, 0, 1})
{
    arc_rec a{};
    a.c = c;
    a.n = n;
    vec3 s;
    v3_arbitrary_axis(&s, &n);
    a.s = s;
    a.sweep = 2 * M_PI;
    a.r = r;
    return a;
}

/* A tilted construction view: X along (1, 1, 0), Y tilted up by 30 degrees. */
void set_tilted_cview()
{
    view_rec *c = view_construction();
    *c = *view_current();
    vec3 x = v(1, 1, 0), y = v(-std::cos(M_PI / 6), std::cos(M_PI / 6), std::sqrt(2.0) * std::sin(M_PI / 6));
    view_from_dirs(c, &x, &y);
    c->depth = 0;
    stat_put_cview(99);
}

void set_top_cview() { stat_put_cview(0); }

vec3 axis_of(const view_rec *vw, int i)
{
    double r[9];
    std::memcpy(r, vw->rot, sizeof r);
    vec3 a;
    view_get_axis(&a, r, i);
    return a;
}

class Create : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_scripts();
        set_top_cview();
        from = db_end();
    }
    void TearDown() override { set_top_cview(); }
    uint32_t from = 0;
};

}  // namespace

/* ---- lines through entered points --------------------------------------- */

/* Item 1 repeats until its first point entry is left, item 2 chains from the
** last point; leaving brings menu 10 back with prompt 72, nothing lit. */
TEST_F(Create, LinesThroughPointsRepeatAndChain)
{
    struct row {
        int                       item;
        std::vector<std::string>  form;
        std::vector<vec3>         pts;
        std::vector<std::pair<vec3, vec3>> lines;
    } rows[] = {
        {1, {}, {v(0, 0), v(1, 2), v(3, 3), v(4, -1)}, {{v(0, 0), v(1, 2)}, {v(3, 3), v(4, -1)}}},
        {2, {"0"}, {v(0, 0), v(1, 0), v(1, 1), v(0, 1, 2)}, {{v(0, 0), v(1, 0)}, {v(1, 0), v(1, 1)}, {v(1, 1), v(0, 1, 2)}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.item);
        reset_scripts();
        uint32_t start = db_end();
        menus = {{r.item, nullptr}, {31, nullptr}};
        if (!r.form.empty())
            forms = {r.form};
        points.assign(r.pts.begin(), r.pts.end());
        EXPECT_EQ(create_line_menu(), 1);
        std::vector<ent> e = ents_from(start);
        ASSERT_EQ(e.size(), r.lines.size());
        for (size_t i = 0; i < e.size(); i++) {
            EXPECT_EQ(e[i].type, 2);
            expect_pt(e[i].p[0], r.lines[i].first);
            expect_pt(e[i].p[1], r.lines[i].second);
        }
        ASSERT_EQ(menu_calls.size(), 2u);
        EXPECT_EQ(menu_calls[0].mask, 1);     /* tangent mode at first */
        EXPECT_EQ(menu_calls[1].mask, 0);     /* after the command: nothing lit */
        EXPECT_NE(std::find(prompts.begin(), prompts.end(), 72), prompts.end());
        EXPECT_EQ(backs, 1);
    }
}

/* Two equal points make no line: the store refuses it with 739. */
TEST_F(Create, ZeroLengthLineRefused)
{
    menus = {{1, nullptr}, {31, nullptr}};
    points = {v(1, 1), v(1, 1)};
    create_line_menu();
    EXPECT_TRUE(ents_from(from).empty());
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), 739), prompts.end());
}

/* Item 2 as a point list: it stays with two or more points ended by item
** 10; one point, or leaving otherwise, leaves nothing. */
TEST_F(Create, PointListStaysOnlyWhenDone)
{
    struct row {
        std::vector<vec3> pts;
        int               result;
        size_t            made;
        int               escapes;
    } rows[] = {
        {{v(0, 0), v(1, 0), v(2, 1)}, PT_ITEM10_CHOSEN, 1, 0},
        {{v(0, 0)}, PT_ITEM10_CHOSEN, 0, 0},
        {{v(0, 0), v(1, 0), v(2, 1)}, PT_ESCAPE, 0, 1},
        {{v(0, 0), v(1, 0)}, PT_BACK, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.pts.size());
        reset_scripts();
        uint32_t start = db_end(), count = dl_count();
        menus = {{2, nullptr}, {31, nullptr}};
        forms = {{"1"}};
        ex_points.assign(r.pts.begin(), r.pts.end());
        ex_result = r.result;
        create_line_menu();
        std::vector<ent> e = ents_from(start);
        ASSERT_EQ(e.size(), r.made);
        if (r.made) {
            EXPECT_EQ(e[0].type, 3);
            ASSERT_EQ(e[0].p.size(), r.pts.size());
            for (size_t i = 0; i < r.pts.size(); i++)
                expect_pt(e[0].p[i], r.pts[i]);
        } else {
            EXPECT_EQ(dl_count(), count);
        }
        EXPECT_EQ(escapes, r.escapes);
    }
}

/* ---- lines across the window ------------------------------------------ */

TEST_F(Create, HorizontalAndVerticalAcrossTheWindow)
{
    const frect *g = frect_main();
    int rect[4] = {g->ileft, g->itop, g->iright, g->ibottom};
    /* a point on screen: the lines end one pixel beyond the window's edges */
    vec3 p = v(0.25, 0.5);
    menus = {{5, nullptr}, {31, nullptr}};
    points = {p};
    create_line_menu();
    std::vector<ent> e = ents_from(from);
    ASSERT_EQ(e.size(), 2u);
    vec3 X = axis_of(view_active(), 0), Y = axis_of(view_active(), 1);
    for (int k = 0; k < 2; k++) {
        vec3 d = sub(e[k].p[1], e[k].p[0]);
        EXPECT_NEAR(len(cross(d, k ? Y : X)), 0, 1e-9 * len(d));
        EXPECT_NEAR(dist_line(p, e[k].p[0], e[k].p[1]), 0, 1e-9);
        double s0[2], s1[2];
        view_oracle(e[k].p[0], s0);
        view_oracle(e[k].p[1], s1);
        double lo = std::min(s0[k], s1[k]), hi = std::max(s0[k], s1[k]);
        EXPECT_NEAR(lo, (k ? rect[1] : rect[0]) - 1, 0.5);
        EXPECT_NEAR(hi, (k ? rect[3] : rect[2]) + 1, 0.5);
    }
    /* a point outside the window: centred on it, the window's width long */
    reset_scripts();
    uint32_t start = db_end();
    double   s[2], far[2];
    view_oracle(p, s);
    vec3 q = v(0.3, 1e4);   /* above the window: the horizontal line misses it */
    view_oracle(q, far);
    ASSERT_LT(far[1], rect[1] - 10);
    menus = {{3, nullptr}, {31, nullptr}};
    points = {q};
    create_line_menu();
    e = ents_from(start);
    ASSERT_EQ(e.size(), 1u);
    vec3 mid = {(e[0].p[0].x + e[0].p[1].x) / 2, (e[0].p[0].y + e[0].p[1].y) / 2, (e[0].p[0].z + e[0].p[1].z) / 2};
    expect_pt(mid, q, 1e-6);
    double a[2], b[2];
    view_oracle(e[0].p[0], a);
    view_oracle(e[0].p[1], b);
    EXPECT_NEAR(std::fabs(b[0] - a[0]), rect[2] - rect[0] + 2, 0.5);
}

/* In a tilted construction view the lines run along its own axes. */
TEST_F(Create, AcrossTheWindowInATiltedView)
{
    set_tilted_cview();
    vec3 p = v(0.1, 0.2, 0.3);
    menus = {{5, nullptr}, {31, nullptr}};
    points = {p};
    create_line_menu();
    std::vector<ent> e = ents_from(from);
    ASSERT_EQ(e.size(), 2u);
    for (int k = 0; k < 2; k++) {
        vec3 d = sub(e[k].p[1], e[k].p[0]);
        vec3 ax = axis_of(view_active(), k);
        EXPECT_NEAR(len(cross(d, ax)), 0, 1e-8 * len(d));
        EXPECT_NEAR(dist_line(p, e[k].p[0], e[k].p[1]), 0, 1e-8);
    }
}

/* ---- tangent lines ------------------------------------------------------ */

/* Two circles offer four tangents; the next-solution item steps through
** them in index order, each touching both circles; item 11 removes the
** one shown; the item texts follow the state. */
TEST_F(Create, TangentsOfTwoArcsSteppedAndRemoved)
{
    arc_rec c1 = circle(v(0, 0), 0.2), c2 = circle(v(0.8, 0), 0.35);
    ent_new_arc(&c1);
    ent_new_arc(&c2);
    uint32_t start = db_end();
    menus = {{-1, [&] { click(v(0, 0.2)); }},
             {-1, [&] { click(v(0.8, 0.35)); }},
             {10, nullptr},
             {10, nullptr},
             {10, nullptr},
             {10, nullptr},
             {11, nullptr},
             {31, nullptr}};
    std::vector<std::vector<ent>> shown;
    std::vector<int32_t>           index;
    /* observe the store each time the menu comes back */
    for (size_t i = 2; i < menus.size(); i++) {
        menus[i].before = [&] {
            shown.push_back(ents_from(start));
            index.push_back(cand_index);
        };
    }
    create_line_menu();
    ASSERT_EQ(shown.size(), 6u);
    std::vector<vec3> starts;
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(shown[k].size(), 1u);
        const ent &l = shown[k][0];
        EXPECT_EQ(index[k], k % 4);
        /* touches both circles at its ends, at right angles to the radii */
        EXPECT_NEAR(dist(l.p[0], c1.c), c1.r, 1e-9);
        EXPECT_NEAR(dist(l.p[1], c2.c), c2.r, 1e-9);
        EXPECT_NEAR(dist_line(c1.c, l.p[0], l.p[1]), c1.r, 1e-9);
        EXPECT_NEAR(dist_line(c2.c, l.p[0], l.p[1]), c2.r, 1e-9);
        if (k < 4)
            starts.push_back(l.p[0]);
    }
    /* index 0: both contacts on the picked (upper) sides */
    EXPECT_GT(shown[0][0].p[0].y, 0);
    EXPECT_GT(shown[0][0].p[1].y, 0);
    /* four different tangents, the fifth step back at the first */
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            EXPECT_GT(dist(starts[i], starts[j]), 1e-3);
    expect_pt(shown[4][0].p[0], starts[0]);
    EXPECT_TRUE(shown[5].empty());   /* removed */
    /* the texts while a tangent was shown */
    bool t54 = false, t55 = false;
    for (auto &t : item_texts) {
        t54 |= t.first == 11 && t.second == "54";
        t55 |= t.first == 10 && t.second.find('0') != std::string::npos;
    }
    EXPECT_TRUE(t54);
    EXPECT_TRUE(t55);
    /* items 10 and 11 kept tangent mode lit */
    for (const menu_call &m : menu_calls)
        EXPECT_EQ(m.mask, 1);
}

/* A point and a circle: the tangent on the side of the second pick, the
** other after the next-solution item. */
TEST_F(Create, TangentFromAPoint)
{
    vec3    P = v(-0.6, 0);
    arc_rec c = circle(v(0, 0), 0.2);
    ent_new_point(&P);
    ent_new_arc(&c);
    uint32_t start = db_end();
    std::vector<std::vector<ent>> shown;
    menus = {{-1, [&] { click(P); }},
             {-1, [&] { click(v(0, 0.2)); }},
             {10, [&] { shown.push_back(ents_from(start)); }},
             {31, [&] { shown.push_back(ents_from(start)); }}};
    create_line_menu();
    ASSERT_EQ(shown.size(), 2u);
    double ang = std::acos(0.2 / 0.6);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(shown[k].size(), 1u);
        const ent &l = shown[k][0];
        expect_pt(l.p[0], P);
        vec3 t = v(-0.2 * std::cos(ang), (k ? -1 : 1) * 0.2 * std::sin(ang));
        expect_pt(l.p[1], t, 1e-9);
        EXPECT_NEAR(dot(sub(l.p[1], l.p[0]), sub(l.p[1], c.c)), 0, 1e-9);
    }
}

/* A pair the tangent construction does not take. */
TEST_F(Create, TangentOfALineRefused)
{
    vec3 a = v(0, 0), b = v(0.5, 0);
    arc_rec c = circle(v(0, 0.4), 0.1);
    int32_t hl = ent_new_line(&a, &b), ha = ent_new_arc(&c);
    pick_buf pb;
    pick_buf_push(&pb, 1);
    pb.handle[0] = (uint32_t)hl;
    pb.handle[1] = (uint32_t)ha;
    pb.count = 2;
    EXPECT_EQ(line_tangent_build(), 0);
    pick_buf_pop();
    EXPECT_EQ(errors, std::vector<int>{57});
}

/* ---- normal lines ------------------------------------------------------ */

TEST_F(Create, NormalLinesAlongTheCommonNormal)
{
    vec3 a0 = v(0, 0), a1 = v(0.4, 0.1), b0 = v(0, 0.3, 1), b1 = v(0.1, 0.5, 1.5);
    ent_new_line(&a0, &a1);
    ent_new_line(&b0, &b1);
    uint32_t start = db_end();
    vec3     p = v(0.2, 0.2, 0.2);
    std::vector<std::vector<ent>> shown;
    menus = {{7, nullptr},
             {-1, [&] { click(v(0.2, 0.05)); }},
             {-1, [&] { click(v(0.05, 0.4, 1.25)); }},
             {10, [&] { shown.push_back(ents_from(start)); }},
             {31, [&] { shown.push_back(ents_from(start)); }}};
    points = {p};
    create_line_menu();
    ASSERT_EQ(shown.size(), 2u);
    vec3 n = cross(sub(a1, a0), sub(b1, b0));
    double L = 1.0;
    fld_default_value(755, &L);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(shown[k].size(), 1u);
        const ent &l = shown[k][0];
        expect_pt(l.p[0], p);
        vec3 d = sub(l.p[1], l.p[0]);
        EXPECT_NEAR(len(d), L, 1e-9);
        EXPECT_NEAR(dot(d, sub(a1, a0)), 0, 1e-9);
        EXPECT_NEAR(dot(d, sub(b1, b0)), 0, 1e-9);
        EXPECT_NEAR(dot(d, n) / len(n), k ? -L : L, 1e-9);
    }
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), 74), prompts.end());
    EXPECT_EQ(menu_calls[1].mask, 1 << 7);
}

TEST_F(Create, NormalOfParallelLinesRefused)
{
    vec3 a0 = v(0, 0), a1 = v(0.4, 0), b0 = v(0, 0.3), b1 = v(-0.4, 0.3);
    ent_new_line(&a0, &a1);
    ent_new_line(&b0, &b1);
    uint32_t start = db_end();
    menus = {{7, nullptr}, {-1, [&] { click(v(0.2, 0)); }}, {-1, [&] { click(v(-0.2, 0.3)); }}, {31, nullptr}};
    points = {v(0, 0, 1)};
    create_line_menu();
    EXPECT_TRUE(ents_from(start).empty());
    EXPECT_EQ(errors, std::vector<int>{73});
}

/* ---- rectangles -------------------------------------------------------- */

TEST_F(Create, RectangleInTheConstructionView)
{
    set_tilted_cview();
    const view_rec *vw = view_active();
    vec3 X = axis_of(vw, 0), Y = axis_of(vw, 1), Z = axis_of(vw, 2);
    vec3 p1 = v(0.1, 0.1, 0.1), p2 = {p1.x + 0.3 * X.x + 0.2 * Y.x + 5 * Z.x, p1.y + 0.3 * X.y + 0.2 * Y.y + 5 * Z.y,
                                      p1.z + 0.3 * X.z + 0.2 * Y.z + 5 * Z.z};
    menus = {{9, nullptr}, {31, nullptr}};
    points = {p1, p2};
    create_line_menu();
    std::vector<ent> e = ents_from(from);
    ASSERT_EQ(e.size(), 4u);
    vec3 want[4] = {p1, {p1.x + 0.3 * X.x, p1.y + 0.3 * X.y, p1.z + 0.3 * X.z},
                    {p1.x + 0.3 * X.x + 0.2 * Y.x, p1.y + 0.3 * X.y + 0.2 * Y.y, p1.z + 0.3 * X.z + 0.2 * Y.z},
                    {p1.x + 0.2 * Y.x, p1.y + 0.2 * Y.y, p1.z + 0.2 * Y.z}};
    for (int i = 0; i < 4; i++) {
        expect_pt(e[i].p[0], want[i], 1e-9);
        expect_pt(e[i].p[1], want[(i + 1) % 4], 1e-9);
    }
    /* corners on one line of the view: nothing, message 1153 */
    reset_scripts();
    uint32_t start = db_end();
    menus = {{9, nullptr}, {31, nullptr}};
    points = {p1, {p1.x + 0.3 * X.x + 2 * Z.x, p1.y + 0.3 * X.y + 2 * Z.y, p1.z + 0.3 * X.z + 2 * Z.z}};
    create_line_menu();
    EXPECT_TRUE(ents_from(start).empty());
    EXPECT_EQ(errors, std::vector<int>{1153});
}

/* ---- lines by angle and length ---------------------------------------- */

TEST_F(Create, LinesByAngleAndLength)
{
    vec3 l0 = v(0.5, -0.3), l1 = v(0.5 + std::cos(0.5), -0.3 + std::sin(0.5));
    vec3 high0 = v(-0.5, -0.3, 2), high1 = v(-0.2, -0.3, 2);
    arc_rec c = circle(v(-0.4, 0.3), 0.15);
    ent_new_line(&l0, &l1);
    ent_new_line(&high0, &high1);
    ent_new_arc(&c);
    uint32_t start = db_end();
    vec3     p = v(0.1, 0.1);
    /* form: 30 degrees, 0.25 long; a point; the line (adds its angle); the
       line off the depth (470); the arc picked on its upper side */
    menus = {{0, nullptr},
             {1, nullptr},
             {-1, [&] { click(v(0.5 + 0.3 * std::cos(0.5), -0.3 + 0.3 * std::sin(0.5))); }},
             {-1, [&] { click(v(-0.35, -0.3, 2)); }},
             {-1, [&] { click(v(-0.4, 0.45)); }},
             {32, nullptr}};
    forms = {{"30", "0.25"}};
    points = {p, p, p};
    EXPECT_EQ(line_polar_menu(), 0);
    std::vector<ent> e = ents_from(start);
    ASSERT_EQ(e.size(), 3u);
    double a = M_PI / 6;
    expect_pt(e[0].p[0], p);
    expect_pt(e[0].p[1], v(p.x + 0.25 * std::cos(a), p.y + 0.25 * std::sin(a)));
    expect_pt(e[1].p[0], p);
    expect_pt(e[1].p[1], v(p.x + 0.25 * std::cos(a + 0.5), p.y + 0.25 * std::sin(a + 0.5)));
    /* along the arc: starts where the line of that direction touches it */
    vec3 d = sub(e[2].p[1], e[2].p[0]);
    EXPECT_NEAR(len(d), 0.25, 1e-9);
    EXPECT_NEAR(std::atan2(d.y, d.x), a, 1e-9);
    EXPECT_NEAR(dist(e[2].p[0], c.c), c.r, 1e-9);
    EXPECT_NEAR(dist_line(c.c, e[2].p[0], e[2].p[1]), c.r, 1e-9);
    EXPECT_GT(e[2].p[0].y - c.c.y, 0);
    EXPECT_EQ(errors, std::vector<int>{470});
    EXPECT_EQ(escapes, 1);
}

/* A pick of anything but a point, a line or an arc ends the command. */
TEST_F(Create, LineByAngleFromAPointListRefused)
{
    vec3 pl[2] = {v(0.3, 0.3), v(0.6, 0.3)};
    ent_new_polyline(pl, 3);
    uint32_t start = db_end();
    menus = {{-1, [&] {
                  sel_allow_all_types();
                  click(v(0.45, 0.3));
              }},
             {31, nullptr}};
    line_polar_menu();
    EXPECT_TRUE(ents_from(start).empty());
    EXPECT_EQ(errors, std::vector<int>{52});
}

/* ---- points ------------------------------------------------------------ */

/* The grid's spacings are offered in the units in force, and a value kept
** from the last grid is converted by a switch of units. */
TEST_F(Create, GridSpacingsFollowTheUnits)
{
    struct { int metric; const char *dx; double want; } steps[] = {
        {0, "1", 1}, {1, "=", 25}, {0, "=", 1}, {0, "2", 2}, {1, "=", 50.8}, {0, "=", 2},
    };
    units_set_inch(0);
    int metric = 0;
    for (const auto &st : steps) {
        SCOPED_TRACE(st.want);
        reset_scripts();
        if (st.metric != metric) {
            if (st.metric)
                units_set_metric(0);
            else
                units_set_inch(0);
            fld_units_follow(metric = st.metric);
        }
        uint32_t start = db_end();
        forms = {{"2", "1", st.dx, "=", "0"}};
        points = {v(0, 0)};
        EXPECT_EQ(pts_grid_cmd(), 0);
        std::vector<ent> e = ents_from(start);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_NEAR(std::fabs(e[1].p[0].x - e[0].p[0].x), st.want, 1e-9 * st.want);
    }
    units_set_inch(0);
}

TEST_F(Create, GridsOfPoints)
{
    struct row {
        int    cols, rows;
        double dx, dy, deg;
    } rows[] = {{3, 2, 0.1, 0.2, 0}, {2, 3, 0.05, 0.1, 30}, {1, 1, 1, 1, 45}};
    for (int tilted = 0; tilted < 2; tilted++)
        for (const row &r : rows) {
            SCOPED_TRACE(r.deg + 1000 * tilted);
            reset_scripts();
            if (tilted)
                set_tilted_cview();
            uint32_t start = db_end();
            vec3     base = v(0.1, -0.1, 0.2);
            forms = {{std::to_string(r.cols), std::to_string(r.rows), std::to_string(r.dx), std::to_string(r.dy),
                      std::to_string(r.deg)}};
            points = {base};
            EXPECT_EQ(pts_grid_cmd(), 0);
            std::vector<ent> e = ents_from(start);
            ASSERT_EQ(e.size(), (size_t)(r.cols * r.rows));
            const view_rec *vw = view_active();
            vec3 X = axis_of(vw, 0), Y = axis_of(vw, 1);
            double a = r.deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
            for (int i = 0; i < r.rows; i++)
                for (int j = 0; j < r.cols; j++) {
                    double u = j * r.dx * c - i * r.dy * s, w = j * r.dx * s + i * r.dy * c;
                    vec3 want = {base.x + u * X.x + w * Y.x, base.y + u * X.y + w * Y.y, base.z + u * X.z + w * Y.z};
                    expect_pt(e[i * r.cols + j].p[0], want, 1e-9);
                }
            set_top_cview();
        }
    /* no rows: message 746, nothing made */
    reset_scripts();
    uint32_t start = db_end();
    forms = {{"3", "0", "1", "1", "0"}};
    points = {v(0, 0)};
    EXPECT_EQ(pts_grid_cmd(), -1);
    EXPECT_TRUE(ents_from(start).empty());
    EXPECT_EQ(flashes, std::vector<int>{746});
}

TEST_F(Create, PointsOnACircle)
{
    struct row {
        const char         *sweep;
        int                 n;
        std::vector<double> deg;   /* from the start angle 10 */
    } rows[] = {
        {"360", 4, {0, 90, 180, 270}},
        {"180", 4, {0, 60, 120, 180}},
        {"720", 4, {0, 90, 180, 270}},
        {"90", 1, {0}},
        {"1e20", 3, {}},          /* ends at once; where depends on the remainder */
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.sweep);
        reset_scripts();
        uint32_t start = db_end();
        vec3     c = v(0.2, 0.1);
        forms = {{std::to_string(r.n), "0.3", r.sweep, "10"}};
        points = {c};
        EXPECT_EQ(pts_arc_cmd(), 0);
        std::vector<ent> e = ents_from(start);
        ASSERT_EQ(e.size(), (size_t)r.n);
        for (size_t i = 0; i < e.size(); i++) {
            EXPECT_NEAR(dist(e[i].p[0], c), 0.3, 1e-12);
            if (!r.deg.empty()) {
                double t = (10 + r.deg[i]) * M_PI / 180;
                expect_pt(e[i].p[0], v(c.x + 0.3 * std::cos(t), c.y + 0.3 * std::sin(t)), 1e-12);
            }
        }
    }
    /* the sweep reduction itself: at most one turn, reached in one step */
    double s, st;
    pts_arc_steps(1e20, 1.0, 4, &s, &st);
    EXPECT_GT(s, 0);
    EXPECT_LE(s, 2 * M_PI + 1e-8);
    pts_arc_steps(4 * M_PI, 1.0, 4, &s, &st);
    EXPECT_NEAR(s, 2 * M_PI, 1e-12);
    EXPECT_NEAR(st, M_PI / 2, 1e-12);
    reset_scripts();
    forms = {{"0", "1", "360", "0"}};
    EXPECT_EQ(pts_arc_cmd(), -1);
    EXPECT_EQ(flashes, std::vector<int>{746});
    /* a slip of the finger: refused before a single point is made */
    reset_scripts();
    uint32_t start = db_end();
    forms = {{"2000000000", "1", "360", "0"}};
    points = {v(0, 0)};
    EXPECT_EQ(pts_arc_cmd(), -1);
    EXPECT_EQ(errors, std::vector<int>{1850});
    EXPECT_TRUE(ents_from(start).empty());
}

/* ---- the point of two picks -------------------------------------------- */

namespace {
/* Fills the top pick buffer with two picked entities at screen positions of
** the world points given. */
void two_picks(pick_buf *pb, int32_t h0, const vec3 &at0, int32_t h1, const vec3 &at1)
{
    pick_buf_push(pb, 1);
    double s[2];
    view_oracle(at0, s);
    pb->screen[0][0] = (int32_t)s[0];
    pb->screen[0][1] = (int32_t)s[1];
    view_oracle(at1, s);
    pb->screen[1][0] = (int32_t)s[0];
    pb->screen[1][1] = (int32_t)s[1];
    pb->handle[0] = (uint32_t)h0;
    pb->handle[1] = (uint32_t)h1;
    pb->count = 2;
    cons_two_pick_clear();
}
}  // namespace

TEST_F(Create, ConstructionPointsOfPairs)
{
    vec3 a0 = v(0, 0), a1 = v(1, 1), b0 = v(0, 1, 0.5), b1 = v(1, 0, 0.5), P = v(0.3, -0.2);
    arc_rec c1 = circle(v(0, 0), 0.5), c2 = circle(v(0.6, 0), 0.5);
    int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1), hp = ent_new_point(&P);
    int32_t k1 = ent_new_arc(&c1), k2 = ent_new_arc(&c2);
    double  h = std::sqrt(0.25 - 0.09);
    struct row {
        const char *name;
        int32_t     h0;
        vec3        at0;
        int32_t     h1;
        vec3        at1;
        int32_t     index;
        int         ok;
        vec3        want;
        std::vector<int> errs;
    } rows[] = {
        /* the lines meet in the view at (0.5, 0.5); b lies at z 0.5 */
        {"line/line", la, v(0.2, 0.2), lb, v(0.8, 0.2, 0.5), 0, 1, v(0.5, 0.5), {}},
        {"point/line", hp, P, la, v(0.5, 0.5), 0, 1, v(0.05, 0.05), {}},
        {"line/point", la, v(0.5, 0.5), hp, P, 0, 1, v(0.05, 0.05), {}},
        /* the first pick's side of the centre line, then the other */
        {"arc/arc", k1, v(0, 0.5), k2, v(0.6, 0.5), 0, 1, v(0.3, h), {}},
        {"arc/arc second", k1, v(0, 0.5), k2, v(0.6, 0.5), 1, 1, v(0.3, -h), {}},
        /* the line through the point and the centre, on the pick's side */
        {"point/arc", hp, P, k1, v(-0.3 / std::sqrt(0.13) * 0.5, 0.2 / std::sqrt(0.13) * 0.5), 0, 1,
         v(-0.3 / std::sqrt(0.13) * 0.5, 0.2 / std::sqrt(0.13) * 0.5), {}},
        {"point/point", hp, P, hp, P, 0, 0, v(0, 0), {218}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        reset_scripts();
        pick_buf pb;
        two_picks(&pb, r.h0, r.at0, r.h1, r.at1);
        cand_index = r.index;
        int ok = snap_two_picks();
        pick_buf_pop();
        EXPECT_EQ(ok != 0, r.ok != 0);
        if (r.ok)
            expect_pt(pt_in_last, r.want, 1e-9);
        EXPECT_EQ(errors, r.errs);
    }
}

/* A point at the arc's centre, and a line seen end-on, beside an arc. */
TEST_F(Create, ConstructionPointsAtTheArcCentre)
{
    arc_rec c = circle(v(0.2, 0.2), 0.1);
    vec3    ctr = c.c, e0 = v(0.25, 0.2, 0), e1 = v(0.25, 0.2, 1);
    int32_t ha = ent_new_arc(&c), hp = ent_new_point(&ctr), hl = ent_new_line(&e0, &e1);
    pick_buf pb;
    two_picks(&pb, hp, ctr, ha, v(0.3, 0.2));
    EXPECT_EQ(snap_two_picks(), 0);
    pick_buf_pop();
    EXPECT_EQ(errors, std::vector<int>{220});
    /* the end-on line is taken as its point: 470 and 204 are flashed */
    reset_scripts();
    two_picks(&pb, hl, e0, ha, v(0.3, 0.2));
    EXPECT_EQ(snap_two_picks(), 1);
    pick_buf_pop();
    ASSERT_EQ(flash_texts.size(), 1u);
    EXPECT_EQ(flash_texts[0], msg_get(470));
    EXPECT_NE(std::find(flashes.begin(), flashes.end(), 204), flashes.end());
    EXPECT_NEAR(dist(v(pt_in_last.x, pt_in_last.y), c.c), 0.1, 1e-9);
}

/* ---- point entry, the state and the candidate ring --------------------- */

/* Item 0: each accepted point is a point entity shown as removable; item 11
** of the point menu takes it back. */
TEST_F(Create, PointEntryMakesAndRemovesPoints)
{
    ex_points = {v(0.1, 0.1), v(0.2, 0.3), v(0.4, 0.4)};
    ex_items = {0, 11, 0};   /* after the second point: remove it */
    ex_result = PT_BACK;
    EXPECT_EQ(create_point_cmd(), 0);
    std::vector<ent> e = ents_from(from);
    ASSERT_EQ(e.size(), 2u);
    expect_pt(e[0].p[0], v(0.1, 0.1));
    expect_pt(e[1].p[0], v(0.4, 0.4));
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(cand_shown, 1u);
    /* the main loop forgets the shown candidates */
    cmd_state_reset();
    EXPECT_EQ(cand_shown, 0u);
    EXPECT_EQ(created_count, 0u);
}

namespace {
std::vector<int32_t> built;
std::vector<int32_t> refuse;
int build_cb()
{
    built.push_back(cand_index);
    if (std::find(refuse.begin(), refuse.end(), cand_index) != refuse.end())
        return 0;
    vec3 p = v(0.01 * cand_index, 0);
    ent_new_point(&p);
    return 1;
}
}  // namespace

TEST_F(Create, CandidateStepping)
{
    struct row {
        int32_t              count, start;
        std::vector<int32_t> refuse, tried;
        int32_t              shown;
        bool                 msg207;
    } rows[] = {
        {3, 2, {0}, {0, 1}, 1, false},
        {1, 0, {0}, {0}, 0, true},
        {3, 1, {2, 0}, {2, 0}, 1, true},
        {4, 3, {}, {0}, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.count * 10 + r.start);
        reset_scripts();
        uint32_t start = db_end();
        /* the shown candidate is the newest entity */
        vec3 p = v(0.5, 0.5);
        created_count = 0;
        ent_new_point(&p);
        cand_shown = created_count;
        cand_count = r.count;
        cand_index = r.start;
        built.clear();
        refuse = r.refuse;
        cand_next(build_cb);
        EXPECT_EQ(built, r.tried);
        EXPECT_EQ(cand_index, r.shown);
        EXPECT_EQ(errors.size(), r.msg207 ? 1u : 0u);
        std::vector<ent> e = ents_from(start);
        /* the old candidate is gone; a new one only when accepted */
        EXPECT_EQ(e.size(), r.msg207 ? 0u : 1u);
        cand_clear(1);
        EXPECT_TRUE(ents_from(start).empty());
        EXPECT_EQ(cand_count, 0);
    }
}

/* The clear takes back cand_tail_count entities from the store end, then
** the shown ones: from the end, or by the handles of the first change
** records when cand_delete_flag says the preview is not the newest. The
** named records cannot be used for a second delete: display handles are
** given out again. */
TEST_F(Create, CandidateClearTailAndDeleteByHandle)
{
    struct row {
        int32_t             tail, shown, del;
        int                 named[2];   /* the points the two change records name */
        std::vector<double> left;       /* x of the points still live, in store order */
    } rows[] = {
        {0, 2, 0, {1, 2}, {0, 1, 2}},      /* the two newest */
        {1, 1, 0, {1, 2}, {0, 1, 2}},
        {2, 0, 1, {1, 2}, {0, 1, 2}},      /* no shown ones: nothing deleted by handle */
        {1, 2, 1, {1, 2}, {0, 3}},         /* the tail, then the two previews by handle */
        {0, 3, 1, {1, 2}, {0, 3, 4}},      /* only two records can name entities */
        {0, 1, 1, {1, 2}, {0, 2, 3, 4}},
        {0, 2, 1, {3, 4}, {0, 1, 2}},      /* the newest: their handles are free again */
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.tail * 100 + r.shown * 10 + r.del);
        reset_scripts();
        uint32_t start = db_end();
        int32_t  h[5];
        for (int i = 0; i < 5; i++) {
            vec3 p = v(i, 0);
            h[i] = ent_new_point(&p);
            ASSERT_GE(h[i], 0);
        }
        trim_tab[0].made = (uint32_t)h[r.named[0]];
        trim_tab[1].made = (uint32_t)h[r.named[1]];
        trim_count = 0;
        cand_count = 2;
        cand_tail_count = r.tail;
        cand_shown = (uint32_t)r.shown;
        cand_delete_flag = r.del;
        created_count = 3;
        cand_clear(1);
        std::vector<double> xs;
        for (const ent &e : ents_from(start))
            xs.push_back(e.p[0].x);
        EXPECT_EQ(xs, r.left);
        EXPECT_EQ(cand_tail_count, 0);
        EXPECT_EQ(cand_delete_flag, 0);
        EXPECT_EQ(cand_shown, 0u);
        EXPECT_EQ(created_count, 0u);
        EXPECT_EQ(cand_count, 0);
        /* new entities may get the freed handles; records already used do
        ** not delete them */
        if (r.del) {
            for (double x : {8.0, 9.0}) {
                vec3 p = v(x, 0);
                ASSERT_GE(ent_new_point(&p), 0);
            }
            size_t before = ents_from(start).size();
            cand_shown = 2;
            cand_delete_flag = 1;
            cand_clear(1);
            std::vector<ent> e = ents_from(start);
            /* only the records not used yet still name their previews */
            size_t unused = 2 - (size_t)std::min(r.shown, 2);
            ASSERT_EQ(e.size(), before - unused);
            EXPECT_EQ(e[e.size() - 2].p[0].x, 8.0);
            EXPECT_EQ(e.back().p[0].x, 9.0);
        }
        /* the main loop forgets a preview a command left behind */
        cand_tail_count = 2;
        cand_delete_flag = 1;
        cmd_state_reset();
        EXPECT_EQ(cand_tail_count, 0);
        EXPECT_EQ(cand_delete_flag, 0);
    }
}

/* Elements a preview changed in place get their geometry back, the last
** record first; a count word above the table's two records restores those
** two and reads nothing past them. */
TEST_F(Create, CandidateClearRestoresAtMostTwoChangedElements)
{
    for (uint32_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        reset_scripts();
        uint32_t start = db_end();
        vec3     a[2][2] = {{v(0, 0), v(1, 0)}, {v(0, 1), v(1, 2)}};
        for (int k = 0; k < 2; k++) {
            int32_t h = ent_new_line(&a[k][0], &a[k][1]);
            ASSERT_GE(h, 0);
            trim_rec &t = trim_tab[k];
            std::memset(&t, 0, sizeof t);
            t.handle  = (uint32_t)h;
            t.piece   = t.handle2 = 0xFFFFFFFFu;
            std::memcpy(t.old, a[k], sizeof a[k]);
            /* the preview cut the line back to its middle */
            vec3 cut[2] = {a[k][0], v(0.5 * (a[k][0].x + a[k][1].x), 0.5 * (a[k][0].y + a[k][1].y))};
            ent_put(ent_offset(h, 0, nullptr) + ENT_HDR, cut, sizeof cut);
        }
        trim_count = count;
        cand_clear(0);
        EXPECT_EQ(trim_count, 0u);
        std::vector<ent> e = ents_from(start);
        ASSERT_EQ(e.size(), 2u);
        for (int k = 0; k < 2; k++) {
            bool back = k < (int)std::min(count, 2u);
            EXPECT_EQ(dist(e[k].p[1], a[k][1]) == 0.0, back) << k;
        }
    }
}

/* ---- the loops ---------------------------------------------------------- */

/* A menu that cannot be shown is no item: each loop goes to the main menu. */
TEST_F(Create, UnshownMenuReturnsToTheMainMenu)
{
    for (int (*loop)() : {create_menu, create_line_menu, create_pt_menu, line_polar_menu}) {
        reset_scripts();
        menus = {{-2, nullptr}};
        loop();
        EXPECT_EQ(menu_calls.size(), 1u);
        EXPECT_EQ(escapes, 1);
    }
    reset_scripts();
    menus = {{31, nullptr}};
    EXPECT_EQ(create_menu(), 1);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(menu_calls[0].n, 42);
}

/* Menu 12: the pick modes light their item; Esc in the step form keeps the
** mode before it; the grid item clears it. */
TEST_F(Create, PointsOnEntitiesPickModes)
{
    menus = {{0, nullptr}, {1, nullptr}, {4, nullptr}, {1, nullptr}, {5, nullptr}, {31, nullptr}};
    forms = {{"27"}, {"0.5"}, {"27"}};
    create_pt_menu();
    std::vector<int> masks;
    for (const menu_call &m : menu_calls)
        masks.push_back(m.mask);
    EXPECT_EQ(masks, (std::vector<int>{0, 1, 1, 16, 2, 0}));
    EXPECT_NEAR(cp_step_len, 0.5, 1e-15);
}
