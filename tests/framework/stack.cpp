/*
** stack.cpp -- the list container: links, cursor, moves, sort, handles.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/mem.h"
#include "framework/stack.h"

namespace {

// Checks the doubly linked list through the payload pointers it hands out, which also name the
// nodes in calls that remove, move or insert. make() builds a list of ints, find() turns a value
// into its payload pointer, and expect_sound() compares the contents in both directions after each
// change. The memory layer is started once for all the tests. Other tests cover the cursor,
// joining, sorting and lists reached by handle.
class Lst : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int ready = mem_init();
        (void)ready;
    }
};

std::vector<int> items(const lst *l)
{
    std::vector<int> out;
    // Reads each payload as an int, so it suits only lists built from ints.
    for (int *p = (int *)lst_first(l, nullptr); p; p = (int *)lst_next(p, nullptr))
        out.push_back(*p);
    return out;
}

std::vector<int> items_backwards(const lst *l)
{
    std::vector<int> out;
    // Inserting at the front turns the backward walk round, so both walks compare with the same
    // expected list.
    for (int *p = (int *)lst_last(l, nullptr); p; p = (int *)lst_prev(p, nullptr))
        out.insert(out.begin(), *p);
    return out;
}

/* The header agrees with the links both ways. */
void expect_sound(const lst *l, const std::vector<int> &want)
{
    EXPECT_EQ(items(l), want);
    // A wrong prev link does not show in a forward walk; only this second walk finds it.
    EXPECT_EQ(items_backwards(l), want);
    EXPECT_EQ(lst_count(l), want.size());
}

lst *make(std::initializer_list<int> v)
{
    lst *l = lst_create();
    for (int x : v)
        lst_append(l, &x, sizeof x);
    return l;
}

// Gives the first node with the value, or null when there is none. The pointer goes straight into
// lst_remove() and lst_move(), and lst_remove() answers null with -1.
int *find(lst *l, int v)
{
    for (int *p = (int *)lst_first(l, nullptr); p; p = (int *)lst_next(p, nullptr))
        if (*p == v)
            return p;
    return nullptr;
}

}  // namespace

TEST_F(Lst, InsertRemoveAndEnds)
{
    lst *l = lst_create();
    EXPECT_EQ(lst_is_empty(l), 1);
    EXPECT_EQ(lst_pop(l), -1);
    EXPECT_EQ(lst_pop_last(l), -1);
    int v = 2;
    lst_append(l, &v, sizeof v);
    // The variable can be used again because each node holds its own copy.
    v = 1;
    lst_push(l, &v, sizeof v);
    v = 0;
    lst_insert_after(l, nullptr, &v, sizeof v);             /* null: at the head */
    v = 3;
    int *three = (int *)lst_insert_after(l, lst_last(l, nullptr), &v, sizeof v);
    expect_sound(l, {0, 1, 2, 3});
    uint32_t size = 0;
    EXPECT_EQ(*(int *)lst_last(l, &size), 3);
    EXPECT_EQ(size, sizeof(int));
    // A step past the end gives null and also sets the size to 0, so no old size is left over.
    EXPECT_EQ(lst_next(three, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lst_remove(l, find(l, 1)), 0);
    EXPECT_EQ(lst_remove(l, nullptr), -1);
    expect_sound(l, {0, 2, 3});
    // The result is a status, 0 or -1, and not the value that was popped.
    EXPECT_EQ(lst_pop(l), 0);
    EXPECT_EQ(lst_pop_last(l), 0);
    expect_sound(l, {2});
    lst_clear(l);
    expect_sound(l, {});
    lst_destroy(l);
    lst_destroy(nullptr);
    EXPECT_EQ(lst_count(nullptr), 0u);
    EXPECT_EQ(lst_is_empty(nullptr), 1);
}

TEST_F(Lst, PayloadsAreCopiesOfAnySize)
{
    lst *l = lst_create();
    char text[12] = "abcdefghijk";
    char *p = (char *)lst_push(l, text, sizeof text);
    text[0] = 'z';
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    char buf[12] = {};
    // The size goes in as the room in the buffer and comes out as the bytes copied: 4 of the 12
    // are copied, and buf[4] stays 0.
    uint32_t size = 4;
    EXPECT_EQ(lst_copy_first(l, buf, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(buf[4], 0);
    /* a node made without data is zeroed, even where a freed one lay */
    unsigned char junk[64];
    memset(junk, 0xAB, sizeof junk);
    lst_remove(l, lst_push(l, junk, sizeof junk));
    const unsigned char *z = (const unsigned char *)lst_push(l, nullptr, sizeof junk);
    ASSERT_NE(z, nullptr);
    for (size_t i = 0; i < sizeof junk; i++)
        EXPECT_EQ(z[i], 0) << i;
    lst_pop(l);
    // A payload of no bytes is still a node: copying it succeeds with size 0, unlike the -1 for a
    // null list.
    lst_push(l, nullptr, 0);
    size = 8;
    EXPECT_EQ(lst_copy_first(l, buf, &size), 0);
    EXPECT_EQ(size, 0u);
    lst_destroy(l);
    size = 4;
    EXPECT_EQ(lst_copy_first(nullptr, buf, &size), -1);
}

TEST_F(Lst, CursorSteppingAndRemoval)
{
    // The items are 0 to 3 in order, so a value is also its position and "at" is the number of
    // steps from the head.
    struct { int n; int at; int removed; int cursor_after; } cases[] = {
        {1, 2, 2, 1},      /* removing the cursor's node: to its predecessor */
        {2, 0, 0, 1},      /* the head has none: to its successor */
        {3, 2, 1, 2},      /* another node: the cursor stays */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        lst *l = make({0, 1, 2, 3});
        ASSERT_EQ(lst_cursor_reset(l), 0);
        EXPECT_EQ(lst_cursor_at_first(l), 1);
        for (int i = 0; i < c.at; i++)
            ASSERT_EQ(lst_cursor_next(l), 0);
        lst_remove(l, find(l, c.removed));
        void *p = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(lst_cursor_get(l, &p, &size), 0);
        EXPECT_EQ(*(int *)p, c.cursor_after);
        EXPECT_EQ(size, sizeof(int));
        lst_destroy(l);
    }
    lst *l = make({5});
    // Preset to junk so that the checks can tell a cleared result from an untouched one. A new
    // list has no cursor position until lst_cursor_reset().
    void *p = (void *)1;
    uint32_t size = 9;
    EXPECT_EQ(lst_cursor_get(l, &p, &size), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(lst_cursor_next(l), -1);
    lst_cursor_reset(l);
    EXPECT_EQ(lst_cursor_at_last(l), 1);
    EXPECT_EQ(lst_cursor_next(l), -1);
    // The failed step left the cursor on the last node, so there is still something to remove;
    // after that the list is empty and a second removal fails.
    EXPECT_EQ(lst_cursor_remove(l), 0);
    EXPECT_EQ(lst_cursor_remove(l), -1);
    expect_sound(l, {});
    lst_destroy(l);
    EXPECT_EQ(lst_cursor_reset(nullptr), -1);
}

TEST_F(Lst, MoveBetweenLists)
{
    lst *a = make({1, 2, 3});
    lst *b = make({10, 20});
    // Taken before the move and used again near the end of the test: a move relinks the node and
    // copies nothing, so the pointer stays good.
    int *two = find(a, 2);
    EXPECT_EQ(lst_move(a, two, b, find(b, 10)), two);         /* payload keeps its address */
    expect_sound(a, {1, 3});
    expect_sound(b, {10, 2, 20});
    int *three = find(a, 3);
    EXPECT_EQ(lst_move_to_head(a, three, b), three);
    expect_sound(a, {1});
    expect_sound(b, {3, 10, 2, 20});
    int *one = find(a, 1);
    EXPECT_EQ(lst_move(a, one, b, find(b, 20)), one);         /* the last node, to the tail */
    expect_sound(a, {});
    expect_sound(b, {3, 10, 2, 20, 1});
    /* Onto itself: nothing changes. */
    EXPECT_EQ(lst_move(b, two, b, two), two);
    expect_sound(b, {3, 10, 2, 20, 1});
    EXPECT_EQ(lst_move(b, nullptr, a, nullptr), nullptr);
    lst_destroy(a);
    lst_destroy(b);
}

TEST_F(Lst, MoveTakesTheSourceCursorOffTheNode)
{
    lst *a = make({1, 2, 3});
    lst *b = make({});
    lst_cursor_reset(a);
    lst_cursor_next(a);                          /* on 2 */
    lst_move_to_head(a, find(a, 2), b);
    void *p;
    ASSERT_EQ(lst_cursor_get(a, &p, nullptr), 0);
    EXPECT_EQ(*(int *)p, 1);                     /* not on a node of b */
    // The cursor fell back from 2 to 1, so this removes 1 and leaves 3. Had it stayed on 2, the
    // removal would have cut a node out of b.
    lst_cursor_remove(a);
    expect_sound(a, {3});
    expect_sound(b, {2});
    lst_destroy(a);
    lst_destroy(b);
}

TEST_F(Lst, Concat)
{
    lst *a = make({1, 2});
    lst *b = make({3});
    // Joining uses up the second list. From here b's items belong to a, and b must not be used or
    // destroyed.
    EXPECT_EQ(lst_concat(a, b), a);
    expect_sound(a, {1, 2, 3});
    lst *empty = make({});
    EXPECT_EQ(lst_concat(a, empty), a);          /* the empty one is freed */
    expect_sound(a, {1, 2, 3});
    lst *c = make({4});
    EXPECT_EQ(lst_concat(nullptr, c), c);
    EXPECT_EQ(lst_concat(a, nullptr), a);
    lst *d = make({});
    EXPECT_EQ(lst_concat(d, c), d);
    expect_sound(d, {4});
    void *p;
    // Nobody reset this cursor: joining onto an empty list already leaves it on the item that came
    // in.
    ASSERT_EQ(lst_cursor_get(d, &p, nullptr), 0);
    EXPECT_EQ(*(int *)p, 4);
    // Only a and d are still owned here; b, empty and c were used up by the joins.
    lst_destroy(a);
    lst_destroy(d);
}

TEST_F(Lst, Sort)
{
    auto cmp = [](const void *x, const void *y) { return *(const int *)x - *(const int *)y; };
    // Covers no items, one item, odd and even counts, and duplicates. Equal ints look alike, so
    // the order among equals is not checked.
    struct { int n; std::initializer_list<int> in; std::vector<int> want; } cases[] = {
        {1, {}, {}},
        {2, {1}, {1}},
        {3, {3, 1, 2}, {1, 2, 3}},
        {4, {5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}},
        {5, {2, 2, 1, 1}, {1, 1, 2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        lst *l = make(c.in);
        EXPECT_EQ(lst_sort(l, cmp), 0);
        expect_sound(l, c.want);
        lst_destroy(l);
    }
}

TEST_F(Lst, Handles)
{
    uint32_t h = lst_h_create();
    ASSERT_NE(h, 0u);
    uint32_t h2 = lst_h_create();
    EXPECT_NE(h, h2);
    int v = 7;
    lst_h_push(h, &v, sizeof v);
    v = 8;
    lst_h_push(h, &v, sizeof v);
    int out = 0;
    // Must hold the room in out before the call, as with lst_copy_first().
    uint32_t size = sizeof out;
    EXPECT_EQ(lst_h_pop_copy(h, &out, &size), 0);
    EXPECT_EQ(out, 8);
    EXPECT_EQ(lst_count(lst_h_get(h)), 1u);
    lst_h_destroy(h);
    EXPECT_EQ(lst_h_get(h), nullptr);
    EXPECT_EQ(lst_h_pop_copy(h, &out, &size), -1);
    // A handle kept after its list is destroyed can therefore name a different, newer list.
    EXPECT_EQ(lst_h_create(), h);                /* the slot is used again */
    lst_h_destroy(h);
    lst_h_destroy(h2);
}
