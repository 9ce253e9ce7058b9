/*
** table_test.cpp -- the chain table and evaluation on fixed cases: closure
** at the tolerance, reversal, joining, the element limits, candidates at a
** point, evaluation at the ends and along chains, spline piece counts.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/size_ary.h"
#include "kernel/chain.h"
#include "kernel/ent_eval.h"

namespace {

// Exercises chains of entities: evaluation of single entities at a distance, then the table that
// strings them together, and the search that follows touching ends on its own. The table tests add
// their entities, open the table, mark candidates, and then add elements one at a time or call
// chain_from_entity. An element is a record offset, with CHAIN_REV set when it is run backwards.
// The record past the finished chains is the current one, and chain_new_record finishes it. Menu
// answers and picks come from scripts; shown errors and menu calls are kept in shared variables.
chain_params params_off()
{
    chain_params p{0, 2, 0, 0, 0.0, nullptr};
    return p;
}

// Opens the table before marking candidates; the callers have added their entities by then. A
// failed ASSERT leaves only this helper, so the calling test goes on without marks.
void open_table(chain_params *p, int mode = 1)
{
    ASSERT_EQ(chain_begin(1, mode, p->kind, p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
}

/* A raw point list of n points (possibly fewer than two). */
uint32_t raw_plist(const std::vector<vec3> &pts)
{
    // The record is 8 bytes of header, a 2-byte count and 24 bytes a point, so point 1 sits at off
    // + 34 and an empty list takes ten bytes.
    uint32_t off = db_end();
    ent_header h{ENT_POINT_LIST, 0, 0, 3, 0};
    ent_put(off, &h, 8);
    uint16_t n = (uint16_t)pts.size();
    ent_put(off + 8, &n, 2);
    for (size_t i = 0; i < pts.size(); i++)
        ent_put(off + 10 + 24 * (uint32_t)i, &pts[i], 24);
    db_set_end(off + 10 + 24 * (uint32_t)pts.size());
    return off;
}

void expect_vec(const vec3 &a, const vec3 &b, double tol, const char *what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

/* ---- evaluation at a distance, by the examples ---- */

TEST_F(Design, EvaluationExamples)
{
    uint32_t line = offset_of(add_line({0, 0, 0}, {10, 0, 0}));
    uint32_t pl = offset_of(add_plist({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {4, 2, 0}}));
    arc_rec q{};
    q.c = {0, 0, 0};
    q.n = {0, 0, 1};
    q.s = {1, 0, 0};
    q.sweep = M_PI / 2;
    q.r = 2;
    uint32_t arc = offset_of(add_arc(q));
    double r2 = std::sqrt(2.0);
    // The place is the share s / len, counted from the other end under CHAIN_REV: case 1 has 2.5
    // of 10, hence x = 10 - 2.5 = 7.5 and a turned tangent. Case 5 is half of the quarter turn, 45
    // degrees at radius 2, so x and y are both the square root of 2. Case 6 doubles scale, which
    // halves the tangent and leaves the point.
    struct Case {
        uint32_t ref;
        double   scale, s, len;
        vec3     pt, tan;
    } cases[] = {
        /* 0 */ {line, 1, 2.5, 10, {2.5, 0, 0}, {1, 0, 0}},
        /* 1 */ {line | CHAIN_REV, 1, 2.5, 10, {7.5, 0, 0}, {-1, 0, 0}},
        /* 2 */ {pl | CHAIN_REV, 1, 0, 1, {4, 2, 0}, {-1, 0, 0}},
        /* 3 */ {pl | CHAIN_REV, 1, 1, 1, {0, 0, 0}, {-1, 0, 0}},
        /* 4 */ {pl, 1, 0, 1, {0, 0, 0}, {1, 0, 0}},
        /* 5 */ {arc, 1, M_PI / 2, M_PI, {r2, r2, 0}, {-r2 / 2, r2 / 2, 0}},
        /* 6 */ {arc, 2, M_PI / 2, M_PI, {r2, r2, 0}, {-r2 / 4, r2 / 4, 0}},
        /* 7 */ {arc | CHAIN_REV, 1, 0, M_PI, {0, 2, 0}, {1, 0, 0}},
    };
    int i = 0;
    for (const Case &c : cases) {
        ent_eval_rec e{};
        // The evaluation must leave keep alone, so it is filled with a value that would show a
        // write.
        for (double &k : e.keep)
            k = 7.0;
        // Drops what edp remembers from the previous case, so the cases do not depend on their
        // order.
        edp_reset();
        ASSERT_EQ(ent_pt_dir_at(&e, c.ref, c.scale, c.s, c.len), 0);
        expect_vec(e.pt, c.pt, 1e-12, ("point, case " + std::to_string(i)).c_str());
        expect_vec(e.tan, c.tan, 1e-12, ("tangent, case " + std::to_string(i)).c_str());
        for (double k : e.keep)
            EXPECT_EQ(k, 7.0) << i;
        EXPECT_EQ(e.one[0], 1.0);
        EXPECT_EQ(e.one[1], 1.0);
        i++;
    }
    /* a zero length gives the parameter 0 for every type */
    int32_t sp = add_spline({{0, 0, 0}, {1, 1, 0}, {3, 1, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    for (uint32_t ref : {line, pl, arc, offset_of(sp), line | CHAIN_REV, offset_of(sp) | CHAIN_REV}) {
        // Starts off zero, so the 0 expected below has to be written, not the infinity that 0.5 /
        // 0 would give.
        double t = 99;
        edp(ref, 0.5, 0.0, &t);
        EXPECT_EQ(t, 0.0);
    }
}

TEST_F(Design, ShortPointListsReadNothingOutside)
{
    uint32_t none = raw_plist({});
    uint32_t one = raw_plist({{3, 4, 5}});
    // Puts foreign bytes right behind the one-point list, so a read past its end would not meet
    // blank space.
    uint32_t after = raw_plist({{100, 100, 100}, {200, 200, 200}});
    (void)after;
    ent_eval_rec e{};
    ASSERT_EQ(pepe(&e, none, 1, 1.0), 0);
    expect_vec(e.pt, {0, 0, 0}, 0, "empty list");
    expect_vec(e.tan, {0, 0, 0}, 0, "empty list");
    ASSERT_EQ(pepe(&e, one | CHAIN_REV, 1, 1.0), 0);
    expect_vec(e.pt, {3, 4, 5}, 0, "one point");
    expect_vec(e.tan, {0, 0, 0}, 0, "one point");
    EXPECT_EQ(find_ppel(none), 0);
    EXPECT_EQ(find_ppel(one), 0);
}

TEST_F(Design, PieceCounts)
{
    arc_rec full{};
    full.n = {0, 0, 1};
    full.s = {1, 0, 0};
    full.sweep = 2 * M_PI;
    full.r = 3;
    arc_rec small = full;
    // Both arc counts agree with sweep * 1.75 taken up to whole pieces: the full turn gives 10.996
    // and so 11, while this one stays just under 1 and gives 1.
    small.sweep = 1 / 1.75 - 1e-9;
    // Case 4 has four steps between five points, but the last has no length and is not counted, so
    // 3 remain.
    struct Case {
        uint32_t off;
        int32_t  pieces;
    } cases[] = {
        /* 0 */ {offset_of(add_line({0, 0, 0}, {1, 0, 0})), 1},
        /* 1 */ {offset_of(add_arc(full)), 11},
        /* 2 */ {offset_of(add_arc(small)), 1},
        /* 3 */ {offset_of(add_plist({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}})), 4},
        /* 4 */ {offset_of(add_plist({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}})), 3},
        /* 5 */ {offset_of(add_spline({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 0, 0}},
                                      std::vector<vec3>(6, vec3{1, 0, 0}))), 5},
    };
    int i = 0;
    for (const Case &c : cases)
        EXPECT_EQ(find_ppel(c.off), c.pieces) << "case " << i++;
}

/* ---- the table ---- */

TEST_F(Design, ClosureAtTheTolerance)
{
    // The limit itself counts as open: a gap of exactly chain_tol does not close the chain.
    double tol = (double)chain_tol;
    struct Case {
        double gap;
        int    closed;
    } cases[] = {{0, 1}, {tol * 0.5, 1}, {tol, 0}, {tol * 1.5, 0}};
    int i = 0;
    for (const Case &c : cases) {
        fresh_design();
        int32_t a = add_line({0, 0, 0}, {1, 0, 0});
        int32_t b = add_line({1, 0, 0}, {0, 1, 0});
        // Only the joint between this line's end and the first line's start has the gap; the other
        // two are exact.
        int32_t d = add_line({0, 1, 0}, {c.gap, 0, 0});
        chain_params p = params_off();
        open_table(&p);
        vec3f e;
        ASSERT_EQ(chain_add_entity(&e, (uint32_t)a, 0), 0);
        ASSERT_EQ(chain_add_entity(&e, (uint32_t)b, 0), 0);
        ASSERT_EQ(chain_add_entity(&e, (uint32_t)d, 0), 0);
        EXPECT_EQ(chain_is_closed(0), c.closed) << "case " << i++;
        chain_end();
    }
}

TEST_F(Design, ReverseAndJoin)
{
    int32_t l1 = add_line({0, 0, 0}, {1, 0, 0});
    int32_t l2 = add_line({1, 0, 0}, {2, 1, 0});
    int32_t l3 = add_line({0, 0, 0}, {-1, 0, 0});
    int32_t l4 = add_line({-2, 1, 0}, {-1, 0, 0});
    chain_params p = params_off();
    open_table(&p);
    vec3f e;
    /* one element: reversing only flips its bit */
    chain_add_entity(&e, (uint32_t)l1, 0);
    chain_reverse(0);
    EXPECT_EQ(chain_elem_ref(0, 0), offset_of(l1) | CHAIN_REV);
    chain_reverse(0);
    EXPECT_EQ(chain_elem_ref(0, 0), offset_of(l1));
    chain_add_entity(&e, (uint32_t)l2, 0);
    chain_new_record(1);
    chain_add_entity(&e, (uint32_t)l3, 0);
    // l4 is stored running towards (-1, 0, 0), so it is added reversed to go on from the end of
    // l3.
    chain_add_entity(&e, (uint32_t)l4, 1);
    chain_new_record(1);
    ASSERT_EQ(chain_count(), 2u);
    /* the two open chains start at one point in opposite directions */
    chain_join_open(0);
    ASSERT_EQ(chain_count(), 1u);
    const chain_tab_rec *r = chain_rec_at(0);
    ASSERT_EQ(r->count, 4);
    // Chain 0 is turned round as a whole: its order is swapped and both reverse bits are flipped,
    // so it ends at the origin where l3 begins. Chain 1 follows unchanged, and l4 keeps its bit.
    uint32_t want[4] = {offset_of(l2) | CHAIN_REV, offset_of(l1) | CHAIN_REV, offset_of(l3),
                        offset_of(l4) | CHAIN_REV};
    for (uint32_t k = 0; k < 4; k++)
        EXPECT_EQ(chain_elem_ref(0, k), want[k]) << k;
    vec3 s, t;
    chain_end_pt(&s, 0, 0);
    chain_end_pt(&t, 0, 1);
    expect_vec(s, {2, 1, 0}, 1e-12, "joined start");
    expect_vec(t, {-2, 1, 0}, 1e-12, "joined end");
    vec3 d;
    chain_end_pt_dir(nullptr, &d, 0, 0);
    expect_vec(d, {-1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0}, 1e-12, "start tangent");
    /* the current record follows the joined elements */
    EXPECT_EQ(chain_rec_at(1)->first, chain_elem_count());
    EXPECT_EQ(chain_rec_at(1)->count, 0);
}

TEST_F(Design, SaveAndRestoreDropsLaterChains)
{
    int32_t l1 = add_line({0, 0, 0}, {1, 0, 0});
    int32_t l2 = add_line({5, 0, 0}, {6, 0, 0});
    chain_params p = params_off();
    open_table(&p);
    vec3f e;
    chain_add_entity(&e, (uint32_t)l1, 0);
    chain_new_record(1);
    chain_state s;
    chain_state_save(&s);
    chain_add_entity(&e, (uint32_t)l2, 0);
    chain_new_record(1);
    EXPECT_EQ(chain_count(), 2u);
    chain_state_restore(&s);
    EXPECT_EQ(chain_count(), 1u);
    EXPECT_EQ(chain_elem_count(), 1u);
    EXPECT_EQ(chain_rec_at(0)->count, 1);
    // Record 1 held l2 as a finished chain; after the restore it is the current record again and
    // empty.
    EXPECT_EQ(chain_rec_at(1)->count, 0);
}

TEST_F(Design, ElementRoomIsRefusedWithAMessage)
{
    int32_t l = add_line({0, 0, 0}, {1, 0, 0});
    chain_params p = params_off();
    open_table(&p, 0);
    uint32_t room = chain_elem_room();
    vec3f e;
    // Adding by hand refuses neither repetition nor missing contact, so one line can fill the
    // table.
    for (uint32_t k = 0; k < room / 2; k++)
        ASSERT_EQ(chain_add_entity(&e, (uint32_t)l, 0), 0);
    // The room is shared by the chains, so it is filled across two of them to show that a refusal
    // changes neither.
    chain_new_record(1);
    for (uint32_t k = room / 2; k < room; k++)
        ASSERT_EQ(chain_add_entity(&e, (uint32_t)l, 0), 0);
    EXPECT_TRUE(errors_shown.empty());
    EXPECT_EQ(chain_add_entity(&e, (uint32_t)l, 0), -1);
    ASSERT_EQ(errors_shown.size(), 1u);
    EXPECT_EQ(errors_shown[0], 36);
    EXPECT_EQ(chain_elem_count(), room);
    EXPECT_EQ(chain_rec_at(0)->count, room / 2);
    EXPECT_EQ(chain_rec_at(1)->count, room - room / 2);
    /* a join that would need more room is refused too; both chains stay */
    chain_new_record(1);
    chain_join_open(0);
    EXPECT_EQ(errors_shown.size(), 2u);
    EXPECT_EQ(chain_count(), 2u);
    EXPECT_EQ(chain_rec_at(0)->count, room / 2);
    EXPECT_EQ(chain_rec_at(1)->count, room - room / 2);
}

TEST_F(Design, MeasureAndEvaluateAlongAChain)
{
    int32_t a = add_line({0, 0, 0}, {3, 0, 0});
    // Stored from 10 down to 3 and added reversed, so the chain runs on from 3 to 10 and measures
    // 3 + 7.
    int32_t b = add_line({10, 0, 0}, {3, 0, 0});
    chain_params p = params_off();
    open_table(&p);
    vec3f e;
    chain_add_entity(&e, (uint32_t)a, 0);
    chain_add_entity(&e, (uint32_t)b, 1);
    chain_measure(0);
    EXPECT_DOUBLE_EQ(chain_total_len(0), 10.0);
    // With flags 0, t / d is a share of the length: 5 / 10 of 10 is distance 5, two units into the
    // second line. With flags 1 the elements get equal shares: 0.75 * 2 is 1.5, half way along
    // element 1, at 3 + 3.5. At u = 1 that product is 2, past the last index, and the last
    // element's end must still come out.
    struct Case {
        double t, d;
        int    flags;
        vec3   pt, tan;
    } cases[] = {
        /* 0: the second line at distance 2 */ {5, 10, 0, {5, 0, 0}, {1, 0, 0}},
        /* 1: the chain's start */ {0, 10, 0, {0, 0, 0}, {1, 0, 0}},
        /* 2: element-uniform u = 1: the last element at its end */ {1, 1, 1, {10, 0, 0}, {1, 0, 0}},
        /* 3: u = 0.25: half way along the first line */ {1, 4, 1, {1.5, 0, 0}, {1, 0, 0}},
        /* 4: u = 0.75: half way along the second */ {3, 4, 1, {6.5, 0, 0}, {1, 0, 0}},
    };
    int i = 0;
    for (const Case &c : cases) {
        ent_eval_rec r{};
        ASSERT_EQ(chain_pt_dir_at(&r, 0, c.t, c.d, c.flags), 1);
        expect_vec(r.pt, c.pt, 1e-6, ("point " + std::to_string(i)).c_str());
        expect_vec(r.tan, c.tan, 1e-6, ("tangent " + std::to_string(i)).c_str());
        i++;
    }
    ent_eval_rec r{};
    EXPECT_EQ(chain_pt_dir_at(&r, 1, 1, 2, 0), 0);
}

/* ---- candidates at a point ---- */

TEST_F(Design, CandidatesAtAPoint)
{
    float tol = chain_tol;
    int32_t l0 = add_line({0, 0, 0}, {1, 0, 0});
    // Its length of 1e-9 keeps it from being marked, as the check after the marking shows.
    int32_t tiny = add_line({5, 5, 0}, {5, 5, 1e-9});
    // Starts exactly chain_tol from the origin and is still found, so this search includes the
    // limit that chain_is_closed excludes.
    int32_t l1 = add_line({(double)tol, 0, 0}, {0, 3, 0});
    arc_rec c{};
    // With radius 2 this puts the circle's start, which is also its end, on the origin; it is
    // therefore listed once for each end.
    c.c = {-2, 0, 0};
    c.n = {0, 0, 1};
    c.s = {1, 0, 0};
    c.sweep = 2 * M_PI;
    c.r = 2;
    int32_t circle = add_arc(c);
    // Its middle is 1e-4 from both ends; the tie goes to end 0 and gives one entry, not two.
    int32_t tie = add_line({7, 0, 0}, {7, 2 * 1e-4, 0});
    // Also starts at the origin, but its locked level keeps it out of case 0.
    int32_t locked = add_line({0, 0, 0}, {0, -4, 0});
    dl_rec((uint32_t)locked)->level = 9;
    level_flags[9] |= LVL_LOCKED;
    chain_params p = params_off();
    open_table(&p);
    EXPECT_FALSE(chain_is_marked((uint32_t)tiny));
    struct Case {
        vec3f    at;
        std::vector<chain_cand> want;
    } cases[] = {
        /* 0: the start of l0, the start of l1 exactly at the tolerance, the circle twice */
        {{0, 0, 0}, {{(uint32_t)l0, 0}, {(uint32_t)l1, 0}, {(uint32_t)circle, 0}, {(uint32_t)circle, 1}}},
        /* 1: the end of l0 */ {{1, 0, 0}, {{(uint32_t)l0, 1}}},
        /* 2: equal distances to both ends: the start */ {{7, 1e-4f, 0}, {{(uint32_t)tie, 0}}},
        /* 3: nothing */ {{50, 50, 0}, {}},
    };
    int i = 0;
    for (const Case &k : cases) {
        size_ary list{};
        ASSERT_EQ(sary_init(&list, sizeof(chain_cand), 4, 4), 0);
        int ab = 0;
        int n = chain_find_next(&k.at, &list, 1, &ab);
        ASSERT_EQ(n, (int)k.want.size()) << "case " << i;
        const chain_cand *got = (const chain_cand *)list.data;
        for (size_t j = 0; j < k.want.size(); j++) {
            EXPECT_EQ(got[j].index, k.want[j].index) << "case " << i << " match " << j;
            EXPECT_EQ(got[j].end, k.want[j].end) << "case " << i << " match " << j;
        }
        sary_free(&list, 0);
        i++;
    }
    // level_flags is global, so the lock is taken off for the tests that follow.
    level_flags[9] = 0;
}

TEST_F(Design, FullCircleWithItsStartAsStop)
{
    arc_rec c{};
    c.n = {0, 0, 1};
    c.s = {1, 0, 0};
    c.sweep = 2 * M_PI;
    c.r = 2;
    int32_t circle = add_arc(c);
    add_line({2, 0, 0}, {5, 0, 0});
    chain_params p = params_off();
    open_table(&p);
    // The circle both starts and ends at the stop, where a line also begins. The chain has to take
    // in the circle and end there, without going on to the line or asking the menu.
    vec3f stop{2, 0, 0};
    int ab = 0;
    EXPECT_EQ(chain_from_entity((uint32_t)circle, 0, &stop, 0, &ab), 0);
    EXPECT_EQ(chain_rec_at(0)->count, 1);
    EXPECT_EQ(menu_calls, 0);
    EXPECT_NEAR(chain_total_len(0), 4 * M_PI, 1e-5);
}

TEST_F(Design, JunctionAsksTheBranchMenu)
{
    // Two lines start where the first one ends, so the menu must be asked. In the script, -1 makes
    // the search take the next pick. In case 2 the miss brings the menu up again without an error;
    // once the branch is picked, the line past it joins with no further question, making 3
    // elements.
    struct Case {
        std::vector<int> script;
        std::vector<int> picks;     /* 1: the lower branch, 2: the line past it, -1 nothing */
        uint32_t         count;
        int              abort;
        int              errors;
    } cases[] = {
        /* 0: end the chain here */ {{0}, {}, 1, 0, 0},
        /* 1: escape */ {{32}, {}, 1, 1, 0},
        /* 2: a click on nothing, then on the lower branch */ {{-1, -1}, {-1, 1}, 3, 0, 0},
        /* 3: a click on a line that is no branch, then end */ {{-1, 0}, {2}, 1, 0, 1},
        /* 4: a menu that cannot be read ends as an escape */ {{-2}, {}, 1, 1, 0},
    };
    int i = 0;
    for (const Case &k : cases) {
        fresh_design();
        int32_t a = add_line({0, 0, 0}, {1, 0, 0});
        add_line({1, 0, 0}, {2, 1, 0});
        int32_t c = add_line({1, 0, 0}, {2, -1, 0});
        int32_t d = add_line({2, -1, 0}, {3, -1, 0});
        menu_script = k.script;
        // The handles exist only once this round's lines are added, so the table holds codes that
        // are turned into handles here.
        for (int q : k.picks)
            pick_script.push_back(q == 1 ? c : q == 2 ? d : -1);
        chain_params p = params_off();
        open_table(&p);
        int ab = 0;
        chain_from_entity((uint32_t)a, 0, nullptr, 0, &ab);
        EXPECT_EQ(chain_rec_at(0)->count, k.count) << "case " << i;
        EXPECT_EQ(ab, k.abort) << "case " << i;
        EXPECT_EQ((int)errors_shown.size(), k.errors) << "case " << i;
        EXPECT_EQ(menu_calls, (int)k.script.size()) << "case " << i;
        chain_end();
        i++;
    }
}

TEST_F(Design, ClosedOnlyGivesOpenChainsBack)
{
    int32_t a = add_line({0, 0, 0}, {1, 0, 0});
    int32_t b = add_line({1, 0, 0}, {1, 1, 0});
    chain_params p = params_off();
    open_table(&p);
    chain_opt_set(CHAIN_OPT_CLOSED);
    int ab = 0;
    // The two lines form an open chain, so the call fails and both become candidates again.
    EXPECT_EQ(chain_from_entity((uint32_t)a, 0, nullptr, 0, &ab), -1);
    EXPECT_TRUE(chain_is_marked((uint32_t)a));
    EXPECT_TRUE(chain_is_marked((uint32_t)b));
    EXPECT_LE(dl_rec((uint32_t)a)->colour, 15);
    EXPECT_LE(dl_rec((uint32_t)b)->colour, 15);
    // The option is set by a call and not through p, so it is cleared here to keep it from later
    // tests.
    chain_opt_set(0);
}

TEST_F(Design, PlaneOptionOfTheToolPlane)
{
    /* kind 1: the plane is the top view's; an upright line and a tilted arc drop out */
    int32_t a = add_line({0, 0, 0}, {1, 0, 0});
    int32_t flat = add_line({1, 0, 0}, {2, 0, 0});
    int32_t up = add_line({1, 0, 0}, {1, 0, 5});
    arc_rec t{};
    // Centre (1, 0, -1) plus the start direction puts the arc's start at (1, 0, 0): three entities
    // touch the end of a, and only the plane can decide between them.
    t.c = {1, 0, -1};
    t.n = {1, 0, 0};
    t.s = {0, 0, 1};
    t.sweep = 1;
    t.r = 1;
    add_arc(t);
    chain_params p{0, 1, 1, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 1, &p), 0);
    p.plane = 1;
    chain_mark_candidates(0xFFFFFFFFu);
    int ab = 0;
    chain_from_entity((uint32_t)a, 0, nullptr, 0, &ab);
    EXPECT_EQ(menu_calls, 0);
    ASSERT_EQ(chain_rec_at(0)->count, 2);
    EXPECT_EQ(chain_elem_ref(0, 1), offset_of(flat));
    // Still marked, so this line was passed over while following the chain, not when candidates
    // were chosen.
    EXPECT_TRUE(chain_is_marked((uint32_t)up));
}

TEST_F(Design, AngleOptionAt179_9)
{
    int32_t a = add_line({0, 0, 0}, {1, 0, 0});
    // Doubles back almost onto a: the turn misses 180 degrees by 2e-7 radians, which is over the
    // 179.9 limit. The other line turns by 90 and is taken without a menu.
    int32_t back = add_line({1, 0, 0}, {0.5, 1e-7, 0});
    int32_t on = add_line({1, 0, 0}, {1, 1, 0});
    chain_params p{1, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    EXPECT_EQ(chain_opt_angle(), 1);
    EXPECT_NEAR(chain_angle_limit(), 179.9 * M_PI / 180, 1e-12);
    chain_mark_candidates(0xFFFFFFFFu);
    int ab = 0;
    chain_from_entity((uint32_t)a, 0, nullptr, 0, &ab);
    EXPECT_EQ(menu_calls, 0);
    ASSERT_EQ(chain_rec_at(0)->count, 2);
    EXPECT_EQ(chain_elem_ref(0, 1), offset_of(on));
    EXPECT_TRUE(chain_is_marked((uint32_t)back));
}

TEST_F(Design, SplineWalkIsForgottenOnReturnToTheMainMenu)
{
    EXPECT_GE(hook_find(EVT_MAIN_MENU, edp_on_reset), 0);
    /* a walk over one spline, then the spline rewritten under the same offset */
    int32_t h = add_spline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, std::vector<vec3>(4, vec3{1, 0, 0}));
    uint32_t off = offset_of(h);
    double t = 0;
    edp(off, 2.5, 3.0, &t);
    EXPECT_NEAR(t, 2.5, 1e-12);
    double nodes[3] = {0, 0, 0};
    // Skips the 8-byte header, the 44 bytes before the nodes and three nodes of 56 bytes, and
    // writes the position of node 3.
    ent_put(off + 8 + 44 + 56 * 3, nodes, 24);      /* the last node moves back onto the first */
    event e{};
    e.type = EVT_MAIN_MENU;
    // Calls the hook directly. Without the reset, the walk remembered for this offset could still
    // describe the old nodes.
    edp_on_reset(&e);
    edp(off, 2.5, 3.0, &t);
    double fresh = 0;
    edp_reset();
    edp(off, 2.5, 3.0, &fresh);
    EXPECT_EQ(t, fresh);
}

TEST_F(Design, FollowingRunsThroughPointLists)
{
    struct Case {
        int                n;           /* points of the list */
        int                reversed;    /* the list stored backwards */
    } cases[] = {{2, 0}, {3, 0}, {4, 1}, {7, 0}, {8, 1}};
    int i = 0;
    for (const Case &c : cases) {
        fresh_design();
        std::vector<vec3> pts;
        for (int k = 0; k < c.n; k++)
            pts.push_back({1.0 + k, (double)(k % 2), 0});
        // Taken before the list is turned round, so the lines stay in place and only the stored
        // direction changes; the chain must then show CHAIN_REV.
        vec3 first = pts.front(), last = pts.back();
        if (c.reversed)
            std::reverse(pts.begin(), pts.end());
        int32_t a = add_line({0, 0, 0}, first);
        int32_t pl = add_plist(pts);
        int32_t b = add_line(last, {last.x + 1, 5, 0});
        chain_params p = params_off();
        open_table(&p);
        int ab = 0;
        chain_from_entity((uint32_t)a, 0, nullptr, 0, &ab);
        const chain_tab_rec *r = chain_rec_at(0);
        ASSERT_EQ(r->count, 3) << "case " << i;
        EXPECT_EQ(chain_elem_ref(0, 1), offset_of(pl) | (c.reversed ? CHAIN_REV : 0u)) << "case " << i;
        EXPECT_EQ(chain_elem_ref(0, 2), offset_of(b)) << "case " << i;
        EXPECT_EQ(menu_calls, 0) << "case " << i;
        chain_end();
        i++;
    }
}
