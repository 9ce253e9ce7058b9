/*
** measure_test.cpp -- the measurements of the Analyze menu: each popup is
** its message formatted with the arguments an independent reckoning gives
** (world distance, construction-view coordinates by the view's own
** rotation and translation, angles by construction, the clock at fixed
** times, the stores' own counts); and the menu loop's pick modes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "construct/analyze.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "fix.h"
#include "framework/parr.h"
#include "framework/stat.h"
#include "platform/plat.h"

namespace {

const double sizes[] = {1e-3, 1, 1e3};

/* The construction view turned about the world X axis by 90 degrees, with
** a translation of its own: view X = world X, view Y = world Z, view Z =
** -world Y; local = R^T p - t. */
void cons_view_tilted(double S)
{
    view_rec *v = view_construction();
    const double rot[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const double t[3] = {0.5 * S, -0.25 * S, 2 * S};
    std::memcpy(v->rot, rot, sizeof rot);
    std::memcpy(v->trans, t, sizeof t);
    stat_put_cview(1);
}

vec3 tilted_local(const vec3 &p, double S) { return {p.x - 0.5 * S, p.z + 0.25 * S, -p.y - 2 * S}; }

}  // namespace

TEST(AnalyzeMeasure, DistanceInWorldAndInTheConstructionView)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        vec3 p0{1 * S, 2 * S, -1 * S}, p1{4 * S, -2 * S, 11 * S};
        double dist = 13 * S;   // 3, 4, 12
        fx::points = {p0, p1};
        analyze_distance();
        ASSERT_EQ(fx::popups.size(), 1u);
        EXPECT_EQ(fx::popups[0].text, fx::text(19, msg_get(8), p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, 3 * S, -4 * S,
                                              12 * S, dist));
        EXPECT_EQ(fx::popups[0].row, 14);
        EXPECT_EQ(fx::popups[0].column, 22);

        // the coordinate mode on: one message-20 popup per point, the
        // construction view's coordinates, the distance still the world's
        fx::reset();
        cons_view_tilted(S);
        stat_set_viewcoords(1);
        fx::points = {p0, p1};
        analyze_distance();
        ASSERT_EQ(fx::popups.size(), 3u);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(fx::popups[i].text, msg_get(20));
            EXPECT_EQ(fx::popups[i].row, 5);
            EXPECT_EQ(fx::popups[i].column, 15);
        }
        vec3 q0 = tilted_local(p0, S), q1 = tilted_local(p1, S);
        EXPECT_EQ(fx::popups[2].text, fx::text(19, msg_get(8), q0.x, q0.y, q0.z, q1.x, q1.y, q1.z, q1.x - q0.x,
                                              q1.y - q0.y, q1.z - q0.z, dist));
        stat_set_viewcoords(0);
        stat_put_cview(0);
    }
}

TEST(AnalyzeMeasure, CoordinatesOfPointsUntilEntryIsAbandoned)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        vec3 a{0.125 * S, -3 * S, 7 * S}, b{-S, 0, 0.5 * S};
        fx::points = {a, b};
        analyze_point();
        ASSERT_EQ(fx::popups.size(), 2u);
        EXPECT_EQ(fx::popups[0].text, fx::text(21, a.x, a.y, a.z));
        EXPECT_EQ(fx::popups[1].text, fx::text(21, b.x, b.y, b.z));
        EXPECT_EQ(fx::popups[0].row, 21);
        EXPECT_EQ(fx::popups[0].column, 60);
    }
}

/* Two lines stored and both picked: the angle popup's arguments. */
TEST(AnalyzeMeasure, LineAngles)
{
    struct line_case {
        const char *what;
        vec3        d1, d2;
        double      a, ac, av;    // degrees: space, construction view (top), screen (top)
    };
    const line_case cases[] = {
        {"parallel", {1, 1, 0}, {2, 2, 0}, 0, 0, 0},
        {"parallel, opposite", {1, 0, 0}, {-3, 0, 0}, 180, 180, 180},
        {"perpendicular", {1, 0, 0}, {0, 2, 0}, 90, 90, 90},
        // perpendicular in space, the second seen end-on from above: its
        // projection is null and the angle routine gives 0 for it
        {"end-on in the view", {1, 0, 0}, {0, 0, 1}, 90, 0, 0},
        {"45 degrees", {1, 0, 0}, {1, 1, 0}, 45, 45, 45},
    };
    for (double S : sizes)
        for (const line_case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(S));
            fx::fresh();
            view_select(1, view_current(), 1);   // the top view on the screen
            stat_put_cview(0);
            vec3 o{S, 2 * S, 3 * S};
            vec3 e1{o.x + S * c.d1.x, o.y + S * c.d1.y, o.z + S * c.d1.z};
            vec3 o2{-S, 0, 0}, e2{o2.x + S * c.d2.x, o2.y + S * c.d2.y, o2.z + S * c.d2.z};
            pick_buf b{};
            b.handle[0] = (uint32_t)ent_new_line(&o, &e1);
            b.handle[1] = (uint32_t)ent_new_line(&o2, &e2);
            b.count = 2;
            EXPECT_EQ(analyze_line_angle(&b), -1);
            ASSERT_EQ(fx::popups.size(), 1u);
            EXPECT_EQ(fx::popups[0].text,
                      fx::text(17, c.a, 180 - c.a, c.ac, 180 - c.ac, c.av, 180 - c.av));
            EXPECT_EQ(fx::popups[0].row, 14);
            EXPECT_EQ(fx::popups[0].column, 30);
        }
}

TEST(AnalyzeMeasure, AnAngleNeedsTwoLines)
{
    fx::fresh();
    vec3 a{0, 0, 0}, b{1, 0, 0};
    pick_buf buf{};
    buf.handle[0] = (uint32_t)ent_new_line(&a, &b);
    buf.handle[1] = (uint32_t)ent_new_point(&b);
    buf.count = 2;
    EXPECT_EQ(analyze_line_angle(&buf), 0);
    EXPECT_TRUE(fx::popups.empty());
}

TEST(AnalyzeMeasure, ClockAtFixedTimes)
{
    struct clock_case {
        int hour, minute;
        const char *shown;    // hh:mm:ss of the adjusted time
        int word;
    };
    const clock_case cases[] = {
        {12, 30, "00:30:00", 23}, {0, 5, "00:05:00", 22}, {11, 59, "11:59:00", 22}, {23, 1, "11:01:00", 23},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.shown);
        fx::reset();
        struct tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 11;
        t.tm_mday = 13;
        t.tm_wday = 0;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        plat_fix_local_tm(&t);
        fx::ticks = {0, 0, ' '};   // two refreshes, then a key
        EXPECT_EQ(analyze_clock(), 0);
        plat_fix_local_tm(nullptr);
        ASSERT_EQ(fx::popups.size(), 3u);
        std::string stamp = std::string("Sun Dec 13 ") + c.shown + " 2026\n";
        for (const fx::popup &p : fx::popups) {
            EXPECT_EQ(p.text, fx::text(24, stamp.c_str(), msg_get(c.word)));
            EXPECT_EQ(p.row, 14);
            EXPECT_EQ(p.column, 30);
        }
    }
}

TEST(AnalyzeMeasure, StorageFiguresAreTheStoresOwn)
{
    fx::fresh();
    for (int i = 0; i < 5; i++) {
        vec3 a{0, (double)i, 0}, b{1, (double)i, 0};
        ent_new_line(&a, &b);
    }
    analyze_storage();
    ASSERT_EQ(fx::popups.size(), 1u);
    const parr *e = db_store(), *d = dl_store();
    uint32_t recs = dl_count();
    ASSERT_GE(recs, 5u);
    EXPECT_EQ(fx::popups[0].text,
              fx::text(855, msg_get(18), db_end(), db_capacity() - db_end(), e->page_count * e->page_size,
                       recs * 32u, (dl_capacity() - recs) * 32u, d->page_count * d->page_size));
    EXPECT_EQ(fx::popups[0].row, 14);
    EXPECT_EQ(fx::popups[0].column, 25);
}

/* ---- the menu loop ---------------------------------------------------------- */

TEST(AnalyzeMenu, AfterAMeasurementAClickReports)
{
    fx::fresh();
    view_select(1, view_current(), 1);
    vec3 a{0, 0, 0}, b{3, 4, 0};
    int32_t h = ent_new_line(&a, &b);
    ASSERT_GE(h, 0);
    fx::points = {a, b};
    fx::answers = {{1, {}}, {-1, fx::pick_rec(h, h)}};
    EXPECT_EQ(analyze_menu(), 0);
    ASSERT_EQ(fx::popups.size(), 2u);
    unsigned L = dl_rec((uint32_t)h)->level;
    EXPECT_EQ(fx::popups[1].text, fx::text(19, fx::text(10, L).c_str(), 0.0, 0.0, 0.0, 3.0, 4.0, 0.0, 3.0, 4.0,
                                          0.0, 5.0));
    EXPECT_EQ(pick_buf_top(), nullptr);   // popped on the way out
}

TEST(AnalyzeMenu, LineAngleModeTakesTwoPicks)
{
    fx::fresh();
    view_select(1, view_current(), 1);
    vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    int32_t h0 = ent_new_line(&a, &b), h1 = ent_new_line(&a, &c);
    fx::answers = {{0, {}}, {-1, fx::pick_rec(h0, h0)}, {-1, fx::pick_rec(h1, h1)}};
    EXPECT_EQ(analyze_menu(), 0);
    ASSERT_EQ(fx::popups.size(), 1u);
    EXPECT_EQ(fx::popups[0].text, fx::text(17, 90.0, 90.0, 90.0, 90.0, 90.0, 90.0));
}

TEST(AnalyzeMenu, TheSameCurveEndTwiceIsRefused)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        view_select(1, view_current(), 1);
        vec3 a{0, 0, 0}, b{4 * S, 0, 0};
        int32_t h = ent_new_line(&a, &b);
        view_extents(view_current());
        vec3 near_a{0.5 * S, 0, 0}, near_a2{1 * S, 0, 0}, near_b{3.5 * S, 0, 0};
        // near the same end twice: message 871 and no analysis
        fx::answers = {{8, {}}, {-1, fx::pick_at(h, h, near_a)}, {-1, fx::pick_at(h, h, near_a2)}};
        EXPECT_EQ(analyze_menu(), 0);
        EXPECT_EQ(fx::errors, std::vector<int>{871});
        // near its two ends: the analysis runs (a straight line meets itself at 0)
        fx::reset();
        fx::answers = {{8, {}}, {-1, fx::pick_at(h, h, near_a)}, {-1, fx::pick_at(h, h, near_b)}};
        EXPECT_EQ(analyze_menu(), 0);
        EXPECT_TRUE(fx::errors.empty()) << (fx::errors.empty() ? 0 : fx::errors[0]);
        ASSERT_EQ(fx::popups.size(), 1u);
        EXPECT_EQ(fx::popups[0].text.rfind(fx::text(924, 0.0), 0), 0u) << fx::popups[0].text;
        // the deviation mode refuses one entity picked twice
        fx::reset();
        fx::answers = {{2, {}}, {-1, fx::pick_at(h, h, near_a)}, {-1, fx::pick_at(h, h, near_b)}};
        EXPECT_EQ(analyze_menu(), 0);
        EXPECT_EQ(fx::errors, std::vector<int>{842});
    }
}
