/*
** nurbs_from_ent.cpp -- curve and surface entities as in-memory NURBS
** records of exactly the part their objects show.
**
** Spline segments become cubic Bezier pieces and grid patches bicubic
** Bezier patches: the control points are the Hermite data's own, so the
** record is the entity itself, its knots spaced by chord (mean chord for
** grids) so that parameters run roughly with length. Cutting to the shown
** range comes last, through the entity's object.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_avg.h"
#include "curves/knot_rem.h"
#include "curves/n_arc.h"
#include "curves/n_clamp.h"
#include "curves/n_derat.h"
#include "curves/n_map.h"
#include "curves/n_range.h"
#include "curves/n_surf_rem.h"
#include "curves/spl.h"
#include "database/ent.h"
#include "framework/help.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ruled.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"

/* ---- stored NURBS curves ---- */

int nurbs_curve_from_nurbs_rec(uint32_t entity, nurbs_curve *curve, curve_obj *obj,
                               int remove_knots)
{
    nurbs_curve c;
    int         rc = nurbs_curve_from_rec(entity, &c);
    /* a record shown whole needs no object to be fitted to */
    int whole = rc == 0 && c.t0 == c.knots[c.order - 1] && c.t1 == c.knots[c.n];
    /* cleared only when used: most records are shown whole, and clearing
    ** the object costs more than reading a small record */
    curve_obj own;
    if (rc == 0 && !obj && !whole) {
        own = {};
        if (curve_load_at(&own, entity) != 0 || curve_open(&own) != 0)
            rc = -1;
        else
            obj = &own;
    }
    if (rc == 0 && !whole)
        rc = nurbs_curve_fit_range(obj, &c, 1);
    if (obj)
        curve_close(obj);
    if (rc != 0) {
        nurbs_curve_free(&c);
        return -1;
    }
    *curve = c;
    if (remove_knots && (rc = nurbs_remove_knots(curve, 0)) != 0)
        return rc;
    if (!rational_mode_get() && (rc = nurbs_curve_derationalise(curve)) != 0)
        return rc;
    nurbs_curve_clamp(curve);
    knot_check_sort(curve->knots, (int)curve->order, (int)(curve->n + curve->order), 0, nullptr);
    return 0;
}

int nurbs_curve_from_nurbs_ent(int32_t index, uint32_t *out_entity, nurbs_curve *curve)
{
    uint32_t entity = ent_offset(index, ENT_NURBS_CURVE, nullptr);
    if (!entity)
        return -1;
    if (out_entity)
        *out_entity = entity;
    return nurbs_curve_from_nurbs_rec(entity, curve, nullptr, 0);
}

/* ---- Hermite splines ---- */

void spl_seg_to_bezier(const spl_node_rec two_nodes[2], vec3 out[4])
{
    const spl_node_rec &a = two_nodes[0], &b = two_nodes[1];
    double              h = std::fabs(a.h) / 3.0;
    out[0] = {a.p[0], a.p[1], a.p[2]};
    out[1] = {a.p[0] + h * a.t[0], a.p[1] + h * a.t[1], a.p[2] + h * a.t[2]};
    out[2] = {b.p[0] - h * b.t[0], b.p[1] - h * b.t[1], b.p[2] - h * b.t[2]};
    out[3] = {b.p[0], b.p[1], b.p[2]};
}

static double spl_node_chord(const spl_node_rec *a, const spl_node_rec *b)
{
    return std::sqrt((b->p[0] - a->p[0]) * (b->p[0] - a->p[0]) +
                     (b->p[1] - a->p[1]) * (b->p[1] - a->p[1]) +
                     (b->p[2] - a->p[2]) * (b->p[2] - a->p[2]));
}

/* Four zeros, then each span's end three times, the last once more. */
static void bezier_knots_put(nurbs_curve *c, const double *ends, uint32_t spans)
{
    double *K = c->knots;
    K[0] = K[1] = K[2] = K[3] = 0.0;
    for (uint32_t i = 0; i < spans; i++)
        K[3 * i + 4] = K[3 * i + 5] = K[3 * i + 6] = ends[i];
    if (spans)
        K[3 * spans + 4] = ends[spans - 1];
    c->t0 = K[c->order - 1];
    c->t1 = K[c->n];
}

/* Static, so that the conversion's own calls are inlined: the library is
** built position independent, where exported routines are not. */
static void spl_knots_from_nodes(const spl_node_rec *nodes, nurbs_curve *curve, int mode)
{
    uint32_t m = (curve->n + 2) / 3;
    if (m < 2) {
        for (int i = 0; i < 4; i++)
            curve->knots[i] = 0.0;
        return;
    }
    /* the knots of bezier_knots_put, each span's end written as it comes */
    double *K = curve->knots, d = 0.0;
    K[0] = K[1] = K[2] = K[3] = 0.0;
    for (uint32_t i = 1; i < m; i++) {
        double c = spl_node_chord(&nodes[i - 1], &nodes[i]);
        d += mode == 1 ? c : std::sqrt(c);
        K[3 * i + 1] = K[3 * i + 2] = K[3 * i + 3] = d;
    }
    K[3 * m + 1] = d;
    curve->t0 = K[curve->order - 1];
    curve->t1 = K[curve->n];
}

void nurbs_knots_from_nodes_ex(const spl_node_rec *nodes, nurbs_curve *curve, int mode)
{
    spl_knots_from_nodes(nodes, curve, mode);
}

void nurbs_knots_from_nodes(const spl_node_rec *nodes, nurbs_curve *curve)
{
    spl_knots_from_nodes(nodes, curve, 1);
}

/* Order 4 and n points, header otherwise clear, arrays new. */
static void bezier_curve_new(nurbs_curve *curve, uint32_t n)
{
    nurbs_curve_init(curve);
    nurbs_curve_alloc(curve, n, 4);
    curve->order = 4;
    curve->n = n;
}

static void spl_bezier_alloc(uint32_t m, const spl_node_rec *nodes, nurbs_curve *curve)
{
    bezier_curve_new(curve, m ? 3 * m - 2 : 0);
    spl_knots_from_nodes(nodes, curve, 1);
}

void nurbs_bezier_alloc(uint32_t m, const spl_node_rec *nodes, nurbs_curve *curve)
{
    spl_bezier_alloc(m, nodes, curve);
}

static void bezier_put(nurbs_cp *at, const vec3 *p)
{
    *at = {p->x, p->y, p->z, 1.0};
}

/* The points of spl_seg_to_bezier written in place, each segment's last
** only for the last segment. */
static void spl_bezier_points(const spl_node_rec *nodes, nurbs_curve *curve)
{
    uint32_t  m = (curve->n + 2) / 3;
    nurbs_cp *P = curve->cps;
    for (uint32_t s = 0; s + 1 < m; s++, P += 3) {
        const spl_node_rec &a = nodes[s], &b = nodes[s + 1];
        double              h = std::fabs(a.h) / 3.0;
        P[0] = {a.p[0], a.p[1], a.p[2], 1.0};
        P[1] = {a.p[0] + h * a.t[0], a.p[1] + h * a.t[1], a.p[2] + h * a.t[2], 1.0};
        P[2] = {b.p[0] - h * b.t[0], b.p[1] - h * b.t[1], b.p[2] - h * b.t[2], 1.0};
    }
    if (m >= 1)   /* the last node; the only point of a single node */
        *P = {nodes[m - 1].p[0], nodes[m - 1].p[1], nodes[m - 1].p[2], 1.0};
}

void nurbs_bezier_from_nodes(const spl_node_rec *nodes, nurbs_curve *curve)
{
    spl_bezier_points(nodes, curve);
}

/* Segments that count: those among the first m - 1 whose scale is not 0. */
static uint32_t spl_live_segments(const spl_node_rec *nodes, uint32_t m)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i + 1 < m; i++)
        s += nodes[i].h != 0.0;
    return s;
}

void nurbs_knots_from_params_ex(const spl_node_rec *nodes, const double *params, uint32_t m,
                                nurbs_curve *curve, int mode)
{
    std::vector<double> ends;
    for (uint32_t i = 1; i < m; i++)
        if (nodes[i - 1].h != 0.0)
            ends.push_back(mode == 0 ? std::sqrt(params[i]) : params[i]);
    if (ends.empty()) {
        for (int i = 0; i < 4; i++)
            curve->knots[i] = 0.0;
        return;
    }
    bezier_knots_put(curve, ends.data(), (uint32_t)ends.size());
}

void nurbs_knots_from_params(const spl_node_rec *nodes, const double *params, uint32_t m,
                             nurbs_curve *curve)
{
    nurbs_knots_from_params_ex(nodes, params, m, curve, 1);
}

void nurbs_bezier_alloc_skip(uint32_t m, const double *params, const spl_node_rec *nodes,
                             nurbs_curve *curve)
{
    bezier_curve_new(curve, 3 * spl_live_segments(nodes, m) + 1);
    nurbs_knots_from_params(nodes, params, m, curve);
}

void nurbs_bezier_from_nodes_skip(const spl_node_rec *nodes, uint32_t m, nurbs_curve *curve)
{
    uint32_t j = 0;
    for (uint32_t s = 0; s + 1 < m; s++) {
        if (nodes[s].h == 0.0)
            continue;
        vec3 B[4];
        spl_seg_to_bezier(&nodes[s], B);
        if (j == 0)
            bezier_put(&curve->cps[j++], &B[0]);
        for (int i = 1; i < 4; i++)
            bezier_put(&curve->cps[j++], &B[i]);
    }
    if (j == 0 && m > 0)   /* no live segment: the one point */
        curve->cps[0] = {nodes[0].p[0], nodes[0].p[1], nodes[0].p[2], 1.0};
}

/* The nodes of a spline record: held here when they are few. */
struct spl_nodes {
    spl_node_rec              small[16];
    std::vector<spl_node_rec> more;
    spl_node_rec             *at = nullptr;
    uint32_t                  n = 0;
};

/* The m nodes of a spline record; none when there is no record. */
static void spl_nodes_load_at(uint32_t entity, spl_header *h, spl_nodes *out)
{
    if (!spl_get_header(h, entity) || !h->n)
        return;
    out->n = h->n;
    out->at = h->n <= 16 ? out->small : (out->more.resize(h->n), out->more.data());
    ent_get(out->at, h->node, (uint32_t)h->n * SPL_NODE_SIZE);
}

/* The spline as Bezier pieces; with fit, fitted to the range of its object
** (loaded at the entity), after being put on the natural range with
** natural set. -1, nothing allocated, without nodes or object. */
static int spl_convert(uint32_t entity, nurbs_curve *curve, int fit, int natural)
{
    spl_header h;
    spl_nodes  nodes;
    spl_nodes_load_at(entity, &h, &nodes);
    if (nodes.n == 0)
        return -1;
    /* natural range: one unit a segment; shown whole, no object is needed */
    double last = (double)nodes.n - 1.0;
    int    cut = fit && (h.t0 != 0.0 || h.t1 != last);
    curve_obj obj;   /* cleared only for a cut spline, as for stored curves */
    if (cut) {
        obj = {};
        if (curve_load_at(&obj, entity) != 0 || curve_open(&obj) != 0)
            return -1;
    }
    nurbs_curve c;
    spl_bezier_alloc(nodes.n, nodes.at, &c);
    spl_bezier_points(nodes.at, &c);
    int rc = 0;
    if (fit && natural && nodes.n > 1)
        rc = nurbs_reparam(&c, 0.0, last);
    if (cut) {
        if (rc == 0)
            rc = nurbs_curve_fit_range(&obj, &c, 1);
        curve_close(&obj);
    }
    if (rc != 0) {
        nurbs_curve_free(&c);
        return -1;
    }
    *curve = c;
    return 0;
}

int nurbs_curve_from_spl_at(uint32_t entity, nurbs_curve *curve, int flags)
{
    nurbs_curve_init(curve);
    return spl_convert(entity, curve, flags & 1, 1);
}

/* A line, point list, arc or spline record at off. */
static int geom_convert(uint32_t off, uint8_t type, uint32_t *out_offset, nurbs_curve *curve,
                        int remove)
{
    if (type == ENT_LINE) {
        /* never fails: written in place, not copied out of a record whose
        ** fields were stored one by one moments before */
        nurbs_curve_of_simple(off + ENT_HDR, curve, type);
        if (out_offset)
            *out_offset = off;
        return remove ? nurbs_remove_knots(curve, 0) : 0;
    }
    nurbs_curve c;
    nurbs_curve_init(&c);
    if (type == ENT_POINT_LIST || type == ENT_ARC)
        nurbs_curve_of_simple(off + ENT_HDR, &c, type);
    else if (type != ENT_SPLINE || spl_convert(off, &c, 1, 0) != 0)
        return -1;
    if (c.n == 0) {   /* an arc conversion that failed, an empty list */
        nurbs_curve_free(&c);
        return -1;
    }
    /* every type reports its entity offset, whatever its record holds */
    if (out_offset)
        *out_offset = off;
    *curve = c;
    return remove ? nurbs_remove_knots(curve, 0) : 0;
}

int nurbs_curve_from_geom_ent_ex(int32_t index, uint32_t *out_offset, nurbs_curve *curve,
                                 int remove)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(index, 0, &type);
    return off ? geom_convert(off, type, out_offset, curve, remove) : -1;
}

int nurbs_curve_from_geom_ent(int32_t index, uint32_t *out_offset, nurbs_curve *curve)
{
    return nurbs_curve_from_geom_ent_ex(index, out_offset, curve, 1);
}

/* ---- grid surfaces ---- */

struct grid_copy {
    grid_hdr               hdr;
    uint32_t               entity;
    std::vector<grid_node> nodes;   /* (r, c) at r * cols + c */
    const grid_node &at(uint32_t r, uint32_t c) const { return nodes[(size_t)r * hdr.cols + c]; }
};

static int grid_nodes_load_at(uint32_t entity, grid_copy *g)
{
    if (!grid_surf_header(&g->hdr, entity))
        return -1;
    g->entity = entity;
    g->nodes.resize((size_t)g->hdr.rows * g->hdr.cols);
    ent_get(g->nodes.data(), g->hdr.node_offset, (uint32_t)(g->nodes.size() * sizeof(grid_node)));
    return 0;
}

/* The nodes of the grid of an index; the edge under the cursor from its
** open object when asked. */
static int grid_nodes_load_by_index(int32_t index, int *out_edge, grid_copy *g)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, index) != 0 || obj.kind != SURF_GRID)
        return -1;
    if (out_edge) {
        if (surf_open(&obj) != 0)
            return -1;
        *out_edge = surf_edge_at_cursor(&obj);
        surf_close(&obj);
    }
    return grid_nodes_load_at(surf_entity(&obj), g);
}

static void nurbs_surf_alloc_from_grid(const grid_copy *g, nurbs_surf *s)
{
    nurbs_surf_init(s);
    uint32_t nu = 3u * g->hdr.cols - 2, nv = 3u * g->hdr.rows - 2;
    nurbs_surf_alloc(s, nu, nv, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = nu;
    s->n_v = nv;
    s->flags = g->hdr.disp_flags;
    s->attr_w[1] = g->hdr.reserved1;
    s->attr_w[2] = (uint16_t)g->hdr.surf_flags;
    s->u_lines = g->hdr.iso_u;
    s->v_lines = g->hdr.iso_v;
    s->attr_d[1] = g->hdr.attr;
}

static double grid_dist(const grid_node &a, const grid_node &b)
{
    return v3_dist(&a.P, &b.P);
}

static void nurbs_surf_knots_from_grid(const grid_copy *g, nurbs_surf *s)
{
    uint32_t rows = g->hdr.rows, cols = g->hdr.cols;
    std::vector<double> eu(cols - 1), ev(rows - 1);
    double              d = 0.0;
    for (uint32_t c = 0; c + 1 < cols; c++) {
        double sum = 0.0;
        for (uint32_t r = 0; r < rows; r++)
            sum += grid_dist(g->at(r, c), g->at(r, c + 1));
        eu[c] = d += sum / rows;
    }
    d = 0.0;
    for (uint32_t r = 0; r + 1 < rows; r++) {
        double sum = 0.0;
        for (uint32_t c = 0; c < cols; c++)
            sum += grid_dist(g->at(r, c), g->at(r + 1, c));
        ev[r] = d += sum / cols;
    }
    nurbs_curve k;
    nurbs_curve_init(&k);
    k.order = 4;
    k.n = s->n_u;
    k.knots = s->knots_u;
    bezier_knots_put(&k, eu.data(), cols - 1);
    s->u_range[0] = k.t0;
    s->u_range[1] = k.t1;
    k.n = s->n_v;
    k.knots = s->knots_v;
    bezier_knots_put(&k, ev.data(), rows - 1);
    s->v_range[0] = k.t0;
    s->v_range[1] = k.t1;
}

static void nurbs_surf_net_from_grid(const grid_copy *g, nurbs_surf *s)
{
    uint32_t rows = g->hdr.rows, cols = g->hdr.cols;
    for (uint32_t r = 0; r + 1 < rows; r++)
        for (uint32_t c = 0; c + 1 < cols; c++) {
            const grid_node N[4] = {g->at(r, c), g->at(r, c + 1), g->at(r + 1, c), g->at(r + 1, c + 1)};
            vec3            B[16];
            grid_patch_to_bezier(N, B);
            uint32_t ilim = r + 2 == rows ? 4 : 3, jlim = c + 2 == cols ? 4 : 3;
            for (uint32_t i = 0; i < ilim; i++)
                for (uint32_t j = 0; j < jlim; j++) {
                    const vec3 &p = B[4 * i + j];
                    s->net[(size_t)(3 * r + i) * s->n_u + 3 * c + j] = {p.x, p.y, p.z, 1.0};
                }
        }
}

/* Row r of the grid as spline nodes: point, derivative along the row,
** its span length. */
static std::vector<spl_node_rec> grid_row_nodes(const grid_copy *g, uint32_t r)
{
    std::vector<spl_node_rec> row(g->hdr.cols);
    for (uint32_t c = 0; c < g->hdr.cols; c++) {
        const grid_node &n = g->at(r, c);
        row[c] = {{n.P.x, n.P.y, n.P.z}, {n.Pu.x, n.Pu.y, n.Pu.z}, n.su};
    }
    return row;
}

static int nurbs_surf_ruled_from_grid(const grid_copy *g, nurbs_surf *s)
{
    nurbs_curve c[2];
    for (uint32_t r = 0; r < 2; r++) {
        std::vector<spl_node_rec> row = grid_row_nodes(g, r);
        nurbs_bezier_alloc(g->hdr.cols, row.data(), &c[r]);
        nurbs_bezier_from_nodes(row.data(), &c[r]);
    }
    for (uint32_t i = 0; i < c[0].n + 4; i++)
        c[0].knots[i] = c[1].knots[i] = 0.5 * (c[0].knots[i] + c[1].knots[i]);
    c[1].t0 = c[0].t0 = c[0].knots[3];
    c[1].t1 = c[0].t1 = c[0].knots[c[0].n];
    int rc = nurbs_compat2_default(&c[0], &c[1]);
    if (rc == 0) {
        nurbs_surf_init(s);
        rc = ruled_net(c, s);
    }
    if (rc == 0) {
        s->u_lines = g->hdr.iso_u;
        s->v_lines = g->hdr.iso_v;
        s->flags = g->hdr.disp_flags;
    }
    nurbs_curve_free(&c[0]);
    nurbs_curve_free(&c[1]);
    return rc;
}

/* The uncut form of loaded grid nodes. */
static int grid_to_nurbs(const grid_copy *g, nurbs_surf *surf, int remove)
{
    if (g->hdr.fit_flags & 1)
        return nurbs_surf_ruled_from_grid(g, surf);
    nurbs_surf_alloc_from_grid(g, surf);
    nurbs_surf_knots_from_grid(g, surf);
    nurbs_surf_net_from_grid(g, surf);
    return remove ? nurbs_surf_remove_knots(surf) : 0;
}

int nurbs_surf_from_grid_index(int32_t index, int *out_edge, uint32_t *out_entity,
                               nurbs_surf *surf, int remove)
{
    grid_copy g;
    if (grid_nodes_load_by_index(index, out_edge, &g) != 0)
        return -1;
    if (out_entity)
        *out_entity = g.entity;
    return grid_to_nurbs(&g, surf, remove);
}

int nurbs_surf_from_grid_at(uint32_t entity, nurbs_surf *surf, int flags)
{
    grid_copy g;
    if (grid_nodes_load_at(entity, &g) != 0)
        return -1;
    return grid_to_nurbs(&g, surf, (flags & 2) ? 1 : 0);
}

/* The uncut surface of an entity cut (or extended) to its object's range;
** a failure frees it, so that no half-made record is taken for a result.
** shown: the stored range, corners: the surface's own; where they agree
** the surface is whole and no object is needed. */
static int surf_cut_to_object(uint32_t entity, nurbs_surf *surf, const double shown[4],
                              const double corners[4])
{
    if (!surf_range_differs(shown, corners))
        return 0;
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_at(&obj, entity) != 0 || surf_open(&obj) != 0) {
        nurbs_surf_free(surf);
        return -1;
    }
    double at[4], range[4];
    surf_corner_params(&obj, at);
    surf_param_range(&obj, range);
    int rc = nurbs_surf_extend_to_range(entity, surf);
    if (rc == 0 && surf_range_differs(range, at))
        rc = nurbs_surf_trim_to_range(&obj, range, at, surf);
    surf_close(&obj);
    if (rc != 0)
        nurbs_surf_free(surf);
    return rc;
}

int nurbs_surf_from_grid_ent(int32_t index, int *out_edge, uint32_t *out_entity, nurbs_surf *surf)
{
    grid_copy g;
    if (grid_nodes_load_by_index(index, out_edge, &g) != 0)
        return -1;
    if (out_entity)
        *out_entity = g.entity;
    int rc = grid_to_nurbs(&g, surf, 0);
    if (rc != 0)
        return rc;
    const double shown[4] = {g.hdr.u_min, g.hdr.v_min, g.hdr.u_max, g.hdr.v_max};
    const double corners[4] = {0.0, 0.0, g.hdr.cols - 1.0, g.hdr.rows - 1.0};
    return surf_cut_to_object(g.entity, surf, shown, corners);
}

/* 1 when both ends of a knot vector hold their value exactly order times. */
static int knots_clamped(const double *K, uint32_t k, uint32_t n)
{
    for (uint32_t i = 1; i < k; i++)
        if (K[i] != K[0] || K[n + i] != K[n])
            return 0;
    return K[k] != K[0] && K[n - 1] != K[n];
}

int nurbs_surf_from_nurbs_ent(int32_t index, uint32_t *out_entity, nurbs_surf *surf)
{
    uint32_t entity = ent_offset(index, ENT_NURBS_SURF, nullptr);
    if (!entity || nurbs_surf_from_rec(entity, surf) != 0)
        return -1;
    if (out_entity)
        *out_entity = entity;
    const double shown[4] = {surf->u_range[0], surf->v_range[0], surf->u_range[1], surf->v_range[1]};
    const double corners[4] = {surf->knots_u[surf->order_u - 1], surf->knots_v[surf->order_v - 1],
                               surf->knots_u[surf->n_u], surf->knots_v[surf->n_v]};
    if (!knots_clamped(surf->knots_u, surf->order_u, surf->n_u) ||
        !knots_clamped(surf->knots_v, surf->order_v, surf->n_v))
        nurbs_surf_clamp(surf);
    return surf_cut_to_object(entity, surf, shown, corners);
}

/* ---- any curve or surface entity ---- */

int nurbs_curve_from_entity(nurbs_curve *curve, uint32_t *offset_out, int32_t handle,
                            uint32_t flags)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    switch (off ? type : 0) {
    case ENT_LINE: {
        /* the kind most converted: read and written without the layers
        ** between, as geom_convert would */
        vec3 p[2];
        std::memcpy(p, ent_data_at(off), sizeof p);
        nurbs_from_line(&p[0], &p[1], curve);
        if (offset_out)
            *offset_out = off;
        return (flags & 2) ? nurbs_remove_knots(curve, 0) : 0;
    }
    case ENT_POINT_LIST:
    case ENT_ARC:
    case ENT_SPLINE: return geom_convert(off, type, offset_out, curve, (flags & 2) ? 1 : 0);
    case ENT_NURBS_CURVE:
        if (offset_out)
            *offset_out = off;
        return nurbs_curve_from_nurbs_rec(off, curve, nullptr, 0);
    default: return -1;
    }
}

int nurbs_surf_from_entity(nurbs_surf *surf, uint32_t *offset_out, uint32_t *edge_out,
                           int32_t handle)
{
    uint8_t type = ent_type(handle);
    int     edge = 0;
    if (type == ENT_GRID_SURF) {
        /* a conversion that failed is said so, never a partly filled record */
        int rc = nurbs_surf_from_grid_ent(handle, edge_out ? &edge : nullptr, offset_out, surf);
        if (rc == 0 && edge_out)
            *edge_out = (uint32_t)edge;
        return rc;
    }
    if (type != ENT_NURBS_SURF)
        return 0;
    if (nurbs_surf_from_nurbs_ent(handle, offset_out, surf) != 0)
        return -1;
    if (!edge_out)
        return 0;
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0)
        return -1;
    edge = surf_edge_at_cursor(&obj);
    surf_close(&obj);
    if (edge_out)
        *edge_out = (uint32_t)edge;
    return 0;
}
