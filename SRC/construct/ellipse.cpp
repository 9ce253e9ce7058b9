/*
** ellipse.cpp -- ellipses in the construction view's plane: a circle of the
** second axis stretched along the first. A circle cannot stay an arc under
** a stretch, so the transform makes it a spline first.
*/
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "construct/arc_pts.h"
#include "construct/curve_free.h"
#include "construct/xform.h"
#include "database/ent.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/arcline.h"

namespace {
constexpr int EL_CENTRE = 734, EL_AXIS_END = 735, EL_THIRD = 736;
constexpr int EL_FIRST_SHORT = 741, EL_SECOND_SHORT = 742;

struct el_values {
    char a[12] = "", b[12] = "", angle[12] = "";
} el_v;

form_item el_form[] = {
    {509, nullptr, el_v.a, 11}, {510, nullptr, el_v.b, 11}, {511, nullptr, el_v.angle, 11},
    {489, nullptr, nullptr, 0}, {0, nullptr, nullptr, 0},
};

/* The shortest axis an ellipse is made with, in the unit-scaled tolerances. */
double el_min_axis() { return tol_1e4; }

void el_rot(xform_mat *x, double c, double s)
{
    xmat_identity(x);
    x->m[0][0] = c;
    x->m[0][1] = s;
    x->m[1][0] = -s;
    x->m[1][1] = c;
}

/* A point given in the view copy's coordinates; false when none. */
bool el_point(int prompt, const view_rec *view, vec3 *out)
{
    vec3 *p = pt_in_get(prompt);
    mark_clear();
    if (!p)
        return false;
    view_world_to_local(p, out, view);
    return true;
}

void el_end()
{
    mark_clear();
    msg_prompt_text("%s", "");
}
}  // namespace

void ellipse_xform(xform_mat *m, double k, double phi, const vec3 *c, const view_rec *view)
{
    xform_mat step;
    vec3 neg{-c->x, -c->y, -c->z};
    xmat_translate(m, &neg);
    xmat_from_view(&step, view);
    xmat_mul(m, &step, m);
    double co = std::cos(phi), si = std::sin(phi);
    el_rot(&step, co, -si);     /* rows (cos, -sin), (sin, cos): the axis at phi onto X */
    xmat_mul(m, &step, m);
    xmat_identity(&step);
    step.m[0][0] = k;
    xmat_mul(m, &step, m);
    el_rot(&step, co, si);
    xmat_mul(m, &step, m);
    xmat_from_view_t(&step, view);
    xmat_mul(m, &step, m);
    xmat_translate(&step, c);
    xmat_mul(m, &step, m);
    m->scale = k;
    m->flags = XF_NOT_SIMILAR;
}

int ellipse_build(double a, double b, double phi, const vec3 *c, const view_rec *view)
{
    arc_rec in{}, arc{};
    in.c = {c->x, c->y, view->depth};
    in.n = {0, 0, 1};
    in.s = {1, 0, 0};
    in.sweep = 2 * std::numbers::pi;
    in.r = b / 2;
    arc = in;
    arc_from_view(&in, &arc, view);
    /* stored as deleted: it only carries the circle into the transform */
    uint32_t off = arc_ent_store(&arc, (uint8_t)stat_get_color(), (uint8_t)stat_get_level(),
                                 ENT_DELETED, 0);
    if (!off)
        return 0;
    vec3 cw;
    view_local_to_world(&in.c, &cw, view);
    xform_mat m;
    ellipse_xform(&m, a / b, phi, &cw, view);
    if (xform_entity(&off, &m) == 0)
        ent_show(off);
    return 0;
}

int ellipse_axes_cmd()
{
    fld_defaults(el_form);
    if (form_run(el_form, 0) != FORM_ACCEPTED)
        return -1;
    double a = std::strtod(el_v.a, nullptr), b = std::strtod(el_v.b, nullptr);
    double phi = std::strtod(el_v.angle, nullptr) * std::numbers::pi / 180.0;
    if (!(a >= el_min_axis()) || !(b >= el_min_axis())) {
        msg_error(0, EL_SECOND_SHORT);
        el_end();
        return -1;
    }
    for (;;) {
        view_rec view = *view_active();
        vec3 c;
        if (!el_point(EL_CENTRE, &view, &c))
            break;
        view.depth = c.z;
        ellipse_build(a, b, phi, &c, &view);
        msg_prompt_text("%s", "");
    }
    el_end();
    return -1;
}

int ellipse_3pt_cmd()
{
    for (;;) {
        view_rec view = *view_active();
        vec3 p1, p2, p3;
        if (!el_point(EL_CENTRE, &view, &p1) || !el_point(EL_AXIS_END, &view, &p2))
            break;
        view.depth = p1.z;
        double dx = p2.x - p1.x, dy = p2.y - p1.y;
        double a = 2 * std::hypot(dx, dy);
        if (!(a >= el_min_axis())) {
            msg_error(0, EL_FIRST_SHORT);
            break;
        }
        if (!el_point(EL_THIRD, &view, &p3))
            break;
        double b, phi;
        if (std::fabs(dx) <= tol_1e6) {
            b = 2 * std::fabs(p1.x - p3.x);
            phi = std::numbers::pi / 2;
        } else {
            double m = dy / dx;
            b = 2 * std::fabs((p1.x - p3.x) * m - p1.y + p3.y) / std::sqrt(m * m + 1);
            phi = std::atan2(dy, dx);
        }
        /* a third point on the first axis leaves no second axis, whichever
        ** way the first one runs */
        if (!(b >= el_min_axis())) {
            msg_error(0, EL_SECOND_SHORT);
            break;
        }
        ellipse_build(a, b, phi, &p1, &view);
    }
    el_end();
    return -1;
}
