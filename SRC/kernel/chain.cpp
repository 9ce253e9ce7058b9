/*
** chain.cpp -- the chain table: records, the element array, the options,
** and operations on finished chains (ends, closure, reversal, joining,
** measuring).
*/
#include "kernel/chain.h"

#include <cmath>
#include <cstring>

#include "curves/spl.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/cmd.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/size_ary.h"
#include "kernel/chain_int.h"
#include "kernel/ent_eval.h"
#include "kernel/vec.h"

/* ---- the table ---- */

static int chainable_type(uint8_t t) { return t == 2 || t == 3 || t == 7 || t == 8 || t == 12; }

// Opens the table for a new run, ending one still open. Each failure gives back what was allocated
// before it and returns -1, so the table is then closed.
int chain_begin(uint32_t count_hint, int mode, uint32_t kind, chain_params *params)
{
    chain_end();
    chain_hash_free();
    if (sary_init(&chain_m.tab, sizeof(chain_tab_rec), count_hint ? count_hint : 1, 500) != 0)
        return -1;
    chain_m.mode = mode ? 1 : 0;
    chain_m.cur = 0;
    chain_m.nelem = 0;
    chain_m.params = params;
    if (params && !params->form)
        params->form = chain_default_form(params->kind);
    chain_params_load();
    // One bit for each entity the selection can hold, or for the display list when the selection
    // has no bits yet.
    uint32_t bits = sel_set.bits_alloc ? sel_set.bits_alloc : dl_count() + 1;
    if (bset_alloc(&chain_m.cand, bits, BSET_PER_COMMAND) != 0) {
        sary_free(&chain_m.tab, 0);
        chain_m.tab = size_ary{};
        return -1;
    }
    bset_clear(&chain_m.cand);
    chain_m.kind = kind;
    chain_plane_reset();
    chain_m.plane_check = 1;
    chain_m.filter = nullptr;

    uint32_t heads = 0, n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if ((r->flags & DL_HEAD) && chainable_type(r->type))
            heads++;
    }
    /* a small floor keeps a design without curves from failing here */
    uint32_t room = 2 * heads < 64 ? 64 : 2 * heads;
    if (parr_create(&chain_m.elems, room, 1024, chain_m.mode ? 16 : 4, PARR_ELEMS, PARR_TEMP) != 0) {
        bset_free(&chain_m.cand);
        chain_m.cand = bset{};
        sary_free(&chain_m.tab, 0);
        chain_m.tab = size_ary{};
        msg_error(1, 33, parr_error_text());
        return -1;
    }
    chain_m.room = room;
    chain_m.open = 1;
    // The table holds one record more than there are finished chains: the one at index cur, which
    // is being built.
    chain_tab_rec z{};
    sary_append(&chain_m.tab, &z);
    return 0;
}

// Does nothing when no table is open, so it may be called at any time. Pointers from chain_rec_at
// and chain_elem_addr are void afterwards.
void chain_end()
{
    if (!chain_m.open)
        return;
    parr_free(&chain_m.elems);
    chain_m.elems = parr{};
    bset_free(&chain_m.cand);
    chain_m.cand = bset{};
    sary_free(&chain_m.tab, 0);
    chain_m.tab = size_ary{};
    chain_m.open = 0;
    chain_m.filter = nullptr;
    chain_hash_free();
}

// Covers the record being built as well as the finished ones. Fetch the pointer again after
// records were added or removed, as they may have moved.
chain_tab_rec *chain_rec_at(uint32_t i)
{
    if (!chain_m.open || i >= chain_m.tab.count)
        return nullptr;
    return (chain_tab_rec *)chain_m.tab.data + i;
}

uint32_t chain_count() { return chain_m.cur; }
uint32_t chain_elem_count() { return chain_m.nelem; }
uint32_t chain_elem_room() { return chain_m.room; }
int chain_mode() { return chain_m.mode; }
void chain_set_elem_count(uint32_t n) { chain_m.nelem = n; }

// With append the current record counts as finished and a new one starts behind the elements used
// so far; without it the current record is begun afresh.
int chain_new_record(int append)
{
    if (!chain_m.open)
        return -1;
    chain_tab_rec z{};
    z.first = (uint16_t)chain_m.nelem;
    if (append) {
        // The table grows only if no spare record lies behind the current one. With cur 0 and one
        // record, 1 >= 1 appends.
        if (chain_m.cur + 1 >= chain_m.tab.count && sary_append(&chain_m.tab, &z) < 0)
            return -1;
        chain_m.cur++;
    }
    *chain_rec_at(chain_m.cur) = z;
    return 0;
}

// Flags are added to those already set and are not cleared here; without data the point and
// direction stay.
void chain_set_data(uint16_t flags, const vec3 data[2])
{
    chain_tab_rec *r = chain_rec_at(chain_m.cur);
    if (!r)
        return;
    r->flags |= flags;
    if (data) {
        r->pt = data[0];
        r->dir = data[1];
    }
}

static uint32_t esize() { return chain_m.mode ? 16u : 4u; }

void *chain_elem_addr(uint32_t index) { return parr_elem(&chain_m.elems, index); }

// k counts from the chain's own first element. The direction bit is returned apart and removed
// from the copy, and elem_out needs room for a whole element, 16 bytes in mode 1 and otherwise 4.
void chain_elem_get(void *elem_out, int *reversed_out, uint32_t i, uint32_t k)
{
    const chain_tab_rec *r = chain_rec_at(i);
    std::memcpy(elem_out, chain_elem_addr((uint32_t)r->first + k), esize());
    uint32_t ref;
    std::memcpy(&ref, elem_out, 4);
    if (reversed_out)
        *reversed_out = (ref & CHAIN_REV) ? 1 : 0;
    ref &= CHAIN_OFF_MASK;
    std::memcpy(elem_out, &ref, 4);
}

void chain_elem_put(const void *elem, int reversed, uint32_t i, uint32_t k)
{
    const chain_tab_rec *r = chain_rec_at(i);
    // Works on a copy, so the caller's element does not get the direction bit.
    uint8_t buf[16];
    std::memcpy(buf, elem, esize());
    uint32_t ref;
    std::memcpy(&ref, buf, 4);
    ref = reversed ? ref | CHAIN_REV : ref & CHAIN_OFF_MASK;
    std::memcpy(buf, &ref, 4);
    std::memcpy(chain_elem_addr((uint32_t)r->first + k), buf, esize());
}

uint32_t chain_elem_ref(uint32_t i, uint32_t k)
{
    const chain_tab_rec *r = chain_rec_at(i);
    uint32_t ref;
    std::memcpy(&ref, chain_elem_addr((uint32_t)r->first + k), 4);
    return ref;
}

// Start for which 0, end for 1, both as the chain is run through. Nothing is written for an empty
// chain, so callers set their outputs beforehand.
void chain_end_pt_dir(vec3 *pt_out, vec3 *dir_out, uint32_t i, int which)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0)
        return;
    uint32_t ref = chain_elem_ref(i, which ? r->count - 1u : 0u);
    int rev = (ref & CHAIN_REV) ? 1 : 0;
    ent_eval_rec e{};
    // A reversed element is entered at its own end: start and forward gives 0, start and reversed
    // gives 1, and the other way round for the chain's end. The tangent is turned below to point
    // along the chain.
    ent_pt_dir_at(&e, ref & CHAIN_OFF_MASK, 1.0, rev == which ? 0.0 : 1.0, 1.0);
    if (rev)
        v3_scale(&e.tan, -1.0);
    if (pt_out)
        *pt_out = e.pt;
    if (dir_out)
        *dir_out = e.tan;
}

void chain_end_pt(vec3 *pt_out, uint32_t i, int which) { chain_end_pt_dir(pt_out, nullptr, i, which); }

// Only the two ends are compared, so a single full circle is closed as well. An empty chain counts
// as open.
int chain_is_closed(uint32_t i)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0)
        return 0;
    vec3 a{}, b{}, d;
    chain_end_pt(&a, i, 0);
    chain_end_pt(&b, i, 1);
    v3_sub(&d, &a, &b);
    return v3_len(&d) < chain_tol ? 1 : 0;
}

// Swaps the elements from both ends inwards, then turns each one: A, B reversed, C becomes C
// reversed, B, A reversed. Stored lengths and ratios move along unchanged, so chain_measure has to
// run afterwards.
void chain_reverse(uint32_t i)
{
    chain_tab_rec *r = chain_rec_at(i);
    if (!r || r->count == 0) {
        assert_fail("count > 0", "chain", 279);
        return;
    }
    uint32_t n = r->count, sz = esize();
    for (uint32_t j = 0; j < n / 2; j++) {
        uint8_t a[16], b[16];
        void *pa = chain_elem_addr(r->first + j), *pb = chain_elem_addr(r->first + n - 1 - j);
        std::memcpy(a, pa, sz);
        std::memcpy(b, pb, sz);
        std::memcpy(pa, b, sz);
        std::memcpy(pb, a, sz);
    }
    for (uint32_t j = 0; j < n; j++) {
        uint32_t *p = (uint32_t *)chain_elem_addr(r->first + j);
        uint32_t ref;
        std::memcpy(&ref, p, 4);
        ref ^= CHAIN_REV;
        std::memcpy(p, &ref, 4);
    }
}

// Looks at finished chains only; the record being built at cur is left out.
int32_t chain_next_open(uint32_t i)
{
    for (uint32_t j = i; j < chain_m.cur; j++)
        if (!chain_is_closed(j))
            return (int32_t)j;
    return -1;
}

/* Does appending n more elements fit the array and the 16-bit indices? */
int chain_room_for(uint32_t n)
{
    // Summed in 64 bits so that a large n cannot wrap round and seem to fit.
    uint64_t end = (uint64_t)chain_m.nelem + n;
    return end <= chain_m.room && end <= CHAIN_MAX_ELEMS;
}

// k is an index into the whole array, not into a chain. The caller checks the room first with
// chain_room_for.
int chain_copy_elems(uint32_t i, uint32_t k)
{
    const chain_tab_rec *r = chain_rec_at(i);
    uint32_t sz = esize();
    for (uint32_t j = 0; j < r->count; j++) {
        uint8_t b[16];
        std::memcpy(b, chain_elem_addr(r->first + j), sz);
        std::memcpy(chain_elem_addr(k + j), b, sz);
    }
    return (int)r->count;
}

// Closes the gap in the table but leaves the elements and cur alone; chain_drop then corrects cur.
void chain_remove(uint32_t i)
{
    chain_tab_rec *base = (chain_tab_rec *)chain_m.tab.data;
    uint32_t n = chain_m.tab.count;
    if (i >= n)
        return;
    std::memmove(base + i, base + i + 1, (n - i - 1) * sizeof(chain_tab_rec));
    chain_m.tab.count--;
}

// Follows a join: one finished chain fewer, and the elements written to the free area now count as
// used. The record at the new cur is cleared for the next chain.
void chain_drop(uint32_t added)
{
    chain_m.cur--;
    chain_m.nelem += added;
    chain_tab_rec *r = chain_rec_at(chain_m.cur);
    *r = chain_tab_rec{};
    r->first = (uint16_t)chain_m.nelem;
}

// Pairs open chains in table order. The first is reversed so that its former start becomes its end
// and meets the second: S to A and S to B become A to S to B.
void chain_join_open(uint32_t i)
{
    for (uint32_t j = i; j < chain_m.cur; j++) {
        if (chain_is_closed(j))
            continue;
        chain_reverse(j);
        int32_t k = chain_next_open(j + 1);
        if (k < 0)
            continue;
        chain_tab_rec *rj = chain_rec_at(j), *rk = chain_rec_at((uint32_t)k);
        uint32_t total = (uint32_t)rj->count + rk->count;
        /* the free area begins behind the last finished chain's elements */
        if (!chain_room_for(total) || total > CHAIN_MAX_ELEMS) {
            msg_error(0, 36, (unsigned)(chain_m.room < CHAIN_MAX_ELEMS ? chain_m.room : CHAIN_MAX_ELEMS));
            return;
        }
        // The joined chain is written behind the used elements, and the old copies stay behind
        // unused. With 10 used, chains of 3 and 4 fill 10 to 16.
        uint32_t at = chain_m.nelem;
        chain_copy_elems(j, at);
        chain_copy_elems((uint32_t)k, at + rj->count);
        rj->count = (uint16_t)total;
        rj->first = (uint16_t)at;
        chain_remove((uint32_t)k);
        chain_drop(total);
    }
}

// Keeps three counts, not the contents, so only work added after this point can be undone.
void chain_state_save(chain_state *s)
{
    s->elems = chain_m.nelem;
    s->cur = chain_m.cur;
    s->count = chain_m.tab.count;
}

void chain_state_restore(const chain_state *s)
{
    // Records begun since the save are emptied, so that none reused later shows old elements.
    for (uint32_t j = s->cur; j < chain_m.cur && j < chain_m.tab.count; j++)
        chain_rec_at(j)->count = 0;
    chain_m.nelem = s->elems;
    chain_m.cur = s->cur;
    chain_m.tab.count = s->count;
}

/* ---- measuring ---- */

double chain_ent_length(uint32_t ref)
{
    uint32_t off = ref & CHAIN_OFF_MASK;
    switch (ent_type_at(off)) {
    case ENT_LINE: {
        ent_line_rec l;
        ent_get(&l, off, sizeof l);
        vec3 a{l.p0[0], l.p0[1], l.p0[2]}, b{l.p1[0], l.p1[1], l.p1[2]}, d;
        return v3_len(v3_sub(&d, &a, &b));
    }
    case ENT_POINT_LIST: {
        ent_plist_rec h;
        ent_get(&h, off, sizeof h);
        double L = 0;
        for (uint32_t k = 1; k < h.n; k++) {
            double p[6];
            // Reads two neighbouring points at once, one point further each time: k = 1 reads the
            // first and second, k = 2 the second and third.
            ent_get(p, off + sizeof h + 24 * (k - 1), 48);
            vec3 a{p[0], p[1], p[2]}, b{p[3], p[4], p[5]}, d;
            L += v3_len(v3_sub(&d, &a, &b));
        }
        return L;
    }
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, off, sizeof a);
        // The sweep may be negative: radius 2 and sweep -1.5 give 3.
        return a.r * std::fabs(a.sweep);
    }
    case ENT_SPLINE: {
        spl_header h;
        if (!spl_get_header(&h, off))
            return 0;
        return spl_chord_len_range(&h);
    }
    case ENT_NURBS_CURVE:
        return curve_len_of(off, 3);
    default:
        return 0;
    }
}

// Differs from chain_ent_length only for splines, which are measured here between the ends of
// their parameter range and there by chords.
double chain_ent_param_length(uint32_t ref)
{
    uint32_t off = ref & CHAIN_OFF_MASK;
    if (ent_type_at(off) == ENT_SPLINE) {
        spl_header h;
        if (!spl_get_header(&h, off))
            return 0;
        return spl_length_between(h.t0, h.t1, &h);
    }
    return chain_ent_length(ref);
}

// Compares the tangent length where ref starts with that where prev ends, the latter divided by
// prev's ratio. With r = 2, lengths 4 and 6 give 6 / (4 / 2) = 3. A vanishing r counts as 1, and a
// vanishing tangent gives 1.
double chain_speed_ratio(uint32_t prev, uint32_t ref, double r)
{
    double s = r > 1e-8 ? 1.0 / r : 1.0;
    ent_eval_rec e{};
    ent_pt_dir_at(&e, prev, 1.0, 1.0, 1.0);
    double a = v3_len(&e.tan) * s;
    ent_pt_dir_at(&e, ref, 1.0, 0.0, 1.0);
    double b = v3_len(&e.tan);
    return a > chain_degenerate_len() ? b / a : 1.0;
}

// Only mode 1 elements have fields for the results; in the other mode nothing is done.
void chain_measure(uint32_t i)
{
    const chain_tab_rec *r = chain_rec_at(i);
    if (chain_m.mode != 1 || !r)
        return;
    double L = 0, ratio = 1.0;
    uint32_t prev = 0;
    for (uint32_t k = 0; k < r->count; k++) {
        chain_elem16 e;
        std::memcpy(&e, chain_elem_addr(r->first + k), 16);
        double l = chain_ent_length(e.ref);
        L += l;
        // Includes the element itself: lengths 3, 4, 5 are stored as 3, 7, 12. The sum is kept in
        // double, so rounding to float does not build up.
        e.cum_len = (float)L;
        if (k == 0) {
            double d = chain_ent_param_length(e.ref);
            ratio = d > chain_degenerate_len() ? l / d : 1.0;
        } else {
            // Each ratio builds on the one before, so the elements have to be visited in chain
            // order.
            ratio = chain_speed_ratio(prev, e.ref, ratio);
        }
        e.ratio = (float)ratio;
        std::memcpy(chain_elem_addr(r->first + k), &e, 16);
        prev = e.ref;
    }
}
