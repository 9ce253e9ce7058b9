/*
** chain_follow.cpp -- following end-point connections: the candidate set,
** candidates at a point, adding an entity, the plane and angle filters and
** the branch choice.
**
** Candidates at a point are found through a hash of the end points of the
** marked records, so that following a long profile costs about the same
** per element however many entities the design holds; the matches are
** still judged one record at a time, in index order, with single-precision
** distances.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "kernel/chain_int.h"
#include "toolpath/mfile.h"

/* ---- bits ---- */

static int bit_get(const bset *s, uint32_t i)
{
    // An index at or past the limit, or a set without storage, reads as 0, so callers may probe
    // freely. Index 70 is bit 6 of word 2.
    return i < s->limit && s->bits && ((s->bits[i >> 5] >> (i & 31)) & 1u);
}
static void bit_set(bset *s, uint32_t i, int on)
{
    // Writes outside the set are dropped silently, so marking needs no range check of its own.
    if (i >= s->limit || !s->bits)
        return;
    if (on)
        s->bits[i >> 5] |= 1u << (i & 31);
    else
        s->bits[i >> 5] &= ~(1u << (i & 31));
}

static uint32_t curve_mask() { return 0x118cu; }

/* ---- the end-point hash ---- */

static struct {
    // Zero makes the next chain_find_next rebuild the table before it queries.
    int                   built;
    // Edge length of a grid cell in model units; cell_of divides by it, so hash_build must have
    // run before any point is hashed.
    double                cell;
    // Bucket count less one; the count is a power of two, so masking picks a bucket.
    uint32_t              mask;
    std::vector<uint32_t> head;    /* bucket -> first entry + 1 */
    std::vector<uint32_t> rec;     /* entry -> display index */
    std::vector<uint32_t> next;    /* entry -> next entry + 1 */
    // Result of the latest hash_query, overwritten by the next one.
    std::vector<uint32_t> found;
    std::vector<uint32_t> seen;    /* display index -> query stamp */
    uint32_t              stamp;
} eh;

// Needed when records are newly marked in bulk. Unmarking does without it: stale entries stay, and
// chain_find_next tests the candidate bit again.
static void hash_dirty() { eh.built = 0; }

void chain_hash_free()
{
    // With the buckets gone a query would index an empty vector, so the flag must drop too.
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    eh.built = 0;
    std::vector<uint32_t>().swap(eh.head);
    std::vector<uint32_t>().swap(eh.rec);
    std::vector<uint32_t>().swap(eh.next);
    std::vector<uint32_t>().swap(eh.found);
    std::vector<uint32_t>().swap(eh.seen);
}

static int64_t cell_of(float v)
{
    // Rounding down, not towards zero, keeps all cells the same width: -0.5 of a cell falls in
    // cell -1 and 0.5 in cell 0.
    double c = std::floor((double)v / eh.cell);
    // Written as a negated test so that a NaN also lands on the bound. Converting a NaN or an
    // oversized double to int64_t is undefined, and the bounds leave room for the neighbour steps
    // of one cell.
    if (!(c > -1e15))
        c = -1e15;
    if (c > 1e15)
        c = 1e15;
    return (int64_t)c;
}

static uint32_t bucket_of(int64_t x, int64_t y, int64_t z)
{
    // Negative cells wrap to unsigned, which is well defined. Distant cells may share a bucket;
    // that costs time but not correctness, since chain_find_next measures the real distances.
    uint64_t h = (uint64_t)x * 73856093u ^ (uint64_t)y * 19349663u ^ (uint64_t)z * 83492791u;
    // The mask keeps just the low bits, so the high ones are folded into them first.
    h ^= h >> 29;
    return (uint32_t)h & eh.mask;
}

static void hash_put(const float *p, uint32_t index)
{
    uint32_t b = bucket_of(cell_of(p[0]), cell_of(p[1]), cell_of(p[2]));
    // Entries are numbered from 1 in the links, because 0 ends a list. The new entry points to the
    // old head of its bucket and then becomes the head; rec and next must grow together.
    eh.rec.push_back(index);
    eh.next.push_back(eh.head[b]);
    eh.head[b] = (uint32_t)eh.rec.size();
}

/* Every point a record may be judged by. */
static void hash_record(uint32_t i)
{
    const disp_rec *r = dl_rec(i);
    if (!r)
        return;
    // An arc's ends are computed from its records, not read from one. If that fails it gets no
    // entry, which matches chain_find_next skipping such an arc.
    if (r->type == ENT_ARC && (r->flags & DL_HEAD)) {
        vec3f e[2];
        if (dl_arc_ends(e, (int32_t)i) == 0) {
            hash_put(&e[0].x, i);
            hash_put(&e[1].x, i);
        }
        return;
    }
    hash_put(r->a, i);
    hash_put(r->b, i);
    // With DL_SEG_B set the segment's second point is stored in the following record, yet a match
    // there is judged under this one, so it is hashed under this index. Any new point tested in
    // chain_find_next must be hashed here as well, or it will not be found.
    const disp_rec *n = dl_rec(i + 1);
    if ((r->flags & DL_SEG_B) && n)
        hash_put(n->a, i);
}

static void hash_build()
{
    /* cells of a few tolerances: a query's 27 cells cover its tolerance */
    eh.cell = 4.0 * std::max((double)chain_tol, tol_zero);
    uint32_t n = 0;
    bset_seek(&chain_m.cand, 0);
    while (bset_next(&chain_m.cand) >= 0)
        n++;
    // The smallest power of two from 1024 up that is at least twice the marked records: 3000
    // records need 6000, giving 8192 buckets. The cap bounds memory; beyond it the bucket lists
    // just grow longer.
    uint32_t size = 1024;
    while (size < 2 * n && size < (1u << 26))
        size <<= 1;
    eh.mask = size - 1;
    eh.head.assign(size, 0);
    eh.rec.clear();
    eh.next.clear();
    eh.rec.reserve(3 * (size_t)n);
    eh.next.reserve(3 * (size_t)n);
    // The counting pass ran to the end of the set, so the scan must be rewound.
    bset_seek(&chain_m.cand, 0);
    for (int i; (i = bset_next(&chain_m.cand)) >= 0;)
        hash_record((uint32_t)i);
    // Stamp 0 means not seen; the first query raises the stamp to 1, so the array need not be
    // cleared between queries.
    eh.seen.assign(dl_count() + 1, 0);
    eh.stamp = 0;
    eh.built = 1;
}

/* Records with a hashed point near p, ascending. */
static void hash_query(const vec3f *p)
{
    eh.found.clear();
    // When the counter wraps to 0, old stamps could equal new ones, so they are wiped and counting
    // restarts at 1.
    if (++eh.stamp == 0) {
        std::fill(eh.seen.begin(), eh.seen.end(), 0);
        eh.stamp = 1;
    }
    // A point within the tolerance is less than a cell away on each axis, so it lies in the same
    // cell or a neighbour. With cells of 0.04, x = 0.079 is in cell 1 and a point at 0.081 in cell
    // 2, which the step of +1 reaches.
    int64_t cx = cell_of(p->x), cy = cell_of(p->y), cz = cell_of(p->z);
    for (int64_t dx = -1; dx <= 1; dx++)
        for (int64_t dy = -1; dy <= 1; dy++)
            for (int64_t dz = -1; dz <= 1; dz++)
                for (uint32_t e = eh.head[bucket_of(cx + dx, cy + dy, cz + dz)]; e; e = eh.next[e - 1]) {
                    uint32_t i = eh.rec[e - 1];
                    // A record can turn up several times, through its separate points or through
                    // neighbour cells that share a bucket. The stamp lets it in once per query.
                    if (i < eh.seen.size() && eh.seen[i] != eh.stamp) {
                        eh.seen[i] = eh.stamp;
                        eh.found.push_back(i);
                    }
                }
    // Bucket lists run newest first and cells come in grid order; sorting makes the result
    // independent of both, so ties and the order of the candidate list are repeatable.
    std::sort(eh.found.begin(), eh.found.end());
}

/* ---- marking ---- */

static int rec_opens_entity(const disp_rec *r) { return r && (r->flags & DL_HEAD); }

/* A line or arc no longer than this has no direction to chain along: a
** twenty-thousandth of the chaining tolerance, so that it scales with the
** parts the tolerance is set for. */
double chain_degenerate_len() { return (double)chain_tol * 5e-5; }

void chain_mark_candidates(uint32_t type_mask)
{
    msg_prompt_push();
    msg_prompt(39);
    uint32_t mask = type_mask & (curve_mask() | 1u << 2 | 1u << 3 | 1u << 7);
    sel_set_type_mask(mask);
    bset_clear(&chain_m.cand);
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        // The range test comes first because shifting a 32-bit mask by 32 or more is undefined.
        if (r->type >= 32 || !((mask >> r->type) & 1u))
            continue;
        int mark = 0;
        switch (r->type) {
        case ENT_LINE: {
            float dx = r->b[0] - r->a[0], dy = r->b[1] - r->a[1], dz = r->b[2] - r->a[2];
            mark = std::sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz) > chain_degenerate_len();
            break;
        }
        case ENT_POINT_LIST: {
            // Only records holding an outer end of the list are marked: the head for the start,
            // and for the end the record before another entity, before nothing, or whose last
            // point sits in a DL_CONT record.
            const disp_rec *nx = i + 1 < n ? dl_rec(i + 1) : nullptr;
            if (r->flags & DL_HEAD)
                mark = 1;
            else
                mark = !nx || rec_opens_entity(nx) || (nx->type == DL_CONT && (r->flags & DL_SEG_B));
            break;
        }
        case ENT_ARC: {
            const disp_rec *s = i + 1 < n ? dl_rec(i + 1) : nullptr;
            // Radius and sweep live in the arc's second record, so a head without a successor
            // stays unmarked. The arc length is compared with the limit: a tolerance of 0.02 gives
            // a limit of 0.000001.
            if ((r->flags & DL_HEAD) && s) {
                vec3f c;
                float rad, sweep;
                dl_arc_second_get(s, &c, &rad, &sweep, nullptr);
                mark = std::fabs((double)rad * sweep) > chain_degenerate_len();
            }
            break;
        }
        case ENT_SPLINE:
        case ENT_NURBS_CURVE:
            mark = (r->flags & (DL_SPAN_END | DL_HEAD)) != 0;
            break;
        default:
            break;
        }
        if (mark)
            bit_set(&chain_m.cand, i, 1);
    }
    hash_dirty();
    msg_prompt_pop();
}

void chain_set_filter(chain_filter_fn fn, pick_ctx *ctx)
{
    chain_m.filter = fn;
    // Passing null removes the filter but leaves the present candidates as they are.
    if (!fn)
        return;
    /* the context's word after its action: picks look among the candidates */
    if (ctx)
        ctx->word = 1;
    // Both sets are rebuilt from the filter's answer, so following and picking see the same
    // records. The filter is called here with 2, for any record of an entity; take() later calls
    // it with 0 or 1 for the end that was touched.
    bset_clear(&chain_m.cand);
    bset_clear(&sel_set);
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++)
        if (fn(i, 2)) {
            bit_set(&chain_m.cand, i, 1);
            bit_set(&sel_set, i, 1);
        }
    hash_dirty();
}

int chain_is_marked(uint32_t index) { return bit_get(&chain_m.cand, index); }

void chain_unmark(uint32_t index)
{
    // Cleared in both sets, so that the record can be neither followed nor picked again.
    bit_set(&chain_m.cand, index, 0);
    bit_set(&sel_set, index, 0);
}

int chain_ent_in_owner(uint32_t index, int mode)
{
    const disp_rec *r = dl_rec(index);
    if (!r || (r->type != ENT_SPLINE && r->type != ENT_NURBS_CURVE))
        return 0;
    // Mode 2 accepts interior records too; any other mode wants a record flagged as head or span
    // end.
    if (mode != 2 && !(r->flags & (DL_SPAN_END | DL_HEAD)))
        return 0;
    // A head record's off is the entity's offset in the database, while the other records of a
    // curve keep the index of their head there.
    uint32_t head = (r->flags & DL_HEAD) ? index : r->off;
    const disp_rec *h = dl_rec(head);
    if (!h)
        return 0;
    uint32_t off = h->off;
    ent_header eh_{};
    ent_header_get(&eh_, off);
    if (!(eh_.flags & ENT_HAS_LINK))
        return 0;
    uint32_t at = ent_curve_link(off);
    if (!at)
        return 0;
    uint32_t owner[2];
    // The link holds two owner values side by side; a match with either one is enough.
    ent_get(owner, at + 2, 8);
    uint32_t b = bnd_owner();
    return owner[0] == b || owner[1] == b;
}

/* ---- finding ---- */

static float d2(const vec3f *p, const float *q)
{
    // Squared, so that callers compare with the squared tolerance and need no root.
    float dx = p->x - q[0], dy = p->y - q[1], dz = p->z - q[2];
    return dx * dx + dy * dy + dz * dz;
}

static int is_last_rec(uint32_t i)
{
    const disp_rec *n = dl_rec(i + 1);
    return !n || (n->flags & DL_HEAD);
}

static uint32_t head_of(uint32_t i)
{
    while (i > 0 && !(dl_rec(i)->flags & DL_HEAD))
        i--;
    return i;
}

static int take(size_ary *list, uint32_t index, uint32_t end)
{
    // The filter has the last word on a match. A null list is allowed and then matches are just
    // counted.
    if (chain_m.filter && !chain_m.filter(index, (int)end))
        return 0;
    if (list) {
        chain_cand c{index, end};
        sary_append(list, &c);
    }
    return 1;
}

int chain_find_next(const vec3f *p, size_ary *list, int poll, int *abort_out)
{
    *abort_out = 0;
    uint32_t tmask = sel_type_mask(), cmask = sel_colour_mask();
    float tol2 = chain_tol * chain_tol;
    // Built on first use after a change of candidates, so marking alone does not pay for it.
    if (!eh.built)
        hash_build();
    hash_query(p);
    int matches = 0;
    uint32_t passed = 0;
    for (uint32_t i : eh.found) {
        // The hash still holds records that were chained or unmarked since it was built.
        if (!bit_get(&chain_m.cand, i))
            continue;
        const disp_rec *r = dl_rec(i);
        if (!r || r->type >= 32 || !((tmask >> r->type) & 1u))
            continue;
        // Values above 15 are shifted down four bits before the mask test: 0x53 is tested as 5.
        uint32_t colour = r->colour > 15 ? r->colour >> 4 : r->colour;
        if (!((cmask >> (colour & 31)) & 1u) || (level_flags[r->level] & LVL_LOCKED))
            continue;
        // The abort check runs on every tenth record that passed the masks. After an abort the
        // matches so far are still returned, so the caller must look at abort_out.
        if (poll && ++passed % 10 == 0 && check_abort()) {
            *abort_out = 1;
            break;
        }
        uint8_t t = r->type;
        if (t == ENT_LINE) {
            float a = d2(p, r->a), b = d2(p, r->b);
            // A line counts once, by its nearer end, even if both are in tolerance; equal
            // distances choose the start.
            uint32_t end = b < a ? 1 : 0;
            if ((end ? b : a) <= tol2)
                matches += take(list, i, end);
        } else if (t == ENT_ARC) {
            if (!(r->flags & DL_HEAD))
                continue;
            vec3f e[2];
            if (dl_arc_ends(e, (int32_t)i) != 0)
                continue;
            float a = d2(p, &e[0].x), b = d2(p, &e[1].x);
            // A full or nearly closed arc touches the point with both ends, and either direction
            // of travel is possible, so it enters the list twice.
            if (a <= tol2 && b <= tol2) {
                matches += take(list, i, 0);
                matches += take(list, i, 1);
            } else if (a <= tol2 || b <= tol2) {
                uint32_t end = b < a ? 1 : 0;
                matches += take(list, i, end);
            }
        } else if ((t == ENT_SPLINE || t == ENT_NURBS_CURVE) && !(r->flags & DL_POLYGON)) {
            // Here just the entity's outer records count: the first gives the start, the last
            // gives the end. The latter is listed under the head's index from off, because
            // chain_add_entity starts from the head.
            int first = (r->flags & DL_HEAD) != 0, last = is_last_rec(i);
            if (!first && !last)
                continue;
            if (d2(p, r->a) > tol2)
                continue;
            if (first)
                matches += take(list, i, 0);
            else
                matches += take(list, r->off, 1);
        } else if (t == ENT_POINT_LIST || t == ENT_SPLINE || t == ENT_NURBS_CURVE) {
            // 1e30 stands for no point at that end and can never pass the tolerance. The start is
            // measured on the head record alone.
            float a = (r->flags & DL_HEAD) ? d2(p, r->a) : 1e30f;
            float b = 1e30f;
            if (r->flags & DL_SEG_B) {
                const disp_rec *n = dl_rec(i + 1);
                if (n && n->type == DL_CONT)
                    b = d2(p, n->a);
            } else {
                b = d2(p, r->b);
            }
            uint32_t end = b < a ? 1 : 0;
            // A match at the far end is found on a later record, so the index is walked back to
            // the head.
            if ((end ? b : a) <= tol2)
                matches += take(list, end ? head_of(i) : i, end);
        }
    }
    return matches;
}

/* ---- adding ---- */

static void plane_update(uint32_t index)
{
    curve_obj c{};
    if (curve_load_by_index(&c, index) != 0)
        return;
    vec3 v{};
    int res = curve_plane_normal(&c, chain_tol, &v);
    curve_close(&c);
    // For kind 1 this reloads the tool plane's normal before the comparison.
    chain_plane_refresh();
    if (res == CHAIN_STRAIGHT && chain_m.plane_state == CHAIN_STRAIGHT) {
        vec3 x;
        // Two directions that are not parallel span a plane, and their cross product is its
        // normal: (1,0,0) and (0,1,0) give (0,0,1). Parallel ones leave the chain straight.
        v3_cross(&x, &v, &chain_m.plane_v);
        if (v3_len(&x) > 1e-8) {
            chain_m.plane_state = CHAIN_PLANAR;
            chain_m.plane_v = x;
        }
    } else if (res == CHAIN_PLANAR && chain_m.plane_state == CHAIN_STRAIGHT) {
        // A straight chain lies in the new curve's plane if its direction is square to the normal.
        // If it is not, no common plane exists and clearing plane_check stops further updates.
        if (std::fabs(v3_dot(&v, &chain_m.plane_v)) > 1e-8)
            chain_m.plane_check = 0;
        else {
            chain_m.plane_state = CHAIN_PLANAR;
            chain_m.plane_v = v;
        }
    } else {
        // Reached, for example, by the first entity of a chain whose state is unknown: its own
        // result becomes the state.
        chain_m.plane_state = res;
        chain_m.plane_v = v;
    }
}

int chain_add_entity(vec3f *pt_out, uint32_t index, int reversed)
{
    const disp_rec *r = dl_rec(index);
    if (!r)
        return -1;
    chain_tab_rec *cr = chain_rec_at(chain_m.cur);
    /* refuse an element past the array or the 16-bit counts; the chains
    ** made so far stay as they are */
    if (!cr || !chain_room_for(1) || cr->count >= CHAIN_MAX_ELEMS) {
        msg_error(0, 36, (unsigned)(chain_m.room < CHAIN_MAX_ELEMS ? chain_m.room : CHAIN_MAX_ELEMS));
        return -1;
    }
    // Once a plane is settled it is not recomputed by later entities.
    if (chain_m.plane_check && chain_m.plane_state != CHAIN_PLANAR)
        plane_update(index);
    hilite_entity((int32_t)index);
    uint8_t buf[16] = {};
    // The direction travels as a flag bit inside the entity offset, so one word describes the
    // element.
    uint32_t ref = r->off | (reversed ? CHAIN_REV : 0u);
    std::memcpy(buf, &ref, 4);
    // A non-zero mode stores 16 bytes per element, with the twelve after the reference zeroed;
    // otherwise just the reference is stored.
    std::memcpy(chain_elem_addr(chain_m.nelem), buf, chain_m.mode ? 16 : 4);
    chain_m.nelem++;
    cr->count++;

    // Taking the entity out of the candidates keeps the next search from finding it again at the
    // point it just reached.
    chain_unmark(index);
    uint8_t t = r->type;
    uint32_t endrec = index;
    int multi = t == ENT_POINT_LIST || ((t == ENT_SPLINE || t == ENT_NURBS_CURVE) && (r->flags & DL_POLYGON));
    if (multi) {
        // The continuation records are unmarked as well, and endrec is left on the last one, which
        // supplies the leaving point below.
        while (dl_rec(endrec)->flags & DL_SEG_B) {
            if (!dl_rec(endrec + 1))
                break;
            endrec++;
            chain_unmark(endrec);
        }
    } else if (t == ENT_SPLINE || t == ENT_NURBS_CURVE) {
        for (uint32_t j = index + 1; dl_rec(j) && !(dl_rec(j)->flags & DL_HEAD); j++) {
            bit_set(&chain_m.cand, j, 0);
            endrec = j;
        }
    }
    // The point handed back is where the chain leaves the entity: the end when run forward, the
    // start when reversed. It is the search point for the next element.
    if (pt_out) {
        const float *q = r->b;
        vec3f e[2];
        if (t == ENT_LINE)
            q = reversed ? r->a : r->b;
        else if (t == ENT_ARC && dl_arc_ends(e, (int32_t)index) == 0)
            q = reversed ? &e[0].x : &e[1].x;
        else if (reversed)
            q = r->a;
        else if (multi)
            q = (dl_rec(endrec)->flags & DL_SEG_A) ? dl_rec(endrec)->b : dl_rec(endrec)->a;
        else
            q = dl_rec(endrec)->a;
        *pt_out = vec3f{q[0], q[1], q[2]};
    }
    return 0;
}

void chain_unchain_entity(uint32_t index)
{
    // Undoes the highlight and the marks; the chain table's elements and counts are not changed
    // here.
    hilite_entity_off((int32_t)index);
    bit_set(&chain_m.cand, index, 1);
    bit_set(&sel_set, index, 0);
}

/* ---- plane state ---- */

void chain_plane_reset()
{
    // Kind 1 has its plane given from the start by the tool plane; other kinds discover theirs
    // from the entities added.
    if (chain_m.kind == 1) {
        chain_m.plane_state = CHAIN_PLANAR;
        chain_plane_refresh();
    } else {
        chain_m.plane_state = CHAIN_UNKNOWN;
        chain_m.plane_v = vec3{0, 0, 0};
    }
}

void chain_plane_refresh()
{
    if (chain_m.kind != 1)
        return;
    const view_rec *v = mfile_tool_plane();
    // Without a tool plane the Z axis serves as normal.
    if (v)
        chain_m.plane_v = vec3{v->rot[2], v->rot[5], v->rot[8]};
    else
        chain_m.plane_v = vec3{0, 0, 1};
}

int chain_plane_state(vec3 *v_out)
{
    if (v_out)
        *v_out = chain_m.plane_v;
    return chain_m.plane_state;
}

int chain_plane_check() { return chain_m.plane_check; }

/* ---- filters ---- */

static void list_remove(size_ary *list, uint32_t k)
{
    chain_cand *c = (chain_cand *)list->data;
    // Closes the gap and keeps the order of the rest; k must be below count. Removing the last
    // entry moves nothing.
    std::memmove(c + k, c + k + 1, (list->count - k - 1) * sizeof *c);
    list->count--;
}

int chain_filter_plane(size_ary *list, uint32_t index)
{
    // No plane or direction is known yet, so nothing can be ruled out.
    if (chain_m.plane_state == CHAIN_UNKNOWN)
        return (int)list->count;
    chain_plane_refresh();
    // The index advances only when an entry is kept, because a removal slides the next one into
    // its place.
    for (uint32_t k = 0; k < list->count;) {
        chain_cand c = ((chain_cand *)list->data)[k];
        if (chain_m.kind == 2 && c.index == index) {
            k++;
            continue;
        }
        curve_obj obj{};
        vec3 v{};
        // A curve that will not load, or is neither straight nor planar, stays in the list.
        int res = CHAIN_UNKNOWN;
        if (curve_load_by_index(&obj, c.index) == 0) {
            res = curve_plane_normal(&obj, chain_tol, &v);
            curve_close(&obj);
        }
        int keep = 1;
        if (res == CHAIN_STRAIGHT || res == CHAIN_PLANAR) {
            vec3 x;
            // Any two lines that meet share a plane, so a straight candidate passes. A planar one
            // passes if its normal is square to the chain's direction.
            if (chain_m.plane_state == CHAIN_STRAIGHT)
                keep = res == CHAIN_STRAIGHT || std::fabs(v3_dot(&v, &chain_m.plane_v)) < chain_tol;
            else if (res == CHAIN_STRAIGHT)
                keep = std::fabs(v3_dot(&v, &chain_m.plane_v)) < chain_tol;
            else {
                // Parallel normals have a near-zero cross product whichever way they point, so
                // (0,0,1) and (0,0,-1) agree. Position needs no test: the candidate already
                // touches the chain.
                v3_cross(&x, &v, &chain_m.plane_v);
                keep = v3_len(&x) < chain_tol;
            }
        }
        if (keep)
            k++;
        else
            list_remove(list, k);
    }
    return (int)list->count;
}

/* First derivative at one end of a display record's entity; -1 when it
** will not load. */
static int end_deriv(uint32_t index, int at_end, vec3 *out)
{
    curve_obj c{};
    if (curve_load_by_index(&c, index) != 0)
        return -1;
    int r = -1;
    if (curve_open(&c) == 0) {
        double range[2];
        if (curve_param_range(&c, range) == 0) {
            double t = range[at_end ? 1 : 0];
            r = curve_eval(&c, CURVE_Q_D1, &t, out) == 0 ? 0 : -1;
        }
        curve_close(&c);
    }
    return r;
}

int chain_filter_angle(size_ary *list, uint32_t index, int reversed)
{
    vec3 t{};
    // The tangent is taken where the chain leaves: the end when run forward, the start when
    // reversed. Without it no candidate can be judged, so the list is emptied and following stops.
    if (end_deriv(index, !reversed, &t) != 0) {
        list->count = 0;
        return 0;
    }
    // Derivatives follow the stored direction; turning this one round gives the direction of
    // travel.
    if (reversed)
        v3_scale(&t, -1.0);
    double lim = chain_angle_limit();
    for (uint32_t k = 0; k < list->count;) {
        chain_cand c = ((chain_cand *)list->data)[k];
        vec3 u{};
        int keep = 0;
        // The current entity itself is tested when it is the sole candidate; beside others it is
        // kept untested.
        if (c.index != index || list->count == 1) {
            if (end_deriv(c.index, (int)c.end, &u) == 0) {
                // Touching by its end means the candidate would be run backwards. A line stored
                // from (1,1) to (1,0) and met at (1,0) has derivative (0,-1), turned to (0,1);
                // after travel along (1,0) that is 90 degrees, and a limit of 45 drops it.
                if (c.end)
                    v3_scale(&u, -1.0);
                keep = v3_angle(&t, &u) <= lim;
            }
        } else {
            keep = 1;
        }
        if (keep)
            k++;
        else
            list_remove(list, k);
    }
    return (int)list->count;
}

/* ---- the branch choice ---- */

int chain_choose_branch(const vec3f *, size_ary *list, uint32_t *index_out, int *abort_out)
{
    bset saved{};
    // The selection set is narrowed to the candidates during the pick, so it is copied here and
    // put back at the end.
    int have = bset_alloc(&saved, sel_set.bits_alloc ? sel_set.bits_alloc : 1, BSET_PER_COMMAND) == 0;
    if (have)
        bset_copy(&saved, &sel_set, 1);
    pick_ctx ctx = {};
    pick_ctx_push(&ctx, 1, nullptr);
    bset_clear(&sel_set);
    const chain_cand *c = (const chain_cand *)list->data;
    for (uint32_t k = 0; k < list->count; k++)
        bit_set(&sel_set, c[k].index, 1);
    msg_prompt2(0);
    msg_prompt(37);
    int result = 0;
    for (;;) {
        int m = menu(5, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_entity_cb);
        // Leaving the menu this way returns 0 without an abort: the chain ends here and keeps what
        // it has.
        if (m == 0)
            break;
        if (m == 32 || m == -2) {   /* a menu that cannot be read ends as an escape */
            *abort_out = 1;
            break;
        }
        if (m != -1)
            continue;
        int32_t h = pick_head_index();
        if (h < 0)
            continue;
        int found = 0;
        // The pick is checked against the list, and a foreign entity brings an error and another
        // try.
        for (uint32_t k = 0; k < list->count; k++)
            found |= c[k].index == (uint32_t)h;
        if (!found) {
            msg_error(0, 38);
            continue;
        }
        *index_out = (uint32_t)h;
        msg_prompt(35);
        result = 1;
        break;
    }
    pick_ctx_pop();
    if (have) {
        bset_copy(&sel_set, &saved, 1);
        bset_free(&saved);
    }
    return result;
}

/* ---- following ---- */

/* A line or arc no longer than the chaining tolerance: both its ends join
** the point the chain has reached, so it is no branch but a sliver of the
** profile (an element drawn shorter than the tolerance). */
static int is_sliver(uint32_t index)
{
    const disp_rec *r = dl_rec(index);
    if (!r)
        return 0;
    if (r->type == ENT_LINE) {
        const vec3f a{r->a[0], r->a[1], r->a[2]};
        return std::sqrt((double)d2(&a, r->b)) <= chain_tol;
    }
    // The arc's length is measured, not the gap between its ends, so a full circle of radius 5,
    // about 31.4 long, is no sliver although its ends coincide.
    if (r->type == ENT_ARC && (r->flags & DL_HEAD) && dl_rec(index + 1)) {
        vec3f c;
        float rad, sweep;
        dl_arc_second_get(dl_rec(index + 1), &c, &rad, &sweep, nullptr);
        return std::fabs((double)rad * sweep) <= chain_tol;
    }
    return 0;
}

/* The end (0 start, 1 end) of a line or arc; -1 for other kinds. */
static int line_arc_end(uint32_t index, int end, vec3f *out)
{
    const disp_rec *r = dl_rec(index);
    if (!r)
        return -1;
    if (r->type == ENT_LINE) {
        const float *q = end ? r->b : r->a;
        *out = vec3f{q[0], q[1], q[2]};
        return 0;
    }
    vec3f e[2];
    if (r->type == ENT_ARC && dl_arc_ends(e, (int32_t)index) == 0) {
        *out = e[end ? 1 : 0];
        return 0;
    }
    return -1;
}

/* The sliver among the candidates whose touching end is nearest to p (the
** first of equals), or -1. Following runs through it without asking: it
** comes back within the tolerance of p, where the other candidates wait. */
static int nearest_sliver(const size_ary *list, const vec3f *p)
{
    const chain_cand *c = (const chain_cand *)list->data;
    int best = -1;
    float best_d = 0;
    for (uint32_t k = 0; k < list->count; k++) {
        vec3f q;
        if (!is_sliver(c[k].index) || line_arc_end(c[k].index, (int)c[k].end, &q) != 0)
            continue;
        float d = d2(p, &q.x);
        // Strictly less, so the earlier of two equal distances stays.
        if (best < 0 || d < best_d) {
            best = (int)k;
            best_d = d;
        }
    }
    return best;
}

/* While the chain is slivers only, its start and its free end are one point
** to the tolerance: a candidate that touches the start more nearly than the
** free end would turn the chain back through where it began, against the
** end the user picked. Those are dropped; the number left. */
static int drop_back_to_start(size_ary *list, const vec3f *start, const vec3f *p)
{
    chain_cand *c = (chain_cand *)list->data;
    uint32_t w = 0;
    for (uint32_t k = 0; k < list->count; k++) {
        vec3f q;
        // With the start at x = 0 and the free end at 0.004, a candidate touching at 0.001 is
        // dropped and one at 0.003 stays. Kinds without a line or arc end are kept.
        if (line_arc_end(c[k].index, (int)c[k].end, &q) == 0 && d2(start, &q.x) < d2(p, &q.x))
            continue;
        c[w++] = c[k];
    }
    list->count = w;
    return (int)w;
}

static int stop_reached;

int chain_stop_reached() { return stop_reached; }

int chain_from_entity(uint32_t index, int reversed, const vec3f *stop, int poll, int *abort_out)
{
    *abort_out = 0;
    float tol2 = chain_tol * chain_tol;
    size_ary list{}, mine{};
    if (sary_init(&list, sizeof(chain_cand), 8, 8) != 0)
        return -1;
    int closed_only = (chain_m.opt & CHAIN_OPT_CLOSED) != 0;
    // Remembers the entities added in this run, so that they can be released if the chain fails to
    // close.
    if (closed_only && sary_init(&mine, sizeof(chain_cand), 64, 256) != 0) {
        sary_free(&list, 0);
        return -1;
    }
    chain_plane_reset();
    stop_reached = 0;
    /* a chain of slivers alone has not come back to its start yet */
    int grown = 0;
    vec3f start{};
    // Run forward the chain begins at end 0, reversed at end 1, so the flag serves as the end
    // number. Other kinds of entity give no start, and the turn-back test is then skipped.
    int have_start = line_arc_end(index, reversed, &start) == 0;
    for (;;) {
        vec3f p{};
        // Must come before the search: it unmarks the entity and yields the point to search from.
        // A refusal ends the loop with the chain as built so far.
        if (chain_add_entity(&p, index, reversed) != 0)
            break;
        if (closed_only) {
            chain_cand c{index, 0};
            sary_append(&mine, &c);
        }
        grown |= !is_sliver(index);
        // The stop point counts once something longer than a sliver was added; before that the
        // chain may still be within tolerance of where it began.
        if (stop && grown && d2(&p, &stop->x) <= tol2) {
            stop_reached = 1;
            break;
        }
        vec3 pm{p.x, p.y, p.z};
        // Shown while the search and any branch question run; each path through the loop removes
        // it below.
        mark_add(&pm);
        list.count = 0;
        int n = chain_find_next(&p, &list, poll, abort_out);
        if (n > 0 && chain_opt_plane())
            n = chain_filter_plane(&list, index);
        if (n > 0 && chain_opt_angle())
            n = chain_filter_angle(&list, index, reversed);
        // The search may have been cut short, so a lone match is no proof that there was no
        // branch.
        if (poll && *abort_out)
            n = 0;
        if (n > 1 && !grown && have_start)
            n = drop_back_to_start(&list, &start, &p);
        int go = 0;
        if (n == 1) {
            const chain_cand *c = (const chain_cand *)list.data;
            index = c[0].index;
            // The touched end sets the direction: meeting an entity at its end (1) means running
            // it reversed.
            reversed = (int)c[0].end;
            go = 1;
        } else if (n > 1 && nearest_sliver(&list, &p) >= 0) {
            const chain_cand c = ((const chain_cand *)list.data)[nearest_sliver(&list, &p)];
            index = c.index;
            reversed = (int)c.end;
            go = 1;
        } else if (n > 1) {
            uint32_t pick = 0;
            if (chain_choose_branch(&p, &list, &pick, abort_out) == 1 && !*abort_out) {
                const chain_cand *c = (const chain_cand *)list.data;
                // If the picked entity is listed by both ends, the first entry decides the
                // direction.
                for (uint32_t k = 0; k < list.count; k++)
                    if (c[k].index == pick) {
                        reversed = (int)c[k].end;
                        break;
                    }
                index = pick;
                go = 1;
            }
        }
        mark_remove_last();
        list.count = 0;
        if (!go)
            break;
    }
    sary_free(&list, 0);
    int result = 0;
    if (closed_only) {
        if (!chain_is_closed(chain_m.cur)) {
            const chain_cand *c = (const chain_cand *)mine.data;
            // An open result is refused: the entities of this run become candidates again, -1 is
            // returned and the chain is not measured.
            for (uint32_t k = 0; k < mine.count; k++)
                chain_unchain_entity(c[k].index);
            result = -1;
        }
        sary_free(&mine, 0);
    }
    if (result == 0)
        chain_measure(chain_m.cur);
    return result;
}
