/*
** edit_menu.cpp -- the Edit group: menu 20 with its colour change, the pick
** modes of arcs, points with direction and division, and the handler table
** of the other editing commands.
*/
#include "construct/edit_menu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "construct/cons.h"
#include "construct/ctrl_edit.h"
#include "construct/menus.h"
#include "construct/trim_cmd.h"
#include "construct/xform.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "drafting/note.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "framework/vin_cmd.h"
#include "kernel/arcline.h"
#include "surfaces/cand.h"
#include "surfaces/tmatch_cmd.h"
#include "toolpath/ped.h"


namespace {
// Runs the Edit menu as a loop: edit_menu asks menu 20 for an item, then either runs a command to
// its end or arms a pick mode and asks again. In a pick mode ctx.action names the work for a
// picked entity, which for item 1 is em_modify_cb. The colour change has its own loop between
// chooser and selection, and the answer that ends it becomes the next answer of edit_menu.
// em_colour links the chooser to the selection action, and every pick context pushed is popped
// before its command returns.
constexpr int EM_MENU = 20, EM_ITEMS = 14;
constexpr int EM_COLOUR_PROMPT = 149, EM_MODIFY_PROMPT = 158, EM_DIVIDE_PROMPT = 159;
constexpr int EM_CHOOSE_PROMPT = 849;
constexpr uint32_t EM_TM_MODIFY = 32896;      /* arcs and points with direction */
// Marks that no answer is waiting; it must differ from the answers the loop acts on, such as -2,
// 31 and 32.
constexpr int EM_NONE = -100;

int em_colour = -1;         /* the colour the change gives, -1 the current one */

int em_click_x, em_click_y;
// Only remembers the click; edit_colour_cmd tests the position against the chooser once menu has
// returned -1.
int em_record_click(int x, int y)
{
    em_click_x = x;
    em_click_y = y;
    return 0;
}

/* ---- item 1: an arc changed through the centre-and-angles form ---- */
constexpr int EM_F_RADIUS = 73, EM_F_START = 74, EM_F_END = 75, EM_F_DIR = 597;
// Characters without the terminator, so buffers take one more. The longest %.6g text, such as
// -1.23457e-308, has exactly 13.
constexpr int EM_TEXT = 13;

/* The arc's plane axes: the construction view's X laid into the plane. */
void em_arc_axes(const arc_rec &a, vec3 *x, vec3 *y)
{
    const view_rec *v = view_active();
    vec3 vx = {v->rot[0], v->rot[3], v->rot[6]};
    // Taking away the part along the unit normal leaves the part in the plane: with n (0,0,1), X
    // (0.6,0,0.8) becomes (0.6,0,0), then unit length.
    double d = v3_dot(&vx, &a.n);
    *x = {vx.x - d * a.n.x, vx.y - d * a.n.y, vx.z - d * a.n.z};
    // A view X along the normal leaves nothing to project, so angles are then counted from the
    // arc's own start.
    if (v3_len(x) < 1e-6)
        *x = a.s;
    v3_unit(x);
    v3_cross(y, &a.n, x);
}

double em_deg(double r) { return r * 180.0 / M_PI; }

// Empty text fails because strtod consumes nothing, and "inf" or "nan" fails as not finite. Text
// after a number is ignored: "12mm" gives 12.
int em_text_value(const char *t, double *out)
{
    char *end;
    double v = std::strtod(t, &end);
    if (end == t || !std::isfinite(v))
        return -1;
    *out = v;
    return 0;
}
}  // namespace

int edit_arc_modify(int32_t h)
{
    uint8_t type = 0;
    uint32_t off = ent_offset(h, 0, &type);
    if (!off || type != ENT_ARC)
        return -1;
    arc_rec a;
    ent_get(&a, off + ENT_HDR, sizeof a);
    vec3 x, y;
    em_arc_axes(a, &x, &y);
    double a0 = std::atan2(v3_dot(&a.s, &y), v3_dot(&a.s, &x));
    // atan2 gives -180 to 180 degrees; the form shows -90 as 270. The end is start plus sweep and
    // may pass 360.
    if (a0 < 0)
        a0 += 2 * M_PI;
    static char rad[EM_TEXT + 1], st[EM_TEXT + 1], en[EM_TEXT + 1];
    static int8_t dir;
    std::snprintf(rad, sizeof rad, "%.6g", a.r);
    std::snprintf(st, sizeof st, "%.6g", em_deg(a0));
    std::snprintf(en, sizeof en, "%.6g", em_deg(a0 + a.sweep));
    /* what the user leaves as shown keeps its exact value */
    char rad0[sizeof rad], st0[sizeof st], en0[sizeof en];
    std::memcpy(rad0, rad, sizeof rad);
    std::memcpy(st0, st, sizeof st);
    std::memcpy(en0, en, sizeof en);
    dir = 0;
    form_item form[] = {
        {EM_F_RADIUS, nullptr, rad, EM_TEXT},
        {EM_F_START, nullptr, st, EM_TEXT},
        {EM_F_END, nullptr, en, EM_TEXT},
        {EM_F_DIR, nullptr, &dir, 1},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(form, 0) != FORM_ACCEPTED)
        return -1;
    double r, s0, s1;
    if (em_text_value(rad, &r) != 0 || em_text_value(st, &s0) != 0 || em_text_value(en, &s1) != 0)
        return -1;
    // The text has six digits, so reading it back would round: an untouched radius of 1/3 would
    // become 0.333333. Only changed text replaces the stored value.
    s0 = std::strcmp(st, st0) ? s0 * M_PI / 180.0 : a0;
    s1 = std::strcmp(en, en0) ? s1 * M_PI / 180.0 : a0 + a.sweep;
    if (!std::strcmp(rad, rad0))
        r = a.r;
    double sweep = dir == 1 ? s0 - s1 : s1 - s0;
    // An untouched arc skips the reduction: rounding can put a full circle's sweep just above 2
    // pi, and fmod would cut it to almost nothing.
    if (!(std::fabs(sweep - a.sweep) <= 1e-12 * (1 + a.sweep) && dir == 0)) {
        // fmod keeps the sign, so the result is brought into the range above 0 up to 2 pi. From
        // 350 to 10 degrees gives -340, then 20; equal angles give a full circle.
        sweep = std::fmod(sweep, 2 * M_PI);
        if (sweep <= 0)
            sweep += 2 * M_PI;
    }
    /* a radius or arc too small for the arc's own size makes nothing */
    if (!(r > 2e-5 * a.r) || !(r * sweep > 5e-5 * a.r))
        return -1;
    arc_rec b = a;
    b.r = r;
    b.sweep = sweep;
    // x and y still belong to the old normal, so the start lies at the entered angle whichever
    // direction was chosen.
    b.s = {std::cos(s0) * x.x + std::sin(s0) * y.x, std::cos(s0) * x.y + std::sin(s0) * y.y,
           std::cos(s0) * x.z + std::sin(s0) * y.z};
    // The sweep stays positive, so the other direction is had by turning the normal round: 0 to 90
    // becomes 270 degrees about the reversed normal.
    if (dir == 1)
        v3_scale(&b.n, -1.0);
    // The old arc must be painted out before the record and its display list are replaced, while
    // its old shape can still be drawn.
    draw_entity_colour(h, col_get(COL_BG));
    ent_put(off + ENT_HDR, &b, sizeof b);
    db_set_modified();
    dl_build_arc(off, 1, (uint32_t)h);
    draw_entity(h);
    return 0;
}

namespace {
int em_modify_cb()
{
    int32_t h = pick_head_index();
    uint8_t type = 0;
    if (!ent_offset(h, 0, &type))
        return 0;
    if (type == ENT_ARC)
        edit_arc_modify(h);
    else
        vin_command();
    return 0;
}

int em_apply_one(int32_t h, void *)
{
    uint8_t c = (uint8_t)em_colour;
    uint32_t off = ent_offset(h, 0, nullptr);
    if (!off)
        return 0;
    ent_header hd;
    ent_header_get(&hd, off);
    hd.colour = c;
    ent_header_put(off, &hd);
    uint32_t end = dl_entity_end(h);
    // The colour is held in the entity header and again in each display record, so both are
    // changed before the redraw.
    for (uint32_t j = (uint32_t)h; j < end; j++) {
        disp_rec *r = dl_rec(j);
        if (!r)
            break;
        r->colour = c;
        // One bit per record, 32 to a word: record 70 is bit 6 of word 2. The limit keeps the
        // write inside the set.
        if (j < sel_set.limit)
            sel_set.bits[j >> 5] |= 1u << (j & 31);
    }
    draw_entity(h);
    return 0;
}
}  // namespace

int edit_colour_apply()
{
    // With no colour chosen, the current one is fixed here, since em_apply_one needs a real value;
    // later applications keep it.
    if (em_colour < 0)
        em_colour = stat_get_color();
    pick_for_selected(em_apply_one, nullptr);
    db_set_modified();
    return 1;
}

void edit_colour_set(int c) { em_colour = c; }
int edit_colour_get() { return em_colour < 0 ? stat_get_color() : em_colour; }

int edit_colour_cmd()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    int cursor = 0;
    cur_get_mode(&cursor);
    int open = col_chooser_open_std() == 0;
    cur_set_mode(0);
    sel_allow_all_types();
    int r;
    for (;;) {
        int flags = open ? 19 : 3;
        r = menu(EM_MENU, flags, 1 << 0, em_record_click);
        if (r != -1)
            break;
        // A click on the chooser only sets the colour and keeps it open; a negative choice leaves
        // the earlier colour.
        if (open && col_chooser_hit(em_click_x, em_click_y, 0) >= 0) {
            int c = col_chooser_chosen();
            if (c >= 0)
                em_colour = c;
            continue;
        }
        // A click elsewhere starts the selection, with the chooser closed and the caller's cursor
        // restored first.
        if (open) {
            col_chooser_close();
            open = 0;
        }
        cur_set_mode(cursor);
        msg_prompt(EM_COLOUR_PROMPT);
        int s = pick_select(edit_colour_apply);
        msg_prompt_text("%s", "");
        if (s == 32) {
            r = 32;
            break;
        }
        // Answer 31 from the selection goes back to the chooser, while 32 ends the whole command.
        if (s == 31) {
            open = col_chooser_open_std() == 0;
            cur_set_mode(0);
        }
    }
    if (open)
        col_chooser_close();
    cur_set_mode(cursor);
    pick_ctx_pop();
    return r;
}

namespace {
// The fixed -1 keeps the Edit menu running whatever ended the trim command.
int em_trim(int, int) { trim_menu(); return -1; }
int em_ped(int, int) { ped_edit(); return -1; }
int em_match(int item, int m) { return match_cmd((uint32_t)item, (uint32_t)m); }
int em_note(int, int) { note_menu(); return -1; }

typedef int (*em_handler)(int item, int menu);
// Indexed by the menu answer, so the order must follow the items of menu 20. Items 0, 1 and 3 are
// null because edit_menu handles them itself.
const em_handler em_table[EM_ITEMS] = {
    nullptr, nullptr, em_trim, nullptr, modify_menu, surf_attr_menu, plist_edit_menu, em_ped,
    em_match, join_entities_cmd, extend_entity_cmd, em_note, ctrl_edit_cmd, nullptr,
};
}  // namespace

int edit_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, nullptr);
    int next = EM_NONE, pick_mode = -1, hi = 0;
    for (;;) {
        int r;
        // An item chosen during the colour change is run at once: an answer of 4 goes straight to
        // modify_menu without asking again.
        if (next != EM_NONE) {
            r = next;
            next = EM_NONE;
        } else {
            menu_click_fn cb = nullptr;
            if (pick_mode == 1 || pick_mode == 3)
                cb = pick_entity_cb;
            else
                msg_prompt(EM_CHOOSE_PROMPT);
            r = cb ? menu(EM_MENU, MENU_CLICK_FN, hi, cb) : menu(EM_MENU, 0, hi);
            if (!cb)
                msg_prompt_text("%s", "");
        }
        if (r == 31) {
            menu_back();
            pick_ctx_pop();
            return 1;
        }
        if (r == 32 || r == -2) {
            pick_ctx_pop();
            menu_escape();
            return 1;
        }
        // Drops other negative answers and keeps r a valid index for em_table and the shift below.
        if (r < 0 || r >= EM_ITEMS)
            continue;
        msg_prompt_text("%s", "");
        hi = 1 << r;
        if (r == 0) {
            next = edit_colour_cmd();
            if (next == -1)
                next = EM_NONE;
            pick_mode = -1;
            hi = 0;
            continue;
        }
        if (r == 1) {
            // The mask and action must be set before the next menu call, which is where the picks
            // arrive.
            sel_set_type_mask(EM_TM_MODIFY);
            ctx.action = em_modify_cb;
            msg_prompt(EM_MODIFY_PROMPT);
            pick_mode = 1;
            continue;
        }
        if (r == 3) {
            sel_set_type_mask(curve_pick_mask() | (1u << ENT_LINE) | (1u << ENT_ARC));
            ctx.action = divide_pick;
            msg_prompt(EM_DIVIDE_PROMPT);
            pick_mode = 3;
            continue;
        }
        if (em_table[r]) {
            int k = em_table[r](r, EM_MENU);
            // Only 32 from a handler closes the Edit menu; its other answers are dropped.
            if (k == 32) {
                pick_ctx_pop();
                menu_escape();
                return 1;
            }
        }
        // Disarms an earlier pick mode, so its action and type mask do not carry over into later
        // picks.
        ctx.action = nullptr;
        pick_mode = -1;
        hi = 0;
        sel_allow_all_types();
    }
}
