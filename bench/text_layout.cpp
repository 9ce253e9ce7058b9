/*
** text_layout.cpp -- laying out a 10,000-character text in DejaVu Sans
** through a counting sink, warm (the glyphs in the text store) and cold (the
** fonts forgotten first, so the face and every glyph are read again),
** against FreeType loading and decomposing the same outlines in the same run.
** The sink reads every element (counts it, folds its kind and coordinates)
** and takes whole blocks, as the drawing and measuring sinks do.
**
** Goal: warm at least 5 times faster than FreeType, cold at most 2 times slower.
** The "pin" counter of the last run folds what the sink is handed (kinds and
** coordinates, bit for bit) for the bench's text and for every character of
** the test faces (roman, bold italic) on two planes and none, three sizes
** and both spacing modes, with the results and the pen after each: faster
** layout must leave it as it was.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "bench_check.h"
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

void count_block(const text_block *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                 void *);
void count_sink(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                void *);
void pin_block(const text_block *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
               void *);
void pin_sink(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *, void *);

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
    /* the sinks take whole blocks, as the drawing and measuring sinks do */
    text_sink_pair(count_sink, count_block);
    text_sink_pair(pin_sink, pin_block);
    up = true;
}

/* What the counting sink keeps: every element counted, and its kind and
** the bits of its coordinates folded in, so that each one is read. */
struct count_tally {
    long n = 0;
    uint64_t fold = 0;
};

inline uint64_t count_bits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

void count_sink(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *,
                void *, void *user)
{
    count_tally *t = static_cast<count_tally *>(user);
    const vec3 *p = static_cast<const vec3 *>(elem);
    t->n++;
    t->fold += (uint64_t)kind;
    if (kind != (int)GE_ARC)
        t->fold += count_bits(p->x) ^ count_bits(p->y) ^ count_bits(p->z);
}

void count_block(const text_block *blk, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                 void *user)
{
    count_tally *t = static_cast<count_tally *>(user);
    uint64_t fold = t->fold;
    for (uint32_t i = 0; i < blk->n; i++)
        fold += (uint64_t)blk->kinds[i] + (count_bits(blk->x[i]) ^ count_bits(blk->y[i]) ^ count_bits(blk->z[i]));
    t->n += blk->n;
    t->fold = fold;
}

/* The kind and the bytes of each element handed to the sink. */
void pin_sink(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *,
              void *, void *user)
{
    uint64_t *h = static_cast<uint64_t *>(user);
    *h = bench_hash(&kind, sizeof kind, *h);
    *h = bench_hash(elem, kind == (int)GE_ARC ? sizeof(arc_rec) : sizeof(vec3), *h);
}

void pin_block(const text_block *blk, view_rec *a, draw_seg *d, int *result, draw_cb c, disp_rec *xf, void *cur,
               void *ctrl, void *aux, void *user)
{
    for (uint32_t i = 0; i < blk->n; i++) {
        const vec3 p = {blk->x[i], blk->y[i], blk->z[i]};
        pin_sink(blk->kinds[i], &p, a, d, result, c, xf, cur, ctrl, aux, user);
    }
}

void pin_text(uint64_t *h, const font_spec &s, const std::string &text)
{
    if (text_to_geometry(&s, text.c_str(), s.name) != 0)
        return;
    int font = font_find(s.name, (uint32_t)s.weight, s.italic);
    const float planes[3][6] = {{0.8f, 0.6f, 0, -0.6f, 0.8f, 0}, {0.6f, 0, 0.8f, 0, 1, 0}, {}};
    for (int t = 0; t < 3; t++)     /* the third: no plane, as measuring lays out */
        for (double size : {1e-3, 1.0, 1e3})
            for (uint16_t spacing : {0, 1}) {
                disp_rec xf{};
                xf.type = t ? 14 : 17;
                for (int k = 0; k < 3 && t < 2; k++)
                    xf.a[k] = planes[t][k], xf.b[k] = planes[t][3 + k];
                vec3 o = {3 * size, -2 * size, 5 * size};
                double pen[2] = {0, 0};
                int result = 0;
                text_dbcs_reset();
                for (char ch : text) {
                    int r = text_layout(t < 2 ? &xf : nullptr, nullptr, 0, &result, nullptr, nullptr, spacing, &o,
                                        font, (uint8_t)ch, size, spacing ? 0.3 * size : 0, nullptr, nullptr,
                                        nullptr, pen, h, pin_sink);
                    *h = bench_hash(&r, sizeof r, *h);
                    *h = bench_hash(pen, 2 * sizeof *pen, *h);
                }
            }
}

/* The pin, folded to 32 bits so that a counter holds it exactly. */
double pin_layout(const std::string &bench)
{
    uint64_t h = 0xcbf29ce484222325ull;
    text_fonts_reset();
    pin_text(&h, bench_spec(), bench);
    std::string all;
    for (int c = 32; c < 256; c++)
        all += (char)c;
    all += "\n0\n";
    for (const char *face : {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"}) {
        font_spec s = bench_spec();
        snprintf(s.name, sizeof s.name, "%s", face);
        pin_text(&h, s, all);
        s.weight = 700;
        s.italic = 1;
        pin_text(&h, s, all);
    }
    text_fonts_reset();
    return (double)(uint32_t)(h ^ (h >> 32));
}

long lay_out(int font, const std::string &text)
{
    disp_rec xf{};
    xf.type = 17;
    xf.a[0] = 0.8f, xf.a[1] = 0.6f, xf.b[0] = -0.6f, xf.b[1] = 0.8f;
    vec3 o = {10, 20, 0};
    double pen[2] = {0, 0};
    count_tally t;
    int result = 0;
    text_dbcs_reset();
    for (char ch : text)
        text_layout(&xf, nullptr, 0, &result, nullptr, nullptr, 0, &o, font, (uint8_t)ch, 2.5, 0, nullptr, nullptr,
                    nullptr, pen, &t, count_sink);
    benchmark::DoNotOptimize(t.fold);
    return t.n;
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

/* Run last, so that the faces it loads leave the timed runs as they were. */
void BM_layout_pin(benchmark::State &st)
{
    bench_up();
    double pin = 0;
    for (auto _ : st)
        pin = pin_layout(bench_text());
    st.counters["pin"] = pin;
    bench_ratio_recorded(st, "layout pin", "the layout's pin", pin, 3435947009);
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

BENCHMARK(BM_layout_warm)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(5));
BENCHMARK(BM_layout_cold)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(5));
BENCHMARK(BM_freetype_outlines)->Unit(benchmark::kMillisecond)->Repetitions(bench_repetitions(5));
BENCHMARK(BM_layout_pin)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1));

const int text_ratio_pairs = (bench_ratio_pair("layout_warm", "freetype_outlines"),
                              bench_ratio_pair("layout_cold", "freetype_outlines"), 0);
