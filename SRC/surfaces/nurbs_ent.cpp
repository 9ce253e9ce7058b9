/*
** nurbs_ent.cpp -- writers and readers of stored NURBS curves, NURBS
** surfaces and Hermite splines.
**
** Invariants:
**  1. A writer checks everything before it appends: counts that fit their
**     u16 fields and a store that can commit the whole record. Only then is
**     the header appended, the data written and the end moved, so a refused
**     record leaves the store, its end and its record count as they were.
**  2. No stored record claims a trailer: the writers write none, so the
**     trailer bit of an attribute block is not passed on.
**  3. A stored spline header never holds an address: flags 0, node word 0.
**  4. New records of the indexed types are registered in the record-offset
**     index at once, displayed or not, so that their keys keep ascending.
*/
#include "surfaces/nurbs_ent.h"

#include <cstring>

#include "curves/nurbs_rec.h"
#include "curves/spl.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/draw.h"
#include "display/view.h"
#include "framework/bset.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "surfaces/surf_disp.h"

/* ---- writing ---- */

/* The committed bytes of a record of size bytes at the store end, or null
** (message shown) when a count does not fit or the store cannot take it. */
static uint8_t *nurbs_ent_reserve(uint64_t size, uint64_t largest_count)
{
    if (largest_count > 0xFFFF) {
        msg_error(0, 1113, (unsigned)largest_count);
        return nullptr;
    }
    uint32_t off = db_end();
    uint8_t *p = nullptr;
    if (off + size <= db_capacity())
        p = db_bytes_rw(off, (uint32_t)size);
    else
        parr_last_error = PARR_ERR_PAGE_INDEX;
    if (!p)
        msg_error_text(0, "%s", parr_error_text());
    return p;
}

static uint32_t nurbs_ent_new(uint8_t type, const ent_header *attr)
{
    if (!attr)
        return ent_new_cur(type);
    return ent_new(type, attr->colour, attr->level, (uint8_t)(attr->flags & ~ENT_HAS_LINK),
                   attr->link);
}

static inline void nurbs_ent_u16(uint8_t *p, uint32_t v)
{
    uint16_t x = (uint16_t)v;
    std::memcpy(p, &x, 2);
}

static inline void nurbs_ent_u32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
static inline void nurbs_ent_f64(uint8_t *p, double v) { std::memcpy(p, &v, 8); }

/* Handles of a new record: with display its records built and, with draw,
** the entity drawn. */
static void nurbs_ent_show(uint32_t off, int display, int draw, uint32_t *out_entity,
                           int32_t *out_handle)
{
    ent_index_add(off, ent_type_at(off), ENT_INDEX_MARKED, -1, 1);
    int32_t h = -1;
    if (display) {
        h = dl_build(off, DL_ONE, 0);
        /* a record that got no display records (n below the order, a
        ** hidden level) has no handle and nothing to draw */
        const disp_rec *r = h >= 0 ? dl_rec((uint32_t)h) : nullptr;
        if (!r || !(r->flags & DL_HEAD) || r->off != off)
            h = -1;
        if (h >= 0 && draw)
            draw_entity(h);
    }
    if (out_entity)
        *out_entity = off;
    if (out_handle)
        *out_handle = h;
}

static int nurbs_curve_store_body(const nurbs_curve *c, const ent_header *attr, int display,
                                  uint32_t *out_entity, int32_t *out_handle)
{
    uint64_t k = c->order, n = c->n;
    uint64_t size = ENT_HDR + NREC_CURVE_HDR + 8 * (k + 5 * n);
    uint8_t *dst = nurbs_ent_reserve(size, k > n ? k : n);
    if (!dst)
        return -1;
    uint32_t off = nurbs_ent_new(ENT_NURBS_CURVE, attr);
    uint8_t *r = dst + ENT_HDR;
    nurbs_ent_u16(r, c->order);
    nurbs_ent_u16(r + 2, c->n);
    nurbs_ent_f64(r + 4, c->t0);
    nurbs_ent_f64(r + 12, c->t1);
    nurbs_ent_u16(r + 20, c->flags);
    for (int i = 0; i < 3; i++)
        nurbs_ent_u16(r + 22 + 2 * i, c->attr_w[i]);
    nurbs_ent_u32(r + 28, c->attr_d[0]);
    nurbs_ent_u32(r + 32, c->attr_d[1]);
    uint8_t *w = r + NREC_CURVE_HDR;
    if (k + n)
        std::memcpy(w, c->knots, 8 * (k + n));
    w += 8 * (k + n);
    for (uint64_t i = 0; i < n; i++)
        std::memcpy(w + 24 * i, &c->cps[i], 24);
    w += 24 * n;
    for (uint64_t i = 0; i < n; i++)
        nurbs_ent_f64(w + 8 * i, c->cps[i].w);
    if (db_set_end(off + (uint32_t)size) != 0)
        return -1;
    nurbs_ent_show(off, display, 1, out_entity, out_handle);
    return 0;
}

int nurbs_curve_store(const nurbs_curve *curve, int display, uint32_t *out_entity,
                      int32_t *out_handle)
{
    return nurbs_curve_store_body(curve, nullptr, display, out_entity, out_handle);
}

int nurbs_curve_store_attr(const nurbs_curve *curve, const ent_header *attr, int display,
                           uint32_t *out_entity, int32_t *out_handle)
{
    return nurbs_curve_store_body(curve, attr, display, out_entity, out_handle);
}

/* The surface body for both net orders; vrows: the net is v fastest and the
** line counts come from the global settings. */
static int nurbs_surf_store_body(const nurbs_surf *s, const ent_header *attr, int display,
                                 uint32_t *out_entity, int32_t *out_handle, int vrows)
{
    uint64_t ku = s->order_u, kv = s->order_v, nu = s->n_u, nv = s->n_v;
    uint64_t largest = ku;
    for (uint64_t x : {kv, nu, nv})
        largest = x > largest ? x : largest;
    uint64_t size = ENT_HDR + NREC_SURF_HDR + 8 * (ku + nu + kv + nv + 4 * nu * nv);
    uint8_t *dst = nurbs_ent_reserve(size, largest);
    if (!dst)
        return -1;
    uint32_t off = nurbs_ent_new(ENT_NURBS_SURF, attr);
    uint32_t u_lines = vrows ? (uint32_t)surf_disp_lines_u() : s->u_lines;
    uint32_t v_lines = vrows ? (uint32_t)surf_disp_lines_v() : s->v_lines;
    uint16_t flags = s->flags;
    if ((int32_t)u_lines < 2)
        flags |= NURBS_U_SPAN_LINES;
    if ((int32_t)v_lines < 2)
        flags |= NURBS_V_SPAN_LINES;
    uint8_t *r = dst + ENT_HDR;
    std::memset(r, 0, NREC_SURF_HDR);
    nurbs_ent_u16(r, s->order_u);
    nurbs_ent_u16(r + 2, s->order_v);
    nurbs_ent_u16(r + 4, s->n_u);
    nurbs_ent_u16(r + 6, s->n_v);
    nurbs_ent_f64(r + 8, s->u_range[0]);
    nurbs_ent_f64(r + 16, s->u_range[1]);
    nurbs_ent_f64(r + 24, s->v_range[0]);
    nurbs_ent_f64(r + 32, s->v_range[1]);
    nurbs_ent_u16(r + 40, flags);
    nurbs_ent_u16(r + 46, s->attr_w[2]);
    nurbs_ent_u16(r + 48, u_lines);
    nurbs_ent_u16(r + 50, v_lines);
    uint8_t *w = r + NREC_SURF_HDR;
    std::memcpy(w, s->knots_u, 8 * (ku + nu));
    w += 8 * (ku + nu);
    std::memcpy(w, s->knots_v, 8 * (kv + nv));
    w += 8 * (kv + nv);
    uint8_t *wts = w + 24 * nu * nv;
    for (uint64_t j = 0; j < nv; j++)
        for (uint64_t i = 0; i < nu; i++) {
            const nurbs_cp &P = s->net[vrows ? i * nv + j : j * nu + i];
            uint64_t e = j * nu + i;
            std::memcpy(w + 24 * e, &P, 24);
            nurbs_ent_f64(wts + 8 * e, P.w);
        }
    if (db_set_end(off + (uint32_t)size) != 0)
        return -1;
    if (!vrows) {
        nurbs_ent_show(off, display, 1, out_entity, out_handle);
        return 0;
    }
    bset_clear(&sel_set);
    nurbs_ent_show(off, display, 0, out_entity, out_handle);
    dl_traverse(view_current(), 2 /* the selection set */, 0, draw_vector_cb);
    return 0;
}

int nurbs_surf_store(const nurbs_surf *surf, int display, uint32_t *out_entity,
                     int32_t *out_handle)
{
    return nurbs_surf_store_body(surf, nullptr, display, out_entity, out_handle, 0);
}

int nurbs_surf_store_attr(const nurbs_surf *surf, const ent_header *attr, int display,
                          uint32_t *out_entity, int32_t *out_handle)
{
    return nurbs_surf_store_body(surf, attr, display, out_entity, out_handle, 0);
}

int nurbs_surf_store_vrows(const nurbs_surf *surf, int display, uint32_t *out_entity,
                           int32_t *out_handle)
{
    return nurbs_surf_store_body(surf, nullptr, display, out_entity, out_handle, 1);
}

int spl_store_attr(const spl_header *header, const spl_node_rec *nodes, const ent_header *attr,
                   int display, uint32_t *out_entity, int32_t *out_handle)
{
    uint64_t n = header->n;
    uint64_t size = ENT_HDR + SPL_HEADER_SIZE + SPL_NODE_SIZE * n;
    uint8_t *dst = nurbs_ent_reserve(size, n);
    if (!dst)
        return -1;
    /* a spline entity carries no flags of its own */
    uint32_t off = attr ? ent_new(ENT_SPLINE, attr->colour, attr->level, 0, attr->link)
                        : ent_new_cur(ENT_SPLINE);
    spl_header h;
    std::memcpy(&h, header, SPL_HEADER_SIZE);
    h.flags = 0;
    h.node = 0;
    std::memcpy(dst + ENT_HDR, &h, SPL_HEADER_SIZE);
    if (n)
        std::memcpy(dst + ENT_HDR + SPL_HEADER_SIZE, nodes, SPL_NODE_SIZE * n);
    if (db_set_end(off + (uint32_t)size) != 0)
        return -1;
    if (!display) {
        ent_index_add(off, ENT_SPLINE, ENT_INDEX_MARKED, -1, 1);
        if (out_entity)
            *out_entity = off;
        if (out_handle)
            *out_handle = (int32_t)off;
        return 0;
    }
    msg_prompt(0);
    bset_clear(&sel_set);
    nurbs_ent_show(off, 1, 0, out_entity, out_handle);
    dl_traverse(view_current(), 2 /* the selection set */, 0, draw_vector_cb);
    return 0;
}

int spl_store(const spl_header *header, const spl_node_rec *nodes, int display,
              uint32_t *out_entity, int32_t *out_handle)
{
    return spl_store_attr(header, nodes, nullptr, display, out_entity, out_handle);
}

const ent_header *ent_header_ptr(int32_t handle)
{
    uint32_t off = ent_offset(handle, 0, nullptr);
    return off ? (const ent_header *)(db_base() + off) : nullptr;
}

/* ---- reading ---- */

static inline uint16_t nurbs_ent_get16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

static inline uint32_t nurbs_ent_get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

static inline double nurbs_ent_get64(const uint8_t *p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

/* The record data of a whole, valid record of the type, or null. */
static const uint8_t *nurbs_ent_record(uint32_t entity, uint8_t type)
{
    if (ent_type_checked(entity) != type || ent_size_at(entity, db_end()) == 0)
        return nullptr;
    return db_base() + entity + ENT_HDR;
}

int nurbs_curve_from_rec(uint32_t entity, nurbs_curve *curve)
{
    const uint8_t *r = nurbs_ent_record(entity, ENT_NURBS_CURVE);
    if (!r)
        return -1;
    uint32_t k = nurbs_ent_get16(r), n = nurbs_ent_get16(r + 2);
    nurbs_curve_init(curve);
    if (nurbs_curve_alloc_chk(curve, n, k))
        return -1;
    curve->order = k;
    curve->n = n;
    curve->t0 = nurbs_ent_get64(r + 4);
    curve->t1 = nurbs_ent_get64(r + 12);
    curve->flags = nurbs_ent_get16(r + 20);
    curve->attr_w[2] = nurbs_ent_get16(r + 26);
    curve->attr_d[0] = nurbs_ent_get32(r + 28);
    curve->attr_d[1] = nurbs_ent_get32(r + 32);
    const uint8_t *w = r + NREC_CURVE_HDR;
    std::memcpy(curve->knots, w, 8 * (size_t)(k + n));
    w += 8 * (size_t)(k + n);
    const uint8_t *wts = w + 24 * (size_t)n;
    for (uint32_t i = 0; i < n; i++) {
        std::memcpy(&curve->cps[i], w + 24 * (size_t)i, 24);
        curve->cps[i].w = nurbs_ent_get64(wts + 8 * (size_t)i);
    }
    return 0;
}

int nurbs_surf_from_rec(uint32_t entity, nurbs_surf *s)
{
    const uint8_t *r = nurbs_ent_record(entity, ENT_NURBS_SURF);
    if (!r)
        return -1;
    uint32_t ku = nurbs_ent_get16(r), kv = nurbs_ent_get16(r + 2);
    uint32_t nu = nurbs_ent_get16(r + 4), nv = nurbs_ent_get16(r + 6);
    nurbs_surf_init(s);
    if (!nurbs_surf_alloc(s, nu, nv, ku, kv) || !s->knots_u || !s->knots_v) {
        nurbs_surf_free(s);
        return -1;
    }
    s->order_u = ku;
    s->order_v = kv;
    s->n_u = nu;
    s->n_v = nv;
    for (int i = 0; i < 2; i++) {
        s->u_range[i] = nurbs_ent_get64(r + 8 + 8 * i);
        s->v_range[i] = nurbs_ent_get64(r + 24 + 8 * i);
    }
    s->flags = nurbs_ent_get16(r + 40);
    s->attr_w[0] = nurbs_ent_get16(r + 42);
    s->attr_w[1] = nurbs_ent_get16(r + 44);
    s->attr_w[2] = nurbs_ent_get16(r + 46);
    s->u_lines = nurbs_ent_get16(r + 48);
    s->v_lines = nurbs_ent_get16(r + 50);
    s->attr_d[0] = nurbs_ent_get32(r + 52);
    s->attr_d[1] = nurbs_ent_get32(r + 56);
    const uint8_t *w = r + NREC_SURF_HDR;
    std::memcpy(s->knots_u, w, 8 * (size_t)(ku + nu));
    w += 8 * (size_t)(ku + nu);
    std::memcpy(s->knots_v, w, 8 * (size_t)(kv + nv));
    w += 8 * (size_t)(kv + nv);
    size_t m = (size_t)nu * nv;
    const uint8_t *wts = w + 24 * m;
    for (size_t i = 0; i < m; i++) {
        std::memcpy(&s->net[i], w + 24 * i, 24);
        s->net[i].w = nurbs_ent_get64(wts + 8 * i);
    }
    return 0;
}

const void *nurbs_rec_ctrl_point(uint32_t entity, uint32_t i, uint8_t type)
{
    const uint8_t *r = db_base() + entity + ENT_HDR;
    if (type == ENT_NURBS_CURVE)
        return r + NREC_CURVE_HDR +
               8 * ((size_t)nurbs_ent_get16(r) + nurbs_ent_get16(r + 2) + 3 * (size_t)i);
    if (type == ENT_NURBS_SURF) {
        size_t sum = (size_t)nurbs_ent_get16(r) + nurbs_ent_get16(r + 2) + nurbs_ent_get16(r + 4) +
                     nurbs_ent_get16(r + 6);
        return r + NREC_SURF_HDR + 8 * (sum + 3 * (size_t)i);
    }
    return nullptr;
}
