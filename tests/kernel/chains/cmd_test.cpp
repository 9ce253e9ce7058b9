/*
** cmd_test.cpp -- the chaining command driven by a scripted menu: single
** entities, following between picks and to closure, back and escape,
** refused picks, chains from points with direction and grown chains.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "env.h"

#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "framework/bset.h"
#include "framework/pt_in.h"
#include "framework/stack.h"
#include "kernel/chain.h"
#include "kernel/ent_eval.h"

namespace {

std::vector<int32_t> selection;     /* what the selection loops select */

int select_run(pick_action action)
{
    bset_clear(&sel_set);
    for (int32_t h : selection)
        sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
    pick_script = {selection.empty() ? -1 : selection.back()};
    action();
    return 10;
}

struct Fixture {
    int32_t sq[4];              /* closed square, anticlockwise from the origin */
    int32_t m[2];               /* open run (40,0)-(50,0)-(60,0) */
    int32_t pv;                 /* point with direction at the origin */
};

Fixture build()
{
    Fixture f{};
    vec3 c[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    for (int i = 0; i < 4; i++)
        f.sq[i] = add_line(c[i], c[(i + 1) % 4]);
    f.m[0] = add_line({40, 0, 0}, {50, 0, 0});
    f.m[1] = add_line({50, 0, 0}, {60, 0, 0});
    vec3 pv[2] = {{0, 0, 0}, {1, 1, 0}};
    f.pv = ent_new_point_vector(pv);
    return f;
}

vec3 end_of(const chain_tab_rec *r, int k, int which)
{
    (void)r;
    (void)k;
    vec3 p{};
    chain_end_pt(&p, (uint32_t)k, which);
    return p;
}

}  // namespace

/* The test's pick: the point the user meant is the scripted one. */
int end_p_action()
{
    pt_in_last = meant_pt;
    pt_in_valid = 1;
    return 1;
}
int pick_select_flags(pick_action action, uint32_t, pick_filter) { return select_run(action); }

/* Point entry: the typed points in turn, then the given ending. */
static std::vector<vec3> typed;
static int typed_end = 6;
int pt_in_get2(int, uint32_t, vec3 *out)
{
    if (typed.empty())
        return typed_end;
    *out = typed.front();
    typed.erase(typed.begin());
    return 1;
}
int pick_select_loop(pick_action action, int, uint32_t, pick_filter) { return select_run(action); }

TEST_F(Design, ChainingMenuOutcomes)
{
    struct Case {
        int               no;
        int               mode;         /* chaining mode at the call */
        uint32_t          options;
        std::vector<step> script;       /* -2 stands for the fixture's handles below */
        int               result;
        int               count;
        std::vector<uint32_t> chains;   /* element counts of chains 0.. (the current one last) */
        int               first_reversed;
        int               closed;       /* chain 0 closed */
        std::vector<int>  errors;
    };
    Fixture f0{};
    (void)f0;
    /* Handles are those of build(): sq 0..3, m 4, 5, pv 6. */
    const Case cases[] = {
        {1, 0, 0, {{-1, 0, {0, 0, 0}}}, -1, 0, {1}, 0, 0, {}},
        {2, 0, 0, {{-1, 0, {10, 0, 0}}}, -1, 0, {1}, 1, 0, {}},
        {3, 1, 1, {{10, 0, {}}}, -2, 0, {0}, 0, 0, {}},
        {4, 1, 1, {{-1, 0, {0, 0, 0}}, {10, 0, {}}, {10, 0, {}}}, -1, 1, {4, 0}, 0, 1, {}},
        {5, 1, 1, {{-1, 0, {0, 0, 0}}, {-1, 2, {0, 10, 0}}, {10, 0, {}}}, -1, 1, {3, 0}, 0, 0, {}},
        {6, 1, 1, {{-1, 0, {0, 0, 0}}, {31, 0, {}}, {10, 0, {}}}, -2, 0, {0}, 0, 0, {}},
        {7, 1, 1, {{-1, 0, {0, 0, 0}}, {31, 0, {}}, {31, 0, {}}}, 31, 0, {0}, 0, 0, {}},
        {8, 1, 1, {{0, 0, {}}, {-1, 0, {0, 0, 0}}, {-1, 0, {0, 0, 0}}, {10, 0, {}}}, -1, 1, {1, 0}, 0, 0, {34}},
        {9, 0, 0, {{-1, 6, {0, 0, 0}}, {32, 0, {}}}, 32, 0, {0}, 0, 0, {34}},
        {10, 1, 1, {{-1, 4, {40, 0, 0}}, {10, 0, {}}, {10, 0, {}}}, -1, 1, {2, 0}, 0, 0, {}},
        {11, 1, 1, {{-1, 5, {60, 0, 0}}, {10, 0, {}}, {10, 0, {}}}, -1, 1, {2, 0}, 1, 0, {}},
        {12, 1, 1, {{-2, 0, {}}}, 32, 0, {0}, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        fresh_design();
        Fixture f = build();
        ASSERT_EQ(f.pv, 6);
        chain_params p{0, 2, 0, 0, 0.0, nullptr};
        ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
        chain_mark_candidates(0xFFFFFFFFu);
        chain_cmd_mode_set(c.mode);
        steps = c.script;
        menu_hook = chain_menu;
        int count = 0;
        int r = chain_interactive(0, nullptr, 0, c.options, &count, nullptr);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(count, c.count);
        for (size_t i = 0; i < c.chains.size(); i++)
            EXPECT_EQ(chain_rec_at((uint32_t)i)->count, c.chains[i]) << "chain " << i;
        if (c.chains[0] > 0) {
            int rev = 0;
            vec3 e{};
            chain_elem_get(&e, &rev, 0, 0);
            EXPECT_EQ(rev, c.first_reversed);
            EXPECT_EQ(chain_is_closed(0), c.closed);
        }
        EXPECT_EQ(errors_shown, c.errors);
        EXPECT_EQ(chain_opt(), 0u);
        EXPECT_EQ(pick_ctx_top(), nullptr);
        chain_end();
    }
}

/* Under option 1 a call that finds single-entity mode follows chains for its
** duration and gives the mode back at the end. */
TEST_F(Design, SeveralChainsModeComesBack)
{
    build();
    chain_params p{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    chain_cmd_mode_set(0);
    steps = {{0, 0, {}}, {10, 0, {}}};
    menu_hook = chain_menu;
    int count = 0;
    EXPECT_EQ(chain_interactive(0, nullptr, 0, 1, &count, nullptr), -2);
    EXPECT_EQ(chain_cmd_mode(), 1);
}

/* A point with direction into the square starts the chain along the
** candidate farthest round from the direction, runs round to the point and
** carries the point and direction. */
TEST_F(Design, ChainFromPointWithDirection)
{
    Fixture f = build();
    chain_params p{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    selection = {f.pv};
    steps = {{2, 0, {}}, {10, 0, {}}};
    menu_hook = chain_menu;
    int count = 0;
    EXPECT_EQ(chain_interactive(0, nullptr, 0, 1 | 32, &count, nullptr), -1);
    EXPECT_EQ(count, 1);
    const chain_tab_rec *r = chain_rec_at(0);
    ASSERT_EQ(r->count, 4);
    EXPECT_EQ((int)r->flags, (int)CHAIN_FROM_POINT);
    vec3 pt, dir;
    std::memcpy(&pt, &r->pt, sizeof pt);
    std::memcpy(&dir, &r->dir, sizeof dir);
    EXPECT_EQ(pt.x, 0.0);
    EXPECT_EQ(dir.x, 1.0);
    EXPECT_EQ(dir.y, 1.0);
    EXPECT_EQ(chain_elem_ref(0, 0) & CHAIN_OFF_MASK, offset_of(f.sq[0]));
    EXPECT_EQ(chain_is_closed(0), 1);
}

/* Growing from an entity inside an open run: the two open branches through
** its start are joined into one chain from far end to far end; from a closed
** loop nothing is joined. */
TEST_F(Design, GrownChainsJoinOpenBranches)
{
    struct Case {
        int     no;
        int     pick;               /* index into the fixture's handles */
        uint32_t elems;
        int     count;
        vec3    a, b;               /* the chain's two ends, either order */
    };
    const Case cases[] = {
        {1, 5, 2, 1, {40, 0, 0}, {60, 0, 0}},
        {2, 1, 4, 1, {10, 0, 0}, {10, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        fresh_design();
        build();
        chain_params p{0, 2, 0, 0, 0.0, nullptr};
        ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
        chain_mark_candidates(0xFFFFFFFFu);
        selection = {c.pick};
        steps = {{3, 0, {}}, {10, 0, {}}};
        menu_hook = chain_menu;
        int count = 0;
        EXPECT_EQ(chain_interactive(0, nullptr, 0, 1 | 64, &count, nullptr), -1);
        EXPECT_EQ(count, c.count);
        ASSERT_EQ(chain_count(), 1u);
        EXPECT_EQ(chain_rec_at(0)->count, c.elems);
        EXPECT_EQ((int)chain_rec_at(0)->flags, (int)CHAIN_BRANCHES);
        vec3 a = end_of(nullptr, 0, 0), b = end_of(nullptr, 0, 1);
        double d1 = v3_dist(&a, &c.a) + v3_dist(&b, &c.b), d2 = v3_dist(&a, &c.b) + v3_dist(&b, &c.a);
        EXPECT_LT(std::fmin(d1, d2), 1e-9);
        chain_end();
    }
}

/* Typed points land in the caller's list in tool-plane coordinates (the top
** view here); Back empties what was typed; the chaining goes on either way. */
TEST_F(Design, TypedPoints)
{
    struct Case {
        int no;
        int ending;             /* 6 the done item, 3 back */
        size_t kept;
    };
    const Case cases[] = {{1, 6, 3}, {2, 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        fresh_design();
        build();
        chain_params p{0, 2, 0, 0, 0.0, nullptr};
        ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
        chain_mark_candidates(0xFFFFFFFFu);
        typed = {{1, 2, 3}, {-4, 5, 0.5}, {7, -8, 0}};
        typed_end = c.ending;
        steps = {{4, 0, {}}, {10, 0, {}}};
        menu_hook = chain_menu;
        lst *pts = lst_create();
        int count = 0;
        EXPECT_EQ(chain_interactive(0, nullptr, 0, 1 | 128, &count, pts), -2);
        ASSERT_EQ(lst_count(pts), c.kept);
        uint32_t n = 0;
        size_t k = 0;
        const vec3 want[3] = {{1, 2, 3}, {-4, 5, 0.5}, {7, -8, 0}};
        for (void *q = lst_first(pts, &n); q; q = lst_next(q, &n), k++) {
            ASSERT_EQ(n, sizeof(vec3));
            vec3 v;
            std::memcpy(&v, q, sizeof v);
            EXPECT_EQ(v.x, want[k].x);
            EXPECT_EQ(v.y, want[k].y);
            EXPECT_EQ(v.z, want[k].z);
        }
        lst_destroy(pts);
        chain_end();
    }
}
