/*
** pocket_test.cpp -- pocket and contour passes written to a motion file and
** read back by this file's own record reader: no sampled cutting move comes
** nearer to a wall or island than tool radius plus stock, every spot a tool
** centre can reach is swept, the passes come last-made first, and a stopped
** generation leaves a file marked incomplete.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "plat_headless.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

#include "pocket_read.h"

namespace {

class env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        hook_init();
        ASSERT_EQ(plat_headless_open(640, 480), 0);
    }
};
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new env);

int abort_after = -1;    /* polls before Esc; -1 never */

}  // namespace

std::vector<int> said;
int msg_error_args(int, int n, const msg_arg *, int)
{
    said.push_back(n);
    return 0;
}

int check_abort()
{
    if (abort_after < 0)
        return 0;
    if (abort_after == 0)
        return 1;
    --abort_after;
    return 0;
}

namespace {

std::vector<wall_seg> pocket_walls()
{
    return {{false, 0, 0, 10, 0, 0, 0, 0}, {false, 10, 0, 10, 6, 0, 0, 0},
            {false, 10, 6, 0, 6, 0, 0, 0}, {false, 0, 6, 0, 0, 0, 0, 0}, {true, 0, 0, 0, 0, 4, 3, 1}};
}

}  // namespace

/* A rectangle, with and without a round island, cleared by side steps up
** to the radius: no sampled cutting point comes nearer to a wall than
** radius + stock, every point a tool centre may reach lies within one step
** of the path, and every pass ends with its record at both levels. */
TEST(Pocket, RectangleWithRoundIsland)
{
    const double R = 0.5, STOCK = 0.05, tol = 0.001;
    struct C {
        int n;
        double rough;
        int n_finish;
        bool island;
    };
    const C cases[] = {{1, 0.4, 1, true}, {2, 0.5, 0, true}, {3, 0.25, 3, true},
                       {4, 0.4, 1, false}, {5, 0.5, 2, false}};
    for (const out_mode &mode : MODES)
    for (const C &c : cases) {
        SCOPED_TRACE(mode.name);
        set_mode(mode);
        std::vector<cont_pass_loop> walls = {rect(0, 0, 10, 6, true)};
        cont_pass_loop isl{};
        isl.closed = 1;
        isl.island = 1;
        circle(&isl, 4, 3, 1);
        if (c.island)
            walls.push_back(isl);
        cont_step_block side{c.n_finish, 10001, R + STOCK, 0, 0.1, c.rough, DBL_MAX};
        std::string path = out_path(("p" + std::to_string(c.n)).c_str());
        run_result r = generate(walls, side, 1, path);
        set_mode(MODES[0]);
        ASSERT_GT(r.made, 0) << c.n;
        EXPECT_EQ(r.out, 0) << c.n;
        EXPECT_EQ(r.close, 0) << c.n;
        motion m = read_motion(written(path));
        ASSERT_TRUE(m.ok) << c.n;
        std::vector<wall_seg> w = pocket_walls();
        if (!c.island)
            w.pop_back();
        for (double z : {-0.25, -0.5}) {
            /* finishing at the bottom: the upper level's walls keep the
            ** finish step */
            const double stock = STOCK + (mode.at_bottom && c.n_finish > 0 && z > -0.3 ? 0.1 : 0);
            auto pts = samples(m, z, tol / 4);
            ASSERT_GT(pts.size(), 100u) << c.n << " z " << z;
            double worst = 1e300;
            for (auto [x, y] : pts) {
                worst = std::min(worst, wall_dist(x, y, w));
                ASSERT_TRUE(x > 0 && x < 10 && y > 0 && y < 6 && (!c.island || std::hypot(x - 4, y - 3) > 1))
                    << c.n << " outside the pocket at " << x << "," << y;
            }
            EXPECT_GE(worst, R + stock - tol) << c.n << " z " << z;
            EXPECT_LE(worst, R + stock + tol) << c.n << " the stock pass is missing";
            /* coverage: every reachable centre lies within a step of the path */
            double step = std::max(c.rough, 0.1);
            auto coarse = samples(m, z, 0.01);
            int uncovered = 0;
            for (double x = 0.01; x < 10; x += R / 5)
                for (double y = 0.01; y < 6; y += R / 5) {
                    if ((c.island && std::hypot(x - 4, y - 3) <= 1) || wall_dist(x, y, w) < R + stock)
                        continue;
                    const double reach2 = (step + 2 * tol) * (step + 2 * tol);
                    uncovered += std::none_of(coarse.begin(), coarse.end(), [&](const std::pair<double, double> &p) {
                        return (p.first - x) * (p.first - x) + (p.second - y) * (p.second - y) <= reach2;
                    });
                }
            EXPECT_EQ(uncovered, 0) << c.n << " z " << z;
        }
        /* the final (stock) pass comes last: pass indices fall over the file */
        ASSERT_FALSE(r.loops.empty());
        int max_pass = 0;
        for (const cont_pass_loop &L : r.loops)
            max_pass = std::max(max_pass, L.pass);
        EXPECT_GE(max_pass, 1 + c.n_finish) << c.n;
        /* every loop once at both levels, but the first pass's at the upper
        ** one when finishing at the bottom: the cut at a level is as long as
        ** its loops, and a loop entered from another on its way round is
        ** written in more than one pass */
        long first = std::count_if(r.loops.begin(), r.loops.end(), [](const cont_pass_loop &L) { return L.pass == 0; });
        long want = 2 * (long)r.loops.size() - (mode.at_bottom && c.n_finish > 0 ? first : 0);
        EXPECT_GE(std::count(m.codes.begin(), m.codes.end(), 220), want) << c.n;
        for (double z : {-0.25, -0.5}) {
            double len = 0;
            for (const cont_pass_loop &L : r.loops)
                if (!(mode.at_bottom && c.n_finish > 0 && z > -0.3 && L.pass == 0))
                    len += loop_length(L);
            EXPECT_NEAR(cut_length(m, z), len, 1e-3 * len) << c.n << " z " << z;
        }
        std::remove(written(path).c_str());
    }
}

/* An outside contour with finish passes: each pass runs at its own summed
** offset, outermost first, and nothing comes nearer than radius + stock. */
TEST(Contour, FinishPassesOutside)
{
    const double R = 0.25, stock = 0.02, tol = 0.001;
    struct C {
        int n;
        int n_finish;
    };
    const C cases[] = {{1, 0}, {2, 2}, {3, 3}};
    for (const out_mode &mode : MODES)
    for (const C &c : cases) {
        SCOPED_TRACE(mode.name);
        set_mode(mode);
        /* counter-clockwise rectangle, offset to the right: outward */
        std::vector<cont_pass_loop> walls = {rect(0, 0, 4, 3, false)};
        cont_step_block side{c.n_finish, 2, -(R + stock), 0, -0.1, -0.3, DBL_MAX};
        std::string path = out_path(("c" + std::to_string(c.n)).c_str());
        run_result r = generate(walls, side, 0, path);
        set_mode(MODES[0]);
        ASSERT_EQ(r.made, c.n_finish + 2) << c.n;
        EXPECT_EQ(r.close, 0) << c.n;
        motion m = read_motion(written(path));
        ASSERT_TRUE(m.ok) << c.n;
        std::vector<wall_seg> w = {{false, 0, 0, 4, 0, 0, 0, 0}, {false, 4, 0, 4, 3, 0, 0, 0},
                                   {false, 4, 3, 0, 3, 0, 0, 0}, {false, 0, 3, 0, 0, 0, 0, 0}};
        auto pts = samples(m, -0.5, tol / 4);
        double worst = 1e300;
        for (auto [x, y] : pts) {
            worst = std::min(worst, wall_dist(x, y, w));
            ASSERT_FALSE(x > 0 && x < 4 && y > 0 && y < 3) << c.n << " inside at " << x << "," << y;
        }
        EXPECT_NEAR(worst, R + stock, tol) << c.n;
        /* the passes' distances, in the order written: falling to the stock */
        std::vector<double> seen;
        for (const move &mv : m.moves)
            if (mv.code != 0 && std::fabs(mv.z + 0.5) < 1e-4 && std::fabs(mv.z0 + 0.5) < 1e-4) {
                double d = wall_dist(mv.x, mv.y, w);
                if (seen.empty() || std::fabs(seen.back() - d) > 0.01)
                    seen.push_back(d);
            }
        std::vector<double> want;
        double D = R + stock + 0.1 * c.n_finish + 0.3;
        want.push_back(D);
        D -= 0.3;
        for (int k = c.n_finish; k >= 0; k--, D -= 0.1)
            want.push_back(D);
        ASSERT_EQ(seen.size(), want.size()) << c.n;
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(seen[i], want[i], 2 * tol) << c.n << " pass " << i;
        std::remove(written(path).c_str());
    }
}

/* Esc while the passes are made or written: the file keeps what was written
** and ends with the incomplete mark, and the command's result is -1. */
TEST(Pocket, StoppedGenerationIsMarkedIncomplete)
{
    for (int polls : {0, 3, 40}) {
        std::vector<cont_pass_loop> walls = {rect(0, 0, 10, 6, false)};
        cont_step_block side{0, 10001, 0.3, 0, 0.1, 0.2, DBL_MAX};
        std::string path = out_path("stop");
        abort_after = polls;
        said.clear();
        run_result r = generate(walls, side, 1, path);
        abort_after = -1;
        EXPECT_TRUE(r.made == CONT_STOPPED || r.out == CONT_STOPPED) << polls;
        EXPECT_EQ(r.close, -1) << polls;
        EXPECT_EQ(std::count(said.begin(), said.end(), 1374), 1) << polls;
        motion m = read_motion(written(path));
        ASSERT_TRUE(m.ok) << polls;
        EXPECT_EQ(m.codes.back(), 210) << polls;
        EXPECT_EQ(m.last_text.rfind("INCOMPLETE", 0), 0u) << polls;
        std::remove(written(path).c_str());
    }
}

/* Random star pockets: whatever shape the passes take, no sampled cutting
** point leaves the star or comes nearer to its walls than radius + stock. */
TEST(Pocket, RandomStarsAreNotGouged)
{
    const double R = 0.3, stock = 0.02, tol = 0.001;
    for (const out_mode &mode : MODES)
    for (unsigned seed : {1u, 7u, 23u}) {
        SCOPED_TRACE(mode.name);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> outer(3.0, 4.5), inner(1.6, 2.6);
        const int n = 10;
        std::vector<std::pair<double, double>> v;
        for (int i = 0; i < n; i++) {
            double a = 2 * PI * i / n, r = i % 2 ? inner(rng) : outer(rng);
            v.push_back({r * std::cos(a), r * std::sin(a)});
        }
        cont_pass_loop wall{};
        wall.closed = 1;
        wall.pass = -1;
        std::vector<wall_seg> w;
        for (int i = 0; i < n; i++) {
            auto [ax, ay] = v[i];
            auto [bx, by] = v[(i + 1) % n];
            wall.e.push_back(line(ax, ay, bx, by));
            w.push_back({false, ax, ay, bx, by, 0, 0, 0});
        }
        cont_step_block side{1, 10001, R + stock, 0, 0.05, 0.25, DBL_MAX};
        std::string path = out_path(("s" + std::to_string(seed)).c_str());
        set_mode(mode);
        run_result r = generate({wall}, side, 1, path);
        set_mode(MODES[0]);
        ASSERT_GT(r.made, 0) << seed;
        EXPECT_EQ(r.close, 0) << seed;
        motion m = read_motion(written(path));
        ASSERT_TRUE(m.ok) << seed;
        auto inside = [&](double x, double y) {
            bool in = false;
            for (int i = 0, j = n - 1; i < n; j = i++)
                if ((v[i].second > y) != (v[j].second > y) &&
                    x < (v[j].first - v[i].first) * (y - v[i].second) / (v[j].second - v[i].second) + v[i].first)
                    in = !in;
            return in;
        };
        auto pts = samples(m, -0.5, tol / 4);
        ASSERT_GT(pts.size(), 100u) << seed;
        double worst = 1e300;
        for (auto [x, y] : pts) {
            worst = std::min(worst, wall_dist(x, y, w));
            ASSERT_TRUE(inside(x, y)) << seed << " outside at " << x << "," << y;
        }
        EXPECT_GE(worst, R + stock - tol) << seed;
        std::remove(written(path).c_str());
    }
}

/* The quick search for pieces the clean-up missed gives the loops of the
** thorough one, element for element: on a rectangle with a round and a
** hexagonal island, random islands, and a wavy ring of 1200 segments round
** nine islands (where the clean-up misses most). */
TEST(Pocket, QuickSearchGivesTheThoroughLoops)
{
    struct C {
        const char *name;
        std::vector<cont_pass_loop> walls;
        cont_step_block side;
    };
    std::vector<C> cases;
    {
        cont_pass_loop isl{}, hex{};
        isl.closed = hex.closed = 1;
        isl.island = hex.island = 1;
        circle(&isl, 4, 3, 1);
        for (int k = 0; k < 6; k++)
            hex.e.push_back(line(7.5 + std::cos(k * PI / 3), 3 + std::sin(k * PI / 3), 7.5 + std::cos((k + 1) * PI / 3),
                                 3 + std::sin((k + 1) * PI / 3)));
        for (double step : {0.2, 0.4})
            cases.push_back({"rectangle", {rect(0, 0, 10, 6, true), isl, hex}, {1, 10001, 0.55, 0, 0.1, step, DBL_MAX}});
    }
    for (unsigned seed : {3u, 29u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<cont_pass_loop> walls = {rect(0, 0, 12, 8, false)};
        for (int i = 0; i < 6; i++) {
            cont_pass_loop L{};
            L.closed = L.island = 1;
            circle(&L, 1.5 + 9 * u(rng), 1.5 + 5 * u(rng), 0.3 + 0.5 * u(rng));
            walls.push_back(L);
        }
        cases.push_back({"random", walls, {1, 10001, 0.43, 0, 0.04, 0.1 + 0.3 * u(rng), DBL_MAX}});
    }
    {
        cont_pass_loop b{};
        b.closed = 1;
        const int n = 1200;
        auto at = [&](int i) {
            double a = 2 * PI * i / n, r = 8 + 0.3 * std::sin(17 * a);
            return std::pair<double, double>{r * std::cos(a), r * std::sin(a)};
        };
        for (int i = 0; i < n; i++) {
            auto [ax, ay] = at(i);
            auto [bx, by] = at((i + 1) % n);
            b.e.push_back(line(ax, ay, bx, by));
        }
        std::vector<cont_pass_loop> walls = {b};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                cont_pass_loop L{};
                L.closed = L.island = 1;
                circle(&L, -4 + 4 * i, -4 + 4 * j, 0.6 + 0.15 * i);
                walls.push_back(L);
            }
        cases.push_back({"wavy ring", walls, {1, 10001, 0.55, 0, 0.05, 0.4, DBL_MAX}});
    }
    for (const C &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cont_pass_loop> quick_walls = c.walls, thorough_walls = c.walls, quick, thorough;
        cont_offset_search_set(1);
        int made_thorough = cont_offset_level(&thorough_walls, &c.side, 1, &thorough);
        cont_offset_search_set(0);
        int made_quick = cont_offset_level(&quick_walls, &c.side, 1, &quick);
        ASSERT_GT(made_quick, 0);
        EXPECT_EQ(made_quick, made_thorough);
        ASSERT_EQ(quick.size(), thorough.size());
        for (size_t i = 0; i < quick.size(); i++) {
            const cont_pass_loop &a = quick[i], &b = thorough[i];
            ASSERT_EQ(a.pass, b.pass) << i;
            ASSERT_EQ(a.e.size(), b.e.size()) << i;
            for (size_t k = 0; k < a.e.size(); k++) {
                EXPECT_EQ(a.e[k].arc, b.e[k].arc) << i << " " << k;
                EXPECT_EQ(a.e[k].p.x, b.e[k].p.x) << i << " " << k;
                EXPECT_EQ(a.e[k].p.y, b.e[k].p.y) << i << " " << k;
                EXPECT_EQ(a.e[k].q.x, b.e[k].q.x) << i << " " << k;
                EXPECT_EQ(a.e[k].q.y, b.e[k].q.y) << i << " " << k;
            }
        }
    }
}

/* The box about the walls that sizes a pass's lengths holds each arc as
** drawn: a nearly straight arc (sagitta a thousandth of its chord, radius
** some 125 chords) adds its bulge, not its whole circle; a half circle and
** a clockwise quarter add the extremes they pass. At sizes 1e-3, 1, 1e3. */
TEST(Pocket, WallsBoxHoldsTheArcsAsDrawn)
{
    for (double k : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(k);
        const double h = 1e-3, c = (0.25 - h * h) / (2 * h), r = c + h;
        auto arc = [k](double px, double py, double qx, double qy, double cx, double cy, double R, double up,
                       double sweep) {
            cont_elem e{{px * k, py * k, 0}, {qx * k, qy * k, 0}, 1, {}};
            e.a = {{cx * k, cy * k, 0}, {0, 0, up}, {(px - cx) / R, (py - cy) / R, 0}, sweep, R * k};
            return e;
        };
        struct C {
            cont_elem e;
            double box[4];   /* xmin, ymin, xmax, ymax */
        } cases[] = {
            {arc(1, 0, 0, 0, 0.5, -c, r, 1, 2 * std::atan2(0.5, c)), {0, 0, 1, h}},
            {arc(1, 0, -1, 0, 0, 0, 1, 1, PI), {-1, 0, 1, 1}},
            {arc(1, 0, 0, -1, 0, 0, 1, -1, PI / 2), {0, -1, 1, 0}},
        };
        for (const C &t : cases) {
            cont_pass_loop L{};
            L.e = {t.e};
            double lo[2], hi[2];
            ASSERT_TRUE(cont_walls_box({L}, lo, hi));
            const double got[4] = {lo[0], lo[1], hi[0], hi[1]};
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(got[i], t.box[i] * k, 1e-9 * k) << i;
        }
    }
}
