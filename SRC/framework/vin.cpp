/*
** vin.cpp -- vector input through vector menu 748.
**
** The curve items run their own cycles of the menu; when the user turns to
** another item there, they hand that item back and the outer cycle takes it
** as its next choice without showing the menu again.
**
** Invariants:
**  1. A request restores the command's entity-type mask and pops every pick
**     context it or an item pushed, however it ends.
**  2. A direction shorter than 1e-8 is never returned outside repeat mode.
*/
#include "framework/vin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "toolpath/mfile.h"

int8_t vin_axis_choice = -1;     /* 255: unset */
char   vin_axis_text[3][VIN_TEXT + 1];
char   vin_angle_text[VIN_ANGLE_TEXT + 1];
form_item vin_axis_form[5] = {
    {879, nullptr, &vin_axis_choice, 1},
    {126, nullptr, vin_axis_text[0], VIN_TEXT},
    {127, nullptr, vin_axis_text[1], VIN_TEXT},
    {128, nullptr, vin_axis_text[2], VIN_TEXT},
    {0, nullptr, nullptr, 0},
};
form_item vin_angle_form[2] = {
    {775, nullptr, vin_angle_text, VIN_ANGLE_TEXT},
    {0, nullptr, nullptr, 0},
};

constexpr int VIN_MENU = 748;
constexpr int VIN_MSG_NO_MENU = 1411;
constexpr int VIN_MSG_NOT_A_NUMBER = 1413;
constexpr uint32_t VIN_POINT_VECTOR_BIT = 1u << ENT_POINT_VECTOR;

/* ---- small services ------------------------------------------------------- */

void vin_item0_text(uint32_t flags) { menu_set_text_msg(0, (flags & VIN_REPEAT) ? 987 : 1044); }

void vin_set_type_mask(int item)
{
    if (item == 2)
        sel_set_type_mask(curve_pick_mask());
    else
        sel_allow_all_types();
}

void vin_finish(int pop)
{
    mark_clear();
    if (pop)
        pick_ctx_pop();
    msg_prompt(0);
}

static void vin_view_z(vec3 *z)
{
    double rot[9];
    std::memcpy(rot, view_active()->rot, sizeof rot);
    view_get_axis(z, rot, 2);
}

/* The world point under the last pick's cursor, at the screen's depth 0. */
static vec3 vin_cursor_world()
{
    float cur[2], w[3];
    pick_cursor(cur);
    float s[3] = {cur[0], cur[1], 0.0f};
    view_project_f(s, w, view_inverse_ensure());
    return vec3{w[0], w[1], w[2]};
}

static void vin_read_point_vector(uint32_t off, vec3 *p, vec3 *d)
{
    ent_point_vector_rec r;
    ent_get(&r, off, sizeof r);
    *p = vec3{r.p[0], r.p[1], r.p[2]};
    *d = vec3{r.d[0], r.d[1], r.d[2]};
}

int vin_curve_end_dir(int32_t handle, int mark, vec3 *p_out, vec3 *d_out, int *end_out)
{
    const disp_rec *h = handle >= 0 ? dl_rec(static_cast<uint32_t>(handle)) : nullptr;
    if (!h)
        return -1;
    vec3 p, d;
    int end = 0;
    if (h->type == ENT_POINT_VECTOR) {
        vin_read_point_vector(h->off, &p, &d);
    } else {
        curve_obj obj{};
        if (curve_load_by_index(&obj, handle) != 0)
            return -1;
        if (handle == pick_head_index()) {
            vec3 cw = vin_cursor_world();
            end = curve_pick_end(&obj, &cw) ? 1 : 0;
        }
        double range[2];
        int bad = curve_open(&obj) != 0 || curve_param_range(&obj, range) != 0;
        if (!bad) {
            double t = range[end];
            bad = curve_eval(&obj, CURVE_Q_POINT, &t, &p) != 0;
            t = range[end];
            bad = bad || curve_eval(&obj, CURVE_Q_D1, &t, &d) != 0;
        }
        curve_close(&obj);
        if (bad)
            return -1;
    }
    v3_unit(&d);
    if (mark)
        mark_add(&p);
    *p_out = p;
    *d_out = d;
    *end_out = end;
    return 0;
}

int vin_picked_end_dir(vec3 *p_out, vec3 *d_out, int *end_out)
{
    return vin_curve_end_dir(pick_head_index(), 1, p_out, d_out, end_out);
}

int vin_click_side(int *side_out)
{
    int32_t head = pick_head_index();
    const disp_rec *h = head >= 0 ? dl_rec(static_cast<uint32_t>(head)) : nullptr;
    if (!h)
        return -1;
    vec3 z;
    vin_view_z(&z);
    float cur[2];
    pick_cursor(cur);
    ipt s{static_cast<int32_t>(std::lround(cur[0])), static_cast<int32_t>(std::lround(cur[1]))};
    vec3 c{};
    cplane_screen_pt(&c, &s, mfile_tool_plane());
    vec3 p, t;
    if (h->type == ENT_POINT_VECTOR) {
        vin_read_point_vector(h->off, &p, &t);
    } else {
        curve_obj obj{};
        if (curve_load_by_index(&obj, head) != 0)
            return -1;
        double tc = 0;
        int32_t xy[2] = {s.x, s.y};
        int bad = curve_open(&obj) != 0 || curve_pick_point(&obj, xy, &tc) != 0;
        if (!bad) {
            double u = tc;
            bad = curve_eval(&obj, CURVE_Q_POINT, &u, &p) != 0;
            u = tc;
            bad = bad || curve_eval(&obj, CURVE_Q_D1, &u, &t) != 0;
        }
        curve_close(&obj);
        if (bad)
            return -1;
    }
    vec3 d{c.x - p.x, c.y - p.y, c.z - p.z};
    v3_reject(&d, &z);
    v3_reject(&t, &z);
    vec3 x;
    v3_cross(&x, &t, &d);
    *side_out = v3_dot(&x, &z) < 0 ? 1 : 0;
    return 0;
}

/* Writes the vector and hands it to the accept callback. */
static void vin_deliver(uint32_t *flags, ray *r, const vec3 &p, const vec3 &d, vin_accept_fn accept)
{
    r->p = p;
    r->d = d;
    if (accept)
        accept(flags, r);
}

/* ---- the items ------------------------------------------------------------ */

void vin_axis_refresh()
{
    static const int fields[] = {1, 2, 3, -1};
    static const int none[] = {-1};
    int c = vin_axis_choice;
    if (c >= 0 && c <= 2) {
        for (int i = 0; i < 3; i++)
            std::snprintf(vin_axis_text[i], sizeof vin_axis_text[i], "%s", i == c ? "1.0" : "0.0");
        form_disable_fields(fields);
    } else {
        form_disable_fields(none);
    }
}

int vin_typed(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn)
{
    form_on_refresh_set(0, vin_axis_refresh);
    vin_finish(0);
    int f = form_run(vin_axis_form, 1);
    form_on_refresh_reset();
    if (f == FORM_CANCELLED)
        return -1;
    vec3 d{std::strtod(vin_axis_text[0], nullptr), std::strtod(vin_axis_text[1], nullptr),
           std::strtod(vin_axis_text[2], nullptr)};
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) {
        msg_error(0, VIN_MSG_NOT_A_NUMBER);
        return -1;
    }
    if (stat_get_viewcoords())
        view_dir_local_to_world(&d, &d, view_active());
    if (v3_len(&d) < tol_2e5) {
        msg_error(0, 937);
        return -1;
    }
    v3_unit(&d);
    vin_deliver(flags, r, vec3{0, 0, 0}, d, accept);
    return 0;
}

int vin_two_points(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn)
{
    for (;;) {
        msg_prompt(935);
        vec3 *a = pt_in_get(0);
        if (!a) {
            vin_finish(0);
            return -1;
        }
        vec3 first = *a;
        msg_prompt(936);
        vec3 *b = pt_in_get(0);
        if (!b) {
            vin_finish(0);
            return -1;
        }
        vec3 d{b->x - first.x, b->y - first.y, b->z - first.z};
        vin_finish(0);
        if (v3_len(&d) < tol_2e5) {
            msg_error(0, 937);
            return -1;
        }
        v3_unit(&d);
        vin_deliver(flags, r, first, d, accept);
        if (!(*flags & VIN_REPEAT))
            return 0;
    }
}

int vin_by_angle(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn)
{
    for (;;) {
        *r = ray{};
        msg_prompt(940);
        vec3 *a = pt_in_get(0);
        if (!a)
            return -1;
        vec3 p = *a;
        msg_prompt(0);
        int f = form_run(vin_angle_form, 1);
        mark_clear();
        if (f == FORM_CANCELLED)
            return -1;
        double ang = std::strtod(vin_angle_text, nullptr) * m_pi / 180.0;
        if (!std::isfinite(ang)) {
            msg_error(0, VIN_MSG_NOT_A_NUMBER);
            return -1;
        }
        vec3 d{std::cos(ang), std::sin(ang), 0};
        view_dir_local_to_world(&d, &d, view_active());
        if (!(*flags & VIN_REPEAT)) {
            vin_finish(0);
            vin_deliver(flags, r, p, d, accept);
            return 0;
        }
        vin_deliver(flags, r, p, d, accept);
    }
}

/* A choice made inside a curve item: the item to hand back, or -1 to go on. */
static int vin_inner_choice(int m, int allow_from, uint32_t *flags, vin_item_fn item8)
{
    if (m == -2)
        return 32;
    if (m == 31 || m == 32 || (m >= 0 && m <= 4 && m != allow_from))
        return m;
    if (m == 8 && item8)
        item8(flags);
    return -1;
}

int vin_curve_end(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    if (accept) {
        msg_prompt(942);
        sel_set_type_mask(curve_pick_mask());
    } else {
        sel_set_type_mask(curve_pick_mask() | VIN_POINT_VECTOR_BIT);
    }
    for (;;) {
        vin_item0_text(*flags);
        if (*flags & VIN_ITEM8)
            menu_set_text_msg(8, 100);
        int m = menu(VIN_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << 2, pick_entity_cb);
        int k = vin_inner_choice(m, 2, flags, item8);
        if (k >= 0) {
            vin_finish(1);
            return k;
        }
        if (m != -1 || pick_head_index() < 0)
            continue;
        vec3 p, d;
        int end;
        if (vin_picked_end_dir(&p, &d, &end) != 0)
            continue;
        if (end)
            d = vec3{-d.x, -d.y, -d.z};
        vin_deliver(flags, r, p, d, accept);
        mark_clear();
        if (!(*flags & VIN_REPEAT)) {
            vin_finish(1);
            return VIN_DONE;
        }
    }
}

int vin_curve_normal(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    msg_prompt(968);
    sel_set_type_mask(curve_pick_mask() | VIN_POINT_VECTOR_BIT);
    int stage = 1;
    vec3 p{}, t{};
    for (;;) {
        vin_item0_text(*flags);
        if (stage == 1 && (*flags & VIN_ITEM8))
            menu_set_text_msg(8, 100);
        int m = menu(VIN_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << 4,
                     stage == 1 ? pick_entity_cb : pick_aperture_cb);
        int k = vin_inner_choice(m, 4, flags, item8);
        if (k >= 0) {
            vin_finish(1);
            return k;
        }
        if (m != -1)
            continue;
        if (stage == 1) {
            int end;
            if (pick_head_index() < 0 || vin_picked_end_dir(&p, &t, &end) != 0)
                continue;
            msg_prompt(943);
            stage = 2;
            continue;
        }
        int side;
        if (vin_click_side(&side) != 0)
            continue;
        mark_clear();
        stage = 1;
        vec3 z, d;
        vin_view_z(&z);
        v3_cross(&d, &z, &t);
        if (!v3_unit(&d)) {
            msg_prompt(968);
            continue;
        }
        if (side == 1)
            d = vec3{-d.x, -d.y, -d.z};
        vin_deliver(flags, r, p, d, accept);
        if (!(*flags & VIN_REPEAT)) {
            vin_finish(1);
            return VIN_DONE;
        }
        msg_prompt(968);
    }
}

/* ---- the request ---------------------------------------------------------- */

int vin_get_ex(int msg, uint32_t flags, ray *out, vin_accept_fn accept, vin_item_fn item8)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    uint32_t mask = sel_get_type_mask();
    ray r{};
    int last = 0, fresh = 1, pending = -1, result;
    for (;;) {
        int m = pending;
        pending = -1;
        if (m < 0) {
            msg_prompt(msg);
            vin_set_type_mask(last);
            if (last == 2 || last == 4 || fresh)
                vin_item0_text(flags);
            int dm = fresh ? 0 : 1 << last;
            fresh = 0;
            if (flags & VIN_ITEM8)
                menu_set_text_msg(8, 100);
            msg_prompt_push();
            m = menu(VIN_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, dm, pick_entity_cb);
            msg_prompt_pop();
        }
        if (m == -2) {
            /* the menu cannot be shown: asking again would never end */
            msg_error(0, VIN_MSG_NO_MENU);
            result = 2;
            break;
        }
        last = m;
        if (m == 32 || m == 31) {
            result = m == 32 ? 2 : 3;
            break;
        }
        int k;
        switch (m) {
        case -1:
            fresh = 1;
            break;
        case 0:
            if (flags & VIN_REPEAT) {
                k = vin_chain_item(&flags, &r, accept, item8);
                last = k >= 0 ? k : 0;
            } else {
                vin_typed(&flags, &r, accept, item8);
            }
            fresh = 1;
            break;
        case 1:
            vin_two_points(&flags, &r, accept, item8);
            fresh = 1;
            break;
        case 2:
        case 4:
            k = m == 2 ? vin_curve_end(&flags, &r, accept, item8) : vin_curve_normal(&flags, &r, accept, item8);
            if (k != VIN_DONE) {
                last = k;
                pending = k;
            }
            break;
        case 3:
            vin_by_angle(&flags, &r, accept, item8);
            fresh = 1;
            break;
        case 8:
            if (item8)
                item8(&flags);
            fresh = 1;
            break;
        default:
            break;
        }
        if (flags & VIN_REPEAT)
            continue;
        if (pending < 0 && v3_len(&r.d) >= 1e-8) {
            if (out)
                *out = r;
            result = 1;
            break;
        }
    }
    pick_ctx_pop();
    sel_set_type_mask(mask);
    msg_prompt(0);
    return result;
}

int vin_get(int msg, ray *out) { return vin_get_ex(msg, 0, out, nullptr, nullptr); }
