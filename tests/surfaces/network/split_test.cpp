/*
** split_test.cpp -- the network command's pieces that need no screen: its
** options form's refresh rules, and the automatic split of picked curves
** into two families (the network through them, or the loft when there are
** no two families).
*/
#include "surfaces/network/fix.h"

#include <cstring>

#include "display/mark.h"

/* Field 945 goes with 944 off whatever 960 says; 961 with 944 on and 960
** off; none otherwise. A cancel reports -1. */
TEST(NetworkOptions, RefreshDisablesTheValueOfTheLimitThatIsOff)
{
    struct {
        int b1, b2;
        std::vector<int> disabled;
    } cases[] = {{0, 0, {6}}, {0, 1, {6}}, {1, 0, {10}}, {1, 1, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.b1 << " " << c.b2);
        form_answer_b[0] = c.b1;
        form_answer_b[1] = c.b2;
        form_cancel      = 0;
        form_disabled    = {-7};
        EXPECT_EQ(netsurf_options(), 0);
        EXPECT_EQ(form_disabled, c.disabled);
    }
    form_cancel = 1;
    EXPECT_EQ(netsurf_options(), -1);
    form_cancel = 0;
}

namespace {

nurbs_curve seg(const vec3 &a, const vec3 &b)
{
    return make_curve(2, {0, 0, 1, 1}, {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}}, 0);
}

/* The saddle z = x y over [0, s]^2: lines at x or y = 0, s/2, s. */
nurbs_curve saddle_line(double s, int along_x, double c)
{
    auto on = [s](double x, double y) { return vec3{x, y, x * y / s}; };
    return along_x ? seg(on(0, c), on(s, c)) : seg(on(c, 0), on(c, s));
}

} // namespace

/* A 3 x 3 grid: the families are found whichever curve comes first, and
** give one shape; curves that all cross the first leave no second family
** (the loft); Esc while comparing builds nothing. */
TEST(NetworkAutoSplit, FamiliesFoundOrTheLoftLeft)
{
    for (double s : SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        tol_scope ts(s);
        char tol_text[32];
        std::snprintf(tol_text, sizeof tol_text, "%.3g", 1e-4 * s);
        std::memcpy(fld_text, tol_text, sizeof fld_text - 1);
        netsurf_defaults();
        ASSERT_NEAR(netsurf_tolerance(), 1e-4 * s, 1e-9 * s);
        nurbs_surf r[2];
        for (int first_x = 0; first_x < 2; first_x++) {
            std::vector<nurbs_curve> c;
            /* interleaved, the first one along x or along y */
            for (int k = 0; k < 3; k++) {
                c.push_back(saddle_line(s, first_x, 0.5 * s * ((k + 1) % 3)));
                c.push_back(saddle_line(s, !first_x, 0.5 * s * k));
            }
            nurbs_curve_reverse(&c[3]);
            esc_reset(0);
            nurbs_surf_init(&r[first_x]);
            ASSERT_EQ(netsurf_auto_split(c.data(), 6, &r[first_x]), 0);
            EXPECT_TRUE(errors.empty());
            for (int k = 0; k < 3; k++) {
                nurbs_curve l = saddle_line(s, k & 1, 0.5 * s * k);
                EXPECT_LE(curve_surf_dev(&l, &r[first_x], 30), 1e-4 * s + tol_world);
            }
        }
        EXPECT_LE(surf_surf_dev(&r[0], &r[1], 15), tol_world);
        nurbs_surf_free(&r[0]);
        nurbs_surf_free(&r[1]);

        /* one curve along x crossed by four along y: no second family */
        std::vector<nurbs_curve> fan = {saddle_line(s, 1, 0.5 * s)};
        for (int k = 0; k < 4; k++)
            fan.push_back(saddle_line(s, 0, s * k / 3.0));
        nurbs_surf none;
        std::memset(&none, 0x11, sizeof none);
        nurbs_surf before = none;
        esc_reset(0);
        EXPECT_EQ(netsurf_auto_split(fan.data(), 5, &none), 1);
        EXPECT_EQ(std::memcmp(&none, &before, sizeof none), 0);
        EXPECT_NE(fan[0].knots, nullptr);   /* the curves stay for the loft */
        EXPECT_EQ(netsurf_auto_split(fan.data(), 3, &none), 1);

        /* Esc at the first comparison */
        std::vector<nurbs_curve> c;
        for (int k = 0; k < 3; k++) {
            c.push_back(saddle_line(s, 1, 0.5 * s * k));
            c.push_back(saddle_line(s, 0, 0.5 * s * k));
        }
        esc_reset(1);
        EXPECT_EQ(netsurf_auto_split(c.data(), 6, &none), -1);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(std::memcmp(&none, &before, sizeof none), 0);
        EXPECT_EQ(mark_count(), 0u);
        esc_reset(0);
    }
}
