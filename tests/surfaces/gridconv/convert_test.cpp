// Surfaces converted into grid surfaces: patches per span by degree and
// weights, bicubic data reproduced, the nodes of an offset sphere, the
// reversed normal, narrowed ranges, grid sources, the patch algebra, and
// grids too large for their record or the store refused with nothing
// stored. Every fixture at sizes 1e-3, 1 and 1e3, tolerances scaled alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "surfaces/grid_convert.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "toolpath/tool_axis.h"

extern std::vector<int> gcv_errors;

namespace {

constexpr double GCV_SIZES[3] = {1e-3, 1, 1e3};

void gcv_fresh()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    gcv_errors.clear();
}

struct gcv_cp {
    double x, y, z, w;
};
using gcv_net_fn = std::function<gcv_cp(int i, int j)>;

/* Clamped knots of order k over the breakpoints b. */
std::vector<double> gcv_knots(int k, const std::vector<double> &b)
{
    std::vector<double> t(k - 1, b.front());
    t.insert(t.end(), b.begin(), b.end());
    t.insert(t.end(), k - 1, b.back());
    return t;
}

std::vector<double> gcv_steps(int spans)
{
    std::vector<double> b;
    for (int i = 0; i <= spans; i++)
        b.push_back(i);
    return b;
}

uint32_t gcv_store(int ou, int ov, const std::vector<double> &ku, const std::vector<double> &kv,
                   const gcv_net_fn &at, uint16_t attr = 0)
{
    int nu = (int)ku.size() - ou, nv = (int)kv.size() - ov;
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, nu, nv, ou, ov);
    s.order_u = ou, s.order_v = ov, s.n_u = nu, s.n_v = nv;
    s.u_lines = s.v_lines = 5;
    std::copy(ku.begin(), ku.end(), s.knots_u);
    std::copy(kv.begin(), kv.end(), s.knots_v);
    s.u_range[0] = ku.front(), s.u_range[1] = ku.back();
    s.v_range[0] = kv.front(), s.v_range[1] = kv.back();
    s.attr_w[2] = attr;
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            gcv_cp c = at(i, j);
            s.net[j * nu + i] = {c.x, c.y, c.z, c.w};
            if (c.w != 1)
                s.flags |= NURBS_RATIONAL;
        }
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
    nurbs_surf_free(&s);
    return off;
}

/* A bent bicubic of uneven spans: 3 in u, 2 in v. */
uint32_t gcv_wavy(double size)
{
    return gcv_store(4, 4, gcv_knots(4, {0, 0.7, 1.5, 3}), gcv_knots(4, {0, 1, 2}), [=](int i, int j) {
        return gcv_cp{size * (i + 0.2 * j), size * (j - 0.1 * i * j), size * 0.6 * std::sin(i + 1.7 * j), 1};
    });
}

/* C(u) + D(v): every row's and column's chords alike, the knots uneven. */
uint32_t gcv_translational(double size)
{
    return gcv_store(4, 4, gcv_knots(4, {0, 0.7, 1.5, 3}), gcv_knots(4, {0, 1, 2}), [=](int i, int j) {
        return gcv_cp{size * (i + 0.3 * std::cos(j)), size * (1.2 * j + 0.2 * i * i),
                      size * (0.5 * std::sin(1.3 * i) + 0.4 * std::cos(1.1 * j)), 1};
    });
}

/* Radius size about the origin: u around z, v from the south pole up. */
uint32_t gcv_sphere(double size, uint16_t attr = 0)
{
    const double H = std::sqrt(0.5);
    static const double CX[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, CY[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double CW[9] = {1, H, 1, H, 1, H, 1, H, 1};
    const double PX[5] = {0, 1, 1, 1, 0}, PZ[5] = {-1, -1, 0, 1, 1}, PW[5] = {1, H, 1, H, 1};
    return gcv_store(3, 3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, {0, 0, 0, 0.5, 0.5, 1, 1, 1},
                     [=](int i, int j) {
                         return gcv_cp{size * PX[j] * CX[i], size * PX[j] * CY[i], size * PZ[j], CW[i] * PW[j]};
                     },
                     attr);
}

struct gcv_obj {
    surf_obj o{};
    explicit gcv_obj(uint32_t off)
    {
        EXPECT_EQ(surf_load_at(&o, off), 0);
        EXPECT_EQ(surf_open(&o), 0);
    }
    ~gcv_obj() { surf_close(&o); }
    vec3 at(double u, double v)
    {
        vec2 uv{u, v};
        vec3 p{};
        EXPECT_EQ(surf_eval(&o, SURF_Q_POINT, &uv, &p), 0);
        return p;
    }
    /* The span boundaries of direction dir (1 u, 2 v) inside the range. */
    std::vector<double> bounds(int dir)
    {
        uint32_t n = 0;
        surf_span_count(&o, 0, dir, &n);
        std::vector<double> b(n);
        for (uint32_t k = 0; k < n; k++)
            surf_span_param(&o, k, 0, dir, &b[k]);
        return b;
    }
};

uint32_t gcv_convert(uint32_t src, double d = 0, int reverse = 0)
{
    gcv_obj s(src);
    grid_conv_args a{};
    offset_quad(a.quad, d, 0, 0);
    a.reverse = reverse;
    grid_surf_convert_prep(&s.o, &a);
    return grid_surf_convert_obj(&s.o, 3, 0);
}

/* The source parameter of grid parameter g over boundaries b, per patches
** a span. */
double gcv_map(const std::vector<double> &b, uint32_t per, double g)
{
    int n = (int)(b.size() - 1) * (int)per;
    int jj = std::clamp((int)std::floor(g), 0, n - 1);
    int span = jj / (int)per, m = jj % (int)per;
    return b[span] + (m + (g - jj)) * (b[span + 1] - b[span]) / per;
}

double gcv_dist(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

/* Node (i, j) copied out: nodes lie at even offsets only. */
grid_node gcv_node(const grid_hdr &h, int i, int j)
{
    grid_node n;
    std::memcpy(&n, grid_surf_node(i, j, &h), sizeof n);
    return n;
}

grid_hdr gcv_header(uint32_t off)
{
    grid_hdr h{};
    EXPECT_EQ(grid_surf_header(&h, off), 1);
    return h;
}

/* Largest distance between grid and source at their mapped parameters:
** samples per patch along each iso-line through nodes (lines), or over
** the patches' insides too. */
double gcv_worst(uint32_t src, uint32_t grid, uint32_t per_u, uint32_t per_v, int m, bool lines,
                 std::vector<double> bu = {}, std::vector<double> bv = {})
{
    gcv_obj s(src), g(grid);
    if (bu.empty())
        bu = s.bounds(1), bv = s.bounds(2);
    grid_hdr h = gcv_header(grid);
    double worst = 0;
    for (int a = 0; a <= (h.cols - 1) * m; a++)
        for (int b = 0; b <= (h.rows - 1) * m; b++) {
            if (lines && a % m != 0 && b % m != 0)
                continue;
            double gu = (double)a / m, gv = (double)b / m;
            worst = std::max(worst, gcv_dist(g.at(gu, gv), s.at(gcv_map(bu, per_u, gu), gcv_map(bv, per_v, gv))));
        }
    return worst;
}

}  // namespace

TEST(GridConvert, PatchesPerSpanByDegreeAndWeights)
{
    const struct {
        int n, degree, rational;
        uint32_t want;
    } table[] = {
        {1, 1, 0, 1}, {2, 2, 0, 1}, {3, 3, 0, 1}, {4, 4, 0, 4}, {5, 5, 0, 5},
        {6, 1, 1, 3}, {7, 2, 1, 3}, {8, 3, 1, 3}, {9, 5, 1, 7}, {10, 7, 0, 7},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(grid_surf_subdiv(c.degree, c.rational), c.want);
    }
    /* stored surfaces of one span each way: the grid has per + 1 nodes a
    ** side, its nodes the source points at the mapped parameters */
    const struct {
        int n, order, rational;
        uint32_t per;
    } kinds[] = {{1, 4, 0, 1}, {2, 3, 1, 3}, {3, 5, 0, 4}, {4, 6, 0, 5}, {5, 6, 1, 7}, {6, 2, 0, 1}};
    for (double size : GCV_SIZES)
        for (const auto &c : kinds) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << size);
            gcv_fresh();
            const int k = c.order;
            uint32_t src = gcv_store(k, k, gcv_knots(k, {0, 2}), gcv_knots(k, {1, 1.5}), [=](int i, int j) {
                double w = c.rational && (i + j) % 2 ? 0.6 : 1;
                return gcv_cp{size * (i + 0.1 * j * j), size * j, size * 0.3 * std::cos(i * j + 0.5), w};
            });
            uint32_t cols = 0, rows = 0, pu = 0, pv = 0;
            {
                gcv_obj s(src);
                grid_surf_convert_counts(&s.o, &cols, &rows, &pu, &pv);
            }
            EXPECT_EQ(pu, c.per);
            EXPECT_EQ(pv, c.per);
            EXPECT_EQ(cols, c.per + 1);
            EXPECT_EQ(rows, c.per + 1);
            uint32_t g = gcv_convert(src);
            ASSERT_NE(g, 0u);
            grid_hdr h = gcv_header(g);
            EXPECT_EQ(h.cols, c.per + 1);
            EXPECT_EQ(h.rows, c.per + 1);
            gcv_obj s(src);
            for (int i = 0; i < h.rows; i++)
                for (int j = 0; j < h.cols; j++) {
                    vec3 p;
                    grid_surf_node_point(&p, i, j, &h);
                    vec3 want = s.at(gcv_map({0, 2}, c.per, j), gcv_map({1, 1.5}, c.per, i));
                    EXPECT_LE(gcv_dist(p, want), 1e-12 * size) << i << ", " << j;
                }
        }
}

TEST(GridConvert, BicubicReproducedAtMappedParameters)
{
    for (double size : GCV_SIZES) {
        SCOPED_TRACE(size);
        gcv_fresh();
        /* chords alike in every row and column: exact everywhere */
        uint32_t t = gcv_translational(size);
        uint32_t gt = gcv_convert(t);
        ASSERT_NE(gt, 0u);
        grid_hdr h = gcv_header(gt);
        EXPECT_EQ(h.cols, 4);
        EXPECT_EQ(h.rows, 3);
        EXPECT_EQ(h.u_min, 0);
        EXPECT_EQ(h.v_min, 0);
        EXPECT_EQ(h.u_max, 3);
        EXPECT_EQ(h.v_max, 2);
        EXPECT_EQ(h.fit_flags, 0);
        EXPECT_LE(gcv_worst(t, gt, 1, 1, 12, false), 1e-9 * size);
        /* a bent one: exact on every iso-line through nodes; inside, the
        ** blended scales of rows of unequal chords part it slightly */
        uint32_t w = gcv_wavy(size);
        uint32_t gw = gcv_convert(w);
        ASSERT_NE(gw, 0u);
        EXPECT_LE(gcv_worst(w, gw, 1, 1, 12, true), 1e-9 * size);
        EXPECT_LE(gcv_worst(w, gw, 1, 1, 12, false), 0.05 * size);
        /* scales are chords or chord ratios: positive */
        for (uint32_t g : {gt, gw}) {
            grid_hdr gh = gcv_header(g);
            for (int i = 0; i < gh.rows; i++)
                for (int j = 0; j < gh.cols; j++) {
                    grid_node n = gcv_node(gh, i, j);
                    EXPECT_GT(n.su, 0);
                    EXPECT_GT(n.sv, 0);
                }
        }
    }
}

TEST(GridConvert, OffsetSphereNodesAtRadiusPlusDistance)
{
    /* outward normal; reversed, the offset goes inwards; a negative
    ** distance lies on the sphere of radius R + d too (no sideways part) */
    const struct {
        int n;
        double d;
        int reverse;
        double want;
    } table[] = {
        {1, 0, 0, 1}, {2, 0.1, 0, 1.1}, {3, 0.1, 1, 0.9}, {4, -0.1, 0, 0.9}, {5, -0.25, 1, 1.25},
    };
    for (double size : GCV_SIZES)
        for (const auto &c : table) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << size);
            gcv_fresh();
            uint32_t src = gcv_sphere(size);
            {
                gcv_obj s(src);
                grid_conv_args a{};
                offset_quad(a.quad, c.d * size, 0, 0);
                grid_surf_convert_prep(&s.o, &a);
                EXPECT_EQ((s.o.flags & SURF_OFFSET) != 0, c.d != 0);
            }
            uint32_t g = gcv_convert(src, c.d * size, c.reverse);
            ASSERT_NE(g, 0u);
            grid_hdr h = gcv_header(g);
            EXPECT_EQ(h.cols, 13);     /* 4 spans of 3 patches */
            EXPECT_EQ(h.rows, 7);
            EXPECT_EQ(h.surf_flags & 1, c.reverse);
            for (int i = 0; i < h.rows; i++)
                for (int j = 0; j < h.cols; j++) {
                    vec3 p;
                    grid_surf_node_point(&p, i, j, &h);
                    EXPECT_NEAR(v3_len(&p), c.want * size, 1e-9 * size) << i << ", " << j;
                    grid_node n = gcv_node(h, i, j);
                    EXPECT_GT(n.su, 0);
                    EXPECT_GT(n.sv, 0);
                }
            /* between the nodes the grid keeps close to that sphere */
            gcv_obj go(g);
            double worst = 0;
            for (int a = 0; a <= 48; a++)
                for (int b = 0; b <= 24; b++) {
                    vec3 p = go.at(a / 4.0, b / 4.0);
                    worst = std::max(worst, std::fabs(v3_len(&p) - c.want * size));
                }
            EXPECT_LE(worst, 2e-3 * size);
        }
}

TEST(GridConvert, ReverseTogglesBitZeroOnly)
{
    const struct {
        int n;
        uint16_t attr;
        int reverse;
        int16_t want;
    } table[] = {{1, 0, 0, 0}, {2, 0, 1, 1}, {3, 1, 1, 0}, {4, 1, 0, 1}, {5, 10, 1, 11}, {6, 11, 1, 10}};
    for (const auto &c : table) {
        SCOPED_TRACE(c.n);
        gcv_fresh();
        uint32_t src = gcv_sphere(1, c.attr);
        uint32_t g = gcv_convert(src, 0, c.reverse);
        ASSERT_NE(g, 0u);
        EXPECT_EQ(gcv_header(g).surf_flags, c.want);
        /* the source keeps its own flags */
        gcv_obj s(src);
        uint32_t w = 0;
        surf_flags(&s.o, &w);
        EXPECT_EQ(w, c.attr);
    }
}

TEST(GridConvert, NarrowedRangeConvertsThatRange)
{
    for (double size : GCV_SIZES) {
        SCOPED_TRACE(size);
        gcv_fresh();
        /* u 0.3 .. 2.6 over breakpoints 0, 0.7, 1.5, 3; v 0.5 .. just past 1
        ** (within 1e-8: no sliver span) */
        uint32_t src = gcv_wavy(size);
        const double range[4] = {0.3, 2.6, 0.5, 1 + 5e-9};
        ent_put(src + ENT_HDR + 8, range, sizeof range);
        uint32_t g = gcv_convert(src);
        ASSERT_NE(g, 0u);
        grid_hdr h = gcv_header(g);
        ASSERT_EQ(h.cols, 4);       /* 0.3, 0.7, 1.5, 2.6 */
        ASSERT_EQ(h.rows, 2);       /* 0.5, 1 */
        EXPECT_EQ(h.u_max, 3);
        EXPECT_EQ(h.v_max, 1);
        const double us[4] = {0.3, 0.7, 1.5, 2.6}, vs[2] = {0.5, 1 + 5e-9};
        gcv_obj s(src);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 4; j++) {
                vec3 p;
                grid_surf_node_point(&p, i, j, &h);
                EXPECT_LE(gcv_dist(p, s.at(us[j], vs[i])), 1e-12 * size) << i << ", " << j;
            }
        EXPECT_LE(gcv_worst(src, g, 1, 1, 8, true, {us, us + 4}, {vs, vs + 2}), 1e-9 * size);

        /* a grid source: the same counts over its whole range, one patch a
        ** span; narrowed to 0.5 .. 2.5 in u, nodes there */
        uint32_t again = gcv_convert(g);
        ASSERT_NE(again, 0u);
        grid_hdr h2 = gcv_header(again);
        EXPECT_EQ(h2.cols, h.cols);
        EXPECT_EQ(h2.rows, h.rows);
        EXPECT_LE(gcv_worst(g, again, 1, 1, 8, true), 1e-9 * size);
        const double gr[2] = {0.5, 2.5};
        ent_put(g + ENT_HDR + 8, &gr[0], 8);
        ent_put(g + ENT_HDR + 40, &gr[1], 8);
        uint32_t part = gcv_convert(g);
        ASSERT_NE(part, 0u);
        grid_hdr h3 = gcv_header(part);
        EXPECT_EQ(h3.cols, 4);      /* 0.5, 1, 2, 2.5 */
        EXPECT_EQ(h3.rows, 2);
        gcv_obj go(g);
        const double gu[4] = {0.5, 1, 2, 2.5};
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 4; j++) {
                vec3 p;
                grid_surf_node_point(&p, i, j, &h3);
                EXPECT_LE(gcv_dist(p, go.at(gu[j], i)), 1e-12 * size) << i << ", " << j;
            }
    }
}

TEST(GridConvert, PatchAlgebra)
{
    /* the corners of a bicubic polynomial in the cell's own parameters
    ** are its values and derivatives; every scale change keeps the
    ** products, a degenerate length changes nothing */
    for (double size : GCV_SIZES) {
        SCOPED_TRACE(size);
        auto f = [=](double s, double t, int ds, int dt) {
            /* x = s^3 + 2 s t, y = t^3 - s^2 t, z = s^2 t^3 */
            auto pw = [](double x, int n, int d) {
                double c = 1;
                for (int k = 0; k < d; k++)
                    c *= n - k;
                return d > n ? 0.0 : c * std::pow(x, n - d);
            };
            vec3 v{pw(s, 3, ds) * pw(t, 0, dt) + 2 * pw(s, 1, ds) * pw(t, 1, dt),
                   pw(s, 0, ds) * pw(t, 3, dt) - pw(s, 2, ds) * pw(t, 1, dt), pw(s, 2, ds) * pw(t, 3, dt)};
            return *v3_scale(&v, size);
        };
        vec3 smp[16];
        for (int l = 0; l < 4; l++)
            for (int k = 0; k < 4; k++)
                smp[4 * l + k] = f(k / 3.0, l / 3.0, 0, 0);
        grid_patch p;
        grid_surf_patch_hermite(smp, &p);
        for (int a = 0; a < 2; a++)
            for (int b = 0; b < 2; b++) {
                const grid_patch::corner &c = p.c[2 * a + b];
                const vec3 want[4] = {f(a, b, 0, 0), f(a, b, 1, 0), f(a, b, 0, 1), f(a, b, 1, 1)};
                const vec3 got[4] = {c.P, c.Pu, c.Pv, c.Puv};
                for (int q = 0; q < 4; q++)
                    EXPECT_LE(gcv_dist(got[q], want[q]), 1e-12 * size) << a << b << " q " << q;
            }
        for (double sc : p.scale)
            EXPECT_EQ(sc, 1);
        grid_patch before = p;
        grid_surf_patch_scale_u(0.5 * size, &p, 1);
        grid_surf_patch_scale_v(2.0 * size, &p, 0);
        grid_surf_patch_scale_u(0, &p, 0);          /* degenerate: kept */
        grid_surf_patch_scale_v(1e-20 * size, &p, 1);
        EXPECT_EQ(p.scale[0], 1);
        EXPECT_EQ(p.scale[1], 2.0 * size);
        EXPECT_EQ(p.scale[2], 0.5 * size);
        EXPECT_EQ(p.scale[3], 1);
        for (uint32_t a = 0; a < 2; a++)
            for (uint32_t b = 0; b < 2; b++) {
                const grid_patch::corner &o = before.c[2 * a + b], &c = p.c[2 * a + b];
                double su = p.scale[2 * b], sv = p.scale[2 * a + 1];
                vec3 pu = c.Pu, pv = c.Pv, puv = c.Puv;
                v3_scale(&pu, su);
                v3_scale(&pv, sv);
                v3_scale(&puv, su * sv);
                EXPECT_LE(gcv_dist(pu, o.Pu), 1e-12 * size);
                EXPECT_LE(gcv_dist(pv, o.Pv), 1e-12 * size);
                EXPECT_LE(gcv_dist(puv, o.Puv), 1e-12 * size);
                grid_node n;
                grid_surf_patch_corner(&n, &p, a, b);
                EXPECT_EQ(n.su, su);
                EXPECT_EQ(n.sv, sv);
            }
        /* matched to a node, the corner's tangents take its lengths; a
        ** merge averages the tangents and twist and keeps point and scales */
        grid_node node{};
        node.Pu = {0, 3, 0};
        node.Pv = {0, 0, 0.25};
        node.su = node.sv = size;
        grid_patch held = p;
        grid_surf_patch_match(&node, &p, 0, 1);    /* the u tangent only */
        grid_surf_patch_match(&node, &p, 1, 0);    /* the v tangent only */
        EXPECT_NEAR(v3_len(&p.c[1].Pu), 3, 1e-12);
        EXPECT_NEAR(v3_len(&p.c[2].Pv), 0.25, 1e-12);
        for (int q = 0; q < 4; q++) {
            vec3 a = p.c[q].Puv, b = held.c[q].Puv;
            v3_scale(&a, p.scale[2 * (q & 1)] * p.scale[2 * (q >> 1) + 1]);
            v3_scale(&b, held.scale[2 * (q & 1)] * held.scale[2 * (q >> 1) + 1]);
            EXPECT_LE(gcv_dist(a, b), 1e-12 * size) << q;
        }
        grid_node fresh;
        grid_surf_patch_corner(&fresh, &p, 0, 1);
        grid_node merged = fresh;
        grid_surf_node_merge(&node, &merged);
        EXPECT_EQ(gcv_dist(merged.P, fresh.P), 0);
        EXPECT_EQ(merged.su, fresh.su);
        EXPECT_EQ(merged.sv, fresh.sv);
        vec3 mid;
        v3_lincomb(&mid, &fresh.Pu, 0.5, &node.Pu, 0.5);
        EXPECT_LE(gcv_dist(merged.Pu, mid), 1e-15);
    }
}

TEST(GridConvert, CountsBeyondTheRecordOrTheStoreRefused)
{
    /* rational quintics: 7 patches a span */
    const struct {
        int n, spans_u, spans_v;
        bool refused;
    } table[] = {
        {1, 9400, 1, true},     /* 65801 columns: past the u16 count */
        {2, 100, 100, true},    /* 701 x 701 nodes: 55 MB, past the store */
        {3, 4, 3, false},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.n);
        gcv_fresh();
        uint32_t src = gcv_store(6, 6, gcv_knots(6, gcv_steps(c.spans_u)), gcv_knots(6, gcv_steps(c.spans_v)),
                                 [](int i, int j) {
                                     return gcv_cp{(double)i, (double)j, 0.1 * ((i + j) % 3), (i + j) % 2 ? 0.8 : 1};
                                 });
        ASSERT_NE(src, 0u);
        uint32_t end = db_end();
        uint32_t g = gcv_convert(src);
        if (c.refused) {
            EXPECT_EQ(g, 0u);
            EXPECT_EQ(db_end(), end);
            EXPECT_EQ(gcv_errors, std::vector<int>{3920});
        } else {
            ASSERT_NE(g, 0u);
            EXPECT_EQ(gcv_header(g).cols, 7 * c.spans_u + 1);
            EXPECT_EQ(gcv_header(g).rows, 7 * c.spans_v + 1);
            EXPECT_EQ(db_end(), g + 88 + 112u * (7 * c.spans_u + 1) * (7 * c.spans_v + 1));
            EXPECT_TRUE(gcv_errors.empty());
        }
    }
}
