/*
** access.cpp -- reading entities by handle and by offset, header copies,
** the store end and flags, and the arc record operations.
*/
#include "fixture.h"

#include <cmath>

#include "framework/file.h"
#include "kernel/arcline.h"

// Looks up entities that take one, two and three display records, so that handles of continuations
// are tried as well as those of heads.
TEST_F(Store, OffsetsByHandle)
{
    const vec3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    vec3 p = {1, 1, 1};
    int32_t pt = ent_new_point(&p);                 /* 0 */
    int32_t pl = ent_new_polyline(pts, 1);          /* 1, 2, 3 */
    arc_rec a{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, 1.0};
    int32_t ar = ent_new_arc(&a);                   /* 4, 5 */
    // The table below uses handles 2, 3, 5 and 6 as plain numbers, which only mean what they
    // should if these two hold.
    ASSERT_EQ(pl, 1);
    ASSERT_EQ(ar, 4);
    // Records follow the 94-byte file header without gaps: the point's 32 bytes put the polyline
    // at 126, and its 10 + 5 * 24 bytes put the arc at 256.
    uint32_t off_pl = 94 + 32, off_ar = off_pl + 10 + 120;
    struct {
        int n;
        int32_t handle;
        uint8_t type;
        uint32_t want;
        uint8_t want_type;
    } cases[] = {
        {1, pt, 0, 94, 1},
        {2, pt, 1, 94, 1},
        {3, pt, 2, 0, 0},               /* another type expected */
        {4, 2, 0, off_pl, 3},           /* a continuation goes to its head */
        {5, 3, 3, off_pl, 3},           /* the type-32 one as well */
        {6, 5, 0, off_ar, 7},           /* an arc's second record */
        {7, 6, 0, 0, 0},                /* past the count */
        {8, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // No case expects type 99, so a lookup that leaves t unset is caught.
        uint8_t t = 99;
        EXPECT_EQ(ent_offset(c.handle, c.type, &t), c.want);
        // Offset 0 lies inside the file header, so it can serve as the not-found result.
        if (c.want) {
            EXPECT_EQ(t, c.want_type);
            EXPECT_EQ(ent_data_offset(c.handle, c.type, nullptr), c.want + 8);
            // The pointer leads to the data behind the 8-byte record header, while ent_data_at is
            // given the offset of the record itself.
            EXPECT_EQ(ent_ptr(c.handle, c.type, nullptr), ent_data_at(c.want));
            EXPECT_EQ(ent_type(c.handle), c.want_type);
        } else {
            EXPECT_EQ(ent_ptr(c.handle, c.type, nullptr), nullptr);
        }
    }
    // Handle 6 is one past the last record; handle 5 is the arc's second record and resolves to
    // its head, 4.
    EXPECT_EQ(ent_head_rec(6), nullptr);
    EXPECT_EQ(ent_head_rec(5), dl_rec(4));

    /* a record whose type byte no longer matches its display type */
    ent_header h;
    ent_header_get(&h, 94);
    h.type = 15;
    ent_header_put(94, &h);
    // Type 0 accepts any type, yet the lookup still fails because the stored type and the display
    // type disagree.
    EXPECT_EQ(ent_offset(pt, 0, nullptr), 0u);
}

TEST_F(Store, TypesAtOffsets)
{
    int32_t s = make_spline(3);
    // A type 5 record built by hand: two counts of 2 give 88 + 4 * 112 bytes. The 0x5A at data
    // offset 4 is a marker to look for in the header copy.
    std::vector<uint8_t> g = raw_header(5, 0, 0, 0, 0);
    raw_u16(g, 2);
    raw_u16(g, 2);
    g.resize(88 + 4 * 112, 0);
    g[8 + 4] = 0x5A;
    uint32_t go = put_raw(g);
    uint32_t so = dl_rec((uint32_t)s)->off;
    EXPECT_EQ(ent_type_at(so), 8);
    // The end of the store is where the next record would go, so there is no type to report.
    EXPECT_EQ(ent_type_checked(db_end()), 0);
    EXPECT_EQ(ent_type_checked(go), 5);
    EXPECT_TRUE(ent_is_spline_at(so));
    EXPECT_FALSE(ent_is_surface_at(so));
    EXPECT_TRUE(ent_is_surface_at(go));
    EXPECT_TRUE(ent_is_spline_type(12));
    EXPECT_TRUE(ent_is_surface_type(13));
    EXPECT_FALSE(ent_is_surface_type(12));
    /* the trailer flag is clear: no curve link */
    EXPECT_EQ(ent_curve_link(so), 0u);
    EXPECT_EQ(ent_curve_link(go), 0u);

    /* header copies carry the offset of the first node */
    uint8_t hdr[80];
    // The copy begins at the record's data, so the count is at 0. The field at 36 must hold a file
    // offset: the nodes start 52 bytes into the record.
    ASSERT_EQ(spl_get_header((spl_header *)hdr, so), 1);
    EXPECT_EQ(le16(hdr), 3);
    EXPECT_EQ(le32(hdr + 36), so + 52);
    uint8_t hdr2[80];
    ASSERT_EQ(ent_spline_header((spl_header *)hdr2, s), 1);
    // Reading by handle and by offset must agree over the 44 data bytes that precede the nodes, 52
    // less the 8-byte header.
    EXPECT_EQ(std::memcmp(hdr, hdr2, 44), 0);
    // Each header reader returns 0 for a record of the other kind.
    EXPECT_EQ(spl_get_header((spl_header *)hdr, go), 0);
    ASSERT_EQ(grid_surf_header((grid_hdr *)hdr, go), 1);
    EXPECT_EQ(hdr[4], 0x5A);
    EXPECT_EQ(le32(hdr + 72), go + 88);
    EXPECT_EQ(grid_surf_header((grid_hdr *)hdr, so), 0);
}

TEST_F(Store, EndAndFlags)
{
    // An empty store ends at 94, right behind the file header, so growing by 10 gives 104.
    EXPECT_EQ(db_grow(10), 104u);
    db_set_end(120);
    EXPECT_EQ(db_end(), 120u);
    /* moving the end back is refused by set and allowed by reset */
    db_set_end(100);
    EXPECT_EQ(db_end(), 120u);
    // Even a reset may not go below the file header: 80 is refused and leaves the end at 120,
    // while 94 is accepted further down.
    db_reset_end(80);
    EXPECT_EQ(db_end(), 120u);
    ASSERT_EQ(dbl_msgs.size(), 2u);
    EXPECT_EQ(dbl_msgs[0].text, "assertion failed\ndb_v(43)");
    EXPECT_EQ(dbl_msgs[1].text, "assertion failed\ndb_v(50)");
    EXPECT_EQ(dbl_msgs[0].ms, 1);   /* the kind that returns to the main menu */
    db_reset_end(94);
    EXPECT_EQ(db_end(), 94u);
    db_set_modified();
    EXPECT_TRUE(db_is_modified());
    db_clear_modified();
    EXPECT_FALSE(db_is_modified());
    // Set again so that the last check shows db_clear itself resetting the flag.
    db_set_modified();
    db_clear();
    EXPECT_FALSE(db_is_modified());
}

TEST_F(Store, ClearingForgetsDisplayRecords)
{
    vec3 p = {1, 1, 1};
    ent_new_point(&p);
    // Nonzero values, so that the zeros expected after db_clear prove it wrote them.
    level_flags[3] = 7;
    dbl_status_level = 9;
    db_clear();
    EXPECT_EQ(dl_count(), 0u);
    EXPECT_EQ(level_flags[3], 0);
    EXPECT_EQ(dbl_status_level, 0);
    EXPECT_EQ(db_end(), 94u + 32);  /* the caller moves the end */
}

TEST(Open, TitleAndStores)
{
    /* the fixture's open set the new design's title */
    char title[64];
    ASSERT_EQ(title_get(title, sizeof title), 0);
    EXPECT_STREQ(title, "#813");
    // One MiB at 32 bytes a record gives 32768 display records; both bit sets below need a bit for
    // each.
    EXPECT_EQ(dl_capacity(), 1024u * 1024 / 32);
    EXPECT_EQ(db_capacity(), 4096u * 1024);
    EXPECT_EQ(dl_visible.bits_alloc, dl_capacity());
    EXPECT_EQ(sel_set.bits_alloc, dl_capacity());
}

TEST(ArcRecords, PointsTangentsAndReversal)
{
    // Centre (1, 0, 0), axis +z, start direction +y, half a turn, radius 2. Angle 0 therefore lies
    // at (1, 2, 0), and the arc runs from there towards -x. The tangents are not unit vectors:
    // each has length 4 pi here.
    const arc_rec a{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, M_PI, 2.0};
    struct {
        int n;
        double angle;
        vec3 point, tangent;
    } cases[] = {
        {1, 0, {1, 2, 0}, {-4 * M_PI, 0, 0}},
        {2, M_PI / 2, {-1, 0, 0}, {0, -4 * M_PI, 0}},
        {3, M_PI, {1, -2, 0}, {4 * M_PI, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 p, t;
        arc_point_at_angle(&p, &t, &a, c.angle);
        EXPECT_NEAR(p.x, c.point.x, 1e-12);
        EXPECT_NEAR(p.y, c.point.y, 1e-12);
        EXPECT_NEAR(t.x, c.tangent.x, 1e-12);
        EXPECT_NEAR(t.y, c.tangent.y, 1e-12);
    }
    vec3 e, s;
    arc_end_point(&s, &a, 0);
    arc_end_point(&e, &a, 1);
    // The distance is applied along the arc's axis, here +z.
    arc_point_from_end(&e, &a, 1, 0.25);
    EXPECT_NEAR(e.z, 0.25, 1e-12);
    // A distance as small as 1e-9 counts as none and gives exactly 0, although e still held 0.25
    // from the call before.
    arc_point_from_end(&e, &a, 1, 1e-9);
    EXPECT_EQ(e.z, 0.0);

    /* reversed, the same points are run the other way */
    arc_rec r = a;
    arc_reverse(&r);
    // A fraction f of the arc matches 1 - f of the reversed one: 0.3 pi here is 0.7 pi there.
    for (double f : {0.0, 0.3, 0.7, 1.0}) {
        vec3 p, q;
        arc_point_at_angle(&p, nullptr, &a, f * a.sweep);
        arc_point_at_angle(&q, nullptr, &r, (1 - f) * r.sweep);
        EXPECT_NEAR(p.x, q.x, 1e-12);
        EXPECT_NEAR(p.y, q.y, 1e-12);
    }
    // Reversal turns the axis round and keeps the radius.
    EXPECT_EQ(r.n.z, -1.0);
    EXPECT_EQ(r.r, 2.0);
}

TEST(ArcRecords, PointBetweenSegmentEnds)
{
    const vec3 seg[2] = {{0, 0, 0}, {10, 0, 0}};
    // The result is 1 between the ends, 0 beyond them and -1 at an end. Case 1 lies a full unit
    // off the line and still counts as between, so distance from the line does not matter there.
    struct {
        int n;
        vec3 p;
        int want;
    } cases[] = {
        {1, {5, 1, 0}, 1},
        {2, {-1, 0, 0}, 0},
        {3, {11, 0, 0}, 0},
        {4, {1e-8, 0, 0}, -1},      /* within twice the zero tolerance of an end */
        {5, {10, 1.5e-8, 0}, -1},
        {6, {3e-8, 0, 0}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(line_pt_between(&c.p, seg), c.want);
    }
}
