/*
** Deviation of points from a surface: the offset cases (3 above with offset
** 1 gives 2 and a line from 1 below the point; 3 below gives 4, below), a
** point on the surface shown as a point, the view projection ignoring the
** offset, the colours by side and tolerance, and a side no point fell on
** reported as none.
*/
#include <gtest/gtest.h>

#include <cmath>

#include "construct/analyze_geo.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "fix.h"
#include "framework/bset.h"

namespace {
analyze_pts_params params(int display, int projection, double tol, double offset)
{
    analyze_pts_params p{};
    p.display = (int16_t)display;
    p.projection = (int16_t)projection;
    p.tol = tol;
    p.col_within = 2;
    p.col_above = 4;
    p.col_below = 1;
    p.offset = offset;
    return p;
}
}  // namespace

TEST(AnalyzePoints, OneAgainstClosedForms)
{
    const vec3 N = {0, 0, 1};
    for (double S : fx::SIZES) {
        struct row {
            double      z, offset;
            int         display, projection;
            double      dev;
            bool        below;
            size_t      points, lines;
            double      rz;       // the offset point's height, over S
            int         colour;
        } rows[] = {
            {3, 1, 1, 0, 2, false, 0, 1, 2, 4},
            {-3, 1, 1, 0, 4, true, 0, 1, -4, 1},
            {3, 1, 1, 1, 3, false, 0, 1, 3, 4},       // along the view: no offset
            {0, 0, 1, 0, 0, false, 1, 0, 0, 2},       // on the surface: a point, no line
            {3, 1, 0, 0, 2, false, 2, 0, 2, 4},       // points at Q and R
            {3, 0, 2, 0, 3, false, 1, 1, 3, 4},
            {0.5, 0, 0, 0, 0.5, false, 1, 0, 0.5, 2}, // within the tolerance
            {3, 1, 3, 0, 2, false, 0, 0, 2, 4},       // nothing drawn
        };
        for (const row &r : rows) {
            fx::reset(S);
            analyze_pts_params   p = params(r.display, r.projection, 1 * S, r.offset * S);
            analyze_pts_extremes big{}, small{};
            small.above.dev = small.below.dev = 1e300;
            vec3     P = {0.3 * S, 0.4 * S, r.z * S}, Q = {0.3 * S, 0.4 * S, 0};
            uint32_t from = db_end();
            analyze_pt_deviation(&P, &Q, &N, &p, &big, &small);
            const analyze_pts_side &s = r.below ? big.below : big.above;
            const analyze_pts_side &o = r.below ? big.above : big.below;
            EXPECT_EQ(s.count, 1u);
            EXPECT_EQ(o.count, 0u);
            EXPECT_NEAR(s.dev, r.dev * S, 1e-12 * S) << r.z;
            EXPECT_NEAR((r.below ? small.below : small.above).dev, r.dev * S, 1e-12 * S);
            EXPECT_NEAR(s.R.z, r.rz * S, 1e-12 * S);
            auto pts = fx::records_from(from, ENT_POINT), lines = fx::records_from(from, ENT_LINE);
            EXPECT_EQ(pts.size(), r.points) << r.z << " " << r.display;
            ASSERT_EQ(lines.size(), r.lines) << r.z << " " << r.display;
            for (uint32_t off : pts)
                EXPECT_EQ(fx::colour_of(off), r.colour);
            if (r.lines) {
                vec3 a, b;
                fx::line_of(lines[0], &a, &b);
                EXPECT_NEAR(fx::dist(a, s.R), 0, 1e-12 * S);
                EXPECT_NEAR(fx::dist(b, Q), 0, 1e-12 * S);
                EXPECT_EQ(fx::colour_of(lines[0]), r.colour);
            }
            if (r.display == 1 && r.lines == 0) {
                EXPECT_NEAR(fx::dist(fx::point_of(pts[0]), P), 0, 1e-12 * S);
            }
        }
    }
}

/* Selected points against a plane: the largest above is reported, the side
** no point fell on says none. */
TEST(AnalyzePoints, SelectionReportsEachSide)
{
    for (double S : fx::SIZES) {
        fx::reset(S);
        nurbs_surf p;
        fx::plane(&p, {0, 0, 0}, {S, 0, 0}, {0, S, 0}, {S, S, 0});
        int32_t hs = fx::surf(&p);
        nurbs_surf_free(&p);
        std::vector<int32_t> hs_pts;
        for (double z : {0.25, 0.5, 0.125}) {
            vec3 q = {0.5 * S, z * S, z * S};
            hs_pts.push_back(ent_new_point(&q));
        }
        for (int32_t h : hs_pts)
            sel_set.bits[h / 32] |= 1u << (h % 32);
        analyze_pts_params prm = params(0, 0, 0.01 * S, 0);
        analyze_pts_set(&prm, hs);
        ASSERT_EQ(analyze_pts_eval(), 0);
        ASSERT_EQ(fx::reports.size(), 1u);
        EXPECT_EQ(fx::reports[0].n, 905);
        ASSERT_EQ(fx::reports[0].texts.size(), 2u);
        EXPECT_NEAR(std::atof(fx::reports[0].texts[0].c_str()), 0.5 * S, 1e-5 * S);
        EXPECT_EQ(fx::reports[0].texts[1].rfind("none", 0), 0u) << fx::reports[0].texts[1];
        bset_clear(&sel_set);
    }
}
