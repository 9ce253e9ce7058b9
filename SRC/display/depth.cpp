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
**  4. depth_rank grows along the list, so the later triangles a reference
**     meets can be taken from a grid of screen boxes in list order instead
**     of walking every triangle whose depth range it overlaps. Because the
**     list is sorted by minimum z, those are exactly the later triangles
**     that overlap it in z; the walk and the grid visit the same pairs in
**     the same order.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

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

int depth_plain_scan;

/* list positions: rank grows along the list */
static std::vector<double> depth_rank;
static int depth_renumbered;
/* pieces of a split triangle: [lo, hi) in the store */
static std::vector<uint32_t> depth_child_lo, depth_child_hi;
/* the grid of screen boxes of the triangles the order started with */
struct grid_item {
    float    x0, y0, x1, y1;   /* the screen box, kept here to spare a visit to the record */
    uint32_t tri;
};
static std::vector<uint32_t>  grid_start;
static std::vector<grid_item> grid_items;
static double grid_x0, grid_y0, grid_cw, grid_ch;
static int    grid_nx, grid_ny;
/* candidates gathered once per reference, by stamp */
static std::vector<uint32_t> depth_stamp;
static uint32_t depth_stamp_now;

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

/* ---- list positions ---------------------------------------------------- */

static void depth_grow(uint32_t n)
{
    if (depth_rank.size() < n) {
        size_t m = std::max<size_t>(n, depth_rank.size() * 2);
        depth_rank.resize(m, 0.0);
        depth_child_lo.resize(m, 0);
        depth_child_hi.resize(m, 0);
        depth_stamp.resize(m, 0);
    }
}

static void depth_renumber()
{
    double r = 0;
    for (int32_t i = depth_head; i >= 0; i = shade_tri_at((uint32_t)i)->next)
        depth_rank[(size_t)i] = r++;
    depth_renumbered = 1;
}

/* A rank for I, which now sits between PREV and NEXT (-1 none). */
static void depth_place(int32_t i, int32_t prev, int32_t next)
{
    for (;;) {
        double lo = prev >= 0 ? depth_rank[(size_t)prev] : 0, hi = next >= 0 ? depth_rank[(size_t)next] : 0;
        double r = prev < 0 && next < 0 ? 0 : prev < 0 ? hi - 1 : next < 0 ? lo + 1 : lo + (hi - lo) / 2;
        if ((prev < 0 || r > lo) && (next < 0 || r < hi)) {
            depth_rank[(size_t)i] = r;
            return;
        }
        depth_renumber();
    }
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
    depth_place(qi, pp, pi);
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
    depth_grow(idx + 1);
    depth_place((int32_t)idx, prev, cur);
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
    uint32_t first = shade_tri_count();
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
    uint32_t end = shade_tri_count();
    depth_grow(end);
    depth_child_lo[(size_t)ti] = first;
    depth_child_hi[(size_t)ti] = end;
    return 0;
}

/* ---- the grid of screen boxes ----------------------------------------- */

static void grid_cells(const float *box, int c[4])
{
    c[0] = (int)std::floor((box[0] - grid_x0) / grid_cw);
    c[1] = (int)std::floor((box[1] - grid_y0) / grid_ch);
    c[2] = (int)std::floor((box[3] - grid_x0) / grid_cw);
    c[3] = (int)std::floor((box[4] - grid_y0) / grid_ch);
    c[0] = std::clamp(c[0], 0, grid_nx - 1);
    c[2] = std::clamp(c[2], 0, grid_nx - 1);
    c[1] = std::clamp(c[1], 0, grid_ny - 1);
    c[3] = std::clamp(c[3], 0, grid_ny - 1);
}

/* Cells about the mean box size, at most a few per triangle. */
static void grid_build(uint32_t n)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY, sw = 0, sh = 0;
    for (uint32_t i = 0; i < n; i++) {
        const float *b = shade_tri_at(i)->box;
        x0 = std::min(x0, (double)b[0]);
        y0 = std::min(y0, (double)b[1]);
        x1 = std::max(x1, (double)b[3]);
        y1 = std::max(y1, (double)b[4]);
        sw += (double)b[3] - b[0];
        sh += (double)b[4] - b[1];
    }
    double w = x1 - x0, h = y1 - y0;
    if (!(n > 0 && std::isfinite(w) && std::isfinite(h))) {
        w = h = 0;
        x0 = y0 = 0;
    }
    double cw = n ? 2 * sw / n : 1, ch = n ? 2 * sh / n : 1;
    cw = std::max(cw, w / 4096);
    ch = std::max(ch, h / 4096);
    if (!(cw > 0))
        cw = 1;
    if (!(ch > 0))
        ch = 1;
    int nx = std::min(4096, (int)(w / cw) + 1), ny = std::min(4096, (int)(h / ch) + 1);
    while ((double)nx * ny > 2.0 * n + 16) {
        if (nx >= ny)
            nx = (nx + 1) / 2;
        else
            ny = (ny + 1) / 2;
    }
    grid_x0 = x0;
    grid_y0 = y0;
    grid_nx = nx;
    grid_ny = ny;
    grid_cw = std::max(cw, w / nx);
    grid_ch = std::max(ch, h / ny);
    if (!(grid_cw > 0))
        grid_cw = 1;
    if (!(grid_ch > 0))
        grid_ch = 1;
    grid_start.assign((size_t)nx * ny + 1, 0);
    int c[4];
    for (uint32_t i = 0; i < n; i++) {
        grid_cells(shade_tri_at(i)->box, c);
        for (int y = c[1]; y <= c[3]; y++)
            for (int x = c[0]; x <= c[2]; x++)
                grid_start[(size_t)y * nx + x + 1]++;
    }
    for (size_t k = 1; k < grid_start.size(); k++)
        grid_start[k] += grid_start[k - 1];
    grid_items.resize(grid_start.back());
    std::vector<uint32_t> fill(grid_start.begin(), grid_start.end() - 1);
    for (uint32_t i = 0; i < n; i++) {
        const float *b = shade_tri_at(i)->box;
        grid_cells(b, c);
        for (int y = c[1]; y <= c[3]; y++)
            for (int x = c[0]; x <= c[2]; x++)
                grid_items[fill[(size_t)y * nx + x]++] = {b[0], b[1], b[3], b[4], i};
    }
}

/* ---- one pair ---------------------------------------------------------- */

enum { PAIR_NEXT, PAIR_Q_SPLIT, PAIR_P_SPLIT };

/* P and Q overlap on the screen and in depth, Q later in the list: moves Q
** in front of P or splits one of them. */
static int depth_pair(int32_t p, int32_t q, int32_t *restart)
{
    mesh_tri *tp = shade_tri_at((uint32_t)p), *tq = shade_tri_at((uint32_t)q);
    int s1 = tri_side(tp, tq), s2 = tri_side(tq, tp);
    if (!((s1 == 2 || s1 == 3) && (s2 == 1 || s2 == 3)))
        return PAIR_NEXT;
    int e = tri_edges_cross(tp, tq);
    if (e == 4) {
        if (!tri_contains(tp, tq))
            return PAIR_NEXT;
        e = 0;
    }
    if (s1 == 3 && s2 == 3 && tri_split(q, p, 0) == 0)
        return PAIR_Q_SPLIT;
    if (e == 1)
        return PAIR_NEXT;
    if (tq->mark == p) {
        if (s1 == 3 && tri_split(q, p, 1) == 0)
            return PAIR_Q_SPLIT;
        if (s2 == 3) {
            int32_t pprev = tp->prev;
            if (tri_split(p, q, 1) == 0) {
                /* P has left the list: go on from where its pieces begin */
                *restart = pprev >= 0 ? shade_tri_at((uint32_t)pprev)->next : depth_head;
                return PAIR_P_SPLIT;
            }
        }
        /* a cycle no split breaks: Q stays behind P */
        return PAIR_NEXT;
    }
    if (depth_moves >= depth_limit)
        return PAIR_NEXT;
    depth_move(q, p);
    depth_moves++;
    if (*restart < 0)
        *restart = q;
    return PAIR_NEXT;
}

/* The later triangles overlapping P, walked along the list. */
static int32_t depth_scan_list(int32_t p)
{
    int32_t restart = -1;
    int32_t q = shade_tri_at((uint32_t)p)->next;
    while (q >= 0) {
        mesh_tri *tp = shade_tri_at((uint32_t)p), *tq = shade_tri_at((uint32_t)q);
        int32_t qnext = tq->next;
        if (!tri_box_overlap(tp, tq, 4))
            break;
        if (!tri_box_overlap(tp, tq, 3)) {
            q = qnext;
            continue;
        }
        int r = depth_pair(p, q, &restart);
        if (r == PAIR_P_SPLIT)
            break;
        q = r == PAIR_Q_SPLIT ? shade_tri_at((uint32_t)q)->next : qnext;
    }
    return restart;
}

static std::vector<int32_t> depth_cand;

static bool depth_later(int32_t a, int32_t b) { return depth_rank[(size_t)a] > depth_rank[(size_t)b]; }

/* A candidate Q of P, or the live pieces of Q when it was split. */
static void depth_gather(int32_t p, const mesh_tri *tp, int32_t q)
{
    const mesh_tri *tq = shade_tri_at((uint32_t)q);
    if (!tri_box_overlap(tp, tq, 3))
        return;
    if (tq->tflags & MESH_SPLIT) {
        for (uint32_t k = depth_child_lo[(size_t)q]; k < depth_child_hi[(size_t)q]; k++)
            depth_gather(p, tp, (int32_t)k);
        return;
    }
    if (q != p && depth_rank[(size_t)q] > depth_rank[(size_t)p])
        depth_cand.push_back(q);
}

/* The same pairs as the walk, taken from the grid in list order. */
static int32_t depth_scan_grid(int32_t p)
{
    int32_t restart = -1;
    const mesh_tri *tp = shade_tri_at((uint32_t)p);
    depth_cand.clear();
    if (++depth_stamp_now == 0) {
        std::fill(depth_stamp.begin(), depth_stamp.end(), 0);
        depth_stamp_now = 1;
    }
    int c[4];
    grid_cells(tp->box, c);
    for (int y = c[1]; y <= c[3]; y++)
        for (int x = c[0]; x <= c[2]; x++) {
            size_t cell = (size_t)y * grid_nx + x;
            for (uint32_t k = grid_start[cell]; k < grid_start[cell + 1]; k++) {
                const grid_item &g = grid_items[k];
                /* the test tri_box_overlap makes, on the copy */
                if (!(std::max(g.x0, tp->box[0]) < (tp->box[0] <= g.x0 ? tp->box[3] : g.x1)) ||
                    !(std::max(g.y0, tp->box[1]) < (tp->box[1] <= g.y0 ? tp->box[4] : g.y1)))
                    continue;
                uint32_t q = g.tri;
                if (depth_stamp[q] == depth_stamp_now)
                    continue;
                depth_stamp[q] = depth_stamp_now;
                depth_gather(p, tp, (int32_t)q);
            }
        }
    std::make_heap(depth_cand.begin(), depth_cand.end(), depth_later);
    depth_renumbered = 0;
    while (!depth_cand.empty()) {
        std::pop_heap(depth_cand.begin(), depth_cand.end(), depth_later);
        int32_t q = depth_cand.back();
        depth_cand.pop_back();
        tp = shade_tri_at((uint32_t)p);
        const mesh_tri *tq = shade_tri_at((uint32_t)q);
        if (!tri_box_overlap(tp, tq, 4))
            break;
        uint32_t before = shade_tri_count();
        int r = depth_pair(p, q, &restart);
        if (r == PAIR_P_SPLIT)
            break;
        if (depth_renumbered) {
            /* every rank changed: drop the split ones and order again */
            depth_cand.erase(std::remove_if(depth_cand.begin(), depth_cand.end(),
                                            [](int32_t i) { return (shade_tri_at((uint32_t)i)->tflags & MESH_SPLIT) != 0; }),
                             depth_cand.end());
            std::make_heap(depth_cand.begin(), depth_cand.end(), depth_later);
            depth_renumbered = 0;
        }
        if (r == PAIR_Q_SPLIT) {
            uint32_t after = shade_tri_count();
            for (uint32_t k = before; k < after; k++) {
                if (tri_box_overlap(tp, shade_tri_at(k), 3)) {
                    depth_cand.push_back((int32_t)k);
                    std::push_heap(depth_cand.begin(), depth_cand.end(), depth_later);
                }
            }
        }
    }
    return restart;
}

/* ---- the order --------------------------------------------------------- */

static uint32_t depth_progress_ms;

int depth_order(shade_order *o)
{
    uint32_t n = shade_tri_count();
    if (n == SHADE_NO_VERT)
        return -1;
    shade_tris_ready();
    for (uint32_t i = 0; i < n; i++) {
        mesh_tri *t = shade_tri_at(i);
        t->prev = (int32_t)i - 1;
        t->next = i + 1 < n ? (int32_t)i + 1 : -1;
        t->tflags = 0;
        t->mark = -1;
    }
    depth_head = n ? 0 : -1;
    depth_grow(n);
    for (uint32_t i = 0; i < n; i++) {
        depth_rank[i] = i;
        depth_child_lo[i] = depth_child_hi[i] = 0;
        depth_stamp[i] = 0;
    }
    depth_stamp_now = 0;
    if (!depth_plain_scan)
        grid_build(n);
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
        int32_t restart = depth_plain_scan ? depth_scan_list(p) : depth_scan_grid(p);
        p = restart >= 0 ? restart : shade_tri_at((uint32_t)p)->next;
    }
    o->head = depth_head;
    return 0;
}
