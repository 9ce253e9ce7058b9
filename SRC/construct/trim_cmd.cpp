/*
** trim_cmd.cpp -- the trim menu: two picked elements trimmed (or broken, the
** cut-off piece kept) at the point where they cross, stepping through the
** crossings and kept sides, and a picked curve cut back or extended to a
** set of boundary curves. Every change goes into the trim records, so the
** remove item puts the elements back as they were.
*/
#include "construct/trim_cmd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "construct/xform.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/bset.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "surfaces/cand.h"
#include "surfaces/surf_split.h"

// Trims two picked elements at their crossing, or cuts and extends a picked curve to a set of
// boundaries. trim_menu runs the menu loop: items 0 and 1 collect picks in trim_pick_loop, which
// then calls trim_build; items 3 and 4 collect boundaries in trim_boundary_cmd, which hands picks
// to trim_boundary_pick. Both paths share trim_tab and trim_count for undoing, and created_count
// and cand_shown for added pieces. trim_build can run again for another cand_index, because
// zeroing the pick buffer's count leaves its handles and screen points in place.
uint32_t trim_last_item;

namespace {
constexpr int TR_MENU = 295;
constexpr int TR_FLAGS_PICK = MENU_GRAPHICS_CLICK | MENU_CLICK_FN | MENU_KEEP_CURSOR;
constexpr int TR_FLAGS = MENU_GRAPHICS_CLICK | MENU_CLICK_FN;
constexpr int TM_NEXT = 145, TM_SELECT = 146, TM_TRIM = 147, TM_BREAK = 148;
constexpr int TM_PROMPT_TRIM = 150, TM_PROMPT_BREAK = 151, TM_ONE = 152, TM_PICK = 153;
constexpr int TM_FIRST_KEPT = 154, TM_SIDE = 160, TM_REMOVE = 161, TM_POINT = 196;
constexpr int TM_FIRST = 409, TM_SECOND = 410, TM_GROUPED_CURVE = 660, TM_GROUPED = 893;
constexpr int TM_BOUNDARIES = 981, TM_CUT_PICK = 982, TM_IS_BOUNDARY = 983, TM_NO_CROSS = 984;
constexpr uint32_t TR_NO = 0xFFFFFFFFu;
/* Tolerances against the size of the picked curve. */
constexpr double TR_TOL = 5e-5;
constexpr double TR_TURN = 2 * M_PI;

// One bit per entity type, the form that sel_set_type_mask takes, so masks can be joined with a
// plain or.
constexpr uint32_t TR_TM_POINT = 1u << ENT_POINT, TR_TM_LINE = 1u << ENT_LINE;
constexpr uint32_t TR_TM_ARC = 1u << ENT_ARC, TR_TM_SPLINE = 1u << ENT_SPLINE;
constexpr uint32_t TR_TM_NURBS = 1u << ENT_NURBS_CURVE;
constexpr uint32_t TR_TM_SURF = (1u << ENT_GRID_SURF) | (1u << ENT_NURBS_SURF);
constexpr uint32_t TR_TM_CURVES = TR_TM_LINE | TR_TM_ARC | TR_TM_SPLINE | TR_TM_NURBS;

// A handle that resolves to no record counts as not grouped, so callers must catch dead handles
// themselves.
bool tr_grouped(int32_t h)
{
    uint32_t off = ent_offset(h, 0, nullptr);
    return off && grp_has_owner(off);
}

// Yields 0 unless ent_offset writes a type for the handle.
uint8_t tr_type(int32_t h)
{
    uint8_t t = 0;
    ent_offset(h, 0, &t);
    return t;
}

vec3 tr_at(curve_obj *c, double t)
{
    vec3 p;
    curve_eval(c, CURVE_Q_BASE | CURVE_Q_POINT, &t, &p);
    return p;
}

/* A record for the next change (the second slot is reused past two). */
trim_rec *tr_slot()
{
    // With one record in use this gives trim_tab[1], and with two in use trim_tab[1] again, so a
    // third change overwrites the second record and trim_count stays at 2.
    trim_rec *t = &trim_tab[trim_count < 2 ? trim_count : 1];
    std::memset(t, 0, sizeof *t);
    // These three need all ones after the memset, because 0 is a usable handle.
    t->piece = TR_NO;
    t->handle2 = TR_NO;
    t->made = TR_NO;
    if (trim_count < 2)
        trim_count++;
    return t;
}

/* ---- trimming at the crossing of two picks ---- */

/* The parameter of the pick on a curve and of the crossing, for the kept
** side of a cut by parameter; worked out for the first solution only. */
struct tr_side {
    int32_t handle = -1;
    double  pick = 0, cross = 0;
    int     ok = 0;
};
tr_side tr_sides[2];
int     tr_same_curve;

// Fills s with the parameter nearest to the crossing p and the parameter under the screen pick.
// The side is written after both searches succeed, so a failure leaves s as it was and ok stays
// unset for a fresh side.
int tr_curve_params(int32_t h, const int32_t screen[2], const vec3 &p, tr_side *s)
{
    curve_obj c{};
    if (curve_load_by_index(&c, h) != 0 || curve_open(&c) != 0)
        return -1;
    double t = 0, r[2];
    curve_param_range(&c, r);
    vec3 out;
    int rc = curve_nearest_point(&c, &p, view_active(), CURVE_Q_POINT, &t, &out, nullptr, 0);
    double tp = 0;
    if (rc == 0)
        rc = curve_pick_point(&c, screen, &tp);
    curve_close(&c);
    if (rc != 0)
        return -1;
    s->handle = h;
    s->cross = t;
    s->pick = tp;
    s->ok = 1;
    return 0;
}

/* Line: the end moved is the one on the other side of the cut from the pick. */
uint32_t tr_line_end(int32_t h, const vec3 &p, const int32_t screen[2])
{
    vec3 seg[2];
    ent_get(seg, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof seg);
    vec3 q = view_screen_world(screen);
    vec3 u = {seg[1].x - seg[0].x, seg[1].y - seg[0].y, seg[1].z - seg[0].z};
    /* the pick's place along the line as the view shows it */
    const view_rec *v = view_current();
    vec3 z = {v->rot[2], v->rot[5], v->rot[8]};
    vec3 uz;
    v3_cross(&uz, &u, &z);
    vec3 n;
    // n is the line's direction with its part along the viewing axis taken out. Dividing by its
    // product with u gives the offset as a fraction of the line even when the line is tilted away
    // from the viewer. Seen end on, n is zero and the plain product with u decides instead.
    v3_cross(&n, &z, &uz);
    vec3 dq = {q.x - p.x, q.y - p.y, q.z - p.z};
    double along = v3_len(&n) > 0 ? v3_dot(&dq, &n) / v3_dot(&u, &n) : v3_dot(&dq, &u);
    return along > 0 ? 0 : 1;
}

/* Arc: the pick's angle against the cut's. */
uint32_t tr_arc_end(int32_t h, const vec3 &p, const int32_t screen[2])
{
    arc_rec a;
    ent_get(&a, ent_offset(h, 0, nullptr) + ENT_HDR, sizeof a);
    view_rec av{};
    arc_plane_view(&av, &a);
    vec3 q = view_screen_world(screen), qp, pp;
    cplane_project_pt(&qp, &q, view_current(), &av);
    cplane_project_pt(&pp, &p, &av, &av);
    double aq = arc_angle_at(&a, &qp, -1e-12), ap = arc_angle_at(&a, &pp, -1e-12);
    return aq < ap ? 1 : 0;
}

/* Defined with the boundaries below. */
double  tr_size(curve_obj *c);
int32_t tr_set_range(int32_t h, curve_obj *c, double a, double b);
int     tr_self_cross(int32_t h, const int32_t scr[2][2], double t[2], vec3 *p);

// Rounds the base-2 logarithm down: 1 gives 0, 2 gives 1 and 4 gives 2. Values of 1 or less give
// 0. trim_build uses it to find the first bit of cand_index above those that number the crossings.
int tr_highest_bit(int32_t n)
{
    int k = 0;
    while (n > 1) {
        n >>= 1;
        k++;
    }
    return k;
}
}  // namespace

// Applies solution number cand_index to the picks on top of the buffer and returns 1 when a
// crossing was found, which trim_pick_loop stores in pt_in_valid. Each cut that succeeds doubles
// cand_count, since the kept side of that element can be reversed. One crossing of two lines thus
// ends with four solutions.
int trim_build()
{
    const pick_buf *b = pick_buf_top();
    if (!b)
        return 0;
    // Handles and screen points are copied first, because the buffer may come back from the snap
    // with its two picks swapped.
    int32_t h[2] = {(int32_t)b->handle[0], (int32_t)b->handle[1]};
    int32_t scr[2][2] = {{b->screen[0][0], b->screen[0][1]}, {b->screen[1][0], b->screen[1][1]}};
    // A negative handle stands for a picked position without an element; it is given the point
    // type and the cutting loop passes over it.
    uint8_t ty[2] = {h[0] >= 0 ? tr_type(h[0]) : (uint8_t)ENT_POINT,
                     h[1] >= 0 ? tr_type(h[1]) : (uint8_t)ENT_POINT};
    tr_same_curve = h[0] == h[1] && (ty[0] == ENT_SPLINE || ty[0] == ENT_NURBS_CURVE);
    /* one curve picked twice: the crossing of the curve with its own
    ** extensions, both parameters known */
    double self_t[2] = {0, 0};
    vec3 self_p{};
    int self = tr_same_curve && tr_self_cross(h[0], scr, self_t, &self_p) == 0;
    if (self && !keep_pieces) {
        /* closed on itself between the two parameters */
        cand_count = 1;
        pt_in_last = self_p;
        curve_obj none{};
        // An empty curve object is enough here: tr_set_range evaluates it for lines and arcs,
        // while tr_same_curve lets through just splines and NURBS curves, which are loaded again
        // from the handle. There is one result, so cand_count stays 1.
        tr_set_range(h[0], &none, self_t[0], self_t[1]);
        return 0;
    }
    int rc = self ? 1 : snap_two_picks();
    if (self) {
        cand_count = 1;
        pt_in_last = self_p;
    }
    /* the buffer back in the user's order for the next solution */
    if (b->handle[0] != (uint32_t)h[0])
        pick_buf_swap();
    if (!rc)
        return 0;
    vec3 p = pt_in_last;
    int32_t nsol = cand_count > 0 ? cand_count : 1;
    int hb = tr_highest_bit(nsol);
    // Bit k set means that element k is cut. In trim_mode 1 the second pick serves just as the
    // place to cut at.
    uint32_t ends = trim_mode == 1 ? 1u : 3u;
    // Solution 0 starts a new pair of picks, so the sides kept from the last pair are dropped.
    // Later solutions reuse them, which keeps pick and crossing the same while the side is
    // reversed.
    if (cand_index == 0)
        tr_sides[0] = tr_sides[1] = tr_side{};
    if (self) {
        /* a break cuts where the extension meets the curve itself */
        curve_obj c{};
        double r[2] = {0, 0}, tp = 0;
        if (curve_load_by_index(&c, h[0]) == 0 && curve_open(&c) == 0) {
            curve_param_range(&c, r);
            curve_pick_point(&c, scr[0], &tp);
        }
        curve_close(&c);
        // One parameter of the self crossing may lie on the extension; the cut needs the one
        // inside the range in use. With a range of 0 to 1 and parameters 0.4 and 1.8, in becomes
        // 0.4.
        double in = self_t[0] >= r[0] && self_t[0] <= r[1] ? self_t[0] : self_t[1];
        tr_sides[0] = tr_side{h[0], tp, in, 1};
    }
    for (int k = 0; k < 2; k++) {
        if (!(ends & (1u << k)) || h[k] < 0)
            continue;
        // Both picks are the same curve, so its one cut has been made for k = 0 and a second would
        // work on an element already changed.
        if (tr_same_curve && k == 1)
            break;
        // The side bits lie above the crossing number. With one crossing and both elements cut,
        // bit 0 reverses the first and bit 1 the second, so solutions 0 to 3 are none, first,
        // second and both. With two crossings the side bits are 2 and 4.
        uint32_t bit = 1u << (hb + (trim_mode == 2 ? k : 0));
        int flip = (cand_index & (int32_t)bit) != 0;
        if (ty[k] == ENT_LINE) {
            uint32_t e = tr_line_end(h[k], p, scr[k]) ^ (flip ? 1u : 0u);
            if (trim_line_at(h[k], &p, e, 0))
                cand_count *= 2;
        } else if (ty[k] == ENT_ARC) {
            uint32_t e = tr_arc_end(h[k], p, scr[k]) ^ (flip ? 1u : 0u);
            // Success is 0 here, while trim_line_at reports success as nonzero and
            // trim_curve_at_param as a handle of 0 or more.
            if (trim_arc_at(h[k], &p, e) == 0)
                cand_count *= 2;
        } else if (ty[k] == ENT_SPLINE || ty[k] == ENT_NURBS_CURVE) {
            if (tr_grouped(h[k])) {
                msg_error(0, TM_GROUPED_CURVE);
                continue;
            }
            tr_side &s = tr_sides[k];
            // Worked out again when nothing is stored or the stored side belongs to another
            // handle.
            if (!s.ok || s.handle != h[k])
                if (tr_curve_params(h[k], scr[k], p, &s) != 0)
                    continue;
            int32_t per = nsol > 0 ? nsol : 1;
            int pattern = k == 0 ? 10 : 6;
            // Bit i of the pattern tells whether this side is reversed in round i. The first
            // element uses 1010 and the second 0110 in binary, so rounds 0 to 3 give neither,
            // both, second alone and first alone: each combination once.
            int rev = (pattern >> ((cand_index / per) & 31)) & 1;
            // With the pick past the crossing, end 0 moves there and the picked part stays; rev
            // turns that round.
            uint32_t e = (s.pick > s.cross ? 0u : 1u) ^ (uint32_t)rev;
            int32_t nh = trim_curve_at_param(h[k], s.cross, e);
            if (nh >= 0)
                cand_count *= 2;
        }
    }
    return 1;
}

// Collects picks until something can be done. It returns a chosen menu item, -2 as the menu gave
// it, or -1 after a trim or a surface break, which tells trim_menu to stay in its mode and refresh
// the items.
int trim_pick_loop(int menu_n, int mode, int prompt)
{
    pick_buf *b = const_cast<pick_buf *>(pick_buf_top());
    for (;;) {
        if (b->count == 1) {
            menu_override_restore();
            menu_set_text(8, nullptr);
            menu_set_text(9, nullptr);
            // A first pick begins a new pair, so stepping through the previous pair's solutions
            // ends here and the next trim_build starts from solution 0.
            cand_index = 0;
        }
        const char *what = msg_get(prompt);
        if (trim_mode == 1 && b->count == 1)
            msg_prompt(TM_ONE, what);
        else
            msg_prompt(TM_PICK, msg_get(b->count == 0 ? TM_FIRST : TM_SECOND), what);
        if (b->count == 1) {
            msg_prompt2(TM_FIRST_KEPT);
            menu_set_text_msg(2, TM_POINT);
        } else {
            msg_prompt2_text("%s", "");
            menu_set_text(2, nullptr);
        }
        uint32_t allowed = TR_TM_CURVES | TR_TM_POINT;
        if (!(b->count == 1 && ent_is_surface_type(tr_type((int32_t)b->handle[0]))))
            allowed |= TR_TM_SURF;
        sel_set_type_mask(allowed);
        int r = menu(menu_n, TR_FLAGS_PICK, 1 << mode, pick_entity_cb);
        if (r >= 0 && r != 2) {
            msg_prompt_text("%s", "");
            msg_prompt2_text("%s", "");
            return r;
        }
        if (r == -2)
            return r;
        // Item 2 supplies a typed or snapped position in place of an element and stays within this
        // loop, so it can complete the pair.
        if (r == 2 && pt_in_get(0))
            pick_buf_add_point();
        // A surface as first pick goes straight to the surface split with the buffer, without
        // waiting for a second pick here. The counters are zeroed afterwards, so the trim menu
        // offers no solutions or remove item for it.
        if (b->count == 1 && ent_is_surface_type(tr_type((int32_t)b->handle[0]))) {
            int32_t sh = (int32_t)b->handle[0];
            if (tr_grouped(sh)) {
                msg_error(0, TM_GROUPED);
                b->count = 0;
                continue;
            }
            surf_break_or_trim(sh, b, (int)keep_pieces);
            trim_count = 0;
            b->count = 0;
            created_count = 0;
            cand_shown = 0;
            return -1;
        }
        if (b->count == 2) {
            int32_t h0 = (int32_t)b->handle[0], h1 = (int32_t)b->handle[1];
            // The second element's group matters just when both are cut; in trim_mode 1 it is left
            // unchanged and may belong to a group.
            bool g = (h0 >= 0 && tr_grouped(h0)) || (trim_mode == 2 && h1 >= 0 && tr_grouped(h1));
            if (g) {
                msg_error(0, TM_GROUPED);
                b->count = 0;
                continue;
            }
            // Both counters are cleared before the build so that the records and pieces of an
            // earlier trim are not taken for part of this one.
            trim_count = 0;
            cand_shown = 0;
            pt_in_valid = trim_build();
            b->count = 0;
            msg_prompt_text("%s", "");
            return -1;
        }
    }
}

/* ---- boundaries ---- */

namespace {
// One boundary curve, kept open for as long as it is in tr_bounds, which owns it. offset
// identifies the element, since one element can be reached through different handles. wide is set
// once the curve has been widened, so it is not extended again for the next pick.
struct tr_bound {
    int32_t   handle;
    uint32_t  offset;
    curve_obj c;
    bool      wide;
};
std::vector<tr_bound *> tr_bounds;

/* A curve object widened for the search: an arc the whole turn from its
** start, other curves by L at both ends. */
void tr_widen(curve_obj *c, double L)
{
    double r[2];
    curve_param_range(c, r);
    if (c->kind == CURVE_ARC) {
        double w[2] = {r[0], r[0] + TR_TURN};
        curve_set_param_range(c, w);
        return;
    }
    if (c->kind == CURVE_SPLINE || c->kind == CURVE_NURBS_REC) {
        // The extension starts from the natural range, so parts of the curve that an earlier cut
        // hid can be crossed too. If extending fails, the range found at the start is put back.
        double nat[2];
        curve_natural_range(c, nat);
        curve_set_param_range(c, nat);
        if (curve_extend_by_length(c, L, L, 1) == 0 && c->ext) {
            double w[2] = {c->ext->e0, c->ext->e1};
            curve_set_param_range(c, w);
        } else {
            curve_set_param_range(c, r);
        }
        return;
    }
    double w[2];
    curve_extend_range(c, 0, L, w);
}

/* The size of a curve: the largest distance of its ends and middle. */
double tr_size(curve_obj *c)
{
    double r[2];
    curve_param_range(c, r);
    vec3 a = tr_at(c, r[0]), m = tr_at(c, 0.5 * (r[0] + r[1])), e = tr_at(c, r[1]);
    double s = std::max({v3_dist(&a, &m), v3_dist(&m, &e), v3_dist(&a, &e)});
    if (c->kind == CURVE_ARC)
        s = std::max(s, c->arc.r);
    return s;
}

/* How far the curves are widened: beyond every boundary, whatever their size. */
double tr_reach(curve_obj *c)
{
    double r[2];
    curve_param_range(c, r);
    vec3 lo = tr_at(c, r[0]), hi = lo;
    auto grow = [&](const vec3 &p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    };
    grow(tr_at(c, r[1]));
    for (tr_bound *b : tr_bounds) {
        double br[2];
        curve_natural_range(&b->c, br);
        grow(tr_at(&b->c, br[0]));
        grow(tr_at(&b->c, br[1]));
        grow(tr_at(&b->c, 0.5 * (br[0] + br[1])));
        if (b->c.kind == CURVE_ARC) {
            vec3 k = b->c.arc.c;
            double rr = b->c.arc.r;
            // Ends and middle can miss the bulge of an arc, so the box takes in its centre plus
            // and minus the radius on each axis.
            grow({k.x - rr, k.y - rr, k.z - rr});
            grow({k.x + rr, k.y + rr, k.z + rr});
        }
    }
    return 2 * v3_dist(&lo, &hi) + tr_size(c);
}

// A crossing by its parameter on the picked curve and the index of its boundary in tr_bounds,
// which lets trim_boundary_pick tell two crossings with one boundary from crossings with two.
struct tr_cross {
    double   t;
    uint32_t bound;
};

/* Every crossing of c with the boundaries, sorted by parameter. */
std::vector<tr_cross> tr_crossings(curve_obj *c, double tol, double period_start)
{
    std::vector<tr_cross> out;
    const view_rec *v = view_current();
    for (uint32_t i = 0; i < tr_bounds.size(); i++) {
        cci_rec *list = nullptr;
        int32_t n = 0;
        // With view coordinates on, a true meeting in space comes first, and the crossing as the
        // view shows it is used when that finds none. Otherwise the view decides at once.
        if (stat_get_viewcoords()) {
            cci_intersect_dir(c, &tr_bounds[i]->c, nullptr, &n, &list, 4, tol);
            if (n <= 0) {
                cci_free(list);
                list = nullptr;
                n = 0;
            }
        }
        if (n <= 0)
            cci_intersect(c, &tr_bounds[i]->c, v, &list, &n, 0, tol);
        for (int32_t k = 0; k < n && list; k++) {
            double t = list[k].t1;
            if (c->kind == CURVE_ARC) {
                // Arc parameters repeat every turn; they are brought into the turn starting at
                // period_start so they can be sorted and compared with the pick. With a start of
                // 1.0, a crossing at 0.5 becomes 6.783.
                while (t < period_start)
                    t += TR_TURN;
                while (t >= period_start + TR_TURN)
                    t -= TR_TURN;
            }
            out.push_back({t, i});
        }
        cci_free(list);
    }
    std::sort(out.begin(), out.end(), [](const tr_cross &a, const tr_cross &b) { return a.t < b.t; });
    return out;
}

/* The element at h set to run over [a, b] of its curve object c (widened
** as the search left it), recorded; the handle afterwards or -1. */
int32_t tr_set_range(int32_t h, curve_obj *c, double a, double b)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (!off)
        return -1;
    if (type == ENT_LINE) {
        vec3 seg[2] = {tr_at(c, a), tr_at(c, b)}, old[2];
        ent_get(old, off + ENT_HDR, sizeof old);
        trim_rec *t = tr_slot();
        std::memcpy(t->old, old, sizeof old);
        t->handle = (uint32_t)h;
        // The old shape is painted over in the background colour before the record and its display
        // data change, because afterwards it could no longer be drawn to erase it.
        draw_entity_colour(h, col_get(COL_BG));
        ent_put(off + ENT_HDR, seg, sizeof seg);
        db_set_modified();
        dl_build_line(off, 1, (uint32_t)h);
        draw_entity(h);
        return h;
    }
    if (type == ENT_ARC) {
        arc_rec arc;
        ent_get(&arc, off + ENT_HDR, sizeof arc);
        trim_rec *t = tr_slot();
        vec3 old_end;
        arc_end_point(&old_end, &arc, 1);
        // The record keeps the old start direction in its first 24 bytes and the old end point in
        // the next 24, both taken before arc is changed.
        std::memcpy(t->old, &arc.s, sizeof arc.s);
        std::memcpy(t->old + 24, &old_end, sizeof old_end);
        t->handle = (uint32_t)h;
        vec3 s = tr_at(c, a);
        vec3 d = {s.x - arc.c.x, s.y - arc.c.y, s.z - arc.c.z};
        v3_scale(&d, 1.0 / v3_len(&d));
        // The arc stores its start as a unit direction from the centre, so the new start point is
        // reduced to that.
        arc.s = d;
        arc.sweep = std::min(b - a, TR_TURN);
        draw_entity_colour(h, col_get(COL_BG));
        ent_put(off + ENT_HDR, &arc, sizeof arc);
        db_set_modified();
        dl_build_arc(off, 1, (uint32_t)h);
        draw_entity(h);
        return h;
    }
    curve_obj k{};
    if (curve_load_by_index(&k, h) != 0 || curve_open(&k) != 0)
        return -1;
    double old[2];
    curve_param_range(&k, old);
    trim_rec *t = tr_slot();
    std::memcpy(t->old, old, sizeof old);
    t->handle = t->handle2 = (uint32_t)h;
    // curve_set_range_or_replace may hand back another handle in nh. t->handle follows it, while
    // handle2 keeps the one from before the cut.
    double r[2] = {a, b};
    int32_t nh = h;
    int rc = curve_set_range_or_replace(&k, r, &nh, h);
    curve_close(&k);
    if (rc != 0) {
        trim_count--;
        return -1;
    }
    t->handle = (uint32_t)nh;
    /* a curve extended past its own ends is a new entity in the old one's
    ** place; a cut within them is only shown again, at a new handle */
    if (ent_offset(nh, 0, nullptr) != off) {
        t->replaced = t->replaced2 = off;
        t->made = (uint32_t)nh;
    }
    return nh;
}

/* A straight curve object from a to b, its parameter the length from a. */
int tr_line_obj(curve_obj *c, const vec3 &a, const vec3 &b)
{
    uint8_t data[72];
    double len = v3_dist(&a, &b), t0 = 0.0;
    std::memcpy(data, &a, 24);
    std::memcpy(data + 24, &b, 24);
    std::memcpy(data + 48, &len, 8);
    std::memcpy(data + 56, &t0, 8);
    std::memcpy(data + 64, &len, 8);
    *c = curve_obj{};
    return curve_init_from_data(c, CURVE_LINE, data) == 0 && curve_open(c) == 0 ? 0 : -1;
}

/* How far a curve picked twice is extended for its own crossing, in its sizes. */
constexpr double TR_SELF_REACH = 1000;
/* Crossings this near a joint of the curve and its extension, in its size,
** are the joint itself. */
constexpr double TR_JOINT = 1e-3;

/* The curve at h against its own straight extensions beyond both ends of
** its natural range: the crossing nearest the two picks where at least one
** parameter lies outside the range in use, in space or else as the view
** shows it. Both parameters of the curve, increasing, in t and the point
** in p: 0, or -1 when the extensions cross nothing. */
int tr_self_cross(int32_t h, const int32_t scr[2][2], double t[2], vec3 *p)
{
    curve_obj body{}, ext[2]{};
    if (curve_load_by_index(&body, h) != 0 || curve_open(&body) != 0) {
        curve_close(&body);
        return -1;
    }
    double r[2], nat[2];
    // r, the range in use, is kept before the body is opened out to its natural range: the search
    // covers the whole curve, but r decides which crossings count and where the picks lie.
    curve_param_range(&body, r);
    vec3 pk[2];
    for (int i = 0; i < 2; i++) {
        double tp = r[0];
        curve_pick_point(&body, scr[i], &tp);
        pk[i] = tr_at(&body, tp);
    }
    curve_natural_range(&body, nat);
    curve_set_param_range(&body, nat);
    double size = tr_size(&body);
    double tol = TR_TOL * size, L = TR_SELF_REACH * size;
    /* the extensions as curve_extend makes them: straight on along the end
    ** derivatives; speed[e] turns their length into the curve's parameter */
    vec3 end[2], d[2];
    double speed[2];
    int ok = size > 0;
    for (int e = 0; e < 2 && ok; e++) {
        double te = nat[e];
        int side = e ? CURVE_Q_LEFT : 0;
        curve_eval(&body, side | CURVE_Q_POINT, &te, &end[e]);
        curve_eval(&body, side | CURVE_Q_D1, &te, &d[e]);
        // The length of the end derivative is how far the point moves per unit of parameter. A
        // zero derivative gives no direction to extend in, so the search stops and reports
        // failure.
        speed[e] = v3_len(&d[e]);
        ok = speed[e] > 0;
        if (ok) {
            vec3 u = d[e];
            v3_scale(&u, (e ? L : -L) / speed[e]);
            vec3 far = {end[e].x + u.x, end[e].y + u.y, end[e].z + u.z};
            // Both extensions run in the direction of the curve's parameter: the first from its
            // far point to the curve's start, the second from the curve's end outwards.
            ok = tr_line_obj(&ext[e], e ? end[e] : far, e ? far : end[e]) == 0;
        }
    }
    /* a parameter of the extension e at its length s from its own start */
    auto on_ext = [&](int e, double s) { return e ? nat[1] + s / speed[1] : nat[0] - (L - s) / speed[0]; };
    double best = HUGE_VAL;
    struct {
        curve_obj *a, *b;
        int        ea, eb;      /* the extension each is, or -1 for the curve */
        int        joint;       /* the end where the two meet, or -1 */
    } pairs[] = {{&ext[0], &body, 0, -1, 0}, {&body, &ext[1], -1, 1, 1}, {&ext[0], &ext[1], 0, 1, -1}};
    for (auto &pr : pairs) {
        if (!ok)
            break;
        cci_rec *list = nullptr;
        int32_t n = 0;
        cci_intersect_dir(pr.a, pr.b, nullptr, &n, &list, 4, tol);
        if (n <= 0) {
            cci_free(list);
            list = nullptr;
            n = 0;
            cci_intersect(pr.a, pr.b, view_active(), &list, &n, 0, tol);
        }
        for (int32_t k = 0; k < n && list; k++) {
            double ta = pr.ea >= 0 ? on_ext(pr.ea, list[k].t1) : list[k].t1;
            double tb = pr.eb >= 0 ? on_ext(pr.eb, list[k].t2) : list[k].t2;
            const vec3 &x = list[k].p1;
            if (pr.joint >= 0 && v3_dist(&x, &end[pr.joint]) <= TR_JOINT * size)
                continue;
            // A crossing with both parameters in the range in use is a loop that is already there,
            // needing no extension or hidden part of the curve.
            if (ta >= r[0] && ta <= r[1] && tb >= r[0] && tb <= r[1])
                continue;
            // The smallest sum of distances to both pick points wins, so the picks choose among
            // several crossings.
            double dist = v3_dist(&x, &pk[0]) + v3_dist(&x, &pk[1]);
            if (dist < best) {
                best = dist;
                t[0] = std::min(ta, tb);
                t[1] = std::max(ta, tb);
                *p = x;
            }
        }
        cci_free(list);
    }
    curve_close(&ext[0]);
    curve_close(&ext[1]);
    curve_close(&body);
    return best < HUGE_VAL ? 0 : -1;
}

/* A copy of the element at h over [a, b]: the second piece of a removal. */
int32_t tr_copy_piece(int32_t h, curve_obj *c, double a, double b)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    uint32_t cp = off ? xform_copy_record(off) : 0;
    if (!cp)
        return -1;
    if (type == ENT_LINE) {
        vec3 seg[2] = {tr_at(c, a), tr_at(c, b)};
        ent_put(cp + ENT_HDR, seg, sizeof seg);
    } else if (type == ENT_ARC) {
        arc_rec arc;
        ent_get(&arc, cp + ENT_HDR, sizeof arc);
        vec3 s = tr_at(c, a);
        vec3 d = {s.x - arc.c.x, s.y - arc.c.y, s.z - arc.c.z};
        v3_scale(&d, 1.0 / v3_len(&d));
        arc.s = d;
        arc.sweep = b - a;
        ent_put(cp + ENT_HDR, &arc, sizeof arc);
    } else {
        curve_obj k{};
        if (curve_load_at(&k, cp) != 0 || curve_open(&k) != 0) {
            curve_close(&k);
            return -1;
        }
        double r[2] = {a, b};
        curve_set_range(&k, 0, r);
        uint32_t d = cp + ENT_HDR;
        // The two range parameters are written straight into the copied record. The second one's
        // place depends on the type: 20 bytes into the data for a spline, 12 for a NURBS curve.
        ent_put(d + 4, &r[0], 8);
        ent_put(d + (type == ENT_SPLINE ? 20u : 12u), &r[1], 8);
        curve_close(&k);
    }
    db_set_modified();
    int32_t nh = dl_build(cp, DL_ONE, 0);
    if (nh >= 0) {
        draw_entity(nh);
        // Counting the copy is what later puts it in cand_shown and so within reach of the remove
        // item.
        created_count++;
    }
    return nh;
}
}  // namespace

// Returns the number of boundaries, unchanged when the element is in the list already, or -1 when
// it cannot be loaded. The list takes ownership of the opened curve until trim_boundary_free.
int trim_boundary_add(int32_t handle)
{
    uint32_t off = ent_offset(handle, 0, nullptr);
    if (!off)
        return -1;
    for (tr_bound *b : tr_bounds)
        if (b->offset == off)
            return (int)tr_bounds.size();
    tr_bound *b = new tr_bound{handle, off, {}, false};
    if (curve_load_by_index(&b->c, handle) != 0 || curve_open(&b->c) != 0) {
        curve_close(&b->c);
        delete b;
        return -1;
    }
    tr_bounds.push_back(b);
    return (int)tr_bounds.size();
}

void trim_boundary_free()
{
    for (tr_bound *b : tr_bounds) {
        curve_close(&b->c);
        delete b;
    }
    tr_bounds.clear();
}

uint32_t trim_boundary_count() { return (uint32_t)tr_bounds.size(); }

// Mode 4 removes the picked stretch between crossings; the other mode keeps it and moves its ends
// to the crossings, inwards or outwards. A line from 0 to 10 picked at 7 becomes 4 to 10 with a
// crossing at 4, or 0 to 13 with one at 13. Returns 0, or -1 when nothing crosses or the change
// fails.
int trim_boundary_pick(int32_t handle, const int32_t screen[2], int mode)
{
    uint32_t off = ent_offset(handle, 0, nullptr);
    for (tr_bound *b : tr_bounds)
        if (b->offset == off) {
            msg_error(0, TM_IS_BOUNDARY);
            return -1;
        }
    curve_obj c{};
    if (!off || curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0) {
        curve_close(&c);
        return -1;
    }
    double r[2];
    // Range, pick, size and closure are all taken before tr_widen changes the range of c;
    // afterwards it would describe the search range and not the element.
    curve_param_range(&c, r);
    double p = 0;
    curve_pick_point(&c, screen, &p);
    double size = tr_size(&c);
    double tol = TR_TOL * size;
    vec3 e0 = tr_at(&c, r[0]), e1 = tr_at(&c, r[1]);
    bool full = c.kind == CURVE_ARC && r[1] - r[0] >= TR_TURN - 1e-12;
    bool closed = full || v3_dist(&e0, &e1) <= tol;
    /* the boundaries widened once, by what reaches across the whole figure */
    double L = tr_reach(&c);
    for (tr_bound *b : tr_bounds)
        if (!b->wide) {
            tr_widen(&b->c, L);
            b->wide = true;
        }
    tr_widen(&c, L);
    std::vector<tr_cross> x = tr_crossings(&c, tol, r[0]);
    if (x.empty()) {
        curve_close(&c);
        msg_error(0, TM_NO_CROSS);
        return -1;
    }
    size_t n = x.size(), k = 0;
    // k counts the crossings before the pick, so x[k - 1] and x[k] enclose it. 0 means the pick
    // precedes them all, n that it follows them all.
    while (k < n && x[k].t < p)
        k++;
    // Reset after the search has succeeded, so a pick without crossings leaves the previous result
    // open to removal.
    trim_count = 0;
    cand_shown = 0;
    created_count = 0;
    auto piece_ok = [&](double a, double b) {
        vec3 pa = tr_at(&c, a), pb = tr_at(&c, b);
        // A piece must run forwards and have some extent. Arcs are exempt from the distance test,
        // as a nearly full arc has ends that almost touch.
        return b - a > 0 && (v3_dist(&pa, &pb) > tol || c.kind == CURVE_ARC);
    };
    int32_t h = handle;
    if (mode == 4) {
        // On a closed curve a pick outside the crossings lies in the stretch through its joint.
        // That stretch goes, and one piece from the first to the last crossing remains.
        if (closed && n >= 2 && (k == 0 || k == n)) {
            if (piece_ok(x[0].t, x[n - 1].t))
                h = tr_set_range(h, &c, x[0].t, x[n - 1].t);
        } else if (full && n >= 2) {
            /* a circle keeps one arc round the far side */
            h = tr_set_range(h, &c, x[k].t, x[k - 1].t + TR_TURN);
        } else {
            // Crossings found on the extensions do not count as pieces: for a range ending at 10
            // and a crossing at 13 the piece would run backwards and piece_ok refuses it.
            bool first = k > 0 && piece_ok(r[0], x[k - 1].t);
            bool second = k < n && piece_ok(x[k].t, r[1]);
            if (first && second) {
                double a = x[k].t, b = r[1];
                h = tr_set_range(h, &c, r[0], x[k - 1].t);
                // With crossings at 3 and 7 on a line from 0 to 10 and the pick at 5, the element
                // itself becomes 0 to 3 and a copy takes 7 to 10. The copy follows the cut because
                // it is made from the handle that the cut returns.
                if (h >= 0)
                    tr_copy_piece(h, &c, a, b);
            } else if (first) {
                h = tr_set_range(h, &c, r[0], x[k - 1].t);
            } else if (second) {
                h = tr_set_range(h, &c, x[k].t, r[1]);
            }
        }
    } else {
        double a = r[0], b = r[1];
        if (k == 0) {
            b = x[0].t;
            // On a full circle the stretch before the first crossing continues back across the
            // start to the last crossing, one turn earlier.
            if (full)
                a = x[n - 1].t - TR_TURN;
        } else if (k == n) {
            a = x[n - 1].t;
            if (full)
                b = x[0].t + TR_TURN;
        } else if (x[k - 1].bound == x[k].bound) {
            if (p - x[k - 1].t <= x[k].t - p)
                a = x[k - 1].t;
            else
                b = x[k].t;
        } else {
            a = x[k - 1].t;
            b = x[k].t;
        }
        // Moves the whole range up one turn. With crossings at 1 and 4, a start of 0 and the pick
        // at 0.5, the range -2.283 to 1 becomes 4 to 7.283, the same arc.
        if (full && a < r[0]) {
            a += TR_TURN;
            b += TR_TURN;
        }
        if (piece_ok(a, b))
            h = tr_set_range(h, &c, a, b);
    }
    curve_close(&c);
    if (created_count)
        cand_shown = created_count;
    return h >= 0 ? 0 : -1;
}

namespace {
// Called for the elements of the pick job; other types are passed over, and the 0 is returned even
// when an element could not be added.
int tr_job_each(int32_t h, void *)
{
    uint8_t t = tr_type(h);
    if (t == ENT_LINE || t == ENT_ARC || t == ENT_SPLINE || t == ENT_NURBS_CURVE)
        trim_boundary_add(h);
    return 0;
}

int32_t tr_bpick_handle;
int32_t tr_bpick_screen[2];
// Notes the element and cursor position for trim_boundary_cmd, which makes the cut itself after
// menu has returned.
int tr_bpick_cb()
{
    tr_bpick_handle = pick_head_index();
    pick_cursor_int(tr_bpick_screen);
    return 1;
}
}  // namespace

// Gathers boundaries, then cuts one picked curve after another until an item is chosen. The result
// is the next item for trim_menu: 32 ends the menu, 31 turns into item 0, and mode comes back when
// no boundary was chosen, so the same step starts again.
int trim_boundary_cmd(int menu_n, int mode)
{
    keep_pieces = 0;
    sel_set_type_mask(TR_TM_CURVES);
    cand_shown = 0;
    trim_count = 0;
    mark_clear();
    msg_prompt(TM_BOUNDARIES);
    trim_boundary_free();
    int s = -1;
    if (pick_job_new(nullptr, nullptr, tr_job_each, nullptr, nullptr, 0, 0) == 0) {
        s = pick_job_run(0);
        pick_job_free();
    }
    if (s == 32) {
        trim_boundary_free();
        return 32;
    }
    if (tr_bounds.empty()) {
        msg_prompt_text("%s", "");
        return mode;
    }
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, tr_bpick_cb);
    int result;
    for (;;) {
        msg_prompt(TM_CUT_PICK);
        menu_set_text(10, cand_shown || trim_count ? msg_get(TM_REMOVE) : nullptr);
        // Reset before each menu call, so that a return of -1 without a new pick does not cut the
        // previous curve again.
        tr_bpick_handle = -1;
        int r = menu(menu_n, TR_FLAGS, 1 << mode, pick_entity_cb);
        if (r == 10) {
            cand_clear(1);
            continue;
        }
        if (r == -1) {
            if (tr_bpick_handle >= 0)
                trim_boundary_pick(tr_bpick_handle, tr_bpick_screen, mode);
            continue;
        }
        if (r == 0 || r == 1 || r == 3 || r == 4) {
            result = r;
            break;
        }
        if (r == 31) {
            mark_clear();
            cand_shown = 0;
            created_count = 0;
            trim_count = 0;
            result = 0;
            break;
        }
        if (r == 32 || r == -2) {
            // This pick context lies on top of the one pushed by trim_menu, so each way out of the
            // loop has to pop it before returning.
            pick_ctx_pop();
            trim_boundary_free();
            msg_prompt_text("%s", "");
            return 32;
        }
    }
    pick_ctx_pop();
    trim_boundary_free();
    msg_prompt_text("%s", "");
    return result;
}

namespace {
void tr_item_msg(int item, int n, int arg)
{
    char buf[MENU_TEXT];
    msg_format_n(buf, sizeof buf, n, arg);
    menu_set_text(item, buf);
}

}  // namespace

// Finds which trim record the picked element belongs to and switches its kept side. Elements
// without a record are ignored, though trim_menu already limits the selection to those that have
// one.
int trim_side_pick_cb()
{
    int32_t h = pick_head_index();
    if (h < 0)
        return 0;
    for (uint32_t i = 0; i < trim_count && i < 2; i++)
        if ((uint32_t)h == trim_tab[i].handle) {
            trim_switch_side(i);
            break;
        }
    return 0;
}

// Runs until the menu is left and returns 1. r carries the next item round the loop, while mode is
// the item in force; items 8 and 10 act once and do not become the mode.
int trim_menu()
{
    trim_count = 0;
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, pick_buf_store_cb);
    pick_buf buf{};
    pick_buf_push(&buf, 1);
    if (trim_mode != 1)
        trim_mode = 2;
    created_count = cand_shown = 0;
    cand_count = 0;
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(2);
    int mode = (int)trim_last_item;
    keep_pieces = mode == 1;
    int r = mode;
    for (;;) {
        // Pieces made in the last round become the ones shown, and with that removable, before
        // created_count is zeroed for the next round.
        if (created_count)
            cand_shown = created_count;
        if (r >= 0 && r != 10 && r != 8)
            mode = r;
        int hi = 1 << mode;
        if (mode == 0 || mode == 1) {
            ctx.action = pick_buf_store_cb;
            uint32_t allowed = TR_TM_CURVES | TR_TM_POINT | TR_TM_SURF;
            sel_set_type_mask(allowed);
        } else if (mode == 9) {
            sel_set_type_mask(TR_TM_CURVES);
            bset_clear(&sel_set);
            for (uint32_t i = 0; i < trim_count && i < 2; i++) {
                uint32_t h0 = trim_tab[i].handle;
                uint32_t end = dl_entity_end((int32_t)h0);
                // Sets the selection bits from the element's handle up to its display end, held
                // below the set's limit. Handle 70, for example, is bit 6 of word 2.
                for (uint32_t j = h0; j < end && j < sel_set.limit; j++)
                    sel_set.bits[j >> 5] |= 1u << (j & 31);
            }
            ctx.action = trim_side_pick_cb;
            msg_prompt(TM_SIDE);
        } else {
            sel_set_type_mask(TR_TM_CURVES | TR_TM_POINT | TR_TM_SURF);
        }
        menu_set_text(10, cand_shown || trim_count ? msg_get(TM_REMOVE) : nullptr);
        // Another solution is offered between picks and when there are at least two; in the other
        // case cand_index returns to 0 so that the next pair starts afresh.
        if (buf.count != 1 && mode != 1 && cand_count >= 2)
            tr_item_msg(8, TM_NEXT, cand_index);
        else {
            menu_set_text(8, nullptr);
            cand_index = 0;
        }
        menu_set_text(9, trim_count && mode != 1 ? msg_get(TM_SELECT) : nullptr);
        if (mode == 0 || mode == 1) {
            tr_item_msg(0, TM_TRIM, (int)trim_mode);
            tr_item_msg(1, TM_BREAK, (int)trim_mode);
        }
        created_count = 0;
        if (mode == 0 || mode == 1)
            r = trim_pick_loop(TR_MENU, mode, mode == 0 ? TM_PROMPT_TRIM : TM_PROMPT_BREAK);
        else if (mode == 3 || mode == 4)
            r = trim_boundary_cmd(TR_MENU, mode);
        else
            r = menu(TR_MENU, TR_FLAGS | MENU_KEEP_CURSOR, hi, pick_entity_cb);
        if (r == 32 || r == -2) {
            cur_set_mode(cursor);
            pick_buf_pop();
            pick_ctx_pop();
            keep_pieces = 0;
            trim_count = 0;
            menu_escape();
            return 1;
        }
        if (r == 31) {
            // Leaving the side item goes back to trimming with the records intact; elsewhere 31
            // closes the menu.
            if (mode == 9) {
                r = 0;
                continue;
            }
            pick_buf_pop();
            pick_ctx_pop();
            keep_pieces = 0;
            trim_count = 0;
            cur_set_mode(cursor);
            menu_back();
            return 1;
        }
        if (r == 0 || r == 1) {
            // Choosing the item already in force switches between cutting one element and cutting
            // both. Changing to the other item drops a half-made pair of picks instead.
            if (r == mode)
                trim_mode = trim_mode == 1 ? 2 : 1;
            else
                buf.count = 0;
            trim_last_item = (uint32_t)r;
            keep_pieces = r == 1;
        } else if (r == 8) {
            // Steps on to another solution by way of trim_build, then returns to the two-pick item
            // last used.
            cand_next(trim_build);
            r = (int)trim_last_item;
            continue;
        } else if (r == 10) {
            cand_clear(1);
            r = mode == 9 ? 0 : mode;
            continue;
        } else if (r >= 0 && r != mode) {
            buf.count = 0;
        }
    }
}
