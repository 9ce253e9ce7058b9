/*
** Bit sets: sizes, iteration never past the limit, seek, clear-bit
** iteration, and copies that respect the destination's size.
*/
#include "framework/bset.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "framework/mem.h"
#include "files_fixture.h"

namespace {

using Bset = Captured;

// Writes the word directly, so bit 33 is bit 1 of word 1. Nothing checks i against the set's size,
// and the iterator is not told: seek after calling this, or a word it has already read may be
// stale.
void set_bit(bset &s, uint32_t i) { s.bits[i / 32] |= 1u << (i % 32); }

// Collects from wherever the iterator stands until -1; bit 0 is a valid answer, hence the test for
// >= 0. The iterator is left at the end, so a second pass needs a seek first.
std::vector<int> all_next(bset &s)
{
    std::vector<int> out;
    for (int b; (b = bset_next(&s)) >= 0;)
        out.push_back(b);
    return out;
}

// The same walk over the clear bits. It moves the set's one iterator too, so seek before changing
// from one walk to the other.
std::vector<int> all_next_clear(bset &s)
{
    std::vector<int> out;
    for (int b; (b = bset_next_clear(&s)) >= 0;)
        out.push_back(b);
    return out;
}

TEST_F(Bset, WordsAndFillStopAtLimit)
{
    // Words are rounded up: 32 bits fit in one, 33 need two, and an empty set has none.
    struct { int n; uint32_t bits, words; } cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 32, 1}, {4, 33, 2}, {5, 64, 2}, {6, 65, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        bset s;
        ASSERT_EQ(bset_alloc(&s, c.bits, 0), 0);
        EXPECT_EQ(s.words, c.words);
        EXPECT_EQ(s.limit, c.bits);
        bset_free(&s);
        EXPECT_EQ(s.bits, nullptr);
    }

    bset s;
    ASSERT_EQ(bset_alloc(&s, 33, 0), 0);
    EXPECT_EQ(bset_fill(&s), -1);
    EXPECT_EQ(s.bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.bits[1], 0xFFFFFFFFu);      // the spare bits too
    std::vector<int> want;
    for (int i = 0; i < 33; i++)
        want.push_back(i);
    EXPECT_EQ(all_next(s), want);           // never 33 or more
    EXPECT_EQ(bset_next(&s), -1);
    bset_seek(&s, 0);
    EXPECT_EQ(all_next_clear(s), std::vector<int>{});
    bset_free(&s);
}

TEST_F(Bset, NextAndSeek)
{
    bset s;
    ASSERT_EQ(bset_alloc(&s, 100, 0), 0);
    bset_clear(&s);
    EXPECT_EQ(bset_next(&s), -1);
    for (uint32_t b : {0u, 31u, 32u})
        set_bit(s, b);
    bset_seek(&s, 0);      // a seek reads the word it lands in
    EXPECT_EQ(all_next(s), (std::vector<int>{0, 31, 32}));

    // A seek includes the bit it lands on, so 31 gives 31 and 1 runs on to 31. Positions at the
    // limit (100) or far past it (5000) give -1.
    struct { int n; uint32_t seek; int want; } cases[] = {
        {1, 31, 31}, {2, 1, 31}, {3, 32, 32}, {4, 33, -1}, {5, 0, 0}, {6, 99, -1}, {7, 100, -1}, {8, 5000, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        bset_seek(&s, c.seek);
        EXPECT_EQ(bset_next(&s), c.want);
    }

    bset_seek(&s, 30);
    EXPECT_EQ(bset_next_clear(&s), 30);
    EXPECT_EQ(bset_next_clear(&s), 33);     // 31 and 32 are set
    bset_free(&s);
}

/* Random sets against a plain vector of flags, from random start bits. */
TEST_F(Bset, IterationMatchesAnOracle)
{
    // The fixed seed makes every run draw the same sets, so a failing round can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; round++) {
        uint32_t n = rng() % 300;
        bset s;
        ASSERT_EQ(bset_alloc(&s, n, BSET_PER_COMMAND), 0);
        bset_clear(&s);
        // For n = 40 this sets bits 40 to 63 of the second word. The test matters: a multiple of
        // 32 has no spare bits and the mask would fill a real word, and for n = 0 there is no last
        // word at all.
        if (n % 32)
            s.bits[s.words - 1] |= ~0u << (n % 32);     // spare bits must not show
        std::vector<bool> ref(n);
        double density = (rng() % 100) / 100.0;
        for (uint32_t i = 0; i < n; i++)
            if ((rng() % 1000) < density * 1000) {
                ref[i] = true;
                set_bit(s, i);
            }
        // The start can be n or n + 1, so seeks at and just past the limit are tried too; both
        // lists are then empty.
        uint32_t start = n ? rng() % (n + 2) : 0;
        std::vector<int> want_set, want_clear;
        for (uint32_t i = start; i < n; i++)
            (ref[i] ? want_set : want_clear).push_back((int)i);
        bset_seek(&s, start);
        ASSERT_EQ(all_next(s), want_set) << "round " << round;
        bset_seek(&s, start);
        ASSERT_EQ(all_next_clear(s), want_clear) << "round " << round;
        bset_free(&s);
    }
}

TEST_F(Bset, CopyAndOrRespectTheDestination)
{
    bset big, small;
    ASSERT_EQ(bset_alloc(&big, 200, 0), 0);
    ASSERT_EQ(bset_alloc(&small, 40, 0), 0);
    bset_clear(&big);
    bset_clear(&small);
    // Bits 39 and 40 lie on either side of the small set's limit but in the same word, so copying
    // whole words is not enough to keep 40 out of sight.
    for (uint32_t b : {1u, 39u, 40u, 150u, 199u})
        set_bit(big, b);

    struct { int n; int all; } cases[] = {{1, 0}, {2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        bset_clear(&small);
        bset_copy(&small, &big, c.all);        // would write 7 words into 2
        EXPECT_EQ(small.words, 2u);
        EXPECT_EQ(small.bits_alloc, 40u);
        EXPECT_EQ(small.limit, 40u);
        bset_seek(&small, 0);
        EXPECT_EQ(all_next(small), (std::vector<int>{1, 39}));
    }

    bset_clear(&small);
    set_bit(small, 7);
    // Bit 7 has to survive, since an or adds to what the destination holds.
    bset_or(&small, &big);
    bset_seek(&small, 0);
    EXPECT_EQ(all_next(small), (std::vector<int>{1, 7, 39}));

    // the other way the whole source arrives
    bset other;
    ASSERT_EQ(bset_alloc(&other, 200, 0), 0);
    bset_clear(&other);
    bset_or(&other, &small);
    // The limit of other is 200, so a bit 40 carried over from the small set's spare bits would
    // show here.
    EXPECT_EQ(all_next(other), (std::vector<int>{1, 7, 39}));
    bset_copy(&other, &big, 1);
    bset_seek(&other, 0);
    EXPECT_EQ(all_next(other), (std::vector<int>{1, 39, 40, 150, 199}));

    // the copy takes over the source's iterator position
    bset_seek(&big, 0);
    EXPECT_EQ(bset_next(&big), 1);
    // Taken after bit 1 was read, the copy goes on at 39. The two iterators are separate from then
    // on: moving one does not move the other, and big also gives 39.
    bset_copy(&other, &big, 0);
    EXPECT_EQ(bset_next(&other), 39);
    EXPECT_EQ(bset_next(&big), 39);
    // or resets the source's iterator
    bset_or(&other, &big);
    // Without the reset big would go on to 40.
    EXPECT_EQ(bset_next(&big), 1);

    bset_free(&big);
    bset_free(&small);
    bset_free(&other);
}

TEST_F(Bset, WordsComeFromTheAskedPool)
{
    bset cmd, keep;
    ASSERT_EQ(bset_alloc(&cmd, 64, BSET_PER_COMMAND), 0);
    ASSERT_EQ(bset_alloc(&keep, 64, 0), 0);
    // emsize tells the pools apart: it is positive for per-command memory and 0 for the other. It
    // has to be asked before bset_free, which sets the pointer to null.
    EXPECT_GT(emsize(cmd.bits), 0);
    EXPECT_EQ(emsize(keep.bits), 0);
    bset_free(&cmd);
    bset_free(&keep);
    EXPECT_EQ(cmd.bits, nullptr);
    EXPECT_EQ(taken(), "");
}

}  // namespace
