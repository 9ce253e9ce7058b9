/*
** tess_select.cpp -- the mesh of a selection of surfaces: the selection's
** box in the tool plane from the surfaces' display records, an indexed mesh
** over it, and every selected surface tessellated into it with progress.
*/
#include "machining/tess_query.h"

#include <cfloat>

#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/draw.h"
#include "display/view.h"
#include "kernel/grid.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "machining/2dz.h"
#include "surfaces/surf.h"
#include "surfaces/surf_shape.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/toolinfo.h"

void ax3_box_add_point(const vec3 *p, const view_rec *view, box3 *box)
{
    vec3 q = *p;
    if (view)
        view_world_to_local(p, &q, view);
    box3 one{q.x, q.y, q.z, q.x, q.y, q.z};
    box3_union(box, &one, box);
}

/* The records hold plain points: A always, B when a segment is drawn from
** or to it, and the next record's A when B is drawn on to it. */
void ax3_box_disp_pair(const disp_rec *r0, const disp_rec *r1, const view_rec *view, box3 *box)
{
    if (r0->type == DL_FREED)
        return;
    auto add = [&](const float f[3]) {
        vec3 p{f[0], f[1], f[2]};
        ax3_box_add_point(&p, view, box);
    };
    add(r0->a);
    if (r0->flags & (DL_SEG_A | DL_SEG_B))
        add(r0->b);
    if (r1 && (r0->flags & DL_SEG_B) && r1->type != DL_FREED)
        add(r1->a);
}

/* The records after the marker pair, up to the next entity's head. The
** drawn lines are chords of the surface: the box of its control points,
** which holds the surface, is added where the surface has one. */
void ax3_box_entity(int32_t handle, const view_rec *view, box3 *box)
{
    const disp_rec *head = handle >= 0 ? dl_rec((uint32_t)handle) : nullptr;
    if (!head || !(head->flags & DL_HEAD) || (head->type != ENT_GRID_SURF && head->type != ENT_NURBS_SURF))
        return;
    const uint32_t n = dl_count();
    for (uint32_t k = (uint32_t)handle + 2; k < n; k++) {
        const disp_rec *r0 = dl_rec(k);
        if (!r0 || (r0->flags & DL_HEAD))
            break;
        const disp_rec *r1 = k + 1 < n ? dl_rec(k + 1) : nullptr;
        if (r1 && (r1->flags & DL_HEAD))
            r1 = nullptr;
        ax3_box_disp_pair(r0, r1, view, box);
    }
    surf_obj s{};
    surf_clear(&s);
    if (surf_load_at(&s, head->off) == 0) {
        vec3 lo, hi;
        if (surf_ctrl_box(&s, &lo, &hi, view) == 0) {
            box3 c{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
            box3_union(box, &c, box);
        }
        surf_close(&s);
    }
}

int ax3_box_of_list(const view_rec *view, box3 *box, const uint32_t *list, uint32_t count)
{
    box3_empty(box);
    for (uint32_t i = 0; i < count; i++) {
        int32_t h = -1;
        if (ent_index_find(list[i], &h) == 0 && h != -1)
            ax3_box_entity(h, view, box);
    }
    return 0;
}

int ax3_selection_box(const view_rec *view, const tool_rec *tool, box3 *box, const uint32_t *list,
                      uint32_t count)
{
    ax3_box_of_list(view, box, list, count);
    box3_grow_xy(box, tool->flat_radius + tool->dim4);
    return 0;
}

int tess_mesh_new_indexed(const box3 *box, tess_mesh **out)
{
    *out = nullptr;
    tess_mesh *m = tess_mesh_new(10000000, 0, 0);
    if (!m)
        return -1;
    if (tess_mesh_index(m, 4000, 0, box->xmin, box->ymin, box->xmax, box->ymax) != 0) {
        tess_mesh_free(m);
        return -1;
    }
    *out = m;
    return 0;
}

/* The index's cells follow the facet count. The first cells are few (the
** facets are not known yet), and a query reads every facet entered in the
** cells it crosses: hundreds a cell on a large mesh, about eight this way.
** Queries give the facets in the order of their numbers whatever the
** cells, so their answers stay the same. A store too small for finer cells
** takes coarser ones, down to the cells it had. */
static void tess_mesh_index_fit(tess_mesh *m)
{
    const grid_idx *g = m->index;
    if (!g)
        return;
    const uint32_t nx = g->nx, ny = g->ny;
    const uint64_t cells = (uint64_t)nx * ny;
    if (m->nfacets / 32 <= cells)
        return;
    const double x0 = g->xmin, y0 = g->ymin, x1 = g->xmax, y1 = g->ymax;
    for (uint32_t want = m->nfacets / 8; want > cells; want /= 2)
        if (tess_mesh_index(m, want, 0, x0, y0, x1, y1) == 0)
            return;
    (void)tess_mesh_index(m, nx, ny, x0, y0, x1, y1);
}

int tess_selected_surfaces(const tool_rec *tool, const view_rec *plane, double tol, uint32_t flags,
                           const uint32_t *list, uint32_t count, uint32_t first, uint32_t total,
                           tess_mesh *mesh)
{
    vec3 axis;
    pass2d_view_axis(&axis, plane, 2);
    const uint32_t data = (flags & 2) ? 1 : 0;
    uint32_t n = first;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t type = ent_type_checked(list[i]);
        if (type != ENT_GRID_SURF && type != ENT_NURBS_SURF)
            continue;
        n++;
        msg_prompt(1008, (int)n, (int)total);
        int32_t h = -1;
        if (ent_index_find(list[i], &h) == 0 && h != -1)
            hilite_entity(h);
        surf_obj s{};
        surf_clear(&s);
        int rc = surf_load_at(&s, list[i]);
        if (rc == 0)
            rc = surf_open(&s);
        if (rc == 0 && !((flags & 1) && surf_is_vertical_wall(&s, 1e-4, &axis)))
            rc = tess_surface(mesh, &s, tool, plane, &axis, tol, data, 0);
        surf_close(&s);
        if (rc != 0 || check_abort()) {
            tess_mesh_domain_free(mesh);
            return -1;
        }
    }
    tess_mesh_domain_free(mesh);
    tess_mesh_index_fit(mesh);
    return 0;
}

int tess_selection_mesh(const tool_rec *tool, const view_rec *plane, double tol, uint32_t flags,
                        const uint32_t *list, uint32_t count, void *box_out, tess_mesh **mesh_out)
{
    box3 box;
    ax3_selection_box(plane, tool, &box, list, count);
    if (box_out)
        *static_cast<box3 *>(box_out) = box;
    if (tess_mesh_new_indexed(&box, mesh_out) != 0)
        return -1;
    int rc = tess_selected_surfaces(tool, plane, tol, flags, list, count, 0, count, *mesh_out);
    if (rc != 0) {
        tess_mesh_free(*mesh_out);
        *mesh_out = nullptr;
    }
    hilite_clear_all();
    return rc;
}
