/*
** spline_test.cpp -- the cubic spline engine against the worked slopes, a
** dense solve of the C2 conditions and polynomial reproduction; the
** parameter interface; and Hermite splines stored from a point source.
*/
#include "env.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "curves/spl1d.h"
#include "curves/spl_thru.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "platform/plat.h"
#include "png_shot.h"

namespace {

/* Slopes of the cubic spline through (s_i, y_i) by a dense solve of the C2
** conditions: free (2), given (1) or inner (0) per node. */
std::vector<double> dense_slopes(const std::vector<double> &s, const std::vector<double> &y,
                                 const std::vector<int> &code, const std::vector<double> &given)
{
    // Row i holds the equation for the slope at node i, with the right-hand side in the extra
    // column n.
    int                              n = (int)s.size();
    std::vector<std::vector<double>> M((size_t)n, std::vector<double>((size_t)n + 1, 0.0));
    auto sl = [&](int i) { return (y[i + 1] - y[i]) / (s[i + 1] - s[i]); };
    for (int i = 0; i < n; i++) {
        std::vector<double> &r = M[i];
        // A given slope wins over the end rows, so an end node can be clamped. An end node with
        // any other code gets the free row.
        if (code[i] == 1) {
            r[i] = 1, r[n] = given[i];
        } else if (i == 0) {
            // Zero second derivative at the start gives 2*d0 + d1 = 3 * chord slope, here divided
            // by h. With two free ends and two points, both slopes come out as the chord slope.
            double h = s[1] - s[0];
            r[0] = 2 / h, r[1] = 1 / h, r[n] = 3 * sl(0) / h;
        } else if (i == n - 1) {
            double h = s[n - 1] - s[n - 2];
            r[n - 2] = 1 / h, r[n - 1] = 2 / h, r[n] = 3 * sl(n - 2) / h;
        } else {
            // The second derivatives of the two cubics meeting at node i are set equal. For y = 0,
            // 1, 0 at unit steps the rows read 2*d0 + d1 = 3, d0 + 4*d1 + d2 = 0 and d1 + 2*d2 =
            // -3, giving 1.5, 0, -1.5.
            double a = s[i] - s[i - 1], b = s[i + 1] - s[i];
            r[i - 1] = 1 / a, r[i] = 2 / a + 2 / b, r[i + 1] = 1 / b;
            r[n] = 3 * (sl(i - 1) / a + sl(i) / b);
        }
    }
    // Gauss-Jordan elimination: the row with the largest entry in column k is swapped up as pivot,
    // which keeps the factors small when step lengths differ widely.
    for (int k = 0; k < n; k++) {
        int piv = k;
        for (int i = k + 1; i < n; i++)
            if (std::fabs(M[i][k]) > std::fabs(M[piv][k]))
                piv = i;
        std::swap(M[k], M[piv]);
        // The column is cleared above the pivot as well as below, so no back substitution is
        // needed and only the diagonal remains.
        for (int i = 0; i < n; i++)
            if (i != k) {
                // The factor is taken before the inner loop, because that loop's first pass
                // overwrites M[i][k]. Columns left of k are already zero in the pivot row.
                double f = M[i][k] / M[k][k];
                for (int j = k; j <= n; j++)
                    M[i][j] -= f * M[k][j];
            }
    }
    std::vector<double> d((size_t)n);
    for (int i = 0; i < n; i++)
        d[i] = M[i][n] / M[i][i];
    return d;
}

// Runs one solve through the shared spl1d arrays. D carries the given slopes in and the computed
// slopes out, so the result is copied before the arrays are freed.
std::vector<double> engine_slopes(const std::vector<double> &s, const std::vector<double> &y,
                                  const std::vector<int> &code, const std::vector<double> &given)
{
    int n = (int)s.size();
    spl1d_alloc(n);
    for (int i = 0; i < n; i++) {
        spl1d.Y[i] = y[i];
        spl1d.D[i] = given[i];
        spl1d.K[i] = (uint8_t)code[i];
        // n nodes have n - 1 steps, so the last node sets none.
        if (i + 1 < n)
            spl1d.H[i] = s[i + 1] - s[i];
    }
    // The solver takes the index of the last node, not the node count.
    spl1d_solve(n - 1);
    std::vector<double> d(spl1d.D, spl1d.D + n);
    spl1d_free();
    return d;
}

}  // namespace

/* The worked slopes, a line, two points. */
TEST(SplineEngine, WorkedSlopes)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        // Positions and values scale together, so the wanted slopes are the same at every size. In
        // case 2 the rise is 3 * size over 2 * size, hence 1.5 at both ends.
        struct { int id; std::vector<double> s, y, want; } cases[] = {
            {1, {0, size, 2 * size}, {0, size, 0}, {1.5, 0, -1.5}},
            {2, {0, 2 * size}, {size, 4 * size}, {1.5, 1.5}},
            {3, {0, size, 2 * size, 3 * size}, {0, 2 * size, 4 * size, 6 * size}, {2, 2, 2, 2}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.id);
            std::vector<int>    code(c.s.size(), 0);
            std::vector<double> none(c.s.size(), 0.0);
            code.front() = code.back() = 2;
            std::vector<double> d = engine_slopes(c.s, c.y, code, none);
            for (size_t i = 0; i < d.size(); i++)
                EXPECT_NEAR(d[i], c.want[i], 1e-14) << i;
        }
    }
}

/* Random nodes with free, given and inner-given codes against the dense
** solve; a cubic from its end slopes and a line with free ends reproduced. */
TEST(SplineEngine, DenseSolveAndReproduction)
{
    // The fixed seed makes a failing case repeatable.
    std::mt19937                           rng(452);
    // The exponent runs from -4 to 0, so steps lie between size / 10000 and size, and neighbouring
    // steps can differ by a factor of up to 10000.
    std::uniform_real_distribution<double> e(-4.0, 0.0), u(-1.0, 1.0);
    for (double size : SIZES)
        for (int n : {2, 3, 6, 40, 300}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
            std::vector<double> s((size_t)n, 0.0), y((size_t)n), given((size_t)n, 0.0);
            for (int i = 1; i < n; i++)
                s[i] = s[i - 1] + size * std::pow(10.0, e(rng));
            for (int i = 0; i < n; i++)
                y[i] = size * u(rng);
            std::vector<int> code((size_t)n, 0);
            // The ends are mixed on purpose: free at the start, slope 0.7 given at the end.
            code[0] = 2, code[(size_t)n - 1] = 1, given[(size_t)n - 1] = 0.7;
            // For n = 2, index n / 2 is the last node, which already has its slope; the bound
            // keeps the inner given slope to n = 6, 40 and 300.
            if (n > 4)
                code[n / 2] = 1, given[n / 2] = -0.4;
            std::vector<double> want = dense_slopes(s, y, code, given), got = engine_slopes(s, y, code, given);
            // Random heights over very short steps give steep slopes, so the error is measured
            // against the largest one.
            double big = 0;
            for (double w : want)
                big = std::max(big, std::fabs(w));
            for (int i = 0; i < n; i++)
                ASSERT_NEAR(got[i], want[i], 1e-9 * big) << i;
            /* a cubic in s / L from its end slopes */
            double L = s.back();
            // A cubic has continuous second derivatives, so the spline with the same values and
            // end slopes must be that cubic. This one starts and ends at height size, with slope
            // -size / L at both ends.
            auto   f = [&](double x) { x /= L; return size * (1 - x + 3 * x * x - 2 * x * x * x); };
            auto   df = [&](double x) { x /= L; return size / L * (-1 + 6 * x - 6 * x * x); };
            std::vector<int> clamped((size_t)n, 0);
            clamped.front() = clamped.back() = 1;
            std::vector<double> fy((size_t)n), fd((size_t)n, 0.0);
            for (int i = 0; i < n; i++)
                fy[i] = f(s[i]);
            // Only the end slopes are handed over; the inner entries stay zero under code 0 and
            // have to be solved for.
            fd.front() = df(0), fd.back() = df(L);
            got = engine_slopes(s, fy, clamped, fd);
            for (int i = 0; i < n; i++)
                ASSERT_NEAR(got[i], df(s[i]), 1e-9 * size / L * 4) << i;
            std::vector<int> free_ends((size_t)n, 0);
            free_ends.front() = free_ends.back() = 2;
            // A line has no second derivative, so it satisfies the free end condition exactly and
            // its slope 3 must appear at every node.
            for (int i = 0; i < n; i++)
                fy[i] = 0.25 * size + 3 * s[i];
            // fd still holds the cubic's end slopes. With code 2 at the ends they must have no
            // influence on the result.
            got = engine_slopes(s, fy, free_ends, fd);
            for (int i = 0; i < n; i++)
                ASSERT_NEAR(got[i], 3.0, 1e-9) << i;
        }
}

/* The parameter interface: steps from parameters in order, bounds. */
TEST(SplineEngine, ParameterInterface)
{
    ASSERT_EQ(spl1d_open(4), 0);
    // With four nodes opened, a count of 1 is too few and 5 is too many; both are refused before
    // the valid call.
    EXPECT_EQ(spl1d_natural_ends(1), -1);
    EXPECT_EQ(spl1d_natural_ends(5), -1);
    ASSERT_EQ(spl1d_natural_ends(4), 0);
    const double s[4] = {0, 2, 3, 7}, y[4] = {1, 0, 2, 5};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(spl1d_set_param(i, s[i]), 0);
        ASSERT_EQ(spl1d_set(i, 0, y[i]), 0);
    }
    // Valid node indices are 0 to 3. Index 4 is refused for parameters and values alike, and so is
    // component 2 at a valid node.
    EXPECT_EQ(spl1d_set_param(4, 9), -1);
    EXPECT_EQ(spl1d_set(4, 0, 1), -1);
    EXPECT_EQ(spl1d_set(1, 2, 1), -1);
    EXPECT_EQ(spl1d.H[0], 2.0);
    EXPECT_EQ(spl1d.H[1], 1.0);
    EXPECT_EQ(spl1d.H[2], 4.0);
    // Each earlier entry is the difference to the next parameter, such as 7 - 3 = 4. The last node
    // has no successor, so its entry is still the parameter 7 itself.
    EXPECT_EQ(spl1d.H[3], 7.0);
    ASSERT_EQ(spl1d_run(4), 0);
    // Starts at a value no step can have, so the 0 expected next must really have been written.
    double v = -1;
    // After the run the last node reports step 0, although its entry held 7 before.
    EXPECT_EQ(spl1d_get_step(3, &v), 0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(spl1d_get_step(2, &v), 0);
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(spl1d_get_step(4, &v), -1);
    std::vector<double> want = dense_slopes({0, 2, 3, 7}, {1, 0, 2, 5}, {2, 0, 0, 2}, {0, 0, 0, 0});
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(spl1d_get(i, 1, &v), 0);
        EXPECT_NEAR(v, want[i], 1e-13) << i;
    }
    EXPECT_EQ(spl1d_get(0, 3, &v), -1);
    ASSERT_EQ(spl1d_close(), 0);
    // Node 0 and component 0 were valid while open, so the refusal comes from the closed state.
    EXPECT_EQ(spl1d_set(0, 0, 1), -1);
}

/* ---- splines stored from a point source ---- */

namespace {

// The source callback takes nothing but an output pointer, so its script and its position live in
// these variables, which a test sets before each creation.
std::vector<vec3> source_pts;
std::vector<int>  source_codes;     /* per call: 0 a point, else the code */
size_t            source_calls;

// Plays the script one call at a time: a nonzero code is returned without a point, 1 delivers a
// point, and 6 says the points have run out.
int script_source(vec3 *out)
{
    // Counts the call before anything is decided, so calls that end the input are included in
    // source_calls.
    size_t i = source_calls++;
    if (i < source_codes.size() && source_codes[i] != 0)
        return source_codes[i];
    if (i >= source_pts.size())
        return 6;
    *out = source_pts[i];
    return 1;
}

int escapes, backs;
int count_escape(event *) { escapes++; return 0; }
int count_back(event *) { backs++; return 0; }

// Starts each test with an empty design and script, and counts the menu events a creation raises.
// The hooks are removed afterwards so that later tests do not reach these counters.
class SourceSpline : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        source_pts.clear(), source_codes.clear(), source_calls = 0;
        escapes = backs = 0;
        hook_add(EVT_MAIN_MENU, 0, count_escape);
        hook_add(EVT_MENU_BACK, 0, count_back);
    }
    void TearDown() override
    {
        hook_remove(EVT_MAIN_MENU, 0, count_escape);
        hook_remove(EVT_MENU_BACK, 0, count_back);
    }
};

}  // namespace

/* The stored record: its size, header, every point, and tangents that make
** it C2 at the nodes over the chord lengths (the test's own dense solve). */
TEST_F(SourceSpline, StoredThroughEveryPoint)
{
    std::mt19937 rng(8);
    for (double size : SIZES)
        for (int n : {2, 3, 50, 300, 1000}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
            fresh_design();
            source_pts = random_row(rng, n, size);
            // The call counter is also the index into source_pts, so it must go back to zero for
            // each new row.
            source_calls = 0;
            uint32_t start = db_end(), off = 0;
            ASSERT_EQ(spl_create_from_source(&off, script_source), 0);
            EXPECT_EQ(off, start);
            // The record is 8 bytes, then the header, then n nodes, with nothing after them.
            EXPECT_EQ(db_end(), off + 8 + SPL_HEADER_SIZE + SPL_NODE_SIZE * (uint32_t)n);
            EXPECT_EQ(ent_type_at(off), 8);
            spl_header h;
            ent_get(&h, off + 8, SPL_HEADER_SIZE);
            EXPECT_EQ((int)h.n, n);
            EXPECT_EQ((double)h.t0, 0.0);
            // The parameter range advances by 1 per segment, whatever the chord lengths; those are
            // kept in each node's h.
            EXPECT_EQ((double)h.t1, n - 1.0);
            std::vector<spl_node_rec> nd((size_t)n);
            ent_get(nd.data(), off + 8 + SPL_HEADER_SIZE, SPL_NODE_SIZE * (uint32_t)n);
            std::vector<double> s((size_t)n, 0.0);
            for (int i = 1; i < n; i++)
                s[i] = s[i - 1] + dist(source_pts[i - 1], source_pts[i]);
            std::vector<int>    code((size_t)n, 0);
            std::vector<double> none((size_t)n, 0.0);
            code.front() = code.back() = 2;
            for (int c = 0; c < 3; c++) {
                std::vector<double> y((size_t)n);
                for (int i = 0; i < n; i++)
                    y[i] = c == 0 ? source_pts[i].x : c == 1 ? source_pts[i].y : source_pts[i].z;
                // Exact equality: the coordinates must be stored without any rounding.
                for (int i = 0; i < n; i++)
                    ASSERT_EQ(nd[i].p[c], y[i]);
                // Only the dense comparison is skipped for 1000 points; positions, steps and the
                // C2 check still cover them.
                if (n > 300)
                    continue;     /* the dense solve is cubic in n */
                std::vector<double> want = dense_slopes(s, y, code, none);
                for (int i = 0; i < n; i++)
                    ASSERT_NEAR(nd[i].t[c], want[i], 1e-9) << "node " << i;
            }
            for (int i = 0; i + 1 < n; i++)
                EXPECT_NEAR(nd[i].h, s[i + 1] - s[i], 1e-15 * s.back());
            /* C2: the second derivatives per chord length of neighbouring
            ** segments meet at each inner node */
            for (int i = 1; i + 1 < n; i++)
                for (int c = 0; c < 3; c++) {
                    double h0 = nd[i - 1].h, h1 = nd[i].h;
                    // Second derivative of the Hermite cubic at the end of the left segment. For
                    // heights 0, 1, 0 with unit steps and tangents 1.5, 0, -1.5 it is 3 - 6 = -3,
                    // and the right-hand formula gives -6 + 3 = -3.
                    double left = (6 * nd[i - 1].p[c] + 2 * h0 * nd[i - 1].t[c] - 6 * nd[i].p[c] +
                                   4 * h0 * nd[i].t[c]) / (h0 * h0);
                    double right = (-6 * nd[i].p[c] - 4 * h1 * nd[i].t[c] + 6 * nd[i + 1].p[c] -
                                    2 * h1 * nd[i + 1].t[c]) / (h1 * h1);
                    /* rounding of the points and tangents, magnified by 1/h^2 and 1/h */
                    double mag = std::max({std::fabs(nd[i - 1].p[c]), std::fabs(nd[i].p[c]),
                                           std::fabs(nd[i + 1].p[c]), size});
                    // Where the curve is nearly straight both sides are close to zero, and a
                    // purely relative tolerance would be too tight; the other terms set a floor.
                    double tol = 1e-8 * std::max(std::fabs(left), std::fabs(right)) +
                                 1e-13 * mag * (1 / (h0 * h0) + 1 / (h1 * h1)) +
                                 1e-10 * std::max({std::fabs(nd[i - 1].t[c]), std::fabs(nd[i].t[c]),
                                                   std::fabs(nd[i + 1].t[c]), 1.0}) * (1 / h0 + 1 / h1);
                    ASSERT_NEAR(left, right, tol) << "node " << i;
                }
        }
}

/* Repeated points, the cap, one point, back and escape. */
TEST_F(SourceSpline, SourceEndsAsTabled)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        // Case 1 takes five points and one closing call, and keeps three nodes because the repeat
        // and the point 5e-9 away are dropped. Case 5 collapses to a single node and fails like
        // case 2. Code 3 raises the back event, code 2 the escape event.
        struct { int id; std::vector<vec3> pts; std::vector<int> codes; int rc; int nodes; size_t calls; int esc, back; } cases[] = {
            {1, {{0, 0, 0}, {size, 0, 0}, {size, 0, 0}, {size + 5e-9, 0, 0}, {size, size, 0}}, {}, 0, 3, 6, 0, 0},
            {2, {{size, 0, 0}}, {}, -1, 0, 2, 0, 0},
            {3, {{0, 0, 0}, {size, 0, 0}, {0, size, 0}}, {0, 0, 3}, -1, 0, 3, 0, 1},
            {4, {{0, 0, 0}, {size, 0, 0}, {0, size, 0}}, {0, 2}, -1, 0, 2, 1, 0},
            {5, {{0, 0, 0}, {0, 0, 0}}, {}, -1, 0, 3, 0, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.id);
            fresh_design();
            escapes = backs = 0;
            source_pts = c.pts, source_codes = c.codes, source_calls = 0;
            uint32_t start = db_end(), off = 0;
            EXPECT_EQ(spl_create_from_source(&off, script_source), c.rc);
            EXPECT_EQ(source_calls, c.calls);
            EXPECT_EQ(escapes, c.esc);
            EXPECT_EQ(backs, c.back);
            if (c.rc == 0) {
                spl_header h;
                ent_get(&h, off + 8, SPL_HEADER_SIZE);
                EXPECT_EQ((int)h.n, c.nodes);
            } else {
                // A refused creation must leave the database end where it was.
                EXPECT_EQ(db_end(), start);
            }
        }
    }
}

/* 65,000 points: stored, and the source is not asked again. */
TEST_F(SourceSpline, CapOf65000)
{
    // Ten points beyond the cap, so the source never reaches its own end and only the cap can stop
    // the input.
    source_pts.resize(SPL_SOURCE_MAX + 10);
    // x grows by 1 per point, so no two neighbours coincide and none is dropped as a repeat.
    for (size_t i = 0; i < source_pts.size(); i++)
        source_pts[i] = {(double)i, std::sin(0.01 * i), 0};
    uint32_t off = 0;
    ASSERT_EQ(spl_create_from_source(&off, script_source), 0);
    // Equality shows there is no extra call after the last accepted point.
    EXPECT_EQ(source_calls, (size_t)SPL_SOURCE_MAX);
    spl_header h;
    ent_get(&h, off + 8, SPL_HEADER_SIZE);
    EXPECT_EQ((int)h.n, SPL_SOURCE_MAX);
    EXPECT_EQ(db_end(), off + 8 + SPL_HEADER_SIZE + SPL_NODE_SIZE * (uint32_t)SPL_SOURCE_MAX);
}

/* A spline from a point source as the program draws it: written as a PNG
** to be looked at; the picture holds the curve's colour along the nodes. */
TEST_F(SourceSpline, DrawnFromPointSource)
{
    int w = area[2] - area[0], h = area[3] - area[1];
    view_redraw(view, 0);   /* the empty design: what earlier tests drew goes */
    dd_flush();
    // Nodes keep 60 pixels from the left and right edges and stay between h / 6 and 5h / 6, clear
    // of the corner where the background colour is sampled.
    for (int i = 0; i < 12; i++) {
        double x = 60 + (w - 120) * i / 11.0;
        double y = h / 2.0 + (h / 3.0) * std::sin(0.9 * i) * (i % 3 == 1 ? 0.3 : 1.0);
        source_pts.push_back({x, y, 0});
    }
    source_pts.push_back(source_pts.back());    /* a repeated point, taken once */
    uint32_t off = 0;
    ASSERT_EQ(spl_create_from_source(&off, script_source), 0);
    dd_flush();     /* the driver's queue into the framebuffer */
    const char *dir = std::getenv("QX_SHOT_DIR");
    std::string path = std::string(dir ? dir : ".") + "/interp_spline_source.png";
    ASSERT_EQ(plat_screenshot(path.c_str()), 0);
    shot got;
    ASSERT_TRUE(png_load(path, &got));
    /* pixels near each node's screen position that are not the background */
    uint32_t back = got.px[(size_t)(area[1] + 5) * got.w + area[0] + 5];
    int      hit = 0;
    for (const vec3 &p : source_pts) {
        // Points measure y upward from the bottom of the area while picture rows count downward,
        // so y = 0 falls on row area[3].
        int cx = area[0] + (int)std::lround(p.x), cy = area[3] - (int)std::lround(p.y);
        int near = 0;
        // A window of 5 by 5 pixels allows for rounding of the node position.
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                int x = cx + dx, y = cy + dy;
                if (x >= 0 && y >= 0 && x < got.w && y < got.h && got.px[(size_t)y * got.w + x] != back)
                    near = 1;
            }
        // Adds at most 1 per point however many pixels match. The repeated point is looked up
        // again, so the expected total is 13.
        hit += near;
    }
    EXPECT_EQ(hit, (int)source_pts.size()) << path;
}
