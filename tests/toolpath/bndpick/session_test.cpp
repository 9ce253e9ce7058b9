/*
** session_test.cpp -- the boundary picking dialogue run from a script: the
** chaining and side menus, the join state, the refusals, a chain turned so
** that the clicked side is inside, and trims brought up to each curve's
** current range in the store while every other trailer keeps its bytes.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>

#include "database/db_v.h"
#include "display/math_consts.h"
#include "surfaces/surf.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/bnd_query.h"

#include "script.h"

namespace {

/* A quadratic Bezier in the plane of the square surface, stored with its
** range in use [t0, t1] and a trailer whose table samples the whole curve
** at n even parameters, untrimmed. */
struct on_curve {
    vec2 p[3];                 /* control points, in units of the side */
    double t0 = 0, t1 = 1;
    int n = 9;
    bool wide = false;
    int side = 0;              /* the owner side that holds the surface */
};

vec2 bez(const vec2 p[3], double t)
{
    double a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x, a * p[0].y + b * p[1].y + c * p[2].y};
}
vec2 bez_d(const vec2 p[3], double t)
{
    return {2 * (1 - t) * (p[1].x - p[0].x) + 2 * t * (p[2].x - p[1].x),
            2 * (1 - t) * (p[1].y - p[0].y) + 2 * t * (p[2].y - p[1].y)};
}

struct stored {
    uint32_t curve, trailer;
    vec2 p[3];                 /* scaled */
    double t0, t1;
    int n, side;
    bool wide;
};

stored store_curve(const on_curve &c, double S, uint32_t surf, uint32_t other, uint32_t group = 0)
{
    stored s{};
    for (int i = 0; i < 3; i++)
        s.p[i] = {c.p[i].x * S, c.p[i].y * S};
    s.t0 = c.t0;
    s.t1 = c.t1;
    s.n = c.n;
    s.side = c.side;
    s.wide = c.wide;
    double knots[6] = {0, 0, 0, 1, 1, 1};
    nurbs_cp cps[3];
    for (int i = 0; i < 3; i++)
        cps[i] = {s.p[i].x, s.p[i].y, 0, 1};
    nurbs_curve nc{};
    nc.order = 3;
    nc.n = 3;
    nc.t0 = c.t0;
    nc.t1 = c.t1;
    nc.knots = knots;
    nc.cps = cps;
    ent_header attr{12, 1, 0, 1, 0};
    EXPECT_EQ(nurbs_curve_store_attr(&nc, &attr, 0, &s.curve, nullptr), 0);
    curve_link_head h{};
    h.n = (uint16_t)c.n;
    h.owner[c.side] = surf;
    h.owner[1 - c.side] = other;
    h.code = (uint16_t)(BND_CHAIN_END | (c.wide ? 0x1000 : 0));
    h.group = group;
    h.s1 = (uint16_t)(c.n - 2);
    h.f1 = 1;
    s.trailer = db_end();
    ent_put(s.trailer, &h, sizeof h);
    uint32_t at = s.trailer + sizeof h, size = c.wide ? 20 : 16;
    for (int i = 0; i < c.n; i++) {
        double t = (double)i / (c.n - 1);
        vec2 q = bez(s.p, t);
        /* the other owner's (u, v) are of no concern here */
        float e[5] = {(float)q.x, (float)q.y, (float)q.x, (float)q.y, (float)t};
        if (c.side == 1)
            e[0] = e[1] = 0.5f;
        else
            e[2] = e[3] = 0.5f;
        ent_put(at, e, size);
        at += size;
    }
    db_set_end(at);
    ent_header hh;
    ent_header_get(&hh, s.curve);
    hh.flags |= ENT_HAS_LINK;
    ent_header_put(s.curve, &hh);
    EXPECT_EQ(ent_curve_link(s.curve), s.trailer);
    return s;
}

/* A group record holding one surface with its first boundary curve. */
uint32_t store_group(uint32_t surf, uint32_t curve)
{
    ent_group_rec g{};
    g.h = ent_header{ENT_GROUP, 0, 1, 1, 0};
    g.count = g.capacity = 1;
    uint32_t at = db_end(), slot[2] = {surf, curve};
    ent_put(at, &g, sizeof g);
    ent_put(at + sizeof g, slot, sizeof slot);
    db_set_end(at + sizeof g + sizeof slot);
    return at;
}

std::vector<uint8_t> bytes(uint32_t at, uint32_t n)
{
    std::vector<uint8_t> b(n);
    ent_get(b.data(), at, n);
    return b;
}

/* The test's own reading of a stored trim end: (u, v) on the curve's side. */
vec2 trim_end(const stored &c, int e, uint32_t *seg = nullptr)
{
    uint16_t s;
    float f;
    ent_get(&s, c.trailer + (e ? 38 : 32), 2);
    ent_get(&f, c.trailer + (e ? 40 : 34), 4);
    if (seg)
        *seg = s;
    uint32_t size = c.wide ? 20 : 16;
    float a[5], b[5];
    ent_get(a, c.trailer + 44 + s * size, 16);
    ent_get(b, c.trailer + 44 + (s + 1) * size, 16);
    int k = 2 * c.side;
    return {a[k] + f * (b[k] - a[k]), a[k + 1] + f * (b[k + 1] - a[k + 1])};
}

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        chain_script.clear();
        side_script.clear();
        ui_log.clear();
        errors_shown.clear();
        saved_tol = tol_world;
    }
    void TearDown() override
    {
        tol_world = saved_tol;
        if (open)
            surf_close(&s);
        bnd_free();
    }
    /* A fresh flat square surface of side S, opened; the list allocated. */
    uint32_t begin(double S)
    {
        tol_world = 5e-5 * S;
        if (open)
            surf_close(&s);
        surf = square_surface(S);
        s = surf_obj{};
        EXPECT_EQ(surf_load_at(&s, surf), 0);
        EXPECT_EQ(surf_open(&s), 0);
        open = true;
        bnd_alloc();
        return surf;
    }
    double saved_tol = 0;
    surf_obj s{};
    bool open = false;
    uint32_t surf = 0;
};

/* A closed loop of two curves, clicked inside or outside after the join
** item was toggled on and off again: one closed chain whose inside is the
** clicked side; the dialogue's menus, prompts and item texts in order. */
TEST_F(Session, ClickedSideEndsInside)
{
    for (double S : SCALES) {
        for (int inside = 0; inside < 2; inside++) {
            SCOPED_TRACE(testing::Message() << S << " inside " << inside);
            begin(S);
            ui_log.clear();
            /* upper and lower halves of a lens, the lower stored backwards */
            stored up = store_curve({{{0.2, 0.5}, {0.5, 0.9}, {0.8, 0.5}}}, S, surf, 0);
            stored lo = store_curve({{{0.2, 0.5}, {0.5, 0.1}, {0.8, 0.5}}}, S, surf, 0);
            vec2 in{0.5 * S, 0.6 * S}, out{0.9 * S, 0.1 * S};
            vec2 click = inside ? in : out;
            chain_script = {{-1, {{up.curve, 0}, {lo.curve, 1}}}, {-2, {}}};
            side_script = {{9, {}}, {9, {}}, {3, {}}, {-1, click}};
            EXPECT_EQ(bnd_pick(&s, 0, 0), -1);
            std::vector<std::string> want = {
                "tail 108", "chain 2520 owner", "tail 0",
                "prompt 106", "item 9 116", "menu 15 flags 3",
                "prompt 106", "item 9 117", "menu 15 flags 3",
                "prompt 106", "item 9 116", "menu 15 flags 3",
                "prompt 106", "item 9 116", "menu 15 flags 3",
                "tail 108", "chain 2520 owner", "tail 0"};
            EXPECT_EQ(ui_log, want);
            ASSERT_EQ(bnd_count(), 2u);
            ASSERT_EQ(bnd_chain_count(), 1u);
            uint32_t k0, f0, k1, f1;
            bnd_get(0, &k0, &f0);
            bnd_get(1, &k1, &f1);
            EXPECT_EQ(k0, up.trailer);
            EXPECT_EQ(k1, lo.trailer);
            EXPECT_EQ(f0 & BND_REVERSED, 0u);
            EXPECT_NE(f1 & BND_REVERSED, 0u);
            EXPECT_NE(f1 & BND_CHAIN_END, 0u);
            EXPECT_NE(f1 & BND_CLOSED, 0u);
            /* the clicked side is inside, the other side not */
            EXPECT_EQ(bnd_point_inside(&click), 1);
            vec2 other = inside ? out : in;
            EXPECT_EQ(bnd_point_inside(&other), 0);
            bnd_free();
            bnd_alloc();
        }
    }
}

/* Going back or escaping, from the chaining or from the side menu, leaves
** an empty list and gives the key; finishing at once gives -1. */
TEST_F(Session, EndsOfTheDialogue)
{
    begin(1);
    stored a = store_curve({{{0.2, 0.5}, {0.5, 0.9}, {0.8, 0.5}}}, 1, surf, 0);
    struct row {
        const char *what;
        std::deque<chain_answer> chains;
        std::deque<side_answer> sides;
        int result;
        uint32_t count;
    } rows[] = {
        {"done at once", {{-2, {}}}, {}, -1, 0},
        {"back from the chaining", {{-1, {{a.curve, 0}}}, {31, {}}}, {{-1, {0.5, 0.2}}}, 31, 0},
        {"escape from the chaining", {{32, {}}}, {}, 32, 0},
        {"back from the side menu", {{-1, {{a.curve, 0}}}}, {{9, {}}, {31, {}}}, 31, 0},
        {"escape from the side menu", {{-1, {{a.curve, 0}}}}, {{32, {}}}, 32, 0},
        {"one chain then done", {{-1, {{a.curve, 0}}}, {-2, {}}}, {{-1, {0.5, 0.2}}}, -1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        bnd_alloc();
        chain_script = r.chains;
        side_script = r.sides;
        EXPECT_EQ(bnd_pick(&s, 0, 0), r.result);
        EXPECT_EQ(bnd_count(), r.count);
        EXPECT_TRUE(chain_script.empty());
        EXPECT_TRUE(side_script.empty());
    }
}

/* The join state: on, the next chain continues the last one; the state
** stays until toggled; joined on the very first chain it changes nothing. */
TEST_F(Session, JoinState)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        begin(S);
        stored a = store_curve({{{0.1, 0.3}, {0.3, 0.4}, {0.5, 0.3}}}, S, surf, 0);
        stored b = store_curve({{{0.5, 0.3}, {0.7, 0.2}, {0.9, 0.3}}}, S, surf, 0);
        stored c = store_curve({{{0.1, 0.7}, {0.5, 0.8}, {0.9, 0.7}}}, S, surf, 0);
        vec2 below{0.5 * S, 0.1 * S};
        chain_script = {{-1, {{a.curve, 0}}}, {-1, {{b.curve, 0}}}, {-1, {{c.curve, 0}}}, {-2, {}}};
        side_script = {{9, {}}, {-1, below}, {-1, below}, {9, {}}, {-1, below}};
        EXPECT_EQ(bnd_pick(&s, 0, 0), -1);
        ASSERT_EQ(bnd_count(), 3u);
        /* a and b one chain, c a chain of its own */
        EXPECT_EQ(bnd_chain_count(), 2u);
        uint32_t first, last;
        ASSERT_EQ(bnd_chain_range(0, &first, &last), 0);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(last, 1u);
        /* both chains run to the box edge, and what lies below each is inside */
        for (uint32_t i : {1u, 2u}) {
            uint32_t f;
            bnd_get(i, nullptr, &f);
            EXPECT_NE(f & BND_EXTEND, 0u);
        }
        vec2 mid{0.5 * S, 0.5 * S}, top{0.5 * S, 0.95 * S};
        EXPECT_EQ(bnd_point_inside(&below), 1);
        EXPECT_EQ(bnd_point_inside(&top), 0);
        EXPECT_EQ(bnd_point_inside(&mid), 0);
        bnd_free();
        bnd_alloc();
    }
}

/* Refusals go by their messages and the dialogue goes on: no trailer, not
** on this surface, the same curve again (silent), a full list, another
** group's curve in mode 1. A refused last curve leaves its chain open to
** the next one, and no chain is turned by that click. */
TEST_F(Session, Refusals)
{
    begin(1);
    uint32_t other = square_surface(1);
    on_curve g{{{0.2, 0.5}, {0.5, 0.9}, {0.8, 0.5}}};
    stored good = store_curve(g, 1, surf, 0);
    stored good2 = store_curve({{{0.8, 0.5}, {0.5, 0.1}, {0.2, 0.5}}}, 1, surf, 0);
    stored elsewhere = store_curve(g, 1, other, 0);
    stored bare = store_curve(g, 1, surf, 0);
    ent_header h;
    ent_header_get(&h, bare.curve);
    h.flags &= (uint8_t)~ENT_HAS_LINK;
    ent_header_put(bare.curve, &h);
    stored grouped = store_curve(g, 1, surf, 0);
    uint32_t grp = store_group(other, grouped.curve);
    ent_put(grouped.trailer + 28, &grp, 4);
    uint32_t own = store_group(surf, good.curve);

    vec2 click{0.5, 0.6};
    struct row {
        const char *what;
        int mode;
        uint32_t group;
        uint32_t prefill;      /* entries already in the list */
        std::deque<chain_answer> chains;
        std::vector<int> errors;
        uint32_t count, chains_made;
    } rows[] = {
        {"no trailer, other surface, then taken", 0, 0, 0,
         {{-1, {{bare.curve, 0}, {elsewhere.curve, 0}, {good.curve, 0}}}, {-2, {}}}, {118, 119}, 1, 1},
        {"picked twice", 0, 0, 0, {{-1, {{good.curve, 0}, {good.curve, 0}}}, {-2, {}}}, {}, 1, 0},
        {"list full", 0, 0, BND_MAX - 1, {{-1, {{good.curve, 0}, {good2.curve, 0}}}, {-2, {}}}, {120}, BND_MAX, 0},
        {"another group's curve", 1, own, 0, {{-1, {{grouped.curve, 0}, {good.curve, 0}}}, {-2, {}}}, {567}, 1, 1},
        {"own group's curve", 1, own, 0, {{-1, {{good.curve, 0}}}, {-2, {}}}, {}, 1, 1},
        {"last refused, joins the next", 0, 0, 0,
         {{-1, {{good.curve, 0}, {elsewhere.curve, 0}}}, {-1, {{good2.curve, 0}}}, {-2, {}}}, {119}, 2, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        bnd_alloc();
        for (uint32_t i = 0; i < r.prefill; i++)
            bnd_append(100000 + i, i + 1 == r.prefill ? (uint32_t)BND_CHAIN_END : 0u);
        errors_shown.clear();
        chain_script = r.chains;
        side_script.clear();
        for (size_t i = 0; i + 1 < r.chains.size(); i++)
            side_script.push_back({-1, click});
        EXPECT_EQ(bnd_pick(&s, r.mode, r.group), -1);
        EXPECT_EQ(errors_shown, r.errors);
        EXPECT_EQ(bnd_count(), r.count);
        EXPECT_EQ(bnd_chain_count(), r.chains_made + (r.prefill ? 1 : 0));
        uint32_t key;
        if (r.count && !r.prefill) {
            bnd_get(0, &key, nullptr);
            EXPECT_EQ(key, r.mode == 1 ? good.curve : good.trailer);
        }
        EXPECT_EQ(bnd_header_get()->flags & 1, (uint32_t)r.mode);
    }
    /* a click whose chain was wholly refused turns no earlier chain */
    bnd_alloc();
    vec2 above{0.5, 0.95};
    chain_script = {{-1, {{good.curve, 0}}}, {-1, {{elsewhere.curve, 0}}}, {-2, {}}};
    side_script = {{-1, click}, {-1, above}};
    EXPECT_EQ(bnd_pick(&s, 0, 0), -1);
    EXPECT_EQ(bnd_count(), 1u);
    EXPECT_EQ(bnd_point_inside(&click), 1);
    EXPECT_EQ(bnd_point_inside(&above), 0);
    /* the list full: the prefilled chain was not turned by the click */
    bnd_alloc();
    for (uint32_t i = 0; i < BND_MAX; i++)
        bnd_append(100000 + i, i + 1 == BND_MAX ? (uint32_t)BND_CHAIN_END : 0u);
    chain_script = {{-1, {{good.curve, 0}}}, {-2, {}}};
    side_script = {{-1, click}};
    EXPECT_EQ(bnd_pick(&s, 0, 0), -1);
    uint32_t f;
    bnd_get(BND_MAX - 1, nullptr, &f);
    EXPECT_EQ(f, (uint32_t)BND_CHAIN_END);
}

/* Curves trimmed after their creation: the picked trailers' trim ends follow
** each curve's range within TOLERANCE, in the segment that holds it; 16- and
** 20-byte tables, first and second owner, both ends, one end, and an end
** and start in one segment. Everything else in the store keeps its bytes,
** and a curve whose range still fits writes nothing. */
TEST_F(Session, TrimsFollowTheRange)
{
    struct row {
        const char *what;
        double t0, t1;
        bool wide;
        int side;
    } rows[] = {
        {"both ends, 16 bytes", 0.23, 0.81, false, 0},
        {"both ends, 20 bytes", 0.23, 0.81, true, 0},
        {"second owner", 0.07, 0.66, false, 1},
        {"start only, 20 bytes, second owner", 0.4, 1.0, true, 1},
        {"end only", 0.0, 0.52, false, 0},
        {"both in one segment", 0.3, 0.33, true, 0},
        {"both in one segment, 16 bytes", 0.52, 0.6, false, 0},
    };
    for (double S : SCALES) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << S << " " << r.what);
            begin(S);
            uint32_t other = square_surface(S);
            on_curve oc{{{0.1, 0.2}, {0.5, 0.95}, {0.9, 0.3}}, r.t0, r.t1, 9, r.wide, r.side};
            stored c = store_curve(oc, S, surf, other);
            stored untouched = store_curve({{{0.1, 0.9}, {0.5, 0.5}, {0.9, 0.9}}}, S, surf, other);
            /* a trimmed curve of the same surface that is not picked */
            store_curve({{{0.1, 0.1}, {0.5, 0.3}, {0.9, 0.1}}, 0.3, 0.6}, S, surf, other);
            uint32_t end = db_end();
            std::vector<uint8_t> before = bytes(0, end);
            db_clear_modified();
            chain_script = {{-1, {{c.curve, 0}, {untouched.curve, 0}}}, {-2, {}}};
            side_script = {{-1, {0.5 * S, 0.05 * S}}};
            ASSERT_EQ(bnd_pick(&s, 0, 0), -1);
            EXPECT_EQ(db_end(), end);
            EXPECT_TRUE(db_is_modified());
            std::vector<uint8_t> after = bytes(0, end);
            /* only the trim fields of the picked, trimmed curve's trailer changed */
            for (uint32_t i = 0; i < end; i++) {
                if (i < c.trailer + 32 || i >= c.trailer + 44) {
                    ASSERT_EQ(after[i], before[i]) << "byte " << i;
                }
            }
            const double tol = tol_world;
            for (int e = 0; e < 2; e++) {
                double t = e ? r.t1 : r.t0;
                uint32_t seg;
                vec2 got = trim_end(c, e, &seg);
                vec2 want = bez(c.p, t), d = bez_d(c.p, t);
                double dl = std::hypot(d.x, d.y);
                double gap = std::fabs((got.x - want.x) * d.x + (got.y - want.y) * d.y) / dl;
                EXPECT_LE(gap, tol) << "end " << e;
                /* the chord's sag bounds the rest */
                EXPECT_LE(std::hypot(got.x - want.x, got.y - want.y), 0.02 * S) << "end " << e;
                double a = (double)seg / (c.n - 1), b = (double)(seg + 1) / (c.n - 1);
                EXPECT_TRUE(a - 1e-6 <= t && t <= b + 1e-6) << "end " << e << " segment " << seg;
            }
            /* the walk, ends not extended, starts at the trimmed start */
            ASSERT_EQ(bnd_chain_set_end_flags(0, 0), 0);
            bnd_walker w;
            ASSERT_EQ(bnd_walker_init(&w, 0), 0);
            vec2 p0;
            ASSERT_EQ(bnd_point(&p0, &w, 0), 0);
            expect_near(p0, trim_end(c, 0), 1e-6 * S);

            /* picked again as they are now: nothing written */
            bnd_alloc();
            db_clear_modified();
            chain_script = {{-1, {{c.curve, 0}, {untouched.curve, 0}}}, {-2, {}}};
            side_script = {{-1, {0.5 * S, 0.05 * S}}};
            ASSERT_EQ(bnd_pick(&s, 0, 0), -1);
            EXPECT_FALSE(db_is_modified());
            EXPECT_EQ(bytes(0, end), after);
            bnd_free();
        }
    }
}

}  // namespace
