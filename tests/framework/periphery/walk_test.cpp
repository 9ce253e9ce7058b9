/*
** Walks over separate stores: a tool shape's entity store gets the very
** display records the design's store gets for the same entities; a record
** without a builder, a record cut off by the store's end and a builder that
** leaves for the main menu all leave the design's stores as they were; a
** tool path's display records reach the drawing routine their type and
** flags name.
*/
#include <cstring>
#include <vector>

#include "app_jump_hook.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "env.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/parr.h"
#include "framework/rstore.h"
#include "framework/walk.h"
#include "kernel/arcline.h"

namespace {

/* A separate pair of memory stores, as the tool display keeps them. */
struct sep_stores {
    parr bytes{}, recs{};
    rstore ents{}, disp{};
    static uint32_t end, count;
    static uint32_t size_hook(uint32_t) { return end; }
    static int set_count_hook(uint32_t, uint32_t n) { count = n; return 0; }
    static uint32_t count_hook(uint32_t) { return count; }

    sep_stores(const uint8_t *src, uint32_t n, uint32_t max_recs)
    {
        EXPECT_EQ(parr_create(&bytes, 1u << 20, 4096, 1, PARR_BYTES, 0), 0);
        std::memcpy(parr_at(&bytes, 0, n), src, n);
        EXPECT_EQ(parr_create(&recs, max_recs, 1024, sizeof(disp_rec), PARR_ELEMS, 0), 0);
        end = n;
        count = 0;
        rstore_attach_parr(&ents, &bytes);
        rstore_set_record_size(&ents, 1);
        rstore_set_size_hook(&ents, size_hook);
        rstore_attach_parr(&disp, &recs);
        rstore_set_record_size(&disp, sizeof(disp_rec));
        rstore_set_count_hook(&disp, set_count_hook);
        rstore_set_count_get_hook(&disp, count_hook);
    }
    ~sep_stores()
    {
        parr_free(&bytes);
        parr_free(&recs);
    }
    disp_rec *rec(uint32_t i) { return (disp_rec *)(recs.base + (size_t)i * sizeof(disp_rec)); }
};
uint32_t sep_stores::end, sep_stores::count;

std::vector<uint8_t> design_bytes() { return std::vector<uint8_t>(db_store()->base, db_store()->base + db_end()); }
std::vector<uint8_t> design_recs()
{
    return std::vector<uint8_t>(dl_store()->base, dl_store()->base + (size_t)dl_count() * sizeof(disp_rec));
}

void make_shape()
{
    vec3 a = {0, 0, 0}, b = {1, 2, 0}, p = {3, 3, 1};
    ent_new_line(&a, &b);
    arc_rec arc = {};
    arc.c = {1, 1, 0};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.r = 0.5;
    arc.sweep = 2.0;
    ent_new_arc(&arc);
    ent_new_point(&p);
}

struct state {
    std::vector<uint8_t> bytes, recs;
    uint32_t end, count;
    parr *arr_e, *arr_d;
    static state now() { return {design_bytes(), design_recs(), db_end(), dl_count(), db_store_rs()->arr, dl_store_rs()->arr}; }
};

void expect_same(const state &a, const state &b)
{
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.recs, b.recs);
    EXPECT_EQ(b.arr_e, db_store());
    EXPECT_EQ(b.arr_d, dl_store());
}

TEST_F(Program, AToolShapeGetsTheDesignsDisplayRecords)
{
    uint32_t first = dl_count();
    make_shape();
    state before = state::now();
    sep_stores s(db_store()->base, db_end(), 1000);
    /* the shape store holds only the three records: the design's from
       'first' on are the oracle */
    EXPECT_EQ(dsn_walk_records(&s.ents, &s.disp), 0);
    expect_same(before, state::now());
    EXPECT_EQ(level_filter_is_on(), 1);
    uint32_t n = before.count - first;
    ASSERT_GE(sep_stores::count, n);
    /* everything the design holds (it was empty before the shape, but for
       what start-up made) comes out equal record for record */
    for (uint32_t i = 0; i < before.count; i++) {
        SCOPED_TRACE(i);
        const disp_rec *d = (const disp_rec *)(before.recs.data() + (size_t)i * sizeof(disp_rec));
        EXPECT_EQ(std::memcmp(s.rec(i), d, sizeof(disp_rec)), 0);
    }
    EXPECT_EQ(sep_stores::count, before.count);
    EXPECT_EQ(s.ents.arr, &s.bytes);
    EXPECT_EQ(s.disp.arr, &s.recs);
}

TEST_F(Program, HeaderOnlyStoreWalksNothing)
{
    state before = state::now();
    sep_stores s(db_store()->base, DSN_HEADER_SIZE, 10);
    rstore e0 = s.ents, d0 = s.disp;
    EXPECT_EQ(dsn_walk_records(&s.ents, &s.disp), 0);
    EXPECT_EQ(std::memcmp(&e0, &s.ents, sizeof e0), 0);
    EXPECT_EQ(std::memcmp(&d0, &s.disp, sizeof d0), 0);
    EXPECT_EQ(sep_stores::count, 0u);
    expect_same(before, state::now());
}

/* A record without a builder (type 10), a record cut by the store's end and
** a builder that does not advance (surfaces have none yet) stop the walk
** with message 192; the records before it are built. */
TEST_F(Program, ABadRecordEndsTheWalkWith192)
{
    make_shape();
    state before = state::now();
    struct { int n; uint8_t type; uint32_t cut; } cases[] = {
        {1, 10, 0}, {2, 0, 0}, {3, 17, 0}, {4, 2, 20}, {5, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<uint8_t> b = before.bytes;
        /* a line's record with the type changed, appended */
        std::vector<uint8_t> extra(b.begin() + DSN_HEADER_SIZE, b.begin() + DSN_HEADER_SIZE + 56);
        extra[0] = c.type;
        if (c.cut)
            extra.resize(c.cut);
        b.insert(b.end(), extra.begin(), extra.end());
        sep_stores s(b.data(), (uint32_t)b.size(), 1000);
        script("key return\n");
        seen().prompts.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(dsn_walk_records(&s.ents, &s.disp), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_GT(sep_stores::count, 0u);
        expect_same(before, state::now());
        EXPECT_EQ(level_filter_is_on(), 1);
    }
}

/* A builder leaving for the main menu (its display store is full) still
** gets the design's stores back. */
TEST_F(Program, LeavingForTheMainMenuPutsTheDesignBack)
{
    make_shape();
    state before = state::now();
    sep_stores s(db_store()->base, db_end(), 1);
    script("key return\nkey return\nkey return\n");
    hook_add(EVT_MAIN_MENU, HOOK_LAST, test_jump_main_menu);
    bool jumped = false;
    try {
        dsn_walk_records(&s.ents, &s.disp);
    } catch (const app_jump &) {
        jumped = true;
    }
    hook_remove(EVT_MAIN_MENU, HOOK_LAST, test_jump_main_menu);
    EXPECT_TRUE(jumped);
    expect_same(before, state::now());
}

/* ---- the tool path's records ---- */

std::vector<std::string> calls;
int op_point(view_rec *, disp_rec *, uint32_t i, draw_cb) { calls.push_back("point " + std::to_string(i)); return 0; }
int op_line(view_rec *, disp_rec *, uint32_t i, draw_cb) { calls.push_back("line " + std::to_string(i)); return 0; }
int op_segment(uint32_t, view_rec *, disp_rec *, disp_rec *n, uint32_t i, draw_cb)
{
    calls.push_back("segment " + std::to_string(i) + (n ? "+" : ""));
    return 0;
}
int op_arc(view_rec *, disp_rec *, disp_rec *n, uint32_t i, draw_cb) { calls.push_back("arc " + std::to_string(i) + (n ? "+" : "")); return 0; }
int op_curve(view_rec *, disp_rec *, disp_rec *n, draw_seg *s, draw_cb) { calls.push_back("curve " + std::to_string(s->index) + (n ? "+" : "")); return 0; }
int op_gsurf(view_rec *, disp_rec *, disp_rec *, draw_seg *s, draw_cb) { calls.push_back("gsurf " + std::to_string(s->index)); return 0; }
int op_nsurf(view_rec *, disp_rec *, disp_rec *, draw_seg *s, draw_cb) { calls.push_back("nsurf " + std::to_string(s->index)); return 0; }
const tool_dsp_ops watch_ops = {op_point, op_line, op_segment, op_arc, op_curve, op_gsurf, op_nsurf};

int no_cb(draw_seg *) { return 0; }

TEST_F(Program, ToolPathRecordsReachTheirRoutine)
{
    struct { int n; uint8_t type, flags; const char *want; } cases[] = {
        {1, 0, 0, ""}, {2, 32, 0, ""},
        {3, 1, 0, "point 0"}, {4, 2, 0, "line 0"},
        {5, 3, 0, "segment 0+"}, {6, 3, 4, "arc 0+"}, {7, 4, 0, "segment 0+"}, {8, 10, 4, "arc 0+"},
        {9, 7, 0, "arc 0+"},
        {10, 5, 128, "gsurf 0"}, {11, 13, 128, "nsurf 0"}, {12, 5, 128 | 32, ""},
        {13, 5, 32, "segment 0+"}, {14, 13, 64, ""}, {15, 12, 0, "curve 0+"}, {16, 12, 32 | 64, "segment 0+"},
        {17, 8, 0, "curve 0+"}, {18, 8, 32, "curve 0+"}, {19, 8, 64, ""},   // never a segment
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        sep_stores s(db_store()->base, DSN_HEADER_SIZE, 10);
        disp_rec r[2] = {};
        r[0].type = c.type;
        r[0].flags = c.flags;
        r[1].type = 32;
        std::memcpy(parr_elem(&s.recs, 0), &r[0], sizeof r[0]);
        std::memcpy(parr_elem(&s.recs, 1), &r[1], sizeof r[1]);
        sep_stores::count = 2;
        calls.clear();
        tool_dsp_walk_ops(&s.disp, view_current(), no_cb, &watch_ops);
        std::string got;
        for (const std::string &k : calls)
            got += k;
        EXPECT_EQ(got, c.want);
    }
}

/* An unknown type and data past the count are refused with message 134;
** an empty store draws nothing. */
TEST_F(Program, ToolPathRefusals)
{
    struct { int n; uint8_t type, flags; uint32_t count; const char *want; bool refused; } cases[] = {
        {1, 99, 0, 2, "", true},
        {2, 3, 0, 1, "", true},         // its data would lie past the count
        {3, 7, 0, 1, "", true},
        {4, 1, 0, 1, "point 0", false},
        {5, 1, 0, 0, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        sep_stores s(db_store()->base, DSN_HEADER_SIZE, 10);
        disp_rec r = {};
        r.type = c.type;
        r.flags = c.flags;
        std::memcpy(parr_elem(&s.recs, 0), &r, sizeof r);
        sep_stores::count = c.count;
        calls.clear();
        static int main_menus;
        main_menus = 0;
        auto spy = [](event *) { main_menus++; return 0; };
        hook_add(EVT_MAIN_MENU, HOOK_FIRST, spy);
        script("key return\n");
        testing::internal::CaptureStderr();
        tool_dsp_walk_ops(&s.disp, view_current(), no_cb, &watch_ops);
        testing::internal::GetCapturedStderr();
        hook_remove(EVT_MAIN_MENU, HOOK_FIRST, spy);
        drain();
        std::string got;
        for (const std::string &k : calls)
            got += k;
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(main_menus, c.refused ? 1 : 0);
    }
}

}  // namespace
