// Display records of drafting entities.
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "env.h"

// Stores drafting entities with ent_new_drafting and checks the outcome on both sides: the display
// record reached through the returned handle, and the bytes in the database at the offset db_end
// gave just before the call. A body names its style by number, so the style table is set up first,
// or left short on purpose to see what a missing style does. Loops start with fresh_design so that
// styles and offsets of one pass don't reach the next.
static const char kText[4] = {'<', '>', 0, 0};

class DimDisp : public Dim {};

TEST_F(DimDisp, HeadRecordCarriesTheReadingDirection)
{
    std::vector<uint8_t> s = style_block(1);
    put<uint32_t>(s, DS_FLAGS, DSF_ARROWS);
    ASSERT_EQ(dim_style_append(s.data()), 0);
    struct {
        uint16_t kind;
        uint32_t sflags;
        // The up vector is dir turned a quarter counter-clockwise: (0, 1) gives (-1, 0), so
        // vertical text reads upward unless the style forces it horizontal.
        vec3 dir, up;
    } cases[] = {
        {DIM_HORIZONTAL, 0, {1, 0, 0}, {0, 1, 0}},
        {DIM_VERTICAL, 0, {0, 1, 0}, {-1, 0, 0}},
        {DIM_VERTICAL, DSF_TEXT_HORIZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        fresh_design();
        put(s, DS_FLAGS, c.sflags | DSF_ARROWS);
        ASSERT_EQ(dim_style_append(s.data()), 0);
        std::vector<uint8_t> body = dim_body(c.kind);
        put(body, DIM_POINTS + 24 * 6, vec3{10, 20, 0});
        put(body, DIM_POINTS + 24 * 1, vec3{30, 30, 0});
        // Must be read before the entity is stored: the old end of the database is where the new
        // record will begin.
        uint32_t at = db_end();
        int32_t h = ent_new_drafting(body.data(), kText, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(h, 0);
        const disp_rec *r = dl_rec((uint32_t)h);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, ENT_DRAFTING);
        EXPECT_EQ(r->flags & DL_HEAD, DL_HEAD);
        EXPECT_EQ(r->off, at);
        EXPECT_FLOAT_EQ(r->a[0], (float)c.dir.x);
        EXPECT_FLOAT_EQ(r->a[1], (float)c.dir.y);
        EXPECT_FLOAT_EQ(r->b[0], (float)c.up.x);
        EXPECT_FLOAT_EQ(r->b[1], (float)c.up.y);
        /* the next record starts past the body, the text and the tags */
        EXPECT_EQ(dim_disp_build(at, 0, 0), at + 8 + 284);
    }
}

TEST_F(DimDisp, OddLengthIsFollowedByItsPad)
{
    std::vector<uint8_t> s = style_block(1);
    ASSERT_EQ(dim_style_append(s.data()), 0);
    std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
    put<uint16_t>(body, DIM_LENGTH, 285);    /* one byte more than its data */
    uint32_t at = db_end();
    ent_new_drafting(body.data(), kText, nullptr, nullptr, nullptr, nullptr);
    // The odd length 285 is rounded up to 286, so the next record starts at an even distance, 294
    // bytes past this one.
    EXPECT_EQ(dim_disp_build(at, 0, 0), at + 8 + 286);
    EXPECT_EQ(db_end(), at + 8 + 286);
}

TEST_F(DimDisp, MissingStyleIsDrawnNotDeleted)
{
    // Once with an empty style table, once with a table that holds only style 4; the body asks for
    // 9 both times.
    for (int styles : {0, 1}) {
        SCOPED_TRACE(styles);
        fresh_design();
        if (styles) {
            ASSERT_EQ(dim_style_append(style_block(4).data()), 0);
        }
        std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
        put<uint16_t>(body, DIM_STYLE_NO, 9);
        put(body, DIM_POINTS + 24 * 6, vec3{10, 0, 0});
        uint32_t at = db_end();
        int32_t h = ent_new_drafting(body.data(), kText, nullptr, nullptr, nullptr, nullptr);
        EXPECT_GE(h, 0);
        std::vector<uint8_t> stored = store_bytes(at, 8 + 284);
        EXPECT_EQ(stored[1] & ENT_DELETED, 0);
        // Storing must leave the unknown number as it was given, not swap in a style that exists.
        EXPECT_EQ(get<uint16_t>(&stored[8 + DIM_STYLE_NO]), 9);
    }
}

TEST_F(DimDisp, DeletingAStyleDeletesItsDimensions)
{
    ASSERT_EQ(dim_style_append(style_block(1).data()), 0);
    ASSERT_EQ(dim_style_append(style_block(2).data()), 0);
    // Makes the style about to be deleted the current one, so its deletion has to move the
    // selection to style 2.
    ASSERT_EQ(dim_style_select(1), 0);
    std::vector<uint32_t> at;
    std::vector<int32_t> handles;
    for (uint16_t style : {1, 2, 1}) {
        std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
        put(body, DIM_STYLE_NO, style);
        put(body, DIM_POINTS + 24 * 6, vec3{10, 0, 0});
        at.push_back(db_end());
        handles.push_back(ent_new_drafting(body.data(), kText, nullptr, nullptr, nullptr, nullptr));
        ASSERT_GE(handles.back(), 0);
    }
    // Fetched before the deletion, since afterwards the first style is number 2 and the offset of
    // the deleted record could no longer be asked for.
    uint32_t first = dim_style_first();
    EXPECT_EQ(dim_style_delete(1), 0);
    EXPECT_EQ(dim_style_delete(7), -1);
    for (size_t i = 0; i < at.size(); i++) {
        std::vector<uint8_t> h = store_bytes(at[i], 8);
        // Only the middle dimension uses style 2 and survives; the other two stay in the database,
        // marked as deleted.
        EXPECT_EQ((h[1] & ENT_DELETED) != 0, i != 1) << i;
    }
    EXPECT_EQ(dl_rec((uint32_t)handles[0])->type, DL_FREED);
    EXPECT_EQ(dl_rec((uint32_t)handles[1])->type, ENT_DRAFTING);
    EXPECT_EQ(store_bytes(first, 8)[1] & ENT_DELETED, ENT_DELETED);
    EXPECT_EQ(dim_style_count(), 1);
    EXPECT_EQ(dim_style_first_number(), 2);
    EXPECT_EQ(dim_style_current(), 2);
}

TEST_F(DimDisp, LoadRepairsMissingStyles)
{
    for (int styles : {0, 1}) {
        SCOPED_TRACE(styles);
        fresh_design();
        if (styles) {
            ASSERT_EQ(dim_style_append(style_block(4).data()), 0);
        }
        std::vector<uint32_t> at;
        for (uint16_t style : {9, 4}) {
            std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
            put(body, DIM_STYLE_NO, style);
            at.push_back(db_end());
            ent_new_drafting(body.data(), kText, nullptr, nullptr, nullptr, nullptr);
        }
        // The result counts dimensions whose style is missing, repaired or not: just the 9 when
        // style 4 exists, both when the table is empty.
        EXPECT_EQ(dim_style_repair(), styles ? 1 : 2);
        EXPECT_EQ(get<uint16_t>(&store_bytes(at[0], 8 + 284)[8 + DIM_STYLE_NO]), styles ? 4 : 9);
        EXPECT_EQ(store_bytes(at[0], 8)[1] & ENT_DELETED, 0);
        // A second run finds nothing after a real repair, but with no style to fall back on both
        // dimensions are counted again.
        EXPECT_EQ(dim_style_repair(), styles ? 0 : 2);
    }
}
