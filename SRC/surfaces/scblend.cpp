/*
** scblend.cpp -- tangency refinement of a blend against neighbour strips.
**
** Invariants of a walk:
** 1. E and R (a neighbour strip) share one knot vector, F and S (the
**    blend's strip) another; every knot goes into the pair it belongs to,
**    and its image into the blend's rows or columns, so that S always has
**    as many points as the blend has in the walk's direction.
** 2. The strips run on [0, 1] after their compatibility step, E like F.
** 3. Rows are written back only at the end of a walk that was not
**    abandoned by Esc; the knots inserted before an Esc stay.
** 4. A finished edge has passed a whole walk without an insertion: every
**    station of its final knots agrees within the angle.
*/
#include "surfaces/scblend.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/n_edge.h"
#include "curves/n_join.h"
#include "curves/n_pair.h"
#include "curves/n_surfdir.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/msg.h"

/* Midpoints closer than this on [0, 1] are not bisected further. */
static constexpr double BLEND_BISECT_MIN = 1e-8;
/* Intervals longer than this are bisected whether or not their midpoint
** agrees (evaluations only: no knot goes in where the normals agree). */
static constexpr double BLEND_PROBE_STEP = BLEND_STATION_STEP / 4;
/* Unit normals' cosines within this of the threshold's are decided by the
** angle (far wider than the rounding of either). */
static constexpr double BLEND_COS_BAND = 1e-12;
/* The square of the share of the row across below which an edge's tangent
** is taken for a point's. */
static constexpr double BLEND_POINT_TANGENT2 = 1e-20;

static double blend_range(const nurbs_curve *c) { return c->knots[c->n] - c->knots[c->order - 1]; }

/* t of E as the parameter of F (or of the other edge's E when e differs). */
static double blend_map(double t, const nurbs_curve *from, const nurbs_curve *to)
{
    double rf = blend_range(from);
    double s  = rf > 0.0 ? (t - from->knots[from->order - 1]) / rf : 0.0;
    return to->knots[to->order - 1] + s * blend_range(to);
}

static double blend_surf_lo(const nurbs_surf *s, int dir)
{
    return dir == 0 ? s->knots_u[s->order_u - 1] : s->knots_v[s->order_v - 1];
}

static double blend_surf_hi(const nurbs_surf *s, int dir)
{
    return dir == 0 ? s->knots_u[s->n_u] : s->knots_v[s->n_v];
}

static uint32_t blend_surf_count(const nurbs_surf *s, int dir) { return dir == 0 ? s->n_u : s->n_v; }

/* A curve's point (d 0) or point and first derivative (d 1) from a basis
** table of its knots at span; PT fixes the degree (-1: any). */
template <int PT>
static void blend_sum(const nurbs_curve *c, int span, const double (*N)[NURBS_MAX_ORDER], int d,
                      vec3 *out)
{
    const int       p   = PT >= 0 ? PT : (int)c->order - 1;
    const nurbs_cp *P   = c->cps + (span - p);
    int             rat = (c->flags & NURBS_RATIONAL) != 0;
    int             wf  = rat && !(c->state & NURBS_HOMOGENEOUS);
    double          a[2][4];
    for (int k = 0; k <= d; k++) {
        double x = 0, y = 0, z = 0, wt = 0;
        for (int j = 0; j <= p; j++) {
            double nw = wf ? N[k][j] * P[j].w : N[k][j];
            x += P[j].x * nw;
            y += P[j].y * nw;
            z += P[j].z * nw;
            wt += wf ? nw : P[j].w * N[k][j];
        }
        a[k][0] = x;
        a[k][1] = y;
        a[k][2] = z;
        a[k][3] = wt;
    }
    if (!rat) {
        for (int k = 0; k <= d; k++)
            out[k] = vec3{a[k][0], a[k][1], a[k][2]};
        return;
    }
    double iw = 1.0 / a[0][3];
    out[0]    = vec3{a[0][0] * iw, a[0][1] * iw, a[0][2] * iw};
    if (d == 1)
        out[1] = vec3{(a[1][0] - a[1][3] * out[0].x) * iw, (a[1][1] - a[1][3] * out[0].y) * iw,
                      (a[1][2] - a[1][3] * out[0].z) * iw};
}

/* The basis functions of degree p at t (row 0) and their first
** derivatives (row 1): the triangle to degree p - 1, whose quotients in the
** last step give both. */
static void blend_basis1(int span, double t, int p, const double *knots,
                         double (*N)[NURBS_MAX_ORDER])
{
    double left[NURBS_MAX_ORDER], right[NURBS_MAX_ORDER], M[NURBS_MAX_ORDER];
    M[0] = 1.0;
    for (int j = 1; j < p; j++) {
        left[j]      = t - knots[span + 1 - j];
        right[j]     = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            double temp = M[r] / (right[r + 1] + left[j - r]);
            M[r]        = saved + right[r + 1] * temp;
            saved       = left[j - r] * temp;
        }
        M[j] = saved;
    }
    if (p == 0) {
        N[0][0] = 1.0;
        N[1][0] = 0.0;
        return;
    }
    left[p]      = t - knots[span + 1 - p];
    right[p]     = knots[span + p] - t;
    double saved = 0.0, dsaved = 0.0;
    for (int r = 0; r < p; r++) {
        double temp = M[r] / (right[r + 1] + left[p - r]);
        N[0][r]     = saved + right[r + 1] * temp;
        N[1][r]     = dsaved - p * temp;
        saved       = left[p - r] * temp;
        dsaved      = p * temp;
    }
    N[0][p] = saved;
    N[1][p] = dsaved;
}

static int blend_same_knots(const nurbs_curve *a, const nurbs_curve *b)
{
    return a->order == b->order && a->n == b->n &&
           std::equal(a->knots, a->knots + a->n + a->order, b->knots);
}

/* How far one basis table serves the edge's curves: 2 all four (the
** compatibility step puts them on one knot vector and range), 1 each pair
** (invariant 1), 0 none. */
static int blend_edge_sharing(const blend_edge *ed)
{
    if (!blend_same_knots(&ed->E, &ed->R) || !blend_same_knots(&ed->F, &ed->S))
        return 0;
    return blend_same_knots(&ed->E, &ed->F) ? 2 : 1;
}

/* A pair's first curve with its derivative and the second's point at t. */
static void blend_pair_eval(const nurbs_curve *a, const nurbs_curve *b, double t, int shared,
                            vec3 *va, vec3 *vb)
{
    if (!shared) {
        (void)nurbs_curve_eval(a, t, 1, va);
        (void)nurbs_curve_eval(b, t, 0, vb);
        return;
    }
    int    p    = (int)a->order - 1;
    int    span = nurbs_find_span((int)a->n - 1, p, t, a->knots);
    double N[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
    blend_basis1(span, t, p, a->knots, N);
    blend_sum<-1>(a, span, N, 1, va);
    blend_sum<-1>(b, span, N, 0, vb);
}

/* v3_cross, inline in the walk's innermost step. */
static inline void blend_cross(vec3 *r, const vec3 *a, const vec3 *b)
{
    *r = vec3{a->y * b->z - b->y * a->z, b->x * a->z - a->x * b->z, a->x * b->y - b->x * a->y};
}

/* The blend's and the neighbour's normals at t of edge e's E, not unit. */
static void blend_normals(double t, const blend_walk *w, int e, vec3 *nb, vec3 *nn)
{
    const blend_edge *ed = &w->edge[e];
    double            tf = blend_map(t, &ed->E, &ed->F);
    vec3              f[2], s[1], ev[2], r[1];
    if (ed->sharing == 2 && tf == t) {
        /* one span and basis for the four curves */
        int    p    = (int)ed->E.order - 1;
        int    span = nurbs_find_span((int)ed->E.n - 1, p, t, ed->E.knots);
        double N[NURBS_MAX_ORDER][NURBS_MAX_ORDER];
        blend_basis1(span, t, p, ed->E.knots, N);
        if (p == 3) {   /* the cubic, the usual blend, unrolled */
            blend_sum<3>(&ed->F, span, N, 1, f);
            blend_sum<3>(&ed->S, span, N, 0, s);
            blend_sum<3>(&ed->E, span, N, 1, ev);
            blend_sum<3>(&ed->R, span, N, 0, r);
        } else {
            blend_sum<-1>(&ed->F, span, N, 1, f);
            blend_sum<-1>(&ed->S, span, N, 0, s);
            blend_sum<-1>(&ed->E, span, N, 1, ev);
            blend_sum<-1>(&ed->R, span, N, 0, r);
        }
    } else {
        blend_pair_eval(&ed->F, &ed->S, tf, ed->sharing, f, s);
        blend_pair_eval(&ed->E, &ed->R, t, ed->sharing, ev, r);
    }
    vec3 cb, cn;
    v3_sub(&cb, &f[0], &s[0]);    /* S - F */
    v3_sub(&cn, &ev[0], &r[0]);   /* R - E */
    blend_cross(nb, &f[1], &cb);
    blend_cross(nn, &cn, &ev[1]);
    /* along a side collapsed to a point the tangent is roundoff, at a size
    ** set by the part: measured against the row across, it gives no normal,
    ** so the walk there does not follow noise */
    if (v3_len2(&f[1]) <= BLEND_POINT_TANGENT2 * v3_len2(&cb))
        *nb = vec3{0, 0, 0};
    if (v3_len2(&ev[1]) <= BLEND_POINT_TANGENT2 * v3_len2(&cn))
        *nn = vec3{0, 0, 0};
}

/* Both normals made unit; 0 when either vanishes. The angle routine takes
** short vectors for none: at small sizes the normals are short. */
static int blend_unit(vec3 *nb, vec3 *nn)
{
    double lb = v3_len(nb), ln = v3_len(nn);
    if (!(lb > 0.0) || !(ln > 0.0))
        return 0;
    v3_scale(nb, 1.0 / lb);
    v3_scale(nn, 1.0 / ln);
    return 1;
}

double blend_normal_angle(double t, const blend_walk *w, int e)
{
    vec3 nb, nn;
    blend_normals(t, w, e, &nb, &nn);
    return blend_unit(&nb, &nn) ? v3_line_angle(&nb, &nn) : 0.0;
}

/* Whether the normals at t are further apart than the angle: the cosine
** decides clear of the threshold, the angle itself near it (and where the
** lengths' product leaves the normal range). */
static int blend_disagrees(double t, const blend_walk *w, int e)
{
    vec3 nb, nn;
    blend_normals(t, w, e, &nb, &nn);
    double ll = v3_len2(&nb) * v3_len2(&nn);
    if (std::isnormal(ll)) {
        double c = std::fabs(v3_dot(&nb, &nn)) / std::sqrt(ll);
        if (c < w->cos_tol - BLEND_COS_BAND)
            return 1;
        if (c > w->cos_tol + BLEND_COS_BAND)
            return 0;
    }
    return blend_unit(&nb, &nn) && v3_line_angle(&nb, &nn) > w->tol;
}

void blend_reflect_curve_rows(blend_edge *e)
{
    /* the end points are the corners' business: only interior points move */
    uint32_t n = e->S.n;
    for (uint32_t i = 1; i + 1 < n; i++) {
        const nurbs_cp &P = e->E.cps[i], &Q = e->R.cps[i];
        nurbs_cp       &B = e->S.cps[i];
        double          L = nurbs_pt_dist(&P, &Q);
        double          h = nurbs_pt_dist(&e->F.cps[i], &B);
        if (!(L > 0.0))
            continue;   /* no cross direction to follow there */
        double k = h / L;
        B.x      = P.x + (P.x - Q.x) * k;
        B.y      = P.y + (P.y - Q.y) * k;
        B.z      = P.z + (P.z - Q.z) * k;
        B.w      = Q.w;
    }
}

/* target copies of t into c; the number taken in *got. */
static int blend_insert(nurbs_curve *c, double t, int target, int *got)
{
    double run[NURBS_MAX_ORDER];
    std::fill(run, run + NURBS_MAX_ORDER, t);
    *got = 0;
    return nurbs_insert_knot(run, target, got, c);
}

/* The knot at t (of edge e's E) into that edge's four curves. */
static int blend_insert_edge(blend_edge *ed, double t, int target, int *got)
{
    double tf = blend_map(t, &ed->E, &ed->F);
    int    g[4];
    if (blend_insert(&ed->E, t, target, &g[0]) != 0 || blend_insert(&ed->R, t, target, &g[1]) != 0 ||
        blend_insert(&ed->F, tf, target, &g[2]) != 0 || blend_insert(&ed->S, tf, target, &g[3]) != 0)
        return -1;
    /* the pairs share their knots (invariant 1): they take alike */
    if (g[0] != g[1] || g[2] != g[3])
        return -1;
    *got = g[2];
    return 0;
}

static int blend_line_refine(nurbs_curve *line, const void *arg)
{
    const std::vector<double> *v = (const std::vector<double> *)arg;
    return nurbs_curve_refine(line, v->data(), (int)v->size(), 0);
}

/* The values into every line of the net in direction dir. Esc is polled
** by the walk alone: an Esc taken here would end the walk as a failure
** and write the rows (invariant 3). */
static int blend_refine_net(nurbs_surf *surf, int dir, const std::vector<double> &values)
{
    return nurbs_surf_rebuild_dir(surf, dir, 0, blend_line_refine, &values);
}

/* Net values taken by the walk and not yet in the net. */
static std::vector<double> blend_pending;

/* The knot at t into the walked edge and the other edge, and into the
** pending values of the net, the rows reflected again; no check of the
** normals. */
static int blend_insert_at(double t, blend_walk *w)
{
    blend_edge *ed     = &w->edge[w->cur];
    int         target = (int)ed->E.order - 2;
    int         got    = 0;
    if (blend_insert_edge(ed, t, target, &got) != 0)
        return -1;
    if (w->count == 2) {
        blend_edge *other = &w->edge[1 - w->cur];
        int         got2  = 0;
        if (blend_insert_edge(other, blend_map(t, &ed->E, &other->E), target, &got2) != 0 ||
            got2 != got)
            return -1;
    }
    ed->sharing = blend_edge_sharing(ed);
    if (w->count == 2)
        w->edge[1 - w->cur].sharing = blend_edge_sharing(&w->edge[1 - w->cur]);
    if (got > 0) {
        ed->inserted += got;
        double s = blend_surf_lo(w->surf, w->dir) +
                   (t - ed->E.knots[ed->E.order - 1]) / blend_range(&ed->E) *
                       (blend_surf_hi(w->surf, w->dir) - blend_surf_lo(w->surf, w->dir));
        blend_pending.insert(blend_pending.end(), (size_t)got, s);
    }
    /* invariant 1: a row curve that no longer fits the net cannot be written */
    if (ed->S.n != blend_surf_count(w->surf, w->dir) + blend_pending.size())
        return -1;
    blend_reflect_curve_rows(ed);
    return ed->inserted > BLEND_REFINE_CAP ? -1 : 0;
}

/* The pending values into the net in one refinement (the walk reads the
** strips alone, so the net waits until the walks end or stop). */
static int blend_flush_net(blend_walk *w)
{
    if (blend_pending.empty())
        return 0;
    std::sort(blend_pending.begin(), blend_pending.end());
    int rc = blend_refine_net(w->surf, w->dir, blend_pending);
    blend_pending.clear();
    return rc;
}

int blend_refine_at(double t, blend_walk *w)
{
    return blend_disagrees(t, w, w->cur) ? blend_insert_at(t, w) : 0;
}

int blend_refine_interval(double a, double b, blend_walk *w)
{
    if (check_abort())
        return 2;
    if (std::fabs(a - b) < BLEND_BISECT_MIN)
        return 0;
    double m = 0.5 * (a + b);
    if (!blend_disagrees(m, w, w->cur)) {
        /* a midpoint within says little about a long interval: the normals
        ** can peak between it and the ends, so long halves are probed too */
        if (std::fabs(b - a) <= BLEND_PROBE_STEP)
            return 0;
    } else if (blend_insert_at(m, w) != 0) {
        return -1;
    }
    int rc = blend_refine_interval(a, m, w);
    return rc != 0 ? rc : blend_refine_interval(m, b, w);
}

/* The first knot of c beyond t (its end when none). */
static double blend_next_knot(const nurbs_curve *c, double t)
{
    for (uint32_t k = c->order - 1; k <= c->n; k++)
        if (c->knots[k] > t)
            return c->knots[k];
    return c->knots[c->n];
}

/* The walk over one edge's E: a station on every knot and at most
** BLEND_STATION_STEP apart, each interval bisected where it disagrees. */
static int blend_walk_edge(blend_walk *w)
{
    /* the last station snaps to the end only within the system tolerance,
    ** so that no gap between stations exceeds the step by more */
    double      snap = std::asin(std::min(tol_world, 1.0));
    blend_edge *ed   = &w->edge[w->cur];
    double      tEnd = ed->E.knots[ed->E.n];
    double      tp   = ed->E.knots[ed->E.order - 1];
    while (tp < tEnd) {
        double t = std::min(tp + BLEND_STATION_STEP, blend_next_knot(&ed->E, tp + snap));
        if (tEnd - snap < t)
            t = tEnd;
        if (blend_refine_at(t, w) != 0)
            return -1;
        int rc = blend_refine_interval(tp, t, w);
        if (rc != 0)
            return rc;
        tp = t;
    }
    return 0;
}

/* Knots of the blend's edge curve F that its net lacks go into the net (a
** compatibility step may have added some), so that S fits it again. */
static int blend_sync_net(nurbs_surf *surf, int dir, const nurbs_curve *F)
{
    uint32_t order = dir == 0 ? surf->order_u : surf->order_v;
    if (F->order > order && nurbs_surf_elevate_dir(surf, (int)(F->order - order), dir) != 0)
        return -1;
    nurbs_curve row;
    if (nurbs_surf_row_curve(surf, 0, dir, &row) != 0)
        return -1;
    double lo = blend_surf_lo(surf, dir), hi = blend_surf_hi(surf, dir);
    double tol = nurbs_knot_tol(0.0, 1.0, surf_param_tol) * (hi - lo);
    std::vector<double> add;
    for (uint32_t k = F->order; k < F->n;) {
        double   v  = F->knots[k];
        uint32_t mF = 0;
        while (k < F->n && F->knots[k] == v) {
            mF++;
            k++;
        }
        double s  = lo + (v - F->knots[F->order - 1]) / blend_range(F) * (hi - lo);
        int    mS = 0;
        double matched = s;
        nurbs_knot_mult_snap(&mS, &row, s, &matched, tol);
        for (int r = mS; r < (int)mF; r++)
            add.push_back(s);
    }
    nurbs_curve_free(&row);
    if (!add.empty() && blend_refine_net(surf, dir, add) != 0)
        return -1;
    return F->n == blend_surf_count(surf, dir) ? 0 : -1;
}

static void blend_edges_free(blend_walk *w)
{
    for (blend_edge &e : w->edge) {
        nurbs_curve_free(&e.E);
        nurbs_curve_free(&e.R);
        nurbs_curve_free(&e.F);
        nurbs_curve_free(&e.S);
    }
}

int blend_put_rows(nurbs_surf *surf, const nurbs_curve *row0, const nurbs_curve *row1, int dir)
{
    uint32_t nu = surf->n_u, nv = surf->n_v;
    if (dir == 1 && (row0->n != nv || row1->n != nv)) {
        msg_error(0, 738);
        return -1;
    }
    if (row0->n != (dir == 0 ? nu : nv) || row1->n != row0->n)
        return -1;
    if (dir == 0) {
        for (uint32_t i = 1; i + 1 < nu; i++) {
            surf->net[(size_t)1 * nu + i]        = row0->cps[i];
            surf->net[(size_t)(nv - 2) * nu + i] = row1->cps[i];
        }
    } else {
        for (uint32_t j = 1; j + 1 < nv; j++) {
            surf->net[(size_t)j * nu + 1]        = row0->cps[j];
            surf->net[(size_t)j * nu + (nu - 2)] = row1->cps[j];
        }
    }
    return 0;
}

int blend_put_row(nurbs_surf *surf, const nurbs_curve *row, uint32_t edge)
{
    uint32_t nu = surf->n_u, nv = surf->n_v;
    int      dir = edge == NURBS_EDGE_U0 || edge == NURBS_EDGE_U1;
    if (row->n != (dir == 0 ? nu : nv) || (dir == 0 ? nv : nu) < 2)
        return -1;
    for (uint32_t i = 0; i < row->n; i++) {
        size_t at = 0;
        switch (edge) {
        case NURBS_EDGE_V0: at = (size_t)1 * nu + i; break;
        case NURBS_EDGE_V1: at = (size_t)(nv - 2) * nu + i; break;
        case NURBS_EDGE_U0: at = (size_t)i * nu + 1; break;
        case NURBS_EDGE_U1: at = (size_t)i * nu + (nu - 2); break;
        default: return -1;
        }
        surf->net[at] = row->cps[i];
    }
    return 0;
}

/* Edge e's four curves: the blend's strip at code made compatible with the
** neighbour strip (turned to run like the blend's edge). */
static int blend_edge_setup(blend_walk *w, int e, uint32_t code, nurbs_curve_pair *strip)
{
    nurbs_curve_pair own;
    if (nurbs_surf_edge_pair(code, &own, w->surf) != 0)
        return -1;
    int rc = nurbs_curve_pair_compat2(&own, strip, 0, 1);
    if (rc == 0) {
        blend_edge *ed = &w->edge[e];
        (void)nurbs_alloc_from_pair(&ed->E, strip, 0);
        (void)nurbs_alloc_from_pair(&ed->R, strip, 1);
        (void)nurbs_alloc_from_pair(&ed->F, &own, 0);
        (void)nurbs_alloc_from_pair(&ed->S, &own, 1);
        rc = blend_sync_net(w->surf, w->dir, &ed->F);
        ed->sharing = blend_edge_sharing(ed);
    }
    nurbs_curve_pair_free(&own);
    return rc;
}

int blend_refine_stopped = 0;

int blend_refine_tangency(nurbs_surf *surf, nurbs_curve_pair *strips, int dir, double angle,
                          int count, uint32_t edge)
{
    if ((dir != 0 && dir != 1) || (count != 1 && count != 2))
        return -1;
    blend_refine_stopped = 0;
    blend_walk w{};
    for (blend_edge &e : w.edge) {
        nurbs_curve_init(&e.E);
        nurbs_curve_init(&e.R);
        nurbs_curve_init(&e.F);
        nurbs_curve_init(&e.S);
    }
    w.surf    = surf;
    w.dir     = dir;
    w.count   = count;
    w.tol     = std::max(angle, std::asin(std::min(tol_world, 1.0)));
    w.cos_tol = std::cos(w.tol);
    uint32_t codes[2];
    if (count == 2) {
        codes[0] = dir == 0 ? NURBS_EDGE_V0 : NURBS_EDGE_U0;
        codes[1] = dir == 0 ? NURBS_EDGE_V1 : NURBS_EDGE_U1;
    } else {
        codes[0] = edge;
    }
    int rc = 0;
    for (int e = 0; e < count && rc == 0; e++)
        rc = blend_edge_setup(&w, e, codes[e], &strips[e]);
    if (rc != 0) {
        blend_edges_free(&w);
        blend_refine_stopped = 1;   /* nothing refined, rows as before */
        return -1;
    }
    blend_pending.clear();
    /* a knot and the row rule after it move the rows on either side, so
    ** stations passed before may disagree again: an edge is walked again
    ** until a walk inserts nothing (the cap bounds the repeats) */
    for (w.cur = 0; w.cur < count && rc == 0; w.cur++) {
        int before;
        do {
            before = w.edge[w.cur].inserted;
            rc     = blend_walk_edge(&w);
        } while (rc == 0 && w.edge[w.cur].inserted != before);
    }
    /* the knots taken so far stay, whatever ended the walks */
    if (blend_flush_net(&w) != 0 && rc == 0)
        rc = -1;
    if (rc == 2) {
        blend_refine_stopped = 1;
        blend_edges_free(&w);
        return -1;   /* invariant 3 */
    }
    int capped = 0;
    for (int e = 0; e < count; e++)
        capped |= w.edge[e].inserted > BLEND_REFINE_CAP;
    int wr = count == 2 ? blend_put_rows(surf, &w.edge[0].S, &w.edge[1].S, dir)
                        : blend_put_row(surf, &w.edge[0].S, codes[0]);
    if (count == 2 && wr == 0)
        for (int e = 0; e < 2; e++)
            nurbs_curve_pair_join(&strips[e], &w.edge[e].E, &w.edge[e].R);
    blend_edges_free(&w);
    if (capped) {
        msg_error(0, 3360, BLEND_REFINE_CAP);
        return -1;
    }
    return rc != 0 ? -1 : wr;
}
