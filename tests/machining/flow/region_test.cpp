// The flowline cut loop by loop over a trimmed stored plane, files read
// back: every cutting position inside the trimmed domain, the regions cut
// one after the other with no pass reaching over a gap, the whole domain
// covered; loops outside the window and loops too small skipped; between
// passes the tool following the loop on the boundary's offset.
#include "env.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/motion_read.h"
#include "machining/ma_flow.h"
#include "machining/ma_flow_cut.h"
#include "toolpath/cut_menu.h"

#include "as_stored.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp_int.h"
#include "toolpath/toolinfo.h"

#include "../../surfaces/tri/trim_fix.h"

namespace {

std::string reg_path(const std::string &name)
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string p = std::string("/tmp/qx_flowregion_") + t->name() + "_" + std::to_string(getpid()) + "_" + name;
    std::replace(p.begin(), p.end(), ' ', '_');
    return p;
}

void reg_text(char *out, size_t size, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, "%.6g", v);
    std::snprintf(out, size, "%.*s", (int)size - 1, t);
}

/* A flat stored surface of side S whose (u, v) in [0, 1] is (S u, S v, 0). */
uint32_t reg_plane(double S)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = nurbs_cp{i ? S : 0, j ? S : 0, 0, 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    uint32_t e = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &e, nullptr), 0);
    nurbs_surf_free(&s);
    return e;
}

ring reg_poly(double cx, double cy, double rx, double ry, int n, bool cw, double phase = 0)
{
    ring r;
    for (int i = 0; i < n; i++) {
        double a = (cw ? -1 : 1) * (2 * M_PI * i / n + phase);
        r.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return r;
}

struct reg_pos {
    vec3 p;
    int  code;
    int  pass;      /* passes ended so far (record 220) */
};

struct reg_opts {
    uint32_t flags = 0;         /* the surface's direction and reversal bits */
    bool     contour = false;
    double   window[4] = {0, 0, 1, 1};
};

/* The 3-axis cut of the plane with the loops, ball of radius 0.05 S,
** step-over 0.05 S, region mode: every position written in order. */
std::vector<reg_pos> reg_run(double S, const std::vector<ring> &loops, const reg_opts &o, int *rc,
                             std::vector<int> *codes = nullptr)
{
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_set_geometry(0.05 * S, 0.05 * S, 0, 1);
    reg_text(cut_params.tolerance, sizeof cut_params.tolerance, 1e-4 * S);
    reg_text(cut_params.stepover, sizeof cut_params.stepover, 0.05 * S);
    reg_text(cut_params.clearance, sizeof cut_params.clearance, 2 * S);
    cut_params.stepover_mode = 1;
    cut_params.c81 = cut_params.c963 = 0;
    cut_params.c87 = 2;
    cut_params.opt_a3 = 1;
    cut_params.opt_b3 = o.contour ? 1 : 0;
    cut_params.lead_choice = 0;
    cut_params.ref_height[0] = 0;
    nc_axis_mode_set(0, 0);
    tool_dsp_bits_put(4);
    uint32_t surf = reg_plane(S);
    if (!loops.empty())
        trim_loops(surf, loops);
    std::string path = reg_path(std::to_string(S) + ".inc");
    EXPECT_EQ(mfile_create(path.c_str(), "wb"), 1);
    EXPECT_EQ(ma_flow_open_stream(), 0);
    surf_obj obj{};
    surf_clear(&obj);
    EXPECT_EQ(surf_load_at(&obj, surf), 0);
    EXPECT_EQ(surf_open(&obj), 0);
    surf_set_flags(&obj, o.flags);
    tool_rec t = tool_cur;
    auto *job = static_cast<ma_flow_job *>(emalloc(sizeof(ma_flow_job)));
    std::memset(job, 0, sizeof *job);
    *rc = -1;
    if (ma_flow_setup(&obj, job) == 0 && ma_flow_boundary(&obj, job) == 0) {
        /* the window as the two picked corners leave it */
        std::memcpy(job->window, o.window, sizeof o.window);
        if (ma_flow_check_setup(&obj, job) == 0 && ma_flow_passes(&obj, job) == 0) {
            if (codes)
                for (int i = 0; i < job->region_count; i++) {
                    codes->push_back(ma_flow_region_begin(i, job, &obj));
                    ma_flow_region_end(i, job);
                }
            *rc = ma_flow_cut_job(&obj, job, &t, nullptr);
        }
    }
    ma_flow_free(&obj, job);
    efree(job);
    surf_close(&obj);
    ma_flow_end();
    std::vector<motion_rec> recs;
    std::string why;
    EXPECT_TRUE(read_motion(path, &recs, &why)) << why;
    std::vector<reg_pos> out;
    int pass = 0;
    for (const motion_rec &m : recs) {
        if (m.code == 220)
            pass++;
        /* rapid, feed and plunge moves: the tool's record is no position */
        if ((m.code == 0 || m.code == 1 || m.code == 11) && m.f.size() >= 3)
            out.push_back({{m.f[0], m.f[1], m.f[2]}, m.code, pass});
    }
    if (!getenv("QX_KEEP"))
        std::remove(path.c_str());
    return out;
}

/* The trimmed domain as the oracle reads it: the range square first when
** the loops hold no outer loop; the rings as stored (f32). */
std::vector<ring> reg_domain(const std::vector<ring> &loops)
{
    std::vector<ring> d;
    bool outer = false;
    for (const ring &L : loops) {
        double a = 0;
        for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++)
            a += L[j].x * L[i].y - L[i].x * L[j].y;
        outer = outer || a > 0;
    }
    if (!outer)
        d.push_back({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    for (ring L : loops) {
        for (vec2 &p : L)
            p = {as_stored(p.x), as_stored(p.y)};
        d.push_back(L);
    }
    return d;
}

double reg_seg_dist(vec2 p, vec2 a, vec2 b)
{
    double dx = b.x - a.x, dy = b.y - a.y, t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

/* Distance in (u, v) from the domain's boundary. */
double reg_edge_dist(const std::vector<ring> &dom, vec2 p)
{
    double best = 1e300;
    for (const ring &L : dom)
        for (size_t i = 0; i < L.size(); i++)
            best = std::min(best, reg_seg_dist(p, L[i], L[(i + 1) % L.size()]));
    return best;
}

/* Inside the domain, or on its boundary within eps. */
bool reg_inside(const std::vector<ring> &dom, vec2 p, double eps)
{
    return ray_inside(dom, p) || reg_edge_dist(dom, p) <= eps;
}

}  // namespace


namespace {

constexpr double REG_STEP = 0.05;   /* step-over and ball radius, in units of S */

/* A run: the positions between two rises to the clearance, passes by index. */
struct reg_run_t {
    std::vector<reg_pos> pos;
};

std::vector<reg_run_t> reg_runs(const std::vector<reg_pos> &all, double S)
{
    std::vector<reg_run_t> runs;
    bool open = false;
    for (const reg_pos &p : all) {
        if (p.p.z > S) {
            open = false;
            continue;
        }
        if (!open)
            runs.emplace_back();
        open = true;
        runs.back().pos.push_back(p);
    }
    return runs;
}

vec2 reg_uv(const vec3 &p, double S) { return {p.x / S, p.y / S}; }

/* The across coordinate of a position, in (u, v). */
double reg_across(const vec3 &p, double S, bool along_u) { return (along_u ? p.y : p.x) / S; }

/* The passes of a run: for each pass index with cut moves, its moves. */
struct reg_pass {
    double across;
    std::vector<std::pair<vec2, vec2>> cuts;
    std::vector<vec2> before;     /* positions written ahead of its first cut */
    vec2 start, end;
};

std::vector<reg_pass> reg_passes(const reg_run_t &run, double S, bool along_u)
{
    std::vector<reg_pass> out;
    int cur = -1;
    for (size_t i = 0; i < run.pos.size(); i++) {
        const reg_pos &p = run.pos[i];
        if (p.pass != cur) {
            out.emplace_back();
            cur = p.pass;
        }
        reg_pass &q = out.back();
        vec2 uv = reg_uv(p.p, S);
        /* a feed that changes the across value is the link to the pass
        ** (the stream writes short links as feeds) */
        vec2 from = i > 0 ? reg_uv(run.pos[i - 1].p, S) : uv;
        const double d_across = along_u ? uv.y - from.y : uv.x - from.x;
        if (p.code == 1 && i > 0 && std::fabs(d_across) <= 1e-4) {
            if (q.cuts.empty())
                q.start = from;
            q.cuts.push_back({from, uv});
            q.end = uv;
            q.across = reg_across(p.p, S, along_u);
        } else if (q.cuts.empty()) {
            q.before.push_back(uv);
        }
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const reg_pass &q) { return q.cuts.empty(); }), out.end());
    return out;
}

struct reg_case {
    const char *name;
    std::vector<ring> loops;
};

std::vector<reg_case> reg_cases()
{
    return {
        {"plate with a hole", {reg_poly(0.5, 0.45, 0.22, 0.25, 20, true)}},
        {"two loops apart", {reg_poly(0.27, 0.5, 0.22, 0.4, 24, false, 0.1), reg_poly(0.77, 0.45, 0.18, 0.3, 18, false, 0.2)}},
        {"a U", {{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.65, 0.9}, {0.6, 0.38}, {0.4, 0.42}, {0.35, 0.9}, {0.1, 0.9}}}},
        /* the notch's floor and walls run along the passes' two ways */
        {"a square U", {{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.65, 0.9}, {0.65, 0.4}, {0.35, 0.4}, {0.35, 0.9}, {0.1, 0.9}}}},
        {"a square C", {{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.35}, {0.4, 0.35}, {0.4, 0.65}, {0.9, 0.65}, {0.9, 0.9}, {0.1, 0.9}}}},
    };
}

/* The direction bits: along v, along u, along u with both reversed. */
constexpr uint32_t REG_DIRS[3] = {0, 2, 2 | 4 | 8};

bool reg_along_u(uint32_t flags) { return (flags & 2) != 0; }
double reg_across_sign(uint32_t flags) { return (flags & (reg_along_u(flags) ? 8 : 4)) ? -1.0 : 1.0; }

}  // namespace

using FlowRegion = FlowDesign;

/* Region by region: every cutting position and every cut inside the trimmed
** domain (no pass reaches over a hole or a gap), one run of passes per
** region cut, stepping across one way without passing the step-over, each
** pass one stretch; every point of the domain near a cut. */
TEST_F(FlowRegion, RegionsCutOneAfterAnother)
{
    for (const reg_case &c : reg_cases())
        for (uint32_t flags : REG_DIRS)
            for (double S : SIZES) {
                SCOPED_TRACE(testing::Message() << c.name << " flags " << flags << " size " << S);
                const bool au = reg_along_u(flags);
                const double sign = reg_across_sign(flags);
                std::vector<ring> dom = reg_domain(c.loops);
                reg_opts o;
                o.flags = flags;
                int rc = -1;
                std::vector<int> codes;
                std::vector<reg_pos> all = reg_run(S, c.loops, o, &rc, &codes);
                ASSERT_EQ(rc, 0);
                /* the cut tolerance and the file's single precision, in (u, v) */
                const double eps = 1e-4 + 4e-7 * 3;
                std::vector<reg_run_t> runs = reg_runs(all, S);
                EXPECT_EQ((long)runs.size(), std::count(codes.begin(), codes.end(), 0));
                std::vector<std::pair<vec2, vec2>> cuts;
                for (const reg_run_t &run : runs) {
                    for (const reg_pos &p : run.pos) {
                        EXPECT_NEAR(p.p.z, REG_STEP * S, eps * S);
                        EXPECT_TRUE(reg_inside(dom, reg_uv(p.p, S), eps)) << p.p.x / S << " " << p.p.y / S;
                    }
                    std::vector<reg_pass> passes = reg_passes(run, S, au);
                    ASSERT_FALSE(passes.empty());
                    for (size_t k = 0; k < passes.size(); k++) {
                        const reg_pass &q = passes[k];
                        for (const auto &m : q.cuts) {
                            cuts.push_back(m);
                            EXPECT_NEAR((au ? m.first.y : m.first.x), q.across, eps) << "a pass off its iso line";
                            for (double f : {0.125, 0.25, 0.5, 0.75, 0.875}) {
                                vec2 x = {m.first.x + f * (m.second.x - m.first.x), m.first.y + f * (m.second.y - m.first.y)};
                                EXPECT_TRUE(reg_inside(dom, x, eps)) << "a cut over a gap at " << x.x << " " << x.y;
                            }
                        }
                        if (k > 0) {
                            double d = sign * (q.across - passes[k - 1].across);
                            EXPECT_GT(d, 0.0) << "the passes of a region step back";
                            EXPECT_LE(d, REG_STEP + eps);
                        }
                    }
                }
                /* coverage: each point of the domain at least half a step
                ** inside it is within a step of a cut */
                double worst = 0;
                for (int i = 0; i <= 40; i++)
                    for (int j = 0; j <= 40; j++) {
                        vec2 x = {i / 40.0, j / 40.0};
                        if (!ray_inside(dom, x) || reg_edge_dist(dom, x) < 0.5 * REG_STEP)
                            continue;
                        double best = 1e300;
                        for (const auto &m : cuts)
                            best = std::min(best, reg_seg_dist(x, m.first, m.second));
                        worst = std::max(worst, best);
                    }
                EXPECT_LE(worst, REG_STEP + eps);
            }
}

/* A window over the left of two loops with a tiny loop beside: the loop
** apart from the window is skipped (2), the tiny loop too (3); a window
** through the right loop cuts its part inside. Nothing is cut outside the
** window or in the tiny loop. */
TEST_F(FlowRegion, LoopsApartOrTooSmallSkipped)
{
    const std::vector<ring> loops = {reg_poly(0.27, 0.5, 0.22, 0.4, 24, false, 0.1),
                                     reg_poly(0.77, 0.45, 0.18, 0.3, 18, false, 0.2),
                                     {{0.03, 0.03}, {0.034, 0.03}, {0.034, 0.034}, {0.03, 0.034}}};
    const struct {
        double u_max;
        std::vector<int> codes;     /* sorted */
    } windows[] = {{0.5, {0, 2, 3}}, {0.65, {0, 0, 2, 3}}};
    for (const auto &w : windows)
        for (double S : SIZES) {
            SCOPED_TRACE(testing::Message() << "window to u " << w.u_max << " size " << S);
            reg_opts o;
            o.flags = 2;
            o.window[2] = w.u_max;
            int rc = -1;
            std::vector<int> codes;
            std::vector<reg_pos> all = reg_run(S, loops, o, &rc, &codes);
            ASSERT_EQ(rc, 0);
            std::sort(codes.begin(), codes.end());
            EXPECT_EQ(codes, w.codes);
            std::vector<ring> dom = reg_domain(loops);
            const double eps = 1e-4 + 4e-7 * 3;
            int right = 0;
            for (const reg_pos &p : all) {
                if (p.p.z > S)
                    continue;
                vec2 uv = reg_uv(p.p, S);
                EXPECT_LE(uv.x, w.u_max + eps);
                EXPECT_TRUE(reg_inside(dom, uv, eps));
                EXPECT_FALSE(uv.x < 0.04 && uv.y < 0.04) << "the tiny loop cut";
                right += uv.x > 0.5;
            }
            EXPECT_EQ(right > 0, w.u_max > 0.6) << "the right loop's part in the window";
        }
}

/* Loop contour: between the passes of a region the tool follows the loop
** from where the pass left it to where the next begins, on the loop's
** offset, stepping across the way the passes go, written as links; without
** the contour the passes are joined straight. */
TEST_F(FlowRegion, ContourFollowsTheLoop)
{
    const std::vector<ring> loops = {reg_poly(0.27, 0.5, 0.22, 0.4, 24, false, 0.1),
                                     reg_poly(0.77, 0.45, 0.18, 0.3, 18, false, 0.2)};
    const std::vector<ring> dom = reg_domain(loops);
    for (uint32_t flags : {0u, 2u, 2u | 8u, 4u})
        for (bool contour : {true, false})
            for (double S : SIZES) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " contour " << contour << " size " << S);
                const bool au = reg_along_u(flags);
                const double sign = reg_across_sign(flags);
                reg_opts o;
                o.flags = flags;
                o.contour = contour;
                int rc = -1;
                std::vector<reg_pos> all = reg_run(S, loops, o, &rc);
                ASSERT_EQ(rc, 0);
                const double eps = 1e-4 + 4e-7 * 3;
                std::vector<reg_run_t> runs = reg_runs(all, S);
                EXPECT_EQ(runs.size(), 2u);
                int between = 0, joins = 0;
                for (const reg_run_t &run : runs) {
                    std::vector<reg_pass> passes = reg_passes(run, S, au);
                    for (size_t k = 1; k < passes.size(); k++) {
                        joins++;
                        /* from the end of the last pass to the start of this one */
                        std::vector<vec2> path = {passes[k - 1].end};
                        for (const vec2 &x : passes[k].before)
                            path.push_back(x);
                        path.push_back(passes[k].start);
                        double len = 0;
                        for (size_t i = 1; i < path.size(); i++) {
                            const vec2 &a = path[i - 1], &b = path[i];
                            len += std::hypot(b.x - a.x, b.y - a.y);
                            double d = sign * ((au ? b.y - a.y : b.x - a.x));
                            EXPECT_GE(d, -eps) << "the contour runs back";
                            if (contour) {
                                EXPECT_LE(reg_edge_dist(dom, b), eps) << "off the loop at " << b.x << " " << b.y;
                            }
                        }
                        /* never the long way round */
                        EXPECT_LT(len, 0.3);
                        between += (int)path.size() - 2;
                    }
                    if (contour) {
                        for (const reg_pos &p : run.pos)
                            EXPECT_TRUE(p.code == 1 || p.code == 11);
                    }
                }
                ASSERT_GT(joins, 10);
                if (contour) {
                    EXPECT_GE(between, joins / 2) << "the loop's corners between passes";
                } else {
                    EXPECT_LE(between, joins) << "a straight join";
                }
            }
}
