// The Transform menu and its commands with menus, forms and point entry
// answered from scripts; the matrices the commands apply are caught and
// checked on points and directions worked out here in the construction
// view's axes, in the top view and a tilted one, at three sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "construct/xform.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "database/pick.h"

namespace {
std::deque<int>                       menus;
std::vector<int>                      menu_masks;
std::deque<std::vector<std::string>>  forms;        /* "27": cancel */
std::vector<std::vector<uint32_t>>    forms_shown;  /* records of each form */
std::deque<vec3>                      points;
std::deque<std::optional<vec3>>       typed;        /* coordinate form */
std::vector<int>                      typed_flags;
std::vector<int>                      errors, prompts;
std::vector<xform_mat>                applied;
int                                   backs, escapes, picks;
}  // namespace

int menu(int, int, int mask, ...)
{
    menu_masks.push_back(mask);
    if (menus.empty())
        return 31;
    int r = menus.front();
    menus.pop_front();
    return r;
}
void menu_back() { backs++; }
void menu_escape() { escapes++; }

int form_run(form_item *list, int)
{
    std::vector<uint32_t> recs;
    for (form_item *f = list; f->record; f++)
        recs.push_back(f->record);
    forms_shown.push_back(recs);
    if (forms.empty())
        return FORM_CANCELLED;
    std::vector<std::string> a = forms.front();
    forms.pop_front();
    if (!a.empty() && a[0] == "27")
        return FORM_CANCELLED;
    size_t k = 0;
    for (form_item *f = list; f->record && k < a.size(); f++, k++) {
        if (f->size == 1)
            *static_cast<int8_t *>(f->value) = (int8_t)std::atoi(a[k].c_str());
        else
            std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", a[k].c_str());
    }
    return FORM_ACCEPTED;
}

vec3 *pt_in_get(int)
{
    if (points.empty())
        return nullptr;
    pt_in_last = points.front();
    points.pop_front();
    return &pt_in_last;
}

int pt_in_key_xyz(int, int flags)
{
    typed_flags.push_back(flags);
    if (typed.empty() || !typed.front()) {
        if (!typed.empty())
            typed.pop_front();
        return 0;
    }
    pt_in_last = *typed.front();
    typed.pop_front();
    return 1;
}

/* One confirmed selection, then the user leaves the selection. */
int pick_select(pick_action action)
{
    picks++;
    action();
    return 31;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 0;
}
void msg_prompt_args(int n, const msg_arg *, int) { prompts.push_back(n); }

int xform_apply_selection(const xform_mat *x)
{
    applied.push_back(*x);
    return 0;
}

namespace {

const double SIZES[] = {1e-3, 1, 1e3};

vec3 axis(int i)
{
    const view_rec *v = view_active();
    return vec3{v->rot[i], v->rot[3 + i], v->rot[6 + i]};
}

vec3 add(vec3 a, vec3 b, double k = 1) { return vec3{a.x + k * b.x, a.y + k * b.y, a.z + k * b.z}; }

double gap(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

vec3 map_pt(const xform_mat &x, vec3 p)
{
    vec3 r;
    xmat_point(&x, &p, &r);
    return r;
}

vec3 map_dir(const xform_mat &x, vec3 d)
{
    vec3 r;
    xmat_dir(&x, &d, &r);
    return r;
}

void set_view(int tilted)
{
    if (!tilted) {
        stat_put_cview(0);
        return;
    }
    view_rec *c = view_construction();
    *c = *view_current();
    double a = std::numbers::pi / 6;
    vec3 x{1, 1, 0}, y{-std::cos(a), std::cos(a), std::sqrt(2.0) * std::sin(a)};
    view_from_dirs(c, &x, &y);
    c->depth = 0;
    stat_put_cview(99);
    EXPECT_LT(axis(2).z, 0.99);     /* the commands work in this view */
}

class XformCmd : public ::testing::Test {
protected:
    void SetUp() override
    {
        menus.clear(), menu_masks.clear(), forms.clear(), forms_shown.clear(), points.clear();
        typed.clear(), typed_flags.clear(), errors.clear(), prompts.clear(), applied.clear();
        backs = escapes = picks = 0;
        xform_mode = 0;
    }
};

} // namespace

/* A rotation by 90 degrees with three copies, in the top view and a tilted
** one: applied three times; it keeps the centre and the view's Z and turns
** the view's X into its Y (counter-clockwise as the user sees it). */
TEST_F(XformCmd, RotateTurnsCounterClockwiseInTheConstructionView)
{
    for (int tilted : {0, 1})
        for (double s : SIZES) {
            SetUp();
            set_view(tilted);
            vec3 c{0.3 * s, -0.2 * s, 0.1 * s};
            forms = {{"90"}, {"3", "0", "0"}};
            points = {c};
            xform_item = 2;
            menus = {2};
            xform_menu();
            ASSERT_EQ(applied.size(), 3u) << tilted << " " << s;
            const xform_mat &x = applied[0];
            EXPECT_LT(gap(map_pt(x, c), c), 1e-12 * s);
            EXPECT_LT(gap(map_dir(x, axis(0)), axis(1)), 1e-12);
            EXPECT_LT(gap(map_dir(x, axis(2)), axis(2)), 1e-12);
            vec3 p = add(c, axis(0), s);
            EXPECT_LT(gap(map_pt(x, p), add(c, axis(1), s)), 1e-12 * s);
            EXPECT_EQ(x.flags, 0);
            EXPECT_EQ(forms_shown[1], (std::vector<uint32_t>{236, 346, 347}));
        }
    set_view(0);
}

/* Mirror through two points: both points stay, the view's Z stays, the
** in-plane perpendicular turns over, flag 4; coinciding points in the view
** are error 341 and apply nothing. */
TEST_F(XformCmd, MirrorReflectsInThePlaneThroughTheLineAndViewZ)
{
    for (int tilted : {0, 1})
        for (double s : SIZES) {
            SetUp();
            set_view(tilted);
            vec3 p1 = add(vec3{0.1 * s, 0.2 * s, 0}, axis(0), 0.5 * s);
            vec3 p2 = add(add(p1, axis(0), 2 * s), axis(1), s);
            forms = {{"0", "0"}};
            points = {p1, p2};
            menus = {5};
            xform_menu();
            ASSERT_EQ(applied.size(), 1u);
            const xform_mat &x = applied[0];
            EXPECT_LT(gap(map_pt(x, p1), p1), 1e-12 * s);
            EXPECT_LT(gap(map_pt(x, p2), p2), 1e-12 * s);
            EXPECT_LT(gap(map_dir(x, axis(2)), axis(2)), 1e-12);
            vec3 perp = add(axis(0), axis(1), -2);     /* perpendicular to (2, 1) in the view */
            vec3 want{-perp.x, -perp.y, -perp.z};
            EXPECT_LT(gap(map_dir(x, perp), want), 1e-12);
            EXPECT_EQ(x.flags, XF_REVERSED);

            SetUp();
            points = {p1, add(p1, axis(2), s)};     /* the same point seen in the view */
            menus = {5};
            xform_menu();
            EXPECT_TRUE(applied.empty());
            EXPECT_EQ(errors, std::vector<int>{341});
        }
    set_view(0);
}

/* Scale factors and three-factor scales: flags and scale as the factors
** say; a factor below 0.0001 shows error 811 and the form again. */
TEST_F(XformCmd, ScaleFlagsFollowTheFactors)
{
    struct tc {
        int                      item;
        std::vector<std::string> factor;    /* form 234, or none */
        std::optional<vec3>      three;
        double                   scale;
        uint16_t                 flags;
    } cases[] = {
        {3, {"2"}, {}, 2, XF_UNIFORM},
        {3, {"-1"}, {}, 1, XF_UNIFORM | XF_REVERSED},
        {4, {}, vec3{2, 2, 2}, 2, XF_UNIFORM},
        {4, {}, vec3{-2, 2, 2}, 2, XF_UNIFORM | XF_REVERSED},
        {4, {}, vec3{2, 1, 1}, 1, XF_UNIFORM | XF_NOT_SIMILAR},
    };
    for (const tc &c : cases)
        for (double s : SIZES) {
            SetUp();
            vec3 ctr{s, 2 * s, -s};
            if (c.item == 3)
                forms = {{"0.00001"}, c.factor, {"1", "0", "0"}};
            else {
                forms = {{"1", "0", "0"}};
                typed = {vec3{1e-5, 1, 1}, *c.three};
            }
            points = {ctr};
            menus = {c.item};
            xform_menu();
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_EQ(errors, std::vector<int>{811});
            const xform_mat &x = applied[0];
            EXPECT_EQ(x.flags, c.flags);
            EXPECT_DOUBLE_EQ(x.scale, c.scale);
            EXPECT_LT(gap(map_pt(x, ctr), ctr), 1e-12 * s);
            vec3 f = c.three ? *c.three : vec3{std::atof(c.factor[0].c_str()), 0, 0};
            if (!c.three)
                f.y = f.z = f.x;
            vec3 d{s, 0, 0};
            EXPECT_LT(gap(map_dir(x, d), vec3{f.x * s, 0, 0}), 1e-12 * s);
        }
}

/* Counts: 0 or Esc in the copy form changes nothing; move mode shows no
** form and applies once; the mode item is highlighted and survives leaving
** the menu; item 8 does nothing; back leaves with menu_back. */
TEST_F(XformCmd, CountsModesAndMenuItems)
{
    vec3 v{1, 2, 3};
    typed = {v};
    forms = {{"0", "0", "0"}};
    menus = {0};
    xform_menu();
    EXPECT_TRUE(applied.empty());

    SetUp();
    typed = {v};
    forms = {{"27"}};
    menus = {0};
    xform_menu();
    EXPECT_TRUE(applied.empty());

    SetUp();
    typed = {v};
    menus = {10, 8, 0};
    xform_menu();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(forms_shown.empty());
    EXPECT_EQ(xform_mode, 1);
    EXPECT_EQ(typed_flags, std::vector<int>{1});
    EXPECT_LT(gap(map_pt(applied[0], vec3{0, 0, 0}), v), 1e-15);
    ASSERT_EQ(menu_masks.size(), 4u);
    EXPECT_EQ(menu_masks[0], 1 << 9);
    EXPECT_EQ(menu_masks[1], 1 << 10);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(picks, 1);
    xform_menu();
    EXPECT_EQ(menu_masks.back(), 1 << 10);
    menus = {9};
    xform_menu();
    EXPECT_EQ(xform_mode, 0);
    EXPECT_EQ(menu_masks.back(), 1 << 9);

    /* point to point: each point from the last */
    SetUp();
    xform_mode = 1;
    points = {{1, 1, 1}, {2, 1, 1}, {2, 3, 1}};
    menus = {1};
    xform_menu();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_LT(gap(map_pt(applied[0], vec3{0, 0, 0}), vec3{1, 0, 0}), 1e-15);
    EXPECT_LT(gap(map_pt(applied[1], vec3{0, 0, 0}), vec3{0, 2, 0}), 1e-15);
    xform_mode = 0;
}

/* Three factors with the coordinate mode on act along the construction
** view's axes, with it off along the world's; the typed factors come back
** as the form's texts next time. */
TEST_F(XformCmd, ThreeFactorsFollowTheCoordinateMode)
{
    set_view(1);
    for (int on : {0, 1})
        for (double s : SIZES) {
            SetUp();
            stat_set_viewcoords(on);
            vec3 ctr{s, -s, 0.5 * s};
            typed = {vec3{2, 1, 1}};
            forms = {{"1", "0", "0"}};
            points = {ctr};
            menus = {4};
            xform_menu();
            stat_set_viewcoords(0);
            ASSERT_EQ(applied.size(), 1u);
            const xform_mat &x = applied[0];
            vec3 ex = on ? axis(0) : vec3{1, 0, 0}, ey = on ? axis(1) : vec3{0, 1, 0};
            EXPECT_LT(gap(map_dir(x, ex), vec3{2 * ex.x, 2 * ex.y, 2 * ex.z}), 1e-12) << on;
            EXPECT_LT(gap(map_dir(x, ey), ey), 1e-12) << on;
            EXPECT_LT(gap(map_pt(x, ctr), ctr), 1e-12 * s);
            EXPECT_EQ(x.flags, XF_UNIFORM | XF_NOT_SIMILAR);
        }
    SetUp();
    typed = {std::nullopt};
    menus = {4};
    xform_menu();
    EXPECT_TRUE(applied.empty());
    EXPECT_STREQ(static_cast<const char *>(pt_in_xyz_form[0].value), "2");
    EXPECT_STREQ(static_cast<const char *>(pt_in_xyz_form[1].value), "1");
    set_view(0);
}
