/*
** circ3.cpp -- the three-element constraint table and candidate list.
**
** Invariants:
**  1. Solvers work in plane coordinates of circ3_frame with z = 0; the table
**     stays in world coordinates and is converted where it is read.
**  2. The list is in ascending key order; keys within 1e-8 keep the order
**     in which their candidates were offered.
**  3. One circle is listed once: a later candidate with the same centre and
**     radius (normals as undirected lines) is dropped whatever its arc.
**  4. circ3_solve never changes the axis its caller hands in.
*/
#include "kernel/circ3.h"

#include <cmath>
#include <numbers>

#include "display/math_consts.h"
#include "framework/msg.h"
#include "kernel/box.h"
#include "kernel/circ3_int.h"
#include "kernel/plane.h"
#include "machining/circ3_pick.h"

circ3_arg  circ3_args[3];
circ3_arg  circ3_arg_copy[3];
vec3       circ3_normal;
view_rec   circ3_frame;
lst       *circ3_cands;
circ3_sol *circ3_cursor;
uint32_t   circ3_err_shown;
uint32_t   circ3_count;
int32_t    circ3_iter;
uint32_t   circ3_circle_mode;

static constexpr double C3_2PI = 2.0 * std::numbers::pi;

void circ3_reset()
{
    circ3_iter = 0;
    circ3_err_shown = 0;
    circ3_count = 0;
    circ3_cursor = nullptr;
}

int circ3_sign(double y)
{
    return y >= 0.0 ? 1 : -1;
}

int circ3_fail(int msg)
{
    msg_error(0, msg);
    circ3_err_shown = 1;   /* so that the command adds no message of its own */
    return -1;
}

void circ3_to_plane(vec3 *out, const vec3 *p)
{
    view_world_to_local(p, out, &circ3_frame);
    out->z = 0.0;
}

/* ---- offering and scoring candidates ---- */

void circ3_solve(double x, double y, double r0, const vec3 *axis, double d, int k)
{
    double r = r0 + k * d;
    vec3 c = {x, y, 0.0}, ax = *axis, start;
    double key;
    double sweep = circ3_score(&c, &ax, &start, &key, r);
    if (std::fabs(C3_UNUSABLE - sweep) >= C3_EPS && r > 0.0 && v3_len(&ax) > C3_EPS)
        circ3_add_solution(&c, r, &start, &ax, sweep, key);
}

/* The record a candidate is scored against. While the code-120 families run,
** an arc stands in the table as a point at its centre; its contact still
** lies on the arc's circle, on the far side of the centre for a circle the
** arc's circle encloses, so the arc itself is scored (from the projected
** copy), or an arc made from such a candidate would end at the wrong point. */
static const circ3_arg *c3_scored(int i)
{
    if (circ3_args[i].kind == ENT_POINT && circ3_arg_copy[i].kind == ENT_ARC)
        return &circ3_arg_copy[i];
    return &circ3_args[i];
}

/* The point of record i nearest to where the user picked it. */
static void c3_picked(vec3 *out, int i, const vec3 *contact)
{
    const circ3_pick_pos *pp = circ3_pick_pos_top();
    if (!pp) {
        *out = *contact;   /* no recorder: the picks decide nothing */
        return;
    }
    ipt scr = {pp->pos[i][0], pp->pos[i][1]};
    vec3 w;
    cplane_screen_pt(&w, &scr, &circ3_frame);   /* parallel ray: its depth-0 point */
    vec3 q;
    circ3_to_plane(&q, &w);
    const circ3_arg *a = c3_scored(i);
    if (a->kind == ENT_LINE) {
        vec3 ln[2];
        circ3_to_plane(&ln[0], &a->ln[0]);
        circ3_to_plane(&ln[1], &a->ln[1]);
        v3_foot_on_line(out, &q, ln);
    } else if (a->kind == ENT_ARC) {
        vec3 ac, u;
        circ3_to_plane(&ac, &a->arc.c);
        v3_sub(&u, &ac, &q);
        v3_unit(&u);
        v3_add_scaled(out, &ac, &u, a->arc.r);
    } else {
        circ3_to_plane(out, &a->pt);
    }
}

double circ3_score(const vec3 *c, vec3 *axis, vec3 *start_out, double *key_out, double r)
{
    vec3 contact[3];
    for (int i = 0; i < 3; i++) {
        const circ3_arg *a = c3_scored(i);
        if (a->kind == ENT_LINE) {
            vec3 ln[2];
            circ3_to_plane(&ln[0], &a->ln[0]);
            circ3_to_plane(&ln[1], &a->ln[1]);
            v3_foot_on_line(&contact[i], c, ln);
        } else if (a->kind == ENT_ARC) {
            vec3 ac, u;
            circ3_to_plane(&ac, &a->arc.c);
            v3_sub(&u, &ac, c);
            double dist = v3_len(&u);
            if (dist < C3_EPS)
                return C3_UNUSABLE;   /* centred on the arc's centre */
            v3_scale(&u, 1.0 / dist);
            double big_r = a->arc.r, s = 1.0;
            if (dist - r > C3_EPS && dist - big_r > C3_EPS)
                s = 1.0;    /* touching from outside */
            else if (r - big_r > C3_EPS)
                s = -1.0;   /* the candidate encloses the arc's circle */
            v3_add_scaled(&contact[i], &ac, &u, s * big_r);
        } else {
            circ3_to_plane(&contact[i], &a->pt);
        }
    }
    double key = 0.0;
    vec3 v[3];
    for (int i = 0; i < 3; i++) {
        vec3 picked;
        c3_picked(&picked, i, &contact[i]);
        key += v3_dist(&contact[i], &picked);
        v3_sub(&v[i], c, &contact[i]);
    }
    *key_out = key;
    double sweep;
    if (circ3_circle_mode)
        sweep = C3_2PI;
    else
        sweep = circ3_sweep_thru(v, axis);
    *start_out = v[0];
    return sweep;
}

double circ3_sweep_thru(vec3 v[3], vec3 *axis)
{
    double t[3];
    for (int i = 0; i < 3; i++) {
        v3_unit(&v[i]);
        t[i] = std::atan2(v[i].y, v[i].x);
        if (t[i] < 0.0)
            t[i] += C3_2PI;
    }
    double sweep;
    int negate;
    if (t[2] - t[1] > 0.0) {
        if (t[0] - t[1] <= C3_EPS) {
            sweep = t[2] - t[0];
            negate = 0;
        } else if (t[2] - t[0] > C3_EPS) {
            sweep = C3_2PI - t[2] + t[0];
            negate = 1;
        } else {
            sweep = C3_2PI - t[0] + t[2];
            negate = 0;
        }
    } else if (t[0] - t[2] > C3_EPS) {
        if (t[1] - t[0] > C3_EPS) {
            sweep = C3_2PI - t[0] + t[2];
            negate = 0;
        } else {
            sweep = t[0] - t[2];
            negate = 1;
        }
    } else {
        sweep = C3_2PI - t[2] + t[0];
        negate = 1;
    }
    if (negate)
        v3_scale(axis, -1.0);   /* clockwise in the plane */
    return sweep;
}

/* ---- the candidate list ---- */

circ3_sol *circ3_add_solution(const vec3 *c, double r, const vec3 *start,
                              const vec3 *axis, double sweep, double key)
{
    circ3_sol sol;
    sol.key = key;
    view_local_to_world(c, &sol.arc.c, &circ3_frame);
    sol.arc.n = *axis;
    vec3 s = *start;
    v3_unit(&s);
    view_dir_local_to_world(&s, &sol.arc.s, &circ3_frame);
    sol.arc.sweep = sweep;
    sol.arc.r = r;
    if (circ3_known(&sol.arc))
        return nullptr;
    circ3_sol *after = circ3_list_insert(key);
    circ3_cursor = (circ3_sol *)lst_insert_after(circ3_cands, after, &sol, sizeof sol);
    return circ3_cursor;
}

int circ3_known(const arc_rec *arc)
{
    for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
         s = (circ3_sol *)lst_next(s, nullptr))
        if (circ3_same(&s->arc, arc))
            return 1;
    return 0;
}

int circ3_same(const arc_rec *a, const arc_rec *b)
{
    return v3_dist(&a->c, &b->c) < C3_EPS && std::fabs(a->r - b->r) < C3_EPS &&
           v3_line_angle(&a->n, &b->n) < tol_angle;
}

circ3_sol *circ3_list_insert(double key)
{
    circ3_sol *prev = nullptr;
    for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
         s = (circ3_sol *)lst_next(s, nullptr)) {
        if (s->key - key > C3_EPS)
            return prev;
        prev = s;
    }
    return prev;
}

/* ---- numbers ---- */

int solve_quadratic(double a, double b, double c, double roots[2])
{
    if (std::fabs(a) < C3_EPS) {
        if (std::fabs(b) < C3_EPS)
            return -1;
        roots[0] = roots[1] = -c / b;
        return 0;
    }
    if (std::fabs(c) < C3_EPS) {
        roots[0] = 0.0;
        roots[1] = -b / a;
        return 0;
    }
    double disc;
    if (a * c > 0.0) {
        /* b^2 - 4ac as a product, without cancelling b^2 against 4ac */
        double m = 2.0 * std::sqrt(std::fabs(a)) * std::sqrt(std::fabs(c));
        disc = (b - m) * (b + m);
    } else {
        disc = b * b - 4.0 * a * c;
    }
    if (std::fabs(disc) < C3_EPS) {
        roots[0] = roots[1] = -b / (2.0 * a);
        return 0;
    }
    double s;
    if (circ3_sqrt_tol(disc, &s) < 0)
        return -1;
    roots[0] = (s - b) / (2.0 * a);
    roots[1] = -(s + b) / (2.0 * a);
    return 0;
}

int circ3_sqrt_tol(double x, double *out)
{
    if (std::fabs(x) < C3_TAU) {
        *out = 0.0;
        return 0;
    }
    if (x < 0.0)
        return -1;
    *out = std::sqrt(x);
    return 0;
}

/* ---- the table ---- */

double circ3_pick_ref(int *index_out, vec3 *point_out)
{
    double best = 1e8;
    for (int i = 0; i < 3; i++) {
        const circ3_arg *a = &circ3_args[i];
        if (a->kind == ENT_POINT) {
            *index_out = i;
            *point_out = a->pt;
            return 0.0;
        }
        if (a->kind == ENT_ARC && a->arc.r < best) {
            best = a->arc.r;
            *index_out = i;
            *point_out = a->arc.c;
        }
    }
    return best;
}

void circ3_offset_line(vec3 line[2], const vec3 *p, double d)
{
    vec3 w, dir, u;
    v3_sub(&w, p, &line[0]);
    v3_unit(&w);
    v3_sub(&dir, &line[0], &line[1]);
    v3_unit(&dir);
    v3_cross(&u, &circ3_normal, &dir);
    v3_unit(&u);
    if (v3_dot(&u, &w) < -C3_TAU)
        v3_scale(&u, -1.0);   /* from p's side towards and past the line */
    for (int i = 0; i < 2; i++) {
        line[i].x += d * u.x;
        line[i].y += d * u.y;
        line[i].z += d * u.z;
    }
}

int circ3_lines_parallel(const vec3 a[2], const vec3 b[2])
{
    vec3 da, db;
    v3_sub(&da, &a[0], &a[1]);
    v3_sub(&db, &b[0], &b[1]);
    return v3_line_angle(&da, &db) < tol_angle ? 1 : 0;
}

int circ3_odd_one(const vec3 lines[3][2])
{
    int n = 3;
    for (int i = 0; i < 3; i++)
        for (int j = i + 1; j < 3; j++)
            if (circ3_lines_parallel(lines[i], lines[j]))
                n -= i + j;
    return n;
}

int circ3_line_to_plane(vec3 out[2], const vec3 line[2], const view_rec *frame)
{
    for (int i = 0; i < 2; i++) {
        view_world_to_local(&line[i], &out[i], frame);
        out[i].z = 0.0;
    }
    return 0;
}

/* The two line records in table order as (start, unit direction) and as
** (start, end), and the index of the other record. */
void circ3_read_lines(vec3 lines[2][2], vec3 lines2[2][2], int *other)
{
    int n = 0;
    *other = -1;
    for (int i = 0; i < 3; i++) {
        if (circ3_args[i].kind != ENT_LINE) {
            *other = i;
            continue;
        }
        if (n == 2)
            continue;
        lines2[n][0] = circ3_args[i].ln[0];
        lines2[n][1] = circ3_args[i].ln[1];
        lines[n][0] = lines2[n][0];
        v3_sub(&lines[n][1], &lines2[n][0], &lines2[n][1]);
        v3_unit(&lines[n][1]);
        n++;
    }
}
