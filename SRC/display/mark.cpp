/*
** mark.cpp -- temporary point markers: XOR squares at the points a command
** has been given, kept in a list of world points so that a repaint can draw
** them again and the end of the command can erase them.
**
** Invariants:
**  1. Every listed point has its square on the screen (or clipped away), so
**     drawing it once more removes it.
**  2. The repaint, exit and main-menu handlers are registered exactly while
**     the count is non-zero; the list memory outlives commands (shrunk to
**     one growth step) and is freed at exit.
*/
#include "display/mark.h"

#include <cstring>

#include "display/draw.h"
#include "display/draw_int.h"
#include "display/view.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/stat.h"
#include "framework/wnd.h"

constexpr uint32_t MARK_STEP = 200;

static vec3    *mk_list;
static uint32_t mk_count, mk_cap;
static int      mk_exit_hooked;

uint32_t mark_count() { return mk_count; }

static void mk_square(const float p[2])
{
    float hx = 0.7f * (float)view_aperture_x(), hy = 0.7f * (float)view_aperture_y();
    float x0 = p[0] - hx, x1 = p[0] + hx, y0 = p[1] - hy, y1 = p[1] + hy;
    float s[4][2][2] = {
        {{x1, y0}, {x1, y1}}, {{x1, y0}, {x0, y0}}, {{x0, y0}, {x0, y1}}, {{x0, y1}, {x1, y1}},
    };
    int c = col_get(0);
    for (auto &e : s)
        clip_draw(e[0], e[1], c, 1);
}

void mark_draw_screen(const float p[2])
{
    uint32_t keep[3];
    draw_attr_save(keep);
    dd_set_linestyle(3);
    mk_square(p);
    dd_flush();
    draw_attr_restore(keep);
}

void mark_draw_world(const vec3 *p)
{
    float m[16], s[2];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project_2d(p, s, m);
    mark_draw_screen(s);
}

static void mk_draw_all()
{
    for (uint32_t i = mk_count; i-- > 0;)
        mark_draw_world(&mk_list[i]);
}

void mark_toggle_all() { mk_draw_all(); }

void marks_xor_off(int off)
{
    if (off) {
        cur_marks_hide();
        rband_toggle_all();
        mk_draw_all();
    } else {
        mk_draw_all();
        rband_toggle_all();
        cur_marks_show();
    }
    dd_flush();
}

static int mk_on_repaint(event *)
{
    mk_draw_all();
    return 0;
}

static int mk_on_main_menu(event *)
{
    mark_clear();
    return 0;
}

static int mk_on_exit(event *);

static void mk_hooks(int on)
{
    if (on) {
        hook_add(EVT_REPAINT, HOOK_LAST, mk_on_repaint);
        hook_add_mask(4, mk_on_exit);
        hook_add_mask(2, mk_on_main_menu);
    } else {
        hook_remove(EVT_REPAINT, HOOK_LAST, mk_on_repaint);
        hook_remove_mask(4, mk_on_exit);
        hook_remove_mask(2, mk_on_main_menu);
    }
}

static int mk_free_on_exit(event *)
{
    efree_keep(mk_list);
    mk_list = nullptr;
    mk_count = mk_cap = 0;
    hook_remove_mask(4, mk_free_on_exit);
    mk_exit_hooked = 0;
    return 0;
}

static int mk_on_exit(event *)
{
    mk_hooks(0);
    return 0;
}

void mark_add(const vec3 *p)
{
    if (mk_count == mk_cap) {
        void *n = erealloc_keep(mk_list, (mk_cap + MARK_STEP) * (uint32_t)sizeof(vec3));
        if (!n)
            return;
        mk_list = static_cast<vec3 *>(n);
        mk_cap += MARK_STEP;
        if (!mk_exit_hooked) {
            hook_add_mask(4, mk_free_on_exit);
            mk_exit_hooked = 1;
        }
    }
    if (mk_count == 0)
        mk_hooks(1);
    mk_list[mk_count++] = *p;
    mark_draw_world(p);
}

void mark_remove_last()
{
    if (mk_count == 0)
        return;
    mark_draw_world(&mk_list[--mk_count]);
    if (mk_count == 0)
        mk_hooks(0);
}

void mark_clear()
{
    if (mk_count) {
        mk_draw_all();
        mk_hooks(0);
    }
    mk_count = 0;
    if (mk_cap > MARK_STEP) {
        void *n = erealloc_keep(mk_list, MARK_STEP * (uint32_t)sizeof(vec3));
        if (n) {
            mk_list = static_cast<vec3 *>(n);
            mk_cap = MARK_STEP;
        }
    }
}

static void mk_cross(const vec3 *p)
{
    float m[16], s[2];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project_2d(p, s, m);
    float hx = 0.25f * (float)view_aperture_x(), hy = 0.25f * (float)view_aperture_y();
    float a0[2] = {s[0] - hx, s[1] - hy}, a1[2] = {s[0] + hx, s[1] + hy};
    float b0[2] = {s[0] - hx, s[1] + hy}, b1[2] = {s[0] + hx, s[1] - hy};
    int c = stat_get_color();
    clip_draw(a0, a1, c, 1);
    clip_draw(b0, b1, c, 1);
    dd_flush();
}

void mark_show(int mode, const vec3 *p)
{
    switch (mode) {
    case 1: mk_cross(p); break;
    case 2: mark_draw_world(p); break;
    case 3:
        mark_draw_world(p);
        delay_ms(500);
        mark_draw_world(p);
        break;
    case 4: {
        uint32_t keep[3];
        draw_attr_save(keep);
        dd_set_linestyle(3);
        mk_cross(p);
        draw_attr_restore(keep);
        break;
    }
    default: break;
    }
}
