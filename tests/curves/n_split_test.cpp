/*
** Splitting curves and surfaces: the pieces re-join to the whole, the knot
** vectors of the pieces, the refusals near the ends, the sharing of the
** display lines of a surface.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "curves/pool_env.h"
#include "curves/n_util.h"
#include "curves/nurbs_gen.h"

// Checks nurbs_curve_split and nurbs_surf_split on small shapes built by hand and on seeded random
// ones from the generators. A test builds a source, splits it, and compares the pieces with a
// table of expected values or with the source evaluated at the same parameters, since a piece
// keeps the parameters of the whole. The pool's live block count is read after the source is built
// and compared before the source is freed, so it measures only what the split allocates. Pieces of
// an accepted split belong to the test and are freed separately from the source.
static std::vector<double> knots_of(const nurbs_curve &c)
{
    // A knot vector has order + n entries, so a cubic on 4 points gives 8.
    return std::vector<double>(c.knots, c.knots + c.order + c.n);
}

// One span over [0, 1] with no interior knot, so a refusal can only come from the ends of the
// range.
static nurbs_curve cubic_bezier()
{
    return make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                      {{0, 0, 0, 1}, {1, 3, 0, 1}, {3, 3, 1, 1}, {4, 0, 0, 1}}, 0);
}

TEST(NurbsSplit, CurveKnotVectors)
{
    // At order 4 the cut value must stand four times at the new end of each piece, which clamps
    // the piece there. In case 3 the cut is 0.0004 from the knot, inside the tolerance of 0.001,
    // so both pieces end at .5 and not at .5004. In case 4 the knot .25 stays in the left piece
    // alone, which then has 9 knots and 5 points.
    struct {
        int                 n;
        std::vector<double> knots;
        double              t, tol;
        std::vector<double> left, right;
    } cases[] = {
        {1, {0, 0, 0, 0, 1, 1, 1, 1}, 0.5, 0, {0, 0, 0, 0, .5, .5, .5, .5}, {.5, .5, .5, .5, 1, 1, 1, 1}},
        /* an existing simple knot gets three more copies */
        {2, {0, 0, 0, 0, .5, 1, 1, 1, 1}, 0.5, 0, {0, 0, 0, 0, .5, .5, .5, .5},
         {.5, .5, .5, .5, 1, 1, 1, 1}},
        /* within the tolerance of a knot the cut moves onto it */
        {3, {0, 0, 0, 0, .5, 1, 1, 1, 1}, 0.5004, 0.001, {0, 0, 0, 0, .5, .5, .5, .5},
         {.5, .5, .5, .5, 1, 1, 1, 1}},
        {4, {0, 0, 0, 0, .25, .5, 1, 1, 1, 1}, 0.5, 0, {0, 0, 0, 0, .25, .5, .5, .5, .5},
         {.5, .5, .5, .5, 1, 1, 1, 1}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        std::vector<nurbs_cp> cps;
        // The point count is the knot count less the order: 9 knots give 5 points. Adding 4 to i
        // instead of subtracting it from the size keeps the unsigned arithmetic from wrapping.
        for (size_t i = 0; i + 4 < k.knots.size(); i++)
            cps.push_back(nurbs_cp{(double)i, (double)(i * i), 1.0, 1.0});
        nurbs_curve c = make_curve(4, k.knots, cps, 0);
        nurbs_curve l, r;
        ASSERT_EQ(nurbs_curve_split(k.t, &c, &l, &r, k.tol), 0);
        // Knots are compared exactly, because a cut moved onto a knot must take that knot's own
        // value.
        EXPECT_EQ(knots_of(l), k.left);
        EXPECT_EQ(knots_of(r), k.right);
        EXPECT_EQ(l.n + 4, k.left.size());
        EXPECT_EQ(l.t0, 0.0);
        EXPECT_EQ(l.t1, 0.5);
        EXPECT_EQ(r.t0, 0.5);
        EXPECT_EQ(r.t1, 1.0);
        // A clamped piece starts and ends on its outer control points, so the last point on the
        // left and the first on the right must both be the curve's point at the cut. The weights
        // are 1, so x, y and z need no division.
        vec3 m = curve_pt(&c, 0.5);
        EXPECT_LE(pt_dist(vec3{l.cps[l.n - 1].x, l.cps[l.n - 1].y, l.cps[l.n - 1].z}, m), 1e-14);
        EXPECT_LE(pt_dist(vec3{r.cps[0].x, r.cps[0].y, r.cps[0].z}, m), 1e-14);
        nurbs_curve_free(&l);
        nurbs_curve_free(&r);
        nurbs_curve_free(&c);
    }
}

/* At or within tol of an end a piece would have no points: refused, and
** nothing is left behind in the pool. */
TEST(NurbsSplit, NearTheEndsIsRefused)
{
    // Cases 1 and 2 cut exactly at an end and 3 and 4 outside the range. Cases 5 and 6 cut inside
    // it, but only 0.0005 and 0.0008 from an end with a tolerance of 0.001.
    struct {
        int    n;
        double t, tol;
    } cases[] = {
        {1, 0.0, 0}, {2, 1.0, 0}, {3, -0.5, 0}, {4, 1.5, 0}, {5, 0.9995, 0.001}, {6, 0.0008, 0.001},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_curve c      = cubic_bezier();
        long        before = pool_live_blocks();
        nurbs_curve l, r;
        // Both pieces are initialised before the call so that the null checks after the refusal
        // read defined values.
        nurbs_curve_init(&l);
        nurbs_curve_init(&r);
        EXPECT_EQ(nurbs_curve_split(k.t, &c, &l, &r, k.tol), -1);
        EXPECT_EQ(l.knots, nullptr);
        EXPECT_EQ(r.cps, nullptr);
        EXPECT_EQ(pool_live_blocks(), before);
        nurbs_curve_free(&c);
    }
}

/* A cut at an interior knot that is also the trimmed start of the range
** still raises the knot to full multiplicity. */
TEST(NurbsSplit, TrimmedRangeStartOnAKnot)
{
    nurbs_curve c = make_curve(3, {0, 0, 0, .4, 1, 1, 1},
                               {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}}, 0);
    // Only the range starts at 0.4; the knots still begin at 0. The left piece therefore has
    // points although it lies wholly before the range: 6 knots less order 3 leave 3.
    c.t0 = 0.4;
    nurbs_curve l, r;
    ASSERT_EQ(nurbs_curve_split(0.4, &c, &l, &r, 0.001), 0);
    EXPECT_EQ(knots_of(l), (std::vector<double>{0, 0, 0, .4, .4, .4}));
    EXPECT_EQ(knots_of(r), (std::vector<double>{.4, .4, .4, 1, 1, 1}));
    EXPECT_LE(curve_dev(&r, &c, 0.4, 1, 50), 1e-14);
    nurbs_curve_free(&l);
    nurbs_curve_free(&r);
    nurbs_curve_free(&c);
}

/* Random curves of orders 2 to 8: the left piece is the curve before the
** cut, the right piece the curve after it; rational pieces come back plain. */
TEST(NurbsSplit, PiecesRejoinToTheCurve)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++) {
        for (int rational = 0; rational <= 1; rational++) {
            for (int rep = 0; rep < 3; rep++) {
                nurbs_curve c;
                gen_curve(rng, {order, order + 4, rational, order - 1, 0.0, 1.0}, &c);
                // The first interior knot stands at index order, right after the order copies of
                // 0, so the first repetition always cuts on an existing knot. The others cut at a
                // random place in [0.05, 0.95).
                double t  = rep == 0 ? c.knots[order] : 0.05 + 0.9 * uni(rng);
                double sc = curve_scale(&c);
                long   before = pool_live_blocks();
                int    mult;
                // The multiplicity is taken from the source before the split; the point count
                // below depends on it.
                nurbs_knot_mult(&mult, &c, t);
                nurbs_curve l, r;
                ASSERT_EQ(nurbs_curve_split(t, &c, &l, &r, 0), 0);
                EXPECT_EQ(l.state, 0);
                EXPECT_EQ(l.flags, c.flags);
                // Rounding grows with the coordinates, so the bound is scaled by the largest one.
                // Interior knots repeat at most order - 1 times, which keeps the curve continuous,
                // so both pieces can be compared with it at t itself.
                EXPECT_LE(curve_dev(&l, &c, 0, t, 150), 1e-12 * sc) << order << " " << rational;
                EXPECT_LE(curve_dev(&r, &c, t, 1, 150), 1e-12 * sc) << order << " " << rational;
                // The cut replaces mult copies of a knot by order copies in each piece. A cubic on
                // 5 points cut at a simple knot gives 5 + 4 - 1 = 8 points, 4 on each side.
                EXPECT_EQ(l.n + r.n, c.n + (uint32_t)(order - mult));
                nurbs_curve_free(&l);
                nurbs_curve_free(&r);
                EXPECT_EQ(pool_live_blocks(), before);
                nurbs_curve_free(&c);
            }
        }
    }
}

// The order in u is 3, but the evenly spaced points 0, 1, 2 make the surface x = 2u, y = v, z =
// 2uv over the unit square.
static void make_bilinear(nurbs_surf *s, uint16_t u_lines, uint16_t v_lines, uint16_t flags)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 3, 2, 3, 2);
    s->order_u = 3;
    s->order_v = 2;
    s->n_u     = 3;
    s->n_v     = 2;
    double ku[6] = {0, 0, 0, 1, 1, 1}, kv[4] = {0, 0, 1, 1};
    memcpy(s->knots_u, ku, sizeof ku);
    memcpy(s->knots_v, kv, sizeof kv);
    // The net is stored with u running fastest, so a step in v skips n_u = 3 points.
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++)
            s->net[j * 3 + i] = nurbs_cp{(double)i, (double)j, (double)(i * j), 1.0};
    s->u_range[1] = 1;
    s->v_range[1] = 1;
    s->u_lines    = u_lines;
    s->v_lines    = v_lines;
    s->flags      = flags;
}

/* The split direction's display lines are shared; its span-line mark
** (16 for u, 8 for v) is kept by both halves with no count. */
TEST(NurbsSurfSplit, DisplayLines)
{
    // The expected counts agree with rounding t times the lines for the first half, giving the
    // rest to the second, and raising each to at least 2. Of 10 lines, a cut at 0.25 gives 3 and
    // 7, at 0.05 gives 1 raised to 2 and 9, and at 0.95 gives 10 and 0 raised to 2. No lines at
    // all stay none, and the other direction's mark does not stop the sharing.
    struct {
        int      n, dir;
        double   t;
        uint16_t lines, flags, want1, want2, want_flags;
    } cases[] = {
        {1, 0, 0.25, 10, 0, 3, 7, 0},
        {2, 0, 0.05, 10, 0, 2, 9, 0},
        {3, 0, 0.95, 10, 0, 10, 2, 0},
        {4, 0, 0.5, 0, 0, 0, 0, 0},
        {5, 0, 0.25, 10, NURBS_U_SPAN_LINES, 0, 0, NURBS_U_SPAN_LINES},
        {6, 0, 0.25, 10, NURBS_V_SPAN_LINES, 3, 7, NURBS_V_SPAN_LINES},
        {7, 1, 0.25, 10, 0, 3, 7, 0},
        {8, 1, 0.25, 10, NURBS_V_SPAN_LINES, 0, 0, NURBS_V_SPAN_LINES},
        {9, 1, 0.25, 10, NURBS_U_SPAN_LINES | NURBS_SHOW_NET, 3, 7,
         NURBS_U_SPAN_LINES | NURBS_SHOW_NET},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        nurbs_surf s, a, b;
        // The direction not split gets 4 lines, a count that must come through unchanged.
        make_bilinear(&s, k.dir == 0 ? k.lines : 4, k.dir == 1 ? k.lines : 4, k.flags);
        ASSERT_EQ(nurbs_surf_split(k.t, k.dir, &s, &a, &b, 0.001), 0);
        uint16_t la = k.dir == 0 ? a.u_lines : a.v_lines, lb = k.dir == 0 ? b.u_lines : b.v_lines;
        uint16_t oa = k.dir == 0 ? a.v_lines : a.u_lines;
        EXPECT_EQ(la, k.want1);
        EXPECT_EQ(lb, k.want2);
        EXPECT_EQ(oa, 4);
        EXPECT_EQ(a.flags, k.want_flags);
        EXPECT_EQ(b.flags, k.want_flags);
        nurbs_surf_free(&a);
        nurbs_surf_free(&b);
        nurbs_surf_free(&s);
    }
}

TEST(NurbsSurfSplit, RefusedNearTheEnds)
{
    nurbs_surf s, a, b;
    make_bilinear(&s, 5, 5, 0);
    // Both directions run over [0, 1], so the same parameters serve for each; 0.0005 and 0.9995
    // lie within the tolerance of an end.
    for (double t : {0.0, 0.0005, 0.9995, 1.0, 1.5}) {
        SCOPED_TRACE(t);
        long before = pool_live_blocks();
        EXPECT_EQ(nurbs_surf_split(t, 0, &s, &a, &b, 0.001), -1);
        EXPECT_EQ(nurbs_surf_split(t, 1, &s, &a, &b, 0.001), -1);
        EXPECT_EQ(pool_live_blocks(), before);
    }
    nurbs_surf_free(&s);
}

/* Random surfaces, rational or not: both halves reproduce the surface, the
** other direction and the attribute words are untouched. */
TEST(NurbsSurfSplit, HalvesRejoinToTheSurface)
{
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order += 2) {
        for (int rational = 0; rational <= 1; rational++) {
            for (int dir = 0; dir <= 1; dir++) {
                nurbs_surf s;
                // The rational fields of both option sets stay 0, because gen_surf takes that
                // choice from its own argument.
                gen_surf(rng, {order, order + 3, 0, order - 1, 0.0, 1.0},
                         {5 - order / 2, 7, 0, 1, 0.0, 2.0}, rational, &s);
                s.attr_w[0] = 3;
                s.attr_d[1] = 77;
                double lo = dir == 0 ? 0.0 : 0.0, hi = dir == 0 ? 1.0 : 2.0;
                // The cut keeps a tenth of the range away from either end, so it is never refused.
                double t  = lo + (hi - lo) * (0.1 + 0.8 * uni(rng));
                nurbs_surf a, b;
                long       before = pool_live_blocks();
                ASSERT_EQ(nurbs_surf_split(t, dir, &s, &a, &b, 0), 0);
                EXPECT_EQ(a.state, 0);
                EXPECT_EQ(a.flags & NURBS_RATIONAL, s.flags & NURBS_RATIONAL);
                EXPECT_EQ(b.attr_w[0], 3);
                EXPECT_EQ(b.attr_d[1], 77u);
                const double *ko = dir == 0 ? s.knots_v : s.knots_u;
                const double *ka = dir == 0 ? a.knots_v : a.knots_u;
                uint32_t      no = dir == 0 ? s.order_v + s.n_v : s.order_u + s.n_u;
                // The other direction's order + n knots must be equal to the last bit, as the
                // split has no reason to recompute them.
                for (uint32_t i = 0; i < no; i++)
                    EXPECT_EQ(ka[i], ko[i]);
                double dev = 0;
                for (int k = 0; k < 60; k++) {
                    double w   = uni(rng), o = uni(rng);
                    double ou  = dir == 0 ? 2.0 * o : o;   /* other direction */
                    // One random w places a sample in each half: with a range of [0, 1], t = 0.4
                    // and w = 0.5, the first half is sampled at 0.2 and the second at 0.7.
                    double tl  = lo + (t - lo) * w, tr = t + (hi - t) * w;
                    vec3   sl  = dir == 0 ? surf_pt(&s, tl, ou) : surf_pt(&s, ou, tl);
                    vec3   al  = dir == 0 ? surf_pt(&a, tl, ou) : surf_pt(&a, ou, tl);
                    vec3   sr  = dir == 0 ? surf_pt(&s, tr, ou) : surf_pt(&s, ou, tr);
                    vec3   br  = dir == 0 ? surf_pt(&b, tr, ou) : surf_pt(&b, ou, tr);
                    dev        = std::max({dev, pt_dist(sl, al), pt_dist(sr, br)});
                }
                // With positive weights the surface stays inside the box of its control points,
                // which is 20 wide; the bound is scaled by that.
                EXPECT_LE(dev, 1e-12 * 20) << order << " " << rational << " " << dir;
                nurbs_surf_free(&a);
                nurbs_surf_free(&b);
                EXPECT_EQ(pool_live_blocks(), before);
                nurbs_surf_free(&s);
            }
        }
    }
}
