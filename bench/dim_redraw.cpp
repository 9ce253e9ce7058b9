/*
** dim_redraw.cpp -- redraw of drafting: 10,000 horizontal, vertical,
** aligned, radius and diameter dimensions with 20 styles, a third of them
** carrying attribute tags, and 10,000 notes of 40 characters in three
** TrueType faces, each drawn as a redraw draws it (the record read, for a
** dimension its style found, its tags laid over it, its text measured and
** its construction and line work; for both the text's glyphs through the
** projection, the clipping and the driver), against the same primitives
** stored as plain line records and drawn the same way, in the same run.
**
** Goal: dimensions and notes each at most 3 times as long to draw as their
** primitives.
*/
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "drafting/dimutil.h"
#include "drafting/vio_text.h"

namespace {

constexpr int W = 1280, H = 1024;
constexpr int N = 10000, STYLES = 20, NOTE_CHARS = 40;
const char *const FACES[] = {"DejaVu Sans", "DejaVu Serif", "Liberation Mono"};

std::vector<int32_t> dims, lines, notes, note_lines;

template <class T> void put(uint8_t *b, uint32_t at, T v) { std::memcpy(b + at, &v, sizeof v); }

/* A one-line note of height h at angle a in face f. */
int32_t note_new(const char *text, vec3 origin, double a, double h, const char *face)
{
    uint8_t n[260] = {};
    put(n, 0, origin);
    put(n, 24, vec3{0, 0, 1});
    put(n, 48, vec3{std::cos(a), std::sin(a), 0});
    put(n, 72, vec3{1, 0, 0});
    put(n, 96, vec3{0, 1, 0});
    put(n, 128, h);
    uint32_t len = (uint32_t)std::strlen(text) + 1;
    put<uint16_t>(n, 158, (uint16_t)len);
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "%s", face);
    s.weight = 400;
    s.kind = FONT_TRUETYPE;
    std::memcpy(n + 160, &s, sizeof s);
    return ent_note_new(n, text, len, nullptr);
}

void style_n(int n, uint8_t s[DIM_STYLE_SIZE])
{
    std::memset(s, 0, DIM_STYLE_SIZE);
    std::snprintf((char *)s + DS_NAME, 32, "S%02d", n);
    double k = 1.0 + 0.05 * n;
    put(s, DS_ARROW_LEN, 3 * k), put(s, DS_ARROW_W, 1.5 * k), put(s, DS_OVERSHOOT, 2 * k);
    put(s, DS_EXT_GAP, 1.0 * k), put(s, DS_TEXT_GAP, 1.0 * k), put(s, DS_OUT_LEN, 4 * k);
    put(s, DS_TEXT_OFF, 1.5 * k), put(s, DS_CENTRE, (n % 2 ? 2.0 : -2.0) * k), put(s, DS_SCALE, 1.0);
    put(s, DS_TOL_SIZE, 0.7), put(s, DS_HEIGHT, 6 * k), put(s, DS_TOL_UP, 0.1), put(s, DS_TOL_LO, -0.05);
    put<uint32_t>(s, DS_FONT, 12);
    std::strcpy((char *)s + DS_FONT + 24, "DejaVu Sans");
    uint32_t flags = DSF_ARROWS | (n % 3 == 0 ? DSF_TEXT_HORIZ : 0u) | (n % 4 == 1 ? DSF_CENTRE : 0u) |
                     (n % 7 == 3 ? DSF_OUTSIDE : 0u);
    put<uint32_t>(s, DS_FLAGS, flags);
    put<uint16_t>(s, DS_TOL_MODE, (uint16_t)(n % 3));
    put<uint16_t>(s, DS_PREC, (uint16_t)(2 + n % 2));
    put<uint16_t>(s, DS_TOL_PREC, 2);
    put<int16_t>(s, DS_NUMBER, (int16_t)n);
    put<uint16_t>(s, DS_TEXT_POS, (uint16_t)(n % 3));
    put<uint16_t>(s, DS_LINE_COL, (uint16_t)(9 + n % 6));
    put<uint16_t>(s, DS_ARROW_COL, (uint16_t)(10 + n % 5));
}

/* Every primitive a dimension draws, as world points: lines as they are,
** the pieces of curves and of the text's glyphs as the segments drawn,
** taken back from the screen through the top view's plane z = 0. */
std::vector<std::pair<vec3, vec3>> drawn;
double scr_to_world[6];   /* x = a0 + a1 sx + a2 sy, y = a3 + a4 sx + a5 sy */

void screen_map_make()
{
    const float *m = view_current()->proj;
    vec3 o{0, 0, 0}, ex{1, 0, 0}, ey{0, 1, 0};
    float so[2], sx[2], sy[2];
    view_project_2d(&o, so, m);
    view_project_2d(&ex, sx, m);
    view_project_2d(&ey, sy, m);
    double a = sx[0] - so[0], b = sy[0] - so[0], c = sx[1] - so[1], d = sy[1] - so[1];
    double det = a * d - b * c;
    /* inverse of [a b; c d] applied to (s - so) */
    scr_to_world[1] = d / det, scr_to_world[2] = -b / det;
    scr_to_world[4] = -c / det, scr_to_world[5] = a / det;
    scr_to_world[0] = -(scr_to_world[1] * so[0] + scr_to_world[2] * so[1]);
    scr_to_world[3] = -(scr_to_world[4] * so[0] + scr_to_world[5] * so[1]);
}

vec3 world_of(float x, float y)
{
    const double *k = scr_to_world;
    return {k[0] + k[1] * x + k[2] * y, k[3] + k[4] * x + k[5] * y, 0};
}

int record_cb(draw_seg *seg)
{
    const disp_rec *r = seg->record;
    if (r && r->type == ENT_LINE)
        drawn.push_back({{r->a[0], r->a[1], r->a[2]}, {r->b[0], r->b[1], r->b[2]}});
    else if (seg->part >= 0)
        drawn.push_back({world_of(seg->x0, seg->y0), world_of(seg->x1, seg->y1)});
    return 1;
}

/* What was drawn since the last call, as new line records. */
void store_lines(std::vector<int32_t> &to)
{
    for (const auto &[p, q] : drawn) {
        int32_t h = ent_new_line(&p, &q);
        if (h < 0)
            std::abort();
        to.push_back(h);
    }
    drawn.clear();
}

void bench_up()
{
    static bool up;
    if (up)
        return;
    int area[4];
    bench_design_up(W, H, 1024 * 1024, 1024 * 1024, nullptr, area);
    uint8_t s[DIM_STYLE_SIZE], eff[DIM_STYLE_SIZE];
    for (int n = 1; n <= STYLES; n++) {
        style_n(n, s);
        if (dim_style_append(s) != 0)
            std::abort();
    }
    std::mt19937 g(69);
    double wx = area[2] - area[0], wy = area[3] - area[1];
    std::uniform_real_distribution<double> ux(60, wx - 60), uy(60, wy - 60), ua(0, 6.283185307), ul(20, 90);
    std::uniform_int_distribution<int> ust(1, STYLES);
    for (int i = 0; i < N; i++) {
        uint16_t kind = (uint16_t)(i % 5);
        int st = ust(g);
        uint8_t body[DIM_BODY] = {};
        put(body, DIM_DIR, vec3{1, 0, 0});
        put(body, DIM_NORMAL, vec3{0, 0, 1});
        put<uint16_t>(body, DIM_STYLE_NO, (uint16_t)st);
        put(body, DIM_KIND_AT, kind);
        put<uint32_t>(body, DIM_FLAGS, i % 4 == 0 ? (uint32_t)DIM_AUTO_TEXT : 0u);
        double x = ux(g), y = uy(g), a = ua(g), l = ul(g);
        vec3 A{x, y, 0}, B{x + l * std::cos(a), y + l * std::sin(a), 0};
        vec3 Q{0.5 * (A.x + B.x) + 15 * std::cos(a + 1.5), 0.5 * (A.y + B.y) + 15 * std::sin(a + 1.5), 0};
        const char *text = "<>\0";
        uint16_t tl = 4;
        if (kind <= DIM_ALIGNED) {
            put(body, DIM_POINTS + 24 * 5, A);
            put(body, DIM_POINTS + 24 * 6, B);
        } else {
            /* whole circles: no extension arcs, every primitive a line */
            double r = l / 3;
            put(body, DIM_POINTS, vec3{0, 0, 1});
            put(body, DIM_POINTS + 24 * 6, A);
            put(body, DIM_POINTS + 24 * 3, vec3{A.x + r, A.y, 0});
            put(body, DIM_POINTS + 24 * 4, vec3{A.x + r, A.y, 0});
            Q = {A.x + (i % 3 ? 0.5 : 2.0) * r * std::cos(a), A.y + (i % 3 ? 0.5 : 2.0) * r * std::sin(a), 0};
            text = kind == DIM_RADIUS ? "R<>" : "DIA<>\0";
            tl = kind == DIM_RADIUS ? 4 : 6;
        }
        put(body, DIM_POINTS + 24 * 1, Q);
        put<uint16_t>(body, DIM_TEXT_LENGTH, tl);
        put<uint16_t>(body, DIM_LENGTH, (uint16_t)(DIM_BODY + tl));
        int32_t h;
        if (i % 3 == 0) {
            /* this one departs from its style: arrows, gap and colour */
            dim_style_get(st, s);
            std::memcpy(eff, s, sizeof eff);
            put(eff, DS_ARROW_LEN, 5.0), put(eff, DS_TEXT_GAP, 2.0);
            put<uint16_t>(eff, DS_LINE_COL, 15);
            h = ent_new_drafting(body, text, s, eff, nullptr, nullptr);
        } else {
            h = ent_new_drafting(body, text, nullptr, nullptr, nullptr, nullptr);
        }
        if (h < 0)
            std::abort();
        dims.push_back(h);
    }
    std::uniform_real_distribution<double> uh(1.5, 4);
    char text[NOTE_CHARS + 1];
    for (int i = 0; i < N; i++) {
        /* 40 characters: letters, digits, signs and spaces, none alike */
        std::snprintf(text, sizeof text, "Note %05d: %c%c%c bore 12.5 DP, (x%d) #%04X", i, 'A' + i % 26,
                      'a' + i / 26 % 26, 'K' + i % 11, 2 + i % 7, (unsigned)(i * 2654435761u) & 0xFFFFu);
        int32_t h = note_new(text, {ux(g), uy(g), 0}, i % 4 ? 0.0 : ua(g), uh(g), FACES[i % 3]);
        if (h < 0)
            std::abort();
        notes.push_back(h);
    }
    /* their primitives, drawn once and stored as plain lines */
    screen_map_make();
    for (int32_t h : dims) {
        disp_rec r = *dl_rec((uint32_t)h);
        draw_rec_drafting(view_current(), &r, (uint32_t)h, record_cb);
    }
    store_lines(lines);
    for (int32_t h : notes) {
        disp_rec r = *dl_rec((uint32_t)h);
        draw_rec_note(view_current(), &r, (uint32_t)h, record_cb);
    }
    store_lines(note_lines);
    up = true;
}

void redraw(const std::vector<int32_t> &handles)
{
    for (int32_t h : handles)
        draw_entity(h);
    dd_flush();
}

/* Every dimension (note) drawn as itself, or its line work as line
** records; the rate in dimensions (notes) either way. */
void redraw_run(benchmark::State &state, const std::vector<int32_t> &handles, const char *name)
{
    bench_up();
    bench_ratio_clock clock;
    for (auto _ : state)
        redraw(handles);
    clock.note(state, name, (double)state.iterations() * N);
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_RedrawDimensions(benchmark::State &state)
{
    redraw_run(state, dims, "dimensions");
    state.counters["lines per dimension"] = (double)lines.size() / N;
    bench_ratio_recorded(state, "dimensions", "the dimensions' lines", (double)lines.size(), 3278561);
}
BENCHMARK(BM_RedrawDimensions)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

void BM_RedrawTheirLines(benchmark::State &state) { redraw_run(state, lines, "their lines"); }
BENCHMARK(BM_RedrawTheirLines)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

void BM_RedrawNotes(benchmark::State &state)
{
    redraw_run(state, notes, "notes");
    state.counters["lines per note"] = (double)note_lines.size() / N;
    bench_ratio_recorded(state, "notes", "the notes' lines", (double)note_lines.size(), 6853677);
}
BENCHMARK(BM_RedrawNotes)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

void BM_RedrawNoteLines(benchmark::State &state) { redraw_run(state, note_lines, "notes' lines"); }
BENCHMARK(BM_RedrawNoteLines)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(2.0));

/* dimensions (notes) per second: drawn as themselves over drawn as their lines */
const int ratio_pairs = bench_ratio_pair("dimensions", "their lines") + bench_ratio_pair("notes", "notes' lines");

}  // namespace
