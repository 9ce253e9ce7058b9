/*
** hog_levels.cpp -- roughing by Z levels: 40 levels of a reference trace of
** 100,000 points (raster lines over a dome), through the tool-path stream
** into a motion file in memory-backed storage, no tool display, against a
** baseline in the same run that slices the same points at the same levels
** into an array of moves. The ratio is printed at the end: the goal is at
** least 1 / 3 = 0.33 (the levels take at most 3 times the slicing's time).
*/
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "database/db_v.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "machining/hog.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

const int ROWS = 100, PER_ROW = 1000, LEVELS = 40;
const double R = 2.0, TOP = 2.0, STEP = 0.05;

struct trace {
    std::vector<vec3> pts;
    size_t at = 0;
};

trace &fixture()
{
    static trace t;
    if (t.pts.empty()) {
        bench_headless_up(1024, 64);
        for (int r = 0; r < ROWS; r++) {
            double y = -2.5 + 5.0 * r / (ROWS - 1);
            for (int k = 0; k < PER_ROW; k++) {
                double x = -2.5 + 5.0 * k / (PER_ROW - 1);
                if (r & 1)
                    x = -x;
                double q = R * R - x * x - y * y;
                t.pts.push_back({x, y, q > 0 ? std::sqrt(q) : 0.0});
            }
        }
        std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, ".001");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "3");
    }
    return t;
}

void src_begin(void *ctx) { static_cast<trace *>(ctx)->at = 0; }
int  src_next(void *ctx, vec3 *out)
{
    trace *t = static_cast<trace *>(ctx);
    if (t->at >= t->pts.size())
        return -1;
    *out = t->pts[t->at++];
    return 0;
}

void levels(benchmark::State &st)
{
    trace &t = fixture();
    std::string name = bench_tmp_file("hog.inc");
    hog_src src = {src_begin, src_next, &t};
    bench_ratio_clock clock;
    for (auto _ : st) {
        if (!mfile_create(name.c_str(), "wb"))
            std::abort();
        tp_stream *s = tp_open_default(2, nullptr);
        tp_setup_from_params(s, 0);
        benchmark::DoNotOptimize(hog_levels(s, &src, TOP, TOP - LEVELS * STEP + 1e-9, STEP));
        tp_close(s);
        mfile_close();
    }
    struct stat fs;
    st.counters["file_bytes"] = stat(name.c_str(), &fs) == 0 ? (double)fs.st_size : -1.0;
    bench_ratio_recorded(st, "levels_to_file", "the motion file's bytes", st.counters["file_bytes"], 259966);
    unlink(name.c_str());
    double items = (double)st.iterations() * (double)t.pts.size() * LEVELS;
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "levels_to_file", items);
}

/* The same walk with its moves into an array: the slicing alone. */
void slice(benchmark::State &st)
{
    trace &t = fixture();
    std::vector<vec3> moves;
    /* the array's pages touched before the clock starts, as the file's are */
    moves.resize(t.pts.size() * LEVELS + 16);
    moves.clear();
    bench_ratio_clock clock;
    for (auto _ : st) {
        moves.clear();
        for (int k = 0; k < LEVELS; k++) {
            double z = TOP - k * STEP;
            int below_prev = 0;
            vec3 prev = {0, 0, 0};
            for (size_t i = 0; i < t.pts.size(); i++) {
                const vec3 &p = t.pts[i];
                int below = p.z <= z;
                if (i > 0 && below != below_prev) {
                    double dz = p.z - prev.z, f = std::fabs(dz) < 1e-8 ? 1.0 : (z - prev.z) / dz;
                    moves.push_back({prev.x + f * (p.x - prev.x), prev.y + f * (p.y - prev.y), z});
                } else if (below) {
                    moves.push_back({p.x, p.y, z});
                }
                below_prev = below;
                prev = p;
            }
        }
        benchmark::DoNotOptimize(moves.data());
    }
    st.counters["moves"] = (double)moves.size();
    bench_ratio_recorded(st, "slice_to_array", "the moves", (double)moves.size(), 2701900);
    double items = (double)st.iterations() * (double)t.pts.size() * LEVELS;
    st.SetItemsProcessed((int64_t)items);
    clock.note(st, "slice_to_array", items);
}

}  // namespace

BENCHMARK(levels)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
BENCHMARK(slice)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(3));
static int pair_levels = bench_ratio_pair("levels_to_file", "slice_to_array",
                                         "the same points at the same levels; the file and the moves as recorded");
