/*
** plist_test.cpp -- point lists edited from menu 270 with picks where the
** view shows the points, at three sizes: points 2 and 5 of eight replaced
** by two new ones (0, 1, 2, new, 5, 6, 7), one chosen point followed by
** the new ones, escape while entering leaving the store byte for byte;
** chosen points deleted, never below two, a point chosen twice refused
** with 468; chosen points moved by successive displacements, record and
** display records alike; a list turned into lines.
*/
#include <gtest/gtest.h>

#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/edit_menu.h"
#include "construct/plist_edit.h"
#include "database/dl.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/pt_in.h"
#include "sp_script.h"
#include "surfaces/flat/flat_fix.h"

namespace {
const double pe_sizes[] = {1e-3, 1.0, 1e3};

/* n points on a zigzag, scaled: every point is an end of a drawn segment. */
std::vector<vec3> pe_points(int n, double a)
{
    std::vector<vec3> p;
    for (int i = 0; i < n; i++)
        p.push_back({a * i, a * (i % 2), 0});
    return p;
}

uint32_t pe_store(const std::vector<vec3> &p)
{
    ent_plist_cancel();
    for (const vec3 &q : p)
        EXPECT_GE(ent_plist_add(&q), 0);
    EXPECT_EQ(ent_plist_end(), 1);
    zoom_fit_cmd();
    return live(ENT_POINT_LIST).back();
}

std::vector<vec3> pe_read(uint32_t off)
{
    uint16_t n;
    ent_get(&n, off + ENT_HDR, 2);
    std::vector<vec3> p(n);
    for (uint32_t i = 0; i < n; i++)
        ent_get(&p[i], off + ENT_HDR + 2 + 24 * i, 24);
    return p;
}

void pe_expect(const std::vector<vec3> &got, const std::vector<vec3> &want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
        EXPECT_NEAR(got[i].z, want[i].z, tol) << i;
    }
}

/* A click a little off the point, along the list (the pick chooses the
** nearer end of the segment). */
sp_step pe_click(const std::vector<vec3> &p, size_t i, double)
{
    const vec3 &q = p[i], &n = i + 1 < p.size() ? p[i + 1] : p[i - 1];
    return {-1, {q.x + 0.1 * (n.x - q.x), q.y + 0.1 * (n.y - q.y), 0}};
}

class PointList : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        sp_reset();
        sel_allow_all_types();
        plist_edit_item = 0;
    }
    /* Menu 270: the item, a click on the list, the script's steps, back. */
    void run(int item, const std::vector<vec3> &p, double a, std::vector<sp_step> steps)
    {
        sp_menus = {{item, {}}, pe_click(p, 0 + (p.size() > 3 ? 3 : 0), a)};
        for (const sp_step &s : steps)
            sp_menus.push_back(s);
        sp_menus.push_back({31, {}});
        EXPECT_EQ(plist_edit_menu(6, 20), 1);
    }
};
}  // namespace

TEST_F(PointList, ReplaceBetweenTwoPointsAndAfterOne)
{
    for (double a : pe_sizes) {
        SCOPED_TRACE(a);
        fresh_store();
        std::vector<vec3> p = pe_points(8, a);
        uint32_t old = pe_store(p);
        const vec3 n1{2.5 * a, 3 * a, 0}, n2{4.5 * a, 3 * a, 0};
        sp_reset();
        sp_points = {{PT_GIVEN, n1}, {PT_GIVEN, n2}, {PT_BACK, {}}};
        /* picked in the other order: 5 then 2 */
        run(1, p, a, {pe_click(p, 5, a), pe_click(p, 2, a)});
        EXPECT_TRUE(sp_errors.empty());
        std::vector<uint32_t> lists = live(ENT_POINT_LIST);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_NE(lists[0], old);
        pe_expect(pe_read(lists[0]), {p[0], p[1], p[2], n1, n2, p[5], p[6], p[7]}, 0);
        ent_header h;
        ent_header_get(&h, old);
        EXPECT_EQ(h.flags & ENT_DELETED, ENT_DELETED);

        /* one point chosen, then Accept: the new points follow it */
        fresh_store();
        old = pe_store(p);
        sp_reset();
        sp_points = {{PT_GIVEN, n1}, {PT_GIVEN, n2}, {PT_BACK, {}}};
        run(1, p, a, {pe_click(p, 4, a), {0, {}}});
        lists = live(ENT_POINT_LIST);
        ASSERT_EQ(lists.size(), 1u);
        pe_expect(pe_read(lists[0]), {p[0], p[1], p[2], p[3], p[4], n1, n2, p[5], p[6], p[7]}, 0);

        /* escape while entering: the list and the store as they were */
        fresh_store();
        old = pe_store(p);
        std::vector<uint8_t> before = store_bytes();
        uint32_t recs = dl_count();
        sp_reset();
        sp_points = {{PT_GIVEN, n1}, {PT_ESCAPE, {}}};
        run(1, p, a, {pe_click(p, 2, a), pe_click(p, 5, a)});
        EXPECT_EQ(store_bytes(), before);
        EXPECT_EQ(live(ENT_POINT_LIST), std::vector<uint32_t>{old});
        EXPECT_EQ(dl_count(), recs);
    }
}

TEST_F(PointList, DeleteKeepsTwoAndRefusesAPointTwice)
{
    for (double a : pe_sizes) {
        SCOPED_TRACE(a);
        fresh_store();
        std::vector<vec3> p = pe_points(6, a);
        pe_store(p);
        sp_reset();
        run(2, p, a, {pe_click(p, 1, a), pe_click(p, 1, a), pe_click(p, 4, a), {0, {}}});
        EXPECT_EQ(sp_errors, std::vector<int>{468});
        std::vector<uint32_t> lists = live(ENT_POINT_LIST);
        ASSERT_EQ(lists.size(), 1u);
        pe_expect(pe_read(lists[0]), {p[0], p[2], p[3], p[5]}, 0);

        /* a list of four: the second choice ends the choosing, two remain */
        fresh_store();
        p = pe_points(4, a);
        pe_store(p);
        sp_reset();
        run(2, p, a, {pe_click(p, 0, a), pe_click(p, 3, a)});
        lists = live(ENT_POINT_LIST);
        ASSERT_EQ(lists.size(), 1u);
        pe_expect(pe_read(lists[0]), {p[1], p[2]}, 0);
        EXPECT_EQ(sp_menu_numbers.back(), 270);   /* menu 55 not asked a third time */
    }
}

TEST_F(PointList, MovedBySuccessiveDisplacements)
{
    for (double a : pe_sizes) {
        SCOPED_TRACE(a);
        fresh_store();
        std::vector<vec3> p = pe_points(5, a);
        uint32_t off = pe_store(p);
        sp_reset();
        const vec3 r{0, 0, 0}, t1{a, 2 * a, 0}, t2{a, 3 * a, a};
        sp_points = {{PT_GIVEN, r}, {PT_GIVEN, t1}, {PT_GIVEN, t2}, {PT_BACK, {}}};
        run(0, p, a, {pe_click(p, 1, a), pe_click(p, 4, a), {0, {}}});
        std::vector<vec3> want = p;
        for (size_t i : {1u, 4u})
            want[i] = {p[i].x + t2.x, p[i].y + t2.y, p[i].z + t2.z};
        std::vector<vec3> got = pe_read(off);
        pe_expect(got, want, 1e-12 * a);
        /* display record k holds points 2k and 2k + 1 */
        int32_t h = -1;
        for (uint32_t i = 0; i < dl_count() && h < 0; i++)
            if (dl_rec(i)->type == ENT_POINT_LIST && (dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->off == off)
                h = (int32_t)i;
        ASSERT_GE(h, 0);
        for (size_t i = 0; i < want.size(); i++) {
            const float *f = (i & 1) ? dl_rec((uint32_t)h + (uint32_t)i / 2)->b : dl_rec((uint32_t)h + (uint32_t)i / 2)->a;
            EXPECT_NEAR(f[0], want[i].x, 1e-6 * a) << i;
            EXPECT_NEAR(f[1], want[i].y, 1e-6 * a) << i;
            EXPECT_NEAR(f[2], want[i].z, 1e-6 * a) << i;
        }
    }
}

TEST_F(PointList, TurnedIntoLines)
{
    for (double a : pe_sizes) {
        SCOPED_TRACE(a);
        fresh_store();
        std::vector<vec3> p = pe_points(4, a);
        pe_store(p);
        sp_reset();
        run(3, p, a, {});
        EXPECT_TRUE(live(ENT_POINT_LIST).empty());
        std::vector<uint32_t> lines = live(ENT_LINE);
        ASSERT_EQ(lines.size(), 3u);
        for (size_t k = 0; k < 3; k++) {
            vec3 e[2];
            ent_get(e, lines[k] + ENT_HDR, sizeof e);
            pe_expect({e[0], e[1]}, {p[k], p[k + 1]}, 0);
        }
    }
}
