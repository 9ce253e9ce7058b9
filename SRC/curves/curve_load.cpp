/*
** curve_load.cpp -- filling a closed curve object: from a stored entity,
** from a display handle or from data in memory.
*/
#include <cstring>

#include "curves/curve.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"

// Fills a curve_obj from one of three sources. curve_load_by_index turns a display handle into a
// store offset and passes it to curve_load_at, which reads the record body behind the entity
// header. curve_init_from_data reads the caller's packed bytes instead. Both fillers reset the
// shared fields through curve_clear_fields before copying what the kind needs.
int curve_type_ok(uint32_t kind)
{
    switch (kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST:
    case CURVE_ARC:
    case CURVE_SPLINE:
    case CURVE_NURBS_REC:
    case CURVE_MEM_NURBS:
    case CURVE_PIECEWISE: return 1;
    default: return 0;
    }
}

uint32_t curve_pick_mask() { return 0x118c; }

// Pointers are overwritten, not freed, so the object must own no tables, spans or cache when it
// gets here.
static void curve_clear_fields(curve_obj *obj, uint32_t kind)
{
    obj->kind = kind;
    obj->flags = 0;
    obj->off_d = 0.0;
    obj->smp_params = nullptr;
    obj->smp_pts = nullptr;
    obj->smp_table = nullptr;
    obj->spos = nullptr;
    obj->spans = nullptr;
    obj->cache = nullptr;
    obj->ext = nullptr;
}

static void curve_nurbs_hdr_read(curve_nurbs_hdr *h, const uint8_t *body)
{
    std::memcpy(h->raw, body, sizeof h->raw);
    uint16_t k, n;
    std::memcpy(&k, body, 2);
    std::memcpy(&n, body + 2, 2);
    h->order = k;
    h->count = n;
    std::memcpy(&h->t0, body + 4, 8);
    std::memcpy(&h->t1, body + 12, 8);
    std::memcpy(&h->flags, body + NCURVE_FLAGS, 2);
}

int curve_load_at(curve_obj *obj, uint32_t offset)
{
    if (offset < DSN_HEADER_SIZE || offset + ENT_HDR > db_end())
        return -1;
    ent_header h;
    ent_header_get(&h, offset);
    // curve_type_ok also passes kinds that the switch below cannot read from a record, hence the
    // second test.
    if (!curve_type_ok(h.type) || h.type > CURVE_NURBS_REC)
        return -1;
    curve_clear_fields(obj, h.type);
    obj->entity = offset;
    const uint8_t *d = db_base() + offset + ENT_HDR;
    switch (h.type) {
    case CURVE_LINE:
        std::memcpy(&obj->p1, d, 24);
        std::memcpy(&obj->p2, d + 24, 24);
        // A line's parameter is its arc length: from (0,0,0) to (3,4,0) the range is 0 to 5.
        obj->length = v3_dist(&obj->p1, &obj->p2);
        obj->t0 = 0.0;
        obj->t1 = obj->length;
        break;
    case CURVE_POINT_LIST: {
        uint16_t n;
        std::memcpy(&n, d, 2);
        obj->npts = n;
        double total = 0.0;
        // The points start 2 bytes in, after the count. Legs of 2 and 3 give a range of 0 to 5;
        // with n of 0 or 1 the loop is skipped and the range is empty.
        for (uint32_t i = 1; i < n; i++) {
            vec3 a, b;
            std::memcpy(&a, d + 2 + 24 * (i - 1), 24);
            std::memcpy(&b, d + 2 + 24 * i, 24);
            total += v3_dist(&a, &b);
        }
        obj->length = total;
        obj->t0 = 0.0;
        obj->t1 = total;
        break;
    }
    case CURVE_ARC:
        std::memcpy(&obj->arc, d, sizeof obj->arc);
        obj->t0 = 0.0;
        obj->t1 = obj->arc.sweep;
        break;
    case CURVE_SPLINE:
        // Only the header's bytes are copied next, so the rest of spl must be zeroed first.
        std::memset(&obj->spl, 0, sizeof obj->spl);
        std::memcpy(&obj->spl, d, SPL_HEADER_SIZE);
        // The nodes are reached by store offset, so a stored in-memory flag or pointer must not
        // survive the copy.
        obj->spl.flags &= (uint16_t)~SPL_IN_MEMORY;
        obj->spl.mem = nullptr;
        obj->spl.node = offset + sizeof(ent_spline_rec);
        break;
    case CURVE_NURBS_REC: curve_nurbs_hdr_read(&obj->nrec, d); break;
    default: return -1;
    }
    return 0;
}

int curve_load_by_index(curve_obj *obj, int32_t handle)
{
    if (handle < 0 || (uint32_t)handle >= dl_count())
        return -1;
    const disp_rec *r = dl_rec((uint32_t)handle);
    // Below 128, off is the index of another display record, not a store offset; one such step is
    // followed.
    if (r->flags < 128) {
        r = dl_rec(r->off);
        if (!r)
            return -1;
    }
    if (!curve_type_ok(r->type))
        return -1;
    return curve_load_at(obj, r->off);
}

int curve_init_from_data(curve_obj *obj, uint32_t kind, const void *data)
{
    const uint8_t *d = (const uint8_t *)data;
    curve_obj *inner = nullptr;
    switch (kind) {
    case CURVE_LINE:
    case CURVE_POINT_LIST:
    case CURVE_ARC:
    case CURVE_SPLINE:
    case CURVE_NURBS_REC:
    case CURVE_MEM_NURBS: break;
    // Read before the object is cleared, so the pointer survives even if data lies inside obj.
    case CURVE_PIECEWISE: std::memcpy(&inner, d, sizeof inner); break;
    default: return -1;
    }
    curve_clear_fields(obj, kind);
    obj->entity = 0;
    switch (kind) {
    case CURVE_LINE:
        std::memcpy(&obj->p1, d, 24);
        std::memcpy(&obj->p2, d + 24, 24);
        // Length and range are taken as given, not measured again, so a range shorter than the
        // line is kept.
        std::memcpy(&obj->length, d + 48, 8);
        std::memcpy(&obj->t0, d + 56, 8);
        std::memcpy(&obj->t1, d + 64, 8);
        break;
    case CURVE_POINT_LIST:
        std::memcpy(&obj->npts, d, 4);
        std::memcpy(&obj->length, d + 4, 8);
        std::memcpy(&obj->t0, d + 12, 8);
        std::memcpy(&obj->t1, d + 20, 8);
        break;
    case CURVE_ARC:
        std::memcpy(&obj->arc, d, sizeof obj->arc);
        std::memcpy(&obj->t0, d + sizeof(arc_rec), 8);
        std::memcpy(&obj->t1, d + sizeof(arc_rec) + 8, 8);
        break;
    // Flags and mem pointer are kept here, unlike in curve_load_at, so the caller's in-memory
    // nodes stay in use.
    case CURVE_SPLINE: std::memcpy(&obj->spl, d, sizeof obj->spl); break;
    case CURVE_NURBS_REC: curve_nurbs_hdr_read(&obj->nrec, d); break;
    case CURVE_MEM_NURBS: std::memcpy(&obj->mem, d, sizeof obj->mem); break;
    case CURVE_PIECEWISE:
        // Only the pointer is kept, so the inner curve must outlive this object.
        obj->inner = inner;
        obj->entity = inner ? inner->entity : 0;
        obj->pieces = nullptr;
        obj->npieces = 0;
        break;
    }
    return 0;
}
