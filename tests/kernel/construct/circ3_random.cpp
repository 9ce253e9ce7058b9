/* Randomised configurations of every combination code the kernel solves:
** each candidate really meets its three elements, and the candidates are
** compared with every circle that exists (circ3_oracle.h). */
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "circ3_drv.h"
#include "circ3_oracle.h"
#include "doubles.h"

static double RAD_MAX = 5;

struct rnd_plane {
    vec3 o, u, v, n;
};

static vec3 rp_to3(const rnd_plane *p, double x, double y)
{
    return {p->o.x + x * p->u.x + y * p->v.x, p->o.y + x * p->u.y + y * p->v.y,
            p->o.z + x * p->u.z + y * p->v.z};
}

static void rp_to2(const rnd_plane *p, const vec3 *q, double *x, double *y)
{
    vec3 d;
    v3_sub(&d, &p->o, q);
    *x = v3_dot(&d, &p->u);
    *y = v3_dot(&d, &p->v);
}

struct rnd_case {
    int     code;
    oc_elem e[3];
};

/* Away from every boundary the solvers decide with a tolerance: no two
** lines within 2 degrees of parallel, no point, line or circle within 0.01 of
** touching another element, of passing through a centre, or of another. */
static bool rc_generic(const rnd_case *rc)
{
    const double gap = 0.01;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (i == j)
                continue;
            const oc_elem &a = rc->e[i], &b = rc->e[j];
            if (a.kind == 2 && b.kind == 2) {
                if (std::fabs(a.dx * b.dy - a.dy * b.dx) < std::sin(2 * M_PI / 180))
                    return false;
            } else if (a.kind == 2) {
                double d = std::fabs((b.x - a.x) * a.dy - (b.y - a.y) * a.dx);
                if (std::fabs(d - b.r) < gap || d < gap)
                    return false;
            } else if (b.kind != 2 && i < j) {
                double d = std::hypot(a.x - b.x, a.y - b.y);
                if (d < gap || std::fabs(d - a.r - b.r) < gap ||
                    std::fabs(d - std::fabs(a.r - b.r)) < gap || std::fabs(d - a.r) < gap ||
                    std::fabs(d - b.r) < gap)
                    return false;
            }
        }
    }
    return true;
}

static void rc_make_any(std::mt19937_64 &g, int code, rnd_case *rc);

static void rc_make(std::mt19937_64 &g, int code, rnd_case *rc)
{
    do
        rc_make_any(g, code, rc);
    while (!rc_generic(rc));
}

static void rc_make_any(std::mt19937_64 &g, int code, rnd_case *rc)
{
    std::uniform_real_distribution<double> co(-10, 10), rad(0.5, RAD_MAX), ang(0, 2 * M_PI);
    int np = code % 10, nl = code / 10 % 10, na = code / 100;
    int kinds[3], n = 0;
    for (int i = 0; i < np; i++)
        kinds[n++] = 1;
    for (int i = 0; i < nl; i++)
        kinds[n++] = 2;
    for (int i = 0; i < na; i++)
        kinds[n++] = 7;
    std::shuffle(kinds, kinds + 3, g);   /* any pick order */
    rc->code = code;
    for (int i = 0; i < 3; i++) {
        oc_elem &m = rc->e[i];
        m = {kinds[i], co(g), co(g), 0, 0, 0};
        if (m.kind == 2) {
            double t = ang(g);
            m.dx = std::cos(t);
            m.dy = std::sin(t);
        } else if (m.kind == 7) {
            m.r = rad(g);
        }
    }
}

static void rp_make(std::mt19937_64 &g, rnd_plane *p, int tilt)
{
    std::uniform_real_distribution<double> co(-10, 10), ang(0, 2 * M_PI);
    if (!tilt) {
        *p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return;
    }
    /* a plane seen from above by the picks: normal at most 60 degrees off Z */
    double a = ang(g), b = std::acos(std::uniform_real_distribution<double>(0.5, 1)(g));
    p->n = {std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
    vec3 t = {std::cos(ang(g)), std::sin(ang(g)), 0.3};
    v3_cross(&p->u, &p->n, &t);
    v3_unit(&p->u);
    v3_cross(&p->v, &p->n, &p->u);
    p->o = {co(g), co(g), co(g)};
}

/* The element as the command's table holds it, in 3-D. */
static circ3_arg rc_arg(std::mt19937_64 &g, const rnd_plane *p, const oc_elem *m)
{
    if (m->kind == 1) {
        vec3 q = rp_to3(p, m->x, m->y);
        return drv_pt(q.x, q.y, q.z);
    }
    if (m->kind == 2) {
        double t0 = std::uniform_real_distribution<double>(-8, 8)(g);
        double len = std::uniform_real_distribution<double>(1, 10)(g);
        if (g() & 1)
            len = -len;   /* either sense of the line */
        vec3 a = rp_to3(p, m->x + t0 * m->dx, m->y + t0 * m->dy);
        vec3 b = rp_to3(p, m->x + (t0 + len) * m->dx, m->y + (t0 + len) * m->dy);
        return drv_line3(&a, &b);
    }
    vec3 c = rp_to3(p, m->x, m->y), n = p->n;
    if (g() & 1)
        v3_scale(&n, -1);   /* arcs may face either way */
    return drv_arc3(&c, &n, m->r);
}

static vec3 rc_pick(std::mt19937_64 &g, const rnd_plane *p, const oc_elem *m)
{
    std::uniform_real_distribution<double> s(-6, 6), ang(0, 2 * M_PI);
    if (m->kind == 1)
        return rp_to3(p, m->x, m->y);
    if (m->kind == 2) {
        double t = s(g);
        return rp_to3(p, m->x + t * m->dx, m->y + t * m->dy);
    }
    double a = ang(g);
    return rp_to3(p, m->x + m->r * std::cos(a), m->y + m->r * std::sin(a));
}

/* Where circle c meets element e. */
static void rc_contact(double *x, double *y, const oc_elem *e, const oc_circle *c)
{
    if (e->kind == 1) {
        *x = e->x;
        *y = e->y;
    } else if (e->kind == 2) {
        double t = (c->x - e->x) * e->dx + (c->y - e->y) * e->dy;
        *x = e->x + t * e->dx;
        *y = e->y + t * e->dy;
    } else {
        double d = std::hypot(e->x - c->x, e->y - c->y);
        double s = (std::fabs(d - std::fabs(c->r - e->r)) < std::fabs(d - c->r - e->r) &&
                    c->r < e->r) ? -1 : 1;   /* inside the element's circle: away from it */
        *x = c->x + s * c->r * (e->x - c->x) / d;
        *y = c->y + s * c->r * (e->y - c->y) / d;
    }
}

struct rnd_stats {
    int configs = 0, cands = 0, circles = 0, short_configs = 0, missing = 0;
};

/* Runs one configuration: every candidate is checked; returns the circles
** that exist and were not offered. */
static std::vector<oc_circle> rc_run(std::mt19937_64 &g, const rnd_case *rc, int tilt,
                                     int circle_mode, rnd_stats *st, double same = 1e-6)
{
    char cfg[600];
    std::snprintf(cfg, sizeof cfg,
                  "elements {kind, x, y, dx, dy, r}: {%d,%.17g,%.17g,%.17g,%.17g,%.17g} "
                  "{%d,%.17g,%.17g,%.17g,%.17g,%.17g} {%d,%.17g,%.17g,%.17g,%.17g,%.17g}",
                  rc->e[0].kind, rc->e[0].x, rc->e[0].y, rc->e[0].dx, rc->e[0].dy, rc->e[0].r,
                  rc->e[1].kind, rc->e[1].x, rc->e[1].y, rc->e[1].dx, rc->e[1].dy, rc->e[1].r,
                  rc->e[2].kind, rc->e[2].x, rc->e[2].y, rc->e[2].dx, rc->e[2].dy, rc->e[2].r);
    SCOPED_TRACE(cfg);
    rnd_plane pl;
    rp_make(g, &pl, tilt);
    circ3_arg args[3];
    vec3 picks[3];
    for (int i = 0; i < 3; i++) {
        args[i] = rc_arg(g, &pl, &rc->e[i]);
        picks[i] = rc_pick(g, &pl, &rc->e[i]);
    }
    dbl_reset_all();
    drv_result res = drv_run(args, picks, circle_mode);
    std::vector<oc_circle> all = oc_all_circles(rc->e, same);
    st->configs++;
    st->cands += (int)res.cands.size();
    st->circles += (int)all.size();
    double prev_key = -1;
    std::vector<oc_circle> got;
    for (const circ3_sol &s : res.cands) {
        oc_circle c;
        rp_to2(&pl, &s.arc.c, &c.x, &c.y);
        c.r = s.arc.r;
        got.push_back(c);
        double tol = 1e-9 * std::fmax(1.0, c.r);
        /* in the elements' plane, about its normal */
        vec3 d;
        v3_sub(&d, &pl.o, &s.arc.c);
        EXPECT_NEAR(v3_dot(&d, &pl.n), 0, tol);
        EXPECT_NEAR(std::fabs(v3_dot(&s.arc.n, &pl.n)), 1, 1e-12);
        for (int i = 0; i < 3; i++)
            EXPECT_LE(oc_residual(&rc->e[i], &c), tol) << "element " << i << " r " << c.r;
        EXPECT_GE(s.key, prev_key - 4e-7);   /* ascending within 1e-8 of the size */
        prev_key = s.key;
        if (!circle_mode) {
            /* the arc starts on element 0, passes element 1, ends on element 2 */
            vec3 st3;
            v3_add_scaled(&st3, &s.arc.c, &s.arc.s, s.arc.r);
            double sx, sy;
            rp_to2(&pl, &st3, &sx, &sy);
            oc_circle startp = {sx, sy, 0};
            EXPECT_LE(oc_residual(&rc->e[0], &startp), 1e-7 * std::fmax(1.0, c.r))
                << "the arc does not start on its first element";
            double mx, my;
            rc_contact(&mx, &my, &rc->e[1], &c);
            vec3 mid = rp_to3(&pl, mx, my);
            EXPECT_LE(arc_angle_at(&s.arc, &mid, -1e-7), s.arc.sweep + 1e-7)
                << "the arc does not pass its second element";
            vec3 e0, ec, t;
            v3_cross(&t, &s.arc.n, &s.arc.s);
            v3_lincomb(&e0, &s.arc.s, s.arc.r * std::cos(s.arc.sweep), &t,
                       s.arc.r * std::sin(s.arc.sweep));
            v3_add(&ec, &s.arc.c, &e0);
            double ex, ey;
            rp_to2(&pl, &ec, &ex, &ey);
            oc_circle endp = {ex, ey, 0};   /* a point circle on the last element */
            EXPECT_LE(oc_residual(&rc->e[2], &endp), 1e-7 * std::fmax(1.0, c.r))
                << "the arc does not end on its third element";
            EXPECT_GT(s.arc.sweep, 0);
            EXPECT_LE(s.arc.sweep, 2 * M_PI + 1e-12);
        }
    }
    std::vector<oc_circle> missing;
    for (const oc_circle &o : all) {
        bool found = false;
        for (const oc_circle &c : got)
            if (std::hypot(o.x - c.x, o.y - c.y) + std::fabs(o.r - c.r) <
                same * std::fmax(1.0, o.r))
                found = true;
        if (!found)
            missing.push_back(o);
    }
    if (!missing.empty())
        st->short_configs++;
    st->missing += (int)missing.size();
    return missing;
}

/* Generic configurations of each code, in the XY plane and in tilted planes,
** as circles and as arcs: every candidate meets its three elements to 1e-9
** (relative to the radius above 1), keys ascend, arcs end on their third
** element, and no circle that exists is missing from the list. */
TEST(Circ3Random, GenericConfigurations)
{
    std::mt19937_64 g(12345);
    for (double rm : {5.0, 15.0}) {
        RAD_MAX = rm;
        for (int code : {12, 21, 30, 111, 120, 210}) {
            SCOPED_TRACE(code);
            rnd_stats st;
            for (int k = 0; k < 400; k++) {
                rnd_case rc;
                rc_make(g, code, &rc);
                std::vector<oc_circle> miss = rc_run(g, &rc, k & 1, k % 3 == 0 ? 0 : 1, &st);
                EXPECT_TRUE(miss.empty()) << miss.size() << " missing, first r " << miss[0].r;
            }
            EXPECT_EQ(st.cands, st.circles);
            EXPECT_GT(st.cands, st.configs);
        }
    }
    RAD_MAX = 5;
}

/* Degenerate configurations: one relation made exact. */
enum { DG_TOUCH_LINE, DG_PT_ON_LINE, DG_PT_ON_CIRC, DG_CIRC_OUT, DG_CIRC_IN, DG_PARALLEL,
       DG_CENTRE_ON_LINE, DG_COUNT };
static const char *dg_name[] = {"circle touches line", "point on line", "point on circle",
                                "circles touch outside", "circles touch inside",
                                "parallel lines", "centre on line"};

static bool rc_degenerate(std::mt19937_64 &g, int code, int dg, rnd_case *rc)
{
    rc_make(g, code, rc);
    std::uniform_real_distribution<double> u(-6, 6), ang(0, 2 * M_PI);
    int il = -1, ip = -1, ic = -1, ic2 = -1, il2 = -1;
    for (int i = 0; i < 3; i++) {
        int k = rc->e[i].kind;
        if (k == 2) (il < 0 ? il : il2) = i;
        if (k == 1) ip = i;
        if (k == 7) (ic < 0 ? ic : ic2) = i;
    }
    auto on_line = [&](oc_elem &l, double t, double off, double *x, double *y) {
        *x = l.x + t * l.dx - off * l.dy;
        *y = l.y + t * l.dy + off * l.dx;
    };
    switch (dg) {
    case DG_TOUCH_LINE:
        if (il < 0 || ic < 0) return false;
        on_line(rc->e[il], u(g), (g() & 1 ? 1 : -1) * rc->e[ic].r, &rc->e[ic].x, &rc->e[ic].y);
        return true;
    case DG_PT_ON_LINE:
        if (il < 0 || ip < 0) return false;
        on_line(rc->e[il], u(g), 0, &rc->e[ip].x, &rc->e[ip].y);
        return true;
    case DG_PT_ON_CIRC: {
        if (ip < 0 || ic < 0) return false;
        double a = ang(g);
        rc->e[ip].x = rc->e[ic].x + rc->e[ic].r * std::cos(a);
        rc->e[ip].y = rc->e[ic].y + rc->e[ic].r * std::sin(a);
        return true;
    }
    case DG_CIRC_OUT:
    case DG_CIRC_IN: {
        if (ic2 < 0) return false;
        double a = ang(g), d = dg == DG_CIRC_OUT ? rc->e[ic].r + rc->e[ic2].r
                                                 : std::fabs(rc->e[ic].r - rc->e[ic2].r);
        if (d < 0.1) return false;
        rc->e[ic2].x = rc->e[ic].x + d * std::cos(a);
        rc->e[ic2].y = rc->e[ic].y + d * std::sin(a);
        return true;
    }
    case DG_PARALLEL:
        if (il2 < 0) return false;
        rc->e[il2].dx = rc->e[il].dx * (g() & 1 ? 1 : -1);
        rc->e[il2].dy = rc->e[il].dy * (rc->e[il2].dx == rc->e[il].dx ? 1 : -1);
        return true;
    case DG_CENTRE_ON_LINE:
        if (il < 0 || ic < 0) return false;
        on_line(rc->e[il], u(g), 0, &rc->e[ic].x, &rc->e[ic].y);
        return true;
    }
    return false;
}

/* One relation made exact. Every candidate still meets its elements, and
** nothing is missing except:
**  - code 111 with the point on the arc's circle: its two circles are built
**    directly, but where the arc's radius through the point is nearly
**    perpendicular to the line one of them is too large to offer;
**  - code 210 with the circles touching: circles through the touch point
**    more than a hundred times the configuration's size, which come from a
**    denominator near zero (the centres' line nearly normal to the line).
*/
TEST(Circ3Random, DegenerateConfigurations)
{
    std::mt19937_64 g(777);
    for (int code : {12, 21, 30, 111, 120, 210}) {
        for (int dg = 0; dg < DG_COUNT; dg++) {
            SCOPED_TRACE(std::to_string(code) + " " + dg_name[dg]);
            bool short_ok = code == 111 && dg == DG_PT_ON_CIRC;
            rnd_stats st;
            int far = 0;
            for (int k = 0; k < 150; k++) {
                rnd_case rc;
                if (!rc_degenerate(g, code, dg, &rc))
                    break;
                std::vector<oc_circle> miss = rc_run(g, &rc, k & 1, 1, &st, 1e-5);
                if (code == 210 && (dg == DG_CIRC_OUT || dg == DG_CIRC_IN)) {
                    size_t n = miss.size();
                    std::erase_if(miss, [](const oc_circle &m) { return m.r > 100 * 4 * RAD_MAX; });
                    far += (int)(n - miss.size());
                }
                if (!short_ok && !miss.empty()) {
                    std::string els;
                    for (const oc_elem &e : rc.e)
                        els += " {" + std::to_string(e.kind) + " " + std::to_string(e.x) + " " +
                               std::to_string(e.y) + " " + std::to_string(e.dx) + " " +
                               std::to_string(e.dy) + " " + std::to_string(e.r) + "}";
                    ADD_FAILURE() << miss.size() << " missing, first (" << miss[0].x << ", "
                                  << miss[0].y << ") r " << miss[0].r << "; elements" << els;
                }
            }
            if (!short_ok) {
                EXPECT_GE(st.cands + far, st.circles);
            }
            EXPECT_LE(far, 2);
        }
    }
}
