/*
** circ3_pt.cpp -- circles through points and tangent to a line (codes 111
** and 12). Both reduce to the line-and-two-circles frame of circ3_lcc.cpp,
** a point being a circle of radius 0, and add the tests that reject
** configurations without solutions and their three messages.
*/
#include <cmath>

#include "kernel/circ3_int.h"

int circ3_pla_precheck(const vec3 *p, const arc_rec *arc, const vec3 *fa, const vec3 *fp)
{
    vec3 u, w, pa;
    v3_sub(&u, fa, &arc->c);
    v3_sub(&w, fp, p);
    if (v3_len(&w) < C3_EPS)
        return 0;   /* the point lies on the line */
    double h = v3_len(&u);
    double dp = v3_len(v3_sub(&pa, &arc->c, p));
    v3_unit(&u);
    v3_unit(&w);
    if (v3_dot(&u, &w) < 0.0)   /* opposite sides of the line */
        return h - arc->r >= C3_EPS ? -1 : 0;
    if (arc->r < C3_EPS)
        return 0;
    /* the circle clear of the line with the point strictly inside it */
    return h - arc->r >= C3_EPS && arc->r - dp > C3_EPS ? -1 : 0;
}

/* The point on the arc's circle: the circles through it touch the arc's
** circle there, so their centres lie on the line through the arc's centre
** and the point; the two at the distance of their radius from the line.
** (The quadratic of the family has a double root here, which rounding
** splits or loses.) */
static void c3_pla_on_circle(const circ3_pair *pr)
{
    const circ2 *a = &pr->c[0], *p = &pr->c[1];
    double ux = p->x - a->x, uy = p->y - a->y, d = std::hypot(ux, uy);
    if (d < C3_EPS)
        return;
    ux /= d;
    uy /= d;
    for (int s = 1; s >= -1; s -= 2) {
        if (std::fabs(s - uy) < C3_EPS)
            continue;   /* the normal of the line: no such circle */
        double t = p->y / (s - uy);
        circ3_solve(p->x + t * ux, p->y + t * uy, std::fabs(t), &circ3_normal, 0.0, 0);
    }
}

void circ3_pla_crossing(const circ3_pair *pr)
{
    const circ2 *a = &pr->c[0], *p = &pr->c[1];
    double d = std::hypot(p->x - a->x, p->y - a->y);
    if (std::fabs(p->y) < C3_EPS) {
        int s = d - a->r > C3_EPS ? 1 : -1;
        (void)circ3_lcc_at_touch(pr, 1, s, 1);
        (void)circ3_lcc_at_touch(pr, 1, s, -1);
    } else if (std::fabs(d - a->r) < C3_EPS) {
        c3_pla_on_circle(pr);
    } else if (d - a->r > C3_EPS) {
        circ3_lcc_both_sides(pr, 1, 1, 1, 0);
    } else {
        circ3_lcc_both_sides(pr, -1, 1, 1, 0);
    }
}

int circ3_pla_touching(const circ3_pair *pr)
{
    const circ2 *a = &pr->c[0], *p = &pr->c[1];
    if (std::fabs(p->x) < C3_EPS)
        return circ3_fail(714);   /* above the touch point */
    if (std::fabs(p->y) < C3_EPS) {
        (void)circ3_lcc_at_touch(pr, 1, 1, circ3_sign(a->y));
        return 0;
    }
    double d = std::hypot(p->x - a->x, p->y - a->y);
    if (a->y * p->y >= 0.0 && a->r - d <= C3_EPS)
        circ3_lcc_both_sides(pr, 1, 1, 0, 0);
    circ3_pla_at_origin(pr);
    return 0;
}

void circ3_pla_at_origin(const circ3_pair *pr)
{
    const circ2 *p = &pr->c[1];
    double y = (p->x * p->x + p->y * p->y) / (2.0 * p->y);
    circ3_solve(0.0, y, std::fabs(y), &circ3_normal, 0.0, 0);
}

/* Frame with origin at f0 and X towards f1 (along the line when the feet
** coincide). */
static int c3_line_frame(const vec3 *f0, const vec3 *f1, const vec3 ln[2])
{
    vec3 x;
    v3_sub(&x, f0, f1);
    if (v3_len(&x) < C3_DIR)
        v3_sub(&x, &ln[0], &ln[1]);
    return view_from_x_normal(&x, &circ3_normal, f0, &circ3_frame);
}

static int c3_pt_line_arc()
{
    const circ3_arg *pt = nullptr, *ln = nullptr, *arc = nullptr;
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_POINT)
            pt = &a;
        else if (a.kind == ENT_LINE)
            ln = &a;
        else if (a.kind == ENT_ARC)
            arc = &a;
    }
    if (!pt || !ln || !arc)
        return -1;
    vec3 fa, fp;
    v3_foot_on_line(&fa, &arc->arc.c, ln->ln);
    v3_foot_on_line(&fp, &pt->pt, ln->ln);
    if (circ3_pla_precheck(&pt->pt, &arc->arc, &fa, &fp) < 0)
        return -1;
    if (c3_line_frame(&fa, &fp, ln->ln) < 0)
        return -1;
    vec3 a, p;
    circ3_to_plane(&a, &arc->arc.c);
    circ3_to_plane(&p, &pt->pt);
    double ra = arc->arc.r;
    circ3_pair pr = {{{0.0, a.y, ra}, {p.x, p.y, 0.0}}};
    double d = std::fabs(a.y) - ra;
    if (d < -C3_EPS) {
        circ3_pla_crossing(&pr);
    } else if (std::fabs(a.y) < C3_EPS && std::fabs(p.y) < C3_EPS) {
        return circ3_fail(711);
    } else if (std::fabs(d) < C3_EPS) {
        return circ3_pla_touching(&pr);
    } else if (std::fabs(p.y) < C3_EPS) {
        int e = a.y >= C3_EPS ? 1 : -1;
        (void)circ3_lcc_at_touch(&pr, 1, 1, e);
        (void)circ3_lcc_at_touch(&pr, 1, -1, e);
    } else if (std::fabs(std::hypot(p.x, p.y - a.y) - ra) < C3_EPS) {
        c3_pla_on_circle(&pr);
    } else {
        circ3_lcc_both_sides(&pr, -1, 1, 1, 0);
        circ3_lcc_both_sides(&pr, 1, 1, 1, 0);
    }
    return 0;
}

static int c3_2pt_line()
{
    const circ3_arg *pts[2] = {nullptr, nullptr}, *ln = nullptr;
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_POINT)
            pts[pts[0] ? 1 : 0] = &a;
        else if (a.kind == ENT_LINE)
            ln = &a;
    }
    if (!pts[1] || !ln)
        return -1;
    ray l;
    line_from_seg(&l, ln->ln);
    double h0 = line_dist_pt_b(&pts[0]->pt, &l), h1 = line_dist_pt_b(&pts[1]->pt, &l);
    if (h0 < C3_EPS && h1 < C3_EPS)
        return circ3_fail(711);
    vec3 f0, f1;
    v3_foot_on_line(&f0, &pts[0]->pt, ln->ln);
    v3_foot_on_line(&f1, &pts[1]->pt, ln->ln);
    if (c3_line_frame(&f0, &f1, ln->ln) < 0)
        return -1;
    circ3_pair pr;
    for (int i = 0; i < 2; i++) {
        vec3 q;
        circ3_to_plane(&q, &pts[i]->pt);
        /* points on the line or above the origin lie there exactly */
        pr.c[i] = {std::fabs(q.x) < C3_EPS ? 0.0 : q.x, std::fabs(q.y) < C3_EPS ? 0.0 : q.y,
                   0.0};
    }
    double y0 = pr.c[0].y, y1 = pr.c[1].y;
    if (y0 * y1 < 0.0)
        return circ3_fail(708);
    if (std::fabs(y0) < C3_EPS)
        (void)circ3_lcc_at_touch(&pr, 0, 1, circ3_sign(y1));
    else if (std::fabs(y1) < C3_EPS)
        (void)circ3_lcc_at_touch(&pr, 1, 1, circ3_sign(y0));
    else
        circ3_lcc_both_sides(&pr, 1, 1, 0, 0);
    return 0;
}

int circ3_pt_line_arc()
{
    circ3_run_begin();
    int rc = c3_pt_line_arc();
    circ3_run_end();
    return rc;
}

int circ3_2pt_line()
{
    circ3_run_begin();
    int rc = c3_2pt_line();
    circ3_run_end();
    return rc;
}
