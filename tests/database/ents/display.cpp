/*
** display.cpp -- display records per type, the emission state machine,
** 24-bit floats and curve samples.
*/
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "curves/curve.h"
#include "framework/lvl_filter.h"
#include "kernel/arcline.h"

// Checks how stored entities and curve objects turn into display records, and how points fed one
// by one become drawn segments. Emission runs from dl_begin() through added points and flushes to
// dl_end(); a record takes up to two points, and a segment can also join one record to the next.
// The head record keeps the entity's store offset in off, while continuation records keep the
// index of their head there. Curve tests obtain their samples from the scripted stepper in the
// doubles, so expected counts follow from spans, samples per span and breaks. Separate tests cover
// the 24-bit floats in which derivatives and span factors are packed.
TEST_F(Store, DisplayRecordCountsPerType)
{
    const vec3 p = {1, 2, 3}, q = {4, 5, 6};
    const vec3 pv[2] = {{0, 0, 0}, {0, 0, 1}};
    arc_rec a{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.0, 1.0};
    std::vector<vec3> line5(5), line4(4);
    for (int i = 0; i < 5; i++)
        line5[i] = {(double)i, (double)(i % 2), 0};
    for (int i = 0; i < 4; i++)
        line4[i] = {(double)i, 0, 0};
    // Creators run in list order as the table is initialised, so each handle must equal the sum of
    // the record counts before it. The 5-point line starts at 1 + 1 + 2 + 1 + 2 = 7 and takes 7, 8
    // and 9.
    struct {
        int n;
        int32_t handle;
        uint32_t records;
    } cases[] = {
        {1, ent_new_point(&p), 1},
        {2, ent_new_line(&p, &q), 1},
        {3, ent_new_arc(&a), 2},
        {4, ent_new_point_vector(pv), 1},
        {5, ent_new_polyline(line4, 1), 2},   /* 3 segments: 2 complete records */
        {6, ent_new_polyline(line5, 1), 3},   /* 4 segments: 2 records and a type-32 one */
        {7, make_spline(6), 6},               /* one sample per node */
    };
    uint32_t next = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(c.handle, (int32_t)next);
        EXPECT_EQ(dl_entity_end(c.handle) - (uint32_t)c.handle, c.records);
        next += c.records;
    }
    EXPECT_EQ(dl_count(), next);
    EXPECT_EQ(dl_rec(9)->type, 32);   /* last record of the 5-point line */
}

/* Entities without display records are stored and sized. */
TEST_F(Store, RecordsWithoutDisplay)
{
    // The sizes include the 8-byte header. Type 18 carries its own size in byte 8, which is why
    // the loop fills that byte for it alone.
    struct {
        int n;
        uint8_t type;
        uint32_t size;
    } cases[] = {{1, 6, 42}, {2, 9, 240}, {3, 11, 16}, {4, 16, 332}, {5, 18, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::vector<uint8_t> b = raw_header(c.type, 0, 0, 0, 0);
        b.resize(c.size, 0);
        if (c.type == 18)
            b[8] = (uint8_t)c.size;
        uint32_t off = put_raw(b);
        EXPECT_EQ(dl_build(off, DL_ONE, 0), 0);
        EXPECT_EQ(dl_count(), 0u);
        EXPECT_EQ(ent_rec_size(off), c.size);
    }
}

TEST_F(Store, PointGridRowsAndColumns)
{
    // After the header come the row and column counts, 2 and 3, then the points row by row; point
    // (i, j) lies at x = j, y = i.
    std::vector<uint8_t> b = raw_header(4, 0, 0, 2, 0);
    raw_u16(b, 2);
    raw_u16(b, 3);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) {
            raw_f64(b, j);
            raw_f64(b, i);
            raw_f64(b, 0);
        }
    uint32_t off = put_raw(b);
    int32_t h = dl_build(off, DL_ONE, 0);
    ASSERT_EQ(h, 0);
    /* the drawn segments are exactly the grid's edges: two rows of two, three
       columns of one */
    std::set<std::tuple<float, float, float, float>> got, want;
    for (const seg3f &s : entity_segments(h))
        got.insert({s.a[0], s.a[1], s.b[0], s.b[1]});
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            want.insert({(float)j, (float)i, (float)j + 1, (float)i});
    for (int j = 0; j < 3; j++)
        want.insert({(float)j, 0.f, (float)j, 1.f});
    EXPECT_EQ(got, want);
    // The sets would hide an edge drawn twice, so the plain count is checked too: 2 * 2 + 3 * 1 =
    // 7.
    EXPECT_EQ(entity_segments(h).size(), 7u);
    // Continuation records name the head by its display index, which is 0 here, and not by the
    // store offset.
    for (uint32_t i = 1; i < dl_count(); i++)
        EXPECT_EQ(dl_rec(i)->off, 0u);
}

// A float has 23 mantissa bits and packing drops the lowest 8, leaving 15. Near 1.0 the smallest
// step kept is therefore 1/32768, which is also 256/2^23. Between 2 and 4 the step doubles to
// 2^-14, so -3.999999 becomes -(4 - 0.00006103515625).
TEST(Float24, PackingTable)
{
    struct {
        int n;
        double v;
        double want;
    } cases[] = {
        {1, 1.0, 1.0},
        {2, 0.0, 0.0},
        {3, -2.5, -2.5},
        {4, 1.0 + 1.0 / 32768, 1.0 + 1.0 / 32768},      /* lowest mantissa bit kept */
        {5, 1.0 + 1.0 / 65536, 1.0},                    /* highest bit of the dropped byte */
        {6, 1.0 + 255.0 / (1 << 23), 1.0},              /* the whole low byte dropped */
        {7, 1.0 + 256.0 / (1 << 23), 1.0 + 256.0 / (1 << 23)},
        {8, -3.999999, -3.99993896484375},              /* truncation toward zero */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        uint8_t b[3];
        f24_pack(b, c.v);
        double got;
        f24_unpack(b, &got);
        EXPECT_EQ(got, c.want);
    }
    /* the three bytes are the upper bytes of the float, little-endian */
    uint8_t b[3];
    // 1.0 is 0x3F800000 as a float; without its low byte, 0x3F8000 remains, stored low byte first.
    f24_pack(b, 1.0);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(b[2], 0x3F);
}

TEST(Float24, LossIsBoundedByTheLowByte)
{
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; i++) {
        // A fixed seed and unsigned wrap-around give the same sequence on each run; the next line
        // scales it to the range -1000 to 1000.
        seed = seed * 1664525u + 1013904223u;
        float f = (float)((double)seed / 4294967296.0 * 2000.0 - 1000.0);
        uint8_t b[3];
        f24_pack(b, f);
        double got;
        f24_unpack(b, &got);
        uint32_t u, g;
        std::memcpy(&u, &f, 4);
        float gf = (float)got;
        std::memcpy(&g, &gf, 4);
        // Compared as bit patterns, so that the test demands exactly the low byte cleared and not
        // merely a close value.
        EXPECT_EQ(g, u & 0xFFFFFF00u);
        EXPECT_LE(std::fabs(got), std::fabs((double)f));
        // At most 255 of 2^23 mantissa steps are lost, which stays below 2^-15 of the value.
        EXPECT_LE(std::fabs(f - got), std::fabs(f) * std::ldexp(1.0, -15));
    }
}

// The figure is the number of steps per span, so one span gives one sample more than that.
// Polynomial orders 1 and 2 yield 0, which goes with being drawn as plain segments; orders 3 and 4
// need one step, and above that it is the degree. Rational curves take two more, except that order
// 2 takes 2.
TEST(CurveSamples, SamplesPerSpan)
{
    struct {
        int n;
        uint32_t order;
        int rational;
        uint32_t want;
    } cases[] = {
        {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 2, 1, 2}, {4, 3, 0, 1}, {5, 4, 0, 1},
        {6, 4, 1, 3}, {7, 5, 0, 4}, {8, 5, 1, 6}, {9, 8, 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(dl_samples_per_span(c.order, c.rational), c.want);
    }
}

// A sampled curve gives spans * steps + 1 records: order 5 over two spans gives 2 * 4 + 1 = 9.
// Case 2 counts 2 steps per span where the stepper's own default would be 3, so the builder has to
// pass its step count on.
TEST_F(Store, CurveSampleRecords)
{
    struct {
        int n;
        uint32_t order;
        int rational;
        uint32_t spans;
        std::vector<uint32_t> breaks;
        uint32_t records;
    } cases[] = {
        {1, 2, 0, 3, {}, 3 - 1},            /* polyline through 4 boundaries: 3 segments */
        {2, 2, 1, 3, {}, 3 * 2 + 1},
        {3, 5, 0, 2, {}, 2 * 4 + 1},
        {4, 4, 1, 2, {}, 2 * 3 + 1},
        {5, 4, 0, 3, {}, 3 + 1},
        {6, 4, 0, 3, {1}, 3 + 1 + 1},       /* a break gives its boundary twice */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        curve_obj obj{};
        dbl_curve dc;
        dc.degree = c.order - 1;
        dc.rational = c.rational;
        dc.spans = c.spans;
        dc.breaks = c.breaks;
        dbl_curve_attach(&obj, dc);
        ent_header h{ENT_NURBS_CURVE, 0, 3, 11, 0};
        int32_t head = dl_build_curve_obj(&obj, &h, 0);
        // The script is registered under the address of obj, a local of this loop; closing removes
        // it before the next case. The display records do not depend on it any longer.
        curve_close(&obj);
        ASSERT_EQ(head, 0);
        EXPECT_EQ(dl_count(), c.records);
        const disp_rec *r0 = dl_rec(0);
        EXPECT_EQ(r0->type, 12);
        EXPECT_EQ(r0->flags & DL_HEAD, DL_HEAD);
        EXPECT_EQ(r0->level, 3);
        EXPECT_EQ(r0->colour, 11);
        if (c.order <= 2 && !c.rational) {
            /* segment records through the span boundaries */
            std::vector<seg3f> segs = entity_segments(0);
            ASSERT_EQ(segs.size(), (size_t)c.spans);
            for (uint32_t i = 0; i < c.spans; i++) {
                EXPECT_EQ(segs[i].a[0], (float)i);
                // The scripted curve is (t, t^2, 0) with boundaries at whole t, so segment i ends
                // at y = (i + 1)^2.
                EXPECT_EQ(segs[i].b[1], (float)((i + 1) * (i + 1)));
            }
            EXPECT_TRUE(r0->flags & DL_POLYGON);
            continue;
        }
        /* samples: point on the curve, derivative, span factor; span ends
           flagged; every continuation names the head */
        uint32_t ends = 0;
        for (uint32_t i = 0; i < dl_count(); i++) {
            const disp_rec *r = dl_rec(i);
            const uint8_t *raw = (const uint8_t *)r;
            double t = r->a[0];
            EXPECT_FLOAT_EQ(r->a[1], (float)(t * t));
            vec3 d;
            // Three packed floats of 3 bytes each start at byte 20, so the span factor follows at
            // byte 29.
            f24_unpack3(raw + 20, &d);
            // The tolerance grows with the derivative because packing loses up to about 3e-5 of
            // the value.
            EXPECT_NEAR(d.y, 2 * t, 1e-4 * (1 + 2 * t));
            double f;
            f24_unpack(raw + 29, &f);
            // The factor is the parameter step between samples, for example 0.25 with four steps
            // per span.
            EXPECT_NEAR(f, 1.0 / dl_samples_per_span(c.order, c.rational), 1e-4);
            if (i > 0) {
                EXPECT_EQ(r->off, 0u);
            }
            ends += (r->flags & DL_SPAN_END) != 0;
        }
        // One end for the curve and one for each break, where the sample closing the piece carries
        // the flag and the repeated one does not.
        EXPECT_EQ(ends, 1 + c.breaks.size());
        EXPECT_TRUE(dl_rec(dl_count() - 1)->flags & DL_SPAN_END);
    }
}

TEST_F(Store, SplineOnFilteredLevelWarns)
{
    /* with the level filter on, an unnamed level other than 0 is not shown */
    level_filter_on();
    int32_t h = make_spline(3, 5);
    level_filter_off();
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dbl_count('e', 478), 1);
    EXPECT_EQ(dl_count(), 0u);
    // Three nodes of 56 bytes make 168. Failing to show the spline gives -1 but does not undo the
    // commit.
    EXPECT_EQ(db_end(), 94u + 52 + 168);   /* the record stays */
}

TEST_F(Store, HiddenLevelKeepsTheRecord)
{
    level_flags[7] = 2;
    // The creator takes its level from the status panel double, which puts the point on the hidden
    // level 7.
    dbl_status_level = 7;
    vec3 p = {1, 1, 1};
    EXPECT_EQ(ent_new_point(&p), -1);
    EXPECT_EQ(dbl_count('e', 478), 1);
    EXPECT_EQ(db_end(), 94u + 32);
    EXPECT_EQ(dl_count(), 0u);
    /* shown again: a mode-2 build rebuilds it */
    level_flags[7] = 128;
    EXPECT_EQ(dl_build(94, DL_SHOWN, 0), 0);
    EXPECT_EQ(dl_count(), 1u);
}

/* The emission state machine step by step: state after each call and the
** records written. */
TEST_F(Store, EmissionStates)
{
    // Points 0 and 1 fill record 0, point 2 opens record 1 and is joined to point 1, and the flush
    // before point 3 suppresses the segment from 2 to 3. After the second flush point 4 starts
    // record 2. A flush thus lifts the pen without closing a half-filled record.
    const vec3 p[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    dl_begin(3, 0, 1, 2, 94, 0);
    EXPECT_EQ(dl_state(), (uint32_t)DL_FIRST);
    struct {
        int n;
        int op;         /* 0 add, 1 flush */
        int pt;
        uint32_t state;
        uint32_t next;
    } steps[] = {
        {1, 0, 0, DL_ONE_PT, 1},
        {2, 0, 1, DL_TWO, 1},
        {3, 0, 2, DL_ONE_PT, 2},
        {4, 1, 0, DL_UP_ONE, 2},
        {5, 0, 3, DL_TWO, 2},       /* B of the one-point record, no segment */
        {6, 1, 0, DL_UP, 2},
        {7, 0, 4, DL_ONE_PT, 3},    /* a new record, nothing drawn */
        {8, 0, 5, DL_TWO, 3},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.n);
        if (s.op == 0) {
            EXPECT_EQ(dl_add_point(&p[s.pt], 0), 0);
        } else {
            dl_flush_vertex();
        }
        EXPECT_EQ(dl_state(), s.state);
        EXPECT_EQ(dl_next_index(), s.next);
    }
    EXPECT_EQ(dl_end(), 3u);
    EXPECT_EQ(dl_state(), (uint32_t)DL_IDLE);
    /* drawn: 0 to 1 (record 0), 1 to 2 (record 0 joining), 4 to 5 (record 2) */
    std::vector<seg3f> segs = entity_segments(0);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].a[0], 0.f);
    EXPECT_EQ(segs[1].a[0], 1.f);
    EXPECT_EQ(segs[1].b[0], 2.f);
    EXPECT_EQ(segs[2].a[0], 4.f);
    EXPECT_EQ(segs[2].b[0], 5.f);
    EXPECT_EQ(dl_rec(1)->type, 32);     /* 2 and 3 were never joined */
    EXPECT_EQ(dl_rec(1)->b[0], 3.f);
    // The second 0 is the joining segment from 1 to 2, which is drawn through the record it starts
    // from.
    EXPECT_EQ(dbl_drawn, (std::vector<int32_t>{0, 0, 2}));
}

TEST_F(Store, EmissionColourVariants)
{
    const vec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    dl_begin(10, 0, 0, 5, 0, 0);
    dl_add_point(&p[0], DL_VAR1_JOIN);
    dl_add_point(&p[1], DL_VAR1_JOIN | DL_VAR2);   /* inside a record: 2 only */
    dl_add_point(&p[2], DL_VAR1_JOIN);             /* joining: 1 */
    dl_add_point(&p[3], DL_VAR2);
    dl_end();
    // Bit 1 marks the segment inside the record, with its variant shifted by 3; bit 2 marks the
    // joining segment, with its variant shifted by 5. Point 1 asks for variant 2 inside, point 2
    // for variant 1 when joining. The variant given with point 0 leaves no trace, as no segment
    // ends there.
    EXPECT_EQ(dl_rec(0)->flags, 128 | 1 | 2 << 3 | 2 | 1 << 5);
    EXPECT_EQ(dl_rec(1)->flags, 1 | 2 << 3);
}

TEST_F(Store, DrawOnlyStoresNothing)
{
    const vec3 p[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    dl_begin(10, 0, 0, 5, 0, 0);
    for (const vec3 &q : p)
        dl_add_point(&q, DL_DRAWONLY);
    // The states advance as for stored points, although nothing is written; three points give the
    // two temporary draws counted below.
    EXPECT_EQ(dl_state(), (uint32_t)DL_ONE_PT);
    EXPECT_EQ(dl_end(), 0u);
    EXPECT_EQ(dl_count(), 0u);
    EXPECT_EQ(dbl_temp_draws, 2);
}

TEST_F(Store, ResumeOnlyAtTheEndOfTheList)
{
    const vec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    dl_begin(10, 0, 0, 5, 0, 0);
    dl_add_point(&p[0], 0);
    dl_add_point(&p[1], 0);
    dl_end();
    // Resuming picks up the last point, so the next one joins on from (1, 0, 0). This needs the
    // entity's records to be the last in the list.
    ASSERT_EQ(dl_resume(), 0);
    dl_add_point(&p[2], 0);
    EXPECT_EQ(dl_end(), 2u);
    std::vector<seg3f> segs = entity_segments(0);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].a[0], 1.f);
    EXPECT_EQ(segs[1].b[0], 2.f);
    /* another entity behind it: no resume */
    vec3 q = {9, 9, 9};
    ent_new_point(&q);
    EXPECT_EQ(dl_resume(), -1);
}

TEST_F(Store, TraceArcPair)
{
    // A quarter turn of radius 2 about z, starting at (2, 0, 0), where the point before the arc
    // also lies. With a rise of 0.5 it ends at (0, 2, 0.5).
    arc_rec a{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI / 2, 2.0};
    const vec3 s = {2, 0, 0}, after = {5, 5, 5};
    dl_begin(10, 0, 0, 6, 0, 0);
    dl_add_point(&s, 0);
    ASSERT_EQ(dl_add_trace_arc(&a, 0, 0.5), 0);
    EXPECT_EQ(dl_state(), (uint32_t)DL_AFTER_ARC);
    dl_add_point(&after, 0);
    dl_end();
    // One record for the start point, two for the arc and one for the point after it.
    ASSERT_EQ(dl_count(), 4u);
    const disp_rec *first = dl_rec(1), *second = dl_rec(2);
    EXPECT_EQ(first->type, 10);
    EXPECT_EQ(first->flags, DL_ARC_PAIR);
    EXPECT_EQ(first->off, 0u);
    EXPECT_EQ(second->type, 32);
    vec3f c;
    float r, w, rise;
    dl_arc_second_get(second, &c, &r, &w, &rise);
    EXPECT_EQ(r, 2.0f);
    EXPECT_FLOAT_EQ(w, (float)(M_PI / 2));
    EXPECT_EQ(rise, 0.5f);
    /* the next point starts from the arc's end, moved along the normal */
    const disp_rec *last = dl_rec(3);
    EXPECT_NEAR(last->a[0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(last->a[1], 2.0f);
    EXPECT_FLOAT_EQ(last->a[2], 0.5f);
    EXPECT_EQ(last->b[0], 5.0f);
    EXPECT_TRUE(last->flags & DL_SEG_A);
    vec3f ends[2];
    // Index 1 is accepted here although it is no head, because it is the first record of an arc
    // pair; in ArcRebuiltFromItsRecords index 1 is the second record and is refused.
    ASSERT_EQ(dl_arc_ends(ends, 1), 0);
    EXPECT_FLOAT_EQ(ends[0].x, 2.0f);
    EXPECT_NEAR(ends[1].x, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(ends[1].y, 2.0f);

    /* a trace point is stored, not joined to what went before */
    fresh_design();
    dl_begin(10, 0, 0, 6, 0, 0);
    dl_add_point(&s, 0);
    dl_add_point(&after, 0);
    dl_add_trace_point(&s);
    dl_end();
    // Only s to after is drawn; the trace point occupies a place but adds no segment.
    EXPECT_EQ(entity_segments(0).size(), 1u);
}

TEST_F(Store, ArcRebuiltFromItsRecords)
{
    // The normal is a unit vector at right angles to the start direction. Its components 0.6 and
    // 0.8 have no exact float form, hence the tolerances, while 1.0 and 2.5 are exact and compared
    // as equal.
    arc_rec a{{1, 2, 3}, {0, 0.6, 0.8}, {1, 0, 0}, 4.0, 2.5};
    ASSERT_EQ(ent_new_arc(&a), 0);
    arc_rec b;
    arc_from_dl_recs(&b, dl_rec(0), dl_rec(1));
    EXPECT_FLOAT_EQ(b.c.y, 2.0f);
    EXPECT_NEAR(b.n.y, 0.6, 1e-6);
    EXPECT_NEAR(b.n.z, 0.8, 1e-6);
    EXPECT_EQ(b.s.x, 1.0);
    EXPECT_FLOAT_EQ(b.sweep, 4.0f);
    EXPECT_EQ(b.r, 2.5);
    vec3f ends[2];
    ASSERT_EQ(dl_arc_ends(ends, 0), 0);
    vec3 e;
    arc_end_point(&e, &a, 1);
    EXPECT_NEAR(ends[1].x, e.x, 1e-5);
    EXPECT_NEAR(ends[1].y, e.y, 1e-5);
    EXPECT_NEAR(ends[1].z, e.z, 1e-5);
    EXPECT_EQ(dl_arc_ends(ends, 1), -1);    /* not a head */
}

TEST_F(Store, StylesChainUnlessTheirNumberIsTaken)
{
    // Appends a 332-byte style record with its number at byte 258 of the body. The link starts as
    // 99 so that the expected 0 in the last chained style shows that the build rewrites it.
    auto style = [](uint16_t number) {
        std::vector<uint8_t> b = raw_header(ENT_DIM_STYLE, 0, 0, 0, 99);
        b.resize(332, 0);
        b[8 + 258] = (uint8_t)number;
        b[8 + 259] = (uint8_t)(number >> 8);
        return put_raw(b);
    };
    uint32_t a = style(1), b = style(2), c = style(1);
    // A build with mode 0 goes on from a through the records behind it. The third style repeats
    // number 1, already registered when a was chained, so it is marked deleted.
    EXPECT_EQ(dl_build(a, 0, 0), 0);
    ent_header h;
    ent_header_get(&h, a);
    EXPECT_EQ(h.link, b);           /* chained in store order */
    ent_header_get(&h, b);
    EXPECT_EQ(h.link, 0u);
    EXPECT_EQ(h.flags, 0);
    ent_header_get(&h, c);
    EXPECT_EQ(h.flags, ENT_DELETED);
    EXPECT_EQ(dl_count(), 0u);
}

TEST_F(Store, CurveObjectsOfStoredEntities)
{
    int32_t s = make_spline(3);
    uint32_t off = dl_rec((uint32_t)s)->off;
    curve_obj obj{};
    ASSERT_EQ(curve_load_at(&obj, off), 0);
    /* the same records again, behind the first ones */
    EXPECT_EQ(dl_build_curve(&obj, 1, dl_count()), 3);
    EXPECT_EQ(dl_count(), 6u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(dl_rec(i)->type, dl_rec(i + 3)->type);
        EXPECT_EQ(dl_rec(i)->flags, dl_rec(i + 3)->flags);
        EXPECT_EQ(std::memcmp(dl_rec(i)->a, dl_rec(i + 3)->a, 24), 0);
    }
    // Type, flags and sample data match, but off cannot: the head holds the store offset and its
    // continuations hold the head's new index, 3.
    EXPECT_EQ(dl_rec(3)->off, off);
    EXPECT_EQ(dl_rec(4)->off, 3u);
    curve_close(&obj);
    curve_obj none{};
    none.kind = 100;
    EXPECT_EQ(dl_build_curve(&none, 1, 0), -1);
}
