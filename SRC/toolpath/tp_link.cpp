/*
** tp_link.cpp -- approach, link and leave: how the tool gets to the first
** point of a pass (from the clearance, or from the end of the last pass by a
** link that stays down or lifts a little) and away after the last one.
** One side at a time is planned (rapid point R, feed-plane point C, feed
** start F, lead point L); the moves are then written in a fixed order.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

// Writes the moves that join the passes of a toolpath and open or close them. tp_pass_begin saves
// the stream's state, then picks an approach, a link, or a leave followed by an approach. For
// these, tp_link_plan fills the side's points and returns PL_ bits that tell the writers which of
// them need a move. Where a part guard is set on a multi-axis stream, the moves run on a sphere
// round the part instead, tested through the guard's callback. Flags, tracked heights and the last
// run point live in the stream, so the order of plan, tracking and writing matters.
enum : uint32_t {
    PL_RAPID = 0x1, PL_PLANE = 0x2, PL_FEED = 0x4, PL_LEAD_MOVE = 0x10, PL_LEAD = 0x20,
    PL_REVERSED = 0x100, PL_AXES_DIFFER = 0x200, PL_LEADS_DIFFER = 0x400, PL_NO_FINAL = 0x800,
    PL_WIRE = 0x1000,
};
// M_LINK is combined with M_APPROACH or M_LEAVE, which still pick the side. M_PLAN_ONLY marks a
// look ahead that must not use up the one-time TP_MA_NO_LEADS flag.
enum : uint32_t { M_APPROACH = 0x1, M_LEAVE = 0x2, M_LINK = 0x4, M_PLAN_ONLY = 0x8, M_NO_LEAD = 0x10 };

static const vec3 TP_Z = {0, 0, 1};

static bool tp_guarded(const tp_stream *s);
static void tp_escape(const tp_stream *s, const vec3 *p, const vec3 *a, vec3 out[2]);
static void tp_clearance_way(tp_stream *s, const vec3 *e, const vec3 *a, vec3 out[2]);
static void tp_shell_path(tp_stream *s, const vec3 *e0, const vec3 *e1, const vec3 *a0, const vec3 *a1);

// Menu index 0 makes the plan drop the link lift and the feed plane and take the clearance rise as
// zero.
static bool tp_wire_machine() { return nc_cut_menu_index() == 0; }

void tp_setup_from_params(tp_stream *s, int with_leads)
{
    const cut_param_block &c = cut_params;
    // An empty field becomes DBL_MAX, which tp_link_plan reads as no feed distance: neither the
    // plane point C nor the feed start F gets a move. A typed 0 is different and brings the rapid
    // down to the lead point.
    s->feed_dist = cut_text_empty(c.feed_dist) ? DBL_MAX : cut_text_value(c.feed_dist);
    s->retract_dist = cut_text_value(c.retract_dist);
    s->link_lift = cut_text_value(c.link_lift);
    // Left empty, the limit is DBL_MAX, so the test for a far link in tp_pass_begin cannot
    // succeed. Otherwise it may be given in tool radii: 3 with a radius of 5 gives 15. The floor
    // keeps a zero entry from counting rounding noise as distance.
    if (cut_text_empty(c.link_dist)) {
        s->link_dist = DBL_MAX;
    } else {
        double d = cut_text_value(c.link_dist);
        if (c.link_in_radii > 0)
            d *= tool_cur.radius;
        s->link_dist = std::fmax(d, tp_len(s, 1e-4));
    }
    lead_settings l;
    lead_form_get(&l);
    if (with_leads) {
        int choice = c.lead_choice > 0 ? c.lead_choice : 0;
        s->in_len = l.in_len;
        // The word holds the type in bits 0 to 2, the options in bits 4 to 7 and the choice from
        // bit 8. Type 3, options 1 and choice 1 give 0x113. tp_lead_geom tests 0x10, 0x20 and
        // 0x100 in it, so the layout must stay the same in both places.
        s->in_word = static_cast<uint32_t>((l.in_type & 7) | (l.in_options & 15) << 4 | choice << 8);
        s->out_len = l.out_len;
        s->out_word = static_cast<uint32_t>((l.out_type & 7) | (l.out_options & 15) << 4 | choice << 8);
        const double k = M_PI / 180.0;
        if (l.in_type == 3 || l.in_type == 4) {
            // The two angles in degrees become a unit vector whose flat part points backwards: a =
            // 0, b = 0 gives (-1, 0, 0), and b = 90 gives straight up (0, 0, 1).
            vec3 v = {std::cos(l.in_a * k) * -std::cos(l.in_b * k), std::sin(l.in_a * k) * -std::cos(l.in_b * k),
                      std::sin(l.in_b * k)};
            tp_set_lead_in(s, &v, l.in_len);
        }
        if (l.out_type == 3 || l.out_type == 4) {
            vec3 v = {std::cos(l.out_a * k) * -std::cos(l.out_b * k),
                      std::sin(l.out_a * k) * -std::cos(l.out_b * k), std::sin(l.out_b * k)};
            tp_set_lead_out(s, &v, l.out_len);
        }
    } else {
        // Type 0 falls to the default case of tp_lead_geom, so no lead is made whatever lengths
        // the stream still holds.
        s->in_word = s->out_word = 0;
    }
    tp_set_move_kinds(s, l.kind_plunge, c.link_kind > 0 ? c.link_kind : 0, l.kind_lead_in, l.kind_lead_out);
}

void tp_nearest_attached(tp_stream *s, const vec3 *p, vec3 *out, double *dist_out)
{
    *out = *p;
    // With no entries the result is p itself at distance 0. Otherwise distance is measured in XY,
    // the found point keeps p's height, and on a tie the earlier entry stays.
    double best = 0.0;
    if (s->n_entries > 0) {
        best = DBL_MAX;
        for (uint32_t i = 0; i < s->n_entries; i++) {
            double dx = s->entries[i].x - p->x, dy = s->entries[i].y - p->y;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                *out = {s->entries[i].x, s->entries[i].y, p->z};
            }
        }
    }
    if (dist_out)
        *dist_out = best;
}

static void tp_up_at(tp_stream *s, const vec3 *p, const vec3 *a, vec3 *up)
{
    // On a rotary machine up turns with the tool, so it comes from the point's own axis. Elsewhere
    // it is the stream's fixed direction, whatever the tool's tilt.
    if (s->flags & TP_ROTARY) {
        *up = *a;
        if (s->flags & TP_ROT_ADJUST)
            nc_rotary_axis_adjust(up, p);
        v3_unit(up);
    } else {
        *up = s->up;
    }
}

// Returns 0 with the lead point in lead_out, or -1 with lead_out equal to p, so callers can use L
// either way. up_out is filled before the refusals, vec_out on success alone. The vector is built
// from the pass axis and the travel direction across it.
int tp_lead_geom(tp_stream *s, uint32_t mode, const vec3 *dir, const vec3 *axis, const vec3 *p, const vec3 *p_axis,
                 vec3 *vec_out, vec3 *up_out, vec3 *lead_out)
{
    bool in = (mode & M_APPROACH) != 0;
    uint32_t word = in ? s->in_word : s->out_word;
    double len = in ? s->in_len : s->out_len;
    vec3 stored = in ? s->in_dir : s->out_dir;
    *lead_out = *p;
    vec3 up;
    tp_up_at(s, p, p_axis, &up);
    if (up_out)
        *up_out = up;
    if ((s->flags & TP_ROTARY) && (s->flags & TP_ROT3))
        return -1;
    // A link gets a lead when bit 0x100, the lowest bit of the choice, is set in that side's word;
    // a plain approach or leave does not need it.
    if (len < tp_len(s, 1e-4) || (mode & M_NO_LEAD) || ((mode & M_LINK) && !(word & 0x100)))
        return -1;
    // The flag suppresses leads up to and including the next real approach that gets this far,
    // which clears it. Leaves and look-ahead plans see it but leave it set.
    if (s->flags & TP_MA_NO_LEADS) {
        if (in && !(mode & M_PLAN_ONLY))
            s->flags &= ~TP_MA_NO_LEADS;
        return -1;
    }
    vec3 ax = *axis;
    v3_unit(&ax);
    vec3 m = *dir;
    // What is left of the travel direction is square to the axis. Travel along the axis leaves
    // nothing, and then no lead is made, even for the types that do not use m.
    v3_reject(&m, &ax);
    if (!v3_unit(&m))
        return -1;
    vec3 v;
    switch (word & 7) {
    case 1:
        v = ax;
        break;
    case 2:
        v = m;
        // The lead point lies behind the first point on the way in, and ahead of the last one on
        // the way out.
        if (in)
            v3_scale(&v, -1.0);
        break;
    case 3: {
        vec3 local, y;
        mfile_vec_from_out(&stored, &local);
        // The stored vector is read in a frame that follows the path: x along travel, y across it,
        // z along the axis. A local (-1, 0, 0) therefore gives -m wherever the pass heads.
        v3_cross(&y, &ax, &m);
        v = {0, 0, 0};
        v3_add_scaled(&v, &v, &m, local.x);
        v3_add_scaled(&v, &v, &y, local.y);
        v3_add_scaled(&v, &v, &ax, local.z);
        break;
    }
    case 4:
    case 6:
        v = stored;
        break;
    case 5:
        v = *p_axis;
        break;
    default:
        return -1;
    }
    // This option flattens the lead by removing its part along up. Making it unit length again
    // keeps the lead at its full length; a vector that pointed straight along up has no flat part
    // and gives no lead.
    if (word & 0x10) {
        v3_reject(&v, &up);
        if (!v3_unit(&v))
            return -1;
    }
    bool reversed = v3_dot(&ax, &up) < -1e-8;
    // This option limits the lead to passes whose axis points against up.
    if ((word & 0x20) && !reversed)
        return -1;
    if (vec_out)
        *vec_out = v;
    v3_add_scaled(lead_out, p, &v, len);
    return 0;
}

// Fills the points for one side, working outwards from p: L from the lead, F back along the axis,
// C and R above F. For a link it returns early, with C unset and R set only together with
// PL_RAPID, so callers must look at the bits before using them.
uint32_t tp_link_plan(tp_stream *s, const vec3 *p, const vec3 *a, uint32_t mode, vec3 *R, vec3 *C, vec3 *F, vec3 *L)
{
    bool wire = tp_wire_machine();
    uint32_t r = wire ? (PL_NO_FINAL | PL_WIRE) : 0;
    bool approach = (mode & M_APPROACH) != 0;
    // An approach belongs to the pass about to start, a leave to the one before it, whose axis and
    // direction are kept in the _prev fields.
    const vec3 &ax = approach ? s->axis : s->axis_prev;
    const vec3 &dr = approach ? s->dir : s->dir_prev;
    if (s->flags & TP_NO_LEADS)
        mode |= M_NO_LEAD;
    vec3 up;
    tp_up_at(s, p, a, &up);
    int lead = tp_lead_geom(s, mode, &dr, &ax, p, a, nullptr, nullptr, L);
    if (v3_dot(a, &up) < -1e-8)
        r |= PL_REVERSED;
    if (lead == 0) {
        r |= PL_LEAD_MOVE | PL_LEAD;
        if (!(s->flags & TP_NO_LEAD_TRACK))
            tp_track(s, L, a);
    }
    bool link = (mode & M_LINK) != 0;
    vec3 au = *a;
    v3_unit(&au);
    // A link lifts along the tool's own axis rather than up, so a tilted tool draws straight back.
    if (link && !wire && s->link_lift > tp_len(s, 1e-4)) {
        r |= PL_RAPID;
        v3_add_scaled(R, L, &au, s->link_lift);
    }
    // A tool tilted against up cannot be brought down on its point along up, so it gets a start
    // point F back along its axis. Both vectors are unit length, so 1e-4 is about that many
    // radians of tilt.
    if (!link && (s->flags & TP_MULTI_AXIS) && v3_dist(&au, &up) > 1e-4 && s->feed_dist != DBL_MAX &&
        s->feed_dist >= tp_len(s, 1e-4)) {
        r |= PL_FEED;
        v3_add_scaled(F, L, &au, s->feed_dist);
    } else {
        *F = *L;
    }
    if (link)
        return r;
    double hc = tp_clear_height(s) - tp_height(s, F, a);
    // The plane point is worth a move only if the clearance lies higher than it. With the
    // clearance at 50, F at 2 and a feed distance of 3, hc is 48: R is at height 50 and C at 5.
    if (!(mode & (M_LEAVE | M_LINK)) && !wire && s->feed_dist != DBL_MAX && hc - tp_len(s, 1e-4) > s->feed_dist) {
        r |= PL_PLANE;
        v3_add_scaled(C, F, &up, s->feed_dist);
        // With a feed distance of about zero the rapid already ends on L. The move to L is
        // dropped, or without a lead, where L is p, the final move, so that no point is written
        // twice.
        if (s->feed_dist < tp_len(s, 1e-4)) {
            if (r & PL_LEAD_MOVE)
                r &= ~PL_LEAD_MOVE;
            else
                r |= PL_NO_FINAL;
        }
    } else {
        *C = *F;
    }
    r |= PL_RAPID;
    // With no rise left, R falls on F. A leave then needs no rapid; an approach still has to get
    // there, so it keeps the rapid and drops the next move, which would otherwise go to the place
    // just reached.
    if (wire || hc < tp_len(s, 1e-4)) {
        hc = 0.0;
        if (!approach) {
            r &= ~PL_RAPID;
        } else if (r & PL_LEAD_MOVE) {
            r &= ~PL_LEAD_MOVE;
        } else {
            r |= PL_NO_FINAL;
        }
    }
    v3_add_scaled(R, F, &up, hc);
    return r;
}

/* ---- writing ----------------------------------------------------------- */

static void tp_rapid(tp_stream *s, const vec3 *p, const vec3 *a) { tp_write_move(s, 0, p, a, 0); }

// Writes the point with no axis, straight to the file and past tp_write_move.
static void tp_rapid_default(const vec3 *p) { mfile_put_point(0, p); }

static void tp_comp_at(tp_stream *s, const vec3 *p, const vec3 *a, uint32_t code)
{
    // The stream's own code decides, even when the caller passes another one: the 40 written on
    // leaving appears just where a code was set for the stream.
    if (!s->comp_code)
        return;
    if (a)
        mfile_put_point_axis(code, p, a);
    else
        mfile_put_point(code, p);
}

static void tp_rapid_axis(tp_stream *s, const vec3 *p, vec3 *V)
{
    /* the rapid axis: the point's axis adjusted for the rotary axis, or Z */
    (void)s;
    (void)p;
    *V = TP_Z;
}

// Writes a whole approach from the clearance down to p. The plan is made for E, the nearest
// attached point, so the tool goes down there and travels to p afterwards. TP_STYLE decides where
// the axis turns to a: by the rapid point, after it, or down at the feed start.
void tp_cut_start(tp_stream *s, const vec3 *p, const vec3 *a)
{
    if (s->flags & TP_CALLER_WRITERS)
        std::abort();
    bool full = (s->flags & TP_FULL_RETRACT) || (s->state & 1);
    vec3 E, R, C, F, L, V;
    double dist;
    tp_nearest_attached(s, p, &E, &dist);
    uint32_t r = tp_link_plan(s, &E, a, M_APPROACH, &R, &C, &F, &L);
    // The plan comes first because it reads the clearance height from the tracking as it stands.
    // Its own tracking of L falls before this clear, so L is tracked again for the new pass.
    tp_track_clear_pass(s);
    if ((r & PL_LEAD) && !(s->flags & TP_NO_LEAD_TRACK))
        tp_track(s, &L, a);
    tp_track(s, p, a);
    // Going down at E leaves p still to be reached, so a lead move and a final move are forced.
    // With an entry at (10, 0) and p at (14, 0), the tool plunges at 10 and leads in to 14.
    if (s->n_entries > 0 && v3_dist(&E, p) > tp_len(s, 1e-4)) {
        r |= PL_LEAD_MOVE | PL_LEAD;
        r &= ~PL_NO_FINAL;
    }
    tp_rapid_axis(s, p, &V);
    bool ma = (s->flags & TP_MULTI_AXIS) != 0;
    // Here the tool plunges directly from the rapid or plane point to p; F and L are not used.
    if (s->flags & TP_ROT3) {
        tp_rapid(s, &R, a);
        if (r & PL_PLANE)
            tp_rapid(s, &C, a);
        tp_write_move(s, s->kind_plunge, p, a, 1);
    } else {
        int style = static_cast<int>((s->flags & TP_STYLE) >> 4);
        if (style <= 1) {
            if (ma) {
                if (full)
                    tp_rapid(s, &R, &V);
                else if (style == 1)
                    tp_rapid_default(&R);
            }
            tp_rapid(s, &R, a);
            tp_comp_at(s, &R, a, s->comp_code);
            if (r & PL_PLANE)
                tp_rapid(s, &C, a);
            if (r & PL_FEED)
                tp_write_move(s, s->kind_plunge, &F, a, 1);
            if (r & PL_LEAD_MOVE)
                tp_plunge_to(s, &L, a);
        } else if (style == 2) {
            if (full)
                tp_rapid(s, &R, &V);
            else
                tp_rapid_default(&R);
            tp_comp_at(s, &R, nullptr, s->comp_code);
            if (r & PL_PLANE)
                tp_rapid(s, &C, a);
            if (r & PL_FEED)
                tp_write_move(s, s->kind_plunge, &F, a, 1);
            if (r & PL_LEAD_MOVE)
                tp_plunge_to(s, &L, a);
        } else {
            // From style 3 on the tool stays on V, or is written without an axis, down to F, and
            // turns there.
            if (full)
                tp_rapid(s, &R, &V);
            else
                tp_rapid_default(&R);
            if (r & PL_PLANE) {
                if (full)
                    tp_rapid(s, &C, &V);
                else
                    tp_rapid_default(&C);
            }
            if (r & PL_FEED) {
                if (!full) {
                    mfile_put_point(s->kind_plunge, &F);
                } else {
                    // The ramp is changed for this one plunge, so that it runs the way the axis
                    // leans from V, and is then put back for the plunges that follow. Where a does
                    // not lean from V, the direction across travel and axis is used instead.
                    tp_ramp saved = s->ramp;
                    s->ramp.centred = 0;
                    vec3 d = *a;
                    v3_reject(&d, &V);
                    if (!v3_unit(&d)) {
                        v3_cross(&d, &s->dir, a);
                        v3_reject(&d, &V);
                        v3_unit(&d);
                    }
                    s->ramp.dir = d;
                    tp_plunge_to(s, &F, &V);
                    s->ramp = saved;
                }
                // F is written again with the point's axis, so the tool turns on the spot before
                // it goes on to L.
                if (ma) {
                    tp_write_move(s, s->kind_lead_in, &F, a, 1);
                    if (full)
                        tp_plunge_to(s, &F, a);
                }
            }
            if (r & PL_LEAD_MOVE)
                tp_plunge_to(s, &L, a);
            tp_comp_at(s, &L, a, s->comp_code);
        }
        if (!(r & PL_NO_FINAL)) {
            if (r & PL_LEAD_MOVE)
                tp_write_move(s, s->kind_lead_in, p, a, 1);
            else
                tp_plunge_to(s, p, a);
        }
    }
    if (!(s->flags & TP_NO_RECORDS))
        mfile_put_rec(MREC_APPROACH_END, nullptr, 0);
    // The forced leave has now been carried out. Clearing the pending bit with it lets later
    // passes link again; a pending bit set without TP_LEAVE_ONCE stays.
    if (s->flags & TP_LEAVE_ONCE)
        s->flags &= ~(TP_LEAVE_ONCE | TP_LEAVE_PENDING);
}

void tp_cut_end(tp_stream *s, const vec3 *next, const vec3 *next_axis)
{
    vec3 R, C, F, L, V;
    if (next) {
        vec3 a = next_axis ? *next_axis : s->axis;
        // The points from this plan are overwritten by the leave's own plan below. What remains is
        // the tracking of the next pass's lead point, which therefore comes before the leave's
        // clearance height is worked out.
        tp_link_plan(s, next, &a, M_APPROACH | M_PLAN_ONLY, &R, &C, &F, &L);
    }
    // Both are copies, so they still hold the pass end after the writes below.
    const vec3 q = s->run_pt[0];
    const vec3 b = s->run_axis[0];
    if (tp_guarded(s)) {
        vec3 out[2], top[2];
        tp_escape(s, &q, &b, out);
        if (v3_dist(&out[0], &q) > tp_len(s, 1e-4))
            tp_write_move(s, 0, &out[0], &b, 0);
        tp_write_move(s, 0, &out[1], &b, 0);
        // On a rotary machine both top points equal out[1], and the distance tests then skip the
        // shell path and the rise.
        tp_clearance_way(s, &out[1], &b, top);
        if (v3_dist(&top[0], &out[1]) > tp_len(s, 1e-4))
            tp_shell_path(s, &out[1], &top[0], &b, &b);
        if (v3_dist(&top[1], &top[0]) > tp_len(s, 1e-4))
            tp_write_move(s, 0, &top[1], &b, 0);
        return;
    }
    bool full = (s->flags & TP_FULL_RETRACT) && (s->flags & TP_MULTI_AXIS);
    uint32_t r = tp_link_plan(s, &q, &b, M_LEAVE, &R, &C, &F, &L);
    tp_rapid_axis(s, &q, &V);
    if (s->flags & TP_ROT3) {
        tp_rapid(s, &R, &b);
        return;
    }
    int style = static_cast<int>((s->flags & TP_STYLE) >> 4);
    // The points are written from the part outwards, L, F, then R, the reverse of an approach.
    if (r & PL_LEAD_MOVE)
        tp_write_move(s, s->kind_lead_out, &L, &b, 1);
    if (r & PL_FEED)
        tp_write_move(s, s->kind_lead_out, &F, &b, 1);
    if (style <= 1) {
        if (r & PL_RAPID)
            tp_rapid(s, &R, &b);
        if (r & PL_RAPID)
            tp_comp_at(s, &R, &b, 40);
        if (full)
            tp_rapid(s, &R, &V);
    } else if (style == 2) {
        if (full)
            tp_rapid(s, &R, &V);
        else if (r & PL_RAPID)
            tp_rapid(s, &R, &b);
        if (r & PL_RAPID)
            tp_comp_at(s, &R, &b, 40);
    } else {
        tp_comp_at(s, &F, &b, 40);
        // As in the approach, this style turns the axis at F, at feed, before the tool rises.
        if (full) {
            tp_write_move(s, s->kind_lead_out, &F, &V, 1);
            if (r & PL_RAPID)
                tp_rapid(s, &R, &V);
        } else if (r & PL_RAPID) {
            tp_rapid(s, &R, &b);
        }
    }
}

// Joins two passes without going to the clearance. Both sides are planned as links; if either
// keeps its lift the tool crosses over there, and otherwise it stays down and takes any height
// difference as a separate step.
void tp_link(tp_stream *s, const vec3 *p0, const vec3 *a0, const vec3 *p1, const vec3 *a1)
{
    if (s->flags & TP_CALLER_WRITERS) {
        s->write_point(1, p1, s->run_kind);
        return;
    }
    vec3 R0, C0, F0, L0, R1, C1, F1, L1;
    uint32_t r0 = tp_link_plan(s, p0, a0, M_LEAVE | M_LINK, &R0, &C0, &F0, &L0);
    uint32_t r1 = tp_link_plan(s, p1, a1, M_APPROACH | M_LINK, &R1, &C1, &F1, &L1);
    tp_track_clear_pass(s);
    if (r1 & PL_LEAD)
        tp_track(s, &L1, a1);
    // With one axis against up and the other along it, the two lifts would draw the tool opposite
    // ways, so both are dropped.
    if ((r0 & PL_REVERSED) != (r1 & PL_REVERSED)) {
        r0 &= ~PL_RAPID;
        r1 &= ~PL_RAPID;
        r1 |= PL_AXES_DIFFER;
        if ((r0 & PL_LEAD) != (r1 & PL_LEAD))
            r1 |= PL_LEADS_DIFFER;
    }
    double dh = tp_height(s, &L1, a1) - tp_height(s, &L0, a0);
    const double near = tp_len(s, 1e-4);
    // A step down has to go in at an attached point. R1 is put above it, at the first side's
    // lifted height or else at p0's height, so the tool crosses before it descends; L1 becomes the
    // attached point, and p1 is reached from there.
    if (dh < -near && s->n_entries > 0) {
        vec3 E;
        tp_nearest_attached(s, p1, &E, nullptr);
        if (!(r1 & PL_RAPID)) {
            R1 = {E.x, E.y, p0->z};
            if (v3_dist(&R1, p0) > near)
                r1 |= PL_RAPID;
        } else {
            R1 = {E.x, E.y, R0.z};
        }
        L1 = E;
        if (v3_dist(&E, p1) > near)
            r1 |= PL_LEAD_MOVE | PL_LEAD;
    }
    // Two lifts at the same XY place would only go up and come down again, so the link stays down
    // instead.
    if ((r0 & PL_RAPID) && (r1 & PL_RAPID)) {
        double dx = R0.x - R1.x, dy = R0.y - R1.y;
        if (dx * dx + dy * dy < near * near) {
            r0 &= ~PL_RAPID;
            r1 &= ~PL_RAPID;
        }
    }
    if (r0 & PL_LEAD_MOVE)
        tp_write_move(s, s->kind_lead_out, &L0, a0, 1);
    if (r0 & PL_RAPID)
        tp_write_move(s, s->kind_lead_out, &R0, a0, 1);
    if ((!(r0 & PL_RAPID) && !(r1 & PL_RAPID)) || (r1 & PL_LEADS_DIFFER)) {
        // For two reversed tools, drawing back means going down, so the sign is turned. With dh =
        // -3 the value is 3 and the case below is taken: Q then lies 3 under L0, at L1's height.
        double dhp = dh;
        if ((r0 & PL_REVERSED) && (r1 & PL_REVERSED))
            dhp = -dh;
        if (std::fabs(dhp) < s->tol) {
            if (v3_dist(&L1, &L0) > tp_len(s, 2e-5))
                tp_write_move(s, s->kind_link, &L1, a1, 1);
        } else if (dhp >= s->tol) {
            // The tool first draws back to L1's height and then crosses. If Q already is L1, the
            // sideways move is gone and one move does both.
            vec3 lift, Q;
            tp_up_at(s, p0, a0, &lift);
            v3_add_scaled(&Q, &L0, &lift, dh);
            if (v3_dist(&Q, &L1) >= near)
                tp_write_move(s, s->kind_lead_out, &Q, a0, 1);
            tp_write_move(s, s->kind_link, &L1, a1, 1);
        } else {
            // The tool crosses at L0's height and then goes down: with dh = -3, Q is 3 above L1.
            // Crossing first keeps it from cutting down at a slant.
            vec3 lift, Q;
            tp_up_at(s, p1, a1, &lift);
            v3_add_scaled(&Q, &L1, &lift, -dh);
            if (v3_dist(&Q, &L0) >= near)
                tp_write_move(s, s->kind_link, &Q, a1, 1);
            tp_plunge_to(s, &L1, a1);
        }
        // The tool now stands on L1. Without a lead move that is p1, so nothing is left to do;
        // with one, clearing the bit stops L1 from being written again and leaves the move to p1.
        if (!(r1 & PL_LEAD_MOVE))
            r1 |= PL_NO_FINAL;
        else
            r1 &= ~(PL_LEAD_MOVE | PL_LEAD);
        r1 &= ~PL_RAPID;
    }
    if (r1 & PL_RAPID)
        tp_write_move(s, s->kind_lead_in, &R1, a1, 1);
    if (!(r1 & PL_LEAD_MOVE)) {
        if (!(r1 & PL_NO_FINAL))
            tp_plunge_to(s, p1, a1);
    } else {
        tp_plunge_to(s, &L1, a1);
        tp_write_move(s, s->kind_lead_in, p1, a1, 1);
    }
    if (!(s->flags & TP_NO_RECORDS))
        mfile_put_rec(MREC_APPROACH_END, nullptr, 0);
}

/* ---- multi-axis links round the part ------------------------------------ */

void tp_set_part_guard(tp_stream *s, const tp_part_guard *g) { s->guard = g ? *g : tp_part_guard{}; }

/* The guard's test of the move from a (axis aa) to b (axis ab), asked of
** the tool's centre. */
static bool tp_clear(const tp_stream *s, const vec3 *a, const vec3 *aa, const vec3 *b, const vec3 *ab)
{
    vec3 ua = *aa, ub = *ab, ca, cb;
    v3_unit(&ua);
    v3_unit(&ub);
    // The axes need not be unit length. With a shift of 3, the point (0, 0, 10) and the axis (0,
    // 0, 2) give the centre (0, 0, 13).
    v3_add_scaled(&ca, a, &ua, s->guard.shift);
    v3_add_scaled(&cb, b, &ub, s->guard.shift);
    return s->guard.clear(&ca, &cb, s->guard.ctx) != 0;
}

static bool tp_guarded(const tp_stream *s)
{
    // Without a callback the ordinary plans are used.
    return (s->flags & TP_MULTI_AXIS) && !(s->flags & (TP_CALLER_WRITERS | TP_RAW)) && s->guard.clear;
}

/* The shell the links run on: chords of 20 degrees between its points
** stay outside the part's sphere. */
static constexpr double TP_SHELL_STEP = M_PI / 9.0;
static double tp_shell_radius(const tp_stream *s)
{
    // The middle of a 20 degree chord lies at cos 10 of the radius, so dividing by it puts that
    // middle back on the sphere. For a radius of 100 and no shift the shell is about 101.54. The
    // shift is added because the tool's centre may lie that far from the written point.
    return (s->guard.radius + std::fabs(s->guard.shift)) / std::cos(0.5 * TP_SHELL_STEP);
}

/* Where the ray from q along unit d leaves the shell (q inside it). */
static vec3 tp_shell_exit(const tp_stream *s, const vec3 *q, const vec3 *d)
{
    vec3 w, e;
    v3_sub(&w, &s->guard.centre, q);   /* q - centre */
    double rs = tp_shell_radius(s), b = v3_dot(&w, d), c = v3_dot(&w, &w) - rs * rs;
    // This is the far root of |w + t d| = rs. With rs = 10 and q 4 from the centre heading out, b
    // = 4 and c = -84, so t = 6. At 12 from the centre t would be -2, and the clamp leaves q where
    // it is.
    double t = -b + std::sqrt(std::fmax(0.0, b * b - c));
    v3_add_scaled(&e, q, d, std::fmax(0.0, t));
    return e;
}

/* The way out from the pass end p along axis a to the shell: the point a
** lift up the axis, then the shell along the first of the axis, up, down
** or away from the centre that keeps the tool clear. out[0], out[1]. */
static void tp_escape(const tp_stream *s, const vec3 *p, const vec3 *a, vec3 out[2])
{
    vec3 au = *a;
    v3_unit(&au);
    v3_add_scaled(&out[0], p, &au, s->guard.lift);
    // If the lift itself is not clear, the way to the shell starts from p.
    if (!tp_clear(s, p, a, &out[0], a))
        out[0] = *p;
    vec3 radial;
    v3_sub(&radial, &s->guard.centre, &out[0]);
    vec3 up = s->up, down = s->up;
    v3_scale(&down, -1.0);
    const vec3 dirs[4] = {au, up, down, radial};
    for (int k = 0; k < 4; k++) {
        vec3 d = dirs[k];
        // Starting exactly at the centre gives no direction away from it, so that choice is
        // skipped.
        if (!v3_unit(&d))
            continue;
        out[1] = tp_shell_exit(s, &out[0], &d);
        if (tp_clear(s, &out[0], a, &out[1], a))
            return;
    }
    out[1] = tp_shell_exit(s, &out[0], &au);
}

/* The way between the shell point e and the clearance: out[0] the shell's
** point from which the tool rises clear of the part (e itself where it
** lies on the upper half; else the shell's equator above it), out[1] the
** clearance height above that. A rotary machine's tool rises along its
** own axis: e is its clearance. */
static void tp_clearance_way(tp_stream *s, const vec3 *e, const vec3 *a, vec3 out[2])
{
    out[0] = out[1] = *e;
    if (s->flags & TP_ROTARY)
        return;
    const vec3 &c = s->guard.centre, &up = s->up;
    vec3 w;
    v3_sub(&w, &c, e);   /* e - centre */
    const double h = v3_dot(&w, &up);
    // Below the centre, a straight rise could run through the part. The point is moved out level
    // with the centre, and the shell path takes the tool round to it.
    if (h < 0.0) {
        v3_add_scaled(&w, &w, &up, -h);
        if (!v3_unit(&w)) {
            /* right under the centre: out the way the axis leans */
            w = *a;
            v3_reject(&w, &up);
            if (!v3_unit(&w)) {
                // The helper is the x axis unless up nearly lies along it; the cross product would
                // then be close to zero.
                vec3 t = std::fabs(up.x) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
                v3_cross(&w, &up, &t);
                v3_unit(&w);
            }
        }
        v3_add_scaled(&out[0], &c, &w, tp_shell_radius(s));
    }
    const double rise = tp_clear_height(s) - tp_height(s, &out[0], a);
    out[1] = out[0];
    // A shell point already above the clearance is not brought down: at height 30 with the
    // clearance at 50 the rise is 20, at 60 there is none.
    if (rise > 0.0)
        v3_add_scaled(&out[1], &out[0], &up, rise);
}

/* The axis a fraction f of the way from a0 to a1. */
static vec3 tp_axis_between(const vec3 *a0, const vec3 *a1, double f)
{
    vec3 a;
    // The blend is linear, so the turn is not quite even: for unit axes 90 degrees apart, f = 0.25
    // gives about 18.4 degrees. Opposite axes cancel at the middle, and there a1 is taken.
    v3_lincomb(&a, a0, 1.0 - f, a1, f);
    if (!v3_unit(&a))
        a = f < 0.5 ? *a0 : *a1;
    return a;
}

/* Rapids on the shell from e0 to e1, the axis turning from a0 to a1. */
static void tp_shell_path(tp_stream *s, const vec3 *e0, const vec3 *e1, const vec3 *a0, const vec3 *a1)
{
    const vec3 &c = s->guard.centre;
    vec3 u0, u1;
    v3_sub(&u0, &c, e0);
    v3_sub(&u1, &c, e1);
    if (!v3_unit(&u0) || !v3_unit(&u1)) {
        tp_write_move(s, 0, e1, a1, 0);
        return;
    }
    // Rounding can push the product of two unit vectors just past 1, where acos has no value.
    double ang = std::acos(std::fmax(-1.0, std::fmin(1.0, v3_dot(&u0, &u1))));
    vec3 w;   /* u1's part across u0, or any direction across it */
    v3_add_scaled(&w, &u1, &u0, -v3_dot(&u1, &u0));
    // For equal or opposite directions no plane is defined, so an arbitrary one through u0 is
    // used.
    if (!v3_unit(&w)) {
        vec3 t = std::fabs(u0.x) < 0.9 ? vec3{1, 0, 0} : vec3{0, 1, 0};
        v3_cross(&w, &u0, &t);
        v3_unit(&w);
    }
    const double rs = tp_shell_radius(s);
    // 50 degrees gives 3 chords, with points at about 16.7 and 33.3 degrees. The small term keeps
    // an exact 40 degrees at 2 chords in spite of rounding, and one chord is the least.
    int n = std::max(1, (int)std::ceil(ang / TP_SHELL_STEP - 1e-9));
    for (int k = 1; k < n; k++) {
        double t = ang * k / n;
        vec3 d, q;
        v3_lincomb(&d, &u0, std::cos(t), &w, std::sin(t));
        v3_add_scaled(&q, &c, &d, rs);
        vec3 ak = tp_axis_between(a0, a1, (double)k / n);
        tp_write_move(s, 0, &q, &ak, 0);
    }
    // The end is written as given rather than computed, so the tool arrives on it exactly.
    tp_write_move(s, 0, e1, a1, 0);
}

/* The tool from the shell down its axis onto p. */
static void tp_guarded_enter(tp_stream *s, const vec3 in[2], const vec3 *p, const vec3 *a)
{
    // Expects the tool at in[1]. A caller that has already brought it to in[0] sets both equal,
    // and the rapid is skipped.
    tp_track_clear_pass(s);
    tp_track(s, p, a);
    if (v3_dist(&in[1], &in[0]) > tp_len(s, 1e-4))
        tp_write_move(s, 0, &in[0], a, 0);
    tp_write_move(s, s->kind_plunge, p, a, 1);
    if (!(s->flags & TP_NO_RECORDS))
        mfile_put_rec(MREC_APPROACH_END, nullptr, 0);
    if (s->flags & TP_LEAVE_ONCE)
        s->flags &= ~(TP_LEAVE_ONCE | TP_LEAVE_PENDING);
}

/* down: the link may stay on the part, as a link that is not left far
** does; it does where the straight move keeps the tool clear. */
static void tp_guarded_link(tp_stream *s, const vec3 *p0, const vec3 *a0, const vec3 *p1, const vec3 *a1, bool down)
{
    if (down && tp_clear(s, p0, a0, p1, a1)) {
        tp_track_clear_pass(s);
        tp_track(s, p1, a1);
        tp_write_move(s, s->kind_link, p1, a1, 1);
        if (!(s->flags & TP_NO_RECORDS))
            mfile_put_rec(MREC_APPROACH_END, nullptr, 0);
        return;
    }
    vec3 out[2], in[2];
    tp_escape(s, p0, a0, out);
    // The way in is planned as a way out from p1 and then run backwards, from in[1] to in[0] to
    // p1.
    tp_escape(s, p1, a1, in);
    if (v3_dist(&out[0], p0) > tp_len(s, 1e-4))
        tp_write_move(s, 0, &out[0], a0, 0);
    if (tp_clear(s, &out[0], a0, &in[0], a1)) {
        /* the short way, a lift above the part */
        in[1] = in[0];
        tp_write_move(s, 0, &in[0], a1, 0);
        tp_guarded_enter(s, in, p1, a1);
        return;
    }
    if (v3_dist(&out[1], &out[0]) > tp_len(s, 1e-4))
        tp_write_move(s, 0, &out[1], a0, 0);
    tp_shell_path(s, &out[1], &in[1], a0, a1);
    tp_guarded_enter(s, in, p1, a1);
}

/* The first point of a pass: approach, link, or leave and approach. */
void tp_pass_begin(tp_stream *s, const vec3 *p, const vec3 *a, uint32_t kind)
{
    // Taken before any move is written or flag changed, so it holds the stream as the last pass
    // left it. An offset of -1 says that no records are being written.
    tp_snapshot &n = s->snap;
    n.offset = (s->flags & TP_NO_RECORDS) ? -1 : mfile_offset();
    n.state = s->state;
    n.flags = s->flags;
    n.pos = s->run_pt[0];
    n.pos_axis = s->run_axis[0];
    n.dir = s->dir;
    n.dir_prev = s->dir_prev;
    n.pass_end = s->pass_end;
    n.pass_end_dir = s->pass_end_dir;
    mfile_last_get(&n.last);
    n.box_min = s->box_min_pass;
    n.box_max = s->box_max_pass;
    n.top_pass = s->top_pass;
    n.clear_abs = s->clear_abs;
    n.moves = s->moves;
    n.pass_len = s->pass_len;

    s->pass_start = *p;
    if ((s->state & 1) && tp_guarded(s)) {
        vec3 in[2], top[2];
        // The guarded leave run backwards: clearance, down to the shell, along it, then in to p.
        tp_escape(s, p, a, in);
        tp_clearance_way(s, &in[1], a, top);
        tp_write_move(s, 0, &top[1], a, 0);
        if (v3_dist(&top[1], &top[0]) > tp_len(s, 1e-4))
            tp_write_move(s, 0, &top[0], a, 0);
        if (v3_dist(&top[0], &in[1]) > tp_len(s, 1e-4))
            tp_shell_path(s, &top[0], &in[1], a, a);
        tp_guarded_enter(s, in, p, a);
    } else if (s->state & 1) {
        // p is tracked before tp_cut_start makes its plan, which reads the clearance height before
        // tracking p itself.
        tp_track_clear_pass(s);
        tp_track(s, p, a);
        if (s->flags & TP_CALLER_WRITERS)
            s->write_point(1, p, kind);
        else if (s->flags & TP_RAW)
            tp_write_move(s, s->kind_cut, p, a, 1);
        else
            tp_cut_start(s, p, a);
    } else if (s->flags & TP_CALLER_WRITERS) {
        s->write_point(1, p, kind);
    } else {
        vec3 target = *p;
        const vec3 &pos = s->run_pt[0];
        // When the pass starts lower, the tool will go in at an attached point, so the link's
        // length is measured to that point instead of p.
        if (s->n_entries > 0 && tp_height(s, p, a) < tp_height(s, &pos, &s->run_axis[0]) - tp_len(s, 1e-4))
            tp_nearest_attached(s, p, &target, nullptr);
        vec3 d;
        v3_sub(&d, &target, &pos);
        // Height does not count towards the link's length except on a rotary machine, where the
        // full distance is used.
        if (!(s->flags & TP_ROTARY)) {
            vec3 up = s->up;
            v3_reject(&d, &up);
        }
        double dist = v3_len(&d);
        // Must come before the leave flags are tested below. With a limit of 10, a link of 12 gets
        // here and one of 10 does not.
        if ((s->flags & TP_LEAVE_FAR) && dist > s->link_dist)
            tp_set_final_leave(s);
        if (tp_guarded(s)) {
            // pos refers to the run point inside the stream, so copies are handed on that the
            // writes cannot change.
            vec3 p0 = pos, a0 = s->run_axis[0];
            tp_guarded_link(s, &p0, &a0, p, a,
                            !(s->flags & (TP_LEAVE_PENDING | TP_LEAVE_ALWAYS)) || dist <= tp_len(s, 1e-4));
        } else if (!(s->flags & (TP_LEAVE_PENDING | TP_LEAVE_ALWAYS)) || dist <= tp_len(s, 1e-4)) {
            vec3 p0 = pos, a0 = s->run_axis[0];
            tp_link(s, &p0, &a0, p, a);
        } else {
            // The next point is passed along so that its lead is tracked before the leave's height
            // is found.
            tp_cut_end(s, p, a);
            tp_cut_start(s, p, a);
        }
    }
    // p is now the last run point, from which the next link starts. The zero state makes the next
    // pass link or leave rather than approach as a first one.
    s->run_pt[0] = *p;
    s->run_axis[0] = *a;
    s->run_count = 0;
    s->state = 0;
}
