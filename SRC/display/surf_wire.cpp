/*
** surf_wire.cpp -- display records of grid and NURBS surfaces: the marker
** pair (point, normal and sweep direction at the start corner of the trimmed
** surface), the control net on request, and two families of iso-lines that
** stop where the trimming region does. Everything is evaluated here once;
** redraws only draw the stored records.
*/
#include "display/surf_wire.h"

#include <cmath>
#include <cstring>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "kernel/region.h"
#include "surfaces/surf.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

constexpr uint32_t WIRE_OPT = DL_NODRAW | 64;

static void put_f3(float out[3], const vec3 &v)
{
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}

/* The marker pair at index and index + 1. */
static void surf_marker_write(surf_obj *s, const ent_header *h, uint32_t entity, uint32_t index)
{
    uint32_t w = 0;
    surf_flags(s, &w);
    vec2 uv{0, 0};
    bnd_start_corner(s, w, &uv);
    vec3 p{0, 0, 0}, n{0, 0, 0}, d{0, 0, 0};
    surf_eval(s, SURF_Q_POINT, &uv, &p);
    if (surf_eval(s, SURF_Q_NORMAL, &uv, &n) != 0)
        n = vec3{0, 0, 0};
    int along_u = (w & 2) != 0;
    if (surf_unit_tangent(s, along_u ? SURF_Q_DU : SURF_Q_DV, &uv, &d) != 0)
        d = vec3{0, 0, 0};
    if ((along_u && (w & 4)) || (!along_u && (w & 8)))
        d = vec3{-d.x, -d.y, -d.z};
    disp_rec *head = dl_rec_put(index);
    if (!head)
        return;
    std::memset(head, 0, sizeof *head);
    head->type = h->type;
    head->flags = (w & 16) ? 160 : 128;
    head->level = h->level;
    head->colour = h->colour;
    head->off = entity;
    put_f3(head->a, p);
    put_f3(head->b, n);
    disp_rec *second = dl_rec_put(index + 1);
    if (!second)
        return;
    std::memset(second, 0, sizeof *second);
    second->type = DL_CONT;
    second->level = h->level;
    second->colour = h->colour;
    second->off = index;
    put_f3(second->a, d);
}

static void net_point(vec3 *p, uint32_t at)
{
    double xyz[3];
    ent_get(xyz, at, sizeof xyz);
    *p = vec3{xyz[0], xyz[1], xyz[2]};
}

/* The control net of a stored surface: rows, then columns. */
static void surf_net_emit(uint32_t entity)
{
    uint8_t type = ent_type_checked(entity);
    uint32_t a, b, stride_a, stride_b, base;
    if (type == ENT_GRID_SURF) {
        grid_hdr g;
        if (!grid_surf_header(&g, entity))
            return;
        a = g.rows;
        b = g.cols;
        base = g.node_offset;
        stride_a = b * (uint32_t)sizeof(grid_node);
        stride_b = sizeof(grid_node);
    } else {
        ent_nsurf_rec r;
        ent_get(&r, entity, sizeof r);
        a = r.nv;
        b = r.nu;
        base = entity + sizeof(ent_nsurf_rec) + 8 * ((uint32_t)r.ku + r.kv + r.nu + r.nv);
        stride_a = 24 * b;
        stride_b = 24;
    }
    for (int pass = 0; pass < 2; pass++) {
        uint32_t outer = pass ? b : a, inner = pass ? a : b;
        for (uint32_t i = 0; i < outer; i++) {
            for (uint32_t j = 0; j < inner; j++) {
                vec3 p;
                net_point(&p, base + (pass ? i * stride_b + j * stride_a : i * stride_a + j * stride_b));
                dl_add_point(&p, WIRE_OPT);
            }
            dl_flush_vertex();
        }
    }
}

/* The control net of an in-memory surface, in the stored order: rows of
** constant v, then columns. */
static void surf_net_emit_mem(const nurbs_surf *m)
{
    auto point = [m](uint32_t i, uint32_t j) {
        const nurbs_cp &c = m->net[(size_t)j * m->n_u + i];
        double w = (m->state & 1) && c.w != 0 ? c.w : 1;
        return vec3{c.x / w, c.y / w, c.z / w};
    };
    for (uint32_t j = 0; j < m->n_v; j++) {
        for (uint32_t i = 0; i < m->n_u; i++) {
            vec3 p = point(i, j);
            dl_add_point(&p, WIRE_OPT);
        }
        dl_flush_vertex();
    }
    for (uint32_t i = 0; i < m->n_u; i++) {
        for (uint32_t j = 0; j < m->n_v; j++) {
            vec3 p = point(i, j);
            dl_add_point(&p, WIRE_OPT);
        }
        dl_flush_vertex();
    }
}

/* One stretch of an iso-line, span by span with k samples inside each span
** (none where the line is straight). */
static void iso_stretch(surf_obj *s, int dir, double fixed, double t0, double t1, uint32_t k)
{
    int vary = dir == 1 ? 1 : 2;
    uint32_t spans = 0;
    surf_span_count(s, 0, vary, &spans);
    /* a curved line of few spans still gets 16 pieces over its whole range */
    if (k > 0 && spans > 0 && k * spans < 16)
        k = (16 + spans - 1) / spans;
    double lo = t0 < t1 ? t0 : t1, hi = t0 < t1 ? t1 : t0;
    auto emit = [&](double t) {
        vec2 uv = dir == 1 ? vec2{t, fixed} : vec2{fixed, t};
        vec3 p;
        if (surf_eval(s, SURF_Q_POINT, &uv, &p) == 0)
            dl_add_point(&p, WIRE_OPT);
    };
    double prev = lo;
    emit(lo);
    for (uint32_t i = 0; i <= spans; i++) {
        double t = hi;
        if (i < spans && (surf_span_param(s, i, 0, vary, &t) != 0 || t <= prev || t >= hi))
            continue;
        for (uint32_t j = 1; j <= k; j++)
            emit(prev + (t - prev) * j / (k + 1));
        emit(t);
        prev = t;
        if (t >= hi)
            break;
    }
    dl_flush_vertex();
}

/* The trimming region seen in units of its domain, its origin at the low
** corner, so that the scan's fixed pairing tolerance holds for parameter
** ranges of any size. */
static double wr_org[2], wr_size = 1;

static int wr_point(vec2 *out, void *src, int32_t k)
{
    vec2 p;
    if (region_src_get_pt(&p, src, k) != 0)
        return -1;
    *out = vec2{(p.x - wr_org[0]) / wr_size, (p.y - wr_org[1]) / wr_size};
    return 0;
}

static int wr_scaled(int rc, double out[4])
{
    if (out[0] <= out[2])   /* an empty box stays empty */
        for (int i = 0; i < 4; i++)
            out[i] = (out[i] - wr_org[i & 1]) / wr_size;
    return rc;
}
static int wr_box(void *src, double out[4]) { return wr_scaled(region_src_box(src, out), out); }
static int wr_loop_box(void *src, double out[4]) { return wr_scaled(region_src_loop_box(src, out), out); }

static void wire_src_install(const region *rg)
{
    wr_org[0] = rg->box[0];
    wr_org[1] = rg->box[1];
    double e = std::fmax(rg->box[2] - rg->box[0], rg->box[3] - rg->box[1]);
    wr_size = e > 0 && std::isfinite(e) ? e : 1;
    poly_set_source(region_src_select, region_src_pt_count, wr_point, region_src_sense, region_src_flip,
                    region_src_loop_count, wr_box, wr_loop_box);
}

/* The fixed parameters of one family: span boundaries, or n evenly with
** one line at mid-range for a count of 1. */
static void iso_family(surf_obj *s, region *rg, int dir, int at_spans, uint32_t n, const double range[4],
                       uint32_t k)
{
    int fixed_dir = dir == 1 ? 2 : 1;
    double f0 = dir == 1 ? range[1] : range[0], f1 = dir == 1 ? range[3] : range[2];
    uint32_t count = n;
    if (at_spans)
        surf_span_count(s, 0, fixed_dir, &count);
    for (uint32_t i = 0; i < count; i++) {
        double c;
        if (at_spans) {
            if (surf_span_param(s, i, 0, fixed_dir, &c) != 0)
                continue;
        } else {
            c = count == 1 ? 0.5 * (f0 + f1) : f0 + (f1 - f0) * i / (count - 1);
        }
        if (!rg) {
            iso_stretch(s, dir, c, dir == 1 ? range[0] : range[1], dir == 1 ? range[2] : range[3], k);
            continue;
        }
        /* A line on the domain's edge runs along a loop side, where the scan
        ** finds no crossing: it is scanned a hair inside. */
        double eps = 1e-9 * (f1 - f0), cs = c < f0 + eps ? f0 + eps : c > f1 - eps ? f1 - eps : c;
        wire_src_install(rg);
        int across = dir == 1 ? 1 : 0;
        scan_hit *h = nullptr;
        int m = poly_scan_all(&h, rg, (cs - wr_org[across]) / wr_size, dir == 1 ? 1 : 2, 0);
        /* an unpaired last crossing has no stretch */
        for (int j = 0; j + 1 < m; j += 2)
            iso_stretch(s, dir, c, h[j].coord * wr_size + wr_org[1 - across],
                        h[j + 1].coord * wr_size + wr_org[1 - across], k);
    }
}

int surf_marker_rebuild(surf_obj *s, uint32_t head)
{
    const disp_rec *r = dl_rec(head);
    if (!r)
        return -1;
    ent_header h{r->type, 0, r->level, r->colour, 0};
    surf_marker_write(s, &h, surf_entity(s), head);
    return 0;
}

int surf_marker_toggle(surf_obj *, uint32_t head)
{
    disp_rec *r = dl_rec(head) ? dl_rec_put(head) : nullptr;
    if (!r)
        return -1;
    r->flags ^= 32;
    return 0;
}

int surf_marker_flip(surf_obj *, uint32_t head)
{
    disp_rec *r = dl_rec(head) ? dl_rec_put(head) : nullptr;
    if (!r)
        return -1;
    for (float &c : r->b)
        c = -c;
    return 0;
}

uint32_t dl_build_surface_trim(surf_obj *s, const ent_header *h, uint32_t first)
{
    uint32_t entity = surf_entity(s);
    surf_desc d{};
    if (surf_describe(s, &d) != 0)
        return first;
    double range[4];
    if (surf_param_range(s, range) != 0)
        return first;
    region *rg = nullptr;
    if (entity && region_build(0, entity, &rg) != 0)
        rg = nullptr;
    surf_marker_write(s, h, entity, first);
    dl_begin(h->type, 32, h->level, h->colour, entity, first + 2);
    /* lines of constant v first (their count and span flag), then of constant u */
    if ((d.rec_flags & NURBS_SHOW_NET) && surf_kind(s) == SURF_MEM && s->k.mem && s->k.mem->net)
        surf_net_emit_mem(s->k.mem);
    else if ((d.rec_flags & NURBS_SHOW_NET) && entity)
        surf_net_emit(entity);
    iso_family(s, rg, 1, (d.rec_flags & NURBS_V_SPAN_LINES) != 0, d.v_lines, range,
               dl_samples_per_span(d.order_u, (int)d.rational_u));
    iso_family(s, rg, 2, (d.rec_flags & NURBS_U_SPAN_LINES) != 0, d.u_lines, range,
               dl_samples_per_span(d.order_v, (int)d.rational_v));
    uint32_t next = dl_end();
    if (rg)
        region_free(rg);
    if (next < first + 2)
        next = first + 2;
    if (dl_count() < next)
        dl_set_count(next);
    return next;
}

uint32_t dl_build_surface(uint32_t offset, int build, uint32_t first)
{
    /* the size alone is arithmetic: nothing loaded, indexed or written */
    uint32_t size = ent_size_at(offset, db_end());
    uint32_t next = offset + (size ? size : db_end() - offset);
    if (!build || !size)
        return next;
    ent_header h;
    ent_header_get(&h, offset);
    surf_obj s{};
    if (surf_load_at(&s, offset) != 0)
        return next;
    if (surf_open(&s) == 0) {
        dl_build_surface_trim(&s, &h, first);
        ent_index_set(offset, h.type, (int32_t)first);
    }
    surf_close(&s);
    return next;
}
