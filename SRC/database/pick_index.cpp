/*
** pick_index.cpp -- an index of the drawn view's pick segments, so that a
** nearest pick among many records looks only at the segments near the
** cursor. It holds every segment the pick walk would see, in the walk's
** order, filed in screen cells; a pick evaluates the candidates of the
** cells under its aperture in that same order, so it picks exactly what the
** walk picks, ties included. Records added at the end of the table are
** taken in by walking only them (as each is created, or at the next pick);
** the index is dropped whenever what the walk would see may otherwise
** differ: the view, a record written or freed, the visible set, the masks,
** the level flags.
*/
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "database/pick_int.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/evt.h"

/* Below this many records a walk is quick enough. */
static constexpr uint32_t PIDX_MIN_RECORDS = 20000;
static constexpr float PIDX_CELL = 16.0f;        /* pixels */
static constexpr int PIDX_MAX_CELLS = 512;       /* per axis */
static constexpr uint32_t PIDX_FOLLOW_BATCH = 1024;

namespace {
struct pidx_seg {
    float    x0, y0, x1, y1;
    uint32_t index;
    int32_t  part;
};
/* What the walk's segments depend on besides the records themselves. */
struct pidx_key {
    float    proj[16];
    int      rect[4];           /* the graphics area the walk clips to */
    uint32_t tmask, cmask, surface, gen;
    uint8_t  levels[256];
};
}  // namespace

static struct {
    int                                 valid;
    pidx_key                            key;
    uint32_t                            covered;   /* records [0, covered) are in */
    uint64_t                            vis_sum;   /* of the visible bits below covered */
    uint32_t                            vis_edge;  /* their part of the word holding covered */
    std::vector<pidx_seg>               segs;
    std::vector<std::vector<uint32_t>>  cells;     /* segment numbers, ascending per cell */
    float                               ox, oy;    /* grid origin */
    int                                 nx, ny;
    uint32_t                            gen;
    uint32_t                            polled;
    int                                 poll;      /* a pick's walk polls Esc, a creation's does not */
    int                                 building;  /* the walk's own record writes do not count */
} pidx;

/* The storage is kept for the next build, which fills it again. */
static void pidx_clear()
{
    pidx.valid = 0;
    pidx.gen++;
    pidx.segs.clear();
    for (auto &c : pidx.cells)
        c.clear();
}

void pick_index_drop()
{
    if (!pidx.building && pidx.valid)
        pidx_clear();
}

void pick_index_written(uint32_t from)
{
    if (pidx.valid && from < pidx.covered)
        pick_index_drop();
}

static void pidx_key_now(pidx_key *k)
{
    std::memset(k, 0, sizeof *k);
    std::memcpy(k->proj, view_current()->proj, sizeof k->proj);
    view_get_rect(k->rect);
    k->tmask = sel_type_mask();
    k->cmask = sel_colour_mask();
    k->surface = (uint32_t)(view_surface_pick() && pick_ctx_mode() == 0);
    k->gen = pidx.gen;
    std::memcpy(k->levels, level_flags, sizeof k->levels);
}

/* The visible set's words as a sum, so that records added at the end
** change only the terms of their own words. */
static uint64_t pidx_word_term(uint32_t w, uint32_t bits)
{
    if (!bits)
        return 0;
    uint64_t z = ((uint64_t)w << 32 | bits) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) | 1;
}

static uint32_t pidx_word(uint32_t w)
{
    return dl_visible.bits && w < dl_visible.words ? dl_visible.bits[w] : 0;
}

/* Bits below n of word n / 32. */
static uint32_t pidx_edge(uint32_t n)
{
    return (n & 31) ? pidx_word(n >> 5) & ((1u << (n & 31)) - 1) : 0;
}

/* The sum over the words wholly below n, and the edge's term. */
static uint64_t pidx_vis_sum(uint32_t n)
{
    uint64_t sum = 0;
    for (uint32_t w = 0; w < (n >> 5); w++)
        sum += pidx_word_term(w, pidx_word(w));
    return sum + pidx_word_term(n >> 5, pidx_edge(n));
}

static int pidx_collect(draw_seg *s)
{
    /* the walk the index replaces polls Esc once every 1024 records */
    if (pidx.poll && (++pidx.polled & 1023) == 0 && check_abort()) {
        pick_st.esc = 1;
        dl_set_range_end(0);
        return 0;
    }
    pidx.segs.push_back({s->x0, s->y0, s->x1, s->y1, s->index, s->part});
    return 1;
}

static int pidx_cell(float v, float o, int n)
{
    int c = (int)((v - o) / PIDX_CELL);
    return c < 0 ? 0 : c >= n ? n - 1 : c;
}

/* Segments [from, end) into the cells they span. */
static void pidx_file(size_t from)
{
    for (size_t k = from; k < pidx.segs.size(); k++) {
        const pidx_seg &s = pidx.segs[k];
        int x0 = pidx_cell(std::min(s.x0, s.x1), pidx.ox, pidx.nx), x1 = pidx_cell(std::max(s.x0, s.x1), pidx.ox, pidx.nx);
        int y0 = pidx_cell(std::min(s.y0, s.y1), pidx.oy, pidx.ny), y1 = pidx_cell(std::max(s.y0, s.y1), pidx.oy, pidx.ny);
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                pidx.cells[(size_t)y * pidx.nx + x].push_back((uint32_t)k);
    }
}

static int pidx_build()
{
    pidx_clear();
    pidx.polled = 0;
    pidx.poll = 1;
    pick_st.esc = 0;
    pidx.segs.reserve(dl_count());
    dl_set_range_end(UINT32_MAX);
    pidx.building = 1;
    dl_traverse(view_current(), DL_SRC_VISIBLE, DL_FILTER | DL_RANGE, pidx_collect);
    pidx.building = 0;
    dl_set_range_end(0);
    if (pick_st.esc) {
        pidx_clear();
        return -1;
    }
    /* the walk clears the visible bits of freed records: key what it left */
    pidx_key_now(&pidx.key);
    pidx.covered = dl_count();
    pidx.vis_sum = pidx_vis_sum(pidx.covered);
    pidx.vis_edge = pidx_edge(pidx.covered);
    int r[4];
    view_get_rect(r);
    pidx.ox = (float)r[0] - 64.0f;
    pidx.oy = (float)r[1] - 64.0f;
    pidx.nx = std::min(PIDX_MAX_CELLS, (int)((r[2] - r[0] + 128) / PIDX_CELL) + 1);
    pidx.ny = std::min(PIDX_MAX_CELLS, (int)((r[3] - r[1] + 128) / PIDX_CELL) + 1);
    size_t cells = (size_t)pidx.nx * (size_t)pidx.ny;
    if (pidx.cells.size() != cells) {
        pidx.cells.clear();
        pidx.cells.resize(cells);
    }
    pidx_file(0);
    pidx.valid = 1;
    return 0;
}

/* The drawing of a record that reads the record after it (the second end
** of a chain's link, an arc's pair) changes when one is added after it. */
static int pidx_reads_next(uint32_t i)
{
    const disp_rec *r = dl_rec(i);
    return r && r->type != ENT_POINT && r->type != ENT_LINE && r->type != DL_FREED && r->type != DL_CONT;
}

/* Takes in the records added at the end since the index was made, walking
** only those: 0, -1 when it cannot (the index is dropped then, or was not
** there). The caller has checked what else the walk depends on. */
static int pidx_extend(int poll)
{
    const uint32_t n = dl_count();
    if (n == pidx.covered)
        return 0;
    const disp_rec *first = dl_rec(pidx.covered);
    if (n < pidx.covered || pidx_edge(pidx.covered) != pidx.vis_edge || !first || !(first->flags & DL_HEAD) ||
        (pidx.covered > 0 && pidx_reads_next(pidx.covered - 1))) {
        pick_index_drop();
        return -1;
    }
    const size_t from = pidx.segs.size();
    pidx.poll = poll;
    pick_st.esc = 0;
    /* a creation may come while a walk steps through the visible set */
    const bset it = dl_visible;
    dl_set_range_start(pidx.covered);
    dl_set_range_end(UINT32_MAX);
    pidx.building = 1;
    dl_traverse(view_current(), DL_SRC_VISIBLE, DL_FILTER | DL_RANGE, pidx_collect);
    pidx.building = 0;
    dl_set_range_start(0);
    dl_set_range_end(0);
    dl_visible.it_bit = it.it_bit;
    dl_visible.it_word = it.it_word;
    dl_visible.it_rest = it.it_rest;
    if (pick_st.esc) {
        pick_index_drop();
        return -1;
    }
    pidx.vis_sum -= pidx_word_term(pidx.covered >> 5, pidx.vis_edge);
    for (uint32_t w = pidx.covered >> 5; w < (n >> 5); w++)
        pidx.vis_sum += pidx_word_term(w, pidx_word(w));
    pidx.covered = n;
    pidx.vis_edge = pidx_edge(n);
    pidx.vis_sum += pidx_word_term(n >> 5, pidx.vis_edge);
    pidx_file(from);
    return 0;
}

void pick_index_follow()
{
    if (!pidx.valid || pidx.building)
        return;
    /* taken in by the thousand: the checks are made once for them all; a
    ** longer tail (records made otherwise) waits for the pick that needs it */
    const uint32_t tail = dl_count() - pidx.covered;
    if (tail < PIDX_FOLLOW_BATCH || tail > 16 * PIDX_FOLLOW_BATCH)
        return;
    pidx_key now;
    pidx_key_now(&now);
    if (std::memcmp(&now, &pidx.key, sizeof now) != 0)
        pick_index_drop();
    else
        (void)pidx_extend(0);
}

static int pidx_box_code(float x, float y)
{
    const float *b = pick_st.box;
    return (x < b[0] ? 1 : x > b[1] ? 2 : 0) | (y < b[2] ? 4 : y > b[3] ? 8 : 0);
}

int pick_index_nearest()
{
    if (dl_count() < PIDX_MIN_RECORDS || pick_ctx_mode() == 1)
        return -1;
    pick_st.esc = 0;
    view_visible_settle();
    if (pidx.valid) {
        pidx_key now;
        pidx_key_now(&now);
        if (std::memcmp(&now, &pidx.key, sizeof now) != 0 || pidx_vis_sum(pidx.covered) != pidx.vis_sum)
            pick_index_drop();
    }
    /* a tail longer than what stands is walked as quickly whole */
    if (pidx.valid && (dl_count() - pidx.covered > pidx.covered || pidx_extend(1) != 0)) {
        if (pick_st.esc)
            return 0;
        pick_index_drop();
    }
    if (!pidx.valid && pidx_build() != 0)
        return pick_st.esc ? 0 : -1;
    const float *b = pick_st.box;
    int x0 = pidx_cell(b[0], pidx.ox, pidx.nx), x1 = pidx_cell(b[1], pidx.ox, pidx.nx);
    int y0 = pidx_cell(b[2], pidx.oy, pidx.ny), y1 = pidx_cell(b[3], pidx.oy, pidx.ny);
    std::vector<uint32_t> cand;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const std::vector<uint32_t> &c = pidx.cells[(size_t)y * pidx.nx + x];
            cand.insert(cand.end(), c.begin(), c.end());
        }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    /* the walk's own test, in the walk's order */
    float cx = pick_st.cursor[0], cy = pick_st.cursor[1];
    for (uint32_t k : cand) {
        const pidx_seg &s = pidx.segs[k];
        if (pidx_box_code(s.x0, s.y0) & pidx_box_code(s.x1, s.y1))
            continue;
        float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        float len2 = dx * dx + dy * dy;
        float ex, ey;
        if (len2 < 1e-4f) {
            ex = cx - s.x0;
            ey = cy - s.y0;
        } else {
            float t = ((cx - s.x0) * dx + (cy - s.y0) * dy) / len2;
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            ex = cx - (s.x0 + t * dx);
            ey = cy - (s.y0 + t * dy);
        }
        pick_offer(ex * ex + ey * ey, s.index, s.part);
    }
    return 0;
}
