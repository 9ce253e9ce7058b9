/*
** tool_dsp.cpp -- the path traced while it is generated and the cutter that
** follows it.
**
** Invariants:
** 1. The trace is one display-record emission of type 10; nothing else of
**    the display list is touched, and a tool change in the middle of a path
**    closes the trace and starts a new one after the shapes are built, since
**    building them borrows the design's stores.
** 2. A slot's cutter is on the screen exactly when its drawn flag is set;
**    it is drawn with XOR, so drawing it again with the same view removes
**    it. Trail mode draws solid and never removes. A redraw makes the flags
**    stale, so whatever draws or removes a cutter first notes the redraw.
** 3. Shape files are checked record by record as the design loader checks
**    a design before any record is built; a damaged one draws nothing of
**    itself and the default cutter stands in.
** 4. No trace segment is drawn while an XOR cutter is on the screen: the
**    trace is drawn solid, and erasing the cutter afterwards would knock
**    out the trace's pixels under it. The cutter leaves before a drawn
**    segment and comes back at the move's end.
*/
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_dsp_int.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/help.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/rstore.h"
#include "framework/stat.h"
#include "framework/walk.h"
#include "kernel/vec.h"
#include "platform/plat.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"

namespace {

/* Emission options of a traced segment. */
constexpr uint32_t TR_VAR_RAPID = 32, TR_PLAIN = 64, TR_VAR_FEED = 128;

struct tdsp_slot {
    parr     pages;
    rstore   store;
    view_rec view;
    float    old_proj[16];
    uint32_t count;
    int      spin, drawn, enabled, live;
};

tdsp_slot td_slot[TOOL_DSP_SLOTS];
int      td_n;                       /* slots set up */
int      td_kind;                    /* tool-library section of the tool */
double   td_len3;                    /* the tool's third parameter: height of further slots */
int      td_orient;                  /* lathe orientation code */
vec3     td_axis = {0, 0, 1};
/* The axis a move last gave, from which td_axis was made: most moves give
** the same one, and the frame and unit length need not be made again. */
static vec3 td_axis_given;
static int  td_axis_given_ok;
double   td_tip;
vec3     td_pos;
int      td_pos_valid;
xform    td_xf;
int      td_xf_set;
int      td_rot;                     /* 1: rapids and holes follow the rotary axis */
vec3     td_rot_dir, td_rot_pivot;
vec3     td_prev;
int      td_prev_valid;
uint8_t  td_cycle_rec[TOOL_DSP_CYCLE];
int      td_cycle_on;
int      td_msg_624;                 /* shown once until reset */
int      td_hooked;

uint32_t slot_count_get(uint32_t k) { return td_slot[k].count; }
int slot_count_set(uint32_t k, uint32_t n)
{
    td_slot[k].count = n;
    return 0;
}
int slot_rewind(uint32_t) { return 0; }
int slot_pos(uint32_t) { return 0; }

double rd_f32(const uint8_t *p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

}  // namespace

int  tool_dsp_slot_count() { return td_n; }
int  tool_dsp_bits() { return cfg_settings()->cut_display; }
void tool_dsp_bits_put(int32_t bits) { cfg_settings()->cut_display = bits; }
int  tool_dsp_tool_kind() { return td_kind; }
int  tool_dsp_active() { return td_n > 0; }

/* ---- frame, placement and drawing of the slots ---- */

static bool slot_shown(int k)
{
    int b = tool_dsp_bits();
    return (b & TDSP_CUTTER) && (k == 0 || ((b & TDSP_ALL_SLOTS) && td_n >= 2));
}

/* Lathe tools sit off the point in the direction of their orientation. */
static vec3 orient_dir(int code)
{
    vec3 d = {0, 0, 0};
    if (code == 0 || code == 1 || code == 7)
        d.x = 1;
    else if (code >= 3 && code <= 5)
        d.x = -1;
    if (code >= 1 && code <= 3)
        d.y = 1;
    else if (code >= 5 && code <= 7)
        d.y = -1;
    return d;
}

void tool_dsp_tip_dir(vec3 *out) { *out = orient_dir(tool_cur.orient_code); }

/* Slot k's projection: its shape frame at the tool position, followed by
** the current view's projection. */
static void slot_place(int k, const vec3 *pos)
{
    tdsp_slot &s = td_slot[k];
    vec3 a = td_axis, y = {0, 1, 0}, t, at, x, yy;
    v3_cross(&t, &y, &a);
    double l = v3_len(&t);
    if (l < 1e-8)
        t = {1, 0, 0};
    else
        v3_scale(&t, 1.0 / l);
    v3_cross(&at, &a, &t);
    /* the spin phase lives in the view record in the place of its origin */
    double c = s.view.trans[0], sn = s.view.trans[1];
    x = {c * t.x + sn * at.x, c * t.y + sn * at.y, c * t.z + sn * at.z};
    v3_cross(&yy, &a, &x);
    double h = td_tip;
    if (k > 0 && td_kind != TLIB_LATHE)
        h += td_len3;
    vec3 dir = td_kind == TLIB_LATHE ? orient_dir(td_orient) : a;
    vec3 o = {pos->x + h * dir.x, pos->y + h * dir.y, pos->z + h * dir.z};
    float m[16] = {(float)x.x, (float)x.y, (float)x.z, 0, (float)yy.x, (float)yy.y, (float)yy.z, 0,
                   (float)a.x, (float)a.y, (float)a.z, 0, (float)o.x, (float)o.y, (float)o.z, 1};
    mx4f_mul(m, view_current()->proj, s.view.proj);
}

static void slot_spin(int k)
{
    view_rec &v = td_slot[k].view;
    double c = v.trans[0], s = v.trans[1], cs = std::cos(TOOL_DSP_SPIN), ss = std::sin(TOOL_DSP_SPIN);
    v.trans[0] = c * cs + s * ss;
    v.trans[1] = s * cs - c * ss;
}

static void slot_draw(int k)
{
    int style = dd_get_linestyle();
    dd_set_linestyle(tool_dsp_bits() & TDSP_TRAIL ? 0 : 3);
    tool_dsp_walk(&td_slot[k].store, &td_slot[k].view, draw_vector_cb);
    dd_flush();
    dd_set_linestyle(style);
}

static void slots_erase()
{
    for (int k = 0; k < td_n; k++) {
        if (td_slot[k].drawn && !(tool_dsp_bits() & TDSP_TRAIL))
            slot_draw(k);
        td_slot[k].drawn = 0;
    }
}

void tool_dsp_remove()
{
    if (td_n > 0)
        tool_dsp_after_redraw();        /* invariant 2 */
    slots_erase();
}

static void mark_shown()
{
    for (int k = 0; k < td_n; k++)
        if (slot_shown(k))
            td_slot[k].drawn = 1;
}

/* The cutter at a new position (invariant 2). */
static void place_and_draw(const vec3 *pos, int code)
{
    int bits = tool_dsp_bits();
    int trail = bits & TDSP_TRAIL;
    if (trail && (code == 0 || code == 100))
        return;
    for (int k = 0; k < td_n; k++) {
        tdsp_slot &s = td_slot[k];
        if (!s.enabled || !slot_shown(k)) {
            continue;
        }
        std::memcpy(s.old_proj, s.view.proj, sizeof s.old_proj);
        if (s.spin)
            slot_spin(k);
        slot_place(k, pos);
        if (s.drawn && !trail && td_kind == TLIB_LATHE && !s.spin &&
            std::memcmp(s.old_proj, s.view.proj, sizeof s.old_proj) == 0)
            continue;
        slot_draw(k);
        if (s.drawn && !trail) {
            float now[16];
            std::memcpy(now, s.view.proj, sizeof now);
            std::memcpy(s.view.proj, s.old_proj, sizeof now);
            slot_draw(k);
            std::memcpy(s.view.proj, now, sizeof now);
        }
    }
    mark_shown();
    td_pos = *pos;
    td_pos_valid = 1;
}

void tool_dsp_redraw_at_pos(int first, int spin_only)
{
    if (!td_pos_valid)
        return;
    /* after a redraw none is on the screen: all of them come back */
    if (td_n > 0 && tool_dsp_after_redraw()) {
        first = 0;
        spin_only = 0;
    }
    for (int k = first; k < td_n; k++) {
        tdsp_slot &s = td_slot[k];
        if (!s.enabled || !slot_shown(k) || (spin_only && !s.spin))
            continue;
        if (s.drawn)
            slot_draw(k);            /* off at the old phase */
        if (spin_only)
            slot_spin(k);
        slot_place(k, &td_pos);
        slot_draw(k);
        s.drawn = 1;
    }
}

int tool_dsp_after_redraw()
{
    uint32_t st = view_draw_state();
    if (st & VIEW_TOOL_DRAWN)
        return 0;
    if (!(st & VIEW_CLEARED))
        slots_erase();
    view_draw_state_zero();
    view_draw_state_set((st & ~(uint32_t)VIEW_CLEARED) | VIEW_TOOL_DRAWN);
    for (int k = 0; k < td_n; k++) {
        td_slot[k].drawn = 0;
        td_slot[k].view.zoom = view_current()->zoom;
    }
    return 1;
}

/* The cutter at the end of a move, then the pace; null removes it. */
static void tool_dsp_cutter_at(const vec3 *pos, int code)
{
    if (td_n == 0)
        return;
    tool_dsp_after_redraw();
    if (pos == nullptr) {
        tool_dsp_remove();
        tool_dsp_anim_stop();
        tool_dsp_pause_clear();
        return;
    }
    place_and_draw(pos, code);
    if (!(view_draw_state() & VIEW_TOOL_REF))
        tool_dsp_pace_after_move();
}

void tool_dsp_enable(int on)
{
    for (int k = 0; k < td_n; k++)
        td_slot[k].enabled = on;
}

void tool_dsp_hide()
{
    tool_dsp_remove();
    tool_dsp_enable(0);
}

void tool_dsp_show()
{
    tool_dsp_enable(1);
    tool_dsp_redraw_at_pos(0, 0);
}

void tool_dsp_stop()
{
    tool_dsp_remove();
    tool_dsp_anim_stop();
}

/* ---- the trace ---- */

static int on_reset(event *)
{
    tool_dsp_reset();
    tool_dsp_free_xform();
    tool_dsp_slots_free();
    return 0;
}

static void rotary_read()
{
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    td_rot = rotary != 0;
    if (!td_rot)
        return;
    if (rotary == 4)
        nc_axis_point_dir_get(&td_rot_pivot, &td_rot_dir);
    else
        nc_axis_pair_get(0, &td_rot_pivot, &td_rot_dir);
    double l = v3_len(&td_rot_dir);
    if (l < 1e-12)
        td_rot = 0;
    else
        v3_scale(&td_rot_dir, 1.0 / l);
}

static void trace_start()
{
    /* no display list (a reader run on its own): the trace has nowhere to
       go, and its first point would end the command as a full list */
    if (dl_capacity() == 0)
        return;
    if (dl_state() == DL_IDLE)
        dl_begin(DL_TRACE, 0, 0, (uint8_t)stat_get_color(), 0, dl_count());
    else
        dl_flush_vertex();
}

void tool_dsp_begin(const tool_rec *tool)
{
    rotary_read();
    td_prev_valid = 0;
    td_pos_valid = 0;
    if (dl_state() != DL_IDLE)
        dl_end();
    tool_dsp_tool(tool);
    trace_start();
    if (!td_hooked && hook_add_mask((1u << 1) | (1u << 2), on_reset) == 0)
        td_hooked = 1;
}

void tool_dsp_resume(const tool_rec *tool)
{
    if (dl_state() != DL_IDLE)
        dl_end();
    tool_dsp_tool(tool);
    if (dl_resume() != 0)
        trace_start();
}

void tool_dsp_reset()
{
    tool_dsp_cutter_at(nullptr, 0);
    if (dl_state() != DL_IDLE)
        dl_end();
    td_prev_valid = 0;
}

void tool_dsp_flush_seg()
{
    if (dl_state() != DL_IDLE)
        dl_pen_break();
}

int tool_dsp_trace_pos(uint32_t *index, int *part)
{
    uint32_t st = dl_state();
    if (st == DL_IDLE)
        return -1;
    *index = dl_next_index();
    *part = st == DL_FIRST || st == DL_UP || st == DL_AFTER_ARC;
    return 0;
}

/* Before a move whose trace is drawn (invariant 4). A slot marked not drawn
** is off the screen whatever was redrawn since, so a trace without a cutter
** pays only this look. */
static void cutter_lift(uint32_t f)
{
    int drawn = 0;
    for (int k = 0; k < td_n; k++)
        drawn |= td_slot[k].drawn;
    if (!drawn || (f & DL_NODRAW) || (tool_dsp_bits() & TDSP_TRAIL))
        return;
    tool_dsp_remove();
}

static uint32_t trace_flags(int code)
{
    int b = tool_dsp_bits();
    uint32_t f = 0;
    if (b & TDSP_NO_DRAW)
        f |= DL_NODRAW;
    if (b & TDSP_NO_STORE)
        f |= DL_DRAWONLY;
    if (code == 0 || code == 100)
        return f | TR_VAR_RAPID;
    if (code == 1 || code == 101)
        return f | (b & TDSP_FEED_VAR ? TR_VAR_FEED : TR_PLAIN);
    return f | TR_PLAIN;
}

/* A move about the rotary axis, in steps that keep the chord within 1e-3. */
static void trace_rotary(const vec3 *p, uint32_t f)
{
    vec3 d0, d1;
    v3_sub(&d0, &td_rot_pivot, &td_prev);
    v3_sub(&d1, &td_rot_pivot, p);
    const vec3 &a = td_rot_dir;
    double h0 = v3_dot(&d0, &a), h1 = v3_dot(&d1, &a);
    vec3 r0 = {d0.x - h0 * a.x, d0.y - h0 * a.y, d0.z - h0 * a.z};
    vec3 r1 = {d1.x - h1 * a.x, d1.y - h1 * a.y, d1.z - h1 * a.z};
    double l0 = v3_len(&r0), l1 = v3_len(&r1);
    double ang = l0 > 1e-9 && l1 > 1e-9 ? v3_angle_axis(&r0, &r1, &a) : 0.0;
    double r = l0 > l1 ? l0 : l1;
    double step = r > 1e-3 ? 2 * std::acos(1 - 1e-3 / r) : 2 * M_PI;
    if (step < 0.008)
        step = 0.008;
    int n = (int)(std::fabs(ang) / step) + 1;
    vec3 u0 = l0 > 1e-9 ? vec3{r0.x / l0, r0.y / l0, r0.z / l0} : vec3{0, 0, 0};
    vec3 w;
    v3_cross(&w, &a, &u0);
    for (int i = 1; i < n; i++) {
        double t = (double)i / n, th = ang * t, rr = l0 + (l1 - l0) * t, hh = h0 + (h1 - h0) * t;
        double c = std::cos(th), s = std::sin(th);
        vec3 q = {td_rot_pivot.x + hh * a.x + rr * (c * u0.x + s * w.x),
                  td_rot_pivot.y + hh * a.y + rr * (c * u0.y + s * w.y),
                  td_rot_pivot.z + hh * a.z + rr * (c * u0.z + s * w.z)};
        dl_add_point(&q, f);
    }
    dl_add_point(p, f);
}

/* Inline: every move of a path passes here. */
static inline void xf_point(const vec3 *in, vec3 *out)
{
    if (td_xf_set) {
        const xform &m = td_xf;
        const vec3 p = *in;
        vec3 r;
        r.x = p.x * m.x.x + p.y * m.y.x + p.z * m.z.x;
        r.y = p.x * m.x.y + p.y * m.y.y + p.z * m.z.y;
        r.z = p.x * m.x.z + p.y * m.y.z + p.z * m.z.z;
        *out = vec3{r.x + m.t.x, r.y + m.t.y, r.z + m.t.z};
    } else {
        *out = *in;
    }
}

static void xf_dir(const vec3 *in, vec3 *out)
{
    if (td_xf_set)
        mx_apply(in, out, &td_xf, MX_DIR);
    else
        *out = *in;
    double l = v3_len(out);
    if (l > 1e-12)
        v3_scale(out, 1.0 / l);
}

static void td_axis_from(const vec3 *axis)
{
    if (td_axis_given_ok && std::memcmp(axis, &td_axis_given, sizeof td_axis_given) == 0)
        return;
    xf_dir(axis, &td_axis);
    td_axis_given = *axis;
    td_axis_given_ok = 1;
}

void tool_dsp_move(const vec3 *point, const vec3 *axis, int code)
{
    vec3 p;
    xf_point(point, &p);
    if (dl_state() != DL_IDLE) {
        uint32_t f = trace_flags(code);
        bool rapid = code == 0 || code == 100;
        if (rapid && (tool_dsp_bits() & TDSP_RAPID_PTS)) {
            dl_add_trace_point(&p);
        } else {
            cutter_lift(f);
            if (td_rot && td_prev_valid && axis && (rapid || code == 82 || code == 182))
                trace_rotary(&p, f);
            else
                dl_add_point(&p, f);
        }
    }
    td_prev = p;
    td_prev_valid = 1;
    if (axis)
        td_axis_from(axis);
    tool_dsp_cutter_at(&p, code);
}

void tool_dsp_move_pt(const vec3 *point, int code) { tool_dsp_move(point, nullptr, code); }

void tool_dsp_move_axis(const vec3 *point, const vec3 *axis, int code)
{
    td_axis_from(axis);
    tool_dsp_tool_at(point, code);
}

void tool_dsp_tool_at(const vec3 *point, int code)
{
    vec3 p;
    xf_point(point, &p);
    tool_dsp_cutter_at(&p, code);
}

void tool_dsp_arc(const arc_rec *arc, int reversed, double rise)
{
    arc_rec a = *arc;
    xf_point(&arc->c, &a.c);
    xf_dir(&arc->n, &a.n);
    xf_dir(&arc->s, &a.s);
    if (reversed) {
        /* from the end back to the start: the end direction, the axis turned
           over, the centre at the end's height */
        vec3 v, e;
        v3_cross(&v, &a.n, &a.s);
        double c = std::cos(a.sweep), s = std::sin(a.sweep);
        e = {c * a.s.x + s * v.x, c * a.s.y + s * v.y, c * a.s.z + s * v.z};
        a.c = {a.c.x + rise * a.n.x, a.c.y + rise * a.n.y, a.c.z + rise * a.n.z};
        a.s = e;
        a.n = {-a.n.x, -a.n.y, -a.n.z};
    }
    uint32_t st = dl_state();
    if (st != DL_IDLE && st != DL_FIRST) {
        uint32_t f = trace_flags(1) | TR_VAR_FEED;
        cutter_lift(f);
        dl_add_trace_arc(&a, f, rise);
    }
    vec3 end;
    arc_point_from_end(&end, &a, 1, rise);
    td_prev = end;
    td_prev_valid = 1;
    tool_dsp_cutter_at(&end, 1);
}

void tool_dsp_arc_f(const float rec[12], const vec3 *start, int code)
{
    vec3 c = {rec[0], rec[1], rec[2]}, n = {rec[3], rec[4], rec[5]};
    vec3 e = {rec[6], rec[7], rec[8]}, pitch = {rec[9], rec[10], rec[11]};
    double nl = v3_len(&n);
    if (nl < 1e-12) {
        tool_dsp_move_pt(&e, 1);
        return;
    }
    v3_scale(&n, 1.0 / nl);
    if (code == 2 || code == 12)
        n = {-n.x, -n.y, -n.z};
    vec3 d;
    v3_sub(&d, &c, start);
    double h = v3_dot(&d, &n);
    vec3 s = {d.x - h * n.x, d.y - h * n.y, d.z - h * n.z};
    double r = v3_len(&s);
    if (r < 1e-12) {
        tool_dsp_move_pt(&e, 1);
        return;
    }
    v3_scale(&s, 1.0 / r);
    arc_rec a = {};
    a.c = {c.x + h * n.x, c.y + h * n.y, c.z + h * n.z};
    a.n = n;
    a.s = s;
    a.r = r;
    vec3 de;
    v3_sub(&de, &a.c, &e);
    double sweep = v3_angle_axis_2pi(&s, &de, &n);
    if (sweep < 1e-4 || sweep > 2 * M_PI - 1e-4)
        sweep = 2 * M_PI;
    a.sweep = sweep;
    tool_dsp_arc(&a, 0, v3_dot(&pitch, &n) * sweep / (2 * M_PI));
}

/* ---- transform ---- */

void tool_dsp_set_xform(const xform *m)
{
    if (m == nullptr) {
        tool_dsp_free_xform();
        return;
    }
    td_xf = *m;
    td_xf_set = 1;
    td_axis_given_ok = 0;
    td_axis = m->z;
    double l = v3_len(&td_axis);
    td_axis = l > 1e-12 ? vec3{td_axis.x / l, td_axis.y / l, td_axis.z / l} : vec3{0, 0, 1};
}

void tool_dsp_xform_from(const double w[12])
{
    xform m;
    m.x = {w[0], w[1], w[2]};
    m.y = {w[3], w[4], w[5]};
    m.z = {w[6], w[7], w[8]};
    m.t = {w[9], w[10], w[11]};
    xform inv;
    mx_invert(&m, &inv);
    tool_dsp_set_xform(&inv);
}

void tool_dsp_free_xform()
{
    td_xf_set = 0;
    td_axis_given_ok = 0;
}

/* ---- drill cycles ---- */

void tool_dsp_cycle_set(const uint8_t rec[TOOL_DSP_CYCLE])
{
    std::memcpy(td_cycle_rec, rec, TOOL_DSP_CYCLE);
    td_cycle_on = !(rec[0] == 0xFF && rec[1] == 0xFF);
}

void tool_dsp_cycle_clear() { td_cycle_on = 0; }

int tool_dsp_cycle(const vec3 *point, const vec3 *axis, int code, double depth)
{
    if (!td_cycle_on)
        return -1;
    vec3 a = *axis;
    double l = v3_len(&a);
    a = l > 1e-12 ? vec3{a.x / l, a.y / l, a.z / l} : vec3{0, 0, 1};
    double up = rd_f32(td_cycle_rec + 2), clear_h = rd_f32(td_cycle_rec + 6);
    vec3 appr = {point->x + up * a.x, point->y + up * a.y, point->z + up * a.z};
    vec3 clr = appr;
    if (td_kind == TLIB_LATHE_DRILL)
        clr.x = clear_h;
    else
        clr.z = clear_h;
    vec3 deep = {point->x - depth * a.x, point->y - depth * a.y, point->z - depth * a.z};
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (rotary == 0 && code != 182) {
        const vec3 *seq[5] = {&clr, &appr, &deep, &appr, &clr};
        for (const vec3 *q : seq)
            tool_dsp_move(q, axis, code);
    } else {
        const vec3 *seq[3] = {&appr, &deep, &appr};
        for (const vec3 *q : seq)
            tool_dsp_move(q, axis, code);
    }
    return 0;
}

/* ---- slots and shapes ---- */

void tool_dsp_slots_free()
{
    for (int k = 0; k < TOOL_DSP_SLOTS; k++) {
        tdsp_slot &s = td_slot[k];
        if (s.live)
            parr_free(&s.pages);
        s = tdsp_slot{};
    }
    td_n = 0;
}

static void slot_view_init(tdsp_slot &s)
{
    s.view = *view_current();
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(s.view.rot, id, sizeof id);
    /* the shape is stepped at the scale it is drawn at: the current view's */
    s.view.zoom = view_current()->zoom;
    s.view.trans[0] = 1;
    s.view.trans[1] = 0;
    s.view.trans[2] = 0;
}

static int slot_alloc(int k)
{
    tdsp_slot &s = td_slot[k];
    const cfg_rec *c = cfg_settings();
    uint32_t total = (uint32_t)(c->tdisp_kb > 0 ? c->tdisp_kb : 50) * 1024u / sizeof(disp_rec);
    uint32_t page = (uint32_t)(c->tdisp_page_kb > 0 ? c->tdisp_page_kb : 4) * 1024u / sizeof(disp_rec);
    if (parr_create(&s.pages, total, page, sizeof(disp_rec), PARR_ELEMS, 0) != 0)
        return -1;
    s.live = 1;
    rstore_attach_parr(&s.store, &s.pages);
    rstore_set_record_size(&s.store, sizeof(disp_rec));
    rstore_set_user(&s.store, (uint32_t)k);
    rstore_set_count_hook(&s.store, slot_count_set);
    rstore_set_count_get_hook(&s.store, slot_count_get);
    rstore_set_rewind_hook(&s.store, slot_rewind);
    rstore_set_pos_hook(&s.store, slot_pos);
    s.count = 0;
    slot_view_init(s);
    return 0;
}

static disp_rec *slot_rec_new(int k)
{
    tdsp_slot &s = td_slot[k];
    if (s.count >= s.pages.page_count * (s.pages.page_size / sizeof(disp_rec)))
        return nullptr;
    disp_rec *r = (disp_rec *)parr_elem(&s.pages, s.count);
    if (r)
        s.count++;
    return r;
}

static void prof_line(int k, const vec3 &p0, const vec3 &p1, uint8_t colour)
{
    disp_rec *r = slot_rec_new(k);
    if (!r)
        return;
    ent_header h{};
    h.colour = colour;
    dl_line_rec(r, 0, &h, &p0, &p1);
}

static void prof_arc(int k, const vec3 &c, const vec3 &s, const vec3 &n, double sweep, double r,
                     uint8_t colour)
{
    disp_rec *a = slot_rec_new(k), *b = slot_rec_new(k);
    if (!a || !b)
        return;
    dl_arc_recs(&c, &s, &n, sweep, r, colour, a, b);
}

/* The default cutter in slot 0, in the tool's own frame (tip at the origin,
** axis +Z). */
static void default_cutter(const tool_rec *t)
{
    int colour = settings_tool_colour();
    int keep = stat_get_color();
    stat_put_color(colour);
    uint8_t col = (uint8_t)colour;
    tdsp_slot &s = td_slot[0];
    s.count = 0;
    double cr = t->corner_radius;
    if (t->kind == TLIB_LATHE) {
        vec3 d = orient_dir(t->orient_code);
        vec3 c = {cr * d.x, cr * d.y, 0}, sx = {1, 0, 0}, z = {0, 0, 1};
        prof_arc(0, c, sx, z, 2 * M_PI, cr > 1e-8 ? cr : 1e-3, col);
        s.spin = 0;
    } else {
        double fr = t->flat_radius, R = t->radius > cr ? t->radius : cr;
        double H = t->param[2] != 0 ? t->param[2] : 4 * R;
        int trail = tool_dsp_bits() & TDSP_TRAIL;
        vec3 z = {0, 0, 1}, x = {1, 0, 0};
        if (!trail) {
            for (int q = 0; q < 2; q++) {
                vec3 d = q == 0 ? vec3{1, 0, 0} : vec3{0, 1, 0}, w, md, mw;
                v3_cross(&w, &z, &d);
                md = {-d.x, -d.y, -d.z};
                mw = {-w.x, -w.y, -w.z};
                if (fr <= 1e-8) {
                    if (cr > 1e-8)
                        prof_arc(0, {0, 0, cr}, d, w, M_PI, cr, col);
                } else {
                    if (cr > 1e-8) {
                        prof_arc(0, {fr * d.x, fr * d.y, cr}, d, w, M_PI / 2, cr, col);
                        prof_arc(0, {-fr * d.x, -fr * d.y, cr}, md, mw, M_PI / 2, cr, col);
                    }
                    prof_line(0, {fr * d.x, fr * d.y, 0}, {-fr * d.x, -fr * d.y, 0}, col);
                }
                prof_line(0, {R * d.x, R * d.y, cr}, {R * d.x, R * d.y, cr + H}, col);
                prof_line(0, {-R * d.x, -R * d.y, cr}, {-R * d.x, -R * d.y, cr + H}, col);
            }
            if (R > 1e-8)
                prof_arc(0, {0, 0, cr}, x, z, 2 * M_PI, R, col);
        }
        if (R > 1e-8)
            prof_arc(0, {0, 0, trail ? cr : cr + H}, x, z, 2 * M_PI, R, col);
        s.spin = t->kind != TLIB_WIRE_EDM;
    }
    stat_put_color(keep);
}

/* The bytes of a design file whose every record passes the loader's size
** checks (invariant 3): 1 read, 0 not found, -1 damaged. */
static int shape_file_read(const char *name, parr *bytes, uint32_t *end)
{
    int fd = plat_open(name, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        return 0;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (size < DSN_HEADER_SIZE || size > (64u << 20) ||
        parr_create(bytes, (uint32_t)size + 16, 65536, 1, PARR_BYTES, 0) != 0) {
        plat_close(fd);
        return -1;
    }
    uint8_t *p = (uint8_t *)parr_at(bytes, 0, (uint32_t)size);
    uint64_t got = 0;
    while (p && got < size) {
        int64_t n = plat_read(fd, p + got, size - got);
        if (n <= 0)
            break;
        got += (uint64_t)n;
    }
    plat_close(fd);
    if (!p || got != size) {
        parr_free(bytes);
        return -1;
    }
    uint16_t magic = (uint16_t)(p[0] | p[1] << 8), version = (uint16_t)(p[2] | p[3] << 8);
    bool ok = magic == DSN_MAGIC && version >= 208 && (version == DSN_VERSION || version <= 302);
    uint32_t off = DSN_HEADER_SIZE;
    while (ok && off < size) {
        uint8_t t = p[off];
        /* types without a display builder end the shape (message 192) */
        if (t == 0 || t == 10 || t == 14 || t == 15 || t == 17 || t > 18) {
            msg_error(0, 192);
            break;
        }
        uint32_t n = ent_size_in(p, off, (uint32_t)size);
        if (n == 0)
            ok = false;
        else
            off += n;
    }
    if (!ok) {
        parr_free(bytes);
        return -1;
    }
    /* a record holding a number no geometry can use is left out of the shape */
    uint32_t bad = 0, first = 0;
    for (uint32_t at = ent_values_next_bad(p, DSN_HEADER_SIZE, off); at < off;
         at = ent_values_next_bad(p, at, off)) {
        if (!bad++)
            first = at;
        p[at + 1] |= ENT_DELETED;
    }
    if (bad)
        msg_error(0, 2101, name, first, (unsigned)p[first], bad);
    *end = off;
    return 1;
}

namespace {
uint32_t shape_end;
uint32_t shape_size(uint32_t) { return shape_end; }
}

/* Loads shape entry k into slot k: 1 loaded, 0 use the default cutter. */
static int shape_load(int k, const tool_shape *sh)
{
    char name[sizeof sh->file + 1];
    std::memcpy(name, sh->file, sizeof sh->file);
    name[sizeof sh->file] = '\0';
    if (name[0] == '\0')
        return 0;
    char file[300], dir[260];
    path_set_ext(file, sizeof file, name, "dsn", 0);
    path_slot *ps = path_slot_get(SLOT_TOOL);
    path_split(ps ? ps->path : "", nullptr, dir, nullptr);
    char full[600];
    std::snprintf(full, sizeof full, "%s%s%s", dir, dir[0] && dir[strlen(dir) - 1] != '/' ? "/" : "", file);
    parr bytes{};
    int r = shape_file_read(full, &bytes, &shape_end);
    if (r == 0)
        r = shape_file_read(file, &bytes, &shape_end);
    if (r == 0) {
        if (!td_msg_624) {
            td_msg_624 = 1;
            msg_error(0, 624, name);
        }
        return 0;
    }
    if (r < 0) {
        msg_error(0, 625, name);
        return 0;
    }
    rstore ents{};
    rstore_attach_parr(&ents, &bytes);
    rstore_set_record_size(&ents, 1);
    rstore_set_size_hook(&ents, shape_size);
    td_slot[k].count = 0;
    dsn_walk_records(&ents, &td_slot[k].store);
    parr_free(&bytes);
    td_slot[k].spin = sh->value != 0;
    return td_slot[k].count > 0;
}

double tool_dsp_tip_offset(const tool_rec *t) { return t->prog_point == 1 ? -t->corner_radius : 0.0; }

void tool_dsp_tool(const tool_rec *t)
{
    td_kind = t->kind;
    td_axis_given_ok = 0;
    td_axis = td_xf_set ? td_xf.z : (t->kind == TLIB_LATHE_DRILL ? vec3{1, 0, 0} : vec3{0, 0, 1});
    td_tip = tool_dsp_tip_offset(t);
    td_len3 = t->kind == TLIB_LATHE ? 0.0 : t->param[2];
    td_orient = t->kind == TLIB_LATHE ? t->orient_code : 0;
    tool_dsp_hide();
    tool_dsp_anim_stop();
    int n = t->shape_count > 0 ? (t->shape_count < TOOL_DSP_SLOTS ? t->shape_count : TOOL_DSP_SLOTS) : 1;
    for (int k = 0; k < n; k++) {
        if (slot_alloc(k) != 0) {
            tool_dsp_slots_free();
            msg_error(1, 189, parr_error_text());
            return;
        }
        td_n = k + 1;
    }
    tool_dsp_anim_start();
    bool loaded = false;
    if (t->number != 0 && t->shape_count != 0 && !(tool_dsp_bits() & TDSP_TRAIL)) {
        loaded = true;
        for (int k = 0; k < n && loaded; k++)
            loaded = shape_load(k, &t->shapes[k]) == 1;
    }
    if (!loaded) {
        for (int k = 0; k < td_n; k++)
            td_slot[k].count = 0;
        default_cutter(t);
    }
    for (int k = 0; k < td_n; k++) {
        td_slot[k].enabled = (tool_dsp_bits() & TDSP_CUTTER) != 0;
        td_slot[k].drawn = 0;
    }
}

void tool_dsp_msg_reset() { td_msg_624 = 0; }
