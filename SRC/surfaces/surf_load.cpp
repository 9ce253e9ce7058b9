/*
** surf_load.cpp -- filling a surface object (from a handle, a store offset
** or a record in memory), the accessors by kind that the rest of the system
** reads instead of the per-kind data, and the closed flags.
**
** Invariants:
**  1. Loading clears the object first and never opens it.
**  2. A refused load (bad handle, offset or type) leaves the object as it
**     was, so a caller's open object survives a failed reload.
**  3. The closed flags are computed once per closedness tolerance.
*/
#include <cstring>

#include "curves/n_coincide.h"
#include "curves/n_join.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "framework/mem.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_int.h"

// The object is only overwritten: nothing it points to is released here. The closed flags start at
// -1 because 0 is a valid answer (open in both directions), and surf_closed_flags computes them
// only while they are negative. The tolerance becomes 0 until surf_set_closed_tol gives another.
void surf_clear(surf_obj *obj)
{
    std::memset(obj, 0, sizeof *obj);
    obj->closed = -1;
}

int surf_is_type(uint32_t type)
{
    return type == SURF_GRID || type == SURF_NURBS || type == SURF_MEM;
}

int surf_type_enabled(uint32_t type) { return surf_is_type(type); }

// One bit per type number, for the two kinds that surf_load_at can read from the store. SURF_MEM
// passes surf_is_type but has no bit here.
uint32_t surf_pick_mask() { return (1u << SURF_GRID) | (1u << SURF_NURBS); }
uint32_t surf_pick_mask_all() { return surf_pick_mask(); }

int surf_load_by_index(surf_obj *obj, int32_t handle)
{
    // The sign is tested before the cast, since a negative handle would turn into a huge unsigned
    // number. Each test here comes before surf_load_at, so a refusal at this stage has not touched
    // the object.
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return -1;
    const disp_rec *r = ent_head_rec(handle);
    if (!r || !surf_type_enabled(r->type))
        return -1;
    return surf_load_at(obj, r->off);
}

// Success is 1 here, not 0 as in the loaders, and -1 means that nothing was loaded or opened. The
// object is cleared before the pick is looked at, so do not pass one whose contents are still
// needed.
int surf_open_picked(surf_obj *obj, vec3 *top, const view_rec *view)
{
    surf_clear(obj);
    if (surf_load_by_index(obj, pick_head_index()) != 0 || surf_open(obj) != 0)
        return -1;
    return surf_top_point(obj, top, view) == 0 ? 1 : 0;
}

int surf_load_at(surf_obj *obj, uint32_t offset)
{
    uint8_t type = ent_type_checked(offset);
    if ((type != SURF_GRID && type != SURF_NURBS) || ent_size_at(offset, db_end()) == 0)
        return -1;
    surf_clear(obj);
    obj->kind = type;
    obj->entity = offset;
    if (type == SURF_GRID) {
        /* fewer than 2 rows or columns: no patch to evaluate */
        if (!grid_surf_header(&obj->k.grid, offset)) {
            surf_clear(obj);
            return -1;
        }
    } else
        ent_get(&obj->k.nrec, offset + ENT_HDR, sizeof obj->k.nrec);
    return 0;
}

// Grid and NURBS headers are copied, so their record may go away afterwards. For SURF_MEM and
// SURF_DERIVED only the pointer is kept, and the record must outlive the object. The entity offset
// stays 0 except for a derived surface, which takes over that of its inner object.
int surf_init_from_record(surf_obj *obj, uint32_t kind, void *record)
{
    if (!record)
        return -1;
    switch (kind) {
    case SURF_GRID:
        surf_clear(obj);
        std::memcpy(&obj->k.grid, record, sizeof obj->k.grid);
        break;
    case SURF_NURBS:
        surf_clear(obj);
        std::memcpy(&obj->k.nrec, record, sizeof obj->k.nrec);
        break;
    case SURF_MEM:
        surf_clear(obj);
        obj->k.mem = (nurbs_surf *)record;
        break;
    case SURF_DERIVED: {
        auto *inner = (surf_obj *)record;
        // Starts at 0 because surf_flags leaves the word unset when the inner kind is unknown. The
        // derived object then holds its own copy, so later surf_set_flags calls on either object
        // do not show in the other.
        uint32_t w = 0;
        surf_flags(inner, &w);
        surf_clear(obj);
        obj->k.der.inner = inner;
        obj->k.der.attr = w;
        obj->k.der.own = 0;
        obj->flags |= SURF_EVAL_ALL;
        obj->entity = inner->entity;
        break;
    }
    default: return -1;
    }
    obj->kind = kind;
    return 0;
}

uint32_t surf_kind(const surf_obj *obj) { return obj->kind; }
uint32_t surf_entity(const surf_obj *obj) { return obj->entity; }

int surf_flags(surf_obj *obj, uint32_t *w)
{
    switch (obj->kind) {
    // The 16-bit grid word is sign-extended: stored bits 0x8000 come back as 0xFFFF8000. Mask the
    // result before comparing it with a 16-bit value.
    case SURF_GRID: *w = (uint32_t)(int32_t)obj->k.grid.surf_flags; return 0;
    case SURF_NURBS: *w = obj->k.nrec.attr; return 0;
    case SURF_MEM: *w = obj->k.mem->attr_w[2]; return 0;
    case SURF_DERIVED: *w = obj->k.der.attr; return 0;
    default: return -1;
    }
}

// For grid and NURBS kinds this changes the header copy in the object, not the store. For SURF_MEM
// it writes into the caller's surface, seen by all who share it. A derived surface changes its own
// word alone and keeps all 32 bits; the other kinds keep the low 16.
int surf_set_flags(surf_obj *obj, uint32_t w)
{
    switch (obj->kind) {
    case SURF_GRID: obj->k.grid.surf_flags = (int16_t)w; break;
    case SURF_NURBS: obj->k.nrec.attr = (uint16_t)w; break;
    case SURF_MEM: obj->k.mem->attr_w[2] = (uint16_t)w; break;
    case SURF_DERIVED: obj->k.der.attr = w; break;
    default: return -1;
    }
    if (obj->cache)
        obj->cache->u = SURF_KEY_EMPTY;    /* a cached normal may face the other way */
    return 0;
}

int surf_rec_flags(surf_obj *obj, uint32_t *w)
{
    switch (obj->kind) {
    case SURF_GRID: *w = obj->k.grid.disp_flags; return 0;
    case SURF_NURBS: *w = obj->k.nrec.flags; return 0;
    case SURF_MEM: *w = obj->k.mem->flags; return 0;
    // Unlike the word of surf_flags, this one is not copied into a derived object, so it is read
    // from the inner object at each call.
    case SURF_DERIVED: return surf_rec_flags(obj->k.der.inner, w);
    default: return -1;
    }
}

uint32_t surf_attr(surf_obj *obj)
{
    switch (obj->kind) {
    case SURF_GRID: return obj->k.grid.attr;
    case SURF_NURBS: return obj->k.nrec.owner;
    case SURF_MEM: return obj->k.mem->attr_d[1];
    case SURF_DERIVED: return surf_attr(obj->k.der.inner);
    default: return 0;
    }
}

int surf_has_attr(surf_obj *obj) { return surf_attr(obj) != 0; }

/* The words every kind reports alike. */
static void surf_desc_fill(surf_desc *d, uint32_t order_u, uint32_t order_v, uint32_t count_u,
                           uint32_t count_v, uint32_t u_lines, uint32_t v_lines, uint32_t rec_flags,
                           uint16_t attr)
{
    d->order_u = order_u;
    d->order_v = order_v;
    d->degree_u = order_u - 1;
    d->degree_v = order_v - 1;
    d->count_u = count_u;
    d->count_v = count_v;
    d->u_lines = u_lines;
    d->v_lines = v_lines;
    d->rec_flags = rec_flags;
    d->attr = attr;
}

int surf_describe(surf_obj *obj, surf_desc *desc)
{
    // The rational flags stay 0 from this clearing for a grid, whose case does not set them.
    std::memset(desc, 0, sizeof *desc);
    desc->one_u = desc->one_v = 1;
    switch (obj->kind) {
    case SURF_GRID: {
        const grid_hdr &g = obj->k.grid;
        // A grid is reported as bicubic, order 4 and so degree 3, with its columns counted along u
        // and its rows along v.
        surf_desc_fill(desc, 4, 4, g.cols, g.rows, g.iso_u, g.iso_v, g.disp_flags,
                       (uint16_t)g.surf_flags);
        break;
    }
    case SURF_NURBS: {
        const surf_nurbs_hdr &h = obj->k.nrec;
        surf_desc_fill(desc, h.ku, h.kv, h.nu, h.nv, h.u_lines, h.v_lines, h.flags, h.attr);
        // Bit 2 of the record flags marks a rational surface and serves both directions: flags 6
        // give 1, flags 3 give 0.
        desc->rational_u = desc->rational_v = (h.flags >> 2) & 1u;
        break;
    }
    case SURF_MEM: {
        const nurbs_surf *s = obj->k.mem;
        surf_desc_fill(desc, s->order_u, s->order_v, s->n_u, s->n_v, s->u_lines, s->v_lines,
                       s->flags, s->attr_w[2]);
        desc->rational_u = desc->rational_v = (s->flags >> 2) & 1u;
        break;
    }
    // Returns at once, so the description carries the inner object's kind and attribute word, not
    // the derived ones.
    case SURF_DERIVED: return surf_describe(obj->k.der.inner, desc);
    default: return -1;
    }
    desc->kind = obj->kind;
    return 0;
}

/* ---- points of the net ---- */

static void surf_top_try(const vec3 *p, const view_rec *view, vec3 *best, int *have)
{
    vec3 m = *p;
    if (view)
        view_world_to_local(p, &m, view);
    // The comparison is strict, so the first of several equally high points is kept.
    if (!*have || m.z > best->z) {
        *best = m;
        *have = 1;
    }
}

// The highest point is sought among grid nodes or control points, not on the surface itself, and z
// is measured in the view's frame when a view is given. The result is in that frame too. An empty
// net still returns 0, with no point found.
int surf_top_point(surf_obj *obj, vec3 *point, const view_rec *view)
{
    int have = 0;
    switch (obj->kind) {
    case SURF_GRID: {
        const grid_hdr &g = obj->k.grid;
        point->z = -1e30;
        have = 1;
        for (uint32_t i = 0; i < (uint32_t)g.rows * g.cols; i++) {
            vec3 p;
            ent_get(&p, g.node_offset + i * (uint32_t)sizeof(grid_node), sizeof p);
            surf_top_try(&p, view, point, &have);
        }
        return 0;
    }
    case SURF_NURBS: {
        const surf_nurbs_hdr &h = obj->k.nrec;
        // The net lies behind both knot vectors, each holding order plus count doubles. With
        // orders 4 and 4 and a 5 by 6 net the knots take 8 * (4 + 5 + 4 + 6) = 152 bytes.
        uint32_t net = obj->entity + ENT_HDR + 60 + 8 * (h.ku + h.nu + h.kv + h.nv);
        for (uint32_t i = 0; i < (uint32_t)h.nu * h.nv; i++) {
            vec3 p;
            ent_get(&p, net + 24 * i, sizeof p);
            surf_top_try(&p, view, point, &have);
        }
        return 0;
    }
    case SURF_MEM: {
        const nurbs_surf *s = obj->k.mem;
        for (uint32_t i = 0; i < s->n_u * s->n_v; i++) {
            vec3 p{s->net[i].x, s->net[i].y, s->net[i].z};
            surf_top_try(&p, view, point, &have);
        }
        return 0;
    }
    case SURF_DERIVED: return surf_top_point(obj->k.der.inner, point, view);
    default: return 0;
    }
}

/* |Lu| (field 12) or |Lv| (field 13) of node (row, col). */
static double surf_grid_len(const grid_hdr &g, uint32_t row, uint32_t col, int field)
{
    double L = 0;
    // Nodes are stored row by row and the field number counts doubles within a node: with 5
    // columns, row 2, column 3 is node 13, and field 12 starts at its byte 96.
    ent_get(&L, g.node_offset + (row * g.cols + col) * (uint32_t)sizeof(grid_node) + 8 * (uint32_t)field, 8);
    return L < 0 ? -L : L;
}

static double surf_h1(double x)
{
    // Clamping makes parameters outside the patch take the end value. The cubic is flat at both
    // ends: 0.25 gives 0.15625, 0.5 gives 0.5.
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    return 3 * x * x - 2 * x * x * x;
}

int surf_iso_tangent_scale(surf_obj *obj, int dir, const vec2 *uv, uint32_t index, int flags,
                           double *len, double deflen)
{
    (void)flags;
    if (!len)
        return 0;
    switch (obj->kind) {
    case SURF_GRID: {
        const grid_hdr &g = obj->k.grid;
        // At least two rows and columns are needed, or the unsigned subtraction of 2 below would
        // wrap around.
        if (g.rows < 2 || g.cols < 2 || index >= (dir == 1 ? g.cols : g.rows))
            return -1;
        /* the grid index rule: trunc, limited to the last patch */
        double t = dir == 1 ? uv->y : uv->x;
        uint32_t lim = (dir == 1 ? g.rows : g.cols) - 2;
        double f = t < 0 ? 0 : (double)(uint32_t)t;
        // With 5 rows the last patch is 3, so v = 4 gives j = 3 and h = 1, exactly node row 4, and
        // row 5 is never read. For v = 2.25, row 3 weighs 0.15625 and row 2 the remaining 0.84375.
        uint32_t j = f > lim ? lim : (uint32_t)f;
        double h = surf_h1(t - j);
        if (dir == 1)
            *len = surf_grid_len(g, j + 1, index, 12) * h + surf_grid_len(g, j, index, 12) * (1 - h);
        else
            *len = surf_grid_len(g, index, j + 1, 13) * h + surf_grid_len(g, index, j, 13) * (1 - h);
        return 0;
    }
    case SURF_DERIVED: {
        /* the inner object's length at the inner parameter */
        vec2 in;
        if (surf_map_to_inner(obj, uv, &in) != 0)
            return -1;
        return surf_iso_tangent_scale(obj->k.der.inner, dir, &in, index, flags, len, deflen);
    }
    default: *len = deflen; return 0;
    }
}

/* ---- closedness ---- */

int surf_set_closed_tol(surf_obj *obj, double tol)
{
    obj->closed_tol = tol;
    // Drops the stored answer, so the next surf_closed_flags call tests again with the new
    // tolerance.
    obj->closed = -1;
    return 0;
}

int surf_closed_flags(surf_obj *obj)
{
    if (obj->closed < 0)
        obj->closed = surf_closed_test(obj, obj->closed_tol);
    return obj->closed;
}

/* 1 when the boundary curves of the two edges (first and last column for
** dir 1, first and last row for dir 0) coincide within tol. */
static int surf_edges_meet(const nurbs_surf *s, int dir, double tol)
{
    uint32_t last = dir == 1 ? s->n_u - 1 : s->n_v - 1;
    nurbs_curve a, b;
    // Both curves are initialised before either is filled, because both are freed below even when
    // the first extraction fails and the second is not tried.
    nurbs_curve_init(&a);
    nurbs_curve_init(&b);
    int meet = 0;
    if (nurbs_surf_row_curve(s, 0, dir, &a) == 0 && nurbs_surf_row_curve(s, last, dir, &b) == 0)
        meet = nurbs_curves_coincide(&a, &b, tol);
    nurbs_curve_free(&a);
    nurbs_curve_free(&b);
    return meet;
}

// Bit 1 is set when the first and last columns meet (closed in u), bit 2 when the first and last
// rows do (closed in v), so 3 means both. A record that cannot be read counts as open.
int surf_closed_test(surf_obj *obj, double tol)
{
    nurbs_surf rec;
    const nurbs_surf *s = nullptr;
    switch (obj->kind) {
    case SURF_MEM: s = obj->k.mem; break;
    case SURF_NURBS:
        if (nurbs_surf_from_rec(obj->entity, &rec) != 0)
            return 0;
        s = &rec;
        break;
    // The inner object answers with its own tolerance, not tol. The outer object stores that
    // answer, so a later tolerance change on the inner one shows here only after the outer flags
    // are reset as well.
    case SURF_DERIVED: return surf_closed_flags(obj->k.der.inner);
    case SURF_GRID: return grid_surf_closed(&obj->k.grid, tol);
    default: return 0;
    }
    int flags = 0;
    if (surf_edges_meet(s, 1, tol))
        flags |= 1;
    if (surf_edges_meet(s, 0, tol))
        flags |= 2;
    // Only the temporary expanded from the store is freed; a SURF_MEM surface belongs to whoever
    // supplied it.
    if (s == &rec)
        nurbs_surf_free(&rec);
    return flags;
}
