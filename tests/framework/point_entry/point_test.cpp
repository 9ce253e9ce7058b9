/*
** point_test.cpp -- point entry through point menu 30: every way of giving
** a point, how requests end without one, the mode kept between requests,
** the accept test, the two-pick loop, the digitizer and the coordinate
** texts.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entry.h"

#include "database/pick.h"
#include "display/mark.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "platform/plat.h"
#include "program_view.h"

/* Every way of giving a point, each from the default end-point mode. */
TEST_F(Program, EveryModeGivesItsPoint)
{
    struct Case {
        const char *name;
        int         item;        /* menu item chosen first, -1 none */
        vec3        at;          /* where the click lands */
        int         dx, dy;      /* pixels off it */
        form_step   form;        /* coordinate form, result 0: not asked */
        vec3        want;
        int         mode_after;
    } cases[] = {
        /* 0 */ {"end", -1, {9.6, 0, 0}, 0, 0, {}, {10, 0, 0}, PT_END},
        /* 1 */ {"end of the other half", -1, {0.4, 0, 0}, 0, 3, {}, {0, 0, 0}, PT_END},
        /* 2 */ {"midpoint", 3, {3, 0, 0}, 0, 0, {}, {5, 0, 0}, PT_MID},
        /* 3 */ {"quadrant", 7, {15.3, 6.95, 0}, 0, 0, {}, {15, 7, 0}, PT_QUADRANT},
        /* 4 */ {"point entity", 1, {2, 7, 0}, 2, 1, {}, {2, 7, 0}, PT_ENTITY},
        /* 5 */ {"keyed", 6, {}, 0, 0, {nullptr, FORM_ACCEPTED, "1.5", "-2", "7", 0}, {1.5, -2, 7}, PT_END},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.item >= 0)
            choose(c.item);
        if (c.form.result)
            form_script.push_back({pt_in_xyz_form, c.form.result, c.form.a, c.form.b, c.form.c, 0});
        else
            click(c.at, c.dx, c.dy);
        vec3 *p = pt_in_get(0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(near3(*p, c.want)) << p->x << " " << p->y << " " << p->z;
        EXPECT_EQ(pt_in_valid, 1);
        EXPECT_EQ(mark_count(), 1u);
        EXPECT_EQ(pt_in_mode, c.mode_after);
        EXPECT_TRUE(input_used());
    }
}

/* The cursor mode gives the point of the construction plane under the
** click: the top view at depth 0, so z is 0 and x, y are where the click
** lands (within a pixel). */
TEST_F(Program, CursorPointLiesInTheConstructionPlane)
{
    choose(PT_CURSOR);
    click(vec3{3, 4, 0});
    vec3 *p = pt_in_get(0);
    ASSERT_NE(p, nullptr);
    double s0[2], s1[2];
    view_oracle(vec3{0, 0, 0}, s0);
    view_oracle(vec3{1, 0, 0}, s1);
    double pixel = 1.0 / std::fabs(s1[0] - s0[0]);
    EXPECT_NEAR(p->x, 3, 1.5 * pixel);
    EXPECT_NEAR(p->y, 4, 1.5 * pixel);
    EXPECT_NEAR(p->z, 0, 1e-9);
}

/* A relative point: the typed offset, then the base point through menu
** 31 with prompt 1140; the base is not marked, the sum is. */
TEST_F(Program, RelativePointIsBasePlusOffset)
{
    choose(PT_RELATIVE);
    form_script.push_back({pt_in_xyz_form, FORM_ACCEPTED, "1", "0", "0", 0});
    click(vec3{5, 5.3, 0});     /* the base: the nearer end of the vertical line */
    vec3 *p = pt_in_get(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(near3(*p, vec3{6, 5, 0}));
    EXPECT_EQ(mark_count(), 1u);
    EXPECT_NE(std::find(prompts_shown.begin(), prompts_shown.end(), 1140), prompts_shown.end());
    EXPECT_EQ(pt_in_mode, PT_END);
}

/* Leaving the offset form with Esc shows the menu again; escape or back in
** the nested base-point menu ends the outer request the same way. */
TEST_F(Program, RelativeEndsAsTheBaseEntryEnds)
{
    struct Case {
        int form_result, nested_item, want;
    } cases[] = {
        /* 0: form cancelled, then back in menu 30 */ {FORM_CANCELLED, -1, PT_BACK},
        /* 1 */ {FORM_ACCEPTED, ESCAPE, PT_ESCAPE},
        /* 2 */ {FORM_ACCEPTED, BACK, PT_BACK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nested_item);
        SetUp();
        choose(PT_RELATIVE);
        form_script.push_back({pt_in_xyz_form, c.form_result, "1", "0", "0", 0});
        choose(c.nested_item >= 0 ? c.nested_item : BACK);
        vec3 out{-7, -7, -7};
        EXPECT_EQ(pt_in_get2(0, PT_TAKE, &out), c.want);
        EXPECT_TRUE(near3(out, vec3{-7, -7, -7}));
        EXPECT_EQ(pt_in_valid, 0);
    }
}

/* How a request ends without a point, and what it leaves behind. */
TEST_F(Program, RequestsEndingWithoutAPoint)
{
    struct Case {
        uint32_t flags;
        int      item;
        int      want;
    } cases[] = {
        /* 0 */ {PT_TAKE, ESCAPE, PT_ESCAPE},
        /* 1 */ {PT_TAKE, BACK, PT_BACK},
        /* 2 */ {PT_TAKE | PT_ITEM10, 10, PT_ITEM10_CHOSEN},
        /* 3: without flag 4 and a test, a point is never returned */ {0, -1, PT_BACK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        SetUp();
        uint32_t mask = sel_get_type_mask();
        if (c.item < 0) {
            click(vec3{9.6, 0, 0});
            choose(BACK);
        } else {
            choose(c.item);
        }
        vec3 out{};
        EXPECT_EQ(pt_in_get2(0, c.flags, &out), c.want);
        EXPECT_EQ(pick_ctx_top(), nullptr);
        EXPECT_EQ(sel_get_type_mask(), mask);
        EXPECT_TRUE(input_used());
    }
    /* pt_in_get: escape and back give null */
    choose(ESCAPE);
    EXPECT_EQ(pt_in_get(0), nullptr);
    choose(BACK);
    EXPECT_EQ(pt_in_get(0), nullptr);
}

/* A request that starts in a mode of its own leaves the global mode alone
** and reports the mode it ended in. */
TEST_F(Program, ModeInAndOut)
{
    pt_in_mode = PT_QUADRANT;
    int m = PT_END;
    choose(PT_MID);
    click(vec3{3, 0, 0});
    vec3 out{};
    EXPECT_EQ(pt_in_get3(0, PT_TAKE, &out, &m, &m), PT_GIVEN);
    EXPECT_TRUE(near3(out, vec3{5, 0, 0}));
    EXPECT_EQ(m, PT_MID);
    EXPECT_EQ(pt_in_mode, PT_QUADRANT);
}

/* The accept test sees every marked point until it says yes; the menu is
** on the panel with the marker on the screen meanwhile. */
namespace {
int accept_calls;
int accept_second(uint32_t *, vec3 *p)
{
    accept_calls++;
    if (accept_calls == 2) {
        EXPECT_EQ(menu_current_number(), 30);
        EXPECT_EQ(plat_screenshot("point_entry/menu_and_marker.png"), 0);
    }
    return accept_calls == 2 && p->x > 5;
}
}  // namespace

TEST_F(Program, AcceptTestDecides)
{
    accept_calls = 0;
    click(vec3{0.4, 0, 0});
    click(vec3{9.6, 0, 0});
    vec3 out{};
    EXPECT_EQ(pt_in_get_ex(0, 0, &out, accept_second, nullptr, nullptr, nullptr, nullptr), PT_GIVEN);
    EXPECT_EQ(accept_calls, 2);
    EXPECT_TRUE(near3(out, vec3{10, 0, 0}));
    EXPECT_EQ(mark_count(), 2u);
}

/* The intersection mode: the prompt names the first pick, then the second
** with the note that the first is kept; after two picks the pair is handed
** to the intersection (two parallel lines: no point, nothing said) and the
** count starts again. The prompt is read by a spare event the menu's wait
** dispatches. */
namespace {
constexpr uint32_t EVT_PEEK = 72;
std::vector<std::string> lines_seen;
int peek_prompt(event *)
{
    lines_seen.push_back(msg_prompt_line());
    return 0;
}
void peek() { event e = {EVT_PEEK, {}}; qenter(&e); }
}  // namespace

TEST_F(Program, IntersectionTakesTwoPicks)
{
    lines_seen.clear();
    hook_add(EVT_PEEK, 0, peek_prompt);
    choose(PT_INTERSECT);
    peek();
    click(vec3{3, 0, 0});
    peek();
    click(vec3{3, 2, 0});
    peek();
    choose(BACK);
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, nullptr), PT_BACK);
    hook_remove(EVT_PEEK, 0, peek_prompt);
    char first[256], second[256];
    msg_format_n(first, sizeof first, 153, msg_get(409), msg_get(202));
    msg_format_n(second, sizeof second, 153, msg_get(410), msg_get(202));
    std::string second_line = std::string(second) + msg_get(154);
    EXPECT_EQ(lines_seen, (std::vector<std::string>{first, second_line, first}));
    EXPECT_TRUE(errors_shown.empty());
    EXPECT_EQ(pt_in_mode, PT_INTERSECT);
}

/* The digitizer is told "ON" once, its point ends the wait, and the end of
** the request tells it "OFF" and removes the handlers. */
TEST_F(Program, DigitizerPointIsAccepted)
{
    choose(PT_DIGITIZER);
    event v = {EVT_VECTOR, {}};
    double d[3] = {0.5, 0.25, -1};
    std::memcpy(&v.p[0], d, sizeof d);
    qenter(&v);
    send_point(vec3{1.25, -3.5, 8});
    vec3 out{};
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, &out), PT_GIVEN);
    EXPECT_TRUE(near3(out, vec3{1.25, -3.5, 8}));
    EXPECT_EQ(advised_on, 1);
    EXPECT_EQ(advised_off, 1);
    EXPECT_EQ(pt_in_digitizer_on, 0);
    /* a point vector sent meanwhile is kept for the tool-path editor */
    EXPECT_EQ(pt_in_valid2, 1);
    EXPECT_TRUE(near3(pt_in_last2, vec3{0.5, 0.25, -1}));
    EXPECT_EQ(hook_find(EVT_POINT, pt_in_on_point), 0);
    pt_in_mode = PT_END;
}

/* A menu that cannot be shown ends the request as an escape with an error
** instead of asking again forever. */
TEST_F(Program, UnreadableMenuEndsTheRequest)
{
    event e{};
    mnu_close(&e);
    vec3 out{};
    int r = pt_in_get2(0, PT_TAKE, &out);
    ASSERT_EQ(mnu_open(), 0);
    EXPECT_EQ(r, PT_ESCAPE);
    EXPECT_EQ(errors_shown, std::vector<int>{1410});
}

/* The coordinate texts hold any coordinate in 13 characters and read back
** as the value to the digits they keep. */
TEST(PointTexts, LargeCoordinatesFitTheForm)
{
    const double values[] = {0.0, 1.5, -99999.9999, 1e6, -1234567.891, 123456789012.0, -1e15, 3e300, -2.5e-7};
    for (double v : values) {
        SCOPED_TRACE(v);
        vec3 p{v, -v, v / 3};
        pt_in_show_xyz(&p);
        double got[3] = {v, -v, v / 3};
        for (int i = 0; i < 3; i++) {
            const char *t = pt_in_xyz_text[i];
            EXPECT_LE(std::strlen(t), 13u) << t;
            double back = std::strtod(t, nullptr);
            EXPECT_NEAR(back, got[i], std::max(1e-6, std::fabs(got[i]) * 1e-5)) << t;
        }
    }
}

/* A return to the main menu abandons the open request: the digitizer is
** told "OFF" and the point handlers go at once, not at the request's end. */
namespace {
int handlers_during_reset = -1;
int abandon(event *)
{
    event m = {EVT_MAIN_MENU, {}};
    evt_dispatch(&m);
    handlers_during_reset = hook_find(EVT_POINT, pt_in_on_point) + hook_find(EVT_VECTOR, pt_in_on_point2);
    return 0;
}
}  // namespace

TEST_F(Program, ReturnToTheMainMenuLetsTheDigitizerGo)
{
    constexpr uint32_t EVT_ABANDON = 71;
    hook_add(EVT_ABANDON, 0, abandon);
    choose(PT_DIGITIZER);
    event a = {EVT_ABANDON, {}};
    qenter(&a);
    /* the menu engine forgets its menus on the return; a forced back ends it */
    event back = {EVT_MENU_RESULT, {31, 0, 0, 0, 0, 0}};
    qenter(&back);
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, nullptr), PT_BACK);
    hook_remove(EVT_ABANDON, 0, abandon);
    EXPECT_EQ(handlers_during_reset, 0);
    EXPECT_EQ(advised_on, 1);
    EXPECT_EQ(advised_off, 1);
    EXPECT_EQ(pt_in_digitizer_on, 0);
    /* the next request links again */
    choose(PT_END);
    click(vec3{9.6, 0, 0});
    EXPECT_NE(pt_in_get(0), nullptr);
    EXPECT_EQ(hook_find(EVT_POINT, pt_in_on_point), 0);
}

/* Values that are not numbers never become points: a typed "inf" is refused
** with a message and the menu comes back; a digitizer point of NaNs is
** ignored and the wait goes on. */
TEST_F(Program, NotANumberIsNoPoint)
{
    choose(PT_KEYIN);
    form_script.push_back({pt_in_xyz_form, FORM_ACCEPTED, "inf", "0", "0", 0});
    choose(PT_DIGITIZER);
    send_point(vec3{NAN, 0, 0});
    send_point(vec3{4, 5, 6});
    vec3 out{};
    EXPECT_EQ(pt_in_get2(0, PT_TAKE, &out), PT_GIVEN);
    EXPECT_TRUE(near3(out, vec3{4, 5, 6}));
    EXPECT_EQ(errors_shown, std::vector<int>{1413});
    EXPECT_EQ(mark_count(), 1u);
}
