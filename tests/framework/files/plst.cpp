/*
** Paged lists: the ring order after inserts, deletes and replacements as
** tables; long random runs of every operation checked against a plain list
** model; the list gone with its command.
*/
#include "framework/plst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "framework/evt.h"
#include "framework/parr.h"

namespace {

// The lists live in memory, so the fixture adds no directory. It does need the start-up state,
// because a list's two arrays are temporaries tied to the reset events.
struct PlstTest : Captured {};

// Reads the current record without moving it. The text is built from pointer and length, so zero
// bytes survive, and a record of length 0 gives "" while a failed get gives "<empty>".
std::string rec_text(plst *l)
{
    void *d;
    uint32_t n;
    if (plst_get(l, &d, &n) != 0)
        return "<empty>";
    return std::string(static_cast<char *>(d), n);
}

/* Indices from the first record by plst_next, count of them. */
std::vector<uint32_t> order(plst *l)
{
    std::vector<uint32_t> out;
    // This moves the list's current record, so a caller that wants to check the current record
    // must do so before calling order.
    if (plst_first(l, nullptr, nullptr) != 0)
        return out;
    // The ring has no end to run into, since next wraps from the last record to the first. The
    // count stops the walk, and after count steps the current record is the first again.
    for (uint32_t i = 0; i < l->count; i++) {
        uint32_t c;
        EXPECT_EQ(plst_current(l, &c), 0);
        out.push_back(c);
        plst_next(l, nullptr, nullptr);
    }
    return out;
}

// The length leaves out the terminating zero, so rec_text gives back exactly s. A failed assertion
// here leaves only this helper, and the calling test runs on.
void ins(plst *l, const char *s) { ASSERT_EQ(plst_insert(l, s, (uint32_t)strlen(s)), 0); }

/* Each case: inserts of "0".."n-1" after each other, then steps. */
TEST_F(PlstTest, RingOrder)
{
    enum Op { INS, FIRST, LAST, NEXT, PREV, DEL, GOTO1 };
    // The numbers in want, cur, first and last are record indices, not positions. In case 2 three
    // inserts leave 2 current, FIRST goes to 0, and the new record 3 lands behind it: 0, 3, 1, 2.
    // An index is not used again after a delete, so case 9 ends with record 1 alone.
    struct { int n; int inserts; std::vector<Op> ops; std::vector<uint32_t> want; uint32_t cur, first, last; } cases[] = {
        {1, 3, {}, {0, 1, 2}, 2, 0, 2},
        {2, 3, {FIRST, INS}, {0, 3, 1, 2}, 3, 0, 2},        // after the first
        {3, 3, {LAST, DEL}, {0, 1}, 0, 0, 1},                // last deleted: previous is last, first current
        {4, 3, {FIRST, DEL}, {1, 2}, 1, 1, 2},               // first deleted: next is first
        {5, 3, {GOTO1, DEL}, {0, 2}, 2, 0, 2},
        {6, 3, {LAST, NEXT}, {0, 1, 2}, 0, 0, 2},            // next of the last wraps to the first
        {7, 3, {FIRST, PREV}, {0, 1, 2}, 2, 0, 2},           // previous of the first wraps to the last
        {8, 3, {LAST, INS}, {0, 1, 2, 3}, 3, 0, 3},          // after the last: the new last
        {9, 1, {DEL, INS}, {1}, 1, 1, 1},                    // only record deleted: a fresh ring
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        plst l;
        ASSERT_EQ(plst_create(&l, 100, 4096), 0);
        // An insert goes behind the current record and becomes current itself, so these run in
        // ascending order and leave the last one current.
        for (int i = 0; i < c.inserts; i++)
            ins(&l, std::to_string(i).c_str());
        for (Op op : c.ops) {
            switch (op) {
            // next_index is the index this insert will be given, so a record's text stays equal to
            // its index and can be checked at the end.
            case INS: ins(&l, std::to_string(l.next_index).c_str()); break;
            case FIRST: EXPECT_EQ(plst_first(&l, nullptr, nullptr), 0); break;
            case LAST: EXPECT_EQ(plst_last(&l, nullptr, nullptr), 0); break;
            case NEXT: EXPECT_EQ(plst_next(&l, nullptr, nullptr), 0); break;
            case PREV: EXPECT_EQ(plst_prev(&l, nullptr, nullptr), 0); break;
            case DEL: EXPECT_EQ(plst_delete(&l), 0); break;
            case GOTO1: EXPECT_EQ(plst_goto(&l, 1, nullptr, nullptr), 0); break;
            }
        }
        uint32_t cur;
        // Read before order below, which moves the current record to the first.
        ASSERT_EQ(plst_current(&l, &cur), 0);
        EXPECT_EQ(cur, c.cur);
        EXPECT_EQ(l.first, c.first);
        EXPECT_EQ(l.last, c.last);
        EXPECT_EQ(plst_at_last(&l), cur == c.last);
        EXPECT_EQ(plst_at_first(&l), cur == c.first);
        EXPECT_EQ(order(&l), c.want);
        EXPECT_EQ(l.count, c.want.size());
        /* every record still carries its own text */
        for (uint32_t i : c.want) {
            // Goto takes the record's index, wherever the record stands in the ring.
            plst_goto(&l, i, nullptr, nullptr);
            EXPECT_EQ(rec_text(&l), std::to_string(i));
        }
        plst_destroy(&l);
    }
}

TEST_F(PlstTest, DeletingTheOnlyRecordEmptiesTheList)
{
    plst l;
    ASSERT_EQ(plst_create(&l, 10, 1024), 0);
    ins(&l, "only");
    ASSERT_EQ(plst_delete(&l), 0);
    EXPECT_EQ(l.count, 0u);
    void *d;
    uint32_t n, i;
    EXPECT_EQ(plst_first(&l, &d, &n), -1);
    EXPECT_EQ(plst_last(&l, &d, &n), -1);
    EXPECT_EQ(plst_next(&l, &d, &n), -1);
    EXPECT_EQ(plst_prev(&l, &d, &n), -1);
    EXPECT_EQ(plst_get(&l, &d, &n), -1);
    EXPECT_EQ(plst_current(&l, &i), -1);
    EXPECT_EQ(plst_delete(&l), -1);
    EXPECT_EQ(plst_replace(&l, "x", 1), -1);
    // These two answer yes or no, so an empty list gives 0 here and not the -1 of the calls above.
    EXPECT_EQ(plst_at_first(&l), 0);
    EXPECT_EQ(plst_at_last(&l), 0);
    /* the deleted record never comes back: one record, linked to itself */
    ins(&l, "new");
    EXPECT_EQ(l.count, 1u);
    EXPECT_EQ(order(&l), std::vector<uint32_t>{1});
    EXPECT_EQ(plst_next(&l, &d, &n), 0);
    EXPECT_EQ(rec_text(&l), "new");
    EXPECT_EQ(plst_prev(&l, &d, &n), 0);
    EXPECT_EQ(rec_text(&l), "new");
    plst_destroy(&l);
}

TEST_F(PlstTest, ReplaceReusesOrAppends)
{
    // The list holds one record of 10 bytes, and end is data_end after the replacement. In case 3
    // the 12 bytes do not fit in 10, so the record moves to offset 10 and the data ends at 10 + 12
    // = 22. Size 0 in case 4 keeps the offset and the end.
    struct { int n; uint32_t size; bool in_place; uint32_t end; } cases[] = {
        {1, 8, true, 10},      // smaller: written over the old space
        {2, 10, true, 10},     // equal: the same
        {3, 12, false, 22},    // larger: 12 bytes at the end, the old 10 left behind
        {4, 0, true, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        plst l;
        ASSERT_EQ(plst_create(&l, 10, 1024), 0);
        ASSERT_EQ(plst_insert(&l, "abcdefghij", 10), 0);
        std::string repl(c.size, 'Z');
        ASSERT_EQ(plst_replace(&l, repl.data(), c.size), 0);
        // The first insert has index 0, and a record's index is also its element in the index
        // array.
        plst_node *nd = static_cast<plst_node *>(parr_elem(l.index, 0));
        EXPECT_EQ(nd->offset, c.in_place ? 0u : 10u);
        EXPECT_EQ(nd->size, c.size);
        EXPECT_EQ(l.data_end, c.end);
        EXPECT_EQ(rec_text(&l), repl);
        plst_destroy(&l);
    }
}

/* Random runs against std::list: the model keeps (index, bytes) in order
** and an iterator for the current record. */
TEST_F(PlstTest, RandomOperationsMatchAListModel)
{
    // Fixed seeds make a failure repeatable: the trace names the seed and the message below names
    // the step.
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        plst l;
        // Sized so that no run fills the list: 6000 steps add at most 6000 records and, at up to
        // 39 bytes each, 234000 bytes.
        ASSERT_EQ(plst_create(&l, 20000, 4u << 20), 0);
        struct item { uint32_t index; std::string bytes; };
        std::list<item> model;
        // end() stands for "no current record" and holds only while the model is empty. Iterators
        // of a std::list survive changes to other items, so cur needs care only when its own item
        // is erased.
        auto cur = model.end();
        // Indices still in the list, in order of insertion and not of the ring; goto draws from
        // these, so it asks only for records that exist.
        std::vector<uint32_t> alive;
        uint32_t next_index = 0;
        for (int step = 0; step < 6000; step++) {
            // Two of the eight values insert and one deletes, so the list tends to grow but can
            // still run empty early on.
            int op = (int)(rng() % 8);
            void *d = nullptr;
            uint32_t n = 0;
            if (op <= 1) {                               /* insert */
                std::string b(rng() % 40, '\0');
                for (char &ch : b)
                    ch = (char)(rng() & 0xFF);
                ASSERT_EQ(plst_insert(&l, b.data(), (uint32_t)b.size()), 0);
                item it{next_index++, b};
                // An empty model needs its own case, because std::next must not be applied to
                // end().
                cur = model.empty() ? model.insert(model.end(), it) : model.insert(std::next(cur), it);
                alive.push_back(it.index);
            } else if (op == 2) {                        /* delete */
                int r = plst_delete(&l);
                ASSERT_EQ(r, model.empty() ? -1 : 0);
                if (!model.empty()) {
                    // Must come before the erase below, which invalidates cur.
                    std::erase(alive, cur->index);
                    cur = model.erase(cur);
                    // Deleting the last record makes the first one current. If the model is now
                    // empty, begin() equals end() and cur is back to "no current record".
                    if (cur == model.end())
                        cur = model.begin();
                }
            } else if (op == 3) {                        /* replace */
                std::string b(rng() % 40, 'r');
                ASSERT_EQ(plst_replace(&l, b.data(), (uint32_t)b.size()), model.empty() ? -1 : 0);
                if (!model.empty())
                    cur->bytes = b;
            } else if (op == 4) {                        /* goto */
                if (alive.empty())
                    continue;
                uint32_t want = alive[rng() % alive.size()];
                ASSERT_EQ(plst_goto(&l, want, &d, &n), 0);
                cur = model.begin();
                // Needs no test for the end, because want came from alive and so is in the model.
                while (cur->index != want)
                    ++cur;
            } else if (op == 5) {                        /* next */
                ASSERT_EQ(plst_next(&l, &d, &n), model.empty() ? -1 : 0);
                // The step forward is part of the condition and is taken only when the model is
                // not empty.
                if (!model.empty() && ++cur == model.end())
                    cur = model.begin();
            } else if (op == 6) {                        /* prev */
                ASSERT_EQ(plst_prev(&l, &d, &n), model.empty() ? -1 : 0);
                if (!model.empty())
                    cur = cur == model.begin() ? std::prev(model.end()) : std::prev(cur);
            } else {                                     /* first or last */
                bool first = rng() & 1;
                ASSERT_EQ(first ? plst_first(&l, &d, &n) : plst_last(&l, &d, &n), model.empty() ? -1 : 0);
                if (!model.empty())
                    cur = first ? model.begin() : std::prev(model.end());
            }
            ASSERT_EQ(l.count, model.size());
            if (!model.empty()) {
                ASSERT_EQ(plst_get(&l, &d, &n), 0);
                ASSERT_EQ(std::string(static_cast<char *>(d), n), cur->bytes) << "step " << step;
                uint32_t ci;
                ASSERT_EQ(plst_current(&l, &ci), 0);
                ASSERT_EQ(ci, cur->index);
                // Compared with a bool, so the list must answer exactly 0 or 1.
                ASSERT_EQ(plst_at_first(&l), cur == model.begin());
                ASSERT_EQ(plst_at_last(&l), cur == std::prev(model.end()));
            }
        }
        /* the whole order both ways */
        std::vector<uint32_t> fwd, want;
        for (const item &it : model)
            want.push_back(it.index);
        fwd = order(&l);
        EXPECT_EQ(fwd, want);
        if (!model.empty()) {
            std::vector<uint32_t> back;
            // Walks the previous links, which order does not touch. Each index is put in front, so
            // the result reads forwards and can be compared with want.
            plst_last(&l, nullptr, nullptr);
            for (size_t i = 0; i < model.size(); i++) {
                uint32_t c;
                plst_current(&l, &c);
                back.insert(back.begin(), c);
                plst_prev(&l, nullptr, nullptr);
            }
            EXPECT_EQ(back, want);
        }
        plst_destroy(&l);
    }
}

/* Both arrays are temporaries: a return to the main menu frees them. */
TEST_F(PlstTest, GoneWithTheCommand)
{
    plst l;
    ASSERT_EQ(plst_create(&l, 100, 1024), 0);
    ins(&l, "x");
    EXPECT_EQ(l.index->flags & PARR_TEMP, (uint32_t)PARR_TEMP);
    EXPECT_EQ(l.data->flags & PARR_TEMP, (uint32_t)PARR_TEMP);
    // Calls the reset hook directly instead of sending an event. It frees both arrays, so no
    // plst_destroy follows.
    EXPECT_EQ(parr_on_reset(nullptr), 0);
    // The hook is removed with the last temporary, so 0 here shows that neither array was left
    // registered.
    EXPECT_EQ(hook_find(EVT_MAIN_MENU, parr_on_reset), 0);
}

}  // namespace
