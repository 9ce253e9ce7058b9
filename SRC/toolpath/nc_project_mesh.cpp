/*
** nc_project_mesh.cpp -- the projection onto all the selected surfaces at
** once, through one triangle mesh offset for the tool.
**
** 1. Every move is followed over the mesh: the move is sectioned through
**    it and the upper envelope of the pieces (the highest facet at every
**    place) goes into the tool-position buffer, so the tool never cuts
**    through a facet between two positions; the buffered positions are
**    then written, at the miss height where no facet lies under the move.
** 2. The mesh is rebuilt only when the tool's shape or the tolerance
**    changes; the positions of a move carry the move's code by the rule
**    of its kind (a plunge throughout, compensation on and off at the ends).
*/
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/pick.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/bucket.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/ma_check.h"
#include "machining/ma_pos.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"


int nc_mesh_update(nc_mesh_ctx *ctx, const tool_rec *tool)
{
    double tol = 0.9 * cut_text_value(nc_proj_set.mesh_tol);
    double shape[3] = {0, 0, 0};
    if (tool->kind == TLIB_MILL) {
        shape[0] = tool->corner_radius;
        shape[1] = tool->radius;
        shape[2] = tool->dim4;
    }
    int same = ctx->mesh != nullptr && std::fabs(tol - ctx->tol) < 1e-8;
    for (int i = 0; i < 3 && same; i++)
        same = std::fabs(shape[i] - ctx->shape[i]) < 1e-8;
    if (same)
        return 0;
    if (ctx->mesh)
        tess_mesh_free(ctx->mesh);
    ctx->mesh = nullptr;
    tool_rec t = *tool;
    if (tool->kind != TLIB_MILL)
        t.corner_radius = t.radius = t.flat_radius = t.dim4 = 0.0;
    if (tess_selection_mesh(&t, mfile_tool_plane(), tol, 0, ctx->list, ctx->count, nullptr, &ctx->mesh) != 0
        || !ctx->mesh) {
        ctx->mesh = nullptr;
        return -1;
    }
    std::memcpy(ctx->shape, shape, sizeof shape);
    ctx->tol = tol;
    return 0;
}

namespace {

struct nm_run {
    nc_mesh_ctx *ctx;
    tool_rec    *tool;
    double       clear;
    vec3         last;          /* input coordinates */
    int          have_last;
    uint8_t      tool7[34];
    int          tool7_n;
    mrec_in      held;
    int          have_held;
    int          stopped;      /* 1 Esc, -1 a full position list */
    /* a move's section and its upper envelope into the position buffer */
    bucket_ctx  *grid;
    pass2d_ctx  *builder;
    tp_stream   *aux;
    double       builder_tol;   /* the mesh tolerance the builder was made for */
    view_rec     plane;         /* the identity: mesh and moves both lie in the tool plane */
    std::vector<vec3> pts;      /* a move's positions where they are written */
};

/* The mesh lies in the tool plane, input points in the output frame. */
void nm_to_plane(const vec3 *p, vec3 *q)
{
    if (mfile_tool_guard)
        *q = *p;
    else
        mfile_pt_from_out(p, q);
}

/* The point dropped onto the mesh at q's place: 0, or -1 at the miss height. */
int nm_drop(nm_run *r, const vec3 *q, double source, vec3 *out)
{
    const vec3 z = {0, 0, 1};
    vec3 hit;
    *out = *q;
    int rc = r->ctx->mesh ? tess_mesh_drop(r->ctx->mesh, q, &z, &hit, nullptr) : -1;
    if (rc == 0) {
        out->z = hit.z;
        if (r->ctx->option)
            out->z += source;
    } else {
        out->z = r->ctx->miss;
    }
    return rc;
}

/* The code of position i of m: a plunge throughout, compensation on at the
** first and off at the last, a feed otherwise. */
uint32_t nm_code(uint8_t code, int i, int m)
{
    switch (code) {
    case MREC_PLUNGE: return MREC_PLUNGE;
    case MREC_COMP_LEFT: case MREC_COMP_RIGHT: return i == 0 ? code : (uint32_t)MREC_FEED;
    case MREC_COMP_OFF: return i == m - 1 ? (uint32_t)MREC_COMP_OFF : (uint32_t)MREC_FEED;
    default: return MREC_FEED;
    }
}

void nm_tools_free(nm_run *r)
{
    if (r->builder)
        pass2d_close(r->builder);
    if (r->grid)
        bucket_free(r->grid);
    r->builder = nullptr;
    r->grid = nullptr;
}

/* The section's tools for the mesh tolerance: 0, -1 when they cannot be made. */
int nm_tools(nm_run *r)
{
    const double t = r->ctx->tol / 0.9;
    if (r->builder && r->builder_tol == t)
        return 0;
    nm_tools_free(r);
    /* the grid keeps no element of 1e-8 or less, whatever the part's size */
    r->grid = bucket_create(std::fmax(1e-5 * t, 1e-8));
    /* every bend of the envelope is kept: the tool rides the mesh itself */
    if (r->grid)
        r->builder = pass2d_open(r->grid, &r->plane, 0.0, 0.1 * t, 1e-5 * t, 1e-5 * t, 0, 90);
    r->builder_tol = t;
    tp_set_tolerance(r->aux, 1e-5 * t);
    return r->builder ? 0 : -1;
}

/* The buffered positions where they are written: on the mesh, or at the
** miss height where no facet lies under the move; a position that repeats
** the one before it (the start: the end of the move before) is left out. */
void nm_positions(nm_run *r, const vec3 *start, double gap, std::vector<vec3> *out)
{
    ma_pos_buf *list = ma_pos_pending();
    out->clear();
    for (uint32_t i = 0; i < list->count; i++) {
        const ma_pos_rec *rec = ma_pos_at(list, i);
        vec3 p = rec->tool;
        if (rec->cls == MA_POS_END) {
            p.z = r->ctx->miss;
        } else {
            p.z = rec->placed.z;
            if (r->ctx->option)
                p.z += rec->tool.z;
        }
        const bool again = out->empty() ? start && std::hypot(p.x - start->x, p.y - start->y) <= gap
                                        : v3_dist(&p, &out->back()) <= gap;
        if (!again)
            out->push_back(p);
    }
}

/* The move from a to b (input coordinates) followed over the mesh: its
** positions are buffered, then written with the move's code. */
void nm_walk(nm_run *r, const vec3 *a_in, const vec3 *b_in, uint8_t code)
{
    vec3 a, b;
    nm_to_plane(a_in, &a);
    nm_to_plane(b_in, &b);
    const vec3 z = {0, 0, 1};
    const double gap = 1e-3 * r->ctx->tol / 0.9;
    view_rec section, combined;
    /* the move's own height does not count: every position keeps to the mesh */
    const double any = HUGE_VAL;
    const bool walk = r->ctx->mesh && nm_tools(r) == 0 && ax3_section_frame(&a, &b, &r->plane, &section, &combined) == 0;
    if (walk) {
        ma_pos_set_frames(1, &a, &b, nullptr, nullptr, &z, &r->plane, &section, &combined, any, gap);
        bucket_set_cell(r->grid, std::hypot(b.x - a.x, b.y - a.y) / 64, FLT_MAX);
        ma_check_section(r->ctx->mesh, r->grid, r->builder, r->aux, &a, &b, &section, &combined, 0, 0);
    } else {
        /* nothing to follow: the end alone */
        view_set_standard(&section, 1);
        ma_pos_set_frames(1, &a, &b, nullptr, nullptr, &z, &r->plane, &section, &r->plane, any, gap);
        vec3 hit;
        if (r->ctx->mesh && tess_mesh_drop(r->ctx->mesh, &b, &z, &hit, nullptr) == 0)
            ma_pos_append(&b, &hit, MA_POS_ON, 1, nullptr);
        else
            ma_pos_append(&b, nullptr, MA_POS_END, 1, nullptr);
    }
    if (ma_pos_failed()) {
        ma_pos_fail_report();
        r->stopped = -1;
        return;
    }
    nm_positions(r, walk ? &a : nullptr, gap, &r->pts);
    const int m = (int)r->pts.size();
    for (int k = 0; k < m; k++) {
        mfile_move_to(nm_code(code, k, m), &r->pts[(size_t)k]);
        if (check_abort()) {
            r->stopped = 1;
            break;
        }
    }
    ma_pos_reset();
}

void nm_rapid(nm_run *r, const vec3 *p)
{
    vec3 q, out;
    nm_to_plane(p, &q);
    out = q;
    if (q.z < r->clear) {
        if (!r->have_held && mfile_read_rec(&r->held) == 1)
            r->have_held = 1;
        vec3 np = r->have_held ? nc_rec_v3(r->held.data, 0) : vec3{};
        /* only a plunge straight below the rapid keeps its depth over the mesh */
        double near = 0.1 * r->ctx->tol / 0.9;
        if (r->have_held && r->held.code == MREC_PLUNGE && std::fabs(np.x - p->x) <= near
            && std::fabs(np.y - p->y) <= near) {
            vec3 nq;
            nm_to_plane(&np, &nq);
            nm_drop(r, &q, q.z, &out);
            out.z += q.z - nq.z;
        } else {
            /* kept at its flat depth it could run through the part */
            out.z = r->clear;
        }
    } else {
        out.z = r->clear;
    }
    mfile_move_to(MREC_RAPID, &out);
    r->last = *p;
    r->have_last = 1;
}

void nm_arc(nm_run *r, const mrec_in *rec)
{
    if (!r->have_last) {
        r->last = nc_rec_v3(rec->data, 24);
        r->have_last = 1;
        return;
    }
    nc_arc_steps a;
    nc_arc_begin(rec->code, rec->data, &r->last, cut_text_value(nc_proj_set.arc_tol), &a);
    vec3 prev = r->last;
    for (int k = 1; k <= a.count && !r->stopped; k++) {
        vec3 p = a.end;
        if (k < a.count)
            nc_arc_at(&a, k, &p);
        nm_walk(r, &prev, &p, MREC_FEED);
        prev = p;
    }
    r->last = a.end;
}

/* 1 goes on, 0 ends the projection. */
int nm_tool_info(nm_run *r, const mrec_in *rec)
{
    uint8_t info[510];
    if (!nc_info_take(rec->data, rec->words, r->tool7, &r->tool7_n, r->tool, info))
        return 0;
    if (!nc_tool_change(nullptr, r->tool, r->tool7, r->tool7_n, info, r->ctx))
        return 0;
    r->clear = nc_rec_f32(info, 28);
    tool_cur = *r->tool;
    if (tool_info_write(r->tool) != 0)
        return 0;
    r->ctx->built = 1;
    tool_dsp_tool(r->tool);
    msg_prompt(NC_PROJ_MSG_TOOL);
    return 1;
}

}  // namespace

int nc_project_mesh(nc_mesh_ctx *ctx, tool_rec *tool)
{
    static nm_run r;
    r.ctx = ctx;
    r.tool = tool;
    r.clear = cut_text_value(cut_params.clearance);
    r.have_last = r.have_held = r.stopped = 0;
    r.tool7_n = 0;
    r.grid = nullptr;
    r.builder = nullptr;
    view_set_standard(&r.plane, 1);
    r.aux = tp_open(TP_RAW | TP_FOLD | TP_OUTPUT_FRAME, nullptr, ma_pos_writer, nullptr);
    if (!r.aux)
        return -1;
    if (ma_pos_open_lists(MA_POS_COMMITTED_PAGE) != 0) {
        tp_close(r.aux);
        return -1;
    }
    ctx->miss = cut_text_value(nc_proj_set.miss);
    ctx->option = nc_proj_set.add_height == 1;
    if (ctx->tol <= 0.0)
        ctx->tol = 0.9 * cut_text_value(nc_proj_set.mesh_tol);
    tool_dsp_reset();
    tool_dsp_begin(tool);
    mfile_set_plane(mfile_tool_plane(), 2);
    int result = 0;
    mrec_in rec;
    while (result == 0) {
        if (check_abort()) {
            result = 1;
            break;
        }
        int got;
        if (r.have_held) {
            rec = r.held;
            r.have_held = 0;
            got = 1;
        } else {
            got = mfile_read_rec(&rec);
        }
        if (got <= 0) {
            result = got < 0 ? -1 : 0;
            break;
        }
        const uint8_t *d = rec.data;
        int nbytes = 2 * rec.words;
        switch (rec.code) {
        case 0: case 100: {
            vec3 p = nc_rec_v3(d, 0);
            nm_rapid(&r, &p);
            break;
        }
        case 1: case 11: case 40: case 41: case 42: case 101: {
            vec3 p = nc_rec_v3(d, 0);
            if (r.have_last)
                nm_walk(&r, &r.last, &p, rec.code);
            r.last = p;
            r.have_last = 1;
            break;
        }
        case 2: case 3: case 12: case 13:
            nm_arc(&r, &rec);
            break;
        case 82: case 182: {
            vec3 p = nc_rec_v3(d, 0), q, out;
            nm_to_plane(&p, &q);
            nm_drop(&r, &q, q.z, &out);
            mfile_move_to_hole(MREC_HOLE, &out, nc_rec_f32(d, 12));
            r.last = p;
            r.have_last = 1;
            break;
        }
        case 7: case 9:
            r.tool7_n = nbytes < 34 ? nbytes : 34;
            std::memcpy(r.tool7, d, (size_t)r.tool7_n);
            break;
        case 80:
            mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
            tool_dsp_cycle_clear();
            break;
        case 81:
            mfile_put_rec(MREC_CYCLE, d, nbytes);
            if (nbytes >= TOOL_DSP_CYCLE)
                tool_dsp_cycle_set(d);
            break;
        case 201:
            if (!nm_tool_info(&r, &rec))
                result = -1;
            break;
        case 204: case 205: case 206: case 221: case 200: case 202: case 203:
            break;
        case 220:
            dd_flush();
            mfile_put_rec(rec.code, d, nbytes);
            break;
        default:
            mfile_put_rec(rec.code, d, nbytes);
            break;
        }
        if (r.stopped)
            result = r.stopped;
    }
    nm_tools_free(&r);
    tp_close(r.aux);
    ma_pos_close_lists();
    if (result == 1 && r.have_last) {
        vec3 up;
        mfile_last_get(&up);
        vec3 q;
        mfile_pt_from_out(&up, &q);
        q.z = r.clear;
        mfile_move_to(256, &q);
    }
    return result;
}

int nc_project_selected()
{
    nc_mesh_ctx ctx;
    std::memset(&ctx, 0, sizeof ctx);
    if (!nc_ask_files(nullptr))
        return -1;
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    if (kind == 0)
        sel_set_to_list(&sel_set, surf_pick_mask(), &ctx.list, &ctx.count);
    if (ctx.count == 0) {
        msg_error(0, NC_PROJ_MSG_NO_SURF);
        mfile_close_in();
        mfile_discard();
        return -1;
    }
    int r = nc_project_mesh(&ctx, &tool_cur);
    if (ctx.mesh)
        tess_mesh_free(ctx.mesh);
    efree(ctx.list);
    mfile_close_in();
    tool_dsp_reset();
    if (r == 1)
        return mfile_close_incomplete();
    mfile_finish();
    return 0;
}
