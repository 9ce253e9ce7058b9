// Design files: layout read back by a reader written from the table, round
// trips of random designs, whole-or-nothing saves under every failing call,
// damaged files and every truncation, versions, names and merges.
#include "design_env.h"
#include "reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../ents/fixture.h"
#include "database/dsn.h"
#include "drafting/dimutil.h"
#include "framework/file.h"
#include "display/view.h"
#include "framework/help.h"
#include "framework/units.h"
#include "platform/plat.h"

namespace {

std::string scratch()
{
    char t[] = "/tmp/qx_dsn_XXXXXX";
    return mkdtemp(t);
}

std::vector<uint8_t> slurp(const std::string &p)
{
    std::vector<uint8_t> b;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

void spit(const std::string &p, const std::vector<uint8_t> &b)
{
    FILE *f = fopen(p.c_str(), "wb");
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

int files_in(const std::string &dir)
{
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

int save_to(const std::string &path)
{
    snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", path.c_str());
    return dsn_save();
}

std::vector<uint8_t> store_all() { return store_bytes(0, db_end()); }

/* ---- raw records ---- */

std::vector<uint8_t> rec(uint8_t type, uint8_t flags = 0, uint8_t level = 0)
{
    return raw_header(type, flags, level, 3, 0);
}

void pad(std::vector<uint8_t> &b, size_t n, uint8_t v = 0) { b.insert(b.end(), n, v); }

uint32_t put_point(double x)
{
    auto b = rec(1);
    raw_f64(b, x), raw_f64(b, 1), raw_f64(b, 2);
    return put_raw(b);
}

uint32_t put_level_name(const char *name)
{
    auto b = rec(6);
    std::string s(name);
    s.resize(34, 0);
    b.insert(b.end(), s.begin(), s.end());
    return put_raw(b);
}

uint32_t put_view(uint16_t number)
{
    auto b = raw_header(9, 0, (uint8_t)number, (uint8_t)(number >> 8), 0);
    pad(b, 232, 7);
    return put_raw(b);
}

uint32_t put_style(uint16_t number)
{
    auto b = rec(16);
    pad(b, 324, 1);
    b[8 + 258] = (uint8_t)number;
    b[8 + 259] = (uint8_t)(number >> 8);
    return put_raw(b);
}

/* A spline of n nodes, with a trailer of k entries when asked. */
uint32_t put_spline(uint16_t n, int trailer, uint32_t ref = 0, uint32_t owner = 0,
                    uint32_t next = 0, uint32_t group = 0)
{
    auto b = rec(8, trailer ? 4 : 0);
    raw_u16(b, n);
    pad(b, 38, 9);
    raw_u32(b, ref);
    pad(b, 56 * n, 5);
    if (trailer) {
        raw_u16(b, 2);
        raw_u32(b, owner), raw_u32(b, 0), raw_u32(b, next), raw_u32(b, 0);
        pad(b, 10, 0);
        raw_u32(b, group);
        pad(b, 12, 0);
        pad(b, 32, 6);
    }
    return put_raw(b);
}

uint32_t put_ncurve(int trailer, uint32_t owner = 0, uint32_t group = 0)
{
    auto b = rec(12, trailer ? 4 : 0);
    raw_u16(b, 2), raw_u16(b, 2);
    pad(b, 28, 0);
    raw_u32(b, 0);
    pad(b, 8 * (2 + 5 * 2), 4);
    if (trailer) {
        raw_u16(b, 1);
        raw_u32(b, owner), raw_u32(b, 0), raw_u32(b, 0), raw_u32(b, 0);
        pad(b, 10, 0);
        raw_u32(b, group);
        pad(b, 12, 0);
        pad(b, 16, 2);
    }
    return put_raw(b);
}

uint32_t put_gsurf(uint32_t attr)
{
    auto b = rec(5);
    raw_u16(b, 1), raw_u16(b, 2);
    pad(b, 72, 0);
    raw_u32(b, attr);
    pad(b, 112 * 2, 8);
    return put_raw(b);
}

uint32_t put_nsurf(uint32_t attr)
{
    auto b = rec(13);
    raw_u16(b, 2), raw_u16(b, 2), raw_u16(b, 2), raw_u16(b, 2);
    pad(b, 48, 0);
    raw_u32(b, attr);
    pad(b, 8 * 4 + 8 * 4 + 32 * 4, 1);
    return put_raw(b);
}

uint32_t put_group(std::vector<std::pair<uint32_t, uint32_t>> slots, uint16_t cap)
{
    auto b = rec(11);
    raw_u16(b, (uint16_t)slots.size()), raw_u16(b, cap);
    pad(b, 4);
    for (auto [s, c] : slots)
        raw_u32(b, s), raw_u32(b, c);
    pad(b, 8 * (cap - slots.size()));
    return put_raw(b);
}

uint32_t put_note(uint16_t len)
{
    auto b = rec(14);
    pad(b, 260, 3);
    b[8 + 158] = (uint8_t)len;
    b[8 + 159] = 0;
    pad(b, len + (len & 1), 'a');
    return put_raw(b);
}

uint32_t put_blob(uint32_t len)
{
    auto b = rec(18);
    raw_u32(b, len);
    pad(b, len - 12, 0x5A);
    return put_raw(b);
}

uint32_t put_drafting()
{
    auto b = rec(17);
    pad(b, 280, 0);
    b[8 + 88] = 24;    /* D: 280 + 0 rounded */
    b[8 + 89] = 1;
    return put_raw(b);
}

void set_link(uint32_t off, uint32_t link)
{
    ent_put(off + 4, &link, 4);
}

void mark_deleted(uint32_t off)
{
    ASSERT_EQ(ent_delete(off), 1);
}

/* A random design: every valid type, lists scattered and chained in an
** order of their own, references good, dangling, mid-record and to
** deleted records, some records deleted. */
void random_design(std::mt19937 &rng)
{
    design_reset();
    std::vector<uint32_t> lv, vw, st, curves, surfs, all;
    auto pick = [&](const std::vector<uint32_t> &v) { return v.empty() ? 0u : v[rng() % v.size()]; };
    int n = 20 + (int)(rng() % 40);
    for (int i = 0; i < n; i++) {
        uint32_t off = 0;
        switch (rng() % 14) {
        case 0: off = put_point(i); break;
        case 1: lv.push_back(off = put_level_name(("L" + std::to_string(i)).c_str())); break;
        case 2: vw.push_back(off = put_view((uint16_t)(10 + i))); break;
        case 3: st.push_back(off = put_style((uint16_t)(i + 1))); break;
        case 4: curves.push_back(off = put_spline(1 + rng() % 3, rng() % 2, pick(all),
                                                  pick(surfs), pick(curves))); break;
        case 5: curves.push_back(off = put_ncurve(rng() % 2, pick(surfs))); break;
        case 6: surfs.push_back(off = put_gsurf(rng() % 3 ? pick(curves) : pick(all) + 2)); break;
        case 7: surfs.push_back(off = put_nsurf(pick(curves))); break;
        case 8: off = put_group({{pick(surfs), pick(curves)}, {pick(all), 0}}, 3); break;
        case 9: off = put_note((uint16_t)(rng() % 7)); break;
        case 10: off = put_blob(12 + 2 * (rng() % 5)); break;
        case 11: off = put_drafting(); break;
        case 12: {
            auto b = rec(15);
            pad(b, 48, 1);
            off = put_raw(b);
            break;
        }
        default: {
            auto b = rec(2);
            pad(b, 48, 2);
            off = put_raw(b);
        }
        }
        all.push_back(off);
    }
    /* chains in a shuffled order; one record of each kind left unchained */
    auto chain = [&](std::vector<uint32_t> v, auto set_first) {
        std::shuffle(v.begin(), v.end(), rng);
        if (v.size() > 2)
            v.pop_back();
        for (size_t i = 0; i < v.size(); i++)
            set_link(v[i], i + 1 < v.size() ? v[i + 1] : 0);
        set_first(v.empty() ? 0 : v[0]);
    };
    chain(lv, [](uint32_t f) { dbl_lvl_first = f; });
    chain(vw, [](uint32_t f) { dbl_view_first = f; });
    chain(st, [](uint32_t f) { dbl_style_first_put(f); });
    for (uint32_t off : all)
        if (rng() % 6 == 0 && ent_type_at(off) != 6 && ent_type_at(off) != 9 && ent_type_at(off) != 16)
            mark_deleted(off);
}

/* What the reader must find: the header name, the lists in chain order
** (then unchained ones in store order), then the other live records in
** store order, each byte equal outside its references. */
std::vector<std::vector<uint8_t>> expected_records()
{
    std::vector<uint32_t> all;
    for (uint32_t at = 94; at < db_end();) {
        uint32_t s = (uint32_t)rd_size(store_all(), at);
        all.push_back(at);
        at += s;
    }
    auto live = [](uint32_t off) { return !(store_bytes(off, 2)[1] & 128); };
    std::vector<uint32_t> order;
    for (auto [type, first] : {std::pair<uint8_t, uint32_t>{6, dbl_lvl_first}, {9, dbl_view_first},
                               {16, dim_style_first()}}) {
        std::vector<uint32_t> seen;
        for (uint32_t k = first; k; k = le32(store_bytes(k + 4, 4).data())) {
            if (std::find(seen.begin(), seen.end(), k) != seen.end())
                break;
            seen.push_back(k);
            order.push_back(k);
        }
        for (uint32_t off : all)
            if (ent_type_at(off) == type && live(off) &&
                std::find(seen.begin(), seen.end(), off) == seen.end())
                order.push_back(off);
    }
    for (uint32_t off : all)
        if (live(off) && ent_type_at(off) != 6 && ent_type_at(off) != 9 && ent_type_at(off) != 16)
            order.push_back(off);
    std::vector<std::vector<uint8_t>> out;
    auto whole = store_all();
    for (uint32_t off : order)
        out.emplace_back(whole.begin() + off, whole.begin() + off + rd_size(whole, off));
    return out;
}

class Design : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        design_reset();
        dir = scratch();
    }
    void TearDown() override
    {
        plat_io_fault_set(nullptr);
        std::string cmd = "rm -rf " + dir;
        (void)!system(cmd.c_str());
    }
};

TEST_F(Design, EmptyDesignSavesTheHeaderAlone)
{
    ASSERT_EQ(save_to(dir + "/e.dsn"), 0);
    auto b = slurp(dir + "/e.dsn");
    ASSERT_EQ(b.size(), 94u);
    rd_file f = rd_parse(b);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.version, 600);
    EXPECT_EQ(f.name, "untitled");
    EXPECT_EQ(std::string((const char *)&b[44]), "6.1");
    EXPECT_EQ(db_is_modified(), 0);
    /* only deleted records: the header alone, and it loads empty */
    uint32_t p = put_point(1);
    mark_deleted(p);
    EXPECT_EQ(db_is_modified(), 1);
    ASSERT_EQ(save_to(dir + "/d.dsn"), 0);
    EXPECT_EQ(slurp(dir + "/d.dsn").size(), 94u);
    ASSERT_EQ(dsn_read((dir + "/d.dsn").c_str(), 1, 0), 0);
    EXPECT_EQ(db_end(), 94u);
}

TEST_F(Design, RandomDesignsRoundTripAndReadBackByTheTable)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; round++) {
        random_design(rng);
        auto expect = expected_records();
        ASSERT_EQ(save_to(dir + "/a.dsn"), 0) << round;
        auto a = slurp(dir + "/a.dsn");
        rd_file f = rd_parse(a);
        ASSERT_TRUE(f.ok) << round << " " << f.why;
        ASSERT_EQ(f.recs.size(), expect.size()) << round;
        EXPECT_EQ(rd_refs_check(f), "") << round;
        /* each record as stored, its references aside; a list record's link
           names the next record of its list in the file */
        for (size_t i = 0; i < expect.size(); i++) {
            std::vector<uint8_t> got(a.begin() + f.recs[i].at, a.begin() + f.recs[i].at + f.recs[i].size);
            uint8_t t = f.recs[i].type;
            if (t == 6 || t == 9 || t == 16) {
                bool more = i + 1 < f.recs.size() && f.recs[i + 1].type == t;
                EXPECT_EQ(rd_u32(a, f.recs[i].at + 4), more ? f.recs[i + 1].at : 0u) << round << " " << i;
                for (int k = 4; k < 8; k++)
                    got[k] = expect[i][k];
            }
            for (const rd_ref &r : f.refs)
                if (r.pos >= f.recs[i].at && r.pos < f.recs[i].at + f.recs[i].size)
                    for (int k = 0; k < 4; k++)
                        got[r.pos - f.recs[i].at + k] = expect[i][r.pos - f.recs[i].at + k];
            ASSERT_EQ(got, expect[i]) << round << " record " << i;
        }
        ASSERT_EQ(dsn_read((dir + "/a.dsn").c_str(), 1, 0), 0);
        EXPECT_EQ(db_is_modified(), 0);
        /* the stand-ins of the level and view loaders chain nothing: their
           lists start at their first records, as the loaders make them */
        dbl_lvl_first = dbl_view_first = 0;
        for (const rd_rec &r : f.recs) {
            if (r.type == 6 && !dbl_lvl_first)
                dbl_lvl_first = r.at;
            if (r.type == 9 && !dbl_view_first)
                dbl_view_first = r.at;
        }
        /* the loaded store is the file body */
        EXPECT_EQ(db_end(), a.size());
        ASSERT_EQ(save_to(dir + "/b.dsn"), 0);
        ASSERT_EQ(slurp(dir + "/b.dsn"), a) << round;
    }
}

/* A group slot naming a deleted record behind which a record is written
** stores 0; a surviving reference gets the record's new offset. The same
** for a deleted last record (the map's tail). */
TEST_F(Design, ReferencesToDroppedRecordsBecomeZero)
{
    uint32_t c1 = put_spline(1, 0);
    uint32_t s1 = put_gsurf(c1);
    uint32_t dead = put_nsurf(0);
    uint32_t live = put_nsurf(0);
    uint32_t g = put_group({{dead, c1}, {live, c1}, {s1, c1}}, 3);
    uint32_t tail = put_nsurf(0);
    ent_put(g + 8 + 8 + 8 * 1, &tail, 4);   /* second slot: the last record */
    mark_deleted(dead);
    mark_deleted(tail);
    ASSERT_EQ(save_to(dir + "/r.dsn"), 0);
    auto b = slurp(dir + "/r.dsn");
    rd_file f = rd_parse(b);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.recs.size(), 4u);   /* c1, s1, live, g */
    const rd_rec &gr = f.recs[3];
    EXPECT_EQ(rd_u32(b, gr.at + 16), 0u);          /* the deleted surface */
    EXPECT_EQ(rd_u32(b, gr.at + 24), 0u);          /* the deleted last record */
    EXPECT_EQ(rd_u32(b, gr.at + 32), f.recs[1].at); /* s1, moved */
    EXPECT_EQ(rd_u32(b, gr.at + 20), f.recs[0].at);
    EXPECT_EQ(rd_u32(b, f.recs[1].at + 8 + 76), f.recs[0].at);
    (void)live;
}

TEST_F(Design, MergeShiftsEveryNonZeroReference)
{
    uint32_t c = put_spline(2, 1, 0, 0, 0, 0);
    uint32_t s = put_gsurf(c);
    put_group({{s, c}}, 1);
    ASSERT_EQ(save_to(dir + "/m.dsn"), 0);
    auto file = slurp(dir + "/m.dsn");
    design_reset();
    put_point(1);
    put_point(2);
    uint32_t e = db_end();
    ASSERT_EQ(dsn_read((dir + "/m.dsn").c_str(), 1, 1), 0);
    EXPECT_EQ(db_is_modified(), 1);
    auto store = store_all();
    ASSERT_EQ(store.size(), e + file.size() - 94);
    rd_file f = rd_parse(file);
    for (const rd_ref &r : f.refs) {
        uint32_t now = rd_u32(store, r.pos - 94 + e);
        EXPECT_EQ(now, r.value ? r.value + e - 94 : 0u) << r.pos;
    }
}

/* The header's two words older designs leave 0, by the layout table: bytes
** 52-53 the units the design was made in (1 inch, 2 millimetres), 54-55 the
** view current at the save. Opening a design made in the other units
** switches the session to them, with a note for the prompt line; a design
** without them (an older one, or a version whose name runs over them) is
** read as before; a merge never switches. */
TEST_F(Design, HeaderKeepsUnitsAndCurrentView)
{
    struct restore {
        ~restore() { units_set_inch(0); }
    } r;
    units_set_inch(0);
    put_point(1);
    view_current()->number = 7;
    ASSERT_EQ(save_to(dir + "/inch.dsn"), 0);
    auto inch = slurp(dir + "/inch.dsn");
    ASSERT_GE(inch.size(), 94u);
    EXPECT_EQ(rd_u16(inch, 52), 1u);
    EXPECT_EQ(rd_u16(inch, 54), 7u);
    EXPECT_EQ(rd_parse(inch).name, "untitled");
    settings_units_set(1);
    ASSERT_EQ(save_to(dir + "/mm.dsn"), 0);
    auto mm = slurp(dir + "/mm.dsn");
    EXPECT_EQ(rd_u16(mm, 52), 2u);
    /* nothing else of the header differs */
    for (size_t i = 0; i < 94; i++)
        EXPECT_TRUE(i == 52 || mm[i] == inch[i]) << i;

    std::vector<uint8_t> older = mm;
    older[52] = older[53] = older[54] = older[55] = 0;
    spit(dir + "/older.dsn", older);
    std::vector<uint8_t> v302 = mm;
    v302[2] = (uint8_t)302, v302[3] = (uint8_t)(302 >> 8);
    spit(dir + "/v302.dsn", v302);
    struct {
        int n;
        std::string file;
        int merge, metric_before, metric_after, note;
    } cases[] = {
        {1, "mm.dsn", 0, 0, 1, DSN_MSG_OPENED_MM},
        {2, "inch.dsn", 0, 1, 0, DSN_MSG_OPENED_INCH},
        {3, "mm.dsn", 0, 1, 1, 0},
        {4, "older.dsn", 0, 0, 0, 0},
        {5, "older.dsn", 0, 1, 1, 0},
        {6, "v302.dsn", 0, 0, 0, 0},
        {7, "mm.dsn", 1, 0, 0, DSN_MSG_MERGED_MM},
        {8, "inch.dsn", 1, 1, 1, DSN_MSG_MERGED_INCH},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        settings_units_set(c.metric_before);
        ASSERT_EQ(units_is_metric(), c.metric_before);
        ASSERT_EQ(dsn_read((dir + "/" + c.file).c_str(), 1, c.merge), 0);
        EXPECT_EQ(units_is_metric(), c.metric_after);
        EXPECT_EQ(dsn_read_units_note(), c.note);
        /* the store's header names the session's units: a save writes them */
        EXPECT_EQ(rd_u16(store_all(), 52), c.metric_after ? 2u : 1u);
    }
}

/* Version and header cases. */
TEST_F(Design, VersionsMagicAndNames)
{
    struct {
        int id;
        uint16_t magic, version;
        std::string name;
        int result, message;
        std::string loaded;
    } cases[] = {
        {1, 0xE5E5, 600, std::string(37, 'n'), 0, 0, std::string(37, 'n')},
        {2, 0xE5E5, 600, std::string(38, 'm'), 0, 0, std::string(37, 'm')},
        {3, 0xE5E5, 302, "old", 0, 0, "old"},
        {4, 0xE5E5, 208, "older", 0, 0, "older"},
        {5, 0xE5E5, 303, "x", -1, 183, ""},
        {6, 0xE5E5, 599, "x", -1, 183, ""},
        {7, 0xE5E5, 207, "x", -1, 184, ""},
        {8, 0xE5E4, 600, "x", -1, 182, ""},
    };
    for (const auto &c : cases) {
        design_reset();
        uint32_t p = put_point(7);
        auto before = store_all();
        std::vector<uint8_t> b(94, 0);
        b[0] = (uint8_t)c.magic, b[1] = (uint8_t)(c.magic >> 8);
        b[2] = (uint8_t)c.version, b[3] = (uint8_t)(c.version >> 8);
        size_t at = c.version == 600 ? 56 : 24;
        for (size_t i = 0; i < c.name.size() && at + i < 94; i++)
            b[at + i] = (uint8_t)c.name[i];
        /* a note and a grid surface to upgrade */
        std::vector<uint8_t> note = rec(14);
        pad(note, 260, 0xFF);
        note[8 + 158] = 0, note[8 + 159] = 0;
        b.insert(b.end(), note.begin(), note.end());
        std::vector<uint8_t> gs = rec(5);
        raw_u16(gs, 0), raw_u16(gs, 0);
        pad(gs, 76, 0xEE);
        b.insert(b.end(), gs.begin(), gs.end());
        spit(dir + "/v.dsn", b);
        dbl_msgs.clear();
        ASSERT_EQ(dsn_read((dir + "/v.dsn").c_str(), 1, 0), c.result) << c.id;
        if (c.result != 0) {
            EXPECT_EQ(dbl_count('e', c.message), 1) << c.id;
            EXPECT_EQ(store_all(), before) << c.id;
            (void)p;
            continue;
        }
        auto s = store_all();
        rd_file f = rd_parse(s);
        EXPECT_EQ(f.name, c.loaded) << c.id;
        EXPECT_EQ(rd_u16(s, 2), 600u) << c.id;
        const uint8_t *n = &s[94 + 8];
        bool cleared = true;
        for (int i = 72; i < 120; i++)
            cleared &= (c.version == 600) ? n[i] == 0xFF : n[i] == 0;
        EXPECT_TRUE(cleared) << c.id;
        const uint8_t *g = &s[94 + 268 + 8];
        bool upgraded = rd_u16(s, 94 + 268 + 8 + 56) == 3 && g[60] == 24 && g[24] == 0;
        EXPECT_EQ(upgraded, c.version < 302) << c.id;
    }
}

/* Every failing call of a save, disk full or write error: the old file
** stays byte for byte, no temporary is left, 591 or 180 is shown and the
** modified flag stays set. */
TEST_F(Design, SaveIsWholeOrNothingAtEveryFailingCall)
{
    std::mt19937 rng(7);
    random_design(rng);
    std::string path = dir + "/x.dsn";
    std::vector<uint8_t> old = {1, 2, 3};
    for (int i = 0; i < 40000; i++)
        put_point(i);
    spit(path, old);
    static int fail_at, err;
    int n = 1;
    for (; n < 200; n++) {
        for (int e : {ENOSPC, EIO}) {
            fail_at = n;
            err = e;
            dbl_msgs.clear();
            db_set_modified();
            plat_io_fault_set([](int call, const char *) { return call == fail_at ? err : 0; });
            int r = save_to(path);
            plat_io_fault_set(nullptr);
            if (r == 0)
                goto done;
            EXPECT_EQ(slurp(path), old) << n;
            EXPECT_EQ(files_in(dir), 1) << n;
            EXPECT_EQ(dbl_count('e', 591) + dbl_count('e', 180), 1) << n;
            EXPECT_EQ(db_is_modified(), 1) << n;
        }
    }
done:
    EXPECT_GT(n, 3);
    EXPECT_EQ(db_is_modified(), 0);
    auto good = slurp(path);
    EXPECT_TRUE(rd_parse(good).ok);
    /* a process ended at call n leaves the old file or the new one, whole */
    for (int k = 1; k < n; k++) {
        spit(path, old);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            fail_at = k;
            plat_io_fault_set([](int call, const char *) -> int {
                if (call == fail_at)
                    _exit(9);
                return 0;
            });
            save_to(path);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        auto now = slurp(path);
        EXPECT_TRUE(now == old || now == good) << k;
    }
}

TEST_F(Design, SaveOntoADeviceOrUnwritablePlace)
{
    EXPECT_EQ(save_to("/dev/null"), -1);
    EXPECT_EQ(dbl_count('e', 628), 1);
    EXPECT_EQ(save_to(dir + "/no/such/dir/x.dsn"), -1);
    EXPECT_EQ(dbl_count('e', 180), 1);
}

/* Every truncation of a valid file: under 94 bytes 182 and nothing
** changed; else the whole records load and a cut one gives 191. */
TEST_F(Design, EveryTruncationLoadsTheWholeRecords)
{
    std::mt19937 rng(99);
    random_design(rng);
    ASSERT_EQ(save_to(dir + "/t.dsn"), 0);
    auto full = slurp(dir + "/t.dsn");
    rd_file f = rd_parse(full);
    ASSERT_TRUE(f.ok);
    for (size_t len = 0; len <= full.size(); len++) {
        design_reset();
        put_point(3);
        auto before = store_all();
        spit(dir + "/c.dsn", std::vector<uint8_t>(full.begin(), full.begin() + len));
        dbl_msgs.clear();
        int r = dsn_read((dir + "/c.dsn").c_str(), 1, 0);
        if (len < 94) {
            ASSERT_EQ(r, -1) << len;
            EXPECT_EQ(dbl_count('e', 182), 1) << len;
            ASSERT_EQ(store_all(), before) << len;
            continue;
        }
        ASSERT_EQ(r, 0) << len;
        uint32_t whole = 94;
        bool boundary = len == 94;
        for (const rd_rec &x : f.recs) {
            if (x.at + x.size <= len)
                whole = x.at + x.size;
            boundary |= x.at + x.size == len;
        }
        EXPECT_EQ(db_end(), whole) << len;
        EXPECT_EQ(dbl_count('s', 191), boundary ? 0 : 1) << len;
    }
}

/* Damaged files: each loads what is whole before the damage and never
** reads past it; references that name nothing valid become 0. */
TEST_F(Design, DamagedFilesCutOrRefused)
{
    auto header = [] {
        std::vector<uint8_t> b(94, 0);
        b[0] = 0xE5, b[1] = 0xE5, b[2] = 600 & 255, b[3] = 600 >> 8;
        return b;
    };
    auto point = [] {
        auto b = rec(1);
        pad(b, 24, 1);
        return b;
    };
    struct dmg {
        int id;
        std::vector<uint8_t> tail;      /* after a header and one point */
        int cut;                        /* 191 shown */
    };
    auto blob = [](uint32_t len, size_t body) {
        auto b = rec(18);
        raw_u32(b, len);
        pad(b, body, 0);
        return b;
    };
    auto group = [](uint16_t count, uint16_t cap) {
        auto b = rec(11);
        raw_u16(b, count), raw_u16(b, cap);
        pad(b, 4 + 8 * cap, 0);
        return b;
    };
    auto grid = [](uint16_t r, uint16_t c) {
        auto b = rec(5);
        raw_u16(b, r), raw_u16(b, c);
        pad(b, 76, 0);
        return b;
    };
    auto spline_trailer_past = [] {
        auto b = rec(8, 4);
        raw_u16(b, 0);
        pad(b, 42, 0);
        raw_u16(b, 500);    /* trailer entries past the record */
        pad(b, 42, 0);
        return b;
    };
    std::vector<dmg> cases = {
        {1, rec(0), 1},
        {2, rec(10), 1},
        {3, rec(19), 1},
        {4, blob(0, 0), 1},
        {5, blob(4, 0), 1},
        {6, blob(13, 1), 1},
        {7, blob(4000, 10), 1},
        {8, grid(65535, 65535), 1},         /* size beyond 32 bits */
        {9, group(5, 2), 1},                /* slots above capacity */
        {10, spline_trailer_past(), 1},
        {11, {}, 0},
    };
    for (const dmg &c : cases) {
        design_reset();
        auto b = header();
        auto p = point();
        b.insert(b.end(), p.begin(), p.end());
        b.insert(b.end(), c.tail.begin(), c.tail.end());
        spit(dir + "/g.dsn", b);
        dbl_msgs.clear();
        ASSERT_EQ(dsn_read((dir + "/g.dsn").c_str(), 1, 0), 0) << c.id;
        EXPECT_EQ(db_end(), 94u + 32u) << c.id;
        EXPECT_EQ(dbl_count('s', 191), c.cut) << c.id;
    }
    /* references outside, mid-record, of the wrong type and cyclic */
    design_reset();
    uint32_t c1 = put_spline(1, 1, 0, 0, 0, 0);
    uint32_t s1 = put_gsurf(c1);
    put_group({{s1, c1}, {c1 + 2, 999999}, {c1, s1}}, 3);
    ent_put(c1 + 52 + 56 + 10, &c1, 4);     /* the next curve is itself */
    ASSERT_EQ(save_to(dir + "/k.dsn"), 0);
    auto good = slurp(dir + "/k.dsn");
    /* a file written by another program with stray references */
    rd_file f = rd_parse(good);
    ASSERT_TRUE(f.ok);
    uint32_t gat = f.recs[2].at;
    uint32_t stray[] = {f.recs[0].at + 2, 123456789, f.recs[1].at};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++)
            good[gat + 16 + 8 * i + 4 + k] = (uint8_t)(stray[i] >> (8 * k));
    spit(dir + "/k2.dsn", good);
    ASSERT_EQ(dsn_read((dir + "/k2.dsn").c_str(), 1, 0), 0);
    rd_file back = rd_parse(store_all());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(rd_refs_check(back), "");
    /* a FIFO is refused without blocking */
    std::string fifo = dir + "/p.dsn";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dbl_msgs.clear();
    EXPECT_EQ(dsn_read(fifo.c_str(), 1, 0), -1);
    EXPECT_EQ(dbl_count('e', 628), 1);
}

/* A design larger than the store is refused before anything changes. */
TEST_F(Design, BeyondTheStoreCapacityNothingChanges)
{
    put_point(5);
    auto before = store_all();
    std::vector<uint8_t> b(94, 0);
    b[0] = 0xE5, b[1] = 0xE5, b[2] = 600 & 255, b[3] = 600 >> 8;
    auto big = raw_header(18, 0, 0, 0, 0);
    raw_u32(big, db_capacity());
    b.insert(b.end(), big.begin(), big.end());
    b.resize(94 + db_capacity(), 0);
    spit(dir + "/big.dsn", b);
    dbl_msgs.clear();
    EXPECT_EQ(dsn_read((dir + "/big.dsn").c_str(), 1, 0), -1);
    EXPECT_EQ(dbl_count('e', 1270), 1);
    EXPECT_EQ(store_all(), before);
    /* a merge that does not fit keeps the design too */
    b.resize(94 + db_capacity() - 60);
    spit(dir + "/big.dsn", b);
    EXPECT_EQ(dsn_read((dir + "/big.dsn").c_str(), 1, 1), -1);
    EXPECT_EQ(store_all(), before);
}

/* New and open as commands: the new-design state, the titles by message,
** the modified flag, and discarding changes only when the answer is yes. */
TEST_F(Design, NewAndOpenByName)
{
    put_point(1);
    ASSERT_EQ(save_to(dir + "/n.dsn"), 0);
    put_point(2);
    dbl_yes_no_answer = 0;
    EXPECT_EQ(dsn_new_cmd(), -1);                   /* changes kept */
    EXPECT_EQ(db_end(), 94u + 64u);
    EXPECT_EQ(dbl_questions, std::vector<int>({178}));
    dbl_yes_no_answer = 1;
    EXPECT_EQ(dsn_new_cmd(), 0);
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(db_is_modified(), 0);
    EXPECT_EQ(db_deleted_count(), 0u);
    char title[256];
    ASSERT_EQ(title_get(title, sizeof title), 0);
    EXPECT_STREQ(title, "#813");
    std::vector<uint8_t> fresh(94, 0);
    fresh[0] = fresh[1] = 0xE5;
    fresh[2] = 600 & 255;
    fresh[3] = 600 >> 8;
    std::memcpy(&fresh[44], "6.1", 3);
    std::memcpy(&fresh[56], "untitled", 8);
    fresh[52] = 1;                                  /* made in the session's inches */
    EXPECT_EQ(store_all(), fresh);
    /* by name from the slot's directory and extension */
    snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s/", dir.c_str());
    snprintf(path_slot_get(SLOT_DSN)->ext, 4, "dsn");
    EXPECT_EQ(dsn_open_named("n", 0, 1, 0), 0);
    EXPECT_EQ(db_end(), 94u + 32u);
    EXPECT_EQ(std::string(path_slot_get(SLOT_DSN)->path), dir + "/n.dsn");
    EXPECT_EQ(dsn_open_named("missing", 0, 1, 0), -1);
    EXPECT_EQ(db_end(), 94u + 32u);
    EXPECT_EQ(dbl_count('e', 181), 1);
}

/* A save as onto a file another instance wrote since we read it asks
** first; no keeps the other's file. */
TEST_F(Design, ChangedOnDiskIsNoticed)
{
    put_point(1);
    std::string path = dir + "/s.dsn";
    ASSERT_EQ(save_to(path), 0);
    EXPECT_EQ(dsn_file_changed(path.c_str()), 0);
    usleep(10000);
    spit(path, slurp(path));                        /* rewritten elsewhere */
    EXPECT_EQ(dsn_file_changed(path.c_str()), 1);
    EXPECT_EQ(dsn_file_changed((dir + "/other.dsn").c_str()), 0);
}

}  // namespace

namespace {

/* Records built from the layout table: the numbers that matter given, the
** rest in range. */
std::vector<uint8_t> f64s(uint8_t type, std::initializer_list<double> v)
{
    auto b = rec(type);
    for (double x : v)
        raw_f64(b, x);
    return b;
}

std::vector<uint8_t> spline2(double t0, double t1, double node_x)
{
    auto b = rec(8);
    raw_u16(b, 2), raw_u16(b, 0);
    raw_f64(b, t0), raw_f64(b, 0), raw_f64(b, t1), raw_f64(b, 0);
    raw_u32(b, 0), raw_u32(b, 0);
    for (double p : {node_x, 1.0})
        for (double v : {p, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0})
            raw_f64(b, v);
    return b;
}

std::vector<uint8_t> ncurve2(std::initializer_list<double> knots, double w)
{
    auto b = rec(12);
    raw_u16(b, 2), raw_u16(b, 2);
    raw_f64(b, 0), raw_f64(b, 1);
    pad(b, 16, 0);
    for (double k : knots)
        raw_f64(b, k);
    for (double v : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0})
        raw_f64(b, v);
    raw_f64(b, 1), raw_f64(b, w);
    return b;
}

std::vector<uint8_t> view_zoom(float zoom)
{
    auto b = rec(9);
    b[2] = 77;  /* view number 77 */
    b[3] = 0;
    std::vector<uint8_t> v(232, 0);
    double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(&v[36], rot, sizeof rot);
    memcpy(&v[228], &zoom, 4);
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

}  // namespace

/* A record holding a value no geometry can use (NaN, infinity, beyond
** 1e12, knots that go back, a weight of 0, a negative radius, a range
** outside the nodes) is left out with a message naming it; the records
** around it load, by open and by merge, and a save drops it. */
TEST_F(Design, RecordsWithValuesOutOfRangeAreLeftOut)
{
    const double nan = std::nan(""), inf = HUGE_VAL, turn = 2 * M_PI;
    struct vcase {
        const char *what;
        std::vector<uint8_t> r;
        bool out;
    } cases[] = {
        {"point NaN", f64s(1, {nan, 0, 0}), true},
        {"point 1e13", f64s(1, {0, 1e13, 0}), true},
        {"point 1e11", f64s(1, {0, 1e11, 0}), false},
        {"line inf", f64s(2, {0, 0, 0, inf, 1, 0}), true},
        {"arc radius -1", f64s(7, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1}), true},
        {"arc sweep 7", f64s(7, {0, 0, 0, 0, 0, 1, 1, 0, 0, 7, 1}), true},
        {"arc full turn", f64s(7, {0, 0, 0, 0, 0, 1, 1, 0, 0, turn, 1}), false},
        {"spline range NaN", spline2(nan, 1, 0), true},
        {"spline range past its nodes", spline2(0, 5, 0), true},
        {"spline node inf", spline2(0, 1, -inf), true},
        {"spline whole", spline2(0, 1, 0), false},
        {"nurbs knots back", ncurve2({0, 1, 0.5, 1}, 1), true},
        {"nurbs weight 0", ncurve2({0, 0, 1, 1}, 0), true},
        {"nurbs knot NaN", ncurve2({0, 0, nan, 1}, 1), true},
        {"nurbs whole", ncurve2({0, 0, 1, 1}, 1), false},
        {"view zoom NaN", view_zoom(std::nanf("")), true},
        {"point vector inf", f64s(15, {0, 0, 0, 0, 0, -inf}), true},
    };
    std::vector<uint8_t> head(94, 0);
    head[0] = 0xE5, head[1] = 0xE5, head[2] = 600 & 255, head[3] = 600 >> 8;
    auto good = f64s(1, {1, 2, 3});
    for (const vcase &c : cases) {
        for (int merge = 0; merge < 2; merge++) {
            design_reset();
            if (merge)
                put_point(9);
            uint32_t base = db_end();
            auto b = head;
            b.insert(b.end(), good.begin(), good.end());
            b.insert(b.end(), c.r.begin(), c.r.end());
            b.insert(b.end(), good.begin(), good.end());
            std::string name = dir + "/v.dsn";
            spit(name, b);
            dbl_msgs.clear();
            ASSERT_EQ(dsn_read(name.c_str(), 1, merge), 0) << c.what;
            EXPECT_EQ(dsn_read_dropped(), c.out ? 1u : 0u) << c.what << " merge " << merge;
            EXPECT_EQ(dbl_count('e', 2101), c.out ? 1 : 0) << c.what;
            /* the two points around it are live and whole */
            ASSERT_EQ(db_end(), base + 2 * 32 + c.r.size()) << c.what;
            ent_header h;
            for (uint32_t at : {base, base + 32 + (uint32_t)c.r.size()}) {
                ent_header_get(&h, at);
                EXPECT_EQ(h.flags & ENT_DELETED, 0) << c.what;
            }
            ent_header_get(&h, base + 32);
            EXPECT_EQ((h.flags & ENT_DELETED) != 0, c.out) << c.what << " merge " << merge;
        }
        /* saved, the file holds the points without it */
        ASSERT_EQ(save_to(dir + "/s.dsn"), 0);
        rd_file f = rd_parse(slurp(dir + "/s.dsn"));
        ASSERT_TRUE(f.ok) << c.what;
        size_t points = 0;
        for (const rd_rec &r : f.recs)
            points += r.type == 1;
        EXPECT_EQ(points, c.out || c.r[0] != 1 ? 3u : 4u) << c.what;
    }
}

/* A read-only design file is not replaced by a save: message 2100, the
** file as it was, no temporary left; another name saves. */
TEST_F(Design, AReadOnlyFileIsNotReplaced)
{
    put_point(1);
    std::string ro = dir + "/ro.dsn";
    spit(ro, {1, 2, 3});
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    dbl_msgs.clear();
    EXPECT_EQ(save_to(ro), -1);
    EXPECT_EQ(dbl_count('e', 2100), 1);
    EXPECT_EQ(slurp(ro), std::vector<uint8_t>({1, 2, 3}));
    struct stat st;
    ASSERT_EQ(stat(ro.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(files_in(dir), 1);
    EXPECT_TRUE(db_is_modified());
    EXPECT_EQ(save_to(dir + "/other.dsn"), 0);
    EXPECT_FALSE(db_is_modified());
}

/* A save killed before its rename leaves its temporary; the next save of
** that file removes it, and only temporaries of processes that ended:
** a live process's, another file's and names that merely look alike stay. */
TEST_F(Design, DeadSavesTemporariesGoAtTheNextSave)
{
    std::string target = dir + "/t.dsn";
    put_point(1);
    ASSERT_EQ(save_to(target), 0);
    static int kill_at;
    int left = 0;
    auto temps = [&] {
        int n = 0;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = readdir(d))
            n += std::string(e->d_name).rfind("t.dsn.", 0) == 0 && e->d_name[strlen(e->d_name) - 1] == '~';
        closedir(d);
        return n;
    };
    for (kill_at = 1; kill_at < 40; kill_at++) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            put_point(2);
            plat_io_fault_set([](int call, const char *) -> int {
                if (call == kill_at)
                    _exit(9);
                return 0;
            });
            _exit(save_to(target) == 0 ? 0 : 1);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        if (WEXITSTATUS(st) != 9)
            break;
        left += temps();    /* each save removes the one before it */
        EXPECT_LE(temps(), 1) << kill_at;
    }
    EXPECT_GT(left, 0);
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    for (const std::string &n : {std::string("t.dsn.1-1~"), std::string("t.dsnx.99999999-1~"),
                                 std::string("u.dsn.99999999-1~"), std::string("t.dsn.99999999-1"),
                                 "t.dsn." + std::to_string(getppid()) + "-3~",
                                 "t.dsn." + std::to_string(gone) + "-7~"})
        spit(dir + "/" + n, {1});
    ASSERT_EQ(save_to(target), 0);
    std::vector<std::string> after;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            after.push_back(e->d_name);
    closedir(d);
    std::sort(after.begin(), after.end());
    /* pid 1 is alive (init), so is the test's parent */
    std::vector<std::string> want = {"t.dsn", "t.dsn.1-1~", "t.dsn.99999999-1",
                                     "t.dsn." + std::to_string(getppid()) + "-3~", "t.dsnx.99999999-1~",
                                     "u.dsn.99999999-1~"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(after, want);
}
