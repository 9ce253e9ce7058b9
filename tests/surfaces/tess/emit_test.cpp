/*
** emit_test.cpp -- which sides of a domain triangle are emitted, read
** from hand-made nodes: back, both, once, narrow near-vertical, degenerate.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "display/view.h"
#include "surfaces/psolid.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/toolinfo.h"

void fresh_design();
psolid_mesh *tess_triangle_domain(uint32_t cap, const vec2 uv[3]);

namespace {

struct node_in {
    vec3 p, n;
};

struct emit_case {
    const char *name;
    node_in v[3];       /* sizes in units of S; tol is 1e-3 S */
    int away;           /* bit k: node k faces away from the tool axis */
    uint32_t facets;
    bool back_first;
};

const vec3 UP{0, 0, 1}, DOWN{0, 0, -1};

TEST(TessEmit, SidesOfATriangle)
{
    const double eps_narrow = 5e-4, eps_wide = 5e-2;   /* across, in S: below and above tol */
    const vec3 ny = {0, -1, 0};
    const vec3 tilt = {0, std::sin(1.05), std::cos(1.05)};   /* 60 degrees off the facet */
    const emit_case cases[] = {
        {"flat, facing the tool", {{{0, 0, 0}, UP}, {{1, 0, 0}, UP}, {{0, 1, 0}, UP}}, 0, 1, false},
        {"all facing away", {{{0, 0, 0}, DOWN}, {{1, 0, 0}, DOWN}, {{0, 1, 0}, DOWN}}, 7, 1, true},
        {"one away", {{{0, 0, 0}, DOWN}, {{1, 0, 0}, UP}, {{0, 1, 0}, UP}}, 1, 2, false},
        {"two away", {{{0, 0, 0}, DOWN}, {{1, 0, 0}, DOWN}, {{0, 1, 0}, UP}}, 3, 2, true},
        {"normal 60 degrees off", {{{0, 0, 0}, tilt}, {{1, 0, 0}, tilt}, {{0, 1, 0}, tilt}}, 0, 2, false},
        {"near vertical, narrow", {{{0, 0, 0}, ny}, {{1, 0, 0}, ny}, {{0, eps_narrow, 1}, ny}}, 0, 2, false},
        {"near vertical, wide", {{{0, 0, 0}, ny}, {{1, 0, 0}, ny}, {{0, eps_wide, 1}, ny}}, 0, 1, false},
        {"degenerate, one away", {{{0, 0, 0}, DOWN}, {{1, 0, 0}, UP}, {{2, 0, 0}, UP}}, 1, 1, false},
        /* on edge over a surface facing the tool (fanned from a pole): its
        ** back side would lie the offset beneath the surface */
        {"on edge, facing the tool", {{{0, 0, 0}, UP}, {{1, 0, 0}, UP}, {{0, 0.05, 1}, UP}}, 0, 1, false},
        /* small against the part: degenerate by no size */
        {"small, normal 60 degrees off", {{{0, 0, 0}, tilt}, {{1e-3, 0, 0}, tilt}, {{0, 1e-3, 0}, tilt}}, 0, 2, false},
        {"small sliver, one away", {{{0, 0, 0}, DOWN}, {{1e-3, 0, 0}, UP}, {{2e-3, 1e-14, 0}, UP}}, 1, 1, false},
    };
    view_rec top{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(top.rot, id, sizeof id);
    tool_rec zero{};
    for (double S : {1e-3, 1.0, 1e3})
        for (const emit_case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", size " << S);
            fresh_design();
            const vec2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
            psolid_mesh *dom = tess_triangle_domain(64, uv);
            ASSERT_NE(dom, nullptr);
            ASSERT_EQ(psolid_face_count(dom), 1u);
            for (int k = 0; k < 3; k++) {
                tess_node *n = tess_node_of(psolid_vertex_at(dom, (uint32_t)k));
                n->point = {c.v[k].p.x * S, c.v[k].p.y * S, c.v[k].p.z * S};
                n->normal = c.v[k].n;
                n->flags = (c.away >> k) & 1 ? (uint32_t)TESS_AWAY : 0u;
            }
            tess_mesh *m = tess_mesh_new(64, 0, 0);
            ASSERT_EQ(tess_emit_all(m, dom, &zero, &top, 5, 1e-3 * S), 0);
            EXPECT_EQ(m->nfacets, c.facets);
            ASSERT_GE(m->nfacets, 1u);
            tess_facet *f = tess_mesh_facet(m, 0);
            EXPECT_EQ(f->data, 1u);   /* the data word's low bit */
            /* the back side runs the other way round: a and c exchanged */
            tess_point *first = tess_node_of(psolid_vertex_at(dom, 0))->front;
            tess_point *back0 = tess_node_of(psolid_vertex_at(dom, 0))->back;
            if (c.back_first)
                EXPECT_EQ(f->c, back0);
            else
                EXPECT_EQ(f->a, first);
            if (m->nfacets == 2) {
                tess_facet *g = tess_mesh_facet(m, 1);
                EXPECT_EQ(g->a == f->c && g->c == f->a, false);   /* other points, not the same */
                EXPECT_EQ(c.back_first ? g->a : g->c, c.back_first ? first : back0);
            }
            EXPECT_EQ(m->npoints, 3 * m->nfacets);
            tess_mesh_free(m);
            psolid_free(dom);
        }
}

}  // namespace
