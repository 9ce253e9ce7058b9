/*
** spl_thru.cpp -- Hermite splines through points. The tangents are dP/ds
** of the natural cubic spline over the chord lengths s, which the Hermite
** evaluation scales by each segment's length.
*/
#include "curves/spl_thru.h"

#include <new>
#include <vector>

#include "curves/spl1d.h"
#include "database/ent.h"
#include "display/mark.h"
#include "framework/menu.h"
#include "surfaces/nurbs_ent.h"

int spl_tangents_chord_mem(int n, spl_node_rec *nodes)
{
    spl1d_alloc(n);
    for (int i = 0; i + 1 < n; i++) {
        double h = v3_dist((const vec3 *)nodes[i].p, (const vec3 *)nodes[i + 1].p);
        nodes[i].h = h;
        spl1d.H[i] = h;
        spl1d.K[i] = 0;
    }
    nodes[n - 1].h = 0.0;
    spl1d.K[0] = spl1d.K[n - 1] = 2;
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < n; i++)
            spl1d.Y[i] = nodes[i].p[c];
        spl1d_solve(n - 1);
        for (int i = 0; i < n; i++)
            nodes[i].t[c] = spl1d.D[i];
    }
    spl1d_free();
    return 1;
}

int spl_tangents_chord(int n, uint32_t nodes)
{
    std::vector<spl_node_rec> v((size_t)n);
    ent_get(v.data(), nodes, SPL_NODE_SIZE * (uint32_t)n);
    spl_tangents_chord_mem(n, v.data());
    ent_put(nodes, v.data(), SPL_NODE_SIZE * (uint32_t)n);
    return 1;
}

int spl_create_from_source(uint32_t *out_offset, spl_point_source source)
{
    /* The nodes gather in memory and go to the store in one record, so a
    ** short or abandoned entry leaves the store as it was. */
    std::vector<spl_node_rec> nodes;
    try {
        while ((int)nodes.size() < SPL_SOURCE_MAX) {
            vec3 p{0, 0, 0};
            int  r = source(&p);
            if (r == 2) {
                mark_clear();
                menu_escape();
                return -1;
            }
            if (r == 3) {
                mark_clear();
                menu_back();
                return -1;
            }
            if (r == 6)
                break;
            if (!nodes.empty() && v3_dist((const vec3 *)nodes.back().p, &p) < 1e-8)
                continue;
            nodes.push_back({{p.x, p.y, p.z}, {0, 0, 0}, 0.0});
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (nodes.size() < 2)
        return -1;
    int n = (int)nodes.size();
    spl_tangents_chord_mem(n, nodes.data());
    spl_header h;
    spl_header_init(&h, (uint32_t)n, 0);
    uint32_t off = 0;
    if (spl_store(&h, nodes.data(), 1, &off, nullptr) != 0)
        return -1;
    if (out_offset)
        *out_offset = off;
    return 0;
}
