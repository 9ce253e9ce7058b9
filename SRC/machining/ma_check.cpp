/*
** ma_check.cpp -- check surfaces of the 3-axis flowline cut. Every move is
** sectioned through one mesh of the drive and check surfaces offset for
** the tool; the upper envelope of the section is compared with the move in
** the position buffer, and a pass is written only where it is clear, its
** clear stretches joined by links that ride over the mesh.
**
** Invariants:
** 1. The mesh is complete before a position is compared with it: a surface
**    that cannot be tessellated ends the command.
** 2. Nothing under the envelope reaches the stream: a cut breaks at the
**    crossing the buffer inserted, and what joins two clear stretches is a
**    move itself projected over the mesh.
*/
#include "machining/ma_check.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/dl.h"
#include "display/draw.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/box.h"
#include "kernel/bucket.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/ma_curve.h"
#include "machining/ma_flow.h"
#include "machining/ma_pos.h"
#include "machining/tess_query.h"
#include "surfaces/surf.h"
#include "surfaces/surf_pick.h"
#include "surfaces/surf_shape.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

constexpr int    CK_PROMPT_CHECKS = 1112;
constexpr int    CK_MSG_MESH = 3240;            /* the surfaces could not be tessellated */
constexpr double CK_STEEP = 0.2588190451025;    /* sin 15 degrees */
constexpr double CK_LIFT = 3.8637033051565832;  /* 1 / sin 15 degrees */
constexpr uint32_t CK_AUX_FLAGS = 0xa01;
constexpr uint32_t CK_LEAD_FIRST = 0x41, CK_LEAD_LAST = 0x42, CK_LEAD_NEXT = 0x45, CK_LEAD_LEAVE = 0x46;

/* The state of one run, beside the job's own fields. */
struct check_run {
    view_rec section;           /* the current move's section frame */
    vec3     axis;              /* the tool-plane axis in world */
    double   size;              /* the run's extent in the plane */
    double   gap;               /* positions closer in the plane are one */
    double   last_uv[2];
    vec3     last_n;            /* surface normal at the last position */
    tool_rec tool;
    /* the pass output */
    int      have_end;          /* a pass was written in this region */
    vec3     end, end_dir;      /* its last clear point and direction there */
    double   end_uv[2];
    int      stopped;
} ck;

void to_plane(const ma_flow_job *job, const vec3 *p, vec3 *q) { view_world_to_local(p, q, &job->tool_plane); }
void from_plane(const ma_flow_job *job, const vec3 *q, vec3 *p) { view_local_to_world(q, p, &job->tool_plane); }

/* The segment grid a move's section goes into, in the section frame. */
struct section_sink {
    bucket_ctx     *grid;
    const view_rec *section;
};

/* A piece of the section (coordinates of the mesh's plane) into the grid as
** a closed two-point loop. */
void add_piece(const section_sink *sink, const vec3 *p, const vec3 *q, uint32_t kind)
{
    vec3 a, b;
    view_world_to_local(p, &a, sink->section);
    view_world_to_local(q, &b, sink->section);
    bucket_begin_loop(sink->grid, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    bucket_add_point(sink->grid, &a, kind);
    bucket_add_point(sink->grid, &b, kind);
    bucket_loop_mark_closed(sink->grid);
}

void seg_cb(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    add_piece(static_cast<const section_sink *>(ctx), p, q, (data & 1) ? PASS2D_MARK : 0);
}

double plane_dist(const vec3 &a, const vec3 &b)
{
    vec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
    v3_reject(&d, &ck.axis);
    return v3_len(&d);
}

/* The buffer's frames for a move between two world points. */
void set_frames(ma_flow_job *job, const vec3 *a, const vec3 *b, const double uv_a[2], const double uv_b[2],
                const view_rec *combined)
{
    ma_pos_set_frames(0, a, b, uv_a, uv_b, &ck.axis, &job->tool_plane, &ck.section, combined, 0.65 * job->cut_tol,
                      ck.gap);
}

void write_point(tp_stream *stream, const vec3 *p) { tp_move_to_axis(stream, p, 0, &ck.axis); }

/* The point's drop onto the mesh along the axis with the normal there
** (tool-plane frame): 0, -1 when no facet lies under it. */
int drop_plane(ma_flow_job *job, const vec3 *q, vec3 *hit, vec3 *normal)
{
    const vec3 z = {0, 0, 1};
    return tess_mesh_drop(job->mesh, q, &z, hit, normal);
}

}  // namespace

/* ---- set-up ---- */

int ma_flow_check_mesh(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const uint32_t *checks,
                       uint32_t count)
{
    std::memset(&ck, 0, sizeof ck);
    ck.tool = *tool;
    pass2d_view_axis(&ck.axis, &job->tool_plane, 2);
    v3_unit(&ck.axis);
    /* the box of everything in the plane, grown by the tool's reach */
    box3 box;
    box3_empty(&box);
    vec3 lo, hi;
    if (surf_ctrl_box(surface, &lo, &hi, &job->tool_plane) == 0) {
        box3 d{lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        box3_union(&box, &d, &box);
    }
    box3_grow_xy(&box, tool->flat_radius + tool->dim4);
    tool_rec check = *tool;
    check.dim4 = tool->corner_radius + job->check_allow;
    if (count) {
        box3 cb;
        ax3_selection_box(&job->tool_plane, &check, &cb, checks, count);
        box3_union(&box, &cb, &box);
    }
    ck.size = std::hypot(box.xmax - box.xmin, box.ymax - box.ymin);
    if (!std::isfinite(ck.size) || box.xmax < box.xmin) {
        msg_error(0, CK_MSG_MESH);
        return -1;
    }
    if (!(ck.size > 0.0))
        ck.size = 1.0;
    ck.gap = 0.1 * job->cut_tol;
    if (tess_mesh_new_indexed(&box, &job->mesh) != 0)
        return -1;
    /* a tolerance far below the part's own precision only multiplies facets */
    double mtol = std::fmax(0.6 * job->cut_tol, ax3_len(2e-5, ck.size));
    int rc = tess_surface(job->mesh, surface, tool, &job->tool_plane, &ck.axis, mtol, 0, 0);
    if (rc == 0)
        rc = tess_selected_surfaces(&check, &job->tool_plane, mtol, 2, checks, count, 1, count + 1, job->mesh);
    hilite_clear_all();
    if (rc != 0) {
        if (!check_abort())
            msg_error(0, CK_MSG_MESH);
        return -1;
    }
    job->seg_grid = bucket_create(1e-8 * std::fmax(1.0, ck.size));
    if (!job->seg_grid)
        return -1;
    bucket_set_cell(job->seg_grid, 0.001 * ck.size, FLT_MAX);
    const double t = job->cut_tol;
    job->builder = pass2d_open(job->seg_grid, &job->tool_plane, 0.1 * t, 0.6 * t, ax3_tie(ck.size),
                               1e-8 * std::fmax(1.0, ck.size), 0, 90);
    return job->builder ? 0 : -1;
}

int ma_flow_check_begin(surf_obj *surface, ma_flow_job *job, const uint32_t *checks, uint32_t count)
{
    job->check_on = 1;
    job->projected = 1;
    job->last_valid = 0;
    job->loop_mode = 0;
    job->aux_stream = tp_open(CK_AUX_FLAGS, nullptr, ma_pos_writer, nullptr);
    if (!job->aux_stream || ma_pos_open_lists(MA_POS_COMMITTED_PAGE) != 0)
        return -1;
    job->tool_plane = *mfile_tool_plane();
    vec3 z;
    pass2d_view_axis(&z, &job->tool_plane, 2);
    tool_axis_set(&z, nullptr);
    tool_rec tool;
    ma_chain_op_tool(&tool_cur, &tool);
    int rc = ma_flow_check_mesh(surface, job, &tool, checks, count);
    job->step_tol = 0.25 * std::fmax(job->cut_tol, ax3_len(tol_2e5, ck.size));
    return rc;
}

int ma_flow_check_setup(surf_obj *surface, ma_flow_job *job)
{
    int kind = 0, rotary = 0;
    nc_axis_mode_get(&kind, &rotary);
    job->check_on = 0;
    if (!(cut_params.c963 > 0 && kind == 0))
        return 0;
    uint32_t *list = nullptr, count = 0;
    if (cut_params.c963 == 2) {
        job->check_allow = std::atof(cut_params.t1019);
        uint32_t drive = surf_entity(surface);
        int r = pick_select_from_list(&list, &count, drive ? &drive : nullptr, drive ? 1 : 0, surf_pick_mask(),
                                      CK_PROMPT_CHECKS);
        if (r != 0) {
            if (r == 32)
                menu_escape();
            if (list)
                efree(list);
            return -1;
        }
        /* the drive surface is meshed first and with the cut's own tool */
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; i++)
            if (list[i] != drive)
                list[n++] = list[i];
        count = n;
    }
    int rc = ma_flow_check_begin(surface, job, list, count);
    if (list)
        efree(list);
    return rc;
}

void ma_flow_check_free(ma_flow_job *job)
{
    if (job->builder)
        pass2d_close(job->builder);
    if (job->seg_grid)
        bucket_free(job->seg_grid);
    if (job->mesh)
        tess_mesh_free(job->mesh);
    if (job->aux_stream)
        tp_close(job->aux_stream);   /* a raw stream: nothing is left to write */
    job->builder = nullptr;
    job->seg_grid = nullptr;
    job->mesh = nullptr;
    job->aux_stream = nullptr;
    if (job->check_on)
        ma_pos_close_lists();
    job->check_on = 0;
}

/* ---- projection of one move ---- */

int ma_check_section(tess_mesh *mesh, bucket_ctx *grid, pass2d_ctx *builder, tp_stream *aux, const vec3 *a,
                     const vec3 *b, const view_rec *section, view_rec *combined, int floor, int poll)
{
    const section_sink sink{grid, section};
    bucket_reset(grid);
    tess_mesh_section(mesh, a, b, seg_cb, const_cast<section_sink *>(&sink));
    if (floor)
        add_piece(&sink, a, b, 0);
    if (poll && check_abort())
        return 1;
    pass2d_build(builder, combined, 0);
    pass2d_emit_all(builder, aux, 2);
    pass2d_reset(builder);
    tp_flush(aux);
    ma_pos_end_move(0);
    return 0;
}

int ma_check_point(ma_flow_job *job, const vec3 *p, const double uv[2])
{
    vec3 q, hit;
    to_plane(job, p, &q);
    view_rec combined = job->tool_plane;
    view_set_standard(&ck.section, 1);
    set_frames(job, p, p, uv, uv, &combined);
    if (drop_plane(job, &q, &hit, nullptr) == 0) {
        vec3 placed;
        from_plane(job, &hit, &placed);
        ma_pos_rec r{};
        r.tool = *p;
        r.placed = placed;
        ma_pos_classify(&r, &ck.axis, 0.65 * job->cut_tol);
        ma_pos_add(p, &placed, r.cls, 0, uv);
    } else {
        ma_pos_append(p, nullptr, MA_POS_END, 0, uv);
    }
    return ma_pos_failed() ? -1 : 0;
}

int ma_check_move(ma_flow_job *job, const vec3 *p, const double uv[2])
{
    if (!job->last_valid)
        return ma_check_point(job, p, uv);
    vec3 a, b;
    to_plane(job, &job->last_pos, &a);
    to_plane(job, p, &b);
    view_rec combined;
    if (ax3_section_frame(&a, &b, &job->tool_plane, &ck.section, &combined) != 0)
        return ma_check_point(job, p, uv);
    set_frames(job, &job->last_pos, p, ck.last_uv, uv, &combined);
    if (ma_check_section(job->mesh, job->seg_grid, job->builder, job->aux_stream, &a, &b, &ck.section, &combined,
                         1, 1) != 0) {
        ck.stopped = 1;
        return 1;
    }
    return ma_pos_failed() ? -1 : 0;
}

int ma_check_move_split(ma_flow_job *job, const vec3 *p, const vec3 *n, const double uv[2])
{
    auto lift = [&](const vec3 &at, const vec3 &normal) {
        vec3 u = normal, out = at;
        double c = std::fabs(v3_dot(&normal, &ck.axis));
        double h = job->cut_tol * CK_LIFT * (CK_STEEP - c);
        if (h > 0.0 && v3_unit(&u))
            v3_add_scaled(&out, &at, &u, h);
        return out;
    };
    const vec3 raised = lift(*p, *n);
    const vec3 prev_raised = job->last_valid ? lift(job->last_pos, ck.last_n) : raised;
    const vec3 keep_last = job->last_pos;
    const uint32_t keep_valid = job->last_valid;
    job->last_pos = prev_raised;
    job->last_valid = 1;
    int rc = ma_check_move(job, &raised, uv);
    job->last_pos = keep_last;
    job->last_valid = keep_valid;
    if (rc != 0) {
        if (rc > 0 || keep_valid)
            return rc;
        return ma_check_move(job, p, uv);
    }
    ma_pos_buf *pending = ma_pos_pending();
    ma_check_range ranges[64];
    int nr = 0;
    if (pending->count == 1) {
        vec3 a = prev_raised, b = raised;
        nr = ma_check_single(ma_pos_at(pending, 0), &a, &b, &ck.axis, ranges);
    } else {
        nr = ma_check_ranges(pending, ranges, 64);
    }
    rc = ma_check_move(job, p, uv);
    if (rc != 0)
        return rc;
    if (nr > 0 && ma_check_split(ranges, nr) != 0)
        return -1;
    return 0;
}

int ma_check_position(ma_flow_job *job, const vec3 *p, const vec3 *n, const double uv[2])
{
    const double c = std::fabs(v3_dot(n, &ck.axis));
    const bool steep = c < CK_STEEP || (job->last_valid && std::fabs(v3_dot(&ck.last_n, &ck.axis)) < CK_STEEP);
    int rc = steep ? ma_check_move_split(job, p, n, uv) : ma_check_move(job, p, uv);
    if (rc == 0 && ma_pos_commit() != 0)
        rc = -1;
    job->last_pos = *p;
    job->last_valid = 1;
    ck.last_uv[0] = uv[0];
    ck.last_uv[1] = uv[1];
    ck.last_n = *n;
    if (rc < 0)
        ma_pos_fail_report();
    return rc;
}

void ma_check_forget_last(ma_flow_job *job) { job->last_valid = 0; }

void ma_check_separator(const double uv[2])
{
    ma_pos_reset();
    ma_pos_append(nullptr, nullptr, MA_POS_SEPARATOR, 0, uv);
    ma_pos_commit();
}

/* ---- output of a pass ---- */

int ma_check_link(ma_flow_job *job, tp_stream *stream, const vec3 *a, const vec3 *b)
{
    if (plane_dist(*a, *b) + std::fabs(v3_dot(&ck.axis, b) - v3_dot(&ck.axis, a)) >= 0.5 * job->cut_tol) {
        const vec3 keep = job->last_pos;
        const uint32_t keep_valid = job->last_valid;
        double uv[2] = {0, 0}, keep_uv[2] = {ck.last_uv[0], ck.last_uv[1]};
        job->last_pos = *a;
        job->last_valid = 1;
        int rc = ma_check_move(job, b, uv);
        job->last_pos = keep;
        job->last_valid = keep_valid;
        ck.last_uv[0] = keep_uv[0];
        ck.last_uv[1] = keep_uv[1];
        if (rc != 0)
            return rc;
        ma_pos_buf *pending = ma_pos_pending();
        /* over the envelope: the placed point where the move is under it */
        if (pending->count >= 2)
            for (uint32_t i = 0; i < pending->count; i++) {
                vec3 q;
                ma_pos_point_at(&q, i, pending);
                write_point(stream, &q);
            }
        ma_pos_reset();
    }
    write_point(stream, b);
    return 0;
}

/* The lead of a kind at a point with its direction, the point it starts or
** ends at (world): 0, -1 when none is built (the point itself serves). */
static int ck_lead(ma_flow_job *job, tp_stream *stream, uint32_t kind, const vec3 *p, const vec3 *dir, vec3 *out)
{
    *out = *p;
    vec3 q, d, nrm, lp;
    to_plane(job, p, &q);
    view_dir_world_to_local(dir, &d, &job->tool_plane);
    const vec3 z = {0, 0, 1};
    if (drop_plane(job, &q, nullptr, &nrm) != 0)
        return -1;
    if (tp_lead_geom(stream, kind, &d, &nrm, &q, &z, nullptr, nullptr, &lp) != 0)
        return -1;
    from_plane(job, &lp, out);
    return 0;
}

int ma_check_emit_pass(ma_flow_job *job, tp_stream *stream, uint32_t i, uint32_t j)
{
    ma_pos_buf *list = ma_pos_committed();
    enum { OUTSIDE, PENDING, CUTTING } state = OUTSIDE;
    int was_cut = 0;
    vec3 held{}, last{};
    for (uint32_t k = i; k <= j && k < list->count; k++) {
        const uint32_t cls = ma_pos_at(list, k)->cls;
        vec3 p;
        ma_pos_point_at(&p, k, list);
        if (cls == MA_POS_SEPARATOR) {
            if (state == CUTTING) {
                tp_set_final_leave(stream);
                tp_end_pass(stream);
            }
            state = OUTSIDE;
            was_cut = 0;
        } else if (cls == MA_POS_UNDER) {
            if (state == CUTTING)
                was_cut = 1;
            state = OUTSIDE;
        } else if (state == OUTSIDE) {
            if (was_cut) {
                if (ma_check_link(job, stream, &last, &p) < 0)
                    return -1;
                last = p;
                state = CUTTING;
                was_cut = 0;
            } else {
                held = p;
                state = PENDING;
            }
        } else if (state == PENDING) {
            write_point(stream, &held);
            write_point(stream, &p);
            last = p;
            state = CUTTING;
        } else {
            write_point(stream, &p);
            last = p;
        }
        if (check_abort()) {
            ck.stopped = 1;
            return 1;
        }
    }
    return 0;
}

int ma_check_pass_out(ma_flow_job *job, tp_stream *stream, int region_first)
{
    if (region_first)
        ck.have_end = 0;
    uint32_t i = 0, j = 0;
    if (!ma_pos_clear_range(&i, &j))
        return 0;
    ma_pos_buf *list = ma_pos_committed();
    const double reach = 6 * job->cut_tol;
    vec3 s, sd{1, 0, 0};
    ma_pos_point_at(&s, i, list);
    ma_pos_dir_at_dist(&sd, reach, i, list, list->count, 1);
    vec3 ba;
    if (ck_lead(job, stream, ck.have_end ? CK_LEAD_NEXT : CK_LEAD_FIRST, &s, &sd, &ba) != 0)
        ba = s;
    if (ck.have_end) {
        /* the previous pass is still open: its leave, and when the approach
        ** is near enough (zig-zag cuts) the way there, all over the mesh */
        vec3 la;
        if (ck_lead(job, stream, CK_LEAD_LEAVE, &ck.end, &ck.end_dir, &la) != 0)
            la = ck.end;
        ma_check_link(job, stream, &ck.end, &la);
        const bool joined = (job->cut_method == 2 || job->cut_method == 3) && plane_dist(la, ba) <= stream->feed_dist;
        if (joined)
            ma_check_link(job, stream, &la, &ba);
        else
            tp_end_pass(stream);
        if (!joined)
            write_point(stream, &ba);
    } else {
        write_point(stream, &ba);
    }
    int rc = ma_check_link(job, stream, &ba, &s);
    if (rc == 0)
        rc = ma_check_emit_pass(job, stream, i, j);
    /* the pass stays open for its leave, written with the next one */
    ma_pos_point_at(&ck.end, j, list);
    ma_pos_uv_at(ck.end_uv, j, list);
    if (ma_pos_dir_at_dist(&ck.end_dir, reach, j, list, j + 1, -1) != 0)
        ck.end_dir = sd;
    ck.have_end = 1;
    return rc;
}

int ma_check_region_end(ma_flow_job *job, tp_stream *stream)
{
    if (!ck.have_end)
        return 0;
    vec3 la;
    if (ck_lead(job, stream, CK_LEAD_LAST, &ck.end, &ck.end_dir, &la) == 0)
        ma_check_link(job, stream, &ck.end, &la);
    tp_end_pass(stream);
    ck.have_end = 0;
    return 0;
}

int ma_check_stopped() { return ck.stopped; }
