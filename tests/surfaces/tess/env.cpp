/*
** env.cpp -- the object tests' design, surfaces and message stand-ins, and
** the one-triangle domains the pass tests start from.
*/
#include "../object/env.cpp"

#include "surfaces/psolid.h"
#include "surfaces/tess.h"

/* A domain of one triangle with its corners at uv, room for cap vertices;
** null (and a failure noted) if it cannot be made. */
psolid_mesh *tess_triangle_domain(uint32_t cap, const vec2 uv[3])
{
    psolid_mesh *dom = psolid_create(cap, sizeof(tess_node), sizeof(tess_edge_m), sizeof(tess_face_m));
    EXPECT_NE(dom, nullptr);
    if (!dom)
        return nullptr;
    psolid_loop_desc *d = psolid_loop_begin(dom, 0);
    bool ok = d != nullptr;
    for (int k = 0; k < 3 && ok; k++)
        ok = psolid_loop_add(dom, d, &uv[k]) == 0;
    ok = ok && psolid_loop_close(dom, d) == 0;
    EXPECT_TRUE(ok);
    return ok ? dom : nullptr;
}

/* Its corners evaluated on the context's surface and its edges measured,
** as the pass finds a fresh domain. */
void tess_triangle_measure(psolid_mesh *dom, tess_ctx *ctx)
{
    for (uint32_t k = 0; k < 3; k++)
        tess_node_eval(psolid_vertex_at(dom, k), ctx, 1);
    for (uint32_t i = 0; i < psolid_edge_last(dom); i++)
        if (psolid_edge *g = psolid_edge_at(dom, i))
            tess_edge_init(g, ctx);
}
