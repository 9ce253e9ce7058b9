/*
** tp_stream.cpp -- random passes of points and arcs through a filtering
** stream to a motion file in a memory-backed directory (the tool display
** does nothing), and motion records written through the motion file against
** a plain buffered write of the same records.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_tmp.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

std::string bench_dir()
{
    static bool up;
    if (!up) {
        mem_init();
        hook_init();
        up = true;
    }
    return bench_tmp_dir();
}

/* Passes of wavy points with an arc between runs. */
void BM_StreamPoints(benchmark::State &state)
{
    std::string name = bench_dir() + "/stream";
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<vec3> pts(100000);
    for (size_t i = 0; i < pts.size(); i++)
        pts[i] = {i * 0.001, 0.2 * std::sin(i * 0.002) + u(rng) * 1e-4, -0.5};
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1");
    long n = 0;
    for (auto _ : state) {
        mfile_create(name.c_str(), "wb");
        tp_stream *s = tp_open_default(0, nullptr);
        tp_set_move_kinds(s, 0, 1, 1, 1);
        for (int pass = 0; pass < 10; pass++) {
            for (size_t i = 0; i < pts.size(); i++) {
                vec3 p = pts[i];
                p.y += pass;
                tp_line(s, &p, 1, nullptr);
            }
            arc_rec a = {{pts.back().x, pass + 0.5, -0.5}, {0, 0, 1}, {0, -1, 0}, M_PI, 0.5};
            tp_arc_rec(s, &a, 0);
            tp_end_pass(s);
            n += (long)pts.size();
        }
        tp_close(s);
        mfile_close();
        mem_renew_main_pool();
    }
    state.counters["points/s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
    bench_ratio_recorded_hash(state, "stream", "the motion file's records",
                              bench_file_hash(name + ".inc", MFILE_HEADER), 0x469c4c52d29a48e2ull);
}
BENCHMARK(BM_StreamPoints)->Unit(benchmark::kMillisecond);

const int RECORDS = 1000000;
uint64_t records_written;

void BM_MfileRecords(benchmark::State &state)
{
    std::string name = bench_dir() + "/records";
    bench_ratio_clock clock;
    for (auto _ : state) {
        mfile_create(name.c_str(), "wb");
        vec3 p = {1, 2, 3};
        for (int i = 0; i < RECORDS; i++) {
            p.x = i;
            mfile_emit(1, &p, nullptr, nullptr, 0);
        }
        mfile_close();
    }
    clock.note(state, "motion records", (double)RECORDS * state.iterations());
    /* past the header and the tool record, the plain write's records */
    records_written = bench_file_hash(name + ".inc", 286);
    state.counters["records/s"] = benchmark::Counter((double)RECORDS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MfileRecords)->Unit(benchmark::kMillisecond);

/* The same bytes by a plain 32 KB buffered write. */
void BM_PlainRecords(benchmark::State &state)
{
    std::string name = bench_dir() + "/plain.inc";
    static char buf[32768];
    bench_ratio_clock clock;
    for (auto _ : state) {
        FILE *f = std::fopen(name.c_str(), "wb");
        std::setvbuf(f, buf, _IOFBF, sizeof buf);
        uint8_t h[286] = {};
        std::fwrite(h, 1, sizeof h, f);
        for (int i = 0; i < RECORDS; i++) {
            uint8_t r[14] = {1, 6};
            float v[3] = {(float)i, 2, 3};
            std::memcpy(r + 2, v, 12);
            std::fwrite(r, 1, 14, f);
        }
        std::fclose(f);
    }
    clock.note(state, "plain records", (double)RECORDS * state.iterations());
    for (const char *side : {"motion records", "plain records"})
        bench_ratio_checked(state, side, records_written == bench_file_hash(name, 286),
                            "the motion file's records are not the plain write's");
    state.counters["records/s"] = benchmark::Counter((double)RECORDS * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRecords)->Unit(benchmark::kMillisecond);

/* records per second: the motion file's over the plain write's */
const int ratio_pairs = bench_ratio_pair("motion records", "plain records");

}  // namespace
