/*
** surf_attr.cpp -- display attributes of grid and NURBS surface records.
** An object of either kind holds a copy of its stored header; the setters
** change the copy and, asked to, write the whole header back. The store's
** write marks the design modified.
*/
#include "surfaces/surf_attr.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "surfaces/surf.h"
#include "surfaces/surf_disp.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

/* ---- the owner key, straight in the stored record ---- */

static uint32_t surf_attr_pos(uint32_t offset)
{
    switch (ent_type_checked(offset)) {
    case ENT_GRID_SURF: return offset + offsetof(grid_surf_rec, hdr.attr);
    case ENT_NURBS_SURF: return offset + ENT_HDR + offsetof(surf_nurbs_hdr, owner);
    default: return 0;
    }
}

uint32_t surf_attr_of_entity(uint32_t offset)
{
    uint32_t at = surf_attr_pos(offset);
    uint32_t v = 0;
    if (at)
        ent_get(&v, at, 4);
    return v;
}

int surf_attr_set(uint32_t offset, uint32_t value)
{
    uint32_t at = surf_attr_pos(offset);
    if (!at)
        return -1;
    ent_put(at, &value, 4);
    return 0;
}

/* ---- the header copy ---- */

static int surf_rec_kind(const surf_obj *obj)
{
    return obj->kind == SURF_GRID || obj->kind == SURF_NURBS;
}

int surf_obj_write_back(surf_obj *obj)
{
    if (!surf_rec_kind(obj) || ent_type_checked(obj->entity) != obj->kind)
        return -1;
    /* the whole grid header goes back, its node word as the loader set it */
    if (obj->kind == SURF_GRID)
        ent_put(obj->entity + ENT_HDR, &obj->k.grid, sizeof obj->k.grid);
    else
        ent_put(obj->entity + ENT_HDR, &obj->k.nrec, sizeof obj->k.nrec);
    return 0;
}

static int surf_done(surf_obj *obj, int write)
{
    return (write & 1) ? surf_obj_write_back(obj) : 0;
}

int surf_set_attr_word(surf_obj *obj, int write, uint32_t value)
{
    if (!surf_rec_kind(obj))
        return -1;
    if (obj->kind == SURF_GRID)
        obj->k.grid.surf_flags = (int16_t)value;
    else
        obj->k.nrec.attr = (uint16_t)value;
    return surf_done(obj, write);
}

int surf_set_disp_lines(surf_obj *obj, int write, int u, int v)
{
    if (!surf_rec_kind(obj))
        return -1;
    uint16_t cu = (uint16_t)cfg_clamp_lines(u), cv = (uint16_t)cfg_clamp_lines(v);
    if (obj->kind == SURF_GRID) {
        obj->k.grid.iso_u = cu;
        obj->k.grid.iso_v = cv;
    } else {
        obj->k.nrec.u_lines = cu;
        obj->k.nrec.v_lines = cv;
    }
    return surf_done(obj, write);
}

int surf_set_rec_flags(surf_obj *obj, int write, uint32_t value)
{
    if (!surf_rec_kind(obj))
        return -1;
    (obj->kind == SURF_GRID ? obj->k.grid.disp_flags : obj->k.nrec.flags) = (uint16_t)value;
    return surf_done(obj, write);
}

int surf_set_param_range(surf_obj *obj, int write, const double range[4])
{
    if (!surf_rec_kind(obj) || surf_put_param_range(obj, range) != 0)
        return -1;
    /* an open object's spans follow its range */
    if ((obj->flags & SURF_OPEN) && surf_spans_build(obj) != 0)
        return -1;
    return surf_done(obj, write);
}

int surf_range_reset(surf_obj *obj, int write, int *out_changed)
{
    double c[4], r[4];
    if (!surf_rec_kind(obj) || surf_corner_params(obj, c) != 0 || surf_param_range(obj, r) != 0)
        return -1;
    if (out_changed)
        *out_changed = std::memcmp(c, r, sizeof c) != 0;
    return surf_set_param_range(obj, write, c);
}

/* ---- the modification commands ---- */

static int mod_lines_u = 3;
static int mod_lines_v = 3;

void surf_mod_lines(int *u, int *v)
{
    *u = mod_lines_u;
    *v = mod_lines_v;
}

int surf_lines_form()
{
    char u[3], v[3];
    std::snprintf(u, sizeof u, "%-2d", mod_lines_u);
    std::snprintf(v, sizeof v, "%-2d", mod_lines_v);
    form_item f[] = {
        {132, nullptr, u, 2},
        {181, nullptr, v, 2},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(f, 1) == FORM_CANCELLED)
        return -1;
    mod_lines_u = cfg_clamp_lines(std::atoi(u));
    mod_lines_v = cfg_clamp_lines(std::atoi(v));
    return 0;
}

void surf_redraw(int32_t handle, uint32_t entity)
{
    dl_erase_entity(handle);
    int32_t h = dl_build(entity, DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
}

int surf_modify_apply(int32_t handle, surf_change_fn change)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0)
        return -1;
    int rc = change(&obj);
    uint32_t entity = obj.entity;
    surf_close(&obj);
    if (rc == 0)
        surf_redraw(handle, entity);
    return rc;
}

int surf_toggle_net(surf_obj *obj)
{
    surf_desc d;
    if (surf_describe(obj, &d) != 0)
        return -1;
    return surf_set_rec_flags(obj, 1, d.rec_flags ^ NURBS_SHOW_NET);
}

int surf_toggle_net_cmd(int32_t handle)
{
    return surf_modify_apply(handle, surf_toggle_net);
}

int surf_apply_lines(surf_obj *obj)
{
    if (surf_set_disp_lines(obj, 1, mod_lines_u, mod_lines_v) != 0)
        return -1;
    surf_desc d;
    if (surf_describe(obj, &d) != 0)
        return -1;
    uint32_t f = d.rec_flags & ~(uint32_t)(NURBS_V_SPAN_LINES | NURBS_U_SPAN_LINES);
    return surf_set_rec_flags(obj, 1, f | surf_span_line_bits(mod_lines_u, mod_lines_v));
}

int surf_apply_lines_cmd(int32_t handle)
{
    return surf_modify_apply(handle, surf_apply_lines);
}

/* ---- moving an edge ---- */

int surf_move_edge(int32_t handle, int code, double distance, surf_obj *obj)
{
    double R[4], C[4];
    if (surf_param_range(obj, R) != 0 || surf_corner_params(obj, C) != 0)
        return 0;
    /* lo and hi index the moved direction's bounds in R and C */
    int lo = (code == 1 || code == 2) ? 0 : 1, hi = lo + 2;
    int low_edge = code == 1 || code == 4;
    if (code != 1 && code != 2 && code != 4 && code != 8)
        return 0;
    /* the advance runs over the whole surface, so the edge may widen to
    ** the surface's own */
    surf_set_param_range(obj, 0, C);
    double p = low_edge ? R[lo] : R[hi];
    /* iso-curves along the other direction have the moved bound fixed */
    surf_iso_advance(obj, &p, 1, lo == 0 ? 2 : 1, low_edge ? -distance : distance);
    if (low_edge) {
        if (p < C[lo] + 1e-8)
            p = C[lo];
        if (p > R[hi] - SURF_MIN_WIDTH)
            p = R[hi] - SURF_MIN_WIDTH;
        R[lo] = p;
    } else {
        if (p > C[hi] + 1e-8)
            p = C[hi];
        if (p < R[lo] + SURF_MIN_WIDTH)
            p = R[lo] + SURF_MIN_WIDTH;
        R[hi] = p;
    }
    surf_set_param_range(obj, 1, R);
    surf_redraw(handle, obj->entity);
    return 0;
}

/* ---- the nearest edge ---- */

/* Arc length of the iso-curve of direction dir (1 along u) through uv from
** its start to uv, and its whole length. */
static int surf_iso_lengths(surf_obj *obj, const vec2 *uv, uint32_t dir, double *to, double *total)
{
    curve_obj c{};
    curve_init_iso(&c, obj);
    double fixed = dir == 1 ? uv->y : uv->x, at = dir == 1 ? uv->x : uv->y;
    int rc = -1;
    if (curve_set_iso(&c, &fixed, dir) == 0 && curve_open(&c) == 0) {
        if (curve_arclen_build(&c, 1, total) == 0 && curve_arclen_at(&c, at, to) == 0)
            rc = 0;
        curve_arclen_free(&c);
        curve_close(&c);
    }
    return rc;
}

int surf_nearest_edge(surf_obj *obj, const vec2 *uv)
{
    double su = 0, lu = 0, sv = 0, lv = 0;
    if (surf_iso_lengths(obj, uv, 1, &su, &lu) != 0 || surf_iso_lengths(obj, uv, 2, &sv, &lv) != 0)
        return 0;
    const double d[4] = {su, lu - su, sv, lv - sv};
    /* lengths measured along different iso-curves tie within rounding */
    const double tie = 1e-12 * std::fmax(lu, lv);
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (d[i] < d[best] - tie)
            best = i;
    return 1 << best;
}

int surf_pick_edge(surf_obj *obj, const int32_t screen_point[2])
{
    vec2 uv;
    if (surf_pick_uv(obj, screen_point, &uv) != 0)
        return 0;
    return surf_nearest_edge(obj, &uv);
}

int surf_edge_at_cursor(surf_obj *obj)
{
    vec2 uv;
    if (surf_pick_uv_cursor(obj, &uv) != 0)
        return 0;
    return surf_nearest_edge(obj, &uv);
}
