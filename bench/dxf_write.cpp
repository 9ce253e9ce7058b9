/*
** dxf_write.cpp -- exporting a large drawing: 200,000 lines, 100,000 arcs
** and 1,000 point lists of 100 points on 20 named levels, written by the
** DXF writer into a memory-backed directory. When python3 with ezdxf is
** there, the same drawing is written by ezdxf in the same run, its save
** alone timed inside python3 (building its document is not counted).
**
** Goal: at least 20 times ezdxf's rate.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "exchange/dxf_out.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "kernel/arcline.h"

// Both sides of the comparison take their sizes from these counts: the design built here, the
// checks on the written file and the numbers printed into the Python script. A level is stored as
// a uint8_t and a list's point count as a uint16_t, so LEVELS must stay within 256 and LIST_PTS
// within 65535.
static const uint32_t LINES = 200000, ARCS = 100000, LISTS = 1000, LIST_PTS = 100, LEVELS = 20;
static const uint32_t ENTITIES = LINES + ARCS + LISTS;

// Creating a probe file tests both that /dev/shm exists and that it can be written to; /tmp is the
// fallback.
static std::string out_dir()
{
    FILE *probe = std::fopen("/dev/shm/.quirmex_probe", "w");
    if (probe) {
        std::fclose(probe);
        std::remove("/dev/shm/.quirmex_probe");
        return "/dev/shm";
    }
    return "/tmp";
}

// Adds one entity and returns its offset, which dxf_entity later takes. The payload goes right
// behind the ENT_HDR bytes of header, and the end of the store is then moved past it so that it
// covers the whole record. The second argument of ent_new cycles through 9 to 15 with the level:
// level 8 gives 10.
static uint32_t put(uint8_t type, int level, const void *data, uint32_t size)
{
    uint32_t off = ent_new(type, (uint8_t)(9 + level % 7), (uint8_t)level, 0, 0);
    ent_put(off + ENT_HDR, data, size);
    db_set_end(off + ENT_HDR + size);
    return off;
}

// Builds the drawing on the first call and keeps the offsets in a static, so a later call returns
// the same list without filling the store again.
static std::vector<uint32_t> bench_design()
{
    static std::vector<uint32_t> offs;
    if (!offs.empty())
        return offs;
    mem_init();
    hook_init();
    cfg_defaults();
    cfg_settings()->data_kb = 64 * 1024;
    cfg_settings()->disp_kb = 8 * 1024;
    if (db_open() != 0)
        std::abort();
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    for (uint32_t l = 0; l < LEVELS; l++)
        lvl_name_add((int)l, ("Layer " + std::to_string(l)).c_str());
    for (uint32_t i = 0; i < LINES; i++) {
        // Integer division lays the lines out in rows of 1000: i = 1234 starts at x = 234, y = 1.
        double x = i % 1000, y = i / 1000;
        double p[6] = {x, y, 0, x + 0.5, y + 0.25, 1};
        offs.push_back(put(ENT_LINE, (int)(i % LEVELS), p, sizeof p));
    }
    for (uint32_t i = 0; i < ARCS; i++) {
        // The start angle steps through 0 to 5.9 radians, just short of a full turn, and is stored
        // as a unit vector; i = 75 gives 1.5. The arc sweeps 2.0 radians at radius 0.3, as in the
        // Python script.
        double x = i % 1000, y = i / 1000, a = 0.1 * (i % 60);
        arc_rec r = {{x, y, 0}, {0, 0, 1}, {std::cos(a), std::sin(a), 0}, 2.0, 0.3};
        offs.push_back(put(ENT_ARC, (int)(i % LEVELS), &r, sizeof r));
    }
    // A point list is a 2-byte count followed by 24 bytes for each point, 2402 bytes here. The
    // doubles therefore start at an unaligned offset, which is why they go in by memcpy.
    std::vector<uint8_t> b(2 + 24 * LIST_PTS);
    for (uint32_t i = 0; i < LISTS; i++) {
        uint16_t n = LIST_PTS;
        std::memcpy(b.data(), &n, 2);
        for (uint32_t k = 0; k < LIST_PTS; k++) {
            double p[3] = {(double)k, (double)i, 0.01 * k};
            std::memcpy(b.data() + 2 + 24 * k, p, 24);
        }
        offs.push_back(put(ENT_POINT_LIST, (int)(i % LEVELS), b.data(), (uint32_t)b.size()));
    }
    return offs;
}

/* The entities a DXF file holds, by the name after each group code 0. */
static std::map<std::string, long> entities_in(const std::string &path)
{
    // DXF text alternates a group code line with a value line, so the file is read two lines at a
    // time. A file that cannot be opened gives an empty map, whose zero counts then fail the
    // caller's check.
    std::map<std::string, long> n;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return n;
    char code[256], value[256];
    bool entities = false;
    while (std::fgets(code, sizeof code, f) && std::fgets(value, sizeof value, f)) {
        value[std::strcspn(value, "\r\n")] = 0;
        // The section's name comes under code 2, after its 0/SECTION pair, so counting starts with
        // the next code 0. VERTEX records are counted beside their POLYLINE.
        if (std::atoi(code) == 2 && std::strcmp(value, "ENTITIES") == 0)
            entities = true;
        else if (std::atoi(code) == 0 && std::strcmp(value, "ENDSEC") == 0)
            entities = false;
        else if (entities && std::atoi(code) == 0)
            n[value]++;
    }
    std::fclose(f);
    return n;
}

static void BM_DxfExport(benchmark::State &state)
{
    std::vector<uint32_t> offs = bench_design();
    std::string path = out_dir() + "/quirmex_bench_write.dxf";
    long bytes = 0;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f || dxf_begin(f) != 0) {
            state.SkipWithError("cannot write");
            // SkipWithError does not leave the loop body by itself; without the break, the writer
            // would go on with a file that failed to open or begin.
            break;
        }
        for (uint32_t off : offs)
            dxf_entity(f, off);
        if (dxf_end() != 0)
            state.SkipWithError("the write failed");
        // Measuring the file is kept off the clock. Each pass rewrites the same drawing from
        // empty, so the last size stands for all of them in the byte rate.
        state.PauseTiming();
        FILE *r = std::fopen(path.c_str(), "rb");
        std::fseek(r, 0, SEEK_END);
        bytes = std::ftell(r);
        std::fclose(r);
        state.ResumeTiming();
    }
    /* every entity written, each point list as a polyline of its points */
    std::map<std::string, long> n = entities_in(path);
    // The fixed text and four counts of up to 20 characters come to about 125, within the buffer.
    char why[160];
    std::snprintf(why, sizeof why, "written: %ld lines, %ld arcs, %ld polylines, %ld vertices", n["LINE"], n["ARC"],
                  n["POLYLINE"], n["VERTEX"]);
    bench_ratio_checked(state, "export",
                        n["LINE"] == (long)LINES && n["ARC"] == (long)ARCS && n["POLYLINE"] == (long)LISTS &&
                            n["VERTEX"] == (long)(LISTS * LIST_PTS),
                        why);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
    // A point list counts as one item, so a pass is 301,000 items, the same figure ezdxf must
    // report.
    state.SetItemsProcessed(state.iterations() * ENTITIES);
}
// Wall time is used, so waiting on the file system counts here as it does in Python's
// perf_counter.
BENCHMARK(BM_DxfExport)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(3))->UseRealTime();

#ifdef QX_EZDXF_PYTHON
/* ezdxf writes the same drawing; python3 times the save. */
static void BM_EzdxfWrite(benchmark::State &state)
{
    std::string path = out_dir() + "/quirmex_bench_write_ezdxf.dxf";
    char script[2048];
    // Doubled percent signs reach Python as single ones, so i%%%u becomes i%20. The arguments must
    // follow the order of the %u fields, and the whole script must fit the buffer. ezdxf takes arc
    // angles in degrees, hence math.degrees. The clock starts only once the drawing is built, just
    // before saveas.
    std::snprintf(script, sizeof script,
                  "import sys,time,math,ezdxf\n"
                  "d=ezdxf.new('R12')\nm=d.modelspace()\n"
                  "for l in range(%u): d.layers.add('%%d_Layer_%%d'%%(l,l), color=7)\n"
                  "for i in range(%u):\n"
                  " x=i%%1000; y=i//1000\n"
                  " m.add_line((x,y,0),(x+0.5,y+0.25,1),dxfattribs={'layer':'%%d_Layer_%%d'%%(i%%%u,i%%%u),'color':1})\n"
                  "for i in range(%u):\n"
                  " x=i%%1000; y=i//1000; a=math.degrees(0.1*(i%%60))\n"
                  " m.add_arc((x,y,0),0.3,a,a+math.degrees(2.0),dxfattribs={'layer':'%%d_Layer_%%d'%%(i%%%u,i%%%u),'color':1})\n"
                  "for i in range(%u):\n"
                  " m.add_polyline3d([(k,i,0.01*k) for k in range(%u)],dxfattribs={'layer':'%%d_Layer_%%d'%%(i%%%u,i%%%u),'color':1})\n"
                  "t=time.perf_counter()\nd.saveas(sys.argv[1])\nprint(time.perf_counter()-t, len(m))\n",
                  LEVELS, LINES, LEVELS, LEVELS, ARCS, LEVELS, LEVELS, LISTS, LIST_PTS, LEVELS, LEVELS);
    std::string py = out_dir() + "/quirmex_bench_write.py";
    FILE *s = std::fopen(py.c_str(), "w");
    std::fputs(script, s);
    std::fclose(s);
    std::string cmd = std::string(QX_EZDXF_PYTHON) + " " + py + " " + path;
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        double secs = 0;
        long n = 0;
        // A Python that fails before its print leaves fewer than two numbers to read, and a wrong
        // entity count is refused too, so no partial drawing gets timed.
        if (p == nullptr || std::fscanf(p, "%lf %ld", &secs, &n) != 2 || n != (long)ENTITIES) {
            if (p)
                pclose(p);
            state.SkipWithError("ezdxf did not write the drawing");
            break;
        }
        pclose(p);
        // The iteration's time is the figure Python printed, which leaves out starting the
        // interpreter and importing ezdxf.
        state.SetIterationTime(secs);
    }
    std::remove(path.c_str());
    std::remove(py.c_str());
    state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_EzdxfWrite)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1))->UseManualTime();
#endif
