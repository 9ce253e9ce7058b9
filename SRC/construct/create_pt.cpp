/*
** create_pt.cpp -- point construction: the point two picks define, points
** at the nodes of a curve, stepped along a curve or a chain, projected onto
** a curve with its vectors, in a grid and on a circle.
*/
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "construct/cons.h"
#include "construct/create.h"
#include "construct/create_geo.h"
#include "curves/cci.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/chain.h"
#include "kernel/ent_eval.h"
#include "kernel/plane.h"
#include "kernel/prim2.h"
#include "kernel/warn.h"
#include "surfaces/cand.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

// Builds point entities and snap points: where two picks meet, at nodes, at steps along curves and
// chains, by projection, in grids and round circles. snap_two_picks chooses a method by the kinds
// of the two picks and leaves its answer in cp_cur and pt_in_last, while cand_index tells which
// solution is wanted and cand_count how many there may be. The commands first run a form and check
// its values, then create entities. Both projection commands put their open curve or surface into
// a static pointer and hand a callback to cp_project_points, which feeds it selected or entered
// points, so the pointer must be set before that call.
static constexpr double CP_TOL = 5e-5;
/* A typing slip must not start millions of points. */
static constexpr int CP_MAX_COUNT = 10000;

// Spacing that pts_step_pick walks with. It starts at zero, and a value below 1e-8 makes that
// function return 0 without making points.
double cp_step_len;

/* ---- the point of two picks -------------------------------------------- */

static isect_rec      cp_cur;         /* the point shown and its parameters */
// Divisor for the cycling in cp_general, which takes record cand_index modulo this count; zero
// means the pair has no crossing to offer.
static uint32_t       cp_solutions;   /* of the last pair */
// The records are allocated in cp_general and released by cp_list_free. A null recs tells
// cp_general that it still has to collect the crossings.
static isect_list_rec cp_list;        /* every intersection of the last curve pair */
static int            cp_first_given; /* the crossing nearest the picks was offered first */

// Hands out the static list itself, not a copy: its recs stay valid only until the next
// cp_list_free, which comes with a reset, with cons_two_pick_clear or with a new pair of curves.
isect_list_rec *isect_list()
{
    return &cp_list;
}

// Clearing the whole record along with the memory lets this be called repeatedly, since free
// accepts a null pointer, and makes the pair count as not yet collected.
static void cp_list_free()
{
    std::free(cp_list.recs);
    cp_list = {};
}

// Works once per registration: it drops the list and takes itself off mask 7. cp_general registers
// it again when it next collects crossings.
static int cp_on_reset(event *)
{
    cp_list_free();
    hook_remove_mask(7, cp_on_reset);
    return 0;
}

// With cand_index back at 0 the next pair of curves starts at the crossing nearest its picks, not
// in the middle of the previous cycle.
void cons_two_pick_clear()
{
    cand_index = 0;
    cp_list_free();
}

// The successful paths of snap_two_picks end here. The record is cleared first so nothing of an
// earlier answer stays in it, and pt_in_last takes the same point. Pairs solved without curve
// parameters pass 0 for ta and tb.
static void cp_set(const vec3 *p, double ta, double tb)
{
    cp_cur = {};
    cp_cur.p = *p;
    cp_cur.ta = ta;
    cp_cur.tb = tb;
    pt_in_last = *p;
}

/* The point or line pick and the arc, handled in the arc's plane. */
static int cp_with_arc(uint32_t k0, uint32_t d0, uint32_t arc_off, int user_line_first)
{
    arc_rec arc;
    cg_ent_arc(arc_off, &arc);
    view_rec av;
    // Seen in its own plane the arc is a plain circle, so the rest is done with x and y alone. The
    // depth is dropped here and comes back as c.z when the answer is turned into world
    // coordinates.
    arc_plane_view(&av, &arc);
    vec3 c;
    view_world_to_local(&arc.c, &c, &av);
    vec3 a, b;
    int  is_line = k0 == 2;
    if (is_line) {
        vec3 seg[2];
        cg_ent_line(d0, seg);
        view_world_to_local(&seg[0], &a, &av);
        view_world_to_local(&seg[1], &b, &av);
        if (std::hypot(a.x - b.x, a.y - b.y) < CP_TOL) {
            /* the line runs along the viewing direction: it is a point */
            msg_flash_text(12, 35, msg_get(470), 1000);
            msg_flash(204);
            // From here on a is treated like a picked point, and b is replaced by the arc's centre
            // below.
            is_line = 0;
        }
    } else {
        vec3 p;
        cg_pick_point(0, &p);
        view_world_to_local(&p, &a, &av);
    }
    // A point has no direction of its own, so the line is laid from it through the centre and
    // meets the circle at a near and a far point. A point on the centre would leave that line
    // undefined and is refused.
    if (!is_line) {
        if (std::hypot(a.x - c.x, a.y - c.y) < CP_TOL) {
            msg_error(0, 220);
            return 0;
        }
        b = c;
    }
    vec2  pa = {a.x, a.y}, pb = {b.x, b.y};
    line2 l;
    line2_from_2pts(&l, &pa, &pb);
    circ2 circ = {c.x, c.y, arc.r};
    vec2  pts[2];
    // The circle carries a centre and a radius but no end angles, so a crossing may lie outside
    // the drawn part of the arc.
    int   n = circ2_x_line(pts, &circ, &l, 1e-8, 0);
    if (n <= 0) {
        cplane_err_msg(-2);
        return 0;
    }
    vec2 m;
    // The foot m of the centre on the line lies midway between two crossings, so the sign of a
    // distance measured from m along the line tells them apart.
    cg_line2_foot(&m, &l, c.x, c.y);
    const pick_buf *pb_top = pick_buf_top();
    ipt             scr = {pb_top->screen[1][0], pb_top->screen[1][1]};
    vec2            q;
    cg_screen_xy(&q, &scr, &av);
    // 1 when the cursor position, brought into the arc's plane, lies past m in the direction of
    // the line. An odd cand_index flips it: a cursor ahead of m wants the crossing ahead at index
    // 0 and the one behind at index 1.
    int ahead = ((q.x - m.x) * l.dx + (q.y - m.y) * l.dy > 0.0) ^ (cand_index & 1);
    int pick = 0;
    if (n == 2 && (((pts[1].x - m.x) * l.dx + (pts[1].y - m.y) * l.dy > 0.0) == ahead))
        pick = 1;
    // pts[0] stays chosen only if it is on the wanted side itself; when neither crossing passes
    // the test, pts[1] is taken.
    if (n == 2 && pick == 0 && (((pts[0].x - m.x) * l.dx + (pts[0].y - m.y) * l.dy > 0.0) != ahead))
        pick = 1;
    cand_count = n;
    vec3 loc = {pts[pick].x, pts[pick].y, c.z}, w;
    view_local_to_world(&loc, &w, &av);
    // The crossing was found with the line flattened into the arc's plane, so the real line may
    // pass above or below it. If its point there is more than CP_TOL away, message 204 is flashed.
    // The answer lies on the line when the line was picked first, and on the arc otherwise.
    if (is_line) {
        vec3 f;
        line_foot_in_view(&f, &w, d0, view_active());
        if (v3_dist(&f, &w) > CP_TOL)
            msg_flash(204);
        if (user_line_first)
            w = f;
    }
    cp_set(&w, 0.0, 0.0);
    return 1;
}

// After a result of 0 the caller owes a curve_close.
static int cp_open(curve_obj *c, uint32_t off, uint32_t kind)
{
    *c = curve_obj{};
    if (curve_load_at(c, off) != 0 || curve_open(c) != 0)
        return -1;
    // Kinds other than 7 are lengthened by 1000 at both ends, so that crossings and nearest points
    // beyond the drawn ends are found too.
    if (kind != 7)
        curve_extend_by_length(c, 1000.0, 1000.0, 0);
    return 0;
}

/* Both curves of a pair opened, or neither. */
static int cp_open_pair(curve_obj *a, uint32_t d0, uint32_t k0, curve_obj *b, uint32_t d1, uint32_t k1)
{
    if (cp_open(a, d0, k0) != 0)
        return -1;
    // The first curve must not stay open when the second fails, because callers close both after 0
    // and neither after -1.
    if (cp_open(b, d1, k1) != 0) {
        curve_close(a);
        return -1;
    }
    return 0;
}

/* Two curves. A new pair of picks first takes the crossing nearest the
** picks, in space, else as seen along the view; the next solution collects
** every crossing of the pair. s0 and s1 are the picks' screen points. */
static int cp_general(uint32_t d0, uint32_t k0, uint32_t d1, uint32_t k1, const int32_t s0[2],
                      const int32_t s1[2])
{
    // Index 0 means a fresh pair. The list of the previous pair goes first, or the next solution
    // would cycle through crossings of other curves.
    if (cand_index == 0) {
        cp_list_free();
        curve_obj a, b;
        if (cp_open_pair(&a, d0, k0, &b, d1, k1) != 0)
            return 0;
        cci_rec rec{};
        int32_t n = 0;
        // The search with flag 0 runs only if the one with flag 4 fails or finds nothing. What
        // counts afterwards is n, so the second return value is not looked at.
        if (cci_intersect_picked(&a, &b, view_active(), s0, s1, &n, &rec, 4, CP_TOL) != 0 || n < 1)
            cci_intersect_picked(&a, &b, view_active(), s0, s1, &n, &rec, 0, CP_TOL);
        curve_close(&a);
        curve_close(&b);
        cp_first_given = n >= 1;
        if (n >= 1) {
            cp_solutions = 1;
            cand_count = 2;   /* further solutions may exist */
            cp_set(&rec.p1, rec.t1, rec.t2);
            return 1;
        }
        cand_index = 1;   /* none near the picks: every crossing at once */
    }
    // Collected on the first request for another solution and then reused, so later requests for
    // the same pair do not open the curves again while the list is held.
    if (!cp_list.recs) {
        cp_list_free();
        hook_add_mask(7, cp_on_reset);
        curve_obj a, b;
        if (cp_open_pair(&a, d0, k0, &b, d1, k1) != 0)
            return 0;
        cci_rec *list = nullptr;
        int32_t  n = 0;
        cci_intersect(&a, &b, view_active(), &list, &n, 0, CP_TOL);
        curve_close(&a);
        curve_close(&b);
        if (n > 0 && list) {
            cp_list.recs = static_cast<isect_rec *>(std::calloc((size_t)n, sizeof(isect_rec)));
            if (cp_list.recs) {
                cp_list.capacity = (uint32_t)n;
                for (int32_t i = 0; i < n; i++)
                    cp_list.recs[i] = isect_rec{list[i].p1, {0, 0, 0}, list[i].t1, list[i].t2};
                cp_list.count = (uint32_t)n;
                /* the one offered first leads, so the next ones are the others */
                uint32_t lead = 0;
                // Finds the record whose ta is closest to that of the crossing already shown. With
                // ta values 0.2, 0.7 and 0.9 and 0.7 shown, lead becomes 1 and the swap gives 0.7,
                // 0.2, 0.9. If nothing was offered before, the loop does not run and the order
                // stays.
                for (uint32_t i = 1; cp_first_given && i < cp_list.count; i++)
                    if (std::fabs(cp_list.recs[i].ta - cp_cur.ta) < std::fabs(cp_list.recs[lead].ta - cp_cur.ta))
                        lead = i;
                std::swap(cp_list.recs[0], cp_list.recs[lead]);
            }
        }
        // cp_list holds its own copy of the records, so the list from cci_intersect is released
        // here whether or not that copy could be made.
        cci_free(list);
        cp_solutions = cp_list.count;
    }
    cand_count = (int32_t)cp_solutions;
    if (cp_solutions == 0 || !cp_list.recs)
        return 0;
    // The index wraps round. With three crossings, indexes 1, 2 and 3 give records 1, 2 and 0, so
    // the crossing offered first returns after the others.
    const isect_rec &r = cp_list.recs[(uint32_t)cand_index % cp_solutions];
    cp_set(&r.p, r.ta, r.tb);
    return 1;
}

// Kinds handled through a curve_obj. Lines (2) and arcs (7) are left out because they have planar
// cases of their own in snap_two_picks.
static int cp_curve_type(uint32_t k)
{
    return k == 3 || k == 8 || k == 12;
}

// Orders the picks by kind, so a mixed pair needs one test whichever was picked first, and packs
// the kinds into one number: a line and an arc give 2 * 256 + 7 = 0x207. Returns 1 with the point
// stored by cp_set, or 0 when there is no answer.
int snap_two_picks()
{
    cand_count = 0;
    if (!pick_buf_top())
        return 0;
    // The u values are read before pick_buf_order can reorder the buffer, so they keep the order
    // in which the user picked. The k and d values hold the same picks ordered by kind.
    uint32_t u0, u1, ud0, ud1;
    pick_buf_kind(0, &u0, &ud0);
    pick_buf_kind(1, &u1, &ud1);
    uint32_t k0, k1, d0, d1;
    int      swapped = pick_buf_order(&k0, &k1, &d0, &d1);
    cand_count = 0;
    const view_rec *view = view_active();
    uint32_t        pair = k0 * 256 + k1;
    // Two points are refused with message 218 like any pair no case below takes, but here the
    // marks are cleared as well.
    if (pair == 0x101) {
        msg_error(0, 218);
        mark_clear();
        return 0;
    }
    if (pair == 0x102) {
        vec3 p, out;
        cg_pick_point(0, &p);
        line_foot_in_view(&out, &p, d1, view);
        cand_count = 1;
        cp_set(&out, 0.0, 0.0);
        return 1;
    }
    if (k0 == 1 && cp_curve_type(k1)) {
        vec3      p, out;
        double    t = 0.0;
        curve_obj c;
        cg_pick_point(0, &p);
        if (cp_open(&c, d1, k1) != 0)
            return 0;
        curve_nearest_point(&c, &p, view, CURVE_Q_POINT, &t, &out, nullptr, CP_TOL);
        curve_close(&c);
        cand_count = 1;
        cp_solutions = 1;
        // The curve is the second of the ordered pair, so its parameter goes into tb even if the
        // curve was picked first.
        cp_set(&out, 0.0, t);
        return 1;
    }
    // Not swapped means that the point or line was picked before the arc, which decides in
    // cp_with_arc whether the answer lies on the line or on the arc.
    if (pair == 0x107 || pair == 0x207)
        return cp_with_arc(k0, d0, d1, !swapped);
    if (pair == 0x202) {
        ray a, b;
        line_of_ent(&a, d0);
        line_of_ent(&b, d1);
        vec3 out;
        int  r = cplane_xsect_lines_q(&out, &a, &b, 1);
        cand_count = r;
        if (r == 0)
            return 0;
        cp_set(&out, 0.0, 0.0);
        return 1;
    }
    if (pair == 0x707) {
        view_rec av;
        circ2    k1c, k2c;
        double   z;
        // Result 0 gives both arcs as circles in one common plane view, to be solved in two
        // dimensions. Any other result falls through to the general curve search below.
        if (cg_two_circles(d0, d1, CP_TOL, &av, &k1c, &k2c, &z) == 0) {
            vec2 c1 = {k1c.x, k1c.y}, c2 = {k2c.x, k2c.y};
            vec2  pts[2];
            int   n = circ2_x_circ(pts, &k1c, &k2c, 1e-8, 0);
            if (n <= 0) {
                // Circles about the same centre are reported with code -1, those merely too far
                // apart or one inside the other with -2.
                cplane_err_msg(std::hypot(c1.x - c2.x, c1.y - c2.y) < 1e-8 ? -1 : -2);
                return 0;
            }
            /* the side of the centre line where the first pick lies */
            const pick_buf *b = pick_buf_top();
            ipt             scr = {b->screen[0][0], b->screen[0][1]};
            vec2            q;
            cg_screen_xy(&q, &scr, &av);
            double ux = c2.x - c1.x, uy = c2.y - c1.y;
            // The sign of the cross product tells on which side of the line from c1 to c2 the pick
            // lies. With centres (0,0) and (4,0) and a pick at (1,2) it is 4 * 2 - 0 * 1 = 8, so
            // want is 1 and the upper crossing is taken. An odd cand_index asks for the lower one.
            int    want = ((ux * (q.y - c1.y) - uy * (q.x - c1.x)) >= 0.0) ^ (cand_index & 1);
            int    pick = 0;
            if (n == 2 && ((ux * (pts[0].y - c1.y) - uy * (pts[0].x - c1.x)) >= 0.0) != want)
                pick = 1;
            cand_count = n;
            vec3 loc = {pts[pick].x, pts[pick].y, z}, w;
            view_local_to_world(&loc, &w, &av);
            cp_set(&w, 0.0, 0.0);
            return 1;
        }
        const pick_buf *pb = pick_buf_top();
        return cp_general(d0, k0, d1, k1, pb->screen[swapped ? 1 : 0], pb->screen[swapped ? 0 : 1]);
    }
    // In each of these pairs at least one side is a kind that cp_curve_type accepts; the other may
    // be a line or an arc. The lower kind is tested first because the pair is already ordered.
    if ((k0 == 2 && cp_curve_type(k1)) || (k0 == 3 && (cp_curve_type(k1) || k1 == 7)) ||
        (k0 == 7 && (k1 == 8 || k1 == 12)) || ((k0 == 8 || k0 == 12) && (k1 == 8 || k1 == 12))) {
        /* the user's own order: the buffer goes back to it, so the picks
           stay with their curves and the next solution keeps the order */
        if (swapped)
            pick_buf_swap();
        const pick_buf *pb = pick_buf_top();
        return cp_general(ud0, u0, ud1, u1, pb->screen[0], pb->screen[1]);
    }
    msg_error(0, 218);
    return 0;
}

/* ---- points at nodes and stepped along a curve ------------------------- */

int pts_at_nodes()
{
    int32_t  h = pick_head_index();
    uint8_t  type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (!off)
        return 0;
    if (type == 8) {
        uint16_t n = 0;
        ent_get(&n, off + ENT_HDR, 2);
        for (uint32_t i = 0; i < n; i++) {
            vec3 p;
            // Node i begins 56 * i bytes after the fixed spline record, with its point first: node
            // 2 lies 112 bytes on. The nodes are therefore read straight from the store, without
            // opening a curve.
            ent_get(&p, off + (uint32_t)sizeof(ent_spline_rec) + 56 * i, sizeof p);
            ent_new_point(&p);
        }
        return 1;
    }
    if (type != 12)
        return 0;
    curve_obj c{};
    if (curve_load_at(&c, off) != 0 || curve_open(&c) != 0)
        return 0;
    uint32_t m = 0;
    curve_span_count(&c, 0, &m);
    // One point at the parameter given for each span index. A failure ends the loop but keeps the
    // points already made, and the function still returns 1.
    for (uint32_t i = 0; i < m; i++) {
        double t;
        vec3   p;
        if (curve_span_param(&c, i, 0, &t) != 0)
            break;
        curve_eval(&c, CURVE_Q_POINT, &t, &p);
        ent_new_point(&p);
    }
    curve_close(&c);
    return 1;
}

// Walks the picked curve until cstep_next reports something other than 0. The walk is ended only
// if it was begun, while the curve is closed in both cases; 1 means that the curve could be
// opened, not that points were made.
int pts_step_pick()
{
    if (cp_step_len < 1e-8)
        return 0;
    curve_obj c{};
    if (curve_load_by_index(&c, pick_head_index()) != 0 || curve_open(&c) != 0)
        return 0;
    cstep_walk w{};
    if (cstep_begin(&c, cp_step_len, 0, CSTEP_PASS_G1, nullptr, &w) == 0) {
        vec3   p;
        double t;
        while (cstep_next(&c, &w, &p, &t) == 0)
            ent_new_point(&p);
        cstep_end(&c, &w);
    }
    curve_close(&c);
    return 1;
}

/* ---- points along a chain (item 2) ------------------------------------- */

static char      cp_space_text[10];
// The width of 9 leaves the last of the ten bytes for the terminating zero; the entry with id 0
// ends the table.
static form_item cp_space_form[] = {{78, nullptr, cp_space_text, 9}, {0, nullptr, nullptr, 0}};

int pts_chain_spacing_cmd()
{
    fld_units_register(cp_space_form);
    fld_defaults(cp_space_form);
    if (form_run(cp_space_form, 0) != 10)
        return -1;
    double s = std::atof(cp_space_text);
    // atof gives 0 for text that is not a number, so an empty entry stops here as well. With a
    // spacing of 0 the loop below would never advance.
    if (s < 1e-8)
        return -1;
    if (chain_begin(1, 1, 2, chain_params_b()) != 0)
        return -1;
    chain_mark_candidates(0xFFFFFFFFu);
    // Here -1 is the result that lets the command go on. With any other the chain begun above has
    // to be ended before leaving.
    if (chain_run(79, nullptr, 3) != -1) {
        chain_end();
        return -1;
    }
    hilite_clear_all();
    double L = chain_total_len(0);
    // The end of the chain gets no point of its own: a length of 10 with a spacing of 4 gives
    // points at 0, 4 and 8, and with a spacing of 5 at 0 and 5.
    for (double d = 0.0; d < L; d += s) {
        ent_eval_rec e{};
        if (!chain_pt_dir_at(&e, 0, d, L, 0))
            break;
        ent_new_point(&e.pt);
    }
    chain_end();
    return 0;
}

/* ---- projection onto a curve (item 3) ---------------------------------- */

/* The curve form: 636, 387, 374, 375, 376, 378, 380, 382. */
static int8_t    cp_proj[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
// The outputs are compared with 1, so the starting value -1 counts as not asked for. The entries
// for 636 and 387 also serve the surface form.
static form_item cp_curve_form[] = {{636, nullptr, &cp_proj[0], 1}, {387, nullptr, &cp_proj[1], 1},
                                    {374, nullptr, &cp_proj[2], 1}, {375, nullptr, &cp_proj[3], 1},
                                    {376, nullptr, &cp_proj[4], 1}, {378, nullptr, &cp_proj[5], 1},
                                    {380, nullptr, &cp_proj[6], 1}, {382, nullptr, &cp_proj[7], 1},
                                    {0, nullptr, nullptr, 0}};

// v is drawn at its full length, so callers that want a fixed length scale it first.
static void cp_vector_line(const vec3 *p, const vec3 *v)
{
    vec3 e;
    v3_add(&e, p, v);
    ent_new_line(p, &e);
}

/* The outputs the curve form asks for at parameter t, seen from the
** entered point. */
static void cp_curve_outputs(curve_obj *c, double t, const vec3 *entered)
{
    vec3 p, d1, d2;
    curve_eval(c, CURVE_Q_POINT, &t, &p);
    curve_eval(c, CURVE_Q_D1, &t, &d1);
    curve_eval(c, CURVE_Q_D2, &t, &d2);
    // Length of the normal and tangent lines. The curvature line takes the radius instead, and the
    // derivative lines keep the length of the derivative.
    double L = 1.0;
    fld_default_value(755, &L);
    mark_clear();
    if (cp_proj[2] == 1)
        ent_new_point(&p);
    if (cp_proj[3] == 1) {
        /* in the construction plane, across the curve, towards the entered point */
        vec3 z, n, w;
        cplane_view_z(&z, view_active());
        v3_cross(&n, &z, &d1);
        v3_sub(&w, &p, entered);
        // A tangent parallel to z leaves n without a direction, and then no line is made.
        if (v3_unit(&n)) {
            if (v3_dot(&n, &w) < 0.0)
                v3_scale(&n, -1.0);
            v3_scale(&n, L);
            cp_vector_line(&p, &n);
        }
    }
    if (cp_proj[4] == 1) {
        // A copy is scaled, because d1 is still needed at its own length for the curvature and for
        // field 380.
        vec3 u = d1;
        if (v3_unit(&u)) {
            v3_scale(&u, L);
            cp_vector_line(&p, &u);
        }
    }
    if (cp_proj[5] == 1) {
        vec3   n;
        // The line has the radius as its length and so ends at the centre of curvature. Where the
        // curve gives no direction for n, nothing is drawn.
        double r = v3_curv_radius(&n, &d1, &d2);
        if (v3_unit(&n)) {
            v3_scale(&n, r);
            cp_vector_line(&p, &n);
        }
    }
    if (cp_proj[6] == 1)
        cp_vector_line(&p, &d1);
    if (cp_proj[7] == 1)
        cp_vector_line(&p, &d2);
}

/* One projection of the entered or selected point p; first is set for the
** first point of the command (a start from scratch). */
typedef void (*cp_project_fn)(const vec3 *p, int first);
// Kept in a static because cp_sel_each is called with a handle and an unused data pointer, and
// must still reach the projection wanted.
static cp_project_fn cp_each_fn;
static int           cp_sel_first;

// An entity that is not found is skipped without clearing cp_sel_first, so the next one still
// starts its search from scratch.
static int cp_sel_each(int32_t handle, void *)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 1, &type);
    if (!off)
        return 0;
    vec3 p;
    cg_ent_point(off, &p);
    cp_each_fn(&p, cp_sel_first);
    cp_sel_first = 0;
    return 0;
}

// Does nothing on purpose: the selected points are worked through afterwards by pick_for_selected.
static int cp_sel_none()
{
    return 0;
}

/* Projects the selected point entities (field 636 = 1) or the points
** entered one by one; 0, or 31 and 32 as point entry ended. */
static int cp_project_points(cp_project_fn each)
{
    cp_each_fn = each;
    if (cp_proj[0] == 1) {
        msg_prompt(903);
        // Mask 2 is the bit of type 1, points. The old mask is put back before r is examined, so
        // that leaving by escape restores it too.
        uint32_t saved = sel_get_type_mask();
        sel_set_type_mask(2);
        cp_sel_first = 1;
        int r = pick_select_opt(cp_sel_none, 0);
        sel_set_type_mask(saved);
        if (r == 32)
            return 32;
        pick_for_selected(cp_sel_each, nullptr);
        return 0;
    }
    msg_prompt(565);
    // first is 1 for the opening point alone; the loop ends as soon as point entry returns
    // something other than a point.
    for (int first = 1;; first = 0) {
        vec3 p;
        int  r = pt_in_get2(0, PT_TAKE, &p);
        if (r != PT_GIVEN)
            return r == PT_ESCAPE ? 32 : 31;
        each(&p, first);
    }
}

// Points at a local object of pts_on_curve_cmd, so it may be used only while that command runs.
static curve_obj *cp_curve;
// Parameter of the last projection, carried over from one point to the next.
static double     cp_curve_t;

static void cp_curve_each(const vec3 *p, int first)
{
    // Field 387 at 0 passes the active view to the search; any other value passes none.
    const view_rec *view = cp_proj[1] == 0 ? view_active() : nullptr;
    vec3            out;
    // Only the first point searches without a start. Later ones go on from the parameter found
    // before, so a row of neighbouring points keeps to the same stretch of the curve.
    if (first)
        curve_nearest_point(cp_curve, p, view, CURVE_Q_POINT, &cp_curve_t, &out, nullptr, CP_TOL);
    else
        curve_nearest_point_near(cp_curve, p, view, CURVE_Q_POINT, &cp_curve_t, &out, CP_TOL);
    cp_curve_outputs(cp_curve, cp_curve_t, p);
}

// Returns -1 if the form is not accepted or the curve cannot be opened, otherwise what
// cp_project_points returned. The curve is closed before menu_escape is called.
int pts_on_curve_cmd(int32_t handle)
{
    fld_defaults(cp_curve_form);
    if (form_run(cp_curve_form, 0) != 10)
        return -1;
    curve_obj c{};
    if (curve_load_by_index(&c, handle) != 0 || curve_open(&c) != 0)
        return -1;
    cp_curve = &c;
    cp_curve_t = 0.0;
    int rc = cp_project_points(cp_curve_each);
    curve_close(&c);
    if (rc == 32)
        menu_escape();
    return rc;
}

/* ---- projection onto a surface (item 3) -------------------------------- */

/* The surface form: 636, 387, then 374 to 384; values after the curve
** form's first two, which both forms share. */
static int8_t    cp_sproj[11] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Entry k of cp_sproj belongs to field 374 + k. cp_surf_outputs depends on this order where it
// runs through entries 6 to 9 in a loop.
static form_item cp_surf_form[] = {
    {636, nullptr, &cp_proj[0], 1},  {387, nullptr, &cp_proj[1], 1},
    {374, nullptr, &cp_sproj[0], 1}, {375, nullptr, &cp_sproj[1], 1},
    {376, nullptr, &cp_sproj[2], 1}, {377, nullptr, &cp_sproj[3], 1},
    {378, nullptr, &cp_sproj[4], 1}, {379, nullptr, &cp_sproj[5], 1},
    {380, nullptr, &cp_sproj[6], 1}, {381, nullptr, &cp_sproj[7], 1},
    {382, nullptr, &cp_sproj[8], 1}, {383, nullptr, &cp_sproj[9], 1},
    {384, nullptr, &cp_sproj[10], 1}, {0, nullptr, nullptr, 0}};

static surf_obj *cp_surf;
// The last projection's parameters, from which the next point's search goes on; pts_on_surf_cmd
// resets them for each command.
static vec2      cp_surf_uv;

/* A unit vector of length L from p, when v has a direction. */
static void cp_unit_line(const vec3 *p, const vec3 *v, double L)
{
    // Scaled as a copy, since the caller may still draw the same derivative at its own length.
    vec3 u = *v;
    if (v3_unit(&u)) {
        v3_scale(&u, L);
        cp_vector_line(p, &u);
    }
}

/* The line to the centre of curvature of the iso-curve with derivatives d1, d2. */
static void cp_curv_line(const vec3 *p, const vec3 *d1, const vec3 *d2)
{
    vec3   n;
    double r = v3_curv_radius(&n, d1, d2);
    if (v3_unit(&n)) {
        v3_scale(&n, r);
        cp_vector_line(p, &n);
    }
}

/* Su x v by central differences of Su across v, inside the v span at uv. */
static void cp_surf_mixed(surf_obj *s, const vec2 *uv, vec3 *out)
{
    double lo = 0.0, hi = 0.0;
    surf_span_range_at(s, uv, 0, 2, &lo, &hi);
    // The step follows the size of the span, and clamping keeps both samples inside it. On a span
    // from 0 to 10 with v = 0, h is 0.001, a is 0 and b is 0.001: the difference becomes
    // one-sided, and dividing by b - a still fits.
    double h = 1e-4 * (hi - lo);
    double a = std::fmax(uv->y - h, lo), b = std::fmin(uv->y + h, hi);
    *out = vec3{0, 0, 0};
    // A span with practically no extent leaves the zero vector, which avoids dividing by almost
    // nothing.
    if (b - a < 1e-14)
        return;
    vec2 pa{uv->x, a}, pb{uv->x, b};
    vec3 da, db;
    surf_eval(s, SURF_Q_DU, &pa, &da);
    surf_eval(s, SURF_Q_DU, &pb, &db);
    v3_sub(out, &da, &db);
    v3_scale(out, 1.0 / (b - a));
}

static void cp_surf_outputs(surf_obj *s, const vec2 *uv)
{
    vec3 p, n, su, sv, suu, svv;
    surf_eval(s, SURF_Q_POINT, uv, &p);
    surf_eval(s, SURF_Q_NORMAL, uv, &n);
    surf_eval(s, SURF_Q_DU, uv, &su);
    surf_eval(s, SURF_Q_DV, uv, &sv);
    surf_eval(s, SURF_Q_DUU, uv, &suu);
    surf_eval(s, SURF_Q_DVV, uv, &svv);
    double L = 1.0;
    fld_default_value(755, &L);
    mark_clear();
    if (cp_sproj[0] == 1)
        ent_new_point(&p);
    if (cp_sproj[1] == 1)
        cp_unit_line(&p, &n, L);
    if (cp_sproj[2] == 1)
        cp_unit_line(&p, &su, L);
    if (cp_sproj[3] == 1)
        cp_unit_line(&p, &sv, L);
    if (cp_sproj[4] == 1)
        cp_curv_line(&p, &su, &suu);
    if (cp_sproj[5] == 1)
        cp_curv_line(&p, &sv, &svv);
    // The order must match fields 380 to 383, that is entries 6 to 9 of cp_sproj.
    const vec3 *raw[4] = {&su, &sv, &suu, &svv};
    for (int k = 0; k < 4; k++)
        if (cp_sproj[6 + k] == 1)
            cp_vector_line(&p, raw[k]);
    if (cp_sproj[10] == 1) {
        vec3 suv;
        cp_surf_mixed(s, uv, &suv);
        cp_vector_line(&p, &suv);
    }
}

static void cp_surf_each(const vec3 *p, int first)
{
    const view_rec *view = cp_proj[1] == 0 ? view_active() : nullptr;
    vec3            out;
    /* a projection that does not converge still gives its outputs there */
    if (first)
        surf_project_point(cp_surf, p, view, SURF_Q_POINT, &cp_surf_uv, &out, CP_TOL, nullptr);
    else
        surf_project_point_tol(cp_surf, p, view, SURF_Q_POINT, &cp_surf_uv, &out);
    cp_surf_outputs(cp_surf, &cp_surf_uv);
}

int pts_on_surf_cmd(int32_t handle)
{
    fld_defaults(cp_surf_form);
    if (form_run(cp_surf_form, 0) != 10)
        return -1;
    surf_obj s{};
    if (surf_load_by_index(&s, handle) != 0 || surf_open(&s) != 0)
        return -1;
    cp_surf = &s;
    cp_surf_uv = vec2{0.0, 0.0};
    /* held for the command: every fresh start shares the one sampled grid */
    uint32_t nu, nv;
    // Failing to get the grid does not stop the command; held only remembers whether there is
    // something to release, which must happen before the surface is closed.
    int      held = surf_grid_acquire(&s, 5, 0, 3, 1.0, &nu, &nv) == 0;
    int      rc = cp_project_points(cp_surf_each);
    if (held)
        surf_grid_release(&s);
    surf_close(&s);
    if (rc == 32)
        menu_escape();
    return rc;
}

// Types 5 and 13 go to the surface command, and types that curve_type_ok accepts go to the curve
// command. Anything else gives -1 without showing a form.
int pts_project_pick()
{
    int32_t h = pick_head_index();
    uint8_t type = ent_type(h);
    if (type == 5 || type == 13)
        return pts_on_surf_cmd(h);
    if (curve_type_ok(type))
        return pts_on_curve_cmd(h);
    return -1;
}

/* ---- grids and circles of points --------------------------------------- */

static void cp_point_local(const view_rec *view, double x, double y, double z)
{
    vec3 l = {x, y, z}, w;
    view_local_to_world(&l, &w, view);
    ent_new_point(&w);
}

/* Asks for base points until none comes; make builds round each one, given
** in construction-view coordinates. */
template <class F> static void cp_each_base(int prompt, F make)
{
    for (;;) {
        warn_once_begin();
        msg_prompt(prompt);
        vec3 *q = pt_in_get(0);
        if (!q)
            break;
        // Fetched after the point was entered, so that the conversion and make use the same view
        // even if it changed during the entry.
        const view_rec *view = view_active();
        vec3            o;
        view_world_to_local(q, &o, view);
        make(o, view);
        mark_clear();
    }
    warn_once_end();
}

static char      cp_grid_text[5][12];
static form_item cp_grid_form[] = {{491, nullptr, nullptr, 0},          {492, nullptr, nullptr, 0},
                                   {493, nullptr, cp_grid_text[0], 11}, {494, nullptr, cp_grid_text[1], 11},
                                   {495, nullptr, cp_grid_text[2], 11}, {496, nullptr, cp_grid_text[3], 11},
                                   {502, nullptr, cp_grid_text[4], 11}, {0, nullptr, nullptr, 0}};

int pts_grid_cmd()
{
    fld_units_register(cp_grid_form);
    fld_defaults(cp_grid_form);
    if (form_run(cp_grid_form, 0) != 10)
        return -1;
    long cols = std::atol(cp_grid_text[0]), rows = std::atol(cp_grid_text[1]);
    // atol turns text without a number into 0, so an empty count ends here too.
    if (rows <= 0 || cols <= 0) {
        msg_flash(746);
        return -1;
    }
    if (rows > CP_MAX_COUNT || cols > CP_MAX_COUNT) {
        msg_error(0, 1850, CP_MAX_COUNT);
        return -1;
    }
    double dx = std::atof(cp_grid_text[2]), dy = std::atof(cp_grid_text[3]);
    // Whole turns come off in degrees, where 360 is exact, before the conversion to radians: 450
    // becomes 90.
    double a = std::fmod(std::atof(cp_grid_text[4]), 360.0) * (M_PI / 180.0);
    double cx = std::cos(a), sx = std::sin(a);
    cp_each_base(718, [&](const vec3 &o, const view_rec *view) {
        for (long i = 0; i < rows; i++)
            for (long j = 0; j < cols; j++) {
                // The offset (u, v) is turned by the angle about the base point. With dx = 2 and
                // 90 degrees, column 1 of row 0 has u = 2 and v = 0 and lands at (0, 2) from the
                // base.
                double u = j * dx, v = i * dy;
                cp_point_local(view, o.x + u * cx - v * sx, o.y + u * sx + v * cx, o.z);
            }
    });
    return 0;
}

/* ---- points on a circle (item 6) --------------------------------------- */

void pts_arc_steps(double sweep, double r, int n, double *sweep_out, double *step_out)
{
    const double turn = 2.0 * M_PI;
    // The angle that spans 1e-8 of arc length at radius r, so the test for a full turn is equally
    // strict in distance on large and small circles. For a radius near zero the plain angle is
    // used to avoid the division.
    double       tol = r > 1e-8 ? 1e-8 / r : 1e-8;
    /* whole turns beyond the first come off in one step */
    if (sweep > turn + tol) {
        // A sweep of 450 degrees becomes 90. One of 720 leaves a remainder of 0 and is put back to
        // a full 360, since it would otherwise place all points on one spot.
        sweep = std::fmod(sweep, turn);
        if (sweep <= tol)
            sweep += turn;
    }
    *sweep_out = sweep;
    // On a full circle the last point would fall on the first, so the sweep is divided by n: 4
    // points on 360 degrees are 90 apart. On an open arc both ends get a point: 4 points on 90
    // degrees are 30 apart. A single point divides by 1, not by 0.
    if (std::fabs(turn - sweep) <= tol)
        *step_out = sweep / n;
    else
        *step_out = sweep / (n > 1 ? n - 1 : 1);
}

static char      cp_circ_text[4][12];
static form_item cp_circ_form[] = {{497, nullptr, nullptr, 0},          {498, nullptr, cp_circ_text[0], 11},
                                   {499, nullptr, cp_circ_text[1], 11}, {500, nullptr, cp_circ_text[2], 11},
                                   {501, nullptr, cp_circ_text[3], 11}, {0, nullptr, nullptr, 0}};

int pts_arc_cmd()
{
    fld_defaults(cp_circ_form);
    if (form_run(cp_circ_form, 0) != 10)
        return -1;
    long n = std::atol(cp_circ_text[0]);
    if (n <= 0) {
        msg_flash(746);
        return -1;
    }
    if (n > CP_MAX_COUNT) {
        msg_error(0, 1850, CP_MAX_COUNT);
        return -1;
    }
    double r = std::atof(cp_circ_text[1]);
    // Whole turns are left in the sweep because pts_arc_steps must tell a full circle from none;
    // the start angle can lose them at once.
    double s = std::atof(cp_circ_text[2]) * (M_PI / 180.0);
    double a = std::fmod(std::atof(cp_circ_text[3]), 360.0) * (M_PI / 180.0);
    double step;
    pts_arc_steps(s, r, (int)n, &s, &step);
    cp_each_base(719, [&](const vec3 &c, const view_rec *view) {
        for (long i = 0; i < n; i++) {
            // Each angle is worked out from the index, not by adding up steps, so rounding does
            // not build up along the circle.
            double t = a + (double)i * step;
            cp_point_local(view, c.x + r * std::cos(t), c.y + r * std::sin(t), c.z);
        }
    });
    return 0;
}
