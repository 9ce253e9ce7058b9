/*
** arc_pts.cpp -- arcs and circles from points and from a centre.
** The construction plane is the active view: its Z axis is the normal of
** every arc made here and its X axis angle 0. Each command asks again after
** every arc until the user backs out of a point prompt or cancels the form.
*/
#include "construct/arc_pts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/expr.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/arcline.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"

namespace {
constexpr double AP_2PI = 2.0 * std::numbers::pi;
constexpr double AP_SAME = 1e-8;          /* three-point construction */
constexpr double AP_PARALLEL = 0.1 * std::numbers::pi / 180.0;
constexpr double AP_SHORT = 1e-4f;        /* two-point commands (a float constant) */
constexpr double AP_MIN_LEN = 5e-5;       /* radius, and radius times sweep */
constexpr double AP_TURN_TOL = 0.0001;

/* Messages. */
constexpr int AM_SAME = 90, AM_COLLINEAR = 91, AM_TOO_CLOSE = 741, AM_NOT_NUMBER = 1900,
              AM_TOO_SMALL = 4637;
constexpr int AM_P1 = 87, AM_P2 = 88, AM_P3 = 89, AM_CENTRE = 61, AM_END = 733;
constexpr int AM_CIRCLE_CENTRE = 730, AM_CIRCLE_P1 = 731, AM_CIRCLE_P2 = 732;
constexpr int AM_DIAMETER = 58, AM_RADIUS = 59, AM_ARC_FORM = 60, AM_CIRCLE_FORM = 569;

/* Form fields; the texts keep what the user typed last, the radius text
** serves both forms. */
constexpr int AF_TEXT = 13;
char    ap_radius[AF_TEXT + 1];
char    ap_start[AF_TEXT + 1];
char    ap_end[AF_TEXT + 1];
int8_t  ap_direction = -1;                /* 255: not set */
char    ap_label[80];
form_item ap_arc_form[] = {
    {73, ap_label, ap_radius, AF_TEXT},
    {74, nullptr, ap_start, AF_TEXT},
    {75, nullptr, ap_end, AF_TEXT},
    {597, nullptr, &ap_direction, 1},
    {76, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
};
form_item ap_circle_form[] = {
    {73, ap_label, ap_radius, AF_TEXT},
    {76, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
};

void view_z(vec3 *z, const view_rec *view)
{
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(z, rot, 2);
}

void view_axis(vec3 *out, const view_rec *view, int i)
{
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(out, rot, i);
}

/* The value of a field's text; 0, or -1 after telling the user it is not a
** number. */
int ap_value(const char *text, double *out)
{
    int r = fld_number_read(text, out);
    if (r == 1)
        msg_error(0, AM_NOT_NUMBER, text);
    return r == 0 ? 0 : -1;
}

/* One point of a command: 1 given, 0 when the user left the prompt. */
int ap_point(int msg, vec3 *out)
{
    const vec3 *p = pt_in_get(msg);
    if (!p) {
        mark_clear();
        return 0;
    }
    *out = *p;
    return 1;
}

/* Two points of a two-point command, asked again while they are too close
** to each other; 1, or 0 when the user left. */
int ap_two_points(int m1, int m2, vec3 *p1, vec3 *p2)
{
    for (;;) {
        if (!ap_point(m1, p1) || !ap_point(m2, p2))
            return 0;
        mark_clear();
        pt_onto_view_plane(p1, p2, view_active());
        if (v3_dist(p1, p2) >= AP_SHORT)
            return 1;
        msg_flash(AM_TOO_CLOSE);
    }
}
}

/* ---- builders ---------------------------------------------------------------- */

uint32_t arc_ent_store(const arc_rec *arc, uint8_t colour, uint8_t level, uint8_t flags,
                       uint32_t link)
{
    if (ent_room(ENT_HDR + sizeof *arc))
        return 0;
    uint32_t off = ent_new(ENT_ARC, colour, level, flags, link);
    ent_put(off + ENT_HDR, arc, sizeof *arc);
    if (db_set_end(off + ENT_HDR + sizeof *arc) != 0)
        return 0;
    return off;
}

void arc_from_view(const arc_rec *in, arc_rec *out, const view_rec *view)
{
    vec3 c = in->c, n = in->n, s = in->s;
    view_local_to_world(&c, &out->c, view);
    view_dir_local_to_world(&n, &out->n, view);
    view_dir_local_to_world(&s, &out->s, view);
}

void pt_onto_view_plane(const vec3 *a, vec3 *b, const view_rec *view)
{
    vec3 z, d;
    view_z(&z, view);
    v3_sub(&d, a, b);                 /* b - a */
    double h = v3_dot(&d, &z);
    v3_add_scaled(b, b, &z, -h);
}

int arc_make_in_view(const vec3 *c, const vec3 *p, const view_rec *view, double r, double sweep)
{
    arc_rec arc{};
    arc.c = *c;
    view_z(&arc.n, view);
    if (std::fabs(sweep - AP_2PI) >= AP_SAME) {
        v3_sub(&arc.s, c, p);
        if (!v3_unit(&arc.s))
            return -1;
    } else {
        view_axis(&arc.s, view, 0);
    }
    arc.r = r;
    arc.sweep = sweep;
    if (!(sweep * r >= AP_MIN_LEN))
        return -1;
    ent_new_arc(&arc);
    return 0;
}

double arc_deg_in_turn(double a)
{
    const double lo = -AP_TURN_TOL * 180.0 / std::numbers::pi, hi = 360.0 - lo;
    if (!std::isfinite(a))
        return a;
    /* The value stepping by whole turns stops at, in one step: in degrees,
    ** so that angles typed a whole number of turns apart come out equal. */
    double r = a;
    if (a > hi)
        r = a - std::ceil((a - hi) / 360.0) * 360.0;
    else if (a < lo)
        r = a + std::ceil((lo - a) / 360.0) * 360.0;
    if (!(r >= lo && r <= hi)) {
        /* too large for whole turns to be counted exactly */
        r = std::fmod(a, 360.0);
        if (r < lo)
            r += 360.0;
    }
    return r * std::numbers::pi / 180.0;
}

int arc_thru_3pts(const vec3 pts[3])
{
    vec3 a, b;
    v3_sub(&a, &pts[0], &pts[1]);     /* p1 - p0 */
    v3_sub(&b, &pts[1], &pts[2]);     /* p2 - p1 */
    if (v3_len(&a) < AP_SAME || v3_len(&b) < AP_SAME) {
        msg_error(0, AM_SAME);
        cand_count = 0;
        return -1;
    }
    vec3 n;
    v3_cross(&n, &a, &b);
    if (std::atan2(v3_len(&n), std::fabs(v3_dot(&a, &b))) < AP_PARALLEL) {
        msg_error(0, AM_COLLINEAR);
        return -1;
    }
    /* by its own length: at small sizes a x b lies below the vector
    ** library's 1e-8 and would stay unnormalised */
    v3_scale(&n, 1.0 / v3_len(&n));
    ray la, lb;
    v3_lincomb(&la.p, &pts[0], 1.0, &a, 0.5);
    v3_lincomb(&lb.p, &pts[1], 1.0, &b, 0.5);
    v3_cross(&la.d, &n, &a);
    v3_cross(&lb.d, &n, &b);
    arc_rec arc{};
    int projected;
    if (cplane_xsect_lines(&arc.c, &la, &lb, 0, &projected, 0) != 1)
        return -1;
    vec3 s;
    v3_sub(&s, &arc.c, &pts[0]);      /* p0 - centre */
    arc.r = v3_len(&s);
    arc.n = n;
    if (!circle_mode) {
        arc.s = s;
        v3_unit(&arc.s);
        arc_set_end(&arc, &pts[2], AP_SAME);
    } else {
        const view_rec *view = view_active();
        vec3 y, z, t;
        view_axis(&y, view, 1);
        view_axis(&z, view, 2);
        v3_cross(&t, &y, &n);
        if (v3_len(&t) >= AP_SAME) {
            if (v3_dot(&n, &z) < 0.0)
                v3_scale(&t, -1.0);
            s = t;
        }
        arc.s = s;
        v3_unit(&arc.s);
        arc.sweep = AP_2PI;
    }
    ent_new_arc(&arc);
    return 0;
}

/* ---- commands ---------------------------------------------------------------- */

int arc_3pt_cmd()
{
    for (;;) {
        vec3 p[3];
        if (!ap_point(AM_P1, &p[0]) || !ap_point(AM_P2, &p[1]) || !ap_point(AM_P3, &p[2]))
            return 0;
        mark_clear();
        msg_prompt_text("%s", "");
        (void)arc_thru_3pts(p);
    }
}

int arc_centre_cmd(int diameter)
{
    std::snprintf(ap_label, sizeof ap_label, "%s", msg_get(diameter ? AM_DIAMETER : AM_RADIUS));
    form_item *form = circle_mode ? ap_circle_form : ap_arc_form;
    for (;;) {
        msg_prompt(circle_mode ? AM_CIRCLE_FORM : AM_ARC_FORM, ap_label);
        fld_defaults(form);
        if (form_run(form, 0) != FORM_ACCEPTED)
            return 0;
        double r, a0 = 0.0, a1 = 0.0, sweep = AP_2PI;
        if (ap_value(ap_radius, &r) != 0)
            continue;
        if (diameter)
            r *= 0.5;
        if (!(r >= AP_MIN_LEN)) {
            msg_error(0, AM_TOO_SMALL, r, AP_MIN_LEN);
            continue;
        }
        int cw = !circle_mode && ap_direction == 1;
        if (!circle_mode) {
            if (ap_value(ap_start, &a0) != 0 || ap_value(ap_end, &a1) != 0)
                continue;
            a0 = arc_deg_in_turn(a0);
            a1 = arc_deg_in_turn(a1);
            if (!cw) {
                if (a1 < a0)
                    a1 += AP_2PI;
                sweep = a1 - a0;
            } else {
                if (a0 < a1)
                    a1 -= AP_2PI;
                sweep = a0 - a1;
            }
            /* equal angles make no arc: back to the form rather than
            ** storing one of no length */
            if (!(r * sweep >= AP_MIN_LEN))
                continue;
        }
        vec3 c;
        while (ap_point(AM_CENTRE, &c)) {
            const view_rec *view = view_active();
            arc_rec arc{};
            arc.c = c;
            vec3 s = {std::cos(a0), std::sin(a0), 0.0};
            view_dir_local_to_world(&s, &arc.s, view);
            view_z(&arc.n, view);
            if (cw)
                v3_scale(&arc.n, -1.0);
            arc.r = r;
            arc.sweep = sweep;
            mark_clear();
            ent_new_arc(&arc);
        }
    }
}

int arc_centre_rad_cmd() { return arc_centre_cmd(0); }
int arc_centre_diam_cmd() { return arc_centre_cmd(1); }

int arc_half_2pt_cmd()
{
    vec3 p1, p2;
    while (ap_two_points(AM_P1, AM_P2, &p1, &p2)) {
        vec3 c;
        v3_lincomb(&c, &p1, 0.5, &p2, 0.5);
        arc_make_in_view(&c, &p1, view_active(), v3_dist(&p1, &p2) / 2.0, std::numbers::pi);
    }
    return 0;
}

int circle_centre_pt_cmd()
{
    vec3 p1, p2;
    while (ap_two_points(AM_CIRCLE_CENTRE, AM_CIRCLE_P1, &p1, &p2))
        arc_make_in_view(&p1, &p2, view_active(), v3_dist(&p1, &p2), AP_2PI);
    return 0;
}

int circle_2pt_cmd()
{
    vec3 p1, p2;
    while (ap_two_points(AM_CIRCLE_P1, AM_CIRCLE_P2, &p1, &p2)) {
        vec3 c;
        v3_lincomb(&c, &p1, 0.5, &p2, 0.5);
        arc_make_in_view(&c, &p1, view_active(), v3_dist(&p1, &p2) / 2.0, AP_2PI);
    }
    return 0;
}

int arc_centre_2pt_cmd()
{
    for (;;) {
        vec3 c, s, e;
        if (!ap_point(AM_CENTRE, &c) || !ap_point(AM_P1, &s))
            return 0;
        if (v3_dist(&c, &s) < AP_SHORT) {
            mark_clear();
            msg_flash(AM_TOO_CLOSE);
            continue;
        }
        if (!ap_point(AM_END, &e))
            return 0;
        mark_clear();
        if (v3_dist(&s, &e) < AP_SHORT) {
            msg_flash(AM_TOO_CLOSE);
            continue;
        }
        const view_rec *view = view_active();
        pt_onto_view_plane(&c, &s, view);
        pt_onto_view_plane(&c, &e, view);
        double r = v3_dist(&c, &s);
        if (r < AP_SHORT) {
            msg_flash(AM_TOO_CLOSE);
            continue;
        }
        vec3 z, u, v;
        view_z(&z, view);
        v3_sub(&u, &c, &s);
        v3_sub(&v, &c, &e);
        double sweep = v3_angle_axis(&u, &v, &z);
        if (sweep <= 0.0)
            sweep += AP_2PI;
        arc_make_in_view(&c, &s, view, r, sweep);
    }
}
