/*
** The curve object: every kind against closed forms or the modules beneath
** it, offsets of arcs, extensions, left-hand limits, cached failures.
*/
#include <functional>
#include <random>

#include "curves/nurbs_gen.h"
#include "database/db_v.h"
#include "env.h"

namespace {


// Builds curve objects from stored records or in-memory data, evaluates them, and compares the
// results with references worked out separately. Each reference comes from a formula written out
// here, from direct calls into the spline and NURBS modules, or from the same object asked for its
// base curve. Most checks are tables of cases: a row opens its object, evaluates it at chosen
// parameters and closes it. Repeated requests at one parameter are deliberate, because an object
// keeps its last evaluation and the second answer may come from that cache.
std::vector<spl_node_rec> random_nodes(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<double> u(-5, 5), hs(0.5, 3.0);
    std::vector<spl_node_rec> v((size_t)n);
    for (auto &nd : v) {
        for (int i = 0; i < 3; i++)
            nd.p[i] = u(rng), nd.t[i] = u(rng);
        // Drawn from 0.5 to 3, so h is never zero or negative, while positions and tangents take
        // either sign.
        nd.h = hs(rng);
    }
    return v;
}

/* Point and first two derivatives of a spline from the spline module alone. */
void spl_ref(const spl_header *h, double t, vec3 out[3])
{
    // The whole part of t picks the segment and the rest is the local parameter: t = 2.3 gives
    // segment 2 at 0.3. The range end must be clamped back: with five nodes t = 4 floors to 4,
    // becomes segment 3, and is evaluated at local parameter 1.
    int32_t seg = (int32_t)std::floor(t);
    if (seg > (int32_t)h->n - 2)
        seg = (int32_t)h->n - 2;
    // A t below zero stays on segment 0 with a negative local parameter.
    if (seg < 0)
        seg = 0;
    spl_pos p{t, t - seg, seg};
    spl_seg_point(&out[0], h, &p);
    spl_seg_deriv1(&out[1], h, &p);
    spl_seg_deriv2(&out[2], h, &p);
}

// Fills the same three slots as spl_ref (point, first and second derivative), so either can serve
// as a table row's reference.
void nurbs_ref(const nurbs_curve *c, double t, vec3 out[3])
{
    vec3 d[3];
    nurbs_curve_eval(c, t, 2, d);
    for (int k = 0; k < 3; k++)
        out[k] = d[k];
}

}  // namespace

TEST_F(Design, EveryKindMatchesItsClosedForm)
{
    // The fixed seed makes every run use the same shapes. The draws follow one another, nodes
    // first, then the two NURBS curves, so an extra draw in between changes everything after it.
    std::mt19937 rng(11);
    /* shared geometry of the cases */
    vec3 a{1, 2, 3}, b{4, -2, 3};
    std::vector<vec3> pl = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {-1, 4, 12}};
    vec3 c{1, 1, 0}, n{0, 0, 1}, s{1, 0, 0};
    double R = 2.5;
    std::vector<spl_node_rec> nodes = random_nodes(rng, 5);
    // The last two values are the parameter range, which has to agree with t0 and t1 of the
    // matching row below; the same holds for gp.
    gen_opts go{4, 9, 1, 2, 0.0, 3.0};
    nurbs_curve rat;
    gen_curve(rng, go, &rat);
    gen_opts gp{3, 7, 0, 1, -1.0, 2.0};
    nurbs_curve poly;
    gen_curve(rng, gp, &poly);

    // make opens the object, ref writes point, first and second derivative into its three slots,
    // and tol is scaled by the size of the reference.
    struct kase {
        const char *name;
        std::function<void(curve_obj *)> make;
        std::function<void(double, vec3[3])> ref;
        double t0, t1;
        double tol;
    };
    // Filled by the spline row's make and read by its ref, so it lives outside the table and make
    // has to run first.
    spl_header sh;
    std::vector<kase> cases = {
        {"line", [&](curve_obj *o) { open_at(o, store_line(a, b)); },
         [&](double t, vec3 r[3]) {
             // b - a is (3, -4, 0), of length 5, so the parameter is the distance from a and the
             // derivative has length 1.
             vec3 d = vmul(vsub(b, a), 1.0 / 5.0);
             r[0] = vadd(a, vmul(d, t));
             r[1] = d;
             r[2] = {0, 0, 0};
         },
         0.0, 5.0, 1e-12},
        {"polyline", [&](curve_obj *o) { open_at(o, store_plist(pl)); },
         [&](double t, vec3 r[3]) {
             /* legs of length 5, 12, 4 */
             const double cum[4] = {0, 5, 17, 21};
             // A corner belongs to the leg that starts there. For example t = 11 picks leg 1,
             // which is 12 long, and lands 6 along it at (3, 4, 6).
             int i = t < 5 ? 0 : t < 17 ? 1 : 2;
             double L = cum[i + 1] - cum[i];
             vec3 d = vmul(vsub(pl[(size_t)i + 1], pl[(size_t)i]), 1.0 / L);
             r[0] = vadd(pl[(size_t)i], vmul(d, t - cum[i]));
             r[1] = d;
             r[2] = {0, 0, 0};
         },
         0.0, 21.0, 1e-12},
        {"arc", [&](curve_obj *o) { open_at(o, store_arc(c, n, s, 1.7, R)); },
         [&](double t, vec3 r[3]) {
             // The parameter is the angle in radians from s, turning about n, so the first
             // derivative has length R rather than 1.
             r[0] = {1 + R * std::cos(t), 1 + R * std::sin(t), 0};
             r[1] = {-R * std::sin(t), R * std::cos(t), 0};
             r[2] = {-R * std::cos(t), -R * std::sin(t), 0};
         },
         0.0, 1.7, 1e-12},
        {"spline",
         [&](curve_obj *o) {
             uint32_t off = store_spline(nodes);
             open_at(o, off);
             spl_get_header(&sh, off);
         },
         [&](double t, vec3 r[3]) { spl_ref(&sh, t, r); }, 0.0, 4.0, 1e-12},
        {"stored rational NURBS", [&](curve_obj *o) { open_at(o, store_nurbs(&rat)); },
         [&](double t, vec3 r[3]) { nurbs_ref(&rat, t, r); }, 0.0, 3.0, 1e-9},
        {"in-memory NURBS",
         [&](curve_obj *o) {
             *o = curve_obj{};
             // The data argument is the address of a pointer to the curve, not of the curve
             // itself, hence this local pointer.
             nurbs_curve *p = &poly;
             ASSERT_EQ(curve_init_from_data(o, CURVE_MEM_NURBS, &p), 0);
             ASSERT_EQ(curve_open(o), 0);
         },
         [&](double t, vec3 r[3]) { nurbs_ref(&poly, t, r); }, -1.0, 2.0, 1e-12},
    };
    for (const kase &k : cases) {
        SCOPED_TRACE(k.name);
        curve_obj o;
        k.make(&o);
        double rr[2];
        ASSERT_EQ(curve_param_range(&o, rr), 0);
        EXPECT_NEAR(rr[0], k.t0, 1e-12);
        EXPECT_NEAR(rr[1], k.t1, 1e-12);
        for (int i = 0; i <= 40; i++) {
            // Shifts the samples by 0.37 of a step, except the last, which is exactly t1. Over 0
            // to 4 they run 0.037, 0.137 and so on up to 4. None falls on a corner of the polyline
            // or an inner spline node, where derivatives may differ from side to side.
            double t = k.t0 + (k.t1 - k.t0) * (i + 0.37 * (i < 40)) / 40.0;
            vec3 ref[3];
            k.ref(t, ref);
            const int q[3] = {CURVE_Q_POINT, CURVE_Q_D1, CURVE_Q_D2};
            for (int j = 0; j < 3; j++) {
                vec3 got = ev(&o, q[j], t);
                // Adding 1 keeps the limit usable when the reference is zero, as for a line's
                // second derivative, and makes it relative for long vectors.
                double scale = 1.0 + vlen(ref[j]);
                EXPECT_LT(vdist(got, ref[j]), k.tol * scale) << "t " << t << " q " << q[j];
            }
        }
        EXPECT_EQ(curve_close(&o), 0);
        // A second close is reported as an error instead of passing silently.
        EXPECT_EQ(curve_close(&o), -1);
    }
    nurbs_curve_free(&rat);
}

/* A piecewise view of a curve with a corner: the outer parameter runs on
** through a bridge of 0.0625 that stands still at the corner. */
TEST_F(Design, PiecewiseViewBridgesCorners)
{
    nurbs_curve q = corner_curve(1.0);
    curve_obj in, pw;
    open_piecewise(&in, &pw, &q);
    double r[2];
    curve_param_range(&pw, r);
    EXPECT_DOUBLE_EQ(r[0], 0.0);
    EXPECT_DOUBLE_EQ(r[1], 2.0 + CURVE_BRIDGE);
    // Up to 1 both parameters agree, on the bridge the inner one stays at 1, and afterwards it is
    // the outer one less 0.0625, so 1.5625 maps to 1.5. Plain evaluation looks to the right: 1.0
    // already counts as bridge, 1.0625 no longer does.
    struct {
        double outer, inner;
        int bridge;
    } cases[] = {{0.0, 0.0, 0}, {0.5, 0.5, 0}, {1.0, 1.0, 1}, {1.03, 1.0, 1},
                 {1.0625, 1.0, 0}, {1.5625, 1.5, 0}, {2.0625, 2.0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.outer);
        vec3 p = ev(&pw, CURVE_Q_POINT, c.outer), pi = ev(&in, CURVE_Q_POINT, c.inner);
        EXPECT_LT(vdist(p, pi), 1e-12);
        vec3 d = ev(&pw, CURVE_Q_D1, c.outer), di = ev(&in, CURVE_Q_D1, c.inner);
        if (c.bridge) {
            EXPECT_EQ(vlen(d), 0.0);
        } else {
            EXPECT_LT(vdist(d, di), 1e-12);
        }
    }
    /* the left-hand limit at the bridge's end is the bridge (standing still),
    ** at its start the inner curve's left tangent */
    vec3 dl = ev(&pw, CURVE_Q_LEFT | CURVE_Q_D1, 1.0);
    vec3 dil = ev(&in, CURVE_Q_LEFT | CURVE_Q_D1, 1.0);
    EXPECT_LT(vdist(dl, dil), 1e-12);
    curve_desc d{};
    ASSERT_EQ(curve_describe(&pw, &d), 0);
    EXPECT_EQ(d.degree, 2u);
    curve_close(&pw);
    curve_close(&in);
    nurbs_curve_free(&q);
}

TEST_F(Design, OffsetArcIsConcentric)
{
    const double R = 3.0;
    // The offset runs along tangent × axis, which points outwards on this arc when the axis is +z.
    // So 0.5 gives 3.5 and -1.25 gives 1.75, while the reversed axis turns 0.7 inwards to 2.3.
    struct {
        double d;
        vec3 axis;
        double radius;  /* of the offset arc */
    } cases[] = {{0.5, {0, 0, 1}, 3.5}, {-1.25, {0, 0, 1}, 1.75}, {0.7, {0, 0, -1}, 2.3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        curve_obj o;
        open_at(&o, store_arc({2, 0, 1}, {0, 0, 1}, {0, 1, 0}, 2.0, R));
        curve_set_offset(&o, c.d, &c.axis);
        // Both arcs share centre and angle, so this one ratio scales the radius vector and both
        // derivatives.
        double fac = c.radius / R;
        for (double t : {0.0, 0.3, 1.1, 2.0}) {
            vec3 p = ev(&o, CURVE_Q_POINT, t);
            vec3 base = ev(&o, CURVE_Q_BASE | CURVE_Q_POINT, t);
            vec3 rv = vsub(base, {2, 0, 1});
            EXPECT_LT(vdist(p, vadd({2, 0, 1}, vmul(rv, fac))), 1e-12);
            vec3 d1 = ev(&o, CURVE_Q_D1, t), b1 = ev(&o, CURVE_Q_BASE | CURVE_Q_D1, t);
            EXPECT_LT(vdist(d1, vmul(b1, fac)), 1e-12);
            vec3 d2 = ev(&o, CURVE_Q_D2, t), b2 = ev(&o, CURVE_Q_BASE | CURVE_Q_D2, t);
            EXPECT_LT(vdist(d2, vmul(b2, fac)), 1e-12);
            /* the offset direction is the base curve's, from the base set */
            vec3 nd = ev(&o, CURVE_Q_OFFSET_DIR, t);
            vec3 want = vcross(b1, c.axis);
            EXPECT_LT(vdist(nd, vmul(want, 1.0 / vlen(want))), 1e-12);
            double kb = curve_curvature(&o, CURVE_Q_BASE, t), k = curve_curvature(&o, 0, t);
            // The curvature is signed, following the axis. With kb = 1/3 and d = 0.5 this gives
            // 1/3.5; with the axis reversed, kb = -1/3 and d = 0.7 give -1/2.3, which is why the
            // next check takes the absolute value.
            EXPECT_NEAR(k, kb / (1 + c.d * kb), 1e-12);
            EXPECT_NEAR(std::fabs(k), 1.0 / c.radius, 1e-12);
        }
        curve_close(&o);
    }
}

/* The edge cases of the object itself, one table row each. */
TEST_F(Design, ObjectEdgeCases)
{
    struct kase {
        const char *name;
        std::function<void()> run;
    };
    // Nodes on the parabola y = x * x with matching tangents but h of 1, 2 and 3. The left-hand
    // case below relies on the derivative still jumping at the inner node.
    std::vector<spl_node_rec> nodes(3);
    for (int i = 0; i < 3; i++) {
        nodes[(size_t)i].p[0] = i;
        nodes[(size_t)i].p[1] = i * i;
        nodes[(size_t)i].t[0] = 1;
        nodes[(size_t)i].t[1] = 2 * i;
        nodes[(size_t)i].h = 1.0 + i;
    }
    std::vector<kase> cases = {
        {"a line shorter than 1e-8 stays at its first point",
         [] {
             curve_obj o;
             open_at(&o, store_line({1, 1, 1}, {1 + 4e-9, 1, 1}));
             for (double t : {0.0, 1.0, -3.0}) {
                 EXPECT_EQ(vdist(ev(&o, CURVE_Q_POINT, t), {1, 1, 1}), 0.0);
                 // The derivative is the plain difference of the end points, not a unit vector.
                 // Writing the expected value as this subtraction repeats the rounding of 1 +
                 // 4e-9, so exact equality holds.
                 EXPECT_EQ(ev(&o, CURVE_Q_D1, t).x, (1 + 4e-9) - 1.0);
             }
             curve_close(&o);
         }},
        {"left-hand limit at an inner spline node ends the previous segment",
         [&] {
             curve_obj o;
             uint32_t off = store_spline(nodes);
             open_at(&o, off);
             spl_header h;
             spl_get_header(&h, off);
             // The same t = 1 written two ways: the end of segment 0 here, the start of segment 1
             // in p1.
             spl_pos p0{1.0, 1.0, 0};
             vec3 d_prev, d_next;
             spl_seg_deriv1(&d_prev, &h, &p0);
             spl_pos p1{1.0, 0.0, 1};
             spl_seg_deriv1(&d_next, &h, &p1);
             // Without a real jump at the node the checks below would pass even if the flag were
             // ignored.
             ASSERT_GT(vdist(d_prev, d_next), 1e-3);
             /* alternating requests at the same t each re-evaluate */
             for (int rep = 0; rep < 2; rep++) {
                 EXPECT_LT(vdist(ev(&o, CURVE_Q_LEFT | CURVE_Q_D1, 1.0), d_prev), 1e-12);
                 EXPECT_LT(vdist(ev(&o, CURVE_Q_D1, 1.0), d_next), 1e-12);
             }
             /* at t0 and inside a segment the flag changes nothing */
             for (double t : {0.0, 0.4, 1.5})
                 EXPECT_LT(vdist(ev(&o, CURVE_Q_LEFT | CURVE_Q_D1, t), ev(&o, CURVE_Q_D1, t)),
                           1e-12);
             curve_close(&o);
         }},
        {"the arc's second derivative points to the centre with length R",
         [] {
             curve_obj o;
             vec3 c{5, -1, 2};
             open_at(&o, store_arc(c, {0, 1, 0}, {0, 0, 1}, 3.0, 0.75));
             for (double t : {0.0, 1.0, 2.5}) {
                 vec3 p = ev(&o, CURVE_Q_POINT, t), d2 = ev(&o, CURVE_Q_D2, t);
                 EXPECT_NEAR(vlen(d2), 0.75, 1e-12);
                 // With the angle as parameter the second derivative is the centre minus the
                 // point, so adding it to the point gives the centre.
                 EXPECT_LT(vdist(vadd(p, d2), c), 1e-12);
             }
             curve_close(&o);
         }},
        {"an extension of level 1 is linear beyond t1 and stops at t1 + dt1",
         [&] {
             curve_obj o;
             open_at(&o, store_spline(nodes));
             // The end point and tangent are taken before the extension is set, while 2.0 is still
             // the end of the range.
             vec3 e = ev(&o, CURVE_Q_LEFT | CURVE_Q_POINT, 2.0);
             vec3 d = ev(&o, CURVE_Q_LEFT | CURVE_Q_D1, 2.0);
             ASSERT_EQ(curve_set_extension(&o, 0.0, 0.5, 1), 0);
             double r[2];
             curve_param_range(&o, r);
             EXPECT_DOUBLE_EQ(r[1], 2.5);
             EXPECT_LT(vdist(ev(&o, CURVE_Q_POINT, 2.3), vadd(e, vmul(d, 0.3))), 1e-12);
             // 9.0 lies past the extended end of 2.5, so the point is held there, 0.5 along the
             // tangent.
             EXPECT_LT(vdist(ev(&o, CURVE_Q_POINT, 9.0), vadd(e, vmul(d, 0.5))), 1e-12);
             EXPECT_LT(vdist(ev(&o, CURVE_Q_D1, 2.2), d), 1e-12);
             EXPECT_EQ(vlen(ev(&o, CURVE_Q_D2, 2.2)), 0.0);
             EXPECT_EQ(curve_set_extension(&o, 0, 0, 0), 0);
             // The call before removed the extension, so there is nothing left to remove and this
             // one fails.
             EXPECT_EQ(curve_set_extension(&o, 0, 0, 0), -1);
             curve_close(&o);
         }},
        {"quantity codes 4 to 14 fail and leave the cache alone",
         [] {
             curve_obj o;
             open_at(&o, store_line({0, 0, 0}, {1, 0, 0}));
             vec3 p = ev(&o, CURVE_Q_POINT, 0.25);
             for (int q = 4; q <= 14; q++) {
                 double t = 0.75;
                 // The nines are a marker: a refused request must not write to the output.
                 vec3 out{9, 9, 9};
                 EXPECT_EQ(curve_eval(&o, q, &t, &out), -1);
                 EXPECT_EQ(out.x, 9.0);
                 // The cache still holds the earlier parameter 0.25, not the 0.75 of the refused
                 // request.
                 EXPECT_EQ(o.cache->t, 0.25);
             }
             EXPECT_EQ(vdist(ev(&o, CURVE_Q_POINT, 0.25), p), 0.0);
             curve_close(&o);
         }},
        {"a degenerate offset direction fails, and fails again from the cache",
         [] {
             curve_obj o;
             open_at(&o, store_line({0, 0, 0}, {0, 0, 2}));
             // The axis is parallel to the line, so tangent × axis is zero and no offset direction
             // exists.
             vec3 axis{0, 0, 1};
             curve_set_offset(&o, 1.0, &axis);
             for (int rep = 0; rep < 2; rep++) {
                 double t = 1.0;
                 vec3 out;
                 EXPECT_EQ(curve_eval(&o, CURVE_Q_OFFSET_DIR, &t, &out), -1);
                 EXPECT_EQ(curve_eval(&o, CURVE_Q_POINT, &t, &out), -1);
             }
             double t = 1.0;
             vec3 out;
             // The base point needs no offset direction, so it still succeeds at the same t after
             // the failures.
             EXPECT_EQ(curve_eval(&o, CURVE_Q_BASE | CURVE_Q_POINT, &t, &out), 0);
             curve_close(&o);
         }},
        {"a failed NURBS evaluation is cached with its failure",
         [] {
             /* weights 1, -1, 1 sum to zero at the middle of a quadratic */
             nurbs_curve q = make_curve(3, {0, 0, 0, 1, 1, 1},
                                        {{0, 0, 0, 1}, {1, 1, 0, -1}, {2, 0, 0, 1}}, 1);
             curve_obj o;
             open_at(&o, store_nurbs(&q));
             for (int rep = 0; rep < 2; rep++) {
                 // At 0.5 the basis values are 0.25, 0.5 and 0.25, so the weights sum to 0.25 -
                 // 0.5 + 0.25 = 0 and there is no point to return.
                 double t = 0.5;
                 vec3 out;
                 EXPECT_EQ(curve_eval(&o, CURVE_Q_POINT, &t, &out), -1);
                 EXPECT_EQ(curve_eval(&o, CURVE_Q_D1, &t, &out), -1);
             }
             // Here the weight is 0.81 - 0.18 + 0.01 = 0.64, so evaluation works: a cached failure
             // holds for its own parameter only.
             double t = 0.1;
             vec3 out;
             EXPECT_EQ(curve_eval(&o, CURVE_Q_POINT, &t, &out), 0);
             curve_close(&o);
             nurbs_curve_free(&q);
         }},
        {"kinds of surfaces and unknown kinds are refused",
         [] {
             for (uint32_t kind : {100u, 32771u, 5u, 0u}) {
                 curve_obj o{};
                 o.kind = kind;
                 EXPECT_EQ(curve_open(&o), -1);
                 // A refused open must leave the object marked as not open, so no close follows.
                 EXPECT_EQ(o.flags & CURVE_OPEN, 0u);
             }
             EXPECT_EQ(curve_type_ok(100), 0);
             EXPECT_EQ(curve_pick_mask(), 0x118cu);
         }},
        {"a record that is not a curve does not load",
         [] {
             double pt[3] = {1, 2, 3};
             uint32_t off = ent_new(ENT_POINT, 1, 1, 0, 0);
             ent_put(off + ENT_HDR, pt, sizeof pt);
             db_set_end(off + 32);
             curve_obj o{};
             // An arbitrary marker, which shows below that a failed load leaves the kind as it
             // was.
             o.kind = 77;
             EXPECT_EQ(curve_load_at(&o, off), -1);
             EXPECT_EQ(o.kind, 77u);
             EXPECT_EQ(curve_load_by_index(&o, 12345), -1);
         }},
    };
    for (const kase &k : cases) {
        SCOPED_TRACE(k.name);
        k.run();
    }
}
