/*
** stl_write.cpp -- STL export throughput: 2,000,000 triangles (the
** shading arrays hold a million: a wavy grid of them, each file takes them
** twice) written through the STL writer as binary and
** as ASCII (precision 6), against a plain buffered fwrite / fprintf of the
** same facets (the facet normal from the same cross product) in the same
** run. The writer also draws each facet and commits the file whole.
**
** Goal: within 1.3 times the plain writes' time, each format.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_env.h"
#include "bench_ratio.h"
#include "display/shade.h"
#include "display/shade_int.h"
#include "exchange/stl.h"
#include "framework/msg.h"

namespace {

// A grid of 1000 by 500 cells, each split into two triangles, on 1001 * 501 = 501,501 shared
// vertices.
constexpr int GX = 1000, GY = 500;      /* 1,000,000 triangles */
constexpr int PASSES = 2;

std::string out_path(const char *name)
{
    const char *t = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both fall back to /tmp.
    return std::string(t && *t ? t : "/tmp") + "/" + name;
}

// Fills the shading arrays once per process. Each benchmark calls it, and the static flag turns
// later calls into no-ops, since adding the grid again would double the triangle count that the
// rows read back.
void mesh_up()
{
    static bool up;
    if (up)
        return;
    int area[4];
    bench_design_up(1024, 768, 4096, 4096, nullptr, area);
    if (msg_init() != 0 || shade_init(0) != 0)
        std::abort();
    // Vertices go in row by row, so the one at column i of row j has index j * (GX + 1) + i. The
    // triangle loop below computes its indices from this order and relies on the first vertex
    // added having index 0.
    for (int j = 0; j <= GY; j++)
        for (int i = 0; i <= GX; i++) {
            double x = i * 0.5, y = j * 0.5;
            vec3 p = {x, y, 3 * std::sin(x / 20) * std::cos(y / 15)}, n = {0, 0, 1};
            if (shade_vert_add(&p, &n) == SHADE_NO_VERT)
                std::abort();
        }
    for (int j = 0; j < GY; j++)
        for (int i = 0; i < GX; i++) {
            // a is the cell's corner at (i, j) and b the one a row up. For i = 0, j = 1 that gives
            // a = 1001 and b = 2002, so the triangles are 1001, 1002, 2003 and 1001, 2003, 2002.
            // Both share the diagonal from a to b + 1 and turn the same way, so their normals have
            // a positive z.
            uint32_t a = (uint32_t)(j * (GX + 1) + i), b = a + GX + 1;
            shade_tri_add(4, 0, a, a + 1, b + 1);
            shade_tri_add(4, 0, a, b + 1, b);
        }
    up = true;
}

/* Whether two STL files of a format hold the same facets: past the binary
** header (the plain write leaves it empty) float for float, in ASCII word
** for word, numbers by value (the writer writes -0 as 0). */
bool same_facets(const std::string &a, const std::string &b, int format)
{
    FILE *f[2] = {std::fopen(a.c_str(), "rb"), std::fopen(b.c_str(), "rb")};
    bool same = f[0] && f[1];
    if (same && !format) {
        // A binary STL has an 80-byte header and a 4-byte facet count, then 50-byte records:
        // twelve floats and a two-byte attribute.
        std::fseek(f[0], 84, SEEK_SET);
        std::fseek(f[1], 84, SEEK_SET);
        unsigned char r[2][50];
        size_t n[2];
        while (same && (n[0] = std::fread(r[0], 1, 50, f[0])) > 0) {
            n[1] = std::fread(r[1], 1, 50, f[1]);
            float v[2][12];
            std::memcpy(v[0], r[0], 48);
            std::memcpy(v[1], r[1], 48);
            // Comparing floats rather than bytes lets -0 match 0. A short read from the second
            // file shows as unequal lengths.
            same = n[0] == n[1] && std::equal(v[0], v[0] + 12, v[1]) && r[0][48] == r[1][48] && r[0][49] == r[1][49];
        }
        // The loop ends when the first file does, so this catches a second file with more data.
        same = same && std::fgetc(f[1]) == EOF;
    } else if (same) {
        char w[2][128];
        int got[2];
        // %127s skips white space, so indentation and line ends don't count, and it leaves room
        // for the terminator in w.
        while (same && (got[0] = std::fscanf(f[0], "%127s", w[0])) == 1) {
            got[1] = std::fscanf(f[1], "%127s", w[1]);
            char *end[2];
            double x = std::strtod(w[0], &end[0]), y = std::strtod(w[1], &end[1]);
            // A word strtod can't consume whole, such as "vertex", is compared as text; two full
            // numbers are compared by value, so "-0" equals "0".
            same = got[1] == 1 && (*end[0] || *end[1] ? std::strcmp(w[0], w[1]) == 0 : x == y);
        }
        same = same && std::fscanf(f[1], "%127s", w[1]) == EOF;
    }
    for (FILE *x : f)
        if (x)
            std::fclose(x);
    return same;
}

void BM_stl_ours(benchmark::State &st, int format)
{
    mesh_up();
    std::string path = out_path(format ? "bench_stl_ours.stl" : "bench_stl_ours.stlb");
    bench_ratio_clock clk;
    uint32_t n = shade_tri_count();
    for (auto _ : st) {
        stl_set_params(4, 0.01, 6);
        if (stl_open(path.c_str(), format, "bench") != 0)
            st.SkipWithError("cannot open");
        // t runs to 2,000,000 and wraps by t % n, so triangle 1,000,000 of the file is triangle 0
        // of the mesh again.
        for (uint32_t t = 0; t < n * PASSES; t++) {
            const mesh_tri *tr = shade_tri_at(t % n);
            stl_triangle(tr->vtx[0], tr->vtx[1], tr->vtx[2], shade_vert_at(tr->vtx[0]), shade_vert_at(tr->vtx[1]),
                         shade_vert_at(tr->vtx[2]), 4);
        }
        if (stl_end() != 0)
            st.SkipWithError("write failed");
    }
    st.SetItemsProcessed((int64_t)st.iterations() * n * PASSES);
    clk.note(st, format ? "stl_ascii_ours" : "stl_binary_ours", (double)st.iterations() * n * PASSES);
    /* kept for the plain write's row, which follows */
}

/* The facet as the writer puts it: unit normal, three corners, floats. */
void facet_of(uint32_t t, float v[4][3])
{
    const mesh_tri *tr = shade_tri_at(t);
    const double *p[3] = {shade_vert_at(tr->vtx[0])->pt, shade_vert_at(tr->vtx[1])->pt,
                          shade_vert_at(tr->vtx[2])->pt};
    double a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = p[1][k] - p[0][k];
        b[k] = p[2][k] - p[1][k];
    }
    // Cross product of two successive edges. On this grid its z is 0.5 * 0.5 = 0.25 for either
    // triangle of a cell, so the length below is never zero.
    double nn[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
    for (int k = 0; k < 3; k++) {
        // Computed in double and narrowed only here; same_facets compares binary floats exactly,
        // so a different rounding would show as a mismatch.
        v[0][k] = (float)(nn[k] / len);
        for (int c = 0; c < 3; c++)
            v[c + 1][k] = (float)p[c][k];
    }
}

void BM_stl_plain(benchmark::State &st, int format)
{
    mesh_up();
    std::string path = out_path(format ? "bench_stl_plain.stl" : "bench_stl_plain.stlb");
    bench_ratio_clock clk;
    uint32_t n = shade_tri_count();
    for (auto _ : st) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            st.SkipWithError("cannot open");
            // Leaves the loop at once, as the writes below need an open file.
            break;
        }
        if (format) {
            // The file is opened in binary mode, so the carriage returns are spelled out.
            std::fprintf(f, "solid bench\r\n");
            for (uint32_t t = 0; t < n * PASSES; t++) {
                float v[4][3];
                facet_of(t % n, v);
                std::fprintf(f, "   facet normal  %.*G %.*G %.*G\r\n      outer loop\r\n", 6, (double)v[0][0], 6,
                             (double)v[0][1], 6, (double)v[0][2]);
                for (int k = 1; k < 4; k++)
                    std::fprintf(f, "         vertex  %.*G %.*G %.*G\r\n", 6, (double)v[k][0], 6, (double)v[k][1],
                                 6, (double)v[k][2]);
                std::fprintf(f, "      endloop\r\n   endfacet\r\n");
            }
            std::fprintf(f, "endsolid bench\r\n");
        } else {
            char head[84] = {};
            std::fwrite(head, 1, sizeof head, f);
            for (uint32_t t = 0; t < n * PASSES; t++) {
                float v[4][3];
                facet_of(t % n, v);
                // Zeroed so that the two attribute bytes after the 48 bytes of floats are 0.
                unsigned char b[50] = {};
                std::memcpy(b, v, 48);
                std::fwrite(b, 1, sizeof b, f);
            }
        }
        std::fclose(f);
    }
    st.SetItemsProcessed((int64_t)st.iterations() * n * PASSES);
    clk.note(st, format ? "stl_ascii_plain" : "stl_binary_plain", (double)st.iterations() * n * PASSES);
    const std::string ours = out_path(format ? "bench_stl_ours.stl" : "bench_stl_ours.stlb");
    const bool same = same_facets(ours, path, format);
    // One comparison decides both rows, so a mismatch counts against the writer's row as well as
    // the plain one.
    for (const char *side : {"ours", "plain"})
        bench_ratio_checked(st, std::string(format ? "stl_ascii_" : "stl_binary_") + side, same,
                            "the writer's facets are not the plain write's");
    std::remove(ours.c_str());
    std::remove(path.c_str());
}

// The names must match those passed to note in the two benchmarks.
const int pairs = bench_ratio_pair("stl_binary_ours", "stl_binary_plain", "the same facets, written alike") +
                  bench_ratio_pair("stl_ascii_ours", "stl_ascii_plain", "the same facets, written alike");

}  // namespace

// In each format the writer's row is registered before the plain one, which opens the file the
// writer's row leaves on disk.
BENCHMARK_CAPTURE(BM_stl_ours, binary, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stl_plain, binary, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stl_ours, ascii, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stl_plain, ascii, 1)->Unit(benchmark::kMillisecond);
