/*
** view_area.cpp -- the graphics area: its rectangle, repaint and resize,
** the redraw of a view (erasing the previous picture by clearing or by
** drawing it again in the background colour, whichever was measured
** faster; visible records first, the rest interruptible), fitting a view to
** what is drawn, and the axis triad in the lower left corner.
**
** Invariants:
**  1. view_prev is the view the last redraw drew; the erase pass projects
**     with it and never with the current view.
**  2. A redraw that returns 1 left the picture incomplete; the counts
**     cached in curve records are declared valid only after a full redraw.
*/
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "framework/wnd.h"
#include "platform/plat.h"

static irect    va_rect = {0, 0, -1, -1};    /* copy of the area's rectangle */
static int      va_hot_set;
static view_rec va_prev;
static uint32_t va_clear_ms;
static uint32_t va_redraw_ms = INT32_MAX;
static uint32_t va_state;
static double   va_pick_area;
static int      va_surface_pick;
static int      va_show_time;

/* Axis-triad box: left, bottom, width, height; axis lengths; letter scale. */
static struct {
    int32_t left, bottom, w, h;
    double  len_x, len_y;
    int32_t sx = 1, sy = 1;
} va_tri;

uint32_t view_draw_state() { return va_state; }
void     view_draw_state_set(uint32_t bits) { va_state |= bits; }
void     view_draw_state_clear(uint32_t bits) { va_state &= ~bits; }
void     view_draw_state_zero() { va_state = 0; }
void     view_counts_stale() { va_state &= ~(uint32_t)VIEW_COUNTS_VALID; }
void     view_mark_stale() { va_redraw_ms = INT32_MAX; }
double   view_pick_area() { return va_pick_area; }
uint32_t view_clear_time() { return va_clear_ms; }
uint32_t view_redraw_time() { return va_redraw_ms; }
void     view_set_times(uint32_t clear_ms, uint32_t redraw_ms) { va_clear_ms = clear_ms; va_redraw_ms = redraw_ms; }
void     view_set_surface_pick(int on) { va_surface_pick = on != 0; }
int      view_surface_pick() { return va_surface_pick; }
void     view_set_show_redraw_time(int on) { va_show_time = on != 0; }
int      view_show_redraw_time() { return va_show_time; }

int view_pt_on_screen(const double p[3])
{
    float m[16], s[3];
    std::memcpy(m, view_current()->proj, sizeof m);
    vec3 v = {p[0], p[1], p[2]};
    view_project(&v, s, m);
    ipt q = {(int32_t)std::floor(s[0] + 0.5), (int32_t)std::floor(s[1] + 0.5)};
    return irect_contains(&q, &va_rect);
}

/* ---- the axis triad ---------------------------------------------------- */

struct va_glyph_pt { int32_t x, y, code; };

static const va_glyph_pt va_glyph_x[] = {{-2857, 5000, 0}, {2857, -5000, 0}, {-2857, -5000, 0}, {2857, 5000, 0}, {0, 0, 2}};
static const va_glyph_pt va_glyph_y[] = {{-2857, -5000, 0}, {0, 0, 1}, {2857, -5000, 0}, {0, 0, 0}, {0, 5000, 0}, {0, 0, 2}};
static const va_glyph_pt va_glyph_z[] = {{-2857, -5000, 0}, {2857, -5000, 1}, {-2857, 5000, 1}, {2857, 5000, 0}, {0, 0, 2}};
static const va_glyph_pt va_glyph_d[] = {{-3333, -5000, 0}, {-3333, 5000, 1}, {0, 5000, 1}, {2222, 3889, 1},
                                         {3333, 1667, 1}, {3333, -1667, 1}, {2222, -3889, 1}, {0, -5000, 1},
                                         {-3333, -5000, 0}, {0, 0, 2}};
static const va_glyph_pt va_glyph_r[] = {{-3333, 5000, 0}, {-3333, -5000, 1}, {3333, -5000, 1}, {3333, 0, 1},
                                         {-3333, 0, 0}, {3333, 5000, 0}, {0, 0, 0}, {0, 0, 2}};
static const va_glyph_pt *const va_glyphs[6] = {nullptr, va_glyph_x, va_glyph_y, va_glyph_z, va_glyph_d, va_glyph_r};

static void va_triad_layout()
{
    int32_t w = va_rect.x1 - va_rect.x0, h = va_rect.y1 - va_rect.y0;
    int32_t m = std::max(w >> 3, h >> 3), n = std::min(w, h) >> 1;
    int32_t d = std::min(m, n);
    va_tri.left = va_rect.x0;
    va_tri.bottom = va_rect.y1;
    va_tri.w = va_tri.h = d;
    va_tri.len_x = va_tri.w * 0.6896551724;
    va_tri.len_y = va_tri.h * 0.6896551724;
    if (va_tri.w > 0 && va_tri.h > 0) {
        va_tri.sx = std::max(1, (int32_t)(10000 / (0.2 * va_tri.w)));
        va_tri.sy = std::max(1, (int32_t)(10000 / (0.2 * va_tri.h)));
    }
}

static void va_glyph(int letter, int32_t cx, int32_t cy)
{
    const va_glyph_pt *g = va_glyphs[letter];
    int i = 0;
    while (g[i].code != 2 || i == 0) {
        const va_glyph_pt &a = g[i], &b = g[i + 1];
        dd_line(cx + a.x / va_tri.sx, cy + a.y / va_tri.sy, cx + b.x / va_tri.sx, cy + b.y / va_tri.sy);
        if (b.code == 2)
            break;
        i = b.code == 1 ? i + 1 : i + 2;
    }
}

void view_draw_axes(view_rec *view, int erase)
{
    if (va_tri.w <= 0 || va_tri.h <= 0)
        return;
    uint32_t keep[3];
    draw_attr_save(keep);
    int wide = dl_draw_mode_flag() != 0;
    if (wide)
        dd_set_drawmode(2);
    double r[9];
    std::memcpy(r, view->rot, sizeof r);
    int32_t ex[3], ey[3];
    int32_t minx = 32000, maxx = -32000, miny = 32000, maxy = -32000;
    for (int i = 0; i < 3; i++) {
        ex[i] = (int32_t)(r[3 * i] * va_tri.len_x);
        ey[i] = (int32_t)(r[3 * i + 1] * va_tri.len_y);
        minx = std::min(minx, ex[i]);
        maxx = std::max(maxx, ex[i]);
        miny = std::min(miny, ey[i]);
        maxy = std::max(maxy, ey[i]);
    }
    int32_t ox = va_tri.left + ((va_tri.w - (maxx - minx)) >> 1) - minx;
    int32_t oy = va_tri.bottom - ((va_tri.h - (maxy - miny)) >> 1) + miny;
    int bg = col_get(COL_BG);
    for (int i = 0; i < 3; i++) {
        dd_set_color(erase ? bg : col_get(r[3 * i + 2] >= 0.0 ? 10 : 11));
        dd_line(ox, oy, ox + ex[i], oy - ey[i]);
    }
    dd_set_color(erase ? bg : col_get(9));
    for (int i = 0; i < 3; i++)
        va_glyph(i + 1, ox + ((3 * ex[i]) >> 2), oy - ((3 * ey[i]) >> 2));
    dd_flush();
    if (wide)
        dd_set_drawmode(1);
    draw_attr_restore(keep);
}

/* ---- redraw ------------------------------------------------------------ */

static void va_clear()
{
    int bk = dd_get_bkcolor();
    dd_set_bkcolor(col_get(COL_BG));
    dd_clear_rect(&va_rect);
    dd_set_bkcolor(bk);
}

uint32_t view_redraw(view_rec *view, int first_pass_only) { return view_redraw_mode(view, first_pass_only, 3); }

/* A redraw that stops early (a key while it draws, or the first pass only)
** leaves the visible set as the view before had it for the records it did
** not reach: the selection would then miss what the new view shows and
** take what it no longer does. The set is settled, by clipping alone, the
** next time the selection reads it. */
static int va_visible_stale;
static view_rec va_visible_view;

static int va_visible_cb(draw_seg *seg)
{
    float p0[2] = {seg->x0, seg->y0}, p1[2] = {seg->x1, seg->y1};
    return clip_draw(p0, p1, 0, 0);
}

void view_visible_settle()
{
    if (!va_visible_stale)
        return;
    va_visible_stale = 0;
    int colour = dd_get_color();
    dl_traverse(&va_visible_view, DL_SRC_ALL, DL_MARK_VISIBLE, va_visible_cb);
    dd_set_color(colour);
}

uint32_t view_redraw_mode(view_rec *view, int first_pass_only, uint32_t flags)
{
    int mode = 0;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    shade_drawn_forget();
    if (va_redraw_ms < va_clear_ms) {
        uint32_t keep = draw_colour_override;
        draw_colour_override = 1;
        dd_set_color(col_get(COL_BG));
        dl_set_range_end(dl_reach());
        dl_traverse(&va_prev, DL_SRC_VISIBLE, DL_RANGE, draw_vector_cb);
        view_draw_axes(&va_prev, 1);
        draw_colour_override = keep;
        va_state &= ~(uint32_t)VIEW_CLEARED;
    } else {
        va_clear();
        va_state |= VIEW_CLEARED;
    }
    evt_poll_set_interval((uint32_t)std::max(0, cfg_settings()->rotation_wait_ms));
    view_draw_axes(view, 0);
    dl_reach_reset();
    va_prev = *view;
    va_state &= ~(uint32_t)VIEW_TOOL_DRAWN;
    uint32_t t0 = plat_tick_ms();
    uint32_t stop = dl_traverse(view, DL_SRC_VISIBLE, flags, draw_vector_cb);
    if (flags & DL_MARK_VISIBLE) {
        va_visible_stale = 1;
        va_visible_view = *view;
    }
    va_redraw_ms = plat_tick_ms() - t0;
    if (stop) {
        dd_flush();
        evt_poll_init();
        cur_set_mode(mode);
        return 1;
    }
    if (va_show_time)
        msg_prompt(549, va_redraw_ms * 0.001);
    if (!first_pass_only) {
        dd_flush();
        stop = dl_traverse(view, DL_SRC_HIDDEN, flags, draw_vector_cb);
    }
    if (!stop) {
        va_state |= VIEW_COUNTS_VALID;
        if (!first_pass_only)
            va_visible_stale = 0;       /* every record was drawn or found hidden */
    }
    view_draw_axes(view, 0);
    va_redraw_ms = plat_tick_ms() - t0;
    evt_poll_init();
    cur_set_mode(mode);
    return stop ? 1 : 0;
}

/* ---- fit to extents ---------------------------------------------------- */

static float va_ext[4];     /* min x, min y, max x, max y */
static double va_mag;       /* the largest world coordinate of the records fitted */

static void va_widen(float x, float y)
{
    va_ext[0] = std::min(va_ext[0], x);
    va_ext[1] = std::min(va_ext[1], y);
    va_ext[2] = std::max(va_ext[2], x);
    va_ext[3] = std::max(va_ext[3], y);
}

static int va_extents_cb(draw_seg *seg)
{
    const disp_rec *r = seg->record;
    if (dl_surf_marker(r))
        return 1;
    for (float c : r->a)
        if (std::isfinite(c))
            va_mag = std::max(va_mag, (double)std::fabs(c));
    if (r->type == ENT_POINT) {
        va_widen((seg->x0 + seg->x1) * 0.5f, (seg->y0 + seg->y1) * 0.5f);
        return 1;
    }
    va_widen(seg->x0, seg->y0);
    va_widen(seg->x1, seg->y1);
    return 1;
}

/* World size in pixels that single precision still places within a pixel,
** with room for the sums of the projection. */
constexpr double VA_FLOAT_PIXELS = 1 << 21;
constexpr int VA_MSG_TOO_FAR = 4600;        /* the distance */

/* An area narrower than the arrow margins leaves the view as it is, and so
** does a fit that would take the zoom below its smallest value. */
int view_extents(view_rec *view)
{
    va_ext[0] = va_ext[1] = FLT_MAX;
    va_ext[2] = va_ext[3] = -FLT_MAX;
    va_mag = 0;
    if (dl_traverse(view, DL_SRC_ALL, DL_POLL, va_extents_cb))
        return 1;
    if (va_ext[0] > va_ext[2] || va_ext[1] > va_ext[3])
        return 1;
    double ex = (double)va_ext[2] - va_ext[0], ey = (double)va_ext[3] - va_ext[1];
    /* The records and the projection are single precision: a screen point
    ** is good to about 2^-24 of the world coordinate's size in pixels. A
    ** part far from the origin for its size is fitted no closer than that
    ** leaves it within a pixel, and the user is told why it stays small;
    ** one that already shrank to a single screen point is still brought
    ** into the middle of the area. */
    double unit = view->zoom * std::max(std::fabs(dd_aspect_x()), std::fabs(dd_aspect_y()));
    int far = va_mag > 0 && unit > 0 && unit * va_mag > VA_FLOAT_PIXELS;
    if (ex < 1e-8 && ey < 1e-8 && !far)
        return 1;
    const frect *fr = frect_main();
    double arrow = cfg_settings()->arrow_size[0];
    double fx = ex < 1e-8 ? 1000.0 : (fr->width - 2.0 * std::fabs(dd_aspect_x() * arrow)) / ex;
    double fy = ey < 1e-8 ? 1000.0 : (fr->height - 2.0 * std::fabs(dd_aspect_y() * arrow)) / ey;
    double f = std::min(fx, fy);
    if (va_mag > 0 && unit > 0 && f > 0 && f * unit * va_mag > VA_FLOAT_PIXELS) {
        double f_max = VA_FLOAT_PIXELS / (unit * va_mag);
        if (f_max < f) {
            msg_prompt2(VA_MSG_TOO_FAR, va_mag);     /* a fit is no failure: no box to answer */
            f = f_max;
        }
    }
    if (!(f > 0.0) || !(view->zoom * f >= VIEW_ZOOM_MIN))
        return 1;
    view->zoom = (float)(view->zoom * f);
    stat_set_scale(view->zoom);
    view->off_x = (float)(fr->left - (va_ext[0] - view->off_x) * f + (fr->width - f * ex) / 2.0);
    view->off_y = (float)(fr->top - (va_ext[1] - view->off_y) * f + (fr->height - f * ey) / 2.0);
    view_update(view);
    return 1;
}

/* ---- repaint and resize ------------------------------------------------ */

static void va_measure_clear()
{
    uint32_t t0 = plat_tick_ms();
    va_clear();
    va_clear();
    dd_flush();
    va_clear_ms = (plat_tick_ms() - t0) >> 1;
}

int view_on_repaint(event *e)
{
    int r[4] = {(int)e->p[0], (int)e->p[1], (int)e->p[2], (int)e->p[3]};
    if (e->type == EVT_RESIZE) {
        va_rect = {r[0], r[1], r[2], r[3]};
        view_set_rect(r);
        if (!va_hot_set)
            va_hot_set = cur_add_hot_rect(&va_rect) == 0;
        va_triad_layout();
        frect_set(frect_main(), &va_rect);
        int vw = dd_viewport_width();
        double ax = dd_aspect_x(), ay = dd_aspect_y();
        view_set_aperture_x((int32_t)(0.01 * vw));
        view_set_aperture_y(ax != 0.0 ? (int32_t)(0.01 * vw * ay / ax) : (int32_t)(0.01 * vw));
        va_pick_area = 3.0 * view_aperture_x() * view_aperture_y();
        va_measure_clear();
        return 0;
    }
    if (view_rect_overlaps(r)) {
        uint32_t keep[3];
        draw_attr_save(keep);
        view_mark_stale();
        view_redraw_mode(view_current(), 0, 3);
        draw_attr_restore(keep);
    }
    return 0;
}

int view_on_first_resize(event *)
{
    view_init_standard();
    return 0;
}

static int va_on_exit(event *)
{
    hook_remove(EVT_REPAINT, 0, view_on_repaint);
    hook_remove(EVT_RESIZE, 0, view_on_repaint);
    hook_remove(EVT_RESIZE, 0, view_on_first_resize);
    hook_remove(EVT_MOVE, 0, winpos_remember);
    hook_remove_mask(4, va_on_exit);
    return 0;
}

int view_init_graphics()
{
    hook_add(EVT_REPAINT, 0, view_on_repaint);
    hook_add(EVT_RESIZE, 0, view_on_repaint);
    hook_add(EVT_RESIZE, 0, view_on_first_resize);
    hook_add(EVT_MOVE, 0, winpos_remember);
    hook_add_mask(4, va_on_exit);
    dd_get_viewport(&va_rect);
    int r[4] = {va_rect.x0, va_rect.y0, va_rect.x1, va_rect.y1};
    view_set_rect(r);
    frect_use_main();
    frect_set(frect_main(), &va_rect);
    va_hot_set = 0;
    va_redraw_ms = INT32_MAX;
    dl_set_draw_mode_flag((uint32_t)cfg_settings()->wide_line);
    return 0;
}
