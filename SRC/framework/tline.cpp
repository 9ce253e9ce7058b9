/*
** tline.cpp -- the straight test line the inside and direction tests of
** chains cross with a chain: from a point to the edge of the chain's box
** as seen in the tool plane, a little longer at both ends.
*/
#include <cmath>
#include <cstring>

#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "kernel/ctree.h"

int tplane_test_line(chain_rec *out, const vec3 *p, const vec3 *d, chain_rec *c,
                     const view_rec *tool, int)
{
    view_rec tp;
    std::memcpy(&tp, tool, sizeof tp);
    vec3 pl, dl;
    view_world_to_local(p, &pl, &tp);
    view_dir_world_to_local(d, &dl, &tp);
    box2 b;
    if (ctree_rec_view_box(c, &tp, &b) != 0)
        b = {pl.x, pl.y, pl.x, pl.y};
    vec3 corner[4] = {{b.xmin, b.ymin, pl.z}, {b.xmin, b.ymax, pl.z}, {b.xmax, b.ymax, pl.z},
                      {b.xmax, b.ymin, pl.z}};
    vec3 end = {pl.x + dl.x, pl.y + dl.y, pl.z + dl.z};
    for (int i = 0; i < 4; i++) {
        vec3 seg[2] = {corner[i], corner[(i + 1) % 4]};
        double ex = seg[1].x - seg[0].x, ey = seg[1].y - seg[0].y;
        double det = ex * dl.y - ey * dl.x;
        if (std::fabs(det) < 1e-12)
            continue;   /* the edge runs along the line */
        double wx = seg[0].x - pl.x, wy = seg[0].y - pl.y;
        double s = (ex * wy - ey * wx) / det;
        vec3 x = {pl.x + s * dl.x, pl.y + s * dl.y, pl.z};
        double ox = x.x - pl.x, oy = x.y - pl.y;
        if (static_cast<float>(std::hypot(ox, oy)) < 1e-4f)
            continue;
        if (ox * dl.x + oy * dl.y < 0)
            continue;   /* behind the point */
        if (line_pt_between(&x, seg) == 0)
            continue;   /* off the edge */
        end = x;
        break;
    }
    vec3 a, e;
    view_local_to_world(&pl, &a, &tp);
    view_local_to_world(&end, &e, &tp);
    if (ctree_rec_line(out, &a, &e) != 0 || curve_open(&out->curve) != 0)
        return -1;
    curve_extend_by_length(&out->curve, tol_world, tol_world, 1);
    uint32_t cnt = 0;
    return curve_table_acquire(&out->curve, 2, 0, 0, 3.0, &cnt);
}
