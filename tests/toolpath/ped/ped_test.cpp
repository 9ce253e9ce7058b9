/*
** ped_test.cpp -- the path editor: loading (every record by its count, the
** refusals), stepping, deleting with the arc repair, the record messages,
** inserting and changing records, and saving read back by a reader of the
** file layout; a failure at any write keeps the old file.
*/
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "../core/mfile_fix.h"
#include "../core/mread.h"
#include "env.h"
#include "framework/cfg.h"
#include "framework/plst.h"
#include "framework/pt_in.h"
#include "platform/plat.h"
#include "toolpath/ped.h"

namespace {

// Drives the path editor through its public calls: a fixture built in memory is written to one
// temporary directory, loaded, stepped through or changed, and the list, the logged calls or the
// saved bytes are compared with expected values. The editor's list, its current record and the
// answer queues are global state that outlives a call, so a case has to load its path and fill the
// queues before the call that consumes them. Positions count from 0 in the loaded list, where 200
// and 221 take places 0 and 1 ahead of the fixture's own records.
std::string dir()
{
    static std::string d;
    if (d.empty()) {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/qx_ped_XXXXXX";
        d = mkdtemp(t);
    }
    return d;
}
std::string at(const std::string &n) { return dir() + "/" + n; }

// Drops the previous list, writes the fixture under the temporary directory and returns ped_load's
// result. The file stays on disk, so a test can afterwards give the same path to a file dialog
// through dlg_answers.
int load(const mf_bytes &f, const char *name = "p.inc")
{
    ped_cleanup();
    f.save(at(name));
    return ped_load(at(name).c_str());
}

/* The list in order, as code[:words]. */
std::vector<int> codes()
{
    std::vector<int> out;
    plst *l = ped_list();
    uint32_t here;
    // Walking the list moves its current record, so the handle is kept here and restored at the
    // end. Without that, a check of pos() or cur() after codes() would see the last record instead
    // of the one the editor left current.
    plst_current(l, &here);
    void *d;
    uint32_t n;
    for (int more = plst_first(l, &d, &n) == 0; more;) {
        out.push_back(static_cast<ped_rec *>(d)->code);
        // Leaves at the last record before asking for a next one, so the walk doesn't depend on
        // what plst_next does at the end of the list.
        if (plst_at_last(l))
            break;
        more = plst_next(l, &d, &n) == 0;
    }
    plst_goto(l, here, &d, &n);
    return out;
}

/* Position of the current record in list order. */
int pos()
{
    // Finds the index by comparing handles while counting from the first record, then goes back to
    // the saved handle, so asking for the position doesn't change it.
    plst *l = ped_list();
    uint32_t here;
    plst_current(l, &here);
    void *d;
    uint32_t n;
    int i = 0;
    for (int more = plst_first(l, &d, &n) == 0; more; i++) {
        uint32_t c;
        plst_current(l, &c);
        if (c == here)
            break;
        more = plst_next(l, &d, &n) == 0;
    }
    plst_goto(l, here, &d, &n);
    return i;
}

// Steps from the first record with the editor's own commands, so prompts and markers are produced
// on the way as well. A p beyond the end stops at the last record, because PED_NEXT stays there.
void go(int p)
{
    ped_step(PED_FIRST);
    for (int i = 0; i < p; i++)
        ped_step(PED_NEXT);
}

// Gives null when the list has no record to hand out; otherwise the payload is read from data,
// with words as its length in 16-bit units.
ped_rec *cur()
{
    void *d;
    uint32_t n;
    return plst_get(ped_list(), &d, &n) == 0 ? static_cast<ped_rec *>(d) : nullptr;
}

/* Two passes: rapid, feed, arc, pass end; rapid, feed, pass end. */
mf_bytes two_passes()
{
    // Once loaded, these records take places 2 to 10: tool 2, feed value 3, rapid 4, feed 5, arc
    // 6, pass end 7, rapid 8, feed 9, pass end 10. The step, delete and insert tables below use
    // these numbers, so adding a record here shifts their expectations.
    mf_bytes f;
    // The third argument of rec adds zero words after the floats: four floats and one word make 9
    // words, or 20 bytes with the code and count bytes.
    f.rec(7, {0, 3, 0, 0}, 1).rec(204, {100});
    f.rec(0, {0, 0, 5}).rec(1, {10, 0, 0}).rec(3, {10, 5, 0, 0, 0, 1, 10, 10, 0, 5}).rec(220, {});
    f.rec(0, {20, 0, 5}).rec(1, {30, 0, 0}).rec(220, {});
    return f;
}

// The list is expected to start with 200 and 221 even when the file has no block, as in case 3. A
// stop code is a single byte without a count, which is why case 1 can go on reading right behind
// it. Case 4 announces 6 words, 12 bytes, but only 2 bytes follow. Case 5 gives code 206 just 6
// words, where the tool plane further down uses 48.
TEST(PathEditLoad, RecordsByTheirCount)
{
    struct {
        const char      *what;
        mf_bytes         file;
        int              result;
        std::vector<int> list;
        std::string      msg;
    } cases[] = {
        /* 0 */ {"two passes", two_passes(), 0, {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220}, ""},
        /* 1 */ {"records after the stop are kept", mf_bytes().rec(1, {1, 2, 3}).raw({255}).rec(0, {4, 5, 6}), 0,
                 {200, 221, 1, 255, 0}, ""},
        /* 2 */ {"200 and 202 with payload keep it", mf_bytes().rec(202, {1}).rec(200, {2, 3}).rec(1, {1, 1, 1}), 0,
                 {200, 221, 202, 200, 1}, ""},
        /* 3 */ {"old version without a block", mf_bytes(59111, 301, false).rec(1, {1, 2, 3}), 0, {200, 221, 1}, ""},
        /* 4 */ {"cut record", mf_bytes().rec(1, {1, 2, 3}).raw({0, 6, 1, 2}), -1, {}, "error 1290"},
        /* 5 */ {"count too small for its code", mf_bytes().rec(206, {1, 2, 3}), -1, {}, "error 1290"},
        /* 6 */ {"count byte missing", mf_bytes().raw({1}), -1, {}, "error 1290"},
        /* 7 */ {"bad magic", mf_bytes(17), -1, {}, ""},
        /* 8 */ {"bad version", mf_bytes(59111, 300), -1, {}, ""},
        /* 9 */ {"cut block record", mf_bytes(59111, 302, false).raw({221, 95, 0, 0}), -1, {}, "error 1290"},
        /* 10 */ {"moves holding NaN or infinity are left out, once told",
                  mf_bytes().rec(1, {1, 2, 3}).rec(1, {std::nan(""), 0, 0}).rec(0, {4, HUGE_VAL, 6}).rec(0, {4, 5, 6}),
                  0, {200, 221, 1, 0}, "error 2102"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        log_reset();
        EXPECT_EQ(load(c.file), c.result);
        if (c.result == 0) {
            EXPECT_EQ(codes(), c.list);
        }
        // An empty message means the log isn't checked, not that it must be silent: bad magic and
        // bad version are tested by their -1 alone.
        if (!c.msg.empty()) {
            EXPECT_EQ(log_count(c.msg), 1);
        }
    }
    /* a file larger than the buffer is refused whole */
    log_reset();
    // The settings are shared with the other tests, so the old limit is kept here and put back
    // after the check. A move takes 2 + 12 bytes, so the 100 moves come to 1400 bytes, more than 1
    // KB.
    int kb = cfg_settings()->path_edit_kb;
    cfg_settings()->path_edit_kb = 1;
    mf_bytes big;
    for (int i = 0; i < 100; i++)
        big.rec(1, {(double)i, 0, 0});
    EXPECT_EQ(load(big), -1);
    EXPECT_EQ(log_count("error 767"), 1);
    cfg_settings()->path_edit_kb = kb;
    ped_cleanup();
}

/* Every truncation of a fixture either loads the records before the cut
** or is refused with the file and offset; nothing is read past the data. */
TEST(PathEditLoad, EveryTruncation)
{
    mf_bytes f = two_passes();
    std::vector<size_t> bounds;
    // Records begin at byte 286, after a 94-byte header and a block record of 2 + 2 * 95 = 192
    // bytes. A step covers the code byte, the count byte and two bytes per counted word: the tool
    // record counts 9 words, so the next one starts at 286 + 20 = 306.
    for (size_t a = 286; a < f.b.size(); a += 2 + 2u * f.b[a + 1])
        bounds.push_back(a);
    bounds.push_back(f.b.size());
    // Starts with an empty file, which must be refused, and ends one byte short of the whole
    // fixture.
    for (size_t n = 0; n < f.b.size(); n++) {
        SCOPED_TRACE(n);
        log_reset();
        mf_bytes t = f;
        t.b.resize(n);
        int r = load(t);
        // Byte 94 is the end of the header. A file cut there has neither block nor records, yet it
        // loads and gives the two leading entries.
        bool boundary = n == 94 || std::find(bounds.begin(), bounds.end(), n) != bounds.end();
        EXPECT_EQ(r, boundary ? 0 : -1);
        if (r == 0) {
            size_t recs = 0;
            // Record starts below the cut are the records that lie whole before it. With n = 306
            // only 286 is below, so one record is expected and the list has 2 + 1 entries; with n
            // = 286 or 94 there are none.
            while (recs < bounds.size() && bounds[recs] < n)
                recs++;
            EXPECT_EQ(codes().size(), 2 + recs);
        }
    }
    ped_cleanup();
}

// Page steps aim at the pass ends, places 7 and 10. From 9 page up stops at 7, while from 5 there
// is no earlier pass end and it goes on to 0. Page down from 7 moves on to 10 and doesn't count
// the pass end it stands on.
TEST(PathEditSteps, KeysAndItems)
{
    struct {
        int              from;
        std::vector<int> cmds;
        int              to;
    } cases[] = {
        /* 0 */ {5, {PED_FIRST}, 0},
        /* 1 */ {5, {PED_LAST}, 10},
        /* 2 */ {0, {PED_PREV}, 0},                  /* nothing before the first */
        /* 3 */ {10, {PED_NEXT}, 10},
        /* 4 */ {5, {PED_PAGE_UP}, 0},               /* first pass: back to the first record */
        /* 5 */ {9, {PED_PAGE_UP}, 7},
        /* 6 */ {2, {PED_PAGE_DOWN}, 7},
        /* 7 */ {7, {PED_PAGE_DOWN}, 10},
        /* 8 */ {10, {PED_PAGE_DOWN}, 10},
        /* 9 */ {3, {PED_NEXT, PED_NEXT, PED_PREV}, 4},
    };
    // One load serves all the cases, because stepping leaves the records alone and go() sets the
    // start again.
    ASSERT_EQ(load(two_passes()), 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        go(cases[i].from);
        for (int c : cases[i].cmds)
            ped_step(c);
        EXPECT_EQ(pos(), cases[i].to);
    }
    ped_cleanup();
}

// The record under test is the last one in its file, so PED_LAST shows it whatever the load left
// current. Arcs are prompted with the end point, floats 6 to 8 of the payload, ahead of the
// centre, floats 0 to 2. In case 8 the pass end has no point of its own, so its one marker comes
// from the feed move before it.
TEST(PathEditShow, MessagesAndMarkers)
{
    struct {
        mf_bytes    file;
        std::string prompt;
        int         marks;
    } cases[] = {
        /* 0 */ {mf_bytes().rec(0, {1, 2, 3}), "prompt 482 1 2 3", 1},
        /* 1 */ {mf_bytes().rec(11, {1, 2, 3}), "prompt 484 1 2 3", 1},
        /* 2 */ {mf_bytes().rec(3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1}), "prompt 486 1 0 0 0 0 0", 1},
        /* 3 */ {mf_bytes().rec(12, {0, 0, 0, 0, 0, 1, 1, 0, -2, 1}), "prompt 909 1 0 -2 0 0 0", 1},
        /* 4 */ {mf_bytes().rec(82, {1, 1, 0, 4}), "prompt 495 1 1 0 4", 1},
        /* 5 */ {mf_bytes().rec(101, {1, 2, 3, 0, 0, 1}), "prompt 494 1 2 3 0 0 1", 1},
        /* 6 */ {mf_bytes().rec(204, {250}), "prompt 501 250", 0},
        /* 7 */ {mf_bytes().raw({210, 3, 'a', 'b', 'c', 'd', 0, 0}), "prompt 503 'abcd'", 0},
        /* 8 */ {mf_bytes().rec(1, {5, 5, 5}).rec(220, {}), "prompt 506", 1},     /* the point before */
        /* 9 */ {mf_bytes().rec(150, {}, 2), "prompt 507 150", 0},
        /* 10 */ {mf_bytes().rec(5, {}, 2), "prompt 488 0", 0},
        /* 11 */ {mf_bytes().rec(207, {}, 26), "prompt 645 0 0 0 0 0 0 0 0 0 0 0 0", 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        log_reset();
        ASSERT_EQ(load(cases[i].file), 0);
        ped_step(PED_LAST);
        EXPECT_EQ(last_prompt(), cases[i].prompt);
        EXPECT_EQ((int)marks.size(), cases[i].marks);
    }
    /* the tool plane moves shown points only with the coordinate mode on */
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        log_reset();
        // A global that the editor reads, so the loop sets it back to 0 after each round to keep
        // later tests in plain coordinates.
        viewcoords = on;
        mf_bytes f;
        f.rec(206, {}, 48);
        /* the inverse of a shift by (10, 0, 0): points are shown shifted back */
        double w[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 0};
        // The 48 zero words just added are the last 96 bytes, exactly 12 doubles. The matrix must
        // be copied in before the next record is appended, as the offset is taken from the end of
        // the buffer.
        std::memcpy(f.b.data() + f.b.size() - 96, w, sizeof w);
        f.rec(0, {1, 2, 3});
        ASSERT_EQ(load(f), 0);
        // ped_edit opens the file itself through the dialog answer, steps to the move at the end
        // of the list and leaves on 31.
        menu_answers = {PED_LAST, 31};
        dlg_answers = {at("p.inc")};
        EXPECT_EQ(ped_edit(), 1);
        ASSERT_GE(log_count("prompt 482"), 1);
        bool found = false;
        // The whole log is searched for an exact prompt, which tells the two modes apart: x stays
        // 1 with the mode off and becomes 1 + 10 = 11 with it on.
        for (auto &s : call_log)
            found |= s == (on ? "prompt 482 11 2 3" : "prompt 482 1 2 3");
        EXPECT_TRUE(found);
        viewcoords = 0;
    }
}

// An arc needs a move before it to start from. Case 0 removes the feed at 5, but the rapid at 4
// still leads into the arc, so it stays. Case 1 removes 4 and 5, leaving only the tool and the
// feed value in front, so code 3 turns into 1. Case 2 removes 2 to 5 with the same effect, hence
// the 3 - 2 in its list. Page down removes the pass end it reaches as well: places 4 to 7 go.
TEST(PathEditDelete, RangesAndArcRepair)
{
    struct {
        const char      *what;
        int              from, item, to;      /* to: the record picked, for item 8 */
        std::vector<int> left;
        int              at;                  /* current position afterwards */
    } cases[] = {
        /* 0 */ {"current", 5, 5, 0, {200, 221, 7, 204, 0, 3, 220, 0, 1, 220}, 5},
        /* 1 */ {"first move before an arc becomes a feed", 4, 9, 0, {200, 221, 7, 204, 1, 220, 0, 1, 220}, 4},
        /* 2 */ {"to first skips header and block", 5, 6, 0, {200, 221, 3 - 2, 220, 0, 1, 220}, 2},
        /* 3 */ {"to last", 8, 10, 0, {200, 221, 7, 204, 0, 1, 3, 220}, 7},
        /* 4 */ {"current and previous", 9, 7, 0, {200, 221, 7, 204, 0, 1, 3, 220, 220}, 8},
        /* 5 */ {"page down to the pass end", 4, PED_PAGE_DOWN, 0, {200, 221, 7, 204, 0, 1, 220}, 4},
        /* 6 */ {"page up to the pass end", 9, PED_PAGE_UP, 0, {200, 221, 7, 204, 0, 1, 3, 220}, 7},
        /* 7 */ {"header refused", 0, 5, 0, {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220}, 0},
        /* 8 */ {"block refused", 1, 5, 0, {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220}, 1},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        log_reset();
        ASSERT_EQ(load(two_passes()), 0);
        go(c.from);
        ped_delete(c.item);
        EXPECT_EQ(codes(), c.left);
        EXPECT_EQ(pos(), c.at);
        // The order of the table matters here: the first seven rows change the list, while the
        // last two are refused, log error 657 once and leave the path unmodified. A new row has to
        // go on the matching side.
        EXPECT_EQ(ped_modified(), i < 7 ? 1 : 0);
        if (i >= 7) {
            EXPECT_EQ(log_count("error 657"), 1);
        }
        if (i == 1 || i == 2) {
            // The former arc is the first record behind the deleted range, so it now stands at 4
            // in case 1 and at 2 in case 2.
            go(i == 1 ? 4 : 2);
            ped_rec *r = cur();
            ASSERT_NE(r, nullptr);
            float p[3];
            std::memcpy(p, r->data, 12);
            // Of the arc's ten floats only the end point remains, three floats or 6 words, the
            // size of an ordinary feed move.
            EXPECT_EQ(r->words, 6);
            EXPECT_EQ(p[0], 10);           /* the arc's end point */
            EXPECT_EQ(p[1], 10);
        }
    }
    ped_cleanup();
}

TEST(PathEditRecords, InsertAndChange)
{
    struct {
        const char       *what;
        int               from;
        std::vector<int>  menus;          /* insert menu answers, ended by back */
        // A point with z at PT_BACK_Z ends a chain of picks: in case 0 two points are taken and
        // the third answer stops it, so two rapids are inserted.
        std::deque<vec3>  pts;
        std::deque<std::string> forms;
        std::vector<int>  list;           /* codes afterwards */
        // A float takes two words. The hole holds four floats, 8 words; with an axis there are
        // seven floats, 14 words. For "hello" the rule gives (5 + 2) / 2 = 3 words.
        std::vector<int>  words;          /* of the inserted records, in order */
    } cases[] = {
        /* 0 */ {"rapids one after another until Esc", 4, {0}, {{1, 1, 1}, {2, 2, 2}, {0, 0, PT_BACK_Z}}, {},
                 {200, 221, 7, 204, 0, 0, 0, 1, 3, 220, 0, 1, 220}, {6, 6}},
        /* 1 */ {"hole gets 8 words", 10, {3}, {{5, 5, 0}}, {"2.5"}, {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220, 82}, {8}},
        /* 2 */ {"multi-axis hole gets 14 words", 10, {10, 3}, {{5, 5, 0}, {5, 5, 1}}, {"2.5"},
                 {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220, 182}, {14}},
        /* 3 */ {"feed value", 2, {5}, {}, {"321"}, {200, 221, 7, 204, 204, 0, 1, 3, 220, 0, 1, 220}, {2}},
        /* 4 */ {"text gets (length + 2) / 2 words", 2, {8}, {}, {"hello"},
                 {200, 221, 7, 210, 204, 0, 1, 3, 220, 0, 1, 220}, {3}},
        /* 5 */ {"end of pass", 2, {4}, {}, {}, {200, 221, 7, 220, 204, 0, 1, 3, 220, 0, 1, 220}, {0}},
        /* 6 */ {"cancelled form inserts nothing", 2, {5}, {}, {""}, {200, 221, 7, 204, 0, 1, 3, 220, 0, 1, 220}, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        log_reset();
        ASSERT_EQ(load(two_passes()), 0);
        machine_choice = 4;
        go(c.from);
        menu_answers.assign(c.menus.begin(), c.menus.end());
        // The closing 31 leaves the insert menu; the rows list only the items chosen before it.
        menu_answers.push_back(31);
        points = c.pts;
        form_answers = c.forms;
        EXPECT_EQ(ped_insert_menu(), 0);
        EXPECT_EQ(codes(), c.list);
        // The multi-axis choice outlives the menu call. Item 10 is therefore answered again with
        // another machine, or the following cases would start from the multi-axis menu.
        if (i == 2) {
            menu_answers = {10, 31};
            machine_choice = 2;
            ped_insert_menu();           /* back to the 3-axis menu */
        }
        /* the inserted records are the ones after the start */
        go(c.from);
        // New records go in behind the current one and keep the order they were entered in, so
        // stepping on from the start meets them one by one.
        for (size_t k = 0; k < c.words.size(); k++) {
            ped_step(PED_NEXT);
            EXPECT_EQ(cur()->words, c.words[k]);
        }
        if (i == 2) {
            float ax[3];
            // The axis follows the hole's four floats, hence offset 16. From (5, 5, 0) to (5, 5,
            // 1) the direction is (0, 0, 1).
            std::memcpy(ax, cur()->data + 16, 12);
            EXPECT_EQ(ax[2], 1.0f);      /* the axis from the second point, unit */
        }
        EXPECT_EQ(ped_modified(), c.words.empty() ? 0 : 1);
    }
    /* a vector another program sent since the last multi-axis record is the
       axis: no second point is asked, and the vector is used up */
    log_reset();
    ASSERT_EQ(load(two_passes()), 0);
    go(10);
    // The vector has length 5, so the stored axis must be (0, 0.6, 0.8). The valid flag has to be
    // set along with it and is cleared once the vector has been used.
    pt_in_last2 = {0, 3, 4};
    pt_in_valid2 = 1;
    // machine_choice is still 4 from the last table row, so item 10 switches to the multi-axis
    // menu again. Only one point is queued, since no second one may be asked for.
    menu_answers = {10, 3, 31};
    points = {{5, 5, 0}};
    form_answers = {"2.5"};
    EXPECT_EQ(ped_insert_menu(), 0);
    EXPECT_EQ(log_count("point 519"), 0);
    EXPECT_EQ(pt_in_valid2, 0);
    go(10);
    ped_step(PED_NEXT);
    ASSERT_EQ(cur()->code, 182);
    float ax[3];
    std::memcpy(ax, cur()->data + 16, 12);
    EXPECT_FLOAT_EQ(ax[0], 0.0f);
    EXPECT_FLOAT_EQ(ax[1], 0.6f);
    EXPECT_FLOAT_EQ(ax[2], 0.8f);
    // Returns to the 3-axis menu, because the choice would otherwise carry over into the tests
    // that follow.
    menu_answers = {10, 31};
    machine_choice = 2;
    ped_insert_menu();
    ped_cleanup();

    /* changing: a feed move's point, a feed value, a record without a form */
    log_reset();
    ASSERT_EQ(load(two_passes()), 0);
    go(5);
    points = {{7, 8, 9}};
    EXPECT_EQ(ped_edit_current(), 0);
    float p[3];
    std::memcpy(p, cur()->data, 12);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[2], 9);
    go(3);
    form_answers = {"55.5"};
    EXPECT_EQ(ped_edit_current(), 0);
    EXPECT_EQ(log_count("form 110 '100.00'"), 1);     /* the old value shown */
    std::memcpy(p, cur()->data, 4);
    // 55.5 can be held exactly in a float, so a plain equality check is enough.
    EXPECT_EQ(p[0], 55.5f);
    go(7);                               /* an end of pass has nothing to edit */
    EXPECT_EQ(ped_edit_current(), -1);
    EXPECT_EQ(log_count("error 520"), 1);
    ped_cleanup();
}

/* Saving: the bytes read back by a reader of the file layout; a failure at
** any write keeps the old file whole. */
TEST(PathEditSave, ReadBackAndFailures)
{
    mf_bytes f = two_passes();
    // A stop code with a move behind it: the save has to write both back, although the layout
    // reader stops at the stop code. That is why the bytes are compared as well as the records.
    f.raw({255}).rec(1, {1, 2, 3});
    ASSERT_EQ(load(f, "s.inc"), 0);
    go(5);
    ped_delete(5);
    dlg_answers = {at("s.inc")};
    ASSERT_EQ(ped_save(), 0);
    std::vector<uint8_t> got = mr_bytes(at("s.inc"));
    std::vector<uint8_t> want = f.b;
    // The tool takes 20 bytes, the feed value 6 and the rapid 14, so the first feed starts at 326
    // and ends before 340. The rapid still leads into the arc after the deletion, so no other byte
    // changes and cutting these 14 out of the original gives the expected file.
    size_t feed = 286 + 20 + 6 + 14;        /* the first feed record */
    want.erase(want.begin() + (long)feed, want.begin() + (long)feed + 14);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); k++)
        ASSERT_EQ(got[k], want[k]) << "byte " << k;
    mr_file m = mr_read(at("s.inc"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.recs[0].code, 221);
    EXPECT_EQ(m.recs.back().code, 220);      /* the reader stops at the stop code */
    EXPECT_EQ(ped_modified(), 0);

    /* failing the n-th file call: the old file stays as it was */
    static int fail_at, calls;
    // Each round fails one file call later than the round before. The first save that succeeds
    // made fewer calls than fail_at, so the earlier rounds have covered every call it makes, and
    // the loop ends. Both counters are static so that the hook can use them without a capture.
    for (fail_at = 1; fail_at < 20; fail_at++) {
        SCOPED_TRACE(fail_at);
        log_reset();
        go(3);
        // Deletes a record before the save so that the list differs from the file on disk; if both
        // were equal, a file replaced in spite of the failure would go unnoticed.
        ped_delete(5);
        calls = 0;
        dlg_answers = {at("s.inc")};
        std::vector<uint8_t> before = mr_bytes(at("s.inc"));
        // The hook goes in after the old bytes are read and comes off before they are compared, so
        // only calls made by the save are counted. A nonzero return makes that call fail.
        plat_io_fault_set([](int, const char *) { return ++calls == fail_at ? 5 : 0; });
        int r = ped_save();
        plat_io_fault_set(nullptr);
        if (r == 0)
            break;
        EXPECT_EQ(mr_bytes(at("s.inc")), before);
        // Whichever step failed, the user must get one message, neither none nor two.
        EXPECT_EQ(log_count("error 509") + log_count("error 510") + log_count("error 511"), 1);
    }
    // Above 2 shows that at least two calls were really failed; below 20 shows that a save finally
    // succeeded and the loop didn't just run out.
    EXPECT_GT(fail_at, 2);
    EXPECT_LT(fail_at, 20);
    ped_cleanup();
}

TEST(PathEditLeave, SaveQuestion)
{
    struct {
        const char      *what;
        std::vector<int> menus;
        std::vector<int> answers;       /* the save question's */
        int              asks, saves;   /* questions asked, save dialogs */
    } cases[] = {
        /* 0 */ {"back without a change asks nothing", {31}, {}, 0, 0},
        /* 1 */ {"item 10 after a change saves at once", {PED_DELETE, 31}, {}, 0, 1},
        /* 2 */ {"back after a change asks; the preselected answer leaves", {PED_DELETE, 31}, {1}, 1, 0},
        /* 3 */ {"Esc at the question stays", {PED_DELETE, 31}, {27, 1}, 2, 0},
        /* 4 */ {"answer 0 saves", {PED_DELETE, 31}, {0}, 1, 1},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(c.what);
        log_reset();
        two_passes().save(at("q.inc"));
        // The first name answers the open dialog, the second is there for a save dialog. Both
        // queues are assigned afresh for each case, so an unused answer doesn't leak into the next
        // one.
        dlg_answers = {at("q.inc"), at("q.inc")};
        menu_answers.assign(c.menus.begin(), c.menus.end());
        // PED_DELETE in the table only marks a case that changes the path; the real answers are
        // set here. 5 deletes the current record and 31 leaves the delete menu, then case 1 saves
        // and leaves while the others go back. The last 31 serves case 3, where Esc returns to the
        // menu and the question comes up a second time.
        if (c.menus[0] == PED_DELETE) {
            /* in the delete menu: the current record, then back */
            menu_answers = {PED_LAST, PED_DELETE, 5, 31, i == 1 ? PED_SAVE_LEAVE : 31, 31};
        }
        yes_no_answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(ped_edit(), 1);
        EXPECT_EQ(log_count("ask 178"), c.asks);
        EXPECT_EQ(log_count("dialog save"), c.saves);
        EXPECT_EQ(log_count("back"), 1);
    }
}

}  // namespace

namespace {

/* Little-endian pieces of a record payload. */
struct pay {
    std::vector<uint8_t> b;
    pay &u16(unsigned v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); return *this; }
    // Copies the float as it lies in memory, so the payload is little-endian only on a
    // little-endian host; u16 shifts its bytes out and doesn't depend on that.
    pay &f32(float v) { uint8_t q[4]; std::memcpy(q, &v, 4); b.insert(b.end(), q, q + 4); return *this; }
    pay &zero(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// The count byte is in 16-bit words, so a payload must have an even number of bytes and no more
// than 510 of them.
void put(mf_bytes &f, int code, const pay &p)
{
    f.b.push_back((uint8_t)code);
    f.b.push_back((uint8_t)(p.b.size() / 2));
    f.b.insert(f.b.end(), p.b.begin(), p.b.end());
}

/* Tool word: bit 0 programmed at the tip, bits 4..7 kind, 8..15 number. */
unsigned tool_word(int kind) { return 1u | (unsigned)kind << 4; }

// Words 1 to 5 hold their own index plus one, so a field that moves or gets overwritten shows up
// in the check. The spindle is word 7, byte 14, with its sign kept as a 16-bit value. The
// clearance falls on byte 28, and the whole makes 36 bytes or 18 words.
pay info_201(unsigned a, int spindle, float clear)
{
    return pay().u16(a).u16(2).u16(3).u16(4).u16(5).u16(6).u16(0).u16((uint16_t)(int16_t)spindle).u16(2)
        .zero(10).f32(clear).u16(1023u << 6 | 1).u16(9);
}

/* Every record the forms edit, in the order of the cases below. */
mf_bytes form_records()
{
    // The number behind each record is its place in the loaded list, starting at 2 because 200 and
    // 221 come first. The case table steps to these places.
    mf_bytes f;
    put(f, 7, pay().f32(0).f32(3).f32(3).f32(0).u16(tool_word(0)));                      /* 2 mill tool */
    put(f, 201, info_201(1, -1200, 7.5f));                                                 /* 3 */
    put(f, 81, pay().u16(6).f32(1).f32(20).zero(4).f32(2).f32(3).zero(4).f32(5).f32(0.5f));   /* 4 */
    f.rec(82, {1, 1, 0, -4});                                                              /* 5 */
    f.rec(80, {});                                                                         /* 6 */
    put(f, 7, pay().f32(0).f32(2.5f).f32(2.5f).f32(0).u16(tool_word(1)));                  /* 7 drill */
    put(f, 9, pay().f32(0.4f).f32(0.4f).f32(0).f32(0).u16(tool_word(2)).u16(3).u16(4).zero(12));   /* 8 */
    put(f, 84, pay().u16(1).f32(10).f32(8).f32(9).f32(1.5f).f32(30).u16(2).u16(5).zero(16));        /* 9 */
    put(f, 7, pay().f32(0).f32(0.1f).f32(0.1f).f32(0).u16(tool_word(5)));                  /* 10 wire */
    put(f, 201, info_201(1, 0, 0));                                                        /* 11 */
    put(f, 4, pay().f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(1).zero(20));               /* 12 */
    f.rec(0, {0, 0, 9});                                                                   /* 13 */
    return f;
}

float f32_at(const std::vector<uint8_t> &d, size_t off) { return mr_f32(d, off); }

/* Changing each record the tool, feed, drilling and thread forms edit; the
** saved file read back by the layout reader. */
TEST(PathEditRecords, ChangeThroughTheirForms)
{
    log_reset();
    ASSERT_EQ(load(form_records(), "forms.inc"), 0);
    struct {
        const char *what;
        int         at;
        // A string answers one form with field=value pairs separated by semicolons; an empty
        // string cancels the form.
        std::string answers[2];
        int         result;
        const char *form;         /* the form that ran, as logged */
    } cases[] = {
        /* 0 */ {"mill tool: corner and radius", 2, {"60=0.5;61=4"}, 0, "toolform 0 0x14 59"},
        /* 1 */ {"mill information: a code and the spindle", 3, {"103=11;109=500"}, 0, "feedform 0x22"},
        /* 2 */ {"drilling cycle: value 1 and the feed", 4, {"264=2.25;338=42"}, 0, "form 338"},
        /* 3 */ {"cycle end has no form", 6, {}, -1, ""},
        /* 4 */ {"drill tool: its diameter", 7, {"261=10"}, 0, "toolform 1 0x8014 260"},
        /* 5 */ {"lathe tool: the tool list only", 8, {"342=3"}, 0, "toolform 2 0x9014 256"},
        /* 6 */ {"thread block: first value", 9, {"443=12.5"}, 0, "form 372"},
        /* 7 */ {"wire information and its wire data", 11, {"920=1.75"}, 0, "feedform 0x6022"},
        /* 8 */ {"a cancelled tool form changes nothing", 7, {""}, -1, "toolform 1 0x8014 260"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        call_log.clear();
        go(c.at);
        ped_rec before = *cur();
        // Empty strings are queued only for rows that expect -1. A row that succeeds has an unused
        // second string, which would otherwise stand in the queue as a cancel. The queue is
        // cleared after the edit, as row 3 runs no form and consumes nothing.
        for (const std::string &a : c.answers)
            if (!a.empty() || c.result != 0)
                form_answers.push_back(a);
        EXPECT_EQ(ped_edit_current(), c.result);
        form_answers.clear();
        if (*c.form) {
            EXPECT_EQ(log_count(c.form), 1);
        }
        if (c.result != 0) {
            // A refused edit must leave the record identical over its full size. Only the record
            // without a form reports error 520; cancelling a form is no error.
            EXPECT_EQ(std::memcmp(cur(), &before, ped_rec_size(&before)), 0);
            EXPECT_EQ(log_count("error 520"), c.at == 6 ? 1 : 0);
        }
    }
    EXPECT_EQ(ped_modified(), 1);
    dlg_answers = {at("forms_out.inc")};
    ASSERT_EQ(ped_save(), 0);

    // The reader leaves the 200 header out, so a record's index here is one less than its place in
    // the list: the mill tool edited at 2 is m.recs[1].
    mr_file m = mr_read(at("forms_out.inc"));
    ASSERT_TRUE(m.ok);
    std::vector<int> got_codes;
    for (const mr_rec &r : m.recs)
        got_codes.push_back(r.code);
    EXPECT_EQ(got_codes, (std::vector<int>{221, 7, 201, 81, 82, 80, 7, 9, 84, 7, 201, 4, 0}));
    ASSERT_EQ(m.recs.size(), 13u);
    const auto &mill = m.recs[1].data, &info = m.recs[2].data, &cyc = m.recs[3].data, &drill = m.recs[6].data,
               &lathe = m.recs[7].data, &thr = m.recs[8].data, &winfo = m.recs[10].data, &wire = m.recs[11].data;
    /* mill tool: 9 words; radius 4 over corner 0.5 leaves a flat 3.5 */
    EXPECT_EQ(m.recs[1].words, 9);
    EXPECT_EQ(f32_at(mill, 0), 0.5f);
    EXPECT_EQ(f32_at(mill, 4), 4.0f);
    EXPECT_EQ(f32_at(mill, 8), 3.5f);
    EXPECT_EQ((mr_u16(mill, 16) >> 4) & 15, 0);
    /* information: the typed code, the spindle keeping its direction, the
    ** untouched fields as stored, the clearance kept */
    EXPECT_EQ(m.recs[2].words, 18);
    EXPECT_EQ(mr_u16(info, 0), 11);
    // The form changed only word 0 of the codes, so these five keep the index-plus-one values from
    // info_201.
    for (int k = 1; k < 6; k++)
        EXPECT_EQ(mr_u16(info, 2 * (size_t)k), k + 1) << "word " << k;
    // The stored spindle was -1200 and the form was given a plain 500: the sign comes from the old
    // value, the amount from the typed one.
    EXPECT_EQ((int16_t)mr_u16(info, 14), -500);
    EXPECT_EQ(mr_u16(info, 16), 2);
    EXPECT_EQ(f32_at(info, 28), 7.5f);
    // Bit 2 is masked out, so the check holds whether or not the form sets it; the remaining bits
    // must be as stored.
    EXPECT_EQ(mr_u16(info, 32) & ~4u, 1023u << 6 | 1);
    EXPECT_EQ(mr_u16(info, 34), 9);
    /* drilling cycle: 17 words, the cycle kept through its choice, the
    ** reserved words zero */
    EXPECT_EQ(m.recs[3].words, 17);
    EXPECT_EQ(mr_u16(cyc, 0), 6);
    EXPECT_EQ(f32_at(cyc, 2), 2.25f);
    EXPECT_EQ(f32_at(cyc, 6), 42.0f);
    EXPECT_EQ(f32_at(cyc, 14), 2.0f);
    EXPECT_EQ(f32_at(cyc, 18), 3.0f);
    EXPECT_EQ(f32_at(cyc, 26), 5.0f);
    EXPECT_EQ(f32_at(cyc, 30), 0.5f);
    // Joining the four reserved words with OR gives 0 only if all of them are 0.
    EXPECT_EQ(mr_u16(cyc, 10) | mr_u16(cyc, 12) | mr_u16(cyc, 22) | mr_u16(cyc, 24), 0);
    /* drill tool: radius is half the diameter, the kind kept */
    EXPECT_EQ(m.recs[6].words, 9);
    EXPECT_EQ(f32_at(drill, 4), 5.0f);
    EXPECT_EQ((mr_u16(drill, 16) >> 4) & 15, 1);
    /* lathe tool: 17 words with its orientation */
    EXPECT_EQ(m.recs[7].words, 17);
    EXPECT_EQ((mr_u16(lathe, 16) >> 4) & 15, 2);
    EXPECT_EQ(mr_u16(lathe, 18), 3);
    EXPECT_EQ(mr_u16(lathe, 20), 4);
    /* thread block: the typed value, the rest as stored */
    EXPECT_EQ(m.recs[8].words, 21);
    EXPECT_EQ(mr_u16(thr, 0), 1);
    EXPECT_FLOAT_EQ(f32_at(thr, 2), 12.5f);
    EXPECT_FLOAT_EQ(f32_at(thr, 6), 8.0f);
    EXPECT_FLOAT_EQ(f32_at(thr, 14), 1.5f);
    EXPECT_FLOAT_EQ(f32_at(thr, 18), 30.0f);
    EXPECT_EQ(mr_u16(thr, 22), 2);
    EXPECT_EQ(mr_u16(thr, 24), 5);
    /* wire: the wire code in the third code's place, the wire data rebuilt */
    EXPECT_EQ(mr_u16(winfo, 8), 5);
    // Place 12 was never stepped to: editing the information record at 11 also rewrote the wire
    // data behind it. Field 920 replaced the first float, and the other values stay as stored.
    EXPECT_EQ(m.recs[11].words, 20);
    EXPECT_FLOAT_EQ(f32_at(wire, 0), 1.75f);
    EXPECT_FLOAT_EQ(f32_at(wire, 4), 0.2f);
    EXPECT_FLOAT_EQ(f32_at(wire, 12), 0.4f);
    EXPECT_EQ(f32_at(wire, 16), 1.0f);
    ped_cleanup();
}

/* A tool change inserts a tool record and its information record (and the
** wire data for a wire tool); cancelling the information takes the tool
** record back out. */
TEST(PathEditRecords, ToolChange)
{
    struct {
        const char      *what;
        // The inserted tool takes its kind from this tool, which in turn decides whether wire data
        // is added.
        int              first_kind;     /* of the path's first tool */
        // The tool form takes the first answer and the information form the second, so an empty
        // second one cancels after the tool record is already in the list.
        std::vector<std::string> answers;
        std::vector<int> list;
        const char      *feed_mode;
    } cases[] = {
        /* 0 */ {"mill tool and its information", 0, {"61=2", "104=7"}, {200, 221, 7, 7, 201, 0, 220}, "feedform 0xa"},
        /* 1 */ {"wire tool adds its wire data", 5, {"61=0.2", "921=3"}, {200, 221, 7, 7, 201, 4, 0, 220},
                 "feedform 0x600a"},
        /* 2 */ {"information cancelled: nothing stays", 0, {"61=2", ""}, {200, 221, 7, 0, 220}, "feedform 0xa"},
        /* 3 */ {"tool form cancelled", 0, {""}, {200, 221, 7, 0, 220}, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(testing::Message() << i << ": " << c.what);
        log_reset();
        mf_bytes f;
        put(f, 7, pay().f32(0).f32(3).f32(3).f32(0).u16(tool_word(c.first_kind)));
        f.rec(0, {1, 2, 3}).rec(220, {});
        ASSERT_EQ(load(f, "tc.inc"), 0);
        // Stands on the existing tool, so the new records come in at place 3 and onward, ahead of
        // the rapid.
        go(2);
        menu_answers = {7, 31};
        form_answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(ped_insert_menu(), 0);
        EXPECT_EQ(codes(), c.list);
        if (c.feed_mode) {
            EXPECT_EQ(log_count(c.feed_mode), 1);
        }
        // The cancelled rows are left with the 5 original entries and have nothing new to read
        // back; the other two have 7 and 8.
        if (c.list.size() < 6)
            continue;
        dlg_answers = {at("tc_out.inc")};
        ASSERT_EQ(ped_save(), 0);
        mr_file m = mr_read(at("tc_out.inc"));
        ASSERT_TRUE(m.ok);
        ASSERT_GE(m.recs.size(), 4u);
        // Index 1 is the path's first tool, so the new tool is 2, its information record 3 and,
        // for a wire tool, the wire data 4.
        EXPECT_EQ(m.recs[2].words, 9);
        EXPECT_EQ((mr_u16(m.recs[2].data, 16) >> 4) & 15, c.first_kind);
        EXPECT_EQ(m.recs[3].words, 18);
        if (i == 0) {
            EXPECT_EQ(f32_at(m.recs[2].data, 4), 2.0f);
            EXPECT_EQ(mr_u16(m.recs[3].data, 2), 7);
        } else {
            EXPECT_EQ(m.recs[4].words, 20);
            EXPECT_FLOAT_EQ(f32_at(m.recs[4].data, 4), 3.0f);
        }
    }
    ped_cleanup();
}

}  // namespace
