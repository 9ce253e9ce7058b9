/*
** stream_test.cpp -- the tool-path stream: the worked examples, the merge
** filter against an oracle on random streams, passes with approach, links
** and leave, ramps, and dropped passes.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>

#include "display/math_consts.h"
#include "doubles.h"
#include "mread.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

std::string tpath(const char *name)
{
    static std::string d;
    if (d.empty()) {
        char t[] = "/tmp/qx_tp_XXXXXX";
        d = mkdtemp(t);
    }
    return d + "/" + name;
}

struct rec {
    int code;
    vec3 p;
};

/* The moves and markers of a file, points as read. */
std::vector<rec> records(const char *name)
{
    mr_file m = mr_read(tpath(name) + ".inc");
    std::vector<rec> out;
    for (size_t i = 1; i < m.recs.size(); i++) {
        const mr_rec &r = m.recs[i];
        rec x{r.code, {0, 0, 0}};
        if (r.words >= 6 && r.code != 206)
            x.p = {mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)};
        if (r.code == 2 || r.code == 3 || r.code == 12 || r.code == 13)
            x.p = {mr_f32(r.data, 24), mr_f32(r.data, 28), mr_f32(r.data, 32)};
        out.push_back(x);
    }
    return out;
}

template <size_t N> void put_text(char (&dst)[N], const char *src)
{
    size_t n = std::min(std::strlen(src), N - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void params(const char *tol, const char *clear)
{
    put_text(cut_params.tolerance, tol);
    put_text(cut_params.clearance, clear);
}

bool near3(const vec3 &a, const vec3 &b, double e) { return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e; }

TEST(Stream, FilterWorkedExample)
{
    dbl_reset();
    params(".001", "1");
    ASSERT_EQ(mfile_create(tpath("we103").c_str(), "wb"), 1);
    tp_stream *s = tp_open_default(TP_RAW, nullptr);
    ASSERT_NE(s, nullptr);
    vec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {2, 0, 0}, p3 = {3, 0.0004, 0};
    tp_move_to(s, &p0);
    tp_move_to(s, &p1);
    tp_move_to(s, &p2);
    EXPECT_EQ(s->run_count, 1u);
    tp_move_to(s, &p3);
    EXPECT_EQ(s->run_count, 2u);
    arc_rec a = {{3, 1.0004, 0}, {0, 0, 1}, {0, -1, 0}, M_PI / 2, 1.0};
    tp_arc_rec(s, &a, 0);
    EXPECT_EQ(tp_end_pass(s), 0);
    tp_close(s);
    mfile_close();
    std::vector<rec> r = records("we103");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].code, 1);   /* the raw stream's first point */
    EXPECT_TRUE(near3(r[0].p, p0, 1e-6));
    EXPECT_EQ(r[1].code, 1);
    EXPECT_TRUE(near3(r[1].p, p3, 1e-6));
    EXPECT_EQ(r[2].code, 3);
    EXPECT_TRUE(near3(r[2].p, vec3{4, 1.0004, 0}, 1e-6));
    EXPECT_EQ(r[3].code, 220);
}

/* Filter rules as a table of small streams: moves written and their ends. */
TEST(Stream, FilterRules)
{
    struct C {
        int n;
        const char *what;
        std::vector<vec3> pts;
        std::vector<vec3> want;   /* the cutting moves after the first point */
    };
    std::vector<C> cases;
    {
        C c{1, "collinear run: one move", {}, {}};
        for (int i = 0; i <= 100; i++)
            c.pts.push_back({i * 0.1, 0, 0});
        c.want = {{10, 0, 0}};
        cases.push_back(c);
    }
    {
        /* points 1 to 100, the first starting the pass; the amplitude varies a
        ** little so that no three points are collinear (those would merge) */
        C c{2, "zig-zag of tol/4: moves end at points 40, 79, 100", {}, {}};
        for (int i = 1; i <= 100; i++)
            c.pts.push_back({(double)i, ((i & 1) ? 0.00025 : -0.00025) * (1 + 0.1 * std::sin(i)), 0});
        c.want = {c.pts[39], c.pts[78], c.pts[99]};
        cases.push_back(c);
    }
    {
        C c{3, "a point within 1e-8 is ignored", {{0, 0, 0}, {1, 0, 0}, {1 + 5e-9, 0, 0}, {1, 1, 0}}, {}};
        c.want = {{1, 0, 0}, {1, 1, 0}};
        cases.push_back(c);
    }
    {
        C c{4, "a return within tol of the run start emits the run", {{0, 0, 0}, {1, 0, 0}, {0.0005, 0, 0}}, {}};
        c.want = {{1, 0, 0}, {0.0005, 0, 0}};
        cases.push_back(c);
    }
    {
        C c{5, "floor crossing: a vertex at the floor", {{0, 0, 5}, {10, 0, -5}, {20, 0, -5}}, {}};
        c.want = {{5, 0, 0}, {20, 0, 0}};
        cases.push_back(c);
    }
    for (const C &c : cases) {
        SCOPED_TRACE(c.n);
        SCOPED_TRACE(c.what);
        dbl_reset();
        params(".001", "1");
        ASSERT_EQ(mfile_create(tpath("rules").c_str(), "wb"), 1);
        tp_stream *s = tp_open_default(TP_RAW, nullptr);
        if (c.n == 5)
            tp_set_ref_height(s, 0.0);
        for (const vec3 &p : c.pts)
            tp_move_to(s, &p);
        tp_end_pass(s);
        tp_close(s);
        mfile_close();
        std::vector<rec> r = records("rules");
        ASSERT_EQ(r.size(), c.want.size() + 2);
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_TRUE(near3(r[i + 1].p, c.want[i], 2e-6)) << i << ": " << r[i + 1].p.x << " " << r[i + 1].p.y << " "
                                                             << r[i + 1].p.z;
    }
}

/* Fresh doubles and the cut parameters of a part of size k: tolerance
** 0.001 k, clearance k. */
void at_size(double k)
{
    dbl_reset();
    char tol[32], clear[32];
    std::snprintf(tol, sizeof tol, "%g", 0.001 * k);
    std::snprintf(clear, sizeof clear, "%g", k);
    params(tol, clear);
}

/* The arc rules at sizes 1e-3, 1 and 1e3 with the tolerance scaled alike:
** lengths the rules compare (the sagitta, the short arc, the gap that
** moves an arc onto the position) scale with the stream's tolerance. */
TEST(Stream, ArcRules)
{
    struct C {
        int n;
        double r, deg, start_off;
        int want_arc;      /* 1 an arc record, 0 a line */
        int want_moves;    /* records between the pass start and 220 */
    } cases[] = {
        {1, 1.0, 1.0, 0, 0, 1},     /* sagitta 3.8e-5 < tol/2 */
        {2, 10.0, 20.0, 0, 1, 1},   /* sagitta 0.15 */
        {3, 1e-3, 30.0, 0, 1, 1},   /* 30 degrees or more stays */
        {4, 1.0, 90.0, 1e-5, 1, 1}, /* start moved onto the position */
        {5, 1.0, 90.0, 1e-3, 1, 2}, /* a line to the start first */
        {6, 1.0, 90.0, 1e-4, 1, 2}, /* a tenth of tol: not a hair, so not moved */
    };
    for (double k : {1.0, 1e-3, 1e3})
        for (const C &c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << k);
            at_size(k);
            ASSERT_EQ(mfile_create(tpath("arcrules").c_str(), "wb"), 1);
            tp_stream *s = tp_open_default(TP_RAW, nullptr);
            vec3 p0 = {0, 0, 0};
            tp_move_to(s, &p0);
            double sw = c.deg * M_PI / 180.0, r = c.r * k;
            arc_rec a = {{c.start_off * k, r, 0}, {0, 0, 1}, {0, -1, 0}, sw, r};
            tp_arc_rec(s, &a, 0);
            tp_end_pass(s);
            tp_close(s);
            mfile_close();
            std::vector<rec> rs = records("arcrules");
            ASSERT_EQ((int)rs.size(), c.want_moves + 2);
            const rec &last = rs[(size_t)c.want_moves];
            EXPECT_EQ(last.code, c.want_arc ? 3 : 1);
            if (c.n >= 4) {
                /* the end moves with the arc only where its start was moved */
                double x = std::sin(sw) * r + (c.n == 4 ? 0 : c.start_off * k);
                EXPECT_NEAR(last.p.x, x, 1e-6 * k);
            }
        }
}

/* A pass that comes back near its start is closed by a line to it within
** the chains' closing gap, set for the part's size: a fixed 2e-4 closed an
** open C of a part a thousandth the size across a fifth of its width. */
TEST(Stream, CloseLoopScales)
{
    for (double k : {1.0, 1e-3, 1e3})
        for (double f : {0.5, 1.5}) {
            SCOPED_TRACE(testing::Message() << "size " << k << " gap " << f);
            at_size(k);
            ASSERT_EQ(mfile_create(tpath("closeloop").c_str(), "wb"), 1);
            const float had = chain_tol;
            chain_tol = (float)(2e-4 * k);
            tp_stream *s = tp_open_default(TP_RAW, nullptr);
            const double g = f * 2e-4 * k;
            vec3 pts[] = {{0, 0, 0}, {k, 0, 0}, {k, k, 0}, {0, g, 0}};
            for (vec3 &p : pts)
                tp_move_to(s, &p);
            tp_close_loop(s);
            chain_tol = had;
            tp_end_pass(s);
            tp_close(s);
            mfile_close();
            std::vector<rec> rs = records("closeloop");
            ASSERT_GE(rs.size(), 2u);
            const rec &last = rs[rs.size() - 2];
            EXPECT_EQ(last.code, 1);
            EXPECT_NEAR(last.p.y, f < 1 ? 0.0 : g, 1e-3 * g) << "closed across the gap, or left open";
        }
}

/* ---- the merge oracle ---------------------------------------------------- */

double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b)
{
    vec3 ab = {b.x - a.x, b.y - a.y, b.z - a.z}, ap = {p.x - a.x, p.y - a.y, p.z - a.z};
    double l2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    double t = l2 > 0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / l2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    vec3 f = {a.x + ab.x * t - p.x, a.y + ab.y * t - p.y, a.z + ab.z * t - p.z};
    return std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
}

std::vector<vec3> collected;
void collect(int what, const vec3 *p, uint32_t)
{
    if (what == 1)
        collected.push_back(*p);
}

/* Random streams from lines, arcs and splines: every input point and the
** input between points lies within tol of the move replacing it. */
/* Every input point within the tolerance of the output, at every size: a
** point dropped for lying on a chord is gone for the chords after it, so
** what counts as "on" must be a small share of the tolerance (a fixed 1e-8
** let a part of 1e-3 cut at 3e-8 drift off). */
TEST(Stream, MergeOracleRandomStreams)
{
    const double tols[] = {1e-2, 1e-3, 3e-5};
    const char *families[] = {"lines", "arcs", "splines"};
    std::uniform_real_distribution<double> u(-1, 1);
    for (double S : {1e-3, 1.0, 1e3}) {
    std::mt19937 rng(17);   /* the same streams at every size */
    for (double tol_1 : tols) {
        const double tol = tol_1 * S;
        SCOPED_TRACE(::testing::Message() << "size " << S << " tol " << tol);
        for (int fam = 0; fam < 3; fam++) {
            long in_pts = 0, out_moves = 0;
            for (int trial = 0; trial < 20; trial++) {
                SCOPED_TRACE(families[fam]);
                std::vector<vec3> input;
                vec3 p = {0, 0, 0};
                input.push_back(p);
                if (fam == 0) {
                    for (int seg = 0; seg < 6; seg++) {
                        vec3 q = {p.x + u(rng) * 5, p.y + u(rng) * 5, p.z + u(rng)};
                        int n = 5 + (int)(rng() % 40);
                        for (int i = 1; i <= n; i++)
                            input.push_back({p.x + (q.x - p.x) * i / n, p.y + (q.y - p.y) * i / n,
                                             p.z + (q.z - p.z) * i / n});
                        p = q;
                    }
                } else if (fam == 1) {
                    double R = 0.5 + std::fabs(u(rng)) * 5, sw = u(rng) * 6;
                    int n = 50 + (int)(rng() % 300);
                    for (int i = 1; i <= n; i++) {
                        double t = sw * i / n;
                        input.push_back({R * std::sin(t), R * (1 - std::cos(t)), 0.1 * t});
                    }
                } else {
                    vec3 c[4] = {{0, 0, 0}, {u(rng) * 5, u(rng) * 5, u(rng)}, {u(rng) * 5, u(rng) * 5, u(rng)},
                                 {u(rng) * 5, u(rng) * 5, u(rng)}};
                    int n = 100 + (int)(rng() % 400);
                    for (int i = 1; i <= n; i++) {
                        double t = (double)i / n, s1 = 1 - t;
                        double b0 = s1 * s1 * s1, b1 = 3 * s1 * s1 * t, b2 = 3 * s1 * t * t, b3 = t * t * t;
                        input.push_back({b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
                                         b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y,
                                         b0 * c[0].z + b1 * c[1].z + b2 * c[2].z + b3 * c[3].z});
                    }
                }
                collected.clear();
                params(".001", "1");
                tp_stream *s = tp_open(TP_RAW | TP_OUTPUT_FRAME, nullptr, collect, nullptr);
                tp_set_tolerance(s, tol);
                for (vec3 &q : input) {
                    q = {q.x * S, q.y * S, q.z * S};
                    tp_line(s, &q, 1, nullptr);
                }
                tp_end_pass(s);
                tp_close(s);
                ASSERT_GE(collected.size(), 2u);
                in_pts += (long)input.size();
                out_moves += (long)collected.size() - 1;
                /* walk the input along the output polyline (no fold: in order) */
                size_t seg = 0;
                for (size_t i = 0; i < input.size(); i++) {
                    for (int k = 0; k < 8; k++) {
                        vec3 q = input[i];
                        if (i + 1 < input.size()) {
                            double f = k / 8.0;
                            q = {input[i].x + (input[i + 1].x - input[i].x) * f,
                                 input[i].y + (input[i + 1].y - input[i].y) * f,
                                 input[i].z + (input[i + 1].z - input[i].z) * f};
                        } else if (k > 0) {
                            break;
                        }
                        double best = 1e30;
                        size_t at = seg;
                        for (size_t j = seg; j + 1 < collected.size() && j <= seg + 1; j++) {
                            double d = seg_dist(q, collected[j], collected[j + 1]);
                            if (d < best) {
                                best = d;
                                at = j;
                            }
                        }
                        ASSERT_LE(best, tol * (1 + 1e-6)) << "point " << i << " sample " << k;
                        seg = at;
                    }
                }
            }
            std::printf("[ reduction ] size %-6g %-8s tol %-6g: %ld points -> %ld moves (%.1f : 1)\n", S, families[fam],
                        tol, in_pts, out_moves, (double)in_pts / (double)out_moves);
        }
    }
    }
}

/* ---- passes, approach, links and leave --------------------------------------- */

tp_stream *open_104(uint32_t extra)
{
    params(".001", "1");
    tp_stream *s = tp_open_default(TP_LEAVE_FAR | extra, nullptr);
    tp_set_feed_distance(s, 0.1);
    s->retract_dist = 0.5;
    s->link_lift = 0;
    tp_set_link_distance(s, 0.25);
    tp_set_move_kinds(s, 0, 1, 1, 1);
    return s;
}

TEST(Stream, ApproachWorkedExample)
{
    struct C {
        int n;
        vec3 second;
        std::vector<rec> want;
    } cases[] = {
        {1, {10, 5, -1}, {{220, {}}, {0, {10, 0, 1}}, {0, {10, 5, 1}}, {0, {10, 5, -0.9}}, {11, {10, 5, -1}}, {222, {}}}},
        {2, {10, 0.2, -1}, {{220, {}}, {1, {10, 0.2, -1}}, {222, {}}}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        ASSERT_EQ(mfile_create(tpath("we104").c_str(), "wb"), 1);
        tp_stream *s = open_104(0);
        vec3 a = {0, 0, -1}, b = {10, 0, -1};
        tp_move_to(s, &a);
        tp_move_to(s, &b);
        tp_end_pass(s);
        tp_move_to(s, &c.second);
        vec3 e = {c.second.x + 1, c.second.y, -1};
        tp_move_to(s, &e);
        tp_end_pass(s);
        tp_close(s);
        mfile_close();
        std::vector<rec> r = records("we104");
        std::vector<rec> head = {{0, {0, 0, 1}}, {0, {0, 0, -0.9}}, {11, {0, 0, -1}}, {222, {}}, {1, {10, 0, -1}}};
        ASSERT_GE(r.size(), head.size() + c.want.size());
        for (size_t i = 0; i < head.size(); i++) {
            EXPECT_EQ(r[i].code, head[i].code) << i;
            EXPECT_TRUE(near3(r[i].p, head[i].p, 1e-6)) << i;
        }
        for (size_t i = 0; i < c.want.size(); i++) {
            const rec &g = r[head.size() + i];
            EXPECT_EQ(g.code, c.want[i].code) << i;
            EXPECT_TRUE(near3(g.p, c.want[i].p, 1e-6)) << i << ": " << g.p.x << " " << g.p.y << " " << g.p.z;
        }
    }
}

/* Random pass sequences, styles 0 to 3: each pass entered at its first
** point, 222 after each approach and link and never after a leave, 220 after
** each kept pass, the final leave at the clearance. */
TEST(Stream, RandomPassSequences)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 80; trial++) {
        SCOPED_TRACE(trial);
        int style = trial % 4;
        dbl_reset();
        ASSERT_EQ(mfile_create(tpath("passes").c_str(), "wb"), 1);
        params(".001", "2");
        uint32_t far = (trial & 4) ? (uint32_t)TP_LEAVE_FAR : 0u, always = (trial & 8) ? (uint32_t)TP_LEAVE_ALWAYS : 0u;
        tp_stream *s = tp_open_default(tp_style_bits(style) | far | always,
                                       nullptr);
        if (trial & 16)
            tp_set_feed_distance(s, u(rng) * 0.5);
        s->retract_dist = u(rng);
        s->link_lift = (trial & 32) ? u(rng) * 0.5 : 0;
        tp_set_link_distance(s, u(rng) * 5);
        tp_set_move_kinds(s, 0, (int)(rng() % 2), 1, 1);
        if (trial & 64) {
            vec3 d = {1, 0, 0};
            tp_set_lead_in(s, &d, 0.2);
            tp_set_lead_out(s, &d, 0.2);
            tp_set_lead_words(s, 2 | 0x100, 2 | 0x100);
        }
        int passes = 2 + (int)(rng() % 5);
        std::vector<vec3> starts;
        for (int k = 0; k < passes; k++) {
            vec3 p = {u(rng) * 10, u(rng) * 10, -u(rng) * 2};
            starts.push_back(p);
            int n = 2 + (int)(rng() % 5);
            for (int i = 0; i < n; i++) {
                vec3 q = {p.x + i * 0.7, p.y + (i & 1) * 0.3, p.z};
                tp_move_to(s, &q);
            }
            EXPECT_EQ(tp_end_pass(s), 0);
        }
        EXPECT_EQ(tp_close(s), 0);
        mfile_close();
        std::vector<rec> r = records("passes");
        /* after each 222 comes the first cutting point of a pass, at its start */
        int n222 = 0, n220 = 0;
        for (size_t i = 0; i < r.size(); i++) {
            if (r[i].code == 222) {
                ASSERT_GT(i, 0u);
                ASSERT_LT((size_t)n222, starts.size());
                EXPECT_TRUE(near3(r[i - 1].p, starts[(size_t)n222], 2e-6)) << "pass " << n222;
                n222++;
            }
            if (r[i].code == 220) {
                n220++;
                /* the next record is a leave/link or the end, never a 222 */
                if (i + 1 < r.size()) {
                    EXPECT_NE(r[i + 1].code, 222);
                }
            }
        }
        EXPECT_EQ(n222, passes);
        EXPECT_EQ(n220, passes);
        /* the final leave ends at the clearance */
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().code, 0);
        EXPECT_GE(r.back().p.z, 2.0 - 1e-6);
    }
}

/* A dropped short pass leaves nothing behind: its approach and moves are cut
** from the file and the next pass is planned from the last kept pass. */
TEST(Stream, DroppedShortPassLeavesNothing)
{
    dbl_reset();
    ASSERT_EQ(mfile_create(tpath("drop").c_str(), "wb"), 1);
    tp_stream *s = open_104(0);
    vec3 a = {0, 0, -1}, b = {10, 0, -1}, c = {10, 0.2, -1}, d = {10, 0.2 + 1e-5, -1};
    tp_move_to(s, &a);
    tp_move_to(s, &b);
    ASSERT_EQ(tp_end_pass(s), 0);
    int64_t kept = mfile_offset();
    tp_move_to(s, &c);
    tp_move_to(s, &d);
    EXPECT_EQ(tp_end_pass(s), -1);
    EXPECT_EQ(mfile_offset(), kept);
    vec3 e = {10, 0.15, -1}, f = {0, 0.15, -1};
    tp_move_to(s, &e);
    tp_move_to(s, &f);
    tp_end_pass(s);
    tp_close(s);
    mfile_close();
    std::vector<rec> r = records("drop");
    /* ... 1 to b, 220, then the link from b straight to e at depth */
    size_t i = 0;
    while (i < r.size() && r[i].code != 220)
        i++;
    ASSERT_LT(i + 2, r.size());
    EXPECT_EQ(r[i + 1].code, 1);
    EXPECT_TRUE(near3(r[i + 1].p, e, 1e-6));
    EXPECT_EQ(r[i + 2].code, 222);
}

TEST(Stream, OpenAndSettings)
{
    dbl_reset();
    params(".000000001", "1");
    tp_stream *s = tp_open_default(0, nullptr);
    EXPECT_DOUBLE_EQ(s->tol, 1e-8);
    EXPECT_TRUE(s->flags & TP_NO_MERGE);
    EXPECT_TRUE(s->flags & TP_NO_RECORDS);   /* no file open */
    EXPECT_EQ(s->file_start, -1);
    tp_set_tolerance(s, 0.01);
    EXPECT_TRUE(s->flags & TP_NO_MERGE);
    /* the floor of a link goes with the run's tolerance, the one opened with */
    tp_set_link_distance(s, 0);
    EXPECT_DOUBLE_EQ(s->link_dist, 1e-4 * (1e-8 / 0.001));
    EXPECT_DOUBLE_EQ(tp_len(s, 1e-4), s->link_dist);
    EXPECT_EQ(tp_close(s), -1);              /* never received a point */
    dbl_rotary = 2;
    EXPECT_EQ(tp_open_default(0, nullptr), nullptr);
    EXPECT_EQ(dbl_count(1291), 1);
    dbl_rotary = 0;
}

/* ---- ramps ---------------------------------------------------------------- */

TEST(Stream, RampExamples)
{
    struct C {
        int n, mode;
        double depth, step, len;
        int moves_before_p;   /* ramp records before the final feed */
    } cases[] = {
        {1, 1, 0.3, 0.1, 1.0, 5},
        {2, 1, 0.25, 0.1, 1.0, 5},
        {3, 1, 0.3, 0.0, 1.0, 1},
        {4, 2, 0.5, 0.2, 0.5, 3},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.n);
        dbl_reset();
        ASSERT_EQ(mfile_create(tpath("ramp").c_str(), "wb"), 1);
        params(".001", "1");
        tp_stream *s = tp_open_default(TP_RAW, nullptr);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        vec3 dir = {1, 0, 0}, pt = {0, 0, 0};
        tp_ramp_set((uint8_t)c.mode, 0, c.len, c.step, 0, 0, s);
        tp_ramp_set_geom(&dir, &pt, 0, s);
        vec3 top = {0, 0, 0}, a = {0, 0, 1};
        mfile_last_set(&top);
        vec3 p = {0, 0, -c.depth};
        tp_plunge_to(s, &p, &a);
        tp_close(s);
        mfile_close();
        std::vector<rec> r = records("ramp");
        ASSERT_GE(r.size(), (size_t)c.moves_before_p);
        if (c.n == 1) {
            vec3 want[] = {{1, 0, -0.1}, {0, 0, -0.1}, {1, 0, -0.2}, {0, 0, -0.2}, {1, 0, -0.3}, {0, 0, -0.3}};
            ASSERT_EQ(r.size(), 6u);
            for (int i = 0; i < 6; i++)
                EXPECT_TRUE(near3(r[(size_t)i].p, want[i], 1e-6)) << i;
        }
        if (c.n == 3) {
            ASSERT_EQ(r.size(), 1u);   /* straight down, already at p */
        }
        if (c.n == 4) {
            ASSERT_EQ(r.size(), 3u);   /* the last turn ends on p */
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(r[(size_t)i].code, 13);
                EXPECT_NEAR(r[(size_t)i].p.z, -0.5 * (i + 1) / 3.0, 1e-6);
            }
        }
    }
}

/* Random ramps: no leg or turn deeper than the step, nothing below the cut
** point, the plunge ends on it. */
TEST(Stream, RandomRamps)
{
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        dbl_reset();
        ASSERT_EQ(mfile_create(tpath("rramp").c_str(), "wb"), 1);
        params(".001", "1");
        tp_stream *s = tp_open_default(TP_RAW, nullptr);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        int mode = 1 + trial % 2;
        double depth = 0.01 + u(rng) * 2, step = 0.01 + u(rng) * 0.5, len = 0.05 + u(rng) * 2;
        vec3 dir = {std::cos(trial * 0.7), std::sin(trial * 0.7), 0};
        vec3 pt = {u(rng) * 3, u(rng) * 3, 0};
        tp_ramp_set((uint8_t)mode, (uint8_t)((trial & 4) ? 2 : 0), len, step, 0, (uint8_t)((trial >> 3) & 1), s);
        tp_ramp_set_geom(&dir, &pt, (uint32_t)((trial >> 4) & 1), s);
        vec3 top = {u(rng), u(rng), 1.0}, a = {0, 0, 1};
        mfile_last_set(&top);
        vec3 p = {u(rng) * 2, u(rng) * 2, 1.0 - depth};
        tp_plunge_to(s, &p, &a);
        tp_close(s);
        mfile_close();
        std::vector<rec> r = records("rramp");
        ASSERT_FALSE(r.empty());
        double prev = 1.0;
        for (const rec &x : r) {
            EXPECT_GE(x.p.z, p.z - 1e-5);
            EXPECT_LE(prev - x.p.z, step + 1e-5);
            prev = x.p.z;
        }
        EXPECT_TRUE(near3(r.back().p, p, 1e-5));
    }
}

}  // namespace

/* The bytes a long noisy stream writes, pinned: a faster merge filter must
** write exactly what it wrote before. Per size one hash over passes with
** and without folding. */
TEST(Stream, WrittenBytesArePinned)
{
    struct kase {
        double size;
        const char *tol;
        uint64_t pinned;
    } cases[] = {{1e-3, ".000001", 0x6ed82c71cf405a6full},
                 {1.0, ".001", 0x0054ba52b580928aull},
                 {1e3, "1", 0xbf1c23210099d69cull}};
    for (const kase &k : cases) {
        SCOPED_TRACE(k.size);
        dbl_reset();
        params(k.tol, "1");
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1, 1);
        uint64_t h = 1469598103934665603ull;
        for (uint32_t flags : {0u, (uint32_t)TP_FOLD}) {
            ASSERT_EQ(mfile_create(tpath("pinned").c_str(), "wb"), 1);
            tp_stream *s = tp_open_default(flags, nullptr);
            ASSERT_NE(s, nullptr);
            tp_set_move_kinds(s, 0, 1, 1, 1);
            const double c = k.size;
            for (int pass = 0; pass < 3; pass++) {
                for (int i = 0; i < 3000; i++) {
                    /* wavy, noisy, now and then doubling back */
                    double x = i * 0.001 - (i % 500 > 490 ? 0.002 * (i % 500 - 490) : 0.0);
                    vec3 p = {c * x, c * (pass + 0.2 * std::sin(i * 0.002) + u(rng) * 1e-4),
                              c * -0.5};
                    tp_line(s, &p, 1, nullptr);
                }
                arc_rec a = {{c * 3, c * (pass + 0.5), c * -0.5}, {0, 0, 1}, {0, -1, 0}, M_PI, c * 0.5};
                tp_arc_rec(s, &a, 0);
                tp_end_pass(s);
            }
            tp_close(s);
            mfile_close();
            FILE *f = std::fopen((tpath("pinned") + ".inc").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            long n = 0;
            for (int ch; (ch = std::fgetc(f)) != EOF; n++)
                h = (h ^ (uint8_t)ch) * 1099511628211ull;
            std::fclose(f);
            EXPECT_GT(n, 286);
        }
        std::printf("pinned stream size %.0e: 0x%016llxull\n", k.size, (unsigned long long)h);
        EXPECT_EQ(h, k.pinned);
    }
}
