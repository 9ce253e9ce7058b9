/* The three-element circles do not depend on the size of the part: random
** configurations and configurations built on every relation the solvers
** branch on (exact, and 1e-7, 1e-5, 1e-3 of the size away from it) give the
** same circles at sizes 1, 1e-3 and 1e3 and in a tilted plane, each meeting
** its elements to 1e-9 of the configuration's size, none of radius zero,
** and every circle the exhaustive reference finds (circ3_oracle.h) except
** the families listed with the relation tables below. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "circ3_drv.h"
#include "circ3_oracle.h"
#include "doubles.h"

namespace {

struct frame3 {
    vec3 o, u, v, n;
};

vec3 f_to3(const frame3 *f, double s, double x, double y)
{
    return {f->o.x + s * (x * f->u.x + y * f->v.x), f->o.y + s * (x * f->u.y + y * f->v.y),
            f->o.z + s * (x * f->u.z + y * f->v.z)};
}

void f_to2(const frame3 *f, double s, const vec3 *q, double *x, double *y)
{
    vec3 d;
    v3_sub(&d, &f->o, q);
    *x = v3_dot(&d, &f->u) / s;
    *y = v3_dot(&d, &f->v) / s;
}

/* The XY plane, or a plane tilted 50 degrees, far from the origin. */
frame3 make_frame(int tilted, double s)
{
    if (!tilted)
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    frame3 f;
    double a = 0.7, b = 50 * M_PI / 180;
    f.n = {std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
    vec3 t = {0.3, 0.9, 0.2};
    v3_cross(&f.u, &f.n, &t);
    v3_unit(&f.u);
    v3_cross(&f.v, &f.n, &f.u);
    f.o = {37 * s, -21 * s, 13 * s};
    return f;
}

/* The size of a configuration as the tests measure it: the spread of its
** points and centres, their feet on the lines and the lines' crossings, or
** its largest diameter; the largest coordinate when those coincide. */
double conf_size(const oc_elem e[3], double *cx = nullptr, double *cy = nullptr)
{
    std::vector<std::pair<double, double>> a;
    double rmax = 0, coord = 1;
    for (int i = 0; i < 3; i++) {
        coord = std::max({coord, std::fabs(e[i].x), std::fabs(e[i].y)});
        if (e[i].kind != 2) {
            a.push_back({e[i].x, e[i].y});
            rmax = std::max(rmax, e[i].r);
        }
    }
    size_t own = a.size();
    for (int i = 0; i < 3; i++) {
        const oc_elem &l = e[i];
        if (l.kind != 2)
            continue;
        for (size_t j = 0; j < own; j++) {
            double t = (a[j].first - l.x) * l.dx + (a[j].second - l.y) * l.dy;
            a.push_back({l.x + t * l.dx, l.y + t * l.dy});
        }
        for (int k = i + 1; k < 3; k++) {
            const oc_elem &m = e[k];
            double det = l.dx * m.dy - l.dy * m.dx;
            if (m.kind != 2 || std::fabs(det) < std::sin(0.1 * M_PI / 180))
                continue;
            double t = ((m.x - l.x) * m.dy - (m.y - l.y) * m.dx) / det;
            a.push_back({l.x + t * l.dx, l.y + t * l.dy});
        }
    }
    double spread = 0, sx = 0, sy = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sx += a[i].first / a.size();
        sy += a[i].second / a.size();
        for (size_t j = i + 1; j < a.size(); j++)
            spread = std::max(spread, std::hypot(a[i].first - a[j].first,
                                                 a[i].second - a[j].second));
    }
    if (cx) {
        *cx = sx;
        *cy = sy;
    }
    double size = std::max(spread, 2 * rmax);
    return size > 1e-9 * coord ? size : coord;
}

/* The reference's circles, found about the configuration's centre and at
** its size: far from the origin or small, its closed forms lose digits. */
std::vector<oc_circle> ref_circles(const oc_elem e[3])
{
    double cx, cy, E = conf_size(e, &cx, &cy);
    oc_elem t[3];
    for (int i = 0; i < 3; i++) {
        t[i] = e[i];
        if (t[i].kind == 2) {
            double u = (cx - t[i].x) * t[i].dx + (cy - t[i].y) * t[i].dy;
            t[i].x += u * t[i].dx;
            t[i].y += u * t[i].dy;
        }
        t[i].x = (t[i].x - cx) / E;
        t[i].y = (t[i].y - cy) / E;
        t[i].r /= E;
    }
    std::vector<oc_circle> out;
    for (const oc_circle &c : oc_all_circles(t, 1e-7))
        if (c.r > 1e-6 && c.r < 1e6)   /* radius zero, or lines parallel to rounding */
            out.push_back({cx + c.x * E, cy + c.y * E, c.r * E});
    return out;
}

struct run_out {
    std::vector<oc_circle> got;   /* in the configuration's own units */
    int                    rc;
};

/* Solves the configuration at size s in the plane. */
run_out run_at(const oc_elem e[3], double s, int tilted, uint64_t seed)
{
    std::mt19937_64 g(seed);
    frame3 f = make_frame(tilted, s);
    circ3_arg args[3];
    for (int i = 0; i < 3; i++) {
        const oc_elem &m = e[i];
        if (m.kind == 1) {
            vec3 q = f_to3(&f, s, m.x, m.y);
            args[i] = drv_pt(q.x, q.y, q.z);
        } else if (m.kind == 2) {
            double t0 = std::uniform_real_distribution<double>(-3, 3)(g);
            double len = std::uniform_real_distribution<double>(2, 8)(g) * (g() & 1 ? 1 : -1);
            vec3 a = f_to3(&f, s, m.x + t0 * m.dx, m.y + t0 * m.dy);
            vec3 b = f_to3(&f, s, m.x + (t0 + len) * m.dx, m.y + (t0 + len) * m.dy);
            args[i] = drv_line3(&a, &b);
        } else {
            vec3 c = f_to3(&f, s, m.x, m.y), n = f.n;
            if (g() & 1)
                v3_scale(&n, -1);
            args[i] = drv_arc3(&c, &n, m.r * s);
        }
    }
    dbl_reset_all();
    drv_result res = drv_run(args, nullptr, 1);
    run_out out;
    out.rc = res.rc;
    for (const circ3_sol &c : res.cands) {
        oc_circle o;
        f_to2(&f, s, &c.arc.c, &o.x, &o.y);
        o.r = c.arc.r / s;
        out.got.push_back(o);
    }
    return out;
}

/* Within tol, or within what doubles resolve at coordinates of size coord. */
bool same_circle(const oc_circle &a, const oc_circle &b, double tol, double coord = 0)
{
    return std::hypot(a.x - b.x, a.y - b.y) + std::fabs(a.r - b.r) < tol + 1e-11 * coord;
}

struct tally {
    int configs = 0, circles = 0, offered = 0, missing = 0, short_configs = 0;
};

std::string describe(const oc_elem e[3])
{
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "{%d,%.17g,%.17g,%.17g,%.17g,%.17g} {%d,%.17g,%.17g,%.17g,%.17g,%.17g} "
                  "{%d,%.17g,%.17g,%.17g,%.17g,%.17g}",
                  e[0].kind, e[0].x, e[0].y, e[0].dx, e[0].dy, e[0].r, e[1].kind, e[1].x,
                  e[1].y, e[1].dx, e[1].dy, e[1].r, e[2].kind, e[2].x, e[2].y, e[2].dx,
                  e[2].dy, e[2].r);
    return buf;
}

/* Every size and plane: the candidates meet their elements, none has
** radius zero, all runs give the circles of the first; returns the circles
** of the reference missing from the first run. */
std::vector<oc_circle> check_config(const oc_elem e[3], uint64_t seed, tally *t)
{
    SCOPED_TRACE(describe(e) + " seed " + std::to_string(seed));
    double S = conf_size(e);
    std::vector<oc_circle> ref = ref_circles(e);
    double coord = 1;   /* what doubles resolve at the configuration's place */
    for (int i = 0; i < 3; i++)
        coord = std::max({coord, std::fabs(e[i].x), std::fabs(e[i].y), e[i].r});
    run_out first;
    static const double sizes[] = {1, 1e-3, 1e3};
    for (int tilted = 0; tilted < 2; tilted++) {
        for (double s : sizes) {
            SCOPED_TRACE("size " + std::to_string(s) + (tilted ? " tilted" : ""));
            run_out r = run_at(e, s, tilted, seed);
            for (const oc_circle &c : r.got) {
                EXPECT_GT(c.r, 1e-8 * S) << "a circle of radius zero";
                /* the elements met to 1e-9 of the size, or of the radius above it */
                for (int i = 0; i < 3; i++)
                    EXPECT_LE(oc_residual(&e[i], &c), 1e-9 * std::max(S, c.r) + 1e-14 * coord)
                        << "element " << i << " circle (" << c.x << ", " << c.y << ") r " << c.r;
            }
            if (tilted == 0 && s == 1) {
                first = r;
                continue;
            }
            bool same = r.got.size() == first.got.size();
            for (const oc_circle &c : r.got) {
                bool found = false;
                for (const oc_circle &d : first.got)
                    found |= same_circle(c, d, 1e-7 * std::max(S, c.r), coord);
                same &= found;
            }
            std::string lists;
            for (const oc_circle &c : first.got)
                lists += " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") r " +
                         std::to_string(c.r);
            lists += " | here:";
            for (const oc_circle &c : r.got)
                lists += " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") r " +
                         std::to_string(c.r);
            EXPECT_TRUE(same) << first.got.size() << " circles at size 1, " << r.got.size()
                              << " here; at size 1:" << lists;
        }
    }
    std::vector<oc_circle> missing;
    for (const oc_circle &o : ref) {
        bool found = false;
        for (const oc_circle &c : first.got)
            found |= same_circle(o, c, 1e-6 * std::max(S, o.r), coord);
        if (!found)
            missing.push_back(o);
    }
    t->configs++;
    t->circles += (int)ref.size();
    t->offered += (int)first.got.size();
    t->missing += (int)missing.size();
    t->short_configs += !missing.empty();
    return missing;
}

/* ---- configurations ---- */

struct conf {
    oc_elem e[3];
};

oc_elem el_pt(double x, double y) { return {1, x, y, 0, 0, 0}; }
oc_elem el_line(double x, double y, double ang) { return {2, x, y, std::cos(ang), std::sin(ang), 0}; }
oc_elem el_circ(double x, double y, double r) { return {7, x, y, 0, 0, r}; }

/* Generic elements of the code, in pick order by kind (points, lines,
** arcs), then shuffled. */
conf random_conf(std::mt19937_64 &g, int code)
{
    std::uniform_real_distribution<double> co(-10, 10), rad(0.5, 6), ang(0, M_PI);
    conf c;
    int n = 0;
    for (int i = 0; i < code % 10; i++)
        c.e[n++] = el_pt(co(g), co(g));
    for (int i = 0; i < code / 10 % 10; i++)
        c.e[n++] = el_line(co(g), co(g), ang(g));
    for (int i = 0; i < code / 100; i++)
        c.e[n++] = el_circ(co(g), co(g), rad(g));
    return c;
}

/* Indices of the elements of a kind. */
int nth(const conf &c, int kind, int k)
{
    for (int i = 0; i < 3; i++)
        if (c.e[i].kind == kind && k-- == 0)
            return i;
    return -1;
}

/* Signed distance of (x, y) from line l. */
double line_sd(const oc_elem &l, double x, double y)
{
    return (x - l.x) * -l.dy + (y - l.y) * l.dx;
}

/* Moves (x, y) along the normal of l so that its signed distance is d. */
void to_line_dist(const oc_elem &l, double *x, double *y, double d)
{
    double m = d - line_sd(l, *x, *y);
    *x += m * -l.dy;
    *y += m * l.dx;
}

enum rel {
    R_TOUCH_LINE,      /* a circle touches a line */
    R_CENTRE_ON_LINE,  /* a circle's centre on a line (crossing through it) */
    R_PT_ON_LINE,
    R_PT_ON_CIRC,
    R_PT_AT_CROSS,     /* a point where the two lines cross */
    R_PT_AT_CL,        /* a point where the circle crosses the line */
    R_CIRC_OUT,        /* circles touching from outside */
    R_CIRC_IN,         /* circles touching from inside */
    R_CONCENTRIC,
    R_PARALLEL,
    R_BOTH_TOUCH,      /* both circles touch the line */
    R_TOUCH_ON_LINE,   /* circles touching each other on the line */
    R_COUNT
};
const char *rel_name[] = {"circle touches line", "centre on line",   "point on line",
                          "point on circle",     "point at crossing", "point at circle-line",
                          "circles touch outside", "circles touch inside", "concentric",
                          "parallel lines",      "both circles touch line",
                          "circles touch on line"};

/* Builds relation r on a random configuration of the code, the relation
** missed by off (relative to 10, the configurations' scale); false when
** the code has no such relation. */
bool make_rel(std::mt19937_64 &g, int code, int r, double off, conf *c)
{
    std::uniform_real_distribution<double> u(-5, 5), ang(0, 2 * M_PI);
    *c = random_conf(g, code);
    double dd = 10 * off * (g() & 1 ? 1 : -1);
    int il = nth(*c, 2, 0), il2 = nth(*c, 2, 1), ip = nth(*c, 1, 0), ic = nth(*c, 7, 0),
        ic2 = nth(*c, 7, 1);
    oc_elem *L = il >= 0 ? &c->e[il] : nullptr, *L2 = il2 >= 0 ? &c->e[il2] : nullptr;
    oc_elem *P = ip >= 0 ? &c->e[ip] : nullptr, *C = ic >= 0 ? &c->e[ic] : nullptr;
    oc_elem *C2 = ic2 >= 0 ? &c->e[ic2] : nullptr;
    auto on_circle = [&](const oc_elem *k, double d, double *x, double *y) {
        double a = ang(g);
        *x = k->x + d * std::cos(a);
        *y = k->y + d * std::sin(a);
    };
    switch (r) {
    case R_TOUCH_LINE:
        if (!L || !C)
            return false;
        to_line_dist(*L, &C->x, &C->y, (g() & 1 ? 1 : -1) * (C->r + dd));
        return true;
    case R_CENTRE_ON_LINE:
        if (!L || !C)
            return false;
        to_line_dist(*L, &C->x, &C->y, dd);
        return true;
    case R_PT_ON_LINE:
        if (!L || !P)
            return false;
        to_line_dist(*L, &P->x, &P->y, dd);
        return true;
    case R_PT_ON_CIRC:
        if (!P || !C)
            return false;
        on_circle(C, C->r + dd, &P->x, &P->y);
        return true;
    case R_PT_AT_CROSS: {
        if (!P || !L2)
            return false;
        double det = L->dx * L2->dy - L->dy * L2->dx;
        double t = ((L2->x - L->x) * L2->dy - (L2->y - L->y) * L2->dx) / det;
        double a = ang(g);
        P->x = L->x + t * L->dx + dd * std::cos(a);
        P->y = L->y + t * L->dy + dd * std::sin(a);
        return true;
    }
    case R_PT_AT_CL: {
        if (!P || !L || !C)
            return false;
        to_line_dist(*L, &C->x, &C->y, 0.5 * C->r);   /* the circle crosses the line */
        double h = std::sqrt(C->r * C->r - 0.25 * C->r * C->r), s = g() & 1 ? 1 : -1;
        double fx = C->x, fy = C->y;
        to_line_dist(*L, &fx, &fy, 0);
        double a = ang(g);
        P->x = fx + s * h * L->dx + dd * std::cos(a);
        P->y = fy + s * h * L->dy + dd * std::sin(a);
        return true;
    }
    case R_CIRC_OUT:
    case R_CIRC_IN:
    case R_CONCENTRIC: {
        if (!C2)
            return false;
        if (r == R_CIRC_IN && std::fabs(C->r - C2->r) < 0.5)
            C2->r = C->r + 1 + std::fabs(u(g)) * 0.5;
        double d = r == R_CIRC_OUT ? C->r + C2->r : r == R_CIRC_IN ? std::fabs(C->r - C2->r) : 0;
        on_circle(C, d + std::fabs(dd), &C2->x, &C2->y);
        return true;
    }
    case R_PARALLEL: {
        if (!L2)
            return false;
        double a = std::atan2(L->dy, L->dx) + (g() & 1 ? 0 : M_PI) + off * (g() & 1 ? 1 : -1);
        L2->dx = std::cos(a);
        L2->dy = std::sin(a);
        return true;
    }
    case R_BOTH_TOUCH: {
        if (!L || !C2)
            return false;
        double side = g() & 1 ? 1 : -1, side2 = g() % 4 == 0 ? -side : side;
        to_line_dist(*L, &C->x, &C->y, side * C->r);
        to_line_dist(*L, &C2->x, &C2->y, side2 * (C2->r + dd));
        return true;
    }
    case R_TOUCH_ON_LINE: {
        if (!L || !C2)
            return false;
        double side = g() & 1 ? 1 : -1;
        to_line_dist(*L, &C->x, &C->y, side * C->r);
        C2->x = C->x;
        C2->y = C->y;
        to_line_dist(*L, &C2->x, &C2->y, -side * (C2->r + dd));
        return true;
    }
    }
    return false;
}

}  // namespace

/* Random configurations of each code. */
TEST(Circ3Scale, RandomConfigurations)
{
    std::mt19937_64 g(2024);
    for (int code : {12, 21, 30, 111, 120, 210}) {
        SCOPED_TRACE(code);
        tally t;
        for (int k = 0; k < 150; k++) {
            conf c = random_conf(g, code);
            std::vector<oc_circle> miss = check_config(c.e, g(), &t);
            EXPECT_TRUE(miss.empty()) << describe(c.e) << ": " << miss.size()
                                      << " missing, first (" << miss[0].x << ", " << miss[0].y
                                      << ") r " << miss[0].r;
        }
        EXPECT_GE(t.offered, t.circles);
    }
}

/* Where the families offer fewer circles than exist:
**  - lines within VIEWTOL of parallel are taken as parallel: circles that
**    need their crossing far away are not offered;
**  - circles of more than 20 times the size next to a tangency: there the
**    far pair of circles is ill-conditioned and may come as one;
**  - code 210 with the circles touching each other where one crosses the
**    line, with both circles touching the line and overlapping, and with
**    one touching the line where the other crosses it and overlaps it: the
**    circles through or next to the point of touching that lie inside one
**    of the circles (the families of those flag values);
**  - code 111 with the point within 1e-5 of where the arc's circle crosses
**    the line: of the two small circles in the point's corner one may be
**    missing. */
bool rel_gap(int code, int r, double off, const oc_circle &m, double S)
{
    if (r == R_PARALLEL && off > 0)
        return true;
    if (m.r > 20 * S)
        return true;
    return code == 111 && r == R_PT_AT_CL && off > 0 && off < 1e-4;
}

/* Each relation the solvers branch on, exact and missed by 1e-7, 1e-5 and
** 1e-3 of the size: every circle is found except the families of rel_gap,
** which are counted. */
TEST(Circ3Scale, Relations)
{
    std::mt19937_64 g(4242);
    static const double offs[] = {0, 1e-7, 1e-5, 1e-3};
    for (int code : {12, 21, 30, 111, 120, 210}) {
        for (int r = 0; r < R_COUNT; r++) {
            for (double off : offs) {
                char offs_txt[32];
                std::snprintf(offs_txt, sizeof offs_txt, "%g", off);
                std::string name = std::to_string(code) + " " + rel_name[r] + " off " + offs_txt;
                SCOPED_TRACE(name);
                tally t;
                int gaps = 0;
                for (int k = 0; k < 8; k++) {
                    conf c;
                    if (!make_rel(g, code, r, off, &c))
                        break;
                    std::vector<oc_circle> miss = check_config(c.e, g(), &t);
                    for (const oc_circle &m : miss) {
                        if (rel_gap(code, r, off, m, conf_size(c.e)))
                            gaps++;
                        else
                            ADD_FAILURE() << describe(c.e) << ": missing (" << m.x << ", "
                                          << m.y << ") r " << m.r;
                    }
                }
                if (gaps)
                    std::printf("%s: %d configurations, %d circles, %d left out by design\n",
                                name.c_str(), t.configs, t.circles, gaps);
            }
        }
    }
}

/* The examples of the fault reports, through the stand-in command in the XY
** plane: the circles offered (any order), each to 1e-9 of the size. */
TEST(Circ3Scale, Examples)
{
    struct wc {
        double x, y, r;
    };
    struct {
        int               n;
        oc_elem           e[3];
        double            tol;    /* of the wanted circles */
        std::vector<wc> want;   /* all the circles offered */
    } cases[] = {
        /* code 21 at two sizes */
        {1, {el_pt(0.002, 0.004), el_line(0, 0, 0), el_line(0, 0, M_PI / 2)}, 1e-12,
         {{0.01, 0.01, 0.01}, {0.002, 0.002, 0.002}}},
        {2, {el_pt(1, 2), el_line(0, 0, 0), el_line(0, 0, M_PI / 2)}, 1e-9,
         {{5, 5, 5}, {1, 1, 1}}},
        /* code 210, nearly concentric circles over a line: four circles */
        {3, {el_line(0, 0, 0), el_circ(0, 10, 4), el_circ(0.01, 10, 4.002)}, -1, {}},
        /* code 210, both circles touching the line */
        {4, {el_line(0, 0, 0), el_circ(0, 1, 1), el_circ(5, 2, 2)}, 1e-3,
         {{5, 6.25, 6.25}, {0, 3.125, 3.125}, {2.0711, 1.0723, 1.0723},
          {-12.071, 36.428, 36.428}}},
        /* radius zero: the point on the lines' crossing (code 21), on the
        ** circle's crossing with the line (111), the circles touching on
        ** the line (210) */
        {5, {el_pt(0, 0), el_line(-1, 0, 0), el_line(-std::cos(0.7), -std::sin(0.7), 0.7)}, 0, {}},
        {6, {el_pt(std::sqrt(0.75), 0), el_line(0, 0, 0), el_circ(0, 0.5, 1)}, 0, {}},
        {7, {el_line(0, 0, 0), el_circ(0, 1, 1), el_circ(0, -2, 2)}, -1, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        double S = conf_size(k.e);
        run_out r = run_at(k.e, 1, 0, 7);
        for (const oc_circle &c : r.got) {
            EXPECT_GT(c.r, 1e-6 * S) << "radius zero";
            for (int i = 0; i < 3; i++)
                EXPECT_LE(oc_residual(&k.e[i], &c), 1e-9 * std::max(S, c.r)) << i;
        }
        if (k.tol > 0 || (k.tol == 0 && k.want.empty())) {
            ASSERT_EQ(r.got.size(), k.want.size());
            for (const wc &w : k.want) {
                bool found = false;
                for (const oc_circle &c : r.got)
                    found |= std::fabs(c.x - w.x) <= k.tol * std::max(1.0, w.r) &&
                             std::fabs(c.y - w.y) <= k.tol * std::max(1.0, w.r) &&
                             std::fabs(c.r - w.r) <= k.tol * std::max(1.0, w.r);
                EXPECT_TRUE(found) << "(" << w.x << ", " << w.y << ") r " << w.r;
            }
        }
        if (k.n == 3) {
            EXPECT_EQ(r.got.size(), 4u);
        }
        if (k.n == 7) {
            EXPECT_EQ(r.got.size(), ref_circles(k.e).size());
        }
    }

    /* code 120: the figure and the same scaled by 1/1000 give the same eight
    ** circles, among them the two the large figure used to miss */
    oc_elem big[3] = {el_line(0, 0, 0), el_line(3000, 0, M_PI / 2), el_circ(2000, -5000, 5300)};
    oc_elem small[3] = {el_line(0, 0, 0), el_line(3, 0, M_PI / 2), el_circ(2, -5, 5.3)};
    run_out rb = run_at(big, 1, 0, 7), rs = run_at(small, 1, 0, 7);
    ASSERT_EQ(rb.got.size(), 8u);
    ASSERT_EQ(rs.got.size(), 8u);
    for (const oc_circle &c : rb.got) {
        bool found = false;
        for (const oc_circle &d : rs.got)
            found |= same_circle(c, {d.x * 1000, d.y * 1000, d.r * 1000}, 1e-9 * std::max(1e4, c.r));
        EXPECT_TRUE(found) << "(" << c.x << ", " << c.y << ") r " << c.r;
    }
    for (const wc &w : {wc{3906.24, 906.24, 906.24}, wc{-244.22, 3244.22, 3244.22}}) {
        bool found = false;
        for (const oc_circle &c : rb.got)
            found |= std::fabs(c.x - w.x) < 0.01 && std::fabs(c.y - w.y) < 0.01 &&
                     std::fabs(c.r - w.r) < 0.01;
        EXPECT_TRUE(found) << "(" << w.x << ", " << w.y << ") r " << w.r;
    }
}

/* Code 210 with both circles touching the line and overlapping each other:
** besides the circles outside both, the circle through each touch point
** that touches the other circle (here (1.5, 0.5625) and (0, 0.5625), both
** of radius 0.5625). At every size and in tilted planes, against the
** reference. */
TEST(Circ3Scale, CirclesTouchingTheLineAndOverlapping)
{
    struct {
        int     n;
        oc_elem e[3];
        std::vector<oc_circle> want;
    } cases[] = {
        {1, {el_line(0, 0, 0), el_circ(0, 1, 1), el_circ(1.5, 1, 1)},
         {{1.5, 0.5625, 0.5625}, {0, 0.5625, 0.5625}, {0.75, 0.140625, 0.140625}}},
        {2, {el_line(-10, 0, 0), el_circ(0, 2, 2), el_circ(3, 3, 3)}, {}},
        {3, {el_line(0, 0, 0), el_circ(0, -1, 1), el_circ(1.5, -2, 2)}, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        tally t;
        std::vector<oc_circle> miss = check_config(k.e, 99, &t);
        EXPECT_TRUE(miss.empty()) << miss.size() << " missing, first (" << miss[0].x << ", "
                                  << miss[0].y << ") r " << miss[0].r;
        for (double s : {1e-3, 1.0, 1e3}) {
            run_out r = run_at(k.e, s, 0, 7);
            for (const oc_circle &w : k.want) {
                bool found = false;
                for (const oc_circle &c : r.got)
                    found |= same_circle(c, w, 1e-9);
                EXPECT_TRUE(found) << "size " << s << ": (" << w.x << ", " << w.y << ") r " << w.r;
            }
        }
    }
}
