/*
** network_test.cpp -- surfaces through two crossing families of curves:
** every curve on the result, known surfaces given back from their
** iso-curves, the order and direction of the input not mattering, closed
** families, and the refusals of grids no surface can pass through.
*/
#include "surfaces/network/fix.h"

#include <cstring>

#include "curves/n_util.h"
#include "curves/n_derat.h"
#include "display/mark.h"
#include "surfaces/scblend.h"

namespace {

/* A family and the copies the checks keep of it (the build takes the
** curves' arrays). */
struct family {
    std::vector<nurbs_curve> curves;
    std::vector<nurbs_curve> kept;

    void add(nurbs_curve c)
    {
        curves.push_back(c);
        nurbs_curve k;
        nurbs_curve_copy(&k, &c);
        kept.push_back(k);
    }
    uint32_t n() const { return (uint32_t)curves.size(); }
};

nurbs_curve line(const vec3 &a, const vec3 &b)
{
    return make_curve(2, {0, 0, 1, 1}, {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}}, 0);
}

vec3 scaled(const vec3 &p, double s)
{
    return vec3{p.x * s, p.y * s, p.z * s};
}

/* The hyperbolic paraboloid z = x y over the unit square: lines both ways. */
void bilinear(double s, int n1, int n2, family &f1, family &f2)
{
    for (int i = 0; i < n1; i++) {
        double y = (double)i / (n1 - 1);
        f1.add(line(scaled({0, y, 0}, s), scaled({1, y, y}, s)));
    }
    for (int j = 0; j < n2; j++) {
        double x = (double)j / (n2 - 1);
        f2.add(line(scaled({x, 0, 0}, s), scaled({x, 1, x}, s)));
    }
}
double bilinear_off(const vec3 &p, double s)
{
    return std::fabs(p.z / s - (p.x / s) * (p.y / s)) * s;
}

/* A general cylinder: the cubic graph y = f(x) in the plane z = 0, lifted. */
const double CYL_Y[4] = {0.0, 0.6, -0.4, 0.2};
double cyl_f(double x)
{
    double a = 1 - x;
    return a * a * a * CYL_Y[0] + 3 * a * a * x * CYL_Y[1] + 3 * a * x * x * CYL_Y[2] +
           x * x * x * CYL_Y[3];
}
void cylinder(double s, int n1, int n2, family &f1, family &f2)
{
    for (int i = 0; i < n1; i++) {
        double                z = (double)i / (n1 - 1);
        std::vector<nurbs_cp> p;
        for (int k = 0; k < 4; k++)
            p.push_back({k / 3.0 * s, CYL_Y[k] * s, z * s, 1});
        f1.add(make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, p, 0));
    }
    for (int j = 0; j < n2; j++) {
        double x = (double)j / (n2 - 1);
        f2.add(line(scaled({x, cyl_f(x), 0}, s), scaled({x, cyl_f(x), 1}, s)));
    }
}
double cylinder_off(const vec3 &p, double s)
{
    return std::fabs(p.y / s - cyl_f(p.x / s)) * s;
}

/* Largest off(p) over a sample grid of the result. */
template <class F> double implicit_dev(const nurbs_surf *r, double s, F off)
{
    double worst = 0;
    for (int i = 0; i <= 30; i++)
        for (int j = 0; j <= 30; j++) {
            double u = r->u_range[0] + (r->u_range[1] - r->u_range[0]) * i / 30;
            double v = r->v_range[0] + (r->v_range[1] - r->v_range[0]) * j / 30;
            worst    = std::max(worst, off(surf_pt(r, u, v), s));
        }
    return worst;
}

int build(family &f1, family &f2, nurbs_surf *out, double tol)
{
    return netsurf_build(f1.curves.data(), f1.n(), f2.curves.data(), f2.n(), out, tol);
}

/* Every kept input curve on the result within tol + TOLERANCE. */
void expect_curves_on(const family &f, const nurbs_surf *r, double bound)
{
    for (const nurbs_curve &c : f.kept)
        EXPECT_LE(curve_surf_dev(&c, r, 60), bound);
}

} // namespace

class Network : public ::testing::Test {
protected:
    void SetUp() override
    {
        esc_reset(0);
        mark_clear();
    }
};

/* Iso-curves of the bilinear patch and of a general cylinder: the curves
** lie on the result and the result on the surface they came from. */
TEST_F(Network, KnownSurfacesComeBack)
{
    struct fixture {
        const char *name;
        void (*make)(double, int, int, family &, family &);
        double (*off)(const vec3 &, double);
        int n1, n2;
    } cases[] = {
        {"bilinear 3x3", bilinear, bilinear_off, 3, 3},
        {"bilinear 4x5", bilinear, bilinear_off, 4, 5},
        {"cylinder 3x4", cylinder, cylinder_off, 3, 4},
        {"cylinder 5x6", cylinder, cylinder_off, 5, 6},
    };
    for (const fixture &fx : cases)
        for (double s : SIZES) {
            SCOPED_TRACE(testing::Message() << fx.name << " size " << s);
            tol_scope ts(s);
            double    tol = 1e-4 * s;
            family    f1, f2;
            fx.make(s, fx.n1, fx.n2, f1, f2);
            nurbs_surf r;
            nurbs_surf_init(&r);
            ASSERT_EQ(build(f1, f2, &r, tol), 0);
            EXPECT_TRUE(errors.empty());
            expect_curves_on(f1, &r, tol + tol_world);
            expect_curves_on(f2, &r, tol + tol_world);
            EXPECT_LE(implicit_dev(&r, s, fx.off), tol_world);
            EXPECT_EQ(mark_count(), 0u);
            nurbs_surf_free(&r);
        }
}

/* A random bicubic height field from 4 x 4 of its iso-curves. */
TEST_F(Network, RandomBicubicDeviation)
{
    std::uniform_real_distribution<double> h(-0.3, 0.3);
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        tol_scope    ts(s);
        std::mt19937 rng(63);   /* one surface at every size */
        std::vector<nurbs_cp> net;
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                net.push_back({i / 3.0 * s, j / 3.0 * s, h(rng) * s, 1});
        nurbs_surf src;
        nurbs_surf_init(&src);
        nurbs_surf_alloc(&src, 4, 4, 4, 4);
        src.order_u = src.order_v = 4;
        src.n_u = src.n_v = 4;
        const double K[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        std::memcpy(src.knots_u, K, sizeof K);
        std::memcpy(src.knots_v, K, sizeof K);
        std::memcpy(src.net, net.data(), net.size() * sizeof(nurbs_cp));
        src.u_range[1] = src.v_range[1] = 1;
        family f1, f2;
        const double at[4] = {0, 0.3, 0.65, 1};
        for (double v : at)
            f1.add(iso_curve(&src, 0, v));
        for (double u : at)
            f2.add(iso_curve(&src, 1, u));
        double     tol = 1e-4 * s;
        nurbs_surf r;
        nurbs_surf_init(&r);
        ASSERT_EQ(build(f1, f2, &r, tol), 0);
        expect_curves_on(f1, &r, tol + tol_world);
        expect_curves_on(f2, &r, tol + tol_world);
        double dev = surf_surf_dev(&r, &src, 20);
        std::printf("[ deviation ] random bicubic, size %g: %.3g of the size\n", s, dev / s);
        EXPECT_LE(dev, 0.05 * s);
        nurbs_surf_free(&r);
        nurbs_surf_free(&src);
    }
}

/* Shuffled families with some curves reversed give the same shape. */
TEST_F(Network, OrderAndDirectionOfTheCurvesDoNotMatter)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        tol_scope ts(s);
        double    tol = 1e-4 * s;
        family    a1, a2, b1, b2;
        cylinder(s, 4, 5, a1, a2);
        cylinder(s, 4, 5, b1, b2);
        std::mt19937 rng(7);
        std::shuffle(b1.curves.begin(), b1.curves.end(), rng);
        std::shuffle(b2.curves.begin(), b2.curves.end(), rng);
        nurbs_curve_reverse(&b1.curves[1]);
        nurbs_curve_reverse(&b2.curves[0]);
        nurbs_curve_reverse(&b2.curves[3]);
        nurbs_surf ra, rb;
        nurbs_surf_init(&ra);
        nurbs_surf_init(&rb);
        ASSERT_EQ(build(a1, a2, &ra, tol), 0);
        ASSERT_EQ(build(b1, b2, &rb, tol), 0);
        EXPECT_LE(surf_surf_dev(&ra, &rb, 20), tol_world);
        EXPECT_LE(surf_surf_dev(&rb, &ra, 20), tol_world);
        /* the families exchanged: the same shape with u and v swapped */
        family c1, c2;
        cylinder(s, 4, 5, c1, c2);
        nurbs_surf rc;
        nurbs_surf_init(&rc);
        ASSERT_EQ(build(c2, c1, &rc, tol), 0);
        EXPECT_LE(surf_surf_dev(&rc, &ra, 20), tol_world);
        nurbs_surf_free(&ra);
        nurbs_surf_free(&rb);
        nurbs_surf_free(&rc);
    }
}

namespace {

/* The full circle of radius r about the z axis at height z, starting at
** angle phase: nine rational quadratic points on [0, 1]. */
nurbs_curve circle(double r, double z, double phase)
{
    const double h        = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                             {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    double                cs = std::cos(phase), sn = std::sin(phase);
    std::vector<nurbs_cp> p;
    for (int i = 0; i < 9; i++) {
        double x = r * xy[i][0], y = r * xy[i][1], w = (i & 1) ? h : 1.0;
        p.push_back({cs * x - sn * y, sn * x + cs * y, z, w});
    }
    return make_curve(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, p, 1);
}

/* Rings at n1 heights and n2 generators, the first at angle gen0. */
void tube(double s, int n1, int n2, double gen0, family &rings, family &gens)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n1; i++)
        rings.add(circle(s, s * i / (n1 - 1), 0.0));
    for (int j = 0; j < n2; j++) {
        double a = gen0 + 2 * pi * j / n2;
        gens.add(line({s * std::cos(a), s * std::sin(a), 0}, {s * std::cos(a), s * std::sin(a), s}));
    }
}

} // namespace

/* Rings and generators: the surface closes on itself around the rings,
** and lies on the cylinder they came from; either family first. */
TEST_F(Network, TubeOfRingsAndGeneratorsCloses)
{
    for (double s : SIZES)
        for (int rings_first = 0; rings_first < 2; rings_first++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " rings first " << rings_first);
            tol_scope ts(s);
            double    tol = 1e-4 * s;
            family    rings, gens;
            tube(s, 3, 6, 0.0, rings, gens);
            nurbs_surf r;
            nurbs_surf_init(&r);
            int rc = rings_first ? build(rings, gens, &r, tol) : build(gens, rings, &r, tol);
            ASSERT_EQ(rc, 0);
            EXPECT_TRUE(errors.empty());
            /* the closed direction: u when the rings are family 1 */
            double worst = 0, radial = 0;
            for (int k = 0; k <= 40; k++) {
                double f = k / 40.0;
                vec3   a, b;
                if (rings_first) {
                    double v = r.v_range[0] + f * (r.v_range[1] - r.v_range[0]);
                    a        = surf_pt(&r, r.u_range[0], v);
                    b        = surf_pt(&r, r.u_range[1], v);
                } else {
                    double u = r.u_range[0] + f * (r.u_range[1] - r.u_range[0]);
                    a        = surf_pt(&r, u, r.v_range[0]);
                    b        = surf_pt(&r, u, r.v_range[1]);
                }
                worst = std::max(worst, pt_dist(a, b));
            }
            EXPECT_LE(worst, 1e-9 * s);
            expect_curves_on(rings, &r, tol + tol_world);
            expect_curves_on(gens, &r, tol + tol_world);
            for (int i = 0; i <= 40; i++) {
                double u = r.u_range[0] + (r.u_range[1] - r.u_range[0]) * i / 40;
                vec3   p = surf_pt(&r, u, 0.5 * (r.v_range[0] + r.v_range[1]));
                radial   = std::max(radial, std::fabs(std::hypot(p.x, p.y) - s));
            }
            std::printf("[ deviation ] tube, size %g: %.3g of the radius between the curves\n", s,
                        radial / s);
            EXPECT_LE(radial, 0.02 * s);
            nurbs_surf_free(&r);
        }
}

/* The refusals: each with its message and nothing built. */
TEST_F(Network, RefusalsSayWhy)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        tol_scope ts(s);
        double    tol = 1e-4 * s;
        nurbs_surf r;
        std::memset(&r, 0x5a, sizeof r);
        nurbs_surf before = r;

        /* curve 2 of family 2 lifted off the others: 992 with 1 and 2 */
        family f1, f2;
        bilinear(s, 3, 3, f1, f2);
        for (uint32_t k = 0; k < f2.curves[1].n; k++)
            f2.curves[1].cps[k].z += 0.5 * s;
        esc_reset(0);
        EXPECT_EQ(build(f1, f2, &r, tol), -1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].n, 992);
        EXPECT_EQ(errors[0].args, (std::vector<long long>{1, 2}));

        /* two generators in one place: the crossings coincide across */
        family g1, g2;
        bilinear(s, 3, 3, g1, g2);
        nurbs_curve_free(&g2.curves[2]);
        nurbs_curve_copy(&g2.curves[2], &g2.curves[1]);
        esc_reset(0);
        EXPECT_EQ(build(g1, g2, &r, tol), -1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].n, 3641);

        /* every curve of family 2 the same: no step at all */
        family h1, h2;
        bilinear(s, 3, 3, h1, h2);
        for (int k : {0, 2}) {
            nurbs_curve_free(&h2.curves[(size_t)k]);
            nurbs_curve_copy(&h2.curves[(size_t)k], &h2.curves[1]);
        }
        esc_reset(0);
        EXPECT_EQ(build(h1, h2, &r, tol), -1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].n, 3641);

        /* closed rings with no generator at their seam */
        family rings, gens;
        tube(s, 3, 4, 0.7, rings, gens);
        esc_reset(0);
        EXPECT_EQ(build(rings, gens, &r, tol), -1);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].n, 3640);

        /* an empty family: -1 at once, the other family's curves kept */
        family e1, e2;
        bilinear(s, 3, 3, e1, e2);
        esc_reset(0);
        EXPECT_EQ(netsurf_build(e1.curves.data(), 3, e2.curves.data(), 0, &r, tol), -1);
        EXPECT_TRUE(errors.empty());
        EXPECT_NE(e1.curves[0].knots, nullptr);

        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        EXPECT_EQ(mark_count(), 0u);
    }
}

/* A knot above order - 1 fails the Bezier form; a surface without interior
** knots keeps its net through the final removal, and the progress share
** is defined. */
TEST_F(Network, BezierFormAndRemovalEdges)
{
    EXPECT_EQ(netsurf_share_u(0, 0), 1.0);
    EXPECT_EQ(netsurf_share_u(3, 1), 0.75);
    for (double s : SIZES) {
        nurbs_surf w;
        nurbs_surf_init(&w);
        nurbs_surf_alloc(&w, 2, 8, 2, 4);
        w.order_u = 2;
        w.order_v = 4;
        w.n_u     = 2;
        w.n_v     = 8;
        const double KU[4]  = {0, 0, 1, 1};
        const double KV[12] = {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1};
        std::memcpy(w.knots_u, KU, sizeof KU);
        std::memcpy(w.knots_v, KV, sizeof KV);
        for (uint32_t j = 0; j < 8; j++)
            for (uint32_t i = 0; i < 2; i++)
                w.net[j * 2 + i] = {i * s, j * s, 0, 1};
        w.u_range[1] = w.v_range[1] = 1;
        EXPECT_EQ(nurbs_surf_bezier_dir(&w, 1), -1);
        EXPECT_EQ(w.n_v, 8u);
        /* one of multiplicity 1 is raised to 3 */
        const double K1[9] = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
        w.n_v              = 5;
        std::memcpy(w.knots_v, K1, sizeof K1);
        EXPECT_EQ(nurbs_surf_bezier_dir(&w, 1), 0);
        EXPECT_EQ(w.n_v, 7u);
        nurbs_surf_free(&w);

        nurbs_surf b;
        nurbs_surf_init(&b);
        nurbs_surf_alloc(&b, 2, 2, 2, 2);
        b.order_u = b.order_v = 2;
        b.n_u = b.n_v = 2;
        std::memcpy(b.knots_u, KU, sizeof KU);
        std::memcpy(b.knots_v, KU, sizeof KU);
        const nurbs_cp P[4] = {{0, 0, 0, 1}, {s, 0, 0, 1}, {0, s, 0, 1}, {s, s, s, 1}};
        std::memcpy(b.net, P, sizeof P);
        b.u_range[1] = b.v_range[1] = 1;
        EXPECT_EQ(netsurf_remove_knots(&b), 0);
        EXPECT_EQ(b.n_u, 2u);
        EXPECT_EQ(std::memcmp(b.net, P, sizeof P), 0);
        nurbs_surf_free(&b);
    }
}

/* Esc at each poll in turn: -1, no message, no markers, out untouched. */
TEST_F(Network, EscAtEveryPoll)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        tol_scope ts(s);
        double    tol = 1e-4 * s;
        family    f1, f2;
        cylinder(s, 3, 4, f1, f2);
        nurbs_surf r;
        nurbs_surf_init(&r);
        esc_reset(0);
        ASSERT_EQ(build(f1, f2, &r, tol), 0);
        int polls = esc_polls;
        ASSERT_GT(polls, 12);
        nurbs_surf_free(&r);
        for (int at = 1; at <= polls; at++) {
            SCOPED_TRACE(testing::Message() << "Esc at poll " << at);
            family g1, g2;
            cylinder(s, 3, 4, g1, g2);
            nurbs_surf o;
            std::memset(&o, 0x3c, sizeof o);
            nurbs_surf before = o;
            esc_reset(at);
            EXPECT_EQ(build(g1, g2, &o, tol), -1);
            EXPECT_TRUE(errors.empty()) << errors[0].n;
            EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
            EXPECT_EQ(mark_count(), 0u);
        }
    }
}

/* Two curves each way: the four-boundary blend of them, in both of its
** kinds; its boundaries are the curves. */
TEST_F(Network, TwoByTwoIsTheFourBoundaryBlend)
{
    for (double s : SIZES)
        for (int kind = 0; kind < 2; kind++) {
            SCOPED_TRACE(testing::Message() << "size " << s << " kind " << kind);
            tol_scope ts(s);
            fld_choice = kind;
            family f1, f2;
            cylinder(s, 2, 2, f1, f2);
            nurbs_curve four[4];
            for (int k = 0; k < 4; k++)
                nurbs_curve_copy(&four[k], k < 2 ? &f1.kept[(size_t)k] : &f2.kept[(size_t)k - 2]);
            nurbs_surf blend, net;
            nurbs_surf_init(&blend);
            nurbs_surf_init(&net);
            ASSERT_EQ(blend4_from_curves(four, &blend), 0);
            ASSERT_EQ(build(f1, f2, &net, 1e-4 * s), 0);
            ASSERT_EQ(net.n_u, blend.n_u);
            ASSERT_EQ(net.n_v, blend.n_v);
            EXPECT_EQ(std::memcmp(net.net, blend.net, sizeof(nurbs_cp) * net.n_u * net.n_v), 0);
            expect_curves_on(f1, &net, 1e-9 * s);
            expect_curves_on(f2, &net, 1e-9 * s);
            nurbs_curves_free(4, four);
            nurbs_surf_free(&blend);
            nurbs_surf_free(&net);
        }
    fld_choice = 0;
}
