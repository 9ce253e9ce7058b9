/*
** create_geo.cpp -- entity and pick readers of the point and line commands.
*/
#include "construct/create_geo.h"

#include <cmath>

#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"

void cg_ent_point(uint32_t offset, vec3 *out)
{
    ent_get(out, offset + ENT_HDR, sizeof *out);
}

void cg_ent_line(uint32_t offset, vec3 seg[2])
{
    ent_get(seg, offset + ENT_HDR, 2 * sizeof *seg);
}

void cg_ent_arc(uint32_t offset, arc_rec *out)
{
    ent_get(out, offset + ENT_HDR, sizeof *out);
}

void cg_pick_point(int i, vec3 *out)
{
    uint32_t kind, data;
    // The two highest data values mark a free point, whose position is in the pick buffer itself;
    // other values are taken as the store offset of a point entity.
    pick_buf_kind(i, &kind, &data);
    const pick_buf *b = pick_buf_top();
    if (b && (data == 0xFFFFFFFFu || data == 0xFFFFFFFEu))
        *out = b->world[i & 1];
    else
        cg_ent_point(data, out);
}

void cg_screen_xy(vec2 *out, const ipt *screen, const view_rec *view)
{
    vec3 w, v;
    cplane_screen_pt(&w, screen, view);
    view_world_to_local(&w, &v, view);
    out->x = v.x;
    out->y = v.y;
}

void cg_line2_foot(vec2 *out, const line2 *l, double x, double y)
{
    // This distance is correct only if (a, b) has length 1. For the line x = 3 (a 1, b 0, c -3)
    // and the point (5, 2), d is 2 and the foot is (3, 2).
    double d = l->a * x + l->b * y + l->c;
    out->x = x - d * l->a;
    out->y = y - d * l->b;
}

int cg_two_circles(uint32_t off0, uint32_t off1, double tol, view_rec *view, circ2 *k0, circ2 *k1, double *z)
{
    arc_rec a0, a1;
    cg_ent_arc(off0, &a0);
    cg_ent_arc(off1, &a1);
    vec3 dc;
    v3_sub(&dc, &a1.c, &a0.c);
    // The absolute value lets arcs with opposite normals pass as coplanar. The second test
    // measures how far the first centre lies off the second arc's plane, which parallel normals
    // alone would not reveal.
    if (std::fabs(v3_dot(&a0.n, &a1.n)) < std::cos(0.1 * M_PI / 180.0) || std::fabs(v3_dot(&dc, &a1.n)) > tol)
        return -5;
    arc_plane_view(view, &a1);
    vec3 c0, c1;
    view_world_to_local(&a0.c, &c0, view);
    view_world_to_local(&a1.c, &c1, view);
    *k0 = {c0.x, c0.y, a0.r};
    *k1 = {c1.x, c1.y, a1.r};
    *z = c1.z;
    return 0;
}
