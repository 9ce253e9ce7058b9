/*
** lathe.cpp -- the turning commands: their forms, parameters, the thread
** operation and the driver of roughing and finishing.
**
** Invariants:
** 1. lathe_cur is set only while a command runs; every way out clears it.
** 2. The form values keep their texts from one operation to the next; the
**    record only holds them converted.
** 3. A generation stopped by Esc or ended by the roughing's message leaves
**    its motion file marked incomplete.
*/
#include "toolpath/lathe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "display/draw.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/units.h"
#include "kernel/chain.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"
#include "toolpath/drill.h"
#include "toolpath/lathe_geom.h"
#include "toolpath/lathe_groove.h"
#include "toolpath/lathe_rec.h"



lathe_values lathe_vals = {
    .dir_choice = -1, .dir_choice2 = -1, .cut_kind = -1, .cut_kind2 = -1, .comp = -1, .cut_choice = -1,
    .pass_angle = "", .pass_angle2 = "", .rough_step = "", .finish_step = "", .finish_passes = "",
    .spring_passes = "", .thread_dir = -1, .pitch = "", .pitch_kind = -1, .thread_v = {"", "", "", ""},
    .thread_count1 = "", .thread_count2 = "", .lead_in = "", .lead_in_pitches = -1, .lead_out = "",
    .lead_out_pitches = -1,
};

#define LV_T(rec, m) {rec, nullptr, lathe_vals.m, sizeof lathe_vals.m - 1}
#define LV_C(rec, m) {rec, nullptr, &lathe_vals.m, 1}
#define CP_T(rec, m) {rec, nullptr, cut_params.m, sizeof cut_params.m - 1}
#define END_ITEM {0, nullptr, nullptr, 0}

form_item lathe_rough_form[] = {
    {256, nullptr, nullptr, 0}, CP_T(342, tool_number), LV_C(283, dir_choice), LV_C(465, cut_kind),
    CP_T(284, corner_radius), CP_T(285, radius), {286, nullptr, &cut_params.prog_point, 1}, LV_C(287, comp),
    LV_C(469, cut_choice), CP_T(288, tolerance), CP_T(289, feed_dist), CP_T(290, lathe_text[5]),
    CP_T(457, dim4), {418, nullptr, nullptr, 0}, LV_T(545, pass_angle), CP_T(419, lathe_text[0]),
    CP_T(420, lathe_text[1]), CP_T(421, lathe_text[2]), CP_T(422, lathe_text[3]), CP_T(423, lathe_text[4]),
    LV_T(416, rough_step), LV_T(91, finish_step), LV_T(92, finish_passes), LV_T(93, spring_passes), END_ITEM,
};

form_item lathe_rough2_form[] = {
    {256, nullptr, nullptr, 0}, CP_T(342, tool_number), LV_C(464, dir_choice2), LV_C(467, cut_kind2),
    CP_T(284, corner_radius), CP_T(285, radius), {286, nullptr, &cut_params.prog_point, 1}, LV_C(287, comp),
    LV_C(469, cut_choice), CP_T(288, tolerance), CP_T(289, feed_dist), CP_T(290, lathe_text[5]),
    CP_T(457, dim4), LV_T(458, pass_angle2), LV_T(459, rough_step), LV_T(460, finish_step),
    LV_T(461, finish_passes), LV_T(462, spring_passes), END_ITEM,
};

form_item lathe_thread_form[] = {
    {256, nullptr, nullptr, 0}, CP_T(342, tool_number), LV_C(519, thread_dir), CP_T(468, corner_radius),
    LV_T(441, pitch), LV_C(442, pitch_kind), LV_T(443, thread_v[0]), LV_T(444, thread_v[1]),
    LV_T(445, thread_v[2]), LV_T(446, thread_v[3]), LV_T(520, thread_count1), LV_T(521, thread_count2),
    LV_T(522, lead_in), LV_C(523, lead_in_pitches), LV_T(524, lead_out), LV_C(525, lead_out_pitches), END_ITEM,
};

form_item lathe_thread_edit_form[] = {
    {372, nullptr, nullptr, 0}, LV_T(441, pitch), LV_C(442, pitch_kind), LV_T(443, thread_v[0]),
    LV_T(444, thread_v[1]), LV_T(445, thread_v[2]), LV_T(446, thread_v[3]), LV_T(520, thread_count1),
    LV_T(521, thread_count2), END_ITEM,
};

/* The choices remembered by the thread conversions. */
static int8_t lathe_kind_seen, lathe_in_seen, lathe_out_seen;
static int    lathe_mode_now;
static lathe_settings lathe_set;

/* Step directions per mode and choice, degrees. */
static const double lathe_step_deg[3][6] = {
    {-90, -90, 90, 90, -90, -90}, {180, 0, 0, 180, 180, 0}, {180, 0, 0, 180, -90, -90}};

double lathe_step_angle(int mode, int choice)
{
    if (mode < 0 || mode > 2)
        return 0;
    if (!(mode & LATHE_ALL_DIRS))
        choice &= 3;
    if (choice < 0 || choice > 5)
        choice = 0;
    return lathe_step_deg[mode][choice];
}

static double lv(const char *t) { return cut_text_value(t); }
/* The least length a step, the pitch or a lead counts for: a tenth of the
** tolerance asked on a fine part, never beyond 1e-4. */
static double lathe_least_len() { return std::min(1e-4, 0.1 * cut_tolerance()); }
vec3 lathe_polar(double deg)
{
    double r = deg * std::numbers::pi / 180.0;
    return {std::cos(r), std::sin(r), 0};
}

double lathe_corner_factor(const lathe_op *op)
{
    int comp = lathe_vals.comp < 0 ? 0 : lathe_vals.comp;
    return (comp & 1) ? (op->side == 1 ? -1.0 : 1.0) : 0.0;
}

lathe_settings *lathe_settings_open() { return lathe_cur ? &lathe_set : nullptr; }

/* The units the thread form's pitch and leads are in: they follow a change
** of units themselves (lathe_thread_units_follow). */
static int lathe_thread_metric = -1;

void lathe_forms_init()
{
    fld_defaults(lathe_rough_form);
    fld_defaults(lathe_rough2_form);
    fld_defaults(lathe_thread_form);
    for (form_item *l : {lathe_rough_form, lathe_rough2_form, lathe_thread_form})
        fld_units_register(l);
    for (const char *t : {lathe_vals.pitch, lathe_vals.lead_in, lathe_vals.lead_out})
        fld_units_skip(t);
    lathe_thread_metric = units_is_metric() != 0;
    lathe_kind_seen = lathe_vals.pitch_kind;
    lathe_in_seen = lathe_vals.lead_in_pitches;
    lathe_out_seen = lathe_vals.lead_out_pitches;
}

/* ---- disabled fields ------------------------------------------------------ */

const int *lathe_disabled_list(int mode, int cut_kind, int *count)
{
    static int list[6];
    int n = 0;
    list[n++] = (tool_cur.flags & 1) ? 8 : 5;
    static const int a0[] = {21, 22, 23}, a1[] = {14, 20}, b0[] = {8, 15, 16, 17}, b1[] = {8, 14}, b2[] = {8};
    const int *src = nullptr;
    int k = 0;
    if (mode & LATHE_ALL_DIRS) {
        if (cut_kind == 0) src = b0, k = 4;
        else if (cut_kind == 1) src = b1, k = 2;
        else src = b2, k = 1;
    } else {
        if (cut_kind == 0) src = a0, k = 3;
        else if (cut_kind == 1) src = a1, k = 2;
    }
    for (int i = 0; i < k; i++)
        list[n++] = src[i];
    *count = n;
    return list;
}

/* ---- thread values --------------------------------------------------------- */

static void lathe_put_text(char *buf, double v) { std::snprintf(buf, 10, "%7f", v); }

double lathe_thread_pitch()
{
    double p = std::max(lv(lathe_vals.pitch), lathe_least_len());
    return lathe_vals.pitch_kind == 1 ? 1.0 / p : p;
}

double lathe_thread_lead_in(double pitch)
{
    double v = lv(lathe_vals.lead_in);
    return lathe_vals.lead_in_pitches == 1 ? v * pitch : v;
}

double lathe_thread_lead_out(double pitch)
{
    double v = lv(lathe_vals.lead_out);
    return lathe_vals.lead_out_pitches == 1 ? v * pitch : v;
}

void lathe_thread_convert(int field)
{
    if (field == 3 || field == 5) {
        if (lathe_vals.pitch_kind != lathe_kind_seen) {
            lathe_kind_seen = lathe_vals.pitch_kind;
            double p = std::max(lv(lathe_vals.pitch), lathe_least_len());
            lathe_put_text(lathe_vals.pitch, 1.0 / p);
        }
        return;
    }
    double p = lathe_thread_pitch();
    if (lathe_vals.lead_in_pitches != lathe_in_seen) {
        lathe_in_seen = lathe_vals.lead_in_pitches;
        double v = lv(lathe_vals.lead_in);
        lathe_put_text(lathe_vals.lead_in, lathe_in_seen == 0 ? v * p : v / p);
    }
    if (lathe_vals.lead_out_pitches != lathe_out_seen) {
        lathe_out_seen = lathe_vals.lead_out_pitches;
        double v = lv(lathe_vals.lead_out);
        lathe_put_text(lathe_vals.lead_out, lathe_out_seen == 0 ? v * p : v / p);
    }
}

static void put_f32(uint8_t *b, double v)
{
    float f = (float)v;
    std::memcpy(b, &f, 4);
}
static void put_i16(uint8_t *b, int v)
{
    int16_t s = (int16_t)v;
    std::memcpy(b, &s, 2);
}

void lathe_thread_fill(lathe_op *op)
{
    uint8_t *r = op->thread_rec;
    std::memset(r, 0, LATHE_THREAD_BYTES);
    put_i16(r, (int)op->side);
    put_f32(r + 2, op->thread_v1);
    put_f32(r + 6, op->rough_step);
    put_f32(r + 10, op->finish_step);
    put_f32(r + 14, op->thread_pitch);
    put_f32(r + 18, op->thread_v4);
    put_i16(r + 22, (int)lv(lathe_vals.thread_count2));
    put_i16(r + 24, op->thread_count);
}

void lathe_thread_block_in(const uint8_t block[LATHE_THREAD_BLOCK])
{
    float f[5];
    int16_t c2, c1;
    for (int i = 0; i < 4; i++)
        std::memcpy(&f[i], block + 2 + 4 * i, 4);
    std::memcpy(&f[4], block + 18, 4);
    std::memcpy(&c2, block + 22, 2);
    std::memcpy(&c1, block + 24, 2);
    lathe_put_text(lathe_vals.thread_v[0], f[0]);
    lathe_put_text(lathe_vals.thread_v[1], f[1]);
    lathe_put_text(lathe_vals.thread_v[2], f[2]);
    lathe_put_text(lathe_vals.pitch, f[3]);
    lathe_vals.pitch_kind = 0;
    lathe_kind_seen = 0;
    lathe_put_text(lathe_vals.thread_v[3], f[4]);
    std::snprintf(lathe_vals.thread_count2, sizeof lathe_vals.thread_count2, "%d", c2);
    std::snprintf(lathe_vals.thread_count1, sizeof lathe_vals.thread_count1, "%d", c1);
}

void lathe_thread_block_out(uint8_t block[LATHE_THREAD_BLOCK])
{
    int16_t side;
    std::memcpy(&side, block, 2);
    std::memset(block, 0, LATHE_THREAD_BLOCK);
    put_i16(block, side);
    put_f32(block + 2, lv(lathe_vals.thread_v[0]));
    put_f32(block + 6, lv(lathe_vals.thread_v[1]));
    put_f32(block + 10, lv(lathe_vals.thread_v[2]));
    put_f32(block + 14, lathe_thread_pitch());
    put_f32(block + 18, lv(lathe_vals.thread_v[3]));
    put_i16(block + 22, (int)lv(lathe_vals.thread_count2));
    put_i16(block + 24, (int)lv(lathe_vals.thread_count1));
}

static void lathe_on_field_pitch() { lathe_thread_convert(5); }

static void lathe_thread_units();

int lathe_thread_edit(uint8_t block[LATHE_THREAD_BLOCK])
{
    lathe_thread_units();
    lathe_thread_block_in(block);
    form_on_change_set(2, lathe_on_field_pitch);
    int r = form_run(lathe_thread_edit_form, 0);
    form_on_change_reset();
    if (r != FORM_ACCEPTED)
        return -1;
    lathe_thread_block_out(block);
    return 0;
}

/* ---- parameters ------------------------------------------------------------ */

double lathe_corner_limit(double degrees)
{
    if (degrees < 30)
        degrees = 30;
    if (degrees > 150)
        degrees = 150;
    return std::cos(degrees * std::numbers::pi / 180.0 * 0.5) - 1e-4;
}

/* The corner distance is read from an angle text that is negative for some
** orientations; a negative distance would put a chamfer's ends far back
** along its elements, so it counts as none. */
double lathe_corner_dist(double value) { return std::max(0.0, value); }

void lathe_side_from_tool(lathe_op *op)
{
    vec3 u;
    v3_sub(&u, lv3(OPV(start_pt)), lv3(OPV(end_pt)));
    u.z = 0;
    if (!v3_unit(&u))
        return;
    vec3 w = lathe_polar((tool_cur.dim3 + tool_cur.dim4) / 2);
    double z = u.x * w.y - u.y * w.x;
    op->side = z <= 0 ? 1 : 0;
}

/* The direction choice of the mode's form as it stands. */
static int32_t lathe_choice_now(uint32_t mode)
{
    int choice = mode == LATHE_ROUGH_C ? lathe_vals.dir_choice2 : mode == LATHE_THREAD ? lathe_vals.thread_dir
                                                                                       : lathe_vals.dir_choice;
    if (choice < 0)
        choice = 0;
    return (mode & LATHE_ALL_DIRS) ? choice : choice & 3;
}

void lathe_read_params(lathe_op *op, tool_rec *out)
{
    bool m2 = (op->mode & LATHE_ALL_DIRS) != 0, m4 = op->mode == LATHE_THREAD;
    /* the form has run since the record was made: the Direction it shows */
    op->dir_choice = lathe_choice_now(op->mode);
    OPS(pass_dir, lathe_polar(lv(m2 ? lathe_vals.pass_angle2 : lathe_vals.pass_angle)));
    OPS(tool_dir, lathe_polar(lv(cut_params.lathe_text[0])));
    OPS(lead_in_dir, lathe_polar(lv(cut_params.lathe_text[1]) + 180));
    OPS(lead_out_dir, lathe_polar(lv(cut_params.lathe_text[3])));
    op->lead_in_len = m2 ? 0 : lv(cut_params.lathe_text[2]);
    op->lead_out_len = m2 ? 0 : lv(cut_params.lathe_text[4]);
    if (m4)
        std::memcpy(cut_params.dim4, cut_params.lathe_text[5], sizeof cut_params.lathe_text[5]);
    op->allow1 = lv(cut_params.dim4);
    op->allow2 = lv(cut_params.lathe_text[5]);
    op->allow_min = op->allow1 < op->allow2 ? op->allow1 : op->allow2;
    const double least_step = lathe_least_len();
    op->rough_step = lv(lathe_vals.rough_step);
    if (op->rough_step < least_step)
        op->rough_step = least_step;
    op->finish_step = lv(lathe_vals.finish_step);
    op->finish_passes = (int32_t)lv(lathe_vals.finish_passes);
    op->spring_passes = (int32_t)lv(lathe_vals.spring_passes);
    int kind = m2 ? lathe_vals.cut_kind2 : lathe_vals.cut_kind;
    if (m4) {
        op->thread_pitch = lathe_thread_pitch();
        op->thread_v1 = lv(lathe_vals.thread_v[0]);
        op->rough_step = lv(lathe_vals.thread_v[1]);
        op->finish_step = lv(lathe_vals.thread_v[2]);
        op->thread_v4 = lv(lathe_vals.thread_v[3]);
        op->thread_count = (int32_t)lv(lathe_vals.thread_count1);
        op->thread_in_len = lathe_thread_lead_in(op->thread_pitch);
        op->thread_out_len = lathe_thread_lead_out(op->thread_pitch);
        op->finish_passes = 1;
        lathe_thread_fill(op);
        kind = 1;
    }
    if (kind < 0 || kind > 2)
        kind = 0;
    op->flags = (op->flags & ~(uint32_t)(LATHE_ROUGH | LATHE_FINISH)) | (uint32_t)(kind + 1) * 0x10;
    if (!(op->flags & LATHE_FINISH))
        op->finish_passes = 0;
    else if (op->finish_passes < 1)
        op->finish_passes = 1;
    if (op->finish_step < least_step)
        op->finish_step = least_step;
    int comp = lathe_vals.comp < 0 ? 0 : lathe_vals.comp;
    op->comp_code = (m4 || !(comp & 2)) ? 0 : op->side == 1 ? 42 : 41;
    if (op->side == 1) {
        op->finish_step = -op->finish_step;
        op->allow_min = -op->allow_min;
        op->allow1 = -op->allow1;
        op->allow2 = -op->allow2;
    }
    if (out)
        *out = tool_cur;
}

lathe_op *lathe_op_new(int mode)
{
    lathe_op *op = static_cast<lathe_op *>(emalloc(sizeof(lathe_op)));
    if (!op)
        return nullptr;
    std::memset(op, 0, sizeof *op);
    op->mode = (uint32_t)mode;
    op->flags = (uint32_t)mode;
    op->dir_choice = lathe_choice_now((uint32_t)mode);
    lathe_cur = op;
    lathe_angle_texts(0);
    return op;
}

static void lathe_op_free(lathe_op *op)
{
    if (lathe_cur == op)
        lathe_cur = nullptr;
    if (op) {
        if (op->len_table)
            efree(op->len_table);
        efree(op);
    }
}

/* ---- the choices that decide the way the passes run ------------------------------ */

void lathe_said_set(lathe_said *out, int msg, std::initializer_list<double> values)
{
    out->msg = msg;
    out->count = 0;
    for (double v : values)
        if (out->count < (int)(sizeof out->args / sizeof out->args[0]))
            out->args[out->count++] = msg_arg_of(v);
}

/* The messages by the side the passes come from: right, left, top, below. */
constexpr int LATHE_MSG_DIRECTION = 4700, LATHE_MSG_INSERT = 4704;

/* The side a direction of the design comes from, in the lathe's frame: 0
** right, 1 left (it runs toward -Z, +Z), 2 top, 3 below (toward the axis,
** away from it); -1 along the other axis. */
static int lathe_from_side(const vec3 &d, bool facing)
{
    vec3 o;
    mfile_vec_to_out(&d, &o);
    double v = facing ? o.y : o.x;
    if (std::fabs(v) <= 1e-9 * std::hypot(o.x, o.y))
        return -1;
    return (facing ? 2 : 0) + (v > 0 ? 1 : 0);
}

static double lathe_deg_of(const vec3 &d)
{
    double a = std::atan2(d.y, d.x) * 180 / std::numbers::pi;
    return a < 0 ? a + 360 : a;
}

int lathe_choices_check(const lathe_op *op, const tool_rec *t, lathe_said *out)
{
    out->msg = 0;
    out->count = 0;
    if (op->mode != LATHE_ROUGH_A && op->mode != LATHE_ROUGH_B)
        return 0;
    bool facing = op->mode == LATHE_ROUGH_B;
    int c = op->dir_choice & 3;
    /* Turn: Down from right, Down from left, Up from left, Up from right;
    ** Face: Left and Right from top, Right and Left from below */
    int want = facing ? (c < 2 ? 2 : 3) : (c == 0 || c == 3 ? 0 : 1);
    const vec3 pass = OPV(pass_dir);
    if (lathe_from_side(pass, facing) != want) {
        lathe_said_set(out, LATHE_MSG_DIRECTION + want, {lathe_deg_of(pass)});
        return out->msg;
    }
    /* the insert's body stays behind its nose along the pass: an edge that
    ** reaches ahead leads into the stock the pass has yet to cut */
    double edge;
    if (lathe_edge_ahead(t, pass, &edge) > 1e-9)
        lathe_said_set(out, LATHE_MSG_INSERT + want, {edge, t->dim3, t->dim4});
    return out->msg;
}

double lathe_edge_ahead(const tool_rec *t, const vec3 &d, double *edge)
{
    double lead = 0;
    *edge = 0;
    for (double e : {t->dim3, t->dim4}) {
        vec3 u = lathe_polar(e);
        double k = v3_dot(&u, &d);
        if (k > lead)
            lead = k, *edge = e;
    }
    return lead;
}

/* ---- profile ends and orientation -------------------------------------------- */

static void lathe_profile_ends(lathe_op *op)
{
    double tol;
    tp_stream *s = tp_open(TP_RAW, &tol, nullptr, nullptr);
    if (!s)
        return;
    vec3 up{0, 1, 0};
    for (int attempt = 0; attempt < 2; attempt++) {
        tp_reset(s);
        tp_set_up_axis(s, &up);
        vec3 p;
        vec3 sp, sd, ep, ed;
        chain_end_pt_dir(&sp, &sd, 0, 0);
        chain_end_pt_dir(&ep, &ed, 0, 1);
        OPS(start_pt, sp);
        OPS(start_dir, sd);
        OPS(end_pt, ep);
        OPS(end_dir, ed);
        p = OPV(start_pt);
        tp_move_to(s, &p);
        op->extent = tp_pass_top(s);
        if (op->extent >= 0)
            break;
        up = {0, -1, 0};
    }
    tp_close(s);
}

static void lathe_orient_profile(lathe_op *op)
{
    vec3 w = OPV(pass_dir);
    if (op->mode & LATHE_ALL_DIRS)
        w = lathe_polar(lathe_step_angle((int)op->mode, op->dir_choice) + 180);
    vec3 d;
    v3_sub(&d, lv3(OPV(start_pt)), lv3(OPV(end_pt)));
    if (v3_dot(&d, &w) < 0) {
        chain_reverse(0);
        vec3 p = OPV(start_pt), t = OPV(start_dir);
        OPS(start_pt, OPV(end_pt));
        OPS(start_dir, OPV(end_dir));
        OPS(end_pt, p);
        OPS(end_dir, t);
        vec3 a = OPV(start_dir), b = OPV(end_dir);
        v3_scale(&a, -1);
        v3_scale(&b, -1);
        OPS(start_dir, a);
        OPS(end_dir, b);
        op->side ^= 1;
    }
}

/* ---- the turning radius ------------------------------------------------------ */

/* The greatest distance of a chain from the spindle axis, which is the
** output frame's X axis: the largest diameter the operation turns. */
static double lathe_chain_radius(uint32_t chain)
{
    std::vector<lathe_elem> v;
    lathe_from_chain(chain, &v);
    const vec3 ex{1, 0, 0}, ey{0, 1, 0};
    vec3 gx, gy;
    mfile_vec_to_out(&ex, &gx);
    mfile_vec_to_out(&ey, &gy);
    double r = 0;
    /* the part's own radius: not the programmed point's, which the depth
    ** offset left by whatever tool came last would move */
    auto at = [&r](const vec3 &p) {
        vec3 q;
        mfile_pt_to_out_as_is(&p, &q);
        r = std::max(r, std::fabs(q.y));
    };
    for (const lathe_elem &e : v) {
        at(e.p);
        at(e.q);
        if (!e.arc)
            continue;
        /* along the arc the height is c + r g cos(a - phi): its extremes
        ** lie at phi and opposite, where the arc passes them */
        double phi = std::atan2(gy.y, gx.y);
        for (double a : {phi, phi + std::numbers::pi})
            if (lathe_arc_turn(e, a) <= std::fabs(e.sw))
                at({e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0});
    }
    return r;
}

double lathe_turning_radius()
{
    const chain_tab_rec *pr = lathe_cur ? chain_rec_at(0) : nullptr;
    if (!pr || pr->count == 0)
        return 0;
    double r = lathe_chain_radius(0);
    /* a roughing starts on the stock, which stands further out */
    bool m2 = (lathe_cur->mode & LATHE_ALL_DIRS) != 0;
    int kind = m2 ? lathe_vals.cut_kind2 : lathe_vals.cut_kind;
    const chain_tab_rec *st = chain_rec_at(1);
    if (lathe_cur->mode != LATHE_THREAD && kind != 1 && st && st->count > 0)
        r = std::max(r, lathe_chain_radius(1));
    return r;
}

/* ---- form callbacks ---------------------------------------------------------- */

static form_item *lathe_form_now;

static void lathe_disable_fields()
{
    if (!lathe_cur) {
        msg_error_text(1, "assertion failed: lathe %d", 355);
        return;
    }
}

static void lathe_on_choice()
{
    lathe_disable_fields();
    lathe_angle_texts(1);
    if (lathe_cur)
        lathe_side_from_tool(lathe_cur);
}
static void lathe_on_field_3() { lathe_thread_convert(3); }
static void lathe_on_field_5() { lathe_thread_convert(5); }
static void lathe_on_field_13() { lathe_thread_convert(13); }
static void lathe_on_field_15() { lathe_thread_convert(15); }

void lathe_on_tool_changed() { lathe_disable_fields(); }
void lathe_form_refresh() {}

struct lathe_refresh {
    int     field;
    form_cb fn;
};

/* 0 passed, -1 abandoned. */
static int lathe_param_stages(form_item *form, int mode)
{
    static const lathe_refresh rough_cb[] = {{2, lathe_on_choice}, {3, lathe_on_choice}, {-1, nullptr}};
    static const lathe_refresh thread_cb[] = {{2, lathe_on_choice}, {3, lathe_on_field_3}, {5, lathe_on_field_5},
                                              {13, lathe_on_field_13}, {15, lathe_on_field_15}, {-1, nullptr}};
    int stage = 0;
    while (stage < 2) {
        int ok;
        if (stage == 0)
            ok = file_dlg_ask(SLOT_INC, 1) == 0;
        else
            ok = tool_form_run_lathe(TLIB_LATHE, 0x9000, nullptr, form,
                                     mode == LATHE_THREAD ? (const void *)thread_cb : (const void *)rough_cb) == 0;
        if (ok) {
            stage++;
            continue;
        }
        if (stage == 0) {
            hilite_clear_all();
            chain_end();
            return -1;
        }
        stage--;
    }
    return 0;
}

/* 32 escape, -1 failed, 1 stock chained, 0 profile only. */
static int lathe_chain_stage(int mode)
{
    if (chain_begin(1000, 0, 1, chain_params_a()) != 0)
        return -1;
    chain_mark_candidates(mode == LATHE_THREAD ? (1u << 2) | (1u << 3) : 0xffffffffu);
    msg_prompt2(mode == LATHE_THREAD ? 113 : 109);
    static const int prompts[5] = {693, 694, 695, 0, 696};
    int r = chain_run_ex(prompts[mode], nullptr, 0, 40);
    if (r != -1) {
        hilite_clear_all();
        chain_end();
        return r == 32 ? 32 : -1;
    }
    if (mode == LATHE_THREAD)
        return 0;
    chain_new_record(1);
    msg_prompt2(110);
    r = chain_run_ex(prompts[mode], nullptr, 0, 4);
    if (r == 32) {
        hilite_clear_all();
        chain_end();
        return 32;
    }
    return r == -1 ? 1 : 0;
}

static void lathe_finish_cmd(lathe_op *op, int chained)
{
    lathe_op_free(op);
    tool_dsp_reset();
    if (chained)
        chain_end();
    msg_prompt(0);
    msg_prompt2(0);
    hilite_clear_all();
}

int lathe_op_run(form_item *form, int mode)
{
    lathe_mode_now = mode;
    mfile_tool_plane();
    lathe_op *op = lathe_op_new(mode);
    if (!op)
        return -1;
    op->form = form;
    lathe_form_now = form;
    int c = lathe_chain_stage(mode);
    if (c == 32) {
        lathe_op_free(op);
        menu_escape();
        return 32;
    }
    if (c < 0) {
        lathe_finish_cmd(op, 0);
        return -1;
    }
    lathe_profile_ends(op);
    tlib_cur_lathe();
    if (lathe_param_stages(form, mode) != 0) {
        lathe_op_free(op);
        return -1;
    }
    lathe_side_from_tool(op);
    lathe_read_params(op, nullptr);
    {
        /* choices that cannot make a path are said before anything is
        ** asked or written */
        lathe_said why;
        if (lathe_choices_check(op, &tool_cur, &why) != 0) {
            msg_error_args(0, why.msg, why.args, why.count);
            lathe_finish_cmd(op, 1);
            return -1;
        }
    }
    {
        vec3 h;
        home_point_ask(&h);
        OPS(home, h);
    }
    lathe_read_params(op, nullptr);
    lathe_orient_profile(op);
    lathe_read_params(op, nullptr);
    op->corner_b = lathe_corner_dist(lv(cut_params.lathe_angle[1]));
    op->corner_a = lathe_corner_limit(lv(cut_params.lathe_angle[0]));
    if (mode == LATHE_ROUGH_C) {
        /* a groove the insert cannot cut is refused before the file is made */
        lathe_groove_why why;
        if (lathe_groove_check(op, std::max(cut_tolerance(), 1e-8), &why) != 0) {
            lathe_groove_say(&why);
            lathe_finish_cmd(op, 1);
            return -1;
        }
    }
    if (mfile_open_out(path_slot_get(SLOT_INC)->path, 0) == 0) {
        lathe_finish_cmd(op, 1);
        return -1;
    }
    tool_info_write(&tool_cur);
    mfile_put_plane(mfile_tool_plane(), 0);
    hilite_clear_all();     /* now: redrawn later, the chain would cover a path along it */
    tool_dsp_begin(&tool_cur);
    double corner = lathe_corner_factor(op);
    if (corner == 0)
        mfile_depth_clear();
    msg_prompt(568);
    int r = lathe_passes(op, corner);
    /* stopped by Esc, or the roughing ended with its message: what was
    ** written stays, marked incomplete */
    if (r == -2 || r == -3) {
        lathe_finish_cmd(op, 1);
        return mfile_close_incomplete();
    }
    if (r == -1) {
        /* nothing to cut: no file holding only the way home, and the
        ** message says so */
        mfile_discard();
        int why = lathe_nothing_reason();
        msg_error(0, why ? why : 1552, path_slot_get(SLOT_INC)->path);
        lathe_finish_cmd(op, 1);
        return 0;
    }
    mfile_close();
    if (const lathe_said *left = lathe_unfollowed(); left->msg)
        msg_error_args(0, left->msg, left->args, left->count);
    lathe_finish_cmd(op, 1);
    return 0;
}

int lathe_cmd_mode0()
{
    lathe_rough_form[2].record = 283;
    lathe_op_run(lathe_rough_form, LATHE_ROUGH_A);
    return 0;
}

int lathe_cmd_mode1()
{
    lathe_rough_form[2].record = 463;
    lathe_op_run(lathe_rough_form, LATHE_ROUGH_B);
    return 0;
}

int lathe_cmd_mode2()
{
    lathe_vals.cut_kind2 = 0;
    lathe_op_run(lathe_rough2_form, LATHE_ROUGH_C);
    return 0;
}

/* ---- thread ------------------------------------------------------------------ */

/* A pitch given as threads per unit goes the other way to a pitch given
** as a length; leads given in pitches stay as they are. A text that still
** is the old units' default becomes the new units' default. */
void lathe_thread_units_follow()
{
    const int metric = units_is_metric() != 0;
    if (lathe_thread_metric < 0 || lathe_thread_metric == metric) {
        lathe_thread_metric = metric;
        return;
    }
    lathe_thread_metric = metric;
    const double f = metric ? 25.4 : 1 / 25.4;
    fld_rec r;
    if (lathe_vals.pitch_kind != 1 && fld_read(441, &r) == 0 &&
        std::strcmp(lathe_vals.pitch, metric ? r.inch : r.metric) == 0)
        std::snprintf(lathe_vals.pitch, sizeof lathe_vals.pitch, "%.9s", metric ? r.metric : r.inch);
    else
        lathe_put_text(lathe_vals.pitch, lv(lathe_vals.pitch) * (lathe_vals.pitch_kind == 1 ? 1 / f : f));
    if (lathe_vals.lead_in_pitches != 1)
        lathe_put_text(lathe_vals.lead_in, lv(lathe_vals.lead_in) * f);
    if (lathe_vals.lead_out_pitches != 1)
        lathe_put_text(lathe_vals.lead_out, lv(lathe_vals.lead_out) * f);
}

static void lathe_thread_units()
{
    lathe_thread_units_follow();
    bool metric = units_is_metric() != 0;
    lathe_thread_form[5].record = metric ? 526 : 442;
    lathe_thread_form[13].record = metric ? 527 : 523;
    lathe_thread_form[15].record = metric ? 528 : 525;
    lathe_thread_edit_form[2].record = metric ? 526 : 442;
}

/* The lead move of a thread: along the end direction, by a length measured
** on the axis the direction mostly follows. */
static void lathe_thread_lead(vec3 *out, const vec3 *p, const vec3 *d, double len, double sign)
{
    double c = std::fabs(d->x) >= 0.707106781 ? d->x : d->y;
    vec3 v = *d;
    v3_scale(&v, sign * len / std::fabs(c));
    v3_add(out, p, &v);
}

void lathe_thread_infeed(const lathe_op *op, vec3 *n)
{
    vec3 t;
    v3_sub(&t, lv3(OPV(start_pt)), lv3(OPV(end_pt)));
    /* side 1: the tool works to the right of the profile as it runs, the
    ** material lies on its left */
    double lx = op->side == 1 ? -t.y : t.y, ly = op->side == 1 ? t.x : -t.x;
    if (std::fabs(t.x) >= std::fabs(t.y))
        *n = {0, ly > 0 ? 1.0 : -1.0, 0};
    else
        *n = {lx > 0 ? 1.0 : -1.0, 0, 0};
}

int lathe_thread_cmd()
{
    mfile_tool_plane();
    lathe_thread_units();
    lathe_op *op = lathe_op_new(LATHE_THREAD);
    if (!op)
        return -1;
    op->form = lathe_thread_form;
    cut_params.prog_point = 0;
    int c = lathe_chain_stage(LATHE_THREAD);
    if (c == 32) {
        lathe_op_free(op);
        menu_escape();
        return 0;
    }
    if (c < 0) {
        lathe_finish_cmd(op, 0);
        return 0;
    }
    lathe_profile_ends(op);
    tlib_cur_lathe();
    lathe_side_from_tool(op);
    lathe_kind_seen = lathe_vals.pitch_kind;
    lathe_in_seen = lathe_vals.lead_in_pitches;
    lathe_out_seen = lathe_vals.lead_out_pitches;
    if (lathe_param_stages(lathe_thread_form, LATHE_THREAD) != 0) {
        lathe_op_free(op);
        return 0;
    }
    {
        vec3 h;
        home_point_ask(&h);
        OPS(home, h);
    }
    lathe_read_params(op, nullptr);
    lathe_orient_profile(op);
    lathe_read_params(op, nullptr);
    vec3 n;
    lathe_thread_infeed(op, &n);
    {
        /* the insert works on the side the form's Thread choice names (an
        ** outside thread is cut toward the axis, an inside one away from
        ** it, one on a face toward the chuck); else it would come in
        ** through the part */
        static const int wrong[3] = {4745, 4746, 4747};
        int c = op->dir_choice;
        bool ok = c == 0 ? n.y < 0 : c == 1 ? n.y > 0 : c == 2 ? n.x < 0 : true;
        if (!ok) {
            msg_error(0, wrong[c], tool_cur.number);
            lathe_finish_cmd(op, 1);
            return 0;
        }
    }
    if (mfile_open_out(path_slot_get(SLOT_INC)->path, 0) == 0) {
        lathe_finish_cmd(op, 1);
        return 0;
    }
    tool_info_write(&tool_cur);
    mfile_put_plane(mfile_tool_plane(), 0);
    hilite_clear_all();     /* now: redrawn later, the chain would cover a path along it */
    tool_dsp_begin(&tool_cur);
    double tol;
    tp_stream *s = tp_open_default(0x1001, &tol);
    if (!s) {
        mfile_close();
        lathe_finish_cmd(op, 1);
        return 0;
    }
    tp_setup_from_params(s, 0);
    tp_rapid_direct(s, lv3(OPV(home)));
    tp_put_record(s, MREC_LATHE_CYCLE, op->thread_rec, LATHE_THREAD_BYTES);
    /* The file holds the thread at depth 0, the insert's point along the
    ** infeed on the profile, between a rapid in from a point clear of its
    ** start and one straight out from its end; the post cuts it to its
    ** depth in passes from the thread record. */
    vec3 nose = n;
    v3_scale(&nose, tool_cur.corner_radius > 0 ? -tool_cur.corner_radius : 0.0);
    const double depth = op->thread_v1, pitch = op->thread_pitch;     /* the record is packed */
    double clear = s->feed_dist > 0 && s->feed_dist < DBL_MAX ? s->feed_dist : depth > 0 ? depth : pitch;
    std::vector<lathe_elem> v;
    lathe_from_chain(0, &v);
    for (lathe_elem &e : v) {
        v3_add(&e.p, &e.p, &nose);
        v3_add(&e.q, &e.q, &nose);
    }
    int stopped = 0;
    if (!v.empty()) {
        vec3 first = v.front().p, last = v.back().q, out;
        if (op->thread_in_len > lathe_least_len())
            lathe_thread_lead(&first, &v.front().p, lv3(OPV(start_dir)), op->thread_in_len, -1);
        v3_add_scaled(&out, &first, &n, -clear);
        tp_rapid_direct(s, &out);
        tp_rapid_direct(s, &first);
        lathe_put_elems(s, v, 1, &stopped);
        if (op->thread_out_len > lathe_least_len() && !stopped) {
            lathe_thread_lead(&last, &v.back().q, lv3(OPV(end_dir)), op->thread_out_len, 1);
            tp_move_to_kind(s, &last, MREC_FEED);
        }
        tp_end_pass(s);
        v3_add_scaled(&out, &last, &n, -clear);
        if (!stopped)
            tp_rapid_direct(s, &out);
    }
    tp_put_record(s, MREC_CYCLE_END, nullptr, 0);
    tp_rapid_direct(s, lv3(OPV(home)));
    tp_close(s);
    if (stopped) {
        lathe_finish_cmd(op, 1);
        mfile_close_incomplete();
        return 0;
    }
    mfile_close();
    lathe_finish_cmd(op, 1);
    return 0;
}
