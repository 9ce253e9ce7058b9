/*
** view_rec.cpp -- fuzz harness: a stored view record as a design file may
** carry it (any bytes), rebuilt, inverted and used to draw a line, an arc
** and a point; nothing may crash or reach the driver with a coordinate it
** cannot hold.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/dl.h"
#include "display/draw.h"
#include "display/view.h"

static int fz_count(draw_seg *s)
{
    float a[2] = {s->x0, s->y0}, b[2] = {s->x1, s->y1};
    return clip_draw(a, b, 15, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    view_rec v;
    std::memset(&v, 0, sizeof v);
    if (size)
        std::memcpy(&v, data, size < sizeof v ? size : sizeof v);
    view_update(&v);
    float m[16], inv[16];
    std::memcpy(m, v.proj, sizeof m);
    mx4f_invert(m, inv);
    disp_rec r[2] = {};
    r[0].type = 2;
    r[0].a[0] = 1;
    r[0].b[1] = 2;
    draw_rec_line(&v, &r[0], 0, fz_count);
    draw_rec_point(&v, &r[0], 0, fz_count);
    vec3 c = {1, 2, 3}, s = {1, 0, 0}, n = {0, 0, 1};
    dl_arc_recs(&c, &s, &n, 6.0, 4.0, 15, &r[0], &r[1]);
    draw_rec_arc(&v, &r[0], &r[1], 0, fz_count);
    return 0;
}
