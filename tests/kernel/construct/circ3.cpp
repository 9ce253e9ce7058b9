/* The three-element constraint table, candidate list and the family's small
** numeric and line routines. */
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "circ3_drv.h"
#include "construct/cons.h"
#include "database/ent.h"
#include "doubles.h"
#include "kernel/circ3.h"
#include "machining/circ3_pick.h"

static constexpr double PI = std::numbers::pi;

/* A run of the command in the top view's plane, without a solver. */
class Circ3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbl_reset_all();
        circ3_reset();
        circle_mode = 1;
        circ3_normal = {0, 0, 1};
        dbl_top_view(&circ3_frame, 0);
        circ3_cands = lst_create();
        circ3_args[0] = drv_pt(0, 0);
        circ3_args[1] = drv_pt(1, 0);
        circ3_args[2] = drv_pt(0, 1);
        std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
    }
    void TearDown() override
    {
        lst_destroy(circ3_cands);
        circ3_cands = nullptr;
    }
    std::vector<circ3_sol> listed()
    {
        std::vector<circ3_sol> v;
        for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
             s = (circ3_sol *)lst_next(s, nullptr))
            v.push_back(*s);
        return v;
    }
};

TEST_F(Circ3, QuadraticRoots)
{
    struct {
        int n;
        double a, b, c;
        int want;
        double r0, r1;
    } cases[] = {
        {1, 1, -3, 2, 0, 2, 1},
        {2, 0, 2, -4, 0, 2, 2},        /* linear: both slots */
        {3, 1, 2, 0, 0, 0, -2},        /* c = 0 */
        {4, 1, 2, 1, 0, -1, -1},       /* double root */
        {5, 1, 0, 1, -1, 7, 7},        /* no real root: slots untouched */
        {6, 1, 0, -1e-5, 0, 0, 0},     /* discriminant 4e-5 inside the band: double */
        {7, 0, 0, 5, -1, 7, 7},        /* no usable root */
        {8, 1, 0, -4, 0, 2, -2},
        {9, 2, -1e8, 1, 0, 5e7, 1e-8}, /* ac > 0: the discriminant as a product */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double r[2] = {7, 7};
        EXPECT_EQ(solve_quadratic(c.a, c.b, c.c, r), c.want);
        EXPECT_NEAR(r[0], c.r0, 1e-6 * std::fmax(1, std::fabs(c.r0)));
        EXPECT_NEAR(r[1], c.r1, 1e-6 * std::fmax(1, std::fabs(c.r1)));
    }
}

TEST_F(Circ3, TolerantSquareRoot)
{
    struct {
        int n;
        double x;
        int want;
        double out;
    } cases[] = {
        {1, -5e-5, 0, 0},
        {2, -2e-4, -1, 7},
        {3, 9.9e-5, 0, 0},
        {4, (double)1e-4f, 0, std::sqrt((double)1e-4f)},
        {5, 4, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double out = 7;
        EXPECT_EQ(circ3_sqrt_tol(c.x, &out), c.want);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(Circ3, SweepThroughThreeDirections)
{
    auto polar = [](double deg) {
        return vec3{3 * std::cos(deg * PI / 180), 3 * std::sin(deg * PI / 180), 0};
    };
    struct {
        int n;
        double t0, t1, t2, sweep;
        int negated;
    } cases[] = {
        {1, 0, 90, 180, PI, 0},
        {2, 0, 270, 180, PI, 1},
        {3, 90, 0, 270, PI, 1},
        {4, 300, 10, 40, 100 * PI / 180, 0},   /* through the 0 direction */
        {5, 40, 10, 300, 100 * PI / 180, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 v[3] = {polar(c.t0), polar(c.t1), polar(c.t2)}, axis = {0, 0, 1};
        EXPECT_NEAR(circ3_sweep_thru(v, &axis), c.sweep, 1e-12);
        EXPECT_EQ(axis.z, c.negated ? -1 : 1);
        EXPECT_NEAR(v3_len(&v[0]), 1, 1e-15);   /* normalised in place */
    }
    /* any three directions: the arc from the first passes the second and
    ** ends on the third, counter-clockwise about the axis it leaves */
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> a(0, 360);
    for (int k = 0; k < 2000; k++) {
        double t[3] = {a(g), a(g), a(g)};
        vec3 v[3] = {polar(t[0]), polar(t[1]), polar(t[2])}, axis = {0, 0, 1};
        double sw = circ3_sweep_thru(v, &axis);
        double s = axis.z;
        double end = std::fmod(t[0] * PI / 180 + s * sw + 8 * PI, 2 * PI);
        double d = std::remainder(end - t[2] * PI / 180, 2 * PI);
        ASSERT_NEAR(d, 0, 1e-9) << t[0] << " " << t[1] << " " << t[2];
        double mid = std::fmod(s * (t[1] - t[0]) * PI / 180 + 8 * PI, 2 * PI);
        ASSERT_LE(mid, sw + 1e-9);
    }
}

TEST_F(Circ3, ListOrderAndDuplicates)
{
    vec3 up = {0, 0, 1}, down = {0, 0, -1}, s = {1, 0, 0};
    vec3 c1 = {5, 5, 0}, c2 = {1, 1, 0}, c3 = {9, 9, 0};
    ASSERT_NE(circ3_add_solution(&c1, 2, &s, &up, PI, 3.0), nullptr);
    ASSERT_NE(circ3_add_solution(&c2, 2, &s, &up, PI, 1.0), nullptr);
    ASSERT_NE(circ3_add_solution(&c3, 2, &s, &up, PI, 3.0 + 5e-9), nullptr);   /* a tie */
    EXPECT_EQ(circ3_cursor->arc.c.x, 9);   /* the cursor: inserted last */
    /* the same circle with the opposite normal and another arc: dropped */
    EXPECT_EQ(circ3_add_solution(&c1, 2, &s, &down, 1.0, 0.5), nullptr);
    vec3 c1b = {5 + 5e-9, 5, 0};
    EXPECT_EQ(circ3_add_solution(&c1b, 2 + 5e-9, &s, &up, PI, 0.5), nullptr);
    auto v = listed();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].arc.c.x, 1);   /* ascending key */
    EXPECT_EQ(v[1].arc.c.x, 5);   /* equal keys keep their offering order */
    EXPECT_EQ(v[2].arc.c.x, 9);
    vec3 c4 = {2, 2, 0}, tilted = {0, std::sin(0.002), std::cos(0.002)};
    EXPECT_NE(circ3_add_solution(&c4, 2, &s, &up, PI, 9), nullptr);
    EXPECT_NE(circ3_add_solution(&c4, 2, &s, &tilted, PI, 9), nullptr);   /* over VIEWTOL */
    EXPECT_EQ(listed().size(), 5u);
}

TEST_F(Circ3, OfferingACandidate)
{
    circ3_args[2] = drv_arc(4, 0, 1);
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
    vec3 axis = {0, 0, 1};
    circ3_solve(4, 0, 3, &axis, 0, 0);      /* centred on the arc's centre: never */
    circ3_solve(0, 5, 2, &axis, 2, -1);     /* radius 2 - 2 = 0 after the offset */
    circ3_solve(0, 5, 1, &axis, 2, -1);
    EXPECT_TRUE(listed().empty());
    circ3_solve(0, 5, 7, &axis, 2, -1);     /* radius 5 */
    auto v = listed();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].arc.r, 5);
    EXPECT_EQ(v[0].arc.sweep, 2 * PI);      /* circle mode */
    EXPECT_EQ(axis.z, 1);                   /* the caller's axis is left alone */

    /* arc mode: start at the first contact, through the second, end at the
    ** third; the axis turns over when that runs clockwise */
    circle_mode = 0;
    circ3_args[0] = drv_pt(1, 0);
    circ3_args[1] = drv_pt(0, -1);
    circ3_args[2] = drv_pt(-1, 0);
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
    circ3_solve(0, 0, 1, &axis, 0, 0);
    v = listed();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].arc.n.z, -1);
    EXPECT_NEAR(v[1].arc.sweep, PI, 1e-12);
    EXPECT_NEAR(v[1].arc.s.x, 1, 1e-12);
    EXPECT_EQ(axis.z, 1);
}

TEST_F(Circ3, PickDistance)
{
    /* a line, an arc and a point; picks on the line at x = 4 and on the arc's
    ** top: the key sums the distances from each contact to each pick taken
    ** onto its element; the point adds nothing */
    circ3_args[0] = drv_line(-10, 0, 10, 0);
    circ3_args[1] = drv_arc(0, 5, 2);
    circ3_args[2] = drv_pt(3, 3);
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
    circ3_pick_pos rec{};
    circ3_pick_pos_push(&rec);
    vec3 p0 = {4, 0.3, 0}, p1 = {0, 7.5, 0}, p2 = {-8, -8, 0};
    dbl_screen_of(rec.pos[0], &p0);
    dbl_screen_of(rec.pos[1], &p1);
    dbl_screen_of(rec.pos[2], &p2);
    vec3 c = {1, 1, 0}, axis = {0, 0, 1}, start;
    double key;
    circ3_score(&c, &axis, &start, &key, 1);
    /* contacts: (1, 0) on the line; on the arc's circle towards (1, 1) */
    double ax = 1 / std::sqrt(17.0), ay = -4 / std::sqrt(17.0);
    double arc_d = std::hypot(2 * ax - 0, 5 + 2 * ay - 7);
    EXPECT_NEAR(key, 3 + arc_d, 1e-9);
    circ3_pick_pos_pop();
    EXPECT_EQ(circ3_pick_pos_top(), nullptr);
}

TEST_F(Circ3, ReferenceElement)
{
    int idx = -1;
    vec3 p;
    circ3_args[0] = drv_arc(1, 1, 3);
    circ3_args[1] = drv_pt(7, 8);
    circ3_args[2] = drv_pt(9, 9);
    EXPECT_EQ(circ3_pick_ref(&idx, &p), 0.0);   /* the first point wins */
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(p.x, 7);
    circ3_args[1] = drv_arc(2, 2, 1);
    circ3_args[2] = drv_line(0, 0, 1, 0);
    EXPECT_EQ(circ3_pick_ref(&idx, &p), 1.0);   /* else the smallest arc */
    EXPECT_EQ(idx, 1);
    circ3_args[0] = circ3_args[1] = circ3_args[2];
    idx = -1;
    EXPECT_EQ(circ3_pick_ref(&idx, &p), 1e8);
    EXPECT_EQ(idx, -1);
}

TEST_F(Circ3, MovingAndComparingLines)
{
    vec3 ln[2] = {{0, 2, 0}, {5, 2, 0}}, p = {0, 0, 0};
    circ3_offset_line(ln, &p, 1.5);   /* away from p */
    EXPECT_NEAR(ln[0].y, 3.5, 1e-15);
    EXPECT_NEAR(ln[1].y, 3.5, 1e-15);
    circ3_offset_line(ln, &p, -3);    /* towards and past it */
    EXPECT_NEAR(ln[0].y, 0.5, 1e-15);
    vec3 q = {0, 9, 0};
    circ3_offset_line(ln, &q, 1);
    EXPECT_NEAR(ln[1].y, -0.5, 1e-15);

    const double t = 0.05 * PI / 180;   /* within VIEWTOL */
    vec3 lines[3][2] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {0, 1, 0}}};
    EXPECT_EQ(circ3_lines_parallel(lines[0], lines[1]), 1);
    EXPECT_EQ(circ3_odd_one(lines), 2);
    vec3 near[2] = {{0, 0, 0}, {-std::cos(t), -std::sin(t), 0}};   /* either sense */
    EXPECT_EQ(circ3_lines_parallel(lines[0], near), 1);
    struct {
        int n;
        int par01, par02, par12, want;
    } cases[] = {
        {1, 0, 0, 0, 3}, {2, 1, 0, 0, 2}, {3, 0, 1, 0, 1}, {4, 0, 0, 1, 0}, {5, 1, 1, 1, -3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 l[3][2];
        double ang[3] = {0, c.par01 ? 0 : 0.7, c.par02 ? 0 : (c.par12 && !c.par01 ? 0.7 : 1.4)};
        for (int i = 0; i < 3; i++)
            l[i][0] = {0, (double)i, 0}, l[i][1] = {std::cos(ang[i]), i + std::sin(ang[i]), 0};
        EXPECT_EQ(circ3_odd_one(l), c.want);
    }

    view_rec f;
    dbl_top_view(&f, 0);
    f.trans[0] = 2;
    vec3 w[2] = {{1, 1, 5}, {3, 1, 6}}, out[2];
    EXPECT_EQ(circ3_line_to_plane(out, w, &f), 0);
    EXPECT_EQ(out[0].x, -1);
    EXPECT_EQ(out[1].z, 0);   /* z dropped */
}

TEST_F(Circ3, ResetPerRun)
{
    circ3_iter = 5;
    circ3_err_shown = 1;
    circ3_count = 4;
    circ3_reset();
    EXPECT_EQ(circ3_iter, 0);
    EXPECT_EQ(circ3_err_shown, 0u);
    EXPECT_EQ(circ3_count, 0u);
    EXPECT_EQ(circ3_cursor, nullptr);
}
