/*
** nurbs_wire.cpp -- display records of a stored NURBS curve: its control
** polygon when the record asks for it, then the curve sampled span by span
** through a curve object. A record that cannot be a curve (order below 2,
** fewer points than its order) is marked deleted and gets no records, but
** loading goes on behind it.
*/
#include <cstring>

#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/surf_wire.h"
#include "framework/lvl_filter.h"
#include "kernel/warn.h"

uint32_t dl_build_nurbs(uint32_t offset, int build, uint32_t first)
{
    uint32_t size = ent_size_at(offset, db_end());
    uint32_t next = offset + (size ? size : db_end() - offset);
    ent_ncurve_rec rec;
    ent_get(&rec, offset, sizeof rec);
    if (build && !level_visible(rec.h.level)) {
        warn_once(0);
        return next;
    }
    if (rec.k < 2 || rec.n < rec.k) {
        rec.h.flags |= ENT_DELETED;
        ent_header_put(offset, &rec.h);
        return next;
    }
    if (!build)
        return next;
    uint16_t flags;
    std::memcpy(&flags, (const uint8_t *)&rec + ENT_HDR + NCURVE_FLAGS, 2);
    curve_obj c{};
    if (curve_load_at(&c, offset) != 0 || curve_open(&c) != 0)
        return next;
    int32_t head = dl_curve_samples(&c, &rec.h, offset, first, rec.k, (flags & 4) != 0);
    curve_close(&c);
    if (head >= 0)
        ent_index_set(offset, ENT_NURBS_CURVE, head);
    return next;
}
