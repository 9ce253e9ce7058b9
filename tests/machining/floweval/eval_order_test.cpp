// The evaluation frame through a counting stand-in for surf_eval: the six
// quantities asked in their order into their slots, every one of them even
// after a failure, the result the OR of the six.
#include <gtest/gtest.h>

#include <vector>

#include "machining/ma_flow.h"
#include "surfaces/surf.h"

static std::vector<int> asked;
static int fail_mask;

int surf_eval(surf_obj *, int flags, const vec2 *uv, vec3 *out)
{
    int q = flags & 15;
    asked.push_back(flags);
    *out = {double(q), uv->x, uv->y};
    return (fail_mask >> q) & 1 ? (q == 3 ? 2 : -1) : 0;
}

TEST(FlowEval, SixQuantitiesInOrderEvenAfterFailures)
{
    struct {
        int n;
        int fail;           /* bit q: quantity q fails */
        int want;
    } cases[] = {
        {1, 0, 0}, {2, 1 << 0, -1}, {3, 1 << 5, -1}, {4, 1 << 3, 2}, {5, (1 << 3) | (1 << 4), -1}, {6, 63, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        asked.clear();
        fail_mask = c.fail;
        surf_obj obj{};
        vec3 fr[6];
        vec2 uv{0.25, 0.75};
        EXPECT_EQ(ma_flow_eval(&obj, &uv, fr), c.want);
        EXPECT_EQ(asked, (std::vector<int>{0, 2, 4, 1, 3, 5}));
        const int slot_q[6] = {0, 1, 2, 4, 3, 5};   /* frame slot -> quantity */
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(fr[k].x, slot_q[k]);
            EXPECT_EQ(fr[k].y, 0.25);
            EXPECT_EQ(fr[k].z, 0.75);
        }
    }
}
