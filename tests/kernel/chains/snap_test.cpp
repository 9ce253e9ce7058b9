/*
** snap_test.cpp -- snap points of entities: end points, list and grid
** numbering, midpoints of picked segments and quadrant points.
*/
#include <cmath>
#include <cstring>

#include "env.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "framework/pt_in.h"

namespace {

// Checks which points entities offer for snapping: points fetched by element number, quadrant
// points of an arc and midpoints of picked segments. The helpers append raw records behind the
// database end and move that end past them. The numbering and midpoint tests read their outcome
// from the globals pt_in_valid and pt_in_last, while the quadrant routine returns a count and
// fills an array.
uint32_t raw_record(uint8_t type, const std::vector<uint8_t> &data)
{
    uint32_t off = db_end();
    ent_header h{type, 0, 0, 3, 0};
    ent_put(off, &h, 8);
    ent_put(off + 8, data.data(), (uint32_t)data.size());
    db_set_end(off + 8 + (uint32_t)data.size());
    return off;
}

// Appends the eight bytes of v in host order, wherever the buffer happens to end.
void put_f64(std::vector<uint8_t> &b, double v)
{
    uint8_t x[8];
    std::memcpy(x, &v, 8);
    b.insert(b.end(), x, x + 8);
}

/* A point grid of rows x cols, point (r, c) at (c, r, 0). */
uint32_t grid(uint16_t rows, uint16_t cols)
{
    // The data opens with two 16-bit counts, low byte first, rows before columns, so the points
    // begin four bytes in.
    std::vector<uint8_t> b = {(uint8_t)rows, (uint8_t)(rows >> 8), (uint8_t)cols, (uint8_t)(cols >> 8)};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            put_f64(b, c);
            put_f64(b, r);
            put_f64(b, 0);
        }
    return raw_record(ENT_POINT_GRID, b);
}

} // namespace

TEST_F(Design, SnapPointsByElementNumber)
{
    uint32_t line = offset_of(add_line({1, 2, 3}, {4, 5, 6}));
    uint32_t pl = offset_of(add_plist({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 7, 0}}));
    // Six points carry twelve numbers: 0 to 5 run along the rows, 6 to 11 along the columns.
    // Number 4 is 1 * 3 + 1, row 1 and column 1; number 11 is 6 + 2 * 2 + 1, column 2 and row 1.
    uint32_t g = grid(2, 3);
    arc_rec a{};
    a.c = {1, 1, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = M_PI / 2;
    a.r = 2;
    uint32_t arc = offset_of(add_arc(a));
    uint32_t spl = offset_of(add_spline({{0, 0, 0}, {1, 1, 0}, {2, 0, 5}}, std::vector<vec3>(3, vec3{1, 0, 0})));
    uint32_t draft = raw_record(ENT_DRAFTING, std::vector<uint8_t>(280, 0));
    struct Case {
        uint32_t off, which;
        int      valid;
        vec3     pt;
    } cases[] = {
        /* 0 */ {line, 0, 1, {1, 2, 3}},
        /* 1 */ {line, 1, 1, {4, 5, 6}},
        /* 2 */ {pl, 3, 1, {3, 7, 0}},
        /* 3: past the list */ {pl, 4, 0, {}},
        /* 4: row 1, column 1 */ {g, 4, 1, {1, 1, 0}},
        /* 5: columns after rows: column 0, row 0 */ {g, 6, 1, {0, 0, 0}},
        /* 6: column 0, row 1 */ {g, 7, 1, {0, 1, 0}},
        /* 7: column 2, row 1 */ {g, 11, 1, {2, 1, 0}},
        /* 8: past the grid */ {g, 12, 0, {}},
        /* 9 */ {arc, 0, 1, {3, 1, 0}},
        /* 10 */ {arc, 1, 1, {1, 3, 0}},
        /* 11: the end of the spline's range */ {spl, 5, 1, {2, 0, 5}},
        /* 12 */ {spl, 0, 1, {0, 0, 0}},
        /* 13: a drafting entity has no point */ {draft, 0, 0, {}},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Flag and point are preset to wrong values: a rejected number has to clear the flag, and
        // an accepted one has to write a point, since no case expects -9.
        pt_in_valid = 1;
        pt_in_last = vec3{-9, -9, -9};
        dsn_point(c.off, c.which);
        EXPECT_EQ(pt_in_valid, c.valid) << "case " << i;
        if (c.valid) {
            EXPECT_NEAR(pt_in_last.x, c.pt.x, 1e-12) << "case " << i;
            EXPECT_NEAR(pt_in_last.y, c.pt.y, 1e-12) << "case " << i;
            EXPECT_NEAR(pt_in_last.z, c.pt.z, 1e-12) << "case " << i;
        }
        i++;
    }
}

TEST_F(Design, QuadrantPoints)
{
    arc_rec a{};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    // The arc sweeps one radian only, yet (-2, 0, 0) is wanted too, so the quadrants belong to the
    // full circle.
    a.sweep = 1;
    a.r = 2;
    view_rec top{};
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    view_rec side{};
    // The second column is world X, so the view's Y axis yields the pair at x = -2 and 2; an axis
    // along the normal has no direction in the arc's plane and yields none.
    double sd[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};     /* X axis along the normal */
    std::memcpy(side.rot, sd, sizeof sd);
    struct Case {
        const view_rec *v;
        std::vector<vec3> want;
    } cases[] = {
        /* 0 */ {&top, {{-2, 0, 0}, {2, 0, 0}, {0, -2, 0}, {0, 2, 0}}},
        /* 1 */ {&side, {{-2, 0, 0}, {2, 0, 0}}},
    };
    int i = 0;
    for (const Case &c : cases) {
        vec3 out[4];
        int n = pt_in_quadrants(&a, c.v, out);
        ASSERT_EQ(n, (int)c.want.size()) << "case " << i;
        for (int k = 0; k < n; k++) {
            EXPECT_NEAR(out[k].x, c.want[k].x, 1e-12) << "case " << i << " point " << k;
            EXPECT_NEAR(out[k].y, c.want[k].y, 1e-12) << "case " << i << " point " << k;
            EXPECT_NEAR(out[k].z, c.want[k].z, 1e-12) << "case " << i << " point " << k;
        }
        i++;
    }
}

TEST_F(Design, MidpointOfAPickedSegment)
{
    int32_t pl = add_plist({{0, 0, 0}, {2, 0, 0}, {2, 4, 0}});
    arc_rec a{};
    a.c = {5, 6, 0};
    a.n = {0, 0, 1};
    a.s = {1, 0, 0};
    a.sweep = 1;
    a.r = 1;
    int32_t arc = add_arc(a);
    struct Case {
        int32_t head, hit, second;
        int     valid;
        vec3    pt;
    } cases[] = {
        /* 0: the second segment of the polyline */ {pl, pl, 1, 1, {2, 2, 0}},
        /* 1: the first */ {pl, pl, 0, 1, {1, 0, 0}},
        /* 2: an arc gives its centre */ {arc, arc, 0, 1, {5, 6, 0}},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Four copies of the head keep the case independent of how many picks the call takes, up
        // to that number.
        pick_script = {c.head, c.head, c.head, c.head};
        rec_hit = c.hit;
        // Selects the segment by its first point: 1 means (2, 0, 0) to (2, 4, 0), whose midpoint
        // is (2, 2, 0).
        second_seg = c.second;
        pt_in_mid_point();
        EXPECT_EQ(pt_in_valid, c.valid) << "case " << i;
        EXPECT_NEAR(pt_in_last.x, c.pt.x, 1e-6) << "case " << i;
        EXPECT_NEAR(pt_in_last.y, c.pt.y, 1e-6) << "case " << i;
        i++;
    }
}
