/*
** view.cpp -- view records: the standard views, the history ring, the
** construction and tool-plane records, and the views stored in the design
** as type-9 records.
**
** Invariants:
**  1. The current view is one of the first view_used records of the ring
**     (1..20 in use).
**  2. A view's stored offset is 0 or the data offset of a live type-9
**     record on the stored-view chain; the chain runs through the record
**     headers' link words from view_chain_first to view_chain_last.
**  3. A name is at most 29 characters and always terminated.
*/
#include <cmath>
#include <cstring>

#include "database/db_v.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/stat.h"
#include "framework/svc.h"

constexpr int VIEW_RING = 20;
constexpr int VIEW_MAX_NUMBER = 9999;

static view_rec  view_ring[VIEW_RING];
static int       view_used = 1;
static int       view_cur_i;
static view_rec  view_cons;             /* construction view */
static view_rec  view_tplane;           /* tool plane */
static uint32_t  view_first, view_last; /* stored-view chain */
static bset      view_numbers;          /* during a load: numbers chained */
static int       view_numbers_on;

view_rec *view_current() { return &view_ring[view_cur_i]; }
view_rec *view_construction() { return &view_cons; }
view_rec *view_tool_plane() { return &view_tplane; }
view_rec *view_active() { return stat_get_cview() != 0 ? &view_cons : view_current(); }
uint32_t  view_chain_first() { return view_first; }
uint32_t  view_chain_last() { return view_last; }
int       view_history_count() { return view_used; }

/* ---- standard views ---------------------------------------------------- */

void view_standard_rot(int n, double rot[9])
{
    static const double fixed[6][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},  {1, 0, 0, 0, 0, -1, 0, 1, 0}, {-1, 0, 0, 0, 0, 1, 0, 1, 0},
        {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 1, 0, 0, 0, 1, 0},  {0, 0, -1, -1, 0, 0, 0, 1, 0},
    };
    if (n >= 1 && n <= 6) {
        std::memcpy(rot, fixed[n - 1], sizeof fixed[0]);
        return;
    }
    double a = 1.0 / std::sqrt(2.0);
    if (n == 7) {
        double b = 1.0 / std::sqrt(6.0), c = 1.0 / std::sqrt(3.0);
        double r[9] = {a, -b, c, a, b, -c, 0, 2 * b, c};
        std::memcpy(rot, r, sizeof r);
        return;
    }
    double r[9] = {0.5, 0.5, a, -(0.5 + a / 2), 0.5 - a / 2, 0.5, 0.5 - a / 2, -(0.5 + a / 2), 0.5};
    std::memcpy(rot, r, sizeof r);
}

static void view_set_name(view_rec *view, const char *text)
{
    std::memset(view->name, 0, sizeof view->name);
    std::strncpy(view->name, text ? text : "", sizeof view->name - 1);
}

void view_reset(view_rec *view)
{
    int r[4];
    view_get_rect(r);
    view->stored = 0;
    view->depth = 0.0;
    double zero[3] = {0, 0, 0};
    std::memcpy(view->trans, zero, sizeof zero);
    float fz[3] = {0, 0, 0};
    std::memcpy(view->centre, fz, sizeof fz);
    view->off_x = (float)(r[0] + 15);
    view->off_y = (float)(r[3] - r[1] - 15);
    view->reserved = 0.0f;
    view->zoom = 1.0f;
    view_update(view);
}

void view_set_standard(view_rec *view, int n)
{
    int k = n >= 1 && n <= 8 ? n : 1;
    double r[9];
    view_standard_rot(k, r);
    std::memcpy(view->rot, r, sizeof r);
    view_set_name(view, msg_get(410 + k));
    view->number = (uint16_t)(n >= 1 && n <= 8 ? n : 0);
    view_reset(view);
}

/* ---- the stored views -------------------------------------------------- */

static void view_chain_append(uint32_t offset)
{
    ent_header h;
    ent_header_get(&h, offset);
    h.link = 0;
    ent_header_put(offset, &h);
    if (view_last) {
        ent_header lh;
        ent_header_get(&lh, view_last);
        lh.link = offset;
        ent_header_put(view_last, &lh);
    } else {
        view_first = offset;
    }
    view_last = offset;
}

/* Takes a record off the stored-view chain (before it is deleted). */
void view_chain_unlink(uint32_t offset)
{
    uint32_t prev = 0;
    for (uint32_t off = view_first; off;) {
        ent_header h;
        ent_header_get(&h, off);
        uint32_t next = off == view_last ? 0 : h.link;
        if (off == offset) {
            if (prev) {
                ent_header ph;
                ent_header_get(&ph, prev);
                ph.link = next;
                ent_header_put(prev, &ph);
            } else {
                view_first = next;
            }
            if (view_last == offset)
                view_last = prev;
            return;
        }
        prev = off;
        off = next;
    }
}

/* The design's store is there to take records. */
static int view_store_open()
{
    return db_store() && db_store()->base && db_capacity() > 0;
}

/* A view far from the origin takes its screen offsets (and so its
** projection) past what a design file keeps when zoomed in close: it is
** zoomed out about the graphics area's middle until they are within it,
** and shown so. 0, or -1 when no zoom brings it there. */
static int view_bound(view_rec *view)
{
    int changed = 0;
    for (int round = 0; round < 8; round++) {
        ent_view_rec r{};
        r.h.type = ENT_VIEW;
        std::memcpy(r.view, view, sizeof *view);
        ent_fault f;
        if (ent_values_check((const uint8_t *)&r, &f) == 0) {
            if (changed && view == view_current()) {
                stat_set_scale(view->zoom);
                view_mark_stale();
                stat_request_redraw();
            }
            return 0;
        }
        if (f.kind != ENT_FAULT_RANGE || !(view->zoom > VIEW_ZOOM_MIN))
            return -1;
        /* offsets and the projection's translation grow with the zoom */
        double ratio = 0.5 * ENT_VALUE_MAX / std::fabs(f.value);
        if (!(ratio < 0.5))
            ratio = 0.5;
        const frect *fr = frect_main();
        double cx = fr ? fr->cx : 0.0, cy = fr ? fr->cy : 0.0;
        double z = view->zoom * ratio;
        view->zoom = (float)(z < VIEW_ZOOM_MIN ? VIEW_ZOOM_MIN : z);
        view->off_x = (float)((view->off_x - cx) * ratio + cx);
        view->off_y = (float)((view->off_y - cy) * ratio + cy);
        view_update(view);
        changed = 1;
    }
    return -1;
}

int view_store(view_rec *view)
{
    if (!view_store_open() || (uint64_t)db_end() + sizeof(ent_view_rec) > db_capacity())
        return -1;
    view_bound(view);
    uint32_t off = ent_new(ENT_VIEW, (uint8_t)stat_get_color(), (uint8_t)stat_get_level(), 0, 0);
    ent_header h;
    ent_header_get(&h, off);
    h.level = (uint8_t)(view->number & 0xFF);
    h.colour = (uint8_t)(view->number >> 8);
    ent_header_put(off, &h);
    view->stored = off + (uint32_t)sizeof(ent_header);
    ent_put(off + (uint32_t)sizeof(ent_header), view, sizeof *view);
    if (db_set_end(off + (uint32_t)sizeof(ent_view_rec)) != 0) {
        view->stored = 0;
        return -1;
    }
    view_chain_append(off);
    return 0;
}

/* Writing a changed view back is an edit of the design: it is marked
** modified so that saving and the autosave see it. */
void view_store_update(view_rec *view)
{
    if (!view->number || !view->stored || !view_store_open() || view->stored + sizeof *view > db_end())
        return;
    if (view_bound(view) != 0) {
        ent_view_rec r{};
        r.h.type = ENT_VIEW;
        std::memcpy(r.view, view, sizeof *view);
        ent_values_tell((const uint8_t *)&r, ENT_STORE_CHANGED);
        return;
    }
    view_rec old;
    ent_get(&old, view->stored, sizeof old);
    if (std::memcmp(&old, view, sizeof old) == 0)
        return;
    ent_put(view->stored, view, sizeof *view);
    db_set_modified();
}

void view_store_current()
{
    view_store_update(view_current());
    view_store_update(&view_cons);
}

view_rec *view_stored_ptr(int n)
{
    if (n < 1 || n > VIEW_MAX_NUMBER)
        return nullptr;
    for (uint32_t off = view_store_open() ? view_first : 0; off;) {
        ent_header h;
        ent_header_get(&h, off);
        if (!(h.flags & ENT_DELETED) && (h.level | h.colour << 8) == n)
            return (view_rec *)ent_data_at(off);
        if (off == view_last)
            break;
        off = h.link;
    }
    return nullptr;
}

int view_init_standard()
{
    hook_remove(EVT_RESIZE, 0, view_on_first_resize);
    view_rec v;
    std::memset(&v, 0, sizeof v);
    for (int n = 1; n <= 8; n++) {
        view_set_standard(&v, n);
        view_store(&v);
        if (n == 1)
            *view_current() = v;
    }
    view_current()->number = 1;
    stat_put_view(1);
    db_clear_modified();
    view_inverse_invalidate();
    return 0;
}

/* A design just loaded shows the view it was saved in: the stored record
** becomes the current one, and the status panel names it. */
int view_open_stored(int n)
{
    const view_rec *stored = view_stored_ptr(n);
    if (!stored)
        return -1;
    view_rec *v = view_current();
    std::memcpy(v, stored, sizeof *v);
    view_update(v);
    view_inverse_invalidate();
    view_draw_state_zero();
    stat_set_view(n);
    stat_set_scale(v->zoom);
    if (stat_get_cview() == 0)
        stat_set_depth(v->depth);
    return 0;
}

/* A design saved in a turned view, which has no number: the turn is not
** kept in the design, so it opens looking along view 1, still unnamed, and
** the next save names no view again. */
int view_open_unnamed()
{
    if (view_open_stored(1) != 0)
        return -1;
    view_rec *v = view_current();
    v->number = 0;
    v->stored = 0;
    stat_set_view(0);
    return 0;
}

/* ---- history ----------------------------------------------------------- */

void view_history_push()
{
    int prev = view_cur_i;
    int next = (view_cur_i + 1) % VIEW_RING;
    if (view_used < VIEW_RING && view_cur_i == view_used - 1)
        view_used++;
    view_ring[next] = view_ring[prev];
    view_cur_i = next;
    view_inverse_invalidate();
}

void view_activate()
{
    view_rec *v = view_current();
    view_inverse_invalidate();
    view_draw_state_zero();
    stat_set_scale(v->zoom);
    stat_set_view(v->number);
    if (stat_get_cview() == 0)
        stat_set_depth(v->depth);
    view_draw_axes(v, 0);
}

static int view_history_step(int d)
{
    if (view_used < 2)
        return -1;
    view_cur_i = (view_cur_i + d + view_used) % view_used;
    view_activate();
    return 0;
}

int view_history_next() { return view_history_step(1); }
int view_history_prev() { return view_history_step(-1); }

/* ---- selecting --------------------------------------------------------- */

static void view_show(view_rec *view, int n, int created)
{
    stat_set_view(n);
    if (stat_get_cview() == 0)
        stat_set_depth(view->depth);
    if (!created)
        stat_set_scale(view->zoom);
    view_inverse_invalidate();
    view_draw_state_zero();
    view_draw_axes(view, 0);
    view_redraw(view, 0);
}

int view_select(int n, view_rec *view, int redraw)
{
    if (n < 1 || n > VIEW_MAX_NUMBER) {
        msg_error(0, 320);
        return 0;
    }
    view_rec *stored = view_stored_ptr(n);
    if (!stored && n > 8) {
        msg_error(0, 312, n);
        return 0;
    }
    int current = view == view_current();
    view_store_update(view);
    if (current) {
        view_history_push();
        view = view_current();
    }
    int created = 0;
    if (stored) {
        view_rec copy;
        std::memcpy(&copy, stored, sizeof copy);
        *view = copy;
        view_update(view);
    } else {
        view_set_standard(view, n);
        view_store(view);
        created = 1;
    }
    view_draw_state_zero();
    if (current && redraw) {
        if (created)
            view_extents(view);
        view_show(view, n, created);
    }
    return 1;
}

/* ---- forgetting, clearing, units --------------------------------------- */

static void view_forget_rec(view_rec *v, int n)
{
    if (v->number == n) {
        v->number = 0;
        v->stored = 0;
    }
}

void view_forget(int n)
{
    if (stat_get_view() == n)
        stat_put_view(0);
    if (stat_get_cview() == n)
        stat_put_cview(0);
    for (view_rec &v : view_ring)
        view_forget_rec(&v, n);
    view_forget_rec(&view_cons, n);
    view_forget_rec(&view_tplane, n);
}

void view_clear_all()
{
    view_cons.number = 0;
    view_inverse_invalidate();
    view_first = view_last = 0;
    for (view_rec &v : view_ring) {
        v.number = 0;
        v.stored = 0;
    }
}

static void view_scale_rec(view_rec *v, double f)
{
    v->zoom = (float)(v->zoom * f);
    view_update(v);
}

/* Rescaling the stored views is an edit of the design. */
void view_units_scale(double factor)
{
    if (view_first)
        db_set_modified();
    for (uint32_t off = view_first; off;) {
        ent_header h;
        ent_header_get(&h, off);
        view_rec v;
        ent_get(&v, off + (uint32_t)sizeof h, sizeof v);
        view_scale_rec(&v, factor);
        ent_put(off + (uint32_t)sizeof h, &v, sizeof v);
        if (off == view_last)
            break;
        off = h.link;
    }
    for (int i = 0; i < view_used; i++)
        view_scale_rec(&view_ring[i], factor);
    view_scale_rec(&view_cons, factor);
    view_scale_rec(&view_tplane, factor);
}

/* The design converted to the other units: a view keeps showing the same
** part of it, so its world offsets take the factor and its zoom gives back
** what the switch's own rescaling gave it. */
static void view_convert_rec(view_rec *v, double f)
{
    v->zoom = (float)(v->zoom / f);
    double t[3];
    std::memcpy(t, v->trans, sizeof t);
    for (double &c : t)
        c *= f;
    std::memcpy(v->trans, t, sizeof t);
    double d;
    std::memcpy(&d, &v->depth, sizeof d);
    d *= f;
    std::memcpy(&v->depth, &d, sizeof d);
    view_update(v);
}

void view_units_convert(double factor)
{
    for (uint32_t off = view_first; off;) {
        ent_header h;
        ent_header_get(&h, off);
        view_rec v;
        ent_get(&v, off + (uint32_t)sizeof h, sizeof v);
        view_convert_rec(&v, factor);
        view_bound(&v);
        ent_put(off + (uint32_t)sizeof h, &v, sizeof v);
        if (off == view_last)
            break;
        off = h.link;
    }
    for (int i = 0; i < view_used; i++)
        view_convert_rec(&view_ring[i], factor);
    view_convert_rec(&view_cons, factor);
    view_convert_rec(&view_tplane, factor);
}

/* ---- loading ----------------------------------------------------------- */

static int view_number_bit(uint32_t n)
{
    return (view_numbers.bits[n >> 5] >> (n & 31)) & 1;
}

static void view_number_mark(uint32_t n) { view_numbers.bits[n >> 5] |= 1u << (n & 31); }

uint32_t view_rec_load(uint32_t offset, int chain)
{
    uint32_t next = offset + (uint32_t)sizeof(ent_view_rec);
    if (!chain)
        return next;
    if (!view_numbers_on) {
        if (bset_alloc(&view_numbers, VIEW_MAX_NUMBER + 1, 0) != 0)
            return next;
        bset_clear(&view_numbers);
        view_numbers_on = 1;
        for (uint32_t off = view_first; off;) {
            ent_header h;
            ent_header_get(&h, off);
            view_number_mark((uint32_t)(h.level | h.colour << 8) % (VIEW_MAX_NUMBER + 1));
            if (off == view_last)
                break;
            off = h.link;
        }
    }
    ent_header h;
    ent_header_get(&h, offset);
    uint32_t n = (uint32_t)(h.level | h.colour << 8);
    if (n >= 1 && n <= VIEW_MAX_NUMBER && !view_number_bit(n)) {
        view_number_mark(n);
        view_chain_append(offset);
        view_rec v;
        ent_get(&v, offset + (uint32_t)sizeof h, sizeof v);
        v.stored = offset + (uint32_t)sizeof h;
        view_update(&v);
        ent_put(offset + (uint32_t)sizeof h, &v, sizeof v);
    } else {
        h.flags |= ENT_DELETED;
        ent_header_put(offset, &h);
    }
    return next;
}

void view_load_end()
{
    if (view_numbers_on) {
        bset_free(&view_numbers);
        view_numbers_on = 0;
    }
}
