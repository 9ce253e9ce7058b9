/*
** surf_test.cpp -- untrimmed surfaces into shaded triangles: planes,
** cylinders, spheres and tori as rational NURBS and random bicubic height
** fields, at three sizes and several tolerances and curve counts. Every
** vertex on the surface with the closed form's normal, every triangle
** within the tolerance by the test's own distance, no crack, the range box
** as the only border, each vertex appended once; the grid counts, Esc and a
** full shading array.
*/
#include <chrono>
#include <cstdint>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "display/shade.h"
#include "env.h"
#include "height_patch.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "surfaces/surf_tri.h"

namespace {

enum family { PLANE, CYLINDER, SPHERE, TORUS, BICUBIC };
const char *const NAMES[] = {"plane", "cylinder", "sphere", "torus", "bicubic"};

/* A bicubic height field over [0, S]^2 whose x and y are its u and v: the
** control points sit at the knots' averages. */
nurbs_surf make_bicubic(double S, unsigned seed)
{
    const int n = 6;
    std::vector<double> K = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    for (double &k : K)
        k *= S / 3;
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, n, n, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = n;
    std::memcpy(s.knots_u, K.data(), K.size() * sizeof(double));
    std::memcpy(s.knots_v, K.data(), K.size() * sizeof(double));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> h(-0.3 * S, 0.3 * S);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            s.net[j * n + i] = {(K[i + 1] + K[i + 2] + K[i + 3]) / 3, (K[j + 1] + K[j + 2] + K[j + 3]) / 3, h(rng), 1};
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = S;
    s.u_lines = s.v_lines = 5;
    return s;
}

struct shape {
    family f;
    double S;
    vec3 a, X, Y;       /* plane */
    vec3 c;             /* sphere centre */
    surf_obj *obj;
    /* distance from the surface and the closed form's unit normal (up to sign) */
    double dist(const vec3 &p) const
    {
        switch (f) {
        case PLANE: return std::fabs(vdot(vunit(vcross(X, Y)), vsub(p, a)));
        case CYLINDER: return std::fabs(std::hypot(p.x, p.y) - S);
        case SPHERE: return std::fabs(vlen(vsub(p, c)) - S);
        case TORUS: {
            double r = std::hypot(p.x, p.y);
            vec3 q = {S * p.x / r, S * p.y / r, 0};
            return std::fabs(vlen(vsub(p, q)) - 0.3 * S);
        }
        default: return foot(p);
        }
    }
    vec3 normal(const vec3 &p) const
    {
        switch (f) {
        case PLANE: return vunit(vcross(X, Y));
        case CYLINDER: return vunit({p.x, p.y, 0});
        case SPHERE: return vunit(vsub(p, c));
        case TORUS: {
            double r = std::hypot(p.x, p.y);
            return vunit(vsub(p, {S * p.x / r, S * p.y / r, 0}));
        }
        default: return {0, 0, 0};
        }
    }
    /* The nearest point of the height field by Gauss-Newton from above p;
    ** the height above the field bounds it, and stands when small. */
    double foot(const vec3 &p) const
    {
        double u = std::clamp(p.x, 0.0, S), v = std::clamp(p.y, 0.0, S);
        double best = vlen(vsub(p, ev(obj, SURF_Q_POINT, u, v)));
        if (best < 1e-5 * S)
            return best;
        for (int it = 0; it < 6; it++) {
            vec3 q = ev(obj, SURF_Q_POINT, u, v), su = ev(obj, SURF_Q_DU, u, v), sv = ev(obj, SURF_Q_DV, u, v);
            vec3 d = vsub(p, q);
            best = std::min(best, vlen(d));
            double a11 = vdot(su, su), a12 = vdot(su, sv), a22 = vdot(sv, sv), b1 = vdot(su, d), b2 = vdot(sv, d);
            double det = a11 * a22 - a12 * a12;
            if (!(det > 0))
                break;
            double du = (a22 * b1 - a12 * b2) / det, dv = (a11 * b2 - a12 * b1) / det;
            u = std::clamp(u + du, 0.0, S);
            v = std::clamp(v + dv, 0.0, S);
            if (std::fabs(du) + std::fabs(dv) < 1e-12 * S)
                break;
        }
        return best;
    }
    /* 1 when p lies on the border of the parameter range. */
    bool on_border(const vec3 &p, double e) const
    {
        switch (f) {
        case PLANE: {   /* p = a + s X + t Y */
            vec3 q = vsub(p, a);
            double xx = vdot(X, X), xy = vdot(X, Y), yy = vdot(Y, Y), qx = vdot(q, X), qy = vdot(q, Y);
            double det = xx * yy - xy * xy, s = (yy * qx - xy * qy) / det, t = (xx * qy - xy * qx) / det;
            return std::fabs(s) < e || std::fabs(s - 1) < e || std::fabs(t) < e || std::fabs(t - 1) < e;
        }
        case CYLINDER: return std::fabs(p.z) < e * S || std::fabs(p.z - 2 * S) < e * S;
        case BICUBIC: return std::fabs(p.x) < e * S || std::fabs(p.x - S) < e * S || std::fabs(p.y) < e * S ||
                             std::fabs(p.y - S) < e * S;
        default: return false;
        }
    }
};

struct surf_fix {
    nurbs_surf rec;
    surf_obj obj{};
    shape sh{};
};

void make_shape(surf_fix *fx, family f, double S, unsigned seed = 1)
{
    fx->sh = {f, S, {0.1 * S, -0.2 * S, 0.3 * S}, {S, 0.2 * S, 0.1 * S}, {-0.1 * S, 0.8 * S, 0.3 * S},
              {0.2 * S, 0, 0}, &fx->obj};
    switch (f) {
    case PLANE: fx->rec = make_plane(fx->sh.a, fx->sh.X, fx->sh.Y); break;
    case CYLINDER: fx->rec = make_cylinder(S, 2 * S); break;
    case SPHERE: fx->rec = make_sphere(S, fx->sh.c); break;
    case TORUS: fx->rec = make_torus(S, 0.3 * S); break;
    case BICUBIC: fx->rec = make_bicubic(S, seed); break;
    }
    open_at(&fx->obj, store_surf(&fx->rec));
}

class Tri : public Design {
protected:
    void SetUp() override
    {
        Design::SetUp();
        ASSERT_EQ(shade_init(0), 0);
    }
    void TearDown() override { shade_free(1); }
};

}  // namespace

TEST_F(Tri, SurfacesWithinToleranceWatertight)
{
    struct {
        family f;
        double rel_tol;
        int n;
    } cases[] = {
        {PLANE, 1e-2, 1},   {PLANE, 1e-4, 10},  {CYLINDER, 1e-2, 1}, {CYLINDER, 1e-3, 3},
        {SPHERE, 1e-2, 3},  {SPHERE, 1e-3, 1},  {TORUS, 1e-2, 10},   {TORUS, 1e-3, 3},
        {BICUBIC, 1e-2, 1}, {BICUBIC, 1e-3, 3}, {BICUBIC, 1e-4, 10},
    };
    double worst[5] = {0, 0, 0, 0, 0};
    for (const auto &c : cases)
        for (double S : SCALES) {
            if (c.rel_tol < 1e-3 && S != 1.0)
                continue;   /* the finest tolerance once: its meshes are large */
            SCOPED_TRACE(::testing::Message() << NAMES[c.f] << " tol " << c.rel_tol << " n " << c.n << " size " << S);
            auto t0 = std::chrono::steady_clock::now();
            fresh_design();
            shade_reset();
            surf_fix fx;
            make_shape(&fx, c.f, S, 7 + c.n);
            double tol = c.rel_tol * S;
            ASSERT_EQ(surf_triangulate(&fx.obj, c.n, tol, nullptr), 0);
            shade_mesh m = shade_read();
            ASSERT_GT(m.T.size(), 0u);
            /* vertices on the surface, normals the closed form's, one sign */
            int sign = 0;
            for (size_t i = 0; i < m.P.size(); i++) {
                ASSERT_LE(fx.sh.dist(m.P[i]), 1e-12 * S * 10) << "vertex " << i;
                if (c.f == BICUBIC)
                    continue;
                double d = vdot(m.N[i], fx.sh.normal(m.P[i]));
                ASSERT_GT(std::fabs(d), 1 - 1e-9) << "vertex " << i;
                int sg = d > 0 ? 1 : -1;
                if (!sign)
                    sign = sg;
                ASSERT_EQ(sg, sign) << "a normal turned over at vertex " << i;
            }
            /* counter-clockwise in (u, v): each triangle turns with the normal */
            for (const auto &t : m.T) {
                vec3 g = vcross(vsub(m.P[t[1]], m.P[t[0]]), vsub(m.P[t[2]], m.P[t[0]]));
                ASSERT_GT(vdot(g, vadd(vadd(m.N[t[0]], m.N[t[1]]), m.N[t[2]])), 0);
            }
            double dev = shade_max_dev(m, [&](const vec3 &p) { return fx.sh.dist(p); }, m.T.size() > 20000 ? 3 : 6);
            EXPECT_LE(dev, tol);
            worst[c.f] = std::max(worst[c.f], dev / tol);
            edge_use e = shade_edges(m, 1e-9 * S, m.P.size() < 3000);
            EXPECT_EQ(e.bad, 0u) << "cracks or folds";
            EXPECT_EQ(e.t_junctions, 0u);
            bool closed = c.f == SPHERE || c.f == TORUS;
            if (closed) {
                EXPECT_EQ(e.boundary, 0u);
            }
            for (const auto &b : e.boundary_edges) {
                ASSERT_TRUE(fx.sh.on_border(b[0], 1e-9) && fx.sh.on_border(b[1], 1e-9))
                    << "a border edge inside " << b[0].x << " " << b[0].y << " " << b[0].z << " / " << b[1].x << " "
                    << b[1].y << " " << b[1].z;
            }
            if (getenv("DBG"))
                std::printf("%s %g %g: %zu tris %.2f s\n", NAMES[c.f], c.rel_tol, S, m.T.size(),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (c.f == PLANE || c.f == BICUBIC) {   /* no seam or pole: each vertex once */
                std::set<std::array<double, 3>> pos;
                for (const vec3 &p : m.P)
                    pos.insert({p.x, p.y, p.z});
                EXPECT_EQ(pos.size(), m.P.size());
            }
        }
    for (int f = 0; f < 5; f++)
        std::printf("largest deviation / tolerance, %s: %.3f\n", NAMES[f], worst[f]);
}

/* The reversed-normal flag turns every normal over and no triangle. */
TEST_F(Tri, ReversedNormalFlag)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        surf_fix fx;
        make_shape(&fx, SPHERE, S);
        double tol = 1e-2 * S;
        shade_reset();
        ASSERT_EQ(surf_triangulate(&fx.obj, 3, tol, nullptr), 0);
        shade_mesh a = shade_read();
        ASSERT_EQ(surf_set_flags(&fx.obj, 1), 0);
        shade_reset();
        ASSERT_EQ(surf_triangulate(&fx.obj, 3, tol, nullptr), 0);
        shade_mesh b = shade_read();
        ASSERT_EQ(a.P.size(), b.P.size());
        ASSERT_EQ(a.T, b.T);
        for (size_t i = 0; i < a.P.size(); i++) {
            EXPECT_EQ(vdist(a.P[i], b.P[i]), 0);
            EXPECT_NEAR(vdot(a.N[i], b.N[i]), -1, 1e-12);
            EXPECT_GT(vdot(a.N[i], fx.sh.normal(a.P[i])), 0) << "outward unless reversed";
        }
    }
}

/* The grid: nu nv vertices, 2 (nu - 1)(nv - 1) triangles, in rows. */
TEST_F(Tri, GridCountsEscAndFullArray)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        surf_fix fx;
        make_shape(&fx, PLANE, S);
        struct {
            std::vector<double> u, v;
        } grids[] = {{{0, 0.5, 1}, {0, 1}}, {{0, 0.25, 0.5, 1}, {0, 0.1, 0.9}}, {{0, 0.3, 0.6, 1}, {0.5}}};
        for (const auto &g : grids) {
            shade_reset();
            ASSERT_EQ(surf_triangulate_grid(&fx.obj, (uint32_t)g.u.size(), (uint32_t)g.v.size(), g.u.data(),
                                            g.v.data(), nullptr), 0);
            EXPECT_EQ(shade_vert_count(), g.u.size() * g.v.size());
            EXPECT_EQ(shade_tri_count(), 2 * (g.u.size() - 1) * (g.v.size() > 1 ? g.v.size() - 1 : 0));
            shade_mesh m = shade_read();
            for (size_t j = 0, k = 0; j < g.v.size(); j++)   /* rows of v, u fastest */
                for (size_t i = 0; i < g.u.size(); i++, k++)
                    EXPECT_LT(vdist(m.P[k], vadd(fx.sh.a, vadd(vmul(fx.sh.X, g.u[i]), vmul(fx.sh.Y, g.v[j])))),
                              1e-12 * S);
        }
        /* Esc during the rows: -1 before any triangle */
        shade_reset();
        qreset();
        event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
        qenter(&esc);
        EXPECT_EQ(surf_triangulate(&fx.obj, 3, 1e-3 * S, nullptr), -1);
        EXPECT_EQ(shade_tri_count(), 0u);
        qreset();
        /* a shading array that takes no vertex: -1, no triangle, one prompt */
        shade_free(1);
        call_log.clear();
        EXPECT_EQ(surf_triangulate(&fx.obj, 3, 1e-3 * S, nullptr), -1);
        EXPECT_EQ(shade_tri_count(), 0u);
        EXPECT_EQ(log_count("prompt 804"), 1);
        ASSERT_EQ(shade_init(0), 0);
    }
}

/* n = 1 walks the middle iso-curves: on a cylinder the u list keeps the
** middle circle within the tolerance, the v list of straight lines is its
** two ends; n and the tolerance say how many. */
TEST_F(Tri, ParameterListsFromTheWalk)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        surf_fix fx;
        make_shape(&fx, CYLINDER, S);
        uint32_t counts[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            double tol = (k ? 1e-4 : 1e-2) * S;
            uint32_t nu, nv;
            double *ul, *vl;
            ASSERT_EQ(surf_tri_params(&fx.obj, 1, tol, 2, &nu, &nv, &ul, &vl), 0);
            ASSERT_GE(nu, 3u);
            ASSERT_EQ(nv, 2u);
            EXPECT_EQ(vl[0], 0);
            EXPECT_EQ(vl[1], 1);
            EXPECT_EQ(ul[0], 0);
            EXPECT_EQ(ul[nu - 1], 4);
            for (uint32_t i = 0; i + 1 < nu; i++) {
                ASSERT_LT(ul[i], ul[i + 1]);
                vec3 a = ev(&fx.obj, SURF_Q_POINT, ul[i], 0.5), b = ev(&fx.obj, SURF_Q_POINT, ul[i + 1], 0.5);
                double half = vdist(a, b) / 2, sag = S - std::sqrt(S * S - half * half);
                EXPECT_LE(sag, tol * 1.0001);
            }
            counts[k] = nu;
            efree_any(ul);
            efree_any(vl);
        }
        EXPECT_GT(counts[1], 5 * counts[0]) << "a finer tolerance, more parameters";
    }
}

namespace {

/* z = H S (p s^2 + q s t + r t^2), s = x / S, t = y / S, over [0, S]^2 as
** one bicubic patch (its control points the quadratic's polar form). */
nurbs_surf tri_quad_patch(double S, double H, double p, double q, double r)
{
    return height_patch(S, [&](int i, int j) { return H * S * (p * i * (i - 1) / 6.0 + q * i * j / 9.0 + r * j * (j - 1) / 6.0); });
}

/* The largest height of f over the two triangles of the cell [0, hs] x
** [0, ht] split along 00-11 (d 0) or 10-01, sampled densely. */
double tri_quad_cell_dev(const std::function<double(double, double)> &f, double hs, double ht, int d)
{
    const int K = 24;
    double worst = 0, f00 = f(0, 0), f10 = f(hs, 0), f01 = f(0, ht), f11 = f(hs, ht);
    for (int i = 0; i <= K; i++)
        for (int j = 0; j <= K; j++) {
            double a = (double)i / K, b = (double)j / K, plane;
            if (d == 0)   /* below the diagonal (a >= b): 00, 10, 11; above: 00, 11, 01 */
                plane = a >= b ? f00 + a * (f10 - f00) + b * (f11 - f10) : f00 + b * (f01 - f00) + a * (f11 - f01);
            else          /* a + b <= 1: 00, 10, 01; beyond: 10, 11, 01 */
                plane = a + b <= 1 ? f00 + a * (f10 - f00) + b * (f01 - f00)
                                   : f11 + (1 - a) * (f01 - f11) + (1 - b) * (f10 - f11);
            worst = std::max(worst, std::fabs(plane - f(a * hs, b * ht)));
        }
    return worst;
}

}  // namespace

/* Quadratic height fields, bowl, saddle, pure twist and a bend with a
** twist (where the diagonal chosen per cell matters): within the
** tolerance, and with no more than a factor times the triangles of the
** best even grid, split along the better diagonal, that stays within it
** (found by the test from one cell: every cell of a quadratic is alike).
** The bend with a twist is allowed more: the best grid there lets the two
** cancel along its diagonals, which the placement does not count on. */
TEST_F(Tri, QuadraticFieldsNearTheFewestTriangles)
{
    struct {
        const char *name;
        double p, q, r, factor;
    } cases[] = {{"bowl", 1, 0, 0.6, 1.4},
                 {"saddle", 1, 0, -0.5, 1.4},
                 {"twist", 0, 1, 0, 1.4},
                 {"bend and twist", 1, 2, 0, 2.4}};
    const double H = 0.1, rel_tol = 2e-4;
    for (const auto &c : cases) {
        auto f = [&](double s, double t) { return H * (c.p * s * s + c.q * s * t + c.r * t * t); };
        size_t fewest = SIZE_MAX;
        for (size_t nu = 1; nu <= 120; nu++)
            for (size_t nv = 1; nv <= 120 && nu * nv < fewest; nv++)
                if (std::min(tri_quad_cell_dev(f, 1.0 / nu, 1.0 / nv, 0), tri_quad_cell_dev(f, 1.0 / nu, 1.0 / nv, 1)) <=
                    rel_tol)
                    fewest = nu * nv;
        ASSERT_LT(fewest, SIZE_MAX) << c.name;
        for (double S : SCALES) {
            SCOPED_TRACE(::testing::Message() << c.name << " size " << S);
            fresh_design();
            shade_reset();
            nurbs_surf rec = tri_quad_patch(S, H, c.p, c.q, c.r);
            surf_obj obj{};
            open_at(&obj, store_surf(&rec));
            double tol = rel_tol * S;
            ASSERT_EQ(surf_triangulate(&obj, 3, tol, nullptr), 0);
            shade_mesh m = shade_read();
            EXPECT_LE(m.T.size(), (size_t)(c.factor * 2 * (double)fewest)) << "the best even grid: " << 2 * fewest;
            double dev = shade_max_dev(m, [&](const vec3 &p) { return std::fabs(p.z - S * f(p.x / S, p.y / S)); }, 8);
            EXPECT_LE(dev, tol);
            EXPECT_EQ(shade_edges(m, 1e-9 * S, true).bad, 0u);
            surf_close(&obj);
        }
    }
}

/* A cylinder's lines go where it bends: its straight lines are the two
** ends alone, and around it no more than 1.2 times the fewest pieces whose
** sagitta stays within the tolerance. */
TEST_F(Tri, CylinderLinesWhereItBends)
{
    for (double rel_tol : {1e-2, 1e-3, 1e-4})
        for (double S : SCALES) {
            SCOPED_TRACE(::testing::Message() << "tol " << rel_tol << " size " << S);
            fresh_design();
            shade_reset();
            surf_fix fx;
            make_shape(&fx, CYLINDER, S);
            ASSERT_EQ(surf_triangulate(&fx.obj, 3, rel_tol * S, nullptr), 0);
            shade_mesh m = shade_read();
            size_t ends = 0;
            for (const vec3 &p : m.P)
                ends += std::fabs(p.z) < 1e-9 * S || std::fabs(p.z - 2 * S) < 1e-9 * S;
            EXPECT_EQ(ends, m.P.size()) << "a line along the cylinder between its ends";
            double fewest = std::ceil(M_PI / std::acos(1 - rel_tol));
            EXPECT_LE((double)(m.P.size() / 2 - 1), 1.2 * fewest);
            EXPECT_EQ(m.T.size(), 2 * (m.P.size() / 2 - 1));
        }
}
