/*
** Span sampling and the display records built on it: sample kinds at smooth
** and broken boundaries, trimmed spans, spline scales; the records of a
** stored spline and of a rational NURBS curve with its control polygon lie
** on the curve; an impossible NURBS record is marked deleted.
*/
#include <algorithm>
#include <cstring>
#include <functional>

#include "curves/cstep.h"
#include "curves/nurbs_gen.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "display/surf_wire.h"
#include "env.h"
#include "surfaces/nurbs_ent.h"

namespace {

// The entry that ends the sampling is stored like the others, so the expected kinds include it and
// the checks leave out the last entry. Fields start at zero, so whatever that last call does not
// write reads as 0.
struct sample {
    int kind;
    uint32_t flags;
    double t;
    vec3 tan;
    double step;
};

// Walks the whole range of o. k is the number of steps asked for a full span; 0 leaves the count
// to the sampler, which the cases below expect to be one for the polynomial cubics and three for
// the rational quadratic.
std::vector<sample> sample_all(curve_obj *o, uint32_t k)
{
    std::vector<sample> v;
    cstep_span st;
    cstep_span_begin(&st, o, k);
    for (;;) {
        sample s{};
        s.kind = cstep_span_next(&st, o, &s.flags, &s.t, nullptr, &s.tan, &s.step);
        v.push_back(s);
        // The size limit keeps a sampler that never reports an end from hanging the test; the
        // kinds then simply fail to match.
        if (s.kind == CSTEP_DONE || s.kind == CSTEP_NONE || v.size() > 1000)
            break;
    }
    cstep_span_end(&st);
    // A walk that has been ended must still answer, with CSTEP_NONE rather than another sample.
    sample s{};
    EXPECT_EQ(cstep_span_next(&st, o, &s.flags, &s.t, nullptr, &s.tan, &s.step), CSTEP_NONE);
    return v;
}

std::vector<int> kinds_of(const std::vector<sample> &v)
{
    std::vector<int> k;
    for (const sample &s : v)
        k.push_back(s.kind);
    return k;
}

}  // namespace

// As the expected lists read, 1 is the start, 2 a sample inside a span, 3 a smooth boundary, 5 and
// 4 the left and right side of a break, 6 the end of the range and 7 the closing entry.
TEST_F(Design, SpanSamplingKinds)
{
    // Interior knots 1 and 2 are single, so this cubic is smooth there and each boundary is
    // reported once.
    std::vector<nurbs_cp> six = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1},
                                 {3, 1, 0, 1}, {4, 0, 0, 1}, {5, 1, 0, 1}};
    nurbs_curve cubic = make_curve(4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, six, 0);
    /* a quarter circle in two rational quadratic spans */
    double w = std::sqrt(0.5);
    // Each span turns a quarter, from (1,0,0) over (0,1,0) to (-1,0,0), with middle weight cos 45.
    // The tangents on both sides of knot 1 agree, yet the case expects a break: the knot's
    // multiplicity decides, not a comparison of tangents.
    nurbs_curve arc = make_curve(3, {0, 0, 0, 1, 1, 2, 2, 2},
                                 {{1, 0, 0, 1}, {1, 1, 0, w}, {0, 1, 0, 1}, {-1, 1, 0, w},
                                  {-1, 0, 0, 1}},
                                 1);
    // At the triple knot 1 the curve passes through its fourth point (3,0,0). The derivative there
    // is 3 * (1,0,0) from the left and 3 * (0,2,0) from the right, so the two samples at the same
    // t can be told apart by tangent.
    nurbs_curve triple = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
                                    {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1},
                                     {3, 2, 0, 1}, {5, 3, 0, 1}, {6, 0, 0, 1}},
                                    0);
    std::vector<spl_node_rec> nodes(3);
    for (int i = 0; i < 3; i++) {
        nodes[(size_t)i].p[0] = 2.0 * i;
        nodes[(size_t)i].t[0] = 1;
        nodes[(size_t)i].h = 2.0;
    }
    struct kase {
        const char *name;
        std::function<void(curve_obj *)> make;
        uint32_t k;
        std::vector<int> kinds;
        std::function<void(const std::vector<sample> &, curve_obj *)> check;
    };
    std::vector<kase> cases = {
        {"cubic of three spans, default count", [&](curve_obj *o) { open_at(o, store_nurbs(&cubic)); },
         0, {1, 3, 3, 6, 7},
         [](const std::vector<sample> &v, curve_obj *) {
             EXPECT_EQ(v[3].flags, CSTEP_SPAN_END);
             EXPECT_EQ(v[3].t, 3.0);
         }},
        {"rational quadratic arc: three a span", [&](curve_obj *o) { open_at(o, store_nurbs(&arc)); },
         /* the double knot of a quadratic is a break */
         0, {1, 2, 2, 5, 4, 2, 2, 6, 7}, nullptr},
        {"triple knot: the boundary twice, left then right tangent",
         [&](curve_obj *o) { open_at(o, store_nurbs(&triple)); }, 0, {1, 5, 4, 6, 7},
         [](const std::vector<sample> &v, curve_obj *o) {
             EXPECT_EQ(v[1].t, 1.0);
             EXPECT_EQ(v[2].t, 1.0);
             EXPECT_LT(vdist(v[1].tan, ev(o, CURVE_Q_LEFT | CURVE_Q_D1, 1.0)), 1e-12);
             EXPECT_LT(vdist(v[2].tan, ev(o, CURVE_Q_D1, 1.0)), 1e-12);
             EXPECT_GT(vdist(v[1].tan, v[2].tan), 0.1);
         }},
        {"30 percent of the last span gets one sample of four",
         [&](curve_obj *o) {
             open_at(o, store_nurbs(&cubic));
             // Cutting the range at 2.3 leaves 0.3 of the last span, and 0.3 * 4 = 1.2 gives one
             // step. The samples therefore go from the boundary at 2.0 (v[8]) straight to the end
             // at 2.3 (v[9]).
             double r[2] = {0.0, 2.3};
             curve_set_param_range(o, r);
         },
         4, {1, 2, 2, 2, 3, 2, 2, 2, 3, 6, 7},
         [](const std::vector<sample> &v, curve_obj *) {
             EXPECT_DOUBLE_EQ(v[8].t, 2.0);
             EXPECT_DOUBLE_EQ(v[9].t, 2.3);
         }},
        {"spline segments of scale 2: tangents halved, steps of 2 / m",
         [&](curve_obj *o) { open_at(o, store_spline(nodes)); }, 2, {1, 2, 3, 2, 6, 7},
         [](const std::vector<sample> &v, curve_obj *o) {
             // With two steps a segment the step is 2 / 2 = 1. Halved tangent and doubled step
             // cancel in their product, which stays D1 / m. The closing entry is left out, as it
             // is no sample.
             for (size_t i = 0; i + 1 < v.size(); i++) {
                 EXPECT_NEAR(v[i].step, 1.0, 1e-12);
                 vec3 d = ev(o, CURVE_Q_D1, v[i].t);
                 EXPECT_LT(vdist(v[i].tan, vmul(d, 0.5)), 1e-12);
             }
         }},
        {"a line and an arc: one span each",
         [&](curve_obj *o) { open_at(o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 1.0)); },
         0, {1, 6, 7}, nullptr},
    };
    for (const kase &c : cases) {
        SCOPED_TRACE(c.name);
        curve_obj o;
        c.make(&o);
        std::vector<sample> v = sample_all(&o, c.k);
        EXPECT_EQ(kinds_of(v), c.kinds);
        // The checks index v directly, up to v[9], so they run only once the list is known to have
        // the expected length and order.
        if (c.check && kinds_of(v) == c.kinds)
            c.check(v, &o);
        curve_close(&o);
    }
    // The make functions capture these curves by reference, so they can be freed only after the
    // last case has run.
    nurbs_curve_free(&cubic);
    nurbs_curve_free(&arc);
    nurbs_curve_free(&triple);
}

/* Display records of stored curves, over the real curve object. */
TEST_F(Design, DisplayRecordsLieOnTheCurve)
{
    // The tangents are the exact derivatives of (i, sin i, 0.1 i * i), while h grows from 1.0 to
    // 1.4 so that no two segments share a scale.
    std::vector<spl_node_rec> nodes(5);
    for (int i = 0; i < 5; i++) {
        nodes[(size_t)i].p[0] = i;
        nodes[(size_t)i].p[1] = std::sin(i);
        nodes[(size_t)i].p[2] = 0.1 * i * i;
        nodes[(size_t)i].t[0] = 1;
        nodes[(size_t)i].t[1] = std::cos(i);
        nodes[(size_t)i].t[2] = 0.2 * i;
        nodes[(size_t)i].h = 1.0 + 0.1 * i;
    }
    nurbs_curve rat = make_curve(3, {0, 0, 0, 1, 2, 3, 3, 3},
                                 {{0, 0, 0, 1}, {1, 2, 0, 0.5}, {3, 2, 1, 2}, {4, 0, 1, 1},
                                  {6, 1, 0, 0.7}},
                                 1);
    struct kase {
        const char *name;
        std::function<int32_t(uint32_t *)> make;
        // Expected record counts. Five nodes give four segments of one step plus the start, 5
        // samples. The NURBS has three spans of three steps plus the start, 10 samples, and its
        // five control points fill three records at two a record.
        size_t polygon, samples;
    };
    std::vector<kase> cases = {
        {"five-node spline",
         [&](uint32_t *off) {
             spl_header h;
             spl_header_init(&h, 5, 0);
             int32_t handle = -1;
             EXPECT_EQ(spl_store(&h, nodes.data(), 1, off, &handle), 0);
             return handle;
         },
         0, 5},
        {"rational quadratic NURBS with its polygon",
         [&](uint32_t *off) {
             int32_t handle = -1;
             nurbs_curve k = rat;
             // The flag is set on the copy, so rat itself stays without it.
             k.flags |= NURBS_SHOW_NET;
             EXPECT_EQ(nurbs_curve_store(&k, 1, off, &handle), 0);
             return handle;
         },
         3, 3 * 3 + 1},
    };
    for (const kase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty display list, so that everything from head to the end
        // belongs to the one stored curve.
        fresh_design();
        uint32_t off = 0;
        int32_t head = c.make(&off);
        // The loop below casts head to unsigned; a negative handle would turn into a huge index
        // and no record would be looked at.
        ASSERT_GE(head, 0);
        curve_obj o;
        open_at(&o, off);
        size_t polygon = 0, samples = 0;
        for (uint32_t i = (uint32_t)head; i < dl_count(); i++) {
            const disp_rec *r = dl_rec(i);
            vec3 p{r->a[0], r->a[1], r->a[2]};
            // The tolerance grows with the distance from the origin: at (6,1,0) scale is about
            // 7.08 and 1.4e-6 is allowed.
            double scale = 1 + vlen(p);
            if (r->flags & DL_POLYGON) {
                /* polygon records hold control points (two a record) */
                double best = 1e300;
                for (uint32_t j = 0; j < 5; j++) {
                    vec3 cp;
                    ASSERT_EQ(curve_nurbs_cp(&o, j, &cp), 0);
                    best = std::min(best, vdist(p, cp));
                }
                EXPECT_LT(best, 2e-7 * scale);
                polygon++;
                continue;
            }
            double t;
            // Compares with the nearest point of the whole curve, so the test needs no knowledge
            // of the parameter a record was made at.
            EXPECT_LT(oracle_dist(&o, p, &t), 2e-7 * scale) << "record " << i;
            samples++;
        }
        EXPECT_EQ(polygon, c.polygon);
        EXPECT_EQ(samples, c.samples);
        EXPECT_TRUE(dl_rec(dl_count() - 1)->flags & DL_SPAN_END);
        curve_close(&o);
    }
    nurbs_curve_free(&rat);
}

// A damaged record must yield no display records, yet its full length must still be returned so
// that a caller can step over it.
TEST_F(Design, ImpossibleNurbsRecordIsMarkedDeleted)
{
    struct {
        const char *name;
        // A cubic, order 4, needs at least four control points; three cannot make even one span.
        uint16_t order, count;
    } cases[] = {{"order 1", 1, 3}, {"fewer points than the order", 4, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh_design();
        /* a record laid out by hand: header, 36-byte head, knots, points, weights */
        std::vector<uint8_t> d(36 + 8 * (c.order + 5 * c.count));
        // Only order and count are filled in, the rest stays zero. The size is order + count
        // knots, three doubles a point and one weight a point: for order 1 and count 3 that is 36
        // + 8 * 16 = 164 bytes.
        std::memcpy(d.data(), &c.order, 2);
        std::memcpy(d.data() + 2, &c.count, 2);
        uint32_t off = ent_new(ENT_NURBS_CURVE, 1, 1, 0, 0);
        ent_put(off + ENT_HDR, d.data(), (uint32_t)d.size());
        db_set_end_raw(off + ENT_HDR + (uint32_t)d.size());     /* as a damaged file might give it */
        uint32_t next = dl_build_nurbs(off, 1, 0);
        // For order 1 and count 3 the next offset is 44 + 8 * 16 = 172 bytes past off.
        EXPECT_EQ(next, off + 44 + 8 * (c.order + 5 * c.count));
        ent_header h;
        ent_header_get(&h, off);
        EXPECT_EQ(h.flags & ENT_DELETED, ENT_DELETED);
        EXPECT_EQ(dl_count(), 0u);
    }
}
