/*
** drill.cpp -- the drilling command.
**
** Invariants:
** 1. A cycle record is always followed by its hole records and closed by
**    record 80 before anything else is written to the motion file.
** 2. The list being output holds only holes that lie no higher than the
**    clearance in the current tool plane.
** 3. A stop by Esc while hole records are written leaves a motion file
**    marked incomplete, never one that looks finished.
*/
#include "toolpath/drill.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/size_ary.h"
#include "framework/stack.h"
#include "kernel/chain.h"
#include "kernel/nn.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

vec3 *pt_in_get(int msg);

constexpr int DRILL_MSG_DISCARDED = 2063;
/* holes of a batch left out: no line at the hole to give its depth, or an
** axis the hole does not face */
constexpr int DRILL_MSG_NO_LINE = 2200;
constexpr int DRILL_MSG_OFF_AXIS = 2201;
constexpr int DRILL_HELP_PICK = 2066;     /* the help topic of the hole selection */

// A choice of -1 matches no tested value: the cycle code becomes 0, circles are filtered by
// diameter, no drill point is added and the depth is taken from the typed text.
drill_values drill_vals = {
    .depth_source = -1, .depth = "", .circle_filter = -1, .filter_dia = "",
    .tip = -1, .extra = "", .cycle = -1, .value1 = "", .clearance = "",
    .retract = "", .value2 = "", .value3 = "",
};

// The length leaves room for the terminator, so a member of 10 chars is entered with at most 9.
#define DV_TEXT(rec, member) {rec, nullptr, drill_vals.member, sizeof drill_vals.member - 1}
#define DV_CHOICE(rec, member) {rec, nullptr, &drill_vals.member, 1}

form_item drill_hole_page[] = {
    {260, nullptr, nullptr, 0},
    {345, nullptr, cut_params.tool_number, 6},
    {261, nullptr, cut_params.drill_diameter, sizeof cut_params.drill_diameter - 1},
    DV_CHOICE(1006, depth_source),
    DV_TEXT(262, depth),
    DV_CHOICE(1007, circle_filter),
    DV_TEXT(1008, filter_dia),
    DV_CHOICE(1014, tip),
    {1015, nullptr, cut_params.point_angle, sizeof cut_params.point_angle - 1},
    DV_TEXT(1016, extra),
    {0, nullptr, nullptr, 0},
};

form_item drill_cycle_page[] = {
    DV_CHOICE(263, cycle),
    DV_TEXT(264, value1),
    {265, nullptr, nullptr, 0},
    DV_TEXT(326, clearance),
    DV_TEXT(325, retract),
    {327, nullptr, nullptr, 0},
    DV_TEXT(328, value2),
    {329, nullptr, nullptr, 0},
    DV_TEXT(330, value3),
    {0, nullptr, nullptr, 0},
};

// The two tables undo each other: choice 3 gives code 6, and drill_choices[6] gives 3 again. Codes
// 7 to 9 belong to no choice and map to 0. A new cycle has to be entered in both.
static const int8_t drill_codes[10] = {0, 1, 2, 6, 3, 4, 5, 10, 11, 12};
static const int8_t drill_choices[13] = {0, 1, 2, 4, 5, 6, 3, 0, 0, 0, 7, 8, 9};

/* Module state of one command. */
static lst     *drill_ops;            /* the holes written by the current pick */
// Borrowed, never owned: it points at the batch in hand or at drill_ops. drill_list_free and
// drill_points clear it when the list it points at is destroyed.
static lst     *drill_out;            /* the list being output */
static int      drill_written, drill_changed, drill_tools_written, drill_first;
// Bytes of the tool plane's transform as last seen by drill_plane_check. A byte difference is what
// counts as a change of plane.
static uint8_t  drill_plane_img[96];
// Set with each new list, so that the next plane check takes the present plane as its reference
// instead of comparing.
static int      drill_plane_forced;
static uint32_t drill_dl_start;
static int      drill_stopped;        /* Esc while hole records were written */

int drill_cycle_code(int choice) { return choice >= 0 && choice < 10 ? drill_codes[choice] : 0; }
int drill_cycle_choice(int code) { return code >= 0 && code < 13 ? drill_choices[code] : 0; }

// The parameters stay as the texts the pages edit and are turned into numbers at each use, so an
// accepted form takes effect without a separate conversion step.
static double dv(const char *t) { return cut_text_value(t); }

// The position is read from the database at each call, since an entry stores only the record
// offset. For a type other than point or arc it returns -1 and leaves out untouched.
int drill_hole_point(const void *entry, vec3 *out)
{
    const drill_hole *h = static_cast<const drill_hole *>(entry);
    uint8_t t = ent_type_at(h->ent);
    if (t == ENT_POINT) {
        ent_point_rec r;
        ent_get(&r, h->ent, sizeof r);
        *out = {r.p[0], r.p[1], r.p[2]};
        return 0;
    }
    if (t == ENT_ARC) {
        ent_arc_rec r;
        ent_get(&r, h->ent, sizeof r);
        *out = {r.c[0], r.c[1], r.c[2]};
        return 0;
    }
    return -1;
}

// The ordering routines take a callback without a result, so an entry with no position is given
// the origin.
void drill_hole_point_cb(const void *entry, vec3 *out)
{
    if (drill_hole_point(entry, out) != 0)
        *out = {0, 0, 0};
}

int drill_hole_add(uint32_t ent, const vec3 *dir, lst *list)
{
    drill_hole h{0, ent, dir ? *dir : vec3{0, 0, 0}, 0};
    return lst_append(list, &h, sizeof h) ? 0 : -1;
}

// Length of the conical point: half the diameter over the tangent of half the angle. A diameter of
// 10 with a 90 degree point gives 5 / 1 = 5. An angle of zero, or one whose tangent is negative or
// not a number, gives 0 instead of a division.
double drill_tip_length(double diameter, double point_angle)
{
    double t = std::tan(point_angle * std::numbers::pi / 180.0 / 2.0);
    if (!(t > 1e-8))
        return 0.0;
    return diameter / 2.0 / t;
}

int drill_pick_ok(int32_t handle)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (type == ENT_POINT)
        return 1;
    if (type != ENT_ARC)
        return 0;
    ent_arc_rec r;
    ent_get(&r, off, sizeof r);
    // The missing part of the circle is measured as arc length, so the tolerance does not loosen
    // as the radius grows. Open arcs are refused.
    if (!(std::fabs((2 * std::numbers::pi - r.sweep) * r.r) < 1e-8))
        return 0;
    // The typed diameter is halved and compared with the radius: a filter of 6 takes radii from
    // 2.99995 to 3.00005. Choice 1 takes every full circle.
    return drill_vals.circle_filter == 1 || std::fabs(r.r - dv(drill_vals.filter_dia) / 2) <= 5e-5;
}

/* ---- directions ---------------------------------------------------------- */

/* The rotary-axis direction and mode the holes are drilled by. */
static int drill_axis(vec3 *a, int *mode)
{
    // Kind 0 is reported as mode 3 with the tool axis, so callers treat it like rotary mode 3. An
    // unknown rotary value returns -1 with the axis unset, so the result has to be tested before
    // the axis is used.
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (kind == 0) {
        mfile_tool_axis(a);
        *mode = 3;
        return 0;
    }
    *mode = rotary;
    if (rotary >= 0 && rotary <= 2)
        nc_axis_pair_get(0, nullptr, a);
    else if (rotary == 3)
        mfile_tool_axis(a);
    else if (rotary == 4)
        nc_axis_point_dir_get(nullptr, a);
    else
        return -1;
    return 0;
}

// Compares the sine of the angle between the vectors, so opposite directions count as parallel. A
// zero vector is parallel to nothing, which also avoids dividing by zero.
static bool drill_parallel(const vec3 *u, const vec3 *v)
{
    vec3 c;
    v3_cross(&c, u, v);
    double lu = v3_len(u), lv = v3_len(v);
    if (lu == 0 || lv == 0)
        return false;
    return v3_len(&c) / (lu * lv) <= 5e-5;
}

/* The direction of the line drawn at a hole point: its far end minus the
** end at the point. */
static int drill_line_dir(const vec3 *p, const vec3 *ref, vec3 *out)
{
    // Finds lines ending at the point, takes the first one and checks that its direction suits the
    // axis mode. The result is 0 only when the line is usable; on -1 out may already have been
    // written and must not be used.
    size_ary list{};
    if (sary_init(&list, sizeof(chain_cand), 8, 8) != 0)
        return -1;
    // The caller's type mask is put back right after the search, because the selection filter is
    // shared state.
    uint32_t mask = sel_type_mask();
    sel_set_type_mask(1u << ENT_LINE);
    vec3f pf{(float)p->x, (float)p->y, (float)p->z};
    int abort = 0;
    int n = chain_find_next(&pf, &list, 0, &abort);
    sel_set_type_mask(mask);
    int r = -1;
    if (n > 0) {
        const chain_cand *c = static_cast<const chain_cand *>(list.data);
        uint8_t type = 0;
        uint32_t off = ent_offset((int32_t)c[0].index, 0, &type);
        ent_line_rec L;
        ent_get(&L, off, sizeof L);
        vec3 e0{L.p0[0], L.p0[1], L.p0[2]}, e1{L.p1[0], L.p1[1], L.p1[2]};
        if (c[0].end)
            v3_sub(out, &e1, &e0);
        else
            v3_sub(out, &e0, &e1);
        for (int i = 0; i < n; i++)
            chain_unmark(c[i].index);
        r = 0;
    }
    sary_free(&list, 0);
    if (r != 0)
        return -1;
    // The checks use a unit copy. The direction in out keeps the line's full length, which
    // drill_write_holes later takes as the depth.
    vec3 u = *out;
    if (v3_len(&u) == 0)
        return -1;
    v3_unit(&u);
    vec3 a;
    int mode = 3;
    int kind, rotary;
    nc_axis_mode_get(&kind, &rotary);
    if (drill_axis(&a, &mode) != 0)
        return -1;
    // For a circle, ref is its normal, so a line that touches the centre at a slant is refused.
    if (ref && !drill_parallel(ref, &u))
        return -1;
    if (kind == 0)
        return drill_parallel(&u, &a) ? 0 : -1;
    if (mode >= 0 && mode <= 2)
        return 0;
    // In mode 4 the line has to be square to the axis. Multiplying by its length measures how far
    // the whole line runs along the axis, so a long line must be squarer than a short one.
    if (mode == 4)
        return std::fabs(v3_dot(&a, &u)) * v3_len(out) <= 5e-5 ? 0 : -1;
    if (ref && !drill_parallel(&a, ref))
        return -1;
    return drill_parallel(&u, &a) ? 0 : -1;
}

/* Settles a hole's top: with the direction pointing along the tool axis
** the far end of the line is the top, else the direction turns round. */
static void drill_entry_adjust(drill_hole *h, vec3 *p, int mode, int flip_ok)
{
    // Calling this again on the same entry gives the same top, because an earlier flip is undone
    // first. drill_cycle_rec and drill_write_holes both rely on that for the first hole.
    if (drill_vals.depth_source != 0)
        return;
    if (h->flip) {
        v3_scale(&h->dir, -1);
        h->flip = 0;
    }
    vec3 q;
    v3_add(&q, p, &h->dir);
    vec3 axis;
    mfile_tool_axis(&axis);
    // Take axis (0,0,1) in mode 3. A point at z -20 with its line up to 0 has direction (0,0,20),
    // so the top moves to z 0. A point at z 0 with its line down to -20 keeps its place, and the
    // direction turns from (0,0,-20) to (0,0,20). In modes 0, 1, 2 and 4 the picked point is taken
    // as the top whatever the axis.
    if (mode == 0 || mode == 1 || mode == 2 || mode == 4 || v3_dot(&h->dir, &axis) <= 0) {
        if (flip_ok) {
            v3_scale(&h->dir, -1);
            h->flip = 1;
        }
    } else {
        *p = q;
    }
}

/* ---- records ------------------------------------------------------------- */

static void put_f32(uint8_t *b, double v)
{
    // Copied byte by byte because the cycle record puts floats at offsets such as 2 and 6, which
    // are not aligned for a float.
    float f = (float)v;
    std::memcpy(b, &f, 4);
}

void drill_cycle_bytes(uint8_t out[DRILL_CYCLE_BYTES])
{
    // Bytes 10 to 13 and 22 to 25 are not filled below, so clearing the record first is what makes
    // them zero.
    std::memset(out, 0, DRILL_CYCLE_BYTES);
    uint16_t code = (uint16_t)drill_cycle_code(drill_vals.cycle);
    std::memcpy(out, &code, 2);
    put_f32(out + 2, dv(drill_vals.value1));
    put_f32(out + 6, dv(cut_params.feed));
    put_f32(out + 14, dv(drill_vals.value2));
    put_f32(out + 18, dv(drill_vals.value3));
    put_f32(out + 26, dv(drill_vals.clearance));
    put_f32(out + 30, dv(drill_vals.retract));
}

// Writes the rapid move to the first hole and then the cycle record. The move has to come first,
// since only hole records may follow the cycle record. With a null or empty list only the record
// is written.
static void drill_cycle_rec(lst *list)
{
    uint8_t rec[DRILL_CYCLE_BYTES];
    drill_cycle_bytes(rec);
    drill_hole *h = list ? static_cast<drill_hole *>(lst_first(list, nullptr)) : nullptr;
    double clear = dv(drill_vals.clearance);
    if (h && drill_vals.depth_source == 0) {
        vec3 p;
        drill_hole_point(h, &p);
        vec3 a;
        int mode = 3;
        if (drill_axis(&a, &mode) != 0)
            mode = 3;
        // This may turn the stored direction of the first hole. The flip flag remembers it, so the
        // same hole is settled correctly again when its record is written.
        drill_entry_adjust(h, &p, mode, 1);
        if (!(mode == 0 || mode == 1 || mode == 2 || mode == 4)) {
            mfile_move_to_z(MREC_RAPID, &p, clear);
        } else {
            vec3 u = h->dir;
            if (v3_len(&u) > 0)
                v3_unit(&u);
            vec3 q = u;
            // The approach point lies the retract distance outside the hole, along its own
            // direction. With the top at (50,0,0) and the line's far end at (30,0,0), the flipped
            // unit direction is (1,0,0), and a retract of 5 gives (55,0,0).
            v3_scale(&q, (h->flip ? 1.0 : -1.0) * dv(drill_vals.retract));
            v3_add(&q, &p, &q);
            mfile_tool_dir_set(&u);
            mfile_move_to_z(MREC_RAPID, &q, clear);
        }
    } else if (h) {
        vec3 p;
        drill_hole_point(h, &p);
        mfile_move_to_z(MREC_RAPID, &p, clear);
    }
    mfile_put_rec(MREC_CYCLE, rec, DRILL_CYCLE_BYTES);
    // The display gets the same bytes as the file, so both work from identical cycle values.
    tool_dsp_cycle_set(rec);
}

/* Writes one hole record per hole; -1 when Esc stopped it. */
static int drill_write_holes(lst *list)
{
    int old;
    cur_get_mode(&old);
    cur_set_mode(CUR_WAIT);
    int r = 0;
    // The tip is the same for the whole list and is worked out once. Any choice other than 0 adds
    // nothing.
    double tip = drill_vals.tip == 0 ? drill_tip_length(dv(cut_params.drill_diameter), dv(cut_params.point_angle)) : 0;
    for (void *n = lst_first(list, nullptr); n; n = lst_next(n, nullptr)) {
        // Esc is looked at before each hole, so a stop falls between records and not inside one.
        // The break still passes the line that restores the cursor.
        if (check_abort()) {
            r = -1;
            break;
        }
        drill_hole *h = static_cast<drill_hole *>(n);
        vec3 p;
        if (drill_hole_point(h, &p) != 0)
            continue;
        double depth = (drill_vals.depth_source == 0 ? v3_len(&h->dir) : dv(drill_vals.depth)) +
                       dv(drill_vals.extra) + tip;
        vec3 a;
        int mode = 3;
        int have_axis = drill_axis(&a, &mode) == 0;
        // Has to run before the record is written, since it can move the point to the far end of
        // the line and turn the direction.
        drill_entry_adjust(h, &p, mode, 1);
        if (drill_vals.depth_source == 0) {
            // The record takes a unit direction with the depth given separately. A zero direction
            // is left as it is, because it cannot be normalised.
            vec3 u = h->dir;
            if (v3_len(&u) > 0)
                v3_unit(&u);
            mfile_move_dir_hole(MREC_HOLE, &p, &u, depth);
        } else if (have_axis && (mode == 0 || mode == 1 || mode == 2 || mode == 4)) {
            vec3 u = h->dir;
            if (v3_len(&u) > 0)
                v3_unit(&u);
            mfile_move_dir_hole(MREC_HOLE, &p, &u, depth);
        } else {
            mfile_move_to_hole(MREC_HOLE, &p, depth);
        }
    }
    cur_set_mode(old);
    return r;
}

static void drill_end_cycle()
{
    mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
    tool_dsp_cycle_clear();
    // Settling the last hole with flipping not allowed takes back a turned direction, so the entry
    // is left as it was read from the line. The point worked out here is not used further.
    drill_hole *h = drill_out ? static_cast<drill_hole *>(lst_last(drill_out, nullptr)) : nullptr;
    if (h) {
        vec3 p;
        drill_hole_point(h, &p);
        vec3 a;
        int mode = 3;
        drill_axis(&a, &mode);
        drill_entry_adjust(h, &p, mode, 0);
    }
}

// Removes holes above the clearance, measured along the tool plane's z, or world z when there is
// no plane. An entry whose position cannot be read stays in the list.
int drill_drop_high(lst *list)
{
    if (!list)
        return 0;
    view_rec *plane = mfile_tool_plane();
    double clear = dv(drill_vals.clearance);
    int dropped = 0;
    for (void *n = lst_first(list, nullptr); n;) {
        // The successor is fetched first, because the current node may be removed in this pass.
        void *next = lst_next(n, nullptr);
        vec3 p, q;
        if (drill_hole_point(n, &p) == 0) {
            if (plane)
                view_world_to_local(&p, &q, plane);
            else
                q = p;
            // With a clearance of 10 a hole at 10.00004 stays and one at 10.0001 is dropped.
            if (q.z - clear > 5e-5) {
                lst_remove(list, n);
                dropped++;
            }
        }
        n = next;
    }
    if (dropped)
        msg_error(0, 824, dropped);
    return dropped;
}

static void drill_plane_image(uint8_t out[96])
{
    xform m;
    mfile_plane_xform(mfile_tool_plane(), &m, 0);
    // The image is compared and copied as 96 raw bytes; a change in the size of xform has to stop
    // the build here.
    static_assert(sizeof m == 96);
    std::memcpy(out, &m, 96);
}

// Reacts to a change of tool plane between batches. With write set, it closes the open cycle and
// starts a new one; the repeat path passes 0 because its cycle is already closed and it writes its
// own record next.
static void drill_plane_check(int write)
{
    uint8_t img[96];
    drill_plane_image(img);
    if (drill_plane_forced) {
        drill_plane_forced = 0;
        std::memcpy(drill_plane_img, img, 96);
        drill_drop_high(drill_out);
        return;
    }
    if (std::memcmp(img, drill_plane_img, 96) != 0) {
        if (write)
            mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
        // The tool information goes between the end of the old cycle and the new cycle record,
        // because nothing but holes may stand inside a cycle. The flag keeps it from being written
        // again at the next change of plane.
        if (!drill_tools_written) {
            tool_info_write(&tool_cur);
            tool_dsp_tool(&tool_cur);
            drill_tools_written = 1;
        }
        if (write)
            drill_cycle_rec(drill_out);
        drill_drop_high(drill_out);
        std::memcpy(drill_plane_img, img, 96);
    }
}

/* ---- the pick ------------------------------------------------------------ */

static lst *drill_list_new()
{
    lst *l = lst_create();
    drill_plane_forced = 1;
    return l;
}

static void drill_list_free(lst **l)
{
    if (*l) {
        if (drill_out == *l)
            drill_out = nullptr;
        lst_destroy(*l);
        *l = nullptr;
    }
}

/* Takes one picked entity into the batch. */
static int drill_no_line, drill_off_axis;   /* holes of the batch left out */

// Returns 0 for each entity, even one that is left out; those are only counted, and drill_points
// reports the totals once after the batch.
static int drill_take(int32_t handle, void *arg)
{
    lst *batch = static_cast<lst *>(arg);
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (type == ENT_POINT) {
        vec3 dir{0, 0, 1};
        if (drill_vals.depth_source == 0) {
            ent_point_rec r;
            ent_get(&r, off, sizeof r);
            vec3 p{r.p[0], r.p[1], r.p[2]};
            if (drill_line_dir(&p, nullptr, &dir) != 0) {
                drill_no_line++;
                return 0;
            }
        }
        drill_hole_add(off, &dir, batch);
    } else if (type == ENT_ARC) {
        ent_arc_rec r;
        ent_get(&r, off, sizeof r);
        vec3 n{r.n[0], r.n[1], r.n[2]}, c{r.c[0], r.c[1], r.c[2]};
        vec3 dir{0, 0, 1};
        if (drill_vals.depth_source == 0) {
            // The circle's normal goes in as the reference, so only a line along the circle's own
            // axis can give the depth.
            if (drill_line_dir(&c, &n, &dir) != 0) {
                drill_no_line++;
                return 0;
            }
        } else {
            vec3 a;
            int mode;
            if (drill_axis(&a, &mode) == 0) {
                if (mode >= 0 && mode <= 2) {
                    dir = n;
                } else if (mode == 4) {
                    // In mode 4 the hole has to point square to the axis, so a circle whose normal
                    // has a component along it is left out.
                    if (std::fabs(v3_dot(&a, &n)) > 1e-8) {
                        drill_off_axis++;
                        return 0;
                    }
                    dir = n;
                } else {
                    vec3 x;
                    v3_cross(&x, &a, &n);
                    // In the remaining modes the circle has to face along the axis. Its direction
                    // stays (0,0,1), since the hole is then written without a direction of its
                    // own.
                    if (v3_len(&x) > 1e-8) {
                        drill_off_axis++;
                        return 0;
                    }
                }
            }
        }
        drill_hole_add(off, &dir, batch);
    }
    return 0;
}

/* The collector of one accepted selection batch. */
static int drill_points()
{
    // Prepares the line search that drill_line_dir makes for each hole, so it must come before the
    // selection is walked, and each way out after it needs chain_end.
    chain_begin(1, 0, 2, chain_params_b());
    chain_mark_candidates(SEL_ALL_TYPES);
    sel_set_type_mask((1u << ENT_LINE) | (1u << ENT_ARC));
    lst *batch = lst_create();
    if (!batch) {
        chain_end();
        return -1;
    }
    int ref = 0;
    if (drill_written && drill_ops) {
        // The last hole of the previous batch of this pick goes in first as the reference, so the
        // order carries on from where the tool stopped. drill_pick clears drill_written, so a new
        // pick has no such reference.
        drill_hole *last = static_cast<drill_hole *>(lst_last(drill_ops, nullptr));
        if (last) {
            lst_append(batch, last, sizeof *last);
            ref = 1;
        }
    }
    drill_no_line = drill_off_axis = 0;
    pick_for_selected(drill_take, batch);
    chain_end();
    /* a hole left out is never dropped without a word */
    if (drill_no_line)
        msg_error(0, DRILL_MSG_NO_LINE, drill_no_line);
    if (drill_off_axis)
        msg_error(0, DRILL_MSG_OFF_AXIS, drill_off_axis);
    if (drill_first && !ref) {
        // A start point is asked for only when there is an order to choose; a single hole needs
        // none. Giving up here happens before the cycle record is written, and the batch is freed.
        if (lst_count(batch) > 1) {
            msg_prompt(284);      /* the holes are picked: the prompt names the start point */
            vec3 *sp = pt_in_get(284);
            if (!sp) {
                lst_destroy(batch);
                mark_clear();
                return -1;
            }
            vec3 start = *sp;
            nn_take_nearest(batch, &start, drill_hole_point_cb);
        }
        drill_out = batch;
        drill_cycle_rec(batch);
    }
    if (ref)
        nn_start_from_ref(batch, drill_hole_point_cb);
    drill_out = batch;
    drill_plane_check(1);
    // A batch with no holes left is destroyed, and drill_out is cleared first so that it does not
    // point at freed memory.
    if (!nn_order_dedup(batch, drill_hole_point_cb) || lst_count(batch) == 0) {
        if (drill_out == batch)
            drill_out = nullptr;
        lst_destroy(batch);
    } else {
        if (drill_write_holes(batch) != 0)
            drill_stopped = 1;
        // The holes pass into drill_ops, so the batch is not freed here. This is done after a stop
        // by Esc as well, and drill_written then makes drill_points_item close the cycle.
        drill_ops = lst_concat(drill_ops, batch);
        drill_out = drill_ops;
        drill_written = 1;
    }
    drill_first = 0;
    msg_prompt(0);
    mark_clear();
    return drill_stopped ? 32 : 0;
}

static int drill_pick()
{
    sel_set_type_mask(drill_vals.circle_filter == 1 ? (1u << ENT_POINT) | (1u << ENT_ARC) : 1u << ENT_ARC);
    // Each pick starts its own list, so a later repeat covers the holes of the latest pick only.
    drill_list_free(&drill_ops);
    drill_ops = drill_list_new();
    drill_written = 0;
    /* Done stays on the menu with accumulation off too: the holes are taken
    ** at each pick, and Done is the way on to the drilling menu. */
    int keep = menu_help_alias(PICK_MENU, DRILL_HELP_PICK);
    int r = pick_select_loop(drill_points, 1, PICK_STYLE2, drill_pick_ok);
    // The former pair comes back packed in one number: 65538 splits into 1 and 2.
    menu_help_alias(keep / 65536, keep % 65536);
    return r == 10 ? 0 : r;
}

static int drill_points_item()
{
    msg_prompt(533);
    // Changed tool data has to reach the file before the cycle that uses it.
    if (drill_changed) {
        tool_info_write(&tool_cur);
        tool_dsp_tool(&tool_cur);
        drill_tools_written = 1;
    }
    int8_t choice = 0;
    if (!drill_first) {
        static form_item repeat[] = {{259, nullptr, nullptr, 1}, {0, nullptr, nullptr, 0}};
        // The item is static but choice is a local, so the pointer has to be set again on each
        // call.
        repeat[0].value = &choice;
        if (form_run(repeat, 0) != FORM_ACCEPTED)
            return -1;
    }
    int r;
    if (drill_first || choice == 0) {
        // Kept in a local because drill_points clears drill_first while the pick is running.
        int first = drill_first;
        r = drill_pick();
        /* Back from the selection keeps what the file holds: the drilling
        ** menu follows, with Finish. Only a first pick that wrote nothing
        ** goes back out of the command. */
        if (r == 31 && (!first || drill_written))
            r = 0;
    } else {
        if (!drill_ops || lst_count(drill_ops) == 0) {
            msg_error(0, 1064);
            return -1;
        }
        drill_plane_check(0);
        drill_out = drill_ops;
        drill_cycle_rec(drill_ops);
        if (drill_write_holes(drill_ops) != 0)
            drill_stopped = 1;
        r = 0;
    }
    // Closes the cycle after a pick that wrote holes and after a repeat, also when Esc cut the
    // holes short, so that even an incomplete file has its cycle ended.
    if (drill_written || (!drill_first && choice == 1))
        drill_end_cycle();
    msg_prompt(0);
    if (drill_stopped)
        return 32;
    return r;
}

/* ---- the command --------------------------------------------------------- */

static int drill_tool_form() { return tool_form_run(TLIB_DRILL, 0x8000, drill_hole_page, drill_cycle_page); }

// With del set, the file is closed before it is deleted, and the message appears only when the
// deletion succeeded. The entity erase uses the display-list count taken when the command began.
static void drill_leave(int del)
{
    if (del) {
        mfile_close();
        if (plat_unlink(path_slot_get(SLOT_INC)->path) == 0)
            msg_error(0, DRILL_MSG_DISCARDED, path_slot_get(SLOT_INC)->path);
    } else {
        mfile_close();
    }
    tool_dsp_reset();
    if (del)
        dl_erase_entity((int32_t)drill_dl_start);
    drill_list_free(&drill_ops);
    msg_prompt(0);
}

// Gets a file name, opens the file and runs the tool form, then alternates between the drilling
// menu and rounds of holes. Finish keeps the file, leaving by 31 or 32 deletes it, and a stop
// while holes were written closes it as incomplete.
int drill_cmd()
{
    drill_dl_start = dl_count();
    drill_stopped = 0;
    int stage = 0;
    while (stage < 4) {
        int ok = 0;
        switch (stage) {
        case 0: ok = file_dlg_ask(SLOT_INC, 1) == 0; break;
        case 1: ok = mfile_open_out(path_slot_get(SLOT_INC)->path, 1) != 0; break;
        case 2:
            ok = drill_tool_form() == 0;
            // A cancelled form closes the file here because the walk goes back to stage 0, where a
            // name is asked for and the file is opened anew.
            if (!ok)
                mfile_close();
            break;
        default: msg_prompt(0); ok = 1; break;
        }
        if (ok) {
            stage++;
            continue;
        }
        if (stage == 0)
            return -1;
        stage = stage == 2 ? 0 : stage - 1;
    }
    tool_info_write(&tool_cur);
    tool_dsp_begin(&tool_cur);
    // The size copied is that of the destination, so it must not exceed the 10 bytes of
    // drill_vals.clearance.
    std::memcpy(cut_params.clearance, drill_vals.clearance, sizeof cut_params.clearance);
    drill_changed = 0;
    drill_tools_written = 0;
    drill_first = 1;
    drill_written = 0;
    drill_ops = drill_list_new();
    if (!drill_ops)
        return -1;
    int r = drill_points_item();
    if (r != 0 || drill_stopped) {
        // After a stop the file is kept and marked, so this case has to be handled before
        // drill_leave(1) could delete it.
        if (drill_stopped) {
            drill_list_free(&drill_ops);
            tool_dsp_reset();
            msg_prompt(0);
            return mfile_close_incomplete();
        }
        drill_leave(1);
        if (r == 32)
            menu_escape();
        else if (r == 31)
            menu_back();
        return -1;
    }
    for (;;) {
        msg_prompt(537);
        int item = menu(281, 0, 0);
        int h = 0;
        if (item == 0) {
            h = drill_points_item();
            if (drill_stopped) {
                drill_list_free(&drill_ops);
                tool_dsp_reset();
                msg_prompt(0);
                return mfile_close_incomplete();
            }
        } else if (item == 1) {
            // Only an accepted form marks the tool as changed. Nothing is written yet; the next
            // round of holes writes the new tool data.
            if (drill_tool_form() == 0) {
                drill_changed = 1;
                drill_tools_written = 0;
            }
            continue;
        } else if (item == 2) {
            drill_leave(0);
            return 0;
        }
        // The code may come from the menu itself or from the round of holes, and both lead out the
        // same way. Any other result, such as -1 from a cancelled repeat form, shows the menu
        // again.
        if (item == 31 || h == 31) {
            drill_leave(1);
            menu_back();
            return 0;
        }
        if (item == 32 || h == 32) {
            drill_leave(1);
            menu_escape();
            return 0;
        }
    }
}
