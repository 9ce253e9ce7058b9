/*
** turning_test.cpp -- thread record and parameters of the turning forms,
** the order of the pass tree, the pass lines of the roughing and the
** distance every cut keeps from the profile, measured with this file's
** own geometry.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/toolinfo.h"

namespace {

// The tests put texts into the form globals `lathe_vals`, `cut_params` and the tool `tool_cur`,
// have the lathe code read them into a fresh `lathe_op`, and compare the fields with values worked
// out by hand. Those globals outlive a test, so a value left in them is what later code reads. The
// pass tree tests insert entry and exit positions along a closed boundary and compare the result
// with simple insertions written here. The last test checks the count, place and length of the
// roughing lines on a plain box.
constexpr double PI = std::numbers::pi;

// Writes at most nine characters and the terminator, so buf must have room for 10 bytes and a
// longer text is cut short.
void set(char *buf, const char *t) { std::snprintf(buf, 10, "%s", t); }

/* ---- thread ------------------------------------------------------------ */

TEST(Thread, RecordBytesFromTheLayout)
{
    set(lathe_vals.pitch, "1.5");
    lathe_vals.pitch_kind = 0;
    set(lathe_vals.thread_v[0], "0.92");
    set(lathe_vals.thread_v[1], "0.25");
    set(lathe_vals.thread_v[2], "0.05");
    set(lathe_vals.thread_v[3], "29.5");
    set(lathe_vals.thread_count1, "3");
    set(lathe_vals.thread_count2, "2.7");
    set(lathe_vals.lead_in, "2");
    // With this set the lead-in text counts pitches: 2 of them at a pitch of 1.5 give the length
    // 3.0 expected below.
    lathe_vals.lead_in_pitches = 1;
    set(lathe_vals.lead_out, "0.5");
    lathe_vals.lead_out_pitches = 0;
    // Both sides read the same texts, so only the leading side number of the record may differ
    // between the two rounds.
    for (int side : {0, 1}) {
        lathe_op op{};
        op.mode = LATHE_THREAD;
        op.side = (uint32_t)side;
        lathe_read_params(&op, nullptr);
        const uint8_t *b = op.thread_rec;
        int16_t s, c2, c1;
        float f[5];
        std::memcpy(&s, b, 2);
        // The floats start at byte 2 and so are not aligned for direct access, hence the copying.
        // Five of them fill bytes 2 to 21, the two counts follow at 22 and 24, and the bytes from
        // 26 up to 42 must be zero.
        for (int i = 0; i < 5; i++)
            std::memcpy(&f[i], b + 2 + 4 * i, 4);
        std::memcpy(&c2, b + 22, 2);
        std::memcpy(&c1, b + 24, 2);
        EXPECT_EQ(s, side);
        EXPECT_EQ(f[0], 0.92f);
        EXPECT_EQ(f[1], 0.25f);
        EXPECT_EQ(f[2], 0.05f);
        EXPECT_EQ(f[3], 1.5f);
        EXPECT_EQ(f[4], 29.5f);
        // The second count comes before the first in the record, and its text "2.7" is cut to 2,
        // not rounded to 3.
        EXPECT_EQ(c2, 2);
        EXPECT_EQ(c1, 3);
        for (int i = 26; i < 42; i++)
            EXPECT_EQ(b[i], 0) << i;
        EXPECT_DOUBLE_EQ(op.thread_in_len, 3.0);    /* two pitches */
        EXPECT_DOUBLE_EQ(op.thread_out_len, 0.5);
        EXPECT_EQ(op.comp_code, 0u);
    }
}

TEST(Thread, PitchKindInvertsAndTogglingTwiceRestores)
{
    struct row {
        const char *pitch;
        // A pitch of 0 has no inverse, so it is first raised to the least pitch 1e-4, which gives
        // 1 / 1e-4 = 10000.
        double want_inverse;
    } rows[] = {{"1.5", 1 / 1.5}, {"0.0625", 16}, {"8", 0.125}, {"0", 1e4}};
    for (const row &r : rows) {
        set(lathe_vals.pitch, r.pitch);
        lathe_vals.pitch_kind = 0;
        lathe_thread_convert(5);           /* remembers kind 0, no change */
        // The text is converted when the kind differs from the one the last call remembered, so
        // the kind is changed first and the conversion called after it.
        lathe_vals.pitch_kind = 1;
        lathe_thread_convert(5);
        EXPECT_NEAR(std::atof(lathe_vals.pitch), r.want_inverse, 1e-6 * r.want_inverse) << r.pitch;
        // The pitch comes back as a distance whichever way the text shows it: for "8" the text now
        // reads 0.125 while the pitch is still 8.
        EXPECT_NEAR(lathe_thread_pitch(), std::max(std::atof(r.pitch), 1e-4), 1e-6) << r.pitch;
        lathe_vals.pitch_kind = 0;
        lathe_thread_convert(5);
        double back = std::atof(lathe_vals.pitch);
        // The row "0" is left out, since the least pitch took its place and the zero cannot come
        // back.
        if (std::atof(r.pitch) >= 1e-4) {
            // The bound allows for texts of six decimals: 1.5 inverts to 0.666667, whose inverse
            // 1.49999925 is off by less than 1e-6, while 3e-6 is allowed.
            char want[16];
            std::snprintf(want, sizeof want, "%f", std::atof(r.pitch));
            EXPECT_NEAR(back, std::atof(want), 2e-6 * std::max(1.0, back)) << r.pitch;
        }
    }
}

TEST(Thread, LeadsInPitchesFollowTheChoice)
{
    set(lathe_vals.pitch, "2");
    lathe_vals.pitch_kind = 0;
    // These first conversions only bring the remembered kinds in line with the form. The lead-in
    // text is set after them, so that the one change under test is the switch to pitches.
    lathe_thread_convert(5);
    lathe_vals.lead_in_pitches = 0;
    lathe_vals.lead_out_pitches = 0;
    lathe_thread_convert(13);
    set(lathe_vals.lead_in, "3");
    lathe_vals.lead_in_pitches = 1;
    lathe_thread_convert(13);
    // At a pitch of 2, a length of 3 is 1.5 pitches, and multiplying by the pitch again gives 3.
    EXPECT_NEAR(std::atof(lathe_vals.lead_in), 1.5, 1e-6);
    EXPECT_NEAR(lathe_thread_lead_in(2), 3, 1e-5);
    lathe_vals.lead_in_pitches = 0;
    lathe_thread_convert(13);
    EXPECT_NEAR(std::atof(lathe_vals.lead_in), 3, 1e-5);
    set(lathe_vals.lead_in, "0");
    // A lead-in of zero stays zero and is not raised to a least value as the pitch is.
    EXPECT_EQ(lathe_thread_lead_in(2), 0);
}

TEST(Thread, BlockRoundTrip)
{
    uint8_t in[LATHE_THREAD_BLOCK] = {};
    int16_t side = 1, c2 = 4, c1 = 7;
    // These values have short exact decimals, so passing through the form texts cannot change a
    // bit of them.
    float v[5] = {1.25f, 0.5f, 0.125f, 2.0f, 30.0f};
    std::memcpy(in, &side, 2);
    for (int i = 0; i < 5; i++)
        std::memcpy(in + 2 + 4 * i, &v[i], 4);
    std::memcpy(in + 22, &c2, 2);
    std::memcpy(in + 24, &c1, 2);
    lathe_thread_block_in(in);
    EXPECT_EQ(lathe_vals.pitch_kind, 0);
    uint8_t out[LATHE_THREAD_BLOCK];
    // Only the side is put in beforehand. The rest of `out` starts uninitialised and the whole
    // block is compared, so those bytes have to come from the call below.
    std::memcpy(out, in, 2);
    lathe_thread_block_out(out);
    EXPECT_EQ(std::memcmp(in, out, LATHE_THREAD_BLOCK), 0);
}

/* ---- parameters ---------------------------------------------------------- */

TEST(Params, StepsLimitsAndCompensation)
{
    set(lathe_vals.rough_step, "0");
    set(lathe_vals.finish_step, "0");
    set(lathe_vals.finish_passes, "0");
    set(lathe_vals.spring_passes, "1");
    set(cut_params.dim4, "0.2");
    set(cut_params.lathe_text[5], "0.1");
    // In these rows comp 2 and 3 give a code chosen by the side, 42 for side 1 and 41 for side 0,
    // while comp 0 and 1 give 0. The finishing passes are "0" in the form, yet a cut that includes
    // finishing gets one; a rough cut gets none.
    struct row {
        int kind, comp, side;
        uint32_t code;
        int finish;
    } rows[] = {
        {0, 2, 1, 42, 0}, {0, 2, 0, 41, 0}, {1, 0, 1, 0, 1}, {2, 3, 0, 41, 1}, {2, 1, 1, 0, 1},
    };
    for (const row &r : rows) {
        lathe_vals.cut_kind = (int8_t)r.kind;
        lathe_vals.comp = (int8_t)r.comp;
        lathe_op op{};
        op.mode = LATHE_ROUGH_A;
        op.side = (uint32_t)r.side;
        lathe_read_params(&op, nullptr);
        EXPECT_EQ(op.rough_step, 1e-4);
        EXPECT_DOUBLE_EQ(std::fabs(op.finish_step), 1e-4);
        EXPECT_EQ(op.comp_code, r.code) << r.kind << r.comp << r.side;
        EXPECT_EQ(op.finish_passes, r.finish);
        // Bit 0x10 stands for roughing and 0x20 for finishing, so kind 0 gives 0x10, kind 1 gives
        // 0x20 and kind 2, both, gives 0x30.
        EXPECT_EQ(op.flags & 0x30u, (uint32_t)(r.kind + 1) * 0x10u);
        // Side 1 turns the allowances negative: 0.2 and 0.1 in the form become -0.2 and -0.1 in
        // the record.
        double sg = r.side ? -1 : 1;
        EXPECT_DOUBLE_EQ(op.allow_min, sg * 0.1);
        EXPECT_DOUBLE_EQ(op.allow1, sg * 0.2);
    }
    /* on a part finer than the tolerance of a thousandth the least step
    ** and pitch are a tenth of the tolerance asked, never more than 1e-4 */
    char tol_keep[sizeof cut_params.tolerance], pitch_keep[sizeof lathe_vals.pitch];
    std::memcpy(tol_keep, cut_params.tolerance, sizeof tol_keep);
    std::memcpy(pitch_keep, lathe_vals.pitch, sizeof pitch_keep);
    const int8_t kind_keep = lathe_vals.pitch_kind;
    set(lathe_vals.pitch, "0");
    lathe_vals.pitch_kind = 0;
    const struct {
        const char *tol;
        double      least;
    } fine[] = {{"2e-7", 2e-8}, {"7.874e-9", 7.874e-10}, {".001", 1e-4}, {"0.0254", 1e-4}};
    // A tenth of 2e-7 is 2e-8 and is used as it is; a tenth of 0.0254 would be 2.54e-3, so the cap
    // of 1e-4 applies.
    for (const auto &f : fine) {
        set(cut_params.tolerance, f.tol);
        lathe_op op{};
        op.mode = LATHE_ROUGH_A;
        op.side = 1;
        lathe_read_params(&op, nullptr);
        EXPECT_DOUBLE_EQ(op.rough_step, f.least) << f.tol;
        EXPECT_DOUBLE_EQ(op.finish_step, -f.least) << f.tol;
        EXPECT_DOUBLE_EQ(lathe_thread_pitch(), f.least) << f.tol;
    }
    // The expectations above do not leave the test when they fail, so the saved texts are put back
    // in either case.
    std::memcpy(cut_params.tolerance, tol_keep, sizeof tol_keep);
    std::memcpy(lathe_vals.pitch, pitch_keep, sizeof pitch_keep);
    lathe_vals.pitch_kind = kind_keep;
    // The angle is held between 30 and 150 degrees, and the limit is the cosine of half of it less
    // 1e-4. So 10 counts as 30 and gives cos 15, 170 counts as 150 and gives cos 75, and 90 gives
    // cos 45.
    EXPECT_DOUBLE_EQ(lathe_corner_limit(10), std::cos(30 * PI / 360) - 1e-4);
    EXPECT_DOUBLE_EQ(lathe_corner_limit(170), std::cos(150 * PI / 360) - 1e-4);
    EXPECT_DOUBLE_EQ(lathe_corner_limit(90), std::cos(90 * PI / 360) - 1e-4);
}

TEST(Params, DisabledFieldsByModeAndCut)
{
    struct row {
        int mode, kind;
        std::vector<int> want;
    } rows[] = {
        {0, 0, {5, 21, 22, 23}}, {1, 1, {5, 14, 20}}, {0, 2, {5}},
        {2, 0, {5, 8, 15, 16, 17}}, {2, 1, {5, 8, 14}}, {2, 2, {5, 8}},
    };
    // The list also depends on the current tool's flags, so they are fixed before the table is
    // run; with bit 1 set the list starts with 8 instead of 5.
    tool_cur.flags = 0;
    for (const row &r : rows) {
        int n;
        const int *l = lathe_disabled_list(r.mode, r.kind, &n);
        EXPECT_EQ(std::vector<int>(l, l + n), r.want) << r.mode << " " << r.kind;
    }
    tool_cur.flags = 1;
    int n;
    EXPECT_EQ(lathe_disabled_list(0, 2, &n)[0], 8);
    tool_cur.flags = 0;
}

/* ---- the pass tree ------------------------------------------------------- */

std::vector<uint32_t> walk_order(lathe_tree *t)
{
    std::vector<uint32_t> v;
    // The lambda captures nothing, so the vector it fills is handed through the walk's untyped
    // argument.
    lathe_pass_tree_walk(t, [](lathe_pass *p, void *a) {
        static_cast<std::vector<uint32_t> *>(a)->push_back(p->serial);
        return 0;
    }, &v);
    return v;
}

// A pass whose span lies within another's goes below it, otherwise beside it. Pass 3 (30 to 40) is
// inside 0 but not inside 2, so it becomes 2's sibling; 5 is outside 0 and inside 1. The walk
// takes a pass, then what is below it, then its siblings, so 4 comes before 1 although 1 was
// inserted earlier.
TEST(PassTree, GrooveAfterThePassAboveIt)
{
    /* serial: entry, exit along a boundary of length 100 */
    struct row {
        uint32_t serial;
        double entry, exit;
    } rows[] = {
        {0, 0, 60},     /* the top pass over the whole shaft */
        {1, 70, 90},    /* beyond it: a sibling */
        {2, 0, 20},     /* under the top pass */
        {3, 30, 40},    /* a groove under the top pass, beside 2 */
        {4, 32, 38},    /* deeper in the groove */
        {5, 75, 80},    /* under pass 1 */
    };
    lathe_tree t{nullptr, 100};
    for (const row &r : rows) {
        lathe_pass p{};
        p.serial = r.serial;
        p.entry_pos = r.entry;
        p.exit_pos = r.exit;
        lathe_pass_insert(&t, &p);
    }
    EXPECT_EQ(walk_order(&t), (std::vector<uint32_t>{0, 2, 3, 4, 1, 5}));
    lathe_pass_tree_free(&t);
    EXPECT_EQ(t.root, nullptr);
}

TEST(PassTree, DeepNestingNeedsNoMachineStack)
{
    // One recursive call per level would exhaust an ordinary stack at this depth, so both the walk
    // and the freeing have to do without it.
    constexpr uint32_t N = 400000;
    lathe_tree t{nullptr, 1};
    lathe_pass *parent = nullptr;
    for (uint32_t i = 0; i < N; i++) {
        // The chain is linked by hand, which leaves insertion out of this test. Each node is
        // allocated singly and belongs to the tree from then on, until `lathe_pass_tree_free`
        // releases it.
        lathe_pass *p = new lathe_pass{};
        p->serial = i;
        p->parent = parent;
        if (parent)
            parent->child = p;
        else
            t.root = p;
        parent = p;
    }
    std::vector<uint32_t> v = walk_order(&t);
    ASSERT_EQ(v.size(), N);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    lathe_pass_tree_free(&t);
}

/* The plain insertion: from the root, into a pass that holds the new one,
** else on to the next sibling. The tree's own insertion must build the same. */
struct plain_node {
    double entry, exit;
    uint32_t serial;
    plain_node *child = nullptr, *next = nullptr;
};
void plain_insert(plain_node *&root, plain_node *n, double total)
{
    // Distance forward along the closed boundary from a to b: with a total of 100, from 90 to 10
    // is -80 + 100 = 20.
    auto cyc = [&](double a, double b) { return b - a < 0 ? b - a + total : b - a; };
    if (!root) {
        root = n;
        return;
    }
    for (plain_node *at = root;;) {
        // Everything is measured from the entry of `at`, so the wrap needs no special case. If
        // `at` runs 90 to 30 (dn 40), a pass from 95 to 10 has de 5 and dx 20 and goes inside.
        // Equal ends count as inside, so a copy becomes a child of its twin.
        double de = cyc(at->entry, n->entry), dx = cyc(at->entry, n->exit), dn = cyc(at->entry, at->exit);
        // A reference to the link itself, so that an empty one can be filled in place.
        plain_node *&link = (dx >= de && dx <= dn) ? at->child : at->next;
        if (!link) {
            link = n;
            return;
        }
        at = link;
    }
}
void plain_order(plain_node *n, std::vector<uint32_t> *out)
{
    // An own stack replaces recursion, since nested runs make the tree deep. The sibling is pushed
    // before the child so that the child is taken first.
    std::vector<plain_node *> st;
    if (n)
        st.push_back(n);
    while (!st.empty()) {
        plain_node *p = st.back();
        st.pop_back();
        out->push_back(p->serial);
        if (p->next)
            st.push_back(p->next);
        if (p->child)
            st.push_back(p->child);
    }
}

TEST(PassTree, SameTreeAsThePlainInsertion)
{
    /* runs of passes each inside the last (a shaft line by line), shared
    ** ends, equal passes, grooves beside them and passes across the wrap */
    std::mt19937 g(147);
    std::uniform_real_distribution<double> u(0, 100);
    for (int round = 0; round < 40; round++) {
        const double total = 100;
        lathe_tree t{nullptr, total};
        std::vector<plain_node> nodes;
        // The nodes point at each other, so the vector must not reallocate; 3000 is more than the
        // 2500 added in a round.
        nodes.reserve(3000);
        plain_node *root = nullptr;
        uint32_t serial = 0;
        double a = u(g), b = a + 40;
        for (int k = 0; k < 2500; k++) {
            // The first pass is drawn anywhere, as there is no earlier one to copy and a remainder
            // by zero would follow.
            int kind = nodes.empty() ? 6 : (int)(g() % 10);
            double e, x;
            if (kind < 6) {                     /* inside the last one */
                double w = b - a;
                // Each end moves in by 0 to 4 percent of the width; kind 0 keeps the entry and
                // kind 1 the exit, which gives passes that share an end.
                a += w * (kind == 0 ? 0 : 0.01 * (g() % 5));
                b -= w * (kind == 1 ? 0 : 0.01 * (g() % 5));
                e = a;
                x = b;
            } else if (kind < 8) {              /* anywhere */
                e = u(g);
                x = e + u(g) * 0.5;
                a = e;
                b = x;
            } else {                            /* a copy of an earlier one */
                const plain_node &o = nodes[g() % nodes.size()];
                e = o.entry;
                x = o.exit;
            }
            // Only the stored positions are wrapped. a and b may run past the total so that b - a
            // stays the width: 80 to 120 is stored as 80 to 20.
            e = std::fmod(e, total);
            x = std::fmod(x, total);
            lathe_pass p{};
            p.entry_pos = e;
            p.exit_pos = x;
            p.serial = serial;
            lathe_pass_insert(&t, &p);
            nodes.push_back({e, x, serial++});
            plain_insert(root, &nodes.back(), total);
        }
        std::vector<uint32_t> want;
        plain_order(root, &want);
        ASSERT_EQ(walk_order(&t), want) << round;
        lathe_pass_tree_free(&t);
    }
}

/* The plain insertion again, keeping each pass's parent and previous
** sibling: the whole shape of the tree, not only its order. */
struct shape_node {
    double entry, exit;
    // Links are indices into the vector, -1 for none, so they stay valid when it grows.
    int parent = -1, prev = -1;
    int child = -1, next = -1;
};
void shape_insert(std::vector<shape_node> &v, int n, double total)
{
    auto cyc = [&](double a, double b) { return b - a < 0 ? b - a + total : b - a; };
    // The node must already be in the vector; number 0 is the root and needs no links.
    if (n == 0)
        return;
    for (int at = 0;;) {
        double de = cyc(v[at].entry, v[n].entry), dx = cyc(v[at].entry, v[n].exit), dn = cyc(v[at].entry, v[at].exit);
        if (dx >= de && dx <= dn) {
            if (v[at].child < 0) {
                v[at].child = n;
                v[n].parent = at;
                return;
            }
            at = v[at].child;
        } else {
            if (v[at].next < 0) {
                v[at].next = n;
                v[n].prev = at;
                // A sibling has the same parent as the one before it, and -1 on the top level.
                v[n].parent = v[at].parent;
                return;
            }
            at = v[at].next;
        }
    }
}

// The order of the walk cannot tell a child from a sibling: 0 with 1 below it and 0 with 1 beside
// it both read 0, 1. Comparing the parent and previous sibling of each pass settles the shape.
TEST(PassTree, IndexedInsertionKeepsThePlainShape)
{
    /* Runs of passes each inside the one before, several at once taking
    ** turns (grooves turned side by side), some across the wrap of the
    ** boundary; long runs of passes side by side; copies; passes anywhere. */
    struct row {
        int n;
        int runs;           /* runs taking turns */
        double wrap;        /* share of runs that cross the wrap */
        int side_by_side;   /* passes appended beside each other in one go */
        int anywhere;       /* in a thousand */
    } rows[] = {
        {1, 1, 1.0, 0, 0}, {2, 2, 0.5, 0, 0}, {3, 5, 0.3, 0, 20}, {4, 3, 0.0, 40, 50}, {5, 8, 1.0, 10, 200},
        {6, 1, 0.0, 300, 0},
    };
    std::mt19937 g(2147);
    std::uniform_real_distribution<double> u(0, 1);
    for (const row &r : rows) {
        SCOPED_TRACE(r.n);
        const double total = 57.3;
        struct run {
            double a, b;
        };
        std::vector<run> runs((size_t)r.runs);
        for (size_t k = 0; k < runs.size(); k++) {
            double a = u(g) * total, len = 5 + u(g) * 20;
            // A run that must not wrap is moved back to end at least 1 before the total; the other
            // kind starts half its length before the total and so straddles the wrap.
            if (u(g) >= r.wrap)
                a = std::min(a, total - len - 1);
            else
                a = total - len / 2;
            runs[k] = {a, a + len};
        }
        std::vector<std::pair<double, double>> passes;
        for (int k = 0; k < 3000; k++) {
            if ((int)(u(g) * 1000) < r.anywhere) {
                double e = u(g) * total;
                passes.push_back({e, std::fmod(e + u(g) * total * 0.5, total)});
                continue;
            }
            if (r.side_by_side && k % 500 == 0) {
                // Each pass is 0.04 long and the next starts 0.05 on, so they never overlap. Even
                // 300 of them cover only 15 from a start in the first half, short of the total of
                // 57.3.
                double at = u(g) * total * 0.5;
                for (int j = 0; j < r.side_by_side; j++, at += 0.05)
                    passes.push_back({at, at + 0.04});
                continue;
            }
            if (k > 10 && g() % 50 == 0) {
                passes.push_back(passes[g() % passes.size()]);
                continue;
            }
            run &w = runs[g() % runs.size()];
            // The run is held by reference, so each pass drawn from it lies strictly inside the
            // one it gave before, whatever other runs added between.
            w.a += 1e-4 + u(g) * 1e-3;
            w.b -= 1e-4 + u(g) * 1e-3;
            // A run that has become too narrow is replaced before its ends can cross; the new one
            // ends below 52.3, clear of the wrap.
            if (w.b - w.a < 1) {
                double a = u(g) * (total - 30);
                w = {a, a + 25};
            }
            passes.push_back({std::fmod(w.a, total), std::fmod(w.b, total)});
        }
        lathe_tree t{nullptr, total};
        std::vector<lathe_pass *> mine;
        std::vector<shape_node> want;
        for (size_t k = 0; k < passes.size(); k++) {
            lathe_pass p{};
            p.entry_pos = passes[k].first;
            p.exit_pos = passes[k].second;
            p.serial = (uint32_t)k;
            // The returned pointer is kept, since p itself ends with this iteration. Its serial
            // equals the index in `want`, which lets the two trees be compared.
            mine.push_back(lathe_pass_insert(&t, &p));
            want.push_back({passes[k].first, passes[k].second});
            shape_insert(want, (int)k, total);
        }
        auto serial_of = [](const lathe_pass *p) { return p ? (int)p->serial : -1; };
        // Mismatches are counted so that one early misplacement does not print thousands of
        // failures.
        int wrong = 0;
        for (size_t k = 0; k < mine.size(); k++)
            if (serial_of(mine[k]->parent) != want[k].parent || serial_of(mine[k]->prev) != want[k].prev)
                wrong++;
        EXPECT_EQ(wrong, 0);
        lathe_pass_tree_free(&t);
    }
}

/* ---- pass lines ----------------------------------------------------------- */

TEST(Rough, PassLinesFromTheBox)
{
    struct row {
        int mode, choice;
        double pass_deg, step;
        int count;
        double first_y, first_x;
    } rows[] = {
        /* box x 0..40, y 0..10 */
        {0, 0, 180, 1, 11, 1, 0},       /* steps -90: from the bottom? no: step up from the minimum */
        {0, 2, 180, 1, 11, 1, 0},
        {1, 0, 90, 2, 21, 0, 2},
        {2, 4, 180, 1, 11, 0, 0},       /* mode 2 starts on the box */
    };
    // Ordered as least x, greatest x, least y, greatest y. The line count is the extent over the
    // step plus one: 10 / 1 + 1 = 11, and 40 / 2 + 1 = 21 when stepping along x.
    double box[4] = {0, 40, 0, 10};
    for (const row &r : rows) {
        lathe_op op{};
        op.mode = (uint32_t)r.mode;
        op.dir_choice = r.choice;
        op.rough_step = r.step;
        op.pass_dir = {std::cos(r.pass_deg * PI / 180), std::sin(r.pass_deg * PI / 180), 0};
        // The step vector has to be set before the rough setup, which places its lines by it.
        lathe_step_vector(&op);
        EXPECT_NEAR(std::hypot(op.step.x, op.step.y), r.step, 1e-12);
        int n = lathe_rough_setup(&op, box);
        EXPECT_EQ(n, r.count) << r.mode << " " << r.choice;
        /* the first line lies on the box side the steps start from, one step
        ** in except in mode 2, and spans the box along the pass direction */
        double a = lathe_step_angle(r.mode, r.choice) * PI / 180;
        vec3 w{std::cos(a), std::sin(a), 0};
        // The box side the steps leave from, measured along the step direction. The factors drop
        // the other axis, where the cosine or sine is only rounding. Stepping straight down by 1
        // from y 10, the edge is -10 and a first line at y 9 measures -9, so the difference is the
        // step whichever way it points.
        double edge = w.x * (w.x > 0 ? box[0] : box[1]) * (std::fabs(w.x) > 0.5) +
                      w.y * (w.y > 0 ? box[2] : box[3]) * (std::fabs(w.y) > 0.5);
        double at = w.x * op.sweep_start.x + w.y * op.sweep_start.y;
        EXPECT_NEAR(at - edge, (r.mode & 2) ? 0 : r.step, 1e-9) << r.mode << " " << r.choice;
        double len = std::hypot(op.sweep_end.x - op.sweep_start.x, op.sweep_end.y - op.sweep_start.y);
        // Lines running along x must span the box's 40, those along y its 10.
        EXPECT_NEAR(len, std::fabs(op.pass_dir.x) > 0.5 ? 40 : 10, 1e-9);
    }
}

} // namespace
