/*
** range_test.cpp -- trimming and extending stored curves by length and by
** parameter, read back from the entity records against closed forms; walks
** by arc length there and back; the end a pick means.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../store_env.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"

std::vector<std::string> call_log;
#include "../msg_log.h"

// The text lives in one static buffer, so each call overwrites the result of the one before.
const char *msg_get(int n)
{
    static char text[32];
    std::snprintf(text, sizeof text, "#%d", n);
    return text;
}
int stat_get_color() { return 7; }
int stat_get_level() { return 0; }
void draw_entity(int32_t) {}
void dl_erase_entity(int32_t) {}

/* The display rebuild fails on demand. */
static int fail_build;
// These labels belong to the linker's --wrap option: calls to dl_build arrive at the __wrap_
// symbol, and __real_ reaches the function itself. The symbols carry the mangled parameter types,
// three unsigned ints, so a change to the signature of dl_build needs new labels here.
int32_t real_dl_build(uint32_t, uint32_t, uint32_t) asm("__real__Z8dl_buildjjj");
int32_t wrap_dl_build(uint32_t off, uint32_t mode, uint32_t first) asm("__wrap__Z8dl_buildjjj");
int32_t wrap_dl_build(uint32_t off, uint32_t mode, uint32_t first)
{
    return fail_build ? -1 : real_dl_build(off, mode, first);
}

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(2048, 512));

namespace {

// Empties the store, the entity index and the display and selection sets, so that each case starts
// alone. It also clears fail_build, or one test's forced failure would carry on into the next.
void fresh()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    fail_build = 0;
}

// The handle goes to the editing calls, the offset to the reads afterwards. Since the offset is
// taken at creation, the tests rely on edits changing the record in place.
struct Stored {
    int32_t  handle;
    uint32_t off;
};

// Radius 1 makes lengths and angles the same number, so expected values can be written as either.
Stored new_arc(double sweep)
{
    arc_rec a{};
    a.c = {0, 0, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = sweep;
    a.r = 1.0;
    int32_t h = ent_new_arc(&a);
    return {h, dl_rec((uint32_t)h)->off};
}

Stored new_line(vec3 a, vec3 b)
{
    int32_t h = ent_new_line(&a, &b);
    return {h, dl_rec((uint32_t)h)->off};
}

Stored new_spline(const std::vector<vec3> &p)
{
    // The list type is shared state that outlasts this list, so it is put back to ENT_POINT_LIST
    // after the end call.
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (size_t i = 0; i < p.size(); i++) {
        vec3 t{1, 0, 0};
        // Each node carries the distance to the next one; the last has no next and gets 0.
        double h = i + 1 < p.size() ? v3_dist(&p[i], &p[i + 1]) : 0.0;
        ent_ptlist_add(&p[i], &t, h);
    }
    int32_t h = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return {h, dl_rec((uint32_t)h)->off};
}

ent_arc_rec arc_at(uint32_t off)
{
    ent_arc_rec r;
    ent_get(&r, off, sizeof r);
    return r;
}
ent_line_rec line_at(uint32_t off)
{
    ent_line_rec r;
    ent_get(&r, off, sizeof r);
    return r;
}

}  // namespace

TEST(CurveRange, MovingAnEndByLength)
{
    const double hp = M_PI / 2;
    // What remains of a curve when the cut is longer than the curve itself, as in cases 4 and 8.
    const double short_f = (double)1e-4f;
    struct Case {
        int    no;
        int    kind;                /* 2 line (0,0,0)-(10,0,0), 7 arc r 1 sweep pi/2 from +x */
        int    which;
        double len;
        double want[4];             /* line: start x, end x; arc: start angle, sweep */
    };
    // Case 2 asks for pi/2 + 10, more than a turn, and stops at 2 pi. Case 3 cuts the start, so
    // the start direction turns to 0.25 and the sweep shrinks by as much. In case 5 a positive
    // length leaves the line's start where it was, while the negative one in case 6 moves it in.
    // Cases 9 and 10 name neither end: the call returns 0 and changes nothing.
    const Case cases[] = {
        {1, 7, 1, -0.5, {0, hp - 0.5}},
        {2, 7, 1, 10.0, {0, 2 * M_PI}},
        {3, 7, 0, -0.25, {0.25, hp - 0.25}},
        {4, 7, 1, -5.0, {0, short_f}},
        {5, 2, 0, 5.0, {0, 10}},
        {6, 2, 0, -1.0, {1, 10}},
        {7, 2, 1, -2.5, {0, 7.5}},
        {8, 2, 1, -20.0, {0, short_f}},
        {9, 2, 2, -1.0, {0, 10}},
        {10, 7, 5, 1.0, {0, hp}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.no);
        fresh();
        Stored s = c.kind == 7 ? new_arc(hp) : new_line({0, 0, 0}, {10, 0, 0});
        curve_obj o{};
        ASSERT_EQ(curve_load_at(&o, s.off), 0);
        ASSERT_EQ(curve_open(&o), 0);
        int modified = db_is_modified();
        // Creating the entity may itself have set the flag, so it is cleared to let the later
        // check see the edit alone.
        db_clear_modified();
        EXPECT_EQ(curve_ent_extend_len(s.handle, c.which, c.len, &o), 0);
        curve_close(&o);
        if (c.kind == 7) {
            ent_arc_rec r = arc_at(s.off);
            // The start angle is read from the record's start direction, which must still have
            // length 1 after being turned.
            EXPECT_NEAR(std::atan2(r.s[1], r.s[0]), c.want[0], 1e-9);
            EXPECT_NEAR(r.sweep, c.want[1], 1e-9);
            EXPECT_NEAR(std::hypot(r.s[0], r.s[1]), 1.0, 1e-12);
            EXPECT_EQ(r.r, 1.0);
        } else {
            ent_line_rec r = line_at(s.off);
            EXPECT_NEAR(r.p0[0], c.want[0], 1e-9);
            // For the shortest remainder the expected value is a length and not a coordinate, so
            // it is compared with the distance between the ends. The equality holds because the
            // table stores this same constant.
            double end = c.want[1] == short_f ? r.p1[0] - r.p0[0] : r.p1[0];
            EXPECT_NEAR(end, c.want[1], 1e-9);
            EXPECT_EQ(r.p0[1], 0.0);
        }
        // Case 5 counts here too: the flag is expected even though the line keeps its ends.
        if (c.which == 0 || c.which == 1) {
            EXPECT_TRUE(db_is_modified());
        }
        (void)modified;
    }
}

TEST(CurveRange, FailedRebuildIsReported)
{
    fresh();
    Stored s = new_arc(M_PI / 2);
    curve_obj o{};
    ASSERT_EQ(curve_load_at(&o, s.off), 0);
    ASSERT_EQ(curve_open(&o), 0);
    // Set after the arc is stored and opened, so that only the edits meet the failing rebuild.
    fail_build = 1;
    EXPECT_EQ(curve_ent_extend_len(s.handle, 1, -0.5, &o), -1);
    double t = 0.1;
    EXPECT_EQ(curve_ent_set_end(&o, &t, 1, s.handle), -1);
    curve_close(&o);
}

/* A new end below the start carries the arc on through its start direction. */
TEST(CurveRange, ArcEndBelowItsStart)
{
    fresh();
    Stored s = new_arc(M_PI / 2);
    curve_obj o{};
    ASSERT_EQ(curve_load_at(&o, s.off), 0);
    ASSERT_EQ(curve_open(&o), 0);
    // From 0 round to -pi/4 the long way is 2 pi - pi/4 = 7 pi/4; the start direction stays put.
    double t = -M_PI / 4;
    int32_t h = curve_ent_set_end(&o, &t, 1, s.handle);
    EXPECT_GE(h, 0);
    curve_close(&o);
    ent_arc_rec r = arc_at(s.off);
    EXPECT_NEAR(r.sweep, 7 * M_PI / 4, 1e-9);
    EXPECT_NEAR(r.s[0], 1.0, 1e-9);
    EXPECT_NEAR(r.s[1], 0.0, 1e-9);
}

/* Walking by d and back by -d returns; on an arc the parameter moves by
** d / r exactly; a walk of 0 does nothing. */
TEST(CurveRange, WalksThereAndBack)
{
    std::mt19937 rng(20);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < 40; k++) {
        SCOPED_TRACE(k);
        fresh();
        std::vector<vec3> p;
        double x = 0;
        for (int i = 0; i < 6; i++) {
            p.push_back({x, 3 * u(rng) - 1.5, u(rng)});
            // Steps of 0.5 to 2.5 in x keep neighbouring points apart, so no segment has length 0.
            x += 0.5 + 2 * u(rng);
        }
        Stored s = new_spline(p);
        curve_obj o{};
        ASSERT_EQ(curve_load_at(&o, s.off), 0);
        ASSERT_EQ(curve_open(&o), 0);
        double r[2];
        curve_param_range(&o, r);
        // Starts between 0.3 and 0.7 of the range, away from both ends, and walks at most 1 in
        // either direction.
        double t0 = r[0] + (r[1] - r[0]) * (0.3 + 0.4 * u(rng));
        double d = (u(rng) - 0.5) * 2.0, t = t0;
        ASSERT_EQ(curve_walk_len(&o, &t, d), 0);
        /* oracle: a fine chord polygon between the two parameters */
        double chord = 0;
        vec3 prev{};
        // The first pass only sets prev. A negative d steps backwards from t0, so the sum is
        // compared with the size of d.
        for (int j = 0; j <= 4000; j++) {
            double tj = t0 + (t - t0) * j / 4000.0;
            vec3 q;
            curve_eval(&o, CURVE_Q_POINT, &tj, &q);
            if (j)
                chord += v3_dist(&prev, &q);
            prev = q;
        }
        EXPECT_NEAR(chord, std::fabs(d), 1e-5);
        ASSERT_EQ(curve_walk_len(&o, &t, -d), 0);
        EXPECT_NEAR(t, t0, 1e-7);
        double z = t;
        EXPECT_EQ(curve_walk_len(&o, &z, 0.0), 0);
        EXPECT_EQ(z, t);
        curve_close(&o);
    }
    fresh();
    Stored a = new_arc(M_PI);
    curve_obj o{};
    ASSERT_EQ(curve_load_at(&o, a.off), 0);
    ASSERT_EQ(curve_open(&o), 0);
    // With radius 1 the angle grows by the length walked: 0.5 + 1.25 = 1.75, still inside the
    // sweep of pi.
    double t = 0.5;
    EXPECT_EQ(curve_walk_len(&o, &t, 1.25), 0);
    EXPECT_NEAR(t, 1.75, 1e-12);
    curve_close(&o);
}

/* The end a pick means: the nearer by arc length, the middle counting as the start. */
TEST(CurveRange, PickedEnd)
{
    fresh();
    Stored s = new_spline({{0, 0, 0}, {4, 1, 0}, {10, 0, 0}});
    const struct {
        double x;
        int    end;
    } cases[] = {{0.5, 0}, {2.0, 0}, {8.0, 1}, {9.9, 1}};
    for (const auto &c : cases) {
        // The object is only loaded here, not opened, before the pick is asked for.
        curve_obj o{};
        ASSERT_EQ(curve_load_at(&o, s.off), 0);
        // Picks lie on the x axis, below the curve between its ends, so the point has to be
        // brought onto the curve first.
        vec3 p{c.x, 0, 0};
        EXPECT_EQ(curve_pick_end(&o, &p), c.end) << c.x;
    }
}
