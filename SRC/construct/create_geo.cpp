/*
** create_geo.cpp -- entity and pick readers of the point and line commands.
*/
#include "construct/create_geo.h"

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
    double d = l->a * x + l->b * y + l->c;
    out->x = x - d * l->a;
    out->y = y - d * l->b;
}
