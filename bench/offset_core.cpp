/*
** offset_core.cpp -- offsets of profiles of lines and arcs, generated and
** cleaned the way the pocket runs them: a wavy profile of 10,000 lines and
** arcs alone and with 100 islands, inward (into the profile, away from its
** islands) and outward (out of the profile, into its islands); the same
** profile stepped inward until nothing is left; 1,000 profiles of 100
** elements; the profile at 1,000, 10,000 and 100,000 elements. The rows
** are named by the side and the distance: "big inward 0.5", "islands
** outward 0.5".
** When the polygon clipping library is installed, its round offset of the
** same profiles flattened to a chord error of 0.001 (the flattening timed
** with it) runs in the same run, after a check that both sides' offsets
** enclose the same area within that chord error.
**
** Goal: at least as fast as the clipping library's round offset while
** keeping true arcs. Counters: loops (offset loops cleaned), pieces and
** elems (elements of the cleaned pieces, or vertices of the library's
** result). The label is a hash of every piece emitted, bit for bit: a
** change made for speed must leave it as it was, and a run whose hash is not
** the one recorded for it stops with an error. At the end the ratio lines
** give the profiles per CPU second, ours over the library's, for each pair
** of runs on the same profiles (above 1 where ours is faster).
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/bucket.h"
#include "toolpath/c2d.h"
#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/tp.h"

#ifdef QX_HAVE_CLIPPER
#include <clipper.hpp>
#endif

namespace {

constexpr double PI = std::numbers::pi;

/* A closed loop: points and, per edge, the sagitta of an arc (0: a line). */
struct loop_def {
    std::vector<vec3>   p;
    std::vector<double> h;
};

void setup()
{
    static bool up;
    if (!up) {
        mem_init();
        hook_init();
        up = true;
    }
}

/* n elements around (cx, cy), radius R waving by amp, every other one an
** arc; clockwise for an island. */
loop_def wavy(int n, double cx, double cy, double R, double amp, int waves, bool cw)
{
    loop_def L;
    for (int i = 0; i <= n; i++) {
        double t = 2 * PI * (i % n) / n * (cw ? -1 : 1);
        double r = R + amp * std::sin(waves * t);
        L.p.push_back({cx + r * std::cos(t), cy + r * std::sin(t), 0});
    }
    for (int i = 0; i < n; i++) {
        double c = std::hypot(L.p[i + 1].x - L.p[i].x, L.p[i + 1].y - L.p[i].y);
        L.h.push_back(i % 2 ? 0.05 * c * (cw ? -1 : 1) : 0);
    }
    return L;
}

arc_rec arc_of(const vec3 &p, const vec3 &q, double h)
{
    double cx = q.x - p.x, cy = q.y - p.y, c = std::hypot(cx, cy), ah = std::fabs(h), s = h > 0 ? 1 : -1;
    double r = (c * c / 4 + ah * ah) / (2 * ah);
    vec3 m = {(p.x + q.x) / 2, (p.y + q.y) / 2, 0}, nl = {-cy / c, cx / c, 0};
    vec3 ctr = {m.x - s * (r - ah) * nl.x, m.y - s * (r - ah) * nl.y, 0};
    return {ctr, {0, 0, -s}, {(p.x - ctr.x) / r, (p.y - ctr.y) / r, 0}, 2 * std::asin(std::min(1.0, c / (2 * r))), r};
}

/* With unentered set the elements stay out of the grid's cells: the
** offset reads its source node by node, and the pocket loads it so. */
bucket_loop *load(bucket_ctx *g, const loop_def &L, double d, uint32_t flags, bool unentered = false)
{
    bucket_loop *lp = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(lp, d);
    const uint32_t nf = (flags & 1) | (unentered ? (uint32_t)BKN_NOT_ENTERED : 0u);
    bucket_add_point(g, &L.p[0], nf);
    for (size_t i = 0; i + 1 < L.p.size(); i++) {
        if (L.h[i] != 0) {
            arc_rec a = arc_of(L.p[i], L.p[i + 1], L.h[i]);
            bucket_add_arc(g, &a, &L.p[i], &L.p[i + 1], nf);
        } else {
            bucket_add_point(g, &L.p[i + 1], nf);
        }
    }
    bucket_loop_mark_closed(g);
    return lp;
}

bucket_ctx *sink;
long sink_elems;
uint64_t sink_hash = bench_hash(nullptr, 0);

void hash_bytes(const void *p, size_t n) { sink_hash = bench_hash(p, n, sink_hash); }

/* The pieces are kept as loops only: their elements need no cells. */
void put_pt(int what, const vec3 *p, uint32_t)
{
    if (what == 1 && sink->open_cur && bucket_add_point(sink, p, BKN_NOT_ENTERED)) {
        sink_elems++;
        hash_bytes(p, sizeof *p);
    }
}
void put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t)
{
    if (sink->open_cur && bucket_add_arc(sink, a, s, e, BKN_NOT_ENTERED)) {
        sink_elems++;
        hash_bytes(a, sizeof *a);
        hash_bytes(e, sizeof *e);
    }
}

std::string hash_label()
{
    char b[32];
    std::snprintf(b, sizeof b, "%016llx", (unsigned long long)sink_hash);
    return b;
}

/* The hashes of the pieces as recorded before any work on speed, but for
** the profiles whose walks take the crossing table: since its crossings are
** its elements' own, found once (not found again for every piece), their
** pieces moved in rounding only. QX_OFS_CHECK compares them with the grid's
** (the same pieces and elements, ends within 1e-8 c2d_eps), whose hashes
** are the ones recorded before: big inward 0.5 9b97b5535d6ea9de, big
** outward 0.5 a10290236b0f948a, big inward 2 5587b6a1e7b7a86e, islands
** inward 0.5 17ced88aeab5a6d9, islands outward 0.5 00059eb68e8cefb2,
** islands inward 2 ba72ee95b1a5ad5b, inward until empty 0d4cd9c3ef4f68ad,
** scaling 10000 as big inward 0.5, scaling 100000 51584b8debe88b51. Big
** inward 2, islands inward 2 and inward until empty moved again
** in rounding when a skipping walk stopped splitting its element at
** crossings into pieces already skipped: the table is then made at another
** search, and a restart starts at a piece end found once instead of twice.
** Compared with the runs before, point by point: the same pieces and
** elements, ends within 4e-10 c2d_eps (inward until empty's grid-only hash
** is now cc0c103d33081195). */
const std::map<std::string, std::string> pinned = {
    {"big inward 0.5", "c3589c1bcf7b2378"},        {"big outward 0.5", "bc8159a039b24611"},
    {"big inward 2", "efcf6a39dd91d827"},          {"islands inward 0.5", "367abc193a003ebf"},
    {"islands outward 0.5", "0d86762e1b091185"},   {"islands inward 2", "890c0f7468b380f8"},
    {"inward until empty", "3583425d06adc37f"},    {"many small inward 0.5", "b81ddb8c65e25005"},
    {"many small outward 0.5", "8cfd8a303b3b8134"}, {"scaling 1000", "de946be07f64f6c8"},
    {"scaling 10000", "c3589c1bcf7b2378"},   {"scaling 100000", "931b59184abf0634"},
};

/* Labels the run with its hash; an error when it is not the one recorded. */
void label_pinned(benchmark::State &state, const std::string &name)
{
    std::string h = hash_label();
    state.SetLabel(h);
    auto it = pinned.find(name);
    const std::string why = "pieces differ from those recorded for " + name + ": " + h;
    bench_ratio_checked(state, name, it == pinned.end() || it->second == h, why.c_str());
}

/* A positive distance offsets into a counter-clockwise profile and out of
** its clockwise islands: inward; a negative one outward. */
std::string side_name(double d)
{
    char b[32];
    std::snprintf(b, sizeof b, "%s %g", d < 0 ? "outward" : "inward", std::fabs(d));
    return b;
}

std::string run_name(const char *what, double d) { return std::string(what) + " " + side_name(d); }

/* The rows of a benchmark at each distance, named by side and distance. */
template <class Fn>
void rows(const char *bench, std::initializer_list<double> ds, Fn fn)
{
    for (double d : ds) {
        std::string name = std::string(bench) + "/" + side_name(d);
        std::replace(name.begin(), name.end(), ' ', ':');
        benchmark::RegisterBenchmark(name.c_str(), [fn, d](benchmark::State &st) { fn(st, d); })
            ->Unit(benchmark::kMillisecond);
    }
}

struct run_out {
    long loops, pieces, elems;
};

/* A cleaned element as the comparison of QX_OFS_CHECK reads it. */
struct kept_elem {
    bool arc;
    vec3 p, q, c;
    double r, nz;
};
std::vector<std::vector<kept_elem>> *kept_pieces;   /* where given, every piece emitted */

void keep_piece(const bucket_loop *L)
{
    std::vector<kept_elem> v;
    for (const bucket_node *n = L->first; n && n->next; n = n->next) {
        const bool arc = (n->flags & BKN_ARC) != 0;
        v.push_back({arc, n->p, n->next->p, arc ? n->arc.c : vec3{}, arc ? n->arc.r : 0, arc ? n->arc.n.z : 0});
    }
    kept_pieces->push_back(std::move(v));
}

/* Offsets every loop by d (positive: to the left, into a counter-clockwise
** profile and out of its clockwise islands) and cleans each raw loop, in
** grids whose cells are as wide as the elements are long on average, as
** the pocket and the turning passes size them. */
run_out offset_all(const std::vector<loop_def> &defs, double d)
{
    double len = 0;
    size_t n = 0;
    for (const loop_def &L : defs)
        for (size_t i = 0; i + 1 < L.p.size(); i++, n++)
            len += std::hypot(L.p[i + 1].x - L.p[i].x, L.p[i + 1].y - L.p[i].y);
    double cell = std::max(len / (double)n, 1e-3);
    int side = d < 0;
    bucket_ctx *src = bucket_create(1e-8), *out = bucket_create(1e-8), *chk = bucket_create(1e-8);
    sink = bucket_create(1e-8);
    for (bucket_ctx *g : {src, out, chk, sink})
        bucket_set_cell(g, cell, cell);
    /* the gouge test reads the check loops node by node first: their cells
    ** are made when a question needs them */
    bucket_defer_cells(chk, 1);
    std::vector<bucket_loop *> srcl, raw;
    for (const loop_def &L : defs) {
        srcl.push_back(load(src, L, d, 0, true));
        load(chk, L, d, (uint32_t)side);
    }
    for (bucket_loop *L : srcl) {
        bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        if (o2d_offset_loop(out, nullptr, L, 0, side, 0, -1, 0) == 0)
            raw.push_back(out->open_cur);
    }
    tp_stream *s = tp_open(TP_RAW, nullptr, put_pt, put_arc);
    run_out r = {(long)raw.size(), 0, 0};
    sink_elems = 0;
    ofs_clean_begin();
    for (bucket_loop *L : raw) {
        for (int guard = 0; guard < 10000; guard++) {
            bucket_begin_loop(sink, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            int rc = ofs_clean(out, sink, chk, s, L, 0, 1, std::fabs(d));
            if (rc != 0 && sink->open_cur && sink->open_cur->first) {
                r.pieces++;
                hash_bytes(&r.pieces, sizeof r.pieces);
                if (kept_pieces)
                    keep_piece(sink->open_cur);
            }
            if (rc != 1)
                break;
        }
    }
    ofs_clean_end(0);
    tp_close(s);
    r.elems = sink_elems;
    for (bucket_ctx *g : {src, out, chk, sink})
        bucket_free(g);
    return r;
}

/* The 10,000-element profile of radius 50 alone. */
std::vector<loop_def> big_alone() { return {wavy(10000, 0, 0, 50, 2, 60, false)}; }

/* The same with 100 islands of 10 elements. */
std::vector<loop_def> big_with_islands()
{
    std::vector<loop_def> v = big_alone();
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++)
            v.push_back(wavy(10, -27 + 6 * i, -27 + 6 * j, 1.2, 0.2, 3, true));
    return v;
}

std::vector<std::vector<loop_def>> many_small()
{
    std::vector<std::vector<loop_def>> v;
    for (int i = 0; i < 1000; i++)
        v.push_back({wavy(100, 0, 0, 5 + (i % 7), 0.3 + 0.1 * (i % 5), 5 + i % 9, false)});
    return v;
}

void big_case(benchmark::State &state, const std::vector<loop_def> &defs, const char *what, double d)
{
    setup();
    run_out r{};
    bench_ratio_clock clk;
    for (auto _ : state) {
        sink_hash = bench_hash(nullptr, 0);
        r = offset_all(defs, d);
    }
    state.counters["loops"] = benchmark::Counter((double)r.loops, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pieces"] = (double)r.pieces;
    state.counters["elems"] = (double)r.elems;
    clk.note(state, run_name(what, d), (double)state.iterations());
    label_pinned(state, run_name(what, d));
}

const int big_rows = (rows("BM_OffsetBig", {0.5, -0.5, 2.0},
                           [](benchmark::State &st, double d) { big_case(st, big_alone(), "big", d); }),
                      rows("BM_OffsetBigWithIslands", {0.5, -0.5, 2.0},
                           [](benchmark::State &st, double d) { big_case(st, big_with_islands(), "islands", d); }),
                      0);

/* Inward by 2 at a time until nothing is left: all the steps per iteration. */
void BM_OffsetInwardUntilEmpty(benchmark::State &state)
{
    setup();
    std::vector<loop_def> defs = big_with_islands();
    long steps = 0, loops = 0;
    for (auto _ : state) {
        steps = loops = 0;
        sink_hash = bench_hash(nullptr, 0);
        for (int i = 1; i < 60; i++) {
            run_out r = offset_all(defs, 2.0 * i);
            steps++;
            loops += r.loops;
            if (r.pieces == 0)
                break;
        }
    }
    state.counters["steps"] = (double)steps;
    state.counters["loops"] = benchmark::Counter((double)loops, benchmark::Counter::kIsIterationInvariantRate);
    label_pinned(state, "inward until empty");
}
BENCHMARK(BM_OffsetInwardUntilEmpty)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1));

void BM_OffsetManySmall(benchmark::State &state, double d)
{
    setup();
    std::vector<std::vector<loop_def>> all = many_small();
    long elems = 0;
    bench_ratio_clock clk;
    for (auto _ : state) {
        elems = 0;
        sink_hash = bench_hash(nullptr, 0);
        for (const std::vector<loop_def> &p : all)
            elems += offset_all(p, d).elems;
    }
    state.counters["loops"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["elems"] = (double)elems;
    clk.note(state, run_name("many small", d), (double)state.iterations());
    label_pinned(state, run_name("many small", d));
}
const int many_rows = (rows("BM_OffsetManySmall", {0.5, -0.5}, BM_OffsetManySmall), 0);

/* How the core grows with the profile: the wavy profile of n elements (1k,
** 10k, 100k), its radius growing with n so that the elements keep their
** length, offset inward by 0.5. */
std::vector<loop_def> sized(int n) { return {wavy(n, 0, 0, 5.0 * n / 1000, 2, 6 * n / 1000, false)}; }

void BM_OffsetScaling(benchmark::State &state)
{
    setup();
    std::vector<loop_def> defs = sized((int)state.range(0));
    run_out r{};
    bench_ratio_clock clk;
    for (auto _ : state) {
        sink_hash = bench_hash(nullptr, 0);
        r = offset_all(defs, 0.5);
    }
    state.counters["pieces"] = (double)r.pieces;
    state.counters["elems"] = (double)r.elems;
    std::string name = "scaling " + std::to_string(state.range(0));
    clk.note(state, name, (double)state.iterations());
    label_pinned(state, name);
}
BENCHMARK(BM_OffsetScaling)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* ---- the crossing table against the grid ----
** With QX_OFS_CHECK set, one more run cleans every profile above twice,
** the searches asking the grid alone (ofs_table_splits -1) and as they
** choose, and compares the pieces: as many, of the same elements (kind,
** turn), every end and arc centre and radius within 1e-6 c2d_eps of the
** grid's. The table's crossings are its elements', found once, the grid's
** found again for every piece: they differ in rounding only. Each line
** gives the largest distance seen (in c2d_eps) and the grid-only hash. */
std::string pieces_apart(const std::vector<std::vector<kept_elem>> &a, const std::vector<std::vector<kept_elem>> &b,
                         double tol, double *dev)
{
    *dev = 0;
    auto far = [dev, tol](const vec3 &p, const vec3 &q) {
        double d = std::hypot(p.x - q.x, p.y - q.y);
        *dev = std::max(*dev, d);
        return !(d <= tol) || p.z != q.z;
    };
    if (a.size() != b.size())
        return "pieces " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].size() != b[i].size())
            return "piece " + std::to_string(i) + ": elements " + std::to_string(a[i].size()) + " and " +
                   std::to_string(b[i].size());
        for (size_t j = 0; j < a[i].size(); j++) {
            const kept_elem &e = a[i][j], &f = b[i][j];
            bool apart = e.arc != f.arc || far(e.p, f.p) || far(e.q, f.q);
            if (e.arc && f.arc)
                apart = apart || (e.nz < 0) != (f.nz < 0) || far(e.c, f.c) || !(std::fabs(e.r - f.r) <= tol);
            if (apart)
                return "piece " + std::to_string(i) + " element " + std::to_string(j);
        }
    }
    return "";
}

void BM_OffsetCheckTable(benchmark::State &state)
{
    setup();
    struct profile {
        std::string name;
        std::vector<std::vector<loop_def>> parts;
        double d;   /* 0: inward by 2 at a time until nothing is left */
    };
    std::vector<profile> all;
    for (double d : {0.5, -0.5, 2.0}) {
        all.push_back({run_name("big", d), {big_alone()}, d});
        all.push_back({run_name("islands", d), {big_with_islands()}, d});
    }
    all.push_back({"inward until empty", {big_with_islands()}, 0});
    for (double d : {0.5, -0.5})
        all.push_back({run_name("many small", d), many_small(), d});
    for (int n : {1000, 10000, 100000})
        all.push_back({"scaling " + std::to_string(n), {sized(n)}, 0.5});
    const long was = ofs_table_splits;
    bool bad = false;
    for (auto _ : state)
        for (const profile &pr : all) {
            std::vector<std::vector<kept_elem>> got[2];
            std::string hash[2];
            for (int k = 0; k < 2; k++) {
                ofs_table_splits = k == 0 ? -1 : was;
                kept_pieces = &got[k];
                sink_hash = bench_hash(nullptr, 0);
                for (const std::vector<loop_def> &p : pr.parts)
                    for (int i = 1; i < 60; i++)
                        if (offset_all(p, pr.d != 0 ? pr.d : 2.0 * i).pieces == 0 || pr.d != 0)
                            break;
                hash[k] = hash_label();
            }
            kept_pieces = nullptr;
            ofs_table_splits = was;
            double dev;
            std::string why = pieces_apart(got[1], got[0], 1e-6 * c2d_eps, &dev);
            std::printf("check %-20s pieces %6zu  largest distance %.3g c2d_eps  grid %s  table %s  %s\n",
                        pr.name.c_str(), got[0].size(), dev / c2d_eps, hash[0].c_str(), hash[1].c_str(),
                        why.empty() ? "same" : ("DIFFER: " + why).c_str());
            bad = bad || !why.empty();
        }
    if (bad)
        state.SkipWithError("the table's pieces differ from the grid's");
}
const int check_table = [] {
    if (std::getenv("QX_OFS_CHECK"))
        benchmark::RegisterBenchmark("BM_OffsetCheckTable", BM_OffsetCheckTable)->Iterations(bench_iterations(1));
    return 0;
}();

#ifdef QX_HAVE_CLIPPER
constexpr double S = 1e6;

ClipperLib::Paths flat_paths(const std::vector<loop_def> &defs, double chord)
{
    ClipperLib::Paths out;
    for (const loop_def &L : defs) {
        ClipperLib::Path p;
        for (size_t i = 0; i + 1 < L.p.size(); i++) {
            p.push_back(ClipperLib::IntPoint((ClipperLib::cInt)std::llround(L.p[i].x * S),
                                             (ClipperLib::cInt)std::llround(L.p[i].y * S)));
            if (L.h[i] == 0)
                continue;
            arc_rec a = arc_of(L.p[i], L.p[i + 1], L.h[i]);
            int n = std::max(1, (int)std::ceil(a.sweep / (2 * std::acos(1 - chord / a.r))));
            double a0 = std::atan2(a.s.y, a.s.x), sg = a.n.z >= 0 ? 1 : -1;
            for (int k = 1; k < n; k++) {
                double t = a0 + sg * a.sweep * k / n;
                p.push_back(ClipperLib::IntPoint((ClipperLib::cInt)std::llround((a.c.x + a.r * std::cos(t)) * S),
                                                 (ClipperLib::cInt)std::llround((a.c.y + a.r * std::sin(t)) * S)));
            }
        }
        out.push_back(p);
    }
    return out;
}

/* The library's offset of the profiles as they are, flattened first: the
** flattening is its share of the work, as loading the profiles is ours. */
long clip_offset(const std::vector<loop_def> &defs, double d, double chord, ClipperLib::Paths *keep = nullptr)
{
    ClipperLib::ClipperOffset co(2.0, chord * S);
    co.AddPaths(flat_paths(defs, chord), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths sol;
    co.Execute(sol, -d * S);
    long n = 0;
    for (const ClipperLib::Path &p : sol)
        n += (long)p.size();
    if (keep)
        *keep = std::move(sol);
    return n;
}

/* The signed area of closed pieces, each arc with its segment. */
double pieces_area(const std::vector<std::vector<kept_elem>> &pieces)
{
    double a = 0;
    for (const std::vector<kept_elem> &piece : pieces)
        for (const kept_elem &e : piece) {
            a += 0.5 * (e.p.x * e.q.y - e.q.x * e.p.y);
            if (!e.arc)
                continue;
            double t = std::atan2((e.p.x - e.c.x) * (e.q.y - e.c.y) - (e.p.y - e.c.y) * (e.q.x - e.c.x),
                                  (e.p.x - e.c.x) * (e.q.x - e.c.x) + (e.p.y - e.c.y) * (e.q.y - e.c.y));
            if (e.nz < 0)
                t = -t;
            if (t <= 0)
                t += 2 * PI;
            a += (e.nz < 0 ? -0.5 : 0.5) * e.r * e.r * (t - std::sin(t));
        }
    return a;
}

/* Both sides' offsets of the same profiles, outside the clock: the areas
** enclosed must agree within the flattening's chord error along the
** library's outlines (its vertices lie on the true arcs), or the run
** fails. */
bool areas_agree(benchmark::State &state, const std::vector<std::vector<loop_def>> &parts, double d,
                 const std::string &peer_name)
{
    setup();
    double ours = 0, peer = 0, len = 0;
    for (const std::vector<loop_def> &defs : parts) {
        std::vector<std::vector<kept_elem>> kept;
        kept_pieces = &kept;
        offset_all(defs, d);
        kept_pieces = nullptr;
        ours += pieces_area(kept);
        ClipperLib::Paths sol;
        clip_offset(defs, d, 1e-3, &sol);
        for (const ClipperLib::Path &p : sol) {
            peer += ClipperLib::Area(p) / (S * S);
            for (size_t i = 0; i < p.size(); i++) {
                const ClipperLib::IntPoint &u = p[i], &v = p[(i + 1) % p.size()];
                len += std::hypot((double)(v.X - u.X), (double)(v.Y - u.Y)) / S;
            }
        }
    }
    const double apart = std::fabs(ours - peer), allowed = 2e-3 * len;
    char label[128];
    std::snprintf(label, sizeof label, "same profiles; areas %.6g and %.6g, %.3g apart (allowed %.3g)", ours, peer,
                  apart, allowed);
    state.SetLabel(label);
    if (!(apart <= allowed)) {
        std::fprintf(stderr, "offset_core: %s\n", label);
        bench_ratio_checked(state, peer_name, false, "the library's offset and ours enclose different areas");
        return false;
    }
    bench_ratio_checked(state, peer_name, true);
    return true;
}

void clip_big_case(benchmark::State &state, const std::vector<loop_def> &defs, const char *what, double d)
{
    if (!areas_agree(state, {defs}, d, "peer " + run_name(what, d)))
        return;
    long n = 0;
    bench_ratio_clock clk;
    for (auto _ : state)
        n = clip_offset(defs, d, 1e-3);
    clk.note(state, "peer " + run_name(what, d), (double)state.iterations());
    state.counters["loops"] = benchmark::Counter((double)defs.size(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["elems"] = (double)n;
}

const int clip_big_rows = (rows("BM_ClipperBig", {0.5, -0.5, 2.0},
                                [](benchmark::State &st, double d) { clip_big_case(st, big_alone(), "big", d); }),
                           rows("BM_ClipperBigWithIslands", {0.5, -0.5, 2.0},
                                [](benchmark::State &st, double d) {
                                    clip_big_case(st, big_with_islands(), "islands", d);
                                }),
                           0);

void BM_ClipperManySmall(benchmark::State &state, double d)
{
    const std::vector<std::vector<loop_def>> in = many_small();
    if (!areas_agree(state, in, d, "peer " + run_name("many small", d)))
        return;
    long n = 0;
    bench_ratio_clock clk;
    for (auto _ : state) {
        n = 0;
        for (const std::vector<loop_def> &p : in)
            n += clip_offset(p, d, 1e-3);
    }
    clk.note(state, "peer " + run_name("many small", d), (double)state.iterations());
    state.counters["loops"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["elems"] = (double)n;
}
const int clip_many_rows = (rows("BM_ClipperManySmall", {0.5, -0.5}, BM_ClipperManySmall), 0);

void BM_ClipperScaling(benchmark::State &state)
{
    const std::vector<loop_def> in = sized((int)state.range(0));
    if (!areas_agree(state, {in}, 0.5, "peer scaling " + std::to_string(state.range(0))))
        return;
    long n = 0;
    bench_ratio_clock clk;
    for (auto _ : state)
        n = clip_offset(in, 0.5, 1e-3);
    state.counters["elems"] = (double)n;
    clk.note(state, "peer scaling " + std::to_string(state.range(0)), (double)state.iterations());
}
BENCHMARK(BM_ClipperScaling)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

/* profiles per CPU second: ours over the library's */
const int ratio_pairs = [] {
    const char *same = "the same profiles and distance; ours its recorded pieces, the areas both enclose agreeing "
                       "within the flattening's chord error";
    for (const char *w : {"big", "islands"})
        for (double d : {0.5, -0.5, 2.0})
            bench_ratio_pair(run_name(w, d).c_str(), ("peer " + run_name(w, d)).c_str(), same);
    for (double d : {0.5, -0.5})
        bench_ratio_pair(run_name("many small", d).c_str(), ("peer " + run_name("many small", d)).c_str(), same);
    for (const char *n : {"1000", "10000", "100000"})
        bench_ratio_pair((std::string("scaling ") + n).c_str(), (std::string("peer scaling ") + n).c_str(), same);
    return 0;
}();
#endif

}  // namespace
