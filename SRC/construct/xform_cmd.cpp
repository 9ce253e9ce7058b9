/*
** xform_cmd.cpp -- the Transform menu, its copy options and the seven
** transform commands that build a matrix from the user's input.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "construct/cons.h"
#include "construct/menus.h"
#include "construct/offset.h"
#include "construct/xform.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/warn.h"

// Holds 0 or 1, set from menu items 9 and 10. In mode 0 xform_count runs the copy form; in mode 1
// it skips the form and answers 1. The value is also added to message numbers, so 2 would turn the
// select prompt 327 into the run prompt 329.
uint16_t xform_mode = 0;
uint16_t xform_mode_saved = 0;
// Set by xform_menu before pick_select starts, because runner takes no arguments and reads the
// chosen command from here.
uint32_t xform_item = 0;

namespace {

enum : int {
    XF_MENU = 50,
    XF_MENU_PROMPT = 331,
    XF_TAIL_SELECT = 327,       /* + mode */
    XF_TAIL_RUN = 329,          /* + mode */
    XF_VECTOR_TITLE = 332,
    XF_BASE = 333, XF_TO = 334, XF_CENTRE = 335, XF_CHAIN_BASE = 336, XF_CHAIN_TO = 337,
    XF_SCALE_CENTRE = 338, XF_MIRROR1 = 339, XF_MIRROR2 = 340, XF_MIRROR_SAME = 341,
    XF_SCALE3_TITLE = 644, XF_SCALE_SMALL = 811,
    F_ANGLE = 233, F_FACTOR = 234, F_COUNT = 236, F_COLOUR = 346, F_LEVEL = 347,
};
constexpr double SCALE_MIN = 0.0001;
constexpr double UNIFORM_TOL = 1e-8;
/* Types 1 to 9 and 12 to 17: every pickable type but 10. */
constexpr uint32_t XF_TYPES = 0x3F3FEu;
// Bits 2, 7 and 15.
constexpr uint32_t OFFSET_TYPES = 32900;    /* lines, arcs, points with direction */

// Indexed by xform_item, so the order must match the cases in runner.
constexpr int item_prompt[7] = {321, 322, 323, 324, 643, 325, 326};

// Three characters and the terminator, which limits the count to 999. The text stays between
// commands.
char    count_text[4];
int8_t  copy_colour = -1;       /* 1: copies take the current colour */
int8_t  copy_level = -1;        /* 1: copies go to the current level */
double  scale3[3] = {1, 1, 1};

int copy_form_run(int counted)
{
    // The count row must stay first: the uncounted form is this same array entered one row later.
    static form_item with_count[] = {
        {F_COUNT, nullptr, count_text, sizeof count_text - 1},
        {F_COLOUR, nullptr, &copy_colour, 1},
        {F_LEVEL, nullptr, &copy_level, 1},
        {0, nullptr, nullptr, 0},
    };
    return form_run(counted ? with_count : with_count + 1, 0) == FORM_ACCEPTED ? 0 : -1;
}

/* A 13-character number field; 0 with the value, -1 on Esc. */
int number_form(uint32_t field, double *out)
{
    // Static, so the text outlives the call; the angle and factor fields share it. Text with no
    // leading number, or a non-finite one, yields 0 with a successful return, and callers must
    // cope with that.
    static char text[14];
    form_item form[] = {{field, nullptr, text, sizeof text - 1}, {0, nullptr, nullptr, 0}};
    if (form_run(form, 0) != FORM_ACCEPTED)
        return -1;
    char *end;
    double v = std::strtod(text, &end);
    *out = end != text && std::isfinite(v) ? v : 0;
    return 0;
}

/* A point from the user, or 0 when none was given. */
int get_point(int msg, vec3 *out)
{
    vec3 *p = pt_in_get(msg);
    if (!p)
        return 0;
    *out = *p;
    return 1;
}

void apply_n(const xform_mat *x, int n)
{
    // A count of 0 applies nothing, which is how a cancelled copy form ends the counted commands.
    for (int i = 0; i < n; i++)
        xform_apply_selection(x);
}

/* m = T(-c) A T(c). */
void about(const vec3 &c, const xform_mat *a, xform_mat *out)
{
    // Points multiply from the left, so the centre goes to the origin first and comes back last.
    // With c.x = 5 and a scale of 2, x = 6 becomes 1, then 2, then 7, while x = 5 stays put.
    xform_mat t0, t1;
    vec3 mc{-c.x, -c.y, -c.z};
    xmat_translate(&t0, &mc);
    xmat_translate(&t1, &c);
    xmat_mul(&t0, a, out);
    xmat_mul(out, &t1, out);
}

/* V A V': A worked in the construction view's axes. */
void in_view(const xform_mat *a, xform_mat *out)
{
    xform_mat v, vt;
    xmat_from_view(&v, view_active());
    xmat_from_view_t(&vt, view_active());
    xmat_mul(&v, a, out);
    xmat_mul(out, &vt, out);
}

int runner()
{
    // Called back by pick_select. The begin and end calls must stay paired around the command, so
    // the switch breaks to a common exit instead of returning.
    msg_prompt2(XF_TAIL_RUN + xform_mode);
    warn_once_begin();
    switch (xform_item) {
    case 0: xform_translate_cmd(); break;
    case 1: xform_p2p_cmd(); break;
    case 2: xform_rotate_cmd(); break;
    case 3: xform_scale_cmd(); break;
    case 4: xform_scale3_cmd(); break;
    case 5: xform_mirror_cmd(); break;
    case 6: xform_chain_cmd(); break;
    default: break;
    }
    warn_once_end();
    // The command has put up its own prompts, so the selection prompts are set again here.
    msg_prompt2(XF_TAIL_SELECT + xform_mode);
    msg_prompt(item_prompt[xform_item]);
    return 0;
}

/* Successive points from a base point, each the next base; 0 when the
** first point was not given. */
void follow_points(vec3 p, int msg)
{
    // Each step moves by the difference from the previous point. From base (0,0,0), the points
    // (10,0,0) and (10,5,0) give translations of (10,0,0) and then (0,5,0).
    for (vec3 q; get_point(msg, &q);) {
        mark_clear();
        vec3 d{q.x - p.x, q.y - p.y, q.z - p.z};
        xform_mat x;
        xmat_translate(&x, &d);
        xform_apply_selection(&x);
        p = q;
    }
}

} // namespace

// Returns how often to apply the matrix, with 0 meaning cancelled. Without a count field, an
// accepted form means 1.
int xform_count(int counted)
{
    if (xform_mode == 1)
        return 1;
    if (copy_form_run(counted) != 0)
        return 0;
    if (!counted)
        return 1;
    // Text with no leading number gives 0, which callers treat like a cancel.
    return std::atoi(count_text);
}

int xform_copy_form() { return copy_form_run(0); }

// Writes a value only where its option is 1, so the caller must fill both beforehand with what the
// copy should otherwise carry.
int xform_copy_attrs(uint8_t *level, uint8_t *colour)
{
    if (copy_level == 1)
        *level = (uint8_t)stat_get_level();
    if (copy_colour == 1)
        *colour = (uint8_t)stat_get_color();
    return 0;
}

int xform_translate_cmd()
{
    if (!pt_in_key_xyz(XF_VECTOR_TITLE, 1))
        return 0;
    vec3 v = pt_in_last;
    xform_mat x;
    xmat_translate(&x, &v);
    apply_n(&x, xform_count(1));
    return 0;
}

int xform_p2p_cmd()
{
    // The form is asked once, before the points, and its answer serves the whole run of points.
    if (xform_count(0) == 0)
        return 0;
    vec3 p;
    if (get_point(XF_BASE, &p))
        follow_points(p, XF_TO);
    return 0;
}

int xform_rotate_cmd()
{
    double angle;
    if (number_form(F_ANGLE, &angle) != 0)
        return 0;
    vec3 c;
    if (!get_point(XF_CENTRE, &c))
        return 0;
    int n = xform_count(1);
    // The sign suits points multiplied from the left. An angle of 90 makes m[0][1] = 1, so the x
    // axis turns onto +y, counterclockwise in the view.
    double phi = -angle * std::numbers::pi / 180;
    xform_mat rz, a, x;
    xmat_identity(&rz);
    rz.m[0][0] = std::cos(phi);
    rz.m[0][1] = -std::sin(phi);
    rz.m[1][0] = std::sin(phi);
    rz.m[1][1] = std::cos(phi);
    in_view(&rz, &a);
    about(c, &a, &x);
    apply_n(&x, n);
    return 0;
}

namespace {

/* Scaling by f about a centre the user gives: uniform when the factors
** agree in size (orientation reversed by an odd count of negative ones),
** else arcs become splines; viewed: in the construction view's axes. */
void scale_run(const double f[3], int viewed)
{
    vec3 c;
    if (!get_point(XF_SCALE_CENTRE, &c))
        return;
    int n = xform_count(1);
    xform_mat s, a, x;
    xmat_identity(&s);
    for (int i = 0; i < 3; i++)
        s.m[i][i] = f[i];
    // Magnitudes are compared, so (2,-2,2) is uniform with scale 2 and, its product being -8,
    // reversed. (-1,-1,1) is uniform and not reversed; (2,2,1) is not similar.
    double ax = std::fabs(f[0]);
    if (std::fabs(ax - std::fabs(f[1])) < UNIFORM_TOL && std::fabs(ax - std::fabs(f[2])) < UNIFORM_TOL) {
        s.scale = ax;
        s.flags = f[0] * f[1] * f[2] < 0 ? XF_UNIFORM | XF_REVERSED : XF_UNIFORM;
    } else {
        s.flags = XF_UNIFORM | XF_NOT_SIMILAR;
    }
    if (viewed)
        in_view(&s, &a);
    else
        a = s;
    about(c, &a, &x);
    apply_n(&x, n);
}

} // namespace

int xform_scale_cmd()
{
    double f;
    for (;;) {
        if (number_form(F_FACTOR, &f) != 0)
            return 0;
        // Tests the size, so negative factors pass. Unreadable text arrives as 0 and is asked for
        // again.
        if (std::fabs(f) >= SCALE_MIN)
            break;
        msg_error(0, XF_SCALE_SMALL, SCALE_MIN);
    }
    double fs[3] = {f, f, f};
    // Equal factors give the same result in any rotated axes, so the view is not needed.
    scale_run(fs, 0);
    return 0;
}

int xform_scale3_cmd()
{
    for (;;) {
        // Offers the last factors again, including ones just rejected, since scale3 is stored
        // before the check. %g keeps six significant digits.
        for (int i = 0; i < 3; i++)
            std::snprintf(static_cast<char *>(pt_in_xyz_form[i].value), PT_XYZ_TEXT + 1, "%g", scale3[i]);
        if (!pt_in_key_xyz(XF_SCALE3_TITLE, 2))
            return 0;
        scale3[0] = pt_in_last.x;
        scale3[1] = pt_in_last.y;
        scale3[2] = pt_in_last.z;
        double m = std::fmin(std::fabs(scale3[0]), std::fmin(std::fabs(scale3[1]), std::fabs(scale3[2])));
        if (m >= SCALE_MIN)
            break;
        msg_error(0, XF_SCALE_SMALL, SCALE_MIN);
    }
    scale_run(scale3, stat_get_viewcoords());
    return 0;
}

int xform_mirror_cmd()
{
    vec3 p1, p2;
    if (!get_point(XF_MIRROR1, &p1))
        return 0;
    mark_clear();
    if (!get_point(XF_MIRROR2, &p2))
        return 0;
    mark_clear();
    xform_mat v;
    xmat_from_view(&v, view_active());
    vec3 d{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, dv;
    xmat_dir(&v, &d, &dv);
    // Depth along the view is ignored: the mirror plane holds the picked line and the viewing
    // direction. Two points one behind the other leave no length, and dividing by it would fail.
    double len = std::hypot(dv.x, dv.y);
    if (len < UNIFORM_TOL) {
        msg_error(1, XF_MIRROR_SAME);
        return 0;
    }
    double dx = dv.x / len, dy = dv.y / len;
    // No count is asked, because a second mirroring across the same plane would undo the first.
    if (xform_count(0) == 0)
        return 0;
    xform_mat r1, f, r1t, a, b;
    xmat_identity(&r1);
    r1.m[0][0] = dx;
    r1.m[0][1] = -dy;
    r1.m[1][0] = dy;
    r1.m[1][1] = dx;
    xmat_identity(&r1t);
    r1t.m[0][0] = dx;
    r1t.m[0][1] = dy;
    r1t.m[1][0] = -dy;
    r1t.m[1][1] = dx;
    xmat_identity(&f);
    f.m[1][1] = -1;
    f.flags = XF_REVERSED;
    // Turns the line onto the x axis, flips y and turns back. For a line at 45 degrees, (1,0)
    // becomes (0.71,-0.71), then (0.71,0.71), then (0,1).
    xmat_mul(&r1, &f, &a);
    xmat_mul(&a, &r1t, &a);
    in_view(&a, &b);
    about(p1, &b, &a);
    xform_apply_selection(&a);
    return 0;
}

int xform_chain_cmd()
{
    if (xform_count(0) == 0)
        return 0;
    // Ending the target points asks for a new base; giving no base ends the command.
    for (vec3 p; get_point(XF_CHAIN_BASE, &p);)
        follow_points(p, XF_CHAIN_TO);
    return 0;
}

int xform_menu()
{
    for (;;) {
        msg_prompt2(0);
        msg_prompt(XF_MENU_PROMPT);
        // The last argument has the bit of the current mode's item set, 9 or 10, and is rebuilt on
        // each pass.
        int r = menu(XF_MENU, 0, 1 << (9 + xform_mode));
        if (r == 9 || r == 10) {
            xform_mode = (uint16_t)(r - 9);
            continue;
        }
        if (r == 31) {
            menu_back();
            msg_prompt2(0);
            msg_prompt(0);
            return 1;
        }
        if (r == 32 || r == -2) {
            menu_escape();
            return 1;
        }
        if (r == 7) {
            circle_mode = 0;
            offset_cmd(OFFSET_TYPES);
            continue;
        }
        // Also keeps r within item_prompt's seven entries.
        if (r < 0 || r > 6)
            continue;      /* item 8 and clicks do nothing */
        xform_item = (uint32_t)r;
        msg_prompt2(XF_TAIL_SELECT + xform_mode);
        msg_prompt(item_prompt[r]);
        // The caller's type mask is put back right after picking, before the test that may return.
        uint32_t mask = sel_get_type_mask();
        sel_set_type_mask(XF_TYPES);
        int s = pick_select(runner);
        sel_set_type_mask(mask);
        msg_prompt2(0);
        if (s == 32) {
            menu_escape();
            return 1;
        }
    }
}
