// Grid evaluation against the test's own closed forms: the Bezier patch of
// the patch's control points by de Casteljau where the scales of a patch
// agree, the patch formula differentiated by dual numbers where they vary
// from node to node, the edge cases of the patch as a table, and grids
// sampled from a plane, a cylinder and a sphere converging as h^4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "grid_fix.h"

namespace {

/* ---- de Casteljau on the 4 x 4 net, with derivatives by differences ---- */

vec3 lerp(const vec3 &a, const vec3 &b, double x)
{
    return {a.x + x * (b.x - a.x), a.y + x * (b.y - a.y), a.z + x * (b.z - a.z)};
}

/* The d-th derivative of the Bezier curve of n + 1 points at x. */
vec3 bezier(std::vector<vec3> p, int d, double x)
{
    int n = (int)p.size() - 1;
    for (int k = 0; k < d; k++, n--)
        for (int i = 0; i < n; i++)
            p[i] = {n * (p[i + 1].x - p[i].x), n * (p[i + 1].y - p[i].y), n * (p[i + 1].z - p[i].z)};
    p.resize(n + 1);
    for (int m = n; m > 0; m--)
        for (int i = 0; i < m; i++)
            p[i] = lerp(p[i], p[i + 1], x);
    return p[0];
}

/* Partial (ds, dt) of the patch of net at (s, t): rows (r, along t) first. */
vec3 bezier_patch(const vec3 net[16], int ds, int dt, double s, double t)
{
    std::vector<vec3> col(4);
    for (int r = 0; r < 4; r++)
        col[r] = bezier({net[4 * r], net[4 * r + 1], net[4 * r + 2], net[4 * r + 3]}, ds, s);
    return bezier(col, dt, t);
}

/* ---- a jet: value and first two derivatives in one variable ---- */

struct jet {
    double v, d, dd;
};
jet operator+(jet a, jet b) { return {a.v + b.v, a.d + b.d, a.dd + b.dd}; }
jet operator*(jet a, jet b) { return {a.v * b.v, a.d * b.v + a.v * b.d, a.dd * b.v + 2 * a.d * b.d + a.v * b.dd}; }
jet operator*(double k, jet a) { return {k * a.v, k * a.d, k * a.dd}; }
jet cst(double k) { return {k, 0, 0}; }

jet H(int i, jet x)
{
    jet x2 = x * x, x3 = x2 * x;
    switch (i) {
    case 0: return 2 * x3 + (-3) * x2 + cst(1);
    case 1: return 3 * x2 + (-2) * x3;
    case 2: return x3 + (-2) * x2 + x;
    default: return x3 + (-1) * x2;
    }
}

/* The blending weight of a scale: H0 or H1 inside [0, 1], held outside. */
jet W(int i, jet x)
{
    if (x.v < 0)
        return cst(i == 0 ? 1 : 0);
    if (x.v > 1)
        return cst(i == 0 ? 0 : 1);
    return H(i, x);
}

/* One coordinate of the patch point, written as the record's formula
** reads: S = G0 (H0 A + H1 B + Lu (H2 A' + H3 B')) + G1 (...) + Lv G2 (...)
** + Lv G3 (...). */
jet patch_formula(const grid_node n[4], int c, jet s, jet t)
{
    auto X = [&](vec3 v) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); };
    const grid_node &A = n[0], &B = n[1], &C = n[2], &D = n[3];
    jet Lu = std::fabs(A.su) * W(0, t) + std::fabs(C.su) * W(1, t);
    jet Lv = std::fabs(A.sv) * W(0, s) + std::fabs(B.sv) * W(1, s);
    auto row = [&](const grid_node &a, const grid_node &b) {
        return X(a.P) * H(0, s) + X(b.P) * H(1, s) + Lu * (X(a.Pu) * H(2, s) + X(b.Pu) * H(3, s));
    };
    auto trow = [&](const grid_node &a, const grid_node &b) {
        return X(a.Pv) * H(0, s) + X(b.Pv) * H(1, s) + Lu * (X(a.Puv) * H(2, s) + X(b.Puv) * H(3, s));
    };
    return H(0, t) * row(A, B) + H(1, t) * row(C, D) + Lv * H(2, t) * trow(A, B) + Lv * H(3, t) * trow(C, D);
}

/* The five quantities by the formula: point, Su, Sv, Suu, Svv. */
grid_q formula_all(const grid_node n[4], double s, double t)
{
    grid_q r;
    double q[5][3];
    for (int c = 0; c < 3; c++) {
        jet js = patch_formula(n, c, {s, 1, 0}, cst(t));
        jet jt = patch_formula(n, c, cst(s), {t, 1, 0});
        q[0][c] = js.v, q[1][c] = js.d, q[3][c] = js.dd;
        q[2][c] = jt.d, q[4][c] = jt.dd;
    }
    for (int k = 0; k < 5; k++)
        r.q[k] = {q[k][0], q[k][1], q[k][2]};
    return r;
}

vec3 rnd_vec(std::mt19937 &g, double size)
{
    std::uniform_real_distribution<double> d(-size, size);
    return {d(g), d(g), d(g)};
}

/* Random nodes; with uniform_scales su depends on the column only and sv on
** the row only (a patch's two u scales and two v scales agree). */
node_fn random_nodes(unsigned seed, double size, bool uniform_scales)
{
    return [=](int i, int j) {
        std::mt19937 g(seed * 1000 + i * 37 + j);
        std::mt19937 gi(seed * 1000 + 500 + i), gj(seed * 1000 + 700 + j);
        std::uniform_real_distribution<double> sc(0.4, 2.5), sign(-1, 1);
        grid_node n{};
        n.P = rnd_vec(g, size);
        n.Pu = rnd_vec(g, 1);
        n.Pv = rnd_vec(g, 1);
        n.Puv = rnd_vec(g, 1 / size);
        std::mt19937 &gu = uniform_scales ? gj : g, &gv = uniform_scales ? gi : g;
        n.su = size * sc(gu) * (sign(g) < 0 ? -1 : 1);
        n.sv = size * sc(gv) * (sign(g) < 0 ? -1 : 1);
        return n;
    };
}

void expect_near(const grid_q &a, const grid_q &b, double tol, const char *what)
{
    static const char *names[5] = {"point", "Su", "Sv", "Suu", "Svv"};
    for (int k = 0; k < 5; k++)
        EXPECT_LE(dist(a.q[k], b.q[k]), tol) << what << " " << names[k];
}

}  // namespace

TEST(GridEval, BezierPatchWhereTheScalesAgree)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh(6);
        uint32_t off = grid_store(3, 4, random_nodes(7, size, true));
        grid_hdr h = grid_header(off);
        std::mt19937 g(11);
        std::uniform_real_distribution<double> du(-0.6, 3.6), dv(-0.6, 2.6);
        for (int k = 0; k < 200; k++) {
            double u = du(g), v = dv(g);
            grid_eval_pos p = grid_at(h, u, v);
            vec3 net[16];
            ASSERT_EQ(grid_patch_to_bezier(p.node, net), 0);
            grid_q want;
            const int d[5][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {0, 2}};
            for (int q = 0; q < 5; q++)
                want.q[q] = bezier_patch(net, d[q][0], d[q][1], p.s, p.t);
            expect_near(grid_eval_all(h, p), want, 1e-12 * 16 * size, "bezier");
        }
    }
}

TEST(GridEval, PatchFormulaByDualNumbersWithVaryingScales)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh(2);
        uint32_t off = grid_store(3, 4, random_nodes(3, size, false));
        grid_hdr h = grid_header(off);
        std::mt19937 g(5);
        std::uniform_real_distribution<double> du(-0.7, 3.7), dv(-0.7, 2.7);
        for (int k = 0; k < 300; k++) {
            grid_eval_pos p = grid_at(h, du(g), dv(g));
            expect_near(grid_eval_all(h, p), formula_all(p.node, p.s, p.t), 1e-12 * 64 * size, "formula");
        }
        /* at the patch ends, where the scale weights stop: s and t of 0 and 1 */
        for (double s : {0.0, 1.0})
            for (double t : {0.0, 1.0}) {
                grid_eval_pos p = grid_on_patch(h, 1, 0, s, t);
                grid_q got = grid_eval_all(h, p), want = formula_all(p.node, s, t);
                expect_near(got, want, 1e-12 * 64 * size, "patch end");
            }
    }
}

TEST(GridEval, PatchEdgeCases)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh(4);
        uint32_t off = grid_store(3, 4, random_nodes(9, size, false));
        grid_hdr h = grid_header(off);
        const double tol = 1e-12 * 64 * size;
        auto node = [&](int i, int j) { return *grid_surf_node(i, j, &h); };

        /* locating: patch and local parameters */
        const struct {
            double u, v;
            int iu, iv;
            double s, t;
        } loc[] = {
            {0, 0, 0, 0, 0, 0},          {3, 2, 2, 1, 1, 1},       {-0.5, 1.25, 0, 1, -0.5, 0.25},
            {4.25, -1, 2, 0, 2.25, -1}, {1, 1, 1, 1, 0, 0},       {2.999, 0.5, 2, 0, 0.999, 0.5},
        };
        for (const auto &c : loc) {
            grid_eval_pos p = grid_at(h, c.u, c.v);
            EXPECT_EQ(p.iu, c.iu) << c.u;
            EXPECT_EQ(p.iv, c.iv) << c.v;
            EXPECT_NEAR(p.s, c.s, 1e-15);
            EXPECT_NEAR(p.t, c.t, 1e-15);
        }

        /* nodes: the point exactly, the first partials straight from the
           node (scales by magnitude), the second partials in full */
        const struct {
            double u, v;
            int i, j;
        } at[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {3, 0, 0, 3}, {0, 2, 2, 0}, {2, 1, 1, 2}, {3, 2, 2, 3}};
        for (const auto &c : at) {
            grid_eval_pos p = grid_at(h, c.u, c.v);
            grid_q q = grid_eval_all(h, p);
            grid_node n = node(c.i, c.j);
            vec3 P = n.P;
            EXPECT_EQ(q.q[0].x, P.x);
            EXPECT_EQ(q.q[0].y, P.y);
            EXPECT_EQ(q.q[0].z, P.z);
            grid_q f = formula_all(p.node, p.s, p.t);
            expect_near(q, f, tol, "node");
        }
        /* an interior breakpoint from both sides: the same point, Su along
           the same line with lengths in the ratio of the two u scales */
        for (int iv = 0; iv < 2; iv++) {
            grid_eval_pos left = grid_on_patch(h, 0, iv, 1, 0), right = grid_on_patch(h, 1, iv, 0, 0);
            grid_q l = grid_eval_all(h, left), r = grid_eval_all(h, right);
            EXPECT_LE(dist(l.q[0], r.q[0]), tol);
            double ratio = std::fabs(node(iv, 0).su) / std::fabs(node(iv, 1).su);
            vec3 scaled = r.q[1];
            v3_scale(&scaled, ratio);
            EXPECT_LE(dist(l.q[1], scaled), tol);
        }

        /* negative scales evaluate as their magnitudes */
        {
            grid_eval_pos p = grid_at(h, 1.3, 0.6), m = p;
            for (auto &n : m.node)
                n.su = -n.su, n.sv = -n.sv;
            expect_near(grid_eval_all(h, m), grid_eval_all(h, p), 0, "negative scales");
        }
    }
}

TEST(GridEval, RuledTwoByTwo)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        uint32_t off = grid_store(2, 2, random_nodes(4, size, false), GRID_RULED_V);
        grid_hdr h = grid_header(off);
        std::mt19937 g(2);
        std::uniform_real_distribution<double> d(-0.5, 1.5);
        for (int k = 0; k < 50; k++) {
            double s = d(g), t = d(g);
            grid_eval_pos p = grid_at(h, s, t);
            grid_q q = grid_eval_all(h, p);
            /* the two row curves, each with its own u scale */
            auto R = [&](int row, int ds) {
                const grid_node &a = p.node[2 * row], &b = p.node[2 * row + 1];
                double L = std::fabs(a.su);
                jet js{s, 1, 0};
                vec3 r;
                double *c[3] = {&r.x, &r.y, &r.z};
                for (int i = 0; i < 3; i++) {
                    auto X = [&](vec3 v) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); };
                    jet e = X(a.P) * H(0, js) + X(b.P) * H(1, js) + L * (X(a.Pu) * H(2, js) + X(b.Pu) * H(3, js));
                    *c[i] = ds == 0 ? e.v : (ds == 1 ? e.d : e.dd);
                }
                return r;
            };
            vec3 r0 = R(0, 0), r1 = R(1, 0);
            grid_q want;
            want.q[0] = lerp(r0, r1, t);
            want.q[1] = lerp(R(0, 1), R(1, 1), t);
            want.q[2] = {r1.x - r0.x, r1.y - r0.y, r1.z - r0.z};
            want.q[3] = lerp(R(0, 2), R(1, 2), t);
            want.q[4] = {0, 0, 0};
            const double tol = 1e-12 * 32 * size;
            EXPECT_LE(dist(q.q[0], want.q[0]), tol);
            EXPECT_LE(dist(q.q[1], want.q[1]), tol);
            EXPECT_LE(dist(q.q[2], want.q[2]), tol);
            EXPECT_LE(dist(q.q[3], want.q[3]), tol);
            EXPECT_EQ(len(q.q[4]), 0);
        }
    }
}

TEST(GridEval, BezierNetOfNodes)
{
    for (double size : SIZES) {
        /* the flat unit square with unit tangents and scales 1: the uniform
           grid of thirds (scaled); negative scales act as magnitudes */
        grid_node n[4]{};
        for (int k = 0; k < 4; k++) {
            n[k].P = {size * (k & 1), size * (k >> 1), 0};
            n[k].Pu = {1, 0, 0};
            n[k].Pv = {0, 1, 0};
            n[k].su = (k == 2 ? -1 : 1) * size;
            n[k].sv = (k == 1 ? -1 : 1) * size;
        }
        vec3 net[16];
        ASSERT_EQ(grid_patch_to_bezier(n, net), 0);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                EXPECT_NEAR(net[4 * r + c].x, size * c / 3.0, 1e-15 * size) << r << c;
                EXPECT_NEAR(net[4 * r + c].y, size * r / 3.0, 1e-15 * size) << r << c;
                EXPECT_EQ(net[4 * r + c].z, 0);
            }
        /* a twist at each corner moves its inner point by twist x su x sv / 9,
           inward sign by sign */
        const int inner[4] = {5, 6, 9, 10}, sign[4] = {1, -1, -1, 1};
        for (int k = 0; k < 4; k++) {
            grid_node m[4];
            std::copy(n, n + 4, m);
            m[k].Puv = {0, 0, 9 / size};
            ASSERT_EQ(grid_patch_to_bezier(m, net), 0);
            for (int q = 0; q < 16; q++)
                EXPECT_NEAR(net[q].z, q == inner[k] ? sign[k] * size : 0, 1e-15 * size) << k << " " << q;
        }
    }
}

TEST(GridEval, SampledSurfacesConvergeAsH4)
{
    struct fix {
        const char *name;
        analytic (*make)(double);
        bool exact;
    } fixes[] = {{"plane", plane_fix, true}, {"cylinder", cylinder_fix, false}, {"sphere", sphere_fix, false}};
    for (const fix &f : fixes)
        for (double size : SIZES) {
            SCOPED_TRACE(testing::Message() << f.name << " " << size);
            analytic a = f.make(size);
            double prev = 0;
            for (int n : {4, 7, 13, 25}) {
                grid_fresh();
                int rows = n, cols = 2 * n - 1;
                grid_hdr h = grid_header(grid_sample(a, rows, cols));
                double ha = (a.a1 - a.a0) / (cols - 1), hb = (a.b1 - a.b0) / (rows - 1);
                /* the error bound of the bicubic Hermite interpolant with exact
                   data, per coordinate: (ha^4 Ma + hb^4 Mb + ha hb^4 Mab / 4) / 384,
                   every fourth partial here at most the size */
                double bound = std::sqrt(3.0) * size * (std::pow(ha, 4) + std::pow(hb, 4) + ha * std::pow(hb, 4) / 4) / 384;
                double worst = 0;
                for (int i = 0; i <= 4 * (rows - 1); i++)
                    for (int j = 0; j <= 4 * (cols - 1); j++) {
                        double u = (j + 0.37) / 4.0, v = (i + 0.61) / 4.0;
                        if (u > cols - 1 || v > rows - 1)
                            continue;
                        grid_eval_pos p = grid_at(h, u, v);
                        vec3 got;
                        grid_surf_point(&got, &h, &p);
                        worst = std::max(worst, dist(got, a.f(a.a0 + u * ha, a.b0 + v * hb, 0, 0)));
                    }
                if (f.exact) {
                    EXPECT_LE(worst, 1e-14 * size) << n;
                } else {
                    EXPECT_LE(worst, bound) << n;
                    if (prev > 0) {
                        /* h halved: the error falls by 2^4 */
                        EXPECT_GT(prev / worst, 0.6 * 16) << n;
                        EXPECT_LT(prev / worst, 1.6 * 16) << n;
                    }
                }
                prev = worst;
            }
        }
}
