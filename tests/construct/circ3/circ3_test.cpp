/*
** circ3_test.cpp -- circles through or tangent to three picked points,
** lines and arcs, run as the arc menu runs them on entities of the store:
** every candidate meets its elements, none is listed twice, the list is in
** key order; for arcs and points the list is every circle this test's own
** solution of the tangency systems finds; the refusals leave the store as
** it was; item 9 steps through the candidates with one in the drawing.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/stack.h"
#include "kernel/circ3.h"
#include "machining/circ3_pick.h"
#include "surfaces/cand.h"

namespace {

const double c3t_sizes[] = {1e-3, 1.0, 1e3};

/* An element of a configuration: a point, a line (x, y)-(x2, y2), or a
** circle of radius r (a point has radius 0). */
struct c3t_el {
    int    kind;
    double x, y, x2, y2, r;
};
c3t_el c3t_pt(double x, double y) { return {ENT_POINT, x, y, 0, 0, 0}; }
c3t_el c3t_ln(double x, double y, double x2, double y2) { return {ENT_LINE, x, y, x2, y2, 0}; }
c3t_el c3t_ci(double x, double y, double r) { return {ENT_ARC, x, y, 0, 0, r}; }

c3t_el c3t_scaled(c3t_el e, double s)
{
    e.x *= s;
    e.y *= s;
    e.x2 *= s;
    e.y2 *= s;
    e.r *= s;
    return e;
}

/* A point on the element where the user picks it. */
vec3 c3t_on(const c3t_el &e)
{
    if (e.kind == ENT_LINE)
        return {0.7 * e.x + 0.3 * e.x2, 0.7 * e.y + 0.3 * e.y2, 0};
    if (e.kind == ENT_ARC)
        return {e.x + e.r * 0.6, e.y + e.r * 0.8, 0};
    return {e.x, e.y, 0};
}

int32_t c3t_make(const c3t_el &e)
{
    vec3 a = {e.x, e.y, 0}, b = {e.x2, e.y2, 0};
    if (e.kind == ENT_POINT)
        return ent_new_point(&a);
    if (e.kind == ENT_LINE)
        return ent_new_line(&a, &b);
    arc_rec c{a, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, e.r};
    return ent_new_arc(&c);
}

/* How far a circle misses an element in the sense nearest to it. */
double c3t_miss(const c3t_el &e, double x, double y, double r)
{
    if (e.kind == ENT_LINE) {
        double dx = e.x2 - e.x, dy = e.y2 - e.y, l = std::hypot(dx, dy);
        return std::fabs(std::fabs((x - e.x) * dy - (y - e.y) * dx) / l - r);
    }
    double d = std::hypot(x - e.x, y - e.y);
    return std::fmin(std::fabs(d - (r + e.r)), std::fabs(d - std::fabs(r - e.r)));
}

/* ---- the oracle: each sense of tangency solved on its own ---- */

struct c3t_circle {
    double x, y, r;
};

/* F_i = |c - c_i|^2 - (r + s_i r_i)^2 by Newton steps while they help. */
void c3t_newton(const c3t_el e[3], const int s[3], double v[3])
{
    auto res = [&](const double *u, double f[3], double J[3][3]) {
        double w = 0;
        for (int i = 0; i < 3; i++) {
            double dx = u[0] - e[i].x, dy = u[1] - e[i].y, h = u[2] + s[i] * e[i].r;
            f[i] = dx * dx + dy * dy - h * h;
            J[i][0] = 2 * dx;
            J[i][1] = 2 * dy;
            J[i][2] = -2 * h;
            w = std::fmax(w, std::fabs(f[i]));
        }
        return w;
    };
    double f[3], J[3][3];
    double best = res(v, f, J);
    for (int it = 0; it < 20 && best > 0; it++) {
        /* Gaussian elimination with partial pivoting */
        double A[3][4];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++)
                A[i][j] = J[i][j];
            A[i][3] = f[i];
        }
        bool ok = true;
        for (int c = 0; c < 3 && ok; c++) {
            int p = c;
            for (int i = c + 1; i < 3; i++)
                if (std::fabs(A[i][c]) > std::fabs(A[p][c]))
                    p = i;
            if (A[p][c] == 0) {
                ok = false;
                break;
            }
            std::swap(A[p], A[c]);
            for (int i = 0; i < 3; i++)
                if (i != c) {
                    double m = A[i][c] / A[c][c];
                    for (int j = c; j < 4; j++)
                        A[i][j] -= m * A[c][j];
                }
        }
        if (!ok)
            return;
        double n[3];
        for (int i = 0; i < 3; i++)
            n[i] = v[i] - A[i][3] / A[i][i];
        double f2[3], J2[3][3];
        double w = res(n, f2, J2);
        if (!(w < best))
            return;
        best = w;
        std::memcpy(v, n, sizeof n);
        std::memcpy(f, f2, sizeof f);
        std::memcpy(J, J2, sizeof J);
    }
}

/* Every circle touching or passing through three circles and points: for
** each sense triple the two differences with the first equation are solved
** for the two unknowns of the best-conditioned pair in terms of the third,
** which the first equation then fixes. */
std::vector<c3t_circle> c3t_oracle(const c3t_el e[3], double size)
{
    std::vector<c3t_circle> out;
    for (int m = 0; m < 8; m++) {
        int s[3];
        bool skip = false;
        for (int i = 0; i < 3; i++) {
            s[i] = (m >> i) & 1 ? -1 : 1;
            skip |= e[i].r == 0 && s[i] < 0;
        }
        if (skip)
            continue;
        double A[2][3], b[2];
        double q0 = e[0].x * e[0].x + e[0].y * e[0].y - e[0].r * e[0].r;
        for (int k = 0; k < 2; k++) {
            const c3t_el &c = e[k + 1];
            A[k][0] = 2 * (c.x - e[0].x);
            A[k][1] = 2 * (c.y - e[0].y);
            A[k][2] = 2 * (s[k + 1] * c.r - s[0] * e[0].r);
            b[k] = c.x * c.x + c.y * c.y - c.r * c.r - q0;
        }
        const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        int best = 0;
        double bd = 0;
        for (int p = 0; p < 3; p++) {
            int i = pairs[p][0], j = pairs[p][1];
            double d = std::fabs(A[0][i] * A[1][j] - A[0][j] * A[1][i]);
            if (d > bd) {
                bd = d;
                best = p;
            }
        }
        if (bd < 1e-12 * size)
            continue;
        int i = pairs[best][0], j = pairs[best][1], f = pairs[best][2];
        double det = A[0][i] * A[1][j] - A[0][j] * A[1][i];
        /* u_i = a_i + b_i t, u_j = a_j + b_j t, u_f = t */
        double al[3], be[3];
        al[i] = (b[0] * A[1][j] - b[1] * A[0][j]) / det;
        be[i] = (-A[0][f] * A[1][j] + A[1][f] * A[0][j]) / det;
        al[j] = (A[0][i] * b[1] - A[1][i] * b[0]) / det;
        be[j] = (-A[0][i] * A[1][f] + A[1][i] * A[0][f]) / det;
        al[f] = 0;
        be[f] = 1;
        double px = al[0] - e[0].x, py = al[1] - e[0].y, pr = al[2] + s[0] * e[0].r;
        double qa = be[0] * be[0] + be[1] * be[1] - be[2] * be[2];
        double qb = 2 * (be[0] * px + be[1] * py - be[2] * pr);
        double qc = px * px + py * py - pr * pr;
        std::vector<double> ts;
        if (std::fabs(qa) < 1e-12 * (std::fabs(qb) + std::fabs(qc) / size)) {
            if (qb != 0)
                ts.push_back(-qc / qb);
        } else {
            double disc = qb * qb - 4 * qa * qc;
            if (disc < -1e-9 * qb * qb)
                continue;
            double sq = std::sqrt(std::fmax(disc, 0.0));
            ts.push_back((-qb + sq) / (2 * qa));
            ts.push_back((-qb - sq) / (2 * qa));
        }
        for (double t : ts) {
            double v[3] = {al[0] + be[0] * t, al[1] + be[1] * t, al[2] + be[2] * t};
            c3t_newton(e, s, v);
            if (!(v[2] > 1e-7 * size))
                continue;
            double worst = 0;
            for (int k = 0; k < 3; k++)
                worst = std::fmax(worst, c3t_miss(e[k], v[0], v[1], v[2]));
            if (worst > 1e-9 * size)
                continue;
            bool centred = false;
            for (int k = 0; k < 3; k++)
                centred |= e[k].r > 0 && std::hypot(v[0] - e[k].x, v[1] - e[k].y) < 1e-7 * size;
            bool known = false;
            for (const c3t_circle &c : out)
                known |= std::hypot(c.x - v[0], c.y - v[1]) + std::fabs(c.r - v[2]) < 1e-7 * size;
            if (!centred && !known)
                out.push_back({v[0], v[1], v[2]});
        }
    }
    return out;
}

/* ---- the command on entities ---- */

struct c3t_run {
    int                    rc;
    std::vector<circ3_sol> cands;
    uint32_t               arcs_made;   /* entities the run created */
};

class Circ3Cmd : public ::testing::Test {
protected:
    circ3_pick_pos rec{};
    void SetUp() override
    {
        db_clear();
        c3f_clear_log();
        circle_mode = 1;
        cand_count = cand_index = 0;
    }
    void TearDown() override
    {
        if (circ3_cands)
            lst_destroy(circ3_cands);
        circ3_cands = nullptr;
    }
    /* The three elements made, picked where c3t_on puts them, and the
    ** construction run as the arc menu runs it. */
    c3t_run run(const c3t_el el[3], bool keep_list = false)
    {
        uint32_t h[3];
        for (int i = 0; i < 3; i++)
            h[i] = (uint32_t)c3t_make(el[i]);
        zoom_fit_cmd();
        rec = circ3_pick_pos{};
        for (int i = 0; i < 3; i++)
            c3f_screen(rec.pos[i], c3t_on(el[i]));
        rec.count = 3;
        circ3_pick_pos_push(&rec);
        c3t_run r{};
        uint32_t before = db_rec_count();
        if (circ3_cands)
            lst_destroy(circ3_cands);
        circ3_cands = lst_create();
        cand_index = 0;
        r.rc = circ3_run(h);
        for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
             s = (circ3_sol *)lst_next(s, nullptr))
            r.cands.push_back(*s);
        r.arcs_made = db_rec_count() - before;
        circ3_pick_pos_pop();
        if (!keep_list) {
            lst_destroy(circ3_cands);
            circ3_cands = nullptr;
        }
        return r;
    }
};

/* Every candidate meets its elements (relative to the size, or to its
** radius when larger), none is listed twice, keys ascend, and the first
** one is in the drawing. */
void c3t_check_list(const c3t_el el[3], const c3t_run &r, double size)
{
    for (size_t i = 0; i < r.cands.size(); i++) {
        const arc_rec &a = r.cands[i].arc;
        for (int k = 0; k < 3; k++)
            EXPECT_LE(c3t_miss(el[k], a.c.x, a.c.y, a.r), 1e-9 * std::fmax(size, a.r))
                << i << " element " << k;
        EXPECT_NEAR(a.c.z, 0.0, 1e-12 * size);
        if (i > 0) {
            EXPECT_LE(r.cands[i - 1].key, r.cands[i].key + 1e-8 * size) << i;
        }
        for (size_t j = 0; j < i; j++)
            EXPECT_GT(std::hypot(a.c.x - r.cands[j].arc.c.x, a.c.y - r.cands[j].arc.c.y) +
                          std::fabs(a.r - r.cands[j].arc.r),
                      1e-8 * size)
                << i << " repeats " << j;
    }
    EXPECT_EQ(r.arcs_made, r.cands.empty() ? 0u : 1u);
    if (!r.cands.empty()) {
        arc_rec shown;
        ent_get(&shown, ent_offset(ent_last_handle(), 0, nullptr) + ENT_HDR, sizeof shown);
        EXPECT_EQ(std::memcmp(&shown, &r.cands[0].arc, sizeof shown), 0);
    }
}

/* The list and the oracle's circles are the same set: each circle of one
** lies within a millionth of the size (of its radius when larger) of a
** circle of the other. Closer circles are a double root split by
** rounding; a circle many sizes across is fixed by its elements only to
** a part of its radius. */
void c3t_check_oracle(const c3t_el el[3], const c3t_run &r, double size)
{
    std::vector<c3t_circle> want = c3t_oracle(el, size);
    auto apart = [](const circ3_sol &s, const c3t_circle &w) {
        return std::hypot(s.arc.c.x - w.x, s.arc.c.y - w.y) + std::fabs(s.arc.r - w.r);
    };
    for (const c3t_circle &w : want) {
        bool found = false;
        for (const circ3_sol &s : r.cands)
            found |= apart(s, w) < 1e-6 * std::fmax(size, w.r);
        EXPECT_TRUE(found) << "missed (" << w.x / size << ", " << w.y / size << ") r "
                           << w.r / size;
    }
    for (const circ3_sol &s : r.cands) {
        bool found = false;
        for (const c3t_circle &w : want)
            found |= apart(s, w) < 1e-6 * std::fmax(size, s.arc.r);
        EXPECT_TRUE(found) << "extra (" << s.arc.c.x / size << ", " << s.arc.c.y / size << ") r "
                           << s.arc.r / size;
    }
}

c3t_el c3t_random(std::mt19937 &g, int kind)
{
    std::uniform_real_distribution<double> u(-1, 1), rr(0.05, 0.7);
    if (kind == ENT_POINT)
        return c3t_pt(u(g), u(g));
    if (kind == ENT_LINE) {
        double x = u(g), y = u(g), a = M_PI * u(g);
        return c3t_ln(x, y, x + std::cos(a), y + std::sin(a));
    }
    return c3t_ci(u(g), u(g), rr(g));
}

}  // namespace

/* Random configurations of all ten combinations: every candidate meets its
** elements, appears once and in key order; for arcs and points the list is
** every circle the tangency systems allow, none missed and none extra. */
TEST_F(Circ3Cmd, RandomConfigurationsOfEveryCombination)
{
    struct c3t_combo {
        int kinds[3];
        int runs;
        bool oracle;
    };
    const c3t_combo combos[] = {
        {{ENT_ARC, ENT_ARC, ENT_ARC}, 30, true},       {{ENT_POINT, ENT_ARC, ENT_ARC}, 30, true},
        {{ENT_ARC, ENT_POINT, ENT_POINT}, 30, true},   {{ENT_POINT, ENT_POINT, ENT_LINE}, 12, false},
        {{ENT_LINE, ENT_POINT, ENT_LINE}, 12, false},  {{ENT_LINE, ENT_LINE, ENT_LINE}, 12, false},
        {{ENT_ARC, ENT_LINE, ENT_POINT}, 12, false},   {{ENT_LINE, ENT_ARC, ENT_LINE}, 12, false},
        {{ENT_ARC, ENT_LINE, ENT_ARC}, 12, false},     {{ENT_POINT, ENT_POINT, ENT_POINT}, 12, false},
    };
    for (double size : c3t_sizes) {
        std::mt19937 g(65);
        for (const c3t_combo &k : combos) {
            int with_circles = 0;
            for (int n = 0; n < k.runs; n++) {
                c3t_el el[3];
                for (int i = 0; i < 3; i++)
                    el[i] = c3t_scaled(c3t_random(g, k.kinds[i]), size);
                db_clear();
                c3f_clear_log();
                c3t_run r = run(el);
                SCOPED_TRACE(testing::Message() << "size " << size << " kinds " << k.kinds[0]
                                                << k.kinds[1] << k.kinds[2] << " case " << n);
                if (k.kinds[0] == ENT_POINT && k.kinds[2] == ENT_POINT) {
                    /* three points: the circle made at once, no list */
                    EXPECT_EQ(r.rc, 0);
                    EXPECT_TRUE(r.cands.empty());
                    ASSERT_EQ(r.arcs_made, 1u);
                    arc_rec a;
                    ent_get(&a, ent_offset(ent_last_handle(), 0, nullptr) + ENT_HDR, sizeof a);
                    for (const c3t_el &e : el)
                        EXPECT_LE(c3t_miss(e, a.c.x, a.c.y, a.r), 1e-9 * size);
                    with_circles++;
                    continue;
                }
                c3t_check_list(el, r, size);
                if (k.oracle) {
                    c3t_check_oracle(el, r, size);
                    EXPECT_EQ(r.rc, r.cands.empty() ? -1 : 0);
                }
                with_circles += !r.cands.empty();
            }
            EXPECT_GT(with_circles, k.runs / 4) << k.kinds[0] << k.kinds[1] << k.kinds[2];
        }
    }
}

/* The configurations the construction must tell apart. */
TEST_F(Circ3Cmd, SeparatedEnclosedCollinearConcentricTouching)
{
    struct c3t_case {
        const char *name;
        c3t_el      el[3];
        size_t      count;   /* candidates */
        int         error;   /* the one message shown, 0 none */
    };
    const c3t_case cases[] = {
        /* three equal circles apart: 8, among them the one touching all
        ** from outside and the one around all */
        {"separated", {c3t_ci(0, 0, 1), c3t_ci(4, 0, 1), c3t_ci(2, 3, 1)}, 8, 0},
        /* two apart, the third inside one of them: none */
        {"enclosed", {c3t_ci(0, 0, 2), c3t_ci(6, 0, 1), c3t_ci(0.5, 0, 0.5)}, 0, 710},
        /* centres on one line: symmetric pairs */
        {"collinear", {c3t_ci(0, 0, 1), c3t_ci(4, 0, 1.5), c3t_ci(9, 0, 1)}, 0, 0},
        /* a circle concentric with the smallest: two ring circles (radius
        ** (rS - rQ) / 2) and two around the inner one ((rQ + rS) / 2) */
        {"concentric", {c3t_ci(0, 0, 1), c3t_ci(0, 0, 3), c3t_ci(2.5, 1, 1)}, 4, 0},
        /* a point where two arcs touch: 714 alone, no circle */
        {"touching", {c3t_pt(2, 0), c3t_ci(0, 0, 2), c3t_ci(3, 0, 1)}, 0, 714},
        /* inner touch, the point at it */
        {"touching inside", {c3t_ci(0, 0, 3), c3t_pt(3, 0), c3t_ci(2, 0, 1)}, 0, 714},
    };
    for (double size : c3t_sizes)
        for (const c3t_case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " size " << size);
            c3t_el el[3];
            for (int i = 0; i < 3; i++)
                el[i] = c3t_scaled(c.el[i], size);
            db_clear();
            c3f_clear_log();
            c3t_run r = run(el);
            c3t_check_list(el, r, size);
            if (c.error != 714)   /* at the touch the systems have circles without end */
                c3t_check_oracle(el, r, size);
            if (c.error) {
                EXPECT_EQ(r.rc, c.error == 714 ? 0 : -1);   /* 714 is the solver's own */
                EXPECT_EQ(c3f_errors, std::vector<int>{c.error});
                EXPECT_TRUE(r.cands.empty());
                continue;
            }
            EXPECT_TRUE(c3f_errors.empty());
            if (c.count) {
                EXPECT_EQ(r.cands.size(), c.count);
            }
            if (std::string(c.name) == "separated") {
                /* both centred on the centres' circumcentre (2, 5/6), whose
                ** circumradius is 13/6 */
                bool outside = false, around = false;
                for (const circ3_sol &s : r.cands) {
                    double d = std::hypot(s.arc.c.x - 2 * size, s.arc.c.y - 5.0 / 6 * size);
                    outside |= d < 1e-9 * size && std::fabs(s.arc.r - 7.0 / 6 * size) < 1e-9 * size;
                    around |= d < 1e-9 * size && std::fabs(s.arc.r - 19.0 / 6 * size) < 1e-9 * size;
                }
                EXPECT_TRUE(outside && around);
            } else if (std::string(c.name) == "collinear") {
                for (const circ3_sol &s : r.cands) {
                    bool mirrored = false;
                    for (const circ3_sol &t : r.cands)
                        mirrored |= std::fabs(s.arc.c.x - t.arc.c.x) + std::fabs(s.arc.c.y + t.arc.c.y) +
                                        std::fabs(s.arc.r - t.arc.r) <
                                    1e-8 * size;
                    EXPECT_TRUE(mirrored);
                }
            } else if (std::string(c.name) == "concentric") {
                /* radii (rS - rQ) / 2 and (rQ + rS) / 2 */
                ASSERT_FALSE(r.cands.empty());
                for (const circ3_sol &s : r.cands)
                    EXPECT_TRUE(std::fabs(s.arc.r - size) < 1e-9 * size ||
                                std::fabs(s.arc.r - 2 * size) < 1e-9 * size)
                        << s.arc.r / size;
            }
        }
}

/* The refusals: by number, once, and the store byte for byte as before. */
TEST_F(Circ3Cmd, RefusalsLeaveTheStoreAsItWas)
{
    struct c3t_bad {
        const char *name;
        c3t_el      el[3];
        double      lift;   /* the third element's end (an arc: all of it) raised, per size */
        int         error;
    };
    const c3t_bad cases[] = {
        {"same line twice", {c3t_ln(0, 0, 2, 1), c3t_pt(0, 3), c3t_ln(0, 0, 2, 1)}, 0, 771},
        {"collinear points", {c3t_pt(0, 0), c3t_pt(1, 1), c3t_pt(3, 3)}, 0, 91},
        {"three parallel lines", {c3t_ln(0, 0, 3, 0), c3t_ln(0, 1, 3, 1), c3t_ln(0, 2, 3, 2)}, 0, 725},
        {"line and points on it", {c3t_ln(0, 0, 3, 0), c3t_pt(1, 0), c3t_pt(2, 0)}, 0, 91},
        {"line leaving the arcs' plane", {c3t_ci(0, 0, 1), c3t_ci(4, 0, 1), c3t_ln(0, 3, 4, 3)}, 3e-4, 706},
        {"no circle", {c3t_ci(0, 0, 2), c3t_ci(6, 0, 1), c3t_ci(0.5, 0, 0.5)}, 0, 710},
        /* one circle twice at two depths: the same once projected */
        {"same arc at another depth", {c3t_ci(0, 0, 1), c3t_ci(4, 0, 1), c3t_ci(0, 0, 1)}, 2, 710},
        {"a point at the arcs' touch", {c3t_ci(0, 0, 2), c3t_pt(2, 0), c3t_ci(3, 0, 1)}, 0, 714},
    };
    for (double size : c3t_sizes)
        for (const c3t_bad &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " size " << size);
            db_clear();
            c3f_clear_log();
            uint32_t h[3];
            for (int i = 0; i < 3; i++) {
                c3t_el e = c3t_scaled(c.el[i], size);
                if (i == 2 && c.lift > 0 && e.kind == ENT_LINE) {
                    vec3 a = {e.x, e.y, 0}, b = {e.x2, e.y2, c.lift * size};
                    h[i] = (uint32_t)ent_new_line(&a, &b);
                } else if (i == 2 && c.lift > 0) {
                    arc_rec lifted{{e.x, e.y, c.lift * size}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, e.r};
                    h[i] = (uint32_t)ent_new_arc(&lifted);
                } else {
                    h[i] = (uint32_t)c3t_make(e);
                }
            }
            std::vector<uint8_t> before = c3f_store();
            circ3_cands = lst_create();
            EXPECT_EQ(circ3_run(h), c.error == 714 ? 0 : -1);   /* 714 is the solver's own */
            EXPECT_EQ(lst_count(circ3_cands), 0u);
            lst_destroy(circ3_cands);
            circ3_cands = nullptr;
            EXPECT_EQ(c3f_errors, std::vector<int>{c.error});
            EXPECT_TRUE(c3f_store() == before);
        }
    /* just inside the plane: no refusal */
    for (double size : c3t_sizes) {
        db_clear();
        c3f_clear_log();
        c3t_el a = c3t_scaled(c3t_ci(0, 0, 1), size), b = c3t_scaled(c3t_ci(4, 0, 1), size);
        vec3 p = {0, 3 * size, 0}, q = {4 * size, 3 * size, 1e-5 * size};
        uint32_t h[3] = {(uint32_t)c3t_make(a), (uint32_t)c3t_make(b), (uint32_t)ent_new_line(&p, &q)};
        circ3_cands = lst_create();
        EXPECT_EQ(circ3_run(h), 0);
        EXPECT_GT(lst_count(circ3_cands), 0u);
        lst_destroy(circ3_cands);
        circ3_cands = nullptr;
        EXPECT_TRUE(c3f_errors.empty()) << size;
    }
}

/* Item 9: the next candidate replaces the shown one, after the last the
** first comes back, one is in the drawing at a time. */
TEST_F(Circ3Cmd, NextCandidateCyclesWithOneShown)
{
    for (double size : c3t_sizes) {
        db_clear();
        c3t_el el[3] = {c3t_ci(0, 0, 1), c3t_ci(4, 0, 1), c3t_ci(2, 3, 1)};
        for (c3t_el &e : el)
            e = c3t_scaled(e, size);
        c3t_run r = run(el, true);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(cand_count, (int32_t)r.cands.size());
        uint32_t arcs = db_rec_count();
        for (size_t step = 1; step <= r.cands.size() + 1; step++) {
            circ3_next();
            EXPECT_EQ(cand_index, (int32_t)(step % r.cands.size()));
            arc_rec shown;
            ent_get(&shown, ent_offset(ent_last_handle(), 0, nullptr) + ENT_HDR, sizeof shown);
            EXPECT_EQ(std::memcmp(&shown, &r.cands[step % r.cands.size()].arc, sizeof shown), 0)
                << step;
            /* one arc more than the elements: the candidate shown */
            uint32_t live = 0;
            for (uint32_t i = 0; i < dl_count(); i++) {
                const disp_rec *d = dl_rec(i);
                if (!(d->flags & DL_HEAD) || d->type == DL_FREED)
                    continue;
                uint8_t hdr[2];
                ent_get(hdr, d->off, 2);
                live += !(hdr[1] & ENT_DELETED);
            }
            EXPECT_EQ(live, 4u) << step;
        }
        (void)arcs;
    }
    /* an empty list: nothing happens */
    db_clear();
    circ3_cands = lst_create();
    std::vector<uint8_t> before = c3f_store();
    cand_count = 0;
    circ3_next();
    EXPECT_TRUE(c3f_store() == before);
}

/* Two picks are one element within a tolerance relative to the
** configuration: points, lines as undirected lines, arcs with their
** normals as undirected lines; never elements of two kinds. */
TEST(Circ3CmdSame, ElementsWithinToleranceAreOne)
{
    struct c3t_pair {
        circ3_arg a, b;
        int       same;
    };
    auto pt = [](double x, double y) {
        circ3_arg a{};
        a.kind = ENT_POINT;
        a.pt = {x, y, 0};
        return a;
    };
    auto ln = [](double x, double y, double x2, double y2) {
        circ3_arg a{};
        a.kind = ENT_LINE;
        a.ln[0] = {x, y, 0};
        a.ln[1] = {x2, y2, 0};
        return a;
    };
    auto ci = [](double x, double y, double r, double tilt) {
        circ3_arg a{};
        a.kind = ENT_ARC;
        a.arc = {{x, y, 0}, {std::sin(tilt), 0, std::cos(tilt)}, {0, 1, 0}, 2 * M_PI, r};
        return a;
    };
    const double deg = M_PI / 180;
    const c3t_pair pairs[] = {
        {pt(1, 2), pt(1, 2 + 2e-9), 1},
        {pt(1, 2), pt(1, 2 + 5e-8), 0},
        {ln(0, 0, 3, 1), ln(6, 2, -3, -1), 1},                          /* reversed, longer */
        {ln(0, 0, 3, 0), ln(0, 5e-8, 3, 5e-8), 0},                      /* parallel apart */
        {ln(0, 0, 3, 0), ln(0, 0, 3, 3 * std::tan(0.05 * deg)), 1},     /* within 0.1 degree */
        {ln(0, 0, 3, 0), ln(0, 0, 3, 3 * std::tan(0.2 * deg)), 0},
        {ci(1, 1, 2, 0), ci(1, 1, 2, M_PI), 1},                         /* normal reversed */
        {ci(1, 1, 2, 0), ci(1, 1, 2 + 5e-8, 0), 0},
        {ci(1, 1, 2, 0), ci(1, 1, 2, 0.2 * deg), 0},
        {pt(0, 0), ci(0, 0, 1e-9, 0), 0},
    };
    for (double size : c3t_sizes)
        for (size_t i = 0; i < std::size(pairs); i++) {
            circ3_arg a = pairs[i].a, b = pairs[i].b;
            for (circ3_arg *g : {&a, &b}) {
                if (g->kind == ENT_POINT)
                    v3_scale(&g->pt, size);
                if (g->kind == ENT_LINE) {
                    v3_scale(&g->ln[0], size);
                    v3_scale(&g->ln[1], size);
                }
                if (g->kind == ENT_ARC) {
                    v3_scale(&g->arc.c, size);
                    g->arc.r *= size;
                }
            }
            /* a third element gives the configuration its size */
            circ3_args[0] = a;
            circ3_args[1] = b;
            circ3_args[2] = pt(4 * size, 0);
            circ3_args[2].pt = {4 * size, 0, 0};
            EXPECT_EQ(circ3_same_arg(0, 1), pairs[i].same) << i << " size " << size;
            EXPECT_EQ(circ3_any_same(), pairs[i].same) << i << " size " << size;
        }
}

/* In arc mode each candidate runs from where it touches the first picked
** element, through where it touches the second, to where it touches the
** third. */
TEST_F(Circ3Cmd, ArcModeRunsFromFirstContactThroughSecondToThird)
{
    const c3t_el base[2][3] = {{c3t_ci(0, 0, 1), c3t_ci(4, 0, 1), c3t_ci(2, 3, 1)},
                               {c3t_pt(0, 0), c3t_ci(3, 1, 1), c3t_pt(1, 3)}};
    for (double size : c3t_sizes)
        for (const auto &conf : base) {
            c3t_el el[3];
            for (int i = 0; i < 3; i++)
                el[i] = c3t_scaled(conf[i], size);
            db_clear();
            circle_mode = 0;
            c3t_run r = run(el);
            circle_mode = 1;
            ASSERT_FALSE(r.cands.empty());
            for (const circ3_sol &s : r.cands) {
                const arc_rec &a = s.arc;
                double contact[3];   /* angles about +z from the x axis */
                for (int k = 0; k < 3; k++) {
                    double ux = el[k].x - a.c.x, uy = el[k].y - a.c.y, d = std::hypot(ux, uy);
                    /* on the far side only for a candidate inside the element */
                    double inside = std::fabs(d - (el[k].r - a.r));
                    double other = std::fmin(std::fabs(d - a.r - el[k].r), std::fabs(d - (a.r - el[k].r)));
                    double sg = inside < other ? -1 : 1;
                    contact[k] = std::atan2(sg * uy, sg * ux);
                }
                double dir = a.n.z > 0 ? 1 : -1;
                auto turn = [&](double from, double to) {   /* in the arc's sense, 0 to 2 pi */
                    double t = dir * (to - from);
                    return t - 2 * M_PI * std::floor(t / (2 * M_PI));
                };
                double start = std::atan2(a.s.y, a.s.x);
                EXPECT_LT(std::fabs(std::remainder(start - contact[0], 2 * M_PI)), 1e-9);
                EXPECT_NEAR(turn(start, contact[2]), a.sweep, 1e-9);
                EXPECT_LT(turn(start, contact[1]), a.sweep);
                EXPECT_GT(a.sweep, 0.0);
                EXPECT_LT(a.sweep, 2 * M_PI);
            }
        }
}

/* Three points turning by half a degree: the circle through them is made
** at every size (at the smallest its plane's normal is shorter than the
** vector library's zero before it is made unit). */
TEST_F(Circ3Cmd, ThreePointsMakeTheirCircleAtEverySize)
{
    for (double size : c3t_sizes) {
        c3t_el el[3] = {c3t_pt(0, 0), c3t_pt(1, 0.004), c3t_pt(2, 0)};
        for (c3t_el &e : el)
            e = c3t_scaled(e, size);
        db_clear();
        c3f_clear_log();
        c3t_run r = run(el);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(c3f_errors.empty());
        ASSERT_EQ(r.arcs_made, 1u) << size;
        arc_rec a;
        ent_get(&a, ent_offset(ent_last_handle(), 0, nullptr) + ENT_HDR, sizeof a);
        /* centre (1, y) with 1 + y^2 = (0.004 - y)^2 */
        double y = (0.004 * 0.004 - 1) / 0.008;
        EXPECT_NEAR(a.c.x, size, 1e-9 * size);
        EXPECT_NEAR(a.c.y, y * size, 1e-9 * std::fabs(y) * size);
        EXPECT_NEAR(a.r, std::hypot(1, y) * size, 1e-9 * std::fabs(y) * size);
    }
}
