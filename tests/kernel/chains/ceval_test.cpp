/*
** ceval_test.cpp -- the evaluation slots over lines, arcs and splines:
** the fixed cases, derivatives against central differences, view
** coordinates and the collector's capacity.
*/
#include <cmath>
#include <cstring>

#include "env.h"

#include "construct/cons.h"
#include "database/ent.h"
#include "display/view.h"
#include "kernel/ceval.h"

// Drives the evaluation slots the way a caller does: ceval_setup takes an entity's offset and
// fills the slots and their context, and point, deriv and collect are then called with that
// context. The list that collect writes to is supplied here, with room for two records, so the
// test can fill it up. Because it is static, its count has to be cleared before collecting.
static isect_rec recs[2];
static isect_list_rec the_list{2, 0, recs};
isect_list_rec *isect_list() { return &the_list; }

namespace {
double dist(const vec3 &a, const vec3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }
}

TEST_F(Design, EvaluationSlotCases)
{
    uint32_t line = offset_of(add_line({0, 0, 0}, {2, 0, 0}));
    arc_rec a{};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = 0.7;
    a.r = 1;
    uint32_t arc = offset_of(add_arc(a));
    // Parameters are not clamped. A line runs from 0 at its start to 1 at its end, so t = -100 on
    // a line of length 2 gives x = -200. An arc counts quarter turns whatever its sweep: t = 1 is
    // (0, 1, 0), t = 4 is back at the start, and the derivative has length pi/2 times the radius.
    struct Case {
        uint32_t off;
        double   t;
        vec3     pt, d;
    } cases[] = {
        /* 0 */ {line, -100, {-200, 0, 0}, {2, 0, 0}},
        /* 1 */ {line, 0.5, {1, 0, 0}, {2, 0, 0}},
        /* 2 */ {arc, 1, {0, 1, 0}, {-M_PI / 2, 0, 0}},
        /* 3 */ {arc, 4, {1, 0, 0}, {0, M_PI / 2, 0}},
        /* 4 */ {arc, 0, {1, 0, 0}, {0, M_PI / 2, 0}},
    };
    // With an identity rotation the view coordinates equal the design's, so one set of expected
    // values serves both flags.
    view_rec top{};
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    int i = 0;
    for (const Case &c : cases) {
        for (uint32_t flags : {0u, (uint32_t)CEVAL_VIEW}) {
            ceval_slots s{};
            ceval_ctx ctx{};
            ASSERT_EQ(ceval_setup(c.off, &s, &ctx, &top, flags), 1);
            vec3 p, d;
            s.point(&p, s.ctx, c.t);
            s.deriv(&d, s.ctx, c.t);
            EXPECT_LE(dist(p, c.pt), 1e-12) << "case " << i << " flags " << flags;
            EXPECT_LE(dist(d, c.d), 1e-12) << "case " << i << " flags " << flags;
            // The context keeps the parameter as passed; 4 on the arc is not wrapped to 0.
            EXPECT_EQ(ctx.loc.t, c.t);
        }
        i++;
    }
    /* a point entity: 0 and the slots untouched */
    vec3 q{1, 2, 3};
    uint32_t pt = offset_of(ent_new_point(&q));
    ceval_slots s{};
    // The slots' own address serves as a marker that setup would have to overwrite to be noticed.
    s.ctx = reinterpret_cast<ceval_ctx *>(&s);
    ceval_ctx ctx{};
    EXPECT_EQ(ceval_setup(pt, &s, &ctx, nullptr, 0), 0);
    EXPECT_EQ(s.point, nullptr);
    EXPECT_EQ(s.ctx, reinterpret_cast<ceval_ctx *>(&s));
}

TEST_F(Design, EvaluationSlotDerivativesMatchDifferences)
{
    // The fixed seed repeats the same shapes on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const double h = 1e-6;
    for (int round = 0; round < 20; round++) {
        fresh_design();
        // The ends are at least 1 apart in x, so the line cannot degenerate.
        uint32_t line = offset_of(add_line({u(rng), u(rng), u(rng)}, {3 + u(rng), u(rng), u(rng)}));
        arc_rec a = arc_between({u(rng), u(rng), 1}, {4 + u(rng), u(rng), 1}, 0.5 + (u(rng) + 1));
        uint32_t arc = offset_of(add_arc(a));
        std::vector<vec3> p, t;
        for (int k = 0; k < 5; k++) {
            p.push_back({(double)k, u(rng), 0.2 * u(rng)});
            vec3 d{1, 0.3 * u(rng), 0};
            v3_unit(&d);
            t.push_back(d);
        }
        uint32_t spl = offset_of(add_spline(p, t));
        // The arc and spline ranges stop short of the ends, so that tt - h and tt + h both stay
        // inside.
        struct Probe {
            uint32_t off;
            double   lo, hi;
        } probes[] = {{line, -5, 5}, {arc, 0.01, 3.99}, {spl, 0.05, 3.95}};
        for (const Probe &pr : probes) {
            ceval_slots s{};
            ceval_ctx ctx{};
            ASSERT_EQ(ceval_setup(pr.off, &s, &ctx, nullptr, 0), 1);
            double tt = pr.lo + (pr.hi - pr.lo) * (u(rng) + 1) / 2;
            // Spline pieces meet at whole parameters, and a difference taken across a joint would
            // mix two pieces. A value such as 2.0004 moves to 2.0104.
            if (pr.off == spl && std::fabs(tt - std::round(tt)) < 1e-3)
                tt += 0.01;
            vec3 d, a0, a1;
            s.deriv(&d, s.ctx, tt);
            s.point(&a0, s.ctx, tt - h);
            s.point(&a1, s.ctx, tt + h);
            vec3 cd{(a1.x - a0.x) / (2 * h), (a1.y - a0.y) / (2 * h), (a1.z - a0.z) / (2 * h)};
            // The tolerance grows with the derivative: a length of 3 allows 4e-6.
            EXPECT_LE(dist(d, cd), 1e-6 * (1 + v3_len(&d))) << "round " << round;
        }
    }
}

TEST_F(Design, CollectorKeepsTheFirstTwo)
{
    uint32_t line = offset_of(add_line({0, 0, 0}, {2, 0, 0}));
    ceval_slots s{};
    ceval_ctx ctx{};
    ASSERT_EQ(ceval_setup(line, &s, &ctx, nullptr, CEVAL_SWAP), 1);
    the_list.count = 0;
    vec3 p[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // The third point finds the list full and is dropped. The swap flag exchanges the two
    // parameters, so the second call, with 1 and 11, is stored as ta = 11 and tb = 1.
    for (int k = 0; k < 3; k++)
        s.collect(&p[k], s.ctx, k, 10 + k);
    ASSERT_EQ(the_list.count, 2u);
    EXPECT_EQ(recs[0].p.x, 1);
    EXPECT_EQ(recs[1].p.x, 2);
    EXPECT_EQ(recs[1].ta, 11);
    EXPECT_EQ(recs[1].tb, 1);
}
