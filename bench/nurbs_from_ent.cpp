/*
** nurbs_from_ent.cpp -- entities turned into NURBS records: 100,000 curve
** entities (lines, arcs of 10 to 360 degrees, point lists, splines, NURBS
** curves, a tenth of the splines and NURBS curves trimmed) and a thousand
** surfaces (grids and NURBS surfaces), through nurbs_curve_from_entity and
** nurbs_surf_from_entity with the rational mode on and off, each record
** freed again. The baseline writes the same curves and patches by closed
** form straight from the stored data, into one allocation each. The ratio
** per kind and mode is printed at the end; the goal is at least 1/3. The
** arcs with the rational mode off carry the multiple-knot removal the
** conversion runs on them; the splines are also timed with the removal
** the callers ask for (flags 2), against the same baseline.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/db_int.h"
#include "framework/help.h"
#include "kernel/arcline.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"

namespace {

// Fills one database with entities of seven kinds, then times two routes over the same handles:
// the library's conversion, and functions that read the stored bytes and write knots and control
// points by formula. The kind is the index that ties the code together: counts, name tags, handle
// lists, recorded hashes and the switches go by it, so a new kind needs an entry in each. The
// design is built once, by the first run that asks for it, and shared by the later ones. The
// rational mode is set apart from the conversion calls, so a converting run sets it before its
// first call. Ratios are paired by name, so a run must be registered, noted and paired under one
// string.
enum { B_LINE, B_ARC, B_PLIST, B_SPLINE, B_NURBS, B_GRID, B_NSURF, B_KINDS };
const char *const kind_tag[B_KINDS] = {"line", "arc", "plist", "spline", "nurbs", "grid", "nsurf"};
/* entities of each kind: 100,000 curves, 1,000 surfaces */
const int kind_count[B_KINDS] = {25000, 20000, 20000, 20000, 15000, 500, 500};

// Handles grouped by kind, in the order made. The hashes run over them in that order, so making
// the entities in another order changes the recorded values.
struct design {
    std::vector<int32_t> h[B_KINDS];
    design();
};

// Five nodes 2 apart in x, with y going 0, 1.5, 0, 1.5, 0, which makes four segments. A cut spline
// is stored whole first and then gets its trim range written into the record.
int32_t add_spline(double x, double y, bool cut)
{
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (int i = 0; i < 5; i++) {
        vec3 p = {x + 2.0 * i, y + (i & 1 ? 1.5 : 0.0), 0.2 * i}, t = {1, i & 1 ? 0.0 : 0.7, 0.1};
        ent_ptlist_add(&p, &t, i < 4 ? 2.5 : 0.0);
    }
    int32_t h = ent_ptlist_end();
    // Puts the list type back, so that the spline type does not stay set for a list begun later.
    ent_ptlist_set_type(ENT_POINT_LIST);
    if (cut) {
        // The trim ends go straight into the stored record, as 8-byte values 4 and 20 bytes past
        // the header. These offsets must follow the spline record's layout.
        uint32_t off = ent_offset(h, ENT_SPLINE, nullptr);
        double   t0 = 0.3, t1 = 3.4;
        ent_put(off + ENT_HDR + 4, &t0, 8);
        ent_put(off + ENT_HDR + 20, &t1, 8);
    }
    return h;
}

// A cubic on a clamped knot vector: order 4 and 7 points need 11 knots, which leaves four spans
// over 0 to 4. The cut range 0.4 to 3.3 begins and ends inside a span, not on a knot.
int32_t add_nurbs(double x, double y, bool cut)
{
    double   knots[11] = {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    nurbs_cp cps[7];
    for (int i = 0; i < 7; i++)
        cps[i] = {x + i, y + (i % 3) * 0.8, 0.1 * i, 1.0};
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = 4;
    c.n = 7;
    // The curve only points at arrays on this function's stack, so it must not be used after the
    // function returns; what lasts is the stored entity.
    c.knots = knots;
    c.cps = cps;
    c.t0 = cut ? 0.4 : 0.0;
    c.t1 = cut ? 3.3 : 4.0;
    // Stays -1 if the store sets no handle, which the design's check for h < 0 then catches.
    int32_t h = -1;
    nurbs_curve_store(&c, 1, nullptr, &h);
    return h;
}

// Samples z = 0.2 sin(u + v) on 3 rows of 4 nodes, u along the columns. Both tangents carry the
// true slope 0.2 cos(u + v), so neighbouring patches meet smoothly. The maxima 3 and 2 are the
// columns and rows less one.
int32_t add_grid(double x, double y)
{
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
    grid_hdr g{};
    g.rows = 3;
    g.cols = 4;
    g.u_max = 3;
    g.v_max = 2;
    g.iso_u = g.iso_v = 3;
    ent_put(off + ENT_HDR, &g, sizeof g);
    // Set in the local copy after the header was written, only so that grid_surf_node_w can find
    // the nodes.
    g.node_offset = off + sizeof(grid_surf_rec);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            grid_node n{};
            n.P = {x + j, y + i, 0.2 * std::sin(j + i)};
            n.Pu = {1, 0, 0.2 * std::cos(j + i)};
            n.Pv = {0, 1, 0.2 * std::cos(j + i)};
            n.su = n.sv = 1;
            std::memcpy(grid_surf_node_w(i, j, &g), &n, sizeof n);
        }
    // The nodes were copied into place directly, so the end of the database must be moved past
    // them here. The 12 is 3 rows times 4 columns and has to change with them.
    db_set_end(off + sizeof(grid_surf_rec) + 12 * sizeof(grid_node));
    return ent_show(off);
}

// Order 3 in u and 4 in v over a 4 by 4 net, hence 3 + 4 = 7 and 4 + 4 = 8 knots. The net has u
// running fastest: point (i, j) is at j * 4 + i. The range ends 2 and 1 are the last knots.
int32_t add_nsurf(double x, double y)
{
    double   ku[7] = {0, 0, 0, 1, 2, 2, 2}, kv[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    nurbs_cp net[16];
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            net[j * 4 + i] = {x + i, y + j, 0.3 * ((i + j) % 3), 1.0};
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.order_u = 3;
    s.order_v = 4;
    s.n_u = s.n_v = 4;
    s.u_range[1] = 2;
    s.v_range[1] = 1;
    s.knots_u = ku;
    s.knots_v = kv;
    s.net = net;
    s.u_lines = s.v_lines = 3;
    int32_t h = -1;
    nurbs_surf_store(&s, 1, nullptr, &h);
    return h;
}

design::design()
{
    int area[4];
    bench_design_up(640, 480, 131072, 262144, nullptr, area);
    for (int k = 0; k < B_KINDS; k++)
        for (int i = 0; i < kind_count[k]; i++) {
            // Rows of 200 entities, 12 apart, with 3000 in y between kinds. Entity 451 of kind 2
            // lies at x = 12 * 51 = 612, y = 12 * 2 + 6000 = 6024. The largest kind, 25,000 lines,
            // reaches y = 1488, so kinds do not overlap.
            double  x = 12.0 * (i % 200), y = 12.0 * (i / 200) + 3000.0 * k;
            bool    cut = i % 10 == 0;
            int32_t h = -1;
            switch (k) {
            case B_LINE: {
                vec3 a = {x, y, 0}, b = {x + 3, y + 1, 0.5};
                h = ent_new_line(&a, &b);
                break;
            }
            case B_ARC: {
                arc_rec a{};
                a.c = {x, y, 0};
                a.n = {0, 0, 1};
                a.s = {1, 0, 0};
                a.r = 2.0;
                // Steps of 10 degrees: i % 36 of 0 gives 10 degrees, 1 gives 20, and 35 gives 360,
                // the full circle.
                a.sweep = (10.0 + 350.0 * (i % 36) / 35.0) * M_PI / 180.0;
                h = ent_new_arc(&a);
                break;
            }
            case B_PLIST: {
                vec3 p[6];
                for (int j = 0; j < 6; j++)
                    p[j] = {x + j, y + (j & 1), 0.1 * j};
                h = ent_new_polyline(std::span<const vec3>(p, 6), 15);
                break;
            }
            case B_SPLINE: h = add_spline(x, y, cut); break;
            case B_NURBS: h = add_nurbs(x, y, cut); break;
            case B_GRID: h = add_grid(x, y); break;
            case B_NSURF: h = add_nsurf(x, y); break;
            }
            // Stops at once, since a design short of entities would change both the hashes and the
            // work being compared.
            if (h < 0) {
                std::fprintf(stderr, "kind %d entity %d not made\n", k, i);
                std::abort();
            }
            this->h[k].push_back(h);
        }
}

design &the_design()
{
    // Built at the first call and not at registration. The runs call this before they start their
    // clock, so the building is not timed.
    static design d;
    return d;
}

/* ---- the baseline: the same records by closed form, one block each ---- */

struct block {
    // Start of the one allocation that also holds cps: freeing knots releases both arrays, and cps
    // must never be freed by itself.
    double   *knots;
    nurbs_cp *cps;
};

// Lays nk knots first and np control points right behind them. The caller owns the block and
// releases it with efree on its knots.
block block_new(size_t nk, size_t np)
{
    char *m = (char *)emalloc((uint32_t)(nk * sizeof(double) + np * sizeof(nurbs_cp)));
    return {(double *)m, (nurbs_cp *)(m + nk * sizeof(double))};
}

// Order 2 with knots 0, 0, L, L, so the parameter is the distance along the line. The design's
// lines run by (3, 1, 0.5), which gives L = sqrt(10.25), about 3.2.
void closed_line(uint32_t off)
{
    vec3 p[2];
    ent_get(p, off + ENT_HDR, sizeof p);
    block b = block_new(4, 2);
    double L = v3_dist(&p[0], &p[1]);
    b.knots[0] = b.knots[1] = 0;
    b.knots[2] = b.knots[3] = L;
    b.cps[0] = {p[0].x, p[0].y, p[0].z, 1};
    b.cps[1] = {p[1].x, p[1].y, p[1].z, 1};
    // Lets the block's address escape, so that the compiler cannot drop the writes to memory that
    // is freed straight after. The other closed forms end the same way.
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// Order 2 with the summed chord lengths as knots, the first and last doubled. Six points give 8
// knots; the design's chords are each sqrt(2.01), so they run 0, 0, 1.42, 2.84 and so on to 7.09,
// 7.09.
void closed_plist(uint32_t off)
{
    uint16_t n;
    ent_get(&n, off + ENT_HDR, 2);
    // Room for 64 points, while the count comes from the record; the design's lists have 6.
    vec3 p[64];
    ent_get(p, off + ENT_HDR + 2, n * 24u);
    block b = block_new(n + 2u, n);
    b.knots[0] = b.knots[1] = 0;
    for (int i = 0; i < n; i++) {
        b.cps[i] = {p[i].x, p[i].y, p[i].z, 1};
        if (i + 1 < n)
            b.knots[i + 2] = b.knots[i + 1] + v3_dist(&p[i + 1], &p[i]);
    }
    b.knots[n + 1] = b.knots[n];
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// Joins k equal pieces: rational quadratics of at most a quarter turn with the mode on, cubics of
// at most 30 degrees with it off. A sweep of 100 degrees takes 2 quadratics of 50 degrees, or
// floor(3.33) + 1 = 4 cubics of 25 degrees with 13 points and 17 knots.
void closed_arc(uint32_t off, int mode)
{
    arc_rec a;
    ent_get(&a, off + ENT_HDR, sizeof a);
    vec3 v;
    // The second axis of the arc's plane: the point at angle t is the centre plus r times (cos t *
    // s + sin t * v).
    v3_cross(&v, &a.n, &a.s);
    double th = std::min(a.sweep, 2 * M_PI);
    auto at = [&](double t, vec3 *P, vec3 *T) {
        double c = std::cos(t), s = std::sin(t);
        *P = {a.c.x + a.r * (c * a.s.x + s * v.x), a.c.y + a.r * (c * a.s.y + s * v.y),
              a.c.z + a.r * (c * a.s.z + s * v.z)};
        *T = {c * v.x - s * a.s.x, c * v.y - s * a.s.y, c * v.z - s * a.s.z};
    };
    int    k = mode ? (th <= 0.5 * M_PI ? 1 : th <= M_PI ? 2 : th <= 1.5 * M_PI ? 3 : 4)
                    : (int)std::floor(th / (M_PI / 6)) + 1;
    // L is the arc length of one piece, so the knots measure length along the arc.
    double d = th / k, L = d * a.r;
    int    deg = mode ? 2 : 3;
    block  b = block_new((size_t)deg * k + 1 + deg + 1, (size_t)deg * k + 1);
    for (int i = 0; i <= deg; i++)
        b.knots[i] = 0, b.knots[deg * k + 1 + i] = k * L;
    // Each inner joint gets a knot repeated deg times, so that the curve passes through the
    // joint's control point. With deg 2 and k 2 the knots are 0, 0, 0, L, L, 2L, 2L, 2L.
    for (int j = 1; j < k; j++)
        for (int i = 0; i < deg; i++)
            b.knots[deg * (j - 1) + deg + 1 + i] = j * L;
    // Distance from a piece's end to the next control point along the tangent. For a quadratic
    // that is where the end tangents cross: a quarter of radius 2 from (2, 0) has h = 2 and its
    // middle point at the corner (2, 2), with weight cos 45 degrees, about 0.707.
    double h = mode ? a.r * std::tan(0.5 * d) : 4.0 / 3.0 * a.r * std::tan(0.25 * d);
    double w = mode ? std::cos(0.5 * d) : 1.0;
    for (int j = 0; j < k; j++) {
        vec3 P0, T0, P1, T1;
        at(j * d, &P0, &T0);
        at((j + 1) * d, &P1, &T1);
        b.cps[deg * j] = {P0.x, P0.y, P0.z, 1};
        if (mode)
            b.cps[deg * j + 1] = {P0.x + h * T0.x, P0.y + h * T0.y, P0.z + h * T0.z, w};
        else {
            b.cps[deg * j + 1] = {P0.x + h * T0.x, P0.y + h * T0.y, P0.z + h * T0.z, 1};
            b.cps[deg * j + 2] = {P1.x - h * T1.x, P1.y - h * T1.y, P1.z - h * T1.z, 1};
        }
        // The joint is written again as the first point of the next piece, from the same angle, so
        // the value is the same.
        b.cps[deg * (j + 1)] = {P1.x, P1.y, P1.z, 1};
    }
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// One cubic Bezier per segment, neighbours sharing an end point: 5 nodes give 3 * 5 - 2 = 13
// points and 17 knots. Inner knots are triple and add up the chords between nodes. The trim range
// is not applied, so a cut spline is written whole here.
void closed_spline(uint32_t off)
{
    spl_header hd;
    spl_get_header(&hd, off);
    // Room for 16 nodes, while the count comes from the record; the design's splines have 5.
    spl_node_rec nd[16];
    ent_get(nd, hd.node, hd.n * SPL_NODE_SIZE);
    uint32_t m = hd.n, n = 3 * m - 2;
    block    b = block_new(n + 4, n);
    double   d = 0;
    b.knots[0] = b.knots[1] = b.knots[2] = b.knots[3] = 0;
    for (uint32_t s = 0; s + 1 < m; s++) {
        vec3 B[4];
        spl_seg_to_bezier(&nd[s], B);
        for (int i = 0; i < 4; i++)
            b.cps[3 * s + i] = {B[i].x, B[i].y, B[i].z, 1};
        d += std::sqrt((nd[s + 1].p[0] - nd[s].p[0]) * (nd[s + 1].p[0] - nd[s].p[0]) +
                       (nd[s + 1].p[1] - nd[s].p[1]) * (nd[s + 1].p[1] - nd[s].p[1]) +
                       (nd[s + 1].p[2] - nd[s].p[2]) * (nd[s + 1].p[2] - nd[s].p[2]));
        b.knots[3 * s + 4] = b.knots[3 * s + 5] = b.knots[3 * s + 6] = d;
    }
    b.knots[3 * m + 1] = d;
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// The record keeps points and weights in two arrays, which the loop weaves into one. With order 4
// and 7 points, 88 bytes of knots start at 36, the points at 124 and the weights at 292. Copying
// bytes asks no alignment of the record.
void closed_nurbs(uint32_t off)
{
    const uint8_t *r = db_base() + off + ENT_HDR;
    uint16_t       k, n;
    std::memcpy(&k, r, 2);
    std::memcpy(&n, r + 2, 2);
    block b = block_new((size_t)k + n, n);
    std::memcpy(b.knots, r + 36, 8 * ((size_t)k + n));
    const uint8_t *p = r + 36 + 8 * ((size_t)k + n), *w = p + 24 * (size_t)n;
    for (int i = 0; i < n; i++) {
        std::memcpy(&b.cps[i], p + 24 * i, 24);
        std::memcpy(&b.cps[i].w, w + 8 * i, 8);
    }
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// Bicubic patches sharing their border points: 3 rows of 4 nodes give nu = 10, nv = 7, so 70
// points and 10 + 7 + 8 = 25 knots, order 4 both ways.
void closed_grid(uint32_t off)
{
    grid_hdr g;
    grid_surf_header(&g, off);
    grid_node nd[16];
    ent_get(nd, g.node_offset, g.rows * g.cols * (uint32_t)sizeof(grid_node));
    uint32_t nu = 3u * g.cols - 2, nv = 3u * g.rows - 2;
    block    b = block_new(nu + nv + 8, (size_t)nu * nv);
    for (uint32_t r = 0; r + 1 < g.rows; r++)
        for (uint32_t c = 0; c + 1 < g.cols; c++) {
            // Corners in the order (r, c), (r, c + 1), (r + 1, c), (r + 1, c + 1). Patch r = 1, c
            // = 2 then starts at point 3 * 10 + 6 = 36.
            const grid_node N[4] = {nd[r * g.cols + c], nd[r * g.cols + c + 1], nd[(r + 1) * g.cols + c],
                                    nd[(r + 1) * g.cols + c + 1]};
            vec3 B[16];
            grid_patch_to_bezier(N, B);
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    b.cps[(3 * r + i) * nu + 3 * c + j] = {B[4 * i + j].x, B[4 * i + j].y, B[4 * i + j].z, 1};
        }
    for (uint32_t i = 0; i < nu + nv + 8; i++)
        b.knots[i] = i;
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

// The four leading counts are two orders and two point counts. For 3, 4, 4, 4 that is 15 knots
// from byte 60, 16 points from 180 and their weights from 564. Both knot vectors lie back to back,
// so one copy takes them.
void closed_nsurf(uint32_t off)
{
    const uint8_t *r = db_base() + off + ENT_HDR;
    uint16_t       c[4];
    std::memcpy(c, r, 8);
    size_t nk = (size_t)c[0] + c[1] + c[2] + c[3], np = (size_t)c[2] * c[3];
    block  b = block_new(nk, np);
    std::memcpy(b.knots, r + 60, 8 * nk);
    const uint8_t *p = r + 60 + 8 * nk, *w = p + 24 * np;
    for (size_t i = 0; i < np; i++) {
        std::memcpy(&b.cps[i], p + 24 * i, 24);
        std::memcpy(&b.cps[i].w, w + 8 * i, 8);
    }
    benchmark::DoNotOptimize(b.cps);
    efree(b.knots);
}

/* ---- what the conversions give: one hash per kind, mode and flags ---- */

struct bytes_hash {
    // Starts from the hash of no bytes, and put feeds the last result in as the seed, so the order
    // of the calls counts.
    uint64_t h = bench_hash(nullptr, 0);
    void put(const void *p, size_t n) { h = bench_hash(p, n, h); }
};

// Hashes chosen members and the arrays' contents, not the whole struct, whose pointers differ from
// run to run. Some calls read on past the member named, such as 16 bytes from t0, so the order of
// the struct's members is part of the hash.
void hash_curve(bytes_hash *x, const nurbs_curve *c)
{
    x->put(&c->order, 4);
    x->put(&c->n, 4);
    x->put(&c->t0, 16);
    x->put(&c->flags, 8);
    x->put(c->attr_d, 8);
    x->put(&c->state, 2);
    x->put(c->knots, 8 * ((size_t)c->order + c->n));
    x->put(c->cps, sizeof(nurbs_cp) * c->n);
}

// Works as hash_curve does, with the same tie to the order of members; the net counts n_u * n_v
// points.
void hash_surf(bytes_hash *x, const nurbs_surf *s)
{
    x->put(&s->order_u, 16);
    x->put(s->u_range, 32);
    x->put(&s->flags, 12);
    x->put(s->attr_d, 8);
    x->put(&s->state, 2);
    x->put(s->knots_u, 8 * ((size_t)s->order_u + s->n_u));
    x->put(s->knots_v, 8 * ((size_t)s->order_v + s->n_v));
    x->put(s->net, sizeof(nurbs_cp) * s->n_u * s->n_v);
}

/* Printed once, and checked against the hashes recorded, so that a change
** to the conversions that alters any record shows. */
void outputs(benchmark::State &st)
{
    design &d = the_design();
    /* by mode (1, 0), kind and flags (0, 2) */
    static const uint64_t recorded[2][B_KINDS][2] = {
        {{0xcfee4ec00731e33dull, 0xcfee4ec00731e33dull}, {0x60b0f69229d65d76ull, 0x15b84297dd301451ull},
         {0x5bcb269764dd729bull, 0x5bcb269764dd729bull}, {0xea3e8d6fe243c8ffull, 0x04609e0295f0071bull},
         {0xac692df14b8b1a5dull, 0xac692df14b8b1a5dull}, {0x41cab5e58c0ddf13ull, 0x41cab5e58c0ddf13ull},
         {0xc29c6b5949116debull, 0xc29c6b5949116debull}},
        {{0xcfee4ec00731e33dull, 0xcfee4ec00731e33dull}, {0x1e3c953013bec70full, 0x1e3c953013bec70full},
         {0x5bcb269764dd729bull, 0x5bcb269764dd729bull}, {0xea3e8d6fe243c8ffull, 0x04609e0295f0071bull},
         {0xac692df14b8b1a5dull, 0xac692df14b8b1a5dull}, {0x41cab5e58c0ddf13ull, 0x41cab5e58c0ddf13ull},
         {0xc29c6b5949116debull, 0xc29c6b5949116debull}}};
    for (auto _ : st)
        for (int mode = 1; mode >= 0; mode--) {
            rational_mode_set(mode);
            for (int k = 0; k < B_KINDS; k++)
                for (uint32_t flags = 0; flags <= 2; flags += 2) {
                    // A fresh hash for each mode, kind and flags, taken over the whole kind: a
                    // mismatch tells which conversion changed, but not which entity.
                    bytes_hash x;
                    for (int32_t h : d.h[k])
                        if (k == B_GRID || k == B_NSURF) {
                            nurbs_surf s;
                            nurbs_surf_init(&s);
                            // A failed conversion adds nothing, so a record that newly fails also
                            // shows as a changed hash. Surfaces take no flags, which is why their
                            // two recorded values are equal.
                            if (nurbs_surf_from_entity(&s, nullptr, nullptr, h) == 0)
                                hash_surf(&x, &s);
                            nurbs_surf_free(&s);
                        } else {
                            nurbs_curve c;
                            nurbs_curve_init(&c);
                            if (nurbs_curve_from_entity(&c, nullptr, h, flags) == 0)
                                hash_curve(&x, &c);
                            nurbs_curve_free(&c);
                        }
                    std::fprintf(stderr, "outputs %-6s mode %d flags %u: %016llx\n", kind_tag[k], mode,
                                 flags, (unsigned long long)x.h);
                    // The table's first row is mode 1, hence 1 - mode; flags 0 and 2 become
                    // columns 0 and 1.
                    bench_ratio_recorded_hash(st, std::string("outputs ") + kind_tag[k], "the records",
                                              x.h, recorded[1 - mode][k][flags / 2]);
                }
        }
}

/* ---- the runs ---- */

/* flags 0: the records as the entities give them, the curves the closed
** form writes; flags 2 adds the multiple-knot removal. */
void convert(benchmark::State &st, int kind, int mode, uint32_t flags, const std::string &name)
{
    design &d = the_design();
    rational_mode_set(mode);
    bench_ratio_clock clock;
    for (auto _ : st)
        for (int32_t h : d.h[kind]) {
            if (kind == B_GRID || kind == B_NSURF) {
                nurbs_surf s;
                // SkipWithError marks the run as failed but does not leave this loop; the
                // remaining handles are still gone through.
                if (nurbs_surf_from_entity(&s, nullptr, nullptr, h) != 0)
                    st.SkipWithError("surface not converted");
                nurbs_surf_free(&s);
            } else {
                nurbs_curve c;
                if (nurbs_curve_from_entity(&c, nullptr, h, flags) != 0)
                    st.SkipWithError("curve not converted");
                nurbs_curve_free(&c);
            }
        }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)d.h[kind].size());
    clock.note(st, name, (double)st.iterations() * (double)d.h[kind].size());
}

// Offsets are looked up before the clock starts, so the baseline does not pay for finding an
// entity from its handle, which the conversion does. They hold only while no entity moves. Only
// arcs depend on the mode; the other kinds do the same work in both.
void closed(benchmark::State &st, int kind, int mode, const std::string &name)
{
    design &d = the_design();
    std::vector<uint32_t> offs;
    for (int32_t h : d.h[kind])
        offs.push_back(ent_offset(h, 0, nullptr));
    bench_ratio_clock clock;
    for (auto _ : st)
        for (uint32_t off : offs)
            switch (kind) {
            case B_LINE: closed_line(off); break;
            case B_ARC: closed_arc(off, mode); break;
            case B_PLIST: closed_plist(off); break;
            case B_SPLINE: closed_spline(off); break;
            case B_NURBS: closed_nurbs(off); break;
            case B_GRID: closed_grid(off); break;
            case B_NSURF: closed_nsurf(off); break;
            }
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)offs.size());
    clock.note(st, name, (double)st.iterations() * (double)offs.size());
}

// Registers the hash check first, then each conversion beside its closed form, such as
// convert_arc_rational with closed_arc_rational.
int register_all()
{
    benchmark::RegisterBenchmark("outputs", outputs)->Iterations(bench_iterations(1));
    for (int mode = 1; mode >= 0; mode--)
        for (int k = 0; k < B_KINDS; k++) {
            std::string tag = std::string(kind_tag[k]) + (mode ? "_rational" : "_polynomial");
            std::string ours = "convert_" + tag, peer = "closed_" + tag;
            benchmark::RegisterBenchmark(ours.c_str(), convert, k, mode, 0u, ours)->Repetitions(bench_repetitions(3))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(peer.c_str(), closed, k, mode, peer)->Repetitions(bench_repetitions(3))
                ->Unit(benchmark::kMillisecond);
            bench_ratio_pair(ours.c_str(), peer.c_str());
            if (k == B_SPLINE) {
                // The removal run has no baseline of its own and is paired with the one registered
                // just above.
                std::string rem = "convert_" + tag + "_removal";
                benchmark::RegisterBenchmark(rem.c_str(), convert, k, mode, 2u, rem)->Repetitions(bench_repetitions(3))
                    ->Unit(benchmark::kMillisecond);
                bench_ratio_pair(rem.c_str(), peer.c_str());
            }
        }
    return 0;
}

// The initialiser is what registers the runs, before main starts; the value itself carries
// nothing.
const int registered = register_all();

}  // namespace
