/*
** list_test.cpp -- the machining boundary list over stored surface curves:
** a surface's boundary loaded along its next words, chains walked in any
** order against the test's own reading of the trailer tables, extended and
** reversed ends, trims, both owners, 16- and 20-byte tables, damaged
** trailers and cyclic links, at three sizes.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"
#include "toolpath/gen_bnd.h"

#include "fixture.h"

namespace {

class BndList : public ::testing::Test {
protected:
    void TearDown() override { bnd_free(); }
};

/* A closed chain of three curves stored on a surface (10, 5 and 8 trimmed
** points), the middle one reversed and on its second owner: total 24, point
** 23 is point 0, and points asked in random order (and backwards after
** forwards) equal the test's reading. */
TEST_F(BndList, ClosedChainWalkedInAnyOrder)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double tol = 1e-6 * S;
        uint32_t surf = square_surface(S), other = square_surface(S);
        const double PI = std::acos(-1.0);
        /* 10 trimmed points: 12 entries trimmed inside at both ends */
        link_spec a{arc_table(S, 12, 0, 2 * PI / 3, 0), {surf, other}, BND_CLOSED, true, 1, 0.25f, 9, 0.5f};
        link_spec b{arc_table(S, 4, 4 * PI / 3, 2 * PI / 3, 20), {other, surf}, 0, false};
        link_spec c{arc_table(S, 7, 4 * PI / 3, 2 * PI, 40), {surf, other}, BND_CLOSED | BND_CHAIN_END, true};
        b.code = (uint16_t)(BND_REVERSED << 6);
        uint32_t ta, tb, tc;
        uint32_t ca = link_curve(a, &ta), cb = link_curve(b, &tb), cc = link_curve(c, &tc);
        set_next(ta, 0, cb);
        set_next(tb, 1, cc);
        surf_attr_set(surf, ca);
        ASSERT_EQ(bnd_from_surface(surf), 0);
        EXPECT_EQ(bnd_owner(), surf);
        ASSERT_EQ(bnd_count(), 3u);
        uint32_t key, flags;
        ASSERT_EQ(bnd_get(1, &key, &flags), 0);
        EXPECT_EQ(key, tb);
        EXPECT_EQ(flags, (uint32_t)(BND_REVERSED | BND_SIDE2));
        EXPECT_EQ(bnd_chain_count(), 1u);

        std::vector<double> pa, pb, pc;
        std::vector<vec2> want = expected_points(a, 0, &pa), wb = expected_points(b, 1, &pb),
                          wc = expected_points(c, 0, &pc);
        ASSERT_EQ(want.size(), 10u);
        ASSERT_EQ(wb.size(), 4u);
        std::reverse(wb.begin(), wb.end());
        std::reverse(pb.begin(), pb.end());
        std::vector<double> params = pa;
        want.insert(want.end(), wb.begin(), wb.end());
        want.insert(want.end(), wc.begin(), wc.end());
        params.insert(params.end(), pb.begin(), pb.end());
        params.insert(params.end(), pc.begin(), pc.end());
        want.push_back(want[0]);
        params.push_back(params[0]);

        bnd_walker w;
        ASSERT_EQ(bnd_walker_init(&w, 0), 0);
        ASSERT_EQ(bnd_walker_total(&w), 22u);   /* 10 + 4 + 7 + 1 */
        EXPECT_EQ(w.chain_flags, BND_CLOSED);
        std::vector<uint32_t> order(22);
        std::iota(order.begin(), order.end(), 0u);
        std::mt19937 rng(5);
        std::shuffle(order.begin(), order.end(), rng);
        order.insert(order.end(), {21, 2, 15, 0, 11});
        for (uint32_t i : order) {
            SCOPED_TRACE(i);
            vec2 p;
            double t;
            ASSERT_EQ(bnd_point_param(&p, &t, &w, i), 0);
            expect_near(p, want[i], tol);
            EXPECT_NEAR(t, params[i], 1e-4 * (1 + std::fabs(params[i])));
        }
        vec2 p{7, 7};
        EXPECT_EQ(bnd_point(&p, &w, 22), -1);
        EXPECT_EQ(bnd_walker_init(&w, 1), -1);
        bnd_free();
    }
}

/* The 10/5/8 chain of the list's own words: total 24, point 23 = point 0. */
TEST_F(BndList, TotalsOfTrimmedCurves)
{
    uint32_t surf = square_surface(1);
    std::vector<uint32_t> keys;
    for (int n : {10, 5, 8}) {
        link_spec L{arc_table(1, n, 0, 1, 0), {surf, 0}, 0, false};
        uint32_t t;
        link_curve(L, &t);
        keys.push_back(t);
    }
    bnd_alloc();
    bnd_set_box(0, 0, 1, 1);
    bnd_append(keys[0], BND_CLOSED);
    bnd_append(keys[1], 0);
    bnd_append(keys[2], BND_CLOSED | BND_CHAIN_END);
    bnd_walker w;
    ASSERT_EQ(bnd_walker_init(&w, 0), 0);
    EXPECT_EQ(bnd_walker_total(&w), 24u);
    vec2 p0, p23;
    ASSERT_EQ(bnd_point(&p23, &w, 23), 0);
    ASSERT_EQ(bnd_point(&p0, &w, 0), 0);
    EXPECT_EQ(p0.x, p23.x);
    EXPECT_EQ(p0.y, p23.y);
}

/* One curve with BND_EXTEND: both free ends run along the end segments to
** the box edge; a degenerate end segment leaves the table point. */
TEST_F(BndList, ExtendedEndsReachTheBox)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        uint32_t surf = square_surface(S);
        auto E = [&](double u, double v, float t) { return entry{(float)(u * S), (float)(v * S), 0, 0, t}; };
        struct row {
            std::vector<entry> table;
            vec2 first, last;
            int first_result;
        } rows[] = {
            {{E(0.3, 0.5, 0), E(0.4, 0.5, 1), E(0.5, 0.6, 2), E(0.6, 0.6, 3)}, {0, 0.5}, {1, 0.6}, 0},
            {{E(0.5, 0.2, 0), E(0.6, 0.3, 1), E(0.7, 0.5, 2)}, {0.3, 0}, {0.95, 1}, 0},
            {{E(0.5, 0.5, 0), E(0.5, 0.5, 1), E(0.7, 0.5, 2)}, {0.5, 0.5}, {1, 0.5}, 0},
        };
        for (const row &r : rows) {
            link_spec L{r.table, {surf, 0}, 0, true};
            uint32_t t;
            link_curve(L, &t);
            bnd_alloc();
            bnd_set_box(0, 0, S, S);
            bnd_append(t, BND_EXTEND | BND_CHAIN_END);
            bnd_walker w;
            ASSERT_EQ(bnd_walker_init(&w, 0), 0);
            uint32_t n = bnd_walker_total(&w);
            ASSERT_EQ(n, r.table.size());
            vec2 p;
            double par;
            ASSERT_EQ(bnd_point_param(&p, &par, &w, 0), 0);
            expect_near(p, vec2{r.first.x * S, r.first.y * S}, 1e-6 * S);
            ASSERT_EQ(bnd_point_param(&p, &par, &w, n - 1), 0);
            expect_near(p, vec2{r.last.x * S, r.last.y * S}, 1e-6 * S);
            /* the stored trailer keeps its trims */
            curve_link_head h;
            ent_get(&h, t, sizeof h);
            float f0 = h.f0, f1 = h.f1;
            EXPECT_EQ(f0, 0.0f);
            EXPECT_EQ(f1, 1.0f);
        }
    }
}

/* A reversed entry of 6 points gives them last to first, its trim end first. */
TEST_F(BndList, ReversedEntry)
{
    uint32_t surf = square_surface(1);
    link_spec L{arc_table(1, 7, 0, 2, 0), {surf, 0}, 0, false, 0, 0.5f, 5, 0.5f};
    uint32_t t;
    link_curve(L, &t);
    std::vector<vec2> want = expected_points(L, 0);
    ASSERT_EQ(want.size(), 7u);
    bnd_alloc();
    bnd_append(t, BND_REVERSED | BND_CHAIN_END);
    bnd_walker w;
    ASSERT_EQ(bnd_walker_init(&w, 0), 0);
    EXPECT_EQ(w.direction, 1u);
    for (uint32_t i = 0; i < 7; i++) {
        vec2 p;
        ASSERT_EQ(bnd_point(&p, &w, i), 0);
        expect_near(p, want[6 - i], 1e-7);
    }
}

/* Trailers the table cannot hold load as 0 points; nothing outside is read. */
TEST_F(BndList, DamagedTrailers)
{
    uint32_t surf = square_surface(1);
    struct row {
        const char *what;
        int n_written, s0, s1;
    } rows[] = {
        {"one entry", 1, 0, 0},
        {"no entries", 0, 0, 0},
        {"end beyond the table", 4, 0, 3},
        {"start after end", 4, 2, 1},
        {"count beyond the store", 60000, 0, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        link_spec L{arc_table(1, 4, 0, 1, 0), {surf, 0}, 0, false, (uint16_t)r.s0, 0, r.s1, 1, r.n_written};
        uint32_t t;
        uint32_t c = link_curve(L, &t);
        curve_link_head h;
        EXPECT_EQ(bnd_link_load(&h, t, 0), 0u);
        EXPECT_EQ(bnd_link_load(&h, c, 1), 0u);

        /* a closed chain of it has no points at all, not a first one repeated */
        bnd_alloc();
        bnd_append(t, BND_CLOSED | BND_CHAIN_END);
        bnd_walker w;
        ASSERT_EQ(bnd_walker_init(&w, 0), 0);
        EXPECT_EQ(bnd_walker_total(&w), 0u);
        vec2 p;
        EXPECT_EQ(bnd_point(&p, &w, 0), -1);
    }
}

/* Loading follows the surface's next words: a curve marked by its creator
** is passed over, a curve of another surface ends it, and a cyclic chain
** stops at the list's 1000 entries. */
TEST_F(BndList, LoadingWalks)
{
    uint32_t surf = square_surface(1), other = square_surface(1);
    uint32_t t1, t2, t3, t4;
    link_spec a{arc_table(1, 3, 0, 1, 0), {surf, 0}, BND_CHAIN_END, false};
    link_spec marked{arc_table(1, 3, 1, 2, 0), {surf, 0}, 0x8000, false};
    link_spec b{arc_table(1, 3, 2, 3, 0), {surf, 0}, BND_CHAIN_END, false};
    link_spec foreign{arc_table(1, 3, 3, 4, 0), {other, 0}, BND_CHAIN_END, false};
    uint32_t ca = link_curve(a, &t1), cm = link_curve(marked, &t2), cb = link_curve(b, &t3),
             cf = link_curve(foreign, &t4);
    set_next(t1, 0, cm);
    set_next(t2, 0, cb);
    set_next(t3, 0, cf);
    surf_attr_set(surf, ca);
    ASSERT_EQ(bnd_from_surface(surf), 0);
    ASSERT_EQ(bnd_count(), 2u);
    uint32_t key = 0, flags = 0;
    bnd_get(1, &key, &flags);
    EXPECT_EQ(key, t3);
    EXPECT_EQ(bnd_chain_count(), 2u);

    /* a curve whose next word names itself: loaded once, the loop ends */
    set_next(t4, 0, cf);
    surf_attr_set(other, cf);
    errors_shown.clear();
    ASSERT_EQ(bnd_from_surface(other), 0);
    EXPECT_EQ(bnd_count(), 1u);
    EXPECT_TRUE(errors_shown.empty());

    /* more curves than the list holds: the first thousand and a message */
    uint32_t many = square_surface(1), first = 0, prev_t = 0;
    for (uint32_t i = 0; i <= BND_MAX; i++) {
        uint32_t t = 0;
        link_spec l{arc_table(1, 3, 0, 1, 0), {many, 0}, 0, false};
        uint32_t c = link_curve(l, &t);
        if (prev_t)
            set_next(prev_t, 0, c);
        else
            first = c;
        prev_t = t;
    }
    surf_attr_set(many, first);
    errors_shown.clear();
    ASSERT_EQ(bnd_from_surface(many), 0);
    EXPECT_EQ(bnd_count(), BND_MAX);
    EXPECT_EQ(errors_shown, std::vector<int>{120});
    EXPECT_EQ(bnd_append(t4, 0), -1);
}

/* Both owners equal: the second side. */
TEST_F(BndList, OwnerSides)
{
    uint32_t s = square_surface(1), o = square_surface(1);
    struct row {
        uint32_t o0, o1;
        int side;
    } rows[] = {{s, o, 0}, {o, s, 1}, {s, s, 1}, {o, o, -1}};
    for (const row &r : rows) {
        uint32_t t;
        link_curve(link_spec{arc_table(1, 2, 0, 1, 0), {r.o0, r.o1}, 0, false}, &t);
        EXPECT_EQ(bnd_owner_side(t, s), r.side);
    }
}

/* List operations: get past the end writes nothing; chains, flips, end
** flags, box ends and ranges; save and restore; the list goes with a
** return to the main menu. */
TEST_F(BndList, ListOperations)
{
    EXPECT_EQ(bnd_set_box(0, 0, 1, 1), -1);
    bnd_alloc();
    EXPECT_EQ(bnd_is_allocated(), 1);
    EXPECT_EQ(bnd_is_nonempty(), 0);
    bnd_set_box(-1, 2, 3, 5);
    bnd_append(100, 0);
    bnd_append(200, BND_CHAIN_END);
    bnd_append(300, BND_CHAIN_END | BND_REVERSED);
    bnd_append(400, 0);
    uint32_t key = 7, flags = 9;
    EXPECT_EQ(bnd_get(4, &key, &flags), -1);
    EXPECT_EQ(key, 7u);
    EXPECT_EQ(flags, 9u);
    EXPECT_EQ(bnd_chain_count(), 2u);
    uint32_t a, b;
    ASSERT_EQ(bnd_chain_range(1, &a, &b), 0);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(bnd_chain_range(2, &a, &b), -1);
    EXPECT_EQ(bnd_chain_flip(0), 0);
    EXPECT_EQ(bnd_chain_flip(2), -1);
    EXPECT_EQ(bnd_chain_set_end_flags(0, BND_CLOSED | BND_EXTEND | 1), 0);
    bnd_get(0, nullptr, &flags);
    EXPECT_EQ(flags, (uint32_t)(BND_FLIPPED | BND_CLOSED | BND_EXTEND));
    bnd_get(1, nullptr, &flags);
    EXPECT_EQ(flags, (uint32_t)(BND_FLIPPED | BND_CLOSED | BND_EXTEND | BND_CHAIN_END));
    EXPECT_EQ(bnd_range_end(1, 0), -1.0);
    EXPECT_EQ(bnd_range_end(1, 1), 3.0);
    EXPECT_EQ(bnd_range_end(2, 0), 2.0);
    EXPECT_EQ(bnd_range_end(2, 1), 5.0);
    struct {
        double v;
        int k, in;
    } ranges[] = {{-1, 0, 1}, {3, 0, 1}, {3.5, 0, 0}, {1.9, 1, 0}, {5, 1, 1}, {99, 2, 1}};
    for (auto &r : ranges)
        EXPECT_EQ(bnd_in_range(r.v, r.k), r.in) << r.v << " " << r.k;

    bnd_copy copy;
    bnd_save(&copy);
    bnd_reset();
    EXPECT_EQ(bnd_count(), 0u);
    bnd_restore(&copy, 1);
    EXPECT_EQ(copy.pairs, nullptr);
    EXPECT_EQ(bnd_count(), 4u);
    EXPECT_EQ(bnd_range_end(2, 1), 5.0);

    event e{};
    e.type = EVT_MAIN_MENU;
    evt_dispatch(&e);
    EXPECT_EQ(bnd_is_allocated(), 0);
    EXPECT_EQ(bnd_count(), 0u);
    EXPECT_EQ(bnd_scan_table(), nullptr);
    bnd_save(&copy);
    EXPECT_EQ(copy.pairs, nullptr);
    EXPECT_EQ(copy.count, 0u);
}

}  // namespace
