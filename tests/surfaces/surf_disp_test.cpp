/*
** Global display-line settings of new surfaces and their span-line marks.
*/
#include <gtest/gtest.h>

#include "curves/n_util.h"
#include "surfaces/surf_disp.h"

TEST(SurfDisp, CountsAndMarks)
{
    // These settings are global, so the defaults must be read before the first set; the last case
    // puts 5 and 5 back.
    EXPECT_EQ(surf_disp_lines_u(), 5);
    EXPECT_EQ(surf_disp_lines_v(), 5);
    EXPECT_EQ(surf_disp_lines_flags(), 0);
    // In these cases a count of 0 or 1 marks its own direction: u 99 with v 0 expects only
    // NURBS_V_SPAN_LINES, while 2 and 2 expect no mark.
    struct {
        int n, u, v, flags;
    } cases[] = {
        {1, 99, 0, NURBS_V_SPAN_LINES},
        {2, 1, 7, NURBS_U_SPAN_LINES},
        {3, 0, 1, NURBS_U_SPAN_LINES | NURBS_V_SPAN_LINES},
        {4, 2, 2, 0},
        {5, 5, 5, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        surf_disp_lines_set(k.u, k.v);
        EXPECT_EQ(surf_disp_lines_u(), k.u);
        EXPECT_EQ(surf_disp_lines_v(), k.v);
        EXPECT_EQ(surf_disp_lines_flags(), k.flags);
    }
}
