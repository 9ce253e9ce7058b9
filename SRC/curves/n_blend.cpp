/*
** n_blend.cpp -- edge curve pairs of surfaces.
**
** 1. A pair's first polygon is the edge, its second the control row next
**    to it inside, on the same knots: (second - first) carries the inward
**    cross tangent.
** 2. A grid edge goes through a strip of bicubic Bezier patches along the
**    edge, one span deep across it; the node rows are turned first so that
**    the derivative along the edge plays the row tangent and the inward
**    cross derivative the column tangent of every patch.
** 3. A trimmed or extended object takes the whole NURBS form, extended to
**    the range, cut across at the edge's own bound and along at the two
**    side bounds. Failed cuts leave what they had and the work goes on.
*/
#include "curves/n_blend.h"

#include <cmath>
#include <cstring>

#include "curves/n_clamp.h"
#include "curves/n_edge.h"
#include "curves/n_map.h"
#include "curves/n_pair.h"
#include "curves/n_range.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/rat_prep.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"

static constexpr double EDGE_RANGE_TOL = 1e-8;

/* Range and corner slots (u min, v min, u max, v max) of an edge's own
** side and of the two sides next to it. */
static int edge_sides(int code, int sides[3])
{
    switch (code) {
    case SURF_U_MIN: sides[0] = 0, sides[1] = 1, sides[2] = 3; return 0;
    case SURF_U_MAX: sides[0] = 2, sides[1] = 1, sides[2] = 3; return 0;
    case SURF_V_MIN: sides[0] = 1, sides[1] = 0, sides[2] = 2; return 0;
    case SURF_V_MAX: sides[0] = 3, sides[1] = 0, sides[2] = 2; return 0;
    default: return -1;
    }
}

int surf_edge_is_trimmed(surf_obj *obj, int code)
{
    int sides[3];
    if (edge_sides(code, sides) != 0)
        return 0;
    double range[4], corners[4];
    surf_param_range(obj, range);
    surf_corner_params(obj, corners);
    for (int s : sides)
        if (std::fabs(range[s] - corners[s]) > EDGE_RANGE_TOL)
            return 1;
    return 0;
}

/* Slot s of the range passes the surface (lies outside its corners). */
static bool edge_range_beyond(const double range[4], const double corners[4], int s)
{
    return s < 2 ? range[s] < corners[s] - EDGE_RANGE_TOL
                 : range[s] > corners[s] + EDGE_RANGE_TOL;
}

/* Slot s of the range lies inside the surface. */
static bool edge_range_inside(const double range[4], const double corners[4], int s)
{
    return s < 2 ? range[s] > corners[s] + EDGE_RANGE_TOL
                 : range[s] < corners[s] - EDGE_RANGE_TOL;
}

static double edge_bound(surf_obj *obj, nurbs_surf *surf, double t, int dir, int map)
{
    double out = t;
    if (map == 1)
        (void)nurbs_surf_map_param(obj, surf, t, dir, &out);
    return out;
}

/* The pair cut at t, keeping the part after (keep_after) or before. */
static void edge_pair_cut(nurbs_curve_pair *pair, double t, bool keep_after)
{
    nurbs_curve_pair part;
    std::memset(&part, 0, sizeof part);
    int rc = keep_after ? nurbs_curve_pair_split_at(pair, t, nullptr, &part)
                        : nurbs_curve_pair_split_at(pair, t, &part, nullptr);
    if (rc != 0)
        return;
    nurbs_curve_pair_free(pair);
    *pair = part;
}

int nurbs_edge_pair_trimmed(surf_obj *obj, uint32_t entity, int code, nurbs_curve_pair *pair,
                            int map)
{
    int sides[3];
    if (edge_sides(code, sides) != 0)
        return -1;
    double range[4], corners[4];
    surf_param_range(obj, range);
    surf_corner_params(obj, corners);
    nurbs_surf  own, whole;
    nurbs_surf *surf = &own;
    nurbs_surf_init(&own);
    nurbs_surf_init(&whole);
    bool lent = surf_kind(obj) == SURF_MEM;
    if (lent) {
        surf = obj->k.mem;
    } else {
        int rc = surf_kind(obj) == SURF_GRID ? nurbs_surf_from_grid_at(entity, &own, 0)
                                             : nurbs_surf_from_nurbs_at(entity, &own);
        if (rc != 0)
            return -1;
        /* object parameters map onto the form as read, before it grows */
        if (map == 1)
            nurbs_surf_copy(&whole, &own);
        (void)nurbs_surf_extend_to_range(entity, &own);
    }
    nurbs_surf *map_surf = map == 1 && !lent ? &whole : surf;
    uint32_t mark = EDGE_PAIR_INSIDE;
    for (int s : sides)
        if (edge_range_beyond(range, corners, s))
            mark = EDGE_PAIR_BEYOND;

    /* across: the edge's own bound */
    int         own_side = sides[0], dir = own_side & 1;
    bool        keep_after = own_side < 2;
    nurbs_surf  cut[2], *edge_surf = surf;
    std::memset(cut, 0, sizeof cut);
    bool cut_made = false;
    if (edge_range_inside(range, corners, own_side)) {
        double t = edge_bound(obj, map_surf, range[own_side], dir, map);
        if (nurbs_surf_split(t, dir, surf, &cut[0], &cut[1],
                             nurbs_knot_tol(dir ? surf->v_range[0] : surf->u_range[0],
                                            dir ? surf->v_range[1] : surf->u_range[1],
                                            surf_param_tol)) == 0) {
            cut_made = true;
            edge_surf = &cut[keep_after ? 1 : 0];
        }
    }
    static const uint32_t edge_of[4] = {NURBS_EDGE_U0, NURBS_EDGE_V0, NURBS_EDGE_U1,
                                        NURBS_EDGE_V1};
    int rc = nurbs_surf_edge_pair(edge_of[own_side], pair, edge_surf);

    /* along: the two side bounds */
    if (rc == 0)
        for (int k = 1; k <= 2; k++) {
            int s = sides[k];
            if (!edge_range_inside(range, corners, s))
                continue;
            edge_pair_cut(pair, edge_bound(obj, map_surf, range[s], s & 1, map), s < 2);
        }
    if (rc == 0)
        pair->attr_d[0] = mark;
    if (cut_made) {
        nurbs_surf_free(&cut[0]);
        nurbs_surf_free(&cut[1]);
    }
    if (!lent)
        nurbs_surf_free(&own);
    if (whole.net)
        nurbs_surf_free(&whole);
    return rc;
}

void nurbs_edge_pair_vrows(uint32_t code, nurbs_curve_pair *pair, const nurbs_surf *surf)
{
    uint32_t line, inner;
    bool     along_v;
    switch (code) {
    case NURBS_EDGE_U0: along_v = true, line = 0, inner = 1; break;
    case NURBS_EDGE_U1: along_v = true, line = surf->n_u - 1, inner = surf->n_u - 2; break;
    case NURBS_EDGE_V0: along_v = false, line = 0, inner = 1; break;
    case NURBS_EDGE_V1: along_v = false, line = surf->n_v - 1, inner = surf->n_v - 2; break;
    default: pair->state = 0; return;
    }
    uint32_t      order = along_v ? surf->order_v : surf->order_u;
    uint32_t      n = along_v ? surf->n_v : surf->n_u;
    const double *U = along_v ? surf->knots_v : surf->knots_u;
    nurbs_curve_pair_alloc(pair, n, order);
    pair->order = order;
    pair->n = n;
    pair->flags = surf->flags;
    std::memset(pair->attr_w, 0, sizeof pair->attr_w);
    std::memset(pair->attr_d, 0, sizeof pair->attr_d);
    pair->state = 0;
    std::memcpy(pair->knots, U, ((size_t)order + n) * sizeof(double));
    pair->t0 = U[order - 1];
    pair->t1 = U[n];
    /* v fastest: (i, j) at i n_v + j */
    for (uint32_t k = 0; k < n; k++) {
        size_t a = along_v ? (size_t)line * surf->n_v + k : (size_t)k * surf->n_v + line;
        size_t b = along_v ? (size_t)inner * surf->n_v + k : (size_t)k * surf->n_v + inner;
        pair->cps[k] = surf->net[a];
        pair->cps2[k] = surf->net[b];
    }
}

/* ---- grid surfaces ---- */

/* Node rows along an edge: m nodes, E the edge and N one step inside, each
** node turned so that Pu runs along the edge and Pv inward across it, su
** and sv their scales. */
static uint32_t grid_edge_count(const grid_hdr *h, int code)
{
    return code == SURF_U_MIN || code == SURF_U_MAX ? h->rows : h->cols;
}

static void grid_edge_copy(const grid_hdr *h, int code, grid_node *E, grid_node *N)
{
    uint32_t m = grid_edge_count(h, code);
    int32_t  lr = h->rows - 1, lc = h->cols - 1;
    for (uint32_t k = 0; k < m; k++) {
        int32_t  kk = (int32_t)k;
        grid_node e, n;
        switch (code) {
        case SURF_U_MIN:
            std::memcpy(&e, grid_surf_node(kk, 0, h), sizeof e);
            std::memcpy(&n, grid_surf_node(kk, 1, h), sizeof n);
            break;
        case SURF_U_MAX:
            std::memcpy(&e, grid_surf_node(kk, lc, h), sizeof e);
            std::memcpy(&n, grid_surf_node(kk, lc - 1, h), sizeof n);
            break;
        case SURF_V_MIN:
            std::memcpy(&e, grid_surf_node(0, kk, h), sizeof e);
            std::memcpy(&n, grid_surf_node(1, kk, h), sizeof n);
            break;
        default:
            std::memcpy(&e, grid_surf_node(lr, kk, h), sizeof e);
            std::memcpy(&n, grid_surf_node(lr - 1, kk, h), sizeof n);
            break;
        }
        /* the far edges: cross derivatives and twists turned inward, and the
        ** span between the two nodes is scaled by the inner node's scale */
        if (code == SURF_U_MAX) {
            for (grid_node *g : {&e, &n}) {
                v3_scale(&g->Pu, -1);
                v3_scale(&g->Puv, -1);
            }
            e.su = n.su;
        } else if (code == SURF_V_MAX) {
            for (grid_node *g : {&e, &n}) {
                v3_scale(&g->Pv, -1);
                v3_scale(&g->Puv, -1);
            }
            e.sv = n.sv;
        }
        if (code == SURF_U_MIN || code == SURF_U_MAX)
            for (grid_node *g : {&e, &n}) {
                std::swap(g->Pu, g->Pv);
                std::swap(g->su, g->sv);
            }
        E[k] = e;
        N[k] = n;
    }
}

/* Span lengths along the edge: the mean node distance over every line of
** the grid running that way; knots 0 x4, each running sum x3, the total. */
static void edge_strip_knots_u(const grid_hdr *h, int code, double *knots)
{
    bool     along_v = code == SURF_U_MIN || code == SURF_U_MAX;
    uint32_t m = grid_edge_count(h, code), lines = along_v ? h->cols : h->rows;
    uint32_t j = 0;
    double   sum = 0;
    for (int r = 0; r < 4; r++)
        knots[j++] = 0;
    for (uint32_t k = 0; k + 1 < m; k++) {
        double len = 0;
        for (uint32_t l = 0; l < lines; l++) {
            vec3 a, b;
            int32_t kk = (int32_t)k, ll = (int32_t)l;
            if (along_v) {
                grid_surf_node_point(&a, kk, ll, h);
                grid_surf_node_point(&b, kk + 1, ll, h);
            } else {
                grid_surf_node_point(&a, ll, kk, h);
                grid_surf_node_point(&b, ll, kk + 1, h);
            }
            len += v3_dist(&a, &b);
        }
        sum += len / lines;
        for (int r = 0; r < 3; r++)
            knots[j++] = sum;
    }
    knots[j] = sum;
}

static void edge_strip_alloc(nurbs_surf *strip, uint32_t m)
{
    nurbs_surf_init(strip);
    strip->order_u = strip->order_v = 4;
    strip->n_u = 3 * m - 2;
    strip->n_v = 4;
    (void)nurbs_surf_alloc(strip, strip->n_u, 4, 4, 4);
}

/* Four zeros and four copies of the mean edge-to-inner distance. */
static void edge_strip_knots_v(nurbs_surf *strip, const grid_node *E, const grid_node *N,
                               uint32_t m)
{
    double d = 0;
    for (uint32_t k = 0; k + 1 < m; k++)
        d += v3_dist(&E[k].P, &N[k].P);
    d /= (double)(m - 1);
    for (int r = 0; r < 4; r++) {
        strip->knots_v[r] = 0;
        strip->knots_v[4 + r] = d;
    }
}

static void edge_strip_net(nurbs_surf *strip, const grid_node *E, const grid_node *N, uint32_t m)
{
    for (uint32_t k = 0; k + 1 < m; k++) {
        grid_node nodes[4] = {E[k], E[k + 1], N[k], N[k + 1]};
        vec3      bez[16];
        (void)grid_patch_to_bezier(nodes, bez);
        uint32_t last = k + 2 == m ? 3 : 2;
        for (uint32_t r = 0; r < 4; r++)
            for (uint32_t c = 0; c <= last; c++) {
                const vec3 &p = bez[4 * r + c];
                strip->net[(size_t)r * strip->n_u + 3 * k + c] = {p.x, p.y, p.z, 1.0};
            }
    }
}

static void nurbs_curve_pair_of_strip(const nurbs_surf *strip, nurbs_curve_pair *pair)
{
    nurbs_curve_pair_alloc(pair, strip->n_u, 4);
    pair->order = 4;
    pair->n = strip->n_u;
    pair->t0 = strip->u_range[0];
    pair->t1 = strip->u_range[1];
    pair->flags = 0;
    std::memset(pair->attr_w, 0, sizeof pair->attr_w);
    std::memset(pair->attr_d, 0, sizeof pair->attr_d);
    pair->state = 0;
    std::memcpy(pair->knots, strip->knots_u, ((size_t)strip->n_u + 4) * sizeof(double));
    std::memcpy(pair->cps, strip->net, strip->n_u * sizeof(nurbs_cp));
    std::memcpy(pair->cps2, strip->net + strip->n_u, strip->n_u * sizeof(nurbs_cp));
    (void)nurbs_curve_pair_clamp(pair);
}

/* The pair from the turned node rows of an untrimmed grid edge. */
static void grid_pair_from_rows(const grid_hdr *h, int code, const grid_node *E,
                                const grid_node *N, nurbs_curve_pair *pair)
{
    uint32_t   m = grid_edge_count(h, code);
    nurbs_surf strip;
    edge_strip_alloc(&strip, m);
    edge_strip_knots_u(h, code, strip.knots_u);
    edge_strip_knots_v(&strip, E, N, m);
    strip.u_range[0] = strip.knots_u[3];
    strip.u_range[1] = strip.knots_u[strip.n_u];
    strip.v_range[0] = 0;
    strip.v_range[1] = strip.knots_v[4];
    edge_strip_net(&strip, E, N, m);
    nurbs_curve_pair_of_strip(&strip, pair);
    (void)nurbs_curve_pair_clean(pair);
    nurbs_surf_free(&strip);
}

/* The pair of a trimmed edge (1), or the turned node rows of an untrimmed
** one (0, rows in the per-command pool); -1 for a code other than 1, 2, 4, 8
** or a trimmed pair that cannot be made. */
static int grid_rows_or_pair(surf_obj *obj, int code, grid_hdr *header, grid_node **row_edge,
                             grid_node **row_next, nurbs_curve_pair *pair)
{
    int sides[3];
    if (edge_sides(code, sides) != 0)
        return -1;
    if (surf_edge_is_trimmed(obj, code)) {
        if (nurbs_edge_pair_trimmed(obj, surf_entity(obj), code, pair, 1) != 0)
            return -1;
        (void)nurbs_curve_pair_clean(pair);
        return 1;
    }
    *header = obj->k.grid;
    uint32_t m = grid_edge_count(header, code);
    *row_edge = (grid_node *)emalloc((uint32_t)(m * sizeof(grid_node)));
    *row_next = (grid_node *)emalloc((uint32_t)(m * sizeof(grid_node)));
    grid_edge_copy(header, code, *row_edge, *row_next);
    return 0;
}

/* The pair from the rows, which are released. */
static void grid_pair_from_rows_free(const grid_hdr *h, int code, grid_node *E, grid_node *N,
                                     nurbs_curve_pair *pair)
{
    grid_pair_from_rows(h, code, E, N, pair);
    efree_any(E);
    efree_any(N);
}

int nurbs_edge_pair_of_grid(surf_obj *obj, int code, nurbs_curve_pair *pair)
{
    if (surf_kind(obj) != SURF_GRID)
        return -1;
    grid_hdr   h;
    grid_node *E = nullptr, *N = nullptr;
    int        rc = grid_rows_or_pair(obj, code, &h, &E, &N, pair);
    if (rc == 0)
        grid_pair_from_rows_free(&h, code, E, N, pair);
    return rc < 0 ? -1 : 0;
}

int grid_edge_rows(int32_t index, int *out_code, const int32_t screen_point[2],
                   uint32_t *out_entity, grid_hdr *header, grid_node **row_edge,
                   grid_node **row_next, nurbs_curve_pair *pair)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, index) != 0 || surf_open(&obj) != 0 ||
        surf_kind(&obj) != SURF_GRID) {
        surf_close(&obj);
        return -1;
    }
    *out_code = surf_pick_edge(&obj, screen_point);
    *out_entity = surf_entity(&obj);
    int rc = grid_rows_or_pair(&obj, *out_code, header, row_edge, row_next, pair);
    surf_close(&obj);
    return rc;
}

int nurbs_edge_pair_of_entity(int32_t index, int *out_code, const int32_t screen_point[2],
                              uint32_t *out_entity, nurbs_curve_pair *pair)
{
    grid_hdr   h;
    grid_node *E = nullptr, *N = nullptr;
    int rc = grid_edge_rows(index, out_code, screen_point, out_entity, &h, &E, &N, pair);
    if (rc != 0)
        return rc == 1 ? 0 : -1;
    grid_pair_from_rows_free(&h, *out_code, E, N, pair);
    return 0;
}

/* ---- stored NURBS surfaces ---- */

int nurbs_edge_pair_of_surf(surf_obj *obj, nurbs_curve_pair *pair, int code, int flag)
{
    int sides[3];
    if (edge_sides(code, sides) != 0)
        return -1;
    if (surf_edge_is_trimmed(obj, code)) {
        if (nurbs_edge_pair_trimmed(obj, surf_entity(obj), code, pair, 0) != 0)
            return -1;
        (void)nurbs_curve_pair_clean(pair);
        return 0;
    }
    nurbs_surf s;
    nurbs_surf_init(&s);
    if (nurbs_surf_from_rec(surf_entity(obj), &s) != 0)
        return -1;
    static const uint32_t edge_of[4] = {NURBS_EDGE_U0, NURBS_EDGE_V0, NURBS_EDGE_U1,
                                        NURBS_EDGE_V1};
    s.state = 0;
    int rc = nurbs_surf_edge_pair(edge_of[sides[0]], pair, &s);
    nurbs_surf_free(&s);
    if (rc != 0)
        return -1;
    std::memset(pair->attr_w, 0, sizeof pair->attr_w);
    std::memset(pair->attr_d, 0, sizeof pair->attr_d);
    (void)nurbs_curve_pair_clean(pair);
    if (flag)
        (void)nurbs_pair_rational_prep(pair);
    (void)nurbs_curve_pair_clamp(pair);
    return 0;
}

int nurbs_edge_pair_pick(int32_t index, int *out_code, const int32_t screen_point[2],
                         uint32_t *out_entity, nurbs_curve_pair *pair, int flag)
{
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, index) != 0 || surf_open(&obj) != 0) {
        surf_close(&obj);
        return -1;
    }
    *out_code = surf_pick_edge(&obj, screen_point);
    *out_entity = surf_entity(&obj);
    int rc = nurbs_edge_pair_of_surf(&obj, pair, *out_code, flag);
    surf_close(&obj);
    return rc;
}

int nurbs_curve_pair_store(const nurbs_curve_pair *pair)
{
    int rc = 0;
    for (uint32_t which = 0; which < 2; which++) {
        nurbs_curve c;
        (void)nurbs_alloc_from_pair(&c, pair, which);
        uint32_t entity;
        int32_t  handle;
        if (nurbs_curve_store(&c, 1, &entity, &handle) != 0)
            rc = -1;
        nurbs_curve_free(&c);
    }
    return rc;
}
