/*
** pick_index.cpp -- an index of the drawn view's pick segments, so that a
** nearest pick among many records looks only at the segments near the
** cursor. It holds every segment the pick walk would see, in the walk's
** order, filed in screen cells; a pick evaluates the candidates of the
** cells under its aperture in that same order, so it picks exactly what the
** walk picks, ties included. It is dropped whenever what the walk would see
** may differ: the view, the records, the visible set, the masks, the level
** flags.
*/
#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "database/dl.h"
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

namespace {
struct pidx_seg {
    float    x0, y0, x1, y1;
    uint32_t index;
    int32_t  part;
};
struct pidx_key {
    float    proj[16];
    int      rect[4];           /* the graphics area the walk clips to */
    uint32_t count, freed, tmask, cmask, surface, gen;
    uint32_t visible_sum;
    uint8_t  levels[256];
};
}  // namespace

static struct {
    int                      valid;
    pidx_key                 key;
    std::vector<pidx_seg>    segs;
    std::vector<uint32_t>    start;     /* per cell: first entry in items */
    std::vector<uint32_t>    items;     /* segment numbers, ascending per cell */
    float                    ox, oy;    /* grid origin */
    int                      nx, ny;
    uint32_t                 gen;
    uint32_t                 polled;
    int                      building;  /* the walk's own record writes do not count */
} pidx;

void pick_index_drop()
{
    if (pidx.building || !pidx.valid)
        return;
    /* the storage is kept for the next build, which fills it again */
    pidx.valid = 0;
    pidx.gen++;
    pidx.segs.clear();
    pidx.items.clear();
    pidx.start.clear();
}

static void pidx_key_now(pidx_key *k)
{
    std::memset(k, 0, sizeof *k);
    std::memcpy(k->proj, view_current()->proj, sizeof k->proj);
    view_get_rect(k->rect);
    k->count = dl_count();
    k->freed = dl_freed();
    k->tmask = sel_type_mask();
    k->cmask = sel_colour_mask();
    k->surface = (uint32_t)(view_surface_pick() && pick_ctx_mode() == 0);
    k->gen = pidx.gen;
    uint32_t sum = 0;
    if (dl_visible.bits)
        for (uint32_t w = 0; w < dl_visible.words; w++)
            sum = (sum << 5 | sum >> 27) ^ dl_visible.bits[w];
    k->visible_sum = sum;
    std::memcpy(k->levels, level_flags, sizeof k->levels);
}

static int pidx_collect(draw_seg *s)
{
    /* the walk the index replaces polls Esc once every 1024 records */
    if ((++pidx.polled & 1023) == 0 && check_abort()) {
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

static int pidx_build()
{
    pidx.valid = 0;
    pidx.segs.clear();
    pidx.items.clear();
    pidx.start.clear();
    pidx_key_now(&pidx.key);
    pidx.polled = 0;
    pick_st.esc = 0;
    pidx.segs.reserve(dl_count());
    dl_set_range_end(UINT32_MAX);
    pidx.building = 1;
    dl_traverse(view_current(), DL_SRC_VISIBLE, DL_FILTER | DL_RANGE, pidx_collect);
    pidx.building = 0;
    dl_set_range_end(0);
    if (pick_st.esc) {
        pick_index_drop();
        return -1;
    }
    /* the walk clears the visible bits of freed records: key what it left */
    pidx_key_now(&pidx.key);
    int r[4];
    view_get_rect(r);
    pidx.ox = (float)r[0] - 64.0f;
    pidx.oy = (float)r[1] - 64.0f;
    pidx.nx = std::min(PIDX_MAX_CELLS, (int)((r[2] - r[0] + 128) / PIDX_CELL) + 1);
    pidx.ny = std::min(PIDX_MAX_CELLS, (int)((r[3] - r[1] + 128) / PIDX_CELL) + 1);
    size_t cells = (size_t)pidx.nx * (size_t)pidx.ny;
    std::vector<uint32_t> count(cells + 1, 0);
    auto span = [](const pidx_seg &s, int *c) {
        c[0] = pidx_cell(std::min(s.x0, s.x1), pidx.ox, pidx.nx);
        c[1] = pidx_cell(std::max(s.x0, s.x1), pidx.ox, pidx.nx);
        c[2] = pidx_cell(std::min(s.y0, s.y1), pidx.oy, pidx.ny);
        c[3] = pidx_cell(std::max(s.y0, s.y1), pidx.oy, pidx.ny);
    };
    for (const pidx_seg &s : pidx.segs) {
        int c[4];
        span(s, c);
        for (int y = c[2]; y <= c[3]; y++)
            for (int x = c[0]; x <= c[1]; x++)
                count[(size_t)y * pidx.nx + x + 1]++;
    }
    for (size_t i = 1; i <= cells; i++)
        count[i] += count[i - 1];
    pidx.start = count;
    pidx.items.assign(count[cells], 0);
    for (uint32_t k = 0; k < pidx.segs.size(); k++) {
        int c[4];
        span(pidx.segs[k], c);
        for (int y = c[2]; y <= c[3]; y++)
            for (int x = c[0]; x <= c[1]; x++)
                pidx.items[count[(size_t)y * pidx.nx + x]++] = k;
    }
    pidx.valid = 1;
    return 0;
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
        if (std::memcmp(&now, &pidx.key, sizeof now) != 0)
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
            size_t c = (size_t)y * pidx.nx + x;
            cand.insert(cand.end(), pidx.items.begin() + pidx.start[c], pidx.items.begin() + pidx.start[c + 1]);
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
