/*
** create_test.cpp -- views made from geometry, with the forms and the point
** entry answered from queues and the errors logged: the frame of random
** point triples against one built here, the number refused and asked again,
** a declined view stored all the same, the eye-point frame, the rename, and
** the axis sets read from a configuration file.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/mx.h"
#include "platform/plat.h"

namespace {
std::deque<std::string> form_answers;    /* "27": cancel; else the text or the choice */
std::deque<vec3>        points;
std::vector<int>        errors;
}

/* Forms: the first value field takes the next answer. */
int form_run(form_item *list, int)
{
    if (form_answers.empty())
        return FORM_CANCELLED;
    std::string a = form_answers.front();
    form_answers.pop_front();
    if (a == "27")
        return FORM_CANCELLED;
    for (form_item *f = list; f->record; f++) {
        if (!f->value)
            continue;
        if (f->size == 1)
            *static_cast<int8_t *>(f->value) = (int8_t)std::atoi(a.c_str());
        else
            std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", a.c_str());
        break;
    }
    return FORM_ACCEPTED;
}

vec3 *pt_in_get(int)
{
    static vec3 p;
    if (points.empty())
        return nullptr;
    p = points.front();
    points.pop_front();
    return &p;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return 0;
}

namespace {

void axes_of(const view_rec *v, vec3 out[3])
{
    double r[9];
    std::memcpy(r, v->rot, sizeof r);
    for (int i = 0; i < 3; i++)
        view_get_axis(&out[i], r, i);
}

void expect_vec(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

vec3 unit(vec3 v)
{
    v3_unit(&v);
    return v;
}

vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int next_number = 100;

}  // namespace

/* For random triples the view is the frame of p1 - p0 and p2 - p0, its
** origin O, and it is stored under its number. */
TEST(ViewCreate, FrameOfRandomTriples)
{
    std::mt19937 g(7);
    std::uniform_real_distribution<double> d(-50, 50);
    for (int k = 0; k < 40; k++) {
        SCOPED_TRACE(k);
        vec3 p0 = {d(g), d(g), d(g)}, p1 = {d(g), d(g), d(g)}, p2 = {d(g), d(g), d(g)}, o = {d(g), d(g), d(g)};
        int n = next_number++;
        form_answers = {std::to_string(n), "1"};
        errors.clear();
        view_rec cur = *view_current();
        ASSERT_EQ(view_create(&p0, &p1, &p2, &o), 1);
        const view_rec *v = view_stored_ptr(n);
        ASSERT_NE(v, nullptr);
        vec3 x = unit(sub(p1, p0)), z = unit(cross(x, sub(p2, p0))), y = cross(z, x), ax[3];
        axes_of(v, ax);
        expect_vec(ax[0], x, 1e-9);
        expect_vec(ax[1], y, 1e-9);
        expect_vec(ax[2], z, 1e-9);
        /* the view's local origin is O: R t = O */
        vec3 zero = {0, 0, 0}, w;
        view_rec copy = *v;
        view_local_to_world(&zero, &w, &copy);
        expect_vec(w, o, 1e-9);
        /* declined: the current view stays */
        EXPECT_EQ(std::memcmp(&cur, view_current(), sizeof cur), 0);
    }
}

TEST(ViewCreate, RefusalsAndQuestions)
{
    vec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0}, o = {5, 6, 7}, pc = {3, 0, 0};
    struct {
        int n;
        vec3 q2;
        std::deque<std::string> answers;
        int result;
        std::vector<int> errs;
        int stored;        /* the number stored, 0 none */
        int shown;
    } cases[] = {
        {1, pc, {}, 0, {548}, 0, 0},                             // collinear
        {2, p2, {"27"}, 0, {}, 0, 0},                            // number form cancelled
        {3, p2, {"1", "0", "27"}, 0, {319, 320}, 0, 0},          // standard view 1 is stored; 0 refused
        {4, p2, {"1", "501", "0"}, 1, {319}, 501, 1},            // asked again, then shown
        {5, p2, {"abc", "-5", "502", "1"}, 1, {320, 320}, 502, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        form_answers = c.answers;
        errors.clear();
        view_rec cur = *view_current();
        EXPECT_EQ(view_create(&p0, &p1, &c.q2, &o), c.result);
        EXPECT_EQ(errors, c.errs);
        if (c.stored) {
            EXPECT_NE(view_stored_ptr(c.stored), nullptr);
        }
        if (c.shown) {
            EXPECT_EQ(view_current()->number, c.stored);
            EXPECT_EQ(stat_get_view(), c.stored);
        } else {
            EXPECT_EQ(std::memcmp(&cur, view_current(), sizeof cur), 0);
        }
    }
}

/* Eye points: the view's Z axis lies along a - b; the current axes keep
** the current rotation. */
TEST(ViewCreate, EyePointsAndCurrentAxes)
{
    vec3 a = {10, 2, 3}, b = {1, -4, 0}, c = {10, 2, 9};
    points = {a, b, c, {0, 0, 0}};
    form_answers = {"601", "1"};
    EXPECT_EQ(view_from_eye_cmd(), 1);
    vec3 ax[3];
    axes_of(view_stored_ptr(601), ax);
    expect_vec(ax[2], unit(sub(a, b)), 1e-9);

    view_select(7, view_current(), 0);
    vec3 o = {1, 2, 3}, cur[3];
    axes_of(view_current(), cur);
    points = {o};
    form_answers = {"602", "1"};
    EXPECT_EQ(view_from_current_cmd(), 1);
    const view_rec *v = view_stored_ptr(602);
    ASSERT_NE(v, nullptr);
    axes_of(v, ax);
    for (int i = 0; i < 3; i++)
        expect_vec(ax[i], cur[i], 1e-12);
    vec3 zero = {0, 0, 0}, w;
    view_rec copy = *v;
    view_local_to_world(&zero, &w, &copy);
    expect_vec(w, o, 1e-12);

    /* no origin point: nothing is made */
    points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    form_answers = {"603", "1"};
    EXPECT_EQ(view_from_3pts_cmd(), 0);
    EXPECT_EQ(view_stored_ptr(603), nullptr);
    points.clear();
}

/* Renaming a stored view is an edit of the design. */
TEST(ViewCreate, RenameMarksTheDesignModified)
{
    vec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0}, o = {0, 0, 0};
    form_answers = {"700", "1"};
    ASSERT_EQ(view_create(&p0, &p1, &p2, &o), 1);
    const view_rec *v = view_stored_ptr(700);
    ASSERT_NE(v, nullptr);
    db_clear_modified();
    form_answers = {"Spindle side"};
    EXPECT_EQ(view_rename(v->stored - ENT_HDR), 0);
    EXPECT_STREQ(view_stored_ptr(700)->name, "Spindle side");
    EXPECT_TRUE(db_is_modified());
    db_clear_modified();
    form_answers = {"27"};
    EXPECT_EQ(view_rename(v->stored - ENT_HDR), -1);
    EXPECT_FALSE(db_is_modified());
}

/* The axis sets as a configuration file gives them. */
TEST(ViewAxes, SetsFromTheConfiguration)
{
    char dir[] = "/tmp/qx_axes_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char home[4096];
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    std::string path = std::string(dir) + "/quirmex.cfg";
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("LATHEINPUT Z D Y 1  0 0 1  2 0 0  0 1 0\n"
               "LATHEINPUTDIA Z R Y 0  0 0 1  1 0 0  0 1 0\n"
               "LATHEVIEW X Y Z 0  1 0 0  0 1 0  0 0 0\n"       // no inverse
               "LATHEVIEWDIA z x y 1  0 0 1  1 0 0  0 1 0\n", f);
    std::fclose(f);
    ASSERT_EQ(chdir(dir), 0);
    errors.clear();
    ASSERT_EQ(cfg_read(), 0);
    ASSERT_EQ(chdir(home), 0);
    std::remove(path.c_str());
    rmdir(dir);
    view_axes_init();
    EXPECT_EQ(errors, std::vector<int>{1650});
    EXPECT_EQ(view_axes_second_set(), 1);
    EXPECT_EQ(view_axes_first_set(), 2);
    view_axes_select_first(1);                 // the set without an inverse is never active
    EXPECT_EQ(view_axes_first_set(), 0);

    /* the rows of the matrix: shown (z, 2x, y) */
    vec3 p = {1, 2, 3};
    view_axes_out(&p);
    expect_vec(p, {3, 2, 2}, 1e-12);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> d(-100, 100);
    for (int i = 0; i < 20; i++) {
        vec3 q = {d(g), d(g), d(g)}, r = q;
        view_axes_out(&r);
        view_axes_in(&r);
        expect_vec(r, q, 1e-9);
    }
    struct { int n; int axis; int msg; } labels[] = {{1, 0, 688}, {2, 1, 769}, {3, 2, 687}};
    for (const auto &c : labels) {
        SCOPED_TRACE(c.n);
        char want[64];
        msg_format_n(want, sizeof want, 689, msg_get(c.msg));
        EXPECT_STREQ(view_axes_label(c.axis), want);
    }
    /* X then Z: the first letters of the labels of axes 0 and 2; a letter one
       replacement made is not replaced again */
    char text[] = "X=1 Z=2 Y=3 XYZ";
    view_axes_relabel(text);
    std::string want = "X=1 Z=2 Y=3 XYZ";
    for (char &ch : want)
        if (ch == 'X') ch = msg_get(688)[0];
        else if (ch == 'Y') ch = msg_get(769)[0];
        else if (ch == 'Z') ch = msg_get(687)[0];
    EXPECT_EQ(std::string(text), want);

    view_axes_select_second(2);
    p = {1, 2, 3};
    view_axes_out(&p);
    expect_vec(p, {3, 1, 2}, 1e-12);
    view_axes_select_second(0);
    p = {1, 2, 3};
    view_axes_out(&p);
    expect_vec(p, {1, 2, 3}, 0);
    EXPECT_STREQ(view_axes_label(0), "");
}

/* The deletion list: a range marked by its form, then deleted; the current
** view's number goes from the status field; other views stay. */
TEST(ViewDelete, MarkedRangeIsDeleted)
{
    vec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0}, o = {0, 0, 0};
    for (int n : {790, 801, 802, 803}) {
        form_answers = {std::to_string(n), n == 802 ? "0" : "1"};
        ASSERT_EQ(view_create(&p0, &p1, &p2, &o), 1);
    }
    ASSERT_EQ(view_current()->number, 802);
    ASSERT_EQ(stat_get_view(), 802);
    form_answers = {"801"};                    // from 801; the form's "to" stays 9999
    ASSERT_EQ(plat_script_text("wait 20\nkey m\nwait 20\nkey d\n"), 0);
    EXPECT_EQ(view_delete_cmd(), 0);
    for (int n : {801, 802, 803})
        EXPECT_EQ(view_stored_ptr(n), nullptr) << n;
    EXPECT_NE(view_stored_ptr(1), nullptr);
    EXPECT_NE(view_stored_ptr(790), nullptr);
    EXPECT_EQ(stat_get_view(), 0);
    EXPECT_EQ(view_current()->number, 0);
}
