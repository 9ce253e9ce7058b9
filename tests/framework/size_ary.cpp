/*
** size_ary.cpp -- the growable array: growth by its step, reserve, pools.
*/
#include <gtest/gtest.h>

#include "framework/mem.h"
#include "framework/size_ary.h"

namespace {

// Checks how the growable array gains capacity, counts its elements and refuses sizes that cannot
// work. The memory layer is started once, before the first test, since the arrays take their
// storage from it.
class Sary : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int ready = mem_init();
        (void)ready;
    }
};

}  // namespace

TEST_F(Sary, GrowsByItsStep)
{
    for (uint32_t keep : {0u, 1u}) {
        SCOPED_TRACE(keep);
        size_ary a;
        // Room for 4 with a step of 5: the fifth append grows it to 9. Reserving 15 then takes two
        // steps, 9 to 14 to 19.
        ASSERT_EQ(sary_init_pool(&a, sizeof(double), 4, 5, keep), 0);
        for (int i = 0; i < 5; i++) {
            double v = i * 1.5;
            ASSERT_EQ(sary_append(&a, &v), 0);
        }
        EXPECT_EQ(a.cap, 9u);
        EXPECT_EQ(a.count, 5u);
        EXPECT_EQ(((double *)a.data)[4], 6.0);
        EXPECT_EQ(((double *)a.data)[0], 0.0);
        EXPECT_GE(sary_reserve(&a, 15), 0);
        EXPECT_EQ(a.cap, 19u);
        EXPECT_GE(sary_reserve(&a, 10), 0);      /* covered: unchanged */
        EXPECT_EQ(a.cap, 19u);
        ASSERT_EQ(sary_append(&a, nullptr), 0);  /* counts only */
        EXPECT_EQ(a.count, 6u);
        EXPECT_EQ(((double *)a.data)[4], 6.0);
        sary_free(&a, 1);
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(a.count, 0u);
    }
}

TEST_F(Sary, StartsEmptyAndRefusesAStepOfZero)
{
    size_ary a;
    // With an initial capacity of 0 nothing is allocated until the first append, which adds one
    // step of 3.
    ASSERT_EQ(sary_init(&a, 4, 0, 3), 0);
    EXPECT_EQ(a.data, nullptr);
    int v = 42;
    ASSERT_EQ(sary_append(&a, &v), 0);
    EXPECT_EQ(a.cap, 3u);
    EXPECT_EQ(((int *)a.data)[0], 42);
    sary_free(&a, 1);

    /* A step of 0 could never grow: refused at creation and on use. */
    EXPECT_EQ(sary_init(&a, 4, 2, 0), -1);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(sary_append(&a, &v), -1);
    EXPECT_EQ(sary_reserve(&a, 5), -1);
    // An element size of 0 is refused as well.
    EXPECT_EQ(sary_init(&a, 0, 2, 1), -1);
}
