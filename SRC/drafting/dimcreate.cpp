/*
** dimcreate.cpp -- the dimension creation commands of the dimension menu:
** two points and a placement (horizontal or vertical, aligned), an arc's
** radius or diameter, the angle of two lines or of an arc. Each repeats
** until the user leaves it; a body is rebuilt from the given points by its
** family's callback, which the moving of dimensions uses as well.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "construct/create_geo.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimcreate.h"
#include "drafting/dimdrag.h"
#include "drafting/dimmenu.h"
#include "drafting/dimtext.h"
#include "drafting/note_edit.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/dd.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "kernel/grid.h"

namespace {

constexpr double PI = std::numbers::pi;
constexpr uint32_t TYPE_LINES = 1u << ENT_LINE, TYPE_ARCS = 1u << ENT_ARC;
// PLAIN_BUFFER is PLAIN_LENGTH plus 8, because the drag buffer holds the body from byte 8 on.
constexpr uint32_t PLAIN_LENGTH = 284, PLAIN_TEXT = 4, PLAIN_BUFFER = 292, NOTE_HEAD_SIZE = 260;
// The same four bytes text_area would make of "<>": the text and zero padding to an even length.
const char PLAIN_TEXT_AREA[PLAIN_TEXT] = {'<', '>', 0, 0};

// Remembered between dimensions; dim_rebuild_linear falls back on it when the placement doesn't
// decide the orientation.
int linear_horizontal = 1;      /* the orientation chosen last */
// Handed out by dim_entry_mode, so moving a dimension reads and changes the same mode as creating
// one.
int entry_mode = 0;             /* the point-entry mode the commands share */
// Display index of the last pick, -1 for none; written by pick_store and reset by pick_one.
int32_t picked = -1;

vec3 view_axis(int i)
{
    double rot[9];
    std::memcpy(rot, view_active()->rot, sizeof rot);   /* the record is packed */
    vec3 a;
    view_get_axis(&a, rot, i);
    return a;
}

vec3 to_view(const vec3 &p)
{
    vec3 r;
    view_world_to_local(&p, &r, view_active());
    return r;
}

/* the fields every family's body starts from */
void body_fields(uint8_t *body, int kind, uint32_t length, int style, uint32_t text_length, bool frame)
{
    // With frame false, the direction and normal already in the body are left alone, so the caller
    // must have set them. The flags word is replaced as a whole, so further flags have to be added
    // after this call.
    dim_wr<int16_t>(body, DIM_STYLE_NO, (int16_t)style);
    dim_wr<uint16_t>(body, DIM_KIND_AT, (uint16_t)kind);
    dim_wr<uint16_t>(body, DIM_LENGTH, (uint16_t)length);
    dim_wr<uint16_t>(body, DIM_TEXT_LENGTH, (uint16_t)text_length);
    if (frame) {
        dim_wr(body, DIM_DIR, view_axis(0));
        dim_wr(body, DIM_NORMAL, view_axis(2));
    }
    dim_wr<uint32_t>(body, DIM_FLAGS, dim_auto_text() ? (uint32_t)DIM_AUTO_TEXT : 0u);
}

double span(const vec3 &a, const vec3 &b)
{
    // The largest absolute coordinate of the two points, used to scale tolerances: (3, -40, 0) and
    // (10, 5, 2) give 40, so 1e-8 of it is 4e-7. The floor of 1e-300 keeps the tolerance above
    // zero when both points are at the origin.
    return std::fmax(1e-300, std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)),
                                       std::fmax(std::fmax(std::fabs(b.x), std::fabs(b.y)),
                                                 std::fmax(std::fabs(a.z), std::fabs(b.z)))));
}

int pick_store()
{
    picked = pick_head_index();
    return 1;
}

void prompt_clear()
{
    msg_prompt_text("%s", "");
    mark_clear();
}

/* The end of an arc: its start turned through the sweep. */
vec3 arc_end(const arc_rec &a)
{
    // n x s is the in-plane direction a quarter turn on from the start. With centre 0, s along x,
    // n along z, r = 2 and a sweep of PI/2 the end is (0, 2, 0). Both s and n must be unit
    // vectors.
    vec3 ns = vcross(a.n, a.s);
    return vadd(a.c, vadd(vmul(a.s, a.r * std::cos(a.sweep)), vmul(ns, a.r * std::sin(a.sweep))));
}

/* The crossing of two lines in the plane of the view: 0, -1 parallel. */
int lines_cross(const vec3 l0[2], const vec3 l1[2], vec3 *out)
{
    // Only the view's x and y are compared, so lines at different depths still cross; the result
    // is the point on the first line, in world coordinates. It may lie beyond the segment:
    // (0,0)-(2,0) against (3,1)-(3,2) gives den = 2, s = 1.5 and the point (3, 0).
    vec3 a = to_view(l0[0]), b = to_view(l0[1]), c = to_view(l1[0]), d = to_view(l1[1]);
    double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - c.x, vy = d.y - c.y;
    double den = ux * vy - uy * vx;
    if (den == 0)
        return -1;
    double s = ((c.x - a.x) * vy - (c.y - a.y) * vx) / den;
    *out = vadd(l0[0], vmul(vsub(l0[1], l0[0]), s));
    return 0;
}

void text_area(const std::string &t, std::vector<char> *area, uint32_t *tl)
{
    *tl = (uint32_t)((t.size() + 2) & ~(size_t)1);
    // The length is rounded to an even number with at least one zero after the text: 2 characters
    // take 4 bytes, and 3 characters also take 4.
    area->assign(*tl, 0);
    std::memcpy(area->data(), t.data(), t.size());
}

/* Point entry with the drag running; the rubber band removed after. */
int drag_entry(vec3 *p)
{
    int r = pt_in_get3(0, PT_TAKE | PT_KEEP_CURSOR, p, &entry_mode, &entry_mode);
    dim_drag_hide();
    return r;
}

}  // namespace

void dim_linear_choice_set(int horizontal) { linear_horizontal = horizontal; }
int *dim_entry_mode() { return &entry_mode; }

int dim_rebuild_linear(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                       uint32_t text_length)
{
    // The whole body is cleared first, so the points must be held outside it; dim_command copies
    // them out before calling.
    std::memset(body, 0, DIM_BODY);
    const std::vector<vec3> &p = *points;
    if (kind == DIM_VERTICAL || kind == DIM_HORIZONTAL) {
        // The orientation is decided anew on each call from where the placement lies against the
        // box of the two points in the view. Purely left or right gives vertical, purely above or
        // below gives horizontal, and a corner or the inside keeps the last choice. For (0,0) and
        // (10,4), a placement at (5,9) is horizontal and measures 10, one at (12,2) is vertical
        // and measures 4, and (12,9) changes nothing.
        vec3 a = to_view(p[0]), b = to_view(p[1]), q = to_view(p[2]);
        double m = 1e-8 * span(a, b);
        clip_win box{std::fmin(a.x, b.x) - m, std::fmax(a.x, b.x) + m, std::fmin(a.y, b.y) - m,
                     std::fmax(a.y, b.y) + m};
        int c = clip_outcode(q.x, q.y, &box);
        if (c == CLIP_LEFT || c == CLIP_RIGHT)
            linear_horizontal = 0;
        else if (c == CLIP_BELOW || c == CLIP_ABOVE)
            linear_horizontal = 1;
        double d = linear_horizontal ? std::fabs(a.x - b.x) : std::fabs(a.y - b.y);
        bool h = linear_horizontal;
        // When the points have no extent in the chosen direction the other one is used, for this
        // dimension only; the remembered choice stays as it was.
        if (d < m)
            h = !h;
        kind = h ? DIM_HORIZONTAL : DIM_VERTICAL;
    }
    body_fields(body, kind, length, style, text_length, true);
    // Body points 5 and 6 are the measured points, 1 is the placement. move_points reads them back
    // in this order.
    dim_pt_set(body, 5, p[0]);
    dim_pt_set(body, 6, p[1]);
    dim_pt_set(body, 1, p[2]);
    return 0;
}

int dim_rebuild_radial(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                       uint32_t text_length)
{
    const std::vector<vec3> &p = *points;
    // Unlike the other families this doesn't clear the body: the direction and normal set by the
    // caller are kept, both while dragging and when an existing dimension is moved.
    body_fields(body, kind, length, style, text_length, false);
    const int to[5] = {6, 3, 4, 0, 1};
    for (int i = 0; i < 5; i++)
        dim_pt_set(body, to[i], p[i]);
    vec3 z = view_axis(2);
    // points[3] is the arc's normal. The flag records that it points against the view's z axis; it
    // can't be left over from an earlier call, since body_fields has just rewritten the flags.
    if (v3_dot(&p[3], &z) < 0)
        dim_flags_or(body, DIM_NORMAL_REV);
    return 0;
}

int dim_rebuild_angular(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                        uint32_t text_length)
{
    std::memset(body, 0, DIM_BODY);
    const std::vector<vec3> &p = *points;
    body_fields(body, kind, length, style, text_length, true);
    if (kind == DIM_ANGLE_LINES) {
        const int to[6] = {5, 3, 4, 1, 6, 2};
        for (int i = 0; i < 6; i++)
            dim_pt_set(body, to[i], p[i]);
    } else {
        // An arc's angle has its centre as vertex, and points 3 and 4 are set to that centre as
        // well. The arc's start goes to 6, its end to 2, and points[4] and points[5] are not read.
        for (int i : {5, 4, 3})
            dim_pt_set(body, i, p[0]);
        dim_pt_set(body, 6, p[1]);
        dim_pt_set(body, 2, p[2]);
        dim_pt_set(body, 1, p[3]);
    }
    return 0;
}

int dim_rebuild_leader(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body,
                       uint32_t text_length)
{
    std::memset(body, 0, DIM_BODY);
    body_fields(body, kind, length, style, text_length, true);
    // The body holds just the placement; the leader's vertices are kept in a separate list behind
    // the text.
    if (points->size() > 1)
        dim_pt_set(body, 1, (*points)[1]);
    return 0;
}

void dim_place_on_plane(const std::vector<vec3> &points, vec3 *p)
{
    if (points.empty())
        return;
    // Works on a copy, so the depth set below doesn't alter the active view. The point keeps its x
    // and y in the view and takes the depth of points[0]: at depth 7 with a base at depth 3 it
    // ends up at depth 3.
    view_rec v = *view_active();
    vec3 base = to_view(points[0]), q;
    view_world_to_local(p, &q, &v);
    v.depth = base.z;
    q.z = base.z;
    view_local_to_world(&q, p, &v);
}

static int dim_two_point_cmd(int kind, dim_rebuild_fn callback)
{
    for (;;) {
        vec3 a, b;
        // Leaving either prompt ends the command; a first point already given is dropped.
        if (pt_in_get3(kind == DIM_ALIGNED ? 1079 : 1002, PT_TAKE, &a, &entry_mode, &entry_mode) != PT_GIVEN ||
            pt_in_get3(kind == DIM_ALIGNED ? 1080 : 1003, PT_TAKE, &b, &entry_mode, &entry_mode) != PT_GIVEN) {
            prompt_clear();
            return -1;
        }
        vec3 ab = vsub(b, a);
        // Written as a negated comparison so that a distance that isn't a number is refused as
        // well. Refused points start the pair over.
        if (!(v3_len(&ab) > 1e-8 * span(a, b))) {
            msg_error(0, 1061);
            continue;
        }
        // The placement slot starts on the second point, which gives the drag a valid third point
        // before the cursor moves.
        std::vector<vec3> pts{a, b, b};
        dim_drag_begin(kind, dim_style_current(), &pts, callback, PLAIN_BUFFER);
        dim_drag_show();
        vec3 q;
        int r = drag_entry(&q);
        if (r == PT_GIVEN) {
            mark_clear();
            dim_place_on_plane(pts, &q);
            pts[2] = q;
            uint8_t body[DIM_BODY];
            // The command's kind is only a starting value: for vertical and horizontal the
            // callback writes the orientation it has worked out into the body.
            callback(&pts, kind, PLAIN_LENGTH, dim_style_current(), body, PLAIN_TEXT);
            ent_new_drafting(body, PLAIN_TEXT_AREA, nullptr, nullptr, nullptr, nullptr);
            dim_drag_end();
            continue;
        }
        dim_drag_end();
        if (r == PT_ESCAPE)
            menu_escape();
        return -1;
    }
}

// Vertical stands for both orientations here; dim_rebuild_linear picks the actual one from the
// placement.
int dim_linear_cmd() { return dim_two_point_cmd(DIM_VERTICAL, dim_rebuild_linear); }
int dim_aligned_cmd() { return dim_two_point_cmd(DIM_ALIGNED, dim_rebuild_linear); }

/* The item of the dimension menu chosen while a pick command waited on
** it: the command ends and hands it on, so the click that chose it is
** acted on at once (100: none, back to the menu). */
static int next_item = 100;

/* One pick through the dimension menu with item marked: 1 picked, 0 a
** click on nothing, -1 a menu choice (noted in next_item; Esc
** dispatched). */
static int pick_one(int msg, int item)
{
    msg_prompt(msg);
    menu_set_text_msg(10, dim_auto_text() ? 1036 : 1035);
    // Both are reset before waiting, so neither an earlier pick nor an earlier menu choice can be
    // taken for the new one. picked is filled only if the caller has pushed a pick context with
    // pick_store.
    picked = -1;
    next_item = 100;
    int r = menu(808, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
    // -1 from menu is a click in the graphics area, not a failure; whether it hit something is
    // told by picked.
    if (r == -1)
        return picked >= 0 ? 1 : 0;
    if (r == 32)
        menu_escape();
    if (r >= 0 && r <= 10)
        next_item = r;
    return -1;
}

static uint32_t picked_offset(uint8_t *type)
{
    *type = 0;
    return picked >= 0 ? ent_offset(picked, 0, type) : 0;
}

int dim_radial_cmd(int kind, int item)
{
    // The filter and pick context are restored after the loop, so the loop is left by break or by
    // go, not by return.
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(TYPE_ARCS);
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, pick_store);
    for (bool go = true; go;) {
        int r = pick_one(1009, item);
        if (r < 0)
            break;
        uint8_t type;
        uint32_t off = picked_offset(&type);
        if (!r || !off || type != ENT_ARC)
            continue;
        arc_rec arc;
        cg_ent_arc(off, &arc);
        vec3 z = view_axis(2);
        // Checks that refuse the arc go back to the pick, so a wrong choice doesn't end the
        // command.
        if (!(arc.r > 1e-8)) {
            msg_error(0, 1062);
            continue;
        }
        if (!v3_parallel(&arc.n, &z, 1e-8)) {
            msg_error(0, 1010);
            continue;
        }
        vec3 s = vadd(arc.c, vmul(arc.s, arc.r)), e = arc_end(arc);
        // Slot order is that of dim_rebuild_radial: centre, start, end, normal, placement. The
        // first placement lies at twice the radius through the arc's start: with centre 0, r = 5
        // and the start on x it is (10, 0, 0).
        std::vector<vec3> pts{arc.c, s, e, arc.n, vadd(arc.c, vmul(vunit(vsub(s, arc.c)), 2 * arc.r))};
        uint8_t style[DIM_STYLE_SIZE] = {};
        dim_style_get(dim_style_current(), style);
        // The text put before "<>" comes from a message chosen by the kind and the current style's
        // font kind.
        bool ttf = dim_rd<uint16_t>(style, DS_FONT_KIND) == 2;
        std::string t = std::string(msg_get(kind == DIM_RADIUS ? (ttf ? 1122 : 1014) : (ttf ? 1123 : 1015))) + "<>";
        std::vector<char> area;
        uint32_t tl;
        text_area(t, &area, &tl);
        dim_drag_begin(kind, dim_style_current(), &pts, dim_rebuild_radial, DIM_BODY + 8 + tl);
        // dim_rebuild_radial doesn't write the view frame, so it is set here once and used for
        // both the drag buffer and the stored body.
        uint8_t kept[DIM_BODY] = {};
        dim_wr(kept, DIM_DIR, view_axis(0));
        dim_wr(kept, DIM_NORMAL, z);
        std::memcpy(dim_drag_buffer() + 8, kept, DIM_BODY);
        std::memcpy(dim_drag_buffer() + 8 + DIM_BODY, area.data(), tl);
        dim_drag_show();
        vec3 q;
        int pr = drag_entry(&q);
        mark_clear();
        if (pr == PT_GIVEN) {
            pts[4] = q;
            // The length is the body plus the padded text, without the 8 bytes the drag buffer has
            // in front.
            dim_rebuild_radial(&pts, kind, DIM_BODY + tl, dim_style_current(), kept, tl);
            ent_new_drafting(kept, area.data(), nullptr, nullptr, nullptr, nullptr);
        }
        dim_drag_end();
        // Only Esc ends the command here; another way out of the placement goes back to picking an
        // arc.
        if (pr == PT_ESCAPE) {
            menu_escape();
            go = false;
        }
    }
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    // The menu choice is handed to the caller once and cleared; after Esc it is already 100.
    int next = next_item;
    next_item = 100;
    return next;
}

/* The two sides of an angle: two lines (kind 5) or an arc (kind 6), with
** the slots of the point array; 0, or -1 when the user left. */
static int angle_sides(std::vector<vec3> *pts, int *kind)
{
    vec3 lines[2][2];
    int n = 0;
    // The filter is changed here and not restored; dim_angular_cmd saves the caller's mask and
    // puts it back.
    sel_set_type_mask(TYPE_LINES | TYPE_ARCS);
    for (;;) {
        int r = pick_one(n == 0 ? 1011 : 1012, 4);
        if (r < 0)
            return -1;
        uint8_t type;
        uint32_t off = picked_offset(&type);
        if (!r || !off)
            continue;
        // An arc counts only as the first pick. Once one line is taken the filter admits lines
        // alone.
        if (type == ENT_ARC && n == 0) {
            arc_rec arc;
            cg_ent_arc(off, &arc);
            vec3 z = view_axis(2);
            // A full circle has no two sides, so it is refused before the tests for a vanishing
            // sweep or radius and for the plane.
            if (std::fabs(arc.sweep - 2 * PI) < 1e-8)
                msg_error(0, 1013);
            else if (arc.sweep <= 1e-8)
                msg_error(0, 1019);
            else if (!(arc.r > 1e-8))
                msg_error(0, 1020);
            else if (!v3_parallel(&arc.n, &z, 5e-5))
                msg_error(0, 1010);
            else {
                vec3 s = vadd(arc.c, vmul(arc.s, arc.r));
                *pts = {arc.c, s, arc_end(arc), s, s, s};
                *kind = DIM_ANGLE_ARC;
                return 0;
            }
            continue;
        }
        if (type != ENT_LINE)
            continue;
        cg_ent_line(off, lines[n]);
        if (++n == 1) {
            sel_set_type_mask(TYPE_LINES);
            continue;
        }
        // Directions at an angle of almost 0 or PI are parallel and have no vertex; lines that
        // cross nowhere in the view are refused too. Both lines are then dropped and the picking
        // starts over, with arcs allowed again.
        vec3 u = vsub(lines[0][1], lines[0][0]), v = vsub(lines[1][1], lines[1][0]);
        double a = v3_angle(&u, &v);
        vec3 V;
        if (a < 1e-8 || a > PI - 1e-8 || lines_cross(lines[0], lines[1], &V) != 0) {
            msg_error(0, 1017);
            n = 0;
            sel_set_type_mask(TYPE_LINES | TYPE_ARCS);
            continue;
        }
        *pts = {V, lines[0][0], lines[1][0], lines[1][0], lines[0][1], lines[1][1]};
        *kind = DIM_ANGLE_LINES;
        // The slots are now the vertex, both starts, with the second one repeated as placement,
        // then both ends, in the order dim_rebuild_angular expects.
        return 0;
    }
}

int dim_angular_cmd()
{
    uint32_t mask = sel_get_type_mask();
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, pick_store);
    for (;;) {
        std::vector<vec3> pts;
        int kind = DIM_ANGLE_LINES;
        if (angle_sides(&pts, &kind) != 0)
            break;
        /* the placement starts off the vertex (one there gives no sector):
        ** on the second side's start, or its end when that start is the vertex */
        double tol = 1e-8 * span(pts[0], pts[2]);
        vec3 s2 = vsub(pts[2], pts[0]);
        if (kind == DIM_ANGLE_LINES)
            pts[3] = v3_len(&s2) <= tol ? pts[5] : pts[2];
        // Kept as a fallback: a placement within tol of the vertex brings a message, and the
        // dimension is still made with this starting point.
        vec3 off_vertex = pts[3];
        dim_drag_begin(kind, dim_style_current(), &pts, dim_rebuild_angular, PLAIN_BUFFER);
        dim_drag_show();
        vec3 q;
        int r = drag_entry(&q);
        mark_clear();
        if (r == PT_GIVEN) {
            dim_place_on_plane(pts, &q);
            vec3 d = vsub(q, pts[0]);
            if (v3_len(&d) > tol) {
                pts[3] = q;
            } else {
                msg_error(0, 1018, 2);
                pts[3] = off_vertex;
            }
            uint8_t body[DIM_BODY];
            dim_rebuild_angular(&pts, kind, PLAIN_LENGTH, dim_style_current(), body, PLAIN_TEXT);
            ent_new_drafting(body, PLAIN_TEXT_AREA, nullptr, nullptr, nullptr, nullptr);
        }
        dim_drag_end();
        // Any end of the placement other than a given point leaves the command, with the drag
        // already closed.
        if (r != PT_GIVEN) {
            if (r == PT_ESCAPE)
                menu_escape();
            break;
        }
    }
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    int next = next_item;
    next_item = 100;
    return next;
}

/* One leader from p0 to the placement q with its text: the record laid out
** as the store holds it, its last vertex pulled back to the text's edge
** while the text's centre stays on q. */
static int leader_make(std::vector<vec3> pts, const char *text)
{
    std::vector<char> area;
    uint32_t tl;
    text_area(text, &area, &tl);
    uint32_t n = (uint32_t)pts.size();
    // Body, padded text, 4 bytes of list head and 24 bytes per vertex; for two vertices the list
    // takes 52 bytes.
    uint32_t length = DIM_BODY + tl + 4 + 24 * n;
    std::vector<uint8_t> rec(length, 0);
    dim_rebuild_leader(&pts, DIM_LEADER, length, dim_style_current(), rec.data(), tl);
    std::memcpy(rec.data() + DIM_BODY, area.data(), tl);
    uint8_t *pl = rec.data() + DIM_BODY + tl;
    dim_wr<int16_t>(pl, 2, (int16_t)n);
    for (uint32_t i = 0; i < n; i++)
        dim_wr(pl, 4 + 24 * i, pts[i]);
    vec3 end;
    // Byte 28 of the list is the second vertex. Body point 1 still holds the placement; if no
    // attach point is found, the vertex stays there too.
    if (dim_leader_attach_point(rec.data(), 1, &end) == 0)
        dim_wr(pl, 28, end);
    // The vertices are brought to the depth of the first point last, after the attach point has
    // replaced one of them.
    for (uint32_t i = 0; i < n; i++) {
        vec3 p = dim_rd<vec3>(pl, 4 + 24 * i);
        dim_place_on_plane(pts, &p);
        dim_wr(pl, 4 + 24 * (uint32_t)i, p);
    }
    return ent_new_drafting(rec.data(), area.data(), nullptr, nullptr, pl, nullptr) >= 0 ? 0 : -1;
}

int dim_leader_cmd()
{
    uint8_t head[NOTE_HEAD_SIZE] = {};
    char *text = nullptr;
    // The text is asked for once and used for all leaders made until the user leaves.
    if (note_text_edit(NOTE_EMPTY_OK | NOTE_DIM_TEXT, nullptr, 1, head, &text) != 0)
        return -1;
    std::string t = text ? text : "";
    // The editor's text is released as soon as it is copied, so later exits have nothing to free.
    efree_any(text);
    int made = 0;
    for (;;) {
        vec3 p0;
        if (pt_in_get3(1068, PT_TAKE, &p0, &entry_mode, &entry_mode) != PT_GIVEN) {
            prompt_clear();
            // 100 returns to the menu after at least one leader was stored; -1 tells that none
            // was.
            return made ? 100 : -1;
        }
        // A start point outside the screen only brings a short notice; the leader still begins
        // there.
        if (!dim_point_on_screen(p0))
            msg_flash_text(5, frect_main()->ileft / std::max(1, dd_char_width()) + 5, msg_get(1007), 2000);
        msg_prompt(1066);
        std::vector<vec3> pts{p0, p0};
        std::vector<char> area;
        uint32_t tl;
        text_area(t, &area, &tl);
        dim_drag_begin(DIM_LEADER, dim_style_current(), &pts, dim_rebuild_leader, tl + PLAIN_BUFFER);
        std::memcpy(dim_drag_buffer() + 8 + DIM_BODY, area.data(), tl);
        // The drag needs a vertex list behind its text, so both vertices are added up front, lying
        // on the start point.
        dim_drag_add_point(tl, p0);
        dim_drag_add_point(tl, p0);
        dim_drag_show();
        vec3 q;
        int r = drag_entry(&q);
        if (r == PT_GIVEN) {
            mark_clear();
            dim_place_on_plane(pts, &q);
            pts[1] = q;
            if (leader_make(pts, t.c_str()) == 0)
                made = 1;
        }
        dim_drag_end();
        if (r != PT_GIVEN) {
            prompt_clear();
            if (r == PT_ESCAPE)
                menu_escape();
            return 100;
        }
    }
}
