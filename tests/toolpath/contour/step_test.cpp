/*
** step_test.cpp -- the side rough steps the dialog may hand to the pass plan
** and the bound on a pocket's rough passes, on the same figures at sizes
** 1e-3, 1 and 1e3 with the machining tolerance scaled alike.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

namespace {

/* A dialog field; a figure cut short to fit would be another figure. */
void text(char *dst, size_t n, double v)
{
    int len = std::snprintf(dst, n, "%.9g", v);
    EXPECT_TRUE(len >= 0 && (size_t)len < n) << v << " does not fit a field of " << n;
}
#define TEXT(f, v) text(f, sizeof f, v)

}  // namespace

/* A pocket refuses a side rough step that is not positive or that the plan
** would read as none (a tenth of the tolerance or less), and one wider than
** the tool; a contour refuses a wide step only where its width takes two
** rough passes. Tool radius 0.25, tolerance 0.001, all scaled. */
TEST(ContStep, RoughStepsTheDialogRefuses)
{
    struct row {
        int n;
        int pocket;
        double rough, width;       /* unscaled */
        int want;
        double v1, v2;
    } rows[] = {
        {1, 1, 0.2, 0, 0, 0, 0},
        {2, 1, 0, 0, CONT_MSG_STEP_NONE, 0.0001, 0},
        {3, 1, -0.2, 0, CONT_MSG_STEP_NONE, 0.0001, 0},
        {4, 1, 0.00009, 0, CONT_MSG_STEP_NONE, 0.0001, 0},
        {5, 1, 0.00011, 0, 0, 0, 0},
        {6, 1, 0.5, 0, 0, 0, 0},                          /* the diameter itself */
        {7, 1, 0.51, 0, CONT_MSG_STEP_WIDE, 0.51, 0.5},
        {8, 0, 0, 1, 0, 0, 0},                            /* a contour's one pass */
        {9, 0, 0.6, 0.5, 0, 0, 0},                        /* one rough pass: never stepped by */
        {10, 0, 0.6, 2, CONT_MSG_STEP_WIDE, 0.6, 0.5},
    };
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(s) + " row " + std::to_string(r.n));
            std::memset(&cont_dlg, 0, sizeof cont_dlg);
            TEXT(cut_params.tolerance, 0.001 * s);
            TEXT(cut_params.dim4, 0.0);
            TEXT(cont_dlg.side_rough, r.rough * s);
            TEXT(cont_dlg.total_width, r.width * s);
            double v1 = -1, v2 = -1;
            EXPECT_EQ(cont_step_check(r.pocket, 0.25 * s, &v1, &v2), r.want);
            EXPECT_NEAR(v1, r.v1 * s, 1e-9 * s);
            EXPECT_NEAR(v2, r.v2 * s, 1e-9 * s);
        }
    }
    cut_params.tolerance[0] = '\0';
}

/* A pocket's endless side block is cut down to the passes that step the
** offset past the reach of its boundaries (two to spare), whichever side;
** a block with fewer passes, or no rough step, keeps its own. */
TEST(ContStep, PocketPassesAreBoundedByTheReach)
{
    struct row {
        int n;
        double reach, step;        /* unscaled; a right side negates the step */
        int planned, want;
    } rows[] = {
        {1, 10, 0.2, 10001, 52},
        {2, 10, -0.2, 10001, 52},
        {3, 10, 0.3, 10001, 36},
        {4, 10, 0.2, 7, 7},
        {5, 10, 0, 1, 1},
        {6, 0, 0.2, 10001, 2},
    };
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE("scale " + std::to_string(s) + " row " + std::to_string(r.n));
            cont_step_block b{0, r.planned, 0.25 * s, 0, 0, r.step * s, DBL_MAX};
            EXPECT_EQ(cont_rough_bound(r.reach * s, &b), r.want);
        }
    }
}
