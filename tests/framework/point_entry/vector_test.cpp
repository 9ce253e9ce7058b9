/*
** vector_test.cpp -- vector input through vector menu 748: each item on the
** design of entry.h, the too-short vector, repeat mode, an item chosen
** inside a curve item taking effect at once, and how requests end.
*/
#include <cmath>

#include "entry.h"

#include "database/pick.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/pt_in.h"
#include "framework/vin.h"
#include "program_view.h"

namespace {

constexpr int V_TYPED = 0, V_TWO_POINTS = 1, V_CURVE_END = 2, V_ANGLE = 3, V_NORMAL = 4;

int   accepted;
ray   last_accepted;
void count_accept(uint32_t *, ray *r)
{
    accepted++;
    last_accepted = *r;
}

}  // namespace

/* Each item gives its vector; the request ends with 1 and the vector. */
TEST_F(Program, EachVectorItem)
{
    struct Case {
        const char *name;
        void (*script)();
        vec3 p, d;
    } cases[] = {
        /* 0: the Z-axis choice fills the components */
        {"z axis",
         [] {
             choose(V_TYPED);
             form_script.push_back({vin_axis_form, FORM_ACCEPTED, nullptr, nullptr, nullptr, 2});
         },
         {0, 0, 0}, {0, 0, 1}},
        /* 1: other: the typed components, made unit */
        {"typed",
         [] {
             choose(V_TYPED);
             form_script.push_back({vin_axis_form, FORM_ACCEPTED, "3", "0", "-4", 3});
         },
         {0, 0, 0}, {0.6, 0, -0.8}},
        /* 2 */
        {"two points",
         [] {
             choose(V_TWO_POINTS);
             keyed(1, 1, 1);
             keyed(1, 1, 3);
         },
         {1, 1, 1}, {0, 0, 1}},
        /* 3: 90 degrees in the top view */
        {"angle",
         [] {
             choose(V_ANGLE);
             keyed(2, 3, 0);
             form_script.push_back({vin_angle_form, FORM_ACCEPTED, "90", nullptr, nullptr, 0});
         },
         {2, 3, 0}, {0, 1, 0}},
        /* 4: near the end (10,0,0): into the line */
        {"curve end",
         [] {
             choose(V_CURVE_END);
             click(vec3{9.5, 0, 0});
         },
         {10, 0, 0}, {-1, 0, 0}},
        /* 5: near the start, then a click below the line */
        {"curve normal",
         [] {
             choose(V_NORMAL);
             click(vec3{0.5, 0, 0});
             click(vec3{4, -1.5, 0});
         },
         {0, 0, 0}, {0, -1, 0}},
        /* 6: the same, clicked above */
        {"curve normal above",
         [] {
             choose(V_NORMAL);
             click(vec3{0.5, 0, 0});
             click(vec3{4, 1, 0});
         },
         {0, 0, 0}, {0, 1, 0}},
        /* 7: item 1 chosen inside the curve-end item runs at once */
        {"turned to two points",
         [] {
             choose(V_CURVE_END);
             choose(V_TWO_POINTS);
             keyed(0, 0, 0);
             keyed(0, -2, 0);
         },
         {0, 0, 0}, {0, -1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint32_t mask = sel_get_type_mask();
        c.script();
        ray r{};
        ASSERT_EQ(vin_get(0, &r), 1);
        EXPECT_TRUE(near3(r.p, c.p)) << r.p.x << " " << r.p.y << " " << r.p.z;
        EXPECT_TRUE(near3(r.d, c.d, 1e-9)) << r.d.x << " " << r.d.y << " " << r.d.z;
        EXPECT_TRUE(input_used());
        EXPECT_TRUE(form_script.empty());
        EXPECT_EQ(pick_ctx_top(), nullptr);
        EXPECT_EQ(sel_get_type_mask(), mask);
    }
}

/* Nothing usable: message 937 for a too-short vector, and the menu comes
** back until the user leaves it. */
TEST_F(Program, VectorsThatAreNotGiven)
{
    struct Case {
        const char *name;
        void (*script)();
        std::vector<int> errors;
        int  leave, want;
    } cases[] = {
        {"two equal points",
         [] {
             choose(V_TWO_POINTS);
             keyed(4, 4, 4);
             keyed(4, 4, 4);
         },
         {937}, BACK, 3},
        {"zero components",
         [] {
             choose(V_TYPED);
             form_script.push_back({vin_axis_form, FORM_ACCEPTED, "0", "1e-9", "0", 3});
         },
         {937}, ESCAPE, 2},
        {"cancelled form", [] {
             choose(V_TYPED);
             form_script.push_back({vin_axis_form, FORM_CANCELLED, nullptr, nullptr, nullptr, 0});
         },
         {}, BACK, 3},
        {"back in the first point", [] {
             choose(V_TWO_POINTS);
             choose(BACK);
         },
         {}, ESCAPE, 2},
        {"escape inside the curve item", [] { choose(V_CURVE_END); }, {}, ESCAPE, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.script();
        choose(c.leave);
        ray r{{7, 7, 7}, {7, 7, 7}};
        EXPECT_EQ(vin_get(0, &r), c.want);
        EXPECT_TRUE(near3(r.p, vec3{7, 7, 7}));
        EXPECT_EQ(errors_shown, c.errors);
        EXPECT_TRUE(input_used());
        EXPECT_EQ(pick_ctx_top(), nullptr);
    }
}

/* Repeat mode: every vector goes to the accept callback, the request never
** ends with 1. Item 0 is the chain-start item then. */
TEST_F(Program, RepeatModeOnlyFeedsTheCallback)
{
    accepted = 0;
    choose(V_CURVE_END);
    click(vec3{9.5, 0, 0});
    click(vec3{0.5, 0, 0});
    choose(BACK);
    ray r{};
    EXPECT_EQ(vin_get_ex(0, VIN_REPEAT, &r, count_accept, nullptr), 3);
    EXPECT_EQ(accepted, 2);
    EXPECT_TRUE(near3(last_accepted.p, vec3{0, 0, 0}));
    EXPECT_TRUE(near3(last_accepted.d, vec3{1, 0, 0}, 1e-9));
    EXPECT_TRUE(input_used());
}

/* A menu that cannot be shown ends the request as an escape with an error. */
TEST_F(Program, UnreadableVectorMenuEndsTheRequest)
{
    event e{};
    mnu_close(&e);
    ray r{};
    int got = vin_get(0, &r);
    ASSERT_EQ(mnu_open(), 0);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(errors_shown, std::vector<int>{1411});
}
