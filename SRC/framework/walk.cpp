/*
** walk.cpp -- walks over separate record stores.
**
** Invariants:
** 1. During dsn_walk_records the design's descriptors are the caller's and
**    the arrays under them the caller's, so every builder reads and writes
**    the given stores; the design's display count, end and arrays are put
**    back on every way out, also when a builder leaves for the main menu.
** 2. A walk ends with message 192 at a record without a builder and at a
**    builder whose next offset does not advance or passes the store's
**    size: the store's records never lead the walk backwards or outside.
** 3. tool_dsp_walk reads a record's data (the record after it) only when
**    it lies below the count; otherwise it refuses with message 134.
*/
#include "framework/walk.h"

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "display/surf_wire.h"
#include "display/view.h"
#include "framework/lvl_filter.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/rstore.h"

namespace {

/* The design's state while the walk has the given stores in its place. */
struct walk_scope {
    rstore  *ents, *disp;
    rstore   ents_own, disp_own;       /* the caller's descriptors as given */
    parr    *ents_arr, *disp_arr;
    uint32_t dl_saved, end_saved;
    int     *result;

    static rstore *walk_disp;          /* the caller's display store, for its hooks */

    static int walk_set_count(uint32_t, uint32_t n)
    {
        dl_set_count(n);
        return walk_disp->on_set_count ? walk_disp->on_set_count(walk_disp->user, n) : 0;
    }
    static uint32_t walk_count(uint32_t) { return dl_count(); }

    walk_scope(rstore *e, rstore *d, int *res)
        : ents(e), disp(d), ents_own(*e), disp_own(*d), ents_arr(e->arr), disp_arr(d->arr), result(res)
    {
        db_stores_free();
        ent_index_suspend();
        level_filter_off();
        dl_saved = dl_count();
        end_saved = db_end();
        uint32_t n = rstore_count(d);
        db_stores_swap(ents_arr, disp_arr);
        walk_disp = &disp_own;
        rstore *de = db_store_rs(), *dd = dl_store_rs();
        *de = *e;
        de->arr = db_store();
        *dd = *d;
        dd->arr = dl_store();
        dd->on_set_count = walk_set_count;
        dd->on_count = walk_count;
        dd->on_notify = nullptr;
        dl_set_count(n);
        uint32_t size = rstore_size(e);
        db_reset_end(size < DSN_HEADER_SIZE ? DSN_HEADER_SIZE : size);
    }

    ~walk_scope()
    {
        /* the walk's descriptors, with the caller's own hooks and arrays */
        *ents = *db_store_rs();
        ents->arr = ents_arr;
        ents->on_size = ents_own.on_size;
        ents->on_resize = ents_own.on_resize;
        *disp = *dl_store_rs();
        disp->arr = disp_arr;
        disp->on_set_count = disp_own.on_set_count;
        disp->on_count = disp_own.on_count;
        disp->on_notify = disp_own.on_notify;
        db_stores_swap(ents_arr, disp_arr);
        dl_set_count(dl_saved);
        db_reset_end(end_saved);
        level_filter_on();
        ent_index_resume();
        *result = db_stores_init();
    }
};

rstore *walk_scope::walk_disp;

}  // namespace

int dsn_walk_records(rstore *ents, rstore *disp)
{
    uint32_t size = rstore_size(ents);
    int r = -1;
    {
        walk_scope scope(ents, disp, &r);
        uint32_t off = DSN_HEADER_SIZE;
        while (off < size) {
            if (size - off < sizeof(ent_header)) {
                msg_error(0, 192);
                break;
            }
            ent_header h;
            ent_header_get(&h, off);
            int draw = !(h.flags & ENT_DELETED);
            uint32_t first = rstore_count(dl_store_rs()), next;
            switch (h.type) {
            case ENT_POINT: next = dl_build_point(off, draw, first); break;
            case ENT_LINE: next = dl_build_line(off, draw, first); break;
            case ENT_POINT_LIST: next = dl_build_plist(off, draw, first); break;
            case ENT_POINT_GRID: next = dl_build_pgrid(off, draw, first); break;
            case ENT_ARC: next = dl_build_arc(off, draw, first); break;
            case ENT_SPLINE: next = dl_build_spline(off, draw, first); break;
            case ENT_BLOB: next = dl_build_blob(off, draw, first); break;
            case ENT_GRID_SURF:
            case ENT_NURBS_SURF: next = dl_build_surface(off, 0, first); break;
            case ENT_NURBS_CURVE: next = dl_build_nurbs(off, 0, first); break;
            case ENT_LEVEL_NAME: next = lvl_name_rec_load(off, 0); break;
            case ENT_VIEW: next = view_rec_load(off, 0); break;
            case ENT_DIM_STYLE: next = dim_style_rec_load(off, 0); break;
            case ENT_GROUP: next = dl_build_group(off, 0, first); break;
            default: next = 0; break;
            }
            if (next <= off || next > size) {
                msg_error(0, 192);
                break;
            }
            off = next;
        }
    }
    return r;
}

const tool_dsp_ops tool_dsp_draw = {
    draw_rec_point, draw_rec_line, draw_rec_segment, draw_rec_arc,
    draw_rec_curve, draw_rec_gsurf, draw_rec_nsurf,
};

void tool_dsp_walk(rstore *store, view_rec *view, draw_cb cb) { tool_dsp_walk_ops(store, view, cb, &tool_dsp_draw); }

void tool_dsp_walk_ops(rstore *store, view_rec *view, draw_cb cb, const tool_dsp_ops *ops)
{
    rstore_rewind(store);
    uint32_t count = rstore_count(store);
    if (count == 0)
        return;
    draw_reset_pen();
    for (uint32_t i = (uint32_t)rstore_pos(store); i < count; i++) {
        disp_rec *r = (disp_rec *)rstore_get(store, i);
        if (!r)
            return;
        uint8_t t = r->type, f = r->flags;
        draw_seg seg = {};
        seg.index = i;
        seg.record = r;
        /* what needs the record after it, and whether it is skipped */
        bool needs = false, skip = false;
        switch (t) {
        case 0: case 32: skip = true; break;
        case 1: case 2: break;
        case 3: case 4: case 10: case 7: needs = true; break;
        case 5: case 13:
            if (dl_surf_marker(r)) { skip = f & 32; needs = !skip; break; }
            [[fallthrough]];
        case 12:
            skip = !(f & 32) && (f & 64);
            needs = !skip;
            break;
        case 8: skip = f & 64; needs = !skip; break;
        default: msg_error(1, 134); return;
        }
        if (skip)
            continue;
        if (needs && i + 1 >= count) {
            msg_error(1, 134);
            return;
        }
        disp_rec *data = needs ? (disp_rec *)rstore_get(store, i + 1) : nullptr;
        switch (t) {
        case 1: ops->point(view, r, i, cb); break;
        case 2: ops->line(view, r, i, cb); break;
        case 3: case 4: case 10:
            if (f & 4)
                ops->arc(view, r, data, i, cb);
            else
                ops->segment(0, view, r, data, i, cb);
            break;
        case 7: ops->arc(view, r, data, i, cb); break;
        case 8: ops->curve(view, r, data, &seg, cb); break;
        default:
            if (dl_surf_marker(r))
                (t == 5 ? ops->gsurf : ops->nsurf)(view, r, data, &seg, cb);
            else if (f & 32)
                ops->segment(0, view, r, data, i, cb);
            else
                ops->curve(view, r, data, &seg, cb);
            break;
        }
    }
}
