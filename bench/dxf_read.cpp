/*
** dxf_read.cpp -- importing a large drawing: an R12 file of 500,000 LINEs
** and 500,000 ARCs on 10 layers, written once into a memory-backed
** directory, read by dxf_read into a fresh design each time (entities,
** display records and the drawing calls, headless).
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "exchange/dxf.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"

static const int N = 500000;

static std::string bench_file()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = (std::fopen("/dev/shm/.probe", "w") ? "/dev/shm" : "/tmp") +
           std::string("/quirmex_bench_dxf.dxf");
    std::remove("/dev/shm/.probe");
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n");
    for (int l = 0; l < 10; l++)
        std::fprintf(f, "  0\nLAYER\n  2\nL%d\n 62\n%d\n", l, l + 1);
    std::fprintf(f, "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n");
    for (int i = 0; i < N; i++) {
        double x = i % 1000, y = i / 1000;
        std::fprintf(f, "  0\nLINE\n  8\nL%d\n 10\n%f\n 20\n%f\n 30\n0.0\n 11\n%f\n 21\n%f\n 31\n0.0\n",
                     i % 10, x, y, x + 0.5, y + 0.25);
        std::fprintf(f, "  0\nARC\n  8\nL%d\n 10\n%f\n 20\n%f\n 30\n0.0\n 40\n0.3\n 50\n10.0\n 51\n120.0\n",
                     (i + 5) % 10, x, y);
    }
    std::fprintf(f, "  0\nENDSEC\n  0\nEOF\n");
    std::fclose(f);
    return path;
}

static int bench_env()
{
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    if (plat_init(&opt) || plat_window_create("QUIRMEX", 0, 0, 640, 480))
        return -1;
    mem_init();
    hook_init();
    cfg_defaults();
    cfg_settings()->data_kb = 200 * 1024;
    cfg_settings()->disp_kb = 256 * 1024;
    if (db_open() || ent_hooks_init())
        return -1;
    return 0;
}

static void BM_DxfRead(benchmark::State &state)
{
    static int ready = bench_env();
    if (ready) {
        state.SkipWithError("no environment");
        return;
    }
    std::string path = bench_file();
    long bytes = 0;
    for (auto _ : state) {
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        db_clear();
        ent_index_reset();
        ent_index_resume();
        bset_clear(&dl_visible);
        bset_clear(&sel_set);
        FILE *f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::rewind(f);
        dxf_read(f);
        std::fclose(f);
        qreset();
        const dxf_report *r = dxf_last_report();
        if (r->made[DXF_M_LINE] != (uint32_t)N || r->made[DXF_M_ARC] != (uint32_t)N)
            state.SkipWithError("not every entity was made");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * 2 * N);
}
BENCHMARK(BM_DxfRead)->Unit(benchmark::kMillisecond)->Iterations(3);
