/*
** zoom.cpp -- zoom, pan and dynamic rotation of the current view.
** Every change edits the view's scale, offsets, centre or rotation, rebuilds
** its projection and redraws. The drag modes are event handlers installed
** while a mode is on; the dynamic view menu switches between them.
**
** Invariants:
**  1. zoom_mode is 0 exactly when no handler of this file is installed and
**     the input layer's slot flags are the caller's own.
**  2. The scale stays within ZOOM_MIN..ZOOM_MAX whatever sets it here.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/dl.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "platform/plat.h"

namespace {
// The turning rates are in radians: one degree for each pixel dragged and five for each key press,
// so 90 pixels or 18 presses make a quarter turn.
constexpr double ZOOM_DRAG_RAD = 0.01745329252;   /* per pixel */
constexpr double ZOOM_KEY_RAD = 0.0872664626;     /* per key press */
constexpr double ZOOM_STEP = 0.5;
constexpr double ZOOM_MIN = 1e-7;
constexpr double ZOOM_MAX = 1e7;
constexpr double ZOOM_RECT_MIN = 1e-6;
constexpr double ZOOM_MARGIN = 2.0;
constexpr int    ZOOM_MENU = 17;
}

static int      zoom_mode;            /* ZOOM_MODE */
static int      zoom_dragging;
static int      zoom_last[2];
static uint32_t zoom_saved_flags[EVT_TYPE_COUNT];
static vec3     zoom_vertex;          /* the vertex the last centring found */
// Stays set after the button comes up, unlike zoom_dragging, so zoom_one_drag can still tell that
// a press landed inside the frame.
static int      zoom_drag_seen;       /* a one-drag run saw its drag start */

int zoom_current_mode() { return zoom_mode; }

/* ---- redraw helpers ---------------------------------------------------- */

static void zoom_redraw()
{
    // A scale, offset or rotation just edited reaches view->proj through view_update, so it has to
    // run ahead of the redraw.
    view_rec *v = view_current();
    view_update(v);
    cur_hide();
    view_redraw(v, 0);
    cur_show();
}

static void zoom_redraw_visible()
{
    view_rec *v = view_current();
    view_update(v);
    view_redraw(v, 1);
}

/* ---- zoom -------------------------------------------------------------- */

int zoom_fit_cmd()
{
    msg_prompt_push();
    msg_prompt(450);
    view_history_push();
    view_extents(view_current());
    msg_prompt_pop();
    view_mark_stale();
    zoom_redraw();
    return 0;
}

/* The request is held to the scale range first, so that no caller can make
** the projection singular or overflow the single-precision offsets. */
int zoom_set_scale(double s)
{
    // The negated comparison also catches NaN, for which every ordered comparison is false, and
    // turns it into ZOOM_MIN.
    if (!(s >= ZOOM_MIN))
        s = ZOOM_MIN;
    if (s > ZOOM_MAX)
        s = ZOOM_MAX;
    view_rec *v = view_current();
    double old = v->zoom;
    // A change this small is refused before the history push, so that asking again for the same
    // scale leaves no entry to step back through. The tolerance is absolute, not a share of the
    // scale.
    if (std::fabs(s - old) < 1.5e-5)
        return -1;
    view_history_push();
    v = view_current();
    const frect *fr = frect_main();
    double ratio = s / old;
    v->zoom = (float)s;
    // Scaling the offset's distance from the frame centre by the same ratio keeps the model point
    // at the centre fixed. With cx 400, off_x 300 and a scale going from 1 to 0.5, off_x becomes
    // (300 - 400) * 0.5 + 400 = 350; the point that stood at 100 + 300 now stands at 50 + 350, the
    // same place.
    v->off_x = (float)((v->off_x - fr->cx) * ratio + fr->cx);
    v->off_y = (float)((v->off_y - fr->cy) * ratio + fr->cy);
    stat_set_scale(v->zoom);
    view_mark_stale();
    zoom_redraw();
    return 0;
}

int zoom_step()
{
    if (view_current()->zoom > ZOOM_MIN)
        zoom_set_scale(view_current()->zoom * ZOOM_STEP);
    return 0;
}

int zoom_prev_cmd()
{
    if (view_history_prev() == 0) {
        view_mark_stale();
        zoom_redraw();
    }
    return 0;
}

int zoom_next_cmd()
{
    if (view_history_next() == 0) {
        view_mark_stale();
        zoom_redraw();
    }
    return 0;
}

int view_redraw_full()
{
    view_mark_stale();
    view_redraw(view_current(), 1);
    return 0;
}

int zoom_window_rect(const int rect[4])
{
    view_history_push();
    view_rec *v = view_current();
    double x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    double y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
    double dx = x1 - x0, dy = y1 - y0;
    // The corners are whole numbers, so this limit turns away just the rectangles without width or
    // height, which would divide by zero below.
    if (dx < ZOOM_RECT_MIN || dy < ZOOM_RECT_MIN)
        return -1;
    const frect *fr = frect_main();
    // The smaller of the two ratios lets the whole rectangle fit. In a frame of 802 by 602, a
    // rectangle of 100 by 200 gives min(800 / 100, 600 / 200) = 3.
    double f = std::min((fr->width - ZOOM_MARGIN) / dx, (fr->height - ZOOM_MARGIN) / dy);
    if (!(f > 0.0) || v->zoom * f > ZOOM_MAX)
        return -1;
    v->zoom = (float)(v->zoom * f);
    stat_set_scale(v->zoom);
    // The first two terms bring the rectangle's left edge to the frame's left, the last shares out
    // the room that remains. With left 0, width 802, x0 50, dx 100, off_x 10 and f 3 the offset is
    // 0 - 120 + 251 = 131: the edges land at 251 and 551, each 251 from its side of the frame.
    v->off_x = (float)(fr->left - (x0 - v->off_x) * f + (fr->width - f * dx) / 2.0);
    v->off_y = (float)(fr->top - (y0 - v->off_y) * f + (fr->height - f * dy) / 2.0);
    view_mark_stale();
    zoom_redraw_visible();
    return 0;
}

static void zoom_drag_rect(int rect[4]) { zoom_window_rect(rect); }

/* ---- centring ---------------------------------------------------------- */

static void zoom_unproject(const float *inv, double x, double y, double z, vec3 *out)
{
    float in[3] = {(float)x, (float)y, (float)z}, w[3];
    view_project_f(in, w, inv);
    *out = {w[0], w[1], w[2]};
}

/* The candidate vertices of one display record. */
static int zoom_rec_vertices(uint32_t i, vec3 out[2])
{
    const disp_rec *r = dl_rec(i);
    if (!r)
        return 0;
    switch (r->type) {
    case 1: case 5: case 8: case 12: case 13:
        out[0] = {r->a[0], r->a[1], r->a[2]};
        return 1;
    case 2:
        out[0] = {r->a[0], r->a[1], r->a[2]};
        out[1] = {r->b[0], r->b[1], r->b[2]};
        return 2;
    case 3: case 4: case DL_TRACE:
        out[0] = {r->a[0], r->a[1], r->a[2]};
        if (r->flags & DL_SEG_A) {
            out[1] = {r->b[0], r->b[1], r->b[2]};
            return 2;
        }
        return 1;
    case 7: {
        // This type has its centre in the record after it, so it counts only from its head record
        // and only when that next record exists.
        if (!(r->flags & DL_HEAD) || !dl_rec(i + 1))
            return 0;
        vec3f c;
        float rad, sweep, rise;
        dl_arc_second_get(dl_rec(i + 1), &c, &rad, &sweep, &rise);
        out[0] = {c.x, c.y, c.z};
        return 1;
    }
    default:
        return 0;
    }
}

/* With no candidate among the visible records the centre stays where it is:
** a centre at a vertex found for some earlier picture would move the
** rotation point somewhere the user cannot see. */
int view_centre_at_vertex(view_rec *view)
{
    const float *inv = view_inverse_ensure();
    float invc[16];
    std::memcpy(invc, inv, sizeof invc);
    const frect *fr = frect_main();
    vec3 w, a, b;
    // w is the model point under the frame's top left corner, kept to pin the picture afterwards.
    // a and b lie on the line of sight through the frame centre at two depths; their difference
    // gives its direction.
    zoom_unproject(invc, fr->left, fr->top, 0.0, &w);
    zoom_unproject(invc, fr->cx, fr->cy, 0.0, &a);
    zoom_unproject(invc, fr->cx, fr->cy, 10.0, &b);
    float proj[16];
    std::memcpy(proj, view->proj, sizeof proj);
    double best = INFINITY;
    int found = 0;
    bset_seek(&dl_visible, 0);
    for (int i = bset_next(&dl_visible); i >= 0; i = bset_next(&dl_visible)) {
        vec3 c[2];
        int n = zoom_rec_vertices((uint32_t)i, c);
        for (int k = 0; k < n; k++) {
            double s[3];
            view_project_d(&c[k], s, proj);
            double d = (s[0] - fr->cx) * (s[0] - fr->cx) + (s[1] - fr->cy) * (s[1] - fr->cy);
            // Nearest on the screen counts, not nearest in space; of equal distances the first
            // found stays.
            if (d < best) {
                best = d;
                zoom_vertex = c[k];
                found = 1;
            }
        }
    }
    if (!found)
        return -1;
    vec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
    double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(dd > 0.0))
        return -1;
    // Drops the vertex at right angles onto the line of sight: the centre takes the vertex's depth
    // but stays at the middle of the frame. With a at the origin, d = (0, 0, 10) and the vertex at
    // (3, 4, 5), k is -50 / 100 = -0.5 and the centre becomes (0, 0, 5).
    double k = (d.x * (a.x - zoom_vertex.x) + d.y * (a.y - zoom_vertex.y) + d.z * (a.z - zoom_vertex.z)) / dd;
    float c[3] = {(float)(a.x - k * d.x), (float)(a.y - k * d.y), (float)(a.z - k * d.z)};
    std::memcpy(view->centre, c, sizeof c);
    view_update(view);
    std::memcpy(proj, view->proj, sizeof proj);
    double s[3];
    // The new centre shifts the projection, so the corner point w is projected again and the
    // offsets take up the difference; the picture then does not jump. The second view_update
    // carries the offsets into the projection.
    view_project_d(&w, s, proj);
    view->off_x = (float)(view->off_x + (fr->left - s[0]));
    view->off_y = (float)(view->off_y + (fr->top - s[1]));
    view_update(view);
    view_draw_state_set(VIEW_COUNTS_VALID);
    return 0;
}

/* ---- drag modes -------------------------------------------------------- */

static int zoom_inside(int x, int y)
{
    const frect *fr = frect_main();
    return x >= fr->left && x <= fr->right && y >= fr->top && y <= fr->bottom;
}

// After a free turn the view is no longer the numbered one it started from, so the number is
// dropped and the status display told. Later turns find it already 0 and just redraw.
static void zoom_turned()
{
    view_rec *v = view_current();
    if (v->number != 0) {
        v->number = 0;
        v->stored = 0;
        stat_set_view(0);
    }
    zoom_redraw();
}

// Works on a copy in doubles and does not redraw, so that a caller can make several turns and pay
// for one redraw in zoom_turned. The copies move whole bytes, so v->rot must hold nine doubles.
static void zoom_turn(int axis, double a)
{
    view_rec *v = view_current();
    double r[9];
    std::memcpy(r, v->rot, sizeof r);
    view_rot_about_axis(r, axis, a);
    std::memcpy(v->rot, r, sizeof r);
}

static int zoom_on_button_down(event *e)
{
    int x = (int32_t)e->p[0], y = (int32_t)e->p[1];
    if (!zoom_inside(x, y))
        return 0;
    zoom_dragging = 1;
    zoom_drag_seen = 1;
    // zoom_mode_enter sets only the key flag, so mouse moves are asked for from the first press
    // on. The release does not take this flag back, which is why zoom_on_move tests zoom_dragging.
    hook_flag_set(EVT_MOUSE_MOVE);
    zoom_last[0] = x;
    zoom_last[1] = y;
    return 0;
}

static int zoom_on_button_up(event *)
{
    zoom_dragging = 0;
    return 0;
}

static int zoom_on_move(event *e)
{
    if (!zoom_dragging)
        return 0;
    int x = (int32_t)e->p[0], y = (int32_t)e->p[1];
    int dx = x - zoom_last[0], dy = y - zoom_last[1];
    zoom_last[0] = x;
    zoom_last[1] = y;
    if (dx == 0 && dy == 0)
        return 0;
    if (zoom_mode == ZOOM_ROTATE) {
        // Dragging 10 pixels to the right turns by -10 degrees about axis 1; both turns are made
        // before the single redraw.
        zoom_turn(1, -dx * ZOOM_DRAG_RAD);
        zoom_turn(0, -dy * ZOOM_DRAG_RAD);
        zoom_turned();
    } else if (zoom_mode == ZOOM_PAN) {
        view_rec *v = view_current();
        v->off_x = (float)(v->off_x + dx);
        v->off_y = (float)(v->off_y + dy);
        zoom_redraw();
    }
    return 0;
}

/* Consumes the keys it turns or moves by, so the menu panel never sees them. */
static int zoom_on_key(event *e)
{
    uint8_t ch = evt_key_char(e);
    uint32_t vk = evt_key_vk(e);
    if (zoom_mode == ZOOM_ROTATE) {
        int axis = -1;
        double a = 0.0;
        if (ch == '-') { axis = 2; a = ZOOM_KEY_RAD; }
        else if (ch == '+') { axis = 2; a = -ZOOM_KEY_RAD; }
        else if (vk == PLAT_VK_LEFT) { axis = 1; a = ZOOM_KEY_RAD; }
        else if (vk == PLAT_VK_RIGHT) { axis = 1; a = -ZOOM_KEY_RAD; }
        else if (vk == PLAT_VK_UP) { axis = 0; a = ZOOM_KEY_RAD; }
        else if (vk == PLAT_VK_DOWN) { axis = 0; a = -ZOOM_KEY_RAD; }
        if (axis < 0)
            return 0;
        zoom_turn(axis, a);
        zoom_turned();
        return 1;
    }
    if (zoom_mode == ZOOM_PAN) {
        double step = dd_aspect_x();
        view_rec *v = view_current();
        if (vk == PLAT_VK_LEFT) v->off_x = (float)(v->off_x - step);
        else if (vk == PLAT_VK_RIGHT) v->off_x = (float)(v->off_x + step);
        else if (vk == PLAT_VK_UP) v->off_y = (float)(v->off_y - step);
        else if (vk == PLAT_VK_DOWN) v->off_y = (float)(v->off_y + step);
        else return 0;
        zoom_redraw();
        return 1;
    }
    return 0;
}

/* A jump to the main menu passes the menu loop by: the mode ends here. */
static int zoom_on_main_menu(event *)
{
    zoom_mode_leave();
    return 0;
}

static void zoom_hooks(int on)
{
    if (on) {
        hook_add(EVT_MAIN_MENU, 0, zoom_on_main_menu);
        hook_add(EVT_LBUTTON_DOWN, 0, zoom_on_button_down);
        hook_add(EVT_RBUTTON_DOWN, 0, zoom_on_button_down);
        hook_add(EVT_LBUTTON_UP, 0, zoom_on_button_up);
        hook_add(EVT_RBUTTON_UP, 0, zoom_on_button_up);
        hook_add(EVT_MOUSE_MOVE, 0, zoom_on_move);
        hook_add(EVT_KEY, HOOK_FIRST, zoom_on_key);
    } else {
        hook_remove(EVT_MAIN_MENU, 0, zoom_on_main_menu);
        hook_remove(EVT_LBUTTON_DOWN, 0, zoom_on_button_down);
        hook_remove(EVT_RBUTTON_DOWN, 0, zoom_on_button_down);
        hook_remove(EVT_LBUTTON_UP, 0, zoom_on_button_up);
        hook_remove(EVT_RBUTTON_UP, 0, zoom_on_button_up);
        hook_remove(EVT_MOUSE_MOVE, 0, zoom_on_move);
        hook_remove(EVT_KEY, HOOK_FIRST, zoom_on_key);
    }
}

void zoom_mode_leave()
{
    // Window mode installs no hooks and saves no flags, so restoring there would write back the
    // flags of some earlier mode. With no mode on, the call does little more than clear the
    // prompt, so it can be repeated.
    if (zoom_mode == ZOOM_ROTATE || zoom_mode == ZOOM_PAN) {
        zoom_hooks(0);
        hook_flags_restore(zoom_saved_flags);
    }
    zoom_mode = ZOOM_NONE;
    zoom_dragging = 0;
    msg_prompt_text("%s", "");
}

void zoom_mode_enter(int mode)
{
    // Leaving first gives the input flags back, so that the save below takes the caller's flags
    // and not those of a mode still on. A mode other than the three handled here ends with none
    // on.
    zoom_mode_leave();
    if (mode == ZOOM_WINDOW) {
        zoom_mode = mode;
        msg_prompt(451);
        return;
    }
    if (mode != ZOOM_ROTATE && mode != ZOOM_PAN)
        return;
    hook_flags_save(zoom_saved_flags);
    hook_flags_clear();
    hook_flag_set(EVT_KEY);
    // One history entry covers the whole stay in the mode, however many drags and keys follow. It
    // precedes the centring, which already changes the centre and the offsets.
    view_history_push();
    if (mode == ZOOM_ROTATE)
        view_centre_at_vertex(view_current());
    zoom_mode = mode;
    zoom_dragging = 0;
    zoom_hooks(1);
    msg_prompt(mode == ZOOM_ROTATE ? 139 : 140);
}

/* ---- the menu ---------------------------------------------------------- */

int view_dyn_menu(int flags)
{
    // item is the row of the mode in force, passed to the menu as a bit: 2 gives 4. Only 31 and 32
    // leave the loop, and -2 is treated as 32.
    int item = 2;
    zoom_mode_enter(ZOOM_WINDOW);
    for (;;) {
        int r = zoom_mode == ZOOM_WINDOW
                    ? menu(ZOOM_MENU, flags | MENU_DRAG_FN, 1 << item, zoom_drag_rect)
                    : menu(ZOOM_MENU, flags, 1 << item);
        if (r == -2)
            r = 32;
        switch (r) {
        case 0: zoom_fit_cmd(); break;
        case 1: item = 1; zoom_mode_enter(ZOOM_ROTATE); break;
        case 2: item = 2; zoom_mode_enter(ZOOM_WINDOW); break;
        case 3: zoom_step(); break;
        case 4: item = 4; zoom_mode_enter(ZOOM_PAN); break;
        case 5: zoom_prev_cmd(); break;
        case 6: zoom_next_cmd(); break;
        case 7: view_redraw_full(); break;
        case 8: {
            int mode = zoom_mode;
            zoom_mode_leave();
            shade_cmd();
            zoom_mode_enter(mode);
            break;
        }
        default: break;
        }
        if (r == 31 || r == 32) {
            zoom_mode_leave();
            return r;
        }
    }
}

int view_dyn_cmd()
{
    int r = view_dyn_menu(0);
    msg_prompt_text("%s", "");
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return r;
}

int zoom_dyn_cmd()
{
    int r = view_dyn_menu(4);
    if (r == 31 || r == 32) {
        event e = {EVT_MENU_REDRAW, {0, 0, 0, 0, 0, 0}};
        qenter(&e);
    }
    return r;
}

/* One drag of the tool bar: wait for it to start, then for its end. */
static int zoom_one_drag(int mode)
{
    int old = zoom_mode;
    int cursor;
    cur_get_mode(&cursor);
    msg_prompt_push();
    cur_set_mode(CUR_CROSS);
    zoom_mode_leave();
    zoom_mode_enter(mode);
    zoom_drag_seen = 0;
    event e;
    // Phase 0 waits for a press inside the frame, which zoom_on_button_down reports through
    // zoom_drag_seen; a release before that ends the run. Phase 1 waits for the release. Exit,
    // main menu or a key ends either.
    for (int phase = 0; phase < 2;) {
        uint32_t t = evt_wait(&e);
        if (t == EVT_EXIT || t == EVT_MAIN_MENU || t == EVT_KEY)
            break;
        if (phase == 0) {
            if (zoom_drag_seen)
                phase = 1;
            else if (t == EVT_LBUTTON_UP || t == EVT_RBUTTON_UP)
                break;
        } else if (t == EVT_LBUTTON_UP || t == EVT_RBUTTON_UP) {
            break;
        }
    }
    // The old mode is entered again before the prompt is popped, because entering and leaving a
    // mode write the prompt line themselves.
    zoom_mode_leave();
    if (old != ZOOM_NONE)
        zoom_mode_enter(old);
    cur_set_mode(cursor);
    msg_prompt_pop();
    return 0;
}

int zoom_dyn_rotate_cmd() { return zoom_one_drag(ZOOM_ROTATE); }
int zoom_dyn_pan_cmd() { return zoom_one_drag(ZOOM_PAN); }

/* The tool bar's zoom window: one rubber band, then the mode as it was. */
int zoom_window()
{
    int old = zoom_mode;
    // The mode goes off first, so that its hooks do not turn or pan the view while the box is
    // drawn.
    zoom_mode_leave();
    rband_box box;
    if (rband_box_start(&box) == 0) {
        event e;
        for (;;) {
            uint32_t t = evt_wait(&e);
            if (t == EVT_EXIT || t == EVT_MAIN_MENU || t == EVT_KEY || t == EVT_RBUTTON_DOWN)
                break;
            int p[2] = {(int32_t)e.p[0], (int32_t)e.p[1]};
            if (t == EVT_MOUSE_MOVE) {
                rband_box_track(&box, p);
            } else if (t == EVT_LBUTTON_DOWN) {
                // A result of 2 with a box that ends well zooms and finishes; 3 finishes without a
                // zoom.
                int u = rband_box_update(&box, p);
                int r[4];
                if (u == 2 && rband_box_end(&box, r) == 0) {
                    zoom_window_rect(r);
                    break;
                }
                if (u == 3)
                    break;
            }
        }
        rband_box_stop(&box);
    }
    if (old != ZOOM_NONE)
        zoom_mode_enter(old);
    return 0;
}
