/*
** arcline.cpp -- arc angles and lines in space.
**
** Invariants:
**  1. Angles on an arc are measured counter-clockwise about its normal from
**     its start direction, in [0, 2 pi]; the sign of tol alone decides
**     whether a point at (or just clockwise of) the start is 0 or 2 pi.
**  2. Entity records may sit at any byte offset of the store, so their
**     doubles are copied out, never read in place.
*/
#include "kernel/arcline.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/safe.h"

static constexpr double AL_ZERO = 1e-8;
static constexpr double AL_2PI = 2.0 * std::numbers::pi;

/* The in-plane unit direction from the centre towards p; 0 on the axis. */
static int al_radial(vec3 *u, const arc_rec *arc, const vec3 *p)
{
    v3_sub(u, &arc->c, p);
    v3_reject(u, &arc->n);
    return v3_unit(u);
}

double arc_angle_vec(const arc_rec *arc, const vec3 *u, const vec3 *v, double tol)
{
    double alpha = safe_acos(v3_dot(u, v));
    vec3 nu;
    v3_cross(&nu, &arc->n, u);
    /* signed distance of v's point from the start line, positive ahead */
    if (v3_dot(&nu, v) * arc->r < tol)
        return AL_2PI - alpha;
    return alpha;
}

double arc_angle_at(const arc_rec *arc, const vec3 *p, double tol)
{
    vec3 u;
    if (!al_radial(&u, arc, p))
        return tol < 0.0 ? 0.0 : AL_2PI;
    return arc_angle_vec(arc, &arc->s, &u, tol);
}

double arc_angle_between(const arc_rec *arc, const vec3 *p1, const vec3 *p2, double tol)
{
    vec3 u1, u2;
    if (!al_radial(&u1, arc, p1) || !al_radial(&u2, arc, p2))
        return AL_2PI;
    return arc_angle_vec(arc, &u1, &u2, tol);
}

void arc_set_end(arc_rec *arc, const vec3 *p, double tol)
{
    arc->sweep = arc_angle_at(arc, p, tol);
}

void arc_plane_view(view_rec *view, const arc_rec *arc)
{
    vec3 y, c;
    v3_cross(&y, &arc->n, &arc->s);
    view_from_dirs(view, &arc->s, &y);
    view_world_to_local(&arc->c, &c, view);
    view->depth = c.z;   /* the construction plane holds the arc */
}

void line_of_ent(ray *l, uint32_t offset)
{
    vec3 seg[2];
    std::memcpy(seg, ent_data_at(offset), sizeof seg);
    l->p = seg[0];
    v3_sub(&l->d, &seg[0], &seg[1]);
}

int line_from_seg(ray *l, const vec3 seg[2])
{
    l->p = seg[0];
    v3_sub(&l->d, &seg[0], &seg[1]);
    return v3_unit(&l->d);
}

void pt_ref_get(vec3 *out, int32_t ref)
{
    if (ref >= 0) {
        std::memcpy(out, ent_data_at((uint32_t)ref), sizeof *out);
        return;
    }
    mark_clear();
    const pick_buf *pb = pick_buf_top();
    *out = pb->world[ref == -1 ? 0 : 1];
}

int line_foot_in_view(vec3 *out, const vec3 *p, uint32_t offset, const view_rec *view)
{
    ray l;
    line_of_ent(&l, offset);
    vec3 q = l.d, z = {view->rot[2], view->rot[5], view->rot[8]};   /* viewing axis */
    v3_reject(&q, &z);
    if (!v3_unit(&q)) {
        *out = l.p;   /* the line is seen end-on */
        return 0;
    }
    /* the plane through p across the line's projected direction */
    plane pl;
    plane_from_pt_normal(&pl, p, &q);
    return line_x_plane(out, &pl, &l);
}

double v3_seg_param(const vec3 *p, const vec3 seg[2])
{
    vec3 e, w;
    v3_sub(&e, &seg[0], &seg[1]);
    double len2 = v3_len2(&e);
    if (std::sqrt(len2) < AL_ZERO)
        return 2.0;
    v3_sub(&w, &seg[0], p);
    return v3_dot(&w, &e) / len2;
}

double line_dist_pt_b(const vec3 *p, const ray *l)
{
    vec3 w;
    v3_sub(&w, &l->p, p);
    double len = v3_len(&l->d);
    if (len < AL_ZERO)
        return v3_len(&w);
    return v3_cross_len(&l->d, &w) / len;
}

void v3_project_plane_vec(vec3 *out, const vec3 *n, const vec3 *v)
{
    double k = v3_dot(v, n) / v3_len2(n);
    vec3 r = {v->x - k * n->x, v->y - k * n->y, v->z - k * n->z};
    *out = r;   /* out may be v or n */
}
