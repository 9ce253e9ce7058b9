/*
** xyz_import.cpp -- importing a point file: 2,000,000 X Y Z lines in rows
** of 2,000 points, read into point lists of a fresh design each time
** (entities, display records and drawing, headless), against a plain loop
** of fgets and strtod over the same file in the same run. The ratio line
** at the end is the import's rate over the loop's.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "database/ent_index.h"
#include "exchange/xyz_import.h"
#include "framework/bset.h"

namespace {

constexpr int N = 2000000, ROW = 2000;

std::string bench_file()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = bench_tmp_file("points.xyz");
    FILE *f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < N; i++) {
        if (i && i % ROW == 0)
            std::fputs("NEWROW\n", f);
        std::fprintf(f, "%.6f %.6f %.6f\n", 0.001 * (i % ROW), 0.01 * (i / ROW), 0.5 * (double)((i % 1000) * 7919 % 1000) / 1000.0);
    }
    std::fclose(f);
    return path;
}

void BM_XyzImportLists(benchmark::State &st)
{
    static int area[4];
    static view_rec *v = bench_design_up(1280, 1024, 160 * 1024, 256 * 1024, nullptr, area);
    (void)v;
    std::string path = bench_file();
    bench_ratio_clock clock;
    for (auto _ : st) {
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        db_clear();
        ent_index_reset();
        ent_index_resume();
        bset_clear(&dl_visible);
        bset_clear(&sel_set);
        FILE *f = std::fopen(path.c_str(), "rb");
        int r = xyz_import_stream(f, PTS_LIST);
        std::fclose(f);
        qreset();
        uint32_t expect = DSN_HEADER_SIZE + (uint32_t)(N / ROW) * (uint32_t)sizeof(ent_plist_rec) + 24u * N;
        if (r != 0 || db_end() != expect)
            st.SkipWithError("not every point was read");
    }
    clock.note(st, "xyz_import_lists", (double)st.iterations() * N);
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_XyzImportLists)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3))
    ->Repetitions(bench_repetitions(3));

/* The yardstick: every line through fgets, its three numbers through strtod. */
void BM_FgetsStrtod(benchmark::State &st)
{
    std::string path = bench_file();
    bench_ratio_clock clock;
    for (auto _ : st) {
        FILE *f = std::fopen(path.c_str(), "rb");
        char line[256];
        double sum = 0;
        long points = 0;
        while (std::fgets(line, sizeof line, f)) {
            char *s = line, *end;
            double x = std::strtod(s, &end);
            if (end == s)
                continue;
            double y = std::strtod(end, &s);
            double z = std::strtod(s, &end);
            sum += x + y + z;
            points++;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
        if (points != N)
            st.SkipWithError("not every point was read");
    }
    clock.note(st, "fgets_strtod", (double)st.iterations() * N);
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_FgetsStrtod)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3))
    ->Repetitions(bench_repetitions(3));

const int pairs = (bench_ratio_pair("xyz_import_lists", "fgets_strtod"), 0);

}  // namespace
