/*
** records_test.cpp -- view records in the design: the eight standard views
** stored on the first resize, selecting stored and missing views, the
** history ring, loading stored views, the unit switch, the modified flag
** of a rewritten view, the name length and the refused view numbers.
*/
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "database/db_v.h"
#include "database/ent.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/stat.h"
#include "views.h"

namespace {

std::vector<uint32_t> chain()
{
    std::vector<uint32_t> v;
    for (uint32_t off = view_chain_first(); off;) {
        v.push_back(off);
        if (off == view_chain_last() || v.size() > 100)
            break;
        ent_header h;
        ent_header_get(&h, off);
        off = h.link;
    }
    return v;
}

int number_at(uint32_t off)
{
    ent_header h;
    ent_header_get(&h, off);
    return h.level | h.colour << 8;
}

uint32_t view_records()
{
    uint32_t n = 0;
    for (uint32_t off = 94; off < db_end(); off += ent_rec_size(off))
        n += ent_type_at(off) == ENT_VIEW;
    return n;
}

}  // namespace

/* The first resize stored views 1 to 8 in order, made view 1 current and
** left the design unmodified. */
TEST_F(Views, StandardViewsAreStoredAtStart)
{
    std::vector<uint32_t> c = chain();
    ASSERT_EQ(c.size(), 8u);
    for (int n = 1; n <= 8; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(number_at(c[n - 1]), n);
        view_rec *s = view_stored_ptr(n);
        ASSERT_NE(s, nullptr);
        view_rec v;
        std::memcpy(&v, s, sizeof v);
        EXPECT_EQ(v.stored, c[n - 1] + 8);
        EXPECT_STREQ(v.name, msg_get(410 + n));
        EXPECT_LE(std::strlen(v.name), 29u);
        double r[9], want[9];
        std::memcpy(r, v.rot, sizeof r);
        view_standard_rot(n, want);
        EXPECT_EQ(std::memcmp(r, want, sizeof r), 0);
    }
    EXPECT_EQ(view_current()->number, 1);
    EXPECT_EQ(db_is_modified(), 0);
    EXPECT_EQ(view_stored_ptr(9), nullptr);
}

/* A standard view whose stored record was deleted is stored again and
** fitted when selected; selecting it again takes the stored one and keeps
** its zoom. A stored view rewritten with changes marks the design modified. */
TEST_F(Views, SelectingStoredAndMissingStandardViews)
{
    vec3 a = {0, 0, 0}, b = {3, 4, 5};
    ent_new_line(&a, &b);
    db_clear_modified();
    uint32_t off3 = chain()[2];
    ent_header h;
    ent_header_get(&h, off3);
    h.flags |= ENT_DELETED;
    ent_header_put(off3, &h);
    uint32_t before = view_records();
    ASSERT_EQ(view_select(3, view_current(), 1), 1);
    EXPECT_EQ(view_records(), before + 1);
    view_rec *v = view_current();
    EXPECT_EQ(v->number, 3);
    EXPECT_NE(v->zoom, 1.0f);                    // fitted to the line
    float fitted = v->zoom;
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    ASSERT_EQ(view_select(3, view_current(), 1), 1);
    EXPECT_EQ(view_records(), before + 1);
    EXPECT_EQ(view_current()->zoom, fitted);

    /* rewriting an unchanged view changes nothing; a changed one marks */
    db_clear_modified();
    view_store_update(view_current());
    EXPECT_EQ(db_is_modified(), 0);
    view_current()->zoom *= 2;
    view_store_update(view_current());
    EXPECT_EQ(db_is_modified(), 1);
    view_rec s;
    std::memcpy(&s, view_stored_ptr(3), sizeof s);
    EXPECT_EQ(s.zoom, view_current()->zoom);
}

/* Numbers outside 1..9999 give message 320, a missing number above 8
** message 312; neither changes the view. */
TEST_F(Views, RefusedViewNumbers)
{
    static std::vector<std::string> shown;
    shown.clear();
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, [](event *e) {
        const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
        if (r && r->text)
            shown.push_back(r->text);
        return 0;
    });
    struct { int n; int number; int msg; } cases[] = {{1, 0, 320}, {2, 10000, 320}, {3, -4, 320}, {4, 42, 312}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        view_rec keep = *view_current();
        shown.clear();
        event key = {EVT_KEY, {0, 0, 0, 0, 0, 0}};
        evt_key_set(&key, 13, 0, 13, 0);
        qenter(&key);
        EXPECT_EQ(view_select(c.number, view_current(), 1), 0);
        EXPECT_EQ(std::memcmp(&keep, view_current(), sizeof keep), 0);
        ASSERT_FALSE(shown.empty());
        char want[256];
        snprintf(want, sizeof want, msg_get(c.msg), c.number);
        EXPECT_NE(shown[0].find(want), std::string::npos) << shown[0];
    }
}

/* The history ring: 21 pushes come round to the first record; next and
** previous wrap among the 20 in use. */
TEST_F(Views, HistoryRingWraps)
{
    view_rec *first = view_current();
    for (int i = 1; i <= 21; i++) {
        view_current()->zoom = (float)i;
        view_history_push();
    }
    EXPECT_EQ(view_history_count(), 20);
    EXPECT_EQ(view_current(), first + 1);        // push 20 wrapped to the first, 21 to the second
    EXPECT_EQ(view_current()->zoom, 21.0f);
    view_rec *start = view_current();
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(view_history_next(), 0);
    EXPECT_EQ(view_current(), start);
    ASSERT_EQ(view_history_prev(), 0);
    EXPECT_EQ(view_current(), first);
    EXPECT_EQ(view_current()->zoom, 21.0f);
    ASSERT_EQ(view_history_prev(), 0);
    EXPECT_EQ(view_current()->zoom, 20.0f);          // the last record, pushed from at 20
}

/* Loading: a second stored view with a number already chained is marked
** deleted; the unit switch scales every view, stored and in memory. */
TEST_F(Views, LoadingAndUnits)
{
    view_rec v = *view_current();
    v.number = 20;
    view_store(&v);
    uint32_t first20 = view_chain_last();
    v.zoom = 5.0f;
    view_store(&v);
    uint32_t second20 = view_chain_last();
    view_clear_all();
    EXPECT_TRUE(chain().empty());
    for (uint32_t off = 94; off < db_end(); off += ent_rec_size(off))
        if (ent_type_at(off) == ENT_VIEW)
            view_rec_load(off, 1);
    view_load_end();
    std::vector<uint32_t> c = chain();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c.back(), first20);
    ent_header h;
    ent_header_get(&h, second20);
    EXPECT_TRUE(h.flags & ENT_DELETED);

    float z1 = view_stored_ptr(1)->zoom, zc = view_current()->zoom;
    view_units_scale(25.4);
    EXPECT_FLOAT_EQ(view_stored_ptr(1)->zoom, z1 * 25.4f);
    EXPECT_FLOAT_EQ(view_current()->zoom, zc * 25.4f);
    view_units_scale(1 / 25.4);
    EXPECT_NEAR(view_stored_ptr(1)->zoom, z1, 1e-6 * z1);
}

/* A standard view's name message longer than the record's name field is
** cut to 29 characters; the number after the name stays intact. */
TEST_F(Views, LongViewNamesAreCut)
{
    const char *bin = getenv("QX_BIN_DIR"), *src = getenv("QX_SOURCE_DIR");
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(src, nullptr);
    std::string text = scratch_read(std::string(src) + "/resources/quirmex.msg.txt");
    size_t at = text.find("\n411\t");
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find('\n', at + 1);
    std::string name(60, 'N');
    text.replace(at + 1, end - at - 1, "411\t" + name);
    mkdir("views_long_name", 0755);
    std::string in = scratch_write("views_long_name", "long.msg.txt", text);
    std::string out = in.substr(0, in.size() - 8) + ".msg";
    std::string cmd = std::string(bin) + "/../tools/rescomp msg " + in + " " + out;
    ASSERT_EQ(system(cmd.c_str()), 0);
    msg_close(nullptr);
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", out.c_str());
    ASSERT_EQ(msg_init(), 0);
    ASSERT_EQ(std::strlen(msg_get(411)), 60u);
    view_rec v;
    std::memset(&v, 0x55, sizeof v);
    view_set_standard(&v, 1);
    EXPECT_EQ(std::string(v.name), name.substr(0, 29));
    EXPECT_EQ(v.number, 1);
}
