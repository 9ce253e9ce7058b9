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
**  5. A case solver's run scales the table to the configuration's size about
**     its centre (circ3_run_begin), so the family's tolerances are relative
**     to that size; every circle leaves through circ3_add_solution, which
**     scales it back, and the table is handed back as it came.
*/
#include "kernel/circ3.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "construct/cons.h"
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

static constexpr double C3_2PI = 2.0 * std::numbers::pi;
static constexpr double C3_ABS = 1e-8;   /* angles of the sweep; solve_quadratic */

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

int circ3_opp_sides(const vec3 *a, const vec3 *b, const vec3 line[2])
{
    vec3 d, pa, pb, ca, cb;
    v3_sub(&d, &line[0], &line[1]);
    v3_cross(&ca, &d, v3_sub(&pa, &line[0], a));
    v3_cross(&cb, &d, v3_sub(&pb, &line[0], b));
    return v3_dot(&ca, &cb) < 0.0;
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

/* ---- the configuration's size ---- */

static int       c3_depth;         /* nesting of solver runs */
static double    c3_len = 1.0;     /* lengths of the table are divided by it */
static vec3      c3_org;           /* and measured from here */
static circ3_arg c3_saved[2][3];   /* the table and its copy as handed in */

double circ3_size()
{
    return c3_len;
}

/* Largest distance between two of the n points, and their centroid. */
static double c3_spread(const vec3 *pts, int n, vec3 *centre)
{
    double d = 0.0;
    *centre = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; i++) {
        v3_add_scaled(centre, centre, &pts[i], 1.0 / n);
        for (int j = i + 1; j < n; j++)
            d = std::fmax(d, v3_dist(&pts[i], &pts[j]));
    }
    return d;
}

/* The size of the configuration: the spread of the points that fix it (the
** points and arc centres, their feet on every line, the crossings of lines
** that are not parallel) or the largest diameter. Drawn line ends decide
** only when nothing else has an extent (lines through one point). */
static double c3_measure(vec3 *centre)
{
    vec3 pts[16], ends[6];
    int np = 0, ne = 0, nl = 0;
    const circ3_arg *lines[3];
    double rmax = 0.0;
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_POINT) {
            pts[np++] = a.pt;
        } else if (a.kind == ENT_ARC) {
            pts[np++] = a.arc.c;
            rmax = std::fmax(rmax, a.arc.r);
        } else if (a.kind == ENT_LINE) {
            lines[nl++] = &a;
            ends[ne++] = a.ln[0];
            ends[ne++] = a.ln[1];
        }
    }
    int own = np;
    for (int i = 0; i < nl; i++) {
        for (int j = 0; j < own; j++)
            v3_foot_on_line(&pts[np++], &pts[j], lines[i]->ln);
        for (int j = i + 1; j < nl; j++) {
            ray a = {lines[i]->ln[0], {0, 0, 0}}, b = {lines[j]->ln[0], {0, 0, 0}};
            v3_sub(&a.d, &lines[i]->ln[0], &lines[i]->ln[1]);
            v3_sub(&b.d, &lines[j]->ln[0], &lines[j]->ln[1]);
            if (v3_line_angle(&a.d, &b.d) < tol_angle || !v3_unit(&a.d) || !v3_unit(&b.d))
                continue;
            vec3 x;
            if (cplane_xsect_lines_q(&x, &a, &b, 0) > 0)
                pts[np++] = x;
        }
    }
    double len = std::fmax(c3_spread(pts, np, centre), 2.0 * rmax);
    vec3 ec;
    double elen = ne > 0 ? c3_spread(ends, ne, &ec) : 0.0;
    if (!(len > 1e-8 * elen)) {
        len = elen;   /* only rounding keeps those points apart */
        *centre = ec;
    }
    if (!(len > 0.0) || !std::isfinite(len))
        len = 1.0;
    return len;
}

static void c3_scale_pt(vec3 *p)
{
    *p = {(p->x - c3_org.x) / c3_len, (p->y - c3_org.y) / c3_len, (p->z - c3_org.z) / c3_len};
}

static void c3_scale_table(circ3_arg *t)
{
    for (int i = 0; i < 3; i++) {
        circ3_arg &a = t[i];
        if (a.kind == ENT_POINT) {
            c3_scale_pt(&a.pt);
        } else if (a.kind == ENT_LINE) {
            /* The line keeps its direction and length but starts at the
            ** foot of the centre: ends drawn far from the configuration
            ** would cost their distance in digits. */
            vec3 f, d;
            v3_foot_on_line(&f, &c3_org, a.ln);
            v3_sub(&d, &a.ln[0], &a.ln[1]);
            a.ln[0] = f;
            v3_add(&a.ln[1], &f, &d);
            c3_scale_pt(&a.ln[0]);
            c3_scale_pt(&a.ln[1]);
        } else if (a.kind == ENT_ARC) {
            c3_scale_pt(&a.arc.c);
            a.arc.r /= c3_len;
        }
    }
}

int circ3_run_begin()
{
    if (c3_depth++ > 0)
        return 0;
    std::memcpy(c3_saved[0], circ3_args, sizeof circ3_args);
    std::memcpy(c3_saved[1], circ3_arg_copy, sizeof circ3_arg_copy);
    c3_len = 1.0;
    c3_org = {0.0, 0.0, 0.0};
    vec3 centre;
    double len = c3_measure(&centre);
    c3_org = centre;
    c3_len = len;
    c3_scale_table(circ3_args);
    c3_scale_table(circ3_arg_copy);
    return 1;
}

void circ3_run_end()
{
    if (c3_depth <= 0 || --c3_depth > 0)
        return;
    std::memcpy(circ3_args, c3_saved[0], sizeof circ3_args);
    std::memcpy(circ3_arg_copy, c3_saved[1], sizeof circ3_arg_copy);
    c3_len = 1.0;
    c3_org = {0.0, 0.0, 0.0};
}

/* ---- polishing a candidate ---- */

/* An element of the table in plane coordinates: a point (r 0), a circle, or
** a line through (x, y) with unit normal (nx, ny). */
struct c3_elem {
    uint32_t kind;
    double   x, y, nx, ny, r;
};

static void c3_elements(c3_elem el[3])
{
    for (int i = 0; i < 3; i++) {
        const circ3_arg *a = &circ3_arg_copy[i];
        c3_elem &e = el[i];
        e = {a->kind, 0, 0, 0, 0, 0};
        vec3 p = {0, 0, 0}, q = {0, 0, 0};
        if (a->kind == ENT_POINT) {
            circ3_to_plane(&p, &a->pt);
        } else if (a->kind == ENT_ARC) {
            circ3_to_plane(&p, &a->arc.c);
            e.r = a->arc.r;
        } else if (a->kind == ENT_LINE) {
            circ3_to_plane(&p, &a->ln[0]);
            circ3_to_plane(&q, &a->ln[1]);
            double dx = q.x - p.x, dy = q.y - p.y, l = std::hypot(dx, dy);
            if (l > 0.0) {
                e.nx = -dy / l;
                e.ny = dx / l;
            }
        } else {
            e.kind = 0;
        }
        e.x = p.x;
        e.y = p.y;
    }
}

/* How far the circle (v[0], v[1]) radius v[2] is from meeting element e in
** the sense nearest to it, and the gradient of that residual. */
static double c3_resid(const c3_elem *e, const double v[3], double g[3])
{
    g[0] = g[1] = g[2] = 0.0;
    if (e->kind == ENT_LINE) {
        double sd = e->nx * (v[0] - e->x) + e->ny * (v[1] - e->y), s = sd >= 0.0 ? 1.0 : -1.0;
        g[0] = e->nx;
        g[1] = e->ny;
        g[2] = -s;
        return sd - s * v[2];
    }
    if (e->kind != ENT_POINT && e->kind != ENT_ARC)
        return 0.0;
    double dx = v[0] - e->x, dy = v[1] - e->y, d = std::hypot(dx, dy);
    g[0] = d > 0.0 ? dx / d : 1.0;
    g[1] = d > 0.0 ? dy / d : 0.0;
    double f[3] = {d - (v[2] + e->r), d - (v[2] - e->r), d - (e->r - v[2])};
    double dr[3] = {-1.0, -1.0, 1.0};
    int k = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(f[i]) < std::fabs(f[k]))
            k = i;
    g[2] = dr[k];
    return f[k];
}

static double c3_worst(const c3_elem el[3], const double v[3])
{
    double w = 0.0, g[3];
    for (int i = 0; i < 3; i++)
        w = std::fmax(w, std::fabs(c3_resid(&el[i], v, g)));
    return w;
}

/* J x = f by elimination with row pivoting; 0 when J is singular. */
static int c3_solve3(double J[3][3], double f[3], double x[3])
{
    double big = 0.0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            big = std::fmax(big, std::fabs(J[i][j]));
    for (int c = 0; c < 3; c++) {
        int p = c;
        for (int i = c + 1; i < 3; i++)
            if (std::fabs(J[i][c]) > std::fabs(J[p][c]))
                p = i;
        if (!(std::fabs(J[p][c]) > 1e-12 * big))
            return 0;
        if (p != c) {
            for (int j = 0; j < 3; j++)
                std::swap(J[p][j], J[c][j]);
            std::swap(f[p], f[c]);
        }
        for (int i = c + 1; i < 3; i++) {
            double m = J[i][c] / J[c][c];
            for (int j = c; j < 3; j++)
                J[i][j] -= m * J[c][j];
            f[i] -= m * f[c];
        }
    }
    for (int c = 2; c >= 0; c--) {
        double t = f[c];
        for (int j = c + 1; j < 3; j++)
            t -= J[c][j] * x[j];
        x[c] = t / J[c][c];
    }
    return 1;
}

/* Newton steps on the three contact conditions, each in the sense the
** candidate is nearest to: the families reach a circle through tolerance
** bands and square roots of small discriminants, and the circle offered
** must meet the elements themselves. Returns the residual left. */
static double c3_polish(double *x, double *y, double *r)
{
    c3_elem el[3];
    c3_elements(el);
    double v[3] = {*x, *y, *r}, best[3] = {*x, *y, *r};
    double w0 = c3_worst(el, v), bw = w0, scale = std::fmax(1.0, std::fabs(*r));
    for (int it = 0, stall = 0; it < 60 && bw > 1e-15 * scale && stall < 4; it++) {
        double J[3][3], f[3], step[3];
        for (int i = 0; i < 3; i++)
            f[i] = c3_resid(&el[i], v, J[i]);
        if (!c3_solve3(J, f, step))
            break;
        for (int i = 0; i < 3; i++)
            v[i] -= step[i];
        double w = c3_worst(el, v);
        if (!std::isfinite(w))
            break;
        if (w < bw) {
            bw = w;
            std::memcpy(best, v, sizeof best);
            stall = 0;
        } else {
            stall++;
        }
    }
    /* on an element's circle itself, which it would meet in every sense */
    for (int i = 0; i < 3; i++)
        if (el[i].kind == ENT_ARC && std::hypot(best[0] - el[i].x, best[1] - el[i].y) < C3_DIR)
            return 1.0;
    /* a step that went far found another circle than the one meant */
    if (std::fabs(best[0] - *x) + std::fabs(best[1] - *y) + std::fabs(best[2] - *r) <=
        1e-3 * scale) {
        *x = best[0];
        *y = best[1];
        *r = best[2];
        return bw;
    }
    return w0;
}

/* ---- offering and scoring candidates ---- */

/* A candidate whose contacts miss the elements by more than this (relative
** to the configuration's size, or to its radius when larger) is no circle
** of the configuration and is not offered. */
static constexpr double C3_MEET = 1e-10;
/* Below this radius (relative to the size) a candidate is the point where
** its elements meet, found through a double root and rounding. */
static constexpr double C3_RZERO = 1e-7;

void circ3_solve(double x, double y, double r0, const vec3 *axis, double d, int k)
{
    double r = r0 + k * d;
    if (!(r > 0.0) || !std::isfinite(x) || !std::isfinite(y))
        return;
    /* Within a solver's run the table is there to meet: the candidate is
    ** polished against it, and one that does not meet it or has radius zero
    ** at the configuration's size is no circle of the configuration. */
    if (c3_depth > 0 &&
        (c3_polish(&x, &y, &r) > C3_MEET * std::fmax(1.0, r) || !(r > C3_RZERO)))
        return;
    vec3 c = {x, y, 0.0}, ax = *axis, start;
    double key;
    double sweep = circ3_score(&c, &ax, &start, &key, r);
    if (std::fabs(C3_UNUSABLE - sweep) >= C3_KEY && v3_len(&ax) > C3_KEY)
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
    /* the ray meets the plane where it lies in the world, not in the scaled
    ** table: the frame with its origin in world coordinates */
    vec3 o = {0, 0, 0}, ex = {1, 0, 0}, ez = {0, 0, 1}, x, n;
    view_local_to_world(&o, &o, &circ3_frame);
    view_dir_local_to_world(&ex, &x, &circ3_frame);
    view_dir_local_to_world(&ez, &n, &circ3_frame);
    o = {c3_org.x + c3_len * o.x, c3_org.y + c3_len * o.y, c3_org.z + c3_len * o.z};
    view_rec frame = circ3_frame;
    if (c3_depth > 0)
        (void)view_from_x_normal(&x, &n, &o, &frame);
    vec3 w;
    cplane_screen_pt(&w, &scr, &frame);   /* parallel ray: its depth-0 point */
    if (c3_depth > 0)
        c3_scale_pt(&w);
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
            if (dist < C3_KEY)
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
    if (circle_mode)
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
        if (t[0] - t[1] <= C3_ABS) {
            sweep = t[2] - t[0];
            negate = 0;
        } else if (t[2] - t[0] > C3_ABS) {
            sweep = C3_2PI - t[2] + t[0];
            negate = 1;
        } else {
            sweep = C3_2PI - t[0] + t[2];
            negate = 0;
        }
    } else if (t[0] - t[2] > C3_ABS) {
        if (t[1] - t[0] > C3_ABS) {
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
    sol.key = key * c3_len;
    vec3 cw;
    view_local_to_world(c, &cw, &circ3_frame);
    sol.arc.c = {c3_org.x + c3_len * cw.x, c3_org.y + c3_len * cw.y, c3_org.z + c3_len * cw.z};
    sol.arc.n = *axis;
    vec3 s = *start;
    v3_unit(&s);
    view_dir_local_to_world(&s, &sol.arc.s, &circ3_frame);
    sol.arc.sweep = sweep;
    sol.arc.r = r * c3_len;
    if (circ3_known(&sol.arc))
        return nullptr;
    circ3_sol *after = circ3_list_insert(sol.key);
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
    return v3_dist(&a->c, &b->c) < C3_KEY * c3_len && std::fabs(a->r - b->r) < C3_KEY * c3_len &&
           v3_line_angle(&a->n, &b->n) < tol_angle;
}

circ3_sol *circ3_list_insert(double key)
{
    circ3_sol *prev = nullptr;
    for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
         s = (circ3_sol *)lst_next(s, nullptr)) {
        if (s->key - key > C3_KEY * c3_len)
            return prev;
        prev = s;
    }
    return prev;
}

/* ---- numbers ---- */

int solve_quadratic(double a, double b, double c, double roots[2])
{
    if (std::fabs(a) < C3_ABS) {
        if (std::fabs(b) < C3_ABS)
            return -1;
        roots[0] = roots[1] = -c / b;
        return 0;
    }
    if (std::fabs(c) < C3_ABS) {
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
    if (std::fabs(disc) < C3_ABS) {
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

int circ3_quad(double a, double b, double c, double roots[2])
{
    double big = std::fmax(std::fabs(b), std::fabs(c));
    if (std::fabs(a) <= 1e-13 * big || a == 0.0) {
        if (b == 0.0)
            return -1;
        roots[0] = roots[1] = -c / b;   /* the far root would be no circle */
        return 0;
    }
    double disc, ref;
    if (a * c > 0.0) {
        double m = 2.0 * std::sqrt(std::fabs(a)) * std::sqrt(std::fabs(c));
        disc = (b - m) * (b + m);
        ref = b * b;
    } else {
        disc = b * b - 4.0 * a * c;
        ref = std::fmax(b * b, std::fabs(4.0 * a * c));
    }
    if (std::fabs(disc) <= 1e-10 * ref) {
        roots[0] = roots[1] = -b / (2.0 * a);
        return 0;
    }
    if (disc < 0.0)
        return -1;
    double s = std::sqrt(disc);
    /* the root away from cancellation first, the other through c / q */
    if (b >= 0.0) {
        double q = -0.5 * (b + s);
        roots[1] = q / a;
        roots[0] = c / q;
    } else {
        double q = 0.5 * (s - b);
        roots[0] = q / a;
        roots[1] = c / q;
    }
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
