/*
** pt_in.cpp -- the point-entry engine: point menu 30 (31 for the base point
** of a relative point), the ways of giving a point, the coordinate form and
** the link to an external digitizer.
**
** Invariants:
**  1. A request pushes one pick context and pops it, restores the command's
**     entity-type mask and, when it was given a mode to start in, the global
**     mode, however it ends.
**  2. The handlers of events 60 and 61 are registered once while any request
**     is open, however deeply requests nest.
**  3. A menu that cannot be shown ends the request as an escape, with an
**     error, instead of being asked for again and again.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "construct/cons.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "exchange/dde.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "surfaces/cand.h"

// Runs the dialogue that turns menu choices, picks, typed coordinates and external events into one
// 3-D point. pt_in_get_ex loops: it shows the menu for pt_in_mode, and the click callbacks, the
// coordinate form or the event 60 handler leave their point in pt_in_last and set pt_in_valid,
// which the loop tests after the menu returns. The intersection mode hands over to
// pt_in_pick_loop, which gathers two picks, and a relative point calls the engine again for its
// base. These routes share the same globals, so a point needed after another request must be
// copied first.
vec3 pt_in_last2;
int  pt_in_valid2;
// Without mode_in a request opens in the way last used. The loop itself stores only items 0 to 4,
// 7 and 8 here; 5 and 6 are one-off choices that leave the mode as it was.
int  pt_in_mode = PT_END;
int  pt_in_digitizer_on;

char pt_in_xyz_text[3][PT_XYZ_TEXT + 1] = {"0.0", "0.0", "0.0"};
// Items 126 to 128 edit pt_in_xyz_text in place, so the last texts are still there when the form
// opens again. pt_in_key_xyz relies on the order: indexes 0 to 2 are x, y and z, and index 3 takes
// the caption.
form_item pt_in_xyz_form[5] = {
    {126, nullptr, pt_in_xyz_text[0], PT_XYZ_TEXT},
    {127, nullptr, pt_in_xyz_text[1], PT_XYZ_TEXT},
    {128, nullptr, pt_in_xyz_text[2], PT_XYZ_TEXT},
    {129, nullptr, nullptr, 0},
    {0, nullptr, nullptr, 0},
};

constexpr int PT_MENU = 30;
constexpr int PT_MENU_NESTED = 31;
constexpr int PT_MSG_TITLE = 196;
constexpr int PT_MSG_NO_MENU = 1410;
// Travels in the same variable as menu results, so it must differ from the item numbers, from the
// -1 posted for an external point and from the -2 of a menu that cannot be shown.
constexpr int PT_ACCEPTED = -3000;

static int pt_link_depth;

/* ---- links ---------------------------------------------------------------- */

int pt_in_on_point(event *e)
{
    double d[3];
    std::memcpy(d, &e->p[0], sizeof d);
    pt_in_last = vec3{d[0], d[1], d[2]};
    pt_in_valid = 1;
    // Posts a menu result of -1, which matches no item: the loops skip their item handling and go
    // on to the pt_in_valid test. Without it the point would lie unused until the menu returned
    // for another reason.
    event r = {EVT_MENU_RESULT, {static_cast<uint32_t>(-1), 0, 0, 0, 0, 0}};
    qenter(&r);
    return 0;
}

int pt_in_on_point2(event *e)
{
    double d[3];
    std::memcpy(d, &e->p[0], sizeof d);
    pt_in_last2 = vec3{d[0], d[1], d[2]};
    pt_in_valid2 = 1;
    return 0;
}

void pt_in_link_init()
{
    if (pt_link_depth++ > 0)
        return;
    hook_add(EVT_POINT, 0, pt_in_on_point);
    hook_add(EVT_VECTOR, 0, pt_in_on_point2);
    view_toolref_link();
}

void pt_in_link_exit()
{
    // The zero test comes first, so an exit without an init neither drives the depth negative nor
    // removes hooks.
    if (pt_link_depth == 0 || --pt_link_depth > 0)
        return;
    hook_remove(EVT_POINT, 0, pt_in_on_point);
    hook_remove(EVT_VECTOR, 0, pt_in_on_point2);
    view_toolref_unlink();
}

static void pt_digitizer_follow(int mode)
{
    // Acts only on a change of state, so it can be called every cycle without repeating the on or
    // off request.
    if (mode == PT_DIGITIZER && !pt_in_digitizer_on) {
        dde_advise_on();
        pt_in_digitizer_on = 1;
    } else if (mode != PT_DIGITIZER && pt_in_digitizer_on) {
        dde_advise_off();
        pt_in_digitizer_on = 0;
    }
}

/* ---- modes ---------------------------------------------------------------- */

void pt_in_set_mode(int mode, pt_click_fn *click_out)
{
    pt_click_fn click = nullptr;
    pick_action action = nullptr;
    switch (mode) {
    case PT_CURSOR:
        sel_allow_all_types();
        click = pt_in_cursor_point;
        break;
    case PT_ENTITY:
        sel_set_type_mask(2);
        click = pick_entity_cb;
        action = pt_in_entity_origin;
        break;
    case PT_END:
        sel_set_type_mask(sel_all_types() & ~(1u << 17));
        click = pick_entity_cb;
        action = end_p_action;
        break;
    case PT_MID:
        sel_set_type_mask(1166);
        click = pick_entity_cb;
        action = pt_in_mid_point;
        break;
    case PT_INTERSECT:
        sel_set_type_mask(4494);
        break;
    case PT_QUADRANT:
        sel_set_type_mask(128);
        click = pick_entity_cb;
        action = pt_in_quadrant_nearest;
        break;
    default:
        sel_allow_all_types();
        break;
    }
    // Without click_out only the type mask is set. The pick loop calls it this way before pushing
    // its own context, so the action of the context then on top is left alone.
    if (!click_out)
        return;
    *click_out = click;
    // Stored even when null, so an action left by the previous mode does not run on the next pick.
    if (pick_ctx *c = pick_ctx_top())
        c->action = action;
}

/* The caller's items and the title of the next menu shown. */
static void pt_items(uint32_t flags, int msg)
{
    if (flags & PT_ITEM9) {
        char t[MENU_TEXT];
        msg_format_n(t, sizeof t, 197, static_cast<int>(cand_index));
        menu_set_text(9, t);
    } else {
        menu_set_text(9, nullptr);
    }
    if (flags & PT_ITEM11)
        menu_set_text_msg(11, 198);
    else
        menu_set_text(11, nullptr);
    if (flags & PT_ITEM10)
        menu_set_text_msg(10, 595);
    else
        menu_set_text(10, nullptr);
    menu_set_text_msg(-1, msg ? msg : PT_MSG_TITLE);
}

/* ---- the coordinate form -------------------------------------------------- */

/* v printed into a 13-character text: "%f" when it fits, fewer decimals
** when not, an exponent for the largest magnitudes. */
static void pt_fit(char *out, double v)
{
    char t[64];
    // Decimals are dropped one at a time until the text has at most 13 characters: 123456789.5
    // takes 16 with six decimals and fits with three, as 123456789.500. A number cut off by the
    // size of t is still far too long to pass the test.
    for (int prec = 6; prec >= 0; prec--) {
        std::snprintf(t, sizeof t, "%.*f", prec, v);
        if (std::strlen(t) <= static_cast<size_t>(PT_XYZ_TEXT)) {
            std::memcpy(out, t, std::strlen(t) + 1);
            return;
        }
    }
    // Reached when even the whole number is too long: 1e15 has 16 digits, but 1.000000e+15 takes
    // 12 characters.
    for (int prec = 6; prec >= 0; prec--) {
        std::snprintf(t, sizeof t, "%.*e", prec, v);
        if (std::strlen(t) <= static_cast<size_t>(PT_XYZ_TEXT)) {
            std::memcpy(out, t, std::strlen(t) + 1);
            return;
        }
    }
    std::snprintf(out, PT_XYZ_TEXT + 1, "%s", "0.0");
}

void pt_in_show_xyz(const vec3 *p)
{
    vec3 q = *p;
    view_axes_out(&q);
    pt_fit(pt_in_xyz_text[0], q.x);
    pt_fit(pt_in_xyz_text[1], q.y);
    pt_fit(pt_in_xyz_text[2], q.z);
}

int pt_in_key_xyz(int msg, int flags)
{
    static char labels[3][MENU_TEXT];
    static char caption[64];
    int second = view_axes_second_set();
    for (int i = 0; i < 3; i++) {
        form_item &f = pt_in_xyz_form[i];
        if (second) {
            const char *l = view_axes_label(i);
            std::snprintf(labels[i], sizeof labels[i], "%s", l ? l : "");
            f.label = labels[i];
            f.size = labels[i][0] ? PT_XYZ_TEXT : 0;
        } else {
            f.label = nullptr;
            f.size = PT_XYZ_TEXT;
        }
    }
    int cap = !stat_get_viewcoords() ? 393 : stat_get_cview() == 0 ? 394 : 395;
    std::snprintf(caption, sizeof caption, "%s", msg_get(cap));
    pt_in_xyz_form[3].label = caption;
    if (msg)
        msg_prompt(msg);
    if (form_run(pt_in_xyz_form, 1) == FORM_CANCELLED) {
        msg_prompt(0);
        return 0;
    }
    // strtod gives 0 for a text that does not start with a number, so an empty or mistyped field
    // counts as 0 and is not refused.
    vec3 p{std::strtod(pt_in_xyz_text[0], nullptr), std::strtod(pt_in_xyz_text[1], nullptr),
           std::strtod(pt_in_xyz_text[2], nullptr)};
    view_axes_in(&p);
    if (stat_get_viewcoords() && !(flags & 2)) {
        // An offset goes through the direction conversion and a position through the point
        // conversion: an offset is a difference, to which the view's origin must not be added.
        if (flags & 1)
            view_dir_local_to_world(&p, &p, view_active());
        else
            view_local_to_world(&p, &p, view_active());
    }
    pt_in_last = p;
    pt_in_valid = 1;
    if (msg)
        msg_prompt(0);
    return 1;
}

/* ---- the two-pick loop ---------------------------------------------------- */

int pt_in_pick_loop(int menu_no, int msg, int mode, int prompt_msg, uint32_t *flags, pt_accept_fn accept,
                    pt_item_fn item9, pt_item_fn item11)
{
    msg_prompt_push();
    pt_in_set_mode(mode, nullptr);
    pick_buf buf;
    pick_buf_push(&buf, 0);
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, pick_buf_store_cb);
    *flags &= ~static_cast<uint32_t>(PT_ITEM9 | PT_ITEM11);
    int result;
    for (;;) {
        pt_in_valid = 0;
        char what[128], line[256];
        std::snprintf(what, sizeof what, "%s", msg_get(prompt_msg));
        msg_format_n(line, sizeof line, 153, msg_get(buf.count ? 410 : 409), static_cast<const char *>(what));
        if (buf.count)
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%s", msg_get(154));
        msg_prompt_text("%s", line);
        pt_items(*flags, msg);
        int r = menu(menu_no, MENU_GRAPHICS_CLICK | MENU_CLICK_FN | ((*flags & PT_KEEP_CURSOR) ? MENU_KEEP_CURSOR : 0),
                     1 << mode, pick_entity_cb);
        // Items 9 and 11 stay in the loop, while another item or -2 ends it for the engine to
        // handle. A -1 falls through to the tests below.
        if (r == 11 || r == 9) {
            pt_item_fn fn = r == 11 ? item11 : item9;
            if (fn)
                fn(flags);
        } else if (r >= 0 || r == -2) {
            result = r;
            break;
        }
        // Two stored picks make one intersection. The buffer is emptied whether or not they gave a
        // point, so the next pair starts afresh.
        if (buf.count >= 2) {
            pt_in_valid = snap_two_picks();
            buf.count = 0;
        }
        if (pt_in_valid) {
            // Tested first because a base request inherits the outer flags, PT_TAKE included; its
            // point is only an intermediate value and gets no mark here.
            if (*flags & PT_NESTED) {
                result = PT_ACCEPTED;
                break;
            }
            if (*flags & PT_TAKE) {
                mark_add(&pt_in_last);
                result = PT_ACCEPTED;
                break;
            }
            if (accept) {
                mark_add(&pt_in_last);
                // A zero from accept keeps the loop asking, and the callback may have changed the
                // flags that shape the next prompt.
                if (accept(flags, &pt_in_last)) {
                    result = PT_ACCEPTED;
                    break;
                }
            }
        }
    }
    pick_ctx_pop();
    pick_buf_pop();
    msg_prompt_pop();
    return result;
}

/* ---- the engine ----------------------------------------------------------- */

int pt_in_get_ex(int msg, uint32_t flags, vec3 *out, pt_accept_fn accept, pt_item_fn item9, pt_item_fn item11,
                 int *mode_in, int *mode_out)
{
    int saved_mode = pt_in_mode;
    uint32_t saved_mask = sel_get_type_mask();
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    pt_in_link_init();
    flags &= ~static_cast<uint32_t>(PT_ITEM9 | PT_ITEM11);
    if (mode_in)
        pt_in_mode = *mode_in;
    int result = 0;
    for (;;) {
        pt_in_valid = 0;
        pt_in_valid2 = 0;
        int menu_no = (flags & PT_NESTED) ? PT_MENU_NESTED : PT_MENU;
        pt_digitizer_follow(pt_in_mode);
        int r;
        // Staying in this mode skips the menu here, because the pick loop below shows it with its
        // own prompt.
        if (pt_in_mode == PT_INTERSECT) {
            r = PT_INTERSECT;
        } else {
            if (cfg_settings()->digitizer_exe[0])
                menu_set_text_msg(8, 821);
            pt_click_fn click = nullptr;
            pt_in_set_mode(pt_in_mode, &click);
            pt_items(flags, msg);
            if (flags & PT_NESTED)
                msg_prompt(1140);
            msg_prompt_push();
            int mf = MENU_GRAPHICS_CLICK | MENU_CLICK_FN | ((flags & PT_KEEP_CURSOR) ? MENU_KEEP_CURSOR : 0) |
                     ((flags & PT_OUTER_ON_EXIT) ? MENU_OUTER_ON_EXIT : 0);
            r = menu(menu_no, mf, 1 << pt_in_mode, click);
            msg_prompt_pop();
            if (flags & PT_NESTED)
                msg_prompt(0);
        }
        if (r == PT_INTERSECT) {
            pt_in_mode = PT_INTERSECT;
            r = pt_in_pick_loop(menu_no, msg, PT_INTERSECT, 202, &flags, accept, item9, item11);
            // The pick loop has already added the mark and run accept, so the request ends at
            // once; going on would do both twice.
            if (r == PT_ACCEPTED)
                break;
        }
        if (r == -2) {
            /* the menu cannot be shown: asking again would never end */
            msg_error(0, PT_MSG_NO_MENU);
            result = PT_ESCAPE;
            goto end;
        }
        if (r == PT_RELATIVE) {
            msg_prompt_push();
            if (pt_in_key_xyz(199, 1)) {
                // The offset is saved because the nested request overwrites pt_in_last. With
                // offset (0, 5, 0) and base (10, 0, 0) the point becomes (10, 5, 0).
                vec3 off = pt_in_last, base{};
                int k = pt_in_get_ex(msg, flags | PT_NESTED, &base, nullptr, nullptr, nullptr, mode_in, mode_out);
                if (k == PT_GIVEN) {
                    mark_clear();
                    pt_in_last = vec3{base.x + off.x, base.y + off.y, base.z + off.z};
                    pt_in_valid = 1;
                } else if (k == PT_ESCAPE) {
                    r = 32;
                } else if (k == PT_BACK) {
                    r = 31;
                } else {
                    pt_in_valid = 0;
                    // With r set to the current mode, the tests below find nothing to do and the
                    // loop asks again in the same way.
                    r = pt_in_mode;
                }
            } else {
                pt_in_valid = 0;
                r = pt_in_mode;
            }
            msg_prompt_pop();
        }
        if (r == 32 || r == 31 || r == 10) {
            result = r == 32 ? PT_ESCAPE : r == 31 ? PT_BACK : PT_ITEM10_CHOSEN;
            goto end;
        }
        if (r == PT_KEYIN)
            pt_in_key_xyz(0, 0);
        else if (r == 9 && item9)
            item9(&flags);
        else if (r == 11 && item11)
            item11(&flags);
        if (pt_in_valid) {
            if (flags & PT_NESTED)
                break;
            if (flags & PT_TAKE) {
                mark_add(&pt_in_last);
                break;
            }
            if (accept) {
                mark_add(&pt_in_last);
                if (accept(&flags, &pt_in_last))
                    break;
            }
        }
        if ((r >= 0 && r <= 3) || r == 7 || r == 8)
            pt_in_mode = r;
    }
    result = PT_GIVEN;
    if (out)
        *out = pt_in_last;
end:
    // A nested request leaves the digitizer alone, since the outer request goes on and its next
    // cycle decides again.
    if (pt_in_digitizer_on && !(flags & PT_NESTED)) {
        dde_advise_off();
        pt_in_digitizer_on = 0;
    }
    pt_in_link_exit();
    // Written before the saved mode comes back, so a caller can pass the value in as mode_in next
    // time and keep its own mode apart from the global one.
    if (mode_out)
        *mode_out = pt_in_mode;
    if (mode_in)
        pt_in_mode = saved_mode;
    pick_ctx_pop();
    sel_set_type_mask(saved_mask);
    return result;
}

int pt_in_get3(int msg, uint32_t flags, vec3 *out, int *mode_in, int *mode_out)
{
    return pt_in_get_ex(msg, flags, out, nullptr, nullptr, nullptr, mode_in, mode_out);
}

int pt_in_get2(int msg, uint32_t flags, vec3 *out) { return pt_in_get3(msg, flags, out, nullptr, nullptr); }

vec3 *pt_in_get(int msg)
{
    vec3 t;
    // PT_TAKE is what lets this request end with a point: with neither it nor an accept callback,
    // the engine would drop the valid point and ask again.
    int r = pt_in_get2(msg, PT_TAKE, &t);
    if (r == PT_GIVEN) {
        pt_in_last = t;
        pt_in_valid = 1;
        return &pt_in_last;
    }
    if (r == PT_ESCAPE)
        menu_escape();
    else if (r == PT_BACK)
        menu_back();
    else
        pt_in_valid = 0;
    return nullptr;
}
