/*
** hog.cpp -- surface roughing by Z levels and its temporary pass file.
**
** 1. The reference path is the trace the tool display left: of the replayed
**    input file, or of the rectangle's passes projected onto the surface by
**    the posting path (drawn only, no file). Each level walks it again.
** 2. A level takes a point exactly at its height as below it, so a flat
**    floor at the bottom of the path is cut on that level.
** 3. The pass file is a fresh file in the temporary directory, written
**    whole or not at all, and removed on every way out (the return to the
**    main menu too): a user's file of any name is never touched.
** 4. Input and output are compared as files, not as names: a second
**    spelling of the input is refused before it is overwritten.
*/
#include "machining/hog.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/dl.h"
#include "display/mark.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "database/pick.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

hog_texts hog_set = {-1, "", "", "", "", "", "", ""};

static form_item hog_src_list[] = {
    {HOG_SOURCE, nullptr, &hog_set.source, 1}, {0, nullptr, nullptr, 0},
};
static form_item hog_tool_list[] = {
    {59, nullptr, nullptr, 0}, {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9}, {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9}, {80, nullptr, &cut_params.prog_point, 1}, {0, nullptr, nullptr, 0},
};
#define HOG_LEVEL_ITEMS                                                                                      \
    {HOG_LEVEL_TITLE, nullptr, nullptr, 0}, {HOG_STEP_DOWN, nullptr, hog_set.step_down, 9},                  \
        {238, nullptr, cut_params.tolerance, 9}, {HOG_CLEAR, nullptr, cut_params.clearance, 9},              \
        {HOG_HEIGHT, nullptr, hog_set.height, 9}, {HOG_UPPER, nullptr, hog_set.upper, 11},                   \
        {HOG_TOP, nullptr, hog_set.top, 13}, {HOG_BOTTOM, nullptr, hog_set.bottom, 13},                      \
    {                                                                                                        \
        0, nullptr, nullptr, 0                                                                               \
    }
static form_item hog_level_list[] = {HOG_LEVEL_ITEMS};
static form_item hog_rect_level_list[] = {
    {HOG_STEP_OVER, nullptr, hog_set.step_over, 9}, {HOG_PROJ_TOL, nullptr, hog_set.proj_tol, 9}, HOG_LEVEL_ITEMS,
};
#undef HOG_LEVEL_ITEMS

void hog_form_defaults()
{
    fld_defaults(hog_src_list);
    fld_defaults(hog_rect_level_list);
    /* the steps and heights kept between uses follow a switch of units */
    fld_units_register(hog_rect_level_list);
}

/* ---- the temporary pass file ------------------------------------------- */

static char hog_tmp[4096];

static int hog_tmp_on_reset(event *)
{
    hog_tmp_remove();
    return 0;
}

const char *hog_tmp_name() { return hog_tmp; }

const char *hog_tmp_make()
{
    hog_tmp_remove();
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !dir[0])
        dir = "/tmp";
    char name[sizeof hog_tmp];
    std::snprintf(name, sizeof name, "%s/quirinc-XXXXXX.tmp", dir);
    int fd = mkstemps(name, 4);
    if (fd < 0)
        return nullptr;
    close(fd);
    std::snprintf(hog_tmp, sizeof hog_tmp, "%s", name);
    hook_add(EVT_MAIN_MENU, 0, hog_tmp_on_reset);
    hook_add(EVT_EXIT, 0, hog_tmp_on_reset);
    return hog_tmp;
}

void hog_tmp_remove()
{
    hook_remove(EVT_MAIN_MENU, 0, hog_tmp_on_reset);
    hook_remove(EVT_EXIT, 0, hog_tmp_on_reset);
    if (hog_tmp[0])
        unlink(hog_tmp);
    hog_tmp[0] = 0;
}

static void hog_put_pass(const vec3 &o, const vec3 &x, const vec3 &y, double ax, double ay, double bx)
{
    for (double fx : {ax, bx}) {
        hog_pass_rec r = {MREC_FEED, 6, (float)(o.x + fx * x.x + ay * y.x), (float)(o.y + fx * x.y + ay * y.y), 0.0f};
        mfile_put_rec(r.code, &r.x, 12);
    }
}

int hog_rect_write(const vec3 pts[3], double step)
{
    vec3 p1 = {pts[0].x, pts[0].y, 0}, p2 = {pts[1].x, pts[1].y, 0}, p3 = {pts[2].x, pts[2].y, 0};
    vec3 x = {p3.x - p1.x, p3.y - p1.y, 0}, d = {p2.x - p1.x, p2.y - p1.y, 0};
    double lx = std::hypot(x.x, x.y), ld = std::hypot(d.x, d.y);
    double scale = lx > ld ? lx : ld;
    /* the third point's distance from the line through the first two */
    double cross = ld > 0.0 ? std::fabs(d.x * x.y - d.y * x.x) / ld : 0.0;
    if (!(lx > 0.0) || !(cross > 1e-8 * scale) || !(step > 0.0))
        return -1;
    x = {x.x / lx, x.y / lx, 0};
    double along = d.x * x.x + d.y * x.y;
    vec3 y = {d.x - along * x.x, d.y - along * x.y, 0};
    double ly = std::hypot(y.x, y.y);
    y = {y.x / ly, y.y / ly, 0};
    /* A = (0, 0) and B = (along, ly) in the frame: A.y < B.y */
    const double ax = 0.0, bx = along, by = ly;
    int passes = 0;
    for (long k = 0;; k++) {
        double yk = k * step;
        /* a height that is a multiple of the step ends there, not once more
        ** a rounding error further on */
        int last = yk >= by - 1e-9 * (by > step ? by : step);
        if (last)
            yk = by;
        if (k & 1)
            hog_put_pass(p1, x, y, bx, yk, ax);
        else
            hog_put_pass(p1, x, y, ax, yk, bx);
        passes++;
        if (last)
            break;
    }
    return passes;
}

int hog_pass_read(const char *path, void (*fn)(const vec3 *p, void *ctx), void *ctx)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return -1;
    uint8_t head[HOG_PASS_FIRST];
    int n = -1;
    if (std::fread(head, 1, sizeof head, f) == sizeof head && (head[0] | head[1] << 8) == MFILE_MAGIC &&
        (head[2] | head[3] << 8) == MFILE_VERSION && head[MFILE_HEADER] == MREC_BLOCK &&
        head[MFILE_HEADER + 1] == 95) {
        n = 0;
        hog_pass_rec r;
        size_t got;
        while ((got = std::fread(&r, 1, sizeof r, f)) == sizeof r) {
            if (r.code != MREC_FEED || r.words != 6 || !std::isfinite(r.x) || !std::isfinite(r.y) || r.z != 0.0f) {
                n = -1;
                break;
            }
            if (fn) {
                vec3 p = {r.x, r.y, r.z};
                fn(&p, ctx);
            }
            n++;
        }
        /* a cut record, or passes without their two ends, are not a pass file */
        if (n >= 0 && (got != 0 || (n & 1)))
            n = -1;
    }
    std::fclose(f);
    return n;
}

/* ---- the trace --------------------------------------------------------- */

static uint32_t hog_trace_at, hog_trace_first;
static int      hog_trace_second;       /* B of the current record is due */

void hog_trace_begin(uint32_t index)
{
    hog_trace_at = hog_trace_first = index;
    hog_trace_second = 0;
}

int hog_trace_next(vec3 *out)
{
    for (;;) {
        const disp_rec *r = dl_rec(hog_trace_at);
        if (!r)
            return -1;
        if (hog_trace_second) {
            hog_trace_second = 0;
            hog_trace_at++;
            *out = {r->b[0], r->b[1], r->b[2]};
            return 0;
        }
        if (hog_trace_at != hog_trace_first && (r->flags & DL_HEAD))
            return -1;
        if (r->type == DL_FREED) {
            hog_trace_at++;
            continue;
        }
        *out = {r->a[0], r->a[1], r->a[2]};
        if (r->flags & DL_SEG_A)
            hog_trace_second = 1;
        else
            hog_trace_at++;
        return 0;
    }
}

/* The trace the levels walk: where it begins, and how far it lies above
** the tool's tip (the projection draws the corner's centre). */
struct hog_trace_src {
    uint32_t start;
    double   drop;
};
static hog_trace_src hog_trace_cur;

static void hog_trace_src_begin(void *ctx) { hog_trace_begin(static_cast<hog_trace_src *>(ctx)->start); }
static int  hog_trace_src_next(void *ctx, vec3 *out)
{
    if (hog_trace_next(out) != 0)
        return -1;
    out->z -= static_cast<hog_trace_src *>(ctx)->drop;
    return 0;
}

/* ---- the levels -------------------------------------------------------- */

enum HOG_STATE { HOG_OUT = 0, HOG_ABOVE = 2, HOG_BELOW = 4 };

int hog_level_count(double top, double bottom, double step)
{
    if (!(step > 0.0))
        return 0;
    int n = 0;
    while (bottom < top - n * step)
        n++;
    return n;
}

/* Where the segment from a to b meets the level z; heights too close to
** tell apart give b itself, on the level. */
static vec3 hog_crossing(const vec3 &a, const vec3 &b, double z)
{
    double dz = b.z - a.z;
    if (std::fabs(dz) < 1e-8)
        return {b.x, b.y, z};
    double t = (z - a.z) / dz;
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), z};
}

/*
** A level's moves lie on the trace's XY at one height, so where the trace
** runs straight (every zig-zag pass in XY) most of them continue a line.
** Such a point is held back while it stays within a thousandth of the
** stream's tolerance of the line from the last point sent to the next one,
** and at most 64 in a row: the stream gets what it would have merged anyway
** without testing its whole run against each of them.
*/
struct hog_out {
    tp_stream *s;
    double     lift;        /* from the tip the levels are of to the stream's point */
    vec3       sent, pend;
    int        have_sent, have_pend, held;
};

static void hog_move(hog_out *o, const vec3 &p)
{
    vec3 q = {p.x, p.y, p.z + o->lift};
    tp_move_to(o->s, &q);
}

static void hog_send(hog_out *o, const vec3 &p)
{
    hog_move(o, p);
    o->sent = p;
    o->have_sent = 1;
    o->held = 0;
}

static void hog_put(hog_out *o, const vec3 &q)
{
    if (o->have_pend && o->have_sent) {
        /* the points of a level share its height: a line in XY */
        const vec3 &S = o->sent, &P = o->pend;
        double ax = P.x - S.x, ay = P.y - S.y, bx = q.x - S.x, by = q.y - S.y;
        double c = ax * by - ay * bx, eps = 1e-3 * o->s->tol;
        double ahead = (q.x - P.x) * ax + (q.y - P.y) * ay;
        if (o->held < 64 && ahead > 0.0 && c * c <= eps * eps * (bx * bx + by * by)) {
            o->pend = q;
            o->held++;
            return;
        }
    }
    if (o->have_pend)
        hog_send(o, o->pend);
    if (!o->have_sent) {
        hog_send(o, q);
        o->have_pend = 0;
        return;
    }
    o->pend = q;
    o->have_pend = 1;
}

/* The point held back goes out; the next pass starts afresh. */
static void hog_end_pass(hog_out *o, int final_leave)
{
    if (o->have_pend)
        hog_move(o, o->pend);
    o->have_sent = o->have_pend = o->held = 0;
    if (final_leave)
        tp_set_final_leave(o->s);
    tp_end_pass(o->s);
}

int hog_levels(tp_stream *s, const hog_src *src, double top, double bottom, double step, double lift)
{
    hog_out out = {s, lift, {0, 0, 0}, {0, 0, 0}, 0, 0, 0};
    int total = hog_level_count(top, bottom, step);
    for (int k = 0; k < total; k++) {
        double z = top - k * step;
        if (check_abort())
            return 1;
        msg_prompt(HOG_MSG_LEVEL, k + 1, total);
        src->begin(src->ctx);
        int state = HOG_OUT;
        vec3 prev = {0, 0, 0}, p;
        uint32_t n = 0;
        /* Esc is looked for every 64 points: within a fraction of a
        ** millisecond, without a poll of the events per point */
        while (src->next(src->ctx, &p) == 0) {
            if ((n++ & 63) == 0 && check_abort()) {
                hog_end_pass(&out, 0);
                return 1;
            }
            int below = p.z <= z;
            vec3 at = {p.x, p.y, z};
            switch (state | below) {
            case HOG_OUT:
                state = HOG_ABOVE;
                break;
            case HOG_OUT | 1:
                state = HOG_BELOW;
                hog_put(&out, at);
                break;
            case HOG_ABOVE:
                break;
            case HOG_ABOVE | 1:
                at = hog_crossing(prev, p, z);
                hog_put(&out, at);
                state = HOG_BELOW;
                break;
            case HOG_BELOW:
                at = hog_crossing(prev, p, z);
                hog_put(&out, at);
                state = HOG_ABOVE;
                hog_end_pass(&out, 1);
                break;
            case HOG_BELOW | 1:
                hog_put(&out, at);
                break;
            default:
                hog_end_pass(&out, 0);
                msg_error(0, HOG_MSG_STATE);
                return -1;
            }
            prev = p;
        }
        /* the next level starts back where this one did, and the part rises
        ** above this level in between: the way there goes over the top */
        hog_end_pass(&out, 1);
    }
    return 0;
}

/* ---- the command ------------------------------------------------------- */

static int hog_step_over_ok()
{
    if (!(cut_text_value(hog_set.step_over) > 0.0))
        return msg_error(0, HOG_MSG_STEP_OVER), -1;
    return 0;
}

/* The level form's values that must hold before anything is cut: 0, or -1
** with a message. */
static int hog_levels_ok()
{
    double step = cut_text_value(hog_set.step_down);
    if (!(step > 0.0))
        return msg_error(0, HOG_MSG_STEP_DOWN), -1;
    double top = cut_text_value(hog_set.top), bottom = cut_text_value(hog_set.bottom);
    if (!(bottom < top))
        return msg_error(0, HOG_MSG_NO_LEVEL, hog_set.top, hog_set.bottom), -1;
    return 0;
}

/* Event 32 or 3 in the middle of the command: the flag that makes the
** posting path treat its input as a roughing pass goes with the command. */
static int hog_on_reset(event *)
{
    hook_remove(EVT_MAIN_MENU, 0, hog_on_reset);
    hook_remove(EVT_EXIT, 0, hog_on_reset);
    mfile_tool_guard = 0;
    hog_tmp_remove();
    return 0;
}

/* The output motion file: 0 created, -1 the dialog cancelled. */
static int hog_ask_output(const char *input)
{
    for (;;) {
        msg_prompt(HOG_MSG_OUTPUT);
        if (file_dlg_ask(SLOT_INC, 1) != 0)
            return -1;
        const char *out = path_slot_get(SLOT_INC)->path;
        if (input && nc_same_file(input, out)) {
            msg_error(0, 254);
            continue;
        }
        if (mfile_open_out(out, 1))
            return 0;
    }
}

int hog_steps()
{
    char input[4096];
    for (;;) {
        msg_prompt(456);
        if (file_dlg_ask(SLOT_INC2, 0) != 0)
            return -1;
        std::snprintf(input, sizeof input, "%s", path_slot_get(SLOT_INC2)->path);
        /* a replayed file's moves are the programmed points */
        hog_trace_cur = {dl_count(), 0.0};
        mfile_tool_guard = 1;
        int r = mfile_replay(input, MFILE_PLAY_STOP_MULTI);
        if (r == 4) {
            msg_flash_text(20, 10, msg_get(HOG_MSG_MULTI), 3000);
            continue;
        }
        if (r != 0)
            continue;
        double step = cut_text_value(hog_set.step_down);
        if (step > cut_text_value(hog_set.height))
            std::snprintf(hog_set.height, sizeof hog_set.height, "%f", cut_text_value(hog_set.height) + step);
        std::snprintf(hog_set.top, sizeof hog_set.top, "%f", mfile_zrange_max());
        std::snprintf(hog_set.bottom, sizeof hog_set.bottom, "%f", mfile_zrange_min());
        for (;;) {
            int f;
            while ((f = form_run(hog_level_list, 0)) != FORM_CANCELLED && hog_levels_ok() != 0) {
            }
            if (f == FORM_CANCELLED)
                break;
            for (;;) {
                if (tool_form_run(TLIB_MILL, 0, hog_tool_list, nullptr) != 0)
                    break;
                if (hog_ask_output(input) == 0)
                    return 0;
            }
        }
    }
}

/* The three points of the rectangle into its passes in the pass file: 1
** written, 0 not. */
int hog_generate()
{
    vec3 pts[3];
    static const int prompts[3] = {HOG_MSG_CORNER, HOG_MSG_OPPOSITE, HOG_MSG_DIRECTION};
    for (int i = 0; i < 3; i++) {
        msg_prompt(prompts[i]);
        vec3 *p = pt_in_get(prompts[i]);
        if (!p) {
            mark_clear();
            return 0;
        }
        pts[i] = *p;
        pts[i].z = 0.0;
        mark_add(&pts[i]);
    }
    mark_clear();
    if (hog_step_over_ok() != 0)
        return 0;
    double step = cut_text_value(hog_set.step_over);
    const char *name = hog_tmp_make();
    if (!name || !mfile_create(name, "wb")) {
        hog_tmp_remove();
        return 0;
    }
    int n = hog_rect_write(pts, step);
    if (n < 0) {
        mfile_discard();
        hog_tmp_remove();
        msg_error(0, HOG_MSG_FLAT_RECT);
        return 0;
    }
    if (mfile_close() != 0) {
        hog_tmp_remove();
        return 0;
    }
    return 1;
}

void hog_project(surf_obj *surface, tool_rec *tool, const char *passes)
{
    nc_surface_offset_for_tool(surface, tool);
    nc_project_files_loop(passes, surface, tool);
}

int hog_batch(surf_obj *surface)
{
    std::snprintf(cut_params.tool_number, sizeof cut_params.tool_number, "%d", tlib_cur_get(TLIB_MILL));
    for (;;) {
        int ok;
        while ((ok = tool_form_run(TLIB_MILL, 0, hog_tool_list, hog_rect_level_list)) == 0 &&
               (hog_levels_ok() != 0 || hog_step_over_ok() != 0)) {
        }
        if (ok != 0)
            return -1;
        for (;;) {
            std::snprintf(nc_proj_set.step, sizeof nc_proj_set.step, "%s", hog_set.proj_tol);
            char tenth[32];
            std::snprintf(tenth, sizeof tenth, "%.4g", cut_text_value(hog_set.proj_tol) / 10.0);
            std::snprintf(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, "%.9s", tenth);
            tool_rec tool = tool_cur;
            /* the surface takes the tool's offsets where the passes are laid */
            if (!hog_generate())
                break;
            msg_prompt(HOG_MSG_PROJECTING);
            if (hog_pass_read(hog_tmp_name(), nullptr, nullptr) < 0) {
                msg_error(0, HOG_MSG_TMP, hog_tmp_name());
                hog_tmp_remove();
                break;
            }
            /* the projection lifts to the upper clearance; the levels keep their own */
            char clear[sizeof cut_params.clearance];
            std::memcpy(clear, cut_params.clearance, sizeof clear);
            std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%.9s", hog_set.upper);
            hog_trace_cur = {dl_count(), tool.corner_radius};
            mfile_create(nullptr, "wb");
            hog_project(surface, &tool, hog_tmp_name());
            std::memcpy(cut_params.clearance, clear, sizeof clear);
            msg_prompt(0);
            hog_tmp_remove();
            /* a trace stopped short is no reference path: the rectangle again */
            if (check_abort()) {
                evt_take_esc();
                mfile_discard();
                continue;
            }
            if (hog_ask_output(nullptr) == 0)
                return 0;
        }
    }
}

int hog_cmd()
{
    surf_obj surf;
    vec3     top;
    int      got = surf_open_picked(&surf, &top, mfile_tool_plane());
    if (got < 0)
        return 0;
    if (got == 1) {
        /* half an inch (12.5 mm) above the part and a tenth more: five and
           six times the gap between the form's default clearances, so the
           offsets are in the session's units */
        double clear = 0.0, upper = 0.0;
        fld_default_value(HOG_CLEAR, &clear);
        fld_default_value(HOG_UPPER, &upper);
        const double gap = upper - clear;
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%.1f", top.z + 5 * gap);
        std::snprintf(hog_set.upper, sizeof hog_set.upper, "%.1f", top.z + 6 * gap);
        std::snprintf(hog_set.top, sizeof hog_set.top, "%.1f", top.z);
    }
    if (form_run(hog_src_list, 0) == FORM_CANCELLED) {
        surf_close(&surf);
        return 0;
    }
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_OWN);
    mfile_tool_guard = 1;
    hook_add(EVT_MAIN_MENU, 0, hog_on_reset);
    hook_add(EVT_EXIT, 0, hog_on_reset);
    nc_axis_mode_set(0, 0);
    int r = hog_set.source == 1 ? hog_steps() : hog_batch(&surf);
    if (r != 0) {
        hog_on_reset(nullptr);
        surf_close(&surf);
        cur_set_mode(cursor);
        msg_prompt(0);
        return 0;
    }
    double step = cut_text_value(hog_set.step_down);
    double ztop = cut_text_value(hog_set.top), zbottom = cut_text_value(hog_set.bottom);
    int8_t option = cut_params.prog_point;
    int result = -1;
    if (tool_info_write(&tool_cur) == 0) {
        tool_dsp_begin(&tool_cur);
        tp_stream *s = tp_open_default(2, nullptr);
        if (s) {
            tp_setup_from_params(s, 0);
            tp_set_height(s, cut_text_value(hog_set.height));
            tp_set_min_length(s, -1.0);
            hog_src src = {hog_trace_src_begin, hog_trace_src_next, &hog_trace_cur};
            /* the trace is the tool tip's path and the levels are the
            ** tip's; the stream takes the corner's centre */
            result = hog_levels(s, &src, ztop, zbottom, step, tool_cur.corner_radius);
            tp_close(s);
        }
    }
    surf_close(&surf);
    hog_on_reset(nullptr);
    if (result == 0) {
        msg_prompt(HOG_MSG_DONE);
        mfile_finish();
    } else {
        msg_prompt(0);
        mfile_close_incomplete();
    }
    cut_params.prog_point = option;
    cur_set_mode(cursor);
    return result == 1 ? 1 : 0;
}
