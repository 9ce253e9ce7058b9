/*
** range_test.cpp -- records cut or extended to their object's range:
** cut records evaluate like their objects over the cut, extended ones
** carry the end polynomial on (what evaluating the record beyond its end
** gives), the own part at its own parameters; surfaces the same way, the
** mark of a range beyond the surface, and an entity that is no surface.
*/
#include "env.h"

#include "curves/curve.h"
#include "curves/n_range.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_join.h"

namespace {

/* Greville abscissae of a knot vector, on [0, 1] of its range. */
std::vector<double> greville(const double *U, int n, int k)
{
    std::vector<double> g;
    double              lo = U[k - 1], hi = U[n];
    for (int i = 0; i < n; i++) {
        double s = 0;
        for (int j = 1; j < k; j++)
            s += U[i + j];
        g.push_back((s / (k - 1) - lo) / (hi - lo));
    }
    return g;
}

/* Weights of an affine weight function, rising along the range: carried
** on beyond the ends they stay positive, so the extension is made. */
void affine_weights(nurbs_curve *c)
{
    if (!(c->flags & NURBS_RATIONAL))
        return;
    std::vector<double> g = greville(c->knots, (int)c->n, (int)c->order);
    for (uint32_t i = 0; i < c->n; i++)
        c->cps[i].w = 1.0 + 0.5 * g[i];
}

void affine_weights(nurbs_surf *s)
{
    if (!(s->flags & NURBS_RATIONAL))
        return;
    std::vector<double> gu = greville(s->knots_u, (int)s->n_u, (int)s->order_u);
    std::vector<double> gv = greville(s->knots_v, (int)s->n_v, (int)s->order_v);
    for (uint32_t j = 0; j < s->n_v; j++)
        for (uint32_t i = 0; i < s->n_u; i++)
            s->net[j * s->n_u + i].w = (1.0 + 0.5 * gu[i]) * (1.2 - 0.3 * gv[j]);
}

/* Fractions of the natural range the object shows. */
struct fit_case {
    int    n;
    double f0, f1;
    int    extend;
};

const fit_case FIT_CASES[] = {
    {1, 0.0, 1.0, 0},        /* whole: no cut */
    {2, 1.0 / 3, 2.0 / 3, 0}, /* middle third: cut twice */
    {3, 0.25, 1.0, 0},
    {4, 0.0, 0.8, 1},
    {5, -0.2, 1.3, 1},       /* extended at both ends */
    {6, 0.4, 1.25, 1},       /* cut at the start, extended at the end */
    {7, -0.2, 1.3, 0},       /* beyond, extension off: the natural range */
    {8, -0.25, 0.6, 1},
};

TEST_F(Design, CurveFitsItsObjectsRange)
{
    std::mt19937 rng(46122);
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++)
            for (const fit_case &fc : FIT_CASES) {
                SCOPED_TRACE(testing::Message() << "case " << fc.n << " size " << size
                                                << " rational " << rational);
                nurbs_curve a, shown, b;
                gen_sized(rng, 4, 9, rational, 0.0, size, size, &a);
                affine_weights(&a);
                double a0 = a.t0, a1 = a.t1, L = a1 - a0;
                double c0 = a0 + fc.f0 * L, c1 = a0 + fc.f1 * L;
                nurbs_curve_copy(&shown, &a);
                shown.t0 = c0;
                shown.t1 = c1;
                curve_obj    obj;
                nurbs_curve *mem = &shown;
                ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
                nurbs_curve_copy(&b, &a);
                ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, fc.extend), 0);

                int    cut0 = fc.f0 > 0, cut1 = fc.f1 < 1;
                double w0 = cut0 || fc.extend ? c0 : a0, w1 = cut1 || fc.extend ? c1 : a1;
                EXPECT_NEAR(b.t0, w0, 1e-14 * size);
                EXPECT_NEAR(b.t1, w1, 1e-14 * size);
                /* both ends exactly clamped at the range */
                int k = (int)b.order, n = (int)b.n;
                for (int i = 0; i < k; i++) {
                    EXPECT_EQ(b.knots[i], b.t0);
                    EXPECT_EQ(b.knots[n + i], b.t1);
                }
                if (fc.n == 1 || fc.n == 7) {
                    EXPECT_EQ(b.n, a.n);
                    EXPECT_EQ(memcmp(b.knots, a.knots, (a.n + a.order) * sizeof(double)), 0);
                }
                /* over all of it, the record is what a shows there, beyond
                ** its ends too */
                const int N = 300;
                double    dev = 0;
                for (int i = 0; i <= N; i++) {
                    double t = b.t0 + (b.t1 - b.t0) * i / N;
                    dev = std::max(dev, pt_dist(curve_pt(&a, t), curve_pt(&b, t)));
                }
                EXPECT_LE(dev, 1e-11 * size);   /* rounding grows beyond the ends */
                nurbs_curve_free(&a);
                nurbs_curve_free(&b);
                nurbs_curve_free(&shown);
            }
}

/* The polynomial carried on is the end span's: its derivatives at the old
** end agree from both sides, all orders up to the degree. */
TEST_F(Design, ExtensionKeepsTheEndDerivatives)
{
    std::mt19937 rng(7);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve a, shown, b;
        gen_sized(rng, 5, 8, 0, 0.0, size, size, &a);
        nurbs_curve_copy(&shown, &a);
        shown.t0 = a.t0 - 0.5 * size;
        shown.t1 = a.t1 + 0.5 * size;
        curve_obj    obj;
        nurbs_curve *mem = &shown;
        ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
        nurbs_curve_copy(&b, &a);
        ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, 1), 0);
        EXPECT_EQ(b.n, a.n + 2 * (a.order - 1));
        int p = (int)b.order - 1;
        for (int end = 0; end < 2; end++) {
            double t = end ? a.t1 : a.t0;
            /* the span of the extension on that side, at the old end */
            int  span = end ? nurbs_find_span((int)b.n - 1, p, t, b.knots) : p;
            vec3 da[5], db[5];
            nurbs_curve_eval(&a, t, 4, da);
            nurbs_curve_eval_core(&b, t, span, 4, db);
            for (int d = 1; d <= 4; d++) {
                double mag = std::sqrt(da[d].x * da[d].x + da[d].y * da[d].y + da[d].z * da[d].z);
                EXPECT_LE(pt_dist(da[d], db[d]), 1e-10 * mag) << end << " " << d;
            }
        }
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
        nurbs_curve_free(&shown);
    }
}

/* A polynomial record cut at both ends comes out bit for bit as the cut at
** the start followed by the cut at the end, whether the cuts lie far apart
** (taken by one refinement) or near each other: random knots, and Bezier
** pieces as splines are converted, cut beside knots and on them. */
TEST_F(Design, CutAtBothEndsAsOneCutAfterTheOther)
{
    struct { int n, order, pieces; double f0, f1; } cases[] = {
        {1, 4, 0, 0.1, 0.9},       /* random knots, 16 points, far apart */
        {2, 4, 0, 0.45, 0.55},     /* near: one cut after the other */
        {3, 3, 0, 0.05, 0.97},
        {4, 2, 0, 0.15, 0.85},
        {5, 4, 4, 0.075, 0.85},    /* Bezier pieces, as a cut spline */
        {6, 4, 8, 0.125, 0.875},   /* on joint knots, far apart */
        {7, 4, 4, 0.25, 0.75},     /* on joint knots, near */
    };
    std::mt19937                           rng(3107);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (double size : SIZES)
        for (const auto &cc : cases) {
            SCOPED_TRACE(testing::Message() << "case " << cc.n << " size " << size);
            nurbs_curve a;
            if (cc.pieces == 0) {
                gen_sized(rng, cc.order, 16, 0, 0.0, size, size, &a);
            } else {
                uint32_t n = 3u * (uint32_t)cc.pieces + 1;
                nurbs_curve_init(&a);
                nurbs_curve_alloc(&a, n, 4);
                a.order = 4;
                a.n = n;
                for (int i = 0; i < 4; i++)
                    a.knots[i] = 0.0, a.knots[n + i] = cc.pieces * size;
                for (int i = 1; i < cc.pieces; i++)
                    a.knots[3 * i + 1] = a.knots[3 * i + 2] = a.knots[3 * i + 3] = i * size;
                for (uint32_t i = 0; i < n; i++)
                    a.cps[i] = {size * uni(rng), size * uni(rng), size * uni(rng), 1.0};
                a.t0 = 0.0;
                a.t1 = cc.pieces * size;
            }
            nurbs_curve shown, b, right, want;
            double      L = a.t1 - a.t0;
            nurbs_curve_copy(&shown, &a);
            shown.t0 = a.t0 + cc.f0 * L;
            shown.t1 = a.t0 + cc.f1 * L;
            curve_obj    obj;
            nurbs_curve *mem = &shown;
            ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
            double c[2];
            ASSERT_EQ(curve_param_range(&obj, c), 0);
            nurbs_curve_copy(&b, &a);
            ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, 0), 0);
            ASSERT_EQ(nurbs_curve_split(c[0], &a, nullptr, &right, 0.0), 0);
            ASSERT_EQ(nurbs_curve_split(c[1], &right, &want, nullptr, 0.0), 0);
            ASSERT_EQ(b.n, want.n);
            EXPECT_EQ(b.t0, want.t0);
            EXPECT_EQ(b.t1, want.t1);
            EXPECT_EQ(0, memcmp(b.knots, want.knots, (want.n + want.order) * sizeof(double)));
            EXPECT_EQ(0, memcmp(b.cps, want.cps, want.n * sizeof(nurbs_cp)));
            for (nurbs_curve *x : {&a, &shown, &b, &right, &want})
                nurbs_curve_free(x);
        }
}

/* Fractions of the corners the range shows: u min, v min, u max, v max. */
struct trim_case {
    int    n;
    double f[4];
    int    mark;
};

const trim_case TRIM_CASES[] = {
    {1, {0, 0, 1, 1}, 0},              /* whole: no cut */
    {2, {0.2, 0.3, 0.7, 0.9}, 0},      /* cut on all four sides */
    {3, {0, 0, 1.2, 1}, 1},            /* beyond u max: mark, no cut */
    {4, {0.25, -0.1, 1, 0.6}, 1},      /* cut u min and v max, beyond v min */
};

TEST_F(Design, SurfaceTrimmedToRange)
{
    std::mt19937 rng(461);
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++)
            for (const trim_case &tc : TRIM_CASES) {
                SCOPED_TRACE(testing::Message() << "case " << tc.n << " size " << size
                                                << " rational " << rational);
                nurbs_surf a, shown, b;
                range_case r{"", 0.0, size};
                gen_surf_sized(rng, 4, 7, 3, 6, rational, r, r, size, &a);
                double corners[4] = {a.u_range[0], a.v_range[0], a.u_range[1], a.v_range[1]};
                double range[4];
                for (int i = 0; i < 4; i++) {
                    double lo = corners[i & 1], hi = corners[(i & 1) + 2];
                    range[i] = lo + tc.f[i] * (hi - lo);
                }
                nurbs_surf_copy(&shown, &a);
                shown.u_range[0] = range[0];
                shown.v_range[0] = range[1];
                shown.u_range[1] = range[2];
                shown.v_range[1] = range[3];
                surf_obj obj;
                surf_clear(&obj);
                ASSERT_EQ(surf_init_from_record(&obj, SURF_MEM, &shown), 0);
                ASSERT_EQ(surf_open(&obj), 0);
                double got[4];
                surf_corner_params(&obj, got);
                EXPECT_EQ(surf_range_differs(range, got), tc.n != 1);

                nurbs_surf_copy(&b, &a);
                ASSERT_EQ(nurbs_surf_trim_to_range(&obj, range, corners, &b), 0);
                surf_close(&obj);
                EXPECT_EQ(b.attr_d[0], (uint32_t)tc.mark);
                /* the kept part: the range where it lies inside the surface */
                double lo_u = std::max(range[0], corners[0]), hi_u = std::min(range[2], corners[2]);
                double lo_v = std::max(range[1], corners[1]), hi_v = std::min(range[3], corners[3]);
                EXPECT_NEAR(b.knots_u[b.order_u - 1], lo_u, 1e-14 * size);
                EXPECT_NEAR(b.knots_u[b.n_u], hi_u, 1e-14 * size);
                EXPECT_NEAR(b.knots_v[b.order_v - 1], lo_v, 1e-14 * size);
                EXPECT_NEAR(b.knots_v[b.n_v], hi_v, 1e-14 * size);
                if (tc.n == 1 || tc.n == 3) {
                    EXPECT_EQ(b.n_u, a.n_u);
                    EXPECT_EQ(b.n_v, a.n_v);
                }
                EXPECT_LE(surf_dev_over(&a, &b, lo_u, hi_u, lo_v, hi_v, 40), 1e-12 * size);
                nurbs_surf_free(&a);
                nurbs_surf_free(&b);
                nurbs_surf_free(&shown);
            }
}

/* Fractions beyond the corners: u min, v min, u max, v max (outward). */
struct ext_case {
    int    n;
    double out[4];
};

const ext_case EXT_CASES[] = {
    {1, {0, 0, 0.2, 0}},          /* beyond u max only */
    {2, {0.3, 0, 0, 0}},
    {3, {0, 0.25, 0, 0.1}},       /* both v sides */
    {4, {0.1, 0.2, 0.3, 0.15}},   /* all four sides, one after the other */
};

TEST_F(Design, SurfaceExtendedToItsObjectsRange)
{
    std::mt19937 rng(4612);
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++)
            for (const ext_case &ec : EXT_CASES) {
                SCOPED_TRACE(testing::Message() << "case " << ec.n << " size " << size
                                                << " rational " << rational);
                fresh_design();
                nurbs_surf a, shown, b;
                range_case r{"", 0.0, size};
                gen_surf_sized(rng, 4, 6, 3, 5, rational, r, r, size, &a);
                affine_weights(&a);
                double c[4] = {a.u_range[0], a.v_range[0], a.u_range[1], a.v_range[1]};
                double range[4];
                for (int i = 0; i < 4; i++) {
                    double L = c[(i & 1) + 2] - c[i & 1];
                    range[i] = c[i] + (i < 2 ? -1 : 1) * ec.out[i] * L;
                }
                nurbs_surf_copy(&shown, &a);
                shown.u_range[0] = range[0];
                shown.v_range[0] = range[1];
                shown.u_range[1] = range[2];
                shown.v_range[1] = range[3];
                uint32_t off = 0;
                ASSERT_EQ(nurbs_surf_store(&shown, 0, &off, nullptr), 0);

                nurbs_surf_copy(&b, &a);
                b.attr_w[2] = 0x4d;
                ASSERT_EQ(nurbs_surf_extend_to_range(off, &b), 0);
                EXPECT_EQ(b.attr_w[2], 0x4d);
                EXPECT_NEAR(b.u_range[0], range[0], 1e-14 * size);
                EXPECT_NEAR(b.v_range[0], range[1], 1e-14 * size);
                EXPECT_NEAR(b.u_range[1], range[2], 1e-14 * size);
                EXPECT_NEAR(b.v_range[1], range[3], 1e-14 * size);
                /* the own part at its own parameters, the rest what a gives
                ** beyond its edges */
                EXPECT_LE(surf_dev_over(&a, &b, range[0], range[2], range[1], range[3], 40),
                          1e-10 * size);
                nurbs_surf_free(&a);
                nurbs_surf_free(&b);
                nurbs_surf_free(&shown);
            }
}

TEST_F(Design, SurfaceInsideItsRangeOrNoSurface)
{
    std::mt19937 rng(5);
    nurbs_surf   a, b;
    range_case   r{"", 0.0, 1.0};
    gen_surf_sized(rng, 3, 5, 3, 5, 0, r, r, 1.0, &a);
    a.u_range[0] = 0.2;      /* trimmed, not extended: nothing to do */
    uint32_t off = 0;
    ASSERT_EQ(nurbs_surf_store(&a, 0, &off, nullptr), 0);
    nurbs_surf_copy(&b, &a);
    ASSERT_EQ(nurbs_surf_extend_to_range(off, &b), 0);
    EXPECT_EQ(b.n_u, a.n_u);
    EXPECT_EQ(memcmp(b.net, a.net, a.n_u * a.n_v * sizeof(nurbs_cp)), 0);

    nurbs_curve c = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}}, 0);
    uint32_t    coff = 0;
    ASSERT_EQ(nurbs_curve_store(&c, 0, &coff, nullptr), 0);
    EXPECT_EQ(nurbs_surf_extend_to_range(coff, &b), -1);
    EXPECT_EQ(b.n_u, a.n_u);
    nurbs_surf_free(&a);
    nurbs_surf_free(&b);
    nurbs_curve_free(&c);
}

/* Weights falling toward the end, whose affine weight function reaches
** zero a quarter of the range beyond it: carried on that far the curve
** would run through a pole, so it keeps its natural end there; at the
** start the weights rise and the curve is extended. */
TEST_F(Design, RationalExtensionRefusedThroughAPole)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_curve a = make_curve(3, {0, 0, 0, size, size, size},
                                   {{0, 0, 0, 1}, {size, size, 0, 0.6}, {2 * size, 0, 0, 0.2}}, 1);
        nurbs_curve shown, b;
        nurbs_curve_copy(&shown, &a);
        shown.t0 = -0.5 * size;
        shown.t1 = 1.5 * size;
        curve_obj    obj;
        nurbs_curve *mem = &shown;
        ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
        nurbs_curve_copy(&b, &a);
        ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, 1), 0);
        EXPECT_EQ(b.t0, -0.5 * size);
        EXPECT_EQ(b.t1, size);
        EXPECT_EQ(b.knots[b.n], size);
        EXPECT_EQ(b.state & NURBS_HOMOGENEOUS, 0);
        for (uint32_t i = 0; i < b.n; i++)
            EXPECT_GT(b.cps[i].w, 0.0);
        for (double t : {-0.4 * size, 0.5 * size, size})
            EXPECT_LE(pt_dist(curve_pt(&a, t), curve_pt(&b, t)), 1e-12 * size);
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
        nurbs_curve_free(&shown);
    }
}

/* A surface and the piece continuing it beyond each edge, joined: u and v
** run as in the surface, whose far edge stays the result's edge there. */
TEST_F(Design, JoinAtEdgeKeepsTheSurfacesDirections)
{
    std::mt19937 rng(46);
    for (double size : SIZES)
        for (uint32_t code : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " size " << size);
            nurbs_surf a, piece, out, pair[2];
            range_case r{"", 0.0, size};
            gen_surf_sized(rng, 4, 6, 3, 5, 0, r, r, size, &a);
            surf_extend_opts opts{0, 3, 0.3 * size};
            ASSERT_EQ(nurbs_surf_extend_edge(&a, &piece, &opts, code, 0.3 * size), 0);
            nurbs_surf_copy(&pair[0], &a);
            pair[1] = piece;
            const uint32_t codes[2] = {code, 4};
            ASSERT_EQ(nurbs_surf_join_at_edge(pair, codes, &out, 0), 0);
            /* the edge of a opposite the joint, against the same edge of out */
            int    in_u = code <= 2, far_max = code == 1 || code == 4;
            double dev = 0;
            for (int i = 0; i <= 20; i++) {
                double f = i / 20.0;
                auto at = [&](const nurbs_surf *s) {
                    const double *ra = in_u ? s->u_range : s->v_range;
                    const double *rb = in_u ? s->v_range : s->u_range;
                    double x = far_max ? ra[1] : ra[0], y = rb[0] + f * (rb[1] - rb[0]);
                    return in_u ? surf_pt(s, x, y) : surf_pt(s, y, x);
                };
                dev = std::max(dev, pt_dist(at(&a), at(&out)));
            }
            EXPECT_LE(dev, 1e-12 * size);
            nurbs_surf_free(&a);
            nurbs_surf_free(&out);
            nurbs_surf_free(&pair[0]);
            nurbs_surf_free(&pair[1]);
        }
}

}  // namespace
