/*
** dsn_io.cpp -- design-file throughput: saving and opening a design of one
** million entities through the file system cache (a memory-backed
** directory), against a plain write and read of the same bytes in the same
** run; and the parts of an open: reading, then the checks and the index,
** then the display build.
**
** Goal: at least 200 MB/s each way; an open dominated by its reading.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "../tests/screen_read.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/file.h"

/* The layer and a design of n lines (56 MB for a million). */
static void bench_design(uint32_t n)
{
    static bool up;
    if (!up) {
        setenv("quirmex", QX_BIN_DIR "/", 1);
        if (screen_layer_up(1024, 768, nullptr) != 0 || screen_modules_up() != 0)
            std::abort();
        cfg_defaults();
        cfg_settings()->data_kb = 96 * 1024;
        cfg_settings()->disp_kb = 48 * 1024;
        if (db_open() != 0 || ent_hooks_init() != 0)
            std::abort();
        up = true;
    }
    bench_new_design();
    std::vector<uint8_t> rec(56, 0);
    rec[0] = ENT_LINE;
    rec[3] = 3;
    uint32_t off = DSN_HEADER_SIZE;
    for (uint32_t i = 0; i < n; i++) {
        double p[6] = {(double)i, 0, 0, (double)i, 1, 1};
        std::memcpy(rec.data() + 8, p, 48);
        ent_put(off, rec.data(), 56);
        off += 56;
    }
    db_set_end(off);
}

/* The file at path holds the store's bytes, as a plain write of them
** would. */
static bool file_is_store(const std::string &path)
{
    std::vector<uint8_t> store(db_end()), file;
    ent_get(store.data(), 0, db_end());
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + got);
    std::fclose(f);
    return file == store;
}

static void BM_Save(benchmark::State &state)
{
    bench_design((uint32_t)state.range(0));
    std::string path = bench_tmp_file("save.dsn");
    snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", path.c_str());
    for (auto _ : state)
        if (dsn_save() != 0)
            state.SkipWithError("save failed");
    bench_ratio_checked(state, "save", file_is_store(path), "the file is not the store's bytes");
    state.SetBytesProcessed(state.iterations() * (int64_t)db_end());
    unlink(path.c_str());
}
BENCHMARK(BM_Save)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_PlainWrite(benchmark::State &state)
{
    bench_design((uint32_t)state.range(0));
    std::string path = bench_tmp_file("plain.dsn");
    std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(db_end());
        ent_get(b.data(), 0, db_end());
        return b;
    }();
    for (auto _ : state) {
        /* the same steps of a safe replacement: a new file, synced, renamed */
        std::string tmp = path + ".tmp";
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            state.SkipWithError("write failed");
        fsync(fd);
        close(fd);
        rename(tmp.c_str(), path.c_str());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
    unlink(path.c_str());
}
BENCHMARK(BM_PlainWrite)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static std::string bench_saved(uint32_t n)
{
    bench_design(n);
    std::string path = bench_tmp_file("open.dsn");
    snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", path.c_str());
    if (dsn_save() != 0)
        std::abort();
    return path;
}

static void BM_Open(benchmark::State &state)
{
    std::string path = bench_saved((uint32_t)state.range(0));
    for (auto _ : state)
        if (dsn_read(path.c_str(), 1, 0) != 0)
            state.SkipWithError("open failed");
    /* every line back, shown, and the store the file's bytes */
    bench_ratio_checked(state, "open", dl_count() == (uint32_t)state.range(0) && file_is_store(path),
                        "the design opened is not the one saved");
    state.SetBytesProcessed(state.iterations() * (int64_t)db_end());
    unlink(path.c_str());
}
BENCHMARK(BM_Open)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

/* The display build of the loaded design alone, to take from the open. */
static void BM_OpenDisplayBuildOnly(benchmark::State &state)
{
    std::string path = bench_saved((uint32_t)state.range(0));
    if (dsn_read(path.c_str(), 1, 0) != 0)
        std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        dl_set_count(0);
        ent_index_reset();
        state.ResumeTiming();
        dl_build(DSN_HEADER_SIZE, DL_LOAD, 0);
    }
    bench_ratio_checked(state, "display build", dl_count() == (uint32_t)state.range(0),
                        "not every line has its display record");
    state.SetBytesProcessed(state.iterations() * (int64_t)db_end());
    unlink(path.c_str());
}
BENCHMARK(BM_OpenDisplayBuildOnly)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

static void BM_PlainRead(benchmark::State &state)
{
    std::string path = bench_saved((uint32_t)state.range(0));
    std::vector<uint8_t> buf(db_end());
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        size_t got = 0;
        ssize_t r;
        while ((r = read(fd, buf.data() + got, buf.size() - got)) > 0)
            got += (size_t)r;
        close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)buf.size());
    unlink(path.c_str());
}
BENCHMARK(BM_PlainRead)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
