/*
** store_test.cpp -- the tool reference mesh store: appends, shared points,
** a full store, and the XY index at three sizes.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/parr.h"
#include "kernel/grid.h"
#include "surfaces/tess_mesh.h"

/* Messages shown since the design was made fresh: "error-text <text>". */
extern std::vector<std::string> call_log;

namespace {


std::set<int> query(tess_mesh *m, vec2 p, vec2 q)
{
    std::set<int> ids;
    EXPECT_EQ(grid_query_seg(m->index, &p, &q), 0);
    for (int id = grid_query_next(m->index); id >= 0; id = grid_query_next(m->index))
        ids.insert(id);
    return ids;
}

TEST(TessMesh, PointsAndFacetsKeepWhatWasAppended)
{
    tess_mesh *m = tess_mesh_new(100, 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->facet_cap, 100u);
    EXPECT_EQ(m->point_cap, 50u);
    EXPECT_EQ(m->point_size, sizeof(tess_point));
    vec3 p[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    vec3 n[3] = {{0, 0, 1}, {0.6, 0, 0.8}, {0, -1, 0}};
    tess_point *t[3];
    for (int i = 0; i < 3; i++)
        ASSERT_NE(t[i] = tess_mesh_add_point(m, &p[i], &n[i]), nullptr);
    tess_facet *f = tess_mesh_add_facet(m, t, 1);
    tess_point *back[3] = {t[2], t[1], t[0]};
    tess_facet *g = tess_mesh_add_facet(m, back, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(m->npoints, 3u);
    EXPECT_EQ(m->nfacets, 2u);
    EXPECT_EQ(tess_mesh_facet(m, 0), f);
    EXPECT_EQ(tess_mesh_facet(m, 2), nullptr);
    /* Facets of one node share its point record. */
    EXPECT_EQ(f->a, g->c);
    EXPECT_EQ(f->data, 1u);
    EXPECT_EQ(g->data, 0u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(tess_mesh_point(m, (uint32_t)i), t[i]);
        EXPECT_EQ(t[i]->x, p[i].x);
        EXPECT_EQ(t[i]->z, p[i].z);
        vec3 u;
        v3_unpack_unit(t[i]->normal, &u);
        EXPECT_NEAR(u.x, n[i].x, 3e-3);
        EXPECT_NEAR(u.y, n[i].y, 3e-3);
        EXPECT_NEAR(u.z, n[i].z, 3e-3);
    }
    tess_mesh_free(m);
}

TEST(TessMesh, LargerRecordsAreHonoured)
{
    tess_mesh *m = tess_mesh_new(64, 48, 40);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->point_size, 48u);
    EXPECT_EQ(m->facet_size, 40u);
    vec3 p{1, 1, 1}, n{0, 0, 1};
    tess_point *a = tess_mesh_add_point(m, &p, &n);
    tess_point *b = tess_mesh_add_point(m, &p, &n);
    EXPECT_EQ(reinterpret_cast<char *>(b) - reinterpret_cast<char *>(a), 48);
    tess_mesh_free(m);
}

/* A full store gives no record and a failure, never a write past its end. */
TEST(TessMesh, FullStoreRefusesAndKeepsItsCounts)
{
    tess_mesh *m = tess_mesh_new(4, 0, 0);
    ASSERT_NE(m, nullptr);
    vec3 p{0, 0, 0}, n{0, 0, 1};
    tess_point *t[3];
    t[0] = tess_mesh_add_point(m, &p, &n);
    t[1] = tess_mesh_add_point(m, &p, &n);
    ASSERT_NE(t[1], nullptr);
    call_log.clear();
    /* the store's own error (405, its reserved size used up), not the
    ** temporary tables' (401: too many in use) */
    parr_last_error = PARR_OK;
    EXPECT_EQ(tess_mesh_add_point(m, &p, &n), nullptr);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_PAGE_INDEX);
    EXPECT_EQ(m->npoints, 2u);
    EXPECT_EQ(call_log.size(), 1u);
    t[2] = t[0];
    for (int i = 0; i < 4; i++)
        ASSERT_NE(tess_mesh_add_facet(m, t, 0), nullptr);
    parr_last_error = PARR_OK;
    EXPECT_EQ(tess_mesh_add_facet(m, t, 0), nullptr);
    EXPECT_EQ(parr_last_error, (uint32_t)PARR_ERR_PAGE_INDEX);
    EXPECT_EQ(m->nfacets, 4u);
    EXPECT_EQ(call_log.size(), 2u);
    tess_mesh_free(m);
}

/* The index finds each facet by its XY triangle, whether it was appended
** before or after the index was built; no facet elsewhere. */
class TessMeshIndex : public ::testing::TestWithParam<double> {};

TEST_P(TessMeshIndex, FindsFacetsByTheirTriangles)
{
    const double s = GetParam();
    tess_mesh *m = tess_mesh_new(1000, 0, 0);
    ASSERT_NE(m, nullptr);
    auto tri = [&](double x, double y) {
        vec3 n{0, 0, 1};
        vec3 p[3] = {{x * s, y * s, s}, {(x + 1) * s, y * s, s}, {x * s, (y + 1) * s, 2 * s}};
        tess_point *t[3];
        for (int i = 0; i < 3; i++)
            t[i] = tess_mesh_add_point(m, &p[i], &n);
        ASSERT_NE(tess_mesh_add_facet(m, t, 0), nullptr);
    };
    tri(0.5, 0.5);      /* before the index */
    ASSERT_EQ(tess_mesh_index(m, 100, 10, 0, 0, 10 * s, 10 * s), 0);
    tri(6.5, 6.5);      /* after */
    tri(2.2, 7.1);
    EXPECT_EQ(query(m, {0.7 * s, 0.7 * s}, {0.8 * s, 0.8 * s}), std::set<int>{0});
    EXPECT_EQ(query(m, {6.7 * s, 6.7 * s}, {6.8 * s, 6.9 * s}), std::set<int>{1});
    EXPECT_EQ(query(m, {2.4 * s, 7.4 * s}, {2.5 * s, 7.5 * s}), std::set<int>{2});
    EXPECT_TRUE(query(m, {9.5 * s, 0.2 * s}, {9.8 * s, 0.3 * s}).empty());
    tess_mesh_index_free(m);
    EXPECT_EQ(m->index, nullptr);
    tri(3, 3);          /* still usable without an index */
    EXPECT_EQ(m->nfacets, 4u);
    tess_mesh_free(m);
}

/* The float box of a facet holds its plan (queries pass over the facets
** their box shows apart) and is at most a float step wider; coordinates
** past the float range give an unbounded side, never a smaller box. */
TEST_P(TessMeshIndex, PlanBoxesHoldTheirFacets)
{
    const double s = GetParam();
    tess_mesh *m = tess_mesh_new(100, 0, 0);
    ASSERT_NE(m, nullptr);
    const double tri[][3][2] = {
        {{1.0 / 3, 2.0 / 3}, {0.1, 0.7}, {0.2, 1.0 / 7}},           /* not floats */
        {{12345.678, -0.1}, {12345.679, -0.3}, {12345.6781, 0.9}},  /* far from 0, thin */
        {{-7.25, -3.5}, {-7.25, -3.5}, {-7.25, -3.5}},              /* floats, no area */
        {{-1e38, 0.1}, {1e38, 0.2}, {0.3, 3e38}},                   /* past the float range at 1e3 */
    };
    for (const auto &t : tri) {
        vec3 n{0, 0, 1};
        tess_point *abc[3];
        for (int k = 0; k < 3; k++) {
            vec3 p{t[k][0] * s, t[k][1] * s, s};
            abc[k] = tess_mesh_add_point(m, &p, &n);
        }
        ASSERT_NE(tess_mesh_add_facet(m, abc, 0), nullptr);
    }
    const tess_plan_box *boxes = tess_mesh_plan_boxes(m);
    for (uint32_t i = 0; i < m->nfacets; i++) {
        SCOPED_TRACE(i);
        const tess_facet *f = tess_mesh_facet(m, i);
        const tess_point *v[3] = {f->a, f->b, f->c};
        double x0 = v[0]->x, x1 = x0, y0 = v[0]->y, y1 = y0;
        for (const tess_point *p : v) {
            x0 = std::min(x0, p->x), x1 = std::max(x1, p->x);
            y0 = std::min(y0, p->y), y1 = std::max(y1, p->y);
        }
        const tess_plan_box &b = boxes[i];
        EXPECT_TRUE(b.xmin <= x0 && b.ymin <= y0 && b.xmax >= x1 && b.ymax >= y1);
        auto within_a_step = [](float f, double d) {
            return std::isinf(f) ? std::fabs(d) > 3.4e38 : std::fabs(f - d) <= std::fabs(d) * 1.2e-7;
        };
        EXPECT_TRUE(within_a_step(b.xmin, x0) && within_a_step(b.ymin, y0) && within_a_step(b.xmax, x1) &&
                    within_a_step(b.ymax, y1))
            << b.xmin << " " << x0 << " " << b.xmax << " " << x1;
    }
    tess_mesh_free(m);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TessMeshIndex, ::testing::Values(1e-3, 1.0, 1e3));

}  // namespace
