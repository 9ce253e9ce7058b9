/*
** store_rules.cpp -- the design file's value rules where records join the
** store and where they are changed in it: a record the next open would
** drop is never stored, and a change that would make one is undone.
** The stored bytes are judged here by reading their numbers raw, not by
** the store's own check.
*/
#include <cmath>

#include "construct/xform.h"
#include "fixture.h"
#include "kernel/arcline.h"

namespace {

constexpr int MSG_NOT_STORED = 4620, MSG_NOT_CHANGED = 4621;
constexpr double LIMIT = 1e12;

/* The doubles of a stored record from byte `from` of its data, read raw:
** the largest magnitude (NaN when one is not a number). */
double largest(uint32_t off, uint32_t from, uint32_t count)
{
    std::vector<uint8_t> b = store_bytes(off + ENT_HDR + from, 8 * count);
    double m = 0;
    for (uint32_t i = 0; i < count; i++) {
        double v = le64f(b.data() + 8 * i);
        if (std::isnan(v))
            return v;
        m = std::max(m, std::fabs(v));
    }
    return m;
}

arc_rec circle(double cx, double r, double sweep)
{
    arc_rec a{};
    a.c = {cx, 0, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = sweep;
    a.r = r;
    return a;
}

}  // namespace

/* Each creator at the edge of the rules: just inside is stored (every
** number within 1e12 read back raw), just outside is refused with a word
** and leaves the store, the display list and the end as they were. */
TEST_F(Store, CreatorsStoreOnlyWhatTheDesignFileKeeps)
{
    const double in = LIMIT, out = 1.0000001 * LIMIT;
    struct {
        const char *what;
        bool        kept;
        int32_t     (*make)(double v);
    } cases[] = {
        {"point inside", true, [](double v) { vec3 p = {v, 0, -v}; return ent_new_point(&p); }},
        {"line inside", true, [](double v) { vec3 a = {0, 0, 0}, b = {0, -v, 0}; return ent_new_line(&a, &b); }},
        {"circle inside", true, [](double v) { arc_rec a = circle(0, v, 2 * M_PI); return ent_new_arc(&a); }},
        {"polyline inside", true, [](double v) {
             vec3 p[3] = {{0, 0, 0}, {1, 1, 1}, {0, 0, v}};
             return ent_new_polyline(p, 1);
         }},
        {"point outside", false, [](double v) { vec3 p = {v, 0, 0}; return ent_new_point(&p); }},
        {"line outside", false, [](double v) { vec3 a = {0, 0, 0}, b = {0, 0, -v}; return ent_new_line(&a, &b); }},
        /* the socket's circle by centre (9e11, 0, 0) and point (-9e11, 0, 0) */
        {"circle radius 1.8e12", false, [](double) { arc_rec a = circle(9e11, 1.8e12, 2 * M_PI); return ent_new_arc(&a); }},
        {"circle outside", false, [](double v) { arc_rec a = circle(0, v, 2 * M_PI); return ent_new_arc(&a); }},
        {"arc sweeping past a turn", false, [](double) { arc_rec a = circle(0, 1, 2 * M_PI + 1e-3); return ent_new_arc(&a); }},
        {"polyline outside", false, [](double v) {
             vec3 p[3] = {{0, 0, 0}, {1, 1, 1}, {v, 0, 0}};
             return ent_new_polyline(p, 1);
         }},
        {"point not a number", false, [](double) { vec3 p = {NAN, 0, 0}; return ent_new_point(&p); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_design();
        int32_t h = c.make(c.kept ? in : out);
        if (c.kept) {
            ASSERT_GE(h, 0);
            uint32_t off = dl_rec((uint32_t)h)->off;
            uint32_t n = (db_end() - off - ENT_HDR) / 8;
            if (ent_type_at(off) == ENT_POINT_LIST)
                EXPECT_LE(largest(off + 2, 0, 9), LIMIT);
            else
                EXPECT_LE(largest(off, 0, n), LIMIT);
            EXPECT_EQ(dbl_count('e', MSG_NOT_STORED), 0);
        } else {
            EXPECT_EQ(h, -1);
            EXPECT_EQ(db_end(), 94u);
            EXPECT_EQ(dl_count(), 0u);
            EXPECT_EQ(dbl_count('e', MSG_NOT_STORED), 1);
        }
    }
}

/* A record added by hand through the store's end is judged the same way,
** one record at a time: a good one before a bad one stays out with it. */
TEST_F(Store, TheEndDoesNotMovePastABadRecord)
{
    std::vector<uint8_t> good = raw_header(ENT_POINT, 0, 0, 7, 0), bad = good;
    for (double v : {1.0, 2.0, 3.0})
        raw_f64(good, v);
    for (double v : {1.0, 2e12, 3.0})
        raw_f64(bad, v);
    std::vector<uint8_t> both = good;
    both.insert(both.end(), bad.begin(), bad.end());
    ent_put(94, both.data(), (uint32_t)both.size());
    EXPECT_EQ(db_set_end(94 + (uint32_t)both.size()), -1);
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(dbl_count('e', MSG_NOT_STORED), 1);
    EXPECT_EQ(db_set_end(94 + (uint32_t)good.size()), 0);
    EXPECT_EQ(db_end(), 94u + good.size());
    /* what it would drop is named with its reason */
    ent_fault f;
    EXPECT_EQ(ent_values_check(bad.data(), &f), -1);
    EXPECT_EQ(f.kind, ENT_FAULT_RANGE);
    EXPECT_EQ(f.value, 2e12);
}

/* A transform that would take a record past the rules leaves it as it was,
** byte for byte, and says so; one within them is applied. An arc that a
** non-uniform scale turns into a spline stays the arc it was. */
TEST_F(Store, TransformsUndoWhatTheDesignFileWouldDrop)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        fresh_design();
        vec3 a = {0, 0, 0}, b = {size, 2 * size, 0};
        int32_t hl = ent_new_line(&a, &b);
        arc_rec c = circle(size, size, M_PI);
        int32_t ha = ent_new_arc(&c);
        ASSERT_GE(hl, 0);
        ASSERT_GE(ha, 0);
        uint32_t line = dl_rec((uint32_t)hl)->off, arc = dl_rec((uint32_t)ha)->off;
        uint32_t end = db_end();
        std::vector<uint8_t> before = store_bytes(94, end - 94);

        /* 0.6e12 / size times: the line's far end lands at 1.2e12 */
        double f = 0.6 * LIMIT / size;
        xform_mat x;
        xmat_scale(&x, f);
        uint32_t at = line;
        EXPECT_EQ(xform_entity(&at, &x), -1);
        EXPECT_EQ(at, line);
        x.m[1][1] = 1;      /* not similar: the arc would become a spline */
        x.flags = XF_NOT_SIMILAR;
        at = arc;
        EXPECT_EQ(xform_entity(&at, &x), -1);
        EXPECT_EQ(at, arc);
        EXPECT_EQ(dbl_count('e', MSG_NOT_CHANGED), 2);
        EXPECT_EQ(db_end(), end);
        EXPECT_EQ(store_bytes(94, end - 94), before);
        EXPECT_EQ(db_deleted_count(), 0u);

        /* half that stays within: applied */
        xmat_identity(&x);
        for (int i = 0; i < 3; i++)
            x.m[i][i] = f / 2;
        x.scale = f / 2;
        x.flags = XF_UNIFORM;
        at = line;
        EXPECT_EQ(xform_entity(&at, &x), 0);
        EXPECT_NEAR(largest(line, 0, 6), 0.6 * LIMIT, 1e-9 * LIMIT);
    }
}
