/*
** dl.cpp -- display records: the table, the emission state machine, the
** per-type builders, freeing and compaction.
**
** Invariants:
**  1. Records below the count are committed; an entity's records are
**     contiguous from its head (flag DL_HEAD) to the next head.
**  2. A head record's word is the entity's record offset. A continuation's
**     word is its head index, except the second record of an arc pair,
**     whose bytes 4..15 hold the centre; it always follows a record that
**     is an arc head (type 7) or carries DL_ARC_PAIR.
**  3. A record is marked in the visible and the selection set (notify hook)
**     before it is written, and the count is raised as soon as a record
**     extends the table, so a record can be drawn the moment it is written.
**  4. The freed count equals the number of records of type DL_FREED below
**     the count, until a compaction resets both.
**  5. Emission state 0 is idle; begin and end bracket one entity. Between
**     entities the state keeps the last entity so that it can be resumed.
*/
#include "database/dl.h"
#include "database/pick_int.h"

#include <cmath>
#include <cstring>

#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "construct/cons.h"
#include "display/draw.h"
#include "display/surf_wire.h"
#include "display/view.h"
#include "drafting/dimutil.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/popup.h"
#include "framework/rstore.h"
#include "framework/wnd.h"
#include "kernel/arcline.h"
#include "kernel/warn.h"

// Turns stored entities into display records and keeps the record table in order. dl_build walks
// the entity store and dl_build_one picks a builder, which fills records directly or through the
// emission state: dl_begin, then points and arcs, then dl_end. New records go through dl_rec_put,
// which marks them and raises the count by way of the record store's hooks, ending in
// dl_set_count. Freed records keep their place until dl_compact, run on the main-menu event,
// closes the gaps and moves links, bit marks and index handles along.
bset dl_visible;
bset sel_set;

static uint32_t dl_n;           /* display-record count */
static uint32_t dl_nfreed;      /* freed since the last compaction */

/* The emission state (invariant 5). */
static struct {
    // One of the DL_ state constants; it decides where dl_add_point puts the next point.
    uint32_t state;
    uint8_t  type, flags, level, colour;
    // Entity store offset, written into the head record's word.
    uint32_t off;
    // Index of the emission's first record, written into the word of its continuations.
    uint32_t head;
    // Index the next new record will get. While a polyline is open, the record still being filled
    // is the one before it.
    uint32_t next;
    // The last point accepted. It starts a segment that is drawn but not stored, the record that
    // follows an arc, and a resumed emission.
    vec3     last;
} em;

/* Compaction waits for this many freed records. */
constexpr uint32_t DL_COMPACT_AFTER = 100;

/* ---- the table ---- */

uint32_t dl_count() { return dl_n; }
uint32_t dl_freed() { return dl_nfreed; }
void dl_forget_freed() { dl_nfreed = 0; }

// Reached through the record store's count hook as well as directly from db_clear. Both bit-set
// limits follow the count, held to the bits allocated. The freed count is not touched here, so
// callers that shorten the table adjust it themselves.
int dl_set_count(uint32_t n)
{
    pick_index_written(n);
    dl_n = n;
    dl_visible.limit = n < dl_visible.bits_alloc ? n : dl_visible.bits_alloc;
    sel_set.limit = n < sel_set.bits_alloc ? n : sel_set.bits_alloc;
    return 0;
}

// Null at or past the count, so a slot that is allocated but not committed cannot be reached this
// way.
disp_rec *dl_rec(uint32_t index)
{
    if (index >= dl_n)
        return nullptr;
    return (disp_rec *)(dl_store()->base + (size_t)index * sizeof(disp_rec));
}

// These three do no range check; the index must lie below the set's allocated bits. Index 70 is
// bit 6 of word 2.
static void dl_bit_set(bset *s, uint32_t i) { s->bits[i >> 5] |= 1u << (i & 31); }
static void dl_bit_clr(bset *s, uint32_t i) { s->bits[i >> 5] &= ~(1u << (i & 31)); }
static int dl_bit_get(const bset *s, uint32_t i) { return (s->bits[i >> 5] >> (i & 31)) & 1; }

/* The capacity is checked before anything is marked: the bit sets are
** exactly as large as the table. */
disp_rec *dl_rec_put(uint32_t index)
{
    if (index >= dl_capacity()) {
        parr_last_error = PARR_ERR_PAGE_INDEX;
        msg_error_text(1, "%s", parr_error_text());
        return nullptr;
    }
    disp_rec *r = (disp_rec *)rstore_get_rw(dl_store_rs(), index);
    if (!r)
        return nullptr;
    /* a record written in place may change what a pick finds */
    pick_index_written(index);
    // The notify hook sets the visible and selection bits before the count can rise (invariant 3).
    // The returned record still holds its former bytes, so callers clear or assign it whole.
    // Rewriting a record below the count leaves the count alone.
    rstore_notify(dl_store_rs(), index);
    if (index >= dl_n)
        rstore_set_count(dl_store_rs(), index + 1);
    return r;
}

/* ---- 24-bit floats ---- */

void f24_pack(uint8_t out[3], double v)
{
    float f = (float)v;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // The low mantissa byte is dropped, which leaves the sign, the exponent and 15 mantissa bits,
    // cut toward zero. 1.0 is 0x3F800000 and survives exactly as bytes 00 80 3F; 0.1 is 0x3DCCCCCD
    // and comes back from 0x3DCCCC00 as about 0.0999985.
    out[0] = (uint8_t)(u >> 8);
    out[1] = (uint8_t)(u >> 16);
    out[2] = (uint8_t)(u >> 24);
}

void f24_unpack(const uint8_t in[3], double *out)
{
    uint32_t u = (uint32_t)in[0] << 8 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 24;
    float f;
    std::memcpy(&f, &u, 4);
    *out = f;
}

void f24_pack3(uint8_t out[9], const vec3 *v)
{
    f24_pack(out, v->x);
    f24_pack(out + 3, v->y);
    f24_pack(out + 6, v->z);
}

void f24_unpack3(const uint8_t in[9], vec3 *out)
{
    f24_unpack(in, &out->x);
    f24_unpack(in + 3, &out->y);
    f24_unpack(in + 6, &out->z);
}

/* ---- record fillers ---- */

static void dl_put3(float f[3], const vec3 *p)
{
    f[0] = (float)p->x;
    f[1] = (float)p->y;
    f[2] = (float)p->z;
}

static void dl_head(disp_rec *r, uint8_t type, uint32_t offset, const ent_header *h)
{
    // Clearing the whole record matters for heads with one point: dl_fill leaves b unwritten then,
    // and it must read as zero.
    std::memset(r, 0, sizeof *r);
    r->type = type;
    r->flags = DL_HEAD;
    r->level = h->level;
    r->colour = h->colour;
    r->off = offset;
}

/* A head record with point A and, when given, point B. */
static void dl_fill(disp_rec *r, uint8_t type, uint32_t offset, const ent_header *h,
                    const vec3 *a, const vec3 *b)
{
    dl_head(r, type, offset, h);
    dl_put3(r->a, a);
    if (b)
        dl_put3(r->b, b);
}

void dl_point_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p)
{
    dl_fill(r, ENT_POINT, offset, h, p, nullptr);
}

void dl_line_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p0,
                 const vec3 *p1)
{
    dl_fill(r, ENT_LINE, offset, h, p0, p1);
}

void dl_point_vector_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p,
                         const vec3 *d)
{
    dl_fill(r, ENT_POINT_VECTOR, offset, h, p, d);
}

/* Second record of an arc pair: centre at bytes 4..15, radius at 16, sweep
** at 20, rise at 24, zero at 28. */
static void dl_arc_second(disp_rec *r, uint8_t level, uint8_t colour, const vec3 *c,
                          double radius, double sweep, double rise)
{
    float f[7] = {(float)c->x, (float)c->y, (float)c->z, (float)radius, (float)sweep,
                  (float)rise, 0.0f};
    std::memset(r, 0, sizeof *r);
    r->type = DL_CONT;
    r->level = level;
    r->colour = colour;
    // The seven floats fill bytes 4 to 31 and so cover the link word. That is why this record has
    // no head index and dl_compact must recognise it by the record before it.
    std::memcpy((uint8_t *)r + 4, f, sizeof f);
}

void dl_arc_second_get(const disp_rec *r, vec3f *centre, float *radius, float *sweep,
                       float *rise)
{
    float f[6];
    // Each output pointer may be null when the caller has no use for that value.
    std::memcpy(f, (const uint8_t *)r + 4, sizeof f);
    if (centre)
        *centre = {f[0], f[1], f[2]};
    if (radius)
        *radius = f[3];
    if (sweep)
        *sweep = f[4];
    if (rise)
        *rise = f[5];
}

void dl_arc_rec_pair(uint32_t offset, const ent_header *h, const arc_rec *arc,
                     disp_rec *head, disp_rec *second)
{
    vec3 v;
    // The head stores the start direction s and the cross product n x s as the two axes of the
    // arc's plane, so a point at angle t is c + r(cos t * a + sin t * b). With n = (0,0,1) and s =
    // (1,0,0), b is (0,1,0).
    v3_cross(&v, &arc->n, &arc->s);
    dl_head(head, ENT_ARC, offset, h);
    dl_put3(head->a, &arc->s);
    dl_put3(head->b, &v);
    dl_arc_second(second, h->level, h->colour, &arc->c, arc->r, arc->sweep, 0.0);
}

void dl_arc_recs(const vec3 *centre, const vec3 *s, const vec3 *normal, double sweep,
                 double radius, uint8_t colour, disp_rec *head, disp_rec *second)
{
    // These records belong to no stored entity, so offset and level stay 0 and only the colour is
    // taken from the caller.
    ent_header h{};
    h.colour = colour;
    vec3 v;
    v3_cross(&v, normal, s);
    dl_head(head, ENT_ARC, 0, &h);
    dl_put3(head->a, s);
    dl_put3(head->b, &v);
    dl_arc_second(second, 0, colour, centre, radius, sweep, 0.0);
}

void arc_from_dl_recs(arc_rec *arc, const disp_rec *head, const disp_rec *second)
{
    vec3f c;
    float r, w;
    dl_arc_second_get(second, &c, &r, &w, nullptr);
    arc->c = {c.x, c.y, c.z};
    arc->s = {head->a[0], head->a[1], head->a[2]};
    vec3 v = {head->b[0], head->b[1], head->b[2]};
    // Undoes the cross product of dl_arc_rec_pair: for unit, perpendicular s and n, s x (n x s) is
    // n again. The values come back with float precision, and the rise is not returned.
    v3_cross(&arc->n, &arc->s, &v);
    arc->sweep = w;
    arc->r = r;
}

/* Flag bit 2 means an arc pair only in display types 3, 4 and 10; the
** curve types keep a drawing cache in their low flag bits. */
int dl_is_arc_first(const disp_rec *r)
{
    if (r->type == ENT_ARC)
        return 1;
    return (r->flags & DL_ARC_PAIR) &&
           (r->type == ENT_POINT_LIST || r->type == ENT_POINT_GRID || r->type == DL_TRACE);
}

int dl_arc_ends(vec3f out[2], int32_t handle)
{
    disp_rec *h = dl_rec((uint32_t)handle);
    disp_rec *s = dl_rec((uint32_t)handle + 1);
    // The record after the handle must exist too, since it holds centre, radius and sweep. A
    // negative handle is refused here, before either pointer is used.
    if (handle < 0 || !h || !s || !dl_is_arc_first(h))
        return -1;
    vec3f c;
    float r, w;
    dl_arc_second_get(s, &c, &r, &w, nullptr);
    // The start lies at angle 0 and the end at the sweep, in radians. With centre 0, radius 2,
    // axes x and y and a quarter turn, the ends are (2,0,0) and about (0,2,0). The rise is left
    // out.
    float cw = std::cos(w), sw = std::sin(w);
    for (int i = 0; i < 3; i++) {
        float ci = i == 0 ? c.x : i == 1 ? c.y : c.z;
        (&out[0].x)[i] = ci + r * h->a[i];
        (&out[1].x)[i] = ci + r * (cw * h->a[i] + sw * h->b[i]);
    }
    return 0;
}

/* ---- emission ---- */

void dl_begin(uint8_t type, uint8_t flags, uint8_t level, uint8_t colour, uint32_t offset,
              uint32_t first)
{
    // Nothing is stored yet. The head index is fixed now, so continuations can link to it, and the
    // first stored point will write the head there.
    em.state = DL_FIRST;
    em.type = type;
    em.flags = flags;
    em.level = level;
    em.colour = colour;
    em.off = offset;
    em.head = first;
    em.next = first;
}

/* A record the state machine does not store is still drawn, as a
** temporary segment record in the current view. */
static void dl_draw_temp(const vec3 *a, const vec3 *b, uint32_t var)
{
    disp_rec t{};
    t.type = em.type;
    t.flags = (uint8_t)(DL_SEG_A | var << 3);
    t.level = em.level;
    t.colour = em.colour;
    dl_put3(t.a, a);
    dl_put3(t.b, b);
    draw_rec_segment(0, view_current(), &t, nullptr, em.next, draw_vector_cb);
}

// Opens a continuation with both ends on p, so the record has no length until a second point
// arrives. The link is the head's index, not the entity's offset.
static disp_rec *dl_cont(const vec3 *p)
{
    disp_rec *r = dl_rec_put(em.next);
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    r->type = DL_CONT;
    r->flags = em.flags;
    r->level = em.level;
    r->colour = em.colour;
    r->off = em.head;
    dl_put3(r->a, p);
    dl_put3(r->b, p);
    em.next++;
    return r;
}

// Each record holds two points and up to two segments: A runs from a to b, B from b to the next
// record's a. Points P0 to P4 give record 0 with P0, P1, record 1 with P2, P3 and record 2 with P4
// twice; the state alternates between DL_ONE_PT and DL_TWO. The state advances even when
// DL_DRAWONLY keeps the point out of the table. Returns -1 when idle or when a record cannot be
// had.
int dl_add_point(const vec3 *p, uint32_t options)
{
    if (em.state == DL_IDLE)
        return -1;
    // An arc pair has no free slot for a point, so the arc's end is first stored as the start of a
    // fresh record. The new point then joins it as segment A.
    if (em.state == DL_AFTER_ARC) {
        /* the next point starts a record of its own */
        vec3 last = em.last;
        em.state = DL_UP;
        if (dl_add_point(&last, options | DL_NODRAW) != 0)
            return -1;
    }
    uint32_t s = em.state;
    int store = !(options & DL_DRAWONLY);
    int draw = !(options & DL_NODRAW);
    // The two-bit variant goes to flag bits 3 and 4 for segment A and bits 5 and 6 for segment B.
    // With both options set, a point in DL_TWO gets 3, stored as 96; in DL_ONE_PT the join part
    // does not count, so it gets 2, stored as 16.
    uint32_t var = ((options & DL_VAR2) ? 2u : 0u) +
                   ((options & DL_VAR1_JOIN) && (s == DL_FIRST || s == DL_TWO || s == DL_UP) ? 1u : 0u);
    switch (s) {
    case DL_FIRST:
        if (store) {
            disp_rec *r = dl_rec_put(em.next);
            if (!r)
                return -1;
            std::memset(r, 0, sizeof *r);
            r->type = em.type;
            r->flags = (uint8_t)(em.flags | DL_HEAD | DL_SEG_A);
            r->level = em.level;
            r->colour = em.colour;
            r->off = em.off;
            dl_put3(r->a, p);
            dl_put3(r->b, p);
            em.next++;
        }
        em.state = DL_ONE_PT;
        break;
    case DL_ONE_PT:
        if (store) {
            uint32_t i = em.next - 1;
            disp_rec *r = dl_rec(i);
            if (!r)
                return -1;
            r->flags |= (uint8_t)(DL_SEG_A | var << 3);
            r->type = em.type;
            dl_put3(r->b, p);
            if (draw)
                draw_rec((int32_t)i);
        } else if (draw) {
            dl_draw_temp(&em.last, p, var);
        }
        em.state = DL_TWO;
        break;
    case DL_TWO:
        if (store) {
            uint32_t i = em.next - 1;
            disp_rec *r = dl_rec(i);
            if (!r)
                return -1;
            r->flags |= (uint8_t)(DL_SEG_B | var << 5);
            r->type = em.type;
            // Segment B ends at the first point of the following record, so that record must be in
            // place before record i is drawn.
            if (!dl_cont(p))
                return -1;
            if (draw)
                draw_rec((int32_t)i);
        } else if (draw) {
            dl_draw_temp(&em.last, p, var);
        }
        em.state = DL_ONE_PT;
        break;
    case DL_UP:
        if (store && !dl_cont(p))
            return -1;
        em.state = DL_ONE_PT;
        break;
    // The open record had only its first point when the pen was lifted. Its free slot takes the
    // new polyline's start, and no segment flag is added, so this step joins nothing.
    case DL_UP_ONE:
        if (store) {
            disp_rec *r = dl_rec(em.next - 1);
            if (!r)
                return -1;
            dl_put3(r->b, p);
        }
        em.state = DL_TWO;
        break;
    default:
        return -1;
    }
    em.last = *p;
    return 0;
}

// Lifts the pen. A full record or an arc makes the next point open a new record, while a
// half-filled one keeps its second slot for use (DL_UP_ONE). DL_FIRST and DL_IDLE stay as they
// are.
void dl_flush_vertex()
{
    if (em.state == DL_TWO || em.state == DL_AFTER_ARC)
        em.state = DL_UP;
    else if (em.state == DL_ONE_PT)
        em.state = DL_UP_ONE;
}

// Returns the index after the last record stored, which equals the first index when nothing was
// stored. The rest of the state is kept for dl_resume.
uint32_t dl_end()
{
    dl_flush_vertex();
    em.state = DL_IDLE;
    return em.next;
}

int dl_resume()
{
    // Resuming is allowed only while the last emission still ends the table and its head still has
    // the same type and offset. A freed head fails on its type, and records appended since fail on
    // the count.
    disp_rec *h = dl_rec(em.head);
    if (em.state != DL_IDLE || !h || em.next != dl_n || !(h->flags & DL_HEAD) ||
        h->off != em.off || h->type != em.type)
        return -1;
    // The last point is stored again as the start of a new record, so the next point continues the
    // line from there without the old records being changed.
    vec3 last = em.last;
    em.state = DL_UP;
    return dl_add_point(&last, DL_NODRAW);
}

void dl_jump(uint32_t index)
{
    dl_flush_vertex();
    // Only the write position moves. The head index stays, so records written at the new place
    // still link to the first record of the emission.
    em.next = index;
}

void dl_pen_break()
{
    // Unlike dl_flush_vertex, a half-filled record is abandoned here: the next point gets a record
    // of its own instead of the free slot.
    if (em.state == DL_TWO || em.state == DL_ONE_PT)
        em.state = DL_UP;
}

int dl_add_trace_point(const vec3 *p)
{
    // The pen is lifted first, so the point is stored without a segment from the one before it.
    dl_flush_vertex();
    return dl_add_point(p, DL_NODRAW);
}

int dl_add_trace_arc(const arc_rec *arc, uint32_t options, double d)
{
    if (em.state == DL_IDLE)
        return -1;
    // The arc pair is written as continuations, which need a head to link to. An emission that
    // opens with an arc therefore stores the arc's start point first.
    if (em.state == DL_FIRST) {
        /* a trace that starts with an arc gets its start as the head */
        vec3 s0;
        arc_end_point(&s0, arc, 0);
        if (dl_add_point(&s0, options | DL_NODRAW) != 0)
            return -1;
    }
    dl_flush_vertex();
    disp_rec first, second;
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    std::memset(&first, 0, sizeof first);
    first.type = em.type;
    first.flags = (uint8_t)(em.flags | DL_ARC_PAIR);
    first.level = em.level;
    first.colour = em.colour;
    first.off = em.head;
    dl_put3(first.a, &arc->s);
    dl_put3(first.b, &v);
    dl_arc_second(&second, em.level, em.colour, &arc->c, arc->r, arc->sweep, d);
    if (!(options & DL_DRAWONLY)) {
        uint32_t i = em.next;
        disp_rec *r1 = dl_rec_put(i);
        if (!r1)
            return -1;
        *r1 = first;
        disp_rec *r2 = dl_rec_put(i + 1);
        if (!r2)
            return -1;
        *r2 = second;
        // Advanced once both records are written, and only then is the arc drawn, since drawing
        // needs the centre and radius in the second record.
        em.next += 2;
        if (!(options & DL_NODRAW))
            draw_rec((int32_t)i);
    } else if (!(options & DL_NODRAW)) {
        draw_rec_arc(view_current(), &first, &second, em.next, draw_vector_cb);
    }
    // The end is moved by the rise d, so a point added next connects to the arc's actual end.
    arc_point_from_end(&em.last, arc, 1, d);
    em.state = DL_AFTER_ARC;
    return 0;
}

uint32_t dl_state() { return em.state; }
uint32_t dl_next_index() { return em.next; }
uint32_t dl_head_index() { return em.head; }

/* ---- builders ---- */

static uint32_t dl_next_off(uint32_t offset)
{
    // A size of 0 means an unreadable record. Returning the store end then lets a walk stop
    // instead of staying on the same offset.
    uint32_t size = ent_size_at(offset, db_end());
    return offset + (size ? size : db_end() - offset);
}

/* One head record holding the record's first point (and its second, the
** end point or the direction): points, lines, points with a direction. */
static uint32_t dl_build_fixed(uint32_t offset, int build, uint32_t first, uint32_t size,
                               int points)
{
    // The points are doubles directly behind the entity header, 24 bytes each. The next offset is
    // returned whether or not anything was built, so callers can use this for walking alone.
    if (build) {
        ent_header h;
        double d[6] = {};
        ent_header_get(&h, offset);
        ent_get(d, offset + ENT_HDR, 24u * points);
        vec3 a = {d[0], d[1], d[2]}, b = {d[3], d[4], d[5]};
        disp_rec *r = dl_rec_put(first);
        if (r)
            dl_fill(r, h.type, offset, &h, &a, points > 1 ? &b : nullptr);
    }
    return offset + size;
}

uint32_t dl_build_point(uint32_t offset, int build, uint32_t first)
{
    return dl_build_fixed(offset, build, first, sizeof(ent_point_rec), 1);
}

uint32_t dl_build_line(uint32_t offset, int build, uint32_t first)
{
    return dl_build_fixed(offset, build, first, sizeof(ent_line_rec), 2);
}

uint32_t dl_build_point_vector(uint32_t offset, int build, uint32_t first)
{
    return dl_build_fixed(offset, build, first, sizeof(ent_point_vector_rec), 2);
}

static void dl_point_of(vec3 *p, uint32_t at)
{
    double d[3];
    ent_get(d, at, sizeof d);
    *p = {d[0], d[1], d[2]};
}

uint32_t dl_build_plist(uint32_t offset, int build, uint32_t first)
{
    ent_plist_rec rec;
    ent_get(&rec, offset, sizeof rec);
    if (build && rec.n > 0) {
        dl_begin(ENT_POINT_LIST, 0, rec.h.level, rec.h.colour, offset, first);
        for (uint32_t i = 0; i < rec.n; i++) {
            vec3 p;
            dl_point_of(&p, offset + sizeof rec + 24 * i);
            // A point that cannot be stored ends the loop, but dl_end still runs and leaves the
            // state idle.
            if (dl_add_point(&p, DL_NODRAW | 64) != 0)
                break;
        }
        dl_end();
    }
    return offset + sizeof rec + 24u * rec.n;
}

uint32_t dl_build_pgrid(uint32_t offset, int build, uint32_t first)
{
    ent_pgrid_rec rec;
    ent_get(&rec, offset, sizeof rec);
    uint32_t rows = rec.rows, cols = rec.cols;
    if (build && rows > 0 && cols > 0) {
        uint32_t base = offset + sizeof rec;
        // Rows are emitted first, then columns, with the pen lifted after each. For the rows of a
        // 2 by 3 grid, record 0 holds points 00 and 01, record 1 holds 02 and 10, record 2 holds
        // 11 and 12. Record 1 has no segment A flag, so 02 is not joined to 10.
        dl_begin(ENT_POINT_GRID, 0, rec.h.level, rec.h.colour, offset, first);
        for (uint32_t i = 0; i < rows; i++) {
            for (uint32_t j = 0; j < cols; j++) {
                vec3 p;
                // Points lie row by row: in a grid of 3 columns, row 1, column 2 is point 5, at
                // byte 120 behind the fixed part.
                dl_point_of(&p, base + 24 * (i * cols + j));
                dl_add_point(&p, DL_NODRAW | 64);
            }
            dl_flush_vertex();
        }
        for (uint32_t j = 0; j < cols; j++) {
            for (uint32_t i = 0; i < rows; i++) {
                vec3 p;
                dl_point_of(&p, base + 24 * (i * cols + j));
                dl_add_point(&p, DL_NODRAW | 64);
            }
            dl_flush_vertex();
        }
        dl_end();
    }
    return offset + sizeof rec + 24u * rows * cols;
}

uint32_t dl_build_arc(uint32_t offset, int build, uint32_t first)
{
    if (build) {
        ent_arc_rec rec;
        ent_get(&rec, offset, sizeof rec);
        arc_rec arc;
        // Copied as raw bytes, so arc_rec must keep the layout of the stored arc behind its
        // header.
        std::memcpy(&arc, (const uint8_t *)&rec + ENT_HDR, sizeof arc);
        disp_rec head, second;
        dl_arc_rec_pair(offset, &rec.h, &arc, &head, &second);
        disp_rec *r = dl_rec_put(first);
        if (r) {
            *r = head;
            disp_rec *r2 = dl_rec_put(first + 1);
            if (r2)
                *r2 = second;
        }
    }
    return offset + sizeof(ent_arc_rec);
}

// A group has no display records of its own; only the step to the next record is computed.
uint32_t dl_build_group(uint32_t offset, int, uint32_t)
{
    return dl_next_off(offset);
}

uint32_t dl_build_blob(uint32_t offset, int, uint32_t)
{
    return dl_next_off(offset);
}

uint32_t dim_style_rec_load(uint32_t offset, int chain)
{
    // Without chain the record is only stepped over. With it, the first style carrying a number
    // wins and a later duplicate is marked deleted. Others are appended: the link is cleared, the
    // previous last style is pointed at this one, and an empty chain gets it as first too.
    if (chain) {
        ent_dim_style_rec rec;
        ent_get(&rec, offset, sizeof rec);
        uint16_t number;
        std::memcpy(&number, rec.style + STYLE_NUMBER, 2);
        if (dim_style_exists(number)) {
            rec.h.flags = ENT_DELETED;
            ent_header_put(offset, &rec.h);
        } else {
            rec.h.link = 0;
            ent_header_put(offset, &rec.h);
            uint32_t last = dim_style_last();
            if (last) {
                ent_header lh;
                ent_header_get(&lh, last);
                lh.link = offset;
                ent_header_put(last, &lh);
            } else {
                dim_style_first_set(offset);
            }
            dim_style_last_set(offset);
        }
    }
    return offset + sizeof(ent_dim_style_rec);
}

uint32_t dl_build_spline(uint32_t offset, int build, uint32_t first)
{
    uint32_t next = dl_next_off(offset);
    if (!build)
        return next;
    ent_header h;
    ent_header_get(&h, offset);
    if (!level_visible(h.level)) {
        warn_once(0);
        return next;
    }
    curve_obj c{};
    if (curve_load_at(&c, offset) != 0)
        return next;
    if (curve_open(&c) != 0)
        return next;
    /* a spline is sampled as a cubic */
    int32_t head = dl_curve_samples(&c, &h, offset, first, 4, 0);
    curve_close(&c);
    // The index gets a handle only when at least one sample was stored.
    if (head >= 0)
        ent_index_set(offset, ENT_SPLINE, head);
    return next;
}

uint32_t dl_samples_per_span(uint32_t order, int rational)
{
    // Orders 1 and 2 give 0, which selects the plain polyline; 3 and 4 give 1; order 6 gives 5.
    // Rational curves add 2, so even a rational curve of order 2 gets 2 and is sampled.
    uint32_t k = order <= 2 ? 0 : order <= 4 ? 1 : order - 1;
    return k + (rational ? 2 : 0);
}

/* The control polygon of a stored NURBS curve whose flags ask for it:
** n points behind the n + k knots of the record. */
static uint32_t dl_nurbs_polygon(const ent_header *h, uint32_t offset, uint32_t first)
{
    ent_ncurve_rec rec;
    ent_get(&rec, offset, sizeof rec);
    uint16_t flags;
    std::memcpy(&flags, (const uint8_t *)&rec + ENT_HDR + NCURVE_FLAGS, 2);
    if (!(flags & 1) || rec.n == 0)
        return first;
    // The knots are 8 bytes each and come before the points: n = 5 and k = 4 put the points 72
    // bytes behind the fixed part.
    uint32_t pts = offset + sizeof rec + 8u * (rec.k + rec.n);
    dl_begin(h->type, DL_POLYGON, h->level, h->colour, offset, first);
    for (uint32_t i = 0; i < rec.n; i++) {
        vec3 p;
        dl_point_of(&p, pts + 24 * i);
        dl_add_point(&p, DL_NODRAW | 64);
    }
    return dl_end();
}

int32_t dl_curve_samples(curve_obj *curve, const ent_header *header, uint32_t offset,
                         uint32_t first, uint32_t order, int rational)
{
    uint32_t k = dl_samples_per_span(order, rational);
    if (k == 0) {
        /* orders 1 and 2: a polyline through the span boundaries */
        uint32_t n = 0;
        curve_span_count(curve, 0, &n);
        dl_begin(header->type, DL_POLYGON, header->level, header->colour, offset, first);
        for (uint32_t i = 0; i < n; i++) {
            double t;
            vec3 p;
            curve_span_param(curve, i, 0, &t);
            curve_eval(curve, CURVE_Q_POINT, &t, &p);
            dl_add_point(&p, DL_NODRAW | 64);
        }
        uint32_t end = dl_end();
        return end > first ? (int32_t)first : -1;
    }

    uint32_t idx = first;
    int have_head = 0;
    // The polygon is read from the stored record, so a curve without an entity (offset 0) has
    // none. When the polygon stored records, its head serves the whole entity and the samples
    // below become continuations of it.
    if (header->type == ENT_NURBS_CURVE && offset != 0) {
        idx = dl_nurbs_polygon(header, offset, first);
        have_head = idx > first;
    }
    cstep_span st;
    cstep_span_begin(&st, curve, k);
    for (;;) {
        uint32_t fl = 0;
        double t = 0.0, step = 0.0;
        vec3 p{}, d{};
        int kind = cstep_span_next(&st, curve, &fl, &t, &p, &d, &step);
        if (kind == CSTEP_NONE || kind == CSTEP_DONE)
            break;
        disp_rec *r = dl_rec_put(idx);
        if (!r)
            break;
        std::memset(r, 0, sizeof *r);
        // Continuation samples keep the curve's type rather than DL_CONT; dl_compact relies on
        // this when it decides which links to move.
        r->type = header->type;
        r->level = header->level;
        r->colour = header->colour;
        if (have_head) {
            r->off = first;
        } else {
            r->flags = DL_HEAD;
            r->off = offset;
            have_head = 1;
        }
        if (fl & CSTEP_SPAN_END)
            r->flags |= DL_SPAN_END;
        dl_put3(r->a, &p);
        /* bytes 20..31: the derivative and the span factor, which scales
        ** the tangents of the Hermite span to the next sample */
        uint8_t packed[12];
        f24_pack3(packed, &d);
        f24_pack(packed + 9, step);
        std::memcpy(r->b, packed, sizeof packed);
        idx++;
    }
    cstep_span_end(&st);
    // A full table ends the loop early, and the samples stored so far still count as a result. -1
    // means that no record was made.
    return idx > first ? (int32_t)first : -1;
}

int32_t dl_build_curve(curve_obj *curve, int build, uint32_t first)
{
    curve_desc d{};
    if (curve_describe(curve, &d) != 0)
        return -1;
    uint32_t offset = curve_entity(curve);
    // Lower offsets lie in the design header, so the curve is not a stored entity and there is no
    // record to build from.
    if (offset < DSN_HEADER_SIZE)
        return -1;
    switch (d.kind) {
    case ENT_LINE: dl_build_line(offset, build, first); break;
    case ENT_POINT_LIST: dl_build_plist(offset, build, first); break;
    case ENT_ARC: dl_build_arc(offset, build, first); break;
    case ENT_SPLINE: dl_build_spline(offset, build, first); break;
    case ENT_NURBS_CURVE: dl_build_nurbs(offset, build, first); break;
    default: return -1;
    }
    // The builders' own results are not passed on: first is returned even when build is 0 and
    // nothing was written.
    return (int32_t)first;
}

int32_t dl_build_curve_obj(curve_obj *curve, const ent_header *header, uint32_t first)
{
    curve_desc d{};
    if (curve_describe(curve, &d) != 0)
        return -1;
    // The order is the degree plus 1. The header comes from the caller, so type, level and colour
    // need not be read from the store.
    return dl_curve_samples(curve, header, curve_entity(curve), first, d.degree + 1,
                            (int)d.rational);
}

/* One record's builder by type. Types whose display builders live in other
** subsystems are called only to build: their sizes come from ent_size_at,
** so a size walk never touches the index or the records. */
static void dl_build_one(const ent_header *h, uint32_t offset, int build, uint32_t idx,
                         int chain)
{
    // The offsets returned by the builders are ignored, because dl_build steps by the size it has
    // already checked. Level names, views and dimension styles take chain instead of build.
    switch (h->type) {
    case ENT_POINT: dl_build_point(offset, build, idx); break;
    case ENT_LINE: dl_build_line(offset, build, idx); break;
    case ENT_POINT_LIST: dl_build_plist(offset, build, idx); break;
    case ENT_POINT_GRID: dl_build_pgrid(offset, build, idx); break;
    case ENT_GRID_SURF:
    case ENT_NURBS_SURF:
        if (build)
            dl_build_surface(offset, build, idx);
        break;
    case ENT_LEVEL_NAME: lvl_name_rec_load(offset, chain); break;
    case ENT_ARC: dl_build_arc(offset, build, idx); break;
    case ENT_SPLINE: dl_build_spline(offset, build, idx); break;
    case ENT_VIEW: view_rec_load(offset, chain); break;
    case ENT_GROUP: dl_build_group(offset, build, idx); break;
    case ENT_NURBS_CURVE:
        if (build)
            dl_build_nurbs(offset, build, idx);
        break;
    case ENT_NOTE:
        if (build)
            dl_build_note(offset, build, idx);
        break;
    case ENT_POINT_VECTOR: dl_build_point_vector(offset, build, idx); break;
    case ENT_DIM_STYLE: dim_style_rec_load(offset, chain); break;
    case ENT_DRAFTING:
        if (build)
            dim_disp_build(offset, build, idx);
        break;
    case ENT_BLOB: dl_build_blob(offset, build, idx); break;
    default: break;
    }
}

/* A bad record: during a load the design is cut there; otherwise the
** command is abandoned. Either way the walk ends. */
static void dl_bad_record(uint32_t offset, uint32_t mode)
{
    if (mode & DL_LOAD) {
        msg_show_at(4, 20, 191);
        // The store end has to move down, which db_set_end and db_set_end_raw refuse. The index is
        // cut at the same offset so that it names no record past the new end.
        db_reset_end(offset);
        ent_index_truncate(offset);
        delay_ms(3000);
        popup_pop();
    } else {
        msg_error(1, 192);
    }
}

int32_t dl_build(uint32_t offset, uint32_t mode, uint32_t first)
{
    // With DL_AT the first entity is built at the given index and later ones go to the table's
    // end; otherwise all are appended.
    uint32_t idx = (mode & DL_AT) ? first : dl_n;
    /* a record the store refused lies past its end: nothing to show */
    if ((mode & DL_ONE) && offset >= db_end())
        return -1;
    int32_t result = (int32_t)idx;
    uint32_t off = offset;
    // The end is read anew on each pass because building can change it, as the cut in
    // dl_bad_record does.
    while (off < db_end()) {
        uint32_t end = db_end();
        uint32_t size = ent_size_at(off, end);
        if (size == 0) {
            dl_bad_record(off, mode);
            if (mode & DL_ONE)
                result = -1;
            break;
        }
        ent_header h;
        ent_header_get(&h, off);
        // Indexed before it is built, with handle -1, so that a builder can enter the handle
        // afterwards, as dl_build_spline does.
        if (ent_index_is_type(h.type))
            ent_index_add(off, h.type, ENT_INDEX_MARKED, -1, 1);

        int build = !(h.flags & ENT_DELETED);
        int hidden = 0;
        if (h.type != ENT_VIEW && h.type != ENT_DIM_STYLE) {
            // Bit value 2 hides the level. DL_SHOWN also wants bit value 128: flags 128 build, 130
            // are hidden, and 0 build only without DL_SHOWN. Views and dimension styles skip this
            // test.
            uint8_t lf = level_flags[h.level];
            hidden = (lf & 2) != 0;
            if (hidden || ((mode & DL_SHOWN) && (lf & 130) != 128))
                build = 0;
        }
        if ((mode & DL_ONE) && hidden && !(h.flags & ENT_DELETED)) {
            warn_once(0);
            result = -1;
            break;
        }
        if (!(mode & DL_AT) || off != offset)
            idx = dl_n;
        // Chaining is left out with DL_SHOWN. dim_style_rec_load takes a number already in the
        // chain for a duplicate, so walking a loaded style again with chain set would mark its own
        // record deleted.
        dl_build_one(&h, off, build, idx, !(mode & DL_SHOWN) && !(h.flags & ENT_DELETED));
        off += size;
        if (mode & DL_ONE)
            break;
    }
    view_load_end();
    return result;
}

/* ---- freeing and compaction ---- */

void dl_free_rec(uint32_t index)
{
    disp_rec *r = dl_rec(index);
    // Freeing a record twice has no effect, which keeps the freed count exact (invariant 4).
    if (!r || r->type == DL_FREED)
        return;
    pick_index_written(index);
    r = (disp_rec *)rstore_get_rw(dl_store_rs(), index);
    // Only the type changes. The head flag and the offset stay, and dl_entity_end and dl_compact
    // still need them.
    r->type = DL_FREED;
    dl_bit_clr(&dl_visible, index);
    dl_nfreed++;
}

void dl_free_end(int32_t handle, uint32_t next)
{
    // Acts only when the entity is the last in the table; next is the index after its records.
    if (handle < 0 || (uint32_t)handle >= dl_n || next < dl_n)
        return;
    // The dropped records are taken off the freed count as if each had been freed, so free them
    // before calling this. Handle 90 in a table of 100 drops 10, and a freed count of 25 becomes
    // 15.
    uint32_t dropped = dl_n - (uint32_t)handle;
    dl_nfreed = dl_nfreed > dropped ? dl_nfreed - dropped : 0;
    rstore_set_count(dl_store_rs(), (uint32_t)handle);
}

int dl_surf_marker(const disp_rec *r)
{
    return (r->type == ENT_GRID_SURF || r->type == ENT_NURBS_SURF) && (r->flags & DL_HEAD) &&
           !(r->flags & (DL_SEG_A | DL_SEG_B));
}

uint32_t dl_entity_end(int32_t handle)
{
    // A handle outside the table gives an empty range: it is returned as the end, or 0 when
    // negative.
    if (handle < 0 || (uint32_t)handle >= dl_n)
        return (uint32_t)(handle < 0 ? 0 : handle);
    /* A surface's marker and its iso-lines are two emissions, each opened
    ** by a head carrying the entity's offset: both are the entity's. */
    const disp_rec *h = dl_rec((uint32_t)handle);
    // A head of the same type and offset does not end the run. With a surface's marker at 40, its
    // iso-lines headed at 41 and another entity at 55, the result is 55. For a freed head, the
    // next head of any kind ends it.
    uint32_t i = (uint32_t)handle + 1;
    for (; i < dl_n; i++) {
        const disp_rec *r = dl_rec(i);
        if ((r->flags & DL_HEAD) &&
            (h->type == DL_FREED || r->type != h->type || r->off != h->off))
            break;
    }
    return i;
}

void dl_compact()
{
    if (dl_nfreed < DL_COMPACT_AFTER)
        return;
    dl_nfreed = 0;
    uint32_t f = 0;
    while (f < dl_n && dl_rec(f)->type != DL_FREED)
        f++;
    if (f >= dl_n)
        return;
    pick_index_written(f);
    if (f == dl_n - 1) {
        rstore_set_count(dl_store_rs(), f);
        return;
    }
    uint32_t dst = f;
    uint32_t old_head = 0;
    int live = 0;
    int prev_arc_first = 0;
    // The copy runs upward and dst never passes i, so no record is overwritten before it has been
    // read.
    for (uint32_t i = f; i < dl_n; i++) {
        disp_rec *r = dl_rec(i);
        // Taken from the record before this one as it was read, because the second record of a
        // pair cannot be told by its own contents.
        int arc_second = prev_arc_first;
        prev_arc_first = dl_is_arc_first(r);
        if (r->flags & DL_HEAD) {
            // The head decides for all records up to the next head, so an entity has to be freed
            // from its head on.
            live = r->type != DL_FREED;
            old_head = i;
            if (!live)
                ent_index_drop(r->off, 0, -1);
            else if (ent_index_is_type(r->type))
                ent_index_set(r->off, r->type, (int32_t)dst);
        }
        if (!live)
            continue;
        // The distance grows only over dropped records, so it is the same throughout one entity,
        // and subtracting it from a link gives the head's new index. With 10 to 12 freed, a head
        // at 13 moves to 10, and the continuation at 14 changes its link from 13 to 10.
        uint32_t dist = i - dst;
        disp_rec *d = (disp_rec *)rstore_get_rw(dl_store_rs(), dst);
        if (dist) {
            *d = *r;
            if (dl_bit_get(&dl_visible, i))
                dl_bit_set(&dl_visible, dst);
            else
                dl_bit_clr(&dl_visible, dst);
            if (dl_bit_get(&sel_set, i))
                dl_bit_set(&sel_set, dst);
            else
                dl_bit_clr(&sel_set, dst);
            /* a continuation follows its head; the second record of an arc
            ** pair holds the centre instead of a link (invariant 2) */
            if (!(d->flags & DL_HEAD) && !arc_second &&
                (d->type != DL_CONT || d->off == old_head))
                d->off -= dist;
        }
        dst++;
    }
    rstore_set_count(dl_store_rs(), dst);
}

int dl_on_main_menu(event *)
{
    dl_compact();
    // Sets the count again even when nothing was compacted, which passes through the hook and
    // brings both bit-set limits back in line with it.
    rstore_set_count(dl_store_rs(), dl_n);
    return 0;
}

int dl_on_exit(event *)
{
    hook_remove_mask(2, dl_on_main_menu);
    hook_remove_mask(4, dl_on_exit);
    return 0;
}

int ent_hooks_init()
{
    hook_add_mask(2, dl_on_main_menu);
    hook_add_mask(4, dl_on_exit);
    return 0;
}
