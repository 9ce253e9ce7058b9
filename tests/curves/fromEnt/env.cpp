/*
** env.cpp -- the program up once for every test, a fresh design per test,
** the fixtures and the tracing.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grid_record.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "fixtures.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"
#include "program_view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"

namespace {
// Registered during static initialization, so the program comes up once before the first test and
// goes down after the last. GoogleTest owns the registered object and deletes it, so nothing here
// may free it.
class program_env : public ::testing::Environment {
public:
    // A fatal failure in a global set-up makes GoogleTest run no tests at all, so none meets a
    // program that is not up.
    void SetUp() override { ASSERT_EQ(program_up(1024, 768), 0); }
    void TearDown() override
    {
        app_shutdown();
        plat_shutdown();
    }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new program_env);
}  // namespace

// Entity handles kept from before this call mean nothing after it. The rational mode and the
// fixture origin are not set here, so a test that changes either has to put it back itself.
void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
}

const char *kind_name(int k)
{
    // The order has to match the K_ enumerators, and k is not checked, so it must be from 0 to 10.
    static const char *n[] = {"line", "point list", "arc 10", "arc 90", "arc 200", "arc 360",
                               "spline", "spline cut", "nurbs", "nurbs cut", "ellipse"};
    return n[k];
}

int32_t make_line(vec3 a, vec3 b) { return ent_new_line(&a, &b); }

int32_t make_plist(const std::vector<vec3> &p)
{
    return ent_new_polyline(std::span<const vec3>(p.data(), p.size()), 15);
}

// Sweep and s_angle are in radians. The start direction is a vector in the xy plane at s_angle,
// projected onto the arc's plane.
int32_t make_arc(vec3 c, double r, double sweep, double s_angle)
{
    arc_rec a{};
    a.c = c;
    /* a tilted plane: no coordinate is spared */
    vec3 n = {0.3, -0.4, 0.866};
    double l = v3_len(&n);
    a.n = {n.x / l, n.y / l, n.z / l};
    vec3 x = {std::cos(s_angle), std::sin(s_angle), 0.0}, s;
    // Crossing twice removes the part of x along the normal, leaving its projection. That never
    // vanishes, because x has no z part and the normal does, so the unit step has a length to
    // divide by.
    v3_cross(&s, &a.n, &x);
    v3_cross(&x, &s, &a.n);
    v3_unit(&x);
    a.s = x;
    a.r = r;
    a.sweep = sweep;
    return ent_new_arc(&a);
}

// Needs a tangent in t for each point of p. Each point is stored with the chord length to the next
// one, and the last with 0.
int32_t make_spline(const std::vector<vec3> &p, const std::vector<vec3> &t, bool cut)
{
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (size_t i = 0; i < p.size(); i++) {
        double h = i + 1 < p.size() ? v3_dist(&p[i + 1], &p[i]) : 0.0;
        ent_ptlist_add(&p[i], &t[i], h);
    }
    int32_t h = ent_ptlist_end();
    // The type is set outside the begin and end pair, so it is put back here whether or not the
    // spline was made.
    ent_ptlist_set_type(ENT_POINT_LIST);
    if (cut && h >= 0) {
        uint32_t off = ent_offset(h, ENT_SPLINE, nullptr);
        // Narrows the stored range in place: five points give 0.4 to 3.3. At least three points
        // are needed, since two would put the end, 0.3, before the start.
        double   t0 = 0.4, t1 = (double)p.size() - 1.7;
        ent_put(off + ENT_HDR + 4, &t0, 8);
        ent_put(off + ENT_HDR + 20, &t1, 8);
    }
    return h;
}

// A failed store is reported without stopping the test. The caller keeps ownership of the knot and
// point arrays, which is why the fixtures can pass static and local ones.
int32_t store_curve(const nurbs_curve &c)
{
    uint32_t off = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_curve_store(&c, 1, &off, &h), 0);
    return h;
}

/* Where make_kind puts its fixtures. */
static vec3 origin = {0, 0, 0};
// Moves only what make_kind builds; make_grid, make_nsurf and direct calls such as make_line
// ignore it.
void fixture_origin(vec3 o) { origin = o; }

// The coordinates are not premultiplied by the weight, so a plain addition moves rational curves
// correctly too.
static void cps_move(nurbs_cp *p, int n)
{
    for (int i = 0; i < n; i++) {
        p[i].x += origin.x;
        p[i].y += origin.y;
        p[i].z += origin.z;
    }
}

/* A cubic over 7 points with a double and a simple inner knot. */
static int32_t make_nurbs(double s, bool cut)
{
    // Eleven knots are seven points plus order four. The double knot at 2 leaves the cubic only
    // its first derivative continuous there.
    static double knots[11] = {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3};
    nurbs_cp cps[7] = {{0, 0, 0, 1}, {1, 2, 0.5, 1}, {2, 2.5, 1, 1}, {3, 1, 0, 1},
                       {4, -1, -0.5, 1}, {5, 0, 0, 1}, {6, 1.5, 1, 1}};
    for (nurbs_cp &p : cps) {
        p.x *= s;
        p.y *= s;
        p.z *= s;
    }
    cps_move(cps, 7);
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = 4;
    c.n = 7;
    c.knots = knots;
    c.cps = cps;
    // The cut range starts inside the first span and ends inside the last, so neither end falls on
    // a knot.
    c.t0 = cut ? 0.35 : 0.0;
    c.t1 = cut ? 2.6 : 3.0;
    return store_curve(c);
}

/* Half an ellipse of axes 2s and s as two rational quadratics. */
static int32_t make_ellipse(double s)
{
    static double knots[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    // The cosine of 45 degrees is the middle weight that makes a quadratic an exact quarter
    // ellipse. With s = 1, before the shift, the first piece's middle is (1.414, 0.707), which is
    // on the curve.
    double        w = std::sqrt(0.5);
    nurbs_cp cps[5] = {{2, 0, 0, 1}, {2, 1, 0, w}, {0, 1, 0, 1}, {-2, 1, 0, w}, {-2, 0, 0, 1}};
    for (nurbs_cp &p : cps) {
        p.x = p.x * s + 0.5 * s;
        p.y *= s;
    }
    cps_move(cps, 5);
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = 3;
    c.n = 5;
    c.knots = knots;
    c.cps = cps;
    c.t0 = 0.0;
    c.t1 = 2.0;
    c.flags = NURBS_RATIONAL;
    return store_curve(c);
}

// All sizes scale with s while the origin is added unscaled. An unknown kind gives -1, which
// callers can test like a failed handle.
int32_t make_kind(int k, double s)
{
    const double deg = M_PI / 180.0;
    const vec3   o = origin;
    auto         at = [&](double x, double y, double z) { return vec3{o.x + x, o.y + y, o.z + z}; };
    switch (k) {
    case K_LINE: return make_line(at(-1 * s, 0.5 * s, 0.2 * s), at(2 * s, 1.5 * s, -0.4 * s));
    case K_PLIST:
        return make_plist({at(0, 0, 0), at(3 * s, 0, 0), at(3 * s, 4 * s, 0), at(5 * s, 4 * s, 2 * s)});
    case K_ARC10: return make_arc(at(s, 2 * s, -s), 1.5 * s, 10 * deg);
    case K_ARC90: return make_arc(at(s, 2 * s, -s), 1.5 * s, 90 * deg);
    case K_ARC200: return make_arc(at(s, 2 * s, -s), 1.5 * s, 200 * deg);
    case K_ARC360: return make_arc(at(s, 2 * s, -s), 1.5 * s, 360 * deg);
    case K_SPLINE:
    case K_SPLINE_CUT:
        return make_spline({at(0, 0, 0), at(2 * s, 2 * s, 0), at(4 * s, 0, s), at(6 * s, 2 * s, 0),
                            at(8 * s, s, 0)},
                           {{1, 1, 0}, {1, 0, 0}, {1, -0.5, 0.2}, {1, 0, 0}, {1, -1, 0}}, k == K_SPLINE_CUT);
    case K_NURBS:
    case K_NURBS_CUT: return make_nurbs(s, k == K_NURBS_CUT);
    case K_ELLIPSE: return make_ellipse(s);
    }
    return -1;
}

/* z = f(x, y) with its partial derivatives. */
static void grid_f(double x, double y, double s, double out[4])
{
    out[0] = s * 0.3 * std::sin(x / s) * std::cos(0.7 * y / s);
    out[1] = 0.3 * std::cos(x / s) * std::cos(0.7 * y / s);
    out[2] = -0.21 * std::sin(x / s) * std::sin(0.7 * y / s);
    out[3] = -0.21 / s * std::cos(x / s) * std::sin(0.7 * y / s);
}

// Needs at least two rows and two columns, because the last node of each takes its spacing from
// the one before. With s = 1, uneven columns lie at 0, 1.35, 3 and 4.95.
int32_t make_grid(double s, int rows, int cols, bool uneven)
{
    grid_hdr h = grid_record_hdr(rows, cols, 6);
    h.iso_v = 7;
    h.reserved1 = 0x1234;
    h.surf_flags = 2;
    /* column j at x_j, row i at y_i; uneven spacings change the scales
    ** from patch to patch */
    std::vector<double> X(cols), Y(rows);
    for (int j = 0; j < cols; j++)
        X[j] = s * (uneven ? 1.2 * j + 0.15 * j * j : 1.2 * j);
    for (int i = 0; i < rows; i++)
        Y[i] = s * (uneven ? 0.9 * i + 0.2 * i * i : 0.9 * i);
    uint32_t off = grid_record_store(h, [&](int i, int j) {
        double f[4];
        grid_f(X[j], Y[i], s, f);
        double su = j + 1 < cols ? X[j + 1] - X[j] : X[j] - X[j - 1];
        double sv = i + 1 < rows ? Y[i + 1] - Y[i] : Y[i] - Y[i - 1];
        /* uneven: each node's scales differ from its neighbours' across
        ** the patch, its derivatives shrunk to match */
        double fu = uneven ? 1.0 + 0.25 * i : 1.0, fv = uneven ? 1.0 + 0.2 * j : 1.0;
        grid_node n{};
        n.P = {X[j], Y[i], f[0]};
        n.Pu = {1 / fu, 0, f[1] / fu};
        n.Pv = {0, 1 / fv, f[2] / fv};
        n.Puv = {0, 0, f[3] / (fu * fv)};
        n.su = su * fu;
        n.sv = sv * fv;
        return n;
    });
    return ent_show(off);
}

int32_t make_nsurf(double s)
{
    static double ku[7] = {0, 0, 0, 1, 2, 2, 2}, kv[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_cp net[16];
    // The u index runs fastest, so point (i, j) is at j * 4 + i; the stored-record test reads the
    // net back in that order.
    for (int j = 0; j < 4 - 0; j++)
        for (int i = 0; i < 4; i++)
            net[j * 4 + i] = {s * i, s * j * 0.8, s * 0.3 * ((i + j) % 3), 1.0};
    nurbs_surf sf;
    nurbs_surf_init(&sf);
    sf.order_u = 3;
    sf.order_v = 4;
    sf.n_u = 4;
    sf.n_v = 4;
    sf.u_range[0] = 0;
    sf.u_range[1] = 2;
    sf.v_range[0] = 0;
    sf.v_range[1] = 1;
    sf.knots_u = ku;
    sf.knots_v = kv;
    sf.net = net;
    sf.u_lines = sf.v_lines = 4;
    uint32_t off = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(&sf, 1, &off, &h), 0);
    return h;
}

// Keeps only the pointer, so the curve must outlive the tracer and be freed after its last use.
nurbs_tracer::nurbs_tracer(const nurbs_curve *cv) : c(cv)
{
    a = cv->t0;
    b = cv->t1;
}

void nurbs_tracer::at(double t, vec3 *P, vec3 *D1, vec3 *D2) const
{
    vec3 o[3];
    nurbs_curve_eval(c, t, 2, o);
    *P = o[0];
    *D1 = o[1];
    *D2 = o[2];
}

// Scans 401 evenly spaced samples, then refines from the nearest with Newton steps. The result is
// the distance to a point really on the curve, so it can overstate the true distance but not
// understate it beyond rounding.
double trace_dist(const tracer &c, const vec3 &p, double *t_out)
{
    const int N = 400;
    double    best = 1e300, bt = c.a;
    for (int i = 0; i <= N; i++) {
        double t = c.a + (c.b - c.a) * i / N;
        vec3   P, D1, D2;
        c.at(t, &P, &D1, &D2);
        double d = v3_dist(&P, &p);
        if (d < best) {
            best = d;
            bt = t;
        }
    }
    double t = bt;
    for (int it = 0; it < 40; it++) {
        vec3 P, D1, D2, e;
        c.at(t, &P, &D1, &D2);
        v3_sub(&e, &p, &P);
        double g = v3_dot(&e, &D1), h = v3_dot(&D1, &D1) + v3_dot(&e, &D2);
        // Without positive curvature of the squared distance a Newton step could head for a
        // maximum, so the squared tangent length stands in. If that is zero too, the loop ends
        // rather than divide by it.
        if (!(h > 0.0))
            h = v3_dot(&D1, &D1);
        if (!(h > 0.0))
            break;
        // Clamping keeps the search on the shown range; a step held at an end leaves t unchanged
        // and stops the loop.
        double tn = std::clamp(t - g / h, c.a, c.b);
        if (tn == t)
            break;
        t = tn;
    }
    vec3 P, D1, D2;
    c.at(t, &P, &D1, &D2);
    double d = v3_dist(&P, &p);
    // The refinement may end farther away than the best sample, so parameter and distance both
    // fall back to the scan.
    if (t_out)
        *t_out = d <= best ? t : bt;
    return std::min(d, best);
}

// Measures one way only: a stretch of the second curve far from the first goes unnoticed, so
// callers swap the arguments to cover both. n must be positive, and n + 1 points are taken, both
// ends included.
double trace_max(const tracer &from, const tracer &to, int n)
{
    double worst = 0.0;
    for (int i = 0; i <= n; i++) {
        vec3 P, D1, D2;
        from.at(from.a + (from.b - from.a) * i / n, &P, &D1, &D2);
        worst = std::max(worst, trace_dist(to, P));
    }
    return worst;
}
