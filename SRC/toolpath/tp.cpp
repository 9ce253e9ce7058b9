/*
** tp.cpp -- the tool-path stream: life cycle, settings, heights and passes.
**
** Invariants:
** 1. state: bit 0 no position yet, bit 1 between passes (3 open, 0 inside a
**    pass, 2 after a pass ended).
** 2. run_pt[0] is the end of the last emitted move; run_pt[1..run_count]
**    are pending and never more than 39.
** 3. A pass dropped as too short leaves nothing behind: the pass start took
**    a snapshot (file offset, position, heights), and the drop cuts the file
**    back to it and restores it, so the next pass is planned from the last
**    kept position and never rapids through the material.
*/
#include "toolpath/tp.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/mem.h"
#include "framework/msg.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"

static double tp_clear_value;   /* cut-parameter clearance, read at each open */

static const uint32_t tp_kinds[2][4] = {{11, 1, 0, 0}, {16, 15, 14, 0}};

double tp_clearance() { return tp_clear_value; }

static void tp_boxes_clear(vec3 *mn, vec3 *mx)
{
    *mn = {1e30, 1e30, 1e30};
    *mx = {-1e30, -1e30, -1e30};
}

void tp_track_clear_pass(tp_stream *s)
{
    s->top_pass = -1e30;
    tp_boxes_clear(&s->box_min_pass, &s->box_max_pass);
}

static void tp_heights_clear(tp_stream *s)
{
    s->top_all = -1e30;
    tp_boxes_clear(&s->box_min_all, &s->box_max_all);
    tp_track_clear_pass(s);
}

double tp_height(tp_stream *s, const vec3 *p, const vec3 *a)
{
    if (!(s->flags & TP_ROTARY))
        return v3_dot(p, &s->up);
    vec3 ax = a ? *a : s->axis;
    if (s->flags & TP_ROT_ADJUST)
        nc_rotary_axis_adjust(&ax, p);
    /* The foot of p on the line through the rotary point along the axis:
    ** its signed distance from that point. */
    v3_unit(&ax);
    vec3 d;
    v3_sub(&d, &s->rot_point, p);
    double h = v3_dot(&d, &ax);
    if (h > -1e-8 && h < 0.0)
        h = -h;
    return s->rot_point.z + h;
}

void tp_track(tp_stream *s, const vec3 *p, const vec3 *a)
{
    double h = tp_height(s, p, a);
    if (h > s->top_pass) {
        s->top_pass = h;
        if (h > s->top_all)
            s->top_all = h;
        double c = s->feed_dist == DBL_MAX ? h : h + s->feed_dist;
        if (c > s->clear_abs)
            s->clear_abs = c;
    }
    const double *v = &p->x;
    double *mn[2] = {&s->box_min_all.x, &s->box_min_pass.x};
    double *mx[2] = {&s->box_max_all.x, &s->box_max_pass.x};
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 3; i++) {
            if (v[i] < mn[b][i])
                mn[b][i] = v[i];
            if (v[i] > mx[b][i])
                mx[b][i] = v[i];
        }
}

double tp_clear_height(tp_stream *s)
{
    if (!(s->flags & TP_LEAVE_PENDING) && !(s->state & 1))
        return s->top_pass + s->retract_dist;
    return s->clear_abs;
}

/* The tolerance the stream's own lengths were chosen at (the default). */
constexpr double TP_TOL_REF = 0.001;

tp_stream *tp_open(uint32_t flags, double *tol_out, tp_point_writer pw, tp_arc_writer aw)
{
    int ma_kind, rotary;
    nc_axis_mode_get(&ma_kind, &rotary);
    if (rotary == 2) {
        /* Two rotary axes have no stream behaviour: refuse before any move. */
        msg_error(0, 1291);
        return nullptr;
    }
    tp_stream *s = static_cast<tp_stream *>(emalloc(sizeof(tp_stream)));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof *s);
    s->flags = flags;
    double tol = cut_tolerance();
    s->tol = tol;
    if (tol <= 1e-8) {
        s->tol = 1e-8;
        s->flags |= TP_NO_MERGE;
    }
    s->tol_sq = s->tol * s->tol;
    s->len_scale = s->tol / TP_TOL_REF;
    tp_clear_value = cut_text_value(cut_params.clearance);
    s->state = 3;
    tp_heights_clear(s);
    s->floor = -1e30;
    s->clear_abs = tp_clear_value;
    s->link_dist = std::fmax(tool_cur.radius, tp_len(s, 1e-4));
    s->feed_dist = DBL_MAX;
    s->min_len = 0.0;
    s->write_point = pw;
    s->write_arc = aw;
    if (pw) {
        s->flags |= TP_CALLER_WRITERS | TP_NO_RECORDS;
    } else if (!mfile_is_open()) {
        s->flags |= TP_NO_RECORDS;
    }
    s->file_start = (s->flags & TP_NO_RECORDS) ? -1 : static_cast<int32_t>(mfile_offset());
    s->pass_start_dir.x = DBL_MAX;
    s->dir = s->dir_prev = {1, 0, 0};
    s->axis = s->axis_prev = s->up = s->in_dir = s->out_dir = {0, 0, 1};
    s->entries = nullptr;
    if (ma_kind != 0) {
        s->flags |= TP_MULTI_AXIS;
        /* the tool's top above the point written (its tip, or its corner
        ** centre): where the axis turns, the tool swings off a chord its
        ** points keep to */
        const double rc = std::fmax(0.0, tool_cur.corner_radius);
        s->axis_reach = std::fmax(tool_cur.radius, rc) + (tool_cur.prog_point == 0 ? rc : 0.0);
    }
    if (rotary != 0) {
        s->flags |= TP_ROTARY | TP_ROT134;
        if (rotary == 1) {
            s->flags |= TP_ROT_ADJUST;
            nc_axis_pair_get(0, &s->rot_point, &s->rot_dir);
        } else {
            s->flags |= rotary == 3 ? TP_ROT3 : TP_ROT4;
            nc_axis_pair_get(1, &s->rot_point, &s->rot_dir);
        }
        if (!(s->flags & TP_OUTPUT_FRAME)) {
            mfile_pt_to_out(&s->rot_point, &s->rot_point);
            mfile_vec_to_out(&s->rot_dir, &s->rot_dir);
        }
        v3_unit(&s->rot_dir);
        s->clear_abs -= s->rot_point.z;
    }
    if (tol_out)
        *tol_out = s->tol;
    tp_set_cut_kind(s, 1);
    return s;
}

tp_stream *tp_open_default(uint32_t flags, double *tol_out) { return tp_open(flags, tol_out, nullptr, nullptr); }

void tp_reset(tp_stream *s)
{
    s->state = 3;
    s->moves = 0;
    s->pass_len = 0;
    s->run_count = 0;
    s->pass_start_dir.x = DBL_MAX;
    tp_heights_clear(s);
}

/* The pass just begun is taken back whole (invariant 3). */
static void tp_pass_drop(tp_stream *s)
{
    const tp_snapshot &n = s->snap;
    if (n.offset >= 0 && !(s->flags & TP_NO_RECORDS))
        mfile_cut(n.offset);
    if (n.state & 1) {
        if (!(s->flags & TP_KEEP_SHORT))
            tp_reset(s);
        s->state = 3;
        return;
    }
    s->state = n.state;
    s->run_count = 0;
    s->run_pt[0] = n.pos;
    s->run_axis[0] = n.pos_axis;
    s->dir = n.dir;
    s->dir_prev = n.dir_prev;
    s->pass_end = n.pass_end;
    s->pass_end_dir = n.pass_end_dir;
    s->top_pass = n.top_pass;
    s->box_min_pass = n.box_min;
    s->box_max_pass = n.box_max;
    s->clear_abs = n.clear_abs;
    const uint32_t keep = TP_LEAVE_PENDING | TP_LEAVE_ONCE | TP_FULL_RETRACT;
    s->flags = (s->flags & ~keep) | (n.flags & keep);
    if (!(s->flags & TP_KEEP_SHORT)) {
        s->moves = n.moves;
        s->pass_len = n.pass_len;
    }
    mfile_last_set(&n.last);
}

int tp_end_pass(tp_stream *s)
{
    if (!s)
        std::abort();
    if (s->state & 1)
        return -1;
    if (s->run_count > 0)
        tp_emit_run(s);
    s->pass_end = s->run_pt[0];
    s->pass_end_dir = s->dir;
    bool shortp = s->pass_len <= std::fmax(s->min_len, tp_len(s, 2e-5));
    if (!(s->state & 2)) {
        if (shortp) {
            tp_pass_drop(s);
            if (s->flags & TP_CALLER_WRITERS)
                s->write_point(0, nullptr, 0);
            return -1;
        }
        s->state = 2;
        if (!(s->flags & TP_NO_RECORDS))
            mfile_put_rec(MREC_PASS_END, nullptr, 0);
        return 0;
    }
    if (shortp) {
        tp_reset(s);
        if (s->flags & TP_CALLER_WRITERS)
            s->write_point(0, nullptr, 0);
        return -1;
    }
    return 0;
}

static int tp_end_and_leave(tp_stream *s)
{
    int r = tp_end_pass(s);
    if (r != 0 || (s->flags & TP_RAW) || (s->state & 1))
        return -1;
    tp_set_final_leave(s);
    s->flags |= TP_FULL_RETRACT;
    tp_cut_end(s, nullptr, nullptr);
    return 0;
}

int tp_close(tp_stream *s)
{
    if (!s)
        std::abort();
    int r = tp_end_and_leave(s);
    if (s->entries)
        efree(s->entries);
    efree(s);
    return r;
}

int tp_finish(tp_stream *s)
{
    if (!s)
        std::abort();
    uint32_t full = s->flags & TP_FULL_RETRACT;
    int r = tp_end_and_leave(s);
    s->flags = (s->flags & ~TP_FULL_RETRACT) | full;
    tp_reset(s);
    return r;
}

/* ---- settings ---------------------------------------------------------- */

void tp_set_tolerance(tp_stream *s, double tol)
{
    if (tol <= 1e-8) {
        tol = 1e-8;
        s->flags |= TP_NO_MERGE;
    }
    s->tol = tol;
    s->tol_sq = tol * tol;
}

void tp_set_run_tolerance(tp_stream *s, double tol)
{
    tp_set_tolerance(s, tol);
    s->len_scale = s->tol / TP_TOL_REF;
}

void tp_set_min_length(tp_stream *s, double len) { s->min_len = len; }
void tp_set_link_distance(tp_stream *s, double d) { s->link_dist = std::fmax(d, tp_len(s, 1e-4)); }

double tp_len(const tp_stream *s, double v) { return v * s->len_scale; }
void tp_set_feed_distance(tp_stream *s, double d) { s->feed_dist = d; }
void tp_set_ref_height(tp_stream *s, double h) { s->floor = h; }
void tp_set_height(tp_stream *s, double h) { s->link_lift = h; }

void tp_set_lead_words(tp_stream *s, uint32_t in, uint32_t out)
{
    s->in_word = in & 0xffff;
    s->out_word = out & 0xffff;
}

static void tp_conv_vec(tp_stream *s, const vec3 *v, vec3 *out)
{
    if (s->flags & TP_OUTPUT_FRAME)
        *out = *v;
    else
        mfile_vec_to_out(v, out);
}

void tp_set_lead_in(tp_stream *s, const vec3 *dir, double len)
{
    tp_conv_vec(s, dir, &s->in_dir);
    v3_unit(&s->in_dir);
    s->in_len = len;
}

void tp_set_lead_out(tp_stream *s, const vec3 *dir, double len)
{
    tp_conv_vec(s, dir, &s->out_dir);
    v3_unit(&s->out_dir);
    s->out_len = len;
}

/* The stored direction is what lead types 4 and 6 take as it stands, with
** the side already in it (the caller turned it about the axis it kept or
** reversed); type 3 reads its stored vector as frame coordinates from the
** form's angles, so that stays, and types 1, 2 and 5 build their own. No
** type reads a side or a second vector: the reversed-axis option compares
** the axis with the up vector itself, and the lead-out keeps its own. */
void tp_lead_vectors(const vec3 *dir, const vec3 *, int, tp_stream *s)
{
    if ((s->in_word & 7) != 3)
        tp_set_lead_in(s, dir, s->in_len);
}

void tp_set_move_kinds(tp_stream *s, int plunge, int link, int lead_in, int lead_out)
{
    const uint32_t *k = tp_kinds[(s->flags & TP_WIRE) ? 1 : 0];
    s->kind_plunge = k[plunge & 3];
    s->kind_link = k[link & 3];
    s->kind_lead_in = k[lead_in & 3];
    s->kind_lead_out = k[lead_out & 3];
}

void tp_set_cut_kind(tp_stream *s, int kind)
{
    if (s->flags & TP_WIRE)
        s->kind_cut = kind == 0 ? 14 : kind == 11 ? 16 : 15;
    else
        s->kind_cut = static_cast<uint32_t>(kind);
}

void tp_set_up_axis(tp_stream *s, const vec3 *v)
{
    tp_conv_vec(s, v, &s->up);
    v3_unit(&s->up);
}

void tp_set_tool_axis(tp_stream *s, const vec3 *axis, const vec3 *second)
{
    s->flags |= TP_AXIS_SET;
    s->axis_prev = s->axis;
    tp_conv_vec(s, axis, &s->axis);
    v3_unit(&s->axis);
    s->dir_prev = s->dir;
    tp_conv_vec(s, second, &s->dir);
    v3_unit(&s->dir);
}

void tp_set_final_leave(tp_stream *s)
{
    if (!(s->flags & TP_LEAVE_PENDING))
        s->flags |= TP_LEAVE_PENDING | TP_LEAVE_ONCE;
}

void tp_set_flag_ma(tp_stream *s) { s->flags |= TP_MA_NO_LEADS; }

int tp_attach_point(tp_stream *s, const vec3 *p)
{
    if (s->flags & TP_MULTI_AXIS)
        std::abort();
    if (s->n_entries == s->cap_entries) {
        uint32_t cap = s->cap_entries ? s->cap_entries * 2 : 16;
        vec3 *e = static_cast<vec3 *>(emalloc(cap * static_cast<uint32_t>(sizeof(vec3))));
        if (!e)
            return -1;
        if (s->entries) {
            std::memcpy(e, s->entries, s->n_entries * sizeof(vec3));
            efree(s->entries);
        }
        s->entries = e;
        s->cap_entries = cap;
    }
    vec3 q = *p;
    if (!(s->flags & TP_OUTPUT_FRAME))
        mfile_pt_to_out(p, &q);
    s->entries[s->n_entries++] = q;
    return 0;
}

/* ---- pass queries ------------------------------------------------------ */

static void tp_back(tp_stream *s, const vec3 *p, const vec3 *d, vec3 *po, vec3 *dout)
{
    if (s->flags & TP_MULTI_AXIS)
        std::abort();
    if (po) {
        if (s->flags & TP_OUTPUT_FRAME)
            *po = *p;
        else
            mfile_pt_from_out(p, po);
    }
    if (dout) {
        if ((s->flags & TP_OUTPUT_FRAME) || d->x == DBL_MAX)
            *dout = *d;
        else
            mfile_vec_from_out(d, dout);
    }
}

void tp_pass_start_get(tp_stream *s, vec3 *p, vec3 *dir) { tp_back(s, &s->pass_start, &s->pass_start_dir, p, dir); }
void tp_pass_end_get(tp_stream *s, vec3 *p, vec3 *dir) { tp_back(s, &s->pass_end, &s->pass_end_dir, p, dir); }
double tp_pass_top(tp_stream *s) { return s->top_pass; }

void tp_pass_stats(tp_stream *s, tp_pass_info *out)
{
    out->length = s->pass_len;
    out->moves = s->moves;
}
