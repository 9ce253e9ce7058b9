/*
** path_load.cpp -- a motion file of a million moves: loaded into the path
** editor and replayed (the tool display does nothing, no waits), against a
** plain read of the same bytes in the same run. Goal: load at least
** 200 MB/s.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench_tmp.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "toolpath/mfile.h"
#include "toolpath/ped.h"


namespace {

constexpr int MOVES = 1000000;

const std::string &moves_file()
{
    static std::string name;
    if (name.empty()) {
        name = bench_tmp_file("million.inc");
        mem_init();
        hook_init();
        cfg_defaults();
        cfg_settings()->path_edit_kb = 64 * 1024;
        FILE *f = std::fopen(name.c_str(), "wb");
        uint8_t h[286] = {0xE7, 0xE6, 0x2E, 0x01};
        h[94] = 221;
        h[95] = 95;
        std::fwrite(h, 1, sizeof h, f);
        for (int i = 0; i < MOVES; i++) {
            uint8_t rec[14] = {(uint8_t)(i % 50 == 0 ? 0 : 1), 6};
            float v[3] = {(float)(i % 1000), (float)(i / 1000), (float)(-(i % 7))};
            std::memcpy(rec + 2, v, 12);
            std::fwrite(rec, 1, 14, f);
        }
        std::fclose(f);
    }
    return name;
}

long file_bytes() { return 286 + 14L * MOVES; }

void BM_PlainRead(benchmark::State &state)
{
    const std::string &name = moves_file();
    static char buf[65536];
    for (auto _ : state) {
        int fd = open(name.c_str(), O_RDONLY);
        long n = 0, k;
        while ((k = read(fd, buf, sizeof buf)) > 0)
            n += k;
        close(fd);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * file_bytes());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_PathEditLoad(benchmark::State &state)
{
    const std::string &name = moves_file();
    for (auto _ : state) {
        if (ped_load(name.c_str()) != 0)
            state.SkipWithError("load refused");
        ped_cleanup();
    }
    state.SetBytesProcessed(state.iterations() * file_bytes());
}
BENCHMARK(BM_PathEditLoad)->Unit(benchmark::kMillisecond);

void BM_Replay(benchmark::State &state)
{
    const std::string &name = moves_file();
    for (auto _ : state)
        if (mfile_replay(name.c_str(), 0) != 0)
            state.SkipWithError("replay failed");
    state.SetBytesProcessed(state.iterations() * file_bytes());
    state.counters["moves/s"] = benchmark::Counter((double)MOVES * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond);

}  // namespace
