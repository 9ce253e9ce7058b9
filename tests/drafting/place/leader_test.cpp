// Where a leader's text attaches to its leader, and a stored leader given a
// new text.
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "env.h"

namespace {

/* A leader record (body, text, point list) with text "AB" or none. */
std::vector<uint8_t> leader(const std::vector<vec3> &pts, const char *text, vec3 p1 = {0, 0, 0})
{
    std::vector<uint8_t> r = body_at(DIM_LEADER, p1, 0);
    // The text area takes 4 bytes whatever the text, so the point list starts at the same offset
    // for "AB" and for "". A text of more than 4 characters would run into the list's header.
    uint16_t tl = 4, n = (uint16_t)pts.size();
    put<uint16_t>(r, DIM_TEXT_LENGTH, tl);
    // The length from body_at covers no point list, so it is written again: two points give
    // DIM_BODY + 4 + 4 + 48.
    put<uint16_t>(r, DIM_LENGTH, (uint16_t)(DIM_BODY + tl + 4 + 24 * n));
    r.resize(DIM_BODY + tl + 4 + 24 * n, 0);
    std::memcpy(&r[DIM_BODY], text, std::strlen(text));
    put<int16_t>(r, DIM_BODY + tl + 2, (int16_t)n);
    for (uint16_t i = 0; i < n; i++)
        put(r, DIM_BODY + tl + 4 + 24 * i, pts[i]);
    return r;
}

}  // namespace

// The pair does not simply follow the list order: for three distinct points it is the last point,
// then point 1. Where the last point coincides with point 1, an earlier or intermediate point
// takes the first place, so the pair still has a direction.
TEST_F(Place, LeaderLastSegment)
{
    struct {
        std::vector<vec3> pts;
        vec3 p, s;
    } cases[] = {
        {{{0, 0, 0}, {10, 0, 0}}, {0, 0, 0}, {10, 0, 0}},
        {{{0, 0, 0}, {10, 0, 0}, {4, 4, 0}}, {4, 4, 0}, {10, 0, 0}},
        {{{0, 0, 0}, {10, 0, 0}, {10, 0, 0}}, {0, 0, 0}, {10, 0, 0}},             /* 3: back to point 0 */
        {{{0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {10, 0, 0}}, {5, 5, 0}, {10, 0, 0}},  /* 4: count - 2 */
    };
    // The same shapes are tried at three sizes with tolerances that scale along, so a fixed length
    // threshold in the code under test would show up at one end.
    for (double S : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            std::vector<vec3> pts = c.pts;
            for (vec3 &p : pts)
                p = {p.x * S, p.y * S, p.z * S};
            std::vector<uint8_t> r = leader(pts, "AB");
            vec3 ps[2];
            ASSERT_EQ(dim_leader_last_pair(r.data(), ps), 0);
            EXPECT_TRUE(near(ps[0], {c.p.x * S, c.p.y * S, 0}, 1e-12 * S));
            EXPECT_TRUE(near(ps[1], {c.s.x * S, c.s.y * S, 0}, 1e-12 * S));
        }
    std::vector<uint8_t> one = leader({{0, 0, 0}}, "AB");
    vec3 ps[2];
    // A single point has no segment, and the caller learns this from the return value.
    EXPECT_EQ(dim_leader_last_pair(one.data(), ps), -1);
}

// The text centre moves from the leader's tip by half the text width plus the gap, 1.25 t for
// "AB". Along (0,0) to (3,4) the unit direction is (0.6, 0.8), which gives (3 + 0.75, 4 + 1) =
// (3.75, 5).
TEST_F(Place, LeaderAttachment)
{
    /* text "AB" 2 t wide: half = t + t/4; horizontal adds the outside line 2 t */
    struct {
        const char *what;
        std::vector<vec3> pts;
        const char *text;
        uint32_t sflags;
        int mode, side;
        // p1 is the stored text position. It matters in the row "toward the text": p1 lies
        // straight above the tip, so the 3.25 goes into y and x stays 10. In "close to the tip"
        // the segment is only 0.5 long and the first point comes back, not 5.5 + 1.25.
        vec3 p1, want;
    } cases[] = {
        {"beyond the end", {{0, 0, 0}, {10, 0, 0}}, "AB", 0, 1, 0, {}, {11.25, 0, 0}},
        {"pulled back", {{0, 0, 0}, {10, 0, 0}}, "AB", 0, 0, 0, {}, {8.75, 0, 0}},
        {"side keeps it", {{0, 0, 0}, {10, 0, 0}}, "AB", 0, 0, 1, {}, {11.25, 0, 0}},
        {"empty text", {{0, 0, 0}, {10, 0, 0}}, "", 0, 1, 0, {}, {10, 0, 0}},
        {"right to left", {{10, 0, 0}, {0, 0, 0}}, "AB", 0, 1, 0, {}, {-1.25, 0, 0}},
        {"slanted", {{0, 0, 0}, {3, 4, 0}}, "AB", 0, 1, 0, {}, {3.75, 5, 0}},
        {"first point on it", {{5, 5, 0}, {5, 5, 0}}, "AB", 0, 1, 0, {}, {5, 5, 0}},
        {"close to the tip", {{5, 5, 0}, {5.5, 5, 0}}, "AB", 0, 1, 0, {}, {5, 5, 0}},
        {"horizontal, tip left", {{0, 0, 0}, {10, 3, 0}}, "AB", DSF_TEXT_HORIZ, 0, 1, {}, {13.25, 3, 0}},
        {"horizontal, other side", {{0, 0, 0}, {10, 3, 0}}, "AB", DSF_TEXT_HORIZ, 0, 0, {}, {6.75, 3, 0}},
        {"horizontal, toward the text", {{0, 0, 0}, {10, 0, 0}}, "AB", DSF_TEXT_HORIZ, 1, 0, {10, 8, 0},
         {10, 3.25, 0}},
    };
    for (double S : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " " << c.what);
            // The fixture's own reset runs once a test, but every case appends a style numbered 1,
            // so the store is reset here to keep the previous case's style out.
            Place::SetUp();
            std::vector<uint8_t> s = plain_style(S);
            // This replaces the whole flag word, so the DSF_ARROWS set by plain_style goes too.
            put<uint32_t>(s, DS_FLAGS, c.sflags);
            ASSERT_EQ(dim_style_append(s.data()), 0);
            std::vector<vec3> pts = c.pts;
            for (vec3 &p : pts)
                p = {p.x * S, p.y * S, p.z * S};
            std::vector<uint8_t> r = leader(pts, c.text, {c.p1.x * S, c.p1.y * S, 0});
            vec3 out;
            ASSERT_EQ(dim_leader_attach(r.data(), 1, c.mode, c.side, &out), 0);
            EXPECT_TRUE(near(out, {c.want.x * S, c.want.y * S, 0}, 1e-9 * S)) << out.x / S << " " << out.y / S;
        }
}

TEST_F(Place, LeaderAttachmentRefusesWhatIsNoLeader)
{
    ASSERT_EQ(dim_style_append(plain_style(1).data()), 0);
    std::vector<uint8_t> r = leader({{0, 0, 0}, {1, 0, 0}}, "AB");
    vec3 out;
    // With two points the valid indices are 0 and 1. Of the negative ones -1 stands for the last
    // point, and -2 is refused.
    EXPECT_EQ(dim_leader_attach(r.data(), 2, 1, 0, &out), -1);
    EXPECT_EQ(dim_leader_attach(r.data(), -2, 1, 0, &out), -1);
    EXPECT_EQ(dim_leader_attach_dir(r.data(), -1, 0, &out), 0);   /* the last point */
    put<int16_t>(r, DIM_BODY + 4 + 2, 40);                         /* a count past the record */
    EXPECT_EQ(dim_leader_attach(r.data(), 1, 1, 0, &out), -1);
    // This body has no point list behind it, so it has to be refused before one is read.
    std::vector<uint8_t> b = body_at(DIM_HORIZONTAL, {0, 0, 0}, 1);
    EXPECT_EQ(dim_leader_attach(b.data(), 1, 1, 0, &out), -1);
}

TEST_F(Place, LeaderRebuiltWithANewText)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        Place::SetUp();
        ASSERT_EQ(dim_style_append(plain_style(S).data()), 0);
        // The stored text position (1, 2) is off the leader on purpose: the rebuilt one must come
        // from the points, not from here.
        std::vector<uint8_t> body = body_at(DIM_LEADER, {S, 2 * S, 0}, 0);
        std::vector<uint8_t> list(4 + 3 * 24, 0);
        put<int16_t>(list, 2, 3);
        put(list, 4, vec3{0, 0, 0});
        put(list, 28, vec3{3 * S, 4 * S, 0});
        // The last two points coincide, so the direction has to come from point 0, as in
        // LeaderLastSegment.
        put(list, 52, vec3{3 * S, 4 * S, 0});
        const char text[4] = {'A', 'B', 0, 0};
        int32_t h = ent_new_drafting(body.data(), text, nullptr, nullptr, list.data(), nullptr);
        ASSERT_GE(h, 0);
        uint32_t off = dl_rec((uint32_t)h)->off;
        uint8_t out[DIM_BODY];
        /* "ABCD": half = 2 t + t/4 along the last segment (0,0) to (3,4) */
        ASSERT_EQ(dim_leader_rebuild(off, 4, 0, "ABCD", 1, nullptr, body.data(), out), 0);
        vec3 p1 = get<vec3>(out, DIM_POINTS + 24);
        // At S = 1 this is (3 + 1.35, 4 + 1.8) = (4.35, 5.8).
        EXPECT_TRUE(near(p1, {3 * S + 0.6 * 2.25 * S, 4 * S + 0.8 * 2.25 * S, 0}, 1e-9 * S));
        // The bytes ahead of the text position must come out as they went in; those behind it are
        // not compared.
        EXPECT_EQ(std::memcmp(out, body.data(), DIM_POINTS + 24), 0);
        /* a text area that runs past the store's end */
        EXPECT_EQ(dim_leader_rebuild(off, 60000, 0, "ABCD", 1, nullptr, body.data(), out), -1);
    }
}

// Construction yields a reading direction besides the position. A leader drawn right to left still
// moves its text to the left, to -1.25, but the text keeps reading along +X.
TEST_F(Place, LeaderConstruction)
{
    /* text "AB" 2 t wide: d = t + t/4, horizontal text 2 t further */
    struct {
        const char *what;
        std::vector<vec3> pts;
        const char *text;
        uint32_t sflags;
        // With coincident points the text stays at p1 and the direction runs from the tip to it:
        // (8,9) - (5,5) = (3,4), so (0.6, 0.8). For horizontal text the side of the tip on which
        // p1 lies picks the sign, 10 + 3.25 or 10 - 3.25. In the last row p1 equals point 0 and is
        // kept.
        vec3 p1, want, dir;
    } cases[] = {
        {"empty text", {{0, 0, 0}, {10, 0, 0}, {12, 5, 0}}, "", 0, {3, 3, 0}, {12, 5, 0}, {1, 0, 0}},
        {"along", {{0, 0, 0}, {10, 0, 0}}, "AB", 0, {}, {11.25, 0, 0}, {1, 0, 0}},
        {"right to left", {{10, 0, 0}, {0, 0, 0}}, "AB", 0, {}, {-1.25, 0, 0}, {1, 0, 0}},
        {"slanted", {{0, 0, 0}, {3, 4, 0}}, "AB", 0, {}, {3.75, 5, 0}, {0.6, 0.8, 0}},
        {"coincident", {{5, 5, 0}, {5, 5, 0}}, "AB", 0, {8, 9, 0}, {8, 9, 0}, {0.6, 0.8, 0}},
        {"horizontal", {{0, 0, 0}, {10, 3, 0}}, "AB", DSF_TEXT_HORIZ, {12, 3, 0}, {13.25, 3, 0}, {1, 0, 0}},
        {"horizontal, left", {{0, 0, 0}, {10, 3, 0}}, "AB", DSF_TEXT_HORIZ, {-2, 3, 0}, {6.75, 3, 0}, {1, 0, 0}},
        {"horizontal, on the tip", {{0, 0, 0}, {10, 3, 0}}, "AB", DSF_TEXT_HORIZ, {}, {0, 0, 0}, {1, 0, 0}},
    };
    for (double S : {1e-3, 1.0, 1e3})
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " " << c.what);
            Place::SetUp();
            std::vector<uint8_t> s = plain_style(S);
            put<uint32_t>(s, DS_FLAGS, c.sflags);
            ASSERT_EQ(dim_style_append(s.data()), 0);
            std::vector<vec3> pts = c.pts;
            for (vec3 &p : pts)
                p = {p.x * S, p.y * S, p.z * S};
            std::vector<uint8_t> r = leader(pts, c.text, {c.p1.x * S, c.p1.y * S, 0});
            uint8_t out[DIM_BODY];
            dim_build_leader(nullptr, c.text, nullptr, r.data(), out);
            vec3 p1 = get<vec3>(out, DIM_POINTS + 24), dir = get<vec3>(out, DIM_DIR);
            EXPECT_TRUE(near(p1, {c.want.x * S, c.want.y * S, 0}, 1e-9 * S)) << p1.x / S << " " << p1.y / S;
            // The direction is a unit vector at every size, so its tolerance does not scale with
            // S.
            EXPECT_TRUE(near(dir, c.dir, 1e-12)) << dir.x << " " << dir.y;
            /* the value, the normal and the flags are the stored ones */
            EXPECT_EQ(std::memcmp(out + DIM_NORMAL, r.data() + DIM_NORMAL, DIM_POINTS - DIM_NORMAL), 0);
        }
}
