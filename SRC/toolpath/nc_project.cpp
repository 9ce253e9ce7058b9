/*
** nc_project.cpp -- the exact projection of a motion file onto one surface
** object, the commands and the questions both variants share.
**
** 1. All geometry runs in the tool plane: an input point is brought there
**    (unless a roughing pass already is), projected along the plane's Z
**    axis onto the surface offset for the tool, and written back through
**    the output frame. The projection measures across the tool axis, so a
**    point keeps its place across it and only its height changes.
** 2. The input is read by the stored word count of each record; the one
**    record a rapid looks ahead at is held and taken next.
** 3. Esc writes the lift to the clearance and closes the output marked
**    incomplete: a short file never passes for a finished one.
*/
#include "toolpath/nc_project.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/pick.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

nc_proj_settings nc_proj_set = {"0.05", "0.0003", "2.0", "0.001", -1};

static form_item proj_list[] = {
    {NC_PROJ_TITLE, nullptr, nullptr, 0},       {NC_PROJ_STEP, nullptr, nc_proj_set.step, 9},
    {NC_PROJ_ARC, nullptr, nc_proj_set.arc_tol, 9}, {NC_PROJ_OPTION, nullptr, &nc_proj_set.add_height, 1},
    {NC_PROJ_CLEAR, nullptr, cut_params.clearance, 7}, {NC_PROJ_MISS, nullptr, nc_proj_set.miss, 7},
    {0, nullptr, nullptr, 0},
};

static form_item proj_mesh_list[] = {
    {NC_PROJ_TITLE, nullptr, nullptr, 0},       {NC_PROJ_MESH_TOL, nullptr, nc_proj_set.mesh_tol, 9},
    {NC_PROJ_ARC, nullptr, nc_proj_set.arc_tol, 9}, {NC_PROJ_OPTION, nullptr, &nc_proj_set.add_height, 1},
    {NC_PROJ_CLEAR, nullptr, cut_params.clearance, 7}, {NC_PROJ_MISS, nullptr, nc_proj_set.miss, 7},
    {0, nullptr, nullptr, 0},
};

static float np_f32(const uint8_t *d, int off)
{
    float f;
    std::memcpy(&f, d + off, 4);
    return f;
}

static vec3 np_v3(const uint8_t *d, int off) { return {np_f32(d, off), np_f32(d, off + 4), np_f32(d, off + 8)}; }

/* ---- files -------------------------------------------------------------- */

/* The name a dialog gave with the motion files' extension. */
static void np_full_name(char *out, size_t size, const char *name)
{
    path_set_ext(out, size, name, "inc", 0);
}

/* One file under two names ("./a.inc", a link, another spelling of the
** directory) is caught by what the names lead to, not by how they read. */
static int np_same_file(const char *a, const char *b)
{
    char fa[4096], fb[4096];
    np_full_name(fa, sizeof fa, a);
    np_full_name(fb, sizeof fb, b);
    if (std::strcmp(fa, fb) == 0)
        return 1;
    struct stat sa, sb;
    if (stat(fa, &sa) != 0 || stat(fb, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int nc_ask_files(const char *name)
{
    if (name && name[0] && mfile_open(name) == 0) {
        /* the caller's output is already open when it names the input */
        if (mfile_is_open())
            return 1;
        char in[4096];
        std::snprintf(in, sizeof in, "%s", name);
        for (;;) {
            msg_prompt(NC_PROJ_MSG_OUTPUT);
            if (file_dlg_ask(SLOT_INC, 1) != 0) {
                mfile_close_in();
                msg_prompt(0);
                return 0;
            }
            const char *out = path_slot_get(SLOT_INC)->path;
            if (np_same_file(in, out)) {
                msg_error(0, NC_PROJ_MSG_SAME);
                continue;
            }
            if (mfile_open_out(out, 1))
                return 1;
        }
    }
    for (;;) {
        msg_prompt(NC_PROJ_MSG_INPUT);
        if (file_dlg_ask(SLOT_INC2, 0) != 0) {
            msg_prompt(0);
            return 0;
        }
        char in[4096];
        std::snprintf(in, sizeof in, "%s", path_slot_get(SLOT_INC2)->path);
        if (mfile_open(in) != 0)
            continue;
        for (;;) {
            msg_prompt(NC_PROJ_MSG_OUTPUT);
            if (file_dlg_ask(SLOT_INC, 1) != 0) {
                mfile_close_in();
                break;
            }
            const char *out = path_slot_get(SLOT_INC)->path;
            if (np_same_file(in, out)) {
                msg_error(0, NC_PROJ_MSG_SAME);
                continue;
            }
            if (mfile_open_out(out, 1)) {
                msg_prompt(0);
                return 1;
            }
        }
    }
}

/* ---- the tool change ----------------------------------------------------- */

int nc_surface_offset_for_tool(surf_obj *surf, const tool_rec *tool)
{
    if (tool->kind == TLIB_MILL || tool->kind == TLIB_DRILL)
        surf_set_offset(surf, tool->dim4, tool->corner_radius, tool->radius);
    vec3 axis;
    mfile_tool_axis(&axis);
    tool_axis_set(&axis, nullptr);
    uint32_t nu, nv;
    surf_grid_release(surf);
    surf_grid_acquire(surf, 5, 0, 3, 1.0, &nu, &nv);
    return 0;
}

/* The settings as numbers; 0 when one that must be above 0 is not. */
static int np_settings_ok(int mesh)
{
    double step = cut_text_value(mesh ? nc_proj_set.mesh_tol : nc_proj_set.step);
    double arc = cut_text_value(nc_proj_set.arc_tol);
    return step > 0.0 && arc > 0.0;
}

int nc_tool_change(surf_obj *surf, tool_rec *tool, uint8_t *tool_payload, int tool_bytes,
                   uint8_t *info, nc_mesh_ctx *mesh)
{
    if (!mfile_tool_guard) {
        /* the stored tool, its dimension 4 made its corner radius: no allowance */
        uint8_t t[34] = {};
        std::memcpy(t, tool_payload, (size_t)(tool_bytes < 34 ? tool_bytes : 34));
        std::memcpy(t + 12, t, 4);
        if (tool_from_motion_rec(t, tool_bytes) != 0)
            return 0;
        uint16_t word;
        std::memcpy(&word, t + 16, 2);
        double clear = np_f32(info, 28);
        if (word & 1) {
            clear -= np_f32(t, 0);
            cut_params.prog_point = 0;
        } else {
            cut_params.prog_point = 1;
        }
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "%-.3f", clear);
        int kind = (word >> 4) & 15;
        int bits = kind == TLIB_DRILL || kind == TLIB_LATHE_DRILL ? 0x8000 : 0;
        for (;;) {
            if (tool_form_run(kind, bits, cut_tool_list, mesh ? proj_mesh_list : proj_list) != 0)
                return 0;
            if (np_settings_ok(mesh != nullptr))
                break;
            msg_error(0, NC_PROJ_MSG_BAD);
        }
        *tool = tool_cur;
        clear = cut_text_value(cut_params.clearance);
        if (tool->prog_point == 0)
            clear += tool->corner_radius;
        float f = (float)clear;
        std::memcpy(info + 28, &f, 4);
    }
    mfile_tool_rec(tool, tool_payload);
    if (mesh) {
        mesh->miss = cut_text_value(nc_proj_set.miss);
        mesh->option = nc_proj_set.add_height == 1;
        return nc_mesh_update(mesh, tool) == 0 ? 1 : 0;
    }
    nc_surface_offset_for_tool(surf, tool);
    return 1;
}

/* ---- the exact variant --------------------------------------------------- */

struct np_run {
    surf_obj *surf;
    tool_rec *tool;
    tool_rec  zero;
    view_rec  plane;            /* the output frame: its Z column the tool axis */
    int       pending;          /* 0 start, 1 after a rapid, 2 a cut's end point waits */
    vec3      last;             /* last input point, input coordinates */
    vec3      written;          /* last written point, tool plane */
    int       have_written;
    double    clear;
    double    step, arc_tol, miss;
    int       option;
    vec2      uv;
    int       multi, rotary;
    uint8_t   tool7[34];
    int       tool7_n;
    mrec_in   held;
    int       have_held;
};

/* Input coordinates to the tool plane: a roughing pass is there already. */
static void np_to_plane(const vec3 *p, vec3 *q)
{
    if (mfile_tool_guard)
        *q = *p;
    else
        mfile_pt_from_out(p, q);
}

static void np_read_settings(np_run *r)
{
    r->step = cut_text_value(nc_proj_set.step);
    r->arc_tol = cut_text_value(nc_proj_set.arc_tol);
    r->miss = cut_text_value(nc_proj_set.miss);
    r->option = nc_proj_set.add_height == 1;
}

/* Projects q (tool plane) down the axis; out the point to write (tool
** plane), axis the tool axis in the output frame. 0 on the surface, -1 a
** miss (at the miss height). */
static int np_project(np_run *r, const vec3 *q, double offset, vec3 *out, vec3 *axis)
{
    vec3 w, foot;
    mfile_pt_to_out(q, &w);
    int rc = surf_project_point_tol(r->surf, &w, &r->plane, SURF_Q_POINT, &r->uv, &foot);
    *out = *q;
    if (rc == 0) {
        vec3 f;
        mfile_pt_from_out(&foot, &f);
        out->z = f.z;
    } else {
        /* a failed search leaves uv anywhere: the next starts afresh */
        double box[4];
        surf_param_range(r->surf, box);
        r->uv = vec2{0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
    }
    out->z += offset;
    if (r->option)
        out->z += q->z;
    if (rc != 0)
        out->z = r->miss;
    if (!r->multi)
        return rc;
    vec3 z = {0, 0, 1};
    mfile_vec_to_out(&z, axis);
    if (rc == 0) {
        vec3 n;
        if (surf_eval(r->surf, SURF_Q_NORMAL, &r->uv, &n) == 0) {
            if (r->rotary == 3) {
                vec3 p, a;
                surf_eval(r->surf, SURF_Q_POINT | SURF_Q_BASE, &r->uv, &p);
                nc_axis4_tool_axis(&p, &n, r->tool, &a, nullptr);
                if (v3_unit(&a))
                    *axis = a;
            } else {
                *axis = n;
                if (r->rotary == 4)
                    nc_rotary_axis_adjust(axis, nullptr);
            }
        }
    }
    return rc;
}

static void np_write(np_run *r, uint32_t code, const vec3 *p, const vec3 *axis, int hole, double depth)
{
    if (r->multi) {
        vec3 o;
        mfile_pt_to_out(p, &o);
        if (hole)
            mfile_emit(MREC_HOLE, &o, axis, nullptr, depth);
        else
            mfile_put_point_axis(code, &o, axis);
    } else if (hole) {
        mfile_move_to_hole(MREC_HOLE, p, depth);
    } else {
        mfile_move_to(code, p);
    }
    r->written = *p;
    r->have_written = 1;
}

static void np_put(np_run *r, uint32_t code, const vec3 *q)
{
    vec3 p, axis;
    np_project(r, q, 0.0, &p, &axis);
    np_write(r, code, &p, &axis, 0, 0.0);
}

/* The end point of the last cut, still to be written. */
static void np_flush(np_run *r)
{
    if (r->pending != 2)
        return;
    vec3 q;
    np_to_plane(&r->last, &q);
    np_put(r, MREC_FEED, &q);
    r->pending = 1;
}

/* The next record, the held one first; 1, 0 at the end, -1 damaged. */
static int np_next(np_run *r, mrec_in *rec)
{
    if (r->have_held) {
        *rec = r->held;
        r->have_held = 0;
        return 1;
    }
    return mfile_read_rec(rec);
}

static void np_rapid(np_run *r, const vec3 *p)
{
    np_flush(r);
    vec3 q;
    np_to_plane(p, &q);
    vec3 out = q;
    if (q.z < r->clear) {
        /* a plunge after the rapid keeps its depth above the surface */
        if (!r->have_held && mfile_read_rec(&r->held) == 1)
            r->have_held = 1;
        if (r->have_held && r->held.code == MREC_PLUNGE) {
            vec3 nq, axis;
            vec3 np = np_v3(r->held.data, 0);
            np_to_plane(&np, &nq);
            np_project(r, &q, q.z - nq.z, &out, &axis);
        }
    } else {
        out.z = r->clear;
    }
    vec3 axis = {0, 0, 1};
    mfile_vec_to_out(&axis, &axis);
    np_write(r, MREC_RAPID, &out, &axis, 0, 0.0);
    r->last = *p;
    r->pending = 1;
}

static void np_feed(np_run *r, uint8_t code, const vec3 *p)
{
    if (r->pending == 0) {
        /* no point before it: the move's end is where the cut starts */
        r->last = *p;
        r->pending = 2;
        return;
    }
    vec3 a, b;
    np_to_plane(&r->last, &a);
    np_to_plane(p, &b);
    vec3 d;
    v3_sub(&d, &b, &a);
    double L = v3_len(&d);
    if (r->pending == 1 && L < 1e-8)
        return;
    int n = (int)std::fmin(std::trunc(L / r->step + 0.5) + 1.0, 1e7);
    uint32_t c = code == 101 ? (uint32_t)MREC_FEED : (uint32_t)code;
    for (int k = 0; k < n; k++) {
        vec3 q;
        v3_add_scaled(&q, &a, &d, (double)k / n);
        uint32_t ck = c >= MREC_COMP_OFF && c <= MREC_COMP_RIGHT && k > 0 ? (uint32_t)MREC_FEED : c;
        np_put(r, ck, &q);
        if (k % 256 == 255 && check_abort())
            break;
    }
    r->last = *p;
    r->pending = 2;
}

static void np_arc(np_run *r, const mrec_in *rec)
{
    if (r->pending == 0) {
        r->last = np_v3(rec->data, 24);
        r->pending = 2;
        return;
    }
    arc_rec arc;
    vec3 end;
    double rise;
    mfile_arc_of(rec->code, rec->data, &r->last, &arc, &end, &rise);
    double rad = std::fabs(arc.r), t = r->arc_tol;
    double step = t < rad ? 2.0 * std::acos((rad - t) / rad) : 0.2;
    if (!(step > 0.0))
        step = 0.2;
    int n = (int)std::fmin(std::trunc(std::fabs(arc.sweep) / step) + 1.0, 1e7);
    vec3 s;
    v3_sub(&s, &r->last, &arc.c);
    double h0 = v3_dot(&s, &arc.n);
    vec3 v;
    v3_cross(&v, &arc.n, &arc.s);
    for (int k = 0; k < n; k++) {
        double f = (double)k / n, ang = f * arc.sweep;
        vec3 p = arc.c;
        v3_add_scaled(&p, &p, &arc.s, rad * std::cos(ang));
        v3_add_scaled(&p, &p, &v, rad * std::sin(ang));
        v3_add_scaled(&p, &p, &arc.n, h0 + f * rise);
        vec3 q;
        np_to_plane(&p, &q);
        np_put(r, MREC_FEED, &q);
        if (k % 256 == 255 && check_abort())
            break;
    }
    r->last = end;
    r->pending = 2;
}

static void np_hole(np_run *r, const mrec_in *rec)
{
    np_flush(r);
    vec3 p = np_v3(rec->data, 0), q;
    double depth = np_f32(rec->data, 12);
    np_to_plane(&p, &q);
    nc_surface_offset_for_tool(r->surf, &r->zero);
    vec3 out, axis;
    np_project(r, &q, 0.0, &out, &axis);
    nc_surface_offset_for_tool(r->surf, r->tool);
    np_write(r, MREC_HOLE, &out, &axis, 1, depth);
    r->last = p;
    r->pending = 1;
}

/* 1 goes on, 0 ends the projection. */
static int np_tool_info(np_run *r, mrec_in *rec)
{
    uint16_t word = 0;
    if (r->tool7_n >= 18)
        std::memcpy(&word, r->tool7 + 16, 2);
    if (r->tool7_n >= 18 && ((word >> 4) & 15) == TLIB_LATHE)
        return 0;
    np_flush(r);
    uint8_t info[510];
    std::memcpy(info, rec->data, sizeof info);
    if (2 * rec->words < TINFO_201)
        return 0;
    r->clear = np_f32(info, 28);
    if (r->tool7_n < 18) {
        /* no tool record before it: the tool the projection runs with */
        r->tool7_n = mfile_tool_rec(r->tool, r->tool7);
    }
    if (!nc_tool_change(r->surf, r->tool, r->tool7, r->tool7_n, info, nullptr))
        return 0;
    np_read_settings(r);
    r->clear = np_f32(info, 28);
    r->tool7_n = mfile_tool_rec(r->tool, r->tool7);
    mfile_put_rec(r->tool7_n == 34 ? MREC_TOOL_LATHE : MREC_TOOL, r->tool7, r->tool7_n);
    mfile_put_rec(MREC_TOOL_INFO, info, 2 * rec->words);
    tool_dsp_tool(r->tool);
    return 1;
}

int nc_project_one(surf_obj *surf, tool_rec *tool)
{
    static np_run r;
    std::memset(&r, 0, sizeof r);
    r.surf = surf;
    r.tool = tool;
    std::memset(&r.zero, 0, sizeof r.zero);
    r.zero.kind = TLIB_MILL;
    nc_axis_mode_get(&r.multi, &r.rotary);
    r.multi = r.multi != 0;
    np_read_settings(&r);
    r.clear = cut_text_value(cut_params.clearance);
    double box[4];
    surf_param_range(surf, box);
    r.uv = vec2{0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
    tool_dsp_reset();
    tool_dsp_begin(tool);
    nc_surface_offset_for_tool(surf, tool);
    r.plane = *mfile_tool_plane();
    mfile_set_plane(&r.plane, 2);
    int result = 0;
    mrec_in rec;
    for (;;) {
        if (check_abort()) {
            result = 1;
            break;
        }
        int got = np_next(&r, &rec);
        if (got <= 0) {
            result = got < 0 ? -1 : 0;
            break;
        }
        const uint8_t *d = rec.data;
        int nbytes = 2 * rec.words;
        switch (rec.code) {
        case 0: case 100: {
            vec3 p = np_v3(d, 0);
            np_rapid(&r, &p);
            break;
        }
        case 1: case 11: case 40: case 41: case 42: case 101: {
            vec3 p = np_v3(d, 0);
            np_feed(&r, rec.code, &p);
            break;
        }
        case 2: case 3: case 12: case 13:
            np_arc(&r, &rec);
            break;
        case 82: case 182:
            np_hole(&r, &rec);
            break;
        case 7: case 9:
            r.tool7_n = nbytes < 34 ? nbytes : 34;
            std::memcpy(r.tool7, d, (size_t)r.tool7_n);
            break;
        case 201:
            if (!np_tool_info(&r, &rec))
                result = -1;
            break;
        case 206: case 221: case 200: case 202: case 203:
            break;
        case 80:
            np_flush(&r);
            mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
            tool_dsp_cycle_clear();
            nc_surface_offset_for_tool(surf, tool);
            break;
        case 81:
            np_flush(&r);
            mfile_put_rec(MREC_CYCLE, d, nbytes);
            if (nbytes >= TOOL_DSP_CYCLE)
                tool_dsp_cycle_set(d);
            nc_surface_offset_for_tool(surf, &r.zero);
            break;
        default:
            mfile_put_rec(rec.code, d, nbytes);
            break;
        }
        if (result != 0)
            break;
    }
    np_flush(&r);
    if (result == 1) {
        if (r.have_written) {
            vec3 up = r.written;
            up.z = r.clear;
            mfile_move_to(256, &up);
        }
    }
    return result;
}

int nc_project_files_loop(const char *name, surf_obj *surf, tool_rec *tool)
{
    if (!nc_ask_files(name))
        return 0;
    int r = nc_project_one(surf, tool);
    if (r == 1)
        mfile_close_incomplete();
    else
        mfile_finish();
    mfile_close_in();
    tool_dsp_reset();
    return 1;
}

int nc_project_clicked()
{
    surf_obj surf;
    std::memset(&surf, 0, sizeof surf);
    if (surf_load_by_index(&surf, pick_head_index()) != 0)
        return 0;
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_OWN);
    mfile_tool_guard = 0;
    if (surf_open(&surf) == 0) {
        tool_rec tool = tool_cur;
        nc_project_files_loop(nullptr, &surf, &tool);
        surf_close(&surf);
    }
    cur_set_mode(cursor);
    return 1;
}

int nc_project_4axis()
{
    nc_axis_mode_set(1, nc_rot4_mode_get());
    nc_project_clicked();
    return 0;
}

int nc_project_5axis()
{
    nc_axis_mode_set(1, nc_rot5_mode_get());
    nc_project_clicked();
    return 0;
}

int nc_project_cmd()
{
    msg_prompt(NC_PROJ_MSG_SELECT);
    sel_set_type_mask(surf_pick_mask() | (1u << 8) | (1u << 12));
    if (pick_select(nc_project_selected) == 32)
        menu_escape();
    return 0;
}
