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

#include "bench_ratio.h"
#include "bench_tmp.h"
#include "framework/plst.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "toolpath/mfile.h"
#include "toolpath/ped.h"


namespace {

// Measures one generated motion file three ways: read as raw bytes, loaded into the path editor
// and cleaned up again, and replayed. The benchmarks share the file that moves_file makes on its
// first call, which also starts the framework, so each one calls it before its timed loop. The
// load is checked against the formula that wrote the moves, so lost or changed points are reported
// beside the speed.
constexpr int MOVES = 1000000;

// The static name doubles as the done flag: the first call does the setup and the writing, later
// calls return the name at once.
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
        // Each record is 14 bytes: a code, a second byte and three floats. Move 12345 gets code 1
        // and the point (345, 12, -4); moves 0, 50, 100 and so on get code 0.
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
        // A result of 0 or below ends the loop, so a failed open or read leaves n short and the
        // check below reports it.
        while ((k = read(fd, buf, sizeof buf)) > 0)
            n += k;
        close(fd);
        benchmark::DoNotOptimize(n);
        if (n != file_bytes())
            state.SkipWithError("the file was not read whole");
    }
    state.SetBytesProcessed(state.iterations() * file_bytes());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

/* The editor holds every move of the file, its point as written. */
bool all_moves_loaded(const std::string &name)
{
    if (ped_load(name.c_str()) != 0)
        return false;
    plst *l = ped_list();
    void *d = nullptr;
    uint32_t size = 0;
    int i = 0;
    bool ok = plst_first(l, &d, &size) == 0;
    for (uint32_t k = 0; ok && k < l->count; k++) {
        const ped_rec *r = static_cast<const ped_rec *>(d);
        // Records with a higher code are passed over without advancing i, which therefore counts
        // moves alone.
        if (r->code <= 1) {
            float v[3];
            std::memcpy(v, r->data, sizeof v);
            // Exact float comparison works here because the coordinates are small whole numbers.
            ok = r->code == (i % 50 == 0 ? 0 : 1) && v[0] == (float)(i % 1000) && v[1] == (float)(i / 1000) &&
                 v[2] == (float)(-(i % 7));
            i++;
        }
        // No step is taken after the last record.
        if (k + 1 < l->count)
            ok = ok && plst_next(l, &d, &size) == 0;
    }
    ped_cleanup();
    return ok && i == MOVES;
}

void BM_PathEditLoad(benchmark::State &state)
{
    const std::string &name = moves_file();
    bench_ratio_checked(state, "load", all_moves_loaded(name), "the editor does not hold the file's moves");
    for (auto _ : state) {
        if (ped_load(name.c_str()) != 0)
            state.SkipWithError("load refused");
        // The cleanup is part of the measured time.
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
