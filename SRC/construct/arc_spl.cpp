/*
** arc_spl.cpp -- an arc as a Hermite spline.
** The element count is the one the display and the chains use for arcs
** (1.75 elements per radian, plus one), so a converted arc is drawn with as
** many segments as the arc was. The tangent scale 4 r tan(d/4) makes each
** cubic segment meet the circle at its middle.
*/
#include "construct/arc_spl.h"

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "kernel/arcline.h"

uint32_t arc_to_spline(uint32_t arc_offset, int reverse)
{
    if (arc_offset < DSN_HEADER_SIZE || arc_offset >= db_end() ||
        ent_type_at(arc_offset) != ENT_ARC)
        return 0;
    ent_header ah;
    ent_header_get(&ah, arc_offset);
    arc_rec arc;
    ent_get(&arc, arc_offset + ENT_HDR, sizeof arc);
    if (!std::isfinite(arc.sweep) || arc.sweep < 0 || arc.sweep > 64.0)
        return 0;
    uint32_t n = (uint32_t)(1.75 * arc.sweep) + 1;
    uint64_t size = sizeof(ent_spline_rec) + 56ull * (n + 1);
    if ((uint64_t)db_end() + size > db_capacity())
        return 0;

    uint32_t off = ent_new(ENT_SPLINE, ah.colour, ah.level, 0, 0);
    uint8_t head[sizeof(ent_spline_rec) - ENT_HDR] = {};
    uint16_t count = (uint16_t)(n + 1);
    std::memcpy(head, &count, 2);
    ent_put(off + ENT_HDR, head, sizeof head);

    vec3 y;
    v3_cross(&y, &arc.n, &arc.s);
    double d = arc.sweep / n;
    double h = 4 * arc.r * std::tan(d / 4);
    uint32_t at = off + sizeof(ent_spline_rec);
    for (uint32_t i = 0; i <= n; i++, at += 56) {
        double a = reverse ? arc.sweep - i * d : i * d;
        vec3 radial, p, t;
        v3_lincomb(&radial, &arc.s, arc.r * std::cos(a), &y, arc.r * std::sin(a));
        v3_add(&p, &arc.c, &radial);
        if (reverse)
            v3_cross(&t, &radial, &arc.n);
        else
            v3_cross(&t, &arc.n, &radial);
        v3_unit(&t);
        double node[7] = {p.x, p.y, p.z, t.x, t.y, t.z, h};
        ent_put(at, node, sizeof node);
    }
    spl_header_init_at(off, n + 1, 0);
    if (db_set_end(at) != 0)
        return 0;
    return off;
}
