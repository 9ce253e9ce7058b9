/*
** text_layout.cpp -- laying out a 10,000-character text in DejaVu Sans
** through a counting sink: warm (the glyphs in the text store) and cold (the
** fonts forgotten first, so the face and every glyph are read again),
** against FreeType loading and decomposing the same outlines in the same run.
**
** Goal: warm at least 5 times faster than FreeType, cold at most 2 times slower.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "bench_ratio.h"
#include "database/dl.h"
#include "drafting/vio_text.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"

namespace {

std::string bench_text()
{
    static std::string t;
    if (t.empty()) {
        uint32_t s = 68;
        for (int i = 0; i < 10000; i++) {
            s = s * 1103515245u + 12345u;
            int r = (int)((s >> 16) % 100);
            t += r < 15 ? ' ' : (char)(33 + r % 94);
        }
    }
    return t;
}

font_spec bench_spec()
{
    font_spec s{};
    snprintf(s.name, sizeof s.name, "DejaVu Sans");
    s.weight = 400;
    s.kind = FONT_TRUETYPE;
    return s;
}

void bench_up()
{
    static bool up;
    if (up)
        return;
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    cfg_defaults();
    if (plat_init(&o) != 0)
        std::abort();
    mem_init();
    hook_init();
    if (text_init() != 0)
        std::abort();
    up = true;
}

void count_sink(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                void *user)
{
    ++*static_cast<long *>(user);
}

long lay_out(int font, const std::string &text)
{
    disp_rec xf{};
    xf.type = 17;
    xf.a[0] = 0.8f, xf.a[1] = 0.6f, xf.b[0] = -0.6f, xf.b[1] = 0.8f;
    vec3 o = {10, 20, 0};
    double pen[2] = {0, 0};
    long n = 0;
    int result = 0;
    text_dbcs_reset();
    for (char ch : text)
        text_layout(&xf, nullptr, 0, &result, nullptr, nullptr, 0, &o, font, (uint8_t)ch, 2.5, 0, nullptr, nullptr,
                    nullptr, pen, &n, count_sink);
    return n;
}

void BM_layout_warm(benchmark::State &st)
{
    bench_up();
    std::string t = bench_text();
    font_spec s = bench_spec();
    text_fonts_reset();
    if (text_to_geometry(&s, t.c_str(), s.name) != 0) {
        st.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    int f = font_find(s.name, 400, 0);
    bench_ratio_clock clock;
    long n = 0;
    for (auto _ : st)
        benchmark::DoNotOptimize(n += lay_out(f, t));
    st.counters["elems"] = (double)n / (double)st.iterations();
    clock.note(st, "layout_warm", (double)st.iterations() * t.size());
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

void BM_layout_cold(benchmark::State &st)
{
    bench_up();
    std::string t = bench_text();
    font_spec s = bench_spec();
    bench_ratio_clock clock;
    long n = 0;
    for (auto _ : st) {
        text_fonts_reset();
        if (text_to_geometry(&s, t.c_str(), s.name) != 0) {
            st.SkipWithError("DejaVu Sans is not installed");
            return;
        }
        benchmark::DoNotOptimize(n += lay_out(font_find(s.name, 400, 0), t));
    }
    clock.note(st, "layout_cold", (double)st.iterations() * t.size());
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)t.size());
}

int ft_count(const FT_Vector *, void *u) { return ++*static_cast<long *>(u), 0; }
int ft_count2(const FT_Vector *, const FT_Vector *, void *u) { return ++*static_cast<long *>(u), 0; }
int ft_count3(const FT_Vector *, const FT_Vector *, const FT_Vector *, void *u)
{
    return ++*static_cast<long *>(u), 0;
}

void BM_freetype_outlines(benchmark::State &st)
{
    bench_up();
    std::string t = bench_text();
    font_spec s = bench_spec();
    text_fonts_reset();
    if (text_to_geometry(&s, "0", s.name) != 0) {
        st.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const font_rec *rec = font_at(font_find(s.name, 400, 0));
    FT_Face face;
    if (FT_New_Face(plat_ft_library(), rec->file, rec->face_index, &face) != 0) {
        st.SkipWithError("the face cannot be opened");
        return;
    }
    FT_Outline_Funcs fn{};
    fn.move_to = ft_count;
    fn.line_to = ft_count;
    fn.conic_to = ft_count2;
    fn.cubic_to = ft_count3;
    bench_ratio_clock clock;
    long n = 0;
    for (auto _ : st) {
        for (char ch : t) {
            if (FT_Load_Char(face, (uint8_t)ch, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
                FT_Outline_Decompose(&face->glyph->outline, &fn, &n);
        }
        benchmark::DoNotOptimize(n);
    }
    st.counters["elems"] = (double)n / (double)st.iterations();
    clock.note(st, "freetype_outlines", (double)st.iterations() * t.size());
    st.SetItemsProcessed((int64_t)st.iterations() * (int64_t)t.size());
    FT_Done_Face(face);
}

}  // namespace

BENCHMARK(BM_layout_warm)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_layout_cold)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_freetype_outlines)->Unit(benchmark::kMillisecond)->Repetitions(3);

const int text_ratio_pairs = (bench_ratio_pair("layout_warm", "freetype_outlines"),
                              bench_ratio_pair("layout_cold", "freetype_outlines"), 0);
