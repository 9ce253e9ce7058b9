/*
** cmd_test.cpp -- the thread and lathe-drilling commands end to end into a
** motion file, read back by the layout tables. The dialogs, the chaining
** and point entry are doubles that answer as a user would.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/ent.h"
#include "framework/file.h"
#include "kernel/chain.h"
#include "store_env.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/drill.h"
#include "toolpath/lathe.h"
#include "toolpath/toolinfo.h"

struct form_item;

namespace {
std::vector<int32_t> g_profile;          /* handles chained as the profile */
std::vector<int>     g_menu;             /* items the menus answer */
std::string          g_out;
vec3                 g_home{50, 20, 0}, g_point{0, 0, -3};
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 1024));
} // namespace

int chain_run_ex(int, int (*)(uint32_t, int), int, uint32_t)
{
    if (g_profile.empty())
        return -2;
    chain_new_record(0);
    for (int32_t h : g_profile) {
        vec3f p;
        chain_add_entity(&p, (uint32_t)h, 0);
    }
    g_profile.clear();
    return -1;
}
int file_dlg_ask(int slot, int)
{
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s", g_out.c_str());
    return 0;
}
int tool_form_run(int, int, form_item *, form_item *) { return 0; }
int tool_form_run_lathe(int, int, form_item *, form_item *, const void *) { return 0; }
double *home_point_ask(vec3 *out)
{
    static double h[3];
    *out = g_home;
    h[0] = g_home.x;
    h[1] = g_home.y;
    h[2] = 0;
    return h;
}
vec3 *pt_in_get(int) { return &g_point; }
int tlib_cur_lathe() { return 0; }
int menu(int, int, int, ...)
{
    if (g_menu.empty())
        return 32;
    int r = g_menu.front();
    g_menu.erase(g_menu.begin());
    return r;
}

namespace {

void set(char *buf, const char *t) { std::snprintf(buf, 10, "%s", t); }

std::string out_name(const char *tag) { return "/tmp/qx_lathecmd_" + std::to_string(getpid()) + tag + ".nc"; }

bool is_point(int code) { return code == 0 || code == 1; }

TEST(ThreadCmd, RecordThenProfileThenEnd)
{
    struct row {
        const char *lead_in;
        int pitches;
        double first_x;         /* where the first move after the record goes */
    } rows[] = {{"0", 0, 0}, {"2", 1, -3}};
    for (const row &r : rows) {
        vec3 a{0, 10, 0}, b{30, 10, 0};
        int32_t h = ent_new_line(&a, &b);
        ASSERT_GE(h, 0);
        g_profile = {h};
        g_out = out_name("thread");
        set(lathe_vals.pitch, "1.5");
        lathe_vals.pitch_kind = 0;
        set(lathe_vals.thread_v[0], "0.92");
        set(lathe_vals.thread_v[1], "0.25");
        set(lathe_vals.thread_v[2], "0.05");
        set(lathe_vals.thread_v[3], "29.5");
        set(lathe_vals.thread_count1, "3");
        set(lathe_vals.thread_count2, "1");
        set(lathe_vals.lead_in, r.lead_in);
        lathe_vals.lead_in_pitches = (int8_t)r.pitches;
        set(lathe_vals.lead_out, "0");
        lathe_thread_cmd();
        EXPECT_EQ(lathe_cur, nullptr);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok) << r.lead_in << " " << mr_bytes(g_out).size();
        int at84 = -1, at80 = -1;
        for (size_t i = 0; i < m.recs.size(); i++) {
            if (m.recs[i].code == 84 && at84 < 0)
                at84 = (int)i;
            if (m.recs[i].code == 80 && at84 >= 0 && at80 < 0)
                at80 = (int)i;
        }
        ASSERT_GE(at84, 0);
        ASSERT_GT(at80, at84);
        const std::vector<uint8_t> &d = m.recs[(size_t)at84].data;
        ASSERT_EQ(d.size(), 42u);
        EXPECT_EQ(mr_f32(d, 14), 1.5f);
        EXPECT_EQ(mr_u16(d, 24), 3);
        /* the moves of the thread: the first one after the record at the
        ** start (or the lead-in before it), the last at the end */
        std::vector<vec3> pts;
        for (int i = at84 + 1; i < at80; i++)
            if (is_point(m.recs[(size_t)i].code))
                pts.push_back({mr_f32(m.recs[(size_t)i].data, 0), mr_f32(m.recs[(size_t)i].data, 4), 0});
        ASSERT_GE(pts.size(), 2u);
        EXPECT_NEAR(pts.front().x, r.first_x, 1e-5) << r.lead_in;
        EXPECT_NEAR(pts.front().y, 10, 1e-5);
        EXPECT_NEAR(pts.back().x, 30, 1e-5);
        std::remove(g_out.c_str());
    }
}

/* The shortest distance from (x, y) to the polyline of the profile. */
double prof_dist(const std::vector<vec3> &pl, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < pl.size(); i++) {
        double dx = pl[i + 1].x - pl[i].x, dy = pl[i + 1].y - pl[i].y, L2 = dx * dx + dy * dy;
        double t = std::clamp(((x - pl[i].x) * dx + (y - pl[i].y) * dy) / L2, 0.0, 1.0);
        best = std::min(best, std::hypot(x - pl[i].x - t * dx, y - pl[i].y - t * dy));
    }
    return best;
}

TEST(TurnCmd, RoughAndFinishKeepTheNoseOffTheShaft)
{
    /* a stepped shaft with a groove, left to right over the part */
    std::vector<vec3> pl = {{0, 0, 0}, {0, 8, 0}, {1, 9, 0}, {10, 9, 0}, {10, 7, 0}, {13, 7, 0}, {13, 9, 0},
                            {20, 9, 0}, {20, 12, 0}, {30, 12, 0}};
    g_profile.clear();
    for (size_t i = 0; i + 1 < pl.size(); i++)
        g_profile.push_back(ent_new_line(&pl[i], &pl[i + 1]));
    g_out = out_name("turn");
    tool_cur.corner_radius = 0.4;
    tool_cur.dim3 = 90;
    tool_cur.dim4 = 90;
    set(lathe_vals.pass_angle, "180");
    set(lathe_vals.rough_step, "0.5");
    set(lathe_vals.finish_step, "0.1");
    set(lathe_vals.finish_passes, "2");
    set(lathe_vals.spring_passes, "1");
    set(cut_params.dim4, "0");
    set(cut_params.lathe_text[5], "0");
    set(cut_params.tolerance, ".001");
    lathe_vals.dir_choice = 0;
    lathe_vals.cut_kind = 2;
    lathe_vals.comp = 1;
    EXPECT_EQ(lathe_cmd_mode0(), 0);
    mr_file m = mr_read(g_out);
    ASSERT_TRUE(m.ok);
    const double R = 0.4;
    double lo = 1e300;
    int feeds = 0;
    vec3 last{0, 0, 0};
    bool have = false;
    for (const mr_rec &r : m.recs) {
        if (!is_point(r.code))
            continue;
        vec3 p{mr_f32(r.data, 0), mr_f32(r.data, 4), 0};
        if (r.code == 1 && have) {
            feeds++;
            double L = std::hypot(p.x - last.x, p.y - last.y);
            int n = std::max(1, (int)(L / 0.01));
            for (int k = 0; k <= n; k++) {
                double t = (double)k / n;
                lo = std::min(lo, prof_dist(pl, last.x + t * (p.x - last.x), last.y + t * (p.y - last.y)));
            }
        }
        last = p;
        have = true;
    }
    EXPECT_GT(feeds, 20);
    EXPECT_GE(lo, R - 2e-3);
    std::remove(g_out.c_str());
}

TEST(LatheDrillCmd, TwoCyclesBesideTheAxis)
{
    g_out = out_name("ldrill");
    set(drill_vals.clearance, "2.3");
    set(drill_vals.retract, ".1");
    set(drill_vals.depth, "12.5");
    set(drill_vals.extra, "4");       /* no effect here */
    drill_vals.tip = 0;
    set(drill_vals.point_angle, "118");
    drill_vals.cycle = 2;
    g_point = {0, 0, -3};
    g_menu = {0, 1};                  /* parameters again, then finish */
    EXPECT_EQ(lathe_drill_cmd(), 0);
    mr_file m = mr_read(g_out);
    ASSERT_TRUE(m.ok);
    int cycles = 0, holes = 0, ends = 0;
    for (size_t i = 0; i < m.recs.size(); i++) {
        const mr_rec &r = m.recs[i];
        if (r.code == 81) {
            cycles++;
            ASSERT_EQ(r.data.size(), 34u);
            EXPECT_EQ(mr_u16(r.data, 0), 2);
            EXPECT_EQ(mr_f32(r.data, 26), 2.3f);
            /* the rapid before the cycle: X at the clearance, the hole's Z */
            ASSERT_GT(i, 0u);
            const mr_rec &p = m.recs[i - 1];
            ASSERT_EQ(p.code, 0);
            EXPECT_EQ(mr_f32(p.data, 0), 2.3f);
            EXPECT_EQ(mr_f32(p.data, 8), -3.0f);
        }
        if (r.code == 82) {
            holes++;
            EXPECT_EQ(mr_f32(r.data, 12), 12.5f);
        }
        if (r.code == 80)
            ends++;
    }
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(holes, 2);
    EXPECT_EQ(ends, 2);
    std::remove(g_out.c_str());
}

TEST(LatheDrillCmd, BackDeletesTheFile)
{
    g_out = out_name("ldback");
    g_menu = {31};
    EXPECT_EQ(lathe_drill_cmd(), -1);
    EXPECT_NE(access(g_out.c_str(), F_OK), 0);
}

} // namespace
