/*
** pocket.cpp -- a pocket of a 10,000-segment wavy boundary around 100 round
** and hexagonal islands, side step 0.8 of the radius, tool display off:
** the time from the accepted dialog to the closed motion file (the chains'
** loops and nesting, every side pass, the pass tree with its links and the
** file), against the offset core alone (o2d_offset_loop and ofs_clean
** making the same passes' loops) in the same run. The pass tree's share is
** the pass output's time less that of writing the same loops as they come,
** with no tree and no link search. The same against the core for a ring
** of 1,000, 10,000 and 100,000 lines.
*/
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_env.h"
#include "bench_tmp.h"
#include "framework/file.h"
#include "kernel/bucket.h"
#include "kernel/chain.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

constexpr double R = 1.0, STOCK = 0.05, STEP = 0.8 * R;
constexpr int RING = 10000;

std::string dir;
std::vector<std::vector<int32_t>> chains;     /* the entities of each chain */

void tool_display_off(cfg_rec *c) { c->cut_display = TDSP_NO_DRAW | TDSP_NO_STORE; }

vec3 ring_at(int i)
{
    double a = 2 * M_PI * i / RING, r = 60 + 0.8 * std::sin(37 * a);
    return {r * std::cos(a), r * std::sin(a), 0};
}

/* The island of row i, column j: a circle or a hexagon of radius 1.2 to 2. */
void island_at(int i, int j, double *cx, double *cy, double *r, bool *round)
{
    *cx = -36 + 8 * i, *cy = -36 + 8 * j, *r = 1.2 + 0.08 * ((i * 7 + j * 3) % 10);
    *round = (i + j) % 2;
}

/* The design: the ring and the islands as lines and circles of the store. */
void design_up()
{
    if (!dir.empty())
        return;
    dir = bench_tmp_dir();
    int area[4];
    bench_design_up(800, 600, 64 * 1024, 64 * 1024, tool_display_off, area);
    std::vector<int32_t> ring;
    for (int i = 0; i < RING; i++) {
        vec3 a = ring_at(i), b = ring_at((i + 1) % RING);
        ring.push_back(ent_new_line(&a, &b));
    }
    chains.push_back(ring);
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++) {
            double cx, cy, r;
            bool round;
            island_at(i, j, &cx, &cy, &r, &round);
            std::vector<int32_t> c;
            if (round) {
                arc_rec a{};
                a.c = {cx, cy, 0};
                a.n = {0, 0, 1};
                a.s = {1, 0, 0};
                a.r = r;
                a.sweep = 2 * M_PI;
                c.push_back(ent_new_arc(&a));
            } else {
                for (int k = 0; k < 6; k++) {
                    vec3 a{cx + r * std::cos(M_PI * k / 3), cy + r * std::sin(M_PI * k / 3), 0};
                    vec3 b{cx + r * std::cos(M_PI * (k + 1) / 3), cy + r * std::sin(M_PI * (k + 1) / 3), 0};
                    c.push_back(ent_new_line(&a, &b));
                }
            }
            chains.push_back(c);
        }
    for (const std::vector<int32_t> &c : chains)
        for (int32_t h : c)
            if (h < 0)
                std::abort();
}

/* The dialog as accepted and the tool. The pass output reads them too: the
** scaling rows set them alike, so that their files do not hang on whether
** the pocket row ran before them. */
void fill_dialog()
{
    auto put = [](char *buf, size_t n, const char *v) { std::snprintf(buf, n, "%s", v); };
    put(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    put(cut_params.clearance, sizeof cut_params.clearance, "1");
    put(cut_params.feed_dist, sizeof cut_params.feed_dist, ".1");
    put(cut_params.dim4, sizeof cut_params.dim4, "0.05");
    put(cont_dlg.side_rough, sizeof cont_dlg.side_rough, "0.8");
    put(cont_dlg.side_nfinish, sizeof cont_dlg.side_nfinish, "0");
    put(cont_dlg.side_finish, sizeof cont_dlg.side_finish, "0");
    put(cont_dlg.total_depth, sizeof cont_dlg.total_depth, ".5");
    put(cont_dlg.depth_rough, sizeof cont_dlg.depth_rough, ".5");
    put(cont_dlg.depth_nfinish, sizeof cont_dlg.depth_nfinish, "0");
    put(cont_dlg.depth_finish, sizeof cont_dlg.depth_finish, "0");
    put(cont_dlg.depth_stock, sizeof cont_dlg.depth_stock, "0");
    put(cont_dlg.taper, sizeof cont_dlg.taper, "0");
    put(cont_dlg.feed_height, sizeof cont_dlg.feed_height, ".1");
    cont_dlg.depth_ref = 0;
    cont_settings_reset();
    put(cont_settings.text[0], sizeof cont_settings.text[0], ".5");
    cont_settings.kind[0] = 1;
    cont_side_set(2);
    cont_op_mode_set(1);
    cont_ramp_bind();
    tool_cur.radius = R;
    tool_cur.corner_radius = 0;
    std::snprintf(path_slot_get(SLOT_INC)->path, sizeof path_slot_get(SLOT_INC)->path, "%s/pocket.nc", dir.c_str());
}

/* The chains as the user's picks leave them, and the dialog as accepted. */
void chain_and_fill()
{
    chain_begin(1000, 0, 1, chain_params_a());
    for (const std::vector<int32_t> &c : chains) {
        for (int32_t h : c) {
            vec3f p;
            chain_add_entity(&p, (uint32_t)h, 0);
        }
        chain_new_record(1);
    }
    fill_dialog();
}

/* ---- the offset core alone ---- */

/* The walls as the command loads them from the chains, the boundary
** counter-clockwise and the islands clockwise: a left offset goes into the
** pocket. */
std::vector<cont_pass_loop> loaded_walls()
{
    std::vector<cont_pass_loop> w;
    for (uint32_t c = 0; c < (uint32_t)chains.size(); c++) {
        cont_pass_loop L{};
        if (cont_load_chain(c, mfile_tool_plane(), &L) != 0)
            std::abort();
        L.island = c > 0;
        L.owner = (int)c;
        L.pass = -1;
        if ((cont_loop_area(&L) > 0) == (L.island != 0))
            cont_loop_reverse(&L);
        w.push_back(L);
    }
    return w;
}

bucket_ctx *grid(double cell)
{
    bucket_ctx *g = bucket_create(2e-5);
    bucket_set_cell(g, cell, cell);
    return g;
}

bucket_loop *put(bucket_ctx *g, const cont_pass_loop &w, double d, uint32_t flags)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, d);
    for (const cont_elem &e : w.e) {
        if (e.arc) {
            bucket_add_arc(g, &e.a, &e.p, &e.q, flags & 1);
        } else {
            bucket_add_point(g, &e.p, flags & 1);
            bucket_add_point(g, &e.q, flags & 1);
        }
    }
    bucket_loop_mark_closed(g);
    return L;
}

/* Every side pass from the walls (offset, then clean-up into a grid of the
** loops) until a pass leaves nothing: the passes and the loops made. */
void offset_core(const std::vector<cont_pass_loop> &w, int *passes, size_t *loops)
{
    size_t n = 0;
    double len = 0;
    for (const cont_pass_loop &L : w)
        for (const cont_elem &e : L.e) {
            len += e.arc ? e.a.r * e.a.sweep : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
            n++;
        }
    tp_stream *s = tp_open(TP_RAW, nullptr, cont_grid_point_writer, cont_grid_arc_writer);
    tp_set_min_length(s, 0);
    *passes = 0;
    *loops = 0;
    for (int k = 0;; k++) {
        double D = R + STOCK + k * STEP, cell = cont_grid_cell(len, n, w.size(), D);
        bucket_ctx *src = grid(cell), *raw = grid(cell), *chk = grid(cell), *out = grid(cell);
        std::vector<bucket_loop *> raws;
        for (const cont_pass_loop &L : w) {
            bucket_loop *S = put(src, L, D, 0);
            put(chk, L, D, 0);
            bucket_loop *Rw = bucket_begin_loop(raw, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            if (o2d_offset_loop(raw, nullptr, S, 0, 0, 0, -1, 0) == 0)
                raws.push_back(Rw);
        }
        size_t made = 0;
        ofs_clean_begin();
        cont_grid_set_target(out);
        for (bucket_loop *Rw : raws)
            for (int guard = 0; guard < 1000; guard++) {
                bucket_loop *C = bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
                int got = ofs_clean(raw, out, chk, s, Rw, 0, 1, D);
                tp_reset(s);
                made += got != 0 && C && C->first;
                if (got == 0 || got == 2)
                    break;
            }
        cont_grid_set_target(nullptr);
        ofs_clean_end(0);
        bucket_free(src);
        bucket_free(raw);
        bucket_free(chk);
        bucket_free(out);
        if (!made)
            break;
        ++*passes;
        *loops += made;
    }
    tp_close(s);
}

/* A hash of loops, bit for bit, and of a file: a change made for speed
** must leave both as they were. */
uint64_t loops_hash(const std::vector<cont_pass_loop> &loops)
{
    uint64_t h = bench_hash(nullptr, 0);
    for (const cont_pass_loop &L : loops) {
        int head[4] = {L.pass, L.island, L.closed, L.owner};
        h = bench_hash(head, sizeof head, h);
        h = bench_hash(&L.offset, sizeof L.offset, h);
        for (const cont_elem &e : L.e) {
            h = bench_hash(&e.p, sizeof e.p, h);
            h = bench_hash(&e.q, sizeof e.q, h);
            h = bench_hash(&e.arc, sizeof e.arc, h);
            if (e.arc)
                h = bench_hash(&e.a, sizeof e.a, h);
        }
    }
    return h;
}

/* (or the file with the motion file's own extension added) */
uint64_t file_hash(const std::string &path)
{
    return bench_file_hash(std::filesystem::exists(path) ? path : path + ".inc");
}

std::string hex(uint64_t h)
{
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", (unsigned long long)h);
    return b;
}

/* ---- the pass output alone, against writing its loops as they come ---- */

void write_plain(tp_stream *s, const std::vector<cont_pass_loop> &loops, double z)
{
    for (const cont_pass_loop &p : loops) {
        if (p.e.empty())
            continue;
        tp_set_final_leave(s);
        vec3 a = p.e.front().p;
        a.z = z;
        tp_move_to(s, &a);
        cont_put_elems(s, p.e, z);
        tp_end_pass(s);
    }
}

tp_stream *open_file(const std::string &name)
{
    mfile_create(name.c_str(), "wb");
    tp_stream *s = tp_open_default(2, nullptr);
    tp_set_move_kinds(s, 0, 1, 1, 1);
    tp_set_link_distance(s, DBL_MAX);
    return s;
}

/* The loops of the walls as the pocket makes them, left side. */
std::vector<cont_pass_loop> pocket_loops(const std::vector<cont_pass_loop> &w)
{
    std::vector<cont_pass_loop> wall = w, out;
    cont_side_set(2);
    cont_step_block side{0, 10001, R + STOCK, 0, 0, STEP, DBL_MAX};
    cont_offset_level(&wall, &side, 1, &out);
    return out;
}

/* The loops written through the pass output into the motion file `name`. */
void pocket_write(const std::vector<cont_pass_loop> &out, const std::string &name)
{
    cont_step_block side{0, 10001, R + STOCK, 0, 0, STEP, DBL_MAX}, depth{0, 1, 0, 0, 0, 0, DBL_MAX};
    cont_ctx ctx{};
    ctx.first_depth = -0.5;
    ctx.tool.radius = R;
    tp_stream *s = open_file(name);
    cont_output_passes(s, out, &ctx, &side, &depth, 0, 1);
    tp_close(s);
    mfile_close();
}

double secs(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_PocketToClosedFile(benchmark::State &state)
{
    design_up();
    double t_cmd = 0, t_core = 0, t_tree = 0, t_plain = 0;
    int passes = 0, core_passes = 0;
    size_t loops = 0, elems = 0, core_loops = 0;
    long file_bytes = 0;
    std::string label;
    for (auto _ : state) {
        using clk = std::chrono::steady_clock;
        chain_and_fill();
        const std::vector<cont_pass_loop> w = loaded_walls();
        auto t0 = clk::now();
        int rc = cont_generate_run(1, mfile_tool_plane(), nullptr);
        auto t1 = clk::now();
        if (rc != 0) {
            state.SkipWithError("the pocket failed");
            return;
        }
        label = "file " + hex(file_hash(path_slot_get(SLOT_INC)->path));
        FILE *f = std::fopen(path_slot_get(SLOT_INC)->path, "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            file_bytes = std::ftell(f);
            std::fclose(f);
        }
        offset_core(w, &core_passes, &core_loops);
        auto t2 = clk::now();
        /* the same loops once more, for the share of the pass tree */
        std::vector<cont_pass_loop> out = pocket_loops(w);
        std::string name = dir + "/alone";
        auto t3 = clk::now();
        pocket_write(out, name);
        auto t4 = clk::now();
        tp_stream *s = open_file(name);
        write_plain(s, out, -0.5);
        tp_close(s);
        mfile_close();
        auto t5 = clk::now();
        t_cmd += secs(t0, t1);
        t_core += secs(t1, t2);
        t_tree += secs(t3, t4);
        t_plain += secs(t4, t5);
        state.SetIterationTime(secs(t0, t1));
        label += " loops " + hex(loops_hash(out));
        loops = out.size();
        elems = 0;
        passes = 0;
        for (const cont_pass_loop &p : out) {
            elems += p.e.size();
            passes = std::max(passes, p.pass + 1);
        }
        std::remove(name.c_str());
        std::remove((name + ".inc").c_str());
    }
    double it = (double)state.iterations();
    state.counters["to_closed_file_s"] = t_cmd / it;
    state.counters["offset_core_s"] = t_core / it;
    state.counters["ratio"] = t_cmd / t_core;
    state.counters["tree_and_links_s"] = (t_tree - t_plain) / it;
    state.counters["tree_and_links_share"] = (t_tree - t_plain) / t_cmd;
    state.counters["passes"] = passes;
    state.counters["core_passes"] = core_passes;
    state.counters["loops"] = (double)loops;
    state.counters["core_loops"] = (double)core_loops;
    state.counters["elements"] = (double)elems;
    state.counters["file_bytes"] = (double)file_bytes;
    state.SetLabel(label);
    /* the core's own passes are the pocket's; the file and the loops as recorded */
    bench_ratio_checked(state, "pocket", passes == core_passes && loops == core_loops,
                        "the pocket made other passes than the offset core");
    bench_ratio_recorded(state, "pocket", "the passes' loops", (double)loops, 384);
    bench_ratio_recorded(state, "pocket", "the elements", (double)elems, 23014);
    std::remove(path_slot_get(SLOT_INC)->path);
}
BENCHMARK(BM_PocketToClosedFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(2));


/* How the pocket and the offset core grow with the boundary: the wavy ring
** of radius 60 as 1,000, 10,000 and 100,000 lines, no islands; the offset
** level and the pass output into a closed file against the offset core
** making the same passes. */
std::vector<cont_pass_loop> ring_walls(int n)
{
    cont_pass_loop L{};
    L.closed = 1;
    L.pass = -1;
    for (int i = 0; i < n; i++) {
        double a = 2 * M_PI * i / n, b = 2 * M_PI * (i + 1) / n;
        double ra = 60 + 0.8 * std::sin(37 * a), rb = 60 + 0.8 * std::sin(37 * b);
        cont_elem e{};
        e.p = {ra * std::cos(a), ra * std::sin(a), 0};
        e.q = {rb * std::cos(b), rb * std::sin(b), 0};
        L.e.push_back(e);
    }
    return {L};
}

void BM_PocketScaling(benchmark::State &state)
{
    design_up();
    fill_dialog();
    const std::vector<cont_pass_loop> w = ring_walls((int)state.range(0));
    double t_core = 0, t_pocket = 0;
    int core_passes = 0;
    size_t core_loops = 0, loops = 0;
    std::string label;
    for (auto _ : state) {
        using clk = std::chrono::steady_clock;
        auto t0 = clk::now();
        offset_core(w, &core_passes, &core_loops);
        auto t1 = clk::now();
        std::string name = dir + "/scaling";
        std::vector<cont_pass_loop> out = pocket_loops(w);
        pocket_write(out, name);
        auto t2 = clk::now();
        label = "loops " + hex(loops_hash(out)) + " file " + hex(file_hash(name));
        t_core += secs(t0, t1);
        t_pocket += secs(t1, t2);
        state.SetIterationTime(secs(t1, t2));
        loops = out.size();
        std::remove(name.c_str());
        std::remove((name + ".inc").c_str());
    }
    double it = (double)state.iterations();
    state.counters["pocket_s"] = t_pocket / it;
    state.counters["offset_core_s"] = t_core / it;
    state.counters["ratio"] = t_pocket / t_core;
    state.counters["loops"] = (double)loops;
    state.counters["core_loops"] = (double)core_loops;
    state.SetLabel(label);
    const std::string row = "scaling " + std::to_string(state.range(0));
    bench_ratio_checked(state, row, loops == core_loops, "the pocket made other loops than the offset core");
    static const std::map<int64_t, double> recorded = {{1000, 73}, {10000, 73}, {100000, 73}};
    bench_ratio_recorded(state, row, "the passes' loops", (double)loops, recorded.at(state.range(0)));
}
BENCHMARK(BM_PocketScaling)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(bench_iterations(1));

}  // namespace
