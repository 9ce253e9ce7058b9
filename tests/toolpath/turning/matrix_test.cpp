/*
** matrix_test.cpp -- Turn as a user sets it up, every way round: four
** shafts (stepped, tapered, grooved, faced at its free end), the profile's
** own box or a bar rectangle chained as a user picks it (over its top, two
** picks on one edge, two on adjacent edges, two on the axis edge), Down
** from the right and from the left, pass angles 0 and 180, the turning and
** the back-turning insert, Rough, Finish and Both, programmed at the tip or
** at the nose centre, in millimetres and inches, at 1e-3, 1 and 1000 mm.
** Either the form's choices are refused with the message naming the one to
** change, or every move written keeps the nose off the exact shaft and the
** axis, each part of the shaft the insert can reach with stock over it is
** cut down to the allowance, and each part it cannot reach is named.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"

#include "display/math_consts.h"
#include "framework/units.h"
#include "turn_fix.h"
#include "toolpath/rs274_run.h"

using namespace tfx;

namespace {

/* The shafts over the part, at scale s of a 100 mm design: the smaller
** diameter toward the chuck (-X). */
enum shaft_kind { STEP, TAPER, GROOVE, FACE };
const char *const shaft_name[] = {"stepped", "tapered", "grooved", "faced"};

std::vector<seg> shaft_of(shaft_kind k, double s)
{
    auto l = [s](double a, double b, double c, double d) { return L(a * s, b * s, c * s, d * s); };
    switch (k) {
    case TAPER: return {l(-100, 10, -40, 20)};
    case GROOVE:
        return {l(-100, 10, -70, 10), l(-70, 10, -70, 20), l(-70, 20, -58, 20), l(-58, 20, -58, 17),
                l(-58, 17, -54, 17),  l(-54, 17, -54, 20), l(-54, 20, -40, 20)};
    case FACE: return {l(-100, 10, -70, 10), l(-70, 10, -70, 20), l(-70, 20, -40, 20), l(-40, 20, -40, 0)};
    default: return {l(-100, 10, -70, 10), l(-70, 10, -70, 20), l(-70, 20, -40, 20)};
    }
}

/* The bar, a rectangle from (-105, 0) to (-35, 25), as chained: nothing
** (the profile's box), from its right edge over the top to its left edge,
** two picks on its top edge, on its right and top edges, on its bottom
** edge along the axis. */
enum stock_kind { BOX, BAR, TOP, CORNER, AXIS };
const char *const stock_name[] = {"box", "bar", "top edge", "right and top edges", "axis edge"};

std::vector<seg> stock_of(stock_kind k, double s)
{
    auto l = [s](double a, double b, double c, double d) { return L(a * s, b * s, c * s, d * s); };
    switch (k) {
    case BAR: return {l(-35, 0, -35, 25), l(-35, 25, -105, 25), l(-105, 25, -105, 0)};
    case TOP: return {l(-35, 25, -105, 25)};
    case CORNER: return {l(-35, 0, -35, 25), l(-35, 25, -105, 25)};
    case AXIS: return {l(-35, 0, -105, 0)};
    default: return {};
    }
}

/* The library's turning insert R0.8 (edges at 85 and 5 degrees: it cuts
** toward the chuck) and the back-turning one. */
tool_case insert_of(int n, double s)
{
    return n == 1 ? tool_case{85, 5, 0, 0.8 * s, 0, 0, 1} : tool_case{95, 175, 0, 0.8 * s, 0, 0, 3};
}

struct setup {
    shaft_kind shaft;
    stock_kind stock;
    int        choice;          /* 0 Down from right, 1 Down from left */
    double     pass_deg;
    int        insert;          /* 1 or 6 */
    int        kind;            /* 0 rough, 1 finish, 2 both */
    bool       tip, metric;
    double     s;               /* the part's scale: 1 mm is 1 */
    std::string name() const
    {
        std::ostringstream o;
        o << shaft_name[shaft] << ", " << stock_name[stock] << ", Down from " << (choice ? "left" : "right")
          << ", pass " << pass_deg << ", tool " << insert << ", " << (kind == 0 ? "rough" : kind == 1 ? "finish" : "both")
          << (tip ? ", at the tip" : ", at the nose centre") << (metric ? ", mm" : ", inch") << ", scale " << s;
        return o.str();
    }
};

/* In inches the same part is drawn 25.4 times smaller. */
double unit_scale(const setup &u) { return u.metric ? u.s : u.s / 25.4; }

run_case case_of(const setup &u)
{
    double s = unit_scale(u);
    run_case c{};
    c.prof = shaft_of(u.shaft, s);
    c.stock = stock_of(u.stock, s);
    c.tool = insert_of(u.insert, s);
    c.mode = 0;
    c.choice = u.choice;
    c.pass_deg = u.pass_deg;
    c.rough = 1 * s;
    c.fstep = 0.2 * s;
    c.kind = u.kind;
    c.fpasses = 1;
    c.allow1 = c.allow2 = (u.kind == 0 ? 0.4 : u.kind == 2 ? 0.2 : 0) * s;
    c.cut_choice = 0;
    c.home = {u.choice ? -120 * s : -20 * s, 40 * s, 0};
    c.tol = 0.02 * s;
    c.as_command = true;
    c.tip = u.tip;
    c.records = true;
    return c;
}

/* The nose centre of a point the records hold. */
vec3 centre_of(const run_case &c, const vec3 &q)
{
    if (!c.tip)
        return q;
    vec3 d;
    tool_dsp_tip_dir(&d);
    return {q.x + c.tool.cr * d.x, q.y + c.tool.cr * d.y, 0};
}

/* ---- the checks ---- */

struct reach_sample {
    size_t elem;
    vec3   p;
    bool   reachable;
};

/* Points of the profile a nose at the allowance could touch with stock over
** them, and whether the insert's outline, placed there, clears the whole
** shaft (the shaft's own lines, not the operation's). The ends of the
** profile, where the part goes on into the stock's joins, and points whose
** nose would stand beyond the axis are left out. */
std::vector<reach_sample> reach_of_profile(const run_case &c, double V, const insert_model &ins)
{
    std::vector<reach_sample> out;
    const double tol = c.tol, total = [&] {
        double t = 0;
        for (const seg &g : c.prof)
            t += std::hypot(g.q.x - g.p.x, g.q.y - g.p.y);
        return t;
    }();
    std::vector<vec3> pl = polyline(c.prof, c.tool.cr / 8), stock_poly = pl;
    if (!c.stock.empty())
        for (const vec3 &p : polyline(c.stock, c.tool.cr / 8))
            stock_poly.push_back(p);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const vec3 &p : pl)
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x), lo[1] = std::min(lo[1], p.y),
        hi[1] = std::max(hi[1], p.y);
    /* side 1 (the tool cutting toward -X here) keeps the material to the
    ** right of the profile as the pass direction runs it */
    vec3 w = pol(c.pass_deg);
    std::vector<seg> prof = c.prof;
    if ((prof.back().q.x - prof.front().p.x) * w.x + (prof.back().q.y - prof.front().p.y) * w.y < 0)
        prof = reversed(prof);
    double along = 0;
    for (size_t i = 0; i < prof.size(); i++) {
        const seg &g = prof[i];
        double len = std::hypot(g.q.x - g.p.x, g.q.y - g.p.y);
        vec3 d{(g.q.x - g.p.x) / len, (g.q.y - g.p.y) / len, 0};
        /* the material's side: where the stock or the box lies */
        vec3 m{-d.y, d.x, 0};
        vec3 probe{(g.p.x + g.q.x) / 2 + m.x * tol, (g.p.y + g.q.y) / 2 + m.y * tol, 0};
        if (in_part(pl, probe))
            m = {d.y, -d.x, 0};
        int n = std::max(8, (int)std::ceil(len / (c.tool.cr / 2)));
        for (int k = 0; k < n; k++) {
            double t = (k + 0.5) / n;
            if (along + t * len < 2 * (V + tol) || along + t * len > total - 2 * (V + tol))
                continue;
            vec3 p{g.p.x + t * (g.q.x - g.p.x), g.p.y + t * (g.q.y - g.p.y), 0};
            vec3 ctr{p.x + V * m.x, p.y + V * m.y, 0};
            if (dist_to(c.prof, ctr) < V - tol || ctr.y < c.tool.cr + tol)
                continue;
            /* stock over the point: the bar's outline, or the box */
            vec3 probe{p.x + tol * m.x, p.y + tol * m.y, 0};
            bool covered = c.stock.empty()
                               ? probe.x > lo[0] && probe.x < hi[0] && probe.y > lo[1] && probe.y < hi[1]
                               : in_poly(stock_poly, probe);
            if (!covered)
                continue;
            double cl = clearance(ins, ctr, pl);
            if (std::fabs(cl - (V - c.tool.cr)) < 5 * tol && cl > -5 * tol)
                out.push_back({i, p, true});
            else if (cl < -5 * tol)
                out.push_back({i, p, false});
        }
        along += len;
    }
    return out;
}

struct verdict {
    int         moves = 0, cuts = 0, inside = 0, below = 0;
    double      worst = 1e300;      /* the nose's least distance from the shaft, less its radius */
    std::string where;
};

/* Every move of the file, its nose centre sampled along it, against the
** exact shaft and the axis. */
verdict measure(const run_case &c, const run_result &r)
{
    verdict v;
    std::vector<vec3> pl = polyline(c.prof, c.tool.cr / 8);
    const double R = c.tool.cr;
    const vec3 d = centre_of(c, {0, 0, 0});
    for (const move &m0 : r.moves) {
        move m = shifted(m0, d.x, d.y);
        v.moves++;
        v.cuts += cutting(m);
        /* the point the program holds is never beyond the axis */
        v.below += m0.q.y < -1e-3 * c.tol;
        for (const vec3 &p : along(m, R / 4)) {
            double d = dist_to(c.prof, p) - R;
            if (d < v.worst) {
                v.worst = d;
                char b[200];
                std::snprintf(b, sizeof b, "code %d %g %g -> %g %g at %g %g", m.code, m.p.x, m.p.y, m.q.x, m.q.y, p.x,
                              p.y);
                v.where = b;
            }
            v.inside += in_part(pl, p);
            v.below += p.y < R - c.tol;
        }
    }
    return v;
}

/* The lowest horizontal feed pass over x, as nose centres. */
double lowest_pass(const run_case &c, const run_result &r, double x)
{
    double low = 1e300;
    for (const move &m0 : r.moves) {
        if (m0.code != 1)
            continue;
        vec3 p = centre_of(c, m0.p), q = centre_of(c, m0.q);
        if (std::fabs(p.y - q.y) < 1e-6 * std::fabs(c.rough) && std::min(p.x, q.x) <= x && std::max(p.x, q.x) >= x)
            low = std::min(low, p.y);
    }
    return low;
}

/* How near the path's nose centres come to a point. */
double path_dist(const run_case &c, const run_result &r, const vec3 &p)
{
    double best = 1e300;
    const vec3 d = centre_of(c, {0, 0, 0});
    for (const move &m0 : r.moves) {
        if (!cutting(m0))
            continue;
        move m = shifted(m0, d.x, d.y);
        if (!is_arc(m)) {
            best = std::min(best, seg_dist(p, m.p, m.q));
            continue;
        }
        std::vector<vec3> a = along(m, c.tool.cr / 8);
        for (size_t i = 0; i + 1 < a.size(); i++)
            best = std::min(best, seg_dist(p, a[i], a[i + 1]));
    }
    return best;
}

/* The way a setup must go: refused for its choices, or cut. */
int refusal_of(const setup &u)
{
    if (u.choice == 0 && u.pass_deg != 180)
        return 4700;
    if (u.choice == 1 && u.pass_deg != 0)
        return 4701;
    if (u.choice == 0 && u.insert != 1)
        return 4704;
    if (u.choice == 1 && u.insert != 6)
        return 4705;
    return 0;
}

/* Runs one setup and checks it; the run kept for the posting test. */
run_result check_setup(const setup &u)
{
    SCOPED_TRACE(u.name());
    if (u.metric)
        units_set_metric(0);
    else
        units_set_inch(0);
    /* a part finer than the chaining tolerance is chained at one scaled alike */
    const float chain_keep = chain_tol;
    chain_tol = std::min(chain_keep, (float)(chain_keep * u.s / 0.01));
    run_case c = case_of(u);
    run_result r = run(c);
    chain_tol = chain_keep;
    const int refused = refusal_of(u);
    if (refused) {
        EXPECT_EQ(r.rc, -4);
        EXPECT_EQ(r.said.msg, refused);
        return r;
    }
    /* the stock along the axis holds no material around the shaft */
    if (u.stock == AXIS) {
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.reason, 4710);
        return r;
    }
    EXPECT_TRUE(r.rc == 0 || (r.rc == -1 && r.reason == 4561)) << "rc " << r.rc << " reason " << r.reason;
    const double s = unit_scale(u), R = c.tool.cr, V = R + std::fabs(c.allow1);
    tool_rec t = tool_rec_of(c.tool);
    insert_model ins =
        u.kind == 0 ? kept_outline(t, 300 * s, 0, c.cut_choice, c.pass_deg) : real_insert(t, 300 * s);
    std::vector<reach_sample> smp = reach_of_profile(c, V, ins);
    int reachable = 0, unreachable = 0;
    for (const reach_sample &q : smp)
        (q.reachable ? reachable : unreachable)++;
    if (r.rc != 0) {
        /* nothing to cut: the insert reaches no part with stock over it */
        EXPECT_EQ(reachable, 0);
        return r;
    }
    verdict v = measure(c, r);
    EXPECT_GT(v.cuts, 0);
    EXPECT_GE(v.worst, -c.tol) << v.where;
    EXPECT_EQ(v.inside, 0);
    EXPECT_EQ(v.below, 0);
    /* what the insert can reach is cut; what it cannot is named */
    EXPECT_EQ(r.left.msg != 0, unreachable > 0) << reachable << " reachable, " << unreachable << " not";
    if (r.left.msg) {
        EXPECT_TRUE(r.left.msg == 4708 || r.left.msg == 4709) << r.left.msg;
    }
    for (const reach_sample &q : smp) {
        if (!q.reachable)
            continue;
        if (u.kind != 0) {
            EXPECT_LE(path_dist(c, r, q.p), V + 3 * c.tol) << "not finished at " << q.p.x << " " << q.p.y;
            continue;
        }
        /* roughing: a step at most left over each flat */
        bool flat = false;
        for (const seg &e : c.prof)
            flat |= std::fabs(e.p.y - e.q.y) < 1e-9 * s && std::fabs(e.p.y - q.p.y) < 1e-9 * s &&
                    std::min(e.p.x, e.q.x) < q.p.x && std::max(e.p.x, e.q.x) > q.p.x;
        if (flat) {
            EXPECT_LE(lowest_pass(c, r, q.p.x) - (q.p.y + V), c.rough + c.tol) << "stock left at " << q.p.x;
        }
    }
    return r;
}

TEST(TurnMatrix, RefusedOrCutWithoutEnteringThePart)
{
    const shaft_kind shafts[] = {STEP, TAPER, GROOVE, FACE};
    const stock_kind stocks[] = {BOX, BAR, TOP, CORNER, AXIS};
    int n = 0;
    for (double s : {1e-5, 0.01, 10.0})
        for (shaft_kind sh : shafts)
            for (stock_kind st : stocks)
                for (int choice : {0, 1})
                    for (double pass : {0.0, 180.0})
                        for (int insert : {1, 6})
                            for (int kind : {0, 1, 2}) {
                                /* the tip or the centre, millimetres or inches: spread
                                ** over the other choices by a hash of the count */
                                uint32_t h = (uint32_t)n++ * 2654435761u;
                                setup u{sh, st, choice, pass, insert, kind, (h >> 31) != 0, ((h >> 30) & 1) == 0, s};
                                check_setup(u);
                            }
    units_set_inch(0);
}

/* The programs the lathe post makes of the passes, run by the interpreter
** as a lathe: their moves are the file's, and none crosses the axis. A
** file the generation wrote past the axis (as once below) is refused by the
** post, naming the move. */
TEST(TurnMatrix, PostedProgramsMoveAsTheFiles)
{
    char t[] = "/tmp/qx_turnpost_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    const std::string dir = t, nc = dir + "/turn.nc", qxpost = interp::qxpost_at();
    if (interp::rs274_at().empty())
        GTEST_SKIP() << interp::NOT_INSTALLED;
    std::snprintf(cut_params.feed, sizeof cut_params.feed, "0.2");
    std::snprintf(cut_params.plunge, sizeof cut_params.plunge, "0.1");
    std::snprintf(cut_params.spindle, sizeof cut_params.spindle, "800");
    int n = 0;
    for (shaft_kind sh : {STEP, TAPER, GROOVE, FACE})
        for (int side : {0, 1})
            for (double sc : {1.0, 10.0}) {
                setup u{sh, BAR, side, side ? 0.0 : 180.0, side ? 6 : 1, 2, (n & 1) != 0, (n & 2) == 0, sc};
                n++;
                SCOPED_TRACE(u.name());
                u.metric ? units_set_metric(0) : units_set_inch(0);
                run_case c = case_of(u);
                c.keep_file = nc;
                run_result r = run(c);
                ASSERT_EQ(r.rc, 0);
                interp::lathe_program p =
                    interp::post_lathe(qxpost, nc, dir, "-d", u.metric, interp::lathe_inserts(c.tool.cr));
                ASSERT_TRUE(interp::ran(p));
                EXPECT_NE(p.text.find(u.metric ? "G21" : "G20"), std::string::npos);
                EXPECT_EQ(interp::complaints(p.interp_said), "");
                /* the printed diameter's four decimals, the file's single
                ** precision at the part's size */
                const double tol = 1e-4 + 2e-7 * 100 * unit_scale(u);
                interp::expect_lathe_path(interp::lathe_points(p.moves), tfx::ends_of(r.moves), tol, tol);
                if (HasFatalFailure())
                    return;
            }
    units_set_inch(0);
    /* a move past the axis in a file: refused, named, nothing written */
    mfile_create(nc.c_str(), "wb");
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_LATHE;
    tool_cur.corner_radius = 0.8;
    EXPECT_EQ(tool_info_write(&tool_cur), 0);
    const vec3 a{-20, 40, 0}, b{-35.6, 2.4, 0}, below{-36.5, -0.6, 0};
    mfile_put_point(0, &a);
    mfile_put_point(0, &b);
    mfile_put_point(1, &below);
    mfile_close();
    interp::lathe_program p = interp::post_lathe(qxpost, nc, dir, "-d", true, interp::lathe_inserts(0.8));
    EXPECT_NE(p.post_status, 0);
    EXPECT_NE(p.post_said.find("below the lathe's axis (diameter -1.2000)"), std::string::npos) << p.post_said;
    EXPECT_EQ(p.text, "");
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
