/*
** analyze_cont.cpp -- how smoothly two picked curves or surfaces join: the
** angle between end tangents, between a curve's end and a surface, or
** between the normals of two surfaces along a picked edge.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "construct/analyze_geo.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/units.h"
#include "kernel/box.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_proj.h"

namespace {
// Measures the angle at which two picked entities meet. The types of the picks choose the route:
// two curves compare their end tangents, a curve and a surface compare the tangent with the
// surface's partials at the foot of the curve's end, and two surfaces ask for options and then
// compare normals at steps along the edge picked on the first. Angles stay in radians throughout
// and become degrees only in the reports. The mixed route needs the curve in slot 0 of the pick
// buffer, so the dispatcher swaps the picks when needed.
constexpr int AC_MSG_PROGRESS = 838, AC_MSG_EDGE = 845, AC_MSG_ANGLE = 924;
constexpr uint32_t AC_F_TITLE = 603, AC_F_CHOICE = 612, AC_F_COUNT = 604, AC_F_TOL = 605;
constexpr double AC_DEG = 180.0 / 3.14159265358979323846;

/* The picked end's tangent (and point) of the curve of pick i. */
int ac_curve_end(const pick_buf *buf, int i, vec3 *P, vec3 *T)
{
    curve_obj c{};
    if (curve_load_by_index(&c, (int32_t)buf->handle[i]) != 0 || curve_open(&c) != 0)
        return -1;
    double r[2];
    curve_param_range(&c, r);
    // The world position of the pick decides the end: result 1 takes the upper parameter, anything
    // else the lower.
    double t = curve_pick_end(&c, &buf->world[i]) == 1 ? r[1] : r[0];
    curve_eval(&c, CURVE_Q_D1, &t, T);
    // The point is optional; comparing two curves needs only the tangents.
    if (P)
        curve_eval(&c, CURVE_Q_POINT, &t, P);
    curve_close(&c);
    return 0;
}

void ac_angle_report(double a)
{
    const msg_arg v[] = {msg_arg_of(a * AC_DEG)};
    analyze_report(AC_MSG_ANGLE, v, 1);
}

void ac_disable_tol()
{
    // Entry 3 of the form is the tolerance, which matters only for choice 3, where every sample
    // above it is drawn. The lists end with -1.
    static const int off[] = {3, -1}, none[] = {-1};
    form_disable_fields(analyze_edge_form.choice == 3 ? none : off);
}

/* The two normals of one sample, drawn at L in each surface's colour. */
struct ac_sample {
    // P lies on the first surface and Q is its projection on the second; N0 and N1 are the normals
    // there, with N1 turned to the side of N0.
    vec3 P, Q, N0, N1;
};

// Leaves the current colour at colour[1], so the caller has to save and restore it.
void ac_draw(const ac_sample &s, double L, const int colour[2])
{
    vec3 e0 = s.N0, e1 = s.N1;
    v3_unit(&e0);
    v3_unit(&e1);
    vec3 a = {s.P.x + L * e0.x, s.P.y + L * e0.y, s.P.z + L * e0.z};
    vec3 b = {s.Q.x + L * e1.x, s.Q.y + L * e1.y, s.Q.z + L * e1.z};
    stat_set_color(colour[0]);
    ent_new_line(&s.P, &a);
    stat_set_color(colour[1]);
    ent_new_line(&s.Q, &b);
}
}  // namespace

analyze_edge_opts analyze_edge_form = {0, "10", "1"};

// Exchanges screen position, world position and handle together, since a pick is only meaningful
// when all three match.
void analyze_swap_picks(pick_buf *buf)
{
    std::swap(buf->screen[0][0], buf->screen[1][0]);
    std::swap(buf->screen[0][1], buf->screen[1][1]);
    std::swap(buf->world[0], buf->world[1]);
    std::swap(buf->handle[0], buf->handle[1]);
}

int analyze_continuity(pick_buf *buf)
{
    uint8_t t0 = 0, t1 = 0;
    ent_offset((int32_t)buf->handle[0], 0, &t0);
    ent_offset((int32_t)buf->handle[1], 0, &t1);
    int s0 = surf_is_type(t0), s1 = surf_is_type(t1);
    if (!s0 && !s1)
        return analyze_curve_curve_angle(buf);
    if (s0 && s1)
        return analyze_surf_surf_edge(buf);
    // Reached only with one surface and one curve; a surface in slot 0 is moved to slot 1. The
    // caller's buffer stays swapped.
    if (s0)
        analyze_swap_picks(buf);
    return analyze_curve_surf_angle(buf);
}

int analyze_curve_curve_angle(pick_buf *buf)
{
    vec3 T0{}, T1{};
    if (ac_curve_end(buf, 0, nullptr, &T0) != 0 || ac_curve_end(buf, 1, nullptr, &T1) != 0)
        return -1;
    ac_angle_report(v3_line_angle(&T0, &T1));
    return 0;
}

int analyze_curve_surf_angle(pick_buf *buf)
{
    vec3 P{}, T{};
    if (ac_curve_end(buf, 0, &P, &T) != 0)
        return -1;
    surf_obj s{};
    if (surf_load_by_index(&s, (int32_t)buf->handle[1]) != 0 || surf_open(&s) != 0)
        return -1;
    vec2 uv{};
    vec3 Su{}, Sv{};
    // The projection returns the u partial at the foot and also its parameters, which the next
    // call uses to get the v partial at the same place.
    surf_project_point(&s, &P, nullptr, SURF_Q_DU, &uv, &Su, tol_world, nullptr);
    surf_eval(&s, SURF_Q_DV, &uv, &Sv);
    surf_close(&s);
    // The smaller angle to the two parameter directions is reported: 30 degrees to u and 60 to v
    // gives 30.
    double a = std::min(v3_line_angle(&T, &Su), v3_line_angle(&T, &Sv));
    ac_angle_report(a);
    return 0;
}

int analyze_surf_surf_edge(pick_buf *buf)
{
    analyze_edge_opts *o = &analyze_edge_form;
    form_item form[] = {
        {AC_F_TITLE, nullptr, nullptr, 0},
        {AC_F_CHOICE, nullptr, &o->choice, 1},
        {AC_F_COUNT, nullptr, o->count, sizeof o->count - 1},
        {AC_F_TOL, nullptr, o->tol, sizeof o->tol - 1},
        {0, nullptr, nullptr, 0},
    };
    if (analyze_form_run(form, ac_disable_tol) != 0)
        return -1;
    int    n = std::atoi(o->count);
    double tol = std::strtod(o->tol, nullptr);
    // Text that is not a number reads as 0 and ends up as one sample; the step computation divides
    // by n.
    if (n < 1)
        n = 1;
    // Written as a negated test so that a NaN also falls to the floor. The value is in degrees and
    // is converted in the call below, 1 degree becoming about 0.01745.
    if (!(tol >= 9.99e-5))
        tol = 9.99e-5;
    uint32_t offsets[2];
    return analyze_edge_normals(n, tol / AC_DEG, buf, offsets);
}

// Keeps the half of the range away from the picked edge; r holds u min, v min, u max, v max. With
// u from 0 to 10 and the lower u edge picked, 5 to 10 remains.
void analyze_half_range(double r[4], int edge)
{
    double um = 0.5 * (r[0] + r[2]), vm = 0.5 * (r[1] + r[3]);
    switch (edge) {
    case SURF_U_MIN: r[0] = um; break;
    case SURF_U_MAX: r[2] = um; break;
    case SURF_V_MIN: r[1] = vm; break;
    case SURF_V_MAX: r[3] = vm; break;
    default: break;
    }
}

// Walks the picked edge of the first surface in n steps, projects each point onto the second and
// tracks the largest and smallest angle between the normals. Both surface offsets are handed back
// in offsets. Returns 0 also when the user aborts, -1 when a surface, edge or range cannot be
// obtained.
int analyze_edge_normals(int n, double tol, pick_buf *buf, uint32_t offsets[2])
{
    surf_obj s0{}, s1{};
    if (surf_load_by_index(&s0, (int32_t)buf->handle[0]) != 0 || surf_open(&s0) != 0)
        return -1;
    if (surf_load_by_index(&s1, (int32_t)buf->handle[1]) != 0 || surf_open(&s1) != 0) {
        surf_close(&s0);
        return -1;
    }
    offsets[0] = surf_entity(&s0);
    offsets[1] = surf_entity(&s1);
    int rc = -1;
    ipt at = {buf->screen[0][0], buf->screen[0][1]};
    int edge = 0;
    const int colour[2] = {analyze_ent_colour(offsets[0]), analyze_ent_colour(offsets[1])};
    int saved = stat_get_color();
    double r[4];
    if (surf_edge_at_point((int32_t)buf->handle[0], &at, &edge) == 0 && surf_param_range(&s0, r) == 0) {
        rc = 0;
        vec2 uv{r[0], r[1]}, step{0, 0};
        // A u edge holds u fixed and steps in v, a v edge the reverse. Sampling starts at the low
        // end: a range of 0 to 1 with n = 10 gives 0, 0.1 and so on up to 0.9.
        if (edge == SURF_U_MIN || edge == SURF_U_MAX) {
            uv.x = edge == SURF_U_MIN ? r[0] : r[2];
            step.y = (r[3] - r[1]) / n;
        } else {
            uv.y = edge == SURF_V_MIN ? r[1] : r[3];
            step.x = (r[2] - r[0]) / n;
        }
        // With one surface picked twice, the projection would land on the very point it started
        // from. Limiting the second object to the far half makes it find the opposite side; the
        // first object keeps its full range.
        if (buf->handle[0] == buf->handle[1]) {
            double h[4];
            surf_param_range(&s1, h);
            analyze_half_range(h, edge);
            if (surf_set_param_range(&s1, 0, h) != 0)
                rc = -1;
        }
        vec3 P{}, Q{};
        vec2 uv1{};
        if (rc == 0) {
            surf_eval(&s0, SURF_Q_POINT, &uv, &P);
            // Finds the foot of the start point once, so that uv1 holds a parameter on the second
            // surface before the loop; it is then carried from sample to sample.
            surf_project_point(&s1, &P, nullptr, SURF_Q_POINT, &uv1, &Q, tol_world, nullptr);
        }
        double L = units_is_metric() ? 10.0 : 1.0;
        ac_sample big{}, small{};
        // Start values outside the range of an angle in radians, so the first sample sets both
        // extremes.
        double amax = -1, amin = 10;
        int last = -2;
        for (int i = 0; rc == 0 && i < n; i++) {
            analyze_progress(AC_MSG_PROGRESS, (int)(100LL * (i + 1) / n), &last);
            if (check_abort()) {
                rc = 1;
                break;
            }
            ac_sample s{};
            surf_eval(&s0, SURF_Q_POINT, &uv, &s.P);
            surf_eval(&s0, SURF_Q_NORMAL, &uv, &s.N0);
            v3_unit(&s.N0);
            uv.x += step.x;
            uv.y += step.y;
            surf_project_point_tol(&s1, &s.P, nullptr, SURF_Q_POINT, &uv1, &s.Q);
            surf_eval(&s1, SURF_Q_NORMAL, &uv1, &s.N1);
            v3_unit(&s.N1);
            double a = v3_line_angle(&s.N0, &s.N1);
            // The flip comes after the angle was taken, so it affects only the drawing, where both
            // normals should point to the same side.
            if (v3_dot(&s.N0, &s.N1) < 0)
                s.N1 = {-s.N1.x, -s.N1.y, -s.N1.z};
            if (a > amax) {
                amax = a;
                big = s;
            }
            if (a < amin) {
                amin = a;
                small = s;
            }
            // Choice 3 draws while walking, so lines made before an abort stay; the other choices
            // draw one sample at the end.
            if (a > tol && analyze_edge_form.choice == 3)
                ac_draw(s, L, colour);
        }
        if (rc == 0) {
            if (analyze_edge_form.choice == 1)
                ac_draw(big, L, colour);
            else if (analyze_edge_form.choice == 2)
                ac_draw(small, L, colour);
            const msg_arg v[] = {msg_arg_of(amax * AC_DEG), msg_arg_of(amin * AC_DEG)};
            analyze_report(AC_MSG_EDGE, v, 2);
        }
        // An abort skips the report but is not a failure to the caller.
        if (rc == 1)
            rc = 0;
    }
    stat_set_color(saved);
    surf_close(&s1);
    surf_close(&s0);
    return rc;
}
