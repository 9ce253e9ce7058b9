/*
** n_edge.cpp -- surface edges, edge matching and fitting curves to a
** surface direction.
*/
#include "curves/n_edge.h"

#include <cstring>
#include <utility>

#include "curves/knot_util.h"
#include "curves/n_surfdir.h"
#include "framework/mem.h"

void nurbs_edge_code(uint32_t mask, uint32_t *code)
{
    switch (mask) {
    case 1: *code = NURBS_EDGE_U0; break;
    case 2: *code = NURBS_EDGE_U1; break;
    case 4: *code = NURBS_EDGE_V0; break;
    case 8: *code = NURBS_EDGE_V1; break;
    default: break;
    }
}

/* Where the edge and the line next to it lie: dir is the net direction the
** edge runs along (0 a row, 1 a column), line its index, inner the index of
** the neighbouring line. */
struct nurbs_edge_at {
    int      dir;
    uint32_t line, inner;
};

static int nurbs_edge_locate(uint32_t edge, const nurbs_surf *s, nurbs_edge_at *at)
{
    switch (edge) {
    case NURBS_EDGE_U0: *at = {1, 0, 1}; break;
    case NURBS_EDGE_U1: *at = {1, s->n_u - 1, s->n_u - 2}; break;
    case NURBS_EDGE_V0: *at = {0, 0, 1}; break;
    case NURBS_EDGE_V1: *at = {0, s->n_v - 1, s->n_v - 2}; break;
    default: return -1;
    }
    return (at->dir == 0 ? s->n_v : s->n_u) >= 1 ? 0 : -1;
}

/* The header and knots of the direction an edge runs along; the range is
** that of the knots. */
static void nurbs_edge_hdr(const nurbs_surf *s, int dir, nurbs_curve *c)
{
    nurbs_curve_init(c);
    const double *U = dir == 0 ? s->knots_u : s->knots_v;
    c->order        = dir == 0 ? s->order_u : s->order_v;
    c->n            = dir == 0 ? s->n_u : s->n_v;
    c->flags        = s->flags;
    c->state        = s->state;
    size_t nk       = (size_t)c->order + c->n;
    c->knots        = (double *)emalloc((uint32_t)(nk * sizeof(double)));
    memcpy(c->knots, U, nk * sizeof(double));
    c->t0 = U[c->order - 1];
    c->t1 = U[c->n];
}

static void nurbs_edge_line(const nurbs_surf *s, int dir, uint32_t line, nurbs_cp *out)
{
    uint32_t n    = dir == 0 ? s->n_u : s->n_v;
    size_t   first = dir == 0 ? (size_t)line * s->n_u : line;
    size_t   step  = dir == 0 ? 1 : s->n_u;
    for (uint32_t k = 0; k < n; k++)
        out[k] = s->net[first + k * step];
}

int nurbs_surf_edge_curve(uint32_t edge, nurbs_curve *curve, const nurbs_surf *surf)
{
    nurbs_edge_at at;
    if (nurbs_edge_locate(edge, surf, &at) != 0) {
        curve->state = surf->state;
        return -1;
    }
    nurbs_edge_hdr(surf, at.dir, curve);
    curve->cps = (nurbs_cp *)emalloc((uint32_t)(curve->n * sizeof(nurbs_cp)));
    nurbs_edge_line(surf, at.dir, at.line, curve->cps);
    return 0;
}

int nurbs_surf_edge_pair(uint32_t edge, nurbs_curve_pair *pair, const nurbs_surf *surf)
{
    nurbs_edge_at at;
    /* a net one line deep has no row next to its edge */
    if (nurbs_edge_locate(edge, surf, &at) != 0 ||
        (at.dir == 0 ? surf->n_v : surf->n_u) < 2) {
        pair->state = surf->state;
        return -1;
    }
    nurbs_curve c;
    nurbs_edge_hdr(surf, at.dir, &c);
    memset(pair, 0, sizeof *pair);
    pair->order = c.order;
    pair->n     = c.n;
    pair->t0    = c.t0;
    pair->t1    = c.t1;
    pair->flags = c.flags;
    pair->state = c.state;
    pair->knots = c.knots;
    pair->cps   = (nurbs_cp *)emalloc((uint32_t)(c.n * sizeof(nurbs_cp)));
    pair->cps2  = (nurbs_cp *)emalloc((uint32_t)(c.n * sizeof(nurbs_cp)));
    nurbs_edge_line(surf, at.dir, at.line, pair->cps);
    nurbs_edge_line(surf, at.dir, at.inner, pair->cps2);
    return 0;
}

int nurbs_surf_transpose(nurbs_surf *s)
{
    size_t    nu = s->n_u, nv = s->n_v;
    nurbs_cp *net = (nurbs_cp *)emalloc((uint32_t)(nu * nv * sizeof(nurbs_cp)));
    for (size_t i = 0; i < nu; i++)
        for (size_t j = 0; j < nv; j++)
            net[i * nv + j] = s->net[j * nu + i];
    std::swap(s->n_u, s->n_v);
    std::swap(s->order_u, s->order_v);
    std::swap(s->u_range[0], s->v_range[0]);
    std::swap(s->u_range[1], s->v_range[1]);
    std::swap(s->knots_u, s->knots_v);
    efree_any(s->net);
    s->net = net;
    return 0;
}

int nurbs_surf_reverse_dir(nurbs_surf *s, int code)
{
    if (code != 1 && code != 2)
        return 0;
    int       in_u  = code == 1;
    double   *U     = in_u ? s->knots_u : s->knots_v;
    uint32_t  n     = in_u ? s->n_u : s->n_v, k = in_u ? s->order_u : s->order_v;
    double   *range = in_u ? s->u_range : s->v_range;
    knot_reverse(U, (int)n, (int)k);
    range[0] = U[k - 1];
    range[1] = U[n];
    uint32_t lines = in_u ? s->n_v : s->n_u;
    size_t   step  = in_u ? 1 : s->n_u;
    for (uint32_t l = 0; l < lines; l++) {
        size_t first = in_u ? (size_t)l * s->n_u : l;
        for (uint32_t i = 0; i < n / 2; i++)
            cp_swap(&s->net[first + i * step], &s->net[first + (n - 1 - i) * step]);
    }
    return 0;
}
