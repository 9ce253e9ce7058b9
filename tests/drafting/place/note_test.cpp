// The display record of a note and the step over its record.
#include <cmath>

#include "construct/cons.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "drafting/note.h"
#include "drafting/vio_text.h"
#include "env.h"

namespace {

// Fills the 260 byte note block by offset and leaves the other bytes zero. The font_spec copied to
// 160 has to fit in the 100 bytes left, and snprintf cuts a face name too long for its field. The
// direction at 48 turns with angle, in radians, while the vectors at 72 and 96 stay fixed.
std::vector<uint8_t> note_block(const char *face, uint32_t kind, double angle, uint16_t text_len)
{
    std::vector<uint8_t> n(260, 0);
    put(n, 24, vec3{0, 0, 1});
    put(n, 48, vec3{std::cos(angle), std::sin(angle), 0});
    put(n, 72, vec3{1, 0, 0});
    put(n, 96, vec3{0, 1, 0});
    put(n, 128, 2.5);
    put<uint16_t>(n, 158, text_len);
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "%s", face);
    s.kind = kind;
    std::memcpy(&n[160], &s, sizeof s);
    return n;
}

}  // namespace

TEST_F(Place, NoteDisplayRecordAndItsLength)
{
    struct {
        const char *text;
        // Counts the closing NUL, so "Hi" is 3; the empty text is given 0 instead of 1.
        uint16_t len;
        const char *face;
        uint32_t kind;
    } cases[] = {
        {"Hi", 3, "DejaVu Sans", FONT_TRUETYPE},        /* odd: a pad byte follows */
        {"Hi!", 4, "DejaVu Sans", FONT_TRUETYPE},
        {"two\nlines", 10, "missing.shx", FONT_SHAPE},  /* the default font is prepared */
        {"", 0, "No Such Face", FONT_TRUETYPE},
    };
    const double angle = M_PI / 6;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Place::SetUp();
        std::vector<uint8_t> n = note_block(c.face, c.kind, angle, c.len);
        // Read before the note is added, since the new record moves db_end() on.
        uint32_t off = db_end();
        int32_t h = ent_note_new(n.data(), c.text, c.len, nullptr);
        ASSERT_GE(h, 0);
        // 8 bytes ahead of the block, then the text padded to an even length: "Hi" takes 8 + 260 +
        // 3 + 1 = 272 bytes, "Hi!" also 272 with no pad.
        uint32_t next = off + 8 + 260 + c.len + (c.len & 1u);
        EXPECT_EQ(db_end(), next);
        EXPECT_EQ(dl_build_note(off, 0, 0), next);
        const disp_rec *r = dl_rec((uint32_t)h);
        ASSERT_NE(r, nullptr);
        ent_header eh;
        ent_get(&eh, off, sizeof eh);
        EXPECT_EQ(r->type, ENT_NOTE);
        EXPECT_EQ(r->flags, DL_HEAD);
        EXPECT_EQ(r->off, off);
        EXPECT_EQ(r->level, eh.level);
        EXPECT_EQ(r->colour, eh.colour);
        const float want_a[3] = {(float)std::cos(angle), (float)std::sin(angle), 0};
        // The vector at 24 crossed with the one at 48: (0, 0, 1) x (cos, sin, 0) = (-sin, cos, 0),
        // not the fixed vector at 96.
        const float want_b[3] = {(float)-std::sin(angle), (float)std::cos(angle), 0};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r->a[i], want_a[i], 1e-6);
            EXPECT_NEAR(r->b[i], want_b[i], 1e-6);
        }
        /* a record after it is found where the step says */
        const vec3 a{0, 0, 0}, b{1, 1, 0};
        int32_t l = ent_new_line(&a, &b);
        ASSERT_GE(l, 0);
        EXPECT_EQ(dl_rec((uint32_t)l)->off, next);
        /* built again at a given index, the same record */
        uint32_t idx = (uint32_t)l + 1;
        // idx is one past the line's record, so the note's first record stays apart for the
        // comparison.
        EXPECT_EQ(dl_build_note(off, 1, idx), next);
        const disp_rec *again = dl_rec(idx);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::memcmp(again, r, sizeof *r), 0);
    }
}

TEST_F(Place, DimensionTextFromTheNoteForm)
{
    std::string long_text(600, 'x');
    // Index 491 is the 492nd character, so a cut one place early would end in x.
    long_text[491] = 'y';
    struct {
        std::string in;
        int kind;
        std::string want;
    } cases[] = {
        {long_text, DIM_HORIZONTAL, long_text.substr(0, 492)},   /* cut after the 492nd */
        {"", DIM_ALIGNED, "<>"},                                   /* the value comes back */
        {"", DIM_LEADER, ""},                                      /* a leader keeps no text */
        {"R<>\nTYP", DIM_RADIUS, "R<>\nTYP"},
    };
    for (const auto &c : cases) {
        std::string got = note_dim_text(c.in.c_str(), c.kind);
        EXPECT_EQ(got, c.want) << c.kind;
    }
    EXPECT_EQ(note_dim_text(long_text.c_str(), DIM_HORIZONTAL).back(), 'y');
}
