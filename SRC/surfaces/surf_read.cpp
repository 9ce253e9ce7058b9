/*
** surf_read.cpp -- stored NURBS surfaces read back into memory through a
** surface object, whole and clamped, and the edge of a stored surface
** nearest a screen point.
*/
#include "curves/n_clamp.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

int nurbs_surf_from_surf_obj(surf_obj *obj, nurbs_surf *surf)
{
    if (obj->kind != SURF_NURBS || nurbs_surf_from_rec(obj->entity, surf) != 0)
        return -1;
    nurbs_surf_clamp(surf);     /* Esc leaves it whole, unclamped */
    return 0;
}

/* Loads and opens an object at offset (or handle when offset is 0), reads
** it and closes it again. */
static int nurbs_surf_read_via(surf_obj *obj, nurbs_surf *surf)
{
    if (surf_open(obj) != 0)
        return -1;
    int rc = nurbs_surf_from_surf_obj(obj, surf);
    surf_close(obj);
    return rc;
}

int nurbs_surf_from_nurbs_index(int32_t index, uint32_t *out_entity, nurbs_surf *surf)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, index) != 0)
        return -1;
    if (out_entity)
        *out_entity = surf_entity(&obj);
    return nurbs_surf_read_via(&obj, surf);
}

int nurbs_surf_from_nurbs_at(uint32_t entity, nurbs_surf *surf)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_at(&obj, entity) != 0)
        return -1;
    return nurbs_surf_read_via(&obj, surf);
}

int surf_edge_at_point(int32_t index, const ipt *screen, int *out_code)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, index) != 0 || surf_open(&obj) != 0)
        return -1;
    int code = surf_pick_edge(&obj, screen);
    surf_close(&obj);
    *out_code = code;
    return code == SURF_U_MIN || code == SURF_U_MAX || code == SURF_V_MIN || code == SURF_V_MAX
               ? 0
               : -1;
}
