/*
** gen_bnd.cpp -- the one current machining boundary list. Its blocks come
** from the per-command pool, so a list left from an earlier command is never
** valid; the clean-up hook frees it on the way back to the main menu.
** Trailers come from the file: their counts and trims are checked against
** their table before a point is read.
*/
#include "toolpath/gen_bnd.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "database/db_v.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/grid.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"

static_assert(sizeof(bnd_header) == 40 && sizeof(bnd_pair) == 8);

static bnd_pair   *bl_pairs;
static uint32_t    bl_count;
static bnd_header *bl_head;
static scan_hit   *bl_scan;
static int         bl_scan_cap;
// Neither bnd_reset nor bnd_free clears the owner, so it says which surface was set last, not that
// a list exists.
static uint32_t    bl_owner;
uint8_t bnd_scan_desc;

// Stands in place of an end fraction and makes bnd_trim_end_uv run that end on to the box. It is
// compared as bits, so it is never used as a fraction.
constexpr uint32_t LINK_EXTENDED = 0x7F7FFFFF;

static int bnd_cleanup_hook(event *)
{
    bnd_free();
    // bnd_free removes the hook only when the list is still allocated, so it is removed here again
    // for a list whose blocks are already gone.
    hook_remove_mask(6, bnd_cleanup_hook);
    return 0;
}

// The pointer alone is not enough, because the pool may have been released since; the block size
// tells whether it is still live. The other functions rest on this test before they touch the
// list.
int bnd_is_allocated() { return bl_pairs && emsize(bl_pairs) != 0; }
int bnd_is_nonempty() { return bnd_is_allocated() && bl_count > 0; }

// Leaves an empty list, reusing blocks that are still live. If one block cannot be had, all
// pointers end up null, so callers find out through bnd_is_allocated.
void bnd_alloc()
{
    if (!bnd_is_allocated()) {
        bl_pairs = (bnd_pair *)emalloc(BND_MAX * sizeof(bnd_pair));
        bl_head = (bnd_header *)emalloc(sizeof(bnd_header));
        bl_scan = (scan_hit *)emalloc(BND_SCAN_HITS * sizeof(scan_hit));
        bl_scan_cap = BND_SCAN_HITS;
        if (!bl_pairs || !bl_head || !bl_scan) {
            bnd_free();
            return;
        }
        std::memset(bl_head, 0, sizeof *bl_head);
        hook_add_mask(6, bnd_cleanup_hook);
    }
    bnd_reset();
}

// Clearing the flags also makes the keys count as trailer offsets again. The box, the owner and
// the blocks stay as they are.
void bnd_reset()
{
    bl_count = 0;
    if (bnd_is_allocated())
        bl_head->flags = 0;
}

void bnd_free()
{
    if (bnd_is_allocated()) {
        efree_any(bl_pairs);
        if (bl_head)
            efree_any(bl_head);
        if (bl_scan)
            efree_any(bl_scan);
        hook_remove_mask(6, bnd_cleanup_hook);
    }
    bl_pairs = nullptr;
    bl_head = nullptr;
    bl_scan = nullptr;
    bl_scan_cap = 0;
    bl_count = 0;
}

scan_hit *bnd_scan_table() { return bnd_is_allocated() ? bl_scan : nullptr; }
int bnd_scan_capacity() { return bnd_is_allocated() ? bl_scan_cap : 0; }

// Only ever enlarges the table. Pointer and capacity change together and only on success. Callers
// have to go on with the returned pointer, since growing may move the table.
scan_hit *bnd_scan_grow(int count)
{
    if (!bnd_is_allocated())
        return nullptr;
    if (count <= bl_scan_cap)
        return bl_scan;
    /* the block size is 32-bit */
    if ((uint64_t)count * sizeof(scan_hit) > 0x7FFFFFFFu)
        return nullptr;
    scan_hit *grown = (scan_hit *)erealloc(bl_scan, (uint32_t)(count * sizeof(scan_hit)));
    if (!grown)
        return nullptr;
    bl_scan = grown;
    bl_scan_cap = count;
    return bl_scan;
}

// With c at 5, 4.9 gives 1, 5.1 gives 2 and anything within 1e-8 gives 3, which has the bits of
// both sides set.
int bnd_classify(double c, double x)
{
    if (x < c - 1e-8)
        return 1;
    if (x > c + 1e-8)
        return 2;
    return 3;
}

// The order depends on the global bnd_scan_desc, which must be set before a sort and left alone
// while it runs.
int bnd_scan_cmp(const void *h1, const void *h2)
{
    double a = static_cast<const scan_hit *>(h1)->coord, b = static_cast<const scan_hit *>(h2)->coord;
    int r = a > b ? 1 : a < b ? -1 : 0;
    return bnd_scan_desc ? -r : r;
}

uint32_t bnd_count() { return bnd_is_allocated() ? bl_count : 0; }

// Either output may be null. An index out of range, or a list not allocated, returns -1 and writes
// nothing.
int bnd_get(uint32_t i, uint32_t *key, uint32_t *flags)
{
    if (i >= bnd_count())
        return -1;
    if (key)
        *key = bl_pairs[i].key;
    if (flags)
        *flags = bl_pairs[i].flags;
    return 0;
}

int bnd_append(uint32_t key, uint32_t flags)
{
    if (!bnd_is_allocated() || bl_count >= BND_MAX)
        return -1;
    bl_pairs[bl_count++] = bnd_pair{key, flags};
    return 0;
}

int bnd_set_flags(uint32_t i, uint32_t flags)
{
    if (i >= bnd_count())
        return -1;
    bl_pairs[i].flags = flags;
    return 0;
}

uint32_t bnd_owner() { return bl_owner; }
void bnd_owner_set(uint32_t surface) { bl_owner = surface; }
const bnd_header *bnd_header_get() { return bnd_is_allocated() ? bl_head : nullptr; }

// A chain exists only through its end mark, so entries after the last mark belong to no chain and
// are not counted.
uint32_t bnd_chain_count()
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < bnd_count(); i++)
        n += (bl_pairs[i].flags & BND_CHAIN_END) != 0;
    return n;
}

// With end marks on entries 2 and 4, chain 0 is 0 to 2 and chain 1 is 3 to 4. When there is no
// such chain, first and last are not written.
int bnd_chain_range(uint32_t c, uint32_t *first, uint32_t *last)
{
    uint32_t start = 0, n = bnd_count();
    for (uint32_t i = 0; i < n; i++) {
        if (!(bl_pairs[i].flags & BND_CHAIN_END))
            continue;
        if (c == 0) {
            *first = start;
            *last = i;
            return 0;
        }
        c--;
        start = i + 1;
    }
    return -1;
}

// Toggles the mark on the whole chain without moving entries, so a second call restores it.
int bnd_chain_flip(uint32_t c)
{
    uint32_t a, b;
    if (bnd_chain_range(c, &a, &b) != 0)
        return -1;
    for (uint32_t i = a; i <= b; i++)
        bl_pairs[i].flags ^= BND_FLIPPED;
    return 0;
}

int bnd_chain_set_end_flags(uint32_t c, uint32_t bits)
{
    uint32_t a, b;
    if (bnd_chain_range(c, &a, &b) != 0)
        return -1;
    // Both end entries get the bits, but bnd_walker_init reads them from the last one. The other
    // flags are kept, and in a chain of one entry the second pass changes nothing.
    for (uint32_t i : {a, b})
        bl_pairs[i].flags = (bl_pairs[i].flags & ~(uint32_t)(BND_EXTEND | BND_CLOSED)) | (bits & 24);
    return 0;
}

int bnd_set_box(double u0, double v0, double u1, double v1)
{
    if (!bnd_is_allocated())
        return -1;
    bl_head->box[0] = u0;
    bl_head->box[1] = v0;
    bl_head->box[2] = u1;
    bl_head->box[3] = v1;
    return 0;
}

int bnd_box_from_surface(surf_obj *s)
{
    double r[4];
    if (!bnd_is_allocated() || surf_param_range(s, r) != 0)
        return -1;
    return bnd_set_box(r[0], r[1], r[2], r[3]);
}

// Makes the keys count as entities, whose trailer is then looked up by bnd_link_load. It has to
// come after bnd_alloc or bnd_reset, which clear the flag.
void bnd_set_entity_keys()
{
    if (bnd_is_allocated())
        bl_head->flags |= 1;
}

double bnd_range_end(int direction, int which)
{
    if (!bnd_is_allocated())
        return 0;
    // The box is stored as u0, v0, u1, v1: direction 1 picks index 0 or 2, any other direction 1
    // or 3.
    return bl_head->box[(direction == 1 ? 0 : 1) + (which ? 2 : 0)];
}

// Both limits count as inside. A k other than 0 or 1 has no range and accepts every value, even
// without a list.
int bnd_in_range(double value, int k)
{
    if (k != 0 && k != 1)
        return 1;
    if (!bnd_is_allocated())
        return 0;
    return bl_head->box[k] <= value && value <= bl_head->box[k + 2];
}

int bnd_from_surface(uint32_t entity)
{
    surf_obj s{};
    if (surf_load_at(&s, entity) != 0)
        return -1;
    int r = bnd_from_surface_obj(&s, entity);
    surf_close(&s);
    return r;
}

/* One stored boundary curve into the list. A curve marked by its creator
** (code-word bit 15 on the first side) is no part of the boundary; the
** boundary goes on past it. */
static void bnd_load_curve(uint32_t, uint32_t t, int side, void *full)
{
    uint16_t code;
    ent_get(&code, t + offsetof(curve_link_head, code), 2);
    if (side == 0 && (code & 0x8000))
        return;
    // Each side has six bits of the code word. A code of 131 gives 3 for side 0, and 131 >> 6 = 2
    // for side 1.
    uint32_t flags = (uint32_t)(code >> (6 * side)) & 63;
    if (side == 1)
        flags |= BND_SIDE2;
    /* links that come back to a curve already loaded are a damaged chain:
    ** the boundary is what was read before the loop closed */
    for (uint32_t i = 0; i < bl_count; i++)
        if (bl_pairs[i].key == t && (bl_pairs[i].flags & BND_SIDE2) == (flags & BND_SIDE2))
            return;
    if (bnd_append(t, flags) != 0)
        *(int *)full = 1;
}

int bnd_from_surface_obj(surf_obj *s, uint32_t entity)
{
    bnd_alloc();
    bl_owner = entity;
    // This is also the check on bnd_alloc, because it returns -1 when there is no list.
    if (bnd_box_from_surface(s) != 0)
        return -1;
    int full = 0;
    bnd_chain_each(entity, bnd_load_curve, &full);
    // A boundary with too many curves still returns 0: the list holds the first BND_MAX of them
    // and the message is the only sign.
    if (full)
        msg_error(0, 120);
    return 0;
}

// A copy with null pairs means nothing was saved, either for want of a list or of memory. The
// owner and the scan table are not part of the copy.
void bnd_save(bnd_copy *out)
{
    std::memset(out, 0, sizeof *out);
    if (!bnd_is_allocated())
        return;
    out->pairs = (bnd_pair *)emalloc(BND_MAX * sizeof(bnd_pair));
    if (!out->pairs)
        return;
    out->count = bl_count;
    std::memcpy(out->pairs, bl_pairs, bl_count * sizeof(bnd_pair));
    std::memcpy(out->header, bl_head, sizeof out->header);
}

void bnd_restore(bnd_copy *copy, int free_copy)
{
    if (!copy->pairs)
        return;
    // Has to come before the copying: it clears the count and flags, which the saved values then
    // replace.
    bnd_alloc();
    if (bnd_is_allocated()) {
        bl_count = copy->count > BND_MAX ? BND_MAX : copy->count;
        std::memcpy(bl_pairs, copy->pairs, bl_count * sizeof(bnd_pair));
        std::memcpy(bl_head, copy->header, sizeof copy->header);
    }
    if (free_copy) {
        efree_any(copy->pairs);
        std::memset(copy, 0, sizeof *copy);
    }
}

/* ---- trailer copies ---- */

static uint32_t link_entry_size(const curve_link_head *l) { return (l->code & 0x1000) ? 20 : 16; }

// The points are the two trimmed ends and the table entries between them. An untrimmed table of 5
// has s0 = 0 and s1 = 3, which gives 3 - 0 + 2 = 5.
uint32_t bnd_link_count(const curve_link_head *l) { return (uint32_t)l->s1 - l->s0 + 2; }

// s0 and s1 number segments, not points, so the last one is n - 2. The table needs at least two
// entries, or the subtraction wraps.
void bnd_trim_clear(curve_link_head *l)
{
    l->s0 = 0;
    l->f0 = 0.0f;
    l->s1 = (uint16_t)(l->n - 2);
    l->f1 = 1.0f;
}

// Reads a trailer into out and returns its point count. On a failed check it returns 0 with out
// cleared, so a damaged curve simply adds no points.
uint32_t bnd_link_load(curve_link_head *out, uint32_t key, uint32_t list_flags)
{
    std::memset(out, 0, sizeof *out);
    uint32_t t = key, end = db_end();
    if (list_flags & 1) {
        t = ent_curve_link(key);
        if (!t)
            return 0;
        // For an entity key the table has to end within that entity, not merely within the
        // database.
        end = key + ent_size_at(key, db_end());
    }
    // The order matters: end - t is unsigned and would wrap if t > end were not ruled out first.
    if (t < DSN_HEADER_SIZE || t > end || end - t < sizeof *out)
        return 0;
    ent_get(out, t, sizeof *out);
    // Worked out in 64 bits so that the size cannot wrap. Five entries with the 0x1000 bit set
    // need 5 * 20 = 100 bytes.
    uint64_t table = (uint64_t)out->n * link_entry_size(out);
    if (out->n < 2 || table > end - t - sizeof *out || out->s0 > out->s1 || out->s1 > out->n - 2) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    // In the copy in memory, group is reused for the offset of the first table entry, which
    // bnd_link_entry reads from.
    out->group = t + (uint32_t)sizeof *out;
    return bnd_link_count(out);
}

// An entry holds a u, v pair for each side and, in the 20-byte form, a parameter after them. The
// index is not checked here, so k must be below n.
void bnd_link_entry(vec2 *uv, double *param, const curve_link_head *l, uint32_t k, int side)
{
    float e[5] = {};
    uint32_t size = link_entry_size(l);
    ent_get(e, l->group + k * size, size);
    *uv = vec2{e[2 * side], e[2 * side + 1]};
    if (param)
        *param = size == 20 ? e[4] : 0.0;
}

static uint32_t float_bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void bnd_trim_extend_end(curve_link_head *l, int e)
{
    uint32_t b = LINK_EXTENDED;
    std::memcpy(e ? &l->f1 : &l->f0, &b, 4);
}

int bnd_trim_end_uv(vec2 *uv, double *param, const curve_link_head *l, int e, int side)
{
    uint32_t s = e ? l->s1 : l->s0;
    float f = e ? l->f1 : l->f0;
    vec2 a, b;
    double ta, tb;
    if (float_bits(f) == LINK_EXTENDED) {
        // Starts from the inner point of the end segment and heads for the outer one: for the
        // start from s + 1 to s, for the end from s to s + 1. The stretch beyond the outer point
        // is the extension.
        bnd_link_entry(&a, &ta, l, s + 1 - (uint32_t)e, side);
        bnd_link_entry(&b, &tb, l, s + (uint32_t)e, side);
        *uv = a;
        if (param)
            *param = ta;
        double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        /* A degenerate end segment has no direction: the table point stands. */
        if (len <= 1e-8 || !bnd_is_allocated())
            return len <= 1e-8 ? 0 : -1;
        const double *box = bl_head->box;
        // The stretched length equals the width plus the height of the box, which is at least its
        // diagonal, so the line is sure to reach an edge. A box of 10 by 4 and a segment of 2 give
        // 14 / 2 = 7.
        double reach = ((box[2] - box[0]) + (box[3] - box[1])) / len;
        double x1 = a.x + dx * reach, y1 = a.y + dy * reach;
        clip_win win;
        // The window takes both u limits and then both v limits, unlike the order in the box.
        clip_window_get(box[0], box[2], box[1], box[3], &win);
        if (clip_outcode(a.x, a.y, &win) != 0 || clip_segment_win(a.x, a.y, &x1, &y1, &win) < 0)
            return -1;
        *uv = vec2{x1, y1};
        if (param)
            *param = ta + std::hypot(x1 - a.x, y1 - a.y) / len * (tb - ta);
        return 0;
    }
    // An ordinary end lies at fraction f within segment s. With u at 4 and 8 and f at 0.25, the
    // result is 5.
    bnd_link_entry(&a, &ta, l, s, side);
    bnd_link_entry(&b, &tb, l, s + 1, side);
    *uv = vec2{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    if (param)
        *param = ta + f * (tb - ta);
    return 0;
}

// With s0 = 2 and s1 = 4 there are four points: 0 is the trimmed start, 1 and 2 are table entries
// 3 and 4, and 3 is the trimmed end.
int bnd_curve_uv_at(vec2 *uv, double *param, const curve_link_head *l, uint32_t i, int side)
{
    uint32_t k = i + l->s0;
    if (k <= l->s0)
        return bnd_trim_end_uv(uv, param, l, 0, side);
    if (k > l->s1)
        return bnd_trim_end_uv(uv, param, l, 1, side);
    bnd_link_entry(uv, param, l, k, side);
    return 0;
}

int bnd_link_uv(vec2 *uv, const curve_link_head *l, uint32_t i, int side)
{
    return bnd_curve_uv_at(uv, nullptr, l, i, side);
}

/* ---- the walker ---- */

static uint32_t walker_load(bnd_walker *w, uint32_t entry)
{
    return bnd_link_load(&w->link, bl_pairs[entry].key, bl_head->flags);
}

// Must run after each walker_load that settles on an entry, since loading overwrites the link and
// with it the extended ends. Only the outer ends of the chain are extended; a reversed curve has
// its ends swapped, and a chain of one entry gets both.
static void bnd_walker_enter(bnd_walker *w, uint32_t count)
{
    uint32_t f = bl_pairs[w->cur_entry].flags;
    w->last_index = count - 1;
    w->entry_flags = f;
    w->side = (f & BND_SIDE2) != 0;
    w->reversed = (f & BND_REVERSED) != 0;
    if (!(w->chain_flags & BND_EXTEND) || count == 0)
        return;
    if (w->cur_entry == w->first_entry)
        bnd_trim_extend_end(&w->link, w->reversed ? 1 : 0);
    if (f & BND_CHAIN_END)
        bnd_trim_extend_end(&w->link, w->reversed ? 0 : 1);
}

int bnd_walker_init(bnd_walker *w, uint32_t chain)
{
    uint32_t first, last;
    if (bnd_chain_range(chain, &first, &last) != 0)
        return -1;
    std::memset(w, 0, sizeof *w);
    w->first_entry = w->cur_entry = first;
    // Each curve counts its own end points, so a joint between two curves is counted twice.
    for (uint32_t i = first; i <= last; i++)
        w->total += walker_load(w, i);
    uint32_t lf = bl_pairs[last].flags;
    /* a chain without points has no first point to repeat */
    if ((lf & BND_CLOSED) && w->total > 0) {
        w->chain_flags |= BND_CLOSED;
        // The extra point is the first one repeated, and bnd_point_param maps it back to index 0.
        w->total += 1;
    }
    if (lf & BND_EXTEND)
        w->chain_flags |= BND_EXTEND;
    uint32_t n = walker_load(w, first);
    w->first_point = 0;
    w->end_point = n;
    bnd_walker_enter(w, n);
    uint32_t ff = bl_pairs[first].flags;
    // The two marks cancel out: a flipped chain whose first curve is reversed has direction 0.
    w->direction = ((ff & BND_FLIPPED) != 0) ^ ((ff & BND_REVERSED) != 0);
    return 0;
}

uint32_t bnd_walker_total(const bnd_walker *w) { return w->total; }

// Keeps one curve loaded and the range of chain points it covers, moving to neighbouring curves as
// needed. Indices may come in any order, but neighbouring ones are cheapest. The walker refers to
// entries by position, so the list must not change while it is in use.
int bnd_point_param(vec2 *out, double *param, bnd_walker *w, uint32_t i)
{
    if (i >= w->total || !bnd_is_allocated())
        return -1;
    if ((w->chain_flags & BND_CLOSED) && i == w->total - 1)
        i = 0;
    if (i < w->first_point || i >= w->end_point) {
        uint32_t n = 0;
        while (i < w->first_point) {
            if (w->cur_entry <= w->first_entry) {
                assert_fail(nullptr, "gen_bnd", 1619);
                return -1;
            }
            w->cur_entry--;
            n = walker_load(w, w->cur_entry);
            // The old start becomes the new end, so this has to happen before first_point is
            // lowered.
            w->end_point = w->first_point;
            w->first_point -= n;
        }
        while (i >= w->end_point) {
            if (w->cur_entry + 1 >= bl_count || (bl_pairs[w->cur_entry].flags & BND_CHAIN_END)) {
                assert_fail(nullptr, "gen_bnd", 1629);
                return -1;
            }
            w->cur_entry++;
            n = walker_load(w, w->cur_entry);
            // With curves of 5 and 3 points, index 6 moves the range from 0..5 to 5..8, the upper
            // limit not included.
            w->first_point = w->end_point;
            w->end_point += n;
        }
        bnd_walker_enter(w, n);
    }
    uint32_t j = i - w->first_point;
    // In a reversed curve of 3 points, the first point asked for is its local point 2.
    if (w->reversed)
        j = w->last_index - j;
    vec2 p;
    double t;
    bnd_curve_uv_at(&p, &t, &w->link, j, (int)w->side);
    *out = p;
    if (param)
        *param = t;
    return 0;
}

int bnd_point(vec2 *out, bnd_walker *w, uint32_t i) { return bnd_point_param(out, nullptr, w, i); }
