/*
** doubles.cpp -- recording stand-ins for the modules the entity store
** calls that are not built yet.
*/
#include "doubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "construct/cons.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/surf_wire.h"
#include "display/view.h"
#include "drafting/dimutil.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/stat.h"

// Replaces the message, drawing, style and curve modules with small versions that log or count
// calls, so tests can read afterwards what the store asked for. Messages go to dbl_msgs and are
// searched with dbl_count(), while draws and builds go to lists and counters; dbl_reset() clears
// these. Styles and scripted curves are kept separately and are cleared by dim_style_chain_clear()
// and curve_close(). The curve part also computes: cstep_span_begin() sets up a small state
// machine and cstep_span_next() hands out one sample per call, from a scripted curve or from a
// spline in the store.
std::vector<dbl_msg> dbl_msgs;
std::vector<int32_t> dbl_drawn;
std::vector<int32_t> dbl_drawn_entities;
int dbl_temp_draws;
int dbl_mark_clears;
int dbl_status_colour = 7, dbl_status_level = 0;
int dbl_surface_builds;
int dbl_note_builds;

uint8_t level_flags[256];
int arc_menu_flag = -1;

void dbl_reset()
{
    dbl_msgs.clear();
    dbl_drawn.clear();
    dbl_drawn_entities.clear();
    dbl_temp_draws = 0;
    dbl_mark_clears = 0;
    dbl_status_colour = 7;
    dbl_status_level = 0;
    dbl_surface_builds = 0;
    dbl_note_builds = 0;
    std::memset(level_flags, 0, sizeof level_flags);
}

// Adds the truth value of the match for each logged message, so both the kind letter and the
// number must agree.
int dbl_count(char kind, int n)
{
    int c = 0;
    for (const dbl_msg &m : dbl_msgs)
        c += m.kind == kind && m.n == n;
    return c;
}

/* ---- messages: the message file, the error reports and the popups that
** show them stand in whole; prompts, popups and the level filter are real */

int msg_init() { return 0; }
int msg_close(event *) { return 0; }
int msg_count() { return 2000; }

const char *msg_get(int n)
{
    // Five buffers are used in turn, so a returned text stays valid until the fifth call after it.
    static char text[5][32];
    static int slot;
    slot = (slot + 1) % 5;
    // The text is the message number itself, such as "#478", which lets msg_error_text() and
    // msg_flash_text() recover the number from text alone.
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}

// Returns the length with the terminator, so 739 gives "#739" and 5. The size must be at least 1,
// since the length is read back from buf.
int msg_copy(int n, char *buf, int size)
{
    std::snprintf(buf, (size_t)size, "#%d", n);
    return (int)std::strlen(buf) + 1;
}

void msg_prompt_args(int n, const msg_arg *, int) { dbl_msgs.push_back({'p', n, 0, 0, 0, {}}); }

int msg_error_text(int kind, const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // Text that does not begin with '#' did not come from a numbered message and is logged as -1.
    int n = buf[0] == '#' ? std::atoi(buf + 1) : -1;
    dbl_msgs.push_back({'e', n, 0, 0, kind, buf});
    return kind == 0 ? 1 : 0;
}

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    dbl_msgs.push_back({'e', n, 0, 0, kind, {}});
    return kind == 0 ? 1 : 0;
}

void msg_open_failed(const char *) {}

void msg_flash_text(int row, int col, const char *text, unsigned ms)
{
    int n = text && text[0] == '#' ? std::atoi(text + 1) : -1;
    // The fifth field holds the duration for a flash; for error messages the same field holds the
    // error kind.
    dbl_msgs.push_back({'f', n, row, col, (int)ms, {}});
}

void msg_flash(int n) { dbl_msgs.push_back({'f', n, 12, 35, 0, {}}); }

int msg_show_at_args(int row, int col, int n, const msg_arg *, int)
{
    dbl_msgs.push_back({'s', n, row, col, 0, {}});
    return 0;
}

/* ---- status panel ---- */

int stat_get_color() { return dbl_status_colour; }
int stat_get_level() { return dbl_status_level; }
void stat_put_view(int) {}
void stat_put_cview(int) {}
void stat_put_level(int v) { dbl_status_level = v; }
void stat_put_scale(double) {}
void stat_request_redraw() {}

/* ---- levels, views, drafting, text store ---- */

uint32_t lvl_name_rec_load(uint32_t offset, int) { return offset + sizeof(ent_level_name_rec); }
void lvl_clear_all() { std::memset(level_flags, 0, sizeof level_flags); }

void view_clear_all() {}
uint32_t view_rec_load(uint32_t offset, int) { return offset + sizeof(ent_view_rec); }
void view_load_end() {}
void view_set_aspect(double) {}
void view_units_scale(double) {}
view_rec *view_current()
{
    static view_rec v;
    return &v;
}

static uint32_t dbl_style_first, dbl_style_last;
static std::vector<uint16_t> dbl_styles;
int dim_style_exists(int number)
{
    for (uint16_t s : dbl_styles)
        if (s == number)
            return 1;
    (void)dbl_style_first;
    return 0;
}
uint32_t dim_style_last() { return dbl_style_last; }
void dim_style_first_set(uint32_t offset) { dbl_style_first = offset; }
// Registers the style's number as well, read from the record, so the record must already be in the
// store. dim_style_exists() then finds it, which is how a later style with the same number is
// recognised.
void dim_style_last_set(uint32_t offset)
{
    dbl_style_last = offset;
    uint16_t n;
    ent_get(&n, offset + ENT_HDR + STYLE_NUMBER, 2);
    dbl_styles.push_back(n);
}
void dim_style_chain_clear()
{
    dbl_style_first = dbl_style_last = 0;
    dbl_styles.clear();
}

/* ---- drawing and builders of other subsystems ---- */

int32_t draw_rec(int32_t index)
{
    if (index >= 0)
        dbl_drawn.push_back(index);
    return index;
}

void draw_entity(int32_t handle)
{
    if (handle >= 0)
        dbl_drawn_entities.push_back(handle);
}

int draw_rec_segment(uint32_t, view_rec *, disp_rec *, disp_rec *, uint32_t, draw_cb)
{
    // Counts segments drawn without a stored record; DrawOnlyStoresNothing reads this counter.
    dbl_temp_draws++;
    return 1;
}

int draw_rec_arc(view_rec *, disp_rec *, disp_rec *, uint32_t, draw_cb)
{
    dbl_temp_draws++;
    return 1;
}

int draw_vector_cb(draw_seg *) { return 1; }

void dl_erase_entity(int32_t) {}

void mark_clear() { dbl_mark_clears++; }

uint32_t dl_build_surface(uint32_t offset, int, uint32_t)
{
    dbl_surface_builds++;
    // The builder's result is the offset behind the record, found from the record's own size.
    return offset + ent_size_at(offset, 0xFFFFFFFFu);
}

uint32_t dl_build_note(uint32_t offset, int, uint32_t)
{
    dbl_note_builds++;
    return offset + ent_size_at(offset, 0xFFFFFFFFu);
}

/* ---- curve objects and span sampling ----
** A stored spline is stepped node by node (one span per pair of nodes):
** the sample at node i is its point, its tangent and a span factor of 1.
** A scripted curve runs over [0, spans] with the point (t, t^2, 0). */

static std::map<const curve_obj *, dbl_curve> dbl_curves;

void dbl_curve_attach(curve_obj *obj, const dbl_curve &c)
{
    obj->kind = c.kind;
    obj->entity = 0;
    dbl_curves[obj] = c;
}

vec3 dbl_curve_point(double t) { return {t, t * t, 0.0}; }

// Only splines are accepted; kind and entity are filled in even when the result is -1.
int curve_load_at(curve_obj *obj, uint32_t offset)
{
    obj->kind = ent_type_at(offset);
    obj->entity = offset;
    return obj->kind == ENT_SPLINE ? 0 : -1;
}

int curve_open(curve_obj *obj)
{
    obj->flags |= 1;
    return 0;
}

int curve_close(curve_obj *obj)
{
    obj->flags &= ~1u;
    dbl_curves.erase(obj);
    return 0;
}

static uint32_t dbl_nodes(const curve_obj *obj)
{
    // The node count is the 16-bit value right behind the entity header, so obj->entity must be
    // the offset of a spline.
    uint16_t n;
    ent_get(&n, obj->entity + ENT_HDR, 2);
    return n;
}

int curve_describe(curve_obj *obj, curve_desc *out)
{
    // An attached script takes precedence over the stored kind. With neither a script nor a
    // spline, out is left untouched and the result is -1.
    auto it = dbl_curves.find(obj);
    if (it != dbl_curves.end()) {
        *out = {it->second.kind, (uint32_t)it->second.rational, 1, it->second.degree,
                it->second.spans};
        return 0;
    }
    if (obj->kind == ENT_SPLINE) {
        *out = {ENT_SPLINE, 0, 1, 3, dbl_nodes(obj)};
        return 0;
    }
    return -1;
}

uint32_t curve_entity(curve_obj *obj) { return obj->entity; }

// Evaluates the scripted parabola whatever object is passed, even for a stored spline.
int curve_eval(curve_obj *, int, double *t, vec3 *out)
{
    *out = dbl_curve_point(*t);
    return 0;
}

// Delivers the number of span boundaries, one more than the spans: 3 spans give 4. For a spline
// each node is a boundary.
int curve_span_count(curve_obj *obj, int, uint32_t *out)
{
    auto it = dbl_curves.find(obj);
    *out = it != dbl_curves.end() ? it->second.spans + 1 : dbl_nodes(obj);
    return 0;
}

int curve_span_param(curve_obj *, uint32_t i, int, double *out)
{
    *out = i;
    return 0;
}

static int dbl_is_break(const curve_obj *obj, uint32_t i)
{
    auto it = dbl_curves.find(obj);
    if (it == dbl_curves.end())
        return 0;
    for (uint32_t b : it->second.breaks)
        if (b == i)
            return 1;
    return 0;
}

int cstep_span_begin(cstep_span *st, curve_obj *curve, uint32_t k)
{
    curve_desc d{};
    curve_describe(curve, &d);
    std::memset(st, 0, sizeof *st);
    // A caller's k wins; 0 selects a default of the degree above 3 and otherwise 1, plus 2 for
    // rational curves. Degree 4 rational gives 6.
    st->k = k ? k : (d.degree > 3 ? d.degree : 1) + (d.rational ? 2 : 0);
    curve_span_count(curve, 0, &st->n);
    // Fewer than two boundaries leave no span, so the stepper starts out finished.
    st->state = st->n >= 2 ? 1 : 7;
    st->degree = d.degree;
    return 0;
}

static void dbl_sample(curve_obj *curve, const cstep_span *st, vec3 *p, vec3 *tan)
{
    if (curve->kind == ENT_SPLINE) {
        /* node i of the store; inner samples are not asked for (k = 1) */
        uint32_t i = (uint32_t)st->t;
        double node[7];
        ent_get(node, curve->entity + sizeof(ent_spline_rec) + 56 * i, sizeof node);
        *p = {node[0], node[1], node[2]};
        *tan = {node[3], node[4], node[5]};
    } else {
        *p = dbl_curve_point(st->t);
        *tan = {1.0, 2.0 * st->t, 0.0};
    }
}

int cstep_span_next(cstep_span *st, curve_obj *curve, uint32_t *flags_out, double *t_out,
                    vec3 *point_out, vec3 *tangent_out, double *steplen_out)
{
    int kind;
    uint32_t flags = 0;
    // State 1 gives the first sample, 2 the inner ones, 3 the next boundary, 4 the restart after a
    // break, and 7 means finished. With k = 4 and three boundaries the samples are t = 0, 0.25,
    // 0.5, 0.75, 1, then four more up to 2, nine in total.
    switch (st->state) {
    case 1:
    case 4:
        kind = (int)st->state;
        st->t = st->i;
        st->m = st->k;
        st->j = 0;
        st->dt = 1.0 / st->m;
        st->step_len = st->dt;
        // With one step per span there are no inner samples, so state 2 is skipped.
        st->state = st->m == 1 ? 3 : 2;
        break;
    case 2:
        st->t += st->dt;
        st->j++;
        // m steps have m - 1 inner samples; the last step is left to state 3, which sets t from
        // the boundary index and so drops the rounding gathered by adding dt.
        if (st->j >= st->m - 1)
            st->state = 3;
        kind = 2;
        break;
    case 3:
        st->i++;
        if (st->i + 2 <= st->n) {
            // Reached only for boundaries with a span behind them, so a break listed at either end
            // of the curve has no effect.
            if (!dbl_is_break(curve, st->i)) {
                st->t = st->i;
                st->j = 0;
                st->state = st->m == 1 ? 3 : 2;
                kind = 3;
            } else {
                st->t = st->i;
                // State 4 samples the same i again, which is why a break yields its boundary
                // twice: once flagged as an end, once as a new start.
                st->state = 4;
                kind = 5;
                flags = CSTEP_SPAN_END;
            }
        } else {
            st->t = st->n - 1;
            st->state = 7;
            kind = 6;
            flags = CSTEP_SPAN_END;
        }
        break;
    // Returns before the outputs are written, so they keep their earlier values once the curve is
    // finished.
    case 7: return 7;
    default: return 0;
    }
    vec3 p, tan;
    dbl_sample(curve, st, &p, &tan);
    if (flags_out)
        *flags_out = flags;
    if (t_out)
        *t_out = st->t;
    if (point_out)
        *point_out = p;
    if (tangent_out)
        *tangent_out = tan;
    if (steplen_out)
        *steplen_out = st->step_len;
    return kind;
}

int cstep_span_end(cstep_span *st)
{
    // State 0 makes a later cstep_span_next() return 0 until the stepper is begun again.
    st->state = 0;
    return 0;
}

