/*
** creators.cpp -- the creation protocol, each creator, and their refusals.
*/
#include "fixture.h"

// Drives the entity creators and checks the outcome in three places: the raw bytes in the store,
// the display list, and the counters kept by the test doubles. The first entity of an empty design
// goes to offset 94, so expected ends are written as 94 plus a record size, and a refused or
// abandoned entity must leave the end at 94. Creators that take points one by one follow a begin,
// add, end order, and only the end call commits. Loops that store something call fresh_design()
// for each case so that offsets and display indices start again.
TEST_F(Store, NewWithoutEndReusesTheOffset)
{
    // Kept as a baseline because both unfinished entities raise the record count, although they
    // occupy the same offset.
    uint32_t count = db_rec_count();
    db_clear_modified();
    uint32_t a = ent_new(ENT_POINT, 1, 2, 0, 0);
    uint32_t b = ent_new(ENT_LINE, 3, 4, 0, 77);
    EXPECT_EQ(a, 94u);
    EXPECT_EQ(b, 94u);
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(db_rec_count(), count + 2);
    EXPECT_TRUE(db_is_modified());
    std::vector<uint8_t> h = store_bytes(94, 8);
    // Stored header order is type, flags, level, colour, then the 32-bit link with its low byte
    // first. ent_new() takes colour before level, so the arguments 3, 4 come out as 4, 3.
    EXPECT_EQ(h, (std::vector<uint8_t>{2, 0, 4, 3, 77, 0, 0, 0}));
}

TEST_F(Store, CreatorRefusals)
{
    const vec3 o = {1, 2, 3};
    // A distance of 5e-9 is refused like a zero length, while LineJustLongEnoughIsCreated passes
    // with 2e-8, so the limit lies between them.
    const vec3 near = {1 + 5e-9, 2, 3};
    const vec3 one[1] = {{0, 0, 0}};
    // The four creators run while this table is initialised, in list order; the loop only looks at
    // their results afterwards.
    struct {
        int n;
        int32_t got;
        int msg;            /* prompt shown, 0 none */
    } cases[] = {
        {1, ent_new_line(&o, &o), 739},
        {2, ent_new_line(&o, &near), 739},
        {3, ent_new_polyline(one, 1), 0},
        {4, ent_new_polyline({}, 1), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        /* failure is -1, never a handle: 0 is the first display record */
        EXPECT_EQ(c.got, -1);
        if (c.msg) {
            EXPECT_GE(dbl_count('p', c.msg), 1);
        }
    }
    // Cases 1 and 2 show the prompt once each, which the lower bound in the loop cannot tell; the
    // short polylines add no further 739.
    EXPECT_EQ(dbl_count('p', 739), 2);
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(dl_count(), 0u);
}

TEST_F(Store, LineJustLongEnoughIsCreated)
{
    const vec3 a = {0, 0, 0}, b = {2e-8, 0, 0};
    EXPECT_EQ(ent_new_line(&a, &b), 0);
    // 56 bytes are the 8-byte header and two points of three doubles, 8 + 2 * 24.
    EXPECT_EQ(db_end(), 94u + 56);
}

TEST_F(Store, PointListsCommitFromTwoPoints)
{
    struct {
        int n;
        int points;
        int committed;
    } cases[] = {{1, 0, 0}, {2, 1, 0}, {3, 2, 1}, {4, 5, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        /* caller's point list */
        ent_ptlist_set_type(ENT_POINT_LIST);
        ASSERT_EQ(ent_ptlist_begin(4, 6), 0);
        for (int i = 0; i < c.points; i++) {
            vec3 p = {(double)i, 1, 0};
            ASSERT_EQ(ent_ptlist_add(&p, nullptr, 0), 0);
        }
        int32_t h = ent_ptlist_end();
        EXPECT_EQ(h >= 0, c.committed == 1);
        // Header 8, point count 2, then 24 per point: a two-point list ends at 94 + 58 = 152.
        EXPECT_EQ(db_end(), c.committed ? 94u + 10 + 24 * c.points : 94u);
        if (c.committed) {
            std::vector<uint8_t> b = store_bytes(94, 10);
            EXPECT_EQ(b[0], 3);
            EXPECT_EQ(b[2], 6);
            EXPECT_EQ(b[3], 4);
            EXPECT_EQ(le16(&b[8]), c.points);
        }

        /* digitized string */
        fresh_design();
        for (int i = 0; i < c.points; i++) {
            vec3 p = {(double)i, 2, 0};
            ASSERT_EQ(ent_plist_add(&p), 0);
        }
        // This end call reports 1 or 0 for committed or not, whereas ent_ptlist_end() gives a
        // handle, for which 0 is a success.
        EXPECT_EQ(ent_plist_end(), c.committed);
        EXPECT_EQ(db_end(), c.committed ? 94u + 10 + 24 * c.points : 94u);
        /* a list that is not committed leaves no display records behind */
        if (!c.committed) {
            EXPECT_EQ(dl_count(), 0u);
        } else {
            EXPECT_EQ(entity_segments(0).size(), (size_t)(c.points - 1));
        }
        // The mark is cleared once for each point after the first, so five points give 4.
        EXPECT_EQ(dbl_mark_clears, c.points > 1 ? c.points - 1 : 0);
    }
}

TEST_F(Store, DigitizedStringCancelled)
{
    for (int i = 0; i < 3; i++) {
        vec3 p = {(double)i, 0, 0};
        ent_plist_add(&p);
    }
    // Display records appear while points are still being added: two points fill the first record
    // and the third opens another, so there is something for the cancel to take back.
    EXPECT_EQ(dl_count(), 2u);
    ent_plist_cancel();
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(dl_count(), 0u);
    /* the next entity takes the offset and the first index */
    vec3 q = {5, 5, 5};
    EXPECT_EQ(ent_new_point(&q), 0);
    EXPECT_EQ(dl_rec(0)->off, 94u);
}

TEST_F(Store, PointListTypeChoice)
{
    EXPECT_EQ(ent_ptlist_set_type(ENT_LINE), -1);
    // The type is chosen before the list is opened and still holds after the restart below.
    EXPECT_EQ(ent_ptlist_set_type(ENT_SPLINE), 0);
    EXPECT_EQ(ent_ptlist_add(nullptr, nullptr, 0), -1);   /* no list open */
    ASSERT_EQ(ent_ptlist_begin(1, 1), 0);
    EXPECT_EQ(db_end(), 94u);                              /* nothing committed yet */
    vec3 p = {1, 0, 0}, t = {0, 1, 0};
    ent_ptlist_add(&p, &t, 2.5);
    ASSERT_EQ(ent_ptlist_restart(1, 1), 0);                /* one node: not committed */
    EXPECT_EQ(db_end(), 94u);
    ent_ptlist_add(&p, &t, 2.5);
    vec3 p2 = {2, 0, 0};
    ent_ptlist_add(&p2, &t, 0.5);
    EXPECT_EQ(ent_ptlist_end(), 0);
    // A spline record has 52 bytes ahead of its nodes and 56 per node: point at 0, tangent at 24,
    // scale at 48.
    std::vector<uint8_t> b = store_bytes(94, 52 + 112);
    EXPECT_EQ(b[0], 8);
    // Only the two nodes added after the restart count; the single node before it was dropped.
    EXPECT_EQ(le16(&b[8]), 2);
    EXPECT_EQ(le64f(&b[52 + 32]), 1.0);     /* tangent y of node 0 */
    EXPECT_EQ(le64f(&b[52 + 48]), 2.5);     /* its scale */
    EXPECT_EQ(le64f(&b[52 + 56 + 48]), 0.5);
    // Set back so that spline does not stay the chosen type for a later list.
    ent_ptlist_set_type(ENT_POINT_LIST);
}

// Builds the 260-byte layout block handed to ent_note_new(), with the text length at byte 158, low
// byte first.
static std::vector<uint8_t> note_block(uint16_t len)
{
    std::vector<uint8_t> b(260, 0xAB);
    b[158] = (uint8_t)len;
    b[159] = (uint8_t)(len >> 8);
    return b;
}

TEST_F(Store, NotesPadOddTexts)
{
    struct {
        int n;
        const char *text;
        // 268 is the 8-byte header plus the 260-byte block; three characters are padded to four,
        // giving 272.
        uint32_t want;
    } cases[] = {{1, "abc", 268 + 4}, {2, "abcd", 268 + 4}, {3, "", 268}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        uint16_t len = (uint16_t)std::strlen(c.text);
        std::vector<uint8_t> block = note_block(len);
        // Type 0 and flags 0x55 must not reach the store: 14 and 0 are written, while level,
        // colour and link are taken over.
        ent_header h{0, 0x55, 9, 10, 1234};
        ent_note_new(block.data(), c.text, len, &h);
        EXPECT_EQ(db_end(), 94 + c.want);
        std::vector<uint8_t> b = store_bytes(94, c.want);
        EXPECT_EQ(b[0], 14);
        EXPECT_EQ(b[1], 0);         /* flags 0 even when the header has some */
        EXPECT_EQ(b[2], 9);
        EXPECT_EQ(b[3], 10);
        EXPECT_EQ(le32(&b[4]), 1234u);
        EXPECT_EQ(std::string((const char *)&b[268], len), c.text);
        if (len & 1) {
            EXPECT_EQ(b[268 + len], 0);
        }
        EXPECT_EQ(ent_rec_size(94), c.want);
        EXPECT_EQ(dbl_note_builds, 1);
    }
    /* a layout length beyond the text given is refused */
    fresh_design();
    std::vector<uint8_t> block = note_block(10);
    EXPECT_EQ(ent_note_new(block.data(), "abc", 3, nullptr), -1);
    EXPECT_EQ(db_end(), 94u);
}

/* The 324-byte style-layout records of a drafting entity and its style. */
static std::vector<uint8_t> style_rec()
{
    // Two calls give equal records, so changing one field of the second yields exactly one
    // difference from the style.
    std::vector<uint8_t> s(324, 0);
    std::memcpy(&s[32], "ISO", 4);
    double v = 2.5;
    for (int at = 40; at <= 160; at += 8)
        std::memcpy(&s[at], &v, 8);
    // Zero here keeps the 1e-8 difference of case 1 exact; added to 2.5 it would be rounded and
    // could fall on either side of the limit.
    v = 0.0;
    std::memcpy(&s[64], &v, 8);
    s[254] = 3;
    s[244] = 7;
    std::memcpy(&s[184 + 24], "arrow", 6);
    return s;
}

TEST_F(Store, DraftingAttributeTags)
{
    std::vector<uint8_t> body(280, 0);
    body[88] = 24;          /* the caller's data length, raised to what is written */
    body[90] = 3;           /* odd text */
    const uint8_t pts[4 + 24] = {0, 0, 1, 0};
    struct {
        int n;
        int change;         /* 0 none, 1 an f64 by 1e-8, 2 by less, 3 the text,
                               4 a u16, 5 the block's text */
        std::vector<uint16_t> tags;
    } cases[] = {
        {1, 0, {}},
        {2, 1, {3}},
        {3, 2, {}},
        {4, 3, {0}},
        {5, 4, {13}},
        {6, 5, {25}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        std::vector<uint8_t> style = style_rec(), ent = style_rec();
        double v;
        switch (c.change) {
        // The limit is inclusive: a difference of 1e-8 gets a tag, 0.99e-8 does not.
        case 1: v = 1e-8; std::memcpy(&ent[64], &v, 8); break;
        case 2: v = 0.99e-8; std::memcpy(&ent[64], &v, 8); break;
        case 3: std::memcpy(&ent[32], "ANSI-LONG", 9); break;
        case 4: ent[254] = 4; break;
        case 5: ent[184 + 24] = 'A'; break;
        }
        ent_new_drafting(body.data(), "abc", style.data(), ent.data(), pts, nullptr);
        uint32_t size = db_end() - 94;
        std::vector<uint8_t> b = store_bytes(94, size);
        EXPECT_EQ(b[0], 17);
        EXPECT_EQ(le16(&b[8 + 90]), 4);     /* the text counts its pad byte */
        uint32_t d = le16(&b[8 + 88]);
        // Tags begin behind header, body, padded text and points: 8 + 280 + 4 + 28 = 320. With no
        // tags the data length is 312 and the record ends right here.
        uint32_t pos = 8 + 280 + 4 + 28;
        EXPECT_EQ(size, 8 + d + (d & 1));
        EXPECT_EQ(ent_rec_size(94), size);
        std::vector<uint16_t> tags;
        // A tag is a 16-bit number, a 16-bit payload length and the payload, so the walk depends
        // on each stored length being right.
        while (pos < 8 + d) {
            tags.push_back(le16(&b[pos]));
            pos += 4 + le16(&b[pos + 2]);
        }
        EXPECT_EQ(tags, c.tags);
        if (c.change == 3) {
            /* cut to seven characters and zero-padded */
            EXPECT_EQ(std::string((const char *)&b[8 + 280 + 4 + 28 + 4]), "ANSI-LO");
        }
    }
}
