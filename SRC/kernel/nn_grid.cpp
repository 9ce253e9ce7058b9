/*
** nn_grid.cpp -- the nearest-insertion ordering over buckets.
**
** The plain loop scans every remaining node for the next one and every path
** edge for its place: quadratic. Here the nodes sit in two grids (remaining,
** path) and only the few nodes and edges that can win are looked at, then
** scanned in the plain loop's order with its tie rules, so the order is the
** same to the last bit.
**
** Invariants:
** 1. A remaining node's slot is its distance to the nearest path node; it is
**    computed only for candidates, by the same distance call as the plain
**    loop, so values are equal.
** 2. The heap holds one entry per path node with remaining nodes: its
**    nearest remaining node and distance. Remaining nodes only go, so an
**    entry whose node is gone is a lower bound, recomputed when it surfaces.
** 3. A candidate scan is trusted only when no node or edge outside the
**    candidates could have won under the tie rules; otherwise the window
**    widens and the scan repeats. With every node inside it always holds.
** 4. Path order is kept by labels: gaps of 2^32, relabelled when a gap closes.
*/
#include "kernel/nn_int.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

#include "framework/evt.h"

namespace {

struct nn_grid {
    double x0 = 0, y0 = 0, cell = 1;
    int nx = 1, ny = 1;
    std::vector<std::vector<int>> cells;
};

struct nn_heap_ent {
    double d;
    int p, r;
    bool operator>(const nn_heap_ent &o) const { return d > o.d; }
};

struct nn_run {
    std::vector<vec3> pt;
    std::vector<void *> node;
    int ax = 0, ay = 1;
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    nn_grid rem, path;
    std::vector<int> cell_pos;       /* index in its remaining cell, -1 gone */
    std::vector<int> rem_cell;
    int alive = 0;
    std::vector<int> nxt, prv;
    std::vector<uint64_t> label;
    std::vector<int> long_pos;        /* index in long_edges, -1 short */
    std::vector<int> long_edges;
    double lmax = 0;
    std::vector<unsigned> stamp;
    unsigned stamp_now = 0;
    std::priority_queue<nn_heap_ent, std::vector<nn_heap_ent>, std::greater<nn_heap_ent>> heap;
};

} // namespace

static double nn_grid_cx(const nn_run &r, const vec3 &p) { return r.ax == 0 ? p.x : r.ax == 1 ? p.y : p.z; }
static double nn_grid_cy(const nn_run &r, const vec3 &p) { return r.ay == 0 ? p.x : r.ay == 1 ? p.y : p.z; }

static void nn_grid_size(nn_run &r, nn_grid &g, int count)
{
    double ex = r.bx1 - r.bx0, ey = r.by1 - r.by0;
    int n = count < 1 ? 1 : count;
    double cell = std::max(std::sqrt(ex * ey / n), std::max(ex, ey) / n) * 1.5;
    if (!(cell > 0))
        cell = 1;
    g.cell = cell;
    g.x0 = r.bx0;
    g.y0 = r.by0;
    g.nx = std::min(4096, (int)(ex / cell) + 1);
    g.ny = std::min(4096, (int)(ey / cell) + 1);
    g.cells.assign((size_t)g.nx * g.ny, {});
}

static int nn_grid_ix(const nn_grid &g, double v, double o, int n)
{
    double f = (v - o) / g.cell;
    if (!(f > 0))
        return 0;
    return f >= n - 1 ? n - 1 : (int)f;
}

static int nn_grid_cell(const nn_run &r, const nn_grid &g, int i)
{
    return nn_grid_ix(g, nn_grid_cy(r, r.pt[i]), g.y0, g.ny) * g.nx + nn_grid_ix(g, nn_grid_cx(r, r.pt[i]), g.x0, g.nx);
}

static void nn_grid_rem_put(nn_run &r, int i)
{
    int c = nn_grid_cell(r, r.rem, i);
    r.rem_cell[i] = c;
    r.cell_pos[i] = (int)r.rem.cells[c].size();
    r.rem.cells[c].push_back(i);
}

static void nn_grid_rem_take(nn_run &r, int i)
{
    std::vector<int> &v = r.rem.cells[r.rem_cell[i]];
    int at = r.cell_pos[i], last = v.back();
    v[at] = last;
    r.cell_pos[last] = at;
    v.pop_back();
    r.cell_pos[i] = -1;
    r.alive--;
}

/* A sparse remaining grid makes nearest searches walk empty cells. */
static void nn_grid_rem_rebuild(nn_run &r)
{
    std::vector<int> keep;
    for (const auto &c : r.rem.cells)
        keep.insert(keep.end(), c.begin(), c.end());
    nn_grid_size(r, r.rem, (int)keep.size());
    std::sort(keep.begin(), keep.end());
    for (int i : keep)
        nn_grid_rem_put(r, i);
}

/* Calls fn(index) for the nodes of g in the cells within rad of p. */
template <class F>
static void nn_grid_range(const nn_run &r, const nn_grid &g, const vec3 &p, double rad, F fn)
{
    double cx = nn_grid_cx(r, p), cy = nn_grid_cy(r, p);
    int i0 = nn_grid_ix(g, cx - rad, g.x0, g.nx), i1 = nn_grid_ix(g, cx + rad, g.x0, g.nx);
    int j0 = nn_grid_ix(g, cy - rad, g.y0, g.ny), j1 = nn_grid_ix(g, cy + rad, g.y0, g.ny);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            for (int k : g.cells[(size_t)j * g.nx + i])
                fn(k);
}

/* The nearest remaining node to path node p by rings of cells. */
static void nn_grid_push_nearest(nn_run &r, int p)
{
    if (!r.alive)
        return;
    const nn_grid &g = r.rem;
    const vec3 &P = r.pt[p];
    int ci = nn_grid_ix(g, nn_grid_cx(r, P), g.x0, g.nx), cj = nn_grid_ix(g, nn_grid_cy(r, P), g.y0, g.ny);
    double best = DBL_MAX;
    int bi = -1;
    int kmax = std::max(g.nx, g.ny);
    for (int k = 0; k <= kmax; k++) {
        for (int j = cj - k; j <= cj + k; j++) {
            if (j < 0 || j >= g.ny)
                continue;
            bool edge_row = j == cj - k || j == cj + k;
            for (int i = ci - k; i <= ci + k; i += edge_row ? 1 : 2 * k) {
                if (i >= 0 && i < g.nx)
                    for (int q : g.cells[(size_t)j * g.nx + i]) {
                        double d = v3_dist(&P, &r.pt[q]);
                        if (d < best) {
                            best = d;
                            bi = q;
                        }
                    }
                if (k == 0)
                    break;
            }
        }
        /* everything beyond ring k is at least k cells away in the plane */
        if (bi >= 0 && best <= k * g.cell)
            break;
    }
    if (bi >= 0)
        r.heap.push({best, p, bi});
}

static void nn_grid_long_set(nn_run &r, int x)
{
    bool is_long = x != -1 && r.nxt[x] >= 0 && v3_dist(&r.pt[x], &r.pt[r.nxt[x]]) > r.lmax;
    if (is_long && r.long_pos[x] < 0) {
        r.long_pos[x] = (int)r.long_edges.size();
        r.long_edges.push_back(x);
    } else if (!is_long && r.long_pos[x] >= 0) {
        int at = r.long_pos[x], last = r.long_edges.back();
        r.long_edges[at] = last;
        r.long_pos[last] = at;
        r.long_edges.pop_back();
        r.long_pos[x] = -1;
    }
}

static void nn_grid_relabel(nn_run &r, int first)
{
    uint64_t v = 0;
    for (int x = first; x >= 0; x = r.nxt[x], v += (uint64_t)1 << 32)
        r.label[x] = v;
}

/* The next node: the plain loop's scan restricted to the nodes whose slot
** is within the window of the smallest (invariant 3). */
static int nn_grid_next(nn_run &r, int end, double *slot_out, int *near_out)
{
    while (!r.heap.empty() && r.cell_pos[r.heap.top().r] < 0) {
        int p = r.heap.top().p;
        r.heap.pop();
        nn_grid_push_nearest(r, p);
    }
    if (r.heap.empty())
        return -1;
    double m = r.heap.top().d;
    const vec3 R = r.pt[end];
    struct cand {
        int i;
        double slot;
        int near;
    };
    std::vector<cand> cands;
    std::vector<nn_heap_ent> held;
    for (double w = 1e-3;; w *= 8) {
        double T = m + w;
        held.clear();
        cands.clear();
        r.stamp_now++;
        while (!r.heap.empty() && r.heap.top().d <= T) {
            nn_heap_ent e = r.heap.top();
            r.heap.pop();
            if (r.cell_pos[e.r] < 0) {
                nn_grid_push_nearest(r, e.p);
                continue;
            }
            held.push_back(e);
            nn_grid_range(r, r.rem, r.pt[e.p], T, [&](int c) {
                if (r.stamp[c] != r.stamp_now && v3_dist(&r.pt[c], &r.pt[e.p]) <= T) {
                    r.stamp[c] = r.stamp_now;
                    cands.push_back({c, 0, -1});
                }
            });
        }
        for (const nn_heap_ent &e : held)
            r.heap.push(e);
        for (cand &c : cands) {
            double s = DBL_MAX;
            const vec3 &Q = r.pt[c.i];
            nn_grid_range(r, r.path, Q, T, [&](int p) {
                double d = v3_dist(&Q, &r.pt[p]);
                if (d < s) {
                    s = d;
                    c.near = p;
                }
            });
            c.slot = s;
        }
        std::sort(cands.begin(), cands.end(), [](const cand &a, const cand &b) { return a.i < b.i; });
        double best = DBL_MAX, best2 = DBL_MAX, top = -DBL_MAX;
        const cand *pick = nullptr;
        for (const cand &c : cands) {
            double dr = v3_dist(&r.pt[c.i], &R);
            if (best - c.slot > 1e-8 || (std::fabs(c.slot - best) <= 1e-4 && best2 - dr > 1e-8)) {
                best = c.slot;
                best2 = dr;
                pick = &c;
                top = std::max(top, best);
            }
        }
        if (pick && (top <= T - 1e-4 - 1e-6 || (int)cands.size() == r.alive)) {
            *slot_out = pick->slot;
            *near_out = pick->near;
            return pick->i;
        }
    }
}

static double nn_grid_cost(const nn_run &r, const vec3 &A, int x)
{
    const vec3 &X = r.pt[x], &Y = r.pt[r.nxt[x]];
    return v3_dist(&A, &X) + v3_dist(&A, &Y) - v3_dist(&X, &Y);
}

/* The place after which n goes: the plain loop's cheapest insertion, looked
** for among the edges that can reach the bound (invariant 3). An edge of
** length L whose cost is at most T has n within sqrt(T(T+2L))/2 of it. */
static int nn_grid_place(nn_run &r, int n, int near, int first, int end, int edges)
{
    if (first == end)
        return end;
    const vec3 &A = r.pt[n], &E = r.pt[end];
    double dE = v3_dist(&A, &E);
    double u = dE;
    if (near != end)
        u = std::min(u, nn_grid_cost(r, A, near));
    if (near != first)
        u = std::min(u, nn_grid_cost(r, A, r.prv[near]));
    struct cand {
        uint64_t label;
        double cost;
        int x;
    };
    std::vector<cand> cands;
    for (double w = 1e-6;; w *= 8) {
        double T = u + w;
        double rad = std::sqrt(T * (T + 2 * r.lmax)) / 2 * (1 + 1e-9) + 1e-9 + r.lmax;
        cands.clear();
        int seen = 0;
        r.stamp_now++;
        auto consider = [&](int x) {
            if (r.stamp[x] == r.stamp_now || x == end)
                return;
            r.stamp[x] = r.stamp_now;
            seen++;
            double c = nn_grid_cost(r, A, x);
            if (c <= T)
                cands.push_back({r.label[x], c, x});
        };
        for (int x : r.long_edges)
            consider(x);
        nn_grid_range(r, r.path, A, rad, [&](int x) {
            if (r.long_pos[x] < 0 && x != end && v3_dist(&A, &r.pt[x]) <= rad)
                consider(x);
        });
        bool ok = seen == edges;
        if (!ok) {
            ok = true;
            for (const cand &c : cands)
                if (c.cost > T - 1e-7)
                    ok = false;
        }
        if (!ok)
            continue;
        std::sort(cands.begin(), cands.end(), [](const cand &a, const cand &b) { return a.label < b.label; });
        double best = DBL_MAX;
        int place = end;
        for (const cand &c : cands)
            if (best - c.cost > 1e-8) {
                best = c.cost;
                place = c.x;
            }
        if (best - dE > 1e-8)
            place = end;
        return place;
    }
}

int nn_grid_order(lst *l, nn_point_fn point_cb, int dedup)
{
    nn_run r;
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr)) {
        vec3 p;
        point_cb(n, &p);
        r.pt.push_back(p);
        r.node.push_back(n);
    }
    int total = (int)r.pt.size();
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const vec3 &p : r.pt) {
        double v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    /* bucket over the two widest axes */
    int ord[3] = {0, 1, 2};
    std::sort(ord, ord + 3, [&](int a, int b) { return hi[a] - lo[a] > hi[b] - lo[b]; });
    r.ax = ord[0];
    r.ay = ord[1];
    r.bx0 = lo[r.ax];
    r.bx1 = hi[r.ax];
    r.by0 = lo[r.ay];
    r.by1 = hi[r.ay];
    r.cell_pos.assign(total, -1);
    r.rem_cell.assign(total, 0);
    r.nxt.assign(total, -1);
    r.prv.assign(total, -1);
    r.label.assign(total, 0);
    r.long_pos.assign(total, -1);
    r.stamp.assign(total, 0);
    nn_grid_size(r, r.rem, total);
    nn_grid_size(r, r.path, total);
    r.lmax = 3 * r.path.cell;
    for (int i = 1; i < total; i++)
        nn_grid_rem_put(r, i);
    r.alive = total - 1;

    int first = 0, end = 0, cur = 0, edges = 0;
    r.path.cells[nn_grid_cell(r, r.path, 0)].push_back(0);
    *(double *)r.node[0] = 0;
    int step = total / 100 < 1 ? 1 : total / 100;
    int done = 1, reported = 1;
    while (r.alive > 0) {
        if (check_abort())
            return 0;
        if (dedup) {
            std::vector<int> dup;
            nn_grid_range(r, r.rem, r.pt[cur], 1e-8, [&](int c) {
                if (v3_dist(&r.pt[c], &r.pt[cur]) < 1e-8)
                    dup.push_back(c);
            });
            for (int c : dup) {
                nn_grid_rem_take(r, c);
                lst_remove(l, r.node[c]);
            }
        }
        nn_grid_push_nearest(r, cur);
        int n = -1;
        if (r.alive > 0) {
            double slot = 0;
            int near = -1;
            n = nn_grid_next(r, end, &slot, &near);
            *(double *)r.node[n] = slot;
            int place = nn_grid_place(r, n, near, first, end, edges);
            nn_grid_rem_take(r, n);
            lst_move(l, r.node[n], l, r.node[place]);
            int y = r.nxt[place];
            r.nxt[place] = n;
            r.prv[n] = place;
            r.nxt[n] = y;
            if (y >= 0)
                r.prv[y] = n;
            if (place == end) {
                r.label[n] = r.label[place] + ((uint64_t)1 << 32);
                end = n;
            } else {
                r.label[n] = r.label[place] + (r.label[y] - r.label[place]) / 2;
                if (r.label[n] == r.label[place])
                    nn_grid_relabel(r, first);
            }
            edges++;
            nn_grid_long_set(r, place);
            nn_grid_long_set(r, n);
            r.path.cells[nn_grid_cell(r, r.path, n)].push_back(n);
            cur = n;
            if (r.alive * 16 < r.rem.nx * r.rem.ny && r.rem.nx * r.rem.ny > 64)
                nn_grid_rem_rebuild(r);
        }
        done++;
        if (done - reported > step) {
            nn_progress(done, total);
            reported = done;
        }
    }
    nn_progress(total, total);
    return 1;
}
