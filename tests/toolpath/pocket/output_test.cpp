/*
** output_test.cpp -- how the passes of a level are written, read back by the
** tests' own record reader: the first pass waits for the lowest level when
** finishing at the bottom, regions come by chain or nearest first with a
** full leave between them, level by level or region by region, 10,001
** nested passes are written whole, a child no link reaches comes last and
** a way in at a loop's start before the loop, and every pass of a contour
** gets the lead moves, approach and departure and compensation codes that
** are set.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

#include "pocket_read.h"

namespace {

constexpr double R = 0.5, STOCK = 0.05, TOL = 0.001, CLEAR = 1.0;

std::vector<wall_seg> rect_walls(double x0, double y0, double x1, double y1)
{
    return {{false, x0, y0, x1, y0, 0, 0, 0}, {false, x1, y0, x1, y1, 0, 0, 0},
            {false, x1, y1, x0, y1, 0, 0, 0}, {false, x0, y1, x0, y0, 0, 0, 0}};
}

cont_pass_loop owned(cont_pass_loop L, int owner)
{
    L.owner = owner;
    return L;
}

/* The cutting moves at depth: both ends at one level and not an approach,
** link or leave. */
bool cutting(const move &mv)
{
    return mv.code != 0 && !mv.link && std::fabs(mv.z - mv.z0) < 1e-6 && mv.z < CLEAR - 1e-4;
}

/* The level a depth belongs to, counting from the first. */
int level_of(double z, double first, double step) { return (int)std::lround((first - z) / step); }

/* Whether the tool goes up to the clearance between moves a and b. */
bool cleared_between(const motion &m, size_t a, size_t b)
{
    for (size_t i = a + 1; i < b; i++)
        if (m.moves[i].z >= CLEAR - 1e-4)
            return true;
    return false;
}

/* Samples of the cutting moves at each pass's distance from the walls, by
** level (level -> pass -> samples), the moves read back at size 1 from the
** size k they were written at. */
std::map<int, std::map<int, int>> pass_samples(const motion &m, const std::vector<wall_seg> &w, int n_finish, double k)
{
    std::map<int, std::map<int, int>> at;
    for (move mv : m.moves) {
        mv.x0 /= k, mv.y0 /= k, mv.z0 /= k, mv.x /= k, mv.y /= k, mv.z /= k;
        mv.cx /= k, mv.cy /= k, mv.r /= k;
        if (!cutting(mv))
            continue;
        motion one;
        one.moves = {mv};
        for (auto [x, y] : samples(one, mv.z, 0.01)) {
            double d = wall_dist(x, y, w);
            for (int p = 0; p <= n_finish; p++)
                if (std::fabs(d - (R + STOCK + 0.1 * p)) < 2e-4)
                    at[level_of(mv.z, -0.2, 0.2)][p]++;
        }
    }
    return at;
}

}  // namespace

/* With two finish passes over three depth levels, finishing at the bottom
** writes the first pass (at the stock off the walls) only at the lowest
** level and the other passes at every level; it is off without finish
** passes, with one level, with a total depth under a tenth of the tolerance
** (one level whatever the depth passes say) and when each level is written
** by itself. */
TEST(PocketOutput, FinishAtTheBottom)
{
    struct row {
        int n;
        const char *what;
        int at_bottom, by_region, n_finish, levels;
        double total;
        int per_level;
        std::set<int> first_pass_at;     /* levels that have the first pass */
        int levels_seen;
    } rows[] = {
        {1, "off", 0, 0, 2, 3, 0.6, 0, {0, 1, 2}, 3},
        {2, "on", 1, 0, 2, 3, 0.6, 0, {2}, 3},
        {3, "on, region by region", 1, 1, 2, 3, 0.6, 0, {2}, 3},
        {4, "on, no finish passes", 1, 0, 0, 3, 0.6, 0, {0, 1, 2}, 3},
        {5, "on, one level", 1, 0, 2, 1, 0.2, 0, {0}, 1},
        {6, "on, total depth under a tenth of the tolerance", 1, 0, 2, 3, 0.00005, 0, {0}, 1},
        {7, "on, each level by itself", 1, 0, 2, 3, 0.6, 1, {0, 1, 2}, 3},
    };
    const std::vector<wall_seg> w = rect_walls(0, 0, 8, 5);
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.n) + " " + r.what);
        std::vector<cont_pass_loop> walls = {rect(0, 0, 8, 5, false)}, loops;
        cont_step_block side{r.n_finish, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX};
        ASSERT_GT(cont_offset_level(&walls, &side, 1, &loops), 0);
        set_mode({"", r.by_region, r.at_bottom, 0});
        std::string path = out_path(("bottom" + std::to_string(r.n)).c_str());
        if (!r.per_level) {
            cont_step_block depth{0, r.levels, 0, r.total, 0, 0.2, DBL_MAX};
            auto [out, close] = write_levels(loops, side, 1, path, depth, -0.2);
            EXPECT_EQ(out, 0);
            EXPECT_EQ(close, 0);
        } else {
            /* as the command does with a taper or a height mode: one call a level */
            ASSERT_EQ(mfile_create(path.c_str(), "wb"), 1);
            tp_stream *s = tp_open_default(2, nullptr);
            tp_set_move_kinds(s, 0, 1, 1, 1);
            tp_set_link_distance(s, DBL_MAX);
            cont_step_block one{0, 1, 0, 0, 0, 0, DBL_MAX};
            for (int lv = 0; lv < r.levels; lv++) {
                cont_ctx ctx{};
                ctx.first_depth = -0.2 * (lv + 1);
                EXPECT_EQ(cont_output_passes(s, loops, &ctx, &side, &one, 1, 1), 0);
            }
            tp_close(s);
            EXPECT_EQ(mfile_close(), 0);
        }
        set_mode(MODES[0]);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::map<int, std::map<int, int>> at = pass_samples(m, w, r.n_finish, 1.0);
        EXPECT_EQ((int)at.size(), r.levels_seen);
        for (auto &[lv, passes] : at) {
            SCOPED_TRACE("level " + std::to_string(lv));
            /* a whole loop round the walls: some 2000 samples at 0.01 */
            EXPECT_EQ(passes[0] > 1000, r.first_pass_at.count(lv) == 1) << passes[0];
            for (int k = 1; k <= r.n_finish; k++)
                EXPECT_GT(passes[k], 1000) << "finish pass " << k;
        }
    }
}

/* The depth levels follow the part's size: the same pocket, tool, stock,
** steps, tolerance and a total depth of 0.05 over three levels, all at
** sizes 1e-3, 1 and 1e3, gets every pass at each of the three levels,
** read back at size 1. */
TEST(PocketOutput, DepthLevelsAtEverySize)
{
    const std::vector<wall_seg> w = rect_walls(0, 0, 8, 5);
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE("size " + std::to_string(k));
        std::vector<cont_pass_loop> walls = {rect(0, 0, 8 * k, 5 * k, false)}, loops;
        cont_step_block side{2, 10001, (R + STOCK) * k, 0, 0.1 * k, 0.4 * k, DBL_MAX};
        const double r_was = tool_cur.radius;
        tool_cur.radius = R * k;
        int made = cont_offset_level(&walls, &side, 1, &loops);
        tool_cur.radius = r_was;
        ASSERT_GT(made, 0);
        std::string path = out_path("sizes");
        cont_step_block depth{0, 3, 0, 0.05 * k, 0, 0.2 * k, DBL_MAX};
        auto [out, close] = write_levels(loops, side, 1, path, depth, -0.2 * k, false, TOL * k, k);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::map<int, std::map<int, int>> at = pass_samples(m, w, side.n_finish, k);
        EXPECT_EQ((int)at.size(), 3);
        for (auto &[lv, passes] : at)
            for (int p = 0; p <= side.n_finish; p++)
                EXPECT_GT(passes[p], 1000) << "level " << lv << ", pass " << p;
    }
}

/* Three pockets, listed as C, A, B with chains 2, 0, 1 (A at the left, C
** near it, B far off): by chain they come A, B, C; nearest first they start
** at B, the farthest from the middle, and go on to C, the nearest to where B
** ends, then A. A full leave comes between regions. */
TEST(PocketOutput, RegionOrder)
{
    struct row {
        int nearest;
        std::string order;
    } rows[] = {{0, "ABC"}, {1, "BCA"}};
    auto region_at = [](double x) { return x < 5 ? 'A' : x < 20 ? 'C' : 'B'; };
    for (const row &r : rows) {
        SCOPED_TRACE("nearest " + std::to_string(r.nearest));
        std::vector<cont_pass_loop> walls = {owned(rect(6, 0, 10, 4, false), 2), owned(rect(0, 0, 4, 4, false), 0),
                                             owned(rect(30, 0, 34, 4, false), 1)},
                                    loops;
        cont_step_block side{0, 10001, R + STOCK, 0, 0, 0.4, DBL_MAX};
        ASSERT_GT(cont_offset_level(&walls, &side, 1, &loops), 0);
        set_mode({"", 0, 0, r.nearest});
        std::string path = out_path("order");
        cont_step_block depth{0, 1, 0, 0.2, 0, 0.2, DBL_MAX};
        auto [out, close] = write_levels(loops, side, 1, path, depth, -0.2);
        set_mode(MODES[0]);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::string seen;
        size_t last = 0;
        vec3 end{};
        double nearest_other = 1e300;
        char nearest_name = 0;
        for (size_t i = 0; i < m.moves.size(); i++) {
            const move &mv = m.moves[i];
            if (!cutting(mv))
                continue;
            char g = region_at(mv.x);
            if (seen.empty() || seen.back() != g) {
                if (!seen.empty()) {
                    EXPECT_TRUE(cleared_between(m, last, i)) << "no full leave from " << seen.back() << " to " << g;
                }
                if (seen.size() == 1)
                    end = {m.moves[last].x, m.moves[last].y, 0};
                seen += g;
            }
            last = i;
        }
        EXPECT_EQ(seen, r.order);
        if (r.nearest && seen.size() == 3) {
            /* the second region is the one nearest to where the first ends */
            for (const move &mv : m.moves)
                if (cutting(mv) && region_at(mv.x) != seen[0]) {
                    double d = std::hypot(mv.x - end.x, mv.y - end.y);
                    if (d < nearest_other)
                        nearest_other = d, nearest_name = region_at(mv.x);
                }
            EXPECT_EQ(nearest_name, seen[1]);
        }
    }
}

/* Two regions, the first around a round island, at three levels: level by
** level writes both regions at a level before the next level; region by
** region writes every level of the first region (its island's loops with
** it) before the second. Every change of region or level leaves to the
** clearance. */
TEST(PocketOutput, LevelByLevelOrRegionByRegion)
{
    struct row {
        int by_region;
        std::vector<std::pair<char, int>> order;
    } rows[] = {{0, {{'A', 0}, {'B', 0}, {'A', 1}, {'B', 1}, {'A', 2}, {'B', 2}}},
                {1, {{'A', 0}, {'A', 1}, {'A', 2}, {'B', 0}, {'B', 1}, {'B', 2}}}};
    for (const row &r : rows) {
        SCOPED_TRACE("region by region " + std::to_string(r.by_region));
        cont_pass_loop isl{};
        isl.closed = 1;
        isl.island = 1;
        isl.pass = -1;
        circle(&isl, 4, 3, 1);
        std::vector<cont_pass_loop> walls = {owned(rect(0, 0, 8, 6, false), 0), owned(isl, 1),
                                             owned(rect(12, 0, 16, 4, false), 2)},
                                    loops;
        cont_step_block side{1, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX};
        ASSERT_GT(cont_offset_level(&walls, &side, 1, &loops), 0);
        set_mode({"", r.by_region, 0, 0});
        std::string path = out_path("levels");
        cont_step_block depth{0, 3, 0, 0.6, 0, 0.2, DBL_MAX};
        auto [out, close] = write_levels(loops, side, 1, path, depth, -0.2);
        set_mode(MODES[0]);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::vector<std::pair<char, int>> seen;
        size_t last = 0;
        bool island_loops = false;
        for (size_t i = 0; i < m.moves.size(); i++) {
            const move &mv = m.moves[i];
            if (!cutting(mv))
                continue;
            std::pair<char, int> g{mv.x < 10 ? 'A' : 'B', level_of(mv.z, -0.2, 0.2)};
            island_loops |= g.first == 'A' && std::fabs(std::hypot(mv.x - 4, mv.y - 3) - (1 + R + STOCK)) < TOL;
            if (seen.empty() || seen.back() != g) {
                if (!seen.empty()) {
                    EXPECT_TRUE(cleared_between(m, last, i)) << "no full leave before " << g.first << g.second;
                }
                seen.push_back(g);
            }
            last = i;
        }
        EXPECT_EQ(seen, r.order);
        EXPECT_TRUE(island_loops) << "the island's first pass is written with its region";
    }
}

namespace {

/* The plate of a user's drawing: a 60 by 30 pocket with a round island of
** radius 6 in its middle, the island one whole circle as a drawing gives it. */
cont_pass_loop whole_circle(double cx, double cy, double r)
{
    cont_pass_loop L{};
    L.closed = 1;
    L.island = 1;
    L.pass = -1;
    cont_elem e{};
    e.arc = 1;
    e.a.c = {cx, cy, 0};
    e.a.n = {0, 0, 1};
    e.a.s = {1, 0, 0};
    e.a.sweep = 2 * PI;
    e.a.r = r;
    e.p = e.q = {cx + r, cy, 0};
    L.e.push_back(e);
    return L;
}

}  // namespace

/* Loops one side step apart are joined by links that stay down, and only
** those: a pass is entered from where the one before ended, at depth, when
** its start lies no farther from there than the two ends' distances from
** the walls differ (plus the pass tolerances), and through the clearance
** when it lies farther, both measured here by the test's own walls; after
** a lead-out, which ends off the loop, always through the clearance. A
** rectangle is one loop tree and a round island starts a second, so the
** clearance is visited once a tree. The plate climbs three times, whether
** its island is drawn as one whole circle or as two half circles: for its
** walls, its island and the second of the two lobes that are left once
** the island's rings meet the walls' loops. */
TEST(PocketOutput, ConcentricLoopsAreLinkedDownExactlyWhereTheBoundAllows)
{
    struct row {
        int n;
        const char *what;
        std::vector<cont_pass_loop> walls;
        std::vector<wall_seg> segs;
        cont_step_block side;
        int least, most;          /* passes entered from the clearance; -1 every one */
        int exit;                 /* the exit lead type */
    };
    cont_pass_loop isl{}, halves{};
    isl.closed = halves.closed = 1;
    isl.island = halves.island = 1;
    isl.pass = halves.pass = -1;
    circle(&isl, 4, 3, 1);
    circle(&halves, 50, 30, 6);
    const std::vector<wall_seg> box = rect_walls(0, 0, 10, 6), plate = rect_walls(20, 15, 80, 45);
    std::vector<wall_seg> box_isl = box, plate_isl = plate;
    box_isl.push_back({true, 0, 0, 0, 0, 4, 3, 1});
    plate_isl.push_back({true, 0, 0, 0, 0, 50, 30, 6});
    const cont_step_block plate_side{1, 10001, -0.25, 0, -0.013, -0.38, DBL_MAX};
    row rows[] = {
        {1, "rectangle", {rect(0, 0, 10, 6, false)}, box, {1, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX}, 1, 1, 0},
        {2, "rectangle, right side", {rect(0, 0, 10, 6, false)}, box, {2, 10001, -(R + STOCK), 0, -0.1, -0.3, DBL_MAX},
         1, 1, 0},
        {3, "rectangle with a round island", {rect(0, 0, 10, 6, false), isl}, box_isl,
         {1, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX}, 2, 2, 0},
        {4, "the plate, its island one whole circle", {rect(20, 15, 80, 45, false), whole_circle(50, 30, 6)},
         plate_isl, plate_side, 3, 3, 0},
        {5, "the plate, its island two half circles", {rect(20, 15, 80, 45, false), halves}, plate_isl, plate_side,
         3, 3, 0},
        /* a lead-out ends off the loop, where the bound says nothing */
        {6, "rectangle, a lead-out line on every loop", {rect(0, 0, 10, 6, false)}, box,
         {1, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX}, -1, -1, 3},
    };
    for (row &c : rows) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        std::vector<cont_pass_loop> loops;
        ASSERT_GT(cont_offset_level(&c.walls, &c.side, 1, &loops), 0);
        std::string path = out_path(("linked" + std::to_string(c.n)).c_str());
        cont_step_block depth{0, 1, 0, 0.2, 0, 0.2, DBL_MAX};
        cont_exit_type = (int8_t)c.exit;
        cont_exit = {".3", 0, "45", 0, ".2", 0};
        cont_exit_feed_set(1);
        auto [out, close] = write_levels(loops, c.side, 1, path, depth, -0.2);
        cont_exit_type = 0;
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::vector<pass_span> ps = passes_of(m);
        ASSERT_GE(ps.size(), 5u);
        int cleared = 1;
        for (size_t i = 1; i < ps.size(); i++) {
            const pass_span &p = ps[i], &q = ps[i - 1];
            double d0 = wall_dist(q.x1, q.y1, c.segs), d1 = wall_dist(p.x0, p.y0, c.segs);
            double gap = std::hypot(p.x0 - q.x1, p.y0 - q.y1), bound = std::fabs(d1 - d0);
            SCOPED_TRACE("pass " + std::to_string(i) + " at " + std::to_string(p.x0) + "," + std::to_string(p.y0) +
                         " from " + std::to_string(q.x1) + "," + std::to_string(q.y1));
            cleared += p.cleared;
            if (!p.cleared) {
                EXPECT_LE(p.link, bound + 3 * TOL);
            }
            if (gap <= bound + 5e-5 && !c.exit) {
                EXPECT_FALSE(p.cleared) << "a climb where a link may stay down";
            }
        }
        EXPECT_GE(cleared, c.least < 0 ? (int)ps.size() : c.least);
        EXPECT_LE(cleared, c.most < 0 ? (int)ps.size() : c.most);
        /* no gouge */
        double worst = 1e300, first = std::fabs(c.side.stock);
        for (auto [x, y] : samples(m, -0.2, TOL / 4))
            worst = std::min(worst, wall_dist(x, y, c.segs));
        EXPECT_GE(worst, first - TOL);
    }
}

/* A loop is parted for a way into a child only where the link may stay
** down: with the stream's link distance under the side step every loop is
** one pass, and with none each way in adds one; the cut is as long as the
** loops either way. */
TEST(PocketOutput, LoopsArePartedOnlyForLinksThatStayDown)
{
    cont_pass_loop isl{};
    isl.closed = 1;
    isl.island = 1;
    isl.pass = -1;
    circle(&isl, 4, 3, 1);
    std::vector<cont_pass_loop> walls = {rect(0, 0, 10, 6, false), isl}, loops;
    cont_step_block side{1, 10001, R + STOCK, 0, 0.1, 0.4, DBL_MAX};
    ASSERT_GT(cont_offset_level(&walls, &side, 1, &loops), 0);
    double len = 0;
    for (const cont_pass_loop &L : loops)
        len += loop_length(L);
    struct row {
        double link;
        bool parted;
    } rows[] = {{0.05, false}, {DBL_MAX, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.link);
        std::string path = out_path("parted");
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%s", "1");
        ASSERT_EQ(mfile_create(path.c_str(), "wb"), 1);
        tp_stream *s = tp_open_default(2, nullptr);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        tp_set_link_distance(s, r.link);
        cont_ctx ctx{};
        ctx.first_depth = -0.2;
        ctx.tool.radius = R;
        cont_step_block depth{0, 1, 0, 0.2, 0, 0.2, DBL_MAX};
        EXPECT_EQ(cont_output_passes(s, loops, &ctx, &side, &depth, 0, 1), 0);
        tp_close(s);
        EXPECT_EQ(mfile_close(), 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        long passes = std::count(m.codes.begin(), m.codes.end(), 220);
        if (r.parted) {
            EXPECT_GT(passes, (long)loops.size());
        } else {
            EXPECT_EQ(passes, (long)loops.size());
        }
        EXPECT_NEAR(cut_length(m, -0.2), len, 1e-3 * len);
    }
}

/* 10,001 nested passes (a round pocket cleared in steps of 0.001) are
** written whole, innermost first, every pass linked to the next without a
** climb to the clearance. */
TEST(PocketOutput, TenThousandNestedPassesAreWrittenWhole)
{
    const int n = 10001;
    std::vector<cont_pass_loop> loops(n);
    for (int k = 0; k < n; k++) {
        cont_pass_loop &L = loops[(size_t)k];
        L.pass = k;
        L.closed = 1;
        L.offset = R + STOCK + 0.001 * k;
        circle(&L, 0, 0, 11 - 0.001 * k);
    }
    cont_tol_reset();
    cont_tol_put(0, TOL);
    cont_step_block side{0, 10001, R + STOCK, 0, 0, 0.001, DBL_MAX};
    cont_step_block depth{0, 1, 0, 0.2, 0, 0.2, DBL_MAX};
    std::string path = out_path("deep");
    auto [out, close] = write_levels(loops, side, 1, path, depth, -0.2);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(close, 0);
    motion m = read_motion(written(path));
    std::remove(written(path).c_str());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(std::count(m.codes.begin(), m.codes.end(), 220), n);
    EXPECT_TRUE(m.last_text.empty());
    int climbs = 0;
    double first_r = -1, last_r = -1;
    for (size_t i = 0; i < m.moves.size(); i++) {
        const move &mv = m.moves[i];
        climbs += mv.z >= CLEAR - 1e-4 && (i == 0 || m.moves[i - 1].z < CLEAR - 1e-4);
        if (cutting(mv)) {
            if (first_r < 0)
                first_r = std::hypot(mv.x, mv.y);
            last_r = std::hypot(mv.x, mv.y);
        }
    }
    EXPECT_NEAR(first_r, 1.0, 1e-4);
    EXPECT_NEAR(last_r, 11.0, 1e-4);
    EXPECT_LE(climbs, 2) << "the approach and the final leave only";
}

/* A contour outside a rectangle with two finish passes: every pass, or only
** the first offset (lead type 1), gets its lead-in and lead-out, the arcs
** joining the loop tangentially from the tool side; approach mode 2 on a
** 2-axis machine moves in along the normal with compensation 42 (right) or
** 41 (left) and out with 40; with the settings' compensation switch the
** stream puts the codes at the clearance instead. No sampled move at depth
** comes nearer to the rectangle than radius + stock. */
TEST(ContourOutput, LeadsApproachAndCompensation)
{
    const double r = 0.25, stock = 0.02;
    enum { NONE, FIRST, EVERY };
    struct row {
        int n;
        int side;
        int in_type, out_type;
        int mode, comp_setting;
        int leads_in, leads_out;
        int code_in, code_out;           /* compensation at depth */
    } rows[] = {
        {1, 1, 4, 4, 2, 0, EVERY, EVERY, 42, 40},
        {2, 2, 4, 4, 2, 0, EVERY, EVERY, 41, 40},
        {3, 1, 1, 0, 0, 0, FIRST, NONE, 0, 0},
        {4, 1, 3, 3, 1, 0, EVERY, EVERY, 0, 0},
        {5, 1, 2, 2, 0, 0, FIRST, FIRST, 0, 0},
        {6, 1, 4, 4, 2, 1, EVERY, EVERY, 0, 0},
    };
    const std::vector<wall_seg> w = rect_walls(0, 0, 4, 3);
    for (const row &c : rows) {
        SCOPED_TRACE("row " + std::to_string(c.n));
        nc_cut_menu_set(2);
        cont_side_set(c.side);
        cont_dlg.approach_mode = (int8_t)c.mode;
        std::snprintf(cont_dlg.approach_dist, sizeof cont_dlg.approach_dist, "%s", ".1");
        cont_settings.choice[CONT_C_COMP] = (uint8_t)c.comp_setting;
        cont_entry_type = (int8_t)c.in_type;
        cont_exit_type = (int8_t)c.out_type;
        cont_entry = {".3", 0, "45", 0, ".2", 0};
        cont_exit = {".3", 0, "45", 0, ".2", 0};
        if (c.in_type == 2 || c.in_type == 4)
            std::snprintf(cont_entry.angle, sizeof cont_entry.angle, "90");
        if (c.out_type == 2 || c.out_type == 4)
            std::snprintf(cont_exit.angle, sizeof cont_exit.angle, "90");
        cont_entry_feed_set(1);
        cont_exit_feed_set(1);
        /* the tool outside: a right side goes round counter-clockwise */
        std::vector<cont_pass_loop> walls = {rect(0, 0, 4, 3, c.side == 2)}, loops;
        double sign = c.side == 1 ? -1 : 1;
        cont_step_block side{2, 2, sign * (r + stock), 0, sign * 0.1, sign * 0.3, DBL_MAX};
        ASSERT_EQ(cont_offset_level(&walls, &side, 0, &loops), 4);
        cont_step_block depth{0, 1, 0, 0.5, 0, 0.5, DBL_MAX};
        std::string path = out_path(("leads" + std::to_string(c.n)).c_str());
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%s", "1");
        ASSERT_EQ(mfile_create(path.c_str(), "wb"), 1);
        cont_ctx ctx{};
        ctx.first_depth = -0.5;
        ctx.tool.radius = r;
        tp_stream *s = tp_open_default(2, nullptr);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        tp_set_link_distance(s, DBL_MAX);
        if (c.comp_setting)
            s->comp_code = c.side == 1 ? 42 : 41;
        EXPECT_EQ(cont_output_passes(s, loops, &ctx, &side, &depth, 0, 0), 0);
        tp_close(s);
        EXPECT_EQ(mfile_close(), 0);
        cont_entry_type = cont_exit_type = 0;
        cont_dlg.approach_mode = 0;
        cont_settings.choice[CONT_C_COMP] = 0;
        cont_side_set(2);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);

        /* no gouge, leads and approaches included */
        double worst = 1e300;
        for (auto [x, y] : samples(m, -0.5, TOL / 4)) {
            worst = std::min(worst, wall_dist(x, y, w));
            ASSERT_FALSE(x > 0 && x < 4 && y > 0 && y < 3) << x << "," << y;
        }
        EXPECT_GE(worst, r + stock - TOL);

        /* each pass: its moves at depth after the end of its approach */
        int passes = (int)std::count(m.codes.begin(), m.codes.end(), 220);
        EXPECT_EQ(passes, 4);
        int with_in = 0, with_out = 0, first_in = 0, first_out = 0;
        for (int p = 0; p < passes; p++) {
            std::vector<move> body;
            const move *plunge = nullptr;
            for (const move &mv : m.moves)
                if (mv.pass == p && !mv.link)
                    body.push_back(mv);
                else if (mv.pass == p)
                    plunge = &mv;
            ASSERT_GE(body.size(), 4u);
            ASSERT_NE(plunge, nullptr);
            /* the pass's own distance: the walls' nearest sample of its body */
            double d = 1e300;
            for (const move &mv : body)
                if (mv.code != 0 && (mv.code < 40 || mv.code > 42))
                    d = std::min(d, wall_dist(mv.x, mv.y, w));
            size_t i = 0, j = body.size() - 1;
            if (c.code_in) {
                EXPECT_EQ(body[0].code, c.code_in);
                EXPECT_NEAR(std::hypot(body[0].x - plunge->x, body[0].y - plunge->y), 0.1, 1e-5)
                    << "the approach distance along the normal";
                i = 1;
            }
            if (c.code_out) {
                EXPECT_EQ(body[j].code, c.code_out);
                j--;
            }
            bool is_first = std::fabs(d - (r + stock)) < TOL;
            /* a lead starts (ends) off the loop's distance */
            vec3 start{body[i].x0, body[i].y0, 0};
            bool lead_in = std::fabs(wall_dist(start.x, start.y, w) - d) > 0.01;
            bool lead_out = std::fabs(wall_dist(body[j].x, body[j].y, w) - d) > 0.01;
            with_in += lead_in, with_out += lead_out;
            first_in += lead_in && is_first, first_out += lead_out && is_first;
            if (lead_in && (body[i].code == 2 || body[i].code == 3)) {
                /* the lead arc ends where the loop starts, along it */
                const move &a = body[i], &b = body[i + 1];
                double tx = -(a.y - a.cy), ty = a.x - a.cx;
                double bx = b.x - a.x, by = b.y - a.y;
                if (b.code == 2 || b.code == 3)
                    bx = -(a.y - b.cy), by = a.x - b.cx;
                EXPECT_LT(std::fabs(tx * by - ty * bx) / std::hypot(tx, ty) / std::hypot(bx, by), 1e-3)
                    << "the lead-in arc meets the loop at an angle";
            }
        }
        auto want = [&](int k) { return k == EVERY ? passes : k == FIRST ? 1 : 0; };
        EXPECT_EQ(with_in, want(c.leads_in));
        EXPECT_EQ(with_out, want(c.leads_out));
        if (c.leads_in == FIRST) {
            EXPECT_EQ(first_in, 1);
        }
        if (c.leads_out == FIRST) {
            EXPECT_EQ(first_out, 1);
        }
        /* compensation at the clearance only when the stream puts it */
        for (const move &mv : m.moves) {
            if (mv.code >= 40 && mv.code <= 42 && c.comp_setting) {
                EXPECT_GE(mv.z, CLEAR - 1e-4) << mv.code;
            }
        }
        if (c.comp_setting) {
            EXPECT_GT(std::count(m.codes.begin(), m.codes.end(), c.side == 1 ? 42 : 41), 0);
        }
        if (!c.code_in && !c.comp_setting) {
            EXPECT_EQ(std::count_if(m.codes.begin(), m.codes.end(), [](int k) { return k >= 40 && k <= 42; }), 0);
        }
    }
}

/* A zig-zag ramp entry on a contour outside a rectangle, at 90 degrees from
** the side normal (along the path), 0.5 long in steps of 0.1: the first
** pass comes down from the feed plane in legs that run 0.5 along the loop's
** start direction and back, each lower than the one before, and every leg
** keeps radius + stock off the rectangle. */
TEST(ContourOutput, RampEntry)
{
    const double r = 0.25, stock = 0.02;
    cont_op_mode_set(0);
    cont_ramp_bind();
    cont_ramp_rec &ramp = const_cast<cont_ramp_rec &>(*cont_ramp_bound());
    const cont_ramp_rec keep = ramp;
    ramp = {".5", 0, ".1", 0, "90", 0, "", 0, 1, 0, 0};
    cont_side_set(1);
    std::snprintf(cont_dlg.feed_height, sizeof cont_dlg.feed_height, "%s", ".2");
    std::vector<cont_pass_loop> walls = {rect(0, 0, 4, 3, false)}, loops;
    cont_step_block side{0, 1, -(r + stock), 0, 0, 0, DBL_MAX};
    ASSERT_EQ(cont_offset_level(&walls, &side, 0, &loops), 1);
    cont_step_block depth{0, 1, 0, 0.5, 0, 0.5, DBL_MAX};
    std::string path = out_path("ramp");
    auto [out, close] = write_levels(loops, side, 0, path, depth, -0.5);
    ramp = keep;
    cont_side_set(2);
    cont_dlg.feed_height[0] = '\0';
    EXPECT_EQ(out, 0);
    EXPECT_EQ(close, 0);
    motion m = read_motion(written(path));
    std::remove(written(path).c_str());
    ASSERT_TRUE(m.ok);
    /* the descent before the first pass's approach ends */
    std::vector<move> down;
    for (const move &mv : m.moves)
        if (mv.pass == 0 && mv.link && mv.code != 0 && mv.z < mv.z0 - 1e-6)
            down.push_back(mv);
    ASSERT_GE(down.size(), 4u) << "legs of the zig-zag";
    const move &first_cut = *std::find_if(m.moves.begin(), m.moves.end(), [](const move &mv) { return !mv.link; });
    double tx = first_cut.x - first_cut.x0, ty = first_cut.y - first_cut.y0, tl = std::hypot(tx, ty);
    ASSERT_GT(tl, 0);
    for (size_t i = 0; i < down.size(); i++) {
        const move &mv = down[i];
        double along = ((mv.x - mv.x0) * tx + (mv.y - mv.y0) * ty) / tl;
        EXPECT_NEAR(std::fabs(along), 0.5, 1e-4) << "leg " << i;
        EXPECT_NEAR(std::hypot(mv.x - mv.x0, mv.y - mv.y0), 0.5, 1e-4) << "leg " << i << " runs along the path";
        EXPECT_LE(mv.z0 - mv.z, 0.1 + 1e-4) << "leg " << i;
        if (i > 0) {
            EXPECT_LT(mv.z, down[i - 1].z);
        }
    }
    EXPECT_NEAR(down.back().z, -0.5, 1e-4);
    double worst = 1e300;
    for (const move &mv : down)
        worst = std::min(worst, wall_dist(mv.x, mv.y, rect_walls(0, 0, 4, 3)));
    EXPECT_GE(worst, r + stock - TOL);
}

namespace {

/* A loop of the writer's own: pass, summed offset and lines through points. */
cont_pass_loop loop_of(int pass, double offset, const std::vector<std::pair<double, double>> &p)
{
    cont_pass_loop L{};
    L.closed = 1;
    L.pass = pass;
    L.offset = offset;
    for (size_t i = 0; i < p.size(); i++)
        L.e.push_back(line(p[i].first, p[i].second, p[(i + 1) % p.size()].first, p[(i + 1) % p.size()].second));
    return L;
}

/* The loop whose lines hold a point, by its letter. */
char loop_at(const std::vector<cont_pass_loop> &loops, double x, double y)
{
    for (size_t i = 0; i < loops.size(); i++)
        for (const cont_elem &e : loops[i].e)
            if (seg_dist(x, y, {false, e.p.x, e.p.y, e.q.x, e.q.y, 0, 0, 0}) < 1e-4)
                return (char)('P' + i);
    return '?';
}

}  // namespace

/* The writer's own loops: P of the first pass (offset .55 from the walls)
** round a child Q entered first (the tool climbs from it to P). A child R
** that no link reaches (4 from P, one step of .4 allowed) is written last,
** after P, entered from the clearance; written before P it would cost P
** its link from Q. A child R whose way in meets P where P starts, 0.2
** below Q's end (P turns to start at (4.9, 0) for the tool at Q's end), is
** entered first and P after it, whole: also when that point lies 2e-5
** before P's start, a position that is P's end as much as its start. */
TEST(PocketOutput, UnreachableChildLastAndAWayInAtTheStartFirst)
{
    const std::vector<std::pair<double, double>> box = {{0, 0}, {20, 0}, {20, 10}, {0, 10}},
                                                 near = {{0.4, 0.4}, {9, 0.4}, {9, 9.6}, {0.4, 9.6}},
                                                 far = {{14, 4}, {16, 4}, {16, 6}, {14, 6}},
                                                 small = {{0, 0}, {10, 0}, {10, 6}, {0, 6}},
                                                 /* entered at (4.9, 0.4), 0.4 over P */
                                                 q = {{4.9, 0.4}, {2, 0.4}, {2, 3}, {4.9, 3}};
    auto below_q = [](double x) {
        return std::vector<std::pair<double, double>>{{x, 0.2}, {4, 0.2}, {4, 0.3}, {x, 0.3}};
    };
    struct row {
        int n;
        const char *what;
        std::vector<cont_pass_loop> loops;
        const char *order, *cleared;   /* the passes' loops; 1: entered from the clearance */
    } rows[] = {
        {1, "a child no link reaches", {loop_of(0, 0.55, box), loop_of(1, 0.95, near), loop_of(1, 0.95, far)}, "QPR",
         "101"},
        {2, "a way in at P's start", {loop_of(0, 0.55, small), loop_of(1, 0.95, q), loop_of(1, 0.75, below_q(4.9))},
         "QRP", "100"},
        {3, "a way in 2e-5 before P's start",
         {loop_of(0, 0.55, small), loop_of(1, 0.95, q), loop_of(1, 0.75, below_q(4.9 - 2e-5))}, "QRP", "100"},
        {4, "a way in 2e-5 after P's start",
         {loop_of(0, 0.55, small), loop_of(1, 0.95, q), loop_of(1, 0.75, below_q(4.9 + 2e-5))}, "QRP", "100"},
    };
    cont_tol_reset();
    cont_tol_put(1, TOL);
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.n) + " " + r.what);
        cont_step_block side{0, 10001, R + STOCK, 0, 0, 0.4, DBL_MAX};
        cont_step_block depth{0, 1, 0, 0.2, 0, 0.2, DBL_MAX};
        std::string path = out_path(("reach" + std::to_string(r.n)).c_str());
        auto [out, close] = write_levels(r.loops, side, 1, path, depth, -0.2);
        EXPECT_EQ(out, 0);
        EXPECT_EQ(close, 0);
        motion m = read_motion(written(path));
        std::remove(written(path).c_str());
        ASSERT_TRUE(m.ok);
        std::string order, cleared;
        for (const pass_span &p : passes_of(m)) {
            order += loop_at(r.loops, p.x0, p.y0);
            cleared += p.cleared ? '1' : '0';
        }
        EXPECT_EQ(order, r.order);
        EXPECT_EQ(cleared, r.cleared);
        double len = 0;
        for (const cont_pass_loop &L : r.loops)
            len += loop_length(L);
        EXPECT_NEAR(cut_length(m, -0.2), len, 1e-3) << "every loop whole";
    }
}
