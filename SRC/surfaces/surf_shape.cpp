/*
** surf_shape.cpp -- shape tests of stored surfaces.
** A grid row is a straight line along the axis only when every node of it
** says so: its point on the line, its tangent along the line, no twist, and
** the across tangents of its nodes differing only along the axis (each with
** every scale a patch applies to it); the first node alone does not tell.
*/
#include "surfaces/surf_shape.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "curves/n_util.h"
#include "database/ent.h"
#include "display/view.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {

using point_fn = std::function<bool(const vec3 &)>;

/* Every control point to fn until it answers false; -1 for a kind without
** control data, 0 when all were seen, 1 when fn stopped. */
int ctrl_each(surf_obj *obj, const point_fn &fn)
{
    uint32_t e = surf_entity(obj);
    if (surf_kind(obj) == SURF_GRID) {
        grid_hdr h;
        if (!grid_surf_header(&h, e))
            return -1;
        grid_eval_pos p{};
        for (p.iv = 0; p.iv < h.rows - 1; p.iv++)
            for (p.iu = 0; p.iu < h.cols - 1; p.iu++) {
                grid_surf_patch_get(&p, &h);
                vec3 net[16];
                grid_patch_to_bezier(p.node, net);
                for (const vec3 &c : net)
                    if (!fn(c))
                        return 1;
            }
        return 0;
    }
    if (surf_kind(obj) == SURF_NURBS) {
        ent_nsurf_rec r;
        ent_get(&r, e, sizeof r);
        for (uint32_t i = 0; i < (uint32_t)r.nu * r.nv; i++) {
            vec3 c;
            std::memcpy(&c, nurbs_rec_ctrl_point(e, i, ENT_NURBS_SURF), sizeof c);
            if (!fn(c))
                return 1;
        }
        return 0;
    }
    if (surf_kind(obj) == SURF_MEM && obj->k.mem) {
        const nurbs_surf *m = obj->k.mem;
        for (uint32_t i = 0; i < m->n_u * m->n_v; i++)
            if (!fn(vec3{m->net[i].x, m->net[i].y, m->net[i].z}))
                return 1;
        return 0;
    }
    return -1;
}

vec3 scaled(vec3 v, double k)
{
    v3_scale(&v, k);
    return v;
}

/* Grid rulings: dir 1 the rows (curves along u), dir 2 the columns. Node k
** of ruling r, read the same way for both directions. */
int grid_rulings(uint32_t e, const vec3 *axis, uint32_t dir, double tol)
{
    grid_hdr h;
    if (!grid_surf_header(&h, e))
        return 0;
    const int n_rul = dir == 1 ? h.rows : h.cols, n_along = dir == 1 ? h.cols : h.rows;
    auto node = [&](int r, int k) {
        grid_node n;
        std::memcpy(&n, dir == 1 ? grid_surf_node(r, k, &h) : grid_surf_node(k, r, &h), sizeof n);
        return n;
    };
    /* the scale along the ruling's own direction, and the one across */
    auto along = [&](const grid_node &n) { return std::fabs(dir == 1 ? n.su : n.sv); };
    auto across = [&](const grid_node &n) { return std::fabs(dir == 1 ? n.sv : n.su); };
    /* node k's tangent along is scaled by its own scale in the patch after
       it and by its predecessor's in the patch before it: the larger */
    auto along_at = [&](int r, int k) {
        double s = k < n_along - 1 ? along(node(r, k)) : 0;
        return k > 0 ? std::max(s, along(node(r, k - 1))) : s;
    };
    for (int r = 0; r < n_rul; r++) {
        grid_node a = node(r, 0);
        for (int k = 0; k < n_along; k++) {
            grid_node b = node(r, k);
            vec3 d;
            v3_sub(&d, &a.P, &b.P);
            vec3 t = scaled(dir == 1 ? b.Pu : b.Pv, along_at(r, k) / 3);
            if (!v3_parallel_within(&d, axis, tol) || !v3_parallel_within(&t, axis, tol))
                return 0;
        }
        /* the tangents across, scaled in the patch beyond the ruling by its
           own scales and in the patch before it by the previous ruling's,
           may differ along the ruling only along the axis; the twists vanish */
        for (int src : {r, r - 1}) {
            if (src < 0 || src > n_rul - 2)
                continue;
            vec3 t0 = scaled(dir == 1 ? a.Pv : a.Pu, across(node(src, 0)));
            for (int k = 0; k < n_along; k++) {
                grid_node b = node(r, k);
                double sa = across(node(src, k));
                vec3 t = scaled(dir == 1 ? b.Pv : b.Pu, sa), d;
                v3_scale(v3_sub(&d, &t0, &t), 1.0 / 3);
                vec3 tw = scaled(b.Puv, along_at(r, k) * sa / 3);
                if (!v3_parallel_within(&d, axis, tol) || v3_len(&tw) > tol)
                    return 0;
            }
        }
    }
    return 1;
}

int nurbs_rulings(uint32_t e, const vec3 *axis, uint32_t dir, double tol)
{
    ent_nsurf_rec r;
    ent_get(&r, e, sizeof r);
    const uint32_t nu = r.nu, nv = r.nv;
    auto at = [&](uint32_t row, uint32_t col) {
        vec3 c;
        std::memcpy(&c, nurbs_rec_ctrl_point(e, row * nu + col, ENT_NURBS_SURF), sizeof c);
        return c;
    };
    const uint32_t n_rul = dir == 1 ? nv : nu, n_along = dir == 1 ? nu : nv;
    for (uint32_t k = 0; k < n_rul; k++) {
        vec3 first = dir == 1 ? at(k, 0) : at(0, k);
        for (uint32_t i = 1; i < n_along; i++) {
            vec3 c = dir == 1 ? at(k, i) : at(i, k), d;
            v3_sub(&d, &first, &c);
            if (!v3_parallel_within(&d, axis, tol))
                return 0;
        }
    }
    return 1;
}

vec2 range_start(surf_obj *obj)
{
    double r[4];
    surf_param_range(obj, r);
    return {r[0], r[1]};
}

}  // namespace

int v3_parallel_within(const vec3 *d, const vec3 *axis, double tol)
{
    return v3_cross_len(d, axis) <= tol;
}

int surf_in_plane(surf_obj *obj, const vec3 *n, const vec3 *p, double tol)
{
    double d0 = v3_dot(n, p);
    return ctrl_each(obj, [&](const vec3 &c) { return std::fabs(v3_dot(n, &c) - d0) <= tol; }) == 0;
}

int surf_plane_test(surf_obj *obj, double tol, vec3 *normal)
{
    vec2 uv = range_start(obj);
    vec3 p, n{};
    if (surf_eval(obj, SURF_Q_POINT, &uv, &p) != 0 || surf_eval(obj, SURF_Q_NORMAL, &uv, &n) != 0 ||
        v3_len(&n) < 0.5)
        return 0;
    if (!surf_in_plane(obj, &n, &p, tol))
        return 0;
    if (normal)
        *normal = n;
    return 1;
}

/* The normal's lean off the axis is a length over the surface's extent,
** measured against tol like every other test here: an angle compared with
** a length would pass a steep draft on a large part as vertical. */
int surf_is_vertical_plane(surf_obj *obj, double tol, const vec3 *axis)
{
    vec3 n, lo, hi;
    if (!surf_plane_test(obj, tol, &n) || surf_ctrl_box(obj, &lo, &hi, nullptr) != 0)
        return 0;
    return std::fabs(v3_dot(axis, &n)) * v3_dist(&lo, &hi) <= tol;
}

int surf_vertical_rulings(surf_obj *obj, const vec3 *axis, uint32_t dir, double tol)
{
    switch (surf_kind(obj)) {
    case SURF_GRID: return grid_rulings(surf_entity(obj), axis, dir, tol);
    case SURF_NURBS: return nurbs_rulings(surf_entity(obj), axis, dir, tol);
    default: return 0;
    }
}

int surf_is_vertical_wall(surf_obj *obj, double tol, const vec3 *axis)
{
    if (surf_is_vertical_plane(obj, tol, axis))
        return 1;
    vec2 uv = range_start(obj);
    vec3 du{}, dv{};
    if (surf_eval(obj, SURF_Q_DU, &uv, &du) != 0 || surf_eval(obj, SURF_Q_DV, &uv, &dv) != 0)
        return 0;
    v3_unit(&du);
    v3_unit(&dv);
    uint32_t dir = std::fabs(v3_dot(&dv, axis)) >= std::fabs(v3_dot(&du, axis)) ? 2 : 1;
    return surf_vertical_rulings(obj, axis, dir, tol);
}

int surf_ctrl_box(surf_obj *obj, vec3 *min, vec3 *max, const view_rec *view)
{
    *min = {DBL_MAX, DBL_MAX, DBL_MAX};
    *max = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    return ctrl_each(obj, [&](const vec3 &c) {
               vec3 q = c;
               if (view)
                   view_world_to_local(&c, &q, view);
               *min = {std::min(min->x, q.x), std::min(min->y, q.y), std::min(min->z, q.z)};
               *max = {std::max(max->x, q.x), std::max(max->y, q.y), std::max(max->z, q.z)};
               return true;
           }) == 0
               ? 0
               : -1;
}
