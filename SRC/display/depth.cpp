/*
** depth.cpp -- back-to-front order of the shading mesh for a target that
** has no depth buffer. The triangles, sorted by nearest depth, are linked
** into a list; a later triangle that hides an earlier one is moved in front
** of it, and triangles that pierce each other or form a cycle are split.
**
** Invariants:
**  1. The list holds every live triangle once; a split one (MESH_SPLIT)
**     has left it and its pieces have entered it.
**  2. The list stays ordered by the minimum z of the boxes: a moved
**     triangle takes the minimum z of the one it now precedes.
**  3. The work is bounded: moves are counted against depth_move_limit, a
**     pair already moved once is never moved again, and every split either
**     adds pieces (bounded by the store) or fails.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/shade.h"
#include "display/shade_int.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "platform/plat.h"

namespace {
constexpr double DEPTH_TOL = (double)1e-4f;
constexpr double DEPTH_PARALLEL = 1e-8;
constexpr double DEPTH_WIND = 1.5 * 3.14159265358979323846;
}

static int32_t  depth_head;
static uint32_t depth_moves, depth_limit;

uint32_t depth_move_limit(uint32_t ntri) { return 8 * ntri + 1000; }

static void depth_pt(const mesh_tri *t, int k, double out[3])
{
    std::memcpy(out, shade_vert_at(t->vtx[k])->pt, 3 * sizeof(double));
}

/* mask: 1 x, 2 y, 4 z extents. */
static int tri_box_overlap(const mesh_tri *a, const mesh_tri *b, int mask)
{
    for (int j = 0; j < 3; j++) {
        if (!(mask & (1 << j)))
            continue;
        float amin = a->box[j], bmin = b->box[j];
        float hi = amin <= bmin ? a->box[3 + j] : b->box[3 + j];
        if (!(std::max(amin, bmin) < hi))
            return 0;
    }
    return 1;
}

/* 0 coplanar, 1 b in front of a's plane, 2 behind, 3 both sides. */
static int tri_side(const mesh_tri *a, const mesh_tri *b)
{
    double pl[4];
    std::memcpy(pl, a->plane, sizeof pl);
    int pos = 0, neg = 0;
    for (int k = 0; k < 3; k++) {
        double p[3];
        depth_pt(b, k, p);
        double d = pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] + pl[3];
        if (std::fabs(d) < DEPTH_TOL)
            continue;
        if (d > 0)
            pos = 1;
        else
            neg = 1;
    }
    return pos && neg ? 3 : pos ? 1 : neg ? 2 : 0;
}

/* 1 Q nearer at a crossing, 2 P nearer, 0 only equal depths, 4 no crossing. */
static int tri_edges_cross(const mesh_tri *p, const mesh_tri *q)
{
    double pp[3][3], qq[3][3];
    for (int k = 0; k < 3; k++) {
        depth_pt(p, k, pp[k]);
        depth_pt(q, k, qq[k]);
    }
    int found = 0;
    for (int i = 0; i < 3; i++) {
        const double *a = pp[i], *b = pp[(i + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1];
        double la = std::sqrt(ex * ex + ey * ey);
        for (int j = 0; j < 3; j++) {
            const double *c = qq[j], *d = qq[(j + 1) % 3];
            double fx = d[0] - c[0], fy = d[1] - c[1];
            double den = ex * fy - ey * fx;
            if (std::fabs(den) < DEPTH_PARALLEL)
                continue;
            double lb = std::sqrt(fx * fx + fy * fy);
            if (la <= 0 || lb <= 0)
                continue;
            double gx = c[0] - a[0], gy = c[1] - a[1];
            double t = (gx * fy - gy * fx) / den, u = (gx * ey - gy * ex) / den;
            double ma = DEPTH_TOL / la, mb = DEPTH_TOL / lb;
            if (t < ma || t > 1 - ma || u < mb || u > 1 - mb)
                continue;
            double dz = (c[2] + u * (d[2] - c[2])) - (a[2] + t * (b[2] - a[2]));
            if (std::fabs(dz) < DEPTH_TOL) {
                found = 1;
                continue;
            }
            return dz >= 0 ? 1 : 2;
        }
    }
    return found ? 0 : 4;
}

static int depth_winds(const double c[2], const double v[3][3])
{
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        double ax = v[i][0] - c[0], ay = v[i][1] - c[1];
        double bx = v[(i + 1) % 3][0] - c[0], by = v[(i + 1) % 3][1] - c[1];
        sum += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    return std::fabs(sum) > DEPTH_WIND;
}

static int tri_contains(const mesh_tri *p, const mesh_tri *q)
{
    double pp[3][3], qq[3][3];
    for (int k = 0; k < 3; k++) {
        depth_pt(p, k, pp[k]);
        depth_pt(q, k, qq[k]);
    }
    double cp[2] = {(pp[0][0] + pp[1][0] + pp[2][0]) / 3, (pp[0][1] + pp[1][1] + pp[2][1]) / 3};
    if (depth_winds(cp, qq))
        return 1;
    double cq[2] = {(qq[0][0] + qq[1][0] + qq[2][0]) / 3, (qq[0][1] + qq[1][1] + qq[2][1]) / 3};
    return depth_winds(cq, pp);
}

/* ---- list edits -------------------------------------------------------- */

static void depth_unlink(int32_t i)
{
    mesh_tri *t = shade_tri_at((uint32_t)i);
    if (t->prev >= 0)
        shade_tri_at((uint32_t)t->prev)->next = t->next;
    else
        depth_head = t->next;
    if (t->next >= 0)
        shade_tri_at((uint32_t)t->next)->prev = t->prev;
}

/* Q goes in front of P. */
static void depth_move(int32_t qi, int32_t pi)
{
    depth_unlink(qi);
    mesh_tri *q = shade_tri_at((uint32_t)qi), *p = shade_tri_at((uint32_t)pi);
    int32_t pp = p->prev;
    q->next = pi;
    q->prev = pp;
    q->tflags |= MESH_MOVED;
    q->mark = pi;
    q->box[2] = p->box[2];
    if (pp >= 0)
        shade_tri_at((uint32_t)pp)->next = qi;
    else
        depth_head = qi;
    p->prev = qi;
}

/* ---- splitting --------------------------------------------------------- */

struct depth_cut {
    int    n;
    int    edge[3];
    double pt[3][3];
    double nrm[3][3];
};

static void depth_plane_cut(const mesh_tri *t, const double pl[4], depth_cut *c)
{
    c->n = 0;
    for (int e = 0; e < 3; e++) {
        const mesh_vertex *va = shade_vert_at(t->vtx[e]), *vb = shade_vert_at(t->vtx[(e + 1) % 3]);
        double ab[3] = {vb->pt[0] - va->pt[0], vb->pt[1] - va->pt[1], vb->pt[2] - va->pt[2]};
        double den = pl[0] * ab[0] + pl[1] * ab[1] + pl[2] * ab[2];
        if (std::fabs(den) < DEPTH_PARALLEL)
            continue;
        double s = -(pl[0] * va->pt[0] + pl[1] * va->pt[1] + pl[2] * va->pt[2] + pl[3]) / den;
        if (!(s > 0 && s < 1))
            continue;
        int k = c->n++;
        c->edge[k] = e;
        vec3 n = {va->normal[0] + s * (vb->normal[0] - va->normal[0]),
                  va->normal[1] + s * (vb->normal[1] - va->normal[1]),
                  va->normal[2] + s * (vb->normal[2] - va->normal[2])};
        v3_unit(&n);
        for (int j = 0; j < 3; j++)
            c->pt[k][j] = va->pt[j] + s * ab[j];
        c->nrm[k][0] = n.x;
        c->nrm[k][1] = n.y;
        c->nrm[k][2] = n.z;
    }
}

static double depth_dist2(const double a[3], const double b[3])
{
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

static void depth_insert(uint32_t idx, int32_t after_prev, int32_t t_index)
{
    mesh_tri *piece = shade_tri_at(idx);
    int32_t prev = after_prev;
    int32_t cur = prev >= 0 ? shade_tri_at((uint32_t)prev)->next : depth_head;
    while (cur >= 0 && !(shade_tri_at((uint32_t)cur)->box[2] > piece->box[2])) {
        prev = cur;
        cur = shade_tri_at((uint32_t)cur)->next;
    }
    piece->prev = prev;
    piece->next = cur;
    if (prev >= 0)
        shade_tri_at((uint32_t)prev)->next = (int32_t)idx;
    else
        depth_head = (int32_t)idx;
    if (cur >= 0)
        shade_tri_at((uint32_t)cur)->prev = (int32_t)idx;
    mesh_tri *t = shade_tri_at((uint32_t)t_index);
    if (t->next == cur)
        t->next = (int32_t)idx;
}

static void tri_insert(int colour, uint32_t a, uint32_t b, uint32_t c, int32_t after_prev, int32_t t_index)
{
    uint32_t v[3] = {a, b, c};
    for (int k = 0; k < 3; k++)
        if (depth_dist2(shade_vert_at(v[k])->pt, shade_vert_at(v[(k + 1) % 3])->pt) < DEPTH_TOL * DEPTH_TOL)
            return;
    if (shade_tri_add(colour, MESH_PIECE, a, b, c) != 0)
        return;
    uint32_t idx = shade_tri_count() - 1;
    mesh_tri *piece = shade_tri_at(idx);
    shade_tri_prepare(piece);
    piece->mark = -1;
    depth_insert(idx, after_prev, t_index);
}

/* Splits T by U's plane: 0, or -1 when it does not cut T in two. */
static int tri_split(int32_t ti, int32_t ui, int no_overlap)
{
    mesh_tri *t = shade_tri_at((uint32_t)ti), *u = shade_tri_at((uint32_t)ui);
    double upl[4], tpl[4];
    std::memcpy(upl, u->plane, sizeof upl);
    std::memcpy(tpl, t->plane, sizeof tpl);
    depth_cut ct;
    depth_plane_cut(t, upl, &ct);
    if (ct.n < 2)
        return -1;
    int x = 0, y = 1;
    double far = depth_dist2(ct.pt[0], ct.pt[1]);
    for (int k = 2; k < ct.n; k++)
        if (depth_dist2(ct.pt[0], ct.pt[k]) >= far) {
            far = depth_dist2(ct.pt[0], ct.pt[k]);
            y = k;
        }
    if (!no_overlap) {
        depth_cut cu;
        depth_plane_cut(u, tpl, &cu);
        if (cu.n < 2)
            return -1;
        double seg[3] = {ct.pt[y][0] - ct.pt[x][0], ct.pt[y][1] - ct.pt[x][1], ct.pt[y][2] - ct.pt[x][2]};
        double len = std::sqrt(seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2]);
        if (!(len > 0))
            return -1;
        double lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < cu.n; k++) {
            double s = ((cu.pt[k][0] - ct.pt[x][0]) * seg[0] + (cu.pt[k][1] - ct.pt[x][1]) * seg[1] +
                        (cu.pt[k][2] - ct.pt[x][2]) * seg[2]) / len;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        if (!(hi > DEPTH_TOL && lo < len - DEPTH_TOL))
            return -1;
    }
    vec3 px = {ct.pt[x][0], ct.pt[x][1], ct.pt[x][2]}, nx = {ct.nrm[x][0], ct.nrm[x][1], ct.nrm[x][2]};
    vec3 py = {ct.pt[y][0], ct.pt[y][1], ct.pt[y][2]}, ny = {ct.nrm[y][0], ct.nrm[y][1], ct.nrm[y][2]};
    uint32_t vx = shade_vert_add(&px, &nx);
    if (vx == SHADE_NO_VERT)
        return -1;
    uint32_t vy = shade_vert_add(&py, &ny);
    if (vy == SHADE_NO_VERT)
        return -1;
    int32_t tprev = t->prev;
    depth_unlink(ti);
    t = shade_tri_at((uint32_t)ti);
    t->tflags |= MESH_SPLIT;
    int colour = t->colour;
    uint32_t A = t->vtx[0], B = t->vtx[1], C = t->vtx[2];
    int ex = ct.edge[x], ey = ct.edge[y];
    if (ex == 0 && ey == 1) {
        tri_insert(colour, vx, C, A, tprev, ti);
        tri_insert(colour, vx, B, vy, tprev, ti);
        tri_insert(colour, vx, vy, C, tprev, ti);
    } else if (ex == 0 && ey == 2) {
        tri_insert(colour, vy, A, vx, tprev, ti);
        tri_insert(colour, vy, vx, B, tprev, ti);
        tri_insert(colour, vy, B, C, tprev, ti);
    } else {
        tri_insert(colour, vx, vy, A, tprev, ti);
        tri_insert(colour, vx, A, B, tprev, ti);
        tri_insert(colour, vx, C, vy, tprev, ti);
    }
    return 0;
}

/* ---- the order --------------------------------------------------------- */

static uint32_t depth_progress_ms;

int depth_order(shade_order *o)
{
    uint32_t n = shade_tri_count();
    if (n == SHADE_NO_VERT)
        return -1;
    for (uint32_t i = 0; i < n; i++) {
        mesh_tri *t = shade_tri_at(i);
        t->prev = (int32_t)i - 1;
        t->next = i + 1 < n ? (int32_t)i + 1 : -1;
        t->tflags = 0;
        t->mark = -1;
    }
    depth_head = n ? 0 : -1;
    depth_moves = 0;
    depth_limit = depth_move_limit(n);
    uint32_t counted = 0;
    depth_progress_ms = plat_tick_ms();
    int32_t p = depth_head;
    while (p >= 0) {
        if (evt_poll()) {
            o->head = depth_head;
            return -1;
        }
        mesh_tri *tp = shade_tri_at((uint32_t)p);
        if (!(tp->tflags & MESH_VISITED)) {
            tp->tflags |= MESH_VISITED;
            counted++;
            uint32_t now = plat_tick_ms();
            if (now - depth_progress_ms >= 1000) {
                depth_progress_ms = now;
                uint32_t total = shade_tri_count();
                msg_prompt(800, (int)total, (int)(total ? (uint64_t)counted * 100 / total : 100));
            }
        }
        int32_t restart = -1;
        int32_t q = tp->next;
        while (q >= 0) {
            tp = shade_tri_at((uint32_t)p);
            mesh_tri *tq = shade_tri_at((uint32_t)q);
            int32_t qnext = tq->next;
            if (!tri_box_overlap(tp, tq, 4))
                break;
            if (!tri_box_overlap(tp, tq, 3)) {
                q = qnext;
                continue;
            }
            int s1 = tri_side(tp, tq), s2 = tri_side(tq, tp);
            if (!((s1 == 2 || s1 == 3) && (s2 == 1 || s2 == 3))) {
                q = qnext;
                continue;
            }
            int e = tri_edges_cross(tp, tq);
            if (e == 4) {
                if (!tri_contains(tp, tq)) {
                    q = qnext;
                    continue;
                }
                e = 0;
            }
            if (s1 == 3 && s2 == 3 && tri_split(q, p, 0) == 0) {
                q = shade_tri_at((uint32_t)q)->next;
                continue;
            }
            if (e == 1) {
                q = qnext;
                continue;
            }
            if (tq->mark == p) {
                if (s1 == 3 && tri_split(q, p, 1) == 0) {
                    q = shade_tri_at((uint32_t)q)->next;
                    continue;
                }
                if (s2 == 3) {
                    int32_t pprev = tp->prev;
                    if (tri_split(p, q, 1) == 0) {
                        /* P has left the list: go on from where its pieces begin */
                        restart = pprev >= 0 ? shade_tri_at((uint32_t)pprev)->next : depth_head;
                        break;
                    }
                }
                /* a cycle no split breaks: Q stays behind P */
                q = qnext;
                continue;
            }
            if (depth_moves >= depth_limit) {
                q = qnext;
                continue;
            }
            depth_move(q, p);
            depth_moves++;
            if (restart < 0)
                restart = q;
            q = qnext;
        }
        p = restart >= 0 ? restart : shade_tri_at((uint32_t)p)->next;
    }
    o->head = depth_head;
    return 0;
}
