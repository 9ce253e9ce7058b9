/*
** ax3_gen.cpp -- the generation of the 3-axis surface operation: the drive
** and check surfaces tessellated into one mesh of tool reference points, a
** vertical section of it along every cut segment, the upper envelope of the
** sections traced into passes, and the passes written with their leads and
** links, every move between passes lifted over the mesh the same way.
**
** Invariants:
** 1. Nothing reaches the stream before the mesh is complete: a surface that
**    cannot be tessellated would leave a hole the sections drop through.
** 2. A link the operation does not write (too long) is left to the stream
**    as a retract through the clearance, never as a feed across the part.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "display/view.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/bucket.h"
#include "kernel/mx.h"
#include "curves/cci.h"
#include "display/draw.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/tess_query.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {
constexpr int AX3_MSG_RUNNING = 1145;
constexpr int AX3_MSG_MESH_FAILED = 3240;
constexpr int AX3_MSG_NOTHING = 1159;
constexpr double AX3_STEEP = 0.2618;    /* 15 degrees, compared as the Part's links do */

/* The size the fixed lengths of this run are taken in proportion to. */
double gen_size = 1.0;

void piece_cb(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    ax3_section_piece(data, p, q, static_cast<ax3_job *>(ctx));
}

double xy_len(const vec3 &v) { return std::sqrt(v.x * v.x + v.y * v.y); }
}  // namespace

double ax3_len(double v, double size) { return size < 1.0 && size > 0.0 ? v * size : v; }

/* In proportion to the part at every size: a fixed 2e-5 joined the ends of
** an edge chain's steep wall low on a part of 1e-3 and not on larger ones. */
double ax3_tie(double size) { return 1e-6 * size; }

int ax3_section_frame(const vec3 *a, const vec3 *b, const view_rec *plane, view_rec *frame, view_rec *combined)
{
    vec3 x = {b->x - a->x, b->y - a->y, 0};
    if (!v3_unit(&x)) {
        view_set_standard(frame, 1);
        *combined = *plane;
        return -1;
    }
    const vec3 z = {0, 0, 1};
    vec3 axes[3] = {x, z, {}};
    v3_cross(&axes[2], &x, &z);
    view_set_axes(frame, axes);
    frame->trans[0] = frame->trans[1] = frame->trans[2] = 0;
    xform f, p, c;
    mx_from_view(frame, &f);
    mx_from_view(plane, &p);
    mx_mul(&f, &p, &c);
    *combined = *plane;
    mx_to_view(&c, combined);
    return 0;
}

int ax3_section_piece(uint32_t data, const vec3 *p, const vec3 *q, ax3_job *job)
{
    const uint32_t kind = (data & 1) ? PASS2D_MARK : 0;
    vec3 a, b;
    view_world_to_local(p, &a, &job->section_frame);
    view_world_to_local(q, &b, &job->section_frame);
    bucket_begin_loop(job->segments, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    bucket_add_point(job->segments, &a, kind);
    bucket_add_point(job->segments, &b, kind);
    bucket_loop_mark_closed(job->segments);
    return 0;
}

uint32_t ax3_section_open_ends(ax3_job *job, const vec3 *a, const vec3 *b)
{
    vec3 pa, pb;
    view_world_to_local(a, &pa, &job->section_frame);
    view_world_to_local(b, &pb, &job->section_frame);
    const double lo = std::min(pa.x, pb.x), hi = std::max(pa.x, pb.x);
    double gmin, gmax;
    bucket_get_box(job->segments, &gmin, &gmax, nullptr, nullptr);
    uint32_t r = 0;
    if (gmin - 1e-8 * gen_size > lo)
        r |= 1;
    if (gmax + 1e-8 * gen_size < hi)
        r |= 2;
    return r;
}

int ax3_pass_ends(ax3_job *job, pass2d_ctx *builder, bucket_loop *pass, vec3 *s, vec3 *s_dir, vec3 *e, vec3 *e_dir)
{
    vec3 ws, wsd, we, wed;
    if (pass2d_end_tangents(builder, pass, &ws, &wsd, &we, &wed) != 0)
        return -1;
    view_world_to_local(&ws, s, &job->tool_plane);
    view_world_to_local(&we, e, &job->tool_plane);
    view_dir_world_to_local(&wsd, s_dir, &job->tool_plane);
    view_dir_world_to_local(&wed, e_dir, &job->tool_plane);
    return 0;
}

int ax3_lifted_move(tess_mesh *mesh, double tol, const vec3 *p, const vec3 *q, ax3_job *job)
{
    const vec3 z = {0, 0, 1};
    vec3 d = {q->x - p->x, q->y - p->y, 0};
    if (xy_len(d) <= 1e-9 * gen_size) {
        /* straight up or down: the section has no length, the mesh under
        ** the place is the floor of both ends */
        vec3 ends[2] = {*p, *q};
        vec3 hit;
        if (tess_mesh_drop(mesh, p, &z, &hit, nullptr) == 0)
            for (vec3 &e : ends)
                e.z = std::max(e.z, hit.z);
        for (const vec3 &e : ends) {
            vec3 w;
            view_local_to_world(&e, &w, &job->tool_plane);
            tp_move_to(job->stream, &w);
        }
        return 0;
    }
    pass2d_ctx *b = pass2d_open(job->segments, &job->tool_plane, tol / 2, tol, ax3_tie(gen_size), 0, 0, 90);
    if (!b)
        return -1;
    b->hole = tol;
    view_rec combined;
    ax3_section_frame(p, q, &job->tool_plane, &job->section_frame, &combined);
    bucket_reset(job->segments);
    tess_mesh_section(mesh, p, q, piece_cb, job);
    ax3_section_piece(0, p, q, job);
    pass2d_build(b, &combined, 0);
    pass2d_trim_vertical(b);
    pass2d_emit_all(b, job->stream, 0);
    pass2d_close(b);
    return 0;
}

int ax3_link(ax3_job *job, tess_mesh *mesh, double tol, uint32_t leave_ok, uint32_t approach_ok, const vec3 *z,
             const vec3 *a, const vec3 *a_dir, const vec3 *n_a, const vec3 *b, const vec3 *b_dir, const vec3 *n_b)
{
    vec3 d = {b->x - a->x, b->y - a->y, b->z - a->z};
    vec3 h = d;
    v3_reject(&h, z);
    const double L = v3_len(&h);
    if (L > job->stream->link_dist) {
        tp_set_final_leave(job->stream);
        return -1;
    }
    bool straight = leave_ok || approach_ok || L < ax3_len(1e-4, gen_size);
    if (std::acos(std::clamp(v3_dot(z, n_a), -1.0, 1.0)) < AX3_STEEP ||
        std::acos(std::clamp(v3_dot(z, n_b), -1.0, 1.0)) < AX3_STEEP)
        straight = true;
    vec3 ad = *a_dir, bd = *b_dir, ha = *n_a, hb = *n_b;
    v3_reject(&ad, n_a);
    v3_reject(&bd, n_b);
    v3_reject(&ha, z);
    v3_reject(&hb, z);
    for (vec3 *v : {&ad, &bd, &ha, &hb})
        if (!v3_unit(v))
            straight = true;
    vec3 ca, cb;
    v3_cross(&ca, &ha, z);
    v3_cross(&cb, &hb, z);
    vec3 a1 = *a, b1 = *b;
    bool lift_a = false, lift_b = false;
    if (!leave_ok && std::fabs(v3_dot(z, n_a)) < AX3_STEEP) {
        v3_add_scaled(&a1, a, n_a, 2 * tol);
        lift_a = true;
    }
    if (!approach_ok && std::fabs(v3_dot(z, n_b)) < AX3_STEEP) {
        v3_add_scaled(&b1, b, n_b, 2 * tol);
        lift_b = true;
    }
    if (v3_dot(&ha, &h) > 0 || v3_dot(&hb, &h) < 0)
        straight = true;
    int mode = 0;
    vec3 m1{}, m2{};
    if (!straight) {
        double s = 0, t = 0;
        if (cci_line_line(&a1, &ca, &b1, &cb, z, &s, &t) != 0) {
            straight = true;
        } else {
            mode = 2;
            if (std::fabs(s) > L || std::fabs(t) > L) {
                s = std::copysign(L / 2, s);
                t = std::copysign(L / 2, t);
                mode = 3;
            }
            /* the corner's share of the way, its height interpolated */
            auto share = [&](const vec3 &m) {
                vec3 w = {m.x - a1.x, m.y - a1.y, m.z - a1.z};
                v3_reject(&w, z);
                return v3_dot(&h, &w) / (L * L);
            };
            v3_add_scaled(&m1, &a1, &ca, s);
            double f = share(m1);
            m1.z = a1.z + f * d.z;
            if (mode == 2 && !(f >= 0 && f <= 1))
                straight = true;
            if (mode == 3) {
                v3_add_scaled(&m2, &b1, &cb, t);
                double g = share(m2);
                m2.z = a1.z + g * d.z;
                if (!(f >= 0 && f <= 0.5) || !(g >= 0.5 && g <= 1))
                    straight = true;
            }
        }
    }
    if (lift_a)
        ax3_lifted_move(mesh, tol, a, &a1, job);
    if (straight) {
        ax3_lifted_move(mesh, tol, &a1, &b1, job);
    } else if (mode == 2) {
        ax3_lifted_move(mesh, tol, &a1, &m1, job);
        ax3_lifted_move(mesh, tol, &m1, &b1, job);
    } else {
        ax3_lifted_move(mesh, tol, &a1, &m1, job);
        ax3_lifted_move(mesh, tol, &m1, &m2, job);
        ax3_lifted_move(mesh, tol, &m2, &b1, job);
    }
    if (lift_b)
        ax3_lifted_move(mesh, tol, &b1, b, job);
    tp_end_pass(job->stream);
    return 0;
}

int ax3_leave(ax3_job *job, tess_mesh *mesh, uint32_t kind, const vec3 *ep, const vec3 *ep_dir, vec3 *n_a, vec3 *la)
{
    const vec3 z = {0, 0, 1};
    *la = *ep;
    if (tess_mesh_drop(mesh, ep, &z, nullptr, n_a) != 0)
        return 0;
    if (tp_lead_geom(job->stream, kind, ep_dir, n_a, ep, &z, nullptr, nullptr, la) != 0)
        return 0;
    ax3_lifted_move(mesh, job->tolerance, ep, la, job);
    return 1;
}

/* The passes of a complete cut line, each with its leads and link. */
static int ax3_write_line(ax3_job *job, tess_mesh *mesh, pass2d_ctx *builder, int *first, vec3 *ep, vec3 *ep_dir)
{
    const vec3 z = {0, 0, 1};
    const double tol = job->tolerance;
    if (job->trim_flags & 3)
        pass2d_trim_flagged(builder);
    if (job->trim_flags & 8)
        pass2d_trim_steep(builder);
    int line_start = 1, stopped = 0;
    for (bucket_loop *p = pass2d_next(builder, nullptr); p && !stopped; p = pass2d_next(builder, p)) {
        vec3 s, sd, e, ed;
        if (ax3_pass_ends(job, builder, p, &s, &sd, &e, &ed) != 0)
            continue;
        vec3 la = *ep, na = {0, 0, 1}, nb = {0, 0, 1}, ba = s;
        int leave_built = 0, approach_built = 0;
        if (!*first)
            leave_built = ax3_leave(job, mesh, 70, ep, ep_dir, &na, &la);
        tp_end_pass(job->stream);
        if (tess_mesh_drop(mesh, &s, &z, nullptr, &nb) == 0)
            approach_built = tp_lead_geom(job->stream, *first ? 65 : 69, &sd, &nb, &s, &z, nullptr, nullptr, &ba) == 0;
        if (!line_start)
            ax3_link(job, mesh, tol, 1, 1, &z, &la, ep_dir, &na, &ba, &sd, &nb);
        else if (!*first && job->zigzag)
            ax3_link(job, mesh, tol, (uint32_t)leave_built, (uint32_t)approach_built, &z, &la, ep_dir, &na, &ba, &sd,
                     &nb);
        if (approach_built)
            ax3_lifted_move(mesh, tol, &ba, &s, job);
        pass2d_emit_pass(builder, job->stream, p, 0);
        tp_flush(job->stream);
        line_start = 0;
        *first = 0;
        *ep = e;
        *ep_dir = ed;
        stopped = check_abort();
    }
    tp_flush(job->stream);
    /* a line whose passes were all skipped must not hand them to the next */
    pass2d_reset(builder);
    dd_flush();
    return stopped;
}

int ax3_generate(const tool_rec *tool, ax3_job *job)
{
    box3 box, cbox;
    int rc = ax3_selection_box(&job->tool_plane, tool, &box, job->drive_list, job->drive_count);
    if (rc != 0)
        return rc;
    tool_rec check = *tool;
    check.dim4 = job->check_allowance + tool->corner_radius;
    rc = ax3_selection_box(&job->tool_plane, &check, &cbox, job->check_list, job->check_count);
    if (rc != 0)
        return rc;
    box3_union(&box, &cbox, &box);
    gen_size = std::hypot(box.xmax - box.xmin, box.ymax - box.ymin);
    tess_mesh *mesh = nullptr;
    if (tess_mesh_new_indexed(&box, &mesh) != 0)
        return -1;
    const uint32_t total = job->drive_count + job->check_count;
    rc = tess_selected_surfaces(tool, &job->tool_plane, job->tolerance * 0.5, 0, job->drive_list, job->drive_count, 0,
                                total, mesh);
    if (rc == 0)
        rc = tess_selected_surfaces(&check, &job->tool_plane, job->tolerance * 0.5, 2, job->check_list,
                                    job->check_count, job->drive_count, total, mesh);
    if (rc != 0) {
        tess_mesh_free(mesh);
        hilite_clear_all();
        if (check_abort())
            return 1;
        msg_error(0, AX3_MSG_MESH_FAILED);
        return -1;
    }
    hilite_clear_all();
    msg_prompt(AX3_MSG_RUNNING);
    const double R = tool->radius;
    const double trims[4] = {0.0, 9.99e99, R + ax3_len(1e-4, gen_size), 2 * R + ax3_len(1e-4, gen_size)};
    const double tol = job->tolerance;
    pass2d_ctx *builder = pass2d_open(job->segments, &job->tool_plane, tol / 4, tol, ax3_tie(gen_size),
                                      std::max(2 * tol, ax3_len(0.01, gen_size)), trims[job->trim_flags & 3],
                                      std::fabs(std::atof(ax3_form_values.slope)));
    if (!builder) {
        tess_mesh_free(mesh);
        return -1;
    }
    /* a crack in the mesh narrower than the tolerance is no hole to drop into */
    builder->hole = tol;
    int first = 1, stopped = 0;
    vec3 ep{}, ep_dir = {1, 0, 0};
    for (int done = 0; !done && !stopped;) {
        vec3 a, b;
        int r = ax3_next_segment(job, &a, &b);
        if (r == 0) {
            view_rec combined;
            ax3_section_frame(&a, &b, &job->tool_plane, &job->section_frame, &combined);
            bucket_reset(job->segments);
            tess_mesh_section(mesh, &a, &b, piece_cb, job);
            pass2d_build(builder, &combined, ax3_section_open_ends(job, &a, &b));
        } else if (r == 1) {
            stopped = ax3_write_line(job, mesh, builder, &first, &ep, &ep_dir);
        } else {
            if (!first) {
                vec3 na, la;
                ax3_leave(job, mesh, 66, &ep, &ep_dir, &na, &la);
                tp_end_pass(job->stream);
            }
            done = 1;
        }
        if (check_abort())
            stopped = 1;
    }
    tp_end_pass(job->stream);
    pass2d_close(builder);
    tess_mesh_free(mesh);
    if (stopped)
        return 1;
    /* no pass at all (a tool too big for every hollow, say): an empty file
    ** would post as a finished program that cuts nothing */
    if (first) {
        msg_error(0, AX3_MSG_NOTHING);
        return -1;
    }
    return 0;
}
