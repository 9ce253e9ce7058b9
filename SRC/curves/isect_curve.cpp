/*
** isect_curve.cpp -- the intersection store's point list as a curve.
**
** Invariants:
**  1. Nodes are chosen so that the cubic Hermite piece between two nodes
**     passes within SURFINTTOL of every record between them, in the
**     direction of travel; a corner is never inside a piece.
**  2. The trailer's offsets are the distances at which the curve lies off
**     its surfaces: only a tool-centre curve lies off them.
**  3. The entity and the in-memory form carry the same curve and entries.
*/
#include "curves/isect_curve.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "curves/knot_rem.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/col.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/size_ary.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"

static ssi_rec *recs_at(uint32_t i) { return ssi_rec_at(i); }

int curve_isect_mark_steps(uint32_t start)
{
    uint32_t n = ssi_rec_count();
    int      longer = 0;
    for (uint32_t i = start; i < n; i++) {
        ssi_rec *r = recs_at(i);
        if (i == start) {
            r->step = -1.0f;
            continue;
        }
        double d = v3_dist(&r->point, &recs_at(i - 1)->point);
        r->step = (float)d;
        if (d > ssi_tol)
            longer++;
    }
    return longer;
}

int curve_isect_lengths(uint32_t start)
{
    int    longer = curve_isect_mark_steps(start);
    double L = 0.0;
    for (uint32_t i = start; i < ssi_rec_count(); i++) {
        ssi_rec *r = recs_at(i);
        if (i > start)
            L += r->step;
        r->arclen = L;
    }
    return longer;
}

void curve_isect_reverse(uint32_t n)
{
    for (uint32_t i = 0; i < n / 2; i++)
        std::swap(*recs_at(i), *recs_at(n - 1 - i));
    for (uint32_t i = 0; i < n; i++)
        for (float &t : recs_at(i)->tangent)
            t = -t;
}

void curve_isect_draw()
{
    uint32_t n = ssi_rec_count();
    for (uint32_t i = 1; i < n; i++)
        draw_line_3d(&recs_at(i - 1)->point, &recs_at(i)->point, col_get(2));
}

/* ---- Hermite pieces ---- */

void hermite_point(vec3 *out, const spl_node_rec *a, const spl_node_rec *b, double s)
{
    double H = std::fabs(b->h), u = H > 0.0 ? s / H : 0.0, u2 = u * u, u3 = u2 * u;
    double f0 = 2 * u3 - 3 * u2 + 1, f1 = 3 * u2 - 2 * u3, g0 = H * (u3 - 2 * u2 + u),
           g1 = H * (u3 - u2);
    double r[3];
    for (int k = 0; k < 3; k++)
        r[k] = a->p[k] * f0 + b->p[k] * f1 + a->t[k] * g0 + b->t[k] * g1;
    *out = {r[0], r[1], r[2]};
}

void hermite_deriv(vec3 *out, const spl_node_rec *a, const spl_node_rec *b, double s)
{
    double H = std::fabs(b->h), u = H > 0.0 ? s / H : 0.0, u2 = u * u;
    double f0 = 6 * u2 - 6 * u, f1 = 6 * u - 6 * u2, g0 = H * (3 * u2 - 4 * u + 1),
           g1 = H * (3 * u2 - 2 * u);
    double r[3];
    for (int k = 0; k < 3; k++)
        r[k] = a->p[k] * f0 + b->p[k] * f1 + a->t[k] * g0 + b->t[k] * g1;
    *out = {r[0], r[1], r[2]};
}

double isect_hermite_dist2(const vec3 *p, const vec3 *t, const spl_node_rec *a,
                           const spl_node_rec *b, double s)
{
    double H = std::fabs(b->h), e2 = 0.0, tc = 0.0;
    for (int it = 0; it < 5; it++) {
        vec3 c, cd;
        hermite_point(&c, a, b, s);
        hermite_deriv(&cd, a, b, s);
        vec3 e{p->x - c.x, p->y - c.y, p->z - c.z};
        e2 = v3_len2(&e);
        tc = v3_dot(t, &cd);
        if (e2 < ssi_tol_sq && tc > 0.0)
            break;
        double cd2 = v3_len2(&cd);
        if (cd2 <= 0.0)
            break;
        double d = v3_dot(&e, &cd) / cd2;
        /* the parameter change as a length, so the test holds at any size */
        if (std::fabs(d) * H < tol_1e6)
            break;
        s += H * d;
    }
    return tc > 0.0 ? e2 : DBL_MAX;
}

static void rec_node(spl_node_rec *nd, const ssi_rec *r, double h)
{
    for (int k = 0; k < 3; k++)
        nd->t[k] = r->tangent[k];
    nd->p[0] = r->point.x;
    nd->p[1] = r->point.y;
    nd->p[2] = r->point.z;
    nd->h = h;
}

int isect_span_fits(uint32_t i, uint32_t j, const ssi_rec *recs, double tol2)
{
    if (j <= i + 1)
        return 1;
    spl_node_rec a, b;
    double       h = std::fabs(recs[j].arclen - recs[i].arclen);
    rec_node(&a, &recs[i], h);
    rec_node(&b, &recs[j], h);
    for (uint32_t k = i + 1; k < j; k++) {
        if (recs[k].flags & ISECT_CORNER)
            return 0;
        vec3 t{recs[k].tangent[0], recs[k].tangent[1], recs[k].tangent[2]};
        if (isect_hermite_dist2(&recs[k].point, &t, &a, &b, recs[k].arclen - recs[i].arclen) > tol2)
            return 0;
    }
    return 1;
}

uint32_t isect_span_expand(uint32_t i, uint32_t *lo, uint32_t *hi, const ssi_rec *recs, uint32_t n)
{
    *lo = i;
    uint32_t step = 2, j = i + 2;
    while (j < n && isect_span_fits(i, j, recs, ssi_tol_sq)) {
        *lo = j;
        step *= 2;
        j = i + step;
    }
    *hi = j < n - 1 ? j : n - 1;
    return *lo;
}

uint32_t isect_span_bisect(uint32_t i, uint32_t lo, uint32_t hi, const ssi_rec *recs)
{
    do {
        uint32_t m = (lo + hi) / 2;
        if (isect_span_fits(i, m, recs, ssi_tol_sq))
            lo = m;
        else
            hi = m;
    } while (hi > lo + 1);
    return lo;
}

int isect_nodes_mark(ssi_rec *recs, uint32_t n)
{
    if (n == 0)
        return 0;
    for (uint32_t k = 0; k < n; k++)
        recs[k].flags &= ~(uint32_t)ISECT_NODE;
    recs[0].flags |= ISECT_NODE;
    uint32_t i = 0, prev = 0;
    do {
        if (i != 0 && recs[i].step == 0.0f) {
            if (recs[i].flags & ISECT_CORNER)
                recs[i - 1].flags |= ISECT_NODE;
            else
                recs[i - 1].flags &= ~(uint32_t)ISECT_NODE;
        }
        uint32_t lo, hi;
        isect_span_expand(i, &lo, &hi, recs, n);
        uint32_t j = isect_span_bisect(i, lo, hi, recs);
        if (j == prev)
            break;
        if (!(recs[j].flags & ISECT_NODE)) {
            recs[j].flags |= ISECT_NODE;
            i = j;
        }
        prev = j;
    } while (prev < n);
    ssi_rec &last = recs[n - 1];
    if (last.step != 0.0f && !(last.flags & ISECT_NODE))
        last.flags |= ISECT_NODE;
    if (n >= 2 && (last.flags & ISECT_NODE) && (recs[n - 2].flags & ISECT_NODE) &&
        !(recs[n - 2].flags & ISECT_CORNER) && last.step < ssi_tol_sq)
        recs[n - 2].flags &= ~(uint32_t)ISECT_NODE;
    int count = 0;
    for (uint32_t k = 0; k < n; k++)
        count += (recs[k].flags & ISECT_NODE) != 0;
    return count;
}

int isect_nodes_select(uint32_t start, uint32_t n)
{
    curve_isect_lengths(start);
    return isect_nodes_mark(recs_at(start), n);
}

/* ---- the curve and its links ---- */

int nurbs_from_hermite_nodes(const spl_node_rec *nodes, const double *params, uint32_t count,
                             nurbs_curve *curve)
{
    nurbs_bezier_alloc_skip(count, params, nodes, curve);
    nurbs_bezier_from_nodes_skip(nodes, count, curve);
    if (nurbs_remove_knots(curve, 0) < 0)
        return -1;
    return 0;
}

/* Where the curve lies off its surfaces: a tool-centre curve at d from the
** first and d + r2 - r1 from the second; every other curve on them. */
static void link_offsets(float *a, float *b)
{
    *a = *b = 0.0f;
    if (ssi_par.mode == SSI_TOOL) {
        *a = (float)ssi_par.d;
        *b = (float)(ssi_par.d + ssi_par.r2 - ssi_par.r1);
    }
}

static curve_link_entry link_entry(const ssi_rec *r, double t)
{
    return {{r->uv1[0], r->uv1[1]}, {r->uv2[0], r->uv2[1]}, (float)t};
}

int curve_link_write(const void *curve, int type, uint32_t ent1, uint32_t ent2, uint32_t start,
                     uint16_t options, curve_on_surf *out)
{
    if (type != 8 && type != 12)
        return 0;
    uint32_t n = ssi_rec_count() - start;
    if (n == 0)
        return -1;
    std::vector<curve_link_entry> e;
    e.reserve(n);
    const ssi_rec *r0 = recs_at(start);
    e.push_back(link_entry(r0, 0.0));
    if (options & CURVE_LINK_V0)
        e[0].uv1[1] = 0.0f;
    double s = 0.0, L = 0.0;
    auto   param = [&](const ssi_rec *r) {
        if (type == 12)
            return r->arclen;
        double t = 0.0;
        spl_param_at_length(static_cast<const spl_header *>(curve), L, &t);
        return t;
    };
    for (uint32_t i = 1; i < n; i++) {
        const ssi_rec *r = recs_at(start + i);
        s += r->step;
        L += r->step;
        if (s >= ssi_tol) {
            e.push_back(link_entry(r, param(r)));
            s = 0.0;
        } else if (i == n - 1) {
            if (e.size() == 1)
                e.push_back(link_entry(r, param(r)));
            else if (s > 0.01 * tol_1e6)
                e.back() = link_entry(r, param(r));
        }
    }
    curve_link_head h;
    std::memset(&h, 0, sizeof h);
    h.n = (uint16_t)e.size();
    h.owner[0] = ent1;
    h.owner[1] = ent2;
    float oa, ob;
    link_offsets(&oa, &ob);
    h.a = oa;
    h.b = ob;
    h.code = (uint16_t)(options | CURVE_LINK_WIDE);
    h.s1 = (uint16_t)(e.size() - 2);
    h.f1 = 1.0f;
    uint32_t bytes = (uint32_t)(e.size() * sizeof(curve_link_entry));
    if (out) {
        out->link = h;
        out->entries = static_cast<curve_link_entry *>(std::malloc(n * sizeof(curve_link_entry)));
        if (!out->entries)
            return -1;
        std::memcpy(out->entries, e.data(), bytes);
        return 0;
    }
    uint32_t at = db_end();
    if ((uint64_t)at + sizeof h + bytes > db_capacity()) {
        parr_last_error = PARR_ERR_PAGE_INDEX;
        msg_error_text(0, "%s", parr_error_text());
        return -1;
    }
    ent_put(at, &h, sizeof h);
    ent_put(at + (uint32_t)sizeof h, e.data(), bytes);
    db_set_end_raw(at + (uint32_t)sizeof h + bytes);
    return 0;
}

int isect_nurbs_entity(uint32_t ent1, uint32_t ent2, uint32_t start, uint32_t nodes,
                       uint16_t options, curve_on_surf *out)
{
    if (nodes < 2)
        return 0;
    uint32_t                  n = ssi_rec_count() - start;
    std::vector<spl_node_rec> nd;
    std::vector<double>       par;
    const ssi_rec            *p = recs_at(start);
    double                    sum = 0.0;
    for (uint32_t i = 1; i < n; i++) {
        const ssi_rec *r = recs_at(start + i);
        sum += r->step;
        if (!(r->flags & ISECT_NODE))
            continue;
        spl_node_rec k;
        rec_node(&k, p, sum);
        nd.push_back(k);
        par.push_back(p->arclen);
        if ((p->flags & ISECT_CORNER) && nd.size() >= 3)
            nd[nd.size() - 2].h = 0.0;
        p = r;
        sum = 0.0;
    }
    spl_node_rec k;
    rec_node(&k, p, sum);
    nd.push_back(k);
    par.push_back(p->arclen);
    nurbs_curve c;
    nurbs_curve_init(&c);
    if (nurbs_from_hermite_nodes(nd.data(), par.data(), (uint32_t)nd.size(), &c) != 0) {
        nurbs_curve_free(&c);
        return -1;
    }
    int linked = ent1 || ent2;
    if (out) {
        std::memset(out, 0, sizeof *out);
        out->curve = c;   /* the arrays go with it */
        if (linked)
            return curve_link_write(&out->curve, 12, ent1, ent2, start, options, out);
        return 0;
    }
    uint32_t off = 0;
    int      rc = nurbs_curve_store(&c, 0, &off, nullptr);
    if (rc == 0 && linked) {
        rc = curve_link_write(&c, 12, ent1, ent2, start, options, nullptr);
        if (rc == 0) {
            ent_header eh;
            ent_get(&eh, off, sizeof eh);
            eh.flags |= ENT_HAS_LINK;
            ent_put(off, &eh, sizeof eh);
        }
    }
    nurbs_curve_free(&c);
    if (rc == 0) {
        int32_t h = dl_build(off, DL_ONE, 0);
        if (h >= 0)
            draw_entity(h);
    }
    return rc;
}

/* ---- corners where a branch crosses a crease ---- */

/* The unit tangent of the intersection at the point, with the normals of
** the sides of a crease given by left (SURF_Q_LEFT_U / _V bits) on each
** surface, turned along dir; -1 where the surfaces touch. */
static int crease_tangent(surf_obj *a, const vec2 *uva, int la, surf_obj *b, const vec2 *uvb,
                          int lb, const vec3 *dir, vec3 *t)
{
    vec3 na, nb;
    surf_eval(a, SURF_Q_CROSS | la, uva, &na);
    surf_eval(b, SURF_Q_CROSS | lb, uvb, &nb);
    v3_cross(t, &na, &nb);
    double l = v3_len(t), m = v3_len(&na) * v3_len(&nb);
    if (!(l > 1e-6 * m))
        return -1;
    v3_scale(t, (v3_dot(t, dir) < 0.0 ? -1.0 : 1.0) / l);
    return 0;
}

/* The knot line of direction dir (1 u, 2 v) between parameters x0 and x1
** where the surface folds (the tangent planes of its sides differ at q);
** 0 when there is none. */
static int crease_between(surf_obj *s, double x0, double x1, int dir, const vec2 *q, double *line)
{
    uint32_t k0 = 0, k1 = 0;
    surf_span_find(s, std::fmin(x0, x1), 0, dir, &k0);
    surf_span_find(s, std::fmax(x0, x1), 0, dir, &k1);
    if (k1 != k0 + 1)
        return 0;
    double L = 0.0;
    surf_span_param(s, k1, 0, dir, &L);
    vec2 at = *q;
    (dir == 1 ? at.x : at.y) = L;
    if (!(surf_crease_sine(s, &at, dir) > 1e-6))
        return 0;
    *line = L;
    return 1;
}

/*
** Where a branch crosses a crease of either surface (a C0 knot line) the
** curve turns a corner between two records: the records' tangents belong
** to the two sides, and the Hermite piece between them bulges off both
** surfaces. The crossing is solved on the crease and put in as two records
** at one point, the second flagged a corner, each with its side's tangent,
** so that no piece spans the corner. Returns the records added.
*/
static uint32_t isect_crease_corners(surf_obj *a, surf_obj *b)
{
    /* the two halves of a branch traced from a seed on a crease meet at
       one point with their sides' tangents: a corner too */
    for (uint32_t i = 1; i < ssi_rec_count(); i++) {
        ssi_rec *r = recs_at(i), *q = recs_at(i - 1);
        double   c = (double)r->tangent[0] * q->tangent[0] + (double)r->tangent[1] * q->tangent[1] +
                   (double)r->tangent[2] * q->tangent[2];
        if (v3_dist(&r->point, &q->point) <= 0.0 && c < 0.9999)
            r->flags |= ISECT_CORNER;
    }
    uint32_t added = 0;
    double   ra[4], rb[4];
    surf_param_range(a, ra);
    surf_param_range(b, rb);
    /* a branch that ends on a crease (its march stopped there, or it
       folds back there into another branch) has its end's tangent from
       either side: the side it comes from is meant */
    for (int end = 0; end < 2 && ssi_rec_count() >= 2; end++) {
        uint32_t n = ssi_rec_count(), e = end ? n - 1 : 0, nb = end ? n - 2 : 1;
        ssi_rec *r = recs_at(e);
        const ssi_rec &q = *recs_at(nb);
        if (v3_dist(&r->point, &q.point) <= 0.0)
            continue;
        for (int which = 0; which < 4; which++) {
            int          on_b = which >= 2, dir = 1 + (which & 1);
            surf_obj    *s = on_b ? b : a;
            const double *rg = on_b ? rb : ra;
            const float *fr = on_b ? r->uv2 : r->uv1, *fq = on_b ? q.uv2 : q.uv1;
            double       x = fr[dir - 1], xq = fq[dir - 1], line = 0.0;
            vec2         mid{fr[0], fr[1]};
            double       margin = 1e-6 * (rg[dir + 1] - rg[dir - 1]);
            /* the line next to the end, on the far side from its neighbour */
            double probe = x + (x > xq ? margin : -margin);
            if (!crease_between(s, xq, probe, dir, &mid, &line) || std::fabs(x - line) > margin)
                continue;
            int  left = dir == 1 ? SURF_Q_LEFT_U : SURF_Q_LEFT_V, side = xq < line ? left : 0;
            vec2 ua{r->uv1[0], r->uv1[1]}, ub{r->uv2[0], r->uv2[1]};
            vec2 &on = on_b ? ub : ua;
            (dir == 1 ? on.x : on.y) = line;   /* not the float's side of it */
            vec3 d, t;
            v3_sub(&d, end ? &q.point : &r->point, end ? &r->point : &q.point);
            if (crease_tangent(a, &ua, on_b ? 0 : side, b, &ub, on_b ? side : 0, &d, &t) == 0) {
                r->tangent[0] = (float)t.x;
                r->tangent[1] = (float)t.y;
                r->tangent[2] = (float)t.z;
            }
            break;
        }
    }
    for (uint32_t i = 0; i + 1 < ssi_rec_count(); i++) {
        if (ssi_rec_count() + 2 > SSI_STORE_MAX)
            break;
        uint32_t n = ssi_rec_count();
        for (int which = 0; which < 4; which++) {
            int       on_b = which >= 2, dir = 1 + (which & 1);
            surf_obj *s = on_b ? b : a, *o = on_b ? a : b;
            const double *rg = on_b ? rb : ra;
            /* a record within the parameters' float rounding of the line
               lies on it: the crossing is then looked for between its
               neighbours and the record itself becomes the corner */
            double margin = 1e-6 * (rg[dir + 1] - rg[dir - 1]);
            const ssi_rec r0 = *recs_at(i);
            uint32_t      j = i + 1, on = 0;
            auto at = [&](const ssi_rec &r, int k) { return (double)(on_b ? r.uv2 : r.uv1)[k]; };
            double x0 = at(r0, dir - 1), line = 0.0;
            const ssi_rec *mid_rec = recs_at(i + 1);
            if ((mid_rec->flags & ISECT_CORNER) || v3_dist(&r0.point, &mid_rec->point) <= 0.0)
                continue;
            vec2 q{0.5 * (at(r0, 0) + at(*mid_rec, 0)), 0.5 * (at(r0, 1) + at(*mid_rec, 1))};
            int  found = crease_between(s, x0, at(*mid_rec, dir - 1), dir, &q, &line);
            if (found && (std::fabs(at(*mid_rec, dir - 1) - line) <= margin || std::fabs(x0 - line) <= margin))
                found = 0;
            if (!found && i + 2 < n && !(recs_at(i + 2)->flags & ISECT_CORNER)) {
                const ssi_rec &r2 = *recs_at(i + 2);
                vec2 q2{at(*mid_rec, 0), at(*mid_rec, 1)};
                if (crease_between(s, x0, at(r2, dir - 1), dir, &q2, &line) &&
                    std::fabs(at(*mid_rec, dir - 1) - line) <= margin && std::fabs(x0 - line) > margin &&
                    std::fabs(at(r2, dir - 1) - line) > margin) {
                    j = i + 2;
                    on = 1;
                    found = 1;
                }
            }
            if (!found)
                continue;
            const ssi_rec r1 = *recs_at(j);
            double        x1 = at(r1, dir - 1);
            /* the start: the record on the line, else the crossing's share
               of the chord */
            const ssi_rec &m = *recs_at(i + 1);
            double w = on ? 0.0 : (line - x0) / (x1 - x0);
            const float *f0 = on ? (on_b ? m.uv2 : m.uv1) : (on_b ? r0.uv2 : r0.uv1),
                        *f1 = on_b ? r1.uv2 : r1.uv1;
            const float *g0 = on ? (on_b ? m.uv1 : m.uv2) : (on_b ? r0.uv1 : r0.uv2),
                        *g1 = on_b ? r1.uv1 : r1.uv2;
            vec2 us{f0[0] + w * (f1[0] - f0[0]), f0[1] + w * (f1[1] - f0[1])};
            vec2 uo{g0[0] + w * (g1[0] - g0[0]), g0[1] + w * (g1[1] - g0[1])};
            (dir == 1 ? us.x : us.y) = line;
            vec3 p;
            if (ssi_line_solve(s, o, &us, &uo, dir == 1 ? 2 : 1, &p) != 0)
                continue;
            /* inside the chord, apart from both records (a branch can
               cross a crease of each surface between the same two) */
            double chord = v3_dist(&r0.point, &r1.point), d0 = v3_dist(&p, &r0.point),
                   d1 = v3_dist(&p, &r1.point);
            if (d0 >= chord || d1 >= chord || std::fmin(d0, d1) <= tol_1e6)
                continue;
            vec3 d, tin, tout;
            v3_sub(&d, &r0.point, &r1.point);
            int left = dir == 1 ? SURF_Q_LEFT_U : SURF_Q_LEFT_V;
            /* the side the branch comes from first */
            int from_left = x0 < line;
            int lin = from_left ? left : 0, lout = from_left ? 0 : left;
            surf_obj *sa = on_b ? o : s, *sb = on_b ? s : o;
            const vec2 &ua = on_b ? uo : us, &ub = on_b ? us : uo;
            if (crease_tangent(sa, &ua, on_b ? 0 : lin, sb, &ub, on_b ? lin : 0, &d, &tin) != 0 ||
                crease_tangent(sa, &ua, on_b ? 0 : lout, sb, &ub, on_b ? lout : 0, &d, &tout) != 0)
                continue;
            /* two records in for a crossing between records, one more for
               a record on the line (which becomes the first of the pair) */
            uint32_t more = on ? 1 : 2;
            ssi_rec_count_set(n + more);
            for (uint32_t k = n + more - 1; k >= i + 1 + more; k--)
                *recs_at(k) = *recs_at(k - more);
            for (int c = 0; c < 2; c++) {
                ssi_rec     *r = recs_at(i + 1 + (uint32_t)c);
                const vec3 &t = c ? tout : tin;
                *r = r0;
                r->point = p;
                r->tangent[0] = (float)t.x;
                r->tangent[1] = (float)t.y;
                r->tangent[2] = (float)t.z;
                r->uv1[0] = (float)ua.x;
                r->uv1[1] = (float)ua.y;
                r->uv2[0] = (float)ub.x;
                r->uv2[1] = (float)ub.y;
                r->flags = c ? (uint32_t)ISECT_CORNER : 0u;
            }
            added += more;
            i += 1;
            break;
        }
    }
    return added;
}

int curve_isect_to_entities(surf_obj *s1, surf_obj *s2, curve_on_surf *out)
{
    uint32_t n = ssi_rec_count();
    if (n < 2)
        return -1;
    if (s1 && s2 && ssi_par.mode == SSI_PLAIN)
        n += isect_crease_corners(s1, s2);
    int nodes = isect_nodes_select(0, n);
    curve_isect_draw();
    uint32_t e1 = s1 ? surf_entity(s1) : 0, e2 = s2 ? surf_entity(s2) : 0;
    return isect_nurbs_entity(e1, e2, 0, (uint32_t)nodes, 0, out);
}

int curve_isect_to_memory(surf_obj *s1, surf_obj *s2, size_ary *array, uint32_t index)
{
    if (sary_reserve(array, index + 1) != 0)
        return -1;
    curve_on_surf *c = static_cast<curve_on_surf *>(array->data) + index;
    int            rc = curve_isect_to_entities(s1, s2, c);
    if (array->count < index + 1)
        array->count = index + 1;
    return rc;
}

void curve_on_surf_free(curve_on_surf *c)
{
    nurbs_curve_free(&c->curve);
    std::free(c->entries);
    c->entries = nullptr;
}
