/*
** surf_grid.cpp -- the surface object's evaluator of grid surfaces and
** their closedness.
** The preparation finds the patch of (u, v) in the span tables (the left
** one at an interior breakpoint when asked) and copies its four nodes into
** the work area, once per (u, v); every quantity is then evaluated on the
** copies.
*/
#include <algorithm>

#include "database/db_v.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"
#include "surfaces/surf_int.h"

int grid_surf_openable(const grid_hdr *h)
{
    const uint32_t head = (uint32_t)sizeof(grid_surf_rec);
    if (h->rows < 2 || h->cols < 2 || h->node_offset < head)
        return 0;
    uint32_t rec = h->node_offset - head;
    return ent_type_checked(rec) == ENT_GRID_SURF &&
           ent_size_at(rec, db_end()) >= head + (uint64_t)sizeof(grid_node) * h->rows * h->cols;
}

int surf_eval_grid(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    grid_eval_pos *p = (grid_eval_pos *)obj->work;
    const grid_hdr *h = &obj->k.grid;
    switch (flags & 15) {
    case SURF_Q_PREPARE: {
        uint32_t ij[2];
        surf_prepare(obj, flags, uv, ij);
        p->iu = (int32_t)std::min<uint32_t>(ij[0], h->cols - 2u);
        p->iv = (int32_t)std::min<uint32_t>(ij[1], h->rows - 2u);
        p->u = uv->x;
        p->s = uv->x - obj->span[0].e[p->iu].param;
        p->v = uv->y;
        p->t = uv->y - obj->span[1].e[p->iv].param;
        obj->cache->span_u = (uint32_t)p->iu;
        obj->cache->span_v = (uint32_t)p->iv;
        grid_surf_patch_get(p, h);
        return 0;
    }
    case SURF_Q_POINT: grid_surf_point(out, h, p); return 0;
    case SURF_Q_DU: grid_surf_du(out, h, p); return 0;
    case SURF_Q_DUU: grid_surf_duu(out, h, p); return 0;
    case SURF_Q_DV: grid_surf_dv(out, h, p); return 0;
    case SURF_Q_DVV: grid_surf_dvv(out, h, p); return 0;
    default: return -1;
    }
}

/* Closed in u (bit 0) when the Bezier columns of the first and the last
** patch of every patch row meet within tol, in v (bit 1) likewise. */
int grid_surf_closed(const grid_hdr *h, double tol)
{
    auto meet = [&](int dir) {
        const int n = dir == 1 ? h->rows - 1 : h->cols - 1, last = (dir == 1 ? h->cols : h->rows) - 2;
        for (int k = 0; k < n; k++) {
            grid_eval_pos a{}, b{};
            (dir == 1 ? a.iv : a.iu) = k;
            (dir == 1 ? b.iv : b.iu) = k;
            (dir == 1 ? b.iu : b.iv) = last;
            grid_surf_patch_get(&a, h);
            grid_surf_patch_get(&b, h);
            vec3 na[16], nb[16];
            grid_patch_to_bezier(a.node, na);
            grid_patch_to_bezier(b.node, nb);
            for (int i = 0; i < 4; i++) {
                /* first column against last column, or first row against last row */
                int ia = dir == 1 ? 4 * i : i, ib = dir == 1 ? 4 * i + 3 : 12 + i;
                if (v3_dist(&na[ia], &nb[ib]) > tol)
                    return false;
            }
        }
        return true;
    };
    return (meet(1) ? 1 : 0) | (meet(2) ? 2 : 0);
}
