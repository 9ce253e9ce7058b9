// Drafting records, their attribute tags and the style chain.
#include <cmath>
#include <random>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "env.h"
#include "framework/pick.h"

// The text with its terminator, filled up to four bytes; these four are what the stored length
// counts beyond the fixed 280.
static const char kText[4] = {'<', '>', 0, 0};

/* The stored record written last and its body bytes. */
static std::vector<uint8_t> last_record(uint32_t from)
{
    // The caller must take db_end() before making the record, and make just one. The bytes then
    // start with the 8-byte header, so the body is at index 8.
    return store_bytes(from, db_end() - from);
}

/* The length field counts 280 + 4; the store adds the 8-byte header. */
TEST_F(Dim, NewLinearRecordLength284)
{
    uint32_t at = db_end();
    // Without a pair of style blocks there is nothing to compare, so the record ends after its
    // text and has no tag area.
    ent_new_drafting(dim_body(DIM_HORIZONTAL).data(), kText, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> r = last_record(at);
    ASSERT_EQ(r.size(), 8u + 284u);
    EXPECT_EQ(r[0], ENT_DRAFTING);
    EXPECT_EQ(get<uint16_t>(&r[8 + DIM_LENGTH]), 284);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8 + 280, r.end()), std::vector<uint8_t>({'<', '>', 0, 0}));
    EXPECT_EQ(dim_rec_tags(&r[8]), nullptr);
    EXPECT_EQ(dim_rec_tags_len(&r[8]), 0u);
}

/* Tags derived from a pair of style blocks; the record's tag numbers. */
static std::vector<uint16_t> derived_tags(const std::vector<uint8_t> &ref, const std::vector<uint8_t> &eff,
                                          std::vector<uint8_t> *record = nullptr)
{
    uint32_t at = db_end();
    // The store compares the two blocks and writes a tag for a field in which they differ.
    ent_new_drafting(dim_body(DIM_ALIGNED).data(), kText, ref.data(), eff.data(), nullptr, nullptr);
    std::vector<uint8_t> r = last_record(at);
    std::vector<uint16_t> tags;
    const uint8_t *body = &r[8];
    const uint8_t *t = dim_rec_tags(body);
    // A tag is a 4-byte head, number then data length, followed by the data; the step is therefore
    // 4 plus the length at offset 2. A precision tag with 2 data bytes moves pos by 6.
    for (uint32_t pos = 0; t && pos < dim_rec_tags_len(body); pos += 4 + get<uint16_t>(t + pos + 2))
        tags.push_back(get<uint16_t>(t + pos));
    if (record)
        *record = r;
    return tags;
}

TEST_F(Dim, DerivedTagsEdgeCases)
{
    struct {
        const char *what;
        // Changing the font kind word alone yields no tag, so a style differing just there is
        // stored as if it were equal. A changed font height yields tag 25.
        uint32_t at;            /* style byte changed, or ~0 for none */
        std::vector<uint16_t> tags;
    } cases[] = {
        {"identical blocks", ~0u, {}},
        {"font kind word alone", DS_FONT_KIND, {}},
        {"precision", DS_PREC, {13}},
        {"font height", DS_FONT, {25}},
        {"flags", DS_FLAGS, {15}},
        {"outside line length: tag 12, written after 11", DS_OUT_LEN + 6, {12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> ref = style_block(1), eff = ref;
        // The exclusive-or with a nonzero value is sure to change the byte, whatever style_block
        // put there.
        if (c.at != ~0u)
            eff[c.at] ^= 0x41;
        std::vector<uint8_t> rec;
        EXPECT_EQ(derived_tags(ref, eff, &rec), c.tags);
        if (c.tags.empty()) {
            EXPECT_EQ(dim_rec_tags(&rec[8]), nullptr);
            EXPECT_EQ(rec.size(), 8u + 284u);
        }
    }
}

/* A tag area laid by hand after a "<>" body: tag, length, data bytes. */
struct raw_tag {
    // Both numbers are written as given; the length is not checked against the size of data.
    uint16_t tag, len;
    std::vector<uint8_t> data;
};
static std::vector<uint8_t> with_tags(std::vector<uint8_t> body, const std::vector<raw_tag> &tags,
                                      int length_change = 0)
{
    body.insert(body.end(), kText, kText + 4);
    for (const raw_tag &t : tags) {
        body.push_back((uint8_t)t.tag), body.push_back((uint8_t)(t.tag >> 8));
        body.push_back((uint8_t)t.len), body.push_back((uint8_t)(t.len >> 8));
        body.insert(body.end(), t.data.begin(), t.data.end());
    }
    // The stated length can be made shorter than what was laid down. One tag 13 gives 280 + 4 + 6
    // = 290; a change of -4 states 286, which leaves two bytes of the tag's head. The fixed body
    // is kept whole even if the length falls below it.
    int length = (int)body.size() + length_change;
    put<uint16_t>(body, DIM_LENGTH, (uint16_t)length);
    /* the record holds exactly its stated length: the sanitizer sees any read past it */
    body.resize((size_t)std::max(length, (int)DIM_BODY));
    return body;
}

// Lowest byte first, as the record stores its numbers: le(15, 2) gives 15, 0.
static std::vector<uint8_t> le(uint64_t v, int n)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < n; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
    return b;
}

static std::vector<uint8_t> applied(const std::vector<uint8_t> &rec)
{
    std::vector<uint8_t> s = style_block(1);
    const uint8_t *t = dim_rec_tags(rec.data());
    // The tags run to the end of the record, so their start is the stated length less the length
    // of the tag area: 290 - 6 = 284.
    uint32_t start = get<uint16_t>(&rec[DIM_LENGTH]) - dim_rec_tags_len(rec.data());
    dim_tags_apply(t, start, get<uint16_t>(&rec[DIM_LENGTH]), s.data());
    return s;
}

TEST_F(Dim, TagsAppliedAndRefused)
{
    std::vector<uint8_t> ref = style_block(1);
    double two = 2.0;
    // The bytes of the double are needed here; a plain cast would give the integer 2.
    uint64_t two_bits;
    std::memcpy(&two_bits, &two, 8);
    // A refused tag is recognised by the field keeping its bytes from ref. The row with a
    // zero-length f64 tag also shows that the walk ends there, since the good tag 13 behind it has
    // no effect. A tag 0 of 3 bytes replaces just the first three characters of the short name and
    // leaves the rest.
    struct {
        const char *what;
        std::vector<raw_tag> tags;
        int length_change;
        uint32_t at;            /* field checked */
        std::vector<uint8_t> want;
    } cases[] = {
        {"tag 13 of 20 gives 15", {{13, 2, le(20, 2)}}, 0, DS_PREC, le(15, 2)},
        {"tag 14 of 15 stays", {{14, 2, le(15, 2)}}, 0, DS_ANG_PREC, le(15, 2)},
        {"26 and 33 skipped by their length", {{26, 6, le(0, 6)}, {33, 2, le(9, 2)}, {13, 2, le(4, 2)}}, 0,
         DS_PREC, le(4, 2)},
        {"a numeric tag takes its first bytes", {{16, 4, le(0x00070003, 4)}}, 0, DS_TEXT_POS, le(3, 2)},
        {"tag 23 sets its kept field", {{23, 2, le(77, 2)}}, 0, 274, le(77, 2)},
        {"tag 0 of 3 bytes copies 3", {{0, 3, {'A', 'B', 'C'}}}, 0, DS_SHORT, {'A', 'B', 'C', 'R', 'T', 0}},
        {"f64 tag of length 0 stops the walk", {{1, 0, {}}, {13, 2, le(4, 2)}}, 0, DS_PREC,
         std::vector<uint8_t>(&ref[DS_PREC], &ref[DS_PREC] + 2)},
        {"f64 tag of length 4", {{2, 4, le(two_bits, 4)}}, 0, DS_ARROW_W,
         std::vector<uint8_t>(&ref[DS_ARROW_W], &ref[DS_ARROW_W] + 8)},
        {"a tag past the record", {{11, 8, le(two_bits, 8)}}, -4, DS_SCALE,
         std::vector<uint8_t>(&ref[DS_SCALE], &ref[DS_SCALE] + 8)},
        {"a tag head cut by the record", {{13, 2, le(4, 2)}}, -4, DS_PREC,
         std::vector<uint8_t>(&ref[DS_PREC], &ref[DS_PREC] + 2)},
        {"tag 11 is the scale, 12 the outside line", {{11, 8, le(two_bits, 8)}}, 0, DS_SCALE, le(two_bits, 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = applied(with_tags(dim_body(DIM_VERTICAL), c.tags, c.length_change));
        // The size of want sets how many bytes are compared, so one table serves 2-byte numbers,
        // names and doubles.
        EXPECT_EQ(std::vector<uint8_t>(&s[c.at], &s[c.at] + c.want.size()), c.want);
        /* the number, the name and the reserved tail are never touched */
        EXPECT_EQ(std::vector<uint8_t>(&s[DS_NUMBER], &s[DS_NUMBER] + 2),
                  std::vector<uint8_t>(&ref[DS_NUMBER], &ref[DS_NUMBER] + 2));
        EXPECT_EQ(std::vector<uint8_t>(s.begin() + 280, s.end()), std::vector<uint8_t>(ref.begin() + 280, ref.end()));
    }
}

TEST_F(Dim, MalformedRecordsHaveNoTags)
{
    // The sums must be formed in more than 16 bits: 280 + 0xFFFE is 65814, which would wrap to 278
    // and seem to lie inside a record of 300. Nine leader points need 280 + 4 + 4 + 216 = 504
    // bytes, also more than 300. A length of 286 ends before the 4-byte list head does, at 288.
    struct {
        const char *what;
        uint16_t kind, text_length;
        int16_t count;          /* point count of a leader */
        uint16_t length;
    } cases[] = {
        {"length below 280 + text", DIM_VERTICAL, 4, 0, 282},
        {"length of the body alone", DIM_VERTICAL, 0, 0, 280},
        {"huge text length", DIM_VERTICAL, 0xFFFE, 0, 300},
        {"odd text length past the record", DIM_ALIGNED, 0x7FFF, 0, 290},
        {"negative point count", DIM_LEADER, 4, -1, 400},
        {"point list past the record", DIM_LEADER, 4, 9, 300},
        {"no room for the list head", DIM_LEADER, 4, 0, 286},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rec = dim_body(c.kind);
        // The vector is exactly as long as the stated length, so a read past the record leaves the
        // allocation and the sanitizer can see it.
        rec.resize(c.length, 0x0D);     /* whatever bytes follow are tag-like */
        put(rec, DIM_KIND_AT, c.kind);
        put(rec, DIM_TEXT_LENGTH, c.text_length);
        put(rec, DIM_LENGTH, c.length);
        // The count is written only where the list head fits; in the row of 286 bytes it would
        // land at the very end of the vector.
        if (c.kind == DIM_LEADER && 280u + c.text_length + 4 <= c.length)
            put(rec, 280 + c.text_length + 2, c.count);
        const uint8_t *t = dim_rec_tags(rec.data());
        if (t) {
            /* whatever is found lies inside and applies without reading past */
            ASSERT_GE(t, rec.data() + 280);
            ASSERT_LE(t + dim_rec_tags_len(rec.data()), rec.data() + rec.size());
            std::vector<uint8_t> s = style_block(1);
            dim_tags_apply(t, c.length - dim_rec_tags_len(rec.data()), c.length, s.data());
        }
        // All the rows must give null. The block above only makes a wrong answer easier to place,
        // checking the bounds before the tags are applied.
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(Dim, LeaderPointListOf3Is76Bytes)
{
    std::vector<uint8_t> body = dim_body(DIM_LEADER);
    // The list starts with a 4-byte head, a zero word and the count, then 24 bytes a point: 4 + 3
    // * 24 = 76.
    std::vector<uint8_t> list = le(0, 2);
    for (uint8_t b : le(3, 2))
        list.push_back(b);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) {
            // Each coordinate has its own value, so a wrong index shows: point 2 is 20, 21, 22.
            double v = 10 * i + k;
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (uint8_t b : le(bits, 8))
                list.push_back(b);
        }
    std::vector<uint8_t> ref = style_block(1), eff = ref;
    // One changed field gives one tag of 4 + 2 bytes, which shows that the tags start behind the
    // point list.
    eff[DS_PREC] = 5;
    uint32_t at = db_end();
    ent_new_drafting(body.data(), kText, ref.data(), eff.data(), list.data(), nullptr);
    std::vector<uint8_t> r = last_record(at);
    const uint8_t *b = &r[8];
    ASSERT_EQ(dim_point_list(b), b + 284);
    EXPECT_EQ(dim_rec_tags(b), b + 284 + 76);
    EXPECT_EQ(dim_point_count(b), 3);
    vec3 p;
    ASSERT_EQ(dim_point_get(b, 2, &p), 0);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.z, 22);
    EXPECT_EQ(dim_rec_tags_len(b), 6u);
    EXPECT_EQ(dim_point_list(&last_record(at)[8]) != nullptr, true);
    EXPECT_EQ(dim_point_list(dim_body(DIM_ALIGNED).data()), nullptr);
}

// Tags taken from the difference between ref and eff, applied to ref again, must restore eff byte
// for byte.
TEST_F(Dim, TagsRoundTripRandomStyles)
{
    std::mt19937 rng(69);
    std::uniform_real_distribution<double> real(-100, 100);
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE(trial);
        std::vector<uint8_t> ref = style_block(1), eff = ref;
        for (uint32_t at = 40; at <= 160; at += 8)
            if (at != 56 && rng() % 3 == 0)
                put(eff, at, real(rng));
        // Values stay at 0 to 15 because applying a precision tag cuts larger ones down to 15, and
        // the round trip would then not restore them.
        for (uint32_t at : {252u, 254u, 256u, 260u, 262u, 264u, 266u, 268u, 270u, 272u, 278u})
            if (rng() % 3 == 0)
                put<uint16_t>(eff, at, (uint16_t)(rng() % 16));
        if (rng() % 3 == 0)
            put<uint32_t>(eff, DS_FLAGS, (uint32_t)rng());
        // Font height and kind are changed together: a change in the kind word alone yields no tag
        // and would be lost on the way.
        if (rng() % 4 == 0) {
            put<uint32_t>(eff, DS_FONT, (uint32_t)rng());
            put<uint32_t>(eff, DS_FONT_KIND, (uint32_t)(rng() % 3));
        }
        if (rng() % 4 == 0)
            std::memcpy(&eff[DS_SHORT], "ANSI\0\0\0", 8);
        std::vector<uint8_t> rec;
        derived_tags(ref, eff, &rec);
        const uint8_t *body = &rec[8];
        uint32_t end = get<uint16_t>(body + DIM_LENGTH);
        std::vector<uint8_t> s = ref;
        dim_tags_apply(dim_rec_tags(body), end - dim_rec_tags_len(body), end, s.data());
        ASSERT_EQ(s, eff);
    }
}

/* A style record as a design file holds it, chained as it is read. */
static uint32_t load_style(int number, const char *name)
{
    // The order matters: the style's bytes have to be in the store and the end moved past them
    // before the load call, which reads the number from there to link the record. The returned
    // offset is that of the header, so the style itself starts ENT_HDR later.
    uint32_t off = ent_new(ENT_DIM_STYLE, 1, 0, 0, 0);
    std::vector<uint8_t> s = style_block(number, name);
    ent_put(off + ENT_HDR, s.data(), DIM_STYLE_SIZE);
    db_set_end(off + sizeof(ent_dim_style_rec));
    dim_style_rec_load(off, 1);
    return off;
}

TEST_F(Dim, StyleChain)
{
    // An empty chain has its own answers: the maximum is one above the smallest int, dim_style_any
    // gives -1, and an offset of 0 means not found.
    EXPECT_EQ(dim_style_max(), -2147483647);
    EXPECT_EQ(dim_style_count(), 0);
    EXPECT_EQ(dim_style_any(), -1);
    EXPECT_EQ(dim_style_first_number(), 0);
    EXPECT_EQ(dim_style_find(1), 0u);

    // The third record repeats number 5. It is marked deleted and left out of the chain, so the
    // first holder of a number wins and the link of b leads straight to c.
    uint32_t a = load_style(5, "five"), b = load_style(2, "two"), dup = load_style(5, "again"),
             c = load_style(9, "nine");
    ent_header h;
    ent_header_get(&h, dup);
    EXPECT_EQ(h.flags & ENT_DELETED, ENT_DELETED);
    ent_header_get(&h, b);
    EXPECT_EQ(h.link, c);
    EXPECT_EQ(dim_style_first(), a);
    EXPECT_EQ(dim_style_last(), c);
    EXPECT_EQ(dim_style_count(), 3);
    EXPECT_EQ(dim_style_any(), 0);
    EXPECT_EQ(dim_style_max(), 9);
    // The first number follows chain order, not size: 5 was loaded before 2.
    EXPECT_EQ(dim_style_first_number(), 5);
    EXPECT_EQ(dim_style_find(5), a + ENT_HDR);
    EXPECT_EQ(dim_style_exists(2), 1);
    EXPECT_EQ(dim_style_exists(3), 0);

    std::vector<uint8_t> out(DIM_STYLE_SIZE, 0xAA);
    EXPECT_EQ(dim_style_get(5, out.data()), 3);
    EXPECT_STREQ((const char *)&out[DS_NAME], "five");
    std::vector<uint8_t> none(DIM_STYLE_SIZE, 0xAA);
    // For a missing number just the number field is written, as -1. Setting its two bytes back to
    // 0xAA lets a single comparison prove that the rest was left alone.
    dim_style_get(4, none.data());
    EXPECT_EQ(get<int16_t>(&none[DS_NUMBER]), -1);
    none[DS_NUMBER] = none[DS_NUMBER + 1] = 0xAA;
    EXPECT_EQ(none, std::vector<uint8_t>(DIM_STYLE_SIZE, 0xAA));

    EXPECT_EQ(dim_style_select(9), 0);
    // A failed selection keeps the current style, which is still 9 on the next line.
    EXPECT_EQ(dim_style_select(4), -1);
    EXPECT_EQ(dim_style_current(), 9);

    std::vector<uint8_t> more = style_block(12, "appended");
    uint32_t end = db_end();
    EXPECT_EQ(dim_style_append(more.data()), 0);
    EXPECT_EQ(dim_style_last(), end);
    EXPECT_EQ(db_end(), end + 332);
    ent_header_get(&h, c);
    EXPECT_EQ(h.link, end);
    EXPECT_EQ(dim_style_max(), 12);

    // The key 7 differs from the record's number 5, so the line shows that the number is printed
    // from the entry and the name from the record. Filling the entry then takes the key from the
    // record at b, 2.
    pick_entry e{a, 7, 0};
    char line[64];
    dim_style_pick_line(&e, line, sizeof line);
    EXPECT_EQ(std::string(line), "   7 five                        ");
    dim_style_pick_fill(b, 0, &e);
    EXPECT_EQ(e.offset, b);
    EXPECT_EQ(e.key, 2u);

    dim_style_chain_clear();
    EXPECT_EQ(dim_style_count(), 0);
}

TEST_F(Dim, StyleScaledBy2)
{
    std::vector<uint8_t> s = style_block(1), before = s;
    dim_style_scale(s.data(), 2.0);
    for (uint32_t at = 40; at <= 160; at += 8) {
        // Only these offsets hold values that grow with the drawing; 56, 88, 112, 120, 136 and 144
        // must keep theirs.
        bool scaled = at == 40 || at == 48 || at == 64 || at == 72 || at == 80 || at == 96 || at == 104 ||
                      at == 128 || at == 152 || at == 160;
        EXPECT_EQ(get<double>(&s[at]), get<double>(&before[at]) * (scaled ? 2 : 1)) << at;
    }
    EXPECT_EQ(get<uint32_t>(&s[DS_FONT]), 40u);
    for (uint32_t at : {0u, 32u, 168u, 188u, 244u, 252u, 258u, 280u})
        EXPECT_EQ(s[at], before[at]) << at;
    put<uint32_t>(s, DS_FONT, 7);
    dim_style_scale(s.data(), 0.5);
    EXPECT_EQ(get<uint32_t>(&s[DS_FONT]), 3u);     /* truncated toward zero */
    /* a scale from a design file that is no number, or too large */
    const struct {
        // Converting a double outside the range of uint32_t is undefined in C++, so the height has
        // to be limited first: no number or a negative result gives 0, too large a one gives the
        // maximum.
        double factor;
        uint32_t height;
    } odd[] = {{std::nan(""), 0u}, {-2.0, 0u}, {1e300, 0xFFFFFFFFu}, {INFINITY, 0xFFFFFFFFu}};
    for (const auto &o : odd) {
        put<uint32_t>(s, DS_FONT, 7);
        dim_style_scale(s.data(), o.factor);
        EXPECT_EQ(get<uint32_t>(&s[DS_FONT]), o.height) << o.factor;
    }
}

TEST_F(Dim, LeaderPointListsAreCapped)
{
    for (int n : {1000, 1001, 3000}) {
        std::vector<uint8_t> list(4 + 24 * (size_t)n, 0);
        put<int16_t>(list, 2, (int16_t)n);
        uint32_t end = db_end();
        ent_new_drafting(dim_body(DIM_LEADER).data(), kText, nullptr, nullptr, list.data(), nullptr);
        // A list of 1000 points is stored whole, 8 + 284 + 4 + 24000 = 24296 bytes. One point more
        // and no record is written at all, so the end stays where it was.
        if (n <= 1000)
            EXPECT_EQ(db_end(), end + 8 + 284 + 4 + 24 * n) << n;
        else
            EXPECT_EQ(db_end(), end) << n;
    }
}

TEST_F(Dim, StyleLookupFollowsTheChain)
{
    for (int n : {1, 2, 3})
        ASSERT_EQ(dim_style_append(style_block(n, n == 2 ? "TWO" : "ANY").data()), 0);
    std::vector<uint8_t> got(DIM_STYLE_SIZE), want(DIM_STYLE_SIZE);
    // Lookup must agree with the plain read, also for a missing number. That read then changes
    // just the number field, so the other bytes left in both buffers from the call before are
    // compared as well.
    auto same = [&](int n) {
        int r = dim_style_lookup(n, got.data());
        dim_style_get(n, want.data());
        EXPECT_EQ(got, want) << n;
        return r;
    };
    EXPECT_EQ(same(2), 0);
    EXPECT_STREQ((const char *)&got[DS_NAME], "TWO");
    /* a number changed in place, behind the index's back */
    int16_t seven = 7;
    // This writes straight into the store without telling the style functions. Lookup must then
    // find 7 and no longer answer for 2, so it cannot rely on a remembered position alone.
    ent_put(dim_style_find(2) + DS_NUMBER, &seven, 2);
    EXPECT_EQ(same(7), 0);
    EXPECT_EQ(same(2), -1);
    // Number 3 is deleted and appended again, and the lookup must give the new record rather than
    // the place of the old one.
    EXPECT_EQ(dim_style_delete(3), 0);
    EXPECT_EQ(same(3), -1);
    ASSERT_EQ(dim_style_append(style_block(3, "NEW").data()), 0);
    EXPECT_EQ(same(3), 0);
    EXPECT_STREQ((const char *)&got[DS_NAME], "NEW");
    dim_style_chain_clear();
    EXPECT_EQ(dim_style_lookup(1, got.data()), -1);
}
