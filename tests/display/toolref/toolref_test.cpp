/*
** toolref_test.cpp -- another program's cutter: tool references, points and
** vectors arriving as events while point entry is linked, and the user's
** tool and display options put back when the link ends.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/vec.h"
#include "toolpath/toolinfo.h"

std::vector<std::string> calls;

void tool_dsp_tool(const tool_rec *) { calls.push_back("tool"); }
void tool_dsp_tool_at(const vec3 *p, int) { calls.push_back("at " + std::to_string((int)p->x)); }
void tool_dsp_move_axis(const vec3 *p, const vec3 *a, int)
{
    calls.push_back("axis " + std::to_string((int)p->x) + " " + std::to_string((int)a->z));
}
void tool_dsp_stop() { calls.push_back("stop"); }
void dde_advise_off() { calls.push_back("advise off"); }
int tlib_select(int kind, int n)
{
    calls.push_back("select " + std::to_string(kind) + " " + std::to_string(n));
    tool_cur.radius = 100 + n;
    return 0;
}

namespace {

/* The packed record's field, by value. */
double rad()
{
    double r = tool_cur.radius;
    return r;
}

class env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        hook_init();
        cfg_defaults();
    }
};
const ::testing::Environment *const reg = ::testing::AddGlobalTestEnvironment(new env);

void send(uint32_t type, double a, double b, double c)
{
    event e = {type, {}};
    if (type == EVT_TOOL_REF) {
        e.p[0] = (uint32_t)a;
        e.p[1] = (uint32_t)b;
    } else {
        double d[3] = {a, b, c};
        std::memcpy(&e.p[0], d, sizeof d);
    }
    evt_dispatch(&e);
}

/* Events queued by a link, in order, as type and first word. */
std::vector<std::pair<uint32_t, uint32_t>> drained()
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    event e;
    while (qtest()) {
        qread(&e);
        out.push_back({e.type, e.p[0]});
    }
    return out;
}

TEST(ToolRef, ReferencePointsAndVectors)
{
    calls.clear();
    tool_cur.radius = 7;
    cfg_settings()->cut_display = 16 | 2;
    view_toolref_link();
    EXPECT_TRUE(drained().empty());            /* nothing known yet */
    send(EVT_TOOL_REF, 9, 3, 0);               /* section 9 is taken as 4 */
    send(EVT_TOOL_POINT, 1, 0, 0);
    send(EVT_TOOL_VECTOR, 0, 0, 5);            /* for the next point only */
    send(EVT_TOOL_POINT, 2, 0, 0);
    send(EVT_TOOL_POINT, 3, 0, 0);
    std::vector<std::string> want = {"select 4 3", "tool", "at 1", "axis 2 5", "at 3"};
    EXPECT_EQ(calls, want);
    EXPECT_TRUE(view_draw_state() & VIEW_TOOL_REF);
    EXPECT_EQ(cfg_settings()->cut_display, 8 | 2);
    EXPECT_EQ(rad(), 103);

    /* a new link sends what is known again */
    view_toolref_unlink();
    EXPECT_EQ(rad(), 7);
    EXPECT_FALSE(view_draw_state() & VIEW_TOOL_REF);
    EXPECT_EQ(cfg_settings()->cut_display, 16 | 2);
    EXPECT_EQ(calls.back(), "advise off");
    view_toolref_link();
    auto q = drained();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], std::make_pair((uint32_t)EVT_TOOL_REF, 4u));
    EXPECT_EQ(q[1].first, (uint32_t)EVT_TOOL_POINT);

    /* 0, 0 while active leaves and forgets the point */
    send(EVT_TOOL_REF, 1, 2, 0);
    EXPECT_EQ(rad(), 102);
    send(EVT_TOOL_REF, 0, 0, 0);
    EXPECT_EQ(rad(), 7);
    EXPECT_FALSE(view_draw_state() & VIEW_TOOL_REF);
    calls.clear();
    send(EVT_TOOL_POINT, 9, 0, 0);             /* no handler while inactive */
    EXPECT_TRUE(calls.empty());
    view_toolref_unlink();
    view_toolref_link();
    EXPECT_TRUE(drained().empty());
    view_toolref_unlink();
}

TEST(ToolRef, MainMenuRestoresTheUsersTool)
{
    calls.clear();
    tool_cur.radius = 11;
    view_toolref_link();
    send(EVT_TOOL_REF, 2, 5, 0);
    EXPECT_EQ(rad(), 105);
    event e = {EVT_MAIN_MENU, {}};
    evt_dispatch(&e);
    EXPECT_EQ(rad(), 11);
    EXPECT_FALSE(view_draw_state() & VIEW_TOOL_REF);
    calls.clear();
    send(EVT_TOOL_REF, 2, 5, 0);               /* unlinked: nothing happens */
    EXPECT_TRUE(calls.empty());
}

}  // namespace
