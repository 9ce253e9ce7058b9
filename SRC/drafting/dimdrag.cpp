/*
** dimdrag.cpp -- the rubber band of a drafting entity or note being placed.
** It is drawn in the driver's line style 3, so that the same primitives
** drawn a second time remove it: every move draws the old picture once
** more and the new one once.
*/
#include "drafting/dimdrag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimtext.h"
#include "drafting/vio_text.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "framework/wnd.h"

namespace {

constexpr uint32_t NOTE_HEAD = 260;

struct drag_state {
    int kind = -1, style = 0;
    std::vector<vec3> *points = nullptr;
    dim_rebuild_fn callback = nullptr;
    std::vector<uint8_t> buf;
    int visible = 0, suspended = 0, cursor = 0, hooked = 0;
    int built = 0;          /* the buffer holds the body the band shows */
    int add_vertex = 0;     /* a right button press adds a leader vertex */
    uint32_t text_length = 0;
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
** anchor across the given normal (the view's when null). */
vec3 point_under(int x, int y, const vec3 &plane_at, const vec3 *normal = nullptr)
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
    if (normal) {
        /* along the line of sight onto a plane that need not face the view */
        vec3 n = *normal;
        double across = v3_unit(&n) ? v3_dot(&z, &n) : 0;
        if (std::fabs(across) > 1e-8)
            k = v3_dot(&to, &n) / across;
    }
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

uint32_t record_length() { return dg.buf.size() >= ENT_HDR ? (uint32_t)dg.buf.size() - ENT_HDR : 0; }

/* The drafting record of the drag buffer drawn once in line style 3. */
void band_draw()
{
    if (dg.buf.size() < ENT_HDR + DIM_BODY)
        return;
    std::vector<uint8_t> stored(dg.buf);
    disp_rec xf{};
    xf.type = ENT_DRAFTING;
    xf.flags = DL_HEAD;
    xf.level = stored[2];
    xf.colour = stored[3];
    /* each pass on its own: a line joined to what was queued before would
    ** lose its first pixel in one pass and keep it in the other */
    dd_flush();
    dim_draw_stored(view_current(), &xf, 0, draw_vector_cb, stored, 1);
    dd_flush();
}

/* The leader's point list in the buffer from the array, its last point
** pulled back to the text's edge. */
void leader_refresh()
{
    uint32_t n = (uint32_t)dg.points->size(), at = DIM_BODY + dg.text_length;
    uint32_t length = at + 4 + 24 * n;
    dg.buf.resize(ENT_HDR + length, 0);
    uint8_t *rec = dg.buf.data() + ENT_HDR;
    dim_wr<uint16_t>(rec, DIM_LENGTH, (uint16_t)length);
    dim_wr<uint16_t>(rec, at, 0);
    dim_wr<int16_t>(rec, at + 2, (int16_t)n);
    for (uint32_t i = 0; i < n; i++)
        dim_wr(rec, at + 4 + 24 * i, (*dg.points)[i]);
    vec3 end;
    if (n > 1 && dim_leader_attach_point(rec, 1, &end) == 0)
        dim_wr(rec, at + 4 + 24, end);
}

void band_step(const int *pos)
{
    dim_build(1, dg.points, pos, dg.callback, dg.kind, record_length(), dg.style, dim_drag_buffer());
}

int on_move(event *e)
{
    if (dg.suspended)
        return 0;
    int x = (int)(int32_t)e->p[0], y = (int)(int32_t)e->p[1];
    if (x == dg.last[0] && y == dg.last[1])
        return 0;
    if (dg.kind != DRAG_NOTE) {
        if (inside_graphics(x, y)) {
            const int pos[2] = {x, y};
            band_step(pos);
            dg.last[0] = x, dg.last[1] = y;
            dg.visible = 1;
        } else if (dg.visible) {
            dim_drag_hide();
        }
        return 0;
    }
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
    else if (dg.visible)
        dim_rubber_redraw(dg.kind, dg.points, dg.callback);
    return 0;
}

int on_right(event *e)
{
    if (dg.suspended || dg.kind != DIM_LEADER)
        return 0;
    int x = (int)(int32_t)e->p[0], y = (int)(int32_t)e->p[1];
    if (inside_graphics(x, y)) {
        const int pos[2] = {x, y};
        dg.add_vertex = 1;
        band_step(pos);
        dg.add_vertex = 0;
        dg.last[0] = x, dg.last[1] = y;
        dg.visible = 1;
    } else if (dg.visible) {
        dim_drag_hide();
    }
    return 0;
}

/* Who holds the input, counted by kind: one may open inside another (the
** colour chooser from a form, a text window from the tool bar), and the
** band stays still until the last of them is gone. The tool bar runs one
** command at a time, so it is held or not. */
int input_holders[4];
int holder_of(uint32_t type)
{
    switch (type) {
    case EVT_FORM_FIELDS: case EVT_FORM_DONE: return 0;
    case EVT_TOOLBAR: case EVT_TOOLBAR_DONE: return 1;
    case EVT_PALETTE_OPEN: case EVT_PALETTE_CLOSE: return 2;
    default: return 3;
    }
}
void holders_changed()
{
    dg.suspended = 0;
    for (int n : input_holders)
        dg.suspended |= n > 0;
}
int on_suspend(event *e)
{
    int k = holder_of(e->type);
    input_holders[k] = k == 1 ? 1 : input_holders[k] + 1;
    holders_changed();
    return 0;
}
int on_resume(event *e)
{
    int k = holder_of(e->type);
    input_holders[k] = k == 1 ? 0 : std::max(0, input_holders[k] - 1);
    holders_changed();
    return 0;
}
/* A tool-bar command runs inside the handling of its hit: when that is over,
** the tool bar holds nothing, also when another handler kept the hit from it
** (and no end of the command will come). */
int on_toolbar_over(event *e) { return on_resume(e); }

/* The form, the tool bar and the colour chooser run inside the handling of
** their opening event: the suspending hooks go first, or the band would
** follow the mouse under them. */
const struct {
    uint32_t type, flags;
    hook_fn fn;
} drag_hooks[] = {
    {EVT_MOUSE_MOVE, 0, on_move},
    {EVT_RBUTTON_DOWN, 0, on_right},
    {EVT_FORM_FIELDS, HOOK_FIRST, on_suspend},
    {EVT_FORM_DONE, HOOK_FIRST, on_resume},
    {EVT_TOOLBAR, HOOK_FIRST, on_suspend},
    {EVT_TOOLBAR, HOOK_LAST | HOOK_ALWAYS, on_toolbar_over},
    {EVT_TOOLBAR_DONE, HOOK_FIRST, on_resume},
    {EVT_PALETTE_OPEN, HOOK_FIRST, on_suspend},
    {EVT_PALETTE_CLOSE, HOOK_FIRST, on_resume},
    {EVT_TWIN_OPEN, HOOK_FIRST, on_suspend},
    {EVT_TWIN_CLOSE, HOOK_FIRST, on_resume},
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
    else if (dg.visible && dg.kind >= 0)
        dim_rubber_redraw(dg.kind, dg.points, dg.callback);
    dg.visible = 0;
}

void dim_drag_add_point(uint32_t text_length, const vec3 &p)
{
    uint32_t at = DIM_BODY + text_length;
    if (dg.buf.size() < ENT_HDR + at + 4)
        return;
    uint8_t *rec = dg.buf.data() + ENT_HDR;
    int16_t n = dim_rd<int16_t>(rec, at + 2);
    uint32_t length = at + 4 + 24 * (uint32_t)(n + 1);
    dg.buf.resize(ENT_HDR + length, 0);
    rec = dg.buf.data() + ENT_HDR;
    dim_wr<int16_t>(rec, at + 2, (int16_t)(n + 1));
    dim_wr<uint16_t>(rec, DIM_LENGTH, (uint16_t)length);
    dim_wr(rec, at + 4 + 24 * (uint32_t)n, p);
}

void dim_place_from_cursor(int kind, const uint8_t *body, const int pos[2], int index, std::vector<vec3> *points)
{
    if (!points || points->empty())
        return;
    vec3 n = dim_rd<vec3>(body, DIM_NORMAL);
    bool radial = kind == DIM_RADIUS || kind == DIM_DIAMETER;
    vec3 p = point_under(pos[0], pos[1], (*points)[0], radial ? &n : nullptr);
    int slot = kind <= DIM_ALIGNED ? 2 : radial ? 4 : kind <= DIM_ANGLE_ARC ? 3 : kind == DRAG_NOTE ? 0
             : kind == DIM_LEADER ? index : -2;
    if (kind == DIM_LEADER && index == -1) {
        points->push_back(p);
        dim_drag_add_point(dg.text_length, p);
        return;
    }
    if (slot < 0)
        return;
    if ((size_t)slot >= points->size())
        points->resize((size_t)slot + 1, (*points)[0]);
    (*points)[(size_t)slot] = p;
}

void dim_build(int mode, std::vector<vec3> *points, const int *pos, dim_rebuild_fn callback, int kind,
               uint32_t length, int style, uint8_t *buffer)
{
    if (!buffer || buffer != dim_drag_buffer() || !points || !callback || record_length() < DIM_BODY)
        return;
    uint32_t keep[3];
    draw_attr_save(keep);
    dd_set_linestyle(3);
    ent_header h{};
    h.type = ENT_DRAFTING;
    h.colour = (uint8_t)stat_get_color();
    h.level = (uint8_t)stat_get_level();
    std::memcpy(dg.buf.data(), &h, sizeof h);
    auto rebuild = [&] {
        callback(points, kind, record_length(), style, dg.buf.data() + ENT_HDR, dg.text_length);
        if (kind == DIM_LEADER)
            leader_refresh();
    };
    if (!pos && !dg.built) {
        char *text = reinterpret_cast<char *>(dg.buf.data() + ENT_HDR + DIM_BODY);
        if (kind != DIM_LEADER && !text[0] && dg.text_length >= 3)
            std::memcpy(text, "<>", 3);
        if (kind != DIM_LEADER || mode != 0)
            rebuild();
        dg.built = 1;
    }
    (void)length;
    /* what is shown goes first: drawn again it is gone */
    if (dg.visible)
        band_draw();
    if (pos) {
        dim_place_from_cursor(kind, dg.buf.data() + ENT_HDR, pos, 1, points);
        if (kind == DIM_LEADER && dg.add_vertex)
            points->push_back((*points)[1]);
        rebuild();
        dg.built = 1;
        band_draw();
    }
    dd_flush();
    draw_attr_restore(keep);
}

void dim_rubber_redraw(int kind, std::vector<vec3> *points, dim_rebuild_fn callback)
{
    if (kind == DRAG_NOTE || !dim_drag_buffer())
        return;
    dim_build(1, points, nullptr, callback, kind, record_length(), dg.style, dim_drag_buffer());
}

void dim_drag_show()
{
    if (dg.kind < 0 || dg.kind == DRAG_NOTE || !dg.points)
        return;
    int32_t at[2];
    mouse_last_pos(at);
    if (inside_graphics(at[0], at[1])) {
        const int pos[2] = {at[0], at[1]};
        dim_place_from_cursor(dg.kind, dg.buf.data() + ENT_HDR, pos, 1, dg.points);
        dg.last[0] = at[0], dg.last[1] = at[1];
    }
    dg.visible = 1;
    dim_rubber_redraw(dg.kind, dg.points, dg.callback);
}

int dim_point_on_screen(const vec3 &p)
{
    float s[2];
    view_project_2d(&p, s, view_current()->proj);
    return inside_graphics((int)std::lround(s[0]), (int)std::lround(s[1]));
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
    dg.built = 0;
    dg.add_vertex = 0;
    /* the text follows the body; a leader's point list follows the text */
    uint32_t fixed = ENT_HDR + DIM_BODY + (kind == DIM_LEADER ? 4 : 0);
    dg.text_length = kind != DRAG_NOTE && size > fixed ? size - fixed : 0;
    if (size >= ENT_HDR + DIM_BODY && kind != DRAG_NOTE)
        dim_wr<uint16_t>(dg.buf.data() + ENT_HDR, DIM_LENGTH, (uint16_t)(size - ENT_HDR));
    std::fill(std::begin(input_holders), std::end(input_holders), 0);
    holders_changed();
    dg.last[0] = dg.last[1] = -1;
    hook_flag_set(EVT_MOUSE_MOVE);
    for (const auto &h : drag_hooks)
        hook_add(h.type, h.flags, h.fn);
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
        hook_remove(h.type, h.flags, h.fn);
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
