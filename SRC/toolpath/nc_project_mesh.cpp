/*
** nc_project_mesh.cpp -- the projection onto all the selected surfaces at
** once, through one triangle mesh offset for the tool.
**
** 1. Every move is followed over the mesh: the segment's pieces over the
**    facets give the places where the height can bend, and each of those
**    places is dropped onto the mesh (the highest facet there), so the
**    tool never cuts through a facet between two positions.
** 2. The mesh is rebuilt only when the tool's shape or the tolerance
**    changes; the positions of a move carry the move's code by the rule
**    of its kind (a plunge throughout, compensation on and off at the ends).
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/pick.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"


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
    int          stopped;
    std::vector<double> ts;     /* where the height can bend along a move */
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

void nm_piece(uint32_t, const vec3 *p, const vec3 *q, void *arg)
{
    auto *a = static_cast<std::pair<nm_run *, const vec3 *> *>(arg);
    const vec3 *ab = a->second;     /* A, then B - A */
    double len2 = ab[1].x * ab[1].x + ab[1].y * ab[1].y;
    for (const vec3 *e : {p, q}) {
        double t = ((e->x - ab[0].x) * ab[1].x + (e->y - ab[0].y) * ab[1].y) / len2;
        /* the ends themselves are positions already (the start written, the end last) */
        if (t > 1e-12 && t < 1.0 - 1e-12)
            a->first->ts.push_back(t);
    }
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

/* The move from a to b (input coordinates) followed over the mesh. */
void nm_walk(nm_run *r, const vec3 *a_in, const vec3 *b_in, uint8_t code)
{
    vec3 a, b, d;
    nm_to_plane(a_in, &a);
    nm_to_plane(b_in, &b);
    v3_sub(&d, &a, &b);
    r->ts.clear();
    double len2 = d.x * d.x + d.y * d.y, span = std::fmax(std::fabs(d.x) + std::fabs(d.y), 1e-300);
    if (r->ctx->mesh && len2 > 1e-24 * span * span && len2 > 0.0) {
        vec3 ab[2] = {a, d};
        std::pair<nm_run *, const vec3 *> arg{r, ab};
        tess_mesh_section(r->ctx->mesh, &a, &b, nm_piece, &arg);
        std::sort(r->ts.begin(), r->ts.end());
        r->ts.erase(std::unique(r->ts.begin(), r->ts.end(),
                                [](double x, double y) { return y - x < 1e-12; }),
                    r->ts.end());
    }
    r->ts.push_back(1.0);
    int m = (int)r->ts.size();
    for (int i = 0; i < m; i++) {
        vec3 q, p;
        v3_add_scaled(&q, &a, &d, r->ts[(size_t)i]);
        nm_drop(r, &q, q.z, &p);
        mfile_move_to(nm_code(code, i, m), &p);
        if (check_abort()) {
            r->stopped = 1;
            return;
        }
    }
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
            result = 1;
    }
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
