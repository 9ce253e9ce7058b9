/*
** tess_mesh.cpp -- the facet and point stores of the tool reference mesh.
*/
#include "surfaces/tess_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/grid.h"
#include "kernel/region.h"
#include "platform/plat.h"
#include "surfaces/psolid.h"

static void tess_mesh_store_error(int what)
{
    char name[80];
    msg_copy(what, name, sizeof name);
    msg_error_text(0, msg_get(180), name, parr_error_text());
}

tess_mesh *tess_mesh_new(uint32_t n, uint32_t point_size, uint32_t facet_size)
{
    auto *m = static_cast<tess_mesh *>(emalloc(sizeof(tess_mesh)));
    *m = tess_mesh{};
    m->facet_cap = std::max<uint32_t>(n, 2);
    m->point_cap = m->facet_cap / 2;
    m->point_size = std::max<uint32_t>(point_size, sizeof(tess_point));
    m->facet_size = std::max<uint32_t>(facet_size, sizeof(tess_facet));
    if (parr_create(&m->facets, m->facet_cap, 2048, m->facet_size, PARR_ELEMS, PARR_TEMP) != 0) {
        tess_mesh_store_error(2880);
        efree(m);
        return nullptr;
    }
    if (parr_create(&m->points, m->point_cap, 1024, m->point_size, PARR_ELEMS, PARR_TEMP) != 0) {
        tess_mesh_store_error(2881);
        parr_free(&m->facets);
        efree(m);
        return nullptr;
    }
    if (parr_create(&m->boxes, m->facet_cap, 4096, sizeof(tess_plan_box), PARR_ELEMS, PARR_TEMP) != 0) {
        tess_mesh_store_error(2880);
        parr_free(&m->points);
        parr_free(&m->facets);
        efree(m);
        return nullptr;
    }
    return m;
}

void tess_mesh_free(tess_mesh *m)
{
    if (!m)
        return;
    tess_mesh_index_free(m);
    tess_mesh_domain_free(m);
    if (m->facets.flags & PARR_LIVE)
        parr_free(&m->facets);
    if (m->points.flags & PARR_LIVE)
        parr_free(&m->points);
    if (m->boxes.flags & PARR_LIVE)
        parr_free(&m->boxes);
    efree(m);
}

void tess_mesh_domain_free(tess_mesh *m)
{
    psolid_free(m->domain);
    m->domain = nullptr;
    region_free(m->trim);
    m->trim = nullptr;
}

int tess_mesh_index(tess_mesh *m, uint32_t cells, uint32_t columns, double x0, double y0,
                    double x1, double y1)
{
    tess_mesh_index_free(m);
    m->index = grid_create(1, m->facet_cap, cells, columns, x0, y0, x1, y1);
    if (!m->index)
        return -1;
    /* Facets appended before the index existed are entered now, so a query
    ** never misses one. */
    for (uint32_t i = 0; i < m->nfacets; i++) {
        const tess_facet *f = tess_mesh_facet(m, i);
        vec2 a{f->a->x, f->a->y}, b{f->b->x, f->b->y}, c{f->c->x, f->c->y};
        if (grid_add_tri(m->index, i, &a, &b, &c) != 0) {
            tess_mesh_index_free(m);
            return -1;
        }
    }
    return 0;
}

void tess_mesh_lists_free(tess_mesh *m)
{
    if (m->lists.start)
        plat_vm_release(m->lists.start, m->lists.bytes);
    m->lists = tess_cell_lists{};
}

void tess_mesh_index_free(tess_mesh *m)
{
    tess_mesh_lists_free(m);
    if (m->index) {
        grid_free(m->index);
        m->index = nullptr;
    }
}

/* The record at i, or NULL with the paged-array error shown when the store
** is full (its reserved size used up: code 1 would say too many temporary
** tables are in use). */
static void *tess_mesh_slot(parr *a, uint32_t i, uint32_t cap)
{
    if (i >= cap) {
        parr_last_error = PARR_ERR_PAGE_INDEX;
        msg_error_text(1, "%s", parr_error_text());
        return nullptr;
    }
    return parr_elem(a, i);
}

tess_point *tess_mesh_add_point(tess_mesh *m, const vec3 *p, const vec3 *n)
{
    auto *t = static_cast<tess_point *>(tess_mesh_slot(&m->points, m->npoints, m->point_cap));
    if (!t)
        return nullptr;
    t->x = p->x;
    t->y = p->y;
    t->z = p->z;
    v3_pack_unit(n, &t->normal);
    t->reserved = 0;
    m->npoints++;
    return t;
}

/* Rounded down (lo) or up, so the float box holds the double one. About
** half the coordinates round the wrong way: the next float is one step of
** the bits (an infinity steps to the largest float), not a library call. */
static float tess_mesh_round_out(double v, bool lo)
{
    float f = (float)v;
    if (lo ? (double)f > v : (double)f < v) {
        if (f == 0)
            return lo ? -FLT_TRUE_MIN : FLT_TRUE_MIN;
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        b += (f > 0) != lo ? 1 : -1u;
        std::memcpy(&f, &b, sizeof f);
    }
    return f;
}

tess_facet *tess_mesh_add_facet(tess_mesh *m, tess_point *const abc[3], uint32_t data)
{
    auto *f = static_cast<tess_facet *>(tess_mesh_slot(&m->facets, m->nfacets, m->facet_cap));
    if (!f)
        return nullptr;
    auto *box = static_cast<tess_plan_box *>(tess_mesh_slot(&m->boxes, m->nfacets, m->facet_cap));
    if (!box)
        return nullptr;
    const double x0 = std::min(abc[0]->x, std::min(abc[1]->x, abc[2]->x)),
                 x1 = std::max(abc[0]->x, std::max(abc[1]->x, abc[2]->x)),
                 y0 = std::min(abc[0]->y, std::min(abc[1]->y, abc[2]->y)),
                 y1 = std::max(abc[0]->y, std::max(abc[1]->y, abc[2]->y));
    *box = {tess_mesh_round_out(x0, true), tess_mesh_round_out(y0, true), tess_mesh_round_out(x1, false),
            tess_mesh_round_out(y1, false)};
    m->plan_ext = std::max(m->plan_ext, std::max((double)box->xmax - box->xmin, (double)box->ymax - box->ymin));
    m->plan_big = std::max({m->plan_big, std::fabs((double)box->xmin), std::fabs((double)box->xmax),
                            std::fabs((double)box->ymin), std::fabs((double)box->ymax)});
    if (m->lists.start)
        tess_mesh_lists_free(m);
    f->a = abc[0];
    f->b = abc[1];
    f->c = abc[2];
    f->data = data;
    f->reserved = 0;
    if (m->index) {
        vec2 a{abc[0]->x, abc[0]->y}, b{abc[1]->x, abc[1]->y}, c{abc[2]->x, abc[2]->y};
        /* A facet the index could not take would be missed by every query:
        ** better no facet than a hidden one. */
        if (grid_add_tri(m->index, m->nfacets, &a, &b, &c) != 0) {
            parr_last_error = PARR_ERR_PAGE_INDEX;
            msg_error_text(1, "%s", parr_error_text());
            return nullptr;
        }
    }
    m->nfacets++;
    return f;
}

tess_point *tess_mesh_point(tess_mesh *m, uint32_t i)
{
    return i < m->npoints ? static_cast<tess_point *>(parr_elem(&m->points, i)) : nullptr;
}

tess_facet *tess_mesh_facet(tess_mesh *m, uint32_t i)
{
    return i < m->nfacets ? static_cast<tess_facet *>(parr_elem(&m->facets, i)) : nullptr;
}

const tess_plan_box *tess_mesh_plan_boxes(const tess_mesh *m)
{
    return reinterpret_cast<const tess_plan_box *>(m->boxes.base);
}
