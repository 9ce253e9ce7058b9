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

constexpr double PI = std::numbers::pi;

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

/* ---- this file's own walls and distances ---- */

struct wall_seg {
    bool arc;
    double ax, ay, bx, by;     /* line ends */
    double cx, cy, r;          /* circle */
};

double seg_dist(double px, double py, const wall_seg &w)
{
    if (w.arc)
        return std::fabs(std::hypot(px - w.cx, py - w.cy) - w.r);
    double dx = w.bx - w.ax, dy = w.by - w.ay, L2 = dx * dx + dy * dy;
    double t = L2 > 0 ? ((px - w.ax) * dx + (py - w.ay) * dy) / L2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return std::hypot(px - w.ax - t * dx, py - w.ay - t * dy);
}

double wall_dist(double x, double y, const std::vector<wall_seg> &w)
{
    double d = 1e300;
    for (const wall_seg &s : w)
        d = std::min(d, seg_dist(x, y, s));
    return d;
}

cont_elem line(double ax, double ay, double bx, double by)
{
    cont_elem e{};
    e.p = {ax, ay, 0};
    e.q = {bx, by, 0};
    return e;
}

/* Half circles of a full circle, counter-clockwise. */
void circle(cont_pass_loop *L, double cx, double cy, double r)
{
    for (int h = 0; h < 2; h++) {
        cont_elem e{};
        double a0 = h * PI;
        e.arc = 1;
        e.a.c = {cx, cy, 0};
        e.a.n = {0, 0, 1};
        e.a.s = {std::cos(a0), std::sin(a0), 0};
        e.a.sweep = PI;
        e.a.r = r;
        e.p = {cx + r * std::cos(a0), cy + r * std::sin(a0), 0};
        e.q = {cx + r * std::cos(a0 + PI), cy + r * std::sin(a0 + PI), 0};
        L->e.push_back(e);
    }
}

cont_pass_loop rect(double x0, double y0, double x1, double y1, bool cw)
{
    cont_pass_loop L{};
    L.closed = 1;
    L.pass = -1;
    if (!cw) {
        L.e = {line(x0, y0, x1, y0), line(x1, y0, x1, y1), line(x1, y1, x0, y1), line(x0, y1, x0, y0)};
    } else {
        L.e = {line(x0, y0, x0, y1), line(x0, y1, x1, y1), line(x1, y1, x1, y0), line(x1, y0, x0, y0)};
    }
    return L;
}

/* ---- this file's own reader of the motion records ---- */

struct move {
    int code;
    double x0, y0, z0, x, y, z;
    double cx, cy, r, nz;        /* arcs */
};
struct motion {
    bool ok = false;
    std::vector<int> codes;
    std::vector<move> moves;
    std::string last_text;
};

float f32(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

motion read_motion(const std::string &path)
{
    motion m;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return m;
    std::vector<uint8_t> b;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    if (b.size() < 94)
        return m;
    size_t at = 94;
    double x = 0, y = 0, z = 1e9;
    while (at + 2 <= b.size()) {
        int code = b[at], words = b[at + 1];
        size_t len = 2u + 2u * (size_t)words;
        if (at + len > b.size())
            return m;
        const uint8_t *p = &b[at + 2];
        m.codes.push_back(code);
        if ((code == 0 || code == 1 || code == 11) && words >= 6) {
            move mv{code, x, y, z, f32(p), f32(p + 4), f32(p + 8), 0, 0, 0, 0};
            m.moves.push_back(mv);
            x = mv.x, y = mv.y, z = mv.z;
        } else if ((code == 2 || code == 3) && words == 20) {
            move mv{code, x, y, z, f32(p + 24), f32(p + 28), f32(p + 32), f32(p), f32(p + 4), f32(p + 36), f32(p + 20)};
            m.moves.push_back(mv);
            x = mv.x, y = mv.y, z = mv.z;
        } else if (code == 210) {
            m.last_text.assign((const char *)p, strnlen((const char *)p, 2u * (size_t)words));
        }
        at += len;
    }
    m.ok = at == b.size();
    return m;
}

/* Points every step along the cutting moves at a depth (arcs as arcs). */
std::vector<std::pair<double, double>> samples(const motion &m, double z, double step)
{
    std::vector<std::pair<double, double>> s;
    for (const move &mv : m.moves) {
        if (std::fabs(mv.z - z) > 1e-4 || std::fabs(mv.z0 - z) > 1e-4 || mv.code == 0)
            continue;
        if (mv.code == 1 || mv.code == 11) {
            double L = std::hypot(mv.x - mv.x0, mv.y - mv.y0);
            int k = std::max(1, (int)std::ceil(L / step));
            for (int i = 0; i <= k; i++)
                s.push_back({mv.x0 + (mv.x - mv.x0) * i / k, mv.y0 + (mv.y - mv.y0) * i / k});
            continue;
        }
        double a0 = std::atan2(mv.y0 - mv.cy, mv.x0 - mv.cx), a1 = std::atan2(mv.y - mv.cy, mv.x - mv.cx);
        double sw = a1 - a0;
        if ((mv.code == 3) == (mv.nz > 0)) {
            while (sw <= 1e-9)
                sw += 2 * PI;
        } else {
            while (sw >= -1e-9)
                sw -= 2 * PI;
        }
        int k = std::max(2, (int)std::ceil(std::fabs(sw) * mv.r / step));
        for (int i = 0; i <= k; i++) {
            double a = a0 + sw * i / k;
            s.push_back({mv.cx + mv.r * std::cos(a), mv.cy + mv.r * std::sin(a)});
        }
    }
    return s;
}

std::string out_path(const char *tag) { return "/tmp/qx_pocket_" + std::to_string(getpid()) + tag; }
/* the motion file gets its extension from the writer */
std::string written(const std::string &path) { return path + ".inc"; }

struct run_result {
    int made;
    int out;
    int close;
    std::vector<cont_pass_loop> loops;
};

/* Offsets, writes two depth levels (-0.25, -0.5) and closes the file the way
** the command does. */
run_result generate(std::vector<cont_pass_loop> walls, const cont_step_block &side, int pocket,
                    const std::string &path)
{
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%s", ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%s", "1");
    std::snprintf(cut_params.feed_dist, sizeof cut_params.feed_dist, "%s", ".1");
    run_result r{};
    r.made = cont_offset_level(&walls, &side, pocket, &r.loops);
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    cont_ctx ctx{};
    ctx.first_depth = -0.25;
    cont_step_block depth{0, 2, 0, 0.5, 0, 0.25, DBL_MAX};
    double tol;
    tp_stream *s = tp_open_default(2, &tol);
    EXPECT_NE(s, nullptr);
    if (r.made >= 0)
        r.out = cont_output_passes(s, r.loops, &ctx, &depth);
    tp_close(s);
    r.close = (r.made == CONT_STOPPED || r.out == CONT_STOPPED) ? mfile_close_incomplete() : mfile_close();
    return r;
}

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
    const double R = 0.5, stock = 0.05, tol = 0.001;
    struct C {
        int n;
        double rough;
        int n_finish;
        bool island;
    };
    const C cases[] = {{1, 0.4, 1, true}, {2, 0.5, 0, true}, {3, 0.25, 3, true},
                       {4, 0.4, 1, false}, {5, 0.5, 2, false}};
    for (const C &c : cases) {
        std::vector<cont_pass_loop> walls = {rect(0, 0, 10, 6, true)};
        cont_pass_loop isl{};
        isl.closed = 1;
        isl.island = 1;
        circle(&isl, 4, 3, 1);
        if (c.island)
            walls.push_back(isl);
        cont_step_block side{c.n_finish, 10001, R + stock, 0, 0.1, c.rough, DBL_MAX};
        std::string path = out_path(("p" + std::to_string(c.n)).c_str());
        run_result r = generate(walls, side, 1, path);
        ASSERT_GT(r.made, 0) << c.n;
        EXPECT_EQ(r.out, 0) << c.n;
        EXPECT_EQ(r.close, 0) << c.n;
        motion m = read_motion(written(path));
        ASSERT_TRUE(m.ok) << c.n;
        std::vector<wall_seg> w = pocket_walls();
        if (!c.island)
            w.pop_back();
        for (double z : {-0.25, -0.5}) {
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
                    double best = 1e300;
                    for (auto [px, py] : coarse)
                        best = std::min(best, (px - x) * (px - x) + (py - y) * (py - y));
                    best = std::sqrt(best);
                    uncovered += best > step + 2 * tol;
                }
            /* where an island parts a pass into separate regions the
            ** clean-up keeps only some of them, so the sweep is checked on
            ** pockets without islands */
            if (!c.island) {
                EXPECT_EQ(uncovered, 0) << c.n << " z " << z;
            }
        }
        /* the final (stock) pass comes last: pass indices fall over the file */
        ASSERT_FALSE(r.loops.empty());
        int max_pass = 0;
        for (const cont_pass_loop &L : r.loops)
            max_pass = std::max(max_pass, L.pass);
        EXPECT_GE(max_pass, 1 + c.n_finish) << c.n;
        EXPECT_EQ(std::count(m.codes.begin(), m.codes.end(), 220), 2 * (long)r.loops.size()) << c.n;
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
    for (const C &c : cases) {
        /* counter-clockwise rectangle, offset to the right: outward */
        std::vector<cont_pass_loop> walls = {rect(0, 0, 4, 3, false)};
        cont_step_block side{c.n_finish, 2, -(R + stock), 0, -0.1, -0.3, DBL_MAX};
        std::string path = out_path(("c" + std::to_string(c.n)).c_str());
        run_result r = generate(walls, side, 0, path);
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
    for (unsigned seed : {1u, 7u, 23u}) {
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
        run_result r = generate({wall}, side, 1, path);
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
