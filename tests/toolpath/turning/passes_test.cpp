/*
** passes_test.cpp -- roughing and finishing of chained profiles, measured
** with this file's own geometry: the insert's outline swept along every
** cutting move never cuts into the profile grown by the stock still to be
** left, the nose centre keeps its distance, the roughing pass lines lie one
** rough step apart within the count the stock box gives, and each pass
** goes on until the outline the operation keeps off the profile touches.
** No rapid crosses the profile or runs inside the part; a groove's passes
** come after the pass over them, the way to them rising over the material
** between; stretches of a line outside the boundary or no longer than 1e-4
** cut nothing. With a chained stock, boxed, stepped or tapered, the pass
** lines stay within it grown by the nose radius and the stock left.
*/
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "turn_fix.h"

using namespace tfx;

namespace {

/* A shaft over the part (y 0 is the axis): a face, a chamfer, a groove 3
** wide and 2 deep, a corner arc, a groove 5 deep and narrower (0.5) than
** the nose, shoulders. Its diameter grows to the right. */
std::vector<seg> shaft()
{
    return {L(0, 0, 0, 9),     L(0, 9, 1, 10),   L(1, 10, 10, 10),     L(10, 10, 10, 8),  L(10, 8, 13, 8),
            L(13, 8, 13, 10),  L(13, 10, 20, 10), A(20, 12, 2, -90, 90), L(22, 12, 22, 14), L(22, 14, 30, 14),
            L(30, 14, 30, 9),  L(30, 9, 30.5, 9), L(30.5, 9, 30.5, 14), L(30.5, 14, 40, 14)};
}

/* A random shaft an insert cutting to the right can turn: from its free
** end at x 0 the diameter steps up, with grooves (down and back up) between
** some steps and quarter arcs into some shoulders. */
std::vector<seg> random_steps(std::mt19937 &g)
{
    std::uniform_real_distribution<double> w(0.3, 5), up(0.3, 3), u01(0, 1);
    std::vector<seg> v;
    double x = 0, y = 1 + 4 * u01(g);
    v.push_back(L(0, 0, 0, y));
    int n = 3 + (int)(g() % 5);
    for (int i = 0; i < n; i++) {
        double x1 = x + w(g);
        if (g() % 4 == 0) {
            /* a groove: down, across, up past where it began */
            double d = up(g), gw = w(g) * 0.6;
            v.push_back(L(x, y, x1, y));
            v.push_back(L(x1, y, x1, y - std::min(d, y - 0.3)));
            double yb = y - std::min(d, y - 0.3);
            v.push_back(L(x1, yb, x1 + gw, yb));
            double y1 = y + up(g) * u01(g);
            v.push_back(L(x1 + gw, yb, x1 + gw, y1));
            x = x1 + gw;
            y = y1;
            continue;
        }
        double y1 = y + up(g);
        if (g() % 3 == 0 && x1 - x > 1.2 && y1 - y > 1.2) {
            double r = 0.6;
            v.push_back(L(x, y, x1 - r, y));
            v.push_back(A(x1 - r, y + r, r, -90, 90));
            v.push_back(L(x1, y + r, x1, y1));
        } else {
            v.push_back(L(x, y, x1, y));
            v.push_back(L(x1, y, x1, y1));
        }
        x = x1;
        y = y1;
    }
    v.push_back(L(x, y, x + w(g), y));
    return v;
}

/* Inserts: an 80-degree rhombic one cutting to the left (toward -x, its
** body up and to the right of the nose), the same mirrored for cutting to
** the right, a 55-degree one with more relief, a grooving insert. */
const tool_case turn_left = {85, 5, 0, 0.4, 0, 0, 1};
const tool_case turn_right = {95, 175, 0, 0.4, 0, 0, 3};
const tool_case profile_right = {93, 148, 0, 0.2, 0, 0, 3};
const tool_case groove_down = {90, 90, 0, 0.1, 0.8, 1, 2};

struct check {
    double worst_cut = 1e300;       /* least swept clearance less the stock to be left */
    double worst_nose = 1e300;      /* least nose distance less radius and stock */
    int    nose_in_part = 0;
    int    cuts = 0;
    std::string where;
    double worst_rapid = 1e300;     /* least nose distance less radius on a rapid */
    int    rapid_in_part = 0;       /* rapids inside the part or across its sides */
    std::string rapid_where;
};

/* The stock to be left by every cutting move of the run. */
double stock_left(const run_case &c)
{
    double a = std::min(std::fabs(c.allow1), std::fabs(c.allow2));
    bool rough = c.kind != 1, finish = c.kind != 0;
    int fp = finish ? std::max(c.fpasses, 1) : 0;
    return (rough && !finish) ? a + fp * c.fstep : a;
}

double reach_of(const std::vector<seg> &prof)
{
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const vec3 &p : polyline(prof, 0.05)) {
        lo[0] = std::min(lo[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[0] = std::max(hi[0], p.x);
        hi[1] = std::max(hi[1], p.y);
    }
    return 3 * std::hypot(hi[0] - lo[0] + 4, hi[1] - lo[1] + 4);
}

/* Distance between two segments; 0 when they cross. */
double seg_seg_dist(const vec3 &a, const vec3 &b, const vec3 &p, const vec3 &q)
{
    if (seg_cross(a, b, p, q))
        return 0;
    return std::min({seg_dist(a, p, q), seg_dist(b, p, q), seg_dist(p, a, b), seg_dist(q, a, b)});
}

/* Every cutting move: the insert swept along it, the nose centre on it.
** Every rapid: its least distance from the profile (arcs by chords within
** 1e-6), and whether it runs inside the part: a straight move that crosses
** no side of the part lies wholly in or out of it. */
check measure(const run_case &c, const run_result &r)
{
    check k;
    std::vector<vec3> pl = polyline(c.prof, 0.02), fine = polyline(c.prof), part = pl;
    part.push_back({pl.back().x, 0, 0});
    part.push_back({pl.front().x, 0, 0});
    part.push_back(pl.front());
    tool_rec t = tool_rec_of(c.tool);
    insert_model ins = real_insert(t, reach_of(c.prof), c.mode, c.choice);
    double left = stock_left(c);
    for (size_t i = 0; i < r.moves.size(); i++) {
        const move &m = r.moves[i];
        if (!cutting(m)) {
            if (!c.tool.four)
                for (size_t j = 0; j + 1 < fine.size(); j++)
                    k.worst_rapid = std::min(k.worst_rapid, seg_seg_dist(m.p, m.q, fine[j], fine[j + 1]) - c.tool.cr);
            int in = in_part(pl, {(m.p.x + m.q.x) / 2, (m.p.y + m.q.y) / 2, 0});
            for (size_t j = 0; j + 1 < part.size(); j++)
                in += seg_cross(m.p, m.q, part[j], part[j + 1]);
            if (in && !k.rapid_in_part) {
                char b[160];
                std::snprintf(b, sizeof b, "rapid %zu %.4f %.4f -> %.4f %.4f", i, m.p.x, m.p.y, m.q.x, m.q.y);
                k.rapid_where = b;
            }
            k.rapid_in_part += in;
            continue;
        }
        k.cuts++;
        std::vector<vec3> pts = sweep_points(m);
        for (size_t j = 0; j + 1 < pts.size(); j++) {
            double cl = swept_clearance(ins, pts[j], pts[j + 1], pl) - left;
            if (cl < k.worst_cut) {
                k.worst_cut = cl;
                char b[160];
                std::snprintf(b, sizeof b, "move %zu (%d) %.4f %.4f -> %.4f %.4f", i, m.code, m.p.x, m.p.y, m.q.x,
                              m.q.y);
                k.where = b;
            }
        }
        std::vector<vec3> dense = along(m, 0.02);
        for (size_t j = 0; j < dense.size(); j++) {
            if (!c.tool.four)
                k.worst_nose = std::min(k.worst_nose, dist_to(c.prof, dense[j]) - c.tool.cr - left);
            if (j % 5 == 0)
                k.nose_in_part += in_part(pl, dense[j]);
        }
    }
    return k;
}

/* Bar stock 2 beyond the shaft's ends and above it, drawn from level with
** the profile's end at x 40 round to level with its start on the axis. */
std::vector<seg> stock_box(int side)
{
    std::vector<seg> v = {L(42, 14, 42, 16), L(42, 16, -2, 16), L(-2, 16, -2, 0)};
    return side ? mirrored_x(v, 20) : v;
}

/* Bar stock turned before: 16 over the shaft's larger end, stepped down to
** 12 over its smaller end at x 20; or tapered from 16 at x 15 to 11 past
** the free end. Drawn like the box. */
std::vector<seg> stock_stepped(int side)
{
    std::vector<seg> v = {L(42, 14, 42, 16), L(42, 16, 20, 16), L(20, 16, 20, 12), L(20, 12, -2, 12),
                          L(-2, 12, -2, 0)};
    return side ? mirrored_x(v, 20) : v;
}
std::vector<seg> stock_tapered(int side)
{
    std::vector<seg> v = {L(42, 14, 42, 16), L(42, 16, 15, 16), L(15, 16, -2, 11), L(-2, 11, -2, 0)};
    return side ? mirrored_x(v, 20) : v;
}

/* How far the roughing's stock is grown: the nose radius, the allowance and
** the finish passes' stock when they follow. With two allowances the walls
** keep the one, the flats the other: the smaller, or the larger with
** `larger`. */
double stock_grown_by(const run_case &c, bool larger = false)
{
    double a1 = std::fabs(c.allow1), a2 = std::fabs(c.allow2);
    return c.tool.cr + (larger ? std::max(a1, a2) : std::min(a1, a2)) +
           (c.kind == 2 ? std::max(c.fpasses, 1) * c.fstep : 0);
}

/* The outline the profile and the chained stock close. */
std::vector<vec3> stock_outline(const run_case &c)
{
    std::vector<vec3> poly = polyline(c.prof), st = polyline(c.stock);
    poly.insert(poly.end(), st.begin(), st.end());
    return poly;
}

/* How far a point lies beyond the chained stock grown by g: 0 within that
** outline, else its distance from the stock less g. */
double beyond_stock(const run_case &c, const std::vector<vec3> &poly, const vec3 &p, double g)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const vec3 &a = poly[i], &b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in ? 0.0 : std::max(0.0, dist_to(c.stock, p) - g);
}

run_case shaft_case(int side, int mode, int kind)
{
    run_case c{};
    c.prof = shaft();
    c.tool = turn_right;
    c.pass_deg = 0;
    if (side == 1) {
        c.prof = mirrored_x(c.prof, 20);
        c.tool = turn_left;
        c.pass_deg = 180;
    }
    c.mode = mode;
    if (mode == 1)
        c.pass_deg = 270;
    c.rough = 0.5;
    c.fstep = 0.1;
    c.kind = kind;
    c.fpasses = 2;
    c.spring = 1;
    c.cut_choice = 1;
    c.home = {side ? -10.0 : 50.0, 25, 0};
    return c;
}

/* The roughing's pass lines: feed moves along the pass direction (with no
** following of the profile, nothing else runs along it in a rough cut). */
struct pass_line {
    vec3 p, q;
};
std::vector<pass_line> rough_passes(const run_case &c, const run_result &r)
{
    std::vector<pass_line> v;
    vec3 d = pol(c.mode == 2 ? c.pass_deg : c.pass_deg);
    for (const move &m : r.moves) {
        if (m.code != 1)
            continue;
        double dx = m.q.x - m.p.x, dy = m.q.y - m.p.y, Ln = std::hypot(dx, dy);
        if (Ln > 1e-3 && std::fabs(dx * d.y - dy * d.x) < 1e-5 * Ln && dx * d.x + dy * d.y > 0)
            v.push_back({m.p, m.q});
    }
    return v;
}

/* How far any point of the roughing's pass lines, every 0.01 along them,
** lies beyond the chained stock grown by the nose radius and the stock
** left: no pass cuts air past it. */
double pass_lines_beyond_stock(const run_case &c, const run_result &r, std::string *where)
{
    double g = stock_grown_by(c, true), worst = 0;
    const std::vector<vec3> poly = stock_outline(c);
    for (const pass_line &l : rough_passes(c, r))
        for (const vec3 &p : along({1, l.p, l.q, {}}, 0.01)) {
            double b = beyond_stock(c, poly, p, g);
            if (b > worst) {
                worst = b;
                char t[160];
                std::snprintf(t, sizeof t, "%.4f %.4f on %.4f %.4f -> %.4f %.4f", p.x, p.y, l.p.x, l.p.y, l.q.x,
                              l.q.y);
                *where = t;
            }
        }
    return worst;
}

TEST(TurnPasses, InsertNeverCutsTheShaft)
{
    struct row {
        int n;
        const char *what;
        run_case c;
    };
    std::vector<row> rows;
    for (int side : {0, 1})
        for (int kind : {0, 1, 2}) {
            run_case c = shaft_case(side, 0, kind);
            rows.push_back({(int)rows.size() + 1, kind == 0 ? "rough" : kind == 1 ? "finish" : "both", c});
        }
    {
        run_case c = shaft_case(0, 0, 2);
        c.follow = 1;
        rows.push_back({(int)rows.size() + 1, "both, following the profile between passes", c});
        c = shaft_case(1, 0, 0);
        c.allow1 = 0.3;
        c.allow2 = 0.1;
        rows.push_back({(int)rows.size() + 1, "rough with two allowances", c});
        c = shaft_case(0, 0, 0);
        c.cut_choice = 0;
        rows.push_back({(int)rows.size() + 1, "rough cut choice: the trailing edge along the pass", c});
        c = shaft_case(0, 1, 2);
        c.choice = 1;     /* steps toward +x */
        c.tool = turn_right;
        rows.push_back({(int)rows.size() + 1, "facing down the free end", c});
        c = shaft_case(0, 2, 2);
        c.choice = 4;     /* passes to the right, steps down */
        c.pass_deg = 0;
        rows.push_back({(int)rows.size() + 1, "second roughing form, steps down", c});
        c = shaft_case(0, 0, 2);
        c.tool = profile_right;
        rows.push_back({(int)rows.size() + 1, "55-degree insert", c});
        c = shaft_case(0, 0, 1);
        c.tool = groove_down;
        rows.push_back({(int)rows.size() + 1, "grooving insert, finish", c});
        c = shaft_case(1, 0, 2);
        c.corner_b = 90;
        rows.push_back({(int)rows.size() + 1, "square offset corners", c});
        c = shaft_case(0, 0, 2);
        c.corner_b = 90;
        c.corner_mode = 1;
        rows.push_back({(int)rows.size() + 1, "chamfer mode, corner distance 90", c});
        for (int side : {0, 1})
            for (int kind : {0, 2}) {
                c = shaft_case(side, 0, kind);
                c.stock = stock_box(side);
                rows.push_back({(int)rows.size() + 1, "a stock chain around the shaft", c});
            }
        for (int side : {0, 1}) {
            c = shaft_case(side, 0, side ? 2 : 0);
            c.stock = stock_stepped(side);
            rows.push_back({(int)rows.size() + 1, "a stepped stock chain", c});
            c = shaft_case(side, 0, side ? 0 : 2);
            c.stock = stock_tapered(side);
            c.allow1 = c.allow2 = 0.15;
            rows.push_back({(int)rows.size() + 1, "a tapered stock chain, an allowance", c});
        }
        c = shaft_case(0, 0, 2);
        c.corner_b = -90;       /* an orientation's angle text: no distance */
        c.corner_mode = 2;
        rows.push_back({(int)rows.size() + 1, "chamfer mode, negative corner distance", c});
    }
    for (const row &rw : rows) {
        SCOPED_TRACE(std::to_string(rw.n) + " " + rw.what);
        run_result r = run(rw.c);
        ASSERT_EQ(r.rc, 0);
        check k = measure(rw.c, r);
        EXPECT_GT(k.cuts, 5);
        EXPECT_GE(k.worst_cut, -1e-3) << k.where;
        if (!rw.c.tool.four) {
            EXPECT_GE(k.worst_nose, -1e-3);
        }
        EXPECT_EQ(k.nose_in_part, 0);
        EXPECT_EQ(k.rapid_in_part, 0) << k.rapid_where;
        EXPECT_GE(k.worst_rapid, -1e-3);
        if (!rw.c.stock.empty() && rw.c.kind != 1) {
            std::string where;
            EXPECT_LE(pass_lines_beyond_stock(rw.c, r, &where), 1e-3) << where;
        }
    }
}

/* Pass lines one rough step apart, as many as the box gives at most, and
** each pass ending where the kept outline touches the profile grown by the
** stock to be left (or at the box). */
int check_lines(const run_case &c, const run_result &r)
{
    const lathe_op &op = r.op;
    std::vector<pass_line> lines = rough_passes(c, r);
    vec3 d = pol(c.pass_deg), n = op.step;
    double step = std::hypot(n.x, n.y);
    EXPECT_FALSE(lines.empty());
    EXPECT_NEAR(step, c.rough, 1e-12);
    if (lines.empty() || step <= 0)
        return 0;
    n = {n.x / step, n.y / step, 0};
    double x0 = op.box_min.x, x1 = op.box_max.x, y0 = op.box_min.y, y1 = op.box_max.y;
    double W = x1 - x0, H = y1 - y0;
    int count = (int)((W * std::fabs(n.x) + H * std::fabs(n.y)) / step + 1);
    vec3 st{n.x >= 0 ? x0 : x1, n.y >= 0 ? y0 : y1, 0};
    double c0 = st.x * n.x + st.y * n.y + ((c.mode & 2) ? 0 : step);
    tool_rec t{};
    t.dim3 = c.tool.dim3;
    t.dim4 = c.tool.dim4;
    t.dim5 = c.tool.dim5;
    t.corner_radius = c.tool.cr;
    t.radius = c.tool.width;
    t.flags = c.tool.four;
    t.orient_code = c.tool.orient;
    insert_model kept = kept_outline(t, reach_of(c.prof), c.mode, c.cut_choice, c.pass_deg);
    std::vector<vec3> pl = polyline(c.prof, 0.005);
    double left = stock_left(c), spread = std::fabs(std::fabs(c.allow1) - std::fabs(c.allow2));
    /* the box's extent along the pass direction */
    double lo = std::min({x0 * d.x + y0 * d.y, x1 * d.x + y0 * d.y, x0 * d.x + y1 * d.y, x1 * d.x + y1 * d.y});
    double hi = std::max({x0 * d.x + y0 * d.y, x1 * d.x + y0 * d.y, x0 * d.x + y1 * d.y, x1 * d.x + y1 * d.y});
    int touched = 0, used = 0, at_stock = 0;
    std::map<long, int> at_k;
    for (const pass_line &l : lines) {
        double cc = l.p.x * n.x + l.p.y * n.y, k = (cc - c0) / step;
        long kr = std::lround(k);
        EXPECT_NEAR(cc, c0 + kr * step, 2e-5) << "a pass off the lines at " << l.p.x << " " << l.p.y;
        EXPECT_GE(kr, 0);
        EXPECT_LT(kr, count);
        used += at_k[kr]++ == 0;
        for (const vec3 &e : {l.p, l.q}) {
            double along_d = e.x * d.x + e.y * d.y;
            if (along_d < lo + 1e-3 || along_d > hi - 1e-3)
                continue;
            /* with two allowances the outline keeps the larger off one way */
            double cl = clearance(kept, e, pl) - left;
            EXPECT_GE(cl, -2e-3) << "a pass runs on at " << e.x << " " << e.y;
            /* or the pass ends at the chained stock grown */
            double off_stock = c.stock.empty() ? 1e300 : dist_to(c.stock, e) - stock_grown_by(c);
            if (off_stock > -2e-3 && off_stock < spread + 2e-3) {
                at_stock++;
                continue;
            }
            EXPECT_LE(cl, spread + 2e-3) << "a pass stops short at " << e.x << " " << e.y;
            touched++;
        }
    }
    EXPECT_GT(touched, 0);
    EXPECT_LE(used, count);
    if (!c.stock.empty() && c.kind == 0) {
        std::string where;
        EXPECT_LE(pass_lines_beyond_stock(c, r, &where), 1e-3) << where;
    }
    return at_stock;
}

TEST(TurnPasses, RoughLinesOneStepApartUpToTheOutline)
{
    struct row {
        int n;
        const char *what;
        run_case c;
    };
    std::vector<row> rows;
    for (int side : {0, 1})
        rows.push_back({side + 1, side ? "side 1, to the left" : "side 0, to the right", shaft_case(side, 0, 0)});
    run_case c = shaft_case(1, 0, 0);
    c.allow1 = c.allow2 = 0.15;
    c.rough = 0.37;
    rows.push_back({3, "an allowance, a step that does not divide the box", c});
    c = shaft_case(0, 0, 0);
    c.cut_choice = 0;
    rows.push_back({4, "rough cut choice", c});
    c = shaft_case(0, 2, 0);
    c.choice = 4;
    c.pass_deg = 0;
    rows.push_back({5, "second form: from the box itself", c});
    c = shaft_case(0, 1, 0);
    c.choice = 1;
    rows.push_back({6, "facing passes", c});
    c = shaft_case(1, 0, 0);
    c.stock = stock_box(1);
    rows.push_back({7, "a stock chain: the box is the stock's", c});
    /* a stock of two diameters or a taper: the passes over the smaller end
    ** stop at the stock, nose radius and allowance off it */
    c = shaft_case(0, 0, 0);
    c.stock = stock_stepped(0);
    rows.push_back({8, "a stepped stock chain", c});
    c = shaft_case(1, 0, 0);
    c.stock = stock_tapered(1);
    c.allow1 = c.allow2 = 0.15;
    rows.push_back({9, "a tapered stock chain, an allowance", c});
    for (const row &rw : rows) {
        SCOPED_TRACE(std::to_string(rw.n) + " " + rw.what);
        run_result r = run(rw.c);
        ASSERT_EQ(r.rc, 0);
        int at_stock = check_lines(rw.c, r);
        if (rw.n >= 8) {
            EXPECT_GT(at_stock, 3);
        }
    }
}

/* Height along the tool's up direction, which retracts and links rise along. */
double up_height(const run_result &r, const vec3 &p)
{
    vec3 u = r.op.tool_dir;
    return (p.x * u.x + p.y * u.y) / std::hypot(u.x, u.y);
}

/* The roughing's passes in the order they are cut, each with the highest
** point (along the tool's up direction) of the way to it from the pass
** before, and the top of its own cut. */
struct cut_pass {
    vec3   p, q;
    double across, link, top;
};
std::vector<cut_pass> passes_in_order(const run_case &c, const run_result &r)
{
    vec3 d = pol(c.pass_deg), n = r.op.step;
    double sl = std::hypot(n.x, n.y);
    n = {n.x / sl, n.y / sl, 0};
    auto h = [&](const vec3 &p) { return up_height(r, p); };
    std::vector<cut_pass> v;
    double link = -1e300;
    for (const move &m : r.moves) {
        double dx = m.q.x - m.p.x, dy = m.q.y - m.p.y, Ln = std::hypot(dx, dy);
        bool line = m.code == 1 && Ln > 1e-3 && std::fabs(dx * d.y - dy * d.x) < 1e-5 * Ln && dx * d.x + dy * d.y > 0;
        if (!line) {
            link = std::max({link, h(m.p), h(m.q)});
            continue;
        }
        v.push_back({m.p, m.q, m.p.x * n.x + m.p.y * n.y, link, std::max(h(m.p), h(m.q))});
        link = -1e300;
    }
    return v;
}

/* A pass under another (a groove under the pass over it) is cut after
** that pass. The way to it from the pass cut just before rises by the
** feed distance (none here) when that was its parent, else by one rough
** step more, and at least to the parent's line: from deeper down a
** neighbouring groove it crosses the material between them. */
TEST(TurnPasses, GroovesAfterThePassAboveThem)
{
    const tool_case round_nose = {90, 90, 0, 0.4, 0, 0, 3};
    struct row {
        int n;
        const char *what;
        run_case c;
    };
    std::vector<row> rows;
    run_case c = shaft_case(0, 0, 0);
    c.tool = profile_right;
    rows.push_back({1, "55-degree insert, partly into the wide groove", c});
    c.tool = round_nose;
    rows.push_back({2, "a round nose down the wide groove", c});
    c.rough = 0.37;
    rows.push_back({3, "a round nose, a step that does not divide the box", c});
    std::mt19937 g(2147);
    for (int i = 0; i < 6; i++) {
        c = shaft_case(0, 0, 0);
        c.prof = random_steps(g);
        c.tool = round_nose;
        c.tool.cr = 0.1 + 0.05 * i;
        c.rough = 0.25 + 0.05 * i;
        c.home = {60, 30, 0};
        rows.push_back({4 + i, "random steps, a round nose", c});
    }
    int away = 0;
    for (const row &rw : rows) {
        SCOPED_TRACE(std::to_string(rw.n) + " " + rw.what);
        run_result r = run(rw.c);
        ASSERT_EQ(r.rc, 0);
        std::vector<cut_pass> v = passes_in_order(rw.c, r);
        ASSERT_GT(v.size(), 3u);
        vec3 d = pol(rw.c.pass_deg);
        auto h = [&](const vec3 &p) { return up_height(r, p); };
        auto lo = [&](const cut_pass &p) { return std::min(p.p.x * d.x + p.p.y * d.y, p.q.x * d.x + p.q.y * d.y); };
        auto hi = [&](const cut_pass &p) { return std::max(p.p.x * d.x + p.p.y * d.y, p.q.x * d.x + p.q.y * d.y); };
        for (size_t i = 1; i < v.size(); i++) {
            /* the parent: on the line one step out, over the whole pass */
            int parent = -1;
            for (size_t j = 0; j < v.size(); j++)
                if (std::fabs(v[j].across - (v[i].across - rw.c.rough)) < 1e-4 && lo(v[j]) <= lo(v[i]) + 1e-3 &&
                    hi(v[j]) >= hi(v[i]) - 1e-3)
                    parent = (int)j;
            if (parent < 0)
                continue;
            EXPECT_LT(parent, (int)i) << "pass " << i << " cut before the pass over it";
            /* from the higher of the last pass's top and this entry */
            double from = std::max(v[i - 1].top, h(v[i].p)), want = from;
            if (parent != (int)i - 1) {
                want = std::max(from + rw.c.rough, v[parent].top);
                away++;
            }
            EXPECT_NEAR(v[i].link, want, 1e-4) << "pass " << i << (parent == (int)i - 1 ? " after" : " not after")
                                                << " its parent";
        }
    }
    EXPECT_GT(away, 3);
}

/* A pass line cuts only the stretches it has inside the boundary, and
** drops one no longer than 1e-4: the last line of a count that starts a
** step in lies past the box and cuts nothing, nor does the second form's
** first line, along the box's edge; in a V groove the line 1e-4 above
** its offset's tip holds a stretch 2e-4 x tan(half angle) long. */
TEST(TurnPasses, RoughCutsOnlyStretchesInsideTheBoundary)
{
    const tool_case round_nose = {90, 90, 0, 0.2, 0, 0, 3};
    /* a shaft of diameter 10 with a V groove centred at x 6 whose offset
    ** tip lies at 8.2, four lines down from the offset's top at 10.2 */
    auto v_groove = [&](double half_deg) {
        double t = half_deg * PI / 180, b = 8.2 - 0.2 / std::sin(t), w = (10 - b) * std::tan(t);
        run_case c = shaft_case(0, 0, 0);
        c.prof = {L(0, 0, 0, 10), L(0, 10, 6 - w, 10), L(6 - w, 10, 6, b), L(6, b, 6 + w, 10), L(6 + w, 10, 20, 10)};
        c.tool = round_nose;
        return c;
    };
    run_case second = shaft_case(0, 2, 0);
    second.choice = 4;              /* passes to the right, steps down */
    struct row {
        int n;
        const char *what;
        run_case c;
        int line;                   /* 0 the first; -1 the last */
        double x0, x1;              /* where along it */
        bool cut;
    } rows[] = {
        {1, "the last line, past the box", shaft_case(0, 0, 0), -1, -50, 50, false},
        {2, "the second form's first line, along the box's edge", second, 0, -50, 50, false},
        {3, "the second form's second line", second, 1, -50, 50, true},
        {4, "V of 10 degrees: a stretch of 3.5e-5", v_groove(10), 3, 5.9, 6.1, false},
        {5, "V of 60 degrees: a stretch of 3.5e-4", v_groove(60), 3, 5.9, 6.1, true},
    };
    for (const row &rw : rows) {
        SCOPED_TRACE(std::to_string(rw.n) + " " + rw.what);
        run_result r = run(rw.c);
        ASSERT_EQ(r.rc, 0);
        /* the lines down from the box's top, one step in but in mode 2 */
        const lathe_op &op = r.op;
        double H = op.box_max.y - op.box_min.y, step = rw.c.rough;
        int count = (int)(H / step + 1), k = rw.line < 0 ? count - 1 : rw.line;
        double y = op.box_max.y - step * (k + ((rw.c.mode & 2) ? 0 : 1));
        int on = 0;
        for (const move &m : r.moves)
            if (cutting(m))
                for (const vec3 &p : {m.p, m.q})
                    on += std::fabs(p.y - y) < 2e-5 && p.x > rw.x0 && p.x < rw.x1;
        EXPECT_EQ(on > 0, rw.cut) << "the line at " << y;
    }
}

/* The two allowances: walls (faces across the axis) keep allowance 1,
** flats (diameters) allowance 2, whichever is larger. */
TEST(TurnPasses, WallsKeepAllowanceOneFlatsAllowanceTwo)
{
    struct row {
        int n;
        double a1, a2;
    } rows[] = {{1, 0.3, 0.1}, {2, 0.05, 0.25}, {3, 0.2, 0.2}};
    for (const row &rw : rows) {
        for (int side : {0, 1}) {
            SCOPED_TRACE(std::to_string(rw.n) + (side ? " side 1" : " side 0"));
            run_case c = shaft_case(side, 0, 1);
            c.fpasses = 1;
            c.spring = 0;
            c.allow1 = rw.a1;
            c.allow2 = rw.a2;
            run_result r = run(c);
            ASSERT_EQ(r.rc, 0);
            double wall = 1e300, flat = 1e300;
            for (const move &m : r.moves) {
                if (!cutting(m))
                    continue;
                for (const vec3 &p : along(m, 0.01)) {
                    /* the nearest element, and whether the foot is inside it */
                    double best = 1e300;
                    int kind = 0;
                    for (const seg &s : c.prof) {
                        if (s.arc)
                            continue;
                        double dd = seg_dist(p, s.p, s.q);
                        if (dd >= best)
                            continue;
                        best = dd;
                        double dx = s.q.x - s.p.x, dy = s.q.y - s.p.y;
                        double t = ((p.x - s.p.x) * dx + (p.y - s.p.y) * dy) / (dx * dx + dy * dy);
                        kind = t <= 0 || t >= 1 ? 0 : std::fabs(dx) < 1e-12 ? 1 : std::fabs(dy) < 1e-12 ? 2 : 0;
                    }
                    if (best < dist_to(c.prof, p) + 1e-12) {
                        if (kind == 1)
                            wall = std::min(wall, best - c.tool.cr);
                        if (kind == 2)
                            flat = std::min(flat, best - c.tool.cr);
                    }
                }
            }
            EXPECT_NEAR(wall, rw.a1, 2e-3);
            EXPECT_NEAR(flat, rw.a2, 2e-3);
        }
    }
}

/* Sides 0 and 1 are each other's mirror image: the shaft cut to the right
** and the mirrored shaft cut to the left with the mirrored insert give
** mirrored moves. */
TEST(TurnPasses, MirroredShaftGivesMirroredMoves)
{
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        run_case a = shaft_case(0, 0, kind), b = shaft_case(1, 0, kind);
        run_result ra = run(a), rb = run(b);
        ASSERT_EQ(ra.rc, 0);
        ASSERT_EQ(rb.rc, 0);
        ASSERT_EQ(ra.moves.size(), rb.moves.size());
        for (size_t i = 0; i < ra.moves.size(); i++) {
            const move &p = ra.moves[i], &q = rb.moves[i];
            int code = p.code == 2 ? 3 : p.code == 3 ? 2 : p.code;
            EXPECT_EQ(code, q.code) << i;
            EXPECT_NEAR(p.q.x, 40 - q.q.x, 5e-4) << i;
            EXPECT_NEAR(p.q.y, q.q.y, 5e-4) << i;
        }
    }
}

/* Random stepped profiles, both sides, rough and finish, the last ones
** faced: the outline never cuts in, the nose keeps off, no rapid runs
** through the part, the passes lie on the lines and reach the outline. */
TEST(TurnPasses, RandomStepsBothSides)
{
    std::mt19937 g(5147);
    for (int i = 0; i < 30; i++) {
        run_case c{};
        c.prof = random_steps(g);
        int side = i & 1;
        c.tool = side ? turn_left : turn_right;
        c.tool.cr = 0.1 + 0.1 * (i % 4);
        c.pass_deg = side ? 180 : 0;
        if (side)
            c.prof = mirrored_x(c.prof, 0);
        c.mode = i >= 24 ? 1 : (i % 6 == 5) ? 2 : 0;
        c.choice = c.mode == 2 ? 4 : 0;
        if (c.mode == 1) {
            /* facing down the free end, the steps away from it */
            c.pass_deg = 270;
            c.choice = side ? 0 : 1;
        }
        c.rough = 0.3 + 0.05 * (i % 5);
        c.fstep = 0.05;
        c.kind = (i / 2) % 3;
        c.fpasses = 1 + i % 2;
        c.spring = i % 3 == 0;
        c.allow1 = 0.02 * (i % 3);
        c.allow2 = 0.03 * (i % 2);
        c.cut_choice = (i / 3) % 2;
        c.home = {side ? -30.0 : 60.0, 30, 0};
        if (i % 4 == 2) {
            /* bar stock from level with the profile's end round to the axis */
            double xe = c.prof.back().q.x, ye = c.prof.back().q.y, top = 0;
            for (const seg &e : c.prof)
                top = std::max({top, e.p.y, e.q.y});
            double s = side ? -1 : 1;
            c.stock = {L(xe + 2 * s, ye, xe + 2 * s, top + 2), L(xe + 2 * s, top + 2, -2 * s, top + 2),
                       L(-2 * s, top + 2, -2 * s, 0)};
        }
        SCOPED_TRACE(i);
        run_result r = run(c);
        ASSERT_EQ(r.rc, 0);
        check k = measure(c, r);
        EXPECT_GT(k.cuts, 0);
        EXPECT_GE(k.worst_cut, -1e-3) << k.where;
        EXPECT_GE(k.worst_nose, -1e-3);
        EXPECT_EQ(k.nose_in_part, 0);
        EXPECT_EQ(k.rapid_in_part, 0) << k.rapid_where;
        EXPECT_GE(k.worst_rapid, -1e-3);
        if (c.kind == 0)
            check_lines(c, r);
        if (!c.stock.empty() && c.kind == 2) {
            std::string where;
            EXPECT_LE(pass_lines_beyond_stock(c, r, &where), 1e-3) << where;
        }
    }
}

} // namespace
