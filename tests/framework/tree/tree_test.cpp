/* The node forest, the index sort and the line reader. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/isort.h"
#include "framework/mem.h"
#include "framework/rline.h"
#include "framework/tnode.h"
#include "plat_headless.h"
#include "toolpath/toolinfo.h"

namespace {
// Tests three separate pieces: the forest of linked nodes, a sort that works only through index
// callbacks, and a line reader that accepts several line ends. The environment starts the memory
// layer and a headless screen once, before any test runs. Forest tests store small items and
// compare the ids found by walking the links. Sort tests share a global key array with their
// callbacks, and reader tests read from temporary files.
class tree_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        ASSERT_EQ(plat_headless_open(640, 480), 0);
    }
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes it.
const ::testing::Environment *const tree_env_reg =
    ::testing::AddGlobalTestEnvironment(new tree_env);

struct item {
    int id;
    vec3 p;
};

void *add(tnode_forest *f, void *parent, int id, vec3 p = {0, 0, 0})
{
    item it = {id, p};
    // A new child goes in front of its siblings, so children read in the reverse of the order they
    // were added. A null parent makes a root.
    return tnode_add_child(f, parent, &it, sizeof it);
}

/* A node payload to copy from. */
const item *it(int id, vec3 p = {0, 0, 0})
{
    // One slot shared by all calls: the pointer holds its values only until the next it(), which
    // is enough because the forest copies the payload.
    static item slot;
    slot = {id, p};
    return &slot;
}

int id_of(const void *d) { return d ? static_cast<const item *>(d)->id : -1; }

std::vector<int> siblings(const void *first)
{
    std::vector<int> out;
    // Starts at the node given, so siblings before it are not listed.
    for (const void *d = first; d; d = tnode_next(d))
        out.push_back(id_of(d));
    return out;
}

/* Every link agrees with its neighbours and every depth with its parent. */
void check_links(const tnode *first, const tnode *parent, uint32_t depth)
{
    const tnode *prev = nullptr;
    for (const tnode *n = first; n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(n->parent, parent);
        EXPECT_EQ(n->depth, depth);
        // Goes down one level per call and ends where a node has no child.
        check_links(n->child, n, depth + 1);
        prev = n;
    }
}

std::vector<std::pair<int, uint32_t>> walked;
int log_walk(void *data, void *, uint32_t size, uint32_t depth)
{
    EXPECT_EQ(size, sizeof(item));
    walked.push_back({id_of(data), depth});
    return 0;
}
}  // namespace

TEST(Tnode, BuildAndLinkCases)
{
    /* 1: two children of one parent, the second first */
    tnode_forest *f = tnode_forest_new(7);
    EXPECT_EQ(f->user, 7u);
    EXPECT_EQ(tnode_forest_nonempty(f), 0);
    // An empty forest already reports a depth of 1.
    EXPECT_EQ(tnode_max_depth(f), 1u);
    void *root = add(f, nullptr, 1);
    void *c1 = add(f, root, 2);
    void *c2 = add(f, root, 3);
    EXPECT_EQ(siblings(tnode_first_child(root)), (std::vector<int>{3, 2}));
    EXPECT_EQ(tnode_depth(c1), 2u);
    EXPECT_EQ(id_of(tnode_parent(c2)), 1);
    EXPECT_EQ(tnode_count_after(c2), 1u);
    check_links(f->first, nullptr, 1);

    /* 2: insert before the first child becomes the parent's first child */
    void *b = tnode_insert_before(f, c2, it(4, {}), sizeof(item));
    EXPECT_EQ(siblings(tnode_first_child(root)), (std::vector<int>{4, 3, 2}));
    tnode_insert_after(b, it(5, {}), sizeof(item));
    EXPECT_EQ(siblings(tnode_first_child(root)), (std::vector<int>{4, 5, 3, 2}));
    check_links(f->first, nullptr, 1);

    /* 3: a grandchild, moved under its later sibling's neighbour */
    add(f, c1, 6);
    // The whole subtree moves and its depths follow: node 2 goes from depth 2 to 3 and its child 6
    // from 3 to 4, hence the maximum of 4 below.
    tnode_reparent(f, c1, b);   /* 2 and its child go below 4 */
    EXPECT_EQ(siblings(tnode_first_child(root)), (std::vector<int>{4, 5, 3}));
    EXPECT_EQ(siblings(tnode_first_child(b)), (std::vector<int>{2}));
    EXPECT_EQ(tnode_max_depth(f), 4u);
    check_links(f->first, nullptr, 1);

    /* 4: unlinking the first child moves the head on */
    EXPECT_EQ(tnode_unlink(tnode_of(b), 0), 0);
    EXPECT_EQ(siblings(tnode_first_child(root)), (std::vector<int>{5, 3}));
    // Unlinking only detaches the node; it and the nodes below it, 2 and 6, still have to be freed
    // here.
    tnode_free_subtree(tnode_of(b));
    EXPECT_EQ(tnode_unlink(nullptr, 1), -1);
    EXPECT_EQ(tnode_max_depth(f), 2u);

    /* 5: null inputs give null */
    EXPECT_EQ(tnode_parent(nullptr), nullptr);
    EXPECT_EQ(tnode_next(nullptr), nullptr);
    EXPECT_EQ(tnode_first_root(nullptr), nullptr);
    tnode_forest_free(f);
}

TEST(Tnode, PushRootDeepensEveryNode)
{
    tnode_forest *f = tnode_forest_new(0);
    tnode_push_root(f, it(1, {}), sizeof(item));        /* B */
    void *a = tnode_insert_before(f, tnode_first_root(f), it(2, {}), sizeof(item));
    add(f, a, 3);
    add(f, tnode_next(a), 4);
    // All present roots become children of the new one, so 2 and 1 drop to depth 2 and their
    // children to depth 3.
    void *top = tnode_push_root(f, it(9, {}), sizeof(item));
    EXPECT_EQ(siblings(tnode_first_root(f)), (std::vector<int>{9}));
    EXPECT_EQ(siblings(tnode_first_child(top)), (std::vector<int>{2, 1}));
    EXPECT_EQ(tnode_max_depth(f), 3u);
    check_links(f->first, nullptr, 1);
    tnode_forest_clear(f);
    EXPECT_EQ(tnode_forest_nonempty(f), 0);
    tnode_forest_free(f);
}

TEST(Tnode, WalkChildrenBeforeParent)
{
    tnode_forest *f = tnode_forest_new(0);
    void *r = add(f, nullptr, 1);
    add(f, r, 3);
    void *c1 = add(f, r, 2);   /* children in order 2, 3 */
    add(f, c1, 4);
    tnode_insert_after(r, it(5, {}), sizeof(item));
    struct {
        int n;
        // Nonzero stops after the first root's tree; 0 goes on to the next root, here node 5.
        int only;
        std::vector<std::pair<int, uint32_t>> want;
    } cases[] = {
        {1, 1, {{4, 3}, {2, 2}, {3, 2}, {1, 1}}},
        {2, 0, {{4, 3}, {2, 2}, {3, 2}, {1, 1}, {5, 1}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        walked.clear();
        tnode_walk_forest(f, c.only, nullptr, log_walk);
        EXPECT_EQ(walked, c.want);
    }
    // The match callback returns 0 for a hit. tnode_find() leaves its answer in found and
    // found_flag.
    tnode_search s = {3, nullptr, 0, [](void *d, uint32_t key, uint32_t) {
                          return id_of(d) == static_cast<int>(key) ? 0 : 1;
                      }};
    tnode_find(f, &s, 0);
    EXPECT_EQ(s.found_flag, 1u);
    EXPECT_EQ(id_of(s.found), 3);
    // Sets up the whole search again, which clears the last hit but keeps the callback.
    s = {8, nullptr, 0, s.match};
    tnode_find(f, &s, 0);
    EXPECT_EQ(s.found_flag, 0u);
    tnode_forest_free(f);
}

TEST(Tnode, OrderSiblingsNearestFirst)
{
    tnode_forest *f = tnode_forest_new(0);
    /* roots: the farthest from their centroid leads, then nearest next */
    add(f, nullptr, 1, {0, 0, 0});
    void *r = tnode_first_root(f);
    tnode_insert_after(r, it(2, {10, 0, 0}), sizeof(item));
    tnode_insert_after(r, it(3, {1, 0, 0}), sizeof(item));
    tnode_insert_after(r, it(4, {30, 0, 0}), sizeof(item));
    /* children of root 2: the one nearest the parent's point leads */
    void *p = tnode_next(tnode_next(tnode_next(r)));
    // Each insert went directly behind root 1, so the roots stand as 1, 4, 3, 2 and three steps
    // reach root 2.
    ASSERT_EQ(id_of(p), 2);
    add(f, p, 5, {20, 0, 0});
    add(f, p, 6, {11, 0, 0});
    add(f, p, 7, {15, 0, 0});
    auto pt = [](const void *d, vec3 *out) { *out = static_cast<const item *>(d)->p; };
    EXPECT_EQ(tnode_order_siblings(nullptr, pt), -1);
    EXPECT_EQ(tnode_order_siblings(f, pt), 0);
    // The centroid lies at x = 10.25, and root 4 at 30 is farthest from it, so it leads. Nearest
    // to 30 is root 2 at 10, then root 3 at 1, then root 1 at 0.
    EXPECT_EQ(siblings(tnode_first_root(f)), (std::vector<int>{4, 2, 3, 1}));
    // The parent is at x = 10, so 6 at 11 leads, then 7 at 15, then 5 at 20. Ordering relinks the
    // nodes, so p is still good.
    EXPECT_EQ(siblings(tnode_first_child(p)), (std::vector<int>{6, 7, 5}));
    check_links(f->first, nullptr, 1);
    tnode_forest_free(f);
}

/* ---- index sort against std::sort ---- */

namespace {
// Global because the callbacks receive only two indexes; the sort itself never sees the keys.
std::vector<int> keys;
long swaps, compares;
void key_swap(int32_t i, int32_t j)
{
    swaps++;
    std::swap(keys[i], keys[j]);
}
int key_cmp(int32_t i, int32_t j)
{
    compares++;
    return keys[i] < keys[j] ? -1 : keys[i] > keys[j] ? 1 : 0;
}
}  // namespace

TEST(Isort, AgainstStdSort)
{
    // A fixed seed, so each run sorts the same data and the counts can be repeated.
    std::mt19937 rng(5);
    struct {
        int n;
        int size;
        int kind;            /* 0 random, 1 sorted, 2 all equal, 3 reversed, 4 few keys */
        // The limits leave room above n log n: for 100000 keys that is about 1.7 million compares
        // against a limit of 4 million, while a quadratic sort would need billions.
        long max_compares;   /* -1: no bound checked */
        long max_swaps;
    } cases[] = {
        {1, 0, 0, 0, 0},
        {2, 1, 0, 0, 0},
        {3, 2, 3, -1, 1},                /* two in reverse order: one swap */
        {4, 1000, 1, 999, 0},            /* in order: n - 1 compares, no swap */
        {5, 1000, 0, -1, -1},
        {6, 100000, 2, 4000000, -1},     /* all equal: n log n, not n^2 */
        {7, 100000, 4, 6000000, -1},
        {8, 50000, 3, 3000000, -1},
        {9, 7, 0, -1, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        keys.resize(c.size);
        for (int i = 0; i < c.size; i++)
            keys[i] = c.kind == 1 ? i : c.kind == 2 ? 4 : c.kind == 3 ? c.size - i
                    : c.kind == 4 ? static_cast<int>(rng() % 3) : static_cast<int>(rng() % 1000);
        std::vector<int> want = keys;
        std::sort(want.begin(), want.end());
        // The counters add up across calls, so each case has to start them from zero.
        swaps = compares = 0;
        isort(c.size, 0, key_swap, key_cmp);
        EXPECT_EQ(keys, want);
        if (c.max_compares >= 0) {
            EXPECT_LE(compares, c.max_compares);
        }
        if (c.max_swaps >= 0) {
            EXPECT_LE(swaps, c.max_swaps);
        }
        if (c.n == 3) {
            EXPECT_EQ(swaps, 1);
        }
    }
}

TEST(Isort, SortsOnlyTheRangeFromFirst)
{
    keys = {9, 8, 5, 3, 4, 1, 0};
    // The arguments are a count and a first index: the four keys 5, 3, 4, 1 from index 2 are
    // sorted, while 9, 8 and the last 0 stay where they are.
    isort(4, 2, key_swap, key_cmp);
    EXPECT_EQ(keys, (std::vector<int>{9, 8, 1, 3, 4, 5, 0}));
}

/* ---- the line reader ---- */

namespace {
FILE *stream_of(const std::string &s)
{
    // tmpfile() opens in binary mode, so CR bytes reach the reader unchanged, and the file
    // disappears when it is closed. The rewind is needed before reading what was just written.
    FILE *f = std::tmpfile();
    std::fwrite(s.data(), 1, s.size(), f);
    std::rewind(f);
    return f;
}
}  // namespace

TEST(ReadLine, LineEnds)
{
    struct {
        int n;
        std::string text;
        // Counts the closing zero: a size of 10 gives at most 9 characters, so 20 letters and a
        // line end come back as 9, 9 and "st\n".
        int size;
        std::vector<std::string> want;   /* the lines of successive calls until null */
    } cases[] = {
        {1, "abc\r\nmore", 10, {"abc\n", "more"}},
        {2, "\r\rx", 10, {"\n", "\n", "x"}},
        {3, "abcdefghijklmnopqrst\n", 10, {"abcdefghi", "jklmnopqr", "st\n"}},
        {4, "a\n\rb\n\nc", 10, {"a\n", "b\n", "\n", "c"}},   /* LF CR is one end */
        {5, "a\rb\r\n", 10, {"a\n", "b\n"}},
        {6, "", 10, {}},
        {7, "ab", 1, {"", "", ""}},   /* no room: empty lines, nothing consumed */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        FILE *f = stream_of(c.text);
        std::vector<std::string> got;
        char buf[64];
        // Allows one call more than expected, so a surplus line shows up as a failure. It also
        // ends case 7, where no call ever returns null.
        for (size_t i = 0; i < c.want.size() + 1 && read_line(buf, c.size, f); i++)
            got.push_back(buf);
        // The extra call adds a fourth empty line here; cut back to the three expected.
        if (c.n == 7)
            got.resize(std::min<size_t>(got.size(), 3));
        EXPECT_EQ(got, c.want);
        std::fclose(f);
    }
    char buf[4];
    EXPECT_EQ(read_line(nullptr, 4, stdin), nullptr);
    EXPECT_EQ(read_line(buf, 0, stdin), nullptr);
    EXPECT_EQ(read_line(buf, 4, nullptr), nullptr);
}

TEST(ReadLine, LibraryLinesOverIt)
{
    std::string long_line(300, 'x');
    FILE *f = stream_of("one\r\ntwo\r" + long_line + "\r\nthree\n\rfour");
    char line[256];
    std::vector<std::string> got;
    while (tlib_line_get(f, line, sizeof line))
        got.push_back(line);
    // The line ends are gone, and the 300 character line, too long for the 256 byte buffer, is
    // skipped as a whole and not returned in pieces. The last line counts even without a line end.
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "four"}));
    std::fclose(f);
}
