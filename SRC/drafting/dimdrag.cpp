/*
** dimdrag.cpp -- the rubber band of a drafting entity or note being placed.
** It is drawn in the driver's line style 3, so that the same primitives
** drawn a second time remove it: every move draws the old picture once
** more and the new one once.
*/
#include "drafting/dimdrag.h"

#include <cstring>
#include <string>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/vio_text.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/svc.h"

namespace {

constexpr uint32_t NOTE_HEAD = 260;

struct drag_state {
    int kind = -1, style = 0;
    std::vector<vec3> *points = nullptr;
    dim_rebuild_fn callback = nullptr;
    std::vector<uint8_t> buf;
    int visible = 0, suspended = 0, cursor = 0, hooked = 0;
    int last[2] = {-1, -1};
    vec3 shown{};           /* where the rubber band stands while visible */
} dg;

/* The note of the drag buffer laid out at an anchor, once. */
void note_band_draw(const vec3 &anchor)
{
    if (dg.buf.size() < ENT_HDR + NOTE_HEAD)
        return;
    const uint8_t *h = dg.buf.data();
    const uint8_t *note = h + ENT_HDR;
    double d[3], n[3], size, gap;
    uint16_t len, spacing;
    std::memcpy(d, note + 48, sizeof d);
    std::memcpy(n, note + 24, sizeof n);
    std::memcpy(&size, note + 128, 8);
    std::memcpy(&gap, note + 120, 8);
    std::memcpy(&spacing, note + 156, 2);
    std::memcpy(&len, note + 158, 2);
    vec3 X{d[0], d[1], d[2]}, N{n[0], n[1], n[2]}, Y;
    v3_cross(&Y, &N, &X);
    disp_rec xf{};
    xf.type = ENT_NOTE;
    xf.flags = DL_HEAD;
    xf.level = h[2];
    xf.colour = h[3];
    xf.a[0] = (float)X.x, xf.a[1] = (float)X.y, xf.a[2] = (float)X.z;
    xf.b[0] = (float)Y.x, xf.b[1] = (float)Y.y, xf.b[2] = (float)Y.z;
    size_t room = dg.buf.size() - ENT_HDR - NOTE_HEAD;
    const char *t = reinterpret_cast<const char *>(note + NOTE_HEAD);
    std::string text(t, strnlen(t, std::min<size_t>(len, room)));
    font_spec s;
    font_spec_get_note(note, &s);
    int font = font_find(s.name, (uint32_t)s.weight, s.italic);
    uint32_t keep[3];
    draw_attr_save(keep);
    dd_set_linestyle(3);
    draw_seg seg = {0, 0, 0, 0, 0, &xf, 0};
    double pen[2] = {0, 0}, cur[3] = {0, 0, 0}, ctrl[3] = {0, 0, 0}, aux[3] = {0, 0, 0};
    int result = 0;
    text_dbcs_reset();
    for (char ch : text)
        if (text_layout(&xf, view_current(), 0, &result, draw_vector_cb, &seg, spacing, &anchor, font, (uint8_t)ch,
                        size, gap, cur, ctrl, aux, pen, nullptr, text_draw_sink) == 2)
            break;
    text_dbcs_reset();
    dd_flush();
    draw_attr_restore(keep);
}

/* The world point under a screen position, on the plane through the
** anchor parallel to the view. */
vec3 point_under(int x, int y, const vec3 &plane_at)
{
    const float *m = view_inverse_ensure();
    float sx = (float)x, sy = (float)y;
    vec3 p{m[0] * sx + m[4] * sy + m[12], m[1] * sx + m[5] * sy + m[13], m[2] * sx + m[6] * sy + m[14]};
    double rot[9];
    std::memcpy(rot, view_current()->rot, sizeof rot);
    vec3 z;
    view_get_axis(&z, rot, 2);
    v3_unit(&z);
    vec3 to{plane_at.x - p.x, plane_at.y - p.y, plane_at.z - p.z};
    double k = v3_dot(&to, &z);
    return vec3{p.x + z.x * k, p.y + z.y * k, p.z + z.z * k};
}

vec3 note_anchor()
{
    double o[3] = {0, 0, 0};
    if (dg.buf.size() >= ENT_HDR + 24)
        std::memcpy(o, dg.buf.data() + ENT_HDR, sizeof o);
    return vec3{o[0], o[1], o[2]};
}

bool inside_graphics(int x, int y)
{
    const frect *g = frect_main();
    return x >= g->ileft && x <= g->iright && y >= g->itop && y <= g->ibottom;
}

int on_move(event *e)
{
    if (dg.suspended || dg.kind != DRAG_NOTE)
        return 0;
    int x = (int)(int32_t)e->p[0], y = (int)(int32_t)e->p[1];
    if (x == dg.last[0] && y == dg.last[1])
        return 0;
    if (inside_graphics(x, y)) {
        vec3 p = point_under(x, y, note_anchor());
        std::memcpy(dg.buf.data() + ENT_HDR, &p, sizeof p);
        note_rubber(&p);
        dg.last[0] = x, dg.last[1] = y;
    } else if (dg.visible) {
        dim_drag_hide();
    }
    return 0;
}

int on_repaint(event *)
{
    /* the repaint cleared the picture: the band is drawn afresh */
    if (dg.visible && dg.kind == DRAG_NOTE)
        note_band_draw(dg.shown);
    return 0;
}

int on_suspend(event *) { dg.suspended = 1; return 0; }
int on_resume(event *) { dg.suspended = 0; return 0; }

const struct {
    uint32_t type;
    hook_fn fn;
} drag_hooks[] = {
    {EVT_MOUSE_MOVE, on_move},   {EVT_FORM_FIELDS, on_suspend}, {EVT_FORM_DONE, on_resume},
    {EVT_TOOLBAR, on_suspend},   {EVT_TOOLBAR_DONE, on_resume}, {EVT_PALETTE_OPEN, on_suspend},
    {EVT_PALETTE_CLOSE, on_resume}, {EVT_TWIN_OPEN, on_suspend}, {EVT_TWIN_CLOSE, on_resume},
};

}  // namespace

void note_rubber(const vec3 *anchor)
{
    if (dg.visible)
        note_band_draw(dg.shown);
    note_band_draw(*anchor);
    dg.shown = *anchor;
    dg.visible = 1;
}

void dim_drag_hide()
{
    if (dg.visible && dg.kind == DRAG_NOTE)
        note_band_draw(dg.shown);
    dg.visible = 0;
}

int dim_drag_begin(int kind, int style, std::vector<vec3> *points, dim_rebuild_fn callback, uint32_t size)
{
    if (dg.hooked)
        dim_drag_end();
    dg.kind = kind;
    dg.style = style;
    dg.points = points;
    dg.callback = callback;
    dg.buf.assign(size, 0);
    dg.visible = 0;
    dg.suspended = 0;
    dg.last[0] = dg.last[1] = -1;
    hook_flag_set(EVT_MOUSE_MOVE);
    for (const auto &h : drag_hooks)
        hook_add(h.type, 0, h.fn);
    hook_add(EVT_REPAINT, HOOK_LAST, on_repaint);
    dg.hooked = 1;
    cur_get_mode(&dg.cursor);
    cur_set_mode(CUR_ARROW);
    return 0;
}

void dim_drag_end()
{
    if (!dg.hooked)
        return;
    for (const auto &h : drag_hooks)
        hook_remove(h.type, 0, h.fn);
    hook_remove(EVT_REPAINT, HOOK_LAST, on_repaint);
    hook_flag_clear(EVT_MOUSE_MOVE);
    cur_set_mode(dg.cursor);
    dg.buf.clear();
    dg.hooked = 0;
    dg.visible = 0;
    dg.kind = -1;
}

uint8_t *dim_drag_buffer() { return dg.buf.empty() ? nullptr : dg.buf.data(); }
uint32_t dim_drag_length() { return dg.buf.size() >= ENT_HDR ? (uint32_t)dg.buf.size() - ENT_HDR : 0; }
int      dim_drag_visible() { return dg.visible; }
