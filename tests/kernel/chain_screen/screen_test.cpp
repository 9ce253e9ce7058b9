/*
** main.cpp -- chaining in the program as its start-up leaves it, headless:
** a closed profile of lines and arcs stored in a shuffled order, a loose
** line touching it and a second loop, shown in the top view; the profile
** is followed from one of its entities and the screenshot is written to
** look at. The pixels of every chained entity are the highlight colour,
** those of the others the ink.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "kernel/arcline.h"
#include "kernel/chain.h"
#include "kernel/ent_eval.h"
#include "platform/plat.h"
#include "program_view.h"
#include "screen_read.h"

namespace {

constexpr int W = 1024, H = 768;


vec3 mid(const vec3 &a, const vec3 &b) { return vec3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

}  // namespace

TEST(Program, AFollowedChainIsHighlighted)
{
    ASSERT_EQ(program_up(W, H), 0);
    mkdir("chain_screen", 0755);
    /* the profile: a square of side 6 with its top side an arc, stored out of order */
    vec3 p0{1, 1, 0}, p1{7, 1, 0}, p2{7, 7, 0}, p3{1, 7, 0};
    int32_t right = ent_new_line(&p2, &p1);         /* stored reversed */
    int32_t left = ent_new_line(&p3, &p0);
    arc_rec top{};
    top.c = {4, 7, 0};
    top.n = {0, 0, 1};
    top.s = {1, 0, 0};
    top.sweep = M_PI;
    top.r = 3;
    int32_t arc = ent_new_arc(&top);
    int32_t bottom = ent_new_line(&p0, &p1);
    vec3 s0{7.5, 0.5, 0}, s1{10, -1, 0};
    int32_t spur = ent_new_line(&s0, &s1);          /* close by, not touching */
    vec3 q0{9, 3, 0}, q1{11, 3, 0}, q2{11, 6, 0};
    int32_t other = ent_new_line(&q0, &q1);
    ent_new_line(&q1, &q2);
    ASSERT_TRUE(right >= 0 && left >= 0 && arc >= 0 && bottom >= 0 && spur >= 0 && other >= 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    int ink = dl_rec((uint32_t)bottom)->colour & 15;
    int partner = hilite_partner(ink);

    chain_params p{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    int ab = 0;
    /* from the left side downwards: bottom, right (reversed), the arc, back to the left */
    ASSERT_EQ(chain_from_entity((uint32_t)left, 0, nullptr, 0, &ab), 0);
    const chain_tab_rec *r = chain_rec_at(0);
    ASSERT_EQ(r->count, 4);
    EXPECT_EQ(chain_is_closed(0), 1);
    EXPECT_NEAR(chain_total_len(0), 18 + 3 * M_PI, 1e-4);
    ASSERT_EQ(plat_screenshot("chain_screen/followed.png"), 0);
    EXPECT_TRUE(colour_near(mid(p0, p1), partner));
    EXPECT_TRUE(colour_near(mid(p1, p2), partner));
    EXPECT_TRUE(colour_near(mid(p3, p0), partner));
    EXPECT_TRUE(colour_near(vec3{4, 10, 0}, partner));
    EXPECT_TRUE(colour_near(mid(s0, s1), ink));
    EXPECT_TRUE(colour_near(mid(q0, q1), ink));
    chain_end();
    app_shutdown();
    plat_shutdown();
}
