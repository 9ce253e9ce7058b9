/*
** spatial.cpp -- the spatial searches against brute force, the polygon
** scan per line, and the triangulation rate.
**
** Goals: (a) over 100,000 random segments and arcs, a hash query and a grid
** query (each with the exact test on what they return) at least 20 times
** faster than testing every element, with the same hits; (b) a scan line of
** a polygon of 1,000 or 100,000 points in time linear in its points;
** (c) triangles per second for a million quads and for faces of 10,000
** corners, the time per triangle of the large faces within 2x of the quads'.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/bucket.h"
#include "kernel/grid.h"
#include "kernel/poly.h"
#include "kernel/tri.h"
#include "platform/plat.h"
#include "toolpath/c2d.h"
#include "toolpath/gen_bnd.h"

// Times three groups of kernel routines on generated data, checking their answers against direct
// computation or recorded counts. Each benchmark goes through bench_open, directly or through
// bench_world, and then reuses data built on first use and kept for the rest of the run. The
// searches share one world, in which the hash, the grid and the plain list hold the same elements
// under the same index. The scans read their polygon through the vs_ callbacks, which must be
// registered with poly_set_source first. The triangulation rows fill a mesh store and count
// triangles through a callback. Fixed seeds make the inputs repeatable.
static constexpr double PI = std::numbers::pi;

/* ---- what the searches use of modules outside the kernel ---- */

static double bench_ang(double x, double y) { return atan2(y, x); }
// Tells whether the direction from the arc's centre to (x, y) falls within its sweep. The distance
// from the centre is not tested, so callers must already know that the point lies on the circle.
static int bench_in_arc(const arc_rec *a, double x, double y)
{
    double w = bench_ang(x - a->c.x, y - a->c.y), s = bench_ang(a->s.x, a->s.y);
    // The angle is measured from the start in the arc's own direction, so a normal pointing down
    // swaps the subtraction.
    double t = a->n.z > 0 ? w - s : s - w;
    // The difference of two atan2 results lies between -2 PI and 2 PI. Adding 4 PI makes it
    // positive, because fmod keeps the sign of its first argument.
    t = fmod(t + 4 * PI, 2 * PI);
    // Dividing 2e-5 by the radius turns a length along the arc into an angle, so the slack at the
    // ends is the same length for every radius. The second test takes in points just before the
    // start, whose angle has wrapped to nearly 2 PI.
    return t <= a->sweep + 2e-5 / a->r || t >= 2 * PI - 2e-5 / a->r;
}
int c2d_in_sweep(const arc_rec *arc, const vec3 *, const vec3 *, const vec3 *p)
{
    return bench_in_arc(arc, p->x, p->y);
}
// Leaves the sweep record untouched. This works because c2d_sweep_has ignores that record and
// computes the answer from the arc each time.
void c2d_sweep_make(c2d_sweep *, const arc_rec *, const vec3 *) {}
int c2d_sweep_has(const c2d_sweep *, const arc_rec *arc, const vec3 *p)
{
    return bench_in_arc(arc, p->x, p->y);
}

// Sets up memory, the crossing table and a headless platform once a program. Each benchmark
// reaches it, so any one of them can be run alone by a filter.
static void bench_open()
{
    static bool open;
    if (open)
        return;
    mem_init();
    bnd_alloc();   /* the scans' crossing table */
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = 640;
    o.height = 480;
    if (plat_init(&o) != 0)
        std::abort();
    open = true;
}

// A 64-bit linear congruential generator. The same seed replays the same numbers, which lets a
// benchmark time the very inputs it has just checked.
struct rng {
    unsigned long long s;
    double uni(double lo, double hi)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The shift drops the 11 low bits, the weakest of such a generator, and keeps 53, as many
        // as a double holds exactly. Dividing by 2^53 gives a fraction from 0 to just below 1.
        return lo + (hi - lo) * (double)(s >> 11) / 9007199254740992.0;
    }
};

/* ---- (a) hash and grid against brute force ---- */

struct elem {
    // Non-zero for an arc, described by a with its ends in p and q; zero for the straight segment
    // from p to q, where a stays zeroed.
    int arc;
    vec3 p, q;
    arc_rec a;
};

// Twice the signed area of the triangle o, p, q: positive when q lies left of the line from o to
// p. For (0,0), (1,0), (0,1) it is 1.
static double cr(const vec3 &o, const vec3 &p, const vec3 &q)
{
    return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

// The exact test shared by the three searches, so that their hits can differ only through the
// candidates they are given. An element counts once even if the query crosses it twice.
static int meets(const vec3 &a, const vec3 &b, const elem &e)
{
    if (!e.arc) {
        // Two segments cross when each one's ends lie on different sides of the other. Zero counts
        // with the negative side, so collinear segments, with four zeros, are no hit.
        double d1 = cr(e.p, e.q, a), d2 = cr(e.p, e.q, b), d3 = cr(a, b, e.p), d4 = cr(a, b, e.q);
        return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
    }
    double dx = b.x - a.x, dy = b.y - a.y, fx = a.x - e.a.c.x, fy = a.y - e.a.c.y;
    // Puts the query point a + t (b - a) into the circle's equation, giving A t^2 + B t + C = 0.
    // From (0,0) to (10,0) against radius 1 at (5,0): A = 100, B = -100, C = 24, so the
    // discriminant is 400 and t is 0.4 or 0.6, at x = 4 and 6. A is the squared query length and
    // must not be zero.
    double A = dx * dx + dy * dy, B = 2 * (fx * dx + fy * dy), C = fx * fx + fy * fy - e.a.r * e.a.r;
    double disc = B * B - 4 * A * C;
    if (disc < 0)
        return 0;
    for (double sg : {-1.0, 1.0}) {
        double t = (-B + sg * sqrt(disc)) / (2 * A);
        if (t >= 0 && t <= 1 && bench_in_arc(&e.a, a.x + t * dx, a.y + t * dy))
            return 1;
    }
    return 0;
}

struct world {
    // The position in this vector is the element's identity: the hash carries it as a node's
    // serial and the grid as its id, so elements must not be reordered once they are indexed.
    std::vector<elem> elems;
    std::vector<bucket_node *> nodes;
    bucket_ctx *ctx = nullptr;
    grid_idx *grid = nullptr;
    std::vector<std::pair<vec3, vec3>> queries;
};

static world *bench_world()
{
    static world *w;
    if (w)
        return w;
    bench_open();
    w = new world;
    rng r{77};
    const int N = 100000;
    const double S = 1000;   /* the square the elements lie in */
    w->ctx = bucket_create(1e-6);
    bucket_set_cell(w->ctx, 12, 12);   /* about 7,000 cells: short slot chains */
    w->grid = grid_create(GRID_BLOCKS, 6000000, 250000, 0, 0, 0, S, S);
    if (!w->ctx || !w->grid)
        std::abort();
    for (int i = 0; i < N; i++) {
        elem e{};
        bucket_new_loop(w->ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        bucket_node *n;
        if (i % 2) {
            e.arc = 1;
            double c = r.uni(-PI, PI);
            // Centres keep 5 from the edges and radii stay below 4, so the whole circle and its
            // box lie inside the square the grid covers. The normal points up, so the sweep runs
            // counter-clockwise.
            e.a = {{r.uni(5, S - 5), r.uni(5, S - 5), 0}, {0, 0, 1}, {cos(c), sin(c), 0},
                   r.uni(0.1, 2 * PI - 0.1), r.uni(0.2, 4)};
            e.p = {e.a.c.x + e.a.r * e.a.s.x, e.a.c.y + e.a.r * e.a.s.y, 0};
            double t = c + e.a.sweep;
            e.q = {e.a.c.x + e.a.r * cos(t), e.a.c.y + e.a.r * sin(t), 0};
            n = bucket_add_arc(w->ctx, &e.a, &e.p, &e.q, 0);
            /* the grid takes an arc as the segments of its box's sides */
            vec2 b0 = {e.a.c.x - e.a.r, e.a.c.y - e.a.r}, b1 = {e.a.c.x + e.a.r, e.a.c.y - e.a.r};
            vec2 b2 = {e.a.c.x + e.a.r, e.a.c.y + e.a.r}, b3 = {e.a.c.x - e.a.r, e.a.c.y + e.a.r};
            if (!grid_add_seg(w->grid, i, &b0, &b1) || !grid_add_seg(w->grid, i, &b1, &b2) ||
                !grid_add_seg(w->grid, i, &b2, &b3) || !grid_add_seg(w->grid, i, &b3, &b0))
                std::abort();
        } else {
            e.p = {r.uni(0, S), r.uni(0, S), 0};
            double len = r.uni(0.1, 8), a = r.uni(-PI, PI);
            // Ends are clamped to the square: from x = 998 a step of 6 stops at 1000, not 1004.
            // Clamping can shorten a segment and turn it.
            e.q = {std::fmin(S, std::fmax(0, e.p.x + len * cos(a))), std::fmin(S, std::fmax(0, e.p.y + len * sin(a))), 0};
            bucket_add_point(w->ctx, &e.p, 0);
            n = bucket_add_point(w->ctx, &e.q, 0);
            vec2 p = {e.p.x, e.p.y}, q = {e.q.x, e.q.y};
            if (!grid_add_seg(w->grid, i, &p, &q))
                std::abort();
        }
        if (!n)
            std::abort();
        // For a straight segment this is the node of its second point, for an arc the node
        // bucket_add_arc returned. hits_hash finds the element through this number alone.
        n->serial = (uint32_t)i;   /* the element index, for the exact test */
        w->elems.push_back(e);
        w->nodes.push_back(n);
    }
    for (int k = 0; k < 1000; k++) {
        vec3 a = {r.uni(0, S), r.uni(0, S), 0};
        double len = r.uni(5, 40), t = r.uni(-PI, PI);
        vec3 b = {std::fmin(S, std::fmax(0, a.x + len * cos(t))), std::fmin(S, std::fmax(0, a.y + len * sin(t))), 0};
        w->queries.push_back({a, b});
    }
    return w;
}

// The reference answer: indices come out ascending and once each, the form the other two lists
// must match exactly.
static std::vector<int> hits_brute(world *w, const vec3 &a, const vec3 &b)
{
    std::vector<int> h;
    for (size_t i = 0; i < w->elems.size(); i++)
        if (meets(a, b, w->elems[i]))
            h.push_back((int)i);
    return h;
}

static std::vector<int> hits_hash(world *w, const vec3 &a, const vec3 &b)
{
    std::vector<int> h;
    bucket_insert_seg(w->ctx, nullptr, &a, &b, BKI_EXISTING);
    // The query's state lives in the context, so a world serves one query at a time, closed by
    // bucket_query_end.
    for (bucket_node *n; (n = bucket_iter_next(w->ctx));)
        if (meets(a, b, w->elems[n->serial]))
            h.push_back((int)n->serial);
    bucket_query_end(w->ctx);
    // Candidates come in the hash's own order, so they are sorted before the comparison with brute
    // force. Duplicates are not removed; an element returned twice would fail the check.
    std::sort(h.begin(), h.end());
    return h;
}

static std::vector<int> hits_grid(world *w, const vec3 &a, const vec3 &b)
{
    std::vector<int> h;
    vec2 p = {a.x, a.y}, q = {b.x, b.y};
    if (grid_query_seg(w->grid, &p, &q) != 0)
        std::abort();
    // A negative id ends the query. Ids are neither sorted nor made unique here, so the check
    // passes only if the grid gives them ascending and once each, although an arc was added as
    // four segments.
    for (int id; (id = grid_query_next(w->grid)) >= 0;)
        if (meets(a, b, w->elems[id]))
            h.push_back(id);
    return h;
}

static void BM_SegmentQueryBrute(benchmark::State &st)
{
    world *w = bench_world();
    size_t k = 0, n = 0;
    for (auto _ : st) {
        auto &q = w->queries[k++ % w->queries.size()];
        n += hits_brute(w, q.first, q.second).size();
    }
    st.counters["hits/query"] = (double)n / st.iterations();
}

static void BM_SegmentQueryHash(benchmark::State &st)
{
    world *w = bench_world();
    /* the same hits as brute force, on every query */
    for (auto &q : w->queries)
        if (hits_hash(w, q.first, q.second) != hits_brute(w, q.first, q.second)) {
            st.SkipWithError("hash hits differ from brute force");
            return;
        }
    size_t k = 0;
    for (auto _ : st) {
        auto &q = w->queries[k++ % w->queries.size()];
        benchmark::DoNotOptimize(hits_hash(w, q.first, q.second));
    }
}

static void BM_SegmentQueryGrid(benchmark::State &st)
{
    world *w = bench_world();
    for (auto &q : w->queries)
        if (hits_grid(w, q.first, q.second) != hits_brute(w, q.first, q.second)) {
            st.SkipWithError("grid hits differ from brute force");
            return;
        }
    size_t k = 0;
    for (auto _ : st) {
        auto &q = w->queries[k++ % w->queries.size()];
        benchmark::DoNotOptimize(hits_grid(w, q.first, q.second));
    }
}

// Times the candidates alone: they are counted without an exact test, and the count is not
// compared with anything.
static void BM_CircleQueryHash(benchmark::State &st)
{
    world *w = bench_world();
    size_t k = 0;
    for (auto _ : st) {
        auto &q = w->queries[k++ % w->queries.size()];
        bucket_query_circle(w->ctx, &q.first, 10, 0);
        int n = 0;
        while (bucket_iter_next(w->ctx))
            n++;
        bucket_query_end(w->ctx);
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_SegmentQueryBrute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentQueryHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentQueryGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CircleQueryHash)->Unit(benchmark::kMicrosecond);

/* ---- (b) scan lines ---- */

struct vsrc {
    // Closed by repeating the first point at the end, so n corners take n + 1 entries and edge i
    // runs from point i to point i + 1.
    std::vector<vec2> pts;
    double box[4];
};
static int vs_select(void *s, int32_t i) { (void)s; return i == 0 ? 0 : -1; }
static int32_t vs_count(void *s) { return (int32_t)((vsrc *)s)->pts.size(); }
static int vs_point(vec2 *out, void *s, int32_t k)
{
    *out = ((vsrc *)s)->pts[k];
    return 0;
}
static int vs_sense(void *) { return 1; }
static int vs_flip(void *) { return 0; }
static int32_t vs_loops(void *) { return 1; }
static int vs_box(void *s, double out[4])
{
    std::memcpy(out, ((vsrc *)s)->box, sizeof(double) * 4);
    return 0;
}

static vsrc *bench_poly(int n)
{
    // One slot for up to 1,000 points and one for more. Two different sizes on the same side of
    // that limit would share whichever polygon was made first.
    static std::vector<vsrc *> made(2);
    vsrc *&v = made[n > 1000];
    if (v)
        return v;
    v = new vsrc;
    rng r{(unsigned long long)n};
    for (int i = 0; i < n; i++) {
        // Corner i stays within the first 0.8 of its own angular step, so the angles strictly
        // increase and the outline runs counter-clockwise around the origin without crossing
        // itself, however much the radius jumps between 50 and 100.
        double t = 2 * PI * (i + r.uni(0, 0.8)) / n, rad = r.uni(50, 100);
        v->pts.push_back({rad * cos(t), rad * sin(t)});
    }
    v->pts.push_back(v->pts[0]);
    v->box[0] = v->box[1] = -100;
    v->box[2] = v->box[3] = 100;
    return v;
}

/* The polygon's edges that a line y = c crosses, and whether p lies
** inside, by every edge in turn. */
static int brute_crossings(const vsrc *v, double c)
{
    int n = 0;
    // A point exactly on the line counts as above it, so a vertex there is not counted twice:
    // heights 0, 1, 2 against c = 1 give one crossing.
    for (size_t i = 0; i + 1 < v->pts.size(); i++)
        n += (v->pts[i].y < c) != (v->pts[i + 1].y < c);
    return n;
}
static bool brute_inside(const vsrc *v, const vec2 &p)
{
    // Parity of the edges crossed by a ray going right from p. The division is reached only when
    // the edge's ends lie on different sides of p.y, so b.y - a.y is not zero.
    bool in = false;
    for (size_t i = 0; i + 1 < v->pts.size(); i++) {
        const vec2 &a = v->pts[i], &b = v->pts[i + 1];
        if ((a.y < p.y) != (b.y < p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            in = !in;
    }
    return in;
}

static void BM_ScanLine(benchmark::State &st)
{
    bench_open();
    vsrc *v = bench_poly((int)st.range(0));
    poly_set_source(vs_select, vs_count, vs_point, vs_sense, vs_flip, vs_loops, vs_box, vs_box);
    rng r{3};
    bool same = true;
    for (int k = 0; k < 100; k++) {
        scan_hit *out;
        const double c = r.uni(-99, 99);
        /* (a scan that meets more crossings than its area holds is cut;
        ** among 100,000 spikes two crossings within the scan's tolerance of
        ** each other are a touch, and go in pairs) */
        const int got = poly_scan_all(&out, v, c, 1, 0), all = brute_crossings(v, c);
        // With 100,000 points, 38 crossings found of 40 pass, 37 do not; with 1,000 the counts
        // must agree unless the scan was cut. The cut flag is read before the next scan is made.
        same = same &&
               (poly_scan_was_cut() || got == all || (st.range(0) > 1000 && got < all && (all - got) % 2 == 0));
    }
    bench_ratio_checked(st, "scan line " + std::to_string(st.range(0)), same,
                        "a scan line meets other crossings than the polygon's edges");
    // Starting again from the same seed times the lines just checked first, then goes on to new
    // ones.
    r = rng{3};
    long hits = 0;
    for (auto _ : st) {
        scan_hit *out;
        hits += poly_scan_all(&out, v, r.uni(-99, 99), 1, 0);
    }
    st.counters["points"] = (double)st.range(0);
    st.counters["hits/line"] = (double)hits / st.iterations();
    st.SetItemsProcessed(st.iterations());
}

static void BM_Winding(benchmark::State &st)
{
    bench_open();
    vsrc *v = bench_poly((int)st.range(0));
    poly_set_source(vs_select, vs_count, vs_point, vs_sense, vs_flip, vs_loops, vs_box, vs_box);
    rng r{4};
    bool same = true;
    for (int k = 0; k < 100; k++) {
        vec2 p = {r.uni(-99, 99), r.uni(-99, 99)};
        int code;
        /* code 0 inside, 1 outside */
        same = same && poly_winding(v, 0, &p, &code) == 0 && code == (brute_inside(v, p) ? 0 : 1);
    }
    bench_ratio_checked(st, "winding " + std::to_string(st.range(0)), same,
                        "a point's winding says other than the polygon's edges");
    r = rng{4};
    for (auto _ : st) {
        vec2 p = {r.uni(-99, 99), r.uni(-99, 99)};
        int code;
        benchmark::DoNotOptimize(poly_winding(v, 0, &p, &code));
    }
}

static void BM_Orientation(benchmark::State &st)
{
    bench_open();
    vsrc *v = bench_poly((int)st.range(0));
    poly_set_source(vs_select, vs_count, vs_point, vs_sense, vs_flip, vs_loops, vs_box, vs_box);
    /* the polygon runs counter-clockwise: its flag as recorded */
    int flag = -1;
    const int rc = poly_orientation(v, 0, &flag);
    // A failed call is recorded as -1, which cannot match the expected 0.
    bench_ratio_recorded(st, "orientation " + std::to_string(st.range(0)), "the flag", rc == 0 ? flag : -1, 0);
    for (auto _ : st) {
        benchmark::DoNotOptimize(poly_orientation(v, 0, &flag));
    }
}

BENCHMARK(BM_ScanLine)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Winding)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Orientation)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

/* ---- (c) triangles per second ---- */

/* A mesh store of separate faces, one boundary loop each. */
static void tm_ring(psolid_mesh *m, const std::vector<vec2> &ring)
{
    // The ring is given without repeating its first corner, unlike the scan polygons.
    psolid_loop_desc *d = psolid_loop_begin(m, 0);
    for (const vec2 &p : ring)
        if (psolid_loop_add(m, d, &p) != 0)
            break;
    psolid_loop_close(m, d);
}

// The callback is handed a null context, so the count is kept here. It is reset in every
// iteration, leaving the total of a single pass for the check and the rate.
static long bench_tris;
static void count_tri(void *, void *, void *, void *) { bench_tris++; }

static void BM_TriQuads(benchmark::State &st)
{
    bench_open();
    static psolid_mesh *t;
    if (!t) {
        const int N = 1000000;
        t = psolid_create(8 * N + 64, 0, 0, 0);
        rng r{9};
        for (int i = 0; i < N; i++) {
            // Integer division lays the quads out 1000 to a row: i = 2345 stands at x = 345, y =
            // 2. The store is sized at two entries a corner plus 64.
            double x = i % 1000, y = i / 1000;
            tm_ring(t, {{x, y}, {x + 1, y + r.uni(-0.2, 0.2)}, {x + 1, y + 1}, {x + r.uni(-0.2, 0.2), y + 1}});
        }
    }
    for (auto _ : st) {
        bench_tris = 0;
        tri_mesh_faces(t, 0, nullptr, nullptr, count_tri, nullptr, nullptr);
    }
    /* two triangles a quad */
    bench_ratio_recorded(st, "quads", "the triangles", (double)bench_tris, 2e6);
    st.SetItemsProcessed(st.iterations() * bench_tris);
}

static void BM_TriLargeFaces(benchmark::State &st)
{
    bench_open();
    static psolid_mesh *t;
    if (!t) {
        const int F = 100, N = 10000;
        t = psolid_create(2 * F * N + 64, 0, 0, 0);
        rng r{10};
        for (int f = 0; f < F; f++) {
            std::vector<double> ys;
            // Two corners fewer than N, because the tips at 10.5 and -10.5 are added separately,
            // beyond the range of the random heights.
            for (int i = 0; i < N - 2; i++)
                ys.push_back(r.uni(-10, 10));
            std::sort(ys.rbegin(), ys.rend());
            std::vector<vec2> left, right;
            // Deals the descending heights to two chains. The left one, at x of -1 or less, is
            // walked down and the right one, at 1 or more, back up, so the jagged sides never
            // cross and the ring runs counter-clockwise.
            for (double y : ys)
                (r.uni(0, 1) < 0.5 ? left : right).push_back({0, y});
            std::vector<vec2> ring = {{0, 10.5}};
            for (auto &p : left)
                ring.push_back({-1 - r.uni(0, 5), p.y});
            ring.push_back({0, -10.5});
            for (auto it = right.rbegin(); it != right.rend(); ++it)
                ring.push_back({1 + r.uni(0, 5), it->y});
            tm_ring(t, ring);
        }
    }
    for (auto _ : st) {
        bench_tris = 0;
        tri_mesh_faces(t, 0, nullptr, nullptr, count_tri, nullptr, nullptr);
    }
    /* a face of n corners n - 2 triangles */
    bench_ratio_recorded(st, "large faces", "the triangles", (double)bench_tris, 100.0 * (10000 - 2));
    st.SetItemsProcessed(st.iterations() * bench_tris);
}

BENCHMARK(BM_TriQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriLargeFaces)->Unit(benchmark::kMillisecond);
