/*
** cmd_test.cpp -- the pocket, contour and chain-cut commands end to end,
** from chained entities of the store to the motion file, read back by the
** layout-table reader. The chaining, the dialogs and the region click are
** doubles that answer as a user would; the region click is given in world
** units through the screen-point double.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "kernel/box.h"
#include "kernel/chain.h"
#include "store_env.h"
#include "toolpath/cont.h"
#include "toolpath/core/mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"
#include "toolpath/ofs.h"
#include "toolpath/tool_form.h"
#include "toolpath/toolinfo.h"

namespace {
constexpr double PI = std::numbers::pi;

std::vector<std::vector<int32_t>> g_chains;   /* what the user chains */
std::vector<ipt> g_clicks;                    /* region clicks, world units x 1000 */
ipt g_click;                                  /* the click being placed */
int g_title = -1, g_options = -1, g_form_mode = -1, g_side_record = -1, g_side_shown = -1;
int g_clicks_asked = 0;
int g_abort_after = -1;
std::vector<int> g_said;
std::vector<bool> g_esc_at_msg;               /* an Esc queued when each message showed */
std::vector<std::string> g_rough_answers;     /* side rough steps typed at each dialog */
std::vector<std::string> g_finish_answers;    /* side finish steps typed at each dialog */
bool g_ramp_typed = false;                    /* the ramp form filled in the dialog with g_ramp */
cont_ramp_rec g_ramp{};
int g_form_calls = 0, g_file_asks = 0;
int g_dialogs = 0;                            /* dialogs run by this command: a refusal loop gives up */
std::string g_out;
double g_radius = 0.25;
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 4096));
}  // namespace

int chain_interactive(int title, chain_filter_fn, int, uint32_t options, int *count, lst *)
{
    g_title = title;
    g_options = (int)options;
    g_dialogs = 0;
    if (g_chains.empty())
        return 31;
    for (const std::vector<int32_t> &c : g_chains) {
        for (int32_t h : c) {
            vec3f p;
            chain_add_entity(&p, (uint32_t)h, 0);
        }
        chain_new_record(1);
        ++*count;
    }
    return -1;
}
int file_dlg_ask(int slot, int)
{
    g_file_asks++;
    if (g_dialogs > 20) {
        ADD_FAILURE() << "the dialog is refused over and over";
        return 1;
    }
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s", g_out.c_str());
    return 0;
}
int tool_form_run_hooks(int, int mode, form_item *first, form_item *second, void (*)(), const tf_hook *)
{
    g_form_mode = mode;
    g_form_calls++;
    if (++g_dialogs > 20)
        return 27;
    if (!g_rough_answers.empty()) {
        std::snprintf(cont_dlg.side_rough, sizeof cont_dlg.side_rough, "%s", g_rough_answers.front().c_str());
        g_rough_answers.erase(g_rough_answers.begin());
    }
    if (g_ramp_typed)
        *const_cast<cont_ramp_rec *>(cont_ramp_bound()) = g_ramp;
    if (!g_finish_answers.empty()) {
        std::snprintf(cont_dlg.side_finish, sizeof cont_dlg.side_finish, "%s", g_finish_answers.front().c_str());
        g_finish_answers.erase(g_finish_answers.begin());
    }
    g_side_record = -1;
    for (form_item *f = second; f && f->record; f++)
        if (f->record == 62 || f->record == 982 || f->record == 267) {
            g_side_record = (int)f->record;
            g_side_shown = *static_cast<int8_t *>(f->value);
        }
    (void)first;
    tool_cur.radius = g_radius;
    tool_cur.corner_radius = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", g_radius);
    std::snprintf(cut_params.radius, sizeof cut_params.radius, "%.9s", text);
    return 0;
}
int menu(int, int flags, int, ...)
{
    g_clicks_asked++;
    if (g_clicks.empty() || !(flags & 2))
        return 31;
    g_click = g_clicks.front();
    g_clicks.erase(g_clicks.begin());
    return -1;
}
/* The click lands where the test says, in world units, at the height of
** the point it is placed by (one click may be placed at several). */
int cplane_screen_pt_in(const view_rec *, const vec3 *pt, const ipt *, vec3 *out)
{
    *out = {g_click.x / 1000.0, g_click.y / 1000.0, pt->z};
    return 1;
}
bool esc_queued()
{
    event e;
    return qpeek(&e) && evt_is_esc(&e);
}
/* As the real poll: Esc stays queued for whoever asks next. After the
** given number of polls the user presses Esc. */
int check_abort()
{
    if (esc_queued())
        return 1;
    if (g_abort_after < 0)
        return 0;
    if (g_abort_after == 0) {
        event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
        qenter(&esc);
        return 1;
    }
    --g_abort_after;
    return 0;
}
/* The offset clean-up (linked through tests/tests.cmake): while g_lose
** is set, the first summed offset it is asked to clean comes out empty
** every time, as a clean-up that loses a pass's region would. */
bool g_lose = false;
double g_lose_at = -1;
int real_ofs_clean(bucket_ctx *, bucket_ctx *, bucket_ctx *, tp_stream *, bucket_loop *, uint32_t, int, double)
    asm("__real__Z9ofs_cleanP10bucket_ctxS0_S0_P9tp_streamP11bucket_loopjid");
int wrap_ofs_clean(bucket_ctx *, bucket_ctx *, bucket_ctx *, tp_stream *, bucket_loop *, uint32_t, int, double)
    asm("__wrap__Z9ofs_cleanP10bucket_ctxS0_S0_P9tp_streamP11bucket_loopjid");
int wrap_ofs_clean(bucket_ctx *grid, bucket_ctx *copy, bucket_ctx *check, tp_stream *s, bucket_loop *loop,
                   uint32_t options, int clean, double check_dist)
{
    if (g_lose) {
        if (g_lose_at < 0)
            g_lose_at = check_dist;
        if (check_dist == g_lose_at)
            return 0;
    }
    return real_ofs_clean(grid, copy, check, s, loop, options, clean, check_dist);
}
int msg_error_args(int, int n, const msg_arg *, int)
{
    g_said.push_back(n);
    g_esc_at_msg.push_back(esc_queued());
    return 0;
}
void menu_back() {}

namespace {

int32_t line(double ax, double ay, double bx, double by)
{
    vec3 a{ax, ay, 0}, b{bx, by, 0};
    return ent_new_line(&a, &b);
}

std::vector<int32_t> poly(const std::vector<std::pair<double, double>> &p, bool close)
{
    std::vector<int32_t> h;
    for (size_t i = 0; i + 1 < p.size() + (close ? 1 : 0); i++) {
        auto [ax, ay] = p[i];
        auto [bx, by] = p[(i + 1) % p.size()];
        h.push_back(line(ax, ay, bx, by));
    }
    return h;
}

std::vector<int32_t> circle(double cx, double cy, double r)
{
    arc_rec a{};
    a.c = {cx, cy, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.r = r;
    a.sweep = 2 * PI;
    return {ent_new_arc(&a)};
}

std::vector<std::pair<double, double>> hexagon(double cx, double cy, double r)
{
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < 6; i++)
        p.push_back({cx + r * std::cos(PI / 3 * i), cy + r * std::sin(PI / 3 * i)});
    return p;
}

/* Distance from a point to a closed polygon's edges, and inside it. */
double poly_dist(double x, double y, const std::vector<std::pair<double, double>> &p)
{
    double d = 1e300;
    for (size_t i = 0; i < p.size(); i++) {
        auto [ax, ay] = p[i];
        auto [bx, by] = p[(i + 1) % p.size()];
        double dx = bx - ax, dy = by - ay, t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        d = std::min(d, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return d;
}
bool poly_in(double x, double y, const std::vector<std::pair<double, double>> &v)
{
    bool in = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
        if ((v[i].second > y) != (v[j].second > y) &&
            x < (v[j].first - v[i].first) * (y - v[i].second) / (v[j].second - v[i].second) + v[i].first)
            in = !in;
    return in;
}

/* The cutting moves of the file as sampled points (x, y, z), arcs as arcs. */
struct pt3 {
    double x, y, z;
};
/* An arc record's points every step from (x, y, z) to its end, the height
** going evenly to the end's (a helical turn climbs); the end comes back in
** x, y and z. */
void arc_samples(std::vector<pt3> *s, const mr_rec &r, double *x, double *y, double *z, double step)
{
    double cx = mr_f32(r.data, 0), cy = mr_f32(r.data, 4), nzv = mr_f32(r.data, 20);
    double ex = mr_f32(r.data, 24), ey = mr_f32(r.data, 28), ez = mr_f32(r.data, 32);
    double rad = mr_f32(r.data, 36);
    double a0 = std::atan2(*y - cy, *x - cx), a1 = std::atan2(ey - cy, ex - cx), sw = a1 - a0;
    if ((r.code == 3 || r.code == 13) == (nzv > 0)) {
        while (sw <= 1e-9)
            sw += 2 * PI;
    } else {
        while (sw >= -1e-9)
            sw -= 2 * PI;
    }
    int k = std::max(2, (int)std::ceil(std::fabs(sw) * rad / step));
    for (int i = 0; i <= k; i++)
        s->push_back({cx + rad * std::cos(a0 + sw * i / k), cy + rad * std::sin(a0 + sw * i / k),
                      *z + (ez - *z) * i / k});
    *x = ex, *y = ey, *z = ez;
}

std::vector<pt3> cut_samples(const mr_file &m, double step, int *passes, int *comp)
{
    std::vector<pt3> s;
    double x = 0, y = 0, z = 1e9;
    *passes = 0;
    *comp = 0;
    for (const mr_rec &r : m.recs) {
        if (r.code == 220)
            ++*passes;
        if (r.code == 41 || r.code == 42)
            *comp = r.code;
        if ((r.code == 0 || r.code == 1 || r.code == 11 || (r.code >= 40 && r.code <= 42)) && r.words == 6) {
            double nx = mr_f32(r.data, 0), ny = mr_f32(r.data, 4), nz = mr_f32(r.data, 8);
            if (r.code == 1 && std::fabs(nz - z) < 1e-5) {
                double L = std::hypot(nx - x, ny - y);
                int k = std::max(1, (int)std::ceil(L / step));
                for (int i = 0; i <= k; i++)
                    s.push_back({x + (nx - x) * i / k, y + (ny - y) * i / k, z});
            }
            x = nx, y = ny, z = nz;
        } else if ((r.code == 2 || r.code == 3) && r.words == 20) {
            arc_samples(&s, r, &x, &y, &z, step);
        }
    }
    return s;
}

std::string out_name(const char *tag) { return "/tmp/qx_pocketcmd_" + std::to_string(getpid()) + tag + ".nc"; }

void fill_dialog(const char *side_rough, const char *nfinish, const char *total_depth, const char *depth_rough)
{
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%s", "1");
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "%s", ".1");
    std::snprintf(cut_params.dim4, sizeof cut_params.dim4, "%s", "0.02");
    std::snprintf(cont_dlg.side_rough, sizeof cont_dlg.side_rough, "%s", side_rough);
    std::snprintf(cont_dlg.side_nfinish, sizeof cont_dlg.side_nfinish, "%s", nfinish);
    std::snprintf(cont_dlg.side_finish, sizeof cont_dlg.side_finish, "%s", ".05");
    std::snprintf(cont_dlg.total_width, sizeof cont_dlg.total_width, "%s", ".5");
    std::snprintf(cont_dlg.total_depth, sizeof cont_dlg.total_depth, "%s", total_depth);
    std::snprintf(cont_dlg.depth_rough, sizeof cont_dlg.depth_rough, "%s", depth_rough);
    std::snprintf(cont_dlg.depth_nfinish, sizeof cont_dlg.depth_nfinish, "%s", "0");
    std::snprintf(cont_dlg.depth_finish, sizeof cont_dlg.depth_finish, "%s", "0");
    std::snprintf(cont_dlg.depth_stock, sizeof cont_dlg.depth_stock, "%s", "0");
    std::snprintf(cont_dlg.taper, sizeof cont_dlg.taper, "%s", "0");
    std::snprintf(cont_dlg.feed_height, sizeof cont_dlg.feed_height, "%s", ".1");
    cont_dlg.depth_ref = 0;
    cont_settings_reset();
}

const std::vector<std::pair<double, double>> RECT = {{0, 0}, {10, 0}, {10, 6}, {0, 6}};
const std::vector<std::pair<double, double>> HEX = hexagon(7.5, 3, 1.0);

/* The wall distance of the design: the rectangle, a round island at (3, 3)
** of radius 1 and the hexagonal island. */
double design_dist(double x, double y)
{
    return std::min({poly_dist(x, y, RECT), std::fabs(std::hypot(x - 3, y - 3) - 1.0), poly_dist(x, y, HEX)});
}
bool in_material(double x, double y)
{
    return !poly_in(x, y, RECT) || std::hypot(x - 3, y - 3) < 1.0 || poly_in(x, y, HEX);
}

}  // namespace

/* A pocket around a round and a hexagonal island, one region so no click:
** the dialog shows the pocket side list with the stored side moved down by
** one, the file starts with the plane, tool and feed records, and at every
** depth level no cutting point leaves the pocket or comes nearer to a wall
** than radius + stock. */
TEST(PocketCmd, RectangleWithTwoIslands)
{
    struct row {
        const char *rough, *nfinish, *depth, *step;
        int levels;
    } rows[] = {{".2", "0", ".5", ".25", 2}, {".25", "2", ".3", ".3", 1}, {".1", "1", ".6", ".2", 3}};
    for (const row &r : rows) {
        g_chains = {poly(RECT, true), circle(3, 3, 1.0), poly(HEX, true)};
        g_out = out_name("pocket");
        g_said.clear();
        g_clicks_asked = 0;
        fill_dialog(r.rough, r.nfinish, r.depth, r.step);
        cont_side_set(2);           /* left: shown as the pocket list's second entry */
        int rc = cont_pocket_cmd();
        EXPECT_EQ(rc, 0) << r.rough;
        EXPECT_EQ(g_title, 559);
        EXPECT_EQ(g_options, 243);
        EXPECT_EQ(g_form_mode, 0x2000);
        EXPECT_EQ(g_side_record, 982);
        EXPECT_EQ(g_side_shown, 1);
        EXPECT_EQ(cont_side(), 2) << "the side is stored back";
        EXPECT_EQ(g_clicks_asked, 0) << "one region asks no point";
        EXPECT_TRUE(g_said.empty());
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        ASSERT_GE(m.recs.size(), 6u);
        std::vector<int> head;
        for (const mr_rec &x : m.recs)
            if (x.code != 221 && x.code != 210 && head.size() < 5)
                head.push_back(x.code);
        EXPECT_EQ(head, (std::vector<int>{206, 7, 201, 204, 205}));
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.001 / 4, &passes, &comp);
        ASSERT_GT(s.size(), 1000u);
        EXPECT_GT(passes, 0);
        std::vector<double> zs;
        double worst = 1e300;
        for (const pt3 &p : s) {
            if (std::none_of(zs.begin(), zs.end(), [&](double z) { return std::fabs(z - p.z) < 1e-4; }))
                zs.push_back(p.z);
            ASSERT_FALSE(in_material(p.x, p.y)) << p.x << "," << p.y;
            worst = std::min(worst, design_dist(p.x, p.y));
        }
        EXPECT_GE(worst, g_radius + 0.02 - 0.001);
        EXPECT_EQ((int)zs.size(), r.levels) << r.rough;
        std::remove(g_out.c_str());
    }
}

/* The settings' link distance bounds the links that stay down: none sends
** every pass through the clearance, one shorter than the side step (0.2)
** links only the finish pass (0.05 off the first); one of some side steps
** (counted from the dialog's rough step), tool radii (0.25) or units over
** the step lets the loops one step apart be linked down. Every link is no
** longer than the link distance, nor than its ends' distances from the walls
** differ, plus the tolerances. */
TEST(PocketCmd, LinkDistanceOfTheSettings)
{
    struct row {
        int n;
        const char *text;
        uint8_t kind;             /* 0 units, 1 tool radii, 2 side steps */
        double limit;             /* the link distance */
        bool down;                /* more passes linked than climbed to */
    } rows[] = {
        {1, "", 255, 1e-4, false}, {2, ".15", 0, 0.15, false}, {3, "10", 0, 10, true},
        {4, "2", 1, 0.5, true},    {5, "2", 2, 0.4, true},    {6, ".5", 2, 0.1, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains = {poly(RECT, true), circle(3, 3, 1.0), poly(HEX, true)};
        g_out = out_name("links");
        g_said.clear();
        fill_dialog(".2", "1", ".25", ".25");
        std::snprintf(cont_settings.text[0], sizeof cont_settings.text[0], "%s", r.text);
        cont_settings.kind[0] = r.kind;
        cont_side_set(2);
        ASSERT_EQ(cont_pocket_cmd(), 0);
        cont_settings_reset();
        mr_file m = mr_read(g_out);
        std::remove(g_out.c_str());
        ASSERT_TRUE(m.ok);
        /* each pass: through the clearance (a move above the top, z 0), or
        ** linked from where the one before ended */
        int passes = 0, climbs = 0, links = 0;
        bool up = false;
        double x = 0, y = 0, end_x = 0, end_y = 0, len = 0;
        for (const mr_rec &q : m.recs) {
            if (q.code == 220) {
                passes++;
                end_x = x, end_y = y, up = false, len = 0;
            } else if (q.code == 222 && passes > 0) {
                climbs += up;
                if (!up) {
                    links++;
                    double bound = std::fabs(design_dist(x, y) - design_dist(end_x, end_y));
                    EXPECT_LE(len, bound + 0.003) << "a link at " << x << "," << y;
                    EXPECT_LE(std::hypot(x - end_x, y - end_y), r.limit + 1e-6) << "a link at " << x << "," << y;
                }
            } else if ((q.code == 0 || q.code == 1 || q.code == 11) && q.words == 6) {
                double nx = mr_f32(q.data, 0), ny = mr_f32(q.data, 4);
                up |= mr_f32(q.data, 8) > 0;
                len += std::hypot(nx - x, ny - y);
                x = nx, y = ny;
            } else if ((q.code == 2 || q.code == 3) && q.words == 20) {
                x = mr_f32(q.data, 24), y = mr_f32(q.data, 28);
            }
        }
        ASSERT_GT(passes, 10);
        EXPECT_EQ(links > climbs, r.down) << "links " << links << ", climbs " << climbs;
        if (r.limit < 0.01) {
            EXPECT_EQ(links, 0);
        }
    }
}

/* Two separate regions need a click. A click outside both is refused with
** a message and asked again; a click inside one machines the regions of
** its level; leaving the pick by the menu ends the command. */
TEST(PocketCmd, TwoRegionsAskForAClick)
{
    auto second = std::vector<std::pair<double, double>>{{12, 0}, {16, 0}, {16, 4}, {12, 4}};
    for (int variant = 0; variant < 2; variant++) {
        g_chains = {poly(RECT, true), circle(3, 3, 1.0), poly(HEX, true), poly(second, true)};
        g_out = out_name("regions");
        std::remove(g_out.c_str());
        g_said.clear();
        g_clicks_asked = 0;
        fill_dialog(".25", "0", ".2", ".2");
        cont_side_set(2);
        if (variant == 0)
            g_clicks = {{-5000, -5000}, {14000, 2000}};
        else
            g_clicks.clear();
        int rc = cont_pocket_cmd();
        if (variant == 1) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(g_clicks_asked, 1);
            EXPECT_EQ(mr_bytes(g_out).size(), 0u) << "no file is written";
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(g_clicks_asked, 2);
        EXPECT_EQ(std::count(g_said.begin(), g_said.end(), 1000), 1);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.002, &passes, &comp);
        bool in_first = false, in_second = false;
        for (const pt3 &p : s) {
            in_first |= poly_in(p.x, p.y, RECT);
            in_second |= poly_in(p.x, p.y, second);
            ASSERT_TRUE(poly_in(p.x, p.y, second) || !in_material(p.x, p.y)) << p.x << "," << p.y;
        }
        EXPECT_TRUE(in_first && in_second) << "both regions are at the clicked level";
        std::remove(g_out.c_str());
    }
}

/* A contour with the tool on the chain follows each chain once, open ones
** too, and asks no region point. */
TEST(ContourCmd, OnTheChainFollowsEachChainOnce)
{
    g_chains = {poly({{0, 0}, {4, 0}, {4, 3}}, false), poly(RECT, true)};
    g_out = out_name("contour0");
    g_clicks_asked = 0;
    fill_dialog(".2", "0", ".2", ".2");
    cont_side_set(0);
    EXPECT_EQ(cont_contour_cmd(), 0);
    EXPECT_EQ(g_title, 42);
    EXPECT_EQ(g_options, 227);
    EXPECT_EQ(g_side_record, 62);
    EXPECT_EQ(g_clicks_asked, 0);
    mr_file m = mr_read(g_out);
    ASSERT_TRUE(m.ok);
    int passes = 0, comp = 0;
    std::vector<pt3> s = cut_samples(m, 0.01, &passes, &comp);
    EXPECT_EQ(passes, 2);
    for (const pt3 &p : s) {
        double d = std::min(poly_dist(p.x, p.y, RECT),
                            poly_dist(p.x, p.y, {{0, 0}, {4, 0}, {4, 3}, {4, 0}}));
        ASSERT_LT(d, 1e-4) << p.x << "," << p.y;
    }
    std::remove(g_out.c_str());
}

/* A contour outside the rectangle with two finish passes and compensation:
** the click outside puts the tool outside, every pass keeps radius + stock
** off the walls, the farthest pass is stock, finish and rough steps out,
** and compensation 42 (right) or 41 (left) is switched on. */
TEST(ContourCmd, OutsideWithFinishPassesAndCompensation)
{
    for (int side : {1, 2}) {
        g_chains = {poly(RECT, true)};
        g_out = out_name("contour2");
        fill_dialog(".1", "2", ".2", ".2");
        cont_settings.choice[CONT_C_COMP] = 1;
        cont_side_set(side);
        g_clicks = {{-1000, -1000}};
        EXPECT_EQ(cont_contour_cmd(), 0);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.0005, &passes, &comp);
        ASSERT_FALSE(s.empty());
        /* the stock pass, two finish passes of .05 and the rough passes of
        ** .1 that the width of .5 beyond the stock leaves room for: 3 */
        EXPECT_EQ(passes, 6);
        double worst = 1e300, far = 0;
        for (const pt3 &p : s) {
            ASSERT_FALSE(poly_in(p.x, p.y, RECT)) << side;
            worst = std::min(worst, poly_dist(p.x, p.y, RECT));
            far = std::max(far, poly_dist(p.x, p.y, RECT));
        }
        EXPECT_GE(worst, g_radius + 0.02 - 0.001) << side;
        EXPECT_NEAR(far, g_radius + 0.02 + 2 * 0.05 + 3 * 0.1, 0.002) << side;
        EXPECT_LE(far - g_radius, 0.5) << side << " no pass beyond the total width";
        EXPECT_EQ(comp, side == 1 ? 42 : 41) << side;
        std::remove(g_out.c_str());
    }
}

/* A command that finds nothing to machine says so, gives -1 and leaves a
** file of the output's name as it was, whether the chains give no boundary
** and no island (a line too short to hold a direction), the pocket is
** narrower than twice the first offset (radius .25 + stock .02: 0.54), or
** the chain cut's tool finds no position along the chain (the tool axis
** along it). A pocket just wider than that is cut. */
TEST(PocketCmd, NothingToMachineSaysSo)
{
    enum { POCKET, CHAIN_CUT };
    vec3 top{1, 1, 0}, foot{1, 1, -1};
    struct row {
        int n;
        const char *what;
        int cmd;
        std::vector<int32_t> chain;
        int pos;                  /* chain cut's tool position */
        bool cut;
    } rows[] = {
        {1, "no boundary", POCKET, {line(1, 1, 1 + 1e-12, 1)}, 0, false},
        {2, "0.53 wide", POCKET, poly({{0, 0}, {4, 0}, {4, 0.53}, {0, 0.53}}, true), 0, false},
        {3, "0.55 wide", POCKET, poly({{0, 0}, {4, 0}, {4, 0.55}, {0, 0.55}}, true), 0, true},
        {4, "chain cut along the tool axis, tool beside it", CHAIN_CUT, {ent_new_line(&top, &foot)}, 2, false},
        {5, "chain cut along the tool axis, tool on it", CHAIN_CUT, {ent_new_line(&top, &foot)}, 0, true},
    };
    const std::string before = "the file as it was";
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.n) + " " + r.what);
        g_chains = {r.chain};
        g_out = out_name("none");
        FILE *f = std::fopen(g_out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(before.c_str(), f);
        std::fclose(f);
        g_said.clear();
        fill_dialog(".2", "0", ".2", ".2");
        cut_params.ref_height[0] = '\0';
        cont_side_set(2);
        cont_toolpos = (int8_t)r.pos;
        int rc = r.cmd == POCKET ? cont_pocket_cmd() : cont_cmd();
        cont_toolpos = 0;
        if (r.cut) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(g_said.empty());
            mr_file m = mr_read(g_out);
            ASSERT_TRUE(m.ok);
            EXPECT_GE(mr_count(m, 220), 1);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(g_said, std::vector<int>{1780});
            std::vector<uint8_t> b = mr_bytes(g_out);
            EXPECT_EQ(std::string(b.begin(), b.end()), before);
        }
        std::remove(g_out.c_str());
    }
}

/* A check that refuses the tool's records (a spindle speed beyond the
** record's range, two rotary axes) ends every command with its message
** and the incomplete mark: the file ends with the 210 record INCOMPLETE,
** the user is told, and the result is -1. */
TEST(PocketCmd, RefusedToolEndsIncomplete)
{
    enum { POCKET, CONTOUR, CHAIN_CUT };
    struct row {
        int n;
        int cmd;
        const char *spindle;
        int rotary;
        int said;                 /* the refusal's message */
    } rows[] = {
        {1, POCKET, "40000", 0, 1371},
        {2, CONTOUR, "40000", 0, 1371},
        {3, CHAIN_CUT, "40000", 0, 1371},
        {4, CHAIN_CUT, "1000", 2, 1291},
    };
    char spindle[sizeof cut_params.spindle];
    std::memcpy(spindle, cut_params.spindle, sizeof spindle);
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        vec3 a{0, 0, -0.5}, b{5, 0, -0.5};
        if (r.cmd == CHAIN_CUT)
            g_chains = {{ent_new_line(&a, &b)}};
        else
            g_chains = {poly(RECT, true)};
        g_out = out_name("refused");
        std::remove(g_out.c_str());
        g_said.clear();
        fill_dialog(".2", "0", ".2", ".2");
        cut_params.ref_height[0] = '\0';
        cont_side_set(r.cmd == CONTOUR ? 0 : 2);
        std::snprintf(cut_params.spindle, sizeof cut_params.spindle, "%s", r.spindle);
        nc_axis_mode_set(0, r.rotary);
        int rc = r.cmd == POCKET ? cont_pocket_cmd() : r.cmd == CONTOUR ? cont_contour_cmd() : cont_cmd();
        nc_axis_mode_set(0, 0);
        std::memcpy(cut_params.spindle, spindle, sizeof spindle);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(g_said, (std::vector<int>{r.said, 1374}));
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        ASSERT_FALSE(m.recs.empty());
        const mr_rec &last = m.recs.back();
        EXPECT_EQ(last.code, 210);
        EXPECT_EQ(std::string((const char *)last.data.data(), 10), "INCOMPLETE");
        EXPECT_EQ(mr_count(m, 220), 0) << "no pass without its tool";
        std::remove(g_out.c_str());
    }
}

/* Esc while a pocket is made or written: the file ends with the incomplete
** mark, the user is told, and the command gives -1. */
TEST(PocketCmd, EscMarksTheFileIncomplete)
{
    for (int polls : {3, 30, 300}) {
        g_chains = {poly(RECT, true), circle(3, 3, 1.0)};
        g_out = out_name("esc");
        g_said.clear();
        fill_dialog(".1", "1", ".6", ".2");
        cont_side_set(2);
        g_abort_after = polls;
        int rc = cont_pocket_cmd();
        g_abort_after = -1;
        EXPECT_EQ(rc, -1) << polls;
        EXPECT_EQ(std::count(g_said.begin(), g_said.end(), 1374), 1) << polls;
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok) << polls;
        ASSERT_FALSE(m.recs.empty());
        const mr_rec &last = m.recs.back();
        EXPECT_EQ(last.code, 210) << polls;
        EXPECT_EQ(std::string((const char *)last.data.data(), 10), "INCOMPLETE") << polls;
        std::remove(g_out.c_str());
    }
}

/* The chain cut at tool position 2 puts the tool centre the radius to the
** right of a chain along +X, at the chain's height; position 0 on it. */
TEST(ChainCutCmd, ToolBesideOrOnTheChain)
{
    struct row {
        int pos;
        double y;
    } rows[] = {{0, 0.0}, {2, -0.25}, {3, 0.25}};
    for (const row &r : rows) {
        vec3 a{0, 0, -0.5}, b{5, 0, -0.5};
        g_chains = {{ent_new_line(&a, &b)}};
        g_out = out_name("chaincut");
        fill_dialog(".2", "0", ".2", ".2");
        cut_params.ref_height[0] = '\0';
        cont_toolpos = (int8_t)r.pos;
        EXPECT_EQ(cont_cmd(), 0);
        EXPECT_EQ(g_title, 481);
        EXPECT_EQ(g_form_mode, 0x3000);
        EXPECT_EQ(g_side_record, 267);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.05, &passes, &comp);
        ASSERT_FALSE(s.empty()) << r.pos;
        EXPECT_EQ(passes, 1);
        for (const pt3 &p : s) {
            EXPECT_NEAR(p.y, r.y, 1e-5) << r.pos;
            EXPECT_NEAR(p.z, -0.5, 1e-5) << r.pos;
        }
        std::remove(g_out.c_str());
    }
    cont_toolpos = 0;
}

/* The chain cut with the tool beside the chain through corners: at
** positions 2 (right) and 3 (left), on the outer side of a corner (the tool
** goes round it) and on the inner side (the moves into and out of it are
** cut back to where they cross), between lines, a point list's segments,
** lines and arcs, two arcs, and at a closed chain's start. Every sampled tool centre keeps the radius
** off the chain (brute force over the chain's own pieces) and stays on the
** parallel path, no farther than the radius plus the tolerance. */
TEST(ChainCutCmd, ToolBesideAChainKeepsOffItsCorners)
{
    struct geo {
        bool   arc;
        double ax, ay, bx, by;      /* line */
        double cx, cy, r, a0, sw;   /* arc: start angle, sweep (counter-clockwise) */
    };
    auto L = [](double ax, double ay, double bx, double by) { return geo{false, ax, ay, bx, by, 0, 0, 0, 0, 0}; };
    auto A = [](double cx, double cy, double r, double a0, double sw) {
        return geo{true, 0, 0, 0, 0, cx, cy, r, a0, sw};
    };
    const double Q = PI / 2;
    struct C {
        std::vector<geo> g;
        bool             plist;    /* the lines as one point list */
        int              pos;
    } cases[] = {
        /* 0: left turn, tool right: outer corner */
        {{L(0, 0, 5, 0), L(5, 0, 8, 2)}, false, 2},
        /* 1: left turn, tool left: inner corner */
        {{L(0, 0, 5, 0), L(5, 0, 8, 2)}, false, 3},
        /* 2: right turn, tool right: inner */
        {{L(0, 0, 5, 0), L(5, 0, 8, -2)}, false, 2},
        /* 3: right turn, tool left: outer */
        {{L(0, 0, 5, 0), L(5, 0, 8, -2)}, false, 3},
        /* 4, 5: a point list turning left then right */
        {{L(0, 0, 5, 0), L(5, 0, 8, 2), L(8, 2, 12, 1)}, true, 2},
        {{L(0, 0, 5, 0), L(5, 0, 8, 2), L(8, 2, 12, 1)}, true, 3},
        /* 6, 7: arc, line, arc with a left and a right corner */
        {{A(2, 0, 2, PI, Q), L(2, -2, 5, -1), A(5, 1, 2, -Q, Q)}, false, 2},
        {{A(2, 0, 2, PI, Q), L(2, -2, 5, -1), A(5, 1, 2, -Q, Q)}, false, 3},
        /* 8, 9: two arcs meeting at a right-angled right turn */
        {{A(2, 0, 2, PI, Q), A(4, -2, 2, PI, Q)}, false, 2},
        {{A(2, 0, 2, PI, Q), A(4, -2, 2, PI, Q)}, false, 3},
        /* 10, 11: arc, line, arc meeting tangentially (a slot's side) */
        {{A(0, 1, 1, Q, PI), L(0, 0, 4, 0), A(4, 1, 1, -Q, PI)}, false, 2},
        {{A(0, 1, 1, Q, PI), L(0, 0, 4, 0), A(4, 1, 1, -Q, PI)}, false, 3},
        /* 12, 13: a closed rectangle from a corner, outside and inside */
        {{L(0, 0, 4, 0), L(4, 0, 4, 3), L(4, 3, 0, 3), L(0, 3, 0, 0)}, false, 2},
        {{L(0, 0, 4, 0), L(4, 0, 4, 3), L(4, 3, 0, 3), L(0, 3, 0, 0)}, false, 3},
    };
    const double z = -0.5, rad = 0.25, tol = 0.001;
    auto dist = [&](const std::vector<geo> &g, double x, double y) {
        double best = 1e300;
        for (const geo &e : g) {
            if (!e.arc) {
                best = std::min(best, poly_dist(x, y, {{e.ax, e.ay}, {e.bx, e.by}}));
                continue;
            }
            double phi = std::atan2(y - e.cy, x - e.cx) - e.a0;
            while (phi < 0)
                phi += 2 * PI;
            if (phi <= e.sw)
                best = std::min(best, std::fabs(std::hypot(x - e.cx, y - e.cy) - e.r));
            for (double t : {e.a0, e.a0 + e.sw})
                best = std::min(best, std::hypot(x - e.cx - e.r * std::cos(t), y - e.cy - e.r * std::sin(t)));
        }
        return best;
    };
    for (size_t ci = 0; ci < sizeof cases / sizeof *cases; ci++) {
        SCOPED_TRACE("case " + std::to_string(ci));
        const C &c = cases[ci];
        std::vector<int32_t> ents;
        if (c.plist) {
            std::vector<vec3> pts{{c.g[0].ax, c.g[0].ay, z}};
            for (const geo &e : c.g)
                pts.push_back({e.bx, e.by, z});
            ents.push_back(ent_new_polyline(pts, 1));
        } else
            for (const geo &e : c.g) {
                if (e.arc) {
                    arc_rec a{{e.cx, e.cy, z}, {0, 0, 1}, {std::cos(e.a0), std::sin(e.a0), 0}, e.sw, e.r};
                    ents.push_back(ent_new_arc(&a));
                } else {
                    vec3 a{e.ax, e.ay, z}, b{e.bx, e.by, z};
                    ents.push_back(ent_new_line(&a, &b));
                }
            }
        g_chains = {ents};
        g_out = out_name("corner");
        fill_dialog(".2", "0", ".2", ".2");
        cut_params.ref_height[0] = '\0';
        cont_toolpos = (int8_t)c.pos;
        EXPECT_EQ(cont_cmd(), 0);
        cont_toolpos = 0;
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.001, &passes, &comp);
        ASSERT_FALSE(s.empty());
        double nearest = 1e300, farthest = 0;
        for (const pt3 &p : s) {
            double d = dist(c.g, p.x, p.y);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
        EXPECT_GE(nearest, rad - tol);
        EXPECT_LE(farthest, rad + tol);
        /* Beside the chain on the chosen side: right of +X is -Y. */
        if (!c.g[0].arc) {
            EXPECT_NEAR(s.front().y, c.pos == 2 ? -rad : rad, 1e-5);
        }
        if (ci >= 12) {     /* the loop ends where it began */
            EXPECT_NEAR(s.back().x, s.front().x, 1e-5);
            EXPECT_NEAR(s.back().y, s.front().y, 1e-5);
        }
        std::remove(g_out.c_str());
    }
}

namespace {

std::vector<int32_t> poly_at(const std::vector<std::pair<double, double>> &p, double z)
{
    std::vector<int32_t> h;
    for (size_t i = 0; i < p.size(); i++) {
        vec3 a{p[i].first, p[i].second, z}, b{p[(i + 1) % p.size()].first, p[(i + 1) % p.size()].second, z};
        h.push_back(ent_new_line(&a, &b));
    }
    return h;
}

std::vector<int32_t> circle_at(double cx, double cy, double r, double z)
{
    arc_rec a{};
    a.c = {cx, cy, z};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.r = r;
    a.sweep = 2 * PI;
    return {ent_new_arc(&a)};
}

/* A pocket, right of its chains, in height mode zmode with one region
** click; the file it wrote, read and removed. */
mr_file pocket_by_click(const char *name, int zmode, ipt click, int *rc)
{
    g_out = out_name(name);
    g_said.clear();
    g_clicks_asked = 0;
    cont_settings.choice[CONT_C_ZMODE] = (uint8_t)zmode;
    cont_side_set(2);
    g_clicks = {click};
    *rc = cont_pocket_cmd();
    cont_settings.choice[CONT_C_ZMODE] = 0;
    g_clicks.clear();
    mr_file m = mr_read(g_out);
    std::remove(g_out.c_str());
    return m;
}

}  // namespace

/* Height mode 2: every root is a region whose levels are found with the
** click placed at its own height, and a region the click is not inside is
** left out. Each chain is cut once, at its own height, highest first. Side
** by side (a pocket at 0 and one at -0.5) only the clicked one is cut;
** stacked (a smaller pocket at -0.5 inside a larger one at 0) a click in
** the smaller is inside both, and both are cut. */
TEST(PocketCmd, HeightModeTwoCutsEachChainAtItsHeight)
{
    using outline = std::vector<std::pair<double, double>>;
    const outline left = {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, right = {{6, 0}, {10, 0}, {10, 3}, {6, 3}},
                  big = {{0, 0}, {10, 0}, {10, 6}, {0, 6}}, small = {{3, 2}, {7, 2}, {7, 4}, {3, 4}};
    struct row {
        int n;
        outline high, low;        /* at 0 and at -0.5 */
        ipt click;
        bool high_cut, low_cut;
    } rows[] = {
        {1, left, right, {2000, 1000}, true, false},
        {2, left, right, {8000, 1000}, false, true},
        {3, big, small, {5000, 3000}, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains = {poly_at(r.high, 0), poly_at(r.low, -0.5)};
        fill_dialog(".2", "0", ".2", ".2");
        int rc;
        mr_file m = pocket_by_click("zmode2", 2, r.click, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(g_said.empty());
        EXPECT_EQ(g_clicks_asked, 1);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.01, &passes, &comp);
        ASSERT_FALSE(s.empty());
        int at_high = 0, at_low = 0;
        for (const pt3 &p : s) {
            if (std::fabs(p.z) < 1e-5) {
                at_high++;
                EXPECT_TRUE(poly_in(p.x, p.y, r.high)) << p.x << "," << p.y;
            } else {
                at_low++;
                EXPECT_NEAR(p.z, -0.5, 1e-5) << p.x << "," << p.y;
                EXPECT_TRUE(poly_in(p.x, p.y, r.low)) << p.x << "," << p.y;
            }
        }
        EXPECT_EQ(at_high > 0, r.high_cut);
        EXPECT_EQ(at_low > 0, r.low_cut);
        if (r.high_cut && r.low_cut) {    /* highest first */
            EXPECT_NEAR(s.front().z, 0.0, 1e-5);
            EXPECT_NEAR(s.back().z, -0.5, 1e-5);
        }
    }
}

/* Height mode 1: a chain takes part in the levels at or below its own
** height, within 2e-5 of a level counting as at it; there a boundary joins
** the level and an island, whose top the level is, only the levels below
** it. The pocket (top 3.0, depth 2.0 in steps of 0.5: levels 2.5, 2.0, 1.5
** and 1.0) has a round island at 2.0, and a second pocket stands at 2.0. */
TEST(PocketCmd, HeightModeOneJoinsTheLevelsAtOrBelowAChain)
{
    struct row {
        int n;
        double second, island;     /* heights */
        std::vector<double> second_at, island_at;   /* the levels each takes part in */
    } rows[] = {
        {1, 2.0, 2.0, {2.0, 1.5, 1.0}, {1.5, 1.0}},
        {2, 2.0 - 1e-5, 2.0 + 1e-5, {2.0, 1.5, 1.0}, {1.5, 1.0}},
        {3, 1.75, 2.25, {1.5, 1.0}, {2.0, 1.5, 1.0}},
    };
    const std::vector<double> levels = {2.5, 2.0, 1.5, 1.0};
    auto second = std::vector<std::pair<double, double>>{{12, 0}, {16, 0}, {16, 4}, {12, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains = {poly_at(RECT, 3.0), circle_at(3, 3, 1.0, r.island), poly_at(second, r.second)};
        fill_dialog(".2", "0", "2", ".5");
        int rc;
        mr_file m = pocket_by_click("zmode1", 1, {6000, 1000}, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(g_said.empty());
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.005, &passes, &comp);
        for (double z : levels) {
            SCOPED_TRACE(z);
            int in_second = 0, on_island = 0, near_island = 0, in_first = 0;
            for (const pt3 &p : s) {
                if (std::fabs(p.z - z) > 1e-5)
                    continue;
                in_second += poly_in(p.x, p.y, second);
                in_first += poly_in(p.x, p.y, RECT);
                on_island += std::hypot(p.x - 3, p.y - 3) < 1.0;
                near_island += std::hypot(p.x - 3, p.y - 3) < 1.0 + g_radius + 0.02 - 0.001;
            }
            bool second_in = std::count(r.second_at.begin(), r.second_at.end(), z) > 0;
            bool island_in = std::count(r.island_at.begin(), r.island_at.end(), z) > 0;
            EXPECT_GT(in_first, 0);
            EXPECT_EQ(in_second > 0, second_in) << in_second;
            if (island_in) {
                EXPECT_EQ(near_island, 0);
            } else {
                EXPECT_GT(on_island, 0) << "the pocket is cleared over the island's top";
            }
        }
    }
}

/* Two regions at one height share the level set of the click: inside the
** inner chain of the first, both inner chains are the pockets; between
** the chains of the first, both rings are, round their inner chains as
** islands; in height mode 2 too, whose level is the chains' own height,
** with the islands at that height. */
TEST(PocketCmd, TwoRegionsAtOneHeightShareTheLevelSet)
{
    const std::vector<std::pair<double, double>> outer_a = {{0, 0}, {10, 0}, {10, 6}, {0, 6}},
                                                 inner_a = {{2, 1.5}, {8, 1.5}, {8, 4.5}, {2, 4.5}},
                                                 outer_b = {{12, 0}, {20, 0}, {20, 6}, {12, 6}},
                                                 inner_b = {{14, 1.5}, {18, 1.5}, {18, 4.5}, {14, 4.5}};
    struct row {
        int n;
        int zmode;
        ipt click;
        bool inner;               /* the inner chains are the pockets */
    } rows[] = {
        {1, 0, {5000, 3000}, true},
        {2, 0, {1000, 1000}, false},
        {3, 2, {5000, 3000}, true},
        {4, 2, {1000, 1000}, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains = {poly(outer_a, true), poly(inner_a, true), poly(outer_b, true), poly(inner_b, true)};
        fill_dialog(".3", "0", ".2", ".2");
        int rc;
        mr_file m = pocket_by_click("share", r.zmode, r.click, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(g_clicks_asked, 1);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.002, &passes, &comp);
        int in_inner[2] = {0, 0}, in_ring[2] = {0, 0};
        double worst = 1e300;
        for (const pt3 &p : s) {
            for (int g = 0; g < 2; g++) {
                bool inner = poly_in(p.x, p.y, g ? inner_b : inner_a), outer = poly_in(p.x, p.y, g ? outer_b : outer_a);
                in_inner[g] += inner;
                in_ring[g] += outer && !inner;
            }
            worst = std::min({worst, poly_dist(p.x, p.y, outer_a), poly_dist(p.x, p.y, inner_a),
                              poly_dist(p.x, p.y, outer_b), poly_dist(p.x, p.y, inner_b)});
        }
        for (int g = 0; g < 2; g++) {
            SCOPED_TRACE(g ? "second region" : "first region");
            EXPECT_EQ(in_inner[g] > 0, r.inner);
            EXPECT_EQ(in_ring[g] > 0, !r.inner);
        }
        EXPECT_GE(worst, g_radius + 0.02 - 0.001);
    }
}

namespace {

/* A number into a dialog's text, as much of it as fits. */
void put_num(char *dst, size_t n, double v)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.6g", v);
    size_t k = std::min(std::strlen(t), n - 1);
    std::memcpy(dst, t, k);
    dst[k] = '\0';
}

/* The pocket dialog of the rectangle tests, every length times s. */
void fill_scaled(double s)
{
    auto put = put_num;
    fill_dialog(".2", "0", ".2", ".2");
    put(cut_params.tolerance, sizeof cut_params.tolerance, 0.001 * s);
    put(cut_params.clearance, sizeof cut_params.clearance, 1 * s);
    put(cut_params.feed_dist, sizeof cut_params.feed_dist, 0.1 * s);
    put(cut_params.dim4, sizeof cut_params.dim4, 0.02 * s);
    put(cont_dlg.side_rough, sizeof cont_dlg.side_rough, 0.2 * s);
    put(cont_dlg.side_finish, sizeof cont_dlg.side_finish, 0.05 * s);
    put(cont_dlg.total_width, sizeof cont_dlg.total_width, 0.5 * s);
    put(cont_dlg.total_depth, sizeof cont_dlg.total_depth, 0.2 * s);
    put(cont_dlg.depth_rough, sizeof cont_dlg.depth_rough, 0.2 * s);
    put(cont_dlg.feed_height, sizeof cont_dlg.feed_height, 0.1 * s);
    g_radius = 0.25 * s;
}

std::vector<std::pair<double, double>> scaled(const std::vector<std::pair<double, double>> &p, double s)
{
    std::vector<std::pair<double, double>> q;
    for (auto [x, y] : p)
        q.push_back({x * s, y * s});
    return q;
}

/* Writes a file of the output's name that a refused command must leave. */
const std::string BEFORE = "the file as it was";
void put_before()
{
    FILE *f = std::fopen(g_out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(BEFORE.c_str(), f);
    std::fclose(f);
}
std::string file_text()
{
    std::vector<uint8_t> b = mr_bytes(g_out);
    return std::string(b.begin(), b.end());
}

}  // namespace

/* A pocket whose boundary does not close (the rectangle without its left
** side; a closed rectangle round an open line) is refused with its message
** before any file is written, whatever the size. The same open chain cut
** as a contour is machined; so is a pocket whose rectangle closes within
** the chaining tolerance (its ends half of it apart). */
TEST(PocketCmd, AnOpenBoundaryIsRefused)
{
    const float keep_tol = chain_tol;
    struct row {
        int n;
        bool pocket;
        int shape;                /* 0 open rectangle, 1 closed round an open line, 2 closed within the tolerance */
        bool cut;
    } rows[] = {{1, true, 0, false}, {2, true, 1, false}, {3, false, 0, true}, {4, true, 2, true}};
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(s) + " row " + std::to_string(r.n));
            chain_tol = (float)(2e-4 * s);
            std::vector<std::pair<double, double>> open = scaled({{0, 6}, {0, 0}, {10, 0}, {10, 6}, {0, 6}}, s);
            if (r.shape == 0)
                g_chains = {poly({open.begin() + 1, open.end()}, false)};
            else if (r.shape == 1)
                g_chains = {poly(scaled(RECT, s), true), poly(scaled({{3, 3}, {7, 3}}, s), false)};
            else {
                std::vector<std::pair<double, double>> p = open;
                p.back().second -= 1e-4 * s;
                g_chains = {poly(p, false)};
            }
            g_out = out_name("open");
            put_before();
            g_said.clear();
            fill_scaled(s);
            cont_side_set(2);
            g_clicks = {{-1000, -1000}};
            int rc = r.pocket ? cont_pocket_cmd() : cont_contour_cmd();
            g_clicks.clear();
            if (r.cut) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(g_said, std::vector<int>{});
                mr_file m = mr_read(g_out);
                EXPECT_TRUE(m.ok);
                EXPECT_GE(mr_count(m, 220), 1);
                EXPECT_LT(mr_count(m, 220), 100) << "the passes are bounded";
            } else {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(g_said, std::vector<int>{2021});
                EXPECT_EQ(file_text(), BEFORE);
            }
            std::remove(g_out.c_str());
        }
    }
    chain_tol = keep_tol;
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

/* A pocket's side rough step that cannot clear it (none, or wider than
** the tool's diameter of 0.5) is refused with its message and the dialog
** comes back with what was entered, the output file not asked again; the
** step typed then is used. */
TEST(PocketCmd, ARoughStepThatCannotClearIsAskedAgain)
{
    struct row {
        int n;
        std::vector<std::string> typed;
        std::vector<int> said;
    } rows[] = {
        {1, {".2"}, {}},
        {2, {"0", ".2"}, {2022}},
        {3, {"-.1", "0", ".3"}, {2022, 2022}},
        {4, {".6", ".4"}, {2023}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains = {poly(RECT, true), circle(3, 3, 1.0)};
        g_out = out_name("step");
        g_said.clear();
        fill_dialog(".2", "0", ".2", ".2");
        cont_side_set(2);
        g_rough_answers = r.typed;
        g_form_calls = g_file_asks = 0;
        EXPECT_EQ(cont_pocket_cmd(), 0);
        EXPECT_EQ(g_said, r.said);
        EXPECT_EQ(g_form_calls, (int)r.typed.size());
        EXPECT_EQ(g_file_asks, 1);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        int passes = 0, comp = 0;
        std::vector<pt3> s = cut_samples(m, 0.01, &passes, &comp);
        ASSERT_FALSE(s.empty());
        for (const pt3 &p : s)
            ASSERT_TRUE(poly_in(p.x, p.y, RECT) && std::hypot(p.x - 3, p.y - 3) > 1.0) << p.x << "," << p.y;
        std::remove(g_out.c_str());
    }
    g_rough_answers.clear();
}

/* Esc during the work is told every time, by a message the Esc that
** stopped it cannot close: while the chains load (nothing written yet) and
** while the passes are made or written (the file marked incomplete). */
TEST(PocketCmd, EscIsToldEveryTime)
{
    struct row {
        int polls;
        int said;
        bool file;
    } rows[] = {{0, 2024, false}, {3, 1374, true}, {30, 1374, true}, {300, 1374, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.polls);
        qreset();
        g_chains = {poly(RECT, true), circle(3, 3, 1.0)};
        g_out = out_name("esc2");
        put_before();
        g_said.clear();
        g_esc_at_msg.clear();
        fill_dialog(".1", "1", ".6", ".2");
        cont_side_set(2);
        g_abort_after = r.polls;
        int rc = cont_pocket_cmd();
        g_abort_after = -1;
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(g_said, std::vector<int>{r.said});
        EXPECT_EQ(g_esc_at_msg, std::vector<bool>{false}) << "the message waits for the user";
        EXPECT_EQ(qcount(), 0u);
        if (r.file) {
            mr_file m = mr_read(g_out);
            ASSERT_TRUE(m.ok);
            EXPECT_EQ(m.recs.back().code, 210);
        } else {
            EXPECT_EQ(file_text(), BEFORE);
        }
        std::remove(g_out.c_str());
        qreset();
    }
}

namespace {

/* Per pass of the file (record 220 to the next), the region its last
** feed move lies in (squares of side 10, 12 apart from x = 0) and its
** height. */
struct pass_at {
    int region;
    double z;
};
std::vector<pass_at> passes_of(const mr_file &m)
{
    std::vector<pass_at> out;
    bool open = false;
    for (const mr_rec &r : m.recs) {
        if (r.code == 220) {
            open = true;
            out.push_back({-1, 0});
            continue;
        }
        if (open && r.code == 1 && r.words == 6)
            out.back() = {(int)std::floor(mr_f32(r.data, 0) / 12.0), mr_f32(r.data, 8)};
    }
    return out;
}

}  // namespace

/* The settings' order fields through the command, on square pockets side
** by side cut at three levels with one finish pass: level by level (each
** level visits every region) or region by region (one region down through
** its levels, then the next); finishing at the last level (the first
** pass's loop only at the lowest level, one pass fewer above); regions by
** chain or nearest first from the one farthest out. */
TEST(PocketCmd, SettingsOrderThePasses)
{
    auto square = [](double x0) {
        return poly({{x0, 0}, {x0 + 10, 0}, {x0 + 10, 10}, {x0, 10}}, true);
    };
    struct row {
        int n;
        int by_region, at_bottom, nearest;
        std::vector<int> squares;         /* at x = 12 k */
        std::vector<int> visits;          /* the regions in the order the passes visit them */
    } rows[] = {
        {1, 0, 0, 0, {0, 1}, {0, 1, 0, 1, 0, 1}},
        {2, 1, 0, 0, {0, 1}, {0, 1}},
        {3, 0, 1, 0, {0, 1}, {0, 1, 0, 1, 0, 1}},
        {4, 1, 1, 0, {0, 1}, {0, 1}},
        {5, 1, 0, 0, {0, 1, 4}, {0, 1, 4}},
        {6, 1, 0, 1, {0, 1, 4}, {4, 1, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        g_chains.clear();
        for (int k : r.squares)
            g_chains.push_back(square(12.0 * k));
        g_out = out_name("order");
        g_said.clear();
        fill_dialog(".4", "1", ".6", ".2");
        cont_settings.choice[CONT_C_REGION_BY_REGION] = (uint8_t)r.by_region;
        cont_settings.choice[CONT_C_FINISH_AT_BOTTOM] = (uint8_t)r.at_bottom;
        cont_settings.choice[CONT_C_NEAREST_REGION] = (uint8_t)r.nearest;
        cont_side_set(2);
        g_clicks = {{5000, 5000}};
        EXPECT_EQ(cont_pocket_cmd(), 0);
        g_clicks.clear();
        cont_settings_reset();
        mr_file m = mr_read(g_out);
        std::remove(g_out.c_str());
        ASSERT_TRUE(m.ok);
        std::vector<pass_at> p = passes_of(m);
        ASSERT_FALSE(p.empty());
        std::vector<int> visits;
        for (const pass_at &q : p)
            if (q.region >= 0 && (visits.empty() || visits.back() != q.region))
                visits.push_back(q.region);
        EXPECT_EQ(visits, r.visits);
        auto at = [&](double z) {
            return std::count_if(p.begin(), p.end(), [&](const pass_at &q) { return q.region == 0 && std::fabs(q.z - z) < 1e-5; });
        };
        EXPECT_GT(at(-0.6), 1);
        EXPECT_EQ(at(-0.4), at(-0.6) - (r.at_bottom ? 1 : 0));
    }
}

/* An island that shares an edge or a corner with the boundary stays out of
** the cut: its nesting is judged away from the shared stretch, where inside
** or outside is not a matter of rounding. */
TEST(PocketCmd, AnIslandOnTheWallIsKeptOut)
{
    const float keep_tol = chain_tol;
    const std::vector<std::vector<std::pair<double, double>>> islands = {
        /* each begins with its shared edge, whose midpoint lies on the wall */
        {{6, 6}, {4, 6}, {4, 4}, {6, 4}},       /* on the top edge */
        {{4, 0}, {6, 0}, {6, 2}, {4, 2}},       /* on the bottom edge */
        {{0, 4}, {0, 2}, {2, 2}, {2, 4}},       /* on the left edge */
        {{10, 2}, {10, 4}, {8, 4}, {8, 2}},     /* on the right edge */
        {{10, 6}, {8, 6}, {8, 4}, {10, 4}},     /* in a corner */
    };
    for (double s : {1e-3, 1.0, 1e3}) {
        for (size_t k = 0; k < islands.size(); k++) {
            SCOPED_TRACE("scale " + std::to_string(s) + " island " + std::to_string(k));
            chain_tol = (float)(2e-4 * s);
            std::vector<std::pair<double, double>> isl = scaled(islands[k], s);
            g_chains = {poly(scaled(RECT, s), true), poly(isl, true)};
            g_out = out_name("wall");
            g_said.clear();
            fill_scaled(s);
            cont_side_set(2);
            int rc = cont_pocket_cmd();
            EXPECT_EQ(rc, 0);
            mr_file m = mr_read(g_out);
            ASSERT_TRUE(m.ok);
            int passes = 0, comp = 0;
            std::vector<pt3> pts = cut_samples(m, 0.001 * s / 4, &passes, &comp);
            ASSERT_GT(pts.size(), 100u);
            size_t inside = 0;
            for (const pt3 &p : pts)
                if (poly_in(p.x, p.y, isl))
                    inside++;
            EXPECT_EQ(inside, 0u) << "of " << pts.size() << " cut points";
            std::remove(g_out.c_str());
        }
    }
    chain_tol = keep_tol;
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

/* How a loop stands to a level by its key, in every height mode: a key
** within a fiftieth of the tolerance is at the level, where a boundary
** takes part and an island only in height mode 2; above, both take part;
** below, neither. The band scales with the tolerance. */
TEST(PocketLevels, LoopLevelStateByKeyModeAndKind)
{
    struct row {
        int    zmode;
        double dk;                /* key - level, in tolerances */
        int    boundary, island;  /* states */
    } rows[] = {
        {0, -100, 3, 3}, {0, 0, 3, 3},     {0, 100, 3, 3},
        {1, 0, 2, 1},    {1, 0.01, 2, 1},  {1, -0.01, 2, 1}, {1, 0.05, 3, 3}, {1, -0.05, 0, 0},
        {2, 0, 2, 2},    {2, -0.01, 2, 2}, {2, 0.05, 3, 3},  {2, -0.05, 0, 0},
    };
    const char *tols[] = {"0.000001", "0.001", "1"};
    const double scales[] = {1e-3, 1.0, 1e3};
    for (int si = 0; si < 3; si++) {
        double s = scales[si], tol = 0.001 * s;
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", tols[si]);
        ASSERT_NEAR(cont_tolerance(), tol, 1e-9 * tol);
        cont_ctx ctx{};
        ctx.cur_depth = 2.0 * s;
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(s) + " mode " + std::to_string(r.zmode) + " dk " +
                         std::to_string(r.dk));
            cont_settings.choice[CONT_C_ZMODE] = (uint8_t)r.zmode;
            double key = ctx.cur_depth + r.dk * tol;
            EXPECT_EQ(cont_loop_level_state(key, 0, &ctx), r.boundary);
            EXPECT_EQ(cont_loop_level_state(key, 1, &ctx), r.island);
        }
    }
    cont_settings.choice[CONT_C_ZMODE] = 0;
    cut_params.tolerance[0] = '\0';
}

/* A pocket whose first pass loses its region (a wall of 2,000 short arcs
** waving 36 times round a ring, each through three points of the wave so
** that neighbours meet a little off tangent, at a tool's radius just past
** the bulges' radius of curvature; the clean-up, doubled, finds no piece
** of that pass) says so and marks its file incomplete, at every size. */
TEST(PocketCmd, ALostPassMarksTheFileIncomplete)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(s);
        const int n = 2000;
        auto at = [s](int j) {
            double a = 2 * PI * j / (2 * n), r = (60 + 0.8 * std::sin(36 * a)) * s;
            return std::pair<double, double>{r * std::cos(a), r * std::sin(a)};
        };
        std::vector<int32_t> ring;
        for (int j = 0; j < n; j++) {
            /* the arc through three points of the ring */
            auto [ax, ay] = at(2 * j);
            auto [mx, my] = at(2 * j + 1);
            auto [bx, by] = at((2 * j + 2) % (2 * n));
            double d = 2 * (ax * (my - by) + mx * (by - ay) + bx * (ay - my));
            double a2 = ax * ax + ay * ay, m2 = mx * mx + my * my, b2 = bx * bx + by * by;
            double ux = (a2 * (my - by) + m2 * (by - ay) + b2 * (ay - my)) / d;
            double uy = (a2 * (bx - mx) + m2 * (ax - bx) + b2 * (mx - ax)) / d;
            double sw = std::atan2(by - uy, bx - ux) - std::atan2(ay - uy, ax - ux);
            sw = sw > PI ? sw - 2 * PI : sw < -PI ? sw + 2 * PI : sw;
            arc_rec A{};
            A.c = {ux, uy, 0};
            A.n = {0, 0, sw > 0 ? 1.0 : -1.0};
            A.r = std::hypot(ax - ux, ay - uy);
            A.s = {(ax - ux) / A.r, (ay - uy) / A.r, 0};
            A.sweep = std::fabs(sw);
            ring.push_back(ent_new_arc(&A));
        }
        g_chains = {ring};
        g_out = out_name("lost");
        g_said.clear();
        fill_scaled(s);
        const std::string step = s == 1e-3 ? "0.006" : s == 1.0 ? "6" : "6000";
        std::memcpy(cont_dlg.side_rough, step.c_str(), step.size() + 1);
        std::strcpy(cut_params.dim4, "0");
        g_radius = 3.40 * s;
        cont_side_set(2);
        g_clicks = {{-1000, -1000}};
        g_lose = true;
        g_lose_at = -1;
        int rc = cont_pocket_cmd();
        g_lose = false;
        g_clicks.clear();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(g_said, std::vector<int>{2025});
        EXPECT_NE(file_text().find("INCOMPLETE"), std::string::npos);
        std::remove(g_out.c_str());
    }
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

namespace {

/* Every move of the file (rapids, feeds, plunges, ramps, compensation
** moves and arcs), sampled along its line in three dimensions. */
std::vector<pt3> every_move_samples(const mr_file &m, double step)
{
    std::vector<pt3> s;
    double x = 0, y = 0, z = 0;
    bool at = false;
    for (const mr_rec &r : m.recs) {
        bool line = (r.code == 0 || r.code == 1 || r.code == 11 || (r.code >= 40 && r.code <= 42)) && r.words == 6;
        bool arc = (r.code == 2 || r.code == 3 || r.code == 12 || r.code == 13) && r.words >= 10;
        if (line) {
            double nx = mr_f32(r.data, 0), ny = mr_f32(r.data, 4), nz = mr_f32(r.data, 8);
            if (at) {
                double L = std::hypot(nx - x, ny - y, nz - z);
                int k = std::max(1, (int)std::ceil(L / step));
                for (int i = 0; i <= k; i++)
                    s.push_back({x + (nx - x) * i / k, y + (ny - y) * i / k, z + (nz - z) * i / k});
            }
            x = nx, y = ny, z = nz;
            at = true;
        } else if (arc && at) {
            arc_samples(&s, r, &x, &y, &z, step);
        }
    }
    return s;
}

}  // namespace

/* A zig-zag ramp into an outside contour of the rectangle (angle 5 from
** the path normal, two tool radii long, a fifth of a radius a leg) runs
** where the pass may run, on either side and at every size: no move of
** the file below the top of the part brings the tool's edge into the
** rectangle. */
TEST(ContourCmd, AZigZagRampKeepsOutOfThePart)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        for (int side : {1, 2}) {
            SCOPED_TRACE("scale " + std::to_string(s) + " side " + std::to_string(side));
            std::vector<std::pair<double, double>> rect = scaled(RECT, s);
            g_chains = {poly(rect, true)};
            g_out = out_name("ramp");
            g_said.clear();
            fill_scaled(s);
            std::strcpy(cont_dlg.side_nfinish, "0");
            cont_op_mode_set(0);
            cont_ramp_bind();
            const cont_ramp_rec keep = *cont_ramp_bound();
            cont_ramp_rec &ramp = g_ramp;
            ramp = keep;
            g_ramp_typed = true;
            ramp.type = 1;
            ramp.sub_kind = 0;
            std::strcpy(ramp.angle, "5");
            std::strcpy(ramp.v1, "2");
            ramp.v1_kind = 1;
            std::strcpy(ramp.v2, ".2");
            ramp.v2_kind = 1;
            ramp.flag = 0;
            cont_side_set(side);
            g_clicks = {{(int)std::floor(-1000 * s), (int)(3000 * s)}};
            int rc = cont_contour_cmd();
            g_ramp_typed = false;
            *const_cast<cont_ramp_rec *>(cont_ramp_bound()) = keep;
            g_clicks.clear();
            EXPECT_EQ(rc, 0);
            mr_file m = mr_read(g_out);
            ASSERT_TRUE(m.ok);
            ASSERT_GT(mr_count(m, 11), 2) << "the ramp's legs";
            const double tol = 0.001 * s;
            size_t below = 0, gouges = 0;
            double worst = 1e300;
            for (const pt3 &p : every_move_samples(m, 0.01 * s)) {
                if (p.z > -tol)
                    continue;
                below++;
                double d = poly_in(p.x, p.y, rect) ? -poly_dist(p.x, p.y, rect) : poly_dist(p.x, p.y, rect);
                worst = std::min(worst, d);
                if (d < g_radius - tol)
                    gouges++;
            }
            EXPECT_GT(below, 100u);
            EXPECT_EQ(gouges, 0u) << "nearest tool centre " << worst / s << " (x size) off the part";
            std::remove(g_out.c_str());
        }
    }
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

namespace {

/* A pocket of the rectangle round the circle of radius 1 at (3, 3), both
** times s, cut with stock .02 s: every point of it beyond the stock and
** away from the rectangle's corners lies within the tool's radius of a
** cutting move (sampled on a grid of .05 s). */
void sweep_check(const mr_file &m, double s)
{
    std::vector<std::pair<double, double>> rect = scaled(RECT, s);
    int passes = 0, comp = 0;
    std::vector<pt3> cut = cut_samples(m, 0.01 * s, &passes, &comp);
    ASSERT_FALSE(cut.empty());
    /* the cut points by cells of the tool's radius */
    const double cell = g_radius;
    std::map<std::pair<long, long>, std::vector<size_t>> grid;
    for (size_t i = 0; i < cut.size(); i++)
        grid[{std::lround(std::floor(cut[i].x / cell)), std::lround(std::floor(cut[i].y / cell))}].push_back(i);
    const double stock = 0.02 * s, slack = 0.006 * s, corner = 2 * (g_radius + stock);
    size_t tried = 0, missed = 0;
    for (double y = 0.025 * s; y < 6 * s; y += 0.05 * s)
        for (double x = 0.025 * s; x < 10 * s; x += 0.05 * s) {
            double d = std::min(poly_dist(x, y, rect), std::hypot(x - 3 * s, y - 3 * s) - 1.0 * s);
            if (d < stock + slack)
                continue;
            bool near_corner = false;
            for (auto [cx, cy] : rect)
                near_corner = near_corner || std::hypot(x - cx, y - cy) < corner;
            if (near_corner)
                continue;
            tried++;
            long gx = std::lround(std::floor(x / cell)), gy = std::lround(std::floor(y / cell));
            double best = 1e300;
            for (long i = gx - 1; i <= gx + 1; i++)
                for (long j = gy - 1; j <= gy + 1; j++) {
                    auto it = grid.find({i, j});
                    if (it == grid.end())
                        continue;
                    for (size_t k : it->second)
                        best = std::min(best, std::hypot(cut[k].x - x, cut[k].y - y));
                }
            if (best > g_radius + slack)
                missed++;
        }
    EXPECT_GT(tried, 10000u);
    EXPECT_EQ(missed, 0u) << "of " << tried << " points the tool can reach";
}

}  // namespace

/* A finish step wider than the tool's diameter is refused like the rough
** step (the dialog comes back, the output file not asked again) and the
** step typed then is used: a pocket of the rectangle round a circle of
** radius 1, rough step .38, one finish pass, sweeps all that a round tool
** can reach: every point of the pocket beyond the stock and away from the
** rectangle's corners lies within the tool's radius of a cutting move. A
** contour's finish step is held to the same. At sizes 1e-3, 1 and 1e3. */
TEST(PocketCmd, AFinishStepWiderThanTheToolIsAskedAgain)
{
    struct row {
        int n;
        bool pocket;
        std::vector<double> typed;        /* finish steps, x size */
        std::vector<int> said;
    } rows[] = {
        {1, true, {1.5, 0.1}, {2026}},
        {2, true, {0.6, 0.5}, {2026}},
        {3, true, {0.1}, {}},
        {4, false, {1.5, 0.1}, {2026}},
    };
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(s) + " row " + std::to_string(r.n));
            std::vector<std::pair<double, double>> rect = scaled(RECT, s);
            g_chains = {poly(rect, true), circle(3 * s, 3 * s, 1.0 * s)};
            if (!r.pocket)
                g_chains = {poly(rect, true)};
            g_out = out_name("finish");
            g_said.clear();
            fill_scaled(s);
            put_num(cont_dlg.side_rough, sizeof cont_dlg.side_rough, 0.38 * s);
            std::strcpy(cont_dlg.side_nfinish, "1");
            put_num(cont_dlg.total_width, sizeof cont_dlg.total_width, 2.0 * s);
            g_finish_answers.clear();
            for (double t : r.typed) {
                char b[16];
                put_num(b, sizeof b, t * s);
                g_finish_answers.push_back(b);
            }
            cont_side_set(2);
            if (!r.pocket)
                g_clicks = {{(int)std::floor(-1000 * s), (int)(3000 * s)}};
            g_form_calls = g_file_asks = 0;
            EXPECT_EQ(r.pocket ? cont_pocket_cmd() : cont_contour_cmd(), 0);
            g_clicks.clear();
            EXPECT_EQ(g_said, r.said);
            EXPECT_EQ(g_form_calls, (int)r.typed.size());
            EXPECT_EQ(g_file_asks, 1);
            mr_file m = mr_read(g_out);
            ASSERT_TRUE(m.ok);
            std::remove(g_out.c_str());
            if (!r.pocket)
                continue;
            sweep_check(m, s);
        }
    }
    g_finish_answers.clear();
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

/* The machining tolerance is a bound on the cut's deviation, never a
** reason to drop a pass: at a tolerance of .0254 of a 10 x 6 plate (the
** millimetre default on a plate in millimetres) the pocket round the
** circle is whole and sweeps all a round tool can reach; a profile of .9
** (a circle, a square) contoured outside with a tool of radius .3 is cut,
** no move nearer the profile than the radius less the tolerance. At sizes
** 1e-3, 1 and 1e3, every length and the tolerance times the size. */
TEST(PocketCmd, ATolerantPathKeepsEveryPass)
{
    for (double s : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        g_chains = {poly(scaled(RECT, s), true), circle(3 * s, 3 * s, 1.0 * s)};
        g_out = out_name("tolerant");
        g_said.clear();
        fill_scaled(s);
        put_num(cut_params.tolerance, sizeof cut_params.tolerance, 0.0254 * s);
        put_num(cont_dlg.side_rough, sizeof cont_dlg.side_rough, 0.38 * s);
        cont_side_set(2);
        EXPECT_EQ(cont_pocket_cmd(), 0);
        EXPECT_EQ(g_said, std::vector<int>{});
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(file_text().find("INCOMPLETE"), std::string::npos);
        sweep_check(m, s);
        std::remove(g_out.c_str());

        const std::vector<std::pair<double, double>> square = scaled({{0, 0}, {0.9, 0}, {0.9, 0.9}, {0, 0.9}}, s);
        for (int shape : {0, 1}) {
            SCOPED_TRACE(shape ? "square" : "circle");
            g_chains = {shape ? poly(square, true) : circle(0.45 * s, 0.45 * s, 0.45 * s)};
            g_out = out_name("small");
            g_said.clear();
            fill_scaled(s);
            put_num(cut_params.tolerance, sizeof cut_params.tolerance, 0.0254 * s);
            std::strcpy(cont_dlg.side_nfinish, "0");
            g_radius = 0.3 * s;
            cont_side_set(2);
            g_clicks = {{(int)std::floor(-1000 * s), (int)std::floor(-1000 * s)}};
            EXPECT_EQ(cont_contour_cmd(), 0);
            g_clicks.clear();
            EXPECT_EQ(g_said, std::vector<int>{});
            mr_file c = mr_read(g_out);
            ASSERT_TRUE(c.ok);
            EXPECT_GE(mr_count(c, 220), 1);
            int passes = 0, comp = 0;
            std::vector<pt3> pts = cut_samples(c, 0.001 * s, &passes, &comp);
            ASSERT_FALSE(pts.empty());
            double worst = 1e300;
            for (const pt3 &p : pts) {
                double d = shape ? (poly_in(p.x, p.y, square) ? -1.0 : poly_dist(p.x, p.y, square))
                                 : std::hypot(p.x - 0.45 * s, p.y - 0.45 * s) - 0.45 * s;
                worst = std::min(worst, d);
            }
            EXPECT_GE(worst, g_radius - 0.0254 * s - 1e-6 * s);
            std::remove(g_out.c_str());
        }
    }
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}

/* A zig-zag ramp into a pocket round a circle (angle 5 from the path
** normal, two tool radii long, a fifth of a radius a leg) runs where the
** passes may run: no move of the file below the top brings the tool's edge
** into a wall or the island, with the tool on either side of the paths.
** At sizes 1e-3, 1 and 1e3. */
TEST(PocketCmd, AZigZagRampKeepsInsideThePocket)
{
    for (double s : {1e-3, 1.0, 1e3})
    for (int side : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s) + " side " + std::to_string(side));
        std::vector<std::pair<double, double>> rect = scaled(RECT, s);
        g_chains = {poly(rect, true), circle(3 * s, 3 * s, 1.0 * s)};
        g_out = out_name("pramp");
        g_said.clear();
        fill_scaled(s);
        cont_op_mode_set(1);
        cont_ramp_bind();
        const cont_ramp_rec keep = *cont_ramp_bound();
        g_ramp = keep;
        g_ramp.type = 1;
        g_ramp.sub_kind = 0;
        std::strcpy(g_ramp.angle, "5");
        std::strcpy(g_ramp.v1, "2");
        g_ramp.v1_kind = 1;
        std::strcpy(g_ramp.v2, ".2");
        g_ramp.v2_kind = 1;
        g_ramp.flag = 0;
        g_ramp_typed = true;
        cont_side_set(side);
        int rc = cont_pocket_cmd();
        g_ramp_typed = false;
        *const_cast<cont_ramp_rec *>(cont_ramp_bound()) = keep;
        EXPECT_EQ(rc, 0);
        mr_file m = mr_read(g_out);
        ASSERT_TRUE(m.ok);
        const double tol = 0.001 * s;
        size_t below = 0, gouges = 0;
        for (const pt3 &p : every_move_samples(m, 0.01 * s)) {
            if (p.z > -tol)
                continue;
            below++;
            double d = poly_in(p.x, p.y, rect) ? poly_dist(p.x, p.y, rect) : -poly_dist(p.x, p.y, rect);
            d = std::min(d, std::hypot(p.x - 3 * s, p.y - 3 * s) - 1.0 * s);
            if (d < g_radius - tol)
                gouges++;
        }
        EXPECT_GT(below, 100u);
        EXPECT_EQ(gouges, 0u);
        std::remove(g_out.c_str());
    }
    g_radius = 0.25;
    cut_params.tolerance[0] = '\0';
}
