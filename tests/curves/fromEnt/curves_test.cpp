/*
** curves_test.cpp -- every curve entity as a NURBS record in both rational
** modes, traced against its entity both ways; stored records shown whole
** come back as written; chains join into one curve through each member;
** converting a design and freeing the results leaves the pool as it was.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/n_chain.h"
#include "curves/n_map.h"
#include "database/ent.h"
#include "fixtures.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/pool.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"

namespace {

/* The entity's own object as a tracer over its shown range. */
struct ent_tracer : tracer {
    curve_obj o{};
    bool      ok = false;
    explicit ent_tracer(int32_t h)
    {
        ok = curve_load_by_index(&o, h) == 0 && curve_open(&o) == 0;
        double r[2] = {0, 1};
        if (ok)
            curve_param_range(&o, r);
        a = r[0];
        b = r[1];
    }
    ~ent_tracer() override
    {
        if (ok)
            curve_close(&o);
    }
    void at(double t, vec3 *P, vec3 *D1, vec3 *D2) const override
    {
        curve_eval_d2(const_cast<curve_obj *>(&o), t, P, D1, D2);
    }
};

bool is_arc(int k) { return k >= K_ARC10 && k <= K_ARC360; }

double arc_radius(int32_t h)
{
    arc_rec a;
    ent_get(&a, ent_offset(h, ENT_ARC, nullptr) + ENT_HDR, sizeof a);
    return a.r;
}

double unit_angle(vec3 a, vec3 b)
{
    vec3 c;
    v3_cross(&c, &a, &b);
    return std::atan2(v3_len(&c), v3_dot(&a, &b));
}

long live_blocks()
{
    pool_walk_entry w = {};
    long            n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}

}  // namespace

/* Lines and point lists exact; arcs exact with the rational mode on and
** within the polynomial and removal bounds with it off; splines and NURBS
** curves exact but for the knot removal; the ellipse polynomial within the
** reduction's bound with the mode off. Ends and end tangents the entity's. */
TEST(EntityCurves, EachKindInBothModesTracedBothWays)
{
    double worst_off = 0.0;
    for (int mode = 1; mode >= 0; mode--)
        for (double s : kSizes)
            for (int k = 0; k < K_KINDS; k++) {
                SCOPED_TRACE(std::string(kind_name(k)) + " mode " + std::to_string(mode) +
                             " size " + std::to_string(s));
                fresh_design();
                rational_mode_set(mode);
                int32_t h = make_kind(k, s);
                ASSERT_GE(h, 0);
                nurbs_curve c;
                uint32_t    off = 0;
                ASSERT_EQ(nurbs_curve_from_entity(&c, &off, h, 2), 0);
                EXPECT_EQ(off, ent_offset(h, 0, nullptr));   /* the entity offset for every type */
                EXPECT_EQ(c.state, 0);
                {
                    ent_tracer e(h);
                    ASSERT_TRUE(e.ok);
                    nurbs_tracer n(&c);
                    double r = is_arc(k) ? arc_radius(h) : s;
                    double removal = KNOT_REM_TOL * std::min(1.0, s) * 1.001;
                    double tol = 1e-12 * r;
                    if (is_arc(k) && !mode)
                        tol = 4e-7 * r + removal;
                    else if (k == K_SPLINE || k == K_SPLINE_CUT)
                        tol = removal + 1e-12 * s;
                    else if (k == K_ELLIPSE && !mode)
                        /* the reduction's bound is absolute, and the knot
                        ** removal that ends it adds its own */
                        tol = 2.0 * KNOT_REM_TOL * 1.001;
                    double d = std::max(trace_max(n, e, 240), trace_max(e, n, 240));
                    EXPECT_LE(d, tol);
                    if (is_arc(k) && !mode)
                        worst_off = std::max(worst_off, d / r);
                    if (k == K_ELLIPSE && !mode)
                        std::printf("[ report ] ellipse, rational mode off, size %g: largest distance %.3g\n", s, d);
                    if (k == K_ELLIPSE) {
                        EXPECT_EQ((c.flags & NURBS_RATIONAL) != 0, mode == 1);
                    }
                    /* ends and end directions */
                    for (int end = 0; end < 2; end++) {
                        vec3 P, D1, D2, Q, E1, E2;
                        e.at(end ? e.b : e.a, &P, &D1, &D2);
                        n.at(end ? n.b : n.a, &Q, &E1, &E2);
                        EXPECT_LE(v3_dist(&P, &Q), tol) << "end " << end;
                        if (k != K_PLIST) {
                            EXPECT_LE(unit_angle(D1, E1), mode || !is_arc(k) ? 1e-9 : 1e-6) << "end " << end;
                        }
                    }
                    if (is_arc(k) && mode) {
                        /* parameter is arc length: the range is sweep times radius */
                        arc_rec a;
                        ent_get(&a, off + ENT_HDR, sizeof a);
                        EXPECT_NEAR(c.t1 - c.t0, a.sweep * a.r, 1e-12 * a.r);
                    }
                }
                nurbs_curve_free(&c);
            }
    rational_mode_set(1);
    std::printf("[ report ] arcs, rational mode off: largest distance %.3g of the radius\n", worst_off);
}

/* A point list's vertices sit at their cumulative lengths. */
TEST(EntityCurves, PointListVerticesAtCumulativeLengths)
{
    for (double s : kSizes) {
        fresh_design();
        std::vector<vec3> p = {{0, 0, 0}, {3 * s, 0, 0}, {3 * s, 4 * s, 0}, {3 * s, 4 * s, 12 * s}};
        int32_t           h = make_plist(p);
        nurbs_curve       c;
        ASSERT_EQ(nurbs_curve_from_entity(&c, nullptr, h, 0), 0);
        const double L[4] = {0, 3 * s, 7 * s, 19 * s};
        for (int i = 0; i < 4; i++) {
            vec3 q;
            nurbs_curve_eval(&c, L[i], 0, &q);
            EXPECT_LE(v3_dist(&q, &p[i]), 1e-14 * s) << "vertex " << i << " size " << s;
        }
        EXPECT_DOUBLE_EQ(c.t1, 19 * s);
        nurbs_curve_free(&c);
    }
}

/* Shown whole with the rational mode on and simple knots, a stored curve
** and a stored surface come back as they were written. */
TEST(EntityCurves, StoredRecordsShownWholeComeBackAsWritten)
{
    rational_mode_set(1);
    for (double s : kSizes) {
        fresh_design();
        double   knots[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
        nurbs_cp cps[6] = {{0, 0, 0, 1}, {s, s, 0, 2}, {2 * s, 0, s, 0.5},
                           {3 * s, s, 0, 1}, {4 * s, 0, 0, 1.5}, {5 * s, s, s, 1}};
        nurbs_curve w;
        nurbs_curve_init(&w);
        w.order = 4;
        w.n = 6;
        w.knots = knots;
        w.cps = cps;
        w.t1 = 3;
        w.flags = NURBS_RATIONAL;
        int32_t     h = store_curve(w);
        nurbs_curve c;
        ASSERT_EQ(nurbs_curve_from_entity(&c, nullptr, h, 0), 0);
        ASSERT_EQ(c.n, 6u);
        ASSERT_EQ(c.order, 4u);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(c.knots[i], knots[i]);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(c.cps[i].x, cps[i].x);
            EXPECT_EQ(c.cps[i].w, cps[i].w);
        }
        nurbs_curve_free(&c);

        int32_t    hs = make_nsurf(s);
        nurbs_surf sf;
        uint32_t   edge = 99, soff = 0;
        ASSERT_EQ(nurbs_surf_from_entity(&sf, &soff, &edge, hs), 0);
        EXPECT_EQ(soff, ent_offset(hs, 0, nullptr));
        ASSERT_EQ(sf.n_u, 4u);
        ASSERT_EQ(sf.n_v, 4u);
        const double ku[7] = {0, 0, 0, 1, 2, 2, 2}, kv[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(sf.knots_u[i], ku[i]);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(sf.knots_v[i], kv[i]);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(sf.net[j * 4 + i].y, s * j * 0.8);
        nurbs_surf_free(&sf);
    }
}

/* A reversed line, an arc and a spline chained end to end become one
** curve through each member; the parameters after each member mark the
** joints. */
TEST(EntityCurves, ChainJoinsIntoOneCurveThroughEachMember)
{
    for (int mode = 1; mode >= 0; mode--)
        for (double s : kSizes) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " size " + std::to_string(s));
            fresh_design();
            rational_mode_set(mode);
            /* the line is stored from its far end back to the joint */
            vec3 A = {-2 * s, 0, 0}, B = {0, 0, 0};
            int32_t hl = make_line(B, A);
            arc_rec arc{};
            arc.c = {0, s, 0};
            arc.n = {0, 0, 1};
            arc.s = {0, -1, 0};
            arc.r = s;
            arc.sweep = 0.5 * M_PI;
            int32_t ha = ent_new_arc(&arc);
            int32_t hs = make_spline({{s, s, 0}, {s, 3 * s, s}, {2 * s, 4 * s, 0}},
                                     {{0, 1, 0}, {0.3, 1, 0.2}, {1, 0, 0}}, false);
            ASSERT_GE(hl, 0);
            ASSERT_GE(ha, 0);
            ASSERT_GE(hs, 0);
            chain_params p{0, 2, 0, 0, 0.0, nullptr};
            ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
            chain_mark_candidates(0xFFFFFFFFu);
            vec3f e;
            ASSERT_EQ(chain_add_entity(&e, (uint32_t)hl, 1), 0);
            ASSERT_EQ(chain_add_entity(&e, (uint32_t)ha, 0), 0);
            ASSERT_EQ(chain_add_entity(&e, (uint32_t)hs, 0), 0);
            nurbs_curve c;
            uint32_t    count = 0;
            double     *params = nullptr;
            ASSERT_EQ(nurbs_from_chain(0, &c, &count, &params,
                                       NURBS_CHAIN_PARAMS | NURBS_CHAIN_REMOVE | NURBS_CHAIN_SCALE),
                      0);
            chain_end();
            ASSERT_EQ(count, 3u);
            ASSERT_NE(params, nullptr);
            double tol = (mode ? 1e-12 * s : 4e-7 * s) + KNOT_REM_TOL * std::min(1.0, s) * 1.001;
            nurbs_tracer whole(&c);
            const int32_t members[3] = {hl, ha, hs};
            for (int m = 0; m < 3; m++) {
                ent_tracer et(members[m]);
                EXPECT_LE(trace_max(et, whole, 200), tol) << "member " << m;
                EXPECT_LT(params[m], params[m + 1]);
            }
            /* the joints at the parameters reported */
            const vec3 joint[4] = {A, B, {s, s, 0}, {2 * s, 4 * s, 0}};
            for (int m = 0; m < 4; m++) {
                vec3 q;
                nurbs_curve_eval(&c, params[m], 0, &q);
                EXPECT_LE(v3_dist(&q, &joint[m]), tol) << "joint " << m;
            }
            efree(params);
            nurbs_curve_free(&c);
        }
    rational_mode_set(1);
}

/* An empty chain gives 1; a member that is no curve gives -1 with the
** record untouched and nothing left allocated; a single reversed member
** comes back reversed. */
TEST(EntityCurves, ChainEdgeCases)
{
    fresh_design();
    vec3    P = {1, 2, 3};
    int32_t hp = ent_new_point(&P);
    int32_t hl = make_line({0, 0, 0}, {1, 0, 0});
    chain_params p{0, 2, 0, 0, 0.0, nullptr};

    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.n = 77;
    EXPECT_EQ(nurbs_from_chain(0, &c, nullptr, nullptr, 0), 1);
    vec3f e;
    ASSERT_EQ(chain_add_entity(&e, (uint32_t)hl, 0), 0);
    chain_elem16 bad = {ent_offset(hp, 0, nullptr), 0.0f, 0.0f, 0};
    ASSERT_GT(chain_elem_room(), chain_elem_count());
    chain_elem_put(&bad, 0, 0, 1);
    chain_rec_at(0)->count = 2;
    chain_set_elem_count(chain_elem_count() + 1);
    double *params = nullptr;
    long    before = live_blocks();
    EXPECT_EQ(nurbs_from_chain(0, &c, nullptr, &params, NURBS_CHAIN_PARAMS), -1);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(c.n, 77u);
    EXPECT_EQ(params, nullptr);
    chain_end();

    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    ASSERT_EQ(chain_add_entity(&e, (uint32_t)hl, 1), 0);
    ASSERT_EQ(nurbs_from_chain(0, &c, nullptr, nullptr, 0), 0);
    chain_end();
    vec3 q;
    nurbs_curve_eval(&c, c.t0, 0, &q);
    EXPECT_EQ(q.x, 1.0);
    nurbs_curve_free(&c);
}

/* Converting a design of every kind and freeing the results leaves the
** per-command pool as it was. */
TEST(EntityCurves, ConvertingADesignLeavesThePool)
{
    for (int mode = 1; mode >= 0; mode--) {
        fresh_design();
        rational_mode_set(mode);
        std::vector<int32_t> curves, surfs;
        for (int k = 0; k < K_KINDS; k++)
            curves.push_back(make_kind(k, 1.0));
        surfs.push_back(make_grid(1.0, 3, 4, true));
        surfs.push_back(make_nsurf(1.0));
        for (int pass = 0; pass < 2; pass++) {
            long before = live_blocks();
            for (int32_t h : curves) {
                nurbs_curve c;
                ASSERT_EQ(nurbs_curve_from_entity(&c, nullptr, h, 2), 0);
                nurbs_curve_free(&c);
            }
            for (int32_t h : surfs) {
                nurbs_surf sf;
                ASSERT_EQ(nurbs_surf_from_entity(&sf, nullptr, nullptr, h), 0);
                nurbs_surf_free(&sf);
            }
            /* the first pass may leave the program's lazy set-up behind */
            if (pass == 1) {
                EXPECT_EQ(live_blocks(), before) << "mode " << mode;
            }
        }
    }
    rational_mode_set(1);
}
