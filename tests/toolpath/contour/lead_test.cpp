/*
** lead_test.cpp -- lead lines and arcs, approach and departure moves with
** their compensation codes, the corner test and the ramp angle rule, on
** small loops whose answers follow from the sketch.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/bucket.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

namespace {

struct loop_fix {
    bucket_ctx  *g;
    bucket_loop *L;
    loop_fix(const std::vector<vec3> &pts, uint32_t flags, bool closed)
    {
        g = bucket_create(1e-8);
        bucket_set_cell(g, 1.0, 1.0);
        L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
        for (const vec3 &p : pts)
            bucket_add_point(g, &p, BKN_SEGMENT);
        if (closed)
            bucket_loop_mark_closed(g);
        L->flags |= flags;
    }
    ~loop_fix() { bucket_free(g); }
    bucket_node *last_elem() const { return L->last->prev; }
};

const std::vector<vec3> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
const std::vector<vec3> run{{-10, 0, 0}, {0, 0, 0}, {10, 0, 0}};

void lead(cont_lead_rec *r, const char *len, const char *ang, const char *rad)
{
    std::memset(r, 0, sizeof *r);
    std::snprintf(r->len, sizeof r->len, "%s", len);
    std::snprintf(r->angle, sizeof r->angle, "%s", ang);
    std::snprintf(r->radius, sizeof r->radius, "%s", rad);
}

void near3(const vec3 &a, const vec3 &b, const char *what, size_t i)
{
    EXPECT_NEAR(a.x, b.x, 1e-9) << what << " case " << i;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what << " case " << i;
}

} // namespace

TEST(ContLead, Lines)
{
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
    struct C {
        int side, exit;
        bool closed_square;
        const char *len, *ang;
        vec3 pt, dir;
    } cases[] = {
        /* 0: entry 0.5 at 0 degrees, right side, loop from the origin along +X */
        {1, 0, true, "0.5", "0", {-0.5, 0, 0}, {1, 0, 0}},
        /* 1: turned 30 degrees toward the tool on the left */
        {2, 0, false, "0.5", "30", {-0.5 * c30, 0.5 * s30, 0}, {c30, -s30, 0}},
        /* 2: ... and on the right */
        {1, 0, false, "0.5", "30", {-0.5 * c30, -0.5 * s30, 0}, {c30, s30, 0}},
        /* 3: exit beyond the end of an open run, right side */
        {1, 1, false, "0.5", "0", {10.5, 0, 0}, {1, 0, 0}},
        /* 4: exit turned toward the tool on the left */
        {2, 1, false, "1", "90", {10, 1, 0}, {0, 1, 0}},
        /* 5: a closed loop whose start corner turns toward the tool: the lead
        ** runs along the incoming element */
        {2, 0, true, "0.5", "0", {0, 0.5, 0}, {0, -1, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        cont_side_set(c.side);
        loop_fix f(c.closed_square ? square : run, 0x4, c.closed_square);
        cont_lead_rec r;
        lead(&r, c.len, c.ang, "0");
        bucket_node *n = c.exit ? f.last_elem() : (c.closed_square ? f.L->first : f.L->first->next);
        vec3 pt, dir;
        ASSERT_EQ(cont_lead_line(&r, &pt, &dir, f.L, n, &tool_cur, nullptr, c.exit), 0) << i;
        near3(pt, c.pt, "point", i);
        near3(dir, c.dir, "direction", i);
    }
}

TEST(ContLead, Arcs)
{
    struct C {
        int side, exit;
        vec3 pt, dir, centre;
    } cases[] = {
        /* 0: entry arc on the left: quarter circle from (-1, 1) into the start */
        {2, 0, {-1, 1, 0}, {0, -1, 0}, {0, 1, 0}},
        /* 1: on the right */
        {1, 0, {-1, -1, 0}, {0, 1, 0}, {0, -1, 0}},
        /* 2: exit arc on the right of a run ending at (10, 0) */
        {1, 1, {11, -1, 0}, {0, -1, 0}, {10, -1, 0}},
        /* 3: on the left */
        {2, 1, {11, 1, 0}, {0, 1, 0}, {10, 1, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        cont_side_set(c.side);
        loop_fix f(run, 0x4, false);
        cont_lead_rec r;
        lead(&r, "0", "90", "1");
        bucket_node *n = c.exit ? f.last_elem() : f.L->first->next;
        vec3 pt, dir;
        arc_rec a;
        ASSERT_EQ(cont_lead_arc(&r, &pt, &dir, &a, f.L, n, &tool_cur, nullptr, c.exit), 0) << i;
        near3(pt, c.pt, "point", i);
        near3(dir, c.dir, "direction", i);
        near3(a.c, c.centre, "centre", i);
        EXPECT_NEAR(a.r, 1, 1e-12);
        /* The arc's own start and end: the lead point and the loop end. */
        vec3 w;
        v3_cross(&w, &a.n, &a.s);
        vec3 s{a.c.x + a.s.x, a.c.y + a.s.y, 0};
        vec3 e{a.c.x + std::cos(a.sweep) * a.s.x + std::sin(a.sweep) * w.x,
               a.c.y + std::cos(a.sweep) * a.s.y + std::sin(a.sweep) * w.y, 0};
        vec3 base = c.exit ? vec3{10, 0, 0} : vec3{0, 0, 0};
        near3(c.exit ? s : e, base, "joins the loop", i);
        near3(c.exit ? e : s, c.pt, "lead end", i);
    }
    /* No radius: no lead. */
    cont_side_set(2);
    loop_fix f(square, 0x4, true);
    cont_lead_rec r;
    lead(&r, "0", "90", "0");
    vec3 pt, dir;
    arc_rec a;
    EXPECT_EQ(cont_lead_arc(&r, &pt, &dir, &a, f.L, f.L->first, &tool_cur, nullptr, 0), -1);
}

TEST(ContLead, TypesOnFirstOffsetsOnly)
{
    loop_fix first(square, 0x4, true), third(square, 0, true);
    int want_first[5] = {0, 1, 2, 3, 4}, want_third[5] = {0, 0, 0, 3, 4};
    for (int t = 0; t < 5; t++) {
        EXPECT_EQ(cont_lead_type(t, first.L), want_first[t]) << t;
        EXPECT_EQ(cont_lead_type(t, third.L), want_third[t]) << t;
    }
    EXPECT_EQ(cont_lead_type(9, first.L), 0);
}

TEST(ContLead, ApproachAndDeparture)
{
    struct C {
        int machine, side, mode, comp_setting;
        const char *dist;
        uint32_t loop_flags;
        uint32_t flags;
        int rc;
        uint32_t kind;
        vec3 pt;
    } cases[] = {
        /* 0: mode 2, 2-axis, compensation setting clear: 42 in on the right */
        {2, 1, 2, 0, "0.2", 0x100, 2, 0, 42, {0, -0.2, 0}},
        /* 1: ... departure 40 */
        {2, 1, 2, 0, "0.2", 0x100, 3, 0, 40, {0, -0.2, 0}},
        /* 2: left side 41 */
        {2, 2, 2, 0, "0.2", 0x100, 2, 0, 41, {0, 0.2, 0}},
        /* 3: compensation setting on: the feed kinds instead (plunge feed in) */
        {2, 1, 2, 1, "0.2", 0x100, 2, 0, 11, {0, -0.2, 0}},
        /* 4: wire EDM always takes the codes */
        {0, 1, 2, 1, "0.2", 0x100, 2, 0, 42, {0, -0.2, 0}},
        /* 5: mode 1: feed kinds, exit feed choice 1 is feed */
        {2, 2, 1, 0, "0.2", 0x100, 3, 0, 1, {0, 0.2, 0}},
        /* 6: too short a distance */
        {2, 1, 2, 0, "0.00005", 0x100, 2, -1, 0, {0, 0, 0}},
        /* 7: side 0 */
        {2, 0, 2, 0, "0.2", 0x100, 2, -1, 0, {0, 0, 0}},
        /* 8: mode 0 */
        {2, 1, 0, 0, "0.2", 0x100, 2, -1, 0, {0, 0, 0}},
        /* 9: mode 3 off an island */
        {2, 1, 3, 0, "0.2", 0x100, 0, -1, 0, {0, 0, 0}},
        /* 10: mode 3 on an island that gives no more offsets: plus the next step */
        {2, 2, 3, 0, "0.2", 0x20108, 0, 0, 11, {0, 0.5, 0}},
        /* 11: an open loop entered without lead: plus the next step */
        {2, 2, 1, 0, "0.2", 0, 0, 0, 11, {0, 0.5, 0}},
    };
    cont_step_block side{2, 3, 0.3, 2, 0.3, 0.4, DBL_MAX};
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const C &c = cases[i];
        nc_cut_menu_set(c.machine);
        cont_side_set(c.side);
        cont_dlg.approach_mode = (int8_t)c.mode;
        cont_settings.choice[CONT_C_COMP] = (uint8_t)c.comp_setting;
        std::snprintf(cont_dlg.approach_dist, sizeof cont_dlg.approach_dist, "%s", c.dist);
        cont_entry_feed_set(0);
        cont_exit_feed_set(1);
        loop_fix f(square, c.loop_flags, false);
        f.L->owner = 0;          /* pass 0: the next step is the finish step 0.3 */
        vec3 p{0, 0, 0}, t{1, 0, 0}, pt;
        uint32_t kind = 99;
        int rc = cont_approach_move(&pt, &kind, &p, &t, f.L, &side, c.flags);
        EXPECT_EQ(rc, c.rc) << "case " << i;
        if (rc == 0) {
            EXPECT_EQ(kind, c.kind) << "case " << i;
            near3(pt, c.pt, "point", i);
        }
    }
    nc_cut_menu_set(2);
}

TEST(ContLead, CornerTest)
{
    struct C {
        int side;
        vec3 a, b;
        int want;
    } cases[] = {
        /* 0: side 0 */
        {0, {1, 0, 0}, {0, 1, 0}, -1},
        /* 1: parallel */
        {2, {1, 0, 0}, {1, 0, 0}, -1},
        /* 2..5: the sign of a x b against the side */
        {1, {1, 0, 0}, {0, 1, 0}, 0},
        {1, {1, 0, 0}, {0, -1, 0}, 1},
        {2, {1, 0, 0}, {0, -1, 0}, 0},
        {2, {1, 0, 0}, {0, 1, 0}, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        cont_side_set(cases[i].side);
        EXPECT_EQ(cont_corner_turns_out(&cases[i].a, &cases[i].b), cases[i].want) << i;
    }
}

TEST(ContLead, RampAngle)
{
    const double a = 0.3;
    struct C {
        int type, g, side;
        double want;
    } cases[] = {
        {0, 0, 1, a}, {3, 1, 1, a},                     /* no ramp type: unchanged */
        {1, 0, 1, M_PI - a}, {1, 0, 2, M_PI + a},
        {2, 1, 1, 2 * M_PI - a}, {2, 1, 0, a},
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++)
        EXPECT_NEAR(cont_ramp_angle_adjust(cases[i].type, a, cases[i].g, cases[i].side), cases[i].want,
                    1e-15)
            << i;
    vec3 v{1, 0, 0}, r;
    cont_rotate_z(&r, &v, M_PI / 2);
    EXPECT_NEAR(r.x, 0, 1e-15);
    EXPECT_NEAR(r.y, 1, 1e-15);
}
