/*
** pick_test.cpp -- picked curves into the boundary list: the refusals and
** their messages, a curve picked twice, the join state, a chain turned so
** that the clicked side is inside, and open chains closed or extended.
*/
#include <gtest/gtest.h>

#include <vector>

#include "toolpath/bnd_pick.h"
#include "toolpath/bnd_query.h"

#include "fixture.h"

namespace {

// Tests share the global errors_shown and one boundary list. TearDown also frees the list when an
// ASSERT leaves a test early; after a test that has already freed its own list, bnd_free runs a
// second time and has to accept that.
class BndPick : public ::testing::Test {
protected:
    void SetUp() override { errors_shown.clear(); }
    void TearDown() override { bnd_free(); }
};

// Points are given as fractions of the side and scaled in double before being narrowed to float,
// so one shape serves every S.
std::vector<entry> polyline(std::initializer_list<vec2> pts, double S)
{
    std::vector<entry> e;
    for (vec2 p : pts)
        e.push_back({(float)(p.x * S), (float)(p.y * S), 0, 0, 0});
    return e;
}

// Makes the owner surface first, because the new list is then tied to its offset and given the box
// [0, S] on both axes. The caller needs the returned offset to link curves to that owner.
uint32_t start(double S)
{
    uint32_t surf = square_surface(S);
    bnd_alloc();
    bnd_owner_set(surf);
    bnd_set_box(0, 0, S, S);
    return surf;
}

TEST_F(BndPick, RefusalsAndJoin)
{
    uint32_t surf = start(1), other = square_surface(1);
    uint32_t t;
    uint32_t on = link_curve(link_spec{polyline({{0.1, 0.1}, {0.5, 0.1}}, 1), {surf, 0}, 0, false}, &t);
    // Starts at (0.5, 0.1), where the first curve ends, so it can be joined; surf stands second in
    // its owner pair, which is what the BND_SIDE2 check below relies on.
    uint32_t on2 = link_curve(link_spec{polyline({{0.5, 0.1}, {0.5, 0.5}}, 1), {other, surf}, 0, false}, &t);
    uint32_t off = link_curve(link_spec{polyline({{0.1, 0.1}, {0.5, 0.1}}, 1), {other, 0}, 0, false}, &t);
    /* a curve without a trailer: the record's flag cleared */
    uint32_t bare = link_curve(link_spec{polyline({{0.1, 0.1}, {0.5, 0.1}}, 1), {surf, 0}, 0, false}, &t);
    ent_header h;
    ent_header_get(&h, bare);
    // The complement is computed as int, so the cast brings it back to the width of the flags
    // byte.
    h.flags &= (uint8_t)~ENT_HAS_LINK;
    ent_header_put(bare, &h);

    struct row {
        const char *what;
        uint32_t curve;
        int join, last, result;
        std::vector<int> errors;
        uint32_t count;
    } rows[] = {
        {"join on an empty list", on, 1, 1, 0, {}, 1},
        {"the same curve again", on, 0, 1, -1, {}, 1},
        {"no trailer", bare, 0, 1, -1, {118}, 1},
        {"another surface's curve", off, 0, 1, -1, {119}, 1},
        {"joined, on the second owner", on2, 1, 1, 0, {}, 2},
    };
    // The rows run in order on one list, and each count includes what earlier rows left: 1 after
    // the first, still 1 after three refusals, 2 after the join.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        errors_shown.clear();
        EXPECT_EQ(bnd_add_curve(0, nullptr, r.curve, 0, r.join, r.last, 0), r.result);
        EXPECT_EQ(errors_shown, r.errors);
        EXPECT_EQ(bnd_count(), r.count);
    }
    EXPECT_EQ(bnd_chain_count(), 1u);
    uint32_t flags;
    bnd_get(1, nullptr, &flags);
    EXPECT_EQ(flags, (uint32_t)(BND_SIDE2 | BND_CHAIN_END));
    // Entry 0 was also added with last set, yet holds no end flag once entry 1 is joined to it;
    // the end mark moves to the newest curve.
    bnd_get(0, nullptr, &flags);
    EXPECT_EQ(flags, 0u);

    /* a full list */
    while (bnd_count() < BND_MAX)
        bnd_append(12345, 0);
    errors_shown.clear();
    // A curve not yet in the list is needed here, since a repeated one is refused with -1 but no
    // message.
    uint32_t fresh = link_curve(link_spec{polyline({{0.2, 0.2}, {0.3, 0.3}}, 1), {surf, 0}, 0, false}, &t);
    EXPECT_EQ(bnd_add_curve(0, nullptr, fresh, 0, 0, 1, 0), -1);
    EXPECT_EQ(errors_shown, std::vector<int>{120});
}

/* A clockwise loop clicked inside is turned so that its inside is inside;
** clicked outside, the rest of the box is. */
TEST_F(BndPick, ClickedSideEndsInside)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        for (int click_inside = 0; click_inside < 2; click_inside++) {
            uint32_t surf = start(S);
            uint32_t t;
            uint32_t a = link_curve(link_spec{polyline({{0.3, 0.3}, {0.3, 0.7}, {0.7, 0.7}}, S), {surf, 0}, 0, false}, &t);
            uint32_t b = link_curve(link_spec{polyline({{0.7, 0.7}, {0.7, 0.3}, {0.3, 0.3}}, S), {surf, 0}, 0, false}, &t);
            ASSERT_EQ(bnd_add_curve(0, nullptr, a, 0, 0, 0, 0), 0);
            // Only the second half passes last = 1, so both curves form chain 0.
            ASSERT_EQ(bnd_add_curve(0, nullptr, b, 0, 0, 1, 0), 0);
            vec2 in{0.5 * S, 0.45 * S}, out{0.1 * S, 0.9 * S};
            vec2 click = click_inside ? in : out;
            // The loop runs clockwise, so the inner click gives side 0 and the chain is flipped;
            // the outer click gives 1 and it stays as it is.
            int side = bnd_chain_orient_at(0, &click);
            EXPECT_EQ(side, click_inside ? 0 : 1);
            if (side == 0)
                bnd_chain_flip(0);
            ASSERT_EQ(bnd_chain_close_or_extend(nullptr, 0), 0);
            uint32_t flags;
            bnd_get(0, nullptr, &flags);
            EXPECT_TRUE(flags & BND_CLOSED);
            EXPECT_EQ(bnd_point_inside(&click), 1);
            vec2 other = click_inside ? out : in;
            EXPECT_EQ(bnd_point_inside(&other), 0);
            bnd_free();
        }
    }
}

/* An open chain ending near the box edge is extended; one whose ends lie
** close together far from the edge is closed. */
TEST_F(BndPick, CloseOrExtend)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        struct row {
            std::vector<entry> table;
            uint32_t want;
        } rows[] = {
            {polyline({{0.02, 0.4}, {0.5, 0.45}, {0.97, 0.5}}, S), BND_EXTEND},
            {polyline({{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}, {0.4, 0.42}}, S), BND_CLOSED},
        };
        for (const row &r : rows) {
            uint32_t surf = start(S);
            uint32_t t;
            uint32_t c = link_curve(link_spec{r.table, {surf, 0}, 0, false}, &t);
            ASSERT_EQ(bnd_add_curve(0, nullptr, c, 0, 0, 1, 0), 0);
            // The first row's ends lie 0.02 S and 0.03 S from the box sides; the second's are 0.02
            // S apart and 0.4 S from the nearest side.
            ASSERT_EQ(bnd_chain_close_or_extend(nullptr, 0), 0);
            uint32_t flags;
            bnd_get(0, nullptr, &flags);
            // The mask drops unrelated bits such as the chain end, and equality also proves that
            // the other outcome's flag is clear.
            EXPECT_EQ(flags & (BND_EXTEND | BND_CLOSED), r.want);
            bnd_free();
        }
    }
}

}  // namespace
