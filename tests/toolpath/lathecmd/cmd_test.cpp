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
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/ent.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/file.h"
#include "framework/units.h"
#include "kernel/chain.h"
#include "store_env.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/rs274_run.h"
#include "toolpath/drill.h"
#include "toolpath/lathe.h"
#include "toolpath/nc_axis.h"
#include "toolpath/ofs.h"
#include "toolpath/toolinfo.h"

namespace {
std::vector<int32_t> g_profile;          /* handles chained as the profile */
std::vector<int32_t> g_stock;            /* and as the stock */
int8_t               g_form_dir = -1;    /* the Direction the user picks in the form, -1 none */
int                  g_home_asks = 0;
std::vector<int>     g_menu;             /* items the menus answer */
std::string          g_out;
vec3                 g_home{50, 20, 0}, g_point{0, 0, -3};
std::vector<std::vector<int32_t>> g_batches;   /* what each selection batch picks */
std::vector<int32_t> g_picked;
std::vector<int>     g_msgs;                   /* errors shown */
int                  g_abort_at = -1, g_abort_calls = 0, g_point_asks = 0;
int8_t               g_repeat = 0;             /* the answer of the holes choice */
int                  g_pick_end = 10;          /* how the selection ends: 10 Done, 31 Back */
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 1024));
} // namespace

int chain_run_ex(int, int (*)(uint32_t, int), int, uint32_t)
{
    /* the profile, then (into the record the command starts) the stock */
    std::vector<int32_t> *take = !g_profile.empty() ? &g_profile : !g_stock.empty() ? &g_stock : nullptr;
    if (!take)
        return -2;
    if (take == &g_profile)
        chain_new_record(0);
    for (int32_t h : *take) {
        vec3f p;
        chain_add_entity(&p, (uint32_t)h, 0);
    }
    take->clear();
    return -1;
}
int file_dlg_ask(int slot, int)
{
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s", g_out.c_str());
    return 0;
}
int tool_form_run(int, int, form_item *, form_item *) { return 0; }
int tool_form_run_lathe(int, int, form_item *, form_item *, const void *)
{
    if (g_form_dir >= 0)
        lathe_vals.dir_choice = g_form_dir;
    return 0;
}
double *home_point_ask(vec3 *out)
{
    static double h[3];
    g_home_asks++;
    *out = g_home;
    h[0] = g_home.x;
    h[1] = g_home.y;
    h[2] = 0;
    return h;
}
vec3 *pt_in_get(int)
{
    g_point_asks++;
    return &g_point;
}
int pick_select_loop(pick_action action, int, uint32_t, pick_filter ok)
{
    std::vector<std::vector<int32_t>> batches;
    batches.swap(g_batches);
    for (const auto &b : batches) {
        g_picked.clear();
        for (int32_t h : b)
            if (!ok || ok(h))
                g_picked.push_back(h);
        if (int r = action())
            return r;
    }
    return g_pick_end;
}
int pick_for_selected(int (*fn)(int32_t, void *), void *arg)
{
    for (int32_t h : g_picked)
        fn(h, arg);
    return 0;
}
int form_run(form_item *list, int)
{
    *static_cast<int8_t *>(list[0].value) = g_repeat;
    return FORM_ACCEPTED;
}
int check_abort() { return ++g_abort_calls >= g_abort_at && g_abort_at >= 0; }
std::string g_said;                      /* the last message's numbers */
int msg_error_args(int, int n, const msg_arg *a, int count)
{
    g_msgs.push_back(n);
    g_said.clear();
    for (int i = 0; i < count; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.3g", i ? " " : "", a[i].kind == 'f' ? a[i].f : (double)a[i].i);
        g_said += b;
    }
    return 0;
}
int tlib_cur_lathe() { return 0; }

/* The roughing's crossing search (linked through tests/tests.cmake): from
** call g_cross_at on, the result it reports is g_cross_result. */
int      g_cross_at = -1, g_cross_calls = 0;
uint32_t g_cross_result = 0;
void real_find_crossing(bucket_ctx *, ofs_pair *, bucket_cursor *, bucket_cursor *, int)
    asm("__real__Z17ofs_find_crossingP10bucket_ctxP8ofs_pairP13bucket_cursorS4_i");
void wrap_find_crossing(bucket_ctx *g, ofs_pair *pr, bucket_cursor *a, bucket_cursor *b, int state)
    asm("__wrap__Z17ofs_find_crossingP10bucket_ctxP8ofs_pairP13bucket_cursorS4_i");
void wrap_find_crossing(bucket_ctx *g, ofs_pair *pr, bucket_cursor *a, bucket_cursor *b, int state)
{
    real_find_crossing(g, pr, a, b, state);
    if (++g_cross_calls >= g_cross_at && g_cross_at >= 0)
        pr->chosen.result = g_cross_result;
}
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

/* The thread form's values: pitch 1.5, three passes, the lead-in given. */
void thread_values(const char *lead_in, int pitches)
{
    set(lathe_vals.pitch, "1.5");
    lathe_vals.pitch_kind = 0;
    set(lathe_vals.thread_v[0], "0.92");
    set(lathe_vals.thread_v[1], "0.25");
    set(lathe_vals.thread_v[2], "0.05");
    set(lathe_vals.thread_v[3], "29.5");
    set(lathe_vals.thread_count1, "3");
    set(lathe_vals.thread_count2, "1");
    set(lathe_vals.lead_in, lead_in);
    lathe_vals.lead_in_pitches = (int8_t)pitches;
    set(lathe_vals.lead_out, "0");
}

/* The library's threading insert: 60 degrees, nose 0.1, pointing at the axis. */
void threading_tool(int prog)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_LATHE;
    tool_cur.corner_radius = 0.1;
    tool_cur.dim3 = 60;
    tool_cur.dim4 = 120;
    tool_cur.orient_code = 2;
    tool_cur.prog_point = prog;
}

/* The form values, the tool, the home point and the units a test changes,
** given back however it ends. */
struct keep_state {
    lathe_values    lv = lathe_vals;
    cut_param_block cp = cut_params;
    vec3            home = g_home;
    bool            metric = units_is_metric() != 0;
    ~keep_state()
    {
        if (metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        lathe_thread_units_follow();
        lathe_vals = lv;
        cut_params = cp;
        g_home = home;
        tool_cur = tool_rec{};
    }
};

/* The motion file holds the thread at depth 0: the record, a rapid to a
** point clear of the thread (the approach distance out from its start), a
** rapid in to its start, the feeds along it to its end with the insert's
** point on the line (programmed at the tip, or at the nose centre the nose
** radius out), a rapid straight out, the end of the cycle. */
TEST(ThreadCmd, RecordThenProfileThenEnd)
{
    struct row {
        const char *lead_in;
        int pitches;
        int prog;               /* 0 the tip, 1 the nose centre */
        double first_x;         /* where the thread starts */
    } rows[] = {{"0", 0, 0, 0}, {"2", 1, 0, -3}, {"0", 0, 1, 0}};
    keep_state keep;
    for (const row &r : rows) {
        SCOPED_TRACE(r.lead_in + std::string(r.prog ? ", nose centre" : ", tip"));
        vec3 a{0, 10, 0}, b{30, 10, 0};
        int32_t h = ent_new_line(&a, &b);
        ASSERT_GE(h, 0);
        g_profile = {h};
        g_out = out_name("thread");
        thread_values(r.lead_in, r.pitches);
        set(lathe_vals.pass_angle, "0");
        set(cut_params.feed_dist, "1");
        threading_tool(r.prog);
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
        struct pt {
            int  code;
            vec3 p;
        };
        std::vector<pt> pts;
        for (int i = at84 + 1; i < at80; i++)
            if (is_point(m.recs[(size_t)i].code))
                pts.push_back({m.recs[(size_t)i].code,
                               {mr_f32(m.recs[(size_t)i].data, 0), mr_f32(m.recs[(size_t)i].data, 4), 0}});
        const double y = 10 + 0.1 * r.prog;
        ASSERT_GE(pts.size(), 4u);
        EXPECT_EQ(pts[0].code, 0);
        EXPECT_NEAR(pts[0].p.x, r.first_x, 1e-5);
        EXPECT_NEAR(pts[0].p.y, y + 1, 1e-5) << "clear of the thread";
        EXPECT_EQ(pts[1].code, 0);
        EXPECT_NEAR(pts[1].p.x, r.first_x, 1e-5);
        EXPECT_NEAR(pts[1].p.y, y, 1e-5) << "at its start";
        for (size_t i = 2; i + 1 < pts.size(); i++) {
            EXPECT_EQ(pts[i].code, 1);
            EXPECT_NEAR(pts[i].p.y, y, 1e-5) << "along the line";
            EXPECT_GE(pts[i].p.x, pts[i - 1].p.x);
        }
        EXPECT_NEAR(pts[pts.size() - 2].p.x, 30, 1e-5);
        EXPECT_EQ(pts.back().code, 0);
        EXPECT_NEAR(pts.back().p.x, 30, 1e-5);
        EXPECT_NEAR(pts.back().p.y, y + 1, 1e-5) << "straight out";
        std::remove(g_out.c_str());
    }
}

/* An insert that would go into the thread from the other side than the
** form's Thread choice says would come in through the part: refused with
** the message, and no file is written. */
TEST(ThreadCmd, AnInsertForTheOtherSideIsRefused)
{
    struct row {
        const char *what;
        int8_t      choice;         /* Outside, Inside, Face */
        bool        bore_insert;    /* pointing up, away from the axis */
        int         msg;
    } rows[] = {
        {"outside, with a boring insert", 0, true, 4745},
        {"inside, with an outside insert", 1, false, 4746},
        {"a face, with an insert pointing at the axis", 2, false, 4747},
    };
    keep_state keep;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        vec3 a{-70, 20, 0}, b{-40, 20, 0};
        g_profile = {ent_new_line(&a, &b)};
        g_out = out_name("thside");
        std::remove(g_out.c_str());
        thread_values("0", 0);
        set(lathe_vals.pass_angle, "180");
        lathe_vals.thread_dir = r.choice;
        threading_tool(0);
        tool_cur.number = 5;
        if (r.bore_insert) {
            tool_cur.dim3 = 240;
            tool_cur.dim4 = 300;
            tool_cur.orient_code = 6;
        }
        g_msgs.clear();
        EXPECT_EQ(lathe_thread_cmd(), 0);
        EXPECT_EQ(lathe_cur, nullptr);
        EXPECT_EQ(g_msgs, (std::vector<int>{r.msg}));
        EXPECT_NE(access(g_out.c_str(), F_OK), 0) << "no file";
    }
}

/* ---- a thread posted and interpreted ---------------------------------- */

using interp::shell_status;

/* The thread command on one line, posted for a lathe in diameter and in
** radius mode and run by the interpreter: the thread is cut to its depth in
** passes. On a cylinder, a taper, a bore and a face; read from the
** interpreter's moves as the insert's point along the infeed (its tip, or
** its nose centre and the nose radius), measured across the thread's axis
** from the line (along the spindle's axis on a face): every synchronised
** move is a pass along the line between the depth 0 and the thread's depth,
** starting at or up to a lead before the line's start and ending at its
** end; the first pass takes the first cut, the cuts fall and never go below
** the last cut, the last cut reaches the depth, the spring passes follow
** there, once for each start; the infeed angle moves each pass along the
** thread by its depth x tan(angle), each start by a pitch; every other move
** stays clear of the thread but for the rapid in at the pass's start
** (before the line) and out at its end. */
TEST(ThreadCmd, PostedInPassesToItsDepth)
{
    if (interp::rs274_at().empty())
        GTEST_SKIP() << interp::NOT_INSTALLED;
    const std::string qxpost = interp::qxpost_at();
    enum kind { OUTSIDE, BORE, FACE };
    struct row {
        const char *what;
        bool   metric;
        double s;                      /* the size */
        double z0, r0, z1, r1;         /* the line, picked from (z0, r0) to (z1, r1) */
        kind   k;                      /* a bore: the insert points up; a face: toward the chuck */
        double pitch, depth, first, last, angle;
        int    spring, starts;
        double lead_in;
        int    prog;                   /* programmed at 0 the tip, 1 the nose centre */
    } rows[] = {
        {"M40 x 1.5, the form's millimetre defaults", true, 1, -70, 20, -40, 20, OUTSIDE, 1.5, 0.92, 0.25, 0.05, 29.5, 1, 1, 0, 0},
        {"M40 x 1.5 a thousand times larger", true, 1e3, -70, 20, -40, 20, OUTSIDE, 1.5, 0.92, 0.25, 0.05, 29.5, 1, 1, 0, 1},
        {"M40 x 1.5 picked the other way", true, 1, -40, 20, -70, 20, OUTSIDE, 1.5, 0.92, 0.25, 0.05, 29.5, 1, 1, 0, 0},
        {"16 per inch, the form's inch defaults", false, 1, -2.5, 0.75, -1, 0.75, OUTSIDE, 0.0625, 0.04, 0.01, 0.002, 29.5, 1, 1, 0.125, 1},
        {"a taper", true, 1, -70, 19, -40, 20.5, OUTSIDE, 2, 1.23, 0.3, 0.08, 29.5, 1, 1, 1, 0},
        {"a bore, three starts, straight infeed", true, 1, -40, 15, -60, 15, BORE, 2, 1.23, 0.3, 0.08, 0, 2, 3, 5, 1},
        {"a bore in inches, two starts", false, 1, -1.5, 0.6, -0.5, 0.6, BORE, 0.05, 0.03, 0.008, 0.001, 30, 0, 2, 0, 0},
        {"a face, toward the axis", true, 1, 0, 30, 0, 12, FACE, 2, 1.23, 0.3, 0.08, 29.5, 1, 1, 1, 1},
    };
    std::string d = "/tmp/qx_lathecmd_" + std::to_string(getpid()) + "_thread";
    ASSERT_EQ(shell_status("mkdir -p '" + d + "'"), 0);
    keep_state keep;
    set(cut_params.spindle, "500");
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        const double s = c.s, R = 0.1 * s * (c.metric ? 1 : 1 / 25.4);
        if (c.metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        lathe_thread_units_follow();     /* the form's values are typed in these units */
        threading_tool(c.prog);
        tool_cur.corner_radius = R;
        if (c.k == BORE) {
            tool_cur.dim3 = 240;
            tool_cur.dim4 = 300;
            tool_cur.orient_code = 6;
        } else if (c.k == FACE) {
            tool_cur.dim3 = -30;
            tool_cur.dim4 = 30;
            tool_cur.orient_code = 0;
        }
        vec3 a{c.z0 * s, c.r0 * s, 0}, b{c.z1 * s, c.r1 * s, 0};
        g_profile = {ent_new_line(&a, &b)};
        g_home = c.k == FACE ? vec3{10 * s, 40 * s, 0} : vec3{0, (c.k == BORE ? c.r0 / 2 : 2 * c.r0) * s, 0};
        g_out = d + "/t.nc";
        char t[32];
        auto put = [&t](char *buf, double v) {
            std::snprintf(t, sizeof t, "%.7g", v);
            set(buf, t);
        };
        put(lathe_vals.pitch, c.pitch * s);
        lathe_vals.pitch_kind = 0;
        put(lathe_vals.thread_v[0], c.depth * s);
        put(lathe_vals.thread_v[1], c.first * s);
        put(lathe_vals.thread_v[2], c.last * s);
        put(lathe_vals.thread_v[3], c.angle);
        put(lathe_vals.thread_count1, c.spring);
        put(lathe_vals.thread_count2, c.starts);
        put(lathe_vals.lead_in, c.lead_in * s);
        lathe_vals.lead_in_pitches = 0;
        set(lathe_vals.lead_out, "0");
        set(lathe_vals.pass_angle, "180");
        lathe_vals.thread_dir = (int8_t)c.k;        /* Outside, Inside, Face */
        put(cut_params.feed_dist, (c.metric ? 1 : 0.05) * s);
        g_msgs.clear();
        EXPECT_EQ(lathe_thread_cmd(), 0);
        EXPECT_TRUE(g_msgs.empty());
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        /* the thread's axis coordinate (along the spindle, or the radius on
        ** a face), its run as the file has it from the start (the lead-in
        ** included: the rapid in after the one to the clear point) to the
        ** end (its last feed); the line's place across at a point of the
        ** axis; the infeed */
        const bool face = c.k == FACE;
        auto axis_of = [face](const interp::canon_move &q) { return face ? q.x : q.z; };
        const double a0 = (face ? c.r0 : c.z0) * s, a1 = (face ? c.r1 : c.z1) * s;
        const double x0 = (face ? c.z0 : c.r0) * s, x1 = (face ? c.z1 : c.r1) * s;
        std::vector<const mr_rec *> pts;
        for (size_t i = 0, in = 0; i < m.recs.size(); i++) {
            in = m.recs[i].code == 84 ? 1 : m.recs[i].code == 80 ? 0 : in;
            if (in && is_point(m.recs[i].code))
                pts.push_back(&m.recs[i]);
        }
        ASSERT_GE(pts.size(), 4u);
        auto file_axis = [face](const mr_rec *r) { return mr_f32(r->data, face ? 4 : 0); };
        const double as = file_axis(pts[1]), ae = file_axis(pts[pts.size() - 2]), dir = ae > as ? 1 : -1;
        EXPECT_NEAR(std::fabs(ae - as), std::fabs(a1 - a0) + c.lead_in * s, 1e-5 * 70 * s) << "the line and its lead-in";
        if (!face) {
            EXPECT_LT(dir, 0) << "toward the chuck, the pass angle's way";
        }
        auto across_at = [&](double ax) { return x0 + (x1 - x0) * (ax - a0) / (a1 - a0); };
        const double n = c.k == BORE ? 1 : -1;      /* the infeed across the axis */
        const double P = c.pitch * s, D = c.depth * s, lead = P * c.starts;
        /* the interpreter writes four decimals; the file holds single
        ** precision */
        const double tol = 1e-4 + 1e-6 * 70 * s;
        for (const char *mode : {"-d", "-r"}) {
            SCOPED_TRACE(mode);
            interp::lathe_program p = interp::post_lathe(qxpost, g_out, d, mode, c.metric, {{5, 0.2}});
            ASSERT_TRUE(interp::ran(p));
            const std::vector<interp::canon_move> &mv = p.moves;
            ASSERT_FALSE(mv.empty());
            /* the insert's point along the infeed: a nose centre is R short of it */
            auto depth_of = [&](const interp::canon_move &q) {
                return n * ((face ? q.z : q.x) - across_at(axis_of(q))) + (c.prog ? R : 0);
            };
            struct pass {
                double d, a0;
            };
            std::vector<pass> passes;
            interp::canon_move at = mv.front();     /* the home point */
            for (size_t i = 1; i < mv.size(); i++) {
                const interp::canon_move &q = mv[i];
                SCOPED_TRACE(i);
                if (q.sync) {
                    /* a pass: its stretches (the lead-in, the line) at one depth */
                    ASSERT_TRUE(q.feed());
                    double dp = depth_of(q);
                    EXPECT_NEAR(depth_of(at), dp, tol) << "a pass along the line";
                    EXPECT_GT(dp, tol) << "a synchronised move that cuts nothing";
                    EXPECT_LE(dp, D + tol);
                    EXPECT_GT((axis_of(q) - axis_of(at)) * dir, 0) << "along the thread";
                    if (!at.sync) {
                        double back = (axis_of(at) - as) * dir;
                        EXPECT_LE(back, tol) << "starts at or before the line's start";
                        EXPECT_GT(back, -lead - tol);
                        passes.push_back({dp, axis_of(at)});
                    }
                    if (i + 1 == mv.size() || !mv[i + 1].sync) {
                        EXPECT_NEAR(axis_of(q), ae, tol) << "ends at the thread's end";
                    }
                } else {
                    /* clear of the thread: outside it, or before its start
                    ** (the rapid in), or straight out at its end */
                    bool out = depth_of(q) < -tol && depth_of(at) < -tol;
                    bool before = (axis_of(q) - as) * dir <= tol && (axis_of(at) - as) * dir <= tol;
                    bool straight = std::fabs(axis_of(q) - axis_of(at)) <= tol && std::fabs(axis_of(q) - ae) <= tol;
                    EXPECT_TRUE(out || before || straight)
                        << "a rapid across the thread from " << at.x << " " << at.z << " to " << q.x << " " << q.z;
                    EXPECT_FALSE(q.feed()) << "only the passes feed";
                }
                at = q;
            }
            /* each start's passes, in order */
            ASSERT_EQ(passes.size() % (size_t)c.starts, 0u);
            const double tn = std::tan(c.angle * std::numbers::pi / 180);
            /* the helix: how far along the thread the pass starts, less its
            ** depth x tan(angle), modulo the lead */
            auto phase = [&](const pass &q) { return std::fmod((q.a0 - as) * dir - q.d * tn + 64 * lead, lead); };
            std::vector<double> phases;
            for (int j = 0; j < c.starts; j++) {
                SCOPED_TRACE(j);
                std::vector<double> dep;
                for (size_t k = (size_t)j; k < passes.size(); k += (size_t)c.starts) {
                    dep.push_back(passes[k].d);
                    double diff = std::fabs(phase(passes[k]) - phase(passes[(size_t)j]));
                    EXPECT_LT(std::min(diff, lead - diff), 2 * tol) << "the helix of its start";
                    if (k + (size_t)c.starts >= passes.size())
                        phases.push_back(phase(passes[k]));
                }
                ASSERT_GE(dep.size(), (size_t)(2 + c.spring));
                EXPECT_NEAR(dep.front(), c.first * s, tol) << "the first cut";
                for (int k = 0; k <= c.spring; k++)
                    EXPECT_NEAR(dep[dep.size() - 1 - (size_t)k], D, tol) << "the depth, and the spring passes there";
                size_t last = dep.size() - 1 - (size_t)c.spring;
                EXPECT_NEAR(dep[last] - dep[last - 1], c.last * s, 2 * tol) << "the last cut";
                for (size_t k = 1; k < last; k++) {
                    double cut = dep[k] - dep[k - 1], before = k > 1 ? dep[k - 1] - dep[k - 2] : c.first * s;
                    /* (each the difference of two rounded depths) */
                    EXPECT_LE(cut, before + 2 * tol) << "the cuts fall";
                    EXPECT_GE(cut, c.last * s - 2 * tol) << "never below the last cut";
                }
            }
            /* the starts a pitch apart along the thread */
            std::sort(phases.begin(), phases.end());
            for (size_t j = 1; j < phases.size(); j++)
                EXPECT_NEAR(phases[j] - phases[j - 1], P, 2 * tol);
        }
    }
    shell_status("rm -rf '" + d + "'");
}

/* The Groove command (the second roughing form) on a shaft with a groove,
** as the reproducers draw it: the groove 3 wide and 2 deep at Z -85, the
** library's grooving insert (programmed at its tip), Left from top, pass
** angle 270; at sizes 1 and 1000 mm and in inches. The groove exactly the
** insert's width takes one plunge, one a millimetre wider two; every
** plunge goes to the bottom between the walls and together they cover the
** groove's width. Posted for a lathe in diameter mode and run by the
** interpreter, the program moves as the motion file does. The turning
** insert cannot plunge into the groove: the message says so and no file is
** written. */
TEST(GrooveCmd, CutPostedAndInterpreted)
{
    const std::string rs274 = interp::rs274_at(), qxpost = interp::qxpost_at();
    struct row {
        const char *what;
        bool   metric;
        double s;                   /* the shaft's size */
        double width, corner;       /* the insert; a turning insert when width is 0 */
        double groove;              /* the groove's width */
        int    plunges;             /* -1: refused */
        int    msg;
    } rows[] = {
        {"3 wide, mm", true, 1, 3, 0.1, 3, 1, 0},
        {"4 wide, mm", true, 1, 3, 0.1, 4, 2, 0},
        {"3 wide, 1000 times larger", true, 1e3, 3e3, 100, 3e3, 1, 0},
        {"4 wide, 1000 times larger", true, 1e3, 3e3, 100, 4e3, 2, 0},
        {"1/8 wide, inches", false, 1 / 25.4, 0.125, 0.005, 0.125, 1, 0},
        {"3/16 wide, inches (1/16 over the .05 step)", false, 1 / 25.4, 0.125, 0.005, 0.1875, 3, 0},
        {"the turning insert", true, 1, 0, 0.8, 3, -1, 4742},
    };
    std::string d = "/tmp/qx_lathecmd_" + std::to_string(getpid()) + "_groove";
    ASSERT_EQ(shell_status("mkdir -p '" + d + "'"), 0);
    keep_state keep;
    set(cut_params.spindle, "500");
    set(cut_params.feed, "0.05");
    set(cut_params.plunge, "0.025");
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        const double s = c.s, gl = -85 * s - c.groove / 2, gr = -85 * s + c.groove / 2;
        const double top = 10 * s, bottom = 8 * s;
        if (c.metric)
            units_set_metric(0);
        else
            units_set_inch(0);
        tool_cur = tool_rec{};
        tool_cur.kind = TLIB_LATHE;
        tool_cur.number = c.width > 0 ? 4 : 1;
        tool_cur.corner_radius = c.corner;
        tool_cur.radius = c.width > 0 ? c.width : c.corner;
        tool_cur.flags = c.width > 0;
        tool_cur.dim3 = c.width > 0 ? 90 : 85;
        tool_cur.dim4 = c.width > 0 ? 90 : 5;
        tool_cur.orient_code = c.width > 0 ? 1 : 3;
        tool_cur.prog_point = 0;
        const std::vector<vec3> pl = {{-100 * s, top, 0}, {gl, top, 0}, {gl, bottom, 0}, {gr, bottom, 0},
                                      {gr, top, 0},       {-70 * s, top, 0}};
        g_profile.clear();
        for (size_t i = 0; i + 1 < pl.size(); i++)
            g_profile.push_back(ent_new_line(&pl[i], &pl[i + 1]));
        g_home = {-20 * s, 40 * s, 0};
        g_out = d + "/g.nc";
        std::remove(g_out.c_str());
        char t[32];
        auto put = [&t](char *buf, double v) {
            std::snprintf(t, sizeof t, "%.7g", v);
            set(buf, t);
        };
        lathe_vals.dir_choice2 = 0;
        set(lathe_vals.pass_angle2, "270");
        /* the form's defaults: steps 1 and 0.2 (.05 and .01 in inches) */
        put(lathe_vals.rough_step, c.metric ? 1 * s : 0.05);
        put(lathe_vals.finish_step, c.metric ? 0.2 * s : 0.01);
        set(lathe_vals.finish_passes, "1");
        set(lathe_vals.spring_passes, "0");
        lathe_vals.comp = 1;
        set(cut_params.dim4, "0");
        set(cut_params.lathe_text[5], "0");
        put(cut_params.tolerance, (c.metric ? 0.02 * s : 0.001));
        put(cut_params.feed_dist, c.metric ? 1 * s : 0.05);
        put(cut_params.lathe_text[0], tool_cur.dim3);
        g_msgs.clear();
        EXPECT_EQ(lathe_cmd_mode2(), 0);
        if (c.plunges < 0) {
            EXPECT_EQ(g_msgs, (std::vector<int>{c.msg}));
            EXPECT_NE(access(g_out.c_str(), F_OK), 0) << "no file";
            continue;
        }
        EXPECT_TRUE(g_msgs.empty());
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        /* the file holds the tip: the reference corner's left edge and bottom */
        const double tol = (c.metric ? 0.02 * s : 0.001) + 1e-6 * 100 * s;
        std::vector<vec3> file;
        std::vector<double> plunge_x;
        vec3 at{0, 0, 0};
        for (const mr_rec &r : m.recs) {
            if (!is_point(r.code) && r.code != 11)
                continue;
            vec3 q{mr_f32(r.data, 0), mr_f32(r.data, 4), 0};
            file.push_back(q);
            if (r.code == 1 && std::fabs(q.x - at.x) <= tol && q.y < at.y - tol) {
                /* a plunge: to the bottom, between the walls */
                EXPECT_NEAR(q.y, bottom, tol);
                EXPECT_GE(q.x, gl - tol);
                EXPECT_LE(q.x + c.width, gr + tol);
                plunge_x.push_back(q.x);
            }
            at = q;
        }
        ASSERT_EQ((int)plunge_x.size(), c.plunges);
        std::sort(plunge_x.begin(), plunge_x.end());
        EXPECT_NEAR(plunge_x.front(), gl, tol) << "at the left wall";
        EXPECT_NEAR(plunge_x.back() + c.width, gr, tol) << "at the right wall";
        for (size_t i = 1; i < plunge_x.size(); i++)
            EXPECT_LT(plunge_x[i] - plunge_x[i - 1], c.width - 2 * c.corner) << "no rib between plunges";
        if (rs274.empty())
            continue;
        interp::lathe_program p = interp::post_lathe(qxpost, g_out, d, "-d", c.metric, {{4, 0.2}});
        ASSERT_TRUE(interp::ran(p));
        /* the tool change names the nose the control compensates, not the
        ** insert's width */
        size_t tc = p.text.find("T4 M6 (D");
        ASSERT_NE(tc, std::string::npos);
        EXPECT_NEAR(std::strtod(p.text.c_str() + tc + 8, nullptr), 2 * c.corner, 1e-4 * s);
        /* the interpreter's moves, as spindle position and radius, are the
        ** file's, repeats dropped */
        interp::expect_lathe_path(interp::lathe_points(p.moves), file, tol, 1e-4 + 1e-6 * 100 * s);
        if (HasFatalFailure())
            return;
    }
    shell_status("rm -rf '" + d + "'");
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
    /* a drill: no nose radius moves the points (a turning test may have left one) */
    tool_cur = tool_rec{};
    g_out = out_name("ldrill");
    set(drill_vals.clearance, "2.3");
    set(drill_vals.retract, ".1");
    set(drill_vals.depth, "12.5");
    set(drill_vals.extra, "4");       /* no effect here */
    drill_vals.tip = 0;
    set(cut_params.point_angle, "118");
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


/* ---- turning: compensation, finish offsets, a stop ---------------------- */

const std::vector<vec3> step_shaft = {{0, 0, 0}, {0, 8, 0}, {1, 9, 0}, {10, 9, 0}, {10, 7, 0},
                                      {13, 7, 0}, {13, 9, 0}, {20, 9, 0}, {20, 12, 0}, {30, 12, 0}};

/* The Turn form as a user leaves it, no allowance, no leads, and the
** insert's nose and edges. */
struct turn_form {
    double      nose, edge1, edge2;
    const char *pass, *rough, *fstep, *passes, *spring, *tol;
};
void set_turn_form(const turn_form &f)
{
    tool_cur.corner_radius = f.nose;
    tool_cur.dim3 = f.edge1;
    tool_cur.dim4 = f.edge2;
    set(lathe_vals.pass_angle, f.pass);
    set(lathe_vals.rough_step, f.rough);
    set(lathe_vals.finish_step, f.fstep);
    set(lathe_vals.finish_passes, f.passes);
    set(lathe_vals.spring_passes, f.spring);
    set(cut_params.dim4, "0");
    set(cut_params.lathe_text[5], "0");
    set(cut_params.tolerance, f.tol);
    for (int i = 1; i < 5; i++)
        set(cut_params.lathe_text[i], "0");
}

/* Roughing and/or finishing of the stepped shaft with a nose of 0.4. */
mr_file turn(const char *tag, int cut_kind, int comp, double tool_deg, const char *passes = "2",
             const char *spring = "1")
{
    /* the settings go back as they were: the other commands read them */
    tool_rec keep_tool = tool_cur;
    cut_param_block keep_cut = cut_params;
    lathe_values keep_vals = lathe_vals;
    g_profile.clear();
    for (size_t i = 0; i + 1 < step_shaft.size(); i++)
        g_profile.push_back(ent_new_line(&step_shaft[i], &step_shaft[i + 1]));
    g_out = out_name(tag);
    set_turn_form({0.4, tool_deg, tool_deg, "180", "0.5", "0.1", passes, spring, ".001"});
    lathe_vals.dir_choice = 0;
    lathe_vals.cut_kind = (int8_t)cut_kind;
    lathe_vals.comp = (int8_t)comp;
    EXPECT_EQ(lathe_cmd_mode0(), 0);
    mr_file m = mr_read(g_out);
    std::remove(g_out.c_str());
    tool_cur = keep_tool;
    cut_params = keep_cut;
    lathe_vals = keep_vals;
    return m;
}

TEST(TurnCmd, CompensationMovesAroundThePasses)
{
    /* field 287 bit 1 asks for a move of kind 41 or 42 (by the side) to the
    ** home point before the passes and one of kind 40 at the end */
    struct row {
        int comp;
        double tool_deg;
        int before;             /* 0: no compensation records at all */
    } rows[] = {{0, 90, 0}, {1, 90, 0}, {2, 90, 42}, {3, 90, 42}, {2, 270, 41}, {3, 270, 41}};
    for (const row &r : rows) {
        mr_file m = turn("comp", 2, r.comp, r.tool_deg);
        ASSERT_TRUE(m.ok) << r.comp;
        std::vector<size_t> at;
        size_t first_feed = m.recs.size(), last_feed = 0;
        for (size_t i = 0; i < m.recs.size(); i++) {
            int c = m.recs[i].code;
            if (c >= 40 && c <= 42)
                at.push_back(i);
            if (c == 1) {
                first_feed = std::min(first_feed, i);
                last_feed = i;
            }
        }
        ASSERT_GT(last_feed, 0u);
        if (!r.before) {
            EXPECT_TRUE(at.empty()) << r.comp;
            continue;
        }
        ASSERT_EQ(at.size(), 2u) << r.comp << " " << r.tool_deg;
        EXPECT_EQ(m.recs[at[0]].code, r.before) << r.comp << " " << r.tool_deg;
        EXPECT_LT(at[0], first_feed);
        EXPECT_EQ(m.recs[at[1]].code, 40);
        EXPECT_GT(at[1], last_feed);
        /* both at the home point */
        for (size_t k : at) {
            EXPECT_EQ(mr_f32(m.recs[k].data, 0), (float)g_home.x);
            EXPECT_EQ(mr_f32(m.recs[k].data, 4), (float)g_home.y);
        }
    }
}

TEST(TurnCmd, FinishAndSpringPassesKeepTheirOffsets)
{
    /* n finish passes at (i x finish step + nose) for i = n-1 .. 0, then the
    ** spring passes at the nose radius again */
    struct row {
        const char *passes, *spring;
        std::vector<double> want;
    } rows[] = {{"2", "1", {0.5, 0.4, 0.4}}, {"1", "0", {0.4}}, {"3", "2", {0.6, 0.5, 0.4, 0.4, 0.4}}};
    for (const row &r : rows) {
        mr_file m = turn("finish", 1, 1, 90, r.passes, r.spring);
        ASSERT_TRUE(m.ok);
        /* a pass: the feeds after a rapid; its distance from the shaft is
        ** that of its feed points (the offset lies at one distance) */
        std::vector<double> got;
        bool in_pass = false;
        for (const mr_rec &rec : m.recs) {
            if (rec.code == 0)
                in_pass = false;
            if (rec.code != 1)
                continue;
            double d = prof_dist(step_shaft, mr_f32(rec.data, 0), mr_f32(rec.data, 4));
            if (!in_pass)
                got.push_back(d);
            else
                got.back() = std::min(got.back(), d);
            in_pass = true;
        }
        ASSERT_EQ(got.size(), r.want.size()) << r.passes << "+" << r.spring;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], r.want[i], 2e-3) << r.passes << "+" << r.spring << " pass " << i;
    }
}

bool marked_incomplete(const mr_file &m)
{
    for (const mr_rec &r : m.recs)
        if (r.code == 210 && r.data.size() >= 10 && std::memcmp(r.data.data(), "INCOMPLETE", 10) == 0)
            return true;
    return false;
}

TEST(TurnCmd, StoppedByEscIsMarkedIncomplete)
{
    /* Stop points spread over a whole run's polls, whatever their number. */
    g_abort_at = -1;
    g_abort_calls = 0;
    turn("count", 2, 1, 90);
    const int polls = g_abort_calls;
    ASSERT_GT(polls, 5);
    for (int at : {1, 5, polls / 2, polls}) {
        g_abort_at = at;
        g_abort_calls = 0;
        g_msgs.clear();
        mr_file m = turn("stop", 2, 1, 90);
        g_abort_at = -1;
        ASSERT_TRUE(m.ok) << at;
        EXPECT_TRUE(marked_incomplete(m)) << at;
        EXPECT_NE(std::find(g_msgs.begin(), g_msgs.end(), 1374), g_msgs.end()) << at;
    }
    g_msgs.clear();
    mr_file m = turn("whole", 2, 1, 90);
    EXPECT_FALSE(marked_incomplete(m));
    EXPECT_TRUE(g_msgs.empty());
}

/* Esc while the thread's profile is written: what was written stays, the
** file is marked incomplete and says so; a whole thread is not marked. */
TEST(ThreadCmd, StoppedByEscIsMarkedIncomplete)
{
    /* a thread over a shaft with a taper between two diameters: four lines,
    ** cut toward +x by the threading insert from outside */
    const std::vector<vec3> pl = {{0, 10, 0}, {8, 10, 0}, {12, 11, 0}, {20, 11, 0}, {30, 11, 0}};
    keep_state keep;
    threading_tool(0);
    set(lathe_vals.pass_angle, "0");
    lathe_vals.thread_dir = 0;
    auto run = [&](const char *tag) {
        g_profile.clear();
        for (size_t i = 0; i + 1 < pl.size(); i++)
            g_profile.push_back(ent_new_line(&pl[i], &pl[i + 1]));
        g_out = out_name(tag);
        thread_values("0", 0);
        g_msgs.clear();
        g_abort_calls = 0;
        EXPECT_EQ(lathe_thread_cmd(), 0);
        EXPECT_EQ(lathe_cur, nullptr);
        mr_file m = mr_read(g_out);
        std::remove(g_out.c_str());
        return m;
    };
    auto feed_reach = [](const mr_file &m) {
        double x = -1e300;
        for (const mr_rec &r : m.recs)
            if (r.code == 1)
                x = std::max(x, (double)mr_f32(r.data, 0));
        return x;
    };
    g_abort_at = -1;
    mr_file whole = run("thwhole");
    EXPECT_NEAR(feed_reach(whole), 30, 1e-5);
    const int polls = g_abort_calls;
    ASSERT_TRUE(whole.ok);
    EXPECT_FALSE(marked_incomplete(whole));
    EXPECT_TRUE(g_msgs.empty());
    ASSERT_GE(polls, 4);
    for (int at : {1, 2, polls / 2, polls}) {
        SCOPED_TRACE(at);
        g_abort_at = at;
        mr_file m = run("thstop");
        g_abort_at = -1;
        ASSERT_TRUE(m.ok);
        EXPECT_TRUE(marked_incomplete(m));
        EXPECT_EQ(std::count(g_msgs.begin(), g_msgs.end(), 1374), 1);
        /* the thread record stays; the feeds stop short of the end */
        EXPECT_EQ(mr_count(m, 84), 1);
        EXPECT_LT(feed_reach(m), 30 - 1e-3);
    }
}

/* A crossing the pass lines have no rule for ends the roughing with a
** message, wherever it comes: no pass is cut from a half-built tree and the
** file is marked incomplete. A tangent touch (2) moves the line on. */
TEST(TurnCmd, UnexpectedCrossingEndsTheRoughing)
{
    g_cross_at = -1;
    g_cross_calls = 0;
    turn("calls", 0, 1, 90);
    const int calls = g_cross_calls;
    ASSERT_GT(calls, 10);
    struct row {
        int n;
        uint32_t result;
        int at;
        bool stops;
    } rows[] = {
        {1, 1, 1, true}, {2, 3, calls / 2, true}, {3, 5, calls, true}, {4, 12, 1, true}, {5, 2, calls / 2, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_cross_result = r.result;
        g_cross_at = r.at;
        g_cross_calls = 0;
        g_msgs.clear();
        mr_file m = turn("odd", 0, 1, 90);
        g_cross_at = -1;
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(marked_incomplete(m), r.stops);
        if (r.stops) {
            EXPECT_EQ(g_msgs, (std::vector<int>{1550, 1374}));
            EXPECT_EQ(mr_count(m, 1), 0);
        } else {
            EXPECT_TRUE(g_msgs.empty());
            EXPECT_GT(mr_count(m, 1), 0);
        }
    }
}

/* A profile nothing can be cut along (a line shorter than the stream keeps)
** says so, and nothing is written: a file of that name from before stays as
** it was, rather than one holding the way home and no passes. */
TEST(TurnCmd, NothingToCutSaysSoAndWritesNothing)
{
    tool_rec keep_tool = tool_cur;
    vec3 a{0, 5, 0}, b{1e-6, 5, 0};
    g_profile = {ent_new_line(&a, &b)};
    g_out = out_name("nothing");
    std::ofstream(g_out) << "old";
    g_msgs.clear();
    set(lathe_vals.pass_angle, "180");
    lathe_vals.cut_kind = 2;
    lathe_vals.dir_choice = 0;
    EXPECT_EQ(lathe_cmd_mode0(), 0);
    EXPECT_EQ(g_msgs, (std::vector<int>{1552}));
    EXPECT_EQ(interp::slurp_file(g_out), "old");
    std::remove(g_out.c_str());
    tool_cur = keep_tool;
}

/* ---- the choices of the form, the stock, and what is left --------------- */

/* A length as a form text: as many decimals as it needs. */
std::string form_text(double v)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.8f", v);
    std::string r = t;
    r.erase(r.find_last_not_of('0') + 1);
    if (r.back() == '.')
        r.pop_back();
    return r;
}

/* The stepped shaft (diameter 20 toward the chuck, 40 toward the free end)
** and the bar rectangle from the axis, as handles, drawn s times larger;
** the settings as the Turn form leaves them, in scale. */
struct turn_setup {
    tool_rec        keep_tool = tool_cur;
    cut_param_block keep_cut = cut_params;
    lathe_values    keep_vals = lathe_vals;
    vec3            keep_home = g_home;
    turn_setup(const std::vector<vec3> &prof, const std::vector<vec3> &stock, double edge1, double edge2,
               const char *pass, int choice, int kind, const char *tag, double s = 1)
    {
        g_profile.clear();
        g_stock.clear();
        auto line = [s](const vec3 &a, const vec3 &b) {
            const vec3 p{a.x * s, a.y * s, 0}, q{b.x * s, b.y * s, 0};
            return ent_new_line(&p, &q);
        };
        for (size_t i = 0; i + 1 < prof.size(); i++)
            g_profile.push_back(line(prof[i], prof[i + 1]));
        for (size_t i = 0; i + 1 < stock.size(); i++)
            g_stock.push_back(line(stock[i], stock[i + 1]));
        g_out = out_name(tag);
        std::remove(g_out.c_str());
        g_home = {g_home.x * s, g_home.y * s, 0};
        tool_cur.kind = TLIB_LATHE;
        const std::string rough = form_text(1 * s), fstep = form_text(0.2 * s), tol = form_text(0.02 * s);
        set_turn_form({0.8 * s, edge1, edge2, pass, rough.c_str(), fstep.c_str(), "1", "0", tol.c_str()});
        lathe_vals.dir_choice = (int8_t)choice;
        lathe_vals.cut_kind = (int8_t)kind;
        lathe_vals.comp = 1;
        g_msgs.clear();
        g_home_asks = 0;
    }
    ~turn_setup()
    {
        g_form_dir = -1;
        g_stock.clear();
        std::remove(g_out.c_str());
        tool_cur = keep_tool;
        cut_params = keep_cut;
        lathe_vals = keep_vals;
        g_home = keep_home;
    }
};
const std::vector<vec3> mm_shaft = {{-100, 10, 0}, {-70, 10, 0}, {-70, 20, 0}, {-40, 20, 0}};
const std::vector<vec3> mm_bar = {{-35, 0, 0}, {-35, 25, 0}, {-105, 25, 0}, {-105, 0, 0}};

/* The Direction the form shows is the one the passes follow: picked in the
** form after the command began, from the left with the pass angle 180 is
** refused, as is an insert that cannot cut the way the passes run; each
** message names the choice to change, before the home point is asked and
** with no file written. Choices that agree cut. */
TEST(TurnCmd, ChoicesThatDisagreeAreRefusedBeforeAnything)
{
    struct row {
        int n;
        int mode;                   /* 0 Turn, 1 Face */
        int8_t form_dir;            /* the Direction picked in the form */
        const char *pass;
        double e1, e2;              /* the insert's edges */
        int msg;                    /* 0: cut */
    } rows[] = {
        {1, 0, 1, "180", 85, 5, 4701},      /* from left, passes toward the chuck */
        {2, 0, 0, "0", 95, 175, 4700},      /* from right, passes toward the tailstock */
        {3, 0, 0, "90", 85, 5, 4700},       /* from right, passes square to the axis */
        {4, 0, 1, "0", 85, 5, 4705},        /* from left, the turning insert */
        {5, 0, 0, "180", 95, 175, 4704},    /* from right, the back-turning insert */
        {6, 0, 3, "180", 275, 355, 0},      /* up from right: a boring bar */
        {7, 0, 0, "180", 85, 5, 0},
        {8, 0, 1, "0", 95, 175, 0},
        {9, 1, 0, "90", 85, 5, 4702},       /* facing left from the top, passes upward */
        {10, 1, 2, "270", 85, 5, 4703},     /* right from below, passes downward */
        {11, 1, 0, "270", 275, 355, 4706},  /* from the top, a boring bar */
        {12, 1, 0, "270", 85, 5, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        turn_setup t(mm_shaft, mm_bar, r.e1, r.e2, r.pass, 0, 0, "choices");
        g_form_dir = r.form_dir;
        r.mode ? lathe_cmd_mode1() : lathe_cmd_mode0();
        if (r.msg) {
            EXPECT_EQ(g_msgs, (std::vector<int>{r.msg}));
            EXPECT_EQ(g_home_asks, 0);
            EXPECT_NE(access(g_out.c_str(), F_OK), 0);
            continue;
        }
        EXPECT_EQ(g_home_asks, 1);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        EXPECT_GT(mr_count(m, 1), 0);
    }
}

/* A stock chained along the axis (two picks on the bar's bottom edge)
** holds no material around the shaft: said, nothing written. */
TEST(TurnCmd, StockAlongTheAxisIsRefused)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        turn_setup t(mm_shaft, {{-60, 0, 0}, {-97, 0, 0}}, 95, 175, "0", 1, 0, "axis", s);
        lathe_cmd_mode0();
        EXPECT_EQ(g_msgs, (std::vector<int>{4710}));
        EXPECT_NE(access(g_out.c_str(), F_OK), 0);
    }
}

/* Finishing the taper (-100, 10)-(-40, 20) from the right with the turning
** insert: the taper falls toward the chuck more steeply than its trailing
** edge at 5 degrees, which keeps the nose off it. The file is written and
** the message names the taper and the edge. */
TEST(TurnCmd, APartTheInsertCannotFollowIsNamed)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        turn_setup t({{-100, 10, 0}, {-40, 20, 0}}, mm_bar, 85, 5, "180", 0, 1, "taper", s);
        lathe_cmd_mode0();
        ASSERT_EQ(g_msgs.size(), 1u);
        EXPECT_EQ(g_msgs[0], 4708);
        /* the edge, the taper's ends as drawn, its angle to the axis */
        char want[128];
        std::snprintf(want, sizeof want, "5 %.3g %.3g %.3g %.3g 9.46", -40 * s, 20 * s, -100 * s, 10 * s);
        EXPECT_EQ(g_said, want);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
    }
}

/* ---- drilling from points and circles ------------------------------------ */

struct drill_case {
    const char *name;
    int depth_source;               /* 0 from a line at the hole, 1 typed */
    std::vector<std::vector<int>> batches;    /* indexes into the holes below */
    std::vector<int> menu;          /* the items after the first pick */
    int8_t repeat;
    int abort_at;
    int result;
    std::vector<double> want_x;     /* the holes written, in order */
    int cycles, ends;
    std::vector<int> msgs;
    bool file_kept;
    int ma_kind = 0, rotary = 0;    /* the multi-axis output kind and rotary mode */
    int pick_end = 10;              /* every selection ends with Done (10) or Back (31) */
};

TEST(DrillCmd, PicksOrdersAndWritesTheHoles)
{
    /* points at x (y 0, z as given), each but the last on a line 2 deep;
    ** the clearance is 1 */
    struct hole {
        double x, z;
        bool line;
    } holes[] = {{0, 0, true}, {10, 0, true}, {5, 0, true}, {20, 0, false}, {11, 0, true}, {1, 0, true},
                 {30, 5, true}};
    std::vector<int32_t> h;
    for (const hole &o : holes) {
        vec3 p{o.x + 100, 50, o.z}, q{o.x + 100, 50, o.z - 2};
        h.push_back(ent_new_point(&p));
        if (o.line)
            ent_new_line(&p, &q);
    }
    drill_case cases[] = {
        {"lines give the depth; a point without one is left, and said", 0, {{0, 1, 2, 3}}, {2}, 0, -1, 0,
         {0, 5, 10}, 1, 1, {2200}, true},
        {"a second batch goes on from the last hole", 1, {{0, 1}, {4, 5}}, {2}, 0, -1, 0, {0, 10, 11, 1}, 1, 1,
         {}, true},
        {"a hole above the clearance is dropped", 1, {{2, 6, 1}}, {2}, 0, -1, 0, {5, 10}, 1, 1, {824}, true},
        {"repeat without holes", 1, {{}}, {0, 2}, 1, -1, 0, {}, 1, 0, {1064}, true},
        {"repeat the holes", 1, {{0, 1}}, {0, 2}, 1, -1, 0, {0, 10, 0, 10}, 2, 2, {}, true},
        {"back deletes the file and says so", 1, {{0, 1}}, {31}, 0, -1, 0, {}, 0, 0, {2063}, false},
        /* Back from the hole selection: what was written stays, and the
        ** drilling menu's Finish follows; a first pick with nothing leaves */
        {"back from the first selection with holes", 1, {{0, 1}}, {2}, 0, -1, 0, {0, 10}, 1, 1, {}, true, 0, 0, 31},
        {"back from a later selection", 1, {{0, 1}}, {0, 2}, 0, -1, 0, {0, 10}, 1, 1, {}, true, 0, 0, 31},
        {"back from the first selection without holes", 1, {{}}, {}, 0, -1, -1, {}, 0, 0, {2063}, false, 0, 0, 31},
        /* Esc on the last check, which is the last hole's: the others are written */
        {"stopped while writing", 1, {{0, 1, 2}}, {2}, 0, 0, -1, {0, 5}, 1, 1, {1374}, true},
        /* multi-axis output: the holes carry the tool axis, so does the approach */
        {"multi-axis, drilled along the tool axis", 1, {{0, 1, 2}}, {2}, 0, -1, 0, {0, 5, 10}, 1, 1, {}, true, 1, 3},
        {"multi-axis, a rotary axis, lines give the depth", 0, {{0, 1, 2}}, {2}, 0, -1, 0, {0, 5, 10}, 1, 1, {},
         true, 1, 1},
        {"multi-axis, tilted, repeat the holes", 1, {{0, 1}}, {0, 2}, 1, -1, 0, {0, 10, 0, 10}, 2, 2, {}, true, 2, 0},
    };
    set(drill_vals.clearance, "1");
    set(drill_vals.retract, ".1");
    set(drill_vals.depth, "3");
    set(drill_vals.extra, "0");
    drill_vals.tip = 1;
    drill_vals.cycle = 0;
    drill_vals.circle_filter = 1;
    for (const drill_case &c : cases) {
        SCOPED_TRACE(c.name);
        g_out = out_name("drill");
        drill_vals.depth_source = (int8_t)c.depth_source;
        g_batches.clear();
        for (const auto &b : c.batches) {
            g_batches.push_back({});
            for (int i : b)
                g_batches.back().push_back(h[(size_t)i]);
        }
        g_menu = c.menu;
        g_repeat = c.repeat;
        g_abort_at = -1;
        if (c.abort_at == 0) {
            /* a dry run counts the checks; the real one stops at the last */
            auto keep = g_batches;
            g_abort_calls = 0;
            EXPECT_EQ(drill_cmd(), 0);
            g_abort_at = g_abort_calls;
            g_batches = keep;
            g_menu = c.menu;
            g_point_asks = 0;
        }
        g_abort_calls = 0;
        g_point_asks = 0;
        g_point = {99, 50, 0};
        g_msgs.clear();
        g_pick_end = c.pick_end;
        nc_axis_mode_set(c.ma_kind, c.rotary);
        EXPECT_EQ(drill_cmd(), c.result);
        nc_axis_mode_set(0, 0);
        g_pick_end = 10;
        g_abort_at = -1;
        EXPECT_EQ(g_msgs, c.msgs);
        EXPECT_EQ(access(g_out.c_str(), F_OK) == 0, c.file_kept);
        if (!c.file_kept)
            continue;
        EXPECT_LE(g_point_asks, 1);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        /* a hole: 82 with its depth, or 182 with the depth and the tool axis;
        ** a rapid: 0, or 100 with the tool axis */
        const int hole = c.ma_kind ? 182 : 82, rapid = c.ma_kind ? 100 : 0;
        auto axis_up = [](const mr_rec &r, size_t at) {
            EXPECT_EQ(mr_f32(r.data, at), 0.0f);
            EXPECT_EQ(mr_f32(r.data, at + 4), 0.0f);
            EXPECT_EQ(mr_f32(r.data, at + 8), 1.0f);
        };
        std::vector<double> xs;
        int cycles = 0, ends = 0;
        for (size_t i = 0; i < m.recs.size(); i++) {
            const mr_rec &r = m.recs[i];
            EXPECT_NE(r.code, c.ma_kind ? 82 : 182);
            if (r.code == hole) {
                ASSERT_EQ(r.data.size(), c.ma_kind ? 28u : 16u);
                xs.push_back(mr_f32(r.data, 0) - 100);
                EXPECT_EQ(mr_f32(r.data, 4), 50.0f);
                EXPECT_EQ(mr_f32(r.data, 12), c.depth_source ? 3.0f : 2.0f);
                if (c.ma_kind)
                    axis_up(r, 16);
            }
            if (r.code == 81 && i + 1 < m.recs.size() && m.recs[i + 1].code == hole) {
                /* the approach: a rapid over the cycle's first hole at the clearance */
                SCOPED_TRACE("the approach to the cycle at record " + std::to_string(i));
                ASSERT_GT(i, 0u);
                const mr_rec &a = m.recs[i - 1], &h1 = m.recs[i + 1];
                ASSERT_EQ(a.code, rapid);
                ASSERT_EQ(a.data.size(), c.ma_kind ? 24u : 12u);
                EXPECT_EQ(mr_f32(a.data, 0), mr_f32(h1.data, 0));
                EXPECT_EQ(mr_f32(a.data, 4), mr_f32(h1.data, 4));
                EXPECT_EQ(mr_f32(a.data, 8), 1.0f);
                if (c.ma_kind)
                    axis_up(a, 12);
            }
            cycles += r.code == 81;
            ends += r.code == 80;
        }
        EXPECT_EQ(xs, c.want_x);
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(marked_incomplete(m), c.result != 0);
        std::remove(g_out.c_str());
    }
}

} // namespace
