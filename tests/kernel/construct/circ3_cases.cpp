/* The worked examples of each combination code the kernel solves, through
** the stand-in command: the candidates in offering order (no picks, every key
** 0) and in pick order, and the messages of the solvers and the command. */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "circ3_drv.h"
#include "circ3_oracle.h"
#include "doubles.h"
#include "kernel/circ3_int.h"

static const double S2 = std::sqrt(2.0), S6 = std::sqrt(6.0);

struct want_circ {
    double x, y, r;
};

static void expect_cands(const drv_result &res, const std::vector<want_circ> &want,
                         double tol = 1e-9)
{
    ASSERT_EQ(res.cands.size(), want.size());
    size_t i = 0;
    for (const want_circ &w : want) {
        SCOPED_TRACE(i);
        const circ3_sol &s = res.cands[i++];
        EXPECT_NEAR(s.arc.c.x, w.x, tol);
        EXPECT_NEAR(s.arc.c.y, w.y, tol);
        EXPECT_NEAR(s.arc.c.z, 0, tol);
        EXPECT_NEAR(s.arc.r, w.r, tol);
    }
}

static std::vector<int> msg_numbers()
{
    std::vector<int> v;
    for (const dbl_msg &m : dbl_msgs)
        v.push_back(m.number);
    return v;
}

/* One configuration, its candidates in offering order and its messages. */
struct c3_case {
    int                    n;
    circ3_arg              a[3];
    std::vector<want_circ> want;
    std::vector<int>       msgs;
};

static void run_cases(const c3_case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const c3_case &c = cases[i];
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        drv_result r = drv_run(c.a, nullptr);
        expect_cands(r, c.want);
        EXPECT_EQ(msg_numbers(), c.msgs);
    }
}

class Circ3Cases : public ::testing::Test {
protected:
    void SetUp() override { dbl_reset_all(); }
};

/* ---- code 210: a line and two arcs ---- */

TEST_F(Circ3Cases, LineAndTwoArcs)
{
    circ3_arg a[3] = {drv_line(0, 0, 10, 0), drv_arc(0, 3, 1), drv_arc(6, 3, 1)};
    drv_result r = drv_run(a, nullptr);
    /* B(1, 1) is linear here and gives the one circle (3, 2.125); then
    ** B(-1, -1), and for circles apart B(1, -1) and B(-1, 1) */
    expect_cands(r, {{3, 2.125, 2.125}, {3, 4.25, 4.25}, {20, 51, 51}, {4, 3, 3},
                     {-14, 51, 51}, {2, 3, 3}});
    EXPECT_TRUE(dbl_msgs.empty());

    /* picked at the line's (3, 0) and the arcs' nearest points: the small
    ** circle between them comes first */
    vec3 picks[3] = {{3, 0, 0}, {0.9, 2.6, 0}, {5.1, 2.6, 0}};
    r = drv_run(a, picks);
    ASSERT_FALSE(r.cands.empty());
    EXPECT_NEAR(r.cands[0].arc.c.y, 2.125, 1e-12);
    /* keys within 1e-8 of the configuration's size (about 10) keep their
    ** offering order */
    for (size_t i = 1; i < r.cands.size(); i++)
        EXPECT_GE(r.cands[i].key, r.cands[i - 1].key - 1e-7);
}

TEST_F(Circ3Cases, LineAndTwoArcsWithoutSolutions)
{
    struct {
        int n;
        circ3_arg a[3];
    } cases[] = {
        {1, {drv_line(0, 0, 10, 0), drv_arc(0, 3, 1), drv_arc(6, -3, 1)}},   /* opposite sides */
        {2, {drv_line(0, 0, 10, 0), drv_arc(0, 5, 1), drv_arc(0.5, 5, 3)}},  /* one inside */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        drv_result r = drv_run(c.a, nullptr);
        EXPECT_TRUE(r.cands.empty());
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(msg_numbers(), std::vector<int>{710});   /* the command's message */
    }
}

TEST_F(Circ3Cases, TwoArcsTouchingTheLineAndOverlapping)
{
    /* flags 0x66: B(1, -1) and B(-1, 1) have a zero denominator; B(1, 1)
    ** gives the circles outside both, and the circles through each touch
    ** point complete the family */
    circ3_arg a[3] = {drv_line(-10, 0, 10, 0), drv_arc(0, 2, 2), drv_arc(3, 3, 3)};
    circ3_pair pr = {{{0, 2, 2}, {3, 3, 3}}};
    EXPECT_EQ(circ3_lcc_classify(&pr), 0x66);
    drv_result r = drv_run(a, nullptr);
    ASSERT_FALSE(r.cands.empty());
    int outside = 0, at_touch = 0;
    for (const circ3_sol &s : r.cands) {
        /* touching the line and each circle from outside or inside */
        double d0 = std::hypot(s.arc.c.x, s.arc.c.y - 2), d1 = std::hypot(s.arc.c.x - 3, s.arc.c.y - 3);
        EXPECT_NEAR(std::min(std::fabs(d0 - s.arc.r - 2), std::fabs(d0 - std::fabs(s.arc.r - 2))), 0, 1e-9);
        EXPECT_NEAR(std::min(std::fabs(d1 - s.arc.r - 3), std::fabs(d1 - std::fabs(s.arc.r - 3))), 0, 1e-9);
        EXPECT_NEAR(std::fabs(s.arc.c.y), s.arc.r, 1e-9);
        outside += std::fabs(d0 - s.arc.r - 2) < 1e-9 && std::fabs(d1 - s.arc.r - 3) < 1e-9;
        at_touch += std::fabs(s.arc.c.x) < 1e-9 || std::fabs(s.arc.c.x - 3) < 1e-9;
    }
    EXPECT_GE(outside, 1);
    EXPECT_EQ(at_touch, 2);
}

TEST_F(Circ3Cases, EqualRadiiKeepPickOrder)
{
    /* the first picked arc fixes the frame's origin: both orders give the
    ** same circles, offered in mirrored order */
    circ3_arg a[3] = {drv_line(0, 0, 10, 0), drv_arc(0, 3, 1), drv_arc(6, 3, 1)};
    circ3_arg b[3] = {drv_line(0, 0, 10, 0), drv_arc(6, 3, 1), drv_arc(0, 3, 1)};
    drv_result ra = drv_run(a, nullptr), rb = drv_run(b, nullptr);
    ASSERT_EQ(ra.cands.size(), rb.cands.size());
    EXPECT_NEAR(rb.cands[2].arc.c.x, -14, 1e-9);   /* (20, 51) seen from the other arc */
    EXPECT_NEAR(rb.cands[4].arc.c.x, 20, 1e-9);
}

/* ---- codes 12 and 111: points, a line, an arc ---- */

TEST_F(Circ3Cases, TwoPointsAndALine)
{
    const c3_case cases[] = {
        {1, {drv_pt(0, 1), drv_pt(2, 3), drv_line(-5, 0, 5, 0)},
         {{-S6 - 1, 4 + S6, 4 + S6}, {S6 - 1, 4 - S6, 4 - S6}}, {}},
        {2, {drv_pt(0, 2), drv_pt(4, 2), drv_line(-5, 0, 5, 0)}, {{2, 2, 2}}, {}},   /* linear */
        {3, {drv_pt(1, 0), drv_pt(3, 2), drv_line(-5, 0, 5, 0)}, {{1, 2, 2}}, {}},   /* on the line */
        {4, {drv_pt(0, 1), drv_pt(2, -3), drv_line(-5, 0, 5, 0)}, {}, {708}},
        {5, {drv_pt(0, 0), drv_pt(2, 0), drv_line(-5, 0, 5, 0)}, {}, {91}},   /* no plane */
    };
    run_cases(cases, std::size(cases));
    /* picked near the small one, it is offered first */
    circ3_arg a[3] = {drv_pt(0, 1), drv_pt(2, 3), drv_line(-5, 0, 5, 0)};
    vec3 picks[3] = {{0, 1, 0}, {2, 3, 0}, {1.5, 0, 0}};
    dbl_reset_all();
    drv_result r = drv_run(a, picks);
    ASSERT_EQ(r.cands.size(), 2u);
    EXPECT_NEAR(r.cands[0].arc.r, 4 - S6, 1e-9);
    EXPECT_NEAR(r.cands[0].key, std::fabs(1.5 - (S6 - 1)), 1e-2);   /* only the line counts */
}

TEST_F(Circ3Cases, BothPointsOnTheLine)
{
    /* the plane is fixed by the command's normal; the solver refuses */
    circ3_args[0] = drv_pt(0, 0);
    circ3_args[1] = drv_pt(2, 0);
    circ3_args[2] = drv_line(-5, 0, 5, 0);
    circ3_normal = {0, 0, 1};
    circ3_reset();
    circ3_cands = lst_create();
    EXPECT_EQ(circ3_2pt_line(), -1);
    EXPECT_EQ(msg_numbers(), std::vector<int>{711});
    EXPECT_EQ(circ3_err_shown, 1u);
    lst_destroy(circ3_cands);
    circ3_cands = nullptr;
}

TEST_F(Circ3Cases, PointLineAndArc)
{
    struct {
        int n;
        circ3_arg a[3];
        size_t count;
        std::vector<int> msgs;
    } cases[] = {
        {1, {drv_pt(2, 3), drv_line(-5, 0, 5, 0), drv_arc(-2, 3, 1)}, 4, {}},
        {2, {drv_pt(0, 5), drv_line(-5, 0, 5, 0), drv_arc(0, 1, 1)}, 0, {714}},   /* above the touch */
        {3, {drv_pt(0.2, 5), drv_line(-5, 0, 5, 0), drv_arc(0, 5, 2)}, 0, {710}}, /* inside, clear */
        {4, {drv_pt(3, 0), drv_line(-5, 0, 5, 0), drv_arc(0, 3, 1)}, 2, {}},      /* point on line */
        {5, {drv_pt(3, 4), drv_line(-5, 0, 5, 0), drv_arc(0, 1, 2)}, 2, {}},      /* circle crosses */
        {6, {drv_pt(3, 2), drv_line(-5, 0, 5, 0), drv_arc(0, 1, 1)}, 2, {}},      /* circle touches */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        drv_result r = drv_run(c.a, nullptr);
        EXPECT_EQ(r.cands.size(), c.count);
        EXPECT_EQ(msg_numbers(), c.msgs);
        vec3 p = c.a[0].pt, a = c.a[2].arc.c;
        for (const circ3_sol &s : r.cands) {
            EXPECT_NEAR(v3_dist(&s.arc.c, &p), s.arc.r, 1e-9);
            EXPECT_NEAR(std::fabs(s.arc.c.y), s.arc.r, 1e-9);
            double d = v3_dist(&s.arc.c, &a), ra = c.a[2].arc.r;
            EXPECT_NEAR(std::fmin(std::fabs(d - s.arc.r - ra), std::fabs(d - std::fabs(s.arc.r - ra))),
                        0, 1e-9);
        }
    }
}

/* ---- codes 30 and 3: three lines, three points ---- */

TEST_F(Circ3Cases, ThreeLines)
{
    circ3_arg tri[3] = {drv_line(0, 0, 0, 1), drv_line(0, 0, 1, 0), drv_line(2, 0, 0, 2)};
    drv_result r = drv_run(tri, nullptr);
    /* the three excircles, then the incircle */
    expect_cands(r, {{2 + S2, 2 + S2, 2 + S2}, {-S2, S2, S2}, {S2, -S2, S2},
                     {2 - S2, 2 - S2, 2 - S2}});
    vec3 picks[3] = {{0, 0.5, 0}, {0.5, 0, 0}, {1, 1, 0}};
    r = drv_run(tri, picks);
    EXPECT_NEAR(r.cands[0].arc.r, 2 - S2, 1e-9);   /* picked inside: the incircle first */

    circ3_arg par[3] = {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_line(0, 0, 0, 1)};
    r = drv_run(par, nullptr);
    expect_cands(r, {{1, 1, 1}, {-1, 1, 1}});

    dbl_reset_all();
    circ3_arg three[3] = {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_line(0, 5, 3, 5)};
    r = drv_run(three, nullptr);   /* the command finds no plane */
    EXPECT_EQ(msg_numbers(), std::vector<int>{725});
}

TEST_F(Circ3Cases, TwoPairsParallelWithinTolerance)
{
    /* 0.08 degrees between 0 and 1 and between 1 and 2: 0.16 between 0 and 2
    ** fixes a plane, but the solver sees two parallel pairs */
    const double t = 0.08 * M_PI / 180;
    circ3_arg a[3] = {drv_line(0, 0, 10, 0), drv_line(0, 2, 10, 2 + 10 * std::tan(t)),
                      drv_line(0, 5, 10, 5 + 10 * std::tan(2 * t))};
    drv_result r = drv_run(a, nullptr);
    EXPECT_TRUE(r.cands.empty());
    EXPECT_EQ(msg_numbers(), std::vector<int>{725});   /* no 710 after it */
}

TEST_F(Circ3Cases, NearlyParallelTransversal)
{
    /* the transversal 0.3 degrees off the parallels: 1 - c^2 (about 2.7e-5)
    ** lies inside the square-root band, which gave a zero sine to divide by;
    ** the exact sine places the two circles far out, and they are true */
    const double t = 0.3 * M_PI / 180;
    circ3_arg a[3] = {drv_line(0, 0, 10, 0), drv_line(0, 2, 10, 2),
                      drv_line(0, 1, std::cos(t), 1 + std::sin(t))};
    drv_result r = drv_run(a, nullptr);
    ASSERT_EQ(r.cands.size(), 2u);
    for (const circ3_sol &s : r.cands) {
        EXPECT_NEAR(s.arc.r, 1, 1e-12);
        EXPECT_NEAR(s.arc.c.y, 1, 1e-12);
        EXPECT_NEAR(std::fabs(s.arc.c.x), 1 / std::sin(t), 1e-6);
        /* distance to the transversal through (0, 1) along (cos t, sin t) */
        double d = std::fabs(-s.arc.c.x * std::sin(t) + (s.arc.c.y - 1) * std::cos(t));
        EXPECT_NEAR(d, 1, 1e-9);
    }
}

TEST_F(Circ3Cases, ThreePoints)
{
    circ3_arg a[3] = {drv_pt(0, 0), drv_pt(2, 0), drv_pt(0, 2)};
    drv_result r = drv_run(a, nullptr);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.cands.empty());     /* no list and no 710 for this code */
    EXPECT_TRUE(dbl_msgs.empty());
    ASSERT_EQ(dbl_thru3_calls, 1);    /* handed to the circle through three points */
    EXPECT_EQ(dbl_thru3_pts[1].x, 2);
    EXPECT_EQ(dbl_thru3_pts[2].y, 2);
}

/* ---- code 21: a point and two lines ---- */

TEST_F(Circ3Cases, PointAndTwoLines)
{
    const c3_case cases[] = {
        {1, {drv_line(0, 0, 1, 0), drv_line(0, 0, 0, 1), drv_pt(1, 2)}, {{5, 5, 5}, {1, 1, 1}}, {}},
        {2, {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_pt(3, 0)}, {{3, 1, 1}}, {}},
        {3, {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_pt(5, 3)}, {}, {712}},
        {4, {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_pt(5, -1)}, {}, {712}},
        {5, {drv_line(0, 0, 1, 0), drv_line(0, 0, 1, 1), drv_pt(0, 3)}, {}, {710}},   /* foot on V */
        {6, {drv_line(0, 0, 1, 0), drv_line(0, 0, 0, 1), drv_pt(2, 0)}, {{2, 2, 2}, {2, -2, 2}}, {}},
    };
    run_cases(cases, std::size(cases));
}

TEST_F(Circ3Cases, ParallelLinesOfferBothCircles)
{
    /* A point strictly between two parallels lies on two circles of half
    ** their distance. A counter left over from an earlier three-element run
    ** used to choose one of them; every run now offers both, whatever it
    ** was left at. */
    circ3_arg a[3] = {drv_line(0, 0, 1, 0), drv_line(0, 2, 1, 2), drv_pt(3, 1.5)};
    const double h = std::sqrt(0.75);
    for (int stale : {0, 1, 6, 7}) {
        SCOPED_TRACE(stale);
        circ3_iter = stale;
        drv_result r = drv_run(a, nullptr);
        expect_cands(r, {{3 - h, 1, 1}, {3 + h, 1, 1}});
    }
    /* after a code-120 run the counter is reset for the next run */
    circ3_arg b[3] = {drv_line(0, 0, 1, 0), drv_line(0, 0, 0, 1), drv_arc(3, 3, 1)};
    drv_run(b, nullptr);
    EXPECT_EQ(circ3_iter, 4);
    circ3_reset();
    EXPECT_EQ(circ3_iter, 0);
}

/* ---- code 120: two lines and an arc ---- */

TEST_F(Circ3Cases, TwoLinesAndAnArc)
{
    const double a1 = 7 + 4 * S2, a2 = 7 - 4 * S2, b1 = 5 + 2 * S2, b2 = 5 - 2 * S2;
    circ3_arg a[3] = {drv_line(0, 0, 1, 0), drv_line(0, 0, 0, 1), drv_arc(3, 3, 1)};
    drv_result r = drv_run(a, nullptr);
    /* iterations 0 and 1: touching from outside; 2 and 3: enclosing it */
    expect_cands(r, {{a1, a1, a1}, {a2, a2, a2}, {b1, b1, b1}, {b2, b2, b2}});
    EXPECT_TRUE(dbl_msgs.empty());

    /* one line crossing (kind 1): xi about 11.561 and 1.903 */
    circ3_arg k1[3] = {drv_line(0, 0, 1, 0), drv_line(0, 0, 0.5, std::sqrt(0.75)),
                       drv_arc(5, 1, 2)};
    r = drv_run(k1, nullptr);
    ASSERT_GE(r.cands.size(), 2u);
    EXPECT_NEAR(r.cands[0].arc.c.x, 11.561, 1e-3);
    EXPECT_NEAR(r.cands[0].arc.c.y, 6.675, 1e-3);
    EXPECT_NEAR(r.cands[0].arc.r, 6.675, 1e-3);
    EXPECT_NEAR(r.cands[1].arc.c.x, 1.903, 1e-3);
    EXPECT_NEAR(r.cands[1].arc.r, 1.099, 1e-3);
    EXPECT_NEAR(std::hypot(r.cands[0].arc.c.x - 5, r.cands[0].arc.c.y - 1), 8.675, 1e-3);
    EXPECT_NEAR(std::hypot(r.cands[1].arc.c.x - 5, r.cands[1].arc.c.y - 1), 3.099, 1e-3);

    /* parallels y = 0 and y = 4, a circle between them */
    circ3_arg par[3] = {drv_line(0, 0, 1, 0), drv_line(0, 4, 1, 4), drv_arc(0, 2, 1)};
    r = drv_run(par, nullptr);
    expect_cands(r, {{-3, 2, 2}, {3, 2, 2}, {-1, 2, 2}, {1, 2, 2}});

    dbl_reset_all();
    circ3_arg out[3] = {drv_line(0, 0, 1, 0), drv_line(0, 4, 1, 4), drv_arc(0, 6, 1)};
    r = drv_run(out, nullptr);
    EXPECT_TRUE(r.cands.empty());
    EXPECT_EQ(msg_numbers(), std::vector<int>{712});   /* and no 710 for this code */
}

TEST_F(Circ3Cases, TwoLinesAndAnArcTheArcsRecordIsRestored)
{
    circ3_arg a[3] = {drv_line(0, 0, 1, 0), drv_arc(3, 3, 1), drv_line(0, 0, 0, 1)};
    drv_run(a, nullptr);
    EXPECT_EQ(circ3_args[1].kind, (uint32_t)ENT_ARC);
    EXPECT_EQ(circ3_args[1].arc.r, 1);
    EXPECT_EQ(circ3_args[0].ln[0].y, 0);   /* moved lines are undone */
    EXPECT_EQ(circ3_args[2].ln[1].x, 0);
}

TEST_F(Circ3Cases, ArcsEndOnTheirThirdElement)
{
    /* arc mode: the circles enclosed by the arc's circle (both lines
    ** crossing it) start on the first line, pass the second and end on the
    ** arc's circle itself, not across its centre */
    circ3_arg a[3] = {drv_line(-10, 0, 10, 0), drv_line(0, -10, 0, 10), drv_arc(1, 1, 4)};
    drv_result r = drv_run(a, nullptr, 0);
    ASSERT_FALSE(r.cands.empty());
    int inner = 0;
    for (const circ3_sol &s : r.cands) {
        vec3 t, e;
        v3_cross(&t, &s.arc.n, &s.arc.s);
        v3_lincomb(&e, &s.arc.s, s.arc.r * std::cos(s.arc.sweep), &t,
                   s.arc.r * std::sin(s.arc.sweep));
        v3_add(&e, &e, &s.arc.c);
        EXPECT_NEAR(std::hypot(e.x - 1, e.y - 1), 4, 1e-9);
        EXPECT_NEAR(std::fabs(s.arc.c.y + s.arc.r * s.arc.s.y), 0, 1e-9);   /* starts on y = 0 */
        inner += std::hypot(s.arc.c.x - 1, s.arc.c.y - 1) < 4;
    }
    EXPECT_GT(inner, 0);
}

/* Configurations where the families as first written gave wrong circles or
** none, each checked against every circle that exists:
**  1. code 120, the arc's centre on the crossing line and the other line given
**     the other way round: the half-line was turned by C's side, which it has
**     none of, and the circles touched one line only;
**  2. code 120, the arc's circle touching line 0 and line 1 passing between
**     its centre and the touch point: the sector rule turned the half-line of
**     line 0 away from the touch point;
**  3. code 210, the smaller circle touching the line from below and
**     overlapping the other (flags 0x26): fixed sides put the circles
**     touching the line where it touches above it. */
TEST_F(Circ3Cases, MendedFamilies)
{
    struct {
        int n;
        circ3_arg a[3];
        oc_elem e[3];
        size_t count;
    } cases[] = {
        {1, {drv_line(0, 0, 1, 0), drv_line(0, 0, -0.6, -0.8), drv_arc(3, 0, 1)},
         {{2, 0, 0, 1, 0, 0}, {2, 0, 0, 0.6, 0.8, 0}, {7, 3, 0, 0, 0, 1}}, 4},
        {2, {drv_line(-5, 0, 5, 0), drv_line(0, 1, 2, 2), drv_arc(0, 2, 2)},
         {{2, 0, 0, 1, 0, 0}, {2, 0, 1, 2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0},
          {7, 0, 2, 0, 0, 2}}, 0},
        {3, {drv_line(-9, 0, 9, 0), drv_arc(0, -2, 2), drv_arc(1.5, -3.5, 3)},
         {{2, 0, 0, 1, 0, 0}, {7, 0, -2, 0, 0, 2}, {7, 1.5, -3.5, 0, 0, 3}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset_all();
        drv_result r = drv_run(c.a, nullptr);
        std::vector<oc_circle> all = oc_all_circles(c.e);
        if (c.count) {
            EXPECT_EQ(r.cands.size(), c.count);
        }
        for (const circ3_sol &s : r.cands) {
            oc_circle o = {s.arc.c.x, s.arc.c.y, s.arc.r};
            for (int i = 0; i < 3; i++)
                EXPECT_LE(oc_residual(&c.e[i], &o), 1e-9 * std::fmax(1, o.r)) << i;
        }
        for (const oc_circle &o : all) {
            bool offered = false;
            for (const circ3_sol &s : r.cands)
                offered |= std::hypot(o.x - s.arc.c.x, o.y - s.arc.c.y) + std::fabs(o.r - s.arc.r) <
                           1e-6 * std::fmax(1, o.r);
            EXPECT_TRUE(offered) << "(" << o.x << ", " << o.y << ") r " << o.r;
        }
    }
}
