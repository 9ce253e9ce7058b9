/*
** layout.cpp -- record layouts byte for byte: the design header of an empty
** store, each entity type's record as its creator writes it, and the
** display records built for it.
*/
#include "fixture.h"

#include "kernel/arcline.h"

TEST_F(Store, EmptyDesignHeaderAndEnd)
{
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(dl_count(), 0u);
    std::vector<uint8_t> h = store_bytes(0, 94);
    EXPECT_EQ(le16(&h[0]), 0xE5E5);
    EXPECT_EQ(le16(&h[2]), 600);
    for (int i = 4; i < 44; i++)
        EXPECT_EQ(h[i], 0) << i;
    EXPECT_EQ(std::string((const char *)&h[44]), "6.1");
    /* the units word (1 inches, the session's) and the current view's,
       none yet */
    for (int i = 47; i < 56; i++)
        EXPECT_EQ(h[i], i == 52 ? 1 : 0) << i;
    EXPECT_EQ(std::string((const char *)&h[56]), "untitled");
    for (int i = 64; i < 94; i++)
        EXPECT_EQ(h[i], 0) << i;
    /* every walk over an empty design does nothing */
    EXPECT_EQ(ent_rec_size(94), 0u);
    EXPECT_EQ(dl_build(94, 0, 0), 0);
    EXPECT_EQ(dl_count(), 0u);
    EXPECT_TRUE(dbl_msgs.empty());
}

TEST_F(Store, PointAndLineRecordBytes)
{
    dbl_status_colour = 12;
    dbl_status_level = 5;
    vec3 p = {1.5, -2.0, 3.25};
    int32_t h = ent_new_point(&p);
    ASSERT_EQ(h, 0);
    std::vector<uint8_t> b = store_bytes(94, 32);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 5);
    EXPECT_EQ(b[3], 12);
    EXPECT_EQ(le32(&b[4]), 0u);
    EXPECT_EQ(le64f(&b[8]), 1.5);
    EXPECT_EQ(le64f(&b[16]), -2.0);
    EXPECT_EQ(le64f(&b[24]), 3.25);
    EXPECT_EQ(db_end(), 94u + 32);

    vec3 q0 = {0, 0, 0}, q1 = {10, 20, 30};
    ASSERT_EQ(ent_new_line(&q0, &q1), 1);
    b = store_bytes(126, 56);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(le64f(&b[8 + 24]), 10.0);
    EXPECT_EQ(le64f(&b[8 + 40]), 30.0);
    EXPECT_EQ(db_end(), 126u + 56);

    /* display records: {type, flags 128, level, colour, record offset, A, B} */
    const uint8_t *r = (const uint8_t *)dl_rec(0);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 128);
    EXPECT_EQ(r[2], 5);
    EXPECT_EQ(r[3], 12);
    EXPECT_EQ(le32(&r[4]), 94u);
    EXPECT_EQ(le32f(&r[8]), 1.5f);
    EXPECT_EQ(le32f(&r[12]), -2.0f);
    EXPECT_EQ(le32f(&r[16]), 3.25f);
    r = (const uint8_t *)dl_rec(1);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 128);
    EXPECT_EQ(le32(&r[4]), 126u);
    EXPECT_EQ(le32f(&r[20]), 10.0f);
    EXPECT_EQ(le32f(&r[28]), 30.0f);
}

TEST_F(Store, ArcRecordAndItsDisplayPair)
{
    arc_rec a{};
    a.c = {1, 2, 3};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = 1.5;
    a.r = 4.0;
    arc_menu_flag = -1;
    ASSERT_EQ(ent_new_arc(&a), 0);
    EXPECT_EQ(arc_menu_flag, 0);
    std::vector<uint8_t> b = store_bytes(94, 96);
    EXPECT_EQ(b[0], 7);
    const double want[11] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 1.5, 4.0};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(le64f(&b[8 + 8 * i]), want[i]) << i;

    ASSERT_EQ(dl_count(), 2u);
    const uint8_t *h = (const uint8_t *)dl_rec(0);
    EXPECT_EQ(h[0], 7);
    EXPECT_EQ(h[1], 128);
    EXPECT_EQ(le32(&h[4]), 94u);
    /* s, then v = n x s */
    const float hs[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(le32f(&h[8 + 4 * i]), hs[i]) << i;
    const uint8_t *s = (const uint8_t *)dl_rec(1);
    EXPECT_EQ(s[0], 32);
    EXPECT_EQ(s[1], 0);
    /* centre at 4, radius at 16, sweep at 20, zero at 24 and 28 */
    EXPECT_EQ(le32f(&s[4]), 1.0f);
    EXPECT_EQ(le32f(&s[8]), 2.0f);
    EXPECT_EQ(le32f(&s[12]), 3.0f);
    EXPECT_EQ(le32f(&s[16]), 4.0f);
    EXPECT_EQ(le32f(&s[20]), 1.5f);
    EXPECT_EQ(le32(&s[24]), 0u);
    EXPECT_EQ(le32(&s[28]), 0u);
    /* both records drawn through the entity and left unselected */
    EXPECT_EQ(dbl_drawn_entities, std::vector<int32_t>{0});
    EXPECT_FALSE(sel_set.bits[0] & 3u);
    EXPECT_TRUE((dl_visible.bits[0] & 3u) == 3u);
}

TEST_F(Store, PolylineRecordAndContinuation)
{
    const vec3 pts[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    ASSERT_EQ(ent_new_polyline(pts, 9), 0);
    std::vector<uint8_t> b = store_bytes(94, 10 + 72);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[3], 9);
    EXPECT_EQ(le16(&b[8]), 3);
    EXPECT_EQ(le64f(&b[10 + 48 + 8]), 1.0);
    EXPECT_EQ(db_end(), 94u + 82);

    /* a head record (A, B) and a type-32 continuation holding the third
       point as A, pointing at its head */
    ASSERT_EQ(dl_count(), 2u);
    const disp_rec *h = dl_rec(0), *c = dl_rec(1);
    EXPECT_EQ(h->type, 3);
    EXPECT_EQ(h->flags, 128 | 1 | 2);
    EXPECT_EQ(h->off, 94u);
    EXPECT_EQ(h->a[0], 0.0f);
    EXPECT_EQ(h->b[0], 1.0f);
    EXPECT_EQ(c->type, 32);
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(c->off, 0u);
    EXPECT_EQ(c->a[0], 1.0f);
    EXPECT_EQ(c->a[1], 1.0f);
}

TEST_F(Store, PointVectorRecord)
{
    const vec3 pv[2] = {{1, 2, 3}, {0, 0, 1}};
    ASSERT_EQ(ent_new_point_vector(pv), 0);
    std::vector<uint8_t> b = store_bytes(94, 56);
    EXPECT_EQ(b[0], 15);
    EXPECT_EQ(le64f(&b[8 + 40]), 1.0);
    const disp_rec *r = dl_rec(0);
    EXPECT_EQ(r->type, 15);
    EXPECT_EQ(r->a[2], 3.0f);
    EXPECT_EQ(r->b[2], 1.0f);
}

TEST_F(Store, SplineRecordAndSamples)
{
    int32_t h = make_spline(4);
    ASSERT_EQ(h, 0);
    std::vector<uint8_t> b = store_bytes(94, 52 + 4 * 56);
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(le16(&b[8]), 4);
    /* node 2 at 52 + 112: point (2,0,0), tangent (1,2,0), scale 1 */
    EXPECT_EQ(le64f(&b[52 + 112]), 2.0);
    EXPECT_EQ(le64f(&b[52 + 112 + 32]), 2.0);
    EXPECT_EQ(le64f(&b[52 + 112 + 48]), 1.0);
    EXPECT_EQ(db_end(), 94u + 52 + 224);

    /* one sample per node: the point, the derivative in 24-bit floats at 20,
       the span factor at 29; the last sample ends its span */
    ASSERT_EQ(dl_count(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const disp_rec *r = dl_rec(i);
        const uint8_t *raw = (const uint8_t *)r;
        EXPECT_EQ(r->type, 8);
        EXPECT_EQ(r->flags, (i == 0 ? 128 : 0) | (i == 3 ? 64 : 0));
        EXPECT_EQ(r->off, i == 0 ? 94u : 0u);
        EXPECT_EQ(r->a[0], (float)i);
        vec3 d;
        f24_unpack3(raw + 20, &d);
        EXPECT_EQ(d.x, 1.0);
        EXPECT_EQ(d.y, (double)i);
        double f;
        f24_unpack(raw + 29, &f);
        EXPECT_EQ(f, 1.0);
    }
    int32_t found;
    EXPECT_EQ(ent_index_find(94, &found), 0);
    EXPECT_EQ(found, 0);
}

TEST(Layout, DisplayRecordAndIndexEntry)
{
    disp_rec r{};
    r.type = 2;
    r.flags = 0x81;
    r.level = 3;
    r.colour = 4;
    r.off = 0x01020304;
    r.a[0] = 1.0f;
    r.b[2] = -2.0f;
    const uint8_t *p = (const uint8_t *)&r;
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 0x81);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[3], 4);
    EXPECT_EQ(le32(p + 4), 0x01020304u);
    EXPECT_EQ(le32f(p + 8), 1.0f);
    EXPECT_EQ(le32f(p + 28), -2.0f);

    ent_index_entry e{};
    e.type = 8;
    e.flags = 128;
    e.handle = -1;
    e.key = 0x11223344;
    const uint8_t *q = (const uint8_t *)&e;
    EXPECT_EQ(q[0], 8);
    EXPECT_EQ(q[1], 128);
    EXPECT_EQ(le32(q + 2), 0xFFFFFFFFu);
    EXPECT_EQ(le32(q + 6), 0x11223344u);
}
