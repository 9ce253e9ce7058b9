/*
** map_test.cpp -- parameter mapping between objects and records with the
** same spans (a stored spline's record fitted to its object's range by
** it), Bezier pieces of a curve, and a cubic Bezier to a two-node spline
** and back to its points.
*/
#include "env.h"

#include "curves/curve.h"
#include "curves/n_map.h"
#include "curves/spl.h"
#include "framework/mem.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

/* Span boundaries of the object's record and of the target record. */
const std::vector<double> OBJ_B = {0, 1, 1.5, 4};
// Against OBJ_B each span has its own scale: 0..1 goes to 10..12 (factor 2), 1..1.5 to 12..20 (16)
// and 1.5..4 to 20..21 (0.4). A single linear map of the whole range would send 1 to 12.75 instead
// of 12.
const std::vector<double> REC_B = {10, 12, 20, 21};

/* A cubic with simple knots at the interior boundaries. */
nurbs_curve cubic_on(const std::vector<double> &b, double size)
{
    // The end values stand four times, as often as the order, and the interior ones once, so 10
    // knots leave 10 - 4 = 6 control points. b must hold four increasing boundaries.
    std::vector<double> U = {b[0], b[0], b[0], b[0], b[1], b[2], b[3], b[3], b[3], b[3]};
    for (double &u : U)
        u *= size;
    std::vector<nurbs_cp> P;
    for (int i = 0; i < 6; i++)
        P.push_back({size * i, size * (i % 2), 0, 1});
    return make_curve(4, U, P, 0);
}

// Used for the curve and for the u direction of the surface. Both tests multiply t and want by the
// size, because cubic_on scales its knots as well as its points.
struct map_case {
    int    n;
    double t, want;     /* object parameter, record parameter (unit size) */
};

// Case 6: 1.25 is halfway through 1..1.5, so it gives 16, halfway through 12..20. Case 8: 2.5 past
// the end at the last span's factor 0.4 gives 21 + 1 = 22. Case 9: 1 before the start at the first
// span's factor 2 gives 10 - 2 = 8.
const map_case MAP_CASES[] = {
    {1, 0, 10},   {2, 1, 12},    {3, 1.5, 20},  {4, 4, 21},      /* span starts and the end */
    {5, 0.5, 11}, {6, 1.25, 16}, {7, 2.75, 20.5},               /* linear inside a span */
    {8, 6.5, 22}, {9, -1, 8},                                    /* beyond: the end span's map */
};

TEST_F(Design, CurveParameterMapsSpanBySpan)
{
    for (double size : SIZES) {
        nurbs_curve a = cubic_on(OBJ_B, size), r = cubic_on(REC_B, size);
        curve_obj   obj;
        // For this kind the object is handed the address of a pointer to the curve, not of the
        // curve itself, hence the extra variable.
        nurbs_curve *mem = &a;
        ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
        ASSERT_EQ(curve_open(&obj), 0);
        for (const map_case &c : MAP_CASES) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << size);
            double out = -1;
            ASSERT_EQ(nurbs_curve_map_param(&obj, &r, c.t * size, &out), 0);
            EXPECT_NEAR(out, c.want * size, 1e-13 * size);
        }
        /* the record is left whole */
        EXPECT_EQ(r.n, 6u);
        // Compared exactly: knots[4] is the first interior boundary, 12 at unit size, and mapping
        // must neither move nor insert a knot in the record.
        EXPECT_EQ(r.knots[4], 12 * size);
        obj.kind = CURVE_NURBS_REC;   /* a stays ours */
        curve_close(&obj);
        nurbs_curve_free(&a);
        nurbs_curve_free(&r);
    }
}

// Takes its knots and ranges from two temporary cubics, so a surface has the same spans as a curve
// built on the same boundaries. The caller frees the result.
nurbs_surf surf_on(const std::vector<double> &bu, const std::vector<double> &bv, double size)
{
    nurbs_curve cu = cubic_on(bu, size), cv = cubic_on(bv, size);
    nurbs_surf  s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, cu.n, cv.n, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = cu.n;
    s.n_v = cv.n;
    memcpy(s.knots_u, cu.knots, (cu.n + 4) * sizeof(double));
    memcpy(s.knots_v, cv.knots, (cv.n + 4) * sizeof(double));
    // u runs fastest in the net: point (i, j) lies at j * n_u + i. The height alternates between 0
    // and size like a chessboard.
    for (uint32_t j = 0; j < s.n_v; j++)
        for (uint32_t i = 0; i < s.n_u; i++)
            s.net[j * s.n_u + i] = {size * i, size * j, size * ((i + j) % 2), 1};
    s.u_range[0] = cu.t0;
    s.u_range[1] = cu.t1;
    s.v_range[0] = cv.t0;
    s.v_range[1] = cv.t1;
    nurbs_curve_free(&cu);
    nurbs_curve_free(&cv);
    return s;
}

TEST_F(Design, SurfaceParameterMapsSpanBySpanInEachDirection)
{
    // The v boundaries differ from those of u on both sides, so a mapping that read the knots of
    // the wrong direction would miss the expected values.
    const std::vector<double> OBJ_V = {-2, 0, 3, 5}, REC_V = {0, 0.5, 1, 1.5};
    for (double size : SIZES) {
        nurbs_surf a = surf_on(OBJ_B, OBJ_V, size), r = surf_on(REC_B, REC_V, size);
        surf_obj   obj;
        surf_clear(&obj);
        ASSERT_EQ(surf_init_from_record(&obj, SURF_MEM, &a), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        for (const map_case &c : MAP_CASES) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << size);
            double out = -1;
            ASSERT_EQ(nurbs_surf_map_param(&obj, &r, c.t * size, 0, &out), 0);
            EXPECT_NEAR(out, c.want * size, 1e-13 * size);
        }
        /* v: starts to starts, and a middle */
        for (int i = 0; i < 4; i++) {
            double out = -1;
            ASSERT_EQ(nurbs_surf_map_param(&obj, &r, OBJ_V[i] * size, 1, &out), 0);
            EXPECT_NEAR(out, REC_V[i] * size, 1e-13 * size);
        }
        double out = -1;
        // 4 is halfway through the object's last v span 3..5, which belongs to 1..1.5 of the
        // record, hence 1.25.
        ASSERT_EQ(nurbs_surf_map_param(&obj, &r, 4 * size, 1, &out), 0);
        EXPECT_NEAR(out, 1.25 * size, 1e-13 * size);
        surf_close(&obj);
        nurbs_surf_free(&a);
        nurbs_surf_free(&r);
    }
}

/* Multiplicity of knot value u. */
int mult_of(const nurbs_curve *c, double u)
{
    int m = 0;
    // The comparison is exact, so a knot that is off by a rounding error counts as a different
    // value and lowers the multiplicity.
    for (uint32_t i = 0; i < c->n + c->order; i++)
        m += c->knots[i] == u;
    return m;
}

TEST_F(Design, BezierPiecesKeepTheCurve)
{
    struct bz_case {
        int                 n;
        int                 order;
        std::vector<double> knots;     /* unit size */
        uint32_t            want_n;
        int                 rational;
    };
    // The expected count is pieces * (order - 1) + 1. Cases 1 and 2 have three cubic pieces, 3 * 3
    // + 1 = 10; case 3 has three quadratic ones, 3 * 2 + 1 = 7, with one knot added at 0.7 and
    // none at 0.5.
    const bz_case CASES[] = {
        {1, 4, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, 10, 0},
        {2, 4, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, 10, 1},
        {3, 3, {0, 0, 0, 0.5, 0.5, 0.7, 1, 1, 1}, 7, 0},    /* a double knot gets nothing */
        {4, 2, {0, 0, 0.2, 0.9, 1, 1}, 4, 0},               /* a polygon is pieces already */
        {5, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4, 0},             /* one piece */
    };
    for (double size : SIZES)
        for (const bz_case &c : CASES) {
            SCOPED_TRACE(testing::Message() << "case " << c.n << " size " << size);
            std::vector<double> U = c.knots;
            for (double &u : U)
                u *= size;
            std::vector<nurbs_cp> P;
            // Makes as many points as there are knots less the order; in case 1 that is 10 - 4 =
            // 6. Rational cases cycle through the weights 1, 1.4 and 1.8.
            for (size_t i = 0; i + c.order < U.size(); i++)
                P.push_back({size * std::cos(0.7 * i), size * std::sin(1.3 * i), size * 0.1 * i,
                             c.rational ? 1.0 + 0.4 * (i % 3) : 1.0});
            nurbs_curve a = make_curve(c.order, U, P, c.rational), b;
            // The conversion works in place, so the untouched curve is kept for the comparison of
            // shapes.
            nurbs_curve_copy(&b, &a);
            ASSERT_EQ(nurbs_curve_to_bezier(&b), 0);
            EXPECT_EQ(b.n, c.want_n);
            // Indices from the order up to n - 1 are the interior knots. A curve of one piece has
            // n equal to the order, and the loop does nothing.
            for (uint32_t i = (uint32_t)c.order; i < b.n; i++)
                EXPECT_EQ(mult_of(&b, b.knots[i]), c.order - 1) << b.knots[i];
            EXPECT_LE(curve_dev(&a, &b, a.t0, a.t1, 200), 1e-13 * size);
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
        }
}

/* A cubic Bezier to a two-node spline and back: the spline's points are
** the Bezier's, on a line its tangents 3 and 3. */
TEST_F(Design, BezierToSplineAndBack)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        const std::vector<nurbs_cp> SHAPES[] = {
            {{0, 0, 0, 1}, {size, 0, 0, 1}, {2 * size, 0, 0, 1}, {3 * size, 0, 0, 1}},
            {{0, 0, 0, 1}, {size, 2 * size, 0, 1}, {3 * size, -size, size, 1}, {4 * size, 0, 0, 1}},
        };
        for (int k = 0; k < 2; k++) {
            nurbs_curve   bz = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, SHAPES[k], 0);
            spl_header   *hdr = nullptr;
            spl_node_rec *nodes = nullptr;
            ASSERT_EQ(nurbs_bezier_to_spline(&bz, &hdr, &nodes), 0);
            /* packed fields: read by value */
            int      hn = hdr->n, hf = hdr->flags;
            double   ht0 = hdr->t0, ht1 = hdr->t1;
            uint32_t hnode = hdr->node;
            EXPECT_EQ(hn, 2);
            EXPECT_EQ(hf, 0);
            EXPECT_EQ(ht0, 0.0);
            EXPECT_EQ(ht1, 1.0);
            EXPECT_EQ(hnode, 0u);
            double h0 = nodes[0].h, h1 = nodes[1].h;
            EXPECT_EQ(h0, 1.0);
            EXPECT_EQ(h1, 1.0);
            if (k == 0) {
                // A cubic Bezier on [0, 1] starts with the derivative 3 * (P1 - P0) and ends with
                // 3 * (P3 - P2). The points here are size apart, so both are 3 * size.
                double t0 = nodes[0].t[0], t1 = nodes[1].t[0];
                EXPECT_NEAR(t0, 3 * size, 1e-15 * size);
                EXPECT_NEAR(t1, 3 * size, 1e-15 * size);
            }
            // The checks above want flags 0 and node 0 in the header as returned, so a copy is
            // marked as being in memory and pointed at the node array.
            spl_header shown = *hdr;
            shown.flags = SPL_IN_MEMORY;
            shown.mem = nodes;
            curve_obj obj;
            ASSERT_EQ(curve_init_from_data(&obj, CURVE_SPLINE, &shown), 0);
            ASSERT_EQ(curve_open(&obj), 0);
            for (int i = 0; i <= 20; i++) {
                // The header's range is 0 to 1, like the Bezier's, so both are evaluated at the
                // same t with no mapping.
                double t = i / 20.0;
                vec3   p;
                ASSERT_EQ(curve_eval_point(&obj, t, &p), 0);
                EXPECT_LE(pt_dist(p, curve_pt(&bz, t)), 1e-13 * size) << t;
            }
            curve_close(&obj);
            // Header and nodes are two separate blocks that the caller frees. The nodes go only
            // after the object is closed, since its header refers to them.
            efree_any(hdr);
            efree_any(nodes);
            nurbs_curve_free(&bz);
        }
        /* not a cubic Bezier: refused */
        nurbs_curve   q = make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}}, 0);
        // Starting from null lets the check below show that a refused conversion hands out no
        // header.
        spl_header   *hdr = nullptr;
        spl_node_rec *nodes = nullptr;
        EXPECT_EQ(nurbs_bezier_to_spline(&q, &hdr, &nodes), -1);
        EXPECT_EQ(hdr, nullptr);
        nurbs_curve_free(&q);
    }
}

/* A stored spline shown over part of its nodes, or past them: its record
** fitted to the object's range (node parameters carried over span by span)
** is what the object shows at mapped parameters. */
TEST_F(Design, SplineRecordFitsTheSplineObjectsRange)
{
    // Hides the range table of the shared fixtures. In node numbers these are the whole spline,
    // one cut at both ends inside a span, one cut at the start only, and one that begins before
    // the first node and is cut at the end.
    const double RANGES[][2] = {{0, 3}, {0.3, 1.6}, {1.25, 3}, {-0.4, 2.5}};
    for (double size : SIZES)
        for (const auto &rg : RANGES) {
            SCOPED_TRACE(testing::Message() << "range " << rg[0] << " " << rg[1] << " size "
                                            << size);
            // The fixture resets the design once per test, while this loop stores a new spline in
            // every round.
            fresh_design();
            std::vector<spl_node_rec> nodes;
            for (int i = 0; i < 4; i++) {
                double x = 1.3 * i;
                // The nodes follow y = sin(x), with x and y tangents taken per unit of x. The last
                // value is 0.91 at the third node against 1.3 elsewhere, so the nodes are not all
                // alike.
                nodes.push_back({{size * x, size * std::sin(x), 0.2 * size * i},
                                 {size, size * std::cos(x), 0.2 * size},
                                 1.3 * (i == 2 ? 0.7 : 1.0)});
            }
            spl_header h;
            spl_header_init(&h, 4, 0);
            h.t0 = rg[0];
            h.t1 = rg[1];
            uint32_t off = 0;
            int32_t  handle = -1;
            ASSERT_EQ(spl_store(&h, nodes.data(), 0, &off, &handle), 0);
            nurbs_curve whole, fit;
            // The last argument 0 leaves the record over all nodes; the 1 further down asks for
            // the record fitted to the range in the header. Only the fitted one is under test, the
            // whole one serves as the target of the mapping.
            ASSERT_EQ(nurbs_curve_from_spl_at(off, &whole, 0), 0);
            /* the fitting conversion puts the record on the natural range first */
            ASSERT_EQ(nurbs_reparam(&whole, 0.0, 3.0), 0);
            ASSERT_EQ(nurbs_curve_from_spl_at(off, &fit, 1), 0);
            curve_obj obj;
            ASSERT_EQ(curve_load_at(&obj, off), 0);
            ASSERT_EQ(curve_open(&obj), 0);
            double m0, m1;
            // The ends of the object's range, carried over to the whole record, are where the
            // fitted record has to begin and end.
            ASSERT_EQ(nurbs_curve_map_param(&obj, &whole, rg[0], &m0), 0);
            ASSERT_EQ(nurbs_curve_map_param(&obj, &whole, rg[1], &m1), 0);
            EXPECT_NEAR(fit.t0, m0, 1e-12 * size);
            EXPECT_NEAR(fit.t1, m1, 1e-12 * size);
            /* node starts map to span starts of the record */
            for (int i = 0; i < 4; i++) {
                double m;
                ASSERT_EQ(nurbs_curve_map_param(&obj, &whole, i, &m), 0);
                // Nodes 0 to 3 are looked up at knots 3, 6, 9 and 12: past the four equal start
                // knots each interior node takes up three.
                EXPECT_NEAR(m, whole.knots[3 + 3 * i], 1e-12 * size) << i;
            }
            // Points are compared only where there are nodes. The range -0.4 to 2.5 is sampled
            // from 0 to 2.5, and its start before the first node is checked through m0.
            double dev = 0, lo = std::max(rg[0], 0.0), hi = std::min(rg[1], 3.0);
            for (int i = 0; i <= 60; i++) {
                double t = lo + (hi - lo) * i / 60, m;
                // t belongs to the object and m to the record; the fitted curve keeps the whole
                // record's parameters, so it is evaluated at m.
                nurbs_curve_map_param(&obj, &whole, t, &m);
                vec3 p;
                ASSERT_EQ(curve_eval_point(&obj, t, &p), 0);
                dev = std::max(dev, pt_dist(p, curve_pt(&fit, m)));
            }
            EXPECT_LE(dev, 1e-12 * size);
            curve_close(&obj);
            nurbs_curve_free(&whole);
            nurbs_curve_free(&fit);
        }
}

}  // namespace
