/*
** rough_test.cpp -- roughing by Z levels: the temporary pass file byte for
** byte and its reader, the zig-zag rectangle, the level walk over reference
** paths whose level contours are known (a hemisphere's circles, a box's
** squares), its edge cases, Esc between levels, the temporary file's life
** and the input/output comparison.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/motion_read.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "machining/hog.h"
#include "store_env.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_project.h"
#include "toolpath/tp.h"

static std::vector<int> errors;
int msg_error_args(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 256));

namespace {

constexpr double SIZES[3] = {1e-3, 1.0, 1e3};

/* A directory of the test's own name. */
std::string tpath(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string("/tmp/qx_rough_") + t->name() + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir + "/" + name;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::vector<uint8_t> b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}

float f32_at(const std::vector<uint8_t> &b, size_t at)
{
    float f;
    std::memcpy(&f, &b[at], 4);
    return f;
}

struct pass_pt {
    double x, y;
};

/* ---- the pass file ---- */

/* The rectangle's passes, read from the bytes by the layout table: header
** magic E7 E6, version 2E 01, the block record 221 / 95 / 190 zeros, then
** 14-byte records 01 06 x y z. */
std::vector<pass_pt> read_layout(const std::vector<uint8_t> &b)
{
    std::vector<pass_pt> out;
    EXPECT_GE(b.size(), 286u);
    EXPECT_EQ(b[0], 0xE7);
    EXPECT_EQ(b[1], 0xE6);
    EXPECT_EQ(b[2], 0x2E);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(b[94], 221);
    EXPECT_EQ(b[95], 95);
    for (size_t i = 96; i < 286 && i < b.size(); i++)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ((b.size() - 286) % 14, 0u);
    for (size_t at = 286; at + 14 <= b.size(); at += 14) {
        EXPECT_EQ(b[at], 1);
        EXPECT_EQ(b[at + 1], 6);
        EXPECT_EQ(f32_at(b, at + 10), 0.0f);
        out.push_back({f32_at(b, at + 2), f32_at(b, at + 6)});
    }
    return out;
}

std::vector<pass_pt> write_rect(const std::string &path, const vec3 pts[3], double step, int *passes)
{
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    *passes = hog_rect_write(pts, step);
    EXPECT_EQ(mfile_close(), 0);
    return read_layout(file_bytes(path));
}

/* Height H, width W, step-overs: the last pass on the far side, none
** twice, passes alternating; the frame turned by an angle. */
TEST(RoughPassFile, ZigZagRectangleByteForByte)
{
    struct {
        double W, H, step, angle;
        int passes;
    } cases[] = {
        {10, 4, 1, 0, 5},          /* a multiple: 0 1 2 3 4 */
        {10, 4.5, 1, 0, 6},        /* the last one clipped to 4.5 */
        {3, 2, 0.5, 0.6, 5},
        {6, 0.25, 1, 1.2, 2},      /* narrower than one step: both sides */
    };
    for (double s : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << s << " H " << c.H << " angle " << c.angle);
            double ca = std::cos(c.angle), sa = std::sin(c.angle);
            vec3 o = {2 * s, -1 * s, 7 * s};
            /* corner, opposite corner, a point along the passes */
            vec3 pts[3] = {o,
                           {o.x + s * (c.W * ca - c.H * sa), o.y + s * (c.W * sa + c.H * ca), 3 * s},
                           {o.x + s * 2 * ca, o.y + s * 2 * sa, -s}};
            int passes = 0;
            std::vector<pass_pt> p = write_rect(tpath("p.tmp"), pts, c.step * s, &passes);
            ASSERT_EQ(passes, c.passes);
            ASSERT_EQ(p.size(), 2u * c.passes);
            const double tol = 1e-6 * s * 16;
            for (int k = 0; k < passes; k++) {
                double y = std::min(k * c.step, c.H) * s;
                double xs = (k & 1) ? c.W * s : 0, xe = (k & 1) ? 0 : c.W * s;
                pass_pt a = p[2 * k], b = p[2 * k + 1];
                EXPECT_NEAR(a.x, o.x + xs * ca - y * sa, tol);
                EXPECT_NEAR(a.y, o.y + xs * sa + y * ca, tol);
                EXPECT_NEAR(b.x, o.x + xe * ca - y * sa, tol);
                EXPECT_NEAR(b.y, o.y + xe * sa + y * ca, tol);
            }
            /* no pass twice: the last two lie apart */
            if (passes > 1) {
                pass_pt a = p[2 * passes - 2], b = p[2 * passes - 4];
                EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 0.01 * s);
            }
            /* the reader gives the same points */
            std::vector<pass_pt> back;
            auto cb = [](const vec3 *q, void *ctx) {
                static_cast<std::vector<pass_pt> *>(ctx)->push_back({q->x, q->y});
            };
            ASSERT_EQ(hog_pass_read(tpath("p.tmp").c_str(), cb, &back), 2 * passes);
            for (size_t i = 0; i < back.size(); i++) {
                EXPECT_EQ(back[i].x, p[i].x);
                EXPECT_EQ(back[i].y, p[i].y);
            }
        }
}

/* A third point on the first side's line, or a step not above 0, writes
** nothing; the output being written is dropped whole. */
TEST(RoughPassFile, FlatRectangleOrNoStepWritesNothing)
{
    for (double s : SIZES) {
        vec3 flat[3] = {{0, 0, 0}, {4 * s, 2 * s, 0}, {2 * s, 1 * s, 0}};
        vec3 same[3] = {{0, 0, 0}, {4 * s, 2 * s, 0}, {0, 0, 0}};
        vec3 good[3] = {{0, 0, 0}, {4 * s, 2 * s, 0}, {1 * s, 0, 0}};
        struct {
            const vec3 *pts;
            double step;
        } cases[] = {{flat, s}, {same, s}, {good, 0.0}, {good, -s}};
        for (const auto &c : cases) {
            std::string path = tpath("flat.tmp");
            unlink(path.c_str());
            ASSERT_EQ(mfile_create(path.c_str(), "wb"), 1);
            EXPECT_EQ(hog_rect_write(c.pts, c.step), -1);
            mfile_discard();
            struct stat st;
            EXPECT_NE(stat(path.c_str(), &st), 0);
        }
    }
}

/* What the reader refuses: every fault of the layout, one at a time. */
TEST(RoughPassFile, ReaderRefusesWhatIsNotAPassFile)
{
    vec3 pts[3] = {{0, 0, 0}, {4, 2, 0}, {1, 0, 0}};
    int passes = 0;
    std::string good = tpath("good.tmp");
    write_rect(good, pts, 1.0, &passes);
    std::vector<uint8_t> b = file_bytes(good);
    ASSERT_EQ(hog_pass_read(good.c_str(), nullptr, nullptr), 2 * passes);
    struct {
        const char *what;
        size_t at;
        int value;          /* -1: cut the file there */
    } cases[] = {
        {"magic", 0, 0}, {"version", 2, 0x2D}, {"block code", 94, 220}, {"block words", 95, 94},
        {"record code", 286, 0}, {"record words", 287, 9}, {"z not 0", 286 + 13, 0x3F},
        {"half a record", 290, -1}, {"one end of a pass", 300, -1}, {"no block", 100, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> d = b;
        if (c.value < 0)
            d.resize(c.at);
        else
            d[c.at] = (uint8_t)c.value;
        std::string path = tpath("bad.tmp");
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
        EXPECT_EQ(hog_pass_read(path.c_str(), nullptr, nullptr), -1);
    }
    EXPECT_EQ(hog_pass_read(tpath("none.tmp").c_str(), nullptr, nullptr), -1);
}

/* The pass file is a fresh file in the temporary directory, gone after
** removal and after a return to the main menu; a "quirinc.tmp" of the
** user's is never touched. */
TEST(RoughPassFile, TemporaryFileIsOwnAndRemovedOnEveryWayOut)
{
    std::string dir = tpath("");
    setenv("TMPDIR", dir.c_str(), 1);
    std::string users = dir + "quirinc.tmp";
    FILE *f = std::fopen(users.c_str(), "wb");
    std::fputs("mine", f);
    std::fclose(f);
    for (int way = 0; way < 2; way++) {
        const char *name = hog_tmp_make();
        ASSERT_NE(name, nullptr);
        std::string kept = name;
        EXPECT_NE(kept, users);
        EXPECT_EQ(kept.compare(0, dir.size(), dir), 0);
        struct stat st;
        EXPECT_EQ(stat(kept.c_str(), &st), 0);
        if (way == 0) {
            hog_tmp_remove();
        } else {
            event e{};
            e.type = EVT_MAIN_MENU;
            evt_dispatch(&e);
        }
        EXPECT_NE(stat(kept.c_str(), &st), 0);
        EXPECT_STREQ(hog_tmp_name(), "");
    }
    EXPECT_EQ(file_bytes(users).size(), 4u);
    unsetenv("TMPDIR");
}

/* Input and output are one file under another spelling or through a link. */
TEST(RoughFiles, SameFileByWhatTheNamesLeadTo)
{
    std::string a = tpath("a.inc");
    FILE *f = std::fopen(a.c_str(), "wb");
    std::fclose(f);
    std::string link = tpath("b.inc");
    unlink(link.c_str());
    ASSERT_EQ(symlink(a.c_str(), link.c_str()), 0);
    std::string dir = a.substr(0, a.rfind('/'));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(nc_same_file("a.inc", "./a.inc"), 1);
    EXPECT_EQ(nc_same_file("a", "a.inc"), 1);
    EXPECT_EQ(nc_same_file(a.c_str(), "b.inc"), 1);
    EXPECT_EQ(nc_same_file("a.inc", "c.inc"), 0);
    ASSERT_EQ(chdir(cwd), 0);
}

/* ---- the levels ---- */

struct trace {
    std::vector<vec3> pts;
    size_t at = 0;
    int begins = 0;
    int esc_at_begin = -1;      /* Esc queued at this begin */
};

void trace_begin(void *ctx)
{
    trace *t = static_cast<trace *>(ctx);
    t->at = 0;
    if (t->begins++ == t->esc_at_begin) {
        event esc{};
        esc.type = EVT_KEY;
        evt_key_set(&esc, 27, 0, 0, 0);
        qenter(&esc);
    }
}

int trace_next(void *ctx, vec3 *out)
{
    trace *t = static_cast<trace *>(ctx);
    if (t->at >= t->pts.size())
        return -1;
    *out = t->pts[t->at++];
    return 0;
}

void set_text(char *out, size_t size, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.3g", v);
    std::snprintf(out, size, "%.*s", (int)size - 1, t);
}

struct level_run {
    int result;
    std::vector<motion_rec> recs;
};

level_run run_levels(trace *t, double top, double bottom, double step, double size, double lift = 0)
{
    set_text(cut_params.tolerance, sizeof cut_params.tolerance, 1e-6 * size);
    set_text(cut_params.clearance, sizeof cut_params.clearance, top + 5 * size);
    std::string path = tpath("levels.inc");
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    tp_stream *s = tp_open_default(2, nullptr);
    tp_setup_from_params(s, 0);
    tp_set_height(s, 0.0);
    hog_src src = {trace_begin, trace_next, t};
    level_run r;
    /* a tool programmed at its tip: the file holds the stream's points
    ** lift lower */
    mfile_depth_set(lift);
    r.result = hog_levels(s, &src, top, bottom, step, lift);
    tp_close(s);
    mfile_depth_clear();
    if (r.result == 0)
        mfile_finish();
    else
        mfile_close_incomplete();
    std::string why;
    EXPECT_TRUE(read_motion(path, &r.recs, &why)) << why;
    if (getenv("ROUGH_DUMP"))
        for (const motion_rec &m : r.recs) {
            std::printf("%d:", m.code);
            for (float f : m.f)
                std::printf(" %g", f);
            std::printf("\n");
        }
    return r;
}

/* The cutting passes of a file: from the end of each approach (record 222)
** through its moves to the pass end (220). */
std::vector<std::vector<vec3>> cut_passes(const std::vector<motion_rec> &recs)
{
    std::vector<std::vector<vec3>> out;
    vec3 last = {0, 0, 0};
    bool in = false;
    for (const motion_rec &m : recs) {
        if (m.code == MREC_APPROACH_END) {
            out.push_back({last});
            in = true;
        } else if (m.code == MREC_PASS_END) {
            in = false;
        } else if (m.f.size() >= 3 && m.code < 100) {
            last = {m.f[0], m.f[1], m.f[2]};
            if (in)
                out.back().push_back(last);
        }
    }
    return out;
}

/* XY within d of the polyline where its height is at or below z. */
bool on_trace_below(const std::vector<vec3> &pts, double x, double y, double z, double d)
{
    for (size_t i = 0; i < pts.size(); i++) {
        const vec3 &a = pts[i];
        if (std::hypot(x - a.x, y - a.y) <= d && a.z <= z + d)
            return true;
        if (i + 1 == pts.size())
            break;
        const vec3 &b = pts[i + 1];
        double dx = b.x - a.x, dy = b.y - a.y, L2 = dx * dx + dy * dy;
        if (L2 == 0)
            continue;
        double t = ((x - a.x) * dx + (y - a.y) * dy) / L2;
        if (t < 0 || t > 1)
            continue;
        double px = a.x + t * dx, py = a.y + t * dy, pz = a.z + t * (b.z - a.z);
        if (std::hypot(x - px, y - py) <= d && pz <= z + d)
            return true;
    }
    return false;
}

/* Raster lines over a hemisphere of radius R on the plane z = 0: its level
** contours are circles of radius sqrt(R^2 - z^2). Every cutting move lies
** at its level's height, on the trace where the trace is at or below it,
** inside the level's circle (outside it the trace is on the floor, 0); the
** levels are top - k step above the bottom. */
TEST(RoughLevels, HemisphereLevelsAreItsCircles)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        const double R = 2 * s;
        trace t;
        for (int row = 0; row <= 16; row++) {
            double y = -2.5 * s + row * (5 * s / 16);
            for (int k = 0; k <= 200; k++) {
                double x = (row & 1 ? 2.5 : -2.5) * s - (row & 1 ? 1 : -1) * k * (5 * s / 200);
                double r2 = R * R - x * x - y * y;
                t.pts.push_back({x, y, r2 > 0 ? std::sqrt(r2) : 0.0});
            }
        }
        const double top = 2.2 * s, step = 0.3 * s, bottom = 0.05 * s;
        level_run r = run_levels(&t, top, bottom, step, s);
        ASSERT_EQ(r.result, 0);
        const int levels = hog_level_count(top, bottom, step);
        EXPECT_EQ(levels, 8);      /* 2.2 down to 0.1 */
        std::vector<int> seen(levels, 0);
        const double d = 4e-6 * s;      /* single precision of the file */
        int moves = 0;
        for (const std::vector<vec3> &pass : cut_passes(r.recs))
            for (const vec3 &q : pass) {
                double k = (top - q.z) / step;
                int ki = (int)std::lround(k);
                ASSERT_LT(std::fabs(k - ki), 1e-5) << q.z;
                ASSERT_TRUE(ki >= 0 && ki < levels) << q.z;
                moves++;
                seen[ki]++;
                EXPECT_TRUE(on_trace_below(t.pts, q.x, q.y, q.z, d)) << q.x << " " << q.y << " " << q.z;
                /* at or below the level lies outside the dome's circle there */
                double rz = q.z < R ? std::sqrt(R * R - q.z * q.z) : 0.0;
                EXPECT_GE(std::hypot(q.x, q.y), rz - 5 * s / 200 - d);
            }
        EXPECT_GT(moves, 100);
        for (int k = 0; k < levels; k++)
            EXPECT_GT(seen[k], 0) << k;
    }
}

/* A ball of radius rho programmed at its tip over a hemisphere of radius
** R on the plane z = 0: the trace is the tip's path (the exact drop less
** rho). The file's levels are the tip levels asked, top - k step, for a
** ball as for a flat end, and no written point lies below the tip's path
** (they used to lie rho lower, cutting the part). */
TEST(RoughLevels, BallLevelsAreTipLevels)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        const double R = 2 * s, rho = 0.5 * s;
        auto tip = [&](double x, double y) {
            double d = std::hypot(x, y), l = R + rho;
            return std::max(d < l ? std::sqrt(l * l - d * d) : 0.0, rho) - rho;
        };
        trace t;
        for (int row = 0; row <= 16; row++) {
            double y = -3 * s + row * (6 * s / 16);
            for (int k = 0; k <= 300; k++) {
                double x = (row & 1 ? 3.0 : -3.0) * s - (row & 1 ? 1 : -1) * k * (6 * s / 300);
                t.pts.push_back({x, y, tip(x, y)});
            }
        }
        const double top = R, step = 0.3 * s, bottom = 0.05 * s;
        level_run r = run_levels(&t, top, bottom, step, s, rho);
        ASSERT_EQ(r.result, 0);
        const int levels = hog_level_count(top, bottom, step);
        std::vector<int> seen(levels, 0);
        /* the crossings lie on the trace's chords: below the path by no
        ** more than they, and the file's single precision */
        double sag = 0;
        for (size_t i = 0; i + 1 < t.pts.size(); i++)
            for (int k = 1; k < 16; k++) {
                const vec3 &a = t.pts[i], &b = t.pts[i + 1];
                const double u = k / 16.0;
                sag = std::max(sag, tip(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)) - (a.z + u * (b.z - a.z)));
            }
        const double d = sag + 4e-6 * s;
        int moves = 0;
        for (const std::vector<vec3> &pass : cut_passes(r.recs))
            for (const vec3 &q : pass) {
                double k = (top - q.z) / step;
                int ki = (int)std::lround(k);
                ASSERT_LT(std::fabs(k - ki), 1e-5) << q.z;
                ASSERT_TRUE(ki >= 0 && ki < levels) << q.z;
                seen[ki]++;
                moves++;
                EXPECT_GE(q.z, tip(q.x, q.y) - d) << q.x << " " << q.y;
            }
        EXPECT_GT(moves, 100);
        for (int k = 0; k < levels; k++)
            EXPECT_GT(seen[k], 0) << k;
    }
}

/* The same raster lines: each level ends on the far side of the dome and
** the next begins on the near side. No move of the file, links and rapids
** included, may pass through the dome on its way there. */
TEST(RoughLevels, NoMovePassesThroughThePart)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        const double R = 2 * s;
        auto dome = [&](double x, double y) {
            double r2 = R * R - x * x - y * y;
            return r2 > 0 ? std::sqrt(r2) : 0.0;
        };
        trace t;
        for (int row = 0; row <= 16; row++) {
            double y = -2.5 * s + row * (5 * s / 16);
            for (int k = 0; k <= 200; k++) {
                double x = (row & 1 ? 2.5 : -2.5) * s - (row & 1 ? 1 : -1) * k * (5 * s / 200);
                t.pts.push_back({x, y, dome(x, y)});
            }
        }
        level_run r = run_levels(&t, 2.2 * s, 0.05 * s, 0.3 * s, s);
        ASSERT_EQ(r.result, 0);
        /* the moves lie on the raster's chords, which dip under the dome
        ** where it is steep: by no more than the raster itself */
        double sag = 0;
        for (size_t i = 0; i + 1 < t.pts.size(); i++)
            for (int k = 1; k < 64; k++) {
                double u = k / 64.0;
                const vec3 &a = t.pts[i], &b = t.pts[i + 1];
                vec3 q = {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
                sag = std::max(sag, dome(q.x, q.y) - q.z);
            }
        sag += 4e-6 * s;      /* single precision of the file */
        std::vector<vec3> at;
        for (const motion_rec &m : r.recs)
            if (m.code < 100 && m.f.size() >= 3)
                at.push_back({m.f[0], m.f[1], m.f[2]});
        ASSERT_GT(at.size(), 100u);
        int inside = 0;
        for (size_t i = 0; i + 1 < at.size(); i++)
            for (int k = 0; k <= 64; k++) {
                double u = k / 64.0;
                vec3 q = {at[i].x + u * (at[i + 1].x - at[i].x), at[i].y + u * (at[i + 1].y - at[i].y),
                          at[i].z + u * (at[i + 1].z - at[i].z)};
                if (q.z < dome(q.x, q.y) - sag && inside++ < 3)
                    ADD_FAILURE() << "move " << i << " at " << q.x / s << " " << q.y / s << " " << q.z / s
                                  << " under the dome's " << dome(q.x, q.y) / s;
            }
        EXPECT_EQ(inside, 0);
    }
}

/* A box of half width B and height Hb on the floor: its level contours are
** the square's sides. On a level below the box top the raster lines cross
** the box walls exactly at |x| = B: the interpolated crossings are there. */
TEST(RoughLevels, BoxWallsAreCrossedAtTheSquare)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        const double B = 1 * s, Hb = 1 * s;
        trace t;
        for (int row = 0; row <= 4; row++) {
            double y = -0.8 * s + row * 0.4 * s;
            /* floor, wall foot, wall top, across, wall top, wall foot, floor */
            double xs[] = {-2 * s, -B - 0.1 * s, -B, B, B + 0.1 * s, 2 * s};
            double zs[] = {0, 0, Hb, Hb, 0, 0};
            for (int k = 0; k < 6; k++) {
                int j = row & 1 ? 5 - k : k;
                t.pts.push_back({row & 1 ? -xs[k] : xs[k], y, zs[j]});
            }
        }
        level_run r = run_levels(&t, 0.5 * s, 0.2 * s, 1 * s, s);
        ASSERT_EQ(r.result, 0);
        /* level 0.5: the walls' mid heights lie 0.05 out from the square,
        ** one crossing on each wall of every row, nothing inside it */
        std::vector<std::pair<long, long>> crossings;
        for (const motion_rec &m : r.recs) {
            if ((m.code != MREC_FEED && m.code != MREC_PLUNGE) || std::fabs(m.f[2] - 0.5 * s) > 1e-6 * s)
                continue;
            EXPECT_GE(std::fabs(m.f[0]), B + 0.05 * s - 4e-6 * s);
            if (std::fabs(std::fabs(m.f[0]) - (B + 0.05 * s)) < 4e-6 * s) {
                std::pair<long, long> key = {std::lround(m.f[0] / s * 100), std::lround(m.f[1] / s * 100)};
                if (std::find(crossings.begin(), crossings.end(), key) == crossings.end())
                    crossings.push_back(key);
            }
        }
        EXPECT_EQ(crossings.size(), 2u * 5);
    }
}

/* A path above every level gives no move; below every level one pass per
** level; a point exactly at a level is below it; heights that cannot be
** told apart take the point itself. */
TEST(RoughLevels, EdgeCases)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        auto at_level = [&](const level_run &r, double z) {
            std::vector<std::vector<vec3>> out;
            for (const std::vector<vec3> &p : cut_passes(r.recs)) {
                for (const vec3 &q : p)
                    EXPECT_NEAR(q.z, p.front().z, 1e-6 * s);
                if (std::fabs(p.front().z - z) <= 1e-6 * s)
                    out.push_back(p);
            }
            return out;
        };
        {
            trace above;
            above.pts = {{0, 0, 5 * s}, {1 * s, 0, 5 * s}, {2 * s, 0, 5 * s}};
            level_run r = run_levels(&above, 3 * s, 0, 1 * s, s);
            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(cut_passes(r.recs).empty());
        }
        {
            trace below;
            below.pts = {{0, 0, -1 * s}, {1 * s, 0, -1 * s}, {2 * s, 1 * s, -1 * s}};
            level_run r = run_levels(&below, 3 * s, 0, 1 * s, s);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(cut_passes(r.recs).size(), 3u);
            for (double z : {3 * s, 2 * s, 1 * s}) {
                std::vector<std::vector<vec3>> p = at_level(r, z);
                ASSERT_EQ(p.size(), 1u) << z;
                EXPECT_NEAR(p[0].front().x, 0, 1e-6 * s);
                EXPECT_NEAR(p[0].back().x, 2 * s, 1e-6 * s);
                EXPECT_NEAR(p[0].back().y, 1 * s, 1e-6 * s);
            }
        }
        {
            /* a dip touching level 2 exactly at its ends: all at or below */
            trace at;
            at.pts = {{0, 0, 2 * s}, {1 * s, 0, 1 * s}, {2 * s, 0, 2 * s}};
            level_run r = run_levels(&at, 2 * s, 1.5 * s, 1 * s, s);
            std::vector<std::vector<vec3>> p = at_level(r, 2 * s);
            ASSERT_EQ(p.size(), 1u);
            EXPECT_NEAR(p[0].front().x, 0, 1e-6 * s);
            EXPECT_NEAR(p[0].back().x, 2 * s, 1e-6 * s);
        }
        {
            /* leaving the level by less than 1e-8: the point itself */
            trace flat;
            flat.pts = {{0, 0, 1 * s}, {1 * s, 0, 1 * s + 1e-10}, {2 * s, 0, 3 * s}};
            errors.clear();
            level_run r = run_levels(&flat, 1 * s, 0.5 * s, 1 * s, s);
            EXPECT_EQ(r.result, 0);
            EXPECT_TRUE(errors.empty());
            std::vector<std::vector<vec3>> p = at_level(r, 1 * s);
            ASSERT_EQ(p.size(), 1u);
            EXPECT_NEAR(p[0].back().x, 1 * s, 1e-6 * s);
        }
    }
}

/* The moves follow the trace within the stream's tolerance where it bends
** (every trace point near the written passes), and a straight run is not
** written point by point. */
TEST(RoughLevels, MovesFollowTheTraceWithinTolerance)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        trace t;
        const int n = 3000;
        for (int k = 0; k <= n; k++)
            t.pts.push_back({3 * s * k / n - 3 * s, -s, -s});        /* a straight run */
        for (int k = 0; k <= n; k++) {
            double a = 1.5 * M_PI * k / n;                          /* then three quarters of a circle */
            t.pts.push_back({s * std::sin(a), -s * std::cos(a), -s});
        }
        level_run r = run_levels(&t, 0, -0.5 * s, 1 * s, s);
        ASSERT_EQ(r.result, 0);
        std::vector<std::vector<vec3>> passes = cut_passes(r.recs);
        ASSERT_EQ(passes.size(), 1u);
        const std::vector<vec3> &w = passes[0];
        const double tol = 1e-6 * s * 1.1 + 4e-7 * s;        /* the stream's, and single precision */
        for (const vec3 &q : t.pts) {
            double best = 1e300;
            for (size_t i = 0; i + 1 < w.size(); i++) {
                double dx = w[i + 1].x - w[i].x, dy = w[i + 1].y - w[i].y, L2 = dx * dx + dy * dy;
                double u = L2 > 0 ? ((q.x - w[i].x) * dx + (q.y - w[i].y) * dy) / L2 : 0;
                u = u < 0 ? 0 : u > 1 ? 1 : u;
                best = std::min(best, std::hypot(q.x - w[i].x - u * dx, q.y - w[i].y - u * dy));
            }
            ASSERT_LE(best, tol) << q.x << " " << q.y;
        }
        int straight = 0;
        for (const vec3 &q : w)
            straight += q.x < -1e-6 * s && std::fabs(q.y + s) < 1e-6 * s;
        /* at most one in 64 reaches the stream; it merges them further where
        ** its tolerance is above its own floor of 1e-8 */
        EXPECT_LE(straight, s >= 1 ? 3 : n / 64 + 2);
    }
}

TEST(RoughLevels, LevelCount)
{
    struct {
        double top, bottom, step;
        int n;
    } cases[] = {{10, 0, 3, 4}, {10, 0, 2.5, 4}, {10, 0, 10, 1}, {10, 10, 1, 0}, {10, 12, 1, 0},
                 {10, 0, 0, 0}, {10, 0, -1, 0}, {1, 0, 0.1, 10}};
    for (double s : SIZES)
        for (const auto &c : cases)
            EXPECT_EQ(hog_level_count(c.top * s, c.bottom * s, c.step * s), c.n) << c.top << " " << c.step;
}

/* Esc at the start of the second level: the first level stays, the file
** ends with the incomplete mark. */
TEST(RoughLevels, EscBetweenLevelsMarksTheFileIncomplete)
{
    trace t;
    t.pts = {{0, 0, -1}, {1, 0, -1}, {2, 0, -1}};
    t.esc_at_begin = 1;
    level_run r = run_levels(&t, 3, 0, 1, 1);
    EXPECT_EQ(r.result, 1);
    int at3 = 0, at2 = 0;
    for (const motion_rec &m : r.recs)
        if (m.code == MREC_FEED || m.code == MREC_PLUNGE) {
            at3 += std::fabs(m.f[2] - 3) < 1e-6;
            at2 += std::fabs(m.f[2] - 2) < 1e-6;
        }
    EXPECT_GT(at3, 0);
    EXPECT_EQ(at2, 0);
    ASSERT_FALSE(r.recs.empty());
    const motion_rec &last = r.recs.back();
    EXPECT_EQ(last.code, MREC_TEXT);
    std::string text(last.raw.begin(), last.raw.end());
    EXPECT_EQ(text.compare(0, std::strlen(MFILE_INCOMPLETE), MFILE_INCOMPLETE), 0);
    EXPECT_EQ(check_abort(), 0);
}

}  // namespace
