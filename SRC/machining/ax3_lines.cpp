/*
** ax3_lines.cpp -- the cut lines of the 3-axis surface operation: parallel
** lines across the box, iso-lines of a flow surface, each clipped by an
** optional closed boundary.
*/
#include "machining/ax3_job.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "framework/mem.h"
#include "machining/2dz.h"
#include "kernel/grid.h"
#include "surfaces/surf_sample.h"

// Hands out the tool's cut lines one segment per call, as two nested state machines whose whole
// state lives in the job. The inner one, on source_state, draws raw segments either from parallel
// lines or from iso-lines of a surface. The outer one, on boundary_state, cuts each raw segment at
// its crossings with the boundary and passes on the inside pieces, or passes raw segments straight
// through when there is no boundary. Segments come out in tool plane coordinates, while the curve
// work is done in world coordinates. Both states have to be set before the first call, and the job
// is released once the lines are done.
void ax3_job_free(ax3_job *job)
{
    if (job->drive_list)
        efree_any(job->drive_list);
    if (job->check_list)
        efree_any(job->check_list);
    // Cleared together with the counts, so a second call finds no list to free.
    job->drive_list = job->check_list = nullptr;
    job->drive_count = job->check_count = 0;
    if (job->boundary.curve.flags & CURVE_OPEN)
        curve_close(&job->boundary.curve);
    if (job->crossings)
        cci_free(job->crossings);
    job->crossings = nullptr;
    job->cross_count = 0;
}

// Only the cut direction flips for zigzag; the step direction stays, so the lines keep advancing
// the same way.
void ax3_parallel_step(ax3_job *job)
{
    vec3 &p = job->line_point;
    p = {p.x + job->step_dir.x * job->step_over, p.y + job->step_dir.y * job->step_over,
         p.z + job->step_dir.z * job->step_over};
    if (job->zigzag == 1)
        job->cut_dir = {-job->cut_dir.x, -job->cut_dir.y, -job->cut_dir.z};
}

int ax3_next_parallel_segment(ax3_job *job, vec3 *a, vec3 *b)
{
    // State 1 means the line's single segment is already out: this call moves to the next line and
    // reports the end of the last one.
    if (job->source_state == 1) {
        ax3_parallel_step(job);
        job->source_state = 0;
        return 1;
    }
    vec3 d = {job->cut_dir.x, job->cut_dir.y, 0};
    v3_unit(&d);
    const vec3 &lo = job->box_min, &hi = job->box_max, &p = job->line_point;
    // Width plus height exceeds the diagonal, so from a line point inside the box both ends land
    // outside it: a 3 by 4 box gives 7 each way against a diagonal of 5.
    double len = (hi.x - lo.x) + (hi.y - lo.y);
    *a = {p.x - len * d.x, p.y - len * d.y, p.z};
    *b = {p.x + len * d.x, p.y + len * d.y, p.z};
    clip_window_set(lo.x, hi.x, lo.y, hi.y);
    // The second clip starts from the end the first one moved. A miss ends the whole pattern, not
    // just this line, so the first line has to hit the box.
    if (clip_segment(a->x, a->y, &b->x, &b->y) < 0 || clip_segment(b->x, b->y, &a->x, &a->y) < 0)
        return 2;
    job->source_state = 1;
    return 0;
}

// With across 0 it answers for the direction along the lines, with 1 for the direction of the
// steps. Lines in u (flow_dir 1) thus read bit 4 for across 0 and bit 8 for across 1; lines in v
// swap the two.
int ax3_flow_reversed(const ax3_job *job, uint32_t across)
{
    bool along_u = job->flow_dir == 1;
    uint32_t bit = (along_u == (across == 0)) ? 4 : 8;
    return (job->flow_flags & bit) ? 1 : 0;
}

void ax3_flow_toggle(ax3_job *job, uint32_t across)
{
    bool along_u = job->flow_dir == 1;
    job->flow_flags ^= (along_u == (across == 0)) ? 4u : 8u;
}

// Gives the corner where the pattern starts for which 0 and the opposite one for 1, each parameter
// by its own reversal bit. With flags 4 and which 0, u comes from r[2] and v from r[1].
void ax3_flow_range(ax3_job *job, uint32_t which, double uv[2])
{
    double r[4] = {0, 0, 0, 0};
    surf_param_range(&job->flow_surface, r);
    uint32_t bu = (job->flow_flags >> 2) & 1, bv = (job->flow_flags >> 3) & 1;
    uv[0] = bu == which ? r[0] : r[2];
    uv[1] = bv == which ? r[1] : r[3];
}

int ax3_next_flow_segment(ax3_job *job, vec3 *a, vec3 *b)
{
    for (;;) {
        // Worked out again on each turn of the loop, because state 0 sets flow_dir.
        const int along = job->flow_dir == 1 ? 0 : 1;
        switch (job->source_state) {
        case 0: {
            if (surf_open(&job->flow_surface) != 0) {
                job->source_state = 4;
                return 2;
            }
            uint32_t w = 0;
            surf_flags(&job->flow_surface, &w);
            job->flow_flags = w;
            job->flow_dir = (w & 2) ? 1 : 2;
            ax3_flow_range(job, 0, job->flow_uv);
            job->source_state = 1;
            break;
        }
        case 1: {
            double start[2];
            // Read afresh for every line: a zigzag toggle after the previous line has moved the
            // start to the other end.
            ax3_flow_range(job, 0, start);
            const int al = along;
            cstep_pick_param(start, al + 1, &job->flow_uv[al]);
            curve_init_iso(&job->flow_curve, &job->flow_surface);
            curve_open(&job->flow_curve);
            curve_set_iso(&job->flow_curve, &job->flow_uv[1 - al], job->flow_dir);
            cstep_begin(&job->flow_curve, job->tolerance, (uint32_t)ax3_flow_reversed(job, 0), 0, nullptr,
                        &job->flow_walk);
            vec3 p;
            double t;
            // The first step only supplies the starting parameter; segments begin with the second.
            // A walk without even one point ends the pattern.
            if (cstep_next(&job->flow_curve, &job->flow_walk, &p, &t) == 0) {
                job->flow_uv[al] = t;
                job->source_state = 2;
            } else {
                cstep_end(&job->flow_curve, &job->flow_walk);
                curve_close(&job->flow_curve);
                job->source_state = 3;
            }
            break;
        }
        case 2: {
            // The segment's start is evaluated at the parameters the previous step left, before
            // flow_uv moves on to its end.
            vec2 uv{job->flow_uv[0], job->flow_uv[1]};
            vec3 p, q;
            double t;
            surf_eval(&job->flow_surface, SURF_Q_POINT, &uv, &p);
            if (cstep_next(&job->flow_curve, &job->flow_walk, &q, &t) == 0) {
                job->flow_uv[along] = t;
                view_world_to_local(&p, a, &job->tool_plane);
                view_world_to_local(&q, b, &job->tool_plane);
                return 0;
            }
            cstep_end(&job->flow_curve, &job->flow_walk);
            curve_close(&job->flow_curve);
            job->source_state = 1;
            double step = ax3_flow_reversed(job, 1) ? -job->step_over : job->step_over;
            double x = job->flow_uv[1 - along];
            // When the surface has no further line the state goes to 3, yet 1 is still returned,
            // so the last line is reported complete before the next call gives 2.
            if (surf_iso_advance(&job->flow_surface, &x, 1, (int)job->flow_dir, step) == 0) {
                job->flow_uv[1 - along] = x;
                if (job->zigzag == 1)
                    ax3_flow_toggle(job, 0);
            } else {
                job->source_state = 3;
            }
            return 1;
        }
        case 3:
            surf_close(&job->flow_surface);
            job->source_state = 4;
            return 2;
        default:
            return 2;
        }
    }
}

int ax3_next_raw_segment(ax3_job *job, vec3 *a, vec3 *b)
{
    return job->pattern == 0 ? ax3_next_parallel_segment(job, a, b) : ax3_next_flow_segment(job, a, b);
}

// Going by its result, 1 means the segment leaves the inside at crossing k and 0 that it enters.
// With sense 2, a segment along +x and a boundary running along -y there give a negative z
// product, so s is 0 and the result is 1.
int ax3_crossing_enters(ax3_job *job, int32_t k)
{
    vec3 d, t, z;
    view_dir_local_to_world(&job->seg_dir, &d, &job->tool_plane);
    double tb = job->crossings[k].t2;
    curve_eval(&job->boundary.curve, 2, &tb, &t);
    pass2d_view_axis(&z, &job->tool_plane, 2);
    vec3 c;
    v3_cross(&c, &d, &t);
    /* the side codes are those of the point test: code 2 lies where the
    ** boundary turns clockwise seen along z */
    int s = v3_dot(&c, &z) > 0 ? 1 : 0;
    return (job->boundary_sense == 2) != (s == 1) ? 1 : 0;
}

/* Of a run of leaving crossings the first stays, of a run of entering
** ones the last. */
void ax3_crossings_thin(ax3_job *job)
{
    const int32_t n = job->cross_count;
    if (n <= 0)
        return;
    // Doubtful stretches between like crossings count as outside: leave, leave, enter, enter keeps
    // the first and the fourth. FLT_MAX in t1 marks a dropped crossing until the list is closed up
    // in place.
    int prev = -1;
    for (int32_t k = 0; k < n; k++) {
        int leaves = ax3_crossing_enters(job, k);
        if (k > 0 && leaves == prev) {
            if (leaves)
                job->crossings[k].t1 = FLT_MAX;
            else
                job->crossings[k - 1].t1 = FLT_MAX;
        }
        prev = leaves;
    }
    int32_t m = 0;
    for (int32_t k = 0; k < n; k++)
        if (job->crossings[k].t1 != FLT_MAX)
            job->crossings[m++] = job->crossings[k];
    job->cross_count = m;
}

/* The pieces follow from the crossings' directions, so a segment that
** starts inside gives [start, c0], [c1, c2], ... and never a piece outside. */
int ax3_crossing_piece(ax3_job *job, vec3 *a, vec3 *b)
{
    while (job->cross_cursor < (uint32_t)job->cross_count) {
        const uint32_t k = job->cross_cursor;
        vec3 ck;
        view_world_to_local(&job->crossings[k].p1, &ck, &job->tool_plane);
        if (ax3_crossing_enters(job, (int32_t)k)) {
            job->cross_cursor++;
            job->inside = 2;
            if (k != 0)
                continue;   /* thinned lists alternate: no piece before a later exit */
            *a = job->seg_start;
            *b = ck;
            return 0;
        }
        *a = ck;
        // An entry takes the following exit with it, hence the step of two. Without one the piece
        // runs to the segment's end and inside stays 1 for the next segment.
        if (k + 1 < (uint32_t)job->cross_count) {
            view_world_to_local(&job->crossings[k + 1].p1, b, &job->tool_plane);
            job->cross_cursor += 2;
            job->inside = 2;
        } else {
            *b = job->seg_end;
            job->cross_cursor++;
            job->inside = 1;
        }
        return 0;
    }
    return -1;
}

int ax3_next_segment(ax3_job *job, vec3 *a, vec3 *b)
{
    for (;;) {
        switch (job->boundary_state) {
        case 0:
            return ax3_next_raw_segment(job, a, b);
        case 1:
            job->inside = 0;
            job->boundary_state = 2;
            break;
        case 2: {
            int r = ax3_next_raw_segment(job, a, b);
            if (r == 1) {
                // The next line starts elsewhere, so what is known of the side is dropped and
                // tested again.
                job->inside = 0;
                return 1;
            }
            if (r == 2) {
                job->boundary_state = 5;
                return 2;
            }
            job->seg_start = *a;
            job->seg_end = *b;
            job->seg_dir = {b->x - a->x, b->y - a->y, b->z - a->z};
            vec3 wa, wb;
            view_local_to_world(a, &wa, &job->tool_plane);
            view_local_to_world(b, &wb, &job->tool_plane);
            chain_rec line{};
            job->crossings = nullptr;
            job->cross_count = 0;
            /* the system tolerance, or finer on segments too short for it */
            const double tol = std::min(5e-5, 1e-4 * v3_dist(&wa, &wb));
            // If the line cannot be built or opened the count stays 0, and the segment is kept or
            // dropped whole.
            if (ctree_rec_line(&line, &wa, &wb) == 0 && curve_open(&line.curve) == 0) {
                cci_intersect(&line.curve, &job->boundary.curve, &job->tool_plane, &job->crossings,
                              &job->cross_count, 0, tol);
                curve_close(&line.curve);
            }
            ax3_crossings_thin(job);
            if (job->cross_count > 0) {
                job->cross_cursor = 0;
                job->boundary_state = 3;
                break;
            }
            // The point test runs only when the side is unknown; otherwise the side where the
            // previous segment ended carries over.
            if (job->inside == 0)
                job->inside = ctree_pt_side_is(&job->boundary, (int)job->boundary_sense, &wa, &job->tool_plane) ? 1 : 2;
            job->boundary_state = 4;
            // The raw a and b are still in place, so the whole segment goes out; state 4 tidies up
            // on the next call.
            if (job->inside == 1)
                return 0;
            break;
        }
        case 3:
            if (ax3_crossing_piece(job, a, b) == 0)
                return 0;
            job->boundary_state = 4;
            break;
        case 4:
            if (job->crossings)
                cci_free(job->crossings);
            job->crossings = nullptr;
            job->cross_count = 0;
            job->boundary_state = 2;
            break;
        default:
            return 2;
        }
    }
}
