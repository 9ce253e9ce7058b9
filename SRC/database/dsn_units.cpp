/*
** dsn_units.cpp -- the open design converted to the other unit system: every
** stored length is multiplied by the factor, so that the part keeps its
** physical size when the session's units change.
**
** Invariants:
**  1. Every record the store holds (deleted ones too: Undelete brings them
**     back) takes the one uniform scale about the origin that the
**     Transform menu applies; drafting styles scale their drawn sizes.
**  2. A record the scale would take past what a design file keeps refuses
**     the whole conversion: the store is put back byte for byte.
*/
#include <cstring>
#include <vector>

#include "construct/xform.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "drafting/dimutil.h"

namespace {

/* The drafting style's sizes drawn on the sheet: arrows, gaps, the centre
** mark, the text and its offsets. Counts, angles and factors stay. */
constexpr uint32_t style_lengths[] = {DS_ARROW_LEN, DS_ARROW_W, DS_OVERSHOOT, DS_EXT_GAP,
                                      DS_TEXT_GAP, DS_CENTRE, DS_TEXT_OFF, DS_OUT_LEN, DS_HEIGHT};

int style_scale(uint32_t off, double f)
{
    for (uint32_t at : style_lengths) {
        double v;
        ent_get(&v, off + ENT_HDR + at, 8);
        v *= f;
        if (!ent_value_ok(v))
            return -1;
        ent_put(off + ENT_HDR + at, &v, 8);
    }
    return 0;
}

}  // namespace

int dsn_units_convert(double f)
{
    uint32_t end = db_end();
    if (end <= DSN_HEADER_SIZE)
        return 0;
    std::vector<uint8_t> before(end - DSN_HEADER_SIZE);
    ent_get(before.data(), DSN_HEADER_SIZE, (uint32_t)before.size());
    xform_mat x;
    xmat_scale(&x, f);
    int ok = 1;
    for (uint32_t off = DSN_HEADER_SIZE; ok && off < end;) {
        uint32_t size = ent_size_at(off, end);
        if (size == 0)
            break;
        uint8_t type = ent_type_at(off);
        if (type == ENT_DIM_STYLE) {
            ok = style_scale(off, f) == 0;
        } else if (type != ENT_VIEW) {
            uint32_t at = off;
            ok = xform_entity(&at, &x) == 0 && at == off;
        }
        off += size;
    }
    if (ok && db_end() == end)
        return 0;
    db_reset_end(end);
    ent_put(DSN_HEADER_SIZE, before.data(), (uint32_t)before.size());
    return -1;
}

void dsn_units_rebuild()
{
    /* as the Transform menu's move rebuilds: once per entity, whose heads
    ** (a surface's marker and iso-lines) are contiguous */
    uint32_t n = dl_count(), last = 0;
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if (!r || r->type == DL_FREED || r->type == DL_CONT || r->type == DL_TRACE || !(r->flags & DL_HEAD))
            continue;
        uint32_t off = r->off;
        if (off == last || off < DSN_HEADER_SIZE || off >= db_end())
            continue;
        last = off;
        dl_build(off, DL_ONE | DL_AT, i);
    }
}
