/*
** dxf_read.cpp -- importing a large drawing: an R12 file of 500,000 LINEs
** and 500,000 ARCs on 10 layers, written once into a memory-backed
** directory, read by dxf_read into a fresh design each time (entities,
** display records and the drawing calls, headless). The import's report
** box is answered by a scripted key, as a user would press one.
** When the build found them, the same file is also parsed by dxflib into
** a counting interface, and read by python3's ezdxf, as yardsticks of the
** same run. Every side is timed by the CPU time of the read alone (ezdxf's
** measured inside python3, so that starting the interpreter is not
** counted), and every side must find the same 500,000 LINEs and 500,000
** ARCs, or the run fails. The ratio lines at the end
** are the import's entities per CPU second over each peer's.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if QX_HAVE_DXFLIB
#include <dl_creationadapter.h>
#include <dl_dxf.h>
#endif

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/draw.h"
#include "display/view_cmd.h"
#include "exchange/dxf.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/mem.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

static const int N = 500000, LAYERS = 10;

/* What every side is checked against, shown beside its time. */
static const char *const same_work = "same file, 500000 LINE + 500000 ARC counted by kind";

static std::string bench_file()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = bench_tmp_file("drawing.dxf");
    FILE *f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n");
    for (int l = 0; l < LAYERS; l++)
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

/* The report box at the end of an import waits for a key: it gets one when
** it opens (a key queued before would be taken by the import's Esc poll). */
static int bench_answer(event *)
{
    (void)!plat_script_text("key return\n");
    return 0;
}

/* The program's window, driver and stores, headless, so that the import
** draws into the framebuffer. */
static int bench_env()
{
    setenv("quirmex", QX_BIN_DIR, 1);
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    opt.width = 1280;
    opt.height = 1024;
    cfg_defaults();
    cfg_settings()->data_kb = 200 * 1024;
    cfg_settings()->disp_kb = 256 * 1024;
    if (plat_init(&opt) != 0)
        return -1;
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    mem_init();
    wnd_register_class();
    if (wnd_create_main() != 1 || dd_open() != 0 || col_load() != 0 || db_open() != 0 || ent_hooks_init() != 0 ||
        view_init_graphics() != 0 || draw_attr_keep() != 0 || plat_window_show_maximized() != 0)
        return -1;
    evt_drain();
    hook_add(EVT_POPUP_OPEN, HOOK_FIRST, bench_answer);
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
    double cpu = 0;
    for (auto _ : state) {
        db_header_new();
        db_reset_end(DSN_HEADER_SIZE);
        db_clear();
        ent_index_reset();
        ent_index_resume();
        bset_clear(&dl_visible);
        bset_clear(&sel_set);
        const double t0 = bench_cpu_seconds();
        FILE *f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::rewind(f);
        dxf_read(f);
        std::fclose(f);
        qreset();
        const double dt = bench_cpu_seconds() - t0;
        cpu += dt;
        state.SetIterationTime(dt);
        const dxf_report *r = dxf_last_report();
        if (r->made[DXF_M_LINE] != (uint32_t)N || r->made[DXF_M_ARC] != (uint32_t)N || r->refused || r->stopped) {
            bench_ratio_checked(state, "dxf_read", false, "not every entity was made");
            return;
        }
    }
    bench_ratio_checked(state, "dxf_read", true);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * 2 * N);
    state.SetLabel(same_work);
    bench_ratio_note(state, "dxf_read", (double)state.iterations() * 2 * N, cpu);
}
BENCHMARK(BM_DxfRead)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3))->UseManualTime();

#if QX_HAVE_DXFLIB
namespace {
struct counting : DL_CreationAdapter {
    long lines = 0, arcs = 0, layers = 0;
    void addLine(const DL_LineData &) override { lines++; }
    void addArc(const DL_ArcData &) override { arcs++; }
    void addLayer(const DL_LayerData &) override { layers++; }
};
}

static void BM_DxflibParse(benchmark::State &state)
{
    std::string path = bench_file();
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = bench_cpu_seconds();
        counting c;
        DL_Dxf dxf;
        const bool read = dxf.in(path, &c);
        const double dt = bench_cpu_seconds() - t0;
        cpu += dt;
        state.SetIterationTime(dt);
        if (!read || c.lines != N || c.arcs != N) {
            bench_ratio_checked(state, "dxflib_parse", false, "dxflib did not read every entity");
            return;
        }
    }
    bench_ratio_checked(state, "dxflib_parse", true);
    state.SetItemsProcessed(state.iterations() * 2 * N);
    state.SetLabel(same_work);
    bench_ratio_note(state, "dxflib_parse", (double)state.iterations() * 2 * N, cpu);
}
BENCHMARK(BM_DxflibParse)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3))->UseManualTime();
static const int dxflib_pair = bench_ratio_pair("dxf_read", "dxflib_parse", same_work);
#else
static const int no_dxflib = (std::printf("dxf_read: built without dxflib (libdxflib-dev): no parse to compare with\n"), 0);
#endif

#ifdef QX_EZDXF_PYTHON
/* ezdxf's read of the whole file into its document, timed by python3 itself
** in CPU seconds of its process, the counts read after the clock stops. */
static void BM_EzdxfRead(benchmark::State &state)
{
    std::string path = bench_file();
    std::string cmd = std::string(QX_EZDXF_PYTHON) +
        " -c \"import sys,time,ezdxf\nt=time.process_time()\nd=ezdxf.readfile(sys.argv[1])\n"
        "t=time.process_time()-t\nm=d.modelspace()\n"
        "print(t, len(m.query('LINE')), len(m.query('ARC')))\" " + path;
    double cpu = 0;
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        double secs = 0;
        long lines = 0, arcs = 0;
        if (p == nullptr || std::fscanf(p, "%lf %ld %ld", &secs, &lines, &arcs) != 3 || lines != N || arcs != N) {
            if (p)
                pclose(p);
            bench_ratio_checked(state, "ezdxf_read", false, "ezdxf did not read every entity");
            return;
        }
        pclose(p);
        cpu += secs;
        state.SetIterationTime(secs);
    }
    bench_ratio_checked(state, "ezdxf_read", true);
    state.SetItemsProcessed(state.iterations() * 2 * N);
    state.SetLabel(same_work);
    bench_ratio_note(state, "ezdxf_read", (double)state.iterations() * 2 * N, cpu);
}
BENCHMARK(BM_EzdxfRead)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1))->UseManualTime();
static const int ezdxf_pair = bench_ratio_pair("dxf_read", "ezdxf_read", same_work);
#else
static const int no_ezdxf = (std::printf("dxf_read: built without python3's ezdxf (python3-ezdxf): no read to compare with\n"), 0);
#endif
